// The library as the pass sees it: patterns in number order with contiguous operand ids, filed under their roots'
// opcodes and scalar twins in that order, built the same way each time.

#include <gtest/gtest.h>

#include <map>

#include "compiler/core/compiler.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// The numbers below `below`: the filing tests look at the first patterns, which later ranges leave as they are.
std::vector<uint32_t> Numbers(std::span<PeepholePattern* const> patterns, uint32_t below = kPeepholePatternCount) {
    std::vector<uint32_t> numbers;
    for (const PeepholePattern* pattern : patterns) {
        if (pattern->number < below) {
            numbers.push_back(pattern->number);
        }
    }
    return numbers;
}

TEST(PeepholeLibrary, HoldsThePatternsInNumberOrderWithContiguousOperandIds) {
    test::McProgram p;
    const uint32_t nextInstId = p.compiler.mc.nextInstId;
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    EXPECT_EQ(p.compiler.mc.nextInstId, nextInstId) << "building the library takes no ids of the compile";
    // Every number from 0 on, each in its place.
    ASSERT_EQ(library.Patterns().size(), kPeepholePatternCount);
    uint32_t end = 0;
    for (size_t i = 0; i < library.Patterns().size(); ++i) {
        const PeepholePattern& pattern = *library.Patterns()[i];
        EXPECT_EQ(pattern.number, i);
        EXPECT_EQ(pattern.row, &PeepholePatternRows()[i]);
        EXPECT_EQ(pattern.operandIdFirst, end);
        EXPECT_GT(pattern.operandIdEnd, pattern.operandIdFirst);
        end = pattern.operandIdEnd;
    }
    EXPECT_EQ(library.NumOperandIds(), end);
    // Pattern operands are numbered down from -2, so that none is a register of the program.
    EXPECT_EQ(library.Patterns()[0]->Root().inst->GetDst(0)->number, -2);
    // Costs of the opcode table: a multiply and an add for one multiply-add, a square root and a reciprocal (four
    // cycles each) for one reciprocal square root.
    EXPECT_EQ(library.Patterns()[4]->gain, 1);
    EXPECT_EQ(library.Patterns()[12]->gain,
              static_cast<int32_t>(OpInfo(VSqrtF32).cost + OpInfo(VRcpF32).cost - OpInfo(VRsqF32).cost));
    EXPECT_EQ(library.Patterns()[4]->commutableCount, 2u);
    EXPECT_EQ(&p.compiler.EnsurePeepholeLibrary(), &library);
}

// Pattern 4, a product plus c as a multiply-add: a node takes its result's temporary number and operand id before
// those of its sources, and a target its result's before its sources'. A read of an earlier node's result, and each
// target source, takes an id of its own for what the match binds there, but no temporary number.
TEST(PeepholeLibrary, ANodeNumbersItsResultBeforeItsSources) {
    test::McProgram p;
    const PeepholePattern& pattern = *p.compiler.EnsurePeepholeLibrary().Patterns()[4];
    const PatternNode& product = *pattern.src[0];
    const PatternNode& sum = pattern.Root();
    const PatternNode& fused = *pattern.dst[0];
    EXPECT_EQ(product.id, pattern.nodeIdFirst);
    EXPECT_EQ(sum.id, pattern.nodeIdFirst + 1);
    EXPECT_EQ(fused.id, pattern.nodeIdFirst + 2);

    const uint32_t first = pattern.operandIdFirst;
    const auto ids = [](const ArenaStdVector<uint32_t>& list) {
        return std::vector<uint32_t>(list.begin(), list.end());
    };
    EXPECT_EQ(ids(product.dsts), (std::vector<uint32_t>{first}));
    EXPECT_EQ(ids(product.srcs), (std::vector<uint32_t>{first + 1, first + 2}));
    EXPECT_EQ(ids(sum.dsts), (std::vector<uint32_t>{first + 3}));
    EXPECT_EQ(ids(sum.srcs), (std::vector<uint32_t>{first + 4, first + 5}));
    EXPECT_EQ(ids(fused.dsts), (std::vector<uint32_t>{first + 6}));
    EXPECT_EQ(ids(fused.srcs), (std::vector<uint32_t>{first + 7, first + 8, first + 9}));
    EXPECT_EQ(pattern.operandIdEnd, first + 10);

    // The product's result, a, b, the sum's result, c and the multiply-add's result, one below the other.
    const int32_t top = product.inst->GetDst(0)->number;
    EXPECT_EQ(product.inst->GetSrc(0)->number, top - 1);
    EXPECT_EQ(product.inst->GetSrc(1)->number, top - 2);
    EXPECT_EQ(sum.inst->GetDst(0)->number, top - 3);
    EXPECT_EQ(sum.inst->GetSrc(0), product.inst->GetDst(0));
    EXPECT_EQ(sum.inst->GetSrc(1)->number, top - 4);
    EXPECT_EQ(fused.inst->GetDst(0)->number, top - 5);
    EXPECT_EQ(fused.inst->GetSrc(2), sum.inst->GetSrc(1));
    EXPECT_EQ(product.inst->GetSrc(0), fused.inst->GetSrc(0));
}

