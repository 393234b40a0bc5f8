// The PerfCore drivers: the request-file driver (perfcore_file_input.h), the external core model and the
// synthetic request generator, as the callbacks build them.
#pragma once

#include "trace/perfcore/perfcore_file_input.h"
#include "trace/perfcore/perfcore_if.h"

// The synthetic request generator (syncore/syncore.h), which defines these two.
PerfCoreBase *createPerfCore();
// Every option name of the synthetic generator, ended by a null entry (synCore::synCoreParamNames).
extern const char *const *const synCoreParams;

// The external core model, co-simulated as a child process.
class Tovel_Driver : public PerfCoreBase
{
  public:
    Tovel_Driver();
    ~Tovel_Driver() override;
    void init(PerfCoreCB *cb, std::ostream *out, std::map<std::string, std::string> args) override;
    void cycle() override;
    void end() override;
    void report(std::ostream &out) override;

  protected:
    PerfCoreCB *mCB = nullptr;
    std::ostream *mOut = nullptr;
};
