#include "driver/device/base/element_layout.h"

#include <bitset>

#include "compiler/include/il/program_header.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/object_factory.h"
#include "driver/shaderxlate/dxbc/tokens.h"

namespace yub {
namespace {

// Elements order by input slot, then by offset, which the key keeps below the slot.
constexpr uint32_t kKeyOffsetBits = 20;

uint32_t KeyOf(const VertexElement& element) {
    return element[kElementSlotWord] << kKeyOffsetBits | element[kElementOffsetWord];
}

bool IsGeometryIl(uint32_t firstToken) {
    const auto language = static_cast<sc::IlLanguage>(sc::kIlLanguageField.Get(firstToken));
    return language == sc::IlLanguage::Geometry4 || language == sc::IlLanguage::Geometry5;
}

}  // namespace

ElementLayout::ElementLayout(DeviceBase& device)
    : device_(device), lock_(device.Device().Flags().Has(DeviceFlag::Locking)) {}

ElementLayout* ElementLayout::Create(DeviceBase& device, const ElementLayoutDesc& desc,
                                     RuntimeObjectHandle runtimeHandle) {
    ElementLayout* layout = device.Factory().CreateElementLayout(device);
    HResult result = kOutOfMemory;
    if (layout) {
        result = layout->Init(desc, runtimeHandle);
        if (Failed(result)) {
            Delete(std::exchange(layout, nullptr));
        }
    }
    if (!layout && runtimeHandle) {
        device.ReportError(result);
    }
    return layout;
}

HResult ElementLayout::Init(const ElementLayoutDesc& desc, RuntimeObjectHandle runtimeHandle) {
    // The tables hold what the runtime validates; more is refused.
    if (desc.count > kMaxElements || (desc.count != 0 && !desc.elements)) {
        return kInvalidArg;
    }
    count_ = desc.count;
    std::copy_n(desc.elements, count_, elements_.begin());
    runtimeHandle_ = runtimeHandle;
    flags_ = desc.flags;
    further_ = desc.further;
    if (flags_ & ElementLayoutDesc::Internal) {
        internalWord_ = desc.internalWord;
        runtimeHandle_ = {};
        flags_ &= ~ElementLayoutDesc::DriverMade;
    } else if (!runtimeHandle) {
        flags_ |= ElementLayoutDesc::DriverMade;
    } else {
        flags_ &= ~ElementLayoutDesc::DriverMade;
    }
    // Insertion keeps equal keys in their given order.
    for (uint32_t i = 0; i < count_; ++i) {
        uint32_t position = i;
        while (position > 0 && KeyOf(elements_[order_[position - 1]]) > KeyOf(elements_[i])) {
            order_[position] = order_[position - 1];
            --position;
        }
        order_[position] = i;
    }
    return SetUpHardware();
}

HResult StreamOutputDecl::Init(const StreamOutputDesc* desc) {
    if (!desc) {
        return kFail;
    }
    if (desc->strideCount > StreamOutputDesc::kMaxStreams) {
        return kInvalidArg;
    }
    std::copy_n(desc->strides.begin(), desc->strideCount, strides_.begin());
    if (desc->entryCount == 0 || !entries_.Resize(desc->entryCount)) {
        return kOutOfMemory;
    }
    if (!desc->entries) {
        std::bitset<StreamOutputDesc::kMaxStreams> streams;
        for (uint32_t index = 0; index < desc->entryCount; ++index) {
            entries_[index] = desc->streamEntries[index];
            if (entries_[index].stream >= StreamOutputDesc::kMaxStreams) {
                return kInvalidArg;
            }
            streams.set(entries_[index].stream);
        }
        multiStream_ = streams.count() > 1;
    } else {
        for (uint32_t index = 0; index < desc->entryCount; ++index) {
            const StreamOutputDesc::Entry& entry = desc->entries[index];
            entries_[index] = {.stream = 0, .slot = entry.slot, .registerWord = entry.registerWord, .mask = entry.mask};
        }
    }
    rasterizedStream_ = desc->rasterizedStream;
    return kOk;
}

HResult StreamOutputShader::Init(const ShaderCreateDesc& shader, const StreamOutputDesc* streamOutput,
                                 RuntimeObjectHandle handle) {
    const bool accepted = shader.ilTokens
                              ? IsGeometryIl(shader.ilTokens[0])
                              : !shader.program || dxbc::version_token::kProgramType.Get(shader.program[0]) ==
                                                       dxbc::ProgramType::Geometry;
    if (!accepted) {
        return kFail;
    }
    if (const HResult result = DeviceChild::Init(shader, handle ? 1 : 0); Failed(result)) {
        return result;
    }
    if (streamOutput && streamOutput->entryCount != 0) {
        decl_.reset(Owner().Factory().CreateStreamOutputDecl(Owner()));
        if (!decl_) {
            return kOutOfMemory;
        }
        if (const HResult result = decl_->Init(streamOutput); Failed(result)) {
            return result;
        }
    }
    return TranslateAndBuild(shader) == 1 ? kOk : kFail;
}

StreamOutputShader* CreateStreamOutputShader(DeviceBase& device, const ShaderCreateDesc& shader,
                                             const StreamOutputDesc* streamOutput, RuntimeObjectHandle handle) {
    const ObjectFactory& factory = device.Factory();
    DeviceChild* made =
        streamOutput ? factory.CreateStreamOutputStage(device) : factory.CreateStage(device, DdiStage::Geometry);
    auto* object = dynamic_cast<StreamOutputShader*>(made);
    HResult result = kOutOfMemory;
    if (made && !object) {
        result = kFail;
        Delete(made);
    }
    if (object) {
        result = object->Init(shader, streamOutput, handle);
        if (Failed(result)) {
            Delete(std::exchange(object, nullptr));
        }
    }
    if (!object && handle) {
        device.ReportError(result);
    }
    return object;
}

}  // namespace yub
