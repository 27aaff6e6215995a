// The constant-add reassociations: a constant added before a mask, shift, multiply or zero extension moves behind it,
// folded with the root's constant, where the result is the same for every value of the other operand.

#include <gtest/gtest.h>

#include "tests/compiler/patterns/one_pattern.h"

namespace yub::sc {
namespace {

using enum McOp;
using test::RunOnePattern;

// (a + k1) op k2, or zext(a + k1) for the merges; a is unknown, or known to be below 2^16.
struct AddCase {
    uint32_t pattern;
    McOp root;
    uint32_t k1, k2;
    bool small;     // a = v_and_b32(x, 0xffff).
    bool k1First;   // The add's constant stands in its first source.
    bool otherUse;  // Another instruction reads the add's result.
    bool fires;
    uint64_t folded;  // The constant of the final add.
};

TEST(ConstantAddPatterns, TheAddedConstantMovesBehindTheRootWhereTheResultIsTheSame) {
    const AddCase cases[] = {
        {143, VAndB32, 16, 0xFFFFFFF0, false, false, false, true, 16},
        {143, VAndB32, 8, 0xFFFFFFF0, false, false, false, false, 0},
        {143, VAndB32, 16, 0x7F, false, false, false, false, 0},
        {143, VAndB32, 0x12345, 0xFFFFFFFF, false, true, false, true, 0x12345},
        {144, VLshlB32, 3, 2, false, false, false, true, 12},
        {144, VLshlB32, 3, 33, false, false, false, true, 6},
        {144, VLshlB32, 3, 2, false, true, false, true, 12},
        {144, VLshlB32, 3, 2, false, false, true, false, 0},
        {151, VMulLoU32, 5, 3, false, false, false, true, 15},
        {152, VMulI32I24, 5, 3, true, false, false, true, 15},
        {152, VMulI32I24, 5, 0xFFFFFF, true, false, false, true, 0xFFFFFFFB},
        {153, VMulU32U24, 5, 0xFFFFFF, true, false, false, true, 5u * 0xFFFFFFu},
        // The narrow multiplies read the low bits of a + k1, which a carry into bit 24 (or 16) would change.
        {152, VMulI32I24, 5, 3, false, false, false, false, 0},
        {153, VMulU32U24, 5, 3, false, false, false, false, 0},
        {149, Merge, 5, 0, true, false, false, true, 5},
        {149, Merge, 0x80000000, 0, true, false, false, false, 0},
        {149, Merge, 5, 0, false, false, false, false, 0},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", constants 0x" << std::hex << c.k1 << " 0x"
                                        << c.k2 << (c.small ? ", a small" : "") << (c.k1First ? ", k1 first" : "")
                                        << (c.otherUse ? ", another use" : ""));
        test::McProgram p(15);
        const McValue a = c.small ? p.b.Emit(VAndB32, p.Input(), 0xFFFFu) : p.Input();
        const McValue sum = c.k1First ? p.b.AddU32(McValue(c.k1), a) : p.b.AddU32(a, McValue(c.k1));
        const McValue result = c.root == Merge ? p.b.Merge({sum, McValue(0u)}) : p.b.Emit(c.root, sum, c.k2);
        p.func.MarkInst(result.Def());
        if (c.otherUse) {
            p.func.MarkInst(p.b.Emit(VMovB32, sum).Def());
        }
        ASSERT_EQ(RunOnePattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
        if (!c.fires) {
            continue;
        }
        const McInst& add = *result.operand->def;
        EXPECT_TRUE(add.Is(c.root == Merge ? VAddCoU64 : VAddU32)) << PrintMc(p.func);
        EXPECT_EQ(add.SrcImm64(1), c.folded) << PrintMc(p.func);
    }
}

// In the 64-bit form the shift moves all 64 bits of the constant: (a + 2^32) << 4 adds 2^36.
TEST(ConstantAddPatterns, TheWideShiftMovesAllBitsOfTheConstant) {
    test::McProgram p(15);
    const McValue a = p.Input(McDst::Vector(8));
    const McValue sum = p.b.EmitTo(McDst::Vector(8), VAddCoU64, a, McValue::Imm64(uint64_t{1} << 32));
    const McValue result = p.b.EmitTo(McDst::Vector(8), VLshlB64, sum, 4u);
    p.func.MarkInst(result.Def());
    ASSERT_EQ(RunOnePattern(p, 145), 1u) << PrintMc(p.func);
    EXPECT_EQ(result.operand->def->SrcImm64(1), uint64_t{1} << 36) << PrintMc(p.func);
}

}  // namespace
}  // namespace yub::sc
