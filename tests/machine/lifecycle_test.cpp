// Processors and hardware threads of a machine built from the default configuration: names and
// registry, the settings Processor_Init reads, the companions of each thread, and teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/counter.h"
#include "kernel/job.h"
#include "memory/memory_map.h"
#include "processor/config/processor_options.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/register_file.h"
#include "processor/run/smt.h"
#include "processor/time/time_domain.h"
#include "processor/translation/erat.h"
#include "processor/translation/tlb.h"
#include "runtime/common.h"
#include "runtime/device_manager.h"
#include "runtime/object_registry.h"
#include "runtime/property_list.h"
#include "support/built_machine.h"
#include "support/sink_capture.h"

namespace
{

// Builds whole machines from configuration keys and checks the processors and threads that come
// out, both while a machine lives and after it is deleted. Tests that need other settings than the
// defaults pass BuiltMachine a callback that edits the property list first, then reach a processor
// through core_of, which gives null when no machine was made. The settings table runs through one
// loop, where each row brings its own keys and check function. The global standalone_mode outlives
// a machine, so that loop puts it back after a row.
ProcessorState *core_of(BuiltMachine &m, int n = 0)
{
    return m.machine ? GenericMachine__Processor(m.machine, n) : nullptr;
}

TEST(ProcessorLifecycle, ThreadsAreNamedAndRegisteredAsObjectsAndDevices)
{
    BuiltMachine m("names"); // the default: one core of 8 threads
    ProcessorState *core = core_of(m);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(BaseObject__GetType((int32_t)core->object_id), OBJECT_KIND_PROCESSOR);
    EXPECT_EQ(BaseObject__GetObj((int32_t)core->object_id), core);
    ASSERT_EQ(core->num_threads, 8u);
    for (uint32_t i = 0; i < core->num_threads; i++) {
        ThreadState *t = &core->threads[i];
        // The thread's index is appended to its processor's name "0:0", so thread 3 is "0:0:3".
        EXPECT_EQ(t->name, "0:0:" + std::to_string(i));
        EXPECT_EQ(BaseObject__GetType((int32_t)t->object_id), OBJECT_KIND_THREAD);
        EXPECT_EQ(BaseObject__GetObj((int32_t)t->object_id), t);
        // A round trip: the number stored in the thread must lead the machine's lookup back to the
        // same address, not to an equal copy.
        EXPECT_EQ(GenericMachine__Thread(m.machine, t->device_number), t);
        EXPECT_EQ(t->thread_id_in_core, (int32_t)i);
        EXPECT_EQ(t->processor, core);
        EXPECT_EQ(t->shared_processor, core);
        // The execution job and the wake counter, both named after the thread.
        ASSERT_NE(t->job, nullptr);
        // The std::string makes this a comparison of characters; two plain C strings would be
        // compared by address.
        EXPECT_EQ(job_name(t->job), std::string(t->name));
        EXPECT_EQ(counter_get(&t->wake_counter), 1);
        EXPECT_EQ(t->memory_client->thread, t);
        EXPECT_NE(t->command_table, nullptr);
    }
    EXPECT_EQ(GenericMachine__ThreadCount(m.machine), 8);
}

TEST(ProcessorLifecycle, OneThreadIsNamedLikeItsProcessor)
{
    BuiltMachine m("single", [](BuiltMachine &b) { b.set("processor/number_of_threads", "1"); });
    ProcessorState *core = core_of(m);
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->num_threads, 1u);
    EXPECT_STREQ(core->threads[0].name, "0:0");
    EXPECT_EQ(BaseObject__GetType((int32_t)core->threads[0].object_id), OBJECT_KIND_THREAD);
    // Without the index suffix the thread has the same name as its processor, so only the object
    // id and kind tell the two apart in the registry.
    EXPECT_NE(core->threads[0].object_id, core->object_id);
}

