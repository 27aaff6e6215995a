#include "driver/pipeline/hwl/compile_job.h"

#include <algorithm>

namespace yub {
namespace {

constexpr uint32_t kGroupValues = 4;

}  // namespace

HwlStatus BuildLiteralConstRecords(std::span<const LiteralConstArray> arrays, HwlCompileJob& job) {
    job.literals.Clear();
    job.input.literalConstants = {};
    size_t total = 0;
    for (const LiteralConstArray& array : arrays) {
        total += array.values.size() / kGroupValues * kGroupValues;
    }
    if (total == 0 || !job.literals.Reserve(total)) {
        return HwlStatus::OutOfMemory;
    }
    for (const LiteralConstArray& array : arrays) {
        const size_t groups = array.values.size() / kGroupValues;
        for (size_t group = 0; group < groups; ++group) {
            for (uint32_t component = 0; component < kGroupValues; ++component) {
                (void)job.literals.PushBack({.buffer = array.slot,
                                             .row = static_cast<uint16_t>(group),
                                             .component = static_cast<uint8_t>(component),
                                             .value = array.values[kGroupValues * group + component]});
            }
        }
    }
    job.input.literalConstants = job.literals;
    return HwlStatus::Ok;
}

void WriteSoDeclaration(const SoDeclaration* declaration, sc::ScClientHwInfo& hwInfo) {
    sc::ScStreamOut& out = hwInfo.streamOut;
    // A declaration without entries still gives its strides.
    if (!declaration || declaration->entries.empty()) {
        hwInfo.flags.Clear(sc::ShaderFlag::StreamOut);
        out.strides = declaration ? declaration->strides : std::array<uint32_t, sc::kStreamOutBufferCount>{};
        return;
    }
    hwInfo.flags.Set(sc::ShaderFlag::StreamOut);
    const auto entries =
        declaration->entries.first(std::min<size_t>(declaration->entries.size(), sc::ScStreamOut::kMaxEntries));
    out.entryCount = static_cast<uint32_t>(entries.size());
    if (declaration->rasterizedStream == SoDeclaration::kNoRasterizedStream) {
        out.rasterisedMode = sc::RasterisedStreamMode::None;
        out.rasterised = 0;
    } else {
        out.rasterisedMode = sc::RasterisedStreamMode::Index;
        out.rasterised = declaration->rasterizedStream;
    }
    std::array<uint32_t, sc::kStreamOutBufferCount> offsets{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const SoDeclaration::Entry& entry = entries[i];
        sc::ScStreamOutEntry& record = out.entries[i];
        const uint32_t slot = entry.outputSlot % sc::kStreamOutBufferCount;
        record.outputRegister = entry.registerIndex;
        record.dwordOffset = offsets[slot];
        record.buffer = entry.outputSlot;
        record.componentMask = entry.mask;
        record.stream = entry.stream;
        offsets[slot] += entry.dwordCount;
    }
    out.strides = declaration->strides;
}

}  // namespace yub
