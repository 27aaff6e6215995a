#include "driver/pipeline/hwl/command_signature.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/core/heap.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/internal_programs.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/il_holder.h"
#include "support/align.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {

namespace {

constexpr uint32_t kRecordBytes = sizeof(HwlSignatureRecord);
constexpr uint32_t kGraphicsStages = 5;
constexpr uint32_t kComputeLayout = 5;
constexpr uint32_t kDispatchDwords = packets::kPacketDwords<packets::Opcode::Dispatch>;
constexpr uint32_t kTableAddressDwords = 4;
constexpr uint32_t kDrawDwords = 9;
constexpr uint32_t kDrawIndexedDwords = 14;
// Where each graphics stage's user data starts; the vertex and domain stages are resolved when the pass runs.
constexpr std::array<uint32_t, kGraphicsStages> kStageBases = {
    HwlSignatureRecords::kVertexStageBase, packets::kPixelStage.userData, packets::kGeometryStage.userData,
    HwlSignatureRecords::kDomainStageBase, packets::kHullStage.userData};

static_assert(kRecordBytes == 24);

// Where a layout puts a root parameter: nothing for one it does not place; the spill table for one that has no
// user-data register of its own.
struct ParameterPlace {
    bool used = false;
    bool spilled = false;
    uint32_t word = 0;
};

ParameterPlace PlaceOf(const HwlDescriptorLayout* layout, uint32_t parameter) {
    if (!layout || parameter >= HwlDescriptorLayout::kGeneralSlots) {
        return {};
    }
    const LayoutSlot& slot = layout->Slots()[parameter];
    if (slot.userDataOffset == LayoutSlot::kUnplaced) {
        return {};
    }
    if (slot.spillOffset != LayoutSlot::kNotSpilled) {
        return {.used = true, .spilled = true, .word = slot.spillOffset};
    }
    return {.used = true, .spilled = false, .word = slot.userDataOffset};
}

uint32_t SlotRegister(const HwlDescriptorLayout* layout, uint32_t slot) {
    return layout ? layout->Slots()[slot].userDataOffset : LayoutSlot::kUnplaced;
}

}  // namespace

