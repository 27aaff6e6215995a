/*
 * Exercises the shader compiler from two sides: through the client's calls that create, compile
 * and destroy, and directly on the compiler object's state for the running compile. The client's
 * callbacks carry the memory traffic, so many tests make allocations fail or compare the count of
 * live blocks before and after. State that lasts from one compile to the next is checked by
 * beginning a second compile on the same compiler and asking again for flags, limits or ids. On
 * Windows the file supplies its own three floating-point trap calls, which the trap test near the
 * end needs.
 */
#include "compiler/include/client.h"

#include <gtest/gtest.h>

#include <cfenv>

#include "compiler/core/constant_recipe.h"
#include "compiler/include/il/opcode.h"
#include "compiler/include/il/program_header.h"
#include "compiler/mc/target/target.h"
#include "support/not_built.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

#ifdef _WIN32
// The C library of Windows has no calls for single traps: these read and write the SSE unit's masks, whose exception
// bits follow the FE_ flags seven places up.
uint32_t SseControl() {
    uint32_t control = 0;
    asm volatile("stmxcsr %0" : "=m"(control));
    return control;
}
int fegetexcept() {
    // A set mask bit means that the trap is off, so the bits are inverted before they are cut down
    // to the known exceptions.
    return ~(SseControl() >> 7) & FE_ALL_EXCEPT;
}
void feenableexcept(int traps) {
    // Enabling a trap clears its mask bit. The other bits of the control word are written back as
    // they were read.
    const uint32_t control = SseControl() & ~(static_cast<uint32_t>(traps & FE_ALL_EXCEPT) << 7);
    asm volatile("ldmxcsr %0" : : "m"(control));
}
int fedisableexcept(int traps) {
    // The enabled traps are read before the masks change, because the caller is given the state
    // from before the call.
    const int enabled = fegetexcept();
    const uint32_t control = SseControl() | static_cast<uint32_t>(traps & FE_ALL_EXCEPT) << 7;
    asm volatile("ldmxcsr %0" : : "m"(control));
    return enabled;
}
#endif

using test::RunningCompile;
using test::TestClient;
using test::TestCompiler;

// Builds the shortest program used here: two header words followed by the End opcode. Without a
// stage the header can still be built, but the compile refuses it with InvalidProgram.
std::vector<uint32_t> EmptyProgram(std::optional<ShaderStage> stage) {
    const auto header = IlProgramHeader(5, stage);
    return {header[0], header[1], ToUnderlying(IlOp::End)};
}

TEST(Client, ChipsMapToGenerations) {
    // The revision matters as much as the family, and a higher revision need not mean a higher
    // generation: 71/41 gives 4 but 71/61 gives 2. Family 135 is known, yet its revisions 0 and
    // 255 give 0, as the wholly unknown family 140 does.
    const struct {
        uint32_t family, revision, generation;
    } kCases[] = {{71, 41, 4},  {71, 61, 2},   {82, 20, 5},   {100, 20, 7},  {100, 80, 11}, {110, 0, 13},
                  {125, 9, 14}, {135, 32, 15}, {135, 33, 16}, {135, 255, 0}, {135, 0, 0},   {140, 1, 0}};
    for (const auto& c : kCases) {
        EXPECT_EQ(ScChipGenerationFromChipId(ScChipFromFamily(c.family, c.revision)), c.generation)
            << c.family << "/" << c.revision;
    }
}

TEST(Client, BadArgumentsAreRefused) {
    TestClient client(15);
    // Tried while the callbacks are still complete, so that the refusal can only come from the
    // null second argument.
    EXPECT_EQ(ScCompilerCreate(&client.callbacks, nullptr, kScInterfaceVersion), nullptr);
    client.callbacks.openFile = nullptr;
    EXPECT_EQ(client.CreateCompiler(), nullptr);
    // Both refusals must come before any memory is requested from the client.
    EXPECT_EQ(client.Allocations(), 0u);
    // With all three arguments null the handle decides the result, so it has to be checked before
    // the input and output.
    EXPECT_EQ(ScCompileShader(nullptr, nullptr, nullptr), ScResult::InvalidHandle);
    EXPECT_EQ(ScCompilerDestroy(nullptr), ScResult::InvalidHandle);
}

