// The generic prefetch engine: configuration ("pe_" keys of a slice's section), detection and
// stream tables, the issue queue and its job "pe", scoring through the lines' marks, reports.
#include "cache/shared/pe.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cache/cache_basic.h"
#include "cache/cache_trans.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

// Learns strided miss patterns and turns them into prefetch calls on the owning slice. A miss
// first tries to step an existing stream of its region; failing that, it trains the detection
// tables, and a repeated stride starts a stream. The stream's state selects a row saying how far
// ahead and how many addresses to queue. issue_job pops that queue, drops addresses the stream has
// passed and calls the slice, while in_flight tracks calls until GPE_record_finish. The GPE_record
// functions score results through marks kept in the cache lines, where a victim must be recorded
// before its replacement is inserted.
const IDNamePair peStateName[] = {
    {0, "Invalid  "}, {1, "HW-Start "}, {2, "HW-Trans1"}, {3, "HW-Trans2"},
    {4, "HW-Trans3"}, {5, "HW-Trans4"}, {6, "HW-Stable"}, {0, nullptr},
};

namespace
{

// Head of a list threaded through GPEConfig::next. GPE_delete leaves the records alone, so they
// outlive the engines.
GPEConfig *all_configs = nullptr;

// One bit of CacheLine::busy, so it must be set and cleared by mask without touching the other
// bits. It marks a prefetched line that pushed out a line which was then missed.
constexpr uint8_t HARMFUL = 0x08;

// Rounds up: 128 gives 7, 100 also gives 7, and both 0 and 1 give 0.
uint32_t log2_of(uint64_t v)
{
    uint32_t n = 0;
    while ((1ull << n) < v)
        n++;
    return n;
}

bool power_of_two(uint64_t v)
{
    return v && !(v & (v - 1));
}

uint32_t to_u32(PropertyList *list, const char *section, int32_t index, const char *key, uint64_t value)
{
    return (uint32_t)get_plist_int_wd(list, section, index, key, value);
}

// Keys are built as prefix_name, for example pe_dtable0_entries. Most values are narrowed to 8
// bits, so an associativity of 256 becomes 0 and is then caught by the power-of-two check in
// GPE_config_fix.
void read_geometry(GPEDTableConfig *g, PropertyList *list, const char *section, int32_t index,
                   const char *prefix, uint32_t entries, uint32_t tag_bits)
{
    char key[64];
    auto field = [&](const char *name, uint64_t value) {
        snprintf(key, sizeof key, "%s_%s", prefix, name);
        return to_u32(list, section, index, key, value);
    };
    g->entries = field("entries", entries);
    g->associativity = (uint8_t)field("associativity", 4);
    g->start_up_misses = (uint8_t)field("start_up_misses", 2);
    g->addr_shift = (uint8_t)field("addr_shift_bits", 7);
    g->tag_shift = (uint8_t)field("tag_shift_bits", 20);
    g->tag_bits = (uint8_t)field("tag_bits", tag_bits);
    g->min_page_bits = (uint8_t)field("min_page_bits", 0);
}

// Derives the masks and shifts used by key_of and set_of. Entries and associativity must already
// be known to be powers of two, since the set mask is formed by subtraction.
void fix_geometry(GPEDTableConfig *g, const GPEConfig *c)
{
    // A shift by 64 or more is undefined in C++, hence the explicit cases here and for the tag
    // mask.
    g->addr_mask = g->addr_shift >= 64 ? 0 : ~0ull << g->addr_shift;
    g->tag_mask = g->tag_bits >= 64 ? ~0ull : ((1ull << g->tag_bits) - 1) << g->tag_shift;
    // Lines the lowest tag bits up with the set number, already multiplied by the ways. With 16
    // entries, 4 ways and a tag shift of 20, the index shift is 18 and the set mask is 12, so
    // address bits 20 and 21 land in bits 2 and 3 and yield 0, 4, 8 or 12.
    g->index_shift = (uint8_t)(g->tag_shift - log2_of(g->associativity));
    g->set_mask = g->entries - g->associativity;
    if (c->tables_shared) {
        g->source_shift = 0;
        g->source_mask = 0;
    } else {
        g->source_shift = (uint8_t)log2_of(g->associativity);
        g->index_shift = (uint8_t)(g->index_shift + log2_of(c->sources));
        // The source number occupies only the bits below the tag, so it can't disturb the address
        // part of a key.
        g->source_mask = (1ull << g->tag_shift) - 1;
    }
}

// Two addresses share a key when their tag bits agree; with a tag shift of 20 that means the same
// 1 MB region. Shared tables have a zero source mask, so all sources then train and step the same
// entries.
uint64_t key_of(const GPEDTableConfig *g, uint32_t source, uint64_t a)
{
    return (a & g->tag_mask) | (source & g->source_mask);
}

// Returns the index of the set's first way, not a set number, so callers add the way directly.
uint32_t set_of(const GPEDTableConfig *g, const GPEConfig *c, uint32_t source, uint64_t a)
{
    uint64_t high = c->tables_shared ? 0 : (uint64_t)source << g->source_shift;
    return (uint32_t)((high | (a >> g->index_shift)) & g->set_mask);
}

void count(GenericPE *e, uint32_t index, uint64_t n = 1)
{
    e->stats->counter[index] += n;
}

// Declared ahead because the calls form a cycle: activate calls issuer_insert, which may call
// start_stream, which calls activate.
void issuer_insert(GenericPE *e, GPESTEntry *s);
void start_stream(GenericPE *e, uint64_t address, uint32_t source, int32_t stride, uint32_t page_shift,
                  uint8_t write);

// Runs after a stream is created or stepped, and either queues its next prefetches or frees it.
// Callers must not count on the entry still being live afterwards.
void activate(GenericPE *e, GPESTEntry *s)
{
    const GPEConfig *c = e->config;
    uint32_t first = set_of(&c->stable, c, s->source, s->address);
    for (uint32_t w = 0; w < c->stable.associativity; w++) {
        GPESTEntry *o = e->streams + first + w;
        // Two live streams with one key would prefetch the same region twice, so the one being
        // activated gives way by returning to state 0.
        if (o != s && o->state && o->key == s->key) {
            count(e, GPES_DUPLICATES);
            s->state = 0;
            return;
        }
    }
    // Set before the stopped test, so a stopped stream that is still being stepped stays recent
    // and isn't chosen as a victim.
    s->last = tsim_now();
    if (s->stopped) return;
    // Counters are laid out as 7 states for kind 0 followed by 7 for kind 1, so state 2 of a
    // sequential stream is at offset 9.
    count(e, GPES_STATES + 7 * s->kind + s->state);
    issuer_insert(e, s);
}

// The address is the next one expected, one stride past the access that proved the pattern. Takes
// a free way of the set if there is one, otherwise the way with the oldest last.
void start_stream(GenericPE *e, uint64_t address, uint32_t source, int32_t stride, uint32_t page_shift,
                  uint8_t write)
{
    const GPEConfig *c = e->config;
    uint32_t first = set_of(&c->stable, c, source, address);
    GPESTEntry *s = nullptr;
    for (uint32_t w = 0; w < c->stable.associativity && !s; w++)
        if (!e->streams[first + w].state) s = e->streams + first + w;
    if (s) {
        // Despite the counter names, this one counts taking a free way; GPES_REAL_VICTIM counts
        // displacing a live stream.
        count(e, GPES_LRU_VICTIM);
    } else {
        s = e->streams + first;
        for (uint32_t w = 1; w < c->stable.associativity; w++)
            if (e->streams[first + w].last < s->last) s = e->streams + first + w;
        count(e, GPES_REAL_VICTIM);
    }
    s->address = address;
    s->source = (uint16_t)source;
    s->stride = stride;
    s->page_shift = (uint8_t)page_shift;
    s->write = write;
    s->state = 1;
    // Widened to 64 bits before negation, because the most negative 32-bit stride has no positive
    // 32-bit counterpart.
    uint64_t magnitude = (uint64_t)(stride < 0 ? -(int64_t)stride : stride);
    s->kind = magnitude == c->line_size ? 1 : 0;
    count(e, s->kind ? GPES_SEQ_STREAMS : GPES_STRIDE_STREAMS);
    s->stopped = 0;
    uint64_t bucket = magnitude >> c->line_shift;
    // Strides below 32 lines get their own bucket, longer ones share logarithmic buckets. With
    // 128-byte lines, a stride of 4096 is 32 lines and goes to log2(2) + 32 = 33. The cap at 63
    // keeps the index inside the histogram, which ends just before GPES_BUMPED.
    if (bucket >= 32) bucket = log2_of(bucket / 32 + 1) + 32 > 63 ? 63 : log2_of(bucket / 32 + 1) + 32;
    count(e, GPES_STRIDE_HIST + (uint32_t)bucket);
    s->key = key_of(&c->stable, source, address);
    activate(e, s);
}

// Queues the addresses of the stream's current row. Distances are zero-based after GPE_config_fix,
// so distance 0 with count 1 requests s->address itself.
void issuer_insert(GenericPE *e, GPESTEntry *s)
{
    const GPEConfig *c = e->config;
    const GPEStateRow &r = c->rows[s->state];
    // Bucket 16 gathers every larger distance, so the index can't run into the stride histogram
    // that follows.
    count(e, GPES_DIST_HIST + (r.distance < 16 ? r.distance : 16));
    for (uint32_t i = 0; i < r.count; i++) {
        // The product is signed and the sum unsigned, so a negative stride wraps to the correct
        // lower address.
        uint64_t f = s->address + (uint64_t)((int64_t)s->stride * (int64_t)(r.distance + i));
        if ((f >> s->page_shift) != (s->address >> s->page_shift)) {
            count(e, GPES_OUT_OF_BOUNDS);
            // Leaving the page ends the stream when crossing is off. Requests queued earlier in
            // this loop stay queued.
            if (!c->allow_cross_page) {
                s->state = 0;
                return;
            }
            // An address in another tag region has a different key, so later accesses there would
            // not find this entry. A new stream is started at that address instead.
            if ((f >> c->stable.tag_shift) != (s->address >> c->stable.tag_shift)) {
                count(e, GPES_SALVAGED);
                s->address = f;
                // Makes this entry the oldest in its set, first in line for replacement;
                // start_stream may even pick this very entry, which works because its arguments
                // are passed by value. With the default first row the new stream requests f
                // itself, so the recursion stops after one level.
                s->last = 0;
                start_stream(e, f, s->source, s->stride, s->page_shift, s->write);
                return;
            }
        }
        GPERequest *q;
        // The limit is on prefetches already issued and not finished, not on the length of the
        // queue.
        if (e->in_flight >= e->capacity) {
            // Without bumping, the new request is dropped. With it, the oldest queued request is
            // unlinked and its record reused for the new address, so the queue doesn't grow.
            if (!c->full_queue_bump || !e->head) {
                count(e, GPES_BUMPED);
                continue;
            }
            q = e->head;
            e->head = q->next;
            if (!e->head) e->tail = nullptr;
            count(e, GPES_OVERWRITTEN);
        } else {
            q = static_cast<GPERequest *>(FastMalloc_Get(e->pool));
        }
        q->next = nullptr;
        // Points at a table slot that stays allocated until GPE_delete, so the pointer remains
        // valid while the request waits.
        q->stream = s;
        q->address = f;
        q->source = s->source;
        q->write = s->write;
        if (e->tail)
            e->tail->next = q;
        else
            e->head = q;
        e->tail = q;
        job_set(e->job, 0);
    }
}

// A stream of the access's set whose key is the access's: advanced by one stride and activated.
bool stream_hit(GenericPE *e, uint32_t source, uint64_t pa, bool clear_stop)
{
    const GPEConfig *c = e->config;
    uint64_t key = key_of(&c->stable, source, pa);
    uint32_t first = set_of(&c->stable, c, source, pa);
    for (uint32_t w = 0; w < c->stable.associativity; w++) {
        GPESTEntry *s = e->streams + first + w;
        if (!s->state || s->key != key) continue;
        // A miss shows that prefetched data didn't cover the access, so issuing resumes. Hits pass
        // false and step a stopped stream without restarting it.
        if (clear_stop) s->stopped = 0;
        // Moves by exactly one stride whatever address was accessed, since matching is by region
        // only. The key is rebuilt next because the step may change the tag bits.
        s->address += (uint64_t)(int64_t)s->stride;
        s->key = key_of(&c->stable, s->source, s->address);
        count(e, s->kind ? GPES_SEQ_HITS : GPES_STRIDE_HITS);
        // A next of 0 means the state has no successor, and the stream stays where it is.
        if (c->rows[s->state].next) s->state = c->rows[s->state].next;
        activate(e, s);
        return true;
    }
    return false;
}

// Body of the job: it never returns and sleeps while the queue is empty.
void issue_job(void *argument)
{
    auto *e = static_cast<GenericPE *>(argument);
    counter_s *wake = job_counter(e->job);
    for (;;) {
        // A loop rather than a single test, so a wake-up that finds no request just waits again.
        while (!e->head) {
            counter_set(wake, 1);
            counter_stop(wake);
        }
        GPERequest *q = e->head;
        // Unlinked before the callback, so issuer_insert can change the queue during the call
        // without reaching this request.
        e->head = q->next;
        if (!e->head) e->tail = nullptr;
        GPESTEntry *s = q->stream;
        // Requests behind the stream come too late to help. With a stride of 128 and the stream
        // now at 0x1200, a queued 0x1180 is dropped; for negative strides the comparison is
        // reversed.
        bool ahead = s->stride > 0 ? q->address >= s->address : q->address <= s->address;
        if (ahead) {
            e->in_flight++;
            count(e, GPES_ISSUED);
            // Nonzero means the line was already there, a sign that this stream is fetching what
            // the slice holds. If configured, it then stays stopped until a miss steps it.
            if (e->callback(e->owner, q->source, q->address, q->write))
                s->stopped = e->config->hit_stop_issuer;
            FastMalloc_Put(e->pool, q);
            // Paces issued prefetches; aged-out requests cost no time.
            if (e->config->issue_cycles) current_delay_ticks(e->config->issue_cycles);
        } else {
            count(e, GPES_AGED_OUT);
            FastMalloc_Put(e->pool, q);
        }
    }
}

} // namespace

