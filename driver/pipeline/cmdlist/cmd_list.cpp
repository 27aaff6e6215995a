#include "driver/pipeline/cmdlist/cmd_list.h"

#include <algorithm>

#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl_device_context.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

using packets::Opcode;
using packets::Type3Header;

constexpr uint32_t kDrawStream = 1;
constexpr uint32_t kComputeStream = 2;
constexpr uint32_t kCopyStream = 3;
constexpr uint32_t kConstantStream = 0;
constexpr uint32_t kComputeStage = 5;
constexpr uint32_t kDomainStage = 3;
// User data of the compute stage, as shader-register offsets.
constexpr uint32_t kComputeUserData = 576;
constexpr uint32_t kComputeUserDataFrom4 = 580;
// The user data 4 to 15 of the six hardware stages.
constexpr std::array<uint32_t, 6> kGraphicsUserDataFrom4 = {16, 80, 144, 208, 272, 336};
constexpr uint32_t kClearedUserData = 12;
constexpr uint32_t kMemoryWriteControl = 0x40100500;
constexpr uint32_t kEndOfPipeValueEvent = 40;
constexpr uint32_t kDataSelect64 = 2;
// The list's own GPU block.
constexpr HwlAllocRequest kGpuBlockRequest{.size = 16, .alignment = 64, .usage = 833, .memoryClass = 10};
// The regions: the vertex-buffer table, then the stream-output table, then a region for each stage.
constexpr uint32_t kVertexBufferDescriptors = 32;
constexpr uint32_t kStreamOutputTableBytes = 64;
constexpr uint32_t kStageRegionStride = 512;
constexpr uint32_t kRegionVertexBuffers = 0;
constexpr uint32_t kRegionStreamOutput = 1;

uint32_t Low(uint64_t value) {
    return static_cast<uint32_t>(value);
}
uint32_t High(uint64_t value) {
    return static_cast<uint32_t>(value >> 32);
}

}  // namespace

UniquePtr<HwlCmdList> HwlCmdList::Create(HwlGpuDevice& device, HwlChunkPool* pool, uint32_t listType,
                                         uint32_t initMode) {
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

uint32_t HwlCmdList::ConstantBlock2Bytes(uint32_t vertexBufferDescriptorBytes) {
    return kVertexBufferDescriptors * vertexBufferDescriptorBytes + kStreamOutputTableBytes +
           kHwlStageIndices * kStageRegionStride;
}

void HwlCmdList::LayOutRegions() {
    const uint32_t tableBytes = kVertexBufferDescriptors * Device().GetDescriptorSize(3);
    regions_ = {};
    regions_[kRegionStreamOutput].offset = tableBytes;
    for (uint32_t stage = 0; stage < kHwlStageIndices; ++stage) {
        regions_[kStageRegions + stage].offset = tableBytes + kStreamOutputTableBytes + stage * kStageRegionStride;
    }
}

HwlStatus HwlCmdList::Init(uint32_t initMode) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    useConstantEngine_ = ListType() == 0 && settings && settings->constantEngineUse != 0;
    stream_ = MainStream() == HwlStream::None ? kDrawStream : MainStreamIndex();
    LayOutRegions();
    uint32_t mask = 0;
    switch (ListType()) {
    case 0: mask = 1u << kDrawStream | 1u << 4 | 1u << 5 | (useConstantEngine_ ? 1u : 0u); break;
    case 1: mask = 1u << kComputeStream | 1u << 4 | 1u << 5; break;
    case 2: mask = 1u << kCopyStream; break;
    default: return HwlStatus::InvalidValue;
    }
    Configure(mask, kChainPacketDwords, 0);
    uint32_t flags = CallsAllowed;
    if (Pool() && Pool()->Owner().Settings().chainCommandLists) {
        flags |= Chained;
    }
    SetFlags(flags);
    for (uint32_t stage = 0; stage < kHwlStageIndices; ++stage) {
        ResetShadow(stage);
    }
    HwlAllocRequest request = kGpuBlockRequest;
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
    if (ChunkList(kDrawStream)) {
        StepDrawCounter();
    }
    return End();
}

HwlStatus HwlCmdList::BeginStream(uint32_t stream) {
    if (stream == kConstantStream) {
        uint32_t* out = Reserve(stream, 1);
        return out && hwlpackets::BuildFill(builder_, out, stream, 1) ? HwlStatus::Ok : HwlStatus::OutOfMemory;
    }
    if (stream != kDrawStream && stream != kComputeStream) {
        return HwlStatus::Ok;
    }
    const uint32_t dwords = stream == kDrawStream ? kDirectPreambleDwords : kComputePreambleDwords;
    preamble_ = Reserve(stream, dwords);
    if (!preamble_) {
        return HwlStatus::OutOfMemory;
    }
    hwlpackets::BuildFill(builder_, preamble_, stream, dwords);
    const HwlDefaultStateImage* image = Device().DefaultState();
    return image ? image->WriteStateImage(*this, stream) : HwlStatus::Failed;
}

