# Boots a distribution's 64-bit little-endian PowerPC Linux kernel (an ELF vmlinux, relocatable,
# started through the client interface) to its user space:
#
#   quarn -e -- boot_linux.tcl [--mode MODE] [--threads N] [--memory SIZE] [--initramfs FILE]
#          [--bootargs TEXT] [--window MODE:COUNT --window-at WHERE] VMLINUX
#
# MODE is one of simple fast turbo pturbo (default turbo); N hardware threads (default 1), one
# processor each thread of one core; SIZE the memory (default 1G); the initramfs (a gzip'd cpio) is
# read into memory at 64 MB and its address and size handed to the kernel in r3 and r4; bootargs
# default to "console=hvc0". The kernel's console reaches standard output as the kernel writes it
# (with -e; without it quarn prints the console's lines with its own headers); the run ends when
# the kernel powers the machine off through RTAS (quarn's -T SECONDS bounds its processor time).
# With --window the run stops at WHERE (console:TEXT, the first console line that holds TEXT, or
# a number of cycles from the start), runs COUNT cycles in MODE (full, cycle, or any other mode),
# and goes on in its own mode to the power-off.
# A last line on standard error gives the stop, the instructions run and the seconds taken
# ("boot_linux: stopped: ..."), however the run ends; the status is 0 for the power-off, 130 for a
# run the user stopped (SIGINT, the terminal's Ctrl-A c) or ended (Ctrl-A x), 152 for the time
# limit of -T, 1 for any other stop (a first SIGTERM's included), 2 for a refusal before the run.
# A second SIGTERM ends quarn at once (status 143), without the line.
#
# The kernel is loaded with "load vmlinux VMLINUX 0" (placed at address 0, started at its first
# byte), then the recipe below fits the machine to what such a kernel expects of its firmware; the
# README's "Booting a distribution's kernel" says why each step is needed.

proc fail {text} {
    puts stderr "boot_linux: $text"
    exit 2
}

set usage "usage: boot_linux.tcl \[--mode MODE\] \[--threads N\] \[--memory SIZE\] \[--initramfs FILE\] \[--bootargs TEXT\] \[--window MODE:COUNT --window-at WHERE\] VMLINUX"
set mode turbo
set threads 1
set memory 1G
set initramfs ""
set bootargs "console=hvc0"
set window ""
set window_at ""
set words $argv
while {[llength $words] > 0} {
    set word [lindex $words 0]
    if {![string match --* $word]} break
    if {$word eq "--"} {
        set words [lrange $words 1 end]
        break
    }
    if {[llength $words] < 2} { fail "$word needs a value" }
    set value [lindex $words 1]
    set words [lrange $words 2 end]
    switch -- $word {
        --mode { set mode [string tolower $value] }
        --threads { set threads $value }
        --memory { set memory $value }
        --initramfs { set initramfs $value }
        --bootargs { set bootargs $value }
        --window { set window $value }
        --window-at { set window_at $value }
        default { fail "unknown option $word\n$usage" }
    }
}
if {[llength $words] != 1} { fail $usage }
set vmlinux [lindex $words 0]
if {$mode ni {simple fast turbo pturbo}} { fail "--mode takes simple, fast, turbo or pturbo, not \"$mode\"" }
if {![string is integer -strict $threads] || $threads < 1} { fail "--threads takes a count from 1, not \"$threads\"" }
if {($window eq "") != ($window_at eq "")} { fail "--window and --window-at go together" }
if {$window ne ""} {
    if {![regexp {^([a-z_]+):([0-9]+)$} [string tolower $window] -> window_mode window_count] || $window_count == 0} {
        fail "--window takes MODE:COUNT (a mode and a count of cycles from 1), not \"$window\""
    }
    if {![string match console:?* $window_at] && !([string is wideinteger -strict $window_at] && $window_at > 0)} {
        fail "--window-at takes console:TEXT or a count of cycles from 1, not \"$window_at\""
    }
}
foreach file [list $vmlinux $initramfs] {
    if {$file ne "" && ![file readable $file]} { fail "cannot read $file" }
}

# The kernel image's bytes, for the two steps of the recipe that read it.
set channel [open $vmlinux rb]
set image [read $channel]
close $channel
if {[string range $image 0 3] ne "\x7fELF" || [string index $image 5] ne "\x01"} {
    fail "$vmlinux is not a little-endian ELF image"
}

