#pragma once

// Queries of the VLIW register allocation that its stages, its late passes and the back end share.

#include <array>
#include <cstdint>

namespace yub::sc {

class Arena;
class BitVector;
class InstRangeList;
class RaGraph;
class ScCfg;
class ScCompiler;
class ScInst;
template <typename T>
class ArenaVector;

// What an allocator that splits live ranges by channel knows of one channel of a value: whether it is spilled, from
// which instruction position (ScInst::sequence) on, and the stretches in which it holds a register.
struct VliwChannelInterval {
    bool spill = false;
    int32_t splitPosition = 0;
    bool collapse = false;  // The stretches are kept as one from the first to the last (else joined where they touch).
    InstRangeList* ranges = nullptr;
};

// The destination is a register value that the allocation gives a register: a live plain register write.
bool HasAllocatableDst(const ScInst& inst);
// Whether `member` is a linked member of the group that starts at `first`, at or before `upTo` when that is given.
bool InSameGroup(const ScInst* member, ScInst* first);
// The first instruction of the group that holds `inst`.
ScInst* GroupStartOf(ScInst* inst);
// Registers of the four classes: general, the shared ones, clause temporaries and forwarding registers.
std::array<int32_t, 4> RegClassCountsOf(ScCompiler& compiler);
std::array<int32_t, 4> RegClassFirstRegsOf(ScCompiler& compiler);

// Channel liveness: the contribution of a MIRROR block, and the fixed point over the local sets of every block (with
// the second round that calls into subroutines need).
void SolveChannelLiveness(ScCfg& cfg);

// The instructions that carry the group-start mark, by id: taken before coalescing, which passes the marks of the
// moves it takes out to the groups after them.
BitVector* GroupStartsBefore(ScCfg& cfg, Arena& arena);
// Puts the moves that coalescing took out back into the code, for the next attempt, last taken first. A move that
// opened its group opens it again, and the ALU group after it loses the mark unless one of its members had it in
// `startsBefore`.
void RestoreRemovedMoves(ArenaVector<ScInst*>& moves, const BitVector& startsBefore);
// A phi that the interference build keeps out of spilling: one outside the footers of IFs and loops, whose value
// stays in its register around the loop.
bool KeepsRegisterAsPhi(const ScInst& inst);

// The compiler's allocation modes (ScCompiler::AllocationMode) that change how numbers are read.
constexpr int32_t kNumbersNameRegistersMode = 1;  // A number names its register until registers are assigned.
constexpr int32_t kRepresentativeMode = 2;        // Values keep their numbers; their representatives are coloured.

// A new class-0 number for a value that spill code makes. In allocation mode 1 it is the extra-number base plus the
// compiler's count of such numbers, and the per-number tables grow by ten times the registers when it reaches their
// end; in the other modes it is ScCfg::NewExtraRegNumber's.
int32_t VliwNewRegNumber(RaGraph* graph, ScCfg& cfg, ScCompiler& compiler);

// The register that holds the value `inst` defines, once the allocation is done. Before it, the number itself where
// that is a fixed register or the numbers name registers (allocation mode 1), else the register the number stands
// for. In allocation mode 2 a number's entries are those of its representative in ScCfg::numberParent. -1 for a
// number that the tables do not cover.
int32_t RaPhysReg(ScCfg& cfg, const ScInst& inst);
// The register class of the value's number (of its representative in allocation mode 2), or -1.
int32_t RaAssignedRegOfValue(ScCfg& cfg, const ScInst& inst);

}  // namespace yub::sc
