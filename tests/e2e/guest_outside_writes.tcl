fconfigure stdout -buffering line
# Code that runs after the simulator wrote it, not the program: outside_writes calls a routine
# until it is translated, then has it rewritten by each way (the memory commands of a value and of
# files, plain, during a restore and compressed, evaluated for it by the support call; a host-file
# read into it, without and with icbi) and calls it again. Then a program loaded over another that
# ran a while (compute, stopped after 300,000 instructions; code_rewrite loaded without reset and
# run to its end), and a checkpoint restored over it (code_rewrite saved as loaded; compute loaded
# over it and run as before; the checkpoint restored and run to the end). Every engine runs the
# new code, TURBO and PTURBO also in the standalone form, whose translations do not check their
# words.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

# Writes a file of binary bytes (here and in each run).
set put_file {
    proc put_file {name bytes} {
        set f [open $name wb]
        puts -nonewline $f $bytes
        close $f
    }
}
eval $put_file

engine_script {
    if {[string match *_standalone $env(ENGINE)]} {
        engine config turbo/standalone TRUE
        engine config memory_alloc_size 0
    }
} [string cat $put_file {
    # Makes the word at the address VALUE (in the program's byte order) by the way named.
    proc outside_write {way address value} {
        set bytes [binary format [expr {$::env(ORDER) eq "be64" ? "I" : "i"}] $value]
        switch $way {
            set {
                binary scan $bytes cu4 values
                foreach byte $values {
                    m memory set $address 1 $byte
                    incr address
                }
            }
            fread {
                put_file word.bin $bytes
                m memory fread $address 4 word.bin
            }
            fread_restore {
                put_file word.bin $bytes
                m set restore_in_progress on
                m memory fread $address 4 word.bin
                m set restore_in_progress off
            }
            freadcmp_restore {
                put_file word.cmp [zlib gzip [binary format i 1]$bytes]
                m set restore_in_progress on
                m memory freadcmp $address 4 word.cmp
                m set restore_in_progress off
            }
            freadgz {
                put_file word.gz [zlib gzip $bytes]
                m memory freadgz $address 4 word.gz
            }
        }
    }
    set mode [lindex [split $env(ENGINE) _] 0]
    if {$mode ne "simple"} { m mode $mode }
    m go
    puts "status [m display gpr 3]"
}]
set engines {simple fast turbo turbo_standalone pturbo pturbo_standalone warmup full}
foreach order {be64 le64} {
    # The routine's new words for the host-file read: li 3,2 and blr.
    put_file code.bin [binary format [expr {$order eq "be64" ? "I2" : "i2"}] {0x38600002 0x4E800020}]
    foreach engine $engines {
        set env(ENGINE) $engine
        set env(ORDER) $order
        set env(PROGRAM) $guests/outside_writes_$order
        lassign [engine_run] output status
        set lines {}
        foreach line [split $output \n] {
            if {[regexp {^[0-9]+: (\S+ (NEW|STALE|FAILED))$} $line -> text]} { lappend lines $text }
            if {[regexp {^status } $line]} { lappend lines $line }
        }
        puts "outside_writes_$order $engine: [join $lines { | }] (exit $status)"
    }
}

engine_script {
    if {[string match *_standalone $env(ENGINE)]} {
        engine config turbo/standalone TRUE
        engine config memory_alloc_size 0
    }
} {
    if {$env(WAY) eq "restore"} {
        # The program as loaded is saved; the other one is loaded over it to run a while.
        m plugin load normal $env(QUARN_HOST_TABLES)
        file delete -force saved
        m save both saved
        m load elf $env(OTHER) -noreset
    }
    set mode [lindex [split $env(ENGINE) _] 0]
    if {$mode ne "simple"} { m mode $mode }
    m step 300000
    if {$env(WAY) eq "restore"} {
        m ram both saved
    } else {
        m load elf $env(OTHER) -noreset
    }
    m go
    puts "status [m display gpr 3]"
}
foreach {way program other} {load compute code_rewrite restore code_rewrite compute} {
    foreach order {be64 le64} {
        foreach engine $engines {
            set env(ENGINE) $engine
            set env(WAY) $way
            set env(PROGRAM) $guests/${program}_$order
            set env(OTHER) $guests/${other}_$order
            lassign [engine_run] output status
            set lines {}
            foreach line [split $output \n] {
                if {[regexp {^[0-9]+: (NEW|STALE)$} $line -> text]} { lappend lines $text }
                if {[regexp {Exception in standalone mode: (.*)$} $line -> text]} { lappend lines $text }
                if {[regexp {^status } $line]} { lappend lines $line }
            }
            puts "$way ${program}_$order ${other}_$order $engine: [join $lines { | }] (exit $status)"
        }
    }
}
