# Runs a statically linked 64-bit PowerPC Linux program, of either byte order, as a standalone
# program: no operating system, its system calls served by the simulator, its output on standard
# output and its exit status as quarn's. scripts/run.sh drives it; it also runs on its own:
#
#   quarn -Q -n -e -- run_program.tcl [--mode simple|fast|turbo|pturbo] [--bit-accurate]
#                                  [--memory SIZE] [--] PROGRAM [ARGS...]
#
# (the "--" before the script ends quarn's own options, so that the program's options reach it;
# -e makes standard output the console, so that the program's bytes reach it as they are, where the
# console's copy in quarn's output would show bytes outside 32..127 in caret notation).
# The machine gets memory for the program's segments, its heap and its stack; TURBO and PTURBO
# run with "turbo/standalone" on and the memory in one allocation, so that translated code reaches
# guest memory directly. The program's arguments ARGS reach it through "setargs", whose argv[0]
# is the command path "m setargs"; a program given no arguments gets its path as argv[0].
# A program that is not a static 64-bit PowerPC executable is refused before anything runs, with
# status 2; a run that ends other than by the program's exit ends with status 1, one interrupted
# (SIGINT) with status 130. Every message of the runner and of quarn goes to standard error
# (quarn's expect mode, -e, sends its own lines there): standard output carries the program's
# standard output alone, and its standard error arrives on standard error.

proc fail {text} {
    puts stderr "run_program: $text"
    exit 2
}

proc usage {} {
    fail "usage: run_program.tcl \[--mode simple|fast|turbo|pturbo\] \[--bit-accurate\] \[--memory SIZE\] PROGRAM \[ARGS...\]"
}

# The options before the program.
set mode simple
set bit_accurate 0
set memory ""
set words $argv
while {[llength $words] > 0} {
    set word [lindex $words 0]
    switch -glob -- $word {
        --mode {
            set mode [string tolower [lindex $words 1]]
            if {$mode ni {simple fast turbo pturbo}} {
                fail "--mode takes simple, fast, turbo or pturbo, not \"[lindex $words 1]\""
            }
            set words [lrange $words 2 end]
        }
        --bit-accurate {
            set bit_accurate 1
            set words [lrange $words 1 end]
        }
        --memory {
            set memory [lindex $words 1]
            if {![regexp {^([0-9]+)([KMGkmg]?)$} $memory -> number unit]} {
                fail "--memory takes a size such as 512M or 2G, not \"$memory\""
            }
            # Guest memory is taken from the host as the program touches it; 64G bounds a typing
            # mistake.
            set scale [dict get {"" 1 k 1024 m 1048576 g 1073741824} [string tolower $unit]]
            if {$number * $scale > 64 * 1073741824 || $number == 0} {
                fail "--memory takes a size from 1 byte to 64G, not \"$memory\""
            }
            set words [lrange $words 2 end]
        }
        -- {
            set words [lrange $words 1 end]
            break
        }
        -* { fail "unknown option $word" }
        default { break }
    }
}
if {[llength $words] == 0} usage
set program [lindex $words 0]
set arguments [lrange $words 1 end]

# What the ELF header and the program headers say: byte order, type, machine, whether the program
# asks for a dynamic linker, and where its highest segment ends.
proc elf_facts {path} {
    if {![file exists $path]} { fail "$path: no such file" }
    if {![file isfile $path]} { fail "$path: not a regular file" }
    if {[catch {open $path rb} channel]} { fail "$path: cannot be read" }
    set header [read $channel 64]
    if {[binary scan $header a4cc magic class data] != 3 || $magic ne "\x7fELF"} {
        close $channel
        fail "$path is not an ELF file"
    }
    if {[string length $header] < 64} {
        close $channel
        fail "$path is cut short: its ELF header has [string length $header] of its 64 bytes"
    }
    switch -- $data {
        1 { set order little; set h s; set w i; set d w }
        2 { set order big; set h S; set w I; set d W }
        default { close $channel; fail "$path: unknown ELF byte order $data" }
    }
    binary scan $header @16${h}u${h}u type machine
    if {$machine != 21 || $class != 2} {
        close $channel
        fail "$path is not a 64-bit PowerPC program (ELF class $class, machine $machine)"
    }
    binary scan $header @32${d}u@54${h}u${h}u phoff phentsize phnum
    if {[catch {seek $channel $phoff}]} {
        close $channel
        fail "$path: its program headers are cut short"
    }
    set table [read $channel [expr {$phentsize * $phnum}]]
    close $channel
    set dynamic 0
    set end 0
    for {set i 0} {$i < $phnum} {incr i} {
        set at [expr {$i * $phentsize}]
        if {[binary scan $table @${at}${w}u@[expr {$at + 16}]${d}u@[expr {$at + 40}]${d}u \
                 ptype vaddr memsz] != 3} {
            fail "$path: its program headers are cut short"
        }
        if {$ptype == 2 || $ptype == 3} { set dynamic 1 }
        if {$ptype == 1} { set end [expr {max($end, $vaddr + $memsz)}] }
    }
    # A position-independent executable (ET_DYN) needs relocating like a shared library.
    if {$type != 2 || $dynamic} {
        fail "$path is dynamically linked (or position-independent): link it with -static"
    }
    return [list $order $end]
}

lassign [elf_facts $program] order end

# Memory: the segments, then at least 256 MiB for the heap and the stack; 2G at most unless
# --memory asks for more.
set mebi [expr {1 << 20}]
if {$memory eq ""} {
    set needed [expr {($end + 256 * $mebi + $mebi - 1) / $mebi}]
    foreach size {512 1024 2048} {
        if {$size >= $needed} {
            set memory ${size}M
            break
        }
    }
    if {$memory eq ""} {
        fail "$program ends at [format 0x%lX $end]: give it more memory with --memory"
    }
}

define dup myrrin run_program
run_program config standalone_app on
run_program config memory_size $memory
if {$mode in {turbo pturbo}} {
    run_program config turbo/standalone TRUE
    run_program config memory_alloc_size 0
}
if {[catch {define machine run_program m} message]} {
    fail "the machine could not be made: $message"
}
if {[catch {m load elf $program} message]} {
    fail "$program could not be loaded: $message"
}
# "setargs" gives the program its command path as argv[0] ("m setargs") and the words after it;
# without arguments the loader's argc 1 with argv[0] the program's path stands.
if {[llength $arguments] > 0} { m setargs {*}$arguments }

if {$bit_accurate} { m set bit_accurate on }
if {$mode ne "simple"} { m mode $mode }
# A failed run command carries its reason: an interrupt (SIGINT), or a machine with no thread to run.
if {[catch {m go} message]} {
    puts stderr "run_program: $message"
    flush stdout
    exit [expr {[string match "*user interrupt*" [simstop status]] ? 130 : 1}]
}

# The program's exit status is the low byte of its exit call's argument.
set stop [simstop status]
set status [expr {[m display gpr 3] & 0xFF}]
if {![string match "*exit syscall*" $stop]} {
    puts stderr "run_program: the run stopped without the program's exit: $stop"
    set status 1
}
flush stdout
m quit
exit $status
