/*
 * Asks the system which logical processors belong to each core and which of them this process may
 * run on. Failure shows as all-zero core masks or as nullopt.
 */
#include "platform/cpu.h"

#include <windows.h>

#include <span>

namespace yub::platform {

CoreMasks QueryCoreMasks() {
    using Record = SYSTEM_LOGICAL_PROCESSOR_INFORMATION;
    using Query = BOOL(WINAPI*)(Record*, DWORD*);

    CoreMasks cores{};
    auto* address =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "GetLogicalProcessorInformation"));
    auto query = reinterpret_cast<Query>(address);
    DWORD size = 0;
    // The first call passes no buffer and has to fail with ERROR_INSUFFICIENT_BUFFER, which leaves
    // the needed bytes in size. Any other outcome returns the zeroed masks.
    if (!query || query(nullptr, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return cores;
    }
    // Straight from the system, so that the heap census and refused allocations see only the driver's blocks.
    auto* records = static_cast<Record*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!records) {
        return cores;
    }
    if (query(records, &size)) {
        size_t count = 0;
        for (const Record& record : std::span(records, size / sizeof(Record))) {
            // Records of caches, packages and NUMA nodes are skipped, and cores beyond the array
            // are dropped. A core that runs processors 2 and 3 gives the mask 0b1100. Zero masks
            // are left out, so the first zero entry ends the list.
            if (record.Relationship == RelationProcessorCore && record.ProcessorMask != 0 && count < cores.size()) {
                cores[count++] = record.ProcessorMask;
            }
        }
    }
    HeapFree(GetProcessHeap(), 0, records);
    return cores;
}

std::optional<ProcessorMask> ProcessAffinityMask() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        return std::nullopt;
    }
    return process;
}

}  // namespace yub::platform
