/*
 * Translates the enumerations of DXBC into their IL counterparts, with one stateless ToIl overload
 * for each. Enumerations with few gaps go through Lookup, which uses the raw value as a table
 * index; the operand types and system values, where several inputs share a result, use a switch. A
 * value without a counterpart is no error but yields a neutral code such as None, Unknown, Generic
 * or Undefined, so a caller that cares must test for it.
 */
#include "driver/shaderxlate/il_codes.h"

#include <cstddef>

namespace yub {

using namespace sc;

namespace {

// `codes` is in the order of the DXBC enumeration.
template <typename Code, size_t N, typename Value>
Code Lookup(const Code (&codes)[N], Value value, Code none) {
    // The size comes from the braced list, so a value past its end gives `none` and reads nothing.
    // With seven entries, 6 is the last value looked up. An entry left out in the middle would
    // shift all those after it.
    return ToUnderlying(value) < N ? codes[ToUnderlying(value)] : none;
}

}  // namespace

IlRegType ToIl(dxbc::OperandType type) {
    using enum dxbc::OperandType;
    // The mapping cannot be reversed: both immediate widths become Literal, and the fork, join and
    // geometry shader instance ids all become InstanceId.
    switch (type) {
    case Temp: return IlRegType::Temp;
    case Input: return IlRegType::Input;
    case Output: return IlRegType::Output;
    case IndexableTemp: return IlRegType::IndexedTemp;
    case Immediate32:
    case Immediate64: return IlRegType::Literal;
    case ConstantBuffer: return IlRegType::ConstBuffer;
    case ImmediateConstantBuffer: return IlRegType::ImmediateConstBuffer;
    case InputPrimitiveId: return IlRegType::PrimitiveId;
    case OutputDepth: return IlRegType::Depth;
    case OutputCoverageMask: return IlRegType::OutputCoverage;
    case OutputControlPointId: return IlRegType::OutputControlPointId;
    case InputForkInstanceId:
    case InputJoinInstanceId:
    case InputGsInstanceId: return IlRegType::InstanceId;
    case InputControlPoint: return IlRegType::InputControlPoint;
    case OutputControlPoint: return IlRegType::OutputControlPoint;
    case InputPatchConstant: return IlRegType::PatchConstant;
    case InputDomainPoint: return IlRegType::DomainLocation;
    case ThisPointer: return IlRegType::This;
    case Uav: return IlRegType::Global;
    case SharedMemory: return IlRegType::Memory;
    case InputThreadId: return IlRegType::ThreadId;
    case InputThreadGroupId: return IlRegType::GroupId;
    case InputThreadIdInGroup: return IlRegType::ThreadIdInGroup;
    case InputCoverageMask: return IlRegType::InputCoverage;
    case InputThreadIdInGroupFlattened: return IlRegType::ThreadIdInGroupFlat;
    case OutputDepthGreaterEqual: return IlRegType::DepthGreaterEqual;
    case OutputDepthLessEqual: return IlRegType::DepthLessEqual;
    case CycleCounter: return IlRegType::Timer;
    case OutputStencilRef: return IlRegType::Stencil;
    // Values outside the enumeration end here too. An operand can be built with None without
    // complaint, so the caller has to check first.
    default: return IlRegType::None;
    }
}

IlDimension ToIl(dxbc::ResourceDimension dimension) {
    using enum IlDimension;
    // Entries 11 and 12 are DXBC's raw and structured buffers. Both become Buffer like entry 1, so
    // the difference has to be carried by the choice of declaration.
    return Lookup({Unknown, Buffer, Texture1D, Texture2D, Texture2DMs, Texture3D, Cube, Texture1DArray, Texture2DArray,
                   Texture2DMsArray, CubeArray, Buffer, Buffer, CubeVariant},
                  dimension, Unknown);
}

IlFormat ToIl(dxbc::ReturnType type) {
    using enum IlFormat;
    // DXBC's return types from 7 (double) on lie past the table and give Unknown.
    return Lookup({Unknown, Unorm, Snorm, Sint, Uint, Float, Mixed}, type, Unknown);
}

IlUsage ToIl(dxbc::SystemValue value) {
    using enum dxbc::SystemValue;
    switch (value) {
    case Position: return IlUsage::Position;
    case ClipDistance: return IlUsage::ClipDistance;
    case CullDistance: return IlUsage::CullDistance;
    case RenderTargetArrayIndex: return IlUsage::RenderTargetArrayIndex;
    case ViewportArrayIndex: return IlUsage::ViewportArrayIndex;
    case VertexId: return IlUsage::VertexId;
    case PrimitiveId: return IlUsage::PrimitiveId;
    case InstanceId: return IlUsage::InstanceId;
    case IsFrontFace: return IlUsage::IsFrontFace;
    case SampleIndex: return IlUsage::SampleIndex;
    // The four quad edges and three triangle edges share one usage, so which edge an element holds
    // can no longer be told from the result.
    case QuadEdgeU0:
    case QuadEdgeV0:
    case QuadEdgeU1:
    case QuadEdgeV1:
    case TriEdgeU0:
    case TriEdgeV0:
    case TriEdgeW0: return IlUsage::EdgeTessFactor;
    case QuadInsideU:
    case QuadInsideV:
    case TriInside: return IlUsage::InsideTessFactor;
    case LineDetail: return IlUsage::DetailTessFactor;
    case LineDensity: return IlUsage::DensityTessFactor;
    // Generic is also the default usage of IlDclInput and IlDclOutput, so an unmatched system
    // value is declared like an ordinary register.
    default: return IlUsage::Generic;
    }
}

IlInterpolation ToIl(dxbc::Interpolation interpolation) {
    using enum IlInterpolation;
    // The per-sample modes come last in DXBC, at 6 and 7, and not beside their centroid
    // counterparts.
    return Lookup({Undefined, Constant, Linear, LinearCentroid, NoPerspective, NoPerspectiveCentroid, LinearSample,
                   NoPerspectiveSample},
                  interpolation, Undefined);
}

IlInputPrimitive ToIl(dxbc::Primitive primitive) {
    // Patches are numbered consecutively, so the control point count is the distance from Patch1
    // plus one: Patch3 gives 2 + 1 = 3. They lie past the table below and must be caught first.
    if (primitive >= dxbc::Primitive::Patch1 && primitive <= dxbc::Primitive::Patch32) {
        return PatchPrimitive(ToUnderlying(primitive) - ToUnderlying(dxbc::Primitive::Patch1) + 1);
    }
    using enum IlInputPrimitive;
    // Values 4 and 5 have no primitive in DXBC; their entries only keep LineAdjacency at 6 and
    // TriangleAdjacency at 7.
    return Lookup({Undefined, Point, Line, Triangle, Undefined, Undefined, LineAdjacency, TriangleAdjacency}, primitive,
                  Undefined);
}

IlOutputTopology ToIl(dxbc::Topology topology) {
    using enum IlOutputTopology;
    // Entries 2 and 4 are the line and triangle lists. A geometry shader puts out only points and
    // strips, so these give Undefined.
    return Lookup({Undefined, PointList, Undefined, LineStrip, Undefined, TriangleStrip}, topology, Undefined);
}

IlTessDomain ToIl(dxbc::TessDomain domain) {
    using enum IlTessDomain;
    return Lookup({Undefined, Isoline, Triangle, Quad}, domain, Undefined);
}

IlTessPartitioning ToIl(dxbc::TessPartitioning partitioning) {
    using enum IlTessPartitioning;
    // The odd mode comes before the even one: 3 is FractionalOdd and 4 is FractionalEven.
    return Lookup({Undefined, Integer, Pow2, FractionalOdd, FractionalEven}, partitioning, Undefined);
}

IlTessOutputPrimitive ToIl(dxbc::TessOutputPrimitive primitive) {
    using enum IlTessOutputPrimitive;
    // The winding is part of the code, 3 for clockwise and 4 for counter-clockwise, so swapping
    // these entries would turn the tessellated triangles around.
    return Lookup({Undefined, Point, Line, TriangleCw, TriangleCcw}, primitive, Undefined);
}

}  // namespace yub
