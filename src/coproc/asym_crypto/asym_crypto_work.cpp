// The asymmetric engine's request check and work function: operands read from the operand area
// through the PBIC's memory client, the result written as one block at the target address.
#include "coproc/host_crypto.h"

#include <vector>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/asym_crypto/asym_ops.h"
#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{
constexpr int DEBUG_CRYPTO_DUMP = 196;
constexpr uint32_t CC_DONE = 0;
constexpr uint32_t CC_RESULT_TOO_LONG = 255;

// What read_memory needs to reach guest memory. asym_read_operands hands it through untouched as a
// void pointer, so the arithmetic code never sees the PBIC or the CRB.
struct Memory {
    PBICState *pbic;
    COP_CRB *crb;
};

// The AsymReadFunction of the in-process engine. A request with AT clear fails here before any
// copy, so its first operand counts as unread.
bool read_memory(void *context, uint64_t address, uint8_t *buffer, uint64_t length)
{
    Memory *m = static_cast<Memory *>(context);
    return m->crb->AT && PBIC_PA_copy_buffer_from_memory(m->pbic, m->crb, address, buffer, length);
}

// Masks the CCW down to the function code bits of this engine. Any other CCW bits have to be gone
// before the code is used as an index by asym_group.
uint32_t request_fc(const COP_CRB *crb)
{
    return crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_ASYM_CRYPTO));
}

// The size code is one byte of the CRB image. Together with the function code it picks the row of
// RC_OP_Length; the external-engine client takes it from the same byte.
uint8_t size_code(const COP_CRB *crb)
{
    return crb->image[17];
}

// Reads the group's operands; the warning of the first operand that could not be read.
bool read_operands(PBICState *pbic, COP_CRB *crb, int group, const AsymLengths &lengths, AsymValues *values)
{
    Memory memory{pbic, crb};
    const int failed = asym_read_operands(read_memory, &memory, crb->RCSB + ASYM_OPERAND_AREA_OFFSET, group,
                                          lengths, values);
    if (failed < 0) return true;
    asym_warn_unread(group, failed, lengths, crb->RCSB + ASYM_OPERAND_AREA_OFFSET);
    return false;
}

// Reads the operands just for the test and frees them on return; the work function reads them
// again. Any operand that cannot be read refuses the request.
bool integer_check(COProcessorState *cop, COP_CRB *crb, int group)
{
    if (!cop || !cop->pbic) return false;
    const uint32_t fc = request_fc(crb);
    AsymValues values;
    const AsymLengths lengths = asym_lengths(size_code(crb), fc);
    if (!read_operands(cop->pbic, crb, group, lengths, &values)) return false;
    // For a CRT request, readable operands are enough: no test is made on their values.
    if (group == 7) return true;
    const bool three = group == 1;
    // N is the last operand of its list: index 2 after A and B in group 1, index 1 after A in
    // groups 2 and 3, which have no B.
    return asym_integer_test(fc, values[0], three ? values[1] : nullptr, three ? values[2] : values[1]);
}

