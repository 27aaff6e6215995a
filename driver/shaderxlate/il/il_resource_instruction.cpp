/*
 * Builds the instructions that address a resource: loads, samples and gathers in one class,
 * queries in the other. The setters store flags, offsets and a dimension and raise the token bits
 * that announce them, and EmitExtraWords later writes the matching words. Sources are emitted in
 * the order in which they were added, so Indexed() has to be called before AddClampSource().
 */
#include "driver/shaderxlate/il/il_resource_instruction.h"

namespace yub {

IlResourceInstruction::IlResourceInstruction(IlOp op, uint32_t resource, uint32_t sampler, const IlDstOperand& dst,
                                             std::span<const IlSrcOperand> sources)
    : IlInstruction(op, dst), classCode_(ClassCodeFor(op)), sampler_(sampler) {
    Set(il::sample::kResource, resource).Set(il::sample::kSampler, sampler);
    // A sampler number too large for the token's field is written in full as a word of its own.
    // For a smaller one this adds zero, and no flags word results.
    AddFlags(il::sample::flags::kHasSamplerWord(sampler > il::sample::kSampler.kMax));
    for (const IlSrcOperand& source : sources) {
        AddSource(source);
    }
}

// An opcode that is not listed counts as a sample with offsets and a sampler, so a new one that
// lacks either needs its own case.
uint32_t IlResourceInstruction::ClassCodeFor(IlOp op) {
    using namespace il_sample_class;
    switch (op) {
    case IlOp::Load:
    case IlOp::LoadSampleMap: return kTakesOffsets.kMask;
    case IlOp::QueryLod: return kUsesSampler.kMask;
    // Their offsets are sources of their own.
    case IlOp::GatherOffset:
    case IlOp::GatherCmpOffset: return kUsesSampler.kMask | kGathers.kMask;
    case IlOp::Gather:
    case IlOp::GatherCmp: return kTakesOffsets.kMask | kUsesSampler.kMask | kGathers.kMask;
    default: return kTakesOffsets.kMask | kUsesSampler.kMask;
    }
}

IlResourceInstruction& IlResourceInstruction::AddFlags(uint32_t flags) {
    flags_ |= flags;
    // The bit follows the accumulated value, just as EmitExtraWords tests it, so adding zero to
    // empty flags announces no word.
    Set(il::inst::kHasFlagsWord, flags_ != 0);
    return *this;
}

IlResourceInstruction& IlResourceInstruction::SetTexelOffsets(int32_t u, int32_t v, int32_t w) {
    if (il_sample_class::kTakesOffsets.Get(classCode_)) {
        offsets_ = il::sample::offsets::FromTexels(u, v, w);
        // A later call replaces the offsets, and if they encode to zero it withdraws the word
        // again.
        Set(il::sample::kHasOffsets, offsets_ != 0);
    }
    return *this;
}

IlResourceInstruction& IlResourceInstruction::Indexed(sc::IlDimension dimension, const IlSrcOperand& resource,
                                                      const IlSrcOperand& sampler) {
    Set(il::sample::kIndexed, true).AddSource(resource).AddSource(sampler);
    dimension_ = dimension;
    return *this;
}

IlResourceInstruction& IlResourceInstruction::AddClampSource(const IlSrcOperand& clamp) {
    // The flag and the source belong together, because the shape check reads FlagsWord() to count
    // the sources.
    AddFlags(il::sample::flags::kClampSource(true)).AddSource(clamp);
    return *this;
}

// The order is flags, dimension, offsets, sampler number. Each condition mirrors the one under
// which a setter raised the announcing bit; if they differed, a reader would take every later word
// for something else.
void IlResourceInstruction::EmitExtraWords(IlTokenVector& out) const {
    if (flags_ != 0) {
        out.Append(flags_);
    }
    if (il::HasIndexSource(Token())) {
        out.Append(ToUnderlying(dimension_));
    }
    if (offsets_ != 0) {
        out.Append(offsets_);
    }
    if (il::sample::flags::kHasSamplerWord.Get(flags_)) {
        out.Append(sampler_);
    }
}

IlQueryInstruction::IlQueryInstruction(IlOp op, uint32_t resource, const IlDstOperand& dst, IlSources sources)
    : IlInstruction(op, dst, sources) {
    Set(il::query::kResource, resource);
}

IlQueryInstruction& IlQueryInstruction::AddFlags(uint32_t flags) {
    flags_ |= flags;
    Set(il::inst::kHasFlagsWord, flags_ != 0);
    return *this;
}

IlQueryInstruction& IlQueryInstruction::Indexed(sc::IlDimension dimension, const IlSrcOperand& resource,
                                                const IlSrcOperand& filler) {
    // Sample queries keep their indexed bit in a field of their own, so the opcode's shape decides
    // which one to set.
    if (GetIlOpShape(Op()).words == sc::IlWords::SampleQuery) {
        Set(il::query::kSampleQueryIndexed, true);
    } else {
        Set(il::query::kIndexed, true);
    }
    AddSource(resource).AddSource(filler);
    dimension_ = dimension;
    return *this;
}

void IlQueryInstruction::EmitExtraWords(IlTokenVector& out) const {
    if (flags_ != 0) {
        out.Append(flags_);
    }
    // An indexed BufferInfo still has its two index sources but no dimension word, so the
    // dimension given to Indexed() is dropped.
    if (il::HasIndexSource(Token()) && Op() != IlOp::BufferInfo) {
        out.Append(ToUnderlying(dimension_));
    }
}

}  // namespace yub
