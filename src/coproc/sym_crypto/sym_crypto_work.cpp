// The symmetric crypto engine's work function: the CPB header, the dispatch by function code,
// and the ciphers AES, DES/triple DES and RC4.
#include <cstring>
#include <string>

#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "coproc/sym_crypto/crypto_backend.h"
#include "coproc/sym_crypto/sym_crypto.h"
#include "coproc/sym_crypto/sym_request.h"
#include "runtime/alloc.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{
// Serves one request per call of COP_Start_SYM_CRYPTO, which reads the CPB from guest memory,
// parses its first eight bytes into a SymRequest and dispatches on the function code. The cipher
// functions then fetch iv and key from fixed CPB offsets, transform the source, write the target,
// store any state needed for continuation back into the CPB, and set the status last. A failed
// memory access ends the request without a status from this code. The SymRequest accessors defined
// here also serve the hash functions.
constexpr uint64_t CPB_READ_BYTES = 4064;

// Working record of RC4, kept for the whole program.
RC4_State rc4_record;

// Gathers the source through the DDE helper, unlike DES and RC4, which read it as one direct area.
// In ECB the key sits at CPB 16; in CBC the iv takes that place and the key moves to CPB 32.
void sym_aes(const SymRequest &r)
{
    uint8_t *gathered = nullptr;
    uint64_t length = 0;
    if (!DDE_malloc_buffer_and_read_from_memory(r.pbic, r.crb, &r.crb->source, &gathered, &length, 1)) return;
    // The copy can grow when padded, and lets the gathered buffer be freed before any of the early
    // returns below.
    std::vector<uint8_t> data(gathered, gathered + length);
    QUARN_FREE(gathered);
    // Only the last part of a message may be padded. An intermediate part has to end on a block
    // boundary, or the next request could not continue the chain.
    if (r.fdm & FDM_INTERMEDIATE) {
        if (length % 16) return r.status(SYM_CC_BLOCK_LENGTH);
    } else {
        sym_pad(data, 16, r.pad_rule(), r.pad_value);
    }
    uint8_t iv[16];
    bool cbc = false;
    switch (r.mode) {
    case 0: break;
    case 1:
        if (!r.cpb_read(16, iv, sizeof iv)) return;
        sym_dump(iv, sizeof iv);
        cbc = true;
        break;
    // Modes 5 and 6 name no cipher mode of their own; they are computed as ECB.
    case 5:
    case 6: break;
    default: return;
    }
    if (r.ks < 1 || r.ks > 3) return;
    // ks 1, 2 and 3 give 16, 24 and 32 bytes, the sizes crypto_aes accepts.
    const int key_bytes = 8 + 8 * r.ks;
    uint8_t key[32];
    if (!r.cpb_read(cbc ? 32 : 16, key, key_bytes)) return;
    std::vector<uint8_t> out(data.size());
    if (!crypto_aes(key, key_bytes, cbc ? iv : nullptr, r.encrypt(), data.data(), out.data(), data.size())) return;
    if (!DDE_copy_buffer_to_memory(r.pbic, r.crb, &r.crb->target, out.data(), out.size())) return;
    if (cbc) {
        sym_dump(iv, sizeof iv);
        // crypto_aes has replaced iv with the last ciphertext block, so the value stored at CPB 64
        // is the iv for a following request.
        if (!r.cpb_write(64, iv, sizeof iv)) return;
    }
    r.status(SYM_CC_DONE);
}

