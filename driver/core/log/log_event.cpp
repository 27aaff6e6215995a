/*
 * Describes each log event in a table that is indexed by the LogEvent number, and picks the trace
 * level of an event. The logger takes the id, keyword and field sizes from here to build its
 * descriptor and to cut each 64-bit value down to its field.
 */
#include "driver/core/log/log_event.h"

#include "support/bits.h"

namespace yub {
namespace {

using enum LogKeyword;

constexpr uint8_t kU32 = sizeof(uint32_t);
constexpr uint8_t kU64 = sizeof(uint64_t);
constexpr uint8_t kPointer = sizeof(void*);

// The rows must stand in the order of LogEvent: MtIdle is number 3 and finds its id 5110 in row 3.
// A size must match the field's type in the manifest, and a pointer's depends on the platform.
constexpr LogEventInfo kEvents[] = {
    {"DeviceBeginPresent", 1100, Pre, {kU32}},
    {"DeviceEndPresent", 1101, Pre, {kU32, kU32}},
    {"CmdBufferFlush", 1501, Cb, {kU32, kU32, kU32}},
    {"MtIdle", 5110, Mt, {kU32, kPointer}},
    {"MtStall", 5111, Mt, {kU32, kPointer}},
    {"MtResume", 5112, Mt, {kPointer}},
    {"MtPerfEvent", 5113, Mt, {kU32, kPointer}},
    {"MtQueryGetDataPreFlushCmdBuff", 5114, Mt, {kPointer}},
    {"MtBeginPresent", 5120, Pre, {kU32, kU32}},
    {"MtEndPresent", 5121, Pre, {kU32, kU32, kU32}},
    {"MtBufferQueueStart", 5130, Mt, {kU64, kU32, kU32, kU32, kPointer}},
    {"MtBufferQueueCompleteExecutionStart", 5131, Mt, {kU64, kPointer}},
    {"MtBufferExecutionComplete", 5132, Mt, {kU64, kPointer}},
    {"DdiRecBuffer", 5210, Rec, {kU32, kU32}},
    {"DdiRecUpload", 5211, Rec, {kU32}},
    {"DdiRecPlayback", 5212, Rec, {kU32}},
    {"MemoryFootprintChanged", 6000, Mem, {kU64, kU64, kU32}},
    {"RenameWarning", 6100, Mem, {kU32, kU32, kU64, kPointer}},
    {"AddBusyHandleEntryFailed", 6200, Mem, {kU32, kU32}},
    {"BusyHandleListExceededMaxCacheSize", 6201, Mem, {kU32}},
    {"RecycleHandleLookup", 6250, Mem, {kU32}},
    {"VMWait", 6300, Vm, {kU32}},
    {"VMLock", 6301, Vm, {kU32}},
    {"ShaderCompilerPoolWaitingForCompiler", 7100, Sc, {kU32}},
    {"AsyncShaderCompileWaitForCompileDone", 7101, Sc, {kU32}},
    {"AsyncShaderCompileQueueReordered", 7102, Sc, {kU32}},
    {"ShaderInstanceMgrSkip", 7110, Sc, {kU32, kU32, kPointer}},
    {"ShaderInstanceMgrMiss", 7111, Sc, {kU32, kU64}},
    {"ShaderInstanceMgrHit", 7112, Sc, {kU32, kU64, kU32}},
};
// Catches a missing or surplus row, but not two that have changed places.
static_assert(std::size(kEvents) == ToUnderlying(LogEvent::ShaderInstanceMgrHit) + 1);

}  // namespace

const LogEventInfo* FindLogEvent(LogEvent event) {
    return ToUnderlying(event) < std::size(kEvents) ? &kEvents[ToUnderlying(event)] : nullptr;
}

platform::TraceLevel EtwEventLevel(LogEvent event, std::span<const uint64_t> values) {
    // The reason is the last of the flush's three fields, so values ending in 17 or 18 give a
    // warning. The event is tested first, which keeps back() away from the values of other events;
    // a flush must not come without values.
    const bool stalls = event == LogEvent::CmdBufferFlush &&
                        (values.back() == kFlushReasonRingFull || values.back() == kFlushReasonAwaitSubmission);
    return stalls ? platform::TraceLevel::Warning : platform::TraceLevel::Informational;
}

}  // namespace yub
