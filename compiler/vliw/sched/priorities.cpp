// The numbers that the selection weighs, worked out once per block before its first group, and the choice between
// a fetch clause and an ALU clause after every group.

#include <algorithm>

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"

namespace yub::sc {
namespace {

// The fetch clause size of the VLIW targets, and their fetch-depth limit, which never binds.
constexpr int32_t kFetchClauseSize = 8;
constexpr int32_t kFetchDepthLimit = 0x7FFFFFFF;

// The search runs from the back, takes out one occurrence and closes the gap, so the remaining
// edges keep their order. An edge that is not in the list leaves it unchanged.
void RemoveEdge(ArenaVector<SchedEdge*>& edges, const SchedEdge* edge) {
    for (uint32_t i = edges.Size(); i-- > 0;) {
        if (edges[i] == edge) {
            for (uint32_t j = i + 1; j < edges.Size(); ++j) {
                edges[j - 1] = edges[j];
            }
            edges.Resize(edges.Size() - 1);
            return;
        }
    }
}

}  // namespace

bool VliwScheduler::IsFetchClassNode(const SchedNode& node) const {
    return IsSchedFetchClass(*node.inst) || IsSchedSecondClass(*node.inst);
}

// Sorts the used part of `levels` in place, largest first, so after the call the caller's
// `levels[0]` is the widest level and no longer the count at depth 0.
int32_t VliwScheduler::ShallowFetchClauseLimit(std::array<int32_t, 4>& levels, int32_t deepest, int32_t depthLimit) {
    const int32_t depthCount = std::min(deepest, 3) + 1;
    std::sort(levels.begin(), levels.begin() + depthCount, std::greater<>());
    // `s` is how many more levels the depth limit would still allow. With none to spare, the
    // widest level has to fit one clause, so its full count is the limit.
    const int32_t s = depthLimit - deepest - 1;
    if (s <= 0) {
        return levels[0];
    }
    const int32_t q = levels[0] / (s + 1);
    int32_t limit = std::max(q, levels[1]);
    // Rounds the division up: a widest level of 10 with `s` = 2 and no other fetches gives 10 / 3
    // = 3, and as 3 * 3 < 10 the limit becomes 4.
    limit += (s + 1) * limit < levels[0] ? 1 : 0;
    // With two spare levels the second widest level can be halved too. For counts 8 and 5 the
    // limit so far is 5; `h` is 8 / 2 = 4, which covers 8 in two parts, so 4 is returned.
    if (s == 2 && 2 * levels[1] > levels[0]) {
        int32_t h = std::max(levels[2], levels[0] / 2);
        h += 2 * h < levels[0] ? 1 : 0;
        limit = std::min(limit, h);
    }
    return limit;
}

// Walks the block from its last node to its first, so a node's successors are finished when it
// reads their height, depth and reach. The predecessor and reader counts are added to what the
// nodes already hold, so a second run over the same nodes would count them twice.
void VliwScheduler::ComputePriorities(int32_t fixedOutsideWriters) {
    Arena& arena = PassArena();
    BitVector* resources = BitVector::Create(arena, 256);
    const auto count = static_cast<int32_t>(blockNodes_.Size());
    std::span<uint32_t> reach = arena.NewArray<uint32_t>(static_cast<size_t>(std::max(count, 1)));
    checker_->ClearCounts();
    int32_t deepest = 0;
    int32_t plainFetches = 0;
    int32_t flaggedFetches = 0;
    std::array<int32_t, 4> levels{};
    bool deepFetch = false;
    longestPath_ = 0;
    const bool sameCycleReads = compiler_->IsFlagOn(Option::SameCycleReads);
    // An index written here holds its register for the block unless the target loads the address register from an
    // integer, which needs no register of its own.
    const TargetRoot& target = compiler_->Target();
    const bool indexTakesRegister =
        !target.HasFlag(TargetFlag::FlexibleAddressing) || target.HasFlag(TargetFlag::FloatAddressing);

    for (int32_t i = count - 1; i >= 0; --i) {
        SchedNode* node = blockNodes_[i];
        ScInst* inst = node->inst;
        // A result that nothing reads needs none of its inputs first. One that goes to memory or an output does.
        if (node->outEdges->Empty() && inst->HasOpFlag(OpFlag::Alu) && inst->FirstLdsQSrc() == 0 &&
            !inst->flags.HasAny({InstFlag::Immovable, InstFlag::Root, InstFlag::CrossesBlocks}) &&
            WritesSchedRegister(*inst)) {
            // Both ends of each edge are cut. The producers come later in this backward walk, so
            // one that loses its last reader here is then found unread itself, and a whole dead
            // chain falls apart in one pass.
            while (!node->inEdges->Empty()) {
                SchedEdge* edge = (*node->inEdges)[node->inEdges->Size() - 1];
                node->inEdges->Resize(node->inEdges->Size() - 1);
                RemoveEdge(*edge->from->outEdges, edge);
            }
        }
        node->sameCycleRead = sameCycleReads && checker_->IsFlexibleUnit(*node->inst);
        node->slotClass = static_cast<int32_t>(checker_->UnitKind(*inst));
        // Its readers, below it, are counted already: a result whose channel is free goes where fewest results lie.
        checker_->AssignChannel(*node);
        if (indexTakesRegister && inst->HasOpFlag(OpFlag::Project) && inst->DstKind() == OperandKind::TempIndexed &&
            freeRegs_ && inst->DstNumber() >= 0 && static_cast<size_t>(inst->DstNumber()) < freeRegs_->BitCount()) {
            freeRegs_->ClearBit(static_cast<size_t>(inst->DstNumber()));
        }
        checker_->CountInst(*inst);

        // Bit b of `reach[i]` stands for the node at i + 1 + b. A successor at i + 3 sets bit 2,
        // and its own mask moves up by 3, so its bit 0, the node at i + 4, lands on bit 3.
        reach[i] = 0;
        for (SchedEdge* edge : *node->outEdges) {
            SchedNode* succ = edge->to;
            // ReleaseSuccessors takes this count down once per edge and releases the node at zero,
            // so it must count the same edges that remain after the cuts above.
            ++succ->unplacedPreds;
            node->height = std::max(node->height, edge->latency + succ->height);
            const int32_t j = succ->orderIndex;
            // The successor's index was set when the walk passed it; comparing the entry itself
            // rejects a node that is not at that place in this block.
            if (j > i && j < count && blockNodes_[j] == succ) {
                const int32_t shift = j - i;
                // Shifting a 32-bit value by 32 or more is undefined, hence both guards. At a
                // distance of exactly 32 only bit 31, the successor itself, is recorded.
                if (shift < 32) {
                    reach[i] |= reach[j] << shift;
                }
                if (shift - 1 < 32) {
                    reach[i] |= 1u << (shift - 1);
                }
            }
        }
        deepest = std::max(deepest, node->depth);
        if (deepest >= kFetchDepthLimit) {
            compiler_->Abort(ScStatus::FetchesTooDeep);
        }
        if (IsFetchClassNode(*node)) {
            // Only depths 0 to 3 have a level; deeper fetches still enter the totals.
            if (node->depth < 4) {
                ++levels[node->depth];
            }
            deepFetch = deepFetch || node->depth > 0;
            if (inst->HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput)) {
                ++flaggedFetches;
            } else {
                ++plainFetches;
            }
            if (inst->HasOpFlag(OpFlag::TextureUnit)) {
                // Every image access names its resource, whether a view or a texture.
                const int32_t resource = inst->Payload().resource.number;
                if (resource >= 256) {
                    compiler_->Abort(ScStatus::TooManyResources);
                }
                if (resource >= 0) {
                    resources->SetBit(static_cast<size_t>(resource));
                }
            }
        }
        node->orderIndex = i;
        // A reader further down may have set this already. The edge loop below hands it on to the
        // producers, so everything that feeds a sink through data edges becomes one.
        if (!node->sink) {
            node->sink = (!compiler_->IsFlagOn(Option::ConvertMachineIfs) &&
                          compiler_->Stage() == ShaderStage::Vertex && inst->HasFlag(InstFlag::FeedsOutput)) ||
                         (inst->HasOpFlag(OpFlag::Kill) && inst->DstKind() == OperandKind::Kill);
        }
        for (SchedEdge* edge : *node->inEdges) {
            if (edge->kind != SchedEdgeKind::Data) {
                continue;
            }
            SchedNode* pred = edge->from;
            // CommitNode lowers these per-channel counts as readers are placed; a count reaching
            // zero marks that channel's last read.
            for (int c : edge->channels) {
                ++pred->readers[c];
            }
            pred->sink = pred->sink || node->sink;
            // Depth counts the fetch levels below a node. In a chain fetch, ALU, fetch, the last
            // has depth 0, the ALU node gets 1, and the first fetch inherits 1.
            const int32_t depth =
                IsFetchClassNode(*node) && !IsSchedSecondClass(*pred->inst) ? node->depth + 1 : node->depth;
            pred->depth = std::max(pred->depth, depth);
        }
        for (int b = 0; b < 32; ++b) {
            if ((reach[i] >> b & 1u) == 0 || i + 1 + b >= count) {
                continue;
            }
            const SchedNode* later = blockNodes_[i + 1 + b];
            // A node is counted once, and the same-cycle test comes first, so such a node does not
            // also count under its slot class.
            if (later->sameCycleRead) {
                ++node->reach[0];
            } else if (later->slotClass == 1) {
                ++node->reach[1];
            } else if (later->slotClass == 2) {
                ++node->reach[2];
            }
        }
        longestPath_ = std::max(longestPath_, node->height);
    }

