/*
 * Translates moves of literals, reads of user data and of the access status, and reads of an
 * attribute at one vertex. Results normally go to a prepared destination: what it needs beforehand
 * is flushed, the value is emitted, and what must follow is flushed last. Two cases bypass this: a
 * literal under direct translation becomes a machine instruction at once, and user data is moved
 * to its temp in the entry block.
 */
#include "compiler/il/special/value_loads.h"

#include "compiler/il/operands/destinations.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/translator.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// The direct translation has only one block to fill, and no way to apply a modifier.
void EmitMachineLiteral(IlTranslator& t, IlToken dst, std::span<const uint32_t> words) {
    // An indexed destination is refused only in the vertex stage. Saturation, an output scale or a
    // partial mask such as xyz is refused in any stage.
    const bool indexed = dst.AddressMode() == IlAddressMode::Indexed && t.Stage() == ShaderStage::Vertex;
    if (indexed || dst.Saturates() || dst.OutputScale() != IlOutputScale::None ||
        WriteMaskOf(dst).Written() != kAllChannels) {
        t.compiler.Abort(ScStatus::DirectTranslationFailed);
    }
    McInst* merge = CreateMcInst(t.compiler, McOp::Merge);
    ScOperand* value = t.cfg.valueTable->GetOrCreate(t.KindOf(dst.GetRegType()), dst.GetRegNumber());
    merge->SetDstChannelRef(0, value);
    // The words become the immediates of one merge, in order, so that a single instruction defines
    // the whole register.
    for (uint32_t i = 0; i < words.size(); ++i) {
        merge->SetSrcImm(i, words[i]);
    }
    t.PlaceMachineInst(*merge);
}

void EmitPreparedResult(IlTranslator& t, ScInst* inst) {
    // Preparing the destination can queue work for both lists. The first must be flushed before
    // the instruction is placed and the second after it, or that work would land on the wrong
    // side.
    PrepareDst(t, t.Inst().Dst());
    t.FlushPendingList(t.before);
    EmitToDst(t, inst);
    t.FlushPendingList(t.after);
}

}  // namespace

void TranslateLiteralMove(IlTranslator& t) {
    using namespace il::dst_modifier;
    const IlToken dst = t.Inst().Dst();
    // The check stands ahead of the branch because neither path handles these fields.
    if (dst.DstModifier() & (kOutputFieldA.kMask | kOutputFieldB.kMask | kOutputFieldC.kMask)) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    const std::span<const uint32_t> words = t.Inst().TrailingWords();
    if (t.compiler.AttemptRow().directTranslation) {
        EmitMachineLiteral(t, dst, words);
    } else {
        EmitPreparedResult(t, t.Here().Make(IrOp::Mov, {}, {IrSrc::Ints(words[0], words[1], words[2], words[3])}));
    }
}

void TranslateUdRead(IlTranslator& t) {
    IlInst& il = t.Inst();
    if (!t.IsMachine() || !il.HasFlagsWord() || il.Dst().GetRegType() != IlRegType::Temp) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    // Both the system value and its copy go into the entry block, wherever the read itself stands.
    const IrBuilder b = t.InEntry();
    const WriteMask mask(WriteMaskOf(il.Dst()).Written());
    const IrReg userData(OperandKind::UserData, static_cast<int32_t>(il::user_data::kValue.Get(il.FlagsWord())));
    b.Emit(IrOp::SystemValue, userData.Write(mask));
    // Only the masked channels of the user data are defined. For a mask of xz, x and z are read in
    // place and the swizzle fills the unused positions.
    b.Mov(IrReg::Temp(il.Dst().GetRegNumber()).Write(mask),
          userData.Read(SwizzleFillUnused(IdentitySwizzleForMask(mask))));
}

void TranslateStatusRead(IlTranslator& t) {
    // The VLIW fetches return no status: every resource there is mapped whole, which a status of 0 says.
    if (!t.IsMachine()) {
        EmitPreparedResult(t, t.Here().Make(IrOp::Mov, {}, {IrSrc::Ints(0, 0, 0, 0)}));
        return;
    }
    ScInst* read = t.Here().Make(IrOp::ReadAccessStatus, {}, {IrReg(OperandKind::SampleReturnCode)});
    // The read is made with an empty destination, so the flag has to say that it will have one.
    read->SetFlag(InstFlag::HasDst);
    EmitPreparedResult(t, read);
}

void TranslateAttributeVertexRead(IlTranslator& t) {
    IlInst& il = t.Inst();
    const IlToken dst = il.Dst();
    const IlToken src = il.Src(0);
    PrepareDst(t, dst);
    t.FlushPendingList(t.before);
    const IrReg result = DstRegister(t);
    const IrReg attribute(t.KindOf(src.GetRegType()), src.GetRegNumber());

    const IrBuilder b = t.Here();
    const ScInst* previous = nullptr;
    for (int c : ResultChannelsOf(dst)) {
        // A selector beyond W names no channel of the attribute, so there is nothing to
        // interpolate.
        if (src.Select(c) > IlSelect::W) {
            t.compiler.Abort(ScStatus::Unsupported);
        }
        ScInst* read = b.Make(IrOp::InterpolateConstant, result.At(c), {attribute.At(ToUnderlying(src.Select(c)))});
        // The opcode gives the vertex: ReadAttributeVertex2 is two past the first and yields 2.
        read->EditPayload().io.vertex = ToUnderlying(il.Op()) - ToUnderlying(IlOp::ReadAttributeVertex0);
        // Each read takes the result of the one before as an extra source, which keeps them in
        // order. For a mask of xyz, the read of y depends on x, and that of z on y.
        if (previous) {
            read->AppendSrc(previous->GetDst());
        }
        previous = b.Place(read);
    }
    t.FlushPendingList(t.after);
}

}  // namespace yub::sc
