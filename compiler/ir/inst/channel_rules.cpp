// Which components of its sources an instruction reads. That depends on the opcode's category: a per-channel
// operation reads what it writes, a dot product reads fixed channels, an image access the resource's coordinates.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/resource_dimension.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr ChannelFlags kNone;
constexpr ChannelFlags kX = "x";
constexpr ChannelFlags kY = "y";
constexpr ChannelFlags kZ = "z";
constexpr ChannelFlags kW = "w";
constexpr ChannelFlags kXy = "xy";
constexpr ChannelFlags kZw = "zw";
constexpr ChannelFlags kXyz = "xyz";
constexpr ChannelFlags kAll = kAllChannels;

// The entry for a source, counting from 1; sources past the list read nothing.
ChannelFlags BySource(int src, std::initializer_list<ChannelFlags> channels) {
    return src >= 1 && src <= static_cast<int>(channels.size()) ? channels.begin()[src - 1] : kNone;
}

// Scratch buffers and geometry outputs are read only to order the access.
bool ReadsOrderingValue(const OperandRecord& src) {
    // The definition, when there is one, decides the kind; a source with neither definition nor
    // value is no ordering value.
    if (!src.def && !src.value) {
        return false;
    }
    const OperandKind kind = src.def ? src.def->DstKind() : src.value->kind;
    return kind == OperandKind::Scratch || kind == OperandKind::GeometryOutput;
}

ChannelFlags DescriptorChannels(const ScInst& inst) {
    return inst.HasFlag(InstFlag::DescriptorIsValue) ? kXy : kX;
}

// Rounds up to whole pairs, xy or zw: a result in y needs xy, and one in x and w needs all four
// channels.
ChannelFlags ChannelPairs(ChannelFlags computed) {
    return (computed.Meets(kXy) ? kXy : kNone) | (computed.Meets(kZw) ? kZw : kNone);
}

ChannelFlags Dot4Channels(const ScInst& inst, int src) {
    // The split forms spread the operands over eight sources of one channel each, two to a
    // component: sources 3 and 4 both read y.
    if (inst.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32)) {
        return BySource(src, {kX, kX, kY, kY, kZ, kZ, kW, kW});
    }
    return kAll;
}

// The two gradients are neighbouring sources. Comparing opcodes have one more source before them,
// so the pair starts at 3 instead of 2.
bool IsGradientSource(const ScInst& inst, int src) {
    const int first = IsCompareImageOp(inst.Opcode()) ? 3 : 2;
    return inst.HasOpFlag(OpFlag::Gradients) && (src == first || src == first + 1);
}

// The third coordinate selects a slice or a face, and has no derivative.
bool IsLayered(IlDimension dimension) {
    using enum IlDimension;
    return dimension == Cube || dimension == Texture1DArray || dimension == Texture2DArray ||
           dimension == Texture2DMsArray || dimension == CubeArray;
}

// The order of the tests counts: descriptors and sources of a single number are picked out first,
// and what is left is treated as coordinates.
ChannelFlags ImageChannels(const ScInst& inst, int src, ChannelFlags computed) {
    const ScOpInfo& info = *inst.opInfo;
    if (src == info.ResourceSrcIndex(inst) || src == info.SamplerSrcIndex(inst)) {
        return DescriptorChannels(inst);
    }
    if ((IsResInfoOp(inst.Opcode()) && src == 1) || (IsFetch4Op(inst.Opcode()) && src == inst.NumSrcs())) {
        return kX;
    }
    if (info.Has(OpFlag::Derivative)) {
        return computed;
    }
    const IlDimension dimension = inst.ResourceDim();
    ChannelFlags read = CoordinateChannels(dimension);
    if (inst.HasResourceFlag(ResourceFlag::LodClamp)) {
        read |= kW;
    }
    // Done before the opcode's extra channels are added, so a z that the opcode asks for by itself
    // survives.
    if (IsGradientSource(inst, src) && IsLayered(dimension)) {
        read.Remove(kChannelZ);
    }
    return read | ChannelFlags::FromBits(info.ExtraReadChannels());
}

