// The selectors that the byte-permute formations compute where their inputs are the same value, or where the
// straight-line programs of the per-pattern test cannot tie them.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// The selector of the permute that the pattern made of the marked root (the value of a move made of it), or none when
// it did not fire.
std::optional<uint32_t> RunPattern(test::McProgram& p, uint32_t number, const McValue& root) {
    // Nothing in these programs reads the root, so the mark stands in for a use of it. The root
    // has to be the last instruction a test emits, because its replacement is looked up at the end
    // of the body.
    p.func.MarkInst(root.Def());
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    // The filter captures nothing and gets the number through the untyped pointer, so number has
    // to stay alive during Build. It admits the one pattern under test, which keeps any other
    // pattern from rewriting the program first or a second time.
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    // The counts are indexed by pattern number, hence one slot for each pattern although a single
    // one can fire.
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    const McInst* last = p.body->LastInst();
    if (fired[number] == 0) {
        // A pattern that did not fire must also have left the root itself in place, not an equal
        // copy of it.
        EXPECT_EQ(last, root.Def());
        return std::nullopt;
    }
    // The returned number is then the folded constant and not a selector, so a test of constant
    // inputs has to expect the value.
    if (last->Is(VMovB32)) {
        return static_cast<uint32_t>(last->SrcImm(0));
    }
    // This is an EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(last->Is(VPermB32));
    // Each selector byte names one result byte, lowest first: 0 to 3 take a byte of source 1, 4 to
    // 7 a byte of source 0, 8 and 9 a sign of source 1, 0xA and 0xB a sign of source 0, 0xC gives
    // zero and anything higher 0xFF. The expected numbers in the tables below all follow from
    // this.
    return static_cast<uint32_t>(last->SrcImm(2));
}

// Keeps a run of bytes and zeroes the rest, which lets two such values be joined by an or. Shifts
// of 24 and 24 keep byte 0 in place (as a selector 0x0C0C0C00), 16 and 16 keep bytes 0 and 1, and
// 8 and 0 move bytes 0 to 2 up by one (0x0201000C). A right shift of 0 is still emitted, so the
// shape is two shifts in every case.
McValue Chain(test::McProgram& p, const McValue& x, uint32_t left, uint32_t right) {
    return p.b.Emit(VLshrB32, p.b.Emit(VLshlB32, x, left), right);
}

// A shifted value that is also the permute's other source is read from the second source alone; the same register
// read at another byte offset is another value.
TEST(BytePermutePatterns, AShiftOfTheOtherSourceIsReadFromTheSecondSourceOnly) {
    // Same and OtherDword both read one register and differ just in the byte offset. A comparison
    // of registers without offsets would pass the first and fail the second.
    enum Share { Distinct, Same, OtherDword };
    struct Case {
        uint32_t pattern;
        uint32_t shift;
        uint32_t constant;  // The insert's mask or the permute's selector.
        Share share;
        uint32_t selector;
    };
    // Traced for 307 with shift 8 and mask 0x0000FFFF: bytes 0 and 1 come from the other value (4,
    // 5), bytes 2 and 3 are bytes 1 and 2 of the unshifted value (1, 2), which gives 0x02010504.
    // With Same the 4 and 5 become 0 and 1. Sign selectors move too: in the last row, 9 asks for
    // the sign of byte 3 of the value shifted by 16, which is byte 1 before the shift and so 8,
    // while 8 asks for a bit that was shifted in and becomes 0xC.
    const Case cases[] = {
        {307, 8, 0x0000FFFF, Distinct, 0x02010504},   {307, 8, 0x0000FFFF, Same, 0x02010100},
        {307, 8, 0x0000FFFF, OtherDword, 0x02010504}, {307, 16, 0, Distinct, 0x01000C0C},
        {308, 8, 0x07060504, Distinct, 0x0605040C},   {308, 8, 0x07060504, Same, 0x0201000C},
        {308, 8, 0x07060504, OtherDword, 0x0605040C}, {309, 8, 0x07060100, Distinct, 0x0706000C},
        {309, 8, 0x07060100, Same, 0x0302000C},       {309, 8, 0x07060100, OtherDword, 0x0706000C},
        {309, 8, 0x0B0A0100, Same, 0x0908000C},       {309, 16, 0x03020908, Distinct, 0x0100080C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " shift " << c.shift << std::hex << " constant " << c.constant
                                        << " share " << int(c.share));
        test::McProgram p;
        const McValue wide = p.Input(McDst::Vector(8));
        const McValue a = c.share == Distinct ? p.Input() : wide.Dword(0);
        const McValue other = c.share == Distinct ? p.Input() : wide.Dword(c.share == Same ? 0 : 1);
        const McValue shifted = p.b.Emit(VLshlB32, a, c.shift);
        McValue root;
        // The shifted value sits where each pattern looks for it: source 2 of the insert for 307,
        // which supplies the bits outside the mask, source 0 of the permute for 308 and source 1
        // for 309.
        if (c.pattern == 307) {
            root = p.b.Emit(VBfiB32, c.constant, other, shifted);
        } else if (c.pattern == 308) {
            root = p.b.Emit(VPermB32, shifted, other, c.constant);
        } else {
            root = p.b.Emit(VPermB32, other, shifted, c.constant);
        }
        EXPECT_EQ(RunPattern(p, c.pattern, root), c.selector);
    }
}