// Reads the raw settings, with times in cycles and distances counted from one. GPE_config_fix must
// convert them before an engine uses the record.
GPEConfig *GPE_config_init(PropertyList *list, const char *section, int32_t index)
{
    auto *c = QUARN_ZALLOC(1, GPEConfig);
    char name[96];
    snprintf(name, sizeof name, "%s/%d", section, index);
    c->name = strdup(name); // interned: lives as long as the record list
    c->next = all_configs;
    all_configs = c;
    auto flag = [&](const char *key, int value) {
        return (uint8_t)(get_plist_bit_wd(list, section, index, key, value) ? 1 : 0);
    };
    c->tables_shared = flag("pe_dtables_shared", 1);
    c->one_miss_for_unit = flag("pe_one_miss_for_unit", 1);
    c->allow_cross_page = flag("pe_allow_cross_page", 0);
    c->full_queue_bump = flag("pe_full_queue_bump", 0);
    c->hit_stop_issuer = flag("pe_hit_stop_issuer", 1);
    c->ignore_pref_miss = flag("pe_ignore_pref_miss", 0);
    c->max_retries = (uint16_t)to_u32(list, section, index, "pe_max_retries", 0);
    c->sources = (uint16_t)to_u32(list, section, index, "pe_num_srcs", 1);
    c->line_size = (uint16_t)to_u32(list, section, index, "pe_line_size", 128);
    c->max_prefs = (uint16_t)to_u32(list, section, index, "pe_max_prefs", 32);
    c->distance = (uint16_t)to_u32(list, section, index, "pe_pref_dist", 10);
    c->max_distance = (uint16_t)to_u32(list, section, index, "pe_max_pref_dist", 16);
    c->min_distance = (uint16_t)to_u32(list, section, index, "pe_min_pref_dist", 1);
    c->num_dtables = (uint16_t)to_u32(list, section, index, "pe_num_dtables", 1);
    c->dtables = QUARN_ZALLOC(c->num_dtables ? c->num_dtables : 1, GPEDTableConfig);
    for (uint32_t i = 0; i < c->num_dtables; i++) {
        char prefix[32];
        snprintf(prefix, sizeof prefix, "pe_dtable%u", i);
        read_geometry(c->dtables + i, list, section, index, prefix, 16, 20);
    }
    GPEDTableConfig &st = c->stable;
    st.entries = to_u32(list, section, index, "pe_stable_entries", 16);
    st.associativity = (uint8_t)to_u32(list, section, index, "pe_stable_associativity", 4);
    c->stable_step = (uint8_t)to_u32(list, section, index, "pe_stable_step_size", 1);
    st.addr_shift = (uint8_t)to_u32(list, section, index, "pe_stable_addr_shift_bits", 7);
    st.tag_shift = (uint8_t)to_u32(list, section, index, "pe_stable_tag_shift_bits", 20);
    st.tag_bits = (uint8_t)to_u32(list, section, index, "pe_stable_tag_bits", 57);
    c->one_cycle = 1;
    c->reissue_cycles = to_u32(list, section, index, "reissue_cycles", 1);
    c->issue_cycles = to_u32(list, section, index, "issue_cycles", 1);
    c->histogram_width = to_u32(list, section, index, "histogram_width", 32);
    // The default rows continue one another. With distance 10 and first expected address A, state
    // 1 requests A; each hit then moves one stride: state 2 requests A+1 to A+6 strides, state 3
    // A+7 to A+11, and state 6 A+12, adding one per step from then on.
    uint16_t d = c->distance;
    c->rows[1] = {1, 1, 2};
    c->rows[2] = {1, (uint8_t)(d / 2 + 1), 3};
    c->rows[3] = {(uint16_t)(d / 2 + 1), (uint8_t)(d / 2), 6};
    c->rows[6] = {d, c->stable_step, 6};
    // States 1 to 5 can be overridden by text of the form distance,count,next. State 6 is set only
    // by pe_pref_dist and pe_stable_step_size.
    for (uint32_t s = 1; s <= 5; s++) {
        char key[40];
        snprintf(key, sizeof key, "pe_state_%s", ID2Name(peStateName, (int32_t)s));
        const char *text = get_plist_string(list, section, index, key);
        if (!text) continue;
        int distance = 0, n = 0;
        char next[32] = "";
        if (sscanf(text, "%d,%d,%31s", &distance, &n, next) != 3) continue;
        // The names are padded with blanks but %s stops at one, so the comparison is by prefix.
        // HW-Start, at 8 letters, is the shortest full name, hence the minimum length. Text that
        // names no state leaves the default row in place.
        for (uint32_t t = 1; t < GPE_STATES; t++)
            if (!strncmp(ID2Name(peStateName, (int32_t)t), next, strlen(next)) && strlen(next) >= 8)
                c->rows[s] = {(uint16_t)distance, (uint8_t)n, (uint8_t)t};
    }
    return c;
}

