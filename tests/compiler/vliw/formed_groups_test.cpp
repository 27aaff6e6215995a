// Groups that the checker lets form must pass the verifier of the test tree, which reads the rules on its own.

#include <gtest/gtest.h>

#include <random>

#include "compiler/vliw/groups/kcache_windows.h"
#include "tests/compiler/vliw/vliw_fixture.h"
#include "tests/support/vliw/group_verifier.h"

namespace yub::sc {
namespace {

// The parameter is the generation; it also seeds the random generator, so a failure comes back on
// each run with the same library.
class FormedGroupsTest : public testing::TestWithParam<uint32_t>, public VliwFixture {
protected:
    // Registers are added here because Source() picks among them, and Pick(0) on an empty list
    // would have no valid range.
    FormedGroupsTest() : VliwFixture(GetParam()), random_(GetParam() * 7919u) {
        for (int i = 0; i < 6; ++i) {
            registers_.push_back(Reg());
        }
    }

    vliw::VliwGeneration Generation() { return Target().MicrocodeGeneration(); }

    // Both ends of the distribution are inclusive, hence n - 1: Pick(4) gives 0 to 3. n must be at
    // least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Of eight equal outcomes, two give a literal, one a plain constant register, one a constant
    // of known value, and the other four a register or an earlier result. Known constants use
    // numbers 10 to 13, apart from the plain ones at 0 to 5.
    ScInst* Source() {
        const float values[] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 3.0f, 7.0f, 100.0f, -3.0f, 9.0f, 0.25f, 6.0f};
        switch (Pick(8)) {
        case 0:
        case 3: return FloatLiteral(values[Pick(std::size(values))]);
        case 1: return ConstReg(Pick(6));
        case 2: return KnownConst(10 + Pick(4), values[Pick(std::size(values))]);
        default: return registers_[Pick(static_cast<int>(registers_.size()))];
        }
    }

    Swizzle RandomSwizzle() { return {Pick(4), Pick(4), Pick(4), Pick(4)}; }

    ScInst* RandomInst() {
        const IrOp ops[] = {IrOp::AddF32,      IrOp::MulF32,  IrOp::MadF32, IrOp::FractF32, IrOp::RcpF32,
                            IrOp::SqrtF32,     IrOp::Dot4F32, IrOp::AddF64, IrOp::AddI32,   IrOp::MaxF32,
                            IrOp::SelectGtF32, IrOp::Mov,     IrOp::AddU32, IrOp::MulU24,   IrOp::CvtU32ToF32};
        const IrOp op = ops[Pick(std::size(ops))];
        const WriteMask masks[] = {WriteMask("x"),  WriteMask("y"),  WriteMask("z"),    WriteMask("w"),
                                   WriteMask("xy"), WriteMask("zw"), WriteMask("xyzw"), WriteMask("yw")};
        WriteMask mask = masks[Pick(std::size(masks))];
        // The checker refuses a scalar-only operation that writes two channels, even in an empty
        // group, so a wider mask would just be dropped by the test.
        if (op == IrOp::RcpF32 || op == IrOp::SqrtF32) {
            mask = WriteMask::Only(Pick(4));
        } else if (op == IrOp::AddF64) {
            // A double takes a channel pair. A mask such as xw would fill all four vector slots
            // and leave less to combine.
            mask = Pick(2) ? WriteMask("xy") : WriteMask("zw");
        }
        ScInst* inst =
            Op(op, mask, {{Source(), RandomSwizzle()}, {Source(), RandomSwizzle()}, {Source(), RandomSwizzle()}});
        // Three sources are handed over whatever the opcode, so the count is set again from the
        // instruction itself; the failure message walks the sources by it.
        inst->srcCount = inst->NumSrcs();
        if (Pick(3) == 0) {
            registers_.push_back(inst);  // Later instructions read its result, perhaps in the next group.
        }
        return inst;
    }

