#include "driver/shaderxlate/il_codes.h"
#include "driver/shaderxlate/instructions/declaration.h"

namespace yub {

using dxbc::OperandType;
using enum dxbc::Opcode;
using namespace dxbc::opcode_token;

namespace {

// The compiler provides these without being asked.
bool IsImplicitInput(OperandType type) {
    return type == OperandType::InputThreadId || type == OperandType::InputThreadGroupId ||
           type == OperandType::InputThreadIdInGroup || type == OperandType::InputThreadIdInGroupFlattened ||
           type == OperandType::CycleCounter;
}

}  // namespace

void DxbcDeclInstruction::Translate() {
    const auto id = [&] { return owner_.RegisterNumber(Register()); };
    const auto format = [&](unsigned component) { return ToIl(dxbc::ReturnTypeOf(returnTypes_, component)); };
    switch (opcode_) {
    case DclResource:
        return Emit(IlDclResource(id(), ToIl(Get(kResourceDimension)), {format(0), format(1), format(2), format(3)}));
    case DclResourceRaw: return Emit(IlDclRawBuffer(id()));
    case DclResourceStructured: return Emit(IlDclStructuredBuffer(id(), stride_));
    case DclUavTyped: return Emit(IlDclTypedUav(id(), ToIl(Get(kResourceDimension)), format(0)));
    case DclUavRaw: return Emit(IlDclRawUav(id()));
    case DclUavStructured: return Emit(IlDclStructuredUav(id(), stride_));
    case DclTgsmRaw: return Emit(IlDclLds(id(), count_));
    case DclTgsmStructured: return Emit(IlDclStructuredLds(id(), stride_, count_));
    case DclConstantBuffer: return TranslateConstantBuffer();
    case DclSampler: return TranslateStaticSampler();

    case DclInput:
    case DclInputSgv:
    case DclInputSiv:
    case DclInputPs:
    case DclInputPsSgv:
    case DclInputPsSiv: return TranslateInput();
    case DclOutput:
    case DclOutputSgv:
    case DclOutputSiv: return TranslateOutput();
    case DclIndexRange: return TranslateIndexRange();
    case DclIndexableTemp:
        if (arrayNumber_ > il::operand::kNumber.kMax) {
            return owner_.Fail(TranslateStatus::Unsupported);
        }
        return Emit(IlDclIndexedTemp(arrayNumber_, count_));

    case DclGlobalFlags: return TranslateGlobalFlags();
    case DclThreadGroup: return Emit(IlDclThreadGroup(groupSize_[0], groupSize_[1], groupSize_[2]));
    case DclInputPrimitive: return Emit(IlDclInputPrimitive(ToIl(Get(kPrimitive))));
    case DclOutputTopology: return Emit(IlDclOutputTopology(ToIl(Get(kTopology))));
    case DclMaxOutputVertexCount: return Emit(WithCount(IlOp::DclMaxOutputVertices, count_));
    case DclGsInstanceCount: return Emit(WithCount(IlOp::DclGsInstances, count_));
    case DclStream: return Emit(WithCount(IlOp::DclStream, Register().ImmediateIndex(0)));
    case DclInputControlPointCount: return Emit(IlDclInputControlPoints(Get(kControlPointCount)));
    case DclOutputControlPointCount: return Emit(IlDclOutputControlPoints(Get(kControlPointCount)));
    case DclTessDomain: return Emit(IlDclTessDomain(ToIl(Get(kTessDomain))));
    case DclTessPartitioning: return Emit(IlDclTessPartitioning(ToIl(Get(kTessPartitioning))));
    case DclTessOutputPrimitive: return Emit(IlDclTessOutputPrimitive(ToIl(Get(kTessOutputPrimitive))));
    case DclHsMaxTessFactor: return Emit(IlDclMaxTessFactor(maxTessFactor_));
    default: return;  // Temporaries need no declaration, and a phase carries its own instance count.
    }
}

void DxbcDeclInstruction::TranslateConstantBuffer() {
    const DxbcOperand& buffer = Register();
    const uint32_t id = owner_.RegisterNumber(buffer);
    if (owner_.Options().constantBuffersInMemory) {
        Emit(IlDclStructuredBuffer(id, DxbcTranslator::kConstantBufferStride));
    } else if (!owner_.UsesRangeBinding()) {
        Emit(IlDclConstBuffer(id, buffer.ImmediateIndex(1)));
    } else if (!owner_.IsShaderModel51()) {
        Emit(IlDclConstBufferRange(id, buffer.ImmediateIndex(1), buffer.ImmediateIndex(2)));
    } else if (const BindingEntry* range = owner_.BindingEntryOf(buffer)) {
        Emit(IlDclConstBufferRange(id, range->lastRegister - range->firstRegister + 1, count_));
    } else {
        owner_.Fail(TranslateStatus::UnboundRegister);
    }
}

void DxbcDeclInstruction::TranslateStaticSampler() {
    if (owner_.IsStaticSampler(Register())) {
        const auto& words = owner_.BindingEntryOf(Register())->samplerWords;
        const IlSrcOperand state = owner_.DeclareLiteral({words[0], words[1], words[2], words[3]});
        Emit(IlDclStaticSampler(Register().ImmediateIndex(0), state));
    }
}

void DxbcDeclInstruction::TranslateIndexRange() {
    const DxbcOperand& reg = Register();
    if (owner_.Fetcher() && reg.Is(OperandType::Input)) {
        return;  // Those registers have become temporaries.
    }
    // Of two indexes, the first counts the vertices.
    const uint32_t first = reg.ImmediateIndex(reg.dimension == 2 ? 1 : 0);
    const uint64_t end = uint64_t{first} + count_;
    if (ToIl(reg.type) == IlRegType::None || count_ == 0 || end > il::operand::kNumber.kMax) {
        return owner_.Fail(TranslateStatus::Unsupported);
    }
    Emit(IlDclIndexRange(ToIl(reg.type), first, first + count_ - 1));
}

void DxbcDeclInstruction::TranslateGlobalFlags() {
    using namespace il::dcl_global_flags;
    using enum dxbc::GlobalFlag;
    const auto flags = FlagSet<dxbc::GlobalFlag>::FromBits(Get(kGlobalFlags));
    Emit(IlInstruction(IlOp::DclGlobalFlags)
             .Set(kRefactoringAllowed, flags.Has(RefactoringAllowed))
             .Set(kForceEarlyDepthStencil, flags.Has(ForceEarlyDepthStencil))
             .Set(kRawAndStructuredBuffers, flags.Has(RawAndStructuredBuffers))
             .Set(kDoublePrecision, flags.Has(Doubles)));
}

void DxbcDeclInstruction::TranslateInput() {
    const bool isVertexShader = owner_.IsProgramType(dxbc::ProgramType::Vertex);
    const bool isFetched = opcode_ == DclInput && isVertexShader && !owner_.HasFlag(TranslationFlag::NoVertexFetch);
    if (isFetched || IsImplicitInput(Register().type)) {
        return;
    }
    if (Register().Is(OperandType::Input) && systemValue_ == dxbc::SystemValue::PrimitiveId) {
        owner_.AddUsage(ShaderUsage::PrimitiveId);
    }
    const sc::IlInterpolation interpolation =
        HasInterpolation() ? ToIl(Get(kInterpolation)) : sc::IlInterpolation::Undefined;
    Emit(IlDclInput(TranslateDst(0), ToIl(systemValue_), interpolation)
             .Set(il::dcl_io::kHalfPrecision, Register().IsHalf() && !isVertexShader));
}

void DxbcDeclInstruction::TranslateOutput() {
    const bool isVertexPosition =
        owner_.IsProgramType(dxbc::ProgramType::Vertex) && systemValue_ == dxbc::SystemValue::Position;
    Emit(IlDclOutput(TranslateDst(0), ToIl(systemValue_))
             .Set(il::dcl_io::kHalfPrecision, Register().IsHalf() && !isVertexPosition));
}

}  // namespace yub
