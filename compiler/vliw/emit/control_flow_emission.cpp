// Structured control flow: IFs, loops, breaks and continues, jump tables, calls and subroutines.
//
// A structure takes one of two forms. The stack form keeps the lanes of an arm on the wave's control-flow stack
// (push, else and pop words, loop words). The counter form, taken once the stack is one entry short of full, keeps in
// the w channel of a scratch register, per lane, how many enclosing conditions are false: the instructions inside
// run under predicate select 3 (those of a lane whose counter is 0) and plain jumps leave the loops.

#include <algorithm>
#include <bit>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

using vliw::VliwCfRole;
using vliw::VliwClauseOp;
using vliw::VliwSelect;
using vliw::VliwWord64;

namespace {

// Stack units a loop and a call take.
constexpr int32_t kLoopStackUnits = 1;
constexpr int32_t kCallStackUnits = 1;
constexpr uint32_t kDefaultStackEntries = 16;
// The deepest stack a loop with its own loop constant may start under.
constexpr int32_t kLoopConstantStackLimit = 31;
constexpr uint32_t kCompareChannel = 0;
constexpr uint32_t kCounterChannel = 3;
constexpr uint32_t kFloatZero = 0;
constexpr uint32_t kFloatOne = 0x3F800000;
// The predicate selects of the counter form: lanes whose counter is 0, and (in an else of one level) the others.
constexpr uint32_t kSelectCounterZero = 3;
constexpr uint32_t kSelectCounterNonZero = 2;
// The barrier's words: the index modes of its counter (the group's registers, or with more groups in flight than
// one, the registers of every group), the read order of its words that read the counter, and the predicate select
// of the lanes whose predicate is set.
constexpr uint32_t kGroupIndexMode = 5;
constexpr uint32_t kSimdIndexMode = 6;
constexpr uint32_t kBarrierBankSwizzle = 5;
constexpr uint32_t kPredicateTrue = 3;

bool SetsPredicate(IrOp op) {
    return IsInRange(op, IrOp::PredPushEqF32, IrOp::PredPushGeF32) ||
           IsInRange(op, IrOp::PredSetEqF32, IrOp::PredRestore) ||
           IsInRange(op, IrOp::PredSetEqI32, IrOp::PredSetNeI32) ||
           IsInRange(op, IrOp::PredPushEqI32, IrOp::PredPushGeI32);
}

bool HasInsts(const ScBlock& block) {
    return block.FirstInst() != nullptr;
}

// A block holds nothing that runs: no live instruction but phis and markers.
bool HoldsOnlyMarkers(const ScBlock& block) {
    for (const ScInst* inst : block.Insts()) {
        if (!inst->IsPhi() && !inst->HasFlag(InstFlag::Pseudo)) {
            return false;
        }
    }
    return true;
}

// How an IF's relation is computed: `stack` is the predicate-set opcode, `compare` and `combine` those of the counter
// form, `single` the counter form's one-source opcode; `swap` exchanges the two sources.
struct RelationRow {
    IrOp stack;
    IrOp compare;
    IrOp combine;
    IrOp single;
    bool swap;
};

std::optional<RelationRow> RelationOf(CompareCondition relation) {
    using enum IrOp;
    switch (relation) {
    case CompareCondition::FloatEqual: return RelationRow{PredSetEqF32, SetEqF32, PredPushNeF32, PredPushEqF32, false};
    case CompareCondition::FloatNotEqual:
        return RelationRow{PredSetNeF32, SetNeF32, PredPushNeF32, PredPushNeF32, false};
    case CompareCondition::FloatGreater:
        return RelationRow{PredSetGtF32, SetGtF32, PredPushNeF32, PredPushGtF32, false};
    case CompareCondition::FloatGreaterEqual:
        return RelationRow{PredSetGeF32, SetGeF32, PredPushNeF32, PredPushGeF32, false};
    case CompareCondition::FloatLess: return RelationRow{PredSetGtF32, SetGtF32, PredPushNeF32, PredPushGtF32, true};
    case CompareCondition::FloatLessEqual:
        return RelationRow{PredSetGeF32, SetGeF32, PredPushNeF32, PredPushGeF32, true};
    case CompareCondition::Zero:
    case CompareCondition::IntEqual: return RelationRow{PredSetEqI32, CmpEqI32, PredPushNeI32, PredPushEqI32, false};
    case CompareCondition::NonZero:
    case CompareCondition::IntNotEqual: return RelationRow{PredSetNeI32, CmpNeI32, PredPushNeI32, PredPushNeI32, false};
    case CompareCondition::SignedGreater:
        return RelationRow{PredSetGtI32, CmpGtI32, PredPushNeI32, PredPushGtI32, false};
    case CompareCondition::SignedGreaterEqual:
        return RelationRow{PredSetGeI32, CmpGeI32, PredPushNeI32, PredPushGeI32, false};
    case CompareCondition::SignedLess: return RelationRow{PredSetGtI32, CmpGtI32, PredPushNeI32, PredPushGtI32, true};
    case CompareCondition::SignedLessEqual:
        return RelationRow{PredSetGeI32, CmpGeI32, PredPushNeI32, PredPushGeI32, true};
    default: return std::nullopt;
    }
}

}  // namespace

// Helpers.

int32_t VliwAssembler::StackEntryLimit() const {
    const uint32_t entries = target.Record().stackEntryLimit;
    return static_cast<int32_t>(entries ? entries : kDefaultStackEntries);
}

int32_t VliwAssembler::StackEntriesInUse() const {
    // Units of the stack to one entry: four of a 64-lane wave, eight of a narrower one.
    const int32_t units = target.WaveSize() == 64 ? 4 : 8;
    return (cfStackDepth + cfStackBase - 1 + units) / units;
}

// The jumps and elses of an IF whose condition a fetch address depends on run on the lanes that only help with
// derivatives too: they must not carry the valid-pixel mark.
void VliwAssembler::NoteNoPixelFlag(ScIfHeader& header, const ScInst& cond) {
    if (cond.HasFlag(InstFlag::FeedsFetch)) {
        header.SetFlag(BlockFlag::NoPixelFlag);
    }
}

bool VliwAssembler::IsCounterForm(const ScBlock& block) const {
    return block.HasFlag(BlockFlag::CounterForm);
}

int32_t VliwAssembler::IfNesting(const ScIfHeader& header) const {
    int32_t depth = 0;
    for (const ScIfHeader* outer = header.outerIf; outer; outer = outer->outerIf) {
        ++depth;
    }
    return depth;
}

uint32_t VliwAssembler::DefaultLoopConstant() const {
    return static_cast<uint32_t>(std::max(compiler.ir.loopConstNumber, 0));
}

uint32_t VliwAssembler::LoopConstantOf(const ScLoopHeader& header) const {
    return static_cast<uint32_t>(header.LoopConstNumber());
}

ScInst* VliwAssembler::GetScratchInst() {
    if (scratchInst) {
        return scratchInst;
    }
    // The register above every one the program reads or writes: the allocation left it free.
    ScCfg& cfg = Cfg();
    int32_t highest = -1;
    const auto note = [&](const ScInst& inst) {
        if (inst.HasDst() && IsRegisterKind(inst.DstKind())) {
            highest = std::max(highest, RaPhysReg(cfg, inst));
        }
    };
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            note(*inst);
            for (int i = 1; i <= inst->srcCount; ++i) {
                if (const ScInst* def = inst->GetOperandDef(i)) {
                    note(*def);
                }
            }
        }
    }
    for (const int32_t reg : cfg.numberReg) {
        highest = std::max(highest, reg);
    }
    const int32_t reg = highest + 1;
    // The two registers at the top take the results that nothing reads.
    constexpr int32_t kDiscardRegisters = 2;
    if (reg >=
        std::min(target.RegisterBudget(), static_cast<int32_t>(vliw::VliwSelect::kRegisterCount) - kDiscardRegisters)) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    scratchInst = ScInst::Create(IrOp::SystemValue, &compiler, true);
    scratchInst->SetOperandNumKind(0, reg, OperandKind::Temp);
    scratchInst->SetFlag({InstFlag::HasDst, InstFlag::NotAllocated});
    scratchInst->writeMask = "xyzw";
    return scratchInst;
}

