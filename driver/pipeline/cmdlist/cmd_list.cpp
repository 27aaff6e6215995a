#include "driver/pipeline/cmdlist/cmd_list.h"

#include <algorithm>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl_device_context.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

using packets::Body;
using packets::Opcode;
using packets::PacketWriter;
using packets::Type3Header;
using packets::WritePacket;

constexpr uint32_t kDrawStream = 1;
constexpr uint32_t kComputeStream = 2;
constexpr uint32_t kCopyStream = 3;
constexpr uint32_t kConstantStream = 0;
constexpr uint32_t kComputeStage = 5;
constexpr uint32_t kDomainStage = 3;
// User data of the compute stage, as shader-register offsets.
constexpr uint32_t kComputeUserData = packets::kComputeUserData - packets::kShaderRegBase;
constexpr uint32_t kComputeUserDataFrom4 = kComputeUserData + 4;
// The user data 4 to 15 of the six hardware stages.
constexpr std::array<uint32_t, 6> kGraphicsUserDataFrom4 = {16, 80, 144, 208, 272, 336};
constexpr uint32_t kClearedUserData = 12;
constexpr std::array<uint32_t, kClearedUserData> kZeroUserData{};
constexpr uint32_t kMemoryWriteControl = packets::kConfirmedMemoryWriteEngine1;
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
// Dumped tables go to the list's data stream, whose chunks the GPU reads.
constexpr uint32_t kDumpStream = 4;
constexpr uint32_t kDumpPacketDwords = 5;
constexpr uint32_t kVertexBufferDescriptorKind = 3;
// What the shaders may read after values were written to memory directly.
constexpr uint32_t kTableCacheAction = 0x8800000;
constexpr uint32_t kComputeTableBarrier = 96;
constexpr uint32_t kTableSyncDwords = 30;
// The multi-stage and tessellation-configuration registers of the context space, and the index bit that chips with
// flag F2 give each.
constexpr uint32_t kMultiStageRegister = packets::kPrimitiveGroup - packets::kContextRegBase;
constexpr uint32_t kTessellationConfigRegister = packets::kTessellationConfig - packets::kContextRegBase;
constexpr uint32_t kMultiStageIndex = 1u << 28;
constexpr uint32_t kTessellationConfigIndex = 1u << 29;
constexpr uint32_t kPatchesPrimitive = ToUnderlying(packets::PrimitiveType::Patch);
constexpr uint32_t kUConfigRegisterBias = 0x4000;
// The event that the geometry workaround writes before a draw, and the stream-output one after it.
constexpr uint32_t kGeometryWorkaroundEvent = 0x24;
constexpr uint32_t kStreamOutDrawEvent = 8;
// Blend optimisation: a read-modify-write of bits 20-25 of each target's colour-information register.
constexpr uint32_t kColorInfoRegister = 796;
constexpr uint32_t kTargetRegisterStride = 15;
constexpr uint32_t kBlendOptimisationMask = 0x3F00000;
constexpr uint32_t kBlendOptimisationFixed = 0x900000;
constexpr uint32_t kMaxColorTargets = 8;
// User-data moves: 12 registers from register 4 on, kept in constant block 1 at the register's place, or at the
// parking place for base 0.
constexpr uint32_t kMovedUserDataBytes = 48;
constexpr uint32_t kParkingByte = 4096;
// Stream output.
constexpr uint32_t kStreamOutTargets = 4;
constexpr uint32_t kStreamOutDescriptorBytes = 16;
constexpr uint32_t kStreamOutUpdateDwords = packets::kPacketDwords<Opcode::StreamOutBuffer>;
constexpr uint32_t kStreamOutUpdateFromMemory =
    packets::kStreamOutOperation(ToUnderlying(packets::StreamOutUpdate::Load));

