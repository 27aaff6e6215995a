// The steps that the handlers share: copies of sources into other register files, extracts of parts of registers,
// and the replacement of modified moves.

#include "compiler/containers/arena_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// How many instructions before a use a 64-bit constant that some move already holds is looked for.
constexpr uint32_t kWideConstantSearch = 15;

// Word 0 is the low half and word 1 the high half, so 0x1122334455667788 gives 0x55667788, then
// 0x11223344. Later words are 0, which also keeps the shift below 64, where it would be undefined.
uint32_t WordOf(uint64_t bits, uint32_t index) {
    return index < 2 ? Low32(bits >> (32 * index)) : 0;
}

// A v_mov_b64 of the constant close before `inst`, whose result something reads.
McInst* FindWideConstantMove(const McInst& inst, uint64_t value) {
    uint32_t seen = 0;
    // The search looks at what earlier instructions read, not at the moves themselves. A constant
    // that one of the 15 instructions above already reads is available here too, even if its move
    // lies much further up. Phis end the walk.
    for (McInst* before = inst.Prev(); before && !before->IsPhi() && seen < kWideConstantSearch;
         before = before->Prev(), ++seen) {
        for (uint32_t u = 0; u < before->NumSrcs(); ++u) {
            McInst* def = before->SrcDef(u);
            // Access sizes of 5 to 8 bytes round up to two dwords.
            const bool readsPair =
                (before->GetSrcAccessSize(u) + 3) / 4 == 2 && before->SrcKind(u) == McOperandKind::VirtualVector;
            if (readsPair && def && def->Is(McOp::VMovB64) && def->GetDst()->Dwords() == 2 && def->SrcIsImm(0) &&
                def->GetSrc(0)->Dwords() == 2 && def->SrcImm64(0) == value) {
                return def;
            }
        }
    }
    return nullptr;
}

}  // namespace

void PointSrcAt(McInst& inst, uint32_t i, McOperand* operand, uint32_t byteOffset, uint32_t accessSize) {
    // The kind of extension is read before the slice is overwritten. Only a sign extension is
    // carried over; any other kind becomes None.
    const bool signExtends = inst.SrcPartialReadKind(i) == McExtension::Sign;
    inst.SetSrcSlice(i, operand, byteOffset, accessSize, signExtends ? McExtension::Sign : McExtension::None);
}

// For replacements that already hold exactly the value wanted: the source reads all of the operand
// from byte 0, and any earlier offset or extension is dropped.
void SetWholeSrc(McInst& inst, uint32_t i, McOperand* operand) {
    inst.SetSrcSlice(i, operand, 0, operand->size, McExtension::None);
}

