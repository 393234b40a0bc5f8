/* Assembly text that calls the C function NAME from code outside any C function (a thread's first
   instructions, with its stack already in r1): its entry from the function's address (ELFv2) or
   descriptor, which also gives the TOC (ELFv1). */
#pragma once

#if defined(_CALL_ELF) && _CALL_ELF == 2
#define CALL_C_FUNCTION(name)                                                                          \
    "\tlis 12, " #name "@ha\n"                                                                         \
    "\taddi 12, 12, " #name "@l\n"                                                                     \
    "\tmtctr 12\n"                                                                                     \
    "\tbctrl\n"
#else
#define CALL_C_FUNCTION(name)                                                                          \
    "\tlis 9, " #name "@ha\n"                                                                          \
    "\taddi 9, 9, " #name "@l\n"                                                                       \
    "\tld 12, 0(9)\n"                                                                                  \
    "\tld 2, 8(9)\n"                                                                                   \
    "\tmtctr 12\n"                                                                                     \
    "\tbctrl\n"
#endif
