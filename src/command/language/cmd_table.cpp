// Command tables: building, entry order, lookup by exact word or unique prefix, dispatch with
// argument checks, listings, the reveal mask and teardown.
#include "command/language/cmd_table.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "command/machine/run_refusals.h"
#include "mmu/data_xlate_cache.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/debug.h"
#include "runtime/hooks/console_output.h"
#include "runtime/message.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"
#include "runtime/watch_epoch.h"

// Builds command tables as sorted linked lists of entries and runs typed commands through them.
// Select_SimCmdTable looks up the word after the one that led to the table, then calls the entry's
// handler with a private copy of the words or calls itself on the sub-table with the words shifted
// by one. The reveal mask affects listings only, so a hidden command can still be run. One table
// may hang under several parents, so the tree printer marks the tables it has visited and the
// teardown keeps a set of those it has freed.
uint32_t simcmd_reveal_mask = 0xFFFFFFFFu;
// Descents into sub-tables count too, since each is a dispatcher activation of its own.
int32_t simcmd_nesting = 0;

namespace
{

constexpr int DEBUG_CATEGORY_COMMAND_INPUT = 9;
constexpr size_t HIDE_LIST_LENGTH = 1024;

// Indexed by hide level, so the order must match SimCmdHideReason.
constexpr const char *hide_reason_names[] = {"REVEALED", "DEPRECATED",  "EXPERIMENTAL",
                                             "GUI_ONLY", "HIDE_PUBLIC", "PRIVATE"};
constexpr int HIDE_LEVELS = sizeof hide_reason_names / sizeof hide_reason_names[0];

// Function-pointer conversion between the two handler forms (through the generic function type).
template <typename To, typename From> To handler_cast(From function)
{
    // The converted pointer is for storage; it must be cast back to the function's real type
    // before the call, as Select_SimCmdTable does for object methods.
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(function));
}

// Level 0 has no bit and is therefore listed under any mask; level 1 gives 1, level 3 gives 4 and
// level 5 gives 16. Levels above 32 must not be passed, as the shift would be undefined.
uint32_t hide_mask_of(int level)
{
    return level <= 0 ? 0 : 1u << (level - 1);
}

// A set bit in the reveal mask hides its level. An entry of level 3 has mask 4: it is left out
// under 0xFFFFFFFF and listed under 0xFFFFFFFB.
bool entry_listed(const SimCmdTableEntry *entry)
{
    return (simcmd_reveal_mask & entry->hide_mask) == 0;
}

// The name is interned and released at teardown, but usage and user_data are kept as bare pointers
// and must outlive the entry. Null means that the allocation failed, and the callers then insert
// nothing.
SimCmdTableEntry *new_entry(const char *name, SimCmdHandler handler, int is_table, int hide_level,
                            int expected_count, const char *usage, SimCmdTable *subtable, void *user_data)
{
    SimCmdTableEntry *entry = QUARN_ZALLOC(1, SimCmdTableEntry);
    if (!entry) return nullptr;
    entry->name = REMEMBER_STRING(name ? name : "");
    entry->handler = handler;
    entry->is_table = is_table;
    entry->hide_mask = hide_mask_of(hide_level);
    entry->expected_count = expected_count;
    entry->usage = usage;
    entry->subtable = subtable;
    entry->user_data = user_data;
    return entry;
}

// Commands first in case-insensitive order, then tables in case-insensitive order; a new entry goes
// after existing entries of an equal name.
void Insert_SimCmdEntry(SimCmdTable *table, SimCmdTableEntry *entry)
{
    // Walking the address of the link rather than the entry lets the insertion at the head and in
    // the middle share one path.
    SimCmdTableEntry **link = &table->first;
    if (entry->is_table) {
        // A table passes all commands first, then the tables that sort before it or equal it. With
        // add, list and the table cache present, the table bus lands between list and cache, while
        // the command help lands between add and list.
        while (*link && (!(*link)->is_table || strcasecmp((*link)->name, entry->name) <= 0))
            link = &(*link)->next;
    } else {
        while (*link && !(*link)->is_table && strcasecmp((*link)->name, entry->name) <= 0)
            link = &(*link)->next;
    }
    entry->next = *link;
    *link = entry;
}

