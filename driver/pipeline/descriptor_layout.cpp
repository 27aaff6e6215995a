/*
 * Turns a root signature into the shader translator's binding table and one hardware layout for
 * each stage. Create checks counts and pointers, then AssignBindings walks the root parameters
 * once, numbers their ranges and root values, and fills bindings_ and bindingIndexes_.
 * BuildStageParams walks the parameters again for each stage, keeps those the stage can see and
 * reads their numbers back from bindingIndexes_, so it must run second. It also records in
 * inputSlots_ where each visible parameter lands. A failure on the way drops the half-made layout
 * and gives the caller null with a status.
 */
#include "driver/pipeline/descriptor_layout.h"

#include <bit>
#include <limits>

#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/views/view_builders.h"

namespace yub {
namespace {

using ddi::RootParameterType;

// The size of a parameter that stands for a table: descriptor tables, the vertex-buffer table and
// the stream-out table all take two dwords, as does a root descriptor under generation B.
constexpr uint32_t kTableDwords = 2;
constexpr uint32_t kVertexBufferSlots = 32;
// Where generation A's vertex buffers begin among the resources.
constexpr uint32_t kVertexBuffersOfA = 0x80;

// The stage that each visibility selects, by stage number; All selects every one.
constexpr std::array<uint32_t, 6> kStageOfVisibility = {0, 0, 4, 3, 2, 1};

// The values index NextNumbers, which has four entries, so a new class needs a larger array there
// and a case in TableOf.
enum class BindingClass : uint32_t { Srv, Uav, Cbv, Sampler };

// The default takes samplers and also any value the enum does not name, so this never fails.
// RangeKind falls back in the same way, which keeps a range's class and layout kind in step.
BindingClass ClassOf(ddi::DescriptorRangeType type) {
    switch (type) {
    case ddi::DescriptorRangeType::Srv: return BindingClass::Srv;
    case ddi::DescriptorRangeType::Uav: return BindingClass::Uav;
    case ddi::DescriptorRangeType::Cbv: return BindingClass::Cbv;
    default: return BindingClass::Sampler;
    }
}

BindingSubTable& TableOf(BindingTable& table, BindingClass bindingClass) {
    switch (bindingClass) {
    case BindingClass::Srv: return table.resources;
    case BindingClass::Uav: return table.uavs;
    case BindingClass::Cbv: return table.constantBuffers;
    default: return table.samplers;
    }
}

LayoutKind RangeKind(ddi::DescriptorRangeType type) {
    switch (type) {
    case ddi::DescriptorRangeType::Srv: return LayoutKind::Srv;
    case ddi::DescriptorRangeType::Uav: return LayoutKind::Uav;
    case ddi::DescriptorRangeType::Cbv: return LayoutKind::Cbv;
    default: return LayoutKind::Sampler;
    }
}

// Both ends are inclusive: first 4 and count 3 give 4 + 3 - 1 = 6. The unbounded count is a marker
// and not a quantity, so it has to be tested before the sum.
uint32_t LastRegister(uint32_t first, uint32_t count) {
    // An unbounded range runs to the last register there is.
    return count == ddi::kUnboundedDescriptors ? std::numeric_limits<uint32_t>::max() : first + count - 1;
}

// The runtime's words of a static sampler: filter, three address modes, LOD bias, anisotropy, comparison, border
// colour, smallest and largest LOD.
ddi::StaticSamplerDesc StaticSamplerDescOf(const ddi::StaticSampler& sampler) {
    // The three LOD values arrive as the bits of floats in integer words, hence the bit casts:
    // 0x3F800000 must become 1.0, where a plain conversion would give 1065353216.0.
    const auto& w = sampler.state;
    return {.filter = w[0],
            .addressU = w[1],
            .addressV = w[2],
            .addressW = w[3],
            .lodBias = std::bit_cast<float>(w[4]),
            .maxAnisotropy = w[5],
            .comparison = w[6],
            .borderColor = static_cast<ddi::StaticSamplerDesc::BorderColor>(w[7]),
            .minLod = std::bit_cast<float>(w[8]),
            .maxLod = std::bit_cast<float>(w[9]),
            .shaderRegister = sampler.shaderRegister,
            .registerSpace = sampler.space,
            .visibility = ToUnderlying(sampler.visibility)};
}

// A full table is left as it was and the entry is refused. Callers report that as kInvalidArg,
// since the signature asks for too much, and keep kOutOfMemory for failed allocations.
bool Append(BindingSubTable& table, const BindingEntry& entry) {
    if (table.count >= BindingSubTable::kCapacity) {
        return false;
    }
    table.entries[table.count++] = entry;
    return true;
}

}  // namespace

// Each single-stage visibility has one bit, from bit 2 to bit 6, and All sets bits 2 to 7. A
// visibility outside the table gives 0, a record that carries no stage bits.
uint32_t DescriptorLayout::VisibilityMask(ddi::ShaderVisibility visibility) {
    constexpr uint32_t kMasks[] = {0xFC, 0x04, 0x08, 0x10, 0x20, 0x40};
    const auto index = ToUnderlying(visibility);
    return index < std::size(kMasks) ? kMasks[index] : 0;
}

// All is answered before the lookup, so the first entry of kStageOfVisibility is not read here.
// Visibility 2 matches stage 4 alone, a stage number above 4 is reached by All alone, and a
// visibility beyond the table matches no stage.
bool DescriptorLayout::IsVisibleTo(ddi::ShaderVisibility visibility, uint32_t stage) {
    const auto index = ToUnderlying(visibility);
    if (visibility == ddi::ShaderVisibility::All) {
        return true;
    }
    return index < kStageOfVisibility.size() && kStageOfVisibility[index] == stage;
}

UniquePtr<DescriptorLayout> DescriptorLayout::Create(HwlDeviceContext& context, const ddi::RootSignatureDesc& desc,
                                                     HResult* result) {
    HwlGpuDevice* gpu = context.GpuDevice(0);
    if (!gpu) {
        if (result) {
            *result = kFail;
        }
        return nullptr;
    }
    return Create(&context, context.Settings(), *gpu, desc, result);
}

UniquePtr<DescriptorLayout> DescriptorLayout::Create(HwlDeviceContext* context, const HwlDeviceSettings& settings,
                                                     HwlGpuDevice& gpu, const ddi::RootSignatureDesc& desc,
                                                     HResult* result) {
    HResult status = kOk;
    // The failure exit: it stores the status if the caller asked for one and returns null. The
    // layout is still held by its UniquePtr, so returning through here also destroys whatever was
    // built.
    auto answer = [&](HResult value) -> UniquePtr<DescriptorLayout> {
        if (result) {
            *result = value;
        }
        return nullptr;
    };
    UniquePtr<DescriptorLayout> layout = New<DescriptorLayout>(context);
    if (!layout) {
        return answer(kOutOfMemory);
    }
    // Direct3D allows no more root parameters than the table has rows.
    if (desc.parameterCount > kMaxParameters || (desc.parameterCount != 0 && !desc.parameters) ||
        (desc.staticSamplerCount != 0 && !desc.staticSamplers)) {
        // A null array is accepted when its count is zero. The limit on parameters also protects
        // inputSlots_, which BuildStageParams indexes by parameter number without a check of its
        // own.
        return answer(kInvalidArg);
    }
    // Has to come before the stage loop: it fills bindingIndexes_ and rejects tables whose range
    // pointer is null, which TableParam relies on when it reads the ranges.
    status = layout->AssignBindings(desc, gpu);
    if (Failed(status)) {
        return answer(status);
    }
    // Only this stored count is limited by the settings. The bindings and the stage layouts are
    // made from all of desc.parameterCount.
    layout->clampedParameterCount_ = std::min(desc.parameterCount, settings.maxRootParameters);
    const auto generation =
        settings.descriptorLayoutGenerationB ? HwlDescriptorLayout::Generation::B : HwlDescriptorLayout::Generation::A;
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        // Fresh for each stage, because the parameter list and the nested hint are gathered from
        // empty and must not carry over from the stage before.
        StageParams params;
        status = layout->BuildStageParams(desc, settings, gpu, stage, params);
        if (Failed(status)) {
            return answer(status);
        }
        layout->hwLayouts_[stage] = HwlDescriptorLayout::Create(
            generation, &gpu, {.params = params.params, .nestedHint = params.nestedHint, .stage = stage});
        if (!layout->hwLayouts_[stage]) {
            return answer(kFail);
        }
    }
    // The numbers have now been handed to the stage parameters, so the lists are dropped and do
    // not stay with the finished layout.
    layout->bindingIndexes_ = {};
    if (result) {
        *result = kOk;
    }
    return layout;
}

