#pragma once

#include <cstdint>
#include <string>

#include "compiler/mc/isa/formats.h"
#include "compiler/mc/isa/generation.h"
#include "compiler/mc/isa/mc_attributes.h"
#include "compiler/mc/isa/mc_op.h"

// The numbers that go into the opcode fields of machine words. Every function answers kNoHwOpcode where the
// generation has no such instruction, and passes kNoHwOpcode on.

namespace yub::sc {

using HwOp = int32_t;
inline constexpr HwOp kNoHwOpcode = -1;

// Where the one-word vector opcodes appear among the three-operand opcodes. Compares keep their numbers.
inline constexpr HwOp kVop2InVop3 = 256;
inline constexpr HwOp kVop2OpcodeCount = 64;
inline constexpr HwOp kVintrpInVop3 = 624;  // Layout B only.

constexpr HwOp Vop1InVop3(McLayout layout) {
    return layout == McLayout::A ? 384 : 320;
}

constexpr bool IsVop2OpcodeInVop3(HwOp number) {
    return number >= kVop2InVop3 && number < kVop2InVop3 + kVop2OpcodeCount;
}

// The opcode whose hardware instruction `op` uses: itself, but for a few that are another's under a name of their own.
constexpr McOp HwOpcodeOwner(McOp op) {
    switch (op) {
    case McOp::Fence: return McOp::SBarrier;
    case McOp::SMovPoisonB32: return McOp::SMovB32;
    case McOp::VMovPoisonB32:
    case McOp::VReadOtherB32: return McOp::VMovB32;
    default: return op;
    }
}

// The encoding in which HwOpcode counts for `op`; None for pseudo-operations. Two-source opcodes of the kind
// Vop3Binary count as Vop3 even where they have a one-word form.
McEncoding HomeEncoding(McLayout layout, McOp op);

HwOp HwOpcode(McGeneration generation, McOp op);

// The number of `op` in `encoding`, which may be its home or another that it has a form in: the three-operand form
// of a one-word vector instruction and the reverse, or the 16-bit-immediate form of a scalar move, add or multiply.
HwOp HwOpcodeIn(McGeneration generation, McOp op, McEncoding encoding);

// The number of a vector compare (the same in VOPC and VOP3), or of a scalar compare or compare-select (SOPC).
HwOp CompareHwOpcode(McGeneration generation, McOp op, McCond cond);

// The vector compare that gives the same result with its operands exchanged. Class tests and 16-bit integer
// compares have none.
HwOp SwappedCompareHwOpcode(McGeneration generation, McOp op, McCond cond);

// An entry of a generation's table of vector compares, by hardware opcode. Every condition of a family has one,
// those that no McCond names included; class tests and 16-bit integer compares have none.
struct CompareTableEntry {
    HwOp opcode = kNoHwOpcode;
    HwOp swapped = kNoHwOpcode;  // The same compare with its operands exchanged.
    std::string mnemonic;
};

// The empty entry where `number` is no compare of the table.
CompareTableEntry VopcEntry(McGeneration generation, HwOp number);

// The 16-bit-immediate forms of a scalar move or conditional move (SOP1), of an add or multiply (SOP2) and of a
// compare (SOPC), by machine opcode. An instruction without such a form has none.
HwOp Sop1ToSopkOpcode(McGeneration generation, HwOp move);
HwOp Sop2ToSopkOpcode(McGeneration generation, HwOp arithmetic);
HwOp SopcToSopkOpcode(McGeneration generation, HwOp compare);

// The number of a buffer, flat, image or data-share atomic. Only the data share tells by its opcode whether the
// old value is returned.
HwOp AtomicHwOpcode(McGeneration generation, McOp op, McAtomicOp atomicOp, bool returnsValue = false);

// The number of an image sample or gather.
HwOp SampleHwOpcode(McGeneration generation, McOp op, McSampleVariant variant);

// The number of a scalar load or store of `bytes`.
HwOp SmemHwOpcode(McGeneration generation, McOp op, uint32_t bytes);

}  // namespace yub::sc
