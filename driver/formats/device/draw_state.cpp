// The fixed-function state of a draw pass: the register image that each pass starts from, what every kind and
// option changes in it, and the order in which the pass writes it with the raster configuration, the sample
// locations and the samplers.

#include <algorithm>
#include <bit>
#include <span>

#include "compiler/include/hw/sampler_descriptor.h"
#include "driver/formats/device/op_register_image.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {
namespace {

using packets::Opcode;

using packets::CompareFunction;
using packets::StencilOperation;

// Depth test and write with the function "always".
constexpr uint32_t kDepthAlways = packets::kDepthTest(true) | packets::kDepthWrite(true) |
                                  packets::kDepthFunction(ToUnderlying(CompareFunction::Always));
// Stencil on with the function "always".
constexpr uint32_t kStencilAlways =
    packets::kStencilTest(true) | packets::kFrontStencilFunction(ToUnderlying(CompareFunction::Always));
// The stencil operation that the stencil-test passes take on every outcome.
constexpr uint32_t kStencilTestOperation = 4;

// Every front-face stencil operation set to one.
uint32_t WithFrontStencilOperations(uint32_t word, uint32_t operation) {
    // Each With returns a copy with one field replaced, so the function, mask and enable bits of
    // the word passed in survive. The callers have to assign the result back.
    word = packets::kFrontStencilFail.With(word, operation);
    word = packets::kFrontStencilPass.With(word, operation);
    return packets::kFrontStencilDepthFail.With(word, operation);
}

// The fields of a stencil result word.
uint32_t WithStencilResult(uint32_t word, uint32_t function, uint32_t firstByte, uint32_t secondByte, bool enable) {
    word = packets::kStencilResultLow.With(word, function);
    word = packets::kStencilResultFirstByte.With(word, firstByte);
    word = packets::kStencilResultSecondByte.With(word, secondByte);
    return packets::kStencilResultFlag.With(word, enable);
}

// Registers are named by their full address, but the packet takes an offset from the start of the
// context range, so the base comes off here. The values go to consecutive registers from reg on.
void WriteRegs(InternalOpState& state, uint32_t reg, std::span<const uint32_t> values) {
    state.WriteRegisters(Opcode::SetContextReg, reg - packets::kContextRegBase, values);
}

// Gives 3 for 8 and 1 for 2. A count of 0 or 1, or one that is no power of two such as 6, gives 0,
// the same code as a single sample.
uint32_t Log2IfPowerOfTwo(uint32_t n) {
    return n >= 2 && std::has_single_bit(n) ? static_cast<uint32_t>(std::countr_zero(n)) : 0;
}

// Takes null, so callers may pass record.depthSurface unchecked. A true result also proves the
// pointer valid, which the callers rely on when they read fastClearPlane right after it.
bool HasMetadata(const SurfaceDesc* surface) {
    return surface && surface->fastClearPlane.allocation != 0;
}

// Whether the depth target is laid over the memory of one of the pass's sources, as the resolve's view of a colour
// source with its metadata as depth metadata is.
bool DepthTargetOverSource(const InternalOpRecord& record) {
    const SurfaceDesc* target = record.depthSurface;
    if (!target || !record.srcSurfaces) {
        return false;
    }
    // Both allocation and offset have to match. A target elsewhere in the same allocation does not
    // count as laid over the source and stays writable in SetDepthWrite.
    return std::ranges::any_of(std::span(record.srcSurfaces, record.srcCount), [target](const SurfaceDesc& source) {
        return source.allocation == target->allocation && source.offset == target->offset;
    });
}

// The blend factor codes of the record's factor indices.
uint32_t BlendFactor(uint32_t index) {
    // Indices 0 to 14 are their own codes, and only 15 and 16 move, to 19 and 20. Anything from 17
    // up falls back to code 0 and so never reaches the register field as an out-of-range value.
    if (index == 15) {
        return 19;
    }
    if (index == 16) {
        return 20;
    }
    return index <= 14 ? index : 0;
}

}  // namespace

// Has to run before the setters of a new pass. Many of them only OR bits in or set flags without
// clearing them, so the target masks or copy bits of the pass before would otherwise carry over.
void OpRegisterImage::Reset(InternalOpState* state) {
    state_ = state;
    words_ = DefaultWords();
}