namespace {

// The binding classes' next numbers.
using NextNumbers = std::array<uint32_t, 4>;

// Returns the class's current number and moves it on by one. The classes count separately, so an
// SRV and a UAV can both hold number 3.
uint32_t TakeNumber(NextNumbers& next, BindingClass bindingClass) {
    return next[ToUnderlying(bindingClass)]++;
}

// Each range of a descriptor table is a binding of its own class, with the table's visibility.
HResult AssignTableBindings(BindingTable& bindings, const ddi::RootParameter& parameter, const BindingEntry& entry,
                            HeapVector<uint32_t>& indexes, NextNumbers& next) {
    if (parameter.table.rangeCount != 0 && !parameter.table.ranges) {
        return kInvalidArg;
    }
    for (uint32_t r = 0; r < parameter.table.rangeCount; ++r) {
        const ddi::DescriptorRange& range = parameter.table.ranges[r];
        const BindingClass rangeClass = ClassOf(range.type);
        // Starts from the caller's entry to keep the visibility flags; the registers, space and
        // number are then set for this range.
        BindingEntry rangeEntry = entry;
        rangeEntry.firstRegister = range.baseRegister;
        rangeEntry.lastRegister = LastRegister(range.baseRegister, range.count);
        rangeEntry.space = range.space;
        rangeEntry.ilNumber = TakeNumber(next, rangeClass);
        // Pushed once for each range and in range order, since TableParam later looks the number
        // up by the range's position r.
        if (!indexes.PushBack(rangeEntry.ilNumber)) {
            return kOutOfMemory;
        }
        if (!Append(TableOf(bindings, rangeClass), rangeEntry)) {
            return kInvalidArg;
        }
    }
    return kOk;
}

// A static sampler keeps its register and carries its hardware words, which the shader declares as a literal.
HResult AssignStaticSamplers(BindingTable& bindings, const ddi::RootSignatureDesc& desc, HwlGpuDevice& gpu) {
    // Descriptor sizes are in bytes, so dividing by 4 gives dwords. The result is capped at what
    // samplerWords can hold, which keeps the copy below inside the entry.
    const uint32_t samplerDwords = std::min<uint32_t>(gpu.GetDescriptorSize(HwlDescriptorKind::Sampler) / 4,
                                                      std::tuple_size_v<decltype(BindingEntry::samplerWords)>);
    for (uint32_t k = 0; k < desc.staticSamplerCount; ++k) {
        const ddi::StaticSampler& sampler = desc.staticSamplers[k];
        HwlSamplerRecord record;
        ConvertStaticSampler(StaticSamplerDescOf(sampler), record);
        sc::SamplerDescriptor words;
        gpu.PackSampler(record, words);
        BindingEntry entry{
            .firstRegister = sampler.shaderRegister,
            .lastRegister = sampler.shaderRegister,
            .space = sampler.space,
            .samplerWordCount = samplerDwords,
            .flags = FlagSet<BindingFlag>::FromBits(DescriptorLayout::VisibilityMask(sampler.visibility))};
        // No number is taken from NextNumbers for a static sampler, so this flag marks the entry
        // as one that stays at its own register.
        entry.flags.Set(BindingFlag::KeepsNumber);
        // The second bound stops the copy from reading past the packed words when the hardware
        // size is the larger of the two.
        std::copy_n(words.words.begin(), std::min<size_t>(words.words.size(), samplerDwords),
                    entry.samplerWords.begin());
        if (!Append(bindings.samplers, entry)) {
            return kInvalidArg;
        }
    }
    return kOk;
}

}  // namespace