// Puts a copy of source i in vector registers right before the instruction and makes the source
// read the copy. Depending on size and modifiers this is one dword move, a 64-bit constant move
// that may be shared, or a move per dword joined by a merge. With moveAbs or moveNeg the modifier
// goes to the move as well. An absent source is left alone.
void McLoweringVisitor::MoveSrcToVgpr(McInst& inst, uint32_t i, bool moveAbs, bool moveNeg) {
    McOperand* src = inst.GetSrc(i);
    if (!src) {
        return;
    }
    const uint32_t size = inst.GetSrcAccessSize(i);
    const uint32_t offset = inst.GetSrcByteOffset(i);
    if (size < 4) {
        McInst* move = Make(McOp::VMovB32);
        FreshDst(*move, 0, McOperandKind::VirtualVector);
        if (src->IsImmediate()) {
            move->SetSrcImm(0, Low32(src->bits));
        } else {
            // The whole dword around the bytes is copied and the position within it is kept. Two
            // bytes at offset 6 copy the dword at 4, and the source then reads the copy from byte
            // 2.
            move->SetSrcSlice(0, src, AlignDown(offset, 4), 4);
        }
        InsertInstBefore(&inst, move);
        PointSrcAt(inst, i, move->GetDst(), offset % 4, size);
        return;
    }

    // The 64-bit constant move below carries no modifiers, so it only serves when none has to
    // leave the instruction. Otherwise the dword path takes over, where a move can hold them.
    const bool modifiersStay =
        !inst.IsVectorUnit() || ((!moveAbs || !inst.SrcAbs(i)) && (!moveNeg || !inst.SrcNegated(i)));
    if (size == 8 && src->IsImmediate() && modifiersStay) {
        const uint64_t value = src->bits;
        if (McInst* existing = inst.Is(McOp::VMovB64) ? nullptr : FindWideConstantMove(inst, value)) {
            // The move now has this instruction as a further reader, so it must no longer count as
            // a removable copy.
            existing->flags.Clear(McFlag::RemovableCopy);
            SetWholeSrc(inst, i, existing->GetDst());
            return;
        }
        McInst* move = Make(McOp::VMovB64);
        move->flags.Set(McFlag::RemovableCopy);
        FreshDst(*move, 0, McOperandKind::VirtualVector, 8);
        move->SetSrcImm64(0, value);
        InsertInstBefore(&inst, move);
        SetWholeSrc(inst, i, move->GetDst());
        return;
    }

    // One move a dword, however wide the source.
    const uint32_t dwords = size / 4;
    ArenaVector<McInst*> moves(compiler_.GetPassArena());
    for (uint32_t j = 0; j < dwords; ++j) {
        McInst* move = Make(McOp::VMovB32);
        moves.PushBack(move);
        move->flags.Set(McFlag::RemovableCopy);
        FreshDst(*move, 0, McOperandKind::VirtualVector);
        if (src->IsImmediate()) {
            move->SetSrcImm(0, WordOf(src->bits, j));
        } else {
            move->SetSrcSlice(0, src, offset + 4 * j, 4);
        }
        // The sign of a 64-bit float is the top bit of its second dword, so abs and neg belong on
        // that move alone; on the low dword they would flip or clear a bit of the mantissa.
        // Sources wider than two dwords keep their modifiers.
        const bool holdsSign = dwords == 1 || (dwords == 2 && j == 1);
        if (inst.IsVectorAlu() && i < McVopInst::kMaxModifiedSrcs && holdsSign) {
            if (moveAbs && inst.SrcAbs(i)) {
                move->SetSrcAbs(0, true);
                // Each modifier moved is cleared here, or it would apply twice, and two negations
                // would cancel out.
                inst.SetSrcAbs(i, false);
            }
            if (moveNeg && inst.SrcNegated(i)) {
                move->SetSrcNegated(0, true);
                inst.SetSrcNegated(i, false);
            }
        }
        InsertInstBefore(&inst, move);
    }
    if (dwords == 1) {
        SetWholeSrc(inst, i, moves[0]->GetDst());
        return;
    }
    McInst* merge = Make(McOp::Merge);
    FreshDst(*merge, 0, McOperandKind::VirtualVector, 4 * dwords);
    for (uint32_t j = 0; j < dwords; ++j) {
        merge->SetSrc(j, moves[j]->GetDst());
    }
    InsertInstBefore(&inst, merge);
    SetWholeSrc(inst, i, merge->GetDst());
}

// A single 32-bit move, so the source must fit one dword. The move takes over the slice as it was
// read, and the instruction then reads the whole result.
void McLoweringVisitor::MoveSrcToSgpr(McInst& inst, uint32_t i) {
    McInst* move = Make(McOp::SMovB32);
    move->flags.Set(McFlag::RemovableCopy);
    FreshDst(*move, 0, McOperandKind::VirtualScalar);
    move->CopySrcFrom(0, inst, i);
    InsertInstBefore(&inst, move);
    SetWholeSrc(inst, i, move->GetDst());
}

// As MoveSrcToSgpr, but fixed to source 1 and with a result of the M0 kind.
void McLoweringVisitor::MoveSrc1ToSpecialSgpr(McInst& inst) {
    McInst* move = Make(McOp::SMovB32);
    move->flags.Set(McFlag::RemovableCopy);
    FreshDst(*move, 0, McOperandKind::VirtualM0);
    move->CopySrcFrom(0, inst, 1);
    InsertInstBefore(&inst, move);
    SetWholeSrc(inst, 1, move->GetDst());
}

// Source i must be present. The result is an 8-byte lane mask, made by one s_mov_b64 when the
// constant can be encoded inline and by a merge of two dwords otherwise.
void McLoweringVisitor::MaterializeImm64Src(McInst& inst, uint32_t i) {
    McOperand* src = inst.GetSrc(i);
    // A 32-bit inline constant is sign-extended to 64 bits, so the value must equal the extension
    // of its own low half. All ones passes as -1; 0x00000000FFFFFFFF does not, and goes through
    // the merge.
    const bool inlineWide = src->IsImmediate() &&
                            static_cast<int64_t>(src->bits) == static_cast<int32_t>(Low32(src->bits)) &&
                            Isa().IsInlineConstant(Low32(src->bits));
    McInst* move = Make(inlineWide ? McOp::SMovB64 : McOp::Merge);
    FreshDst(*move, 0, McOperandKind::VirtualLaneMask, 8);
    if (inlineWide) {
        move->CopySrcFrom(0, inst, i);
    } else {
        const uint32_t offset = inst.GetSrcByteOffset(i);
        move->SetSrcSlice(0, src, offset, 4);
        move->SetSrcSlice(1, src, offset + 4, 4);
    }
    InsertInstBefore(&inst, move);
    SetWholeSrc(inst, i, move->GetDst());
}