    resourceBound_ = checker_->EstimateCycles();
    criticalPath = resourceBound_ >= longestPath_;
    const int32_t widest = std::max({levels[0], levels[1], levels[2], levels[3], 0});
    if (kFetchDepthLimit > 4) {
        fetchClauseLimit_ = kFetchClauseSize;
        if (compiler_->AttemptRow().fixedClauseLengths) {
            boundedWindow = false;
            aluClauseLimit_ = 0x80;
        } else {
            boundedWindow = checker_->PrefersPressureRelief(widest, longestPath_, resourceBound_, fixedOutsideWriters,
                                                            plainFetches);
            if (boundedWindow) {
                fetchClauseLimit_ = checker_->WindowClauseLimit();
            }
        }
    } else {
        const int32_t limit = ShallowFetchClauseLimit(levels, deepest, kFetchDepthLimit);
        boundedWindow =
            checker_->PrefersPressureRelief(levels[0], longestPath_, resourceBound_, fixedOutsideWriters, plainFetches);
        fetchClauseLimit_ =
            boundedWindow || (deepFetch && resources->Count() > 6) ? std::max(limit, 1) : std::max(limit, 0x400);
    }
    // These totals run on from block to block, so the verdict weighs the groups and fetches so far
    // together with this block's estimate.
    fetchTotal_ += plainFetches;
    fetchTotalFlagged_ += flaggedFetches;
    budgetVerdict_ =
        VliwAluGroupChecker::FitsClauseTable(totalGroups + resourceBound_, fetchTotal_, fetchTotalFlagged_);
}

