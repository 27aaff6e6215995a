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

namespace {

// Appends a signature's records, keeping the offset of the argument being read and the output dwords written so
// far. A failed append is out of memory.
class RecordWriter {
public:
    explicit RecordWriter(HwlSignatureRecords& out) : out_(out) {}

    bool Add(HwlSignatureRecord record) { return out_.records.PushBack(record); }

    // A value placed in a register goes through a register packet of `dwords` (a two-dword header and the values);
    // one placed in a spill table is copied into the record's table area from `tableBase` on.
    bool AddValue(uint32_t base, const ParameterPlace& place, uint32_t tableBase, uint32_t destination, uint32_t values,
                  uint32_t dwords, bool& tableUsed) {
        if (place.spilled) {
            tableUsed = true;
            return Add({HwlSignatureRecord::Table, argumentOffset, outputDwords * 4,
                        tableBase + (place.word + destination) * 4, values, 0});
        }
        const bool ok = Add(
            {HwlSignatureRecord::Registers, argumentOffset, outputDwords * 4, base, place.word + destination, values});
        outputDwords += dwords;
        return ok;
    }

    // The address of the record's table area, from `tableOffset` on, into `reg` of the stage at `base`.
    bool AddTableAddress(uint32_t base, uint32_t reg, uint32_t tableOffset) {
        const bool ok = Add({HwlSignatureRecord::TableAddress, 0, outputDwords * 4, base, reg, tableOffset});
        outputDwords += kTableAddressDwords;
        return ok;
    }

    uint32_t argumentOffset = 0;
    uint32_t outputDwords = 0;

private:
    HwlSignatureRecords& out_;
};

// Root constants carry their parameter, first destination word and count; a root view is the two words of an
// address into the parameter's first register.
struct RootValue {
    uint32_t parameter = 0;
    uint32_t destination = 0;
    uint32_t values = 0;
    uint32_t dwords = 0;
};

RootValue RootValueOf(const HwlIndirectArgument& argument) {
    const bool constants = argument.type == HwlIndirectArgument::Constants;
    const uint32_t values = constants ? argument.words[2] : 2;
    return {.parameter = argument.words[0],
            .destination = constants ? argument.words[1] : 0,
            .values = values,
            .dwords = constants ? 2 + values : 4};
}

bool IsRootValue(const HwlIndirectArgument& argument) {
    return argument.type == HwlIndirectArgument::Constants || argument.type == HwlIndirectArgument::RootView;
}

// The records of a dispatch signature: the root values of the compute layout, the address of the spill table
// when one of them lies there, then the dispatch. Other arguments are skipped.
HwlStatus BuildDispatchRecords(const HwlCommandSignatureDesc& desc, size_t count, RecordWriter& writer,
                               HwlSignatureRecords& out) {
    const HwlDescriptorLayout* layout = desc.layouts[kComputeLayout];
    bool tableUsed = false;
    for (size_t i = 0; i + 1 < count; ++i) {
        const HwlIndirectArgument& argument = desc.arguments[i];
        if (IsRootValue(argument)) {
            const RootValue value = RootValueOf(argument);
            const ParameterPlace place = PlaceOf(layout, value.parameter);
            if (place.used && !writer.AddValue(HwlSignatureRecords::kComputeBase, place, 0, value.destination,
                                               value.values, value.dwords, tableUsed)) {
                return HwlStatus::OutOfMemory;
            }
        }
        writer.argumentOffset += argument.size;
    }
    if (tableUsed) {
        if (!writer.AddTableAddress(HwlSignatureRecords::kComputeBase,
                                    SlotRegister(layout, HwlDescriptorLayout::kSpillTableSlot), 0)) {
            return HwlStatus::OutOfMemory;
        }
        out.tableBytes = layout->SpillBytes();
    }
    if (!writer.Add({HwlSignatureRecord::Dispatch, writer.argumentOffset, writer.outputDwords * 4, 0, 0, 0})) {
        return HwlStatus::OutOfMemory;
    }
    writer.outputDwords += kDispatchDwords;
    return HwlStatus::Ok;
}

// A draw signature's table area: the vertex buffers' descriptors, then each graphics stage's spill table.
uint32_t LayDrawTables(const HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc, HwlSignatureRecords& out) {
    uint32_t tableBytes = desc.vertexBufferSlots * owner.GetDescriptorSize(HwlDescriptorKind::VertexBuffer);
    out.vertexBufferBytes = tableBytes;
    for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
        out.stageTableOffsets[stage] = tableBytes;
        tableBytes += desc.layouts[stage] ? desc.layouts[stage]->SpillBytes() : 0;
    }
    return tableBytes;
}

