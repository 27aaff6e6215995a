/*
 * Encodes a function block by block into the shared assembler, with one short-lived BlockEncoder
 * for each block. A block first takes over the pending hazards and spacing groups of its
 * predecessors, then fixes its start from the end of the block before it, and then emits its
 * instructions with the padding they need. Results stay in the block's McBlockCode, where later
 * blocks read them, so the blocks must be encoded in layout order. A branch is not encoded here:
 * it is held in McBlockCode and room for its long form is counted in the block's end.
 */
#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/emit/steps.h"

namespace yub::sc {
namespace {

constexpr uint32_t kLoopAlignment = 8;
constexpr uint32_t kMaxLoopPadding = 3;
constexpr uint32_t kLongestUnalignedRun = 8;

class BlockEncoder {
public:
    BlockEncoder(McAssembler& assembler, McInstVisitor& encoders, McBlock* block)
        : assembler_(assembler),
          compiler_(assembler.compiler),
          encoder_(assembler.encoder),
          encoders_(encoders),
          block_(block),
          code_(McBlockCode::Of(block)) {}

    void Run() {
        InheritFromPredecessors();
        Place();
        assembler_.BeginBlock(block_);
        if (compiler_.IsFlagOn(Option::RangeCheckVectorMemory)) {
            // Comes before AlignWideRuns, so that the runs are measured on the instructions this
            // step leaves behind.
            SkipOutOfRangeAccesses(block_);
        }
        AlignWideRuns();
        for (McInst* inst : block_->Insts()) {
            if (IsEmitted(*inst)) {
                Emit(*inst);
            }
        }
        // The held branch has no words yet, so its long form is added. A start of 16, 10 encoded
        // words and a long form of 6 would give an end of 32, from which the next block is placed.
        code_.end = code_.start + code_.words.Size() + (code_.branch ? LongFormWords(*code_.branch) : 0);
    }

private:
    // AlignWideRuns uses the same test as the emission loop, so an instruction that yields no code
    // neither breaks nor lengthens a run.
    bool IsEmitted(const McInst& inst) const {
        return !inst.Is(McOp::Phi, McOp::Merge, McOp::MemMerge) && !IsDroppedCopy(compiler_, inst);
    }

    void InheritFromPredecessors() {
        const bool hazards =
            assembler_.hwInfo.TracksHazardsAcrossBlocks() || compiler_.IsFlagOn(Option::ReadLaneScalarLoadWorkaround);
        for (const McBlock* pred : block_->preds) {
            // The block itself is skipped, since merging its own state into itself would add
            // nothing.
            if (pred && pred->Info() && pred != block_) {
                // The groups are joined on every path, but the hazards only when they matter
                // across blocks. One predecessor ending in a group is enough to cause a wait here.
                code_.endsIn |= McBlockCode::Of(pred).endsIn;
                if (hazards) {
                    code_.hazards.MergeFrom(McBlockCode::Of(pred).hazards);
                }
            }
        }
    }

    // An innermost loop is aligned when that is cheap. The padding goes to the block before it.
    void Place() {
        if (!block_->Prev()) {
            return;
        }
        assembler_.currentBlock = block_;
        uint32_t& end = McBlockCode::Of(block_->Prev()).end;
        // An end of 13 is 5 past a multiple of 8, so three s_nops bring it to 16; an end of 12
        // would need four and is left alone. This must run before BeginBlock so that the padding
        // joins the previous block's words, and each step raises that block's end to match.
        for (;
             block_->IsLoopHead() && !code_.headsOuterLoop && end % kLoopAlignment >= kLoopAlignment - kMaxLoopPadding;
             ++end) {
            encoder_.EncodeSopp(McOp::SNop);
        }
        code_.start = end;
    }

    void AlignWideRuns() {
        McInst* first = nullptr;
        uint32_t length = 0;
        for (McInst* inst : block_->Insts()) {
            if (IsEmitted(*inst)) {
                first = length == 0 ? inst : first;
                // An instruction that is not wide resets the run. Eight wide ones in a row change
                // nothing; the ninth marks the first of them, which Emit then places on an even
                // word.
                length = NoteOf(*inst).wide ? length + 1 : 0;
                if (length > kLongestUnalignedRun) {
                    EditNote(*first).alignEven = true;
                }
            }
        }
    }

