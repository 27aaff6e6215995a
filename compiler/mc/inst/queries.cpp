// What a machine instruction is, by its kind and its opcode.

#include <algorithm>
#include <array>

#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/mc_isa.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using Trait = McKindTrait;

// Answers questions about a machine instruction from the table row of its kind, from lists of
// opcodes and from its own operands and fields. Where an opcode departs from its kind, the opcode
// is tested first and the kind's row is the fallback. Several answers build on others: the lane
// mask test on the fixed source count, the condition test on the wide destination index, the pair
// indices on the resource and sampler indices. Nothing is cached, so an answer follows any change
// to the instruction.
const McKindRow& RowOf(const McInst* inst) {
    return kMcKindRows[ToUnderlying(inst->Kind())];
}

bool HasTraits(const McInst* inst, FlagSet<Trait> traits) {
    return KindHasTraits(inst->Kind(), traits);
}

// The masks and the pattern's argument, which stand between the values of a McLaneOtherInst.
constexpr uint32_t kLaneOtherControlSrcs = 3;

constexpr uint32_t kDsCost = 5;
constexpr uint32_t kScalarMemoryCost = 50;
// Cost returns these instead of the opcode's own cost. Only their ratio to other costs matters: a
// vector memory access weighs as much as two scalar ones or twenty DS operations.
constexpr uint32_t kVectorMemoryCost = 100;

}  // namespace

bool McVmemInst::ImmOffsetFits(const McIsa& isa, int32_t value) const {
    switch (Kind()) {
    case McKind::FlatLoad:
    case McKind::FlatStore:
    case McKind::FlatAtomic: return isa.IsFlatOffsetEncodable(value);
    case McKind::GlobalLoad:
    case McKind::GlobalStore:
    case McKind::GlobalAtomic: return isa.IsGlobalOffsetEncodable(value);
    case McKind::ScratchLoad:
    case McKind::ScratchStore: return isa.IsScratchOffsetEncodable(value);
    // The remaining kinds take the unsigned range of a buffer offset, both ends included, so a
    // negative value never fits.
    default: return value >= 0 && value <= McBufferInst::kMaxImmOffset;
    }
}

McVopInst* McInst::AsVectorAlu() {
    return TryAs<McVopInst>();
}

const McVopInst* McInst::AsVectorAlu() const {
    return TryAs<McVopInst>();
}

McControlInst* McInst::AsControl() {
    return TryAs<McControlInst>();
}

// The opcodes listed first override whatever their kind would give. Lane operations come next,
// then variadic kinds, for which every source counts as fixed, and last the number in the kind's
// row.
uint32_t McInst::FixedSrcCount() const {
    using enum McOp;
    switch (opcode_) {
    case SWakeup: return 0;
    case IfThBit0:
    case IfThBit1:
    case IfWvVccz:
    case IfWvVccnz:
    case Ret:
    case Tabjmp: return 1;
    case VInterpMovF32:
    case VMovrelsB32:
    case VMovrelsdB32:
    case VMovreldB32:
    case VPkAbsI16:
    case VPkCeilF16:
    case VPkCosF16:
    case VPkFloorF16:
    case VPkFractF16:
    case VPkRcpF16:
    case VPkRndneF16:
    case VPkRsqF16:
    case VPkSinF16:
    case VPkSqrtF16:
    case VPkTruncF16: return 2;
    case DsGwsBarrier:
    case DsGwsInit:
    case DsGwsSemaBr:
    case SWaitcnt: return 3;
    case SCmpselI32:
    case SCmpselU32:
    case VInterpP1lvF16:
    case VInterpP2F16: return 4;
    case VPkInterpP2F16:
    case VPkFmaF16:
    case VPkMadF16:
    case VPkMadI16:
    case VPkMadU16:
    case VPkMadMixF16:
    case VPkMed3I16:
    case VPkMed3U16: return 6;
    case VPkAddI8:
    case VPkAddU8:
    case VPkSubI8:
    case VPkSubU8:
    case VPkMulI8:
    case VPkMulU8: return 8;
    default: break;
    }
    if (Kind() == McKind::LaneOther) {
        // The maximum is taken before the subtraction because the count is unsigned. Seven sources
        // give 4, while two give 3 - 3 = 0 instead of wrapping round to a huge number.
        return std::max(NumSrcs(), kLaneOtherControlSrcs) - kLaneOtherControlSrcs;
    }
    return HasTraits(this, Trait::Variadic) ? NumSrcs() : RowOf(this).fixedSrcs;
}

