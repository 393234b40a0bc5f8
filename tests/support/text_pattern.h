// Regular-expression checks of text a test captured (std::regex's ECMAScript syntax), compiled once
// in the test-support library: <regex>'s templates cost a unit-test file seconds of compile time.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TextPattern
{
  public:
    explicit TextPattern(const std::string &pattern);
    TextPattern(TextPattern &&) noexcept;
    TextPattern &operator=(TextPattern &&) noexcept;
    ~TextPattern();

    // The whole text matches. Groups, when asked for, receive the match ([0]) and each group.
    bool matches(const std::string &text, std::vector<std::string> *groups = nullptr) const;
    // A part of the text matches (the first one goes to groups).
    bool found_in(const std::string &text, std::vector<std::string> *groups = nullptr) const;
    // The number of matches that do not overlap, from the text's start on.
    int count_in(const std::string &text) const;

  private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

inline bool text_matches(const std::string &text, const std::string &pattern)
{
    return TextPattern(pattern).matches(text);
}

inline bool text_contains(const std::string &text, const std::string &pattern)
{
    return TextPattern(pattern).found_in(text);
}
