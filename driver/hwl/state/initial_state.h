#pragma once

#include <cstdint>

namespace yub {

class HwlDevice;

// The register values that every command buffer of the device starts with.
class HwlInitialState {
public:
    explicit HwlInitialState(HwlDevice& device) : device_(device) {}

    uint32_t Init();

private:
    HwlDevice& device_;
};

}  // namespace yub
