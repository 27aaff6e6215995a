#include "driver/pipeline/hwl/command_signature.h"

#include <algorithm>

#include "driver/core/heap.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/align.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {

namespace {

constexpr uint32_t kRecordBytes = sizeof(HwlSignatureRecord);
constexpr uint32_t kVertexBufferDescriptorKind = 3;
constexpr uint32_t kGraphicsStages = 5;
constexpr uint32_t kComputeLayout = 5;
constexpr uint32_t kDispatchDwords = 5;
constexpr uint32_t kTableAddressDwords = 4;
constexpr uint32_t kDrawDwords = 9;
constexpr uint32_t kDrawIndexedDwords = 14;
// Where each graphics stage's user data starts; the vertex and domain stages are resolved when the pass runs.
constexpr std::array<uint32_t, kGraphicsStages> kStageBases = {HwlSignatureRecords::kVertexStageBase, 0x2C0C, 0x2C8C,
                                                               HwlSignatureRecords::kDomainStageBase, 0x2D0C};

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
        uint32_t tableBytes = desc.vertexBufferSlots * owner.GetDescriptorSize(kVertexBufferDescriptorKind);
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
                          argument.words[0] * owner.GetDescriptorSize(kVertexBufferDescriptorKind), 0, 0})) {
                    return HwlStatus::OutOfMemory;
                }
                vertexBuffers = true;
                break;
            case HwlIndirectArgument::IndexBuffer:
                indexBufferOffset = argumentOffset;
                out.indexed = true;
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
    if (kind == Kind::DrawWithArguments || kind == Kind::DispatchWithArguments) {
        HwlSignatureRecords records;
        if (BuildRecords(owner, desc, kind, records) != HwlStatus::Ok) {
            return nullptr;
        }
        return NOT_BUILT("command signatures with arguments before the draw or dispatch, and their internal pipeline");
    }
    return New<HwlCommandSignature>(&owner, kind, desc.byteStride, last == HwlIndirectArgument::DrawIndexed).release();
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
                          countAddress, indexed_, false);
        return;
    }
    if (kind_ != Kind::Dispatch) {
        NOT_BUILT("indirect execution of signatures with arguments before the draw or dispatch");
        return;
    }
    constexpr uint32_t kArgumentsBase = 1;
    constexpr uint32_t kStartsWaves = 1;
    constexpr uint32_t kDrawStream = 1;
    constexpr uint32_t kDispatchDwords = 7;
    const HwlPacketBuilder* builder = owner_ ? owner_->PacketBuilder() : nullptr;
    const HwlAllocation* block = list.GpuBlock();
    const bool skippable =
        list.PredicationActive() && list.CurrentStream() != kDrawStream && builder && block != nullptr;
    uint32_t* out =
        list.Reserve(list.CurrentStream(), kDispatchDwords + (skippable ? (builder->config.f0 ? 4 : 5) : 0));
    if (!out) {
        return;
    }
    if (skippable) {
        out += hwlpackets::BuildCondExec(*builder, out, Low32(block->gpuAddress), High32(block->gpuAddress),
                                         kDispatchDwords);
    }
    const uint64_t address = arguments->gpuAddress;
    out[0] = packets::Type3Header(packets::Opcode::SetBase, 4, true);
    out[1] = kArgumentsBase;
    out[2] = Low32(address);
    out[3] = High32(address) & 0xFFFF;
    out[4] = packets::Type3Header(packets::Opcode::DispatchIndirect, 3, true);
    out[5] = static_cast<uint32_t>(argumentOffset);
    out[6] = kStartsWaves;
}

}  // namespace yub
