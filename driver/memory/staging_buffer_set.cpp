/*
 * Moves texture data through a CPU-mapped buffer that is filled from front to back and started
 * over when the rest is too small. UploadBox sends a whole box in one piece, while Transfer cuts
 * each slice into pieces that fit, for uploads and read-backs alike. Both take their bytes from
 * GetSpace and end in CopyWithFixup, which passes the copy to the device. The buffer's resource is
 * made on first use by EnsureResource, which has to come before GetSpace because nothing can be
 * mapped without it. Uploads and read-backs use separate records, each with its own write
 * position.
 */
#include "driver/memory/staging_buffer_set.h"

#include <algorithm>
#include <utility>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/device_cmd_buf.h"
#include "driver/device/formats/format_description.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/resource_records.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/memory_manager.h"
#include "driver/memory/memory_object.h"

namespace yub {
namespace {

// The device's map service fails, with this flag, rather than wait for the GPU.
constexpr uint32_t kMapServiceNoWait = 1 << 20;
// A map that could not be had at once waits after the recorded work went out.
constexpr FlushReason kFlushForMap = FlushReason::StagingMap;

// The second set attaches its command buffer to the internal operations too.
class SecondStagingBufferSet final : public StagingBufferSet {
public:
    using StagingBufferSet::StagingBufferSet;

