// Reads of other lanes and the moves made of them, where the straight-line programs of the per-pattern test cannot
// build the shapes (lane-active masks, fallbacks of a read, swizzles, lane-pattern moves), and what the rewrites write
// into the instructions they make.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// The instruction that defines the marked root's result after a library of the one pattern ran, or null when the
// pattern did not fire.
const McInst* RunPattern(test::McProgram& p, uint32_t number, const McValue& root) {
    // The matched instruction is remembered before the pass runs because the check compares it
    // with whatever defines the result afterwards. The result operand outlives a rewrite and only
    // its def changes, so the pointer to the operand, not to the instruction, leads to the
    // replacement.
    const McInst* matched = root.Def();
    // Nothing in these programs uses the root, so the mark is what makes it a result the pass has
    // to preserve.
    p.func.MarkInst(root.Def());
    McOperand* result = root.Def()->GetDst(0);
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    // The filter is a plain function with an untyped context pointer, so the number travels by
    // address. With one pattern in the library, no neighbouring pattern can rewrite the shape
    // first and hide whether this one matches.
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    // The counters are indexed by pattern number, so the number passed in must be below
    // kPeepholePatternCount.
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    if (fired[number] == 0) {
        // Not firing must also mean not touching: the marked result still has to come from the
        // very instruction the test built.
        EXPECT_EQ(result->def, matched);
        return nullptr;
    }
    EXPECT_NE(result->def, matched);
    return result->def;
}

// Emits a compare into a lane mask. The condition code is set on the last instruction emitted, so
// nothing may be emitted between the two steps.
McValue Compare(test::McProgram& p, McOp opcode, const McValue& a, const McValue& b, McCond cond) {
    const McValue mask = p.b.EmitTo(McDst::LaneMask(), opcode, a, b);
    p.b.Last()->SetConditionCode(cond);
    return mask;
}

// Emits a read of value from the given lane. Lanes set in mask take fallback instead; the
// defaults, a fallback of 0 and an empty mask, describe a plain read with nothing masked out.
McValue Receive(test::McProgram& p, const McValue& value, const McValue& lane, const McValue& fallback = 0u,
                const McValue& mask = McValue::Imm64(0), bool skipsActiveTest = false) {
    McInst* read = p.b.EmitInst(VReceivelaneB32, {McDst::Vector()}, {value, lane, fallback, mask});
    read->As<McReceiveLaneInst>()->skipsActiveTest = skipsActiveTest;
    return read;
}

// Turns a rewrite's result into the swizzle offset. A pattern that did not fire gives nullopt, so
// a table can hold both outcomes in one optional and compare them with a single check.
std::optional<uint32_t> SwizzleOf(const McInst* made) {
    if (!made) {
        return std::nullopt;
    }
    EXPECT_TRUE(made->Is(DsSwizzleB32));
    EXPECT_TRUE(made->As<McDsInst>()->quadSwizzle) << "no data-share memory is reached";
    return made->As<McDsInst>()->offset0;
}

// The lane read is ((n AND a) OR o) XOR x, with steps left out according to the pattern. The
// offset packs the low five bits of each constant: a, o shifted by 5, x shifted by 10. For 48, 3,
// 4 that is 0x10 + 0x60 + 0x1000 = 0x1070. Five bits address 32 lanes, so bit 5 of the lane number
// must come through unchanged: the AND has to keep it, and neither the OR nor the XOR may set it.
TEST(LaneReadPatterns, BitOperationsOnTheLaneNumberBecomeBitMaskSwizzles) {
    struct Case {
        uint32_t pattern;
        uint32_t andMask, orValue, xorValue;
        std::optional<uint32_t> offset;
    };
    // The cases that must not fire each break the bit 5 rule. AND 31, 64 and 16 clear the bit, so
    // lane 40 would read from the lower half, and OR 32 or XOR 32 move a read to the other half.
    // AND 32 alone is fine: its low five bits are 0, and lanes 32 to 63 read lane 32.
    const Case cases[] = {
        {562, 48, 3, 4, 0x1070},
        {562, 31, 3, 4, std::nullopt},
        {562, 64, 3, 4, std::nullopt},
        {562, 63, 32, 0, std::nullopt},
        {562, 63, 0, 32, std::nullopt},
        {562, 32, 31, 31, 0x7FE0},
        {563, 32, 31, 0, 0x3E0},
        {563, 63, 32, 0, std::nullopt},
        {566, 63, 0, 31, 0x7C1F},
        {566, 16, 0, 1, std::nullopt},
        {567, 32, 0, 0, 0},
        {567, 63, 0, 0, 31},
        {573, 0, 0, 1, 0x041F},
        {573, 0, 0, 0, 31},
        {573, 0, 0, 32, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.andMask << " " << c.orValue << " " << c.xorValue);
        test::McProgram p;
        const McValue a = p.Input();
        McValue lane = p.b.Emit(LaneId);
        // Pattern 573 has no AND, so its andMask column is unused, and the AND field of the offset
        // becomes 31, which keeps all five bits: 31 + (1 << 10) = 0x041F.
        if (c.pattern != 573) {
            lane = p.b.Emit(VAndB32, c.andMask, lane);  // The mask on either side.
        }
        if (c.pattern == 562 || c.pattern == 563) {
            lane = p.b.Emit(VOrB32, lane, c.orValue);
        }
        // Pattern 567 gets neither the OR nor the XOR, which leaves both fields 0.
        if (c.pattern == 562 || c.pattern == 566 || c.pattern == 573) {
            lane = p.b.Emit(VXorB32, lane, c.xorValue);
        }
        EXPECT_EQ(SwizzleOf(RunPattern(p, c.pattern, Receive(p, a, lane))), c.offset);
    }
    // A read whose fallback or mask is not 0 is another matter.
    for (const bool fallback : {true, false}) {
        // The XOR with 1 is the one that gives 0x041F in the table above, so here only the
        // fallback or the mask can be what stops the match.
        test::McProgram p;
        const McValue lane = p.b.Emit(VXorB32, p.b.Emit(LaneId), 1u);
        const McValue read = fallback ? Receive(p, p.Input(), lane, p.Input())
                                      : Receive(p, p.Input(), lane, 0u, p.Input(McDst::LaneMask()));
        EXPECT_EQ(RunPattern(p, 573, read), nullptr);
    }
}

