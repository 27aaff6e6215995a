// What is noted on, and added to, the instructions before they are encoded.

#include "compiler/emit/steps.h"
#include "compiler/mcpasses/back_end_hooks.h"

namespace yub::sc {
namespace {

// An absent source counts as read whole, so an instruction with a single source can still fit. A
// literal in source 0 rules the short form out because the constant takes a second word.
bool FitsOneWord(const McVopInst& inst, const McIsa& isa) {
    const auto readsWhole = [&](uint32_t i) {
        return i >= inst.NumSrcs() || inst.SrcPartialReadKind(i) == McExtension::None;
    };
    return !inst.IsVop3Only() && !inst.NeedsFullForm(isa) && !inst.HasNarrowDst() && readsWhole(0) && readsWhole(1) &&
           !inst.Is(McOp::VReadOtherB32) && !(inst.GetSrc(0) && inst.SrcNeedsLiteral(0, isa));
}

// Accepts null, so the missing predecessor of a block's first instruction can be passed as it is.
bool IsRelativeMove(const McInst* inst) {
    return inst && inst->Is(McOp::VMovrelsB32, McOp::VMovreldB32);
}

// Emulated relative moves in a row share the switching of the index mode.
void NoteRelativeMove(McInst& inst) {
    // The byte offset is folded into the register number, so register 5 at byte 8 and register 7
    // at byte 0 compare as the same index.
    const auto index = [](const McInst& move) {
        return std::pair(move.SrcKind(1), move.GetSrcReg(1) + move.GetSrcByteOffset(1) / 4);
    };
    // PrepareBlocks walks forward, so the previous instruction has already been through
    // NoteEncoding and the note added to it here is not reset.
    if (McInst* previous = inst.Prev(); IsRelativeMove(previous)) {
        EditNote(*previous).movrelFollowed = true;
        EditNote(inst).movrelSameBase =
            previous->Is(inst.Opcode()) && !inst.SrcIsImm(1) && index(*previous) == index(inst);
    }
}

// Answers whether the instruction is a vector ALU instruction that needs the two-word form.
bool NoteEncoding(const McAssembler& assembler, McInst& inst) {
    inst.SetInfo(nullptr);
    const McVopInst* vop = inst.AsVectorAlu();
    if (inst.IsExport() || inst.IsBuffer() || inst.IsFlatFamily() || inst.IsDs()) {
        EditNote(inst).wide = true;
    } else if (vop && !FitsOneWord(*vop, assembler.hwInfo)) {
        // A VMovB64 for which Imm64HalvesAgree is false is not noted as wide, yet it still answers
        // true and counts for two words.
        EditNote(inst).wide = !inst.Is(McOp::VMovB64) || assembler.Imm64HalvesAgree(inst);
        return true;
    } else if (IsRelativeMove(&inst) && !assembler.hwInfo.HasHwOpcode(inst.Opcode())) {
        NoteRelativeMove(inst);
    }
    return false;
}

// Takes the last match in the block, or answers null. A second call puts its input above the one
// moved before, so the order of calls decides the order at the top.
McInst* MoveInputToTop(McBlock* entry, UserDataKind kind) {
    for (McInst* inst : entry->InstsReversed()) {
        if (inst->Is(McOp::InitOpnd) && inst->As<McInitInst>()->inputKind == kind) {
            inst->Unlink();
            entry->Prepend(inst);
            return inst;
        }
    }
    return nullptr;
}

// The vector-memory accesses before it must have completed.
void MarkVmWait(McInst& inst) {
    // InsertWaitCounts turns this note into a wait for the whole vector-memory counter, so it must
    // be set before that step runs.
    EditNote(inst).vmWaitBefore = true;
}

// Answers the invalidation, which waits for the access before it unless that is a data-share access: the data share
// keeps its own accesses in order.
McInst* InsertInvalidateAfter(const McAssembler& assembler, McInst* position) {
    const bool hasVolatile = assembler.hwInfo.IsOpcodeAvailable(McOp::BufferWbinvl1Vol);
    McInst* invalidate =
        McBuilder::After(position).EmitInst(hasVolatile ? McOp::BufferWbinvl1Vol : McOp::BufferWbinvl1, {});
    if (!position->IsDs()) {
        MarkVmWait(*invalidate);
    }
    return invalidate;
}

// The fence has no sources that could ask for a wait; the note alone causes it.
void InsertVmWaitFence(McInst* position) {
    MarkVmWait(*McBuilder::After(position).EmitInst(McOp::Fence, {}));
}

// With WaitAfterRelease off, an acquiring buffer load gets glc and a mark, and a marked
// invalidation follows it: earlier accesses finish before the load, and the load finishes before
// the cache is invalidated.
void OrderAccess(const McAssembler& assembler, McOrderedInst& inst) {
    using enum MemoryOrder;
    const bool waitsAfterRelease = assembler.compiler.IsFlagOn(Option::WaitAfterRelease);
    const bool fence = inst.Is(McOp::Fence);
    const bool both = inst.order == AcquireRelease && (fence || inst.IsAtomic());
    const bool acquires = both || (inst.order == Acquire && (fence || inst.IsLoad() || inst.IsAtomic()));

    // The comparison relies on the numbering of MemoryOrder; InsertCacheInvalidations has already
    // left out Unordered.
    if (auto* load = inst.TryAs<McVmemInst>(); load && inst.IsLoad() && inst.order <= Acquire) {
        load->glc = true;
    }
    if (inst.order == Release && (fence || inst.IsStore() || inst.IsAtomic())) {
        MarkVmWait(inst);
        if (waitsAfterRelease && inst.IsMemoryAccess()) {
            InsertVmWaitFence(&inst);
        }
    } else if (acquires) {
        // With the option on, a plain release is followed by its own waiting fence, and an
        // acquiring access goes unmarked unless it is an acquire-release buffer access, which
        // never takes the release branch above.
        if (!fence && (!waitsAfterRelease || (both && inst.IsBuffer()))) {
            MarkVmWait(inst);
        }
        McInst* invalidate = InsertInvalidateAfter(assembler, &inst);
        if (inst.IsFlatFamily() && inst.IsAtomic() && !both) {
            InsertVmWaitFence(invalidate);
        }
    }
}

// One comparison guards the whole run, so each member must read the same offset and resource as
// the first. Loads and stores do not mix, since only loads are followed by zeroing.
bool ContinuesRun(const McInst& first, const McInst* next) {
    const auto same = [&](uint32_t i) { return next->GetSrc(i) == first.GetSrc(i) && next->Src(i) == first.Src(i); };
    return next && next->IsBuffer() && (first.IsLoad() ? next->IsLoad() : next->IsStore()) &&
           same(McBufferInst::kScalarOffsetSrc) && same(first.ResourceSrcIndex());
}

// Vector instructions are skipped from here on if the access's offset compares so with the size of its buffer.
void SkipIf(McBuilder& b, const McInst& access, McCond cond) {
    constexpr uint32_t kRecordCountDword = 2;
    const McValue size = access.Src(access.ResourceSrcIndex()).Dword(kRecordCountDword);
    const McValue holds =
        b.EmitTo(McDst::Fixed(McOperandKind::Scc), McOp::SCmpU32, access.Src(McBufferInst::kScalarOffsetSrc), size);
    // Must come before the next emit, while the comparison is still the builder's last
    // instruction.
    b.Last()->SetConditionCode(cond);
    // Bit 0 of the comparison's result becomes the skip mode, so this switches skipping off as
    // well as on.
    b.EmitInst(McOp::SSetvskip, {}, {holds, 0});
}

// Answers the last instruction that it adds.
McInst* SkipRun(McInst* first) {
    McInst* last = first;
    while (ContinuesRun(*first, last->Next())) {
        last = last->Next();
    }
    McBuilder before = McBuilder::Before(first);
    // With a size of 64, an offset of 64 skips the run and an offset of 60 executes it.
    SkipIf(before, *first, McCond::GreaterEqual);

    McBuilder b = McBuilder::After(last);
    if (first->IsLoad()) {
        // The condition is now reversed: the zeroing moves are skipped when the loads ran, so that
        // loaded values survive. Scalar instructions still execute while vector ones are skipped.
        SkipIf(b, *first, McCond::Less);
        for (const McInst* load = first; load != last->Next(); load = load->Next()) {
            const McOperand* result = load->GetDst();
            // One move for each dword: a three-dword result at register 4 clears 4, 5 and 6. The
            // kind is tested before the result is read.
            for (uint32_t i = 0; load->GetDstKind() == McOperandKind::VectorReg && i < result->Dwords(); ++i) {
                b.EmitTo(McDst::Fixed(McOperandKind::VectorReg, result->number + i), McOp::VMovB32, 0);
            }
        }
    }
    // Bit 0 of the constant 0 ends the skipping on either outcome, so later vector instructions
    // run again.
    return b.EmitInst(McOp::SSetvskip, {}, {0, 0});
}

}  // namespace

void PrepareBlocks(McAssembler& assembler) {
    // Most instructions take one word, so that encoding rarely has to grow a block's code.
    constexpr uint32_t kLeastCodeCapacity = 8;
    Arena& arena = assembler.compiler.GetPassArena();
    for (McBlock* block = assembler.func.FirstBlock(); block; block = block->Next()) {
        auto* code = arena.New<McBlockCode>(arena, assembler.hwInfo);
        block->SetInfo(code);
        uint32_t words = 0;
        for (McInst* inst = block->FirstInst(); inst; inst = inst->Next()) {
            words += NoteEncoding(assembler, *inst) ? 2 : 1;
            if (inst->Is(McOp::LabelAddrOf) && BranchTarget(*inst) && inst->Next()) {
                assembler.func.SplitBlock(block, inst->Next());
            }
        }
        code->words.Reserve(std::max(kLeastCodeCapacity, words));
    }
    // A second pass, because the outer head's McBlockCode must exist before it is marked. The
    // search starts at the parent region so that a loop does not find itself.
    for (const McBlock* block : assembler.func.Blocks()) {
        if (block->IsLoopHead() && block->region->parent) {
            if (const McLoopRegion* outer = block->region->parent->EnclosingLoop()) {
                McBlockCode::Of(outer->head).headsOuterLoop = true;
            }
        }
    }
}

void FixupStageEntry(McAssembler& assembler) {
    McInst* table = MoveInputToTop(assembler.func.EntryBlock(), UserDataKind::VertexBufferTable);
    McInst* routine = MoveInputToTop(assembler.func.EntryBlock(), UserDataKind::FetchShader);
    if (!routine) {
        assembler.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    // The return address replaces the routine's address in the same register pair, so the call
    // takes no further registers.
    const McDst returnAddress = McDst::Fixed(McOperandKind::ScalarReg, routine->GetDst()->number, 8);
    const BackEndHooks* hooks = assembler.compiler.backEnd.hooks;
    // The routine was moved last and stands above the table, so a call placed after the table has
    // both inputs ready.
    McInst* callAfter = hooks && hooks->GetWordA() ? hooks->GetWordA() : table ? table : routine;
    McBuilder::After(callAfter).EmitInst(McOp::SSwappcB64, {returnAddress}, {routine->GetDst()});
}

void FixupStageExit(McAssembler& assembler) {
    constexpr uint32_t kLiveMaskSrc = 4;
    for (McInst* inst = assembler.func.ExitBlock()->FirstInst(); inst && !inst->IsEndProgram(); inst = inst->Next()) {
        // Only an export with a fifth source carries the mask. EXEC is set before the first such
        // export and holds for those after it.
        if (inst->IsExport() && inst->NumSrcs() > kLiveMaskSrc) {
            McBuilder::Before(inst).EmitInst(McOp::SMovB64, {McDst::Fixed(McOperandKind::Exec)},
                                             {inst->GetSrc(kLiveMaskSrc)});
            return;
        }
    }
}

void InsertCacheInvalidations(McAssembler& assembler, McBlock* block) {
    for (McInst* inst : block->Insts()) {
        auto* access = inst->TryAs<McOrderedInst>();
        if (access && access->order != MemoryOrder::Unordered &&
            (access->scope == MemoryScope::Device || (access->scope == MemoryScope::System && !inst->IsDs()))) {
            OrderAccess(assembler, *access);
        }
    }
}

void SkipOutOfRangeAccesses(McBlock* block) {
    for (McInst* inst = block->FirstInst(); inst; inst = inst->Next()) {
        const auto* access = inst->TryAs<McBufferInst>();
        if (access && access->boundsCheck && (inst->IsLoad() || inst->IsStore())) {
            // Continues behind the added instructions, so the rest of the run is not wrapped a
            // second time.
            inst = SkipRun(inst);
        }
    }
}

}  // namespace yub::sc