// For the scalar ALU kinds, width alone decides: any 8-byte source counts. The kinds with a mask
// at a set position name its index, whatever its width.
bool McInst::SrcIsLaneMask(uint32_t i) const {
    switch (Kind()) {
    case McKind::Sop1:
    case McKind::Sop2:
    case McKind::ScalarPc: return GetSrcWidth(i) == 8;
    case McKind::Fence: return IsKill() && i == 0;
    case McKind::VCndMask: return i == 0;
    case McKind::VCarry: return i == 2;
    case McKind::DivFmas:
    case McKind::ReceiveLane: return i == 3;
    case McKind::SoppMisc: {
        McMessage message = As<McSoppMiscInst>()->message;
        // Only a message that emits has a mask, in its third source; other messages and other
        // opcodes of this kind have none.
        return i == 2 && Is(McOp::SSendmsg) && (message == McMessage::Emit || message == McMessage::EmitThenCut);
    }
    // Sources past the fixed ones are never masks here, even if they are 8 bytes wide.
    default: return i < FixedSrcCount() && Row().srcType == McDataType::LaneMask && GetSrcWidth(i) == 8;
    }
}

int McInst::WideDstIndex() const {
    using enum McOp;
    bool hasCarry = Kind() == McKind::VCarry || Kind() == McKind::Vop3Wide ||
                    Is(VAddCoU32, VAddCoU64, VSubCoU32, VSubCoU64, VSubrevCoU32);
    // The index is 1 only if the second destination is really there. With a single destination the
    // answer is -1, which WritesCondition takes to mean that the carry goes to the condition
    // register.
    return hasCarry && NumDsts() == 2 ? 1 : -1;
}

int McInst::ResourceSrcIndex() const {
    return Is(McOp::SBufferLoadDwordx, McOp::SBufferStoreDwordx) ? 0 : RowOf(this).resource;
}

int McInst::SamplerSrcIndex() const {
    return RowOf(this).sampler;
}

int McInst::ResourcePairSrcIndex() const {
    const McKindRow& row = RowOf(this);
    // The pair source follows the later of resource and sampler. With the resource at 1 and the
    // sampler at 2 it is 3; with no sampler, whose index is then negative, it is 2.
    return row.resource < 0 ? -1 : std::max(row.resource, row.sampler) + 1;
}

int McInst::SamplerPairSrcIndex() const {
    // The sampler's pair source comes right after the resource's, so the example with a sampler at
    // 2 gives 4.
    return SamplerSrcIndex() < 0 ? -1 : ResourcePairSrcIndex() + 1;
}

bool McInst::IsVop3Only() const {
    return HasTraits(this, Trait::Vop3Only);
}

bool McInst::IsShift() const {
    using enum McOp;
    return Is(VLshlB32, VLshrB32, VAshrI32, VLshlB64, VLshrB64, VAshrI64) ||
           Is(SLshlB32, SLshrB32, SAshrI32, SLshlB64, SLshrB64, SAshrI64);
}

bool McInst::IsProloguePseudoOp() const {
    return Is(McOp::Phi, McOp::InitArgs, McOp::InitOpnd, McOp::InitRetAddr, McOp::SysInput);
}

bool McInst::IsRealInst() const {
    // TermOpnd, Ret and RetValues are left out only where they do not end a block; as terminators
    // they go on to the test below.
    if (IsProloguePseudoOp() || (!IsTerminator() && Is(McOp::TermOpnd, McOp::Ret, McOp::RetValues))) {
        return false;
    }
    // An ordinary opcode is not real either if its source position is the one that marks generated
    // instructions.
    return !Is(McOp::SWaitcnt, McOp::Undefined) && sourcePos.position != McSourcePos::Generated().position;
}

bool McInst::IsBuffer() const {
    return McBufferInst::Covers(Kind());
}

bool McInst::IsImage() const {
    return McImageInst::Covers(Kind());
}

bool McInst::IsFlatFamily() const {
    return McFlatInst::Covers(Kind());
}

bool McInst::IsBufferDsFlatOrFence() const {
    return McOrderedInst::Covers(Kind());
}

bool McInst::IsLdsPairOp() const {
    using enum McOp;
    // DsOrderedCount is listed as well, so DsMatches compares both of its offset fields
    // separately.
    return Is(DsRead2B32, DsRead2B64, DsRead2st64B32, DsRead2st64B64) ||
           Is(DsWrite2B32, DsWrite2B64, DsWrite2st64B32, DsWrite2st64B64) ||
           Is(DsWrxchg2RtnB32, DsWrxchg2RtnB64, DsWrxchg2st64RtnB32, DsWrxchg2st64RtnB64, DsOrderedCount);
}

bool McInst::HasSecondData() const {
    using enum McOp;
    return Is(DsWrite2B32, DsWrite2B64, DsWrite2st64B32, DsWrite2st64B64);
}

bool McInst::IsBarrierFence() const {
    const auto* fence = TryAs<McFenceInst>();
    return fence && fence->barrier;
}

bool McInst::IsTerminator() const {
    return HasTraits(this, Trait::Terminator);
}

