/*
 * Decodes, prints and translates the DXBC instructions that work on resources, and holds the
 * helpers that the loads, stores and queries share. The opcode is reduced to a base operation at
 * construction, and Translate picks a method by that, so a feedback variant follows the path of
 * its plain form and differs only in its extra status output. A typical translation prepares the
 * outputs, emits the access into a temp, and ends with EmitOutputs, which reads the status and
 * moves the temp to the destination. Operand checks record a failure on the translator and carry
 * on, so callers do not test for it.
 */
#include "driver/shaderxlate/resource/resource_instruction.h"

#include <algorithm>

#include "driver/shaderxlate/il_codes.h"

namespace yub {

using enum dxbc::Opcode;

namespace {

// Only feedback opcodes change. The clamp variants fold into the plain sample operations too, so
// code that cares about the clamp or the status must look at opcode_ and not at base_.
dxbc::Opcode BaseOperationOf(dxbc::Opcode opcode) {
    switch (opcode) {
    case Gather4Feedback: return Gather4;
    case Gather4CFeedback: return Gather4C;
    case Gather4PoFeedback: return Gather4Po;
    case Gather4PoCFeedback: return Gather4PoC;
    case LdFeedback: return Ld;
    case LdMsFeedback: return LdMs;
    case LdUavTypedFeedback: return LdUavTyped;
    case LdRawFeedback: return LdRaw;
    case LdStructuredFeedback: return LdStructured;
    case SampleLFeedback: return SampleL;
    case SampleCLzFeedback: return SampleCLz;
    case SampleClampFeedback: return Sample;
    case SampleBClampFeedback: return SampleB;
    case SampleDClampFeedback: return SampleD;
    case SampleCClampFeedback: return SampleC;
    default: return opcode;
    }
}

std::string_view SuffixOf(dxbc::ResInfoReturnType type) {
    switch (type) {
    case dxbc::ResInfoReturnType::RcpFloat: return "_rcpfloat";
    case dxbc::ResInfoReturnType::Uint: return "_uint";
    default: return "";
    }
}

}  // namespace

UniquePtr<DxbcInstruction> CreateResourceInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    // A failed allocation comes back as null, which the factory's caller has to expect.
    return New<DxbcResourceInstruction>(owner, opcode);
}

DxbcResourceInstruction::DxbcResourceInstruction(DxbcTranslator& owner, dxbc::Opcode opcode)
    : DxbcInstruction(owner, opcode), base_(BaseOperationOf(opcode)) {}

void DxbcResourceInstruction::DecodeOpcodeToken(uint32_t token) {
    preciseMask_ = dxbc::opcode_token::kPreciseMask.Get(token);
    // The return type field is read only for the opcodes that define it; for others the same bits
    // are not interpreted and the default stays.
    if (opcode_ == ResInfo) {
        queryReturnType_ = dxbc::opcode_token::kResInfoReturnType.Get(token);
    } else if (opcode_ == SampleInfo && dxbc::opcode_token::kSampleInfoUint.Get(token)) {
        queryReturnType_ = dxbc::ResInfoReturnType::Uint;
    }
}

void DxbcResourceInstruction::DecodeExtendedTokens(DxbcTokenReader& tokens) {
    using namespace dxbc::extended_opcode_token;
    // The first token is read without a test, so this may be called only when the opcode token
    // announced an extension. After that, each token's own extended bit tells whether another
    // follows.
    for (bool more = true; more;) {
        const uint32_t token = tokens.Read();
        switch (kType.Get(token)) {
        case dxbc::ExtendedOpcodeType::SampleControls:
            // Having offsets at all is recorded apart from their values: offsets of 0,0,0 are
            // still printed, while an instruction without this token prints none.
            texelOffsets_ = {kOffsetU.Get(token), kOffsetV.Get(token), kOffsetW.Get(token)};
            break;
        case dxbc::ExtendedOpcodeType::ResourceDimension:
            resourceDimension_ = kDimension.Get(token);
            structureStride_ = kStride.Get(token);
            break;
        case dxbc::ExtendedOpcodeType::ResourceReturnType: returnTypes_ = kReturnTypes.Get(token); break;
        // A token of another type is ignored, but its extended bit below still counts, so the
        // tokens after it are not lost.
        default: break;
        }
        more = dxbc::kExtended.Get(token);
    }
}

void DxbcResourceInstruction::Print(DxbcText& text) const {
    // The suffix appears exactly when an extended token gave the dimension, which is also when the
    // dimension is printed in parentheses below.
    text << Info().name << (resourceDimension_ ? "_indexable" : "");
    PrintPrecise(text);
    if (texelOffsets_) {
        const auto [u, v, w] = *texelOffsets_;
        text << '(' << u << ',' << v << ',' << w << ')';
    }
    if (resourceDimension_) {
        text << '(' << *resourceDimension_;
        // The stride is decoded with every dimension token but means something only for a
        // structured buffer.
        if (resourceDimension_ == dxbc::ResourceDimension::StructuredBuffer) {
            text << ", stride=" << structureStride_;
        }
        text << ')';
    }
    if (returnTypes_) {
        PrintReturnTypes(text, *returnTypes_);
    }
    // The return type suffix comes after the dimension and return types, directly before the
    // operands.
    PrintOperands(text << SuffixOf(queryReturnType_));
    text << '\n';
}