TEST(PeepholeLibrary, GainsAreThoseOfTheOpcodeCosts) {
    test::McProgram p;
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    // By pattern number from 19 on: an exponential costs four, a 64-bit scalar move and a plain vector move nothing.
    const std::vector<int32_t> gains = {0, 1, 0, 0, 0, 0, 0, 2, 2, 5, 2, 1, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 3,
                                        3, 3, 3, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2};
    for (size_t i = 0; i < gains.size(); ++i) {
        EXPECT_EQ(library.Patterns()[19 + i]->gain, gains[i]) << "pattern " << 19 + i;
    }
}

// The gains the families are known by: every preset one, which no other row has, and computed ones worked out by
// hand from the opcode costs (those of 24 to 69 are above).
TEST(PeepholeLibrary, PresetGainsStayAndComputedOnesAreThoseOfTheFamilies) {
    test::McProgram p;
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    const std::map<uint32_t, int32_t> preset = {{149, 0}, {150, 0}, {155, 1}, {157, 1}, {159, 1}, {161, 1},
                                                {163, 1}, {170, 2}, {171, 2}, {172, 1}, {281, 0}, {388, 1},
                                                {389, 2}, {390, 1}, {391, 2}, {393, 2}, {394, 2}, {469, 1},
                                                {476, 0}, {477, 1}, {478, 1}, {616, 1}, {617, 1}};
    for (const PatternRow& row : PeepholePatternRows()) {
        EXPECT_EQ(row.gain != kComputedGain, preset.contains(row.number)) << "pattern " << row.number;
    }
    std::map<uint32_t, int32_t> stated = preset;
    for (const uint32_t number :
         {143u, 144u, 145u, 146u, 148u, 151u, 152u, 153u, 183u, 187u, 541u, 542u, 543u, 545u, 546u}) {
        stated[number] = 0;
    }
    for (const uint32_t number : {154u, 156u, 158u, 160u, 162u, 544u, 613u, 614u, 615u, 618u, 619u, 631u}) {
        stated[number] = 1;
    }
    stated[147] = 3;
    stated[164] = stated[165] = 2;
    for (const auto& [number, gain] : stated) {
        EXPECT_EQ(library.Patterns()[number]->gain, gain) << "pattern " << number;
    }
}

TEST(PeepholeLibrary, FilesEachPatternUnderItsRootsAlternativesInNumberOrder) {
    test::McProgram p;
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    EXPECT_EQ(Numbers(library.FindPatterns(VAddF32), 131), (std::vector<uint32_t>{4, 14, 113}));
    EXPECT_EQ(Numbers(library.FindPatterns(VMadF32), 131), (std::vector<uint32_t>{7, 9, 11, 17, 20, 21, 22, 23}));
    EXPECT_EQ(Numbers(library.FindPatterns(VSubrevCoU32), 131), (std::vector<uint32_t>{0, 1}));
    // Vector-only roots are not filed under the scalar twin: v_add_u32 roots (381, 382) are not under s_add_u32, and
    // the s_add_u32 roots (390, 399, 404) are.
    EXPECT_TRUE(Numbers(library.FindPatterns(SAddU32), 131).empty());
    const std::vector<uint32_t> scalarAdds = Numbers(library.FindPatterns(SAddU32));
    EXPECT_EQ(std::ranges::count(scalarAdds, 382u), 0);
    EXPECT_EQ(std::ranges::count(scalarAdds, 390u), 1);
    EXPECT_TRUE(library.FindPatterns(VNop).empty());
}