    void Emit(McInst& inst) {
        if (compiler_.WantsDebugInfo() && inst.IsRealInst() && !block_->IsMainEntry()) {
            AddLineRows(inst);
        }
        // FollowsOwnGroup also updates code_.endsIn, so it must be called exactly once for each
        // emitted instruction.
        uint32_t waitStates = FollowsOwnGroup(inst) ? 1 : 0;
        for (const McOperand* dst : inst.Dsts()) {
            waitStates = std::max(waitStates, code_.hazards.wideStoreData.CheckOperand(dst));
        }
        assembler_.PadWaitStates(waitStates);
        if (!assembler_.hwInfo.IsOpcodeAvailable(inst.Opcode())) {
            compiler_.Abort(ScStatus::OpcodeUnavailable);
        }
        // Evenness counts from the program's start: a block start of 5 and a next index of 2 make
        // 7, so one s_nop is added. The wait states come first because they shift the index.
        if (NoteOf(inst).alignEven && (code_.start + encoder_.NextIndex()) % 2 != 0) {
            encoder_.EncodeSopp(McOp::SNop);
        }
        Encode(inst);
        assembler_.layout.instRecords.MarkAll(inst.Id());
        if (const McOperand* dst = inst.GetDst()) {
            // Taken after the encoding, so that LastIndex belongs to this instruction; four bytes
            // per word turn it into a byte offset.
            const ScDebugLocation location{ToUnderlying(dst->kind), static_cast<uint32_t>(dst->number),
                                           block_->Number(), 4 * encoder_.LastIndex()};
            assembler_.layout.debugTracker.RecordLocations(inst.Id(), location, dst->Dwords());
        }
    }

    // Debuggable code has an s_nop wherever the debugger may want to stop.
    void AddLineRows(const McInst& inst) {
        const auto addRow = [&] { code_.lineRows.PushBack({inst.sourcePos.index, encoder_.NextIndex()}); };
        if (inst.IsEndProgram() && compiler_.WantsDebugCode()) {
            encoder_.EncodeSopp(McOp::SNop);
        } else if (inst.sourcePos.position > 0) {
            // A new source position gets two rows. With the next index at 6, one row points at the
            // s_nop in word 6 and the other at word 7, where the instruction's own output begins.
            if (compiler_.WantsDebugCode() && !inst.Is(McOp::SNop) && inst.sourcePos.index != lastSourceIndex_) {
                addRow();
                encoder_.EncodeSopp(McOp::SNop);
            }
            addRow();
            lastSourceIndex_ = inst.sourcePos.index;
        }
    }

    bool FollowsOwnGroup(const McInst& inst) {
        using enum NoteKind;
        const NoteKind note = inst.Is(McOp::Note) ? inst.As<McNoteInst>()->note : None;
        FlagSet<SpacingGroup> groups;
        groups.Set(SpacingGroup::Barrier,
                   (inst.Is(McOp::SBarrier) || inst.IsBarrierFence()) && compiler_.IsFlagOn(Option::BarrierWorkaround));
        groups.Set(SpacingGroup::ScalarClause, note == ScalarClauseBegin || note == ScalarClauseEnd);
        groups.Set(SpacingGroup::VectorClause, note == VectorClauseBegin || note == VectorClauseEnd);
        // The exchange stores this instruction's groups and compares them with the previous ones.
        // A scalar clause end followed by a scalar clause begin needs a wait, but one followed by
        // a vector clause begin does not. Undefined stops before the exchange, so the earlier
        // groups stay in force across it.
        return !inst.Is(McOp::Undefined) && std::exchange(code_.endsIn, groups).HasAny(groups);
    }

    void Encode(McInst& inst) {
        if (code_.branch) {
            // Nothing can come after the branch's words.
            assembler_.operandError |= !inst.IsPseudo() || inst.IsTerminator();
            return;
        }
        if (inst.Is(McOp::Call)) {
            assembler_.CountCalleeRegisters(inst);
        } else if (inst.Is(McOp::Break, McOp::Continue)) {
            // The mask must be updated before the branch that tests it.
            RemoveLeavingLanes(inst);
        }
        if (!BranchTarget(inst)) {
            inst.Accept(encoders_);
        } else if (LongFormWords(inst) > 0) {
            code_.branch = &inst;
        } else {
            assembler_.operandError = true;
        }
    }

    // The branch is taken when no lane is left.
    void RemoveLeavingLanes(const McInst& inst) {
        constexpr uint32_t kRemainingSrc = 1, kLeavingSrc = 2, kAliveSrc = 3;
        const uint32_t remaining = assembler_.SrcOperandCode(inst, kRemainingSrc);
        if (inst.Is(McOp::Break) && inst.NumSrcs() > kAliveSrc) {
            // With remaining 1111, alive 0111 and leaving 0001, this gives 0111 and the next
            // instruction 0110. The s_andn2 must be last, because its scalar condition code tells
            // whether any lane is left.
            encoder_.EncodeSop2(McOp::SAndB64, remaining, remaining, assembler_.SrcOperandCode(inst, kAliveSrc));
        }
        encoder_.EncodeSop2(McOp::SAndn2B64, remaining, remaining, assembler_.SrcOperandCode(inst, kLeavingSrc));
    }

    McAssembler& assembler_;
    ScCompiler& compiler_;
    McEncoder& encoder_;
    McInstVisitor& encoders_;
    McBlock* block_;
    McBlockCode& code_;
    int32_t lastSourceIndex_ = 0;
};

}  // namespace

void EncodeBlocks(McAssembler& assembler, McInstVisitor& encoders) {
    for (McBlock* block : assembler.func.Blocks()) {
        BlockEncoder(assembler, encoders, block).Run();
    }
}

}  // namespace yub::sc