// A draw signature's root value goes to every graphics stage whose layout places its parameter.
bool AddStageValues(const HwlCommandSignatureDesc& desc, const RootValue& value, RecordWriter& writer,
                    std::array<bool, kGraphicsStages>& tablesUsed, HwlSignatureRecords& out) {
    for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
        const ParameterPlace place = PlaceOf(desc.layouts[stage], value.parameter);
        if (place.used && !writer.AddValue(kStageBases[stage], place, out.stageTableOffsets[stage], value.destination,
                                           value.values, value.dwords, tablesUsed[stage])) {
            return false;
        }
        if (place.used && !place.spilled) {
            out.stagesWritten |= 1u << stage;
        }
    }
    return true;
}

// The records of a draw signature's arguments before the draw; the index buffer's argument only notes where it
// lies. MissingData for an argument that a draw signature cannot carry.
HwlStatus BuildDrawArgumentRecords(const HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc, size_t count,
                                   RecordWriter& writer, std::array<bool, kGraphicsStages>& tablesUsed,
                                   uint32_t& indexBufferOffset, HwlSignatureRecords& out) {
    for (size_t i = 0; i + 1 < count; ++i) {
        const HwlIndirectArgument& argument = desc.arguments[i];
        switch (argument.type) {
        case HwlIndirectArgument::VertexBuffer:
            // A view writes only the record's table, so the pass reads no output offset of it; the field keeps the
            // output dwords divided by 4, as the records have always carried it.
            if (!writer.Add({HwlSignatureRecord::VertexBuffer, writer.argumentOffset, writer.outputDwords / 4,
                             argument.words[0] * owner.GetDescriptorSize(HwlDescriptorKind::VertexBuffer), 0, 0})) {
                return HwlStatus::OutOfMemory;
            }
            out.vertexBuffers = true;
            break;
        case HwlIndirectArgument::IndexBuffer:
            indexBufferOffset = writer.argumentOffset;
            out.indexed = true;
            out.indexBufferArgument = true;
            break;
        case HwlIndirectArgument::Constants:
        case HwlIndirectArgument::RootView:
            if (!AddStageValues(desc, RootValueOf(argument), writer, tablesUsed, out)) {
                return HwlStatus::OutOfMemory;
            }
            break;
        default: return HwlStatus::MissingData;
        }
        writer.argumentOffset += argument.size;
    }
    return HwlStatus::Ok;
}