ScInst* VliwAssembler::NewScratchOp(IrOp opcode, uint32_t channel) {
    ScInst* inst = ScInst::Create(opcode, &compiler, true);
    inst->SetOperandNumKind(0, GetScratchInst()->DstNumber(), OperandKind::Temp);
    inst->SetFlag({InstFlag::HasDst, InstFlag::NotAllocated});
    inst->writeMask = WriteMask::Only(static_cast<int>(channel));
    return inst;
}

void VliwAssembler::ReadScratch(ScInst& inst, int record, uint32_t channel) {
    ScInst* scratch = GetScratchInst();
    inst.SetOperandDef(record, scratch);
    inst.SetOperandNumKind(record, scratch->DstNumber(), OperandKind::Temp);
    const auto c = static_cast<uint8_t>(channel);
    inst.SetSrcSwizzle(record, Swizzle{c, c, c, c});
    inst.srcCount = std::max(inst.srcCount, record);
}

// The literal comes from the program's pool, as every other literal does: a word made here may go into a block, and
// the literal it reads must then be in the program too. The pool numbers a literal made this late as it numbers the
// others.
void VliwAssembler::ReadLiteral(ScInst& inst, int record, uint32_t bits) {
    const LiteralComponent component{LiteralType::Float, bits};
    const LiteralInstRef literal = Cfg().valueTable->GetOrCreateLiteralInst(std::span(&component, 1));
    inst.SetOperandDef(record, literal.inst);
    inst.SetOperandNumKind(record, literal.inst->DstNumber(), OperandKind::Literal);
    const uint8_t c = literal.swizzle[0];
    inst.SetSrcSwizzle(record, Swizzle{c, c, c, c});
    inst.srcCount = std::max(inst.srcCount, record);
}

ScInst* VliwAssembler::NewPredicateOp(IrOp opcode) {
    ScInst* inst = ScInst::Create(opcode, &compiler, true);
    inst->SetOperandNumKind(0, 0, OperandKind::Predicate);
    inst->SetFlag(InstFlag::HasDst);
    inst->writeMask = WriteMask::Only(0);
    return inst;
}

void VliwAssembler::ClearAluGroup() {
    slotWord.fill({});
    slotMask = 0;
    scalarHoldsVectorOp = 0;
}

void VliwAssembler::EmitAluInstAlone(ScInst& inst) {
    if (clauseKind != VliwClauseKind::kAlu && clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    // A group of five words and two literal words must still fit the clause.
    if (clauseLastAluWord + 1 + kSlotCount + 2 > static_cast<int32_t>(kClauseWordLimit)) {
        FlushClause();
    }
    ClearAluGroup();
    EmitAluInst(inst);
    clauseKind = VliwClauseKind::kAlu;
    FlushAluGroup();
    ++statGeneratedInsts;
}

void VliwAssembler::SetPredicateSelect(ScBlock& block, uint32_t value) {
    for (ScInst* inst : block.Insts()) {
        if (inst->IsPhi()) {
            continue;
        }
        inst->predicateSelect = SetsPredicate(inst->Opcode()) ? 0 : static_cast<uint8_t>(value);
    }
}

bool VliwAssembler::TryJoinFirstGroup(ScBlock& block, ScInst& inst) {
    for (int i = 1; i <= inst.NumSrcs(); ++i) {
        const ScInst* def = inst.GetOperandDef(i);
        if (def &&
            (def->DstKind() == OperandKind::ConstCache || def->DstKind() == OperandKind::ConstCacheLoopIndexed)) {
            return false;
        }
    }
    // The instructions the emitters join change the predicate, which the members of the group would read as it was
    // before the group: only a block with nothing to run takes them.
    if (!HoldsOnlyMarkers(block)) {
        return false;
    }
    inst.SetFlag(InstFlag::GroupStart);
    block.PrependInst(&inst);
    return true;
}

uint32_t VliwAssembler::EmitPredicatePush(uint32_t select) {
    ScInst* predicate = NewPredicateOp(select == kSelectCounterZero ? IrOp::PredSetEqF32 : IrOp::PredSetNeF32);
    ReadScratch(*predicate, 1, kCounterChannel);
    ReadLiteral(*predicate, 2, kFloatZero);
    EmitAluInstAlone(*predicate);
    FlushClause();
    fields_->SetClauseOpcode(main_.cf->Back().w, static_cast<uint32_t>(VliwClauseOp::AluPushBefore));
    AddCfStackDepth(PushCost(), true);
    return EmitPopWord();
}

// Jumps and loops.

uint32_t VliwAssembler::EmitJump() {
    FlushClause();
    VliwWord64 word;
    fields_->SetCfConst(word.w, 0);
    fields_->SetCfOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::Jump)));
    fields_->SetCfCond(word.w, static_cast<uint32_t>(vliw::VliwCfCond::Always));
    SetCfBit31(word.w);
    AppendCfWord(word);
    return main_.cf->Count() - 1;
}

uint32_t VliwAssembler::EmitCondJump(bool invert, uint32_t reg, bool always) {
    FlushClause();
    if (target.NeedsCfNopAfterLanding() && !cfTargetPending.Empty()) {
        AppendCfWord({});
    }
    VliwWord64 word;
    fields_->SetCfConst(word.w, reg);
    fields_->SetCfOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::Jump)));
    const vliw::VliwCfCond cond = always   ? vliw::VliwCfCond::Active
                                  : invert ? vliw::VliwCfCond::BoolSet
                                           : vliw::VliwCfCond::BoolClear;
    fields_->SetCfCond(word.w, static_cast<uint32_t>(cond));
    SetCfBit31(word.w);
    AppendCfWord(word);
    return main_.cf->Count() - 1;
}

void VliwAssembler::EmitLoopStart(uint32_t constant, bool rep, bool usesDefault, bool pixel) {
    FlushClause();
    VliwWord64 word;
    fields_->SetCfConst(word.w, constant);
    const VliwCfRole role = usesDefault ? VliwCfRole::LoopStartDefault
                            : rep       ? VliwCfRole::RepStart
                                        : VliwCfRole::LoopStart;
    fields_->SetCfOpcode(word.w, fields_->CfOpcodeFor(role));
    fields_->SetCfValidPixelMode(word.w, pixel);
    fields_->SetCfCond(word.w, 0);
    SetCfBit31(word.w);
    AppendCfWord(word);
    loopStartStack.PushBack(LabelHere());
}

