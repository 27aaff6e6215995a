/*
 * Turns the pipeline's fixed-function state (depth-stencil, rasterizer, multisampling, blending,
 * stream output, tessellation and late allocation) into hardware register words, and writes most
 * of them as register packets. The work has two steps: a Translate function computes the words
 * from a state block, and the matching Emit function passes them to a RegisterWriter that starts
 * at the given pointer, then returns the writer's position for whatever is written next. Both
 * steps index the word arrays by the same constants, so array order must follow register order
 * wherever a run of words goes out in one call. Depth-stencil, stream-output and tessellation
 * words, and those of the single-word helpers, go back to the caller; EmitMisc takes its words
 * already gathered in one struct.
 */
#include "driver/pipeline/states/fixed_function.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/gfx_pipeline_desc.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/register_writer.h"
#include "driver/pipeline/pipeline_shader.h"
#include "platform/ddi/records/states.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

// The byte of the depth write mask that the pipeline reads.
constexpr uint32_t kDepthWriteMaskBits = 0xFF;

uint32_t FloatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Comparison functions 1 to 8.
uint32_t ComparisonCode(uint32_t function) {
    // The mask also bounds codes outside the range: function 3 gives 2, and 0 wraps round to 7,
    // the same code as function 8.
    return (function - 1) & 7;
}

uint32_t TargetOptimisationCode(const BlendStateBlock::Target& target) {
    // The factors are decoded first because the classification works on the packet encoding, not
    // on the runtime's numbers. Colour counts as written when at least one of its channel bits is
    // in the write mask; alpha has a bit of its own.
    const DecodedBlendTarget decoded = {.sourceColour = packets::BlendFactorOf(target.sourceColour),
                                        .destinationColour = packets::BlendFactorOf(target.destinationColour),
                                        .sourceAlpha = packets::BlendFactorOf(target.sourceAlpha),
                                        .destinationAlpha = packets::BlendFactorOf(target.destinationAlpha),
                                        .colourWritten = (target.writeMask & packets::kColourChannelBits) != 0,
                                        .alphaWritten = (target.writeMask & packets::kAlphaChannelBit) != 0};
    return ClassifyTargetBlend(packets::BlendOperationOf(target.colourOp), packets::BlendOperationOf(target.alphaOp),
                               decoded);
}

uint32_t Log2(uint32_t value) {
    // Rounds down, so 6 gives 2. Zero has no logarithm and is caught first, since bit_width(0) - 1
    // would wrap; it gives 0, as 1 does.
    return value == 0 ? 0 : static_cast<uint32_t>(std::bit_width(value) - 1);
}

}  // namespace

HwlDepthStencilWords TranslateDepthStencil(const DepthStencilStateBlock& block) {
    HwlDepthStencilWords out;
    using namespace packets;
    // The enables count when they equal 1 exactly; another non-zero value leaves the test off.
    // Two-sided stencil stays on, so the back face's function and operations must be filled in
    // even when they equal the front's.
    out.depthControl = kStencilTest(block.stencilEnable == 1) | kDepthTest(block.depthEnable == 1) |
                       kDepthWrite((block.depthWriteMask & kDepthWriteMaskBits) != 0) |
                       kDepthFunction(ComparisonCode(block.depthFunc)) | kTwoSidedStencil(true) |
                       kFrontStencilFunction(ComparisonCode(block.front.func)) |
                       kBackStencilFunction(ComparisonCode(block.back.func));
    out.stencilControl = kFrontStencilFail(packets::StencilOperationOf(block.front.failOp)) |
                         kFrontStencilPass(packets::StencilOperationOf(block.front.passOp)) |
                         kFrontStencilDepthFail(packets::StencilOperationOf(block.front.depthFailOp)) |
                         kBackStencilFail(packets::StencilOperationOf(block.back.failOp)) |
                         kBackStencilPass(packets::StencilOperationOf(block.back.passOp)) |
                         kBackStencilDepthFail(packets::StencilOperationOf(block.back.depthFailOp));
    return out;
}

