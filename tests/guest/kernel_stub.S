/* A little-endian kernel image for the boot example's own tests (examples/boot_linux.tcl): an ELF
   image whose one loadable segment holds its code and, in a data section, a property name with a
   vendor prefix ending in ",interrupt-server-ranges", as a kernel's image names it. Its code loops
   without end, so that a run of it ends only by a limit or a signal. Linked with -N: one segment. */
    .text
    .globl _start
_start:
    b _start

    .data
    .asciz "stub,interrupt-server-ranges"
