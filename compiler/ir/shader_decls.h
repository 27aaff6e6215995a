#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "compiler/include/il/enums.h"
#include "compiler/ir/operand_kind.h"
#include "support/flag_set.h"

// What a shader declares about itself. The translation fills these records; the passes and the target read them.

namespace yub::sc {

class ScBlock;
class ScInst;
class ScOperand;

// An inclusive range of register numbers; empty until extended.
struct IndexRange {
    int32_t first = std::numeric_limits<int32_t>::max();
    int32_t last = -1;

    bool Empty() const { return last < first; }
    int32_t Count() const { return Empty() ? 0 : last - first + 1; }
    bool Contains(int32_t index) const { return first <= index && index <= last; }
    void Extend(int32_t index) { Extend(index, index); }
    void Extend(int32_t low, int32_t high) {
        first = std::min(first, low);
        last = std::max(last, high);
    }
};

enum class IoFlag : uint32_t {
    VaryingRangeLatched = 1u << 0,      // `varyings.indexed` is settled.
    VertexInputRangeLatched = 1u << 1,  // `vertexInputs.indexed` is settled.
    VertexInputsLoopIndexed = 1u << 2,
    VertexInputsIndexed = 1u << 3,
    VaryingsLoopIndexed = 1u << 4,
    VaryingsIndexed = 1u << 5,
    TempsLoopIndexed = 1u << 6,
    // A pixel input is declared at sample frequency, or the sample index is: the shader runs once a sample, whether
    // or not the program still reads that input once dead code is gone.
    RunsPerSample = 1u << 7,
};

// One file of interface registers.
struct InterfaceRange {
    IndexRange declared;  // Every declared number.
    IndexRange indexed;   // The part that is addressed through an index, and so needs consecutive registers.
    int32_t regBase = 0;  // Register of an indexed element, less its number.
};

// How the shader's declarations identify an attribute.
enum class InputAttrMode : uint32_t { None, ByRegisterType, BySemantic, ByNumber };

// What a channel holds when it is read before any write.
enum class DefaultChannel : uint32_t { Undefined, Zero, One };

// The inputs and outputs of the shader.
struct ShaderInterface {
    FlagSet<IoFlag> ioFlags;
    InterfaceRange varyings;  // The pixel stage's inputs, or the outputs of a stage before it.
    InterfaceRange vertexInputs;
    IndexRange indexedTemps;
    int32_t indexedTempBase = 0;
    OperandKind varyingKind = OperandKind::Temp;  // Kind of the values that `varyings` numbers.
    InputAttrMode inputAttrMode = InputAttrMode::None;

    int32_t exportCounter = 0;               // The highest output number so far.
    int32_t lastInterpolatedCopy = 0x10000;  // Numbers the inputs made for interpolated copies, above any declared one.

    int32_t pixelInputRegMax = -1;
    uint32_t pixelInputRegMask = 0;
    int32_t inputRelocations = 0;

    // The instructions that list the indexed inputs; their destination is the stage's index base.
    ScInst* vertexInputLayoutInst = nullptr;
    ScInst* pixelInputLayoutInst = nullptr;
    ScInst* geometryInputLayoutInst = nullptr;
};

// The exports that later passes need to find again; null when the shader has none.
struct SpecialExports {
    ScInst* positionExportInst = nullptr;
    ScInst* pointSizeExportInst = nullptr;
    ScInst* edgeFlagExportInst = nullptr;
    ScInst* rtaOutInst = nullptr;       // Render-target array index.
    ScInst* vpaOutInst = nullptr;       // Viewport array index.
    ScInst* colorExportInst = nullptr;  // Of render target 0.
    ScInst* depthExportInst = nullptr;  // Plain or conservative.
    ScInst* stencilExportInst = nullptr;
    ScInst* stencilOpExportInst = nullptr;
    ScInst* sampleMaskExportInst = nullptr;
    bool writesPointSize = false;
    bool writesEdgeFlag = false;
    bool writesFixedFunctionOutput = false;

    // What the position-like exports and all other exports depend on.
    ScInst* pResourceInst = nullptr;
    ScInst* icResourceInst = nullptr;

