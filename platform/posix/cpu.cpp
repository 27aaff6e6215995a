/*
 * Tells which processors the process may use and which processors share a core, as masks over one
 * group. Both queries choose the group with FindProcessorGroup, so a bit stands for the same
 * processor in both.
 */
#include "platform/cpu.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace yub::platform {
namespace {

constexpr int kMaskBits = sizeof(ProcessorMask) * 8;

// A mask covers one group of processors, as under Windows: the first of which the process may use any.
struct ProcessorGroup {
    int firstProcessor = 0;
    ProcessorMask allowed = 0;
};

std::optional<ProcessorGroup> FindProcessorGroup() {
    cpu_set_t allowed;
    if (sched_getaffinity(getpid(), sizeof(allowed), &allowed) != 0) {
        return std::nullopt;
    }
    for (int first = 0; first < CPU_SETSIZE; first += kMaskBits) {
        ProcessorMask mask = 0;
        for (int bit = 0; bit < kMaskBits; ++bit) {
            mask |= ProcessorMask{CPU_ISSET(first + bit, &allowed) != 0} << bit;
        }
        // The first group with an allowed processor wins; later ones are ignored.
        if (mask != 0) {
            return ProcessorGroup{first, mask};
        }
    }
    return std::nullopt;
}

// A core is known by the lowest of its processors.
std::optional<int> CoreOf(int processor) {
    std::ifstream siblings("/sys/devices/system/cpu/cpu" + std::to_string(processor) +
                           "/topology/thread_siblings_list");
    int lowest = 0;
    // Reading stops at the first character that isn't a digit, so both "0,4" and "0-1" give 0.
    return siblings >> lowest ? std::optional(lowest) : std::nullopt;
}

}  // namespace

CoreMasks QueryCoreMasks() {
    // If no group is found, the cores are counted from processor 0.
    const int first = FindProcessorGroup().value_or(ProcessorGroup{}).firstProcessor;
    CoreMasks cores{};
    std::map<int, size_t> indexOfCore;
    for (int bit = 0; bit < kMaskBits; ++bit) {
        if (std::optional<int> core = CoreOf(first + bit)) {
            // A new core takes the next index, and a known one keeps its own. If processors 0 and
            // 4 share a core, both add to cores[0], making 0x11.
            cores[indexOfCore.emplace(*core, indexOfCore.size()).first->second] |= ProcessorMask{1} << bit;
        }
    }
    return cores;
}

std::optional<ProcessorMask> ProcessAffinityMask() {
    const std::optional<ProcessorGroup> group = FindProcessorGroup();
    return group ? std::optional(group->allowed) : std::nullopt;
}

}  // namespace yub::platform
