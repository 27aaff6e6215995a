#pragma once

#include <cstdint>
#include <span>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
struct HwlSettingsBlock;

// What a depth-stencil view reads of its depth resource: the padded levels, the stencil plane, the codes of the
// surface code's format and sample tables, the packed tile descriptor and the depth metadata. The device's resource
// object fills it.
struct HwlDepthViewResource {
    // Of `metadataFlags`.
    static constexpr uint32_t kStencilMetadata = 1 << 0;
    static constexpr uint32_t kDepthCompressed = 1 << 1;
    static constexpr uint32_t kStencilCompressed = 1 << 2;
    // Bits 9-11: the tile-split code of a metadata layout of kind 1.

    GpuMemoryObject* memory = nullptr;
    std::span<const HwlViewLevel> levels;  // Padded widths and heights.
    uint32_t planes = 1;
    uint64_t stencilOffset = 0;  // From the level's address; read with two or more planes.
    uint32_t stencilSwizzle = 0;
    uint32_t samples = 1;
    uint32_t depthFormatCode = 0;
    uint32_t stencilFormatCode = 0;
    uint32_t sampleCountCode = 0;
    // The first word of the sample format's row.
    uint32_t sampleFormatBits = 0;
    // Word 5 of the format's row of the pixel-format table; kFloatDepth marks a float depth.
    uint32_t pixelFormatWord = 0;
    static constexpr BitFlag<2> kFloatDepth{};
    // The tile descriptor, packed: the six depth-info fields in their order, then the two fields of the depth and
    // stencil info words.
    uint32_t tileModeWord = 0;
    static constexpr BitField<0, 4> kTileArrayMode{};
    static constexpr BitField<4, 5> kTilePipeConfig{};
    static constexpr BitField<9, 2> kTileBankWidth{};
    static constexpr BitField<11, 2> kTileBankHeight{};
    static constexpr BitField<13, 2> kTileMacroAspect{};
    static constexpr BitField<15, 2> kTileBanks{};
    static constexpr BitField<17, 3> kTileSplit{};
    static constexpr BitField<20, 3> kTileIndex{};
    // Of a stencil plane of its own, packed as `tileModeWord`; the depth's word where the stencil shares its
    // elements.
    uint32_t stencilTileModeWord = 0;
    // On family 110, which takes the tile index alone.
    uint32_t tileSplit = 0;
    uint32_t stencilTileSplit = 0;
    GpuMemoryObject* metadata = nullptr;
    uint32_t metadataFlags = 0;
    uint32_t metadataLayoutKind = 0;
    uint16_t extentLow = 0;
    uint16_t extentHigh = 0;
};

// The words of the chip that a depth-stencil view reads.
struct HwlDepthChipWords {
    // Family 110 names the tiling by its tile index alone, in bits 20-22 of the depth and stencil info words; the
    // later chips spell it out field by field.
    bool tilingByIndex = false;
    uint32_t depthTargetOption = 0;    // Bit 0 goes to bit 28 of the depth info.
    uint32_t metadataInfoField = 0;    // Bits 0-3 of the depth info with metadata.
    uint32_t sampleControlOption = 0;  // 1 sets bit 7 of the first control image.
    enum ConfigMode : uint32_t { kUnscaledDepthBias = 0, kScaledDepthBias = 2 };
    uint32_t configMode = kUnscaledDepthBias;
    uint32_t configDepthBits = 0;

    static HwlDepthChipWords FromSettings(const HwlSettingsBlock& settings);
};

// The runtime's description of a depth-stencil view.
struct HwlDepthViewDesc {
    // Of `readOnly`.
    static constexpr uint32_t kReadOnlyDepth = 1 << 0;
    static constexpr uint32_t kReadOnlyStencil = 1 << 1;

    ddi::DxgiFormat format{};
    uint32_t mipLevel = 0;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
    uint32_t readOnly = 0;
};

class HwlDepthMetadata;
class HwlDepthStencilView;

// The device's depth target: the bound view and the depth-bias scale the rasteriser state is built with.
struct HwlDepthTargetSlot {
    const HwlDepthStencilView* view = nullptr;
    // The depth metadata of the view's resource, when it has one.
    const HwlDepthMetadata* metadata = nullptr;
    float depthBiasScale = 0.0f;
    bool depthBiasDirty = false;
};

