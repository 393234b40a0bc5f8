// The plain accessors of the floating-point, vector and vector-scalar registers: the functional
// path of their semantics. They reach the thread through the instruction record only; no trigger
// runs and no written mark is set. An FPR write zeroes the other half of its VSR.
#include "processor/hooks/vsr_access.h"

#include "fp/fpr_invalid_map.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"

void WRITE_VSR_SIMPLE(IOPDesc *iop, uint32_t index, uint64_t high, uint64_t low, const char *)
{
    Reg128 *vsr = &iop->thread->VSR[index & 63];
    vsr->value[1] = high;
    vsr->value[0] = low;
    Update_FPR_Invalid_Map(iop, index & 63, high);
}

Vec128 READ_VSR_SIMPLE(IOPDesc *iop, uint32_t index, const char *)
{
    const Reg128 &vsr = iop->thread->VSR[index & 63];
    return Vec128{vsr.value[0], vsr.value[1]};
}

Vec128 READ_VMXR_SIMPLE(IOPDesc *iop, uint32_t index, const char *)
{
    const Reg128 &vsr = iop->thread->VSR[32 + (index & 31)];
    return Vec128{vsr.value[0], vsr.value[1]};
}

void WRITE_VMXR_SIMPLE(IOPDesc *iop, uint32_t index, uint64_t low, uint64_t high, const char *)
{
    Reg128 &vsr = iop->thread->VSR[32 + (index & 31)];
    vsr.value[0] = low;
    vsr.value[1] = high;
}

uint64_t READ_FPR_SIMPLE(IOPDesc *iop, uint32_t index, const char *)
{
    return iop->thread->VSR[index & 31].value[1];
}

void WRITE_FPR_SIMPLE(IOPDesc *iop, uint32_t index, uint64_t image, const char *operand)
{
    Reg128 *vsr = &iop->thread->VSR[index & 31];
    vsr->value[1] = image;
    vsr->value[0] = 0;
    if (operand && operand[0] == 'T') Update_FPR_Invalid_Map(iop, index & 31, image);
}
