// Syncs order the memories that they name, and wait for the whole group in a block of their own.

#include <algorithm>
#include <tuple>

#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;

IlInstruction Sync(uint32_t bits) {
    IlInstruction sync(IlOp::Sync);
    sync.Set(il::inst::kControl, bits >> il::inst::kControl.kFirst);
    return sync;
}

struct Ordered {
    OperandKind kind;
    int32_t number;
    bool operator==(const Ordered&) const = default;
};

std::vector<Ordered> SourcesOf(const ScInst& fence) {
    std::vector<Ordered> sources;
    for (int index : fence.SrcIndices()) {
        sources.push_back({fence.Src(index).kind, fence.Src(index).number});
    }
    return sources;
}

TEST(Synchronisation, OrdersTheNamedMemories) {
    using enum OperandKind;
    const uint32_t threads = il::sync::kThreads.kMask;
    const struct {
        IlLines lines;
        bool barrierBlock;
        std::vector<Ordered> ordered;
    } cases[] = {
        // A group of one wave needs no barrier.
        {{IlDclThreadGroup(8, 1, 1), Sync(threads)}, false, {}},
        {{IlDclThreadGroup(256, 1, 1), Sync(threads | il::sync::kLds.kMask)}, true, {{Lds, 0}}},
        {{IlDclThreadGroup(8, 1, 1), Sync(il::sync::kGds.kMask | il::sync::kSharedTemps.kMask)},
         false,
         {{Gds, 0}, {SharedReg, 0}}},
        // Every declared view, also those numbered beyond 11.
        {{IlDclRawUav(0), IlDclRawUav(5), IlDclRawUav(14), Sync(il::sync::kMemory.kMask)},
         false,
         {{GlobalMemory, 0}, {Uav, 0}, {Uav, 5}, {Uav, 14}}},
        // A view of one thread's own is no one else's to wait for.
        {{IlDclRawUav(0), IlDclRawUav(2).Set(il::dcl_typed_uav::kAccessMode, kPrivateUav), IlDclRawUav(5),
          Sync(il::sync::kMemory.kMask)},
         false,
         {{GlobalMemory, 0}, {Uav, 0}, {Uav, 5}}},
    };
    for (const auto& test : cases) {
        const Translation translation(test.lines);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> fences = translation.Find(IrOp::Fence);
        ASSERT_EQ(fences.size(), 1u);
        const ScInst& fence = *fences[0];
        SCOPED_TRACE(test.ordered.size());
        EXPECT_EQ(fence.block->IsBarrier(), test.barrierBlock);
        EXPECT_EQ(SourcesOf(fence), test.ordered);
        // Each memory is defined anew by the fence, and the fence alone keeps its place when it orders nothing global.
        EXPECT_EQ(translation.Find(IrOp::Project).size(), test.ordered.size());
        const bool global = !test.ordered.empty() && test.ordered[0].kind == GlobalMemory;
        EXPECT_EQ(fence.flags.HasAll(kPseudoInstFlags), !test.barrierBlock && !global);
        // The fence says which memories it orders, for those that look at it and not at its sources.
        for (const auto& [kind, flag] :
             {std::pair(Lds, SyncFlag::Lds), std::pair(Gds, SyncFlag::Gds),
              std::pair(GlobalMemory, SyncFlag::GlobalMemory), std::pair(SharedReg, SyncFlag::SharedRegs)}) {
            const bool named = std::ranges::any_of(test.ordered, [&](const Ordered& o) { return o.kind == kind; });
            EXPECT_EQ(fence.Payload().sync.Has(flag), named) << ToUnderlying(kind);
        }
    }
}

// What follows a barrier goes into a new block, and a sync of the whole device is marked as such.
TEST(Synchronisation, ABarrierEndsItsBlock) {
    const IlInstruction next(IlOp::LaneId, IlDstOperand::Temp(1));
    const Translation translation({IlDclThreadGroup(256, 1, 1), IlInstruction(IlOp::LaneId, IlDstOperand::Temp(0)),
                                   Sync(il::sync::kThreads.kMask | il::sync::kDeviceScope.kMask), next});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> fences = translation.Find(IrOp::Fence);
    ASSERT_EQ(fences.size(), 1u);
    EXPECT_TRUE(fences[0]->block->IsBarrier());
    EXPECT_TRUE(fences[0]->Payload().sync.Has(SyncFlag::Timer));
    const std::vector<const ScInst*> ids = translation.Find(IrOp::LaneId);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0]->block, fences[0]->block);
    EXPECT_NE(ids[1]->block, fences[0]->block);
    EXPECT_NE(ids[0]->block, ids[1]->block);
    EXPECT_FALSE(ids[1]->block->IsBarrier());
    EXPECT_EQ(translation.Cfg().barrierBlockCount, 1);
}

// A sleep, trap or wakeup sits alone in a block of its own, with its literal if it has one, and what follows goes
// into a new block.
TEST(Synchronisation, WaveControlsTakeABlockOfTheirOwn) {
    const IlInstruction next(IlOp::LaneId, IlDstOperand::Temp(1));
    for (const auto& [il, ir, literal] :
         {std::tuple(IlOp::Sleep, IrOp::Sleep, true), std::tuple(IlOp::Trap, IrOp::Trap, true),
          std::tuple(IlOp::Wakeup, IrOp::Wakeup, false)}) {
        SCOPED_TRACE(IlOpName(il));
        IlInstruction control(il);
        if (literal) {
            control.AddTrailingWords({5});
        }
        const Translation translation({IlInstruction(IlOp::LaneId, IlDstOperand::Temp(0)), control, next});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> found = translation.Find(ir);
        ASSERT_EQ(found.size(), 1u);
        const ScBlock* block = found[0]->block;
        EXPECT_TRUE(block->IsBarrier());
        EXPECT_EQ(std::ranges::distance(block->Insts()), 1);
        EXPECT_EQ(found[0]->NumSrcs(), literal ? 1 : 0);
        const std::vector<const ScInst*> ids = translation.Find(IrOp::LaneId);
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_NE(ids[0]->block, block);
        EXPECT_NE(ids[1]->block, block);
        EXPECT_NE(ids[0]->block, ids[1]->block);
    }
}

// An ordered-count sync waits at the barrier across groups for the declared threads' waves, or for as many waves as
// the chip holds, one fewer where the chip needs it.
TEST(Synchronisation, OrderedCountsWaitForTheWavesOfTheDispatch) {
    const auto waves = [](const IlLines& lines, std::initializer_list<Option> options = {}) {
        const Translation translation(lines, ShaderStage::Compute, options);
        EXPECT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> barriers = translation.Find(IrOp::GwsBarrier);
        EXPECT_EQ(barriers.size(), 1u);
        return barriers.empty() ? -1 : barriers[0]->Payload().counter.value;
    };
    const IlLine sync = Sync(il::sync::kOrderedCount.kMask);
    const int32_t wavesOfChip = waves({sync});
    EXPECT_GT(wavesOfChip, 0);
    EXPECT_EQ(waves({sync}, {Option::GwsValueWorkaround}), wavesOfChip - 1);
    const IlLine declared = IlInstruction(IlOp::DclGlobalBarrierThreads).AddTrailingWords({640});
    EXPECT_EQ(waves({declared, sync}), 640 / Translation({}).Cfg().Target().WaveSize());
}

}  // namespace
}  // namespace yub::test
