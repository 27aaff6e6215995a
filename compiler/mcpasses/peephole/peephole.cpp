// The peephole pass: a cost-driven rewriter of small trees of the data-flow graph by the pattern library.
//
// At each instruction it tries every pattern filed under the instruction's opcode, each of its commutation variants,
// and keeps the match of the highest gain (the first in library order among equals). A match of gain 0 or more is
// applied: the target instructions are made, bound to the matched operands and placed before the root, and the
// matched instructions that lose their last use are deleted. Copies around the new instructions are folded, and the
// readers of what changed are queued for another look. Patterns that want a later round queue the instruction; the
// rounds go on until nothing waits, bounded by four applications per instruction.
//
// Before the matching, phis that are the same in every lane get scalar destinations, as far as a budget of scalar
// registers per block allows, so that patterns can put them into scalar instructions. After it, a promoted phi that
// still takes vector values either keeps its scalar destination and has them read from the first lane in its
// predecessors, or goes back to a vector destination, whose value its scalar-unit readers then read from the first
// lane.
//
// Needs: the machine function in SSA form between the two expansions. Keeps: SSA form; no instruction that a marked
// instruction needs is deleted.

#include "compiler/mcpasses/peephole/peephole.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/block_order.h"
#include "compiler/mcanalysis/divergence.h"
#include "compiler/mcanalysis/operand_multimap.h"
#include "compiler/mcpasses/copy_propagation.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Compiles may run on several threads at once.
std::array<std::atomic<uint32_t>, kPeepholePatternCount> firedInProcess;

std::atomic<bool> countsReach{false};
struct ReachCounters {
    std::atomic<uint32_t> rootFits{0};
    std::atomic<uint32_t> gated{0};
    std::array<std::atomic<uint32_t>, kMaxPatternSrcNodes> nodeFits{};
    std::atomic<uint32_t> shapeFits{0};
    std::atomic<uint32_t> targetsAvailable{0};
    std::atomic<uint32_t> accepted{0};
    std::array<std::atomic<uint32_t>, kPeepholeMismatchCount> mismatches{};
};
std::array<ReachCounters, kPeepholePatternCount> reachInProcess;
std::array<std::atomic<uint32_t>, kMcOpCount> opcodeSeenInProcess;

