// DXBC declarations: the IL declarations, the program information, and the facts of registers that later
// instructions need. Declarations never get a precise prefix.

#include <algorithm>

#include "compiler/include/il/enums.h"
#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "driver/shaderxlate/device/device_translator.h"

namespace yub {

using dxbc::Opcode;
using dxbc::OperandType;
using sc::IlOp;
using sc::IlRegType;
using sc::IlUsage;
namespace operand = sc::il::operand;
namespace opcode_token = dxbc::opcode_token;
namespace name_token = dxbc::name_token;

namespace {

constexpr uint32_t kSamplerRegisters = 16;
constexpr uint32_t kShortUavRegisters = 16;  // what the short typed-UAV declaration can name
constexpr uint32_t kStreams = 4;
// Resource 5, for example, has its single-sampled view declared at register 133.
constexpr uint32_t kResourceTableCopy = 128;  // the register of a resource's single-sampled view, past its own

// Typed resources whose resource-table view is declared beside them.
bool IsMultisampled(dxbc::ResourceDimension dimension) {
    return dimension == dxbc::ResourceDimension::Texture2DMs || dimension == dxbc::ResourceDimension::Texture2DMsArray;
}

// Packs one format per component into the word that follows a typed resource declaration.
constexpr uint32_t IlResourceFormatWord(const uint32_t (&formats)[4]) {
    return sc::il::dcl_resource::kFormatX(static_cast<sc::IlFormat>(formats[0])) |
           sc::il::dcl_resource::kFormatY(static_cast<sc::IlFormat>(formats[1])) |
           sc::il::dcl_resource::kFormatZ(static_cast<sc::IlFormat>(formats[2])) |
           sc::il::dcl_resource::kFormatW(static_cast<sc::IlFormat>(formats[3]));
}

}  // namespace

// Maps a DXBC system value to the IL usage of a declaration. All quad and triangle edges share one
// usage, as do the inside factors, so the usage does not say which edge is meant. Names without a
// case become Undefined and do not fail the translation.
uint32_t DeviceDxbcTranslator::UsageOfName(uint32_t name) {
    using enum dxbc::SystemValue;
    switch (static_cast<dxbc::SystemValue>(name)) {
    case Position: return ToUnderlying(IlUsage::Position);
    case ClipDistance: return ToUnderlying(IlUsage::ClipDistance);
    case CullDistance: return ToUnderlying(IlUsage::CullDistance);
    case RenderTargetArrayIndex: return ToUnderlying(IlUsage::RenderTargetArrayIndex);
    case ViewportArrayIndex: return ToUnderlying(IlUsage::ViewportArrayIndex);
    case VertexId: return ToUnderlying(IlUsage::VertexId);
    case PrimitiveId: return ToUnderlying(IlUsage::PrimitiveId);
    case InstanceId: return ToUnderlying(IlUsage::InstanceId);
    case IsFrontFace: return ToUnderlying(IlUsage::IsFrontFace);
    case SampleIndex: return ToUnderlying(IlUsage::SampleIndex);
    case QuadEdgeU0:
    case QuadEdgeV0:
    case QuadEdgeU1:
    case QuadEdgeV1:
    case TriEdgeU0:
    case TriEdgeV0:
    case TriEdgeW0: return ToUnderlying(IlUsage::EdgeTessFactor);
    case QuadInsideU:
    case QuadInsideV:
    case TriInside: return ToUnderlying(IlUsage::InsideTessFactor);
    case LineDetail: return ToUnderlying(IlUsage::DetailTessFactor);
    case LineDensity: return ToUnderlying(IlUsage::DensityTessFactor);
    default: return ToUnderlying(IlUsage::Undefined);
    }
}

// The table is indexed by the DXBC dimension. Its last two entries, 11 and 12, are Buffer like
// entry 1, and values from 13 up become Unknown.
uint32_t DeviceDxbcTranslator::IlResourceDimension(uint32_t dimension) {
    using enum sc::IlDimension;
    constexpr sc::IlDimension kDimensions[] = {Unknown,   Buffer, Texture1D,      Texture2D,      Texture2DMs,
                                               Texture3D, Cube,   Texture1DArray, Texture2DArray, Texture2DMsArray,
                                               CubeArray, Buffer, Buffer};
    return ToUnderlying(dimension < std::size(kDimensions) ? kDimensions[dimension] : Unknown);
}

// The table is indexed by the DXBC return type: 5 gives Float. Values past 6 become Unknown, which
// keeps a four-bit field from reading beyond the table.
uint32_t DeviceDxbcTranslator::IlReturnType(uint32_t returnType) {
    using enum sc::IlFormat;
    constexpr sc::IlFormat kFormats[] = {Unknown, Unorm, Snorm, Sint, Uint, Float, Mixed};
    return ToUnderlying(returnType < std::size(kFormats) ? kFormats[returnType] : Unknown);
}

// Valid modes have the same numbers in DXBC and IL and pass through unchanged unless sample rate
// is forced. Forcing keeps the choice between perspective and no perspective but moves the
// position to the sample; Constant stays as it is because nothing is interpolated. A mode out of
// range gives 0.
uint32_t DeviceDxbcTranslator::IlInterpolationMode(uint32_t mode) const {
    using enum sc::IlInterpolation;
    if (mode == 0 || mode > ToUnderlying(NoPerspectiveSample)) {
        return 0;
    }
    if (!options_.forceSampleRate || mode == ToUnderlying(Constant)) {
        return mode;
    }
    const bool perspective =
        mode == ToUnderlying(Linear) || mode == ToUnderlying(LinearCentroid) || mode == ToUnderlying(LinearSample);
    return ToUnderlying(perspective ? LinearSample : NoPerspectiveSample);
}

// Shifts DXBC codes that count from 1 to IL codes that count from 0: 3 becomes 2. Anything outside
// 1 to 4 becomes 0.
uint32_t DeviceDxbcTranslator::TessellatorCode(uint32_t code) {
    return code >= 1 && code <= 4 ? code - 1 : 0;
}

// A declaration of one register file names a register of that file.
void DeviceDxbcTranslator::RequireType(const DxbcOperandRecord& operand, OperandType type) {
    if (!operand.Is(type)) {
        Fail();
    }
}

// Handles one declaration by its opcode. Most helpers return nothing and record an error through
// Fail, so the result is read from failed_ once the helper is done. An opcode without a case fails
// the translation.
bool DeviceDxbcTranslator::TranslateDeclaration() {
    const uint32_t token = instruction_.token;
    switch (instruction_.opcode) {
    case Opcode::CustomData: return DeclareImmediateConstants();
    case Opcode::DclResource: DeclareResource(); break;
    case Opcode::DclConstantBuffer: DeclareConstantBuffer(); break;
    case Opcode::DclSampler: DeclareSampler(); break;
    case Opcode::DclIndexRange: DeclareIndexRange(); break;
    case Opcode::DclOutputTopology: DeclareOutputTopology(); break;
    case Opcode::DclInputPrimitive: DeclareInputPrimitive(); break;
    case Opcode::DclMaxOutputVertexCount: AppendInstruction(IlOp::DclMaxOutputVertices, ReadWord()); break;
    case Opcode::DclInput:
    case Opcode::DclInputSgv:
    case Opcode::DclInputSiv: DeclareInput(); break;
    case Opcode::DclInputPs:
    case Opcode::DclInputPsSgv:
    case Opcode::DclInputPsSiv: DeclarePixelInput(); break;
    case Opcode::DclOutput:
    case Opcode::DclOutputSgv:
    case Opcode::DclOutputSiv: DeclareOutput(); break;
    // The count of temps has no IL counterpart here; its word is read and dropped.
    case Opcode::DclTemps: (void)ReadWord(); break;
    case Opcode::DclIndexableTemp: DeclareIndexableTemp(); break;
    case Opcode::DclGlobalFlags: DeclareGlobalFlags(); break;
    case Opcode::HsDecls: break;
    case Opcode::HsControlPointPhase: BeginControlPointPhase(); break;
    case Opcode::HsForkPhase:
    case Opcode::HsJoinPhase: BeginForkJoinPhase(); break;
    case Opcode::DclHsForkPhaseInstanceCount:
    case Opcode::DclHsJoinPhaseInstanceCount: SetPhaseInstanceCount(); break;
    case Opcode::DclStream: DeclareStream(); break;
    case Opcode::DclFunctionBody: AppendInstructionWithWord(IlOp::DclFunctionBody); break;
    case Opcode::DclFunctionTable: DeclareFunctionTable(); break;
    case Opcode::DclInterface: DeclareInterface(); break;
    case Opcode::DclInputControlPointCount:
    case Opcode::DclOutputControlPointCount: DeclareControlPointCount(); break;
    case Opcode::DclTessDomain: DeclareTessDomain(); break;
    case Opcode::DclTessPartitioning:
        AppendInstruction(IlOp::DclTessPartitioning,
                          TessellatorCode(ToUnderlying(opcode_token::kTessPartitioning.Get(token))));
        break;
    case Opcode::DclTessOutputPrimitive:
        AppendInstruction(IlOp::DclTessOutputPrimitive,
                          TessellatorCode(ToUnderlying(opcode_token::kTessOutputPrimitive.Get(token))));
        break;
    case Opcode::DclHsMaxTessFactor: AppendInstructionWithWord(IlOp::DclMaxTessFactor); break;
    case Opcode::DclThreadGroup: DeclareThreadGroup(); break;
    case Opcode::DclUavTyped:
    case Opcode::DclUavRaw:
    case Opcode::DclUavStructured: DeclareUav(); break;
    case Opcode::DclTgsmRaw:
    case Opcode::DclTgsmStructured: DeclareSharedMemory(); break;
    case Opcode::DclResourceRaw:
    case Opcode::DclResourceStructured: DeclareBufferResource(); break;
    case Opcode::DclGsInstanceCount: AppendInstruction(IlOp::DclGsInstances, ReadWord()); break;
    default: return Fail();
    }
    return !failed_;
}

// Turns the operand's range into inclusive bounds below limit. With a limit of 16, a range from 3
// to 0xFFFFFFFF becomes 3 to 15.
DeviceDxbcTranslator::DeclaredRegisters DeviceDxbcTranslator::RegistersOfRange(const DxbcOperandRecord& operand,
                                                                               uint32_t limit) {
    const uint32_t first = RegisterNumber(operand, limit);
    // An unbounded range, or one that runs past what can be bound, ends at the last register that can.
    const uint32_t last = std::min(operand.lastRegister, limit - 1);
    if (last < first) {
        Fail();
    }
    // Even after a failure the bounds are not reversed, so callers can compute last + 1 before the
    // failure is reported.
    return {first, std::max(first, last)};
}

// The space word exists just in programs that declare ranges, and the short-circuit keeps older
// programs from losing a word that belongs to something else. Callers must first read the words
// that precede it, such as a stride or return type.
void DeviceDxbcTranslator::RequireSpaceZero() {
    if (DeclaresRanges() && ReadWord() != 0) {
        Fail();
    }
}

// Samplers produce no IL declaration. The operand is still decoded so that a wrong register file,
// a reversed range or a nonzero space fails the translation.
void DeviceDxbcTranslator::DeclareSampler() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    RequireType(op, OperandType::Sampler);
    (void)RegistersOfRange(op, kSamplerRegisters);
    RequireSpaceZero();
}

