#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>

#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"

// The integer and bit operations that the model folds but the simulated GPU does not run, against their definitions
// written out with the host's integer arithmetic, without clamp.

namespace yub::sc {
namespace {

using enum McOp;

int64_t S16(uint64_t v) {
    return static_cast<int16_t>(v);
}
int64_t S32(uint64_t v) {
    return static_cast<int32_t>(v);
}
uint64_t U16(uint64_t v) {
    return v & 0xFFFF;
}
uint64_t U32(uint64_t v) {
    return v & 0xFFFFFFFF;
}

struct IntegerCase {
    McOp op;
    std::function<uint64_t(uint64_t, uint64_t, uint64_t)> reference;
    uint64_t resultMask = 0xFFFFFFFF;
};

uint32_t ClampByte(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255));
}

uint64_t LeadingZeros64(uint64_t v) {
    return v == 0 ? 0xFFFFFFFF : std::countl_zero(v);
}

const IntegerCase kIntegerCases[] = {
    {VAdd3U32, [](uint64_t a, uint64_t b, uint64_t c) { return U32(a + b + c); }},
    {VAddU32, [](uint64_t a, uint64_t b, uint64_t) { return U32(a + b); }},
    {VSubU32, [](uint64_t a, uint64_t b, uint64_t) { return U32(U32(a) - U32(b)); }},
    {VAddI32, [](uint64_t a, uint64_t b, uint64_t) { return U32(static_cast<uint64_t>(S32(a) + S32(b))); }},
    {VSubI32, [](uint64_t a, uint64_t b, uint64_t) { return U32(static_cast<uint64_t>(S32(a) - S32(b))); }},
    {VAddI16, [](uint64_t a, uint64_t b, uint64_t) { return U16(static_cast<uint64_t>(S16(a) + S16(b))); }},
    {VSubI16, [](uint64_t a, uint64_t b, uint64_t) { return U16(static_cast<uint64_t>(S16(a) - S16(b))); }},
    {VAddCoU64, [](uint64_t a, uint64_t b, uint64_t) { return a + b; }, ~uint64_t{0}},
    {VSubCoU64, [](uint64_t a, uint64_t b, uint64_t) { return a - b; }, ~uint64_t{0}},
    {VXadU32, [](uint64_t a, uint64_t b, uint64_t c) { return U32((U32(a) ^ U32(b)) + c); }},
    {VAddLshlU32, [](uint64_t a, uint64_t b, uint64_t c) { return U32(U32(a + b) << (c & 31)); }},
    {VLshlAddU32, [](uint64_t a, uint64_t b, uint64_t c) { return U32((U32(a) << (b & 31)) + c); }},
    {VLshlOrB32, [](uint64_t a, uint64_t b, uint64_t c) { return U32((U32(a) << (b & 31)) | c); }},
    {VAndOrB32, [](uint64_t a, uint64_t b, uint64_t c) { return U32((a & b) | c); }},
    {VOr3B32, [](uint64_t a, uint64_t b, uint64_t c) { return U32(a | b | c); }},
    {VLshlB16, [](uint64_t a, uint64_t b, uint64_t) { return U16(U16(a) << (b & 15)); }},
    {VLshrB16, [](uint64_t a, uint64_t b, uint64_t) { return U16(a) >> (b & 15); }},
    {VAshrI16, [](uint64_t a, uint64_t b, uint64_t) { return U16(static_cast<uint64_t>(S16(a) >> (b & 15))); }},
    {VMulLoI16, [](uint64_t a, uint64_t b, uint64_t) { return U16(static_cast<uint64_t>(S16(a) * S16(b))); }},
    {VMulI32I16, [](uint64_t a, uint64_t b, uint64_t) { return U32(static_cast<uint64_t>(S16(a) * S16(b))); }},
    {VMulU32U16, [](uint64_t a, uint64_t b, uint64_t) { return U16(a) * U16(b); }},
    {VMadU32U16, [](uint64_t a, uint64_t b, uint64_t c) { return U32(U16(a) * U16(b) + U32(c)); }},
    {VMadI32I16,
     [](uint64_t a, uint64_t b, uint64_t c) { return U32(static_cast<uint64_t>(S16(a) * S16(b) + S32(c))); }},
    {VMadLegacyU16, [](uint64_t a, uint64_t b, uint64_t c) { return U16(U16(a) * U16(b) + U16(c)); }},
    {VMadLegacyI16,
     [](uint64_t a, uint64_t b, uint64_t c) { return U16(static_cast<uint64_t>(S16(a) * S16(b) + S16(c))); }},
    {VMin3I16,
     [](uint64_t a, uint64_t b, uint64_t c) {
         return U16(static_cast<uint64_t>(std::min({S16(a), S16(b), S16(c)})));
     }},
    {VMax3I16,
     [](uint64_t a, uint64_t b, uint64_t c) {
         return U16(static_cast<uint64_t>(std::max({S16(a), S16(b), S16(c)})));
     }},
    {VMed3I16,
     [](uint64_t a, uint64_t b, uint64_t c) {
         int64_t v[] = {S16(a), S16(b), S16(c)};
         std::sort(std::begin(v), std::end(v));
         return U16(static_cast<uint64_t>(v[1]));
     }},
    {VMin3U16,
     [](uint64_t a, uint64_t b, uint64_t c) {
         return std::min({U16(a), U16(b), U16(c)});
     }},
    {VMax3U16,
     [](uint64_t a, uint64_t b, uint64_t c) {
         return std::max({U16(a), U16(b), U16(c)});
     }},
    {VMed3U16,
     [](uint64_t a, uint64_t b, uint64_t c) {
         uint64_t v[] = {U16(a), U16(b), U16(c)};
         std::sort(std::begin(v), std::end(v));
         return v[1];
     }},
    {VDivU32, [](uint64_t a, uint64_t b, uint64_t) { return U32(b) == 0 ? 0xFFFFFFFF : U32(a) / U32(b); }},
    {VModU32, [](uint64_t a, uint64_t b, uint64_t) { return U32(b) == 0 ? 0xFFFFFFFF : U32(a) % U32(b); }},
    {VDivI32,
     [](uint64_t a, uint64_t b, uint64_t) -> uint64_t {
         if (S32(b) == 0) {
             return S32(a) >= 0 ? 0x7FFFFFFF : 0x80000000;
         }
         return U32(static_cast<uint64_t>(std::clamp<int64_t>(S32(a) / S32(b), INT32_MIN, INT32_MAX)));
     }},
    {VModI32,
     [](uint64_t a, uint64_t b, uint64_t) -> uint64_t {
         if (S32(b) == 0) {
             return S32(a) >= 0 ? 0x7FFFFFFF : 0x80000000;
         }
         return U32(static_cast<uint64_t>(S32(a) % S32(b)));
     }},
    {VFfbhU64, [](uint64_t a, uint64_t, uint64_t) { return LeadingZeros64(a); }},
    {VFfbhI64,
     [](uint64_t a, uint64_t, uint64_t) { return a == 0 || ~a == 0 ? 0xFFFFFFFF : LeadingZeros64(a >> 63 ? ~a : a); }},
    {VFfblB64, [](uint64_t a, uint64_t, uint64_t) { return a == 0 ? 0xFFFFFFFF : std::countr_zero(a); }},
    {VSatPkU8I16, [](uint64_t a, uint64_t, uint64_t) { return ClampByte(S16(a)) | ClampByte(S16(a >> 16)) << 8; }},
    {VMovB32, [](uint64_t a, uint64_t, uint64_t) { return U32(a); }},
    {VMovB64, [](uint64_t a, uint64_t, uint64_t) { return a; }, ~uint64_t{0}},
    {VMovB16, [](uint64_t a, uint64_t, uint64_t) { return U16(a); }},
    {VReadfirstlaneB32, [](uint64_t a, uint64_t, uint64_t) { return U32(a); }},
};

TEST(AluEmuIntegerTest, OperationsTheSimulatorDoesNotRunFollowTheirDefinitions) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    std::mt19937_64 random(5);
    const uint32_t operands = SweepOperands(10000);
    for (const IntegerCase& c : kIntegerCases) {
        const McOpInfo& info = OpInfo(c.op);
        uint32_t failures = 0;
        for (uint32_t n = 0; n < operands && failures < 5; ++n) {
            AluRequest req;
            req.opcode = c.op;
            for (uint32_t i = 0; i < 3; ++i) {
                req.src[i] = RandomOperand(random, info.SrcWidth(i) == 8 ? 8 : 4, false);
            }
            AluResult result;
            ASSERT_TRUE(emu.Evaluate(req, result)) << info.mnemonic;
            const uint64_t expected = c.reference(req.src[0], req.src[1], req.src[2]) & c.resultMask;
            if ((result.value & c.resultMask) != expected) {
                ++failures;
                ADD_FAILURE() << info.mnemonic << std::hex << " (" << req.src[0] << ", " << req.src[1] << ", "
                              << req.src[2] << "): model " << result.value << ", definition " << expected;
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