// A draw of `vertices` indices that the GPU makes itself.
void WriteAutoDraw(uint32_t* out, uint32_t vertices, bool predicated) {
    WritePacket(out,
                Body<Opcode::DrawAuto>{.vertices = vertices,
                                       .initiator = packets::kDrawIndexSource(packets::IndexSource::Automatic)},
                {.predicate = predicated});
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
    if (slot.stream == kDrawStream) {
        CheckVertexCount();
    }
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
                    builder_.gen120OrLater ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (builder_.gen120OrLater) {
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
            // The constant engine waits until the draw engine is within the two lists' increments of it.
            WritePacket(out, Body<Opcode::WaitOnDeCounterDiff>{.difference = ceCounter_ + list->ceCounter_ + 1});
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
    const bool release = stream_ == kComputeStream && !builder_.config.gen110;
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

void HwlCmdList::WaitForIdle() {
    if (HwlBarrierHelper* barriers = Device().Barriers()) {
        barriers->WaitIdle(*this);
    }
}

void HwlCmdList::CopySlots(uint64_t source, uint64_t destination, uint32_t bytes) {
    Device().WriteDmaCopy(*this, source, destination, bytes, 0, true);
}

void HwlCmdList::ResetState() {
    apiVsUserDataBase_ = kApiVsUserDataBase;
    dsUserDataBase_ = 0;
    parked_ = false;
    soTargets_ = {};
    lastPrimitiveRegs_.fill(kUnknown);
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
    gfxPipeline_ = nullptr;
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
                    builder_.gen120OrLater ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (builder_.gen120OrLater) {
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
    const uint32_t limit = regionIndex == kRegionVertexBuffers  ? regions_[kRegionStreamOutput].offset
                           : regionIndex == kRegionStreamOutput ? kStreamOutputTableBytes
                                                                : kStageRegionStride;
    if (byteOffset + values.size_bytes() > limit) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    const auto dwords = static_cast<uint32_t>(values.size());
    const uint32_t place = region.offset + static_cast<uint32_t>(byteOffset);
    if (useConstantEngine_) {
        uint32_t* out = Reserve(kConstantStream, packets::kPacketDwords<Opcode::WriteConstRam> + dwords);
        if (!out) {
            return;
        }
        WritePacket(out, Body<Opcode::WriteConstRam>{.ramOffset = packets::kConstRamOffset(place)}, {}, values);
    } else {
        const HwlAllocation* block = Device().ConstantBlock2();
        uint32_t* out = block ? Reserve(stream_, packets::kPacketDwords<Opcode::WriteData> + dwords) : nullptr;
        if (!out) {
            RecordError(HwlStatus::OutOfMemory);
            return;
        }
        const uint64_t address = block->gpuAddress + place;
        WritePacket(out,
                    Body<Opcode::WriteData>{
                        .control = kMemoryWriteControl, .addressLow = Low32(address), .addressHigh = High32(address)},
                    {}, values);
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
    const uint32_t values[] = {value};
    WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = reg - packets::kShaderRegBase}, {}, values);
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
    uint32_t* out = Reserve(stream_, packets::kPacketDwords<Opcode::SetShaderReg> + count);
    if (!out) {
        return;
    }
    WritePacket(
        out,
        Body<Opcode::SetShaderReg>{.registerOffset = packets::kRegisterOffset(place.userDataOffset + kComputeUserData)},
        {.compute = true}, values);
    std::copy(values.begin(), values.end(), csUserData_.begin() + place.userDataOffset);
}

void HwlCmdList::ResetGraphicsUserData() {
    for (uint32_t reg : kGraphicsUserDataFrom4) {
        if (uint32_t* out = Reserve(kDrawStream, packets::kPacketDwords<Opcode::SetShaderReg> + kClearedUserData)) {
            WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = reg}, {}, kZeroUserData);
        }
    }
    for (uint32_t stage = 0; stage < kComputeStage; ++stage) {
        ResetShadow(stage);
    }
}

void HwlCmdList::ResetComputeUserData() {
    if (uint32_t* out = Reserve(stream_, packets::kPacketDwords<Opcode::SetShaderReg> + kClearedUserData)) {
        WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = kComputeUserDataFrom4}, {}, kZeroUserData);
    }
    ResetShadow(kComputeStage);
}

void HwlCmdList::SetIndexBuffer(const HwlIndexBuffer& buffer) {
    indexBuffer_ = buffer;
    indexBufferWritten_ = false;
}

void HwlCmdList::WriteIndexBuffer() {
    uint32_t* out =
        Reserve(kDrawStream, packets::kPacketDwords<Opcode::IndexType> + packets::kPacketDwords<Opcode::IndexBase> +
                                 packets::kPacketDwords<Opcode::IndexBufferSize>);
    if (!out) {
        return;
    }
    out += hwlpackets::BuildIndexType(builder_, out, indexBuffer_.typeCode);
    PacketWriter(out)
        .Put(Body<Opcode::IndexBase>{.addressLow = Low32(indexBuffer_.address),
                                     .addressHigh = High32(indexBuffer_.address) & 0xFFFF})
        .Put(Body<Opcode::IndexBufferSize>{.indices = indexBuffer_.size});
    indexBufferWritten_ = true;
}

const HwlDescriptorLayout* HwlCmdList::GraphicsLayout(uint32_t stageIndex) const {
    if (const HwlDescriptorLayout* bound = layouts_.at(stageIndex)) {
        return bound;
    }
    return gfxPipeline_ && stageIndex < kGfxStageCount ? gfxPipeline_->GetStageLayout(static_cast<GfxStage>(stageIndex))
                                                       : nullptr;
}

bool HwlCmdList::DumpRegion(uint32_t regionIndex, uint64_t& address) {
    const Region& region = regions_[regionIndex];
    const uint32_t dwords = std::max((region.usedBytes + 3) / 4, 1u);
    if (!ReserveWithAddress(kDumpStream, dwords, address)) {
        return false;
    }
    if (useConstantEngine_) {
        uint32_t* out = Reserve(kConstantStream, kDumpPacketDwords);
        if (!out) {
            return false;
        }
        hwlpackets::BuildPacket83(out, Low32(address), High32(address), region.offset, dwords);
        dirty_ |= ConstantEngineUsed;
        return true;
    }
    // The values are in constant block 2 already; each draw gets its own copy of them.
    const HwlAllocation* block = Device().ConstantBlock2();
    if (!block) {
        return false;
    }
    Device().WriteDmaCopy(*this, block->gpuAddress + region.offset, address, dwords * 4, 1, true);
    return true;
}

