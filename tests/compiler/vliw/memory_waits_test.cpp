// The wait marks of memory accesses on the second lineage: writes to views and global memory are the boundaries, reads
// of them the instructions that may have to wait, both passes over small cfgs.

#include <gtest/gtest.h>

#include "compiler/core/option.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/target/memory_waits.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class WaitProgram : public VliwFixture {
public:
    explicit WaitProgram(uint32_t generation = 5) : VliwFixture(generation), cfg(compiler->GetCfg()) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
    }

    ScBlock* Block() {
        ScBlock* block = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        return block;
    }
    ScInst* Value(ScBlock* block) {
        ScInst* inst = Reg();
        inst->SetFlag(InstFlag::HasDst);
        inst->writeMask = "x";
        block->AppendInst(inst);
        return inst;
    }
    // An atomic add on view `view` at the address that `address` computes.
    ScInst* ViewWrite(ScBlock* block, int32_t view, ScInst* address = nullptr, IrOp op = IrOp::UavAdd) {
        ScInst* inst = Op(op, "xyzw", {{Value(block), "x___"}, {address ? address : Value(block), "x___"}});
        inst->SetOperandNumKind(0, view, OperandKind::Uav);
        inst->ClearFlag(InstFlag::HasDst);
        inst->SetFlag(InstFlag::ExternalDst);
        inst->EditPayload().resource.number = view;
        block->AppendInst(inst);
        return inst;
    }
    ScInst* GlobalStore(ScBlock* block) {
        ScInst* store = Op(IrOp::StoreIndexed, "x", {{Value(block)}, {Value(block), "xxxx"}, {OfKind(kGlobal, 0)}});
        store->SetOperandNumKind(0, 0, kGlobal);
        store->ClearFlag(InstFlag::HasDst);
        store->SetFlag(InstFlag::ExternalDst);
        block->AppendInst(store);
        return store;
    }
    ScInst* GlobalLoad(ScBlock* block) {
        ScInst* load = Op(IrOp::LoadIndexed, "x", {{OfKind(kGlobal, 0)}, {Value(block), "xxxx"}});
        block->AppendInst(load);
        return load;
    }
    // (base + addend) >> shift, as the address preparation leaves a raw address.
    ScInst* Address(ScBlock* block, ScInst* base, uint32_t addend, uint32_t shift) {
        ScInst* sum = Op(IrOp::AddI32, "x", {{base, "x___"}, {Literal(addend, LiteralType::Int), "x___"}});
        block->AppendInst(sum);
        ScInst* shifted = Op(IrOp::ShrU32, "x", {{sum, "x___"}, {Literal(shift, LiteralType::Int), "x___"}});
        block->AppendInst(shifted);
        return shifted;
    }

    static constexpr OperandKind kGlobal = OperandKind::GlobalMemory;
    ScCfg& cfg;
};

bool WaitsAfter(const ScInst* inst) {
    return inst->HasFlag(InstFlag::WaitAfter);
}
bool WaitsBefore(const ScInst* inst) {
    return inst->HasFlag(InstFlag::WaitBefore);
}

TEST(MemoryWaitsTest, TheSimpleScanMarksTheLastWriteBeforeTheFirstRead) {
    WaitProgram p;
    p.compiler->SetEnabledFlag(Option::SimpleMemoryWaits);
    ScBlock* block = p.Block();
    // A block whose only access is a read: the state starts armed but no write went before.
    ScInst* firstRead = p.GlobalLoad(block);
    ScInst* write = p.ViewWrite(block, 1);
    ScInst* store = p.GlobalStore(block);
    ScInst* read = p.GlobalLoad(block);
    ScInst* laterRead = p.GlobalLoad(block);
    ScInst* lastWrite = p.ViewWrite(block, 2);
    p.Target().AfterMiddlePasses(p.cfg);
    EXPECT_TRUE(WaitsBefore(firstRead));
    // The global store (index 8, which aliases every view) waits for the write before it and asks its own
    // acknowledgement.
    EXPECT_TRUE(WaitsAfter(write));
    EXPECT_TRUE(WaitsBefore(store));
    EXPECT_TRUE(WaitsAfter(store));
    EXPECT_TRUE(WaitsBefore(read));
    // Once satisfied, later reads need nothing; the block's last write is marked at its end.
    EXPECT_FALSE(WaitsBefore(laterRead));
    EXPECT_TRUE(WaitsAfter(lastWrite));
    EXPECT_FALSE(WaitsBefore(lastWrite));
}