    std::mt19937 random_;
    std::vector<ScInst*> registers_;
};

TEST_P(FormedGroupsTest, EveryFormedGroupPassesTheVerifier) {
    VliwAluGroupChecker& checker = Checker();
    checker.ResetGroup();
    VerifiedGroup group;
    VerifiedGroup previous;
    int groups = 0;
    int multiMember = 0;
    // Called when an instruction is refused and once after the loop. The empty case matters when
    // an instruction is refused by an empty group: nothing is verified or counted then.
    const auto close = [&] {
        if (group.members.empty()) {
            return;
        }
        // The slot count read below includes this group only once it is closed. The verifier still
        // needs the old `previous`, which is replaced after the check.
        checker.CloseGroup();
        const std::string fault = VerifyGroup(group, previous, Generation());
        // The text serves the failure message: opcode numbers, then kind, number, swizzle and
        // first literal word of each source.
        std::string members;
        for (const ScInst* member : group.members) {
            members += " " + std::to_string(static_cast<uint32_t>(member->Opcode()));
            for (int src = 1; src <= member->srcCount; ++src) {
                const ScInst* def = member->GetOperandDef(src);
                members += " [" + std::to_string(static_cast<int>(def->DstKind())) + ":" +
                           std::to_string(def->DstNumber()) + " sw " +
                           std::to_string(member->GetSrcSwizzle(src).Word()) + " bits " +
                           std::to_string(def->Payload().literal.components[0].bits) + "]";
            }
        }
        EXPECT_EQ(fault, "") << "group " << groups << " of opcodes" << members;
        ++groups;
        multiMember += group.members.size() > 1;
        // The next group reads this one's results directly while the clause goes on.
        previous = checker.ClauseSlotCount() > 0 ? group : VerifiedGroup{};
        group = {};
    };
    for (int i = 0; i < 3000; ++i) {
        ScInst* inst = RandomInst();
        // CanAdd may also mark the instruction for the scalar slot, so it has to run before Add,
        // and again once the group has been closed.
        if (!checker.CanAdd(*inst)) {
            close();
            if (!checker.CanAdd(*inst)) {
                continue;  // More constants than even an empty group supplies.
            }
        }
        checker.Add(*inst);
        group.members.push_back(inst);
    }
    // The last group is still open when the loop ends and would otherwise go unchecked.
    close();
    // A group has at most five slots, so 500 groups hold at most 2500 of the 3000 instructions. A
    // lower count would mean that at least 500 were dropped.
    EXPECT_GT(groups, 500);
    EXPECT_GT(multiMember, groups / 4);  // The test is of groups, not of lone instructions.
}

TEST_P(FormedGroupsTest, ConstantCacheWindowsThatAreTakenAreCovered) {
    struct AnySharing final : VliwKcacheSharing {
        bool KcacheBanksMayShare(int32_t, int32_t) const override { return false; }
        bool SharesKcacheWindows() const override { return false; }
    };
    // Generations 4 and 6 give true, 1 and 5 false, so the suite runs the allocator both ways.
    const bool firstWindowLow = GetParam() % 2 == 0;
    for (int clause = 0; clause < 400; ++clause) {
        std::array<VliwKcacheWindow, 2> windows{};
        std::vector<VerifiedKcacheRead> reads;
        for (int i = 0; i < 6; ++i) {
            const VliwKcacheRead read{Pick(3), Pick(80)};
            // The windows carry over from read to read within a clause. A refused read is not
            // recorded, but those before it must still be covered afterwards.
            if (!VliwKcacheWindowAlloc(AnySharing(), read, windows, firstWindowLow)) {
                break;
            }
            reads.push_back({read.bank, read.index});
        }
        EXPECT_EQ(VerifyKcacheReads(reads), "");
        // Checked against the final windows, so a later read that changes a window must not lose
        // an earlier one.
        for (const VerifiedKcacheRead& read : reads) {
            EXPECT_TRUE(std::ranges::any_of(
                windows,
                [&](const VliwKcacheWindow& window) { return window.bank == read.bank && window.Covers(read.index); }))
                << read.bank << " " << read.index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, FormedGroupsTest, testing::Values(1u, 4u, 5u, 6u));

class GroupVerifierTest : public testing::Test, public VliwFixture {};

// The verifier is of use only when it finds faults.
TEST_F(GroupVerifierTest, RejectsGroupsThatBreakTheRules) {
    const vliw::VliwGeneration generation = Target().MicrocodeGeneration();
    // Gives an empty string for a valid group and the fault otherwise. The previous group is
    // empty, so no result is forwarded.
    const auto verify = [&](std::vector<const ScInst*> members) {
        return VerifyGroup({std::move(members)}, {}, generation);
    };
    const ScInst* x1 = Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}});
    const ScInst* x2 = Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}});
    EXPECT_EQ(verify({x1}), "");
    EXPECT_NE(verify({x1, x2}), "");
    // The channels differ, but both operations need the one scalar slot.
    EXPECT_NE(verify({Op(IrOp::RcpF32, WriteMask("x"), {{Reg()}}), Op(IrOp::SqrtF32, WriteMask("y"), {{Reg()}})}), "");
    ScInst* two = Op(IrOp::AddF32, WriteMask("xy"), {{Reg()}, {Reg()}});
    two->SetFlag(InstFlag::ScalarSlot);
    EXPECT_NE(verify({two}), "");

    std::vector<const ScInst*> literals;
    for (int c = 0; c < 4; ++c) {
        // Slot c brings two new values, 3.0 and 4.0 for x up to 9.0 and 10.0 for w: eight in all,
        // where a group holds four. The first two slots alone use exactly four.
        literals.push_back(
            Op(IrOp::AddF32, WriteMask::Only(c), {{FloatLiteral(3.0f + 2 * c)}, {FloatLiteral(4.0f + 2 * c)}}));
    }
    EXPECT_NE(verify(literals), "");
    literals.resize(2);
    EXPECT_EQ(verify(literals), "");

    std::vector<const ScInst*> ports;
    for (int c = 0; c < 3; ++c) {
        ports.push_back(Op(IrOp::AddF32, WriteMask::Only(c), {{ConstReg(2 * c)}, {ConstReg(2 * c + 1)}}));
    }
    EXPECT_NE(verify(ports), "");

    // Slots x and y read three registers each through channel x.
    const Swizzle xs = Swizzle::Broadcast(kChannelX);
    ScInst* a = Reg();
    ScInst* b = Reg();
    // The mad reads three registers through channel x and the add two more, five in all for a port
    // with three cycles.
    EXPECT_NE(verify({Op(IrOp::MadF32, WriteMask("x"), {{Reg()}, {Reg()}, {Reg()}}),
                      Op(IrOp::AddF32, WriteMask("y"), {{Reg(), xs}, {Reg(), xs}})}),
              "");
    // Two slots that read the same two registers through one channel in clashing cycles still find an order.
    EXPECT_EQ(
        verify({Op(IrOp::AddF32, WriteMask("x"), {{a}, {b}}), Op(IrOp::AddF32, WriteMask("y"), {{b, xs}, {a, xs}})}),
        "");

    // Channels x and y each read three registers, so each register has one cycle of its port; a then meets each of
    // d, e and f in a slot of its own and has no cycle left.
    const Swizzle ys = Swizzle::Broadcast(kChannelY);
    ScInst* c = Reg();
    ScInst* d = Reg();
    ScInst* e = Reg();
    ScInst* f = Reg();
    const std::vector<const ScInst*> clash{Op(IrOp::MadF32, WriteMask("x"), {{a, xs}, {d, ys}, {e, ys}}),
                                           Op(IrOp::AddF32, WriteMask("y"), {{a, xs}, {f, ys}}),
                                           Op(IrOp::MadF32, WriteMask("z"), {{a, xs}, {b, xs}, {c, xs}}),
                                           Op(IrOp::MadF32, WriteMask("w"), {{d, ys}, {e, ys}, {f, ys}})};
    EXPECT_EQ(verify(clash), "no bank swizzle reads every register");
    // Without the add in y, a need not avoid f: d and b can take the first cycle, e and c the
    // second, a and f the third.
    EXPECT_EQ(verify({clash[0], clash[2], clash[3]}), "");

    // Three banks need three windows, and a clause has two.
    const VerifiedKcacheRead three[] = {{0, 0}, {1, 0}, {2, 0}};
    EXPECT_NE(VerifyKcacheReads(three), "");
    // Bank 1 needs a window of its own, so indices 0 and 20 of bank 0 must fit the other one
    // together.
    const VerifiedKcacheRead wide[] = {{0, 0}, {0, 20}, {1, 70}};
    EXPECT_EQ(VerifyKcacheReads(wide), "");
}

}  // namespace
}  // namespace yub::sc
