// A programmable AFU on a bare AFU_EVENT record, with the test playing the service layer: it takes
// the commands the AFU posts and fills the AFU's groups as data and responses would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "accel/psl_interface.h"
#include "accel/quezil_afu/ded_afu.h"
#include "accel/quezil_afu/psl.h"

struct HarnessAFU : DedAFU {
    explicit HarnessAFU(AFU_EVENT *record) : DedAFU(nullptr, record, "HARNESS") {}
};

struct PostedCommand {
    uint32_t code = 0, tag = 0, size = 0, extra_a = 0;
    uint64_t address = 0;
};

class AfuHarness : public testing::Test
{
  protected:
    void SetUp() override
    {
        psl_event_reset(&record);
        afu = std::make_unique<HarnessAFU>(&record);
        psl = afu->psl;
    }
    // The command the AFU posted, taken from the record; false when none.
    bool take_command(PostedCommand *c)
    {
        uint32_t code_parity, tag_parity, extra_b;
        uint64_t address_parity;
        return psl_get_command(&record, &c->code, &code_parity, &c->tag, &tag_parity, &c->address,
                               &address_parity, &c->size, &c->extra_a, &extra_b) == PSL_SUCCESS;
    }
    // Delivers a line's data and a good response to a dispatched group.
    static void deliver(Gather_Group *g, const uint8_t *line = nullptr)
    {
        if (line) memcpy(g->buffer, line, 128);
        g->flags |= GG_DATA_COMPLETE | GG_RESPONDED;
    }
    // Counts the gather queue down n times.
    void countdown(int n)
    {
        for (int i = 0; i < n; i++)
            gather_group_decrement_delays(psl->gather_queue);
    }
    static uint32_t length(const Gather_Group *q)
    {
        uint32_t n = 0;
        for (; q; q = q->next)
            n++;
        return n;
    }

    AFU_EVENT record{};
    std::unique_ptr<HarnessAFU> afu;
    Psl *psl = nullptr;
};

// The service layer's side of MMIO and job controls, each followed by one round of the AFU.
class AfuSignals : public AfuHarness
{
  protected:
    void write(uint32_t word_address, uint64_t data, bool dbl)
    {
        ASSERT_EQ(psl_mmio_write(&record, dbl, word_address, data, 0), 0);
        afu->check_psl_interface();
        record.mmio_ack = 0;
    }
    uint64_t read(uint32_t word_address, bool dbl)
    {
        EXPECT_EQ(psl_mmio_read(&record, dbl, word_address, 0), 0);
        afu->check_psl_interface();
        uint64_t data = 0;
        uint32_t parity;
        EXPECT_EQ(psl_get_mmio_acknowledge(&record, &data, &parity), PSL_SUCCESS);
        return data;
    }
    void job(uint32_t code, uint64_t address)
    {
        ASSERT_EQ(psl_job_control(&record, code, address), 0);
        afu->check_psl_interface();
    }
    // The aux2 report of the last round: {running, done, error}; false when none was posted.
    bool aux2(uint32_t *running, uint32_t *done, uint64_t *error)
    {
        uint32_t ack, yield, tb, par, lat;
        return psl_get_aux2_change(&record, running, done, &ack, error, &yield, &tb, &par, &lat) ==
               PSL_SUCCESS;
    }
    // A dispatched group of the given kind, its command taken from the record.
    Gather_Group *dispatched(uint32_t kind, uint64_t address)
    {
        Gather_Group *g = kind == GATHER_FETCH ? psl_fetch(afu.get(), address)
                                               : psl_gather(afu.get(), kind, address, 4, 0, 0, 0);
        const uint8_t zeros[4] = {};
        if (kind == GATHER_STORE) psl_write_bytes(psl, g, address, zeros, 4);
        countdown(1);
        EXPECT_EQ(psl_attempt_dispatch(afu.get()), g);
        PostedCommand c;
        EXPECT_TRUE(take_command(&c));
        return g;
    }
    void respond(uint8_t tag, uint32_t code)
    {
        ASSERT_EQ(psl_response(&record, tag, code, 0, 0, 0), 0);
        afu->check_psl_interface();
    }
};
