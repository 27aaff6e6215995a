#include "compiler/ir/debug/verify_ir.h"

#include <algorithm>
#include <optional>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::sc {
namespace {

// The first block of the arm that a folded IF never takes (its footer when that arm has no block); null while both
// arms can run.
const ScBlock* UntakenArm(const ScBlock& block) {
    const auto* header = block.As<ScIfHeader>();
    if (!header || header->takenArm == TakenArm::Unknown) {
        return nullptr;
    }
    const bool thenTaken = header->takenArm == TakenArm::Then;
    const ScBlock* taken = thenTaken ? header->thenArm : header->elseArm;
    const ScBlock* untaken = thenTaken ? header->elseArm : header->thenArm;
    untaken = untaken ? untaken : header->footer;
    return untaken == taken ? nullptr : untaken;
}

// Which edges the dominance follows: all of them, or only those that can run. A folded IF's untaken arm never runs,
// so the values of the taken arm reach the code after the IF without a phi: SSA construction and constant-IF
// folding both leave reads of that kind while the IF still stands.
enum class Edges { All, Runnable };

// Dominance worked out from the edges alone, so that a stale dominator tree can neither hide a fault nor fake one.
class Dominance {
public:
    Dominance(const ScBlock& entry, Arena& arena, Edges edges = Edges::All)
        : edges_(edges), numbers_(arena), postorder_(arena), idom_(arena) {
        NumberInPostorder(entry, arena);
        const int root = static_cast<int>(postorder_.size()) - 1;
        idom_.assign(postorder_.size(), kUnknown);
        idom_[root] = root;
        for (bool changed = true; changed;) {
            changed = false;
            for (int n = root - 1; n >= 0; --n) {
                const int dominator = MeetOfPreds(*postorder_[n]);
                changed |= std::exchange(idom_[n], dominator) != dominator;
            }
        }
    }

    bool IsReachable(const ScBlock* block) const { return numbers_.contains(block); }
    // `block` must be reachable.
    bool Dominates(const ScBlock* dominator, const ScBlock* block) const {
        return IsReachable(dominator) && Meet(numbers_.at(dominator), numbers_.at(block)) == numbers_.at(dominator);
    }

private:
    static constexpr int kUnknown = -1;

    void NumberInPostorder(const ScBlock& entry, Arena& arena) {
        ArenaStdVector<std::pair<const ScBlock*, int>> path(arena);
        path.emplace_back(&entry, 0);
        numbers_[&entry] = kUnknown;
        while (!path.empty()) {
            const ScBlock* block = path.back().first;
            if (const ScBlock* succ = block->GetSucc(path.back().second++)) {
                if ((edges_ == Edges::All || succ != UntakenArm(*block)) && numbers_.emplace(succ, kUnknown).second) {
                    path.emplace_back(succ, 0);
                }
            } else {
                numbers_[block] = static_cast<int>(postorder_.size());
                postorder_.push_back(block);
                path.pop_back();
            }
        }
    }

    int MeetOfPreds(const ScBlock& block) const {
        int meet = kUnknown;
        for (const ScBlock* pred : block.preds) {
            if (edges_ == Edges::Runnable && pred && &block == UntakenArm(*pred)) {
                continue;
            }
            if (const auto found = numbers_.find(pred); found != numbers_.end() && idom_[found->second] != kUnknown) {
                meet = meet == kUnknown ? found->second : Meet(meet, found->second);
            }
        }
        return meet;
    }

    int Meet(int a, int b) const {
        while (a != b) {
            int& lower = a < b ? a : b;
            lower = idom_[lower];
        }
        return a;
    }

    Edges edges_;
    ArenaUnorderedMap<const ScBlock*, int> numbers_;
    ArenaStdVector<const ScBlock*> postorder_;
    ArenaStdVector<int> idom_;
};

// A fault of a block, or of an instruction and, unless `src` is 0, one of its sources.
struct IrFault {
    const ScBlock* block;
    const ScInst* inst;
    int src;
    const char* what;
};

// Everything that the checks keep lives in the arena, so that they can run in the middle of a compile.
class IrVerifier {
public:
    IrVerifier(const ScCfg& cfg, Arena& arena)
        : cfg_(cfg), arena_(arena), functionOf_(arena), positions_(arena), faults_(arena) {}

