fconfigure stdout -buffering line
# Every command of the machine's tables (with the host-tables plug-in) and of the global tables,
# walked from their listings, is asked for in the middle of a run, from a cycle trigger, with
# argument words made from its listing's hint (each alternative of an "{a|b}" or "{on/off}"
# group, "1" for another value, optional words left out): each must either be refused while the
# machine runs ("refused until it stops") or leave the run's end as it is (its stop, instruction
# count and registers). A command that changes the running machine and is missing from the table
# of commands refused during a run fails this test, naming it: "modify standalone_mode off" used
# to end the run at its next system call, and "modify htm_status off" changed what the
# transactional-memory program's instructions did. Two programs: C library formatting with
# floating point and system calls (fp_printf), and transactions (tm).
#
# Left out are the commands meant to change the machine's state under a run, which a trigger may
# ask for on purpose: raising an interrupt, writing registers, memory, a reservation or
# translation entries, starting and stopping threads and runs. So are those that talk to peers or
# wait for input (consoles, sockets, the paravirtual devices, jobs and processes).
#
# The commands go into runs of a quarn of their own (a command may change the process for good),
# a few hundred a run, one a point; a run whose end differs is split until the commands that
# changed it are found.
source [file join $env(QUARN_E2E_SUPPORT) command_walk.tcl]
set skip {quit exit console kepl smpport sport bogus bogushalt job process}
# State changes asked for on purpose: the first words after the selectors ("m thread 0 ...").
set on_purpose {
    interrupt stall stop_thread start_thread config_on {simstop stop} memory
    {set gpr} {set fpr} {set spr} {set vmx} {set vmxr} {set vsxr}
    {full_set gpr} {full_set fpr} {full_set spr} {full_set vmx} {full_set vmxr} {full_set vsxr}
    {full_set dec} {full_set timebase} {full_set reservation} {full_set slb*} {full_set tlb*}
    {full_set derat*} {full_set ierat*}
}

define dup myrrin walk
walk config standalone_app on
walk config memory_size 512M
define machine walk m
m plugin load normal $env(QUARN_HOST_TABLES)
set paths [command_paths m $skip]
foreach top {alias define display modify simdebug simstop version trigger} {
    lappend paths {*}[command_paths $top $skip]
}
m plugin unload $env(QUARN_HOST_TABLES)
m quit

# One path for each command: the selectors' numbers and repetitions ("m thread 0 thread 0 mcm 0
# ...") reach the same table from the last selector's kind.
set commands {}
set left_out 0
foreach found $paths {
    lassign $found path hint
    set kind {}
    set words {}
    for {set i 1} {$i < [llength $path]} {incr i} {
        set word [lindex $path $i]
        if {$word in {mcm cpu ppc thread} && [string is integer -strict [lindex $path $i+1]]} {
            set kind $word
            incr i
            continue
        }
        lappend words $word
    }
    set tail [join $words]
    if {[llength [lmap pattern $on_purpose {
        if {[string match $pattern $tail] || [string match "$pattern *" $tail]} { set pattern } else continue
    }]]} {
        incr left_out
        continue
    }
    dict set commands [list [lindex $path 0] $kind $tail] $found
}
# The argument vectors of a hint, at most four.
proc vectors {hint} {
    set vectors {{}}
    foreach {group words} [regexp -all -inline {\{([^\}]*)\}} $hint] {
        set choices 1
        if {[regexp {^\w+([|/]\w+)+$} $words]} { set choices [split $words |/] }
        set grown {}
        foreach vector $vectors { foreach choice $choices { lappend grown [concat $vector [list $choice]] } }
        set vectors [lrange $grown 0 3]
    }
    return $vectors
}
set lines {}
dict for {key found} $commands {
    lassign $found path hint
    foreach vector [vectors $hint] { lappend lines [concat $path $vector] }
}

set f [open child.tcl w]
puts $f {
    define dup myrrin run
    run config standalone_app on
    run config memory_size 512M
    define machine run m
    m plugin load normal $env(QUARN_HOST_TABLES)
    m load elf $env(PROGRAM)
    set f [open lines.txt]
    set lines [split [string trim [read $f]] \n]
    close $f
    set asked 0
    set refused 0
    # Each point asks for the next line and sets the next point.
    proc point {} {
        global lines asked refused env
        if {$asked >= [llength $lines]} return
        if {[catch {uplevel #0 [lindex $lines $asked]} answer] && [string match "*refused until it stops*" $answer]} {
            incr refused
        }
        incr asked
        m trigger set cycle [expr {[m display cycles] + $env(STEP)}] point
    }
    m trigger set cycle $env(STEP) point
    catch {m go}
    set registers {}
    for {set r 0} {$r < 32} {incr r} { lappend registers [m thread 0 display gpr $r] }
    puts stderr [list END [list [simstop status] [m display instruction_count] $registers] $asked $refused]
    exit
}
close $f
# Runs the lines in a quarn of its own: {end asked refused} (the end {} when the process died).
proc run_lines {lines} {
    set f [open lines.txt w]
    puts $f [join $lines \n]
    close $f
    # A time limit ends a run that a line sent into a loop without end.
    catch {exec [info nameofexecutable] -q -n -T 30 -f child.tcl </dev/null >/dev/null 2>child.err}
    set f [open child.err]
    set text [read $f]
    close $f
    foreach line [split $text \n] {
        if {[lindex $line 0] eq "END"} { return [lrange $line 1 end] }
    }
    return [list {} 0 0]
}
# The lines that change the run's end, found by halves.
proc changers {lines} {
    lassign [run_lines $lines] end
    if {$end eq $::baseline} { return {} }
    if {[llength $lines] == 1} { return $lines }
    set half [expr {[llength $lines] / 2}]
    return [concat [changers [lrange $lines 0 $half-1]] [changers [lrange $lines $half end]]]
}
set tried 0
set refused_lines 0
set changed {}
foreach {program step} {fp_printf 2000 tm 50} {
    set env(PROGRAM) $env(QUARN_GUEST_DIR)/${program}_be64
    set env(STEP) $step
    set baseline [lindex [run_lines {}] 0]
    # A run asks for as many lines as its points reach; the rest go into the next.
    for {set next 0} {$next < [llength $lines]} {incr next $asked} {
        set batch [lrange $lines $next [expr {$next + 399}]]
        lassign [run_lines $batch] end asked refused
        if {$end ne $baseline} {
            lappend changed {*}[lmap line [changers [lrange $batch 0 [expr {max($asked, 1) - 1}]]] {
                list $program $line
            }]
            set asked [expr {max($asked, 1)}]
        }
        incr tried $asked
        incr refused_lines $refused
    }
}
puts "command paths: [llength $paths], at least 1500: [expr {[llength $paths] >= 1500}];\
      left out as changes on purpose: at least 100: [expr {$left_out >= 100}]"
puts "lines asked for during the runs: at least 1500: [expr {$tried >= 1500}]; refused: at least 50: [expr {$refused_lines >= 50}]"
puts "lines that changed the run without a refusal: [expr {[llength $changed] ? "" : "none"}]"
foreach item $changed { puts "  $item" }
