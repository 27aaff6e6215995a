// Making, copying, reshaping and removing instructions.

#include <algorithm>
#include <cstddef>

#include "compiler/containers/arena_line.h"
#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// The attributes take no padding, so that the links and the descriptor end the instruction's first line.
static_assert(offsetof(InstAttributes, srcCount) == ScInst::kLineOffset && sizeof(InstAttributes) == 40);

// A null value leaves the operand and its swizzle as Start set them, so the creators below accept
// missing sources.
void SetSrcIfGiven(ScInst& inst, int index, ScOperand* value, Swizzle swizzle) {
    if (value) {
        inst.SetOperand(index, value);
        inst.SetSrcSwizzle(index, swizzle);
    }
}

// Once nothing reads the old value that an atomic returns, the atomic need not return it.
void DropReturnedValue(ScInst& atomic, bool keepUses) {
    // This opcode is removed as a whole once unused, unless it is cached or already unlinked.
    // Other atomics stay and lose just the returned value, except the exchange, which keeps its
    // flag.
    if (atomic.Is(IrOp::UavReturnOnly)) {
        if (atomic.IsLinked() && !atomic.HasResourceFlag(ResourceFlag::Cached)) {
            atomic.RemoveIfUnused(keepUses);
        }
    } else if (!atomic.Is(IrOp::UavExchange)) {
        atomic.SetResourceFlag(ResourceFlag::ReturnsValue, false);
    }
}

void ReleaseResources(ScInst& inst, bool keepUses) {
    ScCfg& cfg = *inst.Cfg();
    if (inst.Is(IrOp::DeclareResource) && inst.DstKind() == OperandKind::Scratch) {
        cfg.scratchBuffers.FreeScratchBuffer(inst.DstNumber());
    }
    // The atomic is reached through the operand's def, so this applies only while operands are
    // linked to defs.
    if (inst.HasOpFlag(OpFlag::Project) && inst.DstKind() == OperandKind::ReturnBuffer && cfg.IsDefLinked()) {
        if (ScInst* def = inst.GetOperandDef(1); def && def->DstKind() == OperandKind::Uav) {
            DropReturnedValue(*def, keepUses);
        }
    }
}

// Gives a cleared instruction its id and opcode, and what the opcode starts with.
void Start(ScInst& inst, IrOp opcode) {
    ScCompiler& compiler = *inst.compiler;
    // Reset comes through here too, so a reused instruction gets a new id, and whatever was stored
    // under the old one no longer finds it.
    inst.id = compiler.ir.nextInstId++;
    inst.SetOpcode(opcode);
    inst.Dst().kind = OperandKind::Unset;
    if (compiler.Target().GetOpcodeTable().IsOneChannel(opcode)) {
        inst.SetSrcSwizzle(1, "wwww");
        inst.SetSrcSwizzle(2, "xxxx");
        inst.SetSrcSwizzle(3, "xxxx");
    }
    // Needs opInfo from SetOpcode, and runs last so that it sees the defaults set above.
    inst.opInfo->InitInst(inst, compiler);
}

}  // namespace

ScInst* ScInst::Create(IrOp opcode, ScCompiler* compiler, bool allowAlways) {
    // An attempt at direct translation allows no new instructions unless the caller passes
    // allowAlways.
    if (compiler->AttemptRow().directTranslation && !allowAlways) {
        compiler->Abort(ScStatus::DirectTranslationFailed);
    }
    // The offset places srcCount, not the start of the object, on the cache line boundary; the
    // assertion above ties the two together. The memory belongs to the arena.
    return ::new (AllocOnCacheLine(compiler->GetIrArena(), sizeof(ScInst), kLineOffset)) ScInst(opcode, compiler);
}

ScInst* ScInst::CreateWith1Src(IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* src1, Swizzle swizzle1,
                               ScCompiler* compiler) {
    ScInst* inst = Create(opcode, compiler);
    inst->SetDst(dst);
    inst->writeMask = mask;
    SetSrcIfGiven(*inst, 1, src1, swizzle1);
    return inst;
}

ScInst* ScInst::CreateWith2Srcs(IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* src1, Swizzle swizzle1,
                                ScOperand* src2, Swizzle swizzle2, ScCompiler* compiler) {
    ScInst* inst = CreateWith1Src(opcode, dst, mask, src1, swizzle1, compiler);
    SetSrcIfGiven(*inst, 2, src2, swizzle2);
    return inst;
}

ScInst* ScInst::CreateWith3Srcs(IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* src1, Swizzle swizzle1,
                                ScOperand* src2, Swizzle swizzle2, ScOperand* src3, Swizzle swizzle3,
                                ScCompiler* compiler) {
    ScInst* inst = CreateWith2Srcs(opcode, dst, mask, src1, swizzle1, src2, swizzle2, compiler);
    SetSrcIfGiven(*inst, 3, src3, swizzle3);
    return inst;
}

ScInst::ScInst(IrOp opcode, ScCompiler* compiler)
    : InstAttributes(), compiler(compiler), users(compiler->GetIrArena()), extraSrcs_(compiler->GetIrArena()) {
    // The members start as Reset leaves them.
    Start(*this, opcode);
}

