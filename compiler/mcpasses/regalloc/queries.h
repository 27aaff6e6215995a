#pragma once

#include "compiler/mcpasses/regalloc/records.h"

namespace yub::sc {

inline uint32_t SrcDwords(const McInst& inst, uint32_t src) {
    return (inst.GetSrcAccessSize(src) + 3u) / 4;
}

// The position of a source among the destinations of the instruction that defines it.
uint32_t SrcDefIndex(const McInst& inst, uint32_t src);

// The first unit that a source reads; -1 when it reads none of the file, or its definition takes no register.
// Inline: the liveness scan and the assignment ask it of every source.
inline int32_t SrcUnit(const McInst& inst, uint32_t src, RegFile file) {
    const McOperandKind kind = inst.SrcKind(src);
    if (kind == McOperandKind::LiveMask || FileOf(kind) != file) {
        return -1;
    }
    // What no instruction of the function defines has no record.
    const McInst* def = inst.SrcDef(src);
    if (!def || !def->Info() || RaInfo(*def).Has(RaFlag::NoRegisterDst)) {
        return -1;
    }
    return inst.GetSrcReg(src) + inst.GetSrcByteOffset(src) / 4;
}
// The same, but also -1 for a value that the liveness sets do not follow.
int32_t TrackedSrcUnit(const McInst& inst, uint32_t src, RegFile file);

// Whether a source is read as it is, without modifiers or extension.
bool SrcIsWholeRead(const McInst& inst, uint32_t src);

// What the copy that feeds a source of a phi reads.
struct PhiCopySource {
    uint32_t unit;
    McInst* def;
};

// Nothing unless that is a register of the phi's own kind.
std::optional<PhiCopySource> FindPhiCopySource(const McInst& phi, uint32_t src);

// Orders instructions by the size of a destination, the narrowest first.
bool DstSizeLess(const McInst* a, const McInst* b);

// Where the phi copies and exit operations at the end of a block begin; null when it has none.
McInst* FirstOfBlockTail(const McBlock& block);

}  // namespace yub::sc