HwlRasterizerWords TranslateRasterizer(const RasterizerStateBlock& block) {
    using F = RasterizerStateBlock;
    const bool multisample = (block.flags & F::MultisampleRaster) != 0;
    const bool lines = (block.flags & F::MultisampleLines) != 0;
    const bool solid = block.fillMode == ddi::kFillSolid;
    HwlRasterizerWords r{};
    // The register bit has the opposite sense of the state flag: a set DepthClip contributes
    // nothing, and a clear one sets the whole kDepthClipOff field.
    r[kRasterClipperControl] = packets::kPipelineClipperControlFixed |
                               packets::kRasteriserDiscard((block.flags & F::RasterizerDiscard) != 0) |
                               ((block.flags & F::DepthClip) ? 0u : packets::kDepthClipOff.kMask);
    // A fill mode other than solid becomes wireframe. Both faces get the same fill, and the
    // fill-mode enable below is set for wireframe alone.
    const packets::PolygonFill fill = solid ? packets::PolygonFill::Solid : packets::PolygonFill::Wireframe;
    r[kRasterPrimitiveMode] = packets::kPrimitiveModeFixed | packets::kCullFront(block.cullMode == ddi::kCullFront) |
                              packets::kCullBack(block.cullMode == ddi::kCullBack) |
                              packets::kFrontIsClockwise((block.flags & F::FrontCounterClockwise) == 0) |
                              packets::kFillModeEnable(!solid) | packets::kFrontFill(ToUnderlying(fill)) |
                              packets::kBackFill(ToUnderlying(fill));
    r[kRasterMultisampleControl] = packets::kRasterMultisampled(multisample) | packets::kRasterMultisampleFixed;
    r[kRasterLineControl] = packets::kLineControlFixed | packets::kLineMultisampled(multisample || lines);
    // Multisampled rasterization takes precedence over multisampled lines: with both flags set,
    // the first width is chosen. The line-control word above makes no such distinction and sets
    // its bit for either.
    r[kRasterPointAndLine] = packets::kLineHalfWidth(multisample ? packets::kMultisampledRasterLineHalfWidth
                                                     : lines     ? packets::kMultisampledLineHalfWidth
                                                                 : packets::kLineHalfWidthDefault);
    r[kRasterDepthBiasClamp] = FloatBits(block.depthBiasClamp);
    // The register holds the slope scale times 16, so a scale of 1.5 is stored as the bits of
    // 24.0f. The state has one bias for both faces, hence the front and back words are equal.
    r[kRasterFrontSlopeScale] = r[kRasterBackSlopeScale] = FloatBits(block.slopeScaledDepthBias * 16.0f);
    // The bias is converted to a float before its bits are taken: a bias of 100 is stored as the
    // bits of 100.0f, not as the integer 100.
    r[kRasterFrontOffset] = r[kRasterBackOffset] = FloatBits(static_cast<float>(block.depthBias));
    return r;
}

uint32_t* EmitRasterizer(const HwlRasterizerWords& r, uint32_t* out) {
    RegisterWriter w(out);
    // Two words in one call: the primitive mode goes to the register that follows the clipper
    // control.
    w.Context(packets::kClipperControl, {r[kRasterClipperControl], r[kRasterPrimitiveMode]});
    w.Context(packets::kRasterMultisample, {r[kRasterMultisampleControl]});
    w.Context(packets::kLineControl, {r[kRasterLineControl]});
    w.Context(packets::kPointAndLine, {r[kRasterPointAndLine]});
    // The clamp, slope scales and offsets go out as one run, so their indices must stay adjacent,
    // beginning with the clamp and in the registers' order.
    w.Context(packets::kDepthBias, std::span(r).subspan(kRasterDepthBiasClamp, kRasterDepthBiasWords));
    return w.Position();
}

