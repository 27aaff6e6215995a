/*
 * Names the numbers and bit positions needed to take a program apart one 32-bit word at a time. A
 * reader decodes the version token first, then for each instruction the opcode token, the
 * extension tokens chained by kExtended, and the operand tokens, whose fields tell what follows
 * them. The enumerators are the values stored in the stream, so inserting or reordering one
 * changes what gets decoded. Many fields overlap, and the opcode, extension type or selection mode
 * has to be known before the right one can be read.
 */
#pragma once

// The token format of Direct3D shader bytecode, shader models 4.0 to 5.1.

#include <cstdint>

#include "support/bits.h"

namespace yub::dxbc {

// Only the name and value of each list entry are used here. The #undef leaves the macro free for
// another expansion of the same list.
enum class Opcode : uint32_t {
#define DXBC_OPCODE(name, value, mnemonic, destinations, sources) name = value,
#include "driver/shaderxlate/dxbc/opcodes.def"
#undef DXBC_OPCODE
};
// Written by hand, so it has to follow the list. The opcode field can hold up to 2047, so a
// decoded opcode needs comparing with this count before it indexes a table.
constexpr uint32_t kOpcodeCount = 236;

enum class ProgramType : uint32_t { Pixel, Vertex, Geometry, Hull, Domain, Compute };

// kRegisterNames is indexed by these values and has to keep the same order: Uav is 30, and entry
// 30 there is "u".
enum class OperandType : uint32_t {
    Temp,
    Input,
    Output,
    IndexableTemp,
    Immediate32,
    Immediate64,
    Sampler,
    Resource,
    ConstantBuffer,
    ImmediateConstantBuffer,
    Label,
    InputPrimitiveId,
    OutputDepth,
    Null,
    Rasterizer,
    OutputCoverageMask,
    Stream,
    FunctionBody,
    FunctionTable,
    Interface,
    FunctionInput,
    FunctionOutput,
    OutputControlPointId,
    InputForkInstanceId,
    InputJoinInstanceId,
    InputControlPoint,
    OutputControlPoint,
    InputPatchConstant,
    InputDomainPoint,
    ThisPointer,
    Uav,
    SharedMemory,
    InputThreadId,
    InputThreadGroupId,
    InputThreadIdInGroup,
    InputCoverageMask,
    InputThreadIdInGroupFlattened,
    InputGsInstanceId,
    OutputDepthGreaterEqual,
    OutputDepthLessEqual,
    CycleCounter,
    OutputStencilRef,
    InnerCoverage,
};

// These are codes, not counts: Four is stored as 2.
enum class ComponentCount : uint32_t { None, One, Four, Many };
enum class SelectionMode : uint32_t { Mask, Swizzle, SelectOne };
// Decides how many words an index takes: one for a 32-bit immediate, two for a 64-bit one, and a
// nested operand for a relative part, which comes after the immediate if there are both.
enum class IndexRepresentation : uint32_t {
    Immediate32,
    Immediate64,
    Relative,
    Immediate32PlusRelative,
    Immediate64PlusRelative,
};
// The value 3 is not assigned, hence the explicit numbers.
enum class MinPrecision : uint32_t { Default = 0, Float16 = 1, Float2Dot8 = 2, Sint16 = 4, Uint16 = 5 };
enum class ExtendedOpcodeType : uint32_t { Empty, SampleControls, ResourceDimension, ResourceReturnType };
enum class ExtendedOperandType : uint32_t { Empty, Modifier };
enum class CustomDataClass : uint32_t { Comment, DebugInfo, Opaque, ImmediateConstantBuffer, ShaderMessage };

enum class ResourceDimension : uint32_t {
    Unknown,
    Buffer,
    Texture1D,
    Texture2D,
    Texture2DMs,
    Texture3D,
    TextureCube,
    Texture1DArray,
    Texture2DArray,
    Texture2DMsArray,
    TextureCubeArray,
    RawBuffer,
    StructuredBuffer,
};
enum class ReturnType : uint32_t { None, Unorm, Snorm, Sint, Uint, Float, Mixed, Double, Continued, Unused };
enum class ResInfoReturnType : uint32_t { Float, RcpFloat, Uint };
enum class SamplerMode : uint32_t { Default, Comparison, Mono };

enum class Interpolation : uint32_t {
    Undefined,
    Constant,
    Linear,
    LinearCentroid,
    LinearNoPerspective,
    LinearNoPerspectiveCentroid,
    LinearSample,
    LinearNoPerspectiveSample,
};

enum class SystemValue : uint32_t {
    Undefined,
    Position,
    ClipDistance,
    CullDistance,
    RenderTargetArrayIndex,
    ViewportArrayIndex,
    VertexId,
    PrimitiveId,
    InstanceId,
    IsFrontFace,
    SampleIndex,
    QuadEdgeU0,
    QuadEdgeV0,
    QuadEdgeU1,
    QuadEdgeV1,
    QuadInsideU,
    QuadInsideV,
    TriEdgeU0,
    TriEdgeV0,
    TriEdgeW0,
    TriInside,
    LineDetail,
    LineDensity,
};

// Values 4 and 5 are not assigned. A patch of 3 control points is 8 + 3 - 1 = 10, and one of 32 is
// 39.
enum class Primitive : uint32_t {
    Undefined = 0,
    Point = 1,
    Line = 2,
    Triangle = 3,
    LineAdjacency = 6,
    TriangleAdjacency = 7,
    Patch1 = 8,  // A patch of n control points is Patch1 + n - 1.
    Patch32 = 39,
};
enum class Topology : uint32_t { Undefined, PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class TessDomain : uint32_t { Undefined, Isoline, Triangle, Quad };
enum class TessPartitioning : uint32_t { Undefined, Integer, Pow2, FractionalOdd, FractionalEven };
enum class TessOutputPrimitive : uint32_t { Undefined, Point, Line, TriangleClockwise, TriangleCounterClockwise };

// Set in an opcode, operand or extension token that another extension token follows.
constexpr BitFlag<31> kExtended;

// The first token of a program; the second is its length in tokens.
namespace version_token {
// For example, 0x00010050 is a vertex program of shader model 5.0.
constexpr BitField<0, 4> kMinor;
constexpr BitField<4, 4> kMajor;
constexpr BitField<16, 16, ProgramType> kProgramType;
}  // namespace version_token

namespace opcode_token {
constexpr BitField<0, 11, Opcode> kOpcode;
// Counts tokens including the opcode token itself, so at most 127. Custom data has no such field,
// as its class takes up these bits; its length is in the word that follows.
constexpr BitField<24, 7> kLength;

// The bits between them depend on the opcode.
constexpr BitFlag<13> kSaturate;
constexpr BitFlag<18> kTestNonZero;
// One bit per destination component, x lowest.
constexpr BitField<19, 4> kPreciseMask;
constexpr BitField<11, 2, ResInfoReturnType> kResInfoReturnType;
constexpr BitFlag<11> kSampleInfoUint;
constexpr BitFlag<11> kSyncThreads;
constexpr BitFlag<12> kSyncSharedMemory;
constexpr BitFlag<13> kSyncUavGroup;
constexpr BitFlag<14> kSyncUavGlobal;
constexpr BitField<11, 21, CustomDataClass> kCustomDataClass;

constexpr BitField<11, 5, ResourceDimension> kResourceDimension;
// Shares bits 16 and 17 with the two flags below: resource declarations carry a sample count
// there, UAV declarations the flags. Texture2DMs with 4 samples sets 0x42000.
constexpr BitField<16, 7> kSampleCount;
constexpr BitFlag<16> kGloballyCoherent;
constexpr BitFlag<17> kRasterizerOrdered;
constexpr BitFlag<23> kHasCounter;
constexpr BitFlag<11> kDynamicallyIndexed;
constexpr BitField<11, 4, SamplerMode> kSamplerMode;
constexpr BitField<11, 4, Interpolation> kInterpolation;
constexpr BitField<11, 6, Primitive> kPrimitive;
constexpr BitField<11, 6, Topology> kTopology;
// Six bits, because 32 control points do not fit in five.
constexpr BitField<11, 6> kControlPointCount;
constexpr BitField<11, 2, TessDomain> kTessDomain;
constexpr BitField<11, 3, TessPartitioning> kTessPartitioning;
constexpr BitField<11, 3, TessOutputPrimitive> kTessOutputPrimitive;
constexpr BitField<11, 8> kGlobalFlags;
constexpr BitFlag<19> kAllResourcesBound;  // A global flag of shader model 5.1, which the translator has no use for.
}  // namespace opcode_token

// The third word of an interface declaration.
namespace interface_counts {
constexpr BitField<0, 16> kTables;
constexpr BitField<16, 16> kArrayLength;
}  // namespace interface_counts

// The token that follows the operand of a declaration that names a system value.
namespace name_token {
constexpr BitField<0, 16> kSystemValue;
}  // namespace name_token

// Relative to kGlobalFlags, which starts at bit 11, so ForceEarlyDepthStencil is bit 13 of the
// opcode token.
enum class GlobalFlag : uint32_t {
    RefactoringAllowed = 1 << 0,
    Doubles = 1 << 1,
    ForceEarlyDepthStencil = 1 << 2,
    RawAndStructuredBuffers = 1 << 3,
    SkipOptimization = 1 << 4,
    MinimumPrecision = 1 << 5,
    DoubleExtensions = 1 << 6,
    ShaderExtensions = 1 << 7,
};

namespace extended_opcode_token {
// Read this first, since the offsets, the dimension with its stride, and the return types all
// occupy the same bits above it.
constexpr BitField<0, 6, ExtendedOpcodeType> kType;
// Texel offsets in four-bit two's complement, from -8 to 7; 0xF means -1.
constexpr BitField<9, 4, int32_t> kOffsetU;
constexpr BitField<13, 4, int32_t> kOffsetV;
constexpr BitField<17, 4, int32_t> kOffsetW;
constexpr BitField<6, 5, ResourceDimension> kDimension;
constexpr BitField<11, 12> kStride;
constexpr BitField<6, 16> kReturnTypes;
}  // namespace extended_opcode_token

namespace operand_token {
constexpr BitField<0, 2, ComponentCount> kComponentCount;
constexpr BitField<2, 2, SelectionMode> kSelectionMode;
// The mask, the swizzle and the single component all start at bit 4, and kSelectionMode tells
// which one is present.
constexpr BitField<4, 4> kMask;
constexpr BitField<4, 8> kSwizzle;
constexpr BitField<4, 2> kSelectedComponent;
constexpr BitField<12, 8, OperandType> kType;
constexpr BitField<20, 2> kIndexCount;

// Three bits per index: 22 to 24, 25 to 27 and 28 to 30. A fourth would run into kExtended at bit
// 31.
constexpr unsigned RepresentationShift(unsigned index) {
    return 22 + 3 * index;
}
// The field can also hold 5 to 7, which have no enumerator, so a switch over the result needs a
// default.
constexpr IndexRepresentation Representation(uint32_t token, unsigned index) {
    return static_cast<IndexRepresentation>(ExtractBits(token, RepresentationShift(index), 3));
}
}  // namespace operand_token

namespace extended_operand_token {
constexpr BitField<0, 6, ExtendedOperandType> kType;
// Covers the two flags below; a value of 3 is the negated absolute value.
constexpr BitField<6, 8> kModifier;
constexpr BitFlag<6> kNegate;
constexpr BitFlag<7> kAbsolute;
constexpr BitField<14, 3, MinPrecision> kMinPrecision;
constexpr BitFlag<17> kNonUniform;
}  // namespace extended_operand_token

// Two bits per position with x lowest, so the literal reads w, z, y, x from the left.
constexpr uint32_t kIdentitySwizzle = 0b11'10'01'00;

// For .wzyx, stored as 0b00'01'10'11, position 0 gives 3, which is w.
constexpr uint32_t SwizzleComponent(uint32_t swizzle, unsigned position) {
    return ExtractBits(swizzle, 2 * position, 2);
}

// Of the four return types in the word that follows a typed resource's declaration.
constexpr ReturnType ReturnTypeOf(uint32_t word, unsigned component) {
    // A word of 0x5555 gives Float for each of the four components.
    return static_cast<ReturnType>(ExtractBits(word, 4 * component, 4));
}

// The declarations fall into separate runs of opcode numbers, so this relies on the order of
// values in the list: an opcode numbered inside a run counts as a declaration.
constexpr bool IsDeclaration(Opcode opcode) {
    return (opcode >= Opcode::DclResource && opcode <= Opcode::DclGlobalFlags) ||
           (opcode >= Opcode::DclStream && opcode <= Opcode::DclResourceStructured) ||
           opcode == Opcode::DclGsInstanceCount;
}

}  // namespace yub::dxbc