// Kind-9 parameters, the stream-output table, are read at the vertex stage's base whatever stage holds them.
void HwlCmdList::WriteTableAddress(uint32_t stageIndex, uint32_t slot, uint64_t address) {
    const HwlDescriptorLayout* layout = GraphicsLayout(stageIndex);
    if (!layout) {
        return;
    }
    const LayoutSlot& record = layout->Slots()[slot];
    if (record.kind == LayoutKind::None || record.userDataOffset == LayoutSlot::kUnplaced) {
        return;
    }
    const uint32_t words[] = {Low32(address), High32(address)};
    const HwlRootPlace place = {.userDataOffset = record.userDataOffset};
    if (stageIndex == kComputeStage) {
        SetComputeRootValue(place, words);
        return;
    }
    const uint32_t base = record.kind == LayoutKind::StreamOutTable ? kApiVsUserDataBase
                          : gfxPipeline_ ? gfxPipeline_->GetUserDataBase(static_cast<GfxStage>(stageIndex))
                                         : 0;
    SetGraphicsRootValue(stageIndex, base, place, words);
}

void HwlCmdList::SynchroniseDump(bool constantEngine, bool anyTable) {
    if (constantEngine) {
        uint32_t* increment = Reserve(kConstantStream, 2);
        uint32_t* wait = Reserve(kDrawStream, 2);
        if (!increment || !wait) {
            return;
        }
        WritePacket(increment, Body<Opcode::IncrementCeCounter>{.reserved = 1});
        WritePacket(wait, Body<Opcode::WaitOnCeCounter>{});
        ++ceCounter_;
        dirty_ &= ~ConstantEngineUsed;
        return;
    }
    if (!anyTable) {
        return;
    }
    if (ListType() == 1) {
        if (HwlBarrierHelper* barriers = Device().Barriers()) {
            barriers->EmitBarrier(*this, 0, hwlpackets::kWholeRange, 1, kComputeTableBarrier);
        }
        return;
    }
    uint32_t packet[kTableSyncDwords];
    const uint32_t dwords =
        hwlpackets::BuildCacheSync(builder_, packet, kTableCacheAction, 1, 0, hwlpackets::kWholeRange);
    if (uint32_t* out = Reserve(kDrawStream, dwords)) {
        std::copy_n(packet, dwords, out);
    }
}

// Spilled root arguments, vertex buffers and stream-output targets reach the shaders through tables whose addresses
// the layouts place in user data: each changed table is dumped to memory of its own, and its address written.
void HwlCmdList::FlushGraphics() {
    const uint32_t before = dirty_;
    uint64_t address = 0;
    if (dirty_ & VertexBufferTable) {
        const uint32_t slots = gfxPipeline_ ? (gfxPipeline_->Flags() & HwlGfxPso::kInputSlotBits) + 1 : 1;
        regions_[kRegionVertexBuffers].usedBytes = slots * Device().GetDescriptorSize(kVertexBufferDescriptorKind);
        if (DumpRegion(kRegionVertexBuffers, address)) {
            WriteTableAddress(0, HwlDescriptorLayout::kVertexBufferTableSlot, address);
        }
        dirty_ &= ~VertexBufferTable;
    }
    if ((dirty_ & StreamOutputTable) && gfxPipeline_ && gfxPipeline_->StreamOutEnabled()) {
        if (DumpRegion(kRegionStreamOutput, address)) {
            WriteTableAddress(gfxPipeline_->StreamOutStage(), HwlDescriptorLayout::kStreamOutTableSlot, address);
        }
        dirty_ &= ~StreamOutputTable;
    }
    for (uint32_t stage = 0; stage < kComputeStage; ++stage) {
        if ((dirty_ & 1u << stage) && DumpRegion(kStageRegions + stage, address)) {
            WriteTableAddress(stage, HwlDescriptorLayout::kSpillTableSlot, address);
        }
    }
    dirty_ &= ~GraphicsSpillTables;
    SynchroniseDump(useConstantEngine_ && (dirty_ & ConstantEngineUsed), (before & ~ComputeSpillTable) != 0);
}

void HwlCmdList::FlushCompute() {
    if (!(dirty_ & ComputeSpillTable)) {
        return;
    }
    uint64_t address = 0;
    if (DumpRegion(kStageRegions + kComputeStage, address) && layouts_[kComputeStage]) {
        const LayoutSlot& record = layouts_[kComputeStage]->Slots()[HwlDescriptorLayout::kSpillTableSlot];
        if (record.userDataOffset != LayoutSlot::kUnplaced) {
            const uint32_t words[] = {Low32(address), High32(address)};
            SetComputeRootValue({.userDataOffset = record.userDataOffset}, words);
        }
    }
    dirty_ &= ~ComputeSpillTable;
    SynchroniseDump((dirty_ & ConstantEngineUsed) != 0, true);
}

