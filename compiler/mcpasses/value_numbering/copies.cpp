// Copy links and the structural simplifications of value numbering. A removed instruction's destination keeps a link
// to the operand (and slice) that it stands for; every later instruction resolves the links of its sources before it
// is keyed, and the run ends by resolving every source of the function.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {
namespace {

bool IsValueKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == VirtualVector || kind == VirtualScalar || kind == VirtualLaneMask;
}

// A link may name an immediate, or a register that is the first destination of its definition (phis read only
// those), and never one of the fixed registers.
bool IsLinkTarget(const McOperand* operand) {
    if (!operand) {
        return false;
    }
    if (operand->IsImmediate()) {
        return true;
    }
    return IsValueKind(operand->kind) && operand->def && operand->def->GetDst(0) == operand;
}

bool TakesModifiers(const McInst& inst) {
    using enum McOp;
    return inst.IsVectorAlu() && !inst.Is(VReadfirstlaneB32, VWritelaneB32, VReadOtherB32, VMadakF32, VMadmkF32);
}

}  // namespace

void McVnSetCopyLink(McSccVnEngine& engine, McOperand* operand, const McVnCopyLink& link) {
    McVnOperandInfo* info = McVnInfoOf(engine, operand);
    if (!info) {
        info = engine.AttachOperandInfo(operand);
    }
    info->link = engine.arena.New<McVnCopyLink>(link);
    engine.NoteCopyLink();
}

void McVnReplaceByCopy(McSccVnEngine& engine, McOperand* dst, McOperand* src, uint32_t offset, uint32_t size,
                       McExtension partial) {
    McVnOperandInfo* info = McVnInfoOf(engine, dst);
    if (!info) {
        info = engine.AttachOperandInfo(dst);
    }
    if (!info->link) {
        info->link = engine.arena.New<McVnCopyLink>();
    }
    *info->link = McVnCopyLink{src, static_cast<uint16_t>(offset), static_cast<uint16_t>(size), partial, false};
    engine.NoteCopyLink();
    McInst* inst = dst->def;
    if (inst && inst->Block()) {
        // A removed instruction keeps the links of its other destinations; its block forgets it.
        inst->Unlink();
        engine.CountRemoved();
    }
    if (McVnOperandInfo* source = McVnInfoOf(engine, src); source && source->link) {
        source->link->usedAsCopySource = true;
    }
}

McOperand* McVnFollowCopies(const McSccVnEngine& engine, McOperand* operand, uint32_t& offset, uint32_t& size,
                            McExtension& partial, bool widens) {
    // Links never form a cycle, as each names an operand that was live when it was made; the bound keeps a fault in
    // that from hanging the compile.
    for (uint32_t steps = 0; steps < 1u << 20 && operand && !operand->IsImmediateKind(); ++steps) {
        const McVnOperandInfo* info = operand->Info<McVnOperandInfo>();
        if (!info || info->owner != &engine || !info->link || !info->link->source) {
            break;
        }
        const McVnCopyLink& link = *info->link;
        if (link.partial != McExtension::None && offset + size > link.size) {
            // The bytes above the slice are the widening's: only a reader that widens the slice itself, and widens
            // nothing yet, reads them from the source.
            if (!widens || offset != 0 || partial != McExtension::None || link.partial != McExtension::Zero) {
                break;
            }
            partial = link.partial;
            size = link.size;
        }
        offset += link.offset;
        size = std::min<uint32_t>(size, link.size);
        operand = link.source;
    }
    return operand;
}

bool McVnResolveSrcCopies(McSccVnEngine& engine, McInst& inst) {
    if (!engine.HasCopyLinks() || engine.AllSourcesResolved()) {
        return false;
    }
    bool changed = false;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        McOperand* operand = inst.GetSrc(i);
        if (!operand || operand->IsImmediateKind()) {
            continue;
        }
        const McVnOperandInfo* info = operand->Info<McVnOperandInfo>();
        if (!info || info->owner != &engine || !info->link || !info->link->source) {
            continue;
        }
        uint32_t offset = inst.GetSrcByteOffset(i);
        uint32_t size = inst.GetSrcAccessSize(i);
        McExtension partial = McExtension::None;
        const bool modifiers = TakesModifiers(inst) && i < McVopInst::kMaxModifiedSrcs;
        const bool negate = inst.SrcNegated(i);
        const bool abs = inst.SrcAbs(i);
        // A source of the vector ALU that reads a whole dword widens a narrower read of it with zeros.
        const bool widens = modifiers && !negate && !abs && inst.GetSrcWidth(i) == 4 && size == 4 &&
                            inst.SrcPartialReadKind(i) == McExtension::None;
        McOperand* target = McVnFollowCopies(engine, operand, offset, size, partial, widens);
        if (target == operand) {
            continue;
        }
        if (target->IsImmediate() && partial != McExtension::None) {
            continue;
        }
        inst.SetSrcSlice(i, target, offset, size, partial != McExtension::None ? partial : inst.SrcPartialReadKind(i));
        if (modifiers) {
            inst.SetSrcNegated(i, negate);
            inst.SetSrcAbs(i, abs);
        }
        if (inst.SrcIsImm(i) && (negate || abs)) {
            inst.FoldSrcModifiersToConst(i);
        }
        changed = true;
    }
    return changed;
}

