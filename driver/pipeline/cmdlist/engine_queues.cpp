#include "driver/pipeline/cmdlist/engine_queues.h"

#include <algorithm>
#include <functional>

#include "driver/hwl/packets/packet_table.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/hwl_device_context.h"
#include "support/bits.h"

namespace yub {
namespace {

using packets::Body;
using packets::EventType;
using packets::Opcode;
using packets::PacketWriter;
using packets::WritePacket;

// Context control: load and shadow the context registers.
constexpr uint32_t kContextLoad = 0x80010002;
constexpr uint32_t kContextShadow = 0x80010000;
constexpr uint32_t kComputeCacheSync110 = 0xA8400000;
constexpr uint32_t kComputeAcquire = 0x28400000;

uint32_t* WriteEvent(uint32_t* out, EventType event) {
    return out + WritePacket(out, Body<Opcode::EventWrite>{.event = ToUnderlying(event)});
}

// Copies the preamble into the slot that the list kept for it at the start of its stream.
template <size_t kDwords>
void CopyPreamble(HwlCmdStreams& list, const std::array<uint32_t, kDwords>& preamble) {
    if (auto* recorder = dynamic_cast<HwlCmdList*>(&list); recorder && recorder->PreambleSlot()) {
        std::copy(preamble.begin(), preamble.end(), recorder->PreambleSlot());
    }
}

// What the list asks of the rings; nothing for a list of streams alone.
HwlRingSizes RingSizesOf(const HwlCmdStreams& list) {
    const auto* recorder = dynamic_cast<const HwlCmdList*>(&list);
    return recorder ? recorder->RingSizes() : HwlRingSizes{};
}

// The ring set's packets are in the preamble from the start, so that every list finds the table in user data 0 and 1
// even before a ring grows.
template <typename RingSet>
HResult CreateRings(HwlGpuDevice& device, UniquePtr<RingSet>& rings, std::span<uint32_t> packetArea) {
    rings = New<RingSet>(device);
    if (!rings) {
        return kOutOfMemory;
    }
    YUB_RETURN_IF_FAILED(ToHresult(rings->CreateRings()));
    rings->CopyPackets(packetArea);
    return kOk;
}

// Hands the list to the base queue. Where the chip's setting asks for it, returns only once the GPU has finished the
// list.
HwlStatus SubmitToEngine(HwlSubmitQueue& queue, const HwlGpuDevice* device, HwlCmdStreams& list) {
    const HwlStatus status = queue.HwlSubmitQueue::Submit(list);
    const HwlShaderSettings* settings = device ? device->ShaderSettings() : nullptr;
    if (status == HwlStatus::Ok && settings && settings->serializationMode == 1) {
        queue.WaitIdle();
    }
    return status;
}

}  // namespace

HResult HwlDirectQueue::InitDerived() {
    HwlGpuDevice* device = Context().GpuDevice(GpuIndex());
    if (!device || !device->PacketBuilder() || !device->RegisterImageBlock()) {
        return kFail;
    }
    PacketWriter writer(preamble_.data());
    writer.Put(Body<Opcode::ContextControl>{.load = kContextLoad, .shadow = kContextShadow});
    // The register range is empty: the packet names the block that later loads read from.
    const uint64_t block = device->RegisterImageBlock()->gpuAddress;
    const uint32_t noRange[] = {0, 0};
    writer.Put(
        Body<Opcode::LoadShaderRegisters>{.addressLow = Low32(block), .addressHigh = packets::AddressHigh(block)}, {},
        noRange);
    writer.Put(Body<Opcode::SetPredication>{
        .addressLow = 0, .control = packets::kPredicationOperation(ToUnderlying(packets::PredicationOperation::Off))});
    uint32_t* out = WriteEvent(writer.At(), EventType::PipelineStatsStart);
    const uint32_t rest = kPreambleDwords - kRingPacketsAt;
    if (device->Config().gen120OrLater) {
        PacketWriter(out).PutNop(rest);
    } else {
        std::fill_n(out, rest, packets::kType2Filler);
    }
    return CreateRings(*device, rings_, std::span(preamble_).subspan(kRingPacketsAt));
}

// The rings are only grown while the GPU runs nothing of this queue, so that no shader uses the memory that a growing
// ring gives up. A ring whose growth failed has given up its old memory too, and its descriptors still name it: no list
// runs before the rings have grown again.
HwlStatus HwlDirectQueue::Submit(HwlCmdStreams& list) {
    const HwlRingSizes wanted = RingSizesOf(list);
    if (ringsLost_ || !std::ranges::equal(wanted, ringSizes_, std::less_equal{})) {
        WaitIdle();
        ringsLost_ = true;
        YUB_RETURN_STATUS(rings_->Grow(wanted));
        ringsLost_ = false;
        rings_->CopyPackets(std::span(preamble_).subspan(kRingPacketsAt));
        TakeRingMaxima(ringSizes_, wanted);
    }
    CopyPreamble(list, preamble_);
    return SubmitToEngine(*this, Context().GpuDevice(GpuIndex()), list);
}

HResult HwlComputeQueue::InitDerived() {
    HwlGpuDevice* device = Context().GpuDevice(GpuIndex());
    if (!device || !device->PacketBuilder()) {
        return kFail;
    }
    const HwlPacketBuilder& builder = *device->PacketBuilder();
    preamble_.fill(device->Config().gen120OrLater ? packets::kShortNop : packets::kType2Filler);
    WriteEvent(preamble_.data(), EventType::PipelineStatsStart);
    uint32_t* sync = preamble_.data() + kCacheSyncAt;
    if (device->Config().gen110) {
        WritePacket(sync,
                    Body<Opcode::SurfaceSync>{
                        .control = kComputeCacheSync110, .size = 0, .base = 0, .pollInterval = builder.pollInterval});
    } else {
        hwlpackets::BuildAcquireMem(builder, sync, kComputeAcquire, 0, hwlpackets::kWholeRange);
    }
    return CreateRings(*device, rings_, std::span(preamble_).subspan(kRingPacketsAt, HwlRingSet::kComputePacketDwords));
}

HwlStatus HwlComputeQueue::Submit(HwlCmdStreams& list) {
    const HwlRingSizes wanted = RingSizesOf(list);
    const std::array<uint32_t, 2> sizes = {wanted[ToUnderlying(HwlRingKind::ComputeScratch)],
                                           wanted[ToUnderlying(HwlRingKind::SamplePositions)]};
    if (ringsLost_ || sizes[0] > ringSizes_[0] || sizes[1] > ringSizes_[1]) {
        WaitIdle();
        ringsLost_ = true;
        YUB_RETURN_STATUS(rings_->Grow(wanted));
        ringsLost_ = false;
        rings_->CopyPackets(std::span(preamble_).subspan(kRingPacketsAt, HwlRingSet::kComputePacketDwords));
        WritePacket(preamble_.data() + kPartialFlushAt,
                    Body<Opcode::EventWrite>{.event = hwlpackets::kComputePartialFlush});
        ringSizes_ = {std::max(ringSizes_[0], sizes[0]), std::max(ringSizes_[1], sizes[1])};
    }
    CopyPreamble(list, preamble_);
    return SubmitToEngine(*this, Context().GpuDevice(GpuIndex()), list);
}

}  // namespace yub