// Lane numbers run from 0 to 63, so n == 0 and n <= 0 both mean n < 1, and n == 63 and n > 62 both
// mean n >= 63. Bringing them to one form per edge lets the read patterns look for only that form.
// The edge masks built in the wave shift test below are of these forms.
TEST(LaneReadPatterns, CompareOfTheLaneNumberTakesTheFormsTheReadsLookFor) {
    struct Case {
        uint32_t pattern;
        McOp opcode;
        McCond cond;
        uint32_t constant;
        std::optional<std::pair<McCond, uint32_t>> made;
    };
    // NotEqual 0 selects the opposite lanes and Equal 62 is not an edge, so neither has an edge
    // form to take.
    const Case cases[] = {
        {569, VCmpU32, McCond::Equal, 0, std::pair{McCond::Less, 1u}},
        {569, VCmpI32, McCond::Equal, 0, std::pair{McCond::Less, 1u}},
        {569, VCmpI32, McCond::NotEqual, 0, std::nullopt},
        {570, VCmpI32, McCond::LessEqual, 0, std::pair{McCond::Less, 1u}},
        {571, VCmpU32, McCond::Equal, 63, std::pair{McCond::GreaterEqual, 63u}},
        {571, VCmpU32, McCond::Equal, 62, std::nullopt},
        {572, VCmpI32, McCond::Greater, 62, std::pair{McCond::GreaterEqual, 63u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << OpInfo(c.opcode).mnemonic << " " << c.constant);
        test::McProgram p;
        const McInst* made = RunPattern(p, c.pattern, Compare(p, c.opcode, p.b.Emit(LaneId), c.constant, c.cond));
        ASSERT_EQ(made != nullptr, c.made.has_value());
        if (made) {
            EXPECT_TRUE(made->Is(c.opcode)) << "the signedness stays";
            EXPECT_EQ(made->ConditionCode(), c.made->first);
            EXPECT_EQ(made->SrcImm(1), c.made->second);
        }
    }
    {
        // The immediate first: 0 < n.
        test::McProgram p;
        EXPECT_EQ(RunPattern(p, 569, Compare(p, VCmpI32, 0u, p.b.Emit(LaneId), McCond::Equal)), nullptr);
    }
    // Adding 63 and keeping six bits is the same as subtracting 1: lane 0 gives 63 either way, and
    // lane 5 gives 68 AND 63 = 4. The pattern wants both constants to be 63; adding 1 goes the
    // other way, and a mask of 31 is left as it is.
    for (const auto& [addend, mask, fires] : {std::tuple{63u, 63u, true}, {1u, 63u, false}, {63u, 31u, false}}) {
        test::McProgram p;
        const McValue lane = p.b.Emit(LaneId);
        const McInst* made = RunPattern(p, 568, p.b.Emit(VAndB32, p.b.Emit(VAddU32, addend, lane), mask));
        ASSERT_EQ(made != nullptr, fires) << addend << " " << mask;
        if (made) {
            const McInst* difference = made->GetSrc(0)->def;
            EXPECT_TRUE(difference->Is(VSubU32));
            // Subtraction does not commute, so the lane number has to be the first source and the
            // 1 the second.
            EXPECT_EQ(difference->GetSrc(0), lane.operand);
            EXPECT_EQ(difference->SrcImm(1), 1u);
        }
    }
}

// The move a lane-pattern pattern made, with the select it put the fallback back with, if any.
struct MadeMove {
    // Stays null when the pattern did not fire, and also when what it made holds no lane move.
    const McLaneOtherInst* move = nullptr;
    const McInst* select = nullptr;
};

// Finds the move behind a rewritten result. If the result is a select, the move may be either of
// its two values, sources 1 and 2, since source 0 is the mask; otherwise the result itself has to
// be the move.
MadeMove MoveOf(const McInst* made) {
    if (!made) {
        return {};
    }
    if (made->Is(VCndmaskB32)) {
        for (const uint32_t i : {1u, 2u}) {
            if (const McOperand* value = made->GetSrc(i); value->def && value->def->Is(VReadOtherB32)) {
                return {value->def->As<McLaneOtherInst>(), made};
            }
        }
        // A select without a move behind it is still reported, with a null move, so the caller's
        // check on the move fails rather than mistaking the select for one.
        return {nullptr, made};
    }
    return {made->TryAs<McLaneOtherInst>(), nullptr};
}

// Patterns 574 and 575 read (n - 1) AND 63 and (n + 1) AND 63 with no mask, so the edge lane wraps
// round and the move is a rotation. The other four mask the edge lane, which takes 0 or a fallback
// instead, so the move is a shift. Reading from the lane below moves values towards higher lanes,
// which is what Right means here.
TEST(LaneReadPatterns, NeighbourReadsBecomeWaveShifts) {
    struct Case {
        uint32_t pattern;
        LaneShift shift;
    };
    const Case cases[] = {{574, LaneShift::RotateRight}, {575, LaneShift::RotateLeft}, {576, LaneShift::Right},
                          {577, LaneShift::Right},       {578, LaneShift::Left},       {579, LaneShift::Left}};
    for (const Case& c : cases) {
        for (const bool flagged : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.pattern << " flag " << flagged);
            test::McProgram p;
            const McValue a = p.Input(), b = p.Input();
            const bool down = c.pattern == 574 || c.pattern == 576 || c.pattern == 577;
            const McValue n = p.b.Emit(LaneId);
            const McValue index = p.b.Emit(VAndB32, p.b.Emit(down ? VSubU32 : VAddU32, n, 1u), 63u);
            const bool masked = c.pattern >= 576;
            const bool withFallback = c.pattern == 577 || c.pattern == 579;
            McValue mask = McValue::Imm64(0);
            if (masked) {
                // The masked lane is the one whose index wrapped: lane 0 when reading downwards,
                // since (0 - 1) AND 63 is 63, and lane 63 when reading upwards.
                mask =
                    down ? Compare(p, VCmpU32, n, 1u, McCond::Less) : Compare(p, VCmpI32, n, 63u, McCond::GreaterEqual);
            }
            // The flag is tried both ways for every pattern. For those without a fallback of their
            // own it must make no difference.
            const McValue read = Receive(p, a, index, withFallback ? b : McValue(0u), mask, flagged);
            const MadeMove made = MoveOf(RunPattern(p, c.pattern, read));
            // A read with a fallback of its own takes it only under its first flag byte.
            if (withFallback && !flagged) {
                EXPECT_EQ(made.move, nullptr);
                continue;
            }
            ASSERT_NE(made.move, nullptr);
            EXPECT_EQ(made.move->pattern, LaneShuffleMode::WaveShift);
            EXPECT_EQ(made.move->shift, c.shift);
            // With this flag clear, a lane without a source gets 0. For patterns 576 and 578 that
            // is the very fallback the read asked for, so no select is needed.
            EXPECT_FALSE(made.move->boundCtrl);
            EXPECT_EQ(made.move->GetSrc(0), a.operand);
            EXPECT_EQ(made.move->GetSrc(4), index.operand) << "the index stays for the lane-active masks";
            // The move can only supply 0 at the edge, so a fallback other than 0 needs a select
            // after it, under the read's own mask.
            EXPECT_EQ(made.select != nullptr, withFallback);
            if (made.select) {
                EXPECT_EQ(made.select->GetSrc(0), mask.operand);
                EXPECT_EQ(made.select->GetSrc(2), b.operand);
            }
        }
    }
    {
        // (n - 1) AND 31 leaves the wave's halves.
        test::McProgram p;
        // Lane 32 would read lane 31 as in a rotation, but lane 0 also reads lane 31 instead of
        // 63, and lane 33 reads lane 0 instead of 32.
        const McValue index = p.b.Emit(VAndB32, p.b.Emit(VSubU32, p.b.Emit(LaneId), 1u), 31u);
        EXPECT_EQ(RunPattern(p, 574, Receive(p, p.Input(), index)), nullptr);
    }
}