TEST(BytePermutePatterns, TwoShiftChainsBecomeOnePermute) {
    struct Case {
        bool sameInput;
        bool scalarA;
        bool scalarB;
        uint32_t secondLeft;
        // No value means that the pattern must leave the or alone.
        std::optional<uint32_t> selector;
        // With the or's sources the other way round, the chains change places in the new permute.
        std::optional<uint32_t> swappedSelector;
    };
    // In the first row the or's first chain becomes source 0 and its second source 1: byte 0 of
    // the first is 4, and bytes 0 to 2 of the second, moved up by one, are 0, 1, 2, together
    // 0x02010004. One scalar input is accepted on either side, but two different ones are not. A
    // shift of 4 moves no whole bytes, and a shift of 32 is refused as well.
    const Case cases[] = {
        {false, false, false, 8, 0x02010004, 0x06050400},
        {true, false, false, 8, 0x02010000, 0x02010000},
        {false, true, false, 8, 0x02010004, 0x06050400},
        {false, false, true, 8, 0x02010004, 0x06050400},
        {false, true, true, 8, std::nullopt, std::nullopt},
        {false, false, false, 4, std::nullopt, std::nullopt},
        {false, false, false, 32, std::nullopt, std::nullopt},
        // Byte 0 of both.
        {false, false, false, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "same " << c.sameInput << " scalar " << c.scalarA << c.scalarB
                                            << " shift " << c.secondLeft << " swapped " << swapped);
            test::McProgram p;
            const McValue a = c.scalarA ? p.Input(McDst::Scalar(4)) : p.Input();
            const McValue b = c.sameInput ? a : c.scalarB ? p.Input(McDst::Scalar(4)) : p.Input();
            const McValue low = Chain(p, a, 24, 24), high = Chain(p, b, c.secondLeft, 0);
            const McValue root = swapped ? p.b.Emit(VOrB32, high, low) : p.b.Emit(VOrB32, low, high);
            EXPECT_EQ(RunPattern(p, 547, root), swapped ? c.swappedSelector : c.selector);
        }
    }
}

TEST(BytePermutePatterns, AShiftChainAndAByteMaskBecomeOnePermute) {
    struct Case {
        uint32_t mask;
        bool maskFirst;
        bool sameInput;
        std::optional<uint32_t> selector;
    };
    // The masked value becomes source 0 and the chain's input source 1. A byte that neither side
    // supplies has to come out as zero: mask 0xFF000000 leaves byte 2 open, hence 0x070C0100. Mask
    // 0x7F000000 cuts through a byte, which no selector can express.
    const Case cases[] = {
        {0xFFFF0000, false, false, 0x07060100},
        {0xFFFF0000, true, false, 0x07060100},
        {0xFFFF0000, false, true, 0x03020100},
        {0xFF000000, false, false, 0x070C0100},
        {0x7F000000, false, false, std::nullopt},
        {0xFFFFFF00, false, false, std::nullopt},  // Byte 1 is the shifted value's.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " first " << c.maskFirst << " same " << c.sameInput);
        test::McProgram p;
        const McValue a = p.Input();
        const McValue b = c.sameInput ? a : p.Input();
        const McValue masked = c.maskFirst ? p.b.Emit(VAndB32, c.mask, b) : p.b.Emit(VAndB32, b, c.mask);
        const McValue root = p.b.Emit(VOrB32, Chain(p, a, 16, 16), masked);
        EXPECT_EQ(RunPattern(p, 548, root), c.selector);
    }
}