void McVnFreshAnnotations(McSccVnEngine& engine, McInst& inst) {
    engine.AttachInstInfo(inst);
    for (McOperand* dst : inst.Dsts()) {
        if (dst) {
            engine.AttachOperandInfo(dst);
        }
    }
}

void McVnResolveAll(McSccVnEngine& engine) {
    if (!engine.HasCopyLinks() || engine.AllSourcesResolved()) {
        return;
    }
    const uint32_t changes = engine.SourceChanges();
    for (McBlock* block : engine.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            McVnResolveSrcCopies(engine, *inst);
        }
    }
    engine.NoteAllResolved(changes);
}

// The handlers.

bool McVnFoldCndMask(McSccVnEngine& engine, McInst& inst) {
    if (!inst.Is(McOp::VCndmaskB32) || !inst.SrcIsImm(0) || inst.NumDsts() != 1 || !engine.IsValid() ||
        !IsValueKind(inst.GetDstKind(0))) {
        return false;
    }
    const McVopInst& vop = *inst.AsVectorAlu();
    if (vop.HasOutputModifiers() || vop.dstWidth != 4 || vop.dstByteOffset != 0) {
        return false;
    }
    const uint64_t selector = inst.SrcImm64(0);
    uint32_t chosen = 0;
    if (selector == 0) {
        chosen = 1;
    } else if (selector == ~uint64_t{0}) {
        chosen = 2;
    } else {
        return false;
    }
    const McExtension partial = inst.SrcPartialReadKind(chosen);
    if (inst.SrcNegated(chosen) || inst.SrcAbs(chosen) || partial == McExtension::Sign ||
        !IsLinkTarget(inst.GetSrc(chosen))) {
        return false;
    }
    if (partial == McExtension::Zero) {
        // A narrow read widened with zeros: readers that widen the slice themselves, or read within it, take it from
        // the source; for the others the select stays.
        if (inst.GetSrc(chosen)->IsImmediate()) {
            return false;
        }
        McVnSetCopyLink(engine, inst.GetDst(),
                        McVnCopyLink{inst.GetSrc(chosen), static_cast<uint16_t>(inst.GetSrcByteOffset(chosen)),
                                     static_cast<uint16_t>(inst.GetSrcAccessSize(chosen)), partial, false});
        if (McVnOperandInfo* source = McVnInfoOf(engine, inst.GetSrc(chosen)); source && source->link) {
            source->link->usedAsCopySource = true;
        }
        return false;
    }
    if (inst.GetSrcAccessSize(chosen) != inst.GetDst()->size) {
        return false;
    }
    McVnReplaceByCopy(engine, inst.GetDst(), inst.GetSrc(chosen), inst.GetSrcByteOffset(chosen),
                      inst.GetSrcAccessSize(chosen), McExtension::None);
    return true;
}