// Two families share this test: mirrors, which flip the low bits of the lane number, and
// broadcasts, where later rows read the last lane before their group.
TEST(LaneReadPatterns, MirrorsAndBroadcastsOfRowsBecomeMoves) {
    // The bit-field insert takes the bits in m from n XOR k and the rest from n. With 7 and 7,
    // lane 10 reads lane 13, a mirror inside 8 lanes; with 15 and 15, lane 2 reads lane 13, a
    // mirror inside 16. The pattern wants k and m equal, and of the equal pairs tried, 3 and 31
    // have no row move to become.
    for (const auto& [k, m, pattern] : {std::tuple{7u, 7u, std::optional(LaneShuffleMode::RowHalfMirror)},
                                        {15u, 15u, LaneShuffleMode::RowMirror},
                                        {7u, 15u, std::nullopt},
                                        {3u, 3u, std::nullopt},
                                        {31u, 31u, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << k << " " << m);
        test::McProgram p;
        const McValue n = p.b.Emit(LaneId);
        const McValue index = p.b.Emit(VBfiB32, m, p.b.Emit(VXorB32, n, k), n);
        const MadeMove made = MoveOf(RunPattern(p, 580, Receive(p, p.Input(), index)));
        ASSERT_EQ(made.move != nullptr, pattern.has_value());
        if (made.move) {
            EXPECT_EQ(made.move->pattern, *pattern);
        }
    }
    // AND 48 gives the first lane of the row, so lane 20 has group 16 and reads lane 15, and lane
    // 40 reads lane 31. AND 32 sends lanes 32 to 63 to lane 31. With AND 16, lane 50 would read
    // lane 15 rather than 47, and with AND 63 each later lane reads the one just before it;
    // neither is a broadcast.
    for (const auto& [k, pattern] : {std::pair{48u, std::optional(LaneShuffleMode::RowBroadcast15)},
                                     {32u, LaneShuffleMode::RowBroadcast31},
                                     {16u, std::nullopt},
                                     {63u, std::nullopt}}) {
        SCOPED_TRACE(k);
        test::McProgram p;
        const McValue a = p.Input();
        const McValue n = p.b.Emit(LaneId);
        const McValue group = p.b.Emit(VAndB32, n, k);
        // Where the group is 0 there is no lane before it, and group - 1 would wrap, so those
        // lanes select their own number.
        const McValue later = Compare(p, VCmpU32, group, 0u, McCond::NotEqual);
        const McValue index = p.b.Emit(VCndmaskB32, later, n, p.b.Emit(VSubU32, group, 1u));
        const MadeMove made = MoveOf(RunPattern(p, 581, Receive(p, a, index)));
        ASSERT_EQ(made.move != nullptr, pattern.has_value());
        if (made.move) {
            EXPECT_EQ(made.move->pattern, *pattern);
            // The lanes that read themselves keep their own value: the broadcast has no source lane for them.
            ASSERT_NE(made.select, nullptr);
            // The select reuses the mask that chose the index. Its source 1 is the value for lanes
            // where the mask is clear, the lanes of group 0.
            EXPECT_EQ(made.select->GetSrc(0), later.operand);
            EXPECT_EQ(made.select->GetSrc(1), a.operand);
        }
    }
}

// A quad permute holds two bits per position under 0x8000, the position of lane 0 lowest. Reads of
// 1, 0, 3, 2 give 1 + (0 << 2) + (3 << 4) + (2 << 6) = 0xB1. A position of 4 does not fit its two
// bits and must not match, although the insert under mask 3 would cut it to 0.
TEST(LaneReadPatterns, PositionsInTheQuadBecomeQuadPermutes) {
    // 582: the positions that lanes 0 to 3 of a quad read, by a chain of three selects.
    for (const auto& [positions, offset] : {std::pair{std::array{1u, 0u, 3u, 2u}, std::optional(0x80B1u)},
                                            {std::array{0u, 1u, 2u, 3u}, 0x80E4u},
                                            {std::array{4u, 0u, 3u, 2u}, std::nullopt}}) {
        test::McProgram p;
        const McValue n = p.b.Emit(LaneId);
        const McValue position = p.b.Emit(VAndB32, n, 3u);
        // The chain mixes Equal and NotEqual. Here the mask picks the second value, while in the
        // two selects below it passes the earlier result on and the constant lands where the mask
        // is clear.
        const McValue first =
            p.b.Emit(VCndmaskB32, Compare(p, VCmpU32, position, 1u, McCond::Equal), positions[0], positions[1]);
        const McValue second =
            p.b.Emit(VCndmaskB32, Compare(p, VCmpU32, position, 2u, McCond::NotEqual), positions[2], first);
        const McValue third =
            p.b.Emit(VCndmaskB32, Compare(p, VCmpU32, position, 3u, McCond::NotEqual), positions[3], second);
        const McValue index = p.b.Emit(VBfiB32, 3u, third, n);
        EXPECT_EQ(SwizzleOf(RunPattern(p, 582, Receive(p, p.Input(), index))), offset);
    }
    // 583 and 584: one or two positions read another than the rest.
    struct Case {
        uint32_t pattern;
        uint32_t i, j, p, q, r;
        std::optional<uint32_t> offset;
    };
    // Position i reads q, position j reads r and the rest read p. In the first case lane 0 reads
    // 2, lanes 1 and 2 read 1 and lane 3 reads 0: 2 + 4 + 16 = 0x16. The patterns turn down i
    // equal to j, a source of 4, and an i of 4, which no position can equal.
    const Case cases[] = {
        {583, 0, 3, 1, 2, 0, 0x8016}, {583, 1, 1, 1, 2, 0, std::nullopt}, {583, 0, 3, 1, 4, 0, std::nullopt},
        {584, 2, 0, 0, 3, 0, 0x8030}, {584, 4, 0, 0, 3, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.i << " " << c.j);
        test::McProgram p;
        const McValue n = p.b.Emit(LaneId);
        const McValue position = p.b.Emit(VAndB32, n, 3u);
        McValue chosen = p.b.Emit(VCndmaskB32, Compare(p, VCmpI32, position, c.i, McCond::Equal), c.p, c.q);
        // Pattern 584 has a single select and no j or r, so those columns are unused in its rows.
        if (c.pattern == 583) {
            chosen = p.b.Emit(VCndmaskB32, Compare(p, VCmpI32, position, c.j, McCond::NotEqual), c.r, chosen);
        }
        const McValue index = p.b.Emit(VBfiB32, 3u, chosen, n);
        EXPECT_EQ(SwizzleOf(RunPattern(p, c.pattern, Receive(p, p.Input(), index))), c.offset);
    }
    {
        // The compares of one chain are of one signedness.
        test::McProgram p;
        const McValue n = p.b.Emit(LaneId);
        const McValue position = p.b.Emit(VAndB32, n, 3u);
        // Apart from the mixed opcodes this is the first 583 case above, which does match.
        McValue chosen = p.b.Emit(VCndmaskB32, Compare(p, VCmpI32, position, 0u, McCond::Equal), 1u, 2u);
        chosen = p.b.Emit(VCndmaskB32, Compare(p, VCmpU32, position, 3u, McCond::NotEqual), 0u, chosen);
        EXPECT_EQ(SwizzleOf(RunPattern(p, 583, Receive(p, p.Input(), p.b.Emit(VBfiB32, 3u, chosen, n)))), std::nullopt);
    }
    // When all four positions read k, the control is k times 0x55: 1 gives 0x55 and 3 gives 0xFF.
    for (const auto& [k, offset] :
         {std::pair{0u, std::optional(0x8000u)}, {1u, 0x8055u}, {3u, 0x80FFu}, {4u, std::nullopt}}) {
        test::McProgram p;
        const McValue index = p.b.Emit(VBfiB32, 3u, k, p.b.Emit(LaneId));
        EXPECT_EQ(SwizzleOf(RunPattern(p, 585, Receive(p, p.Input(), index))), offset) << k;
    }
}

// The low four bits of the index come from n + k or n - k and the rest from n, so a read stays in
// its row of 16 and would wrap at the end. The mask has to cover exactly the lanes that wrap,
// which ties its constant to k: 16 - k going up, k going down.
TEST(LaneReadPatterns, ShiftsInsideRowsBecomeRowShifts) {
    struct Case {
        uint32_t pattern;
        uint32_t k;
        uint32_t c;  // The compare's constant; for 588 and 589 one that differs from k breaks the tie.
        bool fallback;
        bool fires;
    };
    // With k = 3 going up, position 12 reads 15 and position 13 would wrap to 0, so the compare
    // must be with 13. For k = 4 the constant has to be 12; with 11, position 11 would lose a
    // source it does have. Distances of 0 and 16 are outside the 1 to 15 that a row shift takes,
    // even when the constants agree.
    const Case cases[] = {
        {586, 1, 15, false, true},  {586, 15, 1, false, true},   {586, 4, 11, false, false}, {586, 0, 16, false, false},
        {586, 16, 0, false, false}, {587, 3, 13, true, true},    {588, 1, 1, false, true},   {588, 15, 15, false, true},
        {588, 0, 0, false, false},  {588, 16, 16, false, false}, {588, 3, 4, false, false},  {589, 5, 5, true, true},
    };
    for (const Case& c : cases) {
        for (const bool flagged : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.pattern << " " << c.k << " " << c.c << " flag " << flagged);
            test::McProgram p;
            const McValue a = p.Input(), b = p.Input();
            const bool up = c.pattern <= 587;
            const McValue n = p.b.Emit(LaneId);
            const McValue moved = up ? p.b.Emit(VAddU32, c.k, n) : p.b.Emit(VSubU32, n, c.k);
            const McValue inRow = p.b.Emit(VAndB32, n, 15u);
            const McValue index = p.b.Emit(VBfiB32, 15u, moved, n);
            const McValue leaving = Compare(p, VCmpI32, inRow, c.c, up ? McCond::GreaterEqual : McCond::Less);
            const MadeMove made =
                MoveOf(RunPattern(p, c.pattern, Receive(p, a, index, c.fallback ? b : McValue(0u), leaving, flagged)));
            // As with the wave shifts, a read with a fallback of its own matches only when it is
            // flagged.
            const bool fires = c.fires && (flagged || !c.fallback);
            ASSERT_EQ(made.move != nullptr, fires);
            if (made.move) {
                EXPECT_EQ(made.move->pattern, LaneShuffleMode::RowShift);
                // Going up means each lane reads a higher one, so values move to lower lanes, a
                // shift to the left.
                EXPECT_EQ(made.move->shift, up ? LaneShift::Left : LaneShift::Right);
                EXPECT_EQ(made.move->SrcImm(3), c.k);
                EXPECT_EQ(made.select != nullptr, c.fallback);
            }
        }
    }
    // With no mask the wrapped lanes keep their reads, so this is a rotation. Distance 15 counts
    // as well: position 0 reads (0 - 15) AND 15 = 1.
    for (const auto& [k, fires] : {std::pair{15u, true}, {1u, true}, {0u, false}, {16u, false}}) {
        test::McProgram p;
        const McValue n = p.b.Emit(LaneId);
        const McValue index = p.b.Emit(VBfiB32, 15u, p.b.Emit(VSubU32, n, k), n);
        const MadeMove made = MoveOf(RunPattern(p, 590, Receive(p, p.Input(), index)));
        ASSERT_EQ(made.move != nullptr, fires) << k;
        if (made.move) {
            EXPECT_EQ(made.move->shift, LaneShift::RotateRight);
            EXPECT_EQ(made.move->SrcImm(3), k);
        }
    }
}