TEST(ProcessorLifecycle, QuitDeletesObjectsDomainsAndJobsOfEveryProcessor)
{
    // Allocated on the heap so that the test can end the machine's life midway and then look at
    // what is left in the global registry.
    auto *m = new BuiltMachine("quit", [](BuiltMachine &b) {
        b.set("chips", "2");
        b.set("cpus", "2");
        b.set("processor/number_of_threads", "2");
    });
    ASSERT_NE(m->machine, nullptr);
    // Two chips of two processors each make 4, which is also the bound of the loop below.
    ASSERT_EQ(GenericMachine__ProcessorCount(m->machine), 4);
    // Holds 4 processors and 8 threads. After the delete these pointers are only keys to search
    // the registry with and must not be dereferenced.
    std::vector<std::pair<int32_t, void *>> objects;
    for (int n = 0; n < 4; n++) {
        ProcessorState *core = core_of(*m, n);
        objects.push_back({OBJECT_KIND_PROCESSOR, core});
        for (uint32_t i = 0; i < core->num_threads; i++)
            objects.push_back({OBJECT_KIND_THREAD, &core->threads[i]});
    }
    ASSERT_NE(TD_find_time_domain(&m->machine->time_domains, "timebase-3"), nullptr);
    // Every object has to be found first; otherwise the -1 expected after the delete would also
    // pass for an object that was never registered.
    for (auto &[kind, object] : objects)
        EXPECT_GE(BaseObject__Find_Object(kind, object), 0);
    delete m;
    for (auto &[kind, object] : objects)
        EXPECT_EQ(BaseObject__Find_Object(kind, object), -1);
    EXPECT_EQ(currentMachine, nullptr);
}

// One machine per row: configuration, then what Processor_Init made of it.
struct InitCase {
    // Goes into the failure trace only; the machine itself is called "init" in every row.
    const char *name;
    // Applied in order on top of the default configuration, before the machine is created.
    std::vector<std::pair<const char *, const char *>> keys;
    // Removed after the keys above are set, so a key in both lists ends up absent. This lets a row
    // test a setting that is missing rather than one that has another value.
    std::vector<const char *> deleted;
    // The value standalone_mode must have once the machine is built.
    int standalone;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It is called
    // while the machine is alive and may use core_of without a null test.
    void (*check)(BuiltMachine &m);
};

