# The known answer of every guest program in the cross-mode comparison (tests/scripts/cross_mode.tcl):
# how its run must end and what it must print on the console, in every engine, as the comparison
# runs it. A program is found by its name (say args_le64), then by its name without the byte-order
# suffix (args). A program with no entry fails the comparison: add its answer here.
#   status N      the run ends with the program's exit system call, status N ("display exit_status")
#   stop TEXT     the run ends with this stop message (without its count); {} for a run that the
#                 instruction budget ends; "status" implies the stop "exit syscall"
#   lines {...}   the console lines, each whole and in order ({}: nothing at all)
#   expected NAME the console lines are in tests/guest/NAME_ORDER.expected or NAME.expected (ORDER is
#                 the byte-order suffix, say be64); without "lines" or "expected", the program's own
#                 name is tried the same way
#   unknown WHY   no known console output, and why (the end is still checked)
# The console lines are the simulator's lines that carry a count and no message level. Here
# outside_writes finds no script to rewrite its routine (each way fails; tests/e2e/guest_outside_writes
# gives it one), and coh_claims and cache_timing get no arguments (tests/e2e runs their experiments).
set known_answers {
    elf           {stop {} lines {}}
    stabs         {stop {Continuous Interrupt, Instruction caused exception,} lines {}}
    code_rewrite  {status 0 lines {NEW NEW}}
    outside_writes {status 7 lines {{set FAILED} {fread FAILED} {fread_restore FAILED} {freadcmp_restore FAILED}
        {freadgz FAILED} {read FAILED} {read_icbi FAILED}}}
    syscall_errors {status 0}
    sys_stack     {status 0}
    sys_answers   {status 0}
    futex_answers {status 0}
    mode_points   {status 42}
    mode_flips    {status 0 lines {{mode_flips: 2ee2d4fc4e1d2bbb}}}
    invalid_forms {status 0}
    coh_claims    {stop {Sim Support exit requested stop,} lines {{coh_claims: bad arguments}}}
    hello_sc      {status 0}
    syscalls      {status 3}
    compute       {status 0}
    simsupport    {stop {Sim Support exit requested stop,}}
    firmware      {stop {Open Firmware Exit,}}
    firmware_errors {stop {OS terminated,}}
    xlate_remap   {stop {Sim Support exit requested stop,}}
    xlate_fetch   {stop {Sim Support exit requested stop,}}
    xlate_switch  {stop {Sim Support exit requested stop,}}
    xlate_switch2 {stop {Sim Support exit requested stop,}}
    spr_moves_be64 {stop {Sim Support exit requested stop,} lines {{privileged moves: 95286783305465}
        {  time base backwards 0} {  CFAR not the branch 0} {  LR or CTR not the branch's 0}
        {load and store forms: 195613322736269}
        {facility moves and record forms: 150066868412315} {problem state: priority 4}
        {  privileged interrupts 1500}
        {  targets unchanged 300} {  TAR reads 300} {  facility interrupts 300} {  facility cause 7}
        {  EBBHR targets unchanged 300} {  VRSAVE moves 300} {  time base reads 300} {  system calls 1} {  back in privileged real mode 1}
        {  HSPRG1 kept 1} {done}}}
    spr_moves_le64 {stop {Sim Support exit requested stop,} lines {{privileged moves: 95286783305465}
        {  time base backwards 0} {  CFAR not the branch 0} {  LR or CTR not the branch's 0}
        {load and store forms: 267121474454809}
        {facility moves and record forms: 150066868412315} {problem state: priority 4}
        {  privileged interrupts 1500}
        {  targets unchanged 300} {  TAR reads 300} {  facility interrupts 300} {  facility cause 7}
        {  EBBHR targets unchanged 300} {  VRSAVE moves 300} {  time base reads 300} {  system calls 1} {  back in privileged real mode 1}
        {  HSPRG1 kept 1} {done}}}
    priority_moves {stop {Sim Support exit requested stop,} lines {{hypervisor state: writes read back 300}
        {  no-ops read back 300} {problem state: entries at their priority 300} {  moves read back 300}
        {  system calls 300} {done}}}
    paravirtual   {stop {Sim Support exit requested stop,}}
    cache_report  {stop {Sim Support exit requested stop,} lines {}}
    cache_warm    {stop {Sim Support exit requested stop,} lines {{sum 0}}}
    cache_checksum {stop {Sim Support exit requested stop,} lines {{checksum 3010186469622834549}}}
    cache_sweep   {stop {Sim Support exit requested stop,} lines {{sum 16} {counter 1000}}}
    cache_barriers {stop {Sim Support exit requested stop,} lines {{done 1}}}
    cache_l3      {stop {Sim Support exit requested stop,} lines {{wrong 0} {checksum 6105627767816216095}}}
    cache_l3_evict {stop {Sim Support exit requested stop,} lines {{wrong 0} {checksum 3903575601052380316}}}
    cache_l4      {stop {Sim Support exit requested stop,} lines {{wrong 0} {checksum 1661123463599419338}}}
    cache_prefetch {stop {Sim Support exit requested stop,} lines {{sum 0}}}
    cache_chase   {stop {Sim Support exit requested stop,} lines {{chase ends at 65536 240}}}
    as_pbt        {status 0 lines {{no AS unit at 0x80000000}}}
    warm_lines    {stop {Sim Support exit requested stop,} lines {}}
    watch_loop    {status 105 lines {{watch_loop done}}}
    cache_timing  {stop {Sim Support exit requested stop,} lines {{ring at 272 1000}}}
    dfp           {status 0}
    fp_loop       {status 0 lines {{40c83c1f7d4eba42 4022b46b43f1d189 0000000e6742cd87}}}
    hello_glibc   {status 0}
    libc_once     {status 0}
    cxx_once      {status 0}
    mmap_reuse    {status 0}
    futex_threads2 {status 0 lines {{futex_threads: 0 while the word held the value, then EAGAIN}}}
    write_errors  {status 0 lines {hello {write(1): 6, written}}}
    args_be64     {status 0 lines {{argc 1} {argv[0] 9 [args_be64]} {argv[argc] null}
        {after recursion (504992): argv intact}}}
    args_le64     {status 0 lines {{argc 1} {argv[0] 9 [args_le64]} {argv[argc] null}
        {after recursion (504992): argv intact}}}
    heap          {status 0 lines {{heap ok}}}
    heap_steps    {status 0}
    fp_table      {status 0}
    fp_callouts   {status 0}
    fp_printf     {status 0}
    qsort_ints    {status 0 lines {{qsort: sorted=1 first=-4189364 last=12577823 sum=331b826a40597115}}}
    fnv_hash      {status 0 lines {{fnv: 4d4b2c31e7882325} {fnv: 04a6ada82010b6a5}}}
    fib           {status 0 lines {{fib(22) = 17711}}}
    fib_low       {status 0 lines {{fib(22) = 17711}}}
    switch_table  {status 0 lines {{switch: fe00025f5ceb1e6f}}}
    strings       {status 0 lines {{strings: n=4000 same=0 diff=1 q=16 word=defghijklm b=aabcdefg}}}
    fault         {status 7 lines {{before }}}
    turbo_exact   {status 0 lines {{mulhw 60483030ec789c00} {rlwinm fdec4369f7899f00} {add. e3b3a13380bc1af0}}}
    time_calls    {status 0 lines {{time: -1, errno 38} {clock_gettime: -1, errno 38}
        {gettimeofday: 0, errno 0, under a second since the start: 1}}}
    syscall_libc  {status 0}
    stack_malloc  {status 0 lines {{malloc of the room up to the stack: NULL} {malloc of 64 MB: served}
        {malloc of 100 bytes: served}}}
    fp_diff       {status 0 unknown {its values are checked against an independent reference by the
        comparison in tests/fp, which needs a reference emulator that is not always installed}}
    edge_cases    {status 0 lines {{edge: done}}}
    stats_loop    {status 0 lines {}}
    stats_branch  {status 0 lines {}}
    stats_chase   {status 0 lines {}}
    core_kernels  {status 0 lines {}}
    core_answers  {status 0 lines {}}
    core_forward  {status 0 lines {}}
    core_spr_reads {status 0 lines {}}
    core_regfile  {status 0 lines {}}
    core_sweep    {status 0 lines {}}
    core_uncached {status 0 lines {}}
    reg_watch     {status 0 lines {}}
    stop_store    {status 0 lines {{word: 11223344}}}
    stop_dcbz     {status 0 lines {{words: 00000000 00000000}}}
    smt_counter2  {status 0 lines {{smt: counter 00009c40 sum 17d7d220}}}
    smt_counter4  {status 0 lines {{smt: counter 00013880 sum 2fafa440}}}
    smt_support   {status 0 lines {{smt_support: calls 00000050 rising 00000050}}}
    smt_exit      {status 0 lines {{smt_exit: counter 00000fa0} {smt_exit: thread 1 waits}}}
    smt_mmap2     {status 0 lines {{smt_mmap: maps 00000014 intact 00000014}}}
    smt_mmap4     {status 0 lines {{smt_mmap: maps 00000028 intact 00000028}}}
    smt_barrier2  {status 0 lines {{smt_barrier: rounds 00000028 errors 00000000}}}
    smt_barrier8  {status 0 lines {{smt_barrier: rounds 00000028 errors 00000000}}}
    endian_threads {status 0 lines {{endian_threads: ping 00001b58 done 00000001 order 00000000}}}
    high_word_ea  {status 0 lines {{high_word_ea: 11223344 55667788}}}
    xlate_icbi_threads1 {status 0 lines {{icbi: thread 0: 2000 rounds, 0 calls returned another K}}}
    xlate_unsynced1 {status 0 expected xlate_unsynced}
    xlate_unsynced2 {status 0 expected xlate_unsynced}
    mcs_lock1     {status 0 lines {{mcs: first word 400, 0 words wrong}}}
    vsx_halves1   {status 0 lines {{vsx registers: thread 0: 64 checked, 0 wrong} {vsx copies: thread 0: 2000 checked, 0 wrong}}}
    litmus_corr2  {status 0 lines {{corr: 1 instance, 400 rounds each, 0 forbidden}}}
    litmus_corr4  {status 0 lines {{corr: 2 instances, 400 rounds each, 0 forbidden}}}
    litmus_sb2    {status 0 lines {{sb+syncs: 1 instance, 400 rounds each, 0 forbidden}}}
    litmus_sb4    {status 0 lines {{sb+syncs: 2 instances, 400 rounds each, 0 forbidden}}}
    litmus_r2     {status 0 lines {{r+syncs: 1 instance, 400 rounds each, 0 forbidden}}}
    litmus_r4     {status 0 lines {{r+syncs: 2 instances, 400 rounds each, 0 forbidden}}}
    litmus_rwc4   {status 0 lines {{rwc+syncs: 1 instance, 400 rounds each, 0 forbidden}}}
    litmus_mp2    {status 0 lines {{mp+lwsyncs: 1 instance, 400 rounds each, 0 forbidden}}}
    litmus_mp4    {status 0 lines {{mp+lwsyncs: 2 instances, 400 rounds each, 0 forbidden}}}
    sys32         {status 0 lines {{[first segment] [second segment]}
        {writev of two 8-byte entries writes both segments: yes}
        {writev of a length negative as a 32-bit size: EINVAL: yes} {gettimeofday writes two 4-byte fields: yes}}}
    handoff2      {status 0 lines {{handoff: thread 0: 200 turns, 0 wrong} {handoff: thread 1: 200 turns, 0 wrong}
        {handoff: sum 40400}}}
    handoff4      {status 0 lines {{handoff: thread 0: 200 turns, 0 wrong} {handoff: thread 1: 200 turns, 0 wrong}
        {handoff: thread 2: 200 turns, 0 wrong} {handoff: thread 3: 200 turns, 0 wrong} {handoff: sum 81600}}}
    handoff_store2 {status 0 lines {{handoff: thread 0: 200 turns, 0 wrong} {handoff: thread 1: 200 turns, 0 wrong}
        {handoff: sum 40400}}}
    ring4         {status 0 lines {{ring: thread 0: 6001999000 summed, 0 wrong} {ring: thread 1: 1999000 summed, 0 wrong}
        {ring: thread 2: 2001999000 summed, 0 wrong} {ring: thread 3: 4001999000 summed, 0 wrong}}}
    ticket_lock4  {status 0 lines {{ticket: thread 0: 2000 rounds, 0 wrong} {ticket: thread 1: 2000 rounds, 0 wrong}
        {ticket: thread 2: 2000 rounds, 0 wrong} {ticket: thread 3: 2000 rounds, 0 wrong}}}
    mcs_hints4    {status 0 lines {{mcs: first word 1200, 0 words wrong}}}
    rings_hints4  {status 0 lines {{rings: 4000 messages received, 0 wrong}}}
    poll_work2    {status 0 lines {{poll_work: thread 0: 0 summed, 0 wrong}
        {poll_work: thread 1: 145031146011954584 summed, 0 wrong}}}
    compute_elfv2 {status 0 expected compute}
    vmx           {status 0}
    vmx_int       {status 0}
    vmx_fp        {status 0}
    vsx_arith     {status 0}
    vsx_misc      {status 0}
    fp_convert    {status 0}
    fma_forms     {status 0}
    vector_slide  {status 0}
    vsx_vectorised {status 0}
    libc_strings  {status 0}
    tm            {status 0}
    vector_elements {status 0}
    vector_copy   {status 0}
    vector_order  {status 0}
    misaligned    {status 0}
    resv_fresh_pages {status 0 lines {{resv_fresh: sum 98432, old values 0, 0 wrong}}}
    xer_forms     {status 0}
    string_forms  {status 0}
}
