// The registers of a block's values where the schedule assigns them itself: the clause temporaries and general
// registers of the group being closed, and, once a value's last reader is placed, the register it lives in from its
// group on, chosen by the cycles that each register channel is taken.

#include <algorithm>

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/groups/clause_tracker.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

int32_t VliwScheduler::GeneralRegisterCount() const {
    return cfg_->RegClassEnd(0);
}

// Capacity goes 0, 4, 8, 16 and so on. The old arrays are left to the arena, and lastWriterLength_
// is not touched.
void VliwScheduler::GrowLastWriters() {
    const int32_t capacity = std::max(lastWriterCapacity_ * 2, 4);
    for (int c = 0; c < 4; ++c) {
        SchedNode** grown = PassArena().NewArray<SchedNode*>(static_cast<size_t>(capacity)).data();
        std::copy_n(lastWriters_[c], lastWriterCapacity_, grown);
        lastWriters_[c] = grown;
    }
    // Updated only after the loop, because each of the four copies still needs the old capacity as
    // its element count.
    lastWriterCapacity_ = capacity;
}

// Picks the free register whose unneeded channels waste the least, preferring those up to the
// high-water mark before opening a new one. It returns -1 if none fits, and leaves the register's
// free bit as it is.
int32_t VliwScheduler::FindFreeClauseTemp(OperandKind kind, ChannelFlags channels) {
    const bool clauseTemp = kind == OperandKind::ClauseTemp;
    const int32_t lo = clauseTemp ? GeneralRegisterCount() : 0;
    const int32_t hi = clauseTemp ? regCount_ : GeneralRegisterCount();
    // highestClass1 counts from lo while highestClass0 is an absolute number. With lo at 120 and
    // highestClass1 at 2, the mark is 122.
    const int32_t mark = clauseTemp ? lo + highestClass1 : highestClass0;
    int32_t best = -1;
    int32_t bestScore = 4;
    for (int32_t r = lo; r < hi; ++r) {
        const bool free = freeRegs_->TestBit(static_cast<size_t>(r));
        // The first free register above the mark is taken without looking at its writers, and only
        // when nothing at or below the mark qualified.
        if (free && r > mark) {
            best = best < 0 ? r : best;
            break;
        }
        if (!free) {
            continue;
        }
        // A group's channels share one register, so one channel still waiting for readers blocks
        // all the channels of that group, even those whose own readers are done.
        ChannelFlags busy;
        for (int c = 0; c < 4; ++c) {
            const SchedNode* writer = lastWriters_[c][r];
            if (writer && writer->regGroup && writer->readers[c] >= 1) {
                busy |= writer->regGroup->channels;
            }
        }
        bool qualifies = true;
        // The score counts free channels that the request would leave unused. For a request of one
        // channel, a register with two other free channels scores 2 and beats a wholly free one,
        // which scores 3.
        int32_t score = 0;
        for (int c = 0; c < 4 && qualifies; ++c) {
            const SchedNode* writer = lastWriters_[c][r];
            const bool taken = busy.Has(c) || (writer && writer->readers[c] > 0);
            if (taken) {
                qualifies = !channels.Has(c);
            } else if (!channels.Has(c)) {
                ++score;
            }
        }
        if (qualifies && (best < 0 || score < bestScore)) {
            best = r;
            bestScore = score;
        }
    }
    // When nothing was found, best is -1 and the maximum leaves the mark unchanged.
    if (clauseTemp) {
        highestClass1 = std::max(highestClass1, best - lo);
    } else {
        highestClass0 = std::max(highestClass0, best);
    }
    return best;
}

// Steps from an instruction to the definition its result is tied to. The walk ends before a
// definition that already has a fixed register and no block node, so that its number is not
// changed from here.
ScInst* VliwScheduler::NextRenamedInChain(const ScInst& at) const {
    ScInst* next = at.HasTiedSrc() ? at.GetTiedDef() : nullptr;
    return next && next->HasFlag(InstFlag::FixedRegister) && !BlockNodeOf(*next) ? nullptr : next;
}

// Tied results must share one register, so the whole chain gets the same number, while each
// instruction keeps its own operand kind.
void VliwScheduler::NumberTiedChain(ScInst* inst, int32_t number, bool fixed) const {
    for (ScInst* at = inst; at; at = NextRenamedInChain(*at)) {
        at->SetOperandNumKind(0, number, at->DstKind());
        at->SetFlag(InstFlag::FixedRegister, fixed);
    }
}

