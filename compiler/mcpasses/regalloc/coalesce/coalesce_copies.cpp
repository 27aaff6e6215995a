// Once a file fits, each copy whose destination and source got different registers is offered to the interference
// graph of the file's value units, in which a copy's destination does not conflict with the source it copies: where
// the two can share registers within a budget, they are merged and placed anew, and the copy becomes a move of a
// register onto itself. The improved assignment goes back into the register map.

#include <algorithm>

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mcpasses/regalloc/coalesce/copy_interference.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/queries.h"
#include "compiler/mcpasses/regalloc/spill/spiller.h"

namespace yub::sc {
namespace {

// The graph keeps a bit for each pair of units, addressed through a product that must fit 31 bits.
constexpr uint32_t kMaxSources = 8;
// Wider destinations are never collected, so they keep the registers they have unless another join
// moves them.
constexpr uint32_t kMaxCopyDwords = 8;
// A work list of up to 1000 copies is swept until a sweep joins nothing. A longer one also stops
// after kMaxSweeps, or once a sweep joins less than kMinJoinedShare of the list: with 5000 copies,
// fewer than 50.
constexpr uint32_t kAlwaysSweptCandidates = 1000;
constexpr uint32_t kMaxSweeps = 25;
constexpr float kMinJoinedShare = 0.01f;
// The least growth in registers that the default mode allows. It outweighs the tenth of the used
// count until 130 registers are used.
constexpr uint32_t kMinBudgetGrowth = 12;

// The copies sorted by what can be done with them: `joined` holds those whose two sides already
// share registers, the other two the candidates, split by the size of the value they read.
struct CopyLists {
    explicit CopyLists(Arena& arena) : wide(arena), single(arena), joined(arena) {}

    ArenaStdVector<McInst*> wide;
    ArenaStdVector<McInst*> single;
    ArenaStdVector<McInst*> joined;
};

// The highest register of the file's used set; 0 for an empty set.
int32_t HighestUsedRegister(const McRegAllocator& ra, RegFile file) {
    // An empty set and a set with only register 0 give the same answer, so a caller that adds 1 to
    // get a count sees at least 1.
    const BitVector& used = *ra.used[file];
    for (auto r = static_cast<int32_t>(used.BitCount()); r-- > 0;) {
        if (used.TestBit(r)) {
            return r;
        }
    }
    return 0;
}

// One run over the file that ra.file names at construction. The register map is held by reference,
// so until StoreAssignment writes to it, it still shows the assignment from before the run,
// whatever the graph has merged.
class Coalescing {
public:
    explicit Coalescing(McRegAllocator& ra)
        : ra_(ra),
          file_(ra.file),
          map_(ra.registerMap[ra.file]),
          units_(ra.unit->valueCount[ra.file]),
          virtualKind_(VirtualKind(ra.file)),
          physicalKind_(PhysicalKind(ra.file)),
          arena_(ra.arena) {}

    void Run() {
        // The new mode is kept in the allocator and must be set before CoalesceBudget reads it
        // below. It stays set even when the run ends early for lack of candidates.
        if (ra_.coalescingMode == CoalescingMode::WithoutPreferences && file_ == RegFile::Vector &&
            ra_.compiler.Stage() == ShaderStage::Compute) {
            ra_.coalescingMode = CoalescingMode::Escalated;
        }
        CopyLists lists(arena_);
        CollectCopies(lists);
        ArenaStdVector<McInst*> work(arena_);
        // Copies of one-dword values come first, so each sweep tries them before the wide ones.
        // Those in `joined` are no candidates, and without candidates no graph is built for them.
        work.reserve(lists.single.size() + lists.wide.size());
        work.insert(work.end(), lists.single.begin(), lists.single.end());
        work.insert(work.end(), lists.wide.begin(), lists.wide.end());
        if (work.empty()) {
            return;
        }
        RaInterferenceGraph graph(arena_, units_);
        BuildCopyInterference(ra_, graph);
        LoadAssignment(graph);
        const uint32_t budget = CoalesceBudget(ra_);
        graph.registerLimit = static_cast<int32_t>(budget);
        // The graph knows nothing of the registers that a unit must avoid. The first callback
        // merges the exclusion rows of two units that become one, the second adds a unit's
        // excluded registers to a set, within the bounds of both.
        RaCoalesceContext context{[&](uint32_t a, uint32_t b) { ra_.exclusions[file_]->MergeRows(a, b); },
                                  [&](uint32_t node, RaRegisterSet& registers) {
                                      if (const BitVector* row = ra_.exclusions[file_]->Row(node)) {
                                          for (uint32_t r = 0; r < registers.size() && r < row->BitCount(); ++r) {
                                              registers[r] = registers[r] || row->TestBit(r);
                                          }
                                      }
                                  }};
        // Tied operands and copies that already share registers are joined before the sweeps.
        // Otherwise a sweep could move one side alone and undo the sharing.
        JoinTiedDestinations(graph, context);
        JoinAssignedCopies(graph, lists.joined, context);
        const bool spilled = ra_.unit->spilled.scalar || ra_.unit->spilled.vector;
        // RunSweeps stands on the left so that it runs in either case. After spills the assignment
        // is written back even if no copy was joined.
        if (RunSweeps(graph, work, budget, spilled, context) || spilled) {
            StoreAssignment(graph);
        }
        // Checked after the write-back, which may have added registers to the used set. With a
        // budget of 64 this holds when register 63 is the highest one used, so that the budget is
        // filled to its end.
        if (ra_.coalescingMode == CoalescingMode::Escalated && HighestUsed() + 1 == static_cast<int32_t>(budget)) {
            ra_.copyScratchRegister[file_] = McRegAllocator::kCopyScratchAfterCoalescing;
        }
    }

private:
    bool InFile(McOperandKind kind) const { return kind == virtualKind_ || kind == physicalKind_; }