// The stream number travels in the control field of the instruction, with no operand after it.
void DeviceDxbcTranslator::DeclareStream() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    RequireType(op, OperandType::Stream);
    AppendInstruction(IlOp::DclStream, RegisterNumber(op, kStreams));
}

// The flag tells the first fork or join phase that there is an open phase to end.
void DeviceDxbcTranslator::BeginControlPointPhase() {
    AppendInstruction(IlOp::ControlPointPhase);
    inControlPointPhase_ = true;
}

// The declaration's one word follows its instruction as it stands.
void DeviceDxbcTranslator::AppendInstructionWithWord(IlOp op) {
    AppendInstruction(op);
    AppendToken(ReadWord());
}

// Input and output counts share this code; the opcode table supplies the IL opcode for whichever
// was declared. The count comes from the instruction token itself, not from a following word.
void DeviceDxbcTranslator::DeclareControlPointCount() {
    AppendInstruction(table_.RowOf(ToUnderlying(instruction_.opcode)).ilOp);
    AppendToken(opcode_token::kControlPointCount.Get(instruction_.token));
}

void DeviceDxbcTranslator::DeclareThreadGroup() {
    AppendInstruction(IlOp::DclThreadGroup, 3);
    // Each size is needed twice: in the program information and as a token of the IL declaration.
    for (uint32_t& size : info_->threadGroupSize) {
        size = ReadWord();
        AppendToken(size);
    }
}

