// Listing configurations and their entries for the command language, and the small maintenance
// operations of the configuration commands.
#pragma once

struct PropertyList;
struct Tcl_Interp;

// The names of all property lists, blank-separated in list order on one line of at most 255
// characters, then "\n"; nothing without lists.
void List_All_Property_Lists(Tcl_Interp *interpreter);
// "name value " for every visible entry whose name contains the filter (any case; all without one).
void TCL_Print_PropertyList(Tcl_Interp *interpreter, PropertyList *list, const char *filter);
// "<list>:\n", then "    name = value  (description)\n" (or without the description) per entry.
void TCL_Print_PropertyList_Annotated(Tcl_Interp *interpreter, PropertyList *list, const char *filter);
// As the annotated listing, but of every entry (hidden ones too) and of every key a model read
// without finding it, with the default it took: "    name = value  (default)\n".
void TCL_Print_PropertyList_All(Tcl_Interp *interpreter, PropertyList *list, const char *filter);
// Every setting a component of the machine read (those whose name starts with the prefix; all
// without one), one line each in name order: "<key> = <value>[ (default <default>)]; <what it
// takes>; <meaning>", the value the list gives (the default when it gives none), the default the
// model has for this machine, the range, names or form from the checks' and readers' tables, and
// the meaning from the models' tables of meanings (or the entry's description; "-" without one).
// The number of keys printed (a prefix that no key starts with prints none).
int TCL_Print_Settings(Tcl_Interp *interpreter, PropertyList *list, const char *prefix);
// The listing the words ask for: "[match]" the annotated one, "-all [match]" every key, "-unread"
// the keys set on the list that no component knows or read, one per line (of a machine's list: the
// keys its definition warned about, mistyped or of a component the build lacks), "-settings
// [prefix]" the settings listing. 1 after a usage message for other words.
int TCL_Print_PropertyList_Words(Tcl_Interp *interpreter, PropertyList *list, int argc, char **argv);
// 1 when a property list of that name exists.
int CheckPropertyList(const char *name);
// Deletes the entry whose key is words 1 .. count-1 joined with "/".
void PropertyList__DeletePropertyValue(PropertyList *list, int count, char **words);