    // Each stage relies on what the ones before it have established.
    const ArenaStdVector<IrFault>& Run(UseCountCheck useCounts) {
        CheckLists();
        if (faults_.empty()) {
            for (const ScBlock* block : cfg_.Blocks()) {
                CheckEdges(*block);
                CheckStructure(*block);
            }
        }
        if (faults_.empty() && cfg_.IsDefLinked()) {
            CheckDefinitions();
        }
        if (faults_.empty() && cfg_.IsDefLinked()) {
            CheckUseCounts(useCounts);
        }
        return faults_;
    }

private:
    void Expect(bool holds, const ScBlock& block, const char* fault) {
        if (!holds) {
            faults_.push_back({.block = &block, .inst = nullptr, .src = 0, .what = fault});
        }
    }

    void Expect(bool holds, const ScInst& inst, const char* fault, int src = 0) {
        if (!holds) {
            faults_.push_back({.block = nullptr, .inst = &inst, .src = src, .what = fault});
        }
    }

    bool IsListed(const ScBlock* block) const { return functionOf_.contains(block); }

    void CheckLists() {
        const ScBlock* previous = nullptr;
        const ScBlock* function = nullptr;
        for (const ScBlock* block : cfg_.Blocks()) {
            function = block->As<ScFunctionEntry>() ? block : function;
            if (!functionOf_.emplace(block, function).second) {
                return Expect(false, *block, "is in the block list twice");
            }
            Expect(block->prev == previous, *block, "does not link back to the block before it");
            Expect(block->cfg == &cfg_, *block, "does not name its container");
            CheckInstList(*block);
            previous = block;
        }
    }

    void CheckInstList(const ScBlock& block) {
        const ScInst* previous = nullptr;
        for (const ScInst* inst = block.headMarker; inst; inst = inst->next) {
            if (!positions_.emplace(inst, positions_.size()).second) {
                return Expect(false, *inst, "is listed twice");
            }
            Expect(inst->prev == previous, *inst, "does not link back to the instruction before it");
            Expect(inst->block == &block, *inst, "does not name its block");
            Expect(!inst->HasTiedSrc() || inst->srcCount > 0, *inst, "is tied but has no source");
            previous = inst;
        }
        Expect(previous == block.tailMarker, block, "does not end with its tail marker");
    }

    void CheckEdges(const ScBlock& block) {
        for (const ScBlock* succ : block.succs) {
            Expect(IsListed(succ), block, "has a successor outside the block list");
            Expect(!succ || std::ranges::count(block.succs, succ) == std::ranges::count(succ->preds, &block), block,
                   "has a successor that does not name it as a predecessor");
        }
        for (const ScBlock* pred : block.preds) {
            Expect(IsListed(pred), block, "has a predecessor outside the block list");
            Expect(!pred || pred->succs.Contains(&block), block,
                   "has a predecessor that does not name it as a successor");
        }
    }

    void CheckStructure(const ScBlock& block) {
        if (const auto* header = block.As<ScIfHeader>()) {
            Expect(header->footer && header->footer->header == header, block, "is not named by its footer");
        } else if (const auto* loop = block.As<ScLoopHeader>()) {
            Expect(loop->footer && loop->footer->header == loop && loop->postFooter && loop->postFooter->header == loop,
                   block, "is not named by its footers");
        } else if (const auto* call = block.As<ScCallBlock>()) {
            Expect(call->subrEntry && call->subrEntry->callers.Contains(call), block,
                   "is not among its callee's callers");
        }
    }

    void CheckDefinitions() {
        const Dominance dominance(*cfg_.entryBlock, arena_);
        const bool anyFolded = std::ranges::any_of(cfg_.Blocks(), [](const ScBlock* b) { return UntakenArm(*b); });
        const std::optional<Dominance> runnable =
            anyFolded ? std::optional<Dominance>(std::in_place, *cfg_.entryBlock, arena_, Edges::Runnable)
                      : std::nullopt;
        for (const ScBlock* block : cfg_.Blocks()) {
            if (!dominance.IsReachable(block)) {
                continue;
            }
            for (const ScInst* inst : block->Insts()) {
                if (inst->IsPhi()) {
                    const auto* entry = block->As<ScSubrEntryBlock>();
                    const uint32_t ways = entry ? entry->callers.Size() : block->preds.Size();
                    Expect(inst->NumUntiedSrcs() == static_cast<int>(ways), *inst,
                           "needs one source for each way into its block");
                }
                for (int i : inst->SrcIndices()) {
                    CheckSource(*inst, i, dominance, runnable ? &*runnable : nullptr);
                }
            }
        }
    }

