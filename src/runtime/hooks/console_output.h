// The guest consoles' output that waits in their buffers: written out before quarn's own output
// and at every ending, so that both reach the host in the order they were made and nothing is
// lost. Declared here for the message sink, the stop code and the run's end; defined by the
// consoles (devices/console.cpp).
#pragma once

// Writes every console's waiting output (not from a signal handler).
void Console_Flush_All(void);
// The same where the process is about to end without its exit handlers, from a signal handler or
// another thread as well: a console whose output this very thread was in the middle of handling is
// left as it is (its state cannot be trusted there).
void Console_Flush_All_At_End(void);
