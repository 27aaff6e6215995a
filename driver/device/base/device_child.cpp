#include "driver/device/base/device_child.h"

#include <cstring>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"

namespace yub {
namespace {

constexpr uint32_t kStageFlagShift = 2;
constexpr uint32_t kStageFlagMask = 0x1F;

uint32_t ElementSize(uint32_t kind) {
    return kind == 1 ? 20 : 12;
}

}  // namespace

DeviceChild::DeviceChild(DeviceBase& owner, Stage stage)
    : owner_(owner), stage_(stage), lock_(owner.Device().Flags().Has(DeviceFlag::Locking)) {}

HResult DeviceChild::Init(const ShaderCreateDesc& desc, uint32_t runtimeWord) {
    creationFlags_ = desc.flags;
    kept_ = {desc.keptA, desc.keptD, desc.keptB, desc.keptC};
    shaderFlags_ |= (desc.stageFlags & kStageFlagMask) << kStageFlagShift;
    if (desc.flags & ShaderCreateDesc::Clone) {
        source_ = desc.source;
        creationFlags_ &= ~ShaderCreateDesc::DriverMade;
    } else if (runtimeWord == 0) {
        creationFlags_ |= ShaderCreateDesc::DriverMade;
    }
    const HResult result = CopyElementArrays(desc);
    if (desc.program) {
        const uint32_t count = desc.program[1];
        if (!codeChunk_.Resize(size_t{count} + 2)) {
            return kOutOfMemory;
        }
        codeChunk_[0] = kChunkTag;
        codeChunk_[1] = 0;
        std::memcpy(codeChunk_.data() + 2, desc.program, size_t{count} * 4);
    }
    return result;
}

HResult DeviceChild::CopyElementArrays(const ShaderCreateDesc& desc) {
    elementKind_ = desc.elementKind;
    // Only the two known kinds of element are kept.
    if (elementKind_ > 1) {
        return kOk;
    }
    const uint64_t elementSize = ElementSize(elementKind_);
    for (uint32_t index = 0; index < arrays_.size(); ++index) {
        const ShaderCreateDesc::ElementArray& array = desc.arrays[index];
        if (!array.elements || array.count == 0) {
            continue;
        }
        const uint64_t bytes = elementSize * array.count;
        if (bytes == 0 || !arrays_[index].Resize(bytes)) {
            return kOutOfMemory;
        }
        std::memcpy(arrays_[index].data(), array.elements, bytes);
        counts_[index] = array.count;
    }
    return kOk;
}

}  // namespace yub
