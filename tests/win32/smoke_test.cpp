/*
 * Loads zarlo.dll, looks up its request export, and frees it again.
 */
#include <gtest/gtest.h>
#include <windows.h>

TEST(Smoke, LoadsTheModule) {
    HMODULE module = LoadLibraryA("zarlo.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "request"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}
