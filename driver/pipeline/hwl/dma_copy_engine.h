#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap.h"

namespace yub {

class HwlCmdList;
class HwlGpuDevice;
struct HwlPacketBuilder;

// A rectangle of elements {left, top, right, bottom}.
struct DmaBox {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;

    uint32_t Width() const { return right - left; }
    uint32_t Height() const { return bottom - top; }
};

// Where one subresource of a copy lies.
struct DmaSubresource {
    uint64_t address = 0;
    // Elements of a row, and rows; of a slice, in elements.
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t slice = 0;
    // ORed into the address ÷ 256 of a tiled side.
    uint32_t tileBits = 0;
    // Tiled sides of one copy must agree on it.
    uint32_t tileGroup = 0;
    // 0 and 1 are linear.
    uint32_t arrayMode = 0;

    bool IsLinear() const { return arrayMode <= 1; }
};

// A resource as the copies see it.
struct DmaResource {
    // Format 6 with number type 3 is filled byte by byte.
    uint32_t formatIndex = 0;
    uint32_t numberType = 0;
    uint32_t bytesPerElement = 1;
    // The tiling of its tiled subresources.
    uint32_t tileInfo = 0;
    uint32_t mipCount = 1;
    std::span<const DmaSubresource> subresources;
};

struct DmaCopyRequest {
    enum Kind : uint32_t { Copy = 0, Fill = 1 };
    enum Flag : uint32_t {
        // Elements of 12 bytes are copied only between linear first subresources when this is clear.
        TwelveByteCheck = 1u << 0,
        WholeSubresource = 1u << 1,
        SubWindow = 1u << 2,
        LeadingNop = 1u << 3,
        // Passed into the linear copy packets; same-kind copies move 32-bit elements.
        Dwords = 1u << 4,
        // A fill that repeats the pair {fillValue, fillValueHigh} rather than one dword.
        PairFill = 1u << 5,
    };

    uint32_t kind = Copy;
    uint32_t flags = 0;
    const DmaResource* source = nullptr;
    uint32_t sourceSubresource = 0;
    const DmaResource* destination = nullptr;
    uint32_t destinationSubresource = 0;
    uint32_t regionCount = 0;
    // The source boxes, and the destination rectangles; a fill takes its box from the second list.
    const DmaBox* firstRegions = nullptr;
    const DmaBox* secondRegions = nullptr;
    // Of the conditional packets: the copies run while the word there is not 0.
    uint64_t fenceAddress = 0;
    uint32_t fillValue = 0;
    // The second dword of a PairFill.
    uint32_t fillValueHigh = 0;
};

// Fills and copies on the copy stream of a command list, in the DMA packets of the GPU's generation: those of family
// 110, or those of the later families. A request that the engine cannot carry out writes nothing.
class DmaCopyEngine {
public:
    explicit DmaCopyEngine(HwlGpuDevice& owner) : owner_(owner) {}

    // 1 when the owner has no packet builder.
    uint32_t Init();
    void Copy(HwlCmdList& list, const DmaCopyRequest& request) const;

    bool NewGeneration() const { return newGeneration_; }

private:
    bool Feasible(const DmaCopyRequest& request) const;
    void Fill(HwlCmdList& list, const DmaCopyRequest& request) const;
    void FillPairs(HwlCmdList& list, uint64_t address, uint64_t bytes, const DmaCopyRequest& request) const;
    void LinearCopy(HwlCmdList& list, uint64_t source, uint64_t destination, uint32_t bytes) const;
    void CopyWhole(HwlCmdList& list, const DmaCopyRequest& request) const;
    void CopyRegions(HwlCmdList& list, const DmaCopyRequest& request) const;

    HwlGpuDevice& owner_;
    const HwlPacketBuilder* builder_ = nullptr;
    bool newGeneration_ = false;
};

}  // namespace yub
