// The external-engine proxy (see gbif_proxy.h).
#include "coproc/gbif_proxy.h"

#include <cstdio>
#include <cstring>

#include "coproc/cdm.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic_mmu_pa.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{
// Connects an engine to an external client through fixed-size packets. Outbound, start_gbif_proxy
// forwards a queued request and the window functions forward MMIO reads and writes, each by
// calling a function the client registered. Inbound, Engine_Inbound_Write and Engine_Inbound_Read
// take the client's packets, access guest memory through the PBIC or finish an MMIO read, and
// reply through the answer function. The GBIF_Engine record hung on the engine is the shared
// state: the client's functions and data, the one outstanding MMIO read and the request being
// forwarded. A client must be connected before requests or MMIO accesses can reach it.
constexpr uint16_t TAG0_MASK16 = 0x8000;
constexpr uint32_t TAG0_MASK32 = 0x80000000u;
constexpr uint32_t MMIO_READ_VALUE = 1;
constexpr uint8_t CRB_REQUEST_TAG = 1;
constexpr uint8_t CRB_REQUEST_SIZE = 64;
constexpr uint32_t RESP6_VALID = 1;

// Limits MMIO accesses to widths that fit the 64-bit value they are carried in.
bool supported_size(int size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// MMIO data travels big-endian, unlike the packet's header fields, which gbif_put32 and its
// siblings copy in host byte order. 0x1234 over 4 bytes becomes 00 00 12 34.
void put_be(uint8_t *p, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--, value >>= 8)
        p[i] = (uint8_t)value;
}

// The reverse of put_be: the bytes 12 34 give 0x1234. More than 8 bytes would lose the leading
// ones.
uint64_t get_be(const uint8_t *p, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = value << 8 | p[i];
    return value;
}

// Type 6: completes the outstanding MMIO read.
int mmio_read_answer(EngineState *engine, const uint8_t *packet)
{
    GBIF_Engine *g = engine ? static_cast<GBIF_Engine *>(engine->gbif) : nullptr;
    // An answer with no read outstanding is refused, because destination would point at storage
    // whose caller has gone.
    if (!g || !g->mmio.active) return -1;
    const uint32_t flags = gbif_get32(packet, gbif_off::FLAGS);
    const bool tag_ok = gbif_get16(packet, gbif_off::RESP6_TAG) == TAG0_MASK16;
    int answer = -1;
    if (tag_ok && (flags & RESP6_VALID)) {
        const int size = packet[gbif_off::RESP6_SIZE];
        // The answer must be marked done and have exactly the size asked for; otherwise the
        // destination is left alone and -1 is returned.
        if (gbif_get32(packet, gbif_off::RESP6_DONE) == TAG0_MASK32 && size == g->mmio.size) {
            const uint8_t *data = packet + gbif_off::RESP6_DATA;
            // In value mode the destination is a 64-bit integer and is written whole, with short
            // reads zero-extended; otherwise the raw bytes are copied in packet order.
            if (g->mmio.value_mode)
                *static_cast<uint64_t *>(g->mmio.destination) = get_be(data, size);
            else
                memcpy(g->mmio.destination, data, (size_t)size);
            answer = 0;
        }
    } else if (tag_ok && gbif_get32(packet, gbif_off::RESP6_FAILED) == TAG0_MASK32) {
        // A well-formed failure report counts as handled. The destination keeps what it held,
        // which is 0 for a read begun by gbif_window_read.
        answer = 0;
    }
    // The first answer ends the read even when it did not match, so a second answer gets -1.
    g->mmio.active = 0;
    return answer;
}

// Builds the reply with the caller's tag, so the client can pair it with its write, and turns the
// flags into the return code: 0 for OK, -1 otherwise. The reply is skipped when there is no answer
// function.
int answer_write(uint8_t tag, uint32_t flags, GBIF_Answer_Function answer, void *answer_data)
{
    uint8_t reply[GBIF_PACKET_BYTES] = {};
    gbif_put32(reply, gbif_off::TYPE, GBIF_PKT_IN_WRITE_RESP);
    gbif_put32(reply, gbif_off::FLAGS, flags);
    reply[gbif_off::WRITE_RESP_TAG] = tag;
    if (answer) answer(answer_data, reply);
    return flags == GBIF_WRITE_RESP_OK ? 0 : -1;
}

