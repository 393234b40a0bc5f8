# Boots a distribution's 64-bit little-endian PowerPC Linux kernel (an ELF vmlinux, relocatable,
# started through the client interface) to its user space:
#
#   quarn -e -- boot_linux.tcl [--mode MODE] [--chips K] [--cores C] [--threads N] [--memory SIZE]
#          [--initramfs FILE] [--bootargs TEXT] [--rng-seed N|host]
#          [--window MODE:COUNT --window-at WHERE] VMLINUX
#
# MODE is one of simple fast turbo pturbo (default turbo). The machine's shape: K chips (default
# 1) of C cores each (default 1) of N hardware threads each (default 1; a core runs 1, 2, 4 or 8),
# every thread a processor to the kernel, K x C x N of them (at most 512; PTURBO runs them on as
# many host threads, up to its 64); SIZE the memory (default 1G). The initramfs (a gzip'd cpio) is
# read into memory at 64 MB and its address and size handed to the kernel in r3 and r4; bootargs
# default to "console=hvc0" (at most 2047 bytes, the kernel's command line, and no NUL); the
# kernel's first entropy, /chosen's rng-seed, is made from the number N (0 by default: runs repeat)
# or from the host's random numbers with "host". The kernel's console reaches standard output as the
# kernel writes it (with -e; without it quarn prints the console's lines with its own headers); the
# run ends when the kernel powers the machine off through RTAS or ends itself through RTAS's os-term
# (a panic), and quarn's -T SECONDS bounds its processor time.
# With --window the run stops at WHERE (console:TEXT, the first console line that holds TEXT, or
# a number of cycles from the start), runs COUNT cycles in MODE (full, cycle, or any other mode),
# and goes on in its own mode to the power-off; a run that stops before WHERE (the power-off, a
# signal, a time limit) ends there without its window.
# A last line on standard error gives the stop, the instructions and cycles run, the machine's time
# and the host's seconds taken ("boot_linux: stopped: ..."), however the run ends; the status is 0
# for the power-off, 130 for a run the user stopped (SIGINT, the terminal's Ctrl-A c) or ended
# (Ctrl-A x), 152 for the time limit of -T, 1 for any other stop (a first SIGTERM's included), 2
# for a refusal before the run. A second SIGTERM ends quarn at once (status 143), without the line.
#
# The kernel is loaded with "load vmlinux VMLINUX 0" (placed at address 0, started at its first
# byte), then the recipe below fits the machine to what such a kernel expects of its firmware; the
# README's "Booting a distribution's kernel" says why each step is needed.

proc fail {text} {
    puts stderr "boot_linux: $text"
    exit 2
}

set usage "usage: boot_linux.tcl \[--mode MODE\] \[--chips K\] \[--cores C\] \[--threads N\] \[--memory SIZE\] \[--initramfs FILE\] \[--bootargs TEXT\] \[--rng-seed N|host\] \[--window MODE:COUNT --window-at WHERE\] VMLINUX"
set mode turbo
set chips 1
set cores 1
set threads 1
set memory 1G
set initramfs ""
set bootargs "console=hvc0"
set rng_seed ""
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
        --chips { set chips $value }
        --cores { set cores $value }
        --threads { set threads $value }
        --memory { set memory $value }
        --initramfs { set initramfs $value }
        --bootargs { set bootargs $value }
        --rng-seed { set rng_seed $value }
        --window { set window $value }
        --window-at { set window_at $value }
        default { fail "unknown option $word\n$usage" }
    }
}
# ---- Refusals. Everything the run takes from outside is checked here, before the machine is
# made or runs: a value or file it cannot use ends the run with one line naming the option or the
# file, and status 2. Counts are decimal (a leading 0 or 0x would be read as octal or hexadecimal
# further on) and fit in 63 bits.
if {[llength $words] != 1} { fail $usage }
set vmlinux [lindex $words 0]
proc is_count {text} { expr {[regexp {^[1-9][0-9]*$} $text] && [string is wideinteger -strict $text]} }
if {$mode ni {simple fast turbo pturbo}} { fail "--mode takes simple, fast, turbo or pturbo, not \"$mode\"" }

