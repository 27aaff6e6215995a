// The control-flow words: the active mask, its stack, loops, jumps and calls, and the group's round of waves.

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "sim/vliw/wave_runner.h"
#include "support/not_built.h"

namespace yub::sim::vliw {

// Runs a group of waves by interpreting their control-flow words one at a time. RunGroup resets
// the group's shared state, builds a WaveRunner per wave and calls Step on them in turn until all
// have ended. Step decodes one word, hands clauses and exports to their own routines, and handles
// branches, loops and calls through one stack of Push, Loop and Call entries. An entry saves the
// active mask from before its region. When that mask is restored, lanes that have broken out of or
// continued an enclosing loop are taken out again, which is the rule that the helpers below share.
VliwGpu::VliwGpu(const VliwGpuConfig& config) : config_(config), accessors_(config.generation) {
    // Checked before any allocation. The upper bound keeps lane numbers within the arrays and
    // masks made for kVliwMaxWaveSize lanes.
    if (config.waveSize == 0 || config.waveSize > kVliwMaxWaveSize || config.wavesPerGroup == 0) {
        RaiseFault("VLIW GPU: a wave of ", config.waveSize, " lanes and ", config.wavesPerGroup,
                   " waves a group cannot run");
    }
    // Global memory and stream output are sized here and not in RunGroup, so what one group writes
    // is still there for the next. An element is four dwords.
    shared_.global.assign(config.globalElements * 4, 0);
    for (size_t i = 0; i < shared_.streamOut.size(); ++i) {
        shared_.streamOut[i].assign(config.streamOutElements * 4, 0);
        shared_.streamOutWritten[i].assign(config.streamOutElements * 4, 0);
    }
}

// Sizes the per-lane memories from the configuration, so a wave given to RunGroup should come from
// a VliwGpu with the same wave size: RunEmit indexes ring and emitted by lane without a check.
VliwWave VliwGpu::NewWave() const {
    VliwWave wave;
    wave.scratch.assign(config_.waveSize, std::vector<uint32_t>(config_.scratchElements * 4, 0));
    wave.scratchUnwritten.assign(config_.waveSize, std::vector<uint8_t>(config_.scratchElements * 4, 0));
    wave.ring.assign(config_.waveSize, std::vector<uint32_t>(config_.ringElements * 4, 0));
    wave.emitted.assign(config_.waveSize, {});
    return wave;
}

// The caller owns the waves, and the runners write their results into them. Group state is rebuilt
// on each call, before any runner takes a step.
void VliwGpu::RunGroup(std::span<const uint32_t> image, std::span<VliwWave> waves) {
    if (waves.size() != config_.wavesPerGroup) {
        RaiseFault("VLIW GPU: ", waves.size(), " waves given for a group of ", config_.wavesPerGroup);
    }
    // Generations other than Second get an LDS of size zero, so any bound starting contents fault
    // below.
    shared_.lds.assign(config_.generation == VliwGeneration::Second ? config_.ldsDwords : 0, kVliwFreshLdsDword);
    shared_.ldsWritten.assign(shared_.lds.size(), 0);
    // Has to come before the copy, which would otherwise write past the end of the LDS.
    if (bindings_.ldsAtStart.size() > shared_.lds.size()) {
        RaiseFault("VLIW GPU: ", bindings_.ldsAtStart.size(), " dwords given to an LDS of ", shared_.lds.size());
    }
    std::ranges::copy(bindings_.ldsAtStart, shared_.lds.begin());
    // The dwords given at the start count as written; the rest hold the fresh pattern and stay
    // marked unwritten.
    std::fill_n(shared_.ldsWritten.begin(), bindings_.ldsAtStart.size(), uint8_t{1});
    // The group's shared registers start at zero.
    for (auto& row : shared_.groupRegisters) {
        row.fill({});
    }
    for (auto& row : shared_.groupWritten) {
        // The zeros count as written for all lanes, so reading such a register before a write is
        // defined.
        row.fill(~Lanes{0});
    }
    if (const std::optional<VliwBarrierCounter>& counter = bindings_.barrierCounter) {
        if (counter->reg >= kVliwRegisterCount) {
            RaiseFault("VLIW GPU: a barrier counter in register ", counter->reg, ", outside the file");
        }
        // The second component holds the wave count as float bits: 4 waves are stored as
        // 0x40800000.
        const Vec4 start{0, std::bit_cast<uint32_t>(static_cast<float>(counter->waves)), 0, 0};
        shared_.groupRegisters[counter->reg].fill(start);
        // The SIMD-wide registers are not reset between groups. The counter is seeded there just
        // while it is still unwritten, so a later group does not overwrite the count that earlier
        // ones left.
        if (shared_.simdWritten[counter->reg][1] == 0) {
            shared_.simdRegisters[counter->reg].fill(start);
            shared_.simdWritten[counter->reg].fill(~Lanes{0});
        }
    }
    std::vector<WaveRunner> runners;
    // Reserving the full number means that no runner is moved once it has been built.
    runners.reserve(waves.size());
    for (uint32_t i = 0; i < waves.size(); ++i) {
        runners.emplace_back(*this, image, waves[i], i);
    }
    // One word of each wave in turn, so that a wave that waits for the others in a loop lets them on.
    for (bool running = true; running;) {
        running = false;
        for (WaveRunner& runner : runners) {
            // An ended wave is skipped while the others go on; the outer loop stops after a round
            // in which no wave took a step. The step limit in Step bounds waves that wait forever.
            if (!runner.Ended()) {
                runner.Step();
                running = true;
            }
        }
    }
}

// Lanes already marked killed in the wave do not start.
WaveRunner::WaveRunner(VliwGpu& gpu, std::span<const uint32_t> image, VliwWave& wave, uint32_t waveIndex)
    : acc(gpu.Accessors()), gpu(gpu), image(image), wave(wave), waveIndex(waveIndex) {
    const uint32_t size = gpu.Config().waveSize;
    // A shift by 64 would be undefined, so a full wave has its own case; a wave of 16 lanes gives
    // 0xFFFF.
    alive = (size == 64 ? ~Lanes{0} : (Lanes{1} << size) - 1) & ~wave.killed;
    active = alive;
}

// Each active lane sends on the vertex it has written: the record keeps the lane's whole ring, in which the program
// chose the vertex's place. The next vertex starts a strip after a cut.
void WaveRunner::RunEmit(uint32_t cfIndex, uint32_t stream, bool emit, bool cut) {
    if (stream >= kVliwStreamCount) {
        Fault(cfIndex, "emits on stream " + std::to_string(stream));
    }
    for (uint32_t lane = 0; lane < gpu.Config().waveSize; ++lane) {
        if ((active >> lane & 1) == 0) {
            continue;
        }
        std::vector<VliwEmittedVertex>& vertices = wave.emitted[lane];
        // The emit comes before the cut, so a word that does both ends the strip at the vertex it
        // has just added.
        if (emit) {
            vertices.push_back({stream, wave.ring[lane], false});
        }
        if (cut) {
            // Searches backward because vertices of all streams share one list, and the latest one
            // of this stream may lie behind others. A cut with no earlier vertex on the stream has
            // no effect.
            for (auto it = vertices.rbegin(); it != vertices.rend(); ++it) {
                if (it->stream == stream) {
                    it->endsStrip = true;
                    break;
                }
            }
        }
    }
}

void WaveRunner::Fault(uint32_t cfIndex, const std::string& what) const {
    RaiseFault("VLIW GPU, control-flow word ", cfIndex, ": ", what);
}

// A control-flow word is two dwords. The index is widened to 64 bits before it is doubled, so a
// huge jump target cannot wrap around the bounds check. The fault names `from`, the word that led
// here.
const uint32_t* WaveRunner::CfWord(uint32_t index, uint32_t from) const {
    if (uint64_t{index} * 2 + 2 > image.size()) {
        Fault(from, "runs off the program at word " + std::to_string(index));
    }
    return image.data() + uint64_t{index} * 2;
}

void WaveRunner::PushEntry(uint32_t cfIndex, StackEntry entry) {
    const VliwGpuConfig& config = gpu.Config();
    // One configured stack entry holds 4 units in a 64-lane wave and 8 in a narrower one, and each
    // entry pushed here takes one unit: 3 configured entries allow 12 pushes at 64 lanes and 24 at
    // 32.
    const uint32_t unitsPerEntry = config.waveSize == 64 ? 4 : 8;
    if (stack_.size() >= uint64_t{config.stackEntries} * unitsPerEntry) {
        Fault(cfIndex, "the control-flow stack overflows");
    }
    stack_.push_back(entry);
}

// Collects the lanes that have broken or continued in the loops among the lowest `depth` entries.
// Masks saved by entries inside a loop still contain such lanes, so restoring one without this
// would wake lanes that have left.
Lanes WaveRunner::LeftLoopsBelow(size_t depth) const {
    Lanes left = 0;
    for (size_t i = 0; i < depth && i < stack_.size(); ++i) {
        if (stack_[i].kind == StackEntryKind::Loop) {
            left |= stack_[i].broken | stack_[i].continued;
        }
    }
    return left;
}

// Pops several levels at once and restores the mask of the lowest entry removed, which is the
// outermost region left. With three entries and a count of 2, the mask comes from entry 1 and
// entry 0 remains. A count of zero leaves the active mask as it is.
void WaveRunner::PopEntries(uint32_t cfIndex, uint32_t count) {
    if (count == 0) {
        return;
    }
    if (count > stack_.size()) {
        Fault(cfIndex, "pops " + std::to_string(count) + " entries of a stack of " + std::to_string(stack_.size()));
    }
    const size_t depth = stack_.size() - count;
    // All entries are checked before any is removed. Loop and Call entries have their own ways
    // out, in EndLoop and Return.
    for (size_t i = depth; i < stack_.size(); ++i) {
        if (stack_[i].kind != StackEntryKind::Push) {
            Fault(cfIndex, "pops a loop or call entry");
        }
    }
    const Lanes restored = stack_[depth].mask;
    stack_.resize(depth);
    active = restored & alive & ~LeftLoopsBelow(depth);
}

// Stops at a Call entry, so a subroutine cannot break or continue its caller's loop. The pointer
// goes into stack_ and is good until the next push or pop.
StackEntry* WaveRunner::InnermostLoop() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->kind == StackEntryKind::Loop) {
            return &*it;
        }
        if (it->kind == StackEntryKind::Call) {
            return nullptr;
        }
    }
    return nullptr;
}