TEST(BytePermutePatterns, APermuteAndAByteMaskBecomeOnePermute) {
    struct Case {
        uint32_t pattern;
        uint32_t selector;
        uint32_t mask;
        bool maskedIsSource;  // The masked value is the permute's source that the new permute keeps reading.
        std::optional<uint32_t> made;
    };
    // The old permute may read just one of its sources, since the masked value needs the other
    // slot. In 550 the source that is kept moves from first to second, so its bytes 5 and 4 are
    // renumbered to 1 and 0 and 0x0C0C0504 with mask 0xFFFF0000 gives 0x07060100.
    const Case cases[] = {
        {549, 0x0C0C0100, 0xFFFF0000, false, 0x07060100},
        {549, 0x0C0C0100, 0xFFFF0000, true, 0x03020100},
        {549, 0x0C0C0100, 0x00FF0000, false, 0x0C060100},
        {549, 0x0C0C0908, 0xFFFF0000, false, std::nullopt},  // Sign bytes.
        {549, 0x0D0C0100, 0xFF000000, false, std::nullopt},  // A 0xff byte.
        {549, 0x0C0C0100, 0xFFFF00FF, false, std::nullopt},  // Masks in a byte of the permute.
        {550, 0x0C0C0504, 0xFFFF0000, false, 0x07060100},
        {550, 0x0C0C0504, 0xFFFF0000, true, 0x03020100},
        {550, 0x0C0C0100, 0xFFFF0000, false, std::nullopt},  // Bytes of the second source.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << std::hex << " " << c.selector << " " << c.mask);
        test::McProgram p;
        const McValue a = p.Input(), b = p.Input();
        // The source that the old selector reads: the second for 549 (bytes 0 to 3), the first for
        // 550 (bytes 4 to 7).
        const McValue kept = c.pattern == 549 ? b : a;
        const McValue masked = p.b.Emit(VAndB32, c.maskedIsSource ? kept : p.Input(), c.mask);
        const McValue root = p.b.Emit(VOrB32, p.b.Emit(VPermB32, a, b, c.selector), masked);
        EXPECT_EQ(RunPattern(p, c.pattern, root), c.made);
    }
}

TEST(BytePermutePatterns, TwoPermutesOfSharedInputsBecomeOne) {
    enum Share { None, FirstIsLastSecond, SecondIsFirstOfSecond, SameSecond };
    struct Case {
        Share share;
        uint32_t s1;
        uint32_t s2;
        std::optional<uint32_t> made;
    };
    // The new permute reads b as source 0 and e as source 1. In the first row bytes 0 and 1 of b
    // become 4 and 5 while the second permute's 2 and 3 stay, giving 0x03020504. Bytes of any
    // other input fit only where a shared register makes it one of these two. A zero on both sides
    // is no conflict, as the last row shows; a byte supplied by both is.
    const Case cases[] = {
        {None, 0x0C0C0100, 0x03020C0C, 0x03020504},
        {SameSecond, 0x0C0C0100, 0x03020C0C, 0x03020100},
        {FirstIsLastSecond, 0x0C0C0504, 0x03020C0C, 0x03020100},
        {None, 0x0C0C0504, 0x03020C0C, std::nullopt},  // The first permute's first source is not read after.
        {SecondIsFirstOfSecond, 0x0C0C0100, 0x07060C0C, 0x07060504},
        {None, 0x0C0C0100, 0x07060C0C, std::nullopt},
        {None, 0x0C0C0100, 0x0302010C, std::nullopt},  // Both give byte 1.
        {None, 0x0C0C0C0C, 0x0C0C0C0C, 0x0C0C0C0C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.share << std::hex << " " << c.s1 << " " << c.s2);
        test::McProgram p;
        const McValue a = p.Input(), b = p.Input();
        McValue cValue = p.Input(), e = p.Input();
        if (c.share == FirstIsLastSecond) {
            e = a;
        } else if (c.share == SecondIsFirstOfSecond) {
            cValue = b;
        } else if (c.share == SameSecond) {
            e = b;
        }
        // The two inner permutes are function arguments, so C++ leaves open which is emitted
        // first. The test relies only on the or coming last.
        const McValue root = p.b.Emit(VOrB32, p.b.Emit(VPermB32, a, b, c.s1), p.b.Emit(VPermB32, cValue, e, c.s2));
        EXPECT_EQ(RunPattern(p, 551, root), c.made);
    }
}