// Converts the settings to their working form, in ticks and zero-based distances, and stops the
// simulation on unusable geometry.
void GPE_config_fix(GPEConfig *c, time_domain *clock)
{
    // A second pass would scale the times and lower the distances again, so engines sharing a
    // record rely on this guard.
    if (c->fixed) return;
    c->fixed = 1;
    c->clock = clock;
    uint64_t tpc = clock && clock->ticks_per_cycle ? clock->ticks_per_cycle : 1;
    for (uint32_t *v : {&c->reissue_cycles, &c->issue_cycles, &c->one_cycle, &c->histogram_width})
        *v = (uint32_t)(*v * tpc);
    // Both limits are lowered by one below, and an unsigned 0 would wrap to 65535.
    if (c->min_distance == 0) sim_panic("GPE: minimum pref distance %d is too small", c->min_distance);
    if (c->max_distance == 0) sim_panic("GPE: maximum pref distance %d is too large", c->max_distance);
    c->line_shift = (uint16_t)log2_of(c->line_size);
    for (uint32_t i = 0; i < c->num_dtables; i++) {
        GPEDTableConfig *g = c->dtables + i;
        if (!power_of_two(g->entries)) sim_panic("GPE: number of dtable entries not a power of two");
        if (!power_of_two(g->associativity))
            sim_panic("GPE: number of dtable associativity not a power of two");
        fix_geometry(g, c);
    }
    if (!power_of_two(c->stable.entries)) sim_panic("GPE: number of stable entries not a power of two");
    if (!power_of_two(c->stable.associativity))
        sim_panic("GPE: number of stable associativity not a power of two");
    fix_geometry(&c->stable, c);
    for (GPEStateRow &r : c->rows) {
        // Clamped while both numbers still count from one, so the limits must be lowered after
        // this loop. With a limit of 16, a row distance of 20 becomes 16 and then 15; 0 stays 0
        // and so acts like 1.
        if (r.distance > c->max_distance) r.distance = c->max_distance;
        if (r.distance) r.distance--;
    }
    c->max_distance--;
    c->min_distance--;
}