// The path of this activation: the context words before the leading word, then the leading word.
void build_path(char (&path)[SIMCMD_PATH_LENGTH], int context_count, char **context_vector, int count,
                char **vector)
{
    path[0] = '\0';
    // The context holds the whole command and vector starts at the word that led here, so the
    // difference is the words before it. For "sys cpu reg show" with vector at cpu, 4 - 3 = 1 and
    // the path is "sys cpu".
    int preceding = context_count - count;
    for (int i = 0; i < preceding; i++) {
        safe_strcat(path, context_vector[i], sizeof path);
        safe_strcat(path, " ", sizeof path);
    }
    safe_strcat(path, vector[0], sizeof path);
}

void Print_SimCmdTree_Level(Tcl_Interp *interpreter, SimCmdTable *table, int depth)
{
    // Marked before its entries are walked, so a table that is reachable from itself is not
    // descended into again.
    table->mark = 1;
    bool first = true;
    for (SimCmdTableEntry *entry = table->first; entry; entry = entry->next) {
        if (!entry_listed(entry)) continue;
        // The line break comes before each listed entry but the first, whose break the caller has
        // printed. The empty string padded to 8 * depth makes the indent.
        SIM_TCLPRINT(interpreter, "%s%*s%s", first ? "" : "\n", 8 * depth, "", entry->name);
        first = false;
        if (entry->usage) SIM_TCLPRINT(interpreter, " %s", entry->usage);
        if (!entry->is_table) continue;
        SIM_TCLPRINT(interpreter, " ->");
        // A shared table is written out where it is first met; later places show just its name and
        // the arrow.
        if (entry->subtable && entry->subtable->mark == 0) {
            entry->subtable->mark = 1;
            SIM_TCLPRINT(interpreter, "\n");
            Print_SimCmdTree_Level(interpreter, entry->subtable, depth + 1);
        }
    }
}

void Unmark_SimCmdTree(SimCmdTable *table)
{
    // A clear mark ends the walk, and the mark is cleared before descending, so cycles end here as
    // well. Tables that the printer skipped as hidden are unmarked and return at once.
    if (!table || table->mark == 0) return;
    table->mark = 0;
    for (SimCmdTableEntry *entry = table->first; entry; entry = entry->next) {
        entry->mark = 0;
        if (entry->subtable) Unmark_SimCmdTree(entry->subtable);
    }
}

// The names of the revealed hide levels, or "none" / "all".
void ListHideReasons(char (&buffer)[HIDE_LIST_LENGTH])
{
    buffer[0] = '\0';
    if (simcmd_reveal_mask == 0xFFFFFFFFu) {
        safe_strcat(buffer, "none", sizeof buffer);
        return;
    }
    if (simcmd_reveal_mask == 0) {
        safe_strcat(buffer, "all", sizeof buffer);
        return;
    }
    // Starts at 1 because level 0 has no bit. The mask 0xFFFFFFFC, with its two lowest bits clear,
    // gives "DEPRECATED EXPERIMENTAL".
    for (int level = 1; level < HIDE_LEVELS; level++) {
        if (simcmd_reveal_mask & hide_mask_of(level)) continue;
        const char *name = hide_reason_names[level];
        size_t needed = strlen(buffer) + (buffer[0] ? 1 : 0) + strlen(name);
        // The count covers the separating space, and >= keeps room for the terminator. The loop
        // goes on because a shorter name may still fit.
        if (needed >= sizeof buffer) {
            sim_warning(2, "ListHideReasons: Truncated '%s' from list (insufficient buffer space)", name);
            continue;
        }
        if (buffer[0]) safe_strcat(buffer, " ", sizeof buffer);
        safe_strcat(buffer, name, sizeof buffer);
    }
}

// Frees the table and, depth first, the tables below it that this teardown has not freed yet. The
// set of freed tables is kept outside them: a table reached a second time has been freed, so its
// own mark cannot be read any more.
void Free_SimCmdTable_Marked(SimCmdTable *table, std::unordered_set<SimCmdTable *> &freed)
{
    // Recorded before any descent, so a sub-table that leads back here does not free this table a
    // second time.
    freed.insert(table);
    table->mark = 1;
    std::vector<SimCmdTableEntry *> collected;
    while (SimCmdTableEntry *entry = table->first) {
        // The entry is unlinked before its sub-table is torn down, so the list stays consistent if
        // the recursion comes back to this table.
        table->first = entry->next;
        if (entry->mark != 0) continue;
        entry->mark = 1;
        collected.push_back(entry);
        if (entry->is_table) {
            SimCmdTable *subtable = entry->subtable;
            entry->is_table = 0;
            entry->subtable = nullptr;
            // Only the pointer value is compared; the sub-table's memory is not read until it is
            // known to be still allocated.
            if (subtable && !freed.count(subtable)) Free_SimCmdTable_Marked(subtable, freed);
        }
    }
    for (SimCmdTableEntry *entry : collected) {
        FORGET_STRING(entry->name);
        QUARN_FREE(entry);
    }
    FORGET_STRING(table->name);
    QUARN_FREE(table);
}

