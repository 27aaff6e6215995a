// Every copy between subresources becomes one descriptor and goes through CopyRegion, which settles the box units
// and hands the descriptor to the hardware layer's copy hook.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/memory/row_copy.h"
#include "support/bits.h"

namespace yub {
namespace {

const FormatRecord& FormatOf(const DeviceBase& device, ddi::DxgiFormat format) {
    return (*device.Device().Formats())[format];
}

bool IsCompressed(const DeviceBase& device, ddi::DxgiFormat format) {
    return FormatOf(device, format).flags.Has(FormatFlag::Compressed);
}

bool Overlap(const ddi::Box& a, const ddi::Box& b) {
    return !(a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top || a.back <= b.front ||
             b.back <= a.front);
}

ddi::Box WholeBox(const SurfaceDesc& surface) {
    return {0, 0, 0, surface.width, surface.height, surface.depth};
}

// Lock flags of a CPU copy.
uint32_t CopyLockFlags(const Subresource& subresource) {
    return subresource.Surface().flags & SurfaceDesc::kTiled ? Subresource::kLockTiled : 0;
}

}  // namespace

void DeviceBase::CopyRegion(CopyDesc& copy) {
    NoteDrawWrites();
    Subresource& destination = *copy.destination;
    const ddi::DxgiFormat destinationFormat = destination.Surface().format;
    constexpr uint32_t kFastPathBlockers = CopyDesc::kFiltered | CopyDesc::kDestinationFloat | CopyDesc::kSourceFloat;
    // A buffer copied within itself takes the regular path, which copies overlapping boxes whole.
    if (copy.source && copy.source != copy.destination && copy.source->IsBuffer() &&
        !(copy.flags & kFastPathBlockers)) {
        const FormatFlags to = FormatOf(*this, destination.Resource().Description().format).flags;
        const FormatFlags from = FormatOf(*this, copy.source->Resource().Description().format).flags;
        if (!to.Has(FormatFlag::Compressed) && to.Has(FormatFlag::Depth) == from.Has(FormatFlag::Depth) &&
            to.Has(FormatFlag::Stencil) == from.Has(FormatFlag::Stencil)) {
            CopyFromBuffer(copy, to);
            return;
        }
    }
    if (IsCompressed(*this, destinationFormat)) {
        copy.destinationBox = FormatTable::BoxToBlockUnits(copy.destinationBox);
    } else if (PacksTwoPixels(destinationFormat) && (copy.destinationBox.right & 1)) {
        ++copy.destinationBox.right;
    }
    const ddi::DxgiFormat sourceFormat =
        (copy.flags & CopyDesc::kFromCpu) || !copy.source ? destinationFormat : copy.source->Surface().format;
    copy.sourceBox = Device().Formats()->AdjustCopyBox(sourceFormat, copy.sourceBox);
    if (copy.source) {
        copy.source->MarkUsed();
    }
    if (!HasConditionObject()) {
        copy.flags &= ~CopyDesc::kConditional;
    }
    CopyRegionHook(copy);
    destination.SetClearState(Subresource::ClearState::Written);
}

// A buffer goes into a texture as a fill of the destination box from the buffer's memory.
void DeviceBase::CopyFromBuffer(const CopyDesc& copy, FormatFlags destinationFlags) {
    const Subresource& buffer = *copy.source;
    Subresource& destination = *copy.destination;
    const uint64_t address = buffer.GpuAddress() + copy.sourceBox.left;
    ClearRecord record;
    record.flags = ClearRecord::kFromBuffer |
                   ((copy.flags & CopyDesc::kConditional) && HasConditionObject() ? ClearRecord::kConditional : 0);
    record.values[ClearRecord::kAddressLowWord] = Low32(address);
    record.values[ClearRecord::kAddressHighWord] = High32(address);
    if (destinationFlags.Has(FormatFlag::Depth) || destinationFlags.Has(FormatFlag::Stencil)) {
        record.values[ClearRecord::kPartsWord] =
            (destinationFlags.Has(FormatFlag::Depth) ? ClearRecord::kDepth : 0) |
            (destinationFlags.Has(FormatFlag::Stencil) ? ClearRecord::kStencil : 0);
    } else {
        record.values[ClearRecord::kRowPitchWord] = destination.Surface().rowPitch;
        record.values[ClearRecord::kSlicePitchWord] = static_cast<uint32_t>(destination.Surface().slicePitch);
    }
    const ddi::Box& to = copy.destinationBox;
    ClearBox box = {static_cast<int32_t>(to.left),  static_cast<int32_t>(to.top),    static_cast<int32_t>(to.front),
                    static_cast<int32_t>(to.right), static_cast<int32_t>(to.bottom), static_cast<int32_t>(to.back)};
    record.boxes = &box;
    record.boxCount = 1;
    record.format = destination.Resource().Description().format;
    record.buffer = &buffer;
    record.bufferOffset = copy.sourceBox.left;
    destination.Clear(record);
}

// The copy runs on the CPU through mappings of both sides, once the GPU has finished with the memory. Every size is
// taken in 64 bits, so that no box or pitch from outside can make the copy reach past either side.
HResult DeviceBase::CopyBuffer(const BufferCopyDesc& copy) {
    if (!copy.subresource || !copy.memory) {
        return kInvalidArg;
    }
    Subresource& subresource = *copy.subresource;
    const SurfaceDesc& surface = subresource.Surface();
    const ddi::Box& box = copy.box;
    if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back || box.right > surface.width ||
        box.bottom > std::max(surface.height, 1u) || box.back > std::max(surface.depth, 1u)) {
        return kInvalidArg;
    }
    const uint32_t bits = std::max(FormatOf(*this, surface.format).bitsPerElement, 8u);
    const RowExtent extent = {
        .width = box.right - box.left, .height = box.bottom - box.top, .depth = box.back - box.front};
    const uint64_t rowBytes = uint64_t{extent.width} * (bits / 8);
    const uint64_t rowPitch = copy.rowPitch != 0 ? copy.rowPitch : rowBytes;
    const uint64_t slicePitch = copy.slicePitch != 0 ? copy.slicePitch : rowPitch * extent.height;
    const uint64_t span = (extent.depth - 1) * slicePitch + (extent.height - 1) * rowPitch + rowBytes;
    if (rowPitch < rowBytes || slicePitch < rowPitch * (extent.height - 1) + rowBytes || rowPitch > UINT32_MAX ||
        slicePitch > UINT32_MAX || copy.offset > copy.memory->GetSize() ||
        span > copy.memory->GetSize() - copy.offset) {
        return kInvalidArg;
    }

