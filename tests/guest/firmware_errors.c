/* A freestanding big-endian program that calls the firmware as a careless or hostile operating
   system would: client-interface and RTAS calls with arguments the machine cannot serve, each of
   which must answer with its error while the machine runs on; property writes that are done whole
   or refused; many new property names and interrupt numbers; then RTAS's os-term, which ends the
   run with its message. */

#include "firmware_calls.h"

static char big[40000];
static char value[64];

static void fill(char *bytes, unsigned long n, unsigned seed)
{
    for (unsigned long i = 0; i < n; i++)
        bytes[i] = (char)(seed + i * 7 + (i >> 8));
}

static cell setprop(cell node, const char *name, const void *bytes, cell n)
{
    cell arguments[4] = {node, (cell)(unsigned long)name, (cell)(unsigned long)bytes, n}, stored;
    of_call("setprop", 4, 1, arguments, &stored);
    return stored;
}

static cell getproplen(cell node, const char *name)
{
    cell arguments[2] = {node, (cell)(unsigned long)name}, n;
    of_call("getproplen", 2, 1, arguments, &n);
    return n;
}

/* The properties a nextprop walk of the node meets, or 0xFFFF when it does not end. */
static cell count_properties(cell node)
{
    char previous[72] = "", name[72];
    for (cell n = 0; n < 0xFFFF; n++) {
        cell arguments[3] = {node, (cell)(unsigned long)previous, (cell)(unsigned long)name}, flag;
        of_call("nextprop", 3, 1, arguments, &flag);
        if (flag != 1) return n;
        for (int i = 0; i < 72; i++)
            previous[i] = name[i];
    }
    return 0xFFFF;
}

/* The name "pNNNN" of the number. */
static void numbered(char *name, unsigned n)
{
    name[0] = 'p';
    for (int i = 4; i >= 1; i--, n /= 10)
        name[i] = (char)('0' + n % 10);
    name[5] = 0;
}

static void client_refusals(void)
{
    cell root = finddevice("/");
    /* Names that are no property's name: each setprop answers -1 and the tree is as it was. */
    static const char *const names[] = {"a/b/c", "../../../evil", "//", "x/", "", "/",
                                        "a-name-much-longer-than-the-ninety-nine-characters-that-a-path-in-"
                                        "the-device-tree-keeps-at-its-most"};
    cell before = count_properties(root);
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; i++) {
        print("setprop \"");
        print(i == 6 ? "long name" : names[i]);
        print_hex("\" answers ", setprop(root, names[i], "v", 2));
    }
    print_hex("setprop on a handle that is no node answers ", setprop(0x7777, "x", "v", 2));
    print(count_properties(root) == before ? "root's properties as they were, walk ends\n"
                                           : "root's properties changed\n");

    /* start-cpu of a node without "reg", and of a handle that is no node: r3 -1. */
    cell arguments[3] = {root, 0x4000, 0};
    of_call("start-cpu", 3, 0, arguments, 0);
    print_hex("start-cpu on / answers ", (unsigned long)of_answer);
    arguments[0] = 0x7777;
    of_call("start-cpu", 3, 0, arguments, 0);
    print_hex("start-cpu on 0x7777 answers ", (unsigned long)of_answer);

    /* RTAS where its words cannot be written: catch-result -1, and it can still be placed. */
    print_hex("instantiate-rtas at 0xFFFFFFFE answers ", instantiate_rtas(0xFFFFFFFE));
    print_hex("instantiate-rtas at 0x3000000 answers ", instantiate_rtas(0x3000000));
}