// Lowers the nesting count on every return of the dispatcher.
struct NestingGuard {
    NestingGuard() { simcmd_nesting++; }
    ~NestingGuard() { simcmd_nesting--; }
    // A copy would lower the count a second time when destroyed.
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
};

// The timing models' tables ("core", "cache", "mu", ...) hang on a machine's table only once the
// host-tables plug-in is loaded: a word that names one, asked of a machine without them, is told
// so, with the command that loads the plug-in (the one beside this program when there is one).
void explain_model_word(Tcl_Interp *interpreter, const char *path, const SimCmdTable *table, const char *word)
{
    // The hint applies to the table named "simtop" alone; a word typed in another table gets no
    // explanation.
    if (!table->name || strcmp(table->name, "simtop") != 0) return;
    bool model = false;
    // The data of each callback in this list is read as the name of the table it would build, and
    // compared with the word without case.
    for (Callback_Function *entry = callBackFunctionLists[CALLBACK_BUILD_SIMCMD].head; entry && !model;
         entry = entry->next)
        model = entry->data && strcasecmp(static_cast<const char *>(entry->data), word) == 0;
    if (!model) return;
    // The bare file name stays in the message when the program's own path cannot be read or no
    // readable plug-in is found near it.
    std::string plugin = "quarn_host_tables.so";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink does not terminate its result, so one byte of the buffer was held back for the
    // terminator set here.
    if (n > 0) {
        self[n] = '\0';
        // Cuts the program's name off. For /opt/q/bin/prog the directory is /opt/q/bin, and the
        // loop tries /opt/q/bin/plugins/ and then /opt/q/bin/../lib/quarn/.
        const std::string bin = std::string(self, strrchr(self, '/') ? strrchr(self, '/') - self : 0);
        for (const char *place : {"/plugins/", "/../lib/quarn/"}) {
            // This path hides the parameter of the same name inside the loop; the message below
            // uses the parameter, the command path.
            const std::string path = bin + place + "quarn_host_tables.so";
            if (access(path.c_str(), R_OK) == 0) {
                plugin = path;
                break;
            }
        }
    }
    SIM_TCLPRINT(interpreter,
                 "(the %s commands come with the host-tables plug-in: load it first with \"%s plugin load "
                 "normal %s\")\n",
                 word, path, plugin.c_str());
}

} // namespace

// Returns null when the allocation fails; the functions that add entries accept a null table and
// do nothing.
SimCmdTable *Init_SimCmdTable(const char *name)
{
    SimCmdTable *table = QUARN_ZALLOC(1, SimCmdTable);
    if (!table) return nullptr;
    table->name = REMEMBER_STRING(name ? name : "");
    return table;
}

void add_simcommand(SimCmdTable *table, const char *name, SimCmdHandler handler, const char *,
                    int expected_count, int hide_level, const char *usage)
{
    if (!table || !name) return;
    // A duplicate is reported but still added. It goes after the older entry, which the exact
    // search therefore keeps finding; replace_sim_obj_method is the way to take over a name.
    if (Search_SimCmdTable(table, name))
        sim_warning(2, "2: duplicate command entry %s in command table %s", name, table->name);
    SimCmdTableEntry *entry =
        new_entry(name, handler, 0, hide_level, expected_count, usage, nullptr, nullptr);
    if (entry) Insert_SimCmdEntry(table, entry);
}

void add_sim_obj_method(SimCmdTable *table, const char *name, SimCmdObjHandler handler, const char *,
                        void *user_data, int expected_count, int hide_level, const char *usage)
{
    if (!table || !name) return;
    if (Search_SimCmdTable(table, name))
        sim_warning(1, "1: duplicate command entry %s in command table %s", name, table->name);
    // user_data must not be null: the dispatcher tells the two handler forms apart by it and would
    // call this handler with the plain argument list.
    SimCmdTableEntry *entry = new_entry(name, handler_cast<SimCmdHandler>(handler), 0, hide_level,
                                        expected_count, usage, nullptr, user_data);
    if (entry) Insert_SimCmdEntry(table, entry);
}

