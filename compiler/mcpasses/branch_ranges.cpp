/*
 * Finds branches whose target may lie out of short reach and gives them extra destinations for a
 * long jump. The layout stores word positions by block number in extents_, and it must be complete
 * before NeedsLongForm compares distances. Under one option, forks that jump backwards are already
 * widened while the layout runs.
 */
#include "compiler/mcpasses/branch_ranges.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// Positions are in words, and an instruction is taken to have two.
constexpr int32_t kInstWords = 2;

class BranchRangePass {
public:
    explicit BranchRangePass(McFunc& func)
        : func_(func),
          reach_(func.Compiler().IsFlagOn(Option::DynamicRegisterBudget) ? 4096 : 8192),
          extents_(func.Compiler().GetPassArena()) {
        extents_.Resize(func.BlockNumberLimit());
    }

    bool Run() {
        uint32_t blockCount = 0;
        for (const McBlock* block = func_.FirstBlock(); block; block = block->Next()) {
            ++blockCount;
        }
        // Starts and ends lie between 0 and the total, so with a total below reach_ no distance
        // can leave the range. With three blocks or fewer the layout is not run.
        if (blockCount <= 3 || LayoutBlocks() < reach_) {
            return false;
        }
        bool changed = false;
        for (McBlock* block : func_.Blocks()) {
            McInst* branch = block->GetTerminator();
            if (branch && NeedsLongForm(*branch)) {
                GiveLongForm(branch);
                changed = true;
            }
        }
        return changed;
    }

private:
    struct Extent {
        int32_t start = -1;
        int32_t end = -1;
    };

    template <typename Test>
    bool AnyTarget(const McInst& branch, Test test) const {
        return std::ranges::any_of(branch.Srcs(), [&](const McSrcEntry& src) {
            return src.operand && src.operand->Is(McOperandKind::BlockRef) && src.operand->block &&
                   test(extents_[src.operand->block->Number()].start);
        });
    }

    int32_t LayoutBlocks() {
        const bool widenBackwardForks = func_.Compiler().IsFlagOn(Option::ForkBackJumpWorkaround);
        int32_t position = 0;
        for (McBlock* block : func_.Blocks()) {
            const int32_t start = position;
            for (const McInst* inst : block->Insts()) {
                position += inst->Is(McOp::Call) ? static_cast<int32_t>(inst->NumSrcs()) : kInstWords;
            }
            // Stored before the terminator is tested: a block not yet laid out still has start -1,
            // so a jump back, or to the block itself, is known by a start of 0 or more.
            extents_[block->Number()] = {start, position};

            McInst* last = block->GetTerminator();
            if (widenBackwardForks && last && last->Is(McOp::SCbranchFork) &&
                AnyTarget(*last, [](int32_t target) { return target >= 0; })) {
                GiveLongForm(last);
            }
        }
        return position;
    }

    bool NeedsLongForm(const McInst& branch) const {
        if (branch.Is(McOp::Call) ||
            (branch.Is(McOp::SCbranchFork) && branch.GetDstKind() == McOperandKind::VirtualScalar)) {
            return false;
        }
        const McBlock& block = *branch.Block();
        const bool always = branch.Is(McOp::SBranch) && block.region->IsSwitch();
        // With a reach of 8192, a block that ends at word 10000 and jumps to word 1000 has
        // distance -9000 and needs the long form. The range is lopsided: -8192 is still short,
        // +8192 is not.
        return AnyTarget(branch, [&](int32_t target) {
            const int32_t distance = target - extents_[block.Number()].end;
            return always || distance >= reach_ || distance < -reach_;
        });
    }

    // The value the branch defined moves on, with its readers, and the temporary takes its place.
    static void GiveLongForm(McInst* branch) {
        const McBuilder b = McBuilder::Before(branch);
        // Destination 0 has to be vacated before the last Define fills it. A branch that defined
        // nothing gets neither destination 1 nor 2.
        if (McOperand* old = branch->GetDst()) {
            branch->SetDstOperand(1, old);
            b.Define(branch, 2, McDst::Fixed(McOperandKind::Vcc, 0, 8));
        }
        b.Define(branch, 0, McDst::Scalar(8));
    }

    McFunc& func_;
    const int32_t reach_;
    ArenaVector<Extent> extents_;  // By block number.
};

}  // namespace

bool WidenFarBranches(McFunc& func) {
    return BranchRangePass(func).Run();
}

}  // namespace yub::sc