define dup myrrin boot
boot config memory_size $memory
boot config processor/number_of_threads $threads
# Idle threads in the translating modes (the recipe's step set before the machine is made): a
# processor with nothing to do spins in the kernel's idle loop, lowering its priority ("or 1,1,1",
# then "or 31,31,31") and raising it again ("or 2,2,2") before it looks for work again, and the
# kernel's spin waits lower it the same way. Translated code applies a priority only where its pass
# ends, so such a thread would never halt and would run as many instructions as a working one. With
# these two keys the lowest-priority no-op halts the thread (for the rest of its pass; in PTURBO
# until its next decrementer event, at most 80,000 cycles) and the other priority no-ops do nothing.
# One thread has no priorities to share.
if {$threads > 1 && $mode in {turbo pturbo}} {
    boot config turbo/nop TRUE
    boot config turbo/delay_on_priority_low TRUE
}
if {[catch {define machine boot m} message]} { fail "the machine could not be made: $message" }
if {[catch {m mode $mode} message]} { fail "mode $mode: $message" }
if {[catch {m load vmlinux $vmlinux 0} message]} { fail "load vmlinux: $message" }

# The initramfs at 64 MB, its address and size in r3 and r4 as the kernel's entry takes them.
if {$initramfs ne ""} {
    set size [file size $initramfs]
    m memory fread 0x4000000 $size $initramfs
    m thread 0 set gpr 3 0x4000000
    m thread 0 set gpr 4 $size
}

# 1. The platform: the kernel's probe for this kind of machine wants the root's device_type
#    "chrp"; the tree names the machine type.
set root [m of peer 0]
m of setprop $root device_type chrp

# 2. The kernel's command line.
m of setprop [m of find_device /chosen] bootargs $bootargs

# 3. Interrupts in little-endian: HID0's interrupt-little-endian bit, which firmware sets for a
#    kernel of this byte order (the kernel runs in hypervisor state and never sets it itself).
set HID0_HILE 0x100000000000
for {set t 0} {$t < $threads} {incr t} {
    m thread $t set spr hid0 [expr {[m thread $t display spr hid0] | $HID0_HILE}]
}

# 4. Hypervisor calls: the machine serves none, and the kernel's hypervisor-call wrappers issue
#    "sc 1" unconditionally. Each such instruction in the loaded image becomes "li r3,-2", so the
#    wrapper answers "not supported" (-2) and the kernel goes on without the service. The image
#    is placed so that its first loaded byte (the segment's first) lies at address 0.
binary scan $image @32wu phoff
binary scan $image @54su phentsize
binary scan $image @56su phnum
set segment_offset -1
for {set i 0} {$i < $phnum} {incr i} {
    binary scan $image @[expr {$phoff + $i * $phentsize}]iu type
    if {$type == 1} {
        binary scan $image @[expr {$phoff + $i * $phentsize + 8}]wu segment_offset
        binary scan $image @[expr {$phoff + $i * $phentsize + 32}]wu segment_size
        break
    }
}
if {$segment_offset < 0} { fail "$vmlinux has no loadable segment" }
# The image's sections inside the segment, as {file-offset size executable}: the searches below
# read only the sections that can hold what they look for (Tcl converts what it searches to
# characters, a few seconds for the whole image). Without section headers, the whole segment.
set segment_end [expr {$segment_offset + $segment_size}]
binary scan $image @40wu shoff
binary scan $image @58su shentsize
binary scan $image @60su shnum
set sections {}
for {set i 0} {$shoff > 0 && $i < $shnum} {incr i} {
    set header [expr {$shoff + $i * $shentsize}]
    binary scan $image @[expr {$header + 4}]iu type
    binary scan $image @[expr {$header + 8}]wu flags
    binary scan $image @[expr {$header + 24}]wu offset
    binary scan $image @[expr {$header + 32}]wu size
    # Allocated (SHF_ALLOC) and with bytes in the file (not SHT_NOBITS), inside the segment.
    if {!($flags & 2) || $type == 8 || $size == 0} continue
    if {$offset < $segment_offset || $offset + $size > $segment_end} continue
    lappend sections [list $offset $size [expr {($flags & 4) != 0}]]
}
if {[llength $sections] == 0} { set sections [list [list $segment_offset $segment_size 1] [list $segment_offset $segment_size 0]] }

set sc1 [binary format iu 0x44000022]
set answer_not_supported 0xFEFF6038 ;# li r3,-2 in little-endian byte order
set patched 0
foreach section $sections {
    lassign $section offset size executable
    if {!$executable} continue
    binary scan $image @${offset}a$size bytes
    set at 0
    while {[set at [string first $sc1 $bytes $at]] >= 0} {
        if {($offset + $at - $segment_offset) % 4 == 0} {
            m memory set [expr {$offset + $at - $segment_offset}] word $answer_not_supported
            incr patched
        }
        incr at
    }
}

