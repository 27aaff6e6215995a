// A thread trace of one engine: its mode words, and the packets that start, stop and finish it.

#include "driver/hwl/query/perf_trace.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/query/perf_experiment.h"
#include "driver/hwl/query/perf_packet_dwords.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_manager.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {
namespace {

// Of the trace's mode word: the array whose engine it traces.
constexpr BitField<5, 1> kModeArrayField{};
// The fields that SetMode sets: which word, where, and the values below which it takes.
enum class TraceWord : uint32_t { Mask, Mode, Option, Control };
// Limits that the chip gives: its arrays per engine and units per array.
constexpr uint32_t kArraysLimit = 0;
// This and kArraysLimit are markers that SetMode replaces by a chip value, so no field in the
// table can have a literal limit of 0 or 1.
constexpr uint32_t kUnitsLimit = 1;
struct ModeField {
    uint32_t kind;
    TraceWord word;
    uint32_t shift;
    uint32_t width;
    // The first value that is refused. It can be tighter than the width: kind 7 has two bits but
    // takes only 0 to 2.
    uint32_t limit;
};
// Entries are found by their kind, so their order is free. Kind 9 is absent because its bits are
// not contiguous and SetMode handles it apart.
constexpr std::array<ModeField, 11> kModeFields = {{
    {0, TraceWord::Mask, 0, 16, 0x10000},
    {1, TraceWord::Mask, 16, 8, 256},
    {2, TraceWord::Mode, 5, 1, kArraysLimit},
    {3, TraceWord::Mode, 0, 5, kUnitsLimit},
    {4, TraceWord::Option, 0, 16, 0x10000},
    {5, TraceWord::Option, 16, 16, 0x10000},
    {6, TraceWord::Mode, 8, 4, 16},
    {7, TraceWord::Mode, 12, 2, 3},
    {8, TraceWord::Mode, 16, 16, 0x10000},
    {10, TraceWord::Control, 27, 2, 3},
    {11, TraceWord::Control, 31, 1, 2},
}};
// Kind 9: a stage mask spread over the control word.
constexpr uint32_t kStageMaskKind = 9;
constexpr uint32_t kStageMaskLimit = 128;
constexpr uint32_t kStageMaskBitCount = 7;

// A trace start writes the engine select, five registers and the broadcast select; a stop two and a finish one,
// each between the selects, and the finish copies three registers.
constexpr uint32_t kTraceStartWrites = 7;
// Stop's two selects and two registers, then Finish's one register and two selects: 7 writes. It
// has to grow with any write added to either method.
constexpr uint32_t kTraceEndWrites = 2 + 2 + 1 + 2;

}  // namespace

HwlPerfTrace::HwlPerfTrace(HwlPerfExperiment& experiment, uint32_t engine)
    : HwlPerfBufferRing(experiment, kBufferGranule, kDefaultBufferBytes, packets::kTraceRecordBytes,
                        kOptionWordDefault),
      engine_(engine) {}

// Changes only the register image, not the hardware. The mode, mask and option words reach the
// unit with the next Start, the control word with the next Stop or Finish. A refused value leaves
// the image unchanged.
uint32_t HwlPerfTrace::SetMode(uint32_t kind, uint32_t value) {
    const HwlChipSettings& chip = experiment_.Device().ChipSettings();
    if (kind == kStageMaskKind) {
        if (value >= kStageMaskLimit) {
            return HwlPerfExperiment::BadArgument;
        }
        // One stage every second bit from bit 1.
        for (uint32_t stage = 0; stage < kStageMaskBitCount; ++stage) {
            // Stage 0 is bit 1 and stage 6 is bit 13. A value of 5 sets bits 1 and 5 and clears
            // bits 3, 7, 9, 11 and 13; the bits between them keep their values.
            const uint32_t bit = 1u << (1 + 2 * stage);
            controlWord_ = (value >> stage & 1) ? controlWord_ | bit : controlWord_ & ~bit;
        }
        return HwlPerfExperiment::Ok;
    }
    const auto found =
        std::find_if(kModeFields.begin(), kModeFields.end(), [kind](const ModeField& f) { return f.kind == kind; });
    if (found == kModeFields.end()) {
        return HwlPerfExperiment::BadArgument;
    }
    const ModeField& field = *found;
    // The two markers become the chip's own counts here, so the arrays or units accepted differ
    // from chip to chip.
    const uint32_t limit = field.limit == kArraysLimit  ? chip.arraysPerEngine
                           : field.limit == kUnitsLimit ? chip.unitsPerArray
                                                        : field.limit;
    if (value >= limit) {
        return HwlPerfExperiment::BadArgument;
    }
    // The order must match the enumerators of TraceWord, which index this array. The option word
    // belongs to the ring base class.
    const std::array<uint32_t*, 4> words = {&maskWord_, &modeWord_, &optionWord_, &controlWord_};
    uint32_t& word = *words[ToUnderlying(field.word)];
    // Clears the field and then inserts the value, leaving the neighbours alone. Kind 1 with 0x12
    // has the mask 0xFF0000 and turns the default mask word 0xFFFFFF into 0x12FFFF.
    const uint32_t mask = ((uint64_t{1} << field.width) - 1) << field.shift;
    word = (word & ~mask) | (value << field.shift & mask);
    return HwlPerfExperiment::Ok;
}

