// The optional L4: a memory-side cache of each chip, built when "cache/l4s_per_chip" is non-zero.
// Its configuration (section "cache/l4"), the units with their slices, queues, eDRAM model and
// bus agent, the life-cycle callbacks (component 3), the service to the L3 of chiplet mode, the
// slice machines and the bus side (snoops, pushes, injections).
#pragma once

#include <cstdint>
#include <cstdio>

#include "cache/cache_bus.h"
#include "cache/cache_config.h"

struct BusAgent;
struct BusModel;
struct BusTrans;
struct CacheCore;
struct CacheLine;
struct CacheQ;
struct CacheQEntry;
struct EDramConfig;
struct EDramStats;
struct EDramTop;
struct GenericMachine;
struct PropertyList;
struct gate_s;
struct time_domain;

struct L4CConfig {
    struct time_domain *time_domain; // "L4C"
    CacheCoreConfig core;            // one slice
    uint64_t size;                   // the unit's
    uint16_t index;
    uint16_t rdq_size;
    uint16_t pfq_size;
    uint16_t ciq_size;
    uint16_t coq_size;
    uint16_t spq_size;
    uint16_t injectq_size;
    uint16_t rd_bus_width;
    uint16_t wr_bus_width;
    uint16_t to_bus_ramps;
    uint16_t from_bus_ramps;
    uint16_t num_slices;
    uint16_t slice_mask;
    uint8_t slice_shift;
    uint8_t interleaved;
    uint8_t squash_hit_co;
    uint8_t data_offchip;
    uint8_t not_retry_co;
    uint8_t in_parallel_w_l3;
    // L4 cycles when read, ticks after the fix (max_snoop_delay, triangle_epsilon and
    // delay_post_cresp in base cycles, then ticks); max_snoop_breqs and the retry values stay
    // counts, max_retry_delay becoming the retry mask.
    uint32_t l3_to_l4_delay;
    uint32_t l4_to_l3_delay;
    uint32_t min_retry_delay;
    uint32_t max_retry_delay;
    uint32_t miss2PB_delay;
    uint32_t send_breq_delay;
    uint32_t max_snoop_breqs;
    uint32_t min_breq_gap;
    uint32_t data2bus_delay;
    uint32_t push2bus_delay;
    uint32_t pbi2L4_delay;
    uint32_t snoop2L4_delay;
    uint32_t cresp2L4_delay;
    uint32_t bus_trail_cycles;
    uint32_t max_snoop_delay;
    uint32_t triangle_epsilon;
    uint32_t delay_post_cresp;
    uint32_t wr_beats;
    uint32_t rd_beats;
    EDramConfig *edram;
};

struct l4cGlobalConfig_s {
    time_domain *base_time_domain;
    uint8_t built;
    uint8_t shared;
    uint8_t in_chiplet;
    uint8_t select_shift;
    uint16_t select_mask;
    uint16_t chips;
    uint16_t l4s_per_chip;
    uint16_t count;
    L4CConfig **configs;
};
extern l4cGlobalConfig_s l4cGlobalConfig;

// Counter words of L4CStats.
enum : uint32_t {
    L4S_RD = 0,            // count, ticks
    L4S_PF = 2,            // count, ticks, bus-read ticks
    L4S_CO = 5,            // count, ticks
    L4S_SNOOP = 7,         // count, ticks
    L4S_INJECT = 9,        // count, ticks
    L4S_CI = 11,           // per source
    L4S_CI_TICKS = 13,     // per source
    L4S_CI_GATE_WAIT = 15, // per source
    L4S_CI_SET_WAIT = 17,  // four slots
    L4S_CI_CO_WAIT = 21,   // per source
    L4S_BUS_RETRIES = 23,
    L4S_CI_CASTOUTS = 24,
    L4S_SNOOP_INVALS = 25,
    L4S_SNOOP_READS = 26,
    L4S_INJECTS = 27,
    L4S_CO_ACCEPTED = 28,
    L4S_SNOOP_STARTED = 29,
    L4S_CO_NOT_ACKED = 30,
    L4S_BG_KILLS = 31,
    L4S_CO_HIT = 32, // per castout state
    L4S_WORDS = 48,
};