// Every pattern is filed once per alternative of its root, and once more per alternative under that alternative's
// scalar twin unless the root is vector only, counted from the rows and the opcode table: so two alternatives with
// one twin would file it twice there (no row has such a root today).
TEST(PeepholeLibrary, FilesAPatternOncePerAlternativeAndTwin) {
    test::McProgram p;
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    std::map<std::pair<McOp, uint32_t>, uint32_t> expected;
    for (const PatternRow& row : PeepholePatternRows()) {
        const SrcNodeRow& root = row.src[row.numSrc - 1];
        for (const McOp opcode : root.ops) {
            if (opcode == ScOpUnknown) {
                break;
            }
            ++expected[{opcode, row.number}];
            if (const McOp twin = OpInfo(opcode).scalarTwin; twin != ScOpUnknown && root.twin == Twin::Accepted) {
                ++expected[{twin, row.number}];
            }
        }
    }
    std::map<std::pair<McOp, uint32_t>, uint32_t> filed;
    for (uint32_t op = 0; op < kMcOpCount; ++op) {
        for (const PeepholePattern* pattern : library.FindPatterns(static_cast<McOp>(op))) {
            ++filed[{static_cast<McOp>(op), pattern->number}];
        }
    }
    EXPECT_EQ(filed, expected);
}

// The root records of an opcode are its filed patterns in their order, each with its gain, phase, gate and the
// matching fields of its root's sources; in a library built with a filter too, where fewer patterns are filed.
TEST(PeepholeLibrary, RootRecordsMirrorTheFiledPatterns) {
    const auto check = [](const PeepholeLibrary& library, size_t& records) {
        for (uint32_t op = 0; op < kMcOpCount; ++op) {
            const std::span<PeepholePattern* const> patterns = library.FindPatterns(static_cast<McOp>(op));
            const std::span<const PatternRootKey> keys = library.FindRootKeys(static_cast<McOp>(op));
            ASSERT_EQ(keys.size(), patterns.size()) << "opcode " << op;
            records += keys.size();
            for (size_t k = 0; k < keys.size(); ++k) {
                const PeepholePattern& pattern = *patterns[k];
                const PatternRootKey& key = keys[k];
                ASSERT_EQ(key.pattern, &pattern);
                EXPECT_EQ(key.gain, pattern.gain);
                EXPECT_EQ(key.phase, pattern.phase);
                EXPECT_EQ(key.optionGated, pattern.optionGated);
                const std::span<const PatternRootSource> sources = library.RootSources(key);
                ASSERT_EQ(sources.size(), pattern.Root().srcs.size()) << "pattern " << pattern.number;
                for (size_t i = 0; i < sources.size(); ++i) {
                    const PatternOperand& info = library.Operand(pattern.Root().srcs[i]);
                    const PatternRootSource& source = sources[i];
                    EXPECT_EQ(source.flags, info.flags) << "pattern " << pattern.number << " source " << i;
                    EXPECT_EQ(source.kind, info.kind);
                    EXPECT_EQ(source.kindAlts, info.kindAlts);
                    EXPECT_EQ(source.kindAltCount, info.kindAltCount);
                    EXPECT_EQ(source.value, info.value);
                    EXPECT_EQ(source.defNode, info.Has(PatternOperand::FromNode)
                                                  ? pattern.src[static_cast<uint32_t>(info.defNode)]
                                                  : nullptr);
                    if (i >= key.definers.size()) {
                        continue;
                    }
                    // The definer bits of the first two sources: every fitting opcode of the source node, and
                    // never a source without a definer; anything where no node defines the source.
                    const uint64_t definers = key.definers[i];
                    if (!source.defNode) {
                        EXPECT_EQ(definers, ~uint64_t{0}) << "pattern " << pattern.number << " source " << i;
                        continue;
                    }
                    EXPECT_EQ(definers & PatternRootKey::kNoDefiner, 0u) << "pattern " << pattern.number;
                    for (const McOp opcode : source.defNode->fittingOpcodes) {
                        EXPECT_NE(definers & PatternRootKey::DefinerBit(opcode), 0u) << "pattern " << pattern.number;
                    }
                }
                for (size_t i = sources.size(); i < key.definers.size(); ++i) {
                    EXPECT_EQ(key.definers[i], ~uint64_t{0}) << "pattern " << pattern.number << " source " << i;
                }
            }
        }
    };
    test::McProgram p;
    size_t all = 0;
    check(p.compiler.EnsurePeepholeLibrary(), all);
    EXPECT_GT(all, 0u);
    PeepholeLibrary some(p.compiler, p.compiler.GetFunctionArena());
    some.Build([](uint32_t number, const void*) { return number % 3 == 0; });
    size_t filtered = 0;
    check(some, filtered);
    EXPECT_GT(filtered, 0u);
    EXPECT_LT(filtered, all);
}

