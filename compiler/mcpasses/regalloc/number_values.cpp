// Numbers the values of a unit in two bands: first those that the liveness sets must follow, then those that stay
// within one block.

#include <algorithm>
#include <ranges>
#include <span>
#include <utility>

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

// Of the files in `files`; each file's values are numbered in the order of its reads all the same. A definition whose
// destinations take no register has no unit, so it is never numbered as crossing.
void NumberCrossBlockReads(McRaUnitInfo& unit, const McBlock& block, std::span<const RegFile> files) {
    for (McInst* inst : block.Insts()) {
        for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
            const McOperandKind kind = inst->SrcKind(i);
            const RegFile file = FileOf(kind);
            // A definition in the block itself is asked first: it needs no look at the definition's record.
            const McInst* def = inst->SrcDef(i);
            if (file == RegFile::None || kind != VirtualKind(file) || std::ranges::find(files, file) == files.end() ||
                !def || IsLocalTo(*def, block) || SrcUnit(*inst, i, file) < 0) {
                continue;
            }
            McRaDstConstraint& constraint = RaInfo(*def).Constraint(SrcDefIndex(*inst, i));
            if (!std::exchange(constraint.tracked, true)) {
                Renumber(unit, *inst->GetSrc(i), true);
            }
        }
    }
}

// With `registersOnly`, the instructions whose destinations take no register are passed over.
template <typename Visit>
void ForEachDst(const McBlock& block, std::span<const RegFile> files, Visit visit, bool registersOnly = false) {
    for (McInst* inst : block.Insts()) {
        if (registersOnly && RaInfo(*inst).Has(RaFlag::NoRegisterDst)) {
            continue;
        }
        for (uint32_t i = 0; i < inst->NumDsts(); ++i) {
            const RegFile file = FileOf(inst->GetDstKind(i));
            if (file != RegFile::None && std::ranges::find(files, file) != files.end()) {
                visit(*inst->GetDst(i), RaInfo(*inst).Constraint(i));
            }
        }
    }
}

// The files are numbered in one walk for the reads and one for the results: the counters of a file move only for its
// own values, so each file's numbers are those that a walk of its own would give.
template <typename Blocks>
void NumberFiles(McRaUnitInfo& unit, const Blocks& blocks, std::span<const RegFile> files) {
    for (const McBlock* block : blocks) {
        NumberCrossBlockReads(unit, *block, files);
    }
    for (const McBlock* block : blocks) {
        ForEachDst(*block, files, [&](McOperand& value, const McRaDstConstraint& constraint) {
            if (IsVirtualReg(value.kind) && !constraint.tracked) {
                Renumber(unit, value, false);
            }
        });
    }
}

// Unless `keepBits`, the destinations' bits are set again from their kinds; with it they stay as they are. An
// instruction whose destinations take no register keeps its bits: nothing numbers it as crossing blocks.
void ForgetNumbers(McRaUnitInfo& unit, const ArenaVector<McBlock*>& blocks, std::span<const RegFile> files,
                   bool keepBits = false) {
    for (const RegFile file : files) {
        unit.valueCount[file] = unit.livenessCount[file] = unit.baseCount[file];
    }
    if (keepBits) {
        return;
    }
    for (const McBlock* block : blocks) {
        ForEachDst(
            *block, files,
            [](const McOperand& value, McRaDstConstraint& constraint) {
                constraint.tracked = IsPhysicalReg(value.kind);
            },
            true);
    }
}

}  // namespace

void ResetUnitState(McRegAllocator& ra) {
    const ArenaVector<McBlock*>& blocks = ra.unit->blocks.scalar;
    // The first reset of a run finds the bits as the instruction records were built.
    ForgetNumbers(*ra.unit, blocks, kRegFiles, !std::exchange(ra.unitStateWasReset, true));
    NumberFiles(*ra.unit, std::views::reverse(blocks), kRegFiles);
}

void ResetFileState(McRegAllocator& ra) {
    const ArenaVector<McBlock*>& blocks = ra.unit->blocks[ra.file];
    const RegFile file[] = {ra.file};
    ForgetNumbers(*ra.unit, blocks, file);
    NumberFiles(*ra.unit, blocks, file);
    // Spilled scalars have brought new vector values.
    if (ra.file == RegFile::Scalar) {
        constexpr RegFile vector[] = {RegFile::Vector};
        NumberFiles(*ra.unit, blocks, vector);
    }
}

}  // namespace yub::sc
