// Client-side utilities of the external-engine proxy (see gbif_utils.h).
#include "coproc/gbif_utils.h"

#include <cstring>

#include "coproc/cdm.h"
#include "coproc/gbif_proxy.h"
#include "coproc/pbic.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{
// Matches GBIF_MAX_DATA, so a chunk cut at this boundary fits one packet and its length, at most
// 128, fits the one-byte size field.
constexpr uint64_t CHUNK_BOUNDARY = 128;
constexpr uint32_t ISSUER_VALID = 0x10;
constexpr uint64_t DDE_BYTES = 16;
constexpr int CCB_OFFSET = 48;

// Stands in for the status block image in an interrupt entry when build_imqe_data gets no csb, as
// after a failed status block read.
const uint8_t CSB_FILLER[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xCA, 0xFB, 0xAD,
                                0xCA, 0xFE, 0xBA, 0xBE, 0xBA, 0xDD, 0xEC, 0xAF};
const uint8_t CCB_FILLER[16] = {0xBA, 0xDD, 0xEC, 0xAF, 0xBA, 0xDD, 0xEC, 0xAF,
                                0xDE, 0xAD, 0xBE, 0xEF, 0xBE, 0xEF, 0xDE, 0xAD};

// Assembles a big-endian value of up to 8 bytes independently of host order; the bytes 0x12 0x34
// with a count of 2 give 0x1234.
uint64_t get_be(const uint8_t *p, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = value << 8 | p[i];
    return value;
}

// Fills from the last byte backwards, so a count below 8 keeps the low-order bytes and drops the
// rest of the value.
void put_be(uint8_t *p, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--, value >>= 8)
        p[i] = (uint8_t)value;
}

// Bytes from address up to the next 128-byte boundary, at most left.
uint64_t chunk_length(uint64_t address, uint64_t left)
{
    // For address 0x1070 with 64 bytes left the room is 128 - 112 = 16, so the first chunk is 16
    // bytes and the next, now aligned, takes the remaining 48.
    const uint64_t room = CHUNK_BOUNDARY - (address % CHUNK_BOUNDARY);
    return room < left ? room : left;
}

// Bit 1 carries not_hv and bit 2 problem_state on top of the valid bit, so a request with not_hv
// alone gives 0x12. The packet builders put these flags beside the pid and lpid they qualify.
uint32_t issuer_flags(const cop_request_info_t *info)
{
    return ISSUER_VALID | (info->not_hv ? 1u : 0u) << 1 | (info->problem_state ? 1u : 0u) << 2;
}

// Unlike gbif_engine, this doesn't create the state on first use: an engine that was never
// connected gives null, which callers must handle.
GBIF_Engine *connection(EngineState *engine)
{
    return engine ? static_cast<GBIF_Engine *>(engine->gbif) : nullptr;
}

PBICState *pbic_of(EngineState *engine)
{
    return engine && engine->cop ? engine->cop->pbic : nullptr;
}
} // namespace

// Unpacks a CRB request packet into info. The request word is in host order, while the CRB image
// behind it is big-endian and so goes through get_be and parse_dde.
void parse_cop_request_info(EngineState *, const uint8_t *packet, cop_request_info_t *info)
{
    memset(info, 0, sizeof *info);
    const uint64_t word = gbif_get64(packet, gbif_off::ADDRESS);
    // The word holds the channel in bits 50 to 52, not_hv in 49, problem_state in 48, fc in 32 to
    // 47, a 14-bit pid from bit 10 and lpid in the low byte.
    info->channel = (uint32_t)(word >> 50) & 7;
    info->reserved = 0;
    info->not_hv = (uint32_t)(word >> 49) & 1;
    info->problem_state = (uint32_t)(word >> 48) & 1;
    info->fc = (uint16_t)(word >> 32);
    info->pid = (uint16_t)((word >> 10) & 0x3FFF);
    info->lpid = (uint8_t)word;
    const uint8_t *crb = packet + gbif_off::OUT_DATA;
    const uint64_t csb_word = get_be(crb + 8, 8);
    // The status block is 16-byte aligned, which leaves the low four bits for flags: 0x2000B means
    // address 0x20000 with ccb_present, at and m all set.
    info->csb_address = csb_word & ~0xFULL;
    info->ccb_present = (uint32_t)(csb_word >> 3) & 1;
    info->at = (uint32_t)(csb_word >> 1) & 1;
    info->m = (uint32_t)csb_word & 1;
    parse_dde(crb + 16, &info->source);
    parse_dde(crb + 32, &info->target);
    // The raw image is kept because do_completion_method can parse the completion block from it
    // later, at CCB_OFFSET.
    memcpy(info->crb, crb, sizeof info->crb);
}

