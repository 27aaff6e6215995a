#include <gtest/gtest.h>

#include "driver/pipeline/pipeline_status.h"

namespace yub {
namespace {

// Only success reads as success: an unsupported combination is a bad argument, not a positive code the runtime
// takes for S_OK.
TEST(PipelineStatusTest, OnlySuccessReadsAsSuccessAndBadArgumentsAsInvalidArg) {
    for (uint32_t code = 1; code <= 12; ++code) {
        EXPECT_TRUE(Failed(PipelineStatus::ToHresult(static_cast<HwlStatus>(code)))) << code;
    }
    EXPECT_EQ(PipelineStatus::ToHresult(HwlStatus::Ok), kOk);
    EXPECT_EQ(PipelineStatus::ToHresult(HwlStatus::OutOfMemory), kOutOfMemory);
    for (HwlStatus bad : {HwlStatus::NullPointer, HwlStatus::InvalidValue, HwlStatus::NotABlob, HwlStatus::MissingData,
                          HwlStatus::InvalidDescription, HwlStatus::Unsupported}) {
        EXPECT_EQ(PipelineStatus::ToHresult(bad), kInvalidArg) << static_cast<uint32_t>(bad);
    }
    EXPECT_EQ(PipelineStatus::ToHresult(HwlStatus::CompileFailed), kFail);
}

}  // namespace
}  // namespace yub