// Custom data other than an immediate constant buffer is passed over.
bool DeviceDxbcTranslator::DeclareImmediateConstants() {
    (void)ReadWord();  // the length, which the instruction record holds
    if (instruction_.customDataClass != ToUnderlying(dxbc::CustomDataClass::ImmediateConstantBuffer)) {
        return true;
    }
    // The length includes the opcode token and the length word, so anything under 2 would make the
    // subtraction below wrap. A length of 18 leaves 16 data words.
    if (instruction_.length < 2) {
        return Fail();
    }
    const uint32_t count = instruction_.length - 2;
    AppendToken(sc::il::inst::Token(IlOp::DclConstBuffer) | sc::il::dcl_const_buffer::kImmediate(true));
    AppendToken(count);
    for (uint32_t i = 0; i < count; ++i) {
        AppendToken(ReadWord());
    }
    return true;
}

// With ranges, the size follows the range as a word of its own; each register of the range is declared as a buffer
// of that size, in the form cb#[size] that older models give.
void DeviceDxbcTranslator::DeclareConstantBuffer() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    RequireType(op, OperandType::ConstantBuffer);
    // The range is taken before the operand is reshaped below, since the second index is then
    // overwritten with the buffer's size.
    const DeclaredRegisters buffers = RegistersOfRange(op, operand::kNumber.kMax);
    if (DeclaresRanges()) {
        op.indexDimension = 2;
        // The size word comes before the space word, so it must be read ahead of RequireSpaceZero.
        op.indices[1] = {.immediate = ReadWord(), .relativeType = OperandType::ConstantBuffer};
        op.representations[1] = dxbc::IndexRepresentation::Immediate32;
        RequireSpaceZero();
    }
    // One operand record serves the whole range, with the first index replaced on each pass:
    // registers 2 to 4 give three declarations of the same size. A failure ends the loop.
    for (uint32_t buffer = buffers.first; buffer <= buffers.last && !failed_; ++buffer) {
        op.indices[0].immediate = buffer;
        AppendInstruction(IlOp::DclConstBuffer);
        EmitSource(op);
    }
    // This is the highest register plus one, not the number of declarations: buffers 0 and 5 give
    // a count of 6.
    info_->constantBufferCount = std::max(info_->constantBufferCount, buffers.last + 1);
}