# The machine's shape: chips of cores of threads, each thread a processor to the kernel. A core runs
# 1, 2, 4 or 8 threads (its SMT modes); more processors come as more cores and chips.
set MAX_PROCESSORS 512
foreach {option value} [list --chips $chips --cores $cores --threads $threads] {
    if {![is_count $value]} { fail "$option takes a count from 1, not \"$value\"" }
}
if {$threads ni {1 2 4 8}} {
    fail "--threads takes the threads of a core, 1, 2, 4 or 8, not $threads: give more processors as --cores and --chips"
}
set processors [expr {$chips * $cores * $threads}]
if {$processors > $MAX_PROCESSORS} {
    fail "$chips chips of $cores cores of $threads threads are $processors processors: the machine holds at most $MAX_PROCESSORS"
}
# The kernel keeps a command line of at most 2047 bytes (its buffer of 2048 with the NUL), and the
# chosen node's bootargs, a string, ends at its first NUL: such a text would reach the kernel cut.
if {[string first \0 $bootargs] >= 0} {
    fail "--bootargs holds a NUL character: the chosen node's bootargs, a string, would end there"
}
set bootargs_bytes [string length [encoding convertto utf-8 $bootargs]]
if {$bootargs_bytes > 2047} {
    fail "--bootargs is $bootargs_bytes bytes: the kernel takes a command line (the chosen node's bootargs) of at most 2047"
}
if {$rng_seed ne "" && $rng_seed ne "host" &&
    !([regexp {^(0|[1-9][0-9]*|0[xX][0-9a-fA-F]{1,16})$} $rng_seed] && $rng_seed <= 0xFFFFFFFFFFFFFFFF)} {
    fail "--rng-seed takes a number of 64 bits (decimal or 0x hexadecimal) or host, not \"$rng_seed\""
}
if {($window eq "") != ($window_at eq "")} { fail "--window and --window-at go together" }
if {$window ne ""} {
    if {![regexp {^([a-z_]+):(.*)$} [string tolower $window] -> window_mode window_count] || ![is_count $window_count]} {
        fail "--window takes MODE:COUNT (a mode and a count of cycles from 1), not \"$window\""
    }
    if {![string match console:?* $window_at] && ![is_count $window_at]} {
        fail "--window-at takes console:TEXT or a count of cycles from 1, not \"$window_at\""
    }
}
# Files are read only as far as the run needs them: a device or a file larger than what it holds
# says is refused before it is read.
proc check_file {option file} {
    if {![file exists $file]} { fail "${option}$file does not exist" }
    if {![file isfile $file]} { fail "${option}$file is not a regular file" }
    if {![file readable $file]} { fail "${option}cannot read $file" }
}
check_file "" $vmlinux
if {$initramfs ne ""} {
    check_file "--initramfs " $initramfs
    set initramfs_size [file size $initramfs]
    if {$initramfs_size == 0} { fail "--initramfs $initramfs is empty" }
}