// v_movrels reads the dword that its index, in registers, names from the register that source 0 begins at, within the
// indexed register that source 0 is a slice of. With a known index inside that register it is a copy of that dword.
namespace {

// v_movreld in its tuple form writes every part of a tuple of registers: the part that its known index names takes
// source 0, every other part j (destination j, from 1) keeps what source j + 1 held. Destination 0 names the register
// that the index counts from. The lowering writes one register at a run-time index instead, which this leaves alone.
bool FoldTupleMovRelD(McSccVnEngine& engine, McInst& inst) {
    if (inst.NumDsts() < 2 || inst.NumSrcs() != inst.NumDsts() + 1 || !inst.GetDst(0) ||
        inst.AsVectorAlu()->HasOutputModifiers() || !McVnIsKnownConst(engine, inst.GetSrc(1))) {
        return false;
    }
    for (uint32_t j = 1; j < inst.NumDsts(); ++j) {
        const uint32_t from = j + 1;
        if (!inst.GetDst(j) || !IsValueKind(inst.GetDstKind(j)) || !IsLinkTarget(inst.GetSrc(from)) ||
            !IsLinkTarget(inst.GetSrc(0)) || inst.SrcNegated(0) || inst.SrcAbs(0) ||
            inst.SrcPartialReadKind(0) != McExtension::None || inst.SrcPartialReadKind(from) != McExtension::None) {
            return false;
        }
    }
    const int64_t target = inst.GetDst(0)->number + static_cast<int32_t>(McVnConstValue(engine, inst.GetSrc(1)));
    for (uint32_t j = 1; j < inst.NumDsts(); ++j) {
        McOperand* dst = inst.GetDst(j);
        const uint32_t from = dst->number == target ? 0 : j + 1;
        McVnReplaceByCopy(engine, dst, inst.GetSrc(from), inst.GetSrcByteOffset(from), inst.GetSrcAccessSize(from),
                          McExtension::None);
    }
    return true;
}

}  // namespace

bool McVnFoldMovRel(McSccVnEngine& engine, McInst& inst) {
    if (engine.IsValid() && inst.Is(McOp::VMovreldB32)) {
        return FoldTupleMovRelD(engine, inst);
    }
    if (!engine.IsValid() || !inst.Is(McOp::VMovrelsB32) || inst.NumSrcs() != 2 || inst.NumDsts() != 1 ||
        !IsValueKind(inst.GetDstKind(0)) || inst.GetDst()->size != 4 || inst.AsVectorAlu()->HasOutputModifiers()) {
        return false;
    }
    McOperand* array = inst.GetSrc(0);
    if (!IsLinkTarget(array) || array->IsImmediate() || inst.SrcNegated(0) || inst.SrcAbs(0) ||
        inst.GetSrcByteOffset(0) % 4 != 0 || !McVnIsKnownConst(engine, inst.GetSrc(1))) {
        return false;
    }
    const uint64_t index = static_cast<uint32_t>(McVnConstValue(engine, inst.GetSrc(1)));
    const uint64_t offset = inst.GetSrcByteOffset(0) + 4 * index;
    // Past the register the read names whatever register follows it: that stays as it is.
    if (offset + 4 > array->size) {
        return false;
    }
    McVnReplaceByCopy(engine, inst.GetDst(), array, static_cast<uint32_t>(offset), 4, McExtension::None);
    return true;
}

// Whether the clamp of a move, if any, leaves what it reads as it is, and its half mode asks nothing that the value
// lacks. A clamp is left out only where the definition's own float clamp of the same width has already put the value
// into [0, 1]: an integer clamp saturates, and leaves a bit pattern that a float clamp changes.
bool McVnMoveClampOk(const McInst& move) {
    const McVopInst& vop = *move.AsVectorAlu();
    const bool half = move.Is(McOp::VMovB16);
    const McInst* def = move.SrcIsImm(0) ? nullptr : move.SrcDef(0);
    const McVopInst* source = def ? def->AsVectorAlu() : nullptr;
    if (!source) {
        return !vop.clamp && !(half && vop.halfMode == HalfMode::SetExtension);
    }
    if (vop.clamp) {
        const uint32_t width = half ? 2 : 4;
        const bool floatClamp = source->Is(move.Opcode()) || source->Row().FloatDstSize() == width;
        if (!source->clamp || !floatClamp || !AluEmu::ClampsAsFloat(source->Opcode())) {
            return false;
        }
    }
    return !(half && source->halfMode == HalfMode::ClearExtension && vop.halfMode == HalfMode::SetExtension);
}

// A move whose readers may read its source instead.
bool McVnIsMoveCopy(const McInst& inst) {
    if (inst.NumDsts() != 1 || inst.NumSrcs() != 1 || !inst.GetDst() || !inst.GetSrc(0) || inst.Has(McFlag::KeepCopy) ||
        inst.HasCopyBlockingFlags() || inst.Has(McFlag::Required)) {
        return false;
    }
    const McOperand* src = inst.GetSrc(0);
    const McOperandKind dstKind = inst.GetDstKind(0);
    if (inst.Is(McOp::SMovB32, McOp::SMovB64)) {
        return src->IsImmediate() || src->kind == dstKind;
    }
    if (!inst.Is(McOp::VMovB32, McOp::VMovB16) || dstKind != McOperandKind::VirtualVector || inst.SrcNegated(0) ||
        inst.SrcAbs(0) ||
        !(src->IsImmediate() || src->Is(McOperandKind::VirtualVector) || src->Is(McOperandKind::VirtualScalar))) {
        return false;
    }
    const McVopInst& vop = *inst.AsVectorAlu();
    if (vop.omod != 0 || vop.dstByteOffset != 0 || !McVnMoveClampOk(inst)) {
        return false;
    }
    if (inst.Is(McOp::VMovB32)) {
        return vop.dstWidth == 4 && inst.SrcPartialReadKind(0) == McExtension::None;
    }
    return inst.SrcPartialReadKind(0) != McExtension::Sign && inst.GetDst()->size == inst.GetSrcAccessSize(0);
}

