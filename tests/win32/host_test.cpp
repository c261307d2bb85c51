// The module as a host meets it: its exports, its calling convention, and the
// memory blocks that cross the boundary.
#include "tests/win32/module_fixture.h"

namespace {

using HostTest = ModuleTest;

TEST_F(HostTest, ExportsAreFoundUnderTheirPlainNamesOnly) {
    for (const char* name : {"load", "request", "unload"})
        EXPECT_TRUE(module.exports(name)) << name;
    // What a stdcall or C++ build would export instead.
    for (const char* name : {"_load", "load@8", "_load@8", "_request", "request@8", "_request@8",
                             "_unload", "unload@0", "_unload@0", "DllMain", "Load", "REQUEST"})
        EXPECT_FALSE(module.exports(name)) << name;
}

TEST_F(HostTest, EveryEntryPointLeavesTheStackPointerWhereItWas) {
    EXPECT_EQ(module.load(program_directory()), 1);
    EXPECT_EQ(module.last_stack_drift(), 0) << "load";
    EXPECT_EQ(module.request(saori_get_version_request()).stack_drift, 0) << "request";
    EXPECT_EQ(module.unload(), 1);
    EXPECT_EQ(module.last_stack_drift(), 0) << "unload";
}

// The check above can fail: a module whose functions remove their own
// arguments is caught by it, although it answers correctly.
TEST(StackCheck, CatchesAModuleThatRemovesItsOwnArguments) {
    SaoriModule stdcall_module(SaoriModule::StackMeasured);
    ASSERT_TRUE(stdcall_module.open(beside_program("misbehaving_module.dll")))
        << stdcall_module.error();
    EXPECT_EQ(stdcall_module.load(program_directory()), 1);
    EXPECT_EQ(stdcall_module.last_stack_drift(), 8) << "load removed its two arguments";
    SaoriAnswer answer = stdcall_module.request(saori_get_version_request());
    EXPECT_EQ(answer.bytes, "SAORI/1.0 204 No Content\r\n\r\n");  // its own, whatever the build
    EXPECT_EQ(answer.stack_drift, 8) << "request removed its two arguments";
    EXPECT_FALSE(stdcall_module.stack_always_kept());
    EXPECT_TRUE(stdcall_module.close());
}

// The host block is the module's from the call on: it must be released, and
// nothing else may stay behind. Both live in the process heap.
TEST_F(HostTest, LoadAnswers1ForAnyTextAndReleasesItsBlock) {
    const std::string texts[] = {
        program_directory(),
        "",
        std::string(3, '\0'),
        std::string(65536, 'x'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes");
        bool heap_clean = heap_unchanged_by([&] { EXPECT_EQ(module.load(text), 1); });
        EXPECT_TRUE(heap_clean) << "blocks left in the process heap";
    }
}

// A host whose length variable holds a count that the block does not have,
// one whose +1 wraps at this word size (-1) or that no 32-bit process can
// allocate (INT32_MIN, 2 GiB): the module must not read a byte past the
// block, must release it, and must answer with its own failure.
TEST_F(HostTest, ACountThatWrapsOrCannotBeHadIsAnswered500AndTheBlockReleased) {
    const std::string small_block = saori_get_version_request();
    for (long length : {-1L, (long)INT32_MIN}) {
        SCOPED_TRACE("length " + std::to_string(length));
        SaoriAnswer answer{};
        bool heap_clean = heap_unchanged_by([&] { answer = module.request(small_block, length); });
        EXPECT_TRUE(heap_clean) << "the block or scratch memory stayed behind";
        EXPECT_EQ(answer.bytes, kInternalError);
        EXPECT_EQ(answer.length, (long)kInternalError.size());
        EXPECT_EQ(answer.block_size, (SIZE_T)answer.length);
        EXPECT_TRUE(answer.released);
    }
    bool heap_clean = heap_unchanged_by([&] { EXPECT_EQ(module.load(program_directory(), -1), 1); });
    EXPECT_TRUE(heap_clean) << "load left the block behind";
    EXPECT_EQ(ask(saori_get_version_request()), kNoContent) << "the module goes on answering";
}

// The module keeps no loaded or unloaded state: a host that never calls load,
// or goes on after unload, is answered all the same.
TEST(HostLifecycle, RequestsNeedNeitherLoadNorUnload) {
    SaoriModule module(SaoriModule::StackMeasured);
    ASSERT_TRUE(module.open(module_path())) << module.error();
    EXPECT_EQ(ask(module, saori_get_version_request()), kNoContent);
    EXPECT_EQ(module.unload(), 1);
    EXPECT_EQ(module.unload(), 1);
    EXPECT_EQ(ask(module, saori_get_version_request()), kNoContent);
    EXPECT_EQ(ask(module, command_request("zarlo")), kInternalError);
    EXPECT_TRUE(module.stack_always_kept());
    EXPECT_TRUE(module.close());
    EXPECT_FALSE(module_mapped());
}

}  // namespace
