// A stage before a geometry shader writes its outputs into one ring, and the geometry shader into another. Both lie in
// LDS, where a thread has its vertices side by side, or both in memory, where the descriptors interleave the threads.

#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/lds_limit.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/hwstage/outputs/outputs.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

constexpr uint32_t kComponentBytes = 4;
constexpr uint32_t kRegisterBytes = kComponentBytes * kNumChannels;
// Source 1 is the data of a write, and source 2 tells a geometry shader's write which vertex it
// belongs to.
constexpr int kVertexOffsetSrc = 2;

// Lowers one instruction's write to the ring before or after a geometry shader. The two public
// methods work out the address, and share WriteLds if the rings lie in LDS or CreateBufferStore if
// they lie in memory. In LDS and in the output ring, the stores are chained through `state_`: each
// takes the state that the one before it left, which keeps them in order.
class RingWrite {
public:
    RingWrite(HwStageLowering& lowering, const ScInst& inst)
        : lowering_(lowering),
          inst_(inst),
          io_(inst.Payload().io),
          layout_(lowering.Layout().As<VertexRegLayout>()),
          b_(lowering.Builder()) {}

    void ToInputRing() {
        // Output register n begins at byte 16 * n of a vertex, so component z of output 2 lies at
        // 16 * 2 + 4 * 2 = 40.
        const uint32_t output = io_.declaredNumber;
        // The slot is declared with all channels, whichever of them this write covers, and takes
        // its usage from the tag of x.
        layout_.DeclareInterfaceSlot({.usage = UsageOfOutput(io_.tags[kChannelX].semantic),
                                      .usageIndex = output,
                                      .reg = output,
                                      .componentMask = kAllChannels.Bits()});
        const McValue waveOffset = lowering_.inputs.inputRingOffset;
        if (lowering_.target.GeometryRingsInLds()) {
            // The chain starts afresh for each output here, so the token orders the stores of one
            // output but not those of different outputs.
            state_ = lowering_.Prologue().EmitTo(McDst::Fixed(McOperandKind::LdsToken), McOp::InitOpnd);
            return WriteLds(ThreadOffset(waveOffset), kRegisterBytes * output);
        }
        for (int c : inst_.writeMask.Written()) {
            McBufferInst& store = CreateBufferStore(c, waveOffset, lowering_.client.inputRingCache);
            // The place within the vertex is a constant, so no address register is needed and the
            // address source is just zero.
            store.offsetEnable = false;
            store.offset = kRegisterBytes * output + kComponentBytes * c;
            store.AssignSrc(McBufferInst::kAddressSrc, 0);
            store.AppendSrc(LoadInternalDescriptor(lowering_, InternalDescriptor::InputRingWrite));
            b_.Insert(&store);
        }
    }

    void ToOutputRing() {
        // The last source is the write before this one.
        if (inst_.SrcKind(inst_.srcCount) == OperandKind::Memory) {
            state_ = LocateSrc(lowering_, inst_, inst_.srcCount, kChannelX);
        }
        const McValue vertex = PlainSrcValue(lowering_, inst_, kVertexOffsetSrc, kChannelX);
        const McValue waveOffset = lowering_.inputs.outputRingOffset;
        if (lowering_.target.GeometryRingsInLds()) {
            // The address is the base of the ring plus the wave's offset, the thread's share, the
            // stream's start within it and 16 bytes per vertex step. With a stride of 65 dwords,
            // lane 2, vertex 3 and stream offset 0, the last three come to 2 * 260 + 0 + 48 = 568.
            // In memory, below, the vertex source is added as it stands, without the factor of 16.
            const McValue wave = b_.AddU32(GetClassEntryValue(lowering_, ResourceClass::LdsRingBase), waveOffset);
            const McValue stream = ThreadOffset(lowering_.outputs.streamOffsets[io_.stream]);
            return WriteLds(b_.AddU32(wave, b_.MadU24(vertex, kRegisterBytes, stream)), 0);
        }
        // In memory each component has its own run of one dword per output vertex: with 100
        // vertices, x starts at 0, y at 400, z at 800 and w at 1200.
        const uint32_t componentStride = kComponentBytes * layout_.As<GeometryRegLayout>().maxOutputVertices;
        for (int c : inst_.writeMask.Written()) {
            McBufferInst& store = CreateBufferStore(c, waveOffset, lowering_.client.outputRingCache);
            const uint32_t offset = componentStride * c;
            // An offset too large for the instruction's field is added to the address instead, and
            // the field is left at zero.
            const bool fits = offset <= McBufferInst::kMaxImmOffset;
            store.offset = fits ? offset : 0;
            store.AssignSrc(McBufferInst::kAddressSrc, fits ? vertex : b_.AddU32(vertex, offset));
            store.AppendSrc(LoadInternalDescriptor(lowering_, OutputRingWrite(io_.stream)));
            if (state_) {
                // The exchange hands the previous state to this store and leaves the store itself
                // as the state for the next one.
                store.AppendSrc(std::exchange(state_, McValue(&store)));
            }
            b_.Insert(&store);
        }
    }

private:
    McInst& CreateStore(McOp opcode) const {
        McInst& store = CreateLike(lowering_, inst_, opcode);
        if (io_.tags[kChannelX].semantic == Semantic::Position) {
            store.flags.Set(McFlag::Required);
        }
        return store;
    }

