#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/trace.h"

namespace yub {

// The events of the provider's manifest (driver/dll/events.man), each with its fields.
enum class LogEvent : uint32_t {
    DeviceBeginPresent,                    // frameId
    DeviceEndPresent,                      // frameId, execTime
    CmdBufferFlush,                        // cmdMgrType, bufType, flushReason
    MtIdle,                                // idleReason, pDeviceMgr
    MtStall,                               // idleReason, pDeviceMgr
    MtResume,                              // pDeviceMgr
    MtPerfEvent,                           // perfEvent, pDeviceMgr
    MtQueryGetDataPreFlushCmdBuff,         // pQuery
    MtBeginPresent,                        // frameId, frameTime
    MtEndPresent,                          // frameId, execTime, wasBatched
    MtBufferQueueStart,                    // batchId, size, entries, qReason, pDeviceMgr
    MtBufferQueueCompleteExecutionStart,   // batchId, pDeviceMgr
    MtBufferExecutionComplete,             // batchId, pDeviceMgr
    DdiRecBuffer,                          // sizeReserved, bufferReason
    DdiRecUpload,                          // uploadReason
    DdiRecPlayback,                        // playReason
    MemoryFootprintChanged,                // bytes, total, memReason
    RenameWarning,                         // flags, renames, size, pVidMem
    AddBusyHandleEntryFailed,              // busyListSize, entryListSize
    BusyHandleListExceededMaxCacheSize,    // maxBusyEntryListSize
    RecycleHandleLookup,                   // lookupResult
    VMWait,                                // waitReason
    VMLock,                                // event
    ShaderCompilerPoolWaitingForCompiler,  // maxPoolSize
    AsyncShaderCompileWaitForCompileDone,  // numWorkers
    AsyncShaderCompileQueueReordered,      // numEntries
    ShaderInstanceMgrSkip,                 // type, skipReason, pDxShader
    ShaderInstanceMgrMiss,                 // type, crc
    ShaderInstanceMgrHit,                  // type, crc, instances
};

enum class LogKeyword : uint64_t {
    Cf = 1 << 0,
    Co = 1 << 1,
    Cb = 1 << 2,
    Mem = 1 << 3,
    Vm = 1 << 4,
    Mt = 1 << 5,
    Rec = 1 << 6,
    Sc = 1 << 7,
    Pre = 1 << 8,
};

constexpr size_t kMaxLogEventFields = 5;

struct LogEventInfo {
    size_t FieldCount() const { return std::ranges::find(fieldSizes, 0) - fieldSizes.begin(); }

    std::string_view name;
    uint16_t id;
    LogKeyword keyword;
    // In bytes; zeros follow the last.
    std::array<uint8_t, kMaxLogEventFields> fieldSizes;
};

// Null for a number that is no event.
const LogEventInfo* FindLogEvent(LogEvent event);

// The flushes that make the CPU wait for the GPU, and are therefore reported as warnings.
constexpr uint32_t kFlushReasonRingFull = 17;
constexpr uint32_t kFlushReasonAwaitSubmission = 18;

platform::TraceLevel EtwEventLevel(LogEvent event, std::span<const uint64_t> values);

}  // namespace yub
