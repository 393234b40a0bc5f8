/* Calls to the firmware as a booting operating system makes them, for the freestanding big-endian
   programs that start with the client-interface entry in r5: client-interface services, output
   through the firmware's standard output, device-tree look-ups and RTAS functions (after
   rtas_entry is set from "instantiate-rtas"). */
#ifndef QUARN_FIRMWARE_CALLS_H
#define QUARN_FIRMWARE_CALLS_H

typedef unsigned int cell;

static long client_entry;
static unsigned long rtas_entry;
static cell stdout_handle;

/* Calls code at an address with r3 = argument, as firmware is called; answers r3. */
static __attribute__((unused)) long call_at(unsigned long address, void *argument)
{
    register long r3 __asm__("r3") = (long)argument;
    __asm__ volatile("mtctr %1\n\tbctrl"
                     : "+r"(r3)
                     : "r"(address)
                     : "r0", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "lr", "cr0",
                       "memory");
    return r3;
}

/* The r3 of the last client-interface call. */
static long of_answer;

/* One client-interface service: cells {name, nargs, nret, args..., rets...}; the result cells are
   set to 0xEEEEEEEE first. Answers the first result. */
static __attribute__((unused)) cell of_call(const char *service, int nargs, int nret, cell *arguments,
                                            cell *results)
{
    cell block[16];
    block[0] = (cell)(unsigned long)service;
    block[1] = nargs;
    block[2] = nret;
    for (int i = 0; i < nargs; i++)
        block[3 + i] = arguments[i];
    for (int i = 0; i < nret; i++)
        block[3 + nargs + i] = 0xEEEEEEEE;
    of_answer = call_at((unsigned long)client_entry, block);
    for (int i = 0; i < nret; i++)
        results[i] = block[3 + nargs + i];
    return nret ? block[3 + nargs] : 0;
}

static __attribute__((unused)) unsigned long length(const char *text)
{
    unsigned long n = 0;
    while (text[n])
        n++;
    return n;
}

static __attribute__((unused)) void print(const char *text)
{
    cell arguments[3] = {stdout_handle, (cell)(unsigned long)text, (cell)length(text)};
    cell written;
    of_call("write", 3, 1, arguments, &written);
}

/* The label, then the value as 0x and eight hexadecimal digits, then a line feed. */
static __attribute__((unused)) void print_hex(const char *label, unsigned long value)
{
    char text[128];
    int n = 0;
    while (label[n] && n < 100) {
        text[n] = label[n];
        n++;
    }
    text[n++] = '0';
    text[n++] = 'x';
    for (int shift = 28; shift >= 0; shift -= 4)
        text[n++] = "0123456789ABCDEF"[(value >> shift) & 15];
    text[n++] = '\n';
    text[n] = 0;
    print(text);
}

static __attribute__((unused)) cell finddevice(const char *path)
{
    cell argument = (cell)(unsigned long)path, handle;
    of_call("finddevice", 1, 1, &argument, &handle);
    return handle;
}

static __attribute__((unused)) cell getprop(cell node, const char *name, void *buffer, cell size)
{
    cell arguments[4] = {node, (cell)(unsigned long)name, (cell)(unsigned long)buffer, size}, copied;
    of_call("getprop", 4, 1, arguments, &copied);
    return copied;
}

/* Finds /chosen's stdout, for print. */
static __attribute__((unused)) void open_stdout(void)
{
    getprop(finddevice("/chosen"), "stdout", &stdout_handle, 4);
}

/* Places RTAS at base ("instantiate-rtas"); answers the catch-result. */
static __attribute__((unused)) cell instantiate_rtas(unsigned long base)
{
    cell method[3] = {(cell)(unsigned long)"instantiate-rtas", 0, (cell)base}, results[2];
    of_call("call-method", 3, 2, method, results);
    if (results[0] == 0) rtas_entry = results[1];
    return results[0];
}

/* One RTAS function: cells {token, nargs, nret, args..., rets...}; answers the status. */
static __attribute__((unused)) int rtas(cell token, int nargs, int nret, cell *arguments, cell *results)
{
    cell block[16];
    block[0] = token;
    block[1] = nargs;
    block[2] = nret;
    for (int i = 0; i < nargs; i++)
        block[3 + i] = arguments[i];
    call_at(rtas_entry, block);
    for (int i = 0; i < nret; i++)
        results[i] = block[3 + nargs + i];
    return (int)block[3 + nargs];
}

/* The token /rtas lists under the name. */
static __attribute__((unused)) cell rtas_token(const char *name)
{
    cell token = 0;
    getprop(finddevice("/rtas"), name, &token, 4);
    return token;
}

#endif