    HResult Init(const std::array<const StagingDescriptor*, kSlotCount>& descriptors) override {
        // The base makes the buffers first; without an internal operations client the whole set
        // fails, and CreateSet then drops it.
        YUB_RETURN_IF_FAILED(StagingBufferSet::Init(descriptors));
        InternalOpClient* client = Device().InternalOps();
        return client ? client->AttachSecond() : kFail;
    }
};

template <typename Set>
UniquePtr<StagingBufferSet> CreateSet(DeviceBase& device, uint32_t record, const StagingDescriptor& descriptor) {
    UniquePtr<StagingBufferSet> set = New<Set>(device);
    std::array<const StagingDescriptor*, StagingBufferSet::kSlotCount> descriptors{};
    // Only this slot gets a descriptor; Init skips the null ones.
    descriptors[record] = &descriptor;
    if (set && Failed(set->Init(descriptors))) {
        set.reset();
    }
    return set;
}

}  // namespace

// No GPU memory is made here. A size below kMinimumSize is raised to it, so `size` may exceed what
// the descriptor asks for.
StagingBuffer::StagingBuffer(DeviceBase& owner, const StagingDescriptor& descriptor)
    : device(owner), size(std::max(descriptor.size, kMinimumSize)), wrapThreshold(descriptor.wrapThreshold) {
    if (descriptor.flags & StagingDescriptor::kKindFromDescriptor) {
        kindFromDescriptor = true;
    } else {
        defaultKind = true;
        // Looked at only for the default kind; together with kKindFromDescriptor the flag has no
        // effect.
        firstMapWithoutWait = descriptor.flags & StagingDescriptor::kFirstMapWithoutWait;
    }
}

StagingBuffer::~StagingBuffer() {
    Release();
}

// Makes the resource once, as a single row of `size` bytes that the CPU can read and write. Null
// means that creation failed, and the next call tries again.
DeviceResource* StagingBuffer::EnsureResource() {
    if (!resource) {
        SubresourceExtent extent;
        FillSubresourceExtents(1, 1, size, 1, 1, &extent);
        const ResourceRequest request = {.extents = &extent,
                                         .kind = ResourceKind::Buffer,
                                         .cpuAccess = cpu_access::kRead | cpu_access::kWrite,
                                         .mipLevels = 1,
                                         .arraySize = 1,
                                         .sampleCount = 1};
        resource = device.CreateResourceFromDesc(&request);
    }
    return resource;
}

// Success is judged by the address alone, and `out` starts empty for that reason. An earlier
// mapping is not ended here: GetSpace and MapForRead call Unmap first.
std::byte* StagingBuffer::Map(uint32_t flags) {
    if (!resource) {
        return nullptr;
    }
    MappedSubresource out{};
    device.MapResource(*resource, 0, MapType::Write, flags & kMapNoWait ? kMapServiceNoWait : 0, out);
    mapping = static_cast<std::byte*>(out.data);
    return mapping;
}

// May be called when nothing is mapped. The write position is kept, but without a mapping the next
// GetSpace starts again at the front.
void StagingBuffer::Unmap() {
    if (mapping && resource) {
        device.UnmapResource(*resource, 0);
    }
    mapping = nullptr;
}

// Hands out the next `bytes` of the buffer, first from what is left behind the write position and
// otherwise from the front after a new map. On failure `out` is empty. A request larger than the
// buffer fails before the mapping is touched.
HResult StagingBuffer::GetSpace(uint32_t bytes, uint32_t alignment, Space& out) {
    out = {};
    if (bytes > size) {
        return kFail;
    }
    // With the write position at 300 and an alignment of 256 the space starts at 512. The sum is
    // taken in 64 bits so that it cannot wrap near the top of the range, and the alignment need
    // not be a power of two.
    const uint64_t start =
        alignment > 1 ? (uint64_t{writePosition} + alignment - 1) / alignment * alignment : writePosition;
    if (mapping && start + bytes <= size) {
        out = {mapping + start, static_cast<uint32_t>(start)};
        writePosition = static_cast<uint32_t>(start + bytes);
        return kOk;
    }
    // The rest is too small or nothing is mapped. Addresses handed out earlier end here, so their
    // bytes must have been written by now.
    Unmap();
    // With `firstMapWithoutWait` a map that does not wait is tried first, and only its failure
    // costs a flush and a wait. Without it the waiting map is used straight away and nothing is
    // flushed here.
    if (!firstMapWithoutWait || !Map(kMapNoWait)) {
        // The GPU may still read the front: what was recorded goes first, then the map waits for it.
        if (firstMapWithoutWait && device.CmdBuf(CmdBufSlot::Main)) {
            device.CmdBuf(CmdBufSlot::Main)->Flush(kFlushForMap);
        }
        Map(0);
    }
    if (!mapping) {
        writePosition = 0;
        return kOutOfMemory;
    }
    // Offset 0 meets any alignment, so none is applied.
    out = {mapping, 0};
    writePosition = bytes;
    return kOk;
}

// Maps the buffer for the CPU to read what was copied into it, waiting if need be. Secondary
// devices are refused, as is a buffer whose resource was never made.
HResult StagingBuffer::MapForRead() {
    if (device.IsSecondary() || !resource) {
        return kFail;
    }
    Unmap();
    return Map(0) ? kOk : kFail;
}

void StagingBuffer::Release() {
    // Unmapping needs the resource, so it comes before the destruction.
    Unmap();
    if (resource) {
        device.DestroyResourceObject(std::exchange(resource, nullptr));
    }
    writePosition = 0;
}

// Offers the buffer's allocations to the kernel-mode driver, at most once until `offered` is
// cleared, as Reset does. Only buffers of the descriptor's kind take part.
void StagingBuffer::Offer() {
    if (!kindFromDescriptor || offered) {
        return;
    }
    // The mapping is given up before the memory is offered.
    Unmap();
    HeapVector<ddi::AllocationHandle> handles;
    for (uint32_t index = 0; resource && index < resource->SubresourceCount(); ++index) {
        const GpuMemoryObject* memory = resource->GetSubresource(index)->Allocation();
        const ddi::AllocationHandle handle = memory ? memory->GetAllocationHandle() : ddi::AllocationHandle{};
        // Subresources may lie in one allocation, so each handle is listed once. When the list
        // cannot grow, nothing is offered and `offered` stays false, so that a later call tries
        // again.
        if (handle && std::find(handles.begin(), handles.end(), handle) == handles.end() && !handles.PushBack(handle)) {
            return;
        }
    }
    constexpr uint32_t kOfferPriority = 2;
    if (GpuMemoryManager* manager = device.MemoryManager(); manager && !handles.empty()) {
        const ddi::OfferArgs args{nullptr, handles.data(), static_cast<uint32_t>(handles.size()), kOfferPriority};
        manager->Call(&ddi::DeviceCallbacks::offer, args);
    }
    // Set even when there was no handle to offer.
    offered = true;
}

UniquePtr<StagingBufferSet> StagingBufferSet::CreateUpload(DeviceBase& device) {
    const DriverSettings& settings = device.Settings();
    return CreateSet<StagingBufferSet>(
        device, kUploadRecord, {.size = settings.uploadStagingSize, .wrapThreshold = settings.uploadStagingChunkSize});
}

UniquePtr<StagingBufferSet> StagingBufferSet::CreateSecond(DeviceBase& device) {
    const DriverSettings& settings = device.Settings();
    // Without this feature the wrap threshold is 0, and FreeSpace then gives up a rest only when
    // it is too small for one group of rows.
    const bool secondEngine = device.QueryFeature2Extra();
    return CreateSet<SecondStagingBufferSet>(
        device, kSecondRecord,
        {.flags = StagingDescriptor::kFirstMapWithoutWait,
         .size = settings.secondUploadStagingSize,
         .wrapThreshold = secondEngine ? settings.secondUploadStagingChunkSize : 0});
}

// Makes a buffer for each slot that has a descriptor. A set without a single descriptor is a
// failure, as is a buffer that cannot be made; buffers made before that stay until the set is
// destroyed.
HResult StagingBufferSet::Init(const std::array<const StagingDescriptor*, kSlotCount>& descriptors) {
    bool any = false;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!descriptors[slot]) {
            continue;
        }
        records_[slot] = New<StagingBuffer>(device_, *descriptors[slot]);
        if (!records_[slot]) {
            return kFail;
        }
        any = true;
    }
    return any ? kOk : kFail;
}

