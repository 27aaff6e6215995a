#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/include/hw/descriptor.h"
#include "compiler/include/il/enums.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/literal.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/ir/shader_decls.h"
#include "compiler/ir/swizzle.h"
#include "support/flag_set.h"

// The opcode-dependent data of an instruction. An instruction uses the groups that its opcode calls for and leaves
// the others as constructed, so two payloads can always be compared whole.

namespace yub::sc {

class ScInst;

// The values of a literal definition.
struct LiteralPayload {
    ChannelFlags present;
    LiteralComponents components{};
    int32_t classCode = 0;               // The target's code for an inline constant.
    std::array<uint8_t, 4> readMarks{};  // Per component, a bit for each channel that reads it.

    void Set(int channel, LiteralComponent component) {
        components[channel] = component;
        present.Add(channel);
    }
    bool operator==(const LiteralPayload&) const = default;
};

// What a channel of an input or output carries.
enum class Semantic : uint8_t {
    Position = 0,
    PointSize = 1,
    Color = 2,
    BackColor = 3,
    Fog = 4,
    SampleCoverage = 5,
    Generic = 6,
    PrimaryColor = 7,
    SecondaryColor = 8,
    Face = 9,
    WindowPosition = 10,
    RenderTargetIndex = 12,
    ViewportIndex = 13,
    ClipDistance = 14,
    CullDistance = 15,
    PrimitiveId = 16,
    IsFrontFace = 17,
    SampleIndex = 18,
    PrimitiveCoord = 19,
    PrimitiveType = 20,
    VertexAddress = 21,
    BarycentricCoord = 22,
    EdgeFlag = 23,
    StreamId = 23,  // What that code means to a pixel input.
    SystemGenerated = 26,
};

// How a declaration provides a channel.
enum class ChannelMode : uint8_t {
    Unused = 0,
    DefaultZero = 1,  // Declared; reads 0.0 when the stage before does not write it.
    DefaultOne = 2,
    NoDefault = 3,
};

struct ChannelTag {
    uint16_t number = 0;
    Semantic semantic = Semantic::Position;
    ChannelMode mode = ChannelMode::Unused;

    bool operator==(const ChannelTag&) const = default;
};

enum class InterpFlag : uint8_t {
    Center = 1 << 0,  // At the pixel centre; without this and Sample, at the centroid.
    Sample = 1 << 1,
    Constant = 1 << 2,  // Needs no barycentric value.
    NoPerspective = 1 << 3,
    PullModel = 1 << 4,
    AddWindowOffset = 1 << 5,  // These three adjust the window position.
    FlipY = 1 << 6,
    SubtractHalfPixel = 1 << 7,
};

enum class InputFlag : uint8_t {
    LinearCopy = 1 << 0,  // Made for an interpolated copy without perspective.
    BoundToSemantic = 1 << 1,
    Half = 1 << 2,    // A 16-bit input, which can share a register with another.
    Paired = 1 << 3,  // It does: see `partnerNumber`.
};

enum class OutputFlag : uint8_t {
    Valid = 1 << 0,
    NoStreamOut = 1 << 1,
    Half = 1 << 2,    // A 16-bit output, which can share an export with another.
    Paired = 1 << 3,  // It does: see `partnerNumber`.
    Last = 1 << 4,
};

// The declaration of an input, or the write of an output.
struct InterfacePayload {
    std::array<ChannelTag, 4> tags{};
    OperandKind declaredKind = OperandKind::Temp;
    int32_t declaredNumber = 0;
    int32_t partnerIndex = 0;    // The declared number of the other half of a pair; at first a copy of its own.
    uint16_t partnerNumber = 0;  // The tag number of the other half.
    int32_t stream = 0;          // Of a geometry shader's output, emit or cut.
    uint8_t burstCount = 0;      // The further slots that one output or export write covers, from its further sources.
    std::array<Semantic, 2> burstSemantics{};  // Of a write of two stage output slots: what each slot holds.
    int32_t ilRegister = 0;                    // The number that the IL gave an input.
    FlagSet<InterpFlag> interpolation;
    FlagSet<InputFlag> inputFlags;
    FlagSet<OutputFlag> outputFlags;

    // Of an interpolation.
    bool interpolatesHalf = false;
    bool readsHighHalf = false;
    std::optional<uint8_t> vertex;  // The vertex whose attribute is read as it is.

    bool operator==(const InterfacePayload&) const = default;
};

// The sampling controls that an image instruction carries itself.
struct ScSamplerState {
    std::array<uint16_t, 7> filterModes{3, 3, 3, 7, 7, 3, 3};  // Overrides of the sampler; these values leave it be.
    bool relativeLod = true;
    bool hasLodBias = false;
    bool defaultLookup = true;
    uint16_t fixedLodBias = 0;
    bool controlHint = false;
    std::array<uint8_t, 3> texelOffsets{};
    bool neverMerged = false;  // Keeps value numbering from replacing the instruction by an equal one.
    uint16_t sampleControl = 0;
    int32_t samplerNumber = 0;