int send_inbound_read(EngineState *engine, uint8_t *packet)
{
    GBIF_Engine *g = connection(engine);
    return Engine_Inbound_Read(pbic_of(engine), packet, g ? g->request : nullptr,
                               g ? g->client_data : nullptr);
}

// Reads guest memory synchronously, one packet per chunk, and stops at the first failure, when
// earlier chunks are already in destination. A zero length sends nothing and returns 0. The
// issuer's identity goes out only if with_issuer is set and info is given.
int do_inbound_gbif_read(EngineState *engine, const cop_request_info_t *info, int with_issuer,
                         uint64_t address, uint64_t length, uint8_t *destination)
{
    GBIF_Engine *g = connection(engine);
    if (!g) return -1;
    uint64_t done = 0;
    while (done < length) {
        const uint64_t n = chunk_length(address + done, length - done);
        // One record tracks the outstanding read, so there is a single tag, 0. A read started
        // while another is still waiting for its answer is refused.
        if (g->inbound.active) {
            sim_error("gbif_utils.do_inbound_gbif_read: No free inbound_read tag");
            return -1;
        }
        // The record must be complete before the packet is sent: the answer arrives through the
        // request callback during send_inbound_read, and handle_inbound_read_response takes the
        // destination and expected length from it.
        g->inbound.active = 1;
        g->inbound.address = address + done;
        g->inbound.length = n;
        g->inbound.destination = destination + done;
        uint8_t packet[GBIF_PACKET_BYTES] = {};
        gbif_put32(packet, gbif_off::TYPE, GBIF_PKT_IN_READ);
        gbif_put64(packet, gbif_off::ADDRESS, address + done);
        if (with_issuer && info) {
            gbif_put32(packet, gbif_off::VALUE, issuer_flags(info));
            gbif_put16(packet, gbif_off::IN_READ_PID, info->pid);
            packet[gbif_off::IN_READ_LPID] = info->lpid;
        }
        packet[gbif_off::IN_READ_SIZE] = (uint8_t)n;
        packet[gbif_off::IN_READ_TAG] = 0;
        int answer = send_inbound_read(engine, packet);
        // A request callback that never took the answer leaves the destination unfilled.
        if (g->inbound.active) {
            // Frees the record even so, since leaving it active would make each later read on this
            // engine fail for want of a tag.
            g->inbound.active = 0;
            if (answer == 0) answer = -1;
        }
        if (answer != 0) return answer;
        done += n;
    }
    return 0;
}