void replace_sim_obj_method(SimCmdTable *table, const char *name, SimCmdObjHandler handler,
                            const char *handler_name, void *user_data, int expected_count, int hide_level,
                            const char *usage)
{
    SimCmdTableEntry *entry = Search_SimCmdTable(table, name);
    if (!entry) {
        add_sim_obj_method(table, name, handler, handler_name, user_data, expected_count, hide_level, usage);
        return;
    }
    // The entry is changed in place, so it keeps its name and its place in the list, and pointers
    // to it stay valid.
    entry->handler = handler_cast<SimCmdHandler>(handler);
    entry->is_table = 0;
    entry->hide_mask = hide_mask_of(hide_level);
    entry->mark = 0;
    entry->expected_count = expected_count;
    entry->subtable = nullptr;
    entry->user_data = user_data;
    entry->usage = usage;
}

void add_simtable(SimCmdTable *table, const char *name, SimCmdHandler handler, const char *,
                  SimCmdBuilder builder, void *builder_argument, int hide_level, const char *usage)
{
    if (!table || !name) return;
    // Checked before the builder runs, so a duplicate does not leave behind a built table that no
    // entry holds.
    if (Search_SimCmdTable(table, name)) {
        sim_warning(1, "1: duplicate table entry %s in command table %s", name, table->name);
        return;
    }
    // Without a builder the entry has no sub-table until SimCmd_Get_SubTable creates one.
    SimCmdTable *subtable = builder ? builder(builder_argument) : nullptr;
    SimCmdTableEntry *entry = new_entry(name, handler, 1, hide_level, -1, usage, subtable, nullptr);
    if (entry) Insert_SimCmdEntry(table, entry);
}

void connect_subtable(SimCmdTable *table, const char *name, SimCmdTable *existing, int hide_level,
                      const char *usage)
{
    if (!table || !name) return;
    if (Search_SimCmdTable(table, name)) {
        sim_warning(2, "2: duplicate table entry %s in command table %s", name, table->name);
        return;
    }
    // The table is shared, not copied. Tearing down any parent frees it too, so it must not be
    // freed on its own or used through another parent afterwards.
    SimCmdTableEntry *entry = new_entry(name, nullptr, 1, hide_level, -1, usage, existing, nullptr);
    if (entry) Insert_SimCmdEntry(table, entry);
}

void SetHiddenNonPublic(SimCmdTableEntry *entry)
{
    // 4 is the bit of level 3, GUI_ONLY, as hide_mask_of computes it.
    if (entry) entry->hide_mask = 4;
}

void Callback_Add_Cmds(SimCmdTable *table)
{
    if (!table) return;
    for (Callback_Function *callback = callBackFunctionLists[CALLBACK_BUILD_PUBLIC_SIMCMD].head; callback;
         callback = callback->next) {
        // Names already present are skipped without a warning, so a repeated call adds just the
        // callbacks registered since.
        if (!callback->name || Search_SimCmdTable(table, callback->name)) continue;
        // The callback's function is called as a table builder, so it must have that signature and
        // return a table or null.
        add_simtable(table, callback->name, nullptr, nullptr, handler_cast<SimCmdBuilder>(callback->function),
                     (void *)"", 0, nullptr);
    }
}

SimCmdTable *SimCmd_Get_SubTable(SimCmdTable *table, const char *name)
{
    SimCmdTableEntry *entry = Search_SimCmdTable(table, name);
    // sim_panic must not return, because the entry is read right after it.
    if (!entry)
        sim_panic("No sub-table %s found in command table %s", name ? name : "(null)",
                  table ? table->name : "(null)");
    if (!entry->subtable) entry->subtable = Init_SimCmdTable(entry->name);
    return entry->subtable;
}

void Init_SimCmdContext(SimCmdContext *context, int count, char **vector)
{
    // The words are not copied; the vector must outlive the context.
    context->count = count;
    context->vector = vector;
}

SimCmdTableEntry *Search_SimCmdTable(SimCmdTable *table, const char *name)
{
    if (!table || !name) return nullptr;
    // Compares whole names without case. Abbreviations are left to Select_SimCmdTable, so the
    // duplicate checks of the builders do not trip over names that merely begin alike.
    for (SimCmdTableEntry *entry = table->first; entry; entry = entry->next)
        if (strcasecmp(entry->name, name) == 0) return entry;
    return nullptr;
}

