// The records that the whole scheduling pass shares.

#include <algorithm>

#include "compiler/vliw/sched/scheduler.h"

namespace yub::sc {

SchedNode::SchedNode(ScInst* inst, int32_t index) : inst(inst), index(index) {}

int32_t SchedNode::LatestReaderCycle(int channel) const {
    int32_t cycle = placedCycle;
    if (outEdges) {
        for (const SchedEdge* edge : *outEdges) {
            if (edge->kind == SchedEdgeKind::Data && edge->channels.Has(channel)) {
                cycle = std::max(cycle, edge->to->placedCycle);
            }
        }
    }
    return cycle;
}

void SchedRegGroup::RemoveMember(ChannelFlags mask) {
    --members;
    for (int c : mask) {
        --membersPerChannel[c];
    }
    for (int c = 0; c < 4; ++c) {
        if (membersPerChannel[c] == 0) {
            channels.Remove(c);
        }
    }
}

bool SchedGroup::Contains(const SchedNode* node) const {
    if (!node) {
        return false;
    }
    return std::ranges::find(slots, node) != slots.end() || std::ranges::find(others, node) != others.end();
}

void SchedNodeList::Append(SchedNode* node) {
    node->prev = tail_;
    node->next = nullptr;
    (tail_ ? tail_->next : head_) = node;
    tail_ = node;
}

void SchedNodeList::Remove(SchedNode* node) {
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    node->prev = node->next = nullptr;
}

bool SchedNodeList::Contains(const SchedNode* node) const {
    for (const SchedNode* at = head_; at; at = at->next) {
        if (at == node) {
            return true;
        }
    }
    return false;
}

}  // namespace yub::sc
