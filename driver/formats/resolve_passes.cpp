/*
 * Carries out the resolves that need extra internal draws, with scratch surfaces from the state's
 * surface cache. In the multi-pass form PrepareResolveMetadata first settles the source's metadata
 * planes; the fill, mask, moments and final steps then run in that order, since the later ones
 * read surfaces that earlier ones wrote. The sample pattern helpers turn position tables into the
 * constants that the moments and final passes take along. Two other forms combine cached metadata
 * or a cached view of it with the resolve itself. Each draw is a record handed to the device's
 * Execute, and it points at local surfaces, rectangles and tables, which must live until that call
 * returns.
 */
#include "driver/formats/resolve_passes.h"

#include <algorithm>
#include <cmath>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/surface_cache.h"

namespace yub::iop {
namespace {

constexpr uint32_t kAllMask = 15;
// MapCoverageSamples writes three values for each extra sample, so eight of them fill its map of
// 24.
constexpr uint32_t kMaxExtraSamples = 8;
// Table positions count sixteenths of a pixel: 4 is a quarter of a pixel, 16 a whole one.
constexpr double kSixteenth = 0.0625;

struct Position {
    int32_t x;
    int32_t y;
};

// Pattern sets: four when the record asks for them.
uint32_t PatternSetsOf(const InternalOpRecord& record) {
    return record.flags & op_flag::kFourPatternSets ? kMaxPatternSets : 1;
}

// The table of the set, or the device's for the sample count. Entries of the device's wide tables keep x and y
// in their first two words.
Position PositionOf(const InternalOpDevice& device, const InternalOpRecord& record, uint32_t set, uint32_t sample) {
    // A set without a table of its own falls back to the device's, which does not depend on the
    // set, so such sets share their positions.
    if (const int32_t* table = record.targetLayout.positions[set]) {
        return {table[2 * sample], table[2 * sample + 1]};
    }
    const uint32_t samples = record.samples;
    // The table for n samples sits at index n - 1, but its presence bit is bit n: 4 samples test
    // bit 4 and read sampleTables[3]. The remainder keeps the shift below 32, so 32 samples test
    // bit 0.
    const int32_t* table = samples >= 1 && samples <= 32 && (device.sampleTableMask >> (samples % 32) & 1)
                               ? device.sampleTables[samples - 1]
                               : nullptr;
    // Without a table each sample counts as lying at the origin.
    if (!table) {
        return {0, 0};
    }
    // A wide entry takes eight words, so sample 3 starts at word 24 instead of word 6.
    const uint32_t stride = device.HasOption(option_flag::kWideSampleTables) ? 8 : 2;
    return {table[stride * sample], table[stride * sample + 1]};
}

// The samples for which the source holds colour; a stored 0 counts as 1. The record's own sample
// count can be higher, and the surplus are the samples that MapCoverageSamples places.
uint32_t ColorSamplesOf(const InternalOpRecord& record) {
    return std::max(record.srcSurfaces[0].samples, 1u);
}

InternalOpRect Whole(uint32_t width, uint32_t height) {
    return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// Less a one-texel border.
InternalOpRect Inner(uint32_t width, uint32_t height) {
    // Right and bottom are exclusive: 64 by 32 gives 1,1 to 63,31. A side of 2 or less leaves no
    // area.
    return {1, 1, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1};
}

// A sub-operation of a resolve: its state, its sample patterns, and none of the sequence marks.
InternalOpRecord SubOperation(InternalOpDevice& device, const InternalOpRecord& resolve, OpKind kind) {
    // Starts from the device's defaults and not from a copy of the resolve, so the resolve's
    // flags, sample counts, surfaces and rectangles do not carry over; each caller sets the ones
    // its draw needs.
    InternalOpRecord record;
    InitInternalOpRecord(device, record);
    record.kind = kind;
    record.state = resolve.state;
    record.runState &= ~(op_run::kNotFirst | op_run::kNotLast);
    record.targetLayout = resolve.targetLayout;
    record.rectCount = 1;
    record.writeMask = kAllMask;
    return record;
}

uint32_t FlagsFrom(const InternalOpRecord& resolve, uint32_t mask) {
    return resolve.flags & mask;
}

// On success `out` gets a copy of the cached description, so later changes to its flags do not
// reach the cache entry. On failure it keeps what it held.
OpStatus Acquire(InternalSurfaceCache& cache, CacheKind kind, const SurfaceDesc& request, SurfaceDesc& out) {
    CacheEntry* entry = nullptr;
    OpStatus status = cache.Acquire(kind, {&request}, entry);
    if (status == OpStatus::Done) {
        out = entry->surface;
    }
    return status;
}

// For the draws that read the source or write the destination. The mask and moments passes work
// between scratch surfaces and take over the pattern flag alone.
constexpr uint32_t kResolveCopyFlags = op_flag::kToSrgb | op_flag::kFromSrgb | op_flag::kFourPatternSets;

}  // namespace

// Centres the sample positions on their mean, in pixels, and unless centredOnly is set sums their
// second moments over the 3 by 3 pixels around. `moments` is the matrix xx, xy, xy, yy, and
// `inverse` its inverse. Samples at (4, 4) and (-4, -4) become (0.25, 0.25) and (-0.25, -0.25); xx
// and yy are 13.125, xy is 1.125 and the determinant 171, so the inverse holds about 0.0768 and
// -0.0066.
void ComputeSamplePatternMoments(const InternalOpDevice& device, const InternalOpRecord& record, uint32_t set,
                                 bool centredOnly, std::array<float, kSamplePositionValues>& positions,
                                 std::array<float, 4>& moments, std::array<float, 4>& inverse) {
    // The final pass wants the positions of the record's full sample count, the moments only those
    // with colour. The cap keeps two values per sample within the array.
    const uint32_t count = std::min(centredOnly ? record.samples : ColorSamplesOf(record), kSamplePositionValues / 2);
    // Leaves before the division by the count; the outputs keep the caller's values.
    if (count == 0) {
        return;
    }
    std::array<double, kSamplePositionValues> centred{};
    double meanX = 0, meanY = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Position p = PositionOf(device, record, set, i);
        centred[2 * i] = p.x * kSixteenth;
        centred[2 * i + 1] = p.y * kSixteenth;
        meanX += centred[2 * i];
        meanY += centred[2 * i + 1];
    }
    meanX /= count;
    meanY /= count;
    for (uint32_t i = 0; i < count; ++i) {
        centred[2 * i] -= meanX;
        centred[2 * i + 1] -= meanY;
        positions[2 * i] = static_cast<float>(centred[2 * i]);
        positions[2 * i + 1] = static_cast<float>(centred[2 * i + 1]);
    }
    // The two matrices stay unwritten on this path, which lets RunFinalPass hand in one dummy
    // array for both.
    if (centredOnly) {
        return;
    }
    double xx = 0, xy = 0, yy = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (uint32_t i = 0; i < count; ++i) {
                const double x = centred[2 * i] + dx;
                const double y = centred[2 * i + 1] + dy;
                xx += x * x;
                xy += x * y;
                yy += y * y;
            }
        }
    }
    // Positive for any pattern: over the nine pixels each sample adds 6 plus nine times its own
    // square to xx and to yy, so even a single sample gives 6 x 6 - 0 = 36, and the divisions
    // below have a divisor.
    const double determinant = xx * yy - xy * xy;
    moments = {static_cast<float>(xx), static_cast<float>(xy), static_cast<float>(xy), static_cast<float>(yy)};
    inverse = {static_cast<float>(yy / determinant), static_cast<float>(-xy / determinant),
               static_cast<float>(-xy / determinant), static_cast<float>(xx / determinant)};
}

