#pragma once

#include "driver/device/shader_compile_context.h"

namespace yub {

// The hardware layer's compile context: its workers run the hardware shader objects' queued compiles.
class HwlShaderCompileContext final : public ShaderCompileContext {
public:
    using ShaderCompileContext::ShaderCompileContext;
    ~HwlShaderCompileContext() override;

    void ProcessJob(PoolJob& job) override;
};

// Where compiled code goes: the memory of the hardware shader object that asked.
void* AllocateShaderOutput(DeviceBase& device, uint32_t size, sc::ScBufferDescriptor* descriptor);

}  // namespace yub
