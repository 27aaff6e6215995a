// Whole compiles of shaders with subroutines, from DXBC to machine code, with the checks of builds with assertions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/checker/shader_layout.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Heap allocations made while `heapWatched` is set.
bool heapWatched = false;
size_t heapAllocations = 0;

// A place for a breakpoint that finds who took the memory.
[[gnu::noinline]] void NoteHeapAllocation() {
    ++heapAllocations;
}

void* HeapAllocate(size_t size) {
    if (heapWatched) {
        NoteHeapAllocation();
    }
    return std::malloc(size ? size : 1);
}

}  // namespace
}  // namespace yub::test

// Only the plain forms: the sanitizers keep the aligned ones, which come in pairs of their own.
void* operator new(size_t size) {
    void* block = yub::test::HeapAllocate(size);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return yub::test::HeapAllocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return yub::test::HeapAllocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace yub::test {
namespace {

using namespace sc;

// The client's own bookkeeping is not the compiler's.
class UnwatchedClientCalls {
public:
    UnwatchedClientCalls() : watched_(std::exchange(heapWatched, false)) {}
    ~UnwatchedClientCalls() { heapWatched = watched_; }

private:
    bool watched_;
};

// Whole compiles must take all their memory from the client: they take nothing from the heap, and when the client's
// allocator fails, at each of its allocations in turn, they end with OutOfMemory and give everything back.
//
// The subroutine loads from an image and uses part of the result, keeps twelve registers live at once under a tight
// register limit, and so has registers to save for its caller, whose array in scratch memory the save code uses. So
// the compile goes through the narrowing of image results, the legalisation, the allocator's saving of registers and,
// with assertions, the verifiers after each pass and the check of the allocation.
constexpr const char* kShader = R"(vs_5_0; dcl_resource_texture2d (float,float,float,float) t0
    dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_temps 14; dcl_indexableTemp x0[4], 4
    utof r0, v0.xxxx; and r1.x, v0.x, l(3); mov x0[r1.x].xyzw, r0; ilt r1.x, l(0), v0.x; callc_nz r1.x, l1
    mov r1, x0[1].xyzw; add o0, r0, r1; ret
    label l1; ld r1, v0.xxxx, t0.xyzw; mul r2, r0, r1.yyww; add r3, r2, r1.wwyy; mul r4, r3, r0; add r5, r4, r2
    mul r6, r5, r3; add r7, r6, r4; mul r8, r7, r5; add r9, r8, r6; mul r10, r9, r7; add r11, r10, r8
    mul r12, r11, r9; add r13, r12, r10; add r0, r2, r3; add r0, r0, r4; add r0, r0, r5; add r0, r0, r6
    add r0, r0, r7; add r0, r0, r8; add r0, r0, r9; add r0, r0, r10; add r0, r0, r11; add r0, r0, r12
    add r0, r0, r13; ret)";

// A vertex shader translated as the checker does it, and a compiler for it whose client calls are kept out of the
// count of heap allocations. A register limit of 0 leaves the chip's.
class WatchedCompiler {
public:
    explicit WatchedCompiler(const char* shader, uint32_t vectorRegisterLimit = 0, uint32_t level = 0)
        : tokens_(dxbc::Assemble(shader)), layout_(dxbc::Decode(tokens_)), client_(15) {
        static ScClientCallbacks original;
        original = client_.callbacks;
        ScClientCallbacks& callbacks = client_.callbacks;
        callbacks.allocate = [](void* handle, size_t size) {
            UnwatchedClientCalls unwatched;
            return original.allocate(handle, size);
        };
        callbacks.free = [](void* handle, void* block) {
            UnwatchedClientCalls unwatched;
            original.free(handle, block);
        };
        callbacks.allocateOutput = [](void* handle, uint32_t size, ScBufferDescriptor* descriptor) {
            UnwatchedClientCalls unwatched;
            return original.allocateOutput(handle, size, descriptor);
        };
        callbacks.allocateDebugInfo = callbacks.allocateOutput;
        compiler_ = client_.CreateCompiler();

        hwInfo_ = DefaultHwInfo(ShaderStage::Vertex);
        hwInfo_.internalBuffers = kInternalBuffers;
        hwInfo_.userDataFlags.Set(UserDataFlag::DescriptorLayout);
        hwInfo_.userData = layout_.userData;
        hwInfo_.tableEntries = layout_.tableEntries;
        hwInfo_.vectorRegisterLimit = vectorRegisterLimit ? vectorRegisterLimit : hwInfo_.vectorRegisterLimit;
        input_.hwInfo = &hwInfo_;
        input_.options.SetOptimisationLevel(level);
        input_.options.Set(SCOption_KEEP_CALLS);
        input_.options.Set(SCOption_PERIN_ENABLE_CALL_STACK);

        const TranslationOptions options{.flags = TranslationFlag::RangeBinding,
                                         .inputLayout = layout_.inputElements,
                                         .bindingTable = &layout_.bindingTable};
        IlProgram il;
        EXPECT_EQ(TranslateDxbcToIl(tokens_, options, il), TranslateStatus::Ok);
        il_.assign(il.words.begin(), il.words.end());
    }
    ~WatchedCompiler() { ScCompilerDestroy(compiler_); }

    ScStatus Compile() {
        compiler_->Cleanup();
        output_ = {};
        ScBufferDescriptor code{};
        ScBufferDescriptor constantData{};
        ScBufferDescriptor copyShaderCode{};
        output_.codeDescriptor = &code;
        output_.constantDataDescriptor = &constantData;
        output_.geometry.copyShader.codeDescriptor = &copyShaderCode;
        input_.il = il_;
        heapWatched = true;
        const ScStatus status = compiler_->Compile(input_, output_);
        heapWatched = false;
        return status;
    }

    ScCompiler& Compiler() { return *compiler_; }
    TestClient& Client() { return client_; }

private:
    const std::vector<uint32_t> tokens_;
    ShaderLayout layout_;
    std::vector<uint32_t> il_;
    TestClient client_;
    ScCompiler* compiler_ = nullptr;
    ScClientHwInfo hwInfo_;
    ScCompileInput input_;
    ScCompileOutput output_;
};

TEST(AllocationFailure, ACompileTakesNothingFromTheHeapAndSurvivesEveryFailingAllocation) {
    WatchedCompiler host(kShader, 32);
    const size_t idleBlocks = host.Client().LiveBlocks();
    {
        // The watcher keeps its names on the heap.
        PassWatcher watcher(host.Compiler());
        ASSERT_EQ(host.Compile(), ScStatus::Ok);
        for (const char* pass : {"narrow-image-results", "legalise", "allocate-registers"}) {
            EXPECT_NE(std::ranges::find(watcher.passes, pass), watcher.passes.end()) << pass;
        }
    }

    uint32_t count = 0;
    for (;; ++count) {
        host.Client().FailAfter(count);
        heapAllocations = 0;
        const ScStatus status = host.Compile();
        EXPECT_EQ(heapAllocations, 0u) << "failing allocation " << count;
        if (!host.Client().HasFailed()) {
            EXPECT_EQ(status, ScStatus::Ok);
            break;
        }
        ASSERT_EQ(status, ScStatus::OutOfMemory) << "failing allocation " << count;
        ASSERT_EQ(host.Client().LiveBlocks(), idleBlocks) << "failing allocation " << count;
    }
    EXPECT_GT(count, 10u);
}

// Fails each of the client's allocations in turn. The compiler keeps its pattern library from one compile to the
// next: each compile here builds it afresh, so that its build fails in turn too, and after a failure the compiler
// holds either the whole library or none of it.
void SweepFailingAllocations(WatchedCompiler& host, size_t idleBlocks) {
    const size_t libraryBlocks = host.Client().LiveBlocks() - idleBlocks;
    uint32_t count = 0;
    for (;; ++count) {
        host.Compiler().ReleasePeepholeLibrary();
        host.Client().FailAfter(count);
        heapAllocations = 0;
        const ScStatus status = host.Compile();
        EXPECT_EQ(heapAllocations, 0u) << "failing allocation " << count;
        if (!host.Client().HasFailed()) {
            EXPECT_EQ(status, ScStatus::Ok);
            break;
        }
        ASSERT_EQ(status, ScStatus::OutOfMemory) << "failing allocation " << count;
        const size_t live = host.Client().LiveBlocks();
        ASSERT_TRUE(live == idleBlocks || live == idleBlocks + libraryBlocks)
            << "failing allocation " << count << ": " << live << " blocks live, " << idleBlocks << " idle, "
            << libraryBlocks << " in the library";
    }
    EXPECT_GT(count, 10u);
}

// The same at the optimising levels, whose passes take their memory from the client too.
class OptimisedAllocationFailure : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Levels, OptimisedAllocationFailure, testing::Values(1u, 2u));

TEST_P(OptimisedAllocationFailure, ACompileTakesNothingFromTheHeapAndSurvivesEveryFailingAllocation) {
    WatchedCompiler host(kShader, 32, GetParam());
    const size_t idleBlocks = host.Client().LiveBlocks();
    const ScStatus undisturbed = host.Compile();
    if (undisturbed == ScStatus::NotBuilt) {
        GTEST_SKIP() << "the level meets a part of the compiler that is not built";
    }
    ASSERT_EQ(undisturbed, ScStatus::Ok);
    SweepFailingAllocations(host, idleBlocks);
}

// Every other pass of level 2 takes its memory from the client already.
TEST(OptimisedAllocationFailure, LevelTwoWithoutThePeepholePassTakesNothingFromTheHeap) {
    WatchedCompiler host(kShader, 32, 2);
    OptionOverrides overrides;
    overrides.off.Set(Option::Peephole, true);
    host.Compiler().SetOptionOverrides(&overrides);
    const size_t idleBlocks = host.Client().LiveBlocks();
    heapAllocations = 0;
    ASSERT_EQ(host.Compile(), ScStatus::Ok);
    EXPECT_EQ(heapAllocations, 0u);
    SweepFailingAllocations(host, idleBlocks);
    host.Compiler().SetOptionOverrides(nullptr);
}

// An attempt that translates straight to machine code makes no IR; where the IL needs some, the attempt fails and the
// next one takes the ordinary road, through the middle passes.
TEST(CompileDriver, DirectTranslationFallsBackToTheMiddlePasses) {
    WatchedCompiler host("vs_5_0; dcl_output_siv o0.xyzw, position; mov o0, l(0, 0, 0, 0); ret", 32, 2);
    OptionOverrides overrides;
    overrides.on.Set(Option::TranslateDirectlyToMachineCode, true);
    host.Compiler().SetOptionOverrides(&overrides);
    std::vector<std::pair<uint32_t, std::string>> seen;
    ScStatus status = ScStatus::Ok;
    {
        PassWatcher watcher(host.Compiler());
        watcher.afterEach = [&](std::string_view pass, CodeForm) {
            seen.emplace_back(host.Compiler().RetryPlanner().Attempt(), pass);
        };
        status = host.Compile();
    }
    host.Compiler().SetOptionOverrides(nullptr);
    EXPECT_EQ(status, ScStatus::Ok);
    const auto ran = [&](uint32_t attempt, std::string_view pass) {
        return std::ranges::find(seen, std::pair<uint32_t, std::string>(attempt, pass)) != seen.end();
    };
    EXPECT_FALSE(ran(0, "ssa"));
    EXPECT_TRUE(ran(1, "ssa"));
    EXPECT_TRUE(ran(1, "assemble"));
}

// Asked to, the compiler skips the peephole pass for a short program without branches, but not for one with an IF.
TEST(CompileDriver, SmallProgramsWithoutBranchesSkipThePeepholePass) {
    const struct {
        const char* shader;
        bool peephole;
    } kCases[] = {
        {"vs_5_0; dcl_output_siv o0.xyzw, position; mov o0, l(0, 0, 0, 0); ret", false},
        {"vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_temps 1\n"
         "mov r0, l(0, 0, 0, 0); if_nz v0.x; mov r0, l(1, 1, 1, 1); endif; mov o0, r0; ret",
         true},
    };
    for (const auto& c : kCases) {
        WatchedCompiler host(c.shader, 32, 2);
        OptionOverrides overrides;
        overrides.on.Set(Option::SkipPeepholeOnSmallShaders, true);
        host.Compiler().SetOptionOverrides(&overrides);
        PassWatcher watcher(host.Compiler());
        EXPECT_EQ(host.Compile(), ScStatus::Ok) << c.shader;
        host.Compiler().SetOptionOverrides(nullptr);
        EXPECT_EQ(std::ranges::find(watcher.passes, "peephole") != watcher.passes.end(), c.peephole) << c.shader;
    }
}

// The machine path schedules the blocks of the IR for the fewest live values when asked to, after the middle passes
// and before the IR is lowered; without the option it does not.
TEST(CompileDriver, BlockSchedulingOfTheIrRunsBeforeLoweringWhenAskedFor) {
    const char* kShader =
        "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2\n"
        "mul r0, v0, v0; add r1, v0, l(1, 2, 3, 4); mul o0, r0, r1; ret";
    for (const bool on : {false, true}) {
        WatchedCompiler host(kShader, 32, 2);
        OptionOverrides overrides;
        overrides.on.Set(Option::ScheduleForMinimumRegisters, on);
        host.Compiler().SetOptionOverrides(&overrides);
        std::vector<std::pair<std::string, CodeForm>> seen;
        {
            PassWatcher watcher(host.Compiler());
            watcher.afterEach = [&](std::string_view pass, CodeForm form) { seen.emplace_back(pass, form); };
            EXPECT_EQ(host.Compile(), ScStatus::Ok);
        }
        host.Compiler().SetOptionOverrides(nullptr);
        const auto at = [&](std::string_view pass) {
            return std::ranges::find_if(seen, [&](const auto& entry) { return entry.first == pass; });
        };
        ASSERT_NE(at("lower"), seen.end());
        EXPECT_EQ(at("schedule-blocks") != seen.end(), on);
        if (on) {
            EXPECT_EQ(at("schedule-blocks")->second, CodeForm::Ir);
            EXPECT_LT(at("schedule-blocks"), at("lower"));
        }
    }
}

// The allocator clears two dwords of a merge at once with a 64-bit move of 0, which the check follows.
TEST(AllocationCheck, FollowsConstantsThroughWideMoves) {
    WatchedCompiler host(R"(vs_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_temps 2; utof r0, v0.xxxx
        ilt r1.x, l(0), v0.x; callc_nz r1.x, l1; mov o0, r0; ret
        label l1; ld r1, l(0, 0, 0, 0), t0.xyzw; add r0.x, r0.x, r1.y; mul r0.y, r0.x, r0.z; add r0.z, r0.y, r1.w
        mul r0.w, r0.z, r0.x; ret)");
    EXPECT_EQ(host.Compile(), ScStatus::Ok);
}

}  // namespace
}  // namespace yub::test
