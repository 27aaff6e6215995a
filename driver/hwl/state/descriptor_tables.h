#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"
#include "support/bits.h"

namespace yub {

class HwlDevice;

// The descriptors that draws read live in the chip's constant RAM, laid out in regions by shader stage and descriptor
// kind. The tables keep a CPU copy of the whole RAM and, unless the device writes it through the CPU, a backup
// allocation that the RAM is dumped to at the end of each command buffer.
class HwlDescriptorTables {
public:
    static constexpr uint32_t kStageCount = 6;
    static constexpr uint32_t kKindsPerStage = 5;
    static constexpr uint32_t kGlobalKinds = 4;
    static constexpr uint32_t kAbsent = 0xFFFFFFFF;

    // Kind codes: the kind, the bit of a global kind, and the shader stage. The entry sizes are kept by the kind and
    // the global bit.
    static constexpr BitField<0, 3> kKindField{};
    static constexpr uint32_t kGlobalBit = 1 << 3;
    static constexpr BitField<0, 4> kSizedKindField{};
    static constexpr BitField<4, 3> kStageField{};
    static constexpr uint32_t KindCode(uint32_t stage, uint32_t kind) { return kStageField(stage) | kKindField(kind); }
    // The global kinds: the table of the shader rings, the views of the stages other than compute, and the compute
    // stage's views.
    static constexpr uint32_t kRingTable = kGlobalBit | 0;
    static constexpr uint32_t kOtherGlobalViews = kGlobalBit | 2;
    static constexpr uint32_t kComputeGlobalViews = kGlobalBit | 3;

    struct InitArgs {
        uint32_t ramSize = 0;
        bool cpuOnly = false;
    };

    // Where a copy of entries goes: an allocation and a byte offset into it.
    struct Target {
        GpuMemoryObject* allocation = nullptr;
        uint64_t offset = 0;
    };

    explicit HwlDescriptorTables(HwlDevice& device);

    HResult Init(const InitArgs& args);

    // Stores `count` entries from `firstSlot` on into the copy and, unless the device writes the RAM through the
    // CPU, into the RAM. Entries outside their region are not written.
    void Write(uint32_t kindCode, uint32_t firstSlot, uint32_t count, std::span<const std::byte> data);
    // Copies entries of the RAM, or of the CPU copy, into memory.
    void CopyOut(uint32_t kindCode, uint32_t firstSlot, uint32_t count, const Target& target);
    // At the end of a command buffer the RAM goes to the backup allocation, and at the start of the next it comes
    // back from there.
    void Save();
    void Restore();

    // The byte offset in the RAM of an entry, if its kind has a region and the entries fit in the layout.
    std::optional<uint32_t> EntryOffset(uint32_t kindCode, uint32_t firstSlot, uint32_t count) const;
    std::span<const std::byte> Shadow() const { return {shadow_.data(), shadow_.size()}; }

    // kAbsent for a region that the layout lacks.
    uint32_t RegionOffset(uint32_t stage, uint32_t kind) const { return regionOffset_[stage * kKindsPerStage + kind]; }
    uint32_t GlobalOffset(uint32_t kind) const { return globalOffset_[kind]; }
    uint32_t EntrySize(uint32_t kindCode) const { return entrySize_[kSizedKindField.Get(kindCode)]; }
    // The entries that a table of the kind holds; 0 for a kind without a table.
    uint32_t EntryCount(uint32_t kindCode) const;
    uint32_t LayoutSize() const { return layoutSize_; }
    uint32_t RamSize() const { return ramSize_; }
    bool IsCpuOnly() const { return cpuOnly_; }
    GpuMemoryObject* Backup() const { return backup_.get(); }

private:
    void ComputeLayout();

    HwlDevice& device_;
    uint32_t ramSize_ = 0;
    uint32_t layoutSize_ = 0;
    bool cpuOnly_ = false;
    HeapVector<std::byte> shadow_;
    std::array<uint32_t, kStageCount * kKindsPerStage> regionOffset_{};
    std::array<uint32_t, kGlobalKinds> globalOffset_{};
    GpuMemoryPtr backup_;
    std::array<uint32_t, kKindsPerStage> stageCount_{};
    std::array<uint32_t, kGlobalKinds> globalCount_{11, 4, 64, 64};
    std::array<uint32_t, 16> entrySize_{};
};

}  // namespace yub