// Finds for each sample P beyond the colour samples the colour sample that stands for it, in its
// own pixel or in an adjacent one. With colour at (4, 4) and (-4, -4) and P at (-2, 6), no colour
// sample has a greater y, so dy becomes 1. The squared distances to the shifted samples are 232
// and 40, sample 1 wins, and the map gets 0 at entry 0, 1 at entry 4 and 4 at entry 8.
void MapCoverageSamples(const InternalOpDevice& device, const InternalOpRecord& record, uint32_t set,
                        std::array<int32_t, 24>& map) {
    const uint32_t colorSamples = ColorSamplesOf(record);
    // With no surplus samples the map keeps the caller's values.
    if (record.samples <= colorSamples) {
        return;
    }
    const uint32_t extra = std::min(record.samples - colorSamples, kMaxExtraSamples);
    for (uint32_t e = 0; e < extra; ++e) {
        const Position p = PositionOf(device, record, set, colorSamples + e);
        // The slopes from P to the colour samples, by the quadrant in which P lies from them.
        struct Quadrant {
            // The bounds start beyond the slopes between samples of one pixel that differ in x, at
            // most 15 on the grid of sixteenths, so for such slopes a comparison with an empty
            // quadrant holds.
            uint32_t count = 0;
            double min = 100.0;
            double max = -100.0;
        };
        enum { A, B, C, D };
        std::array<Quadrant, 4> quadrants;
        for (uint32_t c = 0; c < colorSamples; ++c) {
            const Position q = PositionOf(device, record, set, c);
            // A colour sample straight above or below P gives an infinite slope in IEEE doubles,
            // which the comparisons still order as the steepest.
            const double slope = static_cast<double>(p.y - q.y) / static_cast<double>(p.x - q.x);
            // A: the colour sample has the greater x and y. B: only its y is greater. C: only its
            // x is greater. D: neither is.
            const int which = p.y < q.y ? (p.x < q.x ? A : B) : (p.x < q.x ? C : D);
            Quadrant& quadrant = quadrants[which];
            ++quadrant.count;
            quadrant.min = slope < quadrant.min ? slope : quadrant.min;
            quadrant.max = slope > quadrant.max ? slope : quadrant.max;
        }
        auto none = [&](int q) { return quadrants[q].count == 0; };
        auto below = [&](int a, int b) { return quadrants[a].max < quadrants[b].min; };
        int32_t dx = 0, dy = 0;
        // The pixel's diagonals choose the one neighbour to consider: P at (-2, 6) lies in the
        // wedge towards greater y, so only dy = 1 is possible. The step is taken if no colour
        // sample lies further that way, or if the slopes leave room for a line through P with all
        // colour samples on its other side. Either way P lies outside the area that they span.
        if (p.x < p.y && -p.x < p.y) {
            dy = (none(B) && (none(A) || below(A, D))) || (none(A) && below(C, B)) ? 1 : 0;
        } else if (p.x < p.y) {
            dx = (none(B) && (none(D) || below(A, D))) || (none(D) && below(B, C)) ? -1 : 0;
        } else if (-p.x < p.y) {
            dx = (none(C) && (none(A) || below(D, A))) || (none(A) && below(C, B)) ? 1 : 0;
        } else {
            dy = (none(C) && (none(D) || below(D, A))) || (none(D) && below(B, C)) ? -1 : 0;
        }
        uint32_t nearest = 0;
        uint32_t best = 100000;
        // Distances go to the colour samples moved by the chosen step, 16 units to a pixel. The
        // strict comparison gives a tie to the lower index.
        for (uint32_t c = 0; c < colorSamples; ++c) {
            const Position q = PositionOf(device, record, set, c);
            const int32_t ex = q.x + 16 * dx - p.x;
            const int32_t ey = q.y + 16 * dy - p.y;
            const auto distance = static_cast<uint32_t>(ex * ex + ey * ey);
            if (distance < best) {
                best = distance;
                nearest = c;
            }
        }
        // Four samples share a block of 12 values: four dx, four dy, then four indices times 4.
        // Extra sample 5 goes to entries 13, 17 and 21.
        const uint32_t half = e / 4 * 12;
        const uint32_t lane = e % 4;
        map[half + lane] = dx;
        map[half + 4 + lane] = dy;
        map[half + 8 + lane] = static_cast<int32_t>(4 * nearest);
    }
}