// Each argument before the last becomes records that copy its words into user-data registers (through a register
// packet in the argument record's output) or into the record's own table area, whose address then goes to the
// stage's spill-table register; the last record writes the draw or dispatch itself.
HwlStatus HwlCommandSignature::BuildRecords(const HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc, Kind kind,
                                            HwlSignatureRecords& out) {
    out = {};
    const size_t count = std::min<size_t>(desc.argumentCount, desc.arguments.size());
    if (count == 0) {
        return HwlStatus::InvalidDescription;
    }
    const HwlIndirectArgument& last = desc.arguments[count - 1];
    uint32_t argumentOffset = 0;
    uint32_t outputDwords = 0;
    auto add = [&](HwlSignatureRecord record) { return out.records.PushBack(record); };
    // The register form writes a two-dword packet header and the values.
    auto addValue = [&](uint32_t base, const ParameterPlace& place, uint32_t tableBase, uint32_t destination,
                        uint32_t values, uint32_t dwords, bool& tableUsed) {
        if (place.spilled) {
            tableUsed = true;
            return add({HwlSignatureRecord::Table, argumentOffset, outputDwords * 4,
                        tableBase + (place.word + destination) * 4, values, 0});
        }
        const bool ok = add(
            {HwlSignatureRecord::Registers, argumentOffset, outputDwords * 4, base, place.word + destination, values});
        outputDwords += dwords;
        return ok;
    };
    if (kind == Kind::DispatchWithArguments) {
        const HwlDescriptorLayout* layout = desc.layouts[kComputeLayout];
        bool tableUsed = false;
        for (size_t i = 0; i + 1 < count; ++i) {
            const HwlIndirectArgument& argument = desc.arguments[i];
            const bool constants = argument.type == HwlIndirectArgument::Constants;
            if (constants || argument.type == HwlIndirectArgument::RootView) {
                const ParameterPlace place = PlaceOf(layout, argument.words[0]);
                const uint32_t values = constants ? argument.words[2] : 2;
                const uint32_t destination = constants ? argument.words[1] : 0;
                if (place.used && !addValue(HwlSignatureRecords::kComputeBase, place, 0, destination, values,
                                            constants ? 2 + values : 4, tableUsed)) {
                    return HwlStatus::OutOfMemory;
                }
            }
            argumentOffset += argument.size;
        }
        if (tableUsed) {
            if (!add({HwlSignatureRecord::TableAddress, 0, outputDwords * 4, HwlSignatureRecords::kComputeBase,
                      SlotRegister(layout, HwlDescriptorLayout::kSpillTableSlot), 0})) {
                return HwlStatus::OutOfMemory;
            }
            outputDwords += kTableAddressDwords;
            out.tableBytes = layout->SpillBytes();
        }
        if (!add({HwlSignatureRecord::Dispatch, argumentOffset, outputDwords * 4, 0, 0, 0})) {
            return HwlStatus::OutOfMemory;
        }
        outputDwords += kDispatchDwords;
    } else {
        std::array<uint32_t, kGraphicsStages> tableOffsets{};
        std::array<bool, kGraphicsStages> tablesUsed{};
        uint32_t tableBytes = desc.vertexBufferSlots * owner.GetDescriptorSize(HwlDescriptorKind::VertexBuffer);
        out.vertexBufferBytes = tableBytes;
        for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
            tableOffsets[stage] = tableBytes;
            tableBytes += desc.layouts[stage] ? desc.layouts[stage]->SpillBytes() : 0;
        }
        bool vertexBuffers = false;
        uint32_t indexBufferOffset = 0;
        out.indexed = last.type == HwlIndirectArgument::DrawIndexed;
        for (size_t i = 0; i + 1 < count; ++i) {
            const HwlIndirectArgument& argument = desc.arguments[i];
            switch (argument.type) {
            case HwlIndirectArgument::VertexBuffer:
                if (!add({HwlSignatureRecord::VertexBuffer, argumentOffset, outputDwords / 4,
                          argument.words[0] * owner.GetDescriptorSize(HwlDescriptorKind::VertexBuffer), 0, 0})) {
                    return HwlStatus::OutOfMemory;
                }
                vertexBuffers = true;
                break;
            case HwlIndirectArgument::IndexBuffer:
                indexBufferOffset = argumentOffset;
                out.indexed = true;
                out.indexBufferArgument = true;
                break;
            case HwlIndirectArgument::Constants:
            case HwlIndirectArgument::RootView: {
                const bool constants = argument.type == HwlIndirectArgument::Constants;
                for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
                    const ParameterPlace place = PlaceOf(desc.layouts[stage], argument.words[0]);
                    const uint32_t values = constants ? argument.words[2] : 2;
                    if (place.used &&
                        !addValue(kStageBases[stage], place, tableOffsets[stage], constants ? argument.words[1] : 0,
                                  values, constants ? 2 + values : 4, tablesUsed[stage])) {
                        return HwlStatus::OutOfMemory;
                    }
                    if (place.used && !place.spilled) {
                        out.stagesWritten |= 1u << stage;
                    }
                }
                break;
            }
            default: out = {}; return HwlStatus::MissingData;
            }
            argumentOffset += argument.size;
        }
        for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
            if (!tablesUsed[stage]) {
                continue;
            }
            if (!add({HwlSignatureRecord::TableAddress, 0, outputDwords * 4, kStageBases[stage],
                      SlotRegister(desc.layouts[stage], HwlDescriptorLayout::kSpillTableSlot), tableOffsets[stage]})) {
                return HwlStatus::OutOfMemory;
            }
            outputDwords += kTableAddressDwords;
        }
        const HwlDescriptorLayout* first = desc.layouts[0];
        if (vertexBuffers) {
            if (!add({HwlSignatureRecord::TableAddress, 0, outputDwords * 4, HwlSignatureRecords::kVertexStageBase,
                      SlotRegister(first, HwlDescriptorLayout::kVertexBufferTableSlot), 0})) {
                return HwlStatus::OutOfMemory;
            }
            outputDwords += kTableAddressDwords;
        }
        const uint32_t drawRegister = SlotRegister(first, HwlDescriptorLayout::kFirstVertexSlot);
        const bool indexedDraw = last.type == HwlIndirectArgument::DrawIndexed;
        if (!add({indexedDraw ? HwlSignatureRecord::DrawIndexed : HwlSignatureRecord::Draw, argumentOffset,
                  outputDwords * 4, HwlSignatureRecords::kVertexStageBase, drawRegister,
                  indexedDraw ? indexBufferOffset : 0})) {
            return HwlStatus::OutOfMemory;
        }
        outputDwords += indexedDraw ? kDrawIndexedDwords : kDrawDwords;
        out.tableBytes = tableBytes;
        out.stageTableOffsets = tableOffsets;
        out.vertexBuffers = vertexBuffers;
        // The draw writes the first vertex and instance of the vertex stage.
        out.stagesWritten |= 1u;
        for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
            out.stagesWithTables |= tablesUsed[stage] ? 1u << stage : 0;
        }
    }
    out.outputDwords = outputDwords;
    out.areaBytes = static_cast<uint32_t>(AlignUp<size_t>(out.records.size(), 8) * kRecordBytes);
    return HwlStatus::Ok;
}