ChannelFlags BufferLoadChannels(const ScInst& inst, int src) {
    if (src == 1 && inst.Is(IrOp::BufferLoadStructured, IrOp::BufferLoadStructuredIndexed)) {
        return kXy;
    }
    return src == inst.opInfo->ResourceSrcIndex(inst) ? DescriptorChannels(inst) : kX;
}

// Source 1 is answered by the caller, since loads and stores differ there. Sources other than the
// coordinates and the descriptor read nothing.
ChannelFlags UavAddressingChannels(const ScInst& inst, int src) {
    if (src == 2) {
        return inst.ResourceCoordChannels();
    }
    return src == inst.opInfo->ResourceSrcIndex(inst) ? DescriptorChannels(inst) : kNone;
}

// A double takes xy. The two opcodes tested first combine a double in source 1 with a 32-bit
// operand in source 2, and the conversions listed below start from a 32-bit number.
ChannelFlags Float64Channels(const ScInst& inst, int src) {
    if (inst.Is(IrOp::LdexpF64, IrOp::CmpClassF64)) {
        return src == 1 ? kXy : kX;
    }
    return inst.Is(IrOp::CvtF32ToF64, IrOp::CvtI32ToF64, IrOp::CvtU32ToF64) ? kX : kXy;
}

// When no result channel is needed nothing is read. Otherwise a 64-bit operand is read whole, even
// if just one half of the result is needed.
ChannelFlags Int64Channels(const ScInst& inst, int src, ChannelFlags computed) {
    if (computed.Empty()) {
        return kNone;
    }
    if (inst.Is(IrOp::QuadSadU8, IrOp::MaskedQuadSadU8)) {
        return src == 2 ? kX : kXy;
    }
    if (inst.Is(IrOp::Reserved668, IrOp::Reserved669)) {
        return src == 3 ? kXy : kX;
    }
    return kXy;
}

ChannelFlags FenceChannels(const ScInst& inst, int src) {
    // The limit on `src` is needed because BySource would report sources past its list as unread,
    // while here they are read in full.
    if (inst.HasOpFlag(OpFlag::FenceOrTimer) && inst.Payload().sync.Has(SyncFlag::Threads) && src <= 2) {
        return BySource(src, {kXyz, kX});
    }
    return kAll;
}

// With a single source, the address and the data are packed into its channels.
ChannelFlags Gds32Channels(const ScInst& inst) {
    if (inst.Is(IrOp::GdsAppend, IrOp::GdsConsume)) {
        return inst.compiler->UsesMachineBackEnd() ? kX : kY;
    }
    if (inst.Is(IrOp::StoreTessFactor)) {
        return inst.Payload().memory.writesSecondPair ? kXy | kW : kXy;
    }
    // Separate sources hold one number each, and a read has no data to pack. The packed source
    // below takes xyz where the operation needs two data words after the address, and xy for the
    // rest.
    if (inst.NumSrcs() != 1 || inst.Is(IrOp::GdsRead)) {
        return kX;
    }
    return inst.Is(IrOp::GdsMaskOr, IrOp::GdsMaskOrRtn, IrOp::GdsExchange, IrOp::GdsCompareExchange,
                   IrOp::GdsCompareStore, IrOp::GdsCompareStoreF32, IrOp::GdsCompareExchangeF32)
               ? kXyz
               : kXy;
}

ChannelFlags Gds64Channels(const ScInst& inst) {
    const bool twoValues =
        inst.Is(IrOp::GdsMaskOr64, IrOp::GdsMaskOr64Rtn, IrOp::GdsCompareExchange64, IrOp::GdsCompareStore64);
    // Separate sources read a pair each; the packed source needs z as well, because the address
    // shares it with the value.
    if (inst.NumSrcs() != 1) {
        return kXy;
    }
    return twoValues ? kAll : kXyz;
}

// Compares bit patterns, so 0.0 and -0.0 count as different.
bool HoldEqualLiterals(const ScInst* def, int a, int b) {
    return def && def->IsLiteralChannel(a) && def->IsLiteralChannel(b) && def->LiteralBits(a) == def->LiteralBits(b);
}

// Two channels match when every source feeds both the same input: the same selected channel, or
// two channels with equal literals. This tells something about the results just for operations
// that work channel by channel, which the caller has to see to.
bool ComputesSame(const ScInst& inst, int a, int b) {
    return std::ranges::all_of(inst.OwnSrcIndices(), [&](int i) {
        const OperandRecord& src = inst.Src(i);
        return src.swizzle[a] == src.swizzle[b] || HoldEqualLiterals(src.def, src.swizzle[a], src.swizzle[b]);
    });
}

}  // namespace