namespace {

// A part of a known constant held in a register, as an immediate of the part's size.
std::optional<uint64_t> KnownPart(const McSccVnEngine& engine, const McInst& inst, uint32_t i) {
    const McOperand* operand = inst.GetSrc(i);
    if (!operand || operand->IsImmediateKind() || !McVnIsKnownConst(engine, operand)) {
        return std::nullopt;
    }
    const McVnConstInfo& c = *McVnInfoOf(engine, operand)->constInfo;
    const uint32_t size = inst.GetSrcAccessSize(i);
    const uint32_t offset = inst.GetSrcByteOffset(i);
    if (size >= operand->size || size == 0 || offset + size > c.size || offset + size > 16) {
        return std::nullopt;
    }
    const auto word = [&](uint32_t byte) { return uint64_t{c.words[byte / 4]}; };
    switch (size) {
    case 8: return offset % 8 == 0 ? std::optional(word(offset) | word(offset + 4) << 32) : std::nullopt;
    case 4: return offset % 4 == 0 ? std::optional(word(offset)) : std::nullopt;
    case 2: return offset % 2 == 0 ? std::optional(word(offset) >> (8 * (offset % 4)) & 0xFFFF) : std::nullopt;
    case 1: return word(offset) >> (8 * (offset % 4)) & 0xFF;
    default: return std::nullopt;
    }
}

// Readers of a part of a known constant read the part as an immediate.
void ReadKnownParts(McSccVnEngine& engine, McInst& inst) {
    bool changed = false;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const std::optional<uint64_t> part = KnownPart(engine, inst, i);
        if (!part) {
            continue;
        }
        const uint32_t size = inst.GetSrcAccessSize(i);
        const McExtension partial = inst.SrcPartialReadKind(i);
        if (size == 8) {
            inst.SetSrcImm64(i, *part);
        } else if (size == 4) {
            inst.SetSrcImm(i, static_cast<uint32_t>(*part));
        } else {
            // A narrow part keeps its width, and any widening of it, as the reader asked.
            inst.SetSrcImm(i, static_cast<uint32_t>(*part));
            inst.SetSrcSlice(i, inst.GetSrc(i), 0, size, partial);
        }
        changed = true;
    }
    if (!changed) {
        return;
    }
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (inst.SrcIsImm(i) && (inst.SrcNegated(i) || inst.SrcAbs(i))) {
            inst.FoldSrcModifiersToConst(i);
        }
    }
}

}  // namespace

bool McVnFoldMove(McSccVnEngine& engine, McInst& inst) {
    if (!engine.IsValid()) {
        return false;
    }
    if (inst.Has(McFlag::JoinHalfCopy) || !McVnIsMoveCopy(inst) || !IsValueKind(inst.GetDstKind(0)) ||
        !IsLinkTarget(inst.GetSrc(0)) || inst.GetSrcAccessSize(0) != inst.GetDst()->size) {
        ReadKnownParts(engine, inst);
        return false;
    }
    if (inst.SrcIsImm(0)) {
        // The immediate as the destination reads it.
        inst.SetSrcSlice(0, inst.GetSrc(0), inst.GetSrcByteOffset(0), inst.GetSrcAccessSize(0));
    }
    McVnReplaceByCopy(engine, inst.GetDst(), inst.GetSrc(0), inst.GetSrcByteOffset(0), inst.GetSrcAccessSize(0),
                      McExtension::None);
    return true;
}

// The move that can stand for a phi of `size` bytes, or none.
static McOp PhiMoveOp(const McOperand& dst, uint32_t size) {
    if (dst.Is(McOperandKind::VirtualVector) || dst.Is(McOperandKind::VectorReg)) {
        return size == 4 ? McOp::VMovB32 : McOp::ScOpUnknown;
    }
    return size == 8 ? McOp::SMovB64 : size == 4 ? McOp::SMovB32 : McOp::ScOpUnknown;
}

