# Runs a statically linked 64-bit PowerPC Linux program, of either byte order, as a standalone
# program: no operating system, its system calls served by the simulator, its output on standard
# output and its exit status as quarn's. scripts/run.sh drives it; it also runs on its own:
#
#   quarn -Q -n -e -- run_program.tcl [--mode MODE] [--threads N] [--config KEY=VALUE]...
#          [--fast-forward N] [--warmup N] [--detail N] [--stats FILE|-] [--trace FILE]
#          [--save DIR | --resume DIR] [--progress N|auto] [--bit-accurate] [--memory SIZE]
#          [--words-on-stdin] [--] PROGRAM [ARGS...]
#
# (the "--" before the script ends quarn's own options, so that the program's options reach it;
# -e makes standard output the console, so that the program's bytes reach it as they are, where the
# console's copy in quarn's output would show bytes outside 32..127 in caret notation).
# MODE is one of simple fast turbo pturbo warmup simple_warmup full cache_only cycle. The machine
# gets memory for the program's segments, its heap and its stack, and one hardware thread a core
# unless --threads says otherwise (in every mode, so that a checkpoint resumes in any); TURBO and
# PTURBO (and a fast-forward, which runs in TURBO) run with "turbo/standalone" on and the memory in
# one allocation, so that translated code reaches guest memory directly. Each --config sets a
# configuration key after the runner's own, and a key no component reads, a value a model refuses
# or values that do not fit together end the run before it starts, with the simulator's reason.
# A run goes through up to three phases: --fast-forward N runs the first N instructions in TURBO;
# --warmup N runs the next N in WARMUP (the caches take their contents, no time is modelled); then
# MODE runs the rest, or N instructions with --detail N. --stats writes the statistics of the part
# run in MODE (see stats_lines below) to FILE, or to standard error for "-", with a header naming
# the phases, the machine run and the settings given; a run that ends early (a fault of the
# program, the time limit, an error) still writes them, marked as cut short, and a part that never
# started (the program ended within the phases before it) fails the run. --trace writes an
# instruction trace of that part with the shipped trace library (quarn-itrace prints it); a trace
# that cannot be written fails the run. --save writes a checkpoint after the fast-forward and the
# warm-up (before the first instruction without them): the registers, the memory, the run state
# and the machine's time, the caches' contents when they were warmed (compressed), and a record of
# the program and the options; --resume restores one into the machine instead of loading PROGRAM
# and runs on in MODE, whichever mode saved it (the caches' contents go into the modes that run
# over caches), refusing a damaged checkpoint, and a program, arguments or option that differs
# from the record, but for the settings that shape nothing the checkpoint holds (free_on_resume).
# A checkpoint saved without a warm-up holds no caches: its resume takes any cache setting and
# --warmup N, which warms the caches of those settings first, so that one checkpoint serves a
# sweep of cache sizes, each window warmed as a run that does not stop warms it.
# Every mode the run will enter is checked before the first instruction: a setting one of them
# refuses ends the run then, with status 2, and --save writes no checkpoint its mode refuses. The statistics' and checkpoints' commands come with the host-tables plug-in
# and the trace library, found through QUARN_HOST_TABLES and QUARN_ITRACE_LIB or beside quarn
# (plugins/ of a build, or lib/quarn of an installation).
# The program gets argv as Linux gives it: PROGRAM as argv[0], then ARGS (through "setargs", whose
# own first string, its command path "m setargs", the vector then starts after). A word reaches
# the program with the bytes it came from in the locale's encoding; with --words-on-stdin (as
# scripts/run.sh runs it) standard input holds PROGRAM and ARGS as the hexadecimal digits of their
# bytes (white space between them skipped), each word ended by 00, and the program gets those bytes
# whatever the locale.
# A program that is not a static 64-bit PowerPC executable, and options or settings that are
# refused, end the run before anything runs, with status 2; a run that ends other than by the
# program's exit (or the end of --detail), or whose statistics or trace cannot be written, ends
# with status 1, one interrupted (SIGINT) with status 130. Every message of the runner and of quarn goes to standard error (quarn's expect mode, -e,
# sends its own lines there): standard output carries the program's standard output alone, and its
# standard error arrives on standard error.

# A refusal: no statistics or trace file that the runner made is left behind.
set made {}
proc fail {text} {
    puts stderr "run_program: $text"
    if {[info exists ::stats_channel] && $::stats_channel ne ""} { close $::stats_channel }
    foreach path $::made { file delete $path }
    exit 2
}

set usage_text "usage: run_program.tcl \[--mode MODE\] \[--threads N\] \[--config KEY=VALUE\]... \[--fast-forward N\] \[--warmup N\] \[--detail N\] \[--stats FILE|-\] \[--trace FILE\] \[--save DIR | --resume DIR\] \[--progress N|auto\] \[--bit-accurate\] \[--memory SIZE\] \[--words-on-stdin\] PROGRAM \[ARGS...\]"
proc usage {} { fail $::usage_text }

set modes {simple fast turbo pturbo warmup simple_warmup full cache_only cycle}
# The modes that run over the caches.
set cached_modes {warmup simple_warmup full cache_only cycle}

# The value after an option, or the refusal when there is none.
proc option_value {words} {
    if {[llength $words] < 2} { fail "[lindex $words 0] needs a value" }
    return [lindex $words 1]
}

# A count the option takes: a whole number from 0 (or 1) up.
proc option_count {option value {least 0}} {
    if {![regexp {^[0-9]+$} $value] || $value < $least || $value > 0x7FFFFFFFFFFFFFFF} {
        fail "$option takes a whole number from $least, not \"$value\""
    }
    return [expr {$value + 0}]
}

