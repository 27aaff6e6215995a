/*
 * Packs vector values of which just the low byte or low half is read into free bytes of a register
 * that another value holds. Two walks first gather the bytes read from each value, its last reader
 * and whether its readers stay in its straight-line segment. A third walk redirects an
 * instruction's sources to where their bytes lie now, and only then places its results, so a
 * reader sees just the packing done before it. Two closing steps fuse pairs of half operations,
 * and lane reads with their sole reader. Records per instruction and infos per value carry the
 * state between steps.
 */
#include "compiler/mcpasses/subdword/sub_dword_packing.h"

#include <algorithm>

#include "compiler/containers/sort.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/block_order.h"

namespace yub::sc {
namespace {

using enum McOp;

// A user this many instructions or more after the first of its group starts a new group, which
// bounds how long a shared register lives.
constexpr uint32_t kLiteralGroupSpan = 16;
constexpr uint32_t kFullMask = 15;

bool IsVectorValue(const McOperand* operand) {
    return operand && (operand->Is(McOperandKind::VectorReg) || operand->Is(McOperandKind::VirtualVector));
}

// A half multiply-add whose sources all lie in vector registers, with nothing to do to its result or its addend: its
// two-source form can read the high half of a multiplicand in place.
bool CanAccumulateInPlace(const McInst& inst) {
    const McVopInst* vop = inst.AsVectorAlu();
    if (!inst.Is(VMadF16) || !vop || inst.NumSrcs() != 3 || inst.NumDsts() != 1 || vop->HasOutputModifiers() ||
        vop->HasNarrowDst() || inst.SrcNegated(2) || inst.SrcAbs(2)) {
        return false;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        if (!IsVectorValue(inst.GetSrc(i))) {
            return false;
        }
    }
    return true;
}

bool IsHalfCompare(const McInst& inst) {
    return inst.Is(VCmpF16, VCmpI16, VCmpU16);
}

// The classes of one encoding word, which can select the bytes of their sources and destination.
bool HasShortForm(const McInst& inst) {
    return inst.Kind() == McKind::Vop1 || inst.Kind() == McKind::Vop2 || inst.Kind() == McKind::Vopx;
}

bool MergesValues(const McInst& inst) {
    return inst.Is(Merge, Phi, Call, RetValues, TermOpnd);
}

// One bit for each byte read, counted from the start of the dword in which the read begins. Two
// bytes at offset 2 give (1 << 2) - 1 = 3, shifted to 12. A width of 0 leaves the access size as
// the only limit.
uint8_t MaskOf(uint32_t size, uint32_t width, uint32_t byteOffset) {
    const uint32_t bytes = std::min(size, width ? width : size);
    const uint32_t mask = bytes >= 8 ? 0xffu : (1u << bytes) - 1;
    return static_cast<uint8_t>((mask << (byteOffset & 3)) & 0xffu);
}

// The selector of a byte permute, when it is a constant.
bool PermSelector(const McInst& perm, uint32_t& selector) {
    if (perm.SrcIsImm(2)) {
        selector = perm.SrcImm(2);
        return true;
    }
    const McInst* def = perm.SrcDef(2);
    if (def && def->Is(SMovB32) && def->SrcIsImm(0)) {
        selector = def->SrcImm(0);
        return true;
    }
    return false;
}

// Narrows a permute's read of source `j` to the bytes its selector picks: 0 to 3 name bytes of
// source 1, and 4 to 7 those of source 0. Selector 0x0c0c0504 gives mask 3 for source 0 and 0 for
// source 1. An unknown selector, or one with a byte from 8 to 11, counts as reading everything.
uint8_t PermMask(const McInst& perm, uint32_t j) {
    uint32_t selector = 0;
    if (!PermSelector(perm, selector) || selector == 0xffffffffu) {
        return kFullMask;
    }
    uint8_t mask = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t s = (selector >> (8 * i)) & 0xffu;
        if (s >= 8 && s <= 11) {
            return kFullMask;
        }
        if (j == 0 && s >= 4 && s <= 7) {
            mask = static_cast<uint8_t>(mask | (1u << (s - 4)));
        } else if (j == 1 && s <= 3) {
            mask = static_cast<uint8_t>(mask | (1u << s));
        }
    }
    return mask;
}

bool HasOneBit(uint32_t mask) {
    return (mask & (mask - 1)) == 0;
}

}  // namespace

McOp PackedOpcodeFor(McOp opcode) {
    switch (opcode) {
    case VAddF16:
    // b - a equals b + (-a), so the reversed subtract shares the packed add; FormPackedOps sets
    // the negation on the first pair.
    case VSubrevF16: return VPkAddF16;
    case VMadF16: return VPkMadF16;
    case VMaxF16: return VPkMaxF16;
    case VMinF16: return VPkMinF16;
    case VMulF16: return VPkMulF16;
    default: return ScOpUnknown;
    }
}