// The records of a draw signature: its arguments' records, the addresses of the stages' spill tables and of the
// vertex buffers' table that they fill, then the draw.
HwlStatus BuildDrawRecords(const HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc, size_t count,
                           RecordWriter& writer, HwlSignatureRecords& out) {
    const uint32_t tableBytes = LayDrawTables(owner, desc, out);
    std::array<bool, kGraphicsStages> tablesUsed{};
    uint32_t indexBufferOffset = 0;
    const bool indexedDraw = desc.arguments[count - 1].type == HwlIndirectArgument::DrawIndexed;
    out.indexed = indexedDraw;
    const HwlStatus status = BuildDrawArgumentRecords(owner, desc, count, writer, tablesUsed, indexBufferOffset, out);
    if (status != HwlStatus::Ok) {
        return status;
    }
    for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
        if (tablesUsed[stage] &&
            !writer.AddTableAddress(kStageBases[stage],
                                    SlotRegister(desc.layouts[stage], HwlDescriptorLayout::kSpillTableSlot),
                                    out.stageTableOffsets[stage])) {
            return HwlStatus::OutOfMemory;
        }
    }
    const HwlDescriptorLayout* first = desc.layouts[0];
    if (out.vertexBuffers &&
        !writer.AddTableAddress(HwlSignatureRecords::kVertexStageBase,
                                SlotRegister(first, HwlDescriptorLayout::kVertexBufferTableSlot), 0)) {
        return HwlStatus::OutOfMemory;
    }
    const uint32_t drawRegister = SlotRegister(first, HwlDescriptorLayout::kFirstVertexSlot);
    if (!writer.Add({indexedDraw ? HwlSignatureRecord::DrawIndexed : HwlSignatureRecord::Draw, writer.argumentOffset,
                     writer.outputDwords * 4, HwlSignatureRecords::kVertexStageBase, drawRegister,
                     indexedDraw ? indexBufferOffset : 0})) {
        return HwlStatus::OutOfMemory;
    }
    writer.outputDwords += indexedDraw ? kDrawIndexedDwords : kDrawDwords;
    out.tableBytes = tableBytes;
    // The draw writes the first vertex and instance of the vertex stage.
    out.stagesWritten |= 1u;
    for (uint32_t stage = 0; stage < kGraphicsStages; ++stage) {
        out.stagesWithTables |= tablesUsed[stage] ? 1u << stage : 0;
    }
    return HwlStatus::Ok;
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
    RecordWriter writer(out);
    const HwlStatus status = kind == Kind::DispatchWithArguments ? BuildDispatchRecords(desc, count, writer, out)
                                                                 : BuildDrawRecords(owner, desc, count, writer, out);
    if (status == HwlStatus::MissingData) {
        out = {};
    }
    if (status != HwlStatus::Ok) {
        return status;
    }
    out.outputDwords = writer.outputDwords;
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
    uint32_t* out = list.Reserve(
        list.CurrentStream(), kDispatchDwords + (skippable ? hwlpackets::CondExecDwords(builder->config.gen110) : 0));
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

// Where a batch's uploads lie.
struct HwlCommandSignature::BatchUploads {
    // What the pass reads: the table area, the operation records and the parameter block.
    uint64_t table = 0, records = 0, parameters = 0;
    // The counter that the pass's end writes and the list waits on, the pass's descriptor table of views, and the
    // output area that the pass writes.
    uint64_t counter = 0, views = 0, output = 0;
    // The views are written once the output area has its place; until then they hold zeros.
    uint32_t* viewWords = nullptr;
};

namespace {

constexpr uint32_t kViewAlignment = 256;

}  // namespace

// The table area, the operation records, the parameter block, the pass counter and the views; false when the
// upload stream has no room for one of them.
bool HwlCommandSignature::UploadBatchInputs(HwlCmdList& list, uint32_t records, uint32_t taken, BatchUploads& uploads) {
    const uint32_t tableBytes = records_.tableBytes;
    if (tableBytes && !ReserveUpload(list, tableBytes / 4 * records, kViewAlignment, uploads.table)) {
        return false;
    }
    uint32_t* recordWords = ReserveUpload(list, records_.areaBytes / 4, kViewAlignment, uploads.records);
    uint32_t* parameters = ReserveUpload(list, kIndirectPassWords, kViewAlignment, uploads.parameters);
    uint32_t* counter = ReserveUpload(list, 1, 8, uploads.counter);
    const uint32_t viewDwords = owner_->GetDescriptorSize(HwlDescriptorKind::UnorderedAccess) / 4;
    uint32_t* views = ReserveUpload(list, kPassViews * viewDwords, kViewAlignment, uploads.views);
    if (!recordWords || !parameters || !counter || !views) {
        return false;
    }
    std::memcpy(recordWords, records_.records.data(), records_.records.size() * sizeof(HwlSignatureRecord));
    WriteBatchParameters(list, records, taken, uploads.table, parameters);
    *counter = 0;
    uploads.viewWords = views;
    return true;
}