// The depth-buffer register images of a view of a depth resource.
class HwlDepthStencilView {
public:
    // Context registers, from the context register base.
    static constexpr uint32_t kThirdControlReg = packets::kRenderControl - packets::kContextRegBase;
    static constexpr uint32_t kViewReg = packets::kDepthTarget.view - packets::kContextRegBase;
    static constexpr uint32_t kFirstControlReg = packets::kDepthOverride + 1 - packets::kContextRegBase;
    static constexpr uint32_t kFourthWordReg = packets::kScreenScissor - packets::kContextRegBase;
    static constexpr uint32_t kExtentsReg = packets::kScreenScissor + 1 - packets::kContextRegBase;
    static constexpr uint32_t kDepthInfoReg = packets::kDepthTarget.depthInfo - packets::kContextRegBase;
    static constexpr uint32_t kZInfoReg = packets::kDepthTarget.zInfo - packets::kContextRegBase;
    static constexpr uint32_t kStencilInfoReg = packets::kDepthTarget.stencilInfo - packets::kContextRegBase;
    static constexpr uint32_t kDepthReadBaseReg = packets::kDepthTarget.zReadBase - packets::kContextRegBase;
    static constexpr uint32_t kStencilReadBaseReg = packets::kDepthTarget.stencilReadBase - packets::kContextRegBase;
    static constexpr uint32_t kDepthWriteBaseReg = packets::kDepthTarget.zWriteBase - packets::kContextRegBase;
    static constexpr uint32_t kStencilWriteBaseReg = packets::kDepthTarget.stencilWriteBase - packets::kContextRegBase;
    static constexpr uint32_t kSizeReg = packets::kDepthTarget.size - packets::kContextRegBase;
    static constexpr uint32_t kSliceReg = packets::kDepthTarget.slice - packets::kContextRegBase;
    static constexpr uint32_t kPolyOffsetFormatReg = packets::kPolygonOffsetFormat - packets::kContextRegBase;
    static constexpr uint32_t kUnboundExtents = packets::kScissorUnbounded;
    static constexpr uint32_t kReadOnlyBit = 1u << 30;

    HwlDepthStencilView(HwlDevice& device, const HwlDepthViewResource& resource, const HwlDepthViewDesc& desc,
                        const HwlDepthChipWords& chip);
    HwlDepthStencilView(const HwlDepthStencilView&) = delete;
    HwlDepthStencilView& operator=(const HwlDepthStencilView&) = delete;

    // E_INVALIDARG for a mip level beyond the resource.
    HResult Build();
    // Writes the images into the primary buffer and makes the view the depth target.
    void Bind(HwlDepthTargetSlot& target);
    // Lists the view's memory and its metadata in `buffer`, as Bind does.
    void AddRefs(HwlCmdBuf& buffer) const;
    // Bit 30 of the depth and stencil info words, written at once.
    void SetReadOnlyBits(bool depth, bool stencil);
    // Clears the depth target.
    static void Unbind(HwlDevice& device, HwlDepthTargetSlot& target);

    uint32_t depthSlice = 0;
    uint32_t depthSize = 0;
    uint32_t depthView = 0;
    uint32_t depthReadBase = 0;
    uint32_t depthWriteBase = 0;
    uint32_t stencilReadBase = 0;
    uint32_t stencilWriteBase = 0;
    uint32_t zInfo = 0;
    uint32_t depthInfo = 0;
    uint32_t stencilInfo = 0;
    uint32_t firstControl = 0;
    uint32_t polyOffsetFormat = 0;  // The low byte is the signed offset bit count.
    uint32_t thirdControl = 0;
    uint32_t fourthWord = 0;
    uint32_t extents = 0;
    float depthBiasScale = 0.0f;

    int8_t PolyOffsetBits() const { return static_cast<int8_t>(polyOffsetFormat); }
    const HwlDepthViewDesc& Desc() const { return desc_; }

private:
    void FillAddresses();
    void FillTilingInfo();
    void FillMetadataControl();

    HwlDevice& device_;
    HwlDepthViewResource resource_;
    HwlDepthViewDesc desc_;
    HwlDepthChipWords chip_;
};

}  // namespace yub
