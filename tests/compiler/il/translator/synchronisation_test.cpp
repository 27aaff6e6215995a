// Syncs order the memories that they name, and wait for the whole group in a block of their own.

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
    }
}

}  // namespace
}  // namespace yub::test