void HwlCmdList::StepDrawCounter() {
    if (ceCounter_ == 0) {
        return;
    }
    if (uint32_t* out = Reserve(kDrawStream, 2)) {
        WritePacket(out, Body<Opcode::IncrementDeCounter>{});
        --ceCounter_;
    }
}

void HwlCmdList::WriteComputeUserData() {
    constexpr uint32_t kFirst = 4;
    constexpr uint32_t kDwords = packets::kPacketDwords<Opcode::SetShaderReg> + kUserDataRegisters - kFirst;
    if (uint32_t* out = Reserve(stream_, kDwords)) {
        WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = kComputeUserDataFrom4}, {.compute = true},
                    std::span(csUserData_).subspan(kFirst));
    }
}

void HwlCmdList::SetPipeline(const HwlGfxPso& pipeline) {
    TakeRingSizes(pipeline.StageInfoWords());
    pipeline.Emit(*this);
    const uint64_t codes = pipeline.BlendOptimisation();
    if (codes != blendOpt_) {
        blendOptChanged_ = blendOpt_ ^ codes;
        blendOpt_ = codes;
        blendOptPending_ = true;
    }
    const uint32_t vertex = pipeline.GetUserDataBase(GfxStage::Vertex);
    const uint32_t domain = pipeline.IsStagePresent(GfxStage::Domain) ? pipeline.GetUserDataBase(GfxStage::Domain) : 0;
    // The domain values leave first when the vertex values take their place.
    if (vertex == dsUserDataBase_) {
        MoveUserData(dsUserDataBase_, domain);
        dsUserDataBase_ = domain;
        MoveUserData(apiVsUserDataBase_, vertex);
        apiVsUserDataBase_ = vertex;
    } else {
        if (vertex != apiVsUserDataBase_) {
            MoveUserData(apiVsUserDataBase_, vertex);
            apiVsUserDataBase_ = vertex;
        }
        if (domain != dsUserDataBase_) {
            if (dsUserDataBase_ != 0 || parked_) {
                MoveUserData(dsUserDataBase_, domain);
            }
            dsUserDataBase_ = domain;
        }
    }
    gfxPipeline_ = &pipeline;
    computePipeline_ = nullptr;
    // Targets set before a pipeline that writes them, or never set, still need the pipeline's table: without it the
    // program would read its descriptors from address 0.
    if (stream_ == kDrawStream && pipeline.StreamOutEnabled()) {
        WriteStreamOutDescriptors(0, kStreamOutTargets);
    }
}

// The user data 4-15 of one hardware stage go to another through their image in constant block 1, which the context
// keeps of the shader registers; base 0 is the parking place of values that no stage holds for the moment.
void HwlCmdList::MoveUserData(uint32_t from, uint32_t to) {
    if (from == to) {
        return;
    }
    const HwlAllocation* block = Device().ConstantBlock1();
    if (!block) {
        RecordError(HwlStatus::Failed);
        return;
    }
    auto imageOf = [&](uint32_t base) {
        return block->gpuAddress + (base == 0 ? kParkingByte : uint64_t{base + 4 - packets::kShaderRegBase} * 4);
    };
    const uint32_t copyDwords = hwlpackets::DmaDataDwords(builder_);
    constexpr uint32_t kLoadDwords = packets::kPacketDwords<Opcode::LoadShaderRegisters> + 2;
    uint32_t* out = Reserve(kDrawStream, kLoadDwords + copyDwords + (to != 0 ? kLoadDwords : 0));
    if (!out) {
        return;
    }
    // The block's address with a range of no registers.
    const uint32_t noRange[] = {0, 0};
    out += WritePacket(out,
                       Body<Opcode::LoadShaderRegisters>{.addressLow = Low32(block->gpuAddress),
                                                         .addressHigh = High32(block->gpuAddress) & 0xFFFF},
                       {}, noRange);
    out += hwlpackets::BuildDmaData(builder_, out,
                                    {.destination = imageOf(to),
                                     .source = imageOf(from),
                                     .bytes = kMovedUserDataBytes,
                                     .synchronise = true,
                                     .engine = 1});
    if (to == 0) {
        parked_ = true;
        return;
    }
    hwlpackets::BuildRegisterLoad(out, block->gpuAddress, to + 4, to + kUserDataRegisters - 1);
}