void ScInst::Reconstruct(IrOp opcode) {
    // The root set finds its members by id.
    if (IsRoot()) {
        // This must come before Reset, which changes the id.
        Cfg()->WorkSetRemove(this);
    }
    Reset(opcode);
}

// Writes neither prev, next nor users, and clears block. An instruction in a list must be taken
// out first, because RemoveFromList reads block.
void ScInst::Reset(IrOp opcode) {
    static_cast<InstAttributes&>(*this) = {};
    srcPos = {};
    ClearPayload();
    block = nullptr;
    vnKeys = {};
    operands_ = {};
    extraSrcs_.Clear();
    Start(*this, opcode);
}

// Copies contents, not registrations: the users and use counts of the source defs stay as they
// were. A caller that needs them updated gives up the old sources before and calls RegisterAsUser
// after, as TakeOverFrom does.
void ScInst::CopyFrom(const ScInst& from) {
    ScCfg& cfg = *Cfg();
    // The root set is settled first, while IsRoot still answers for the old contents of this
    // instruction.
    if (from.IsRoot() && cfg.rootSet.Contains(&from)) {
        cfg.WorkSetInsert(this);
    } else if (IsRoot()) {
        cfg.WorkSetRemove(this);
    }
    static_cast<InstAttributes&>(*this) = from;
    srcPos = from.srcPos;
    CopyPayloadFrom(from);
    opInfo = from.opInfo;
    opcode_ = from.opcode_;
    vnKeys = {};
    operands_ = from.operands_;
    extraSrcs_.Clear();
    // The list holds pointers to records, so each record is copied into one of this instruction's
    // own; sharing them would let an edit here change the other instruction. Operand 0 is the
    // destination, hence the inclusive bound.
    for (int i = kInlineOperands; i <= srcCount; ++i) {
        CopyOperandFrom(i, &from, i);
    }
}

InstPayload& ScInst::MakePayload() {
    payload_ = compiler->GetIrArena().New<InstPayload>();
    return *payload_;
}

void ScInst::CopyPayloadFrom(const ScInst& from) {
    if (from.payload_) {
        EditPayload() = *from.payload_;
    } else {
        ClearPayload();
    }
}

void ScInst::ClearPayload() {
    // The memory is kept for the next write.
    if (payload_) {
        *payload_ = {};
    }
}

// The clone is not placed in a block or registered with its sources; SplitDefThroughMove shows
// both steps.
ScInst* ScInst::Clone() const {
    ScInst* copy = Create(Opcode(), compiler);
    copy->CopyFrom(*this);
    ScCfg& cfg = *Cfg();
    // These records are kept by instruction id, so CopyFrom does not bring them along.
    cfg.instRecords->CopyRecords(id, copy->id);
    if (cfg.debugInfoTracker) {
        cfg.debugInfoTracker->CopyRecords(id, copy->id, false);
    }
    return copy;
}

void ScInst::MakeRoot() {
    Cfg()->WorkSetInsert(this);
}

void ScInst::MakeDeclaration(OperandKind kind, int32_t number) {
    SetOperandNumKind(0, number, kind);
    SetFlag({InstFlag::ExternalDst, InstFlag::FixedRegister});
    ClearFlag(InstFlag::HasDst);
    // As a root, the declaration survives RemoveIfUnused even with no uses.
    if (!IsRoot()) {
        MakeRoot();
    }
}

// Changes the opcode and its descriptor together but leaves the operands alone. ChangeOpcode and
// SetOpcodeAndTrim also fit the sources to the new opcode.
void ScInst::SetOpcode(IrOp opcode) {
    opcode_ = opcode;
    opInfo = compiler->GetOpInfo(opcode);
    YUB_ASSERT(opInfo);
}

void ScInst::ChangeOpcode(IrOp opcode) {
    // Counted before SetOpcode, since NumSrcs follows the descriptor. Sources past the opcode's
    // own, such as a tied one, are trailing and are kept.
    const int oldOwn = std::min(NumSrcs(), NumUntiedSrcs());
    const int trailing = srcCount - oldOwn;
    SetOpcode(opcode);
    const int fixed = opInfo->NumSrcs(*this);
    // A negative count means the opcode fixes none, so the present sources stay.
    const int newOwn = fixed < 0 ? oldOwn : fixed;

    if (newOwn < oldOwn) {
        // Clearing comes before the moves, which would overwrite the defs whose user lists must be
        // updated. Going from 3 own sources to 2 with 1 trailing, operand 3 is cleared, 4 moves to
        // 3 and srcCount becomes 3.
        for (int i = oldOwn; i > newOwn; --i) {
            ClearOperand(i);
        }
        for (int k = 1; k <= trailing; ++k) {
            MoveOperand(oldOwn + k, newOwn + k);
        }
    } else if (newOwn > oldOwn) {
        for (int i = srcCount + 1; i <= newOwn; ++i) {
            EmptyOperand(i);
        }
        // Moving up starts from the highest. From 1 own source to 2 with 2 trailing, 3 goes to 4
        // and then 2 to 3; the other way round, operand 3 would be overwritten before it was
        // moved.
        for (int k = trailing; k >= 1; --k) {
            MoveOperand(oldOwn + k, newOwn + k);
        }
    }
    srcCount = newOwn + trailing;
}