// The chunk ends on an even dword after its 4-dword tail, which leads on to the next chunk or waits for one.
uint32_t HwlCmdList::ReserveChainSlot(const ChainSlot& slot) {
    if (!slot.endOfCommands) {
        return 0;
    }
    uint32_t* out = slot.endOfCommands;
    const uint32_t pad = (slot.usedDwords + kChainPacketDwords) % 2;
    hwlpackets::BuildFill(builder_, out, slot.stream, pad);
    out += pad;
    if (slot.nextGpuAddress && slot.stream != kCopyStream) {
        hwlpackets::BuildIndirectBuffer(builder_, out, slot.stream, slot.nextGpuAddress, slot.nextUsedDwords, true);
    } else if (slot.stream == kCopyStream) {
        std::fill_n(out, kChainPacketDwords,
                    builder_.f2 ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (builder_.f2) {
        out[0] = Type3Header(Opcode::Nop, kChainPacketDwords);
    } else {
        std::fill_n(out, kChainPacketDwords, packets::kType2Filler);
    }
    if (slot.stream < kHwlCommandStreams) {
        chainTails_[slot.stream] = out;
    }
    return pad + kChainPacketDwords;
}

void HwlCmdList::FlushPending() {
    if (indexBuffer_.address) {
        WriteIndexBuffer();
    }
}

void HwlCmdList::CallIndirect(HwlCmdStreams&, const HwlStreamCall& call) {
    if (uint32_t* out = Reserve(call.stream, 4)) {
        hwlpackets::BuildIndirectBuffer(builder_, out, call.stream, call.gpuAddress, call.dwords, false);
    }
}

void HwlCmdList::InheritState(HwlCmdStreams& other) {
    auto* list = dynamic_cast<HwlCmdList*>(&other);
    if (!list) {
        return;
    }
    dirty_ |= list->dirty_;
    TakeRingSizes(list->ringSizes_);
    if (list->indexBuffer_.address) {
        indexBuffer_ = list->indexBuffer_;
    }
    if (ChunkList(kConstantStream)) {
        if (uint32_t* out = Reserve(kConstantStream, 2)) {
            out[0] = Type3Header(Opcode::WaitOnCeCounter, 2);
            out[1] = ceCounter_ + list->ceCounter_ + 1;
        }
    }
}

void HwlCmdList::WriteChain(const HwlStreamCall& call) {
    if (call.stream < kHwlCommandStreams && chainTails_[call.stream]) {
        hwlpackets::BuildIndirectBuffer(builder_, chainTails_[call.stream], call.stream, call.gpuAddress, call.dwords,
                                        true);
    }
}

void HwlCmdList::WriteEndOfPipeValue(uint64_t gpuAddress, uint64_t value) {
    if (stream_ == kCopyStream) {
        constexpr uint32_t kFenceDwords = 4;
        endOfPipe_ = Reserve(stream_, 2 * kFenceDwords);
        if (endOfPipe_) {
            WriteCopyFences(endOfPipe_, gpuAddress, value);
        }
        return;
    }
    const bool release = stream_ == kComputeStream && !builder_.config.f0;
    endOfPipe_ = Reserve(stream_, release ? 7 : 6);
    if (!endOfPipe_) {
        return;
    }
    if (release) {
        hwlpackets::BuildRelease(endOfPipe_, gpuAddress, kEndOfPipeValueEvent, kDataSelect64, value);
    } else {
        hwlpackets::BuildEndOfPipeEvent(endOfPipe_, gpuAddress, kEndOfPipeValueEvent, kDataSelect64, 0, value);
    }
}

// The copy engine writes the value a dword at a time.
void HwlCmdList::WriteCopyFences(uint32_t* out, uint64_t gpuAddress, uint64_t value) const {
    const uint32_t n = hwlpackets::BuildDmaFence(builder_, out, Low32(gpuAddress), High32(gpuAddress), Low32(value));
    hwlpackets::BuildDmaFence(builder_, out + n, Low32(gpuAddress + 4), High32(gpuAddress + 4), High32(value));
}

void HwlCmdList::PatchRecordedPackets(const HwlSubmitFenceRecord& record) {
    if (!endOfPipe_) {
        return;
    }
    if (stream_ == kCopyStream) {
        WriteCopyFences(endOfPipe_, record.gpuAddress, record.value);
    } else if (packets::kOpcode.Get(endOfPipe_[0]) == Opcode::ReleaseMem) {
        hwlpackets::BuildRelease(endOfPipe_, record.gpuAddress, kEndOfPipeValueEvent, kDataSelect64, record.value);
    } else {
        hwlpackets::BuildEndOfPipeEvent(endOfPipe_, record.gpuAddress, kEndOfPipeValueEvent, kDataSelect64, 0,
                                        record.value);
    }
}

const HwlShaderSettings* HwlCmdList::GetSettings() const {
    return Device().ShaderSettings();
}

void HwlCmdList::CopySlots(uint64_t source, uint64_t destination, uint32_t bytes) {
    if (uint32_t* out = Reserve(stream_, hwlpackets::DmaDataDwords(builder_))) {
        hwlpackets::BuildDmaData(builder_, out,
                                 {.destination = destination, .source = source, .bytes = bytes, .synchronise = true});
    }
}

void HwlCmdList::ResetState() {
    apiVsUserDataBase_ = kApiVsUserDataBase;
    layouts_ = {};
    computePipeline_ = nullptr;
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
    preamble_ = endOfPipe_ = nullptr;
    chainTails_ = {};
}

void HwlCmdList::ResetShadow(uint32_t stageIndex) {
    shadow_.at(stageIndex).fill(0);
    shadowKnown_.at(stageIndex) = 0;
}

void HwlCmdList::SetDescriptorLayout(uint32_t stageIndex, const HwlDescriptorLayout* layout) {
    layouts_.at(stageIndex) = layout;
    const uint32_t spillBytes = layout ? layout->SpillBytes() : 0;
    Region& region = regions_.at(kStageRegions + stageIndex);
    region.usedBytes = std::min(spillBytes, kStageRegionStride);
    dirty_ &= ~(1u << stageIndex);
    ResetShadow(stageIndex);
    if (spillBytes > kStageRegionStride) {
        RecordError(HwlStatus::InvalidValue);
    }
}

void HwlCmdList::SetComputePipeline(const HwlComputePso& pipeline) {
    const bool callsIndirect = (Flags() & CallsAllowed) != 0;
    const uint32_t dwords = pipeline.EmitDwords(callsIndirect);
    if (uint32_t* out = Reserve(stream_, dwords)) {
        pipeline.Emit(stream_, callsIndirect, std::span(out, dwords));
    }
    TakeRingSizes(pipeline.ExtraWords());
    computePipeline_ = &pipeline;
}

void HwlCmdList::ExecuteChained(HwlCmdStreams& other) {
    if (auto* list = dynamic_cast<HwlCmdList*>(&other)) {
        TakeRingSizes(list->ringSizes_);
    }
    HwlCmdStreams::ExecuteChained(other);
}

void HwlCmdList::ClearChain(uint32_t stream) {
    if (stream >= kHwlCommandStreams || !chainTails_[stream]) {
        return;
    }
    uint32_t* tail = chainTails_[stream];
    if (stream == kCopyStream) {
        std::fill_n(tail, kChainPacketDwords,
                    builder_.f2 ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (builder_.f2) {
        tail[0] = Type3Header(Opcode::Nop, kChainPacketDwords);
        std::fill_n(tail + 1, kChainPacketDwords - 1, 0u);
    } else {
        std::fill_n(tail, kChainPacketDwords, packets::kType2Filler);
    }
}

void HwlCmdList::WriteSpilled(uint32_t regionIndex, uint32_t dirtyBit, uint32_t spillOffset,
                              std::span<const uint32_t> values) {
    Region& region = regions_[regionIndex];
    const uint64_t byteOffset = uint64_t{spillOffset} * 4;
    if (byteOffset + values.size_bytes() > kStageRegionStride) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    const auto dwords = static_cast<uint32_t>(values.size());
    const uint32_t place = region.offset + static_cast<uint32_t>(byteOffset);
    if (useConstantEngine_) {
        uint32_t* out = Reserve(kConstantStream, dwords + 2);
        if (!out) {
            return;
        }
        out[0] = Type3Header(Opcode::WriteConstRam, dwords + 2);
        out[1] = place & 0xFFFF;
        std::copy(values.begin(), values.end(), out + 2);
    } else {
        const HwlAllocation* block = Device().ConstantBlock2();
        uint32_t* out = block ? Reserve(stream_, dwords + 4) : nullptr;
        if (!out) {
            RecordError(HwlStatus::OutOfMemory);
            return;
        }
        const uint64_t address = block->gpuAddress + place;
        out[0] = Type3Header(Opcode::WriteData, dwords + 4);
        out[1] = kMemoryWriteControl;
        out[2] = Low(address);
        out[3] = High(address);
        std::copy(values.begin(), values.end(), out + 4);
    }
    dirty_ |= dirtyBit;
    region.written = true;
}

void HwlCmdList::WriteUserDataRegister(uint32_t stageIndex, uint32_t reg, uint32_t offset, uint32_t value,
                                       bool always) {
    const bool tracked = offset < kUserDataRegisters;
    if (tracked && !always && (shadowKnown_[stageIndex] >> offset & 1) && shadow_[stageIndex][offset] == value) {
        return;
    }
    uint32_t* out = Reserve(kDrawStream, 3);
    if (!out) {
        return;
    }
    if (tracked) {
        shadow_[stageIndex][offset] = value;
        shadowKnown_[stageIndex] |= 1u << offset;
    }
    out[0] = Type3Header(Opcode::SetShaderReg, 3);
    out[1] = reg - packets::kShaderRegBase;
    out[2] = value;
}

void HwlCmdList::SetGraphicsRootValue(uint32_t stageIndex, uint32_t userDataBase, const HwlRootPlace& place,
                                      std::span<const uint32_t> values) {
    if (stageIndex >= kComputeStage) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    if (place.spillOffset != HwlRootPlace::kNotSpilled) {
        WriteSpilled(kStageRegions + stageIndex, 1u << stageIndex, place.spillOffset, values);
        return;
    }
    if (userDataBase < packets::kShaderRegBase) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    for (uint32_t i = 0; i < values.size(); ++i) {
        const uint32_t offset = place.userDataOffset + i;
        WriteUserDataRegister(stageIndex, userDataBase + offset, offset, values[i], stageIndex == kDomainStage);
    }
}

void HwlCmdList::SetComputeRootValue(const HwlRootPlace& place, std::span<const uint32_t> values) {
    if (place.spillOffset != HwlRootPlace::kNotSpilled) {
        WriteSpilled(kStageRegions + kComputeStage, 1u << kComputeStage, place.spillOffset, values);
        return;
    }
    const auto count = static_cast<uint32_t>(values.size());
    if (count == 0 || uint64_t{place.userDataOffset} + count > kUserDataRegisters) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    uint32_t* out = Reserve(stream_, count + 2);
    if (!out) {
        return;
    }
    out[0] = Type3Header(Opcode::SetShaderReg, count + 2, true);
    out[1] = (place.userDataOffset + kComputeUserData) & 0xFFFF;
    std::copy(values.begin(), values.end(), out + 2);
    std::copy(values.begin(), values.end(), csUserData_.begin() + place.userDataOffset);
}

void HwlCmdList::ResetGraphicsUserData() {
    for (uint32_t reg : kGraphicsUserDataFrom4) {
        if (uint32_t* out = Reserve(kDrawStream, kClearedUserData + 2)) {
            out[0] = Type3Header(Opcode::SetShaderReg, kClearedUserData + 2);
            out[1] = reg;
            std::fill_n(out + 2, kClearedUserData, 0u);
        }
    }
    for (uint32_t stage = 0; stage < kComputeStage; ++stage) {
        ResetShadow(stage);
    }
}

void HwlCmdList::ResetComputeUserData() {
    if (uint32_t* out = Reserve(stream_, kClearedUserData + 2)) {
        out[0] = Type3Header(Opcode::SetShaderReg, kClearedUserData + 2);
        out[1] = kComputeUserDataFrom4;
        std::fill_n(out + 2, kClearedUserData, 0u);
    }
    ResetShadow(kComputeStage);
}

void HwlCmdList::SetIndexBuffer(const HwlIndexBuffer& buffer) {
    indexBuffer_ = buffer;
    indexBufferWritten_ = false;
}

void HwlCmdList::WriteIndexBuffer() {
    uint32_t* out = Reserve(kDrawStream, 7);
    if (!out) {
        return;
    }
    hwlpackets::BuildIndexType(builder_, out, indexBuffer_.typeCode);
    out[2] = Type3Header(Opcode::IndexBase, 3);
    out[3] = Low(indexBuffer_.address);
    out[4] = High(indexBuffer_.address) & 0xFFFF;
    out[5] = Type3Header(Opcode::IndexBufferSize, 2);
    out[6] = indexBuffer_.size;
    indexBufferWritten_ = true;
}

// Spilled root arguments reach the shaders through the spill-table address of the stage's layout.
void HwlCmdList::FlushGraphics() {
    constexpr uint32_t kGraphicsTables = 0x1F | VertexBufferTable;
    if (dirty_ & kGraphicsTables) {
        RecordError(NotBuiltStatus(NOT_BUILT("dumping spilled root arguments at a draw")));
        dirty_ &= ~kGraphicsTables;
    }
}

void HwlCmdList::FlushCompute() {
    if (dirty_ & 1u << kComputeStage) {
        RecordError(NotBuiltStatus(NOT_BUILT("dumping spilled root arguments at a dispatch")));
        dirty_ &= ~(1u << kComputeStage);
    }
}

void HwlCmdList::StepDrawCounter() {
    if (ceCounter_ == 0) {
        return;
    }
    if (uint32_t* out = Reserve(kDrawStream, 2)) {
        out[0] = Type3Header(Opcode::IncrementDeCounter, 2);
        out[1] = 0;
        --ceCounter_;
    }
}

void HwlCmdList::Draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance,
                      bool predicated, const HwlRootPlace* firstVertexPlace, const HwlRootPlace* firstInstancePlace) {
    drawVertexTotal_ += vertexCount;
    ++drawCount_;
    FlushGraphics();
    if (firstVertexPlace) {
        SetGraphicsRootValue(0, apiVsUserDataBase_, *firstVertexPlace, std::span(&firstVertex, 1));
    }
    if (firstInstancePlace) {
        SetGraphicsRootValue(0, apiVsUserDataBase_, *firstInstancePlace, std::span(&firstInstance, 1));
    }
    if (instanceCount != lastInstanceCount_) {
        if (uint32_t* out = Reserve(kDrawStream, 2)) {
            out[0] = Type3Header(Opcode::NumInstances, 2);
            out[1] = instanceCount;
            lastInstanceCount_ = instanceCount;
        }
    }
    if (uint32_t* out = Reserve(kDrawStream, 3)) {
        out[0] = Type3Header(Opcode::DrawAuto, 3, false, predicated);
        out[1] = vertexCount;
        out[2] = 2;
    }
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (settings && settings->drawPrologueIndexType && indexBuffer_.address) {
        if (uint32_t* out = Reserve(kDrawStream, 2)) {
            hwlpackets::BuildIndexType(builder_, out, indexBuffer_.typeCode);
        }
    }
    StepDrawCounter();
}

void HwlCmdList::DrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                             uint32_t firstInstance, bool predicated, const HwlRootPlace* baseVertexPlace,
                             const HwlRootPlace* firstInstancePlace) {
    drawVertexTotal_ += indexCount;
    ++drawCount_;
    FlushGraphics();
    const auto base = static_cast<uint32_t>(baseVertex);
    if (baseVertexPlace) {
        SetGraphicsRootValue(0, apiVsUserDataBase_, *baseVertexPlace, std::span(&base, 1));
    }
    if (firstInstancePlace) {
        SetGraphicsRootValue(0, apiVsUserDataBase_, *firstInstancePlace, std::span(&firstInstance, 1));
    }
    if (!indexBufferWritten_) {
        WriteIndexBuffer();
    }
    if (instanceCount != lastInstanceCount_) {
        if (uint32_t* out = Reserve(kDrawStream, 2)) {
            out[0] = Type3Header(Opcode::NumInstances, 2);
            out[1] = instanceCount;
            lastInstanceCount_ = instanceCount;
        }
    }
    if (uint32_t* out = Reserve(kDrawStream, 6)) {
        hwlpackets::BuildIndexedDraw(out, firstIndex, indexCount,
                                     indexBuffer_.typeCode == HwlIndexBuffer::kType16 ? 0x2100 : 0x2101,
                                     indexBuffer_.address, indexBuffer_.size, predicated);
    }
    StepDrawCounter();
}

void HwlCmdList::Dispatch(uint32_t x, uint32_t y, uint32_t z, bool predicated) {
    FlushCompute();
    // Only the draw stream reads the predicate bit of a packet; the others skip the work by a conditional execution.
    if (predicated && predicationActive_ && stream_ != kDrawStream) {
        RecordError(NotBuiltStatus(NOT_BUILT("predicated dispatches on the compute stream")));
        return;
    }
    if (uint32_t* out = Reserve(stream_, 5)) {
        hwlpackets::BuildDispatch(out, x, y, z, predicated);
    }
    if (stream_ == kDrawStream) {
        StepDrawCounter();
    }
}

}  // namespace yub
