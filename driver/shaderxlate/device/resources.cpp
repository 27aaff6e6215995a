// Sampling and loading from resources, typed, raw and structured memory, atomics, resource queries, and the two pieces
// of pixel-program bookkeeping: the copies of shadowed outputs and the coverage-mask temp.

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "driver/shaderxlate/device/device_translator.h"

namespace yub {

using dxbc::Opcode;
using dxbc::OperandType;
using sc::IlOp;
using sc::IlRegType;
namespace operand = sc::il::operand;
namespace dst_modifier = sc::il::dst_modifier;
namespace src_modifier = sc::il::src_modifier;
namespace sample = sc::il::sample;
namespace memory = sc::il::memory;
namespace query = sc::il::query;

namespace {

constexpr uint32_t kMaskAll = 0b1111;
constexpr uint32_t kSamplerRegisters = 16;
// Added to the resource number when the sample map is loaded in the kSingleSampledViews mode:
// resource 5 takes its map from number 133.
constexpr uint32_t kResourceTableCopy = 128;
constexpr uint32_t kOne = 0x3F800000;  // 1.0

bool IsNull(const DxbcOperandRecord& operand) {
    return operand.Is(OperandType::Null);
}

bool IsFeedback(Opcode opcode) {
    // Relies on the feedback opcodes being consecutive in the enumeration. An opcode placed in
    // between would be decoded with a status operand.
    return opcode >= Opcode::Gather4Feedback && opcode <= Opcode::SampleCClampFeedback;
}

bool HasClamp(Opcode opcode) {
    // The clamp forms are the tail of the feedback range, so an opcode accepted here is a feedback
    // opcode too and has both a status and a clamp operand.
    return opcode >= Opcode::SampleClampFeedback && opcode <= Opcode::SampleCClampFeedback;
}

bool IsGather(Opcode opcode) {
    switch (opcode) {
    case Opcode::Gather4:
    case Opcode::Gather4C:
    case Opcode::Gather4Po:
    case Opcode::Gather4PoC:
    case Opcode::Gather4Feedback:
    case Opcode::Gather4CFeedback:
    case Opcode::Gather4PoFeedback:
    case Opcode::Gather4PoCFeedback: return true;
    default: return false;
    }
}

// Comparisons take the reference from their own operand, so the resource's swizzle does not reorder their result.
bool IgnoresResourceSwizzle(Opcode opcode) {
    return opcode == Opcode::SampleC || opcode == Opcode::SampleCLz || opcode == Opcode::SampleCLzFeedback ||
           opcode == Opcode::SampleCClampFeedback;
}

bool IsExplicitLod(Opcode opcode) {
    return opcode == Opcode::SampleL || opcode == Opcode::SampleD || opcode == Opcode::SampleLFeedback ||
           opcode == Opcode::SampleDClampFeedback;
}

// The components that a swizzle reads.
uint32_t ReadMask(const DxbcOperandRecord& operand) {
    // Selectors {0, 0, 1, 1} give 0b0011. Loads that go through a temp use this mask to write just
    // the components that the later move reads.
    uint32_t mask = 0;
    for (uint8_t selector : operand.selectors) {
        mask |= 1u << (selector & 3);
    }
    return mask;
}

bool IsSwizzledResource(const DxbcOperandRecord& resource) {
    // Selectors in the order 0, 1, 2, 3 change nothing, so such an operand needs no temp and no
    // extra move.
    return resource.IsSwizzled() && resource.selectors != std::array<uint8_t, 4>{0, 1, 2, 3};
}

// The UAV and LDS forms of each atomic.
struct AtomicForms {
    Opcode opcode;
    IlOp lds;
};

// TranslateAtomic searches this table when the memory operand is shared memory. The counter
// opcodes ImmAtomicAlloc and ImmAtomicConsume have no row because it rejects them on shared memory
// first; an atomic without a row would keep its UAV opcode.
constexpr AtomicForms kAtomics[] = {
    {Opcode::AtomicAnd, IlOp::LdsAnd},
    {Opcode::AtomicOr, IlOp::LdsOr},
    {Opcode::AtomicXor, IlOp::LdsXor},
    {Opcode::AtomicCmpStore, IlOp::LdsCompareStore},
    {Opcode::AtomicIAdd, IlOp::LdsAdd},
    {Opcode::AtomicIMax, IlOp::LdsMaxI32},
    {Opcode::AtomicIMin, IlOp::LdsMinI32},
    {Opcode::AtomicUMax, IlOp::LdsMaxU32},
    {Opcode::AtomicUMin, IlOp::LdsMinU32},
    {Opcode::ImmAtomicIAdd, IlOp::LdsAddRtn},
    {Opcode::ImmAtomicAnd, IlOp::LdsAndRtn},
    {Opcode::ImmAtomicOr, IlOp::LdsOrRtn},
    {Opcode::ImmAtomicXor, IlOp::LdsXorRtn},
    {Opcode::ImmAtomicExch, IlOp::LdsExchange},
    {Opcode::ImmAtomicCmpExch, IlOp::LdsCompareExchange},
    {Opcode::ImmAtomicIMax, IlOp::LdsMaxI32Rtn},
    {Opcode::ImmAtomicIMin, IlOp::LdsMinI32Rtn},
    {Opcode::ImmAtomicUMax, IlOp::LdsMaxU32Rtn},
    {Opcode::ImmAtomicUMin, IlOp::LdsMinU32Rtn},
};

}  // namespace

// Emits one mov for each set bit of `outputs`, from the shadow temp kOutputShadowBase + i to
// output i. A mask of 0b101 copies outputs 0 and 2 and leaves a patch point for each.
void DeviceDxbcTranslator::EmitOutputCopies(uint32_t outputs) {
    for (uint32_t i = 0; i < kMaxOutputs; ++i) {
        if ((outputs & 1u << i) == 0) {
            continue;
        }
        AppendInstruction(IlOp::Mov);
        // The offset is taken between the mov's opcode and its destination token. Moving this call
        // would make the patch point name another word.
        info_->AddPatchPoint(PatchKind::OutputCopy, IlByteOffset(), 0, i, 0, 0);
        AppendToken(operand::Token(IlRegType::Output, i) | operand::kHasModifier(true));
        // Records a pair: the index of the modifier token appended next, and the output it belongs
        // to. Nothing may be appended to the IL between this line and that token, or the stored
        // index would name the wrong word.
        outputCopyMasks_.Append(IlWordCount());
        outputCopyMasks_.Append(i);
        AppendToken(outputModifiers_[i]);
        AppendToken(operand::Token(IlRegType::Temp, kOutputShadowBase + i) | operand::kHasModifier(true));
        AppendToken(src_modifier::kIdentity);
    }
}

void DeviceDxbcTranslator::MakeCoverageTemp() {
    coverageTemp_ = NewTemp();
    AppendInstruction(IlOp::Mov);
    EmitTempDestination(coverageTemp_, dst_modifier::WriteMask(0b0001));
    AppendToken(operand::Token(IlRegType::InputCoverage, 0) | operand::kHasModifier(true));
    AppendToken(src_modifier::Replicate(sc::IlSelect::X));
    // Taken after the last token of the mov, so the offset is that of the first byte behind the
    // copy, unlike the offset of an output copy.
    info_->AddPatchPoint(PatchKind::CoverageCopy, IlByteOffset(), 0, coverageTemp_, 0, 0);
    // Debug-array loads of the instruction's index temps go after the copy, which reads none, so that none moves it
    // away from its point.
    if (options_.debugTemps) {
        debugCodeStart_ = IlWordCount();
    }
}

bool DeviceDxbcTranslator::HasSampleOffsets() const {
    // Presence is asked for separately from the value, because OffsetsWord returns 0 when there is
    // no such token and a word of 0 cannot tell the two apart.
    for (uint32_t i = 0; i < instruction_.extendedCount; ++i) {
        if (instruction_.extended[i].type == dxbc::ExtendedOpcodeType::SampleControls) {
            return true;
        }
    }
    return false;
}

uint32_t DeviceDxbcTranslator::OffsetsWord() const {
    for (uint32_t i = 0; i < instruction_.extendedCount; ++i) {
        const DxbcInstructionRecord::Extended& extended = instruction_.extended[i];
        if (extended.type == dxbc::ExtendedOpcodeType::SampleControls) {
            // The offsets are signed texel counts, so the stored values are converted to signed
            // before they are packed. The first SampleControls token decides.
            return sample::offsets::FromTexels(static_cast<int32_t>(extended.values[0]),
                                               static_cast<int32_t>(extended.values[1]),
                                               static_cast<int32_t>(extended.values[2]));
        }
    }
    return 0;
}

// The instruction's resource-dimension token: the dimension in the low word, a structured buffer's stride above.
uint32_t DeviceDxbcTranslator::DynamicDimensionWord() const {
    for (uint32_t i = 0; i < instruction_.extendedCount; ++i) {
        const DxbcInstructionRecord::Extended& extended = instruction_.extended[i];
        if (extended.type == dxbc::ExtendedOpcodeType::ResourceDimension) {
            return IlResourceDimension(extended.values[0]);
        }
    }
    return 0;
}

uint32_t DeviceDxbcTranslator::ResourceDimensionValue(uint32_t value) const {
    // `value` picks a field of the dimension token: 0 is the dimension and 1 is a structured
    // buffer's stride. Without such a token the result is 0.
    uint32_t found = 0;
    for (uint32_t i = 0; i < instruction_.extendedCount; ++i) {
        if (instruction_.extended[i].type == dxbc::ExtendedOpcodeType::ResourceDimension) {
            found = instruction_.extended[i].values[value];
        }
    }
    return found;
}

void DeviceDxbcTranslator::MarkComponentUsage(const DxbcOperandRecord& destination, const DxbcOperandRecord& resource) {
    // Usage is kept per register number, so a resource picked by a relative index, or one past the
    // 128 tracked, is left out.
    if (!resource.Is(OperandType::Resource) || resource.IsRelative(0) ||
        resource.indices[0].immediate >= DxbcProgramInfo::kResourceCount) {
        return;
    }
    const uint32_t mask = destination.HasFourComponents() ? destination.mask : 0b0001;
    for (unsigned c = 0; c < 4; ++c) {
        if (mask & 1u << c) {
            // Destination component c holds the resource component that selector c names. A
            // destination mask of 0b0011 with selectors {2, 3, 0, 0} marks components 2 and 3,
            // that is 0b1100.
            info_->resourceComponentUsage[resource.indices[0].immediate] |= 1u << (resource.selectors[c] & 3);
        }
    }
}

void DeviceDxbcTranslator::EmitStatusResult(DxbcOperandRecord& status) {
    // Both an instruction without a status operand and one that names the null register arrive
    // here as Null and need no read.
    if (IsNull(status)) {
        return;
    }
    EmitPreciseToken(PreciseMaskFor(false));
    // This instruction has no source that names an access, so it has to follow the access it
    // reports on, before another access is emitted.
    AppendInstruction(IlOp::ReadAccessStatus);
    EmitDestination(status, false);
}

// The destination takes the temp through the swizzle of the operand that was read, or as it is.
void DeviceDxbcTranslator::EmitSwizzleMove(DxbcOperandRecord& destination, uint32_t temp,
                                           const DxbcOperandRecord& source, bool swizzled) {
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Mov);
    // The saturate bit is applied here because the callers leave it off the instruction that
    // writes the temp. The destination keeps its own write mask, so just the components asked for
    // are written.
    EmitDestination(destination, instruction_.saturate);
    EmitTempSource(temp, swizzled ? SwizzleWord(source) : src_modifier::kIdentity);
}