TEST(Client, OptionalCallbacksMayBeMissingAndReservedEntriesOnlyCheckTheHandle) {
    TestClient client(15);
    client.callbacks.notify = nullptr;
    client.callbacks.request = nullptr;
    ScCompiler* compiler = client.CreateCompiler();
    ASSERT_NE(compiler, nullptr);
    const ScClientCallbacks& installed = compiler->Client();
    // The client left request null, yet the compiler's own table holds a callable function, which
    // answers 29. Code inside the compiler can therefore call it without a null check.
    ASSERT_NE(installed.request, nullptr);
    EXPECT_EQ(installed.request(installed.handle, 1, 2), 29u);
    EXPECT_EQ(ScReservedEntryA(compiler, 1, 2), ScResult::Ok);
    EXPECT_EQ(ScReservedEntryB(compiler, 1, 2, 3), ScResult::Ok);
    EXPECT_EQ(ScReservedEntryA(nullptr, 1, 2), ScResult::InvalidHandle);
    EXPECT_EQ(ScReservedEntryB(nullptr, 1, 2, 3), ScResult::InvalidHandle);
    EXPECT_EQ(ScCompilerDestroy(compiler), ScResult::Ok);
    EXPECT_EQ(client.LiveBlocks(), 0u);
}

// Each generation gets its target: VLIW microcode up to 6, machine code from 13, with the addressing flags of its
// generation; generations 7 to 12 and unknown chips get none.
TEST(Client, EachGenerationGetsItsTargetAndAddressingFlags) {
    struct Case {
        uint32_t generation;
        bool machine;
        bool floatAddressing;
        bool flexible;  // flexible addressing and scratch masks
    };
    // Generation 1 is the one case with neither addressing flag; 2 and 3 have float addressing,
    // and from 4 on the flexible kind takes its place.
    const Case cases[] = {{1, false, false, false}, {2, false, true, false}, {3, false, true, false},
                          {4, false, false, true},  {5, false, false, true}, {6, false, false, true},
                          {13, true, false, true},  {14, true, false, true}, {16, true, false, true}};
    for (const Case& c : cases) {
        TestCompiler host(c.generation);
        ASSERT_TRUE(host.compiler.HasTarget()) << c.generation;
        const TargetRoot& target = host.compiler.Target();
        EXPECT_EQ(target.UsesMachineBackEnd(), c.machine) << c.generation;
        // The questions that group the lineages otherwise: the VLIW targets count group slots, the second VLIW
        // lineage answers as the machine targets do.
        EXPECT_EQ(target.IsVliwSlotModel(), !c.machine) << c.generation;
        // Generation 4 separates this question from the flexible flags: it has those flags but
        // answers false here, while 5 and 6 answer true.
        EXPECT_EQ(target.IsMcOrGen5(), c.machine || c.generation >= 5) << c.generation;
        EXPECT_EQ(target.HasFlag(TargetFlag::FloatAddressing), c.floatAddressing) << c.generation;
        EXPECT_EQ(target.HasFlag(TargetFlag::FlexibleAddressing), c.flexible) << c.generation;
        EXPECT_EQ(target.HasFlag(TargetFlag::ScratchMasks), c.flexible) << c.generation;
    }
    for (uint32_t generation : {0u, 7u, 10u, 12u}) {
        EXPECT_FALSE(TestCompiler(generation).compiler.HasTarget()) << generation;
    }
}

TEST(Client, AChipWithoutABackEndFailsEveryCompile) {
    for (uint32_t generation : {0u, 10u}) {
        TestCompiler host(generation);
        // The second round shows that the first failure leaves the compiler in a state that still
        // gives the same answer.
        for (int compile = 0; compile < 2; ++compile) {
            EXPECT_EQ(ScCompileShader(&host.compiler, &host.input, &host.output), ScResult::UnknownChip);
        }
    }
}

