#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/object_id.h"
#include "driver/shaderxlate/binding_table.h"
#include "platform/ddi/hresult.h"
#include "platform/ddi/pipeline.h"

namespace yub {

class HwlDeviceContext;
class HwlGpuDevice;
struct HwlDeviceSettings;

// A root signature as the device sees it: the binding table that the shader translator renumbers registers by,
// one hardware layout for each shader stage, and for each root parameter and stage where the stage's layout keeps
// the parameter's value.
class DescriptorLayout {
public:
    static constexpr uint32_t kMaxParameters = 64;
    static constexpr uint32_t kStageCount = HwlDescriptorLayout::kStageCount;
    static constexpr uint32_t kComputeStage = HwlDescriptorLayout::kComputeStage;
    // Each class of binding numbers its ranges from here; the numbers below are the driver's own.
    static constexpr uint32_t kFirstBindingIndex = 3;

    // Where one stage finds one root parameter.
    struct InputSlot {
        static constexpr uint32_t kUnused = 0xFFFFFFFF;

        // The index of its record in the stage's LayoutSlot table.
        uint32_t slotRecord = kUnused;
        uint32_t dwords = kUnused;

        bool Used() const { return slotRecord != kUnused; }
        bool operator==(const InputSlot&) const = default;
    };
    using InputSlots = std::array<std::array<InputSlot, kStageCount>, kMaxParameters>;

    // Null on failure; `result` says why.
    static UniquePtr<DescriptorLayout> Create(HwlDeviceContext& context, const ddi::RootSignatureDesc& desc,
                                              HResult* result = nullptr);
    // For the device's settings and its first GPU.
    static UniquePtr<DescriptorLayout> Create(HwlDeviceContext* context, const HwlDeviceSettings& settings,
                                              HwlGpuDevice& gpu, const ddi::RootSignatureDesc& desc,
                                              HResult* result = nullptr);

    // The visibility mask of the binding records.
    static uint32_t VisibilityMask(ddi::ShaderVisibility visibility);
    static bool IsVisibleTo(ddi::ShaderVisibility visibility, uint32_t stage);

    explicit DescriptorLayout(HwlDeviceContext* context) : context_(context) {}

    HwlDeviceContext* Context() const { return context_; }
    uint32_t Id() const { return id_; }
    const InputSlots& Slots() const { return inputSlots_; }
    InputSlots& Slots() { return inputSlots_; }
    const BindingTable& Bindings() const { return bindings_; }
    BindingTable& Bindings() { return bindings_; }
    uint32_t ClampedParameterCount() const { return clampedParameterCount_; }
    void SetClampedParameterCount(uint32_t count) { clampedParameterCount_ = std::min(count, kMaxParameters); }
    // Null for a stage that the layout has no hardware layout of.
    HwlDescriptorLayout* HwLayout(uint32_t stage) const {
        return stage < kStageCount ? hwLayouts_[stage].get() : nullptr;
    }
    void SetHwLayout(uint32_t stage, UniquePtr<HwlDescriptorLayout> layout) { hwLayouts_[stage] = std::move(layout); }

private:
    struct StageParams {
        HeapVector<LayoutParam> params;
        HeapVector<HeapVector<LayoutParam>> ranges;
        uint32_t nestedHint = 0;
    };

    HResult AssignBindings(const ddi::RootSignatureDesc& desc, HwlGpuDevice& gpu);
    HResult BuildStageParams(const ddi::RootSignatureDesc& desc, const HwlDeviceSettings& settings, HwlGpuDevice& gpu,
                             uint32_t stage, StageParams& out);
    static uint32_t RootDescriptorDwords(const HwlDeviceSettings& settings, HwlGpuDevice& gpu);
    static HResult AddVertexStageParams(const ddi::RootSignatureDesc& desc, const HwlDeviceSettings& settings,
                                        HwlGpuDevice& gpu, StageParams& out);
    static HResult TableParam(const ddi::RootParameter& parameter, const HeapVector<uint32_t>& indexes,
                              HwlGpuDevice& gpu, StageParams& out, LayoutParam& param);
    static LayoutParam RootValueParam(const ddi::RootParameter& parameter, uint32_t index,
                                      const HwlDeviceSettings& settings, HwlGpuDevice& gpu);

    InputSlots inputSlots_;
    std::array<UniquePtr<HwlDescriptorLayout>, kStageCount> hwLayouts_;
    HwlDeviceContext* context_;
    uint32_t id_ = NextObjectId();
    uint32_t clampedParameterCount_ = 0;
    BindingTable bindings_;
    // While it is made: the binding index of each range of a table, or of the parameter.
    HeapVector<HeapVector<uint32_t>> bindingIndexes_;
};

}  // namespace yub
