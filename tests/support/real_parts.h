// Tests that meet outside software (a Samba server, an ntfs-3g volume, the
// package tools) start the real thing. Where this machine lacks it (a
// program, root, /dev/fuse), such a test skips and says why; with
// TAVRIK_REQUIRE_REAL_PARTS=1 in the environment (the CI script sets it) the
// same case fails instead, so a skip can never pass unnoticed there.
//
//   if (const std::string missing = ...; !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
//
// The macro returns from the enclosing void function (a test body or SetUp),
// as GTEST_SKIP and GTEST_FAIL do. Qt tests use TAVRIK_QT_REAL_PART_MISSING,
// with a QString, the same way (QSKIP / QFAIL).
#pragma once

#include <cstdlib>
#include <cstring>

namespace tavrik::testing {

// True when a missing outside part must fail the test rather than skip it.
inline bool real_parts_required() {
    const char* value = std::getenv("TAVRIK_REQUIRE_REAL_PARTS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace tavrik::testing

#define TAVRIK_REAL_PART_MISSING(reason)                                                     \
    do {                                                                                     \
        if (::tavrik::testing::real_parts_required()) {                                      \
            GTEST_FAIL() << "missing real part (TAVRIK_REQUIRE_REAL_PARTS=1): " << (reason); \
        } else {                                                                             \
            GTEST_SKIP() << (reason);                                                        \
        }                                                                                    \
    } while (false)

#define TAVRIK_QT_REAL_PART_MISSING(reason)                                                    \
    do {                                                                                       \
        if (::tavrik::testing::real_parts_required())                                          \
            QFAIL(qPrintable("missing real part (TAVRIK_REQUIRE_REAL_PARTS=1): " + (reason))); \
        QSKIP(qPrintable(reason));                                                             \
    } while (false)
