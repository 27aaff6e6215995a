#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"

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
    // The bytes are not an image of the pipeline-blob format.
    NotABlob = 8,
    FileError = 9,
    MissingData = 10,
    InvalidDescription = 11,
    // A combination of values that the hardware layer does not support.
    Unsupported = 12,
};

// What the runtime hears of a status. The bad arguments all read as E_INVALIDARG.
constexpr HResult ToHresult(HwlStatus status) {
    switch (status) {
    case HwlStatus::Ok: return kOk;
    case HwlStatus::OutOfMemory: return kOutOfMemory;
    case HwlStatus::NullPointer:
    case HwlStatus::InvalidValue:
    case HwlStatus::MissingData:
    case HwlStatus::InvalidDescription:
    case HwlStatus::Unsupported: return kInvalidArg;
    default: return kFail;
    }
}

constexpr HwlStatus NotBuiltStatus(HwlStatus) {
    return HwlStatus::Failed;
}

}  // namespace yub

// Returns the status of the expression when it is not Ok.
#define YUB_RETURN_STATUS(...)                                                                               \
    do {                                                                                                     \
        if (const ::yub::HwlStatus returnedStatus = (__VA_ARGS__); returnedStatus != ::yub::HwlStatus::Ok) { \
            return returnedStatus;                                                                           \
        }                                                                                                    \
    } while (false)
