/*
 * Supplies what shader targets have in common: the registers in which driver and system values
 * arrive, the opcodes chosen for certain jobs, and the handing out of constant registers.
 * BeginShader clears the state kept per shader and refills three constant pools from the compile
 * input. ClearConstantUse then withdraws registers from those pools and AllocConstantRegister
 * hands out the rest, so a withdrawal has to come before the allocation it should affect.
 * Questions about the stage are answered from the compiler's settings, and those about opcodes
 * mostly from the opcode table.
 */
#include "compiler/mc/target/target.h"

#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/il/opcode_table.h"
#include "compiler/include/compile_input.h"
#include "compiler/include/il/instruction_token.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {

// Eight parameters fill registers 0 and 1 in order, x to w; the cull factor register leaves the
// switch and gets x of register 2.
RegChannel DriverTessParamLocation(TessParam param) {
    switch (param) {
    case TessParam::InputCpStride: return {0, kChannelX};
    case TessParam::OutputCpStride: return {0, kChannelY};
    case TessParam::PatchesPerGroup: return {0, kChannelZ};
    case TessParam::CpAreaBase: return {0, kChannelW};
    case TessParam::PatchBytes: return {1, kChannelX};
    case TessParam::PatchAreaBase: return {1, kChannelY};
    case TessParam::CpBytesPerPatch: return {1, kChannelZ};
    case TessParam::OffchipThreshold: return {1, kChannelW};
    case TessParam::CullFactorRegister: break;
    }
    return {2, kChannelX};
}

const IlOpcodeTable& TargetRoot::IlOpcodes() const {
    return IlOpcodeTable::Machine();
}

McTarget& TargetRoot::AsMachine() {
    // The cast below is unchecked, so the target has to be a machine one.
    YUB_ASSERT(UsesMachineBackEnd());
    return static_cast<McTarget&>(*this);
}

int32_t TargetRoot::CounterLimitWord() const {
    if (UsesMachineBackEnd()) {
        return 0;
    }
    constexpr uint32_t kWideGeneration = 5;
    const int32_t threads = Compiler().Generation() == kWideGeneration ? 1024 : 768;
    // Whole-number arithmetic: with waves of 64, 1024 threads give 16 / 2 + 32 = 40, and 768 give
    // 12 / 2 + 32 = 38.
    return threads / WaveSize() / 2 + 32;
}

void TargetRoot::BeginShader() {
    pixelInputs_ = {};
    outputs_ = {};
    pixelInputCount_ = outputCount_ = 0;
    usedResourceMask_ = 0;
    usedMask_ = 0;
    usesVertexId_ = false;

    const ScCompileInput& input = compiler_.Input();
    // Each pool is replaced whole, so its cursor starts over along with its set of free registers.
    floatConsts_ = {input.freeFloatConstants};
    intConsts_ = {input.freeIntConstants};
    boolConsts_ = {input.freeBoolConstants};
}

// True for the last stage before the rasteriser. The steps that merge or pair vertex outputs do
// nothing when this is false.
bool TargetRoot::FeedsRasterizer() const {
    ShaderStage stage = compiler_.Stage();
    return (stage == ShaderStage::Vertex || stage == ShaderStage::Domain) && !FeedsGeometry() && !VertexFeedsHull();
}

RegChannel TargetRoot::LocateVertexOffset(uint32_t vertex) {
    // The primitive id lies between the second and the third.
    constexpr RegChannel kLocations[] = {{0, kChannelX}, {0, kChannelY}, {0, kChannelW},
                                         {1, kChannelX}, {1, kChannelY}, {1, kChannelZ}};
    // Six places suffice for a triangle with adjacency. Vertex 2 is in w of register 0, and vertex
    // 3 starts register 1.
    YUB_ASSERT(vertex < std::size(kLocations));
    return kLocations[vertex];
}

IrOp TargetRoot::InterfaceOpcode() const {
    return FeedsGeometry() ? IrOp::StoreGeometryOutput : IrOp::Export;
}

IrOp TargetRoot::AddressLoadOpcode() const {
    // FloatAddressing takes precedence: a target with both flags does not count as flexible.
    bool flexible = HasFlag(TargetFlag::FlexibleAddressing) && !HasFlag(TargetFlag::FloatAddressing);
    return flexible ? IrOp::ExclusiveMovI32 : IrOp::Reserved189;
}

ScInst* TargetRoot::MakeLdsStore() {
    return ScInst::Create(IrOp::LdsAdd, &compiler_);
}

ScInst* TargetRoot::MakeLdsUpdate() {
    return ScInst::Create(IrOp::LdsMaxI32, &compiler_);
}

ScInst* TargetRoot::MakeVertexInput(int32_t number) {
    ScInst* inst = ScInst::Create(IrOp::VertexInput, &compiler_);
    inst->EditPayload().immediate = number;
    inst->ClearFlag(InstFlag::NoIssue);
    return inst;
}

ScInst* TargetRoot::MakeOffchipAddress(ScOperand* ldsAddress, ScOperand* result) {
    // Memory is addressed in dwords here.
    ScInst* shift = ScInst::CreateWith1Src(IrOp::ShrU32, result, "x", ldsAddress, "xxxx", &compiler_);
    // A shift by 2 divides by four, so byte address 64 becomes dword 16; the lowest two bits are
    // lost.
    shift->SetSrcIntLiteral(2, 2);
    return shift;
}