void CountReach(std::atomic<uint32_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

class PeepholePass {
public:
    PeepholePass(McFunc& func, PeepholeLibrary& library, PeepholeCounts* counts)
        : func_(func),
          compiler_(func.Compiler()),
          library_(library),
          counts_(counts),
          arena_(compiler_.GetPassArena()),
          uses_(arena_),
          divergence_(func, uses_),
          nodes_(arena_),
          bound_(arena_),
          swapped_(arena_),
          visited_(arena_),
          stack_(arena_),
          dead_(arena_),
          laneVarying_(arena_),
          work_(arena_),
          created_(arena_),
          users_(arena_),
          deferred_(arena_),
          retry_(arena_) {
        nodes_.resize(library.MaxPatternNodes(), nullptr);
        swapped_.resize(library.MaxPatternNodes(), false);
        bound_.resize(library.MaxPatternOperands());
        visitedLimit_ = compiler_.mc.nextInstId;
        visited_.resize(visitedLimit_, false);
    }

    bool Run() {
        Prepare();
        PromoteUniformPhis();
        MatchAll();
        RepairScalarPhis();
        // The records of the results live in the pass arena, which is released when the pass ends, while the passes
        // after it read the slots with a null test.
        func_.ClearInfoSlots();
        return !deferred_.empty();
    }

    // Gives every result of the instruction a fresh base record in the pass arena, in place of whatever an earlier
    // pass left there.
    static void ResetDstInfo(ScCompiler& compiler, McInst& inst) {
        for (McOperand* dst : inst.Dsts()) {
            if (dst) {
                dst->SetInfo(compiler.GetPassArena().New<McAnnotation>());
            }
        }
    }

    // Read by the accessors of PatternMatch.
    McInst* Node(const PeepholePattern& pattern, const PatternNode& node) const {
        return nodes_[node.id - pattern.nodeIdFirst];
    }
    bool IsSwapped(const PeepholePattern& pattern, const PatternNode& node) const {
        return swapped_[node.id - pattern.nodeIdFirst];
    }
    const OperandMultimap& Uses() const { return uses_; }
    bool IsDivergent(const McInst& inst) const { return divergence_.IsDivergent(inst); }

    // Instructions made by the pass are judged by what they write and read.
    bool IsLaneVarying(const McInst& inst) const {
        if (inst.Id() < laneVarying_.size()) {
            return laneVarying_[inst.Id()];
        }
        if (MakesLaneValue(inst)) {
            return true;
        }
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            const McInst* def = inst.SrcDef(i);
            if (def && def != &inst && !inst.GetSrc(i)->IsImmediateKind() && IsLaneVarying(*def)) {
                return true;
            }
        }
        return false;
    }

private:
    // The tables hold the pattern being tried or applied, indexed from its first node and operand ids.
    McInst*& NodeSlot(uint32_t id) { return nodes_[id - tables_->nodeIdFirst]; }
    ArenaStdVector<bool>::reference SwapSlot(uint32_t id) { return swapped_[id - tables_->nodeIdFirst]; }
    McValue& Bound(uint32_t id) { return bound_[id - tables_->operandIdFirst]; }
    const McValue& Bound(uint32_t id) const { return bound_[id - tables_->operandIdFirst]; }

    static bool MakesLaneValue(const McInst& inst) {
        return inst.Is(McOp::IfThBit0, McOp::IfThBit1) ||
               std::ranges::any_of(inst.Dsts(), [](const McOperand* dst) { return dst && dst->IsVectorKind(); });
    }

    // What makes a value of its own in each lane, and whatever reads such a value, however indirectly.
    void FindLaneVaryingInsts() {
        laneVarying_.assign(visitedLimit_, false);
        ArenaVector<McInst*> work(arena_);
        for (McBlock* block : func_.Blocks()) {
            for (McInst* inst : block->Insts()) {
                if (inst->Id() < visitedLimit_ && MakesLaneValue(*inst)) {
                    laneVarying_[inst->Id()] = true;
                    work.PushBack(inst);
                }
            }
        }
        while (!work.Empty()) {
            const McInst* inst = work.PopBack();
            for (const McOperand* dst : inst->Dsts()) {
                if (!dst) {
                    continue;
                }
                for (const McUse& use : uses_.UsesOf(dst)) {
                    if (use.inst->Id() < visitedLimit_ && !laneVarying_[use.inst->Id()]) {
                        laneVarying_[use.inst->Id()] = true;
                        work.PushBack(use.inst);
                    }
                }
            }
        }
    }

    void Prepare() {
        for (McBlock* block : func_.Blocks()) {
            for (McInst* inst : block->Insts()) {
                ResetDstInfo(compiler_, *inst);
                ++instCount_;
            }
        }
        uses_.Build(func_);
        FindLaneVaryingInsts();
        divergence_.TreatLaneBranchesAsDivergent();
        divergence_.Run();
    }

    // The loops that some lanes may leave before others: a scalar register that such a loop writes goes on changing
    // for the lanes that left, so that what they read of it after the loop is not theirs.
    ArenaVector<McRegion*> LoopsWithLaneBranches() const {
        ArenaVector<McRegion*> loops(arena_);
        for (McBlock* block : func_.Blocks()) {
            const bool branches = std::ranges::any_of(block->Insts(), [](const McInst* inst) {
                return inst->Is(McOp::IfThBit0, McOp::IfThBit1, McOp::SCbranchFork);
            });
            for (McRegion* loop = block->region ? block->region->EnclosingLoop() : nullptr; branches && loop;
                 loop = loop->parent ? loop->parent->EnclosingLoop() : nullptr) {
                loops.PushBack(loop);
            }
        }
        return loops;
    }

    void PromoteUniformPhis() {
        // The budget counts registers and the total bytes: a block's promoted phis take at most half of the scalar
        // registers, at a quarter of a register per byte.
        const int32_t budget = static_cast<int32_t>(compiler_.GetHwInfo().MaxSgprs()) / 2;
        const ArenaVector<McRegion*> unevenLoops = LoopsWithLaneBranches();
        for (McBlock* block : func_.Blocks()) {
            if (block->region &&
                std::ranges::any_of(unevenLoops, [&](McRegion* loop) { return block->region->IsEnclosedBy(loop); })) {
                continue;
            }
            uint32_t total = 0;
            for (McInst* phi : block->Insts()) {
                if (!phi->IsPhi()) {
                    break;
                }
                McOperand* d = phi->NumDsts() > 0 ? phi->GetDst(0) : nullptr;
                if (divergence_.IsDivergent(*phi) || !d || d->kind != McOperandKind::VirtualVector) {
                    continue;
                }
                total += d->size;
                if (total > static_cast<uint32_t>(budget)) {
                    break;
                }
                phi->SetDst(0, McOperandKind::VirtualScalar, NewRegNumber(compiler_, McOperandKind::VirtualScalar),
                            d->size);
            }
        }
    }

    static uint32_t CountVectorSources(const McInst& inst) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            count += IsVectorKind(inst.SrcKind(i));
        }
        return count;
    }

    bool HasScalarUser(const McInst& inst) const {
        for (const McOperand* dst : inst.Dsts()) {
            if (dst &&
                std::ranges::any_of(uses_.UsesOf(dst), [](const McUse& use) { return use.inst->IsScalarUnit(); })) {
                return true;
            }
        }
        return false;
    }

    // Source u of a phi comes from predecessor u.
    static McBlock* PhiIncomingBlock(const McInst& phi, uint32_t u) {
        const McBlock& block = *phi.Block();
        return u < block.preds.Size() ? block.preds[u] : nullptr;
    }

    McInst* ConvertPhiSource(McInst* inst, uint32_t u, McBlock* block, McInst* position, ArenaVector<McInst*>& made) {
        uses_.RemoveUse(inst->GetSrc(u), {inst, u});
        McInst* last = func_.MakeSourceUniform(inst, u, block, position, &made);
        for (McInst* x : made) {
            uses_.AddInstruction(x);
            divergence_.Update(*x);
        }
        if (inst->GetSrc(u) && !inst->GetSrc(u)->IsImmediateKind()) {
            uses_.Add(inst->GetSrc(u), {inst, u});
        }
        return last;
    }

    void RepairScalarPhis() {
        ArenaVector<McInst*> cache(arena_);
        ArenaVector<McInst*> made(arena_);
        for (McBlock* block : func_.Blocks()) {
            for (McInst* phi : block->Insts()) {
                if (!phi->IsPhi()) {
                    break;
                }
                McOperand* d = phi->NumDsts() > 0 ? phi->GetDst(0) : nullptr;
                const uint32_t vectorSources = CountVectorSources(*phi);
                if (!d || d->kind != McOperandKind::VirtualScalar || vectorSources == 0) {
                    continue;
                }
                const bool scalarUser = HasScalarUser(*phi);
                if (scalarUser && vectorSources < phi->NumSrcs()) {
                    for (uint32_t u = 0; u < phi->NumSrcs(); ++u) {
                        if (IsVectorKind(phi->SrcKind(u))) {
                            McBlock* from = PhiIncomingBlock(*phi, u);
                            McInst* last = from && !from->Empty() ? from->LastInst() : nullptr;
                            ConvertPhiSource(phi, u, from, last && last->IsTerminator() ? last : nullptr, made);
                        }
                    }
                    continue;
                }
                phi->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(compiler_, McOperandKind::VirtualVector),
                            d->size);
                if (!scalarUser) {
                    continue;
                }
                // One conversion for each dword offset, right after the phis, shared by the readers that want no
                // more of it than it has.
                cache.Clear();
                users_.assign(uses_.UsesOf(d).begin(), uses_.UsesOf(d).end());
                for (const McUse& use : users_) {
                    McInst* w = use.inst;
                    if (!w->IsScalarUnit()) {
                        continue;
                    }
                    const uint32_t offset = w->GetSrcByteOffset(use.slot) / 4;
                    const uint32_t size = w->GetSrcAccessSize(use.slot);
                    const uint32_t dwords = (size + 3u) / 4;
                    while (cache.Size() <= offset) {
                        cache.PushBack(nullptr);
                    }
                    McInst* c = cache[offset];
                    if (c && (c->GetDst(0)->size + 3u) / 4 >= dwords) {
                        w->SetSrc(use.slot, c->GetDst(0));
                        w->SetSrcAccessSize(use.slot, size);
                        uses_.Add(c->GetDst(0), use);
                        uses_.RemoveUse(d, use);
                    } else {
                        cache[offset] = ConvertPhiSource(w, use.slot, block, block->FirstNonPhi(), made);
                    }
                }
            }
        }
    }

    void MatchAll() {
        limit_ = 4 * instCount_;
        const McBlockList order = ReversePostOrder(func_);
        ArenaVector<McInst*> insts(arena_);
        for (McBlock* block : order) {
            insts.Clear();
            for (McInst* inst : block->Insts()) {
                insts.PushBack(inst);
            }
            for (McInst* inst : insts) {
                if (!inst->IsLive()) {
                    continue;
                }
                if (inst->Id() < visitedLimit_) {
                    visited_[inst->Id()] = true;
                }
                if (countsReach_) {
                    CountReach(opcodeSeenInProcess[static_cast<uint32_t>(inst->Opcode())]);
                }
                MatchAt(inst, 0);
            }
        }
        // What a round defers, the retried instructions' rewrites included, waits for the next round. An instruction
        // gets one retry: where its best match is still a loss then, it is dropped, and only a rewrite that reaches it
        // queues it again. The rounds end when nothing is deferred, whatever waits for a retry.
        size_t waiting = deferred_.size();
        for (uint32_t phase = 1; waiting != 0 && applications_ < limit_; ++phase) {
            DrainWorklist(retry_, retry_.size(), phase);
            retry_.clear();
            DrainWorklist(deferred_, waiting, phase);
            waiting = deferred_.size();
        }
    }

    // Looks again at up to n instructions from the front of the queue; returns the gain of the rewrites made.
    int32_t DrainWorklist(ArenaDeque<McInst*>& queue, size_t n, uint32_t phase) {
        int32_t gain = 0;
        for (size_t k = 0; k < n && !queue.empty(); ++k) {
            McInst* inst = queue.front();
            queue.pop_front();
            if (inst->IsLive()) {
                gain += MatchAt(inst, phase);
            }
        }
        return gain;
    }

    int32_t MatchAt(McInst* inst, uint32_t phase) {
        if (applications_ >= limit_) {
            return 0;
        }
        PatternMatch best;
        // Whether no try since the best one has filled the tables again.
        bool tablesHoldBest = false;
        const std::array<uint64_t, 2> definers{DefinerBitOf(inst->GetSrc(0)), DefinerBitOf(inst->GetSrc(1))};
        const bool commutative = inst->Row().commutative;
        for (const PatternRootKey& key : library_.FindRootKeys(inst->Opcode())) {
            if (key.gain < best.gain) {
                continue;
            }
            if (key.phase > phase) {
                deferred_.push_back(inst);
                continue;
            }
            // Whether the root fits and its sources can bind does not depend on the variant, but for the order of
            // the root's own first two sources: a pattern that fails there is not tried at all.
            int32_t rootAlt = -1;
            uint32_t orders = 0b11;
            if (!countsReach_ &&
                (!DefinersMayFit(key, definers, commutative) || !RootMayFit(key, *inst, rootAlt, orders))) {
                continue;
            }
            const PeepholePattern* pattern = key.pattern;
            for (uint32_t variant = 0; variant < (1u << pattern->commutableCount); ++variant) {
                PatternMatch match{&compiler_, this, pattern, pattern->gain, 0, rootAlt, variant};
                bool matched = false;
                if (countsReach_) {
                    tablesHoldBest = false;
                    matched = TryPattern(match, inst);
                } else {
                    const bool swapped = inst->Row().commutative && (variant & 1) != 0;
                    const bool tried = ((orders >> static_cast<uint32_t>(swapped)) & 1) != 0;
                    tablesHoldBest = tablesHoldBest && !tried;
                    matched = tried && TryFromRoot(match, inst);
                }
                if (matched) {
                    if (counts_ && counts_->checksAccepted) {
                        ++counts_->checksAccepted[pattern->number];
                    }
                    if (match.gain > best.gain) {
                        best = match;
                        tablesHoldBest = true;
                        break;
                    }
                }
            }
        }
        if (best.pattern && best.gain >= 0) {
            // The tables hold the last try; where that was not the best one, it is matched again to fill them. Where
            // reach is counted, the match again is counted too.
            PatternMatch again = best;
            if (!tablesHoldBest || countsReach_) {
                again = {&compiler_, this, best.pattern, best.pattern->gain, 0, -1, best.variant};
                const bool matched = TryPattern(again, inst);
                YUB_ASSERT(matched);
                (void)matched;
            }
            ApplyMatch(again, inst, phase);
            return again.realisedGain;
        }
        if (best.pattern) {
            retry_.push_back(inst);
        }
        return 0;
    }

    // A gated pattern may change what a float result is at infinities, NaNs, denormals or signed zeros, so it is tried
    // only under the option. The layout's protection of only the precise instructions does not open it: the shader's
    // permission to refactor sets that, and it lets operations fuse, not change such values.
    bool Restricted(bool optionGated) const { return optionGated && !compiler_.IsFlagOn(Option::AllowNonIeee); }
    bool Restricted(const PeepholePattern& pattern) const { return Restricted(pattern.optionGated); }

    bool OpcodeFitsAlt(const McInst& inst, const PatternNode& node, uint32_t k) const {
        const McInst& pattern = *node.alts[k];
        const McIsa& isa = compiler_.GetHwInfo();
        if (inst.Opcode() == pattern.Opcode()) {
            return pattern.FitsPatternNode(inst, node.leeway, isa);
        }
        return !node.vectorOnly && inst.Opcode() == pattern.Row().scalarTwin &&
               pattern.FitsAsTwinOf(pattern.Opcode(), inst, node.leeway, isa);
    }

    bool OpcodeFits(PatternMatch& match, const McInst& inst, const PatternNode& node) const {
        const uint32_t n = node.NumAlts();
        if (n > 1 && match.chosenAlt != -1) {
            return OpcodeFitsAlt(inst, node, static_cast<uint32_t>(match.chosenAlt));
        }
        for (uint32_t k = 0; k < n; ++k) {
            if (OpcodeFitsAlt(inst, node, k)) {
                if (n > 1) {
                    match.chosenAlt = static_cast<int32_t>(k);
                }
                return true;
            }
        }
        return false;
    }

    // `Info` is a PatternOperand, or the root record's copy of one.
    template <typename Info>
    static bool PatternOperandMatches(const McOperand* operand, const Info& info) {
        if (!operand) {
            return info.Has(PatternOperand::Optional);
        }
        if (info.Has(PatternOperand::ExactConst)) {
            return operand->IsImmediate() && operand->bits == info.value;
        }
        if (info.kind == McOperandKind::None || info.kind == operand->kind) {
            return true;
        }
        for (uint32_t i = 0; i < info.kindAltCount; ++i) {
            if (info.kindAlts[i] == McOperandKind::None || info.kindAlts[i] == operand->kind) {
                return true;
            }
        }
        return false;
    }

    static bool SameBinding(const McValue& a, const McValue& b) {
        if (a.operand && b.operand) {
            return a.operand == b.operand && a.offset == b.offset && a.size == b.size;
        }
        return !a.operand && !b.operand && a.bits == b.bits && a.size == b.size;
    }

    // Each operand read as a part of another is that operand, read at the part's place past the other's offset.
    bool PartTiesHold(const PeepholePattern& pattern) const {
        for (uint32_t id = pattern.operandIdFirst; id < pattern.operandIdEnd; ++id) {
            const PatternOperand& info = library_.Operand(id);
            if (!info.Has(PatternOperand::TiedPart)) {
                continue;
            }
            const McValue& part = Bound(id);
            const McValue& whole = Bound(static_cast<uint32_t>(info.tie));
            if (!part.operand || !whole.operand || part.operand != whole.operand ||
                part.offset != whole.offset + info.tieOffset || part.offset + part.size > whole.offset + whole.size) {
                return false;
            }
        }
        return true;
    }

    // Whether a source of the root can bind to the pattern operand, as far as the operand and what defines it show:
    // false only where binding it would fail.
    static bool RootSourceMayBind(const McOperand* operand, const PatternRootSource& info) {
        if (!PatternOperandMatches(operand, info)) {
            return false;
        }
        if (!info.Has(PatternOperand::FromNode)) {
            return true;
        }
        return operand && !operand->IsImmediateKind() && operand->def && operand->def->IsLive() &&
               info.defNode->MayFit(operand->def->Opcode());
    }

    // The definer bit of what defines a source of the root, where it can bind to a source node's result at all.
    static uint64_t DefinerBitOf(const McOperand* operand) {
        if (!operand || operand->IsImmediateKind() || !operand->def || !operand->def->IsLive()) {
            return PatternRootKey::kNoDefiner;
        }
        return PatternRootKey::DefinerBit(operand->def->Opcode());
    }

    // Whether the definers of the root's first two sources, as their bits show, can fit the pattern's source nodes in
    // one of the orders that RootMayFit tries: false only where it would fail, read from the record alone.
    static bool DefinersMayFit(const PatternRootKey& key, const std::array<uint64_t, 2>& definers, bool commutative) {
        const auto fit = [&](uint32_t first, uint32_t second) {
            return (key.definers[0] & definers[first]) != 0 && (key.definers[1] & definers[second]) != 0;
        };
        return fit(0, 1) || (commutative && fit(1, 0));
    }

    // What every variant of a try of the pattern at the instruction needs first: the pattern is not gated off, the
    // root fits (`alt` gets the alternative it fits as), and the root's sources can bind, in one of the two orders
    // of its first two sources at least (bit 0 of `orders` for the order as it stands, bit 1 for the swapped one).
    // All of it is read from the pattern's root record but the fit of the root's opcode.
    bool RootMayFit(const PatternRootKey& key, const McInst& inst, int32_t& alt, uint32_t& orders) const {
        const uint32_t n = key.sourceCount;
        if (inst.NumSrcs() > n || Restricted(key.optionGated)) {
            return false;
        }
        const std::span<const PatternRootSource> sources = library_.RootSources(key);
        const auto mayBind = [&](uint32_t i, uint32_t j) { return RootSourceMayBind(inst.GetSrc(i), sources[j]); };
        // The sources after the first two bind alike in both orders, so they are looked at once.
        for (uint32_t i = 2; i < n; ++i) {
            if (!mayBind(i, i)) {
                return false;
            }
        }
        const uint32_t head = std::min(n, 2u);
        bool asItStands = true;
        for (uint32_t i = 0; i < head && asItStands; ++i) {
            asItStands = mayBind(i, i);
        }
        bool swapped = inst.Row().commutative;
        for (uint32_t i = 0; i < head && swapped; ++i) {
            swapped = mayBind(i, head - 1 - i);
        }
        orders = static_cast<uint32_t>(asItStands) | (static_cast<uint32_t>(swapped) << 1);
        if (orders == 0) {
            return false;
        }
        PatternMatch probe;
        if (!OpcodeFits(probe, inst, key.pattern->Root())) {
            return false;
        }
        alt = probe.chosenAlt;
        return true;
    }

    bool TryPattern(PatternMatch& match, McInst* inst) {
        const PeepholePattern& pattern = *match.pattern;
        if (countsReach_) {
            return TryPatternCounted(match, inst);
        }
        if (Restricted(pattern) || !OpcodeFits(match, *inst, pattern.Root())) {
            return false;
        }
        return TryFromRoot(match, inst);
    }

    // The same, counting how far the try gets.
    bool TryPatternCounted(PatternMatch& match, McInst* inst) {
        const PeepholePattern& pattern = *match.pattern;
        if (!OpcodeFits(match, *inst, pattern.Root())) {
            return false;
        }
        ReachCounters& reach = reachInProcess[pattern.number];
        CountReach(reach.rootFits);
        if (Restricted(pattern)) {
            CountReach(reach.gated);
            return false;
        }
        return TryFromRoot(match, inst);
    }

    static bool DefinesOnlyMemoryState(const McInst& inst, uint32_t from) {
        for (uint32_t d = from; d < inst.NumDsts(); ++d) {
            if (inst.Dsts()[d] && !inst.Dsts()[d]->IsMemoryToken()) {
                return false;
            }
        }
        return true;
    }

    // A target that stands in for the root and is an access of the same class, which can define the same state.
    static bool HasLikeReplacement(const PeepholePattern& pattern, const McInst& root) {
        return std::ranges::any_of(pattern.dst, [&](const PatternNode* target) {
            return target->replacesRoot && target->inst->Row().kind == root.Row().kind;
        });
    }

    // False, counting why where reach is counted.
    bool Mismatch(const PatternMatch& match, PeepholeMismatch why) const {
        if (countsReach_) {
            CountReach(reachInProcess[match.pattern->number].mismatches[static_cast<uint32_t>(why)]);
        }
        return false;
    }

    bool TryFromRoot(PatternMatch& match, McInst* inst) {
        const PeepholePattern& pattern = *match.pattern;
        tables_ = &pattern;
        NodeSlot(pattern.Root().id) = inst;
        for (uint32_t id = pattern.operandIdFirst; id < pattern.operandIdEnd; ++id) {
            Bound(id) = {};
        }
        work_.clear();
        work_.push_back(&pattern.Root());
        uint32_t bit = 0;
        while (!work_.empty()) {
            const PatternNode& node = *work_.back();
            work_.pop_back();
            McInst* m = NodeSlot(node.id);
            bool removable = true;
            for (uint32_t d = 0; d < node.dsts.size(); ++d) {
                McOperand* operand = d < m->NumDsts() ? m->Dsts()[d] : nullptr;
                const PatternOperand& info = library_.Operand(node.dsts[d]);
                if (!operand && !info.Has(PatternOperand::Optional)) {
                    return Mismatch(match, PeepholeMismatch::MissingResult);
                }
                if (operand && !info.Has(PatternOperand::SkipUseCheck) && uses_.HasMoreThan(operand, info.useLimit)) {
                    removable = false;
                }
                Bound(info.id) = operand ? McValue(operand) : McValue();
            }
            // Destinations the pattern instruction does not have must be absent or unused, which the rows say with
            // a result of their own; the state of memory that a replaced store defines goes to its replacement.
            // Nor may it have sources that the row does not name: a merge of four dwords is not the merge of two that
            // a row writes, and the replacement would lose the others.
            if (m->NumDsts() > node.dsts.size() &&
                !(m == inst && DefinesOnlyMemoryState(*m, node.dsts.size()) && HasLikeReplacement(pattern, *m))) {
                return Mismatch(match, PeepholeMismatch::ExtraResult);
            }
            if (m->NumSrcs() > node.srcs.size()) {
                return Mismatch(match, PeepholeMismatch::ExtraSource);
            }
            if (!removable) {
                match.gain -= static_cast<int32_t>(m->Cost());
            }
            bool swapped = false;
            if (m->Row().commutative) {
                swapped = (match.variant >> bit++) & 1;
            }
            if (!MatchNode(match, *m, node, swapped)) {
                return false;
            }
        }
        if (pattern.hasPartTies && !PartTiesHold(pattern)) {
            return Mismatch(match, PeepholeMismatch::PartTie);
        }
        ReachCounters* reach = countsReach_ ? &reachInProcess[pattern.number] : nullptr;
        if (reach) {
            CountReach(reach->shapeFits);
        }
        for (const PatternNode* target : pattern.dst) {
            const McOp opcode =
                target->NumAlts() > 1 ? target->Alt(static_cast<uint32_t>(match.chosenAlt)) : target->inst->Opcode();
            if (!compiler_.GetHwInfo().IsOpcodeAvailable(opcode)) {
                return false;
            }
        }
        if (reach) {
            CountReach(reach->targetsAvailable);
        }
        const bool accepted = IdleLanesStayClear(match, *inst) && pattern.Check(match);
        if (reach && accepted) {
            CountReach(reach->accepted);
        }
        return accepted;
    }

    // A vector compare leaves 0 in the lanes that do not run, and a scalar mask put in its place may not: such a
    // rewrite holds only where every reader takes the mask lane by lane under the compare's own EXEC, that is
    // vector instructions and per-lane branches of the compare's block. A kill, a whole-wave test or a phi would
    // see the idle lanes.
    bool IdleLanesStayClear(const PatternMatch& match, const McInst& root) const {
        if (!root.IsCompare() || !root.IsVectorUnit() || root.NumDsts() == 0) {
            return true;
        }
        const PeepholePattern& pattern = *match.pattern;
        const uint32_t rootResult = library_.Operand(pattern.Root().dsts[0]).id;
        for (const PatternNode* target : pattern.dst) {
            const PatternOperand& result = library_.Operand(target->dsts[0]);
            if (target->replacesRoot || !result.Has(PatternOperand::Tied) ||
                static_cast<uint32_t>(result.tie) != rootResult) {
                continue;
            }
            const uint32_t k = target->NumAlts() > 1 ? static_cast<uint32_t>(match.chosenAlt) : 0;
            const McInst& n = *target->alts[k];
            if (n.IsCompare() && n.IsVectorUnit()) {
                return true;
            }
            return std::ranges::all_of(uses_.UsesOf(root.GetDst(0)), [&](const McUse& use) {
                return use.inst->Block() == root.Block() &&
                       (use.inst->IsVectorAlu() || use.inst->Is(McOp::IfThBit0) || use.inst->Is(McOp::IfThBit1));
            });
        }
        return true;
    }

    // Binds the sources of the instruction matched by the node, and queues the source nodes that they come from.
    bool MatchNode(PatternMatch& match, McInst& m, const PatternNode& node, bool swapped) {
        SwapSlot(node.id) = swapped;
        for (uint32_t i = 0; i < node.srcs.size(); ++i) {
            const uint32_t j = i < 2 && swapped ? 1 - i : i;
            const PatternOperand& info = library_.Operand(node.srcs[j]);
            McOperand* operand = i < m.NumSrcs() ? m.GetSrc(i) : nullptr;
            if (!PatternOperandMatches(operand, info)) {
                return Mismatch(match, info.Has(PatternOperand::ExactConst) ? PeepholeMismatch::Constant
                                                                            : PeepholeMismatch::OperandKind);
            }
            if (!operand) {
                // An optional source that is absent has no instruction to follow.
                if (info.Has(PatternOperand::FromNode)) {
                    return false;
                }
                continue;
            }
            const McValue value = m.Src(i).WithoutModifiers();
            if ((info.byteOffset >= 0 && value.offset != info.byteOffset) ||
                (info.accessSize >= 0 && value.size != info.accessSize)) {
                return Mismatch(match, PeepholeMismatch::Slice);
            }
            if (!node.inst->SrcModifiersMatch(j, m, i, node.leeway)) {
                return Mismatch(match, PeepholeMismatch::Modifiers);
            }
            // Reads of one result at the bytes that the row names need only name the same result.
            const auto slices = [&](const McValue& earlier) {
                return info.byteOffset >= 0 && value.operand && earlier.operand == value.operand;
            };
            if (info.Has(PatternOperand::Tied)) {
                McValue& earlier = Bound(static_cast<uint32_t>(info.tie));
                if (earlier) {
                    if (!slices(earlier) && !SameBinding(earlier, value)) {
                        return Mismatch(match, PeepholeMismatch::Tie);
                    }
                    Bound(info.id) = value;
                    continue;
                }
                earlier = value;
            } else if (Bound(info.id) && !slices(Bound(info.id)) && !SameBinding(Bound(info.id), value)) {
                // A tie read from a node matched earlier bound it already: to the same operand, or to another part
                // of the same result where the reads name their bytes.
                return Mismatch(match, PeepholeMismatch::Tie);
            }
            Bound(info.id) = value;
            if (info.Has(PatternOperand::FromNode)) {
                if (operand->IsImmediateKind() || !operand->def) {
                    return Mismatch(match, PeepholeMismatch::NoDefinition);
                }
                const PatternNode& def = *match.pattern->src[static_cast<uint32_t>(info.defNode)];
                if (!OpcodeFits(match, *operand->def, def) || !operand->def->IsLive()) {
                    return Mismatch(match, PeepholeMismatch::InnerInstruction);
                }
                if (countsReach_) {
                    CountReach(reachInProcess[match.pattern->number].nodeFits[static_cast<uint32_t>(info.defNode)]);
                }
                NodeSlot(def.id) = operand->def;
                work_.push_back(&def);
            }
        }
        return true;
    }

    void ApplyMatch(PatternMatch& match, McInst* root, uint32_t phase) {
        const PeepholePattern& pattern = *match.pattern;
        dead_.clear();
        created_.clear();
        // New instructions wait until one takes over a matched result, and then go in before the instruction that
        // defined it: its other readers may come before the root, or lie in other blocks.
        size_t placed = 0;
        McInst* replacedRoot = nullptr;
        for (const PatternNode* target : pattern.dst) {
            const uint32_t k = target->NumAlts() > 1 ? static_cast<uint32_t>(match.chosenAlt) : 0;
            McInst* n = target->alts[k]->Clone(compiler_);
            // A new float operation runs in the modes of the one it replaces, unless its pattern says otherwise.
            McVopInst* vop = n->AsVectorAlu();
            if (vop && root->AsVectorAlu() && n->Row().dstType == McDataType::Float) {
                // One that flushes denormals whatever the mode asks is replaced by one that flushes them too.
                vop->denormMode = root->Row().denormSensitive ? root->AsVectorAlu()->denormMode : DenormMode::FlushBoth;
                vop->roundMode = root->AsVectorAlu()->roundMode;
                vop->halfMode = root->AsVectorAlu()->halfMode;
            }
            NodeSlot(target->id) = n;
            McInst* takenFrom = nullptr;
            match.realisedGain -= static_cast<int32_t>(n->Cost());
            const PatternOperand& result = library_.Operand(target->dsts[0]);
            if (target->replacesRoot) {
                // A store in place of the matched one, which must go however it is kept. The state of memory that it
                // defines, which later accesses read, is the new one's.
                for (uint32_t d = 0; d < root->NumDsts() && n->Row().kind == root->Row().kind; ++d) {
                    if (McOperand* state = root->Dsts()[d]) {
                        n->SetDstOperand(d, state);
                    }
                }
                if (func_.IsMarked(root)) {
                    func_.UnmarkInst(root);
                    func_.MarkInst(n);
                }
                CopyInstRecords(*root, *n);
                replacedRoot = root;
            } else if (result.Has(PatternOperand::Tied)) {
                // An optional result that the match left unbound is not taken over: the result stays as cloned.
                if (McOperand* taken = Bound(static_cast<uint32_t>(result.tie)).operand) {
                    McInst* old = taken->def;
                    takenFrom = old;
                    dead_.push_back(old);
                    n->SetDstOperand(0, taken);
                    if (func_.IsMarked(old)) {
                        func_.UnmarkInst(old);
                        func_.MarkInst(n);
                    }
                    CopyInstRecords(*old, *n);
                }
            } else {
                GiveFreshResult(*target, *n, 0);
            }
            for (uint32_t d = 1; d < target->dsts.size(); ++d) {
                const PatternOperand& more = library_.Operand(target->dsts[d]);
                if (!more.Has(PatternOperand::Tied)) {
                    GiveFreshResult(*target, *n, d);
                } else if (McOperand* taken = Bound(static_cast<uint32_t>(more.tie)).operand) {
                    // A second result that the matched instruction lacks stays out.
                    n->SetDstOperand(d, taken);
                }
            }
            for (uint32_t s = 0; s < target->srcs.size(); ++s) {
                const PatternOperand& info = library_.Operand(target->srcs[s]);
                if (info.Has(PatternOperand::ExactConst)) {
                    n->CopySrcFrom(s, *target->alts[k], s);
                } else if (target->srcFromNode[s] < 0) {
                    // Read whole or as a slice, with the target's own modifiers.
                    McValue value = Bound(static_cast<uint32_t>(info.tie)).WithoutModifiers();
                    if (info.byteOffset >= 0) {
                        value =
                            value.Slice(static_cast<uint32_t>(info.byteOffset), static_cast<uint32_t>(info.accessSize));
                    }
                    value.negate = target->inst->SrcNegated(s);
                    value.abs = target->inst->SrcAbs(s);
                    n->AssignSrc(s, value);
                } else {
                    const PatternNode& from = *pattern.src[static_cast<uint32_t>(target->srcFromNode[s])];
                    const McInst& m = *NodeSlot(from.id);
                    const uint32_t index = target->srcFromIndex[s];
                    const uint32_t k2 = index < 2 && SwapSlot(from.id) ? 1 - index : index;
                    const PatternOperand& source = library_.Operand(from.srcs[index]);
                    if (k2 >= m.NumSrcs()) {
                        continue;
                    }
                    McValue value = m.Src(k2);
                    if (!source.Has(PatternOperand::CarryModifiers)) {
                        value = value.WithoutModifiers();
                    }
                    value.negate ^= target->inst->SrcNegated(s);
                    value.abs |= target->inst->SrcAbs(s);
                    n->AssignSrc(s, value);
                    n->FoldSrcModifiersToConst(s);
                }
                if (n->GetSrc(s)) {
                    uses_.Add(n->GetSrc(s), {n, s});
                }
            }
            created_.push_back(n);
            if (takenFrom && takenFrom != root && takenFrom->Block()) {
                PlaceNewInsts(takenFrom, placed);
            }
        }
        PlaceNewInsts(root, placed);
        pattern.Apply(match);
        if (replacedRoot) {
            // It has no result to lose its readers by; nothing reads it.
            for (uint32_t i = 0; i < replacedRoot->NumSrcs(); ++i) {
                McOperand* operand = replacedRoot->GetSrc(i);
                if (operand && !operand->IsImmediateKind()) {
                    uses_.RemoveUse(operand, {replacedRoot, i});
                    dead_.push_back(operand->def);
                }
            }
            replacedRoot->Unlink();
            match.realisedGain += static_cast<int32_t>(replacedRoot->Cost());
        }
        ++applications_;
        firedInProcess[pattern.number].fetch_add(1, std::memory_order_relaxed);
        if (counts_) {
            ++counts_->applications;
            if (counts_->fired) {
                ++counts_->fired[pattern.number];
            }
        }
        for (McInst* n : created_) {
            // The later Checks that ask whether a value varies between the lanes see the new instructions too, as
            // Apply left them.
            divergence_.Update(*n);
            deferred_.push_back(n);
            PropagateFrom(pattern, n, phase);
        }
        RemoveDead(match);
    }

    // A result of a target instruction that takes over no matched one: a new register of the pattern's kind and size,
    // with a base record of its own, bound for the targets that read it. Only the virtual files are numbered; a result
    // of any other kind names no register.
    void GiveFreshResult(const PatternNode& target, McInst& n, uint32_t d) {
        const PatternOperand& result = library_.Operand(target.dsts[d]);
        const McOperand* fresh = target.inst->GetDst(d);
        const int32_t number = IsVirtualKind(result.kind) ? NewRegNumber(compiler_, result.kind) : -1;
        n.SetDst(d, result.kind, number, fresh->size);
        n.GetDst(d)->SetInfo(arena_.New<McAnnotation>());
        Bound(result.id) = McValue(n.GetDst(d));
    }

    // What the layout records of an access (the elements of the stage's memory it touches) goes with the instruction
    // that takes its place; the old one keeps its records.
    void CopyInstRecords(const McInst& from, const McInst& to) const {
        if (ShaderRegLayout* layout = compiler_.backEnd.layout) {
            layout->instRecords.CopyRecords(from.Id(), to.Id());
        }
    }

    // Links the new instructions from `placed` on before `position`. They stand for it: they get its source position
    // and, where an invariant output depends on it, its mark of that.
    void PlaceNewInsts(McInst* position, size_t& placed) {
        for (; placed < created_.size(); ++placed) {
            McInst* n = created_[placed];
            n->sourcePos = position->sourcePos;
            if (position->Has(McFlag::Required)) {
                n->flags.Set(McFlag::Required);
            }
            position->Block()->InsertBefore(position, n);
        }
    }

    void PropagateFrom(const PeepholePattern& pattern, McInst* n, uint32_t phase) {
        stack_.clear();
        stack_.push_back(n);
        while (!stack_.empty()) {
            McInst* x = stack_.back();
            stack_.pop_back();
            for (uint32_t i = 0; i < x->NumSrcs(); ++i) {
                McOperand* before = x->GetSrc(i);
                if (pattern.requeueOperandDefs && before && !before->IsImmediateKind() && before->def) {
                    // The rewrite may have left what defines the source with fewer readers, or narrower ones.
                    deferred_.push_back(before->def);
                }
                if (before && PropagateCopiesIntoSrc(*x, i)) {
                    uses_.RemoveUse(before, {x, i});
                    uses_.Add(x->GetSrc(i), {x, i});
                    if (!before->IsImmediateKind() && before->def && uses_.UsesOf(before).empty()) {
                        dead_.push_back(before->def);
                    }
                }
            }
            for (McOperand* dst : x->Dsts()) {
                if (!dst) {
                    continue;
                }
                users_.assign(uses_.UsesOf(dst).begin(), uses_.UsesOf(dst).end());
                for (const McUse& use : users_) {
                    if (PropagateCopiesIntoSrc(*use.inst, use.slot)) {
                        uses_.Add(use.inst->GetSrc(use.slot), use);
                        uses_.RemoveUse(dst, use);
                        if (uses_.UsesOf(dst).empty()) {
                            dead_.push_back(x);
                        }
                        stack_.push_back(use.inst);
                    }
                    const uint32_t id = use.inst->Id();
                    if (phase > 0 || id >= visitedLimit_ || visited_[id]) {
                        deferred_.push_back(use.inst);
                    }
                }
            }
        }
    }

    void RemoveDead(PatternMatch& match) {
        while (!dead_.empty()) {
            McInst* x = dead_.back();
            dead_.pop_back();
            if (!x || !x->IsLive() || uses_.AnyDstHasUse(*x) || func_.IsMarked(x) || !x->Block()) {
                continue;
            }
            for (uint32_t i = 0; i < x->NumSrcs(); ++i) {
                McOperand* operand = x->GetSrc(i);
                if (operand && !operand->IsImmediateKind()) {
                    uses_.RemoveUse(operand, {x, i});
                    dead_.push_back(operand->def);
                }
            }
            x->Unlink();
            match.realisedGain += static_cast<int32_t>(x->Cost());
        }
    }

    McFunc& func_;
    ScCompiler& compiler_;
    PeepholeLibrary& library_;
    PeepholeCounts* counts_;
    Arena& arena_;
    OperandMultimap uses_;
    DivergenceAnalysis divergence_;
    ArenaStdVector<McInst*> nodes_;
    ArenaStdVector<McValue> bound_;
    ArenaStdVector<bool> swapped_;
    const PeepholePattern* tables_ = nullptr;
    ArenaStdVector<bool> visited_;
    ArenaStdVector<McInst*> stack_;
    ArenaStdVector<McInst*> dead_;
    ArenaStdVector<bool> laneVarying_;
    ArenaStdVector<const PatternNode*> work_;  // The source nodes of the match at hand still to bind.
    ArenaStdVector<McInst*> created_;          // The target instructions of the match being applied.
    ArenaStdVector<McUse> users_;              // A copy of an operand's uses, which change as they are walked.
    ArenaDeque<McInst*> deferred_;
    ArenaDeque<McInst*> retry_;
    const bool countsReach_ = countsReach.load(std::memory_order_relaxed);
    uint32_t visitedLimit_ = 0;
    uint32_t instCount_ = 0;
    uint32_t applications_ = 0;
    uint32_t limit_ = 0;
};

