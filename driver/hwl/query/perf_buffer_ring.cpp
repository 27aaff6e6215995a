// The ring of trace and streaming buffers: which buffer the GPU writes next, which are ready to read, and how the
// application maps them.

#include "driver/hwl/query/perf_buffer_ring.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/query/perf_experiment.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_manager.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {
// granule must not be 0, since SetOption divides by it. The default size is taken as given,
// without rounding.
HwlPerfBufferRing::HwlPerfBufferRing(HwlPerfExperiment& experiment, uint32_t granule, uint32_t defaultBytes,
                                     uint32_t recordBytes, uint32_t optionWord)
    : experiment_(experiment),
      optionWord_(optionWord),
      granule_(granule),
      recordBytes_(recordBytes),
      bufferBytes_(defaultBytes) {}

uint32_t HwlPerfBufferRing::SetOption(uint32_t kind, uint32_t value) {
    switch (kind) {
    case kBufferBytesOption: {
        // Rounded down to whole granules: with a granule of 4096, 10000 becomes 8192, and 4000
        // becomes 0 and is refused. The limit is tested against the value as passed.
        const uint32_t bytes = value / granule_ * granule_;
        if (value >= kBufferBytesLimit || bytes == 0) {
            return HwlPerfExperiment::BadArgument;
        }
        bufferBytes_ = bytes;
        return HwlPerfExperiment::Ok;
    }
    case kBufferCountOption:
        if (value == 0 || value > kMaxBuffers) {
            return HwlPerfExperiment::BadArgument;
        }
        bufferCount_ = value;
        return HwlPerfExperiment::Ok;
    case kOptionWordOption: optionWord_ = value; return HwlPerfExperiment::Ok;
    default: return HwlPerfExperiment::BadArgument;
    }
}

// May run again: it makes just the control memory and buffers that are missing. After a failure,
// those already made stay until Release.
uint32_t HwlPerfBufferRing::PrepareBuffers() {
    auto& memory = experiment_.Device().MemoryManager();
    // The CPU reads what the unit wrote where it wrote it.
    GpuCreateDesc desc{.size = kControlBytes, .alignment = 256};
    desc.options.Set(MemoryOption::CpuAccess);
    desc.segments = {Segment::SystemCached};
    if (!control_) {
        control_ = CreateObjectByType(memory, desc);
        if (!control_) {
            return HwlPerfExperiment::OutOfMemory;
        }
        std::byte* words = control_->Map(MapFlag::NoOverwrite);
        if (!words) {
            return HwlPerfExperiment::OutOfMemory;
        }
        // The first record's write pointer and status are all ones until the unit writes them.
        constexpr ControlRecord kFirstUnwritten = {.writePointer = ~0u, .status = ~0u, .size = 0};
        // Everything is cleared first, because the copy after it covers only the first of the 32
        // records.
        std::memset(words, 0, kControlBytes);
        std::memcpy(words, &kFirstUnwritten, sizeof kFirstUnwritten);
        control_->Unmap();
    }
    desc.size = bufferBytes_;
    for (uint32_t i = 0; i < bufferCount_; ++i) {
        if (!buffers_[i]) {
            buffers_[i] = CreateObjectByType(memory, desc);
            if (!buffers_[i]) {
                return HwlPerfExperiment::OutOfMemory;
            }
        }
    }
    return HwlPerfExperiment::Ok;
}

// The lowest free index is taken, not the one after current_, so buffers need not be used in turn.
// When none is free, current_ stays as it was.
GpuMemoryObject* HwlPerfBufferRing::TakeFreeBuffer(HwlCmdBuf& buffer) {
    for (uint32_t i = 0; i < bufferCount_; ++i) {
        if (buffers_[i] && states_[i] == BufferState::Free) {
            current_ = i;
            states_[i] = BufferState::Recording;
            buffer.AddAllocationRef(nullptr, buffers_[i].get(), 0, 0, ToUnderlying(ddi::PatchKind::TraceBuffer), 0,
                                    ToUnderlying(ddi::PatchKind::None), 0, 0);
            return buffers_[i].get();
        }
    }
    return nullptr;
}

