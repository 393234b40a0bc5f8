// The names of an {id, name} vocabulary table as one text.
#include "runtime/id_names.h"

std::string IDNamePair_names(const IDNamePair *table, const char *separator)
{
    std::string names;
    for (const IDNamePair *row = table; row && row->name; row++) {
        if (!*row->name) continue;
        if (!names.empty()) names += separator;
        names += row->name;
    }
    return names;
}