TEST(BytePermutePatterns, APermuteOfConstantsOrOfAShiftedValueNeedsLess) {
    {
        test::McProgram p;
        // From the lowest byte: 0 takes 0x88 of the second constant, 8 the sign of its byte 0xF7
        // and so 0xFF, 5 takes 0x33 of the first constant, and 0xD gives 0xFF.
        EXPECT_EQ(RunPattern(p, 552, p.b.Emit(VPermB32, 0x11223344u, 0x5566F788u, 0x0D050800u)), 0xFF33FF88u);
    }
    struct Case {
        uint32_t pattern;
        uint32_t constantOrShift;
        uint32_t selector;
        std::optional<uint32_t> made;
    };
    // 553 replaces selected constant bytes that are 0 by 0xC: in 0x11223300 selector 4 reads the
    // 0x00, in 0x11223301 it reads 0x01 and nothing changes. The 8 in the row with constant 0 is a
    // sign of the second source, not of the constant. 554 reads through the shift: after a shift
    // by 24 byte 0 is the value's byte 3 and byte 1 is zero, so 0x03020504 becomes 0x03020C03.
    const Case cases[] = {
        {553, 0x11223300, 0x0C040100, 0x0C0C0100},   {553, 0x11223301, 0x0C040100, std::nullopt},
        {553, 0x11223300, 0x03020100, std::nullopt},  // Nothing of the constant.
        {553, 0x00000000, 0x0C080100, std::nullopt}, {554, 8, 0x07060504, 0x0C030201},
        {554, 24, 0x03020504, 0x03020C03},           {554, 0, 0x07060504, std::nullopt},
        {554, 4, 0x07060504, std::nullopt},          {554, 32, 0x07060504, std::nullopt},
        {554, 8, 0x07060908, std::nullopt},          {554, 8, 0x0D060504, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << std::hex << " " << c.constantOrShift << " " << c.selector);
        test::McProgram p;
        const McValue a = p.Input();
        const McValue first = c.pattern == 553 ? McValue(c.constantOrShift) : p.b.Emit(VLshrB32, a, c.constantOrShift);
        EXPECT_EQ(RunPattern(p, c.pattern, p.b.Emit(VPermB32, first, a, c.selector)), c.made);
    }
}