// Undoes the conversions of GPE_config_fix, so a fixed record shows cycles and one-based limits as
// configured. Before fixing, the clock is null and the divisor is 1.
void GPE_config_print(const GPEConfig *c, const char *level)
{
    if (!c) return;
    uint64_t tpc = c->clock && c->clock->ticks_per_cycle ? c->clock->ticks_per_cycle : 1;
    Config_print(" --%s-PE--", level);
    Config_print("  DetectTables shared :%s", Bit2String(c->tables_shared));
    Config_print("  one_miss_start_unit :%s", Bit2String(c->one_miss_for_unit));
    Config_print("  allow_cross_page    :%s", Bit2String(c->allow_cross_page));
    Config_print("  full_queue_bump     :%s", Bit2String(c->full_queue_bump));
    Config_print("  hit_stop_issuer     :%s", Bit2String(c->hit_stop_issuer));
    Config_print("  ignore_pref_miss    :%s", Bit2String(c->ignore_pref_miss));
    Config_print("  Max retries/request:%d", c->max_retries);
    Config_print("  number of src's    :%d", c->sources);
    Config_print("  line_size          :%d", c->line_size);
    Config_print("  Max prefethes      :%d", c->max_prefs);
    Config_print("  pref distance      :%d", c->distance);
    Config_print("  distance max size  :%d", c->max_distance + (c->fixed ? 1 : 0));
    Config_print("  distance min size  :%d", c->min_distance + (c->fixed ? 1 : 0));
    Config_print("  Issue cycles    :%ld", (long)(c->issue_cycles / tpc));
    Config_print("  Reissue cycles  :%ld", (long)(c->reissue_cycles / tpc));
    Config_print("  Hist bucket size:%ld", (long)(c->histogram_width / tpc));
    for (uint32_t i = 0; i < c->num_dtables; i++) {
        const GPEDTableConfig &g = c->dtables[i];
        char label[16];
        snprintf(label, sizeof label, "  DTable%u", i);
        Config_print("  %s entries         :%d", label, (int)g.entries);
        Config_print("  %s associativity   :%d", label, g.associativity);
        Config_print("  %s addr shift bits :%d", label, g.addr_shift);
        Config_print("  %s tag shift bits  :%d", label, g.tag_shift);
        Config_print("  %s tag bits        :%d", label, g.tag_bits);
        Config_print("  %s start up misses :%d", label, g.start_up_misses);
    }
    Config_print("  STable entries        :%d", (int)c->stable.entries);
    Config_print("  STable associativity  :%d", c->stable.associativity);
    Config_print("  STable addr shift bits:%d", c->stable.addr_shift);
    Config_print("  STable tag shift bits :%d", c->stable.tag_shift);
    Config_print("  STable tag bits       :%d", c->stable.tag_bits);
    Config_print("  STable step size      :%d", c->stable_step);
    Config_print("  State machine:");
    Config_print("         |   Prefetch   |Next");
    Config_print("   State |distance|count|state");
    Config_print("  ==================================");
    for (uint32_t s = 1; s < GPE_STATES; s++) {
        const GPEStateRow &r = c->rows[s];
        // Rows without a successor, such as states 4 and 5 by default, are left out.
        if (!r.next) continue;
        Config_print("   %s   %2d     %d   %s", ID2Name(peStateName, (int32_t)s),
                     r.distance + (r.distance ? 1 : 0), r.count, ID2Name(peStateName, r.next));
    }
}