TEST(Client, AProgramWithoutAStageIsRefused) {
    TestCompiler host;
    // No words at all and a header without a stage are told apart by their statuses.
    EXPECT_EQ(host.Compile({}), ScStatus::MissingProgramOrPosition);
    EXPECT_EQ(host.Compile(EmptyProgram(std::nullopt)), ScStatus::InvalidProgram);
}

class ClientOfGeneration : public testing::TestWithParam<uint32_t> {};
// The end of the range is excluded, so the generations are 13 to 16.
INSTANTIATE_TEST_SUITE_P(Generations, ClientOfGeneration, testing::Range(13u, 17u));

TEST_P(ClientOfGeneration, CreationSurvivesEveryAllocationFailure) {
    // Each round lets one more allocation through before the failure, so every allocation of the
    // creation fails once. The loop ends at the first round in which nothing failed, where count
    // equals the number of allocations made.
    for (uint32_t count = 0;; ++count) {
        TestClient client(GetParam());
        client.FailAfter(count);
        ScCompiler* compiler = client.CreateCompiler();
        EXPECT_EQ(compiler == nullptr, client.HasFailed());
        // After a failed creation this passes null, which the call answers with InvalidHandle, so
        // both outcomes can share the line.
        ScCompilerDestroy(compiler);
        EXPECT_EQ(client.LiveBlocks(), 0u);
        if (!client.HasFailed()) {
            // Creation must take at least two allocations; otherwise the loop would have tested
            // hardly any failure.
            EXPECT_GT(count, 1u);
            break;
        }
    }
}

TEST_P(ClientOfGeneration, CompilesSurviveEveryAllocationFailure) {
    TestCompiler host(GetParam());
    const std::vector<uint32_t> il = EmptyProgram(ShaderStage::Compute);
    // Taken before the first compile: the compiler's own blocks stay alive between compiles, so
    // the count to return to is this one and not zero.
    const size_t idleBlocks = host.client.LiveBlocks();
    const ScStatus undisturbed = host.Compile(il);
    for (uint32_t count = 0;; ++count) {
        // The same compiler serves all rounds, unlike in the creation test, so each compile also
        // shows that the failed one before it did no lasting harm.
        host.client.FailAfter(count);
        const ScStatus status = host.Compile(il);
        EXPECT_EQ(status, host.client.HasFailed() ? ScStatus::OutOfMemory : undisturbed);
        EXPECT_EQ(host.client.LiveBlocks(), idleBlocks);
        if (!host.client.HasFailed()) {
            EXPECT_GT(count, 0u);
            break;
        }
    }
}

TEST(Client, StatusesMapToTheClientsResults) {
    // Status n gives kResults[n]; the gaps of the status numbering give an internal error.
    constexpr uint32_t kResults[] = {0,  1,  2,  20, 5, 6,  7,  8,  9,  10, 5, 11, 12, 4,  13, 14, 5,  15, 16, 17,
                                     18, 19, 21, 5,  5, 22, 23, 24, 25, 5,  5, 26, 27, 28, 5,  29, 30, 31, 32};
    // For example, status 3 gives 20, status 13 gives 4, and status 4 is a gap and gives 5.
    for (uint32_t status = 0; status < std::size(kResults); ++status) {
        EXPECT_EQ(ToUnderlying(ScStatusToClientResult(static_cast<ScStatus>(status))), kResults[status])
            << "status " << status;
    }
    // Past the table every status is an internal error.
    for (const uint32_t status : {39u, 40u, 0xFFFFFFFFu}) {
        // The table has 39 entries, so 39 is the first value outside it. 0xFFFFFFFF would slip
        // through a bound check made on signed numbers, where it is -1.
        EXPECT_EQ(ScStatusToClientResult(static_cast<ScStatus>(status)), ScResult::InternalError) << status;
    }
}

