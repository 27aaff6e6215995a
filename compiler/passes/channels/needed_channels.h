#pragma once

#include <span>

#include "compiler/ir/inst.h"

namespace yub::sc {

// The link before `inst` in a chain of partial writes: its tied definition, or a phi's part for the next lower channel.
ScInst* PreviousInChain(const ScInst& inst);
// The sources that are read for their own sake. A register's tied source is read only through the instruction.
int NumReadSrcs(const ScInst& inst);
// The channels of a source that are read to compute the needed channels of the result.
ChannelFlags NeededOfSrc(const ScInst& inst, int index);
// Both are the same operation on single channels, which the target can do two at a time.
bool AreHalvesOfPair(const ScInst& a, const ScInst& b);

// Works out `neededChannels` of every instruction: the channels of its result that the roots depend on. Members of a
// chain that one source reads together form a group, which will share a register; the parts of a phi that fall into one
// group are merged into the highest of them.
class NeededChannels {
public:
    explicit NeededChannels(ScCfg& cfg);

    // Each instruction is to be noted once, in the order of a walk over the blocks, before Compute; none may be added
    // or removed, nor change its opcode, between the two.
    void Note(ScInst& inst);
    // Every instruction's needed channels must have been cleared.
    void Compute();
    bool InSameGroup(const ScInst& a, const ScInst& b) { return GroupOf(a) == GroupOf(b); }
    // An instruction id that stands for the group.
    uint32_t GroupOf(const ScInst& inst);

private:
    void Join(const ScInst& a, const ScInst& b) { parents_[GroupOf(b)] = GroupOf(a); }

    void Need(ScInst& inst, ChannelFlags channels);
    void Propagate();
    void ReadThroughChain(ScInst* link, ChannelFlags channels);
    void ReadPhiParts(ScInst* part, ChannelFlags channels, const ScInst* group);
    void MergePhiPart(ScInst& into, ScInst& part);
    void JoinPairHalves();
    void MergeGroupedPhiParts();

    ScCfg& cfg_;
    std::span<uint32_t> parents_;  // A union-find forest over the instruction ids.
    ArenaVector<ScInst*> work_;
    // What the two joins after each round of propagation look at, in the order of the walk: the operations that can be
    // halves of a pair, and the phis. Few programs have many, and a walk over every instruction at each round would
    // read them all again.
    ArenaVector<ScInst*> pairHalves_;
    ArenaVector<ScInst*> phis_;
};

}  // namespace yub::sc
