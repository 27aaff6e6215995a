#include "compiler/il/sampling/coordinate_fixups.h"

#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr float kFacesPerCubeSlice = 8.0f;
// Past the last cube of the largest cube array a view can have, and small enough that index * 8 + face is exact.
constexpr float kMostCubeIndex = 65536.0f;

void ApplyToXy(const IrBuilder& b, IrOp oneChannelOp, IrReg reg) {
    b.Emit(oneChannelOp, reg.X(), {reg.X()});
    b.Emit(oneChannelOp, reg.Y(), {reg.Y()});
}

}  // namespace

IrReg ExtractCubeSlice(IlTranslator& t, const SampledResource& resource, IrReg coords) {
    const IrReg slice = t.NewTemp();
    t.Here().Mov(slice.Z(), resource.Is(IlDimension::CubeArray) ? IrSrc(coords.W()) : IrSrc(0));
    return slice;
}

// The hardware clamps the cube of the merged layer to the view's cubes, but a cube index that is a NaN, infinite or
// so large that the layer has no room for the face below it would take another face. It is clamped first: a NaN to
// cube 0, and the rest to as many cubes as any view has, where the layer still holds the face exactly.
void MergeCubeSlice(IlTranslator& t, IrReg coords) {
    const IrBuilder b = t.Here();
    b.Emit(IrOp::RoundEvenF32, coords.W(), {coords.W()});
    b.Emit(IrOp::MaxF32, coords.W(), {coords.W(), 0.0f});
    b.Emit(IrOp::MinF32, coords.W(), {coords.W(), kMostCubeIndex});
    b.Emit(IrOp::MadLegacyF32, coords.Z(), {coords.W(), kFacesPerCubeSlice, coords.Z()});
}

void RoundArraySlice(IlTranslator& t, const SampledResource& resource, IrReg coords) {
    const IrBuilder b = t.Here();
    const IrChannel slice = coords.At(resource.SliceChannel());
    b.Emit(IrOp::RoundEvenF32, slice, {slice});
    if (t.compiler.IsFlagOn(Option::TextureArrayWorkaround)) {
        b.Emit(IrOp::AddF32, slice, {slice, 0.5f});
    }
}

void ScaleToLegacyGatherTexels(IlTranslator& t, const SampledResource& resource, IrReg coords) {
    const IrBuilder b = t.Here();
    const IrChannel level = resource.Is(IlDimension::Texture2D) ? coords.Z() : coords.W();
    b.Emit(IrOp::LegacyQueryLod, level, {coords})->SetResourceNumber(resource.number);
    const IrReg size = resource.QuerySize(t, level);
    ApplyToXy(b, IrOp::CvtI32ToF32, size);
    b.Emit(IrOp::MadLegacyF32, coords.Write("xy"), {coords, size, IrSrc::Floats(0.5f, 0.5f, 0, 0)});
}

void CorrectIntegerGather(IlTranslator& t, const SampledResource& resource, IrReg coords, CoordinateForm form) {
    using enum IlDimension;
    const bool integer = resource.desc.formatClass == IlFormat::Sint || resource.desc.formatClass == IlFormat::Uint;
    if (!integer || !resource.Is(Texture2D, Texture2DArray, Cube, CubeArray)) {
        return;
    }
    const IrBuilder b = t.Here();
    const IrSrc halfTexelBack = IrSrc::Floats(-0.5f, -0.5f, 0, 0);
    if (form == CoordinateForm::Unnormalized) {
        b.Emit(IrOp::AddF32, coords.Write("xy"), {coords, halfTexelBack});
    } else if (form == CoordinateForm::Normalized) {
        const IrReg texelSize = resource.QuerySize(t, 0.0f);
        ApplyToXy(b, IrOp::CvtI32ToF32, texelSize);
        ApplyToXy(b, IrOp::RcpF32, texelSize);
        b.Emit(IrOp::MadLegacyF32, coords.Write("xy"), {texelSize, halfTexelBack, coords});
    }
}

}  // namespace yub::sc
