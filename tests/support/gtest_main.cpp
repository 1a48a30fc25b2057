// The main of the GoogleTest programs: the tests' locale first.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/test_locale.h"

namespace {

// Without the locale every test fails, saying why (listing the tests, as
// the build does to find them, still works).
class MissingLocale : public ::testing::Environment {
public:
    explicit MissingLocale(std::string message) : message_(std::move(message)) {}
    void SetUp() override { GTEST_FAIL() << message_; }

private:
    std::string message_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string missing = tavrik::testing::use_test_locale();
    ::testing::InitGoogleTest(&argc, argv);
    if (!missing.empty()) ::testing::AddGlobalTestEnvironment(new MissingLocale(missing));
    return RUN_ALL_TESTS();
}
