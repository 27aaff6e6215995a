#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "compiler/include/il/opcode.h"
#include "compiler/include/il/register_type.h"
#include "driver/core/containers/node_list.h"
#include "driver/core/heap.h"
#include "driver/shaderxlate/device/opcode_info_table.h"
#include "driver/shaderxlate/device/program_record.h"
#include "driver/shaderxlate/dxbc/tokens.h"

// The device-side translator: one pass over a DXBC program that writes IL as it reads, fills the program information
// of an IlProgramRecord and, for shader debugging, the line table and the register-name map.
namespace yub {

// What the device asks of a translation, from the chip and its settings.
struct DeviceTranslatorOptions {
    enum class PrecisionPolicy : uint32_t { Default, NoRefactoring, NoPrecise };

    // Of resourceTableMode: every multisample load reads its sample's place from the sample map; or, for the
    // resources below resourceTableLimit of pixel and compute programs, from a second, single-sampled view.
    static constexpr uint32_t kSampleMapEverywhere = 1;
    static constexpr uint32_t kSingleSampledViews = 2;
    // Of multiplyAddForm: umad becomes the 24-bit form; or both umad and imad do.
    static constexpr uint32_t kNarrowUnsignedMultiplyAdd = 1;
    static constexpr uint32_t kNarrowMultiplyAdd = 2;

    PrecisionPolicy precisionPolicy = PrecisionPolicy::Default;
    uint32_t resourceTableMode = 0;
    uint32_t resourceTableLimit = 0;  // only resources below this register get it
    uint32_t multiplyAddForm = 0;
    bool forceSampleRate = false;    // every interpolation mode becomes its per-sample form
    bool typedUavWord = false;       // typed UAVs are declared with a control word
    bool sampleRewrite = false;      // the first multisampled load becomes a test of its sample's coverage
    bool debugTemps = false;         // temps and thread ids live in one indexed array
    bool sampleThroughTemp = false;  // every sampling result goes through a temp, with a patch point
    bool debugInfo = false;          // the line table and the register-name map
    // The driver's half-precision setting. Minimum precision only promises at least 16 bits, and the translator keeps
    // every value in 32 bits, which keeps that promise, so the setting changes no IL.
    bool halfPrecision = false;
};

// One decoded DXBC instruction: the opcode token and its extended tokens.
struct DxbcInstructionRecord {
    struct Extended {
        dxbc::ExtendedOpcodeType type = dxbc::ExtendedOpcodeType::Empty;
        std::array<uint32_t, 4> values{};  // sample offsets u, v, w; a dimension; four return types
    };
    static constexpr unsigned kMaxExtended = 3;

    uint32_t customDataClass = 0;
    uint32_t token = 0;
    dxbc::Opcode opcode{};
    bool saturate = false;
    uint32_t operandCount = 0;
    uint32_t length = 0;
    uint32_t extendedCount = 0;
    std::array<Extended, kMaxExtended> extended{};
};

// One decoded DXBC operand.
struct DxbcOperandRecord {
    static constexpr unsigned kMaxIndices = 3;

    struct Index {
        uint32_t immediate = 0;
        uint32_t immediateHigh = 0;
        // The register of a relative index: its type, number, second index (of an indexable temp) and component.
        dxbc::OperandType relativeType = dxbc::OperandType::Temp;
        uint32_t relativeNumber = 0;
        uint32_t relativeSecondIndex = 0;
        uint32_t relativeComponent = 0;
    };

    bool IsRelative(unsigned index) const {
        return representations[index] != dxbc::IndexRepresentation::Immediate32 &&
               representations[index] != dxbc::IndexRepresentation::Immediate64;
    }
    bool HasFourComponents() const { return componentCount == dxbc::ComponentCount::Four; }
    bool IsSwizzled() const { return HasFourComponents() && selectionMode != dxbc::SelectionMode::Mask; }
    bool IsIdentitySwizzle() const;
    bool Is(dxbc::OperandType t) const { return type == t; }