    NoteDrawWrites();
    const bool toMemory = copy.flags & BufferCopyDesc::kToMemory;
    copy.memory->Wait();
    std::byte* memory = copy.memory->Map(MapFlags{});
    if (!memory) {
        return kFail;
    }
    uint32_t surfaceRow = 0;
    uint32_t surfaceSlice = 0;
    std::byte* texels = subresource.Lock(CopyLockFlags(subresource) | (toMemory ? Subresource::kLockRead : 0),
                                         surfaceRow, surfaceSlice);
    if (!texels) {
        copy.memory->Unmap();
        return kFail;
    }
    const RowLayout surfaceLayout = {
        .rowPitch = surfaceRow, .slicePitch = surfaceSlice, .x = box.left, .y = box.top, .z = box.front};
    const RowLayout memoryLayout = {.rowPitch = static_cast<uint32_t>(rowPitch),
                                    .slicePitch = static_cast<uint32_t>(slicePitch)};
    auto* linear = reinterpret_cast<uint8_t*>(memory + copy.offset);
    auto* image = reinterpret_cast<uint8_t*>(texels);
    if (toMemory) {
        CopyRows(linear, memoryLayout, image, surfaceLayout, extent, bits);
    } else {
        CopyRows(image, surfaceLayout, linear, memoryLayout, extent, bits);
    }
    subresource.UnlockUnlessKept();
    copy.memory->Unmap();
    if (toMemory) {
        subresource.MarkUsed();
    } else {
        subresource.SetClearState(Subresource::ClearState::Written);
    }
    return kOk;
}