struct L4CStats {
    uint64_t *queues[6]; // rdq, pfq, ciq, injectq, coq, spq
    uint64_t words[L4S_WORDS];
    EDramStats *edram;
};

struct L4Cache;

struct L4CSlice {
    L4Cache *owner;
    uint32_t index;
    CacheCore *core;
    CacheQ *rdq;
    CacheQ *pfq;
    CacheQ *ciq;
    CacheQ *injectq;
    CacheQ *coq;
    CacheQ *spq;
    gate_s *ci_gate;
};

struct L4Cache {
    GenericMachine *machine;
    BusModel *bus;
    L4CConfig *config;
    L4CSlice *slices;
    uint64_t offchip_rd_free;
    uint64_t offchip_wr_free;
    uint64_t l3_rd_free;
    uint64_t l3_wr_free;
    uint32_t unit;
    uint32_t index;
    uint16_t line_size;
    uint16_t sector_size;
    uint32_t agent_id;
    CachePacer pbi;
    BusAgent *bus_ports;
    EDramTop *edram;
    L4CStats *stats;
};

// All units of the machine, chip-major; null until built.
extern L4Cache *l4cacheArray;

// CacheQEntry.ebits of L4 entries.
enum : uint32_t {
    L4E_CRESP_SEEN = 0x4,
    L4E_DATA_SENT = 0x8,
    L4E_STARTED = 0x100,
    L4E_KILLED = 0x200,
};

// CacheLine.busy bit of a line a machine owns.
constexpr uint8_t L4LINE_BUSY = 0x04;

// Transaction flags the L4 sets or reads.
enum : uint64_t {
    L4BT_CLEAN_CO_HIT = 0x400,
    L4BT_WAIT_DATA = 0x1000,
    L4BT_DATA_IN = 0x2000,
    L4BT_DATALESS_INJECT = 0x2000000,
    L4BT_FROM_L4 = 0x4000000,
    L4BT_L4_DATA = 0x8000000,
    L4BT_PREFETCH = 0x100000000ull,
};

// Life cycle (registered by Callbacks_register_l4cache).
void L4Cache_config_init(void *data, GenericMachine *machine, PropertyList *list);
void L4Cache_config_print(void *data, GenericMachine *machine);
void L4Cache_declare_time_domain(void *data, GenericMachine *machine);
void L4Cache_undeclare_time_domain(void *data, GenericMachine *machine);
void L4Cache_switch_mode(void *data, GenericMachine *machine, uint32_t new_mode);
void L4Cache_quit(void *data, GenericMachine *machine);
void L4Cache_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void L4Cache_stats_reset(void *data, GenericMachine *machine);
void L4Cache_dump(void *data);
// Builds every unit (the first call also fixes the configuration).
void L4Cache_fix(GenericMachine *machine);
// Busy entries of every queue of every slice of every unit.
uint32_t L4Cache_alive_trans(void);

// Helpers of the machines.
L4CSlice *L4Cache_slice_of(L4Cache *l4, uint64_t pa);
uint32_t L4Cache_sector_of(const L4Cache *l4, uint64_t pa);
uint64_t L4Cache_cycle(const L4Cache *l4);
bool L4Cache_dirty(uint8_t state);
// The unit of the chip that owns the address on the bus.
uint32_t L4Cache_owner_unit(uint64_t pa);

// Service to the L3 of chiplet mode: 0 the L3 retries, 1 the look-up is over (a hit filled the
// L3 entry's state and data); a castout taken in, after its install.
// Untimed warm-up (l4cache_untimed.cpp): an L3's victim sector cast out, and the L4s' answer to
// a read or claim of PA on the bus (the highest response; RESP_NULL when none holds it).
void L4Cache_nodelay_take_co(struct L3Cache *l3, uint64_t pa, uint32_t co_state);
// In chiplet mode, the L3's own L4 asked for a line the L3 missed: the state the L2 gets (0 a miss).
uint32_t L4Cache_nodelay_vc_load(struct L3Cache *l3, uint64_t pa, uint32_t breq);
int L4Cache_nodelay_snoop(uint64_t pa, uint32_t breq);

int L4Cache_vc_load(L4Cache *l4, CacheQEntry *entry);
int L4Cache_vc_recv_co(L4Cache *l4, CacheQEntry *entry);