void HwlCmdList::RefreshBlendOptimisation(bool force) {
    if (!blendOptPending_ && !force) {
        return;
    }
    blendOptPending_ = false;
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (!settings || settings->blendRefresh == 0 || !gfxPipeline_) {
        return;
    }
    std::array<uint32_t, 16> codes;
    std::array<uint32_t, 16> changed;
    UnpackNibbles64(blendOpt_, codes);
    UnpackNibbles64(blendOptChanged_, changed);
    const uint32_t targets = std::min(gfxPipeline_->RenderTargetCount(), kMaxColorTargets);
    for (uint32_t i = 0; i < targets; ++i) {
        if (!force && changed[i] == 0 && changed[8 + i] == 0) {
            continue;
        }
        uint32_t* out = Reserve(kDrawStream, packets::kPacketDwords<Opcode::RegisterReadModifyWrite>);
        if (!out) {
            return;
        }
        WritePacket(out, Body<Opcode::RegisterReadModifyWrite>{
                             .registerOffset = kColorInfoRegister + kTargetRegisterStride * i,
                             .mask = kBlendOptimisationMask,
                             .value = settings->blendRefresh == 1 ? kBlendOptimisationFixed
                                                                  : (codes[i] & 7) << 20 | (codes[8 + i] & 7) << 23});
    }
}

void HwlCmdList::SetPrimitiveState(const HwlGfxPso& pipeline, uint32_t primitiveType, uint32_t controlPoints) {
    const std::array<uint32_t, 3> words =
        PrimitiveStateWords(pipeline, primitiveType, controlPoints, builder_.config.engineCount, false);
    endOfInstance_ = (pipeline.Flags() & HwlGfxPso::kPrimitiveRestart) != 0;
    WritePrimitiveState(words);
}

void HwlCmdList::WritePrimitiveState(const std::array<uint32_t, 3>& words) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    const bool check = settings && settings->vertexCountCheck;
    if (words[0] != lastPrimitiveRegs_[0]) {
        if (uint32_t* out = Reserve(kDrawStream, packets::kRegisterPacketDwords)) {
            const uint32_t reg = builder_.config.primitiveTypeRegister;
            const uint32_t index = builder_.gen120OrLater ? kMultiStageIndex : 0;
            if (builder_.config.gen110) {
                packets::WriteRegister<Opcode::SetConfigReg>(out, (reg - packets::kConfigRegBase) | index, words[0]);
            } else {
                packets::WriteRegister<Opcode::SetUConfigReg>(out, ((reg + kUConfigRegisterBias) & 0xFFFF) | index,
                                                              words[0]);
            }
            lastPrimitiveRegs_[0] = words[0];
        }
    }
    if (words[1] != lastPrimitiveRegs_[1]) {
        if (check) {
            CheckVertexCount();
        }
        if (uint32_t* out = Reserve(kDrawStream, packets::kRegisterPacketDwords)) {
            packets::WriteRegister<Opcode::SetContextReg>(
                out, kMultiStageRegister | (builder_.gen120OrLater ? kMultiStageIndex : 0), words[1]);
            lastPrimitiveRegs_[1] = words[1];
            if (check && (words[0] & 0x3F) != kPatchesPrimitive) {
                workaroundWord_ = &out[packets::kRegisterPacketDwords - 1];
            }
        }
    }
    if (words[2] != lastPrimitiveRegs_[2]) {
        if (uint32_t* out = Reserve(kDrawStream, packets::kRegisterPacketDwords)) {
            packets::WriteRegister<Opcode::SetContextReg>(
                out, kTessellationConfigRegister | (builder_.gen120OrLater ? kTessellationConfigIndex : 0), words[2]);
            lastPrimitiveRegs_[2] = words[2];
        }
    }
}

// Runs of small draws make small primitive groups: the multi-stage word in force for them takes a smaller size.
void HwlCmdList::CheckVertexCount() {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (!settings || !settings->vertexCountCheck) {
        return;
    }
    const uint64_t groupSize = settings->primitiveGroupSize;
    if (workaroundWord_ && drawVertexTotal_ < 3 * uint64_t{drawCount_} * groupSize) {
        const uint32_t low = ((settings->primitiveGroupSize >> builder_.config.engineCountLog2) - 1) & 0xFFFF;
        *workaroundWord_ = (*workaroundWord_ & ~0xFFFFu) | low;
    }
    drawVertexTotal_ = drawCount_ = 0;
}

void HwlCmdList::CheckPrimitiveWorkarounds(bool forced, uint32_t count, uint32_t instances) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (!gfxPipeline_ || !settings || lastPrimitiveRegs_[1] == kUnknown) {
        return;
    }
    const uint32_t multiStage = lastPrimitiveRegs_[1];
    if (settings->geometryEventBeforeDraws && gfxPipeline_->IsStagePresent(GfxStage::Geometry) &&
        (multiStage >> 19 & 1) && (forced || (count <= gfxPipeline_->PrimitiveKind() && instances > 1))) {
        if (uint32_t* out = Reserve(kDrawStream, 2)) {
            hwlpackets::BuildEvent(out, kGeometryWorkaroundEvent);
        }
    }
    const bool endOfInstance = count <= (multiStage & 0xFFFF) || instances > 1 || forced ||
                               (gfxPipeline_->Flags() & HwlGfxPso::kPrimitiveRestart);
    if (endOfInstance != endOfInstance_ && settings->endOfInstanceRewrite) {
        std::array<uint32_t, 3> words = lastPrimitiveRegs_;
        words[1] = AdjustMultiStageWord(words[1], endOfInstance, builder_.config.engineCount);
        endOfInstance_ = endOfInstance;
        WritePrimitiveState(words);
    }
}

