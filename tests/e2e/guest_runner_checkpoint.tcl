fconfigure stdout -buffering line
# scripts/run.sh's checkpoints: one after a warm-up holds the caches' contents compressed; a resume
# may change the settings that shape nothing the checkpoint holds, and measures the window the
# uninterrupted run with those settings measures; it refuses the others naming them, and a
# checkpoint whose files are damaged or missing, naming the file and what is wrong, with status 2
# before anything runs; the caches' file in any form gzip allows resumes.
source [file join $env(QUARN_E2E_SUPPORT) runner.tcl]

set program $guests/qsort_ints_be64
set phases(warm) {--fast-forward 1000000 --warmup 200000}
set phases(cold) {--fast-forward 1000000}
set window {--detail 20000 --stats -}
foreach name {warm cold} {
    lassign [run --mode cycle {*}$phases($name) --save $name $program] status
    puts "$name: status $status, [lsort [glob -tails -directory $name *]]"
    lassign [run --mode cycle --resume $name {*}$window $program] status out err
    set default($name) [measured $err]
}
# Most ways of the 576 MB L3 were never filled: each run of sets that hold nothing is one line.
puts "warm/caches.gz under 64 KB: [expr {[file size warm/caches.gz] < (64 << 10)}]"

# Settings a resume may change: the core's (its branch predictor's included), the memory units'
# and the DRAM's (the checkpoint holds no open rows or queued requests), the caches' latencies, and
# after a checkpoint without a warm-up any cache setting. Each window equals the one measured
# without stopping, with the same setting, and differs from the checkpoint's own.
foreach {name setting} {
    warm core/bp_type=Local
    warm cache/l2/dir_latency=20
    warm dram/tRCD=40
    cold mu/dummy=on
    cold cache/l1d/line_size=64
} {
    lassign [run --mode cycle --config $setting --resume $name {*}$window $program] status out resumed
    lassign [run --mode cycle --config $setting {*}$phases($name) {*}$window $program] - - whole
    puts "$setting from $name: status $status, as without stopping [expr {[measured $resumed] eq [measured $whole]}],\
          other than without it [expr {[measured $resumed] ne $default($name)}]"
}
# A checkpoint resumes in any mode (it is taken before the run enters its mode): the window equals
# the one a run in that mode measures without stopping. WARMUP's engine fetches a line once, however
# often the resume's fresh address maps make it fill them.
foreach {name mode} {warm full warm simple cold cache_only warm warmup} {
    lassign [run --mode $mode --resume $name {*}$window $program] status out resumed
    lassign [run --mode $mode {*}$phases($name) {*}$window $program] - - whole
    puts "--mode $mode from $name: status $status, as without stopping [expr {[measured $resumed] eq [measured $whole]}],\
          [lindex [measured $resumed] 0]"
}
# Settings a resume refuses: the caches' shapes after a warm-up, a clock, a setting left out.
lassign [run --mode cycle --config MEMORY_OVERFLOW/limit=1M --fast-forward 1000000 --save limited $program] status
foreach {name settings} {
    warm {--config cache/l1d/size=16K --config core/bp_type=Local}
    cold {--config cache/l3/frequency=1/3}
    warm {--config dram/frequency=1/5}
    limited {}
} {
    lassign [run --mode cycle {*}$settings --resume $name {*}$window $program] status out err
    puts "[join $settings] from $name: status $status <$out> [lindex [split $err \n] end]"
}