// Type 3: a memory write, or an interrupt-queue entry.
int do_inbound_write(EngineState *engine, PBICState *pbic, const uint8_t *packet, GBIF_Answer_Function answer,
                     void *answer_data)
{
    const uint64_t address = gbif_get64(packet, gbif_off::ADDRESS);
    const uint32_t flags = gbif_get32(packet, gbif_off::VALUE);
    const int size = packet[gbif_off::IN_WRITE_SIZE];
    const uint8_t tag = packet[gbif_off::IN_WRITE_TAG];
    uint8_t data[GBIF_PACKET_BYTES - gbif_off::IN_WRITE_DATA];
    // Copies the rest of the packet whatever size says, so this copy stays inside the packet; size
    // is checked before the data is written to memory.
    memcpy(data, packet + gbif_off::IN_WRITE_DATA, sizeof data);
    if (flags & GBIF_IN_WRITE_INTERRUPT) {
        if (size != IMQ_ENTRY_BYTES)
            sim_warning(1, "do_inbound_write: Unsupported size for COMP_INT (%d).", size);
        else if (address != 0)
            sim_error("Address (0x%016lX) must be zero.", (unsigned long)address);
        else if (!engine)
            sim_error("Engine is NULL. Interrupt Generation requires an EngineState");
        else
            write_IMQE_buf(engine, data);
        return answer_write(tag, GBIF_WRITE_RESP_FAILED, answer, answer_data);
    }
    // A size above the packet's capacity would read past the packet.
    const bool written = pbic && size <= GBIF_MAX_DATA &&
                         PBIC_PA_copy_buffer_to_memory_nocrb(pbic, address, data, (uint64_t)size);
    // A missing PBIC, an oversized length and a failed copy all give the client the same failed
    // reply.
    return answer_write(tag, written ? GBIF_WRITE_RESP_OK : GBIF_WRITE_RESP_FAILED, answer, answer_data);
}

// Looks the record up without creating it, unlike gbif_engine; null means the engine has no record
// yet.
GBIF_Engine *connected(EngineState *engine)
{
    return engine ? static_cast<GBIF_Engine *>(engine->gbif) : nullptr;
}

// Creates no record: a usable window gets its own from gbif_MemMap_Define.
void *gbif_mmio_init(const char *, PropertyList *, InstanceLink *, uint64_t, uint64_t)
{
    return nullptr;
}

void gbif_mmio_quit(void *instance)
{
    if (instance) QUARN_FREE(instance);
}

int gbif_mmio_read(MMAPI_Access *, void *instance, uint64_t offset, uint64_t *value, int length)
{
    return gbif_window_read(instance, offset, value, length);
}

int gbif_mmio_write(MMAPI_Access *, void *instance, uint64_t offset, uint64_t value, int length)
{
    return gbif_window_write(instance, offset, value, length);
}
} // namespace

// The slots are positional: version, init, quit, read and write; the remaining operations are not
// provided.
MMAPIentry_s G_MMAPI_GBIF = {MMAPI_VERSION,   gbif_mmio_init, gbif_mmio_quit, gbif_mmio_read,
                             gbif_mmio_write, nullptr,        nullptr,        nullptr};

// memcpy lets a field sit at any offset without alignment trouble. The value is in host byte
// order, so both ends must share it.
uint32_t gbif_get32(const uint8_t *packet, int offset)
{
    uint32_t v;
    memcpy(&v, packet + offset, sizeof v);
    return v;
}
uint64_t gbif_get64(const uint8_t *packet, int offset)
{
    uint64_t v;
    memcpy(&v, packet + offset, sizeof v);
    return v;
}
uint16_t gbif_get16(const uint8_t *packet, int offset)
{
    uint16_t v;
    memcpy(&v, packet + offset, sizeof v);
    return v;
}
void gbif_put32(uint8_t *packet, int offset, uint32_t value)
{
    memcpy(packet + offset, &value, sizeof value);
}
void gbif_put64(uint8_t *packet, int offset, uint64_t value)
{
    memcpy(packet + offset, &value, sizeof value);
}
void gbif_put16(uint8_t *packet, int offset, uint16_t value)
{
    memcpy(packet + offset, &value, sizeof value);
}