// Gives the resources back but keeps the records, so that EnsureResource can make them anew.
void StagingBufferSet::Reset() {
    for (UniquePtr<StagingBuffer>& record : records_) {
        if (record) {
            record->Release();
            record->offered = false;
        }
    }
}

namespace {

// The copy word of a staging copy, with the device's condition when asked.
constexpr uint32_t kStagingCopy = CopyDesc::kRegularPath | CopyDesc::kFromCpu;

// The staging buffer's resource and the bytes of the copy in it, as the whole buffer seen as one row.
ddi::Box StagingBox(const StagingBufferSet::StagingCopy& copy) {
    const uint32_t rows = copy.box.bottom - copy.box.top;
    const uint32_t slices = copy.box.back - copy.box.front;
    // Four rows of 256 bytes at offset 512 become the bytes 512 to 1536. With several slices the
    // slice pitch counts instead of the row pitch.
    const uint32_t bytes = slices > 1 ? copy.slicePitch * slices : copy.rowPitch * rows;
    return {copy.offset, 0, 0, copy.offset + bytes, 1, 1};
}

}  // namespace

HResult StagingBufferSet::CopyFromStaging(const StagingCopy& copy) {
    if (!copy.texture || !copy.cpuAddress) {
        return kInvalidArg;
    }
    const CopyDesc::CpuSource source{.data = copy.cpuAddress, .rowPitch = copy.rowPitch, .depthPitch = copy.slicePitch};
    // The source box starts at 0 because the CPU address already points at the first byte of the
    // piece. That address lies in the buffer's mapping, which must still be in place.
    CopyDesc request{.destination = copy.texture,
                     .destinationBox = copy.box,
                     .sourceBox = {0, 0, 0, copy.box.right - copy.box.left, copy.box.bottom - copy.box.top,
                                   copy.box.back - copy.box.front},
                     .flags = kStagingCopy | (copy.conditional ? CopyDesc::kConditional : 0),
                     .cpuSource = &source};
    CopyWithFixup(device_, request);
    return kOk;
}

