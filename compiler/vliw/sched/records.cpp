// The records that the whole scheduling pass shares.

#include <algorithm>

#include "compiler/vliw/sched/scheduler.h"

namespace yub::sc {

SchedNode::SchedNode(ScInst* inst, int32_t index) : inst(inst), index(index) {}

// Starts from the node's own cycle, so a value that nothing reads on this channel ends where it is
// written. Placed at 3 with data readers at 5 and 8, it yields 8; other edge kinds don't count.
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
    // A channel leaves the group's mask only when its last writer goes: with two members on
    // channel 0, removing one leaves a count of 1 and the channel stays.
    for (int c = 0; c < 4; ++c) {
        if (membersPerChannel[c] == 0) {
            channels.Remove(c);
        }
    }
}

bool SchedGroup::Contains(const SchedNode* node) const {
    // Empty slots hold null, so without this check a search for null would match any group with a
    // free slot.
    if (!node) {
        return false;
    }
    return std::ranges::find(slots, node) != slots.end() || std::ranges::find(others, node) != others.end();
}

bool SchedGroup::IsEmpty() const {
    return others.Empty() && std::ranges::all_of(slots, [](const SchedNode* slot) { return slot == nullptr; });
}

void SchedGroup::Clear() {
    slots = {};
    others.Clear();
}

int32_t SchedNodeList::Size() const {
    int32_t size = 0;
    for (const SchedNode* at = head_; at; at = at->next) {
        ++size;
    }
    return size;
}

void SchedNodeList::Prepend(SchedNode* node) {
    node->prev = nullptr;
    node->next = head_;
    (head_ ? head_->prev : tail_) = node;
    head_ = node;
}

// The old successor must be read and relinked before at->next is overwritten, or the rest of the
// list would be lost.
void SchedNodeList::InsertAfter(SchedNode* at, SchedNode* node) {
    node->prev = at;
    node->next = at->next;
    (at->next ? at->next->prev : tail_) = node;
    at->next = node;
}

// Remove trusts that the node is in this list: one with null links would set both head_ and tail_
// to null. This walk, linear in the list's length, guards against that.
void SchedNodeList::RemoveIfPresent(SchedNode* node) {
    if (Contains(node)) {
        Remove(node);
    }
}

SchedNode* SchedNodeList::PopFront() {
    SchedNode* node = head_;
    if (node) {
        Remove(node);
    }
    return node;
}

// The links live in the node itself and are overwritten here, so a node can be on one list at a
// time and must be removed from its old one first.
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