const InitCase INIT_CASES[] = {
    {"real-mode bits",
     {{"processor/real_mode_address_bits", "42"}},
     {},
     0,
     [](BuiltMachine &m) { EXPECT_EQ(core_of(m)->real_mode_mask, 0x3FFFFFFFFFFull); }},
    {"real-mode bits standalone",
     {{"processor/real_mode_address_bits", "42"}, {"standalone_app", "on"}},
     {},
     1,
     [](BuiltMachine &m) { EXPECT_EQ(core_of(m)->real_mode_mask, ~0ull); }},
    {"real-mode bits 64",
     {{"processor/real_mode_address_bits", "64"}},
     {},
     0,
     [](BuiltMachine &m) { EXPECT_EQ(core_of(m)->real_mode_mask, ~0ull); }},
    {"virtual-address bits",
     {{"processor/virtual_address_bits", "68"}, {"processor/slbe_B_field_bits", "2"}},
     {},
     0,
     [](BuiltMachine &m) {
         // 68 address bits less the 28 bits of a 256 MB segment leave 40 VSID bits, which sit
         // above 12 zero bits. The next row asks for 100 bits and gets ones all the way up to bit
         // 63.
         EXPECT_EQ(core_of(m)->vsid_mask, 0xFFFFFFFFFF000ull);
         // Two field bits give (1 << 2) - 1 = 3.
         EXPECT_EQ(core_of(m)->slbe_b_mask, 3u);
     }},
    {"virtual-address bits beyond 64",
     {{"processor/virtual_address_bits", "100"}},
     {},
     0,
     [](BuiltMachine &m) { EXPECT_EQ(core_of(m)->vsid_mask, 0xFFFFFFFFFFFFF000ull); }},
    {"PIR of processor 2 at chip position 1",
     {{"chips", "2"},
      {"cpus", "2"},
      {"processor/number_of_threads", "4"},
      {"processor/PIR_bits_for_thread", "3"},
      {"processor/PIR_bits_for_processor", "5"},
      {"processor/initial/PIR", "0x777"}},
     {},
     0,
     [](BuiltMachine &m) {
         // With two processors to a chip, processors 0 and 1 are on the first chip and processor 2
         // is the first one on the second.
         ProcessorState *core = core_of(m, 2);
         EXPECT_EQ(core->chip_position, 1);
         // 0x30 is 1 << 5 | 2 << 3: chip position 1 shifted by the processor setting, and
         // processor 2 shifted by the thread setting. Processor 1 at position 0 gives 1 << 3 =
         // 0x8, and thread 3 adds its number to make 0x33.
         EXPECT_EQ(core->threads[0].PIR.rfe->desc->initial, 0x30u); // the configured value is replaced
         EXPECT_EQ(core->threads[3].PIR.value, 0x33u);              // the thread number at reset
         EXPECT_EQ(core_of(m, 1)->threads[0].PIR.rfe->desc->initial, 0x8u);
     }},
    {"PIR thread bits missing",
     {{"chips", "1"}, {"cpus", "2"}, {"processor/number_of_threads", "1"}},
     {"processor/PIR_bits_for_thread", "processor/PIR_bits_for_processor"},
     0,
     [](BuiltMachine &m) { EXPECT_EQ(core_of(m, 1)->threads[0].PIR.rfe->desc->initial, 2u); }},
    {"one processor: one time-base domain",
     {},
     {},
     0,
     [](BuiltMachine &m) {
         ASSERT_NE(core_of(m)->timebase_domain, nullptr);
         EXPECT_STREQ(core_of(m)->timebase_domain->name, "timebase");
         EXPECT_EQ(evaluate_frequency_ratio(&core_of(m)->timebase_freq, nullptr), 512000000u);
     }},
    {"two processors: a time-base domain each",
     {{"cpus", "2"}, {"processor/number_of_threads", "1"}},
     {},
     0,
     [](BuiltMachine &m) {
         EXPECT_STREQ(core_of(m, 0)->timebase_domain->name, "timebase-0");
         EXPECT_STREQ(core_of(m, 1)->timebase_domain->name, "timebase-1");
         // The name without a number belongs to the single-processor machine; here it must not
         // exist beside the numbered ones.
         EXPECT_EQ(TD_find_time_domain(&m.machine->time_domains, "timebase"), nullptr);
     }},
    {"MSR without the IP option, mask open",
     {{"processor/mask/MSR", "0xFFFFFFFFFFFFFFFF"}},
     {},
     0,
     [](BuiltMachine &m) {
         ProcessorState *core = core_of(m);
         EXPECT_EQ(core->options[PO_MSR_IP_BIT], 0u);
         EXPECT_EQ(core->msr_mask & 0x40, 0u); // the configured mask cannot add it
         // All of these bits must be present at once, which shows that an open mask leaves the
         // implemented bits alone.
         EXPECT_EQ(core->msr_mask & 0x9000000002803000ull, 0x9000000002803000ull);
     }},
    {"MSR with the IP option",
     {{"processor/mask/MSR", "0xFFFFFFFFFFFFFFFF"}, {"processor_option/MSR_IP_BIT", "TRUE"}},
     {},
     0,
     [](BuiltMachine &m) { EXPECT_EQ(core_of(m)->msr_mask & 0x40, 0x40u); }},
    {"MSR mask only removes bits",
     {{"processor/mask/MSR", "0xFFFFFFFFFFFF0FFF"}},
     {},
     0,
     [](BuiltMachine &m) { EXPECT_EQ(core_of(m)->msr_mask & 0xF000, 0u); }},
    {"SRR1 masks gain the always-implemented bits",
     {{"processor/mask/SRR1", "0x1"}, {"processor/mask/HSRR1", "0x2"}},
     {},
     0,
     [](BuiltMachine &m) {
         ProcessorState *core = core_of(m);
         // The configured 0x1 is ORed with 0x702200000. HSRR1 has a different fixed part,
         // 0x700000000, so its 0x2 becomes 0x700000002.
         EXPECT_EQ(core->srr1_mask, 0x702200001ull);
         EXPECT_EQ(core->hsrr1_mask, 0x700000002ull);
         EXPECT_EQ(core->threads[5].SRR1.rfe->desc->mask, 0x702200001ull);
         // Bit 0 is cleared before comparing, so this line checks the fixed bits and says nothing
         // about the configured one.
         EXPECT_EQ(core->threads[5].turbo.srr1_bits & ~1ull, 0x702200000ull);
     }},
    {"per-processor SLB count before the general one",
     {{"cpus", "3"}, {"processor/number_of_threads", "1"}, {"processor/2/number_of_SLB_Entries", "4"}},
     {},
     0,
     [](BuiltMachine &m) {
         // The key that carries the processor number wins for processor 2 alone; processor 1 keeps
         // the general count of 32.
         EXPECT_EQ(core_of(m, 2)->threads[0].slb_entries, 4);
         EXPECT_EQ(core_of(m, 1)->threads[0].slb_entries, 32);
     }},
};