    std::array<ScInst**, 10> Slots() {
        return {&positionExportInst,  &pointSizeExportInst, &edgeFlagExportInst, &rtaOutInst,
                &vpaOutInst,          &colorExportInst,     &depthExportInst,    &stencilExportInst,
                &stencilOpExportInst, &sampleMaskExportInst};
    }
};

// Where the thread ids of a compute shader come from.
enum class ThreadIdMode : uint32_t {
    Undecided,
    FromAbsoluteId,  // One flat id over the whole dispatch, divided up in the shader.
    FromFlatIds,     // The hardware delivers each flat id.
    Hardware,        // The hardware delivers the three-component ids.
};

// The thread groups of a compute shader. A size of 0 is not known until run time.
struct ThreadGroupDecls {
    int32_t groupSize = 0;
    std::array<int32_t, 3> groupDim{};
    std::array<int32_t, 3> groupCount{};
    int32_t totalGroupCount = 0;
    uint32_t groupMode = 0;          // How threads address each other's shared memory.
    int32_t localSizePerThread = 0;  // In dwords.
    // The groups that run at once, as the second VLIW generation's emission reckons them for the literals of its
    // barriers; 0 where no emission has.
    int32_t groupsInFlight = 0;
    int32_t tgsmRegionBytes = 0;
    int32_t otherRegionBytes = 0;

    ThreadIdMode tidMode = ThreadIdMode::Undecided;
    ScOperand* groupCountValue = nullptr;
    ScOperand* groupSizeValue = nullptr;
};

struct GeometryDecls {
    static constexpr uint32_t kStreamCount = 4;

    IlInputPrimitive inputPrimitive = IlInputPrimitive::Undefined;
    uint32_t chainLimit = 1;  // The most vertices one invocation emits.
    // By stream.
    std::array<IlOutputTopology, 4> outputTopology{IlOutputTopology::Undefined, IlOutputTopology::Undefined,
                                                   IlOutputTopology::Undefined, IlOutputTopology::Undefined};
    int32_t instanceCount = 0;
    int32_t openStream = -1;  // The stream that declarations apply to.
    // In the pixel stage: the blocks that run for the pixels of one stream, and hold its input declarations.
    std::array<ScBlock*, kStreamCount> streamBlocks{};
};

// The patch outputs that hold one sort of tessellation factor, one to a register.
struct TessFactorOutputs {
    IndexRange regs;
    int channel = -1;
};

// The patches of a hull or domain shader.
struct TessellationDecls {
    int32_t cpInCount = 0;
    int32_t cpOutCount = 1;  // Control points whose outputs the shader keeps.
    int32_t cpCount = 0;
    int32_t cpOutRegs = 0;
    int32_t pcOutRegs = 0;
    int32_t cpStride = 0;
    TessFactorOutputs edgeFactors;
    TessFactorOutputs insideFactors;
    int32_t densityFactorReg = -1;  // Of an isoline: the output register named as its density factor.
    IlTessDomain tessDomain = IlTessDomain::Triangle;
    IlTessPartitioning partitioning = IlTessPartitioning::Integer;
    IlTessOutputPrimitive outputPrimitive = IlTessOutputPrimitive::Point;
    float maxTessFactor = 0.0f;
    bool cpPassThrough = true;
    bool declaresPatchConstants = false;  // As a register file of their own, in place of fork and join phases.
    int32_t phaseInstanceCount = 0;       // Of the phase being translated.
};

// How the elements of a resource or an unordered-access view are addressed.
enum class ResourceLayout : uint32_t { Undeclared, Raw, Structured, Typed };

// A shader resource, by slot.
struct ScResourceDesc {
    IlCoordinateMode coordinateMode = IlCoordinateMode::Default;
    IlDimension dimension = IlDimension::Unknown;
    uint32_t resultConversion = 0;
    uint32_t strideDwords = 0;
    bool isBuffer = false;
    ResourceLayout layout = ResourceLayout::Undeclared;
    IlFormat formatClass = IlFormat::Unknown;
};

// The access modes of an unordered-access view that the compiler treats specially.
inline constexpr uint32_t kReadOnlyUav = 1;
inline constexpr uint32_t kPrivateUav = 3;

// An unordered-access view, by declaration number.
struct ResourceDecl {
    ResourceLayout layout = ResourceLayout::Undeclared;
    IlDimension dimension = IlDimension::Unknown;
    IlFormat format = IlFormat::Unknown;
    bool isDefault = false;       // Not declared by the shader itself.
    bool hasTypedAccess = false;  // On the VLIW targets: the shader accesses it through its format.
    uint32_t strideDwords = 0;
    uint32_t largestSize = 0;
    uint32_t accessMode = 0;
    uint32_t scratchRegion = 0;  // Of a private view: its part of the scratch memory, once it is being lowered.
};

// An unordered-access view that is addressed in bytes and accessed in elements of any size.
struct ArenaUavDecl {
    bool declared = false;
    bool standsForAll = false;  // Every such view of the shader is this one.
};

// The views through which the arena is accessed in each size.
inline constexpr uint32_t kArenaDwordUav = 8;
inline constexpr uint32_t kArenaShortUav = 9;
inline constexpr uint32_t kArenaByteUav = 10;

}  // namespace yub::sc
