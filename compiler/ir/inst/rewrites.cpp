// Small rewrites that change an instruction in place, so that its readers stay attached.

#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Yields a value only if the channels in the instruction's write mask read one scalar constant;
// otherwise the result is empty, which ShouldSwapSources treats as "not a constant".
std::optional<float> ScalarConstant(const ScInst& inst, int index) {
    LiteralComponent constant;
    if (!inst.GetSrcScalarConstant(index, inst.writeMask, constant)) {
        return std::nullopt;
    }
    return constant.AsFloat();
}

// The factors that a source or output modifier can stand for.
bool IsModifierFactor(float value) {
    return std::fabs(value) == 1.0f || std::fabs(value) == 2.0f;
}

bool ReadsConstantKind(const ScInst& inst, int index) {
    return inst.GetOperandDef(index) && IsConstantKind(inst.SrcKind(index));
}

// Decides whether the constant should move to source 2. With two constants, a factor of 1 or 2 in
// magnitude goes second: 2.0 and 3.0 are swapped, while 3.0 and 2.0 stay, so a repeated call does
// not swap them back. A NaN in either place blocks the swap.
bool ShouldSwapSources(const ScInst& inst) {
    const std::optional<float> first = ScalarConstant(inst, 1);
    const std::optional<float> second = ScalarConstant(inst, 2);
    if (std::isnan(first.value_or(0)) || std::isnan(second.value_or(0))) {
        return false;
    }
    if (!first) {
        return ReadsConstantKind(inst, 1) && !ReadsConstantKind(inst, 2);
    }
    return !second || (IsModifierFactor(*first) && !IsModifierFactor(*second));
}

// Takes back the use that `user` made of `def` through a source that is gone.
void ReleaseDef(ScInst& user, ScInst* def) {
    // The reader is removed and the count lowered first, so that RemoveIfUnused judges the
    // definition without this use.
    if (def) {
        def->users.Remove(&user);
        def->DropUse();
        def->RemoveIfUnused(false);
    }
}

// The source with the modifiers that are in effect.
OperandRecord EffectiveSrc(const ScInst& inst, int index) {
    OperandRecord src = inst.Src(index);
    src.negate = inst.SrcNegate(index);
    src.abs = inst.SrcAbs(index);
    return src;
}

// There are no "less" opcodes in the result: a < b becomes b > a, reported through the swap flag.
// Zero and NonZero share the integer equality opcodes and rely on the caller to supply a literal 0
// as second source.
CompareOpcode SetCompareFor(CompareCondition condition) {
    using enum CompareCondition;
    switch (condition) {
    case FloatEqual: return {IrOp::SetEqF32, false};
    case FloatNotEqual: return {IrOp::SetNeF32, false};
    case FloatGreater:
    case FloatLess: return {IrOp::SetGtF32, condition == FloatLess};
    case FloatGreaterEqual:
    case FloatLessEqual: return {IrOp::SetGeF32, condition == FloatLessEqual};
    case Zero:
    case IntEqual: return {IrOp::CmpEqI32, false};
    case SignedGreater:
    case SignedLess: return {IrOp::CmpGtI32, condition == SignedLess};
    case SignedGreaterEqual:
    case SignedLessEqual: return {IrOp::CmpGeI32, condition == SignedLessEqual};
    case UnsignedGreater:
    case UnsignedLess: return {IrOp::CmpGtU32, condition == UnsignedLess};
    case UnsignedGreaterEqual:
    case UnsignedLessEqual: return {IrOp::CmpGeU32, condition == UnsignedLessEqual};
    default: YUB_ASSERT(condition == NonZero || condition == IntNotEqual); return {IrOp::CmpNeI32, false};
    }
}

}  // namespace

void ScInst::CanonicalizeCommutative() {
    // The two indexed accesses are excluded whatever the opcode table says, so their sources keep
    // their positions.
    if (compiler->Target().GetOpcodeTable().IsCommutative(Opcode()) && !Is(IrOp::LoadIndexed, IrOp::StoreIndexed) &&
        ShouldSwapSources(*this)) {
        SwapOperands(1, 2);
    }
}

// Turns the instruction into a move in place. With keepOthers the other sources are cleared but
// their definitions are not released, so the caller remains responsible for those uses.
void ScInst::ReplaceByMoveOfSrc(int index, bool keepOthers) {
    // Copied before anything is cleared, with its modifiers resolved under the old opcode. The
    // operand is then emptied ahead of the loop so that the definition the move will read is not
    // released.
    const OperandRecord moved = EffectiveSrc(*this, index);
    EmptyOperand(index);
    for (int i : OwnSrcIndices()) {
        if (!keepOthers) {
            ReleaseDef(*this, std::exchange(Src(i).def, nullptr));
        }
        ClearOperand(i);
    }
    ChangeOpcode(IrOp::Mov);
    Src(1) = moved;
}

ScInst* ScInst::CopySrcToMove(int index) {
    ScInst* move = Create(IrOp::Mov, compiler);
    move->SetFreshTempDst();
    move->SetFlag(InstFlag::FeedsOutput, HasFlag(InstFlag::FeedsOutput));
    move->srcPos = srcPos;
    // The move writes just the channels that are read and leaves them in place, so this
    // instruction keeps its swizzle. A source read as yyyy gives a move of y to y, still read as
    // yyyy.
    move->writeMask = SwizzleReadMask(GetSrcSwizzle(index));
    move->ReplaceOperandDef(1, GetOperandDef(index));
    move->SetSrcSwizzle(1, IdentitySwizzleForMask(move->writeMask));
    // The modifiers are transferred, not copied. Left on both instructions, a negation would be
    // applied twice and cancel out.
    move->SetSrcNegate(1, std::exchange(Src(index).negate, false));
    move->SetSrcAbs(1, std::exchange(Src(index).abs, false));
    block->InsertInstBefore(this, move);
    ReplaceOperandDef(index, move);
    return move;
}