void HwlCmdList::WriteDrawPrologue(bool indexed, uint32_t indexType) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (!settings) {
        return;
    }
    if (settings->drawPrologueIndexType && !indexed && indexType != 0) {
        if (uint32_t* out = Reserve(kDrawStream, 2)) {
            hwlpackets::BuildIndexType(builder_, out, indexType);
        }
    }
    if (settings->streamOutEventBeforeDraws && gfxPipeline_ && gfxPipeline_->StreamOutEnabled()) {
        if (uint32_t* out = Reserve(kDrawStream, packets::kPacketDwords<Opcode::EventWrite>)) {
            WritePacket(out, Body<Opcode::EventWrite>{.event = kStreamOutDrawEvent});
        }
    }
}

void HwlCmdList::WriteFirstValue(uint32_t slot, uint32_t value) {
    const HwlDescriptorLayout* layout = GraphicsLayout(0);
    if (!layout) {
        return;
    }
    const LayoutSlot& record = layout->Slots()[slot];
    if (record.kind == LayoutKind::None || record.userDataOffset == LayoutSlot::kUnplaced) {
        return;
    }
    WriteUserDataRegister(0, apiVsUserDataBase_ + record.userDataOffset, record.userDataOffset, value, false);
}

void HwlCmdList::WriteInstanceCount(uint32_t instanceCount) {
    if (instanceCount == lastInstanceCount_) {
        return;
    }
    if (uint32_t* out = Reserve(kDrawStream, packets::kPacketDwords<Opcode::NumInstances>)) {
        WritePacket(out, Body<Opcode::NumInstances>{.instances = instanceCount});
        lastInstanceCount_ = instanceCount;
    }
}

void HwlCmdList::Draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance,
                      bool predicated) {
    drawVertexTotal_ += vertexCount;
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
    WriteFirstValue(HwlDescriptorLayout::kFirstVertexSlot, firstVertex);
    WriteFirstValue(HwlDescriptorLayout::kFirstInstanceSlot, firstInstance);
    WriteInstanceCount(instanceCount);
    CheckPrimitiveWorkarounds(false, vertexCount, instanceCount);
    if (uint32_t* out = Reserve(kDrawStream, packets::kPacketDwords<Opcode::DrawAuto>)) {
        WriteAutoDraw(out, vertexCount, predicated);
    }
    WriteDrawPrologue(false, indexBuffer_.address ? indexBuffer_.typeCode : 0);
    StepDrawCounter();
}

void HwlCmdList::DrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                             uint32_t firstInstance, bool predicated) {
    drawVertexTotal_ += indexCount;
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
    WriteFirstValue(HwlDescriptorLayout::kFirstVertexSlot, static_cast<uint32_t>(baseVertex));
    WriteFirstValue(HwlDescriptorLayout::kFirstInstanceSlot, firstInstance);
    if (!indexBufferWritten_) {
        WriteIndexBuffer();
    }
    CheckPrimitiveWorkarounds(false, indexCount, instanceCount);
    WriteInstanceCount(instanceCount);
    if (uint32_t* out = Reserve(kDrawStream, 6)) {
        hwlpackets::BuildIndexedDraw(out, firstIndex, indexCount,
                                     indexBuffer_.typeCode == HwlIndexBuffer::kType16 ? 0x2100 : 0x2101,
                                     indexBuffer_.address, indexBuffer_.size, predicated);
    }
    WriteDrawPrologue(true, indexBuffer_.typeCode);
    StepDrawCounter();
}

void HwlCmdList::DrawInternal(uint32_t vertexCount, bool predicated) {
    RefreshBlendOptimisation(false);
    WriteInstanceCount(1);
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (gfxPipeline_ && settings && lastPrimitiveRegs_[1] != kUnknown) {
        const bool endOfInstance =
            vertexCount <= (lastPrimitiveRegs_[1] & 0xFFFF) || (gfxPipeline_->Flags() & HwlGfxPso::kPrimitiveRestart);
        if (endOfInstance != endOfInstance_ && settings->endOfInstanceRewrite) {
            std::array<uint32_t, 3> words = lastPrimitiveRegs_;
            words[1] = AdjustMultiStageWord(words[1], endOfInstance, builder_.config.engineCount);
            endOfInstance_ = endOfInstance;
            WritePrimitiveState(words);
        }
    }
    if (uint32_t* out = Reserve(kDrawStream, packets::kPacketDwords<Opcode::DrawAuto>)) {
        WriteAutoDraw(out, vertexCount, predicated);
    }
    WriteDrawPrologue(false, indexBuffer_.address ? indexBuffer_.typeCode : 0);
}