// Each class numbers its ranges in parameter order; root constants count as constant buffers.
HResult DescriptorLayout::AssignBindings(const ddi::RootSignatureDesc& desc, HwlGpuDevice& gpu) {
    NextNumbers next;
    // Every class starts at kFirstBindingIndex, which is 3. A root CBV, then a table of two SRVs
    // and a CBV, then root constants get CBV 3, SRV 3 and 4, CBV 4 and CBV 5.
    next.fill(kFirstBindingIndex);
    // One list for each root parameter, made up front so that bindingIndexes_[j] matches
    // desc.parameters[j] even when a table has no ranges and its list stays empty.
    if (!bindingIndexes_.Resize(desc.parameterCount)) {
        return kOutOfMemory;
    }
    for (uint32_t j = 0; j < desc.parameterCount; ++j) {
        const ddi::RootParameter& parameter = desc.parameters[j];
        const uint32_t mask = VisibilityMask(parameter.visibility);
        HeapVector<uint32_t>& indexes = bindingIndexes_[j];
        BindingEntry entry{.flags = FlagSet<BindingFlag>::FromBits(mask)};
        BindingClass bindingClass = BindingClass::Cbv;
        switch (parameter.type) {
        case RootParameterType::DescriptorTable: {
            const HResult assigned = AssignTableBindings(bindings_, parameter, entry, indexes, next);
            if (assigned != kOk) {
                return assigned;
            }
            // The table has already taken a number and added an entry for each of its ranges;
            // going on to the shared code below would add one more for the table itself.
            continue;
        }
        case RootParameterType::Constants:
            entry.firstRegister = entry.lastRegister = parameter.constants.shaderRegister;
            entry.space = parameter.constants.space;
            break;
        case RootParameterType::Cbv:
        case RootParameterType::Srv:
        case RootParameterType::Uav:
            bindingClass = parameter.type == RootParameterType::Srv   ? BindingClass::Srv
                           : parameter.type == RootParameterType::Uav ? BindingClass::Uav
                                                                      : BindingClass::Cbv;
            entry.firstRegister = entry.lastRegister = parameter.descriptor.shaderRegister;
            entry.space = parameter.descriptor.space;
            break;
        default: return kFail;
        }
        entry.ilNumber = TakeNumber(next, bindingClass);
        // Constants and root descriptors push exactly one number, which BuildStageParams reads as
        // indexes[0].
        if (!indexes.PushBack(entry.ilNumber)) {
            return kOutOfMemory;
        }
        if (!Append(TableOf(bindings_, bindingClass), entry)) {
            return kInvalidArg;
        }
    }
    // Static samplers come last, so they follow the samplers of descriptor tables in the same
    // sub-table and share its capacity with them.
    const HResult samplers = AssignStaticSamplers(bindings_, desc, gpu);
    if (samplers != kOk) {
        return samplers;
    }
    if (desc.flags & ddi::kAllowInputLayout) {
        // The last slot is inclusive, so 32 slots run from 0 to 31. Without the flag the range
        // keeps its default value.
        bindings_.vertexBuffers = {.firstSlot = 0, .lastSlot = kVertexBufferSlots - 1};
    }
    return kOk;
}

