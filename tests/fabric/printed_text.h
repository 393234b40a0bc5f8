// Printed statistics and configuration lines with the printer's layout taken out, so that tests
// can look for "key value": underscores become blanks and runs of blanks one blank
// ("Min_data_cycles           8" reads "Min data cycles 8").
#pragma once

#include <string>

inline std::string plain(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '_') ch = ' ';
        if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
        out += ch;
    }
    return out;
}