HResult StagingBufferSet::UploadBox(const UploadRecord& record) {
    StagingBuffer* buffer = Record(kUploadRecord);
    Subresource* texture = record.subresource;
    if (!texture || !record.data || !buffer) {
        return kInvalidArg;
    }
    const ddi::Box& box = record.box;
    const ddi::DxgiFormat format = texture->Surface().format;
    const bool known = IsKnownFormat(format);
    const bool blocks = known && DescribeFormat(format).flags.Has(FormatFlag::Compressed);
    // Compressed formats count in blocks of 4 texels, and a partial block counts whole: 5 texels
    // are 2 blocks.
    const auto units = [&](uint32_t texels) { return blocks ? (texels + 3) / 4 : texels; };
    // A buffer's box counts bytes.
    const uint32_t bytesPerElement =
        texture->IsBuffer() || !known ? 1 : std::max(DescribeFormat(format).bitsPerElement / 8, 1u);
    // For a compressed format of 8 bytes an element, a box 10 texels wide has 3 blocks in a row,
    // or 24 bytes.
    const uint32_t rowBytes = units(box.right - box.left) * bytesPerElement;
    const uint32_t rows = std::max(units(box.bottom - box.top), 1u);
    const uint32_t slices = std::max(box.back - box.front, 1u);
    // The row is passed as single bytes, so the pitch comes back in bytes: 24 becomes 256, and
    // three such rows make a slice pitch of 768.
    const RowLayoutQuery layout = LinearRowLayout(rowBytes, 1);
    const uint64_t slicePitch = uint64_t{layout.pitch} * rows;
    const uint64_t total = slicePitch * slices;
    // Nothing is split here: a box that does not fit in the whole buffer fails, as does one of
    // zero width.
    if (rowBytes == 0 || total > buffer->size) {
        return kFail;
    }
    if (!buffer->EnsureResource()) {
        return kOutOfMemory;
    }
    StagingBuffer::Space space;
    YUB_RETURN_IF_FAILED(buffer->GetSpace(static_cast<uint32_t>(total), layout.alignment, space));
    const auto* source = static_cast<const std::byte*>(record.data);
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t row = 0; row < rows; ++row) {
            // The caller's pitches lead through the source and the padded ones through the staging
            // memory; only the row's own bytes are copied, and the padding is left as it was.
            std::copy_n(source + size_t{slice} * record.depthPitch + size_t{row} * record.rowPitch, rowBytes,
                        space.cpuAddress + slice * slicePitch + size_t{row} * layout.pitch);
        }
    }
    return CopyFromStaging({.texture = texture,
                            .box = box,
                            .staging = buffer,
                            .cpuAddress = space.cpuAddress,
                            .offset = space.offset,
                            .rowPitch = layout.pitch,
                            .slicePitch = static_cast<uint32_t>(slicePitch),
                            .conditional = record.conditional});
}

HResult StagingBufferSet::CopyToStaging(const StagingCopy& copy) {
    // The resource has to exist already, since a read-back copies into it on the GPU, whereas an
    // upload takes its bytes from the CPU address.
    Subresource* staging = copy.staging && copy.staging->resource ? copy.staging->resource->GetSubresource(0) : nullptr;
    if (!copy.texture || !staging) {
        return kInvalidArg;
    }
    CopyDesc request{.destination = staging,
                     .destinationBox = StagingBox(copy),
                     .source = copy.texture,
                     .sourceBox = copy.box,
                     .flags = CopyDesc::kRegularPath | (copy.conditional ? CopyDesc::kConditional : 0)};
    CopyWithFixup(device_, request);
    return kOk;
}

// Widens the destination of formats that pack two pixels to an even right edge, so 7 becomes 8,
// and records the copy. The caller's descriptor is changed, and its source box stays as it was.
void StagingBufferSet::CopyWithFixup(DeviceBase& device, CopyDesc& copy) {
    if (copy.destination) {
        const ddi::DxgiFormat format = copy.destination->Surface().format;
        const bool blocks = IsKnownFormat(format) && DescribeFormat(format).flags.Has(FormatFlag::Compressed);
        if (!blocks && PacksTwoPixels(format) && (copy.destinationBox.right & 1)) {
            ++copy.destinationBox.right;
        }
    }
    device.CopyRegion(copy);
}

StagingBufferSet::RowLayoutQuery StagingBufferSet::LinearRowLayout(uint32_t rowLength, uint32_t bytesPerElement) {
    // Rows start on 256 bytes, as the GPU's linear copies want them; pieces of a row keep that alignment.
    constexpr uint32_t kRowAlignment = 256;
    RowLayoutQuery layout;
    // Elements of 4 bytes give 64 to an alignment. A size of 0, or one that does not divide 256,
    // gives 1, and the pitch is then the row length itself.
    const uint32_t elementsPerAlignment =
        bytesPerElement != 0 && kRowAlignment % bytesPerElement == 0 ? kRowAlignment / bytesPerElement : 1;
    // The pitch counts elements, not bytes: 100 elements of 4 bytes become 128, and the caller
    // multiplies to get 512 bytes.
    layout.pitch = (rowLength + elementsPerAlignment - 1) / elementsPerAlignment * elementsPerAlignment;
    layout.columnGranularity = elementsPerAlignment;
    layout.alignment = kRowAlignment;
    return layout;
}