bool TargetRoot::SupportsOpcode(IrOp opcode) const {
    return GetOpcodeTable()[opcode].mcOpcode.has_value();
}

bool TargetRoot::HasScalarResult(const ScInst& inst) const {
    return GetOpcodeTable().HasScalarResult(inst.Opcode());
}

bool TargetRoot::AcceptsOutShift(int32_t shift, IrOp) const {
    return shift >= limits_.minOutShift && shift <= limits_.maxOutShift;
}

// A fetch counts as one, and four written ALU channels count as one together. Two fetches and
// seven channels give 2 + 7 / 4 = 3, the remainder being dropped.
int32_t TargetRoot::EstimateBlockSize(const ScBlock& block) const {
    int32_t fetches = 0;
    int32_t aluChannels = 0;
    for (const ScInst* inst : block.Insts()) {
        fetches += inst->HasOpFlag(OpFlag::Fetch);
        aluChannels += inst->HasOpFlag(OpFlag::Alu) ? inst->WrittenChannelCount() : 0;
    }
    return fetches + aluChannels / kNumChannels;
}

bool TargetRoot::AdmitExitCondition(const ScInst& cond, const ScCfg& /*cfg*/) const {
    return cond.Is(IrOp::IfValue, IrOp::IfCompare);
}

double TargetRoot::FlushDenormF64(double x) const {
    // A negative subnormal becomes positive zero as well. Infinities, NaNs and normal numbers pass
    // through unchanged.
    return std::fpclassify(x) == FP_SUBNORMAL && !compiler_.IsFlagOn(Option::KeepF64Denormals) ? 0.0 : x;
}

void TargetRoot::ClearConstantUse(OperandKind kind, int32_t number) {
    if (kind == OperandKind::FloatConst) {
        floatConsts_.free.Clear(number);
    } else if (kind == OperandKind::BoolConst) {
        boolConsts_.free.Clear(number);
    } else if (kind == OperandKind::IntConst && !compiler_.IsFlagOn(Option::RemapIntConstants)) {
        intConsts_.free.Clear(number);
    }
}

// Literals draw on the same pools from which ClearConstantUse withdraws the registers of declared
// constants. Other kinds get the fallback back.
int32_t TargetRoot::AllocConstantRegister(OperandKind kind, uint32_t, int32_t fallback, bool mayFail) {
    switch (kind) {
    case OperandKind::Literal: return TakeRegister(floatConsts_, mayFail);
    case OperandKind::IntLiteral: return TakeRegister(intConsts_, mayFail);
    case OperandKind::BoolLiteral: return TakeRegister(boolConsts_, mayFail);
    default: return fallback;
    }
}

// The cursor only moves forward, so no register is handed out twice and the free set needs no
// update. With 1 and 3 free, the calls return 1, then 3, then fail; a caller that passes mayFail
// has to check for -1.
int32_t TargetRoot::TakeRegister(ConstantPool& pool, bool mayFail) {
    while (pool.cursor < kConstantFileSize) {
        if (int32_t reg = pool.cursor++; pool.free.Test(reg)) {
            return reg;
        }
    }
    if (!mayFail) {
        compiler_.Abort(ScStatus::OutOfConstantRegisters);
    }
    return -1;
}

// Null entries take no number: A, null, B become exports 0 and 1. The number is written to the
// operand, the payload and the four channel tags, while the semantics stay.
void TargetRoot::NumberColorExportsInOrder(std::span<ScInst* const> exports, ScCfg& cfg) {
    int32_t number = 0;
    for (ScInst* color : exports) {
        if (!color) {
            continue;
        }
        color->SetOperandNumKind(0, number, OperandKind::ColorExport);
        color->EditPayload().io.declaredKind = OperandKind::ColorExport;
        color->EditPayload().io.declaredNumber = number;
        for (int c : kAllChannels) {
            color->SetChannelTag(c, color->Payload().io.tags[c].semantic, number);
        }
        // The export numbered 0 becomes the shader's main colour export; if the entries are all
        // null, the earlier one stays.
        if (number++ == 0) {
            cfg.exports.colorExportInst = color;
        }
    }
}

uint32_t TargetRoot::GetRecordByte2(uint32_t, uint32_t token) {
    return il::sample::kResource.Get(token);
}

uint32_t TargetRoot::GetRecordFieldByMode(uint32_t, uint32_t token) const {
    return GetRecordByte2(0, token);
}

uint32_t TargetRoot::SamplerNumberOf(uint32_t namesSampler, uint32_t token) {
    // Without a sampler named separately, the resource number serves as the sampler number too.
    return namesSampler != 0 ? il::sample::kSampler.Get(token) : GetRecordByte2(0, token);
}

void TargetRoot::MarkResourceUsed(int32_t resource) {
    // The mask has 32 bits, and a shift by a negative count or by 32 and more is undefined, so
    // other numbers go unrecorded.
    if (resource >= 0 && resource < 32) {
        usedResourceMask_ |= 1u << resource;
    }
}

}  // namespace yub::sc

namespace yub::sc {

// Inserts nothing and leaves the graph as it was, as does the interval form below.
bool TargetRoot::InsertSpillCode(ScCfg&, RaGraph&) {
    return false;
}

bool TargetRoot::InsertSpillCodeForIntervals(ScCfg&, ArenaVector<uint32_t>&, const void*,
                                             ArenaVector<VliwChannelInterval*>&) {
    return false;
}

}  // namespace yub::sc
