// Functions of a host shared library that is loaded on the first call of one of them instead of
// with the program: a library that most runs never call costs nothing at start-up.
#pragma once

// The address of the function `name` of the shared library `library` (a file name for dlopen),
// loading the library on first need; a library or function that cannot be had ends the program
// with a panic naming it.
void *lazy_library_symbol(const char *library, const char *name);

// The function `name` of `library`, typed as its declaration, looked up once per place of use.
#define QUARN_LAZY_FUNCTION(library, name)                                                                   \
    ([]() {                                                                                                  \
        static auto *const function =                                                                        \
            reinterpret_cast<decltype(&::name)>(lazy_library_symbol(library, #name));                        \
        return function;                                                                                     \
    }())