// Bit n is bit n mod 32 of word n / 32.
TEST(Client, BitsOfWordArrays) {
    uint32_t words[2] = {0, 0xFFFFFFFF};
    // 37 is bit 5 of word 1. Its neighbour 36 is tested below to show that just the one bit was
    // cleared.
    BitAssign(words, 37, false);
    EXPECT_EQ(words[1], ~(1u << 5));
    EXPECT_FALSE(BitTest(words, 37));
    EXPECT_TRUE(BitTest(words, 36));
    BitAssign(words, 37, true);
    // The last bit of word 0 must not spill into word 1.
    BitAssign(words, 31, true);
    EXPECT_EQ(words[0], 1u << 31);
    EXPECT_EQ(words[1], 0xFFFFFFFF);
    EXPECT_TRUE(BitTest(words, 37));
    EXPECT_FALSE(BitTest(words, 30));
}

TEST(Compiler, AnAbortReturnsTheMemoryOfLocalArenas) {
    TestCompiler host;
    const size_t idleBlocks = host.client.LiveBlocks();
    ScCompiler& compiler = host.Begin();
    const ScStatus status = compiler.RunGuarded([&] {
        Arena local(compiler);
        local.Alloc(100);
        // Leaves the lambda at once while the local arena still holds memory. RunGuarded returns
        // the status, and the detail 7 can be read from the compiler afterwards.
        compiler.Abort(ScStatus::UndefinedLabel, 7);
    });
    EXPECT_EQ(status, ScStatus::UndefinedLabel);
    EXPECT_EQ(compiler.ErrorDetail(), 7);
    compiler.Cleanup();
    EXPECT_EQ(host.client.LiveBlocks(), idleBlocks);
}

TEST(Compiler, NegativeIdsStartAgainInEachFunction) {
    RunningCompile host;
    for (int function = 0; function < 2; ++function) {
        // Beginning a function restarts the numbering at -1, so these ids are unique within one
        // function and not across a program.
        host.compiler.BeginFunction(ShaderStage::Compute);
        EXPECT_EQ(host.compiler.NextNegativeId(), -1);
        EXPECT_EQ(host.compiler.NextNegativeId(), -2);
        EXPECT_EQ(host.compiler.NextNegativeId(), -3);
    }
}

TEST(Compiler, UnwrittenCodeAbandonsOnlyARunningCompile) {
    RunningCompile host;
    bool wentOn = false;
    const ScStatus status = host.compiler.RunGuarded([&] {
        ReportNotBuilt("something, for a test");
        wentOn = true;
    });
    EXPECT_EQ(ScStatusToClientResult(status), ScResult::InternalError);
    EXPECT_FALSE(wentOn);
    // The call returns the handler that it replaces; a null fail shows that none was left
    // installed once the guarded run ended.
    EXPECT_EQ(SetNotBuiltHandler({}).fail, nullptr);
}

TEST(Compiler, FloatTrapsAreOffInsideACompileAndBackAfterAFailedOne) {
    // Static, as is the saved callback below, because a lambda that serves as a plain function
    // pointer cannot capture locals.
    static int trapsInside;
    TestClient client(15);
    static decltype(client.callbacks.allocate) allocate;
    allocate = std::exchange(client.callbacks.allocate, [](void* handle, size_t size) {
        trapsInside = fegetexcept();
        return allocate(handle, size);
    });
    ScCompiler* compiler = client.CreateCompiler();
    ScClientHwInfo hwInfo = test::DefaultHwInfo(ShaderStage::Compute);
    const std::vector<uint32_t> il = EmptyProgram(ShaderStage::Compute);
    ScCompileInput input{.il = il, .hwInfo = &hwInfo};
    ScCompileOutput output;

    client.FailAfter(0);
    // Creation has already gone through the hook and written a value here. Resetting it to -1
    // makes the later 0 proof that the compile itself allocated with all traps off.
    trapsInside = -1;
    feenableexcept(FE_DIVBYZERO);
    EXPECT_EQ(ScCompileShader(compiler, &input, &output), ScResult::OutOfMemory);
    // Returns the traps that the compile left enabled and also turns them all off, so that later
    // tests do not run with this one.
    EXPECT_EQ(fedisableexcept(FE_ALL_EXCEPT), FE_DIVBYZERO);
    EXPECT_EQ(trapsInside, 0);
    ScCompilerDestroy(compiler);
}