// Draws two cached surfaces that belong to `surface` into a third. The state's surface cache is
// used unchecked, so callers must make sure that there is one. A failed request returns before the
// draw.
OpStatus ExecuteCombineFromCache(InternalOpDevice& device, InternalOpState& state, const SurfaceDesc& surface) {
    InternalSurfaceCache& cache = *state.surfaceCache;
    std::array<SurfaceDesc, 2> sources;
    SurfaceDesc target;
    for (auto [kind, out] :
         {std::pair{CacheKind::ColorMaskView, &sources[0]}, std::pair{CacheKind::DepthMetaTable, &sources[1]},
          std::pair{CacheKind::DepthMetaScratch, &target}}) {
        if (OpStatus status = Acquire(cache, kind, surface, *out); status != OpStatus::Done) {
            return status;
        }
    }
    InternalOpRecord record;
    InitInternalOpRecord(device, record);
    record.kind = OpKind::CombineCachedSurfaces;
    record.state = &state;
    record.writeMask = kAllMask;
    record.srcSurfaces = sources.data();
    record.srcCount = 2;
    record.dstSurfaces = &target;
    record.dstCount = 1;
    // Pitch and rows per slice instead of width and height, so that the padding is covered too.
    const InternalOpRect srcRect = Whole(sources[0].pitch, sources[0].rowsPerSlice);
    const InternalOpRect dstRect = Whole(target.pitch, target.rowsPerSlice);
    record.srcRects = &srcRect;
    record.dstRects = &dstRect;
    record.rectCount = 1;
    record.samples = 1;
    return device.Execute(record);
}

