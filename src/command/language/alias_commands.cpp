// Aliases and the "alias" table.
#include "command/language/alias_commands.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "command/language/cmd_table.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"

namespace
{

// Keeps a linked list of aliases and, given an interpreter, registers them as Tcl commands whose
// client data is the alias record. Both create commands end in make_alias, which joins the words
// into one text. When the command is called, alias_proc expands the first word of that text
// through other aliases, adds the caller's arguments and evaluates the result. The list and the
// Tcl registration must change together, so removal goes through delete_alias.
constexpr size_t ALIAS_NAME_LENGTH = 64;
constexpr size_t ALIAS_COMMAND_LENGTH = 256;

struct tcl_alias_info {
    tcl_alias_info *next;
    char name[ALIAS_NAME_LENGTH];
    char command[ALIAS_COMMAND_LENGTH];
    // Non-zero while this alias is being expanded; expand_text then copies its name as it stands,
    // which ends loops such as a naming b and b naming a.
    int32_t in_expansion;
};

// Every alias, newest first.
tcl_alias_info *alias_list = nullptr;
// Numbers the names made by create_unique.
int unique_alias_counter = 0;

tcl_alias_info *find_alias(const char *name)
{
    for (tcl_alias_info *alias = alias_list; alias; alias = alias->next)
        if (strcmp(alias->name, name) == 0) return alias;
    return nullptr;
}

void delete_alias(Tcl_Interp *interpreter, tcl_alias_info *alias)
{
    for (tcl_alias_info **link = &alias_list; *link; link = &(*link)->next) {
        if (*link == alias) {
            *link = alias->next;
            break;
        }
    }
    // The record is freed last: the Tcl command holds it as client data and its name is read here.
    if (interpreter) Tcl_DeleteCommand(interpreter, alias->name);
    QUARN_FREE(alias);
}

// Appends the text, with its first word replaced by the expansion of the alias of that name when
// there is one that is not being expanded already. The result grows as needed.
void expand_text(const char *text, std::string &out)
{
    size_t word_length = strcspn(text, " ");
    char word[ALIAS_NAME_LENGTH];
    size_t kept = word_length < sizeof word - 1 ? word_length : sizeof word - 1;
    memcpy(word, text, kept);
    word[kept] = '\0';
    tcl_alias_info *alias = find_alias(word);
    if (!alias || alias->in_expansion) {
        out += text;
        return;
    }
    alias->in_expansion = 1;
    expand_text(alias->command, out);
    alias->in_expansion = 0;
    // The rest keeps its leading space. With ll as "list x" and mm as "ll y", calling mm z gives
    // "list x", then " y", then " z" from alias_proc.
    out += text + word_length;
}

int alias_proc(void *client_data, Tcl_Interp *interpreter, int argc, const char *argv[])
{
    tcl_alias_info *alias = (tcl_alias_info *)client_data;
    std::string script;
    alias->in_expansion = 1;
    expand_text(alias->command, script);
    for (int i = 1; i < argc; i++) {
        // Tcl has already stripped the caller's braces, so an argument with a space is wrapped
        // again to stay one word: {x y} z is added as " {x y} z".
        bool blank = strchr(argv[i], ' ') != nullptr;
        script += blank ? " {" : " ";
        script += argv[i];
        if (blank) script += '}';
    }
    alias->in_expansion = 0;
    // The alias may be deleted by its own script: the record is not touched after this point.
    return Tcl_Eval(interpreter, script.c_str());
}

// Makes an alias of the words; 0 on success.
int make_alias(Tcl_Interp *interpreter, const char *name, int count, char **words)
{
    char command[ALIAS_COMMAND_LENGTH] = "";
    size_t length = 0;
    for (int i = 0; i < count; i++) {
        length += (i ? 1 : 0) + strlen(words[i]);
        // Checked before the append, so a long text is refused whole instead of being cut; 254
        // characters is the longest accepted.
        if (length >= ALIAS_COMMAND_LENGTH - 1) {
            SIM_PRINT("Error! Command string is too long.");
            return 1;
        }
        if (i) safe_strcat(command, " ", sizeof command);
        safe_strcat(command, words[i], sizeof command);
    }
    tcl_alias_info *alias = QUARN_ZALLOC(1, tcl_alias_info);
    if (!alias) return 1;
    snprintf(alias->name, sizeof alias->name, "%s", name);
    memcpy(alias->command, command, sizeof command);
    alias->next = alias_list;
    alias_list = alias;
    // No delete callback is given, so Tcl does not free the record; that is left to delete_alias.
    if (interpreter) Tcl_CreateCommand(interpreter, alias->name, alias_proc, alias, nullptr);
    SIM_TCLPRINT(interpreter, "%s", alias->name);
    return 0;
}

int alias_create_Cmd(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 3) {
        SIM_TCLPRINT(interpreter, "create {alias_name} {cmdstring}\n");
        return 0;
    }
    const char *name = argv[1];
    // The old alias goes first, since its own Tcl command would otherwise trip the check below
    // that protects existing commands.
    if (tcl_alias_info *old = find_alias(name)) delete_alias(interpreter, old);
    Tcl_CmdInfo info;
    if (interpreter && Tcl_GetCommandInfo(interpreter, name, &info)) {
        SIM_PRINT("Error! alias name %s is already a defined Tcl command.", name);
        return 1;
    }
    return make_alias(interpreter, name, argc - 2, argv + 2);
}

int alias_create_unique_Cmd(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 2) {
        SIM_TCLPRINT(interpreter, "create_unique {cmdstring}\n");
        return 0;
    }
    char name[ALIAS_NAME_LENGTH];
    // Gives AL_0, AL_1 and so on; a number is used up even when make_alias then fails.
    snprintf(name, sizeof name, "AL_%d", unique_alias_counter++);
    return make_alias(interpreter, name, argc - 1, argv + 1);
}

int alias_delete_Cmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // An unknown name is ignored and still counts as success. The table entry demands exactly one
    // argument, so argv[1] is present.
    if (tcl_alias_info *alias = find_alias(argv[1])) delete_alias(interpreter, alias);
    return 0;
}

int alias_list_Cmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    for (tcl_alias_info *alias = alias_list; alias; alias = alias->next)
        SIM_TCLPRINT(interpreter, "%s {%s} ", alias->name, alias->command);
    return 0;
}

} // namespace

SimCmdTable *build_aliasCmd_table(void)
{
    SimCmdTable *table = Init_SimCmdTable("alias");
    // With -1 the dispatcher checks no word count, so the two create handlers check argc
    // themselves.
    add_simcommand(table, "create", alias_create_Cmd, "alias_create_Cmd", -1, 0, "{alias_name} {cmdstring}");
    add_simcommand(table, "create_unique", alias_create_unique_Cmd, "alias_create_unique_Cmd", -1, 0,
                   "{cmdstring}");
    add_simcommand(table, "delete", alias_delete_Cmd, "alias_delete_Cmd", 1, 0, "{alias_name}");
    add_simcommand(table, "list", alias_list_Cmd, "alias_list_Cmd", 0, 0, nullptr);
    return table;
}
