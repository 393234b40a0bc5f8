// The PerfCore drivers: the request-file driver (perfcore_file_input.h), the external core model and the
// synthetic request generator, as the callbacks build them.
#pragma once

#include "trace/hooks/syncore_driver.h"
#include "trace/perfcore/perfcore_file_input.h"
#include "trace/perfcore/perfcore_if.h"
#include "trace/perfcore/tovel_driver.h"
