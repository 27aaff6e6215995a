// The constants that the built-in vertex and pixel programs of a draw pass read: the vertex constants of each
// vertex-program class, and what every operation kind and option puts into the pixel constants and samplers.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "compiler/include/hw/sampler_descriptor.h"
#include "driver/formats/device/op_bindings.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/yuv_layouts.h"

namespace yub::iop {
namespace {

constexpr uint32_t kVs = OpBindings::kVertexStage;
constexpr uint32_t kPs = OpBindings::kPixelStage;

// The vertex constants of the rectangle classes but the constant one begin with the three corners; what each class
// puts after them follows, each writer naming its slots by what they hold.
constexpr uint32_t kCornerSlots = 0;
constexpr uint32_t kAfterCorners = 3;

uint32_t F(float value) {
    return std::bit_cast<uint32_t>(value);
}

float U(uint32_t value) {
    return static_cast<float>(value);
}

float S(int32_t value) {
    return static_cast<float>(value);
}

ConstantVector Floats(float x, float y, float z, float w) {
    return {F(x), F(y), F(z), F(w)};
}

// One address mode in all three coordinates of a sampler.
void SetAddressing(SamplerDescriptor& sampler, sc::HwAddressMode mode) {
    using namespace sc::sampler_field;
    kAddressU.Set(sampler[kAddressU.kWord], mode);
    kAddressV.Set(sampler[kAddressV.kWord], mode);
    kAddressW.Set(sampler[kAddressW.kWord], mode);
}

// Copies n vectors from a block of the record, or nothing when the block is absent; the count rises either way.
void CopyBlock(OpBindings& bindings, uint32_t stage, uint32_t first, const void* block, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        ConstantVector value{};
        if (block) {
            std::memcpy(value.data(), static_cast<const uint8_t*>(block) + 16 * i, sizeof(value));
            bindings.SetConstant(stage, first + i, value);
        } else {
            bindings.RaiseCount(stage, first + i + 1);
        }
    }
}

using RotationTable = std::array<std::array<float, 4>, 5>;

const RotationTable& RotationTableOf(uint32_t rotation) {
    static constexpr std::array<RotationTable, 4> kTables = {{
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}},
        {{{0, 0, 0, -1}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}}},
        {{{0, 0, -1, 0}, {0, 0, 0, -1}, {-1, 0, 0, 0}, {0, -1, 0, 0}, {1, 1, 1, 1}}},
        {{{0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}, {-1, 0, 0, 0}, {0, 1, 0, 1}}},
    }};
    return kTables[rotation < kTables.size() ? rotation : ToUnderlying(ChannelRotation::None)];
}

void PutRotationTable(OpBindings& bindings, uint32_t first, uint32_t rotation) {
    const RotationTable& table = RotationTableOf(rotation);
    for (uint32_t i = 0; i < table.size(); ++i) {
        bindings.SetConstant(kVs, first + i, Floats(table[i][0], table[i][1], table[i][2], table[i][3]));
    }
}

ConstantVector RotationVector(uint32_t rotation) {
    switch (static_cast<ChannelRotation>(rotation)) {
    case ChannelRotation::QuarterTurn: return Floats(0, -1, 1, 0);
    case ChannelRotation::HalfTurn: return Floats(-1, 0, 0, -1);
    case ChannelRotation::ThreeQuarterTurn: return Floats(0, 1, -1, 0);
    default: return Floats(1, 0, 0, 1);
    }
}

void PutCorners(OpBindings& bindings) {
    static constexpr std::array<std::array<float, 4>, kAfterCorners - kCornerSlots> kCorners = {{
        {1, 1, 0, 0},
        {0, 1, 1, 0},
        {1, 0, 0, 1},
    }};
    for (uint32_t i = 0; i < kCorners.size(); ++i) {
        const std::array<float, 4>& c = kCorners[i];
        bindings.SetConstant(kVs, kCornerSlots + i, Floats(c[0], c[1], c[2], c[3]));
    }
}

const SurfaceDesc* TargetOrDepth(const InternalOpRecord& record) {
    if (record.dstCount > 0) {
        return &record.dstSurfaces[0];
    }
    return record.depthSurface;
}

const SurfaceDesc* FirstSource(const InternalOpRecord& record) {
    return record.srcCount > 0 && record.srcSurfaces ? &record.srcSurfaces[0] : nullptr;
}