// Unlike InnermostLoop it looks past Call entries, so a subroutine sees the index of the loop it
// was called from.
std::optional<int32_t> WaveRunner::CurrentLoopIndex() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->kind == StackEntryKind::Loop) {
            return it->index;
        }
    }
    return std::nullopt;
}

// Killed lanes are masked out when the word's valid-pixel bit asks for it; otherwise the mask
// changes nothing.
Lanes WaveRunner::ValidPixels(const uint32_t* word) const {
    return acc.CfValidPixelMode(word) != 0 ? ~wave.killed : ~Lanes{0};
}

// The killed mask is read afresh at each call, so in a valid-only loop a lane killed in the body
// takes no part in later trips.
Lanes WaveRunner::LoopLanes(const StackEntry& loop) const {
    return loop.mask & alive & (loop.validOnly ? ~wave.killed : ~Lanes{0});
}

bool WaveRunner::Condition(uint32_t cfIndex, const uint32_t* word, bool callLike) const {
    const uint32_t constant = acc.CfConst(word);
    const Lanes running = active & ValidPixels(word);
    switch (static_cast<VliwCfCond>(acc.CfCond(word))) {
    // The same condition has opposite senses: a jump skips its region when no lane runs, while a
    // call is made when at least one does.
    case VliwCfCond::Active: return callLike ? running != 0 : running == 0;
    case VliwCfCond::Always: return true;
    case VliwCfCond::BoolClear: return (gpu.Bindings().booleans >> constant & 1) == 0;
    case VliwCfCond::BoolSet: return (gpu.Bindings().booleans >> constant & 1) != 0;
    }
    Fault(cfIndex, "a condition out of range");
}

