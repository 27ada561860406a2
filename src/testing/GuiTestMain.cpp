// GoogleTest entry for GUI tests: one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "testing/WindowFixture.h"

namespace {

// --tests_of=NAME runs only the tests written in the source file NAME: one program holds the tests of several files
// (one link instead of many) while each file still runs, passes or fails as a test of its own, in a process of its own.
// An empty selection fails, so a renamed file cannot pass by running nothing.
bool SelectTestsOfFile(std::string_view file) {
    std::string filter;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            const std::string_view path = test.file();
            const size_t slash = path.find_last_of('/');
            if (path.substr(slash == std::string_view::npos ? 0 : slash + 1) != file) continue;
            filter += std::string(filter.empty() ? "" : ":") + test.test_suite_name() + "." + test.name();
        }
    }
    if (filter.empty()) {
        std::fprintf(stderr, "no tests are written in %.*s\n", int(file.size()), file.data());
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    constexpr std::string_view kTestsOf = "--tests_of=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kTestsOf.size()) != kTestsOf) continue;
        if (!SelectTestsOfFile(arg.substr(kTestsOf.size()))) return 1;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    auto app = sonavel::guitest::MakeTestApplication(argc, argv);
    return RUN_ALL_TESTS();
}
