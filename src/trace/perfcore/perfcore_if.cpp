// The callback side every driver shares: the results file, input streams, the source names.
#include "trace/perfcore/perfcore_if.h"

#include <ios>

// Supplies the part of the callback that drivers share: results are appended to one file in the
// working directory as test:key:value lines, flushed one by one, and input streams are opened and
// closed here.
const char *const PCsrcName[PCsrc_count] = {
    "invalid", "L2",     "L3",   "L21",     "L21_ed", "L25", "L25_ed", "L275", "L275_ed", "L31",   "L31_ed",
    "L35",     "L35_ed", "L375", "L375_ed", "L41",    "L45", "L475",   "mem1", "mem5",    "mem75",
};

PerfCoreCB::PerfCoreCB() : PerfCoreSignals{}, mResults("PerfCoreCB.result", std::ios::app) {}

PerfCoreCB::~PerfCoreCB()
{
    mResults.close();
}

void PerfCoreCB::outputResult(const std::string &key, const std::string &value)
{
    mResults << mTestName << ":" << key << ":" << value << "\n";
    mResults.flush();
}

void PerfCoreCB::outputResult(const std::string &key, float value)
{
    mResults << mTestName << ":" << key << ":" << value << "\n";
    mResults.flush();
}

std::ifstream *PerfCoreCB::openStream(const std::string &path)
{
    return new std::ifstream(path.c_str(), std::ios::in);
}

void PerfCoreCB::closeStream(std::ifstream *s)
{
    // Closes without deleting: the stream object stays allocated and its owner must still free it.
    if (s) s->close();
}
