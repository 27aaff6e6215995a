#pragma once

#include <cstdint>

namespace yub {

// The result of an operation of the hardware layer, or of a service that it calls.
enum class HwlStatus : uint32_t {
    Ok = 0,
    Failed = 1,
    OutOfMemory = 2,
    // The object is not in a state for the operation.
    Unavailable = 3,
    NoCompiler = 4,
    CompileFailed = 5,
    NullPointer = 6,
    InvalidValue = 7,
    FileError = 9,
    MissingData = 10,
};

constexpr HwlStatus NotBuiltStatus(HwlStatus) {
    return HwlStatus::Failed;
}

}  // namespace yub
