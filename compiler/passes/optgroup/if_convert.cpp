// Straightens small IFs: both arms run one after the other, and each phi of the footer becomes a select on the IF's
// condition. The target decides which IFs qualify; the arms and the footer end up in the block before the IF.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/structure/block_cleanup.h"

namespace yub::sc {
namespace {

// The condition that holds when the two compared values change places.
constexpr CompareCondition kConditionSwap[] = {
    CompareCondition::FloatEqual,     CompareCondition::FloatNotEqual, CompareCondition::FloatLess,
    CompareCondition::FloatLessEqual, CompareCondition::FloatGreater,  CompareCondition::FloatGreaterEqual,
    CompareCondition::Zero,           CompareCondition::NonZero,
};

bool IsFloatOrdering(CompareCondition condition) {
    return condition <= CompareCondition::FloatLessEqual;
}

// What the selects test: a value (with its modifiers) against zero, or the result of a compare.
struct SelectForm {
    IrOp opcode = IrOp::SelectGeF32;
    ScInst* def = nullptr;
    Swizzle swizzle;
    bool negate = false;
    bool abs = false;
    bool thenFirst = true;     // The then-value is the select's source 2.
    bool adjust = false;       // The form of a compare IF: AdjustSelectForCompare fits the select to `condition`.
    bool makeCompare = false;  // The IF's compare becomes a set-compare that the selects test.
};

void TakeSrc(SelectForm& form, const ScInst& cond, int index) {
    // The branch tests the first channel that the swizzle names; every channel of the selects tests that one.
    form.def = cond.GetOperandDef(index);
    form.swizzle = Swizzle::Broadcast(cond.GetSrcSwizzleComp(index, 0));
    form.negate = cond.SrcNegate(index);
    form.abs = cond.SrcAbs(index);
}

// How the IF's condition is tested by a select; nothing for a condition that no select form expresses exactly.
std::optional<SelectForm> ChooseForm(ScInst& cond) {
    SelectForm form;
    const CompareCondition code = cond.Payload().condition;
    if (cond.Is(IrOp::IfValue, IrOp::IfBool)) {
        TakeSrc(form, cond, 1);
        switch (code) {
        // -|x| >= 0 holds exactly when x is zero, whatever the modifiers.
        case CompareCondition::FloatEqual:
        case CompareCondition::FloatNotEqual:
            form.negate = form.abs = true;
            form.thenFirst = code == CompareCondition::FloatEqual;
            break;
        case CompareCondition::Zero:
        case CompareCondition::NonZero:
            if (form.negate || form.abs) {
                return std::nullopt;
            }
            form.opcode = IrOp::SelectEqI32;
            form.thenFirst = code == CompareCondition::Zero;
            break;
        default: return std::nullopt;
        }
        return form.def ? std::optional(form) : std::nullopt;
    }
    if (!cond.Is(IrOp::IfCompare)) {
        return std::nullopt;
    }
    const bool zero2 = cond.SrcIsZeroConstant(2);
    const bool zero1 = !zero2 && cond.SrcIsZeroConstant(1);
    if (zero1 || zero2) {
        TakeSrc(form, cond, zero2 ? 1 : 2);
        const bool integerEquality = code == CompareCondition::IntEqual || code == CompareCondition::IntNotEqual;
        if (form.def && IsFloatOrdering(code)) {
            if (zero1) {
                cond.EditPayload().condition = kConditionSwap[static_cast<size_t>(code)];
            }
            form.adjust = true;
            return form;
        }
        if (form.def && integerEquality && !form.negate && !form.abs) {
            form.opcode = IrOp::SelectEqI32;
            form.thenFirst = code == CompareCondition::IntEqual;
            return form;
        }
        form = {};
    }
    // The other conditions are tested by a compare. A difference would not do: it is not zero for two equal
    // infinities, and flushes tiny differences to zero.
    if (code >= CompareCondition::None || !cond.GetOperandDef(1) || !cond.GetOperandDef(2)) {
        return std::nullopt;
    }
    form.makeCompare = true;
    form.opcode = IrOp::SelectEqI32;
    form.swizzle = Swizzle::Broadcast(0);
    form.thenFirst = false;
    return form;
}

class IfConverter {
public:
    explicit IfConverter(ScCfg& cfg) : cfg_(cfg), compiler_(cfg.compiler) {}

    void Run() {
        bool changed = false;
        for (ScBlock* block = cfg_.FirstBlock(); block && block->next;) {
            auto* footer = block->As<IfFooterBlock>();
            if (!footer || footer->IsShortIf()) {
                block = block->next;
                continue;
            }
            if (cfg_.ifConversionCount >= compiler_.Limits().ifConversions) {
                break;
            }
            ScBlock* before = Convert(*footer->header);
            if (!before) {
                block = block->next;
                continue;
            }
            changed = true;
            ++cfg_.ifConversionCount;
            while (before->NumSuccs() > 0 && MergeSimpleBlocks(before, before->GetSucc(0))) {
            }
            block = before;
        }
        if (changed) {
            cfg_.InvalidateBlockOrders();
            EliminateDeadCode(cfg_);
        }
    }

private:
    static bool KeptInPlace(const ScInst& inst) { return inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail); }

    // The phi source that the then-arm supplies.
    static int ThenSrc(const ScIfHeader& header) { return header.footer->PredIndex(header.thenArm) == 0 ? 1 : 2; }