    dxbc::OperandType type = dxbc::OperandType::Temp;
    std::array<Index, kMaxIndices> indices{};
    dxbc::ComponentCount componentCount = dxbc::ComponentCount::None;
    dxbc::SelectionMode selectionMode = dxbc::SelectionMode::Mask;
    bool extended = false;
    uint32_t modifier = 0;
    uint32_t extendedType = 0;
    dxbc::MinPrecision minPrecision = dxbc::MinPrecision::Default;
    uint32_t literal = 0;
    uint32_t mask = 0;  // mask mode: bit 0 is x
    std::array<uint8_t, 4> selectors{0, 1, 2, 3};
    std::array<uint32_t, 4> immediates{};
    uint32_t indexDimension = 0;
    std::array<dxbc::IndexRepresentation, kMaxIndices> representations{};
    // The last register of a declaration's range; for a declaration of one register, its first.
    uint32_t lastRegister = 0;
    // From model 5.1 on: an index that may differ between the threads that run the instruction together.
    bool nonUniform = false;
};

// Reads the DXBC token stream of one program. Every read is checked against the end of the program; a read past it
// yields 0 and marks the stream malformed.
class DxbcStreamReader {
public:
    DxbcStreamReader() = default;
    DxbcStreamReader(const DxbcStreamReader&) = delete;
    DxbcStreamReader& operator=(const DxbcStreamReader&) = delete;
    virtual ~DxbcStreamReader() = 0;

    // Fills the record from the instruction at `position`; returns the words of its opcode and extended tokens.
    uint32_t DecodeInstruction(DxbcInstructionRecord& record, uint32_t position);
    // Reads the operand at the cursor.
    virtual void DecodeOperand(DxbcOperandRecord& operand) { ReadOperand(operand); }
    void ReadOperand(DxbcOperandRecord& operand);
    uint32_t ReadWord();

    bool Malformed() const { return malformed_; }

protected:
    void SetProgram(std::span<const uint32_t> program, uint32_t start, uint32_t end);
    void MarkMalformed() { malformed_ = true; }

    std::span<const uint32_t> program_;
    uint32_t end_ = 0;     // in words from the version token
    uint32_t cursor_ = 0;  // likewise

private:
    void ReadNestedOperand(DxbcOperandRecord::Index& index, unsigned depth);
    // ReadOperand's steps: the components that a four-component operand selects, and the words of its indices.
    void ReadSelection(uint32_t token, DxbcOperandRecord& operand);
    void ReadIndices(DxbcOperandRecord& operand);

    unsigned depth_ = 0;
    bool malformed_ = false;
};

class DeviceDxbcTranslator final : public DxbcStreamReader {
public:
    static constexpr uint32_t kNoProgram = 65535;
    static constexpr uint32_t kOutputShadowBase = 4096;
    static constexpr uint32_t kMaxOutputs = 8;
    static constexpr uint32_t kResourceRegisters = 128;
    static constexpr uint32_t kUavRegisters = 64;

    [[nodiscard]] static UniquePtr<DeviceDxbcTranslator> Create(const DeviceTranslatorOptions& options);

    explicit DeviceDxbcTranslator(const DeviceTranslatorOptions& options);
    ~DeviceDxbcTranslator() override;

    // True when the whole program was translated into IL. `record` receives the program information, and the line
    // table and name map when it has them.
    [[nodiscard]] bool Translate(std::span<const uint32_t> program, IlProgramRecord& record);

    const DeviceTranslatorOptions& Options() const { return options_; }
    std::span<const uint32_t> Il() const { return il_.Words(); }
    bool IlLost() const { return il_.Lost(); }
    uint32_t DebugArrayNumber() const { return debugArrayNumber_; }
    uint32_t ThreadGroupIdSlot() const { return threadGroupIdSlot_; }