TEST(ProcessorLifecycle, InitReadsEachSettingOnce)
{
    for (const InitCase &c : INIT_CASES) {
        // The rows share the assertions in this loop, so the row's name in the trace is what
        // identifies a failing configuration.
        SCOPED_TRACE(c.name);
        int saved = standalone_mode; // a machine takes it from "standalone_app"
        {
            BuiltMachine m("init", [&c](BuiltMachine &b) {
                for (auto &[key, value] : c.keys)
                    b.set(key, value);
                for (const char *key : c.deleted)
                    PropertyList__DeleteValue(b.list, key);
            });
            // Ends the whole test when a machine is refused, because the checks dereference its
            // processors straight away.
            ASSERT_NE(m.machine, nullptr);
            EXPECT_EQ(standalone_mode, c.standalone);
            c.check(m);
        }
        // Runs after the inner scope has destroyed the machine, so teardown still sees the mode
        // the machine was built with, and the next row starts from the old value.
        standalone_mode = saved;
    }
}

TEST(ProcessorLifecycle, CoresOwnTheirTranslationCachesAndThreadsTheirCompanions)
{
    BuiltMachine m("parts");
    ProcessorState *core = core_of(m);
    ASSERT_NE(core, nullptr);
    // At least one cache of each kind must exist before element 0 is read below.
    ASSERT_GE(core->ierat_count, 1u);
    ASSERT_GE(core->derat_count, 1u);
    EXPECT_STREQ(core->ierats[0].name, "0:0_iERAT.0");
    EXPECT_STREQ(core->derats[0].name, "0:0_dERAT.0");
    EXPECT_EQ(core->ierats[0].rows, core->ierat_entries);
    EXPECT_EQ(core->ierats[0].ways, core->ierat_depth);
    EXPECT_EQ(core->ierats[0].msr_mask, 0x50000000000040A0ull);
    ASSERT_NE(core->tlb, nullptr);
    EXPECT_STREQ(core->tlb->name, "0:0_uTLB");
    EXPECT_EQ(core->tlb->num_entries, 512);
    EXPECT_EQ(core->tlb->repl_policy, 1); // "LRU"
    EXPECT_NE(core->spr_table, nullptr);
    EXPECT_GT(core->ex_spr_count, 0);
    EXPECT_EQ(core->x_cpuState, (uint32_t)CPU_NOT_BOOTED);
    EXPECT_EQ(core->cpu_substate, 5u);
    EXPECT_EQ(core->smt_mode, (uint32_t)SMT_MODE_8);
    EXPECT_STREQ(core->type_name, "Ervik");
    EXPECT_NE(core->decoder, nullptr);

    // A thread other than the first, so companions set up for thread 0 only would be noticed.
    ThreadState *t = &core->threads[6];
    ASSERT_EQ(t->slb_entries, 32);
    for (int i = 0; i < t->slb_entries; i++)
        EXPECT_EQ(t->slb[i].thread, t);
    // Host control words by rounding mode; rounding mode 1 is toward zero, 3 toward -infinity.
    EXPECT_EQ(t->turbo.mxcsr_by_rn[1], 0x7F80u);
    EXPECT_EQ(t->turbo.fpucw_by_rn[1], 0xF7Fu);
    EXPECT_EQ(t->turbo.mxcsr_by_rn[3], 0x3F80u);
    EXPECT_EQ(t->turbo.fpucw_by_rn[3], 0x77Fu);
    EXPECT_EQ(t->turbo.fp_control_zero, 0u);
    EXPECT_EQ(t->turbo.one, 1.0);
    EXPECT_EQ(t->turbo.minus_one, -1);
    EXPECT_EQ(t->turbo.two, 2);
    for (uint64_t *counters : t->turbo.instruction_mix)
        ASSERT_NE(counters, nullptr);
    for (int32_t word : t->fpr_words)
        EXPECT_EQ(word, 3);
    EXPECT_EQ(t->FPR_INVALID_MAP.value, ~0ull);
    EXPECT_NE(t->htm, nullptr);
    EXPECT_NE(t->pmc_info, nullptr);
    EXPECT_NE(t->current_iop, nullptr);
    EXPECT_NE(t->dec_job, nullptr);
    EXPECT_NE(t->decrementer, nullptr);
    EXPECT_NE(t->heartbeat_loop, nullptr);
    EXPECT_STREQ(t->raise_lock.name, "Raise Exception");
    EXPECT_EQ(t->xlate_debug, nullptr); // translation debugging is off
    EXPECT_EQ(t->x_threadState, (uint32_t)CPU_STALLED);
    EXPECT_EQ(t->stall_reason, STALL_INITIAL_STATE);
}