SubDwordPackingPass::SubDwordPackingPass(ScCompiler& compiler)
    : compiler_(compiler),
      isa_(compiler.GetHwInfo()),
      literalUsers_(compiler.GetPassArena()),
      fixedHosts_(compiler.GetPassArena()),
      movableHosts_(compiler.GetPassArena()),
      blockOrder_(compiler.GetPassArena()),
      records_(compiler.GetPassArena()),
      infos_(256, {}, {}, compiler.GetPassArena()) {}

bool SubDwordPackingPass::Run() {
    if (!isa_.HasFeature(McFeature::SubDword)) {
        return false;
    }
    Analyze();
    // Has to follow Analyze, whose literal sharing adds moves and replaces sources, and must be
    // complete before placement relies on masks and last uses.
    AnalyzeUses();
    PackValues();
    if (changed_) {
        FormPackedOps();
    }
    FoldReadOther();
    return changed_;
}

PackInstRecord* SubDwordPackingPass::RecordOf(const McInst* inst) const {
    return records_.ValueAt(inst->Id());
}

PackValueInfo* SubDwordPackingPass::InfoOf(const McOperand* operand) const {
    const auto* found = infos_.Find(operand);
    return found ? found->value : nullptr;
}

PackValueInfo* SubDwordPackingPass::NewInfo(const McOperand* operand, McBlock* segment) {
    auto* info = compiler_.GetPassArena().New<PackValueInfo>(compiler_.GetPassArena());
    info->segment = segment;
    infos_.TryEmplace(operand, info).first->value = info;
    return info;
}

// Hands each block to the visitor with its segment, named by the segment's first block. A block
// continues the segment only if the edge from its predecessor is the sole way out of the one and
// into the other, with no auxiliary edges. In reverse post-order such a block directly follows its
// predecessor, so one running segment is enough.
template <typename Visit>
void SubDwordPackingPass::ForEachBlock(Visit visit) {
    McBlock* segment = nullptr;
    for (McBlock* block : blockOrder_) {
        const McBlock* pred = block->NumPreds() == 1 ? block->GetPred(0) : nullptr;
        const bool continues =
            segment && pred && pred->NumSuccs() == 1 && block->auxPreds.Empty() && pred->auxSuccs.Empty();
        const bool opens = !continues;
        if (opens) {
            segment = block;
        }
        visit(block, segment, opens);
    }
}