uint32_t MaxSampleDistanceOf(uint32_t sampleCount) {
    // {sample count, distance}: 8 and 16 samples reach equally far.
    constexpr std::array<std::array<uint32_t, 2>, 4> kDistances = {{{2, 4}, {4, 6}, {8, 8}, {16, 8}}};
    for (const auto& [samples, distance] : kDistances) {
        if (samples == sampleCount) {
            return distance;
        }
    }
    // A count that the table lacks, such as 1, has no distance.
    return 0;
}

HwlMultisampleWords TranslateMultisample(uint32_t sampleCount, uint32_t quality, uint32_t forcedSampleCount) {
    // A forced count above 1 replaces the pipeline's own count for everything below. A forced
    // count of 1 leaves the own count in place and clears just the exposed field of the
    // configuration word.
    const uint32_t count = forcedSampleCount > 1 ? forcedSampleCount : sampleCount;
    const HwlSampleQualityInfo& info = GetSampleQualityInfo(count, quality);
    const uint32_t exposed = info.fragmentsLog2;
    const uint32_t log2 = info.samplesLog2;
    const uint32_t anchor = info.anchorLog2;
    // The centre quality is treated as a single sample for the distance and the locations,
    // although the logarithm of its count still goes into both words.
    const uint32_t n = quality == kCenterSampleQuality ? 1 : 1u << log2;
    HwlMultisampleWords m{};
    using namespace packets;
    m[kSampleConfigWord] = kSampleConfigLog2(log2) | kSampleConfigDistance(MaxSampleDistanceOf(n)) |
                           kSampleConfigExposed(forcedSampleCount == 1 ? 0 : exposed);
    m[kSampleControlWord] = kSampleControlAnchor(anchor) | kSampleControlExposedA(exposed) |
                            kSampleControlExposedB(exposed) | kSampleControlLog2(log2) | kSampleControlFixed |
                            (forcedSampleCount > 1 ? kSampleControlForcedLog2(Log2(forcedSampleCount)) : 0);
    // The array starts zeroed, so a single sample leaves the centroid order and the locations at
    // 0. EmitMultisample writes those zeros too, which replaces the values of an earlier state.
    if (n <= 1) {
        return m;
    }
    const std::array<uint32_t, kCentroidOrderWordCount> centroidOrder = CentroidOrderWords(n);
    std::ranges::copy(centroidOrder, m.begin() + kCentroidOrderWords);
    const std::span<const HwlSamplePosition> positions = GetSamplePositions(n, quality);
    // Fills 16 slots for each of four pixels, with the same pattern in each pixel. The emptiness
    // check keeps the modulo below from dividing by zero.
    for (uint32_t pixel = 0; pixel < 4 && !positions.empty(); ++pixel) {
        for (uint32_t slot = 0; slot < 16; ++slot) {
            // Fewer than 16 samples repeat through the slots: with 4 samples, slot 5 takes
            // position 1.
            const HwlSamplePosition position = positions[slot % positions.size()];
            // Each pixel owns four consecutive words. The locations are merged with OR, which
            // relies on the words having started at 0.
            m[kSampleLocationWords + pixel * 4 + slot / packets::kSampleLocationsPerWord] |=
                packets::SampleLocation(position.x, position.y)
                << (slot % packets::kSampleLocationsPerWord * packets::kSampleLocationBits);
        }
    }
    return m;
}

uint32_t* EmitMultisample(const HwlMultisampleWords& m, uint32_t* out) {
    RegisterWriter w(out);
    w.Context(packets::kSampleConfig, {m[kSampleConfigWord]});
    w.Context(packets::kSampleControl, {m[kSampleControlWord]});
    w.Context(packets::kCentroidOrder, std::span(m).subspan(kCentroidOrderWords, kCentroidOrderWordCount));
    // The span runs to the end of the array, so the locations must remain its last part; a word
    // added after them would be written to the registers that follow.
    w.Context(packets::kSampleLocations, std::span(m).subspan(kSampleLocationWords));
    return w.Position();
}