// Writes the finished image to the command stream. A setter called after this has no effect on the
// pass, so SetDrawState calls it last.
void OpRegisterImage::Emit(InternalOpState& state, const InternalOpRecord& record) {
    const InternalOpDevice& device = *state.device;
    // One packet covers count neighbouring registers with count neighbouring words. The index
    // order of the image therefore has to follow the register order inside each run; moving an
    // index would send a word to the wrong register.
    const auto run = [&](uint32_t reg, uint32_t first, uint32_t count) {
        WriteRegs(state, reg, std::span<const uint32_t>(words_.data() + first, count));
    };
    state.WriteContextReg(packets::kRenderControl, words_[kRenderControl]);
    run(packets::kDepthOverride, kDepthOverride, 2);
    run(packets::kStencilClearValue, kStencilClear, 4);
    state.WriteContextReg(packets::kClipRule, words_[kClipRule]);
    run(packets::kColourWriteMask, kTargetMask, 2);
    // The blend constant itself takes four words. A chip with this flag also gets the image word
    // after them, written to the register that follows the constant.
    run(packets::kBlendConstant, kBlendConstant, device.HasChipFlag(chip_flag::kPacketFiller) ? 5 : 4);
    run(packets::kStencilControl, kStencilOps, 2);
    // Every colour target's blend control is written, although SetBlendState changes only the
    // first. The others go out as Reset left them.
    run(packets::kBlendControls, kBlendControl, packets::kColourTargetCount);
    run(packets::kDepthControl, kDepthControl, 3);
    // This changes the stored word, not a copy, which is why Emit is not const. It has to come
    // before the run that carries the word.
    if ((record.options & op_option::kReducedRaster) != 0) {
        packets::kModeControlFullRaster.Set(words_[kModeControl], false);
    }
    run(packets::kRasterMultisample, kRasterMultisample, 2);
    run(packets::kStencilResults, kStencilResult, 2);
    state.WriteContextReg(packets::kSampleConfig, words_[kAntiAliasConfig]);
}

// Only ever sets the bit. A pass with one sample, or one with the kNoInPlaceResolve option, keeps
// what the image already holds.
void OpRegisterImage::SetMultisampleFlag(const InternalOpRecord& record) {
    if (record.samples > 1 && (record.options & op_option::kNoInPlaceResolve) == 0) {
        packets::kModeControlMultisample.Set(words_[kModeControl], true);
    }
}

// Keeps two counts apart: the samples that are rasterised and the fragments that the target
// stores. With 8 samples and a first target of 4 fragments, s is 3 and e is 2.
void OpRegisterImage::SetSampleCount(const InternalOpRecord& record) {
    words_[kRasterMultisample] |= 1;
    const uint32_t s = Log2IfPowerOfTwo(record.samples);
    uint32_t& aa = words_[kAntiAliasConfig];
    packets::kSampleConfigLog2.Set(aa, s);
    packets::kSampleConfigDistance.Set(aa, record.maxSampleDistance);
    // Without a colour target, as in a depth-only pass, the record's own sample count stands in
    // for the fragments.
    uint32_t fragments = record.samples;
    if (record.dstCount > 0) {
        const SurfaceDesc& target = record.dstSurfaces[0];
        // A fragment count of zero means that the surface gives none of its own, so its sample
        // count is used.
        fragments = target.fragments != 0 ? target.fragments : target.samples;
    }
    const uint32_t e = Log2IfPowerOfTwo(fragments);
    packets::kSampleConfigExposed.Set(aa, e);
    uint32_t& control = words_[kSampleControl];
    packets::kSampleControlExposedA.Set(control, e);
    packets::kSampleControlAnchor.Set(control, s);
    packets::kSampleControlCountsSet.Set(control, true);
}

namespace {

// The GPUs that the per-GPU sample state is written for.
// With four pattern sets, each GPU of the four takes its own set, under a predicate that selects it.
constexpr uint32_t kPatternSetGpus = 4;

// The result also decides on predication: with 1, the callers write a single set that no predicate
// limits, and with 4 each set is meant for one GPU.
uint32_t SampleStateGpus(const InternalOpRecord& record) {
    return (record.flags & op_flag::kFourPatternSets) != 0 ? kPatternSetGpus : 1;
}

}  // namespace