// Records why the lanes are off, then turns them off. Broken lanes stay out until the loop ends,
// while continued ones return at the next trip because EndLoop clears that mask.
void WaveRunner::LeaveLoop(uint32_t cfIndex, bool isBreak, Lanes lanes) {
    StackEntry* loop = InnermostLoop();
    if (!loop) {
        Fault(cfIndex, isBreak ? "breaks outside a loop" : "continues outside a loop");
    }
    (isBreak ? loop->broken : loop->continued) |= lanes;
    active &= ~lanes;
}

// Tells whether any lane still has work in this trip, including lanes that are off now but wait
// for an else or a pop. With mask 1111, broken 0011 and continued 0100, lane 3 is left, so the
// trip goes on. It needs an enclosing loop, which the LeaveLoop call before it has established.
bool WaveRunner::LoopTripDone() {
    const StackEntry* loop = InnermostLoop();
    return (LoopLanes(*loop) & ~loop->broken & ~loop->continued & ~LeftLoopsBelow(LoopDepth(loop))) == 0;
}

// Turns the pointer into the entry's index, which is also the number of entries below it; the
// pointer must come from stack_.
size_t WaveRunner::LoopDepth(const StackEntry* loop) const {
    return static_cast<size_t>(loop - stack_.data());
}

// Sets pc_ itself, either back to the body or to the word after the loop; Step then reads it back.
void WaveRunner::EndLoop(uint32_t cfIndex, uint32_t target) {
    if (stack_.empty() || stack_.back().kind != StackEntryKind::Loop) {
        Fault(cfIndex, "ends a loop that is not the innermost entry");
    }
    StackEntry& loop = stack_.back();
    // Cleared before the staying lanes are worked out, so lanes that continued take part in the
    // next trip.
    loop.continued = 0;
    const Lanes staying = LoopLanes(loop) & ~loop.broken & ~LeftLoopsBelow(stack_.size() - 1);
    loop.index += loop.step;
    if (loop.counts) {
        --loop.tripsLeft;
    }
    if (staying != 0 && loop.tripsLeft > 0) {
        // The end word's target must be the body of the loop on the stack; a mismatch means that
        // start and end do not belong together.
        if (target != loop.bodyStart) {
            Fault(cfIndex, "ends a loop whose body starts elsewhere");
        }
        active = staying;
        pc_ = target;
        return;
    }
    // Leaving brings back the lanes that entered, also those that broke out, except lanes that
    // have left a loop further out. The mask is copied first because the pop destroys the entry.
    const Lanes restored = loop.mask;
    stack_.pop_back();
    active = restored & alive & ~LeftLoopsBelow(stack_.size());
    ++pc_;
}