// The CPU copy of the device base, for a hardware layer that copies nothing on the GPU.
void DeviceBase::CpuCopyRegion(const CopyDesc& copy) {
    Subresource& destination = *copy.destination;
    uint32_t destinationRow = 0;
    uint32_t destinationSlice = 0;
    std::byte* target = destination.Lock(CopyLockFlags(destination), destinationRow, destinationSlice);
    const std::byte* source = nullptr;
    uint32_t sourceRow = 0;
    uint32_t sourceSlice = 0;
    bool sourceLocked = false;
    if (copy.flags & CopyDesc::kFromCpu) {
        if (copy.cpuSource) {
            source = static_cast<const std::byte*>(copy.cpuSource->data);
            sourceRow = copy.cpuSource->rowPitch;
            sourceSlice = copy.cpuSource->depthPitch;
        }
    } else if (copy.source == &destination) {
        source = target;
        sourceRow = destinationRow;
        sourceSlice = destinationSlice;
    } else if (copy.source && !(copy.flags & CopyDesc::kFromCpu)) {
        source = copy.source->Lock(CopyLockFlags(*copy.source) | Subresource::kLockRead, sourceRow, sourceSlice);
        sourceLocked = source != nullptr;
    }
    bool copied = false;
    if (target && source) {
        const uint32_t bits = std::max(FormatOf(*this, destination.Surface().format).bitsPerElement, 8u);
        const ddi::Box& from = copy.sourceBox;
        const ddi::Box& to = copy.destinationBox;
        const RowExtent extent = {.width = std::min(from.right - from.left, to.right - to.left),
                                  .height = std::min(from.bottom - from.top, to.bottom - to.top),
                                  .depth = std::min(from.back - from.front, to.back - to.front)};
        // A depth-stencil side laid out plane by plane keeps the depth in elements of its own size, and the stencil in
        // a plane of bytes after it; a side of elements (CPU data among them) keeps both in each element of the
        // format's size.
        const SurfaceDesc& targetSurface = destination.Surface();
        const SurfaceDesc* sourceSurface = (copy.flags & CopyDesc::kFromCpu) ? nullptr : &copy.source->Surface();
        auto inPlanes = [&](const SurfaceDesc& surface) {
            return surface.secondPlaneSize != 0 && FormatOf(*this, surface.format).flags.Has(FormatFlag::Stencil);
        };
        const bool targetPlanes = inPlanes(targetSurface);
        const bool sourcePlanes = sourceSurface && inPlanes(*sourceSurface);
        const uint32_t targetBits = targetPlanes ? targetSurface.bitsPerElement : bits;
        const uint32_t sourceBits = sourcePlanes ? sourceSurface->bitsPerElement : bits;
        const RowLayout targetLayout = {
            .rowPitch = destinationRow, .slicePitch = destinationSlice, .x = to.left, .y = to.top, .z = to.front};
        const RowLayout sourceLayout = {
            .rowPitch = sourceRow, .slicePitch = sourceSlice, .x = from.left, .y = from.top, .z = from.front};
        auto* targetBytes = reinterpret_cast<uint8_t*>(target);
        const auto* sourceBytes = reinterpret_cast<const uint8_t*>(source);
        // Rows of like elements, through a packed copy of the source box where the boxes overlap, so that no row is
        // read after it was written.
        auto copyRows = [&](uint8_t* into, const RowLayout& intoLayout, const uint8_t* out, const RowLayout& outLayout,
                            uint32_t elementBits) {
            if (!(copy.flags & CopyDesc::kOverlapping)) {
                CopyRows(into, intoLayout, out, outLayout, extent, elementBits);
                return true;
            }
            const uint32_t rowBytes = extent.width * elementBits / 8;
            HeapVector<uint8_t> staging;
            if (!staging.Resize(size_t{rowBytes} * extent.height * extent.depth)) {
                return false;
            }
            const RowLayout packed = {.rowPitch = rowBytes, .slicePitch = rowBytes * extent.height};
            CopyRows(staging.data(), packed, out, outLayout, extent, elementBits);
            CopyRows(into, intoLayout, staging.data(), packed, extent, elementBits);
            return true;
        };
        // The byte of element (x, y, z) of the box in a layout of elements of `elementBits` bits.
        auto at = [](const RowLayout& layout, uint32_t x, uint32_t y, uint32_t z, uint32_t elementBits) {
            return uint64_t{layout.z + z} * layout.slicePitch + uint64_t{layout.y + y} * layout.rowPitch +
                   uint64_t{layout.x + x} * (elementBits / 8);
        };
        auto planeLayout = [](const SurfaceDesc& surface, const RowLayout& layout) {
            const SurfaceDesc plane = StencilPlaneOf(surface);
            return RowLayout{.rowPitch = plane.rowPitch,
                             .slicePitch = static_cast<uint32_t>(plane.slicePitch),
                             .x = layout.x,
                             .y = layout.y,
                             .z = layout.z};
        };
        if (targetBits == sourceBits) {
            copied = copyRows(targetBytes, targetLayout, sourceBytes, sourceLayout, targetBits);
        } else {
            // The depth part of each element, at the smaller side's element size: the two sides are of two
            // resources, so they do not overlap.
            const uint32_t depthBytes = std::min(targetBits, sourceBits) / 8;
            for (uint32_t z = 0; z < extent.depth; ++z) {
                for (uint32_t y = 0; y < extent.height; ++y) {
                    for (uint32_t x = 0; x < extent.width; ++x) {
                        std::memcpy(targetBytes + at(targetLayout, x, y, z, targetBits),
                                    sourceBytes + at(sourceLayout, x, y, z, sourceBits), depthBytes);
                    }
                }
            }
            copied = true;
        }
        if (copied && targetPlanes && sourcePlanes) {
            copied =
                copyRows(targetBytes + targetSurface.secondPlaneOffset, planeLayout(targetSurface, targetLayout),
                         sourceBytes + sourceSurface->secondPlaneOffset, planeLayout(*sourceSurface, sourceLayout), 8);
        } else if (targetPlanes != sourcePlanes) {
            // The stencil byte of each element to or from the plane, as the copies on the GPU map them.
            const RowLayout plane =
                targetPlanes ? planeLayout(targetSurface, targetLayout) : planeLayout(*sourceSurface, sourceLayout);
            const uint64_t planeOffset =
                targetPlanes ? targetSurface.secondPlaneOffset : sourceSurface->secondPlaneOffset;
            const uint32_t elementBits = targetPlanes ? sourceBits : targetBits;
            const RowLayout& elements = targetPlanes ? sourceLayout : targetLayout;
            const uint32_t byte = StencilByteOfElement(elementBits);
            for (uint32_t z = 0; z < extent.depth; ++z) {
                for (uint32_t y = 0; y < extent.height; ++y) {
                    for (uint32_t x = 0; x < extent.width; ++x) {
                        const uint64_t inPlane = planeOffset + at(plane, x, y, z, 8);
                        const uint64_t inElement = at(elements, x, y, z, elementBits) + byte;
                        if (targetPlanes) {
                            targetBytes[inPlane] = sourceBytes[inElement];
                        } else {
                            targetBytes[inElement] = sourceBytes[inPlane];
                        }
                    }
                }
            }
        }
    }
    if (target) {
        destination.UnlockUnlessKept();
    }
    if (sourceLocked) {
        copy.source->UnlockUnlessKept();
    }
    // A side that could not be locked, or a staging copy that could not be had, loses the copy: the runtime hears of
    // it, as the copy answers nothing. A copy from the CPU without its data had nothing to copy.
    if (!copied && (!(copy.flags & CopyDesc::kFromCpu) || copy.cpuSource)) {
        ReportError(kOutOfMemory);
    }
}