// Makes the records and infos that the later steps look up. `index` counts within the block here,
// which is all that literal grouping needs; AnalyzeUses overwrites it with a count that runs
// through the segment.
void SubDwordPackingPass::Analyze() {
    blockOrder_ = ReversePostOrder(compiler_.GetMcFunc());
    records_.ReserveExactly(compiler_.mc.nextInstId);
    ForEachBlock([&](McBlock* block, McBlock* segment, bool) {
        uint32_t k = 0;
        for (McInst* inst : block->Insts()) {
            McVopInst* vop = inst->AsVectorAlu();
            const bool skipped = inst->Is(VMovreldB32, VMovrelsdB32, VMovrelsB32) || !vop || inst->NumDsts() == 0 ||
                                 (!IsHalfCompare(*inst) && (inst->WideDstIndex() == 0 || inst->Row().dstSize > 4));
            if (!skipped) {
                auto* record = compiler_.GetPassArena().New<PackInstRecord>();
                record->index = k;
                record->partialDst = vop->HasNarrowDst();
                const bool secondDstIsVcc =
                    inst->NumDsts() < 2 || !inst->GetDst(1) || inst->GetDst(1)->Is(McOperandKind::Vcc);
                const bool src1Vector = inst->NumSrcs() < 2 || IsVectorValue(inst->GetSrc(1));
                // `canRewrite` means that the instruction can select bytes of its sources in
                // place. Once it is cleared, a moved source needs one of the special cases in
                // RewriteSources or an extract in front of the instruction.
                if (inst->IsInterp() || vop->HasOutputModifiers() || !HasShortForm(*inst) ||
                    !vop->AllowsLaneModifiers() || !secondDstIsVcc || !src1Vector) {
                    record->canRewrite = false;
                }
                records_.At(inst->Id()) = record;
                if (record->canRewrite && (inst->DefaultDstSize(0) < 4 || IsHalfCompare(*inst)) && inst->SrcIsImm(0)) {
                    literalUsers_.PushBack(inst);
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                if (IsVectorValue(dst)) {
                    NewInfo(dst, segment);
                }
            }
            ++k;
        }
        ShareLiterals(segment);
    });
}

// By literal, then in program order.
bool SubDwordPackingPass::LiteralLess(const McInst* a, const McInst* b) const {
    const uint32_t va = a->SrcImm(0);
    const uint32_t vb = b->SrcImm(0);
    return va != vb ? va < vb : RecordOf(a)->index < RecordOf(b)->index;
}

// Sorting puts users of one literal side by side in program order, so one pass finds the groups.
// With users at positions 3, 10 and 19, the second is 7 away and shares with the first, while the
// third is 16 away and opens a new group. A lone user keeps its immediate.
void SubDwordPackingPass::ShareLiterals(McBlock* segment) {
    if (literalUsers_.Size() < 2) {
        literalUsers_.Clear();
        return;
    }
    StableSortInArena(compiler_.GetPassArena(), std::span(literalUsers_.Data(), literalUsers_.Size()),
                      [&](const McInst* a, const McInst* b) { return LiteralLess(a, b); });
    // The group's literal is kept apart: once the group shares a register, its first user no longer reads it.
    McInst* first = literalUsers_[0];
    uint32_t value = first->SrcImm(0);
    McInst* move = nullptr;
    for (uint32_t i = 1; i < literalUsers_.Size(); ++i) {
        McInst* c = literalUsers_[i];
        if (c->SrcImm(0) != value || RecordOf(c)->index - RecordOf(first)->index >= kLiteralGroupSpan) {
            first = c;
            value = c->SrcImm(0);
            move = nullptr;
            continue;
        }
        if (!move) {
            // Emitted when a second user turns up, and ahead of the first, so that it precedes the
            // whole group. It gets an info but no record: its uses are counted, but PackValues
            // neither moves it nor offers its register.
            move = McBuilder::Before(first).EmitInst(VMovB32, {McDst::Vector(4)}, {McValue(value)});
            NewInfo(move->GetDst(), segment);
            first->SetSrcSlice(0, move->GetDst(), 0, first->GetSrcAccessSize(0));
        }
        c->SetSrcSlice(0, move->GetDst(), 0, c->GetSrcAccessSize(0));
        changed_ = true;
    }
    literalUsers_.Clear();
}

// Numbers instructions through a whole segment, so that positions in its different blocks compare,
// and unites the bytes read from each value. A use in another segment, or by an instruction that
// joins values, clears `localOnly` instead; its bytes need no counting, as PackValues then leaves
// the value alone.
void SubDwordPackingPass::AnalyzeUses() {
    uint32_t c = 0;
    ForEachBlock([&](McBlock* block, McBlock* segment, bool opens) {
        if (opens) {
            c = 0;
        }
        for (McInst* inst : block->Insts()) {
            PackInstRecord* record = RecordOf(inst);
            if (record) {
                record->index = c;
                if (inst->NumSrcs() > 2 || inst->GetSrcWidth(0) > 4 || inst->GetSrcWidth(1) > 4) {
                    record->canRewrite = false;
                }
            }
            for (uint32_t j = 0; j < inst->NumSrcs(); ++j) {
                const McOperand* operand = inst->GetSrc(j);
                PackValueInfo* info = IsVectorValue(operand) ? InfoOf(operand) : nullptr;
                if (!info) {
                    if (record && operand && !IsVectorValue(operand)) {
                        record->canRewrite = false;
                    }
                    continue;
                }
                if (info->segment != segment || MergesValues(*inst)) {
                    info->localOnly = false;
                    continue;
                }
                info->lastUse = c;
                info->users.PushBack(inst);
                uint8_t mask = MaskOf(inst->GetSrcAccessSize(j), inst->GetSrcWidth(j), inst->GetSrcByteOffset(j));
                // The access size claims the whole dword, but a known selector can show that fewer
                // bytes matter.
                if (inst->Is(VPermB32) && mask == kFullMask && j < 2) {
                    mask = PermMask(*inst, j);
                }
                info->byteMask = static_cast<uint8_t>(info->byteMask | mask);
            }
            for (const McOperand* dst : inst->Dsts()) {
                if (PackValueInfo* info = IsVectorValue(dst) ? InfoOf(dst) : nullptr) {
                    info->defPos = c;
                }
            }
            ++c;
        }
    });
}

// Keeps lists of registers with free bytes while going down a block. Sources come before results
// because RewriteSources can swap the instruction for another, and the rest must work on the one
// that is in the block. The lists are emptied after each block, so sharing stays within it even
// where the segment goes on.
void SubDwordPackingPass::PackValues() {
    for (McBlock* block : blockOrder_) {
        for (McInst* inst : block->Insts()) {
            inst = RewriteSources(inst);
            const PackInstRecord* record = RecordOf(inst);
            if (!record || record->partialDst || inst->NumDsts() == 0) {
                continue;
            }
            bool allLocal = true;
            bool any = false;
            uint32_t mask = 0;
            for (const McOperand* dst : inst->Dsts()) {
                if (const PackValueInfo* info = IsVectorValue(dst) ? InfoOf(dst) : nullptr) {
                    any = true;
                    allLocal = allLocal && info->localOnly;
                    mask |= info->byteMask;
                }
            }
            // Mask 1 is the low byte alone and 3 the low half. With any other union the results
            // are neither placed nor offered as hosts.
            if (!any || !allLocal || (mask != 1 && mask != 3)) {
                continue;
            }
            ExpireHosts(record->index);
            if (!inst->AsVectorAlu()->CanWritePartialDst(isa_)) {
                // An instruction that cannot write part of a register leaves its value at byte 0,
                // where it can only take others in.
                AddHosts(*inst);
                continue;
            }
            for (McOperand* dst : inst->Dsts()) {
                if (IsVectorValue(dst) && InfoOf(dst)) {
                    PlaceValue(dst);
                }
            }
        }
        lastExtract_ = nullptr;
        fixedHosts_.Clear();
        movableHosts_.Clear();
    }
}

// Once the last reader of a host is reached, its register is about to come free, so joining it
// would save nothing. PackInto keeps `lastUse` valid for all values in the register.
void SubDwordPackingPass::ExpireHosts(uint32_t position) {
    const auto expired = [&](const McOperand* host) { return InfoOf(host)->lastUse <= position; };
    fixedHosts_.RemoveIf(expired);
    movableHosts_.RemoveIf(expired);
}

void SubDwordPackingPass::AddHosts(const McInst& inst) {
    for (McOperand* dst : inst.Dsts()) {
        if (IsVectorValue(dst) && InfoOf(dst)) {
            fixedHosts_.PushBack(dst);
        }
    }
}

// Takes the first fit, trying whole-register writers before the rest. The chosen host leaves its
// list because the new value now stands for the register; PackInto lists that one if bytes are
// left. A value that fits nowhere keeps its own register and becomes a host.
void SubDwordPackingPass::PlaceValue(McOperand* value) {
    uint32_t offset = 0;
    uint32_t kind = 0;
    for (ArenaVector<McOperand*>* hosts : {&fixedHosts_, &movableHosts_}) {
        for (uint32_t i = 0; i < hosts->Size(); ++i) {
            McOperand* host = (*hosts)[i];
            if (FitsInto(*host, *value, offset, kind)) {
                hosts->RemoveAt(i);
                PackInto(host, value, offset, kind);
                return;
            }
        }
    }
    movableHosts_.PushBack(value);
}

// Finds the lowest offset at which the value's bytes miss those in use in the host, and sets
// `kind` to the number of bytes to write. A byte (mask 1) against host mask 3 collides at offsets
// 0 and 1 and lands at 2, since 4 & 3 is 0. A half (mask 3) moves in steps of two: it fits host
// mask 3 at offset 2, and host mask 7 nowhere.
bool SubDwordPackingPass::FitsInto(const McOperand& host, const McOperand& value, uint32_t& offset, uint32_t& kind) {
    const uint32_t m = InfoOf(&value)->byteMask;
    const uint32_t h = InfoOf(&host)->byteMask;
    const McInst* def = value.def;
    // Not into a register of the same instruction, nor into one that a later reader of the value must not see.
    if (!def || host.def == def || host.size > 4 || value.size > 4) {
        return false;
    }
    const bool threeSource = !HasShortForm(*def);
    if (HasOneBit(m)) {
        // Without the short form a result can go to either half of the register, but not to a
        // single byte.
        if (threeSource) {
            return false;
        }
        for (offset = 0; offset < 4 && (m << offset) <= kFullMask; ++offset) {
            if (((m << offset) & h) == 0) {
                kind = 1;
                return true;
            }
        }
        return false;
    }
    if (threeSource && (def->Row().dstSize != 2 || def->WideDstIndex() == 0)) {
        return false;
    }
    for (offset = 0; offset < 4 && (m << offset) <= kFullMask; offset += 2) {
        if (((m << offset) & h) == 0) {
            kind = 2;
            return true;
        }
    }
    return false;
}

void SubDwordPackingPass::PackInto(McOperand* host, McOperand* value, uint32_t offset, uint32_t kind) {
    McInst* def = value->def;
    McVopInst* vop = def->AsVectorAlu();
    vop->dstWidth = static_cast<uint8_t>(kind);
    vop->dstByteOffset = static_cast<uint8_t>(offset);
    // The register's previous contents.
    def->AppendSrc(McValue(host));
    value->size = 4;
    PackValueInfo* hostInfo = InfoOf(host);
    PackValueInfo* valueInfo = InfoOf(value);
    // Later readers of the host follow this link to the value that now names the register.
    hostInfo->next = value;
    // From here on the mask is in register positions: mask 1 placed at offset 2 over host mask 3
    // gives 4 | 3 = 7, so byte 3 can still take a value. The last use becomes the later of the
    // two, as the register serves both.
    valueInfo->byteMask = static_cast<uint8_t>(((valueInfo->byteMask << offset) | hostInfo->byteMask) & 0xffu);
    valueInfo->lastUse = std::max(valueInfo->lastUse, hostInfo->lastUse);
    if (valueInfo->byteMask != kFullMask) {
        movableHosts_.PushBack(value);
    }
    changed_ = true;
}

// Where the bytes of `value` are now: the value that names its register last, and the bytes in it.
McOperand* SubDwordPackingPass::FindHolder(const McOperand* value, uint32_t& byteOffset, uint32_t& byteCount) {
    const McInst* def = value->def;
    const PackInstRecord* record = def ? RecordOf(def) : nullptr;
    byteOffset = 0;
    byteCount = 0;
    // Only a partial write made by this pass counts as a move; one that the instruction had from
    // the start does not.
    if (record && !record->partialDst) {
        const McVopInst* vop = def->AsVectorAlu();
        if (vop->HasNarrowDst()) {
            byteOffset = vop->dstByteOffset;
            byteCount = vop->dstWidth;
        }
    }
    McOperand* holder = InfoOf(value)->next;
    // If B went into A's register and C then into B's, a read of A has to name C, the last in the
    // chain so far.
    while (holder && InfoOf(holder)->next) {
        holder = InfoOf(holder)->next;
    }
    return holder;
}

// Points each source at the value that now names its register. A source still at byte 0 changes
// only its name. For a moved one the choices are, in order: select the bytes in place, adjust a
// permute's selector, turn a multiply-add into its accumulating form, or extract the bits
// beforehand. The caller must go on with the returned instruction, which can be a replacement.
McInst* SubDwordPackingPass::RewriteSources(McInst* inst) {
    const PackInstRecord* record = RecordOf(inst);
    const uint32_t count = inst->NumSrcs();
    bool accumulate = false;
    for (uint32_t j = 0; j < count; ++j) {
        const McOperand* operand = inst->GetSrc(j);
        if (!IsVectorValue(operand) || !InfoOf(operand)) {
            continue;
        }
        const uint32_t size = inst->GetSrcAccessSize(j);
        const uint32_t entryOffset = inst->GetSrcByteOffset(j);
        uint32_t off = 0;
        uint32_t bytes = 0;
        McOperand* holder = FindHolder(operand, off, bytes);
        if (off == 0) {
            if (holder) {
                inst->SetSrcSlice(j, holder, entryOffset, size, inst->SrcPartialReadKind(j));
            }
            continue;
        }
        const uint32_t readSize = std::min(size, bytes);
        const bool inPlace = record && record->canRewrite && !(inst->Is(VAlignbitB32, VAlignbyteB32) && j != 2) &&
                             !(inst->Is(VMadMixF16, VMadMixF32) && readSize != 2);
        if (inPlace) {
            inst->SetSrcSlice(j, holder ? holder : const_cast<McOperand*>(operand), entryOffset + off, readSize,
                              inst->SrcPartialReadKind(j));
            continue;
        }
        const McExtension extension = inst->SrcPartialReadKind(j);
        if (holder) {
            inst->SetSrcSlice(j, holder, 0, 4);
        } else {
            inst->SetSrcSlice(j, const_cast<McOperand*>(operand), 0, 4);
        }
        if (inst->Is(VPermB32) && j < 2 && RewriteSelector(inst, j, off)) {
            if (!inst->Block()) {
                return inst;
            }
            continue;
        }
        // This works for the upper half of a multiplicand. A moved addend goes on to the extract
        // below, since the accumulating form adds into that operand's register.
        if (j < 2 && off == 2 && readSize == 2 && entryOffset == 0 && isa_.HasHwOpcode(VMacF16) &&
            CanAccumulateInPlace(*inst)) {
            inst->SetSrcSlice(j, inst->GetSrc(j), off, readSize, extension);
            accumulate = true;
            continue;
        }
        // A half at offset 2, read from its start, gives bit offset 16 and 16 bits. The count is
        // cut so that the field ends at bit 31 at the latest.
        const uint32_t bitOffset = 8 * (off + entryOffset);
        ExtractBits(inst, j, bitOffset, std::min(8 * readSize, 32 - bitOffset));
        inst->SetSrcAccessSize(j, readSize);
        inst->SetSrcPartialMark(j, extension);
    }
    if (accumulate) {
        return ToAccumulate(inst);
    }
    // Both halves of one register, in order: the register itself.
    if (inst->Is(VPackB32F16) && inst->GetSrc(0) && inst->GetSrc(0) == inst->GetSrc(1) && !inst->SrcNegated(0) &&
        !inst->SrcNegated(1) && !inst->SrcAbs(0) && !inst->SrcAbs(1) && inst->GetSrcByteOffset(0) % 4 == 0 &&
        inst->GetSrcByteOffset(1) == inst->GetSrcByteOffset(0) + 2) {
        McInst* move = CreateMcInst(compiler_, VMovB32);
        move->SetDstOperand(0, inst->GetDst());
        move->SetSrcSlice(0, inst->GetSrc(0), inst->GetSrcByteOffset(0), 4);
        return Supersede(inst, move);
    }
    return inst;
}

// The two-source multiply-add, which reads the halves of its multiplicands where they lie and adds into the register of
// its addend.
McInst* SubDwordPackingPass::ToAccumulate(McInst* mad) {
    McInst* mac = CreateMcInst(compiler_, VMacF16);
    mac->SetDstOperand(0, mad->GetDst());
    for (uint32_t i = 0; i < 3; ++i) {
        mac->CopySrcFrom(i, *mad, i);
    }
    mac->AsVectorAlu()->CopyModifiersFrom(*mad->AsVectorAlu());
    mac->flags = mad->flags;
    return Supersede(mad, mac);
}

// The replacement takes the place, the position in the source and the record of what it replaces.
McInst* SubDwordPackingPass::Supersede(McInst* inst, McInst* replacement) {
    replacement->sourcePos = inst->sourcePos;
    InsertInstBefore(inst, replacement);
    if (PackInstRecord* old = RecordOf(inst)) {
        // PackValues looks up the record of the instruction it gets back, and without one would
        // not place its result.
        records_.At(replacement->Id()) = old;
    }
    inst->Unlink();
    return replacement;
}

// A byte permute that reads a moved source takes the bytes from where they are now.
bool SubDwordPackingPass::RewriteSelector(McInst*& inst, uint32_t j, uint32_t offset) {
    uint32_t selector = 0;
    if (!PermSelector(*inst, selector) || selector == 0xffffffffu) {
        return false;
    }
    // Raises the selector bytes that name source `j` by `offset`. For source 1 at offset 2,
    // 0x0c0c0100 becomes 0x0c0c0302. Bytes 3 and 7 stay, because a moved value is at most a half
    // and does not reach them. Values from 13 up pick the same constant byte, so they all become
    // 13.
    uint32_t rewritten = 0;
    for (int i = 3; i >= 0; --i) {
        const uint32_t b = (selector >> (8 * i)) & 0xffu;
        uint32_t n = b;
        if (b <= 2) {
            n = j == 1 ? b + offset : b;
        } else if (b >= 4 && b <= 6) {
            n = j == 0 ? b + offset : b;
        } else if (b >= 13) {
            n = 13;
        }
        rewritten |= (n & 0xffu) << (8 * i);
    }
    if (rewritten == selector) {
        return true;
    }
    bool allLow = true;
    for (uint32_t i = 0; i < 4; ++i) {
        allLow = allLow && ((rewritten >> (8 * i)) & 0xffu) < 8;
    }
    // With one register in both sources, 4 to 7 name the same bytes as 0 to 3. Clearing bit 2 of
    // each selector byte can then uncover a plain copy: 0x07060504 turns into 0x03020100, which
    // becomes a move below.
    if (j == 1 && allLow && inst->GetSrc(0) == inst->GetSrc(1) &&
        inst->GetSrcByteOffset(0) == inst->GetSrcByteOffset(1)) {
        rewritten &= ~0x04040404u;
    }
    if (rewritten == 0x03020100u) {
        McInst* move = CreateMcInst(compiler_, VMovB32);
        move->SetDstOperand(0, inst->GetDst());
        move->CopySrcFrom(0, *inst, 1);
        inst = Supersede(inst, move);
        return true;
    }
    // An inline constant fits in the instruction itself. Any other selector gets a new scalar
    // move, and a move that already feeds this source stays unchanged for its other readers.
    if (inst->SrcIsImm(2) && isa_.IsInlineConstant(rewritten)) {
        inst->SetSrcImm(2, rewritten);
        return true;
    }
    const McValue constant = McBuilder::Before(inst).EmitTo(McDst::Scalar(4), SMovB32, rewritten);
    inst->AssignSrc(2, constant);
    return true;
}

// Puts a bit field of source `j` into a register of its own and makes the instruction read that. A
// field that ends at bit 31, such as 16 bits from bit 16, needs just a right shift; 8 bits from
// bit 8 take a bit-field extract.
void SubDwordPackingPass::ExtractBits(McInst* inst, uint32_t j, uint32_t bitOffset, uint32_t bitCount) {
    const bool toTop = bitOffset + bitCount == 32;
    const bool isSigned = inst->SrcPartialReadKind(j) == McExtension::Sign;
    const McOp opcode = toTop ? (isSigned ? VAshrrevI32 : VLshrrevB32) : (isSigned ? VBfeI32 : VBfeU32);
    McOperand* source = inst->GetSrc(j);
    // Readers of the same field can share one extract. The source operand has to match as well,
    // because each value packed into a register gives it a new name.
    if (McInst* last = lastExtract_; last && last->Is(opcode) && last->Block() == inst->Block()) {
        const bool same = toTop ? last->SrcIsImm(0) && last->SrcImm(0) == bitOffset && last->GetSrc(1) == source
                                : last->GetSrc(0) == source && last->SrcIsImm(1) && last->SrcImm(1) == bitOffset &&
                                      last->SrcIsImm(2) && last->SrcImm(2) == bitCount;
        if (same) {
            inst->SetSrcSlice(j, last->GetDst(), 0, 4);
            return;
        }
    }
    McBuilder b = McBuilder::Before(inst);
    McInst* extract =
        toTop ? b.EmitInst(opcode, {McDst::Vector(4)}, {McValue(bitOffset), McValue(source)})
              : b.EmitInst(opcode, {McDst::Vector(4)}, {McValue(source), McValue(bitOffset), McValue(bitCount)});
    extract->SetSrcAccessSize(toTop ? 1 : 0, 4);
    // This value appears after uses were counted, so it must not pass for one whose use list is
    // complete.
    NewInfo(extract->GetDst(), nullptr)->localOnly = false;
    inst->SetSrcSlice(j, extract->GetDst(), 0, 4);
    lastExtract_ = extract;
}

// Counts source slots, not instructions, and reads the code as it stands, because the use lists
// date from before placement redirected sources.
uint32_t SubDwordPackingPass::ReaderCount(const McOperand* value) const {
    uint32_t count = 0;
    for (const McBlock* block : blockOrder_) {
        for (const McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                count += inst->GetSrc(i) == value ? 1 : 0;
            }
        }
    }
    return count;
}

