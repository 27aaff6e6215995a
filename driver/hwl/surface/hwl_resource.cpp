#include "driver/hwl/surface/hwl_resource.h"

#include <algorithm>

#include "driver/core/sample_count.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "support/not_built.h"

// Which metadata a resource carries, the surfaces that hold it, and the work that makes them agree with the
// resource before it is used another way.
namespace yub {
namespace {

// The tile modes whose colour resources may carry compression metadata.
constexpr uint32_t kFirstCompressibleTileMode = 4;
constexpr uint32_t kLastCompressibleTileMode = 17;

bool CompressibleTileMode(uint32_t mode) {
    return mode >= kFirstCompressibleTileMode && mode <= kLastCompressibleTileMode;
}

}  // namespace

uint32_t HwlArrayModeOf(uint32_t tileMode) {
    // Tile modes whose array mode has the same number, the three that are renumbered {tile mode, array mode}, and
    // the array mode of every other tile mode.
    constexpr std::array<uint32_t, 7> kSameNumber = {0, 2, 3, 4, 7, 12, 13};
    constexpr std::array<std::array<uint32_t, 2>, 3> kRenumbered = {{{16, 8}, {17, 14}, {21, 5}}};
    constexpr uint32_t kOtherArrayMode = 1;
    if (std::ranges::find(kSameNumber, tileMode) != kSameNumber.end()) {
        return tileMode;
    }
    for (const auto& [mode, arrayMode] : kRenumbered) {
        if (mode == tileMode) {
            return arrayMode;
        }
    }
    return kOtherArrayMode;
}

HwlResource::HwlResource(HwlDevice& device, const HwlResourceDesc& resource, const HwlMetadataLayout& layout)
    : device_(device), resource_(resource), layout_(layout) {
    if (layout.flags & HwlMetadataLayout::MetadataEnabled) {
        status_ |= MetadataEnabled;
    }
    // Where the driver turns all metadata off, none is made anyway.
    if ((resource.descFlagByte & HwlResourceDesc::kMetadataOptional) && !device.ChipSettings().disableCompression &&
        !(resource.creationFlags & HwlResourceDesc::kKeepMetadata)) {
        status_ |= ForcedOff;
    }
}

HwlResource::~HwlResource() {
    Delete(c_);
    Delete(a_);
    Delete(b_);
    Delete(d_);
}

void HwlResource::DecideMetadata(HwlMetadataLayout& layout, const HwlDevice& device, const HwlResourceDesc& resource) {
    const HwlChipSettings& s = device.ChipSettings();
    layout.arrayMode = HwlArrayModeOf(layout.tileMode);
    auto enable = [&](bool on) {
        layout.flags =
            on ? layout.flags | HwlMetadataLayout::MetadataEnabled : layout.flags & ~HwlMetadataLayout::MetadataEnabled;
    };
    if (resource.flags & HwlResourceDesc::kDepth) {
        enable(s.depthMetadata);
        return;
    }
    if (!(layout.flags & HwlMetadataLayout::MetadataMayDrop)) {
        enable(false);
        return;
    }
    bool qualifies = resource.surface.samples > 1;
    if (!qualifies) {
        qualifies = (resource.metadataRequest & HwlResourceDesc::kRequestFastClear) ||
                    ((resource.metadataRequest & HwlResourceDesc::kRequestCompression) &&
                     CompressibleTileMode(layout.tileMode));
    }
    enable(qualifies && s.colorMetadata);
}

template <typename Surface>
HResult HwlResource::Make(Surface*& surface) {
    surface = New<Surface>(device_, *this).release();
    if (!surface) {
        return kOutOfMemory;
    }
    return surface->Init();
}

HResult HwlResource::CreateMetadata() {
    if (!(status_ & MetadataEnabled) || (status_ & ForcedOff)) {
        return kOk;
    }
    const HwlChipSettings& s = device_.ChipSettings();
    const uint32_t samples = resource_.surface.samples;
    if (IsDepth()) {
        if (const HResult result = Make(c_); Failed(result)) {
            return result;
        }
        if ((resource_.flags & HwlResourceDesc::kMayFastClear) && IsMultisampled(samples) && s.hierarchicalStencil &&
            s.stencilCompression) {
            if (const HResult result = Make(b_); Failed(result)) {
                return result;
            }
        }
        status_ &= ~kNeedsClear;
    } else {
        const bool wantsD = (resource_.metadataRequest & HwlResourceDesc::kRequestCompression) &&
                            CompressibleTileMode(layout_.tileMode);
        if (IsMultisampled(samples) || !wantsD) {
            if (const HResult result = Make(a_); Failed(result)) {
                return result;
            }
        }
        if (IsMultisampled(samples)) {
            if (const HResult result = Make(b_); Failed(result)) {
                return result;
            }
        }
        if (wantsD) {
            const HResult result = Make(d_);
            // A resource that the library gives no compression metadata goes without.
            if (result == kFail) {
                Delete(std::exchange(d_, nullptr));
            } else if (Failed(result)) {
                return result;
            }
        }
        status_ |= kNeedsClear;
    }
    bDone_ = !(status_ & kNeedsClear);
    return kOk;
}

uint32_t HwlResource::InitMetadata(const HwlMetadataInitRequest& request) {
    if (layout_.flags & HwlMetadataLayout::Buffer) {
        FillBuffer(request);
        return 0;
    }
    const uint32_t result = IsDepth() ? InitDepthMetadata(request) : InitColorMetadata(request);
    if (result == 1 && (resource_.flags & HwlResourceDesc::kMayFastClear)) {
        device_.NoteMetadataFastClear();
    }
    const ddi::Rect& r = request.rect;
    if (r.left == 0 && r.top == 0 && r.right >= static_cast<int32_t>(layout_.width) &&
        r.bottom >= static_cast<int32_t>(layout_.height)) {
        wholeInitResult_ = result;
    }
    if (layout_.flags & HwlMetadataLayout::MetadataEnabled) {
        DropMetadataIfUnused();
    }
    return result;
}

// Every block of the surface that takes the clear says cleared (the mask's nibbles, or the compression metadata's
// clear code); then it records its clear words and writes them into the target slot that binds it.
uint32_t HwlResource::InitColorMetadata(const HwlMetadataInitRequest& request) {
    HwlMetadataClear clear = request.clear;
    if (clear.rects.empty()) {
        clear.rects = std::span(&request.rect, 1);
    }
    if (d_) {
        return d_->FastClear(clear) ? 1 : 0;
    }
    return a_ && a_->FastClear(clear) ? 1 : 0;
}

// The depth metadata records the clear values and, when it can hold every plane of the clear, the clear itself: each
// block then reads as cleared until it is drawn to or expanded.
uint32_t HwlResource::InitDepthMetadata(const HwlMetadataInitRequest& request) {
    if (!c_) {
        return 0;
    }
    HwlMetadataClear clear = request.clear;
    if (clear.rects.empty()) {
        clear.rects = std::span(&request.rect, 1);
    }
    if (!c_->SetClearValues(clear)) {
        return 0;
    }
    return c_->FillClear(clear, request.flags & HwlMetadataInitRequest::kWait) ? 1 : 0;
}

// The elements of the request are filled with its value on the GPU; the memory holds nothing else to keep.
void HwlResource::FillBuffer(const HwlMetadataInitRequest& request) {
    GpuMemoryObject* memory = resource_.memory;
    if (!memory || request.lastElement <= request.firstElement) {
        return;
    }
    const uint64_t offset = uint64_t{request.firstElement} * request.stride;
    const uint64_t dwords = uint64_t{request.lastElement - request.firstElement} * request.stride / 4;
    if (dwords == 0 || offset + dwords * 4 > memory->GetSize()) {
        return;
    }
    // Logged only: as the fills of the metadata surfaces.
    constexpr uint32_t kBufferFillFlush = 22;
    HwlCmdBuf& buffer = device_.Primary();
    const HwlCmdBuf::Unpredicated unpredicated(buffer);
    buffer.WriteDma(packets::DmaSpace::Memory, {memory, offset}, packets::DmaSpace::Data, {nullptr, request.clearValue},
                    dwords * 4, false);
    if (request.flags & HwlMetadataInitRequest::kWait) {
        const uint32_t id = buffer.SubmissionId();
        if (buffer.Flush(kBufferFillFlush)) {
            buffer.WaitIdle(id);
        }
    }
}

void HwlResource::MakeCoherent() {
    // Metadata that is not in use is cleared first where the chip asks for it; a clear that fails is asked for again
    // the next time.
    if (device_.ChipSettings().clearMetadataBeforeUse) {
        static_cast<void>(MakeMetadataCoherent());
    }
    HwlCmdBuf& buffer = device_.Primary();
    constexpr uint32_t kFirstLevelWithDepthFlush = 4;
    if (resource_.flags & HwlResourceDesc::kFlushBeforeUse) {
        buffer.WriteEventWrite(packets::EventType::CacheFlush);
        buffer.WriteEventWrite(packets::EventType::ColorFlush);
        if (ToUnderlying(device_.Device().Level()) >= kFirstLevelWithDepthFlush) {
            buffer.WriteEventWrite(packets::EventType::DepthFlush);
        }
    }
    constexpr uint32_t kSyncDwords = 5;
    buffer.Reserve(kSyncDwords, 1);
    GpuMemoryObject* memory = resource_.memory;
    buffer.WriteSurfaceSync(memory, packets::kFullCoherency, true, 0, memory ? memory->GetSize() : 0);
}

HResult HwlResource::MakeMetadataCoherent() {
    if ((status_ & kNeedsClear) == kNeedsClear) {
        return kOk;
    }
    YUB_RETURN_IF_FAILED(RequestMetadataClear());
    status_ |= kNeedsClear;
    return kOk;
}

void HwlResource::MarkMetadataValid() {
    if (b_) {
        bDone_ = true;
    }
    wholeInitResult_ = 0;
}

HResult HwlResource::RequestMetadataClear() {
    if (!b_ || bDone_) {
        return kOk;
    }
    // The stencil metadata of a depth resource starts from the resource's clear.
    if (!IsDepth()) {
        YUB_RETURN_IF_FAILED(b_->FillIdentity());
    }
    bDone_ = true;
    return kOk;
}

void HwlResource::DropMetadataIfUnused() {
    if (!(status_ & kNeedsClear) && !bDone_) {
        return;
    }
    if (!IsDepth() && resource_.surface.arraySize == 1 && wholeInitResult_ != 1 && !(d_ && d_->IsFastCleared())) {
        return;
    }
    bDone_ = false;
    status_ &= ~kNeedsClear;
}

void HwlResource::CopyMetadataState(HwlResource& destination, const HwlResource& source) {
    destination.wholeInitResult_ = source.wholeInitResult_;
    if (source.wholeInitResult_ != 1) {
        return;
    }
    if (destination.c_ && source.c_) {
        destination.c_->TakeClearState(*source.c_);
    }
    HwlColorClearMetadata* to = destination.d_ ? static_cast<HwlColorClearMetadata*>(destination.d_) : destination.a_;
    const HwlColorClearMetadata* from = source.d_ ? static_cast<const HwlColorClearMetadata*>(source.d_) : source.a_;
    if (to && from) {
        to->TakeClearState(*from);
    }
}

}  // namespace yub
