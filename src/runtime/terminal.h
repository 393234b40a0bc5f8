// quarn's standard input as the guest's terminal: its descriptor's flags and terminal mode as the
// process found them, put back at every ending; the raw mode in which the guest's console owns the
// terminal while a run goes on, with the escape key that reaches quarn then; the guest's reads of
// it, which never wait and never change the descriptor's flags.
#pragma once

#include <cstddef>

// The escape: this key, then a command key (x, c, h, or the escape key again).
constexpr unsigned char TERMINAL_ESCAPE_KEY = 0x01; // Ctrl-A
// The status quarn ends with when the user ends it at the terminal (Ctrl-A x): a user's interrupt,
// 128 + SIGINT, as a shell shows it.
constexpr int TERMINAL_END_STATUS = 130;

// Notes standard input's flags and, on a terminal, its mode, and has them put back at exit. First
// thing at start-up, before anything changes them.
void Terminal_Note_Standard_Input(void);
// Puts back what was noted where it differs now. Async-signal-safe: every ending calls it (the
// exit, a fatal ending, an ending from a signal handler).
void Terminal_Restore(void);

// A run begins and ends. In a run of a booted system (console_reader: not a standalone program,
// which reads no console and is stopped by the terminal's Ctrl-C) in expect mode (-e), with
// standard input the terminal of quarn's foreground, the terminal is raw for the run (no echo, no
// line editing, no signal keys: every key goes to the guest, output processing as it was) and a
// reader thread takes its keys, serving the escape at once whether the guest reads or not; the
// mode the run found comes back when it ends. Runs inside a run leave it as it is.
void Terminal_Run_Begins(bool console_reader);
void Terminal_Run_Ends(void);
// Whether the reader thread serves the terminal now (a run in raw mode).
bool Terminal_Is_Raw(void);

// The next byte of standard input for the guest's console (0 to 255), or -1 when none is there
// now. In raw mode from the keys taken; otherwise read from the descriptor when it has a byte (a
// terminal of another process group is not read).
int Terminal_Read_Byte(void);
// Whether keys the reader thread took wait for the guest (raw mode).
bool Terminal_Keys_Waiting(void);

// The escape's keys as the reader thread takes them, for the thread and its tests: the bytes for
// the guest go to `deliver`, the commands to quarn. An escape at the end of one call applies to
// the first byte of the next.
struct TerminalEscape {
    bool pending; // the escape key came last
};
enum TerminalCommand { TERMINAL_NONE, TERMINAL_END, TERMINAL_STOP, TERMINAL_HELP };
// Takes the bytes; appends those for the guest to out (at most count of them, *out_count set) and
// returns the first command found (the bytes after it are left untaken: *taken says how many
// were).
TerminalCommand Terminal_Escape_Take(TerminalEscape *state, const unsigned char *bytes, size_t count,
                                     unsigned char *out, size_t *out_count, size_t *taken);
// The help the escape's "h" prints.
const char *Terminal_Escape_Help(void);