    // Its address and its descriptor are still to come.
    McBufferInst& CreateBufferStore(int channel, const McValue& waveOffset, RingCachePolicy policy) const {
        McBufferInst& store = *CreateStore(McOp::BufferStoreDword).As<McBufferInst>();
        LowerDst(lowering_, inst_, store);
        store.glc = true;
        store.slc = policy != RingCachePolicy::Cached;
        store.privateAccess = true;
        store.AssignSrc(McBufferInst::kScalarOffsetSrc, waveOffset);
        LowerSrc(lowering_, inst_, 1, store, McBufferInst::kDataSrc, channel);
        return store;
    }

    McValue ThreadOffset(const McValue& base) {
        // The stride is counted in dwords, hence the factor of 4: lane 3 with a stride of 65
        // starts 780 bytes after the base.
        return b_.MadU24(b_.LaneIndex(), kComponentBytes * layout_.onChipRingStride, base);
    }

    // `offset` is the byte offset of component x; the rest of the address is in the register
    // value.
    void WriteLds(const McValue& address, uint32_t offset) {
        for (int c : inst_.writeMask.Written()) {
            McDsInst& write = *CreateStore(McOp::DsWriteB32).As<McDsInst>();
            write.offset0 = offset + kComponentBytes * c;
            // The operands go in by position: address, data as source 1, token, and last the M0
            // limit if there is one.
            write.AppendSrc(address);
            LowerSrc(lowering_, inst_, 1, write, 1, c);
            write.AppendSrc(state_);
            if (const McValue limit = LdsLimitM0(lowering_)) {
                write.AppendSrc(limit);
            }
            state_ = b_.Define(&write, 0, McDst::Fixed(McOperandKind::LdsToken));
            b_.Insert(&write);
        }
        // The last token becomes the result of the instruction, where a following write that names
        // this one as its last source finds it. With an empty mask the incoming token is passed on
        // unchanged.
        lowering_.values.SetLoweredDst(inst_, state_.operand);
    }

    HwStageLowering& lowering_;
    const ScInst& inst_;
    const InterfacePayload& io_;
    VertexRegLayout& layout_;
    McBuilder b_;
    McValue state_;  // Of the ring, after the last store.
};

}  // namespace

void LowerOutputToMemory(HwStageLowering& lowering, const ScInst& inst) {
    // A stage that feeds a geometry shader is tested first. A geometry shader without an output
    // ring offset ends in the abort, as does a stage that neither feeds one nor is one.
    if (lowering.target.FeedsGeometry()) {
        RingWrite(lowering, inst).ToInputRing();
    } else if (lowering.inputs.outputRingOffset && lowering.Stage() == ShaderStage::Geometry) {
        RingWrite(lowering, inst).ToOutputRing();
    } else {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
}

}  // namespace yub::sc