// The config and stats are borrowed and must outlive the engine. The config is fixed first because
// the table sizes are checked there, and the job is created last, when the queue's pool and the
// tables it works with exist.
GenericPE *GPE_new(GenericMachine *machine, void *slice, GPEConfig *c, GPEStats *stats, GPE_pref_fn callback,
                   time_domain *clock)
{
    GPE_config_fix(c, clock);
    auto *e = QUARN_ZALLOC(1, GenericPE);
    e->owner = slice;
    e->config = c;
    e->callback = callback;
    e->stats = stats;
    e->dtables = QUARN_ZALLOC(c->num_dtables ? c->num_dtables : 1, GPEDTable);
    for (uint32_t i = 0; i < c->num_dtables; i++) {
        e->dtables[i].config = c->dtables + i;
        e->dtables[i].entries = QUARN_ZALLOC(c->dtables[i].entries, GPEDTEntry);
        // A zeroed key would match region 0, so empty detection entries hold all ones. Stream
        // entries need no such step because state 0 already means free.
        for (uint32_t k = 0; k < c->dtables[i].entries; k++)
            e->dtables[i].entries[k].key = ~0ull;
    }
    e->streams = QUARN_ZALLOC(c->stable.entries, GPESTEntry);
    for (uint32_t k = 0; k < c->stable.entries; k++)
        e->streams[k].index = (uint16_t)k;
    e->capacity = c->max_prefs;
    e->pool = FastMalloc_LinkList_New("pe", (int)sizeof(GPERequest), c->max_prefs ? c->max_prefs : 1, 0);
    e->job = job_new(machine ? machine->tsim : nullptr, "pe", issue_job, e);
    return e;
}