// Generation B gives a root descriptor the same two dwords as a table; generation A asks the GPU
// for the size in bytes and converts it.
uint32_t DescriptorLayout::RootDescriptorDwords(const HwlDeviceSettings& settings, HwlGpuDevice& gpu) {
    return settings.descriptorLayoutGenerationB ? kTableDwords
                                                : gpu.GetDescriptorSize(HwlDescriptorKind::RootDescriptor) / 4;
}

// The vertex stage's own parameters: the table of vertex buffers where the signature allows an input layout, then
// the first vertex and instance.
HResult DescriptorLayout::AddVertexStageParams(const ddi::RootSignatureDesc& desc, const HwlDeviceSettings& settings,
                                               HwlGpuDevice& gpu, StageParams& out) {
    if (desc.flags & ddi::kAllowInputLayout) {
        // BuildStageParams has reserved one list beyond the parameter count for this table, so
        // adding it needs no growth.
        HeapVector<LayoutParam>& range = *out.ranges.EmplaceBack();
        if (!range.PushBack({.kind = LayoutKind::VertexBuffers,
                             .slot = settings.descriptorLayoutGenerationB ? 0 : kVertexBuffersOfA,
                             .count = kVertexBufferSlots,
                             .sizeDwords = gpu.GetDescriptorSize(HwlDescriptorKind::VertexBuffer) / 4})) {
            return kOutOfMemory;
        }
        (void)out.params.PushBack(
            {.kind = LayoutKind::VertexBufferTable, .ranges = range, .count = 1, .sizeDwords = kTableDwords});
        // A plain assignment is enough because this runs before any root parameter has added to
        // the hint. Tables visible to the stage then add their own descriptors to these 32.
        out.nestedHint = kVertexBufferSlots;
    }
    (void)out.params.PushBack({.kind = LayoutKind::FirstVertex, .slot = 0, .count = 1, .sizeDwords = 1, .extra = 1});
    (void)out.params.PushBack({.kind = LayoutKind::FirstInstance, .slot = 1, .count = 1, .sizeDwords = 1, .extra = 2});
    return kOk;
}