    RegLocation At(int32_t unit) const {
        return unit >= 0 && static_cast<uint32_t>(unit) < map_.Size() ? map_[unit] : RegLocation{};
    }

    // Two units without a register do not count as sharing one.
    bool SameRegister(int32_t a, int32_t b) const {
        const RegLocation x = At(a);
        return x.IsAssigned() && x == At(b);
    }

    // A null instruction is not a kept copy, so a source without a definition does not rule a copy
    // out.
    static bool IsKeptCopy(const McInst* inst) { return inst && inst->Has(McFlag::KeepCopy); }

    bool IsCopyOpcode(const McInst& inst) const { return IsFileCopyOpcode(inst, file_); }

    // The size is that of the whole value read, not of the part copied: a one-dword read from a
    // four-dword value is listed as wide, as is a source without a definition.
    void ListBySource(CopyLists& lists, McInst& copy, const McInst* sourceDef) const {
        (sourceDef && sourceDef->GetDst() && sourceDef->GetDst()->Dwords() == 1 ? lists.single : lists.wide)
            .push_back(&copy);
    }

    // Blocks are visited from last to first but instructions in program order, and the candidates
    // are later tried in the order found here.
    void CollectCopies(CopyLists& lists) {
        const ArenaVector<McBlock*>& blocks = ra_.unit->blocks[file_];
        for (uint32_t b = blocks.Size(); b-- > 0;) {
            for (McInst* inst : blocks[b]->Insts()) {
                if (!inst->IsLive() || IsKeptCopy(inst) || inst->NumDsts() != 1 || !inst->GetDst() ||
                    inst->GetDstKind() != virtualKind_ || inst->GetDst()->Dwords() > kMaxCopyDwords) {
                    continue;
                }
                const int32_t d = inst->GetDst()->number;
                if (IsCopyOpcode(*inst)) {
                    CollectMove(lists, *inst, d);
                } else if (inst->Is(McOp::Merge)) {
                    CollectMerge(lists, *inst, d);
                } else if (inst->IsPhi() && !RaInfo(*inst).Has(RaFlag::BranchJoin)) {
                    CollectPhi(lists, *inst, d);
                }
            }
        }
    }

    void CollectMove(CopyLists& lists, McInst& move, int32_t d) const {
        // A vector source that is not read whole is more than a plain copy, so sharing a register
        // would not make the move redundant.
        if (file_ == RegFile::Vector && !SrcIsWholeRead(move, 0)) {
            return;
        }
        if (!WritesWholeDst(move) || !InFile(move.SrcKind(0))) {
            return;
        }
        const int32_t u = SrcUnit(move, 0, file_);
        if (u >= 0 && SameRegister(d, u)) {
            // Only here may the source be a physical register. One that differs from the
            // destination's register is dropped, since only virtual sources become candidates.
            lists.joined.push_back(&move);
        } else if (move.SrcKind(0) == virtualKind_ && !IsKeptCopy(move.SrcDef(0))) {
            ListBySource(lists, move, move.SrcDef(0));
        }
    }

