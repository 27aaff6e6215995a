#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

namespace yub::test {

// The bodies of the packets of one opcode, in the order that the command processor ran them.
inline std::vector<std::vector<uint32_t>> Bodies(const std::vector<sim::DecodedPacket>& trace, packets::Opcode opcode) {
    std::vector<std::vector<uint32_t>> bodies;
    for (const sim::DecodedPacket& packet : trace) {
        if (packet.opcode == opcode) {
            bodies.push_back(packet.body);
        }
    }
    return bodies;
}

// A device of the hardware layer whose command processor keeps the packets it runs, with mapped memory that goes when
// the test does.
class HwlTracedDeviceTest : public HwlDeviceTest {
protected:
    HwlDevice& OpenTraced(const sim::AdapterModel& model = sim::kDefaultAdapter) {
        OpenHwl(model);
        device_ = &HardwareOf(CreateDevice(kOk));
        runtimeAdapter->Kernel().KeepTrace(true);
        return *device_;
    }
    void TearDown() override {
        memory_.clear();
        if (runtimeAdapter) {
            runtimeAdapter->Kernel().KeepTrace(false);
        }
    }

    GpuMemoryObject& Allocate(uint64_t bytes) {
        memory_.push_back(AllocateMapped(*device_, bytes));
        return *memory_.back();
    }

    // Submits what was recorded and gives the packets that the command processor ran.
    std::vector<sim::DecodedPacket> Run() {
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        return runtimeAdapter->Kernel().TakeTrace();
    }

    HwlDevice* device_ = nullptr;
    std::vector<GpuMemoryPtr> memory_;
};

}  // namespace yub::test