// The job goes first since it uses the pool and the streams. The config and stats are left to
// their owners.
void GPE_delete(GenericPE *e)
{
    if (!e) return;
    job_free(e->job);
    FastMalloc_Free(e->pool);
    QUARN_FREE(e->streams);
    for (uint32_t i = 0; i < e->config->num_dtables; i++)
        QUARN_FREE(e->dtables[i].entries);
    QUARN_FREE(e->dtables);
    QUARN_FREE(e);
}

// Steps a stream if one matches; only misses that no stream claims train the detection tables.
void GPE_recv_miss(GenericPE *e, uint32_t source, uint64_t pa, uint32_t page_shift, uint32_t req_type,
                   uint32_t op)
{
    const GPEConfig *c = e->config;
    uint8_t write = (op == 2 || (op >= 5 && op <= 9)) ? 1 : 0;
    // Lets GPE_recv_hit ignore write hits that follow in the same region.
    if (write) e->last_write_key = key_of(&c->stable, source, pa);
    if (stream_hit(e, source, pa, true)) return;
    // Prefetch misses from the upper levels may still step a stream above; this setting only keeps
    // them from starting one.
    if ((c->ignore_pref_miss && (req_type == CACHE_REQ_L1_PREFETCH || req_type == CACHE_REQ_L2_PREFETCH)) ||
        !c->num_dtables)
        return;
    for (uint32_t t = 0; t < c->num_dtables; t++) {
        const GPEDTableConfig *g = e->dtables[t].config;
        // Tables can be reserved for larger pages; this one skips accesses whose page is too
        // small.
        if (g->min_page_bits > page_shift) continue;
        uint64_t a = pa & g->addr_mask;
        uint64_t key = key_of(g, source, a);
        GPEDTEntry *set = e->dtables[t].entries + set_of(g, c, source, a);
        GPEDTEntry *x = nullptr;
        for (uint32_t w = 0; w < g->associativity && !x; w++)
            if (set[w].key == key) x = set + w;
        if (!x) {
            // Touch 0 covers entries never used as well as those given up when their stream
            // started. If there is none, the least recently touched way is replaced.
            for (uint32_t w = 0; w < g->associativity && !x; w++)
                if (!set[w].touch) x = set + w;
            if (x) {
                count(e, GPES_DT_FRESH);
            } else {
                x = set;
                for (uint32_t w = 1; w < g->associativity; w++)
                    if (set[w].touch < x->touch) x = set + w;
            }
            *x = {key, a, (uint16_t)source, (uint8_t)page_shift, write, 0, 0, 0};
            count(e, GPES_DT_ALLOCATES);
        } else {
            count(e, GPES_DT_HITS);
            int32_t delta = (int32_t)(a - x->last);
            int64_t magnitude = delta < 0 ? -(int64_t)delta : delta;
            // Repeated misses to the same line carry no stride, so they leave the entry's history
            // and age as they were.
            if (magnitude < c->line_size) continue;
            bool start = false;
            if (delta == x->stride) {
                // The first stride already counts as one confirmation. With start_up_misses 2,
                // misses at 0x10000, 0x10200 and 0x10400 start a stream at 0x10600; a setting of 1
                // behaves the same.
                if (++x->confirmations >= g->start_up_misses)
                    start = true;
                else
                    x->last = a;
            } else if (c->one_miss_for_unit && magnitude == c->line_size) {
                x->stride = delta;
                start = true;
            } else {
                x->stride = delta;
                x->confirmations = 1;
                x->last = a;
            }
            if (start) {
                start_stream(e, a + (uint64_t)(int64_t)delta, source, delta, page_shift,
                             (uint8_t)(x->write | write));
                // The stream has taken over the region, so the entry is made unmatchable and first
                // to be reused. Returning also keeps the remaining tables from starting a second
                // stream for this miss.
                x->key = ~0ull;
                x->touch = 0;
                return;
            }
            x->source = (uint16_t)source;
            x->page_shift = (uint8_t)page_shift;
            // One write during training is enough to make the whole stream fetch for writing.
            x->write |= write;
        }
        // 0 means never touched: a touch at tick 0 counts as tick 1.
        x->touch = tsim_now() ? tsim_now() : 1;
    }
}