// Makes the record on first use and returns the same one later. The result is null for a null
// engine or when the allocation fails.
GBIF_Engine *gbif_engine(EngineState *engine)
{
    if (!engine) return nullptr;
    if (!engine->gbif)
        engine->gbif =
            quarn_zalloc(sizeof(GBIF_Engine), sizeof(GBIF_Engine), "GBIF_Engine", __FILE__, __LINE__);
    return static_cast<GBIF_Engine *>(engine->gbif);
}

void gbif_engine_free(EngineState *engine)
{
    GBIF_Engine *g = connected(engine);
    // Client data is freed only when the engine owns it, and before the record that holds the
    // pointer.
    if (g && g->owns_client_data && g->client_data) QUARN_FREE(g->client_data);
    if (g) QUARN_FREE(engine->gbif);
    if (engine) engine->gbif = nullptr;
}

void gbif_proxy_connect_client(EngineState *engine, const GBIF_Client_Desc *desc)
{
    GBIF_Engine *g = gbif_engine(engine);
    if (!g || !desc) return;
    if (g->client_data || g->request || g->mmio_read)
        sim_warning(1, "gbif_proxy_connect_client re-registration for engine %s", engine->name);
    // Old owned data is released on re-registration, except when the same pointer is registered
    // again, since freeing it would leave the new registration dangling.
    if (g->owns_client_data && g->client_data && g->client_data != desc->data) QUARN_FREE(g->client_data);
    // Data given through a descriptor stays with the caller, so gbif_engine_free will not release
    // it.
    g->owns_client_data = 0;
    g->client_data = desc->data;
    g->request = desc->request;
    g->mmio_read = desc->mmio_read;
    // From here on the engine loop hands this engine's requests to the proxy.
    engine->work = start_gbif_proxy;
}

EngineState *COP_connect_gbif_client(GenericMachine *machine, int32_t ct, uint32_t key,
                                     const GBIF_Client_Desc *desc)
{
    // The key serves twice: its instance bits select the coprocessor, and the whole value is the
    // engine number. With 5 mask bits, key 33 asks for instance 1 and engine number 33.
    COProcessorState *cop = search_cop_in_chip(machine, ct, key);
    if (!cop || !cop->is_gbif) return nullptr;
    EngineState *found = nullptr;
    for (EngineState *e = cop->engines; e; e = e->next)
        if (e->number == (int32_t)key) found = e; // newest first: the last match is the first made
    if (found) gbif_proxy_connect_client(found, desc);
    return found;
}

uint64_t gbif_request_word(const EngineState *engine, const COP_CRB *crb)
{
    const uint64_t fc = crb->CCW & cop_function_mask(get_cd_mask_n(engine->cop->type));
    // Packs LPID at bit 0, PID at 10, CT at 26 and the function code at 32, each cut to its field
    // width so it cannot spill into the next. LPID 1, PID 2, CT 1, function 3 and MSB 0 give
    // 0x0012000304000801.
    uint64_t word = (crb->LPID & 0xFF) | (uint64_t)(crb->PID & 0x3FFF) << 10 |
                    (uint64_t)(crb->CT & 0x3F) << 26 | (fc & 0xFFFF) << 32;
    if (crb->MSB & 0x40) word |= 1ULL << 48;
    // Inverted on purpose of the layout: bit 49 is set when the top MSB bit is clear, while bit 48
    // follows its MSB bit directly.
    if (!(crb->MSB & 0x80)) word |= 1ULL << 49;
    return word | 1ULL << 52;
}