// Replaces two equal half operations that fill one register with a single packed one. A multiply
// of the low halves of a and b, followed by one of their high halves into the upper half of the
// same register, becomes one VPkMulF16 on a and b.
void SubDwordPackingPass::FormPackedOps() {
    for (McBlock* block : blockOrder_) {
        for (McInst* y : block->Insts()) {
            McVopInst* vy = y->AsVectorAlu();
            if (!vy || !vy->HasNarrowDst() || vy->dstWidth != 2 || y->FixedSrcCount() >= y->NumSrcs()) {
                continue;
            }
            // The source after the fixed ones holds the register's previous contents, so its
            // definition is the candidate for the low half.
            McInst* x = y->SrcDef(y->FixedSrcCount());
            McVopInst* vx = x ? x->AsVectorAlu() : nullptr;
            const McOp packed = PackedOpcodeFor(y->Opcode());
            if (!vx || x->Opcode() != y->Opcode() || x->Block() != block || packed == ScOpUnknown ||
                !isa_.IsOpcodeAvailable(packed) || HwOpcode(isa_.Generation(), packed) == kNoHwOpcode) {
                continue;
            }
            // X's result lives on only through Y: a reader between the two still names it.
            if (vx->HasNarrowDst() || vy->dstByteOffset != 2 || x->NumDsts() != 1 || y->NumDsts() != 1 ||
                ReaderCount(x->GetDst()) != 1) {
                continue;
            }
            // The packed instruction has one set of these settings for both halves, so the two
            // must agree.
            if (vx->clamp != vy->clamp || vx->omod != vy->omod || vx->denormMode != vy->denormMode ||
                vx->roundMode != vy->roundMode || vx->precise != vy->precise) {
                continue;
            }
            // A packed source is one register from which both halves are picked, so X and Y must
            // read the same dword of the same value, though not the same half. For immediates the
            // low 16 bits decide.
            bool same = true;
            for (uint32_t s = 0; s < x->FixedSrcCount() && same; ++s) {
                if (x->SrcIsImm(s) && y->SrcIsImm(s)) {
                    same = (x->SrcImm(s) & 0xffffu) == (y->SrcImm(s) & 0xffffu);
                } else {
                    same = x->GetSrc(s) && x->GetSrc(s) == y->GetSrc(s) &&
                           (x->GetSrcByteOffset(s) & ~3u) == (y->GetSrcByteOffset(s) & ~3u);
                }
            }
            if (!same) {
                continue;
            }
            McInst* p = CreateMcInst(compiler_, packed);
            p->SetDstOperand(0, y->GetDst());
            const uint32_t pairs = std::min<uint32_t>(x->FixedSrcCount(), 3);
            for (uint32_t s = 0; s < pairs; ++s) {
                p->CopySrcFrom(2 * s, *x, s);
                p->CopySrcFrom(2 * s + 1, *y, s);
            }
            if (y->Is(VSubrevF16)) {
                p->SetSrcNegated(0, true);
                p->SetSrcNegated(1, true);
            }
            McVopInst* vp = p->AsVectorAlu();
            vp->CopyModifiersFrom(*vx);
            vp->dstWidth = 4;
            vp->dstByteOffset = 0;
            p->sourcePos = y->sourcePos;
            InsertInstAfter(y, p);
            // Y goes first because it still reads X's result.
            y->RemoveAndDestroy();
            x->RemoveAndDestroy();
        }
    }
}

