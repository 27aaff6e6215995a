// Walks the blocks in layout order with a scoreboard, and each loop again until its waits no longer change. A kill
// that leaves no lane alive jumps to the exit from where it stands, with EXEC empty to the end, so the exit also starts
// from what is in flight at each such kill that the wave still has to wait for.

#include <algorithm>

#include "compiler/containers/arena_std.h"
#include "compiler/emit/steps.h"
#include "compiler/emit/waits/scoreboard.h"

namespace yub::sc {
namespace {

using Counts = WaitScoreboard::Counts;
using Counter = McWaitCounter;

constexpr Counts kNoCounts{kNoWait, kNoWait, kNoWait};
constexpr Counts kDrain{0, 0, 0};
constexpr uint32_t kRepeatsBeforeDraining = 3;

bool HasCounts(const McInst* wait, const Counts& counts) {
    const auto count = [&](uint32_t i) { return static_cast<int32_t>(wait->SrcImm(i)); };
    return wait && wait->NumSrcs() == counts.size() && Counts{count(0), count(1), count(2)} == counts;
}

McInst* EmitWait(McBuilder b, const Counts& counts) {
    return b.EmitInst(McOp::SWaitcnt, {}, {counts[0], counts[1], counts[2]});
}

class WaitCountInserter {
public:
    explicit WaitCountInserter(McAssembler& assembler)
        : assembler_(assembler),
          compiler_(assembler.compiler),
          guardsVccBranches_(compiler_.IsFlagOn(Option::VccZeroClobberWorkaround)),
          states_(compiler_.GetPassArena().NewArray<BlockState>(assembler.func.BlockNumberLimit())) {}

    void Run() {
        FindJumps();
        IndexHiddenJumps();
        FindLoops();
        for (McBlock* block = assembler_.func.FirstBlock(); block;) {
            ProcessBlock(block);
            block = NextBlock(block);
        }
    }

private:
    struct HiddenJump {
        const McBlock* from;
        const McBlock* to;
        WaitScoreboard::Way way;
    };

    struct BlockState {
        WaitScoreboard::Packed board;  // At its end.
        bool entryUnknown = false;
        bool laidOut = false;
        uint32_t firstExitJump = 0;  // The number of the first kill in it that jumps to the exit.
        // Its hidden jumps out, in `hiddenJumps_`, and in, in `hiddenJumpsIn_`.
        uint32_t firstJumpOut = 0;
        uint32_t jumpsOut = 0;
        uint32_t firstJumpIn = 0;
        uint32_t jumpsIn = 0;
        McBlock* loopHead = nullptr;  // Of the innermost loop around it.
        McBlock* jumpsBackTo = nullptr;

        // Of a loop's head.
        McBlock* loopEnd = nullptr;
        bool reiterate = true;
        uint32_t repeats = 0;
        McInst* forcedWait = nullptr;
    };

    BlockState& StateOf(const McBlock* block) { return states_[block->Number()]; }

    // Branches that no edge list names: a skip over an else arm that has no lanes, and a branch that the clean-up
    // led past the blocks it went through. The wave goes there all the same, with what it has in flight. The same walk
    // counts the kills that jump to the exit, and makes room for the board at each.
    void FindJumps() {
        uint32_t exitJumps = 0;
        for (McBlock* block : assembler_.func.Blocks()) {
            StateOf(block).firstExitJump = exitJumps;
            for (const McInst* inst : block->Insts()) {
                exitJumps += KillJumpsToExit(*inst);
                McBlock* target = inst->IsBranch() && inst->NumSrcs() > 0 && inst->SrcKind(0) == McOperandKind::BlockRef
                                      ? inst->SrcBlock(0)
                                      : nullptr;
                if (target && !block->succs.Contains(target) && !block->auxSuccs.Contains(target)) {
                    const auto way = inst->Is(McOp::SCbranchExecz) ? WaitScoreboard::Way::WaveOnly
                                                                   : WaitScoreboard::Way::WithItsLanes;
                    hiddenJumps_.push_back({block, target, way});
                }
            }
        }
        exitJumps_ = compiler_.GetPassArena().NewArray<WaitScoreboard::Packed>(exitJumps);
    }

    // Each block's hidden jumps out are the run that its walk found; those into it are gathered in the same order.
    void IndexHiddenJumps() {
        for (uint32_t i = 0; i < hiddenJumps_.size(); ++i) {
            BlockState& from = StateOf(hiddenJumps_[i].from);
            from.firstJumpOut = from.jumpsOut++ ? from.firstJumpOut : i;
            ++StateOf(hiddenJumps_[i].to).jumpsIn;
        }
        uint32_t next = 0;
        for (BlockState& state : states_) {
            state.firstJumpIn = next;
            next += std::exchange(state.jumpsIn, 0);
        }
        hiddenJumpsIn_ = compiler_.GetPassArena().NewArray<const HiddenJump*>(hiddenJumps_.size());
        for (const HiddenJump& jump : hiddenJumps_) {
            BlockState& to = StateOf(jump.to);
            hiddenJumpsIn_[to.firstJumpIn + to.jumpsIn++] = &jump;
        }
    }

