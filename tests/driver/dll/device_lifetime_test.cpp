#include <gtest/gtest.h>

#include <optional>

#include "platform/posix/heap_control.h"
#include "platform/posix/registry_control.h"
#include "sim/runtime/runtime.h"

namespace yub {
namespace {

using platform::TakeHeapCensus;

class DeviceThroughRuntime : public testing::TestWithParam<sim::AdapterModel> {
protected:
    DeviceThroughRuntime() { platform::ClearRegistry(); }

    sim::Runtime runtime_;
    size_t blocksBefore_ = TakeHeapCensus().liveBlocks;
};

// The adapters with one GPU each.
INSTANTIATE_TEST_SUITE_P(, DeviceThroughRuntime, testing::ValuesIn(sim::kAdapterModels, sim::kAdapterModels + 6),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DeviceThroughRuntime, CreatesTwoDevicesAndLeavesNothingBehind) {
    {
        sim::RuntimeAdapter adapter(GetParam());
        ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
        std::optional<sim::RuntimeDevice> first(std::in_place, adapter), second(std::in_place, adapter);
        ASSERT_EQ(first->Create(), kOk);
        ASSERT_EQ(second->Create(), kOk);
        EXPECT_TRUE(first->TakeErrors().empty());
        EXPECT_TRUE(second->TakeErrors().empty());
        second.reset();
        first.reset();
        adapter.Close();
    }
    EXPECT_EQ(TakeHeapCensus().liveBlocks, blocksBefore_);
}

}  // namespace
}  // namespace yub