// Completes the read that do_inbound_gbif_read has outstanding. The client's request callback has
// to route type 2 packets here, directly or through gbif_memory_answer, or the data never reaches
// the destination.
int handle_inbound_read_response(EngineState *engine, const uint8_t *packet)
{
    GBIF_Engine *g = connection(engine);
    if (!g) return -1;
    const int tag = packet[gbif_off::READ_RESP_TAG];
    int answer = 0;
    // Bit 0 marks an answer with data: GBIF_READ_RESP_OK (0x5) has it, GBIF_READ_RESP_FAILED
    // (0x40) doesn't.
    if (gbif_get32(packet, gbif_off::FLAGS) & 1) {
        const int size = packet[gbif_off::READ_RESP_SIZE];
        if (tag != 0) {
            sim_warning(1, "gbif_utils.inbound_read_response: done_tag (%d) out of supported range (%d)", tag,
                        1);
            answer = -1;
        } else if (!g->inbound.active) {
            sim_warning(
                1, "gbif_utils.inbound_read_response: done_tag (%d) doesn't match outstanding outbound_read",
                tag);
            answer = -1;
        } else if ((uint64_t)size != g->inbound.length) {
            // Requiring the exact chunk length keeps the copy below within the part of the
            // destination reserved for this chunk.
            sim_warning(
                1,
                "gbif_utils.inbound_read_response: size (%d) doesn't match outstanding outbound_read size "
                "(%d)",
                size, (int)g->inbound.length);
            answer = -1;
        } else {
            memcpy(g->inbound.destination, packet + gbif_off::READ_RESP_DATA, (size_t)size);
        }
    } else {
        sim_warning(1, "gbif_utils.inbound_read_response: Indicates FAILED outbound read");
    }
    // Clearing the record tells the waiting do_inbound_gbif_read that its answer was taken.
    if (tag == 0) g->inbound.active = 0;
    return answer;
}

// Writes guest memory in the same chunks as the read side, but needs no outstanding record because
// the data travels in the packet. A failure stops the loop with earlier chunks already sent.
int do_inbound_gbif_write(EngineState *engine, const cop_request_info_t *info, int with_issuer,
                          uint64_t address, uint64_t length, uint32_t flags, const uint8_t *source)
{
    GBIF_Engine *g = connection(engine);
    if (!g) return -1;
    uint64_t done = 0;
    while (done < length) {
        const uint64_t n = chunk_length(address + done, length - done);
        uint8_t packet[GBIF_PACKET_BYTES] = {};
        gbif_put32(packet, gbif_off::TYPE, GBIF_PKT_IN_WRITE);
        gbif_put64(packet, gbif_off::ADDRESS, address + done);
        // Starts from the caller's flags for each chunk, so an interrupt flag and the issuer bits
        // can share the word at VALUE.
        uint32_t f = flags;
        if (with_issuer && info) {
            f |= issuer_flags(info);
            gbif_put16(packet, gbif_off::IN_WRITE_PID, info->pid);
            packet[gbif_off::IN_WRITE_LPID] = info->lpid;
        }
        gbif_put32(packet, gbif_off::VALUE, f);
        packet[gbif_off::IN_WRITE_SIZE] = (uint8_t)n;
        packet[gbif_off::IN_WRITE_TAG] = 0;
        memcpy(packet + gbif_off::IN_WRITE_DATA, source + done, n);
        const int answer = Engine_Inbound_Write(engine, pbic_of(engine), packet, g->request, g->client_data);
        if (answer != 0) return answer;
        done += n;
    }
    return 0;
}

int handle_inbound_write_response(EngineState *, const uint8_t *packet)
{
    return (gbif_get32(packet, gbif_off::FLAGS) & 0x100) ? 0 : -1;
}

// Lets a client's request callback hand over both kinds of memory answer in one call; other packet
// types give -1, so CRB requests must be picked out first.
int gbif_memory_answer(EngineState *engine, const uint8_t *packet)
{
    switch (gbif_get32(packet, gbif_off::TYPE)) {
    case GBIF_PKT_IN_WRITE_RESP:
        return handle_inbound_write_response(engine, packet);
    case GBIF_PKT_IN_READ_RESP:
        return handle_inbound_read_response(engine, packet);
    default:
        return -1;
    }
}

void do_write_imqe_data(EngineState *engine, const cop_request_info_t *info, const uint8_t *entry)
{
    // An interrupt entry has no guest address, so 0 is passed; its 64 bytes then stay below the
    // first 128-byte boundary and go out as one packet, as the flag requires.
    do_inbound_gbif_write(engine, info, 0, 0, IMQ_ENTRY_BYTES, GBIF_IN_WRITE_INTERRUPT, entry);
}

