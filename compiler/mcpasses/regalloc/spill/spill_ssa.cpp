// Gives the contents of each spill slot of a unit single assignments: every store defines the slot anew, every
// routine starts it with an init_opnd, and every access then reads the definition that reaches it, through phis where
// paths meet. The scratch token keeps its number; which definition an access reads carries the order.

#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/ssa_builder.h"

namespace yub::sc {
namespace {

struct SpillSlotEntry {
    McOperand* initial;
    McSsaValue* value;
};

int FirstTokenSource(const McInst& inst) {
    for (uint32_t j = 0; j < inst.NumSrcs(); ++j) {
        if (inst.SrcKind(j) == McOperandKind::ScratchToken) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

}  // namespace

void BuildSpillSsa(McRegAllocator& ra) {
    auto& table = *ra.arena.New<McSsaValueTable>(ra.compiler);
    // By routine and slot.
    ArenaMap<std::pair<uint32_t, int32_t>, SpillSlotEntry> slots(ra.arena);
    bool changed = false;
    for (McBlock* block : ra.func.Blocks()) {
        McRoutine* routine = block->Routine();
        for (McInst* inst : block->Insts()) {
            const McRaSpillRecord* origin = inst->Info() ? RaInfo(*inst).spill : nullptr;
            const int j = FirstTokenSource(*inst);
            if (!origin || !inst->IsLive() || !inst->Is(McOp::BufferStoreDword, McOp::BufferLoadDword) || j < 0 ||
                !routine) {
                continue;
            }
            const McOperand token = *inst->GetSrc(static_cast<uint32_t>(j));
            const std::pair key{routine->head->Number(), origin->slot};
            auto found = slots.find(key);
            if (found == slots.end()) {
                McInst* init = CreateMcInst(ra.compiler, McOp::InitOpnd);
                McOperand* initial = init->SetDst(0, McOperandKind::ScratchToken, token.number, token.size);
                McSsaValue* value = table.Find(token.number, McOperandKind::ScratchToken, origin->slot);
                if (!value) {
                    value = &table.Add(token.number, McOperandKind::ScratchToken, origin->slot);
                }
                value->defining = initial;
                init->flags.Clear(McFlag::Dead);
                routine->head->Prepend(init);
                value->definitions[init->Id()] = init;
                initial->SetInfo(value);
                found = slots.emplace(key, SpillSlotEntry{initial, value}).first;
            }
            McSsaValue& value = *found->second.value;
            inst->SetSrc(static_cast<uint32_t>(j), found->second.initial);
            value.uses.try_emplace(inst->Id(), inst);
            if (inst->Is(McOp::BufferStoreDword)) {
                inst->SetDst(0, McOperandKind::ScratchToken, token.number, token.size)->SetInfo(&value);
                value.definitions[inst->Id()] = inst;
            }
            changed = true;
        }
    }
    if (changed) {
        McSsaBuilder(ra.func, table).Run();
    }
}

}  // namespace yub::sc