// The chip decides which packet carries a register write. The budgets of StartDwords and EndDwords
// count every write in the WriteData form.
void HwlPerfTrace::WriteRegister(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) const {
    if (experiment_.Device().ChipSettings().IsGen110()) {
        buffer.WriteConfigReg(reg, value);
    } else {
        buffer.WriteDataDword(value, nullptr, reg, packets::DataDestination::Register);
    }
}

void HwlPerfTrace::SelectEngine(HwlCmdBuf& buffer) const {
    uint32_t select = 0;
    packets::kIndexEngineField.Set(select, engine_);
    // The array comes from the mode word, so kind 2 of SetMode also moves the register writes to
    // the other array.
    if (kModeArrayField.Get(modeWord_)) {
        select |= packets::kIndexArrayOne;
    }
    WriteRegister(buffer, experiment_.Device().Registers().graphicsIndex, select);
}

// Must close every sequence opened by SelectEngine; otherwise later register writes would reach
// only the traced engine.
void HwlPerfTrace::SelectAll(HwlCmdBuf& buffer) const {
    WriteRegister(buffer, experiment_.Device().Registers().graphicsIndex, packets::kIndexBroadcastAll);
}

uint32_t HwlPerfTrace::StartDwords() {
    return kTraceStartWrites * kWriteDataDwords;
}

uint32_t HwlPerfTrace::EndDwords() {
    return kTraceEndWrites * kWriteDataDwords + kTraceFinishCopies * kCopyDwords;
}

bool HwlPerfTrace::Start(HwlCmdBuf& buffer) {
    // Checked ahead of SelectEngine, so that a refusal records nothing and leaves no single engine
    // selected.
    if (!HasFreeBuffer()) {
        return false;
    }
    SelectEngine(buffer);
    const GpuMemoryObject& memory = *TakeFreeBuffer(buffer);
    WriteRegister(buffer, packets::kTraceBufferBase, packets::PerfBufferPage(memory.GetGpuAddress()));
    uint32_t size = 0;
    // The size field counts pages, like the base address above, so the byte size is shifted down.
    packets::kTraceSizeField.Set(size, BufferBytes() >> packets::kPerfBufferPageShift);
    WriteRegister(buffer, packets::kTraceBufferSize, size);
    WriteRegister(buffer, packets::kTraceMode, modeWord_);
    WriteRegister(buffer, packets::kTraceMask, maskWord_);
    WriteRegister(buffer, packets::kTraceOption, optionWord_);
    SelectAll(buffer);
    return true;
}

void HwlPerfTrace::Stop(HwlCmdBuf& buffer) {
    SelectEngine(buffer);
    WriteRegister(buffer, packets::kTraceStop, packets::kTraceStopBit);
    // These bits are changed in the kept image, not in a copy, so ControlWord shows the stopping
    // state until Finish clears it.
    packets::kTraceControlStopping.Set(controlWord_, 1);
    packets::kTraceControlRunning.Set(controlWord_, 0);
    WriteRegister(buffer, packets::kTraceControl, controlWord_);
    SelectAll(buffer);
}

// Belongs after Stop: it takes back the stopping bit that Stop set, with the running bit still 0.
void HwlPerfTrace::Finish(HwlCmdBuf& buffer, bool movingOn) {
    SelectEngine(buffer);
    packets::kTraceControlStopping.Set(controlWord_, 0);
    packets::kTraceControlRunning.Set(controlWord_, 0);
    WriteRegister(buffer, packets::kTraceControl, controlWord_);
    // Done while the engine is still selected, since the three registers to copy are those of its
    // own trace unit.
    FinishCurrent(buffer, {packets::kTraceWritePointer, packets::kTraceStatus, packets::kTraceSize}, movingOn);
    SelectAll(buffer);
}

// When no buffer is free, the stop and finish are already recorded by the time Start returns
// false, so the trace stays stopped. The caller needs room for both EndDwords and StartDwords.
bool HwlPerfTrace::NextBuffer(HwlCmdBuf& buffer) {
    Stop(buffer);
    Finish(buffer, true);
    return Start(buffer);
}

}  // namespace yub
