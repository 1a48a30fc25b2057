// The locale the tests run under. The system's texts the tests compare are
// the Japanese ones, so every test program starts under ja_JP.UTF-8 (which
// scripts/install-deps.sh generates), and programs it starts inherit that;
// the English texts are compared under C.UTF-8 through ScopedLocale.
#pragma once

#include <string>

namespace tavrik::testing {

inline constexpr const char* kJapaneseLocale = "ja_JP.UTF-8";
inline constexpr const char* kEnglishLocale = "C.UTF-8";

// Sets LC_ALL to ja_JP.UTF-8 in the environment (LANGUAGE, which would win
// over it, removed) and makes it the process's locale. When the system lacks
// the locale, returns the message that says how to get it; else "".
std::string use_test_locale();

// The process's locale switched to `name` for the lifetime of the object
// (the environment stays as it is).
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    char* previous_;
};

}  // namespace tavrik::testing