// The offset is 0xC000, plus k shifted by 5, plus the low five bits of NOT m, plus 0x400 when the
// index subtracts. For k = 1 and m = 3 that is 0xC000 + 0x20 + 0x1C = 0xC03C. So m is stored
// inverted, as the lane bits that stay.
TEST(LaneReadPatterns, RotationsInsideMaskedLanesBecomeRotateSwizzles) {
    struct Case {
        uint32_t pattern;
        uint32_t k, m;
        uint32_t generation;
        std::optional<uint32_t> offset;
    };
    // Both k and m must lie between 1 and 31 to fit their fields. The last two rows repeat shapes
    // that match on generation 15 to show that 13 and 14 do not get this form of swizzle.
    const Case cases[] = {
        {591, 1, 3, 15, 0xC03C},        {592, 1, 3, 15, 0xC43C},        {591, 1, 5, 16, 0xC03A},
        {591, 0, 3, 15, std::nullopt},  {591, 32, 3, 15, std::nullopt}, {592, 1, 0, 15, std::nullopt},
        {592, 1, 32, 15, std::nullopt}, {591, 1, 3, 14, std::nullopt},  {592, 1, 3, 13, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.k << " " << c.m << " gen " << c.generation);
        test::McProgram p(c.generation);
        const McValue n = p.b.Emit(LaneId);
        const McValue moved = c.pattern == 591 ? p.b.Emit(VAddU32, n, c.k) : p.b.Emit(VSubU32, n, c.k);
        const McValue index = p.b.Emit(VBfiB32, c.m, moved, n);
        EXPECT_EQ(SwizzleOf(RunPattern(p, c.pattern, Receive(p, p.Input(), index))), c.offset);
    }
}

