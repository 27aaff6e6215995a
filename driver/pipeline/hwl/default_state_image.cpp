/*
 * Builds the register-write packets that put a chip into its starting state and copies them into a
 * list's command stream. BuildStateImage takes the border table's address, fills the common and
 * compute parts, adds one of two family tails or none, and then records two dword totals, one for
 * the compute stream and one for the others. WriteStateImage reserves the matching total and
 * copies the finished parts, so BuildStateImage has to run first, and a change to what either
 * stream receives has to be made in both methods.
 */
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_device_objects.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "platform/ddi/adapter_info.h"

namespace yub {
namespace {

// The packets that write one register of each space.
constexpr HwlDefaultStateImage::RegisterPacket kContextRegister = {packets::Opcode::SetContextReg};
// Shares its opcode and register space with kShaderRegister; the compute flag alone sets these
// packets apart.
constexpr HwlDefaultStateImage::RegisterPacket kComputeShaderRegister = {packets::Opcode::SetShaderReg,
                                                                         {.compute = true}};
constexpr HwlDefaultStateImage::RegisterPacket kShaderRegister = {packets::Opcode::SetShaderReg};
constexpr HwlDefaultStateImage::RegisterPacket kConfigRegister = {packets::Opcode::SetConfigReg};
constexpr HwlDefaultStateImage::RegisterPacket kUConfigRegister = {packets::Opcode::SetUConfigReg};
// The registers by their offset in their space, as the packets take them.
constexpr uint32_t Context(uint32_t reg) {
    // Takes the full register number, which must not lie below the base, or the unsigned
    // difference wraps. The three helpers below work alike.
    return reg - packets::kContextRegBase;
}
constexpr uint32_t Shader(uint32_t reg) {
    return reg - packets::kShaderRegBase;
}
constexpr uint32_t Config(uint32_t reg) {
    return reg - packets::kConfigRegBase;
}
constexpr uint32_t UConfig(uint32_t reg) {
    return reg - packets::kUConfigRegBase;
}

// The pipelines' tessellation distribution word: the low byte of one setting in each of the three low bytes, and the
// low byte of the other above them.
constexpr BitField<24, 8> kDistributionHighByte{};
// Only the low byte of each setting counts: 0x1A8 gives 0xA8 in the three low bytes and 0x110
// gives 0x10 above them.
constexpr uint32_t TessDistributionWord(uint32_t low, uint32_t high) {
    return packets::kTessDistributionLow(RepeatByte(low)) | kDistributionHighByte(high);
}
static_assert(TessDistributionWord(0x1A8, 0x110) == 0x10A8A8A8);

}  // namespace

// The context registers that every chip starts with: the scissors, rasteriser, points, colour and depth targets and
// stream output.
void HwlDefaultStateImage::BuildCommonPart(const ddi::ChipConfiguration& masks) {
    using namespace packets;
    uint32_t depthOverride = 0;
    // A field stays 0 while its metadata is in use and is forced off otherwise; the stencil
    // setting governs two fields, the depth setting one.
    if (!metadata_setting::kStencilMetadataInUse.Get(settings_.metadataAndDefaultStateBits)) {
        kOverrideStencilMetadata.Set(depthOverride, kMetadataOverrideOff);
        kOverrideSecondStencilMetadata.Set(depthOverride, kMetadataOverrideOff);
    }
    if (!metadata_setting::kDepthMetadataInUse.Get(settings_.metadataAndDefaultStateBits)) {
        kOverrideDepthMetadata.Set(depthOverride, kMetadataOverrideOff);
    }
    // A316 and A317 both derive from this value, the latter by a fixed distance, so one choice by
    // chip keeps them in step.
    const uint32_t a316 = config_.gen130OrLater ? kContextRegA316High : kContextRegA316Low;
    const std::pair<uint32_t, uint32_t> common[] = {{kContextRegA080, 0},
                                                    {kDefaultScissorPair, kScissorAlwaysSet.kMask},
                                                    {kDefaultScissorPair + 1, kScissorUnbounded},
                                                    {kClipRule, kNoClipRule},
                                                    {kContextRegA08C, kContextRegA08CDefault},
                                                    {kRasterConfig, masks.rasterConfig},
                                                    {kContextRegA1B5, 1},
                                                    {kViewportTransformControl, kViewportTransformControlDefault},
                                                    {kContextRegA208, 0},
                                                    {kPointSize, kDefaultPointSize},
                                                    {kPointSizeLimits, kDefaultPointSizeLimits},
                                                    {kContextRegA2F9, kContextRegA2F9Start},
                                                    {kContextRegA08D, 0},
                                                    {kContextRegA100, kContextRegA100Default},
                                                    {kContextRegA101, 0},
                                                    {kContextRegA102, 0},
                                                    {kContextRegA317, a316 + kContextRegA317Above},
                                                    {kContextRegA316, a316},
                                                    {kPixelViewportIndexWord + 1, 0}};
    // Add appends, so the part is emptied first; a second build would otherwise double its packets
    // and its count.
    common_ = {};
    for (auto [reg, value] : common) {
        common_.Add(kContextRegister, Context(reg), value);
    }
    for (uint32_t k = 0; k < kColourTargetCount; ++k) {
        common_.Add(kContextRegister, Context(kColourTarget0.info + kColourTargetStride * k), 0);
    }
    const std::pair<uint32_t, uint32_t> commonTail[] = {{kDepthTarget.zInfo, 0},
                                                        {kDepthTarget.stencilInfo, 0},
                                                        {kGenericScissor, 0},
                                                        {kGenericScissor + 1, kScissorUnbounded},
                                                        {kStreamOutConfig, 0},
                                                        {kStreamOutBufferEnables, 0},
                                                        {kDepthOverride, depthOverride},
                                                        {kFrontStencilWord, 0},
                                                        {kBackStencilWord, 0}};
    for (auto [reg, value] : commonTail) {
        common_.Add(kContextRegister, Context(reg), value);
    }
}

// The first group and the start masks of compute.
void HwlDefaultStateImage::BuildComputePart() {
    using namespace packets;
    compute_ = {};
    for (auto [reg, value] : {std::pair{kComputeFirstGroup, 0u},
                              {kComputeFirstGroup + 1, 0u},
                              {kComputeFirstGroup + 2, 0u},
                              {kComputeStartMasks, kComputeStartMaskAll},
                              {kComputeStartMasks + 1, kComputeStartMaskAll}}) {
        compute_.Add(kComputeShaderRegister, Shader(reg), value);
    }
}

// The family-110 tail: C and D, with the border palette and the mask of the array units that each engine's arrays
// keep.
void HwlDefaultStateImage::BuildFamily110Tail(const ddi::ChipConfiguration& masks) {
    using namespace packets;
    c_.Add(kContextRegister, Context(kWaveLimitRegisters), 0);
    c_.Add(kContextRegister, Context(kWaveLimitRegisters + 1), 0);
    c_.Add(kContextRegister, Context(kBorderPalette), borderWord_);
    // The image selects no array, so its one write of the mask leaves the register as a write for each array in
    // turn would: with the last array's first units, less the lowest of its second units (0 without an array).
    const uint32_t arrays = std::min(config_.arraysPerEngine, 2u);
    // Stays 0 without engines or arrays, and the test below also keeps the index from wrapping
    // under zero.
    uint32_t value = 0;
    if (config_.engineCount != 0 && arrays != 0) {
        // The mask tables hold two entries for each engine: with 2 engines of 2 arrays the last
        // array is at 2 * 1 + 2 - 1 = 3, with one array each at 2.
        const uint32_t last = 2 * (config_.engineCount - 1) + arrays - 1;
        const uint32_t second = masks.secondUnitMasks.at(last);
        // The inner term isolates the lowest set bit: a second mask of 0b1100 yields 0b0100, so
        // active units 0b1111 become 0b1011. A second mask of 0 takes nothing away.
        value = masks.activeUnitMasks.at(last) & ~(second & (~second + 1));
    }
    d_.Add(kConfigRegister, Config(kFirstRegisterMap.paletteBase), borderWord_);
    d_.Add(kConfigRegister, Config(kArrayUnitMask), kArrayUnits(value));
    // The passes write the same register, so D's length depends on the chip: 2 engines of 2 arrays
    // add four writes.
    for (uint32_t pair = 0; pair < config_.engineCount * arrays; ++pair) {
        d_.Add(kConfigRegister, Config(kUnitReservations), 0);
    }
}

// The later tail: E, F, G, H and I, with the second raster configuration, the border palette, the later compute
// start masks and the stages' limits; I only from chip value 130 on.
void HwlDefaultStateImage::BuildLaterTail(const ddi::ChipConfiguration& masks) {
    using namespace packets;
    e_.Add(kContextRegister, Context(kSecondRasterConfig), masks.secondRasterConfig);
    e_.Add(kContextRegister, Context(kBorderPalette), borderWord_);
    e_.Add(kContextRegister, Context(kBorderPalette + 1), 0);
    // F is copied to the compute stream as well as to the general ones, so it holds compute
    // registers only; the stage limits in G stay out of that stream.
    f_.Add(kComputeShaderRegister, Shader(kLaterComputeStartMasks), kComputeStartMaskAll);
    f_.Add(kComputeShaderRegister, Shader(kLaterComputeStartMasks + 1), kComputeStartMaskAll);
    for (auto [reg, value] :
         {std::pair{kExportStage.limitWord, kStageLimitWordValue},
          {kGeometryStage.limitWord, kStageLimitWordValue},
          {kHullStage.limitWord, 0u},
          {kLocalStage.limitWord, settings_.lateAllocation ? kLateAllocationLocalLimit : kStageLimitWordValue},
          {kPixelStage.limitWord, kStageLimitWordValue},
          {kVertexStage.limitWord, kStageLimitWordValue}}) {
        g_.Add(kShaderRegister, Shader(reg), value);
    }
    // The compute stream copies H but not E, so these writes are how it gets the palette address.
    h_.Add(kUConfigRegister, UConfig(kSecondRegisterMap.paletteBase), borderWord_);
    h_.Add(kUConfigRegister, UConfig(kSecondRegisterMap.paletteBase + 1), 0);
    if (config_.gen130OrLater) {
        i_.Add(kContextRegister, Context(kBlendConstantNext), kBlendConstantNextDefault);
        i_.Add(kContextRegister, Context(kTessDistributionRegister),
               TessDistributionWord(settings_.defaultStateA, settings_.defaultStateB));
    }
}

void HwlDefaultStateImage::BuildStateImage() {
    const ddi::ChipConfiguration* chip = identity_.configuration;
    const ddi::ChipConfiguration none{};
    // A chip without a configuration gets the value-initialised one, so the builders need no null
    // check.
    const ddi::ChipConfiguration& masks = chip ? *chip : none;
    const HwlAllocation* border = device_.BorderColorTable();
    // Counted in units of 256 bytes: a table at 0x12345600 gives 0x123456. Without a table the
    // word is 0. It must be set before the tails, which write it.
    borderWord_ = border ? static_cast<uint32_t>(border->gpuAddress >> 8) : 0;
    BuildCommonPart(masks);
    BuildComputePart();
    // The tail parts are emptied together, since at most one branch below fills some of them and
    // the sums must count the rest as 0.
    c_ = d_ = e_ = f_ = g_ = h_ = i_ = {};
    if (config_.gen110) {
        BuildFamily110Tail(masks);
    } else if (config_.gen120OrLater) {
        BuildLaterTail(masks);
    }
    generalDwords_ =
        common_.count + compute_.count + c_.count + d_.count + e_.count + f_.count + g_.count + h_.count + i_.count;
    // Must equal what WriteStateImage puts in the compute stream: on the 110 family one register
    // packet for the palette, otherwise F and H, which are empty on a chip with neither tail.
    computeStreamDwords_ = compute_.count + (config_.gen110 ? packets::kRegisterPacketDwords : f_.count + h_.count);
}

HwlStatus HwlDefaultStateImage::WriteStateImage(HwlCmdStreams& streams, uint32_t stream) const {
    const uint32_t total = stream == StreamIndex(HwlStream::Compute) ? computeStreamDwords_ : generalDwords_;
    uint32_t* out = streams.Reserve(stream, total);
    if (!out) {
        return HwlStatus::OutOfMemory;
    }
    auto copy = [&](const Part& part) { out = std::copy_n(part.dwords.begin(), part.count, out); };
    if (stream == StreamIndex(HwlStream::Compute)) {
        copy(compute_);
        if (config_.gen110) {
            // D also holds the array mask and the unit reservations, so it is not copied here; its
            // palette write alone is made afresh, in the one packet reserved for it.
            const uint32_t values[] = {borderWord_};
            out += packets::PacketWriter(out)
                       .PutRegisters(kConfigRegister.opcode, Config(packets::kFirstRegisterMap.paletteBase), values)
                       .Dwords();
        } else {
            copy(f_);
            copy(h_);
        }
        return HwlStatus::Ok;
    }
    for (const Part* part : {&common_, &compute_, &c_, &d_, &e_, &f_, &g_, &i_, &h_}) {
        copy(*part);
    }
    return HwlStatus::Ok;
}

}  // namespace yub