void sym_des(const SymRequest &r)
{
    const uint64_t length = r.crb->source.byte_count;
    if ((r.fdm & FDM_INTERMEDIATE) && length % 8) return r.status(SYM_CC_BLOCK_LENGTH);
    if (r.mode > 3) {
        sim_error("DES/TDES: invalid mode");
        return;
    }
    // Bit 0 of the mode selects CBC and bit 1 triple DES: mode 1 is single DES in CBC, mode 2
    // triple DES in ECB.
    const bool cbc = r.mode & 1, triple = r.mode >= 2;
    uint8_t iv[8], keys[24];
    if (cbc && !r.cpb_read(16, iv, sizeof iv)) return;
    if (!r.cpb_read(cbc ? 32 : 16, keys, triple ? 24 : 8)) return;
    std::vector<uint8_t> data;
    if (!r.read_direct(r.crb->source, data)) return;
    if (!(r.fdm & FDM_INTERMEDIATE)) sym_pad(data, 8, r.pad_rule(), r.pad_value);
    std::vector<uint8_t> out(data.size());
    // Null second and third keys make crypto_des repeat the first one.
    if (!crypto_des(keys, triple ? keys + 8 : nullptr, triple ? keys + 16 : nullptr, cbc ? iv : nullptr,
                    r.encrypt(), data.data(), out.data(), data.size()))
        return;
    if (!r.write_direct(r.crb->target, out.data(), out.size())) return;
    if (cbc) {
        sym_dump(iv, sizeof iv);
        if (!r.cpb_write(64, iv, sizeof iv)) return;
    }
    r.status(SYM_CC_DONE);
}

void sym_rc4(const SymRequest &r)
{
    // RC4 output is as long as its input, so the target must hold at least the source length.
    // Checking first leaves the record and the target untouched on rejection.
    if (r.crb->source.byte_count > r.crb->target.byte_count) return r.status(SYM_CC_TARGET_SHORT);
    const bool resume = r.fdm & FDM_CONTINUATION, save = r.fdm & FDM_INTERMEDIATE;
    if (r.mode != 0) {
        sim_error("RC4: invalid mode");
        return r.status(SYM_CC_INVALID);
    }
    static const int key_bytes[4] = {0, 5, 8, 16};
    if (r.ks < 1 || r.ks > 3) {
        sim_error("RC4: invalid key");
        return r.status(SYM_CC_INVALID);
    }
    uint8_t key[16];
    if (!r.cpb_read(16, key, key_bytes[r.ks])) return;
    // Both branches below overwrite the whole record, so no request depends on what an earlier one
    // left in it. State that must survive between requests travels through the CPB.
    RC4_State &state = rc4_record;
    if (resume) {
        uint8_t ji[2];
        if (!r.cpb_read(32, ji, 2) || !r.cpb_read(48, state.S, sizeof state.S)) return;
        // The index bytes are stored j first, then i. The save below uses the same order, and the
        // two must change together.
        state.j = ji[0];
        state.i = ji[1];
        sym_dump(state.S, sizeof state.S);
    } else {
        rc4_set_key(&state, key, key_bytes[r.ks]);
    }
    std::vector<uint8_t> data;
    if (!r.read_direct(r.crb->source, data)) return;
    rc4_crypt(&state, data.data(), data.data(), data.size());
    if (!r.write_direct(r.crb->target, data.data(), data.size())) return;
    if (save) {
        const uint8_t ji[2] = {state.j, state.i};
        sym_dump(state.S, sizeof state.S);
        if (!r.cpb_write(32, ji, 2) || !r.cpb_write(48, state.S, sizeof state.S)) return;
    }
    r.status(SYM_CC_DONE);
}
} // namespace

bool SymRequest::cpb_read(uint64_t offset, uint8_t *buffer, uint64_t length) const
{
    // With AT clear the short circuit fails the access before any memory is touched; the other
    // accessors do the same.
    return crb->AT && PBIC_PA_copy_buffer_from_memory(pbic, crb, cpb + offset, buffer, length);
}

bool SymRequest::cpb_write(uint64_t offset, const uint8_t *buffer, uint64_t length) const
{
    return crb->AT && PBIC_PA_copy_buffer_to_memory(pbic, crb, cpb + offset, buffer, length);
}

bool SymRequest::read_direct(const DDE_s &dde, std::vector<uint8_t> &data) const
{
    // The area is checked before the buffer is sized, so a rejected descriptor causes no
    // allocation of its byte count.
    if (!crb->AT || !PBIC_PA_check_area(pbic, crb, dde.address, dde.byte_count, false)) return false;
    data.assign(dde.byte_count, 0);
    return PBIC_PA_copy_buffer_from_memory(pbic, crb, dde.address, data.data(), data.size());
}

bool SymRequest::write_direct(const DDE_s &dde, const uint8_t *data, uint64_t length) const
{
    return crb->AT && PBIC_PA_copy_buffer_to_memory(pbic, crb, dde.address, data, length);
}

