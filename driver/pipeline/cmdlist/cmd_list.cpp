/*
 * Sets up a command list for one GPU, opens its streams, writes the tails of their chunks and the
 * packets that report the end of the work, and returns the list to its starting state. Create
 * builds the list and runs Init, which picks the streams by list type and then opens them through
 * the base class HwlCmdStreams; the overrides here supply what depends on the engine. Several
 * members point into command memory already recorded: the preamble, the end-of-recording packet
 * and each stream's last chunk tail. Submission and chaining rewrite those dwords in place, so the
 * pointers hold only for the current recording and ResetState drops them.
 */
#include "driver/pipeline/cmdlist/cmd_list.h"

#include <algorithm>

#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_list_constants.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl_device_context.h"
#include "support/bits.h"

namespace yub {
namespace {

using packets::Body;
using packets::Opcode;
using packets::PacketWriter;
using packets::WritePacket;

constexpr uint32_t kEndOfPipeValueEvent = ToUnderlying(packets::EventType::EndOfPipeValue);
constexpr uint32_t kDataSelect64 = ToUnderlying(packets::EopData::Full64);
constexpr uint32_t kDataSelectClock = ToUnderlying(packets::EopData::Timestamp);
// The constant stream opens with one filler dword.
constexpr uint32_t kConstantOpeningDwords = 1;
// The list's own GPU block.
constexpr HwlAllocRequest kGpuBlockRequest{.size = 16, .alignment = 64, .usage = 833, .memoryClass = 10};

}  // namespace

UniquePtr<HwlCmdList> HwlCmdList::Create(HwlGpuDevice& device, HwlChunkPool* pool, uint32_t listType,
                                         uint32_t initMode) {
    // The constructor binds builder_ by dereferencing the device's packet builder, so a null one
    // has to be turned away before the list is made.
    if (!device.PacketBuilder() || !pool) {
        return nullptr;
    }
    UniquePtr<HwlCmdList> list = New<HwlCmdList>(device, pool, listType);
    if (!list || list->Init(initMode) != HwlStatus::Ok) {
        return nullptr;
    }
    return list;
}

HwlCmdList::HwlCmdList(HwlGpuDevice& device, HwlChunkPool* pool, uint32_t listType)
    : HwlCmdStreams(device, pool, listType), builder_(*device.PacketBuilder()) {}

HwlCmdList::~HwlCmdList() {
    Device().Free(gpuBlock_);
}

// Must add up the same parts as LayOutRegions, or the last regions would run past the block. With
// 16-byte descriptors: 32 * 16 + 64 + 6 * 512 = 3648 bytes.
uint32_t HwlCmdList::ConstantRamBlockBytes(uint32_t vertexBufferDescriptorBytes) {
    return kVertexBufferDescriptors * vertexBufferDescriptorBytes + kStreamOutputTableBytes +
           kHwlStageIndices * kStageRegionStride;
}

// Places the regions back to back: the vertex-buffer table at 0, the stream-output table after it,
// then one region per stage. With 16-byte descriptors the stream-output table starts at 512, the
// vertex stage at 576 and the compute stage at 576 + 5 * 512 = 3136. Clearing the array first also
// forgets how much of each region was used and whether it was written, which is why ResetState
// calls this again although the offsets come out the same.
void HwlCmdList::LayOutRegions() {
    const uint32_t tableBytes = kVertexBufferDescriptors * Device().GetDescriptorSize(HwlDescriptorKind::VertexBuffer);
    regions_ = {};
    regions_[kRegionStreamOutput].offset = tableBytes;
    for (uint32_t stage = 0; stage < kHwlStageIndices; ++stage) {
        regions_[kStageRegions + stage].offset = tableBytes + kStreamOutputTableBytes + stage * kStageRegionStride;
    }
}

// The order matters: the stream mask, the flags and the GPU block are in place before the base
// class is initialised, and Open comes last because it starts recording with them. Any failure
// returns at once, and Create then destroys the half-built list.
HwlStatus HwlCmdList::Init(uint32_t initMode) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    const auto type = static_cast<HwlListType>(ListType());
    useConstantEngine_ = type == HwlListType::Direct && settings && settings->constantEngineUse != 0;
    // A list without a main stream records into the draw stream's index, so stream_ is a usable
    // index in either case.
    stream_ = MainStream() == HwlStream::None ? StreamIndex(HwlStream::Draw) : MainStreamIndex();
    LayOutRegions();
    auto bit = [](HwlStream stream) { return 1u << StreamIndex(stream); };
    uint32_t mask = 0;
    switch (type) {
    case HwlListType::Direct:
        // The constant stream exists only when the settings ask for the constant engine. Later
        // code tests for that stream's chunks before it writes to it, as InheritState does.
        mask = bit(HwlStream::Draw) | bit(HwlStream::Data) | bit(HwlStream::Slots) |
               (useConstantEngine_ ? bit(HwlStream::Constant) : 0u);
        break;
    case HwlListType::Compute: mask = bit(HwlStream::Compute) | bit(HwlStream::Data) | bit(HwlStream::Slots); break;
    case HwlListType::Copy: mask = bit(HwlStream::Copy); break;
    default: return HwlStatus::InvalidValue;
    }
    Configure(mask, kChainPacketDwords, 0);
    uint32_t flags = CallsAllowed;
    // The copy engine has no packet that goes on in another chunk: a copy list's chunks are submitted one by one.
    if (type != HwlListType::Copy && Pool() && Pool()->Owner().Settings().chainCommandLists) {
        flags |= Chained;
    }
    SetFlags(flags);
    for (uint32_t stage = 0; stage < kHwlStageIndices; ++stage) {
        ResetShadow(stage);
    }
    HwlAllocRequest request = kGpuBlockRequest;
    // The mask has one bit per GPU, so the block belongs to this device's GPU alone: index 1 gives
    // mask 2.
    request.gpuMask = 1u << Device().GpuIndex();
    gpuBlock_ = Device().Allocate(request);
    if (!gpuBlock_) {
        return HwlStatus::OutOfMemory;
    }
    lastInstanceCount_ = kUnknown;
    if (const HwlStatus status = HwlCmdStreams::Init(initMode); status != HwlStatus::Ok) {
        return status;
    }
    return Open();
}