HwlBlendWords TranslateBlend(const BlendStateBlock& block) {
    HwlBlendWords b{};
    for (uint32_t i = 0; i < block.targets.size(); ++i) {
        const BlendStateBlock::Target& t = block.targets[i];
        b[i] = packets::BlendControlOf(RuntimeBlendOf(t));
        // Each target's mask has its own nibble of one shared word, so a mask for target 2 lands
        // in bits 8 to 11.
        b[kBlendWriteMasks] |= packets::AtTargetNibble(t.writeMask, i);
    }
    b[kBlendExtra] = packets::kAlphaToCoverage((block.alphaToCoverage & 1) != 0) | packets::kBlendExtraFixed;
    // Must come after the loop, which assigns the control words and would overwrite the bit.
    // Dual-source blending gets this enable on its fixed target whatever that target's own state
    // says.
    if (block.dualSource == 1) {
        packets::kBlendEnable.Set(b[packets::kDualSourceBlendTarget], true);
    }
    std::fill_n(b.begin() + kBlendSampleMasks, kBlendSampleMaskWords, packets::kEverySample);
    return b;
}

uint32_t* EmitBlend(const HwlBlendWords& b, uint32_t* out) {
    RegisterWriter w(out);
    w.Context(packets::kBlendControls, std::span(b).first(kBlendTargets));
    w.Context(packets::kBlendExtraWord, {b[kBlendExtra]});
    w.Context(packets::kColourWriteMask, {b[kBlendWriteMasks]});
    // EmitMisc writes the same registers from its own anti-alias mask. Of the two, the one placed
    // later in the command stream takes effect. The span runs to the array's end, so the masks
    // must stay last.
    w.Context(packets::kAntiAliasMask, std::span(b).subspan(kBlendSampleMasks));
    return w.Position();
}

uint64_t BlendOptimisationCodes(const BlendStateBlock& block) {
    uint32_t low = 0;
    uint32_t last = 0;
    for (uint32_t i = 0; i < block.targets.size(); ++i) {
        const BlendStateBlock::Target& target = block.targets[i];
        // Targets that do not blend, and every target of a dual-source state, get code 0.
        const uint32_t code = target.blendEnable == 1 && block.dualSource == 0 ? TargetOptimisationCode(target) : 0;
        low |= code << (4 * i);
        last = code;
    }
    // Extends the sign of the low word: the last of eight targets fills bits 28 to 31, so a code
    // of 8 or more sets bit 31. A last code of 9 with the others 0 gives 0xFFFFFFFF90000000.
    const uint32_t high = last >= 8 ? 0xFFFFFFFF : 0;
    return Join64(low, high);
}

HwlStreamOutWords TranslateStreamOut(const StreamOutTable* table, const HwlGpuConfig& config) {
    HwlStreamOutWords out;
    // Without a table the strides and enables keep their initial values, but the limits below are
    // still computed.
    if (table) {
        for (uint32_t buffer = 0; buffer < 4; ++buffer) {
            out.strideDwords[buffer] = packets::kStreamOutStrideDwords(table->strides[buffer]);
        }
        for (const StreamOutTable::Entry& entry : table->entries) {
            // Four buffer bits for each stream: slot 1 of stream 2 is bit 9. Positions past 31 are
            // dropped, because a shift that wide is undefined.
            const uint32_t bit = entry.outputSlot + 4 * entry.stream;
            out.bufferEnables |= bit < 32 ? 1u << bit : 0;
        }
    }
    const uint32_t ringItems = config.waveLanes;
    // Wraps on purpose to just under 2^32: with 64 lanes it is 0xFFFFFFC0, in effect no limit. It
    // holds until a buffer with a stride replaces it.
    uint32_t previous = 0u - ringItems;
    // In bytes, as the buffer counts them: a wave's stores past the last whole wave of vertices are dropped.
    for (uint32_t buffer = 0; buffer < 4; ++buffer) {
        const uint32_t stride = out.strideDwords[buffer] * 4;
        if (config.gen130OrLater && stride != 0) {
            previous = packets::StreamOutByteRecords(stride, ringItems);
        }
        // A buffer without a stride repeats the limit before it. With strides of 0, 16, 0 and 0
        // bytes, buffer 0 gets the wrapped value and buffers 1 to 3 the limit of buffer 1. Chips
        // before gen130 get the wrapped value in all four.
        out.limits[buffer] = previous;
    }
    return out;
}

