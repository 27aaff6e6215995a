// A sample with gradients becomes a sample at an explicit level: the level is log2 of the longer gradient, measured
// in texels, and goes into channel w of a copy of the coordinates. The sample itself stays where it is; the caller
// decides what becomes of it. Works on the value form.
//
// The coordinates and the gradients are always copied first, so that the registers that the sample reads keep their
// values for any other reader.

#include "compiler/passes/expand_read_level.h"

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/resource_reads.h"
#include "compiler/ir/value_table.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr int kCoordSrc = 1;
constexpr int kGradientXSrc = 2;
constexpr int kGradientYSrc = 3;

// The components of the coordinates that the resource's kind of image has.
int CoordinateCount(IlDimension dimension) {
    switch (dimension) {
    case IlDimension::Texture2D:
    case IlDimension::Cube:
    case IlDimension::Texture2DMs:
    case IlDimension::Texture2DArray:
    case IlDimension::Texture2DMsArray:
    case IlDimension::CubeArray: return 2;
    case IlDimension::Texture3D: return 3;
    default: return 1;
    }
}

// The sample forms that name their image and sampler by index sources after the gradients.
bool IsIndexedGradientSample(IrOp op) {
    return IsOneOf(op, IrOp::SampleGradIndexed, IrOp::SampleCmpGradIndexed);
}

// Copies `from`'s source `index` to the next source of `to`, bound again when `to` is placed.
void AppendSrcOf(ScInst& to, const ScInst& from, int index) {
    to.Src(++to.srcCount) = from.Src(index);
    to.Src(to.srcCount).def = nullptr;
}

// New instructions after the sample, in the order they are made.
class Sequence {
public:
    explicit Sequence(ScInst& sample) : sample_(sample), last_(&sample) {}

    ScOperand* Temp() const { return sample_.Cfg()->NewTemp(); }

    static OperandRecord Read(ScOperand* value, Swizzle swizzle) {
        return {.value = value, .number = value->GetNumber(), .kind = value->kind, .swizzle = swizzle};
    }

    // A partial write keeps the other channels of `dst` through its tied source. A `literal` is read, in every
    // channel, after `srcs`.
    ScInst* Emit(IrOp opcode, ScOperand* dst, WriteMask mask, std::initializer_list<OperandRecord> srcs,
                 std::optional<float> literal = std::nullopt) {
        ScInst* inst = ScInst::Create(opcode, sample_.compiler);
        inst->SetDst(dst);
        inst->writeMask = mask;
        inst->srcCount = 0;
        for (const OperandRecord& src : srcs) {
            inst->Src(++inst->srcCount) = src;
        }
        if (literal) {
            inst->SetSrcSwizzle(++inst->srcCount, kIdentitySwizzle);
            inst->SetSrcFloatLiteral(inst->srcCount, *literal);
        }
        if (mask.Written() != kAllChannels) {
            inst->AppendSrc(dst);
        }
        return Place(inst);
    }

    ScInst* Place(ScInst* inst) {
        sample_.block->InsertInstAfter(last_, inst);
        if (!inst->srcPos.IsSet()) {
            inst->srcPos = last_->srcPos;
        }
        inst->BindOperands();
        last_ = inst;
        return inst;
    }

private:
    ScInst& sample_;
    ScInst* last_;
};

}  // namespace

