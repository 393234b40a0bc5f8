// The symmetric engine's hash functions: SHA-1/256/512 plain or HMAC, MD5, and AES with HMAC.
#include <cstring>

#include "coproc/cop.h"
#include "coproc/sym_crypto/crypto_backend.h"
#include "coproc/sym_crypto/hash_state.h"
#include "coproc/sym_crypto/sym_request.h"
#include "runtime/message.h"

namespace
{
// Computes digests and HMACs for the engine, with all parameters and results in the CPB. A request
// picks its digest from ds, reads the message bit length unless it is intermediate, loads a
// chaining value if it continues an earlier one, hashes the source and writes the result back
// before setting the status. The bit length comes from the guest, not from the data size, because
// a final request may carry only the tail of a message. sym_aes_hmac joins such an HMAC with an
// AES pass that writes the target.
struct Digest {
    HashKind kind;
    int length_field; // bytes of the message bit length at CPB 16
};

// Returns false for a ds other than 1, 2 or 3 and then leaves d unset, so callers must test the
// result before using it.
bool digest_of(uint8_t ds, Digest &d)
{
    switch (ds) {
    case 1: d = {HashKind::SHA1, 8}; return true;
    case 2: d = {HashKind::SHA256, 8}; return true;
    case 3: d = {HashKind::SHA512, 16}; return true;
    default: return false;
    }
}

// The message bit length (big-endian, 8 or 16 bytes) at CPB 16 as (high, low) 64-bit halves.
bool read_bit_length(const SymRequest &r, int bytes, uint64_t &high, uint64_t &low)
{
    uint8_t field[16];
    if (!r.cpb_read(16, field, bytes)) return false;
    sym_dump(field, bytes);
    high = low = 0;
    for (int i = 0; i < bytes; i++) {
        // The top byte of low must move into high before low is shifted, or it would be lost. An
        // 8-byte field never reaches high; one ending in 02 00 after zeros gives low = 512.
        high = high << 8 | low >> 56;
        low = low << 8 | field[i];
    }
    return true;
}

// A plain hash over data: from the initial value or the chaining value, to the chaining value
// (intermediate) or the digest with the given bit count.
void plain_hash(HashKind kind, const uint8_t *chain_in, const std::vector<uint8_t> &data, bool intermediate,
                uint64_t high, uint64_t low, uint8_t *out)
{
    HashStatePtr state = hash_new(kind);
    // Must follow hash_new, whose initialisation would otherwise overwrite the value.
    if (chain_in) hash_set_chaining(state.get(), chain_in);
    hash_update(state.get(), data.data(), data.size());
    if (intermediate)
        hash_get_chaining(state.get(), out);
    else
        hash_final(state.get(), high, low, out);
}
} // namespace

void sym_hash_sha(const SymRequest &r)
{
    Digest d;
    if (!digest_of(r.ds, d)) return r.status(SYM_CC_INVALID);
    const int digest_bytes = hash_digest_bytes(d.kind);
    const int block = hash_block_bytes(d.kind);
    const bool intermediate = r.fdm & FDM_INTERMEDIATE, resume = r.fdm & FDM_CONTINUATION;
    // A chaining value can only describe whole blocks, so SHA-512 needs multiples of 128 bytes
    // here and the others multiples of 64.
    if (intermediate && r.crb->source.byte_count % block) return r.status(SYM_CC_BLOCK_LENGTH);
    uint64_t high = 0, low = 0;
    if (!intermediate && !read_bit_length(r, d.length_field, high, low)) return;
    if (r.mode > 1) return r.status(SYM_CC_INVALID);
    const bool hmac = r.mode == 1;
    uint8_t key[128];
    if (hmac) {
        // A full block is read, so the guest supplies the key already extended to block size;
        // hmac_run does no hashing or padding of it.
        if (!r.cpb_read(32, key, block)) return;
        sym_dump(key, block);
    }
    // The HMAC-SHA-512 key block fills CPB 32-159, so its chaining value follows it at CPB 160
    // instead of overlapping the key at CPB 96.
    const uint64_t chain_at = !hmac ? 32 : d.kind == HashKind::SHA512 ? 160 : 96;
    uint8_t chain[64];
    if (resume) {
        if (!r.cpb_read(chain_at, chain, digest_bytes)) return;
        sym_dump(chain, digest_bytes);
    }
    std::vector<uint8_t> data;
    if (!r.read_direct(r.crb->source, data)) return;
    uint8_t out[64];
    if (hmac)
        hmac_run(d.kind, key, resume ? chain : nullptr, data.data(), data.size(), high, low, intermediate, out);
    else
        plain_hash(d.kind, resume ? chain : nullptr, data, intermediate, high, low, out);
    sym_dump(out, digest_bytes);
    // Plain results go to CPB 64 and HMAC results to CPB 128; SHA-512 doubles both, to 128 and
    // 256, to clear its larger fields.
    const uint64_t out_at = (hmac ? 128 : 64) * (d.kind == HashKind::SHA512 ? 2 : 1);
    if (!r.cpb_write(out_at, out, digest_bytes)) return;
    r.status(SYM_CC_DONE);
}

