/*
 * Decides which encodings a vector instruction can use and which float modes it asks for. Denormal
 * modes are split into an input and an output side, compared or merged there, and turned back into
 * one mode through a single table. Three separate tests, on modifiers, operands and source files,
 * decide together whether the full form is needed. The last methods build the pieces that surround
 * a lane read: the activity of the lanes read, the mask made from it, and the select.
 */
#include "compiler/mc/inst/vector_alu.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/isa/mc_isa.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

enum class Denormals : uint8_t { Allow, Flush, Any };

struct DenormSides {
    Denormals input;
    Denormals output;
};

// By what happens to the result, then by what happens to the inputs.
constexpr DenormMode kDenormModes[3][3] = {
    {DenormMode::AllowBoth, DenormMode::FlushInputOnly, DenormMode::AllowOutput},
    {DenormMode::FlushOutputOnly, DenormMode::FlushBoth, DenormMode::FlushOutput},
    {DenormMode::AllowInput, DenormMode::FlushInput, DenormMode::Any},
};

// Flushed inputs with an open output are row 2, column 1: FlushInput.
DenormMode ModeOf(DenormSides sides) {
    return kDenormModes[ToUnderlying(sides.output)][ToUnderlying(sides.input)];
}

// Undoes ModeOf by trying the nine pairs. The table's modes are all different, so at most one pair
// matches. Unset is not in the table and comes back as {Any, Any}, just like Any, so a caller that
// must tell them apart has to test for Unset first.
DenormSides SidesOf(DenormMode mode) {
    using enum Denormals;
    for (Denormals input : {Allow, Flush, Any}) {
        for (Denormals output : {Allow, Flush, Any}) {
            if (ModeOf({input, output}) == mode) {
                return {input, output};
            }
        }
    }
    return {Any, Any};
}

Denormals DenormalsOfFloat(uint32_t size, const ScCompiler& compiler, const McIsa& isa) {
    auto by = [&](Option keep) { return compiler.IsFlagOn(keep) ? Denormals::Allow : Denormals::Flush; };
    switch (size) {
    case 2: return isa.HasF16FloatMode() ? by(Option::KeepF16Denormals) : Denormals::Any;
    case 4: return by(Option::KeepF32Denormals);
    case 8: return by(Option::KeepF64Denormals);
    // A size other than 2, 4 or 8 gives Flush and not Any, so that side still counts when modes
    // are compared.
    default: return Denormals::Flush;
    }
}

// These never take output modifiers, and the moves always do, whatever their types say.
std::optional<bool> ModifiersByKind(const McVopInst& inst) {
    if (inst.IsInterp() || inst.IsMadK()) {
        return false;
    }
    if (inst.Kind() == McKind::VMovWide || inst.Is(McOp::VMovB32)) {
        return true;
    }
    // No answer by kind; the callers then go by the opcode's types.
    return std::nullopt;
}

// Whether the sources from `first` to `last` need the full form for their own sake or the result's. An instruction
// that reads or writes part of a register takes the sub-dword form, which has room for the modifiers.
bool ModifiersNeedFullForm(const McVopInst& inst, uint32_t first, uint32_t last, bool countResult) {
    bool modified = countResult && inst.HasOutputModifiers();
    // What SrcNegated and SrcAbs test, read once.
    const unsigned modifiers = inst.IsVectorAlu() ? inst.negMask | inst.absMask : 0u;
    for (uint32_t i = first; i <= last; ++i) {
        if (inst.SrcPartialReadKind(i) != McExtension::None) {
            // One partial read settles it, even if an earlier source has modifiers.
            return false;
        }
        // The index test comes first because the masks have no bits for sources from 8 up.
        modified |= i < McVopInst::kMaxModifiedSrcs && ((modifiers >> i) & 1) != 0;
    }
    return modified && !(countResult && inst.HasNarrowDst());
}

bool InterpNeedsFullForm(const McVopInst& inst) {
    switch (inst.Opcode()) {
    case McOp::VInterpMovF32: return inst.HasOutputModifiers();
    case McOp::VInterpP1F32:
    case McOp::VInterpP2F32: return inst.HasOutputModifiers() || inst.SrcNegated(1) || inst.SrcAbs(1);
    case McOp::VInterpP1llF16:
    case McOp::VInterpP1lvF16:
    // The 16-bit forms need the full form even without modifiers.
    case McOp::VInterpP2F16: return true;
    default: return false;
    }
}

bool IsTwoSourceForm(McKind kind) {
    using enum McKind;
    return kind == Vop2 || kind == VCarry || kind == VMadK || kind == ReadLane || kind == WriteLane;
}

}  // namespace