namespace {

// A clear of the whole of `surface` to zero, on behalf of the resolve.
OpStatus ClearToZero(InternalOpDevice& device, const InternalOpRecord& resolve, SurfaceDesc& surface) {
    InternalOpRecord clear = SubOperation(device, resolve, OpKind::Clear);
    const InternalOpRect rect = Whole(surface.width, surface.height);
    static constexpr std::array<uint32_t, 4> kZero{};
    clear.dstSurfaces = &surface;
    clear.dstCount = 1;
    clear.dstRects = &rect;
    clear.flags |= op_flag::kClearColor;
    clear.samples = 1;
    clear.color = kZero.data();
    return device.Execute(clear);
}

}  // namespace

// Settles the source's metadata planes with at most two in-place draws and clears the mask. It
// changes the pending bits in `source` to match, so the caller must go on with this very
// description; the multi-pass resolve passes its own copy. A surface cache is required. Should a
// request or the combining draw fail, the pending bits are still as they were.
OpStatus PrepareResolveMetadata(const InternalOpRecord& resolve, SurfaceDesc& source) {
    InternalOpState& state = *resolve.state;
    InternalOpDevice& device = *state.device;
    InternalSurfaceCache& cache = *state.surfaceCache;
    SurfaceDesc mask;
    SurfaceDesc attached;
    OpStatus status = Acquire(cache, CacheKind::ByteScratchB, source, mask);
    if (status == OpStatus::Done) {
        status = ExecuteCombineFromCache(device, state, source);
    }
    if (status == OpStatus::Done) {
        status = Acquire(cache, CacheKind::DepthMetaAttached, source, attached);
    }
    if (status != OpStatus::Done) {
        return status;
    }
    const bool setupDone = device.setupDone == 1;
    const InternalOpRect rect = Whole(source.width, source.height);
    // The record points at `source`, `rect` and `attached` of this scope and must not outlive the
    // function.
    auto common = [&](OpKind kind) {
        InternalOpRecord record = SubOperation(device, resolve, kind);
        record.samples = resolve.samples;
        record.maxSampleDistance = resolve.maxSampleDistance;
        record.flags |= FlagsFrom(resolve, op_flag::kFourPatternSets);
        record.options |= resolve.options & op_option::kPerPixelPositions;
        record.dstSurfaces = &source;
        record.dstCount = 1;
        record.dstRects = &rect;
        if (setupDone) {
            record.runState |= op_run::kSetupDone;
            record.depthSurface = &attached;
        }
        return record;
    };

    // In coverage mode a pending compression plane stays as it is. The second draw then uses
    // DecompressForCoverage, or is left out if the fast-clear and fragment mask planes are pending
    // as well. In the other modes an existing compression plane takes part, pending or not.
    const bool coverageMode = resolve.resolveMode == resolve_mode::kCoverage;
    const bool hasThird = source.compressionPlane.allocation != 0;
    const bool thirdLeftForLater = hasThird && coverageMode && source.compressionPlane.IsPending();
    const bool thirdTakesPart = hasThird && !thirdLeftForLater;
    const bool noDecompress =
        thirdLeftForLater && source.fastClearPlane.IsPending() && source.fragmentMaskPlane.IsPending();

    // With the setup done this draw goes without kPendingMetadata, while the next one sets it.
    if ((source.flags & surface_flag::kHoldsFastClear) && !thirdLeftForLater) {
        InternalOpRecord record = common(thirdTakesPart ? OpKind::DecompressCompressionPlane : OpKind::MetadataInPlace);
        if (setupDone) {
            record.flags &= ~op_flag::kPendingMetadata;
        }
        if (OpStatus step = device.Execute(record); step != OpStatus::Done) {
            return step;
        }
    }
    if (!noDecompress) {
        const OpKind kind = !coverageMode    ? OpKind::ExpandInPlace
                            : thirdTakesPart ? OpKind::DecompressCompressionPlane
                                             : OpKind::DecompressForCoverage;
        InternalOpRecord record = common(kind);
        if (setupDone) {
            record.flags |= op_flag::kPendingMetadata;
        }
        if (OpStatus step = device.Execute(record); step != OpStatus::Done) {
            return step;
        }
        // Reached only once the draw is done, so a failure never marks a plane as settled. A
        // compression plane left for later keeps its pending bit, which the later passes then see
        // in the description.
        source.fastClearPlane.flags &= ~MetadataPlane::kPending;
        source.fragmentMaskPlane.flags &= ~MetadataPlane::kPending;
        if (thirdTakesPart) {
            source.compressionPlane.flags &= ~MetadataPlane::kPending;
        }
    }
    // Comes last and before RunFillPasses, which draws into the mask as one of its targets.
    return ClearToZero(device, resolve, mask);
}

