// The memory address translation unit of a controller ("do_sw_xlate"): requests that need
// translation pass it before the queues. Until it is built no unit has one (mu_xlate_standin.cpp)
// and every request's translation state stays 0.
#pragma once

struct MuModel;
struct MuTrans;
struct XlateUnit;
struct tsim_s;

XlateUnit *XlateUnit_new(MuModel *unit, tsim_s *kernel);
void XlateUnit_delete(XlateUnit *xlate);
// A request that needs translation enters the unit.
void MU_xlate_start(MuModel *unit, MuTrans *request);