# The kernel image: its ELF header, its first loadable segment and the allocated sections inside
# that segment, as {file-offset size executable} (the searches of the recipe read only those).
set vmlinux_size [file size $vmlinux]
set kernel [open $vmlinux rb]
# The count bytes at offset of the kernel file; refused, naming what, when the file ends before.
proc kernel_bytes {offset count what} {
    global kernel vmlinux vmlinux_size
    if {$offset < 0 || $count < 0 || $offset + $count > $vmlinux_size} {
        fail [format "%s: %s (0x%X bytes at file offset 0x%X) lie past the end of the file of %d bytes" \
                  $vmlinux $what $count $offset $vmlinux_size]
    }
    seek $kernel $offset
    return [read $kernel $count]
}
if {$vmlinux_size < 64} { fail "$vmlinux is not a 64-bit little-endian PowerPC ELF image" }
set header [kernel_bytes 0 64 "its ELF header"]
binary scan $header a4cucu@18su@32wuwu@54susususu magic class order machine phoff shoff phentsize phnum shentsize shnum
if {$magic ne "\x7fELF" || $class != 2 || $order != 1 || $machine != 21} {
    fail "$vmlinux is not a 64-bit little-endian PowerPC ELF image"
}
if {$phentsize != 56} { fail "$vmlinux: its program headers are $phentsize bytes each, not 56" }
set programs [kernel_bytes $phoff [expr {$phnum * 56}] "its program headers"]
set segment_offset -1
for {set i 0} {$i < $phnum} {incr i} {
    binary scan $programs @[expr {$i * 56}]iu@[expr {$i * 56 + 8}]wu@[expr {$i * 56 + 32}]wuwu \
        type offset segment_size segment_memory
    if {$type == 1} {
        set segment_offset $offset
        break
    }
}
if {$segment_offset < 0} { fail "$vmlinux has no loadable segment" }
if {$segment_offset + $segment_size > $vmlinux_size} {
    fail [format "%s: its loadable segment (0x%X bytes at file offset 0x%X) lies past the end of the file of %d bytes" \
              $vmlinux $segment_size $segment_offset $vmlinux_size]
}
set segment_end [expr {$segment_offset + $segment_size}]
set sections {}
if {$shoff > 0 && $shnum > 0} {
    if {$shentsize != 64} { fail "$vmlinux: its section headers are $shentsize bytes each, not 64" }
    set table [kernel_bytes $shoff [expr {$shnum * 64}] "its section headers"]
    for {set i 0} {$i < $shnum} {incr i} {
        binary scan $table @[expr {$i * 64 + 4}]iuwu@[expr {$i * 64 + 24}]wuwu type flags offset size
        # Allocated (SHF_ALLOC) and with bytes in the file (not SHT_NOBITS), inside the segment.
        if {!($flags & 2) || $type == 8 || $size == 0} continue
        if {$offset < $segment_offset || $offset + $size > $segment_end} continue
        lappend sections [list $offset $size [expr {($flags & 4) != 0}]]
    }
}
# Without section headers, the whole segment.
if {[llength $sections] == 0} { set sections [list [list $segment_offset $segment_size 1] [list $segment_offset $segment_size 0]] }
# The initramfs lies at 64 MB, above the kernel's memory.
set initramfs_at 0x4000000
if {$initramfs ne "" && $segment_memory > $initramfs_at} {
    fail [format "%s: its loadable segment fills 0x%X bytes of memory from address 0, past 64 MB where the initramfs goes" \
              $vmlinux $segment_memory]
}

define dup myrrin boot
boot config memory_size $memory
boot config chips $chips
boot config cores_per_chip $cores
boot config processor/number_of_threads $threads
# The kernel's first entropy, the chosen node's rng-seed: from the number (the same bytes every run)
# or from the host.
if {$rng_seed eq "host"} {
    boot config rng_seed_from_host TRUE
} elseif {$rng_seed ne ""} {
    boot config rng_seed $rng_seed
}
# PTURBO runs the processors on as many host threads (the engine takes at most 64).
if {$mode eq "pturbo"} { boot config pturbo_threads $processors }
if {[catch {define machine boot m} message]} { fail "the machine could not be made: $message" }
# What needs the machine made (and not yet run): the initramfs must end inside its memory, and a
# window's mode must be one it runs.
set memory_bytes [m display memory_size]
if {$initramfs ne "" && $initramfs_at + $initramfs_size > $memory_bytes} {
    fail [format "--initramfs %s: its %d bytes at 64 MB end past the machine's memory of %d bytes (--memory %s)" \
              $initramfs $initramfs_size $memory_bytes $memory]
}
if {$window ne "" && [catch {m check_mode $window_mode} message]} {
    fail "--window $window: [string map {"\n" " "} $message]"
}
if {[catch {m mode $mode} message]} { fail "mode $mode: $message" }
if {[catch {m load vmlinux $vmlinux 0} message]} { fail "load vmlinux: $message" }

