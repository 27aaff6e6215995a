#pragma once

#include <array>
#include <cstdint>

namespace yub {
namespace ddi {
struct ChipConfiguration;
}

class HwlCmdBuf;
class HwlDevice;
struct HwlChipSettings;

// A multisample mode: log2 of the fragments, of the coverage samples and of the depth samples.
struct SampleMode {
    uint32_t fragmentsLog2 = 0;
    uint32_t samplesLog2 = 0;
    uint32_t depthSamplesLog2 = 0;

    bool operator==(const SampleMode&) const = default;
};

// The mode of a sample count and quality level; a quality beyond the count's levels takes level 0, and a count that
// the chip lacks one sample.
SampleMode SampleModeFor(uint32_t samples, uint32_t quality);
// The first quality level of the count whose mode has twice as many samples as fragments, 0 when none has.
uint32_t FirstExtendedQuality(uint32_t samples);

// The register values that every command buffer of the device starts with.
class HwlInitialState {
public:
    static constexpr uint32_t kMaxEngines = 4;
    static constexpr uint32_t kMaxArrays = 2;

    explicit HwlInitialState(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    // Writes the start sequence of a command buffer.
    void EmitStart();
    // The most dwords that EmitStart writes.
    uint32_t StartDwords() const;
    // The dwords of the start sequence's per-array part.
    uint32_t ArrayConfigCount() const;
    // The compute registers among the start sequence's.
    uint32_t ComputeRegCount() const;
    // The compute start masks again: the two of every chip, and on the later chips the other two.
    void EmitUserDataBase(HwlCmdBuf& buffer) const;
    void ResetArrayConfig();
    // Written at the end of every chunk, in the room that Init reserved for it: the reservations of units go and the
    // start register is set back to 1.
    void EmitEndSequence();

    // For what the start sequence writes.
    struct ArrayConfig {
        uint32_t reg = 0;
        uint32_t value = 0;
    };
    const ArrayConfig& ArrayAt(uint32_t engine, uint32_t array) const { return arrays_[engine][array]; }
    // The local stage's wave mask that the start sequence writes.
    uint32_t LocalStageMask() const { return stageMasks_[kLocalStageMask]; }

private:
    // The steps of Init.
    void InitContextWords(const HwlChipSettings& s, const ddi::ChipConfiguration& config);
    void InitWaveMasks(const HwlChipSettings& s);
    void InitArrayConfig(const HwlChipSettings& s, const ddi::ChipConfiguration& config);
    void WriteContext(uint32_t reg, uint32_t value);
    void WriteStageMasks();
    void WriteComputeMasks();
    void EmitArrayConfig();
    void EmitStartRegister();

    HwlDevice& device_;
    // The images of the start sequence's registers, each named for its register; those that only the default
    // contexts write carry the register's number.
    uint32_t contextA080_ = 0;
    uint32_t defaultScissorTopLeft_ = 0;
    uint32_t defaultScissorBottomRight_ = 0;
    uint32_t clipRule_ = 0;
    uint32_t contextA08C_ = 0;
    uint32_t rasterConfig_ = 0;
    uint32_t secondRasterConfig_ = 0;
    uint32_t contextA1B5_ = 0;
    uint32_t waveLimits_ = 0;
    uint32_t lastWaveLimit_ = 0;
    uint32_t viewportTransformControl_ = 0;
    uint32_t contextA208_ = 0;
    uint32_t pointSize_ = 0;
    uint32_t pointSizeLimits_ = 0;
    uint32_t contextA2F9_ = 0;
    uint32_t contextA08D_ = 0;
    uint32_t contextA100_ = 0;
    uint32_t contextA101_ = 0;
    uint32_t contextA102_ = 0;
    uint32_t contextA317_ = 0;
    uint32_t contextA316_ = 0;
    uint32_t secondPixelViewportIndexWord_ = 0;
    std::array<std::array<ArrayConfig, kMaxArrays>, kMaxEngines> arrays_{};
    // In the order of kComputeMaskRegisters: the first group's three, the two start masks, the later chips' two.
    static constexpr uint32_t kFirstStartMask = 3;
    static constexpr uint32_t kFirstLaterStartMask = 5;
    std::array<uint32_t, 7> computeMasks_{};
    // In the order of the export, geometry, hull, local, pixel and vertex stages.
    static constexpr uint32_t kLocalStageMask = 3;
    std::array<uint32_t, 6> stageMasks_{};
    uint32_t startSequence_ = 0;
    uint32_t blendConstantNext_ = 0;
    uint32_t tessDistribution_ = 0;
};

}  // namespace yub
