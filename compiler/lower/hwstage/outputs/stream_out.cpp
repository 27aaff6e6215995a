/*
 * Writes the components of one output to the stream-out buffers. LowerStreamOutput goes through
 * the client's entries, joins neighbouring ones that describe a gapless piece of the same output,
 * and emits one typed buffer store for each piece. EmitStore converts the data to the precision of
 * the entry and gives lanes that must not write an index outside the buffer. The client's table is
 * only read; the joining happens in a copy of the entry.
 */
#include <span>

#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/outputs/outputs.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

using Parts = ArenaVector<McValue>;

// Chosen by the precision in the buffer first, then by the number of components less one. The
// count can't be zero, since Stores turns away entries with an empty mask.
constexpr McOp kStores[2][kNumChannels] = {
    {McOp::TbufferStoreFormatX, McOp::TbufferStoreFormatXy, McOp::TbufferStoreFormatXyz, McOp::TbufferStoreFormatXyzw},
    {McOp::TbufferStoreFormatD16X, McOp::TbufferStoreFormatD16Xy, McOp::TbufferStoreFormatD16Xyz,
     McOp::TbufferStoreFormatD16Xyzw},
};

ChannelFlags ComponentsOf(const ScStreamOutEntry& entry) {
    return ChannelFlags::FromBits(entry.componentMask);
}

// The entries of the other streams are a geometry shader's.
bool Stores(const ScStreamOutEntry& entry, uint32_t output) {
    return entry.outputRegister == output && entry.stream == 0 && !ComponentsOf(entry).Empty();
}

// `next` holds the components that follow those of `run`, and goes right behind them; together they leave no gap.
bool Continues(const ScStreamOutEntry& run, const ScStreamOutEntry& next) {
    // If the run holds x and y at dword 4, an entry with z and w at dword 6 continues it; at dword
    // 7, or with w alone, it starts a store of its own.
    const ChannelFlags joined = ComponentsOf(run) | ComponentsOf(next);
    return Stores(next, run.outputRegister) && next.buffer == run.buffer && next.halfPrecision == run.halfPrecision &&
           next.dwordOffset == run.dwordOffset + ComponentsOf(run).Count() &&
           ComponentsOf(next).First() == ComponentsOf(run).Last() + 1 &&
           joined.Count() == joined.Last() - joined.First() + 1;
}

// An index that lies beyond the end of the buffer whichever lane's number is added to it.
uint32_t IndexBeyondBuffer(const HwStageLowering& lowering, uint32_t buffer) {
    const uint32_t strideBytes = 4 * lowering.client.streamOut.strides[buffer];
    const bool scaled = lowering.target.BufferSizesAreInBytes() && strideBytes != 0;
    // The lane number added later is at most the wave size less one, so the sum stops short of
    // wrapping to a small index. With a stride of 16 bytes and 64 lanes this gives 268435455 + 1 -
    // 64 = 268435392, and even the last lane's index times 16 still fits in 32 bits. Unscaled, the
    // + 1 wraps to zero and the subtraction wraps back, to 4294967232.
    return (scaled ? UINT32_MAX / strideBytes : UINT32_MAX) + 1 - lowering.HwInfo().WaveSize();
}

Parts PackToHalves(McBuilder& b, const Parts& floats) {
    Parts packed(floats.GetArena());
    // Two floats share a dword, and an odd last one is converted alone: three floats give one
    // packed pair and one single half.
    for (uint32_t i = 0; i < floats.Size(); i += 2) {
        packed.PushBack(i + 1 < floats.Size()
                            ? b.EmitTo(McDst::Vector(4), McOp::VCvtPkrtzF16F32, floats[i], floats[i + 1])
                            : b.EmitTo(McDst::Vector(4), McOp::VCvtF16F32, floats[i]));
    }
    return packed;
}

McValue Join(McBuilder& b, const Parts& parts) {
    return parts.Size() == 1 ? parts[0] : b.MergeTo(McDst::Vector(), parts);
}

// The components in the precision of the buffer.
McValue DataOf(HwStageLowering& lowering, const ScStreamOutEntry& entry, const OutputComponents& components,
               bool areHalves) {
    McBuilder b = lowering.Builder();
    Parts parts(lowering.arena);
    for (int c : ComponentsOf(entry)) {
        const McValue value = components[c] ? components[c] : 0.0f;
        // Halves bound for a float entry are widened one by one; floats bound for a half entry are
        // packed in pairs below. If both precisions agree, the values go through as they are.
        parts.PushBack(areHalves && !entry.halfPrecision ? b.Emit(McOp::VCvtF32F16, value) : value);
    }
    return entry.halfPrecision && !areHalves ? Join(b, PackToHalves(b, parts)) : Join(b, parts);
}

void EmitStore(HwStageLowering& lowering, const ScStreamOutEntry& entry, const OutputComponents& components,
               bool areHalves) {
    const SystemInputs& inputs = lowering.inputs;
    McBuilder b = lowering.Builder();
    // Lanes outside `streamOutLanes` run the store too, but with an index past the end, so that
    // the buffer's range check discards it.
    const McValue index =
        b.Select(inputs.streamOutLanes, inputs.streamOutIndex, IndexBeyondBuffer(lowering, entry.buffer));
    const McValue data = DataOf(lowering, entry, components, areHalves);
    McBufferInst* store = b.EmitAs<McBufferInst>(
        kStores[entry.halfPrecision][ComponentsOf(entry).Count() - 1], {McDst::Fixed(McOperandKind::GlobalToken)},
        {index, inputs.streamOutOffsets[entry.buffer], data, LoadStreamOutDescriptor(lowering, entry.buffer)});
    store->offset = 4 * entry.dwordOffset;
    store->indexEnable = true;
    store->offsetEnable = false;
    store->glc = store->slc = store->privateAccess = true;
    store->boundsCheck = lowering.compiler.IsFlagOn(Option::RangeCheckVectorMemory);
    lowering.Func().MarkInst(store);
}

}  // namespace

void LowerStreamOutput(HwStageLowering& lowering, const ScInst& inst, const OutputComponents& components) {
    const InterfacePayload& io = inst.Payload().io;
    const std::span<const ScStreamOutEntry> entries = lowering.client.streamOut.Entries();
    for (auto next = entries.begin(); next != entries.end();) {
        ScStreamOutEntry run = *next++;
        if (!Stores(run, io.declaredNumber)) {
            continue;
        }
        // Only entries next to each other are joined: one for another output in between ends the
        // run. The run keeps the dword offset of its first entry, where the joined store begins.
        for (; next != entries.end() && Continues(run, *next); ++next) {
            run.componentMask |= next->componentMask;
        }
        EmitStore(lowering, run, components, io.outputFlags.Has(OutputFlag::Half));
    }
}

}  // namespace yub::sc