// The GPU writes the first vertex (or base vertex) and first instance of each record into the vertex stage's user data
// that the layout places them in; those registers no longer hold what the shadow says. Without a place the value
// goes to the stage's last user-data register, which the layout then does not use for them either.
void HwlCmdList::DrawIndirect(uint64_t arguments, uint32_t offset, uint32_t maxCount, uint32_t stride,
                              uint64_t countAddress, bool indexed, bool predicated) {
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
    if (indexed && !indexBufferWritten_) {
        WriteIndexBuffer();
    }
    const HwlDescriptorLayout* layout = GraphicsLayout(0);
    auto registerOf = [&](uint32_t slot) {
        uint32_t place = kUserDataRegisters - 1;
        if (layout) {
            const LayoutSlot& record = layout->Slots()[slot];
            if (record.kind != LayoutKind::None && record.userDataOffset != LayoutSlot::kUnplaced) {
                place = record.userDataOffset;
            }
        }
        if (place < kUserDataRegisters) {
            shadowKnown_[0] &= ~(1u << place);
        }
        return apiVsUserDataBase_ + place;
    };
    const uint32_t firstVertex = registerOf(HwlDescriptorLayout::kFirstVertexSlot);
    const uint32_t firstInstance = registerOf(HwlDescriptorLayout::kFirstInstanceSlot);
    lastInstanceCount_ = kUnknown;
    uint32_t* out =
        Reserve(kDrawStream, packets::kPacketDwords<Opcode::SetBase> + hwlpackets::kIndirectDrawMultiDwords);
    if (!out) {
        return;
    }
    out += WritePacket(out, Body<Opcode::SetBase>{.baseIndex = packets::kIndirectArgumentsBase,
                                                  .addressLow = Low32(arguments),
                                                  .addressHigh = High32(arguments) & 0xFFFF});
    hwlpackets::BuildIndirectDrawMulti(out,
                                       {.offset = offset,
                                        .countAddress = countAddress,
                                        .baseVertexRegister = firstVertex,
                                        .startInstanceRegister = firstInstance,
                                        .drawCount = maxCount,
                                        .stride = stride,
                                        .countEnable = countAddress != 0,
                                        .indexed = indexed},
                                       predicated);
    WriteDrawPrologue(indexed, indexed ? indexBuffer_.typeCode : (indexBuffer_.address ? indexBuffer_.typeCode : 0));
    StepDrawCounter();
}

void HwlCmdList::Dispatch(uint32_t x, uint32_t y, uint32_t z, bool predicated) {
    FlushCompute();
    // Only the draw stream reads the predicate bit of a packet; the others skip the work by a conditional execution
    // on the list's own block, which the predication packets set.
    if (predicated && predicationActive_ && stream_ != kDrawStream) {
        constexpr uint32_t kDispatchDwords = 5;
        uint32_t* out = Reserve(stream_, builder_.config.gen110 ? 9 : 10);
        if (!out) {
            return;
        }
        const uint32_t n = hwlpackets::BuildCondExec(builder_, out, Low32(gpuBlock_->gpuAddress),
                                                     High32(gpuBlock_->gpuAddress), kDispatchDwords);
        hwlpackets::BuildDispatch(out + n, x, y, z, true);
        return;
    }
    if (uint32_t* out = Reserve(stream_, 5)) {
        hwlpackets::BuildDispatch(out, x, y, z, predicated);
    }
    if (stream_ == kDrawStream) {
        StepDrawCounter();
    }
}

void HwlCmdList::PrepareGeneratedDraws() {
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
}

void HwlCmdList::ForgetGeneratedDrawState(uint32_t stages, bool spillTables, bool vertexBufferTable) {
    for (uint32_t stage = 0; stage < kComputeStage; ++stage) {
        if (stages >> stage & 1) {
            ResetShadow(stage);
            if (spillTables) {
                dirty_ |= 1u << stage;
            }
        }
    }
    if (vertexBufferTable) {
        dirty_ |= VertexBufferTable;
    }
    lastInstanceCount_ = kUnknown;
    indexBufferWritten_ = false;
    StepDrawCounter();
}

void HwlCmdList::CopySpillTable(uint32_t stageIndex, uint64_t destination, uint32_t bytes) {
    if (stageIndex < kComputeStage) {
        CopyRegion(kStageRegions + stageIndex, destination, bytes);
    }
}

// The constant engine holds the tables in its RAM and writes them out; otherwise they lie in constant block 2.
void HwlCmdList::CopyRegion(uint32_t regionIndex, uint64_t destination, uint32_t bytes) {
    const Region& region = regions_.at(regionIndex);
    const uint32_t dwords = (bytes + 3) / 4;
    if (dwords == 0) {
        return;
    }
    if (useConstantEngine_) {
        if (uint32_t* out = Reserve(kConstantStream, kDumpPacketDwords)) {
            hwlpackets::BuildPacket83(out, Low32(destination), High32(destination), region.offset, dwords);
            dirty_ |= ConstantEngineUsed;
        }
        return;
    }
    if (const HwlAllocation* block = Device().ConstantBlock2()) {
        Device().WriteDmaCopy(*this, block->gpuAddress + region.offset, destination, dwords * 4, 1, true);
    }
}