// The answer counts components of the source before its swizzle; GetSrcChannelsUsed turns them
// into channels of the definition. `mask` may be narrower than the write mask, to ask what one
// part of the result needs.
ChannelFlags ScInst::SrcChannelsReadByOpcode(int src, WriteMask mask) const {
    // Tested ahead of the category, because such a source carries an order and no data, whatever
    // the opcode does with its other sources.
    if (src > 0 && ReadsOrderingValue(Src(src))) {
        return kX;
    }
    const ChannelFlags computed = WriteMaskToChannelFlags(mask);
    switch (opInfo->GetCategory()) {
    case OpCategory::PerChannel:
    case OpCategory::TexKill:
    case OpCategory::VliwLocalWrite:
    case OpCategory::Float16: return computed;
    case OpCategory::UsedComponents: return computed & SwizzleUsedComponents(GetSrcSwizzle(src));
    case OpCategory::OneChannel: return BySource(src, {kW, kX, kZ});
    case OpCategory::Lighting: return kXy | kW;
    case OpCategory::Dot2: return src == 3 ? kZ : kXy;
    case OpCategory::Dot3: return kXyz;
    case OpCategory::Dot3Add: return src <= 2 ? kXyz : kW;
    case OpCategory::Dot4: return Dot4Channels(*this, src);
    // Takes the instruction's own write mask, so a narrower `mask` has no effect on the data
    // source.
    case OpCategory::GeometryOutput: return src == 1 ? writeMask.Written() : kAll;
    case OpCategory::Image: return ImageChannels(*this, src, computed);
    case OpCategory::BufferLoad: return BufferLoadChannels(*this, src);
    case OpCategory::IndexedLoad:
    case OpCategory::UavLoadRaw: return src == 2 ? kX : kAll;
    // Data follows the mask and the address is one number. Source 3 is the state before the store,
    // which supplies the channels the store leaves alone, so it is read whole.
    case OpCategory::IndexedStore: return BySource(src, {computed, kX, kAll});
    case OpCategory::Float64: return Float64Channels(*this, src);
    case OpCategory::VliwLocalRead: return src == 2 ? kXy : kAll;
    case OpCategory::Sync: return FenceChannels(*this, src);
    case OpCategory::UavLoad: return src == 1 ? kAll : UavAddressingChannels(*this, src);
    case OpCategory::UavWrite:
        return src == 1 ? ChannelFlags::FromBits(compiler->Target().ChannelsReadByStore(*this))
                        : UavAddressingChannels(*this, src);
    case OpCategory::ChannelPairs: return ChannelPairs(computed);
    case OpCategory::FirstSourcePairs: return src == 1 ? ChannelPairs(computed) : computed;
    case OpCategory::Int64: return Int64Channels(*this, src, computed);
    case OpCategory::Shift64: return src == 2 ? kX : Int64Channels(*this, src, computed);
    case OpCategory::Gds32: return Gds32Channels(*this);
    case OpCategory::Gds64: return Gds64Channels(*this);
    case OpCategory::Lds32: return kX;
    case OpCategory::Lds64: return src != 1 && HasOpFlag(OpFlag::LdsWrite, OpFlag::LdsReturn) ? kXy : kX;
    case OpCategory::Special: return Is(IrOp::Reserved172) ? BySource(src, {kXy, kZ, kW, kAll}) : kAll;
    // An unlisted category counts as reading everything. A channel too many merely keeps a value
    // alive, while one too few could let a needed value be dropped.
    default: return kAll;
    }
}