    void CollectMerge(CopyLists& lists, McInst& merge, int32_t d) const {
        bool qualifies = false;
        for (uint32_t i = 0; i < merge.NumSrcs(); ++i) {
            if (InFile(merge.SrcKind(i))) {
                qualifies = true;
                if (IsKeptCopy(merge.SrcDef(i))) {
                    // A kept source makes the merge itself kept. It can then still be listed as
                    // joined if its sources line up already, but not as a candidate.
                    merge.flags.Set(McFlag::KeepCopy);
                    break;
                }
            }
        }
        if (!qualifies) {
            return;
        }
        const RegLocation start = At(d);
        // The sources must lie one after another from the destination's first register. With the
        // destination at 4 and sources of 2, 1 and 1 dwords, the second an immediate, the first
        // must start at 4 and the third at 7. The immediate is not checked but still takes up
        // register 6.
        bool linedUp = start.IsAssigned() && start.lane == 0;
        int32_t expected = start.reg;
        for (uint32_t i = 0; linedUp && i < merge.NumSrcs(); ++i) {
            if (!merge.SrcIsImm(i)) {
                const int32_t u = SrcUnit(merge, i, file_);
                const RegLocation at = At(u);
                linedUp = u >= 0 && at.IsAssigned() && at.lane == 0 && at.reg == expected;
            }
            expected += static_cast<int32_t>(SrcDwords(merge, i));
        }
        if (linedUp) {
            lists.joined.push_back(&merge);
        } else if (!IsKeptCopy(&merge)) {
            lists.wide.push_back(&merge);
        }
    }

    // Lists the copies that feed the phi rather than the phi itself. Each is compared with the
    // phi's destination, because Describe puts that in place of the copy's own when the copy is
    // linked to a phi.
    void CollectPhi(CopyLists& lists, McInst& phi, int32_t d) const {
        for (uint32_t i = 0; i < phi.NumSrcs(); ++i) {
            McInst* copy = phi.SrcDef(i);
            if (!copy || !copy->Info() || copy->NumSrcs() == 0 || copy->SrcKind(0) != virtualKind_ ||
                IsKeptCopy(copy->SrcDef(0)) || (!IsCopyOpcode(*copy) && !copy->Is(McOp::Merge))) {
                continue;
            }
            const int32_t u = SrcUnit(*copy, 0, file_);
            if (u >= 0 && SameRegister(d, u)) {
                lists.joined.push_back(copy);
            } else {
                ListBySource(lists, *copy, copy->SrcDef(0));
            }
        }
    }

    // The unit a destination dword stands for, or -1 outside the graph.
    int32_t DstUnit(const McOperand& dst, uint32_t k) const {
        // Added in 64 bits, so that a large number plus k cannot wrap around and pass the
        // comparison.
        const int64_t unit = int64_t{dst.number} + k;
        return dst.number >= 0 && unit < units_ ? static_cast<int32_t>(unit) : -1;
    }

    void LoadAssignment(RaInterferenceGraph& graph) {
        ArenaStdVector<int32_t> words(units_, -1, arena_);
        for (uint32_t unit = 0; unit < units_ && unit < map_.Size(); ++unit) {
            words[unit] = EncodeLocation(map_[unit]);
        }
        // Units that the map does not cover go in as -1. The colours must be loaded before any
        // join, and before the loop below fixes some of them in place.
        graph.Precolour(words, ra_.unit->baseCount[file_]);
        // Lanes of spilled scalars, and registers that indexed moves reach, stay where they are.
        const BitVector& indexed = *ra_.indexed[file_];
        for (uint32_t unit = 0; unit < units_ && unit < map_.Size(); ++unit) {
            const RegLocation at = map_[unit];
            if (at.IsAssigned() &&
                (at.lane != 0 || (static_cast<uint32_t>(at.reg) < indexed.BitCount() && indexed.TestBit(at.reg)))) {
                graph.Fix(unit);
            }
        }
    }

    int32_t HighestUsed() const { return HighestUsedRegister(ra_, file_); }