// Packs the positions of four pixels into 16 words. Each pixel has four words, each word four
// samples, and each sample one byte with x in the low half and y in the high half. Sample 5 of
// pixel 1 lands in word 5, bits 8 to 15.
void OpRegisterImage::EmitSampleLocations(InternalOpState& state, const InternalOpRecord& record) const {
    const InternalOpDevice& device = *state.device;
    const uint32_t gpus = SampleStateGpus(record);
    // The cap matches the room in the words: four words of four bytes hold 16 samples for a pixel,
    // and a larger count would run into the next pixel's words.
    const uint32_t n = std::min(record.samples, 16u);
    for (uint32_t g = 0; g < gpus; ++g) {
        std::array<uint32_t, 16> words{};
        // With one sample, or with no table to be found, the words stay zero but are still
        // written, so that locations from an earlier pass do not stay in the registers.
        if (n > 1) {
            const int32_t* table = record.targetLayout.positions[g];
            bool perPixel = (record.options & op_option::kPerPixelPositions) != 0;
            // A record's per-pixel table holds one set of n positions per pixel; the device's wide tables hold
            // the four pixels' positions of each sample together.
            bool sampleMajor = false;
            // A table in the record wins over the device's. The device has one only for the counts
            // whose bit is set in its mask, with the table for n samples at index n - 1. From here
            // on the record's per-pixel option no longer counts; the device option decides.
            if (!table && (device.sampleTableMask & (1u << (n % 32))) != 0) {
                table = device.sampleTables[n - 1];
                perPixel = device.HasOption(option_flag::kWideSampleTables);
                sampleMajor = true;
            }
            for (uint32_t p = 0; table && p < 4; ++p) {
                for (uint32_t j = 0; j < n; ++j) {
                    // For 4 samples, pixel 2 and sample 1, the sample-major layout reads entry 4 *
                    // 1 + 2 = 6, and the pixel-major one reads 2 * 4 + 1 = 9. A table that is not
                    // per pixel reads entry 1 for all four pixels.
                    const uint32_t entry = !perPixel ? j : sampleMajor ? 4 * j + p : p * n + j;
                    // Masking keeps a signed offset as four-bit two's complement: -3 becomes 0xD.
                    // With y = 5 the byte is then 0x5D. Without the mask, the sign bits would
                    // spill over the neighbouring samples.
                    const auto x = static_cast<uint32_t>(table[2 * entry]) & 0xF;
                    const auto y = static_cast<uint32_t>(table[2 * entry + 1]) & 0xF;
                    words[4 * p + j / 4] |= (x | y << 4) << (8 * (j % 4));
                }
            }
        }
        // The predicate spans exactly the dwords of the register write that follows. Nothing may
        // be written between the two, and a change to the size of words has to reach both, as it
        // does through words.size().
        if (gpus == kPatternSetGpus) {
            state.WritePredicatedExec(1u << g, packets::RegisterRunDwords(words.size()));
        }
        WriteRegs(state, packets::kSampleLocations, words);
    }
}

// Packs one sample index into each four bits, eight to a word, under the same per-GPU predicates
// as the sample locations.
void OpRegisterImage::EmitCentroidOrder(InternalOpState& state, const InternalOpRecord& record) const {
    const uint32_t gpus = SampleStateGpus(record);
    const uint32_t n = std::min(record.samples, 16u);
    for (uint32_t g = 0; g < gpus; ++g) {
        std::array<uint32_t, 2> words{};
        if (n > 1) {
            const uint32_t* order = record.targetLayout.centroidOrder[g];
            for (uint32_t j = 0; j < n; ++j) {
                // Without an order from the record, the samples keep their natural order: 4
                // samples give 0x3210 in the first word and zero in the second.
                const uint32_t index = (order ? order[j] : j) & 0xF;
                words[j / 8] |= index << (4 * (j % 8));
            }
        }
        if (gpus == kPatternSetGpus) {
            state.WritePredicatedExec(1u << g, packets::RegisterRunDwords(words.size()));
        }
        WriteRegs(state, packets::kCentroidOrder, words);
    }
}

// Each target has four bits in both masks, so target 1 takes bits 4 to 7. The shader mask follows
// the target mask, and both are ORed into the image, which can add channels but never remove them.
void OpRegisterImage::SetTargetMasks(const InternalOpRecord& record) {
    const bool fixedResolve = record.kind == OpKind::Resolve && record.resolveMode == resolve_mode::kFixedFunction;
    for (uint32_t i = 0; i < record.dstCount && i < 8; ++i) {
        uint32_t mask = record.writeMask & kAllChannels;
        // This kind never writes alpha, whatever the record's write mask asks for.
        if (record.kind == OpKind::ThreeVertexRect) {
            mask &= ~packets::kAlphaChannelBit;
        }
        // A fixed-function resolve lets only target 0 through. With two targets and all channels
        // on, the masks gain 0x0F here where another kind would gain 0xFF.
        if (fixedResolve && i != 0) {
            mask = 0;
        }
        words_[kTargetMask] |= mask << (4 * i);
        words_[kShaderMask] |= mask << (4 * i);
    }
}

// A selector past the end of the table gives a plain copy, just as selector 0 does, so an unknown
// value cannot index out of bounds.
void OpRegisterImage::SetLogicOp(uint32_t selector) {
    constexpr std::array<uint32_t, 6> kRasterOps = {packets::kRop3Copy, 0x55, 0x66, 0x88, 0xEE, 0x99};
    const uint32_t op = selector < kRasterOps.size() ? kRasterOps[selector] : packets::kRop3Copy;
    packets::kColourRop3.Set(words_[kColourControl], op);
}