// The number of the first active lane may come from the vector or the scalar unit.
TEST(LaneReadPatterns, AReadOfTheFirstActiveLaneBecomesAFirstLaneRead) {
    for (const McOp lowestBit : {VFfblB64, SFf1I32B64}) {
        for (const bool waveMask : {true, false}) {
            SCOPED_TRACE(testing::Message() << OpInfo(lowestBit).mnemonic << " wave mask " << waveMask);
            test::McProgram p;
            const McValue a = p.Input();
            // Comparing 1 with 0 for NotEqual holds in every active lane, so the mask is the set
            // of active lanes and its lowest set bit is the first of them.
            const McValue active = Compare(p, VCmpU32, 1u, 0u, McCond::NotEqual);
            // The pattern relies on this flag to know that the compare stands for the wave's mask,
            // so without it the same instructions must stay. It has to be set here, while the
            // compare is still the last instruction emitted.
            p.b.Last()->flags.Set(McFlag::Ballot, waveMask);
            const McDst dst = lowestBit == SFf1I32B64 ? McDst::Scalar(4) : McDst::Vector(4);
            const McValue first = p.b.EmitTo(dst, lowestBit, active);
            const McInst* made = RunPattern(p, 593, Receive(p, a, first));
            ASSERT_EQ(made != nullptr, waveMask);
            if (made) {
                // The first-lane read delivers a scalar, while the result it replaces is a vector,
                // so a move has to spread it over the lanes.
                EXPECT_TRUE(made->Is(VMovB32));
                const McInst* read = made->GetSrc(0)->def;
                EXPECT_TRUE(read->Is(VReadfirstlaneB32));
                EXPECT_EQ(read->GetSrc(0), a.operand);
            }
        }
    }
}

