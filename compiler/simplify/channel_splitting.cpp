/*
 * Breaks a vector instruction into smaller pieces ahead of its numbering. PrepareChannels drives
 * this: as options and target ask, it splits off the w channel of a channelwise operation, then
 * expands a dot product into multiplications and additions, and last brings the key up to date.
 * Where a split happens, the key's instruction becomes the first piece and writes a new temporary,
 * while a clone made beforehand keeps the old destination and stands last. Pieces are entered by
 * hand in the reference and user lists of their values.
 */
#include "compiler/simplify/channel_splitting.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {
namespace {

void EnterInValueLists(ScInst& inst) {
    inst.GetDst()->AddRef(&inst);
    for (int i : inst.SrcIndices()) {
        if (ScOperand* value = inst.SrcValue(i)) {
            value->AddUser(i, &inst);
        }
    }
}

// Overwrites the destination, its flags and the write mask, so a clone that is to keep them has to
// be made before this call. The sources stay as they are, a tied one included.
void WriteToTemp(ScInst& inst, ScOperand* temp, int c) {
    inst.Cfg()->WorkSetRemove(&inst);
    inst.ClearFlag({InstFlag::FixedRegister, InstFlag::ExternalDst});
    inst.SetDst(temp);
    inst.writeMask = WriteMask::Only(c);
}

// Only a register write: the channel goes to a fresh temporary, which a write of local data share, of an array or of
// memory would no longer reach.
// Whether it may have changed the instruction.
bool SplitOffW(ScVnKey& key) {
    const ScInst& inst = *key.inst;
    if (inst.WritesPlainRegister() && inst.writeMask.Writes(kChannelW) &&
        inst.compiler->Target().GetOpcodeTable().IsChannelwiseAlu(inst.Opcode())) {
        SplitChannel(key, kChannelW);
        return true;
    }
    return false;
}

struct DotForm {
    IrOp dot;
    int terms;
    IrOp multiply;
    IrOp multiplyAdd;
    IrOp add;
};

// With three sources, the channel after the last term holds an addend.
constexpr DotForm kDotForms[] = {
    {IrOp::Dot2AddLegacyF32, 2, IrOp::MulLegacyF32, IrOp::MadLegacyF32, IrOp::AddF32},
    {IrOp::Dot3LegacyF32, 3, IrOp::MulLegacyF32, IrOp::MadLegacyF32, IrOp::AddF32},
    {IrOp::Dot3AddLegacyF32, 3, IrOp::MulLegacyF32, IrOp::MadLegacyF32, IrOp::AddF32},
    {IrOp::Dot4LegacyF32, 4, IrOp::MulLegacyF32, IrOp::MadLegacyF32, IrOp::AddF32},
    {IrOp::Dot2AddF32, 2, IrOp::MulF32, IrOp::MadF32, IrOp::AddF32},
    {IrOp::Dot3F32, 3, IrOp::MulF32, IrOp::MadF32, IrOp::AddF32},
    {IrOp::Dot4F32, 4, IrOp::MulF32, IrOp::MadF32, IrOp::AddF32},
    {IrOp::Dot3F16, 3, IrOp::MulF16, IrOp::MadF16, IrOp::AddF16},
    {IrOp::Dot4F16, 4, IrOp::MulF16, IrOp::MadF16, IrOp::AddF16},
};

// The dot product itself becomes the first step, and a copy of it, with its destination, the last.
class DotExpansion {
public:
    DotExpansion(ScInst& dot, const DotForm& form) : dot_(dot), form_(form), a_(dot.Src(1)), b_(dot.Src(2)) {}

    void Run() {
        const bool hasAddend = dot_.NumSrcs() == 3;
        // Taking a factor out of the sum rounds and overflows differently.
        const bool mayFactor = !hasAddend && !dot_.compiler->RequiresIeeeFor(dot_);
        // A factor that reads one channel in every term comes out of the sum: dot3(a.xxx, b) is
        // (b.x + b.y + b.z) * a.x, and with b.xxx as well it is 3 * (a.x * b.x). A 16-bit dot
        // product that cannot be factored fails the last test too and stays whole.
        if (mayFactor && IsScalar(a_) && IsScalar(b_)) {
            ScaleProduct();
        } else if (mayFactor && IsScalar(a_)) {
            ScaleSum(b_, a_);
        } else if (mayFactor && IsScalar(b_)) {
            ScaleSum(a_, b_);
        } else if (form_.add != IrOp::AddF16) {
            Accumulate(hasAddend);
        }
    }

private:
    using Srcs = std::initializer_list<OperandRecord>;

    bool IsScalar(const OperandRecord& src) const {
        return ChannelFlags::Where([&](int c) { return src.swizzle[c] == src.swizzle[0]; })
            .Contains(ChannelFlags::FirstN(form_.terms));
    }

    static OperandRecord Term(OperandRecord src, int c) {
        src.swizzle = Swizzle::Broadcast(src.swizzle[c]);
        return src;
    }

    void ScaleProduct() {
        constexpr uint32_t kHalfThree = 0x4200;
        constexpr uint32_t kHalfFour = 0x4400;
        ScInst& last = Finish(form_.multiply, {Step(form_.multiply, {Term(a_, 0), Term(b_, 0)}), {}});
        if (form_.add == IrOp::AddF16) {
            SetSrcIntLiteralKeyed(last, 2, LiteralVec4::Splat(form_.terms == 3 ? kHalfThree : kHalfFour));
        } else {
            const auto count = static_cast<float>(form_.terms);
            SetSrcFloatLiteralKeyed(last, 2, LiteralVec4::InitFloats(count, count, count, count));
        }
    }