// Unlike ChangeOpcode, keeps nothing past the new opcode's own sources. A tied source goes too, so
// its flag is cleared.
void ScInst::SetOpcodeAndTrim(IrOp opcode) {
    SetOpcode(opcode);
    const int own = NumSrcs();
    for (int i = own + 1; i <= srcCount; ++i) {
        ClearOperand(i);
    }
    ClearFlag(InstFlag::TiedSrc);
    srcCount = own;
}

void ScInst::RemoveFromList() {
    // An entry block's declaration point must stay on a listed instruction, so it steps back.
    if (auto* entry = block->As<ScEntryBlock>(); entry && entry->declPoint == this) {
        entry->declPoint = prev;
    }
    // Needs a block and both neighbours. The instruction's own prev and next stay set, which lets
    // Unlink still return prev.
    prev->next = next;
    next->prev = prev;
}

// Returns the previous instruction, so a walk can continue from it, even when nothing was
// unlinked.
ScInst* ScInst::Unlink(bool keepUses, bool deep) {
    if (!IsLinked()) {
        return prev;
    }
    if (IsLiteralDef()) {
        // These hold on to their constant register or their place in the list of inline constants.
        if (DstKind() == OperandKind::FloatConst || DstKind() == OperandKind::InlineConst) {
            return prev;
        }
        if (DstKind() == OperandKind::Literal) {
            Cfg()->valueTable->RemoveLiteral(*this);
        }
    } else {
        UnregisterAsUser();
        if (deep) {
            DropUseCounts();
        }
        // Comes after the uses are given back, so that an atomic whose last use this was can be
        // found unused.
        ReleaseResources(*this, keepUses);
    }

    ClearFlag(InstFlag::Linked);
    if (block) {
        // When the last member of a chain goes, its predecessor becomes the last; left set, the
        // flag would chain it to the next group. A removed middle member leaves its neighbours
        // chained to each other.
        if (!HasFlag(InstFlag::ChainedToNext)) {
            prev->ClearFlag(InstFlag::ChainedToNext);
        }
        RemoveFromList();
    }
    return prev;
}

bool ScInst::RemoveIfUnused() {
    return RemoveIfUnused(Cfg()->KeepsUseLists());
}

bool ScInst::RemoveIfUnused(bool keepUses) {
    if (UseCount() > 0 || IsRoot()) {
        return false;
    }
    // With user lists, the unlinking takes the uses back.
    if (IsLinked() && !keepUses && !Cfg()->KeepsUseLists()) {
        for (const OperandRecord& src : Srcs()) {
            if (src.def) {
                src.def->DropUse();
            }
        }
    }
    UnlinkDeep(keepUses);
    return true;
}

// Works on operand values and their users rather than on defs, and does not free the instruction's
// memory.
void ScInst::Delete() {
    for (const OperandRecord& src : Srcs()) {
        if (src.value) {
            src.value->RemoveUser(this);
        }
    }
    if (ScOperand* dst = GetDst()) {
        dst->RemoveRef(this);
    }
    if (IsLinked() && block) {
        RemoveFromList();
    }
    ClearFlag(InstFlag::Linked);
}

void ScInst::TakeOverFrom(ScInst* from) {
    // The old sources are given up while their records still exist; CopyFrom overwrites them.
    UnregisterAsUser();
    DropUseCounts();
    CopyFrom(*from);
    // A new temporary keeps the two instructions from writing the same destination, as from stays
    // in place if it is a root.
    SetFreshTempDst();
    RegisterAsUser();
    if (!from->IsRoot()) {
        from->UnlinkDeep(false);
    }
}

// Turns "def = op(a, b)" into "copy = op(a, b); def = Mov copy". The object def becomes the move,
// so those already reading it now read the moved value.
void ScInst::SplitDefThroughMove(ScInst* user, int index, ScInst* def) {
    ScBlock* home = def->block;
    ScInst* copy = def->Clone();
    home->InsertInstBefore(def, copy);
    def->UnregisterAsUser();
    def->DropUseCounts();
    copy->RegisterAsUser();

    // Must precede Reconstruct, which clears the block; home was saved for the same reason.
    def->RemoveFromList();
    def->Reconstruct(IrOp::Mov);
    // Read back from the copy, because Reconstruct wiped them from def.
    def->SetFlag(InstFlag::FeedsOutput, copy->HasFlag(InstFlag::FeedsOutput));
    def->writeMask = copy->writeMask;
    def->SetFreshTempDst();
    def->ReplaceOperandDef(1, copy);
    // The move is the copy's one reader; setting the count outright holds with or without user
    // lists.
    copy->SetUseCount(1);
    home->InsertInstAfter(copy, def);
    def->ClearUnreadSrcComponents();
    user->SetOperandDef(index, def);
}

}  // namespace yub::sc