bool DeviceDxbcTranslator::TranslateResourceInstruction() {
    const Opcode opcode = instruction_.opcode;
    switch (opcode) {
    case Opcode::ResInfo: TranslateResInfo(); break;
    case Opcode::SamplePos:
    case Opcode::SampleInfo: TranslateSampleQuery(); break;
    case Opcode::BufInfo: TranslateBufInfo(); break;
    case Opcode::CheckAccessFullyMapped: TranslateCheckAccessMapped(); break;
    case Opcode::LdUavTyped:
    case Opcode::LdUavTypedFeedback: TranslateTypedUavLoad(); break;
    case Opcode::StoreUavTyped: TranslateTypedUavStore(); break;
    case Opcode::LdRaw:
    case Opcode::LdStructured:
    case Opcode::LdRawFeedback:
    case Opcode::LdStructuredFeedback: TranslateUntypedLoad(); break;
    case Opcode::StoreRaw:
    case Opcode::StoreStructured: TranslateUntypedStore(); break;
    default:
        // The range test relies on the atomics being consecutive in the enumeration. Whatever is
        // neither listed above nor in the range is taken for a sample, gather or load.
        if (opcode >= Opcode::AtomicAnd && opcode <= Opcode::ImmAtomicUMin) {
            TranslateAtomic();
        } else {
            TranslateSample(opcode, HasSampleOffsets(), OffsetsWord());
        }
        break;
    }
    // failed_ belongs to the translator, not to this instruction, so a failure recorded earlier
    // makes the result false as well.
    return !failed_;
}

// One sample, gather or load as it is translated: its operands in DXBC order, then what the steps before the main
// instruction chose, then where the main instruction lies in the IL.
struct DeviceDxbcTranslator::SampleInstruction {
    Opcode opcode;
    bool hasOffsets;
    uint32_t offsets;
    bool isLoad = false;
    bool isMultisampleLoad = false;
    bool isGatherWithOffset = false;
    bool feedback = false;
    bool clampForm = false;

    DxbcOperandRecord destination, status, address, offsetSource, resource, sampler;
    std::array<DxbcOperandRecord, 3> values{};  // reference, LOD, bias, gradients, sample index
    // Number of entries of `values` in use; they are emitted in the order they were decoded.
    unsigned valueCount = 0;
    DxbcOperandRecord clamp;

    // From here on the fields are filled by BindSampleResource and the emitters, and hold nothing
    // useful while operands are being decoded.
    IlOp op{};
    bool saturate = false;
    uint32_t precise = 0;
    uint32_t preciseAll = 0;
    bool swizzled = false;
    // Set for a swizzled resource and also by the sampleThroughTemp option. The main instruction
    // then writes a temp and a mov finishes the work.
    bool viaTemp = false;
    // What the main instruction writes: the destination itself, or the temp when viaTemp is set.
    DxbcOperandRecord result;
    // The resource or the sampler is picked by a relative index. The number fields of the main
    // word are then 0 and the indices travel as sources.
    bool dynamic = false;
    uint32_t zeroLiteral = 0;
    uint32_t resourceNumber = 0;
    uint32_t samplerNumber = 0;
    uint32_t dimensionWord = 0;
    bool clampSource = false;
    bool addressInTemp = false;
    uint32_t addressTemp = 0;