// Signatures of a single draw or dispatch run with indirect packets; the others need the internal pipeline that
// writes the commands of their arguments.
HwlCommandSignature* HwlCommandSignature::Create(HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc) {
    if (desc.arguments.empty() || desc.argumentCount == 0) {
        return nullptr;
    }
    const uint32_t last = desc.arguments[std::min<size_t>(desc.argumentCount, desc.arguments.size()) - 1].type;
    const bool single = desc.argumentCount == 1;
    Kind kind = Kind::None;
    switch (last) {
    case HwlIndirectArgument::Draw:
    case HwlIndirectArgument::DrawIndexed: kind = single ? Kind::Draw : Kind::DrawWithArguments; break;
    case HwlIndirectArgument::Dispatch: kind = single ? Kind::Dispatch : Kind::DispatchWithArguments; break;
    default: return nullptr;
    }
    UniquePtr<HwlCommandSignature> signature =
        New<HwlCommandSignature>(&owner, kind, desc.byteStride, last == HwlIndirectArgument::DrawIndexed);
    if (!signature) {
        return nullptr;
    }
    const bool withArguments = kind == Kind::DispatchWithArguments || kind == Kind::DrawWithArguments;
    if (withArguments && (BuildRecords(owner, desc, kind, signature->records_) != HwlStatus::Ok ||
                          signature->CreateInternalPipeline() != HwlStatus::Ok)) {
        return nullptr;
    }
    if (kind == Kind::DrawWithArguments) {
        signature->indexed_ = signature->records_.indexed;
    }
    return signature.release();
}

HwlCommandSignature::HwlCommandSignature() = default;

HwlCommandSignature::HwlCommandSignature(HwlGpuDevice* owner, Kind kind, uint32_t byteStride, bool indexed)
    : owner_(owner), kind_(kind), byteStride_(byteStride), indexed_(indexed) {}

HwlCommandSignature::~HwlCommandSignature() {
    pipeline_.reset();
    layout_.reset();
}

// The pass sees one table of six views in its user data, right after the fixed words.
HwlStatus HwlCommandSignature::CreateInternalPipeline() {
    const LayoutParam views[] = {{.kind = LayoutKind::UavTable, .count = kPassViews, .sizeDwords = 2}};
    layout_ = HwlDescriptorLayout::Create(HwlDescriptorLayout::Generation::A, owner_,
                                          {.params = views, .nestedHint = 0, .stage = kComputeLayout});
    if (!layout_) {
        return HwlStatus::OutOfMemory;
    }
    IlHolder il;
    const TranslateStatus translated =
        TranslateDxbcToIl(InternalProgramTokens(InternalProgram::IndirectCommands), TranslationOptions{}, il.program);
    il.succeeded = translated == TranslateStatus::Ok;
    if (!il.succeeded) {
        return translated == TranslateStatus::OutOfMemory ? HwlStatus::OutOfMemory : HwlStatus::Failed;
    }
    HwlStatus status = HwlStatus::Ok;
    pipeline_ = HwlComputePso::Create(*owner_, {.il = &il, .layout = layout_.get()}, &status);
    return pipeline_ ? HwlStatus::Ok : (status == HwlStatus::Ok ? HwlStatus::Failed : status);
}