void VliwAssembler::EmitLoopHeader(ScLoopHeader& header) {
    // As at an IF: the loop of a fetch address runs on the helping lanes too.
    const bool pixel = pixelFlags && !(header.control && header.control->HasFlag(InstFlag::FeedsFetch));
    loopExitLists.PushBack(compiler.GetPassArena().New<ArenaVector<uint32_t>>(compiler.GetPassArena()));
    openStructures.PushBack({&header, false});
    const uint32_t outer = predSelStack.Back();
    SetPredicateSelect(header, outer);
    const int32_t q = StackEntriesInUse();
    const int32_t limit = StackEntryLimit();
    const bool usesDefault = header.noCounter;
    if (q >= limit - 1 || (!usesDefault && !header.isRep && q > kLoopConstantStackLimit)) {
        compiler.Abort(ScStatus::LoopsTooDeep);
    }
    if (usesDefault && q == limit - 2) {
        header.SetFlag(BlockFlag::CounterForm);
    }
    if (!usesDefault || !IsCounterForm(header)) {
        header.SetFlag(BlockFlag::CounterForm, false);
        cfStackDepth += kLoopStackUnits;
        cfStackMax = std::max(cfStackMax, cfStackDepth + cfStackBase);
        cfStackDepthMax = std::max(cfStackDepthMax, cfStackDepth);
        EmitBlockInsts(header);
        if (usesDefault) {
            EmitLoopStart(DefaultLoopConstant(), false, true, pixel);
        } else {
            EmitLoopStart(LoopConstantOf(header), header.isRep, false, pixel);
        }
        return;
    }
    // Lanes outside the loop's region count one level more; at the top every lane enters.
    const auto enter = [&](bool fromCounter) {
        ScInst* inst = NewScratchOp(IrOp::PredPushEqF32, kCounterChannel);
        if (fromCounter) {
            ReadScratch(*inst, 1, kCounterChannel);
        } else {
            ReadLiteral(*inst, 1, kFloatZero);
        }
        ReadLiteral(*inst, 2, kFloatZero);
        return inst;
    };
    header.AppendInst(enter(outer != 0));
    ++statGeneratedInsts;
    EmitBlockInsts(header);
    FlushClause();
    loopStartStack.PushBack(LabelHere());
    predSelStack.PushBack(kSelectCounterZero);
    if (header.continueCount > 0) {
        // A level of its own for the lanes that continue, entered again on every trip.
        predSelStack.PushBack(kSelectCounterZero);
        EmitAluInstAlone(*enter(true));
    }
}

void VliwAssembler::EmitLoopFooter(ScBlock& block) {
    ScLoopHeader& header = *block.As<LoopFooterBlock>()->header;
    if (!IsCounterForm(header)) {
        cfStackDepth -= kLoopStackUnits;
        SetPredicateSelect(block, predSelStack.Back());
        EmitBlockInsts(block);
        const uint32_t start = loopStartStack.PopBack();
        FlushClause();
        VliwWord64 word;
        fields_->SetCfOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::LoopEnd)));
        fields_->SetCfConst(word.w, header.noCounter ? DefaultLoopConstant() : LoopConstantOf(header));
        fields_->SetCfCond(word.w, 0);
        SetCfBit31(word.w);
        fields_->SetCfAddr(word.w, start);
        const uint32_t end = main_.cf->Count();
        ArenaVector<uint32_t>& exits = *loopExitLists.Back();
        while (!exits.Empty()) {
            fields_->SetCfAddr((*main_.cf)[exits.PopBack()].w, end);
        }
        AppendCfWord(word);
        fields_->SetCfAddr((*main_.cf)[start - 1].w, end + 1);
        cfTargetPending.PushBack(start - 1);
        return;
    }
    const auto leaveLevel = [&] {
        ScInst* inst = NewScratchOp(IrOp::PredPop, kCounterChannel);
        ReadScratch(*inst, 1, kCounterChannel);
        ReadLiteral(*inst, 2, kFloatOne);
        inst->SetFlag(InstFlag::GroupStart);
        EmitAluInstAlone(*inst);
    };
    if (header.continueCount > 0) {
        predSelStack.PopBack();
        leaveLevel();
    }
    SetPredicateSelect(block, predSelStack.Back());
    EmitBlockInsts(block);
    FlushClause();
    ClearAluGroup();
    // Another trip while any lane's counter is 0: push, turn the others off, and leave when none is left.
    ScInst* test = NewPredicateOp(IrOp::PredSetEqF32);
    ReadScratch(*test, 1, kCounterChannel);
    ReadLiteral(*test, 2, kFloatZero);
    EmitAluInstAlone(*test);
    FlushClause();
    ++statGeneratedInsts;
    fields_->SetClauseOpcode(main_.cf->Back().w, static_cast<uint32_t>(VliwClauseOp::AluPushBefore));
    AddCfStackDepth(PushCost(), true);
    const uint32_t leave = EmitCondJump(false, 0, true);
    fields_->SetCfAddr((*main_.cf)[leave].w, leave + 2);
    fields_->SetCfPopCount((*main_.cf)[leave].w, 1);
    const uint32_t start = loopStartStack.PopBack();
    const uint32_t again = EmitCondJump(false, 0, true);
    fields_->SetCfAddr((*main_.cf)[again].w, start);
    fields_->SetCfCond((*main_.cf)[again].w, static_cast<uint32_t>(vliw::VliwCfCond::Always));
    fields_->SetCfPopCount((*main_.cf)[again].w, 1);
    cfStackDepth -= PushCost();
    cfStackDepthLocal -= PushCost();
    predSelStack.PopBack();
    if (predSelStack.Back() != 0) {
        leaveLevel();
    }
}

void VliwAssembler::EmitPostLoopFooter(ScBlock& block) {
    SetPredicateSelect(block, predSelStack.Back());
    EmitBlockInsts(block);
    loopExitLists.PopBack();
    if (!openStructures.Empty() && openStructures.Back().header->IsLoopHeader()) {
        openStructures.PopBack();
    }
}

// IFs.

void VliwAssembler::EmitElse(ScIfHeader& header) {
    if (!openStructures.Empty() && openStructures.Back().header == &header) {
        openStructures.Back().inElse = true;
    }
    ScBlock* arm = header.elseArm;
    while (arm && arm->IsMirror() && arm->NumSuccs() > 0) {
        arm = arm->GetSucc(0);
    }
    if (!arm || (!HasInsts(*arm) && arm->GetSucc(0) == header.footer)) {
        return;
    }
    if (header.IsShortIf()) {
        FlushClause();
        ScInst& cond = *header.cond;
        const ScInst* value = cond.GetOperandDef(1);
        const uint32_t reg = value ? static_cast<uint32_t>(value->DstNumber()) : 0;
        const bool whenSet = static_cast<int>(cond.Payload().condition) == 1;
        const uint32_t jump = EmitCondJump(whenSet, reg, false);
        const uint32_t own = Context().openIfs.PopBack();
        fields_->SetCfAddr((*main_.cf)[own].w, jump + 1);
        cfTargetPending.PushBack(own);
        Context().openIfs.PushBack(jump);
        return;
    }
    if (IsCounterForm(header)) {
        if (compiler.IsFlagOn(Option::MergeCounterIfFooters) && arm->GetSucc(0) == header.footer &&
            predSelStack.Size() == 2) {
            // One level: the else-arm runs on the lanes whose counter is not 0, and nothing need change it.
            predSelStack.Back() = kSelectCounterNonZero;
            return;
        }
        ScInst* invert = NewScratchOp(IrOp::PredInvert, kCounterChannel);
        ReadScratch(*invert, 1, kCounterChannel);
        invert->predicateSelect = 0;
        if (!TryJoinFirstGroup(*arm, *invert)) {
            invert->SetFlag(InstFlag::GroupStart);
            arm->PrependInst(invert);
        }
        ++statGeneratedInsts;
        return;
    }
    FlushClause();
    uint32_t& jump = ifStack.Back();
    if (jump != 0) {
        PatchJumpHere(jump);
    }
    VliwWordBuffer& cf = *main_.cf;
    if (compiler.IsFlagOn(Option::MinimiseControlFlowInstructions) && !CfStackNearFull() && !cf.Empty() &&
        CfOpcodeHighBits(cf.Back().w) >= 2 && CfAluOpcode(cf.Back().w) == static_cast<uint32_t>(VliwClauseOp::Alu) &&
        cfTargetPending.Empty()) {
        fields_->SetClauseOpcode(cf.Back().w, static_cast<uint32_t>(VliwClauseOp::AluElseAfter));
        ++statElseMerges;
        return;
    }
    const uint32_t elseWord = EmitElseWord();
    jump = elseWord;
    if (pixelFlags && !header.HasFlag(BlockFlag::NoPixelFlag)) {
        SetCfPixelFlag(cf[elseWord].w);
    }
}

