// The memory of the tessellation stages: the hull shader keeps its outputs in the off-chip buffer and writes the
// tessellation factors into their own, both reached through the internal table.

#include "compiler/lower/hwstage/memory/stage_memory.h"

#include <array>

#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/lower/layout/reg_layout.h"

namespace yub::sc {
namespace {

// Positions in the instruction that StoreStageMemory lowers. LoadStageMemory shares the address
// position only, and takes its memory state from source 1.
constexpr int kAddressSrc = 2;
constexpr int kDataSrc = 1;
constexpr int kStateSrc = 3;
constexpr uint32_t kDwordBytes = 4;

// Indexed by the last channel wanted minus the first: 0 picks the load of one dword, 3 the load of
// four.
constexpr McOp kTypedLoads[] = {McOp::TbufferLoadFormatX, McOp::TbufferLoadFormatXy, McOp::TbufferLoadFormatXyz,
                                McOp::TbufferLoadFormatXyzw};

// The descriptor is loaded at the first access and kept in the lowering's state, which the
// reference writes through to, so later loads and stores reuse it.
McInst* OffchipDescriptor(HwStageLowering& lowering) {
    McInst*& descriptor = lowering.descriptors.offchipBuffer;
    if (!descriptor) {
        descriptor = LoadInternalDescriptor(lowering, InternalDescriptor::OffchipBuffer, true);
    }
    return descriptor;
}

// Made on first use and kept in the same way, so that the accesses of a shader share one system
// input.
McInst* OffchipOffset(HwStageLowering& lowering) {
    McInst*& offset = lowering.inputs.offchipOffset;
    if (!offset) {
        offset = NewSystemInput(lowering);
    }
    return offset;
}

// A store of consecutive channels, the first at `first`.
struct StoreRun {
    McOp opcode;
    uint32_t dwords;
};

// Counts the channels set from `first` up to the next gap. With x, y and w set, a start at 0 gives
// two dwords and a start at 3 gives one. The channel at `first` must be set, since an empty run
// also comes out as one dword.
StoreRun RunAt(const ChannelFlags& channels, int first) {
    uint32_t run = 0;
    while (first + static_cast<int>(run) < kNumChannels && channels.Has(first + static_cast<int>(run))) {
        ++run;
    }
    switch (run) {
    case 4: return {McOp::TbufferStoreFormatXyzw, 4};
    case 3: return {McOp::TbufferStoreFormatXyz, 3};
    case 2: return {McOp::TbufferStoreFormatXy, 2};
    default: return {McOp::TbufferStoreFormatX, 1};
    }
}

McBufferInst& MakeStore(HwStageLowering& lowering, const ScInst& inst, StoreRun run, int first) {
    McBufferInst& store = *CreateLike(lowering, inst, run.opcode).As<McBufferInst>();
    LowerDst(lowering, inst, store);
    LowerSrc(lowering, inst, kAddressSrc, store, McBufferInst::kAddressSrc, kChannelX);
    // The address names the start of the element, so the immediate offset skips the channels
    // before the run: a run that starts at z lies 8 bytes in.
    store.offset = kDwordBytes * static_cast<uint32_t>(first);
    store.indexEnable = false;
    store.offsetEnable = true;
    // The channels of the data source that this run stores: two dwords from z give 0b11 << 2, or
    // 0b1100.
    const ChannelFlags channels = ChannelFlags::FromBits(((1u << run.dwords) - 1) << first);
    LowerSrcVector(lowering, inst, kDataSrc, store, McBufferInst::kDataSrc, channels);
    store.AssignSrc(McBufferInst::kDataSrc + 1, OffchipDescriptor(lowering));
    store.AssignSrc(McBufferInst::kScalarOffsetSrc, OffchipOffset(lowering));
    store.glc = true;
    return store;
}

}  // namespace

void StoreStageMemory(HwStageLowering& lowering, const ScInst& inst) {
    const McValue state = LocateSrc(lowering, inst, kStateSrc, kChannelX);
    const ChannelFlags channels = inst.writeMask.Written();
    if (channels.Empty()) {
        return;
    }
    // Each run of written channels is a store of its own; four channels hold at most two runs.
    std::array<int, kNumChannels> firsts{};
    size_t runs = 0;
    // Collects where each run starts, stepping over the gaps. For x, y and w, the run at 0 ends at
    // 2, z is skipped, and 3 is recorded next; its run ends at 4, which stops the loop.
    for (int first = channels.First(); first >= 0 && first < kNumChannels;) {
        firsts[runs++] = first;
        int next = first + static_cast<int>(RunAt(channels, first).dwords);
        while (next < kNumChannels && !channels.Has(next)) {
            ++next;
        }
        first = next;
    }
    // The store of the later run goes first and takes the memory state; the store of the first run follows it.
    McBuilder b = lowering.Builder();
    McValue last = state;
    // The index is tested before it is decremented, so the body sees runs - 1 down to 0 and the
    // unsigned count does not wrap inside it.
    for (size_t i = runs; i-- > 0;) {
        McBufferInst& store = MakeStore(lowering, inst, RunAt(channels, firsts[i]), firsts[i]);
        // Each store reads the state that the one before it defines, which keeps the stores of one
        // instruction in a chain. Without a prior state, the store inserted first gets no such
        // source.
        if (last) {
            store.AppendSrc(last);
        }
        last = store.GetDst();
        b.Insert(&store);
    }
}

// Unlike the stores, one load covers the whole span from the first to the last written channel,
// gaps included, because reading an unwanted channel alters nothing in memory. A mask of x and w
// thus loads four dwords. Negative positions are raised to 0, so that the table index and the
// offset stay in range.
void LoadStageMemory(HwStageLowering& lowering, const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    const int first = std::max(written.First(), 0);
    const int last = std::max(written.Last(), 0);
    McBufferInst& load = *CreateLike(lowering, inst, kTypedLoads[last - first]).As<McBufferInst>();
    LowerDst(lowering, inst, load);
    LowerSrc(lowering, inst, kAddressSrc, load, McBufferInst::kAddressSrc, kChannelX);
    load.offset = kDwordBytes * static_cast<uint32_t>(first);
    load.indexEnable = false;
    load.offsetEnable = true;
    // A load has no data source, so the descriptor takes the position that the data has in a
    // store.
    load.AssignSrc(McBufferInst::kDataSrc, OffchipDescriptor(lowering));
    load.AssignSrc(McBufferInst::kScalarOffsetSrc, OffchipOffset(lowering));
    if (const McValue state = LocateSrc(lowering, inst, 1, kChannelX)) {
        load.AppendSrc(state);
    }
    load.glc = true;
    // The mask covers the span that is loaded, not just the written channels: from y to w it is
    // ((2 << 2) - 1) << 1, or 0b1110.
    CopyInterfaceRecords(lowering, inst, load, ((2u << (last - first)) - 1) << first);
    lowering.Builder().Insert(&load);
}

// Stores one dword: x of source 1 is the address and y of the same source is the data. Source 2
// brings the memory state, which is appended after the fixed operands when there is one.
void LowerTessFactorStore(HwStageLowering& lowering, const ScInst& inst) {
    McBufferInst& store = *CreateLike(lowering, inst, McOp::BufferStoreDword).As<McBufferInst>();
    LowerDst(lowering, inst, store);
    LowerSrc(lowering, inst, 1, store, McBufferInst::kAddressSrc, kChannelX);
    store.indexEnable = false;
    store.offsetEnable = true;
    LowerSrc(lowering, inst, 1, store, McBufferInst::kDataSrc, kChannelY);
    McInst* descriptor = LoadInternalDescriptor(lowering, InternalDescriptor::TessFactorBuffer);
    store.AssignSrc(McBufferInst::kDataSrc + 1, descriptor);
    McInst*& offset = lowering.inputs.tessFactorOffset;
    if (!offset) {
        offset = NewSystemInput(lowering);
    }
    store.AssignSrc(McBufferInst::kScalarOffsetSrc, offset);
    if (const McValue state = LocateSrc(lowering, inst, 2, kChannelX)) {
        store.AppendSrc(state);
    }
    store.glc = true;
    lowering.Builder().Insert(&store);
}

}  // namespace yub::sc