namespace {

// A multi-pass resolve: its scratch surfaces, and what its passes share.
struct MultiPassResolve {
    const InternalOpRecord& resolve;
    InternalOpDevice& device;
    // As the request gave it: it supplies sizes, the sample count and the cache requests, whereas
    // the passes read the image through `prepared`.
    const SurfaceDesc& source;
    const SurfaceDesc& destination;
    bool coverageMode;
    bool setupDone;
    // The fill passes write mask and accumulation; the mask pass reads the mask, the moments pass
    // turns accumulation into weights, and the final pass reads the weights. depthStencil is bound
    // in each of these draws. fragmentMask is filled only in coverage mode, and extra only with
    // the setup done: the mask pass writes it and the final pass reads it.
    SurfaceDesc mask, accumulation, weights, depthStencil, fragmentMask, extra;
    // Starts as a copy of the source; PrepareResolveMetadata updates its pending bits and leaves
    // the caller's description alone.
    SurfaceDesc prepared;

    OpStatus AcquireSurfaces(InternalSurfaceCache& cache);
    // The first two passes fill the destination, the accumulation and the mask.
    OpStatus RunFillPasses();
    OpStatus RunMaskPass();
    OpStatus RunMomentsPass();
    OpStatus RunFinalPass();
};

OpStatus MultiPassResolve::AcquireSurfaces(InternalSurfaceCache& cache) {
    for (auto [kind, out] :
         {std::pair{CacheKind::ByteScratchB, &mask}, std::pair{CacheKind::WideScratch, &accumulation},
          std::pair{CacheKind::LinearScratch, &weights}, std::pair{CacheKind::DepthStencilScratch, &depthStencil}}) {
        if (OpStatus status = Acquire(cache, kind, source, *out); status != OpStatus::Done) {
            return status;
        }
    }
    // This already draws, and it must come before RunFillPasses, which copies `prepared` into its
    // list of sources.
    if (OpStatus status = PrepareResolveMetadata(resolve, prepared); status != OpStatus::Done) {
        return status;
    }
    if (coverageMode) {
        if (OpStatus status = Acquire(cache, CacheKind::FragmentMaskView, source, fragmentMask);
            status != OpStatus::Done) {
            return status;
        }
    }
    if (setupDone) {
        return Acquire(cache, CacheKind::ByteScratchA, source, extra);
    }
    return OpStatus::Done;
}

OpStatus MultiPassResolve::RunFillPasses() {
    const InternalOpRect sourceRect = Whole(source.width, source.height);
    // Outside coverage mode the second entry is an empty description, which the source count of 1
    // keeps out of the draw.
    std::array<SurfaceDesc, 2> sources = {prepared, fragmentMask};
    InternalOpRecord first = SubOperation(device, resolve, OpKind::MultiPassResolveFirst);
    first.srcSurfaces = &prepared;
    first.srcCount = 1;
    first.depthSurface = &depthStencil;
    std::array<SurfaceDesc, 2> firstTargets = {destination, accumulation};
    first.dstSurfaces = firstTargets.data();
    first.dstCount = 2;
    first.srcRects = first.dstRects = &sourceRect;
    first.samples = resolve.samples;
    first.kindValue = source.samples;
    first.resolveMode = resolve_mode::kPass;
    first.flags |= FlagsFrom(resolve, kResolveCopyFlags);
    // The second pass starts from the first's record as it was made, not from what its execution left in it: the
    // rectangles it drew would count as done.
    InternalOpRecord second = first;
    if (OpStatus status = device.Execute(first); status != OpStatus::Done) {
        return status;
    }
    second.kind = coverageMode ? OpKind::MultiPassResolveSecondWithCoverage : OpKind::MultiPassResolveSecond;
    second.srcSurfaces = sources.data();
    second.srcCount = coverageMode ? 2 : 1;
    // The accumulation moves from target 1 to target 2 here, because the mask takes its place.
    std::array<SurfaceDesc, 3> targets = {destination, mask, accumulation};
    second.dstSurfaces = targets.data();
    second.dstCount = 3;
    second.flags |= op_flag::kPendingMetadata;
    return device.Execute(second);
}

OpStatus MultiPassResolve::RunMaskPass() {
    const InternalOpRect depthInner = Inner(depthStencil.width, depthStencil.height);
    InternalOpRecord third = SubOperation(device, resolve, OpKind::MultiPassResolveThird);
    third.srcSurfaces = &mask;
    third.srcCount = 1;
    third.depthSurface = &depthStencil;
    third.srcRects = third.dstRects = &depthInner;
    SurfaceDesc extraCopy = extra;
    // Only with the setup done does the pass get a colour target here; the final pass later reads
    // it as its last source.
    if (setupDone) {
        third.dstSurfaces = &extraCopy;
        third.dstCount = 1;
    }
    third.kindValue = resolve.kindValue;
    third.flags |= FlagsFrom(resolve, op_flag::kFourPatternSets) | op_flag::kPendingMetadata;
    third.resolveMode = resolve_mode::kPass;
    return device.Execute(third);
}

OpStatus MultiPassResolve::RunMomentsPass() {
    std::array<SamplePatternData, kMaxPatternSets> moments{};
    const InternalOpRect weightsInner = Inner(weights.width, weights.height);
    InternalOpRecord fourth = SubOperation(device, resolve, OpKind::MultiPassResolveMoments);
    fourth.srcSurfaces = &accumulation;
    fourth.srcCount = 1;
    fourth.dstSurfaces = &weights;
    fourth.dstCount = 1;
    fourth.depthSurface = &depthStencil;
    fourth.srcRects = fourth.dstRects = &weightsInner;
    for (uint32_t set = 0; set < PatternSetsOf(resolve); ++set) {
        // Covers the samples with colour only: a source of 4 samples gives 4 positions per set,
        // and kindValue below is 4 too.
        ComputeSamplePatternMoments(device, resolve, set, false, moments[set].centred, moments[set].moments,
                                    moments[set].inverseMoments);
        moments[set].hasMoments = true;
        fourth.patternData[set] = &moments[set];
    }
    fourth.flags |= FlagsFrom(resolve, op_flag::kFourPatternSets) | op_flag::kPendingMetadata;
    fourth.kindValue = source.samples;
    fourth.resolveMode = resolve_mode::kPass;
    return device.Execute(fourth);
}

OpStatus MultiPassResolve::RunFinalPass() {
    std::array<SamplePatternData, kMaxPatternSets> coverage{};
    std::array<SurfaceDesc, 4> finalSources;
    uint32_t finalCount = 0;
    // The sources are packed without gaps, so their slots shift. Coverage mode with the setup done
    // gives prepared, fragmentMask, weights and extra in slots 0 to 3; with the setup done alone,
    // weights moves to slot 1 and extra to slot 2.
    finalSources[finalCount++] = prepared;
    if (coverageMode) {
        finalSources[finalCount++] = fragmentMask;
    }
    finalSources[finalCount++] = weights;
    if (setupDone) {
        finalSources[finalCount++] = extra;
    }
    SurfaceDesc finalTarget = destination;
    // The fill passes draw over the source's full size, so the border texels left out here keep
    // their result.
    const InternalOpRect destinationInner = Inner(destination.width, destination.height);
    InternalOpRecord last = SubOperation(
        device, resolve, coverageMode ? OpKind::MultiPassResolveFinalWithCoverage : OpKind::MultiPassResolveFinal);
    last.srcSurfaces = finalSources.data();
    last.srcCount = finalCount;
    last.dstSurfaces = &finalTarget;
    last.dstCount = 1;
    last.depthSurface = &depthStencil;
    last.srcRects = last.dstRects = &destinationInner;
    for (uint32_t set = 0; set < PatternSetsOf(resolve); ++set) {
        std::array<float, 4> unused{};
        // The positions run over the resolve's full sample count here, unlike in RunMomentsPass.
        // If that is no more than the colour samples, the coverage map stays zero and is still
        // marked as present.
        ComputeSamplePatternMoments(device, resolve, set, true, coverage[set].centred, unused, unused);
        MapCoverageSamples(device, resolve, set, coverage[set].coverageMap);
        coverage[set].hasCoverageMap = true;
        last.patternData[set] = &coverage[set];
    }
    last.flags |= FlagsFrom(resolve, kResolveCopyFlags) | op_flag::kPendingMetadata;
    last.kindValue = resolve.kindValue;
    last.resolveMode = resolve_mode::kPass;
    return device.Execute(last);
}

}  // namespace

