// Writing a report to a file of the user's choice instead of the output (the sink's own state is
// in runtime/message.cpp, which defines this).
#pragma once

// Runs print(data) with every message written to the file at path (created or truncated) instead of
// the output, so that a script can keep a report. 0 when the file cannot be opened (nothing runs).
int Message_print_to_file(const char *path, void (*print)(void *data), void *data);
