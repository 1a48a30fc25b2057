// The texts the system supplies beside our own (the I/O and format error
// messages, the close button's caption): English message ids, looked up in
// the message catalogue of the user's locale (GNU gettext, domain "tavrik").
// Under a Japanese locale they are the Japanese system's texts, under every
// other locale the English ids themselves.
#pragma once

#include <string>
#include <string_view>

namespace tavrik {

// The text for `english` in the language of the locale's LC_MESSAGES, as
// UTF-8 whatever the locale's character set; `english` itself where the
// catalogue has no text for it. The program chooses its locale
// (setlocale(LC_ALL, "")); the catalogue directory is found on the first call:
// share/locale beside the program's bin directory as installed, or the build
// tree's catalogues for a program run from the build.
const char* platform_text(const char* english);

// The same, with its one "%s" or "%d" replaced by `argument`, byte for byte.
std::string platform_text(const char* english, std::string_view argument);

}  // namespace tavrik