// The IL names the first and last register of the range: first 4 with count 3 gives 4 and 6. A
// count of zero is refused because it has no last register.
void DeviceDxbcTranslator::DeclareIndexRange() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    const uint32_t count = ReadWord();
    const IlRegType type = IlRegisterType(op.type);
    // The register is the last index: v[n][m] spans registers from m.
    const uint32_t first = op.indexDimension > 0 ? op.indices[op.indexDimension - 1].immediate : 0;
    if (count == 0 || first > operand::kNumber.kMax) {
        Fail();
        return;
    }
    AppendInstruction(IlOp::DclIndexRange);
    AppendToken(operand::Token(type, first));
    AppendToken(operand::Token(type, (first + count - 1) & operand::kNumber.kMax));
}

// Point lists, line strips and triangle strips are the topologies accepted; any other value fails
// before anything is emitted.
void DeviceDxbcTranslator::DeclareOutputTopology() {
    using enum sc::IlOutputTopology;
    using dxbc::Topology;
    const Topology topology = opcode_token::kTopology.Get(instruction_.token);
    const sc::IlOutputTopology il = topology == Topology::PointList       ? PointList
                                    : topology == Topology::LineStrip     ? LineStrip
                                    : topology == Topology::TriangleStrip ? TriangleStrip
                                                                          : Undefined;
    if (il == Undefined) {
        Fail();
        return;
    }
    AppendInstruction(IlOp::DclOutputTopology, ToUnderlying(il));
}

void DeviceDxbcTranslator::DeclareInputPrimitive() {
    const uint32_t primitive = ToUnderlying(opcode_token::kPrimitive.Get(instruction_.token));
    // Indexed by the DXBC primitive, with ~0u marking values that have no IL code. Later values,
    // up to Patch32, are patches and continue the sequence: 7 gives 4 here, and 8 gives 5 by the
    // subtraction below.
    constexpr uint32_t kCodes[] = {~0u, 0, 1, 2, ~0u, ~0u, 3, 4};
    const uint32_t code = primitive < std::size(kCodes)                         ? kCodes[primitive]
                          : primitive <= ToUnderlying(dxbc::Primitive::Patch32) ? primitive - 3
                                                                                : ~0u;
    if (code == ~0u) {
        Fail();
        return;
    }
    AppendInstruction(IlOp::DclInputPrimitive, code);
}