void HwlCommandSignature::Release() {
    Delete(this);
}

// A draw signature runs up to the maximum count of records, fewer when the count buffer holds less. A dispatch
// signature points the command processor's base of indirect arguments at the argument buffer and
// dispatches from the offset; the maximum count is one record, as a signature of a lone dispatch has no count.
void HwlCommandSignature::Execute(HwlListRecorder& recorder, uint32_t maxCount, const HwlSurface* arguments,
                                  uint64_t argumentOffset, const HwlSurface* count, uint64_t countOffset) {
    ExecuteOn(HwlCmdListRecorder::ListOf(recorder), maxCount, arguments, argumentOffset, count, countOffset);
}

// Outside the draw stream, which reads the predicate bit of its packets, a predicated list skips the dispatch by a
// conditional execution on the list's own block.
void HwlCommandSignature::ExecuteOn(HwlCmdList& list, uint32_t maxCount, const HwlSurface* arguments,
                                    uint64_t argumentOffset, const HwlSurface* count, uint64_t countOffset) {
    if (maxCount == 0 || !arguments) {
        return;
    }
    if (kind_ == Kind::Draw) {
        const uint64_t countAddress = count ? count->gpuAddress + countOffset : 0;
        list.DrawIndirect(arguments->gpuAddress, static_cast<uint32_t>(argumentOffset), maxCount, byteStride_,
                          countAddress, indexed_);
        return;
    }
    // The spilled root arguments go to memory before the dispatches read them.
    if (kind_ == Kind::Dispatch || kind_ == Kind::DispatchWithArguments) {
        list.FlushComputeArguments();
    }
    if (kind_ == Kind::DispatchWithArguments || kind_ == Kind::DrawWithArguments) {
        ExecuteWithArguments(list, maxCount, arguments->gpuAddress + argumentOffset,
                             count ? count->gpuAddress + countOffset : 0);
        return;
    }
    constexpr uint32_t kDispatchDwords =
        packets::kPacketDwords<packets::Opcode::SetBase> + packets::kPacketDwords<packets::Opcode::DispatchIndirect>;
    const HwlPacketBuilder* builder = owner_ ? owner_->PacketBuilder() : nullptr;
    const HwlAllocation* block = list.GpuBlock();
    const bool skippable =
        list.PredicationActive() && list.CurrentStream() != StreamIndex(HwlStream::Draw) && builder && block != nullptr;
    uint32_t* out =
        list.Reserve(list.CurrentStream(), kDispatchDwords + (skippable ? (builder->config.gen110 ? 4 : 5) : 0));
    if (!out) {
        return;
    }
    if (skippable) {
        out += hwlpackets::BuildCondExec(*builder, out, Low32(block->gpuAddress), High32(block->gpuAddress),
                                         kDispatchDwords);
    }
    const uint64_t address = arguments->gpuAddress;
    using packets::Body;
    using packets::Opcode;
    packets::PacketWriter(out)
        .Put(Body<Opcode::SetBase>{.baseIndex = packets::kIndirectArgumentsBase,
                                   .addressLow = Low32(address),
                                   .addressHigh = packets::AddressHigh(address)},
             {.compute = true})
        .Put(Body<Opcode::DispatchIndirect>{.offset = static_cast<uint32_t>(argumentOffset),
                                            .initiator = packets::kDispatchStartsWaves(true)},
             {.compute = true});
}