    std::span<const HiddenJump> HiddenJumpsOut(const McBlock* block) {
        const BlockState& state = StateOf(block);
        return std::span<const HiddenJump>(hiddenJumps_).subspan(state.firstJumpOut, state.jumpsOut);
    }
    std::span<const HiddenJump* const> HiddenJumpsIn(const McBlock* block) {
        const BlockState& state = StateOf(block);
        return std::span<const HiddenJump* const>(hiddenJumpsIn_).subspan(state.firstJumpIn, state.jumpsIn);
    }

    // By the edges that lead back, since the clean-up of branches may have bypassed a region's latch.
    void FindLoops() {
        for (McBlock* block : assembler_.func.Blocks()) {
            StateOf(block).laidOut = true;
            const auto noteBackEdge = [&](const McBlock* succ) {
                if (StateOf(succ).laidOut && !succ->IsRoutineEntry() && !block->IsRoutineExit()) {
                    StateOf(succ).loopEnd = block;
                }
            };
            for (McBlock* succ : block->succs) {
                noteBackEdge(succ);
            }
            for (const HiddenJump& jump : HiddenJumpsOut(block)) {
                noteBackEdge(jump.to);
            }
            if (guardsVccBranches_) {
                MarkVccBranchSources(block);
            }
        }
        for (McBlock* head : assembler_.func.Blocks()) {
            const McBlock* end = StateOf(head).loopEnd;
            for (McBlock* block = head; end && block != end->Next(); block = block->Next()) {
                StateOf(block).loopHead = head;
            }
            if (end) {
                StateOf(end).jumpsBackTo = head;
            }
        }
    }

    static void MarkVccBranchSources(const McBlock* block) {
        for (const McInst* inst : block->Insts()) {
            const auto vcc = std::ranges::find_if(
                inst->Srcs(), [](const McSrcEntry& src) { return src.operand && src.operand->Is(McOperandKind::Vcc); });
            McInst* def = inst->IsVccBranch() && vcc != inst->Srcs().end() ? vcc->operand->def : nullptr;
            while (def && def->Block() && !std::exchange(EditNote(*def).vccBranchSource, true)) {
                def = def->Is(McOp::SMovB64) && def->SrcKind(0) == McOperandKind::Vcc ? def->SrcDef(0) : nullptr;
            }
        }
    }

    // A loop that does not settle is made to by draining everything at its end.
    McBlock* NextBlock(McBlock* block) {
        BlockState& state = StateOf(block);
        if (!state.jumpsBackTo) {
            return block->Next();
        }
        BlockState& loop = StateOf(state.jumpsBackTo);
        if (!loop.forcedWait && loop.repeats >= kRepeatsBeforeDraining && state.board.AnyPending()) {
            loop.forcedWait = EmitWait(McBuilder::BeforeTerminator(block), kDrain);
            state.board.AssumeAllComplete();
        }
        const bool again = std::exchange(loop.reiterate, false);
        loop.repeats = again ? loop.repeats + 1 : 0;
        return again ? state.jumpsBackTo : block->Next();
    }

    void EnterBlock(const McBlock* block) {
        current_.Clear();
        bool unknown = block->IsRoutineEntry() && !block->IsMainEntry();
        for (const McBlock* pred : block->preds) {
            if (pred) {
                current_.Merge(StateOf(pred).board, WaitScoreboard::Way::WithItsLanes);
                unknown |= StateOf(pred).entryUnknown;
            }
        }
        for (const McBlock* pred : block->auxPreds) {
            current_.Merge(StateOf(pred).board, WaitScoreboard::Way::WaveOnly);
        }
        for (const HiddenJump* jump : HiddenJumpsIn(block)) {
            current_.Merge(StateOf(jump->from).board, jump->way);
            unknown |= StateOf(jump->from).entryUnknown;
        }
        // The jump goes forward, so every kill that takes it has been walked by now.
        if (block == assembler_.func.ExitBlock()) {
            for (const WaitScoreboard::Packed& atKill : exitJumps_) {
                current_.Merge(atKill, WaitScoreboard::Way::NoLaneLeft);
            }
        }
        StateOf(block).entryUnknown = unknown;
    }

    void ProcessBlock(McBlock* block) {
        EnterBlock(block);
        BlockState& state = StateOf(block);
        const McInst* forcedWait = state.jumpsBackTo ? StateOf(state.jumpsBackTo).forcedWait : nullptr;
        McInst* oldWait = nullptr;
        uint32_t exitJump = state.firstExitJump;
        for (McInst* inst : block->Insts()) {
            if (inst == forcedWait) {
                current_.AssumeAllComplete();
            } else if (inst->Is(McOp::SWaitcnt)) {
                inst->Unlink();
                oldWait = inst;
            } else {
                ProcessInst(state, inst, std::exchange(oldWait, nullptr));
                if (KillJumpsToExit(*inst)) {
                    current_.PackInto(exitJumps_[exitJump++], compiler_.GetPassArena());
                }
            }
        }
        current_.PackInto(state.board, compiler_.GetPassArena());
    }