// On false nothing has changed. On true the other sources have been released, which can remove
// their definitions.
bool ScInst::MoveOfSrc1IfCompatible() {
    if (!PrecisionCompatible(this, GetOperandDef(1))) {
        return false;
    }
    ReplaceByMoveOfSrc(1, false);
    return true;
}

// Folds one channel and, for an integer add or subtract, also settles the carry that the following
// instruction projects.
bool ScInst::FoldChannelWithCarry(uint32_t& out, const uint32_t* srcs) {
    if (Is(IrOp::AddI32, IrOp::SubI32) && next && next->HasOpFlag(OpFlag::Project) && next->WritesPlainRegister()) {
        // Unsigned wrap-around reveals the carry: 0xFFFFFFFF + 1 gives 0, which is below the first
        // source, so the carry is 1. For a subtract, 3 - 5 borrows because 3 < 5.
        const bool carry = Is(IrOp::AddI32) ? srcs[1] + srcs[2] < srcs[1] : srcs[1] < srcs[2];
        next->ChangeOpcode(IrOp::Mov);
        if (!Cfg()->IsDefLinked()) {
            next->SetOperandDef(1, nullptr);
        }
        next->SetSrcIntLiteral(1, carry);
    }
    return opInfo->FoldChannel(out, srcs, *compiler);
}

// Changes only the opcode and leaves the sources in place. For integers, the new ordered compare
// is the negation once the sources are exchanged as well: 5 > 3 holds, and 3 >= 5 does not. The
// equality pairs need no exchange. Other opcodes are untouched.
void ScInst::MirrorCompareOpcode() {
    using enum IrOp;
    switch (Opcode()) {
    case CmpEqF32: SetOpcode(CmpNeF32); break;
    case CmpNeF32: SetOpcode(CmpEqF32); break;
    case CmpGtF32: SetOpcode(CmpGeF32); break;
    case CmpGeF32: SetOpcode(CmpGtF32); break;
    case CmpEqI32: SetOpcode(CmpNeI32); break;
    case CmpNeI32: SetOpcode(CmpEqI32); break;
    case CmpGtI32: SetOpcode(CmpGeI32); break;
    case CmpGeI32: SetOpcode(CmpGtI32); break;
    case CmpGtU32: SetOpcode(CmpGeU32); break;
    case CmpGeU32: SetOpcode(CmpGtU32); break;
    default: break;
    }
}

// Rebuilds a branch compare as an instruction that writes its outcome to x of a temp numbered by
// its own id. It ends up outside any block, so the caller must insert it again.
void ScInst::ConvertToSetCompare() {
    // Sources, id and condition are all read before Reconstruct, which sets the instruction up
    // anew.
    const OperandRecord left = Src(1);
    const OperandRecord right = Src(2);
    const bool testsOneValue = NumSrcs() == 1;
    const auto number = static_cast<int32_t>(id);
    const CompareOpcode compare = SetCompareFor(GetCompareCondition(this));
    ++Cfg()->setCompareConversions;
    if (auto* header = block->As<ScIfHeader>()) {
        // The header must not go on naming an instruction that is about to leave the block.
        header->cond = nullptr;
    }
    RemoveFromList();

    Reconstruct(compare.opcode);
    SetOperandNumKind(0, number, OperandKind::Temp);
    writeMask = "x";
    Src(1) = left;
    // A test of one value becomes a compare with 0, to match the opcode chosen for Zero and
    // NonZero.
    if (testsOneValue) {
        SetSrcIntLiteral(2, 0);
    } else {
        Src(2) = right;
    }
    if (compare.swapSources) {
        SwapOperands(1, 2);
    }
}

// Source 1 is the value for a set compare and source 2 the value for zero. The instruction is
// taken out of its list and must be inserted again by the caller; destination, mask and
// FeedsOutput are carried across the rebuild.
void ScInst::CompareToSelect(ScInst* compare, Swizzle swizzle, bool integerSelect) {
    const OperandRecord dst = Dst();
    const OperandRecord ifSet = EffectiveSrc(*this, 1);
    const OperandRecord ifZero = EffectiveSrc(*this, 2);
    const WriteMask mask = writeMask;
    const bool feedsOutput = HasFlag(InstFlag::FeedsOutput);
    RemoveFromList();

    if (compare->IsLiteralChannel(swizzle[0])) {
        ++Cfg()->selectsFolded;
        // The mask drops bit 31, so -0.0, with bits 0x80000000, counts as zero just like 0.0,
        // while 1.0 counts as set.
        const bool set = (compare->LiteralBits(swizzle[0]) & LowMask(31)) != 0;
        Reconstruct(IrOp::Mov);
        Src(1) = set ? ifSet : ifZero;
        // The source not chosen loses its reader here; in the other branch both remain in use.
        ReleaseDef(*this, set ? ifZero.def : ifSet.def);
    } else {
        ++Cfg()->selectsMade;
        Reconstruct(integerSelect ? IrOp::SelectEqI32 : IrOp::SelectEqF32);
        SetSrc1FromDef(compare);
        SetSrcSwizzle(1, swizzle);
        // The select takes the value for zero first, so the two sources change order: old source 2
        // becomes source 2 and old source 1 becomes source 3.
        Src(2) = ifZero;
        Src(3) = ifSet;
    }
    Dst() = dst;
    writeMask = mask;
    SetFlag(InstFlag::FeedsOutput, feedsOutput);
}

}  // namespace yub::sc