namespace {

// Works for any `to` but 0, not just powers of two: 130 rounded to 64 is 192.
uint32_t RoundUp(uint32_t n, uint32_t to) {
    return (n + to - 1) / to * to;
}

// One transfer between a texture and a staging buffer, slice by slice: as many groups of rows as the buffer's
// space holds at a time, or, where not even one group fits, the group's rows in pieces of columns.
class StagedTransfer {
public:
    StagedTransfer(StagingBufferSet& set, StagingBuffer& buffer, const StagingBufferSet::TransferRequest& request,
                   uint32_t direction, const FormatDescription& format, uint32_t surfaceWidth)
        : set_(set),
          buffer_(buffer),
          request_(request),
          direction_(direction),
          scale_(format.flags.Has(FormatFlag::Compressed) ? kBlockSide : 1),
          width_(Units(request.box.right - request.box.left)),
          height_(Units(request.box.bottom - request.box.top)),
          bytesPerElement_(std::max(format.bitsPerElement / 8, 1u)) {
        // An upload lays out only the box's width, while a read-back uses the row of the whole
        // surface.
        const uint32_t rowLength = direction == StagingBufferSet::kUpload ? width_ : Units(surfaceWidth);
        const StagingBufferSet::RowLayoutQuery layout = StagingBufferSet::LinearRowLayout(rowLength, bytesPerElement_);
        alignment_ = (std::max(layout.alignment, 1u) + 3) / 4 * 4;
        rowBytes_ = layout.pitch * bytesPerElement_;
        rowsPerGroup_ = std::max(layout.rowsPerGroup, 1u);
        // The least that CopySlice moves in full rows. An upload 100 elements wide with 4 bytes
        // each has rows of 512 bytes.
        groupBytes_ = rowsPerGroup_ * rowBytes_;
        granularity_ = std::max(layout.columnGranularity, 1u);
    }

    // Copies one slice from top to bottom, asking before each piece how much space the buffer can
    // give. Pieces copied before a failure are not undone.
    HResult CopySlice(uint32_t z) {
        for (uint32_t row = 0; row < height_;) {
            const uint32_t remaining = height_ - row;
            const uint32_t space = FreeSpace(remaining * rowBytes_);
            // An upload of zero width has groups of 0 bytes; the first test keeps the division
            // below from seeing them, and the column path then has nothing to copy.
            if (groupBytes_ != 0 && space >= groupBytes_) {
                // Whole groups only: with 4096 bytes of space and single rows of 512, 20 remaining
                // rows go as 8, 8 and 4.
                const uint32_t rows =
                    std::min({remaining, space / groupBytes_ * rowsPerGroup_, RoundUp(remaining, rowsPerGroup_)});
                YUB_RETURN_IF_FAILED(CopyPiece(z, row, rows, 0, width_, rowBytes_));
                row += rows;
                continue;
            }
            const uint32_t rows = std::min(remaining, rowsPerGroup_);
            YUB_RETURN_IF_FAILED(CopyInColumns(z, row, rows));
            row += rows;
        }
        return kOk;
    }

private:
    // A compressed format moves in blocks of this many texels each way.
    static constexpr uint32_t kBlockSide = 4;

    uint32_t Units(uint32_t texels) const { return (texels + scale_ - 1) / scale_; }

    uint32_t FreeSpace(uint32_t needed) const {
        // Must align as GetSpace will, or the space promised here would not be the space handed
        // out. With 65536 bytes, a position of 60000 and an alignment of 256, the start is 60160
        // and 5376 bytes are left. If 8192 are needed and the threshold is 16384, the answer is
        // 65536, and GetSpace wraps for the larger piece.
        const uint64_t start = RoundUp(buffer_.writePosition, alignment_);
        const uint32_t left = start >= buffer_.size ? 0 : buffer_.size - static_cast<uint32_t>(start);
        // A rest that holds neither the rows nor the wrap threshold counts as the whole buffer: the next space wraps.
        // So does a rest too small for one group, which the next space could not use either.
        return left < needed && (left < buffer_.wrapThreshold || left < groupBytes_) ? buffer_.size : left;
    }

