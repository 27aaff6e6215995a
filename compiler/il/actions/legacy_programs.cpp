// The instructions of the older shader models, which no DXBC instruction becomes. Their scalar functions read w and
// write the result to every channel.

#include <limits>
#include <numbers>

#include "compiler/il/actions/action_run.h"

namespace yub::sc {
namespace {

using enum IrOp;

// Turns each legacy instruction into IR through the ActionRun it is handed: a handler reads
// operands with Src, builds intermediate values with Compute or ComputeOne, and finishes by
// writing to Dst. The table at the end pairs opcodes with handlers, and LegacyPrograms exposes it
// as a span. Opcodes that differ only in their arithmetic share a template that takes the IR
// operations as parameters. Handlers keep no state between runs; what must outlast them goes into
// the translator's graph.
constexpr float kPi = std::numbers::pi_v<float>;

// Moves.

void MoveAddress(ActionRun& run) {
    IlTranslator& t = run.translator;
    const IlToken dst = run.inst.Dst();
    ScOperand* address = t.cfg.valueTable->GetOrCreate(t.KindOf(dst.GetRegType()), dst.GetRegNumber());
    if (run.inst.Control() != 0) {
        address->flags.Set(ValueFlag::RoundsIndex);
    }
    run.SetDst(run.Src(0));
}

void MoveInvariant(ActionRun& run) {
    // Built with Make rather than Emit because the instruction itself is needed, to be registered
    // as a root and flagged before Finish.
    ScInst* move = run.Make(Mov, run.Dst(), {run.Src(0)});
    run.translator.cfg.AddDependenceRoot(move);
    move->SetFlag(InstFlag::FeedsOutput);
    run.Finish(move);
}

void MoveIfNonZero(ActionRun& run) {
    const IlToken dst = run.inst.Dst();
    const IrReg previous(run.translator.KindOf(dst.GetRegType()), dst.GetRegNumber());
    // Where the first source equals 0 the destination's old value is selected, so it must be an
    // operand here. A NaN is not equal to 0 and takes the new value.
    run.Emit(SelectEqF32, run.Dst(), {run.Src(0), previous, run.Src(1)});
}

// Compares.

// All ones where the instruction's relation holds.
IrReg Compare(ActionRun& run, const IrSrc& a, const IrSrc& b) {
    switch (run.GetRelation()) {
    case IlRelation::NotEqual: return run.Compute(CmpNeF32, {a, b});
    case IlRelation::Equal: return run.Compute(CmpEqF32, {a, b});
    case IlRelation::GreaterEqual: return run.Compute(CmpGeF32, {a, b});
    case IlRelation::Greater: return run.Compute(CmpGtF32, {a, b});
    // The "less" relations swap the operands: a <= b is computed as b >= a. The default covers
    // Less and any code not listed.
    case IlRelation::LessEqual: return run.Compute(CmpGeF32, {b, a});
    default: return run.Compute(CmpGtF32, {b, a});
    }
}

IrSrc BiasedSource(ActionRun& run) {
    constexpr float kBiases[] = {0.0f, -0.5f, -1.0f, 0.5f, 1.0f};
    const uint32_t code = run.inst.Get(il::alu::kCompareBias);
    // Codes index the bias table, so 5 and above abort before it is read. Code 2 turns a source of
    // 0.75 into -0.25; code 0 needs no add.
    if (code >= std::size(kBiases)) {
        run.translator.compiler.Abort(ScStatus::Unsupported);
    }
    return code == 0 ? run.Src(0) : run.Compute(AddF32, {run.Src(0), kBiases[code]});
}

// "Less" is taken as "not greater or equal", and so holds for a NaN; "less or equal" likewise.
void SelectCompare(ActionRun& run) {
    const IrSrc value = BiasedSource(run);
    const IlRelation relation = run.GetRelation();
    if (relation == IlRelation::Less || relation == IlRelation::LessEqual) {
        // The opposite relation is tested, and the select takes its second operand where that test
        // gave 0. For Less, -0.5 >= 0 fails, so Src(1) is chosen; a NaN fails too and gets Src(1).
        const IrReg fails = run.Compute(relation == IlRelation::Less ? CmpGeF32 : CmpGtF32, {value, 0.0f});
        run.Emit(SelectEqI32, run.Dst(), {fails, run.Src(1), run.Src(2)});
    } else {
        // Here the mask is set where the relation holds, so the two choices trade places: Src(2)
        // for a zero mask, Src(1) otherwise.
        run.Emit(SelectEqI32, run.Dst(), {Compare(run, value, 0.0f), run.Src(2), run.Src(1)});
    }
}

void SetCompare(ActionRun& run) {
    run.Emit(SelectEqI32, run.Dst(), {Compare(run, run.Src(0), run.Src(1)), 0.0f, 1.0f});
}

void Sign(ActionRun& run) {
    // Each test yields 1 or 0 and their difference is the sign: -3 gives 0 - 1 = -1. Zero and NaN
    // fail both tests and give 0.
    const IrReg positive = run.Compute(SetGtF32, {run.Src(0), 0.0f});
    const IrReg negative = run.Compute(SetGtF32, {0.0f, run.Src(0)});
    run.Emit(AddF32, run.Dst(), {positive, IrSrc(negative).Negated()});
}

// Scalar functions.

// The form of the function is chosen by what it is to make of zero.
template <IrOp kClamped, IrOp kZero, IrOp kInfinite>
IrOp ForZeroOp(const ActionRun& run) {
    const IlZeroOp zeroOp = run.inst.Get(il::alu::kZeroOp);
    return zeroOp == IlZeroOp::FloatMax ? kClamped : zeroOp == IlZeroOp::Zero ? kZero : kInfinite;
}

template <IrOp kClamped, IrOp kZero, IrOp kInfinite>
void ScalarFunction(ActionRun& run) {
    run.Emit(ForZeroOp<kClamped, kZero, kInfinite>(run), run.Dst(), {run.Src(0).W()});
}

// The VLIW targets take the log of the magnitude, and give the most negative float for 0.
void NaturalLogOfMagnitude(ActionRun& run) {
    const IrSrc w = run.Src(0).W();
    // Picks w if it is above 0 and its negation otherwise, so -8 becomes 8.
    const IrSrc magnitude = run.ComputeOne(SelectGtF32, {w, w, w.Negated()});
    const IrSrc log2 = run.ComputeOne(ForZeroOp<Log2ClampF32, Log2F32, Log2F32>(run), {magnitude});
    const IrSrc log = run.ComputeOne(MulLegacyF32, {log2, std::numbers::ln2_v<float>});
    // This select decides the result for zero, whichever log2 form was chosen above.
    run.Emit(SelectEqF32, run.Dst(), {w, -std::numeric_limits<float>::max(), log});
}

void NaturalLog(ActionRun& run) {
    if (run.translator.target.IsVliw()) {
        return NaturalLogOfMagnitude(run);
    }
    // ln(x) is log2(x) times ln 2: for w = 8, 3 * 0.6931 = 2.079.
    const IrSrc log2 = run.ComputeOne(ForZeroOp<Log2ClampF32, Log2F32, Log2F32>(run), {run.Src(0).W()});
    run.Emit(MulLegacyF32, run.Dst(), {log2, std::numbers::ln2_v<float>});
}

void NaturalExp(ActionRun& run) {
    // e^x is computed as 2^(x * log2 e): for w = 1, 2^1.4427 = 2.718.
    run.Emit(Exp2F32, run.Dst(), {run.ComputeOne(MulLegacyF32, {run.Src(0).W(), std::numbers::log2e_v<float>})});
}

void Power(ActionRun& run) {
    // x^y is 2^(y * log2 x). The clamped log keeps a zero base finite, so an exponent of 0 still
    // multiplies to 0 and gives 1.
    const IrSrc log2 = run.ComputeOne(Log2ClampF32, {run.Src(0).W()});
    run.Emit(Exp2F32, run.Dst(), {run.ComputeOne(MulLegacyF32, {run.Src(1).W(), log2})});
}

// In the unit of the target's sine and cosine.
IrSrc Angle(ActionRun& run) {
    // Converting 1 shows the target's unit: if it stays 1, radians pass straight through.
    // Otherwise the angle is scaled to full turns, so pi becomes 0.5.
    const bool inRadians = run.translator.target.TrigInputToRadians(1.0f) == 1.0f;
    return inRadians ? run.Src(0).W() : run.ComputeOne(MulLegacyF32, {run.Src(0).W(), 1 / (2 * kPi)});
}

template <IrOp kFunction>
void Trigonometric(ActionRun& run) {
    run.Emit(kFunction, run.Dst(), {Angle(run)});
}

void CosineAndSine(ActionRun& run) {
    // Both functions read this one copy, taken before either destination channel is written.
    const IrSrc angle = run.ComputeOne(Mov, {Angle(run)});
    // Only x (cosine) and y (sine) are produced, and only if the instruction writes them; z and w
    // are left alone.
    for (int c : run.Written() & "xy") {
        run.Emit(c == kChannelX ? CosF32 : SinF32, run.Dst().At(c), {angle});
    }
}

// For x from 0 to 1, acos(x) is sqrt(1 - x) times a polynomial; acos(-x) is pi less that.
IrSrc ArcCosineOf(ActionRun& run, const IrSrc& x) {
    constexpr float kHighestCoefficient = -0.0013162509f;
    constexpr float kCoefficients[] = {0.006948555f, -0.017612744f, 0.031357653f, -0.05037748f,
                                       0.08901897f,  -0.21460147f,  1.5707964f};
    IrSrc polynomial = kHighestCoefficient;
    // Horner's scheme: each step multiplies by |x| and adds the next coefficient, so the array
    // must run from the higher powers down to the constant, pi / 2.
    for (float coefficient : kCoefficients) {
        polynomial = run.ComputeOne(MadF32, {polynomial, x.Abs(), coefficient});
    }
    const IrSrc root = run.ComputeOne(SqrtF32, {run.ComputeOne(AddF32, {1.0f, x.Abs().Negated()})});
    const IrSrc angle = run.ComputeOne(MulF32, {root, polynomial});
    // At x = 1 the root is 0 and so is the angle; at x = -1 that same 0 becomes pi. Beyond that
    // range the root is of a negative number.
    return run.ComputeOne(SelectGeF32, {x, angle, run.ComputeOne(AddF32, {kPi, angle.Negated()})});
}

void ArcCosine(ActionRun& run) {
    run.SetDst(ArcCosineOf(run, run.Src(0).W()));
}

void ArcSine(ActionRun& run) {
    // asin(x) is pi / 2 - acos(x), so x = -1 gives pi / 2 - pi = -pi / 2.
    run.Emit(AddF32, run.Dst(), {kPi / 2, ArcCosineOf(run, run.Src(0).W()).Negated()});
}

// Below 1 the angle is found from its sine, and above from its cosine, as the arc sine is steep near 1.
void ArcTangent(ActionRun& run) {
    const IrSrc x = run.Src(0).W();
    // For the angle whose tangent is |x|, the cosine is 1 / sqrt(x * x + 1) and the sine is |x|
    // times that.
    const IrSrc cosine = run.ComputeOne(RsqF32, {run.ComputeOne(MadF32, {x, x, 1.0f})});
    const IrSrc sine = run.ComputeOne(MulF32, {x.Abs(), cosine});
    const IrSrc excess = run.ComputeOne(AddF32, {x.Abs(), -1.0f});
    // Choosing the argument first lets one arc cosine serve both ranges. An infinite x makes the
    // sine NaN, but the cosine, 0, is the one selected, and the result is pi / 2.
    const IrSrc arc = ArcCosineOf(run, run.ComputeOne(SelectGeF32, {excess, cosine, sine}));
    const IrSrc angle = run.ComputeOne(SelectGeF32, {excess, arc, run.ComputeOne(AddF32, {kPi / 2, arc.Negated()})});
    // Everything before this used |x|, so the sign is restored here: x = -1 gives pi / 4, then -pi
    // / 4.
    run.Emit(SelectGeF32, run.Dst(), {x, angle, angle.Negated()});
}

// Vectors.

void Dot2Add(ActionRun& run) {
    run.Emit(Dot2AddLegacyF32, run.Dst(), {run.Src(0), run.Src(1), run.Src(2).At(kChannelZ)});
}

void FaceForward(ActionRun& run) {
    const IrSrc facing = run.ComputeOne(Dot4LegacyF32, {run.Src(0), run.Src(1)});
    // A dot product of exactly 0 counts as facing and takes the negated vector.
    run.Emit(SelectGeF32, run.Dst(), {facing, run.Src(2).Negated(), run.Src(2)});
}

// v - 2 (v . n) n. For a normal that is not of unit length, the result is scaled by n . n.
template <IrOp kDot, IrOp kAdd, IrOp kMul, IrOp kMad>
void Reflect(ActionRun& run) {
    run.translator.cfg.flags.Set(CfgFlag::UsesReflect);
    const IrSrc v = run.Src(0), n = run.Src(1);
    const IrSrc dot = run.ComputeOne(kDot, {v, n});
    const IrSrc twice = run.ComputeOne(kAdd, {dot, dot});
    if (!run.inst.Get(il::alu::kNormalizes)) {
        return run.Emit(kMad, run.Dst(), {twice.Negated(), n, v});
    }
    const IrSrc along = run.Compute(kMul, {twice, n});
    // Multiplying v by n . n avoids a division. With n = (0, 2, 0) and v = (1, -1, 0), this gives
    // (4, 4, 0), which is 4 times the unit-normal result (1, 1, 0).
    run.Emit(kMad, run.Dst(), {run.ComputeOne(kDot, {n, n}), v, along.Negated()});
}

// The register after the primary colour is the secondary one.
IrSrc MatrixRow(ActionRun& run, unsigned row) {
    const IlToken token = run.inst.MatrixRow(row);
    IrSrc src = run.translator.SourceOf(token);
    if (row > 0 && token.GetRegType() == IlRegType::PrimaryColor) {
        // Only the register is replaced; the rest of the operand stays as decoded from the token.
        src.reg = IrReg(run.translator.KindOf(IlRegType::SecondaryColor));
    }
    return src;
}

template <IrOp kDot>
void MatrixProduct(ActionRun& run) {
    // Rows collect in a temporary so that the vector stays intact until the last dot product, even
    // if it is also the destination.
    const IrReg product = run.NewTemp();
    const auto rows = static_cast<int>(run.inst.MatrixRowCount());
    for (int row = 0; row < rows; ++row) {
        run.Emit(kDot, product.At(row), {run.Src(0), MatrixRow(run, row)});
    }
    run.Emit(Mov, run.Dst().Write(WriteMask::FirstN(rows)), {product});
}

void QueryLevel(ActionRun& run) {
    const std::span<const ScResourceDesc> resources = run.translator.cfg.resourceTable;
    const uint32_t number = run.inst.Get(il::sample::kResource);
    if (number >= resources.size()) {
        run.translator.compiler.Abort(ScStatus::TooManyResources);
    }
    ScInst* query = run.Make(LegacyQueryLod, run.Dst(), {run.Src(0)});
    query->SetResourceNumber(static_cast<int32_t>(number));
    // The form is written into the query's own payload, so it must be set before Finish.
    CoordinateForm& form = query->EditPayload().resource.coordinateForm;
    switch (resources[number].coordinateMode) {
    case IlCoordinateMode::Normalized: form = CoordinateForm::Normalized; break;
    case IlCoordinateMode::Unnormalized: form = CoordinateForm::Unnormalized; break;
    default: form = CoordinateForm::FromSampler; break;
    }
    run.Finish(query);
}

// Scalar template arguments follow ForZeroOp's order: clamped, zero, infinite. Matrix shapes
// differ here only in the width of the dot product, as the row count comes from the instruction.
constexpr ActionRow kPrograms[] = {
    {IlOp::MovAliasC, Rearranged<Mov, 0>},
    {IlOp::MovAddress, MoveAddress},
    {IlOp::MovInvariant, MoveInvariant},
    {IlOp::MovIfNonZero, MoveIfNonZero},
    {IlOp::SelectCompare, SelectCompare},
    {IlOp::SetCompare, SetCompare},
    {IlOp::SignF32, Sign},

    {IlOp::RcpScalar, ScalarFunction<RcpClampF32, RcpLegacyF32, RcpF32>},
    {IlOp::RsqScalar, ScalarFunction<RsqClampF32, RsqLegacyF32, RsqF32>},
    {IlOp::Log2Scalar, ScalarFunction<Log2ClampF32, Log2F32, Log2F32>},
    {IlOp::LogScalar, NaturalLog},
    {IlOp::ExpScalar, NaturalExp},
    {IlOp::PowScalar, Power},
    {IlOp::SinScalar, Trigonometric<SinF32>},
    {IlOp::CosScalar, Trigonometric<CosF32>},
    {IlOp::SinCos, CosineAndSine},
    {IlOp::Acos, ArcCosine},
    {IlOp::Asin, ArcSine},
    {IlOp::Atan, ArcTangent},

    {IlOp::Dot2AddF32, Dot2Add},
    {IlOp::FaceForward, FaceForward},
    {IlOp::Reflect, Reflect<Dot4LegacyF32, AddF32, MulLegacyF32, MadLegacyF32>},
    {IlOp::ReflectF16, Reflect<Dot4F16, AddF16, MulF16, MadF16>},
    {IlOp::Matrix4x4, MatrixProduct<Dot4LegacyF32>},
    {IlOp::Matrix4x3, MatrixProduct<Dot4LegacyF32>},
    {IlOp::Matrix3x4, MatrixProduct<Dot3LegacyF32>},
    {IlOp::Matrix3x3, MatrixProduct<Dot3LegacyF32>},
    {IlOp::Matrix3x2, MatrixProduct<Dot3LegacyF32>},
    {IlOp::LegacyQueryLod, QueryLevel},
};

}  // namespace

std::span<const ActionRow> LegacyPrograms() {
    return kPrograms;
}

}  // namespace yub::sc