// Kind 1 is a fetch clause and kind 0 an ALU clause. The first half decides whether an open fetch
// clause ends, the second whether an ALU clause gives way to one.
void VliwScheduler::ChooseClauseKind(int32_t fetchWork, int32_t fetchChannels, int32_t fetchHeight) {
    const bool fixedLengths = compiler_->AttemptRow().fixedClauseLengths;
    if (clauseKind_ == 1) {
        int32_t kind = 1;
        if (fetchReady_.Empty()) {
            kind = 0;
        } else if (fixedLengths && clauseLength_ <= fetchClauseLimit_) {
            // Under fixed lengths the clause goes on up to and including the limit, whatever ALU
            // work is ready.
            kind = 1;
        } else if (fetchCount_ >= fetchClauseLimit_ && !aluReady_.Empty()) {
            if (boundedWindow) {
                // PlaceNode adds a load's written channels less one to `extraChannels_`. One
                // four-channel load adds 3 and still passes here, a second makes 6 and ends the
                // clause; the unbounded case below still accepts 6.
                kind = fetchWindowBase_ < aluWindowBase_ && extraChannels_ <= 3 ? 1 : 0;
            } else {
                kind = fetchHeight >= longestPath_ && extraChannels_ <= 6 ? 1 : 0;
            }
        }
        clauseKind_ = kind;
        if (kind == 0) {
            // IsReady compares against this cycle: a fetch that depends on a fetch placed at or
            // after it is not ready.
            aluClauseStart_ = currentCycle;
            extraChannels_ = 0;
            clauseLength_ = 0;
        }
        return;
    }
    // While entries remain in the data share queue order, the ALU clause stays open.
    if (!ldsOrder_.Empty()) {
        return;
    }
    int32_t kind = 0;
    if (fixedLengths && clauseLength_ <= aluClauseLimit_) {
        kind = aluReady_.Empty() ? 1 : 0;
    } else if (aluReady_.Empty()) {
        // Even with no ALU node ready the clause may stay, when the ready fetches are neither deep
        // nor numerous enough.
        kind = fetchDepth_ >= aluDepth_ || fetchWork >= fetchClauseLimit_ ? 1 : 0;
    } else if (fetchReady_.Empty()) {
        kind = 0;
    } else if ((compiler_->Stage() == ShaderStage::Vertex && checker_->WantsFetchClause()) || fetchChannels >= 4) {
        clauseKind_ = 1;
        fetchDepthMark_ = fetchDepth_;
        fetchCount_ = 0;
        return;
    } else if (fetchDepth_ >= aluDepth_ || fetchWork >= fetchClauseLimit_) {
        if (boundedWindow) {
            kind = fetchWindowBase_ < aluWindowBase_ ? 1 : 0;
        } else {
            // A fetch clause opens after 8 cycles of ALU work, or sooner for an urgent fetch: with
            // a longest path of 20 and `d` = 5, a height of 16 switches and 15 does not.
            const int32_t d = currentCycle - aluClauseStart_;
            kind = d >= 8 || fetchHeight > longestPath_ - d ? 1 : 0;
        }
    } else if (boundedWindow) {
        kind = aluWindowBase_ > fetchWindowBase_ + checker_->WindowSize() ? 1 : 0;
    }
    clauseKind_ = kind;
    if (kind == 1) {
        // PlaceNode counts only fetches at this depth or deeper towards the clause limit, so the
        // mark and the zeroed count belong together.
        fetchDepthMark_ = fetchDepth_;
        fetchCount_ = 0;
        clauseLength_ = 0;
    }
}

}  // namespace yub::sc
