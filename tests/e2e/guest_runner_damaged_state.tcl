fconfigure stdout -buffering line
# Damaged run states of a runner's checkpoint. The guest (sys_stack) asks for memory over its stack
# and over its code and says whether each answer is right; its checkpoint, saved before its first
# instruction, resumes to the whole answer. A run state whose stack reserve, initial break or
# memory marks lie where the loader, brk and mmap never leave them (no reserve left at the top of
# memory, none at all, marks below the initial break, which would hand out the program's code, or
# in the reserve), or whose instruction counts leave a run no room below 2^63, is refused before
# anything runs, naming the field, with status 2, whether or not it has its version line; so is one
# without the stack floor's line that holds the lines written after it. Files of older making,
# without the version line, the stack floor's, the ranges given back and the threads' schedules,
# resume with the reserve the loader gives and give the whole answer. A thread due far ahead of the
# saved time (a run from there would wait without end) is refused naming its wake tick.
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]

set program $guests/sys_stack_be64
lassign [run --save ck $program] status
lassign [run --resume ck $program] status whole
puts "resumed: status $status, every answer right [expr {[string first ": no" $whole] < 0 && $whole ne ""}]"
set f [open ck/run_state]
set good [read $f]
close $f
puts "the marks: [regexp -all -inline -line {^machine : (?:loader_high_memory|break_floor|stack_floor) = .*$} $good]"

# The run state with the machine's lines of the fields set to the values ("" drops the line;
# "schedules" with "" drops the threads' schedules, which files of older making lack).
proc edited {changes} {
    set text $::good
    foreach {field value} $changes {
        if {$field eq "wake_tick"} {
            regsub -all -line {^(\S+ : wake_tick = ).*$} $text "\\1[format 0x%016lX $value]" text
            continue
        }
        if {$field eq "schedules"} {
            regsub -all -line {^\S+ : (wake_tick|wake_place|halt_waiting|smt_priority|smt_internal_priority|reservation|reservation_address|reservation_length) = .*\n} $text "" text
            continue
        }
        set line [expr {$value eq "" ? "" : [format "machine : %s = 0x%016lX\n" $field $value]}]
        regsub -line "^machine : $field = .*\n" $text $line text
    }
    return $text
}
proc resumed {name changes {options {}}} {
    # A copy of the checkpoint, its files linked (the memory image is 1 GB, sparse), the run state
    # written anew.
    file delete -force d
    file mkdir d
    foreach file [glob -tails -directory ck *] {
        if {$file ne "run_state"} { file link -symbolic d/$file [file join [pwd] ck $file] }
    }
    set f [open d/run_state w]
    puts -nonewline $f [edited $changes]
    close $f
    lassign [run {*}$options --resume d $::program] status out err
    set answer [expr {$out eq $::whole ? "the whole answer" : "<$out>"}]
    puts [string trimright "$name: status $status, $answer [lindex [split $err \n] end]"]
}
foreach {name changes} {
    "stack_floor at the top of memory" {stack_floor 0x40000000}
    "stack_floor a page below the top" {stack_floor 0x3FFFF000}
    "stack_floor and break_floor 0" {stack_floor 0 break_floor 0}
    "the same without the version line" {stack_floor 0 break_floor 0 version {}}
    "break_floor 0" {break_floor 0}
    "loader_high_memory 0" {loader_high_memory 0}
    "loader_high_memory 0x1000" {loader_high_memory 0x1000}
    "loader_high_memory at the program's code" {loader_high_memory 0x10000000}
    "loader_high_memory in the reserve" {loader_high_memory 0x3F900000}
    "program_break below the initial break" {program_break 0x10000000}
    "program_break above loader_high_memory" {program_break 0x20000000}
    "mapping_floor below the initial break" {mapping_floor 0x1000}
    "without the version line" {version {}}
    "without the version line and stack_floor" {version {} stack_floor {}}
    "of older making: no version, stack_floor or ranges given back" {version {} stack_floor {} unmapped_ranges {} schedules {}}
} {
    resumed $name $changes
}
# Threads due far ahead of the saved time.
regexp -line {^machine : tick = (0x[0-9A-F]+)$} $good -> tick
foreach {name changes} [list \
    "wake_tick 0x100000 past the tick" [list wake_tick [expr {$tick + 0x100000}]] \
    "wake_tick 2^62 past the tick" [list wake_tick [expr {$tick + (1 << 62)}]] \
    "wake_tick 0x7FFFFFFFFFFFFFF0" {wake_tick 0x7FFFFFFFFFFFFFF0} \
] {
    resumed $name $changes
}
# Counts from which a run's own would pass 2^63 - 1.
foreach {name changes} {
    "instruction_count 2^63 - 1" {instruction_count 0x7FFFFFFFFFFFFFFF}
    "instruction_count 2^62" {instruction_count 0x4000000000000000}
} {
    resumed $name $changes {--detail 100 --stats -}
}