void VliwAssembler::EmitIfFooterS() {
    FlushClause();
    PatchJumpHere(Context().openIfs.PopBack());
}

ScInst* VliwAssembler::BuildIfPredicate(ScInst& cond, ScIfHeader& header) {
    const std::optional<RelationRow> row = RelationOf(cond.Payload().condition);
    if (!row) {
        // The unsigned orderings have no predicate instruction.
        RefuseInstruction(cond);
    }
    const bool single = cond.NumSrcs() < 2;
    if (!IsCounterForm(header)) {
        ScInst* predicate = NewPredicateOp(row->stack);
        predicate->CopyOperandFrom(row->swap ? 2 : 1, &cond, 1);
        if (single) {
            ReadLiteral(*predicate, row->swap ? 1 : 2, kFloatZero);
        } else {
            predicate->CopyOperandFrom(row->swap ? 1 : 2, &cond, 2);
        }
        predicate->srcCount = 2;
        return predicate;
    }
    const auto combineFrom = [&](ScInst& inst) {
        if (predSelStack.Back() == 0) {
            ReadLiteral(inst, 1, kFloatZero);
        } else {
            ReadScratch(inst, 1, kCounterChannel);
        }
    };
    // A one-source test that its own opcode computes. One that exchanges its sources cannot put the tested value
    // second, and one whose opcode has no word has nothing to compute it: both compare against 0 first, as a
    // two-source test does.
    if (single && !row->swap && HwOpcode(row->single) >= 0) {
        ScInst* combine = NewScratchOp(row->single, kCounterChannel);
        combineFrom(*combine);
        combine->CopyOperandFrom(2, &cond, 1);
        combine->srcCount = 2;
        return combine;
    }
    ScInst* compare = NewScratchOp(row->compare, kCompareChannel);
    compare->CopyOperandFrom(row->swap ? 2 : 1, &cond, 1);
    if (single) {
        ReadLiteral(*compare, row->swap ? 1 : 2, kFloatZero);
    } else {
        compare->CopyOperandFrom(row->swap ? 1 : 2, &cond, 2);
    }
    compare->srcCount = 2;
    header.InsertInstBefore(&cond, compare);
    ScInst* combine = NewScratchOp(row->combine, kCounterChannel);
    combineFrom(*combine);
    combine->SetOperandDef(2, compare);
    combine->SetOperandNumKind(2, compare->DstNumber(), OperandKind::Temp);
    combine->SetSrcSwizzle(2, Swizzle{0, 0, 0, 0});
    combine->srcCount = 2;
    return combine;
}

