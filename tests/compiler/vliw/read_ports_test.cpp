/*
 * Checks whether the register reads of one instruction group fit the read ports, where a channel
 * delivers one register a cycle over three cycles. The check has two stages: building the table
 * collects the reads of the slots and fails when a channel needs too many registers, then the
 * search looks for an order of operand cycles for each slot that avoids clashes. Most tests lay
 * out slots and run both stages; two fill the table by hand to reach the search or the check of
 * given orders alone.
 */
#include <gtest/gtest.h>

#include "compiler/vliw/groups/read_ports.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class ReadPortsTest : public testing::Test, public VliwFixture {
protected:
    using Slots = std::array<const ScInst*, kVliwSlotCount>;

    // True only if both stages succeed. When the table cannot be built the search does not run, so
    // `chosen` then keeps what the caller put in it.
    static bool Legal(const Slots& slots, VliwBankSwizzles* chosen = nullptr,
                      const VliwForwardedResults& previous = {}) {
        VliwReadPortTable table;
        return VliwBuildReadPortTable(slots, previous, table) && VliwBankSwizzleSearch(table, chosen);
    }
};

TEST_F(ReadPortsTest, TheSameRegisterThroughTheSameChannelIsOneRead) {
    ScInst* a = Reg();
    const ScInst* x = Op(IrOp::AddF32, WriteMask("x"), {{a}, {Reg()}});
    const ScInst* y = Op(IrOp::AddF32, WriteMask("y"), {{a, Swizzle::Broadcast(kChannelX)}, {Reg()}});
    VliwReadPortTable table;
    ASSERT_TRUE(VliwBuildReadPortTable({x, y, nullptr, nullptr, nullptr}, {}, table));
    // Slot x reads channel x of `a` through the identity swizzle and slot y through the broadcast,
    // so both entries name the same read.
    EXPECT_EQ(table.vectorRead[0][0], table.vectorRead[1][0]);
    EXPECT_TRUE(VliwBankSwizzleSearch(table));
}

TEST_F(ReadPortsTest, AFourthRegisterThroughOneChannelFails) {
    const Swizzle xs = Swizzle::Broadcast(kChannelX);
    const ScInst* mad = Op(IrOp::MadF32, WriteMask("x"), {{Reg(), xs}, {Reg(), xs}, {Reg(), xs}});
    const ScInst* third = Op(IrOp::AddF32, WriteMask("y"), {{Reg(), xs}, {Reg(), xs}});
    VliwReadPortTable table;
    // Five distinct registers through channel x cannot fit three cycles, so the build itself
    // fails, before any search.
    EXPECT_FALSE(VliwBuildReadPortTable({mad, third, nullptr, nullptr, nullptr}, {}, table));
    // Read through channel y, the second instruction's registers have a row of their own.
    const ScInst* own = Op(IrOp::AddF32, WriteMask("y"), {{Reg()}, {Reg()}});
    EXPECT_TRUE(Legal({mad, own, nullptr, nullptr, nullptr}));
}

TEST_F(ReadPortsTest, ThreeReadsOfOneChannelNeedThreeCycles) {
    // Slots x and y each read two registers through channel x, three distinct in all: every port cycle is used.
    const Swizzle xs = Swizzle::Broadcast(kChannelX);
    ScInst* shared = Reg();
    const ScInst* x = Op(IrOp::AddF32, WriteMask("x"), {{shared}, {Reg()}});
    const ScInst* y = Op(IrOp::AddF32, WriteMask("y"), {{shared, xs}, {Reg(), xs}});
    VliwBankSwizzles chosen{};
    ASSERT_TRUE(Legal({x, y, nullptr, nullptr, nullptr}, &chosen));
    // Legal keeps its table to itself, so the same group is built again to check orders against
    // it.
    VliwReadPortTable table;
    ASSERT_TRUE(VliwBuildReadPortTable({x, y, nullptr, nullptr, nullptr}, {}, table));
    // Slot y may not read its own register in the cycle in which slot x reads its second one.
    VliwBankSwizzles clash{0, 0, 0, 0, 0};
    // Order 0 reads operand 0 in cycle 0 and operand 1 in cycle 1. The shared register agrees in
    // cycle 0, but in cycle 1 channel x would have to deliver two different registers.
    EXPECT_FALSE(VliwBankSwizzleCheck(table, clash));
    EXPECT_TRUE(VliwBankSwizzleCheck(table, chosen));
}

