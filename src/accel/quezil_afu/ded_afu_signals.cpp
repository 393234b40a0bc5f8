// The programmable AFU's answers to the service layer: aux2 reports, store data, interrupt
// requests, job controls, MMIO requests, responses and buffer writes.
#include <cstring>

#include "accel/kepl_trace.h"
#include "accel/psl_interface.h"
#include "accel/quezil_afu/ded_afu.h"
#include "accel/quezil_afu/psl.h"
#include "runtime/message.h"

namespace
{

// Parity checks report through the general warning call (which writes nothing) first.
void parity_machine_check(DedAFU *afu, const char *text, uint64_t code, bool spaced)
{
    KEPL_TRACE(AFU_DBG_PSL, "%s", text);
    if (spaced)
        sim_do_warning(1, "Machine Check will be asserted - encode 0x%X !!!!", static_cast<unsigned>(code));
    else
        sim_do_warning(1, "Machine Check will be asserted - encode 0x%X!!!!", static_cast<unsigned>(code));
    afu->irc_interrupt(code, 0);
    afu->pause();
}

} // namespace

// Handles whatever the service layer has left in the event, in the fixed order of the numbered
// steps. Work that can't be sent now, such as an interrupt without a free tag, stays queued and is
// tried again on the next call. Does nothing until both event and psl are set.
void DedAFU::check_psl_interface()
{
    AFU_EVENT *e = event;
    if (!e || !psl) return;
    // Sampled once, so an MMIO write in step 5 that changes the mask takes effect for these checks
    // only on the next call.
    const bool parity = reg_get_bit(PARITY_ERROR_MASK, 48) == 0;

    // 1. Aux2.
    if (static_cast<uint32_t>(running) != e->job_running ||
        static_cast<uint32_t>(done_pending) != e->job_done || error != e->job_error ||
        static_cast<uint32_t>(read_lat) != e->read_lat ||
        static_cast<uint32_t>(tb_request) != e->tb_request) {
        uint32_t run = static_cast<uint32_t>(running), done = 0;
        // A finished job is reported with running at 0 and done at 1 in the same report, so the
        // two are never sent as 1 together.
        if (done_pending) {
            running = 0;
            run = 0;
            done = 1;
        }
        psl_afu_aux2_change(e, run, done, static_cast<uint32_t>(ack_llcmd), error,
                            static_cast<uint32_t>(yield), static_cast<uint32_t>(tb_request),
                            static_cast<uint32_t>(par_enable), static_cast<uint32_t>(read_lat));
        // Done and error are one-time reports. If the event still holds them as set on the next
        // call, the comparison above differs again and a second report takes them back to 0.
        done_pending = 0;
        error = 0;
    }

    // 2. Store data the service layer asks for.
    if (e->buffer_read) {
        Gather_Group *g =
            gather_group_find_tag(psl->dispatched_queue, static_cast<uint8_t>(e->buffer_read_tag));
        if (!g) {
            // The buffer can only come from a dispatched group, so an unknown tag sends nothing.
            sim_error("Unable to find active PSL command. Line 683, Tag:%u", e->buffer_read_tag);
        } else if (!e->buffer_rdata_valid) {
            uint16_t both = 0;
            uint8_t parity_bytes[2];
            genoddParityBufferInterface(e, 128, g->buffer, &both, 1);
            memcpy(parity_bytes, &both, 2);
            // The group is marked as handed over only when the interface accepts the data;
            // otherwise the flag stays clear.
            if (psl_afu_read_buffer_data(e, 128, g->buffer, parity_bytes) == PSL_SUCCESS) {
                g->flags |= GG_DATA_HANDED;
                KEPL_TRACE(AFU_DBG_PSL, "Sent write data over PSL interface, Tag:%u", g->tag);
            }
        }
    }

    // 3. The interrupt request at the head of the queue.
    if (interrupts && !interrupts->sent) {
        uint8_t tag;
        if (psl_get_tag(psl, &tag)) {
            const uint64_t source = interrupts->source;
            // The source number goes out with parity over 64 bits, the tag with parity over 8 and
            // the command code 0 with parity over 13.
            if (psl_afu_command(e, tag, genoddParitybitperbits(tag, 8), 0, genoddParitybitperbits(0, 13),
                                source, genoddParitybitperbits(source, 64), 0, 0, 0) == PSL_SUCCESS) {
                KEPL_TRACE(AFU_DBG_PSL, "Sent interrupt over PSL interface, Tag:%u Code:0x%X", tag,
                           static_cast<unsigned>(source));
                // Step 6 recognises the answer by this tag, since an interrupt has no gather group
                // to be found by.
                interrupts->tag = tag;
                interrupts->sent = 1;
            } else {
                // The tag must go back when the send fails, because the next attempt draws a new
                // one and this one would be lost.
                psl_release_tag(psl, tag);
            }
        }
    }

    // 4. Job control.
    if (e->job_valid) {
        if (parity && !detectoddParity(e->job_address, e->job_address_parity, 64, 1))
            parity_machine_check(this, "AFU Detected Parity Error on Control Interface (haX_jea) from PSL!!!",
                                 0x20010, false);
        if (parity && !detectoddParity(e->job_code, e->job_code_parity, 8, 1))
            parity_machine_check(
                this, "AFU Detected Parity Error on Control Interface (haX_jcom) from PSL!!!", 0x20010, true);
        const uint64_t a = e->job_address;
        const unsigned long la = static_cast<unsigned long>(a);
        switch (e->job_code) {
        case 0x01:
            KEPL_TRACE(AFU_DBG, "JOB:\tSnoop_si:\t0x%04X", static_cast<unsigned>(a & 0x1FFF));
            break;
        case 0x02:
            KEPL_TRACE(AFU_DBG, "JOB:\tSnoop_ms:\t0x%04X", static_cast<unsigned>(a & 0x1FFF));
            break;
        case 0x03:
            KEPL_TRACE(AFU_DBG, "JOB:\tSnoop_mi:\t0x%04X", static_cast<unsigned>(a & 0x1FFF));
            break;
        case 0x0C:
            KEPL_TRACE(AFU_DBG, "JOB:\tSave:\t0x%016lX", la);
            break;
        case 0x16:
            KEPL_TRACE(AFU_DBG, "JOB:\tLoad:\t0x%016lX", la);
            break;
        case 0x60:
            KEPL_TRACE(AFU_DBG, "JOB:\tStop");
            break;
        case 0x42:
            KEPL_TRACE(AFU_DBG, "JOB:\tTimeBaseRequest:\t0x%016lX", la);
            // Ends the pending request; the next call reports the changed tb_request through aux2
            // if it differs from the event.
            tb_request = 0;
            break;
        case 0x80:
            KEPL_TRACE(AFU_DBG, "JOB:\tReset");
            job_reset();
            break;
        case 0x90:
            KEPL_TRACE(AFU_DBG, "JOB:\tStart:\t0x%016lX", la);
            // Keeps the job's address in psl and marks the job as running, which the next call's
            // step 1 reports. It doesn't call start(); that happens on a write to AFU_GO or
            // AFU_STEP in reg_mmio_write.
            psl->fetch_address = a;
            running = 1;
            break;
        default:
            break;
        }
        e->job_valid = 0;
    }

    // 5. MMIO.
    if (e->mmio_valid) {
        e->mmio_valid = 0;
        if (e->mmio_read) {
            const uint32_t size = e->mmio_double ? 8 : 4;
            const uint64_t value = reg_mmio_read(e->mmio_address, size);
            KEPL_TRACE(AFU_DBG_PSL, "MMIO read event received Offset:0x%X Bytes:%u", e->mmio_address, size);
            psl_afu_mmio_ack(e, value, genoddParitybitperbits(value, 64));
        } else {
            const uint32_t bytes = e->mmio_double ? 8 : 4;
            uint8_t data[8];
            // Big-endian order puts the least significant byte last, where reg_mmio_write looks
            // for the step and resume bits: a value of 2 written to AFU_STEP arrives with a last
            // byte of 2 and means step.
            uint_to_data(e->mmio_wdata, data, bytes, AFU_BIG_ENDIAN);
            KEPL_TRACE(AFU_DBG_PSL, "MMIO write event received Offset:0x%X Bytes:%u", e->mmio_address, bytes);
            if (parity &&
                !detectoddParity(e->mmio_wdata, e->mmio_wdata_parity, static_cast<uint8_t>(8 * bytes), 1))
                parity_machine_check(this, "AFU Detected Parity Error on MMIO Write (haX_mmdata) from PSL!!!",
                                     0x20020, false);
            if (parity && !detectoddParity(e->mmio_address, e->mmio_address_parity, 24, 1))
                parity_machine_check(this, "AFU Detected Parity Error on MMIO Write (haX_mmad) from PSL!!!",
                                     0x20020, false);
            reg_mmio_write(e->mmio_address, bytes, data);
            // The write is acknowledged whether or not reg_mmio_write accepted it, as its return
            // value isn't used.
            psl_afu_mmio_ack(e, e->mmio_wdata, 0);
        }
    }

    // 6. Response.
    if (e->response_valid) {
        const uint32_t code = e->response_code;
        const uint32_t tag = e->response_tag;
        // Interrupts are checked before the groups, since their tags would not match a group and
        // would end in the error below.
        if (interrupts && interrupts->sent && interrupts->tag == tag) {
            e->response_valid = 0;
            KEPL_TRACE(AFU_DBG_PSL, "Response event %u received, Tag:%u", code, tag);
            psl_release_tag(psl, interrupts->tag);
            if (code == 0) {
                AfuInterrupt *head = interrupts;
                interrupts = head->next;
                delete head;
            } else {
                // Any code but 0 leaves the request at the head of the queue, to be sent again
                // with a fresh tag. The old tag has already been released above.
                interrupts->sent = 0;
            }
            // Leaves the whole function, so a buffer write in the same event isn't handled in this
            // call.
            return;
        }
        KEPL_TRACE(AFU_DBG_PSL, "Response event %u received, Tag:%u", code, tag);
        if (parity && !detectoddParity(tag, e->response_tag_parity, 8, 1))
            parity_machine_check(this,
                                 "AFU Detected Parity Error on Response Interface (haX_rtag) from PSL!!!",
                                 0x20010, false);
        Gather_Group *g = psl_find_tag_group(psl, static_cast<uint8_t>(tag));
        e->response_valid = 0;
        if (!g) {
            sim_error("Unable to find active PSL command. Line 886, Tag:%u", tag);
            return;
        }
        g->response_code = code;
        switch (g->gather_type) {
        case GATHER_LOAD_RESERVE:
        case GATHER_STORE_CONDITIONAL:
        case GATHER_FLUSH:
        case GATHER_DCBST:
        case GATHER_DCBT:
        case GATHER_DCBTST:
        case GATHER_ZERO:
            // Lets decoding go on once one of these operations is answered, whatever the response
            // code; loads and fetches don't touch decode_state here.
            decode_state = DECODE_GO;
            break;
        default:
            break;
        }
        const uint32_t kind = g->gather_type;
        bool skip_cr = false;
        switch (code) {
        case 0:
            // Only code 0 counts as responded, and a load group needs this flag before it can be
            // deleted below.
            g->flags |= GG_RESPONDED;
            break;
        case 1:
            irc_interrupt(0x22000, 0), pause();
            break;
        case 3:
            irc_interrupt(kind == GATHER_FETCH ? 0x40000 : 0x21000, 0), pause();
            break;
        case 4:
            irc_interrupt(0x20800, 0), pause();
            break;
        case 5:
            reg_set_uint64(CR, 0);
            // Without this, the store conditional line after the switch would overwrite the zero
            // in CR with 0x20000000.
            skip_cr = true;
            break;
        case 6:
            // Codes 6, 7 and 8 set STATUS bit 64 minus the code, that is 58, 57 and 56. Each stays
            // set until an MMIO write of 1 to that bit clears it.
            reg_set_bit(STATUS, 58, 0);
            break;
        case 7:
            reg_set_bit(STATUS, 57, 0);
            break;
        case 8:
            reg_set_bit(STATUS, 56, 0);
            break;
        default:
            break;
        }
        if (kind == GATHER_STORE_CONDITIONAL && !skip_cr) reg_set_uint64(CR, 0x20000000);
        // A machine check may have deleted the group (a fetch or a consumed load); find it again.
        g = psl_find_tag_group(psl, static_cast<uint8_t>(tag));
        if (g && kind != GATHER_FETCH) {
            // A load group must outlive its response until its data has been consumed, so it needs
            // both flags. Other kinds, apart from fetches, are finished as soon as any response
            // arrives.
            if (kind != GATHER_LOAD || ((g->flags & GG_RESPONDED) && (g->flags & GG_CONSUMED))) {
                // Drop the second pointer first, or fetch_group would be left pointing at a
                // deleted entry.
                if (g == fetch_group) fetch_group = nullptr;
                psl_delete_entry(psl, &g, 0);
            }
        }
        // Bit 51 is set once no dispatched group is still waiting for a response, so this has to
        // come after the flags and the deletion above.
        if (!gather_group_resp_pending(psl->dispatched_queue)) reg_set_bit(STATUS, 51, 0);
    }

    // 7. Buffer write.
    if (e->buffer_write) {
        const uint32_t tag = e->buffer_write_tag;
        KEPL_TRACE(AFU_DBG_PSL, "Buffer write event of %d bytes received, Tag:%u",
                   static_cast<int>(e->buffer_write_length), tag);
        if (parity && !detectoddParity(tag, e->buffer_write_tag_parity, 8, 1))
            parity_machine_check(this,
                                 "AFU Detected Parity Error on Buffer Interface (haX_bwtag) from PSL!!!",
                                 0x20080, false);
        uint16_t wparity;
        memcpy(&wparity, e->buffer_wparity, 2);
        if (parity && !detectoddParityBufferInterface(e, e->buffer_write_length, e->buffer_wdata, wparity, 1))
            parity_machine_check(this,
                                 "AFU Detected Parity Error on Buffer Interface (haX_bwdata) from PSL!!!",
                                 0x20080, true);
        Gather_Group *g = psl_find_tag_group(psl, static_cast<uint8_t>(tag));
        // Cleared before the tag test, so that a write with an unknown tag is reported once and
        // not taken up again.
        e->buffer_write = 0;
        if (!g) {
            sim_error("Unable to find active PSL command. Line 977, Tag:%u", tag);
            return;
        }
        // Both offsets are kept inside their 128-byte buffers.
        const uint32_t from = e->buffer_write_address & 0x3F;
        const uint32_t to = e->buffer_write_address & 0x7F;
        // The copy is cut to what fits after both offsets. Address 0x1040 gives from 0 and to
        // 0x40, so a 64-byte group fills the second half of its buffer; address 0x50 gives from 16
        // and to 80, so at most 48 bytes are copied.
        uint32_t n = g->length;
        if (n > 128 - from) n = 128 - from;
        if (n > 128 - to) n = 128 - to;
        memcpy(g->buffer + to, e->buffer_wdata + from, n);
        g->flags |= GG_DATA_COMPLETE;
    }
}
