// What each arm of a branch on an integer's zero test knows: the tested channels are zero in one arm and not zero in
// the other. The facts are keys of the tested value's definition that the arm's scope enters, so that readers inside
// the arm see them (RefineByFacts). On the zero arm the facts follow the value back: through an exclusive or or a
// not-equal compare with constants, whose other operand then equals those constants. On either arm they follow it
// through a merge of an IF whose other incoming values cannot give the fact; the arm then knows the edge by which the
// merge was entered, and so what the other merges of that block hold.
//
// Only the integer tests record anything: a float that equals zero may be -0, and one that does not may be a NaN.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;

enum class FactCode : uint8_t { Zero, NonZero };

// The arm's scope enters its facts when the walk comes to it. An arm that other edges reach knows nothing.
ScBlock* ArmBlock(ScIfHeader& header, bool taken) {
    ScBlock* arm = taken ? header.thenArm : header.elseArm;
    return arm && arm != header.footer && arm->NumPreds() == 1 ? arm : nullptr;
}

// A fact about the channels `covered` of the definition's destination, on top of what the arm knows already.
ScVnKey* GetOrCreateArmFact(ScInst& def, ChannelFlags covered) {
    ScVnKey probe(&def);
    probe.selector = covered;
    ScVnTables& tables = *def.Cfg()->vnTables;
    if (const ScVnKey* known = tables.FindEquivalent(probe)) {
        return known->Clone();
    }
    ScVnKey* fact = ScVnKey::Create(&def);
    fact->selector = covered;
    return fact;
}

// The key through which readers see the value of source `index`: the one a fact must refine.
ScVnKey* TestedKey(const ScVnKey& key, int index) {
    return key.SrcKey(index);
}

// The definitions that a fact on their value says something about further back: an exclusive or and a not-equal
// compare (on the zero arm only) and the merge of an IF.
bool IsArmFactOpcode(const ScInst& def) {
    return def.Is(IrOp::Xor, IrOp::CmpNeI32) || (def.IsPhi() && def.block && def.block->IsIfFooter());
}

// Source `index` holds constants in every channel of `covered`.
bool SourceValuesMatch(const ScVnKey& key, int index, ChannelFlags covered) {
    return ChannelFlags::Where([&](int c) { return IsConstantNumber(key.SrcNumber(index, c)); }).Contains(covered);
}

class ArmFacts {
public:
    ArmFacts(ScBlock& arm, ScVnTables& tables) : arm_(arm), tables_(tables) {}

    // Records that the channels `covered` of the value that `key` numbers are zero or not, and what follows.
    void RecordArmFacts(const ScVnKey& key, ChannelFlags covered, FactCode code, int depth = 0) {
        ScInst& def = *key.inst;
        ScVnKey* fact = GetOrCreateArmFact(def, covered);
        for (int c : covered) {
            if (code == FactCode::Zero) {
                fact->dst[c].number = tables_.NumberOf(0);
            } else {
                fact->dst[c].classes.sign = SignClass::NonZero;
            }
        }
        arm_.VnScope().pendingKeys.PushBack(fact);
        if (depth < kMaxDepth) {
            Follow(key, covered, code, depth + 1);
        }
    }

private:
    static constexpr int kMaxDepth = 8;

    void Follow(const ScVnKey& key, ChannelFlags covered, FactCode code, int depth) {
        const ScInst& def = *key.inst;
        if (!IsArmFactOpcode(def)) {
            return;
        }
        if (def.IsPhi()) {
            PropagatePhiFacts(key, covered, code, depth);
        } else if (code == FactCode::Zero) {
            FollowEquality(key, covered, depth);
        }
    }

    // a ^ b and a != b are zero where a == b: with b constant there, a holds the constants.
    void FollowEquality(const ScVnKey& key, ChannelFlags covered, int depth) {
        const ScInst& def = *key.inst;
        for (int constant : {2, 1}) {
            const int other = 3 - constant;
            ScVnKey* otherKey = TestedKey(key, other);
            if (!otherKey || !SourceValuesMatch(key, constant, covered) || def.SrcHasModifier(other)) {
                continue;
            }
            const Swizzle swizzle = def.GetSrcSwizzle(other);
            ChannelFlags otherCovered;
            for (int c : covered) {
                if (!swizzle.Uses(c)) {
                    return;
                }
                otherCovered.Add(swizzle[c]);
            }
            ScVnKey* fact = GetOrCreateArmFact(*otherKey->inst, otherCovered);
            bool allZero = true;
            for (int c : covered) {
                const ValueNumber number = key.SrcNumber(constant, c);
                // Two channels that read one must agree on it.
                if (fact->dst[swizzle[c]].number != kNoNumber && fact->dst[swizzle[c]].number != number) {
                    return;
                }
                fact->dst[swizzle[c]].number = number;
                allZero &= number == tables_.NumberOf(0);
            }
            arm_.VnScope().pendingKeys.PushBack(fact);
            if (allZero && depth < kMaxDepth) {
                Follow(*otherKey, otherCovered, FactCode::Zero, depth + 1);
            }
            return;
        }
    }

