/*
 * Checks how the constants read by one VLIW group are counted: literal entries, constant-register
 * ports and values that cost neither. The first tests and the last one add instructions through
 * the fixture's checker, whose group state builds up from one Join to the next, so the order of
 * the joins matters. Others ask VliwSrcNeedsLiteral about a single source, or fill a
 * VliwGroupConstants by hand and run AddLiteral or VliwAllocConstantReads on it.
 */
#include <gtest/gtest.h>

#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class GroupConstantsTest : public testing::Test, public VliwFixture {
protected:
    // GoogleTest constructs a fixture per test, so each test starts from a reset group.
    GroupConstantsTest() { Checker().ResetGroup(); }

    // Adds an instruction to the group when it fits.
    bool Join(ScInst* inst) {
        if (!Checker().CanAdd(*inst)) {
            return false;
        }
        Checker().Add(*inst);
        return true;
    }
    // Both sources get the same swizzle; with the default, an add on y reads component y of a and
    // of b.
    ScInst* AddOf(int channel, ScInst* a, ScInst* b, Swizzle swizzle = kIdentitySwizzle) {
        return Op(IrOp::AddF32, WriteMask::Only(channel), {{a, swizzle}, {b, swizzle}});
    }
};

TEST_F(GroupConstantsTest, InlineConstantsTakeNoLiteral) {
    ASSERT_TRUE(Join(AddOf(kChannelX, FloatLiteral(1.0f), FloatLiteral(0.5f))));
    ASSERT_TRUE(Join(AddOf(kChannelY, FloatLiteral(-1.0f), FloatLiteral(0.0f))));
    EXPECT_EQ(Checker().Constants().literalCount, 0);
    // One entry serves both reads of 2.0; negative zero is no inline constant.
    ASSERT_TRUE(Join(AddOf(kChannelZ, FloatLiteral(2.0f), FloatLiteral(2.0f))));
    EXPECT_EQ(Checker().Constants().literalCount, 1);
    ASSERT_TRUE(Join(AddOf(kChannelW, FloatLiteral(-0.0f), Reg())));
    EXPECT_EQ(Checker().Constants().literalCount, 2);
}

TEST_F(GroupConstantsTest, IntegerOperationsHaveTheirOwnInlineConstants) {
    ScInst* minusOne = Literal(0xFFFFFFFFu, LiteralType::Int);
    ScInst* integerAdd = Op(IrOp::AddI32, WriteMask("x"), {{Reg()}, {minusOne}});
    EXPECT_FALSE(VliwSrcNeedsLiteral(*integerAdd, *minusOne, kChannelX));
    // 1.0 is inline for floats only.
    ScInst* one = FloatLiteral(1.0f);
    EXPECT_TRUE(VliwSrcNeedsLiteral(*Op(IrOp::AddI32, WriteMask("x"), {{Reg()}, {one}}), *one, kChannelX));
    EXPECT_FALSE(VliwSrcNeedsLiteral(*Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {one}}), *one, kChannelX));
    // An LDS operation takes neither -1 nor -1.0 inline.
    ScInst* minusOneF = FloatLiteral(-1.0f);
    // The same -1.0 is tried on an LDS operation and on a float add: the answer depends on the
    // operation as well as on the value.
    ScInst* lds = Op(IrOp::LdsAdd, WriteMask("x"), {{Reg()}, {minusOneF}});
    EXPECT_TRUE(VliwSrcNeedsLiteral(*lds, *minusOneF, kChannelX));
    EXPECT_FALSE(VliwSrcNeedsLiteral(*AddOf(kChannelX, Reg(), minusOneF), *minusOneF, kChannelX));
}

TEST_F(GroupConstantsTest, FourConstantPortsAndFourLiterals) {
    ASSERT_TRUE(Join(AddOf(kChannelX, ConstReg(0), ConstReg(1))));
    // x reads c0.x and c1.x, y reads c2.y and c3.y: four distinct components, which fill the
    // ports.
    ASSERT_TRUE(Join(AddOf(kChannelY, ConstReg(2), ConstReg(3))));
    // Reading c0.x again costs nothing; c4 is a fifth component.
    EXPECT_TRUE(Checker().CanAdd(*AddOf(kChannelZ, ConstReg(0), Reg(), Swizzle::Broadcast(kChannelX))));
    EXPECT_FALSE(Checker().CanAdd(*AddOf(kChannelZ, ConstReg(4), Reg())));
    // Without this the second half would start with channel x taken and the four constant reads
    // still counted.
    Checker().CloseGroup();

    const float values[] = {3, 5, 7, 9, 11};
    // Steps by two: x takes 3 and 5, z takes 7 and 9. Channel y stays free, so the refusal of 11
    // below comes from the literals and not from an occupied channel.
    for (int c = 0; c < 4; c += 2) {
        ASSERT_TRUE(Join(AddOf(c, FloatLiteral(values[c]), FloatLiteral(values[c + 1]))));
    }
    EXPECT_EQ(Checker().Constants().literalCount, 4);
    EXPECT_FALSE(Checker().CanAdd(*AddOf(kChannelY, FloatLiteral(values[4]), Reg())));
    // 7 already has an entry, so it fits although all four are in use.
    EXPECT_TRUE(Checker().CanAdd(*AddOf(kChannelY, FloatLiteral(values[2]), Reg())));
}