void DeviceDxbcTranslator::DeclarePixelInput() {
    DxbcOperandRecord op;
    ReadOperand(op);
    // A plain declaration carries no name word, so one is read just for the system-value forms. It
    // follows the operand, which must therefore be read first.
    const uint32_t usage = instruction_.opcode == Opcode::DclInputPs
                               ? ToUnderlying(IlUsage::Generic)
                               : UsageOfName(name_token::kSystemValue.Get(ReadWord()));
    const uint32_t mode = IlInterpolationMode(ToUnderlying(opcode_token::kInterpolation.Get(instruction_.token)));
    AppendInstructionFields(IlOp::DclInput, sc::il::dcl_io::kUsage(static_cast<IlUsage>(usage)) |
                                                sc::il::dcl_io::kInterpolation(static_cast<sc::IlInterpolation>(mode)));
    EmitDestination(op, instruction_.saturate, true);
}

void DeviceDxbcTranslator::DeclareIndexableTemp() {
    const uint32_t array = ReadWord();
    const uint32_t size = ReadWord();
    (void)ReadWord();  // components
    // The largest number is refused too, because array + 1 must still fit in an operand as the
    // number of the debug array.
    if (array >= operand::kNumber.kMax) {
        Fail();
        return;
    }
    AppendInstruction(IlOp::DclIndexedTemp);
    AppendToken(operand::Token(IlRegType::IndexedTemp, array) | operand::kHasOffset(true));
    AppendToken(size);
    // Keeps the debug array's number above every array declared so far: after arrays 0 and 3 it is
    // at least 4.
    debugArrayNumber_ = std::max(debugArrayNumber_, array + 1);
}

void DeviceDxbcTranslator::DeclareGlobalFlags() {
    using dxbc::GlobalFlag;
    namespace flags = sc::il::dcl_global_flags;
    const uint32_t dxbcFlags = opcode_token::kGlobalFlags.Get(instruction_.token);
    // Refactoring needs both the program's permission and a precision policy that does not forbid
    // it.
    const bool refactoring = dxbcFlags & ToUnderlying(GlobalFlag::RefactoringAllowed) &&
                             options_.precisionPolicy != DeviceTranslatorOptions::PrecisionPolicy::NoRefactoring;
    const uint32_t code =
        flags::kRefactoringAllowed(refactoring) |
        flags::kDoublePrecision(dxbcFlags & ToUnderlying(GlobalFlag::Doubles)) |
        flags::kForceEarlyDepthStencil(dxbcFlags & ToUnderlying(GlobalFlag::ForceEarlyDepthStencil)) |
        flags::kRawAndStructuredBuffers(dxbcFlags & ToUnderlying(GlobalFlag::RawAndStructuredBuffers));
    // With no flag to pass on, the instruction is left out altogether.
    if (code != 0) {
        AppendToken(sc::il::inst::Token(IlOp::DclGlobalFlags) | code);
    }
}

// A fork or join phase ends the phase before it; its instance count, which follows, is written into its word.
void DeviceDxbcTranslator::BeginForkJoinPhase() {
    // The control point flag is not cleared here, and the other is set below, so each later fork
    // or join phase also emits an EndPhase for the one before it.
    if (inControlPointPhase_ || inForkJoinPhase_) {
        AppendInstruction(IlOp::EndPhase);
    }
    // Recorded before the instruction is appended, so it points at the phase's own word, which
    // SetPhaseInstanceCount later rewrites.
    phaseWordPosition_ = IlWordCount();
    // The count starts at 1, so a phase without an instance count declaration runs once.
    AppendInstruction(table_.RowOf(ToUnderlying(instruction_.opcode)).ilOp, 1);
    inForkJoinPhase_ = true;
}

void DeviceDxbcTranslator::SetPhaseInstanceCount() {
    const uint32_t count = ReadWord();
    // Only a phase that has begun has an instance count.
    if (phaseWordPosition_ == 0 || count > sc::il::inst::kControl.kMax) {
        Fail();
        return;
    }
    // With replaces the control field alone and keeps the opcode in the same word.
    il_[phaseWordPosition_] = sc::il::inst::kControl.With(il_[phaseWordPosition_], count);
}