void start_gbif_proxy(EngineState *engine, COP_CRB *crb)
{
    GBIF_Engine *g = connected(engine);
    // Without a client the request is dropped after a warning; the engine loop then frees it as
    // usual.
    if (!g || !g->request) {
        sim_warning(1, "start_gbif_proxy: %s has no client", engine->name);
        return;
    }
    uint8_t packet[GBIF_PACKET_BYTES] = {};
    gbif_put32(packet, gbif_off::TYPE, GBIF_PKT_OUT_WRITE);
    gbif_put64(packet, gbif_off::ADDRESS, gbif_request_word(engine, crb));
    gbif_put32(packet, gbif_off::VALUE, GBIF_OUT_WRITE_CRB_VALUE);
    packet[gbif_off::OUT_TAG] = CRB_REQUEST_TAG;
    packet[gbif_off::OUT_SIZE] = CRB_REQUEST_SIZE;
    memcpy(packet + gbif_off::OUT_DATA, crb->image, sizeof crb->image);
    // Visible only while the client's function runs. The engine loop frees the request after this
    // function returns, and the packet is on the stack, so a client that works later must keep its
    // own copy.
    g->forwarding = crb;
    g->request(g->client_data, packet);
    g->forwarding = nullptr;
}

void gbif_MemMap_Define(MCM *chip, const char *name, uint64_t start, uint64_t end, EngineState *engine)
{
    gbif_mmio_info_t *info = (gbif_mmio_info_t *)quarn_zalloc(
        sizeof(gbif_mmio_info_t), sizeof(gbif_mmio_info_t), "gbif_mmio_info_t", __FILE__, __LINE__);
    if (!info) return;
    info->engine = engine;
    // Accesses arrive as offsets, so the start is kept to rebuild the full address.
    info->start = start;
    void *used = MemMap_Define(chip, name, &G_MMAPI_GBIF, start, end, info);
    // When the map answers with another record, this one was not taken and is freed here.
    if (used != info) {
        QUARN_FREE(info);
        return;
    }
    // The window owns its record: its quit operation releases it.
    MemoryMap *map = chip && chip->mbus ? chip->mbus->memory_map : nullptr;
    MapListElement *element = map ? MapList_SearchByName(map->map_list, name) : nullptr;
    // The instance test makes sure the element found by name is this window before its ownership
    // flag is changed.
    if (element && element->instance == info) element->duplicate = 0;
}

int gbif_window_write(void *instance, uint64_t offset, uint64_t value, int size)
{
    gbif_mmio_info_t *info = static_cast<gbif_mmio_info_t *>(instance);
    EngineState *engine = info ? info->engine : nullptr;
    if (!supported_size(size)) {
        sim_error("COP[%s]: GBIF_MMIO_WRITE unsupported size %d", engine ? engine->cop->name : "?", size);
        return 0;
    }
    GBIF_Engine *g = connected(engine);
    if (!g || !g->request) return 0;
    uint8_t packet[GBIF_PACKET_BYTES] = {};
    gbif_put32(packet, gbif_off::TYPE, GBIF_PKT_OUT_WRITE);
    // The client sees the full address: a window at 0x1000 written at offset 0x10 sends 0x1010.
    gbif_put64(packet, gbif_off::ADDRESS, info->start + offset);
    gbif_put32(packet, gbif_off::VALUE, GBIF_OUT_WRITE_MMIO_VALUE);
    packet[gbif_off::OUT_SIZE] = (uint8_t)size;
    put_be(packet + gbif_off::OUT_DATA, value, size);
    // The conventions are opposite: the client returns 0 for success, the window operation 1.
    return g->request(g->client_data, packet) == 0 ? 1 : 0;
}