// The merge is as wide as the access but gets exactly two dwords, so the source has to be 8 bytes.
// A register source works as well as an immediate.
void McLoweringVisitor::SplitImm64ToScalarPair(McInst& inst, uint32_t i) {
    McOperand* src = inst.GetSrc(i);
    McInst* merge = Make(McOp::Merge);
    FreshDst(*merge, 0, McOperandKind::VirtualScalar, inst.GetSrcAccessSize(i));
    for (uint32_t half = 0; half < 2; ++half) {
        McInst* move = Make(McOp::SMovB32);
        FreshDst(*move, 0, McOperandKind::VirtualScalar, 4);
        if (src->IsImmediate()) {
            move->SetSrcImm(0, WordOf(src->bits, half));
        } else {
            move->SetSrcSlice(0, src, inst.GetSrcByteOffset(i) + 4 * half, 4);
        }
        InsertInstBefore(&inst, move);
        merge->SetSrc(half, move->GetDst());
    }
    InsertInstBefore(&inst, merge);
    SetWholeSrc(inst, i, merge->GetDst());
}

// Lets an instruction that now writes scalar registers still feed readers that expect the old
// result. The merge takes over the old operand, so no reader has to change, and the instruction
// gets a fresh scalar one.
void McLoweringVisitor::ScalarDstToVector(McInst& inst) {
    McOperand* result = inst.GetDst(0);
    const uint32_t size = result->size;
    McInst* merge = Make(McOp::Merge);
    merge->SetDstOperand(0, result);
    McOperand* scalar = FreshDst(inst, 0, McOperandKind::VirtualScalar, size);
    // Inserting after the last one placed keeps the order: for 8 bytes, the instruction, the move
    // of dword 0, the move of dword 1, the merge.
    McInst* last = &inst;
    for (uint32_t offset = 0; offset < size; offset += 4) {
        McInst* move = Make(McOp::VMovB32);
        FreshDst(*move, 0, McOperandKind::VirtualVector);
        move->SetSrcSlice(0, scalar, offset, 4);
        InsertInstAfter(last, move);
        merge->AppendSrc(McValue(move->GetDst()));
        last = move;
    }
    InsertInstAfter(last, merge);
}

bool McLoweringVisitor::MatchesExtract3(const McInst& candidate, const McOperand* operand, uint32_t byteOffset,
                                        uint32_t imm1, uint32_t imm2) {
    return candidate.GetSrc(0) == operand && candidate.GetSrcByteOffset(0) == byteOffset && candidate.SrcIsImm(1) &&
           candidate.SrcImm(1) == imm1 && candidate.SrcIsImm(2) && candidate.SrcImm(2) == imm2;
}

// The reversed shifts take the amount as source 0 and the value as source 1, the other way round
// from the extracts.
bool McLoweringVisitor::MatchesShift2(const McInst& candidate, const McOperand* operand, uint32_t byteOffset,
                                      uint32_t imm0) {
    return candidate.GetSrc(1) == operand && candidate.GetSrcByteOffset(1) == byteOffset && candidate.SrcIsImm(0) &&
           candidate.SrcImm(0) == imm0;
}

// Returns an equal extract from the cache or makes one. A new one is not yet in the block: the
// caller inserts it. isNew is only ever set to false here, so the caller must start it as true.
McInst* McLoweringVisitor::FindOrMakeExtract3(McBlock* block, McOp opcode, McOperand* operand, bool& isNew,
                                              uint32_t byteOffset, uint32_t imm1, uint32_t imm2) {
    for (McInst* cached : extractCache_) {
        // A result from another block need not reach this one, so only extracts of the same block
        // are shared.
        if (cached && cached->Block() == block && cached->Is(opcode) &&
            MatchesExtract3(*cached, operand, byteOffset, imm1, imm2)) {
            isNew = false;
            return cached;
        }
    }
    McInst* extract = Make(opcode);
    FreshDst(*extract, 0, McOperandKind::VirtualVector);
    extract->SetSrcSlice(0, operand, byteOffset, 4);
    extract->SetSrcImm(1, imm1);
    extract->SetSrcImm(2, imm2);
    // The two latest extracts are kept, newest first; the older one drops out.
    extractCache_ = {extract, extractCache_[0]};
    return extract;
}

