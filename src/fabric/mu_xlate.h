// The memory address translation unit of a controller ("do_sw_xlate"): requests that need
// translation pass it before the queues; it models the lookups and translation reads, it changes
// no address.
#pragma once

struct MuModel;
struct MuTrans;
struct XlateUnit;
struct tsim_s;

XlateUnit *XlateUnit_new(MuModel *unit, tsim_s *kernel);
void XlateUnit_delete(XlateUnit *xlate);
// A request that needs translation enters the unit.
void MU_xlate_start(MuModel *unit, MuTrans *request);
// The translation finished: kind 0 a hit or no lookup, 1 the miss's own request, 2 a merged one.
void MU_xlate_done(MuModel *unit, MuTrans *request, int kind);
// A translation read (source "XU") has completed.
void MU_xlate_miss_return(MuModel *unit, MuTrans *read);
// 1 when the request was taken out of the wait queue.
int MU_xlate_remove(MuModel *unit, MuTrans *request);