# Damaged checkpoints: a copy of the warm one (its files linked) with one file spoilt.
proc write {path bytes} {
    file delete -force $path
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
}
# Resumes d, a copy of the warm checkpoint (its files linked) with one file changed.
proc resume_changed {change} {
    file delete -force d
    file mkdir d
    foreach file [glob -tails -directory warm *] { file link -symbolic d/$file [file join [pwd] warm $file] }
    set f [open warm/runner]
    set record [read $f]
    close $f
    apply [list {record} $change] $record
    return [run --mode cycle --resume d {*}$::window $::program]
}
proc spoilt {name spoil} {
    lassign [resume_changed $spoil] status out err
    puts "$name: status $status <$out> [lindex [split $err \n] end]"
}
spoilt "an unbalanced brace" { write d/runner [string map {"program " "program \{"} $record] }
spoilt "a line of one word" { write d/runner "${record}word\n" }
spoilt "binary bytes" { write d/runner [binary format c* [lmap b [lrepeat 256 0] {expr {[incr i] * 37 % 256}}]] }
spoilt "a second value" { write d/runner "${record}threads 1\n" }
spoilt "a value of another form" { write d/runner [string map {"threads 1" "threads many"} $record] }
spoilt "a name unknown" { write d/runner "${record}colour blue\n" }
spoilt "a name of other characters" { write d/runner "${record}\{Colour\x01\} blue\n" }
spoilt "a name missing" { write d/runner [regsub -line {^warmup .*$} $record {}] }
spoilt "the record a directory" { file delete d/runner; file mkdir d/runner }
spoilt "the record an endless device" { file delete d/runner; file link -symbolic d/runner /dev/zero }
spoilt "the run state an endless device" { file delete d/run_state; file link -symbolic d/run_state /dev/zero }
spoilt "the run state one endless line" { write d/run_state [string repeat 0 100000] }
spoilt "the registers a directory" { file delete d/registers; file mkdir d/registers }
spoilt "the memory cut short" { write d/memory [string repeat x 4096] }
spoilt "the caches missing" { file delete d/caches.gz }
spoilt "the caches a directory" { file delete d/caches.gz; file mkdir d/caches.gz }
spoilt "the caches cut short" {
    set f [open warm/caches.gz rb]
    write d/caches.gz [read $f [expr {[file size warm/caches.gz] / 2}]]
    close $f
}
spoilt "the caches the line 0 of unbuilt caches" { write d/caches.gz [zlib gzip "0\n"] }
spoilt "the caches without the gzip trailer" {
    set f [open warm/caches.gz rb]
    set whole [read $f]
    close $f
    write d/caches.gz [string range $whole 0 end-8]
}

# The caches' file in other forms that gzip allows, which the restore reads back to the same text:
# each resumes, and measures the window the checkpoint itself does.
proc recoded {name recode} {
    lassign [resume_changed $recode] status out err
    puts "$name: status $status, as the checkpoint itself [expr {[measured $err] eq $::default(warm)}]"
}
# Copies the caches' text (inflated from warm/caches.gz) to the channel, from the byte at `from`.
proc copy_text {to {from 0}} {
    set in [open warm/caches.gz rb]
    zlib push gunzip $in
    if {$from} { read $in $from }
    fcopy $in $to
    close $in
}
proc compressed_bytes {} {
    set f [open warm/caches.gz rb]
    set bytes [read $f]
    close $f
    return $bytes
}
# Two members, the first ending after the text's first `length` bytes.
proc two_members {length} {
    file delete d/caches.gz
    set in [open warm/caches.gz rb]
    zlib push gunzip $in
    set head [read $in $length]
    close $in
    set out [open d/caches.gz wb]
    puts -nonewline $out [zlib gzip $head]
    flush $out
    zlib push gzip $out
    copy_text $out $length
    close $out
}
recoded "the caches in two members, split after the first line" { two_members 2 }
recoded "the caches in two members, split inside the first line" { two_members 1 }
recoded "the caches after an empty member" { write d/caches.gz "[zlib gzip {}][compressed_bytes]" }
recoded "the caches with a 65535-byte extra field" {
    # The flags byte gains FEXTRA; the field (its length, then the bytes) follows the 10-byte header.
    set bytes [compressed_bytes]
    binary scan $bytes @3c flags
    set header [string replace [string range $bytes 0 9] 3 3 [binary format c [expr {$flags | 4}]]]
    write d/caches.gz "$header[binary format s 65535][string repeat x 65535][string range $bytes 10 end]"
}
recoded "the caches as plain text" {
    file delete d/caches.gz
    set out [open d/caches.gz wb]
    copy_text $out
    close $out
}
