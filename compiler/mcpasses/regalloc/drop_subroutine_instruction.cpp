// Without spills into LDS the thread's LDS spill address is not needed: the instruction that keeps it alive goes, with
// its definition and whatever in the main program's entry only fed them. The walk goes up from the definition; the
// dying marks tell where each value was read for the last time, so a value whose last readers have all gone goes too.

#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mcpasses/regalloc/operand_dword_map.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

uint32_t DwordBit(const McInst& inst, uint32_t src, uint32_t dword) {
    return 1u << ((inst.GetSrcByteOffset(src) + 4 * dword) / 4 % 32);
}

// The instruction goes: the dwords that it read for the last time have lost their last reader.
void NoteRemovedReads(const McInst& inst, OperandDwordMap& lost) {
    const McRaInstInfo& info = RaInfo(inst);
    for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
        const McOperand* src = inst.GetSrc(s);
        if (!src || IsImmediateKind(src->kind)) {
            continue;
        }
        for (uint32_t k = 0; k < SrcDwords(inst, s); ++k) {
            if (info.IsSrcDwordDying(s, k)) {
                lost.FindOrInsert(OperandDwordMap::Key::Of(*src)).mask |= DwordBit(inst, s, k);
            }
        }
    }
}

// The instruction stays: what it reads has a reader still.
void NoteKeptReads(const McInst& inst, OperandDwordMap& lost) {
    for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
        const McOperand* src = inst.GetSrc(s);
        OperandDwordMap::Node* node = src ? lost.Find(OperandDwordMap::Key::Of(*src)) : nullptr;
        if (!node) {
            continue;
        }
        for (uint32_t k = 0; k < SrcDwords(inst, s); ++k) {
            node->mask &= ~DwordBit(inst, s, k);
        }
        if (node->mask == 0) {
            lost.Erase(OperandDwordMap::Key::Of(*src));
        }
    }
}

bool HasLost(const OperandDwordMap& lost, const McOperand& dst, uint32_t dword) {
    const OperandDwordMap::Node* node = lost.Find(OperandDwordMap::Key::Of(dst));
    return node && (node->mask >> (dword % 32) & 1);
}

bool IsReadByOtherThan(const McFunc& func, const McInst& def, const McInst& reader) {
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            if (inst == &reader || !inst->IsLive()) {
                continue;
            }
            for (uint32_t s = 0; s < inst->NumSrcs(); ++s) {
                if (inst->SrcDef(s) == &def) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Every dword of every result has lost its readers.
bool AllReadsLost(const McInst& inst, const OperandDwordMap& lost) {
    const McRaInstInfo& info = RaInfo(inst);
    for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
        const McOperand* dst = inst.Dsts()[d];
        for (uint32_t k = 0; dst && k < dst->Dwords(); ++k) {
            if (!(inst.Is(McOp::Merge) && info.IsDstDwordDead(d, k)) && !HasLost(lost, *dst, k)) {
                return false;
            }
        }
    }
    return true;
}

void Remove(McInst& inst, McRaBlockInfo& blockInfo) {
    ScCompiler& compiler = inst.Block()->Func().Compiler();
    if (inst.Is(McOp::SysInput) && inst.Has(McFlag::LocalThreadId) && compiler.Stage() == ShaderStage::Compute) {
        // Nothing reads the thread's ids any more: the hardware need not load them.
        compiler.GetLayout().As<ComputeRegLayout>().lastThreadIdComponent = 0;
    }
    if (inst.Is(McOp::Merge)) {
        if (const int index = blockInfo.merges.IndexOf(&inst); index >= 0) {
            blockInfo.merges.RemoveAt(static_cast<uint32_t>(index));
        }
    }
    inst.RemoveAndDestroy();
}

}  // namespace

void DropSubroutineInstruction(McRegAllocator& ra) {
    McFunc& func = ra.func;
    McInst* terminal = func.TerminalOperand();
    if (!terminal) {
        return;
    }
    McInst* address = terminal->SrcDef(0);
    func.SetTerminalOperand(nullptr);
    if (address && IsReadByOtherThan(func, *address, *terminal)) {
        ra.keptSpillAddress = address;
        address = nullptr;
    }
    terminal->RemoveAndDestroy();

    McBlock& entry = *func.EntryBlock();
    McRaBlockInfo& entryInfo = RaInfo(entry);
    OperandDwordMap lost(ra.arena);
    bool found = false;
    for (McInst* inst : entry.InstsReversed()) {
        if (!inst->IsLive()) {
            NoteRemovedReads(*inst, lost);
            Remove(*inst, entryInfo);
        } else if (!found) {
            if (inst == address) {
                found = true;
                NoteRemovedReads(*inst, lost);
                Remove(*inst, entryInfo);
            }
        } else if (func.IsMarked(inst) || inst->NumDsts() == 0 || !AllReadsLost(*inst, lost)) {
            // What has no results has an effect of its own.
            NoteKeptReads(*inst, lost);
        } else {
            NoteRemovedReads(*inst, lost);
            Remove(*inst, entryInfo);
        }
    }
}

}  // namespace yub::sc
