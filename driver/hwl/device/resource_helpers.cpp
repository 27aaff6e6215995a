/*
 * Prepares walks over a subresource and runs simple operations on a resource's memory: a lone
 * reference, a dword fill and a copy of the whole memory. The three operations act on the
 * allocation of subresource 0. The reference goes straight into the primary command buffer, while
 * the fill and the copy go through the device's internal operation client and fail without one.
 * The reference is preceded by a flush and the fill is followed by one; the copy does not flush
 * here.
 */
#include "driver/hwl/device/resource_helpers.h"

#include <algorithm>

#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/memory_object.h"
#include "support/align.h"

namespace yub {

namespace {

// The rows of texels that one row of the format's blocks covers.
uint32_t BlockHeightOf(ddi::DxgiFormat format) {
    using enum ddi::DxgiFormat;
    // The block-compressed formats form two separate runs in the DXGI numbering, with uncompressed
    // formats such as B5G6R5 between them, so one range would not do.
    const uint32_t code = ToUnderlying(format);
    const bool firstBlocks = code >= ToUnderlying(Bc1Typeless) && code <= ToUnderlying(Bc5Snorm);
    const bool laterBlocks = code >= ToUnderlying(Bc6hTypeless) && code <= ToUnderlying(Bc7UnormSrgb);
    return firstBlocks || laterBlocks ? 4 : 1;
}

// A reversed axis of extent 8 starts at 7 and steps by -1. The extent is widened before the
// subtraction, so an extent of 0 starts at -1 and does not wrap to 4294967295.
SubresourceWalk::Axis AxisOf(uint32_t extent, bool reversed) {
    if (reversed) {
        return {.start = int64_t{extent} - 1, .step = -1};
    }
    return {.start = 0, .step = 1};
}

}  // namespace

SubresourceWalk SubresourceWalk::Init(const DeviceResource& resource, uint32_t subresource, uint32_t extentX,
                                      uint16_t extentY, uint16_t extentZ, uint32_t directions) {
    SubresourceWalk walk;
    walk.extentX = extentX;
    walk.extentY = extentY;
    walk.extentZ = extentZ;
    walk.x = AxisOf(extentX, kReversedX.Get(directions));
    walk.y = AxisOf(extentY, kReversedY.Get(directions));
    walk.z = AxisOf(extentZ, kReversedZ.Get(directions));
    const ResourceDescription& description = resource.Description();
    const uint32_t mips = std::max(description.mipLevels, 1u);
    // Subresources are numbered mip by mip within each slice: with 3 mips, subresource 7 is mip 1.
    // Raising the count to at least 1 keeps the remainder from dividing by zero.
    const uint32_t mip = subresource % mips;
    const SurfaceDesc* surface = resource.GetSurface(subresource);
    if (surface) {
        walk.baseOffset = surface->offset;
    }
    // The mip test fails only for a description with 0 mip levels; blockRows then keeps its
    // default, as it does without a surface.
    if (mip < description.mipLevels && surface) {
        // A height of 10 gives 3 rows of blocks in a block-compressed format and 10 rows in any
        // other.
        walk.blockRows = DivideRoundingUp(surface->height, BlockHeightOf(description.format));
    }
    return walk;
}

HResult EmitResourceRefA(HwlDevice& device, DeviceResource& resource, uint32_t value) {
    // The reference stands alone in a fresh submission, on the dword that it reserves.
    constexpr uint32_t kFlushForResourceReference = 25;
    constexpr uint32_t kResourceReferenceKind = 180;
    constexpr uint32_t kReferenceDwords = 1;
    HwlCmdBuf& buffer = device.Primary();
    buffer.Flush(kFlushForResourceReference);
    // The buffer may refuse without holding an error of its own; kFail then keeps the refusal from
    // being returned as success.
    if (buffer.Reserve(kReferenceDwords, 1) != 0) {
        return Failed(buffer.Error()) ? buffer.Error() : kFail;
    }
    const Subresource* first = resource.GetSubresource(0);
    buffer.AddAllocationRef(nullptr, first ? first->Allocation() : nullptr, value, 0, kResourceReferenceKind, 0,
                            ToUnderlying(ddi::PatchKind::None), 0, 0);
    // The buffer's error is the result, so a failure that it recorded while taking the reference
    // reaches the caller.
    return buffer.Error();
}

// Fills the memory from its start with `value`, on one of two engines. The flags, kind, attachment
// and buffer slot of an engine belong together, so they are chosen as one record.
HResult EmitResourceOpB(HwlDevice& device, DeviceResource& resource, uint32_t dwordCount, uint32_t value) {
    constexpr uint32_t kFlushAfterResourceOperation = 25;
    // The fill writes dwords; on the first buffer the command processor's copy engine writes them.
    constexpr uint32_t kDwordFill = 1 << 2;
    constexpr uint32_t kCopyEngineOption = 1 << 3;
    struct Engine {
        uint32_t flags;
        uint32_t kind;
        uint32_t attachment;
        CmdBufSlot slot;
    };
    constexpr Engine kSecondEngine = {kDwordFill, 2, InternalOpClient::kExtraQueue, CmdBufSlot::Extra};
    constexpr Engine kFirstEngine = {kDwordFill | kCopyEngineOption, 1, 0, CmdBufSlot::Main};
    InternalOpClient* ops = device.InternalOps();
    const Subresource* first = resource.GetSubresource(0);
    GpuMemoryObject* memory = first ? first->Allocation() : nullptr;
    if (!ops || !memory) {
        return kFail;
    }
    // The second engine takes it when the device has one and its buffer is attached to the operation writer.
    const bool secondEngine = device.QueryFeature2Extra() &&
                              ops->AttachmentAt(kSecondEngine.attachment).buffer != nullptr &&
                              device.CmdBufInSlot(ToUnderlying(CmdBufSlot::Extra)) != nullptr;
    const Engine& engine = secondEngine ? kSecondEngine : kFirstEngine;
    // The count is cut to what the memory holds: 300 dwords asked of 1000 bytes become 250. It
    // cannot exceed the 32-bit request, so the later cast loses nothing.
    const uint64_t dwords = std::min<uint64_t>(dwordCount, memory->GetSize() / 4);
    const bool written = ops->BufferOpViaSink(*memory, 0, {.count = static_cast<uint32_t>(dwords), .value = value},
                                              engine.flags, engine.kind, engine.attachment, 0);
    // The flush goes to the buffer of the chosen engine, and it happens even when the fill was
    // refused.
    if (HwlCmdBuf* buffer = device.CmdBufInSlot(ToUnderlying(engine.slot))) {
        buffer->Flush(kFlushAfterResourceOperation);
    }
    return written ? kOk : kFail;
}

// Bit 0 of the flags sets the direction: when set, `paired` is copied into `resource`, otherwise
// `resource` into `paired`.
HResult CopyResourceRegion(HwlDevice& device, DeviceResource& resource, DeviceResource& paired, uint32_t flags) {
    constexpr uint32_t kPairedIsSource = 1 << 0;
    DeviceResource& from = (flags & kPairedIsSource) ? paired : resource;
    DeviceResource& to = (flags & kPairedIsSource) ? resource : paired;
    const Subresource* source = from.GetSubresource(0);
    const Subresource* destination = to.GetSubresource(0);
    GpuMemoryObject* sourceMemory = source ? source->Allocation() : nullptr;
    GpuMemoryObject* destinationMemory = destination ? destination->Allocation() : nullptr;
    InternalOpClient* ops = device.InternalOps();
    if (!sourceMemory || !destinationMemory || !ops) {
        return kFail;
    }
    // The smaller memory sets the length, so neither side is overrun; the rest of a larger
    // destination keeps its contents.
    const uint64_t bytes = std::min(sourceMemory->GetSize(), destinationMemory->GetSize());
    // The writer's size is 32 bits wide, so a larger copy is refused as a whole and not cut short.
    if (bytes > UINT32_MAX) {
        return kFail;
    }
    const bool copied =
        ops->BufferCopyViaSink(*sourceMemory, 0, *destinationMemory, 0, static_cast<uint32_t>(bytes), 0, 0, 0, 0, 0);
    return copied ? kOk : kFail;
}

}  // namespace yub
