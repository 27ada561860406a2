// GoogleTest entry for GUI tests: one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include "testing/WindowFixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto app = sonavel::guitest::MakeTestApplication(argc, argv);
    return RUN_ALL_TESTS();
}