# The initramfs at 64 MB, its address and size in r3 and r4 as the kernel's entry takes them.
if {$initramfs ne ""} {
    m memory fread $initramfs_at $initramfs_size $initramfs
    m thread 0 set gpr 3 $initramfs_at
    m thread 0 set gpr 4 $initramfs_size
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
for {set k 0} {$k < $chips} {incr k} {
    for {set c 0} {$c < $cores} {incr c} {
        for {set t 0} {$t < $threads} {incr t} {
            m cpu $k:$c:$t set spr hid0 [expr {[m cpu $k:$c:$t display spr hid0] | $HID0_HILE}]
        }
    }
}

# 4. Hypervisor calls: the machine serves none, and the kernel's hypervisor-call wrappers issue
#    "sc 1" unconditionally. Each such instruction in the loaded image becomes "li r3,-2", so the
#    wrapper answers "not supported" (-2) and the kernel goes on without the service. The image
#    is placed so that its first loaded byte (the segment's first) lies at address 0.
# The kernel file's bytes [offset, offset + size) are searched a piece at a time (Tcl converts
# what it searches to characters: a few seconds for the whole image, and no more than a piece of
# it held at once); command is called with the file offset of each place text starts, and the
# search ends early when it returns 1.
proc search_kernel {offset size text command} {
    global kernel
    set piece [expr {16 << 20}]
    set overlap [expr {[string length $text] - 1}]
    for {set at $offset} {$at < $offset + $size} {incr at $piece} {
        seek $kernel $at
        set bytes [read $kernel [expr {min($piece + $overlap, $offset + $size - $at)}]]
        for {set i 0} {[set i [string first $text $bytes $i]] >= 0 && $i < $piece} {incr i} {
            if {[{*}$command [expr {$at + $i}]] == 1} return
        }
    }
}

# Instructions are words at multiples of 4 from the segment's start: a section's words are read as
# numbers (binary scan, no conversion to characters) a megabyte at a time and searched as a list.
proc search_kernel_words {offset size word command} {
    global kernel segment_offset
    set piece [expr {1 << 20}]
    set at [expr {$offset + (($segment_offset - $offset) & 3)}]
    for {} {$at + 4 <= $offset + $size} {incr at $piece} {
        seek $kernel $at
        binary scan [read $kernel [expr {min($piece, $offset + $size - $at)}]] iu* words
        foreach index [lsearch -all -exact -integer $words $word] { {*}$command [expr {$at + 4 * $index}] }
    }
}

set answer_not_supported 0xFEFF6038 ;# li r3,-2 in little-endian byte order
set patched 0
proc answer_not_supported {at} {
    global segment_offset answer_not_supported patched
    m memory set [expr {$at - $segment_offset}] word $answer_not_supported
    incr patched
}
foreach section $sections {
    lassign $section offset size executable
    if {$executable} { search_kernel_words $offset $size 0x44000022 answer_not_supported }
}

# 5. Properties: the tree names its processor, interrupt and RTAS properties under the
#    simulator's own vendor prefix, and the kernel reads them under its own. The kernel's prefix
#    is the one its image names the interrupt-server ranges with; each property under the
#    simulator's prefix is copied under it, arrays included (a kernel that sees no thread list
#    takes one thread a core). nmi-register is not copied: the machine answers every such call
#    "failed" and offers no nmi-interlock, and a kernel that finds the one without the other warns.
set prefix ""
set found -1
# The vendor prefix: the letters and digits before the name, within its section.
proc vendor_prefix {section_offset at} {
    global kernel prefix found
    set found $at
    set start [expr {max($section_offset, $at - 64)}]
    seek $kernel $start
    set before [read $kernel [expr {$at - $start}]]
    regexp {[[:alnum:]]*$} $before prefix
    return 1
}
foreach section $sections {
    lassign $section offset size executable
    if {$executable} continue
    search_kernel $offset $size ",interrupt-server-ranges\0" [list vendor_prefix $offset]
    if {$found >= 0} break
}
if {$found < 0} { fail "$vmlinux names no interrupt-server ranges: its vendor prefix is unknown" }
if {$prefix eq ""} { fail "$vmlinux names its interrupt-server ranges without a vendor prefix" }
close $kernel

array set addprop_type {int int str string array array array64 array64 empty empty byte_array byte_array enum enum}
proc copy_properties {node prefix} {
    global addprop_type
    set names {}
    for {set p [m of nextprop $node]} {$p ne "@null"} {set p [m of nextprop $node $p]} { lappend names $p }
    foreach name $names {
        if {![string match qzb,* $name] || $name eq "qzb,nmi-register"} continue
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

# The run's end, said once: the stop, the instructions and cycles run, the machine's time and the
# host's seconds.
set started [clock milliseconds]
set reported 0
proc report {stop} {
    global reported started mode chips cores threads processors
    if {$reported} return
    set reported 1
    set seconds [expr {([clock milliseconds] - $started) / 1000.0}]
    set shape [expr {$processors == 1 ? "1 thread" : "$processors threads"}]
    if {$chips > 1 || $cores > 1} { append shape ": $chips chip[expr {$chips == 1 ? "" : "s"}] of $cores core[expr {$cores == 1 ? "" : "s"}] of $threads" }
    # The machine's time in seconds of its processors' clock ("CPU Frequency is 2GHz").
    set simulated ""
    if {[regexp {([0-9.]+) *([KMG]?)Hz} [m display frequency] -> hz unit]} {
        set hz [expr {$hz * [dict get {"" 1 K 1e3 M 1e6 G 1e9} $unit]}]
        set simulated [format " (%.3f s simulated)" [expr {[m display cycles] / $hz}]]
    }
    puts stderr [format "boot_linux: stopped: %s; %d instructions, %d cycles%s in %.1f s (%s, %s)" $stop \
                     [m display instruction_count] [m display cycles] $simulated $seconds \
                     [string toupper $mode] $shape]
}
# An error during the run stops it, and an ending of the process (the time limit of -T, the
# terminal's Ctrl-A x) runs this trigger before the process ends: the line says what happened.
proc ending {words} {
    set message $words
    regexp {^\s*FATAL_ERROR "(.*)"\s*$} $words -> message
    report $message
}
trigger set assoc FATAL_ERROR ending
# The last line and the status of the run's stop: 0 for the power-off, 130 for a user's interrupt,
# else 1.
proc finish {} {
    set stop [string trimright [simstop status] {, }]
    report $stop
    m quit
    exit [expr {$stop eq "RTAS" ? 0 : [string match "*user interrupt*" $stop] ? 130 : 1}]
}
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

if {$window ne ""} {
    # The run stops where the window begins: at the console line, or after the count of cycles.
    # Only that stop begins the window; any other (the power-off, a signal, a time limit) ends the
    # run as it would without one.
    if {[string match console:* $window_at]} {
        set window_reached 0
        proc window_start {args} {
            set ::window_reached 1
            simstop
        }
        m trigger set console [string range $window_at 8 end] window_start
        run m go
        m trigger clear console [string range $window_at 8 end]
    } else {
        run m cycle $window_at
        set window_reached [expr {[string trimright [simstop status] {, }] eq "cycle count"}]
    }
    if {!$window_reached} {
        puts stderr "boot_linux: the run stopped before its window began"
        finish
    }
    set begin [m display instruction_count]
    if {[catch {m mode $window_mode} message]} { fail "mode $window_mode: $message" }
    run m cycle $window_count
    set end [m display instruction_count]
    set window_stop [string trimright [simstop status] {, }]
    puts stderr [format "boot_linux: window in %s from instruction %d: %d instructions, stopped: %s" \
                     [string toupper $window_mode] $begin [expr {$end - $begin}] $window_stop]
    if {$window_stop ne "cycle count"} finish
    if {[catch {m mode $mode} message]} { fail "back to mode $mode: $message" }
}
run m go
finish