// Hits step streams but never train the detection tables.
void GPE_recv_hit(GenericPE *e, uint32_t source, uint64_t pa, uint32_t, int write)
{
    if (write) {
        uint64_t key = key_of(&e->config->stable, source, pa);
        // A run of writes to one region steps the stream only once, and the next step by a write
        // needs a write elsewhere in between. Reads aren't filtered.
        if (key == e->last_write_key) return;
        e->last_write_key = key;
    }
    stream_hit(e, source, pa, false);
}

// Marks the line as prefetched and not yet used. It must follow GPE_record_victim on the same
// line, which still needs the old marks.
void GPE_record_insert(GenericPE *e, CacheLine *line)
{
    line->busy &= (uint8_t)~HARMFUL;
    line->pref_aux2[0] = 1;
    count(e, GPES_ACCEPTED);
}

// Clears the unused mark, so a later eviction isn't counted as a wasted prefetch. The mark isn't
// tested here, so the caller decides which hits count.
void GPE_record_hit(GenericPE *e, CacheLine *line)
{
    count(e, GPES_USED);
    if (line->busy & HARMFUL) count(e, GPES_HARMFUL_USED);
    line->pref_aux2[0] = 0;
}

// Saves the outgoing line's tag, and whether it was an unused prefetch, in the slot its
// replacement will occupy. GPE_record_miss reads both later.
void GPE_record_victim(GenericPE *e, CacheLine *line)
{
    if (line->state > 2) {
        line->pref_addr = line->tag;
        line->pref_aux2[1] = line->pref_aux2[0];
    } else {
        // All ones means there is no displaced line to remember.
        line->pref_addr = ~0ull;
    }
    if (!line->pref_aux2[0]) return;
    count(e, (line->busy & HARMFUL) ? GPES_HARMFUL_REPLACED : GPES_NONHARMFUL_REPLACED);
    line->pref_aux2[0] = 0;
}

// Looks in the set for a line that displaced the address now missing. If prefetch P pushed out X
// and X is then missed, P is marked harmful, provided P is still unused and not already marked.
void GPE_record_miss(GenericPE *e, CacheCore *array, uint64_t pa)
{
    CacheSetWays lines = Cache_set_ways(array, pa);
    uint64_t tag = pa >> array->config->tag_shift;
    for (uint32_t w = 0; w < array->config->set_lines; w++) {
        if (lines.peek(w).state <= 2 || lines.peek(w).pref_addr != tag) continue;
        CacheLine *line = lines.take(w);
        if (line->pref_aux2[0] && !(line->busy & HARMFUL)) {
            count(e, GPES_HARMFUL);
            line->busy |= HARMFUL;
        }
        // The displaced line was itself a prefetch that left before its first use, so it was
        // fetched too early.
        if (line->pref_aux2[1]) count(e, GPES_REPLACED_THEN_USED);
        // Forgets the displaced address, so another miss on it isn't charged to the same line
        // again.
        line->pref_addr = ~0ull;
        return;
    }
}

// Frees one in-flight slot, even for a hit type outside the table. The slice must report each
// completion, or the limit in issuer_insert is reached and new requests are dropped or overwrite
// old ones.
void GPE_record_finish(GenericPE *e, uint32_t hit_type, uint64_t latency)
{
    if (hit_type < HIT_TYPES) {
        // The hit and latency blocks have 22 counters each, so HIT_TYPES must not exceed that.
        count(e, GPES_BY_HIT + hit_type);
        count(e, GPES_LATENCY + hit_type, latency);
    }
    // The test keeps an unmatched finish from wrapping the unsigned count, which would block
    // queueing.
    if (e->in_flight) e->in_flight--;
}

