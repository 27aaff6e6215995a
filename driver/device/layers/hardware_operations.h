#pragma once

#include <cstdint>

#include "driver/device/layers/function_ids.h"
#include "platform/ddi/hresult.h"

namespace yub {

// The hooks of the hardware layer behind the operations that the device base hands on whole. Only the hardware layer
// knows what each does, so they are known by their position among the device's hooks.
enum class HardwareHook : uint16_t {
    Hook329 = 329,
    Hook359 = 359,
    Hook360,
    Hook361,
    Hook362,
    Hook363,
    Hook364,
    Hook365,
    Hook366,
    Hook367,
    Hook368,
    Hook369,
    Hook370,
    Hook371,
    Hook372,
    Hook373,
    Hook374,
    Hook375,
    Hook378 = 378,
    Hook380 = 380,
    Hook381,
    Hook382,
    Hook384 = 384,
    Hook386 = 386,
    Hook387,
    Hook388,
    Hook389,
    Hook390,
    Hook393 = 393,
    Hook397 = 397,
    Hook398,
    Hook399,
    Hook400,
    Hook404 = 404,
    Hook405,
    Hook406,
    Hook407,
    Hook408,
    Hook409,
    Hook416 = 416,
};

// What a device without a hardware layer of its own answers: nothing (0 to the caller), 0, or E_FAIL.
enum class BaseAnswer : uint8_t { Nothing, Zero, Fail };

struct HardwareOperationRow {
    DeviceOp op;
    HardwareHook hook;
    BaseAnswer answer;
};

// Each operation goes, with the caller's argument record unchanged, to its hook.
inline constexpr HardwareOperationRow kHardwareOperations[] = {
    {DeviceOp::HardwareOp72, HardwareHook::Hook329, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp241, HardwareHook::Hook375, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp225, HardwareHook::Hook359, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp226, HardwareHook::Hook360, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp227, HardwareHook::Hook361, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp228, HardwareHook::Hook362, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp229, HardwareHook::Hook363, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp230, HardwareHook::Hook364, BaseAnswer::Zero},
    {DeviceOp::HardwareOp231, HardwareHook::Hook365, BaseAnswer::Zero},
    {DeviceOp::HardwareOp232, HardwareHook::Hook366, BaseAnswer::Zero},
    {DeviceOp::HardwareOp233, HardwareHook::Hook367, BaseAnswer::Zero},
    {DeviceOp::HardwareOp234, HardwareHook::Hook368, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp235, HardwareHook::Hook369, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp236, HardwareHook::Hook370, BaseAnswer::Zero},
    {DeviceOp::HardwareOp237, HardwareHook::Hook371, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp238, HardwareHook::Hook372, BaseAnswer::Zero},
    {DeviceOp::HardwareOp239, HardwareHook::Hook373, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp240, HardwareHook::Hook374, BaseAnswer::Zero},
    {DeviceOp::HardwareOp247, HardwareHook::Hook397, BaseAnswer::Fail},
    {DeviceOp::HardwareOp248, HardwareHook::Hook398, BaseAnswer::Fail},
    {DeviceOp::HardwareOp249, HardwareHook::Hook399, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp250, HardwareHook::Hook400, BaseAnswer::Fail},
    {DeviceOp::HardwareOp257, HardwareHook::Hook416, BaseAnswer::Zero},
    {DeviceOp::HardwareOp266, HardwareHook::Hook378, BaseAnswer::Zero},
    {DeviceOp::HardwareOp268, HardwareHook::Hook380, BaseAnswer::Fail},
    {DeviceOp::HardwareOp269, HardwareHook::Hook381, BaseAnswer::Fail},
    {DeviceOp::HardwareOp270, HardwareHook::Hook382, BaseAnswer::Fail},
    {DeviceOp::HardwareOp272, HardwareHook::Hook384, BaseAnswer::Nothing},
    {DeviceOp::HardwareOp274, HardwareHook::Hook386, BaseAnswer::Fail},
    {DeviceOp::HardwareOp275, HardwareHook::Hook388, BaseAnswer::Fail},
    {DeviceOp::HardwareOp276, HardwareHook::Hook387, BaseAnswer::Fail},
    {DeviceOp::HardwareOp277, HardwareHook::Hook389, BaseAnswer::Fail},
    {DeviceOp::HardwareOp280, HardwareHook::Hook390, BaseAnswer::Fail},
    {DeviceOp::HardwareOp281, HardwareHook::Hook393, BaseAnswer::Fail},
    {DeviceOp::HardwareOp283, HardwareHook::Hook404, BaseAnswer::Fail},
    {DeviceOp::HardwareOp284, HardwareHook::Hook405, BaseAnswer::Fail},
    {DeviceOp::HardwareOp285, HardwareHook::Hook406, BaseAnswer::Fail},
    {DeviceOp::HardwareOp286, HardwareHook::Hook407, BaseAnswer::Fail},
    {DeviceOp::HardwareOp287, HardwareHook::Hook408, BaseAnswer::Fail},
    {DeviceOp::HardwareOp288, HardwareHook::Hook409, BaseAnswer::Fail},
};

constexpr const HardwareOperationRow* FindHardwareOperation(DeviceOp op) {
    for (const HardwareOperationRow& row : kHardwareOperations) {
        if (row.op == op) {
            return &row;
        }
    }
    return nullptr;
}

constexpr const HardwareOperationRow* FindHardwareHook(HardwareHook hook) {
    for (const HardwareOperationRow& row : kHardwareOperations) {
        if (row.hook == hook) {
            return &row;
        }
    }
    return nullptr;
}

// The answer word of an operation; for those that give an HRESULT, its bits.
constexpr uint32_t AnswerWord(BaseAnswer answer) {
    return answer == BaseAnswer::Fail ? static_cast<uint32_t>(kFail) : 0u;
}

}  // namespace yub
