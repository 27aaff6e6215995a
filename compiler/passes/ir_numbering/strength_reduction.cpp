#include "compiler/passes/ir_numbering/strength_reduction.h"

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

bool IsMultiply(IrOp opcode) {
    return opcode == IrOp::MulLoI32 || opcode == IrOp::MulLoU32;
}

bool IsFloatAdd(IrOp opcode) {
    return opcode == IrOp::AddF32 || opcode == IrOp::VliwAddF32;
}

// A reduced value is a new induction variable, so the operation must distribute over its step: integer operations
// over an integer add, float adds over a float add.
bool DistributesOver(IrOp opcode, const ScInst& step) {
    return IsFloatAdd(opcode) ? IsFloatAdd(step.Opcode()) : step.Is(IrOp::AddI32);
}

// The one channel that the source delivers to the instruction; -1 when it delivers several.
int ReadChannel(const ScInst& inst, int index) {
    Swizzle swizzle = inst.GetSrcSwizzle(index);
    for (int c : ~inst.SrcChannelsReadByOpcode(index, inst.writeMask)) {
        swizzle[c] = kSelectNone;
    }
    const int channel = SwizzleReplicatedChannel(swizzle);
    return channel >= 0 && channel < kNumChannels ? channel : -1;
}

// Reads channel `channel` in its first component, and nothing in the others.
Swizzle FirstComponentReads(int channel) {
    return Swizzle(channel, kSelectNone, kSelectNone, kSelectNone);
}

int ChannelOf(Swizzle swizzle) {
    return swizzle[0];
}

// As many buckets as the program has values.
uint32_t BucketCount(const ScCfg& cfg) {
    const auto* entry = cfg.entryBlock->As<ScFunctionEntry>();
    return std::bit_ceil(std::max(1u, entry ? entry->instTotal : 1u));
}

}  // namespace

int ReduceLoopStrength(ScCfg& cfg) {
    auto* pass = cfg.compiler.GetPassArena().New<ScStrengthReducePass>(cfg);
    pass->RunAll();
    return pass->replaced;
}

ScStrengthReducePass::ScStrengthReducePass(ScCfg& cfg)
    : ScCountedLoopPass(cfg),
      reduced_(cfg.compiler.GetPassArena(), BucketCount(cfg)),
      work_(cfg.compiler.GetPassArena()) {}

// The channels are compared as the replicated channel that each swizzle reads, and hashed the same way.
bool ScStrengthReducePass::Reduced::operator==(const Reduced& other) const {
    return opcode == other.opcode && iv == other.iv && invariant == other.invariant &&
           ChannelOf(ivSwizzle) == ChannelOf(other.ivSwizzle) &&
           ChannelOf(invariantSwizzle) == ChannelOf(other.invariantSwizzle);
}

uint32_t ScStrengthReducePass::ReducedHash::Hash(const Reduced& key) {
    return static_cast<uint32_t>(key.opcode) + key.iv->id + ChannelOf(key.ivSwizzle) + key.invariant->id +
           ChannelOf(key.invariantSwizzle);
}

void ScStrengthReducePass::Prepare() {
    PrepareGraph(true);
}

void ScStrengthReducePass::ComponentDone() {
    ClearComponentState();
    SetHeaderOfMembers(members[0]);
    if (IsInductionCycle()) {
        // The entries stay, so that later components see these instructions as this variable's.
        return;
    }
    SetHeaderOfMembers(nullptr);
    for (ScInst* member : members) {
        int a = 0;
        int b = 0;
        if (MatchMultiply(member, a, b) || (member->HasFlag(InstFlag::FeedsAddress) && MatchAddress(member, a, b))) {
            Replace(member, a, b);
            ++replaced;
        }
    }
}

bool ScStrengthReducePass::MatchMultiply(ScInst* inst, int& a, int& b) const {
    return IsMultiply(inst->Opcode()) && MatchOperands(inst, a, b);
}

// Float adds are reassociated by the reduction, which changes their rounding: only where exactness is not asked for.
bool ScStrengthReducePass::MatchAddress(ScInst* inst, int& a, int& b) const {
    const bool admitted = inst->Is(IrOp::AddI32, IrOp::MulLoI32, IrOp::MulLoU32) ||
                          (IsFloatAdd(inst->Opcode()) && !rules::IsStrict(*inst));
    return admitted && inst->WrittenChannelCount() == 1 && MatchOperands(inst, a, b);
}