TEST(MemoryWaitsTest, TheDataflowPassWaitsForWritesOfPredecessorsOnceTheyAreSaved) {
    WaitProgram p;
    // The reading block lies before its predecessor in the list, so the first pass sees no saved state there.
    ScBlock* reader = p.Block();
    ScBlock* writer = p.Block();
    ScBlock::AddEdge(p.cfg.entryBlock, writer);
    ScBlock::AddEdge(writer, reader);
    ScBlock::AddEdge(reader, p.cfg.exitBlock);
    ScInst* write = p.ViewWrite(writer, 3);
    ScInst* otherView = p.Op(IrOp::UavLoad, "x", {{p.Value(reader), "xxxx"}});
    otherView->EditPayload().resource.number = 4;
    reader->AppendInst(otherView);
    ScInst* sameView = p.Op(IrOp::UavLoad, "x", {{p.Value(reader), "xxxx"}});
    sameView->EditPayload().resource.number = 3;
    reader->AppendInst(sameView);
    MarkMemoryWaits(p.cfg);
    // A read of another view does not wait; one of the written view does, and the write asks its acknowledgement.
    EXPECT_FALSE(WaitsBefore(otherView));
    EXPECT_TRUE(WaitsBefore(sameView));
    EXPECT_TRUE(sameView->HasFlag(InstFlag::Waits));
    EXPECT_TRUE(WaitsAfter(write));
}

TEST(MemoryWaitsTest, WritesThroughAliasingViewsWaitForEachOther) {
    const struct {
        int32_t first, second;
        bool marked;
    } cases[] = {{8, 9, true}, {9, 9, false}, {8, 10, true}};
    for (const auto& c : cases) {
        WaitProgram p;
        ScBlock* block = p.Block();
        ScBlock::AddEdge(p.cfg.entryBlock, block);
        ScBlock::AddEdge(block, p.cfg.exitBlock);
        ScInst* first = p.ViewWrite(block, c.first);
        ScInst* second = p.ViewWrite(block, c.second);
        MarkMemoryWaits(p.cfg);
        EXPECT_EQ(WaitsBefore(second), c.marked) << c.first << " " << c.second;
        EXPECT_EQ(WaitsAfter(first), c.marked) << c.first << " " << c.second;
    }
}

