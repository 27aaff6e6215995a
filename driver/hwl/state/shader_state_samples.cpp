// The sample positions and counts that stages read of their resources: the standard and the driver's own patterns,
// and the buffers that hold them for the shaders.

#include "driver/hwl/state/shader_state.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/program_header.h"
#include "driver/core/sample_count.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/bound_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/shader_rings.h"
#include "driver/hwl/state/shader_state_rules.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/shaderxlate/device/program_record.h"
#include "support/align.h"

namespace yub {
namespace {

using namespace shaderstate;

// Offsets from the pixel's centre in sixteenths of a pixel, from -8 to 7 in the patterns below;
// SamplePositions divides them by 16, so -8 becomes -0.5.
struct PatternPoint {
    int8_t x;
    int8_t y;
};
using Pattern = std::array<PatternPoint, 16>;

// The standard patterns of 2, 4, 8 and 16 samples, then the driver's own of 4, 8 and 16.
constexpr std::array<Pattern, 7> kSamplePatterns = {{
    {{{4, 4}, {-4, -4}}},
    {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}},
    {{{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}}},
    {{{1, 1},
      {-1, -3},
      {-3, 2},
      {4, -1},
      {-5, -2},
      {2, 5},
      {5, 3},
      {3, -5},
      {-2, 6},
      {0, -7},
      {-4, -6},
      {-6, 4},
      {-8, 0},
      {7, -4},
      {6, 7},
      {-7, -8}}},
    {{{-6, -6}, {6, 6}, {-2, 2}, {2, -2}}},
    {{{7, 6}, {-7, -8}, {-5, 5}, {1, -5}, {3, 7}, {-3, -7}, {-1, 1}, {5, -1}}},
    {{{7, 6},
      {-7, -8},
      {-5, 5},
      {1, -5},
      {3, 7},
      {-3, -7},
      {-1, 1},
      {5, -1},
      {4, 2},
      {-8, -6},
      {-2, 3},
      {2, -3},
      {0, 4},
      {-4, -2},
      {-6, 0},
      {6, -4}}},
}};

}  // namespace

// Gives the first row of a pattern in the table that SamplePositions builds, so the two have to
// change together. Rows 0 to 15 are zeros, and the pattern at index b starts at row (b + 1) * 16.
// The driver's own pattern of 4 samples has index 4 and so starts at row 80.
uint32_t HwlShaderState::SamplePositionRow(uint32_t samples, int32_t quality) {
    // Row 0 holds zeros, the centre of the pixel, which suits a single sample and the centre
    // quality alike.
    if (samples <= 1 || static_cast<uint32_t>(quality) == kCenterSampleQuality) {
        return 0;
    }
    const bool alternative = !TakesStandardPositions(static_cast<uint32_t>(quality));
    switch (samples) {
    case 2: return 16;
    case 4: return alternative ? 80 : 32;
    case 8: return alternative ? 96 : 48;
    case 16: return alternative ? 112 : 64;
    default: return 0;
    }
}

void HwlShaderState::SetResourceInfo(DdiStage stage, uint32_t slot, uint32_t samples, int32_t quality) {
    const uint32_t index = ToUnderlying(stage);
    if (index >= kStages || slot >= kResourceInfoEntries) {
        return;
    }
    ResourceInfo& entry = resourceInfo_[index][slot];
    const uint32_t row = SamplePositionRow(samples, quality);
    // Setting the same count and row again leaves the flags alone, so it causes no upload.
    if (entry.samples == samples && entry.samplePositionRow == row) {
        return;
    }
    entry.samples = samples;
    entry.samplePositionRow = row;
    // Two marks are needed: the dirty bit makes UploadResourceInfo look at the stages, and the
    // stage's own flag tells it which table to send.
    resourceInfoChanged_[index] = true;
    dirtyMask_ |= kResourceInfo;
}

