#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/user_data.h"
#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"

namespace yub {

class ElfContainer;
class HwlGpuDevice;

// What a root parameter, or a range of a descriptor table, is to the hardware layer.
enum class LayoutKind : uint32_t {
    None = 0,
    Srv = 1,
    Cbv = 2,
    Sampler = 3,
    Uav = 4,
    SrvTable = 5,
    CbvTable = 6,
    SamplerTable = 7,
    UavTable = 8,
    // The address of the stream-output buffers' descriptors.
    StreamOutTable = 9,
    VertexBufferTable = 10,
    FirstVertex = 11,
    FirstInstance = 12,
    RootConstants = 13,
    // The vertex buffers inside their table.
    VertexBuffers = 14,
    DescriptorTable = 15,
};

inline constexpr uint32_t kLayoutKindCount = 16;
// A count or offset of a range that has none of its own.
inline constexpr uint32_t kUnboundedCount = 0xFFFFFFFF;
inline constexpr uint32_t kAppendedRange = 0xFFFFFFFF;

constexpr bool IsTableKind(LayoutKind kind) {
    return kind == LayoutKind::VertexBufferTable || kind == LayoutKind::DescriptorTable;
}

// One root parameter of a stage, or one range of a table.
struct LayoutParam {
    LayoutKind kind = LayoutKind::None;
    // The first register or descriptor.
    uint32_t slot = 0;
    // Of a table.
    std::span<const LayoutParam> ranges;
    // Descriptors or constants; kUnboundedCount for a range without an end.
    uint32_t count = 0;
    uint32_t space = 0;
    // In descriptors from the start of the table; kAppendedRange for right after the range before.
    uint32_t rangeOffset = 0;
    // Of one descriptor or of all the constants.
    uint32_t sizeDwords = 0;
    // The binding index that the shader translator gave the parameter or range.
    uint32_t extra = 0;
};

struct LayoutDesc {
    std::span<const LayoutParam> params;
    // How many descriptors the tables of the stage hold, all told.
    uint32_t nestedHint = 0;
    uint32_t stage = 0;
};

// Where the command list writes the value of one root parameter.
struct LayoutSlot {
    static constexpr uint32_t kUnplaced = 0xEEEEEEEE;
    static constexpr uint32_t kNotSpilled = 0xFFFFFFFF;

    // In user data: of the parameter, or of the spill table's address when it was spilled.
    uint32_t userDataOffset = kUnplaced;
    // Inside the spill table.
    uint32_t spillOffset = kNotSpilled;
    LayoutKind kind = LayoutKind::None;

    bool operator==(const LayoutSlot&) const = default;
};

// The form of a root signature that one stage of one GPU is compiled and bound with: the user-data entries that the
// compiler is given, and for every root parameter where the command list writes it. Parameters that do not fit in
// the stage's user-data registers go to one spill table, whose address takes their place. Built or loaded once and
// read-only afterwards.
class HwlDescriptorLayout {
public:
    // A removes nothing; B names each binding by its range id and keeps a table range in one entry.
    enum class Generation : uint32_t { A, B };

    static constexpr uint32_t kSlotCount = 133;
    static constexpr uint32_t kGeneralSlots = 128;
    static constexpr uint32_t kVertexBufferTableSlot = 128;
    static constexpr uint32_t kFirstVertexSlot = 129;
    static constexpr uint32_t kFirstInstanceSlot = 130;
    static constexpr uint32_t kStreamOutTableSlot = 131;
    static constexpr uint32_t kSpillTableSlot = 132;
    static constexpr uint32_t kUserDataDwords = 16;
    static constexpr uint32_t kGeometryStage = 2;
    static constexpr uint32_t kComputeStage = 5;
    static constexpr uint32_t kStageCount = 6;
    // The driver's own constant buffers: constant file, loop constants, resource information, tessellation,
    // immediate constants, and a word of flags.
    static constexpr uint32_t kInternalSlotCount = 6;
    // In the flags word: the sample positions come from the submit queue's rings, not from the pipeline.
    static constexpr uint32_t kRingSamplePositions = 1u << 10;

    // Null when the build fails or memory runs out.
    static UniquePtr<HwlDescriptorLayout> Create(Generation generation, HwlGpuDevice* device, const LayoutDesc& desc);
    static UniquePtr<HwlDescriptorLayout> CreateFromBlob(Generation generation, HwlGpuDevice* device,
                                                         const ElfContainer& blob, uint32_t stage);

    HwlDescriptorLayout(Generation generation, HwlGpuDevice* device);

    HwlStatus Save(ElfContainer& blob, uint32_t stage) const;
    // MissingData for a section that is absent or of the wrong size.
    HwlStatus Load(const ElfContainer& blob, uint32_t stage);
    bool IsEqual(const HwlDescriptorLayout* other) const;

    Generation GetGeneration() const { return generation_; }
    HwlGpuDevice* Device() const { return device_; }
    const std::array<uint32_t, kInternalSlotCount>& InternalSlots() const { return internalSlots_; }
    std::span<const sc::UserDataEntry> TopElements() const { return {elements_.data(), topCount_}; }
    std::span<const sc::UserDataEntry> NestedElements() const {
        return std::span<const sc::UserDataEntry>(elements_).subspan(topCount_);
    }
    // The user data of the geometry stage's copy shader.
    std::span<const sc::UserDataEntry> GsExtraElements() const { return gsExtra_; }
    const std::array<LayoutSlot, kSlotCount>& Slots() const { return slots_; }
    uint32_t SpillBytes() const { return spillBytes_; }

private:
    class Builder;

    HwlStatus Build(const LayoutDesc& desc);
    HwlStatus MakeGsExtraElements();
    bool IsPlausible(const LayoutSlot& slot) const;

    Generation generation_;
    std::array<uint32_t, kInternalSlotCount> internalSlots_;
    // The top-level elements first, then the nested ones.
    HeapVector<sc::UserDataEntry> elements_;
    uint32_t topCount_ = 0;
    HeapVector<sc::UserDataEntry> gsExtra_;
    HwlGpuDevice* device_;
    std::array<LayoutSlot, kSlotCount> slots_{};
    uint32_t spillBytes_ = 0;
};

}  // namespace yub