static void property_writes(void)
{
    cell options = finddevice("/options");
    print_hex("setprop of 5 bytes stores ", setprop(options, "note", "five", 5));
    fill(big, 5000, 3);
    print_hex("setprop of 5000 bytes stores ", setprop(options, "blob", big, 5000));
    print_hex("getproplen ", getproplen(options, "blob"));
    static char back[5000];
    getprop(options, "blob", back, sizeof back);
    int same = 1;
    for (int i = 0; i < 5000; i++)
        same &= back[i] == big[i];
    print(same ? "read back whole\n" : "read back changed\n");
    fill(big, sizeof big, 9);
    print_hex("setprop of 40000 bytes answers ", setprop(options, "blob", big, sizeof big));
    print_hex("getproplen after it ", getproplen(options, "blob"));

    /* Many new names: each is found, and a walk meets them all in name order. */
    cell node = finddevice("/openprom");
    cell before = count_properties(node);
    char name[8];
    for (unsigned n = 0; n < 400; n++) {
        numbered(name, (n * 37) % 400);
        fill(value, 8, n);
        setprop(node, name, value, 1 + n % 8);
    }
    int found = 1;
    for (unsigned n = 0; n < 400; n++) {
        numbered(name, (n * 37) % 400);
        found &= getproplen(node, name) == 1 + n % 8;
    }
    print(found ? "400 new names each found\n" : "a new name is lost\n");
    print_hex("walk meets more ", count_properties(node) - before);
    char previous[72], next[72];
    numbered(previous, 123);
    cell arguments[3] = {node, (cell)(unsigned long)previous, (cell)(unsigned long)next};
    of_call("nextprop", 3, 1, arguments, &before);
    print("after p0123 comes ");
    print(next);
    print("\n");
}

static void rtas_refusals(void)
{
    cell results[4];
    /* NVRAM past its end: a parameter error, and nothing is copied. */
    cell fetch[3] = {0xFFFFFFF0, 0x100000, 64};
    print_hex("nvram-fetch past the end answers ", rtas(rtas_token("nvram-fetch"), 3, 2, fetch, results));
    cell store[3] = {0x1E000 - 8, 0x100000, 16};
    print_hex("nvram-store past the end answers ", rtas(rtas_token("nvram-store"), 3, 2, store, results));
    cell inside[3] = {0, 0x100000, 16};
    print_hex("nvram-fetch of 16 bytes answers ", rtas(rtas_token("nvram-fetch"), 3, 2, inside, results));

    /* Threads the machine lacks. */
    cell start[3] = {0xFFFFFFFF, 0x4000, 0};
    print_hex("start-cpu of thread -1 answers ", rtas(rtas_token("start-cpu"), 3, 1, start, results));
    start[0] = 1000;
    print_hex("start-cpu of thread 1000 answers ", rtas(rtas_token("start-cpu"), 3, 1, start, results));

    /* A function the machine lacks (it is not in /rtas). */
    cell none[3] = {0, 0, 0};
    print_hex("get-system-parameter answers ", rtas(1057, 3, 1, none, results));

    /* Interrupt numbers: those the machine lacks are parameter errors; a set one reads back. */
    cell get_xive = rtas_token("qzb,get-xive"), set_xive = rtas_token("qzb,set-xive");
    static const cell numbers[] = {0xFFFFFFFF, 0, 0x20000, 0x7FFFFFFF};
    for (unsigned i = 0; i < sizeof numbers / sizeof numbers[0]; i++) {
        print_hex("get-xive of ", numbers[i]);
        print_hex("  answers ", rtas(get_xive, 1, 3, (cell *)&numbers[i], results));
    }
    cell set[3] = {0x1FFFF, 0, 5};
    print_hex("set-xive of 0x1FFFF answers ", rtas(set_xive, 3, 1, set, results));
    rtas(get_xive, 1, 3, set, results);
    print_hex("get-xive of 0x1FFFF: priority ", results[2]);
    /* Many numbers: each keeps its own priority. */
    for (cell n = 1; n <= 3000; n++) {
        cell config[3] = {n, 0, n & 0xFF};
        rtas(set_xive, 3, 1, config, results);
    }
    int kept = 1;
    for (cell n = 1; n <= 3000; n++)
        kept &= rtas(get_xive, 1, 3, &n, results) == 0 && results[2] == (n & 0xFF);
    print(kept ? "3000 interrupt numbers keep their priorities\n" : "an interrupt number lost its priority\n");
}

static void run(void)
{
    open_stdout();
    client_refusals();
    property_writes();
    rtas_refusals();
    print("still running: os-term\n");
    cell message = (cell)(unsigned long)"firmware_errors: every call answered";
    cell status;
    rtas(rtas_token("qzb,os-term"), 1, 1, &message, &status);
    print("os-term returned\n");
    for (;;)
        ;
}

void _start(void)
{
    __asm__ volatile("mr %0,5" : "=r"(client_entry));
    run();
}