bool ScStrengthReducePass::MatchOperands(ScInst* inst, int& a, int& b) const {
    if (!inst->IsLinked() || inst->NumSrcs() != 2 || inst->HasOutputModifiers()) {
        return false;
    }
    const auto matches = [&](int iv, int other) {
        const ScInst* def = inst->GetOperandDef(iv);
        const ScInst* merge = def ? HeaderOf(def) : nullptr;
        return merge && IsInvariant(inst->GetOperandDef(other), merge) && IsInLoop(inst, merge);
    };
    if (matches(1, 2)) {
        a = 1;
        b = 2;
    } else if (matches(2, 1)) {
        a = 2;
        b = 1;
    } else {
        return false;
    }
    const ScInst* merge = HeaderOf(inst->GetOperandDef(a));
    // The channel that the operand reads is followed to the step: each channel is a variable of its own, and one that
    // a partial write on the way leaves to its tied value does not change there, so it is no variable of that step.
    int channel = ReadChannel(*inst, a);
    if (channel < 0 || ReadChannel(*inst, b) < 0) {
        return false;
    }
    // A copy that reads no channel there leaves nothing to follow, and the read is not reduced.
    const auto carried = [&channel](const ScInst& def) {
        return channel < 0 || channel >= kNumChannels || (def.HasTiedSrc() && !def.writeMask.Written().Has(channel));
    };
    const ScInst* at = inst->GetOperandDef(a);
    bool delivered = !carried(*at);
    while (delivered && at != merge && IsCopyLike(*at) && at->GetOperandDef(1)) {
        channel = at->GetSrcSwizzleComp(1, channel);
        at = at->GetOperandDef(1);
        delivered = !carried(*at);
    }
    const ScInst* ivStep = merge->GetOperandDef(2);
    if (delivered && at == merge) {
        channel = merge->GetSrcSwizzleComp(2, channel);
        delivered = ivStep && !carried(*ivStep);
        while (delivered && IsCopyLike(*ivStep) && ivStep->GetOperandDef(1)) {
            channel = ivStep->GetSrcSwizzleComp(1, channel);
            ivStep = ivStep->GetOperandDef(1);
            delivered = !carried(*ivStep);
        }
    } else if (delivered) {
        while (ivStep && IsCopyLike(*ivStep) && ivStep->GetOperandDef(1)) {
            ivStep = ivStep->GetOperandDef(1);
        }
    }
    // The new variable writes one channel, so each operand must deliver one.
    return !inst->SrcHasModifier(a) && !inst->SrcHasModifier(b) && ivStep && delivered &&
           DistributesOver(inst->Opcode(), *ivStep) && !ivStep->HasOutputModifiers();
}

bool ScStrengthReducePass::IsInLoop(const ScInst* inst, const ScInst* merge) const {
    const auto* loop = merge->block->As<ScLoopHeader>();
    return loop && view->Dominates(merge->block, inst->block) &&
           !(loop->postFooter && view->Dominates(loop->postFooter, inst->block));
}

void ScStrengthReducePass::Replace(ScInst* inst, int a, int b) {
    ScInst* iv = inst->GetOperandDef(a);
    work_.PushBack({{inst->Opcode(), iv, FirstComponentReads(ReadChannel(*inst, a)), inst->GetOperandDef(b),
                     FirstComponentReads(ReadChannel(*inst, b))},
                    inst,
                    1});
    ReduceAll();
    ScInst* tied = inst->GetTiedDef();
    inst->SetOpcodeAndTrim(IrOp::Mov);
    Swizzle swizzle = kUnusedSwizzle;
    for (int c : inst->writeMask.Written()) {
        swizzle[c] = kChannelX;
    }
    inst->SetSrcSwizzle(1, swizzle);
    inst->SetSrcNegate(1, false);
    inst->SetSrcAbs(1, false);
    if (tied) {
        inst->SetTiedDef(tied);
    }
    SetHeader(inst, HeaderOf(iv));
}

void ScStrengthReducePass::ReduceAll() {
    while (!work_.Empty()) {
        Reduce(work_.PopBack());
    }
}

void ScStrengthReducePass::PointAt(ScInst* user, int index, ScInst* def) const {
    if (user->HasFlag(InstFlag::FeedsOutput)) {
        def->SetFlag(InstFlag::FeedsOutput);
    }
    user->ReplaceOperandDef(index, def);
    user->SetSrcSwizzle(index, FirstComponentReads(kChannelX));
    if (!cfg.KeepsUseLists()) {
        def->AddUse();
    }
}

void ScStrengthReducePass::StripCopies(ScInst*& def, Swizzle& swizzle, const ScInst* within) const {
    while (IsCopyLike(*def) && HeaderOf(def) && (!within || HeaderOf(def) == within) && def->GetOperandDef(1)) {
        swizzle = FirstComponentReads(def->GetSrcSwizzleComp(1, ChannelOf(swizzle)));
        def = def->GetOperandDef(1);
    }
}