    // Word positions in the IL, taken while the instruction is emitted. Debug-array loads inserted
    // later shift the code, so TranslateSample corrects the start and end before it uses them.
    uint32_t mainStart = 0;
    uint32_t insertedAtMain = 0;  // debug-array loads of index temps put before the instruction by then
    uint32_t destinationStart = 0;
    uint32_t mainEnd = 0;
    uint32_t insertedAtEnd = 0;  // and by the end of its last operand
    // False when a multisample load was replaced by its coverage test, so that there is no
    // sampling instruction to patch.
    bool written = true;
};

void DeviceDxbcTranslator::TranslateSample(Opcode opcode, bool hasOffsets, uint32_t offsets) {
    // The steps depend on this order. Decoding reads the operands, binding may emit movs that must
    // precede the main instruction, and the emitter chosen by isLoad writes that instruction and
    // reads the status. The move out of the temp comes last.
    SampleInstruction s{.opcode = opcode, .hasOffsets = hasOffsets, .offsets = offsets};
    if (!DecodeSampleOperands(s)) {
        Fail();
        return;
    }
    BindSampleResource(s);
    if (s.isLoad) {
        EmitLoad(s);
    } else {
        EmitFilteredSample(s);
    }
    if (s.viaTemp) {
        // Runs also when the coverage test replaced the load, because that test writes the same
        // temp.
        EmitSwizzleMove(s.destination, s.result.indices[0].immediate, s.resource, s.swizzled);
        if (options_.sampleThroughTemp && s.written) {
            // An operand of the instruction or of the move above that is indexed by a temp of the debug array puts a
            // load of that temp before the instruction: the sampling instruction moves by it, its words do not. The
            // loads for its own operands come after its start was taken and before its end was.
            const uint32_t at = s.mainStart + (debugWordsInserted_ - s.insertedAtMain);
            // Suppose the instruction starts at word 100, one of its operands inserts a 4-word
            // load, it ends at word 116, and the move inserts 4 more. With insertedAtMain 0 and
            // insertedAtEnd 4, the start becomes 100 + 8 = 108 and the end 116 + 4 = 120. The
            // point then has byte offset 432 and size 48.
            const uint32_t end = s.mainEnd + (debugWordsInserted_ - s.insertedAtEnd);
            // The destination's distance from the main word needs no correction, since both
            // positions were taken before an operand was emitted.
            info_->AddPatchPoint(PatchKind::Sampling, at * 4, (end - at) * 4, 0, s.samplerNumber,
                                 (s.destinationStart - s.mainStart) * 4);
        }
    }
}

// False when the resource or sampler operand is of another type.
bool DeviceDxbcTranslator::DecodeSampleOperands(SampleInstruction& s) {
    const Opcode opcode = s.opcode;
    s.isLoad = opcode == Opcode::Ld || opcode == Opcode::LdMs || opcode == Opcode::LdFeedback ||
               opcode == Opcode::LdMsFeedback;
    s.isMultisampleLoad = opcode == Opcode::LdMs || opcode == Opcode::LdMsFeedback;
    s.isGatherWithOffset = opcode == Opcode::Gather4Po || opcode == Opcode::Gather4PoC ||
                           opcode == Opcode::Gather4PoFeedback || opcode == Opcode::Gather4PoCFeedback;
    s.feedback = IsFeedback(opcode);
    // The count includes the destination and the address, and the status for feedback forms, as
    // the subtraction below shows. A wrong count in the table would make the loop read too few or
    // too many values.
    const uint32_t extraOperands = table_.OperandCount(ToUnderlying(opcode));

    // Null stands for an absent operand, so later code can treat a missing status or clamp like
    // one that names the null register.
    s.clamp.type = OperandType::Null;
    s.status.type = OperandType::Null;
    DecodeOperand(s.destination);
    if (s.feedback) {
        DecodeOperand(s.status);
    }
    DecodeOperand(s.address);
    // For a count of 5 without feedback, 3 operands remain. The resource and the sampler take two
    // of them, and the last becomes values[0].
    unsigned remaining = extraOperands - 2 - s.feedback;
    if (s.isGatherWithOffset) {
        DecodeOperand(s.offsetSource);
        --remaining;
    }
    DecodeOperand(s.resource);
    --remaining;
    if (!s.isLoad) {
        DecodeOperand(s.sampler);
        --remaining;
    }
    s.clampForm = HasClamp(opcode);
    // A clamp form holds back its last operand. With 6 operands and feedback, 3 remain here; the
    // resource and the sampler leave 1, so the loop does not run and that operand is decoded as
    // the clamp.
    for (; remaining > (s.clampForm ? 1u : 0u) && s.valueCount < s.values.size(); --remaining) {
        DecodeOperand(s.values[s.valueCount++]);
    }
    if (s.clampForm && remaining == 1) {
        DecodeOperand(s.clamp);
    }
    return s.resource.Is(OperandType::Resource) && (s.isLoad || s.sampler.Is(OperandType::Sampler));
}

// The result's temp, the resource's and sampler's numbers or index temps, and the address with its clamp.
void DeviceDxbcTranslator::BindSampleResource(SampleInstruction& s) {
    s.op = table_.IlOpcode(ToUnderlying(s.opcode));
    s.saturate = instruction_.saturate;
    s.precise = PreciseMaskFor(false);
    s.preciseAll = PreciseMaskFor(true);
    // Comparison opcodes that IgnoresResourceSwizzle lists do not count as swizzled. They can
    // still go through a temp, and the move then uses the identity order.
    s.swizzled = !IgnoresResourceSwizzle(s.opcode) && IsSwizzledResource(s.resource);
    s.viaTemp = s.swizzled || options_.sampleThroughTemp;
    s.result = s.destination;
    if (s.viaTemp) {
        // The temp receives all four components, since the swizzle of the move may read one that
        // the destination does not write.
        NewTempOperand(s.result, kMaskAll);
    }
    // Takes the real destination rather than `result`. The temp's full mask would mark components
    // that the program never receives.
    MarkComponentUsage(s.destination, s.resource);

    s.dynamic = s.resource.IsRelative(0);
    if (s.isLoad) {
        if (s.dynamic) {
            // A load has no sampler, so a zero literal fills the place of the sampler index in the
            // pair that EmitSampleIndexSources writes.
            IndexToTemp(s.resource, 0);
            s.zeroLiteral = DeclareLiteral(0, 0, 0, 0);
        }
    } else {
        // One relative index is enough to send both through temps, because the instruction has a
        // single indexed bit for the resource and the sampler together.
        s.dynamic = s.dynamic || s.sampler.IsRelative(0);
        if (s.dynamic) {
            IndexToTemp(s.resource, 0);
            IndexToTemp(s.sampler, 0);
        }
    }
    s.resourceNumber = s.dynamic ? 0 : RegisterNumber(s.resource, kResourceRegisters);
    s.samplerNumber = s.dynamic || s.isLoad ? 0 : RegisterNumber(s.sampler, kSamplerRegisters);
    // Appended to the main instruction when it is indexed, because no fixed register number is
    // there to look a declared dimension up by.
    s.dimensionWord = DynamicDimensionWord();

    // The clamp travels in the w of the address, or for a cube array, whose address has no component to spare, as a
    // source of its own after the index sources.
    const uint32_t dxbcDimension = s.dynamic ? ResourceDimensionValue(0) : resourceDimensions_[s.resourceNumber];
    s.clampSource = s.clampForm && !IsNull(s.clamp) &&
                    static_cast<dxbc::ResourceDimension>(dxbcDimension) == dxbc::ResourceDimension::TextureCubeArray;
    if (s.clampForm && !IsNull(s.clamp) && !s.clampSource) {
        // The address and the clamp are joined by two movs: the first writes xyz from the address,
        // the second writes w from the clamp. The main instruction then reads this temp in place
        // of the address operand.
        s.addressTemp = NewTemp();
        EmitPreciseToken(s.preciseAll);
        AppendInstruction(IlOp::Mov);
        EmitTempDestination(s.addressTemp, dst_modifier::WriteMask(0b0111));
        EmitSource(s.address);
        EmitPreciseToken(s.preciseAll);
        AppendInstruction(IlOp::Mov);
        EmitTempDestination(s.addressTemp, dst_modifier::WriteMask(0b1000));
        EmitSource(s.clamp);
        s.addressInTemp = true;
    }
}