void ExpandResourceReadLevel(ScInst& sample) {
    ScCfg& cfg = *sample.Cfg();
    Sequence seq(sample);
    const auto copyOf = [&](int index) {
        ScOperand* copy = seq.Temp();
        OperandRecord src = sample.Src(index);
        src.def = nullptr;
        src.swizzle = SwizzleFillUnused(src.swizzle);
        src.negate = sample.SrcNegate(index);
        src.abs = sample.SrcAbs(index);
        seq.Emit(IrOp::Mov, copy, kWriteAll, {src});
        return copy;
    };
    ScOperand* coord = copyOf(kCoordSrc);
    ScOperand* gradX = copyOf(kGradientXSrc);
    ScOperand* gradY = copyOf(kGradientYSrc);

    const int32_t slot = sample.Payload().resource.number;
    const int n = slot >= 0 && static_cast<size_t>(slot) < cfg.resourceTable.size()
                      ? CoordinateCount(cfg.resourceTable[static_cast<size_t>(slot)].dimension)
                      : 1;

    // The size of the image at level 0, as floats; the channels beyond its dimensions count nothing.
    ScOperand* size = seq.Temp();
    const int untied = sample.NumUntiedSrcs();
    if (IsIndexedGradientSample(sample.Opcode())) {
        // The query names the image as the sample does: by its index, and by its descriptor once the stage has one.
        ScInst* query = sample.Clone();
        query->ClearFlag(InstFlag::TiedSrc);
        query->SetOpcode(IrOp::ResInfoIndexed);
        query->SetDst(size);
        query->writeMask = kWriteAll;
        query->srcCount = 1;
        query->SetSrcSwizzle(1, kIdentitySwizzle);
        query->SetSrcFloatLiteral(1, 0.0f);
        AppendSrcOf(*query, sample, kGradientYSrc + 1);
        if (const int descriptor = sample.NumSrcs() + 1; descriptor <= untied) {
            AppendSrcOf(*query, sample, descriptor);
        }
        seq.Place(query);
    } else {
        seq.Emit(IrOp::ResInfo, size, kWriteAll, {}, 0.0f)->EditPayload().resource.number = slot;
    }
    for (int c = 0; c < kNumChannels; ++c) {
        seq.Emit(IrOp::CvtI32ToF32, size, WriteMask::Only(c), {Sequence::Read(size, Swizzle::Broadcast(c))});
    }
    if (n < 3) {
        seq.Emit(IrOp::Mov, size, n == 1 ? WriteMask("yzw") : WriteMask("zw"), {}, 0.0f);
    }

    // The squared length of each gradient in texels, in x.
    for (ScOperand* gradient : {gradX, gradY}) {
        const OperandRecord all = Sequence::Read(gradient, kIdentitySwizzle);
        seq.Emit(IrOp::MulF32, gradient, kWriteAll, {all, Sequence::Read(size, kIdentitySwizzle)});
        seq.Emit(IrOp::MulF32, gradient, kWriteAll, {all, all});
        if (n > 1) {
            seq.Emit(IrOp::AddF32, gradient, "x", {Sequence::Read(gradient, "xxxx"), Sequence::Read(gradient, "yyyy")});
        }
        if (n > 2) {
            seq.Emit(IrOp::AddF32, gradient, "x", {Sequence::Read(gradient, "xxxx"), Sequence::Read(gradient, "zzzz")});
        }
    }
    // Half the log2 of the longer squared length is the log2 of the longer length.
    seq.Emit(IrOp::MaxLegacyF32, gradX, "x", {Sequence::Read(gradX, "xxxx"), Sequence::Read(gradY, "xxxx")});
    constexpr int16_t kHalf = -1;
    ScInst* log = seq.Emit(IrOp::Log2F32, gradX, "x", {Sequence::Read(gradX, "xxxx")});
    if (cfg.Target().AcceptsOutShift(kHalf, IrOp::Log2F32)) {
        log->outShift = kHalf;
    } else {
        seq.Emit(IrOp::MulF32, gradX, "x", {Sequence::Read(gradX, "xxxx")}, 0.5f);
    }

    if (IsListedResourceRead(sample.Opcode())) {
        seq.Emit(IrOp::Mov, coord, "w", {Sequence::Read(coord, "zzzz")});
    }
    seq.Emit(IrOp::Mov, coord, "w", {Sequence::Read(gradX, "xxxx")});

    // What follows the gradients stays, in order: the slice, or the indices of the image and the sampler and their
    // descriptors.
    ScInst* atLevel = sample.Clone();
    atLevel->ClearFlag(InstFlag::TiedSrc);
    atLevel->srcCount = 1;
    for (int index = kGradientYSrc + 1; index <= untied; ++index) {
        AppendSrcOf(*atLevel, sample, index);
    }
    atLevel->SetOpcode(LevelReadOpcode(sample.Opcode()));
    atLevel->Src(kCoordSrc) = Sequence::Read(coord, kIdentitySwizzle);
    atLevel->SetDst(sample.GetDst());
    seq.Place(atLevel);
}

}  // namespace yub::sc
