// Whether keyboard input waits on a machine's consoles. Declared here for the floors that ask it
// (an idle machine's pace against the host's clock, processor/run/idle_wait.h); defined by the
// devices (devices/console_input.cpp).
#pragma once

struct GenericMachine;

// True when input waits to be read on an input channel of one of the machine's consoles (a string
// not yet read, bytes on a descriptor, standard input when it is the console).
bool Machine_Console_Input_Waiting(GenericMachine *machine);
