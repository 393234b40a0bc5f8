// Host shared libraries loaded on first use.
#include "runtime/lazy_library.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "runtime/message.h"

namespace
{

struct LoadedLibrary {
    const char *file;
    void *handle;
};

std::mutex lazy_library_lock;
constexpr int LAZY_LIBRARIES = 4;
LoadedLibrary loaded[LAZY_LIBRARIES];

} // namespace

void *lazy_library_symbol(const char *library, const char *name)
{
    std::lock_guard<std::mutex> guard(lazy_library_lock);
    void *handle = nullptr;
    int slot = 0;
    // The scan runs on after a match, but slot matters only when no handle was found, and then it
    // is the first free row or LAZY_LIBRARIES.
    for (; slot < LAZY_LIBRARIES && loaded[slot].file; slot++)
        if (strcmp(loaded[slot].file, library) == 0) handle = loaded[slot].handle;
    if (!handle) {
        handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!handle) sim_panic("cannot load the host library %s: %s", library, dlerror());
        // The row keeps the caller's name pointer, not a copy, so the string must outlive the
        // table. With all four rows taken the library still works but goes unrecorded, and the
        // next lookup calls dlopen again.
        if (slot < LAZY_LIBRARIES) loaded[slot] = {library, handle};
    }
    void *function = dlsym(handle, name);
    if (!function) sim_panic("the host library %s has no function %s", library, name);
    return function;
}
