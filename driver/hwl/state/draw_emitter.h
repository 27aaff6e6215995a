#pragma once

#include <array>
#include <cstdint>

namespace yub {

class HwlDevice;

// The functions that every draw and dispatch of the device ends in. The device copies them into its own dispatch
// fields when it starts.
class HwlDrawEmitter {
public:
    enum class Entry : uint32_t {
        Draw,
        DrawIndexed,
        DrawInstanced,
        DrawIndexedInstanced,
        DrawAuto,
        DrawInstancedIndirect,
        DrawIndexedInstancedIndirect,
        DrawFromStreamOut,
        DrawRectangles,
        Dispatch,
        DispatchIndirect,
    };
    static constexpr uint32_t kEntryCount = 11;

    // Each takes the device and the draw's arguments.
    using Function = void (*)(HwlDevice& device, const uint32_t* arguments);

    explicit HwlDrawEmitter(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    Function Get(Entry entry) const { return functions_[static_cast<uint32_t>(entry)]; }
    uint32_t InstanceFlag() const { return instanceFlag_; }

private:
    HwlDevice& device_;
    std::array<Function, kEntryCount> functions_{};
    // The value last written to the multi-instance register.
    uint32_t instanceFlag_ = 0;
};

}  // namespace yub