// Lets through only the samples whose stencil compares as asked with record.stencilValue, and
// turns the depth test off. A kind that also needs depth has to set it after this call, as the
// later multi-pass resolves do in SetKindState.
void OpRegisterImage::SetStencilTest(const InternalOpRecord& record) {
    constexpr uint32_t kNotEqual = 1u << 6;
    packets::kOverrideClearedByStencilTest.Set(words_[kDepthOverride], 0);
    uint32_t& depth = words_[kDepthControl];
    depth = packets::kDepthTest.With(depth, false) | packets::kStencilTest(true);
    const bool notEqual = (record.flags & kNotEqual) != 0;
    packets::kFrontStencilFunction.Set(depth,
                                       ToUnderlying(notEqual ? CompareFunction::NotEqual : CompareFunction::Equal));
    words_[kStencilOps] = WithFrontStencilOperations(words_[kStencilOps], kStencilTestOperation);
    uint32_t& values = words_[kStencilValues];
    packets::kStencilReference.Set(values, record.stencilValue);
    packets::kStencilReadMask.Set(values, packets::kStencilAllBits);
    // With a write mask of zero the stencil operations set above cannot change the buffer, so
    // several passes in a row can test the same stencil.
    packets::kStencilWriteMask.Set(values, 0);
    words_[kStencilResult] = WithStencilResult(words_[kStencilResult], 2, 0, packets::kStencilAllBits, true);
    words_[kStencilResultBack] = WithStencilResult(words_[kStencilResultBack], 4, 1, packets::kStencilAllBits, true);
    packets::kStencilClearValueField.Set(words_[kStencilClear], 0);
}

// Clears by drawing: the test always passes, and Replace with a full write mask stores the
// reference value in every stencil bit of the covered samples.
void OpRegisterImage::SetStencilClear(const InternalOpRecord& record) {
    const SurfaceDesc* depth = record.depthSurface;
    // The flag alone is not enough. A target without a metadata plane is cleared only through its
    // stencil values.
    const bool metadata = (record.flags & op_flag::kMetadataStencilClear) != 0 && HasMetadata(depth);
    words_[kDepthControl] |= kStencilAlways;
    words_[kStencilOps] = WithFrontStencilOperations(words_[kStencilOps], ToUnderlying(StencilOperation::Replace));
    // This assigns the whole word, unlike the field writes elsewhere, so nothing set earlier in it
    // survives.
    words_[kStencilValues] = packets::kStencilReference(record.stencilValue) |
                             packets::kStencilReadMask(packets::kStencilAllBits) |
                             packets::kStencilWriteMask(packets::kStencilAllBits) | packets::kStencilStep(1);
    if (metadata) {
        packets::kMetadataStencilClear.Set(words_[kRenderControl], true);
    }
    // The stencil results are touched only when the target's metadata keeps them. HasMetadata
    // comes first because it also covers a null depth surface.
    if (HasMetadata(depth) && (depth->fastClearPlane.flags & MetadataPlane::kStencilResults) != 0) {
        uint32_t& front = words_[kStencilResult];
        packets::kStencilResultLow.Set(front, 2);
        packets::kStencilResultSecondByte.Set(front, packets::kStencilAllBits);
        packets::kStencilResultFlag.Set(front, true);
        words_[kStencilResultBack] = WithStencilResult(words_[kStencilResultBack], 7, 0, 0, false);
    }
}

// Depth and stencil are chosen separately, and each needs both its clear flag and its write mask
// bit: bit 0 for depth, bit 1 for stencil. If only one is cleared, the test and write state of the
// other stays as it was.
void OpRegisterImage::SetDepthClear(const InternalOpRecord& record) {
    const SurfaceDesc* depth = record.depthSurface;
    if ((record.flags & op_flag::kClearDepth) != 0 && (record.writeMask & 1) != 0) {
        words_[kDepthControl] = packets::kTwoSidedStencil.With(words_[kDepthControl], false) | kDepthAlways;
        const bool metadata = (record.flags & op_flag::kMetadataDepthClear) != 0 && HasMetadata(depth);
        // Set is called with the outcome rather than under a condition, so a clear that cannot go
        // through the metadata also turns the bit off.
        packets::kDepthExpand.Set(words_[kRenderControl], metadata);
    }
    if ((record.flags & op_flag::kClearStencil) != 0 && (record.writeMask & 2) != 0) {
        SetStencilClear(record);
    }
    // A depth target whose stencil lies in its depth tiles keeps the clear values in its metadata.
    if (depth && (depth->fastClearPlane.flags & MetadataPlane::kStencilInDepthTiles) != 0) {
        // The bit tells of a clear value that differs from the one stored for the surface. An
        // equal value leaves the word alone.
        if ((record.flags & op_flag::kClearDepth) != 0 && depth->storedDepth != record.depthValue) {
            packets::kOverrideDepthClearChanged.Set(words_[kDepthOverrideSecond], true);
        }
        if ((record.flags & op_flag::kClearStencil) != 0 && depth->storedStencil != record.stencilValue) {
            packets::kOverrideStencilClearChanged.Set(words_[kDepthOverrideSecond], true);
        }
    }
}