    void ProcessInst(BlockState& state, McInst* inst, McInst* oldWait) {
        if (guardsVccBranches_ && inst->IsVccBranch() && current_.IsPending(WaitScoreboard::Event::ScalarMemory)) {
            compiler_.Abort(ScStatus::InvalidProgram);
        }
        const Counts counts = ComputeWait(state, *inst);
        if (counts != kNoCounts && HasCounts(oldWait, counts)) {
            InsertInstBefore(inst, oldWait);
        } else if (counts != kNoCounts) {
            EmitWait(McBuilder::Before(inst), counts);
            if (state.loopHead) {
                StateOf(state.loopHead).reiterate = true;
            }
        }
        current_.RecordEvents(*inst, assembler_.hwInfo);
        if (assembler_.NeedsVskip(*inst)) {
            current_.AssumeComplete(Counter::VectorMemory);
        }
    }

    Counts ComputeWait(BlockState& state, const McInst& inst) {
        if (inst.Is(McOp::Phi, McOp::Merge, McOp::TermOpnd) || IsDroppedCopy(compiler_, inst)) {
            return kNoCounts;
        }
        StateNeeds(current_, inst);
        const bool drains = current_.AnyNeeded() && assembler_.layout.tuning.waitMode == WaitMode::DrainAll;
        const Counts counts = current_.TakeCounts();
        if (std::exchange(state.entryUnknown, false) || drains) {
            current_.AssumeAllComplete();
            return kDrain;
        }
        return counts;
    }

    void StateNeeds(WaitScoreboard& board, const McInst& inst) const {
        const bool endsGeometry =
            inst.Is(McOp::SSendmsg) && inst.As<McSoppMiscInst>()->message == McMessage::GeometryDone;
        const bool announcesParameters = inst.IsExport() && inst.GetDstKind() == McOperandKind::ParameterTarget &&
                                         compiler_.Stage() == ShaderStage::Vertex &&
                                         compiler_.ClientHwInfo().flags.Has(ShaderFlag::ParametersInMemory);
        if (NoteOf(inst).vmWaitBefore || endsGeometry || announcesParameters || inst.Is(McOp::Ret)) {
            board.WaitAll(Counter::VectorMemory);
        }
        if (inst.Is(McOp::Ret)) {
            board.WaitAll(Counter::LdsAndScalar);
            board.WaitAll(Counter::Export);
        } else if (inst.Is(McOp::Fence)) {
            StateFenceNeeds(board, *inst.As<McFenceInst>());
        } else {
            if (NoteOf(inst).vccBranchSource && board.IsPending(WaitScoreboard::Event::ScalarMemory)) {
                board.WaitAll(Counter::LdsAndScalar);
            }
            board.WaitForRegisters(inst);
        }
    }

    // A single wave sees its own accesses in order.
    void StateFenceNeeds(WaitScoreboard& board, const McFenceInst& fence) const {
        using enum McOperandKind;
        const uint32_t threads = assembler_.layout.ThreadsPerGroup();
        const bool manyWaves = threads == 0 || threads > assembler_.hwInfo.WaveSize();
        for (uint32_t i = 0; i < fence.NumSrcs(); ++i) {
            const McOperandKind token = fence.SrcKind(i);
            const bool memory =
                token == UavToken || token == RingToken || token == GlobalToken || token == TessFactorToken;
            if (token == LdsToken && (manyWaves || compiler_.IsFlagOn(Option::WaitAtLdsFences))) {
                board.WaitAll(Counter::LdsAndScalar);
                if (assembler_.hwInfo.FenceWaitsForVmOnLds()) {
                    board.WaitAll(Counter::VectorMemory);
                }
            } else if ((memory || token == GdsToken) && (manyWaves || fence.notGlobal)) {
                board.WaitAll(Counter::Export);
                board.WaitAll(memory ? Counter::VectorMemory : Counter::LdsAndScalar);
            }
        }
    }

    McAssembler& assembler_;
    ScCompiler& compiler_;
    const bool guardsVccBranches_;
    ArenaStdVector<HiddenJump> hiddenJumps_{compiler_.GetPassArena()};  // In the order of the blocks they leave.
    std::span<const HiddenJump*> hiddenJumpsIn_;                        // By the block they enter.
    std::span<BlockState> states_;                                      // By block number.
    // The board at each kill that jumps to the exit, in layout order.
    std::span<WaitScoreboard::Packed> exitJumps_;
    WaitScoreboard current_;  // Of the block being walked.
};

}  // namespace

void InsertWaitCounts(McAssembler& assembler) {
    WaitCountInserter(assembler).Run();
}

}  // namespace yub::sc