void DeviceBase::FullCopyBoxes(CopyDesc& copy) {
    const SurfaceDesc& to = copy.destination->Surface();
    copy.destinationBox = {0, 0, 0, to.allocatedWidth, to.allocatedHeight, to.allocatedDepth};
    if (copy.source) {
        const SurfaceDesc& from = copy.source->Surface();
        copy.sourceBox = {0, 0, 0, from.allocatedWidth, from.allocatedHeight, from.allocatedDepth};
    }
}

// A copy of the multimedia library's resources is the library's when it takes it.
bool DeviceBase::SkipsCopy(DeviceResource& destination, DeviceResource& source,
                           const std::function<bool(KwoDevice&)>& libraryCopy) {
    if (source.LacksBacking() || destination.LacksBacking()) {
        return true;
    }
    if (policies_.Has(ResourcePolicy::KeepFlaggedFromDraws) && (source.Flags() & resource_flag::kFlagged) &&
        !(destination.Flags() & resource_flag::kFlagged)) {
        return true;
    }
    if ((source.State() | destination.State()) & DeviceResource::kMultimedia) {
        // Only a library device that exists already is asked; a copy makes none.
        KwoDevice* kwo = kwoDeviceReady_.load(std::memory_order_acquire);
        return kwo && libraryCopy(*kwo);
    }
    return false;
}

uint32_t DeviceBase::CopyFlags(const DeviceResource& destination, const DeviceResource& source) const {
    constexpr uint32_t kNoRegularCopies = 1 << 28;
    const bool primaryInvolved = (destination.Description().flags | source.Description().flags) & desc_flag::kPrimary;
    const bool regular = !((Device().RuntimeCreateFlags() & kNoRegularCopies) && primaryInvolved);
    return CopyDesc::kConditional | (regular ? CopyDesc::kRegularPath : 0);
}

