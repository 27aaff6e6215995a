#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace yub::sim {

// The simulated GPU met something that real hardware would answer with garbage or a hang.
class GpuFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Hex {
    uint64_t value;

    friend std::ostream& operator<<(std::ostream& out, Hex hex) {
        return out << "0x" << std::hex << hex.value << std::dec;
    }
};

template <typename... Parts>
[[noreturn]] void RaiseFault(const Parts&... parts) {
    std::ostringstream message;
    (message << ... << parts);
    throw GpuFault(message.str());
}

}  // namespace yub::sim