void DxbcResourceInstruction::Translate() {
    // Switching on base_ lets one case serve both forms: LdRawFeedback and LdRaw both arrive at
    // TranslateUntypedLoad.
    switch (base_) {
    case Ld:
    case LdMs: return TranslateLoad();
    case ResInfo: return TranslateResinfo();
    case BufInfo: return TranslateBufinfo();
    case SamplePos:
    case SampleInfo: return TranslateSamplePosInfo();
    case LdUavTyped: return TranslateTypedLoad();
    case StoreUavTyped: return TranslateTypedStore();
    case LdRaw:
    case LdStructured: return TranslateUntypedLoad();
    case StoreRaw:
    case StoreStructured: return TranslateUntypedStore();
    case CheckAccessFullyMapped: return TranslateCheckAccessMapped();
    case Sample:
    case SampleC:
    case SampleCLz:
    case SampleL:
    case SampleD:
    case SampleB:
    case Lod:
    case Gather4:
    case Gather4C:
    case Gather4Po:
    case Gather4PoC: return TranslateSample();
    default: return;  // not an operation on a resource: nothing to translate
    }
}

uint32_t DxbcResourceInstruction::NumberOf(const DxbcOperand& operand, std::initializer_list<dxbc::OperandType> types) {
    // A register of a type the instruction does not accept marks the shader as malformed. A number
    // is returned even so, and the caller goes on building an instruction for a translation that
    // has already failed.
    if (std::ranges::find(types, operand.type) == types.end()) {
        owner_.Fail(TranslateStatus::Malformed);
    }
    return owner_.RegisterNumber(operand);
}

void DxbcResourceInstruction::RequireStatic(const DxbcOperand& operand) {
    // The failure is Unsupported and not Malformed, as relative indexing is legal DXBC that merely
    // cannot be expressed by a fixed number.
    if (IsRelative(operand)) {
        owner_.Fail(TranslateStatus::Unsupported);
    }
}

// Which declaration a relative operand means is not known, but then the instruction repeats the dimension.
sc::IlDimension DxbcResourceInstruction::IlDimensionOf(const DxbcOperand& resource) {
    // If the instruction carries no dimension token either, the answer is the IL form of Unknown.
    return ToIl(IsRelative(resource) ? resourceDimension_.value_or(dxbc::ResourceDimension::Unknown)
                                     : owner_.DeclarationOf(resource).dimension);
}

DxbcResourceInstruction::Outputs DxbcResourceInstruction::TranslateOutputs() {
    Outputs outputs{TranslateDst(0), std::nullopt};
    // A shader that does not want the status passes a null operand; the status is then left empty
    // and EmitStatus emits nothing.
    if (IsStatusVariant() && !Operand(1).IsNull()) {
        outputs.status = TranslateDst(1);
    }
    return outputs;
}

void DxbcResourceInstruction::EmitStatus(const Outputs& outputs) {
    if (outputs.status) {
        // The instruction has no source that names an access, so it must come after the load whose
        // status it reads.
        EmitPrecise({IlOp::ReadAccessStatus, outputs.status});
    }
}

void DxbcResourceInstruction::EmitOutputs(const Outputs& outputs, uint32_t temp, const DxbcOperand& resource,
                                          IlOp move) {
    // A load returns its components in memory order, and the swizzle sits on the resource operand.
    // With a swizzle of yxwz and a destination mask of xy, x receives temp.y and y receives
    // temp.x.
    const auto select = [&](unsigned position) { return static_cast<IlSelect>(resource.Selector(position)); };
    EmitStatus(outputs);
    EmitPrecise(
        {move, outputs.result, {IlSrcOperand::Temp(temp).Swizzled(select(0), select(1), select(2), select(3))}});
}

IlSrcOperand DxbcResourceInstruction::EmitSplitMove(const IlSrcOperand& lowSource, uint32_t low,
                                                    const IlSrcOperand& highSource, uint32_t high, uint32_t lowPrecise,
                                                    uint32_t highPrecise) {
    // The two masks must not overlap, or the second move would overwrite part of the first.
    // Components in neither mask are never written, so the caller must not read them.
    const IlDstOperand temp = IlDstOperand::Temp(owner_.NewTemp());
    Emit(IlInstruction(IlOp::Mov, temp.Masked(low), {lowSource}).Precise(lowPrecise));
    Emit(IlInstruction(IlOp::Mov, temp.Masked(high), {highSource}).Precise(highPrecise));
    return IlSrcOperand::Temp(temp.Number());
}

// The lowest bit of a status says that some of the memory was not mapped.
void DxbcResourceInstruction::TranslateCheckAccessMapped() {
    const IlSrcOperand zero = owner_.DeclareLiteral({0, 0, 0, 0});
    const IlSrcOperand unmappedBit = owner_.DeclareLiteral({1, 1, 1, 1});
    const IlDstOperand dst = TranslateDst(0);
    const IlSrcOperand status = TranslateSrc(1);
    const uint32_t unmapped = owner_.NewTemp();
    // Only the lowest bit decides: a status of 5 leaves 1 and compares unequal to zero, so the
    // answer is false; a status of 6 leaves 0 and the answer is true.
    EmitPrecise({IlOp::And, IlDstOperand::Temp(unmapped).Masked(kMaskX), {status, unmappedBit}});
    // Just x of the temp was written, so it is replicated to serve whichever components the
    // destination mask selects.
    EmitPrecise({IlOp::CmpEqI32, dst, {IlSrcOperand::Temp(unmapped).Replicated(IlSelect::X), zero}});
}

}  // namespace yub
