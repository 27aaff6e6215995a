// What an instruction is, judged by its own fields and the kinds of its operands.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

template <typename T, typename... Ts>
bool IsAmong(T value, Ts... candidates) {
    return ((value == candidates) || ...);
}

bool IsSharedRegKind(OperandKind kind) {
    return IsAmong(kind, OperandKind::SharedReg, OperandKind::SharedRegIndexed);
}

// A default-constructed tag fails both tests, being Unused and Position. A used channel passes for
// any semantic not excluded here, such as Generic, Color or Fog.
bool IsInterpolated(ChannelTag tag) {
    using enum Semantic;
    return tag.mode != ChannelMode::Unused &&
           !IsAmong(tag.semantic, Position, SampleCoverage, Face, IsFrontFace, SampleIndex, PrimitiveCoord,
                    PrimitiveType, VertexAddress, SystemGenerated);
}

}  // namespace

bool ScInst::HasOutputModifiers() const {
    return Saturates() || outShift != 0 || outRounding != 0 || outDenormals != 0 || outHalfOverflow != 0;
}

// Only the two default modes produce a constant; an Unused or NoDefault channel stays unselected.
// Modes NoDefault, DefaultZero, DefaultOne, Unused therefore give unused, zero, one, unused.
Swizzle ScInst::ChannelDefaultsSwizzle() const {
    Swizzle defaults = kUnusedSwizzle;
    for (int c : kAllChannels) {
        if (Payload().io.tags[c].mode == ChannelMode::DefaultZero) {
            defaults[c] = kSelectZero;
        } else if (Payload().io.tags[c].mode == ChannelMode::DefaultOne) {
            defaults[c] = kSelectOne;
        }
    }
    return defaults;
}

bool ScInst::IsSpecialDeclaration() const {
    if (!HasOpFlag(OpFlag::Input)) {
        return false;
    }
    switch (Payload().io.declaredKind) {
    case OperandKind::Interpolant:
    case OperandKind::TexCoord:
    case OperandKind::PrimaryColor:
    case OperandKind::SecondaryColor: return true;
    case OperandKind::Fog: return compiler->UsesMachineBackEnd();
    // One interpolated channel is enough, so a varying that packs Face in x and Generic in y still
    // counts, while one holding only Face does not.
    case OperandKind::Varying: return std::ranges::any_of(Payload().io.tags, IsInterpolated);
    default: return false;
    }
}

// The number alone does not say which table it indexes; the Uav flag does. Clearing the flag
// together with the write keeps ResourceIndex and ResourceDim from taking a plain resource number
// for a view number when the instruction named a view before.
void ScInst::SetResourceNumber(int32_t number) {
    EditPayload().resource.number = number;
    SetResourceFlag(ResourceFlag::Uav, false);
}

void ScInst::SetUavNumber(int32_t number) {
    EditPayload().resource.number = number;
    SetResourceFlag(ResourceFlag::Uav);
}

// A texture or buffer load names a view only while its Uav flag is set; the dedicated view opcodes
// need no flag. Anything else yields -1, even if its payload holds a valid resource number.
int32_t ScInst::ResourceIndex() const {
    const bool namesView = HasOpFlag(OpFlag::UavLoad, OpFlag::UavWrite, OpFlag::UavLoadRaw) ||
                           (HasOpFlag(OpFlag::TextureUnit, OpFlag::BufferLoad) && HasResourceFlag(ResourceFlag::Uav));
    return namesView ? Payload().resource.number : -1;
}

IlDimension ScInst::ResourceDim() const {
    // These opcodes carry the dimension in their own payload, so no declaration is consulted and
    // the number does not matter.
    if (IsImageOp(Opcode()) || IsTrailingIndexOpcode(Opcode())) {
        return Payload().resource.dimension;
    }
    const ScCfg& cfg = *Cfg();
    const uint32_t number = Payload().resource.number;
    if (HasResourceFlag(ResourceFlag::Uav)) {
        return cfg.uavDecls.ValueAt(number).dimension;
    }
    // The number was converted to unsigned, so the payload's -1 for "none" becomes 4294967295,
    // fails the bound and gives Unknown instead of indexing the table.
    return number < cfg.resourceTable.size() ? cfg.resourceTable[number].dimension : IlDimension::Unknown;
}

