#pragma once

#include <cstdint>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
class HwlResource;

// The runtime's description of a render-target view.
struct HwlTargetViewDesc {
    ddi::DxgiFormat format{};
    uint32_t dimension = HwlSurfaceDesc::TwoD;
    uint32_t mipLevel = 0;
    // Of an array; a volume's view gives its depth slices here.
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
    // The padded pitch and rows of the viewed level, in pixels.
    uint32_t pitch = 8;
    uint32_t rows = 8;
    // Of a buffer.
    uint32_t firstElement = 0;
    uint32_t elementCount = 0;
};

// The number type of a render target of a format, from the format table's flags.
uint32_t RenderTargetNumberType(uint32_t formatFlags);

// The colour-buffer register images of a view of a colour resource, and their binding to a target slot.
class HwlRenderTargetView {
public:
    // Context registers of slot 0, from the context register base; slot n is 15 registers above.
    static constexpr uint32_t kBaseReg = packets::kColourTarget0.base - packets::kContextRegBase;
    static constexpr uint32_t kPitchReg = packets::kColourTarget0.pitch - packets::kContextRegBase;
    static constexpr uint32_t kSliceReg = packets::kColourTarget0.slice - packets::kContextRegBase;
    static constexpr uint32_t kViewReg = packets::kColourTarget0.view - packets::kContextRegBase;
    static constexpr uint32_t kInfoReg = packets::kColourTarget0.info - packets::kContextRegBase;
    static constexpr uint32_t kAttribReg = packets::kColourTarget0.attributes - packets::kContextRegBase;
    // Where the colour mask without fragment metadata takes the target's address and slice size.
    static constexpr uint32_t kMaskBaseReg = packets::kTargetFragmentMask - packets::kContextRegBase;
    static constexpr uint32_t kMaskSliceReg = kMaskBaseReg + 1;
    static constexpr uint32_t kSlotStride = packets::kColourTargetStride;
    static constexpr uint32_t kScissorTopLeftReg = packets::kGenericScissor - packets::kContextRegBase;
    static constexpr uint32_t kScissorBottomRightReg = kScissorTopLeftReg + 1;

    // `metadata` is the resource's metadata companion, null when it has none.
    HwlRenderTargetView(HwlDevice& device, const HwlViewResource& resource, const HwlTargetViewDesc& desc,
                        HwlResource* metadata);
    HwlRenderTargetView(const HwlRenderTargetView&) = delete;
    HwlRenderTargetView& operator=(const HwlRenderTargetView&) = delete;

    // E_INVALIDARG for a mip level beyond the resource.
    HResult Build();
    // The base image of the resource's address plus `offset`, with the level's tile swizzle.
    uint32_t ComputeBase(uint64_t offset) const;
    // The rounding and clamping of the slot's output, written with the info image.
    void WriteInfo(uint32_t slot, uint32_t rounding, uint32_t clamp);
    void AddRefs(HwlCmdBuf& buffer, uint32_t slot);
    void AddMetadataRefs(HwlCmdBuf& buffer, uint32_t slot);
    void EmitScissor(HwlCmdBuf& buffer) const;
    // Writes the images of the view into the primary buffer for the slot.
    void Bind(uint32_t slot);

    uint32_t cbBase = 0;
    uint32_t cbPitch = 0;
    uint32_t cbSlice = 0;
    uint32_t cbView = 0;
    uint32_t cbInfo = 0;
    uint32_t cbAttrib = 0;
    uint32_t scissorTopLeft = 0;
    uint32_t scissorBottomRight = 0;
    // In dwords, and the allocations that a bind lists.
    uint32_t registerDwords = 24;
    uint32_t references = 1;

    const HwlTargetViewDesc& Desc() const { return desc_; }

private:
    HwlDevice& device_;
    HwlViewResource resource_;
    HwlTargetViewDesc desc_;
    HwlResource* metadata_;
};

}  // namespace yub
