// Registration of the life-cycle callbacks of the cache hierarchy (component 2) and the L4 (3).
#include "runtime/hooks/model_callbacks.h"

#include "cache/cache_config.h"
#include "cache/cache_debug.h"
#include "cache/cache_init.h"
#include "cache/cache_stat.h"
#include "cache/dprefetch.h"
#include "cache/hooks/cache_commands.h"
#include "cache/l4cache.h"
#include "runtime/callbacks.h"

// Ties the cache models' handlers to simulator events under two component ids, one for L1 to L3
// together with the PE statistics, the other for the L4. It calls no handler itself. Most handlers
// are cast to CallbackFunction, so the compiler does not check their signatures against what the
// registry passes, and a changed handler must be matched by hand.
void Callbacks_register_cache(void)
{
    const int32_t id = CALLBACK_ID_CACHE;
    const char *name = "Cache";
    Callback_register_create_default_property_list(id, name, (CallbackFunction)Cache_Add_Default_Values,
                                                   nullptr);
    Callback_register_config_init(id, name, (CallbackFunction)Cache_config_init, nullptr);
    Callback_register_config_print(id, name, (CallbackFunction)Cache_config_print, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)Cache_quit, nullptr);
    Callback_register_stats_print(id, name, (CallbackFunction)Cache_stats_print, nullptr);
    Callback_register_stats_reset(id, name, (CallbackFunction)Cache_stats_reset, nullptr);
    Callback_register_declare_time_domain(id, name, (CallbackFunction)Cache_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, name, (CallbackFunction)Cache_undeclare_time_domain, nullptr);
    Callback_register_switch_mode(id, name, (CallbackFunction)Cache_switch_mode, nullptr);
    // Passed without a cast, so here the compiler does check the handler's type.
    Callback_register_dump(id, name, Cache_dump, nullptr);
    // A second pair of statistics handlers under the same id; the name PE tells them from the
    // cache's own.
    Callback_register_stats_print(id, "PE", (CallbackFunction)PE_stats_print, nullptr);
    Callback_register_stats_reset(id, "PE", (CallbackFunction)PE_stats_reset, nullptr);
    // Unlike the other entries, this one passes a string instead of null as its last argument.
    Callback_register_build_simcmd(id, name, (CallbackFunction)Cache_build_cmd_table, "cache");
}

// The L4 is a component of its own (3); it is built by its switch-mode callback.
void Callbacks_register_l4cache(void)
{
    // The L4 registers neither default properties nor a command table; only the L1 to L3 component
    // does.
    const int32_t id = CALLBACK_ID_L4CACHE;
    const char *name = "L4Cache";
    Callback_register_config_init(id, name, (CallbackFunction)L4Cache_config_init, nullptr);
    Callback_register_config_print(id, name, (CallbackFunction)L4Cache_config_print, nullptr);
    Callback_register_declare_time_domain(id, name, (CallbackFunction)L4Cache_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, name, (CallbackFunction)L4Cache_undeclare_time_domain,
                                            nullptr);
    // A checkpoint restore can build the L4 before this callback does: Cache_checkpoint_load calls
    // L4Cache_fix when l4cacheArray is still null and the configured count is not zero.
    Callback_register_switch_mode(id, name, (CallbackFunction)L4Cache_switch_mode, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)L4Cache_quit, nullptr);
    Callback_register_stats_print(id, name, (CallbackFunction)L4Cache_stats_print, nullptr);
    Callback_register_stats_reset(id, name, (CallbackFunction)L4Cache_stats_reset, nullptr);
    Callback_register_dump(id, name, L4Cache_dump, nullptr);
}
