// Numbers the values of a unit in two bands: first those that the liveness sets must follow, then those that stay
// within one block.

#include <ranges>

#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

void Renumber(McRaUnitInfo& unit, McOperand& value, bool crossesBlocks) {
    value.number = unit.NewValue(FileOf(value.kind), value.Dwords(), crossesBlocks);
}

// A result that is written in inactive lanes interferes with values outside its block too.
bool IsLocalTo(const McInst& def, const McBlock& block) {
    return def.Block() == &block && !def.Has(McFlag::WritesInactiveLanes) && !block.flags.Has(McBlockFlag::WholeQuad);
}

void NumberCrossBlockReads(McRaUnitInfo& unit, const McBlock& block, RegFile file) {
    for (McInst* inst : block.Insts()) {
        for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
            if (inst->SrcKind(i) != VirtualKind(file) || SrcUnit(*inst, i, file) < 0 ||
                IsLocalTo(*inst->SrcDef(i), block)) {
                continue;
            }
            McRaDstConstraint& constraint = RaInfo(*inst->SrcDef(i)).Constraint(SrcDefIndex(*inst, i));
            if (!std::exchange(constraint.tracked, true)) {
                Renumber(unit, *inst->GetSrc(i), true);
            }
        }
    }
}

template <typename Visit>
void ForEachDst(const McBlock& block, RegFile file, Visit visit) {
    for (McInst* inst : block.Insts()) {
        for (uint32_t i = 0; i < inst->NumDsts(); ++i) {
            if (FileOf(inst->GetDstKind(i)) == file) {
                visit(*inst->GetDst(i), RaInfo(*inst).Constraint(i));
            }
        }
    }
}

template <typename Blocks>
void NumberFile(McRaUnitInfo& unit, const Blocks& blocks, RegFile file) {
    for (const McBlock* block : blocks) {
        NumberCrossBlockReads(unit, *block, file);
    }
    for (const McBlock* block : blocks) {
        ForEachDst(*block, file, [&](McOperand& value, const McRaDstConstraint& constraint) {
            if (IsVirtualReg(value.kind) && !constraint.tracked) {
                Renumber(unit, value, false);
            }
        });
    }
}

void ForgetNumbers(McRaUnitInfo& unit, const ArenaVector<McBlock*>& blocks, RegFile file) {
    unit.valueCount[file] = unit.livenessCount[file] = unit.baseCount[file];
    for (const McBlock* block : blocks) {
        ForEachDst(*block, file, [](const McOperand& value, McRaDstConstraint& constraint) {
            constraint.tracked = IsPhysicalReg(value.kind);
        });
    }
}

}  // namespace

void ResetUnitState(McRegAllocator& ra) {
    const ArenaVector<McBlock*>& blocks = ra.unit->blocks.scalar;
    for (RegFile file : kRegFiles) {
        ForgetNumbers(*ra.unit, blocks, file);
        NumberFile(*ra.unit, std::views::reverse(blocks), file);
    }
}

void ResetFileState(McRegAllocator& ra) {
    const ArenaVector<McBlock*>& blocks = ra.unit->blocks[ra.file];
    ForgetNumbers(*ra.unit, blocks, ra.file);
    NumberFile(*ra.unit, blocks, ra.file);
    // Spilled scalars have brought new vector values.
    if (ra.file == RegFile::Scalar) {
        NumberFile(*ra.unit, blocks, RegFile::Vector);
    }
}

}  // namespace yub::sc
