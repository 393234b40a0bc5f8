// Local and global combination of snoop responses with the retry rules.
#include "fabric/bus_combine.h"

#include "fabric/bus_requests.h"

namespace
{

// A response id past the table, or any id when there is no table, reads as attribute 0, so it
// counts as a data source and does not settle the retry rules.
uint8_t attrib_of(const BusRespVocab *vocab, uint32_t resp)
{
    return vocab->attrib && resp < vocab->count ? vocab->attrib[resp] : 0;
}

bool is_source(const BusRespVocab *vocab, uint32_t resp)
{
    return !(attrib_of(vocab, resp) & RESP_ATTR_NOT_SOURCE);
}

// The value a record contributes: its winner's slot, else its local combined response.
uint32_t record_value(const BusCombineRecord *record)
{
    return record->winner >= 0 ? record->slots[record->winner] : record->combined;
}

} // namespace

void Bus_combine_local(BusCombineRecord *record, bool early_data, const BusRespVocab *vocab,
                       BusCombineState *state)
{
    // Only the flags change on this path: the record's combined response and winner stay as the
    // caller left them, and the round-robin pointers do not move.
    if (early_data) {
        for (uint32_t i = 0; i < record->agents; i++)
            if (record->slots[i] < RESP_RETRY_LIMIT) record->flags |= (uint16_t)(1u << record->slots[i]);
        return;
    }
    uint32_t combined = RESP_NULL, best = RESP_NULL;
    int32_t winner = -1;
    for (uint32_t i = 0; i < record->agents; i++) {
        uint32_t r = record->slots[i];
        if (r < RESP_RETRY_LIMIT) {
            record->flags |= (uint16_t)(1u << r);
            if (state && state->agent_retries) state->agent_retries[i]++;
        } else if (r == RESP_L2ACK && combined == RESP_L2ACK) {
            // The first L2ACK goes through the last branch, which raises `combined` and takes the
            // win; only later ones reach this test. One of them takes over if it sits at or past
            // the pointer while the winner sits before it. With the pointer at 2 and L2ACKs from
            // agents 0, 1 and 3, the winner goes 0, 0, 3.
            if (i >= state->l2ack_ptr && winner < (int32_t)state->l2ack_ptr) winner = (int32_t)i;
        } else if (r == RESP_L3ACK && combined == RESP_L3ACK) {
            if (i >= state->l3ack_ptr && winner < (int32_t)state->l3ack_ptr) winner = (int32_t)i;
        } else {
            // `combined` is the highest id of all answers that are not retries, while `best`
            // follows only those that make a data source, so the winner may hold a lower response
            // than `combined`. The strict comparison keeps the lowest agent on a tie.
            if (r > combined) combined = r;
            if (is_source(vocab, r) && r > best) {
                best = r;
                winner = (int32_t)i;
            }
        }
    }
    record->combined = combined;
    record->winner = (int16_t)winner;
    uint32_t mask = state && state->registered_cores ? state->registered_cores - 1 : 0;
    // The next tie starts just past this winner. With 8 registered cores the mask is 7, so winner
    // 3 gives 4 and winner 7 wraps to 0; the wrap needs a power-of-two core count.
    if (combined == RESP_L2ACK) state->l2ack_ptr = (uint32_t)(winner + 1) & mask;
    if (combined == RESP_L3ACK) state->l3ack_ptr = (uint32_t)(winner + 1) & mask;
}

int Bus_retry_rules(uint16_t f, uint32_t c, uint16_t breq, const BusRespVocab *vocab)
{
    // The order of the tests is the priority. This retry holds even against a response that
    // settles, while the ones below are reached only by responses that neither settle nor rank at
    // RESP_INVALID or above.
    if (f & (1u << RESP_RTY_RWITM)) return 1;
    if ((attrib_of(vocab, c) & RESP_ATTR_SETTLES) || c >= RESP_INVALID) return 0;
    if (f & (1u << RESP_RTY_OTHER)) return 1;
    // This test returns either way, so a later flag is not consulted: flags 0x0C (LPC and GEN)
    // with RESP_L3ACK as a source give 0 even for BREQ_RWITM.
    if (f & (1u << RESP_RTY_LPC))
        return (attrib_of(vocab, c) & RESP_ATTR_NOT_SOURCE) || c == RESP_NULL || c == RESP_LPC_ACK;
    if (f & (1u << RESP_RTY_NHPC)) return c == RESP_NULL;
    if (f & (1u << RESP_RTY_GEN)) {
        if (breq == BREQ_RWITM || breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ) return 1;
        if (breq == BREQ_READ || breq == BREQ_READA) return c != vocab->l2_sl && c != vocab->l3_sl;
        return 0;
    }
    return 0;
}

BusGlobalResult Bus_combine_global(const BusCombineRecord *records, const int16_t *bus_numbers,
                                   uint32_t count, uint32_t source, uint16_t breq, bool favor_local_resp,
                                   const BusRespVocab *vocab)
{
    BusGlobalResult out{};
    uint32_t combined = RESP_NULL, best = RESP_NULL;
    int16_t winning = -1;
    for (uint32_t b = 0; b < count; b++) {
        const BusCombineRecord *record = &records[b];
        out.flags |= record->flags;
        if (record->combined > combined) combined = record->combined;
        uint32_t v = record_value(record);
        // Equal responses keep the earlier record, so on a tie the lower index in `bus_numbers`
        // wins.
        if (is_source(vocab, v) && v > best) {
            best = v;
            winning = bus_numbers[b];
        }
    }
    out.combined = combined;
    if (Bus_retry_rules(out.flags, combined, breq, vocab)) {
        out.retry = 1;
        out.winning_bus = -1;
        out.retry_counted = true;
        return out;
    }
    // The retry rules let INVALID through unless the RWITM retry bit is set. A DCLAIM is then
    // retried with `retry_counted` left false, unlike the retry above.
    if (combined == RESP_INVALID) {
        if (breq == BREQ_DCLAIM) {
            out.retry = 1;
            out.winning_bus = -1;
        } else {
            out.invalid_warning = true;
            out.winning_bus = winning;
        }
        return out;
    }
    out.retry = 0;
    out.winning_bus = winning;
    // The local preference comes after the global retry decision, so it cannot undo a retry. The
    // source bus's record must also pass the rules on its own flags. If it won with L3ACK (9) and
    // another bus with L2ACK (10), both being sources, the result becomes the source bus with
    // combined 9.
    if (favor_local_resp && breq < 4 && source < count && winning != bus_numbers[source]) {
        const BusCombineRecord *own = &records[source];
        if (!Bus_retry_rules(own->flags, own->combined, breq, vocab) && own->winner >= 0) {
            uint32_t v = own->slots[own->winner];
            if (is_source(vocab, v) && v != RESP_LPC_ACK) {
                out.winning_bus = bus_numbers[source];
                out.combined = v;
            }
        }
    }
    return out;
}

BusGlobalResult Bus_combine_early(const BusCombineRecord *records, uint32_t count, uint32_t claimed,
                                  int16_t claim_bus)
{
    BusGlobalResult out{};
    for (uint32_t b = 0; b < count; b++)
        out.flags |= records[b].flags;
    out.combined = claimed;
    out.winning_bus = claim_bus;
    out.retry = 0;
    return out;
}
