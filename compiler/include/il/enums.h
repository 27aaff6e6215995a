#pragma once

#include <cstdint>

// The codes that IL declarations and instructions carry in their control fields and words.

namespace yub::sc {

// What an input or output register holds.
enum class IlUsage : uint8_t {
    Position = 0,
    PointSize = 1,
    Generic = 6,
    ClipDistance = 7,
    CullDistance = 8,
    PrimitiveId = 9,
    VertexId = 10,
    InstanceId = 11,
    IsFrontFace = 12,
    RenderTargetArrayIndex = 17,
    ViewportArrayIndex = 18,
    Undefined = 19,
    SampleIndex = 20,
    EdgeTessFactor = 21,
    InsideTessFactor = 22,
    DetailTessFactor = 23,
    DensityTessFactor = 24,
    StreamId = 25,  // picks the input declarations that apply to a pixel
};

inline constexpr unsigned kIlUsageCount = 26;

enum class IlInterpolation : uint8_t {
    Undefined,
    Constant,
    Linear,
    LinearCentroid,
    NoPerspective,
    NoPerspectiveCentroid,
    LinearSample,
    NoPerspectiveSample,
};

enum class IlDimension : uint8_t {
    Unknown = 0,
    Texture1D = 1,
    Texture2D = 2,
    Texture3D = 3,
    Cube = 4,
    Texture2DMs = 5,
    FourComponent = 6,
    Buffer = 7,
    Texture1DArray = 8,
    Texture2DArray = 9,
    Texture2DMsArray = 10,
    Texture2DPlusW = 11,
    CubeVariant = 12,  // addressed like a cube; no shader declares it
    CubeArray = 13,
};

// How the elements of a resource are returned.
enum class IlFormat : uint8_t { Unknown = 0, Snorm = 1, Unorm = 2, Sint = 3, Uint = 4, Float = 5, Mixed = 7 };

// How a UAV is addressed.
enum class IlUavForm : uint8_t { Typed, Raw, Structured };

enum class IlCoordinateMode : uint8_t { Default, Normalized, Unnormalized };

// The number format of a buffer load that names its own format.
enum class IlNumberFormat : uint8_t { FromResource = 0, Unorm = 1, Snorm = 2, Uint = 5, Sint = 6, Float = 7 };

enum class IlInputPrimitive : uint8_t {
    Point,
    Line,
    Triangle,
    LineAdjacency,
    TriangleAdjacency,
    Patch1,
    Patch32 = Patch1 + 31,
    Undefined,
};

constexpr bool IsPatch(IlInputPrimitive primitive) {
    return primitive >= IlInputPrimitive::Patch1 && primitive <= IlInputPrimitive::Patch32;
}

constexpr IlInputPrimitive PatchPrimitive(unsigned controlPoints) {
    return static_cast<IlInputPrimitive>(static_cast<unsigned>(IlInputPrimitive::Patch1) + controlPoints - 1);
}

enum class IlOutputTopology : uint8_t { PointList, LineStrip, TriangleStrip, Undefined };

enum class IlTessDomain : uint8_t { Isoline, Triangle, Quad, Undefined };

enum class IlTessPartitioning : uint8_t { Integer, Pow2, FractionalOdd, FractionalEven, Undefined };

enum class IlTessOutputPrimitive : uint8_t { Point, Line, TriangleCw, TriangleCcw, Undefined };

enum class IlRelation : uint8_t { NotEqual, Equal, GreaterEqual, Greater, LessEqual, Less };

// What a division, reciprocal or logarithm makes of a zero operand.
enum class IlZeroOp : uint8_t { FloatMax, Zero, Infinity, InfinityOrFloatMax };

// Which bit IlOp::FirstBit looks for.
enum class IlFirstBit : uint8_t { Low, High, SignedHigh, Low64, High64, SignedHigh64 };

// The user-data values that IlOp::ReadUserData can read.
enum class IlUserData : uint32_t { BaseVertex, BaseInstance };

}  // namespace yub::sc