// A descriptor table's parameter, with a range for each of its ranges; each range's binding index rides along.
HResult DescriptorLayout::TableParam(const ddi::RootParameter& parameter, const HeapVector<uint32_t>& indexes,
                                     HwlGpuDevice& gpu, StageParams& out, LayoutParam& param) {
    // AssignTableBindings lets an empty table through, so this is where it is refused, once a
    // stage that sees it is built.
    if (parameter.table.rangeCount == 0) {
        return kInvalidArg;
    }
    HeapVector<LayoutParam>* ranges = out.ranges.EmplaceBack();
    // The room for all ranges is taken here, which is why the results of the pushes below can be
    // ignored.
    if (!ranges || !ranges->Reserve(parameter.table.rangeCount)) {
        return kOutOfMemory;
    }
    for (uint32_t r = 0; r < parameter.table.rangeCount; ++r) {
        const ddi::DescriptorRange& range = parameter.table.ranges[r];
        // SRVs, UAVs and CBVs in a table share the view descriptor size; only samplers have a size
        // of their own.
        const HwlDescriptorKind kind =
            range.type == ddi::DescriptorRangeType::Sampler ? HwlDescriptorKind::Sampler : HwlDescriptorKind::View;
        (void)ranges->PushBack({.kind = RangeKind(range.type),
                                .slot = range.baseRegister,
                                .count = range.count,
                                .space = range.space,
                                .rangeOffset = range.offset,
                                .sizeDwords = gpu.GetDescriptorSize(kind) / 4,
                                .extra = indexes[r]});
        // An unbounded range counts as one, since its marker value would swamp the sum: ranges of
        // 5 and unbounded add 5 + 1 = 6.
        out.nestedHint += range.count == ddi::kUnboundedDescriptors ? 1 : range.count;
    }
    // The count here is the number of ranges, while each nested range's count is its number of
    // descriptors.
    param = {.kind = LayoutKind::DescriptorTable,
             .ranges = *ranges,
             .count = parameter.table.rangeCount,
             .sizeDwords = kTableDwords};
    return kOk;
}