std::array<std::byte, HwlShaderState::kSamplePositionBytes> HwlShaderState::SamplePositions() {
    constexpr uint32_t kRowBytes = 16;
    constexpr uint32_t kRows = 16;
    // The zero fill supplies the centre block at rows 0 to 15, which the loop below does not
    // write.
    std::array<std::byte, kSamplePositionBytes> bytes{};
    for (size_t block = 0; block < kSamplePatterns.size(); ++block) {
        for (uint32_t row = 0; row < kRows; ++row) {
            const PatternPoint point = kSamplePatterns[block][row];
            const std::array<float, 4> values = {point.x / 16.0f, point.y / 16.0f, 0.0f, 0.0f};
            // A row is four floats, or 16 bytes. The first point of 2 samples, {4, 4}, goes to row
            // 16, byte 256, as 0.25, 0.25, 0, 0; the last pattern ends with row 127, so the table
            // needs 2048 bytes.
            std::memcpy(&bytes[((block + 1) * kRows + row) * kRowBytes], values.data(), kRowBytes);
        }
    }
    return bytes;
}

HResult HwlShaderState::EnsureSamplePositionBuffer() {
    if (samplePositions_) {
        return kOk;
    }
    LockGuard guard(device_.Device().Lock());
    // Another thread may have made the buffer while this one waited for the lock.
    if (samplePositions_) {
        return kOk;
    }
    GpuMemoryRecord record;
    YUB_RETURN_IF_FAILED(device_.AllocGpuMemory(kSamplePositionBytes, true, record));
    std::byte* mapped = record.memory->Map({});
    // A failed map leaves samplePositions_ empty, so a later call starts over.
    if (!mapped) {
        return kOutOfMemory;
    }
    const auto bytes = SamplePositions();
    std::memcpy(mapped, bytes.data(), bytes.size());
    record.memory->Unmap();
    // The member is set last because a set pointer tells the check at the top that the contents
    // are ready.
    samplePositions_ = std::move(record.memory);
    return kOk;
}

// Makes room for one entry per resource slot of the stage and leaves the contents unwritten.
HResult HwlShaderState::EnsureResourceInfoBuffer(DdiStage stage) {
    GpuMemoryPtr& buffer = resourceInfoBuffers_[ToUnderlying(stage)];
    if (buffer) {
        return kOk;
    }
    LockGuard guard(device_.Device().Lock());
    if (buffer) {
        return kOk;
    }
    GpuMemoryRecord record;
    YUB_RETURN_IF_FAILED(device_.AllocGpuMemory(kResourceInfoEntries * sizeof(ResourceInfo), true, record));
    buffer = std::move(record.memory);
    return kOk;
}

// Stages that read sample counts and positions of their resources get both tables: the positions once, the counts
// whenever a resource of the stage changed them.
void HwlShaderState::UploadResourceInfo() {
    if (!Has(dirtyMask_, kResourceInfo)) {
        return;
    }
    const HwlChipSettings& s = device_.ChipSettings();
    for (DdiStage stage :
         {DdiStage::Compute, DdiStage::Vertex, DdiStage::Geometry, DdiStage::Pixel, DdiStage::Domain, DdiStage::Hull}) {
        const uint32_t index = ToUnderlying(stage);
        const HwlPipelineStage* bound = bound_[index];
        // A stage skipped here keeps its change flag, so its counts are still sent in a later
        // pass, once a shader that reads them is bound and the dirty bit is set.
        if (!bound || (bound->StatusFlags() & HwlPipelineStage::kStatusTableChecks) == 0) {
            continue;
        }
        // If the buffer cannot be made, the flag stays false and the next pass tries again.
        if (!samplePositionsBound_[index] && Succeeded(EnsureSamplePositionBuffer())) {
            BindBuffer(stage, s.samplePositionSlot, samplePositions_.get());
            samplePositionsBound_[index] = true;
        }
        if (resourceInfoChanged_[index] &&
            Succeeded(BindInternalBuffer(stage, s.stageImageSlot, std::as_bytes(std::span(resourceInfo_[index])),
                                         resourceInfoBuffers_[index]))) {
            // Cleared only after a successful bind, so that a failed upload is tried again.
            resourceInfoChanged_[index] = false;
        }
    }
}

}  // namespace yub
