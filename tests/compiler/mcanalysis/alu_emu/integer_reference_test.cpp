/*
 * Draws random operands, folds them with AluEmu::Evaluate and compares the masked result with a
 * reference kept beside the opcode in a table row. Both tables feed one loop,
 * CompareWithDefinition, which takes a callback that fills a request and a callback that computes
 * the expected value from that same request. Integer rows compute the answer with host arithmetic;
 * float rows build it from further folds by the same emulator, so they show only that an operation
 * agrees with its parts. HasDefinitionCheck searches the same tables, so adding a row both tests
 * an opcode and reports it as checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <string>

#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"

// The integer and bit operations that the model folds but the simulated GPU does not run, against their definitions
// written out with the host's integer arithmetic, without clamp.

namespace yub::sc {
namespace {

using enum McOp;

// Sign-extends the low 16 bits and drops the rest: 0xFFFF gives -1. The 64-bit return type leaves
// room for the sums and products of the table, which are cut to the result's width only at the
// end.
int64_t S16(uint64_t v) {
    return static_cast<int16_t>(v);
}
// Widening to 64 bits keeps signed arithmetic defined where 32 bits would overflow, as in
// INT32_MAX + 1 or INT32_MIN / -1.
int64_t S32(uint64_t v) {
    return static_cast<int32_t>(v);
}
uint64_t U16(uint64_t v) {
    return v & 0xFFFF;
}
uint64_t U32(uint64_t v) {
    return v & 0xFFFFFFFF;
}

// One integer operation and its definition. The reference gets all three raw sources, so it has to
// narrow them itself and ignore those the operation does not read.
struct IntegerCase {
    McOp op;
    std::function<uint64_t(uint64_t, uint64_t, uint64_t)> reference;
    // The bits that are compared. A 16-bit operation keeps the 32-bit default, and since its
    // reference ends in zeros above bit 15, the model must give zeros there too. Rows with a
    // 64-bit result widen the mask.
    uint64_t resultMask = 0xFFFFFFFF;
};

// The argument is signed so that negative values go to 0 instead of 255. For VSatPkU8I16, a source
// of 0x012CFFFF has the halves -1 and 300, which become 0 and 255 and pack to 0xFF00.
uint32_t ClampByte(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255));
}

// Zero gives 0xFFFFFFFF, not the 64 that countl_zero returns; an input of 1 gives 63. VFfbhI64
// passes the complement of a negative value, so that leading ones are counted as zeros.
uint64_t LeadingZeros64(uint64_t v) {
    return v == 0 ? 0xFFFFFFFF : std::countl_zero(v);
}

// The std::function members make this table dynamically initialized, so HasDefinitionCheck must
// not be called from another translation unit's static initializers.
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
         // Sorting the signed values puts the median at index 1, also when two of them are equal:
         // 5, -1, 5 sorts to -1, 5, 5 and gives 5.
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
         // Host division by zero is undefined, so this case has to come first. The sign of the
         // dividend picks the result, and 0 / 0 counts as non-negative.
         if (S32(b) == 0) {
             return S32(a) >= 0 ? 0x7FFFFFFF : 0x80000000;
         }
         // The quotient truncates toward zero, so -7 / 2 is -3. Only INT32_MIN / -1 leaves the
         // range: it is 2147483648 in 64 bits and is clamped to INT32_MAX.
         return U32(static_cast<uint64_t>(std::clamp<int64_t>(S32(a) / S32(b), INT32_MIN, INT32_MAX)));
     }},
    {VModI32,
     [](uint64_t a, uint64_t b, uint64_t) -> uint64_t {
         if (S32(b) == 0) {
             return S32(a) >= 0 ? 0x7FFFFFFF : 0x80000000;
         }
         // The remainder takes the dividend's sign: -7 % 2 is -1, returned as 0xFFFFFFFF. In 64
         // bits INT32_MIN % -1 is simply 0.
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
    {VNop, [](uint64_t, uint64_t, uint64_t) -> uint64_t { return 0; }},
};

// Folds `operands` requests of `op` that `fill` makes and compares each with what `reference` gives for it, under
// `mask`; reports the first few that differ.
void CompareWithDefinition(AluEmu& emu, McOp op, uint64_t mask, uint32_t operands,
                           const std::function<void(AluRequest&)>& fill,
                           const std::function<uint64_t(const AluRequest&)>& reference, const std::string& where) {
    uint32_t failures = 0;
    for (uint32_t n = 0; n < operands && failures < 5; ++n) {
        AluRequest req;
        req.opcode = op;
        fill(req);
        AluResult result;
        // A failed assertion returns from this helper only, so the calling test goes on with its
        // next table row.
        ASSERT_TRUE(emu.Evaluate(req, result)) << OpInfo(op).mnemonic;
        const uint64_t expected = reference(req) & mask;
        if ((result.value & mask) != expected) {
            ++failures;
            ADD_FAILURE() << where << OpInfo(op).mnemonic << std::hex << " (" << req.src[0] << ", " << req.src[1]
                          << ", " << req.src[2] << "): model " << result.value << ", definition " << expected;
        }
    }
}

TEST(AluEmuIntegerTest, OperationsTheSimulatorDoesNotRunFollowTheirDefinitions) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    // The fixed seed makes runs repeatable. The rows share one generator, so inserting or moving a
    // row changes the operands that later rows get.
    std::mt19937_64 random(5);
    for (const IntegerCase& c : kIntegerCases) {
        const McOpInfo& info = OpInfo(c.op);
        auto fill = [&](AluRequest& req) {
            for (uint32_t i = 0; i < 3; ++i) {
                // Narrower sources are also drawn as four bytes, so bits above a 16-bit source may
                // be set, and the references must discard them.
                req.src[i] = RandomOperand(random, info.SrcWidth(i) == 8 ? 8 : 4, false);
            }
        };
        CompareWithDefinition(
            emu, c.op, c.resultMask, SweepOperands(4000), fill,
            [&](const AluRequest& req) { return c.reference(req.src[0], req.src[1], req.src[2]); }, "");
    }
}

// The float operations that the simulated GPU does not run, each against the operations it is defined by, which the
// simulator sweep compares; each sweep of operands takes its modes at random among those the definition holds in.
uint64_t Fold(AluEmu& emu, AluRequest req, McOp op, std::array<uint64_t, 3> src) {
    // The request is a copy, so the caller's modes carry over to this fold while its own opcode
    // and sources stay intact. Sources left out of the braces at a call are zero.
    req.opcode = op;
    req.src = src;
    AluResult result;
    // An assertion that returns early cannot be used in a function with a result, so a failed fold
    // is recorded and the test continues.
    EXPECT_TRUE(emu.Evaluate(req, result)) << OpInfo(op).mnemonic;
    return result.value;
}

struct CompositionCase {
    McOp op;
    std::function<uint64_t(AluEmu&, const AluRequest&)> reference;
    // The reciprocal inside a division rounds as the division does, and follows its denormal mode, where the
    // reciprocal alone rounds to nearest and flushes every denormal.
    bool nearestAndFlushed = false;
};

// True for an all-ones exponent with a nonzero fraction: 0x7E00 is a NaN, 0x7C00 is infinity and
// is not. Bits above 15 are ignored.
bool IsHalfNanBits(uint64_t h) {
    return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
}

const CompositionCase kCompositionCases[] = {
    {VDivF32,
     [](AluEmu& emu, const AluRequest& r) {
         // The inner fold finishes first, so the reciprocal is already rounded to a single before
         // the product is rounded again. The reference is therefore this two-step result, not the
         // host's quotient.
         return Fold(emu, r, VMulF32, {r.src[0], Fold(emu, r, VRcpF32, {r.src[1]})});
     },
     true},
    {VDivFfF32,
     [](AluEmu& emu, const AluRequest& r) {
         return Fold(emu, r, VMulF32, {r.src[0], Fold(emu, r, VRcpLegacyF32, {r.src[1]})});
     },
     true},
    {VDivClampF32,
     [](AluEmu& emu, const AluRequest& r) {
         return Fold(emu, r, VMulLegacyF32, {r.src[0], Fold(emu, r, VRcpClampF32, {r.src[1]})});
     },
     true},
    {VMin3F16,
     [](AluEmu& emu, const AluRequest& r) {
         return Fold(emu, r, VMinF16, {Fold(emu, r, VMinF16, {r.src[0], r.src[1]}), r.src[2]});
     }},
    {VMax3F16,
     [](AluEmu& emu, const AluRequest& r) {
         return Fold(emu, r, VMaxF16, {Fold(emu, r, VMaxF16, {r.src[0], r.src[1]}), r.src[2]});
     }},
    // With a NaN the median is the minimum; else, with denormals kept, it is the median of the singles.
    {VMed3F16,
     [](AluEmu& emu, const AluRequest& r) -> uint64_t {
         if (IsHalfNanBits(r.src[0]) || IsHalfNanBits(r.src[1]) || IsHalfNanBits(r.src[2])) {
             // This leans on the VMin3F16 fold, which has its own row above.
             return Fold(emu, r, VMin3F16, r.src);
         }
         // Every half is exactly representable as a single, so widening loses nothing and keeps
         // the order of the values.
         auto single = [&](uint64_t h) { return Fold(emu, r, VCvtF32F16, {h}); };
         const uint64_t median = Fold(emu, r, VMed3F32, {single(r.src[0]), single(r.src[1]), single(r.src[2])});
         for (uint64_t h : r.src) {
             // Matching bit patterns returns the source half itself, with no rounding back. For
             // 0x3C00, 0x4000 and 0x4200 (1, 2 and 3) the median single is 0x40000000, which
             // matches the second source and returns 0x4000.
             if (single(h) == median) {
                 return h;
             }
         }
         // Reached when the median equals none of the widened sources. The low 16 bits are then a
         // NaN pattern, which no source has on this path, so a model that returns one of its
         // sources is reported as different.
         return ~uint64_t{0};
     }},
};

TEST(AluEmuIntegerTest, FloatOperationsTheSimulatorDoesNotRunFollowTheirDefinitions) {
    for (McGeneration generation : kMcGenerations) {
        McIsa isa(generation);
        AluEmu emu(isa);
        // Reseeding here starts each generation from the same random sequence.
        std::mt19937_64 random(6);
        for (const CompositionCase& c : kCompositionCases) {
            const McOpInfo& info = OpInfo(c.op);
            auto fill = [&](AluRequest& req) {
                for (uint32_t i = 0; i < 3; ++i) {
                    req.src[i] = RandomOperand(random, info.SrcWidth(i), true);
                }
                // The draw covers the values 1 to 4, never 0.
                req.f32Round = c.nearestAndFlushed ? AluRound::NearestEven : static_cast<AluRound>(random() % 4 + 1);
                req.f16f64Round = static_cast<AluRound>(random() % 4 + 1);
                // Mode 3 keeps denormals and 0 flushes them. The median needs 3 in both fields,
                // because its reference goes through singles; the divisions need 0 here to match
                // the lone reciprocal.
                req.f32Denorm = c.op == VMed3F16 ? 3 : c.nearestAndFlushed ? 0 : random() % 4;
                req.f16f64Denorm = c.op == VMed3F16 ? 3 : random() % 4;
                req.ieee = random() & 1;
            };
            // The mask follows the size of the result element, so a two-byte result is compared in
            // its low 16 bits only.
            CompareWithDefinition(
                emu, c.op, LowMask<uint64_t>(8 * info.DstElementSize()), SweepOperands(2000), fill,
                [&](const AluRequest& req) { return c.reference(emu, req); },
                "generation " + std::to_string(ToUnderlying(generation)) + " ");
        }
    }
}

}  // namespace

// Tells whether an opcode has a check against a definition. Table rows are found by themselves,
// while the list below is kept by hand and must change along with the tests it refers to. It
// stands outside the unnamed namespace so that other translation units can link to it.
bool HasDefinitionCheck(McOp op) {
    // Against the host's IEEE square root in the host test, and by worked values in the edge cases: the select, and
    // the segments of 2/pi.
    constexpr McOp kCheckedElsewhere[] = {VSqrtIeeeF32, VSqrtIeeeF64, VCndmaskB32, VTrigPreopF64};
    return std::ranges::any_of(kIntegerCases, [&](const IntegerCase& c) { return c.op == op; }) ||
           std::ranges::any_of(kCompositionCases, [&](const CompositionCase& c) { return c.op == op; }) ||
           std::ranges::find(kCheckedElsewhere, op) != std::end(kCheckedElsewhere);
}

}  // namespace yub::sc