// An access may carry its own resource type, which then replaces the declared one. Layout and
// dimension have to come from the same of the two, hence the shared `own`.
ChannelFlags ScInst::ResourceCoordChannels() const {
    const ResourceDecl decl = Cfg()->uavDecls.ValueAt(ResourceIndex());
    const bool own = UsesOwnResourceType();
    const ResourceLayout layout = own ? Payload().resource.layout : decl.layout;
    // The VLIW translation works out the dword of a raw or structured access: its address is that one number.
    if ((layout == ResourceLayout::Raw || layout == ResourceLayout::Structured) && compiler->Target().IsVliw()) {
        return kX;
    }
    switch (layout) {
    case ResourceLayout::Raw:
        return Payload().resource.flags.HasAny({ResourceFlag::Structured, ResourceFlag::WideAddress}) ? kXy : kX;
    case ResourceLayout::Structured: return kXy;
    default: break;
    }
    const IlDimension dimension = own ? Payload().resource.dimension : decl.dimension;
    const bool multisampled = dimension == IlDimension::Texture2DMs || dimension == IlDimension::Texture2DMsArray;
    // The sample or mip level travels in w, beside the coordinates.
    return CoordinateChannels(dimension) | (multisampled || HasResourceFlag(ResourceFlag::MipLevel) ? kW : kNone);
}

// For a per-channel operation that writes xy with the source swizzle zwxx, a `needed` of x keeps
// component x, which selects z: the result is z, a channel of the definition.
ChannelFlags ScInst::GetSrcChannelsUsed(int index, ChannelFlags needed) const {
    const ChannelFlags components = SrcChannelsReadByOpcode(index, SwizzleSelectByMask(writeMask, needed));
    return SwizzleChannelsRead(SwizzleApplyMask(GetSrcSwizzle(index), components));
}

// Keeps the components that the opcode reads, so it suits opcodes that read other channels than
// they write.
void ScInst::NarrowSrcSwizzle(int index) {
    SetSrcSwizzle(index, SwizzleApplyMask(GetSrcSwizzle(index), SrcChannelsReadByOpcode(index, writeMask)));
}

void ScInst::ClearUnreadSrcComponents() {
    // Goes by the write mask and not by the opcode, so it fits operations that read what they
    // write. A dot product that writes x alone would lose y, z and w of its sources.
    for (int i : OwnSrcIndices()) {
        SetSrcSwizzle(i, SwizzleApplyMask(GetSrcSwizzle(i), writeMask.Written()));
    }
}

// A per-channel write of xyz from the swizzle xxy keeps x, drops y as a copy of x, and keeps z.
// Readers of y are not redirected here; that is left to the caller.
void ScInst::DropDuplicateChannels() {
    ChannelFlags kept;
    for (int c : WriteMaskToChannelFlags(writeMask)) {
        // Compares with the kept channels alone, since dropped ones have already lost their
        // swizzle components.
        if (ChannelFlags::Where([&](int k) { return kept.Has(k) && ComputesSame(*this, c, k); }).Empty()) {
            kept.Add(c);
            continue;
        }
        writeMask.Skip(c);
        for (int i : OwnSrcIndices()) {
            SetSrcSwizzleComp(i, c, kSelectNone);
        }
    }
}

// Judges by the whole swizzle and not by what the opcode reads, so leftover components count too.
// The source must have a definition. If that writes xy and the swizzle reads x and z, both this
// and SrcReadsOnlyUnwrittenChannels are false.
bool ScInst::SrcReadsOnlyWrittenChannels(int index) const {
    return GetOperandDef(index)->writeMask.Written().Contains(SwizzleChannelsRead(GetSrcSwizzle(index)));
}

bool ScInst::SrcReadsOnlyUnwrittenChannels(int index) const {
    return !GetOperandDef(index)->writeMask.Written().Meets(SwizzleChannelsRead(GetSrcSwizzle(index)));
}

// `def` need not be the present definition of the source, so a replacement can be tested before it
// is made. Unlike the two checks above, this counts the channels that the opcode reads.
bool ScInst::TiedSrcCovers(int index, const ScInst* def) const {
    return def->writeMask.Written().Contains(GetSrcChannelsUsed(index));
}

bool ScInst::SrcReadsSomeChannelOf(int index, const ScInst* def) const {
    return def->writeMask.Written().Meets(GetSrcChannelsUsed(index));
}

bool ScInst::WritesOutsideOf(const ScInst* other) const {
    // Where `other` has no counter as source 1, a write of yz against its xy gives true because of
    // z, and a write of y alone gives false.
    const ChannelFlags theirs = other->writeMask.Written();
    return writeMask.Written().Meets(other->Src1IsCounterKind() ? theirs : ~theirs);
}

}  // namespace yub::sc
