// The bus's trace points. Each formats its event and hands it to EMIT_BUS_TRANS, which does
// nothing: the points mark where a transaction trace would attach.
#pragma once

#include <cstdio>

#include "fabric/bus_requests.h"
#include "fabric/hooks/cache_globals.h"

// Gives the bus code named points for reporting a transaction's progress through address,
// arbitration and data phases. Points with fixed text call the emitter directly, while those that
// need a formatted value go through small inline functions. Only pointers to the transaction are
// passed on, so a forward declaration is enough here.
struct BusTrans;

inline void EMIT_BUS_TRANS(const BusTrans *, const char *, const char *) {}
// Events that need formatting are built only while an emitter listens.
constexpr bool BUS_TRACE_LISTENING = false;

#define TRACE_BUS_AC_START(t) EMIT_BUS_TRANS((t), "AC", "Address Request")
#define TRACE_BUS_AC_ARRIVAL(t) EMIT_BUS_TRANS((t), "AC", "Arrival")
// Evaluates its argument but emits no event.
#define TRACE_BUS_AC_WAIT(t) ((void)(t))
#define TRACE_BUS_AC_REFLECT(t) EMIT_BUS_TRANS((t), "AC", "Reflect")
#define TRACE_BUS_AC_SNPRESPS_ARRIVED(t) EMIT_BUS_TRANS((t), "AC", "SnpRsps Arrived")
#define TRACE_BUS_AC_LOCAL_CRESP(t, resp, winner) bus_trace_resp((t), (resp), (winner))
#define TRACE_BUS_AC_CRESP(t, resp, winner) bus_trace_resp((t), (resp), (winner))
#define TRACE_BUS_AC_CRESP_REFLECTED(t) EMIT_BUS_TRANS((t), "AC", "CRESP Reflect")
#define TRACE_BUS_CONFLICT_RESOLVED(t) EMIT_BUS_TRANS((t), "PAAM", "Conflicts resolved")
#define TRACE_BUS_TRANS(t, port_name) EMIT_BUS_TRANS((t), "AC", (port_name))
#define TRACE_BUS_DATA_IPORT_START(t) EMIT_BUS_TRANS((t), "Data Bus", "Data Request")
#define TRACE_BUS_DATA_IPORT_TO_ARBITER(t) EMIT_BUS_TRANS((t), "Data ARB", "Request Arbitration")
#define TRACE_BUS_ARBITER_SELECTED(t) EMIT_BUS_TRANS((t), "Data ARB", "Selected")
#define TRACE_BUS_SUBBUS(t, sub) bus_trace_subbus((t), (sub))
#define TRACE_BUS_DONE_NOTICE(t) EMIT_BUS_TRANS((t), "Data Bus", "Data at Dest Port")
#define TRACE_BUS_NOTIFY_SENDER(t) EMIT_BUS_TRANS((t), "Data Bus", "Sender Notified")
#define TRACE_BUS_DATA_DONE(t) EMIT_BUS_TRANS((t), "Data Bus", "Xmit Done")

// Both response macros above expand to this call; they may precede it because a macro is resolved
// only where it is used.
inline void bus_trace_resp(const BusTrans *t, uint32_t resp, int winner)
{
    if (!BUS_TRACE_LISTENING) return;
    char event[64];
    std::snprintf(event, sizeof event, "Snoop Rsp: %s (%d wins)", ID2Name(respName, (int)resp), winner);
    // The text lives on this function's stack, so an emitter that keeps it must copy it.
    EMIT_BUS_TRANS(t, "AC", event);
}

inline void bus_trace_subbus(const BusTrans *t, int sub)
{
    if (!BUS_TRACE_LISTENING) return;
    // Large enough for any int: 8 characters of prefix, at most 11 for the number and the
    // terminator make 20.
    char event[32];
    std::snprintf(event, sizeof event, "Sub-bus:%d", sub);
    EMIT_BUS_TRANS(t, "Data ARB", event);
}
