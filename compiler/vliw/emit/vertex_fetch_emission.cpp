// Vertex-fetch words: buffer reads, stage inputs of the geometry stage, the immediate constant buffer and buffer
// queries. Each instruction builds one 128-bit word in fetchWord; the group flush appends it to the fetch stream.

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/emit/view_fetch_buffer.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

namespace {

// The buffers that the fetch program binds for what a shader reads besides its own buffers.
constexpr uint32_t kImmediateConstantBuffer = 143;
constexpr uint32_t kGeometryInputRing = 159;
// Indexed unordered-access reads: two buffers per view from here (the second for raw reads), or one per kind of
// view when the views are returned through the global buffer.
constexpr uint32_t kFirstViewBuffer = 154;
constexpr uint32_t kFirstViewKindBuffer = 165;
constexpr uint32_t kLastViewBuffer = 173;
// Where the dynamic mapping of views puts every view on both VLIW targets.
constexpr uint32_t kDynamicMappingBuffer = 0;
// The views that are not declared with a kind of their own in the global-buffer mapping.
constexpr int32_t kAppendView = 9;
constexpr int32_t kConsumeView = 10;
constexpr int32_t kLastView = 11;
// A stage input is one element of 16 bytes.
constexpr uint32_t kStageInputBytes = 16;
// The fetch type that reads the element its source names.
constexpr uint32_t kIndexedFetchType = 2;
// Reads that fetch no more than a vector take this many bytes less one.
constexpr uint32_t kVectorBytesLessOne = 15;

}  // namespace

uint32_t FetchComponentCount(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    uint32_t count = 0;
    for (const uint32_t select : {x, y, z, w}) {
        if (select <= 3) {
            count = std::max(count, select + 1);
        }
    }
    return count;
}

uint32_t VliwDataFormatForComponents(uint32_t components) {
    switch (components) {
    case 1: return vliw::VliwDataFormat::k32;
    case 2: return vliw::VliwDataFormat::k32x2;
    case 3: return vliw::VliwDataFormat::k32x3;
    case 4: return vliw::VliwDataFormat::k32x4;
    default: return 0;
    }
}

bool VliwSingleChannelFromX(const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    if (!inst.HasOpFlag(OpFlag::TextureUnit, OpFlag::BufferLoad, OpFlag::UavLoad)) {
        return written == ChannelFlags::Only(kChannelX);
    }
    return written.Count() == 1 && inst.Payload().resource.componentSelect[written.First()] == 0;
}

bool VliwIsOpcodeSetC(const ScInst& inst) {
    using enum IrOp;
    return inst.Is(SampleCmpBias, SampleCmpBiasOffset, SampleCmpBiasSlice, SampleCmpBiasIndexed,
                   SampleCmpBiasOffsetIndexed, SampleCmpBiasSplit, SampleCmpBiasSplitIndexed);
}

uint32_t VliwAssembler::FetchDstSelect(const ScInst& inst, int channel) const {
    constexpr uint32_t kMasked = 7;
    if (!inst.HasDst() || !IsRegisterKind(inst.DstKind()) || !inst.writeMask.Writes(channel)) {
        return kMasked;
    }
    // Loads of constant buffers and memory areas have no component selects of a resource: each channel takes its
    // own component.
    if (!inst.HasOpFlag(OpFlag::Fetch) || inst.HasOpFlag(OpFlag::IndexedLoad)) {
        return static_cast<uint32_t>(channel);
    }
    // The component of the element that the channel takes; the constants 0 and 1 have selects 4 and 5.
    const uint32_t component = inst.Payload().resource.componentSelect[channel];
    switch (component) {
    case 0:
    case 1:
    case 2:
    case 3: return component;
    case 5: return 4;
    case 6: return 5;
    default: return kMasked;
    }
}

void VliwAssembler::NoteFetchBuffer(uint32_t id) {
    highestFetchBuffer = std::max(highestFetchBuffer, static_cast<int32_t>(id));
    if (id < usedFetchBuffers.size()) {
        usedFetchBuffers.set(id);
    }
}

uint32_t ViewFetchBuffer(const ViewFetchMapping& mapping, int32_t view, bool raw, ResourceLayout layout) {
    const bool dynamic = mapping.dynamic;
    if (mapping.globalReturnBuffer) {
        if (raw) {
            uint32_t kind = 0;
            if (view < kAppendView || view == kLastView) {
                switch (layout) {
                case ResourceLayout::Typed: kind = 1; break;
                case ResourceLayout::Raw: kind = 2; break;
                case ResourceLayout::Structured: kind = 3; break;
                case ResourceLayout::Undeclared: kind = 0; break;
                }
            } else if (view == kAppendView) {
                kind = 6;
            } else if (view == kConsumeView) {
                kind = 7;
            }
            return dynamic ? kDynamicMappingBuffer : kind + kFirstViewKindBuffer;
        }
        if (dynamic) {
            return kDynamicMappingBuffer;
        }
        return view == kLastView ? kLastViewBuffer : static_cast<uint32_t>(view) + kFirstViewBuffer;
    }
    if (dynamic) {
        return kDynamicMappingBuffer + (raw ? 1 : 0);
    }
    return 2 * static_cast<uint32_t>(view) + kFirstViewBuffer + (raw ? 1 : 0);
}

