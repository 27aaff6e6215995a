#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"

namespace yub {

class HwlGpuDevice;
struct HwlAllocation;

// The scratch memory and rings that the shaders of one submit queue share: a table of their buffer descriptors, whose
// address every stage finds in its user data 0 and 1, and the register packets that say where the table and the rings
// lie, which the queue copies into its preamble. No ring has memory yet, as no list asks for any: the descriptors are
// null and the sizes 0.
class HwlRingSet {
public:
    enum class Kind : uint32_t { Graphics, Compute };

    static constexpr uint32_t kGraphicsPacketDwords = 56;
    static constexpr uint32_t kComputePacketDwords = 7;

    // Null without memory or when the table cannot be mapped.
    static UniquePtr<HwlRingSet> Create(HwlGpuDevice& device, Kind kind);

    HwlRingSet(HwlGpuDevice& device, Kind kind) : device_(device), kind_(kind) {}
    ~HwlRingSet();
    HwlRingSet(const HwlRingSet&) = delete;
    HwlRingSet& operator=(const HwlRingSet&) = delete;

    HwlStatus CreateRings();
    void CopyPackets(std::span<uint32_t> out) const;

    Kind GetKind() const { return kind_; }
    uint32_t TableEntries() const { return kind_ == Kind::Graphics ? 13 : 2; }
    uint64_t TableAddress() const;
    std::span<const uint32_t> Packets() const { return std::span(packets_).first(packetDwords_); }

private:
    void BuildGraphicsPackets();
    void BuildComputePackets();

    HwlGpuDevice& device_;
    Kind kind_;
    HwlAllocation* table_ = nullptr;
    void* mappedTable_ = nullptr;
    std::array<uint32_t, kGraphicsPacketDwords> packets_{};
    uint32_t packetDwords_ = 0;
};

}  // namespace yub