TEST(PeepholeLibrary, ABuildAfterReleaseGivesTheSameIdsAndOrder) {
    test::McProgram p;
    const auto snapshot = [&] {
        std::vector<std::array<uint32_t, 4>> ids;
        for (const PeepholePattern* pattern : p.compiler.EnsurePeepholeLibrary().Patterns()) {
            ids.push_back({pattern->number, pattern->operandIdFirst, pattern->operandIdEnd, pattern->Root().id});
        }
        return ids;
    };
    const auto first = snapshot();
    p.compiler.ReleasePeepholeLibrary();
    EXPECT_EQ(snapshot(), first);
    // Released by the pass under the option, and built again by the next run.
    p.compiler.SetEnabledFlag(Option::ReleasePatternsAfterUse);
    const McValue x = p.Input();
    p.func.MarkInst(p.b.EmitInst(VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {x, x}));
    for (int run = 0; run < 2; ++run) {
        RunPeephole(p.func);
        EXPECT_EQ(snapshot(), first);
    }
}

TEST(PeepholePass, ReleasesTheLibraryAfterItsRunOnlyWhenAsked) {
    for (const bool release : {false, true}) {
        test::McProgram p;
        release ? p.compiler.SetEnabledFlag(Option::ReleasePatternsAfterUse)
                : p.compiler.ClearEnabledFlag(Option::ReleasePatternsAfterUse);
        const McValue x = p.Input();
        p.func.MarkInst(p.b.EmitInst(VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {x, x}));
        ASSERT_EQ(p.compiler.IsFlagOn(Option::ReleasePatternsAfterUse), release);
        // A mark on the library that a new one would not have; its memory may well be the same.
        PeepholePattern& marked = *p.compiler.EnsurePeepholeLibrary().Patterns().back();
        marked.row = nullptr;
        RunPeephole(p.func);
        // The add's carry is unread, and the add is kept as the carry-less one.
        EXPECT_TRUE(p.body->FirstInst()->Is(VAddU32)) << PrintMc(p.func);
        EXPECT_TRUE(p.func.IsMarked(p.body->FirstInst()));
        EXPECT_EQ(p.compiler.EnsurePeepholeLibrary().Patterns().back()->row == nullptr, !release);
    }
}

TEST(PeepholePass, AnOperandNamedInTwoNodesIsOneOperand) {
    for (const bool sameMask : {true, false}) {
        test::McProgram p;
        const McValue mask = p.Input(McDst::LaneMask());
        const McValue other = sameMask ? mask : p.Input(McDst::LaneMask());
        const McValue low = p.b.Emit(VCndmaskB32, mask, p.Input(), 0);
        const McValue high = p.b.Emit(VCndmaskB32, other, 0, p.Input());
        p.func.MarkInst(p.b.Emit(VOrB32, low, high).Def());
        // Pattern 50: two selects on one mask, each with 0 where the other has its value.
        uint32_t number = 50;
        PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
        library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
        std::vector<uint32_t> fired(kPeepholePatternCount);
        PeepholeCounts counts{fired.data(), nullptr};
        RunPeephole(p.func, library, &counts);
        EXPECT_EQ(fired[50], sameMask ? 1u : 0u) << PrintMc(p.func);
    }
}