void DeviceDxbcTranslator::DeclareFunctionTable() {
    const uint32_t table = ReadWord();
    const uint32_t count = ReadWord();
    // Each entry takes a word of the instruction, so a count above its length cannot be genuine.
    // This also bounds the loop below when the program is malformed.
    if (count > instruction_.length || table > sc::il::inst::kControl.kMax) {
        Fail();
        return;
    }
    AppendInstruction(IlOp::DclFunctionTable, table);
    AppendToken(count);
    for (uint32_t i = 0; i < count; ++i) {
        AppendToken(ReadWord());
    }
}

void DeviceDxbcTranslator::DeclareInterface() {
    const uint32_t interface = ReadWord();
    const uint32_t callSites = ReadWord();
    const uint32_t counts = ReadWord();
    // One word holds both the number of tables and the array length.
    const uint32_t tables = dxbc::interface_counts::kTables.Get(counts);
    const uint32_t arrayLength = dxbc::interface_counts::kArrayLength.Get(counts);
    // The tables are listed one word each, so the instruction's length bounds them as it does the
    // entries of a function table. The interface number must fit in its field of the IL token.
    if (tables > instruction_.length || interface > sc::il::dcl_interface::kInterface.kMax) {
        Fail();
        return;
    }
    AppendToken(sc::il::inst::Token(IlOp::DclInterface) | sc::il::dcl_interface::kInterface(interface) |
                sc::il::dcl_interface::kDynamicallyIndexed(opcode_token::kDynamicallyIndexed.Get(instruction_.token)));
    AppendToken(arrayLength);
    AppendToken(callSites);
    AppendToken(tables);
    for (uint32_t i = 0; i < tables; ++i) {
        AppendToken(ReadWord());
    }
    // An interface array takes consecutive slots from its own number: interface 2 with length 3
    // needs 5 slots.
    info_->interfaceSlots = std::max(info_->interfaceSlots, arrayLength + interface);
    info_->Set(ProgramFlag::Interfaces);
}

// Triangle and Quad are matched by name, and every other value is declared as Isoline without
// failing.
void DeviceDxbcTranslator::DeclareTessDomain() {
    using dxbc::TessDomain;
    const TessDomain domain = opcode_token::kTessDomain.Get(instruction_.token);
    const sc::IlTessDomain il = domain == TessDomain::Triangle ? sc::IlTessDomain::Triangle
                                : domain == TessDomain::Quad   ? sc::IlTessDomain::Quad
                                                               : sc::IlTessDomain::Isoline;
    AppendInstruction(IlOp::DclTessDomain, ToUnderlying(il));
}

// Raw shared memory has a size; structured, a stride and a count.
void DeviceDxbcTranslator::DeclareSharedMemory() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    RequireType(op, OperandType::SharedMemory);
    // The register goes into the control field in both forms, which is why its limit is the
    // maximum of that field.
    if (instruction_.opcode == Opcode::DclTgsmRaw) {
        AppendInstruction(IlOp::DclLds, RegisterNumber(op, sc::il::inst::kControl.kMax));
        AppendToken(ReadWord());
        return;
    }
    AppendInstruction(IlOp::DclStructuredLds, RegisterNumber(op, sc::il::inst::kControl.kMax));
    // The stride is read and emitted ahead of the count; both forms keep the word order of the
    // program.
    const uint32_t stride = ReadWord();
    AppendToken(stride);
    AppendToken(ReadWord());
}

void DeviceDxbcTranslator::DeclareBufferResource() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    RequireType(op, OperandType::Resource);
    const DeclaredRegisters resources = RegistersOfRange(op, kResourceRegisters);
    const bool structured = instruction_.opcode == Opcode::DclResourceStructured;
    // A raw buffer has no stride word. Reading one would consume the word that RequireSpaceZero
    // expects next.
    const uint32_t stride = structured ? ReadWord() : 0;
    RequireSpaceZero();
    for (uint32_t resource = resources.first; resource <= resources.last && !failed_; ++resource) {
        AppendInstruction(structured ? IlOp::DclStructuredBuffer : IlOp::DclRawBuffer, resource);
        if (structured) {
            // The stride is kept for each register of the range, so that later instructions can
            // look it up by resource number.
            resourceStrides_[resource] = stride;
            AppendToken(stride);
        }
    }
    info_->resourceCount = std::max(info_->resourceCount, resources.last + 1);
}

