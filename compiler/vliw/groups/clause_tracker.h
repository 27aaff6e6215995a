#pragma once

// Made beside the group checker: it follows, during scheduling, the cycle at which the current clause started, so
// that an instruction whose producer lies in the same clause and must not be read there starts a new clause.

#include <cstdint>

namespace yub::sc {

class ScCompiler;
class ScInst;

class VliwClauseTracker {
public:
    explicit VliwClauseTracker(ScCompiler& compiler) : compiler_(compiler) {}

    ScCompiler& Compiler() const { return compiler_; }
    void SetActive(bool on) { active_ = on; }
    bool IsActive() const { return active_; }
    void Reset() {
        clauseStartCycle_ = 1;
        markCycle_ = 0;
        extra_ = 0;
    }
    int32_t ClauseStartCycle() const { return clauseStartCycle_; }
    int32_t MarkCycle() const { return markCycle_; }
    // The last fetch was scheduled within the current clause.
    bool MarkIsInClause() const { return markCycle_ >= clauseStartCycle_; }
    // Fetches set the mark cycle.
    static bool SetsMarkCycle(const ScInst& inst);
    // Notes that `inst` was scheduled at `cycle`; `forcesClause` tells that one of its producers, scheduled at
    // `producerCycle`, must lie in an earlier clause. Gives the instruction the clause-start mark when it must.
    void Note(ScInst& inst, int32_t cycle, bool forcesClause, int32_t producerCycle);

private:
    ScCompiler& compiler_;
    int32_t clauseStartCycle_ = 1;
    int32_t markCycle_ = 0;
    int32_t extra_ = 0;
    bool active_ = true;
};

}  // namespace yub::sc