void HwlCmdList::FinishTableCopies() {
    if (useConstantEngine_ && (dirty_ & ConstantEngineUsed)) {
        SynchroniseDump(true, true);
    }
}

void HwlCmdList::EmitPassPipeline(const HwlComputePso& pipeline) {
    const bool callsIndirect = (Flags() & CallsAllowed) != 0;
    const uint32_t dwords = pipeline.EmitDwords(callsIndirect);
    if (uint32_t* out = Reserve(stream_, dwords)) {
        pipeline.Emit(stream_, callsIndirect, std::span(out, dwords));
    }
    TakeRingSizes(pipeline.ExtraWords());
}

void HwlCmdList::SetVertexBufferDescriptor(uint32_t slot, std::span<const uint32_t, 4> descriptor) {
    if (slot >= kVertexBufferDescriptors) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    const uint32_t dwords = Device().GetDescriptorSize(kVertexBufferDescriptorKind) / 4;
    WriteSpilled(kRegionVertexBuffers, VertexBufferTable, slot * dwords, descriptor);
}

void HwlCmdList::StoreFilledSizes() {
    constexpr uint32_t kReserved = kStreamOutTargets * hwlpackets::kRegisterWaitAndPacket34Dwords;
    uint32_t* reserved = nullptr;
    uint32_t* out = nullptr;
    for (uint32_t slot = 0; slot < kStreamOutTargets; ++slot) {
        if (!soTargets_[slot].Active()) {
            continue;
        }
        if (!reserved && !(out = reserved = Reserve(kDrawStream, kReserved))) {
            return;
        }
        out += hwlpackets::BuildRegisterWaitAndPacket34(builder_, out, soTargets_[slot].FilledSizeAddress(), slot);
    }
    // The command processor skips what the packets left of the room.
    if (reserved) {
        hwlpackets::BuildFill(builder_, out, kDrawStream, static_cast<uint32_t>(reserved + kReserved - out));
    }
}

void HwlCmdList::SetStreamOutputTargets(std::span<const HwlStreamOutRecord> records, uint32_t first) {
    if (stream_ != kDrawStream) {
        return;
    }
    if (first >= kStreamOutTargets || records.size() > kStreamOutTargets - first) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    StoreFilledSizes();
    const auto count = static_cast<uint32_t>(records.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = first + i;
        soTargets_[slot] = records[i];
        if (uint32_t* out = Reserve(kDrawStream, packets::kRegisterPacketDwords)) {
            packets::WriteRegister<Opcode::SetContextReg>(
                out, packets::kStreamOutSizes[slot] - packets::kContextRegBase, records[i].words[4] / 4);
        }
    }
    for (uint32_t slot = 0; slot < kStreamOutTargets; ++slot) {
        const HwlStreamOutRecord& target = soTargets_[slot];
        if (!target.Active()) {
            continue;
        }
        if (uint32_t* out = Reserve(kDrawStream, kStreamOutUpdateDwords)) {
            const uint64_t filled = target.FilledSizeAddress();
            WritePacket(
                out, Body<Opcode::StreamOutBuffer>{
                         .control = packets::kStreamOutBuffer(slot) | kStreamOutUpdateFromMemory |
                                    packets::kStreamOutSizeInBytes(builder_.chipValue >= kFilledSizesInBytesFromChip),
                         .storeLow = 0,
                         .storeHigh = 0,
                         .loadLowOrOffset = Low32(filled),
                         .loadHigh = High32(filled) & 0xFFFF});
        }
    }
    if (gfxPipeline_ && gfxPipeline_->StreamOutEnabled()) {
        WriteStreamOutDescriptors(first, count);
    }
}

// The descriptors take the bound pipeline's strides and limits. An inactive slot's descriptor stays all zeros, so that
// what a program writes through it goes nowhere.
void HwlCmdList::WriteStreamOutDescriptors(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = first + i;
        std::array<uint32_t, 8>& words = soTargets_[slot].words;
        if (soTargets_[slot].Active()) {
            words[1] = (words[1] & ~(0x3FFFu << 16)) | (gfxPipeline_->StreamOutStrideBytes()[slot] & 0x3FFF) << 16;
            words[2] = gfxPipeline_->StreamOutLimits()[slot];
        }
        WriteSpilled(kRegionStreamOutput, StreamOutputTable, slot * kStreamOutDescriptorBytes / 4,
                     std::span(words).first<4>());
    }
    Region& table = regions_[kRegionStreamOutput];
    table.usedBytes = std::max(table.usedBytes, kStreamOutDescriptorBytes * (first + count));
}

}  // namespace yub