void DeviceBase::CopyTextureRegion(DeviceResource* destination, uint32_t destinationIndex, uint32_t x, uint32_t y,
                                   uint32_t z, DeviceResource* source, uint32_t sourceIndex, const ddi::Box* box) {
    const auto libraryCopy = [&](KwoDevice& kwo) {
        const std::array<uint32_t, 4> words = {destinationIndex, x, y, z};
        return kwo.CopyRegion(source, words, destination, sourceIndex, box);
    };
    if (!destination || !source || SkipsCopy(*destination, *source, libraryCopy)) {
        return;
    }
    Subresource* to = destination->GetSubresource(destinationIndex);
    Subresource* from = source->GetSubresource(sourceIndex);
    if (!to || !from) {
        return;
    }
    CopyDesc copy;
    copy.destination = to;
    copy.source = from;
    copy.flags = CopyFlags(*destination, *source);
    copy.sourceBox = box ? *box : WholeBox(from->Surface());
    const ddi::Box& s = copy.sourceBox;
    uint32_t width = s.right - s.left;
    uint32_t height = s.bottom - s.top;
    const bool fromCompressed = IsCompressed(*this, from->Surface().format);
    const bool toCompressed = IsCompressed(*this, to->Surface().format);
    // A block of a compressed format covers this many texels each way, and copies as one element.
    constexpr uint32_t kBlockSide = 4;
    if (fromCompressed && !toCompressed) {
        width = s.right / kBlockSide - s.left / kBlockSide;
        height = s.bottom / kBlockSide - s.top / kBlockSide;
    } else if (toCompressed && !fromCompressed) {
        width *= kBlockSide;
        height *= kBlockSide;
    }
    copy.destinationBox = {x, y, z, x + width, y + height, z + (s.back - s.front)};
    if (to == from && Overlap(copy.destinationBox, copy.sourceBox)) {
        copy.flags |= CopyDesc::kOverlapping;
    }
    copy.word = 1;
    CopyDesc second = copy;
    CopyRegion(copy);
    if (displayModeSwitch_ == 1 && source->Description().IsPlanar() && destination->Description().IsPlanar() &&
        destination->Description().IsPrimary()) {
        CopySecondPlanes(second, *source, *destination);
    }
}

void DeviceBase::CopySecondPlanes(CopyDesc& copy, const DeviceResource& source, const DeviceResource& destination) {
    const SurfaceDesc& from = copy.source->Surface();
    const SurfaceDesc& to = copy.destination->Surface();
    const uint32_t fromRow = from.secondPlaneRow;
    const uint32_t toRow = to.secondPlaneRow;
    static_cast<void>(source);
    static_cast<void>(destination);
    copy.sourceBox = {0, fromRow, copy.sourceBox.front, from.width, fromRow + from.height, copy.sourceBox.back};
    copy.destinationBox = {0, toRow, copy.destinationBox.front, to.width, toRow + to.height, copy.destinationBox.back};
    CopyRegion(copy);
}

void DeviceBase::CopyResource(DeviceResource* destination, DeviceResource* source) {
    const auto libraryCopy = [&](KwoDevice& kwo) { return kwo.Copy(source, destination); };
    if (!destination || !source || SkipsCopy(*destination, *source, libraryCopy)) {
        return;
    }
    const uint32_t flags = CopyFlags(*destination, *source);
    const uint32_t count = std::min(source->SubresourceCount(), destination->SubresourceCount());
    for (uint32_t index = 0; index < count; ++index) {
        CopyDesc copy;
        copy.destination = destination->GetSubresource(index);
        copy.source = source->GetSubresource(index);
        copy.flags = flags;
        copy.word = 1;
        copy.destinationBox = WholeBox(copy.destination->Surface());
        copy.sourceBox = WholeBox(copy.source->Surface());
        CopyRegion(copy);
    }
}

void DeviceBase::ResolveSubresource(DeviceResource* destination, uint32_t destinationIndex, DeviceResource* source,
                                    uint32_t sourceIndex, uint32_t format) {
    Subresource* to = destination ? destination->GetSubresource(destinationIndex) : nullptr;
    Subresource* from = source ? source->GetSubresource(sourceIndex) : nullptr;
    if (!to || !from) {
        return;
    }
    ResolveRecord record = {.conditional = HasConditionObject() ? 1u : 0u,
                            .destination = to,
                            .source = from,
                            .format = static_cast<ddi::DxgiFormat>(format)};
    NoteDrawWrites();
    ResolveHook(record);
    to->SetClearState(Subresource::ClearState::Written);
}

