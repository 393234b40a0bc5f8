# Every value the settings listing gives a key, set alone on the runner's machine: the machine is
# made and may enter CYCLE (whose checks hold the caches' and the core's), or the refusal names the
# key given, and the key's listed rule says what the value needs: every other key the refusal names
# (a key's rule that writes "core/iq#_port#_fus" names each queue's, "core/*_lanes" each unit's),
# or a condition after ", and" where the refusal names no other key. So a refusal that comes to
# depend on another key fails here until the listing says so. The values: the bounds of each range
# the rule gives (a number, a size, a frequency and its ratio), the counts 2, 3, 4, 5, 24, 64 and
# 256 within it (of a rule of powers of 2, those that are), each name of a key of names, and on
# and off of a switch. The listing follows the thread count: QUARN_NEEDS_THREADS (default 1 2 4 8)
# names the machines' thread counts, QUARN_NEEDS_KEYS a glob of the keys, and QUARN_NEEDS_PART
# ("K/N") the part K of N of the values to try: every N-th, from the K-th (default all of them), so
# that the parts run side by side. Prints one line per value that does not hold and, last, "every
# listed value held" or "listed values failed".
fconfigure stdout -buffering line
proc setting {name default} {
    global env
    expr {[info exists env($name)] && $env($name) ne "" ? $env($name) : $default}
}
set thread_counts [setting QUARN_NEEDS_THREADS {1 2 4 8}]
set key_pattern [setting QUARN_NEEDS_KEYS *]
lassign [split [setting QUARN_NEEDS_PART 0/1] /] part parts
set samples {2 3 4 5 24 64 256}

# The runner's machine: the program's system calls served, 512M of memory, the threads a core.
proc machine_config {name threads} {
    define dup myrrin $name
    $name config standalone_app on
    $name config memory_size 512M
    $name config processor/number_of_threads $threads
}

# The listing of the machine: each key with what it takes.
proc listing {threads} {
    machine_config listed $threads
    define machine listed lm
    set text [lm display config -settings]
    lm quit
    listed quit
    set rules [dict create]
    foreach line [split [string trimright $text \n] \n] {
        set fields [split [string map {"; " \x1F} $line] \x1F]
        if {[llength $fields] < 3} continue
        dict set rules [lindex [split [lindex $fields 0] " "] 0] [lindex $fields 1]
    }
    return $rules
}

# The values the rule gives.
proc listed_values {takes} {
    global samples
    set values {}
    if {[regexp {^(a number|a size|a frequency|a decimal number|a power of 2)} $takes]} {
        set powers [string match "*a power of 2*" $takes]
        foreach {-> from to} [regexp -all -inline {from (\S+) to ([^ ,(]+)} $takes] {
            lappend values $from $to
            if {![string is wideinteger -strict $from] || ![string is wideinteger -strict $to]} continue
            foreach n $samples {
                if {$n > $from && $n < $to && (!$powers || ($n & ($n - 1)) == 0)} { lappend values $n }
            }
        }
    } elseif {[regexp {^([0-9]+) \(the only value} $takes -> only]} {
        lappend values $only
    } elseif {[string match "on or off*" $takes]} {
        lappend values on off
    } elseif {[regexp {^one of (.*?) \(in any case\)} $takes -> names]} {
        set values [split [string map {", " ,} $names] ,]
    }
    return [lsort -unique $values]
}

# Whether the text names the key: the whole key, without regard to case.
proc names_key {text key} {
    regexp -nocase "(^|\[^A-Za-z0-9_/\])[string map {/ \\/ # \\#} $key](\$|\[^A-Za-z0-9_\])" $text
}

# The keys of the listing's sections a refusal names, and the listing's keys without a section it
# names (those of more than one word: "chips" or "cpus" may be a word of the text).
proc named_keys {text sections plain} {
    set found {}
    foreach word [regexp -all -inline {[A-Za-z0-9_#/]+} $text] {
        set word [string trim [string tolower $word] /]
        if {[string first / $word] >= 0 ? [lindex [split $word /] 0] in $sections : $word in $plain} {
            lappend found $word
        }
    }
    return [lsort -unique $found]
}

# Whether the rule names the key: the key itself, or a pattern of it ('#' for a number, '*' for a
# word).
proc rule_names {rule key} {
    if {[names_key $rule $key]} { return 1 }
    foreach pattern [regexp -all -inline {[A-Za-z_][A-Za-z0-9_]*(?:/[A-Za-z0-9_#*]+)+} $rule] {
        if {[string first # $pattern] < 0 && [string first * $pattern] < 0} continue
        if {[regexp -nocase "^[string map {# {[0-9]+} * {[A-Za-z0-9_]+}} $pattern]\$" $key]} { return 1 }
    }
    return 0
}

set failed 0
set counted 0
foreach threads $thread_counts {
    set rules [listing $threads]
    set sections {}
    set plain {}
    foreach key [dict keys $rules] {
        if {[string first / $key] >= 0} {
            lappend sections [string tolower [lindex [split $key /] 0]]
        } elseif {[string first _ $key] >= 0} {
            lappend plain [string tolower $key]
        }
    }
    set sections [lsort -unique $sections]
    set values 0
    set refusals 0
    set index -1
    dict for {key takes} $rules {
        if {![string match $key_pattern $key]} continue
        foreach value [listed_values $takes] {
            if {[incr index] % $parts != $part} continue
            incr values
            machine_config probe $threads
            set refusal ""
            if {[catch {probe config $key $value} message]} {
                set refusal $message
            } elseif {[catch {define machine probe pm} message]} {
                set refusal $message
            } else {
                if {[catch {pm check_mode cycle} message]} { set refusal $message }
                pm quit
            }
            probe quit
            if {$refusal eq ""} continue
            incr refusals
            set refusal [string map {\n " | "} $refusal]
            set why {}
            if {![names_key $refusal $key]} { lappend why "the refusal does not name $key" }
            set others [lsearch -all -inline -not -exact [named_keys $refusal $sections $plain] [string tolower $key]]
            set unlisted {}
            foreach other $others { if {![rule_names $takes $other]} { lappend unlisted $other } }
            if {[llength $unlisted]} {
                lappend why "the rule does not name [join $unlisted {, }]"
            } elseif {![llength $others] && [string first ", and " $takes] < 0} {
                lappend why "the rule says no condition"
            }
            if {[llength $why]} {
                incr failed
                puts "$threads threads: $key $value: [join $why {; }]: [string range $refusal 0 400]"
            }
        }
    }
    incr counted $values
    puts "$threads threads: [dict size $rules] keys, $values values, $refusals refused"
}
puts [expr {$failed ? "$failed of $counted listed values failed\nlisted values failed" : "every listed value held"}]