// The two highest register numbers serve for forwarding: with 128 in total, 127 is the scalar one
// and 126 the vector one.
int32_t VliwScheduler::ForwardingRegisterOf(const ScInst& inst) const {
    // An operation that only the scalar unit computes is read back from the scalar slot's forwarding register, as a
    // vector operation moved there is; given the vector one, it would alias a result of the same group's vector slot.
    const bool scalar = inst.HasFlag(InstFlag::ScalarSlot) || checker_->InstUnitClass(inst) == VliwUnitUse::ScalarOnly;
    return compiler_->Target().TotalRegisterCount() - (scalar ? 1 : 2);
}

// Acts only once no reader is outstanding, since the span from the write to currentCycle is known
// only then. It tries the cheapest home first: a forwarding register, then a clause temporary,
// then a general register, and last a virtual number.
void VliwScheduler::AssignValueRegister(SchedNode* node) {
    ScInst& inst = *node->inst;
    const bool forwarding = compiler_->Target().ForwardingRegCount() == 2;
    if (SchedRegGroup* group = node->regGroup) {
        const int32_t r = group->reg;
        const ChannelFlags mask = group->channels;
        if (r >= 0 && r < lastWriterLength_) {
            // The group shares one register, so a pending reader on any of its channels puts off
            // the choice for the whole group.
            for (int c : mask) {
                const SchedNode* writer = lastWriters_[c][r];
                if (writer && writer->regGroup == group && writer->readers[c] > 0) {
                    return;
                }
            }
        }
        if (r >= 0 && r < regCount_) {
            // The value keeps its number if it was written in cycle 0 or if the register is not in
            // the free set. Only a register from the free set needs its channels reserved up to
            // the current cycle.
            if (group->cycle == 0 || !freeRegs_->TestBit(static_cast<size_t>(r))) {
                if (!freeRegs_->TestBit(static_cast<size_t>(r))) {
                    return;
                }
                for (int c : mask) {
                    reservations_[c][r] = currentCycle;
                }
                return;
            }
        }
        ScInst* rep = group->representative ? group->representative->inst : &inst;
        const int32_t c0 = group->cycle;
        // Forwarding registers and clause temporaries do not outlast a clause, so they are
        // considered only for a value written since the current clause began.
        if (clauseKind_ == 0 && tracker_->ClauseStartCycle() <= c0) {
            if (secondCycle_ <= c0 && forwarding && !checker_->BlocksForwarding(*rep)) {
                // NumberTiedChain won't do here, because scalar and vector members of the chain
                // need different forwarding registers.
                for (ScInst* at = rep; at; at = NextRenamedInChain(*at)) {
                    at->SetOperandNumKind(0, ForwardingRegisterOf(*at), at->DstKind());
                    at->SetFlag(InstFlag::FixedRegister);
                }
                return;
            }
            if (HasClauseTempTables()) {
                if (const int32_t t = FindRegisterSpan(mask, c0, 1); t >= 0) {
                    // The table counts clause temporaries from 0, but operands number them after
                    // the general ones: with regCount_ at 124, temporary 1 becomes 125.
                    NumberTiedChain(rep, regCount_ + t, true);
                    return;
                }
            }
        }
        if (const int32_t t = FindRegisterSpan(mask, c0, 0); t >= 0) {
            NumberTiedChain(rep, t, true);
            return;
        }
        TakeFreshRegister(node);
        return;
    }
    // Without a group the same choices follow, but for this instruction's own written channels,
    // and only its own operand is renumbered.
    const ChannelFlags written = inst.writeMask.Written();
    for (int c : written) {
        if (node->readers[c] > 0) {
            return;
        }
    }
    const int32_t r = inst.DstNumber();
    if (r >= 0 && r < regCount_) {
        if (node->placedCycle == 0 || !freeRegs_->TestBit(static_cast<size_t>(r))) {
            if (!freeRegs_->TestBit(static_cast<size_t>(r))) {
                return;
            }
            for (int c : written) {
                reservations_[c][r] = currentCycle;
            }
            return;
        }
    }
    const int32_t c0 = node->placedCycle;
    if (clauseKind_ == 0 && tracker_->ClauseStartCycle() <= c0) {
        if (secondCycle_ <= c0 && forwarding && !checker_->NoForwarding() && !checker_->BlocksForwarding(inst)) {
            inst.SetOperandNumKind(0, ForwardingRegisterOf(inst), inst.DstKind());
            inst.SetFlag(InstFlag::FixedRegister);
            return;
        }
        if (HasClauseTempTables()) {
            if (const int32_t t = FindRegisterSpan(written, c0, 1); t >= 0) {
                inst.SetOperandNumKind(0, regCount_ + t, inst.DstKind());
                inst.SetFlag(InstFlag::FixedRegister);
                return;
            }
        }
    }
    if (const int32_t t = FindRegisterSpan(written, c0, 0); t >= 0) {
        inst.SetOperandNumKind(0, t, inst.DstKind());
        inst.SetFlag(InstFlag::FixedRegister);
        return;
    }
    TakeFreshRegister(node);
}

