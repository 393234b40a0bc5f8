// Stand-ins of the PerfCore drivers.
#include "trace/perfcore/perfcore_drivers.h"

// STAND-IN: the external core-model driver is not built; it finishes in its first cycle.
__attribute__((weak)) Tovel_Driver::Tovel_Driver() {}
__attribute__((weak)) Tovel_Driver::~Tovel_Driver() {}
__attribute__((weak)) void Tovel_Driver::init(PerfCoreCB *cb, std::ostream *out,
                                              std::map<std::string, std::string>)
{
    mCB = cb;
    mOut = out;
}
__attribute__((weak)) void Tovel_Driver::cycle()
{
    if (mCB) mCB->mDone = 1;
}
__attribute__((weak)) void Tovel_Driver::end() {}
__attribute__((weak)) void Tovel_Driver::report(std::ostream &) {}