TEST(Compiler, OptionsDoNotLeakIntoTheNextCompile) {
    TestCompiler host;
    host.input.options.SetOptimisationLevel(2);
    host.input.options.Set(SCOption_DISABLE_SCRATCH_TO_ARRAY);
    EXPECT_FALSE(host.Begin().AttemptRow().promoteScratchArrays);
    // Changes the running compile and not the input options, so the next Begin must bring the flag
    // back.
    host.compiler.ClearEnabledFlag(Option::Peephole);

    host.input.options.Set(SCOption_DISABLE_SCRATCH_TO_ARRAY, false);
    EXPECT_TRUE(host.Begin().AttemptRow().promoteScratchArrays);
    EXPECT_TRUE(host.compiler.IsFlagOn(Option::Peephole));
    // The level enables it, but this chip lacks it.
    EXPECT_FALSE(host.compiler.IsFlagOn(Option::RebalanceChains));
}

// Raising an option's minimum level changes the compiles that follow, at every level, and not the running one.
TEST(Compiler, ARaisedMinimumLevelHoldsFromTheNextCompileOn) {
    TestCompiler host;
    host.input.options.SetOptimisationLevel(2);
    host.Begin();
    host.compiler.RaiseFlagMinLevel(Option::Peephole);
    EXPECT_TRUE(host.compiler.IsFlagOn(Option::Peephole));
    for (uint32_t level : {0u, 1u, 2u}) {
        host.input.options.SetOptimisationLevel(level);
        host.Begin();
        EXPECT_FALSE(host.compiler.IsFlagOn(Option::Peephole)) << level;
    }
    // Others keep their levels.
    EXPECT_TRUE(host.compiler.IsFlagOn(Option::EliminateDeadCode));
}

// A pooled compiler serves many programs: the limits that one program's last fallback lowered hold for that program
// alone.
TEST(Compiler, TheLastFallbackLowersLimitsForItsOwnCompileOnly) {
    TestCompiler host(4);
    host.input.options.SetOptimisationLevel(2);
    host.Begin().ReportError(ScStatus::OutOfSpillSlots);
    // An assertion that stops the test, since the lowered limits below mean nothing unless the
    // last fallback was really taken.
    ASSERT_TRUE(host.compiler.RetryPlanner().UsedLastFallback());
    EXPECT_EQ(host.compiler.Limits().rewrites, 0);
    EXPECT_EQ(host.compiler.Limits().moveForwards, 0);
    EXPECT_FALSE(host.compiler.IsFlagOn(Option::RunOptimizationGroup));

    host.Begin();
    EXPECT_FALSE(host.compiler.RetryPlanner().UsedLastFallback());
    EXPECT_EQ(host.compiler.Limits().rewrites, ScLimits::kNone);
    EXPECT_EQ(host.compiler.Limits().moveForwards, ScLimits::kNone);
    EXPECT_TRUE(host.compiler.IsFlagOn(Option::RunOptimizationGroup));
}