void DeviceDxbcTranslator::DeclareResource() {
    const dxbc::ResourceDimension dimension = dxbc::opcode_token::kResourceDimension.Get(instruction_.token);
    DxbcOperandRecord op;
    DecodeOperand(op);
    RequireType(op, OperandType::Resource);
    const DeclaredRegisters resources = RegistersOfRange(op, kResourceRegisters);
    // The return types stand between the operand and the space word, so they are read before the
    // space is checked.
    const uint32_t returnTypes = ReadWord();
    RequireSpaceZero();
    for (uint32_t resource = resources.first; resource <= resources.last && !failed_; ++resource) {
        DeclareTypedResource(dimension, resource, returnTypes);
    }
}

void DeviceDxbcTranslator::DeclareTypedResource(dxbc::ResourceDimension dimension, uint32_t resource,
                                                uint32_t returnTypes) {
    uint32_t formats[4];
    for (unsigned i = 0; i < 4; ++i) {
        // Each component has four bits, lowest first: the word 0x5555 gives Float four times.
        formats[i] = IlReturnType(ExtractBits(returnTypes, 4 * i, 4));
    }
    const uint32_t ilDimension = IlResourceDimension(ToUnderlying(dimension));
    // The register occupies the low bits and the dimension starts at bit 8.
    AppendInstruction(IlOp::DclResource, ilDimension << 8 | resource);
    AppendToken(IlResourceFormatWord(formats));
    info_->Set(ProgramFlag::ResourceDeclared);
    // The DXBC dimension is stored, not the IL one, so readers of this array must compare against
    // DXBC values.
    resourceDimensions_[resource] = ToUnderlying(dimension);
    info_->resourceCount = std::max(info_->resourceCount, resource + 1);

    // The second view is declared when the option asks for it, in pixel and compute programs, for
    // multisampled resources below the table limit. It has the same shape without samples, as an
    // array if the resource is one, and reads unsigned integers in all four components.
    if (IsMultisampled(dimension) && options_.resourceTableMode == DeviceTranslatorOptions::kSingleSampledViews &&
        IsPixelOrCompute() && resource < options_.resourceTableLimit) {
        const uint32_t uint = ToUnderlying(sc::IlFormat::Uint);
        const uint32_t copyDimension =
            ToUnderlying(dimension == dxbc::ResourceDimension::Texture2DMsArray ? sc::IlDimension::Texture2DArray
                                                                                : sc::IlDimension::Texture2D);
        AppendInstruction(IlOp::DclResource, copyDimension << 8 | (resource + kResourceTableCopy));
        AppendToken(IlResourceFormatWord({uint, uint, uint, uint}));
    }
}

void DeviceDxbcTranslator::DeclareInput() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    // The name follows the operand and is read ahead of the switch, so its word is consumed even
    // for register types that emit no declaration.
    const uint32_t name = instruction_.opcode == Opcode::DclInput ? 0 : name_token::kSystemValue.Get(ReadWord());
    switch (op.type) {
    case OperandType::InputThreadId:
    case OperandType::InputThreadGroupId:
    case OperandType::InputThreadIdInGroup:
    case OperandType::InputThreadIdInGroupFlattened:
    // These registers get no IL input declaration, but they still reach the debug step below.
    case OperandType::CycleCounter: break;
    default: {
        // The primitive id has a register type of its own, so its usage is known even from a plain
        // DclInput, which carries no name.
        const uint32_t usage = op.Is(OperandType::InputPrimitiveId)      ? ToUnderlying(IlUsage::PrimitiveId)
                               : instruction_.opcode == Opcode::DclInput ? ToUnderlying(IlUsage::Generic)
                                                                         : UsageOfName(name);
        AppendInstruction(IlOp::DclInput, usage);
        EmitDestination(op, instruction_.saturate, true);
    }
    }
    // A per-vertex input (v[vertex][register]) has no one-register form that the preamble could copy: it is kept
    // out of the debug array, which would otherwise read a register that no vertex writes.
    if (options_.debugTemps && op.indexDimension < 2) {
        const IlRegType type = IlRegisterType(op.type);
        const uint32_t number = op.indexDimension > 0 ? op.indices[op.indexDimension - 1].immediate : 0;
        uint32_t slot = 0;
        // A register can be declared more than once, for instance for different components. The
        // lookup keeps it to one slot in the debug array.
        if (!FindDebugRegister(type, number, slot)) {
            AddDebugRegister(type, number, slot);
        }
    }
}

