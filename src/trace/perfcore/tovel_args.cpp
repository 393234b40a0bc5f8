// The external core-model driver's argument conversions and the wrapper's command line.
#include "trace/perfcore/tovel_args.h"

#include <cstdio>
#include <cstdlib>

#include "trace/perfcore/tovel_block.h"

// Turns the external model's string arguments into numbers and into the command line of its
// wrapper. The two number readers look a key up and fall back to the caller's default, while the
// command builder uses the word splitter for the model's own words. Nothing is kept between calls.
long Tovel_iarg(const TovelArgs &args, const std::string &key, long def)
{
    auto it = args.find(key);
    if (it == args.end()) return def;
    const char *text = it->second.c_str();
    char *end = nullptr;
    long v = strtol(text, &end, 0);
    // The whole text must be consumed: "12k" stops at the k and gives the default, while "0x10"
    // gives 16. A number too large for long is consumed and comes back clamped to the limit.
    if (*end != 0) {
        fprintf(stderr, "Tovel_Driver arg %s '%s' wasn't fully parsed, using default %ld.\n", key.c_str(),
                text, def);
        return def;
    }
    return v;
}

double Tovel_darg(const TovelArgs &args, const std::string &key, double def)
{
    auto it = args.find(key);
    if (it == args.end()) return def;
    const char *text = it->second.c_str();
    char *end = nullptr;
    double v = strtod(text, &end);
    if (*end != 0) {
        fprintf(stderr, "Tovel_Driver arg %s '%s' wasn't fully parsed, using default %g.\n", key.c_str(),
                text, def);
        return def;
    }
    return v;
}

std::vector<std::string> Tovel_split_words(const std::string &text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        words.push_back(text.substr(i, j - i));
        // Leaves i on the blank, which the next round skips. Tabs and quotes are ordinary
        // characters of a word.
        i = j;
    }
    return words;
}

// Each value goes in as a single word, even with blanks in it, except watt_arg, which is split.
// The "--" is added even when no words follow.
std::vector<std::string> Tovel_wrapper_command(const TovelArgs &args, const std::string &blockFile)
{
    std::vector<std::string> cmd;
    auto it = args.find("Toveldebugger");
    if (it != args.end()) cmd.push_back(it->second);
    it = args.find("wrapTovel");
    cmd.push_back(it != args.end() ? it->second : "wrapTovel");
    cmd.insert(cmd.end(),
               {"-shm", blockFile, std::to_string(TOVEL_BLOCK_SIZE), std::to_string(TOVEL_SEMAPHORES)});
    it = args.find("Toveldir");
    if (it != args.end()) cmd.insert(cmd.end(), {"-C", it->second});
    cmd.push_back("--");
    it = args.find("watt_arg");
    if (it != args.end())
        for (std::string &w : Tovel_split_words(it->second))
            cmd.push_back(std::move(w));
    return cmd;
}