McInst* PatternMatch::SrcInst(uint32_t i) const {
    return pass->Node(*pattern, *pattern->src[i]);
}

McInst* PatternMatch::DstInst(uint32_t i) const {
    return pass->Node(*pattern, *pattern->dst[i]);
}

bool PatternMatch::Swapped(uint32_t i) const {
    return pass->IsSwapped(*pattern, *pattern->src[i]);
}

uint32_t PatternMatch::MapOperand(uint32_t i, uint32_t k) const {
    return k < 2 && Swapped(i) ? 1 - k : k;
}

size_t PatternMatch::UseCount(const McOperand* operand) const {
    return pass->Uses().UsesOf(operand).size();
}

std::span<const McUse> PatternMatch::UsesOf(const McOperand* operand) const {
    return pass->Uses().UsesOf(operand);
}

bool PatternMatch::IsDivergentInst(const McInst& inst) const {
    return pass->IsDivergent(inst);
}

const McIsa& PatternMatch::Isa() const {
    return compiler->GetHwInfo();
}

bool PatternMatch::AllUsersAreCubeOps(const McInst& inst) const {
    if (inst.NumDsts() == 0 || !inst.GetDst(0)) {
        return true;
    }
    return std::ranges::all_of(pass->Uses().UsesOf(inst.GetDst(0)), [](const McUse& use) {
        return use.inst->Is(McOp::VCubeidF32, McOp::VCubemaF32, McOp::VCubescF32, McOp::VCubetcF32);
    });
}