namespace {

// Whether `def`, read through `swizzle`, is the literal 0 in each channel of `channels`.
bool IsZeroLiteral(const ScInst* def, Swizzle swizzle, ChannelFlags channels) {
    if (!def || !def->IsLiteralDef()) {
        return false;
    }
    for (int c = 0; c < 4; ++c) {
        if (channels.Has(c) && (swizzle[c] > 3 || def->LiteralBits(swizzle[c]) != 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// An IF that compares one channel of a constant-buffer value with 0 is named to the client, which may compile again
// once it knows the value.
void VliwAssembler::RecordBranchConstant(ScIfHeader& header) {
    const ScInst* cond = header.cond;
    if (!cond || cond->NumSrcs() < 1) {
        return;
    }
    const ScInst* test = cond;
    uint8_t kind = 0;
    if (cond->Is(IrOp::IfCompare)) {
        // Kinds of the integer relations from equal on: 1 tests for equality, 2 and 3 for the two orderings.
        static constexpr std::array<uint8_t, 10> kKinds{1, 1, 3, 2, 2, 3, 3, 2, 2, 3};
        const auto relation = static_cast<uint32_t>(cond->Payload().condition);
        const auto first = static_cast<uint32_t>(CompareCondition::IntEqual);
        if (relation < first || relation - first >= kKinds.size() || cond->NumSrcs() < 2 ||
            !IsZeroLiteral(cond->GetOperandDef(2), cond->GetSrcSwizzle(2), kAllChannels)) {
            return;
        }
        kind = kKinds[relation - first];
    } else if (cond->Is(IrOp::IfValue)) {
        test = cond->GetOperandDef(1);
        if (!test || test->NumSrcs() < 2 ||
            !IsZeroLiteral(test->GetOperandDef(2), test->GetSrcSwizzle(2), test->writeMask.Written())) {
            return;
        }
        switch (test->Opcode()) {
        case IrOp::CmpEqI32:
        case IrOp::CmpNeI32: kind = 1; break;
        case IrOp::CmpGtI32:
        case IrOp::CmpGtU32: kind = 3; break;
        case IrOp::CmpGeI32:
        case IrOp::CmpGeU32: kind = 2; break;
        default: return;
        }
    } else {
        return;
    }
    const ScInst* read = test->GetOperandDef(1);
    const int channel = SwizzleReplicatedChannel(test->GetSrcSwizzle(1));
    if (!read || !read->Is(IrOp::Project) || channel < 0 ||
        (read->DstKind() != OperandKind::ConstCache && read->DstKind() != OperandKind::ConstCacheLoopIndexed)) {
        return;
    }
    // The read names its window's lock, and the lock the buffer.
    const ScInst* buffer = read->srcCount >= 1 ? read->GetOperandDef(1) : nullptr;
    if (buffer && buffer->Is(IrOp::DeclareResource) && buffer->DstKind() == OperandKind::ConstCacheBank) {
        buffer = buffer->srcCount >= 1 ? buffer->GetOperandDef(1) : nullptr;
    }
    if (!buffer || buffer->DstKind() != OperandKind::ConstBuffer || buffer->DstNumber() < 0) {
        return;
    }
    ScConstantHint hint;
    hint.buffer = static_cast<uint8_t>(buffer->DstNumber());
    hint.row = static_cast<uint16_t>(static_cast<uint32_t>(read->dstIndex) & 0x3fffu);
    hint.component = static_cast<uint8_t>(channel);
    hint.kind = kind;
    compiler.AddStageUsageEntry(hint);
}

void VliwAssembler::EmitIfHeader(ScIfHeader& header) {
    RecordBranchConstant(header);
    FlushClause();
    SetPredicateSelect(header, predSelStack.Back());
    const int32_t entries = StackEntriesInUse();
    const int32_t limit = StackEntryLimit();
    if (entries >= limit - 1) {
        compiler.Abort(ScStatus::ControlFlowStackOverflow);
    }
    if (entries == limit - 2) {
        header.SetFlag(BlockFlag::CounterForm);
    }
    ScInst& cond = *header.cond;
    const auto removeCondition = [&] {
        cond.RemoveFromList();
        cond.ClearFlag(InstFlag::Linked);
        header.cond = nullptr;
    };
    ScInst* predicate = BuildIfPredicate(cond, header);
    openStructures.PushBack({&header, false});
    if (IsCounterForm(header)) {
        removeCondition();
        if (!header.thenArm || !TryJoinFirstGroup(*header.thenArm, *predicate)) {
            header.AppendInst(predicate);
        }
        ++statGeneratedInsts;
        if (HasInsts(header)) {
            EmitBlockInsts(header);
            FlushClause();
        }
        predSelStack.PushBack(kSelectCounterZero);
        return;
    }
    header.AppendInst(predicate);
    NoteNoPixelFlag(header, cond);
    removeCondition();
    ++statGeneratedInsts;
    const bool nested = IfNesting(header) > 0;
    const bool aluPush = compiler.IsFlagOn(Option::MinimiseControlFlowInstructions) && !CfStackNearFull() &&
                         (!compiler.IsFlagOn(Option::NestedLoopBranchWorkaround) || IfNesting(header) <= 1);
    const uint32_t pushWord = aluPush ? 0 : EmitPushWord(nested);
    ifStack.PushBack(pushWord);
    ifStack.PushBack(0);
    EmitBlockInsts(header);
    FlushClause();
    if (aluPush) {
        fields_->SetClauseOpcode(main_.cf->Back().w, static_cast<uint32_t>(VliwClauseOp::AluPushBefore));
        ++statSavedCfWords;
        AddCfStackDepth(PushCost(), nested);
    }
    if (header.HasFlag(BlockFlag::SkipJump)) {
        const uint32_t jump = EmitCondJump(false, 0, true);
        ifStack.Back() = jump;
        if (pixelFlags && !header.HasFlag(BlockFlag::NoPixelFlag)) {
            SetCfPixelFlag((*main_.cf)[jump].w);
        }
    }
}

IfFooterBlock* VliwAssembler::FindNestedIfFooter(IfFooterBlock& footer) {
    ScIfHeader& header = *footer.header;
    ScBlock* picked = nullptr;
    ScBlock* other = nullptr;
    if (footer.NumPreds() == 1) {
        picked = footer.GetPred(0);
    } else if (footer.NumPreds() == 2) {
        const bool second = header.elseArm && footer.GetPred(1) == header.elseArm;
        picked = footer.GetPred(second ? 1 : 0);
        other = footer.GetPred(second ? 0 : 1);
    }
    if (!picked || !HoldsOnlyMarkers(*picked)) {
        return nullptr;
    }
    ScBlock* s = picked->IsIfFooter() ? picked : picked->GetPred(0);
    if (s && !s->IsIfFooter()) {
        if (s != &header || !other || !HoldsOnlyMarkers(*other)) {
            return nullptr;
        }
        s = other->GetPred(0);
    }
    if (!s || !s->IsIfFooter() || !HoldsOnlyMarkers(*s)) {
        return nullptr;
    }
    return s->As<IfFooterBlock>();
}

IfFooterBlock* VliwAssembler::FindEnclosingIfFooter(IfFooterBlock& footer) {
    if (!HoldsOnlyMarkers(footer)) {
        return nullptr;
    }
    ScBlock* s = footer.GetSucc(0);
    if (!s || !s->IsSimple() || HasInsts(*s)) {
        return nullptr;
    }
    ScBlock* t = s->GetSucc(0);
    if (!t || !t->IsIfFooter()) {
        return nullptr;
    }
    auto* enclosing = t->As<IfFooterBlock>();
    // The IF of the footer lies in the enclosing IF's else-arm, or in its then-arm when the else-arm is empty.
    const uint32_t n = openStructures.Size();
    if (n >= 2 && openStructures[n - 1].header == footer.header && openStructures[n - 2].header == enclosing->header &&
        openStructures[n - 2].inElse) {
        return enclosing;
    }
    ScBlock* arm = enclosing->header->elseArm;
    if (arm && !HasInsts(*arm) && arm->GetSucc(0) == t) {
        return enclosing;
    }
    return nullptr;
}

void VliwAssembler::EmitIfFooter(ScBlock& block) {
    auto& footer = *block.As<IfFooterBlock>();
    ScIfHeader& header = *footer.header;
    FlushClause();
    if (IsCounterForm(header)) {
        predSelStack.PopBack();
        const uint32_t top = predSelStack.Back();
        SetPredicateSelect(block, top);
        const bool merge = compiler.IsFlagOn(Option::MergeCounterIfFooters);
        const IfFooterBlock* enclosing = merge ? FindEnclosingIfFooter(footer) : nullptr;
        // At the top nothing reads the counter again before an IF sets it; an enclosing IF of the counter form that
        // ends here takes this one's level with its own.
        if (!merge || (top != 0 && !(enclosing && IsCounterForm(*enclosing->header)))) {
            uint32_t levels = 1;
            if (merge) {
                for (IfFooterBlock* nested = FindNestedIfFooter(footer); nested && IsCounterForm(*nested->header);
                     nested = FindNestedIfFooter(*nested)) {
                    ++levels;
                }
            }
            ScInst* pop = NewScratchOp(IrOp::PredPop, kCounterChannel);
            ReadScratch(*pop, 1, kCounterChannel);
            ReadLiteral(*pop, 2, std::bit_cast<uint32_t>(static_cast<float>(levels)));
            pop->SetFlag(InstFlag::GroupStart);
            block.PrependInst(pop);
            ++statGeneratedInsts;
        }
        openStructures.PopBack();
        EmitBlockInsts(block);
        return;
    }
    openStructures.PopBack();
    const uint32_t jump = ifStack.PopBack();
    const uint32_t pushWord = ifStack.PopBack();
    if (jump != 0) {
        PatchJumpHere(jump);
    }
    VliwWordBuffer& cf = *main_.cf;
    const vliw::VliwFieldAccessors& f = *fields_;
    bool fold = false;
    uint32_t* last = cf.Empty() ? nullptr : cf.Back().w;
    const bool lastIsClause = last && CfOpcodeHighBits(last) >= 2;
    if (last && compiler.IsFlagOn(Option::MinimiseControlFlowInstructions) && lastIsClause) {
        const uint32_t op = CfAluOpcode(last);
        fold = (op == static_cast<uint32_t>(VliwClauseOp::Alu) ||
                op == static_cast<uint32_t>(VliwClauseOp::AluPopAfter)) &&
               !PrevClauseChangesExecMask(cf.Back());
    } else if (last && compiler.IsFlagOn(Option::FoldPops) && !lastIsClause) {
        fold = CfOpcodeHighBits(last) == 0 && f.CfOpcode(last) == f.CfOpcodeFor(VliwCfRole::Pop) &&
               CfPopCount(last) < PopLimit(cf.Back());
    }
    if (fold) {
        for (const uint32_t index : cfTargetPending) {
            if (CfPopCount(cf[index].w) >= PopLimit(cf[index])) {
                fold = false;
                break;
            }
        }
    }
    if (fold) {
        cfStackDepthLocal -= PushCost();
        cfStackDepth -= PushCost();
        for (const uint32_t index : cfTargetPending) {
            f.SetCfPopCount(cf[index].w, CfPopCount(cf[index].w) + 1);
        }
        if (!lastIsClause) {
            f.SetCfPopCount(last, CfPopCount(last) + 1);
            ++Context().statistics[6];
        } else {
            const bool once = CfAluOpcode(last) == static_cast<uint32_t>(VliwClauseOp::Alu);
            f.SetClauseOpcode(last,
                              static_cast<uint32_t>(once ? VliwClauseOp::AluPopAfter : VliwClauseOp::AluPop2After));
            ++statSavedCfWords;
        }
    } else {
        EmitPopWord();
    }
    if (pushWord != 0) {
        PatchJumpHere(pushWord);
    }
    SetPredicateSelect(block, predSelStack.Back());
    EmitBlockInsts(block);
}

bool VliwAssembler::EmitIfBreakOrContinue(ScIfHeader& header, bool viaContinue) {
    ScInst& cond = *header.cond;
    // A value is always equal to itself as an integer; as a float it is not where it is NaN.
    const bool always = cond.NumSrcs() >= 2 && cond.GetOperandDef(1) != nullptr &&
                        cond.GetOperandDef(1) == cond.GetOperandDef(2) &&
                        cond.GetSrcSwizzle(1) == cond.GetSrcSwizzle(2) && cond.SrcNegate(1) == cond.SrcNegate(2) &&
                        cond.SrcAbs(1) == cond.SrcAbs(2) && cond.Payload().condition == CompareCondition::IntEqual;
    ScBlock& jump = *header.thenArm->GetSucc(0);
    ScLoopHeader& loop = *jump.As<ScLoopJumpBlock>()->loop;
    // The clause form turns off the lanes for which the opposite test holds; a float ordering has none that is
    // false for NaN as the test is, so such an IF keeps the push.
    const CompareCondition inverse = NegateCondition(cond.Payload().condition);
    const bool aluForm = compiler.IsFlagOn(Option::MinimiseControlFlowInstructions) && !CfStackNearFull() &&
                         !IsCounterForm(header) && !IsCounterForm(loop) &&
                         (!viaContinue || !loop.footer || HoldsOnlyMarkers(*loop.footer)) &&
                         inverse != CompareCondition::None;
    // Only the predicate that the chosen form reads is built: the compare of a counter-form predicate goes into the
    // header, and a second one there would leave its own result in place of the first's.
    ScInst* taken = nullptr;
    ScInst* notTaken = nullptr;
    if (!always && aluForm) {
        cond.EditPayload().condition = inverse;
        notTaken = BuildIfPredicate(cond, header);
    } else if (!always) {
        // Such an IF takes a stack entry as every other IF does.
        const int32_t entries = StackEntriesInUse();
        if (entries >= StackEntryLimit() - 1) {
            compiler.Abort(ScStatus::ControlFlowStackOverflow);
        }
        if (entries == StackEntryLimit() - 2) {
            header.SetFlag(BlockFlag::CounterForm);
        }
        taken = BuildIfPredicate(cond, header);
    }
    NoteNoPixelFlag(header, cond);
    cond.RemoveFromList();
    cond.ClearFlag(InstFlag::Linked);
    header.cond = nullptr;
    SetPredicateSelect(header, predSelStack.Back());
    FlushClause();
    if (always) {
        EmitLoopJump(jump, viaContinue);
        return true;
    }
    if (aluForm) {
        // The clause turns off the lanes that leave, and leaves the loop with them.
        EmitBlockInsts(jump);
        FlushClause();
        header.AppendInst(notTaken);
        EmitBlockInsts(header);
        FlushClause();
        ++statGeneratedInsts;
        fields_->SetClauseOpcode(main_.cf->Back().w, static_cast<uint32_t>(viaContinue ? VliwClauseOp::AluContinue
                                                                                       : VliwClauseOp::AluBreak));
        ++statSavedCfWords;
        return true;
    }
    uint32_t pushWord = 0;
    if (IsCounterForm(header)) {
        if (!TryJoinFirstGroup(jump, *taken)) {
            header.AppendInst(taken);
        }
        ++statGeneratedInsts;
        if (HasInsts(header)) {
            EmitBlockInsts(header);
            FlushClause();
        }
        ++statGeneratedInsts;
        predSelStack.PushBack(kSelectCounterZero);
    } else {
        pushWord = EmitPushWord(IfNesting(header) > 0);
        header.AppendInst(taken);
        EmitBlockInsts(header);
        ++statGeneratedInsts;
        FlushClause();
    }
    openStructures.PushBack({&header, false});
    EmitLoopJump(jump, viaContinue);
    openStructures.PopBack();
    if (IsCounterForm(header)) {
        predSelStack.PopBack();
        ScInst* pop = NewScratchOp(IrOp::PredPop, kCounterChannel);
        ReadScratch(*pop, 1, kCounterChannel);
        ReadLiteral(*pop, 2, kFloatOne);
        EmitAluInstAlone(*pop);
    } else {
        EmitPopWord();
        PatchJumpHere(pushWord);
    }
    return true;
}

// Breaks and continues.

int32_t VliwAssembler::CountCounterIfs(ScBlock& jump) {
    // The IFs between the jump and its loop are those still open above the loop.
    const ScLoopHeader* loop = jump.As<ScLoopJumpBlock>()->loop;
    int32_t count = 0;
    for (uint32_t i = openStructures.Size(); i-- > 0 && openStructures[i].header != loop;) {
        if (openStructures[i].header->IsIfHeader() && IsCounterForm(*openStructures[i].header)) {
            ++count;
        }
    }
    return count;
}

void VliwAssembler::EmitLoopExitWord(bool isContinue) {
    VliwWord64 word;
    fields_->SetCfOpcode(word.w, fields_->CfOpcodeFor(isContinue ? VliwCfRole::LoopContinue : VliwCfRole::LoopBreak));
    fields_->SetCfCond(word.w, 0);
    SetCfBit31(word.w);
    fields_->SetCfPopCount(word.w, 0);
    loopExitLists.Back()->PushBack(main_.cf->Count());
    AppendCfWord(word);
}

void VliwAssembler::EmitLoopJump(ScBlock& block, bool isContinue) {
    ScLoopHeader& loop = *block.As<ScLoopJumpBlock>()->loop;
    FlushClause();
    if (IsCounterForm(loop)) {
        // The lane's counter becomes what takes it to 1 at the loop's end, each IF between undoing one level; the
        // level of the continues counts for a break too.
        const int32_t n = CountCounterIfs(block);
        const int32_t levels = n + 1 + (!isContinue && loop.continueCount > 0 ? 1 : 0);
        ScInst* leave = NewScratchOp(IrOp::Mov, kCounterChannel);
        ReadLiteral(*leave, 1, std::bit_cast<uint32_t>(static_cast<float>(levels)));
        leave->SetFlag(InstFlag::GroupStart);
        block.AppendInst(leave);
        SetPredicateSelect(block, predSelStack.Back());
        EmitBlockInsts(block);
        FlushClause();
        return;
    }
    if (isContinue) {
        EmitBlockInsts(block);
        if (loop.footer) {
            EmitBlockInsts(*loop.footer);
        }
    }
    const uint32_t top = predSelStack.Back();
    if (top == 0) {
        if (!isContinue) {
            EmitBlockInsts(block);
        }
        // What the block computes runs before the lanes leave.
        FlushClause();
        EmitLoopExitWord(isContinue);
        return;
    }
    ScInst* predicate = NewPredicateOp(top == kSelectCounterZero ? IrOp::PredSetNeF32 : IrOp::PredSetEqF32);
    ReadScratch(*predicate, 1, kCounterChannel);
    ReadLiteral(*predicate, 2, kFloatZero);
    if (!isContinue) {
        block.AppendInst(predicate);
        EmitBlockInsts(block);
        FlushClause();
        ++statGeneratedInsts;
    } else {
        FlushClause();
        EmitAluInstAlone(*predicate);
        FlushClause();
    }
    fields_->SetClauseOpcode(main_.cf->Back().w,
                             static_cast<uint32_t>(isContinue ? VliwClauseOp::AluContinue : VliwClauseOp::AluBreak));
}

void VliwAssembler::EmitBreak(ScBlock& block) {
    EmitLoopJump(block, false);
}

void VliwAssembler::EmitContinue(ScBlock& block) {
    EmitLoopJump(block, true);
}

// Jump tables.

void VliwAssembler::EmitJumpTable(ScJumpTable& table) {
    FlushClause();
    SetPredicateSelect(table, predSelStack.Back());
    EmitBlockInsts(table);
    int64_t highest = -1;
    for (const uint32_t value : table.cases) {
        highest = std::max<int64_t>(highest, value);
    }
    ArenaVector<int32_t> caseOf(compiler.GetPassArena());
    for (int64_t j = 0; j <= highest; ++j) {
        caseOf.PushBack(-1);
    }
    if (table.cases.Size() < static_cast<uint32_t>(table.NumSuccs())) {
        // A case without a value would have no word for its block to land on.
        compiler.Abort(ScStatus::Unsupported);
    }
    for (uint32_t i = 0; static_cast<int>(i) < table.NumSuccs(); ++i) {
        if (caseOf[table.cases[i]] >= 0) {
            // Two cases of one value: one of them would have no word, and its block would patch the first word of
            // the program.
            compiler.Abort(ScStatus::Unsupported);
        }
        caseOf[table.cases[i]] = static_cast<int32_t>(i);
    }
    ArenaVector<uint32_t> words(compiler.GetPassArena());
    for (int i = 0; i < table.NumSuccs(); ++i) {
        words.PushBack(0);
    }
    for (int64_t j = 0; j <= highest; ++j) {
        const int32_t successor = caseOf[static_cast<uint32_t>(j)];
        if (successor < 0) {
            VliwWord64 filler;
            fields_->SetCfOpcode(filler.w, fields_->CfOpcodeFor(VliwCfRole::Filler));
            AppendCfWord(filler);
        } else {
            words[static_cast<uint32_t>(successor)] = EmitJump();
        }
    }
    for (uint32_t i = words.Size(); i-- > 0;) {
        jumpTableStack.PushBack(words[i]);
    }
}

void VliwAssembler::EmitJumpTableFooter(ScBlock& block) {
    FlushClause();
    for (int i = 0; i < block.NumPreds(); ++i) {
        PatchJumpHere(jumpTableEndStack.PopBack());
    }
    SetPredicateSelect(block, predSelStack.Back());
    EmitBlockInsts(block);
}

// Words that stand for single IR instructions.

void VliwAssembler::EmitCfInstWord(ScInst&) {
    // The dispatch word has no field for the selector in either generation: it would do nothing, and every selector
    // would run the first case.
    compiler.Abort(ScStatus::UnsupportedInstruction);
}

void VliwAssembler::EmitCfMarker(ScInst&) {
    // No field of either generation carries what the global wave operations do: the word would do nothing.
    compiler.Abort(ScStatus::UnsupportedInstruction);
}

// Calls and subroutines.

VliwCallSite& VliwAssembler::CallSiteOf(const ScCallBlock& call) {
    for (VliwCallSite& site : callSites) {
        if (site.call == &call) {
            return site;
        }
    }
    return callSites.EmplaceBack(VliwCallSite{&call, -1, 0});
}

VliwSubroutineNeed& VliwAssembler::NeedOf(const ScSubrEntryBlock& entry) {
    for (VliwSubroutineNeed& need : subroutineNeeds) {
        if (need.entry == &entry) {
            return need;
        }
    }
    return subroutineNeeds.EmplaceBack(VliwSubroutineNeed{&entry, 0});
}

void VliwAssembler::EmitCallBlock(ScBlock& block) {
    EmitCall(*block.As<ScCallBlock>());
}

void VliwAssembler::EmitCall(ScCallBlock& call) {
    const uint32_t top = predSelStack.Back();
    std::optional<uint32_t> popWord;
    if (top != 0) {
        SetPredicateSelect(call, top);
        EmitBlockInsts(call);
        FlushClause();
        popWord = EmitPredicatePush(top);
    } else {
        if (call.subrEntry && IsCounterForm(*call.subrEntry)) {
            // Every lane enters the subroutine with its counter at 0.
            ScInst* clear = NewScratchOp(IrOp::Mov, kCounterChannel);
            ReadLiteral(*clear, 1, kFloatZero);
            call.AppendInst(clear);
        }
        EmitBlockInsts(call);
        FlushClause();
    }
    cfStackDepth += kCallStackUnits;
    cfStackMax = std::max(cfStackMax, cfStackDepth + cfStackBase);
    cfStackDepthMax = std::max(cfStackDepthMax, cfStackDepth);
    if (call.subrEntry) {
        VliwSubroutineNeed& need = NeedOf(*call.subrEntry);
        need.stackNeed = std::max(need.stackNeed, cfStackDepth + cfStackBase);
    }
    cfStackDepth -= kCallStackUnits;
    VliwCallSite& site = CallSiteOf(call);
    VliwWord64 word;
    fields_->SetCfAddr(word.w, site.calleeAddress);
    fields_->SetCfOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::Call)));
    fields_->SetCfCond(word.w, 0);
    SetCfBit31(word.w);
    fields_->SetCfCallCount(word.w, 0);
    site.word = static_cast<int32_t>(main_.cf->Count());
    AppendCfWord(word);
    if (popWord) {
        fields_->SetCfAddr((*main_.cf)[*popWord].w, main_.cf->Count());
        cfTargetPending.PushBack(*popWord);
    }
}

void VliwAssembler::EmitSubrEntry(ScBlock& block) {
    auto& entry = *block.As<ScSubrEntryBlock>();
    cfStackBase = NeedOf(entry).stackNeed;
    for (const ScCallBlock* call : entry.callers) {
        VliwCallSite& site = CallSiteOf(*call);
        site.calleeAddress = LabelHere();
        if (site.word >= 0) {
            PatchJumpHere(static_cast<uint32_t>(site.word));
        } else {
            hasUnresolvedCall = true;
        }
    }
    if (IsCounterForm(entry)) {
        predSelStack.PushBack(kSelectCounterZero);
        SetPredicateSelect(block, kSelectCounterZero);
    }
    EmitBlockInsts(block);
    FlushClause();
}

void VliwAssembler::EmitSubrExit(ScBlock& block) {
    if (predSelStack.Back() != 0) {
        SetPredicateSelect(block, predSelStack.Back());
        predSelStack.PopBack();
    }
    EmitBlockInsts(block);
    FlushClause();
    VliwWord64 word;
    fields_->SetCfAddr(word.w, 0);
    fields_->SetCfOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::Return)));
    fields_->SetCfCond(word.w, 0);
    SetCfBit31(word.w);
    AppendCfWord(word);
}

