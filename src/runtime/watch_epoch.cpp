// The watch epoch's count.
#include "runtime/watch_epoch.h"

uint64_t Watch_Epoch = 1;
