// A C++ program that starts no thread: output through std::cout (whose set-up runs the library's
// once-only initialisations), std::call_once, a function-local static, the classic locale's
// number formatting and a recursive mutex. Prints what it sees; the exit status is 0.
#include <iomanip>
#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>

static int counted()
{
    static int calls = 0;
    return ++calls;
}

int main()
{
    static std::once_flag flag;
    int ran = 0;
    for (int i = 0; i < 3; i++)
        std::call_once(flag, [&] { ran++; });
    std::cout << "call_once: ran " << ran << " time(s)" << std::endl;

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(3) << 1234567.0 / 7 << ' ' << std::hex << 48879;
    std::cout << "classic locale: " << text.str() << std::endl;

    counted();
    std::cout << "function-local static: " << counted() << std::endl;

    std::recursive_mutex mutex;
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
    std::cout << "recursive mutex: locked twice and unlocked" << std::endl;
    return 0;
}
