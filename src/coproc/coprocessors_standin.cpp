#include "coproc/coprocessors.h"

// STAND-IN: the nest units are not built yet; they add no defaults.
void Nest_Add_Default_Values(PropertyList *, const char *) {}