// Answers an MMIO read, taking tags and size from the request packet. A null data pointer or a
// size above 8 leaves the data field zero.
int send_outbound_read_response(EngineState *engine, const uint8_t *request, int valid, const uint8_t *data)
{
    uint8_t packet[GBIF_PACKET_BYTES] = {};
    const int size = request[gbif_off::RD_SIZE];
    gbif_put32(packet, gbif_off::TYPE, GBIF_PKT_OUT_READ_RESP);
    packet[gbif_off::RESP6_SIZE] = (uint8_t)size;
    // Tags are returned as one-hot masks counted from the top bit: tag 3 becomes 0x1000 here, and
    // done tag 5 becomes 0x04000000 in the 32-bit mask below.
    gbif_put16(packet, gbif_off::RESP6_TAG, (uint16_t)(0x8000u >> (request[gbif_off::RD_TAG] & 15)));
    const uint32_t mask = 0x80000000u >> (request[gbif_off::RD_DONE_TAG] & 31);
    if (valid) {
        gbif_put32(packet, gbif_off::FLAGS, 1);
        gbif_put32(packet, gbif_off::RESP6_DONE, mask);
        if (data && size <= 8) memcpy(packet + gbif_off::RESP6_DATA, data, (size_t)size);
    } else {
        gbif_put32(packet, gbif_off::RESP6_FAILED, mask);
    }
    GBIF_Engine *g = connection(engine);
    return Engine_Inbound_Write(engine, pbic_of(engine), packet, g ? g->request : nullptr,
                                g ? g->client_data : nullptr);
}

int send_outbound_write_response(EngineState *engine, const uint8_t *request, int done)
{
    uint8_t packet[GBIF_PACKET_BYTES] = {};
    gbif_put32(packet, gbif_off::TYPE, GBIF_PKT_OUT_WRITE_RESP);
    // Echoes bits 1 and 2 of the request's value: a CRB request (42) gives 2, an MMIO write (40)
    // gives 0.
    gbif_put32(packet, gbif_off::FLAGS, gbif_get32(request, gbif_off::VALUE) & 6);
    const uint16_t mask = (uint16_t)(0x8000u >> (request[gbif_off::OUT_TAG] & 15));
    gbif_put16(packet, gbif_off::RESP8_TAG, mask);
    gbif_put16(packet, done ? gbif_off::RESP8_DONE : gbif_off::RESP8_FAILED, mask);
    GBIF_Engine *g = connection(engine);
    return Engine_Inbound_Write(engine, pbic_of(engine), packet, g ? g->request : nullptr,
                                g ? g->client_data : nullptr);
}

// Gathers the data a DDE describes into destination, which must hold the sum of the byte counts.
// Returns 1 on success and 0 on failure, the reverse of the other transfer functions here.
int read_dde_data(EngineState *engine, const DDE_s *dde, const cop_request_info_t *info, uint8_t *destination,
                  int lists_allowed, int nested)
{
    if (nested) {
        sim_warning(
            1, "gbif_utils::read_dde_data: No support (yet) for segmented_DLL -- Indirect DDE pointing to "
               "list of Indirect DDEs.");
        return 0;
    }
    if (dde->count != 0 && !lists_allowed) return 0;
    // The issuer's identity accompanies the reads only when the request's at bit is clear.
    const int issuer = info && !info->at;
    // A zero count means the DDE describes the data itself, so the loop runs once on it; otherwise
    // count is the number of 16-byte DDEs in the list at its address.
    const uint32_t n = dde->count ? dde->count : 1;
    uint64_t at = 0;
    for (uint32_t i = 0; i < n; i++) {
        DDE_s entry = *dde;
        if (dde->count != 0) {
            uint8_t bytes[DDE_BYTES];
            if (do_inbound_gbif_read(engine, info, issuer, dde->address + DDE_BYTES * i, DDE_BYTES, bytes))
                return 0;
            parse_dde(bytes, &entry);
        }
        if (do_inbound_gbif_read(engine, info, issuer, entry.address, entry.byte_count, destination + at))
            return 0;
        // Pieces are packed without gaps: with entries of 100 and 28 bytes, the second starts at
        // offset 100.
        at += entry.byte_count;
    }
    return 1;
}