// Uses the layout of a plain SHA-1 or SHA-256 request: bit length at CPB 16, chaining value at 32,
// result at 64. Here a partial block in an intermediate request is answered with SYM_CC_INVALID.
void sym_hash_md5(const SymRequest &r)
{
    if (r.mode != 0) {
        sim_warning(1, "MD5: invalid mode [%d]", r.mode);
        return r.status(SYM_CC_INVALID);
    }
    const bool intermediate = r.fdm & FDM_INTERMEDIATE, resume = r.fdm & FDM_CONTINUATION;
    if (intermediate && r.crb->source.byte_count % 64) return r.status(SYM_CC_INVALID);
    uint64_t high = 0, low = 0;
    if (!intermediate && !read_bit_length(r, 8, high, low)) return;
    uint8_t chain[16];
    if (resume) {
        if (!r.cpb_read(32, chain, sizeof chain)) return;
        sym_dump(chain, sizeof chain);
    }
    std::vector<uint8_t> data;
    if (!r.read_direct(r.crb->source, data)) return;
    uint8_t out[16];
    plain_hash(HashKind::MD5, resume ? chain : nullptr, data, intermediate, high, low, out);
    sym_dump(out, sizeof out);
    if (!r.cpb_write(64, out, sizeof out)) return;
    r.status(SYM_CC_DONE);
}

// Handles a whole message in one request: neither a chaining value nor an updated iv is carried
// over. The mode decides the order of the two steps and what the HMAC covers.
void sym_aes_hmac(const SymRequest &r)
{
    std::vector<uint8_t> data;
    if (!r.read_direct(r.crb->source, data)) return;
    Digest d;
    // digest_of comes last in the test and also fills d, which the offsets and sizes below depend
    // on.
    if (r.ks < 1 || r.ks > 3 || !digest_of(r.ds, d)) {
        // The request ends here without status.
        sim_error("Not supported these KS(0x%x) and DS(0x%x)", r.ks, r.ds);
        return;
    }
    if (r.mode < 8 || r.mode > 10) {
        sim_warning(1, "Not supported this AES HMAC mode(0x%x)", r.mode);
        return;
    }
    if (!r.encrypt()) {
        sim_warning(1, "Not supported Decryption for AES_HMAC");
        return r.status(SYM_CC_DONE);
    }
    const bool wide = d.kind == HashKind::SHA512;
    // The wide layout makes room for the 128-byte key block at CPB 32-159. In the narrow one the
    // AES key may fill CPB 160-191, right up to the digest at 192.
    const uint64_t iv_at = wide ? 240 : 144, key_at = wide ? 256 : 160, digest_at = wide ? 320 : 192;
    const int digest_bytes = hash_digest_bytes(d.kind);
    const int block = hash_block_bytes(d.kind);

    uint8_t out[64];
    // The hashed bit count is the CPB field, not length, so the guest must state the size of what
    // the mode really hashes. The digest also stays in out, where mode 9 picks it up.
    auto hmac_step = [&](const uint8_t *message, uint64_t length) {
        uint64_t high = 0, low = 0;
        uint8_t key[128];
        if (!read_bit_length(r, d.length_field, high, low) || !r.cpb_read(32, key, block)) return false;
        hmac_run(d.kind, key, nullptr, message, length, high, low, false, out);
        sym_dump(out, digest_bytes);
        return r.cpb_write(digest_at, out, digest_bytes);
    };
    // plain is taken by value so that padding changes only the copy. The last mode relies on this,
    // as it computes the HMAC over the unpadded message after encrypting.
    auto aes_step = [&](std::vector<uint8_t> plain, std::vector<uint8_t> &cipher) {
        sym_pad(plain, 16, r.pad_rule(), r.pad_value);
        const int key_bytes = 8 + 8 * r.ks;
        uint8_t iv[16], key[32];
        if (!r.cpb_read(iv_at, iv, sizeof iv) || !r.cpb_read(key_at, key, key_bytes)) return false;
        cipher.assign(plain.size(), 0);
        if (!crypto_aes(key, key_bytes, iv, 1, plain.data(), cipher.data(), plain.size())) return false;
        return r.write_direct(r.crb->target, cipher.data(), cipher.size());
    };

    std::vector<uint8_t> &message = data, cipher;
    switch (r.mode) {
    case 8:
        // Encrypts first and authenticates the padded ciphertext; the short circuit keeps the HMAC
        // from running when the AES step fails.
        if (!aes_step(message, cipher) || !hmac_step(cipher.data(), cipher.size())) return;
        break;
    case 9:
        if (!hmac_step(message.data(), message.size())) return;
        // The digest is encrypted along with the message, and padding is applied to the two
        // together: 12 bytes plus a 20-byte SHA-1 digest make 32, which needs none.
        message.insert(message.end(), out, out + digest_bytes);
        if (!aes_step(message, cipher)) return;
        break;
    default:
        // Mode 10 encrypts and authenticates the same plaintext independently.
        if (!aes_step(message, cipher) || !hmac_step(message.data(), message.size())) return;
        break;
    }
    r.status(SYM_CC_DONE);
}
