// The shader states that graphics pipelines with the same stages, formats and layouts share.

#include "driver/pipeline/hwl/gfx_shader_states.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl_device_context.h"

namespace yub {

// The build runs outside the cache lock; the states serialise it themselves, so that a second pipeline of the same
// key waits for the first one's build and finds it done.
HwlGfxShaderStates* HwlDeviceContext::AcquireFetchShader(const HwlGfxPipelineDesc& desc, const Md5Digest& key,
                                                         HwlStatus* status) {
    auto fail = [&](HwlStatus why) -> HwlGfxShaderStates* {
        if (status) {
            *status = why;
        }
        return nullptr;
    };
    HwlGpuDevice* gpu = GpuDevice(0);
    if (!fetchShaders_ || !gpu) {
        return fail(HwlStatus::NullPointer);
    }
    HwlGfxShaderStates* states = nullptr;
    {
        LockGuard guard(cacheLock_);
        bool inserted = false;
        FetchShaderCache::Entry* entry = fetchShaders_->Insert(key, inserted);
        if (!entry) {
            return fail(HwlStatus::OutOfMemory);
        }
        if (inserted) {
            entry->value.object = HwlGfxShaderStates::Create(*gpu, desc, &key).release();
            if (!entry->value.object) {
                fetchShaders_->Remove(key);
                return fail(HwlStatus::OutOfMemory);
            }
        }
        ++entry->value.references;
        states = entry->value.object;
    }
    const HwlStatus built = states->EnsureBuilt(desc);
    if (built != HwlStatus::Ok) {
        ReleaseFetchShader(key);
        return fail(built);
    }
    if (status) {
        *status = HwlStatus::Ok;
    }
    return states;
}

void HwlDeviceContext::ReleaseFetchShader(const Md5Digest& key) {
    HwlGfxShaderStates* unused = nullptr;
    {
        LockGuard guard(cacheLock_);
        FetchShaderEntry* entry = fetchShaders_ ? fetchShaders_->Find(key) : nullptr;
        if (!entry || entry->references == 0) {
            return;
        }
        if (--entry->references == 0) {
            unused = entry->object;
            fetchShaders_->Remove(key);
        }
    }
    Delete(unused);
}

}  // namespace yub