void SymRequest::status(uint32_t cc) const
{
    UpdateCSB_byResult(crb->csb, cc, 0, 0, 0);
}

// Rounds the length up to whole blocks; data that is empty or already aligned gains nothing. For
// 13 bytes and block 16, three bytes are added: rule 1 with value 0x80 gives 80 00 00, rule 2 with
// value 1 gives 01 02 03, rule 3 with value 3 gives 03 03 03, and rule 0 leaves zeros.
void sym_pad(std::vector<uint8_t> &data, uint64_t block, uint8_t rule, uint8_t pad_value)
{
    const uint64_t length = data.size();
    const uint64_t padded = (length + block - 1) / block * block;
    data.resize(padded, 0);
    for (uint64_t i = length, n = 0; i < padded; i++, n++) {
        switch (rule) {
        case 1: data[i] = n == 0 ? pad_value : 0; break;
        case 2: data[i] = (uint8_t)(pad_value + n); break;
        case 3: data[i] = pad_value; break;
        default: break;
        }
    }
}

void sym_dump(const uint8_t *bytes, uint64_t length)
{
    if (get_debug_flag(DEBUG_SYM_CRYPTO_DUMP) <= 0) return;
    std::string text = "\n";
    char hex[4];
    for (uint64_t i = 0; i < length; i++) {
        snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
        // Bytes are grouped in pairs, sixteen to a line.
        if (i % 2 == 1) text += ' ';
        if (i % 16 == 15) text += '\n';
    }
    text += '\n';
    SIM_PRINT("%s", text.c_str());
}

void COP_Start_SYM_CRYPTO(EngineState *engine, COP_CRB *crb)
{
    SymRequest r{};
    r.engine = engine;
    r.crb = crb;
    r.pbic = engine->cop->pbic;
    r.cpb = crb->RCSB + 16;
    uint8_t *header = crb->cpb ? crb->cpb->data_area : nullptr;
    // Declared at function level because header may point into it until parsing is finished.
    std::vector<uint8_t> scratch;
    if (!header) {
        scratch.resize(CPB_READ_BYTES);
        header = scratch.data();
    }
    if (!r.cpb_read(0, header, CPB_READ_BYTES)) {
        sim_warning(1, "get_cpb: error in reading CPB from MEM[0x%016lX]", (unsigned long)r.cpb);
        sim_warning(1, "SymmetricCrypto: Get cpb Error!");
        return;
    }
    r.mode = header[0];
    r.fdm = header[1];
    // One byte carries both selectors: 0x23 gives ks 2 and ds 3. The CRB's own record keeps the
    // byte unsplit.
    r.ks = header[2] >> 4;
    r.ds = header[2] & 0xF;
    r.pad_value = header[3];
    r.rtc = (uint32_t)header[4] << 24 | (uint32_t)header[5] << 16 | (uint32_t)header[6] << 8 | header[7];
    if (crb->cpb) {
        crb->cpb->MODE = r.mode;
        crb->cpb->FDM = r.fdm;
        crb->cpb->KS = header[2];
        crb->cpb->RTC = r.rtc;
    }
    r.fc = crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_SYM_CRYPTO));
    switch (r.fc) {
    case 0:
        // These two modes are completed as done without reading the source or writing the target.
        if (r.mode == 7 || r.mode == 10) {
            sim_warning(1, "SymmetricCrypto: libtomcrypt is disabled, nothing is done!WRITE back just for non-loop");
            r.status(SYM_CC_DONE);
        } else {
            sym_aes(r);
        }
        break;
    case 1: sym_des(r); break;
    case 2: sym_hash_sha(r); break;
    case 3: sym_hash_md5(r); break;
    case 4: sym_rc4(r); break;
    case 5: break;
    case 6: sym_aes_hmac(r); break;
    case 7: sim_warning(1, "TDES_HMAC not supported yet"); break;
    default:
        sim_warning(1, "SymmetricCrypto: error can't recognize the frc[%d]! WRITE back just for non-loop", (int)r.fc);
        r.status(SYM_CC_DONE);
        break;
    }
}
