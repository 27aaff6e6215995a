/*
 * Keeps a list of instructions in a vector until it holds 101 entries, then in a hash set. The
 * next Add copies the entries into the set, and from then on every method works on the set alone,
 * even if it shrinks, until Clear drops it.
 */
#include "compiler/ir/inst_set.h"

#include "compiler/ir/inst.h"

namespace yub::sc {

// An instruction's id must not change while it is in a set, or it would be looked for in the wrong
// bucket.
uint32_t InstIdHash::Hash(const ScInst* inst) {
    constexpr uint32_t kPrime = 100019;
    return inst->id % kPrime;
}

ArenaVector<ScInst*> InstRefList::Snapshot(Arena& arena) const {
    ArenaVector<ScInst*> copy(arena);
    for (ScInst* inst : *this) {
        copy.PushBack(inst);
    }
    return copy;
}

void InstRefList::Add(ScInst* inst) {
    if (!HashesNext()) {
        vector_.PushBack(inst);
        return;
    }
    if (!set_) {
        constexpr uint32_t kInitialBuckets = 4;
        set_ = vector_.GetArena().New<InstHashSet>(vector_.GetArena(), kInitialBuckets);
        for (ScInst* earlier : vector_) {
            set_->Insert(earlier);
        }
    }
    set_->Insert(inst);
}

void InstRefList::Remove(ScInst* inst) {
    if (set_) {
        set_->Remove(inst);
    } else {
        vector_.Remove(inst);
    }
}

void InstRefList::Replace(ScInst* old, ScInst* replacement) {
    if (set_) {
        set_->Remove(old);
        // Unlike the vector branch, this adds the replacement whether or not `old` was listed.
        set_->Insert(replacement);
    } else if (int position = vector_.IndexOf(old); position >= 0) {
        vector_[position] = replacement;
    }
}

void InstRefList::Clear() {
    set_ = nullptr;
    vector_.Clear();
}

}  // namespace yub::sc