void HwlCommandSignature::WriteBatchParameters(HwlCmdList& list, uint32_t records, uint32_t taken,
                                               uint64_t tableAddress, uint32_t* parameters) const {
    const HwlPacketBuilder* builder = owner_->PacketBuilder();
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
    parameter(W::TableBytes) = records_.tableBytes;
    parameter(W::TableLow) = Low32(tableAddress);
    parameter(W::TableHigh) = High32(tableAddress);
    parameter(W::OutputBytes) = records_.outputDwords * 4;
    parameter(W::VertexBase) = vertexBase;
    parameter(W::DomainBase) = domainBase;
    parameter(W::Taken) = taken;
    if (kind_ != Kind::DrawWithArguments) {
        return;
    }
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

// The six views of the pass, as typed buffers of words over the uploads, the argument records and the count (or the
// parameter block where there is no count or table area).
void HwlCommandSignature::WritePassViews(const BatchUploads& uploads, uint32_t records, uint64_t arguments,
                                         uint64_t countAddress) const {
    constexpr uint32_t kWordFormat = 16;
    constexpr uint32_t kRawNumberType = 3;
    const uint32_t tableBytes = records_.tableBytes;
    const uint32_t viewDwords = owner_->GetDescriptorSize(HwlDescriptorKind::UnorderedAccess) / 4;
    const std::array<std::pair<uint64_t, uint64_t>, kPassViews> ranges = {{
        {uploads.parameters, kIndirectPassWords * 4},
        {countAddress ? countAddress : uploads.parameters, 4},
        {arguments, uint64_t{byteStride_} * records},
        {uploads.output, uint64_t{records_.outputDwords * 4} * records},
        {uploads.records, records_.areaBytes},
        {tableBytes ? uploads.table : uploads.parameters, tableBytes ? uint64_t{tableBytes} * records : 4},
    }};
    for (uint32_t view = 0; view < kPassViews; ++view) {
        const HwlBufferRange range = {.address = ranges[view].first,
                                      .size = static_cast<uint32_t>(std::min<uint64_t>(ranges[view].second, ~0u)),
                                      .stride = 4};
        sc::BufferDescriptor descriptor;
        owner_->PackTypedBuffer(&range, kWordFormat, kRawNumberType, descriptor);
        std::copy_n(descriptor.words.begin(), std::min<size_t>(viewDwords, descriptor.words.size()),
                    uploads.viewWords + view * viewDwords);
    }
}

// The pass, then the wait for its end and the caches. A draw signature's pass goes through the draw stream's own
// pipeline switch.
void HwlCommandSignature::RunPass(HwlCmdList& list, uint32_t records, const BatchUploads& uploads) {
    // The pipeline statistics stop for the pass and start again after it, so that its own work is not counted.
    constexpr uint32_t kPassStartEvent = ToUnderlying(packets::EventType::PipelineStatsStop);
    constexpr uint32_t kPassEndEvent = ToUnderlying(packets::EventType::PipelineStatsStart);
    constexpr uint32_t kPassDone = 0xD0D0D0D0;
    constexpr uint32_t kCacheControl = 0xC00000;
    constexpr uint32_t kGroupSide = 8;
    using packets::Opcode;
    constexpr uint32_t kSyncDwords = packets::kPacketDwords<Opcode::EventWriteEos> +
                                     packets::kPacketDwords<Opcode::WaitRegMem> +
                                     packets::kPacketDwords<Opcode::SurfaceSync>;
    constexpr uint32_t kComputeSyncDwords = packets::kPacketDwords<Opcode::ReleaseMem> +
                                            packets::kPacketDwords<Opcode::WaitRegMem> +
                                            packets::kPacketDwords<Opcode::AcquireMem>;
    static_assert(kSyncDwords == 17 && kComputeSyncDwords == 21);
    const HwlPacketBuilder* builder = owner_->PacketBuilder();
    const uint32_t stream = list.CurrentStream();
    if (uint32_t* out = list.Reserve(stream, packets::kPacketDwords<Opcode::EventWrite>)) {
        hwlpackets::BuildEvent(out, kPassStartEvent);
    }
    if (kind_ == Kind::DrawWithArguments) {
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
        const uint32_t table[] = {Low32(uploads.views), High32(uploads.views)};
        out += packets::PacketWriter(out)
                   .PutRegisters(packets::Opcode::SetShaderReg,
                                 HwlSignatureRecords::kComputeBase - packets::kShaderRegBase + tableRegister, table,
                                 {.compute = true})
                   .Dwords();
        out += hwlpackets::BuildDispatch(out, groupsX, groupsY, 1, false);
        hwlpackets::BuildEvent(out, kPassEndEvent);
    }
    // The compute stream of the later chips has no end-of-shader event or surface sync: it releases the counter
    // and acquires the caches in their place, and waits as the compute engine.
    if (IsComputeVariant(list)) {
        if (uint32_t* out = list.Reserve(stream, kComputeSyncDwords)) {
            uint32_t n =
                hwlpackets::BuildRelease(out, uploads.counter, ToUnderlying(packets::EventType::ComputeEndOfShader),
                                         ToUnderlying(packets::EopData::Low32), kPassDone);
            n += hwlpackets::BuildWaitMemory(*builder, out + n, true, ToUnderlying(packets::WaitSpace::Memory), 0,
                                             uploads.counter, kPassDone, packets::kCompareWholeValue);
            hwlpackets::BuildAcquireMem(*builder, out + n, kCacheControl, 0, hwlpackets::kWholeRange);
        }
        return;
    }
    if (uint32_t* out = list.Reserve(stream, kSyncDwords)) {
        uint32_t n = hwlpackets::BuildEndOfShaderEvent(out, uploads.counter);
        n += hwlpackets::BuildWaitMemory(*builder, out + n, false, ToUnderlying(packets::WaitSpace::Memory), 0,
                                         uploads.counter, kPassDone, packets::kCompareWholeValue);
        hwlpackets::BuildCacheSync(*builder, out + n, kCacheControl, 0, 0, hwlpackets::kWholeRange);
    }
}

void HwlCommandSignature::ExecuteBatch(HwlCmdList& list, uint32_t records, uint64_t arguments, uint64_t countAddress,
                                       uint32_t taken) {
    const HwlPacketBuilder* builder = owner_->PacketBuilder();
    const uint32_t stream = list.CurrentStream();
    const uint32_t outputDwords = records_.outputDwords;
    if (!builder) {
        return;
    }
    BatchUploads uploads;
    if (!UploadBatchInputs(list, records, taken, uploads)) {
        return;
    }
    // The output area: each record's commands are filler until the pass writes them. The compute stream of the later
    // chips keeps it in the stream itself, after the pass, so that it needs no call.
    const bool inStream = IsComputeVariant(list);
    uint32_t* output = nullptr;
    if (!inStream) {
        output = ReserveUpload(list, outputDwords * records, kViewAlignment, uploads.output);
        if (!output) {
            return;
        }
        FillOutput(output, stream, records);
    }
    if (records_.tableBytes) {
        CopyListTables(list, records, uploads.table);
    }
    // The application's pipeline and user data again for the commands that the pass wrote, which the list then
    // runs.
    const HwlComputePso* application = list.ComputePipeline();
    RunPass(list, records, uploads);
    if (application) {
        list.SetComputePipeline(*application);
    }
    list.WriteComputeUserData();
    if (inStream) {
        // The command processor has read the stream ahead of the pass: it reads again what the pass wrote.
        constexpr uint32_t kRereadDwords = packets::kPacketDwords<packets::Opcode::RereadStream>;
        uint64_t address = 0;
        uint32_t* out = list.ReserveWithAddress(stream, kRereadDwords + outputDwords * records, address);
        if (!out) {
            return;
        }
        packets::WritePacket(
            out, packets::Body<packets::Opcode::RereadStream>{.control = packets::kRereadStreamEnable(true)});
        uploads.output = address + kRereadDwords * 4;
        FillOutput(out + kRereadDwords, stream, records);
        WritePassViews(uploads, records, arguments, countAddress);
        return;
    }
    WritePassViews(uploads, records, arguments, countAddress);
    if (uint32_t* out = list.Reserve(stream, packets::kPacketDwords<packets::Opcode::IndirectBuffer>)) {
        hwlpackets::BuildIndirectBuffer(*builder, out, stream, uploads.output, outputDwords * records, false);
    }
}

// The compute stream of the later chips waits for the pass and takes its commands in its own way.
bool HwlCommandSignature::IsComputeVariant(const HwlCmdList& list) const {
    const HwlPacketBuilder* builder = owner_->PacketBuilder();
    return list.CurrentStream() == StreamIndex(HwlStream::Compute) && builder && builder->config.gen120OrLater;
}

void HwlCommandSignature::FillOutput(uint32_t* output, uint32_t stream, uint32_t records) const {
    const uint32_t outputDwords = records_.outputDwords;
    for (uint32_t record = 0; record < records; ++record) {
        hwlpackets::BuildFill(*owner_->PacketBuilder(), output + record * outputDwords, stream, outputDwords);
    }
}

}  // namespace yub
