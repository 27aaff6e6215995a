#include "driver/pipeline/hwl/gpu_config.h"

#include <algorithm>
#include <bit>

#include "driver/hwl/packets/registers.h"
#include "platform/ddi/adapter_info.h"

namespace yub {
namespace {

enum Flag : uint32_t {
    F0 = 1 << 0,
    F1 = 1 << 1,
    F2 = 1 << 2,
    F3 = 1 << 3,
    F4 = 1 << 4,
    F5 = 1 << 5,
    F6 = 1 << 6,
    F7 = 1 << 7,
    F8 = 1 << 8
};

struct ConfigRow {
    ChipRange chips;
    uint32_t flags;
    uint32_t engines, arrays, a, b, c, d, e, f, factor, item23;
};

// The first row that matches applies.
constexpr ConfigRow kRows[] = {
    {{110, 0, 19}, F0, 2, 2, 32, 6, 12, 8, 0, 1792, 64, 0},
    {{110, 20, 39}, F0, 2, 2, 32, 4, 8, 5, 0, 1792, 64, 0},
    {{110, 40, 59}, F0, 1, 2, 32, 2, 4, 5, 0, 1792, 64, 0},
    {{110, 60, 69}, F0 | F1, 1, 1, 16, 2, 4, 6, 16, 768, 64, 0},
    {{110, 70}, F0 | F1, 1, 1, 16, 1, 2, 5, 16, 768, 64, 0},
    {{120, 0, 19}, F2 | F3, 4, 1, 32, 4, 8, 7, 0, 1792, 64, 0},
    {{120, 20, 39}, F2 | F3, 2, 1, 32, 2, 4, 7, 0, 1792, 128, 3},
    {{120, 40, 59}, F2 | F3, 4, 1, 32, 8, 16, 11, 0, 1792, 128, 0},
    {{125, 129, 254}, F2 | F3 | F5 | F6 | F7, 1, 1, 16, 1, 2, 2, 16, 256, 64, 0},
    {{125}, F2 | F3 | F5 | F8, 1, 1, 16, 2, 4, 8, 16, 768, 64, 3},
    {{130, 20, 39}, F2 | F4, 4, 1, 32, 0, 16, 8, 32, 1792, 128, 0},
    {{130, 60, 79}, F2 | F4, 4, 1, 32, 8, 16, 16, 32, 1792, 128, 0},
    {{130, 0, 19}, F2 | F4, 1, 1, 16, 1, 2, 6, 16, 768, 128, 0},
    {{135, 1, 32}, F2 | F4 | F5, 1, 1, 16, 2, 4, 8, 16, 768, 64, 0},
};

}  // namespace

HwlGpuConfig InitGpuConfig(ChipId chip, const ddi::ChipConfiguration* configuration) {
    HwlGpuConfig c;
    c.constant4 = 4;
    c.item23 = 0;
    uint32_t factor = 0;
    if (const auto row = std::ranges::find_if(kRows, [&](const ConfigRow& r) { return r.chips.Contains(chip); });
        row != std::end(kRows)) {
        c.engineCount = row->engines;
        c.arraysPerEngine = row->arrays;
        c.constantA = row->a;
        c.constantB = row->b;
        c.constantC = row->c;
        c.constantD = row->d;
        c.constantE = row->e;
        c.constantF = row->f;
        factor = row->factor;
        c.item23 = row->item23;
        c.f0 = row->flags & F0, c.f1 = row->flags & F1, c.f2 = row->flags & F2, c.f3 = row->flags & F3;
        c.f4 = row->flags & F4, c.f5 = row->flags & F5, c.f6 = row->flags & F6, c.f7 = row->flags & F7;
        c.f8 = row->flags & F8;
    }

    c.derivedLimit1 = c.engineCount * factor;
    if (c.f2) {
        c.derivedLimit1 = std::min(c.derivedLimit1, 508u);
        c.derivedLimit2 = std::min(c.derivedLimit1, c.constantD * c.arraysPerEngine * c.engineCount * 4);
    } else {
        c.derivedLimit1 = std::min(c.derivedLimit1, 126u);
    }

    // Family 110 has a mask for each array, the others one for each engine that all its arrays share.
    if (configuration) {
        for (uint32_t e = 0; e < c.engineCount; ++e) {
            for (uint32_t a = 0; a < c.arraysPerEngine; ++a) {
                const uint32_t index = c.f0 ? 2 * e + a : e;
                if (index >= configuration->activeUnitMasks.size()) {
                    continue;
                }
                c.firstUnitBits =
                    std::max<uint32_t>(c.firstUnitBits, std::popcount(configuration->activeUnitMasks[index]));
                c.secondUnitBits =
                    std::max<uint32_t>(c.secondUnitBits, std::popcount(configuration->secondUnitMasks[index]));
            }
        }
    }

    c.item20 = c.f4 ? 0 : 4;
    c.registerNumber = c.f0 ? packets::kFirstPrimitiveTypeRegister : packets::kSecondPrimitiveTypeRegister;
    c.constant102 = 102;
    c.constant256 = 256;
    c.constant16 = 16;
    c.constant64 = 64;
    c.constant4096 = 4096;
    c.engineCountLog2 = c.engineCount < 2 ? 0 : std::bit_width(c.engineCount) - 1;
    return c;
}

}  // namespace yub