// Emits a swizzle with the offset given. The lane operand is optional, and without it the
// instruction has one source only, so rewrites must not count on a second.
McDsInst* Swizzle(test::McProgram& p, const McValue& value, uint32_t offset, std::optional<McValue> lane) {
    McDsInst* swizzle = lane ? p.b.EmitAs<McDsInst>(DsSwizzleB32, {McDst::Vector()}, {value, *lane})
                             : p.b.EmitAs<McDsInst>(DsSwizzleB32, {McDst::Vector()}, {value});
    swizzle->offset0 = offset;
    swizzle->quadSwizzle = true;
    return swizzle;
}

TEST(LaneReadPatterns, QuadPermuteSwizzlesBecomeMoves) {
    struct Case {
        uint32_t offset;
        bool scalar;
        bool lane;
        std::optional<uint32_t> control;
    };
    // Only offsets of the form 0x80xx are quad permutes, and their low byte becomes the control.
    // 0x8100 has a bit set outside that byte, 0x7FFF lacks the top bit and 0xC000 is a rotation.
    // The last row is the first again with a scalar value, which this pattern does not take.
    const Case cases[] = {
        {0x80B1, false, true, 0xB1},         {0x8000, false, false, 0},           {0x80FF, false, true, 0xFF},
        {0x8100, false, true, std::nullopt}, {0x7FFF, false, true, std::nullopt}, {0xC000, false, true, std::nullopt},
        {0x80B1, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " scalar " << c.scalar << " lane " << c.lane);
        test::McProgram p;
        const McValue a = p.Input(c.scalar ? McDst::Scalar() : McDst::Vector());
        const McValue x = p.Input();
        const McDsInst* swizzle = Swizzle(p, a, c.offset, c.lane ? std::optional(x) : std::nullopt);
        const MadeMove made = MoveOf(RunPattern(p, 594, McValue(swizzle->GetDst(0))));
        ASSERT_EQ(made.move != nullptr, c.control.has_value());
        if (made.move) {
            EXPECT_EQ(made.move->pattern, LaneShuffleMode::QuadPermute);
            EXPECT_EQ(made.move->SrcImm(3), *c.control);
            // A lane operand on the swizzle is carried over as the move's fifth source; without
            // one the move ends at its control.
            EXPECT_EQ(made.move->NumSrcs(), c.lane ? 5u : 4u);
        }
    }
}