// Keeps the raw image next to the fields, because interrupt entries copy the image rather than the
// fields.
void parse_csb_data(EngineState *, csb_info_t *csb, const uint8_t *image)
{
    memcpy(csb->image, image, sizeof csb->image);
    csb->V = image[0] >> 7;
    csb->F = (image[0] >> 2) & 1;
    csb->CH = image[0] & 3;
    csb->CS = image[1];
    csb->CC = image[2];
    csb->CE = image[3];
    csb->RBC = (uint32_t)get_be(image + 4, 4);
    csb->AD = get_be(image + 8, 8);
}

void build_CSB_data(EngineState *, csb_info_t *csb, uint8_t *image)
{
    memset(image, 0, 16);
    // Inverse of parse_csb_data for V, F and CH; the other bits of this byte are written as zero.
    // V=1, F=1, CH=2 gives 0x86.
    image[0] = (uint8_t)((csb->V ? 1u : 0u) << 7 | (csb->F & 1) << 2 | (csb->CH & 3));
    image[1] = csb->CS;
    image[2] = csb->CC;
    image[3] = csb->CE;
    put_be(image + 4, csb->RBC, 4);
    put_be(image + 8, csb->AD, 8);
    // Refreshes the stored image so that an interrupt entry raised after a failed write shows the
    // block that was being written.
    memcpy(csb->image, image, sizeof csb->image);
}

void update_csb_fields(csb_info_t *csb, uint32_t cc, uint32_t rbc, uint64_t ad, uint8_t ce)
{
    // The first recorded result wins: once V is set, later calls change nothing, so an early error
    // isn't overwritten by a later completion.
    if (!csb || csb->V) return;
    csb->AD = ad;
    csb->RBC = rbc;
    csb->CC = (uint8_t)cc;
    csb->CE = ce;
    csb->V = 1;
}

// Leaves csb untouched when the read fails and raises a CSB error entry instead; no csb is passed
// for it, so the entry carries the filler.
int read_and_parse_csb_data(EngineState *engine, const cop_request_info_t *info, csb_info_t *csb)
{
    uint8_t image[16] = {};
    const int answer = do_inbound_gbif_read(engine, info, !info->at, info->csb_address, sizeof image, image);
    if (answer != 0) {
        build_and_write_imqe_data(engine, GBIF_TRIGGER_CSB_ERROR, info, nullptr, nullptr);
        return answer;
    }
    parse_csb_data(engine, csb, image);
    return 0;
}

int build_and_write_CSB_data(EngineState *engine, const cop_request_info_t *info, csb_info_t *csb,
                             const ccb_info_t *ccb)
{
    if (!csb->V) {
        sim_warning(1, "gbif_utils::build_and_write_CSB_data with csb_info.V == 0!  Forcing to 1");
        csb->V = 1;
    }
    uint8_t image[16];
    build_CSB_data(engine, csb, image);
    const int answer = do_inbound_gbif_write(engine, info, 1, info->csb_address, sizeof image, 0, image);
    if (answer != 0) build_and_write_imqe_data(engine, GBIF_TRIGGER_CSB_ERROR, info, csb, ccb);
    return answer;
}

void parse_ccb_data(EngineState *, ccb_info_t *ccb, const uint8_t *raw)
{
    memcpy(ccb->raw, raw, sizeof ccb->raw);
    // Drops the top two bits of the first big-endian word.
    ccb->CV = get_be(raw, 8) & 0x3FFFFFFFFFFFFFFFULL;
    const uint64_t completion = get_be(raw + 8, 8);
    // CA is 8-byte aligned, so its low three bits hold last_only and the method: 0x3005 gives CA
    // 0x3000, last_only 1, method 1.
    ccb->CA = completion & ~7ULL;
    ccb->last_only = (uint8_t)((completion >> 2) & 1);
    ccb->method = (uint8_t)(completion & 3);
}