// The phi's destination moves to `move`, set at the top of the phi's block, which keeps the phi's number; the phi
// leaves the block.
static void ReplacePhiByMove(McSccVnEngine& engine, McInst& inst, McInst* move) {
    McOperand* dst = inst.GetDst();
    if (McVopInst* vop = move->AsVectorAlu()) {
        vop->InitFloatModes(engine.compiler);
    }
    move->sourcePos = inst.sourcePos;
    engine.NoteNewReader();
    const McVnOperandInfo* info = McVnInfoOf(engine, dst);
    McVnEntry* entry = info ? info->entry : nullptr;
    move->SetDstOperand(0, dst);
    inst.Block()->InsertInstAtTop(move);
    McVnFreshAnnotations(engine, *move);
    inst.Unlink();
    engine.CountRemoved();
    McVnInfoOf(engine, dst)->entry = entry;
}

namespace {

// A phi of a register of the hardware, or of the live mask, stands for one value only where every way brings it.
bool IsPhiOfFixedValue(const McOperand& dst) {
    return dst.Is(McOperandKind::VectorReg) || dst.Is(McOperandKind::LiveMask);
}

// Whether readers of the phi's destination may read `f` instead: a value for a value, the same register of the
// hardware or a value for a register of the hardware, a live mask for a live mask, the state of a memory for the
// state of the same memory that its definition gives first.
bool PhiMayLinkTo(const McOperand& dst, const McOperand* f) {
    if (!f) {
        return false;
    }
    if (dst.Is(McOperandKind::LiveMask)) {
        return f->Is(McOperandKind::LiveMask);
    }
    if (IsMemoryTokenKind(dst.kind)) {
        return f->kind == dst.kind && f->def && f->def->GetDst(0) == f;
    }
    if (dst.Is(McOperandKind::VectorReg)) {
        return (f->Is(McOperandKind::VectorReg) && f->number == dst.number) || (!f->IsImmediate() && IsLinkTarget(f));
    }
    return IsLinkTarget(f);
}

}  // namespace