// Emits a lane move of distance 1: source 3 is the distance, and source 4 the lane index that
// lane-active masks are matched against. The pattern, shift and flag are fields of the
// instruction, not operands.
McLaneOtherInst* LaneMove(test::McProgram& p, const McValue& a, const McValue& x, LaneShuffleMode pattern,
                          LaneShift shift, bool boundCtrl) {
    auto* move = p.b.EmitAs<McLaneOtherInst>(VReadOtherB32, {McDst::Vector()}, {a, 15u, 15u, 1u, x});
    move->pattern = pattern;
    move->shift = shift;
    move->boundCtrl = boundCtrl;
    return move;
}

// The selects here put 0 where the lane being read is inactive. They can go only if the mask tests
// the same lane that the read uses and the read already gives 0 there by itself.
TEST(LaneReadPatterns, SelectsOfZeroForInactiveLanesGo) {
    // 595: a swizzle that reads the lane the lane-active mask looks at.
    for (const bool sameLane : {true, false}) {
        test::McProgram p;
        const McValue a = p.Input(), x = p.Input();
        McInst* active = p.b.EmitInst(LaneActive, {McDst::LaneMask(), McDst::Vector(8)}, {x});
        // With another lane operand, the mask says nothing about the lane this swizzle reads, so
        // the select has to stay.
        const McDsInst* swizzle = Swizzle(p, a, 0x041F, sameLane ? x : p.Input());
        const McValue select = p.b.Emit(VCndmaskB32, McValue(active->GetDst(0)), 0u, McValue(swizzle->GetDst(0)));
        const McInst* made = RunPattern(p, 595, select);
        ASSERT_EQ(made != nullptr, sameLane);
        if (made) {
            EXPECT_EQ(made->As<McDsInst>()->offset0, 0x041Fu);
            EXPECT_EQ(made->GetSrc(1), x.operand);
        }
    }
    // 596 and 597: a lane move, whose missing source lanes get 0, with no other lanes cleared.
    struct Case {
        uint32_t pattern;
        bool otherLanes;  // 596: lanes of a mask of their own are cleared too.
        bool boundCtrl;
        bool fires;
    };
    // With the bound flag set, a lane without a source keeps its old value instead of getting 0,
    // so the select is still needed.
    const Case cases[] = {{596, false, false, true},
                          {596, true, false, false},
                          {596, false, true, false},
                          {597, false, false, true},
                          {597, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " other " << c.otherLanes << " bound " << c.boundCtrl);
        test::McProgram p;
        const McValue a = p.Input(), x = p.Input();
        McInst* active = p.b.EmitInst(LaneActive, {McDst::LaneMask(), McDst::Vector(8)}, {x});
        McValue cleared;
        if (c.pattern == 596) {
            const McValue extra = c.otherLanes ? p.Input(McDst::LaneMask()) : McValue::Imm64(0);
            // This is extra OR NOT active. With an empty extra mask it is just the inactive lanes,
            // so 596 clears the same lanes as 597; a mask from elsewhere may clear lanes whose
            // source is active.
            cleared = p.b.EmitTo(McDst::LaneMask(), SOrn2B64, extra, McValue(active->GetDst(0)));
        }
        const McLaneOtherInst* move = LaneMove(p, a, x, LaneShuffleMode::RowShift, LaneShift::Right, c.boundCtrl);
        const McValue moved = McValue(move->GetDst(0));
        // The two masks have opposite senses, so the 0 and the moved value trade places: 596
        // selects 0 where its mask is set, 597 where its mask is clear.
        const McValue select = c.pattern == 596 ? p.b.Emit(VCndmaskB32, cleared, moved, 0u)
                                                : p.b.Emit(VCndmaskB32, McValue(active->GetDst(0)), 0u, moved);
        const MadeMove made = MoveOf(RunPattern(p, c.pattern, select));
        ASSERT_EQ(made.move != nullptr, c.fires);
        if (made.move) {
            EXPECT_EQ(made.move->pattern, LaneShuffleMode::RowShift);
            EXPECT_EQ(made.move->shift, LaneShift::Right);
            EXPECT_EQ(made.move->SrcImm(3), 1u);
            EXPECT_EQ(made.move->GetSrc(4), x.operand);
        }
    }
}

