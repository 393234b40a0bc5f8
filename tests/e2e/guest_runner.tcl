fconfigure stdout -buffering line
# scripts/run.sh, as a user runs it: static programs of both byte orders with their arguments in
# every engine, the guest's exit status as the script's, the refusals of files it cannot run, the
# endings of a guest fault and of the time limit with their statuses.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set guests $env(QUARN_GUEST_DIR)
set runner $top/scripts/run.sh
proc run {args} {
    set code [catch {exec $::runner {*}$args 2>@1} output options]
    set status 0
    if {$code != 0} {
        set error [dict get $options -errorcode]
        set status [expr {[lindex $error 0] eq "CHILDSTATUS" ? [lindex $error 2] : $error}]
    }
    puts "\[[string map [list [info nameofexecutable] QUARN $::guests G [pwd] .] [join $args]]\] status $status"
    foreach line [split $output \n] {
        if {[string match "after recursion*" $line] || $line in {"child process exited abnormally" ""}} continue
        puts "  [string map [list [info nameofexecutable] QUARN $::guests G [pwd] . $::top TOP] $line]"
    }
    return [list $status $output]
}

# --help prints the options on standard output; a missing build is named with the command that
# builds it, and nothing is built.
set code [catch {exec $top/scripts/run.sh --help 2>@1} help]
puts "--help: status $code, [lindex [split $help \n] 0], [llength [regexp -all -inline -line {^  --} $help]] options"
set env(QUARN_BUILD_DIR) [file join [pwd] no_build]
run $guests/fault_be64
puts "no_build made: [file exists no_build]"
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]

# Without QUARN_BUILD_DIR the runner of a tree runs the optimised build (build/) when it has quarn,
# else the development build (build-dev/), and says which; a plug-in missing beside it, or quarn
# missing from both, is named with the command that builds it into that build.
proc tree {name} {
    file mkdir $name
    file link -symbolic $name/scripts $::top/scripts
    file link -symbolic $name/examples $::top/examples
    return [file join [pwd] $name]
}
set kept [array get env QUARN_*]
foreach variable {QUARN_BUILD_DIR QUARN_HOST_TABLES QUARN_ITRACE_LIB} { unset env($variable) }
set runner [set t [tree tree]]/scripts/run.sh
run $guests/hello_sc_be64
file link -symbolic $t/build-dev [file dirname [info nameofexecutable]]
puts "build-dev alone: [string map [list [pwd] .] [lindex [split [exec $runner --help] \n] end]]"
run --stats - $guests/hello_sc_be64
file mkdir $t/build
file link -symbolic $t/build/quarn [info nameofexecutable]
puts "build as well: [string map [list [pwd] .] [lindex [split [exec $runner --help] \n] end]]"
# Started by its bare name from its own folder, or by a path through "..", it finds the tree all the
# same.
puts "from its folder: [string map [list [pwd] .] [lindex [split [exec sh -c {cd "$1" && sh run.sh --help} sh $t/scripts] \n] end]]"
puts "through ..: [string map [list [pwd] .] [lindex [split [exec $t/scripts/../scripts/run.sh --help] \n] end]]"
run --stats - $guests/hello_sc_be64
run --trace t.itr $guests/hello_sc_be64
array set env $kept
set runner $top/scripts/run.sh

# The program's path as given is its argv[0] (a copy here, so that the path's length is the same
# wherever the build is).
foreach order {be64 le64} { file copy -force $guests/args_$order args_$order }
foreach mode {simple fast turbo pturbo} {
    foreach order {be64 le64} {
        run --mode $mode ./args_$order one "two words" --three
    }
}
# The program's bytes reach standard output as written, without carriage returns added.
exec $top/scripts/run.sh $guests/hello_glibc_le64 > hello.out
set channel [open hello.out rb]
puts "raw: [string map {\r <CR> \n <LF>} [read $channel]]"
close $channel
# Without arguments argv[0] is the program's path; the exit status is the guest's.
run $guests/fault_le64
run --mode turbo $guests/fault_be64

