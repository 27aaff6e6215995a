#pragma once

#include <cstdint>
#include <span>

#include "compiler/include/hw/sampler_descriptor.h"
#include "driver/device/base/state_objects.h"

namespace yub {

class HwlDevice;

// The runtime's sampler description as the four words of the hardware sampler that shaders read from descriptor
// memory. Border colours other than the three built-in ones take an entry of the device's palette.
class HwlSampler final : public SamplerState {
public:
    static constexpr uint32_t kDescriptorBytes = sizeof(sc::SamplerDescriptor);

    explicit HwlSampler(HwlDevice& device);

    // Fills the words from the description; 0.
    uint32_t Build();
    // Copies the words to `destination`, which holds at least DescriptorSize bytes.
    void CopyDescriptor(std::span<std::byte> destination) const;
    static constexpr uint32_t DescriptorSize() { return kDescriptorBytes; }
    // Recomputes the LOD bias from the description's and the device's.
    void RebuildLodBias();
    // Writes the words, with an opaque black border in place of the sampler's own, as entry `slot` of the descriptor
    // tables' sampler kind of the compute stage; the sampler's words stay as they are.
    void WriteWithBlackBorder(uint32_t slot) const;

    // Takes the border colour of `source`, which was built before, in place of a palette entry of its own.
    void ShareBorderWith(const HwlSampler* source) { borderSource_ = source; }
    const sc::SamplerDescriptor& Words() const { return hw_; }
    // The border colour is an entry of the device's border palette.
    bool HasPaletteBorder() const {
        return hw_.Get(sc::sampler_field::kBorderColorType) == sc::HwBorderColorType::Palette;
    }

private:
    HResult SetUpHardware() override;

    HwlDevice& device_;
    // The sampler whose border colour this one shares, or null.
    const HwlSampler* borderSource_ = nullptr;
    sc::SamplerDescriptor hw_;
};

// The hardware codes of the description's fields.
uint32_t HwAddressModeOf(uint32_t apiMode);
// 0 for any filter that is not anisotropic with all three filters linear.
uint32_t AnisotropyCodeOf(uint32_t filter, uint32_t maxAnisotropy);
// The fixed-point LODs of the sampler's words: unsigned 4.8 and signed 6.8.
uint32_t LodToFixed(float lod);
int32_t LodBiasToFixed(float bias);

}  // namespace yub
