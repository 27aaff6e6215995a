#include "driver/device/formats/format_table.h"

#include <algorithm>
#include <utility>

#include "driver/device/adapter/adapter.h"
#include "driver/device/formats/legacy_formats.h"
#include "support/align.h"

namespace yub {
namespace {

using ddi::DxgiFormat;
using ddi::FormatSupport;

constexpr uint32_t kBlockSize = 4;

bool BlendsFromSecondTier(DxgiFormat format) {
    using enum DxgiFormat;
    constexpr DxgiFormat kFormats[] = {R16G16B16A16Unorm, R16G16Unorm, R16Unorm,
                                       R16G16B16A16Snorm, R16G16Snorm, R16Snorm,
                                       R8G8B8A8Snorm,     R8G8Snorm,   R8Snorm};
    return std::ranges::count(kFormats, format) != 0;
}

// A format that has all the flags gets the support.
constexpr std::pair<FormatFlags, ddi::FormatSupportMask> kSupportByFlags[] = {
    {FormatFlag::Sample, FormatSupport::Sample},
    {FormatFlag::RenderTarget, FormatSupport::RenderTarget},
    {FormatFlag::Blend, FormatSupport::Blend},
    {FormatFlag::MultisampleLoad, FormatSupport::MultisampleLoad},
    {FormatFlag::DecoderOutput, FormatSupport::DecoderOutput},
    {FormatFlag::VideoInput, FormatSupport::VideoInput},
    {FormatFlag::VideoOutput, FormatSupport::VideoOutput},
    {{FormatFlag::RenderTarget, FormatFlag::Integer}, FormatSupport::LogicOperations},
    {FormatFlag::Unordered, {FormatSupport::UnorderedWrite, FormatSupport::UnorderedRead}},
};

}  // namespace

void FormatTable::Build() {
    std::ranges::transform(AllFormats(), records_.begin(), [this](const auto& format) { return MakeRecord(format); });
    for (FormatRecord& record : records_) {
        AskHardware(record);
    }
}

FormatRecord FormatTable::MakeRecord(const FormatDescription& description) const {
    FormatRecord record = {description, GetPackRoutine(description.format), GetUnpackRoutine(description.format)};
    record.planeCount = record.flags.Has(FormatFlag::Planar) ? 2 : 1;
    if (record.planeCount == 1) {
        record.planeFormats[0] = record.format;
    }
    for (size_t channel = 0; channel < record.channels.size(); ++channel) {
        record.channelMask |= (record.channels[channel].source < FormatChannel::kZero) << channel;
    }
    if (tier_ >= FeatureTier::Level10_1 && BlendsFromSecondTier(record.format)) {
        record.flags.Set(FormatFlag::Blend);
        record.askedOfHardware.Clear(FormatFlag::Blend);
    }
    if (!adapter_.Info().Has(ddi::GpuFeature::ExtendedFormatCodes)) {
        record.legacyCode = ExtendedFormatToLegacy(record.legacyCode);
    }
    return record;
}

void FormatTable::AskHardware(FormatRecord& record) {
    const FormatFlags asked = record.askedOfHardware;
    FormatCapsReply reply;
    if (asked.Empty() || QueryFormatCaps(record.format, reply) != kOk) {
        return;
    }
    record.flags = record.flags.Without(asked) | (reply.capabilities & asked);
    if (asked.Has(FormatFlag::Multisample)) {
        FormatRecord& parent = records_[ToUnderlying(record.parentFormat)];
        parent.flags |= reply.capabilities & FormatFlag::Multisample;
        parent.sampleMask = record.sampleMask = reply.sampleMask;
    }
}

bool FormatTable::CanMultisample(const FormatRecord& record) const {
    return (*this)[record.parentFormat].flags.Has(FormatFlag::Multisample) &&
           !record.flags.Has(FormatFlag::NoMultisample);
}

void FormatTable::FormatSupportFlags(DxgiFormat format, ddi::FormatSupportMask& support) const {
    const FormatRecord& record = (*this)[format];
    if (level_ >= InterfaceLevel::Version12 && IsVideoFormat(format)) {
        support = FormatSupport::None;
    } else if (record.flags.Has(FormatFlag::Unsupported)) {
        support |= FormatSupport::None;
    } else if (record.flags.Has(FormatFlag::Typeless)) {
        support = {};
    } else {
        for (const auto& [flags, gained] : kSupportByFlags) {
            if (record.flags.HasAll(flags)) {
                support |= gained;
            }
        }
        if (CanMultisample(record)) {
            support |= FormatSupport::MultisampleRenderTarget;
        }
        if (IsOrdinaryApiFormat(format)) {
            support |= FormatSupport::Tiled;
        }
    }
}

uint32_t FormatTable::MultisampleQualityLevels(DxgiFormat format, uint32_t sampleCount, uint32_t flags) const {
    constexpr uint32_t kAskHardware = 255;

    const FormatRecord& record = (*this)[format];
    if (!CanMultisample(record) || !HasSampleCount((*this)[record.parentFormat].sampleMask, sampleCount) ||
        ((flags & ddi::kQualityLevelsForTiledResource) && !CanMultisampleTiled(format, sampleCount))) {
        return 0;
    }
    const uint32_t levels = adapter_.Settings().multisampleQualityLevels;
    return levels == kAskHardware ? QualityLevels(format, sampleCount) : levels;
}

ddi::Box FormatTable::BoxToBlockUnits(const ddi::Box& box) {
    return {box.left / kBlockSize,
            box.top / kBlockSize,
            box.front,
            DivideRoundingUp(box.right, kBlockSize),
            DivideRoundingUp(box.bottom, kBlockSize),
            box.back};
}

ddi::Box FormatTable::AdjustCopyBox(DxgiFormat format, ddi::Box box) const {
    if ((*this)[format].flags.Has(FormatFlag::Compressed)) {
        return BoxToBlockUnits(box);
    }
    if (PacksTwoPixels(format)) {
        box.right = AlignUp(box.right, 2);
    }
    return box;
}

}  // namespace yub
