// The branch scan, between fetch and decode: the job "BRSCAN" of each fetch unit decodes the
// fetched block, records each instruction in the thread's fetch buffer, predicts each branch,
// decides the next fetch address, charges the fetch bubbles of a redirect, checks and trains the
// BTAC, closes EAT groups and appends the block's entries to the fetch buffer.
#pragma once

struct IFU;

// The body of the job "BRSCAN" (argument: its IFU).
void IPipe_brscan(void *ifu);

enum BrscanResult { BRSCAN_DONE = 0, BRSCAN_RETRY = 1 };
// Scans the unit's fetched block (steps 2 to 8): BRSCAN_RETRY when the block stays for the next
// cycle (the thread's BIQ was full before the block started), for which the caller waits.
BrscanResult IPipe_brscan_block(IFU *ifu);