    static bool HasPlainShape(const ScIfHeader& header) {
        const IfFooterBlock& footer = *header.footer;
        if (header.IsShortIf() || !header.cond || header.NumPreds() != 1 || !header.GetPred(0)->IsSimple() ||
            footer.NumPreds() != 2 || footer.PredIndex(header.thenArm) < 0 || footer.PredIndex(header.elseArm) < 0 ||
            footer.NumSuccs() != 1) {
            return false;
        }
        for (const ScInst* inst : footer.Insts()) {
            if (inst->IsPhi() && (inst->srcCount != 2 || !inst->WritesPlainRegister())) {
                return false;
            }
        }
        return true;
    }

    // The block before the IF, into which the IF went; null when the IF stays.
    ScBlock* Convert(ScIfHeader& header) {
        bool viaContinue = false;
        if (!HasPlainShape(header) || header.IsEmptyDiamond(viaContinue) || !cfg_.Target().CanFlattenIf(header)) {
            return nullptr;
        }
        ScInst* cond = header.cond;
        const CompareCondition code = cond->Payload().condition;
        std::optional<SelectForm> chosen = ChooseForm(*cond);
        if (!chosen) {
            cond->EditPayload().condition = code;
            return nullptr;
        }
        SelectForm form = *chosen;
        ScBlock& before = *header.GetPred(0);
        const int thenSrc = ThenSrc(header);
        IfFooterBlock& footer = *header.footer;
        ArenaVector<ScInst*> phis(compiler_.GetPassArena());
        for (ScInst* inst : footer.Insts()) {
            if (inst->IsPhi()) {
                phis.PushBack(inst);
            }
        }

        // What the header computes besides its condition, then both arms.
        for (ScBlock* from : {static_cast<ScBlock*>(&header), header.thenArm, header.elseArm}) {
            for (ScInst* inst : from->Snapshot(compiler_.GetPassArena())) {
                if (inst != cond && inst->IsLinked() && !KeptInPlace(*inst)) {
                    inst->RemoveFromList();
                    before.AppendInst(inst);
                }
            }
        }
        if (form.makeCompare && !phis.Empty()) {
            cfg_.WorkSetRemove(cond);
            cond->ConvertToSetCompare();
            before.AppendInst(cond);
            form.def = cond;
        }
        for (ScInst* phi : phis) {
            MakeSelect(*phi, form, *cond, thenSrc, before);
        }
        for (ScInst* inst : footer.Snapshot(compiler_.GetPassArena())) {
            if (inst->IsLinked() && !KeptInPlace(*inst)) {
                inst->RemoveFromList();
                before.AppendInst(inst);
            }
        }
        header.takenArm = TakenArm::Then;
        cfg_.CollapseIf(&header, &footer);
        return &before;
    }

    // The phi becomes the select in its own storage, so that its readers read the select.
    void MakeSelect(ScInst& phi, const SelectForm& form, const ScInst& cond, int thenSrc, ScBlock& before) {
        const OperandRecord thenValue = phi.Src(thenSrc);
        const OperandRecord elseValue = phi.Src(3 - thenSrc);
        const WriteMask mask = phi.writeMask;
        const bool feedsOutput = phi.HasFlag(InstFlag::FeedsOutput);
        const SourcePos pos = phi.srcPos;
        Swizzle swizzle = form.swizzle;
        for (int c = 0; c < kNumChannels; ++c) {
            if (!mask.Writes(c)) {
                swizzle[c] = kSelectNone;
            }
        }
        phi.UnregisterAsUser();
        phi.DropUseCounts();
        phi.RemoveFromList();
        cfg_.WorkSetRemove(&phi);

        phi.Reconstruct(form.opcode);
        phi.SetFlag(InstFlag::FeedsOutput, feedsOutput);
        phi.srcPos = pos.IsSet() ? pos : cond.srcPos;
        phi.SetFreshTempDst();
        phi.writeMask = mask;
        phi.srcCount = 3;
        const OperandRecord& first = form.thenFirst ? thenValue : elseValue;
        const OperandRecord& second = form.thenFirst ? elseValue : thenValue;
        phi.ReplaceOperandDef(1, form.def);
        if (!cfg_.KeepsUseLists()) {
            form.def->AddUse();
        }
        phi.SetSrcSwizzle(1, swizzle);
        phi.SetSrcNegate(1, form.negate);
        phi.SetSrcAbs(1, form.abs);
        phi.ReplaceOperandDef(2, first.def);
        phi.SetSrcSwizzle(2, first.swizzle);
        phi.ReplaceOperandDef(3, second.def);
        phi.SetSrcSwizzle(3, second.swizzle);
        if (form.adjust) {
            ScInst::AdjustSelectForCompare(cond, phi);
        }
        before.AppendInst(&phi);
    }

    ScCfg& cfg_;
    ScCompiler& compiler_;
};

}  // namespace

void ScInst::AdjustSelectForCompare(const ScInst& compare, ScInst& select) {
    switch (compare.Payload().condition) {
    case CompareCondition::FloatEqual:
        select.SetSrcNegate(1);
        select.SetSrcAbs(1);
        break;
    case CompareCondition::FloatNotEqual:
        select.SetSrcNegate(1);
        select.SetSrcAbs(1);
        select.SwapOperands(2, 3);
        break;
    // The strict orderings take the strict select: with a NaN, neither x > 0 nor x < 0 holds, and the select on
    // x >= 0 would take the other value.
    case CompareCondition::FloatGreater: select.SetOpcode(IrOp::SelectGtF32); break;
    case CompareCondition::FloatLess:
        select.SetOpcode(IrOp::SelectGtF32);
        select.SetSrcNegate(1, !select.SrcNegate(1));
        break;
    case CompareCondition::FloatGreaterEqual: break;
    case CompareCondition::FloatLessEqual: select.SetSrcNegate(1, !select.SrcNegate(1)); break;
    default: break;
    }
}

void ScCfg::IfConvert() {
    IfConverter(*this).Run();
}

}  // namespace yub::sc