void DeviceDxbcTranslator::EmitSampleIndexSources(const SampleInstruction& s) {
    // A fixed resource adds no sources. Otherwise the pair has a set order: first the resource
    // index, then the sampler index or the zero literal of a load.
    if (!s.dynamic) {
        return;
    }
    EmitIndexTemp(s.resource, 0);
    if (s.isLoad) {
        AppendLiteralToken(s.zeroLiteral);
    } else {
        EmitIndexTemp(s.sampler, 0);
    }
}

void DeviceDxbcTranslator::EmitLoad(SampleInstruction& s) {
    const uint32_t packed = NewTemp();
    // The address is built before the main instruction starts, because it takes instructions of
    // its own. When the pending rewrite took the load's place, the result is already written and
    // nothing more may be emitted for it here.
    const bool rewritten = s.isMultisampleLoad && EmitMultisampleAddress(s, packed);
    s.written = !rewritten;
    if (!s.written) {
        return;
    }
    const bool wantsStatus = s.feedback && !IsNull(s.status);
    // Without the mark, an index is taken to be the same in every thread that runs the load.
    const uint32_t flags = sample::flags::kWantsStatus(wantsStatus) |
                           sample::flags::kNonUniformResource(s.dynamic && s.resource.nonUniform);
    EmitPreciseToken(s.swizzled ? s.preciseAll : s.precise);
    // Taken after the precise token, so that the patch point names the main word itself.
    s.mainStart = IlWordCount();
    s.insertedAtMain = debugWordsInserted_;
    // The words that follow come in a set order: flags, dimension, offsets, destination, sources.
    // The bits of the main word say which of the optional ones are present, so each test below
    // must match its bit.
    AppendToken(sc::il::inst::Token(s.op) | sample::kResource(s.resourceNumber) | sample::kIndexed(s.dynamic) |
                sample::kHasOffsets(s.hasOffsets) | sc::il::inst::kHasFlagsWord(flags != 0));
    if (flags != 0) {
        AppendToken(flags);
    }
    if (s.dynamic) {
        AppendToken(s.dimensionWord);
    }
    if (s.hasOffsets) {
        AppendToken(s.offsets);
    }
    s.destinationStart = IlWordCount();
    // A result that goes through a temp is not saturated here; EmitSwizzleMove does it.
    EmitDestination(s.result, s.saturate && !s.viaTemp);
    if (s.isMultisampleLoad) {
        EmitTempSource(packed, src_modifier::kIdentity);
    } else {
        EmitSource(s.address);
    }
    EmitSampleIndexSources(s);
    // The end is taken before the status is read, so the size in the patch point covers the
    // sampling instruction alone.
    s.mainEnd = IlWordCount();
    s.insertedAtEnd = debugWordsInserted_;
    EmitStatusResult(s.status);
}

// The address of a multisample load with its sample in w: the sample index itself, or with a resource table the
// sample's place in the resource from the sample map. True when the load gave way to the pending rewrite of the
// sample's coverage, which writes the result itself.
bool DeviceDxbcTranslator::EmitMultisampleAddress(SampleInstruction& s, uint32_t packed) {
    DxbcOperandRecord& sampleIndex = s.values[0];
    EmitPreciseToken(s.preciseAll);
    AppendInstruction(IlOp::Mov);
    // xyz take the address and w is left for the sample. Each path that goes on to the load fills
    // w before it returns false.
    EmitTempDestination(packed, dst_modifier::WriteMask(0b0111));
    EmitSource(s.address);
    const uint32_t mode = options_.resourceTableMode;
    const bool singleSampledView = mode == DeviceTranslatorOptions::kSingleSampledViews;
    // The first mode uses the sample map for all multisample loads. The second does so in pixel
    // and compute programs, for registers below the limit. For a relative index the comparison
    // uses its immediate part.
    const bool resourceTable =
        mode == DeviceTranslatorOptions::kSampleMapEverywhere ||
        (singleSampledView && IsPixelOrCompute() && s.resource.indices[0].immediate < options_.resourceTableLimit);
    if (!resourceTable) {
        EmitPreciseToken(s.preciseAll);
        AppendInstruction(IlOp::Mov);
        EmitTempDestination(packed, dst_modifier::WriteMask(0b1000));
        EmitSource(sampleIndex);
        return false;
    }
    const uint32_t sampleMap = NewTemp();
    // x is the shift that turns a sample index into a bit position, 2 because each sample has four
    // bits; y, 15, is the mask that keeps one such field.
    const uint32_t fields = DeclareLiteral(2, 15, 0, 0);
    EmitPreciseToken(s.preciseAll);
    // The map is read with the same dimension, offsets, address and index sources as the load
    // itself, so it describes the very texel that is loaded.
    AppendToken(sc::il::inst::Token(IlOp::LoadSampleMap) |
                sample::kResource(s.resourceNumber + (singleSampledView ? kResourceTableCopy : 0)) |
                sample::kIndexed(s.dynamic) | sample::kHasOffsets(s.hasOffsets));
    if (s.dynamic) {
        AppendToken(s.dimensionWord);
    }
    if (s.hasOffsets) {
        AppendToken(s.offsets);
    }
    EmitTempDestination(sampleMap, dst_modifier::kWriteAll);
    EmitTempSource(packed, src_modifier::kIdentity);
    EmitSampleIndexSources(s);
    // The request holds for one load: the flag is cleared here, and later loads are translated as
    // usual.
    if (sampleRewritePending_) {
        EmitSampleCoverage(s, sampleMap);
        sampleRewritePending_ = false;
        return true;
    }
    // The sample's place in the resource: four bits of the map for each sample.
    EmitPreciseToken(s.preciseAll);
    // Computes (map >> (sample * 4)) & 15. For a map of 0x3120 and sample 2, the shift is 8, the
    // shifted map is 0x31 and the result is 1. The shift count goes to w of the map temp, which
    // leaves the map in x intact.
    AppendInstruction(IlOp::Shl);
    EmitTempDestination(sampleMap, dst_modifier::WriteMask(0b1000));
    EmitSource(sampleIndex);
    AppendToken(operand::Token(IlRegType::Literal, fields) | operand::kHasModifier(true));
    AppendToken(src_modifier::Replicate(sc::IlSelect::X));
    EmitPreciseToken(s.preciseAll);
    AppendInstruction(IlOp::ShrI32);
    EmitTempDestination(sampleMap, dst_modifier::WriteMask(0b0001));
    EmitTempSource(sampleMap, src_modifier::Replicate(sc::IlSelect::X));
    EmitTempSource(sampleMap, src_modifier::Replicate(sc::IlSelect::W));
    EmitPreciseToken(s.preciseAll);
    // The right shift is a signed one, so a map with its top bit set brings ones in from above.
    // The mask removes them along with the fields of the higher samples.
    AppendInstruction(IlOp::And);
    EmitTempDestination(packed, dst_modifier::WriteMask(0b1000));
    EmitTempSource(sampleMap, src_modifier::Replicate(sc::IlSelect::X));
    AppendToken(operand::Token(IlRegType::Literal, fields) | operand::kHasModifier(true));
    AppendToken(src_modifier::Replicate(sc::IlSelect::Y));
    return false;
}