TEST(MemoryWaitsTest, WritesAtOtherOffsetsOfOneBaseDoNotConflict) {
    WaitProgram p;
    ScBlock* block = p.Block();
    ScInst* base = p.Value(block);
    ScInst* a = p.ViewWrite(block, 1, p.Address(block, base, 4, 2));
    ScInst* b = p.ViewWrite(block, 1, p.Address(block, base, 8, 2));
    ScInst* same = p.ViewWrite(block, 1, p.Address(block, base, 4, 2));
    ScInst* otherShift = p.ViewWrite(block, 1, p.Address(block, base, 8, 3));
    ScInst* otherOp = p.ViewWrite(block, 1, p.Address(block, base, 12, 2), IrOp::UavOr);
    ScInst* store = p.ViewWrite(block, 1, nullptr, IrOp::UavStore);
    int64_t offsetA = 0, offsetB = 0;
    EXPECT_EQ(GetAddressKey(*a, offsetA, offsetB), base);
    EXPECT_EQ(offsetA, 2);
    EXPECT_EQ(offsetB, 4);
    EXPECT_FALSE(MayConflict(*a, *b));
    EXPECT_TRUE(MayConflict(*a, *same));
    EXPECT_TRUE(MayConflict(*a, *otherShift));
    EXPECT_TRUE(MayConflict(*a, *otherOp));
    // A plain store and an atomic are ordered by other means.
    EXPECT_FALSE(MayConflict(*a, *store));

    // Writes at constant addresses conflict only at the same address through a channel that both write.
    const auto atConstant = [&](uint32_t address, WriteMask mask) {
        ScInst* write = p.ViewWrite(block, 1, p.Literal(address, LiteralType::Int));
        write->writeMask = mask;
        return write;
    };
    const struct {
        uint32_t address;
        WriteMask mask;
        bool conflict;
    } constantCases[] = {{16, "xy", true}, {16, "y", true}, {16, "zw", false}, {20, "xy", false}};
    for (const auto& c : constantCases) {
        EXPECT_EQ(MayConflict(*atConstant(16, "xy"), *atConstant(c.address, c.mask)), c.conflict)
            << c.address << " " << c.conflict;
    }
    // Against an address that is not constant there is no knowing.
    EXPECT_TRUE(MayConflict(*atConstant(16, "xy"), *p.ViewWrite(block, 1)));

    // With the recent-write list on, the first write of an armed block is marked, the next one only on a conflict.
    WaitProgram q;
    ScBlock* entry = q.Block();
    ScBlock* body = q.Block();
    ScBlock::AddEdge(q.cfg.entryBlock, entry);
    ScBlock::AddEdge(entry, body);
    ScBlock::AddEdge(body, q.cfg.exitBlock);
    q.ViewWrite(entry, 1);
    ScInst* qBase = q.Value(body);
    ScInst* first = q.ViewWrite(body, 1, q.Address(body, qBase, 4, 2));
    ScInst* second = q.ViewWrite(body, 1, q.Address(body, qBase, 8, 2));
    ScInst* third = q.ViewWrite(body, 1, q.Address(body, qBase, 4, 2));
    MarkMemoryWaits(q.cfg, true);
    EXPECT_TRUE(WaitsBefore(first));
    EXPECT_FALSE(WaitsBefore(second));
    EXPECT_TRUE(WaitsBefore(third));
    EXPECT_TRUE(WaitsAfter(second));
}

TEST(MemoryWaitsTest, OnlyTheSecondLineageMarksWaits) {
    for (const uint32_t generation : {1u, 4u, 5u}) {
        WaitProgram p(generation);
        ScBlock* block = p.Block();
        ScInst* write = p.GlobalStore(block);
        ScInst* read = p.GlobalLoad(block);
        p.Target().AfterMiddlePasses(p.cfg);
        EXPECT_EQ(WaitsAfter(write), generation == 5) << generation;
        EXPECT_EQ(WaitsBefore(read), generation == 5) << generation;
    }
    // It is the lineage's answer that decides: a first-lineage target that answered as the second would mark them.
    class AnswersAsTheSecond final : public VliwTarget {
    public:
        using VliwTarget::VliwTarget;
        bool IsGen5A() const override { return true; }
    };
    WaitProgram p(1);
    ScBlock* block = p.Block();
    ScInst* write = p.GlobalStore(block);
    ScInst* read = p.GlobalLoad(block);
    AnswersAsTheSecond(*p.compiler).AfterMiddlePasses(p.cfg);
    EXPECT_TRUE(WaitsAfter(write) && WaitsBefore(read));
}

// Under the UAV-sync option the pass before emission marks a program in which a view write returns a value, and only
// such a program, for the acknowledgement sequence; without the option it leaves the mark as it is.
TEST(MemoryWaitsTest, TheUavSyncOptionMarksAProgramWhoseViewWriteReturnsAValue) {
    const struct {
        bool option, returns, before, marked;
    } cases[] = {{true, true, false, true}, {true, false, true, false}, {false, true, false, false}};
    for (const auto& c : cases) {
        WaitProgram p;
        if (c.option) {
            p.compiler->SetSupportedFlag(Option::UavSyncWorkaround);
            p.compiler->SetEnabledFlag(Option::UavSyncWorkaround);
        }
        ScBlock* block = p.Block();
        ScInst* write = p.ViewWrite(block, 1);
        if (c.returns) {
            write->SetFlag(InstFlag::HasDst);
        }
        p.cfg.ackSequence = c.before;
        p.Target().AfterMiddlePasses(p.cfg);
        EXPECT_EQ(p.cfg.ackSequence, c.marked) << c.option << " " << c.returns;
    }
}

}  // namespace
}  // namespace yub::sc