// The argument records run through the internal pass in batches; each batch's pass writes the commands of its
// records into an output area of the upload stream, which the list then calls as an indirect buffer.
void HwlCommandSignature::ExecuteWithArguments(HwlCmdList& list, uint32_t maxCount, uint64_t arguments,
                                               uint64_t countAddress) {
    constexpr uint32_t kDefaultBatch = 128;
    const HwlShaderSettings* settings = owner_ ? owner_->ShaderSettings() : nullptr;
    const uint32_t batch = settings && settings->indirectBatchSize ? settings->indirectBatchSize : kDefaultBatch;
    // The commands that the pass writes run with the application's pipeline.
    const bool draws = kind_ == Kind::DrawWithArguments;
    if (!pipeline_ || (draws ? !list.GfxPipeline() : !list.ComputePipeline())) {
        return;
    }
    if (draws) {
        list.PrepareGeneratedDraws();
    }
    for (uint32_t first = 0; first < maxCount; first += batch) {
        const uint32_t records = std::min(batch, maxCount - first);
        ExecuteBatch(list, records, arguments + uint64_t{byteStride_} * first, countAddress, countAddress ? first : 0);
    }
    if (draws) {
        list.ForgetGeneratedDrawState(records_.stagesWritten | records_.stagesWithTables,
                                      records_.stagesWithTables != 0, records_.vertexBuffers);
    }
}

namespace {

// Room in the upload stream on a boundary of `alignment` bytes, with its GPU address; null when none can be had.
uint32_t* ReserveUpload(HwlCmdList& list, uint32_t dwords, uint32_t alignment, uint64_t& address) {
    const uint32_t slack = alignment / 4 - 1;
    uint32_t* out = list.ReserveWithAddress(ToUnderlying(HwlStream::Data), dwords + slack, address);
    if (!out) {
        return nullptr;
    }
    const uint64_t aligned = AlignUp<uint64_t>(address, alignment);
    std::fill_n(out, dwords + slack, 0u);
    out += (aligned - address) / 4;
    address = aligned;
    return out;
}

}  // namespace

// A dispatch signature's records copy the list's compute spill table from where the list last put it; a draw
// signature's records copy the vertex buffers' table and the spill tables of the stages whose tables they fill.
void HwlCommandSignature::CopyListTables(HwlCmdList& list, uint32_t records, uint64_t tableAddress) {
    const uint32_t tableBytes = records_.tableBytes;
    if (kind_ == Kind::DrawWithArguments) {
        for (uint32_t record = 0; record < records; ++record) {
            const uint64_t table = tableAddress + uint64_t{tableBytes} * record;
            if (records_.vertexBuffers) {
                list.CopyVertexBufferTable(table, records_.vertexBufferBytes);
            }
            for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
                const uint32_t from = records_.stageTableOffsets[stage];
                const uint32_t to = stage + 1 < kGraphicsStages ? records_.stageTableOffsets[stage + 1] : tableBytes;
                if (records_.stagesWithTables >> stage & 1) {
                    list.CopySpillTable(stage, table + from, to - from);
                }
            }
        }
        list.FinishTableCopies();
        return;
    }
    const HwlPacketBuilder* builder = owner_->PacketBuilder();
    const uint32_t stream = list.CurrentStream();
    const HwlDescriptorLayout* applicationLayout = list.Layout(ToUnderlying(HwlStageIndex::Compute));
    const LayoutSlot* spill =
        applicationLayout ? &applicationLayout->Slots()[HwlDescriptorLayout::kSpillTableSlot] : nullptr;
    if (!spill || spill->userDataOffset + 1 >= HwlCmdList::kUserDataRegisters) {
        return;
    }
    const uint64_t current = uint64_t{list.ComputeUserData()[spill->userDataOffset]} |
                             uint64_t{list.ComputeUserData()[spill->userDataOffset + 1]} << 32;
    const uint32_t dmaDwords = hwlpackets::DmaDataDwords(*builder);
    for (uint32_t record = 0; current != 0 && record < records; ++record) {
        if (uint32_t* out = list.Reserve(stream, dmaDwords)) {
            hwlpackets::BuildDmaData(*builder, out,
                                     {.destination = tableAddress + uint64_t{tableBytes} * record,
                                      .source = current,
                                      .bytes = tableBytes,
                                      .synchronise = record + 1 == records});
        }
    }
}