    HResult CopyInColumns(uint32_t z, uint32_t row, uint32_t rows) {
        for (uint32_t column = 0; column < width_;) {
            // The space in columns, when all rows of the group have to share it.
            const uint32_t room = std::min(FreeSpace(rows * rowBytes_), buffer_.size) / (rows * bytesPerElement_);
            // Pieces end on the granularity, so the last may reach past the width, and CopyPiece
            // clips its box. One row of 2000 elements of 4 bytes through a buffer of 4096 bytes,
            // with a granularity of 64, goes as two pieces of 1024 columns.
            const uint32_t columns =
                std::min(room / granularity_ * granularity_, RoundUp(width_ - column, granularity_));
            // Not even one step of the granularity fits; going on would loop without progress.
            if (columns == 0) {
                return kOutOfMemory;
            }
            YUB_RETURN_IF_FAILED(CopyPiece(z, row, rows, column, columns, columns * bytesPerElement_));
            column += columns;
        }
        return kOk;
    }

    // The piece's rows and columns through the next space of the buffer; a failed copy gives the space back.
    HResult CopyPiece(uint32_t z, uint32_t row, uint32_t rows, uint32_t column, uint32_t columns, uint32_t pitchBytes) {
        const uint32_t saved = buffer_.writePosition;
        StagingBuffer::Space space;
        HResult result = buffer_.GetSpace(rows * pitchBytes, alignment_, space);
        const StagingBufferSet::TransferRequest& request = request_;
        // Rows and columns are turned back into texels and cut at the box's edges: 3 blocks would
        // reach 12 texels, but a box that is 10 wide ends at 10. The depth is not scaled, as
        // blocks span one slice.
        StagingBufferSet::StagingCopy copy{
            .texture = request.texture,
            .box = {request.box.left + column * scale_, request.box.top + row * scale_, z,
                    std::min(request.box.left + (column + columns) * scale_, request.box.right),
                    std::min(request.box.top + (row + rows) * scale_, request.box.bottom), z + 1},
            .staging = &buffer_,
            .cpuAddress = space.cpuAddress,
            .offset = space.offset,
            .rowPitch = pitchBytes,
            .slicePitch = pitchBytes * rows,
            .conditional = request.conditional};
        if (Succeeded(result)) {
            result = direction_ == StagingBufferSet::kUpload ? set_.CopyFromStaging(copy) : set_.CopyToStaging(copy);
        }
        if (Failed(result)) {
            buffer_.writePosition = saved;
        }
        return result;
    }

    StagingBufferSet& set_;
    StagingBuffer& buffer_;
    const StagingBufferSet::TransferRequest& request_;
    const uint32_t direction_;
    // Has to stay declared before `width_` and `height_`: their initialisers divide by it in
    // Units, and members are initialised in order of declaration.
    const uint32_t scale_;
    const uint32_t width_;
    const uint32_t height_;
    const uint32_t bytesPerElement_;
    uint32_t alignment_ = 0;
    uint32_t rowBytes_ = 0;
    uint32_t rowsPerGroup_ = 0;
    uint32_t groupBytes_ = 0;
    uint32_t granularity_ = 0;
};

}  // namespace

// Copies the box one slice at a time, through the second record for a read-back and the upload
// record otherwise. An unknown direction or format is refused before anything is copied, and a box
// without slices succeeds without a copy.
HResult StagingBufferSet::Transfer(const TransferRequest& request, uint32_t direction) {
    StagingBuffer* buffer = Record(direction == kReadBack ? kSecondRecord : kUploadRecord);
    if (!request.texture || !buffer || (direction != kUpload && direction != kReadBack)) {
        return kInvalidArg;
    }
    const SurfaceDesc& surface = request.texture->Surface();
    if (!IsKnownFormat(surface.format)) {
        return kInvalidArg;
    }
    StagedTransfer transfer(*this, *buffer, request, direction, DescribeFormat(surface.format), surface.width);
    // The constructor above only computes the layout; the first piece is what needs the resource,
    // to map it.
    if (!buffer->EnsureResource()) {
        return kOutOfMemory;
    }
    for (uint32_t z = request.box.front; z < request.box.back; ++z) {
        YUB_RETURN_IF_FAILED(transfer.CopySlice(z));
    }
    return kOk;
}

}  // namespace yub
