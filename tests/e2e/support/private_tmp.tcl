# A small tmpfs as /tmp for a child process, in a mount namespace of its own (unshare -m): quarn
# keeps the guest's memory there. The folders the child needs (quarn, the tree, the guest programs,
# the test's own folder) stay reachable by their names when they lie under /tmp themselves (a
# clone made there): the shell keeps the old /tmp as its working folder while the tmpfs is mounted
# over it, then binds each of them, from there, at its name in the new /tmp (the source path given
# to the kernel as it is: made absolute, it would name the new /tmp).
#   private_tmp_prologue SIZE PATHS  the sh commands that do it, ending in the test's own folder;
#                                    follow them with " && exec ..."

proc private_tmp_quote {text} {
    return '[string map [list ' '\\''] $text]'
}

proc private_tmp_prologue {size paths} {
    set script "cd /tmp && mount -t tmpfs -o size=$size quarn_full /tmp"
    set kept {}
    foreach path [concat $paths [list [pwd]]] {
        set parts [file split [file normalize $path]]
        # The folder right under /tmp that holds the path, bound whole.
        if {[lindex $parts 1] eq "tmp" && [llength $parts] > 2} {
            lappend kept [lindex $parts 2]
        }
    }
    foreach name [lsort -unique $kept] {
        set quoted [private_tmp_quote /tmp/$name]
        append script " && mkdir -p $quoted && mount --no-canonicalize --bind [private_tmp_quote ./$name] $quoted"
    }
    return "$script && cd [private_tmp_quote [pwd]]"
}