# The options before the program.
set mode simple
set bit_accurate 0
set memory ""
set threads 1
set settings {}
set fast_forward 0
set warmup 0
set detail 0
set stats ""
set trace ""
set save ""
set resume ""
set listing ""
set progress 0
set words_on_stdin 0
set words $argv
while {[llength $words] > 0} {
    set word [lindex $words 0]
    switch -glob -- $word {
        --mode {
            set mode [string tolower [option_value $words]]
            if {$mode ni $modes} {
                fail "--mode takes [join [lrange $modes 0 end-1] {, }] or [lindex $modes end], not \"[lindex $words 1]\""
            }
            set words [lrange $words 2 end]
        }
        --threads {
            set threads [option_count --threads [option_value $words] 1]
            set words [lrange $words 2 end]
        }
        --config {
            set setting [option_value $words]
            if {![regexp {^([^=\s]+)=(.*)$} $setting -> key value]} {
                fail "--config takes KEY=VALUE, such as cache/l1d/size=16K, not \"$setting\""
            }
            lappend settings $key $value
            set words [lrange $words 2 end]
        }
        --fast-forward - --warmup {
            set [string map {- _} [string range $word 2 end]] [option_count $word [option_value $words]]
            set words [lrange $words 2 end]
        }
        --detail {
            set detail [option_count --detail [option_value $words] 1]
            set words [lrange $words 2 end]
        }
        --stats - --trace - --save - --resume {
            set [string range $word 2 end] [option_value $words]
            if {[lindex $words 1] eq ""} { fail "$word needs a file or directory name" }
            set words [lrange $words 2 end]
        }
        --progress {
            set progress [option_value $words]
            if {$progress ne "auto"} { set progress [option_count --progress $progress] }
            set words [lrange $words 2 end]
        }
        --bit-accurate {
            set bit_accurate 1
            set words [lrange $words 1 end]
        }
        --words-on-stdin {
            set words_on_stdin 1
            set words [lrange $words 1 end]
        }
        --list-settings {
            # An optional prefix follows; "--" or an option ends the option's words.
            set listing [list [expr {[llength $words] > 1 && ![string match -* [lindex $words 1]] ? [lindex $words 1] : ""}]]
            set words [lrange $words [expr {[lindex $listing 0] eq "" ? 1 : 2}] end]
        }
        --memory {
            set memory [option_value $words]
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
# Makes the machine "m" of the options: TURBO's settings when it runs in TURBO, the runner's own
# settings, then those of --config. A key no component read is a typing mistake (or of a component
# this build lacks).
proc make_machine {turbo} {
    global memory threads settings
    define dup myrrin run_program
    run_program config standalone_app on
    run_program config memory_size $memory
    if {$turbo} {
        run_program config turbo/standalone TRUE
        run_program config memory_alloc_size 0
    }
    run_program config processor/number_of_threads $threads
    foreach {key value} $settings {
        # The runner serves the program's system calls itself (standalone_app), and the models that
        # replay traces in place of a program get none from it.
        set on [expr {[string tolower $value] in {on 1 yes true}}]
        set lower [string tolower $key]
        if {$lower eq "standalone_app" && !$on} {
            fail "--config $key=$value: the runner serves the program's system calls, so standalone_app stays on"
        }
        if {$on && $lower in {vuxo perfcore}} {
            fail "--config $key=$value: the $lower model replays traces loaded by its load command in place of a program; the runner loads none"
        }
        refused "--config $key=$value" [list run_program config $key $value]
    }
    if {[catch {define machine run_program m} message]} {
        fail "the machine could not be made: $message"
    }
    set unread [string tolower [m display config -unread]]
    foreach {key value} $settings {
        if {[string tolower $key] in $unread} {
            fail "--config $key=$value: Machine configuration: no component reads $key"
        }
    }
}

# Runs a machine command that fails with its reason; a refusal ends the run with status 2.
proc refused {what command} {
    if {[catch {uplevel #0 $command} message]} { fail "$what: $message" }
}

if {$listing ne ""} {
    # The settings of the machine the options choose (no program: memory as --memory gives, else
    # the least the runner gives a program), one line each on standard output.
    if {$memory eq ""} { set memory 512M }
    make_machine 0
    if {[catch {m display config -settings {*}[lindex $listing 0]} text]} { fail "--list-settings: $text" }
    puts -nonewline $text
    m quit
    exit 0
}
if {[llength $words] == 0} usage
set program [lindex $words 0]
set arguments [lrange $words 1 end]
# The bytes of the program's words (its path, then its arguments), one character a byte: those
# scripts/run.sh gives on standard input, else those the words came from in the locale's encoding.
if {$words_on_stdin} {
    fconfigure stdin -translation binary
    set given [split [binary decode hex [string trim [read stdin]]] \0]
    if {[llength $given] != [llength $words] + 1 || [lindex $given end] ne ""} {
        fail "--words-on-stdin: standard input holds [expr {max(0, [llength $given] - 1)}] words, not the [llength $words] after the options"
    }
    set word_bytes [lrange $given 0 end-1]
} else {
    set word_bytes [lmap word $words { encoding convertto [encoding system] $word }]
}
# A machine command hands its words' bytes to the program and the host as they are (its words
# are Tcl's own text in UTF-8): bytes become such a word unchanged.
proc as_command_word {bytes} {
    return [encoding convertfrom identity $bytes]
}
if {$save ne "" && $resume ne ""} { fail "--save and --resume exclude each other" }
if {$save ne "" && ($stats ne "" || $trace ne "" || $detail > 0)} {
    fail "--save ends the run at the checkpoint: --stats, --trace and --detail have nothing to measure"
}
if {$resume ne "" && $fast_forward > 0} {
    fail "--resume goes on where the checkpoint was taken: its --fast-forward was that of the run that saved it"
}
if {$trace eq "-"} { fail "--trace needs a file name" }
if {$trace ne "" && $mode eq "cycle"} {
    fail "--trace: the cycle-level core feeds no trace library; trace the run in another mode (it runs the same instructions)"
}
if {$save ne "" && [file exists $save]} {
    fail "--save $save: $save exists already (a checkpoint goes into a directory of its own)"
}
# The statistics and trace files are opened before the run, so that a path that cannot be written
# is refused before anything runs; a file that was there is left as it was until the run writes it,
# and a refusal removes only a file made so (never a device). The statistics are written when the
# run ends, however it ends.
proc made_for_writing {option path} {
    set existed [file exists $path]
    if {[catch {open $path {WRONLY CREAT}} channel]} {
        fail "$option $path cannot be written: [regsub {^couldn't open "[^"]*": } $channel {}]"
    }
    if {!$existed} { lappend ::made $path }
    return $channel
}
set stats_channel ""
if {$stats ne "" && $stats ne "-"} { set stats_channel [made_for_writing --stats $stats] }
if {$trace ne ""} { close [made_for_writing --trace $trace] }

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
    binary scan $header @32${d}u@40${d}u@54${h}u${h}u${h}u phoff shoff phentsize phnum shentsize
    binary scan $header @60${h}u shnum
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
    # The section headers, which the loader reads too: a file cut inside them is refused here, once.
    set size [file size $path]
    if {$shnum > 0 && $shoff + $shentsize * $shnum > $size} {
        fail "$path is cut short: its section headers end at byte [expr {$shoff + $shentsize * $shnum}] of a file of $size"
    }
    if {$type == 1} { fail "$path is a relocatable object file, not a program: link it" }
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

# A file the runner needs beside quarn: the environment's choice, else plugins/ of a build tree,
# else lib/quarn (or lib64, lib/<arch>) of an installation.
proc quarn_file {variable name} {
    global env
    if {[info exists env($variable)] && $env($variable) ne ""} { return $env($variable) }
    set bin [file dirname [file normalize [info nameofexecutable]]]
    foreach path [concat [list $bin/plugins/$name] [glob -nocomplain $bin/../lib/quarn/$name \
                      $bin/../lib64/quarn/$name $bin/../lib/*/quarn/$name]] {
        if {[file exists $path]} { return [file normalize $path] }
    }
    # scripts/run.sh names the command that builds its build's targets (one per file).
    if {[info exists env(QUARN_RUN_BUILD)] && $env(QUARN_RUN_BUILD) ne ""} {
        fail "$name is not built beside $bin/quarn: build it with $env(QUARN_RUN_BUILD) [file rootname $name] (or set $variable)"
    }
    fail "$name was not found beside $bin (build it, or set $variable)"
}

# The statistics of the part of the run in the chosen mode, as "name value" lines; what a mode does
# not model is left out:
#   instructions, instructions_threadN       every mode (N: each thread that ran in that part)
#   cycles, ipc, ipc_threadN                 full, cache_only, cycle (machine cycles of that part)
#   branches, branch_mispredictions          cycle (committed branches; by the core's predictor)
#   l1i_hits l1i_misses l1d_hits l1d_misses  warmup, simple_warmup, full, cache_only, cycle:
#   l2_hits l2_misses l3_hits l3_misses      instruction fetches and data loads; an L1 miss that
#                                            joins one in flight is a miss that reaches no L2; an
#                                            L2 miss goes to the L3, which hits or misses
#   memory_reads, memory_writes              full, cache_only, cycle: requests the memory
#                                            controllers served (reads of lines, castouts),
#                                            with mu/dummy after the fixed delay
# The models' counters come as data from their "counters" commands (a dict of name and count; empty
# for a model that keeps none); a counter a model lacks is an error, never a line left out.
proc stats_lines {mode from} {
    set lines [list "instructions [expr {[m display instruction_count] - [dict get $from instructions]}]"]
    set timed [expr {$mode in {full cache_only cycle}}]
    set cycles [expr {[m display cycles] - [dict get $from cycles]}]
    if {$timed} {
        lappend lines "cycles $cycles"
        lappend lines "ipc [ipc [expr {[m display instruction_count] - [dict get $from instructions]}] $cycles]"
    }
    dict for {thread count} [dict get $from threads] {
        set ran [expr {[m thread $thread display instruction_count] - $count}]
        if {$ran == 0} continue
        lappend lines "instructions_thread$thread $ran"
        if {$timed} { lappend lines "ipc_thread$thread [ipc $ran $cycles]" }
    }
    if {$mode eq "cycle"} {
        set core [counted core $from]
        if {[dict size $core]} {
            lappend lines "branches [dict get $core committed_branches]" \
                "branch_mispredictions [dict get $core mispredicted_branches]"
        }
    }
    if {$mode in $::cached_modes} {
        # Loads of each kind by the place that served them ("Data-LOAD-L2"), both problem states
        # of every thread.
        set served [counted cache $from]
        foreach {name kind} {l1i Instruction l1d Data} {
            set all 0
            set at [dict create L1 0 L1_M 0 L2 0 L3 0]
            dict for {key count} $served {
                if {![regexp "^$kind-LOAD-(.+)\$" $key -> place]} continue
                incr all $count
                if {[dict exists $at $place]} { dict incr at $place $count }
            }
            set l1_misses [expr {$all - [dict get $at L1]}]
            set l2_misses [expr {$l1_misses - [dict get $at L1_M] - [dict get $at L2]}]
            lappend lines "${name}_hits [dict get $at L1]" "${name}_misses $l1_misses"
            dict incr level l2_hits [dict get $at L2]
            dict incr level l2_misses $l2_misses
            dict incr level l3_hits [dict get $at L3]
            dict incr level l3_misses [expr {$l2_misses - [dict get $at L3]}]
        }
        dict for {name count} $level { lappend lines "$name $count" }
    }
    if {$timed} {
        set memory [counted mu $from]
        if {[dict size $memory]} {
            # Served by the DRAM model or, by a unit in dummy mode, after its fixed delay: each unit
            # counts the kind it serves.
            foreach {line dram dummy} {memory_reads dram_read_requests dummy_reads
                memory_writes dram_write_requests dummy_writes} {
                if {![dict exists $memory $dummy]} { set n [dict get $memory $dram]
                } elseif {![dict exists $memory $dram]} { set n [dict get $memory $dummy]
                } else { set n [expr {[dict get $memory $dram] + [dict get $memory $dummy]}] }
                lappend lines "$line $n"
            }
        }
    }
    return $lines
}

# A model's counters since the measured part began (a warm-up before it counts too).
proc counted {model from} {
    set counts [m $model counters]
    if {[dict exists $from counters $model]} {
        dict for {name count} [dict get $from counters $model] {
            if {[dict exists $counts $name]} { dict incr counts $name [expr {-$count}] }
        }
    }
    return $counts
}

proc ipc {instructions cycles} {
    return [format %.4f [expr {$cycles ? double($instructions) / $cycles : 0.0}]]
}

# The checkpoint's record of the run that saved it: the program (its name, size and CRC-32), its
# arguments, and the options that shape the machine and the run, one "name value" list a line.
set record_file runner
proc program_identity {path} {
    set channel [open $path rb]
    set bytes [read $channel]
    close $channel
    return [list [string length $bytes] [format %08X [zlib crc32 $bytes]]]
}
proc run_record {} {
    global program arguments mode threads memory settings bit_accurate fast_forward warmup
    return [dict create program [file tail $program] identity [program_identity $program] \
                arguments $arguments mode $mode threads $threads memory $memory settings $settings \
                bit_accurate $bit_accurate fast_forward $fast_forward warmup $warmup]
}
proc write_record {directory} {
    set channel [open [file join $directory $::record_file] w]
    dict for {name value} [run_record] { puts $channel [list $name $value] }
    close $channel
}
# What each line of the record holds: the name, a test of its value (a command prefix given the
# value) and what the value must be.
set record_fields [dict create]
foreach {name test what} {
    program      {regexp {^[^\n]+$}}                                   "a file name"
    identity     {regexp {^[0-9]+ [0-9A-F]{8}$}}                       "a size and a CRC-32"
    arguments    {string is list -strict}                             "a list of arguments"
    mode         {apply {{value} { expr {$value in $::modes} }}}       "a mode of the runner"
    threads      {regexp {^[1-9][0-9]{0,5}$}}                          "a number of threads"
    memory       {regexp {^[0-9]+[KMGkmg]?$}}                          "a memory size"
    settings     {apply {{value} { expr {[string is list -strict $value] && [llength $value] % 2 == 0} }}}
                                                                       "a list of keys and values"
    bit_accurate {regexp {^[01]$}}                                     "0 or 1"
    fast_forward {regexp {^[0-9]{1,19}$}}                              "a count"
    warmup       {regexp {^[0-9]{1,19}$}}                              "a count"
} {
    dict set record_fields $name [list $test $what]
}
# The runner writes a few hundred bytes and the program's arguments, which Linux bounds to 2 MB.
set record_limit [expr {4 << 20}]
# The record of the checkpoint to resume, after the checks that it is one and is whole.
proc read_record {directory} {
    if {![file exists $directory]} { fail "--resume $directory: there is no checkpoint directory $directory" }
    if {![file isdirectory $directory]} { fail "--resume $directory: $directory is not a checkpoint directory" }
    set path [file join $directory $::record_file]
    set damaged "--resume $directory: $path is damaged"
    if {![file exists $path]} {
        fail "--resume $directory: $directory holds no $::record_file file: it was not saved by the runner (a checkpoint of \"m save both\" resumes with \"m ram both\")"
    }
    if {![file isfile $path]} { fail "$damaged (not a regular file)" }
    if {[file size $path] > $::record_limit} { fail "$damaged (larger than [expr {$::record_limit >> 20}] MB)" }
    if {[catch {open $path rb} channel]} { fail "--resume $directory: $path cannot be read: [regsub {^couldn't open "[^"]*": } $channel {}]" }
    fconfigure $channel -encoding [encoding system]
    set text [read $channel $::record_limit]
    close $channel
    set record [dict create]
    set number 0
    foreach line [split $text \n] {
        incr number
        if {$line eq ""} continue
        if {![string is list -strict $line] || [llength $line] != 2} {
            fail "$damaged (line $number is not a name and a value)"
        }
        lassign $line name value
        if {![regexp {^[a-z_]{1,32}$} $name]} { fail "$damaged (line $number does not start with a name)" }
        if {![dict exists $::record_fields $name]} { fail "$damaged (line $number: no record holds \"$name\")" }
        if {[dict exists $record $name]} { fail "$damaged (line $number: a second $name)" }
        lassign [dict get $::record_fields $name] test what
        if {![{*}$test $value]} { fail "$damaged (line $number: its $name is not $what)" }
        dict set record $name $value
    }
    dict for {name field} $::record_fields {
        if {![dict exists $record $name]} { fail "$damaged (it has no $name)" }
    }
    return $record
}
# The --config settings as given, KEY=VALUE.
proc settings_text {settings} {
    if {![llength $settings]} { return "none" }
    return [join [lmap {key value} $settings {string cat $key = $value}] { }]
}
# What differs between the checkpoint's record and this run, named as the user gave it.
proc record_differences {saved} {
    set now [run_record]
    set differences {}
    if {[dict get $saved identity] ne [dict get $now identity]} {
        lappend differences "the program (saved [dict get $saved program], given [dict get $now program])"
    } elseif {[dict get $saved arguments] ne [dict get $now arguments]} {
        set quoted [lmap words [list [dict get $saved arguments] [dict get $now arguments]] {
            expr {[llength $words] ? "\"[join $words]\"" : "none"}
        }]
        lappend differences "the program's arguments (saved [lindex $quoted 0], given [lindex $quoted 1])"
    }
    # The mode is not compared: the checkpoint is taken before the run enters it (after the TURBO
    # and WARMUP phases), and the resume builds the models of its own mode, as a run that does not
    # stop builds them at the switch.
    foreach {name option} {threads --threads memory --memory bit_accurate --bit-accurate} {
        if {[dict get $saved $name] ne [dict get $now $name]} {
            lappend differences "$option (saved [dict get $saved $name], given [dict get $now $name])"
        }
    }
    # Each key whose value differs (the last one given counts; a key not given has its default),
    # unless it shapes nothing the checkpoint holds.
    # Keys are named as given (keys match without regard to case).
    set values {}
    set spelling [dict create]
    foreach which {saved now} {
        set given [dict create]
        foreach {key value} [dict get [set $which] settings] {
            dict set given [string tolower $key] $value
            dict set spelling [string tolower $key] $key
        }
        lappend values $given
    }
    lassign $values before after
    set with_caches [expr {[dict get $saved warmup] > 0}]
    set changed {}
    foreach key [lsort [dict keys $spelling]] {
        set old [expr {[dict exists $before $key] ? [dict get $before $key] : "the default"}]
        set new [expr {[dict exists $after $key] ? [dict get $after $key] : "the default"}]
        if {$old ne $new && ![free_on_resume $key $with_caches]} {
            lappend changed "--config [dict get $spelling $key] (saved $old, given $new)"
        }
    }
    if {[llength $changed]} {
        lappend differences "[join $changed {; }] (a resume may change the core's, the memory units' and\
            the DRAM's settings, the caches' latencies and delays, and any cache setting of a checkpoint\
            taken without a warm-up; no clock)"
    }
    return $differences
}
# A setting a resume may change: one that shapes nothing the checkpoint holds. The phases before a
# checkpoint run in TURBO and WARMUP, which run no core model, time nothing in the caches and send
# nothing to the memory units: the checkpoint holds none of the core's state and none of the memory
# units' (no open DRAM rows, no queued requests; their refresh follows the clock, whose time it
# holds), so the core's settings (its branch predictor's included), the memory units' and the
# DRAM's (mu/..., dram/...) and the caches' latencies and delays are free, and every cache setting
# when the checkpoint holds no caches (no warm-up: the caches start empty at the switch, as they do
# in a run that does not stop). A clock shapes the time the checkpoint holds.
proc free_on_resume {key with_caches} {
    if {[string match *frequency* $key]} { return 0 }
    if {[string match core/* $key] || [string match mu/* $key] || [string match dram/* $key]} { return 1 }
    if {![string match cache/* $key]} { return 0 }
    return [expr {!$with_caches || [regexp {(latency|delay|repeat_rate)$} $key]}]
}

set record ""
if {$resume ne ""} {
    set record [read_record $resume]
    set differences [record_differences $record]
    if {[llength $differences]} {
        fail "--resume $resume: this run differs from the one that saved the checkpoint: [join $differences {; }]"
    }
    # A warm-up after the resume fills the caches of this run's settings: a checkpoint taken after
    # a warm-up holds the caches' contents, of the saving run's shape.
    if {$warmup > 0 && [dict get $record warmup] > 0} {
        fail "--resume $resume: --warmup $warmup: the checkpoint was taken after a warm-up of [dict get $record warmup] instructions and holds its caches' contents; a checkpoint saved without --warmup takes one (and any cache setting)"
    }
    # The machine is made as the saving run made it.
    set fast_forward [dict get $record fast_forward]
}

make_machine [expr {$mode in {turbo pturbo} || $fast_forward > 0}]
if {$stats ne "" || $trace ne "" || $save ne "" || $resume ne ""} {
    refused "the host-tables plug-in" [list m plugin load normal [quarn_file QUARN_HOST_TABLES quarn_host_tables.so]]
}
# Settings that do not fit together are found when a mode builds its models: each mode the run
# will enter (the warm-up's and MODE; TURBO builds none) is checked before the first instruction,
# so that a setting a later phase refuses ends the run before the fast-forward, as a checkpoint's
# does before it is written: its run could never measure the window.
if {$warmup > 0} { refused "--warmup" {m check_mode warmup} }
refused "--mode $mode" [list m check_mode $mode]
proc switch_mode {} {
    if {$::mode ne [string tolower [lindex [m display mode] end]]} {
        refused "--mode $::mode" [list m mode $::mode]
    }
}
# The caches' contents, compressed: most ways of a large cache after a short warm-up were never
# filled, and the file keeps a record for each. (Checkpoints of older runners hold "caches".)
set caches_file caches.gz
if {$resume ne ""} {
    # Registers, memory, run state and time; then the caches' contents, when the checkpoint was
    # taken after a warm-up and the mode runs over the caches.
    refused "$resume could not be restored" [list m ram both $resume]
    if {[dict get $record warmup] > 0 && $mode in $cached_modes} {
        set caches [file join $resume $caches_file]
        if {![file exists $caches] && [file exists [file join $resume caches]]} { set caches [file join $resume caches] }
        if {![file exists $caches]} {
            fail "--resume $resume: $resume holds no $caches_file: the caches' contents after its warm-up are missing"
        }
        # A checkpoint taken after a warm-up holds the caches' arrays: a file whose first line says
        # that none were built would leave the window to run with empty caches. The restore's own
        # reader says what the file holds.
        if {[catch {m cache saved_arrays $caches} holds]} {
            fail "the caches of $resume could not be restored: $holds"
        }
        if {!$holds} {
            fail "--resume $resume: $caches is damaged: it holds no caches' contents, and the checkpoint was taken after a warm-up"
        }
        # Settings that do not fit together are found when the mode builds its models, which the
        # caches' contents then go into.
        switch_mode
        refused "the caches of $resume could not be restored" [list m cache restart $caches]
    }
} else {
    if {[catch {m load elf [as_command_word [lindex $word_bytes 0]]} message]} {
        fail "$program could not be loaded: $message"
    }
    # The argument vector as Linux gives it: the program's path as given as argv[0], then its
    # arguments. Without arguments the loader's vector stands (argc 1, argv[0] the path). "setargs"
    # makes its own command path ("m setargs") the first string: it is given the path and the
    # arguments after it, and the vector then starts one pointer further on.
    if {[llength $arguments] > 0} {
        refused "$program could not be started" [list m setargs {*}[lmap bytes $word_bytes { as_command_word $bytes }]]
        set pointer [expr {[m thread 0 display spr msr] >> 63 ? 8 : 4}]
        m thread 0 set gpr 3 [expr {[m thread 0 display gpr 3] - 1}]
        m thread 0 set gpr 4 [expr {[m thread 0 display gpr 4] + $pointer}]
    }
}

if {$bit_accurate} { m set bit_accurate on }

# ---- the statistics ----

# The value a key of the machine's configuration holds (a model's default included), or "".
proc setting {key} {
    foreach line [split [m display config -all $key] \n] {
        if {[regexp {^\s*(\S+) = (.*?)(  \(.*\))?$} $line -> name value] && [string equal -nocase $name $key]} {
            return $value
        }
    }
    return ""
}
# The machine run: its cores and threads and memory, and in the cached modes the caches.
proc machine_text {} {
    global mode threads memory
    set cores [expr {[dict size [dict get $::from threads]] / $threads}]
    set text "$cores core[expr {$cores == 1 ? "" : "s"}] of $threads thread[expr {$threads == 1 ? "" : "s"}], $memory of memory"
    if {$mode in $::cached_modes} {
        set caches {}
        set lines {}
        foreach {name key} {L1i l1i L1d l1d L2 l2 L3 l3 L4 l4} {
            set size [setting cache/$key/size]
            if {$size in {"" 0} || ($key eq "l4" && [setting cache/l4s_per_chip] in {"" 0})} continue
            lappend caches "$name $size [setting cache/$key/associativity]-way"
            lappend lines [setting cache/$key/line_size]
        }
        if {[llength [lsort -unique $lines]] == 1} {
            append text "; [join $caches {, }], [lindex $lines 0]-byte lines"
        } else {
            append text "; [join [lmap cache $caches line $lines {string cat $cache " $line-byte lines"}] {, }]"
        }
    }
    return $text
}
# The statistics file's text: the header (the phases, the machine, the settings given, and why the
# run was cut short when it was), then the lines of the part measured.
proc stats_text {cut_short} {
    global program mode fast_forward warmup detail resume record settings from
    set text "# quarn statistics: [file tail $program] in [string toupper $mode] mode"
    # The phases before the checkpoint, then those of this run.
    set saved {}
    if {$fast_forward > 0} { lappend saved "$fast_forward instructions in TURBO mode" }
    if {$resume ne ""} {
        append text " from the checkpoint $resume"
        if {[dict get $record warmup] > 0} { lappend saved "[dict get $record warmup] in WARMUP mode" }
        if {[llength $saved]} { append text " (taken after [join $saved { and }])" }
        if {$warmup > 0} { append text " after $warmup instructions in WARMUP mode" }
    } else {
        if {$warmup > 0} { lappend saved "$warmup in WARMUP mode" }
        if {[llength $saved]} { append text " after [join $saved { and }]" }
    }
    if {$::ended_early && ($resume eq "" ? [llength $saved] : $warmup > 0)} {
        append text " (the program ended within them)"
    }
    if {$detail > 0} { append text ", for $detail instructions at most" }
    append text "\n# machine: [machine_text]"
    append text "\n# settings beyond the defaults: [settings_text $settings]"
    if {$cut_short ne ""} { append text "\n# cut short: $cut_short" }
    if {[dict exists $from instructions]} {
        append text "\n[join [stats_lines $mode $from] \n]"
    }
    return "$text\n"
}
set stats_written 0
proc write_stats {cut_short} {
    global stats stats_channel stats_written
    if {$stats eq "" || $stats_written} { return 1 }
    set stats_written 1
    set text [stats_text $cut_short]
    if {$stats eq "-"} {
        puts -nonewline stderr $text
        flush stderr
    } elseif {[catch {
        # A regular file loses what it held before; a device cannot be truncated.
        if {[file isfile $stats]} { chan truncate $stats_channel 0 }
        puts -nonewline $stats_channel $text
        close $stats_channel
        set stats_channel ""
    } message]} {
        puts stderr "run_program: the statistics could not be written: $message"
        return 0
    }
    return 1
}
# A fatal error during a run ends it, or the whole process (a fault of the program, the time limit):
# the statistics are written first, marked with its message.
set from [dict create threads {}]
set running 0
set ended_early 0
proc ending {words} {
    if {!$::running} return
    set message $words
    regexp {^\s*FATAL_ERROR "(.*)"\s*$} $words -> message
    write_stats $message
}
trigger set assoc FATAL_ERROR ending

# A run command that fails carries its reason: an interrupt (SIGINT), or a machine with no thread to
# run. A phase of COUNT instructions that stops short of them without the program's exit (a
# termination signal, an error) is cut short as well: nothing after it is saved or measured as
# whole. The status is 130 after an interrupt, else 1.
proc run {phase command {count 0}} {
    set ::phase $phase
    progress_phase
    set ::running 1
    set before [m display instruction_count]
    set failed [catch {uplevel #0 $command} message]
    set ::running 0
    set ran [expr {[m display instruction_count] - $before}]
    set interrupted [string match "*user interrupt*" [simstop status]]
    if {!$failed && !$interrupted && ($count == 0 || $ran >= $count || [exited])} return
    if {!$failed} { set message [string trimright [simstop status] {, }] }
    if {$count > 0} { set message "the $phase was cut short after $ran of $count instructions: $message" }
    write_stats $message
    puts stderr "run_program: $message"
    if {![finish_trace]} { puts stderr "run_program: the trace $::trace could not be written whole" }
    flush stdout
    exit [expr {$interrupted ? 130 : 1}]
}
proc exited {} { return [string match "*exit syscall*" [simstop status]] }

# Tracing off and the trace finished with what ran, also when the run is cut short: 0 when it
# could not be written whole (the library names the file and why).
set trace_id ""
proc finish_trace {} {
    global trace_id
    if {$trace_id eq ""} { return 1 }
    m trc off
    set whole [expr {![catch {m trc cmd $trace_id close}]}]
    m trc unload $trace_id
    set trace_id ""
    return $whole
}

# ---- progress ----

# With --progress N a line on standard error at each multiple of N instructions of the run (at the
# first look at or past it): the instructions so far, the phase and its mode, the rate and the host time so far; "auto" writes one
# about every 10 seconds. A cycle trigger looks at the count and sets the next look where the
# instructions per cycle seen so far put the next line (untimed modes count a cycle an
# instruction); it reads nothing of the program, which runs as it does without it. The translating
# engines count a thread's instructions when a run of translated code (up to "turbo/maximum" of
# them) ends, so the count can stand still from one look to the next: the rate is the highest of
# the last stretch's, the phase's so far and, in the modes that time nothing, one, and after a look
# whose count stood still the next comes at least a sixteenth of a line later.
set phase ""
set progress_started [clock milliseconds]
set progress_armed ""
proc progress_arm {cycles} {
    set ::progress_armed [expr {[m display cycles] + max(1, min($cycles, 1 << 40))}]
    m trigger set cycle $::progress_armed progress_look
}
# The first look of a phase comes after a few cycles: its engine's instructions per cycle are not
# known before (the cycle-level core completes several a cycle, and a look set N cycles ahead would
# come thousands of instructions past the line).
set progress_probe 64
# A phase begins: the look set for the last one's engine is replaced by an early one.
proc progress_phase {} {
    global progress progress_armed progress_step progress_probe look phase_start
    if {$progress eq "0" || $progress_armed eq ""} return
    catch {m trigger clear cycle $progress_armed}
    set look [list [m display instruction_count] [m display cycles] [clock milliseconds]]
    set phase_start [list $::phase {*}[lrange $look 0 1]]
    progress_arm [expr {min($progress_step, $progress_probe)}]
}
proc progress_start {} {
    global progress progress_step look line phase_start next_line
    if {$progress eq "0"} return
    set now [clock milliseconds]
    set look [list [m display instruction_count] [m display cycles] $now]
    set line [list [m display instruction_count] $now]
    # With N, a line is due at each multiple of N instructions.
    set next_line [expr {[m display instruction_count] + ($progress eq "auto" ? 0 : $progress)}]
    set phase_start [list "" {*}[lrange $look 0 1]]
    set progress_step [expr {$progress eq "auto" ? 1000000 : $progress}]
    progress_arm [expr {min($progress_step, $::progress_probe)}]
}
# The most instructions the machine's cycle-level cores complete in a cycle: groups a cycle times
# instructions a group, for each thread (a core has one thread or more); 0 when not known.
set progress_widest_known ""
proc progress_widest {} {
    global progress_widest_known
    if {$progress_widest_known eq ""} {
        set slots [setting core/completion_slots]
        set group [setting core/insts_per_group]
        set progress_widest_known 0
        if {[string is integer -strict $slots] && [string is integer -strict $group]} {
            set progress_widest_known [expr {$slots * $group * max(1, [dict size [thread_counts]])}]
        }
    }
    return $progress_widest_known
}
# Instructions per cycle from the counts at two points, or "" when none ran between them.
proc per_cycle {instructions cycles from_instructions from_cycles} {
    if {$cycles <= $from_cycles || $instructions <= $from_instructions} { return "" }
    return [expr {double($instructions - $from_instructions) / ($cycles - $from_cycles)}]
}
proc progress_look {} {
    global progress progress_step look line phase phase_start next_line
    set instructions [m display instruction_count]
    set cycles [m display cycles]
    set now [clock milliseconds]
    lassign $look looked_instructions looked_cycles looked_at
    lassign $line line_instructions line_at
    # A phase's rate is measured from its first look on (its engine is another).
    if {[lindex $phase_start 0] ne $phase} { set phase_start [list $phase $looked_instructions $looked_cycles] }
    if {$progress eq "auto"} {
        # A look about every half second of host time, a line every 10.
        set took [expr {max(1, $now - $looked_at)}]
        set progress_step [expr {max(1000, min($progress_step * 500 / $took, $progress_step * 4))}]
        set due [expr {$now - $line_at >= 10000}]
    } else {
        set due [expr {$instructions >= $next_line}]
    }
    if {$due} {
        set rate [expr {($instructions - $line_instructions) * 1000.0 / max(1, $now - $line_at)}]
        puts stderr [format "run_program: progress: %s instructions, in the %s (%s), %.3g instructions a second, %.1f s so far" \
                         $instructions $phase [string toupper [lindex [m display mode] end]] $rate \
                         [expr {($now - $::progress_started) / 1000.0}]]
        flush stderr
        set line [list $instructions $now]
        if {$progress ne "auto"} {
            set next_line [expr {$next_line + $progress * (($instructions - $next_line) / $progress + 1)}]
        }
    }
    # The cycles to the next look: the instructions still to run before the next line at the
    # highest of the rates of the last stretch and of the phase and, in the modes that time
    # nothing, an instruction a cycle.
    set rates [lmap from [list [list $looked_instructions $looked_cycles] [lrange $phase_start 1 2]] {
        per_cycle $instructions $cycles {*}$from
    }]
    set rates [lsearch -all -inline -not -exact $rates ""]
    set mode [string tolower [lindex [m display mode] end]]
    set cycle_level [expr {$mode eq "cycle"}]
    if {!$cycle_level || ![llength $rates]} {
        lappend rates 1.0
    }
    set rate [tcl::mathfunc::max 1e-6 {*}$rates]
    # The cycle-level core may run more than one instruction a cycle, and faster than it has so far:
    # the next look is set for the most its cores can complete a cycle, so that it lands at most a
    # cycle's completions past the line (or, where that is not known, twice as soon as so far).
    if {$cycle_level} {
        set widest [progress_widest]
        set rate [expr {$widest > 0 ? $widest : 2 * $rate}]
    }
    set wanted [expr {$progress eq "auto" ? $progress_step : $next_line - $instructions}]
    # The engines that interpret count instruction by instruction: where at most the highest rate
    # runs, a look lands at or before the line, and the next one closer. A translating engine's
    # count that stood still since the last look moves only when a run of translated code ends,
    # which the next look need not come soon for.
    set translating [expr {$mode in {turbo pturbo}}]
    set floor [expr {$translating && $instructions == $looked_instructions ? $progress_step / 16 : 1}]
    set look [list $instructions $cycles $now]
    progress_arm [expr {max(int(ceil($wanted / $rate)), $floor)}]
}

# ---- the phases ----

progress_start
if {$resume eq "" && $fast_forward > 0} {
    refused "--fast-forward" {m mode turbo}
    run fast-forward [list m step $fast_forward] $fast_forward
}
# A warm-up after a resume goes on from the checkpoint as the saving run's would have.
if {$warmup > 0 && ![exited]} {
    refused "--warmup" {m mode warmup}
    run warm-up [list m step $warmup] $warmup
}
set ended_early [exited]
if {$save ne ""} {
    # The program ran and ended before the checkpoint's point: a run that ended early (status 1),
    # as one whose --detail or --stats part never started; status 2 is kept for nothing having run.
    if {$ended_early} {
        puts stderr "run_program: the program ended within the first [expr {$fast_forward + $warmup}] instructions: nothing to save"
        flush stdout
        exit 1
    }
    refused "the checkpoint could not be written" [list m save both $save]
    if {$warmup > 0} {
        refused "the caches could not be saved" [list m cache checkpoint [file join $save $caches_file]]
    }
    write_record $save
    m quit
    exit 0
}
# Each thread's instruction count, by thread number.
proc thread_counts {} {
    set counts {}
    for {set thread 0} {![catch {m thread $thread display instruction_count} count]} {incr thread} {
        dict set counts $thread $count
    }
    return $counts
}
# A part to measure that never started measured nothing: its statistics say why, with no counts.
if {$ended_early && ($detail > 0 || $stats ne "" || $trace ne "")} {
    dict set from threads [thread_counts]
    set message "the program ended within the first [expr {$fast_forward + $warmup}] instructions: nothing was measured"
    write_stats $message
    if {$trace ne "" && $trace in $made} { file delete $trace }
    puts stderr "run_program: $message"
    flush stdout
    exit 1
}

# A run stopped by an instruction count leaves the time of the last instructions to the next run,
# which would count the phase's time as the measured part's: a save lets it pass first (the time
# the checkpoint records), so one to a scratch directory ends the phases as a checkpoint does.
if {(($resume eq "" && $fast_forward > 0) || $warmup > 0) && ![exited] && $stats ne ""} {
    set scratch [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] run_program_[pid]_phases]
    refused "the end of the phases" [list m save registers $scratch]
    file delete -force $scratch
}

switch_mode
set from [dict create instructions [m display instruction_count] cycles [m display cycles] threads {}]
if {$stats ne ""} {
    foreach model {core cache mu} { dict set from counters $model [m $model counters] }
}
dict set from threads [thread_counts]
if {$trace ne ""} {
    set trace_id [m trc load [quarn_file QUARN_ITRACE_LIB quarn_itrace.so] $trace]
    m trc on
}
if {![exited]} { run run [expr {$detail > 0 ? [list m step $detail] : {m go}}] $detail }
# A trace that could not be written whole fails the run.
set trace_whole [finish_trace]

# The program's exit status is the low byte of its exit call's argument (of the thread that made
# it); the end of --detail is an end as asked.
set stop [simstop status]
set status [expr {[exited] ? [m display exit_status] & 0xFF : 1}]
set cut_short ""
if {$detail > 0 && ![exited] && [m display instruction_count] - [dict get $from instructions] >= $detail} {
    set status 0
} elseif {![exited]} {
    set stop [string trimright $stop ", "]
    puts stderr "run_program: the run stopped without the program's exit: $stop"
    set cut_short "the run stopped without the program's exit: $stop"
    set status 1
}
flush stdout
if {![write_stats $cut_short]} { set status 1 }
if {!$trace_whole} {
    puts stderr "run_program: the trace $trace could not be written whole"
    set status 1
}
m quit
exit $status