// Root constants take a dword a value; a root descriptor takes the dwords of a root descriptor.
LayoutParam DescriptorLayout::RootValueParam(const ddi::RootParameter& parameter, uint32_t index,
                                             const HwlDeviceSettings& settings, HwlGpuDevice& gpu) {
    // For constants both count and size are the number of values, so four values give 4 and 4. The
    // index is the binding number given by AssignBindings.
    if (parameter.type == RootParameterType::Constants) {
        const uint32_t dwords = parameter.constants.valueCount;
        return {.kind = LayoutKind::RootConstants,
                .slot = parameter.constants.shaderRegister,
                .count = dwords,
                .space = parameter.constants.space,
                .sizeDwords = dwords,
                .extra = index};
    }
    // Whatever is neither a CBV nor an SRV becomes a UAV, so callers must pass only root constants
    // or root descriptors.
    return {.kind = parameter.type == RootParameterType::Cbv   ? LayoutKind::Cbv
                    : parameter.type == RootParameterType::Srv ? LayoutKind::Srv
                                                               : LayoutKind::Uav,
            .slot = parameter.descriptor.shaderRegister,
            .count = 1,
            .space = parameter.descriptor.space,
            .sizeDwords = RootDescriptorDwords(settings, gpu),
            .extra = index};
}

// The parameters that the stage sees, in order, after the vertex stage's own; each root parameter's slot record
// index and size go into the input-slot table.
HResult DescriptorLayout::BuildStageParams(const ddi::RootSignatureDesc& desc, const HwlDeviceSettings& settings,
                                           HwlGpuDevice& gpu, uint32_t stage, StageParams& out) {
    // These numbers must agree with kStageOfVisibility, which maps visibilities to the same stage
    // numbers.
    constexpr uint32_t kVertexStage = 0, kGeometryStage = 2, kDomainStage = 3;
    // Four more parameters cover the vertex stage's vertex-buffer table, first vertex and first
    // instance, plus stream output. The one more range list is for the vertex buffers. The pushes
    // that ignore their result depend on this room.
    if (!out.params.Reserve(desc.parameterCount + 4) || !out.ranges.Reserve(desc.parameterCount + 1)) {
        return kOutOfMemory;
    }
    if (stage == kVertexStage) {
        const HResult added = AddVertexStageParams(desc, settings, gpu, out);
        if (added != kOk) {
            return added;
        }
    }
    // Counts only the root parameters this stage sees, leaving out the vertex stage's own. If a
    // stage sees parameters 1 and 2 but not 0, they get records 0 and 1, and parameter 0 keeps
    // InputSlot::kUnused.
    uint32_t slotRecord = 0;
    for (uint32_t j = 0; j < desc.parameterCount; ++j) {
        const ddi::RootParameter& parameter = desc.parameters[j];
        if (!IsVisibleTo(parameter.visibility, stage)) {
            continue;
        }
        const HeapVector<uint32_t>& indexes = bindingIndexes_[j];
        LayoutParam param;
        switch (parameter.type) {
        case RootParameterType::DescriptorTable: {
            const HResult made = TableParam(parameter, indexes, gpu, out, param);
            if (made != kOk) {
                return made;
            }
            break;
        }
        case RootParameterType::Constants:
        case RootParameterType::Cbv:
        case RootParameterType::Srv:
        case RootParameterType::Uav: param = RootValueParam(parameter, indexes[0], settings, gpu); break;
        default: return kInvalidArg;
        }
        // The size must be read after the switch has filled param; a table records its two dwords
        // here, not the size of its descriptors.
        inputSlots_[j][stage] = {slotRecord++, param.sizeDwords};
        if (!out.params.PushBack(param)) {
            return kOutOfMemory;
        }
    }
    // Added after the root parameters and without an entry in inputSlots_, so it does not shift
    // their record numbers.
    if ((desc.flags & ddi::kAllowStreamOutput) &&
        (stage == kVertexStage || stage == kGeometryStage || stage == kDomainStage)) {
        (void)out.params.PushBack(
            {.kind = LayoutKind::StreamOutTable, .count = kUnboundedCount, .sizeDwords = kTableDwords});
    }
    return kOk;
}

}  // namespace yub
