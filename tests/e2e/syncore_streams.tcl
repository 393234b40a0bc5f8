fconfigure stdout -buffering line
# Synthetic request streams on a one-core PerfCore machine: every load an own-L2 hit (A), every
# load from the own chip's memory (B), B with a stall time shorter than a memory access, so that
# every load holds its thread once, and A with syncs, non-cacheable stores and own-L2 store hits,
# whose store-queue entries all come back and whose syncs complete. Then the results file.
proc stream {name settings} {
    define dup myrrin $name
    $name config processor number_of_threads 1
    $name config perfcore true
    $name config perfcore/driver synCore
    $name config perfcore/testname $name
    foreach {k v} {quiet 1 coresPerLCOgroup 1 dfetchReq 1 reqDistrib 3 InfL2CPI 1 CPUutil 1 stallTime 1000
                   dLdMissL2 0 CastoutL2 0 CastoutL2mod 0 noPreloadI 1 stopAfter 10100
                   dLdMissHitL2Mx 0 dLdMissHitL2Sx 0 dLdMissHitL3Mx 0 dLdMissHitL3Sx 0
                   iLdMissHitL2Mx 0 iLdMissHitL2Sx 0 iLdMissHitL3Mx 0 iLdMissHitL3Sx 0} {
        $name config perfcore/$k $v
    }
    foreach {k v} $settings { $name config perfcore/$k $v }
    define machine $name m
    m plugin load normal $::env(QUARN_HOST_TABLES)
    m perfcore load 0 x
    m go
    m plugin unload $::env(QUARN_HOST_TABLES)
    m quit
}
stream A {}
stream B {dLdMissL2 1 dLdMem 1 dLdHitL3 0}
stream Bstall {dLdMissL2 1 dLdMem 1 dLdHitL3 0 stallTime 8}
stream S {stopAfter 5000 syncReq 1 NCstoreReq 1 storeReq 2 StMissL2 0 StHitL2Sx 0 StMissHitL2Mx 0 StMissHitL2Sx 0
          StMissHitL3Mx 0 StMissHitL3Sx 0}
set f [open PerfCoreCB.result]
puts -nonewline [read $f]
close $f