// When this is false, UavDecl takes the description from the container's declarations. An indexed
// access whose source is the descriptor itself also answers false.
bool ScInst::UsesOwnResourceType() const {
    return HasResourceFlag(ResourceFlag::Indexed) && !HasFlag(InstFlag::DescriptorIsValue);
}

ResourceDecl ScInst::UavDecl() const {
    const ResourcePayload& own = Payload().resource;
    if (!UsesOwnResourceType()) {
        return Cfg()->uavDecls.ValueAt(ResourceIndex());
    }
    return {.layout = own.layout,
            .dimension = own.dimension,
            .format = static_cast<IlFormat>(own.format),
            .strideDwords = own.strideDwords,
            .accessMode = own.accessMode};
}

bool ScInst::DstTakesKey() const {
    using enum OperandKind;
    return WritesPlainRegister() || IsAmong(DstKind(), ControlFlowIndex, AddressReg, TempIndexed, OutputIndexed);
}

bool ScInst::WritesSpecialChannels() const {
    return (WritesPlainRegister() || WritesSrOrSbi()) && writeMask.Written() != WriteMaskToChannelFlags(writeMask);
}

// The Project flag is required, so an ordinary write to one of these kinds answers false.
// HasMemoryDst, by contrast, looks at the kind alone.
bool ScInst::WritesIndexKind() const {
    using enum OperandKind;
    return HasOpFlag(OpFlag::Project) &&
           IsAmong(DstKind(), ConstIndexed, TempIndexed, OutputIndexed, AddressReg, SharedRegIndexed);
}

bool ScInst::WritesKcKind() const {
    return HasOpFlag(OpFlag::Project) &&
           IsAmong(DstKind(), OperandKind::ConstCache, OperandKind::ConstCacheLoopIndexed);
}

bool ScInst::HasMemoryDst() const {
    using enum OperandKind;
    return IsAmong(DstKind(), Memory, Scratch, Lds, Gds, Uav);
}

// Narrower than HasMemoryDst for shared memory, since append and consume on Gds are left out, but
// wider in that it accepts PersistentMemory and GlobalMemory. An instruction without sources never
// counts, whatever its destination.
bool ScInst::WritesMemoryKind() const {
    using enum OperandKind;
    return srcCount > 0 && (IsAmong(DstKind(), Memory, Scratch, PersistentMemory, GlobalMemory, Lds, Uav) ||
                            (DstKind() == Gds && !Is(IrOp::GdsAppend, IrOp::GdsConsume)));
}

bool ScInst::ReadsMemoryKind() const {
    using enum OperandKind;
    // Must come before the look at the extra source: a store whose extra source is defined by a
    // memory kind would otherwise be reported as a read.
    if (Is(IrOp::UavStore)) {
        return false;
    }
    // The extra source sits directly after the untied ones. Without extra sources, or when that
    // source has no definition, only the opcode tests below decide.
    const ScInst* state = HasExtraSrcs() ? GetOperandDef(NumUntiedSrcs()) : nullptr;
    return (state && IsAmong(state->DstKind(), Memory, Scratch, Lds, Gds, Uav)) ||
           HasOpFlag(OpFlag::UavLoad, OpFlag::BufferLoad) || Is(IrOp::LoadConstant);
}

bool ScInst::IsGKindLoad() const {
    return HasOpFlag(OpFlag::IndexedLoad) && Src(1).kind == OperandKind::GlobalMemory;
}

bool ScInst::IsGKindStore() const {
    return HasOpFlag(OpFlag::IndexedStore) && DstKind() == OperandKind::GlobalMemory;
}

