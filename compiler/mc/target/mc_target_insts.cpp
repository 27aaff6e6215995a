// Which IR instructions the machine-instruction targets want, and what they allow them.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Sets only the opcode and the atomic operation. Operands are not added here, nor is the
// instruction placed in a block.
ScInst* MakeLdsAtomic(ScCompiler& compiler, IrOp opcode, AtomicOp operation) {
    ScInst* inst = ScInst::Create(opcode, &compiler);
    inst->EditPayload().memory.atomicOp = operation;
    return inst;
}

// The option that keeps the denormals of an opcode's result.
Option DenormalOption(IrOp opcode, LowerClass lowerClass) {
    // The wide classes follow the 64-bit option. CvtF64ToF32 is the exception, because its result
    // has only 32 bits and so falls under the 32-bit option.
    if ((lowerClass == LowerClass::Wide || lowerClass == LowerClass::WideTranscendental) &&
        opcode != IrOp::CvtF64ToF32) {
        return Option::KeepF64Denormals;
    }
    return IsInRange(opcode, IrOp::CvtF32ToF16, IrOp::CvtF32ToF16Up) ? Option::KeepF16Denormals
                                                                     : Option::KeepF32Denormals;
}

}  // namespace

// There are no opcodes here for Less and LessEqual. They use the greater-than forms with the
// operands exchanged: a < b comes back as CmpGt with `swap` set, to be evaluated as b > a.
// Equality gives the same result in either order, so it needs no swap.
CompareOpcode McTarget::SelectCompareOpcode(IlRelation relation, bool integer) const {
    bool swap = relation == IlRelation::LessEqual || relation == IlRelation::Less;
    switch (relation) {
    case IlRelation::NotEqual: return {integer ? IrOp::CmpNeI32 : IrOp::CmpNeF32, swap};
    case IlRelation::Equal: return {integer ? IrOp::CmpEqI32 : IrOp::CmpEqF32, swap};
    case IlRelation::GreaterEqual:
    case IlRelation::LessEqual: return {integer ? IrOp::CmpGeI32 : IrOp::CmpGeF32, swap};
    case IlRelation::Greater:
    case IlRelation::Less: return {integer ? IrOp::CmpGtI32 : IrOp::CmpGtF32, swap};
    }
    compiler_.Abort(ScStatus::InvalidProgram);
}

ScInst* McTarget::MakeLdsStore() {
    return MakeLdsAtomic(compiler_, IrOp::LdsAtomicU32, AtomicOp::Add);
}

ScInst* McTarget::MakeLdsUpdate() {
    return MakeLdsAtomic(compiler_, IrOp::LdsAtomicI32, AtomicOp::Max);
}

ScInst* McTarget::MakeOffchipAddress(ScOperand* ldsAddress, ScOperand* result) {
    return ScInst::CreateWith1Src(IrOp::Mov, result, "x", ldsAddress, "xxxx", &compiler_);
}

void McTarget::FixHighHalfSwizzle(ScInst& inst) {
    // The barycentrics are source 1 of a packed read, but source 2 of the other interpolations.
    int src = inst.Is(IrOp::ReadPackedInput) ? 1 : 2;
    const ScInst* def = inst.GetOperandDef(src);
    // The mask has to be exactly zw. A pair in x and y, or a source without a definition, keeps
    // its swizzle.
    if (def && def->HasOpFlag(OpFlag::Input) && def->writeMask == WriteMask("zw")) {
        inst.SetSrcSwizzle(src, "zwzw");
    }
}

bool McTarget::CanSaturate(IrOp opcode) const {
    using enum IrOp;
    // Integer operations that can clamp their result. They are let through before the property
    // test below, which is there to turn integer results away.
    if (IsOneOf(opcode, AddI32, AddU32, SubI32, SubU32, MulU24, MadU24, MulI24, MadI24)) {
        return true;
    }
    return !GetOpcodeTable().TestMask(opcode, {OpProperty::Integer, OpProperty::FloatToNonFloat}) &&
           opcode != FrexpF64 && !IsInterpolation(opcode);
}

// Only adds opcodes: whatever is not in these lists is left to the base generation's rule.
bool McTargetGen15::CanSaturate(IrOp opcode) const {
    using enum IrOp;
    return IsOneOf(opcode, SadU8, SadHiU8, SadU16, SadU32, MaskedSadU8, QuadSadU8, MaskedQuadSadU8) ||
           IsInRange(opcode, Reserved667, Reserved669) ||
           IsOneOf(opcode, AddI16, SubI16, AddU16, SubU16, MulU16, MulI16, MadU16, MadI16) ||
           IsOneOf(opcode, AddI8, SubI8, MulI8, AddU8, SubU8, MulU8) || McTarget::CanSaturate(opcode);
}