// Works as FindOrMakeExtract3 does, with a cache of its own: the caller starts isNew as true and
// inserts a new shift.
McInst* McLoweringVisitor::FindOrMakeShift2(McBlock* block, McOp opcode, McOperand* operand, bool& isNew,
                                            uint32_t byteOffset, uint32_t imm0) {
    for (McInst* cached : shiftCache_) {
        if (cached && cached->Block() == block && cached->Is(opcode) &&
            MatchesShift2(*cached, operand, byteOffset, imm0)) {
            isNew = false;
            return cached;
        }
    }
    McInst* shift = Make(opcode);
    FreshDst(*shift, 0, McOperandKind::VirtualVector);
    shift->SetSrcImm(0, imm0);
    shift->SetSrcSlice(1, operand, byteOffset, 4);
    shiftCache_ = {shift, shiftCache_[0]};
    return shift;
}

// Replaces a read of part of a dword by a read of a full dword that holds the extended value, so
// the source needs no extension afterwards.
void McLoweringVisitor::ExtractSrcSlice(McInst& inst, uint32_t i, McExtension extension) {
    McOperand* src = inst.GetSrc(i);
    const uint32_t size = inst.GetSrcAccessSize(i);
    const uint32_t offset = inst.GetSrcByteOffset(i);
    if (!src) {
        return;
    }
    if (src->IsImmediate()) {
        // A constant is extended here and now.
        inst.SetSrcImm(i, ExtractSubDwordValue(Low32(src->bits), extension, offset % 4, size));
        return;
    }
    const bool sign = extension == McExtension::Sign;
    const uint32_t bitOffset = 8 * (offset % 4);
    const uint32_t width = 8 * size;
    bool isNew = true;
    // Bytes that reach the top of the dword need only a right shift, others a bitfield extract.
    // Two bytes at offset 6 give bit 16 and width 16, so the dword at 4 is shifted by 16. One byte
    // at offset 5 gives bit 8 and width 8, which ends at 16 and takes the extract.
    McInst* extract = bitOffset + width == 32
                          ? FindOrMakeShift2(inst.Block(), sign ? McOp::VAshrrevI32 : McOp::VLshrrevB32, src, isNew,
                                             AlignDown(offset, 4), bitOffset)
                          : FindOrMakeExtract3(inst.Block(), sign ? McOp::VBfeI32 : McOp::VBfeU32, src, isNew,
                                               AlignDown(offset, 4), bitOffset, width);
    inst.SetSrcSlice(i, extract->GetDst(), 0, 4, McExtension::None);
    // A cached extract already stands in the block; inserting it again would break the list.
    if (isNew) {
        InsertInstBefore(&inst, extract);
    }
}

void McLoweringVisitor::LegalizeSrcSlices(McInst& inst) {
    // Sources past either bound are not looked at.
    const uint32_t count = std::min(inst.FixedSrcCount(), McVopInst::kMaxModifiedSrcs);
    for (uint32_t i = 0; i < count; ++i) {
        if (!inst.GetSrc(i)) {
            continue;
        }
        if (const McExtension extension = inst.SrcPartialReadKind(i); extension != McExtension::None) {
            ExtractSrcSlice(inst, i, extension);
        }
    }
}

