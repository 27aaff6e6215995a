#include "driver/hwl/shader/hwl_compile_context.h"

#include "support/not_built.h"

namespace yub {

HwlShaderCompileContext::~HwlShaderCompileContext() {
    DestroyWorkerPool();
}

void HwlShaderCompileContext::ProcessJob(PoolJob&) {
    NOT_BUILT("the compile jobs of hardware shader objects");
}

void* AllocateShaderOutput(DeviceBase&, uint32_t, sc::ScBufferDescriptor*) {
    return NOT_BUILT("the code memory of hardware shader objects");
}

}  // namespace yub