int Select_SimCmdTable(SimCmdTable *table, int context_count, char **context_vector, Selector *selector,
                       Tcl_Interp *interpreter, int count, char **vector)
{
    NestingGuard nesting;
    if (count < 1 || !vector || !table) return SIMCMD_NOT_FOUND;
    // A command may change state that cached data translations depend on without a change signal
    // (processor options, registers written directly), and the switches of per-instruction checks.
    Data_Xlate_Cache_Flush();
    Watch_Changed();
    // What the guest's consoles wrote comes before whatever the command does (a channel it closes,
    // its own output).
    Console_Flush_All();

    if (get_debug_flag(DEBUG_CATEGORY_COMMAND_INPUT) > 0) {
        SIM_PRINT("TCL input command(%d): %s", simcmd_nesting, vector[0]);
        for (int i = 1; i < count; i++)
            SIM_PRINT(" %s", vector[i]);
        SIM_PRINT("\n");
    }

    char path[SIMCMD_PATH_LENGTH];
    build_path(path, context_count, context_vector, count, vector);

    // Only the word that led here was given: the table is listed, yet the result is
    // SIMCMD_NOT_FOUND because nothing ran.
    if (count <= 1) {
        List_SimCmdTable(interpreter, path, table);
        return SIMCMD_NOT_FOUND;
    }

    const char *word = vector[1];
    // The exact search goes first so that a name which begins a longer one stays reachable. In the
    // alias table "create" finds its entry, "create_" finds create_unique, and "cr" fits both and
    // finds none.
    SimCmdTableEntry *match = Search_SimCmdTable(table, word);
    if (!match) {
        size_t length = strlen(word);
        // Hidden entries take part as well, so one that is not listed can still make an
        // abbreviation ambiguous.
        for (SimCmdTableEntry *entry = table->first; entry; entry = entry->next) {
            if (strncasecmp(entry->name, word, length) != 0) continue;
            if (match) { // a second candidate: ambiguous
                match = nullptr;
                break;
            }
            match = entry;
        }
    }

    if (match) {
        // Two words are not arguments: the one that led to the table and the command itself.
        // "alias delete x" has 3 words, and 3 - 2 matches the expected 1.
        if (match->expected_count != -1 && count - 2 != match->expected_count) {
            if (match->usage)
                SIM_TCLPRINT(interpreter, "Usage: %s %s %s", path, word, match->usage);
            else
                SIM_TCLPRINT(interpreter, "%s: incorrect number of arguments for %s", path, word);
            return SIMCMD_FAILED;
        }
        // Tested before is_table, so a table entry with a handler is called instead of descended
        // into.
        if (match->handler) {
            // The handler gets its own copy of the words, the matched word replaced by the path.
            std::vector<char *> words(vector + 1, vector + count);
            // Adds the word as typed, not the full entry name. words[0] points into this local
            // buffer, so a handler must not keep it after it returns.
            safe_strcat(path, " ", sizeof path);
            safe_strcat(path, word, sizeof path);
            words[0] = path;
            // A command that changes or captures the machine's state waits for no run of it.
            if (Refuse_While_Running(selector, interpreter, match->handler, path)) return SIMCMD_FAILED;
            int rc;
            if (match->user_data)
                rc = handler_cast<SimCmdObjHandler>(match->handler)(selector, match->user_data, interpreter,
                                                                    count - 1, words.data());
            else
                rc = match->handler(selector, interpreter, count - 1, words.data());
            // The handler may have freed this very table (a machine's "quit"): nothing of it is read
            // after the call.
            return rc == 0 ? SIMCMD_OK : SIMCMD_FAILED;
        }
        // The matched word becomes the leading word of the next level. The context stays the same,
        // so build_path there yields a path one word longer.
        if (match->is_table && match->subtable)
            return Select_SimCmdTable(match->subtable, context_count, context_vector, selector, interpreter,
                                      count - 1, vector + 1);
        return SIMCMD_FAILED;
    }

    // Reached when no single entry matched, so a table's own help command takes precedence over
    // this listing.
    if (strcasecmp(word, "help") == 0) {
        List_SimCmdTable(interpreter, path, table);
        return SIMCMD_OK;
    }
    if (strncasecmp(word, "helpr", 5) == 0) {
        Print_SimCmdTree(interpreter, table);
        return SIMCMD_OK;
    }
    // Any word beginning with "reve" works in every table. When the reveal fails, control falls
    // through to the not-found message.
    if (strncasecmp(word, "reve", 4) == 0) {
        std::vector<char *> words(vector + 1, vector + count);
        if (toplevelreveal_Cmd(selector, interpreter, count - 1, words.data()) == 0) return SIMCMD_OK;
    }
    SIM_TCLPRINT(interpreter, "%s: command %s not found\n", path, word);
    explain_model_word(interpreter, path, table, word);
    List_SimCmdTable(interpreter, path, table);
    return SIMCMD_NOT_FOUND;
}