    // Public for the tests: one step each.
    void DecodeOperand(DxbcOperandRecord& operand) override;
    static bool IsDynamicResourceOperand(const DxbcOperandRecord& operand);
    static bool IsHalfPrecision(const DxbcOperandRecord& operand);
    static uint32_t SwizzleWord(const DxbcOperandRecord& operand);
    static uint32_t ReplicateSelector(uint32_t component);
    static uint32_t IlToken(uint32_t number, uint32_t type, bool immediate, bool high);
    static bool IsDeclarationOpcode(dxbc::Opcode opcode);

private:
    struct DebugRegister {
        sc::IlRegType type;
        uint32_t number;
        uint32_t slot;
    };
    // A scalar source or destination made by the translator itself.
    struct TempComponent {
        uint32_t temp;
        uint32_t component;
    };

    // Program.
    void BeginProgram(std::span<const uint32_t> program);
    void WriteProgramHeader();
    bool TranslateInstruction();
    void FinishProgram();
    dxbc::ProgramType Type() const { return static_cast<dxbc::ProgramType>(programType_); }
    bool IsPixel() const { return programType_ == ToUnderlying(dxbc::ProgramType::Pixel); }
    bool IsPixelOrCompute() const { return IsPixel() || programType_ == ToUnderlying(dxbc::ProgramType::Compute); }
    // From model 5.1 on, resources, samplers, UAVs and constant buffers are declared as ranges of registers in spaces.
    bool DeclaresRanges() const;
    bool Fail() {
        failed_ = true;
        return false;
    }

