// The module's version resource as Explorer reads it: through
// GetFileVersionInfoW and VerQueryValueW, every field against the project's
// version (ZARLO_VERSION and its numeric parts, from CMake) and the build's
// own name and description.
#include <iterator>

#include "tests/win32/module_fixture.h"

namespace {

// What each build's resource says of it, in the order of kModuleBuilds.
struct BuildStrings {
    // The same in both languages, unlike the description, which has a Japanese text of its own.
    const wchar_t* internal_name;
    const wchar_t* description;
    const wchar_t* description_ja;
};

// 2つのウィンドウの左端と重なり順を保つ SAORI/1.0 モジュール
#define DESCRIPTION_JA                                                                        \
    L"2\u3064\u306E\u30A6\u30A3\u30F3\u30C9\u30A6\u306E\u5DE6\u7AEF\u3068\u91CD\u306A\u308A" \
    L"\u9806\u3092\u4FDD\u3064 SAORI/1.0 \u30E2\u30B8\u30E5\u30FC\u30EB"

// An entry is found by its position alone, so a build added to or moved within kModuleBuilds needs
// the same change here.
const BuildStrings build_strings[] = {
    {L"zarlo", L"SAORI/1.0 module that keeps two windows together", DESCRIPTION_JA},
    // ...（応答に Charset 行つき）
    {L"zarlo-charset",
     L"SAORI/1.0 module that keeps two windows together; its answers carry a Charset line",
     DESCRIPTION_JA L"\uFF08\u5FDC\u7B54\u306B Charset \u884C\u3064\u304D\uFF09"},
};

// Catches a missing or extra entry at compile time, but not two entries in the wrong order.
static_assert(std::size(build_strings) == std::size(kModuleBuilds), "one entry for each build");

const BuildStrings& strings_of_build_under_test() {
    // The distance from the array's start is the index, so kModuleUnderTest must be an element of
    // kModuleBuilds itself; a copy would give a meaningless offset.
    return build_strings[&kModuleUnderTest - kModuleBuilds];
}

// Widens char by char with no code-page conversion, so the result is right for ASCII text only.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class VersionResourceTest : public testing::Test {
protected:
    // Reads the whole resource into `info` before each test. A failed ASSERT here keeps the test's
    // body from running, so the tests may count on a filled buffer.
    void SetUp() override {
        path = wide(module_path());
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
        info.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data())) << GetLastError();
    }

    // The value at `sub_block`, or null when there is none.
    const void* value(const std::wstring& sub_block, UINT* length) {
        // The pointer handed back points into `info` and holds only while that buffer is neither
        // resized nor destroyed. The length counts bytes for the fixed part and the translations,
        // but characters for strings.
        void* found = nullptr;
        *length = 0;
        if (!VerQueryValueW(info.data(), sub_block.c_str(), &found, length)) return nullptr;
        return found;
    }

    std::wstring path;
    std::vector<BYTE> info;
};

TEST_F(VersionResourceTest, FixedPartNamesTheVersionOfA32BitDll) {
    UINT length = 0;
    auto fixed = static_cast<const VS_FIXEDFILEINFO*>(value(L"\\", &length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first: version 1.2.3 gives 0x00010002 here and 0x00030000 below,
    // where the unused fourth part is 0.
    const DWORD most = MAKELONG(ZARLO_VERSION_MINOR, ZARLO_VERSION_MAJOR);
    const DWORD least = MAKELONG(0, ZARLO_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, most);
    EXPECT_EQ(fixed->dwFileVersionLS, least);
    EXPECT_EQ(fixed->dwProductVersionMS, most);
    EXPECT_EQ(fixed->dwProductVersionLS, least);
    // Only flags that the mask declares valid count, so a bit set outside it does not fail the
    // test.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
    EXPECT_EQ(fixed->dwFileOS, (DWORD)VOS_NT_WINDOWS32);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_DLL);
    // The OR is 0 only when both halves of the date are.
    EXPECT_EQ(fixed->dwFileDateMS | fixed->dwFileDateLS, 0u) << "no build date";
}

// Language neutral first (what Explorer shows by default), then Japanese,
// both as UTF-16.
TEST_F(VersionResourceTest, TranslationsListNeutralThenJapanese) {
    UINT length = 0;
    auto translations = static_cast<const WORD*>(value(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translations, nullptr);
    ASSERT_EQ(length, 4 * sizeof(WORD));
    // Pairs of language and code page. 1200 is 0x04B0, so the pairs match the blocks 000004B0 and
    // 041104B0 that hold the strings.
    const WORD expected[] = {0x0000, 1200, 0x0411, 1200};
    for (int i = 0; i < 4; i++) EXPECT_EQ(translations[i], expected[i]) << "word " << i;
}

TEST_F(VersionResourceTest, EveryStringInEachLanguage) {
    const std::wstring version = wide(ZARLO_VERSION);
    const BuildStrings& build = strings_of_build_under_test();
    const std::wstring file_name = wide(kModuleName);
    const struct {
        const wchar_t* block;
        const wchar_t* name;
        std::wstring expected;
    } cases[] = {
        {L"000004B0", L"FileDescription", build.description},
        {L"000004B0", L"FileVersion", version},
        {L"000004B0", L"InternalName", build.internal_name},
        {L"000004B0", L"LegalCopyright", L"Copyright (c) 2026 the zarlo contributors. MIT License."},
        {L"000004B0", L"OriginalFilename", file_name},
        {L"000004B0", L"ProductName", L"zarlo"},
        {L"000004B0", L"ProductVersion", version},
        {L"041104B0", L"FileDescription", build.description_ja},
        {L"041104B0", L"FileVersion", version},
        {L"041104B0", L"InternalName", build.internal_name},
        // ... MIT ライセンス
        {L"041104B0", L"LegalCopyright",
         L"Copyright (c) 2026 the zarlo contributors. MIT \u30E9\u30A4\u30BB\u30F3\u30B9"},
        {L"041104B0", L"OriginalFilename", file_name},
        {L"041104B0", L"ProductName", L"zarlo"},
        {L"041104B0", L"ProductVersion", version},
    };
    for (const auto& c : cases) {
        // Gives, for example, \StringFileInfo\041104B0\FileVersion.
        std::wstring sub_block = std::wstring(L"\\StringFileInfo\\") + c.block + L"\\" + c.name;
        SCOPED_TRACE(std::string(sub_block.begin(), sub_block.end()));
        UINT length = 0;
        auto text = static_cast<const wchar_t*>(value(sub_block, &length));
        // A missing string ends the test here, since the next line would read through null; a
        // wrong one lets the remaining cases run.
        ASSERT_NE(text, nullptr);
        // Reads up to the NUL, whatever `length` says, so the length has a check of its own.
        EXPECT_EQ(std::wstring(text), c.expected);
        // In characters, with or without the closing NUL (resource compilers differ).
        EXPECT_TRUE(length == c.expected.size() || length == c.expected.size() + 1) << length;
    }
}

}  // namespace