uint32_t ColourControlWord(const BlendStateBlock& blend, uint32_t writeMasks, bool writesColour,
                           uint32_t internalOpMode) {
    constexpr uint32_t kCopyPattern = 0xCC;
    constexpr uint32_t kKeepPattern = 0xAA;
    // A resolve writes its second target from its first without the pixel stage; the expansions of metadata draw
    // without a pixel program that writes colour: the mode does the work.
    using packets::ColourMode;
    constexpr std::array<ColourMode, kExpandCompressedDraw + 1> kModeOfDraw = {
        ColourMode::Normal,          ColourMode::Resolve,          ColourMode::ExpandClears,
        ColourMode::ExpandFragments, ColourMode::ExpandCompressed,
    };
    const bool expands = internalOpMode >= kExpandClearsDraw && internalOpMode <= kExpandCompressedDraw;
    // With nothing to write, the destination is kept and the mode field stays 0. Expansions and
    // resolves pass without a colour-writing pixel program, but even they stop here when no write
    // mask is set.
    if (writeMasks == 0 || (!writesColour && !expands && internalOpMode != kResolveDraw)) {
        return packets::kColourRop3(kKeepPattern);
    }
    // The table is indexed by the draw's mode number, so its order must match those constants; a
    // number past its end falls back to normal drawing.
    const ColourMode mode = internalOpMode < kModeOfDraw.size() ? kModeOfDraw[internalOpMode] : ColourMode::Normal;
    const BlendStateBlock::Target& first = blend.targets[0];
    // The logic operation comes from target 0 and applies to the whole word. It is cut to the
    // field's width, so excess bits cannot spill into neighbouring fields.
    const uint32_t rop = first.logicOpEnable == 1 ? first.logicOp & packets::kColourRop3.kMax : kCopyPattern;
    return packets::kColourMode(ToUnderlying(mode)) | packets::kColourRop3(rop);
}

uint32_t StageEnablesWord(bool geometry, bool tessellation, uint32_t tessellationMode) {
    using namespace packets;
    if (tessellation) {
        // Mode 0 is the on-chip mode of TranslateTessellation; the off-chip and dynamic modes both
        // set the off-chip bit.
        return (geometry ? kStagesTessellatedWithGeometry : kStagesTessellated) |
               kOffChipPatches(tessellationMode != 0);
    }
    return geometry ? kStagesWithGeometry : 0u;
}

uint32_t PrimitiveKindOf(uint32_t topologyType, uint32_t patchControlPoints) {
    // A type past the description's four, which no pipeline is given, still has a kind of its own.
    constexpr uint32_t kTypeAfterPatches = kPatchTopology + 1;
    constexpr uint32_t kKindAfterTriangles = kTriangleTopology + 1;
    if (topologyType >= kPointTopology && topologyType <= kTriangleTopology) {
        return topologyType;
    }
    if (topologyType == kPatchTopology) {
        // A patch's kind is its control-point count itself, so 16 control points give 16.
        return patchControlPoints;
    }
    return topologyType == kTypeAfterPatches ? kKindAfterTriangles : 0;
}

uint32_t* EmitMisc(const HwlMiscWords& m, uint32_t* out) {
    RegisterWriter w(out);
    w.Context(packets::kColourControl, {m.colourControl});
    w.Context(packets::kAntiAliasMask, {m.antiAliasMask[0]});
    w.Context(packets::kAntiAliasMask + 1, {m.antiAliasMask[1]});
    w.Context(packets::kStageEnables, {m.stageEnables});
    w.Context(packets::kModeControl, {m.modeControl});
    w.Context(packets::kStreamOutBufferEnables, {m.streamOutBufferEnables});
    for (uint32_t buffer = 0; buffer < 4; ++buffer) {
        // The stride registers are looked up one at a time from a table, whereas other emitters
        // write a run from a first register.
        w.Context(packets::kStreamOutStrides[buffer], {m.streamOutStrides[buffer]});
    }
    w.Context(packets::kPrimitiveIdEnable, {m.primitiveIdEnable});
    w.Context(packets::kPrimitiveRestartEnable, {m.restartEnable});
    w.Context(packets::kPrimitiveRestartIndex, {m.restartIndex});
    return w.Position();
}

