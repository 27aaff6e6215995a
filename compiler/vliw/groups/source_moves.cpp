#include "compiler/vliw/groups/source_moves.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// A move goes right before its reader, but not between the reader and the fetches that are issued with it.
void InsertBefore(ScInst& inst, ScInst* move, const ScInst* value) {
    ScBlock& block = *inst.block;
    if (!inst.HasOpFlag(OpFlag::Fetch)) {
        block.InsertInstBefore(&inst, move);
        return;
    }
    ScInst* at = inst.prev;
    while (at && at->HasOpFlag(OpFlag::Fetch) && at != value) {
        at = at->prev;
    }
    if (at) {
        block.InsertInstAfter(at, move);
    } else {
        block.InsertInstAtTop(move);
    }
}

bool ReadsInPlace(Swizzle swizzle) {
    for (int p = 0; p < 4; ++p) {
        if (swizzle.Uses(p) && swizzle[p] != p) {
            return false;
        }
    }
    return true;
}

void ReadThrough(ScInst& inst, int src, bool tied, ScInst* move) {
    if (tied) {
        inst.SetTiedDef(move);
    } else {
        inst.ReplaceOperandDef(src, move);
    }
}

}  // namespace

ScInst* VliwInsertSourceMove(ScInst& inst, int src, bool inPlace) {
    const bool tied = inst.HasTiedSrc() && src == inst.srcCount;
    ScInst* value = inst.GetOperandDef(src);
    const bool pair = VliwRowOf(inst).unitClass == VliwUnitClass::ChannelPair;
    ScInst* move = ScInst::Create(pair ? IrOp::MovF64 : IrOp::Mov, inst.compiler);
    move->SetFreshTempDst();
    move->srcPos = inst.srcPos;
    const Swizzle swizzle = inst.GetSrcSwizzle(src);
    move->writeMask = SwizzleReadMask(swizzle);
    move->ReplaceOperandDef(1, value);
    move->srcCount = std::max(move->srcCount, 1);
    move->SetSrcSwizzle(1, IdentitySwizzleForMask(move->writeMask));
    const ChannelFlags used = move->writeMask.Written();
    move->placedChannels = used;
    if (pair && used.Has(kChannelZ) && used.Has(kChannelW)) {
        move->SetSrcSwizzle(1, Swizzle(2, 3, 4, 4));
        move->placedChannels = ChannelFlags("xy");
    }
    move->SetSrcNegate(1, std::exchange(inst.Src(src).negate, false));
    move->SetSrcAbs(1, std::exchange(inst.Src(src).abs, false));
    ReadThrough(inst, src, tied, move);

    // The cache keeps what it records for the life of the block; a move of it serves only while it stands in the
    // block, before the instructions that the rewrites still walk.
    ScBlock& block = *inst.block;
    ScInst* known = block.InternInst(move);
    const uint32_t count = used.Count();
    const bool partial = count > 1 && count < 4;
    // The in-place form rewrites the move it returns to apply the reader's swizzle. An earlier move serves only
    // when that rewrite leaves it as it is, every read position reading its own channel; otherwise the earlier
    // reader would find its value moved to other channels.
    const bool rewritten = inPlace && (partial || !ReadsInPlace(swizzle));
    ScInst* result = move;
    if (!rewritten && known != move && known->IsLinked() && known->block == &block) {
        for (int other : inst.SrcIndices()) {
            if (inst.GetOperandDef(other) == move) {
                ReadThrough(inst, other, tied && other == inst.srcCount, known);
            }
        }
        result = known;
    } else {
        ++inst.compiler->GetCfg().insertedSourceMoves;
        InsertBefore(inst, move, value);
    }
    result->SetFlag(InstFlag::FeedsOutput,
                    result->HasFlag(InstFlag::FeedsOutput) || inst.HasFlag(InstFlag::FeedsOutput));
    return result;
}

ScInst* VliwInsertSourceMoveKeepChannels(ScInst& inst, int src) {
    const Swizzle swizzle = inst.GetSrcSwizzle(src);
    ScInst* move = VliwInsertSourceMove(inst, src, true);
    move->SetSrcSwizzle(1, swizzle);
    WriteMask written = WriteMask::FromWord(0x01010101);
    Swizzle inPlace = kUnusedSwizzle;
    for (int p = 0; p < 4; ++p) {
        if (swizzle.Uses(p)) {
            written.Write(p);
            inPlace[p] = static_cast<uint8_t>(p);
        }
    }
    move->writeMask = written;
    inst.SetSrcSwizzle(src, inPlace);
    return move;
}

ScInst* VliwSplitByChannel(ScInst& inst, bool resolvePartialWrites) {
    if (inst.HasTiedSrc() && inst.GetSrcSwizzle(inst.srcCount) == kUnusedSwizzle) {
        inst.RemoveTiedSrc();
    }
    ScInst* first = nullptr;
    const ChannelFlags written = inst.writeMask.Written();
    int left = written.Count();
    for (int c : written) {
        ScInst* piece = &inst;
        if (left-- < 2) {
            inst.writeMask = WriteMask::Only(c);
            inst.ClearUnreadSrcComponents();
        } else {
            piece = inst.Clone();
            piece->writeMask = WriteMask::Only(c);
            piece->RegisterAsUser();
            piece->ClearUnreadSrcComponents();
            inst.block->InsertInstBefore(&inst, piece);
            // Each piece takes the channels of the pieces before it through its tied source, so that the
            // instruction, the last piece, still defines every channel that its readers read.
            if (inst.HasTiedSrc()) {
                piece->SetTiedDef(inst.GetTiedDef());
                piece->SetSrcSwizzle(piece->srcCount, inst.GetSrcSwizzle(inst.srcCount));
            } else if (piece->HasTiedSrc()) {
                piece->RemoveTiedSrc();
            }
            inst.SetTiedDef(piece);
            inst.SetSrcSwizzle(inst.srcCount, kIdentitySwizzle);
            first = first ? first : piece;
        }
        if (!resolvePartialWrites) {
            continue;
        }
        for (int src : piece->OwnSrcIndices()) {
            ScInst* def = piece->GetOperandDef(src);
            if (!def) {
                continue;
            }
            Swizzle swizzle = piece->GetSrcSwizzle(src);
            SrcModifiers modifiers;
            ScInst* resolved = ScInst::ResolveReadDef(def, swizzle, &modifiers);
            // A move of a constant-cache read stays: the piece's other reads may hold the windows it needs.
            if (!resolved || resolved == def || (piece->NumSrcs() > 2 && modifiers.abs) || resolved->WritesKcKind()) {
                continue;
            }
            piece->ReplaceOperandDef(src, resolved);
            piece->SetSrcSwizzle(src, swizzle);
            if (piece->IsPhi() || !piece->SrcAbs(src)) {
                piece->SetSrcNegate(src, modifiers.negate != piece->Src(src).negate);
                piece->SetSrcAbs(src, modifiers.abs);
            }
        }
    }
    return first;
}

}  // namespace yub::sc