void GPE_stats_init(GPEStats *stats)
{
    memset(stats, 0, sizeof *stats);
}

void GPE_stats_reset(GPEStats *stats)
{
    memset(stats, 0, sizeof *stats);
}

void GPE_stats_add(GPEStats *sum, const GPEStats *stats)
{
    for (uint32_t i = 0; i < GPES_COUNTERS; i++)
        sum->counter[i] += stats->counter[i];
}

void GPE_stats_cleanup(void) {}

// Prints nothing if no detection entry was ever allocated, since no stream can have started then.
// The distance and stride histograms are collected but not printed.
void GPE_stats_print(const GPEStats *stats, const GPEConfig *c, const char *level)
{
    const uint64_t *n = stats->counter;
    if (!n[GPES_DT_ALLOCATES]) return;
    uint64_t tpc = c && c->clock && c->clock->ticks_per_cycle ? c->clock->ticks_per_cycle : 1;
    Stat_print_set_tag("%s-PE", level);
    auto line = [](const char *format, uint64_t value) { Stat_print(25, format, (long)value); };
    line("Dtable allocates:  %ld", n[GPES_DT_ALLOCATES]);
    // Allocations that found no untouched way, and so displaced a trained entry.
    line("Dtable replaces:   %ld", n[GPES_DT_ALLOCATES] - n[GPES_DT_FRESH]);
    line("Dtable hits:       %ld", n[GPES_DT_HITS]);
    line("Sequential streams:%ld", n[GPES_SEQ_STREAMS]);
    line("Stride streams:    %ld", n[GPES_STRIDE_STREAMS]);
    line("stream lru victim: %ld", n[GPES_LRU_VICTIM]);
    line("stream real victim:%ld", n[GPES_REAL_VICTIM]);
    line("Sequential hits:   %ld", n[GPES_SEQ_HITS]);
    line("Stride hits:       %ld", n[GPES_STRIDE_HITS]);
    line("Out of bounds:     %ld", n[GPES_OUT_OF_BOUNDS]);
    line("OO bound salvaged: %ld", n[GPES_SALVAGED]);
    line("Duplicates:        %ld", n[GPES_DUPLICATES]);
    Stat_print(25, "\nState breakdown   sequential   stride");
    for (uint32_t s = 1; s < GPE_STATES; s++) {
        uint64_t seq = n[GPES_STATES + 7 + s], stride = n[GPES_STATES + s];
        if (seq + stride)
            Stat_print(25, "  %s   %10ld  %10ld", ID2Name(peStateName, (int32_t)s), (long)seq, (long)stride);
    }
    Stat_print(25, "\nPrefetch requests:");
    line("  bumped:              %ld", n[GPES_BUMPED]);
    line("  overwritten:         %ld", n[GPES_OVERWRITTEN]);
    line("  aged_out:            %ld", n[GPES_AGED_OUT]);
    line("  issued:              %ld", n[GPES_ISSUED]);
    line("  accepted:            %ld", n[GPES_ACCEPTED]);
    line("  used:                %ld", n[GPES_USED]);
    line("  harmful (total):     %ld", n[GPES_HARMFUL]);
    line("  harmful used:        %ld", n[GPES_HARMFUL_USED]);
    line("  non-harmful replaced:%ld", n[GPES_NONHARMFUL_REPLACED]);
    line("  replaced then used:  %ld", n[GPES_REPLACED_THEN_USED]);
    line("  harmful replaced:    %ld", n[GPES_HARMFUL_REPLACED]);
    Stat_print(25, "Data source breakdown:");
    uint64_t total = 0;
    for (uint32_t h = 0; h < HIT_TYPES; h++)
        total += n[GPES_BY_HIT + h];
    for (uint32_t h = 0; h < HIT_TYPES; h++) {
        uint64_t k = n[GPES_BY_HIT + h];
        // Skipping empty types also protects both divisions, because a nonzero k makes the total
        // nonzero.
        if (!k) continue;
        Stat_print(25, "  Hit_%s: %11ld  %6.2f%%  cycles:%6.1f", ID2Name(cacheHitTypeName, (int32_t)h),
                   (long)k, 100.0 * (double)k / (double)total,
                   (double)(n[GPES_LATENCY + h] / tpc) / (double)k);
    }
}

void GPE_dump(const GenericPE *e, const char *level)
{
    if (!e) return;
    Dump_print(0, ":::%s-GPE:::\n,", level);
    for (uint32_t k = 0; k < e->config->stable.entries; k++) {
        const GPESTEntry &s = e->streams[k];
        if (!s.state) continue;
        Dump_print(0, "%s: addr=%llu stride=%d wr=%d pg=%u stop=%u last=%ldt",
                   ID2Name(peStateName, (int32_t)s.state), (unsigned long long)s.address, s.stride, s.write,
                   s.page_shift, s.stopped, (long)s.last);
    }
}