HwlStatus HwlCmdList::Close() {
    // Compute and copy lists have no draw stream in their mask, so there is no draw counter to
    // step for them.
    if (ChunkList(StreamIndex(HwlStream::Draw))) {
        StepDrawCounter();
    }
    return End();
}

// Writes what a stream starts with. The constant stream gets its filler, the draw and compute
// streams get a preamble area and the default state, and the data, slot and copy streams get
// nothing.
HwlStatus HwlCmdList::BeginStream(uint32_t stream) {
    if (stream == StreamIndex(HwlStream::Constant)) {
        uint32_t* out = Reserve(stream, kConstantOpeningDwords);
        return out && hwlpackets::BuildFill(builder_, out, stream, kConstantOpeningDwords) ? HwlStatus::Ok
                                                                                           : HwlStatus::OutOfMemory;
    }
    if (stream != StreamIndex(HwlStream::Draw) && stream != StreamIndex(HwlStream::Compute)) {
        return HwlStatus::Ok;
    }
    const uint32_t dwords = stream == StreamIndex(HwlStream::Draw) ? kDirectPreambleDwords : kComputePreambleDwords;
    // Reserved ahead of the state image so that what the queue puts here at submission runs before
    // the default state. The filler written next keeps the area well-formed until then. When no
    // room is left the pointer is null, which PreambleSlot passes on to its caller.
    preamble_ = Reserve(stream, dwords);
    if (!preamble_) {
        return HwlStatus::OutOfMemory;
    }
    hwlpackets::BuildFill(builder_, preamble_, stream, dwords);
    const HwlDefaultStateImage* image = Device().DefaultState();
    const HwlStatus status = image ? image->WriteStateImage(*this, stream) : HwlStatus::Failed;
    // Chips that want the index type before draws get it again for an index buffer that is still set. A reset
    // clears the index buffer, so only a stream begun with one in place writes it.
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (stream == StreamIndex(HwlStream::Draw) && settings && settings->drawPrologueIndexType &&
        indexBuffer_.address != 0) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::IndexType>)) {
            hwlpackets::BuildIndexType(builder_, out, indexBuffer_.typeCode);
        }
    }
    return status;
}

