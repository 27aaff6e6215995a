#pragma once

#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/workarounds.h"

namespace yub {

// The later chips' devices: each derives its workaround words from the chip before the device starts, and replaces
// the operations that the words change.
class HwlDeviceLate : public HwlDevice {
public:
    using HwlDevice::HwlDevice;

    const HwlWorkaroundWords& Workarounds() const { return workaround_; }
    bool HasWorkaround(WorkaroundBit bit) const override { return workaround_.Has(bit); }

    void MarkTessellatedGeometry(uint32_t& word, uint32_t tessellation, uint32_t geometry) override;
    void DrawWorkaroundHook(uint32_t limit, uint32_t count, uint32_t mode) override;
    void PreDispatchHook() override;
    uint32_t PostDispatchHook() override;
    void UpdateRasterizerWorkaroundWord() override;

protected:
    // The settings' overrides are applied to the derived words; then the device starts.
    HResult InitWithWorkarounds(const HwlWorkaroundWords& derived);

    HwlWorkaroundWords workaround_;

private:
    bool FlushesAroundDispatch() const;
};

// The device of families 130 and 135.
class HwlDeviceLateA final : public HwlDeviceLate {
public:
    using HwlDeviceLate::HwlDeviceLate;

    void TrackPipelineFlag(std::optional<uint32_t> pipelineFlag) override;
    bool AllowsPipelineOption(uint32_t optionWord) const override;
    uint32_t ClampCount(uint32_t count, uint32_t kind) const override;
    void CollapsePrimitiveKind(uint32_t& kind, bool& changed) override;

    uint32_t LastPipelineFlag() const { return lastPipelineFlag_; }

private:
    HResult InitHardware() override;

    uint32_t lastPipelineFlag_ = 0;
};

// The device of families 120 and 125.
class HwlDeviceLateB final : public HwlDeviceLate {
public:
    using HwlDeviceLate::HwlDeviceLate;

    void PatchWaveLimitField(uint32_t& registerWord, uint32_t x, uint32_t y, uint32_t z) override;
    uint32_t MinSizeForMultiWaveGroup(uint32_t packedGroup, uint32_t size) override;
    uint32_t MinSizeWhenFlagged(uint32_t size) override;
    uint32_t EmitLocalProgramWord(uint32_t value) override;
    bool AllowsChipPath() const override;
    bool CheckAgainstLimit(uint32_t value, uint32_t mode) const override;
    bool HasWorkaround3Bit6() const override { return workaround_.Has(workaround::kWorkaround3Bit6); }

private:
    HResult InitHardware() override;
};

// The device of family 110.
class HwlDeviceLateC final : public HwlDeviceLate {
public:
    using HwlDeviceLate::HwlDeviceLate;

    void UpdateDepthOverrideForMode(uint32_t mode) override;
    void UpdateSampleControlFlag(uint32_t flag) override;
    void ForceSingleFlag(uint32_t& word, int32_t a, int32_t b) override;
    void LimitCount(uint32_t& count, uint32_t a, uint32_t b, uint32_t c) override;
    void ForceMode2(HwlModeWords& record, uint32_t flag) override;
    void EmitDrawRegisterClear() override;
    // The last level of a resource of several levels, laid out in mode 1, takes the pad of its first layout entry
    // (of the first subresource: its own pad) in 256-byte units.
    void PadSubresourceSize(const HwlPaddedResource& resource, const HwlPaddedSubresource& subresource, uint32_t mode,
                            HwlSubresourceSize& size) const override;

private:
    HResult InitHardware() override;
};

}  // namespace yub
