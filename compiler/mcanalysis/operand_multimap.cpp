/*
 * Keeps a hash table from each operand to the list of instruction slots that read it, filled by
 * one walk over the function and then kept current by its users through single additions and
 * removals.
 */
#include "compiler/mcanalysis/operand_multimap.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"

namespace yub::sc {

// Adds to what the table holds, so a rebuild needs Clear first.
void OperandMultimap::Build(const McFunc& func) {
    uses_.reserve(func.Compiler().mc.nextInstId);
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            AddInstruction(inst);
        }
    }
}

void OperandMultimap::AddInstruction(McInst* inst) {
    for (uint32_t slot = 0; slot < inst->NumSrcs(); ++slot) {
        Add(inst->GetSrc(slot), {inst, slot});
    }
}

// An instruction that reads an operand twice gets two entries, told apart by their slots.
void OperandMultimap::Add(const McOperand* operand, McUse use) {
    if (operand && !operand->IsImmediateKind()) {
        uses_.try_emplace(operand, arena_).first->second.push_back(use);
    }
}

void OperandMultimap::RemoveUse(const McOperand* operand, McUse use) {
    const auto entry = uses_.find(operand);
    if (entry == uses_.end()) {
        return;
    }
    auto& uses = entry->second;
    if (const auto found = std::ranges::find(uses, use); found != uses.end()) {
        // The other readers keep their order; a list that becomes empty stays in the table and
        // reads as no uses.
        uses.erase(found);
    }
}

std::span<const McUse> OperandMultimap::UsesOf(const McOperand* operand) const {
    const auto entry = uses_.find(operand);
    return entry == uses_.end() ? std::span<const McUse>() : entry->second;
}

bool OperandMultimap::AnyDstHasUse(const McInst& inst) const {
    return std::ranges::any_of(inst.Dsts(), [this](const McOperand* dst) { return HasMoreThan(dst, 0); });
}

}  // namespace yub::sc