    void JoinTiedDestinations(RaInterferenceGraph& graph, RaCoalesceContext& context) {
        const ArenaVector<McBlock*>& blocks = ra_.unit->blocks[file_];
        for (uint32_t b = blocks.Size(); b-- > 0;) {
            for (McInst* inst : blocks[b]->Insts()) {
                if (!inst->IsLive()) {
                    continue;
                }
                for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                    const McOperand* dst = inst->GetDst(d);
                    if (!dst || dst->kind != virtualKind_ || DstUnit(*dst, 0) < 0) {
                        continue;
                    }
                    const McRaDstConstraint& constraint = RaInfo(*inst).Constraint(d);
                    if (constraint.kind != McRaDstConstraint::Kind::TiedToSource ||
                        constraint.source >= inst->NumSrcs()) {
                        continue;
                    }
                    const int32_t s = SrcUnit(*inst, constraint.source, file_);
                    if (s < 0 || static_cast<uint32_t>(s) >= units_) {
                        continue;
                    }
                    // Only the dwords that both sides have are joined, cut off at the last unit.
                    // With 100 units, a source at unit 98 and 4 dwords on each side, 2 are joined;
                    // the check of s above keeps the subtraction from wrapping.
                    const uint32_t n = std::min(SrcDwords(*inst, constraint.source), dst->Dwords());
                    const int32_t values[] = {s};
                    const uint32_t sizes[] = {std::min<uint32_t>(n, units_ - static_cast<uint32_t>(s))};
                    graph.CoalesceTuple(static_cast<uint32_t>(DstUnit(*dst, 0)), values, sizes, context);
                }
            }
        }
    }

    // The destination unit and the sources of a listed copy; false when it does not fit the graph.
    bool Describe(const McInst& copy, uint32_t& dst, ArenaStdVector<int32_t>& values,
                  ArenaStdVector<uint32_t>& sizes) const {
        // A copy linked to a phi is described as writing the phi's destination, so that joining it
        // brings its sources into the phi's registers.
        const McInst& target = RaInfo(copy).linkedPhi ? *RaInfo(copy).linkedPhi : copy;
        const int32_t d = target.GetDst() ? DstUnit(*target.GetDst(), 0) : -1;
        if (d < 0 || copy.NumSrcs() > kMaxSources) {
            return false;
        }
        dst = static_cast<uint32_t>(d);
        values.clear();
        sizes.clear();
        for (uint32_t i = 0; i < copy.NumSrcs(); ++i) {
            const int32_t unit = SrcUnit(copy, i, file_);
            const uint32_t dwords = SrcDwords(copy, i);
            // A source without a unit in this file stays in the list with its negative value and
            // its size, so that the sources after it keep their offsets in the tuple.
            if (unit >= 0 && static_cast<uint32_t>(unit) + dwords > units_) {
                return false;
            }
            values.push_back(unit);
            sizes.push_back(dwords);
        }
        return true;
    }

    // These copies need no budget check because their registers are shared already. The join only
    // makes the graph treat both sides as one from here on.
    void JoinAssignedCopies(RaInterferenceGraph& graph, const ArenaStdVector<McInst*>& joined,
                            RaCoalesceContext& context) {
        ArenaStdVector<int32_t> values(arena_);
        ArenaStdVector<uint32_t> sizes(arena_);
        for (const McInst* copy : joined) {
            uint32_t dst = 0;
            if (Describe(*copy, dst, values, sizes)) {
                graph.CoalesceTuple(dst, values, sizes, context);
            }
        }
    }

    bool RunSweeps(RaInterferenceGraph& graph, const ArenaStdVector<McInst*>& work, uint32_t budget, bool spilled,
                   RaCoalesceContext& context) {
        const uint32_t registers = ra_.budget.physical[file_];
        RaRegisterSet done(work.size(), false, arena_);
        RaRegisterSet scratch(registers, false, arena_);
        RaRegisterSet blocked(registers, false, arena_);
        RaRegisterSet base(registers, false, arena_);
        // Registers from the budget upwards are blocked for every attempt: with a budget of 40 and
        // 104 physical registers, 40 to 103.
        for (uint32_t r = std::min(budget, registers); r < registers; ++r) {
            base[r] = true;
        }
        bool result = spilled;
        ArenaStdVector<int32_t> values(arena_);
        ArenaStdVector<uint32_t> sizes(arena_);
        const auto m = static_cast<uint32_t>(work.size());
        for (uint32_t sweeps = 1;; ++sweeps) {
            bool progress = false;
            uint32_t joined = 0;
            for (uint32_t i = 0; i < m; ++i) {
                uint32_t dst = 0;
                // A copy that does not fit the graph now will not fit it later either, so it is
                // not described again.
                if (done[i] || !Describe(*work[i], dst, values, sizes)) {
                    done[i] = true;
                    continue;
                }
                const RaInterferenceGraph::Status status =
                    graph.TryCoalesceCopy(dst, values, sizes, scratch, blocked, base, context, true);
                // Relies on the order of the Status values: those up to AlreadySameColours count
                // as joined, those up to NoGain are final refusals, and any later one leaves the
                // copy for the next sweep, when other joins may have changed its chances.
                if (status <= RaInterferenceGraph::AlreadySameColours) {
                    done[i] = true;
                    ++joined;
                    progress = true;
                    result = true;
                } else if (status <= RaInterferenceGraph::NoGain) {
                    done[i] = true;
                }
            }
            const bool another = m <= kAlwaysSweptCandidates ||
                                 (sweeps < kMaxSweeps && joined >= kMinJoinedShare * static_cast<float>(m));
            // Every sweep with progress marks at least one more copy done, so even a short list,
            // which has no sweep limit, comes to an end.
            if (!progress || !another) {
                break;
            }
        }
        return result;
    }

