#include "runtime/platform_text.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/program_folder.h"

// From the build: the installed catalogue directory, and the same relative
// to the installed bin directory ("../share/locale").
#if !defined(TAVRIK_LOCALEDIR) || !defined(TAVRIK_LOCALEDIR_FROM_BINDIR)
#error "TAVRIK_LOCALEDIR and TAVRIK_LOCALEDIR_FROM_BINDIR must be defined"
#endif

namespace tavrik {
namespace {

constexpr const char* kDomain = "tavrik";

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the catalogues are: found from the program's own place, so that an
// installed program (bin/ beside share/locale) and one run from the build
// tree (programs one level deeper, in src/cli/ or src/ui/, tests in tests/
// or tests/ui/; the catalogues in the build folder's share/locale) each read
// their own, wherever the tree lies.
std::string catalogue_directory() {
    if (const std::string folder = program_folder(); !folder.empty()) {
        for (const char* up : {"/", "/../"}) {
            std::string candidate = folder + up + TAVRIK_LOCALEDIR_FROM_BINDIR;
            if (is_directory(candidate)) return candidate;
        }
    }
    return TAVRIK_LOCALEDIR;
}

void bind_catalogue() {
    const int saved = errno;  // the lookup must not disturb a caller's errno
    ::bindtextdomain(kDomain, catalogue_directory().c_str());
    // Our strings are UTF-8 whatever the locale's character set.
    ::bind_textdomain_codeset(kDomain, "UTF-8");
    errno = saved;
}

}  // namespace

const char* platform_text(const char* english) {
    static const bool bound = (bind_catalogue(), true);
    static_cast<void>(bound);
    const int saved = errno;
    const char* text = ::dgettext(kDomain, english);
    errno = saved;
    return text;
}

std::string platform_text(const char* english, std::string_view argument) {
    std::string text = platform_text(english);
    std::size_t at = text.find("%s");
    if (at == std::string::npos) at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

}  // namespace tavrik