void List_SimCmdTable(Tcl_Interp *interpreter, const char *path, SimCmdTable *table)
{
    if (path && *path)
        SIM_TCLPRINT(interpreter, "%s: %s", path, "Available Commands");
    else
        SIM_TCLPRINT(interpreter, "Available Commands");
    if (!table) return;
    for (SimCmdTableEntry *entry = table->first; entry; entry = entry->next) {
        if (!entry_listed(entry)) continue;
        SIM_TCLPRINT(interpreter, "\n\t%s", entry->name);
        if (entry->usage) SIM_TCLPRINT(interpreter, " %s", entry->usage);
        if (entry->is_table) SIM_TCLPRINT(interpreter, " ->");
    }
}

void Print_SimCmdTree(Tcl_Interp *interpreter, SimCmdTable *table)
{
    if (!table) return;
    Print_SimCmdTree_Level(interpreter, table, 1);
    // Without this the next print would find the marks still set and leave out the sub-tables.
    Unmark_SimCmdTree(table);
}

int toplevelreveal_Cmd(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc <= 1) {
        char buffer[HIDE_LIST_LENGTH];
        ListHideReasons(buffer);
        SIM_TCLPRINT(interpreter, "%s", buffer);
        return 0;
    }
    // Words act from left to right, so "none DEPRECATED" hides everything and then reveals that
    // level, leaving 0xFFFFFFFE.
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        if (strcasecmp(word, "all") == 0) {
            simcmd_reveal_mask = 0;
            continue;
        }
        if (strcasecmp(word, "none") == 0) {
            simcmd_reveal_mask = 0xFFFFFFFFu;
            continue;
        }
        int level = 0;
        while (level < HIDE_LEVELS && strcasecmp(word, hide_reason_names[level]) != 0)
            level++;
        // The words before an unknown one have already taken effect and are not undone.
        if (level == HIDE_LEVELS) {
            SIM_TCLPRINT(interpreter, "%s: unknown hide reason '%s'", argv[0], word);
            return 1;
        }
        // REVEALED is level 0 with mask 0, so naming it changes nothing.
        simcmd_reveal_mask &= ~hide_mask_of(level);
    }
    return 0;
}

void Quit_SimCmdTable(SimCmdTable *table)
{
    if (!table) return;
    // The set lives for one teardown and covers all tables reached from this one; pointers to them
    // are invalid afterwards.
    std::unordered_set<SimCmdTable *> freed;
    Free_SimCmdTable_Marked(table, freed);
}

bool SimCmd_Usage_Lists(const char *usage, const char *word)
{
    const char *open = usage ? strchr(usage, '{') : nullptr;
    const char *close = open ? strchr(open, '}') : nullptr;
    // Null or empty words, a null usage and a usage without a complete brace group all answer
    // false.
    if (!close || !word || !*word) return false;
    size_t length = strlen(word);
    for (const char *start = open + 1; start < close;) {
        const char *end = start;
        while (end < close && *end != '|')
            end++;
        // The lengths must agree, so abbreviations do not count. For "{on|off}", OFF is compared
        // with on, then matches off, while "of" matches neither.
        if ((size_t)(end - start) == length && strncasecmp(start, word, length) == 0) return true;
        start = end + 1;
    }
    return false;
}

int SimCmd_Usage_Refusal(Tcl_Interp *interpreter, const char *path, const char *usage)
{
    SIM_TCLPRINT(interpreter, "Usage: %s %s", path, usage);
    // The constant 1 lets a handler return this call directly; the dispatcher turns it into
    // SIMCMD_FAILED.
    return 1;
}

int SimCmd_Failure_Reason(Tcl_Interp *interpreter, uint64_t errors, const char *otherwise)
{
    // Only an error reported after the caller took its count is used, so an old message is not
    // passed off as the reason. With neither text nothing is printed, but the result is still 1.
    const char *why = Error_Message_Since(errors);
    if (why || otherwise) SIM_TCLPRINT(interpreter, "%s", why ? why : otherwise);
    return 1;
}