// Serves the passes that draw into a depth target. The test stays on with a function that always
// passes, because depth is written only while the depth test is enabled.
void OpRegisterImage::SetDepthWrite(const InternalOpRecord& record) {
    uint32_t& depth = words_[kDepthControl];
    depth |= packets::kDepthTest(true) | packets::kDepthFunction(ToUnderlying(CompareFunction::Always));
    // A depth target over a source's memory is tested but not written: its depth and stencil would land in the
    // source's elements, which the pass reads.
    const bool writable = !DepthTargetOverSource(record);
    packets::kDepthWrite.Set(depth, writable && (record.writeMask & 1) != 0);
    const SurfaceDesc* target = record.depthSurface;
    // Stencil state is set up only if the format has stencil and the surface has a plane allocated
    // for it. Otherwise the pass treats the target as depth alone.
    if (target && HasStencil(target->format) && target->stencilPlane.allocation != 0) {
        depth |= kStencilAlways;
        packets::kStencilReadMask.Set(words_[kStencilValues], packets::kStencilAllBits);
        words_[kStencilOps] = WithFrontStencilOperations(words_[kStencilOps], ToUnderlying(StencilOperation::Replace));
        // Where stencil must not change, the test stays on and only the write mask drops to zero,
        // which makes Replace harmless.
        packets::kStencilWriteMask.Set(words_[kStencilValues],
                                       writable && (record.writeMask & 2) != 0 ? packets::kStencilAllBits : 0);
    }
    SetMultisampleFlag(record);
}

// The work is done by the render control bits, not by the tests, so both tests go off. Since each
// bit is set from its write mask bit, a plane that was not asked for is also switched off
// explicitly.
void OpRegisterImage::SetDepthDecompress(const InternalOpRecord& record) {
    words_[kDepthControl] &= ~(packets::kStencilTest(true) | packets::kDepthTest(true));
    packets::kDecompressDepth.Set(words_[kRenderControl], (record.writeMask & 1) != 0);
    packets::kDecompressStencil.Set(words_[kRenderControl], (record.writeMask & 2) != 0);
    // Two samples do not raise this bit; four or eight do.
    packets::kOverrideManySamples.Set(words_[kDepthOverrideSecond], record.samples > 2);
    // Only a second surface that is not the depth target itself.
    if (record.auxSurface && record.auxSurface != record.depthSurface) {
        packets::kOverrideSecondSurface.Set(words_[kDepthOverride], packets::kOverrideSecondSurface.kMax);
    }
}

// Much like the decompression, but the copy bits are only ever set: a plane that is not in the
// write mask keeps its bit from the image.
void OpRegisterImage::SetDepthCopy(const InternalOpRecord& record) {
    words_[kDepthControl] &= ~(packets::kStencilTest(true) | packets::kDepthTest(true));
    uint32_t& control = words_[kRenderControl];
    if ((record.writeMask & 1) != 0) {
        packets::kCopyDepth.Set(control, true);
    }
    if ((record.writeMask & 2) != 0) {
        packets::kCopyStencil.Set(control, true);
    }
    packets::kClearedByDepthCopy.Set(control, 0);
    packets::kSetByDepthCopy.Set(control, true);
    SetMultisampleFlag(record);
}

void OpRegisterImage::SetDepthResummarize(const InternalOpRecord& record) {
    uint32_t& override = words_[kDepthOverride];
    packets::kOverrideResummarize.Set(override, true);
    packets::kResummarize.Set(words_[kRenderControl], true);
    words_[kDepthControl] &= ~(packets::kStencilTest(true) | packets::kDepthTest(true));
    // Without a depth surface the flags read as zero, so both compression bits below are cleared.
    const uint32_t flags = record.depthSurface ? record.depthSurface->flags : 0;
    packets::kOverrideStencilCompressed.Set(override, (flags & surface_flag::kStencilCompressed) != 0);
    packets::kOverrideDepthCompressed.Set(override, (flags & surface_flag::kDepthCompressed) != 0);
    packets::kOverrideResummarizeAlways.Set(override, true);
}