float SliceCoordinate(const SurfaceDesc& source) {
    return source.depth > 1 ? (U(source.slice) + 0.99f) / U(source.depth) : 0.0f;
}

using Record = InternalOpRecord;

uint32_t KindWord(const InternalOpRecord& record, uint32_t word) {
    return static_cast<uint32_t>(record.KindParam(word));
}

const void* KindPointer(const InternalOpRecord& record, uint32_t word) {
    return reinterpret_cast<const void*>(record.KindParam(word));
}

// Rectangles over the target (or the depth surface): its size and the depth value, and the rotation table when the
// record asks for a rotated one.
void SetRectConstants(OpBindings& bindings, const InternalOpRecord& record) {
    enum Slot : uint32_t { kTargetSizeAndDepth = kAfterCorners, kRotationTable };
    PutCorners(bindings);
    const SurfaceDesc* t = TargetOrDepth(record);
    bindings.SetConstant(kVs, kTargetSizeAndDepth,
                         {t ? F(U(t->width)) : 0, t ? F(U(t->height)) : 0, F(record.depthValue), 0});
    const bool rotated = (record.flags & (op_flag::kRotationTables | op_flag::kRotated)) ==
                         (op_flag::kRotationTables | op_flag::kRotated);
    PutRotationTable(bindings, kRotationTable, rotated ? record.channelRotation : 0);
}

// Rectangles that read a source: the mirroring, the rotation, the source's texel steps and slice, and the sizes
// of target and source.
void SetRectsWithSourcesConstants(OpBindings& bindings, const InternalOpRecord& record) {
    enum Slot : uint32_t {
        kMirror = kAfterCorners,
        kRotation,
        kSwitches,  // Rotated, and the vertex switch.
        kSourceStepAndSlice,
        kSizes,  // Of the target, then of the source.
        kTargetStep,
        kRotationTable,
    };
    const SurfaceDesc* source = FirstSource(record);
    const uint32_t rotation = record.channelRotation;
    PutCorners(bindings);
    bindings.SetConstant(kVs, kMirror,
                         Floats((record.flags & op_flag::kMirrorX) != 0 ? -1 : 1, 0, 0,
                                (record.flags & op_flag::kMirrorY) != 0 ? -1 : 1));
    bindings.SetConstant(kVs, kRotation, RotationVector(rotation));
    bindings.SetConstant(kVs, kSwitches,
                         Floats((record.flags & op_flag::kRotated) != 0 ? 1 : 0,
                                (record.flags & op_flag::kVertexSwitch) != 0 ? 1 : 0, 0, 0));
    const SurfaceDesc* t = TargetOrDepth(record);
    const float tw = t ? U(t->width) : 0.0f;
    const float th = t ? U(t->height) : 0.0f;
    if (source) {
        const bool single = source->samples < 2;
        bindings.SetConstant(kVs, kSourceStepAndSlice,
                             Floats(single ? 1.0f / U(source->width) : 1.0f, single ? 1.0f / U(source->height) : 1.0f,
                                    SliceCoordinate(*source), 0));
        bindings.SetConstant(kVs, kSizes, Floats(tw, th, U(source->width), U(source->height)));
        bindings.SetConstant(kVs, kTargetStep, Floats(1.0f / tw, 1.0f / th, 0, 0));
    } else {
        bindings.SetConstant(kVs, kSourceStepAndSlice, {});
        bindings.SetConstant(kVs, kSizes, Floats(tw, th, 0, 0));
        bindings.SetConstant(kVs, kTargetStep, {});
    }
    PutRotationTable(bindings, kRotationTable, (record.flags & op_flag::kRotationTables) != 0 ? rotation : 0);
}

