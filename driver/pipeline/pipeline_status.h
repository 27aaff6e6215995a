#pragma once

#include "driver/core/hwl_status.h"
#include "platform/ddi/hresult.h"

namespace yub::PipelineStatus {

// What the runtime hears of a status of the pipeline and blob code. An unsupported combination is a bad argument:
// as a positive code the runtime would take it for success.
constexpr HResult ToHresult(HwlStatus status) {
    switch (status) {
    case HwlStatus::Ok: return kOk;
    case HwlStatus::OutOfMemory: return kOutOfMemory;
    case HwlStatus::NullPointer:
    case HwlStatus::InvalidValue:
    case HwlStatus::NotABlob:
    case HwlStatus::MissingData:
    case HwlStatus::InvalidDescription:
    case HwlStatus::Unsupported: return kInvalidArg;
    default: return kFail;
    }
}

}  // namespace yub::PipelineStatus