// The chunk ends on an even dword after its 4-dword tail, which leads on to the next chunk or waits for one.
uint32_t HwlCmdList::ReserveChainSlot(const ChainSlot& slot) {
    if (slot.stream == StreamIndex(HwlStream::Draw)) {
        // Done before the early return, so a draw chunk gets the check even when there is no place
        // for a tail.
        CheckVertexCount();
    }
    if (!slot.endOfCommands) {
        return 0;
    }
    uint32_t* out = slot.endOfCommands;
    // The tail's own size is even, so the parity of the used dwords decides. With 9 used, (9 + 4)
    // % 2 = 1: one filler dword, then the tail, and the chunk ends at 14. With 10 used there is no
    // filler and it also ends at 14.
    const uint32_t pad = (slot.usedDwords + kChainPacketDwords) % 2;
    hwlpackets::BuildFill(builder_, out, slot.stream, pad);
    out += pad;
    // Without a next chunk the tail is filler of exactly a chain packet's size, so that WriteChain
    // can later put a chain packet over it without moving anything.
    if (slot.nextGpuAddress && slot.stream != StreamIndex(HwlStream::Copy)) {
        hwlpackets::BuildIndirectBuffer(builder_, out, slot.stream, slot.nextGpuAddress, slot.nextUsedDwords, true);
    } else if (slot.stream == StreamIndex(HwlStream::Copy)) {
        std::fill_n(out, kChainPacketDwords,
                    builder_.gen120OrLater ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (builder_.gen120OrLater) {
        PacketWriter(out).PutNop(kChainPacketDwords);
    } else {
        std::fill_n(out, kChainPacketDwords, packets::kType2Filler);
    }
    if (slot.stream < kHwlCommandStreams) {
        // Each new chunk of the stream overwrites the entry, so it ends up at the tail of the last
        // chunk, the one from which another list can be reached.
        chainTails_[slot.stream] = out;
    }
    // The count includes the padding, so it is 4 or 5 dwords.
    return pad + kChainPacketDwords;
}

void HwlCmdList::FlushPending() {
    if (gfxPipeline_) {
        FlushGraphics();
    }
    if (computePipeline_) {
        FlushCompute();
    }
    if (indexBuffer_.address) {
        WriteIndexBuffer();
    }
}

// The assertion lets one reservation size serve both the constant stream's packet and the other
// streams' packet. The last argument is false, where the chain packets pass true, because this
// list goes on after the call.
void HwlCmdList::CallIndirect(HwlCmdStreams&, const HwlStreamCall& call) {
    static_assert(packets::kPacketDwords<Opcode::ConstIndirectBuffer> ==
                  packets::kPacketDwords<Opcode::IndirectBuffer>);
    if (uint32_t* out = Reserve(call.stream, packets::kPacketDwords<Opcode::IndirectBuffer>)) {
        hwlpackets::BuildIndirectBuffer(builder_, out, call.stream, call.gpuAddress, call.dwords, false);
    }
}

void HwlCmdList::InheritState(HwlCmdStreams& other) {
    auto* list = dynamic_cast<HwlCmdList*>(&other);
    if (!list) {
        return;
    }
    // Bits are merged, not replaced: a table that either list left dirty counts as dirty here. The
    // index buffer, in contrast, is replaced, and only when the other list has one set.
    dirty_ |= list->dirty_;
    TakeRingSizes(list->ringSizes_);
    if (list->indexBuffer_.address) {
        indexBuffer_ = list->indexBuffer_;
    }
    if (ChunkList(StreamIndex(HwlStream::Constant))) {
        if (uint32_t* out =
                Reserve(StreamIndex(HwlStream::Constant), packets::kPacketDwords<Opcode::WaitOnDeCounterDiff>)) {
            // The constant engine waits until the draw engine is within the two lists' increments of it.
            WritePacket(out, Body<Opcode::WaitOnDeCounterDiff>{.difference = ceCounter_ + list->ceCounter_ + 1});
        }
    }
}

// Turns the filler tail that ReserveChainSlot left into a jump to another list. A stream that has
// no tail recorded is left alone.
void HwlCmdList::WriteChain(const HwlStreamCall& call) {
    if (call.stream < kHwlCommandStreams && chainTails_[call.stream]) {
        hwlpackets::BuildIndirectBuffer(builder_, chainTails_[call.stream], call.stream, call.gpuAddress, call.dwords,
                                        true);
    }
}

// Chooses the packet by engine: two fences on the copy stream, a release packet on the compute
// stream when gen110 is not set, and an end-of-pipe event otherwise. The packet's place is kept in
// endOfPipe_ for PatchRecordedPackets; if the reservation fails it is null, and patching then does
// nothing.
void HwlCmdList::WriteEndOfPipeValue(uint64_t gpuAddress, uint64_t value) {
    if (stream_ == StreamIndex(HwlStream::Copy)) {
        endOfPipe_ = Reserve(stream_, 2 * copy_engine::kFenceDwords);
        if (endOfPipe_) {
            WriteCopyFences(endOfPipe_, gpuAddress, value);
        }
        return;
    }
    const bool release = stream_ == StreamIndex(HwlStream::Compute) && !builder_.config.gen110;
    endOfPipe_ = Reserve(stream_, hwlpackets::EndOfPipeDwords(release));
    if (!endOfPipe_) {
        return;
    }
    if (release) {
        hwlpackets::BuildRelease(endOfPipe_, gpuAddress, kEndOfPipeValueEvent, kDataSelect64, value);
    } else {
        hwlpackets::BuildEndOfPipeEvent(endOfPipe_, gpuAddress, kEndOfPipeValueEvent, kDataSelect64, 0, value);
    }
}

// Unlike the end-of-recording value, the clock's packet is not kept for the submission's patching: a submission's
// record holds the fence's address and value, and writing that address into this packet would have the GPU overwrite
// the fence with the clock.
HwlStatus HwlCmdList::WriteTimestamp(uint32_t addressLow, uint32_t addressHigh) {
    const uint64_t address = Join64(addressLow, addressHigh);
    if (stream_ == StreamIndex(HwlStream::Copy)) {
        // The engine's address field counts 8-byte units: an address between them cannot be given.
        if (address % copy_engine::kTimestampAlignment != 0) {
            return HwlStatus::InvalidValue;
        }
        uint32_t* out = Reserve(stream_, copy_engine::kDwords<copy_engine::Kind::Timestamp>);
        if (!out) {
            return HwlStatus::OutOfMemory;
        }
        std::ranges::copy(copy_engine::Timestamp(address), out);
        return HwlStatus::Ok;
    }
    const bool release = stream_ == StreamIndex(HwlStream::Compute) && !builder_.config.gen110;
    uint32_t* out = Reserve(stream_, hwlpackets::EndOfPipeDwords(release));
    if (!out) {
        return HwlStatus::OutOfMemory;
    }
    if (release) {
        hwlpackets::BuildRelease(out, address, kEndOfPipeValueEvent, kDataSelectClock, 0);
    } else {
        hwlpackets::BuildEndOfPipeEvent(out, address, kEndOfPipeValueEvent, kDataSelectClock, 0, 0);
    }
    return HwlStatus::Ok;
}

// The copy engine writes the value a dword at a time.
void HwlCmdList::WriteCopyFences(uint32_t* out, uint64_t gpuAddress, uint64_t value) const {
    const uint32_t n = hwlpackets::BuildDmaFence(builder_, out, Low32(gpuAddress), High32(gpuAddress), Low32(value));
    hwlpackets::BuildDmaFence(builder_, out + n, Low32(gpuAddress + 4), High32(gpuAddress + 4), High32(value));
}

// Builds the end-of-recording packet again in the same dwords with the submission's address and
// value. It must have the form that WriteEndOfPipeValue chose, since a packet of another length
// would not fit the reserved space.
void HwlCmdList::PatchRecordedPackets(const HwlSubmitFenceRecord& record) {
    if (!endOfPipe_) {
        return;
    }
    if (stream_ == StreamIndex(HwlStream::Copy)) {
        // The two fences are rebuilt from the start of the reservation, the same layout as when
        // they were recorded.
        WriteCopyFences(endOfPipe_, record.gpuAddress, record.value);
    } else if (packets::kOpcode.Get(endOfPipe_[0]) == Opcode::ReleaseMem) {
        // The form is read from the recorded packet's own opcode. The rebuilt packet has that
        // opcode too, so the list can be patched again for a later submission.
        hwlpackets::BuildRelease(endOfPipe_, record.gpuAddress, kEndOfPipeValueEvent, kDataSelect64, record.value);
    } else {
        hwlpackets::BuildEndOfPipeEvent(endOfPipe_, record.gpuAddress, kEndOfPipeValueEvent, kDataSelect64, 0,
                                        record.value);
    }
}

const HwlShaderSettings* HwlCmdList::GetSettings() const {
    return Device().ShaderSettings();
}

void HwlCmdList::WaitForIdle() {
    if (HwlBarrierHelper* barriers = Device().Barriers()) {
        barriers->WaitIdle(*this);
    }
}

void HwlCmdList::CopySlots(uint64_t source, uint64_t destination, uint32_t bytes) {
    Device().WriteDmaCopy(*this, source, destination, bytes, 0, true);
}

// Returns the recording state to its starting values. What Init settled for the life of the list
// stays: the current stream, the use of the constant engine and the GPU block.
void HwlCmdList::ResetState() {
    apiVsUserDataBase_ = kApiVsUserDataBase;
    dsUserDataBase_ = 0;
    parked_ = false;
    soTargets_ = {};
    // Zero could be a real register value, so kUnknown marks the words as not yet written.
    lastPrimitiveRegs_ = {kUnknown, kUnknown, kUnknown};
    endOfInstance_ = false;
    workaroundWord_ = nullptr;
    blendOptPending_ = false;
    blendOpt_ = blendOptChanged_ = 0;
    layouts_ = {};
    computePipeline_ = nullptr;
    gfxPipeline_ = nullptr;
    ringSizes_ = {};
    predicationActive_ = false;
    drawVertexTotal_ = drawCount_ = 0;
    indirectArgsFlag_ = false;
    LayOutRegions();
    dirty_ = 0;
    ceCounter_ = 0;
    for (uint32_t stage = 0; stage < kHwlStageIndices; ++stage) {
        ResetShadow(stage);
    }
    lastInstanceCount_ = kUnknown;
    indexBuffer_ = {};
    SetBoundDepthTarget(nullptr);
    activeOcclusionCount_ = 0;
    // These point into the chunks of the recording that is being dropped. Kept, they would let a
    // later patch or chain write into memory that no longer belongs to it.
    preamble_ = endOfPipe_ = nullptr;
    chainTails_ = {};
}

// Filling with zeros is not enough, because zero is a value that a register may really hold. The
// cleared mask is what says that none of the stage's registers is known.
void HwlCmdList::ResetShadow(uint32_t stageIndex) {
    shadow_.at(stageIndex).fill(0);
    shadowKnown_.at(stageIndex) = 0;
}

void HwlCmdList::ExecuteChained(HwlCmdStreams& other) {
    if (auto* list = dynamic_cast<HwlCmdList*>(&other)) {
        // A chained list runs as part of the same submission, so the rings must be large enough
        // for the pipelines of both lists.
        TakeRingSizes(list->ringSizes_);
    }
    HwlCmdStreams::ExecuteChained(other);
}

void HwlCmdList::ClearChain(uint32_t stream) {
    // The range test comes first, so that a stream without a tail entry never indexes the array.
    if (stream >= kHwlCommandStreams || !chainTails_[stream]) {
        return;
    }
    // The entry itself stays, so WriteChain can lead the same tail on to another list afterwards.
    uint32_t* tail = chainTails_[stream];
    if (stream == StreamIndex(HwlStream::Copy)) {
        std::fill_n(tail, kChainPacketDwords,
                    builder_.gen120OrLater ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (builder_.gen120OrLater) {
        // The tail may still hold a chain packet. Zeroing it first leaves nothing of the old
        // address in the dwords that the NOP covers.
        std::fill_n(tail, kChainPacketDwords, 0u);
        PacketWriter(tail).PutNop(kChainPacketDwords);
    } else {
        std::fill_n(tail, kChainPacketDwords, packets::kType2Filler);
    }
}

}  // namespace yub