uint32_t LateAllocationWord(const HwlLateAllocInputs& in, const HwlGpuConfig& config, bool enabled,
                            bool alternativeUnits) {
    if (!enabled) {
        return 0;
    }
    const uint32_t units = 4 * (alternativeUnits ? config.secondUnitBits : config.firstUnitBits);
    // Unsigned as the register's arithmetic is: a chip of fewer units has no limit of its own.
    const uint32_t waveLimit = 4 * config.firstUnitBits - 8;
    uint32_t value = 0;
    if (waveLimit != 0 && in.scalarRegisters != 0 && in.vectorRegisters != 0) {
        // Adds 2 scalar registers and rounds up to a multiple of 8: 14 gives 16 and 15 gives 24.
        // Vector registers round up to a multiple of 4. Both results are non-zero here, so the
        // divisions below are defined.
        const uint32_t scalarGroups = AlignDown(in.scalarRegisters + 9, 8u);
        const uint32_t vectorGroups = AlignDown(in.vectorRegisters + 3, 4u);
        // Divides before multiplying, since whole waves must fit in each unit: 24 scalar registers
        // allow 512 / 24 = 21 waves a unit, not 21.3.
        uint32_t waves = std::min(512 / scalarGroups * units, config.vectorRegisterBudget / vectorGroups * units);
        // When both stages use scratch memory, the estimate is held to one wave a unit.
        if (in.vertexScratch != 0 && in.pixelScratch != 0) {
            waves = std::min(waves, units);
        }
        // With firstUnitBits of 10 the limit is 32: an estimate of 20 waves gives 18, and 40 gives
        // 31. The guard for 0 and 1 keeps the subtraction of 2 from wrapping. The final clamp
        // keeps the value within 63.
        value = waves > waveLimit ? waveLimit - 1 : waves <= 1 ? 0 : waves - 2;
    }
    return std::min(value, 63u);
}