    void StoreAssignment(RaInterferenceGraph& graph) {
        ArenaStdVector<int32_t> words(units_, -1, arena_);
        // Starts from the present assignment, so that a unit the graph leaves alone gets its own
        // register back.
        for (uint32_t unit = 0; unit < units_ && unit < map_.Size(); ++unit) {
            words[unit] = EncodeLocation(map_[unit]);
        }
        RaRegisterSet used(ra_.budget.physical[file_], false, arena_);
        graph.WriteBackColours(words, used);
        for (uint32_t unit = 0; unit < units_ && unit < map_.Size(); ++unit) {
            // Units in lanes are passed over, because their encoded word is not a plain register
            // number.
            if (map_[unit].IsAssigned() && map_[unit].lane == 0 && words[unit] >= 0) {
                map_[unit].reg = static_cast<int16_t>(words[unit]);
            }
        }
        // Bits are only added. A register that the joins have emptied stays in the used set, so
        // the highest used register cannot fall here.
        BitVector& usedSet = *ra_.used[file_];
        for (uint32_t r = 0; r < used.size() && r < usedSet.BitCount(); ++r) {
            if (used[r]) {
                usedSet.SetBit(r);
            }
        }
    }

    McRegAllocator& ra_;
    RegFile file_;
    ArenaVector<RegLocation>& map_;
    // The size of the graph. It need not equal the size of the map, so loops over both are bounded
    // by both.
    uint32_t units_;
    McOperandKind virtualKind_;
    McOperandKind physicalKind_;
    Arena& arena_;
};

}  // namespace

uint32_t CoalesceBudget(const McRegAllocator& ra) {
    const RegFile file = ra.file;
    const uint32_t limit = ra.budget.Limit(file);
    // The inner minimum keeps the unsigned subtraction from wrapping: if more registers are
    // reserved than exist, the cap is 0.
    const uint32_t cap =
        std::min(limit, ra.budget.physical[file] - std::min(ra.budget.physical[file], ra.budget.reserved[file]));
    const uint32_t used = std::min(static_cast<uint32_t>(HighestUsedRegister(ra, file) + 1), cap);
    switch (ra.coalescingMode) {
    // With 40 registers used the budget is 52, with 200 it is 220, in both cases no more than the
    // cap.
    case CoalescingMode::Default: return std::min(cap, used + std::max(kMinBudgetGrowth, used / 10));
    case CoalescingMode::Escalated: {
        constexpr uint32_t kFileShare = 256;
        const bool vector = file == RegFile::Vector;
        const uint32_t granules = vector ? (used + 3) / 4 * 4 : (used + 7) / 4 * 8;
        const uint32_t waveLimit = McIsa::MaxWavesPerSimd();
        // A cap or a wave limit of 0 gives nothing to divide by: then the cap holds alone.
        if (granules == 0 || waveLimit == 0) {
            return cap;
        }
        // Finds how many waves fit at the present use, then allows all that each of them could
        // have. For vectors, 50 used registers round up to 52, 4 waves fit into 256, and each may
        // take 64. If the wave limit is 10, 13 used registers give 16, then 10 waves, a share of
        // 25 and a budget of 24.
        const uint32_t waves = std::min(kFileShare / granules, waveLimit);
        // More than 256 granules leave no whole wave, and the division below would be by zero.
        if (waves == 0) {
            return cap;
        }
        const uint32_t share = kFileShare / waves;
        return std::min(cap, vector ? share / 4 * 4 : share / 4 * 8);
    }
    case CoalescingMode::Alternative: return cap;
    // No growth: copies may be joined only within the registers already in use. WithoutPreferences
    // ends here unless Run has escalated it.
    default: return used;
    }
}

// Handles one register file per call. ra.file must not change during the run, since the budget
// reads it again after the constructor has.
void CoalesceCopies(McRegAllocator& ra) {
    Coalescing(ra).Run();
}

}  // namespace yub::sc