uint32_t VliwAssembler::IndexedFetchBuffer(const ScInst& inst) {
    const int32_t r = inst.ResourceIndex();
    const bool raw = inst.HasOpFlag(OpFlag::UavLoadRaw);
    const ResourceLayout layout =
        r >= 0 ? Cfg().uavDecls.ValueAt(static_cast<uint32_t>(r)).layout : ResourceLayout::Undeclared;
    const ViewFetchMapping mapping{compiler.IsFlagOn(Option::GlobalReturnBuffer),
                                   compiler.IsFlagOn(Option::DynamicUavMapping)};
    uint32_t id = ViewFetchBuffer(mapping, r, raw, layout);
    if (inst.HasOpFlag(OpFlag::UavLoad) && inst.HasResourceFlag(ResourceFlag::TargetBuffer)) {
        id = VliwTarget::FetchBufferOverride(inst, r);
    }
    ClaimFetchBuffer(id, r);
    return id;
}

void VliwAssembler::ClaimFetchBuffer(uint32_t id, int64_t owner) {
    // A buffer holds one view or resource: where the mapping of views gives two of them one buffer, the reads of one
    // would return the elements of the other.
    for (const FetchBufferOwner& claimed : fetchBufferOwners) {
        if (claimed.buffer == id) {
            if (claimed.owner != owner) {
                compiler.Abort(ScStatus::Unsupported, static_cast<int32_t>(id));
            }
            return;
        }
    }
    fetchBufferOwners.PushBack({id, owner});
}

void VliwAssembler::EmitFetchInst(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = fetchWord.w;
    const IrOp op = inst.Opcode();
    const int32_t hw = HwOpcode(op);
    if (hw < 0) {
        // No fetch word reads what the instruction asks for.
        RefuseInstruction(inst);
    }
    fetchPending = 1;
    fetchWord = {};
    f.SetFetchWord3(w, vliw::kFetchWord3Filler);
    clauseKind = NextClauseKind(clauseKind, inst);
    if (inst.HasFlag(InstFlag::FeedsFetch)) {
        fetchFlag = 1;
    }
    f.SetVtxFetchOpcode(w, static_cast<uint32_t>(hw));
    const int32_t dst = DestRegister(inst);
    if (dst < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetVtxDstGpr(w, static_cast<uint32_t>(dst));
    f.SetVtxDstSelX(w, FetchDstSelect(inst, 0));
    f.SetVtxDstSelY(w, FetchDstSelect(inst, 1));
    f.SetVtxDstSelZ(w, FetchDstSelect(inst, 2));
    f.SetVtxDstSelW(w, FetchDstSelect(inst, 3));
    const bool indexed = inst.HasResourceFlag(ResourceFlag::Indexed);
    const auto resourceWord = static_cast<uint32_t>(std::max(inst.Payload().resource.number, 0));

    if (inst.Is(IrOp::BufferInfo, IrOp::BufferInfoIndexed)) {
        const uint32_t id = indexed ? IndexedFetchBuffer(inst) : resourceWord;
        // The query is a texture-fetch word, whose resource field lies where the buffer's does; it has no
        // constant-fields bit, and a bit there would lie outside the word's fields.
        f.SetVtxBufferId(w, id);
        if (indexed) {
            indexedBufferMask |= uint64_t{1} << (static_cast<uint32_t>(inst.ResourceIndex()) & 63);
        } else {
            NoteFetchBuffer(id);
            ClaimFetchBuffer(id, kResourceOwner);
        }
        return;
    }

    if (const ScInst* index = inst.GetOperandDef(1)) {
        f.SetVtxSrcGpr(w, NamedRegister(*index));
        uint32_t mode = 0;
        f.SetVtxSrcRel(w, SourceRelMode(inst, 1, mode, clauseIndexFlag) ? 1 : 0);
        f.SetVtxFetchType(w, kIndexedFetchType);
        f.SetVtxSrcSelX(w, static_cast<uint32_t>(inst.GetSrcSwizzleComp(1, 0)) & 3);
        SetFetchRun(w, true, kVectorBytesLessOne);
        f.SetVtxUseConstFields(w, 1);
        f.SetVtxOffset(w, resourceWord * kStageInputBytes);
    }
    const uint32_t bytes = 4 * FetchComponentCount(f.VtxDstSelX(w), f.VtxDstSelY(w), f.VtxDstSelZ(w), f.VtxDstSelW(w));

    if (inst.IsBufferLoad()) {
        f.SetVtxOffset(w, 0);
        f.SetVtxBufferId(w, resourceWord);
        SetFetchRun(w, true, bytes == 0 ? 0 : bytes - 1);
        // Raw and structured reads have no format in the buffer's descriptor: the word gives it.
        if (inst.HasResourceFlag(ResourceFlag::Untyped) && bytes / 4 > 1) {
            f.SetVtxUseConstFields(w, 0);
            f.SetVtxDataFormat(w, VliwDataFormatForComponents(bytes / 4));
        }
        NoteFetchBuffer(resourceWord);
        ClaimFetchBuffer(resourceWord, kResourceOwner);
        return;
    }
    if (op == IrOp::LoadImmediateConstant) {
        f.SetVtxOffset(w, 0);
        f.SetVtxBufferId(w, kImmediateConstantBuffer);
        ClaimFetchBuffer(kImmediateConstantBuffer, kResourceOwner);
        SetFetchRun(w, true, bytes == 0 ? 0 : bytes - 1);
        return;
    }
    if (compiler.Stage() == ShaderStage::Geometry) {
        f.SetVtxBufferId(w, kGeometryInputRing);
        ClaimFetchBuffer(kGeometryInputRing, kResourceOwner);
    }
}

}  // namespace yub::sc