// sources must be in the order of ControlRecord: write pointer, status, size. They land 4 bytes
// apart, so the status of buffer 2 goes to byte 2 * 12 + 4 = 28.
void HwlPerfBufferRing::FinishCurrent(HwlCmdBuf& buffer, const std::array<uint32_t, 3>& sources, bool movingOn) {
    // The record of the buffer in this ring's own control memory.
    const uint64_t record = uint64_t{current_} * sizeof(ControlRecord);
    for (uint32_t i = 0; i < sources.size(); ++i) {
        buffer.WriteCopyData(packets::DataSource::Register, {nullptr, sources[i]}, packets::DataDestination::Memory,
                             {control_.get(), record + 4 * i}, false, false);
    }
    // The state changes when the copies are recorded, not when the GPU has run them, so Finished
    // alone does not tell that the record is filled in.
    states_[current_] = movingOn ? BufferState::FinishedMovedOn : BufferState::Finished;
}

uint32_t HwlPerfBufferRing::Map(uint32_t index, Mapping& out) {
    // A mapped buffer keeps its finished state, so mapped_ is what refuses a second mapping.
    if (index >= bufferCount_ || !buffers_[index] || mapped_[index] ||
        (states_[index] != BufferState::Finished && states_[index] != BufferState::FinishedMovedOn)) {
        return HwlPerfExperiment::BadArgument;
    }
    const std::byte* control = control_ ? control_->Map(MapFlag::NoOverwrite) : nullptr;
    if (!control) {
        return HwlPerfExperiment::NotSupported;
    }
    ControlRecord record{};
    std::memcpy(&record, control + size_t{index} * sizeof record, sizeof record);
    // The record is copied out and the control memory unmapped before the data is mapped, so that
    // no later return leaves it mapped.
    control_->Unmap();
    const std::byte* data = buffers_[index]->Map(MapFlag::NoOverwrite);
    if (!data) {
        return HwlPerfExperiment::NotSupported;
    }
    mapped_[index] = true;
    // The unit counts in records: a write pointer of 100 with 32-byte records is offset 3200.
    out = {.data = data,
           .writeOffset = record.writePointer * recordBytes_,
           // Both units report a wrap in the same bit.
           .wrapped = packets::kTraceWrapped.Get(record.status) != 0,
           .size = record.size * recordBytes_};
    return HwlPerfExperiment::Ok;
}

// The buffer has been read: it is free for the next start.
void HwlPerfBufferRing::Unmap(uint32_t index) {
    // Without the mapped_ test, a second Unmap could free a buffer that has since been taken for
    // recording.
    if (index >= bufferCount_ || !mapped_[index]) {
        return;
    }
    buffers_[index]->Unmap();
    mapped_[index] = false;
    states_[index] = BufferState::Free;
}

bool HwlPerfBufferRing::HasFreeBuffer() const {
    for (uint32_t i = 0; i < bufferCount_; ++i) {
        if (buffers_[i] && states_[i] == BufferState::Free) {
            return true;
        }
    }
    return false;
}

uint32_t HwlPerfBufferRing::ReadyCount() const {
    uint32_t ready = 0;
    for (uint32_t i = 0; i < bufferCount_; ++i) {
        ready += !mapped_[i] && (states_[i] == BufferState::Finished || states_[i] == BufferState::FinishedMovedOn);
    }
    return ready;
}

void HwlPerfBufferRing::Release() {
    // Goes through all 32 places rather than bufferCount_, since the count may have been lowered
    // after buffers were made. Size, count and option word are kept for a new PrepareBuffers.
    for (uint32_t i = 0; i < kMaxBuffers; ++i) {
        if (mapped_[i] && buffers_[i]) {
            buffers_[i]->Unmap();
        }
        mapped_[i] = false;
        buffers_[i].reset();
        states_[i] = BufferState::Free;
    }
    control_.reset();
}

}  // namespace yub
