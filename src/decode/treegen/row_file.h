// The row file (decode/instructions.def) as the build-time generators and the table tests read it:
// every row's id, mnemonic and encoding in row order; and the rewrite of a generated file only when
// its text changes, so that what includes it is rebuilt only then.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct RowFileRow {
    int id;
    std::string mnemonic;
    bool internal;
    uint32_t mask, value; // a word matches when (word & mask) == value
    int priority;         // of two matching rows the higher wins
};

inline const std::vector<RowFileRow> &row_file()
{
    static const std::vector<RowFileRow> all = [] {
        std::vector<RowFileRow> v;
#define INSTR(id, mnemonic, templ, form, operand_class, class_flags, attributes, optype, access_size, tea,   \
              internal, iops, throughput, fpscr_mask, semantic, operands, softpatch, enc_mask, enc_value,    \
              enc_prio)                                                                                      \
    v.push_back(RowFileRow{id, mnemonic, (internal) != 0, enc_mask, enc_value, enc_prio});
#include "decode/instructions.def"
#undef INSTR
        return v;
    }();
    return all;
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