void WaveRunner::Step() {
    // The count lives in the wave and not in the runner, so it carries on if the same wave is run
    // again without a reset.
    if (++wave.steps > gpu.Config().stepLimit) {
        Fault(pc_, "the program does not end within the step limit");
    }
    const uint32_t index = pc_;
    const uint32_t* word = CfWord(index, index);
    const uint32_t encoding = acc.CfEncodingClass(word);
    // An ALU-clause word's count covers bit 21: such a word cannot end the program.
    const bool endOfProgram = encoding < 2 && acc.CfEndOfProgram(word) != 0;
    uint32_t next = index + 1;

    if (encoding >= 2) {
        const auto row = FindVliwClauseRow(acc.ClauseOpcode(word));
        if (!row) {
            Fault(index, "an unknown ALU-clause opcode " + std::to_string(acc.ClauseOpcode(word)));
        }
        // Kept because the clause may change the active mask, and the break and continue forms
        // need to know which lanes it turned off.
        const Lanes before = active;
        switch (row->op) {
        case VliwClauseOp::Extended:
            // Its windows go with the clause word after it.
            extended_ = word;
            // The position moves on here because this path skips the common update at the end of
            // Step.
            pc_ = index + 1;
            return;
        // The mask is saved before the clause runs, so a later else or pop can bring back lanes
        // that the clause turns off.
        case VliwClauseOp::AluPushBefore: PushEntry(index, {.kind = StackEntryKind::Push, .mask = active}); break;
        default: break;
        }
        // Taking the pointer also clears it, so the extended windows serve one clause and do not
        // leak into the next.
        const uint32_t* extended = std::exchange(extended_, nullptr);
        RunAluClause(word, index, extended);
        switch (row->op) {
        case VliwClauseOp::AluPopAfter: PopEntries(index, 1); break;
        case VliwClauseOp::AluPop2After: PopEntries(index, 2); break;
        case VliwClauseOp::AluBreak: {
            // The lanes the clause turned off leave the loop; the others stay.
            const Lanes staying = active;
            // With before 1111 and staying 0101, lanes 1010 are marked as broken, and LeaveLoop
            // takes them off the restored mask, which leaves 0101 active again.
            active = before;
            LeaveLoop(index, true, before & ~staying);
            break;
        }
        case VliwClauseOp::AluContinue: {
            const Lanes staying = active;
            active = before;
            LeaveLoop(index, false, before & ~staying);
            break;
        }
        case VliwClauseOp::AluElseAfter:
            if (stack_.empty() || stack_.back().kind != StackEntryKind::Push) {
                Fault(index, "an else without a push");
            }
            // Switches to the lanes of the pushed mask that did not run: mask 1111 with 0011
            // active gives 1100. The entry stays on the stack for the pop that closes the region.
            active = stack_.back().mask & alive & ~active & ~LeftLoopsBelow(stack_.size());
            break;
        default: break;
        }
    } else if (extended_ && (encoding != 0 || acc.CfOpcode(word) != static_cast<uint32_t>(VliwCfOp::Nop))) {
        // Fillers may stand between the extended word and its clause word, as the program layout puts them.
        Fault(index, "an extended ALU-clause word is not followed by an ALU clause");
    } else if (encoding == 1) {
        const auto row = FindVliwCfRow(acc.ExpOpcode(word));
        if (!row) {
            Fault(index, "an unknown export opcode " + std::to_string(acc.ExpOpcode(word)));
        }
        RunExport(word, index, row->op);
    } else {
        const auto row = FindVliwCfRow(acc.CfOpcode(word));
        if (!row) {
            Fault(index, "an unknown control-flow opcode " + std::to_string(acc.CfOpcode(word)));
        }
        const uint32_t addr = acc.CfAddr(word);
        const uint32_t pops = acc.CfPopCount(word);
        using enum VliwCfOp;
        switch (row->op) {
        case Nop:
        case WaitAck: break;
        case MarkedCall:
            // The fetch program: it loads the vertex inputs of the lanes that run into their registers and returns.
            for (const VliwFetchLoad& load : wave.fetchLoads) {
                for (uint32_t lane = 0; lane < gpu.Config().waveSize; ++lane) {
                    // Lanes that are off keep what their registers held.
                    if ((active >> lane & 1) != 0) {
                        for (uint32_t c = 0; c < 4; ++c) {
                            WriteGpr(load.reg, c, lane, load.value[lane][c]);
                        }
                    }
                }
            }
            break;
        case TexClause:
        case VtxClause:
        case IndexedTexClause:
        case ImageClause: RunFetchClause(word, index, row->op); break;
        case LoopStart:
        case LoopStartDefault:
        case RepStart: {
            const uint32_t constant = acc.CfConst(word);
            const VliwLoopConstant& loop = gpu.Bindings().loopConstants[constant];
            // The entry keeps the mask from before the valid-pixel filter, so lanes filtered out
            // for the loop come back after it.
            StackEntry entry{.kind = StackEntryKind::Loop, .mask = active};
            entry.tripsLeft = loop.count;
            // A repeat takes its trip count from the constant but keeps its index at 0, with a
            // step of 0.
            entry.index = row->op == RepStart ? 0 : loop.start;
            entry.step = row->op == RepStart ? 0 : loop.step;
            entry.bodyStart = index + 1;
            entry.validOnly = acc.CfValidPixelMode(word) != 0;
            // With no trips or no lanes the loop is skipped before anything is pushed; the target
            // lies beyond the end word, so no EndLoop looks for an entry.
            if (loop.count == 0 || (active & ValidPixels(word)) == 0) {
                next = addr;  // Past the loop's end.
                break;
            }
            PushEntry(index, entry);
            active &= ValidPixels(word);
            break;
        }
        case LoopEnd:
            EndLoop(index, addr);
            // EndLoop has already chosen the position; copying it keeps the assignment at the end
            // of Step from undoing that.
            next = pc_;
            break;
        case LoopContinue:
        case LoopBreak:
            // All active lanes leave, so none is on afterwards. If others still wait in this trip,
            // execution falls through to the else or pop that wakes them.
            LeaveLoop(index, row->op == LoopBreak, active);
            if (LoopTripDone()) {
                // No lane of the loop runs on in this trip: drop the pushes inside it, go to its end.
                while (stack_.back().kind != StackEntryKind::Loop) {
                    stack_.pop_back();
                }
                next = addr;
            }
            break;
        case Jump:
            // The pops belong to the taken branch; a jump that is not taken leaves the stack
            // alone.
            if (Condition(index, word, false)) {
                PopEntries(index, pops);
                next = addr;
            }
            break;
        case Push:
            // With no lane active there is nothing to run under the entry: go past the region instead.
            if ((active & ValidPixels(word)) == 0) {
                // No entry has been pushed for this region, so the pop count here removes entries
                // of enclosing regions.
                PopEntries(index, pops);
                next = addr;
                break;
            }
            // Saved before the valid-pixel filter, so the pop also restores lanes that the filter
            // turns off.
            PushEntry(index, {.kind = StackEntryKind::Push, .mask = active});
            active &= ValidPixels(word);
            break;
        case Else:
            if (stack_.empty() || stack_.back().kind != StackEntryKind::Push) {
                Fault(index, "an else without a push");
            }
            active = stack_.back().mask & alive & ~active & ~LeftLoopsBelow(stack_.size()) & ValidPixels(word);
            // When the else side has no lanes, its region is skipped and the word does the pops
            // itself.
            if (active == 0) {
                PopEntries(index, pops);
                next = addr;
            }
            break;
        case Pop: {
            // It goes to `addr` when no lane is active before it, and on to the next word otherwise.
            const bool none = active == 0;
            PopEntries(index, pops);
            next = none ? addr : index + 1;
            break;
        }
        case Call:
            if (Condition(index, word, true)) {
                // The subroutine runs under the caller's mask unchanged; the saved copy undoes
                // whatever the subroutine does to it.
                PushEntry(index, {.kind = StackEntryKind::Call, .mask = active, .returnTo = index + 1});
                next = addr;
            }
            break;
        case Return: {
            if (stack_.empty() || stack_.back().kind != StackEntryKind::Call) {
                Fault(index, "returns with no call on the stack top");
            }
            next = stack_.back().returnTo;
            // The return address and mask are read before the entry is removed. Lanes that left an
            // enclosing loop stay off.
            active = stack_.back().mask & alive & ~LeftLoopsBelow(stack_.size() - 1);
            stack_.pop_back();
            break;
        }
        // The word's count field gives the stream. The two flags make EmitVertex emit, CutVertex
        // cut, and EmitCutVertex do both.
        case EmitVertex:
        case CutVertex:
        case EmitCutVertex: RunEmit(index, acc.CfCount(word), row->op != CutVertex, row->op != EmitVertex); break;
        default: Fault(index, std::string("an export opcode in a plain word: ") + row->mnemonic);
        }
    }
    // Tested after the word has run, so the last word still takes effect, and any jump it chose is
    // dropped.
    if (endOfProgram) {
        ended_ = true;
        return;
    }
    pc_ = next;
}

}  // namespace yub::sim::vliw
