// Output of command handlers into the Tcl result.
#include "runtime/tcl_output.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <tcl.h>

void SIM_TCLVPRINT(Tcl_Interp *interpreter, const char *format, va_list args)
{
    if (!interpreter || !format) return;
    char buffer[4096];
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    if (length >= (int)sizeof buffer) {
        // A longer text (a listing line of a long value) is appended whole.
        std::vector<char> whole((size_t)length + 1);
        vsnprintf(whole.data(), whole.size(), format, again);
        va_end(again);
        Tcl_AppendResult(interpreter, whole.data(), (char *)nullptr);
        return;
    }
    va_end(again);
    if (length < 0 || strcmp(buffer, "(null)") == 0) return;
    Tcl_AppendResult(interpreter, buffer, (char *)nullptr);
}

void SIM_TCLPRINT(Tcl_Interp *interpreter, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    SIM_TCLVPRINT(interpreter, format, args);
    va_end(args);
}