    // Where the read can run, only the edges that can run count; in an arm that never runs, every edge does.
    void CheckSource(const ScInst& inst, int index, const Dominance& all, const Dominance* runnable) {
        const ScInst* def = inst.GetOperandDef(index);
        if (!def) {
            return;
        }
        // Once registers are assigned, a read may go through a copy that coalescing took out: the copy's register is
        // its source's, so the read finds the source's value.
        if (!def->IsLinked() && cfg_.HasFlag(CfgFlag::RegistersAssigned) && def->HasOpFlag(OpFlag::Move)) {
            return;
        }
        // Once literals are numbered, the code generator's own instructions read what it keeps outside the blocks:
        // literals, whose values it encodes in their groups, and its scratch register above the allocated ones.
        if (!positions_.contains(def) && cfg_.HasFlag(CfgFlag::LiteralsNumbered) &&
            (def->Is(IrOp::Literal) || def->HasFlag(InstFlag::NotAllocated))) {
            return;
        }
        if (!def->IsLinked() || !positions_.contains(def)) {
            return Expect(false, inst, "has a definition that is not in the program", index);
        }
        // Values reach a subroutine and its callers through calls, which are no edges.
        const bool inSsaForm = cfg_.HasFlag(CfgFlag::Ssa);
        if (!inSsaForm || inst.block->IsSubrEntry() || functionOf_.at(def->block) != functionOf_.at(inst.block)) {
            return;
        }
        // A phi reads each source at the end of the matching predecessor.
        const ScBlock* pred = inst.IsPhi() ? inst.block->GetPred(index - 1) : nullptr;
        const ScInst* read = pred ? pred->tailMarker : &inst;
        const Dominance& dominance = runnable && runnable->IsReachable(read->block) ? *runnable : all;
        if (dominance.IsReachable(read->block)) {
            Expect(def->block == read->block ? positions_.at(def) < positions_.at(read)
                                             : dominance.Dominates(def->block, read->block),
                   inst, "has a definition that does not dominate it", index);
        }
    }

    // For each instruction that the roots depend on, the sources that read it, given by their instructions.
    using Readers = ArenaUnorderedMap<const ScInst*, ArenaStdVector<const ScInst*>>;
    Readers FindLiveReaders() const {
        Readers readers(arena_);
        ArenaStdVector<const ScInst*> work(arena_);
        for (const ScInst* root : cfg_.rootSet) {
            if (root->IsLinked() && positions_.contains(root) && root->writeMask != kWriteNone) {
                readers.try_emplace(root, arena_);
                work.push_back(root);
            }
        }
        while (!work.empty()) {
            const ScInst* inst = work.back();
            work.pop_back();
            for (const OperandRecord& src : inst->Srcs()) {
                if (src.def) {
                    const auto [entry, added] = readers.try_emplace(src.def, arena_);
                    if (added) {
                        work.push_back(src.def);
                    }
                    entry->second.push_back(inst);
                }
            }
        }
        return readers;
    }

    void CheckUseCounts(UseCountCheck check) {
        if (check != UseCountCheck::Exact && !cfg_.KeepsUseLists()) {
            return;
        }
        const Readers liveReaders = FindLiveReaders();
        const ArenaStdVector<const ScInst*> none(arena_);
        for (const ScBlock* block : cfg_.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                const auto found = liveReaders.find(inst);
                const ArenaStdVector<const ScInst*>& readers = found == liveReaders.end() ? none : found->second;
                const int reads = static_cast<int>(readers.size());
                Expect(check == UseCountCheck::Exact ? inst->UseCount() == reads : inst->UseCount() >= reads, *inst,
                       "has a wrong use count");
                if (cfg_.KeepsUseLists()) {
                    Expect(std::ranges::all_of(readers,
                                               [&](const ScInst* reader) { return inst->users.Contains(reader); }),
                           *inst, "has a reader that is not in its user list");
                }
            }
        }
    }

    const ScCfg& cfg_;
    Arena& arena_;
    ArenaUnorderedMap<const ScBlock*, const ScBlock*> functionOf_;
    ArenaUnorderedMap<const ScInst*, size_t> positions_;
    ArenaStdVector<IrFault> faults_;
};

}  // namespace

bool IsSoundIr(const ScCfg& cfg, Arena& arena, UseCountCheck useCounts) {
    return IrVerifier(cfg, arena).Run(useCounts).empty();
}

std::string VerifyIr(const ScCfg& cfg, UseCountCheck useCounts) {
    Arena arena(cfg.compiler);
    // The checks are done before any text exists.
    IrVerifier verifier(cfg, arena);
    const ArenaStdVector<IrFault>& faults = verifier.Run(useCounts);
    std::string text;
    for (const IrFault& fault : faults) {
        if (fault.block) {
            text += "B" + std::to_string(fault.block->id) + " " + fault.block->KindName() + ": ";
        } else {
            text += PrintIr(*fault.inst) + ": " + (fault.src ? "source " + std::to_string(fault.src) + " " : "");
        }
        text += fault.what;
        text += "\n";
    }
    return text;
}

}  // namespace yub::sc
