#include "driver/device/base/device_child.h"

#include <cstring>
#include <iterator>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "support/bits.h"

namespace yub {
namespace {

// Of the shader flags: the creation's five stage flags.
constexpr BitField<2, 5> kStageFlags{};

// A program's second token is its length in tokens.
constexpr uint32_t kProgramLengthToken = 1;

// The bytes of an element of each known element kind.
constexpr uint32_t kElementBytesOfKind[] = {12, 20};

}  // namespace

DeviceChild::DeviceChild(DeviceBase& owner, Stage stage)
    : owner_(owner), stage_(stage), lock_(owner.Device().Flags().Has(DeviceFlag::Locking)) {}

HResult DeviceChild::Init(const ShaderCreateDesc& desc, uint32_t runtimeWord) {
    creationFlags_ = desc.flags;
    kept_ = {desc.keptA, desc.keptD, desc.keptB, desc.keptC};
    shaderFlags_ |= kStageFlags(desc.stageFlags);
    if (desc.flags & ShaderCreateDesc::Clone) {
        source_ = desc.source;
        creationFlags_ &= ~ShaderCreateDesc::DriverMade;
    } else if (runtimeWord == 0) {
        creationFlags_ |= ShaderCreateDesc::DriverMade;
    }
    const HResult result = CopyElementArrays(desc);
    if (desc.program) {
        const uint32_t count = desc.program[kProgramLengthToken];
        if (!codeChunk_.Resize(size_t{count} + kChunkHeaderWords)) {
            return kOutOfMemory;
        }
        constexpr ChunkHeader kHeader;
        std::memcpy(codeChunk_.data(), &kHeader, sizeof kHeader);
        std::memcpy(codeChunk_.data() + kChunkHeaderWords, desc.program, size_t{count} * sizeof(uint32_t));
    }
    return result;
}

HResult DeviceChild::CopyElementArrays(const ShaderCreateDesc& desc) {
    elementKind_ = desc.elementKind;
    // Only the known kinds of element are kept.
    if (elementKind_ >= std::size(kElementBytesOfKind)) {
        return kOk;
    }
    const uint64_t elementSize = kElementBytesOfKind[elementKind_];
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
