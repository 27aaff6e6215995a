#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/command_signature.h"
#include "platform/ddi/records/objects.h"

namespace yub {

class DescriptorLayout;

// The runtime's layout of indirect arguments, made for each GPU of its node mask.
class CommandSignature {
public:
    static HResult Create(HwlContextServices& context, const ddi::CommandSignatureDesc& desc,
                          const DescriptorLayout* layout, UniquePtr<CommandSignature>& out);

    explicit CommandSignature(HwlContextServices& context) : context_(context) {}
    ~CommandSignature();
    CommandSignature(const CommandSignature&) = delete;
    CommandSignature& operator=(const CommandSignature&) = delete;

    // A signature whose arguments dispatch runs after the compute root arguments, the others after a draw's state.
    bool Dispatches() const { return dispatches_; }
    HwlCommandSignature* ForGpu(uint32_t gpu) const { return gpu < signatures_.size() ? signatures_[gpu] : nullptr; }

    // The hardware layer's record of one runtime argument; an unknown type gives a zero record.
    static HwlIndirectArgument Convert(const ddi::IndirectArgumentDesc& argument, bool& dispatches);

private:
    HwlContextServices& context_;
    std::array<HwlCommandSignature*, HwlContextServices::kMaxGpus> signatures_{};
    bool dispatches_ = false;
};

}  // namespace yub