bool McTarget::AcceptsOutShift(int32_t shift, IrOp opcode) const {
    const TargetOpcode& row = GetOpcodeTable()[opcode];
    // The output modifier flushes denormals.
    if (row.props.Has(OpProperty::DenormalSensitive) && compiler_.IsFlagOn(DenormalOption(opcode, row.lowerClass))) {
        return false;
    }
    // A multiply-add counts as fused when the option has it carried out as an FMA, so MadF32 may
    // take a shift in one compile and not in another.
    bool fused = opcode == IrOp::FmaF32 ||
                 (IsOneOf(opcode, IrOp::MadLegacyF32, IrOp::MadF32) && compiler_.IsFlagOn(Option::UseFmaForMad));
    // Passing these tests is not enough, as the base class still decides whether the shift itself
    // is acceptable.
    return !fused && opcode != IrOp::FrexpF64 &&
           !row.props.HasAny({OpProperty::ThreeSourceWord, OpProperty::Integer, OpProperty::FloatToNonFloat}) &&
           TargetRoot::AcceptsOutShift(shift, opcode);
}

bool McTarget::IsLegalSrc(const ScInst& inst, uint32_t src, const ScInst& def, bool abs, bool negate) const {
    // Comes before the fetch test, so that source 2 of these instructions is accepted whatever
    // defines it, even if the instruction is flagged as a fetch too.
    if (src == 2 && inst.HasOpFlag(OpFlag::IndexedStore, OpFlag::IndexedLoad, OpFlag::UavLoad)) {
        return true;
    }
    if (inst.HasOpFlag(OpFlag::Fetch, OpFlag::UavWrite)) {
        return IsRegisterKind(def.DstKind());
    }
    // Exports and geometry outputs need a plain register without abs or negate. Instructions with
    // none of the flags tested here accept any source.
    return !inst.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput) ||
           (!abs && !negate && IsRegisterKind(def.DstKind()));
}

bool McTarget::IsLegalSrcSwizzle(const ScInst& inst, uint32_t src, const Swizzle& swizzle) const {
    const bool isLiteral = inst.SrcKind(static_cast<int>(src)) == OperandKind::Literal;
    switch (inst.Opcode()) {
    case IrOp::StoreGeometryOutput:
        // Source 1 holds the data and source 2, where present, has to be a replicated x. Other
        // sources are not restricted.
        return src == 1 ? SwizzleIsXyz(swizzle) : src != 2 || inst.srcCount < 2 || swizzle == Swizzle("xxxx");
    case IrOp::StoreIndexed:
        return src == 1 ? swizzle == kIdentitySwizzle : src != 2 || isLiteral || swizzle[0] == kChannelX;
    // A literal may replicate any channel, while a register must use x: yyyy is legal for a
    // literal index but not for a register.
    case IrOp::LoadIndexed: return src != 2 || (isLiteral ? SwizzleIsReplicate(swizzle) : swizzle == Swizzle("xxxx"));
    default:
        return !inst.HasOpFlag(OpFlag::UavWrite) ||
               std::ranges::all_of(inst.OwnSrcIndices(), [&](int i) { return inst.SrcSwizzleIsXyz(i); });
    }
}

uint32_t McTarget::ChannelsReadByStore(const ScInst& inst) const {
    if (inst.Is(IrOp::UavStore)) {
        // An unmasked typed store writes the whole texel, so all four channels of its data count
        // as read, whatever the swizzle names. Reporting fewer would let a needed channel pass for
        // unused.
        const bool wholeTexel =
            inst.UavDecl().layout == ResourceLayout::Typed && !inst.HasResourceFlag(ResourceFlag::MaskedTypedStore);
        return (wholeTexel ? kAllChannels : SwizzleUsedComponents(inst.GetSrcSwizzle(1))).Bits();
    }
    // An atomic reads one value, a compare-exchange two, and each takes two channels when the data
    // is 64 bits wide. A 64-bit compare-exchange thus reads 2 * 2 = 4 channels, 0xF; a plain
    // 32-bit atomic reads only x, 0x1.
    const int values = IsUavCompareExchangeOp(inst.Opcode()) ? 2 : 1;
    return ChannelFlags::FirstN(inst.HasResourceFlag(ResourceFlag::Data64) ? 2 * values : values).Bits();
}

}  // namespace yub::sc