// Rewrites a move with float modifiers as the maximum of the source with itself, which yields the
// same value and can carry the modifiers. Moves without them stay, except for a 16-bit one that
// reads an upper half.
void McLoweringVisitor::LowerModifiedMove(McInst& inst) {
    if (!lowerModifiedMoves) {
        return;
    }
    McVopInst& move = *inst.As<McVopInst>();
    McOp replacement;
    const bool modifiedHalf =
        move.Is(McOp::VMovB16) && (move.omod != 0 || move.clamp || move.SrcAbs(0) || move.SrcNegated(0));
    if (modifiedHalf) {
        // Without half selection the maximum cannot read an upper half, so the half is brought
        // down first. This changes the source of the move itself and so has to come before the
        // maximum copies it.
        if (!Isa().HasFeature(McFeature::HalfSelect) && move.GetSrcByteOffset(0) % 4 != 0) {
            ExtractSrcSlice(move, 0, McExtension::Zero);
        }
        replacement = McOp::VMaxF16;
    } else if (!move.NeedsFullFormForModifiers()) {
        // A move of a half that lies in the upper bytes of its dword: a shift brings it down.
        const uint32_t offset = move.GetSrcByteOffset(0);
        const McExtension extension = move.SrcPartialReadKind(0);
        if (!move.Is(McOp::VMovB16) || extension == McExtension::None || offset % 4 == 0) {
            return;
        }
        McInst* shift = Make(extension == McExtension::Sign ? McOp::VAshrrevI32 : McOp::VLshrrevB32);
        shift->SetDstOperand(0, move.GetDst());
        // For a half at byte 2 or 6 the amount is 16.
        shift->SetSrcImm(0, 8 * (offset % 4));
        shift->SetSrcSlice(1, move.GetSrc(0), AlignDown(offset, 4), 4);
        InsertInstBefore(&move, shift);
        Replace(move, *shift);
        return;
    } else {
        replacement = move.Is(McOp::VMovB32) ? McOp::VMaxF32 : move.Is(McOp::VMovB64) ? McOp::VMaxF64 : McOp::VMaxF16;
    }

    McVopInst& max = *Make(replacement)->As<McVopInst>();
    max.SetDstOperand(0, move.GetDst());
    max.clamp = move.clamp;
    max.halfMode = move.halfMode;
    max.omod = move.omod;
    max.minMaxMode = replacement == McOp::VMaxF32 ? MinMaxMode::Single : MinMaxMode::HalfOrDouble;
    // An output multiplier does not work together with denormal results, so the mode must flush
    // them when one is set.
    max.denormMode = move.omod != 0 ? DenormMode::FlushOutput : DenormMode::Any;
    // Both sources take the modifiers along: with neg, max(-x, -x) is -x.
    max.CopySrcFrom(0, move, 0);
    max.CopySrcFrom(1, move, 0);
    const McOperand* src = move.GetSrc(0);
    const bool inRegister = IsVectorKind(src->kind) || IsScalarKind(src->kind);
    // Registers and constants that need no literal can be used by the maximum directly; everything
    // else gets a copy.
    if (legalizeOperands && !inRegister && !(src->IsImmediate() && !move.SrcNeedsLiteral(0, Isa()))) {
        // The constant goes into a register by a plain move of its own; the maximum keeps the modifiers. A 16-bit
        // move has no form that takes a literal, so a 32-bit one stands in for it.
        McInst* copy = Make(move.Is(McOp::VMovB64) ? McOp::VMovB64 : McOp::VMovB32);
        // A 16-bit result still needs a full 4-byte register for the 32-bit move.
        FreshDst(*copy, 0, McOperandKind::VirtualVector, std::max<uint32_t>(max.GetDst()->size, 4));
        if (src->IsImmediate() && src->size < 8) {
            copy->SetSrcImm(0, Low32(src->bits));
        } else {
            copy->AssignSrc(0, move.Src(0).WithoutModifiers());
        }
        InsertInstBefore(&move, copy);
        // The access size stays that of the old source, so a 16-bit maximum reads just the low two
        // bytes of the copy. Both sources must move to the copy, or the maximum would compare two
        // different operands.
        const uint32_t size = max.GetSrcAccessSize(0);
        PointSrcAt(max, 0, copy->GetDst(), 0, size);
        PointSrcAt(max, 1, copy->GetDst(), 0, size);
    }
    // The copy was placed before the move first, so the maximum lands between the two, after the
    // value it reads.
    InsertInstBefore(&move, &max);
    Replace(move, max);
}

void McLoweringVisitor::MoveUnlessVgpr(McInst& inst, uint32_t i) {
    if (inst.GetSrc(i) && !IsVectorKind(inst.SrcKind(i))) {
        MoveSrcToVgpr(inst, i);
    }
}

// A partial read of a register goes through an extract, whose result is a vector register already
// and is extended as well; a plain move would leave the extension to the instruction.
void McLoweringVisitor::FixSrcInVgpr(McInst& inst, uint32_t i) {
    if (const McExtension extension = inst.SrcPartialReadKind(i); extension != McExtension::None) {
        ExtractSrcSlice(inst, i, extension);
    } else {
        MoveSrcToVgpr(inst, i);
    }
}

}  // namespace yub::sc