// Works on whole surfaces: the rectangles of `resolve` are not read. Without a surface cache it
// reports NotSupported before anything is drawn.
OpStatus ExecuteMultiPassResolve(const InternalOpRecord& resolve) {
    InternalOpState& state = *resolve.state;
    if (!state.surfaceCache) {
        return OpStatus::NotSupported;
    }
    InternalSurfaceCache& cache = *state.surfaceCache;
    InternalOpDevice& device = *state.device;
    MultiPassResolve passes{.resolve = resolve,
                            .device = device,
                            .source = resolve.srcSurfaces[0],
                            .destination = resolve.dstSurfaces[0],
                            .coverageMode = resolve.resolveMode == resolve_mode::kCoverage,
                            .setupDone = device.setupDone == 1,
                            .prepared = resolve.srcSurfaces[0]};
    OpStatus status = passes.AcquireSurfaces(cache);
    // The first status other than Done, Incomplete among them, skips the remaining passes and is
    // returned.
    for (OpStatus (MultiPassResolve::*pass)() : {&MultiPassResolve::RunFillPasses, &MultiPassResolve::RunMaskPass,
                                                 &MultiPassResolve::RunMomentsPass, &MultiPassResolve::RunFinalPass}) {
        if (status == OpStatus::Done) {
            status = (passes.*pass)();
        }
    }
    // `passes` still holds descriptions of the released surfaces, so nothing may draw with it
    // after this. Other failures leave the cache filled.
    if (status == OpStatus::OutOfMemory) {
        cache.ReleaseAll();
    }
    return status;
}