    void ScaleSum(const OperandRecord& vector, const OperandRecord& scalar) {
        // Four terms are summed as (z + w) + (x + y), three as z + (x + y).
        const OperandRecord front = Step(form_.add, {Term(vector, 0), Term(vector, 1)});
        const OperandRecord back =
            form_.terms == 4 ? Step(form_.add, {Term(vector, 2), Term(vector, 3)}) : Term(vector, 2);
        Finish(form_.multiply, {Step(form_.add, {back, front}), Term(scalar, 0)});
    }

    void Accumulate(bool hasAddend) {
        // Goes from the last term to the first, so that an addend enters at the start. Three terms
        // and an addend c give t = a.z * b.z + c.w, then t = a.y * b.y + t, and Finish writes a.x
        // * b.x + t.
        int c = form_.terms - 1;
        OperandRecord sum = hasAddend ? Step(form_.multiplyAdd, {Term(a_, c), Term(b_, c), Term(dot_.Src(3), c + 1)})
                                      : Step(form_.multiply, {Term(a_, c), Term(b_, c)});
        while (--c > 0) {
            sum = Step(form_.multiplyAdd, {Term(a_, c), Term(b_, c), sum});
        }
        Finish(form_.multiplyAdd, {Term(a_, 0), Term(b_, 0), sum});
    }

    // Computes a partial result, and answers a source that reads it.
    OperandRecord Step(IrOp opcode, Srcs srcs) {
        // The first step reuses the dot product itself, once `last_` has been cloned from it with
        // destination and modifiers intact. Later steps go just before `last_`, so each partial
        // result precedes its reader.
        ScInst* step = last_ ? dot_.Clone() : &dot_;
        if (!last_) {
            last_ = dot_.Clone();
            dot_.block->InsertInstAfter(&dot_, last_);
        } else {
            dot_.block->InsertInstBefore(last_, step);
        }
        ScOperand* temp = dot_.Cfg()->NewTemp();
        WriteToTemp(*step, temp, kChannelW);
        // A partial result has no earlier value to keep and must be neither clamped nor scaled.
        // `last_` still has the modifiers and applies them once, to the finished result.
        if (step->HasTiedSrc()) {
            step->RemoveTiedSrc();
        }
        step->ClearFlag(InstFlag::Saturate);
        step->outShift = 0;
        Reshape(*step, opcode, srcs);
        return {.value = temp, .number = temp->number, .kind = temp->kind, .swizzle = "wwww"};
    }

    ScInst& Finish(IrOp opcode, Srcs srcs) {
        Reshape(*last_, opcode, srcs);
        return *last_;
    }

    static void Reshape(ScInst& inst, IrOp opcode, Srcs srcs) {
        inst.ChangeOpcode(opcode);
        std::ranges::copy(srcs, inst.Srcs().begin());
        EnterInValueLists(inst);
    }

    ScInst& dot_;
    const DotForm& form_;
    // Copies, because the first step overwrites the sources of `dot_` while later steps still need
    // the factors.
    const OperandRecord a_;
    const OperandRecord b_;
    ScInst* last_ = nullptr;
};

}  // namespace

void PrepareChannels(ScVnKey& key, bool masksCurrent) {
    const ScCompiler& compiler = *key.inst->compiler;
    bool reshaped = false;
    if (compiler.IsFlagOn(Option::SimplifyAlgebra) && compiler.IsFlagOn(Option::SplitOffLastChannel)) {
        reshaped |= SplitOffW(key);
    }
    if (compiler.IsFlagOn(Option::DecomposeDotProducts) || compiler.UsesMachineBackEnd()) {
        reshaped |= ExpandDotProduct(key);
    }
    if (reshaped || !masksCurrent) {
        key.Recompute();
    } else {
        key.Build();
    }
}

ScInst* SplitChannel(ScVnKey& key, int c) {
    ScInst& inst = *key.inst;
    // Returns with nothing split and the key not recomputed, whichever channel is written, so a
    // caller that depends on the split has to check the mask.
    if (inst.WrittenChannelCount() == 1 || inst.WritesSrOrSbi()) {
        return &inst;
    }
    ScInst* rest = inst.Clone();
    ScOperand* temp = inst.Cfg()->NewTemp();
    WriteToTemp(inst, temp, c);
    temp->AddRef(&inst);

    rest->writeMask.Skip(c);
    rest->SetTiedDef(nullptr);
    // Channel `c` reaches the old destination through this last source. Splitting w from xyzw
    // leaves `inst` writing w of the temporary, and `rest` writing xyz and taking w from there.
    rest->SetOperand(rest->srcCount, temp);
    rest->SetSrcSwizzle(rest->srcCount, kIdentitySwizzle);
    inst.block->InsertInstAfter(&inst, rest);
    EnterInValueLists(*rest);
    key.Recompute();
    return &inst;
}

bool ExpandDotProduct(ScVnKey& key) {
    const DotForm* form = std::ranges::find(kDotForms, key.inst->Opcode(), &DotForm::dot);
    if (form == std::end(kDotForms)) {
        return false;
    }
    DotExpansion(*key.inst, *form).Run();
    key.ResolveSrcDefs();
    return true;
}

}  // namespace yub::sc