TEST(ProcessorLifecycle, AnSlbOfNoEntriesDefinesNoSlbRegisters)
{
    BuiltMachine m("noslb", [](BuiltMachine &b) { b.set("processor/number_of_SLB_Entries", "0"); });
    ProcessorState *core = core_of(m);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->threads[0].slb, nullptr);
    EXPECT_EQ(core->threads[0].slb_entries, 0);
    // An exact total, so defining or dropping any register of this configuration means changing
    // it.
    EXPECT_EQ(core->threads[0].register_file->count, 221);
    EXPECT_EQ(Search_Register_File(core->threads[0].register_file, "SLBE0"), nullptr);
}

// ERAT counts the processor would stop on are refused when the machine is defined, with the
// processor's own text.
TEST(ProcessorLifecycle, BadEratCountsAreRefused)
{
    const struct {
        const char *key;
        const char *value;
        const char *message;
    } cases[] = {{"processor/number_of_iERATs", "3", "Num_of_iERATs (3) isn't a power of 2."},
                 {"processor/number_of_dERATs", "6", "Num_of_dERATs (6) isn't a power of 2."},
                 {"processor/number_of_dERATs", "0", "Num_of_dERATs or Num_of_iERATs is 0"},
                 {"processor/number_of_iERATs", "0", "Num_of_dERATs or Num_of_iERATs is 0"}};
    for (const auto &c : cases) {
        // Declared before the machine, because the refusal is reported while the machine is being
        // constructed.
        SinkCapture sink;
        BuiltMachine m("erat", [&c](BuiltMachine &b) { b.set(c.key, c.value); });
        EXPECT_EQ(m.machine, nullptr) << c.key << " " << c.value;
        // The processor's text is followed by the key and value at fault, as in: Num_of_iERATs (3)
        // isn't a power of 2. (processor/number_of_iERATs "3". Both zero cases share one text, so
        // only this suffix tells which key was refused. The search stops at the closing quote and
        // leaves open what comes after it.
        EXPECT_NE(sink.text().find(std::string(c.message) + " (" + c.key + " \"" + c.value + "\""),
                  std::string::npos)
            << sink.text();
    }
}

} // namespace