bool McVnFoldPhi(McSccVnEngine& engine, McInst& inst) {
    if (!inst.IsPhi() || !engine.IsValid() || inst.NumDsts() != 1 || !inst.GetDst()) {
        return false;
    }
    McOperand* dst = inst.GetDst();
    McBlock* block = inst.Block();
    // The state of a memory takes a phi where the ways bring different states; one that every way brings stands for
    // it.
    if (!(IsValueKind(dst->kind) || IsPhiOfFixedValue(*dst) || IsMemoryTokenKind(dst->kind)) ||
        block->IsRoutineEntry() || inst.NumSrcs() != block->NumPreds()) {
        return false;
    }
    // Constant phi: every known source is one constant.
    const McVnOperandInfo* info = McVnInfoOf(engine, dst);
    if (IsValueKind(dst->kind) && info && info->entry && info->entry->number < -1) {
        const McVnConstKey* constant = engine.ConstOfNumber(info->entry->number);
        const uint32_t size = dst->size;
        const McOp op = PhiMoveOp(*dst, size);
        if (constant && constant->size == size && op != McOp::ScOpUnknown) {
            McInst* move = CreateMcInst(engine.compiler, op);
            if (size == 8) {
                move->SetSrcImm64(0, constant->value);
            } else {
                move->SetSrcImm(0, static_cast<uint32_t>(constant->value));
            }
            ReplacePhiByMove(engine, inst, move);
            engine.SetKnownConst(dst, constant->value, size);
            return true;
        }
    }
    int32_t k = -1;
    bool allReachable = true;
    for (uint32_t u = 0; u < inst.NumSrcs(); ++u) {
        if (McVnBlockReachable(block->GetPred(u))) {
            if (k < 0) {
                k = static_cast<int32_t>(u);
            }
        } else {
            allReachable = false;
        }
    }
    if (k < 0) {
        return false;
    }
    McOperand* f = inst.GetSrc(static_cast<uint32_t>(k));
    const uint32_t offset = inst.GetSrcByteOffset(static_cast<uint32_t>(k));
    const uint32_t size = inst.GetSrcAccessSize(static_cast<uint32_t>(k));
    // A constant's number is given to a phi only where every source reads that constant whole, so the first
    // source that comes in holds the phi's value, even where no move can stand for the phi.
    if (info && info->entry && info->entry->number < 0 && f && offset == 0 && size == dst->size &&
        f->size == dst->size && McVnIsKnownConst(engine, f) && !McVnIsKnownConst(engine, dst)) {
        engine.SetKnownConst(dst, McVnConstValue(engine, f), dst->size);
    }
    if (!PhiMayLinkTo(*dst, f) || f == dst || size != dst->size) {
        return false;
    }
    for (uint32_t u = static_cast<uint32_t>(k); u < inst.NumSrcs(); ++u) {
        McOperand* s = inst.GetSrc(u);
        if (s == dst || !McVnBlockReachable(block->GetPred(u))) {
            continue;
        }
        const bool sameConst = s && f->IsImmediate() && s->IsImmediate() && s->bits == f->bits;
        if (!sameConst && (s != f || inst.GetSrcByteOffset(u) != offset || inst.GetSrcAccessSize(u) != size)) {
            return false;
        }
        if (sameConst && inst.GetSrcAccessSize(u) != size) {
            return false;
        }
    }
    if (!allReachable && !f->IsImmediate()) {
        // The value need not dominate the block while the unreachable edges are still there: a move in the block
        // reads it, and the phi leaves.
        // A register of the hardware takes a move only at the head of a loop, from a value of the vector unit.
        const bool fixed = dst->Is(McOperandKind::VectorReg);
        const McRegion* region = block->region;
        const bool loopHead = region && region->IsLoop() && region->head == block;
        const McOp op = PhiMoveOp(*dst, size);
        // No move copies the state of a memory.
        if (op == McOp::ScOpUnknown || dst->Is(McOperandKind::LiveMask) || IsMemoryTokenKind(dst->kind) ||
            (fixed && !loopHead) ||
            (fixed ? !(f->Is(McOperandKind::VirtualVector) || f->Is(McOperandKind::VectorReg))
                   : dst->kind != f->kind)) {
            return false;
        }
        McInst* move = CreateMcInst(engine.compiler, op);
        move->SetSrcSlice(0, f, offset, size);
        ReplacePhiByMove(engine, inst, move);
        return true;
    }
    if (f->IsImmediate()) {
        inst.SetSrcSlice(static_cast<uint32_t>(k), f, offset, size);
        f = inst.GetSrc(static_cast<uint32_t>(k));
        McVnReplaceByCopy(engine, dst, f, 0, size, McExtension::None);
    } else {
        McVnReplaceByCopy(engine, dst, f, offset, size, McExtension::None);
    }
    return true;
}

bool McVnFoldMerge(McSccVnEngine& engine, McInst& inst) {
    if (!inst.Is(McOp::Merge) || !engine.IsValid() || inst.NumDsts() != 1 || inst.NumSrcs() == 0 ||
        !IsValueKind(inst.GetDstKind(0))) {
        return false;
    }
    McOperand* dst = inst.GetDst();
    McOperand* first = inst.GetSrc(0);
    if (first && IsLinkTarget(first) && !first->IsImmediate() && inst.GetSrcAccessSize(0) >= 4) {
        uint32_t covered = 0;
        uint32_t total = 0;
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            const uint32_t size = inst.GetSrcAccessSize(i);
            const uint32_t offset = inst.GetSrcByteOffset(i);
            if (inst.GetSrc(i) != first || size < 4 || size % 4 != 0 || offset % 4 != 0 || offset != total) {
                covered = 0;
                break;
            }
            total += size;
            covered = total;
        }
        if (covered != 0 && covered == dst->size && covered <= first->size && first->kind == dst->kind) {
            McVnReplaceByCopy(engine, dst, first, 0, covered, McExtension::None);
            return true;
        }
    }
    if (inst.NumSrcs() == 2 && dst->size <= 8 && inst.GetSrcAccessSize(0) == 4 && inst.GetSrcAccessSize(1) == 4 &&
        McVnIsKnownConst(engine, inst.GetSrc(0)) && McVnIsKnownConst(engine, inst.GetSrc(1)) &&
        inst.GetSrcByteOffset(0) == 0 && inst.GetSrcByteOffset(1) == 0) {
        const uint64_t lo = static_cast<uint32_t>(McVnConstValue(engine, inst.GetSrc(0)));
        const uint64_t hi = static_cast<uint32_t>(McVnConstValue(engine, inst.GetSrc(1)));
        engine.SetKnownConst(dst, lo | hi << 32, dst->size);
        return true;
    }
    return false;
}

}  // namespace yub::sc
