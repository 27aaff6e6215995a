#pragma once

#include <array>
#include <cstdint>

#include "compiler/mc/isa/mc_op.h"
#include "compiler/patterns/pattern.h"

namespace yub::sc {

class McFunc;
class PeepholeLibrary;

// How often each pattern was applied, by pattern number; null for no count.
struct PeepholeCounts {
    uint32_t* fired = nullptr;
    uint32_t* checksAccepted = nullptr;
    uint32_t applications = 0;
};

// Rewrites the machine function by the patterns of the compiler's library. Returns whether the limit on applications
// stopped it with instructions still waiting.
bool RunPeephole(McFunc& func, PeepholeCounts* counts = nullptr);
// The same with another library, for tests of single patterns.
bool RunPeephole(McFunc& func, PeepholeLibrary& library, PeepholeCounts* counts = nullptr);

// How often each pattern was applied by the pass in this process, by pattern number.
uint32_t PeepholeFiredInProcess(uint32_t pattern);

// Where the binding of a pattern's source nodes failed: a result that the node has and the instruction lacks, or the
// reverse; a source of another kind, or not the constant; a source read at other bytes; other modifiers; a tie to
// another operand; a source that no instruction defines where a node should; an instruction that does not fit the
// node; a part read from another operand than the whole.
enum class PeepholeMismatch : uint8_t {
    MissingResult,
    ExtraResult,
    OperandKind,
    Constant,
    Slice,
    Modifiers,
    Tie,
    NoDefinition,
    InnerInstruction,
    PartTie,
    ExtraSource,
};
inline constexpr uint32_t kPeepholeMismatchCount = 11;

// How far the tries of a pattern got in this process while reach counting was on: the root's opcode and fields fit
// an instruction; of those, how many the option gate stopped; each source node's opcode fit an instruction that a
// matched operand came from (the root's entry is `rootFits`); every node bound; every target opcode exists on the
// generation; the idle-lane rule and the Check accepted; and where the binding failed. A try is one commutation
// variant at one instruction.
struct PeepholeReach {
    uint32_t rootFits = 0;
    uint32_t gated = 0;
    std::array<uint32_t, kMaxPatternSrcNodes> nodeFits{};
    uint32_t shapeFits = 0;
    uint32_t targetsAvailable = 0;
    uint32_t accepted = 0;
    std::array<uint32_t, kPeepholeMismatchCount> mismatches{};  // By PeepholeMismatch.
};
// Off unless turned on: the counts cost the pass a little time.
void CountPeepholeReach(bool on);
PeepholeReach PeepholeReachInProcess(uint32_t pattern);
// How many instructions of the opcode the matching began with, while reach counting was on.
uint32_t PeepholeOpcodeSeenInProcess(McOp opcode);

}  // namespace yub::sc