    bool operator==(const ScSamplerState&) const = default;
};

enum class CoordinateForm : int8_t { Unset = -1, Normalized = 0, Unnormalized = 1, FromSampler = 2 };

enum class ResourceFlag : uint32_t {
    ReturnsValue = 1u << 0,  // An atomic whose result is read.
    Uav = 1u << 1,           // An image or buffer read whose number names an unordered-access view.
    NoMerge = 1u << 2,       // A store that is not to be combined with its neighbours.
    LodClamp = 1u << 3,      // An image access that reads a least level of detail from w.
    Cached = 1u << 4,
    Uncached = 1u << 5,
    Aligned = 1u << 6,  // The address is a multiple of the size accessed.
    Signed = 1u << 8,
    Indexed = 1u << 9,       // A source selects the view, so the instruction carries the view's description.
    Structured = 1u << 10,   // The address is an element index and an offset.
    WideAddress = 1u << 11,  // The address takes two channels.
    MaskedTypedStore = 1u << 12,
    Status = 1u << 16,  // Also returns whether the memory was resident.
    Data16 = 1u << 17,
    Address16 = 1u << 18,
    MipLevel = 1u << 19,  // The address ends with a level.
    Data64 = 1u << 20,
    Ordered = 1u << 21,    // Keeps its order among overlapping pixels.
    LodStatus = 1u << 22,  // An image access that also returns whether the level was clamped.
    Untyped = 1u << 24,    // A raw or structured buffer load.
    // An indexed view read that fetches from the buffer the target gives in place of the view's own.
    TargetBuffer = 1u << 25,
};

// What an unordered-access load or store moves per channel.
enum class ElementType : uint8_t { Typed = 0, TwoDwords = 2, ThreeDwords = 3, Dword = 4, Byte = 6, Short = 7 };

// An access to an image, a buffer or an unordered-access view.
struct ResourcePayload {
    int32_t number = 0;  // The resource, view or constant buffer; -1 for none.
    FlagSet<ResourceFlag> flags;
    Swizzle componentSelect = "xxxx";  // Which component of the texel goes to each channel.
    uint32_t dataFormat = 0;
    uint32_t numberFormat = 0;
    ElementType elementType = ElementType::Typed;
    uint8_t storeAlignment = 0;  // In bytes.

    // The description that the instruction carries when its resource is chosen at run time.
    IlDimension dimension = IlDimension::Unknown;
    ResourceLayout layout = ResourceLayout::Undeclared;
    uint32_t format = 0;
    uint32_t strideDwords = 0;
    uint32_t accessMode = 0;

    CoordinateForm coordinateForm = CoordinateForm::Normalized;
    uint8_t gatherChannel = 0;
    std::optional<ScSamplerState> sampler;

    DescriptorBits descriptorField;  // What a buffer query returns.
    uint8_t sampleQuery = 0;         // What a sample query returns: 0 the count, 1 the position table.

    bool operator==(const ResourcePayload&) const = default;
};

enum class AtomicOp : uint8_t {
    None = 0,
    Max = 1,
    Min = 2,
    Add = 3,
    Decrement = 4,
    Increment = 5,
    ReverseSubtract = 6,
    Subtract = 7,
    And = 9,
    Or = 10,
    Xor = 11,
};

// An access to scratch, shared or constant memory.
struct MemoryPayload {
    bool hasOffset = false;
    int32_t offset = 0;        // Added to the address.
    int32_t secondOffset = 0;  // Of a paired access: dwords from the first word to the second.
    int32_t addressValue = 0;  // The address's value number.
    Swizzle componentSelect = "xxxx";
    AtomicOp atomicOp = AtomicOp::None;
    uint8_t sharingMode = 0;  // How threads address each other's shared memory.
    bool transposed = false;
    bool uniformAddress = false;
    bool testsUniformAddress = false;  // Asks the VLIW middle end whether the address is the same in every thread.
    bool oddStride = false;            // Threads one apart address elements an odd number apart.
    bool writesSecondPair = false;     // A tessellation-factor write that also stores z and w.

    bool operator==(const MemoryPayload&) const = default;
};

enum class SyncFlag : uint8_t {
    Threads = 1 << 0,  // Waits for the whole group.
    Lds = 1 << 1,
    Gds = 1 << 2,
    SharedRegs = 1 << 3,
    GlobalMemory = 1 << 4,
    Timer = 1 << 5,
};

// A counter in global shared memory, or a synchronisation across waves.
struct CounterPayload {
    int32_t index = 0;
    int32_t value = 0;  // The start value, the number of waves, or an ordered count's release mode.
    uint8_t operation = 0;
    bool ordered = false;

    bool operator==(const CounterPayload&) const = default;
};

struct PhiPayload {
    ScInst* splitLink = nullptr;   // After a split by channel, the part for the next lower channel.
    ScInst* storedData = nullptr;  // Of a memory: what the last store wrote on every way here.
    bool twoComponents = false;

    bool operator==(const PhiPayload&) const = default;
};

struct InstPayload {
    CompareCondition condition = CompareCondition::FloatEqual;  // Of a branch.
    LiteralPayload literal;
    InterfacePayload io;
    ResourcePayload resource;
    MemoryPayload memory;
    CounterPayload counter;
    PhiPayload phi;
    FlagSet<SyncFlag> sync;  // What a fence orders.

    // The opcode's one plain parameter: a return's scope, a declared array's size, a lane-exchange mode, or the value
    // number of a register declaration that has `hasImmediate`.
    int32_t immediate = 0;
    bool hasImmediate = false;
    bool fineDerivative = false;
    bool roundsIndex = false;              // An index move that rounds to nearest, not down.
    bool keepsIndexBits = false;           // An index move that takes its source as it is.
    bool indexOnly = false;                // An index move that computes the index and reads no element.
    const uint32_t* inlineData = nullptr;  // The immediate constant buffer.

    bool operator==(const InstPayload&) const = default;
};

// What an instruction whose opcode has no parameters reads.
inline constexpr InstPayload kDefaultPayload{};

}  // namespace yub::sc