// Writes M as a block of the Result slot at the target address; the status for the outcome.
void write_result(COP_CRB *crb, PBICState *pbic, const BIGNUM *M, const AsymLengths &lengths, bool crt)
{
    const uint64_t target = crb->target.address;
    // Checked in bytes of the Result column, not of the wider slot. A CRT result can exceed it:
    // for size code 104 Np may have 1025 bits and Nq 1024, so the result may need 257 bytes where
    // 256 are allowed.
    if ((uint32_t)BN_num_bytes(M) > lengths.bytes(COL_RESULT)) {
        sim_warning(1, "ASC: operate#1 Error writing to target data address. [0x%016lX]",
                    (unsigned long)target);
        UpdateCSB_byResult(crb->csb, CC_RESULT_TOO_LONG, 0, 0, 0);
        return;
    }
    // The whole slot is written, so the value ends at the slot's last byte. For 521 bits, 66 bytes
    // go into a slot of 80 and 14 zero bytes come first. The extra byte of the vector keeps it
    // non-empty when the length is 0.
    const uint32_t block_length = lengths.slot(COL_RESULT);
    std::vector<uint8_t> block(block_length + 1, 0);
    ConvertBn2bin(M, block.data(), block_length);
    // A misaligned target is reported but does not stop the write.
    if (target % 16 != 0)
        sim_warning(1, "Target data address[0x%016lX] is not 16-byte aligned", (unsigned long)target);
    if (get_debug_flag(DEBUG_CRYPTO_DUMP) > 0) {
        SIM_PRINT("\tWriting the following data(%d Byte) to target:[0x%016lX]", (int)block_length,
                  (unsigned long)target);
        SIM_PRINT("\n\t");
        for (uint32_t i = 0; i < block_length; i++)
            SIM_PRINT("%02X", block[i]);
        SIM_PRINT("\n");
    }
    const bool written =
        crb->AT && PBIC_PA_copy_buffer_to_memory(pbic, crb, target, block.data(), block_length);
    // A failed write of a CRT result gives a warning and still CC_DONE. For the other groups
    // CC_DONE is set here just after a successful write.
    if (crt) {
        if (!written)
            sim_warning(1, "ASC: operate7 error writing to target address. [0x%016lX]",
                        (unsigned long)target);
        UpdateCSB_byResult(crb->csb, CC_DONE, 0, 0, 0);
    } else if (written) {
        UpdateCSB_byResult(crb->csb, CC_DONE, 0, 0, 0);
    } else {
        sim_warning(1, "ASC: operate#1 Error writing to target data address. [0x%016lX]",
                    (unsigned long)target);
    }
}

// Reads values of the columns one slot after another from the source DDE's address.
bool read_source_values(COProcessorState *cop, COP_CRB *crb,
                        const std::vector<std::pair<AsymColumn, BIGNUM *>> &values)
{
    if (!cop || !cop->pbic || !crb->AT) return false;
    const AsymLengths lengths = asym_lengths(size_code(crb), request_fc(crb));
    uint64_t at = crb->source.address;
    // Each value is read from the start of its slot and the address then moves by the full slot. A
    // null number skips the conversion but not the slot, so the values after it keep their places.
    for (const auto &[column, number] : values) {
        const uint32_t length = lengths.bytes(column);
        std::vector<uint8_t> buffer(length + 1, 0);
        if (!PBIC_PA_copy_buffer_from_memory(cop->pbic, crb, at, buffer.data(), length)) return false;
        if (number && !BN_bin2bn(buffer.data(), (int)length, number)) return false;
        at += lengths.slot(column);
    }
    return true;
}
} // namespace

// X, Y and Z must each be a BIGNUM or null. For 256 bits they are read at offsets 0, 32 and 64
// from the source address. After a false return the numbers before the failing one may already be
// overwritten.
int op_SetValuep(COProcessorState *cop, COP_CRB *crb, void *X, void *Y, void *Z)
{
    return read_source_values(
        cop, crb, {{COL_EXTRA1, (BIGNUM *)X}, {COL_EXTRA1, (BIGNUM *)Y}, {COL_EXTRA1, (BIGNUM *)Z}});
}

// Like op_SetValuep, with P and Q following in the EXTRA2 column: for 256 bits at offsets 96 and
// 128.
int op_SetValuepq(COProcessorState *cop, COP_CRB *crb, void *X, void *Y, void *Z, void *P, void *Q)
{
    return read_source_values(cop, crb,
                              {{COL_EXTRA1, (BIGNUM *)X},
                               {COL_EXTRA1, (BIGNUM *)Y},
                               {COL_EXTRA1, (BIGNUM *)Z},
                               {COL_EXTRA2, (BIGNUM *)P},
                               {COL_EXTRA2, (BIGNUM *)Q}});
}

int preCheck_IntegerM(COProcessorState *cop, COP_CRB *crb)
{
    return integer_check(cop, crb, 1);
}

// Groups 2 and 3 share one operand list, so the choice does not change what is read; the test
// itself goes by the function code.
int preCheck_IntegerAN(COProcessorState *cop, COP_CRB *crb)
{
    return integer_check(cop, crb, asym_group(request_fc(crb)) == 3 ? 3 : 2);
}