    // IL output.
    void AppendToken(uint32_t word) { il_.Append(word); }
    void AppendLiteralToken(uint32_t literal);
    uint32_t DeclareLiteral(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // A temp of the translator's own; numbers past the IL's fail the translation.
    uint32_t NewTemp();
    uint32_t IlWordCount() const { return il_.Count(); }
    uint32_t IlByteOffset() const { return il_.Count() * 4; }
    void AppendInstruction(sc::IlOp op, uint32_t control = 0);
    // An instruction whose control bits are packed from its opcode's own token fields, in their token positions.
    void AppendInstructionFields(sc::IlOp op, uint32_t fields);

    // Operands.
    void NewTempOperand(DxbcOperandRecord& operand, uint32_t mask);
    static void SetSwizzle(DxbcOperandRecord& operand, uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    void IndexToTemp(DxbcOperandRecord& operand, unsigned index);
    void DropRangeId(DxbcOperandRecord& operand);
    // The registers that a declaration names, all below `limit`.
    struct DeclaredRegisters {
        uint32_t first = 0;
        uint32_t last = 0;
    };
    DeclaredRegisters RegistersOfRange(const DxbcOperandRecord& operand, uint32_t limit);
    // Reads the space word that ends a declaration of a range. Registers are bound by their numbers alone, which name
    // those of space 0: a range in another space has no binding here.
    void RequireSpaceZero();
    sc::IlRegType IlRegisterType(dxbc::OperandType type);
    void EmitDestination(DxbcOperandRecord& operand, bool saturate, bool noDebug = false);
    void EmitSource(DxbcOperandRecord& operand);
    bool EmitLastIndex(DxbcOperandRecord& operand, sc::IlRegType type, uint32_t number,
                       std::optional<uint32_t> modifier, uint32_t slot, bool remapped);
    void EmitPreciseToken(uint32_t mask);
    void EmitIndexTemp(const DxbcOperandRecord& operand, unsigned index);
    void EmitRelativeSource(const DxbcOperandRecord::Index& index, dxbc::IndexRepresentation representation);
    uint32_t PreciseMaskFor(bool all) const;
    uint32_t RegisterNumber(const DxbcOperandRecord& operand, uint32_t limit);
    void EmitTempDestination(uint32_t temp, uint32_t writeModes);
    void EmitTempSource(uint32_t temp, uint32_t selectors);

    // Debug array and register names.
    bool AddDebugRegister(sc::IlRegType type, uint32_t number, uint32_t& slot);
    bool FindDebugRegister(sc::IlRegType type, uint32_t number, uint32_t& slot) const;
    void DebugRemap(const DxbcOperandRecord& operand, sc::IlRegType& type, uint32_t& number, uint32_t& slot,
                    bool& remapped);
    void DebugLoadIndexTemp(const DxbcOperandRecord& operand, unsigned index);
    bool AppendRegisterName(sc::IlRegType type, uint32_t number, uint32_t slot);
    void PlaceDebugArray();
    void WriteDebugPreamble();
    void WriteRegisterNames();

    // The generic path.
    bool TranslateGeneric();

    // Declarations.
    bool TranslateDeclaration();
    void RequireType(const DxbcOperandRecord& operand, dxbc::OperandType type);
    void DeclareResource();
    void DeclareSampler();
    void DeclareStream();
    void BeginControlPointPhase();
    void AppendInstructionWithWord(sc::IlOp op);
    void DeclareControlPointCount();
    void DeclareThreadGroup();
    void DeclareInput();
    void DeclareOutput();
    void DeclareUav();
    void DeclareUavRegister(uint32_t uav, uint32_t word);
    void DeclareTypedResource(dxbc::ResourceDimension dimension, uint32_t resource, uint32_t returnTypes);
    bool DeclareImmediateConstants();
    void DeclareConstantBuffer();
    void DeclareIndexRange();
    void DeclareOutputTopology();
    void DeclareInputPrimitive();
    void DeclarePixelInput();
    void DeclareIndexableTemp();
    void DeclareGlobalFlags();
    void BeginForkJoinPhase();
    void SetPhaseInstanceCount();
    void DeclareFunctionTable();
    void DeclareInterface();
    void DeclareTessDomain();
    void DeclareSharedMemory();
    void DeclareBufferResource();
    static uint32_t UsageOfName(uint32_t name);
    static uint32_t IlResourceDimension(uint32_t dimension);
    static uint32_t IlReturnType(uint32_t returnType);
    uint32_t IlInterpolationMode(uint32_t mode) const;
    static uint32_t TessellatorCode(uint32_t code);

    // Flow control, special and double-precision instructions.
    bool TranslateControl();
    bool TestsNonZero() const;
    void EmitConditional(sc::IlOp ifZero, sc::IlOp ifNonZero);
    void TranslateConditionalReturn();
    void TranslateConditionalCall();
    void TranslateLabel();
    void TranslateReturn();
    void TranslateCall();
    void TranslateSwitch();
    void TranslateCase();
    void TranslateStreamEmit();
    void TranslateSync();
    void TranslateInterfaceCall();
    void TranslateEvalSampleIndex();
    void EmitPixelExit();
    void TranslateTwoResult(sc::IlOp first, sc::IlOp second, unsigned sources);
    void TranslateSwapc();
    void TranslateUsubb();
    void TranslateEvalSnapped();
    void TranslateDoubleResult();
    void TranslateDoubleToSingle();
    void MoveImmediateToTemp(DxbcOperandRecord& source);

    // Resources, memory and outputs.
    bool TranslateResourceInstruction();
    void TranslateSample(dxbc::Opcode opcode, bool hasOffsets, uint32_t offsets);
    struct SampleInstruction;
    bool DecodeSampleOperands(SampleInstruction& s);
    void BindSampleResource(SampleInstruction& s);
    void EmitSampleIndexSources(const SampleInstruction& s);
    void EmitLoad(SampleInstruction& s);
    bool EmitMultisampleAddress(SampleInstruction& s, uint32_t packed);
    void EmitSampleCoverage(SampleInstruction& s, uint32_t sampleMap);
    void EmitFilteredSample(SampleInstruction& s);
    static uint32_t QueryFlags(const DxbcOperandRecord& resource, bool isUav, bool dynamic);
    void TranslateResInfo();
    void TranslateSampleQuery();
    void TranslateBufInfo();
    void TranslateCheckAccessMapped();
    void TranslateTypedUavLoad();
    void TranslateTypedUavStore();
    // A temp holding a structured buffer's element in x and byte offset in y.
    uint32_t EmitStructuredAddress(DxbcOperandRecord& element, DxbcOperandRecord& offset, uint32_t precise);
    void TranslateUntypedLoad();
    // The load of a raw or structured buffer or view into `result`, from the element's address (structured) or
    // its byte offset (raw); `number` is the register of the buffer, or 0 for one picked by an index.
    struct BufferLoadForm {
        bool structured;
        bool feedback;
        // Picked by an index.
        bool dynamic;
        bool saturate;
    };
    void EmitBufferLoad(const DxbcOperandRecord& buffer, DxbcOperandRecord& result, DxbcOperandRecord& element,
                        uint32_t number, uint32_t address, BufferLoadForm form);
    void TranslateUntypedStore();
    void TranslateAtomic();
    void EmitStatusResult(DxbcOperandRecord& status);
    void EmitSwizzleMove(DxbcOperandRecord& destination, uint32_t temp, const DxbcOperandRecord& source, bool swizzled);
    void ReciprocalComponent(DxbcOperandRecord& destination, uint32_t component);
    void EmitOutputCopies(uint32_t outputs);
    void MakeCoverageTemp();
    void MarkComponentUsage(const DxbcOperandRecord& destination, const DxbcOperandRecord& resource);
    uint32_t DynamicDimensionWord() const;
    // A value of the instruction's last resource-dimension token (0: the dimension, 1: a structured buffer's stride),
    // or 0 without one.
    uint32_t ResourceDimensionValue(uint32_t value) const;
    uint32_t OffsetsWord() const;
    bool HasSampleOffsets() const;

    DeviceTranslatorOptions options_;
    DxbcOpcodeInfoTable table_;
    uint32_t programType_ = kNoProgram;
    uint32_t versionToken_ = 0;
    DwordArray il_;
    DxbcInstructionRecord instruction_;
    uint32_t instructionStart_ = 0;
    bool failed_ = false;
    bool sampleRewritePending_ = false;

    NodeList<DebugRegister*> debugRegisters_;
    uint32_t nextDebugSlot_ = 0;
    uint32_t debugArraySizePosition_ = 0;
    uint32_t debugArrayNumber_ = 0;
    bool debugPreambleWritten_ = false;
    uint32_t debugCodeStart_ = 0;
    // Words put in at debugCodeStart_ so far: IL offsets taken earlier in the same instruction move by as many.
    uint32_t debugWordsInserted_ = 0;
    DwarfLineWriter* lineWriter_ = nullptr;
    uint32_t threadGroupIdSlot_ = 0;
    ByteBuffer* nameMap_ = nullptr;

    std::array<uint32_t, kMaxOutputs> outputModifiers_{};
    // The IL positions of the write-mask words of the output copies, each followed by its output. A return may be
    // reached again after writes that follow it in the program, inside a loop, so the copies take the components that
    // the whole program writes, known once it is translated.
    DwordArray outputCopyMasks_;
    bool lastInstructionReturned_ = false;
    std::array<uint32_t, kResourceRegisters> resourceDimensions_{};
    std::array<uint32_t, kResourceRegisters> resourceStrides_{};
    std::array<uint32_t, kUavRegisters> uavDimensions_{};
    std::array<bool, kUavRegisters> uavGloballyCoherent_{};
    DxbcProgramInfo* info_ = nullptr;
    bool inControlPointPhase_ = false;
    bool inForkJoinPhase_ = false;
    uint32_t phaseWordPosition_ = 0;
    bool preciseTokenWritten_ = false;
    uint32_t coverageTemp_ = 0;
};

// Translates one program with the options given, as the device does when it makes a shader object. Null when the
// program cannot be translated or memory runs out.
[[nodiscard]] UniquePtr<IlProgramRecord> TranslateDeviceShader(std::span<const uint32_t> program,
                                                               const DeviceTranslatorOptions& options);

}  // namespace yub
