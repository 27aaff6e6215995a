#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_device_objects.h"
#include "platform/ddi/adapter_info.h"

namespace yub {
namespace {

constexpr uint32_t kContextRegister = 0xC0016900;
constexpr uint32_t kComputeShaderRegister = 0xC0017602;
constexpr uint32_t kShaderRegister = 0xC0017600;
constexpr uint32_t kConfigRegister = 0xC0016800;
constexpr uint32_t kUConfigRegister = 0xC0017900;
constexpr uint32_t kComputeStream = 2;
// Of shader-settings word 3.
constexpr uint32_t kKeepRegister3Bit = 1u << 7;
constexpr uint32_t kClearRegister3 = 1u << 8;

}  // namespace

void HwlDefaultStateImage::BuildStateImage() {
    const ddi::ChipConfiguration* chip = identity_.configuration;
    const ddi::ChipConfiguration none{};
    const ddi::ChipConfiguration& masks = chip ? *chip : none;
    const HwlAllocation* border = device_.BorderColorTable();
    borderWord_ = border ? static_cast<uint32_t>(border->gpuAddress >> 8) : 0;

    uint32_t register3 = (settings_.metadataAndDefaultStateBits & kClearRegister3) ? 0 : 40;
    if (!(settings_.metadataAndDefaultStateBits & kKeepRegister3Bit)) {
        register3 = (register3 & ~1u) | 2u;
    }
    const std::pair<uint32_t, uint32_t> common[] = {{0x080, 0},
                                                    {0x081, 0x80000000},
                                                    {0x082, 0x40004000},
                                                    {0x083, 0xFFFF},
                                                    {0x08C, 0xAA99AAAA},
                                                    {0x0D4, masks.rasterConfig},
                                                    {0x1B5, 1},
                                                    {0x206, 0x43F},
                                                    {0x208, 0},
                                                    {0x280, 0x80008},
                                                    {0x281, 0x80008},
                                                    {0x2F9, 0x2D},
                                                    {0x08D, 0},
                                                    {0x100, 0xFFFFFFFF},
                                                    {0x101, 0},
                                                    {0x102, 0},
                                                    {0x317, config_.f4 ? 32u : 16u},
                                                    {0x316, config_.f4 ? 30u : 14u},
                                                    {0x2AE, 0}};
    common_ = {};
    for (auto [reg, value] : common) {
        common_.Add(kContextRegister, reg, value);
    }
    for (uint32_t k = 0; k < 8; ++k) {
        common_.Add(kContextRegister, 0x31C + 15 * k, 0);
    }
    const std::pair<uint32_t, uint32_t> commonTail[] = {{0x010, 0},          {0x011, 0}, {0x090, 0},
                                                        {0x091, 0x40004000}, {0x2E5, 0}, {0x2E6, 0},
                                                        {0x003, register3},  {0x10C, 0}, {0x10D, 0}};
    for (auto [reg, value] : commonTail) {
        common_.Add(kContextRegister, reg, value);
    }
    compute_ = {};
    for (auto [reg, value] :
         {std::pair{0x204u, 0u}, {0x205u, 0u}, {0x206u, 0u}, {0x216u, 0xFFFFFFFFu}, {0x217u, 0xFFFFFFFFu}}) {
        compute_.Add(kComputeShaderRegister, reg, value);
    }
    c_ = d_ = e_ = f_ = g_ = h_ = i_ = {};
    if (config_.f0) {
        c_.Add(kContextRegister, 0x1C1, 0);
        c_.Add(kContextRegister, 0x1C2, 0);
        c_.Add(kContextRegister, 0x020, borderWord_);
        uint32_t value = 0;
        const uint32_t arrays = std::min(config_.arraysPerEngine, 2u);
        for (uint32_t e = 0; e < config_.engineCount; ++e) {
            for (uint32_t a = 0; a < arrays; ++a) {
                const uint32_t second = masks.secondUnitMasks.at(2 * e + a);
                value = masks.activeUnitMasks.at(2 * e + a) & ~(second & (~second + 1));
            }
        }
        d_.Add(kConfigRegister, 0x543, borderWord_);
        d_.Add(kConfigRegister, 0x43A, value & 0xFFFF);
        for (uint32_t pair = 0; pair < config_.engineCount * arrays; ++pair) {
            d_.Add(kConfigRegister, 0x4DB, 0);
        }
    } else if (config_.f2) {
        e_.Add(kContextRegister, 0x0D5, masks.secondRasterConfig);
        e_.Add(kContextRegister, 0x020, borderWord_);
        e_.Add(kContextRegister, 0x021, 0);
        f_.Add(kComputeShaderRegister, 0x219, 0xFFFFFFFF);
        f_.Add(kComputeShaderRegister, 0x21A, 0xFFFFFFFF);
        for (auto [reg, value] : {std::pair{0x0C7u, 0xFFFFu},
                                  {0x087u, 0xFFFFu},
                                  {0x107u, 0u},
                                  {0x147u, settings_.lateAllocation ? 0xFFFEu : 0xFFFFu},
                                  {0x007u, 0xFFFFu},
                                  {0x046u, 0xFFFFu}}) {
            g_.Add(kShaderRegister, reg, value);
        }
        h_.Add(kUConfigRegister, 0x380, borderWord_);
        h_.Add(kUConfigRegister, 0x381, 0);
        if (config_.f4) {
            i_.Add(kContextRegister, 0x109, 18);
            i_.Add(kContextRegister, 0x2D4,
                   (settings_.defaultStateA & 0xFF) * 0x010101u | (settings_.defaultStateB & 0xFF) << 24);
        }
    }
    generalDwords_ =
        common_.count + compute_.count + c_.count + d_.count + e_.count + f_.count + g_.count + h_.count + i_.count;
    stream2Dwords_ = compute_.count + (config_.f0 ? 3 : f_.count + h_.count);
}

HwlStatus HwlDefaultStateImage::WriteStateImage(HwlCmdStreams& streams, uint32_t stream) const {
    const uint32_t total = stream == kComputeStream ? stream2Dwords_ : generalDwords_;
    uint32_t* out = streams.Reserve(stream, total);
    if (!out) {
        return HwlStatus::OutOfMemory;
    }
    auto copy = [&](const Part& part) { out = std::copy_n(part.dwords.begin(), part.count, out); };
    if (stream == kComputeStream) {
        copy(compute_);
        if (config_.f0) {
            *out++ = kConfigRegister;
            *out++ = 0x543;
            *out++ = borderWord_;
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