bool PatternMatch::AllUsersHaveOpcode(const McInst& inst, McOp opcode) const {
    if (inst.NumDsts() == 0 || !inst.GetDst(0)) {
        return true;
    }
    return std::ranges::all_of(pass->Uses().UsesOf(inst.GetDst(0)),
                               [&](const McUse& use) { return use.inst->Is(opcode); });
}

bool PatternMatch::AllUsesAreLdsAddress(const McOperand* operand) const {
    return std::ranges::all_of(pass->Uses().UsesOf(operand),
                               [](const McUse& use) { return use.inst->IsDs() && use.slot == 0; });
}

bool PatternMatch::IsUniformInst(const McInst& inst) const {
    return !pass->IsLaneVarying(inst);
}

uint32_t PeepholeFiredInProcess(uint32_t pattern) {
    return pattern < firedInProcess.size() ? firedInProcess[pattern].load(std::memory_order_relaxed) : 0;
}

void CountPeepholeReach(bool on) {
    countsReach.store(on, std::memory_order_relaxed);
}

PeepholeReach PeepholeReachInProcess(uint32_t pattern) {
    PeepholeReach reach;
    if (pattern >= reachInProcess.size()) {
        return reach;
    }
    const ReachCounters& counters = reachInProcess[pattern];
    reach.rootFits = counters.rootFits.load(std::memory_order_relaxed);
    reach.gated = counters.gated.load(std::memory_order_relaxed);
    for (size_t node = 0; node < reach.nodeFits.size(); ++node) {
        reach.nodeFits[node] = counters.nodeFits[node].load(std::memory_order_relaxed);
    }
    reach.shapeFits = counters.shapeFits.load(std::memory_order_relaxed);
    reach.targetsAvailable = counters.targetsAvailable.load(std::memory_order_relaxed);
    reach.accepted = counters.accepted.load(std::memory_order_relaxed);
    for (size_t why = 0; why < reach.mismatches.size(); ++why) {
        reach.mismatches[why] = counters.mismatches[why].load(std::memory_order_relaxed);
    }
    return reach;
}

uint32_t PeepholeOpcodeSeenInProcess(McOp opcode) {
    const auto index = static_cast<uint32_t>(opcode);
    return index < opcodeSeenInProcess.size() ? opcodeSeenInProcess[index].load(std::memory_order_relaxed) : 0;
}

bool RunPeephole(McFunc& func, PeepholeLibrary& library, PeepholeCounts* counts) {
    PeepholePass pass(func, library, counts);
    return pass.Run();
}

bool RunPeephole(McFunc& func, PeepholeCounts* counts) {
    ScCompiler& compiler = func.Compiler();
    PeepholeLibrary& library = compiler.EnsurePeepholeLibrary();
    const bool waiting = RunPeephole(func, library, counts);
    if (compiler.IsFlagOn(Option::ReleasePatternsAfterUse)) {
        compiler.ReleasePeepholeLibrary();
    }
    return waiting;
}

}  // namespace yub::sc
