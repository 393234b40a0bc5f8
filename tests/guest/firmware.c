/* A freestanding big-endian program that starts as a booting operating system does: it takes the
   firmware's client-interface entry from r5 (the simulator's ROM stub), walks the device tree,
   prints through the firmware's standard output, claims memory, instantiates RTAS and calls three
   RTAS functions, calls a service and a method the firmware lacks, then leaves through the
   firmware's "exit". */

#include "firmware_calls.h"

static void run(void)
{
    open_stdout();
    print("hello through the client interface\n");

    char model[64];
    getprop(finddevice("/"), "model", model, sizeof model);
    print("model ");
    print(model);
    print("\n");
    print_hex("missing node ", finddevice("/nosuch"));

    cell claim_arguments[3] = {0x2000000, 0x100000, 0}, base;
    of_call("claim", 3, 1, claim_arguments, &base);
    print_hex("claimed ", base);
    of_call("claim", 3, 1, claim_arguments, &base);
    print_hex("claimed again ", base);

    cell node = finddevice("/rtas");
    cell display = 0, time_of_day = 0;
    getprop(node, "display-character", &display, 4);
    getprop(node, "get-time-of-day", &time_of_day, 4);
    print_hex("display-character token ", display);

    instantiate_rtas(0x3000000);
    print_hex("rtas at ", rtas_entry);

    const char *text = "through rtas\n";
    for (const char *p = text; *p; p++) {
        cell character = (cell)(unsigned char)*p, status;
        rtas(display, 1, 1, &character, &status);
    }
    cell date[8];
    rtas(time_of_day, 0, 8, 0, date);
    print(date[0] == 0 && date[1] >= 1970 && date[2] >= 1 && date[2] <= 12 ? "time of day ok\n"
                                                                           : "time of day wrong\n");
    /* The console's terminal functions are found by name, as a kernel's console driver does. */
    cell put_term_char = 0;
    getprop(node, "put-term-char", &put_term_char, 4);
    for (const char *p = "through put-term-char\n"; *p; p++) {
        cell character = (cell)(unsigned char)*p, status;
        rtas(put_term_char, 1, 1, &character, &status);
    }

    /* A service the firmware lacks, called with a block of three cells and no result: the cells
       after the block stay as the caller left them. */
    cell frame[8];
    frame[0] = (cell)(unsigned long)"quiesce";
    frame[1] = 0;
    frame[2] = 0;
    for (int i = 3; i < 8; i++)
        frame[i] = 0xCAFE0000 + i;
    long answer = call_at((unsigned long)client_entry, frame);
    int intact = 1;
    for (int i = 3; i < 8; i++)
        intact &= frame[i] == 0xCAFE0000 + i;
    print_hex("unknown service answers ", answer);
    print(intact ? "cells after the block intact\n" : "cells after the block overwritten\n");

    /* A method the firmware lacks: its catch-result says so. */
    cell unknown[3] = {(cell)(unsigned long)"set-mode", 0, 0}, unknown_results[2];
    of_call("call-method", 3, 2, unknown, unknown_results);
    print_hex("unknown method catch-result ", unknown_results[0]);
    of_call("exit", 0, 0, 0, 0);
}

void _start(void)
{
    __asm__ volatile("mr %0,5" : "=r"(client_entry));
    run();
    for (;;)
        ;
}