// Has two modes. Normally the record's two block counts serve as blend factor indices and its
// block as the blend constant. Under kConstantBlend the factors are fixed and only the block's
// alpha is used, by the pixel shader. In both, a block that is not null has to hold four floats.
void OpRegisterImage::SetBlendState(InternalOpState& state, const InternalOpRecord& record) {
    const auto* constant = static_cast<const float*>(record.copyBlock);
    uint32_t& blend = words_[kBlendControl];
    if ((record.flags & op_flag::kConstantBlend) == 0) {
        packets::kBlendColourSource.Set(blend, BlendFactor(record.copyBlockCountA));
        packets::kBlendColourDestination.Set(blend, BlendFactor(record.copyBlockCountB));
        for (uint32_t i = 0; constant && i < 4; ++i) {
            // The register takes the raw bits of the float, so 1.0 is stored as 0x3F800000. A null
            // block leaves the image's constant in place.
            words_[kBlendConstant + i] = std::bit_cast<uint32_t>(constant[i]);
        }
        packets::kBlendEnable.Set(blend, true);
        return;
    }
    // A NaN alpha counts as not 1.0; another alpha is handed in every channel of a pixel constant.
    constexpr uint32_t kBlendAlphaSlot = 0;
    if (constant && !(constant[3] == 1.0f)) {
        const uint32_t alpha = std::bit_cast<uint32_t>(constant[3]);
        state.bindings.SetConstant(OpBindings::kPixelStage, kBlendAlphaSlot, {alpha, alpha, alpha, alpha});
    }
    // The source is added at full weight over a destination scaled by one minus its alpha, so the
    // shader's colour has to be multiplied by alpha already.
    packets::kBlendColourSource.Set(blend, ToUnderlying(packets::BlendFactor::One));
    packets::kBlendColourDestination.Set(blend, ToUnderlying(packets::BlendFactor::OneMinusSourceAlpha));
    packets::kBlendEnable.Set(blend, true);
}

// The block's values go into the fields as they are, so they have to be register codes already;
// nothing here translates them as BlendFactor does for blending. Only the front-face function and
// operations are set.
void OpRegisterImage::SetStencilFromBlock(const InternalOpRecord& record, const KindDepthStencilState& block) {
    uint32_t& depth = words_[kDepthControl];
    packets::kStencilTest.Set(depth, true);
    packets::kFrontStencilFunction.Set(depth, block.stencilFunction);
    uint32_t& ops = words_[kStencilOps];
    packets::kFrontStencilFail.Set(ops, block.stencilFail);
    packets::kFrontStencilDepthFail.Set(ops, block.stencilDepthFail);
    packets::kFrontStencilPass.Set(ops, block.stencilPass);
    uint32_t& values = words_[kStencilValues];
    packets::kStencilReference.Set(values, block.stencilReference);
    packets::kStencilReadMask.Set(values, block.stencilReadMask);
    packets::kStencilWriteMask.Set(values, block.stencilWriteMask);
    const SurfaceDesc* target = record.depthSurface;
    if (HasMetadata(target) && (target->fastClearPlane.flags & MetadataPlane::kStencilResults) != 0) {
        const auto withResult = [](uint32_t word, const KindDepthStencilState::StencilResult& result) {
            // Only the lowest bit of enable counts; a value of 2 leaves the flag off.
            return WithStencilResult(word, result.function, result.firstByte, result.secondByte,
                                     (result.enable & 1) != 0);
        };
        words_[kStencilResult] = withResult(words_[kStencilResult], block.front);
        words_[kStencilResultBack] = withResult(words_[kStencilResultBack], block.back);
    }
}

// Depth and stencil are applied only where the block's test bits ask for them. A depth write bit
// without the depth test bit has no effect, and a null block leaves the image untouched.
void OpRegisterImage::SetDepthStateFromBlock(const InternalOpRecord& record) {
    const KindDepthStencilState* block = record.kindState;
    if (!block) {
        return;
    }
    if ((block->tests & KindDepthStencilState::kDepthTest) != 0) {
        uint32_t& depth = words_[kDepthControl];
        packets::kDepthTest.Set(depth, true);
        packets::kDepthWrite.Set(depth, (block->tests & KindDepthStencilState::kDepthWrite) != 0);
        packets::kDepthFunction.Set(depth, block->depthFunction);
        packets::kTwoSidedStencil.Set(depth, false);
        packets::kDepthExpand.Set(words_[kRenderControl], false);
    }
    if ((block->tests & KindDepthStencilState::kStencilTest) != 0) {
        SetStencilFromBlock(record, *block);
    }
}