TEST(Compiler, ConstantHintsAreUniqueAndBounded) {
    RunningCompile host;
    // All three name row 1, so one entry remains. It ends with kind 0, which replaces the earlier
    // 5 and is not replaced by the later 6.
    for (uint8_t kind : {5, 0, 6}) {
        host.compiler.AddStageUsageEntry({.row = 1, .kind = kind});
    }
    ASSERT_EQ(host.output.constantHints.count, 1u);
    EXPECT_EQ(host.output.constantHints.rows[0].kind, 0);

    for (uint16_t row = 2; row < 20; ++row) {
        host.compiler.AddStageUsageEntry({.row = row, .kind = 1});
    }
    // Row 1 and rows 2 to 16 fill the 16 places, so rows 17 to 19 are dropped without an error.
    EXPECT_EQ(host.output.constantHints.Rows().back().row, 16);
    // A full table takes no change either, not even the one that a kind of 0 makes.
    host.compiler.AddStageUsageEntry({.row = 2, .kind = 0});
    EXPECT_EQ(host.output.constantHints.rows[1].kind, 1);
}

// Every stage but the domain stage reports the constants that the client derives others from, and counts the marks.
TEST(Compiler, DerivationSourcesAreMarkedOutsideDomainPrograms) {
    for (const auto& [stage, marked] : {std::pair{ShaderStage::Vertex, true}, std::pair{ShaderStage::Hull, true},
                                        std::pair{ShaderStage::Domain, false}}) {
        RunningCompile host(15, stage);
        host.compiler.MarkDerivationSource(40);
        host.compiler.MarkDerivationSource(40);
        // Constant 40 is bit 8 of word 1. Marking it twice sets the same bit but counts two marks.
        EXPECT_EQ(host.output.usage.derivationSources.words[1], marked ? 1u << 8 : 0u);
        EXPECT_EQ(host.output.usage.derivationSourceMarks, marked ? 2u : 0u);
    }
}

// A sampler past the mask's 32 marks the one of its number modulo 32; the gathered resources answer by number, and a
// number past their 256 is none of them.
TEST(Compiler, SamplersAndGatheredResourcesAreMarkedByNumber) {
    RunningCompile host;
    for (uint32_t sampler : {3, 37, 64}) {
        host.compiler.MarkUsedBit(sampler);
    }
    // 3 sets bit 3, 37 sets bit 5 and 64 sets bit 0.
    EXPECT_EQ(host.output.usage.samplers, 0b101001u);

    host.output.usage.gatheredResources.Set(200);
    EXPECT_TRUE(host.compiler.IsRegUsedB(200));
    EXPECT_FALSE(host.compiler.IsRegUsedB(201));
    // 456 is 200 + 256, so it would wrongly answer true if numbers wrapped as those of samplers
    // do.
    EXPECT_FALSE(host.compiler.IsRegUsedB(456));
}

TEST(Compiler, DerivedConstantsFillTheClientsTable) {
    RunningCompile host;
    ScDerivedConstant table[2];
    host.output.derivedConstants = table;
    EXPECT_TRUE(host.compiler.AddBindingRecord(1, 0, {.source = 3, .indexRegister = 4}));
    EXPECT_TRUE(host.compiler.AddBindingRecord(2, 0, {.source = 5, .literal = 9, .offset = 1}));
    // The table has two places and both are taken, so the record is refused and its source 6 is
    // not marked.
    EXPECT_FALSE(host.compiler.AddBindingRecord(3, 0, {.source = 6}));
    // The fields that are set choose the derivation: an index register gives 26, a literal with an
    // offset gives 32.
    EXPECT_EQ(ToUnderlying(table[0].derivation), 26u);
    EXPECT_EQ(ToUnderlying(table[1].derivation), 32u);
    // Bits 3 and 4 come from the first record's source and index register; the second record's
    // source 5 leaves no mark.
    EXPECT_EQ(host.output.usage.derivationSources.words[0], 0b11000u);

    // A constant taken as it is: the plain kind, and its source is marked.
    host.output.derivedConstantCount = 0;
    EXPECT_TRUE(host.compiler.AddBindingRecord(3, 0, {.source = 6}));
    EXPECT_EQ(table[0].derivation, ScDerivation::Plain);
    EXPECT_EQ(host.output.usage.derivationSources.words[0], 0b1011000u);
}

}  // namespace
}  // namespace yub::sc