// Patches on chip share the group's local data; off chip they are limited by the factor ring instead.
HwlTessState TranslateTessellation(const HwlTessInputs& in, const HwlGpuConfig& config) {
    constexpr uint32_t kOnChip = 0;
    constexpr uint32_t kOffChip = 1;
    constexpr uint32_t kDynamic = 2;
    const uint32_t ls = in.localStride;
    const uint32_t ip = in.inputPoints;
    const uint32_t op = in.outputPoints;
    const uint32_t ov = in.storedPoints;
    const uint32_t os = in.outputStride;
    const uint32_t pc = in.patchConstants;
    const uint32_t pd = in.factorBytes;

    uint32_t perPatch = ls * ip;
    // Off chip with an output stride, the outputs and patch constants take no local data, so just
    // the inputs count. In the other cases a patch also needs 16 bytes for each constant and its
    // stored output points.
    if (!(in.mode == kOffChip && os != 0)) {
        perPatch += pc * 16 + ov * os;
    }
    // A divisor of 0 sets no limit of its own.
    uint32_t patches = 16;
    if (std::max(ip, op) != 0) {
        patches = std::min(patches, 256 / std::max(ip, op));
    }
    if (perPatch != 0) {
        // In bytes: shift 0 gives the same 32768 as on chip, and each further step halves it.
        // Capping the shift at 13 keeps it defined and leaves at least 4 bytes.
        const uint32_t total = in.mode == kOnChip ? 32768 : (8192u >> std::min(in.ldsShift, 13u)) * 4;
        uint32_t limit = total / perPatch;
        // The dynamic mode needs a spare dword beside the patches. With 4096 bytes a patch and
        // 32768 in total, 8 patches would fill everything, so the limit drops to 7. A limit
        // already at 0 is left alone, as decrementing would wrap.
        if (in.mode == kDynamic && limit != 0 && limit * perPatch + 4 >= total) {
            --limit;
        }
        patches = std::min(patches, limit);
    }
    if (pd != 0) {
        patches = std::min(patches, 16384 / pd);
        if (in.mode == kOffChip || in.mode == kDynamic) {
            // Each patch also costs one dword of the 4096. At 1024 factor bytes a patch, the line
            // above allows 16 patches, but (4096 - 16) * 4 / 1024 leaves 15. The earlier cap of 16
            // keeps the subtraction from wrapping.
            patches = std::min((4096 - patches) * 4 / pd, patches);
        }
    }

    HwlTessState s;
    s.patchesPerGroup = patches;
    const uint32_t ldsDwords = (perPatch * patches + (in.mode == kDynamic ? 1 : 0)) / 4;
    // The allocation unit is 64 dwords with gen110 set and 128 otherwise; 1000 dwords take 16 or 8
    // units.
    s.ldsUnits = DivideRoundingUp(ldsDwords, config.gen110 ? 64u : 128u);
    // An unset (0) or NaN maximum falls back to 64.
    const float maxFactor = in.maxFactor == 0 || std::isnan(in.maxFactor) ? 64.0f : in.maxFactor;
    const uint32_t tessWord = packets::kTessDomain(ToUnderlying(in.domain)) |
                              packets::kTessPartitioning(in.partitioning) | packets::kTessTopology(in.outputTopology) |
                              (in.mode == kDynamic ? packets::kTessDomainWaves(in.buffering) : 0) |
                              packets::kTessDistribution(config.configurationOverride);
    s.words = {FloatBits(maxFactor), FloatBits(1.0f), tessWord};
    // A group of no patches, which happens when one patch exceeds the local data, gets 127 here
    // instead of a wrapped minus one. The configuration word below still records 0 patches.
    s.multiStageWord = packets::kGroupSizeMinusOne(patches == 0 ? 127 : patches - 1);
    if (in.readsPrimitiveId) {
        s.multiStageWord |= packets::kGroupPrimitiveId(packets::kGroupPrimitiveId.kMax);
    }
    s.configWord = packets::kGroupPatches(patches) | packets::kPatchInputPoints(ip) | packets::kPatchOutputPoints(op);
    const uint32_t inputBytes = ip * ls * patches;
    // The factors of a patch: the two of an isoline, a triangle's three edges and inside, a quad's four and two.
    const uint32_t domainFactors = in.domain == sc::TessDomain::Isoline    ? 2
                                   : in.domain == sc::TessDomain::Triangle ? 4
                                                                           : 6;
    // Outside the buffered dynamic mode the limit is minus infinity, which every finite value
    // exceeds. Otherwise it scales with the group: 10 quad patches at a scale of 0.5 give 6 * 10 *
    // 0.5 = 30.
    const float bufferLimit = in.mode == kDynamic && in.buffering != 0
                                  ? static_cast<float>(domainFactors * patches) * in.scale
                                  : -std::numeric_limits<float>::infinity();
    // The group's data lies as inputs first, then outputs. With 3 points of 32 bytes in 4 patches
    // the outputs start at 384; 3 stored points of 48 bytes add 576, so they end at 960. Without
    // an output stride, the input's stride and patch size stand in for the output's, the start is
    // 0 and the end is that of the inputs.
    s.constants = {ls,
                   os != 0 ? os : ls,
                   patches,
                   os != 0 ? inputBytes : 0,
                   pc * 16,
                   os != 0 ? ov * os * patches + inputBytes : inputBytes,
                   os != 0 ? ov * os : ip * ls,
                   FloatBits(bufferLimit),
                   in.cullFactorRegister};
    return s;
}

}  // namespace yub
