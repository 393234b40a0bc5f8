// The AFU descriptor and problem-state areas of the privileged-2 window: the request sent for
// reads and writes, the process-element handle limit, bad read parity, unattached slices, and an
// AFU side that can no longer answer.
#include <gtest/gtest.h>

#include "accel/base_afu.h"
#include "accel_fixture.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

// Acknowledges every MMIO request with fixed data and a parity bit chosen by the test.
class AckingAFU : public BaseAFU
{
  public:
    AckingAFU(KEPL_AFU *slice, uint64_t data_, bool good_parity_)
        : BaseAFU(slice, "acking"), event(slice->event), data(data_), good_parity(good_parity_)
    {
    }
    void check_psl_interface() override
    {
        if (!event->mmio_valid || event->mmio_ack) return;
        requests++;
        const uint32_t parity = genoddParitybitperbits(data, 64);
        psl_afu_mmio_ack(event, data, good_parity ? parity : parity ^ 1);
    }
    AFU_EVENT *event;
    uint64_t data;
    bool good_parity;
    int requests = 0;
};

class AfuArea : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        ASSERT_TRUE(m.create());
        ASSERT_TRUE(m.attach(0, 1));
        afu = m.unit(1)->afu[0];
        event = afu->event;
    }
    void TearDown() override { Start_The_Simulation(); }
    AckingAFU *use_model(uint64_t data, bool good_parity)
    {
        delete afu->in_afu;
        AckingAFU *model = new AckingAFU(afu, data, good_parity);
        afu->in_afu = model;
        return model;
    }

    AccelMachine m;
    KEPL_AFU *afu = nullptr;
    AFU_EVENT *event = nullptr;
};

TEST_F(AfuArea, RequestsCarryTheWordAddressAndData)
{
    use_model(0x1234, true);
    uint64_t value = 0;
    ASSERT_TRUE(m.p2_read(0x2010008, &value)); // slice 0, handle 1
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(event->mmio_address, 0x4002u);
    EXPECT_EQ(event->mmio_afu_desc, 0u);
    EXPECT_EQ(event->mmio_double, 1u);
    EXPECT_EQ(event->mmio_valid, 0u) << "the acknowledgement was taken";

    ASSERT_TRUE(m.p2_write(0x1000010, 0x11223344, 4)); // slice 0 descriptor
    EXPECT_EQ(event->mmio_address, 0x4u);
    EXPECT_EQ(event->mmio_double, 0u);
    EXPECT_EQ(event->mmio_afu_desc, 1u);
    EXPECT_EQ(event->mmio_wdata, 0x1122334411223344u);
}

TEST_F(AfuArea, ProcessElementHandleLimit)
{
    AckingAFU *model = use_model(0, true);
    uint64_t value = 0x77;
    {
        SinkCapture sink;
        EXPECT_FALSE(m.p2_read(0x3DC0000, &value));
        EXPECT_NE(sink.text().find("KEPL: Invalid pehandle 476!"), std::string::npos) << sink.text();
    }
    Start_The_Simulation();
    EXPECT_EQ(value, 0x77u);
    EXPECT_EQ(model->requests, 0);
    EXPECT_TRUE(m.p2_read(0x3DB0000, &value));
    EXPECT_EQ(model->requests, 1);
}

TEST_F(AfuArea, BadReadParityIsReplacedAndRecorded)
{
    use_model(0x1234, false);
    event->par_enable = 1;
    for (bool deadb00f : {false, true}) {
        m.unit(1)->p1[0].PSL_RXCTL_An = deadb00f ? 0x8000000000000000ULL : 0;
        m.unit(1)->p1[0].PSL_SERR_An = 0;
        uint64_t value = 0;
        ASSERT_TRUE(m.p2_read(0x2000000, &value));
        EXPECT_EQ(value, deadb00f ? 0xDEADB00FDEADB00FULL : 0xFFFFFFFFFFFFFFFFULL);
        EXPECT_EQ(m.unit(1)->p1[0].PSL_SERR_An, 0x0100000000000000u);
    }
}

TEST_F(AfuArea, UnattachedSliceAndAnAfuThatCannotAnswer)
{
    AckingAFU *model = use_model(0x99, true);
    uint64_t value = 0x55;
    ASSERT_TRUE(m.p2_read(0x4000000, &value)); // slice 1 has no AFU
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(model->requests, 0);
    EXPECT_EQ(event->mmio_valid, 0u);

    // Without a model the wait ends at once with a fatal error and all ones.
    delete afu->in_afu;
    afu->in_afu = nullptr;
    {
        SinkCapture sink;
        ASSERT_TRUE(m.p2_read(0x2000000, &value));
        EXPECT_NE(sink.text().find("cannot answer the MMIO access"), std::string::npos) << sink.text();
    }
    EXPECT_EQ(value, ~0ULL);
    EXPECT_EQ(event->mmio_valid, 0u) << "the request was withdrawn";
}

} // namespace
