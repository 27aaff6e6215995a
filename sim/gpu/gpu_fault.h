#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "sim/gpu/lanes.h"

namespace yub::sim {

// The simulated GPU met something that real hardware would answer with garbage or a hang.
class GpuFault : public std::runtime_error {
public:
    explicit GpuFault(const std::string& what, LaneMask lanes = 0) : std::runtime_error(what), lanes_(lanes) {}

    // Where the fault is of single lanes, each from a value of its own (an address out of range), all the lanes of the
    // instruction that would fault; else none.
    LaneMask Lanes() const { return lanes_; }

private:
    LaneMask lanes_;
};

struct Hex {
    uint64_t value;

    friend std::ostream& operator<<(std::ostream& out, Hex hex) {
        return out << "0x" << std::hex << hex.value << std::dec;
    }
};

template <typename... Parts>
[[noreturn]] void RaiseFaultOfLanes(LaneMask lanes, const Parts&... parts) {
    std::ostringstream message;
    (message << ... << parts);
    throw GpuFault(message.str(), lanes);
}

template <typename... Parts>
[[noreturn]] void RaiseFault(const Parts&... parts) {
    RaiseFaultOfLanes(0, parts...);
}

}  // namespace yub::sim