// The test is not symmetric. AllowBoth satisfies a wanted AllowOutput, whose input side is open,
// but AllowOutput does not satisfy a wanted AllowBoth, because an open side is no promise.
bool SatisfiesDenormMode(DenormMode mode, DenormMode wanted) {
    // SidesOf would turn Unset into an open mode that matches too much, so Unset only matches
    // itself.
    if (mode == DenormMode::Unset || wanted == DenormMode::Unset) {
        return mode == wanted;
    }
    DenormSides has = SidesOf(mode);
    DenormSides wants = SidesOf(wanted);
    return (wants.input == Denormals::Any || wants.input == has.input) &&
           (wants.output == Denormals::Any || wants.output == has.output);
}

DenormMode CombineFloatModes(DenormMode first, DenormMode second) {
    DenormSides a = SidesOf(first);
    DenormSides b = SidesOf(second);
    if (a.input == Denormals::Allow || b.input == Denormals::Allow || b.output == Denormals::Allow) {
        return DenormMode::Unset;
    }
    // Inputs are flushed if either operation flushes them. FlushInput followed by FlushOutput
    // gives {Flush, Flush}, which is FlushBoth.
    return ModeOf({a.input == Denormals::Flush ? a.input : b.input, b.output});
}

void McVopInst::InitFloatModes(const ScCompiler& compiler) {
    McIsa isa(static_cast<McGeneration>(compiler.Generation()));
    denormMode = ModeOf(
        {DenormalsOfFloat(Row().FloatSrcSize(), compiler, isa), DenormalsOfFloat(Row().FloatDstSize(), compiler, isa)});
    if (IsHalfFloatOp(isa)) {
        halfMode = compiler.IsFlagOn(Option::ClampF16Overflow) ? HalfMode::SetExtension : HalfMode::ClearExtension;
    }
}

// Copies fields only. If the copied width is below 4, the source that supplies the other bytes has
// to be added separately.
void McVopInst::CopyModifiersFrom(const McVopInst& other) {
    dstByteOffset = other.dstByteOffset;
    dstWidth = other.dstWidth;
    clamp = other.clamp;
    precise = other.precise;
    omod = other.omod;
    denormMode = other.denormMode;
    roundMode = other.roundMode;
    minMaxMode = other.minMaxMode;
    halfMode = other.halfMode;
}

bool McVopInst::SupportsOmod() const {
    return ModifiersByKind(*this).value_or(IsFloat32Or64Op());
}

bool McVopInst::SupportsModifiers(const McIsa& isa) const {
    return ModifiersByKind(*this).value_or(Row().dstType == McDataType::Float || isa.HasIntModifiers(Opcode()));
}

bool McVopInst::SupportsClamp(const McIsa& isa) const {
    return ModifiersByKind(*this).value_or(Row().dstType == McDataType::Float || isa.HasIntClamp(Opcode()));
}

bool McVopInst::AllowsLaneModifiers() const {
    // VCarry counts as a two-source form elsewhere but is left out here.
    bool hasShortForm =
        Kind() == McKind::Vop1 || Kind() == McKind::Vopx || (IsTwoSourceForm(Kind()) && Kind() != McKind::VCarry);
    return hasShortForm && !Row().flags.Has(McOpFlag::NoLaneModifiers);
}

bool McVopInst::CanWritePartialDst(const McIsa& isa) const {
    switch (Kind()) {
    case McKind::Vop1:
    case McKind::Vop2: break;
    case McKind::Vop3:
    case McKind::Interp:
    case McKind::Vop3Binary:
    // These kinds can only write half a register, and only for a 2-byte result.
    case McKind::VMovWide: return isa.HasFeature(McFeature::HalfSelect) && Row().dstSize == 2;
    default: return false;
    }
    if (Is(McOp::VMacF16) || isa.NeedsSliceExtract()) {
        return false;
    }
    bool allVector = true;
    bool anyLiteral = false;
    // Vop1 has one source to check, Vop2 has two. A source wider than 4 bytes rules the partial
    // write out.
    for (uint32_t i = 0; i < (Kind() == McKind::Vop1 ? 1u : 2u); ++i) {
        if (GetSrcAccessSize(i) > 4) {
            return false;
        }
        allVector &= IsVectorKind(SrcKind(i));
        anyLiteral |= SrcNeedsLiteral(i, isa);
    }
    // One source outside the vector registers is enough to need the further feature, and then no
    // source may need a literal.
    return allVector ? isa.HasFeature(McFeature::SubDword)
                     : !anyLiteral && isa.HasFeature(McFeature::SubDwordScalarSources);
}

