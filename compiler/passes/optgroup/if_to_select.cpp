// An IF whose arms hold nothing but the copies that its footer's phis choose between becomes straight code: the
// copies and the footer's instructions move into the block before the IF, each phi becomes a select on the IF's
// condition, and the empty IF is taken apart.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

// How a select stands for a branch on one value: which phi source is taken where the value is zero, and whether the
// zero test is on the bits.
struct ValueTest {
    bool thenWhenZero;
    bool integer;
};

std::optional<ValueTest> TestOfValueBranch(CompareCondition condition) {
    switch (condition) {
    case CompareCondition::FloatEqual: return ValueTest{true, false};
    case CompareCondition::FloatNotEqual: return ValueTest{false, false};
    case CompareCondition::Zero:
    case CompareCondition::IntEqual: return ValueTest{true, true};
    case CompareCondition::NonZero:
    case CompareCondition::IntNotEqual: return ValueTest{false, true};
    default: return std::nullopt;
    }
}

bool KeptInPlace(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail);
}

// The arm's copy that only this phi reads, which moves with it.
bool IsArmCopy(const ScInst* def, const ScBlock* arm) {
    if (!def || def->block != arm || !def->IsCoalescableCopy()) {
        return false;
    }
    return def->Cfg()->KeepsUseLists() ? def->users.Size() == 1 : def->HasOneUse();
}

bool ComesFromOutside(const ScInst* def, const ScIfHeader& header) {
    return def && def->block != header.thenArm && def->block != header.elseArm && def->block != &header;
}

class IfConversion {
public:
    IfConversion(ScIfHeader& header, ScCfg& cfg) : header_(header), cfg_(cfg) {}

    void Run() {
        if (!IsConvertible()) {
            return;
        }
        ScBlock& before = *header_.FirstSimplePred();
        ScInst* cond = header_.cond;
        // What the header computes besides its condition runs before the IF anyway.
        for (ScInst* inst : header_.Snapshot(cfg_.compiler.GetPassArena())) {
            if (inst != cond && !KeptInPlace(*inst)) {
                inst->RemoveFromList();
                before.AppendInst(inst);
            }
        }
        ScInst* compare = nullptr;
        Swizzle swizzle;
        bool integer = false;
        bool thenWhenZero = false;
        if (cond->Is(IrOp::IfValue)) {
            cfg_.WorkSetRemove(cond);
            const ValueTest test = *TestOfValueBranch(cond->Payload().condition);
            compare = cond->GetOperandDef(1);
            swizzle = cond->GetSrcSwizzle(1);
            integer = test.integer;
            thenWhenZero = test.thenWhenZero;
        } else {
            cfg_.WorkSetRemove(cond);
            cond->ConvertToSetCompare();
            before.AppendInst(cond);
            compare = cond;
            swizzle = Swizzle("xxxx");
        }
        // A select takes its first source where the value is not zero.
        const bool swap = (ThenSrc() == 1) == thenWhenZero;
        for (ScInst* inst : header_.footer->Snapshot(cfg_.compiler.GetPassArena())) {
            if (!inst->IsLinked() || KeptInPlace(*inst)) {
                continue;
            }
            if (inst->IsPhi()) {
                for (int k : {1, 2}) {
                    ScInst* def = inst->GetOperandDef(k);
                    if (!ComesFromOutside(def, header_)) {
                        def->RemoveFromList();
                        before.AppendInst(def);
                    }
                }
                if (swap) {
                    inst->SwapOperands(1, 2);
                }
                inst->CompareToSelect(compare, swizzle, integer);
            } else {
                inst->RemoveFromList();
            }
            before.AppendInst(inst);
        }
        header_.takenArm = TakenArm::Then;
        cfg_.CollapseIf(&header_, header_.footer);
    }

private:
    // The phi source that the then-arm supplies.
    int ThenSrc() const { return header_.footer->PredIndex(header_.thenArm) == 0 ? 1 : 2; }

    bool IsConvertible() const {
        const IfFooterBlock& footer = *header_.footer;
        if (footer.NumPreds() != 2 || footer.PredIndex(header_.thenArm) < 0 || footer.PredIndex(header_.elseArm) < 0) {
            return false;
        }
        if (!header_.ArmsAreSingleBlocks() || header_.IsShortIf() || header_.HasFlag(BlockFlag::ConditionFromFetch) ||
            !header_.FirstSimplePred() || !header_.cond) {
            return false;
        }
        const ScInst& cond = *header_.cond;
        if (cond.Is(IrOp::IfValue)) {
            // The select reads the tested value itself, so the test must read it unchanged.
            if (!TestOfValueBranch(cond.Payload().condition) || cond.SrcHasModifier(1) || !cond.GetOperandDef(1)) {
                return false;
            }
        } else if (!cond.Is(IrOp::IfCompare)) {
            return false;
        }
        int phis = 0;
        int thenCopies = 0;
        int elseCopies = 0;
        for (const ScInst* inst : header_.footer->Insts()) {
            if (KeptInPlace(*inst)) {
                continue;
            }
            if (!inst->WritesPlainRegister()) {
                return false;
            }
            if (!inst->IsPhi()) {
                continue;
            }
            if (inst->srcCount != 2) {
                return false;
            }
            ++phis;
            const ScInst* thenDef = inst->GetOperandDef(ThenSrc());
            const ScInst* elseDef = inst->GetOperandDef(3 - ThenSrc());
            if (IsArmCopy(thenDef, header_.thenArm)) {
                ++thenCopies;
            } else if (!ComesFromOutside(thenDef, header_)) {
                return false;
            }
            if (IsArmCopy(elseDef, header_.elseArm)) {
                ++elseCopies;
            } else if (!ComesFromOutside(elseDef, header_)) {
                return false;
            }
        }
        return phis > 0 && header_.thenArm->CountInsts() == thenCopies && header_.elseArm->CountInsts() == elseCopies &&
               cfg_.selectsMade + phis <= cfg_.compiler.Limits().selectRewrites;
    }

    ScIfHeader& header_;
    ScCfg& cfg_;
};

}  // namespace

void ConvertIfToSelect(ScIfHeader& header, ScCfg& cfg) {
    IfConversion(header, cfg).Run();
}

}  // namespace yub::sc