// A single draw that reads the source together with a cached view of its fragment mask. The record
// is a copy of the resolve, so flags, sample count and targets carry over, while one rectangle
// over the source's pitch and rows replaces its own.
OpStatus ExecuteResolveKind24(const InternalOpRecord& resolve) {
    InternalOpState& state = *resolve.state;
    if (!state.surfaceCache) {
        return OpStatus::NotSupported;
    }
    const SurfaceDesc& source = resolve.srcSurfaces[0];
    // The pass reads the source's fragment mask: without one its view would name no memory.
    if (source.fragmentMaskPlane.allocation == 0) {
        return OpStatus::NotSupported;
    }
    std::array<SurfaceDesc, 2> sources = {source, {}};
    if (OpStatus status = Acquire(*state.surfaceCache, CacheKind::FragmentMaskView, source, sources[1]);
        status != OpStatus::Done) {
        return status;
    }
    // The view takes over the source's fast-clear plane only if that plane exists and both it and
    // the fragment mask are pending; otherwise it keeps what the cache gave it.
    if (source.fastClearPlane.IsPending() && source.fragmentMaskPlane.IsPending() &&
        source.fastClearPlane.allocation != 0) {
        sources[1].fastClearPlane = source.fastClearPlane;
    }
    InternalOpRecord record = resolve;
    record.kind = OpKind::ResolveWithCachedMetadata;
    record.rectCount = 1;
    record.writeMask = kAllMask;
    record.srcSurfaces = sources.data();
    record.srcCount = 2;
    const InternalOpRect rect = Whole(source.pitch, source.rowsPerSlice);
    record.srcRects = record.dstRects = &rect;
    record.runState &= ~(op_run::kNotFirst | op_run::kNotLast);
    return state.device->Execute(record);
}

