# Makes a gzip'd initramfs (a cpio archive of the "newc" kind) whose /init is a shell script run by
# a static busybox:
#
#   tclsh8.6 scripts/make_initramfs.tcl OUTPUT BUSYBOX INIT
#
# The archive holds /bin/busybox with /bin/sh and the usual applets as links to it, /init (the
# script INIT), the directories /dev, /proc, /sys and /tmp, and /dev/console, the character device
# the kernel opens for /init's standard streams. No cpio program is needed.
#
#   tclsh8.6 scripts/make_initramfs.tcl --tree OUTPUT ROOT INIT
#
# makes one of a whole tree instead: every directory, file and symbolic link under ROOT (a
# distribution's packages unpacked with dpkg-deb -x, say) with its permissions, the directories
# /dev, /proc, /sys and /tmp, /dev/console and /dev/null, and INIT as /init.

proc newc_entry {name mode data {rdev_major 0} {rdev_minor 0}} {
    global inode
    incr inode
    set name_size [expr {[string length $name] + 1}]
    set header [format "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X" $inode $mode 0 0 1 0 \
                    [string length $data] 0 0 $rdev_major $rdev_minor $name_size 0]
    set entry "$header$name\0"
    append entry [string repeat "\0" [expr {(4 - [string length $entry] % 4) % 4}]]
    append entry $data
    append entry [string repeat "\0" [expr {(4 - [string length $data] % 4) % 4}]]
    return $entry
}

proc read_file {path} {
    set channel [open $path rb]
    set data [read $channel]
    close $channel
    return $data
}

proc make_initramfs {output busybox init} {
    global inode
    set inode 0
    set S_IFDIR 0040000
    set S_IFREG 0100000
    set S_IFLNK 0120000
    set S_IFCHR 0020000
    set archive ""
    foreach dir {bin dev proc sys tmp} { append archive [newc_entry $dir [expr {$S_IFDIR | 0755}] ""] }
    append archive [newc_entry dev/console [expr {$S_IFCHR | 0600}] "" 5 1]
    append archive [newc_entry bin/busybox [expr {$S_IFREG | 0755}] [read_file $busybox]]
    foreach applet {sh cat echo grep mount uname poweroff sleep ls dmesg} {
        append archive [newc_entry bin/$applet [expr {$S_IFLNK | 0777}] busybox]
    }
    append archive [newc_entry init [expr {$S_IFREG | 0755}] [read_file $init]]
    append archive [newc_entry TRAILER!!! 0 ""]
    set channel [open $output wb]
    puts -nonewline $channel [zlib gzip $archive]
    close $channel
}

# The entries of the tree under ROOT, parents before children, names relative to ROOT.
proc tree_entries {root {relative ""}} {
    set S_IFDIR 0040000
    set S_IFREG 0100000
    set S_IFLNK 0120000
    set archive ""
    set here [expr {$relative eq "" ? $root : [file join $root $relative]}]
    foreach path [lsort [glob -nocomplain -directory $here -tails * .*]] {
        if {$path in {. ..}} { continue }
        set name [expr {$relative eq "" ? $path : "$relative/$path"}]
        set full [file join $root $name]
        file lstat $full status
        set permissions [expr {$status(mode) & 07777}]
        switch -- $status(type) {
            directory {
                append archive [newc_entry $name [expr {$S_IFDIR | $permissions}] ""]
                append archive [tree_entries $root $name]
            }
            file { append archive [newc_entry $name [expr {$S_IFREG | $permissions}] [read_file $full]] }
            link { append archive [newc_entry $name [expr {$S_IFLNK | 0777}] [file readlink $full]] }
            default { error "make_initramfs: $full is neither a directory, a file nor a link" }
        }
    }
    return $archive
}

proc make_tree_initramfs {output root init} {
    global inode
    set inode 0
    if {![file isdirectory $root]} { error "make_initramfs: $root is not a directory" }
    set S_IFDIR 0040000
    set S_IFREG 0100000
    set S_IFCHR 0020000
    set archive ""
    foreach dir {dev proc sys tmp} {
        if {![file exists [file join $root $dir]]} {
            append archive [newc_entry $dir [expr {$S_IFDIR | ($dir eq "tmp" ? 01777 : 0755)}] ""]
        }
    }
    append archive [tree_entries $root]
    append archive [newc_entry dev/console [expr {$S_IFCHR | 0600}] "" 5 1]
    append archive [newc_entry dev/null [expr {$S_IFCHR | 0666}] "" 1 3]
    append archive [newc_entry init [expr {$S_IFREG | 0755}] [read_file $init]]
    append archive [newc_entry TRAILER!!! 0 ""]
    set channel [open $output wb]
    puts -nonewline $channel [zlib gzip $archive]
    close $channel
}

if {[info exists argv0] && [file tail $argv0] eq "make_initramfs.tcl"} {
    if {[llength $argv] == 4 && [lindex $argv 0] eq "--tree"} {
        make_tree_initramfs {*}[lrange $argv 1 end]
    } elseif {[llength $argv] == 3 && [string index [lindex $argv 0] 0] ne "-"} {
        make_initramfs {*}$argv
    } else {
        puts stderr "usage: make_initramfs.tcl OUTPUT BUSYBOX INIT | --tree OUTPUT ROOT INIT"
        exit 2
    }
}