// Whether the sample is covered, in place of what it holds.
void DeviceDxbcTranslator::EmitSampleCoverage(SampleInstruction& s, uint32_t sampleMap) {
    // A map of 0 gives 0 in the result and any other map gives 1.0. Both branches write s.result
    // with the same saturation as the load would, so the move in TranslateSample works unchanged.
    EmitPreciseToken(s.preciseAll);
    AppendInstruction(IlOp::IfZero);
    EmitTempSource(sampleMap, src_modifier::Replicate(sc::IlSelect::X));
    const uint32_t zero = DeclareLiteral(0, 0, 0, 0);
    EmitPreciseToken(s.preciseAll);
    AppendInstruction(IlOp::Mov);
    EmitDestination(s.result, s.saturate && !s.viaTemp);
    AppendLiteralToken(zero);
    EmitPreciseToken(s.preciseAll);
    AppendInstruction(IlOp::Else);
    const uint32_t one = DeclareLiteral(kOne, kOne, kOne, kOne);
    EmitPreciseToken(s.preciseAll);
    AppendInstruction(IlOp::Mov);
    EmitDestination(s.result, s.saturate && !s.viaTemp);
    AppendLiteralToken(one);
    EmitPreciseToken(s.preciseAll);
    AppendInstruction(IlOp::EndIf);
}

void DeviceDxbcTranslator::EmitFilteredSample(SampleInstruction& s) {
    const bool wantsStatus = s.feedback && !IsNull(s.status);
    // The sampler's first selector names the component to gather. Selector 0 needs no flag, while
    // selector 1, for instance, is passed in the flags word.
    const bool gathersOther = IsGather(s.opcode) && s.sampler.IsSwizzled() && s.sampler.selectors[0] != 0;
    const bool clamped = s.clampForm && !IsNull(s.clamp);
    // These flags decide whether the instruction has a flags word at all. When they are all 0 the
    // word is left out, and the main word has to say so.
    const uint32_t flags = sample::flags::kGatherComponent(gathersOther ? s.sampler.selectors[0] : 0) |
                           sample::flags::kWantsStatus(wantsStatus) | sample::flags::kHasClamp(clamped) |
                           sample::flags::kClampSource(s.clampSource) |
                           sample::flags::kNonUniformResource(s.dynamic && s.resource.nonUniform) |
                           sample::flags::kNonUniformSampler(s.dynamic && s.sampler.nonUniform);
    // A gather that brings its offsets in an operand gets no immediate offsets word; the operand
    // is emitted as a source below.
    const bool offsetsWord = s.hasOffsets && !s.isGatherWithOffset;
    info_->samplersUsed |= 1u << s.samplerNumber;
    if (IsExplicitLod(s.opcode)) {
        info_->Set(ProgramFlag::ExplicitLod);
    }
    // When the result is swizzled, the temp's components no longer line up with the destination's,
    // so the mask from PreciseMaskFor(true) is used. Without a swizzle they stay in place, even
    // through a temp.
    EmitPreciseToken(s.swizzled ? s.preciseAll : s.precise);
    s.mainStart = IlWordCount();
    s.insertedAtMain = debugWordsInserted_;
    // The optional words follow in the same order as for a load, and each is announced by a bit
    // here: flags, then dimension when indexed, then offsets.
    AppendToken(sc::il::inst::Token(s.op) | sample::kResource(s.resourceNumber) | sample::kSampler(s.samplerNumber) |
                sample::kIndexed(s.dynamic) | sample::kHasOffsets(offsetsWord) |
                sc::il::inst::kHasFlagsWord(flags != 0));
    if (flags != 0) {
        AppendToken(flags);
    }
    if (s.dynamic) {
        AppendToken(s.dimensionWord);
    }
    if (offsetsWord) {
        AppendToken(s.offsets);
    }
    // Taken before EmitDestination, so that its distance from mainStart counts just the main word
    // and its optional words.
    s.destinationStart = IlWordCount();
    EmitDestination(s.result, s.saturate && !s.viaTemp);
    // The joined temp already holds the clamp in w, so it is read as it is, and the address
    // operand is not emitted a second time.
    if (s.addressInTemp) {
        EmitTempSource(s.addressTemp, src_modifier::kIdentity);
    } else {
        EmitSource(s.address);
    }
    // The reference of a gather with offsets comes before the offsets.
    for (unsigned i = 0; i < s.valueCount; ++i) {
        EmitSource(s.values[i]);
    }
    if (s.isGatherWithOffset) {
        EmitSource(s.offsetSource);
    }
    EmitSampleIndexSources(s);
    // The clamp of a cube array comes last, behind the index sources. The kClampSource flag set
    // above announces it.
    if (s.clampSource) {
        EmitSource(s.clamp);
    }
    s.mainEnd = IlWordCount();
    s.insertedAtEnd = debugWordsInserted_;
    EmitStatusResult(s.status);
}

void DeviceDxbcTranslator::ReciprocalComponent(DxbcOperandRecord& destination, uint32_t component) {
    // Both operands are copies of the same register: one writes a single component, the other
    // reads that component. The source's modifier is cleared so that nothing alters the value as
    // it is read back.
    DxbcOperandRecord target = destination;
    target.componentCount = dxbc::ComponentCount::Four;
    target.selectionMode = dxbc::SelectionMode::Mask;
    target.mask = 1u << component;
    DxbcOperandRecord source = destination;
    source.componentCount = dxbc::ComponentCount::Four;
    source.selectionMode = dxbc::SelectionMode::SelectOne;
    source.selectors.fill(static_cast<uint8_t>(component));
    source.modifier = 0;
    EmitPreciseToken(PreciseMaskFor(true));
    // The zero mode makes the reciprocal of a size of 0 infinity.
    AppendInstruction(IlOp::RcpScalar, ToUnderlying(sc::IlZeroOp::Infinity));
    EmitDestination(target, false);
    EmitSource(source);
}

// The flags word of a query: a view's, or a resource's picked by an index marked as differing between threads.
uint32_t DeviceDxbcTranslator::QueryFlags(const DxbcOperandRecord& resource, bool isUav, bool dynamic) {
    return sample::flags::kIsUav(isUav) | sample::flags::kNonUniformResource(dynamic && resource.nonUniform);
}