// Applies what the kind changes in the image, then sets up its constants. The caller has to have
// reset the image, since a kind that falls to the default case draws with whatever it holds.
OpStatus InternalOpDevice::SetKindState(InternalOpRecord& record) {
    OpRegisterImage& image = record.state->registerImage;
    // Replaces the mode field alone, so the raster operation and the sRGB bit in the same word are
    // kept.
    const auto mode = [&image](uint32_t value) {
        image.Set(OpRegisterImage::kColourControl,
                  packets::kColourMode.With(image.Get(OpRegisterImage::kColourControl), value));
    };
    using enum OpKind;
    switch (record.kind) {
    case Clear:
        if ((record.flags & (op_flag::kClearDepth | op_flag::kClearStencil)) != 0) {
            image.SetDepthClear(record);
        }
        break;
    case MetadataInPlace: mode(2); break;
    case ExpandInPlace: image.SetMultisampleFlag(record); break;
    case Resolve:
        // A depth target takes precedence over the resolve mode: such a resolve is drawn as a
        // depth write even if the record says fixed function.
        if (record.depthSurface) {
            image.SetDepthWrite(record);
        } else if (record.resolveMode == resolve_mode::kFixedFunction) {
            mode(3);
        }
        break;
    case FlaggedCopy: image.SetBlendState(*record.state, record); break;
    case DepthDecompress: image.SetDepthDecompress(record); break;
    case SplitDepthStencil: image.SetDepthCopy(record); break;
    case CopyToTileClassTarget: image.SetDepthWrite(record); break;
    case MultiPassResolveFirst:
    case MultiPassResolveSecond:
    case MultiPassResolveSecondWithCoverage: image.SetStencilTest(record); break;
    case MultiPassResolveThird:
        image.SetStencilTest(record);
        // Has to follow SetStencilTest, which has just turned the depth test off. This pass keeps
        // the stencil test and also writes depth.
        image.Set(OpRegisterImage::kDepthControl,
                  packets::kTwoSidedStencil.With(image.Get(OpRegisterImage::kDepthControl), false) | kDepthAlways);
        image.Set(OpRegisterImage::kRenderControl,
                  packets::kDepthExpand.With(image.Get(OpRegisterImage::kRenderControl), false));
        break;
    case MultiPassResolveMoments:
    case MultiPassResolveFinal:
    case MultiPassResolveFinalWithCoverage:
        image.SetStencilTest(record);
        image.Set(OpRegisterImage::kRenderControl,
                  packets::kDepthExpand.With(image.Get(OpRegisterImage::kRenderControl), false));
        // Also undoes the depth part of SetStencilTest, but with writes off: these passes compare
        // with the stored depth by Less and leave it as it is.
        image.Set(OpRegisterImage::kDepthControl, [&image] {
            uint32_t depth = image.Get(OpRegisterImage::kDepthControl);
            packets::kDepthTest.Set(depth, true);
            packets::kDepthWrite.Set(depth, false);
            packets::kDepthFunction.Set(depth, ToUnderlying(CompareFunction::Less));
            packets::kTwoSidedStencil.Set(depth, false);
            return depth;
        }());
        break;
    // Returns before any constants are set, and SetDrawState then stops before it writes the
    // raster configuration.
    case Unsupported: return OpStatus::NotSupported;
    case DecompressForCoverage: mode(5); break;
    case FastClearPlaneWhole: image.SetDepthResummarize(record); break;
    case DecompressCompressionPlane: mode(6); break;
    case ThreeVertexRectWithDepthStencilState: image.SetDepthStateFromBlock(record); break;
    default: break;
    }
    return SetKindConstants(record);
}

// Under kFewerReferences exactly one configuration is written, full or reduced. Without it the
// full one always goes out, and a pass that may be reduced writes the reduced one after it, so the
// later write wins unless it is skipped.
void InternalOpDevice::EmitRasterConfig(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    // Under kFewerReferences, a target with this flag takes the reduced raster configuration.
    constexpr uint32_t kReducedRasterTarget = 1u << 8;
    // The same option bit that asks for fewer references: the raster configuration is patched by the host.
    const bool reducing = HasOption(option_flag::kFewerReferences);
    const SurfaceDesc* target = record.dstCount > 0 ? &record.dstSurfaces[0] : nullptr;
    bool reduced = true;
    // A depth surface asks for the full configuration, whatever the colour target's flag says.
    // Only the kReducedRaster option below overrides that.
    if (record.depthSurface) {
        reduced = false;
    } else if (reducing) {
        reduced = target && (target->flags & kReducedRasterTarget) != 0;
    }
    if ((record.options & op_option::kReducedRaster) != 0) {
        reduced = true;
    }
    // An instance count of zero is treated as one GPU, which gets its writes without a predicate.
    const uint32_t gpus = std::clamp(instanceCount, 1u, kMaxRasterGpus);
    if (!reduced || !reducing) {
        for (uint32_t i = 0; i < gpus; ++i) {
            if (instanceCount > 1) {
                state.WritePredicatedExec(1u << i, 3);
            }
            state.WriteContextReg(packets::kRasterConfig, RasterConfigOf(i));
            if (IsWideChip()) {
                state.WriteContextReg(packets::kSecondRasterConfig, SecondRasterConfigOf(i));
            }
        }
    }
    if (!reduced) {
        return;
    }
    uint32_t* patch = nullptr;
    // A target without the flag makes the reduced write conditional: it sits in a skip region tied
    // to the target's allocation. If the region is skipped, the full configuration written above
    // stays in force.
    if (!reducing && target && (target->flags & kReducedRasterTarget) == 0) {
        patch = state.BeginSkipRegion(target->allocation);
    }
    for (uint32_t i = 0; i < gpus; ++i) {
        if (instanceCount > 1) {
            state.WritePredicatedExec(1u << i, 3);
        }
        uint32_t config = RasterConfigOf(i);
        for (uint32_t shift : {0u, 2u, 8u, 24u}) {
            // A two-bit field that holds 1 or 2 is cleared, while 0 and 3 stay. A configuration of
            // 0x02000012 loses the 2 at bit 0 and the 2 at bit 24 and becomes 0x00000010.
            const uint32_t field = (config >> shift) & 3;
            if (field == 1 || field == 2) {
                config &= ~(3u << shift);
            }
        }
        state.WriteContextReg(packets::kRasterConfig, config);
        if (IsWideChip()) {
            state.WriteContextReg(packets::kSecondRasterConfig, SecondRasterConfigOf(i));
        }
    }
    // The region is closed only after the last GPU's write, so that it covers all of them.
    if (patch) {
        state.EndSkipRegion(patch);
    }
}

