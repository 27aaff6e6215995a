#pragma once

// Made beside the group checker: it follows, while groups are formed, the cycle at which the current clause started,
// and gives the clause-start mark to the instructions that must begin a new clause.

#include <cstdint>
#include <span>

namespace yub::sc {

class ScCompiler;
class ScInst;

class VliwClauseTracker {
public:
    // A fetch clause holds this many cycles at most.
    static constexpr int32_t kClauseLengthLimit = 8;

    explicit VliwClauseTracker(ScCompiler& compiler) : compiler_(compiler) {}

    ScCompiler& Compiler() const { return compiler_; }
    void SetActive(bool on) { active_ = on; }
    bool IsActive() const { return active_; }
    // Whether dependences are followed to producers (true) or to consumers.
    void SetDirection(bool towardProducers) { towardProducers_ = towardProducers; }
    bool TowardProducers() const { return towardProducers_; }
    void Reset() {
        mode_ = Mode::None;
        clauseStartCycle_ = 1;
        markCycle_ = 0;
        groupCount_ = 0;
    }
    // The groups counted against the clause start reach it. No group is counted on these targets, so a block never
    // ends full.
    bool IsFull() const { return groupCount_ >= clauseStartCycle_; }
    int32_t ClauseStartCycle() const { return clauseStartCycle_; }
    int32_t MarkCycle() const { return markCycle_; }
    // The last fetch was scheduled within the current clause.
    bool MarkIsInClause() const { return markCycle_ >= clauseStartCycle_; }
    static bool SetsMarkCycle(const ScInst& inst);
    static bool ForcesClauseStart(const ScInst& inst);
    // Notes that `inst` was placed in a group at `cycle`. `linkedCycles` are the cycles of the nodes at the other end
    // of its dependences that must not lie in the same fetch clause (below 1 while not scheduled).
    void MarkClauseStart(ScInst& inst, int32_t cycle, std::span<const int32_t> linkedCycles);

private:
    enum class Mode : uint8_t { None, Fetch, Alu };

    void StartClause(ScInst& inst, int32_t cycle);

    ScCompiler& compiler_;
    int32_t clauseStartCycle_ = 1;
    int32_t markCycle_ = 0;
    int32_t groupCount_ = 0;
    Mode mode_ = Mode::None;
    bool towardProducers_ = true;
    bool active_ = true;
};

}  // namespace yub::sc