void DeviceDxbcTranslator::DeclareOutput() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    const uint32_t usage = instruction_.opcode == Opcode::DclOutput
                               ? ToUnderlying(IlUsage::Generic)
                               : UsageOfName(name_token::kSystemValue.Get(ReadWord()));
    AppendInstruction(IlOp::DclOutput, usage);
    EmitDestination(op, instruction_.saturate, true);
    // The program information records this usage so that it is known without searching the IL for
    // the declaration.
    if (usage == ToUnderlying(IlUsage::RenderTargetArrayIndex)) {
        info_->Set(ProgramFlag::RenderTargetArrayIndex);
    }
    // Plain colour outputs of a pixel program are marked here; system values and outputs of
    // another register type are left out. Output 2 sets bit 0x4 in the mask, and also in
    // halfOutputs if it is declared with 16-bit float precision.
    if (IsPixel() && instruction_.opcode == Opcode::DclOutput && op.Is(OperandType::Output)) {
        const uint32_t output = RegisterNumber(op, kMaxOutputs);
        info_->shadowedOutputs |= 1u << output;
        if (op.minPrecision == dxbc::MinPrecision::Float16) {
            info_->halfOutputs |= 1u << output;
        }
    }
}

void DeviceDxbcTranslator::DeclareUav() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    RequireType(op, OperandType::Uav);
    const DeclaredRegisters uavs = RegistersOfRange(op, kUavRegisters);
    // The return type of a typed view, or the stride of a structured one.
    const uint32_t word = instruction_.opcode == Opcode::DclUavRaw ? 0 : ReadWord();
    RequireSpaceZero();
    for (uint32_t uav = uavs.first; uav <= uavs.last && !failed_; ++uav) {
        DeclareUavRegister(uav, word);
    }
    info_->Set(ProgramFlag::UavDeclared);
}

// Emits the declaration of one register and records what later instructions need. For a typed
// view, word holds the return types, of which the first component decides the format; for a
// structured view it is the stride.
void DeviceDxbcTranslator::DeclareUavRegister(uint32_t uav, uint32_t word) {
    const uint32_t token = instruction_.token;
    switch (instruction_.opcode) {
    case Opcode::DclUavTyped: {
        const uint32_t dimension = ToUnderlying(opcode_token::kResourceDimension.Get(token));
        const auto format = static_cast<sc::IlFormat>(IlReturnType(ToUnderlying(dxbc::ReturnTypeOf(word, 0))));
        const auto ilDimension = static_cast<sc::IlDimension>(IlResourceDimension(dimension));
        // The option selects the longer form, with the register in the control field and the
        // dimension and format in a token of their own. The short form packs all three into the
        // instruction token.
        if (options_.typedUavWord) {
            AppendInstruction(IlOp::DclTypedUav, uav);
            AppendToken(sc::il::dcl_typed_uav::kDimension(ilDimension) | sc::il::dcl_typed_uav::kFormat(format));
        } else if (uav < kShortUavRegisters) {
            AppendInstructionFields(IlOp::DclUav, sc::il::dcl_uav::kDimension(ilDimension) |
                                                      sc::il::dcl_uav::kFormat(format) | sc::il::dcl_uav::kUav(uav));
        } else {
            Fail();  // the short form has four bits for the register
        }
        // As with resources, this is the DXBC dimension, not the IL one.
        uavDimensions_[uav] = dimension;
        break;
    }
    case Opcode::DclUavRaw: AppendInstruction(IlOp::DclRawUav, uav); break;
    default:
        AppendInstruction(IlOp::DclStructuredUav, uav);
        AppendToken(word);
        break;
    }
    // Coherence is a bit of the instruction token, so every register of a declared range gets the
    // same value, whichever of the three forms declared it.
    uavGloballyCoherent_[uav] = opcode_token::kGloballyCoherent.Get(token);
}

}  // namespace yub