void ScStrengthReducePass::Reduce(const Work& work) {
    if (ScInst* found = reduced_.Find(work.what)) {
        PointAt(work.user, work.index, found);
        return;
    }
    Reduced what = work.what;
    StripCopies(what.iv, what.ivSwizzle, nullptr);
    ScInst* v = what.iv;
    ScInst* y = v->Clone();
    y->SetFreshTempDst();
    y->writeMask = WriteMask::Only(kChannelX);
    if (y->HasTiedSrc()) {
        y->RemoveTiedSrc(false);
    }
    if (cfg.KeepsUseLists()) {
        y->RegisterAsUser();
    } else {
        for (int k : y->SrcIndices()) {
            if (ScInst* def = y->GetOperandDef(k)) {
                def->AddUse();
            }
        }
    }
    y->SetFlag(InstFlag::FeedsOutput, work.user->HasFlag(InstFlag::FeedsOutput));
    PointAt(work.user, work.index, y);
    reduced_.Set(what, y);
    v->block->InsertInstAfter(v, y);
    SetHeader(y, HeaderOf(v));

    const ScInst* cycle = HeaderOf(v);
    for (int k : y->OwnSrcIndices()) {
        ScInst* s = y->GetOperandDef(k);
        if (!s) {
            continue;
        }
        Swizzle ss = FirstComponentReads(y->GetSrcSwizzleComp(k, ChannelOf(what.ivSwizzle)));
        StripCopies(s, ss, cycle);
        const Reduced operation{what.opcode, s, ss, what.invariant, what.invariantSwizzle};
        if (HeaderOf(s) && HeaderOf(s) == cycle) {
            work_.PushBack({operation, y, k});
        } else if (IsMultiply(what.opcode) || y->IsPhi()) {
            if (ScInst* found = reduced_.Find(operation)) {
                PointAt(y, k, found);
            } else if (HeaderOf(s) && IsInvariant(what.invariant, HeaderOf(s))) {
                work_.PushBack({operation, y, k});
            } else if (HeaderOf(what.invariant) && IsInvariant(s, HeaderOf(what.invariant))) {
                work_.PushBack({{what.opcode, what.invariant, what.invariantSwizzle, s, ss}, y, k});
            } else {
                Apply(operation, y, k, cycle->block);
            }
        } else {
            // The step of an add keeps its own increment.
            y->SetSrcSwizzle(k, ss);
        }
    }
}

// An operand inside the loop is a chain of copies of a literal (IsInvariant); the whole chain goes before the loop,
// so that each copy stays after its source.
void ScStrengthReducePass::Hoist(ScInst* operand, ScBlock* header, ScBlock* preheader) const {
    ArenaVector<ScInst*> chain(cfg.compiler.GetPassArena());
    for (ScInst* copy = operand; copy && !copy->IsLiteralDef() && !view->Dominates(copy->block, header);
         copy = copy->GetOperandDef(1)) {
        chain.PushBack(copy);
    }
    for (uint32_t i = chain.Size(); i-- > 0;) {
        chain[i]->RemoveFromList();
        preheader->AppendInst(chain[i]);
    }
}

void ScStrengthReducePass::Apply(const Reduced& what, ScInst* user, int index, ScBlock* header) {
    ScInst* s = what.iv;
    ScInst* r = what.invariant;
    ScInst* y = ScInst::Create(what.opcode, &cfg.compiler);
    y->SetFreshTempDst();
    y->writeMask = WriteMask::Only(kChannelX);
    y->ReplaceOperandDef(1, s);
    y->ReplaceOperandDef(2, r);
    y->srcCount = std::max(y->srcCount, 2);
    // A multiply computes one channel, and reads its first source in the last component of the swizzle.
    y->SetSrcSwizzle(1, IsMultiply(what.opcode)
                            ? Swizzle(kSelectNone, kSelectNone, kSelectNone, ChannelOf(what.ivSwizzle))
                            : what.ivSwizzle);
    y->SetSrcSwizzle(2, what.invariantSwizzle);
    if (!cfg.KeepsUseLists()) {
        s->AddUse();
        r->AddUse();
    }
    reduced_.Set(what, y);
    SetHeader(y, nullptr);

    ScBlock* preheader = header->GetPred(0);
    for (ScInst* operand : {s, r}) {
        Hoist(operand, header, preheader);
    }
    ScBlock* place = nullptr;
    if (s->IsLiteralDef() && r->IsLiteralDef()) {
        place = preheader;
    } else if (s->IsLiteralDef() || r->IsLiteralDef()) {
        place = s->IsLiteralDef() ? r->block : s->block;
    } else {
        place = view->Dominates(s->block, r->block) ? r->block : s->block;
    }
    if (place->IsLoopHeader() && !y->IsPhi()) {
        place->FirstSimpleSucc()->InsertInstAtTop(y);
    } else {
        place->AppendInst(y);
    }
    y->SetFlag(InstFlag::FeedsOutput, user->HasFlag(InstFlag::FeedsOutput));
    PointAt(user, index, y);
}

}  // namespace yub::sc
