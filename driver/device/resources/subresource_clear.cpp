// Clears of one subresource: what a repeated clear may skip, which clears leave the whole subresource holding the
// clear values, and the CPU fill that does the work when the hardware layer does not.

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/core/settings/driver_settings.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/memory/row_copy.h"

namespace yub {
namespace {

// TakeClearWork only acts on resources with at least one of these binds; for the rest it returns
// without running or marking anything.
constexpr uint32_t kGeometryBinds =
    bind::kVertexBuffer | bind::kIndexBuffer | bind::kConstantBuffer | bind::kShaderResource;

// The two formats whose elements hold a pair of texels.
bool PairsTexels(ddi::DxgiFormat format) {
    return format == ddi::DxgiFormat::R8G8B8G8Unorm || format == ddi::DxgiFormat::G8R8G8B8Unorm;
}

// Texels to the units of the surface's format: blocks of 4 by 4, or whole pairs of texels.
void ToFormatUnits(const FormatRecord& format, ClearBox& box) {
    // Left and top round down while right and bottom round up, so a partly covered block is
    // cleared whole: left 5 and right 10 become blocks 1 to 3. Front and back stay in slices.
    if (format.flags.Has(FormatFlag::Compressed)) {
        box = {box.left / 4, box.top / 4, box.front, (box.right + 3) / 4, (box.bottom + 3) / 4, box.back};
    } else if (PairsTexels(format.format) && (box.right & 1)) {
        // An odd right edge would cut a pair in two, so 0 to 5 becomes 0 to 6.
        ++box.right;
    }
}

}  // namespace

void Subresource::Clear(ClearRecord& record) {
    DeviceBase& device = Device();
    const DriverSettings& settings = device.Settings();
    const FormatTable& formats = *device.Device().Formats();
    // Without a condition object the clear is certain to take place, so it may count as a fast
    // clear below.
    if (!device.HasConditionObject()) {
        record.flags &= ~ClearRecord::kConditional;
    }
    // A clear of no box leaves the contents as they were, so it can never count as a clear of the whole.
    const ClearBox* first = record.boxes;
    // Measured before the boxes are converted, since the surface's width and height are in texels:
    // the right edge of a 16 texel wide compressed surface is only 4 afterwards and would no
    // longer look full.
    const bool full = record.boxCount == 1 && first->left == 0 && first->top == 0 &&
                      first->right >= static_cast<int64_t>(surface_->width) &&
                      first->bottom >= static_cast<int64_t>(surface_->height);
    const FormatRecord& surfaceFormat = formats[surface_->format];
    // The caller's boxes are rewritten in place, so they must be set up afresh before each call.
    for (uint32_t index = 0; index < record.boxCount; ++index) {
        ToFormatUnits(surfaceFormat, record.boxes[index]);
    }

    const uint32_t binds = resource_->Description().bind;
    // A conditional clear may turn out not to happen, so the subresource can't be assumed to hold
    // its values.
    const bool tracked = !(record.flags & ClearRecord::kConditional);
    const bool fromBuffer = record.flags & ClearRecord::kFromBuffer;
    bool fastCleared = false;
    if (fromBuffer) {
        // Contents, not values: neither skipped as a repeat nor tracked as a fast clear.
    } else if (binds & bind::kRenderTarget) {
        // The boxes of the repeat don't matter: in the FastCleared state the whole subresource
        // already holds the remembered values.
        if (settings.filterRepeatedColorClears && SkipsRepeatedClear(record)) {
            return;
        }
        fastCleared = full && tracked;
    } else if (binds & bind::kDepthStencil) {
        if (settings.filterRepeatedDepthClears && SkipsRepeatedClear(record)) {
            lastClearFormat_ = record.format;
            return;
        }
        // A depth-only clear of a format with stencil keeps the old stencil, so the subresource
        // doesn't hold one known pair of values and must not count as fast cleared.
        const bool stencilLeft =
            formats[record.format].flags.Has(FormatFlag::Stencil) && !(record.Parts() & ClearRecord::kStencil);
        fastCleared = full && tracked && (record.Parts() & ClearRecord::kDepth) && !stencilLeft;
    }
    // The state is set before the fill, and goes back to Written below if the fill fails.
    if (fastCleared) {
        clearState_ = ClearState::FastCleared;
    } else {
        SetClearState(ClearState::Written);
    }

    // A clear that wrote nothing leaves the subresource holding no values, so that its repeat is not skipped; the
    // runtime hears of it, as the clear answers nothing.
    if (!CpuClear(record)) {
        SetClearState(ClearState::Written);
        device.ReportError(kOutOfMemory);
    }

    TakeClearWork(binds);
    if (!fromBuffer) {
        RememberClear(record, binds);
    }
}

void Subresource::TakeClearWork(uint32_t binds) {
    DeviceBase& device = Device();
    if (device.Tracker() || !(binds & kGeometryBinds)) {
        return;
    }
    // A subresource that a stage reads now gets its pending work at once; any other keeps it until a view of it is
    // bound.
    if (device.IsSubresourceBound(*this)) {
        RunPending();
        if (!device.Tracker()) {
            flags_ &= ~kPending;
        }
    } else {
        flags_ |= kPending;
        // In mode 1 View::FlushPendingSubresources looks at this mark on the resource first;
        // without it the flag on the subresource would go unseen there.
        resource_->SetState(DeviceResource::kPendingWork, true);
    }
}

// The word of a part that was not cleared keeps its earlier value: after depth 1.0 with stencil 0,
// a stencil-only clear to 5 leaves 1.0 and 5 on record.
void Subresource::RememberClear(const ClearRecord& record, uint32_t binds) {
    if (binds & bind::kDepthStencil) {
        if (record.Parts() & ClearRecord::kDepth) {
            lastClearValues_[ClearRecord::kDepthWord] = record.values[ClearRecord::kDepthWord];
        }
        if (record.Parts() & ClearRecord::kStencil) {
            lastClearValues_[ClearRecord::kStencilWord] = record.values[ClearRecord::kStencilWord];
        }
    } else {
        lastClearValues_ = record.values;
    }
    lastClearFormat_ = record.format;
}

// A repeat needs the FastCleared state and the same format, since the same words can stand for
// other bytes in another format.
bool Subresource::SkipsRepeatedClear(const ClearRecord& record) const {
    if (clearState_ != ClearState::FastCleared || record.format != lastClearFormat_) {
        return false;
    }
    if (!(resource_->Description().bind & bind::kDepthStencil) ||
        (resource_->Description().bind & bind::kRenderTarget)) {
        // The words are compared as raw bits, so 0.0 and -0.0 count as different colours and the
        // clear runs.
        return record.values == lastClearValues_;
    }
    const uint32_t parts = record.Parts();
    // A part that is not being cleared can't make a difference. Depth is compared as floats: -0.0
    // equals 0.0, while NaN equals nothing, so a depth clear to NaN is not skipped.
    const bool depthSame =
        !(parts & ClearRecord::kDepth) || std::bit_cast<float>(record.values[ClearRecord::kDepthWord]) ==
                                              std::bit_cast<float>(lastClearValues_[ClearRecord::kDepthWord]);
    const bool stencilSame = !(parts & ClearRecord::kStencil) ||
                             record.values[ClearRecord::kStencilWord] == lastClearValues_[ClearRecord::kStencilWord];
    return depthSame && stencilSame;
}

// Fills the boxes through a lock of the surface. False means that this surface or the source
// buffer could not be locked; Clear then falls back to Written and reports out of memory.
bool Subresource::CpuClear(const ClearRecord& record) {
    // Nothing is locked or filled for these, and the answer true keeps the state that Clear has
    // just set.
    if (resource_->Description().bind & bind::kDepthStencil) {
        return true;
    }
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
    std::byte* base = Lock(surface_->flags & SurfaceDesc::kTiled ? kLockTiled : 0, rowPitch, depthPitch);
    if (!base) {
        return false;
    }
    const FormatRecord& format = (*Device().Device().Formats())[record.format];
    if (record.flags & ClearRecord::kFromBuffer) {
        const bool filled = FillFromBuffer(record, format, base, rowPitch, depthPitch);
        UnlockUnlessKept();
        return filled;
    }
    const uint32_t bits = format.bitsPerElement;
    const bool compressed = format.flags.Has(FormatFlag::Compressed);
    // The limits are in the units that the boxes have by now, so 10 texels of a compressed format
    // give 3 blocks. A buffer is a single row.
    const int64_t width = compressed ? (surface_->width + 3) / 4 : surface_->width;
    const int64_t height = IsBuffer() ? 1 : compressed ? (surface_->height + 3) / 4 : surface_->height;
    const int64_t depth = std::max(surface_->depth, 1u);
    std::array<float, 4> color;
    std::memcpy(color.data(), record.values.data(), sizeof color);
    // Packed once and then copied to each element. Elements smaller than a byte are packed in
    // place instead, from the colour itself.
    const std::array<std::byte, 16> texel = ClearElement(format, record);
    const uint32_t bytes = bits / 8;
    // Without a pack function, or with elements wider than the 16 bytes of `texel`, no box is
    // filled.
    for (uint32_t index = 0; index < record.boxCount && format.pack && bits <= 128; ++index) {
        const ClearBox& box = record.boxes[index];
        const int64_t left = std::max<int64_t>(box.left, 0);
        const int64_t right = std::min<int64_t>(box.right, width);
        const int64_t top = std::max<int64_t>(box.top, 0);
        const int64_t bottom = std::min<int64_t>(box.bottom, height);
        const int64_t front = std::max<int64_t>(box.front, 0);
        const int64_t back = std::min<int64_t>(box.back, depth);
        for (int64_t z = front; z < back; ++z) {
            for (int64_t y = top; y < bottom; ++y) {
                const uint64_t row = uint64_t(z) * depthPitch + uint64_t(y) * rowPitch;
                // The end of the row is rounded up to whole bytes and checked against the
                // surface's memory. Later rows of a slice start further on, so the first one that
                // doesn't fit ends the slice.
                if (row + (uint64_t(right) * bits + 7) / 8 > surface_->totalSize) {
                    break;
                }
                for (int64_t x = left; x < right; ++x) {
                    if (bits >= 8) {
                        std::memcpy(base + row + x * bytes, texel.data(), bytes);
                    } else {
                        // At 1 bit per element, x = 10 is bit 2 of byte 1; pack gets the bit
                        // offset because neighbouring elements share the byte.
                        const uint64_t bit = uint64_t(x) * bits;
                        format.pack(color.data(), bit % 8, base + row + bit / 8);
                    }
                }
            }
        }
    }
    UnlockUnlessKept();
    return true;
}

// Packs one element in the format's own layout; it stays all zeros for a format below 8 or above
// 128 bits, or one without a pack function.
std::array<std::byte, 16> Subresource::ClearElement(const FormatRecord& format, const ClearRecord& record) {
    std::array<float, 4> color;
    std::memcpy(color.data(), record.values.data(), sizeof color);
    std::array<std::byte, 16> element{};
    if (format.bitsPerElement >= 8 && format.bitsPerElement <= 128 && format.pack) {
        format.pack(color.data(), 0, element.data());
    }
    return element;
}

// The buffer holds the rows of the box from its offset on, at the row and slice pitch that the record gives.
bool Subresource::FillFromBuffer(const ClearRecord& record, const FormatRecord& format, std::byte* base,
                                 uint32_t rowPitch, uint32_t depthPitch) {
    // The record holds the buffer as const, but it has to be locked and unlocked; its bytes are
    // only read.
    Subresource* buffer = const_cast<Subresource*>(record.buffer);
    // Having nothing to copy counts as success, so that Clear reports no error.
    if (!buffer || record.boxCount == 0) {
        return true;
    }
    uint32_t bufferRow = 0;
    uint32_t bufferSlice = 0;
    const std::byte* data = buffer->Lock(kLockRead, bufferRow, bufferSlice);
    if (!data) {
        return false;
    }
    const ClearBox& box = record.boxes[0];
    const uint32_t bits = std::max(format.bitsPerElement, 8u);
    // An inverted box gives an extent of 0 here rather than a huge unsigned number.
    const RowExtent extent = {.width = static_cast<uint32_t>(std::max(box.right - box.left, 0)),
                              .height = static_cast<uint32_t>(std::max(box.bottom - box.top, 0)),
                              .depth = static_cast<uint32_t>(std::max(box.back - box.front, 0))};
    const uint32_t sourceRow = record.values[ClearRecord::kRowPitchWord];
    const uint32_t sourceSlice = record.values[ClearRecord::kSlicePitchWord];
    const uint64_t rowBytes = uint64_t{extent.width} * bits / 8;
    const uint64_t available = buffer->Surface().totalSize;
    // Row by row, so that rows beyond the end of either side are left out.
    for (uint32_t z = 0; z < extent.depth; ++z) {
        for (uint32_t y = 0; y < extent.height; ++y) {
            const uint64_t source = record.bufferOffset + uint64_t{z} * sourceSlice + uint64_t{y} * sourceRow;
            const RowLayout to = {.rowPitch = rowPitch,
                                  .slicePitch = depthPitch,
                                  .x = static_cast<uint32_t>(box.left),
                                  .y = static_cast<uint32_t>(box.top) + y,
                                  .z = static_cast<uint32_t>(box.front) + z};
            // Worked out for the bounds check only, as CopyRows gets the position through `to`. At
            // 32 bits per element and a row pitch of 256, x = 4 and y = 2 in slice 0 give 512 + 16
            // = 528.
            const uint64_t target = uint64_t{to.z} * depthPitch + uint64_t{to.y} * rowPitch + uint64_t{to.x} * bits / 8;
            if (source + rowBytes > available || target + rowBytes > surface_->totalSize) {
                continue;
            }
            CopyRows(reinterpret_cast<uint8_t*>(base), to, reinterpret_cast<const uint8_t*>(data + source), {},
                     {.width = extent.width, .height = 1, .depth = 1}, bits);
        }
    }
    // Only the source is unlocked here; CpuClear locked the target and unlocks it after this
    // returns.
    buffer->UnlockUnlessKept();
    return true;
}

// Merges the new access into the recorded one: a read after a write, or a write after a read,
// gives kAccessBoth, which no later call here takes back. An unknown state leaves the record as it
// was.
void Subresource::SetAccessState(uint32_t state) {
    const uint32_t current = AccessState();
    if (current == kAccessBoth) {
        return;
    }
    // Called while `flags_` still holds the earlier state, and no longer called once both accesses
    // are recorded.
    OnAccessState(state);
    uint32_t next = current;
    if (state == kAccessBoth) {
        next = kAccessBoth;
    } else if (state == kAccessRead) {
        next = current == kAccessWritten ? kAccessBoth : kAccessRead;
    } else if (state == kAccessWritten) {
        next = current == kAccessRead ? kAccessBoth : kAccessWritten;
    }
    flags_ = (flags_ & ~kAccessMask) | next << kAccessShift;
}

}  // namespace yub
