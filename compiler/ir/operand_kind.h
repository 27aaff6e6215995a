#pragma once

#include <cstdint>

#include "support/assert.h"
#include "support/flag_set.h"

namespace yub::sc {

// The register file, interface slot or resource space that an operand's number refers to.
enum class OperandKind : uint32_t {
    Temp = 0,
    ClauseTemp = 1,  // A temporary that lives only within one VLIW clause.
    FloatConst = 2,
    BoolConst = 3,
    IntConst = 4,
    Slot = 5,  // An interface slot; the number is its declared index.
    PositionExport = 6,
    PointSizeExport = 7,
    DepthExport = 8,
    StencilExport = 9,
    ColorExport = 10,
    MemoryExport = 11,
    ScalarConst = 12,
    Literal = 13,     // IL literals have numbers from 0 up, pooled literals from -1 down.
    IntLiteral = 14,  // A loop constant.
    BoolLiteral = 15,
    SurfaceBarycentric = 16,
    PrimitiveId = 17,
    QuadIndex = 18,
    PhysicalReg = 19,  // A register that the hardware fills or reads; it keeps its number.
    PixelAddress = 20,
    VertexAddress = 21,
    Parameter = 22,
    Interpolant = 23,
    TexCoord = 24,
    PrimaryColor = 25,
    SecondaryColor = 26,
    Fog = 27,
    PointSizeInput = 28,
    VertexInput = 29,
    Face = 30,
    SpriteCoord = 31,
    Lod = 32,
    Gradient = 33,
    SystemInput = 34,
    Address = 35,  // The address register that a move to it loads.
    Kill = 36,     // Orders the instructions that discard pixels.
    MemoryFence = 37,
    WindowPosition = 38,
    PrimitiveCoord = 39,
    PrimitiveType = 40,
    Varying = 41,       // An input of the pixel stage, an output of the stages before it.
    IlAddress = 42,     // The IL's address register.
    ConstIndexed = 43,  // A float constant addressed through a register.
    LoopCounter = 44,
    ConstLoopIndexed = 45,  // A float constant addressed through the loop counter.
    InputLoopIndexed = 46,
    OutputLoopIndexed = 47,
    ExportAddress = 48,
    Memory = 49,  // Orders the writes of a stage's outputs to memory.
    ParameterResource = 50,
    PositionResource = 51,
    MemoryResource = 52,
    TexKill = 53,
    Uniform = 54,
    InlineConst = 55,  // A literal that the instruction encoding holds itself.
    FixedConst = 56,
    Predicate = 57,
    Mix = 58,
    FetchedVertex = 59,
    CallResource = 60,
    InputBlock = 61,   // Lists a block of interface values as the sources of one instruction.
    TempIndexed = 62,  // An element of an indexable temporary.
    Scratch = 63,      // A scratch buffer.
    ScratchSlot = 64,  // One element of a scratch buffer.
    ConstBuffer = 65,
    IndexedConstBuffer = 66,
    RenderTargetIndex = 67,
    ClipDistance = 68,
    CullDistance = 69,
    ViewportIndex = 70,
    GeometryOutput = 71,
    ImmediateConstBuffer = 72,
    ConstCache = 73,
    ConstCacheLoopIndexed = 74,
    ConstCacheBank = 75,
    OutputIndexed = 76,
    TempLoopIndexed = 77,
    SampleMaskExport = 78,
    PersistentMemory = 79,
    GlobalMemory = 80,
    SharedReg = 81,
    ThreadIdInGroup = 82,
    FlatThreadIdInGroup = 83,
    AbsoluteThreadId = 84,
    FlatAbsoluteThreadId = 85,
    GroupId = 86,
    FlatGroupId = 87,
    Fence = 88,  // Written by every synchronisation instruction and read by what must follow it.
    Lds = 89,
    Gds = 90,
    TessFactorBuffer = 91,
    ControlFlowIndex = 92,
    AddressReg = 93,
    SharedRegIndexed = 94,
    Uav = 95,
    ReturnBuffer = 96,
    WaveId = 97,
    SimdId = 98,
    ShaderEngineId = 99,
    ActiveMask = 100,
    LdsQueue = 101,
    LdsParameter = 102,
    BarycentricCoord = 103,
    DomainLocation = 104,
    OutputControlPointId = 105,
    PhaseInstanceId = 106,
    GsInstanceId = 107,
    This = 108,
    LoadStoreOffset = 109,
    EdgeFlagExport = 110,
    DepthLessEqualExport = 111,
    DepthGreaterEqualExport = 112,
    CoverageMask = 113,
    LdsParameterBase = 114,
    NewPrimMaskQuad = 115,
    NewPrimMaskPixel = 116,
    Timer = 117,
    LineStipple = 118,
    SampleReturnCode = 119,
    StencilOpExport = 120,
    UserData = 121,
    ImageDescriptor = 122,
    SamplerDescriptor = 123,
    BufferDescriptor = 124,
    ImageUavDescriptor = 125,
    BufferUavDescriptor = 126,
    ConstBufferRange = 127,  // A constant buffer that is chosen at run time.
    Unset = 128,             // An operand record that was never given a kind.
    None = 129,              // A source whose value object has been dropped.
};

inline constexpr uint32_t kOperandKindCount = static_cast<uint32_t>(OperandKind::None) + 1;

enum class KindFlag : uint32_t {
    Register = 1u << 0,   // Lives in a per-thread register, and so can be renamed and allocated.
    Interface = 1u << 1,  // Passed between stages.
    FloatConstFile = 1u << 4,
    Uniform = 1u << 6,     // The same in every thread.
    Constant = 1u << 7,    // Read through a constant port.
    Input = 1u << 8,       // An interpolated or system input.
    Swizzlable = 1u << 9,  // The simplifier may rewrite the swizzle of a read.
    Color = 1u << 10,
    Attribute = 1u << 11,  // A general attribute slot.
};

// The file that an indexed kind addresses.
enum class IndexedFile : uint8_t { None, Output, Input, Temp, Const, SharedReg, Address };

// Where an indexed kind takes its index from.
enum class IndexRole : uint8_t { None, LoopCounter, Register };

// How the value objects of a kind are made.
enum class ValueFactory : uint8_t {
    None,
    Temp,
    Const,
    Slot,
    Export,
    Barycentric,
    PrimitiveId,
    PhysicalReg,
    Input,
    IndexReg,
    LoopCounter,
    CounterReg,
    ExportAddress,
    Memory,
    FetchedVertex,
    ImmediateConstBuffer,
    SharedReg,
    ThreadId,
    DomainLocation,
    OutputControlPointId,
    GsInstanceId,
};

struct OperandKindInfo {
    OperandKind kind;
    const char* name;
    ValueFactory factory;
    FlagSet<KindFlag> kindFlags;
    IndexedFile indexedFile = IndexedFile::None;
    IndexRole indexRole = IndexRole::None;
};

namespace detail {
// ScOperandKindTable, a row for each kind in kind order.
extern const OperandKindInfo* const kOperandKindRows;
}  // namespace detail

// The row of ScOperandKindTable for a kind.
inline const OperandKindInfo& KindInfo(OperandKind kind) {
    YUB_ASSERT(static_cast<uint32_t>(kind) < kOperandKindCount);
    return detail::kOperandKindRows[static_cast<uint32_t>(kind)];
}

inline bool HasKindFlag(OperandKind kind, KindFlag flag) {
    return KindInfo(kind).kindFlags.Has(flag);
}

inline bool IsRegisterKind(OperandKind kind) {
    return HasKindFlag(kind, KindFlag::Register);
}

inline bool IsConstantKind(OperandKind kind) {
    return HasKindFlag(kind, KindFlag::Constant);
}

inline bool IsIndexedKind(OperandKind kind) {
    return KindInfo(kind).indexedFile != IndexedFile::None;
}

inline const char* NameOf(OperandKind kind) {
    return KindInfo(kind).name;
}

}  // namespace yub::sc