// Merges a lane read into its only reader when that is a plain 32-bit operation. The reader comes
// from the use list, but its sources are checked afresh, since placement can have redirected them.
// A reader that uses the value in two slots is listed twice and so is refused.
void SubDwordPackingPass::FoldReadOther() {
    for (McBlock* block : blockOrder_) {
        for (McInst* y : block->Insts()) {
            if (!y->Is(VReadOtherB32)) {
                continue;
            }
            const McOperand* d = y->GetDst();
            const PackValueInfo* info = IsVectorValue(d) ? InfoOf(d) : nullptr;
            if (!info || !info->localOnly || info->users.Size() != 1) {
                continue;
            }
            McInst* u = info->users[0];
            McVopInst* vu = u->AsVectorAlu();
            if (!vu || !u->Block() || !vu->AllowsLaneModifiers() || u->IsCompare() || !HasShortForm(*u) ||
                vu->HasNarrowDst() || u->Row().dstSize != 4 || vu->HasOutputModifiers() || u->NumDsts() != 1) {
                continue;
            }
            const McDataType type = u->Row().srcType;
            if (type == McDataType::Signed) {
                continue;
            }
            const McOp fused = type == McDataType::Float ? VAluOtherF32 : VAluOtherB32;
            const uint32_t fixed = u->FixedSrcCount();
            int32_t other = -1;
            // The lane read must supply the first operand, or the second if the operation is
            // commutative. `other` is the slot of the remaining operand, and stays -1 for a
            // one-source operation.
            if (fixed == 2) {
                if (u->GetSrc(0) == d && u->GetSrcByteOffset(0) == 0) {
                    other = 1;
                } else if (u->Row().commutative && u->GetSrc(1) == d && u->GetSrcByteOffset(1) == 0) {
                    other = 0;
                } else {
                    continue;
                }
                if (u->GetSrcByteOffset(static_cast<uint32_t>(other)) % 4 != 0 ||
                    u->SrcPartialReadKind(static_cast<uint32_t>(other)) != McExtension::None ||
                    u->SrcNegated(static_cast<uint32_t>(other)) || u->SrcAbs(static_cast<uint32_t>(other))) {
                    continue;
                }
            } else if (fixed != 1 || u->GetSrc(0) != d || u->GetSrcByteOffset(0) != 0) {
                continue;
            }
            if (u->SrcNegated(other == 1 ? 0 : 1) || u->SrcAbs(other == 1 ? 0 : 1)) {
                continue;
            }
            McInst* f = y->Clone(compiler_);
            f->SetOpcode(fused);
            auto* lane = f->As<McLaneOtherInst>();
            lane->aluOpcode = u->Opcode();
            f->SetDstOperand(0, u->GetDst());
            for (uint32_t s = 0; s < 4 && s < y->NumSrcs(); ++s) {
                f->CopySrcFrom(s, *y, s);
            }
            // Slots 0 to 3 belong to the lane read, so the reader's remaining operand goes into
            // slot 4.
            if (other >= 0) {
                f->CopySrcFrom(4, *u, static_cast<uint32_t>(other));
            }
            f->sourcePos = u->sourcePos;
            // The fused instruction stands at the reader's place, because the remaining operand
            // may be defined after the lane read.
            InsertInstAfter(u, f);
            u->RemoveAndDestroy();
            y->RemoveAndDestroy();
            changed_ = true;
        }
    }
}

}  // namespace yub::sc