# 5. Properties: the tree names its processor, interrupt and RTAS properties under the
#    simulator's own vendor prefix, and the kernel reads them under its own. The kernel's prefix
#    is the one its image names the interrupt-server ranges with; each property under the
#    simulator's prefix is copied under it, arrays included (a kernel that sees no thread list
#    takes one thread a core).
set prefix ""
set found -1
foreach section $sections {
    lassign $section offset size executable
    if {$executable} continue
    binary scan $image @${offset}a$size bytes
    set found [string first ",interrupt-server-ranges\0" $bytes]
    if {$found < 0} continue
    set start $found
    while {$start > 0 && [string is alnum [string index $bytes [expr {$start - 1}]]]} { incr start -1 }
    set prefix [string range $bytes $start [expr {$found - 1}]]
    break
}
if {$found < 0} { fail "$vmlinux names no interrupt-server ranges: its vendor prefix is unknown" }
if {$prefix eq ""} { fail "$vmlinux names its interrupt-server ranges without a vendor prefix" }
unset image bytes

array set addprop_type {int int str string array array array64 array64 empty empty byte_array byte_array enum enum}
proc copy_properties {node prefix} {
    global addprop_type
    set names {}
    for {set p [m of nextprop $node]} {$p ne "@null"} {set p [m of nextprop $node $p]} { lappend names $p }
    foreach name $names {
        if {![string match qzb,* $name]} continue
        set copy $prefix,[string range $name 4 end]
        set kind [m of getproptype $node $name]
        set value [m of getprop $node $name]
        switch -- $kind {
            array - array64 {
                set ::property_values $value
                m of addprop $node $addprop_type($kind) $copy ::property_values
            }
            empty { m of addprop $node empty $copy {} }
            default { m of addprop $node $addprop_type($kind) $copy $value }
        }
    }
    for {set child [m of child $node]} {$child != 0} {set child [m of peer $child]} {
        copy_properties $child $prefix
    }
}
copy_properties $root $prefix
puts stderr "boot_linux: vendor prefix \"$prefix\", $patched hypervisor calls answered \"not supported\""

# The run's end, said once: the stop, the instructions run, the seconds.
set started [clock milliseconds]
set reported 0
proc report {stop} {
    global reported started mode threads
    if {$reported} return
    set reported 1
    set seconds [expr {([clock milliseconds] - $started) / 1000.0}]
    puts stderr [format "boot_linux: stopped: %s; %d instructions in %.1f s (%s, %d thread%s)" $stop \
                     [m display instruction_count] $seconds [string toupper $mode] $threads \
                     [expr {$threads == 1 ? "" : "s"}]]
}
# An error during the run stops it, and an ending of the process (the time limit of -T, the
# terminal's Ctrl-A x) runs this trigger before the process ends: the line says what happened.
proc ending {words} {
    set message $words
    regexp {^\s*FATAL_ERROR "(.*)"\s*$} $words -> message
    report $message
}
trigger set assoc FATAL_ERROR ending
# Runs the command (m go, m cycle); a run the user stopped (SIGINT, Ctrl-A c) makes it fail, and
# ends the boot with status 130.
proc run {args} {
    if {![catch {uplevel #0 $args} message]} return
    set stop [string trimright [simstop status] {, }]
    if {[string match "*user interrupt*" $stop]} {
        report "user interrupt"
        m quit
        exit 130
    }
    report $message
    m quit
    exit 1
}

if {$window eq ""} {
    run m go
} else {
    # The run stops where the window begins: at the console line, or after the count of cycles.
    if {[string match console:* $window_at]} {
        proc window_start {args} { simstop }
        m trigger set console [string range $window_at 8 end] window_start
        run m go
        m trigger clear console [string range $window_at 8 end]
    } else {
        run m cycle $window_at
    }
    set begin [m display instruction_count]
    if {[string trimright [simstop status] {, }] eq "RTAS"} { fail "the run ended before the window began" }
    if {[catch {m mode $window_mode} message]} { fail "mode $window_mode: $message" }
    run m cycle $window_count
    set end [m display instruction_count]
    set window_stop [string trimright [simstop status] {, }]
    if {[catch {m mode $mode} message]} { fail "back to mode $mode: $message" }
    puts stderr [format "boot_linux: window in %s from instruction %d: %d instructions, stopped: %s" \
                     [string toupper $window_mode] $begin [expr {$end - $begin}] $window_stop]
    if {$window_stop ne "cycle count"} {
        report $window_stop
        m quit
        exit 1
    }
    run m go
}
set stop [string trimright [simstop status] {, }]
report $stop
m quit
exit [expr {$stop eq "RTAS" ? 0 : [string match "*user interrupt*" $stop] ? 130 : 1}]
