#pragma once

#include <cstdint>

#include "driver/shaderxlate/il/il_instruction.h"

namespace yub {

// What an opcode of the sample form may carry. The code is the translator's own and is never emitted.
namespace il_sample_class {
inline constexpr BitFlag<0> kTakesOffsets;  // an immediate offsets word
inline constexpr BitFlag<1> kUsesSampler;   // all but the texel loads; nothing reads it
inline constexpr BitFlag<2> kGathers;       // the flags word names the gathered component
}  // namespace il_sample_class

// A texel load, a sample or a gather.
class IlResourceInstruction : public IlInstruction {
public:
    IlResourceInstruction(IlOp op, uint32_t resource, uint32_t sampler, const IlDstOperand& dst,
                          std::span<const IlSrcOperand> sources);

    // The bits of il_sample_class that hold for the opcode.
    static uint32_t ClassCodeFor(IlOp op);
    bool IsGather() const { return il_sample_class::kGathers.Get(classCode_); }

    // Adds bits of il::sample::flags. The flags word is written once it has any.
    IlResourceInstruction& AddFlags(uint32_t flags);
    // Does nothing to an opcode that takes no immediate offsets.
    IlResourceInstruction& SetTexelOffsets(int32_t u, int32_t v, int32_t w);
    // Makes it the indexed form, in which two more sources pick the resource and the sampler.
    IlResourceInstruction& Indexed(sc::IlDimension dimension, const IlSrcOperand& resource,
                                   const IlSrcOperand& sampler);
    // The clamp on the level of detail as a source of its own, after any index sources.
    IlResourceInstruction& AddClampSource(const IlSrcOperand& clamp);

private:
    void EmitExtraWords(IlTokenVector& out) const override;
    uint32_t FlagsWord() const override { return flags_; }

    uint32_t classCode_;
    uint32_t sampler_;
    uint32_t flags_ = 0;
    sc::IlDimension dimension_ = sc::IlDimension::Unknown;
    uint32_t offsets_ = 0;
};

// A question about the size or the samples of a resource.
class IlQueryInstruction : public IlInstruction {
public:
    IlQueryInstruction(IlOp op, uint32_t resource, const IlDstOperand& dst, IlSources sources = {});

    // These are as above. A query has no sampler, so the compiler ignores the second index.
    IlQueryInstruction& AddFlags(uint32_t flags);
    IlQueryInstruction& Indexed(sc::IlDimension dimension, const IlSrcOperand& resource, const IlSrcOperand& filler);

private:
    void EmitExtraWords(IlTokenVector& out) const override;

    uint32_t flags_ = 0;
    sc::IlDimension dimension_ = sc::IlDimension::Unknown;
};

}  // namespace yub
