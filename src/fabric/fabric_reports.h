// The reports and controls of the interconnect models that the timing-model command tables call:
// SMP ports (sport.h, smpport.h) and the hub's bus and fabric interfaces (hub/hub.h), with the
// configuration records they read.
#pragma once

#include "fabric/hub/hub.h"
#include "fabric/smpport.h"
#include "fabric/sport.h"
