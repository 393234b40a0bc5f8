// What the memory units' "mu" and "dram" tables share: the first unit's configuration, which
// their commands read and change, and the setting of one of its clocks.
#pragma once

#include <cstddef>

struct FreqSpec;
struct MuConfig;
struct Selector;
typedef struct Tcl_Interp Tcl_Interp;

// The first unit's configuration; null, with "MU is not configured", before it is read.
MuConfig *MU_cmd_first_config(Tcl_Interp *interpreter);
// Sets the clock `name` from `value` through Set_frequency; on success keeps the text in `text`
// (of `size` bytes) so that the clock declared later follows it. 0 on success, 1 on error.
int MU_cmd_set_clock(Selector *selector, Tcl_Interp *interpreter, const char *name, FreqSpec *spec,
                     char *text, size_t size, const char *value);