// A bound value with readers still to come has no known end, so FindRegisterSpan cannot rely on
// the reservation cycles alone and asks here as well. Registers past lastWriterLength_ have no
// recorded writer.
bool VliwScheduler::HoldsLiveBoundValue(int32_t reg, ChannelFlags channels) const {
    if (reg >= lastWriterLength_) {
        return false;
    }
    for (int c : channels) {
        const SchedNode* writer = lastWriters_[c][reg];
        if (writer && writer->IsPlaced() && writer->inst->HasFlag(InstFlag::FixedRegister) && writer->readers[c] > 0) {
            return true;
        }
    }
    return false;
}

// Finds a register whose requested channels are all free from the given cycle on and reserves them
// up to currentCycle. Class 1 searches the clause temporaries and returns an index into their
// table; -1 means that no register fits.
int32_t VliwScheduler::FindRegisterSpan(ChannelFlags channels, int32_t cycle, int registerClass) {
    const bool temps = registerClass == 1;
    const int32_t count = temps ? static_cast<VliwTarget&>(compiler_->Target()).GetRegClassCounts()[2] : regCount_;
    int32_t& highWater = temps ? highestClass2 : highestClass0Late;
    const auto takenUntil = [&](int c, int32_t r) -> int32_t {
        return temps ? static_cast<int32_t>(clauseTemps_[c][r]) : reservations_[c][r];
    };
    int32_t best = -1;
    int32_t bestSlack = 0x7FFFFFFF;
    bool ranOut = true;
    for (int32_t r = 0; r < count; ++r) {
        if (!temps && (!freeRegs_->TestBit(static_cast<size_t>(r)) || HoldsLiveBoundValue(r, channels))) {
            continue;
        }
        int32_t slack = 0x7FFFFFFF;
        for (int c : channels) {
            // The busiest channel decides. For a value written at 10, channels taken until 7 and 9
            // give a slack of 1, while one taken until 12 gives -2 and rules the register out.
            // Zero is enough: a register last read in a cycle can be written in that same cycle.
            slack = std::min(slack, cycle - takenUntil(c, r));
        }
        // A register above the highest that spans were given may still have been written since `cycle` by a value
        // that the closing of a group gave it, one that nothing reads among them: the span would lose its channels.
        if (slack < 0) {
            continue;
        }
        if (r > highWater) {
            best = best < 0 ? r : best;
            ranOut = false;
            break;
        }
        // The tightest fit wins, which keeps registers that have been idle for longer available to
        // values with earlier writes.
        if (slack < bestSlack) {
            best = r;
            bestSlack = slack;
        }
    }
    if (ranOut && best < 0) {
        return -1;
    }
    highWater = std::max(highWater, best);
    // One cycle is kept per channel, so any idle gap before this span can no longer be handed out.
    for (int c : channels) {
        if (temps) {
            clauseTemps_[c][best] = currentCycle;
        } else {
            reservations_[c][best] = currentCycle;
        }
    }
    return best;
}

// The virtual numbers count down from -1, apart from every register number, so they never run out.
void VliwScheduler::TakeFreshRegister(SchedNode* node) {
    const int32_t number = compiler_->NextNegativeId();
    ScInst* inst = node->regGroup && node->regGroup->representative ? node->regGroup->representative->inst : node->inst;
    // A group's chain is renamed from its representative under one number, so tied results stay
    // together. The flag is cleared because a virtual number binds no real register.
    for (ScInst* at = inst; at; at = node->regGroup ? NextRenamedInChain(*at) : nullptr) {
        at->SetOperandNumKind(0, number, at->DstKind());
        at->ClearFlag(InstFlag::FixedRegister);
    }
}

}  // namespace yub::sc
