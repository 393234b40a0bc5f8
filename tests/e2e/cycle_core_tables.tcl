fconfigure stdout -buffering line
# The host-tables plug-in reaches the core model's "core" table: before the model is built its
# statistics print nothing; "mode cycle" builds it, and its statistics then show the summary with
# one block per bucket name. One thread: the default eight threads' register pools are refused.
define dup myrrin sa
sa config cpus 1
sa config processor/number_of_threads 1
define machine sa m
puts [string map [list $env(QUARN_HOST_TABLES) PLUGIN] [m plugin load normal $env(QUARN_HOST_TABLES)]]
m core stats print
m mode cycle
puts [m display mode]
m core stats print
m mode simple
puts [m display mode]
m quit