// One rectangle from constants: its corners, the source rectangle's (a one-texel side reads the texel's centre;
// normalised for a single-sample source), the depth value and the source's slice.
void SetConstantRectConstants(OpBindings& bindings, const InternalOpRecord& record) {
    enum Slot : uint32_t { kRect, kSourceRect, kDepthAndSlice };
    const SurfaceDesc* source = FirstSource(record);
    const InternalOpRect r = record.dstRects && record.rectCount > 0 ? record.dstRects[0] : InternalOpRect{};
    bindings.SetConstant(kVs, kRect, Floats(S(r.left), S(r.top), S(r.right), S(r.bottom)));
    ConstantVector c1{};
    if (source && record.srcRects) {
        const InternalOpRect& s = record.srcRects[0];
        float x0 = S(s.left);
        float x1 = S(s.right);
        float y0 = S(s.top);
        float y1 = S(s.bottom);
        if (x1 == x0 + 1.0f) {
            x0 = x1 = S(s.left) + 0.5f;
        }
        if (y1 == y0 + 1.0f) {
            y0 = y1 = S(s.top) + 0.5f;
        }
        if (source->samples < 2) {
            x0 /= U(source->width);
            x1 /= U(source->width);
            y0 /= U(source->height);
            y1 /= U(source->height);
        }
        c1 = Floats(x0, y0, x1, y1);
    }
    bindings.SetConstant(kVs, kSourceRect, c1);
    bindings.SetConstant(kVs, kDepthAndSlice,
                         {F(record.depthValue), F(source ? SliceCoordinate(*source) : 0.0f), 0, 0});
}

// Rectangles over normalised source coordinates: the rotation, the texel steps of source and target, and the four
// corners from the kind words, turned by the rotation when the record asks for rotated corners.
void SetNormalisedSourceConstants(OpBindings& bindings, const InternalOpRecord& record) {
    enum Slot : uint32_t { kRotation = kAfterCorners, kSourceStep, kTargetStep, kSourceCorners };
    // The source's edges in the kind words, as a rectangle's.
    enum Edge : uint32_t { kLeft, kTop, kRight, kBottom };
    const SurfaceDesc* source = FirstSource(record);
    const uint32_t rotation = record.channelRotation;
    PutCorners(bindings);
    bindings.SetConstant(kVs, kRotation, RotationVector(rotation));
    const SurfaceDesc* t = record.dstCount > 0 ? &record.dstSurfaces[0] : nullptr;
    if (source && t) {
        bindings.SetConstant(kVs, kSourceStep, Floats(1.0f / U(source->width), 1.0f / U(source->height), 0, 0));
        bindings.SetConstant(kVs, kTargetStep, Floats(1.0f / U(t->width), 1.0f / U(t->height), 0, 0));
    } else {
        bindings.SetConstant(kVs, kSourceStep, {});
        bindings.SetConstant(kVs, kTargetStep, {});
    }
    const auto edge = [&](Edge e) { return KindWord(record, Record::kSourceEdges + static_cast<uint32_t>(e)); };
    const std::array<std::array<uint32_t, 2>, 4> corners = {{{edge(kLeft), edge(kTop)},
                                                             {edge(kRight), edge(kTop)},
                                                             {edge(kRight), edge(kBottom)},
                                                             {edge(kLeft), edge(kBottom)}}};
    const bool turned =
        (record.options & op_option::kYuvNoOffsets) != 0 && rotation <= ToUnderlying(ChannelRotation::ThreeQuarterTurn);
    const uint32_t r = turned ? rotation : 0;
    const auto n = static_cast<uint32_t>(corners.size());
    for (uint32_t i = 0; i < n; ++i) {
        bindings.SetConstant(kVs, kSourceCorners + (i + n - r) % n, {corners[i][0], corners[i][1], 0, 0});
    }
}

}  // namespace

void InternalOpDevice::SetVertexConstants(InternalOpRecord& record) {
    OpBindings& bindings = record.state->bindings;
    switch (VertexClassOf(record)) {
    case VertexProgramId::Rects: SetRectConstants(bindings, record); break;
    case VertexProgramId::RectsWithSources: SetRectsWithSourcesConstants(bindings, record); break;
    case VertexProgramId::ConstantRect: SetConstantRectConstants(bindings, record); break;
    case VertexProgramId::Triangle: {
        // Half a unit for a rectangle drawn from three vertices, else none.
        constexpr uint32_t kVertexShift = 0;
        bindings.SetConstant(kVs, kVertexShift, Floats(record.kind == OpKind::ThreeVertexRect ? 0.5f : 0.0f, 0, 0, 0));
        break;
    }
    case VertexProgramId::RectsWithNormalisedSources: SetNormalisedSourceConstants(bindings, record); break;
    default: break;
    }
}

