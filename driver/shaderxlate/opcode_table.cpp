#include "driver/shaderxlate/opcode_table.h"

#include <algorithm>
#include <array>

namespace yub {

using enum dxbc::Opcode;
using sc::IlOp;

namespace {

constexpr auto kAlu = CreateAluInstruction;
constexpr auto kAtomic = CreateAtomicInstruction;
constexpr auto kConditional = CreateConditionalInstruction;
constexpr auto kCustomData = CreateCustomDataInstruction;
constexpr auto kDecl = CreateDeclInstruction;
constexpr auto kDouble = CreateDoubleInstruction;
constexpr auto kResource = CreateResourceInstruction;
constexpr auto kSpecial = CreateSpecialInstruction;
constexpr auto kSync = CreateSyncInstruction;

struct Row {
    dxbc::Opcode opcode;
    DxbcInstructionFactory* factory;
    std::string_view operands;
    IlOp ilOp = IlOp::None;
};

constexpr Row kRows[] = {
    {Add, kAlu, "-ff", IlOp::AddF32},
    {And, kAlu, "-ii", IlOp::And},
    {Break, kAlu, "", IlOp::Break},
    {BreakC, kConditional, "i"},
    {Call, kSpecial, "-", IlOp::Call},
    {CallC, kConditional, "i-"},
    {Case, kSpecial, "i", IlOp::Case},
    {Continue, kAlu, "", IlOp::Continue},
    {ContinueC, kConditional, "i"},
    {Cut, kAlu, "", IlOp::Cut},
    {Default, kAlu, "", IlOp::Default},
    {DerivRtx, kAlu, "-f", IlOp::DerivX},
    {DerivRty, kAlu, "-f", IlOp::DerivY},
    {Discard, kConditional, "i"},
    {Div, kAlu, "-ff", IlOp::DivF32},
    {Dp2, kAlu, "-ff", IlOp::Dot2F32},
    {Dp3, kAlu, "-ff", IlOp::Dot3F32},
    {Dp4, kAlu, "-ff", IlOp::Dot4F32},
    {Else, kAlu, "", IlOp::Else},
    {Emit, kAlu, "", IlOp::Emit},
    {EmitThenCut, kAlu, "", IlOp::EmitThenCut},
    {EndIf, kAlu, "", IlOp::EndIf},
    {EndLoop, kAlu, "", IlOp::EndLoop},
    {EndSwitch, kAlu, "", IlOp::EndSwitch},
    {Eq, kAlu, "-ff", IlOp::CmpEqF32},
    {Exp, kAlu, "-f", IlOp::Exp2F32},
    {Frc, kAlu, "-f", IlOp::FractF32},
    {FtoI, kAlu, "-f", IlOp::CvtF32ToI32},
    {FtoU, kAlu, "-f", IlOp::CvtF32ToU32},
    {Ge, kAlu, "-ff", IlOp::CmpGeF32},
    {IAdd, kAlu, "-ii", IlOp::AddI32},
    {If, kConditional, "i"},
    {IEq, kAlu, "-ii", IlOp::CmpEqI32},
    {IGe, kAlu, "-ii", IlOp::CmpGeI32},
    {ILt, kAlu, "-ii", IlOp::CmpLtI32},
    {IMad, kSpecial, "-iii"},
    {IMax, kAlu, "-ii", IlOp::MaxI32},
    {IMin, kAlu, "-ii", IlOp::MinI32},
    {IMul, kSpecial, "--ii"},
    {INe, kAlu, "-ii", IlOp::CmpNeI32},
    {INeg, kAlu, "-i", IlOp::NegI32},
    {IShl, kAlu, "-ii", IlOp::Shl},
    {IShr, kAlu, "-ii", IlOp::ShrI32},
    {ItoF, kAlu, "-i", IlOp::CvtI32ToF32},
    {Label, kSpecial, "-", IlOp::Label},
    {Ld, kResource, "-i-", IlOp::Load},
    {LdMs, kResource, "-i-i", IlOp::Load},
    {Log, kAlu, "-f", IlOp::Log2F32},
    {Loop, kAlu, "", IlOp::Loop},
    {Lt, kAlu, "-ff", IlOp::CmpLtF32},
    {Mad, kAlu, "-fff", IlOp::MadF32},
    {Min, kAlu, "-ff", IlOp::MinF32},
    {Max, kAlu, "-ff", IlOp::MaxF32},
    {CustomData, kCustomData, ""},
    {Mov, kAlu, "--", IlOp::Mov},
    {MovC, kAlu, "----", IlOp::Select},
    {Mul, kAlu, "-ff", IlOp::MulF32},
    {Ne, kAlu, "-ff", IlOp::CmpNeF32},
    {Nop, kAlu, "", IlOp::Nop},
    {Not, kAlu, "-i", IlOp::Not},
    {Or, kAlu, "-ii", IlOp::Or},
    {ResInfo, kResource, "-i-", IlOp::ResourceInfo},
    {Ret, kAlu, "", IlOp::Return},
    {RetC, kConditional, "i"},
    {RoundNe, kAlu, "-f", IlOp::RoundEvenF32},
    {RoundNi, kAlu, "-f", IlOp::FloorF32},
    {RoundPi, kAlu, "-f", IlOp::CeilF32},
    {RoundZ, kAlu, "-f", IlOp::TruncF32},
    {Rsq, kAlu, "-f", IlOp::RsqF32},
    {Sample, kResource, "-f--", IlOp::Sample},
    {SampleC, kResource, "-f--f", IlOp::SampleCmp},
    {SampleCLz, kResource, "-f--f", IlOp::SampleCmpLodZero},
    {SampleL, kResource, "-f--f", IlOp::SampleLod},
    {SampleD, kResource, "-f--ff", IlOp::SampleGrad},
    {SampleB, kResource, "-f--f", IlOp::SampleBias},
    {Sqrt, kAlu, "-f", IlOp::SqrtF32},
    {Switch, kSpecial, "i", IlOp::Switch},
    {SinCos, kSpecial, "--f"},
    {UDiv, kSpecial, "--ii"},
    {ULt, kAlu, "-ii", IlOp::CmpLtU32},
    {UGe, kAlu, "-ii", IlOp::CmpGeU32},
    {UMul, kSpecial, "--ii"},
    {UMad, kSpecial, "-iii"},
    {UMax, kAlu, "-ii", IlOp::MaxU32},
    {UMin, kAlu, "-ii", IlOp::MinU32},
    {UShr, kAlu, "-ii", IlOp::ShrU32},
    {UtoF, kAlu, "-i", IlOp::CvtU32ToF32},
    {Xor, kAlu, "-ii", IlOp::Xor},
    {DclResource, kDecl, "-"},
    {DclConstantBuffer, kDecl, "-"},
    {DclSampler, kDecl, "-"},
    {DclIndexRange, kDecl, "-"},
    {DclOutputTopology, kDecl, ""},
    {DclInputPrimitive, kDecl, ""},
    {DclMaxOutputVertexCount, kDecl, ""},
    {DclInput, kDecl, "-"},
    {DclInputSgv, kDecl, "-"},
    {DclInputSiv, kDecl, "-"},
    {DclInputPs, kDecl, "-"},
    {DclInputPsSgv, kDecl, "-"},
    {DclInputPsSiv, kDecl, "-"},
    {DclOutput, kDecl, "-"},
    {DclOutputSgv, kDecl, "-"},
    {DclOutputSiv, kDecl, "-"},
    {DclTemps, kDecl, ""},
    {DclIndexableTemp, kDecl, ""},
    {DclGlobalFlags, kDecl, ""},
    {Lod, kResource, "-f--", IlOp::QueryLod},
    {Gather4, kResource, "-f--", IlOp::Gather},
    {SamplePos, kResource, "---"},
    {SampleInfo, kResource, "--"},
    {HsDecls, kSpecial, ""},
    {HsControlPointPhase, kAlu, "", IlOp::ControlPointPhase},
    {HsForkPhase, kSpecial, "", IlOp::ForkPhase},
    {HsJoinPhase, kSpecial, "", IlOp::JoinPhase},
    {EmitStream, kSpecial, "-", IlOp::EmitStream},
    {CutStream, kSpecial, "-", IlOp::CutStream},
    {EmitThenCutStream, kSpecial, "-", IlOp::EmitThenCutStream},
    {BufInfo, kResource, "--"},
    {DerivRtxCoarse, kAlu, "-f", IlOp::DerivX},
    {DerivRtxFine, kAlu, "-f", IlOp::DerivX},
    {DerivRtyCoarse, kAlu, "-f", IlOp::DerivY},
    {DerivRtyFine, kAlu, "-f", IlOp::DerivY},
    {Gather4C, kResource, "-f--f", IlOp::GatherCmp},
    {Gather4Po, kResource, "-ff--", IlOp::GatherOffset},
    {Gather4PoC, kResource, "-ff--f", IlOp::GatherCmpOffset},
    {Rcp, kAlu, "-f", IlOp::RcpF32},
    {F32ToF16, kAlu, "-f", IlOp::CvtF32ToF16},
    {F16ToF32, kAlu, "-f", IlOp::CvtF16ToF32},
    {UAddC, kSpecial, "--ii"},
    {USubB, kSpecial, "--ii"},
    {CountBits, kAlu, "-i", IlOp::CountBits},
    {FirstBitHi, kAlu, "-i", IlOp::FirstBit},
    {FirstBitLo, kAlu, "-i", IlOp::FirstBit},
    {FirstBitShi, kAlu, "-i", IlOp::FirstBit},
    {UBfe, kAlu, "-iii", IlOp::BitExtractU32},
    {IBfe, kAlu, "-iii", IlOp::BitExtractI32},
    {Bfi, kAlu, "-iiii", IlOp::BitInsert},
    {BfRev, kAlu, "-i", IlOp::ReverseBits},
    {SwapC, kSpecial, "--iff"},
    {DclStream, kDecl, "-"},
    {DclInputControlPointCount, kDecl, ""},
    {DclOutputControlPointCount, kDecl, ""},
    {DclTessDomain, kDecl, ""},
    {DclTessPartitioning, kDecl, ""},
    {DclTessOutputPrimitive, kDecl, ""},
    {DclHsMaxTessFactor, kDecl, ""},
    {DclHsForkPhaseInstanceCount, kDecl, ""},
    {DclHsJoinPhaseInstanceCount, kDecl, ""},
    {DclThreadGroup, kDecl, ""},
    {DclUavTyped, kDecl, "-"},
    {DclUavRaw, kDecl, "-"},
    {DclUavStructured, kDecl, "-"},
    {DclTgsmRaw, kDecl, "-"},
    {DclTgsmStructured, kDecl, "-"},
    {DclResourceRaw, kDecl, "-"},
    {DclResourceStructured, kDecl, "-"},
    {LdUavTyped, kResource, "---", IlOp::UavLoad},
    {StoreUavTyped, kResource, "---", IlOp::UavStore},
    {LdRaw, kResource, "-i-"},
    {StoreRaw, kResource, "---"},
    {LdStructured, kResource, "----"},
    {StoreStructured, kResource, "----"},
    {AtomicAnd, kAtomic, "-ii"},
    {AtomicOr, kAtomic, "-ii"},
    {AtomicXor, kAtomic, "-ii"},
    {AtomicCmpStore, kAtomic, "-iii"},
    {AtomicIAdd, kAtomic, "-ii"},
    {AtomicIMax, kAtomic, "-ii"},
    {AtomicIMin, kAtomic, "-ii"},
    {AtomicUMax, kAtomic, "-ii"},
    {AtomicUMin, kAtomic, "-ii"},
    {ImmAtomicAlloc, kSpecial, "--", IlOp::AppendAlloc},
    {ImmAtomicConsume, kSpecial, "--", IlOp::AppendConsume},
    {ImmAtomicIAdd, kAtomic, "--ii"},
    {ImmAtomicAnd, kAtomic, "--ii"},
    {ImmAtomicOr, kAtomic, "--ii"},
    {ImmAtomicXor, kAtomic, "--ii"},
    {ImmAtomicExch, kAtomic, "--ii"},
    {ImmAtomicCmpExch, kAtomic, "--iii"},
    {ImmAtomicIMax, kAtomic, "--ii"},
    {ImmAtomicIMin, kAtomic, "--ii"},
    {ImmAtomicUMax, kAtomic, "--ii"},
    {ImmAtomicUMin, kAtomic, "--ii"},
    {Sync, kSync, ""},
    {DAdd, kDouble, "---", IlOp::AddF64},
    {DMax, kDouble, "---", IlOp::MaxF64},
    {DMin, kDouble, "---", IlOp::MinF64},
    {DMul, kDouble, "---", IlOp::MulF64},
    {DEq, kDouble, "---", IlOp::CmpEqF64},
    {DGe, kDouble, "---", IlOp::CmpGeF64},
    {DLt, kDouble, "---", IlOp::CmpLtF64},
    {DNe, kDouble, "---", IlOp::CmpNeF64},
    {DMov, kDouble, "--", IlOp::MovF64},
    {DMovC, kDouble, "-i--", IlOp::SelectF64},
    {DtoF, kDouble, "--", IlOp::CvtF64ToF32},
    {FtoD, kDouble, "-f", IlOp::CvtF32ToF64},
    {EvalSnapped, kSpecial, "--i", IlOp::EvalAtOffset},
    {EvalSampleIndex, kAlu, "--i", IlOp::EvalAtSample},
    {EvalCentroid, kAlu, "--", IlOp::EvalCentroid},
    {DclGsInstanceCount, kDecl, ""},
    {DDiv, kDouble, "---", IlOp::DivF64},
    {DFma, kDouble, "----", IlOp::FmaF64},
    {DRcp, kDouble, "--", IlOp::RcpF64},
    {Msad, kAlu, "----", IlOp::MaskedSadU8},
    {DtoI, kDouble, "--", IlOp::CvtF64ToI32},
    {DtoU, kDouble, "--", IlOp::CvtF64ToU32},
    {ItoD, kDouble, "-i", IlOp::CvtI32ToF64},
    {UtoD, kDouble, "-i", IlOp::CvtU32ToF64},
    {Gather4Feedback, kResource, "--f--"},
    {Gather4CFeedback, kResource, "--f--f"},
    {Gather4PoFeedback, kResource, "--ff--"},
    {Gather4PoCFeedback, kResource, "--ff--f"},
    {LdFeedback, kResource, "--i-"},
    {LdMsFeedback, kResource, "--i-i"},
    {LdUavTypedFeedback, kResource, "----"},
    {LdRawFeedback, kResource, "--i-"},
    {LdStructuredFeedback, kResource, "-----"},
    {SampleLFeedback, kResource, "--f--f"},
    {SampleCLzFeedback, kResource, "--f--f"},
    {SampleClampFeedback, kResource, "--f--f"},
    {SampleBClampFeedback, kResource, "--f--ff"},
    {SampleDClampFeedback, kResource, "--f--fff"},
    {SampleCClampFeedback, kResource, "--f--ff"},
    {CheckAccessFullyMapped, kResource, "--"},
};

// The last entry stands for every number past the end.
constexpr auto kOpcodeTable = [] {
    std::array<DxbcOpcodeInfo, dxbc::kOpcodeCount + 1> table{};
    for (const Row& row : kRows) {
        table[ToUnderlying(row.opcode)] = {row.factory, row.operands, row.ilOp};
    }
#define DXBC_OPCODE(enumerator, value, mnemonic, ...) table[value].name = mnemonic;
#include "driver/shaderxlate/dxbc/opcodes.def"
#undef DXBC_OPCODE
    table[ToUnderlying(SamplePos)].name = "sample_pos";
    table[ToUnderlying(SampleInfo)].name = "sample_info";
    return table;
}();

}  // namespace

DxbcTypeClass DxbcOpcodeInfo::TypeClassOf(unsigned operand) const {
    switch (operands[operand]) {
    case 'f': return DxbcTypeClass::Float;
    case 'i': return DxbcTypeClass::Integer;
    default: return DxbcTypeClass::Untyped;
    }
}

const DxbcOpcodeInfo& DxbcOpcodeInfoOf(dxbc::Opcode opcode) {
    return kOpcodeTable[std::min(ToUnderlying(opcode), dxbc::kOpcodeCount)];
}

bool DxbcOpcodeAllowsSaturate(dxbc::Opcode opcode) {
    switch (opcode) {
    case Add:
    case DerivRtx:
    case DerivRty:
    case Div:
    case Dp2:
    case Dp3:
    case Dp4:
    case Exp:
    case Frc:
    case Log:
    case Mad:
    case Min:
    case Max:
    case Mov:
    case MovC:
    case Mul:
    case RoundNe:
    case RoundNi:
    case RoundPi:
    case RoundZ:
    case Rsq:
    case Sqrt:
    case SinCos:
    case DerivRtxCoarse:
    case DerivRtxFine:
    case DerivRtyCoarse:
    case DerivRtyFine:
    case Rcp:
    case DAdd:
    case DMax:
    case DMin:
    case DMul:
    case DMov:
    case DMovC:
    case DDiv:
    case DFma:
    case DRcp: return true;
    default: return false;
    }
}

bool DxbcOpcodeHasPreciseMask(dxbc::Opcode opcode) {
    return !dxbc::IsDeclaration(opcode) && opcode != CustomData && (opcode < HsDecls || opcode > HsJoinPhase);
}

bool IsRangeDeclarationOpcode(dxbc::Opcode opcode) {
    switch (opcode) {
    case DclResource:
    case DclResourceRaw:
    case DclResourceStructured:
    case DclConstantBuffer:
    case DclSampler:
    case DclUavTyped:
    case DclUavRaw:
    case DclUavStructured: return true;
    default: return false;
    }
}

}  // namespace yub
