// The gate in front of the coprocessor request of icswx's record forms.
#pragma once

struct CRB;
struct IOPDesc;

// 0 accepted, 1 busy, 2 rejected, 3 (test mode only): the status the record forms show in CR0. A
// request it accepts goes to the request entry, Signal_Coprocessor (isa/hooks/coprocessor.h).
int signal_cop(IOPDesc *iop, CRB *request);