// The filtered scaling of a YUV conversion reads a filter block (its filter type, tap count and coefficient tables)
// through the record's first kind word; without it the conversion has no constants and is not drawn.
bool InternalOpDevice::HasKindConstants(const InternalOpRecord& record) {
    return record.kind != OpKind::YuvConversion || KindPointer(record, Record::kYuvFilterBlock) != nullptr;
}

namespace {

// The filter types of a YUV conversion's filter block, by the coefficient tables they load.
enum class YuvFilterType : uint32_t {
    // One table of two vectors.
    ShortTable = 1,
    // Two tables of two vectors; the steps of a filter without taps are halved.
    TwoTables = 2,
    // One table of six vectors.
    LongTable = 3,
};

constexpr uint32_t Code(YuvFilterType type) {
    return static_cast<uint32_t>(type);
}

// The words of a filter block that the constants take: its type, whether its tables stay out of the constants, its
// tap count, four words handed on as they are, and the tables.
enum FilterBlockWord : uint32_t {
    kFilterType = 0,
    kTablesLeftOut = 1,
    kTapCount = 2,
    kPassedOn = 3,
    kFirstTable = 7,
    kSecondTable = 15,
};

// The words of a step block, along x and along y.
enum StepBlockWord : uint32_t { kOffsetX = 2, kOffsetY = 3, kSizeX = 4, kSizeY = 5 };

// The pixel constants of the filtered scaling.
enum FilterSlot : uint32_t {
    kSourceSteps = 0,  // Two vectors.
    kPlaneSteps = 2,   // Two vectors.
    kFilterControl = 4,
    kColourMatrix = 5,  // Three vectors.
    kTablesSlot = 8,    // The long table's six vectors, or two tables of two: at 8 and 12, or the short one at 10.
    kShortTableSlot = 10,
    kSecondTableSlot = 12,
    kPassedOnSlot = 14,
    kPlaneMirror = 15,
};
// The samplers of the two filter tables.
constexpr uint32_t kFilterTableSamplers[] = {2, 3};
constexpr uint32_t kFilterSamplerCount = 4;

// The two steps of a filter block along one axis, for the filter's tap count n and type t. The rotation picks the
// axis and which way the steps run.
void PutFilterStep(OpBindings& bindings, uint32_t first, const uint32_t* block, uint32_t rotation, uint32_t n,
                   uint32_t t) {
    using enum ChannelRotation;
    bindings.RaiseCount(kPs, first + 2);
    if (!block || rotation > static_cast<uint32_t>(ThreeQuarterTurn)) {
        return;
    }
    const auto turn = static_cast<ChannelRotation>(rotation);
    const bool yAxis = turn == QuarterTurn || turn == ThreeQuarterTurn;
    const uint32_t offsetWord = block[yAxis ? kOffsetY : kOffsetX];
    const uint32_t sizeWord = block[yAxis ? kSizeY : kSizeX];
    float a = 0.5f;
    float b = 0.5f * U(offsetWord);
    float c = 0.5f * U(sizeWord);
    if (n == 0) {
        a = 1.0f;
        c = 1.0f / U(sizeWord);
        if (t == Code(YuvFilterType::TwoTables)) {
            c *= 0.5f;
        }
        b = -c;
    }
    std::array<float, 8> out{};
    switch (turn) {
    case None: out = {a, 1, b, 0, a, 1, c, 0}; break;
    case QuarterTurn: out = {1, a, 0, c, 1, a, 0, b}; break;
    case HalfTurn: out = {a, 1, c, 0, a, 1, b, 0}; break;
    case ThreeQuarterTurn: out = {1, a, 0, b, 1, a, 0, c}; break;
    }
    bindings.SetConstant(kPs, first, Floats(out[0], out[1], out[2], out[3]));
    bindings.SetConstant(kPs, first + 1, Floats(out[4], out[5], out[6], out[7]));
}

void SetFilteredScaling(OpBindings& bindings, const InternalOpRecord& record) {
    const auto* q = static_cast<const uint32_t*>(KindPointer(record, Record::kYuvFilterBlock));
    if (!q) {
        return;
    }
    const bool oneSurface = (record.options & op_option::kYuvOneSurface) != 0;
    if (!oneSurface) {
        ConstantVector mirror{};
        if ((record.options & op_option::kYuvAlternativeAddress) != 0) {
            mirror = Floats(-1.0f / U(KindWord(record, Record::kYuvPlaneWidth)),
                            -1.0f / U(KindWord(record, Record::kYuvPlaneHeight)), 0, 0);
        }
        bindings.SetConstant(kPs, kPlaneMirror, mirror);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        ConstantVector inline_{};
        for (uint32_t j = 0; j < 4; ++j) {
            inline_[j] = KindWord(record, Record::kYuvColorMatrix + Record::kColorMatrixRowWords * i + j);
        }
        bindings.SetConstant(kPs, kColourMatrix + i, inline_);
    }
    const uint32_t t = q[kFilterType];
    if (q[kTablesLeftOut] == 0) {
        switch (static_cast<YuvFilterType>(t)) {
        case YuvFilterType::ShortTable: CopyBlock(bindings, kPs, kShortTableSlot, q + kFirstTable, 2); break;
        case YuvFilterType::TwoTables:
            CopyBlock(bindings, kPs, kTablesSlot, q + kFirstTable, 2);
            CopyBlock(bindings, kPs, kSecondTableSlot, q + kSecondTable, 2);
            break;
        case YuvFilterType::LongTable: CopyBlock(bindings, kPs, kTablesSlot, q + kFirstTable, 6); break;
        default: break;
        }
    }
    bindings.SetConstant(kPs, kPassedOnSlot, {q[kPassedOn], q[kPassedOn + 1], q[kPassedOn + 2], q[kPassedOn + 3]});
    // Every type past the short table steps through its tables.
    const bool stepped = t > Code(YuvFilterType::ShortTable);
    bindings.SetConstant(
        kPs, kFilterControl,
        {q[kTablesLeftOut], stepped ? 1u : 0u, t != Code(YuvFilterType::TwoTables) ? 1u : 0u, oneSurface ? 1u : 0u});
    if (stepped) {
        const uint32_t n = q[kTapCount];
        PutFilterStep(bindings, kSourceSteps,
                      static_cast<const uint32_t*>(KindPointer(record, Record::kYuvSourceSteps)),
                      record.channelRotation, n, t);
        if (!oneSurface) {
            const uint32_t rotation = (record.options & op_option::kYuvNoOffsets) != 0 ? 0 : record.channelRotation;
            PutFilterStep(bindings, kPlaneSteps,
                          static_cast<const uint32_t*>(KindPointer(record, Record::kYuvPlaneSteps)), rotation, n, t);
        }
    }
    // The two filter tables read the border outside their edges.
    for (uint32_t slot : kFilterTableSamplers) {
        SetAddressing(bindings.psSamplers[slot], sc::HwAddressMode::Border);
    }
    bindings.psSamplerCount = std::max(bindings.psSamplerCount, kFilterSamplerCount);
}

// A downsampling copy: the source's texel steps, its size over its halved size and the parity code of each side,
// and the target's slice (a float unless the target takes integer slices).
void SetDownsampleConstants(OpBindings& bindings, const SurfaceDesc& source, const SurfaceDesc& target) {
    enum Slot : uint32_t { kSourceStep, kOverHalf, kParity, kTargetSlice };
    const auto half = [](uint32_t n) { return U(std::max(n >> 1, 1u)); };
    const auto code = [](uint32_t n) { return n > 1 ? (n & 1) | 2 : 1u; };
    bindings.SetConstant(kPs, kSourceStep,
                         Floats(1.0f / U(source.width), 1.0f / U(source.height), 1.0f / U(source.depth), 0));
    bindings.SetConstant(kPs, kOverHalf,
                         Floats(U(source.width) / half(source.width), U(source.height) / half(source.height),
                                U(source.depth) / half(source.depth), 0));
    bindings.SetConstant(kPs, kParity, {code(source.width), code(source.height), code(source.depth), 0});
    constexpr uint32_t kIntegerSlice = 1u << 12;
    const uint32_t slice = (target.flags & kIntegerSlice) != 0 ? target.slice : F(U(target.slice));
    bindings.SetConstant(kPs, kTargetSlice, {slice, 0, 0, 0});
}

// A copy into a packed 4:2:2 target: the target's step, the source rectangle's first and last texel centres, and
// the rows of the target's byte order, which pick the channel of each value that the program writes.
void SetPackedYuvConstants(OpBindings& bindings, const InternalOpRecord& record, const SurfaceDesc& source,
                           const SurfaceDesc& target) {
    enum Slot : uint32_t { kTargetStep, kFirstTexel, kLastTexel, kOrderRows };
    const PackedYuvOrder* order = PackedYuvOrderOf(target.format);
    if (!order) {
        return;
    }
    const InternalOpRect& r = record.srcRects[0];
    bindings.SetConstant(kPs, kTargetStep, Floats(0.25f / U(target.width), 0, 0, 0));
    bindings.SetConstant(kPs, kFirstTexel,
                         Floats((S(r.left) + 0.5f) / U(source.width), (S(r.top) + 0.5f) / U(source.height), 0, 0));
    bindings.SetConstant(kPs, kLastTexel,
                         Floats((S(r.right) - 0.5f) / U(source.width), (S(r.bottom) - 0.5f) / U(source.height), 0, 0));
    for (uint32_t channel = 0; channel < order->size(); ++channel) {
        const std::array<float, 4>& row = (*order)[channel];
        bindings.SetConstant(kPs, kOrderRows + channel, Floats(row[0], row[1], row[2], row[3]));
    }
}

// The three rows of a colour matrix, each with the offset that the matrix's first row gives it. The matrix is four
// rows of four floats, the offset first; the constants are the rows that follow it.
void SetColourMatrixConstants(OpBindings& bindings, const float* m) {
    constexpr uint32_t kRowFloats = 4;
    constexpr uint32_t kRows = 3;
    constexpr uint32_t kRowSlots = 0;
    const float* offsetRow = m;
    for (uint32_t i = 0; i < kRows; ++i) {
        const float* row = m + kRowFloats * (i + 1);
        const float offset = offsetRow[1] * row[1] + offsetRow[0] * row[0] + offsetRow[2] * row[2];
        bindings.SetConstant(kPs, kRowSlots + i, Floats(row[0], row[1], row[2], offset));
    }
}

// The moments pass hands each pattern set's centred positions, moments and inverse moments, and the factors of
// four or of other sample counts.
void SetResolveMomentsConstants(OpBindings& bindings, InternalOpRecord& record, const SamplePatternData* data) {
    // Both sample counts hand one vector alike and one with their own divisor: four samples at 5 and 6, the other
    // counts at 7 and 8, in the other order.
    enum Slot : uint32_t {
        kCleared,
        kCentred,
        kMoments,
        kInverseMoments,
        kFourSampleShared = 5,
        kFourSampleDivisor,
        kOtherDivisor,
        kOtherShared,
    };
    constexpr uint32_t kFourSamples = 4;
    record.depthValue = 0.5f;
    bindings.SetConstant(kPs, kCleared, {});
    CopyBlock(bindings, kPs, kCentred, data ? data->centred.data() : nullptr, 1);
    CopyBlock(bindings, kPs, kMoments, data ? data->moments.data() : nullptr, 1);
    CopyBlock(bindings, kPs, kInverseMoments, data ? data->inverseMoments.data() : nullptr, 1);
    const ConstantVector shared = Floats(0.5f, 3.0f, 0, -1.0f);
    if (record.kindValue == kFourSamples) {
        bindings.SetConstant(kPs, kFourSampleShared, shared);
        bindings.SetConstant(kPs, kFourSampleDivisor, {F(4.0f), F(1.0f / 36), F(0.25f), F(-10000.0f)});
    } else {
        bindings.SetConstant(kPs, kOtherDivisor, {F(4.0f), F(1.0f / 72), F(0.25f), F(-10000.0f)});
        bindings.SetConstant(kPs, kOtherShared, shared);
    }
}

// The final pass: the centred positions of 16 or of 8 samples, then the coverage map.
void SetResolveFinalConstants(OpBindings& bindings, InternalOpRecord& record, const SamplePatternData* data) {
    constexpr uint32_t kSixteenSamples = 16;
    constexpr uint32_t kCentredSlots = 0;
    constexpr uint32_t kCoverageMapVectors = 6;
    record.depthValue = 0.5f;
    // Two samples' positions a vector; the coverage map follows them.
    const uint32_t coverageMapSlots = record.kindValue == kSixteenSamples ? 8 : 4;
    CopyBlock(bindings, kPs, kCentredSlots, data ? data->centred.data() : nullptr, coverageMapSlots);
    CopyBlock(bindings, kPs, coverageMapSlots, data ? data->coverageMap.data() : nullptr, kCoverageMapVectors);
}

// The pixel constants of the kinds that hand a vector or a block as they are, and what follows some of them.
enum KindSlot : uint32_t {
    kClearColour = 0,
    kSmallBlock = 0,  // Two vectors.
    kSmallBlockValue = 2,
    kFirstResolvePassValue = 0,
    kSecondResolvePassScale = 0,
    kLargeBlock = 0,  // Four vectors.
    kSrgbSwitches = 4,
    kMultiPassInputs = 0,
    kSurfaceParameters = 0,
};

}  // namespace