int preCheck_IntegerCRT(COProcessorState *cop, COP_CRB *crb)
{
    return integer_check(cop, crb, 7);
}

// Returns nonzero to accept. The group picks the operand list, so a code must be in the group
// whose check it gets.
int preCheck_asymmetricCrypto(COProcessorState *cop, COP_CRB *crb)
{
    const uint32_t fc = request_fc(crb);
    switch (asym_group(fc)) {
    case 1:
        return preCheck_IntegerM(cop, crb);
    case 2:
    case 3:
        return preCheck_IntegerAN(cop, crb);
    case 7:
        return preCheck_IntegerCRT(cop, crb);
    // Groups without a check here are accepted after the warning, which leaves the answer to the
    // work function. Codes 14 and 15, for example, are computed there without an operand test.
    default:
        sim_warning(1, "ASC: pre-condition Error fn not support. fn = [0x%04x]", fc);
        return 1;
    }
}

int KEPL_ASYM_CRYPTO_CheckFunction(COProcessorState *cop, COP_CRB *crb)
{
    const uint32_t fc = request_fc(crb);
    // When the engine is served through the proxy, the client tests the operands itself, so they
    // are not read here. Code 20 has a group but is above 19 and is refused on this path.
    if (fc <= 19) return cop && cop->is_gbif ? 1 : preCheck_asymmetricCrypto(cop, crb);
    return fc == 0xF001 || fc == 0xF002;
}

// Runs in a fixed order: probe the operand area, choose the group, read the operands, compute,
// write the result. Each stage relies on the one before it and returns early when it cannot go on.
void COP_Start_ASYM_CRYPTO(EngineState *engine, COP_CRB *crb)
{
    PBICState *pbic = engine->cop->pbic;
    const uint64_t area = crb->RCSB + ASYM_OPERAND_AREA_OFFSET;
    {
        // The bytes read are thrown away. The copy just proves that the whole area can be read,
        // even where the group's operands fill a small part of it.
        std::vector<uint8_t> scratch(ASYM_OPERAND_AREA_BYTES);
        if (!crb->AT || !PBIC_PA_copy_buffer_from_memory(pbic, crb, area, scratch.data(), scratch.size())) {
            sim_warning(1, "get_cpb: error in reading CPB from MEM[0x%016lX]", (unsigned long)area);
            sim_warning(1, "AsymmetricCrypto: Get cpb Error!");
            return;
        }
    }
    const uint32_t fc = request_fc(crb);
    const int group = asym_group(fc);
    // Groups 8 to 13 have no operand list, and group 0 stands for codes above 20, which include
    // 0xF001 and 0xF002. All of them end with CC_DONE and nothing written to the target.
    if (group == 0 || group >= 8) {
        sim_warning(1, "AsymmetricCrypto: Error fn not support. fn = [0x%x]! WRITE back just for non-loop",
                    fc);
        UpdateCSB_byResult(crb->csb, CC_DONE, 0, 0, 0);
        return;
    }
    const AsymLengths lengths = asym_lengths(size_code(crb), fc);
    AsymValues values;
    if (!read_operands(pbic, crb, group, lengths, &values)) {
        // A CRT request ends with CC 0 whatever happened; the others keep what the movers recorded.
        if (group == 7) UpdateCSB_byResult(crb->csb, CC_DONE, 0, 0, 0);
        return;
    }
    AsymContext c;
    if (!c.ctx || !c.M) return;
    // False means that the code has no operation, as with 11, 12, 13 and 16. An operation that
    // failed inside libcrypto still returns true with M zero, and that zero is written as the
    // result.
    if (!asym_compute(fc, values, c.M, c.ctx)) {
        sim_warning(1, "ASC: do not support the CCW[0x%08X], WRITE back just for non-loop", crb->CCW);
        UpdateCSB_byResult(crb->csb, CC_DONE, 0, 0, 0);
        return;
    }
    write_result(crb, pbic, c.M, lengths, group == 7);
}
