// The faces are numbered +x, -x, +y, -y, +z, -z. A direction meets the face of its major axis m at (s, t) / 2|m|,
// where s and t are its other two components, with signs that depend on the face.

#include "compiler/il/sampling/cube_coords.h"

#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr float kFaceCenter = 1.5f;
constexpr float kFacePositiveX = 0.0f;
constexpr float kFacePositiveY = 2.0f;
constexpr float kFaceNegativeZ = 5.0f;
constexpr float kAxisY = 1.0f;

// What a face does to the components of a vector. All but the axis are masks.
struct FaceOrientation {
    IrChannel axis;  // 0.0, 1.0 or 2.0.
    IrChannel isNegative;
    IrChannel isOnAxisY;
    IrChannel negatesS;
    IrChannel negatesT;
};

IrChannel NegatesS(const IlTranslator& t, const IrBuilder& b, IrChannel face) {
    const IrChannel result = b.Compute(IrOp::CmpEqF32, {face, kFaceNegativeZ});
    if (t.IsMachine()) {
        b.Or(result, b.Compute(IrOp::CmpEqF32, {face, kFacePositiveX}), result);
    } else {
        b.Emit(IrOp::SelectEqF32, result, {face, -1, result});
    }
    return result;
}

FaceOrientation Orient(const IlTranslator& t, const IrBuilder& b, IrChannel face) {
    const IrChannel half = b.Compute(IrOp::MulLegacyF32, {face, 0.5f});
    const IrChannel axis = b.Compute(IrOp::TruncF32, {half});
    return {.axis = axis,
            .isNegative = b.Compute(IrOp::CmpNeF32, {axis, half}),
            .isOnAxisY = b.Compute(IrOp::CmpEqF32, {axis, kAxisY}),
            .negatesS = NegatesS(t, b, face),
            .negatesT = b.Compute(IrOp::CmpNeF32, {face, kFacePositiveY})};
}

// Along |m|.
IrChannel MajorComponent(const IrBuilder& b, const FaceOrientation& face, IrReg vector) {
    const IrChannel major = b.Compute(IrOp::SelectEqF32, {face.axis, vector.X(), vector.Z()});
    b.SelectIfZero(major, face.isOnAxisY, major, vector.Y());
    b.Emit(IrOp::SelectEqF32, major, {face.isNegative, major, IrSrc(major).Negated()});
    return major;
}

// Along s in x, and along t in y.
IrReg FaceComponents(const IrBuilder& b, const FaceOrientation& face, IrReg vector) {
    const IrReg onFace = b.NewTemp();
    b.Emit(IrOp::SelectEqF32, onFace.X(), {face.axis, vector.Z(), vector.X()});
    b.SelectIfZero(onFace.X(), face.negatesS, onFace.X(), IrSrc(onFace.X()).Negated());
    b.SelectIfZero(onFace.Y(), face.isOnAxisY, vector.Y(), vector.Z());
    b.SelectIfZero(onFace.Y(), face.negatesT, onFace.Y(), IrSrc(onFace.Y()).Negated());
    return onFace;
}

}  // namespace

void TransformCubeCoords(IlTranslator& t, IrReg coords, std::span<const IrReg> gradients) {
    const IrBuilder b = t.Here();
    const IrReg cube = b.NewTemp();  // t, s, 2m, face
    b.Emit(IrOp::CubeCoords, cube, {coords.Read("zzxy"), coords.Read("yxzz")});

    const IrReg st = b.NewTemp();
    const IrChannel major = b.NewTemp().X();
    if (!gradients.empty()) {
        b.Mov(st.Write("xy"), cube.Read("yxxy"));
        b.Mov(major, IrSrc(cube.Z()).Abs())->outShift = -1;
    }

    const IrChannel scale = cube.Z();
    b.Emit(IrOp::RcpF32, scale, {IrSrc(cube.Z()).Abs()});
    b.Emit(IrOp::MadLegacyF32, cube.Write("xy"), {cube, scale, kFaceCenter});
    b.Mov(coords.Write("xyz"), cube.Read("yxwx"));
    if (gradients.empty()) {
        return;
    }

    // The quotient rule: d(s / 2|m|) = (ds |m| - s d|m|) / 2m^2.
    const FaceOrientation face = Orient(t, b, cube.W());
    const IrChannel gradientScale = b.NewTemp().X();
    b.Emit(IrOp::MulF32, gradientScale, {scale, scale})->outShift = 1;
    for (const IrReg& gradient : gradients) {
        const IrChannel alongMajor = MajorComponent(b, face, gradient);
        const IrReg onFace = FaceComponents(b, face, gradient);
        b.Emit(IrOp::MulF32, onFace.Write("xy"), {onFace, major});
        b.Emit(IrOp::MadF32, onFace.Write("xy"), {IrSrc(st).Negated(), alongMajor, onFace});
        b.Emit(IrOp::MulF32, gradient.Write("xy"), {onFace, gradientScale});
    }
}

}  // namespace yub::sc
