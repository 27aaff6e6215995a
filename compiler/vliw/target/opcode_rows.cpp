/*
 * Builds, for each of two VLIW generations, a table with one row per IR opcode that gives the
 * number of the hardware operation and the flags that say where it may be placed. Three constant
 * arrays map IR opcodes to ALU, control-flow and fetch operations, and one lookup searches them in
 * that order. Each row starts from the properties in the IR's own opcode table, and the hardware
 * operation then overrides some of the flags. The two finished tables are built on first use and
 * shared by all callers after that.
 */
#include "compiler/vliw/target/opcode_rows.h"

#include "compiler/ir/opcodes/target_opcode_table.h"

namespace yub::sc {
namespace {

using vliw::VliwAluForm;
using vliw::VliwAluOp;
using vliw::VliwFetchKind;
using vliw::VliwFetchOp;
using A = VliwAluOp;
using F = VliwFetchOp;

// Pairs an IR opcode with the ALU operation that computes it. Several IR opcodes may share one
// operation: AddI32 and AddU32 both become AddInt, because two's complement addition gives the
// same bits for either sign, while MaxI32 and MaxU32 need MaxInt and MaxUint. The mapping
// therefore cannot be turned round to find the IR opcode from the operation. An entry added here
// also makes its opcode groupable, since RowOf sets that flag for what it finds in this array.
struct AluMapping {
    IrOp op;
    VliwAluOp hw;
    // The default covers every entry that is not written through Three, including operations that
    // read a single source, such as Mov. It says which set of opcode numbers applies, not how many
    // operands the IR instruction has.
    VliwAluForm form = VliwAluForm::TwoSource;
};

// Marks an entry as using the three-source form. An operation of that form listed without this
// helper would keep the default, and its row would then be looked up under the wrong form, where
// the same number can belong to an unrelated operation.
constexpr AluMapping Three(IrOp op, VliwAluOp hw) {
    return {op, hw, VliwAluForm::ThreeSource};
}

// The IR opcodes that one ALU word computes. The others are expanded before they are emitted, or are no ALU work.
// clang-format off
constexpr AluMapping kAluMappings[] = {
    {IrOp::AddF32, A::Add}, {IrOp::VliwAddF32, A::Add}, {IrOp::MulLegacyF32, A::Mul}, {IrOp::VliwMulF32, A::Mul},
    {IrOp::MulF32, A::MulIeee}, {IrOp::MaxLegacyF32, A::Max}, {IrOp::MinLegacyF32, A::Min},
    {IrOp::MaxF32, A::MaxDx10}, {IrOp::MinF32, A::MinDx10},
    {IrOp::SetEqF32, A::SetE}, {IrOp::SetGtF32, A::SetGt}, {IrOp::SetGeF32, A::SetGe}, {IrOp::SetNeF32, A::SetNe},
    {IrOp::CmpEqF32, A::SetEDx10}, {IrOp::CmpGtF32, A::SetGtDx10}, {IrOp::CmpGeF32, A::SetGeDx10},
    {IrOp::CmpNeF32, A::SetNeDx10}, {IrOp::VliwCmpEqF32, A::SetEDx10}, {IrOp::VliwCmpGtF32, A::SetGtDx10},
    {IrOp::VliwCmpGeF32, A::SetGeDx10}, {IrOp::VliwCmpNeF32, A::SetNeDx10},
    {IrOp::FractF32, A::Fract}, {IrOp::TruncF32, A::Trunc}, {IrOp::CeilF32, A::Ceil},
    {IrOp::RoundEvenF32, A::RndNe}, {IrOp::FloorF32, A::Floor},
    {IrOp::Mov, A::Mov}, {IrOp::MovBits, A::Mov}, {IrOp::ExclusiveMovF32, A::Mov}, {IrOp::ExclusiveMovI32, A::Mov},
    {IrOp::ExportCopy, A::Mov},
    {IrOp::PredSetEqF32, A::PredSetE}, {IrOp::PredSetGtF32, A::PredSetGt}, {IrOp::PredSetGeF32, A::PredSetGe},
    {IrOp::PredSetNeF32, A::PredSetNe}, {IrOp::PredPushEqF32, A::PredSetEPush},
    {IrOp::PredPushNeF32, A::PredSetNePush},
    {IrOp::PredInvert, A::PredSetInv}, {IrOp::PredPop, A::PredSetPop}, {IrOp::PredRestore, A::PredSetRestore},
    {IrOp::KillEqF32, A::KillE}, {IrOp::KillGtF32, A::KillGt}, {IrOp::KillGeF32, A::KillGe},
    {IrOp::KillNeF32, A::KillNe},
    {IrOp::And, A::AndInt}, {IrOp::Or, A::OrInt}, {IrOp::Xor, A::XorInt}, {IrOp::Not, A::NotInt},
    {IrOp::AddI32, A::AddInt}, {IrOp::AddU32, A::AddInt}, {IrOp::SubI32, A::SubInt}, {IrOp::SubU32, A::SubInt},
    {IrOp::MaxI32, A::MaxInt}, {IrOp::MinI32, A::MinInt}, {IrOp::MaxU32, A::MaxUint}, {IrOp::MinU32, A::MinUint},
    {IrOp::CmpEqI32, A::SetEInt}, {IrOp::CmpGtI32, A::SetGtInt}, {IrOp::CmpGeI32, A::SetGeInt},
    {IrOp::CmpNeI32, A::SetNeInt}, {IrOp::CmpGtU32, A::SetGtUint}, {IrOp::CmpGeU32, A::SetGeUint},
    {IrOp::KillEqI32, A::KillEInt}, {IrOp::KillNeI32, A::KillNeInt}, {IrOp::KillGtI32, A::KillGtInt},
    {IrOp::KillGeI32, A::KillGeInt}, {IrOp::KillGtU32, A::KillGtUint}, {IrOp::KillGeU32, A::KillGeUint},
    {IrOp::PredSetEqI32, A::PredSetEInt}, {IrOp::PredSetGtI32, A::PredSetGtInt},
    {IrOp::PredSetGeI32, A::PredSetGeInt}, {IrOp::PredSetNeI32, A::PredSetNeInt},
    {IrOp::PredPushNeI32, A::PredSetNeIntPush},
    {IrOp::ShrI32, A::AshrInt}, {IrOp::ShrU32, A::LshrInt}, {IrOp::Shl, A::LshlInt},
    {IrOp::Exp2F32, A::ExpIeee}, {IrOp::Log2ClampF32, A::LogClamped}, {IrOp::Log2F32, A::LogIeee},
    {IrOp::RcpClampF32, A::RecipClamped}, {IrOp::RcpLegacyF32, A::RecipFf}, {IrOp::RcpF32, A::RecipIeee},
    {IrOp::RsqClampF32, A::RecipSqrtClamped}, {IrOp::RsqLegacyF32, A::RecipSqrtFf}, {IrOp::RsqF32, A::RecipSqrtIeee},
    {IrOp::SqrtF32, A::SqrtIeee}, {IrOp::SinF32, A::Sin}, {IrOp::CosF32, A::Cos},
    {IrOp::MulLoI32, A::MulloInt}, {IrOp::MulHiI32, A::MulhiInt}, {IrOp::MulLoU32, A::MulloUint},
    {IrOp::MulHiU32, A::MulhiUint}, {IrOp::RcpU32, A::RecipUint},
    {IrOp::CvtF32ToI32, A::FltToInt}, {IrOp::CvtF32ToU32, A::FltToUint}, {IrOp::CvtI32ToF32, A::IntToFlt},
    {IrOp::CvtU32ToF32, A::UintToFlt}, {IrOp::CvtF32ToF16, A::Flt32ToFlt16}, {IrOp::CvtF16ToF32, A::Flt16ToFlt32},
    {IrOp::CountBits, A::BitCount}, {IrOp::FirstBitHighU32, A::FfbhUint}, {IrOp::FirstBitHighI32, A::FfbhInt},
    {IrOp::FirstBitLow, A::FfblInt}, {IrOp::ReverseBits, A::BfrevInt}, {IrOp::MulU24, A::MulUint24},
    {IrOp::Dot4LegacyF32, A::Dot4}, {IrOp::Dot4SplitLegacyF32, A::Dot4}, {IrOp::Dot4F32, A::Dot4Ieee},
    {IrOp::Dot4SplitF32, A::Dot4Ieee}, {IrOp::CubeCoords, A::Cube},
    {IrOp::AddF64, A::Add64}, {IrOp::MulF64, A::Mul64}, {IrOp::MinF64, A::Min64}, {IrOp::MaxF64, A::Max64},
    {IrOp::CmpEqF64, A::SetE64}, {IrOp::VliwCmpLtF64, A::SetLt64}, {IrOp::VliwCmpLeF64, A::SetLe64},
    {IrOp::VliwCmpNeF64, A::SetNe64}, {IrOp::CvtF32ToF64, A::Flt32ToFlt64}, {IrOp::CvtF64ToF32, A::Flt64ToFlt32},
    {IrOp::FractF64, A::Fract64}, {IrOp::FrexpF64, A::Frexp64}, {IrOp::LdexpF64, A::Ldexp64},
    {IrOp::SqrtF64, A::Sqrt64}, {IrOp::RcpF64, A::Recip64}, {IrOp::RsqF64, A::RecipSqrt64},
    // No word moves a double: its move is a move of each word of the pair, the modifiers on the high word's.
    {IrOp::MovF64, A::Mov},
    Three(IrOp::MadLegacyF32, A::MulAdd), Three(IrOp::MadF32, A::MulAddIeee), Three(IrOp::FmaF32, A::Fma),
    Three(IrOp::SelectEqF32, A::CndE), Three(IrOp::VliwSelectEq, A::CndE), Three(IrOp::SelectGtF32, A::CndGt),
    Three(IrOp::SelectGeF32, A::CndGe), Three(IrOp::SelectEqI32, A::CndEInt), Three(IrOp::SelectGtI32, A::CndGtInt),
    Three(IrOp::SelectGeI32, A::CndGeInt), Three(IrOp::BitExtractU32, A::BfeUint),
    Three(IrOp::BitExtractI32, A::BfeInt), Three(IrOp::BitSelect, A::BfiInt), Three(IrOp::AlignBit, A::BitAlign),
    Three(IrOp::AlignByte, A::ByteAlign), Three(IrOp::LerpU8, A::LerpUint), Three(IrOp::SadU8, A::SadUint),
    Three(IrOp::SadHiU8, A::SadHiUint), Three(IrOp::MadU24, A::MulAddUint24), Three(IrOp::FmaF64, A::Fma64),
    // The 32-bit LDS accesses: one word of the second generation, its operation in the word.
    Three(IrOp::LdsRead, A::LdsIdxOp), Three(IrOp::LdsReadPair, A::LdsIdxOp), Three(IrOp::LdsWrite, A::LdsIdxOp), Three(IrOp::LdsWrite2, A::LdsIdxOp),
    Three(IrOp::LdsExchange, A::LdsIdxOp), Three(IrOp::LdsCompareStore, A::LdsIdxOp),
    Three(IrOp::LdsCompareExchange, A::LdsIdxOp), Three(IrOp::LdsAtomicU32, A::LdsIdxOp),
    Three(IrOp::LdsAtomicI32, A::LdsIdxOp), Three(IrOp::LdsAtomicU32Rtn, A::LdsIdxOp),
    Three(IrOp::LdsAtomicI32Rtn, A::LdsIdxOp),
};
// clang-format on

struct CfMapping {
    IrOp op;
    // This number ends up in the same row field as the ALU and fetch numbers, so the field alone
    // does not tell which kind of word it belongs to.
    vliw::VliwCfOp hw;
};

// The IR opcodes that the control-flow emitters write as one control-flow word of their own.
constexpr CfMapping kCfMappings[] = {
    {IrOp::LoopEnd, vliw::VliwCfOp::LoopEnd},
    {IrOp::Call, vliw::VliwCfOp::Call},
    {IrOp::Return, vliw::VliwCfOp::Return},
    {IrOp::Jump, vliw::VliwCfOp::Jump},
    {IrOp::CallFetchShader, vliw::VliwCfOp::MarkedCall},
    {IrOp::EmitVertex, vliw::VliwCfOp::EmitVertex},
    {IrOp::CutStrip, vliw::VliwCfOp::CutVertex},
    {IrOp::EmitThenCut, vliw::VliwCfOp::EmitCutVertex},
};

// Pairs an IR opcode with a fetch operation and the kind of fetch word that carries it. Variants
// that differ only in returning the old value or in working on a pair share one operation: GdsAdd,
// GdsAddRtn, GdsAdd64 and GdsAdd64Rtn all map to F::GdsAdd. Whatever distinguishes them has to
// come from the IR opcode, because the row built from this entry holds the same number for all
// four.
struct FetchMapping {
    IrOp op;
    VliwFetchKind kind;
    VliwFetchOp hw;
};

constexpr VliwFetchKind kTexture = VliwFetchKind::Texture;

// clang-format off
constexpr FetchMapping kFetchMappings[] = {
    {IrOp::VertexInput, VliwFetchKind::Vertex, F::Semantic},
    {IrOp::BufferLoadFormat, VliwFetchKind::Vertex, F::Fetch}, {IrOp::BufferLoadRaw, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::BufferLoadStructured, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::BufferLoadFormatIndexed, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::BufferLoadRawIndexed, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::BufferLoadStructuredIndexed, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::LoadImmediateConstant, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::LoadStageInput, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::LoadConstant, VliwFetchKind::Vertex, F::Fetch},
    {IrOp::BufferInfoIndexed, kTexture, F::GetBufferResInfo},
    {IrOp::ImageLoad, kTexture, F::Load}, {IrOp::ImageLoadMip, kTexture, F::Load},
    {IrOp::ResInfo, kTexture, F::GetResInfo}, {IrOp::SampleInfo, kTexture, F::GetSampleCount},
    {IrOp::BufferInfo, kTexture, F::GetBufferResInfo}, {IrOp::QueryLod, kTexture, F::GetLod},
    {IrOp::SetGradientsX, kTexture, F::SetGradientsH}, {IrOp::SetGradientsY, kTexture, F::SetGradientsV},
    {IrOp::DerivX, kTexture, F::GetGradientsH}, {IrOp::DerivY, kTexture, F::GetGradientsV},
    {IrOp::Sample, kTexture, F::Sample}, {IrOp::SampleLod, kTexture, F::SampleL},
    {IrOp::SampleBias, kTexture, F::SampleLb}, {IrOp::SampleLodZero, kTexture, F::SampleLz},
    {IrOp::SampleGrad, kTexture, F::SampleG}, {IrOp::Gather, kTexture, F::Gather4},
    {IrOp::SampleCmp, kTexture, F::SampleC}, {IrOp::SampleCmpLod, kTexture, F::SampleCL},
    {IrOp::SampleCmpBias, kTexture, F::SampleCLb}, {IrOp::SampleCmpLodZero, kTexture, F::SampleCLz},
    {IrOp::SampleCmpGrad, kTexture, F::SampleCG}, {IrOp::GatherCmp, kTexture, F::Gather4C},
    {IrOp::GatherOffset, kTexture, F::Gather4O}, {IrOp::GatherCmpOffset, kTexture, F::Gather4CO},
    // A cube array's slice is loaded by a word of its own before these.
    {IrOp::SampleSlice, kTexture, F::Sample}, {IrOp::SampleBiasSlice, kTexture, F::SampleLb},
    {IrOp::SampleGradSlice, kTexture, F::SampleG}, {IrOp::SampleLodSlice, kTexture, F::SampleL},
    {IrOp::SampleLodZeroSlice, kTexture, F::SampleLz}, {IrOp::SampleCmpSlice, kTexture, F::SampleC},
    {IrOp::SampleCmpLodZeroSlice, kTexture, F::SampleCLz}, {IrOp::SampleCmpLodSlice, kTexture, F::SampleCL},
    {IrOp::SampleCmpGradSlice, kTexture, F::SampleCG}, {IrOp::SampleCmpBiasSlice, kTexture, F::SampleCLb},
    {IrOp::GatherSlice, kTexture, F::Gather4},
    {IrOp::StoreTessFactor, VliwFetchKind::Image, F::StoreTessFactor},
    {IrOp::GdsAppend, VliwFetchKind::Image, F::CounterAppend},
    {IrOp::GdsConsume, VliwFetchKind::Image, F::CounterConsume},
    {IrOp::GdsRead, VliwFetchKind::Image, F::GdsRead}, {IrOp::GdsWrite, VliwFetchKind::Image, F::GdsWrite},
    {IrOp::GdsAdd, VliwFetchKind::Image, F::GdsAdd}, {IrOp::GdsAddRtn, VliwFetchKind::Image, F::GdsAdd},
    {IrOp::GdsSub, VliwFetchKind::Image, F::GdsSub}, {IrOp::GdsSubRtn, VliwFetchKind::Image, F::GdsSub},
    {IrOp::GdsSubRev, VliwFetchKind::Image, F::GdsSubRev}, {IrOp::GdsSubRevRtn, VliwFetchKind::Image, F::GdsSubRev},
    {IrOp::GdsInc, VliwFetchKind::Image, F::GdsInc}, {IrOp::GdsIncRtn, VliwFetchKind::Image, F::GdsInc},
    {IrOp::GdsDec, VliwFetchKind::Image, F::GdsDec}, {IrOp::GdsDecRtn, VliwFetchKind::Image, F::GdsDec},
    {IrOp::GdsMinI32, VliwFetchKind::Image, F::GdsMinI32}, {IrOp::GdsMinI32Rtn, VliwFetchKind::Image, F::GdsMinI32},
    {IrOp::GdsMaxI32, VliwFetchKind::Image, F::GdsMaxI32}, {IrOp::GdsMaxI32Rtn, VliwFetchKind::Image, F::GdsMaxI32},
    {IrOp::GdsMinU32, VliwFetchKind::Image, F::GdsMinU32}, {IrOp::GdsMinU32Rtn, VliwFetchKind::Image, F::GdsMinU32},
    {IrOp::GdsMaxU32, VliwFetchKind::Image, F::GdsMaxU32}, {IrOp::GdsMaxU32Rtn, VliwFetchKind::Image, F::GdsMaxU32},
    {IrOp::GdsAnd, VliwFetchKind::Image, F::GdsAnd}, {IrOp::GdsAndRtn, VliwFetchKind::Image, F::GdsAnd},
    {IrOp::GdsOr, VliwFetchKind::Image, F::GdsOr}, {IrOp::GdsOrRtn, VliwFetchKind::Image, F::GdsOr},
    {IrOp::GdsXor, VliwFetchKind::Image, F::GdsXor}, {IrOp::GdsXorRtn, VliwFetchKind::Image, F::GdsXor},
    {IrOp::GdsExchange, VliwFetchKind::Image, F::GdsExchange},
    {IrOp::GdsReadI8, VliwFetchKind::Image, F::GdsReadI8}, {IrOp::GdsReadU8, VliwFetchKind::Image, F::GdsReadU8},
    {IrOp::GdsReadI16, VliwFetchKind::Image, F::GdsReadI16}, {IrOp::GdsReadU16, VliwFetchKind::Image, F::GdsReadU16},
    {IrOp::GdsWrite8, VliwFetchKind::Image, F::GdsWrite8}, {IrOp::GdsWrite16, VliwFetchKind::Image, F::GdsWrite16},
    {IrOp::GdsCompareStore, VliwFetchKind::Image, F::GdsCompareExchange},
    {IrOp::GdsCompareExchange, VliwFetchKind::Image, F::GdsCompareExchange},
    {IrOp::GdsMaskOr, VliwFetchKind::Image, F::GdsMaskOr}, {IrOp::GdsMaskOrRtn, VliwFetchKind::Image, F::GdsMaskOr},
    {IrOp::GdsMinF32, VliwFetchKind::Image, F::GdsMinF32}, {IrOp::GdsMinF32Rtn, VliwFetchKind::Image, F::GdsMinF32},
    {IrOp::GdsMaxF32, VliwFetchKind::Image, F::GdsMaxF32}, {IrOp::GdsMaxF32Rtn, VliwFetchKind::Image, F::GdsMaxF32},
    {IrOp::GdsCompareStoreF32, VliwFetchKind::Image, F::GdsCompareExchangeF32},
    {IrOp::GdsCompareExchangeF32, VliwFetchKind::Image, F::GdsCompareExchangeF32},
    // Pairs: the dword operations under the word's pair bit.
    {IrOp::GdsRead64, VliwFetchKind::Image, F::GdsRead}, {IrOp::GdsWrite64, VliwFetchKind::Image, F::GdsWrite},
    {IrOp::GdsAdd64, VliwFetchKind::Image, F::GdsAdd}, {IrOp::GdsAdd64Rtn, VliwFetchKind::Image, F::GdsAdd},
    {IrOp::GdsSub64, VliwFetchKind::Image, F::GdsSub}, {IrOp::GdsSub64Rtn, VliwFetchKind::Image, F::GdsSub},
    {IrOp::GdsSubRev64, VliwFetchKind::Image, F::GdsSubRev}, {IrOp::GdsSubRev64Rtn, VliwFetchKind::Image, F::GdsSubRev},
    {IrOp::GdsInc64, VliwFetchKind::Image, F::GdsInc}, {IrOp::GdsInc64Rtn, VliwFetchKind::Image, F::GdsInc},
    {IrOp::GdsDec64, VliwFetchKind::Image, F::GdsDec}, {IrOp::GdsDec64Rtn, VliwFetchKind::Image, F::GdsDec},
    {IrOp::GdsMinI64, VliwFetchKind::Image, F::GdsMinI32}, {IrOp::GdsMinI64Rtn, VliwFetchKind::Image, F::GdsMinI32},
    {IrOp::GdsMaxI64, VliwFetchKind::Image, F::GdsMaxI32}, {IrOp::GdsMaxI64Rtn, VliwFetchKind::Image, F::GdsMaxI32},
    {IrOp::GdsMinU64, VliwFetchKind::Image, F::GdsMinU32}, {IrOp::GdsMinU64Rtn, VliwFetchKind::Image, F::GdsMinU32},
    {IrOp::GdsMaxU64, VliwFetchKind::Image, F::GdsMaxU32}, {IrOp::GdsMaxU64Rtn, VliwFetchKind::Image, F::GdsMaxU32},
    {IrOp::GdsAnd64, VliwFetchKind::Image, F::GdsAnd}, {IrOp::GdsAnd64Rtn, VliwFetchKind::Image, F::GdsAnd},
    {IrOp::GdsOr64, VliwFetchKind::Image, F::GdsOr}, {IrOp::GdsOr64Rtn, VliwFetchKind::Image, F::GdsOr},
    {IrOp::GdsXor64, VliwFetchKind::Image, F::GdsXor}, {IrOp::GdsXor64Rtn, VliwFetchKind::Image, F::GdsXor},
    {IrOp::GdsExchange64, VliwFetchKind::Image, F::GdsExchange},
    {IrOp::GdsMinF64, VliwFetchKind::Image, F::GdsMinF32}, {IrOp::GdsMinF64Rtn, VliwFetchKind::Image, F::GdsMinF32},
    {IrOp::GdsMaxF64, VliwFetchKind::Image, F::GdsMaxF32}, {IrOp::GdsMaxF64Rtn, VliwFetchKind::Image, F::GdsMaxF32},
};
// clang-format on

VliwOpcodeRow RowOf(const TargetOpcode& ir, IrOp op, vliw::VliwGeneration generation) {
    // An opcode that no array lists keeps the default hardware number of this fresh row, and only
    // its shared flags and unit class are filled in.
    VliwOpcodeRow row;
    // The bits that the two tables share have the same numbers; bit 16 is this table's own.
    row.flags = FlagSet<VliwRowFlag>::FromBits(ir.props.Bits() & 0xFFFFu);
    // The cast converts by number alone, so VliwUnitClass and the IR table's lower class must keep
    // the same numbering.
    row.unitClass = static_cast<VliwUnitClass>(ir.lowerClass);
    const VliwHwOperation hw = VliwHwOperationOf(op);
    // The first lineage has no LDS. The two forms number their opcodes apart: the LDS opcode of the three-source
    // form has the number of a two-source compare.
    const bool lds = hw.form == vliw::VliwAluForm::ThreeSource && hw.alu == VliwAluOp::LdsIdxOp;
    // An LDS opcode on the first generation fails this test, and the two branches below do not
    // take it either, because the lookup fills in only one kind of operation. Its row then looks
    // like that of an unmapped opcode. For example, LdsRead gets the number of LdsIdxOp in the
    // second generation's table and keeps the default number in the first's.
    if (hw.alu && !(lds && generation == vliw::VliwGeneration::First)) {
        const vliw::VliwAluOpRow& alu = vliw::VliwAluRowOf(hw.form, *hw.alu);
        row.hwOpcode = static_cast<uint16_t>(alu.Number());
        // What one word computes takes a slot of a group: the scalar one, or any where the word may go.
        const bool scalarOnly = alu.IsScalarSlotOnly(generation);
        row.flags.Set(VliwRowFlag::Groupable);
        // The two slot flags are exact opposites here, and both are written so that neither keeps
        // a value copied from the IR properties. The answer depends on the generation, so one IR
        // opcode may be limited to the scalar slot in one table and free of that limit in the
        // other.
        row.flags.Set(VliwRowFlag::ScalarSlotOnly, scalarOnly);
        row.flags.Set(VliwRowFlag::TakesAluSlot, !scalarOnly);
        row.flags.Set(VliwRowFlag::WordsInScalarSlot, alu.wordsInScalarSlot);
        // The word's sources decide which inline constants it has, whatever the IR opcode says of its operands.
        row.flags.Set(VliwRowFlag::Integer, alu.integer);
    } else if (hw.fetch) {
        // The flags copied from the IR properties stand unchanged for a fetch. The fetch kind is
        // not stored in the row, so a caller that needs it has to ask VliwHwOperationOf.
        row.hwOpcode = static_cast<uint16_t>(*hw.fetch);
    } else if (hw.cf) {
        row.hwOpcode = static_cast<uint16_t>(*hw.cf);
        // A control-flow word of its own shares no group.
        row.flags.Set(VliwRowFlag::Groupable, false);
    }
    return row;
}

// Fills the rows in the order of the IR opcode numbers, so that an opcode's number is also its
// index in the result. The IR table must therefore have an entry for every number below kRowCount.
// Each row searches the mapping arrays from the start, a cost that is paid only while a table is
// being built.
VliwOpcodeTable::Rows RowsOf(const TargetOpcodeTable& ir, vliw::VliwGeneration generation) {
    VliwOpcodeTable::Rows rows;
    for (uint32_t n = 0; n < VliwOpcodeTable::kRowCount; ++n) {
        rows[n] = RowOf(ir[static_cast<IrOp>(n)], static_cast<IrOp>(n), generation);
    }
    return rows;
}

}  // namespace

// Finds the hardware operation of an IR opcode by searching the ALU, control-flow and fetch arrays
// in turn; the first match wins, so an opcode listed twice would get its earlier entry. MadF32
// gives MulAddIeee with the three-source form, and GdsMinI64Rtn passes the first two arrays and
// gives the fetch operation GdsMinI32 with kind Image. The generation plays no part: LDS opcodes
// get an answer here even though the first generation's table leaves them without a number.
VliwHwOperation VliwHwOperationOf(IrOp op) {
    VliwHwOperation hw;
    for (const AluMapping& mapping : kAluMappings) {
        if (mapping.op == op) {
            // The operation and its form belong together, since the row lookup needs both. The
            // form means nothing when no ALU operation is set.
            hw.alu = mapping.hw;
            hw.form = mapping.form;
            return hw;
        }
    }
    for (const CfMapping& mapping : kCfMappings) {
        if (mapping.op == op) {
            hw.cf = mapping.hw;
            return hw;
        }
    }
    for (const FetchMapping& mapping : kFetchMappings) {
        if (mapping.op == op) {
            hw.fetch = mapping.hw;
            hw.fetchKind = mapping.kind;
            return hw;
        }
    }
    // None of the three operations is set, which tells the caller that no single hardware word is
    // listed for this opcode. RowOf tests them one by one and then falls through.
    return hw;
}

// Two tables are equal when all their rows agree in both packed words, and the first difference
// ends the comparison. A field added to the row has to be part of one of these words, or tables
// that differ only in that field will compare equal.
bool VliwOpcodeTable::operator==(const VliwOpcodeTable& other) const {
    for (uint32_t n = 0; n < kRowCount; ++n) {
        const VliwOpcodeRow& a = rows_[n];
        const VliwOpcodeRow& b = other.rows_[n];
        if (a.FlagWord() != b.FlagWord() || a.MappingWord() != b.MappingWord()) {
            return false;
        }
    }
    return true;
}

// The table is a function-local static: the first call builds it, C++ guarantees that concurrent
// first calls build it only once, and the reference stays valid until static objects are destroyed
// at exit. The IR table and the generation have to match, because the generation decides the slot
// flags and whether LDS opcodes get a number.
const VliwOpcodeTable& VliwOpcodeTable::FirstLineage() {
    static const VliwOpcodeTable table(RowsOf(TargetOpcodeTable::Vliw(), vliw::VliwGeneration::First));
    return table;
}

// Works as FirstLineage does, with the Gen5 IR table and the second generation. Here the LDS
// opcodes keep their ALU mapping, and the scalar-slot limits are those of the second generation.
const VliwOpcodeTable& VliwOpcodeTable::Gen5Lineage() {
    static const VliwOpcodeTable table(RowsOf(TargetOpcodeTable::VliwGen5(), vliw::VliwGeneration::Second));
    return table;
}

}  // namespace yub::sc