# Files it refuses before anything runs: a missing file, a text file, a host program, and a
# PowerPC program marked position-independent (ELF type 3) or asking for a dynamic linker (a
# program header of type 3, PT_INTERP).
proc patched {name source offset bytes} {
    file copy -force $source $name
    set channel [open $name r+b]
    seek $channel $offset
    puts -nonewline $channel $bytes
    close $channel
    return [file join [pwd] $name]
}
run ./no-such-program
set text [open text.txt w]; puts $text "not a program"; close $text
run ./text.txt
run [info nameofexecutable]
run [patched pie $guests/hello_glibc_be64 16 [binary format S 3]]
run [patched interp $guests/hello_glibc_le64 64 [binary format i 3]]
run [patched object $guests/hello_glibc_be64 16 [binary format S 1]]
run --mode warp $guests/fault_be64
run --memory lots $guests/fault_be64
run --memory 65G $guests/fault_be64
# An ELF file cut short inside its header, inside its program headers, or inside its section
# headers (refused once, by the runner, before the loader reads them).
set short [open short wb]; puts -nonewline $short [string range [read [set f [open $guests/fault_be64 rb]]] 0 39]; close $short; close $f
run ./short
set cut [open cut wb]; puts -nonewline $cut [string range [read [set f [open $guests/fault_be64 rb]]] 0 99]; close $cut; close $f
run ./cut
set whole [read [set f [open $guests/fault_be64 rb]]]; close $f
binary scan $whole @40W shoff
set cut [open cut_sections wb]; puts -nonewline $cut [string range $whole 0 [expr {$shoff + 99}]]; close $cut
run ./cut_sections

# Endings: a trap, an instruction word no processor defines, a branch into memory that reads as
# zeros, in both byte orders and in SIMPLE and TURBO; the time limit inside a run.
foreach {mode program kind} {
    simple fault_be64 trap     turbo fault_le64 trap
    simple fault_le64 illegal  turbo fault_be64 illegal
    simple fault_be64 far-jump
} {
    run --mode $mode $guests/$program $kind
}
# Three seconds: start-up under the sanitizers alone can take more than one.
run --time-limit 3 $guests/fault_le64 spin
# An address beyond the machine's memory reads 0 and keeps what is stored there, in every mode (the
# overflow agent's pages; past the agent's limit the run stops with an error naming the address and
# the limit, tests/e2e/memory_overflow_limit.tcl). A recursion without end no longer runs down
# through memory into those pages: its stack's guard ends it with SIGSEGV, the same in every mode.
foreach mode {simple fast turbo pturbo warmup simple_warmup full cache_only cycle} {
    set code [catch {exec $top/scripts/run.sh --mode $mode $guests/fault_le64 far-load 2>@1} output]
    puts "far-load in $mode: status $code, [lindex [split $output \n] end]"
}
# (The stack starts below the argument vector, whose argv[0] is the path: a copy here, so that the
# addresses are the same wherever the build is.)
set runaway {--memory 272M --config MEMORY_OVERFLOW/limit=1M}
file copy -force $guests/fault_be64 fault_be64
set simple_ending [run --mode simple {*}$runaway ./fault_be64 runaway]
foreach mode {fast turbo pturbo warmup simple_warmup full cache_only cycle} {
    set code [catch {exec $runner --mode $mode {*}$runaway ./fault_be64 runaway 2>@1} output options]
    set ending [list [expr {$code ? [lindex [dict get $options -errorcode] 2] : 0}] $output]
    puts "runaway in $mode: [expr {$ending eq $simple_ending ? "as in SIMPLE" : "status [join $ending {, }]"}]"
}

# A trace file that cannot be written: refused before the run when it cannot be made; a failed
# write ends the run (its output cut short) and a failed close fails it, with status 1 and the
# library's message naming the file. fib's records are all written once it has run to its exit:
# the failed write stops nothing then, and says so.
run --trace . $guests/hello_sc_be64
run --trace no_such_folder/t.itr $guests/hello_sc_be64
run --trace /dev/full $guests/hello_sc_be64
run --trace /dev/full $guests/compute_be64
run --trace /dev/full $guests/fib_be64

# The program's standard error stays on standard error, its standard output alone on standard
# output; quarn's own lines go to standard error too.
exec $top/scripts/run.sh $guests/fault_be64 stderr > out.txt 2> err.txt
puts "stdout: [string map {\n |} [read [set f [open out.txt]]]]"; close $f
puts "stderr: [string map {\n |} [read [set f [open err.txt]]]]"; close $f
catch {exec $top/scripts/run.sh $guests/fault_be64 illegal > out.txt 2> err.txt}
puts "fault, stdout: [string map {\n |} [read [set f [open out.txt]]]]"; close $f
# abort() ends as under Linux: the C library sends the program SIGABRT, which it cannot handle.
run $guests/fault_le64 abort
# A memory above 2 GiB: the program's arguments arrive intact.
run --memory 4G ./args_be64 one
