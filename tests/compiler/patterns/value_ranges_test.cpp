// What the range analysis of the patterns knows of a value, against the values the operations can give.

#include <gtest/gtest.h>

#include "compiler/patterns/match.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

struct Case {
    const char* what;
    McOp opcode;
    std::vector<int64_t> srcs;  // A constant, or -1 for a value that may be anything.
    uint32_t bits;
    bool fitsSigned;
    bool fitsUnsigned;
};

TEST(ValueRanges, ResultsOfShiftsMasksAndSelects) {
    const Case cases[] = {
        // A logical shift right by k leaves 32 - k bits: 28 after a shift by 4, not 24.
        {"lshr 4", VLshrB32, {-1, 4}, 24, false, false},
        {"lshr 4", VLshrB32, {-1, 4}, 28, false, true},
        {"lshr 4", VLshrB32, {-1, 4}, 29, true, true},
        {"lshr 36", VLshrB32, {-1, 36}, 28, false, true},
        {"lshrrev 8", VLshrrevB32, {8, -1}, 24, false, true},
        {"lshr 0", VLshrB32, {-1, 0}, 31, false, false},
        // An AND with a mask that is negative keeps the sign of the other value.
        {"and -1", VAndB32, {-1, 0xFFFFFFFF}, 8, false, false},
        {"and 0x7f", VAndB32, {-1, 0x7F}, 8, true, true},
        {"and 0xff", VAndB32, {-1, 0xFF}, 8, false, true},
        {"and -128 0x7f", VAndB32, {0xFFFFFF80, 0x7F}, 8, true, true},
        {"ashr 24", VAshrI32, {-1, 24}, 8, true, false},
        {"ashr 56", VAshrI32, {-1, 56}, 8, true, false},
        {"bfe_u32 width 8", VBfeU32, {-1, 3, 8}, 8, false, true},
        {"bfe_u32 width 32", VBfeU32, {-1, 0, 32}, 1, true, true},
        {"bfe_i32 width 8", VBfeI32, {-1, 3, 8}, 8, true, false},
        // A field wider than n of a value that fits n bits fits too, but a signed field past bit 31 of a negative
        // value does not.
        {"bfe_u32 width 16 of 0x7f", VBfeU32, {0x7F, -1, 16}, 8, true, true},
        {"bfe_u32 width 16 of 0xff", VBfeU32, {0xFF, -1, 16}, 8, false, true},
        {"bfe_i32 width 16 of 0x7f", VBfeI32, {0x7F, -1, 16}, 8, false, true},
        {"bfe_i32 width 8 of 0x7f", VBfeI32, {0x7F, -1, 8}, 7, false, true},
        {"bfe_i32 width 16 of -1", VBfeI32, {0xFFFFFFFF, -1, 16}, 8, false, false},
        {"add", VAddU32, {0x7F, 0x80}, 9, false, true},
        {"add", VAddU32, {0x7F, 0x80}, 10, true, true},
        {"add", VAddU32, {0x7F, 0x80}, 8, false, false},
        {"mov", VMovB32, {0x100}, 9, false, true},
        {"mov", VMovB32, {0x100}, 10, true, true},
        {"mov", VMovB32, {0x100}, 8, false, false},
        {"mov -1", VMovB32, {0xFFFFFFFF}, 1, true, false},
        {"max_u32", VMaxU32, {0x7F, 0xFF}, 8, false, true},
        {"unknown", VMulLoU32, {0, 0}, 8, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::McProgram p;
        std::vector<McValue> srcs;
        for (int64_t src : c.srcs) {
            srcs.push_back(src < 0 ? p.Input() : McValue(static_cast<uint32_t>(src)));
        }
        McInst* inst = p.b.EmitInst(c.opcode, {McDst::Vector()}, std::span(srcs));
        EXPECT_EQ(InstResultFitsSigned(*inst, c.bits), c.fitsSigned) << c.bits;
        EXPECT_EQ(InstResultFitsUnsigned(*inst, c.bits), c.fitsUnsigned) << c.bits;
    }
}

TEST(ValueRanges, ASelectIsJudgedByTheValuesItChoosesBetween) {
    test::McProgram p;
    const McValue mask = p.Input(McDst::LaneMask());
    McInst* small = p.b.Select(mask, 3u, 5u).Def();
    McInst* large = p.b.Select(mask, 3u, 0x1000u).Def();
    EXPECT_TRUE(InstResultFitsUnsigned(*small, 3));
    EXPECT_FALSE(InstResultFitsUnsigned(*large, 3));
    // Through a register: the shift's source is the select.
    McInst* shifted = p.b.EmitInst(VLshrB32, {McDst::Vector()}, {McValue(small), 1u});
    EXPECT_TRUE(InstResultFitsUnsigned(*shifted, 2));
    EXPECT_TRUE(OperandFitsUnsigned(shifted->GetDst(0), 2));
}

}  // namespace
}  // namespace yub::sc