// Whether some alternative of the row has all its opcodes on the generation.
bool CanFireOn(const PatternRow& row, uint32_t generation) {
    test::McProgram p(generation);
    uint32_t alts = 1;
    const auto count = [](const std::array<McOp, kMaxPatternOps>& ops) {
        return static_cast<uint32_t>(std::ranges::find(ops, ScOpUnknown) - ops.begin());
    };
    for (uint32_t n = 0; n < row.numSrc; ++n) {
        alts = std::max(alts, count(row.src[n].ops));
    }
    for (uint32_t alt = 0; alt < alts; ++alt) {
        bool available = true;
        for (uint32_t n = 0; n < row.numSrc; ++n) {
            available &= p.isa.IsOpcodeAvailable(row.src[n].ops[std::min(alt, count(row.src[n].ops) - 1)]);
        }
        for (uint32_t n = 0; n < row.numDst; ++n) {
            available &= p.isa.IsOpcodeAvailable(row.dst[n].ops[std::min(alt, count(row.dst[n].ops) - 1)]);
        }
        if (available) {
            return true;
        }
    }
    return false;
}

// Opcodes that none of the generations has: 16-bit three-operand, median and multiply opcodes (v_mad_u32_u16 too);
// the three-operand fusions (v_add3_u32, v_xad_u32, v_lshl_add_u32, v_and_or_b32 and the like, s_lshl1_add_u32);
// the scalar high multiplies; v_pack_b32_f16 and s_pack_ll_b32_b16; the mixed-precision multiply-adds.
TEST(PeepholeLibrary, PatternsOfOpcodesThatNoGenerationHasCanNeverFire) {
    std::vector<uint32_t> never;
    for (const PatternRow& row : PeepholePatternRows()) {
        if (std::ranges::none_of(std::array{13u, 14u, 15u, 16u}, [&](uint32_t g) { return CanFireOn(row, g); })) {
            never.push_back(row.number);
        }
    }
    EXPECT_EQ(never, (std::vector<uint32_t>{416, 419, 421, 423, 429, 430, 431, 436, 437, 438, 457, 459, 474, 475, 478,
                                            484, 488, 515, 516, 517, 518, 519, 520, 521, 522, 561, 564, 565, 603, 604,
                                            605, 613, 614, 615, 616, 617, 618, 619, 621, 627, 628, 629, 630, 631}));
}

// A target that takes over a source result has that result's size, not its own opcode's: the merge that ends 469
// writes the 8 bytes of the 64-bit product, and a fresh temporary has the size its row gives.
TEST(PeepholeLibrary, ATargetResultTakesTheSizeOfTheResultItReplaces) {
    test::McProgram p;
    const PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    const PeepholePattern& product = *library.Patterns()[469];
    ASSERT_EQ(product.dst.size(), 3u);
    EXPECT_TRUE(product.dst[2]->inst->Is(Merge));
    EXPECT_NE(OpInfo(Merge).dstSize, 8u);
    EXPECT_EQ(product.dst[2]->inst->GetDst(0)->size, product.Root().inst->GetDst(0)->size);
    EXPECT_EQ(product.dst[2]->inst->GetDst(0)->size, 8u);
    EXPECT_EQ(product.dst[0]->inst->GetDst(0)->size, 8u);
    EXPECT_EQ(product.dst[1]->inst->GetDst(0)->size, 4u);
}

TEST(PeepholePass, AFunctionWithoutInstructionsIsLeftAlone) {
    test::McProgram p;
    EXPECT_FALSE(RunPeephole(p.func));
}

}  // namespace
}  // namespace yub::sc
