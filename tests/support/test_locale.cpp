/*
 * Switches the process's locale through setlocale, either for the whole run or for one scope that
 * puts the earlier one back.
 */
#include "support/test_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrik::testing {

std::string use_test_locale() {
    ::unsetenv("LANGUAGE");
    ::setenv("LC_ALL", kJapaneseLocale, 1);
    if (std::setlocale(LC_ALL, "") != nullptr) return {};
    return std::string("the tests need the locale ") + kJapaneseLocale +
           "; as root: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 (scripts/install-deps.sh test does it)";
}

// setlocale may reuse the string it returns, so the old name is copied before the switch; the
// destructor needs it.
ScopedLocale::ScopedLocale(const char* name) : previous_(::strdup(std::setlocale(LC_ALL, nullptr))) {
    if (std::setlocale(LC_ALL, name) == nullptr) {
        std::fprintf(stderr, "locale %s is not available\n", name);
        std::abort();
    }
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_);
    std::free(previous_);
}

}  // namespace tavrik::testing
