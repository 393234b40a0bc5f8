fconfigure stdout -buffering line
# scripts/run.sh gives a program its words as Linux does: the path as given is argv[0], and every
# word arrives with the bytes it was given, whatever the locale: bytes that are no text, a 2-byte
# and a 4-byte character, an empty word, and a path that is not ASCII.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
# Words and file names as bytes: Tcl hands a character of 0 to 255 to the host as that byte under
# this encoding.
encoding system iso8859-1
set words [list one "\xff\xfe" "\xc3\xa9" "" "\xf0\x9f\x98\x80"]
file copy -force $env(QUARN_GUEST_DIR)/args_be64 args_be64
file copy -force $env(QUARN_GUEST_DIR)/args_le64 "pr\xc3\xb8g_le64"
foreach locale {C C.UTF-8} {
    set env(LC_ALL) $locale
    foreach program [list ./args_be64 "./pr\xc3\xb8g_le64"] {
        set code [catch {exec $runner $program {*}$words 2>@1} output]
        puts "LC_ALL=$locale: status $code"
        foreach line [split $output \n] { puts "  $line" }
    }
}
# A long vector: 100,000 words (numbers, with words of every kind among them) arrive in order with
# their bytes, counted and hashed by the program (FNV-1a over each word and its null); the runner
# used to take time quadratic in their number. An option's value with an apostrophe and a space
# reaches the script as given.
unset env(LC_ALL)
set words {}
set special [list "" "\xff\xfe" "a b" "it's" "\xc3\xa9" "\\" "*" "-x" "'" "\$HOME" "\"q\""]
for {set i 0} {$i < 100000} {incr i} {
    lappend words [expr {$i % 9091 == 0 ? [lindex $special [expr {$i / 9091}]] : $i}]
}
set vector [list --summary {*}$words]
binary scan "[join $vector \0]\0" cu* values
set hash 0xcbf29ce484222325
foreach value $values { set hash [expr {(($hash ^ $value) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF}] }
set code [catch {exec $runner --stats "it's here.txt" ./args_be64 {*}$vector 2>@1} output]
puts "100,000 words: status $code, [string equal $output [format "argc %d bytes %d fnv %016llx" \
    [expr {[llength $vector] + 1}] [llength $values] $hash]], statistics in the file named: [file exists "it's here.txt"]"
# The runner's work grows as its words do, counted by what the shell traces of it (the bytes of
# "sh -x"): four times the words give within 2 and 6 times the trace (an argument list rebuilt for
# each word, quadratic, gives about 16 times).
proc traced {n} {
    set words {}
    for {set i 0} {$i < $n} {incr i} { lappend words w$i }
    catch {exec sh -x $::runner ./args_be64 {*}$words 2> trace.txt}
    return [file size trace.txt]
}
set small [traced 500]
set large [traced 2000]
set ratio [expr {double($large) / $small}]
puts "the runner's trace for 2,000 words against 500:\
      [expr {$ratio >= 2 && $ratio <= 6 ? "within 2 and 6 times" : "[format %.1f $ratio] times ($small, $large bytes)"}]"
# Words of more than the 2 MB the stack keeps for them are refused before the program starts, in
# one line with status 2, as Linux refuses them (E2BIG). The host's own limit on a command line is
# about as large, so the words' bytes come on standard input, as scripts/run.sh gives them.
set big [lrepeat 25 [string repeat a 100000]]
set code [catch {exec [info nameofexecutable] -Q -n -e -- $top/examples/run_program.tcl --words-on-stdin \
    ./args_be64 {*}[lrepeat 25 x] << [binary encode hex "[join [list ./args_be64 {*}$big] \0]\0"] 2> refusal.txt} output]
set f [open refusal.txt]
set refusal [string trimright [read $f] \n]
close $f
puts "2,500,000 bytes of words: status [lindex $::errorCode 2], [llength [split $refusal \n]] line: $refusal"