// Emits the query, then the reciprocals if they were asked for, then the move that applies the
// swizzle. The last two depend on the query having written all four components of the temp.
void DeviceDxbcTranslator::TranslateResInfo() {
    DxbcOperandRecord destination, mip, resource;
    DecodeOperand(destination);
    DecodeOperand(mip);
    DecodeOperand(resource);
    const auto returnType = dxbc::opcode_token::kResInfoReturnType.Get(instruction_.token);
    const bool isUav = resource.Is(OperandType::Uav);
    if (!isUav && !resource.Is(OperandType::Resource)) {
        Fail();
        return;
    }
    const bool dynamic = IsDynamicResourceOperand(resource);
    const bool swizzled = IsSwizzledResource(resource);
    const bool reciprocal = returnType == dxbc::ResInfoReturnType::RcpFloat;
    // The reciprocals are taken of whole components, so they are taken in a temporary and only the written
    // components are moved to the destination.
    const bool viaTemp = swizzled || reciprocal;
    DxbcOperandRecord result = destination;
    if (viaTemp) {
        NewTempOperand(result, kMaskAll);
    }
    uint32_t zeroLiteral = 0;
    if (dynamic) {
        // The index is moved to its temp before the query's first token, because that takes an
        // instruction of its own.
        IndexToTemp(resource, 0);
        zeroLiteral = DeclareLiteral(0, 0, 0, 0);
    }
    const uint32_t number = dynamic ? 0 : RegisterNumber(resource, isUav ? kUavRegisters : kResourceRegisters);
    EmitPreciseToken(PreciseMaskFor(true));
    const uint32_t flags = QueryFlags(resource, isUav, dynamic);
    // The query returns either integers or floats. The reciprocal form asks for floats here, and
    // the instructions after the query invert them.
    AppendToken(sc::il::inst::Token(IlOp::ResourceInfo) | query::kResource(number) |
                query::kReturnType(returnType == dxbc::ResInfoReturnType::Uint ? query::kReturnsInteger : 0) |
                query::kIndexed(dynamic) | sc::il::inst::kHasFlagsWord(flags != 0));
    if (flags != 0) {
        AppendToken(flags);
    }
    if (dynamic) {
        AppendToken(DynamicDimensionWord());
    }
    EmitDestination(result, instruction_.saturate && !viaTemp);
    EmitSource(mip);
    if (dynamic) {
        EmitIndexTemp(resource, 0);
        AppendLiteralToken(zeroLiteral);
    }
    if (reciprocal) {
        // An indexed resource has its dimension in the instruction itself. A fixed one has it from
        // its declaration, which UAVs and resources keep in separate tables.
        const uint32_t dimension =
            dynamic ? ResourceDimensionValue(0) : (isUav ? uavDimensions_[number] : resourceDimensions_[number]);
        using enum dxbc::ResourceDimension;
        const auto kind = static_cast<dxbc::ResourceDimension>(dimension);
        // Counts the sizes to invert, not the values returned. A 2D array of 256 by 128 with 6
        // layers becomes 1/256, 1/128 and 6: the layer count stays as it is. A kind not named
        // here, such as a buffer, has none.
        const uint32_t components = kind == Texture1D || kind == Texture1DArray ? 1
                                    : kind == Texture3D                         ? 3
                                    : kind == Texture2D || kind == Texture2DMs || kind == TextureCube ||
                                            kind == Texture2DArray || kind == Texture2DMsArray ||
                                            kind == TextureCubeArray
                                        ? 2
                                        : 0;
        // Counts down without an unsigned wrap: 3 visits components 2, 1 and 0, and 0 visits none.
        for (uint32_t c = components; c-- > 0;) {
            ReciprocalComponent(result, c);
        }
    }
    if (viaTemp) {
        EmitSwizzleMove(destination, result.indices[0].immediate, resource, swizzled);
    }
}

void DeviceDxbcTranslator::TranslateSampleQuery() {
    const bool position = instruction_.opcode == Opcode::SamplePos;
    DxbcOperandRecord destination, resource, sampleIndex;
    DecodeOperand(destination);
    DecodeOperand(resource);
    if (position) {
        DecodeOperand(sampleIndex);
    }
    // Bits 0 and 1 of the program's information flags record that a position or a sample count was
    // asked for. DxbcProgramInfo::Reset clears both.
    info_->flags |= position ? 1u : 2u;
    const bool rasterizer = resource.Is(OperandType::Rasterizer);
    const bool dynamic = IsDynamicResourceOperand(resource);
    const bool swizzled = IsSwizzledResource(resource);
    DxbcOperandRecord result = destination;
    if (swizzled) {
        NewTempOperand(result, kMaskAll);
    }
    uint32_t zeroLiteral = 0;
    if (dynamic) {
        IndexToTemp(resource, 0);
        zeroLiteral = DeclareLiteral(0, 0, 0, 0);
    }
    // The rasterizer is not a numbered resource. It takes number 0 and is told apart from resource
    // 0 by the kRasterizer bit.
    const uint32_t number = rasterizer || dynamic ? 0 : RegisterNumber(resource, kResourceRegisters);
    // The integer form exists for the sample count only; a position query leaves the bit clear.
    const bool integer = !position && dxbc::opcode_token::kSampleInfoUint.Get(instruction_.token);
    const uint32_t flags = QueryFlags(resource, false, dynamic);
    EmitPreciseToken(PreciseMaskFor(swizzled));
    AppendToken(sc::il::inst::Token(position ? IlOp::SamplePosition : IlOp::SampleInfo) | query::kResource(number) |
                query::kIntegerCount(integer) | query::kRasterizer(rasterizer) | query::kSampleQueryIndexed(dynamic) |
                sc::il::inst::kHasFlagsWord(flags != 0));
    if (flags != 0) {
        AppendToken(flags);
    }
    if (dynamic) {
        // Without a dimension token the instruction has that of the range it indexes: every register of a range is
        // declared with one, so that of the register its index counts from.
        const uint32_t first = resource.indices[0].immediate;
        const uint32_t dimension = DynamicDimensionWord();
        // The instruction's own dimension wins. The bound on `first` keeps the table from being
        // read past its end; beyond it the word stays 0.
        AppendToken(dimension != 0 || first >= kResourceRegisters ? dimension
                                                                  : IlResourceDimension(resourceDimensions_[first]));
    }
    EmitDestination(result, instruction_.saturate && !swizzled);
    if (position) {
        EmitSource(sampleIndex);
    }
    if (dynamic) {
        EmitIndexTemp(resource, 0);
        AppendLiteralToken(zeroLiteral);
    }
    if (swizzled) {
        EmitSwizzleMove(destination, result.indices[0].immediate, resource, true);
    }
}

