// The Windows tests' entry point: GoogleTest on a desktop of the program's own.
#include <gtest/gtest.h>

#include "tests/win32/desktop.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    use_own_desktop();
    int result = RUN_ALL_TESTS();
    close_own_desktop();
    return result;
}