// The permute reads the low dword of a 64-bit shift and a dword of the shifted value (555), or the low dwords of two
// shifts of it (556): the new one reads the value's two dwords.
TEST(BytePermutePatterns, WholeByteShiftsOfA64BitValueGoIntoThePermute) {
    // One enum serves two fields: shifted uses Low and High, value uses Low, OtherDword and
    // OtherValue.
    enum Read { Low, High, OtherDword, OtherValue };
    struct Case {
        uint32_t pattern;
        uint32_t k1, k2;
        uint32_t selector;
        Read shifted;  // What the permute reads of the (first) shift.
        Read value;    // 555: which dword of the value the permute reads besides.
        std::optional<uint32_t> made;
    };
    // Byte n of the shifted value is byte n + k / 8 of the original, so a shift by 16 turns 4 to 7
    // into 2 to 5, giving 0x05040302. In 556 each source has its own shift: with 8 and 24,
    // selector bytes 5 and 4 become 2 and 1, while 1 and 0 become 4 and 3, giving 0x02010403.
    const Case cases[] = {
        {555, 16, 0, 0x07060504, Low, Low, 0x05040302},         {555, 8, 0, 0x0C070100, Low, Low, 0x0C040100},
        {555, 8, 0, 0x07060504, High, Low, std::nullopt},        // The shifted value's high dword.
        {555, 8, 0, 0x07060504, Low, OtherDword, std::nullopt},  // Not the dword the shift starts at.
        {555, 8, 0, 0x07060504, Low, OtherValue, std::nullopt}, {555, 32, 0, 0x07060504, Low, Low, std::nullopt},
        {555, 8, 0, 0x07060908, Low, Low, std::nullopt},        {556, 8, 24, 0x05040100, Low, Low, 0x02010403},
        {556, 16, 16, 0x0C0C0706, Low, Low, 0x0C0C0504},        {556, 24, 24, 0x0C0C0706, Low, Low, 0x0C0C0605},
        {556, 8, 24, 0x05040100, High, Low, std::nullopt},      {556, 0, 24, 0x05040100, Low, Low, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.k1 << " " << c.k2 << std::hex << " " << c.selector);
        test::McProgram p;
        // A 64-bit value in the upper half of a 128-bit one, so that the reads have an offset of their own.
        const McValue wide = p.Input(McDst::Vector(16));
        const McValue a = wide.Slice(8, 8);
        const McValue first = p.b.Emit(VLshrB64, a, c.k1);
        const McValue firstRead = first.Dword(c.shifted == High ? 1 : 0);
        // OtherDword is dword 3 of the wide value, the high half of the shifted one: the same
        // register, but not the dword at which the shift starts.
        McValue second = c.value == OtherDword ? wide.Dword(3) : c.value == OtherValue ? p.Input() : a.Dword(0);
        if (c.pattern == 556) {
            second = p.b.Emit(VLshrB64, a, c.k2).Dword(0);
        }
        const McValue root = p.b.Emit(VPermB32, firstRead, second, c.selector);
        const std::optional<uint32_t> made = RunPattern(p, c.pattern, root);
        EXPECT_EQ(made, c.made);
        if (made) {
            const McInst* perm = p.body->LastInst();
            // The high dword (offset 8 + 4) has to be source 0 and the low one source 1. In that
            // order selector bytes 0 to 7 number the bytes of the 64-bit value directly, which the
            // expected selectors assume.
            EXPECT_EQ(perm->Src(0).operand, wide.operand);
            EXPECT_EQ(perm->Src(0).offset, 12u);
            EXPECT_EQ(perm->Src(1).offset, 8u);
            EXPECT_EQ(perm->Src(0).size, 4u);
            EXPECT_EQ(perm->Src(1).size, 4u);
        }
    }
}

// The shifts and masks below the or, and the shift below a permute, also fit their scalar forms: a chain on the scalar
// unit feeds the new permute as well. A 64-bit scalar shift does not stand for the vector one.
TEST(BytePermutePatterns, ScalarShiftsAndMasksFitTheirNodes) {
    // The scalar counterpart of Chain, with both results in scalar registers. The expected
    // selectors equal those of the vector chains in the tests above.
    const auto scalarChain = [](test::McProgram& p, const McValue& x, uint32_t left, uint32_t right) {
        const McValue shifted = p.b.EmitTo(McDst::Scalar(4), SLshlB32, x, left);
        return p.b.EmitTo(McDst::Scalar(4), SLshrB32, shifted, right);
    };
    {
        test::McProgram p;
        const McValue a = p.Input(McDst::Scalar(4)), b = p.Input();
        const McValue root = p.b.Emit(VOrB32, scalarChain(p, a, 24, 24), Chain(p, b, 8, 0));
        EXPECT_EQ(RunPattern(p, 547, root), 0x02010004u);
    }
    {
        test::McProgram p;
        const McValue a = p.Input(), b = p.Input(McDst::Scalar(4));
        const McValue masked = p.b.EmitTo(McDst::Scalar(4), SAndB32, 0xFFFF0000u, b);
        EXPECT_EQ(RunPattern(p, 548, p.b.Emit(VOrB32, Chain(p, a, 16, 16), masked)), 0x07060100u);
    }
    {
        test::McProgram p;
        const McValue a = p.Input(McDst::Scalar(4));
        const McValue shifted = p.b.EmitTo(McDst::Scalar(4), SLshrB32, a, 8u);
        EXPECT_EQ(RunPattern(p, 554, p.b.Emit(VPermB32, shifted, a, 0x07060504u)), 0x0C030201u);
    }
    // The input is a scalar register in both rounds, so the opcode of the shift, with the register
    // kind of its result, is all that differs.
    for (const bool scalar : {false, true}) {
        test::McProgram p;
        const McValue a = p.Input(McDst::Scalar(8));
        const McValue shifted =
            scalar ? p.b.EmitTo(McDst::Scalar(8), SLshrB64, a, 16u) : p.b.EmitTo(McDst::Vector(8), VLshrB64, a, 16u);
        const McValue root = p.b.Emit(VPermB32, shifted.Dword(0), a.Dword(0), 0x07060504u);
        EXPECT_EQ(RunPattern(p, 555, root), scalar ? std::nullopt : std::optional(0x05040302u)) << scalar;
    }
}