// Carries out the completion a request asks for. Without a completion block there is nothing to
// do, and a last_only block is skipped until the caller passes last.
int do_completion_method(EngineState *engine, const cop_request_info_t *info, const csb_info_t *csb,
                         const ccb_info_t *ccb, int last)
{
    if (!info->ccb_present) return 0;
    // Declared outside the branch because ccb may point to it for the rest of the function.
    ccb_info_t parsed;
    if (!ccb) {
        parse_ccb_data(engine, &parsed, info->crb + CCB_OFFSET);
        ccb = &parsed;
    }
    if (ccb->last_only && !last) return 0;
    switch (ccb->method) {
    case 0: {
        uint8_t value[8];
        put_be(value, ccb->CV, 8);
        // CA is 8-byte aligned, so these 8 bytes can't cross a chunk boundary and go out as one
        // packet. If the write fails, the error is reported through an interrupt entry instead.
        if (do_inbound_gbif_write(engine, info, !info->at, ccb->CA, sizeof value, 0, value) == 0) return 0;
        build_and_write_imqe_data(engine, GBIF_TRIGGER_CCB_ERROR, info, csb, ccb);
        return -1;
    }
    case 1:
        build_and_write_imqe_data(engine, GBIF_TRIGGER_COMPLETION, info, csb, ccb);
        return -1;
    case 2:
        return -1;
    default:
        return 0;
    }
}

void build_imqe_data(int trigger, const cop_request_info_t *info, const csb_info_t *csb,
                     const ccb_info_t *ccb, uint8_t *entry)
{
    memset(entry, 0, IMQ_ENTRY_BYTES);
    if (trigger != GBIF_TRIGGER_CSB_ERROR)
        sim_warning(1, "build_imqe_data: csb_info is NULL, but int_trigger isn't CSB_ERROR!?!?!?");
    // The low four bits of the trigger sit in bits 2 to 5, so trigger 3 gives 0x0C.
    entry[0] = (uint8_t)((trigger & 0xF) << 2);
    // With lpid 5, pid 0x12 and not_hv set this is 0x00401205, stored big-endian.
    const uint32_t ids = (uint32_t)info->lpid | (uint32_t)(info->pid & 0xFF) << 8 |
                         (info->not_hv ? 1u : 0u) << 22 | (info->reserved ? 1u : 0u) << 23;
    put_be(entry + 4, ids, 4);
    // The parsed address has its low four bits clear, so bit 3 is free to carry ccb_present as it
    // did in the CRB.
    put_be(entry + 8, info->csb_address | (uint64_t)(info->ccb_present ? 1 : 0) << 3, 8);
    memcpy(entry + 16, csb ? csb->image : CSB_FILLER, 16);
    // Without a completion block bytes 32 to 47 stay zero; the filler means the request has one
    // but the caller didn't supply it.
    if (info->ccb_present) memcpy(entry + 32, ccb ? ccb->raw : CCB_FILLER, 16);
}

void build_and_write_imqe_data(EngineState *engine, int trigger, const cop_request_info_t *info,
                               const csb_info_t *csb, const ccb_info_t *ccb)
{
    uint8_t entry[IMQ_ENTRY_BYTES];
    build_imqe_data(trigger, info, csb, ccb, entry);
    do_write_imqe_data(engine, info, entry);
}

// Connects an in-simulator client. The passed engine serves to reach the machine; the returned one
// is picked by ct and key. Ownership of record passes to this function on every path, so the
// caller must not free it or use it after a null return.
EngineState *gbif_connect_own_client(EngineState *engine, int32_t ct, uint32_t key, void *record,
                                     GBIF_Answer_Function request, GBIF_Answer_Function mmio_read)
{
    MCM *chip = engine && engine->cop && engine->cop->pbic ? engine->cop->pbic->chip : nullptr;
    const GBIF_Client_Desc desc{record, request, mmio_read};
    EngineState *connected = chip ? COP_connect_gbif_client(chip->machine, ct, key, &desc) : nullptr;
    if (!connected) {
        QUARN_FREE(record);
        return nullptr;
    }
    // Set only after a successful connection, so that engine teardown releases the record; on the
    // failure path above it has already been freed.
    gbif_engine(connected)->owns_client_data = 1;
    return connected;
}
