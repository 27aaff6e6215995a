// Decides which loops are unrolled, and how often.

#include "compiler/passes/unroll/unroll_loops.h"

#include <algorithm>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/structure/queries.h"
#include "compiler/passes/unroll/body_copies.h"
#include "compiler/passes/unroll/counter_operands.h"

namespace yub::sc {
namespace {

// In order of preference, not of size: 12 iterations give 4, 14 give 7, and 6 give 3 rather than
// 2.
constexpr int32_t kPartialFactors[] = {4, 7, 5, 3, 2};

// `copies` counts the first body as well. Without `full` the loop stays around the copies.
struct UnrollPlan {
    int32_t copies;
    bool full;
};

int64_t CostBetween(ScBlock* first, const ScBlock* last) {
    int64_t cost = 0;
    // Follows the block list, not the edges, and includes both ends.
    for (const ScBlock* block = first; block != last->next; block = block->next) {
        cost += first->cfg->Target().EstimateBlockSize(*block);
    }
    return cost;
}

bool MayUnrollPartially(const ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::UnrollLoopsWithExits) || compiler.IsFlagOn(Option::AlwaysTransformLoops);
}

int32_t PartialFactor(int32_t iterations) {
    const auto divides = [&](int32_t factor) { return iterations > 0 && iterations % factor == 0; };
    const auto found = std::ranges::find_if(kPartialFactors, divides);
    // The fallback of 4 need not divide the count: 11 gives 4 as well. A caller that needs whole
    // passes must test for that.
    return found == std::end(kPartialFactors) ? kPartialFactors[0] : *found;
}

// Measures the body and the program once, on construction, so a planner is good only until the
// graph changes. It picks a plan but leaves the loop as it is; only the record of the largest
// unrolled loop is updated.
class UnrollPlanner {
public:
    explicit UnrollPlanner(ScLoopHeader& loop)
        : loop_(loop),
          cfg_(*loop.cfg),
          bodyCost_(CostBetween(loop.next, loop.footer->prev)),
          programCost_(CostBetween(cfg_.FirstBlock(), cfg_.LastBlock())) {}

    std::optional<UnrollPlan> ChooseUnrollFactor() const {
        const bool wantsAll = loop_.requestedUnroll == ScLoopHeader::kUnrollFully;
        const int32_t requested = wantsAll ? loop_.knownIterations : loop_.requestedUnroll;
        // A request that cannot be met yields no plan, with no fall back to the choice by size, so
        // a request for 1 keeps the loop as it is. A wish for full unrolling with an unknown
        // iteration count does go by size.
        return requested >= 1 ? FollowRequest(requested) : ChooseBySize();
    }

private:
    bool MayUnrollFully() const { return loop_.breakCount <= 0 && !loop_.noCounter; }
    bool Fits(int32_t copies) const { return !UnrollExceedsLimits(loop_, copies, bodyCost_, programCost_); }

    std::optional<UnrollPlan> FollowRequest(int32_t copies) const {
        const int32_t iterations = loop_.knownIterations;
        // With 12 iterations a request for 4 gives a partial plan, 12 a full one if the loop has a
        // counter and no breaks, and 5 none. A request above the iteration count fails the
        // remainder test too.
        if (iterations < 1 || copies == 1 || iterations % copies != 0 || !Fits(copies)) {
            return {};
        }
        return UnrollPlan{copies, MayUnrollFully() && copies == iterations};
    }

    std::optional<UnrollPlan> ChooseBySize() const {
        int32_t copies = loop_.noCounter ? loop_.knownIterations : loop_.CountLiteral();
        const int32_t factor = PartialFactor(copies);
        if (loop_.noCounter && !cfg_.IsDefLinked()) {
            // The value form does not go by the known iterations of a loop without a counter. It
            // repeats the body by the factor, and only under the option for loops with exits.
            copies = cfg_.compiler.IsFlagOn(Option::UnrollLoopsWithExits) ? factor : 0;
        }
        if (copies < 1) {
            return {};
        }
        if (Fits(copies)) {
            if (MayUnrollFully()) {
                // The product is formed in 64 bits and capped before it is narrowed.
                const auto size = static_cast<int32_t>(std::min<int64_t>(copies * bodyCost_, INT32_MAX));
                cfg_.largestUnrolledLoop = std::max(cfg_.largestUnrolledLoop, size);
            }
            // A counted loop with breaks gets all its copies but is not full: the loop stays, and
            // its count drops to 1.
            return UnrollPlan{copies, MayUnrollFully()};
        }
        // 12 iterations that do not fit as a whole may still become 3 passes of 4 copies. An equal
        // factor has just failed to fit, and the remainder test turns down the fallback factor for
        // a count such as 11.
        if (copies > factor && copies % factor == 0 && MayUnrollPartially(cfg_.compiler) && Fits(factor)) {
            return UnrollPlan{factor, false};
        }
        return {};
    }

