/*
 * Hides std::regex behind a pointer to a struct completed here, so code including the header does
 * not instantiate the regex templates. Constructing compiles the pattern once, and a malformed one
 * throws std::regex_error there.
 */
#include "support/text_pattern.h"

#include <iterator>
#include <regex>

struct TextPattern::Compiled {
    std::regex re;
};

namespace
{
// Returns true so that it can follow && and run after a successful match; on a failed one groups
// keeps its old contents. An unmatched optional group arrives as an empty string.
bool take_groups(const std::smatch &m, std::vector<std::string> *groups)
{
    if (groups) {
        groups->clear();
        for (const auto &group : m)
            groups->push_back(group.str());
    }
    return true;
}
} // namespace

TextPattern::TextPattern(const std::string &pattern) : compiled_(new Compiled{std::regex(pattern)}) {}
TextPattern::TextPattern(TextPattern &&) noexcept = default;
TextPattern &TextPattern::operator=(TextPattern &&) noexcept = default;
TextPattern::~TextPattern() = default;

bool TextPattern::matches(const std::string &text, std::vector<std::string> *groups) const
{
    std::smatch m;
    return std::regex_match(text, m, compiled_->re) && take_groups(m, groups);
}

bool TextPattern::found_in(const std::string &text, std::vector<std::string> *groups) const
{
    std::smatch m;
    return std::regex_search(text, m, compiled_->re) && take_groups(m, groups);
}

int TextPattern::count_in(const std::string &text) const
{
    return (int)std::distance(std::sregex_iterator(text.begin(), text.end(), compiled_->re),
                              std::sregex_iterator());
}