// The words of a barrier: each wave's first lane counts the wave in at the group's counter, and the lanes of the
// waves that are not the last wait in a loop until the last one turns the counter's phase over.
void VliwAssembler::EmitBarrier(ScBlock& block) {
    const vliw::VliwFieldAccessors& f = *fields_;
    ScInst& inst = *block.As<BarrierBlock>()->barrierInst;
    FlushClause();
    ForgetResults();
    if (&inst == target.MarkedInst()) {
        // The target's designated instruction is the marked-call word alone, counted on the stack as a call.
        VliwWord64 word;
        f.SetCfOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::CallFetchShader)));
        AppendCfWord(word);
        cfStackDepth += kCallStackUnits;
        cfStackMax = std::max(cfStackMax, cfStackDepth + cfStackBase);
        cfStackDepthMax = std::max(cfStackDepthMax, cfStackDepth);
        cfStackDepth -= kCallStackUnits;
        extraCallWordDone = true;
        return;
    }
    if (inst.Is(IrOp::ReadTimer)) {
        EmitBlockInsts(block);
        FlushClause();
        return;
    }
    if (!inst.Is(IrOp::Fence) || inst.NumSrcs() < 2) {
        // Only a fence of the whole group carries the thread ids the sequence counts with.
        RefuseInstruction(inst);
    }
    // What the allocation put before the fence, such as a copy of the ids it counts with, runs first.
    EmitInstList(block, &inst);
    FlushClause();
    ForgetResults();
    EmitFenceOrTimer(inst);
    const ScCfg& cfg = Cfg();
    const int32_t waveSize = target.WaveSize();
    const auto waves = static_cast<uint32_t>((cfg.threadGroup.groupSize - 1 + waveSize) / waveSize);
    const bool many = GroupsInFlight() > static_cast<int32_t>(waves);
    const uint32_t mode = many ? kSimdIndexMode : kGroupIndexMode;
    // The ids: x takes the counter's phase, y is the group's place among those in flight, z the lane.
    const auto ids = static_cast<uint32_t>(RegisterOfDef(inst, 1));
    const auto counter = static_cast<uint32_t>(cfg.barrierCounterReg);
    const auto loopConstant = static_cast<uint32_t>(std::max(compiler.ir.barrierLoopConst, 0));
    const uint32_t first = main_.cf->Count();

    struct Operand {
        uint32_t select = VliwSelect::kZero;
        uint32_t channel = 0;
        bool rel = false;
    };
    const auto alu = [&](IrOp op, std::optional<Operand> dst, Operand a, Operand b, bool last) {
        VliwWord64 word;
        f.SetAluOpcode(word.w, static_cast<uint32_t>(HwOpcode(op)));
        f.SetSrc0Sel(word.w, a.select);
        f.SetSrc0Chan(word.w, a.channel);
        f.SetSrc0Rel(word.w, a.rel);
        f.SetSrc1Sel(word.w, b.select);
        f.SetSrc1Chan(word.w, b.channel);
        f.SetSrc1Rel(word.w, b.rel);
        if (dst) {
            f.SetWriteMask(word.w, 1);
            f.SetDstGpr(word.w, dst->select);
            f.SetDstChan(word.w, dst->channel);
            f.SetDstRel(word.w, dst->rel);
        } else {
            f.SetDstChan(word.w, a.channel);
        }
        if (a.rel || b.rel || (dst && dst->rel)) {
            f.SetIndexMode(word.w, mode);
        }
        f.SetLast(word.w, last);
        main_.alu->Append(word);
        return main_.alu->Count() - 1;
    };
    const auto setsPredicate = [&](uint32_t index) {
        f.SetUpdatePred((*main_.alu)[index].w, 1);
        f.SetUpdateExecMask((*main_.alu)[index].w, 1);
    };
    const auto clauseWord = [&](vliw::VliwClauseOp op, uint32_t words) {
        VliwWord64 clause;
        f.SetClauseOpcode(clause.w, static_cast<uint32_t>(op));
        f.SetClauseAddr(clause.w, aluClauseStart);
        SetCfAluCount(clause.w, words - 1);
        SetCfAluBit31(clause.w);
        aluClauseStart += words;
        ++statAluClauses;
        AppendCfWord(clause);
    };
    const auto cfWord = [&](uint32_t opcode, uint32_t target, uint32_t pops, uint32_t constant) {
        VliwWord64 word;
        f.SetCfOpcode(word.w, opcode);
        f.SetCfCond(word.w, 0);
        f.SetCfPopCount(word.w, pops);
        f.SetCfConst(word.w, constant);
        f.SetCfAddr(word.w, target);
        SetCfBit31(word.w);
        AppendCfWord(word);
    };
    const auto role = [&](VliwCfRole r) { return f.CfOpcodeFor(r); };
    const auto hw = [&](IrOp op) { return static_cast<uint32_t>(HwOpcode(op)); };
    const Operand idPhase{ids, 0};
    const Operand idGroup{ids, 1};
    const Operand idLane{ids, 2};
    const Operand zero{VliwSelect::kZero, 0};
    const Operand phase{counter, 0, true};
    const Operand count{counter, 1, true};
    // The group's place among those in flight picks its counter: it is loaded into address register x, which the
    // relative reads of the shared registers add. A plain move would leave in it whatever an indexed access of the
    // program loaded last.
    const auto placeGroup = [&] {
        if (many) {
            const uint32_t load = alu(IrOp::ExclusiveMovI32, std::nullopt, idGroup, zero, true);
            f.SetAluOpcode((*main_.alu)[load].w,
                           vliw::VliwAluRowOf(vliw::VliwAluForm::TwoSource, vliw::VliwAluOp::MovaInt).Number());
            f.SetDstChan((*main_.alu)[load].w, 0);
        }
    };

    // First 0: only each wave's first lane goes on, the others jump past the sequence.
    AddCfStackDepth(PushCost(), false);
    setsPredicate(alu(IrOp::PredSetEqI32, std::nullopt, idLane, zero, true));
    clauseWord(vliw::VliwClauseOp::AluPushBefore, 1);
    ++statAluGroups;
    cfWord(hw(IrOp::Jump), first + 9, 1, 0);
    // 2, 3: counts the wave in; the last one turns the phase over and sets the count back.
    AddCfStackDepth(PushCost(), false);
    cfWord(role(VliwCfRole::Push), first + 3, 0, 0);
    placeGroup();
    const uint32_t countWord = alu(IrOp::Not, idPhase, phase, zero, false);
    f.SetBankSwizzle((*main_.alu)[countWord].w, kBarrierBankSwizzle);
    const uint32_t popWord = alu(IrOp::PredPop, count, count, {VliwSelect::kOne, 1}, true);
    f.SetBankSwizzle((*main_.alu)[popWord].w, kBarrierBankSwizzle);
    setsPredicate(popWord);
    const uint32_t turn = alu(IrOp::Mov, phase, idPhase, zero, false);
    const uint32_t rearm = alu(IrOp::Mov, count, {VliwSelect::kLiteral, 0}, zero, true);
    f.SetPredSel((*main_.alu)[turn].w, kPredicateTrue);
    f.SetPredSel((*main_.alu)[rearm].w, kPredicateTrue);
    VliwWord64 literalWord;
    literalWord.w[0] = std::bit_cast<uint32_t>(static_cast<float>(waves));
    main_.alu->Append(literalWord);
    alu(IrOp::Mov, idPhase, idPhase, zero, true);
    clauseWord(vliw::VliwClauseOp::Alu, many ? 7 : 6);
    statAluGroups += many ? 4 : 3;
    // 4-7: the other waves wait until the phase is the one they expect.
    cfWord(role(VliwCfRole::Else), first + 8, 0, 0);
    AddCfStackDepth(kLoopStackUnits, false);
    cfWord(role(VliwCfRole::LoopStart), first + 8, 0, loopConstant);
    placeGroup();
    const uint32_t test = alu(IrOp::PredSetNeI32, std::nullopt, phase, idPhase, true);
    f.SetBankSwizzle((*main_.alu)[test].w, kBarrierBankSwizzle);
    setsPredicate(test);
    clauseWord(vliw::VliwClauseOp::AluBreak, many ? 2 : 1);
    statAluGroups += many ? 2 : 1;
    cfStackDepth -= kLoopStackUnits;
    cfStackDepthLocal -= kLoopStackUnits;
    cfWord(hw(IrOp::LoopEnd), first + 6, 0, loopConstant);
    // 8: back to the lanes the barrier met.
    cfStackDepth -= 2 * PushCost();
    cfStackDepthLocal -= 2 * PushCost();
    cfWord(role(VliwCfRole::Pop), first + 9, 2, 0);
    ++statGeneratedInsts;
}

void VliwAssembler::NoteDstUse(const ScInst& inst) {
    // Literals are read from the literal words of their groups, not from the constant file.
    if (inst.DstKind() == OperandKind::Literal) {
        return;
    }
    ScCodeGenerator::NoteDstRegisters(inst);
}

}  // namespace yub::sc