// Patterns 558 and 561 look at two reads of one register, which the per-pattern test does not make.
TEST(BytePermutePatterns, ReadsOfOneRegisterGetTheirOrderOrBecomeAMove) {
    // 558 puts the read at the higher offset first. Exchanging the sources exchanges 0 to 3 with 4
    // to 7 in the selector, so 0x07060504 becomes 0x03020100. Reads already in that order must not
    // match, or the pattern would fit its own result. A selector with sign bytes is left alone.
    for (const auto& [first, second, selector, made] : {std::tuple{0u, 4u, 0x07060504u, std::optional(0x03020100u)},
                                                        {0u, 4u, 0x0C0C0100u, 0x0C0C0504u},
                                                        {4u, 0u, 0x07060504u, std::nullopt},
                                                        {0u, 4u, 0x07060908u, std::nullopt}}) {
        test::McProgram p;
        const McValue pair = p.Input(McDst::Vector(8));
        const McValue root = p.b.Emit(VPermB32, pair.Slice(first, 4), pair.Slice(second, 4), selector);
        EXPECT_EQ(RunPattern(p, 558, root), made) << first << " " << second;
    }
    struct Pack {
        uint32_t low, high;
        uint32_t size;
        bool negate;
        bool fires;
    };
    // The pack is a plain dword read when its halves are adjacent, low half first, and start at a
    // multiple of 4: offsets 4 and 6 qualify. 2 and 4 are adjacent but straddle two dwords, and 0
    // and 4 leave a gap. Byte-sized reads and a negated half are refused too.
    const Pack packs[] = {{4, 6, 2, false, true},
                          {2, 4, 2, false, false},
                          {0, 4, 2, false, false},
                          {4, 6, 1, false, false},
                          {4, 6, 2, true, false}};
    for (const Pack& c : packs) {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.high << " size " << c.size << " neg " << c.negate);
        test::McProgram p;
        const McValue pair = p.Input(McDst::Vector(8));
        const McValue low = c.negate ? pair.Slice(c.low, c.size).Neg() : pair.Slice(c.low, c.size);
        const McValue root = p.b.Emit(VPackB32F16, low, pair.Slice(c.high, c.size));
        p.func.MarkInst(root.Def());
        const McInst* matched = root.Def();
        // RunPattern does not serve here, as it takes the source of a move for an immediate and
        // this move reads a register.
        PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
        uint32_t number = 561;
        library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
        // Without counts, whether the pattern fired shows in the last instruction being a
        // different one from the matched root.
        RunPeephole(p.func, library, nullptr);
        const McInst* last = p.body->LastInst();
        ASSERT_EQ(last != matched, c.fires);
        if (c.fires) {
            EXPECT_TRUE(last->Is(VMovB32));
            EXPECT_EQ(last->Src(0).offset, 4u);
            EXPECT_EQ(last->Src(0).size, 4u);
            EXPECT_FALSE(last->Src(0).negate);
        }
    }
}

TEST(BytePermutePatterns, GainsAreThoseOfTheOpcodeCosts) {
    test::McProgram p;
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    // A gain is the cost of what is replaced less that of what is made. 547 trades four shifts and
    // an or for one permute and gains 4. 555 drops one 64-bit shift for 2, and 556 drops two for
    // 4. 553 still ends in a permute and gains 0.
    const std::map<uint32_t, int32_t> gains = {{547, 4}, {548, 3}, {549, 2}, {550, 2}, {551, 2},
                                               {552, 1}, {553, 0}, {554, 1}, {555, 2}, {556, 4}};
    for (const PeepholePattern* pattern : library.Patterns()) {
        if (const auto gain = gains.find(pattern->number); gain != gains.end()) {
            EXPECT_EQ(pattern->gain, gain->second) << pattern->number;
        }
    }
}

}  // namespace
}  // namespace yub::sc
