#pragma once

#include "driver/core/hwl_status.h"
#include "platform/ddi/hresult.h"

namespace yub::PipelineStatus {

// What the runtime hears of a status of the pipeline and blob code.
constexpr HResult ToHresult(HwlStatus status) {
    constexpr HResult kUnsupportedCombination = 50;
    switch (status) {
    case HwlStatus::Ok: return kOk;
    case HwlStatus::OutOfMemory: return kOutOfMemory;
    case HwlStatus::NullPointer:
    case HwlStatus::InvalidValue:
    case HwlStatus::NotABlob:
    case HwlStatus::MissingData:
    case HwlStatus::InvalidDescription: return kInvalidArg;
    case HwlStatus::Unsupported: return kUnsupportedCombination;
    default: return kFail;
    }
}

}  // namespace yub::PipelineStatus