void HwlCommandSignature::ExecuteBatch(HwlCmdList& list, uint32_t records, uint64_t arguments, uint64_t countAddress,
                                       uint32_t taken) {
    constexpr uint32_t kViewAlignment = 256;
    constexpr uint32_t kWordFormat = 16;
    constexpr uint32_t kRawNumberType = 3;
    constexpr uint32_t kPassStartEvent = 26;
    constexpr uint32_t kPassEndEvent = 25;
    constexpr uint32_t kPassDone = 0xD0D0D0D0;
    constexpr uint32_t kCacheControl = 0xC00000;
    constexpr uint32_t kGroupSide = 8;
    const HwlPacketBuilder* builder = owner_->PacketBuilder();
    const bool draws = kind_ == Kind::DrawWithArguments;
    const uint32_t stream = list.CurrentStream();
    const uint32_t tableBytes = records_.tableBytes;
    const uint32_t outputDwords = records_.outputDwords;
    if (!builder) {
        return;
    }

    // The uploads: the table area, the operation records, the parameter block, the pass counter and the views.
    uint64_t tableAddress = 0;
    if (tableBytes && !ReserveUpload(list, tableBytes / 4 * records, kViewAlignment, tableAddress)) {
        return;
    }
    uint64_t recordAddress = 0;
    uint32_t* recordWords = ReserveUpload(list, records_.areaBytes / 4, kViewAlignment, recordAddress);
    uint64_t parameterAddress = 0;
    uint32_t* parameters = ReserveUpload(list, kIndirectPassWords, kViewAlignment, parameterAddress);
    uint64_t counterAddress = 0;
    uint32_t* counter = ReserveUpload(list, 1, 8, counterAddress);
    const uint32_t viewDwords = owner_->GetDescriptorSize(HwlDescriptorKind::UnorderedAccess) / 4;
    uint64_t viewAddress = 0;
    uint32_t* views = ReserveUpload(list, kPassViews * viewDwords, kViewAlignment, viewAddress);
    if (!recordWords || !parameters || !counter || !views) {
        return;
    }
    std::memcpy(recordWords, records_.records.data(), records_.records.size() * sizeof(HwlSignatureRecord));
    const uint32_t outputBytes = outputDwords * 4;
    uint32_t vertexBase = list.ApiVsUserDataBase();
    uint32_t domainBase = list.DsUserDataBase();
    if (domainBase == 0) {
        domainBase = vertexBase == packets::kExportStage.userData ? packets::kLocalStage.userData
                                                                  : packets::kExportStage.userData;
    }
    using W = IndirectPassWord;
    auto parameter = [&](W word) -> uint32_t& { return parameters[ToUnderlying(word)]; };
    parameter(W::Batch) = records;
    parameter(W::Stride) = byteStride_;
    parameter(W::TableBytes) = tableBytes;
    parameter(W::TableLow) = Low32(tableAddress);
    parameter(W::TableHigh) = High32(tableAddress);
    parameter(W::OutputBytes) = outputBytes;
    parameter(W::VertexBase) = vertexBase;
    parameter(W::DomainBase) = domainBase;
    parameter(W::Taken) = taken;
    if (draws) {
        uint32_t indexType[2] = {};
        hwlpackets::BuildIndexType(*builder, indexType, 0);
        const HwlIndexBuffer& indices = list.IndexBuffer();
        const bool wide = indices.typeCode == HwlIndexBuffer::kType32;
        parameter(W::IndexTypeBits) = indexType[1];
        parameter(W::IndexBufferArgument) = records_.indexBufferArgument ? 1 : 0;
        parameter(W::VertexBufferBytes) = builder->config.gen130OrLater ? 1 : 0;
        parameter(W::IndexLow) = Low32(indices.address);
        parameter(W::IndexHigh) = High32(indices.address);
        parameter(W::IndexCount) = indices.address ? indices.size : 0;
        parameter(W::IndexWide) = wide ? 1 : 0;
    }
    *counter = 0;

    // The output area: each record's commands are filler until the pass writes them.
    uint64_t outputAddress = 0;
    uint32_t* output = ReserveUpload(list, outputDwords * records, kViewAlignment, outputAddress);
    if (!output) {
        return;
    }
    for (uint32_t record = 0; record < records; ++record) {
        hwlpackets::BuildFill(*builder, output + record * outputDwords, stream, outputDwords);
    }

    const std::array<std::pair<uint64_t, uint64_t>, kPassViews> ranges = {{
        {parameterAddress, kIndirectPassWords * 4},
        {countAddress ? countAddress : parameterAddress, 4},
        {arguments, uint64_t{byteStride_} * records},
        {outputAddress, uint64_t{outputBytes} * records},
        {recordAddress, records_.areaBytes},
        {tableBytes ? tableAddress : parameterAddress, tableBytes ? uint64_t{tableBytes} * records : 4},
    }};
    for (uint32_t view = 0; view < kPassViews; ++view) {
        const HwlBufferRange range = {.address = ranges[view].first,
                                      .size = static_cast<uint32_t>(std::min<uint64_t>(ranges[view].second, ~0u)),
                                      .stride = 4};
        sc::BufferDescriptor descriptor;
        owner_->PackTypedBuffer(&range, kWordFormat, kRawNumberType, descriptor);
        std::copy_n(descriptor.words.begin(), std::min<size_t>(viewDwords, descriptor.words.size()),
                    views + view * viewDwords);
    }

    if (tableBytes) {
        CopyListTables(list, records, tableAddress);
    }

    // The pass, then the wait for its end and the caches, then the application's pipeline and user data again for
    // the commands that it wrote.
    if (uint32_t* out = list.Reserve(stream, 2)) {
        hwlpackets::BuildEvent(out, kPassStartEvent);
    }
    const HwlComputePso* application = list.ComputePipeline();
    if (draws) {
        list.EmitPassPipeline(*pipeline_);
    } else {
        list.SetComputePipeline(*pipeline_);
    }
    const uint32_t tableRegister = layout_->Slots()[0].userDataOffset;
    const uint32_t groupsX = (static_cast<uint32_t>(records_.records.size()) - 1) / kGroupSide + 1;
    const uint32_t groupsY = (records - 1) / kGroupSide + 1;
    constexpr uint32_t kTableDwords = packets::kPacketDwords<packets::Opcode::SetShaderReg> + 2;
    if (uint32_t* out = list.Reserve(stream, kTableDwords + packets::kPacketDwords<packets::Opcode::Dispatch> +
                                                 packets::kPacketDwords<packets::Opcode::EventWrite>)) {
        const uint32_t table[] = {Low32(viewAddress), High32(viewAddress)};
        out += packets::PacketWriter(out)
                   .PutRegisters(packets::Opcode::SetShaderReg,
                                 HwlSignatureRecords::kComputeBase - packets::kShaderRegBase + tableRegister, table,
                                 {.compute = true})
                   .Dwords();
        out += hwlpackets::BuildDispatch(out, groupsX, groupsY, 1, false);
        hwlpackets::BuildEvent(out, kPassEndEvent);
    }
    if (uint32_t* out = list.Reserve(stream, 17)) {
        uint32_t n = hwlpackets::BuildEndOfShaderEvent(out, counterAddress);
        n += hwlpackets::BuildWaitMemory(*builder, out + n, true, ToUnderlying(packets::WaitSpace::Memory), 0,
                                         counterAddress, kPassDone, 0xFFFFFFFF);
        hwlpackets::BuildCacheSync(*builder, out + n, kCacheControl, 0, 0, hwlpackets::kWholeRange);
    }
    if (application) {
        list.SetComputePipeline(*application);
    }
    list.WriteComputeUserData();
    if (uint32_t* out = list.Reserve(stream, 4)) {
        hwlpackets::BuildIndirectBuffer(*builder, out, stream, outputAddress, outputDwords * records, false);
    }
}

}  // namespace yub
