// The branches of IFs and jump tables, as the structured pseudo-instructions that the EXEC-mask lowering turns into
// real ones. A condition that all lanes share branches the whole wave; any other becomes a lane mask.

#include "compiler/ir/structured_blocks.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/sources.h"

namespace yub::sc {
namespace {

// The condition is the header's last instruction, and is lowered as a branch, not as an instruction.
void EmitAllButCondition(HwStageLowering& lowering, ScBlock& header, ScInst* cond) {
    if (!cond || !cond->IsLinked()) {
        return lowering.EmitInsts(header);
    }
    cond->RemoveFromList();
    lowering.EmitInsts(header);
    cond->prev->next = cond;
    cond->next->prev = cond;
}

struct BranchForm {
    McOp uniform;
    McOp perLane;
    McCond cond;
};

BranchForm FormOf(const HwStageLowering& lowering, const ScInst& cond) {
    const auto relation = static_cast<uint32_t>(cond.Payload().condition);
    if (relation <= static_cast<uint32_t>(CompareCondition::FloatLessEqual)) {
        return {McOp::IfWvF32, McOp::VCmpF32, static_cast<McCond>(relation + 1)};
    }
    switch (cond.Payload().condition) {
    case CompareCondition::Zero: return {McOp::IfWvU32, McOp::VCmpU32, McCond::Equal};
    case CompareCondition::NonZero: return {McOp::IfWvU32, McOp::VCmpU32, McCond::NotEqual};
    default: lowering.compiler.Abort(ScStatus::Unsupported);
    }
}

// The kinds that are read through the constant port are the same in every lane. Others that count as uniform, such as a
// fetched vertex, may still differ between the lanes of a wave.
bool IsUniformSource(const ScInst& cond, int src) {
    if (cond.SrcIsConstantKind(src)) {
        return true;
    }
    // A constant at a fixed place.
    const ScInst* def = cond.GetOperandDef(src);
    const ScInst* index = def && def->Is(IrOp::LoadConstant) ? def->GetOperandDef(2) : nullptr;
    return index && def->Src(1).kind == OperandKind::ConstBuffer && index->IsLiteralDef();
}

bool IsUniformCondition(const ScInst& cond) {
    for (int src : cond.OwnSrcIndices()) {
        if (!IsUniformSource(cond, src)) {
            return false;
        }
    }
    return true;
}

void CopyPosition(McInst& branch, const ScInst& cond, bool always) {
    if (always || cond.srcPos.line >= 0 || cond.srcPos == kSyntheticPos) {
        branch.sourcePos = LowerSourcePos(cond.srcPos);
    }
}

void SetRegionHints(const HwStageLowering& lowering, const ScIfHeader& header, bool divergent) {
    if (auto* region = lowering.currentBlock->region->TryAs<McTwoWayRegion>()) {
        region->keepSkip = header.prefersBranch;
        region->forceDivergent = divergent && header.prefersFlatten;
    }
}

// The second operand, against which the first is compared.
McValue ComparedWith(HwStageLowering& lowering, const ScInst& cond, McOp compare) {
    if (cond.Is(IrOp::IfValue)) {
        return compare == McOp::VCmpF32 || compare == McOp::IfWvF32 ? McValue(0.0f) : McValue(0u);
    }
    return SrcValue(lowering, cond, 2, kChannelX);
}

void EmitUniformIf(HwStageLowering& lowering, const ScIfHeader& header, const ScInst& cond) {
    const BranchForm form = FormOf(lowering, cond);
    const McValue tested = PlainSrcValue(lowering, cond, 1, kChannelX);
    McInst* branch =
        lowering.Builder().If(form.uniform, {tested, ComparedWith(lowering, cond, form.uniform)}, form.cond);
    CopyPosition(*branch, cond, false);
    SetRegionHints(lowering, header, false);
}

void EmitDivergentIf(HwStageLowering& lowering, const ScIfHeader& header, const ScInst& cond) {
    McBuilder b = lowering.Builder();
    const McValue tested = LocateSrc(lowering, cond, 1, kChannelX);
    McValue mask;
    McOp branch = McOp::IfThBit1;
    if (cond.Is(IrOp::IfValue) && tested.Kind() == McOperandKind::VirtualLaneMask &&
        (cond.Payload().condition == CompareCondition::Zero || cond.Payload().condition == CompareCondition::NonZero)) {
        mask = tested;
        branch = cond.Payload().condition == CompareCondition::NonZero ? McOp::IfThBit1 : McOp::IfThBit0;
    } else {
        const BranchForm form = FormOf(lowering, cond);
        const McValue left = SrcValue(lowering, cond, 1, kChannelX);
        mask = b.Compare(form.perLane, form.cond, left, ComparedWith(lowering, cond, form.perLane));
        CopyPosition(*b.Last(), cond, true);
    }
    CopyPosition(*b.If(branch, {mask}), cond, true);
    SetRegionHints(lowering, header, true);
}

}  // namespace

void HwStageLowering::EmitIfHeader(ScIfHeader& header) {
    ScInst* cond = header.cond;
    EmitAllButCondition(*this, header, cond);
    if (IsUniformCondition(*cond) && !header.prefersFlatten) {
        EmitUniformIf(*this, header, *cond);
    } else {
        EmitDivergentIf(*this, header, *cond);
    }
}

// The condition tests one bit of the boolean constants, whose number is that of its second source.
void HwStageLowering::EmitIfHeaderS(ScIfHeader& header) {
    ScInst* cond = std::exchange(header.cond, nullptr);
    EmitAllButCondition(*this, header, cond);
    header.cond = cond;

    const McOp opcode = static_cast<uint32_t>(cond->Payload().condition) == 1 ? McOp::IfWvBit1 : McOp::IfWvBit0;
    const ScInst* constant = cond->GetOperandDef(2);
    const McValue tested = PlainSrcValue(*this, *cond, 1, kChannelX);
    const auto bit = static_cast<uint32_t>(constant ? constant->DstNumber() : cond->Src(2).number);
    McInst* branch = Builder().If(opcode, {tested, bit});
    CopyPosition(*branch, *cond, false);
}

void HwStageLowering::EmitJumpTable(ScJumpTable& table) {
    EmitInsts(table);
    auto* region = BlockOf(table)->region->TryAs<McSwitchRegion>();
    if (!region) {
        compiler.Abort(ScStatus::InvalidProgram);
    }
    for (int i = 0; i < table.NumSuccs(); ++i) {
        region->caseValues.At(static_cast<uint32_t>(i)) =
            static_cast<int32_t>(table.cases.ValueAt(static_cast<uint32_t>(i)));
    }
}

}  // namespace yub::sc
