#pragma once

#include <cstdint>

namespace yub::sc {

class BitVector;
class McFunc;

// What the back end's value-numbering step ran and found.
struct McVnRunResult {
    uint32_t removed = 0;  // Instructions replaced by copies of others or folded to constants.
    uint32_t moved = 0;    // Instructions that placement put into another block.
    bool unreachableBlocks = false;
    // By block number, the blocks that a reachable predecessor can branch to; in the pass arena, and set only when
    // some block is unreachable.
    const BitVector* reachable = nullptr;
};

// The machine value numbering with its placement and dominator-scoped reuse, as the back end's value-numbering step
// runs them: `number` gives every destination a value number and merges equal ones (across blocks when `dominance`,
// which options 18 and 20 turn on, holds), `place` moves instructions between blocks by their uses, `scoped` removes
// those whose value a dominating block already computed. `secondRun` is the step's run index. Uses the pass arena.
struct McVnSettings {
    bool dominance = false;
    bool sameChainStores = false;  // Option 18: tokens merge only along one memory chain.
    bool place = false;
    bool scoped = false;
    bool secondRun = false;
};

class McSccVnEngine;

// The steps one by one, as the driver runs them, with the blocks' annotations kept from one to the next.
class McValueNumbering {
public:
    McValueNumbering(McFunc& func, const McVnSettings& settings);
    ~McValueNumbering();

    // Returns whether a block was found unreachable.
    bool Number();
    // After unreachable blocks were removed, the dominator tree is built again first.
    uint32_t Place(bool rebuildDominators);
    uint32_t ReuseScoped();
    uint32_t Removed() const;
    // By block number, the blocks that a reachable predecessor can branch to; in the pass arena.
    const BitVector* ReachableBlocks() const;

private:
    McFunc& func_;
    McSccVnEngine* engine_;  // In the pass arena, with everything it holds.
    // Whether this run built the dominators of the function as its blocks now stand.
    bool dominatorsBuilt_ = false;
};

// All the steps that the settings ask for.
McVnRunResult NumberMachineValues(McFunc& func, const McVnSettings& settings);

}  // namespace yub::sc