// The mask clears one edge lane besides the lanes with an inactive source: lane 63 for 598, lane 0
// for 599. The select is redundant only if the move leaves that lane without a source and so gives
// it 0.
TEST(LaneReadPatterns, SelectsOfZeroForTheEdgeLaneGoWhereTheMoveHasNoSourceThere) {
    struct Case {
        uint32_t pattern;
        LaneShuffleMode lanePattern;
        LaneShift shift;
        bool boundCtrl;
        bool fires;
    };
    // A left shift by 1 has lane 63 reading past the end, of the wave or of its row alike. A right
    // shift gives lane 63 the value of lane 62, which the select must still clear. For lane 0 it
    // is the other way round: under a left shift it reads lane 1.
    const Case cases[] = {
        {598, LaneShuffleMode::WaveShift, LaneShift::Left, false, true},
        {598, LaneShuffleMode::RowShift, LaneShift::Left, false, true},
        {598, LaneShuffleMode::WaveShift, LaneShift::Right, false, false},
        {598, LaneShuffleMode::RowMirror, LaneShift::Left, false, false},  // Lane 63 reads lane 48.
        {598, LaneShuffleMode::WaveShift, LaneShift::Left, true, false},   // Lane 63 would keep what it held.
        {599, LaneShuffleMode::WaveShift, LaneShift::Right, false, true},
        {599, LaneShuffleMode::RowShift, LaneShift::Left, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << int(c.lanePattern) << " " << int(c.shift) << " bound "
                                        << c.boundCtrl);
        test::McProgram p;
        const McValue a = p.Input(), x = p.Input();
        const McValue n = p.b.Emit(LaneId);
        const McValue edge = c.pattern == 598 ? Compare(p, VCmpU32, n, 63u, McCond::GreaterEqual)
                                              : Compare(p, VCmpI32, n, 1u, McCond::Less);
        McInst* active = p.b.EmitInst(LaneActive, {McDst::LaneMask(), McDst::Vector(8)}, {x});
        // Edge OR NOT active, so a set bit means cleared, and the select below has its 0 as the
        // second value.
        const McValue cleared = p.b.EmitTo(McDst::LaneMask(), SOrn2B64, edge, McValue(active->GetDst(0)));
        const McLaneOtherInst* move = LaneMove(p, a, x, c.lanePattern, c.shift, c.boundCtrl);
        const McValue select = p.b.Emit(VCndmaskB32, cleared, McValue(move->GetDst(0)), 0u);
        const MadeMove made = MoveOf(RunPattern(p, c.pattern, select));
        ASSERT_EQ(made.move != nullptr, c.fires);
        if (made.move) {
            EXPECT_EQ(made.move->pattern, c.lanePattern);
            EXPECT_EQ(made.move->shift, c.shift);
            EXPECT_FALSE(made.move->boundCtrl);
        }
    }
}

TEST(LaneReadPatterns, GainsAreThoseOfTheOpcodeCosts) {
    test::McProgram p;
    // Gains are checked on the whole library, with no pattern run. A gain is the cost of the
    // matched instructions less that of the ones made. For 562: a read, the lane number and three
    // bit operations, 18 + 2 + 3, less a swizzle of 5, is 18. For 577: 18 + 2 + 3 less a move and
    // a select is 21, one below 576, which needs no select.
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    // A lane read costs 18, a data-share instruction 5, the lane number 2 and the lane-active masks 4, a lane-pattern
    // move and the other vector operations 1. Matched results that stay are not counted here.
    const std::map<uint32_t, int32_t> gains = {{555, 2},  {556, 4},  {557, 1},  {558, 0},  {559, 2},  {560, 1},
                                               {561, 1},  {562, 18}, {567, 16}, {568, 2},  {569, 2},  {573, 16},
                                               {574, 21}, {576, 22}, {577, 21}, {581, 22}, {582, 23}, {585, 16},
                                               {586, 23}, {587, 22}, {593, 19}, {594, 4},  {595, 5},  {598, 9}};
    for (const PeepholePattern* pattern : library.Patterns()) {
        // Patterns without an entry in the table are passed over, so a new pattern needs one to
        // have its gain checked.
        if (const auto gain = gains.find(pattern->number); gain != gains.end()) {
            EXPECT_EQ(pattern->gain, gain->second) << pattern->number;
        }
    }
}

}  // namespace
}  // namespace yub::sc
