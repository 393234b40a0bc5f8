// PerfCoreCBL2: the callback of one core under L2 imitation, whose driver (the external core
// model) issues what an L2 sends to the rest of the chip.
#pragma once

#include "trace/perfcore/perfcore_quarn.h"

class PerfCoreCBL2 : public PerfCoreCBQuarn
{
  public:
    PerfCoreCBL2(PerfCoreTop *top, unsigned core, CachesTop *caches);
    ~PerfCoreCBL2() override;

    void start(std::map<std::string, std::string> args) override;
    void end() override;
    void set_signals() override;
    void before_driver_cycle() override;
    void after_driver_cycle() override;
};
