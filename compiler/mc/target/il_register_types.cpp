// The operand kinds that the IL's register types stand for.

#include <array>
#include <ranges>

#include "compiler/core/compiler.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

struct RegTypeRow {
    IlRegType type;
    std::optional<OperandKind> kind;
};

using Il = IlRegType;
using Kind = OperandKind;

constexpr RegTypeRow kCommonRows[] = {
    {Il::ConstBool, Kind::BoolConst},
    {Il::ConstFloat, Kind::FloatConst},
    {Il::ConstInt, Kind::IntConst},
    {Il::Address, Kind::IlAddress},
    {Il::Temp, Kind::Temp},
    {Il::Vertex, Kind::VertexInput},
    {Il::SystemInput, Kind::SystemInput},
    {Il::VertexAttribute, Kind::VertexAddress},
    {Il::Barycentric, Kind::SurfaceBarycentric},
    {Il::PrimitiveId, Kind::PrimitiveId},
    {Il::QuadId, Kind::QuadIndex},
    {Il::PixelInput, Kind::Varying},
    {Il::VertexOutput, Kind::Varying},
    {Il::PointSize, Kind::PointSizeExport},
    {Il::Position, Kind::PositionExport},
    {Il::Interpolant, Kind::Interpolant},
    {Il::Fog, Kind::Fog},
    {Il::TexCoord, Kind::TexCoord},
    {Il::PrimaryColor, Kind::PrimaryColor},
    {Il::SecondaryColor, Kind::SecondaryColor},
    {Il::SpriteCoord, Kind::SpriteCoord},
    {Il::Face, Kind::Face},
    {Il::WindowPosition, Kind::WindowPosition},
    {Il::Color, Kind::ColorExport},
    {Il::Depth, Kind::DepthExport},
    {Il::Stencil, Kind::StencilExport},
    {Il::IndexedTemp, Kind::Scratch},
    {Il::ConstBuffer, Kind::ConstBuffer},
    {Il::Literal, Kind::Literal},
    {Il::Input, Kind::VertexInput},
    {Il::Output, Kind::Varying},
    {Il::ImmediateConstBuffer, Kind::ImmediateConstBuffer},
    {Il::OutputCoverage, Kind::SampleMaskExport},
    {Il::Persistent, Kind::PersistentMemory},
    {Il::Global, Kind::GlobalMemory},
    {Il::ConstBufferRange, Kind::ConstBufferRange},
    {Il::SharedTemp, Kind::SharedReg},
    {Il::ThreadIdInGroup, Kind::ThreadIdInGroup},
    {Il::ThreadIdInGroupFlat, Kind::FlatThreadIdInGroup},
    {Il::ThreadId, Kind::AbsoluteThreadId},
    {Il::ThreadIdFlat, Kind::FlatAbsoluteThreadId},
    {Il::GroupId, Kind::GroupId},
    {Il::GroupIdFlat, Kind::FlatGroupId},
    {Il::DomainLocation, Kind::DomainLocation},
    {Il::OutputControlPointId, Kind::OutputControlPointId},
    {Il::InstanceId, Kind::PhaseInstanceId},
    {Il::This, Kind::This},
    {Il::EdgeFlag, Kind::EdgeFlagExport},
    {Il::Timer, Kind::Timer},
    {Il::ImageDescriptor, Kind::ImageDescriptor},
    {Il::SamplerDescriptor, Kind::SamplerDescriptor},
    {Il::BufferDescriptor, Kind::BufferDescriptor},
    {Il::ImageUavDescriptor, Kind::ImageUavDescriptor},
    {Il::BufferUavDescriptor, Kind::BufferUavDescriptor},
};

// Where these two stages differ.
constexpr RegTypeRow kPixelRows[] = {
    {Il::VertexAttribute, Kind::PixelAddress},
    {Il::PrimitiveCoord, Kind::PrimitiveCoord},
    {Il::PrimitiveType, Kind::PrimitiveType},
    {Il::Input, Kind::Varying},
    {Il::Output, Kind::ColorExport},
    {Il::InstanceId, std::nullopt},
    // A pixel shader's vector registers hold what the pixel layout loads for the inputs that it declares; none of
    // them is a system-input register of the kind the other stages are given, nor one that the coordinates or the
    // index of a surface patch come in, nor the one that a domain wave finds its domain location in. Its primitive id
    // is an input that it declares, passed on by the stage before; no register of its own holds one.
    {Il::SystemInput, std::nullopt},
    {Il::Barycentric, std::nullopt},
    {Il::QuadId, std::nullopt},
    {Il::PrimitiveId, std::nullopt},
    {Il::DomainLocation, std::nullopt},
    {Il::DepthLessEqual, Kind::DepthLessEqualExport},
    {Il::DepthGreaterEqual, Kind::DepthGreaterEqualExport},
    {Il::InputCoverage, Kind::CoverageMask},
    {Il::LineStipple, Kind::LineStipple},
};

constexpr RegTypeRow kGeometryRows[] = {
    {Il::Output, Kind::GeometryOutput},
    {Il::InstanceId, Kind::GsInstanceId},
};

// A hull shader's outputs are stored to memory through its output and patch-constant registers: it has none of the
// parameters that a stage before the rasteriser exports for the pixel shader to interpolate, nor the pixel inputs and
// interpolants that name the same slots of the vertex layout.
constexpr RegTypeRow kHullRows[] = {
    {Il::VertexOutput, std::nullopt},   {Il::Fog, std::nullopt},
    {Il::TexCoord, std::nullopt},       {Il::PrimaryColor, std::nullopt},
    {Il::SecondaryColor, std::nullopt}, {Il::PixelInput, std::nullopt},
    {Il::Interpolant, std::nullopt},
};

// By the number of a register type: the first row of the stage's rows for it, or else the first common row. A type
// that no row names has no kind.
using KindIndex = std::array<std::optional<OperandKind>, 256>;

constexpr KindIndex MakeKindIndex(std::span<const RegTypeRow> stageRows) {
    KindIndex index{};
    for (const std::span<const RegTypeRow> rows : {std::span<const RegTypeRow>(kCommonRows), stageRows}) {
        for (const RegTypeRow& row : rows | std::views::reverse) {
            index[ToUnderlying(row.type)] = row.kind;
        }
    }
    return index;
}

const KindIndex& KindIndexOfStage(ShaderStage stage) {
    static constexpr KindIndex kOthers = MakeKindIndex({});
    static constexpr KindIndex kPixel = MakeKindIndex(kPixelRows);
    static constexpr KindIndex kGeometry = MakeKindIndex(kGeometryRows);
    static constexpr KindIndex kHull = MakeKindIndex(kHullRows);
    switch (stage) {
    case ShaderStage::Pixel: return kPixel;
    case ShaderStage::Geometry: return kGeometry;
    case ShaderStage::Hull: return kHull;
    default: return kOthers;
    }
}

}  // namespace

std::optional<OperandKind> TargetRoot::KindOfIlRegType(IlRegType type) const {
    return KindIndexOfStage(compiler_.Stage())[ToUnderlying(type)];
}

}  // namespace yub::sc