TEST_F(ReadPortsTest, ThreeRegistersAChannelCanStillClash) {
    // Channels x and y each read three registers, one a cycle; a meets each of d, e and f in some slot.
    const Swizzle xs = Swizzle::Broadcast(kChannelX);
    const Swizzle ys = Swizzle::Broadcast(kChannelY);
    ScInst* a = Reg();
    ScInst* d = Reg();
    ScInst* e = Reg();
    ScInst* f = Reg();
    ScInst* x = Op(IrOp::MadF32, WriteMask("x"), {{a, xs}, {d, ys}, {e, ys}});
    ScInst* y = Op(IrOp::AddF32, WriteMask("y"), {{a, xs}, {f, ys}});
    ScInst* z = Op(IrOp::MadF32, WriteMask("z"), {{a, xs}, {Reg(), xs}, {Reg(), xs}});
    ScInst* w = Op(IrOp::MadF32, WriteMask("w"), {{d, ys}, {e, ys}, {f, ys}});
    VliwReadPortTable table;
    ASSERT_TRUE(VliwBuildReadPortTable({x, y, z, w, nullptr}, {}, table));
    // The table passes because no channel exceeds three registers. Slot x reads a, d and e in
    // three different cycles, which leaves f only the cycle of a; slot y reads both a and f, and
    // needs them in different cycles.
    EXPECT_FALSE(VliwBankSwizzleSearch(table));
    VliwAluGroupChecker& checker = Checker();
    checker.ResetGroup();
    for (ScInst* inst : {x, z, w}) {
        ASSERT_TRUE(checker.CanAdd(*inst));
        checker.Add(*inst);
    }
    // Slot y is refused; the scalar slot reads through other cycles of its own.
    ASSERT_TRUE(checker.CanAdd(*y));
    // `y` has not been added: CanAdd alone sets the flag when it settles on the scalar slot.
    EXPECT_TRUE(y->HasFlag(InstFlag::ScalarSlot));
}

TEST_F(ReadPortsTest, ConstantsOfTheScalarSlotTakeTheFirstCycles) {
    VliwReadPortTable table;
    table.vectorRead = {};
    for (auto& reads : table.vectorRead) {
        // An entry without a read must hold kNone, since 0 counts as a real read, as in the scalar
        // entry below.
        reads.fill(VliwRead::kNone);
    }
    table.scalarRead = {0, VliwRead::kNone, VliwRead::kNone};
    table.scalarConstCount = 2;
    // Scalar orders put operand 0 in cycles 2, 1, 2 and 2.
    const bool expected[] = {true, false, true, true};
    for (uint8_t order = 0; order < 4; ++order) {
        // Two constants occupy cycles 0 and 1, so the register read must fall in cycle 2. Only
        // order 1, which puts it in cycle 1, fails.
        EXPECT_EQ(VliwBankSwizzleCheck(table, {0, 0, 0, 0, order}), expected[order]) << int(order);
    }
}

TEST_F(ReadPortsTest, LdsQueueReadsHaveFixedCycles) {
    VliwReadPortTable table;
    for (auto& reads : table.vectorRead) {
        reads.fill(VliwRead::kNone);
    }
    table.scalarRead.fill(VliwRead::kNone);
    table.vectorRead[0] = {VliwRead::kLdsQueueX, VliwRead::kLdsQueueOther, VliwRead::kNone};
    VliwBankSwizzles chosen{};
    ASSERT_TRUE(VliwBankSwizzleSearch(table, &chosen));
    EXPECT_EQ(chosen[0], 0);  // {0, 1, 2}
    table.vectorRead[0] = {VliwRead::kLdsQueueX, VliwRead::kLdsQueueX, VliwRead::kNone};
    // Operands of one instruction are read in different cycles, so two reads tied to the same
    // cycle fit no order.
    EXPECT_FALSE(VliwBankSwizzleSearch(table));
}

TEST_F(ReadPortsTest, OneInstructionAloneIsLegalWithTheFirstOrders) {
    const ScInst* mad = Op(IrOp::MadF32, WriteMask("xyzw"), {{Reg()}, {Reg()}, {Reg()}});
    // The starting 9s show that the search writes every entry, that of the empty scalar slot
    // included.
    VliwBankSwizzles chosen{9, 9, 9, 9, 9};
    ASSERT_TRUE(Legal({mad, mad, mad, mad, nullptr}, &chosen));
    EXPECT_EQ(chosen, (VliwBankSwizzles{0, 0, 0, 0, 0}));
}

TEST_F(ReadPortsTest, ResultsOfThePreviousGroupNeedNoRead) {
    const Swizzle xs = Swizzle::Broadcast(kChannelX);
    ScInst* earlier = Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}});
    const ScInst* mad = Op(IrOp::MadF32, WriteMask("x"), {{Reg(), xs}, {Reg(), xs}, {Reg(), xs}});
    // The second source goes through channel y, so that `earlier` is the only fourth register
    // asked of channel x.
    const ScInst* reader = Op(IrOp::AddF32, WriteMask("y"), {{earlier, xs}, {Reg(), Swizzle::Broadcast(kChannelY)}});
    const Slots slots{mad, reader, nullptr, nullptr, nullptr};
    VliwReadPortTable table;
    EXPECT_FALSE(VliwBuildReadPortTable(slots, {}, table));
    VliwForwardedResults previous;
    // With `earlier` recorded as the previous group's result in channel x, its read needs no port,
    // and the three registers of `mad` fill channel x exactly.
    previous.vector[kChannelX] = earlier;
    EXPECT_TRUE(Legal(slots, nullptr, previous));
}

}  // namespace
}  // namespace yub::sc
