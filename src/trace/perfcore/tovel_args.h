// The external core-model driver's arguments: numbers read from the argument map, the model's own
// words, and the command line that starts the model's wrapper.
#pragma once

#include <map>
#include <string>
#include <vector>

typedef std::map<std::string, std::string> TovelArgs;

// The value of key converted with base 0 (decimal, 0x hexadecimal, leading-0 octal, optional
// sign); def when the key is absent, or, with a line on standard error, when the value is not a
// whole number. An empty value is 0.
long Tovel_iarg(const TovelArgs &args, const std::string &key, long def);
// The same for a floating-point value.
double Tovel_darg(const TovelArgs &args, const std::string &key, double def);
// The words of text, split at runs of blanks (leading and trailing blanks ignored).
std::vector<std::string> Tovel_split_words(const std::string &text);
// The wrapper's command line for the block file: the debugger ("Toveldebugger") when given, the
// wrapper ("wrapTovel", that name by default), "-shm FILE SIZE NSEMS", "-C" with "Toveldir" when
// given, "--", then the words of "watt_arg".
std::vector<std::string> Tovel_wrapper_command(const TovelArgs &args, const std::string &blockFile);
