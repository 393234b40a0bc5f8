fconfigure stdout -buffering line
# An instruction trace a user makes and reads back: the trace library shipped with quarn
# (quarn_itrace.so, through "trc load") writes the first 3000 instructions of a program in SIMPLE
# mode and, compressed (".gz"), in TURBO mode; the reader (quarn-itrace) prints them with their
# addresses, words and disassembly. Both traces are the same, and their addresses and words are
# those of the same program stepped one instruction at a time (the PC, and the word in memory
# there). A store carries its data address. A trace finished by "trc cmd N close" is complete
# while the library stays loaded. The reader refuses a missing file and a bad command line, and
# says when a trace is cut short.
file copy -force $env(QUARN_GUEST_DIR)/fnv_hash_be64 prog
set steps 3000

define dup myrrin base
base config standalone_app on
base config memory_size 512M

proc traced {mode file {finish unload}} {
    global env steps
    define machine base m
    if {$mode eq "simple"} { m plugin load normal $env(QUARN_HOST_TABLES) }
    m load elf prog
    set id [m trc load $env(QUARN_ITRACE_LIB) $file]
    m mode $mode
    m trc on
    m step $steps
    m trc off
    if {$finish eq "close"} {
        # Complete while the library stays loaded.
        puts "$mode: close: [catch {m trc cmd $id close}]"
        set text [exec $env(QUARN_ITRACE) $file]
        m trc unload $id
    } else {
        m trc unload $id
        set text [exec $env(QUARN_ITRACE) $file]
    }
    m quit
    return [split [string trimright $text] \n]
}

set simple [traced simple simple.itr]
set turbo [traced turbo turbo.itr.gz close]
puts "header: [string map [list [pwd]/ {}] [lindex $simple 0]]"
puts "last line: [lindex $simple end]"
puts "TURBO's trace the same as SIMPLE's: [expr {[lrange $simple 1 end] eq [lrange $turbo 1 end]}]"
puts "gzip file: [expr {[exec head -c 2 turbo.itr.gz | od -An -tx1] eq { 1f 8b}}]"

# The stepped run: the PC and the word there before each step.
define machine base m
m load elf prog
set stepped {}
for {set i 0} {$i < $steps} {incr i} {
    set pc [m display spr pc]
    lappend stepped [format "0x%016llX %08X" $pc [m memory display $pc 4]]
    m step 1
}
m quit
set traced {}
foreach line [lrange $simple 1 end-1] {
    lappend traced [join [lrange [split $line] 0 1]]
}
puts "instructions traced: [llength $traced]"
set differ none
foreach a $traced b $stepped {
    if {$a ne $b} {
        set differ "traced <$a> stepped <$b>"
        break
    }
}
puts "addresses and words as stepped: $differ"
puts "first store: [lsearch -inline -regexp $simple { std? .* data 0x}]"

# The trace cut short, at a byte inside its last record (the end record that counts its
# instructions), between records, inside an instruction's record, at half, and to nothing: the
# reader prints what it read and says that the trace is cut short, with status 1.
set channel [open simple.itr rb]
set bytes [read $channel]
close $channel
set size [string length $bytes]
foreach {what length} [list "3 bytes short" [expr {$size - 3}] "without its last record" [expr {$size - 22}] \
                           "25 bytes short" [expr {$size - 25}] "at half" [expr {$size / 2}] "empty" 0] {
    set channel [open cut.itr wb]
    puts -nonewline $channel [string range $bytes 0 [expr {$length - 1}]]
    close $channel
    set code [catch {exec $env(QUARN_ITRACE) cut.itr 2>@1} text options]
    set status [expr {$code ? [lindex [dict get $options -errorcode] end] : 0}]
    set lines [split $text \n]
    puts "cut $what: status $status: [lsearch -inline -regexp $lines {^# [0-9]+ instructions$}];\
          [lsearch -inline $lines {quarn-itrace: *}]"
}

foreach args {{missing.itr} {-n} {-n x simple.itr} {}} {
    set code [catch {exec $env(QUARN_ITRACE) {*}$args} message options]
    set status [expr {$code ? [lindex [dict get $options -errorcode] end] : 0}]
    puts "quarn-itrace $args: status $status: $message"
}