    ScLoopHeader& loop_;
    ScCfg& cfg_;
    const int64_t bodyCost_;
    const int64_t programCost_;
};

// An operand names "the loop counter", so inside a nested loop that has one it does not mean the outer loop's.
bool NestsCounters(ScLoopHeader& loop) {
    const auto hasCounter = [](const ScBlock* block) {
        return block->IsLoopHeader() && HasCounterOperands(*block->As<ScLoopHeader>());
    };
    return hasCounter(&loop) && std::ranges::any_of(BlocksBetween(loop.next, loop.footer), hasCounter);
}

bool IsCandidate(ScLoopHeader& loop) {
    // A continue would skip the later copies of the body too.
    if (loop.continueCount > 0 || loop.footer->NumPreds() != 1 || loop.footer->GetPred(0) != loop.footer->prev) {
        return false;
    }
    if (loop.breakCount > 0 && !MayUnrollPartially(*loop.compiler)) {
        return false;
    }
    if (loop.cfg->IsDefLinked() ? loop.noCounter && loop.checkBreak : loop.breakCount == 1) {
        return false;
    }
    // A subroutine's entry phis take one value from each call: a copy of a call would be a caller they do not know.
    const auto calls = [](const ScBlock* block) { return block->IsCallBlock(); };
    if (std::ranges::any_of(BlocksBetween(loop.next, loop.footer), calls)) {
        return false;
    }
    return (loop.noCounter || loop.HasIntegerCounter()) && !NestsCounters(loop);
}

// Also divides the loop's count.
bool PrepareForPartialUnroll(ScLoopHeader& loop, int32_t copies) {
    // In a partial unroll each copy runs once per pass, with another counter value every time, so
    // an operand that names the counter cannot become one fixed register.
    if (copies == 1 || HasCounterOperands(loop) || loop.noPartialUnroll) {
        return false;
    }
    if (loop.cfg->IsDefLinked() && !loop.compiler->IsFlagOn(Option::AlwaysTransformLoops)) {
        return false;
    }
    // Comes after all other tests because it alters the loop: 12 iterations with 4 copies leave a
    // count of 3. If the new count is not accepted, the loop is not unrolled.
    return loop.noCounter || loop.SetCountLiteral(loop.CountLiteral() / copies);
}

bool UnrollLoop(ScLoopHeader& loop) {
    if (!IsCandidate(loop)) {
        return false;
    }
    // Handled ahead of the planner, whose choice by size gives no plan for a count below 1.
    if (loop.CountLiteral() == 0) {
        RemoveZeroTripLoop(loop);
        return true;
    }
    const std::optional<UnrollPlan> plan = UnrollPlanner(loop).ChooseUnrollFactor();
    if (plan && plan->full) {
        UnrollFully(loop, plan->copies);
        return true;
    }
    if (plan && PrepareForPartialUnroll(loop, plan->copies)) {
        UnrollPartially(loop, plan->copies);
        return true;
    }
    return false;
}

bool IsEnabled(const ScCfg& cfg) {
    const ScCompiler& compiler = cfg.compiler;
    return compiler.AttemptRow().unrollBudget > 0 &&
           (compiler.IsFlagOn(Option::InlineCalls) || !cfg.HasFlag(CfgFlag::LoopIndexOutsideLoop)) &&
           compiler.IsFlagOn(cfg.IsDefLinked() ? Option::UnrollLoops : Option::UnrollLoopsBeforeSsa);
}

}  // namespace

bool UnrollLoops(ScCfg& cfg) {
    if (!IsEnabled(cfg)) {
        return false;
    }
    // Read before the walk raises the count, so that a later run does not count the same loops
    // again.
    const bool firstRun = cfg.loopCount <= 0;
    bool changed = false;
    // Backwards, an inner loop comes before the loop that holds it, and the outer body is then
    // measured with the inner copies in it.
    for (ScBlock* block = cfg.LastBlock(); block; block = block->prev) {
        auto* loop = block->As<ScLoopHeader>();
        if (!loop) {
            continue;
        }
        cfg.loopCount += firstRun ? 1 : 0;
        if (cfg.IsDefLinked() && cfg.ssaUnrollCount >= cfg.compiler.Limits().ssaUnrolls) {
            // Goes on rather than stopping, so that a first run still counts the remaining loops.
            continue;
        }
        if (UnrollLoop(*loop)) {
            ++(cfg.IsDefLinked() ? cfg.ssaUnrollCount : cfg.frontEndUnrollCount);
            cfg.flags.Set(CfgFlag::LoopsUnrolled);
            changed = true;
        }
    }
    return changed;
}

bool UnrollExceedsLimits(const ScLoopHeader& loop, int64_t copies, int64_t bodyCost, int64_t programCost) {
    constexpr int64_t kMaxBodyCost = 4096;
    constexpr int64_t kMaxSsaBodyCost = 256;
    const ScCompiler& compiler = *loop.compiler;
    const TargetLimits& limits = compiler.Target().Limits();
    // Tested ahead of the option that lifts the size limits, so it holds even then.
    if (loop.hasConstCount && loop.FinalValue() > limits.maxLoopIterations) {
        return true;
    }
    if (compiler.IsFlagOn(Option::UnrollWithoutSizeLimit)) {
        return false;
    }
    // The cost of a body is rounded down, but its copies are never free.
    bodyCost = std::max<int64_t>(bodyCost, 1);
    const bool inSsa = loop.cfg->IsDefLinked();
    // The budget counts only on a retry. The program's cost already includes one body: 8 copies of
    // cost 10 in a program of 100 make 170. Before SSA the program may be twice as large, and a
    // body may cost up to 4096 instead of 256.
    return (compiler.RetryPlanner().Attempt() > 0 && copies * bodyCost > compiler.AttemptRow().unrollBudget) ||
           (copies - 1) * bodyCost + programCost > limits.maxUnrolledInsts * (inSsa ? 1 : 2) ||
           bodyCost > (inSsa ? kMaxSsaBodyCost : kMaxBodyCost);
}

}  // namespace yub::sc
