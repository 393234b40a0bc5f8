// The row file (decode/instructions.def) as the build-time generators and the table tests read it: the
// rows as plain data in row order (a row's id is its index); and the rewrite of a generated file only
// when its text changes, so that what includes it is rebuilt only then.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>

#include "decode/instr_row.h"

// The rows name their semantic routines. A build-time generator (QUARN_ROW_FILE_GENERATOR) is not linked
// with them: declared weak there, their addresses are null; a program linked with the library sees them.
#ifdef QUARN_ROW_FILE_GENERATOR
#define SEMANTIC(name) [[gnu::weak]] int name(IOPDesc *iop);
#include "decode/semantic_routines.def"
#undef SEMANTIC
#else
#include "decode/semantics.h"
#endif

namespace row_file_detail
{
#define ROW(...) InstrRow{__VA_ARGS__},
inline const InstrRow rows[] = {
#include "decode/instructions.def"
};
#undef ROW
} // namespace row_file_detail

inline std::span<const InstrRow> row_file()
{
    return row_file_detail::rows;
}

// Writes text to path unless the file already holds it; false when it cannot be written.
inline bool write_if_changed(const char *path, const std::string &text)
{
    std::ifstream old(path);
    std::stringstream current;
    current << old.rdbuf();
    if (old && current.str() == text) return true;
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return (bool)out.flush();
}
