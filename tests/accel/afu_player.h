// Plays the AFU side of a slice's event record for the service tests: posts commands with good
// parity, answers requests for write data from a buffer of its own, keeps the read data it is
// given, and collects the responses in the order they arrive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "accel/kepl.h"
#include "accel/psl_interface.h"
#include "accel_fixture.h"

struct AfuPlayer {
    explicit AfuPlayer(KEPL_AFU *slice_) : slice(slice_), event(slice_->event) {}

    // Posts a command; false when the slot is still occupied.
    bool command(uint32_t code, uint32_t tag, uint64_t address, uint32_t size)
    {
        return psl_afu_command(event, tag, genoddParitybitperbits(tag, 8), code,
                               genoddParitybitperbits(code, 13), address, genoddParitybitperbits(address, 64),
                               size, 0, 0) == PSL_SUCCESS;
    }
    // The AFU's reaction to what the service layer left in the record.
    void react()
    {
        if (event->response_valid) {
            responses.emplace_back(event->response_tag, event->response_code);
            event->response_valid = 0;
        }
        if (event->buffer_write) {
            memcpy(read_data, event->buffer_wdata, 128);
            read_tag = event->buffer_write_tag;
            read_length = event->buffer_write_length;
            event->buffer_write = 0;
        }
        if (event->buffer_read && !event->buffer_rdata_valid) {
            uint8_t parity[2];
            uint16_t both = 0;
            genoddParityBufferInterface(event, 128, write_data, &both, 1);
            memcpy(parity, &both, 2);
            psl_afu_read_buffer_data(event, 128, write_data, parity);
            event->buffer_read = 0;
        }
    }
    // n service steps, the AFU reacting after each.
    void steps(int n)
    {
        for (int i = 0; i < n; i++) {
            slice->check_interface();
            react();
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> take()
    {
        std::vector<std::pair<uint32_t, uint32_t>> taken;
        taken.swap(responses);
        return taken;
    }

    KEPL_AFU *slice;
    AFU_EVENT *event;
    std::vector<std::pair<uint32_t, uint32_t>> responses; // (tag, code)
    uint8_t write_data[128] = {};
    uint8_t read_data[128] = {};
    uint32_t read_tag = 0, read_length = 0;
};

// Counts the message interrupts sent through a chip's interrupt hook and keeps their sources.
struct HookCapture {
    static int take(void *data, int32_t operation, int32_t, uint64_t argument)
    {
        if (operation == 3) static_cast<HookCapture *>(data)->sources.push_back(argument);
        return 1;
    }
    std::vector<uint64_t> sources;
};

// A unit with slice 0 attached (the programmable class without its model), played by an
// AfuPlayer; the store lock is dropped afterwards.
class SliceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        ASSERT_TRUE(m.create());
        ASSERT_TRUE(m.attach(0, 1));
        unit = m.unit(1);
        afu = unit->afu[0];
        m.recorder(0)->drop_model();
        player = std::make_unique<AfuPlayer>(afu);
    }
    void TearDown() override
    {
        kepl_store_locked = 0;
        Start_The_Simulation();
    }

    AccelMachine m;
    KEPL *unit = nullptr;
    KEPL_AFU *afu = nullptr;
    std::unique_ptr<AfuPlayer> player;
};
