/*
 * Folds a compare, its AND with 1 and the integer-to-float conversion into one compare that gives
 * 1.0 or 0.0 itself. A first pass checks every user of the compare and gathers the conversions,
 * since a single user of another shape forbids the change. Only then does a second pass change the
 * opcode and point the readers of the conversions at the compare, composing the selectors on the
 * way. The bypassed masks and conversions are not unlinked here.
 */
#include "compiler/vliw/target/opcode_chains.h"

#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

std::optional<IrOp> FloatCompareOf(IrOp op) {
    switch (op) {
    case IrOp::CmpEqF32: return IrOp::SetEqF32;
    case IrOp::CmpGtF32: return IrOp::SetGtF32;
    case IrOp::CmpGeF32: return IrOp::SetGeF32;
    case IrOp::CmpNeF32: return IrOp::SetNeF32;
    default: return std::nullopt;
    }
}

bool IsLiteralHolder(const ScInst* def) {
    return def && def->IsLiteralDef();
}

// Whether every channel that the mask writes reads the integer 1 from source 2.
bool MasksWithOne(const ScInst& mask) {
    // The caller has already established that source 2 is a literal, so it is used without a null
    // check. A component above 3 names no channel and fails. The test is on raw bits, so a float
    // 1.0 does not pass.
    const ScInst* literal = mask.GetOperandDef(2);
    for (int c : mask.writeMask.Written()) {
        const int component = mask.GetSrcSwizzleComp(2, c);
        if (component > 3 || !literal->IsLiteralChannel(component) || literal->LiteralBits(component) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool VliwCollapseOpcodeChain(ScInst& compare) {
    const std::optional<IrOp> floatCompare = FloatCompareOf(compare.Opcode());
    if (!floatCompare) {
        return false;
    }
    std::vector<ScInst*> conversions;
    for (ScInst* mask : compare.users) {
        if (!mask->Is(IrOp::And) || mask->HasTiedSrc()) {
            return false;
        }
        if (!IsLiteralHolder(mask->GetOperandDef(2))) {
            if (!IsLiteralHolder(mask->GetOperandDef(1))) {
                return false;
            }
            // AND gives the same value either way round, so the swap may stay even if a later
            // check returns false.
            mask->SwapOperands(1, 2);
        }
        if (!MasksWithOne(*mask)) {
            return false;
        }
        for (ScInst* conversion : mask->users) {
            if (!conversion->Is(IrOp::CvtI32ToF32, IrOp::CvtU32ToF32) || conversion->HasTiedSrc()) {
                return false;
            }
            conversions.push_back(conversion);
        }
    }
    // All users have passed by now. From here a true result is 1.0 instead of all ones, which a
    // reader outside the chain would misread.
    compare.SetOpcode(*floatCompare);
    const TargetOpcodeTable& table = compare.compiler->Target().GetOpcodeTable();
    // Each new move goes directly after the compare, so walking backwards leaves the moves in list
    // order.
    for (auto w = conversions.rbegin(); w != conversions.rend(); ++w) {
        ScInst* conversion = *w;
        const ScInst* mask = conversion->GetOperandDef(1);
        const std::vector<ScInst*> readers(conversion->users.begin(), conversion->users.end());
        for (auto x = readers.rbegin(); x != readers.rend(); ++x) {
            ScInst* reader = *x;
            // Sources count from 1, so 0 means that no source but the tied one can still read the
            // conversion.
            int src = 0;
            for (int i : reader->SrcIndices()) {
                if (reader->GetOperandDef(i) == conversion && !(reader->HasTiedSrc() && i == reader->srcCount)) {
                    src = i;
                    break;
                }
            }
            const bool direct = src != 0;
            if (!direct) {
                if (reader->GetTiedDef() != conversion) {
                    continue;
                }
                src = reader->srcCount;
            }
            // Reader to conversion, conversion to mask, mask to compare.
            Swizzle composed = reader->GetSrcSwizzle(src);
            for (int p = 0; p < 4; ++p) {
                if (composed.Uses(p)) {
                    // If the reader selects y, the conversion takes its y from z and the mask its
                    // z from x, the reader ends up selecting x of the compare. A one-channel
                    // conversion is followed through its w selector instead.
                    const int j = table.IsOneChannel(conversion->Opcode()) ? kChannelW : composed[p];
                    composed[p] = mask->GetSrcSwizzleComp(1, conversion->GetSrcSwizzleComp(1, j));
                }
            }
            if (direct) {
                reader->ReplaceOperandDef(src, &compare);
                reader->SetSrcSwizzle(src, composed);
            } else if (SwizzleIsXyz(composed)) {
                reader->SetTiedDef(&compare);
                reader->SetSrcSwizzle(src, composed);
            } else {
                // The tied source reads in place: a move puts the channels where the reader wants them.
                ScInst* move = ScInst::Create(IrOp::Mov, compare.compiler);
                move->SetFreshTempDst();
                move->writeMask = conversion->writeMask;
                move->ReplaceOperandDef(1, &compare);
                move->srcCount = std::max(move->srcCount, 1);
                move->SetSrcSwizzle(1, composed);
                move->srcPos = compare.srcPos;
                move->SetFlag(InstFlag::FeedsOutput, compare.HasFlag(InstFlag::FeedsOutput));
                compare.block->InsertInstAfter(&compare, move);
                reader->SetTiedDef(move);
            }
        }
    }
    return true;
}

}  // namespace yub::sc