// Some state goes straight to the command stream, such as the raster configuration and the sample
// locations. The rest gathers in the image and the bindings, and the image is written at the end,
// when no step can change it any more.
OpStatus InternalOpDevice::SetDrawState(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    OpRegisterImage& image = state.registerImage;
    if (OpStatus status = SetKindState(record); status != OpStatus::Done) {
        return status;
    }
    EmitRasterConfig(record);
    // The two shader-driven resolve modes keep the image's own sample count, even when the source
    // has several samples.
    if (record.samples > 1 && record.resolveMode != resolve_mode::kPass &&
        record.resolveMode != resolve_mode::kCoverage) {
        image.SetSampleCount(record);
    }
    // This kind gets no sRGB conversion at all, neither on the target here nor in the samplers
    // below.
    const bool srgbApplies = record.kind != OpKind::LargeParameterBlockDraw;
    if ((record.flags & op_flag::kToSrgb) != 0 && srgbApplies && record.dstCount > 0) {
        const PixelFormat format = record.dstSurfaces[0].format;
        const FormatRecord* target = RecordOf(format);
        constexpr uint32_t kConvertibleTarget = 10;
        // The conversion is turned on only for a normalized format with this one target code. With
        // any other target the flag is passed over here without an error.
        if (target && target->Has(FormatKind::Normalized) && ColorTargetFormatOf(format, 0) == kConvertibleTarget) {
            image.Set(OpRegisterImage::kColourControl,
                      packets::kColourSrgbConversion.With(image.Get(OpRegisterImage::kColourControl), true));
        }
    }
    if ((record.flags & (op_flag::kSourceFormatConstants | op_flag::kSourceAndDestination)) != 0) {
        SetConversionConstants(record);
    }
    if ((record.flags & op_flag::kPrepareFirst) != 0) {
        SetDitherScale(record);
    }
    image.EmitSampleLocations(state, record);
    image.EmitCentroidOrder(state, record);
    image.SetTargetMasks(record);
    image.SetLogicOp(record.logicOp);
    SetVertexConstants(record);

    OpBindings& bindings = state.bindings;
    const bool firstSourceOnly = SamplesFirstSourceOnly(record.kind);
    const sc::HwFilter filter = (record.flags & op_flag::kBilinear) != 0 ? sc::HwFilter::Linear : sc::HwFilter::Point;
    // Of a sampler's first word: the source's texels are read as sRGB.
    constexpr BitFlag<20> kSamplerReadsSrgb{};
    for (uint32_t i = 0; i < record.srcCount && i < OpBindings::kSlots; ++i) {
        // The count only grows, so samplers that were bound earlier at higher slots stay counted.
        bindings.psSamplerCount = std::max(bindings.psSamplerCount, i + 1);
        SamplerDescriptor& sampler = bindings.psSamplers[i];
        using sc::sampler_field::kMagFilter;
        using sc::sampler_field::kMinFilter;
        // Only the filter fields are replaced; the rest of the descriptor stays as it was bound.
        kMagFilter.Set(sampler[kMagFilter.kWord], filter);
        kMinFilter.Set(sampler[kMinFilter.kWord], filter);
        // For a kind that samples only its first source, the other slots are left without the sRGB
        // bit, and their values are read as stored.
        const bool gamma = (record.flags & op_flag::kFromSrgb) != 0 && (!firstSourceOnly || i == 0);
        if (srgbApplies && gamma) {
            kSamplerReadsSrgb.Set(sampler[0], true);
        }
    }
    image.Emit(state, record);
    return OpStatus::Done;
}

}  // namespace yub::iop
