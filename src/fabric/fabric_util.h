// Small helpers of the fabric models: log2 of a power of two, declaring a model's clock from its
// frequency text, and the waits of a model's jobs.
#pragma once

#include <cstdint>

#include "kernel/counter.h"
#include "kernel/delay.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"

inline uint32_t Fabric_log2(uint64_t v)
{
    uint32_t s = 0;
    while (v > 1) {
        v >>= 1;
        s++;
    }
    return s;
}

// The clock `name` at `text` (else `fallback`) of the machine's base clock; none without one.
inline time_domain *Fabric_declare_clock(GenericMachine *machine, const char *name, const char *text,
                                         const char *fallback, FreqSpec *spec)
{
    if (!machine->base_domain) return nullptr;
    Initialize_FreqSpec(spec);
    if (!convert_plist_frequency(machine->base_domain, "frequency", text, spec))
        convert_plist_frequency(machine->base_domain, "frequency", fallback, spec);
    return TD_declare_time_domain(name, &machine->time_domains, spec);
}

inline void Fabric_undeclare_clock(time_domain **domain)
{
    if (*domain) TD_undeclare_time_domain(*domain);
    *domain = nullptr;
}

namespace fabric
{

// Waits until the counter is down to 0.
inline void wait_zero(counter_s *counter)
{
    while (counter_get(counter) > 0)
        counter_wait(counter, ~uint64_t(0));
}

inline void delay(uint64_t ticks)
{
    if (ticks) current_delay_ticks(ticks);
}

inline void delay_to(uint64_t tick)
{
    if (tick > tsim_now()) current_delay_to_tick(tick);
}

} // namespace fabric
