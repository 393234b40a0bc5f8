// The command server: one TCP client on the loopback address whose requests are evaluated and
// answered, each in the order sent, with the result followed by "\nDONE\n". A NUL byte ends a
// request (several may come in one block, and one may come in several); a client that has never
// sent a NUL has the whole Tcl commands of what it sent evaluated once everything sent is read. An
// unfinished command is never run; one above 1 MiB is refused and its client dropped.
// Clients are served while Tcl waits for input (the channel "SelectChannel" replaces standard
// input) and during a run (each machine's job "ServerSocket", woken by SIGIO).
#pragma once

#include "machine/hooks/command_hooks.h"

struct Tcl_Interp;

// Starts the server when the -s port is above 0: listens on 127.0.0.1 and makes "SelectChannel"
// Tcl's standard input. TCL_ERROR, with the reason in the interpreter's result, when that port
// cannot be listened on (taken, say); else TCL_OK.
int QuarnServer_Init(Tcl_Interp *interpreter);
// Accepts a pending client when none is connected; nothing when no connection is pending.
void QuarnServer_Accept(void);
// Evaluates the requests the client has sent so far; drops the client when it closed or failed.
void QuarnServer_Serve(void);
// The SIGIO handler: flags every machine's kernel to run its asynchronous jobs.
void QuarnServer_SIGIO(int signal_number);

// Opens the listening socket on 127.0.0.1 at the port (0: any free port) with SIGIO delivery;
// 1 when listening.
int QuarnServer_Listen(int port);
// The port listened on, or -1 without a server.
int QuarnServer_Port(void);
// 1 while a client is connected.
int QuarnServer_Has_Client(void);
// Closes the client and the listening socket.
void QuarnServer_Shutdown(void);
// How long, in milliseconds, an answer waits for a client that does not read before the client is
// dropped (10,000 unless set; at least 1). Returns the wait in force before.
int QuarnServer_Set_Send_Wait(int milliseconds);

// QuarnServer_Machine_Init: machine/hooks/command_hooks.h (called when a machine is made).
