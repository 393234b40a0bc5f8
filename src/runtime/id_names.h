// The names of an {id, name} vocabulary table as one text, for messages and listings.
#pragma once

#include <string>

#include "runtime/utils.h"

// The names a value may take, in table order, joined by the separator; a row whose name is empty
// is left out (no value selects it).
std::string IDNamePair_names(const IDNamePair *table, const char *separator);
