fconfigure stdout -buffering line
# A guest in WARMUP asks for the statistics report with the configuration report: the hierarchy's
# configuration (every unit's block, the L3's and the prefetch engine's), then the cache
# statistics, which hold no requests in WARMUP, and the prefetch engine's report: never used.
file copy -force $env(QUARN_GUEST_DIR)/cache_report_be64 prog
define dup myrrin c
c config processor number_of_threads 1
c config cache/l1d/size 16K
define machine c m
m load elf prog
m mode warmup
m go
m quit
puts done