void DeviceBase::ResolveInternal(ResolveRecord& record) {
    if (!HasConditionObject()) {
        record.conditional &= ~1u;
    }
    NoteDrawWrites();
    ResolveHook(record);
    record.destination->SetClearState(Subresource::ClearState::Written);
}

uint32_t DeviceBase::PresentCopy(const PresentCopyRecord* record) {
    if (!record || !record->source || !record->destination) {
        return 0;
    }
    DeviceResource& source = *record->source;
    DeviceResource& destination = *record->destination;
    const bool presenting = record->flags & PresentCopyRecord::kPresent;
    if (presenting) {
        MarkPresentSource(source, record->sourceIndex);
    }
    bool copies = true;
    if (policies_.Has(ResourcePolicy::RefuseFlaggedPresents) && presenting) {
        copies = false;
    } else if (policies_.Has(ResourcePolicy::KeepFlaggedFromDraws)) {
        copies = !(source.Flags() & resource_flag::kFlagged) || (destination.Flags() & resource_flag::kFlagged);
    }
    Subresource* from = source.GetSubresource(record->sourceIndex);
    Subresource* to = destination.GetSubresource(record->destinationIndex);
    if (copies && from && to) {
        const SurfaceDesc& surface = from->Surface();
        const ddi::Rect& rect = record->sourceRect;
        const bool whole = (record->flags & PresentCopyRecord::kWholeSource) ||
                           (rect.left == 0 && rect.top == 0 && static_cast<uint32_t>(rect.right) >= surface.width &&
                            static_cast<uint32_t>(rect.bottom) >= surface.height);
        if (whole && (record->flags & PresentCopyRecord::kFilterFree) &&
            !(record->flags & PresentCopyRecord::kScaling) && record->word == 1) {
            ResolveRecord resolve = {.destination = to, .source = from, .format = destination.Description().format};
            ResolveInternal(resolve);
        } else {
            const ddi::Rect& target = record->destinationRect;
            CopyDesc copy;
            copy.destination = to;
            copy.source = from;
            copy.destinationBox = {static_cast<uint32_t>(target.left),  static_cast<uint32_t>(target.top),    0,
                                   static_cast<uint32_t>(target.right), static_cast<uint32_t>(target.bottom), 1};
            copy.sourceBox = whole ? WholeBox(surface)
                                   : ddi::Box{static_cast<uint32_t>(rect.left),  static_cast<uint32_t>(rect.top),    0,
                                              static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom), 1};
            copy.flags = CopyDesc::kPresent | (record->flags & PresentCopyRecord::kFiltered ? CopyDesc::kFiltered : 0);
            const bool sourceFloat = FormatOf(*this, source.Description().format).flags.Has(FormatFlag::Float);
            const bool destinationFloat =
                FormatOf(*this, destination.Description().format).flags.Has(FormatFlag::Float);
            if (sourceFloat != destinationFloat) {
                copy.flags |= sourceFloat ? CopyDesc::kSourceFloat : CopyDesc::kDestinationFloat;
            }
            copy.word = record->word;
            CopyDesc second = copy;
            CopyRegion(copy);
            if (source.Description().IsPlanar() && destination.Description().IsPlanar()) {
                CopySecondPlanes(second, source, destination);
            }
        }
    }
    if (presenting) {
        FrameTick();
    }
    return 0;
}

void DeviceBase::MarkPresentSource(DeviceResource& resource, uint32_t index) {
    if (!Settings().markPresentSource) {
        return;
    }
    Subresource* subresource = resource.GetSubresource(index);
    if (!subresource) {
        return;
    }
    // A corner of 16 by 16 texels, red, or cyan where the memory lies at addresses of the driver's own.
    constexpr uint32_t kOne = std::bit_cast<uint32_t>(1.0f);
    ClearBox box = {0, 0, 0, 16, 16, 1};
    ClearRecord record;
    record.values = memoryManager_ && memoryManager_->UsesGpuVa() ? std::array<uint32_t, 4>{0, kOne, kOne, 0}
                                                                  : std::array<uint32_t, 4>{kOne, 0, 0, 0};
    record.boxes = &box;
    record.boxCount = 1;
    record.format = resource.Description().format;
    subresource->Clear(record);
}

}  // namespace yub