// The count goes straight to the destination, with no temp and no move. When the buffer is
// indexed, its index and a zero literal follow the destination as the usual pair.
void DeviceDxbcTranslator::TranslateBufInfo() {
    DxbcOperandRecord destination, resource;
    DecodeOperand(destination);
    DecodeOperand(resource);
    const bool isUav = resource.Is(OperandType::Uav);
    const bool dynamic = IsDynamicResourceOperand(resource);
    uint32_t zeroLiteral = 0;
    if (dynamic) {
        IndexToTemp(resource, 0);
        zeroLiteral = DeclareLiteral(0, 0, 0, 0);
    }
    const uint32_t number = dynamic ? 0 : RegisterNumber(resource, isUav ? kUavRegisters : kResourceRegisters);
    EmitPreciseToken(PreciseMaskFor(false));
    const uint32_t flags = QueryFlags(resource, isUav, dynamic);
    AppendToken(sc::il::inst::Token(IlOp::BufferInfo) | sample::kResource(number) | sample::kIndexed(dynamic) |
                sc::il::inst::kHasFlagsWord(flags != 0));
    if (flags != 0) {
        AppendToken(flags);
    }
    EmitDestination(destination, instruction_.saturate);
    if (dynamic) {
        EmitIndexTemp(resource, 0);
        AppendLiteralToken(zeroLiteral);
    }
}

void DeviceDxbcTranslator::TranslateCheckAccessMapped() {
    DxbcOperandRecord destination, status;
    DecodeOperand(destination);
    DecodeOperand(status);
    const uint32_t zero = DeclareLiteral(0, 0, 0, 0);
    const uint32_t one = DeclareLiteral(1, 1, 1, 1);
    // Bit 0 of the status is isolated and compared with 0, so the result is true exactly when that
    // bit is clear. A status of 6 gives 6 & 1 = 0 and true; a status of 5 gives 1 and false.
    const uint32_t temp = NewTemp();
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::And);
    EmitTempDestination(temp, dst_modifier::WriteMask(0b0001));
    EmitSource(status);
    AppendLiteralToken(one);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::CmpEqI32);
    EmitDestination(destination, false);
    EmitTempSource(temp, src_modifier::Replicate(sc::IlSelect::X));
    AppendLiteralToken(zero);
}

void DeviceDxbcTranslator::TranslateTypedUavLoad() {
    const bool feedback = instruction_.opcode == Opcode::LdUavTypedFeedback;
    DxbcOperandRecord destination, status, address, uav;
    // Stays Null for the form without feedback, which makes the later EmitStatusResult call do
    // nothing.
    status.type = OperandType::Null;
    DecodeOperand(destination);
    if (feedback) {
        DecodeOperand(status);
    }
    DecodeOperand(address);
    DecodeOperand(uav);
    const uint32_t number = RegisterNumber(uav, kUavRegisters);
    const bool swizzled = IsSwizzledResource(uav);
    DxbcOperandRecord result = destination;
    if (swizzled) {
        // The temp is written with the components that the UAV's swizzle reads, not those of the
        // destination, since the move reads it through that swizzle.
        NewTempOperand(result, ReadMask(uav));
    }
    EmitPreciseToken(PreciseMaskFor(false));
    AppendToken(sc::il::inst::Token(IlOp::UavLoad) | memory::kResource(number) |
                memory::kGloballyCoherent(uavGloballyCoherent_[number]) | sc::il::inst::kHasFlagsWord(feedback));
    if (feedback) {
        AppendToken(memory::uav_flags::kWantsStatus(true));
    }
    EmitDestination(result, instruction_.saturate && !swizzled);
    EmitSource(address);
    // The status is read directly after the load and before the move, so that it still belongs to
    // this load.
    EmitStatusResult(status);
    if (swizzled) {
        EmitSwizzleMove(destination, result.indices[0].immediate, uav, true);
    }
}

// A typed store has no destination: the UAV is named by the control field alone.
void DeviceDxbcTranslator::TranslateTypedUavStore() {
    DxbcOperandRecord uav, address, value;
    DecodeOperand(uav);
    DecodeOperand(address);
    DecodeOperand(value);
    const uint32_t number = RegisterNumber(uav, kUavRegisters);
    EmitPreciseToken(PreciseMaskFor(false));
    // The main word is followed directly by the address and then the value. The coherence bit
    // comes from what was noted for this UAV register.
    AppendToken(sc::il::inst::Token(IlOp::UavStore) | memory::kResource(number) |
                memory::kGloballyCoherent(uavGloballyCoherent_[number]));
    EmitSource(address);
    EmitSource(value);
}

// One address for a structured buffer: the element in x and the byte offset in y.
uint32_t DeviceDxbcTranslator::EmitStructuredAddress(DxbcOperandRecord& element, DxbcOperandRecord& offset,
                                                     uint32_t precise) {
    const uint32_t address = NewTemp();
    // Each mov writes one component, so its precise mask names just that one: x here and y for the
    // offset. A `precise` of 0 leaves both unmarked.
    EmitPreciseToken(precise != 0 ? 0b0001 : 0);
    AppendInstruction(IlOp::Mov);
    EmitTempDestination(address, dst_modifier::WriteMask(0b0001));
    EmitSource(element);
    EmitPreciseToken(precise != 0 ? 0b0010 : 0);
    AppendInstruction(IlOp::Mov);
    EmitTempDestination(address, dst_modifier::WriteMask(0b0010));
    EmitSource(offset);
    return address;
}

void DeviceDxbcTranslator::EmitBufferLoad(const DxbcOperandRecord& buffer, DxbcOperandRecord& result,
                                          DxbcOperandRecord& element, uint32_t number, uint32_t address,
                                          BufferLoadForm form) {
    // The names are bound by position and must stay in the order of the fields of BufferLoadForm;
    // the first three, and the fourth, would otherwise be swapped without a type error.
    const auto [structured, feedback, dynamic, saturate] = form;
    const bool isUav = buffer.Is(OperandType::Uav);
    const IlOp op = isUav ? (structured ? IlOp::UavLoadStructured : IlOp::UavLoadRaw)
                          : (structured ? IlOp::BufferLoadStructured : IlOp::BufferLoadRaw);
    // Without the mark, the index of a buffer is taken to be the same in every thread that runs the load.
    const bool nonUniform = dynamic && buffer.nonUniform;
    // The caller emits the precise token just before this call, and anything else that takes
    // instructions, such as the index temp or the structured address, before that token. Nothing
    // may come between the token and this word.
    AppendToken(IlToken(ToUnderlying(op), number, isUav && uavGloballyCoherent_[number], feedback || nonUniform) |
                memory::kIndexed(dynamic));
    if (feedback || nonUniform) {
        AppendToken(isUav
                        ? memory::uav_flags::kWantsStatus(feedback)
                        : memory::buffer_flags::kWantsStatus(feedback) | memory::buffer_flags::kNonUniform(nonUniform));
    }
    if (dynamic) {
        // A buffer picked by an index is described by its stride.
        AppendToken(structured ? ResourceDimensionValue(1) : 0);
    }
    EmitDestination(result, saturate);
    if (structured) {
        // Reads the temp made by EmitStructuredAddress, element from x and offset from y. A raw
        // load has no such temp and takes its address from `element`.
        EmitTempSource(address,
                       src_modifier::Selects(sc::IlSelect::X, sc::IlSelect::Y, sc::IlSelect::X, sc::IlSelect::X));
    } else {
        EmitSource(element);
    }
    if (dynamic) {
        // One index source is enough here; there is no sampler index and no zero literal beside
        // it.
        EmitIndexTemp(buffer, 0);
    }
}

