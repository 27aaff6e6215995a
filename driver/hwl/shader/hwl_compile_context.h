#pragma once

#include <atomic>
#include <cstdint>

#include "driver/device/shader_compile_context.h"
#include "driver/hwl/shader/hwl_compile_request.h"

namespace yub {

class HwlPipelineStage;

// The hardware layer's compile context: it fills the compile requests of the pipeline stages from the chip's
// compile settings, counts the compiles, and its workers run the hardware shader objects' queued compiles.
class HwlShaderCompileContext final : public ShaderCompileContext {
public:
    HwlShaderCompileContext(DeviceBase& device, CompilerOutputAllocator allocateOutput, CompileOptions& options);
    ~HwlShaderCompileContext() override;

    void ProcessJob(PoolJob& job) override;

    // `kind` is the DDI stage number of the stage that asks; `stage` is null for stages whose own flags do not
    // apply to the request.
    void InitCompileRequest(uint32_t kind, const HwlShaderCode& code, HwlCompileRequest& request,
                            const HwlPipelineStage* stage) const;

    // Counts a compile; past the settings' threshold the compile workers are started.
    void CountCompile();
    uint32_t CompileCount() const { return compiles_.load(); }
    // Compiles go to the workers.
    bool IsAsynchronous() const { return Workers() != nullptr; }

    const HwlCompileSettings& Settings() const { return settings_; }
    HwlCompileSettings& MutableSettings() { return settings_; }

private:
    HwlCompileSettings settings_;
    std::atomic<uint32_t> compiles_ = 0;
};

// Where compiled code goes: a block of the private heap, which the hardware shader object copies into GPU memory
// and frees.
void* AllocateShaderOutput(DeviceBase& device, uint32_t size, sc::ScBufferDescriptor* descriptor);

}  // namespace yub