int gbif_window_read(void *instance, uint64_t offset, uint64_t *value, int size)
{
    gbif_mmio_info_t *info = static_cast<gbif_mmio_info_t *>(instance);
    GBIF_Engine *g = connected(info ? info->engine : nullptr);
    if (!g || !g->mmio_read) {
        sim_error("GBIF_READ_MMAPI_FUNCTION client_read_fn is NULL");
        return 0;
    }
    // info cannot be null here, since a null one has no connected engine and has already returned.
    const uint64_t address = info->start + offset;
    if (!supported_size(size)) {
        sim_warning(1, "Only 1,2,4, or 8 Byte lengths are supported. Address 0x%016lX and length %d",
                    (unsigned long)address, size);
        return 0;
    }
    // A client that does not answer leaves a defined value, not the caller's uninitialised one.
    *value = 0;
    // The read is recorded before the client is called, because the client answers from inside
    // that call through Engine_Inbound_Write, and mmio_read_answer needs the size and destination.
    g->mmio.active = 1;
    g->mmio.address = address;
    g->mmio.size = size;
    g->mmio.destination = value;
    g->mmio.value_mode = 1;
    uint8_t packet[GBIF_PACKET_BYTES] = {};
    gbif_put32(packet, gbif_off::TYPE, GBIF_PKT_OUT_READ);
    gbif_put64(packet, gbif_off::ADDRESS, address);
    gbif_put32(packet, gbif_off::VALUE, MMIO_READ_VALUE);
    packet[gbif_off::RD_SIZE] = (uint8_t)size;
    const int answer = g->mmio_read(g->client_data, packet);
    // Cleared even if no answer came, since the destination belongs to the caller; a late answer
    // is then refused instead of writing to it.
    g->mmio.active = 0;
    // Success depends on the client's return code alone, so a read it reported as failed by packet
    // can still return 1 with the value 0.
    return answer == 0 ? 1 : 0;
}

int Engine_Inbound_Write(EngineState *engine, PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer,
                         void *answer_data)
{
    const uint32_t type = gbif_get32(packet, gbif_off::TYPE);
    switch (type) {
    case GBIF_PKT_IN_WRITE:
        return do_inbound_write(engine, pbic, packet, answer, answer_data);
    // Write responses are accepted without effect; nothing waits for them.
    case GBIF_PKT_OUT_WRITE_RESP:
        return 0;
    case GBIF_PKT_OUT_READ_RESP:
        return mmio_read_answer(engine, packet);
    default:
        sim_error("Engine_Inbound_Write type not supported: %d", (int)type);
        return -1;
    }
}

int Engine_Inbound_Read(PBICState *pbic, uint8_t *packet, GBIF_Answer_Function answer, void *answer_data)
{
    const uint32_t type = gbif_get32(packet, gbif_off::TYPE);
    // A wrong type returns -1 without a reply, unlike a failed read, which is answered.
    if (type != GBIF_PKT_IN_READ) {
        sim_error("Engine_Inbound_Read type not supported: %d", (int)type);
        return -1;
    }
    const uint64_t address = gbif_get64(packet, gbif_off::ADDRESS);
    const int size = packet[gbif_off::IN_READ_SIZE];
    uint8_t reply[GBIF_PACKET_BYTES] = {};
    gbif_put32(reply, gbif_off::TYPE, GBIF_PKT_IN_READ_RESP);
    // The tag is echoed so that the client can match the reply to its request.
    reply[gbif_off::READ_RESP_TAG] = packet[gbif_off::IN_READ_TAG];
    // A size above the packet's capacity would overrun the answer.
    const bool read = pbic && size <= GBIF_MAX_DATA &&
                      PBIC_PA_copy_buffer_from_memory_nocrb(pbic, address, reply + gbif_off::READ_RESP_DATA,
                                                            (uint64_t)size);
    if (read) {
        gbif_put32(reply, gbif_off::FLAGS, GBIF_READ_RESP_OK);
        reply[gbif_off::READ_RESP_SIZE] = (uint8_t)size;
    } else {
        // A failed copy may have filled part of the data, so it is cleared before the reply goes
        // out.
        memset(reply + gbif_off::READ_RESP_DATA, 0, (size_t)GBIF_MAX_DATA);
        gbif_put32(reply, gbif_off::FLAGS, GBIF_READ_RESP_FAILED);
    }
    if (answer) answer(answer_data, reply);
    return read ? 0 : -1;
}
