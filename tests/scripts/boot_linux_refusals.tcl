# The boot example's refusals: examples/boot_linux.tcl (QUARN_BOOT_EXAMPLE) run by this quarn over
# a table of values and files it cannot use, each of which must end the run before the machine
# starts with one line on standard error naming the option or the file, and status 2. The kernels
# are small ELF images made here; the big files are sparse. Ends with "all refusals held".

set quarn [info nameofexecutable]
set example $env(QUARN_BOOT_EXAMPLE)

# A little-endian 64-bit PowerPC kernel image: the ELF header, one program header (PT_LOAD) and
# the segment's bytes, which name the interrupt-server ranges under a vendor prefix. Fields of the
# header and the segment can be given other values.
proc kernel {name args} {
    set f [dict merge {class 2 machine 21 phoff 64 phentsize 56 phnum 1 p_offset 0x100 p_memsz 0x40} $args]
    set data "abc,interrupt-server-ranges\0"
    set bytes [binary format a4ccccx8ssiwwwissssss "\x7fELF" [dict get $f class] 1 1 0 2 \
                   [dict get $f machine] 1 0 [dict get $f phoff] 0 2 64 [dict get $f phentsize] \
                   [dict get $f phnum] 64 0 0]
    append bytes [binary format iiwwwwww 1 7 [dict get $f p_offset] 0 0 [string length $data] \
                      [dict get $f p_memsz] 0x10000]
    append bytes [string repeat "\0" [expr {0x100 - [string length $bytes]}]] $data
    set channel [open $name wb]
    puts -nonewline $channel $bytes
    close $channel
    return $name
}

# A file of size bytes that starts with text, sparse beyond it.
proc sparse {name size {text ""}} {
    set channel [open $name wb]
    puts -nonewline $channel $text
    chan truncate $channel $size
    close $channel
    return $name
}

set good [kernel good.elf]
set initramfs [sparse initramfs.gz 1000 "\x1f\x8b"]
file mkdir folder
set three_gb 3221225472
set fits [expr {(1 << 30) - 0x4000000}]

# Each row: what, the example's words, the line expected on standard error.
set rows [list \
    {kernel a directory} [list folder] "boot_linux: folder is not a regular file" \
    {kernel a device} [list /dev/zero] "boot_linux: /dev/zero is not a regular file" \
    {kernel missing} [list nothing.elf] "boot_linux: nothing.elf does not exist" \
    {initramfs a directory} [list --initramfs folder $good] "boot_linux: --initramfs folder is not a regular file" \
    {initramfs a device} [list --initramfs /dev/zero $good] "boot_linux: --initramfs /dev/zero is not a regular file" \
    {initramfs empty} [list --initramfs [sparse empty.gz 0] $good] "boot_linux: --initramfs empty.gz is empty" \
    {kernel of 3 GB} [list --initramfs $initramfs [sparse big.img $three_gb "\x7fELF\x02\x01\x01"]] \
        "boot_linux: big.img is not a 64-bit little-endian PowerPC ELF image" \
    {initramfs of 3 GB} [list --initramfs [sparse big.gz $three_gb] $good] \
        "boot_linux: --initramfs big.gz: its $three_gb bytes at 64 MB end past the machine's memory of 1073741824 bytes (--memory 1G)" \
    {initramfs one byte past memory} [list --initramfs [sparse over.gz [expr {$fits + 1}]] $good] \
        "boot_linux: --initramfs over.gz: its [expr {$fits + 1}] bytes at 64 MB end past the machine's memory of 1073741824 bytes (--memory 1G)" \
    {kernel of the 32-bit class} [list [kernel class.elf class 1]] \
        "boot_linux: class.elf is not a 64-bit little-endian PowerPC ELF image" \
    {kernel of another machine} [list [kernel machine.elf machine 62]] \
        "boot_linux: machine.elf is not a 64-bit little-endian PowerPC ELF image" \
    {kernel cut short} [list [sparse short.elf 40 "\x7fELF\x02\x01\x01"]] \
        "boot_linux: short.elf is not a 64-bit little-endian PowerPC ELF image" \
    {program headers past the end} [list [kernel phoff.elf phoff 0x1000]] \
        "boot_linux: phoff.elf: its program headers (0x38 bytes at file offset 0x1000) lie past the end of the file of 284 bytes" \
    {program headers of another size} [list [kernel phentsize.elf phentsize 32]] \
        "boot_linux: phentsize.elf: its program headers are 32 bytes each, not 56" \
    {no loadable segment} [list [kernel none.elf phnum 0]] "boot_linux: none.elf has no loadable segment" \
    {segment past the end of the file} [list [kernel segment.elf p_offset 0x7FFFFFF0]] \
        "boot_linux: segment.elf: its loadable segment (0x1C bytes at file offset 0x7FFFFFF0) lies past the end of the file of 284 bytes" \
    {kernel reaching the initramfs} [list --initramfs $initramfs [kernel large.elf p_memsz 0x4000001]] \
        "boot_linux: large.elf: its loadable segment fills 0x4000001 bytes of memory from address 0, past 64 MB where the initramfs goes" \
    {window count too large} [list --window full:99999999999999999999999 --window-at 10 $good] \
        "boot_linux: --window takes MODE:COUNT (a mode and a count of cycles from 1), not \"full:99999999999999999999999\"" \
    {window count hexadecimal} [list --window full:0x10 --window-at 10 $good] \
        "boot_linux: --window takes MODE:COUNT (a mode and a count of cycles from 1), not \"full:0x10\"" \
    {window mode unknown} [list --window bogus:10 --window-at 10 $good] \
        "boot_linux: --window bogus:10: Unrecognized mode: bogus (the modes: loose, fast, simple, warmup, cache_only, full, cycle, turbo, pturbo, simple_warmup, fastest)" \
    {window start hexadecimal} [list --window full:10 --window-at 0x10 $good] \
        "boot_linux: --window-at takes console:TEXT or a count of cycles from 1, not \"0x10\"" \
    {window start octal} [list --window full:10 --window-at 010 $good] \
        "boot_linux: --window-at takes console:TEXT or a count of cycles from 1, not \"010\"" \
    {threads hexadecimal} [list --threads 0x2 $good] "boot_linux: --threads takes a count from 1, not \"0x2\"" \
    {threads octal} [list --threads 010 $good] "boot_linux: --threads takes a count from 1, not \"010\"" \
]

set failed 0
foreach {what words expected} $rows {
    set status 0
    if {[catch {exec $quarn -e -- $example {*}$words </dev/null >stdout.txt 2>stderr.txt} message options]} {
        lassign [dict get $options -errorcode] kind pid code
        set status [expr {$kind eq "CHILDSTATUS" ? $code : "($message)"}]
    }
    set channel [open stderr.txt]
    set said [read $channel]
    close $channel
    if {$status == 2 && $said eq "$expected\n"} {
        puts "held: $what"
    } else {
        puts "NOT HELD: $what: status $status, standard error:\n$said"
        incr failed
    }
}
# The sparse files hold no disk blocks, but copies of the work directory would.
file delete big.img big.gz over.gz
if {$failed} {
    puts "refusals not held: $failed"
} else {
    puts "all refusals held"
}
exit