OpStatus InternalOpDevice::SetKindConstants(InternalOpRecord& record) {
    OpBindings& bindings = record.state->bindings;
    const SurfaceDesc* source = FirstSource(record);
    const SurfaceDesc* target = record.dstCount > 0 ? &record.dstSurfaces[0] : nullptr;
    // The sample patterns are handed only where one pattern set serves every GPU.
    const SamplePatternData* patterns =
        (record.flags & op_flag::kFourPatternSets) != 0 ? nullptr : record.patternData[0];
    using enum OpKind;
    switch (record.kind) {
    case Copy:
        if ((record.flags & op_flag::kDownsampleConstants) != 0 && source && target) {
            SetDownsampleConstants(bindings, *source, *target);
        }
        break;
    case Clear:
        if ((record.flags & op_flag::kClearColor) != 0) {
            const uint32_t* value =
                (record.runState & op_run::kConvertedColor) != 0 ? record.convertedColor : record.color;
            CopyBlock(bindings, kPs, kClearColour, value, 1);
        }
        break;
    case SmallParameterBlockDraw:
        CopyBlock(bindings, kPs, kSmallBlock, record.kindData, 2);
        bindings.SetConstant(kPs, kSmallBlockValue, Floats(U(record.smallBlockValue) / 15.0f, 0, 0, 0));
        break;
    case CopyToPackedYuv:
        if (target && source && record.srcRects) {
            SetPackedYuvConstants(bindings, record, *source, *target);
        }
        break;
    case CopyFromYuv:
        if ((record.flags & op_flag::kColorMatrix) != 0 && record.colorMatrix) {
            SetColourMatrixConstants(bindings, record.colorMatrix);
        }
        break;
    case YuvConversion:
        if (!HasKindConstants(record)) {
            return OpStatus::NotSupported;
        }
        SetFilteredScaling(bindings, record);
        break;
    case MultiPassResolveFirst:
        bindings.SetConstant(kPs, kFirstResolvePassValue, Floats(U(record.kindValue), 0, 0, 0));
        break;
    case MultiPassResolveSecond:
    case MultiPassResolveSecondWithCoverage:
        bindings.SetConstant(kPs, kSecondResolvePassScale, {F(1.0f / 85), 0, 0, 0});
        break;
    case MultiPassResolveMoments: SetResolveMomentsConstants(bindings, record, patterns); break;
    case MultiPassResolveFinal:
    case MultiPassResolveFinalWithCoverage: SetResolveFinalConstants(bindings, record, patterns); break;
    case LargeParameterBlockDraw:
        if (record.largeBlockData) {
            CopyBlock(bindings, kPs, kLargeBlock, record.largeBlockData, 4);
            bindings.SetConstant(kPs, kSrgbSwitches,
                                 {(record.flags & op_flag::kFromSrgb) != 0 ? 1u : 0u,
                                  (record.flags & op_flag::kToSrgb) != 0 ? 1u : 0u, 0, 0});
        }
        break;
    case MultiPassFirst:
    case MultiPassPingPong:
    case MultiPassShortMiddle:
    case MultiPassShortFinal:
        bindings.SetConstant(
            kPs, kMultiPassInputs,
            {KindWord(record, Record::kFirstKindWord), target ? target->width : 0, target ? target->height : 0, 0});
        break;
    case FastClearPlaneToSurface:
    case SurfaceToSurfaceWithParam:
        CopyBlock(bindings, kPs, kSurfaceParameters, KindPointer(record, Record::kFirstKindWord), 1);
        break;
    default: break;
    }
    return OpStatus::Done;
}

