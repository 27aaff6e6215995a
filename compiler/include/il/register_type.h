#pragma once

#include <cstdint>

namespace yub::sc {

// The register file that an IL operand names.
enum class IlRegType : uint8_t {
    ConstBool = 0,
    ConstFloat = 1,
    ConstInt = 2,
    Address = 3,
    Temp = 4,
    Vertex = 5,
    SystemInput = 6,
    VertexAttribute = 7,
    Barycentric = 8,
    PrimitiveId = 9,
    QuadId = 10,
    PixelInput = 11,
    VertexOutput = 12,
    PointSize = 13,
    Position = 14,
    Interpolant = 15,
    Fog = 16,
    TexCoord = 17,
    PrimaryColor = 18,
    SecondaryColor = 19,
    SpriteCoord = 20,
    Face = 21,
    WindowPosition = 22,
    PrimitiveCoord = 23,
    PrimitiveType = 24,
    Color = 25,
    Depth = 26,
    Stencil = 27,
    IndexedTemp = 30,
    ConstBuffer = 31,
    Literal = 32,
    Input = 33,
    Output = 34,
    ImmediateConstBuffer = 35,
    OutputCoverage = 36,
    Persistent = 37,
    Global = 38,
    ConstBufferRange = 39,  // an array of constant buffers: [buffer][element]
    SharedTemp = 40,
    ThreadIdInGroup = 41,
    ThreadIdInGroupFlat = 42,
    ThreadId = 43,
    ThreadIdFlat = 44,
    GroupId = 45,
    GroupIdFlat = 46,
    Memory = 47,  // the destination of a store; only its write mask counts
    InputControlPoint = 48,
    PatchConstant = 49,
    DomainLocation = 50,
    OutputControlPoint = 51,
    OutputControlPointId = 52,
    InstanceId = 53,  // of a hull-shader phase or of a geometry shader
    This = 54,
    EdgeFlag = 55,
    DepthLessEqual = 56,
    DepthGreaterEqual = 57,
    InputCoverage = 58,
    Timer = 59,
    LineStipple = 60,
    ImageDescriptor = 63,
    SamplerDescriptor = 64,
    BufferDescriptor = 65,
    ImageUavDescriptor = 66,
    BufferUavDescriptor = 67,
    None = 68,  // stands for an operand that has no IL register
};

inline constexpr unsigned kIlRegTypeCount = 68;

// Registers of one component. Without a modifier word they are written in x only and read as xxxx.
constexpr bool HasImplicitModifier(IlRegType type) {
    using enum IlRegType;
    switch (type) {
    case VertexAttribute:
    case PointSize:
    case Fog:
    case Face:
    case Depth:
    case Stencil:
    case OutputCoverage:
    case ThreadIdInGroupFlat:
    case ThreadIdFlat:
    case GroupIdFlat:
    case OutputControlPointId:
    case InstanceId:
    case EdgeFlag:
    case DepthLessEqual:
    case DepthGreaterEqual:
    case InputCoverage: return true;
    default: return false;
    }
}

// Writable arrays that live in memory.
constexpr bool IsIndexedArray(IlRegType type) {
    return type == IlRegType::IndexedTemp || type == IlRegType::Persistent || type == IlRegType::Global;
}

// Register files that are read by a load.
constexpr bool IsMemoryRegType(IlRegType type) {
    return IsIndexedArray(type) || type == IlRegType::ConstBuffer || type == IlRegType::ConstBufferRange ||
           type == IlRegType::This;
}

// Register files that can be addressed as [vertex][register].
constexpr bool IsPerVertex(IlRegType type) {
    return type == IlRegType::Input || type == IlRegType::InputControlPoint || type == IlRegType::OutputControlPoint;
}

}  // namespace yub::sc