// Says nothing about swizzles: a move that reads yxzw can pass. IsPlain adds the swizzle test for
// every own source, and IsCoalescableCopy adds it for source 1.
bool ScInst::HasNoModifiers() const {
    return std::ranges::none_of(OwnSrcIndices(), [this](int i) { return SrcHasModifier(i); }) &&
           !HasOutputModifiers() && !WritesSpecialChannels() && !(HasDst() && IsIndexedKind(DstKind()));
}

bool ScInst::IsPlain() const {
    return HasNoModifiers() && std::ranges::all_of(OwnSrcIndices(), [this](int i) { return SrcSwizzleIsXyz(i); });
}

// An external destination defines no value, and a tied source brings in channels from a second
// value, so neither is a simple copy of source 1. Shared registers are refused on both sides.
bool ScInst::IsPlainMove() const {
    return HasOpFlag(OpFlag::Move) && HasNoModifiers() && !flags.HasAny({InstFlag::ExternalDst, InstFlag::TiedSrc}) &&
           !IsSharedRegKind(DstKind()) && !IsSharedRegKind(SrcKind(1));
}

bool ScInst::IsCoalescableCopy() const {
    return IsPlainMove() && SrcSwizzleIsXyz(1);
}

bool ScInst::IsRegisterSelfCopy() const {
    if (!WritesSrOrSbi()) {
        return false;
    }
    // A source with a definition is matched through that definition's destination number; one
    // without is matched by its own kind and number. A single matching source suffices, and
    // WritesSbiMove answers true without looking at the sources.
    return WritesSbiMove() || std::ranges::any_of(Srcs(), [this](const OperandRecord& src) {
               return src.def ? src.def->WritesSrOrSbi() && src.def->DstNumber() == DstNumber()
                              : src.kind == DstKind() && src.number == DstNumber();
           });
}

bool ScInst::Src1IsRegisterOrFloatConst() const {
    const ScInst* def = GetOperandDef(1);
    // A source without a definition counts as acceptable, so callers must not take true to mean
    // that GetOperandDef(1) is non-null.
    return !def || KindInfo(def->DstKind()).kindFlags.HasAny({KindFlag::Register, KindFlag::FloatConstFile});
}

bool ScInst::Src1IsCounterKind() const {
    return HasOpFlag(OpFlag::Project) &&
           IsAmong(SrcKind(1), OperandKind::OutputLoopIndexed, OperandKind::OutputIndexed);
}

// Sources are numbered from 1 because operand 0 is the destination, which leaves 0 free to mean
// that no source reads the queue.
int ScInst::FirstLdsQSrc() const {
    for (int i : OwnSrcIndices()) {
        if (const ScInst* def = GetOperandDef(i); def && def->DstKind() == OperandKind::LdsQueue) {
            return i;
        }
    }
    return 0;
}

// The data is source 2 of a GdsWrite and source 3 of any other opcode, so this is meaningful only
// for an instruction already known to be such a write.
ScInst* ScInst::LdsWriteDataDef() const {
    return GetOperandDef(Is(IrOp::GdsWrite) ? 2 : 3);
}

// True for an instruction without sources, as all_of holds on an empty range.
bool ScInst::AllSrcsHaveDefs() const {
    return std::ranges::all_of(Srcs(), [](const OperandRecord& src) { return src.def != nullptr; });
}

bool ScInst::AllSrcsReplicate() const {
    const TargetOpcodeTable& opcodes = compiler->Target().GetOpcodeTable();
    // The check for zero sources is needed because all_of below would answer true for an empty
    // range.
    if (!opcodes.IsChannelwiseAlu(Opcode()) || HasOpFlag(OpFlag::Lds) || NumSrcs() == 0) {
        return false;
    }
    return std::ranges::all_of(OwnSrcIndices(), [&](int i) { return SwizzleIsReplicate(GetSrcSwizzle(i)); });
}

}  // namespace yub::sc