namespace {

// The pixel constants of a format conversion, c0 to c5: each side's colour unpacked from the record and the step of
// its widest channel, then the masks that clear the alpha of formats without one.
struct ConversionConstants {
    ConstantVector sourceColour{};
    ConstantVector sourceStep{};
    ConstantVector targetColour{};
    ConstantVector targetStep{};
    ConstantVector sourceAlphaMask{};
    ConstantVector targetAlphaMask{};
};
static_assert(sizeof(ConversionConstants) == 6 * sizeof(ConstantVector) &&
              offsetof(ConversionConstants, sourceStep) == 1 * sizeof(ConstantVector) &&
              offsetof(ConversionConstants, targetColour) == 2 * sizeof(ConstantVector) &&
              offsetof(ConversionConstants, targetStep) == 3 * sizeof(ConstantVector) &&
              offsetof(ConversionConstants, sourceAlphaMask) == 4 * sizeof(ConstantVector) &&
              offsetof(ConversionConstants, targetAlphaMask) == 5 * sizeof(ConstantVector));

}  // namespace

void InternalOpDevice::SetConversionConstants(InternalOpRecord& record) {
    OpBindings& bindings = record.state->bindings;
    const SurfaceDesc* source = FirstSource(record);
    const SurfaceDesc* target = record.dstCount > 0 ? &record.dstSurfaces[0] : nullptr;
    ConversionConstants c;
    const auto step = [](const FormatRecord* format) {
        if (!format) {
            return 0.0f;
        }
        const double x = -2.0 * static_cast<double>(format->MaxChannelBits());
        return static_cast<float>(std::exp2(x)) - static_cast<float>(std::exp2(x - 24.0));
    };
    const auto unpack = [](const FormatRecord* format, uint32_t packed, ConstantVector& out) {
        if (format && format->unpack) {
            std::array<float, 4> color{};
            format->unpack(&packed, 0, color.data());
            for (uint32_t i = 0; i < 4; ++i) {
                out[i] = F(color[i]);
            }
        }
    };
    const auto alphaLess = [](const SurfaceDesc* surface) {
        using enum PixelFormat;
        constexpr PixelFormat kAlphaLess[] = {B5G5R5A1UnormSecond, B8G8R8X8Unorm, R8G8B8A8UnormSecond,
                                              B4G4R4A4UnormSecond};
        return surface && std::ranges::find(kAlphaLess, surface->format) != std::end(kAlphaLess);
    };
    const FormatRecord* sourceFormat = source ? RecordOf(source->format) : nullptr;
    const FormatRecord* targetFormat = target ? RecordOf(target->format) : nullptr;
    unpack(sourceFormat, record.sourcePackedColor, c.sourceColour);
    c.sourceStep[0] = F(step(sourceFormat));
    unpack(targetFormat, record.targetPackedColor, c.targetColour);
    c.targetStep[0] = F(step(targetFormat));
    if ((record.flags & op_flag::kSourceFormatConstants) != 0) {
        c.sourceAlphaMask = Floats(1, 1, 1, alphaLess(source) ? 0.0f : 1.0f);
    }
    if ((record.flags & op_flag::kSourceAndDestination) != 0) {
        c.targetAlphaMask = Floats(1, 1, 1, alphaLess(target) ? 0.0f : 1.0f);
    }
    constexpr uint32_t kConversionSlots = 0;
    CopyBlock(bindings, kPs, kConversionSlots, &c, sizeof c / sizeof(ConstantVector));
}

void InternalOpDevice::SetDitherScale(InternalOpRecord& record) {
    OpBindings& bindings = record.state->bindings;
    const SurfaceDesc& dither = record.state->prepDesc;
    const InternalOpRect r = record.srcRects ? record.srcRects[0] : InternalOpRect{};
    const float w = S(r.right - r.left);
    const float h = S(r.bottom - r.top);
    const float dw = U(dither.width);
    const float dh = U(dither.height);
    constexpr uint32_t kDitherScaleSlot = 0;
    constexpr uint32_t kDitherSampler = 1;
    bindings.SetConstant(kPs, kDitherScaleSlot, Floats(w > dw ? w / dw : 1.0f, h > dh ? h / dh : 1.0f, 1, 1));
    bindings.psSamplerCount = std::max(bindings.psSamplerCount, kDitherSampler + 1);
    SetAddressing(bindings.psSamplers[kDitherSampler], sc::HwAddressMode::Wrap);
}

}  // namespace yub::iop