// Slice machines and the unit's own bus commands.
void L4Cache_rd_machine(CacheQEntry *entry);
void L4Cache_do_ci(L4Cache *l4, CacheQEntry *entry, uint16_t source, uint16_t breq);
void L4Cache_ci_machine(CacheQEntry *entry);
void L4Cache_co_machine(CacheQEntry *entry);
void L4Cache_send_out_co(L4Cache *l4, CacheQEntry *entry);
// Writes the entry's sector to memory with its request (a WR_CLEAN) at the command priority: the
// data follows an accepted write.
void L4Cache_write_back(L4Cache *l4, CacheQEntry *entry, uint32_t priority);
// The data of the unit's own write follows its combined response: an accepted WR_CLEAN (not
// NULL), a CASTOUT only to an acknowledging agent.
bool L4Cache_data_follows(const BusTrans *trans);
// The transaction was issued by this unit.
bool L4Cache_is_own(const L4Cache *l4, const BusTrans *trans);
BusTrans *L4Cache_create_btrans(L4Cache *l4, uint16_t breq, uint64_t address, uint8_t tag);
void L4Cache_send_bus_cmd(L4Cache *l4, BusTrans *trans, uint32_t priority);
CacheQEntry *L4Cache_search_coq(L4Cache *l4, L4CSlice *slice, uint64_t pa);
int L4Cache_do_castout(L4Cache *l4, CacheLine *line);
void L4Cache_start_co(L4Cache *l4, L4CSlice *slice, CacheLine *line, CacheQEntry *entry, uint8_t tag);
void L4Cache_prefetch_machine(CacheQEntry *entry);
void L4Cache_bus_load(L4Cache *l4, CacheQEntry *entry, int prefetch);
void L4Cache_bg_kill_machine(void *entry);

// Debug.
void L4Cache_peak(uint64_t pa);
// The valid sector holding pa's data in some unit (its size into *size), or null; the untimed
// reads and writes of the hierarchy keep its copy current.
CacheLine *L4Cache_data_sector(uint64_t pa, uint32_t *size);
// Forgets the units' copies of pa's line (memory is written behind the caches' back).
void L4Cache_flush_pa(uint64_t pa);
void L4Cache_dump_contents(GenericMachine *machine, int level);
// The units' arrays in the cache-state checkpoint file, unit by unit, slice by slice; nothing
// while the L4 is not built. The restore builds a configured L4 first and answers 1 when the file
// falls short of its arrays, else 0.
void L4Cache_checkpoint(GenericMachine *machine, FILE *file);
int L4Cache_restart(GenericMachine *machine, FILE *file);

// The bus side.
void L4Cache_snoop_handler(void *unit, BusTrans *trans);
void L4Cache_cresp_handler(void *unit, BusTrans *trans);
void L4Cache_data_handler(void *unit, BusTrans *trans, uint32_t bytes);
void L4Cache_data_sent(void *unit, BusTrans *trans);
// The answer to a snooped transaction (what the snoop handler records).
uint32_t L4Cache_snoop(L4Cache *l4, BusTrans *trans);
uint32_t L4Cache_snoop_castout(L4Cache *l4, L4CSlice *slice, BusTrans *trans, uint8_t pending,
                               CacheLine *line, uint8_t state);
CacheQEntry *L4Cache_prepare_inject(L4CSlice *slice, uint64_t pa, BusTrans *trans, uint8_t state,
                                    CacheLine *line);
CacheQEntry *L4Cache_prepare_push(L4CSlice *slice, CacheLine *line, uint64_t pa, const void *cell,
                                  BusTrans *trans);
void L4Cache_start_snoop_machine(L4CSlice *slice, CacheQEntry *entry, BusTrans *trans, int own);
void L4Cache_snoop_machine(CacheQEntry *entry);
void L4Cache_push_to_bus(L4Cache *l4, CacheQEntry *entry);
void L4Cache_inject_machine(CacheQEntry *entry);
void L4Cache_start_inject_machine(L4Cache *l4, CacheQEntry *entry);
// 1 when the unit considers a snoop of this transaction at all.
bool L4Cache_considers(const L4Cache *l4, const BusTrans *trans);
