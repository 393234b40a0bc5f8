fconfigure stdout -buffering line
# What a C program learns of its standard streams, as under Linux: fstat (which the C library asks
# with newfstatat and an empty path) gives the host's kind of file, isatty answers 0 with ENOTTY for
# a file, a pipe and /dev/null, and a stream closed before the run is EBADF for both; a line through
# stdio leaves errno as Linux does. stream_status examines the stream its argument names and
# reports on the other. The expected answers are Linux's (the same program built for the host and
# run under these redirections says the same); where a user-mode emulator for 64-bit PowerPC is
# installed, its answers are compared too, and a difference is printed.
set top [file normalize [file join $env(QUARN_E2E_SUPPORT) .. .. ..]]
set env(QUARN_BUILD_DIR) [file dirname [info nameofexecutable]]
set runner $top/scripts/run.sh
set program $env(QUARN_GUEST_DIR)/stream_status_be64
set emulator [auto_execok qemu-ppc64]
proc report {path} {
    set f [open $path]
    set text [read $f]
    close $f
    return [lsearch -inline -all -regexp [split $text \n] {^fstat\(}]
}
# The stream examined, then the redirections: the report goes to report.txt.
foreach {fd redirection} {
    1 {> out.txt 2> report.txt} 1 {2> report.txt | cat > out.txt} 1 {> /dev/null 2> report.txt}
    1 {>&- 2> report.txt} 2 {2> out.txt > report.txt} 2 {3> report.txt 2>&1 >&3 | cat > out.txt}
    2 {2>&- > report.txt}
} {
    catch {exec timeout 50 sh -c "'$runner' '$program' $fd $redirection"}
    set said [join [report report.txt] " | "]
    puts "stream_status $fd $redirection: $said"
    if {$emulator ne ""} {
        catch {exec timeout 50 sh -c "'$emulator' '$program' $fd $redirection"}
        if {[join [report report.txt] " | "] ne $said} { puts "  the emulator differs: [join [report report.txt] " | "]" }
    }
}
