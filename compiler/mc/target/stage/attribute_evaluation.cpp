// Evaluates an attribute at the centroid, or at an offset from the pixel's centre.

#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/interpolation.h"
#include "compiler/mc/target/stage/pixel_inputs.h"

namespace yub::sc {
namespace {

// In LDS an attribute of a primitive is three vectors: its value at the first vertex, and its slopes along i and j.
constexpr uint32_t kVectorBytes = 16;
constexpr uint32_t kAttributeBytes = 3 * kVectorBytes;

// Moves the coordinates of the pixel's centre along their derivatives. With perspective that is done before the
// division by w.
IrReg BuildBarycentricTerms(InstCursor& at, const IrSrc& offset, bool linear) {
    const FlagSet<InterpFlag> linearCentre{InterpFlag::NoPerspective, InterpFlag::Center};
    const IrReg centre = &Barycentrics(at.Cfg(), linear ? linearCentre : InterpFlag::PullModel);
    const WriteMask mask = linear ? WriteMask("xy") : WriteMask("xyz");
    const IrReg alongX = at.NewTemp();
    const IrReg alongY = at.NewTemp();
    const IrReg result = at.NewTemp();
    at.Emit(IrOp::DerivX, alongX.Write(mask), {centre})->EditPayload().fineDerivative = true;
    at.Emit(IrOp::DerivY, alongY.Write(mask), {centre})->EditPayload().fineDerivative = true;
    at.Emit(IrOp::MadF32, result.Write(mask), {alongX, offset.X(), centre});
    at.Emit(IrOp::MadF32, result.Write(mask), {alongY, offset.Y(), result});
    if (!linear) {
        at.Emit(IrOp::MulF32, result.Write(mask), {result, at.Compute(IrOp::RcpF32, {result.Z()})});
    }
    return result;
}

// None for an attribute that is the same all over the primitive.
IrReg BarycentricsOf(InstCursor& at, const ScInst& eval, const ScInputValue& attribute) {
    const FlagSet<InterpFlag> declared = attribute.declInst->Payload().io.interpolation;
    if (declared.Has(InterpFlag::Constant)) {
        return {};
    }
    if (eval.Is(IrOp::EvalAtOffset)) {
        return BuildBarycentricTerms(at, eval.Src(2), declared.Has(InterpFlag::NoPerspective));
    }
    return &Barycentrics(at.Cfg(), declared & InterpFlag::NoPerspective);
}

// The interpolation instructions cannot index, so this reads the attribute from LDS.
IrReg InterpolateFromLds(InstCursor& at, const IrSrc& attribute, IrReg barycentrics) {
    ScValueTable& values = *at.Cfg().valueTable;
    const IrChannel newPrimitives = IrReg(values.GetOrCreate(OperandKind::NewPrimMaskQuad, 0)).X();
    const IrChannel baseDword = IrReg(values.GetOrCreate(OperandKind::LdsParameterBase, 0)).X();
    ScOperand* lds = values.GetOrCreate(OperandKind::Lds, 0);

    const IrChannel primitive = BuildQuadMaskIndex(at, newPrimitives);
    const IrChannel count = at.Compute(IrOp::CountBits, {newPrimitives});
    const IrChannel base = at.Compute(IrOp::MulU24, {baseDword, 4});
    const IrChannel first = at.Compute(IrOp::MadU24, {primitive, kAttributeBytes, base});
    const IrChannel stride = at.Compute(IrOp::MulU24, {count, kAttributeBytes});
    const IrChannel address = at.Compute(IrOp::MadU24, {attribute, stride, first});
    // Every other primitive has its channels in reverse order.
    const IrChannel reversed = at.Compute(IrOp::And, {primitive, 1});

    const auto loadVector = [&](uint32_t offset) {
        const IrReg vector = at.NewTemp();
        for (int c : kAllChannels) {
            const IrChannel channel =
                at.Compute(IrOp::SelectEqI32, {reversed, offset + 4 * c, offset + 4 * (kChannelW - c)});
            ScInst* read = at.Make(IrOp::LdsRead, vector.At(c), {at.Compute(IrOp::AddI32, {address, channel}), lds});
            if (c != kChannelX) {
                read->AppendSrc(vector.value);
            }
            at.Place(read);
        }
        return vector;
    };
    const IrReg origin = loadVector(0);
    if (!barycentrics) {
        return origin;
    }
    const IrReg alongI = loadVector(kVectorBytes);
    const IrReg alongJ = loadVector(2 * kVectorBytes);
    const IrReg result = at.NewTemp();
    at.Emit(IrOp::MadF32, result, {alongI, barycentrics.X(), origin});
    at.Emit(IrOp::MadF32, result, {alongJ, barycentrics.Y(), result});
    return result;
}

// The instruction that holds the index, if the value is a copy of an indexed input.
const ScInst* FindIndexMove(const ScOperand* value) {
    const ScInst* def = value->FirstDef();
    while (def && def->DstKind() != OperandKind::TempIndexed) {
        const ScOperand* copied = def->HasOpFlag(OpFlag::Move) ? def->SrcValue(1) : nullptr;
        // Each of the translation's copies is of an older value.
        def = copied && copied->id < def->GetDst()->id ? copied->FirstDef() : nullptr;
    }
    return def;
}

// All the inputs of the indexed range are interpolated alike.
const ScInputValue* FirstIndexedInput(const ScCfg& cfg) {
    const IndexRange range = cfg.io.varyings.indexed;
    for (int32_t number = range.first; number <= range.last; ++number) {
        if (const ScOperand* value = cfg.valueTable->Find(cfg.io.varyingKind, number); value && value->IsInput()) {
            return static_cast<const ScInputValue*>(value);
        }
    }
    return nullptr;
}

// The value that holds the result; what is not interpolated is the same everywhere in the pixel.
IrReg Evaluate(InstCursor& at, ScInst& eval) {
    ScOperand* source = eval.SrcValue(1);
    if (source->IsInput()) {
        auto& input = static_cast<ScInputValue&>(*source);
        if (!input.declInst->IsSpecialDeclaration()) {
            return source;
        }
        const IrDst result(at.NewTemp(), WriteMask(SwizzleChannelsRead(eval.GetSrcSwizzle(1))));
        EmitInputInterp(at, result, input, *input.declInst, BarycentricsOf(at, eval, input).value);
        return result.reg;
    }
    const ScInst* indexMove = FindIndexMove(source);
    const ScInputValue* first = FirstIndexedInput(at.Cfg());
    if (!indexMove || !first) {
        return source;
    }
    at.Cfg().Target().NoteEvalInst(eval);
    return InterpolateFromLds(at, IrSrc(indexMove->Src(1)).X(), BarycentricsOf(at, eval, *first));
}

}  // namespace

IrChannel BuildQuadMaskIndex(InstCursor& at, IrChannel newPrimitives) {
    const IrChannel lane = at.Compute(IrOp::CountLowerLanes, {-1});
    const IrChannel inQuad = at.Compute(IrOp::And, {lane, 3});
    const IrChannel quad = at.Compute(IrOp::ShrU32, {lane, 2});
    const IrChannel begins = at.Compute(IrOp::And, {at.Compute(IrOp::ShrU32, {newPrimitives, quad}), 1});
    const IrChannel place = at.Compute(IrOp::SelectEqI32, {begins, 0, inQuad});
    const IrChannel lowerQuads = at.Compute(IrOp::SubI32, {at.Compute(IrOp::Shl, {1, quad}), 1});
    const IrChannel before = at.Compute(IrOp::CountBits, {at.Compute(IrOp::And, {lowerQuads, newPrimitives})});
    return at.Compute(IrOp::MadU24, {before, 4, place});
}

void LowerAttributeEvaluations(ScCfg& cfg) {
    ArenaVector<ScInst*>& noted = cfg.Target().AsMachine().shader.evalInsts;
    if (noted.Empty()) {
        return;
    }
    // Unrolling may have copied the ones that the translation noted. From here on the list has the indexed ones.
    noted.Clear();
    for (ScInst* eval : CollectInsts(cfg, [](const ScInst& inst) { return IsEvalOp(inst.Opcode()); })) {
        InstCursor at = InstCursor::Before(*eval);
        IrSrc result = eval->Src(1);
        result.reg = Evaluate(at, *eval);

        const bool isTied = eval->srcCount > 1 && eval->SrcValue(eval->srcCount) == eval->GetDst();
        for (int i : eval->SrcIndices()) {
            eval->ReleaseSrc(i);
        }
        eval->SetOpcodeAndTrim(IrOp::Mov);
        RebindSrc(*eval, 1, result);
        if (isTied) {
            eval->AppendSrc(eval->GetDst());
            eval->GetDst()->AddUser(eval->srcCount, eval);
        }
    }
}

}  // namespace yub::sc