// Unlike the multi-pass form, this one keeps the rectangles of `resolve` and leaves the source's
// pending bits alone.
OpStatus ExecuteTwoPassResolve(const InternalOpRecord& resolve) {
    InternalOpState& state = *resolve.state;
    InternalOpDevice& device = *state.device;
    const SurfaceDesc& source = resolve.srcSurfaces[0];
    SurfaceDesc attached;
    // A missing cache becomes a status here, because ExecuteCombineFromCache would dereference it
    // unchecked.
    OpStatus status = state.surfaceCache ? Acquire(*state.surfaceCache, CacheKind::DepthMetaAttached, source, attached)
                                         : OpStatus::NotSupported;
    if (status == OpStatus::Done) {
        status = ExecuteCombineFromCache(device, state, source);
    }
    if (status != OpStatus::Done) {
        return status;
    }
    SurfaceDesc sourceCopy = source;
    SurfaceDesc destinationCopy = resolve.dstSurfaces[0];
    InternalOpRecord record = SubOperation(device, resolve, OpKind::Resolve);
    record.srcSurfaces = &sourceCopy;
    record.srcCount = 1;
    record.dstSurfaces = &destinationCopy;
    record.dstCount = 1;
    record.srcRects = resolve.srcRects;
    record.dstRects = resolve.dstRects;
    record.maxSampleDistance = resolve.maxSampleDistance;
    CopyRecordTail(resolve, record);
    record.flags |= FlagsFrom(resolve, kResolveCopyFlags);
    record.depthSurface = &attached;
    record.samples = 1;
    record.resolveMode = resolve_mode::kPass;
    if (status = device.Execute(record); status != OpStatus::Done) {
        return status;
    }
    record.samples = resolve.samples;
    record.flags |= op_flag::kPendingMetadata;
    record.resolveMode = resolve_mode::kFixedFunction;
    return device.Execute(record);
}

}  // namespace yub::iop