bool McInst::IsExitOp() const {
    return IsTerminator() || Is(McOp::TermOpnd, McOp::RetValues);
}

bool McInst::IsBranch() const {
    using enum McOp;
    if (Kind() == McKind::Control) {
        // Branches are found by exclusion: a control opcode counts as one unless it is listed
        // here, so a new opcode that does not branch must be added.
        return !Is(Ret, Call, Hcall, Tabjmp, ReadArray, WriteArray);
    }
    return Is(SBranch) || IsConditionalBranch();
}

// Follows the same rule as SrcIsLaneMask: for the scalar ALU kinds an 8-byte result is enough,
// while the default also asks for the lane mask type.
bool McInst::DstIsLaneMask() const {
    switch (Kind()) {
    case McKind::Vopx: return true;
    case McKind::Sop1:
    case McKind::Sop2:
    case McKind::ScalarPc: return Row().dstSize == 8;
    default: return Row().dstType == McDataType::LaneMask && Row().dstSize == 8;
    }
}

bool McInst::IsF64() const {
    return Row().dstType == McDataType::Float && Row().dstSize == 8;
}

bool McInst::IsInt64() const {
    return (Row().dstType == McDataType::Unsigned || Row().dstType == McDataType::Signed) && Row().dstSize == 8;
}

bool McInst::IsFloat32Or64Op() const {
    return Row().FloatDstSize() == 4 || Row().FloatDstSize() == 8;
}

bool McInst::IsHalfFloatOp(const McIsa& isa) const {
    // VMovB16 is named because it counts whatever type its row gives the result. Without a 16-bit
    // float mode in the ISA, nothing counts.
    return isa.HasF16FloatMode() && (Is(McOp::VMovB16) || Row().FloatDstSize() == 2);
}

bool McInst::WritesCondition() const {
    // A carry that has no destination of its own goes to the condition register.
    if (Row().flags.Has(McOpFlag::SecondDst) && WideDstIndex() < 0) {
        return true;
    }
    // Destination entries may be null, so each is tested before it is asked for its kind.
    return std::ranges::any_of(Dsts(), [](const McOperand* dst) { return dst && dst->Is(McOperandKind::Vcc); });
}

bool McInst::ReadsCondition() const {
    return std::ranges::any_of(
        Srcs(), [](const McSrcEntry& src) { return src.operand && src.operand->Is(McOperandKind::Vcc); });
}

bool McInst::HasCopyBlockingFlags() const {
    // An instruction of the scalar unit never blocks copies, even if it carries one of these
    // flags.
    return !IsScalarUnit() && flags.HasAny({McFlag::Ballot, McFlag::CrossLane});
}

McCond McInst::ConditionCode() const {
    switch (Kind()) {
    case McKind::Vopx: return As<McVopxInst>()->cond;
    case McKind::Sopc: return As<McSopcInst>()->cond;
    case McKind::Control: return As<McControlInst>()->cond;
    // Never doubles as the answer for kinds without a condition, so it does not prove that the
    // instruction has one. FieldMatcher relies on this when only one side has a condition.
    default: return McCond::Never;
    }
}

// Call it only on a Vopx, Sopc or Control instruction: the default branch takes any other kind for
// a control instruction.
void McInst::SetConditionCode(McCond cond) {
    switch (Kind()) {
    case McKind::Vopx: As<McVopxInst>()->cond = cond; break;
    case McKind::Sopc: As<McSopcInst>()->cond = cond; break;
    default: As<McControlInst>()->cond = cond; break;
    }
}

uint32_t McInst::Cost() const {
    using enum McOp;
    // Tested before the general memory case, so that a DS operation costs 5 and not the 100 of
    // vector memory.
    if (IsDs()) {
        return kDsCost;
    }
    if (IsMemoryAccess()) {
        return IsScalarUnit() ? kScalarMemoryCost : kVectorMemoryCost;
    }
    // The register allocator is expected to make a plain copy vanish.
    bool isCopy = Is(SMovB32, SMovB64) || (Is(VMovB16, VMovB32, VMovB64) && !AsVectorAlu()->HasOutputModifiers()) ||
                  (Is(Merge) && NumDsts() == 1 && NumSrcs() == 1);
    // A vector move with output modifiers changes its value and keeps its cost, as does a merge
    // that joins two or more sources.
    return isCopy ? 0 : Row().cost;
}

bool McInst::IsPlainForm() const {
    const McVopInst* vop = AsVectorAlu();
    // An instruction outside the vector ALU is plain by definition. A vector one must write its
    // whole destination from byte 0 without sign extension: a width of 2 in a 4-byte destination
    // is not plain.
    return !vop || (vop->dstByteOffset == 0 && GetDst() && vop->dstWidth == GetDst()->size && vop->signExtendMask == 0);
}

}  // namespace yub::sc
