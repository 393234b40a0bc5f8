/* Interrupt vectors of a freestanding guest that runs as its own operating system, linked at 0x200
   (its ".vector" section, to 0x1000): every vector from 0x200 to 0xE60, and 0xF60 (facility
   unavailable), calls the program's on_fault
   in real mode with the vector, DAR, SRR0 and SRR1 (on a stack of its own, the volatile registers,
   LR, CTR, CR and XER kept), then returns through rfid to the address on_fault gives back. */
#pragma once

unsigned long on_fault(unsigned long vector, unsigned long dar, unsigned long srr0, unsigned long srr1);
unsigned long fault_save[20];
unsigned long fault_stack[1024] __attribute__((aligned(16)));

/* Each vector keeps r1 in SPRG2, puts its number in r1 and goes to the common part, which keeps
   the vector in SPRG3 and the volatile registers, calls on_fault on a stack of its own, and returns
   through rfid. */
#ifdef __LITTLE_ENDIAN__
/* An instruction word as big-endian bytes; the vectors and the switch to little-endian mode. */
#define BE_WORD(x) "\t.byte ((" x ")>>24)&255,((" x ")>>16)&255,((" x ")>>8)&255,(" x ")&255\n"
#define VECTOR(offset, number)                                                                      \
    ".org " #offset "\n" BE_WORD("0x7C3243A6") /* mtspr 274,1 */                                  \
        BE_WORD("0x38200000|" #number)         /* li 1,number */                                  \
        "1:" BE_WORD("0x48000000|((to_little-1b)&0x3FFFFFC)") /* b to_little */
#define TO_LITTLE                                                                                   \
    ".org 0xD80\n"                                                                                \
    "to_little:\n" BE_WORD("0x7C3343A6") /* mtspr 275,1 */                                        \
        BE_WORD("0x7C2000A6")                /* mfmsr 1 */                                         \
        BE_WORD("0x60210001")                /* ori 1,1,1 (LE) */                                  \
        BE_WORD("0x7C3B4BA6")                /* mtspr 315,1 (HSRR1) */                             \
        BE_WORD("0x38200000+(common_body-vectors)+0x200") /* li 1,common_body */                                \
        BE_WORD("0x7C3A4BA6")                /* mtspr 314,1 (HSRR0) */                             \
        BE_WORD("0x4C000224")                /* hrfid */
#else
#define VECTOR(offset, number) ".org " #offset "\n\tmtspr 274,1\n\tli 1," #number "\n\tb common\n"
#define TO_LITTLE ""
#endif
__asm__(".section \".vector\", \"ax\"\n" /* linked at 0x200 */
        "vectors:\n"
        VECTOR(0x000, 0x200) VECTOR(0x100, 0x300) VECTOR(0x180, 0x380) VECTOR(0x200, 0x400)
        VECTOR(0x280, 0x480) VECTOR(0x300, 0x500) VECTOR(0x400, 0x600) VECTOR(0x500, 0x700)
        VECTOR(0x600, 0x800) VECTOR(0x700, 0x900) VECTOR(0x780, 0x980) VECTOR(0xA00, 0xC00)
        VECTOR(0xC00, 0xE00) VECTOR(0xC20, 0xE20) VECTOR(0xC40, 0xE40) VECTOR(0xC60, 0xE60)
        VECTOR(0xD60, 0xF60)
        TO_LITTLE
        ".org 0xE00\n"
        "common:\n"
        "\tmtspr 275,1\n"
        "common_body:\n"
        "\tlis 1,fault_save@ha\n"
        "\taddi 1,1,fault_save@l\n"
        "\tstd 0,0(1)\n\tstd 2,8(1)\n\tstd 3,16(1)\n\tstd 4,24(1)\n\tstd 5,32(1)\n\tstd 6,40(1)\n"
        "\tstd 7,48(1)\n\tstd 8,56(1)\n\tstd 9,64(1)\n\tstd 10,72(1)\n\tstd 11,80(1)\n"
        "\tstd 12,88(1)\n\tstd 13,96(1)\n"
        "\tmflr 0\n\tstd 0,104(1)\n\tmfctr 0\n\tstd 0,112(1)\n\tmfcr 0\n\tstd 0,120(1)\n"
        "\tmfxer 0\n\tstd 0,128(1)\n"
        "\tmfspr 3,275\n\tmfspr 4,19\n\tmfsrr0 5\n\tmfsrr1 6\n"
        "\tlis 1,fault_stack@ha\n"
        "\taddi 1,1,fault_stack@l\n"
        "\taddi 1,1,8192-256\n"
        "\tli 0,0\n\tstd 0,0(1)\n"
#if defined(_CALL_ELF) && _CALL_ELF == 2
        "\tlis 12,on_fault@ha\n"
        "\taddi 12,12,on_fault@l\n"
#else
        "\tlis 12,on_fault@ha\n" /* the function descriptor: entry, TOC */
        "\taddi 12,12,on_fault@l\n"
        "\tld 2,8(12)\n"
        "\tld 12,0(12)\n"
#endif
        "\tmtctr 12\n\tbctrl\n"
        "\tmtsrr0 3\n"
        "\tlis 1,fault_save@ha\n"
        "\taddi 1,1,fault_save@l\n"
        "\tld 0,104(1)\n\tmtlr 0\n\tld 0,112(1)\n\tmtctr 0\n\tld 0,120(1)\n\tmtcr 0\n"
        "\tld 0,128(1)\n\tmtxer 0\n"
        "\tld 0,0(1)\n\tld 2,8(1)\n\tld 3,16(1)\n\tld 4,24(1)\n\tld 5,32(1)\n\tld 6,40(1)\n"
        "\tld 7,48(1)\n\tld 8,56(1)\n\tld 9,64(1)\n\tld 10,72(1)\n\tld 11,80(1)\n"
        "\tld 12,88(1)\n\tld 13,96(1)\n"
        "\tmfspr 1,274\n"
        "\trfid\n"
        "\t.text\n");