void DeviceDxbcTranslator::TranslateUntypedLoad() {
    const Opcode opcode = instruction_.opcode;
    const bool structured = opcode == Opcode::LdStructured || opcode == Opcode::LdStructuredFeedback;
    const bool feedback = opcode == Opcode::LdRawFeedback || opcode == Opcode::LdStructuredFeedback;
    DxbcOperandRecord destination, status, element, offset, buffer;
    status.type = OperandType::Null;
    DecodeOperand(destination);
    if (feedback) {
        DecodeOperand(status);
    }
    DecodeOperand(element);
    if (structured) {
        DecodeOperand(offset);
    }
    DecodeOperand(buffer);
    const bool shared = buffer.Is(OperandType::SharedMemory);
    const bool isUav = buffer.Is(OperandType::Uav);
    if (!shared && !isUav && !buffer.Is(OperandType::Resource)) {
        Fail();
        return;
    }
    const bool dynamic = IsDynamicResourceOperand(buffer);
    if (dynamic) {
        IndexToTemp(buffer, 0);
    }
    // The limit depends on the kind of memory. A shared-memory number fills the instruction's
    // whole control field, so the field's maximum is its limit.
    const uint32_t number = dynamic ? 0
                                    : RegisterNumber(buffer, isUav    ? kUavRegisters
                                                             : shared ? sc::il::inst::kControl.kMax
                                                                      : kResourceRegisters);
    const bool swizzled = IsSwizzledResource(buffer);
    DxbcOperandRecord result = destination;
    if (swizzled) {
        NewTempOperand(result, ReadMask(buffer));
    }
    const uint32_t precise = PreciseMaskFor(false);

    // Made before the precise token of the load, because it emits movs with precise tokens of
    // their own. Shared memory takes element and offset as two sources and needs no joined
    // address.
    const uint32_t address = structured && !shared ? EmitStructuredAddress(element, offset, precise) : 0;
    EmitPreciseToken(precise);
    if (shared) {
        AppendInstruction(IlOp::LdsLoadVector, number);
        EmitDestination(result, instruction_.saturate && !swizzled);
        EmitSource(element);
        // The shared-memory load has two address sources. A raw access has one address and passes
        // it for both.
        EmitSource(structured ? offset : element);
    } else {
        EmitBufferLoad(buffer, result, element, number, address,
                       {.structured = structured,
                        .feedback = feedback,
                        .dynamic = dynamic,
                        .saturate = instruction_.saturate && !swizzled});
    }
    // Has to come before the swizzle move so that it directly follows the load.
    EmitStatusResult(status);
    if (swizzled) {
        EmitSwizzleMove(destination, result.indices[0].immediate, buffer, true);
    }
}

void DeviceDxbcTranslator::TranslateUntypedStore() {
    // Operands come in another order than for a load: the buffer is decoded first, as the thing
    // written, and the value last.
    const bool structured = instruction_.opcode == Opcode::StoreStructured;
    DxbcOperandRecord buffer, element, offset, value;
    DecodeOperand(buffer);
    DecodeOperand(element);
    if (structured) {
        DecodeOperand(offset);
    }
    DecodeOperand(value);
    const bool shared = buffer.Is(OperandType::SharedMemory);
    if (!shared && !buffer.Is(OperandType::Uav)) {
        Fail();
        return;
    }
    const uint32_t number = RegisterNumber(buffer, shared ? sc::il::inst::kControl.kMax : kUavRegisters);
    const uint32_t precise = PreciseMaskFor(false);
    const uint32_t address = structured && !shared ? EmitStructuredAddress(element, offset, precise) : 0;
    EmitPreciseToken(precise);
    const IlOp op = shared ? IlOp::LdsStoreVector : structured ? IlOp::UavStoreStructured : IlOp::UavStoreRaw;
    // The shared-memory and UAV forms lay out the main word differently. The first puts the number
    // in the control field and has no coherence bit.
    AppendToken(sc::il::inst::Token(op) | (shared ? sc::il::inst::kControl(number) : memory::kResource(number)) |
                (shared ? 0 : memory::kGloballyCoherent(uavGloballyCoherent_[number])));
    // The dwords written, as the write modes of a destination.
    AppendToken(operand::Token(IlRegType::Memory, 0) | operand::kHasModifier(true));
    // The buffer operand's own mask says which dwords are stored: 0b0011 stores two. An operand
    // without four components stores one.
    AppendToken(dst_modifier::WriteMask(buffer.HasFourComponents() ? buffer.mask : 0b0001));
    if (shared) {
        EmitSource(element);
        EmitSource(structured ? offset : element);
    } else if (structured) {
        EmitTempSource(address,
                       src_modifier::Selects(sc::IlSelect::X, sc::IlSelect::Y, sc::IlSelect::X, sc::IlSelect::X));
    } else {
        EmitSource(element);
    }
    EmitSource(value);
}

void DeviceDxbcTranslator::TranslateAtomic() {
    const Opcode opcode = instruction_.opcode;
    // Relies on the opcodes that return a value being numbered from ImmAtomicAlloc upwards. For
    // these the destination comes first in the operand list.
    const bool returns = opcode >= Opcode::ImmAtomicAlloc;
    const bool counter = opcode == Opcode::ImmAtomicAlloc || opcode == Opcode::ImmAtomicConsume;
    const bool compares = opcode == Opcode::AtomicCmpStore || opcode == Opcode::ImmAtomicCmpExch;
    DxbcOperandRecord destination, memoryOperand, address, first, second;
    if (returns) {
        DecodeOperand(destination);
    }
    DecodeOperand(memoryOperand);
    // The counter opcodes have no address and no value, only a destination and a UAV. Decoding
    // more would read into the next instruction.
    if (!counter) {
        DecodeOperand(address);
        DecodeOperand(first);
        if (compares) {
            DecodeOperand(second);
        }
    }
    const bool shared = memoryOperand.Is(OperandType::SharedMemory);
    // Counters belong to UAVs, so a counter on shared memory is refused along with other kinds of
    // operand.
    if ((!shared && !memoryOperand.Is(OperandType::Uav)) || (shared && counter)) {
        Fail();
        return;
    }
    const uint32_t number = RegisterNumber(memoryOperand, shared ? sc::il::inst::kControl.kMax : kUavRegisters);
    // The opcode is settled in three steps, each overriding the last: the table's entry, the UAV
    // form of the two compare opcodes, and the shared-memory form. The last must stay last, or a
    // compare on shared memory would keep its UAV form.
    IlOp op = table_.RowOf(ToUnderlying(opcode)).ilOp;
    if (opcode == Opcode::AtomicCmpStore) {
        op = IlOp::UavCompareStore;
    } else if (opcode == Opcode::ImmAtomicCmpExch) {
        op = IlOp::UavCompareExchange;
    }
    if (shared) {
        for (const AtomicForms& forms : kAtomics) {
            if (forms.opcode == opcode) {
                op = forms.lds;
            }
        }
    }
    EmitPreciseToken(PreciseMaskFor(false));
    AppendToken(sc::il::inst::Token(op) | (shared ? sc::il::inst::kControl(number) : memory::kResource(number)));
    if (returns) {
        EmitDestination(destination, false);
    }
    // The instruction is complete after its destination, since the operands below were never
    // decoded for a counter.
    if (counter) {
        return;
    }
    EmitSource(address);
    // The two memory kinds take compare and value in opposite orders, while DXBC gives the compare
    // first. Swapping them would store the compare value.
    if (!compares) {
        EmitSource(first);
    } else if (shared) {
        EmitSource(first);  // compare, then value
        EmitSource(second);
    } else {
        EmitSource(second);  // value, then compare
        EmitSource(first);
    }
}

}  // namespace yub