bool McVopInst::NeedsFullFormForModifiers() const {
    switch (Kind()) {
    case McKind::LaneOther: return false;
    case McKind::Interp: return InterpNeedsFullForm(*this);
    case McKind::Vop1:
    case McKind::VMovWide: return ModifiersNeedFullForm(*this, 0, 0, true);
    // Source 0 is the mask, so the values to check are sources 1 and 2.
    case McKind::VCndMask: return ModifiersNeedFullForm(*this, 1, 2, true);
    // Output modifiers and a narrow destination are not counted for a compare.
    case McKind::Vopx: return ModifiersNeedFullForm(*this, 0, 1, false);
    default:
        return IsTwoSourceForm(Kind()) || Kind() == McKind::Vop3Binary ? ModifiersNeedFullForm(*this, 0, 1, true)
                                                                       : true;
    }
}

bool McVopInst::NeedsFullFormForOperands(const McIsa& isa) const {
    constexpr McOperandKind kVcc = McOperandKind::Vcc;
    // A negative index means there is no second destination.
    bool carryElsewhere = WideDstIndex() >= 0 && GetDstKind(WideDstIndex()) != kVcc;
    switch (Kind()) {
    case McKind::VCarry: return carryElsewhere || SrcKind(2) != kVcc;
    case McKind::VCndMask: return SrcKind(0) != kVcc;
    case McKind::Vopx:
        // A compare that writes elsewhere than VCC can still avoid the full form if the sub-dword
        // form can name a scalar destination and source 0 has at most 4 bytes.
        return GetDstKind() != kVcc && !(isa.HasFeature(McFeature::SubDwordScalarSources) && GetSrcAccessSize(0) <= 4);
    default: return IsVop3Only() || carryElsewhere;
    }
}

// The one-word format has 9 bits for its first source but 8 for its second, which leaves room
// there for a vector register only. For VCndMask that second place holds source 2, as the mask is
// source 0.
bool McVopInst::NeedsFullFormForSourceFiles(const McIsa& isa) const {
    switch (Kind()) {
    case McKind::VCndMask: return !IsVectorKind(SrcKind(2));
    case McKind::Vopx:
        // A compare with its scalar in source 1 still fits if source 0 is a vector register and
        // the two can trade places.
        return !IsVectorKind(SrcKind(1)) &&
               !(IsVectorKind(SrcKind(0)) && isa.CanSwapCompare(Opcode(), ConditionCode()));
    default: return IsTwoSourceForm(Kind()) && !IsVectorKind(SrcKind(1));
    }
}

bool McVopInst::NeedsFullForm(const McIsa& isa) const {
    return NeedsFullFormForModifiers() || NeedsFullFormForOperands(isa) || NeedsFullFormForSourceFiles(isa);
}

McInst* McReceiveLaneInst::BuildLaneActiveBefore() {
    return McBuilder::Before(this).EmitInst(McOp::LaneActive, {McDst::LaneMask(), McDst::Vector(8)},
                                            {Src(kLaneSrc).WithoutModifiers()});
}

McValue McReceiveLaneInst::BuildMaskOrNotBefore(McInst* laneActive) {
    McValue mask = Src(kSubstituteMaskSrc).WithoutModifiers();
    // Computes mask | ~active. Over four lanes, mask 0001 with active 0011 gives 1101: lane 0 by
    // the mask, lanes 2 and 3 because the lanes they read are inactive.
    return laneActive ? McBuilder::Before(this).EmitTo(McDst::LaneMask(), McOp::SOrn2B64, mask, laneActive) : mask;
}

// Needs a mask or a non-null `laneActive`, since one of them becomes the select's condition. Does
// not set `expanded`.
McInst* McReceiveLaneInst::BuildCndMaskAfter(McInst* laneActive, const McValue& mask) {
    McBuilder b = McBuilder::After(this);
    McInst* select = b.Insert(b.Create(McOp::VCndmaskB32));
    // The select must take the old destination before Define gives this instruction a new one;
    // afterwards GetDst() would no longer return the value that the users read.
    select->SetDstOperand(0, GetDst());
    McValue received = b.Define(this, 0, McDst::Vector(4));
    McValue substitute = Src(kSubstituteSrc);
    select->AssignSrc(0, mask ? mask : McValue(laneActive));
    // A set bit picks source 2. In `mask` it means the substitute, in `laneActive` the received
    // value, so the two sources trade places.
    select->AssignSrc(1, mask ? received : substitute);
    select->AssignSrc(2, mask ? substitute : received);
    return select;
}

}  // namespace yub::sc