TEST_F(GroupConstantsTest, ReservedLiteralsCount) {
    VliwGroupConstants state;
    // One reserved entry leaves three of the four: 1, 2 and 3 fit, 4 does not, and 2 again reuses
    // its entry.
    state.reservedLiterals = 1;
    EXPECT_TRUE(state.AddLiteral(1, false) && state.AddLiteral(2, false) && state.AddLiteral(3, false));
    EXPECT_FALSE(state.AddLiteral(4, false));
    EXPECT_TRUE(state.AddLiteral(2, false));
    // The shared zero has an entry of its own, whatever value another entry has.
    VliwGroupConstants zero;
    EXPECT_TRUE(zero.AddLiteral(0, false) && zero.AddLiteral(0, true));
    EXPECT_EQ(zero.literalCount, 2);
}

TEST_F(GroupConstantsTest, KnownConstantsUseAFreePortBeforeALiteral) {
    const auto state = [](int unknownReads) {
        VliwGroupConstants s;
        for (int i = 0; i < unknownReads; ++i) {
            s.reads[s.readCount++] = {i, 0};
        }
        // The one read with a known value, hence the only one that may turn into a literal.
        s.reads[s.readCount++] = {9, 1, true, 0x40400000};
        return s;
    };
    VliwGroupConstants three = state(3);
    EXPECT_TRUE(VliwAllocConstantReads(three, false));
    EXPECT_EQ(three.literalCount, 0);
    VliwGroupConstants four = state(4);
    EXPECT_TRUE(VliwAllocConstantReads(four, false));
    EXPECT_EQ(four.literalCount, 1);
    // Five reads without a known value exceed the four ports, and none of them can become a
    // literal.
    VliwGroupConstants five = state(5);
    EXPECT_FALSE(VliwAllocConstantReads(five, false));
}

TEST_F(GroupConstantsTest, HalfSplittingAdmitsTwoHalves) {
    const struct {
        std::vector<std::pair<int, uint8_t>> reads;
        bool fits;
    } cases[] = {
        {{{3, kChannelX}, {3, kChannelW}, {5, kChannelY}}, false},
        {{{3, kChannelX}, {3, kChannelY}, {5, kChannelZ}}, true},
    };
    for (const auto& c : cases) {
        VliwGroupConstants s;
        for (auto [key, channel] : c.reads) {
            s.reads[s.readCount++] = {key, channel};
        }
        // In the first case key 3 needs both its xy and zw halves and key 5 its xy half, three in
        // all; in the second, 3.xy and 5.zw make two.
        EXPECT_EQ(VliwAllocConstantReads(s, true), c.fits);
        EXPECT_TRUE(VliwAllocConstantReads(s, false));
    }
    // A known value whose half is not admitted becomes a literal.
    VliwGroupConstants known;
    known.reads[known.readCount++] = {3, kChannelX};
    known.reads[known.readCount++] = {5, kChannelX};
    // Keys 3 and 5 take the two halves, which leaves key 7 to its literal.
    known.reads[known.readCount++] = {7, kChannelX, true, 0x41000000};
    EXPECT_TRUE(VliwAllocConstantReads(known, true));
    EXPECT_EQ(known.literalCount, 1);
}

TEST_F(GroupConstantsTest, KnownConstantRegistersAreInlineWhenTheirValueIs) {
    ASSERT_TRUE(Join(AddOf(kChannelX, KnownConst(1, 1.0f), KnownConst(2, 0.5f))));
    EXPECT_EQ(Checker().Constants().readCount, 0);
    ASSERT_TRUE(Join(AddOf(kChannelY, KnownConst(3, 6.0f), Reg())));
    // 6.0 is not inline, so the register read is recorded, together with its value.
    EXPECT_EQ(Checker().Constants().readCount, 1);
    EXPECT_TRUE(Checker().Constants().reads[0].hasValue);
}

}  // namespace
}  // namespace yub::sc