    // A merge that equals zero came from an edge whose value can be zero, and one that does not from an edge whose
    // value can be other than zero. When all edges but one bring constants that cannot, the fact holds for that one.
    // The one incoming source of the merge that can carry the fact; 0 when none or more than one can.
    int FindMatchingPhiSource(const ScVnKey& key, ChannelFlags covered, FactCode code) const {
        const ValueNumber zero = tables_.NumberOf(0);
        int carrier = 0;
        for (int i : key.inst->SrcIndices()) {
            const bool excluded =
                ChannelFlags::Where([&](int c) {
                    const ValueNumber number = key.SrcNumber(i, c);
                    return IsConstantNumber(number) && (code == FactCode::Zero ? number != zero : number == zero);
                }).Contains(covered);
            if (!excluded) {
                if (carrier != 0) {
                    return 0;
                }
                carrier = i;
            }
        }
        return carrier;
    }

    void PropagatePhiFacts(const ScVnKey& key, ChannelFlags covered, FactCode code, int depth) {
        const ScInst& phi = *key.inst;
        const int carrier = FindMatchingPhiSource(key, covered, code);
        if (carrier != 0) {
            RecordMergedValues(phi, carrier);
        }
        ScVnKey* carrierKey = carrier != 0 ? TestedKey(key, carrier) : nullptr;
        if (!carrierKey || !carrierKey->inst->block || !carrierKey->inst->block->Dominates(phi.block)) {
            return;
        }
        const Swizzle swizzle = phi.GetSrcSwizzle(carrier);
        ChannelFlags carried;
        for (int c : covered) {
            if (!swizzle.Uses(c)) {
                return;
            }
            carried.Add(swizzle[c]);
        }
        RecordArmFacts(*carrierKey, carried, code, depth);
    }

    // The arm is reached only through the edge of source `carrier` of the merge: every other merge of its block holds
    // there what it reads through that edge. A value counts only where its definition is there on the arm too.
    void RecordMergedValues(const ScInst& phi, int carrier) {
        for (ScInst* other : phi.block->Insts()) {
            const ScVnKey* otherKey = other->IsPhi() && other != &phi ? other->GetVnKey() : nullptr;
            if (!otherKey || !other->IsLinked() || carrier > other->srcCount) {
                continue;
            }
            const ScInst* def = other->GetOperandDef(carrier);
            const bool available = def && def->block && def->block->Dominates(phi.block);
            const Swizzle swizzle = other->GetSrcSwizzle(carrier);
            ChannelFlags known;
            for (int c : other->writeMask.Written()) {
                const ValueNumber number = otherKey->SrcNumber(carrier, c);
                if (swizzle[c] == c && (IsConstantNumber(number) || (number >= kFirstValueNumber && available))) {
                    known.Add(c);
                }
            }
            if (known.Empty()) {
                continue;
            }
            ScVnKey* fact = GetOrCreateArmFact(*other, known);
            for (int c : known) {
                fact->dst[c].number = otherKey->SrcNumber(carrier, c);
            }
            arm_.VnScope().pendingKeys.PushBack(fact);
        }
    }

    ScBlock& arm_;
    ScVnTables& tables_;
};

}  // namespace

void ScSimplifier::RecordBranchFacts(ScVnKey& key) {
    ScInst& branch = *key.inst;
    if (!branch.Is(IrOp::IfValue) || !branch.block || !branch.block->IsIfHeader() || !branch.SrcValue(1) ||
        !IsRegisterKind(branch.SrcValue(1)->kind) || !branch.Cfg()->vnTables) {
        return;
    }
    const CompareCondition condition = GetCompareCondition(&branch);
    if (condition != CompareCondition::Zero && condition != CompareCondition::NonZero) {
        return;
    }
    ScVnKey* tested = TestedKey(key, 1);
    if (!tested) {
        return;
    }
    const Swizzle swizzle = branch.GetSrcSwizzle(1);
    ChannelFlags covered;
    for (int c : key.readChannels.ValueAt(1)) {
        if (swizzle.Uses(c)) {
            covered.Add(swizzle[c]);
        }
    }
    if (covered.Empty()) {
        return;
    }
    auto& header = static_cast<ScIfHeader&>(*branch.block);
    const bool zeroWhenTaken = condition == CompareCondition::Zero;
    ScVnTables& tables = *branch.Cfg()->vnTables;
    if (ScBlock* arm = ArmBlock(header, zeroWhenTaken)) {
        ArmFacts(*arm, tables).RecordArmFacts(*tested, covered, FactCode::Zero);
    }
    if (ScBlock* arm = ArmBlock(header, !zeroWhenTaken)) {
        ArmFacts(*arm, tables).RecordArmFacts(*tested, covered, FactCode::NonZero);
    }
}

}  // namespace yub::sc
