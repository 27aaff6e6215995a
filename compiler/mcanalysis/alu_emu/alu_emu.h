#pragma once

#include <array>
#include <cstdint>

#include "compiler/mc/annotation.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mcanalysis/alu_emu/uint128.h"

namespace yub::sc {

class McInst;
class ScCompiler;

// The constant that the folding pass knows for a register operand: dwords 0-3 of the register or tuple. The pass
// keeps its further facts (range bounds, whether the value is known) in a record derived from it.
struct McConstValueRecord : McAnnotation {
    std::array<uint32_t, 4> words{};
};

// Round modes as the emulation numbers them.
enum class AluRound : uint32_t { NearestEven = 1, Up = 2, Down = 3, TowardZero = 4 };

// Bits of the exception word.
namespace alu_exception {
inline constexpr uint32_t kInvalid = 1;
inline constexpr uint32_t kDenormalInput = 2;
inline constexpr uint32_t kDivideByZero = 4;
inline constexpr uint32_t kOverflow = 8;
inline constexpr uint32_t kUnderflow = 16;
inline constexpr uint32_t kInexact = 32;
// Overflow always comes with inexact, and a flushed tiny result with underflow and inexact.
inline constexpr uint32_t kOverflowInexact = kOverflow | kInexact;
inline constexpr uint32_t kFlushedTiny = kUnderflow | kInexact;
}  // namespace alu_exception

// Classes of a float, in the order of the fused operations' tables.
enum class AluClass : uint8_t {
    NegInfinity,
    NegNormal,
    NegDenormal,
    NegZero,
    PosZero,
    PosDenormal,
    PosNormal,
    PosInfinity,
    Nan,
};

// Integer types of the saturation helpers and of the evaluator's result kinds.
enum class AluKind : uint8_t {
    Raw = 1,
    F16,
    F32,
    F64,
    I16,
    I32,
    I64,
    U16,
    U32,
    U64,
};

// Which way an integer result left its range.
enum class AluOverflow : uint8_t { None, Below, Above };

// One vector-ALU instruction with known sources, as the fold entries fill it.
struct AluRequest {
    McOp opcode = McOp::ScOpUnknown;
    std::array<uint64_t, 3> src{};
    // Bits 0-2 select (0-3 a byte, 4-5 a 16-bit half, 6-7 the dword), bits 3-4 the unused bits (0 zero, 1 sign,
    // 2-3 preserve), bit 5 clamp.
    uint8_t dstSelect = 0;
    bool dstSelectValid = false;
    // The lane-mask operand (carry in, select mask, divide scale condition): all ones or all zeros.
    bool laneMaskBit = false;
    uint32_t laneIndex = 0;
    AluRound f32Round = AluRound::NearestEven;
    AluRound f16f64Round = AluRound::NearestEven;
    // Bit 0 inputs keep denormals, bit 1 results keep them.
    uint32_t f32Denorm = 0;
    uint32_t f16f64Denorm = 0;
    // 0 none, 1 times 2, 2 times 4, 3 times 0.5.
    int32_t omod = 0;
    bool clamp = false;
    bool nanClamp = false;
    bool ieee = false;
    bool f16OverflowSaturates = false;
};

struct AluResult {
    uint64_t value = 0;
    uint32_t exceptions = 0;
    // Carry or borrow out, the divide scale condition, a compare's answer or SCC.
    bool carry = false;
    bool spare = false;
};

// A bit-exact model of the vector ALU, for folding machine instructions whose sources are constants. Values travel as
// bit patterns; doubles as (low word, high word) where a routine takes words, else as one 64-bit pattern. The mode
// fields are reloaded for every instruction; the routines read them and gather exception bits.
class AluEmu {
public:
    // The parameters of one table-driven approximation.
    struct ApproxTable {
        int32_t kind = 0;
        int32_t segmentBits = 0;
        std::array<int32_t, 4> widths{};
        std::array<int32_t, 3> shifts{};
        std::array<int32_t, 3> segmentCounts{};
        uint32_t segmentMask = 0;
        int32_t segmentShift = 0;

        void Init(int32_t kind, int32_t precision, int32_t segmentBits, int32_t adjust1, int32_t adjust2);
    };

    // The compiler answers the IEEE mode of the instructions that the fold entries take, where they are in no
    // function yet.
    explicit AluEmu(const McIsa& isa, ScCompiler* compiler = nullptr);

    const McIsa& Isa() const { return isa_; }

    // Mode state, as the evaluator loads it.
    bool omodIgnoredInIeee = true;
    AluRound f16Round = AluRound::NearestEven;
    AluRound f32Round = AluRound::NearestEven;
    AluRound f64Round = AluRound::NearestEven;
    uint32_t exceptions = 0;
    bool f16DenormIn = false;
    bool f32DenormIn = false;
    bool f64DenormIn = false;
    bool f16DenormOut = false;
    bool f32DenormOut = false;
    bool f64DenormOut = false;
    bool constructed = true;
    bool ieeeMode = false;
    bool integerClamp = true;
    bool f16OverflowSaturates = false;

    AluRequest request;
    AluResult result;

    // Number formats (formats.cpp).

    uint32_t FlushDenormF16(uint32_t x);
    uint32_t FlushDenormF32(uint32_t x);
    uint64_t FlushDenormF64(uint64_t x, uint32_t side);
    uint32_t QuietNanF16(uint32_t x);
    uint32_t QuietNanF32(uint32_t x);
    uint64_t QuietNanF64(uint64_t x);
    static AluClass ClassifyF16(uint32_t x);
    static AluClass ClassifyF32(uint32_t x);
    static AluClass ClassifyF64(uint64_t x);
    static bool IsSignalingNanMantF16(uint32_t x);
    static bool MantNonZeroF64(uint32_t lo, uint32_t hi);
    static bool LowMantNonZeroF64(uint32_t lo, uint32_t hi);
    bool BothNegZeroF32(uint32_t a, uint32_t b) const;
    static uint64_t StickyBits64(uint64_t v, int32_t n);
    static uint32_t FlushDenormF16Bits(uint32_t x);
    static uint32_t FlushDenormF32Bits(uint32_t x);
    static uint64_t FlushDenormF64Bits(uint64_t x);
    static uint32_t QuietNanF16Bits(uint32_t x);
    static uint64_t QuietNanF64Bits(uint64_t x);

    uint32_t RoundPackF16(uint32_t sig, bool guard, bool round, bool sticky, bool sign, int64_t& exp);
    uint32_t RoundPackF32(uint32_t sig, bool guard, bool round, bool sticky, bool sign, int64_t& exp);
    uint64_t RoundPackF64(uint64_t sig, bool guard, bool round, bool sticky, bool sign, int64_t& exp);
    uint32_t RoundWideToF32(bool sign, int64_t exp, uint64_t sig, bool extraSticky);
    // The same for the other two formats: a 64-bit significand whose leading bit belongs at bit 63.
    uint32_t RoundWideToF16(bool sign, int64_t exp, uint64_t sig, bool extraSticky);
    uint64_t RoundWideToF64(bool sign, int64_t exp, uint64_t sig, bool extraSticky);

    static uint32_t F16ToF32(uint32_t x, uint32_t xq, bool& denormSeen);
    uint32_t CvtF16ToF32(uint32_t x);
    uint32_t CvtF32ToF16(uint32_t x);
    uint64_t CvtF32ToF64(uint32_t x);
    uint32_t CvtF64ToF32(uint64_t x);
    uint32_t CvtF16ToInt16(uint32_t x, bool isSigned);
    uint32_t CvtF32ToInt32(uint32_t x, bool isSigned);
    uint32_t CvtF64ToInt32(uint64_t x, bool isSigned);
    uint32_t CvtInt16ToF16(uint32_t v, bool isSigned);
    uint32_t CvtInt32ToF32(uint32_t v, bool isSigned);
    static uint64_t CvtInt32ToF64(uint32_t v, bool isSigned);
    static uint32_t CvtUbyteToF32(uint32_t b);
    static uint32_t CvtF32ToNorm16(uint32_t x, bool isSigned);
    static uint32_t FloorF16(uint32_t x);
    static uint32_t FloorF32(uint32_t x);

    uint32_t ApplyOmodF32(uint32_t x, int32_t omod);
    uint64_t ApplyOmodF64(uint64_t x, int32_t omod);
    static uint32_t ClampF16(uint32_t x, bool clamp, bool nanToZero, bool noInfinity);
    static uint32_t ClampF32(uint32_t x, bool clamp, bool nanToZero);
    static uint64_t ClampF64(uint64_t x, bool clamp, bool nanToZero);
    uint32_t SaturateInt16(uint32_t v, AluKind type, AluOverflow direction) const;
    uint32_t SaturateInt32(uint32_t v, AluKind type, AluOverflow direction) const;
    uint64_t SaturateInt64(uint64_t v, AluKind type, AluOverflow direction) const;

    // Arithmetic primitives (primitives.cpp).

    uint32_t FmaF32(uint32_t a, uint32_t b, uint32_t c, bool ieee, bool divScale);
    bool FmaSpecialsF32(uint32_t a, uint32_t b, uint32_t c, uint32_t& out, bool ieee);
    uint32_t FmaF16(uint32_t a, uint32_t b, uint32_t c);
    uint64_t FmaF64(uint64_t a, uint64_t b, uint64_t c, McOp opcode, bool divScale);
    uint32_t MinResolveF16(uint32_t candidate, uint32_t a, uint32_t b);
    uint32_t MinResolveF32(uint32_t candidate, uint32_t a, uint32_t b);
    uint64_t MinResolveF64(uint64_t candidate, uint64_t a, uint64_t b);
    uint32_t MaxResolveF16(uint32_t candidate, uint32_t a, uint32_t b);
    uint32_t MaxResolveF32(uint32_t candidate, uint32_t a, uint32_t b);
    uint64_t MaxResolveF64(uint64_t candidate, uint64_t a, uint64_t b);
    uint32_t MinF16(uint32_t a, uint32_t b);
    uint32_t MaxF16(uint32_t a, uint32_t b);
    uint32_t Med3F16(uint32_t a, uint32_t b, uint32_t c);
    // op 0 maximum, 1 median, 2 minimum of three.
    uint32_t Select3F32(uint32_t op, uint32_t a, uint32_t b, uint32_t c);
    uint32_t MulZeroSignF32(uint32_t candidate, uint32_t a, uint32_t b) const;
    uint32_t FmaZeroSignF32(uint32_t candidate, uint32_t a, uint32_t b, uint32_t c);
    uint32_t LdexpF16(uint32_t x, uint32_t n);
    uint32_t LdexpF32(uint32_t x, uint32_t n);
    uint64_t LdexpF64(uint64_t x, uint32_t n);
    uint32_t FrexpF16(uint32_t x, int32_t& exp);
    uint32_t FrexpF32(uint32_t x, int32_t& exp);
    uint64_t FrexpF64(uint64_t x, int32_t& exp);
    uint64_t FractF64(uint64_t x);
    uint64_t TrigPreopF64(uint64_t x, uint32_t segment);

    // Transcendental approximations (transcendentals.cpp).

    void InitTables();
    // Index 0 logarithm, 1 exponential, 2 reciprocal, 3 reciprocal square root, 4 sine, 5 cosine, 6 square root of
    // an f32; 7 reciprocal, 8 reciprocal square root, 9 square root of an f64.
    uint64_t EvalTranscendental(uint32_t index, bool f16Result, uint64_t input);
    void Log2Entry(uint32_t& out, uint32_t x, bool f16Result);
    void Exp2Entry(uint32_t& out, uint32_t x, bool f16Result);
    void RcpEntry(uint32_t& out, uint32_t x, bool f16Result);
    void RsqEntry(uint32_t& out, uint32_t x, bool f16Result);
    void SinEntry(uint32_t& out, uint32_t x, bool f16Result);
    void CosEntry(uint32_t& out, uint32_t x, bool f16Result);
    void SqrtEntry(uint32_t& out, uint32_t x, bool f16Result);
    uint64_t RcpEntryF64(uint64_t x);
    uint64_t RsqEntryF64(uint64_t x);
    uint64_t SqrtEntryF64(uint64_t x);

    // Whether the clamp bit of an operation clamps a float to [0, 1], as it does for float results and the moves;
    // otherwise it saturates an integer result, which the hardware does from generation 15 on.
    static bool ClampsAsFloat(McOp op);

    // The evaluator (evaluate.cpp): false when the opcode has no case, and then the result is zero.
    bool Evaluate(const AluRequest& request, AluResult& result);

    // Fold entries (fold_entries.cpp): true when `result` holds the answer. The sources must all be immediates or
    // registers whose operands carry a McConstValueRecord.

    bool EvalByType(const McInst& inst);
    bool EvalScalarBinary(const McInst& inst);
    bool EvalScalarUnary(const McInst& inst);
    bool EvalScalarCompare(const McInst& inst);
    bool EvalVector(const McInst& inst);
    bool EvalVectorCompare(const McInst& inst, const AluRequest& request, AluResult& result);
    bool PrepareRequest(AluRequest& request, const McInst& inst);
    bool LoadSources(AluRequest& request, const McInst& inst);
    static bool CarryOut32(uint32_t a, uint32_t b) { return uint64_t{a} + b > 0xFFFFFFFF; }
    static bool SignedAddOverflow(uint32_t a, uint32_t b, uint32_t r) {
        return ((a ^ b) >> 31) == 0 && ((a ^ r) >> 31) != 0;
    }
    static uint32_t SignExtendFromBit(uint32_t v, uint32_t n) {
        uint32_t mask = ~uint32_t{0} << n;
        return TestBit(v, n) ? v | mask : v & ~mask;
    }
    static uint64_t SignExtendFromBit64(uint64_t v, uint32_t n) {
        uint64_t mask = ~uint64_t{0} << n;
        return TestBit(v, n) ? v | mask : v & ~mask;
    }

private:
    // Rsq and Sqrt have 64 segments: 32 over [1, 2) for an even power of two and 32 over [2, 4) for an odd one. The
    // logarithm has two more families beside 1.0, where log2(1 + u) / u keeps its relative accuracy.
    enum class Family : uint8_t { Rcp, Rsq, Log, LogAbove, LogBelow, Exp, Sqrt, Sine, Cosine, Count };
    struct Coefficients {
        std::array<int64_t, 64> c0{}, c1{}, c2{}, c3{};
    };
    struct Wide;

    uint32_t ApproxRcp(uint32_t x, const ApproxTable& table, bool f16Result);
    uint32_t ApproxRsq(uint32_t x, const ApproxTable& table, bool f16Result);
    uint32_t ApproxSqrt(uint32_t x, const ApproxTable& table, bool f16Result);
    uint32_t ApproxLog2(uint32_t x, const ApproxTable& table, bool f16Result);
    uint32_t ApproxExp2(uint32_t x, const ApproxTable& table, bool f16Result);
    uint32_t ApproxSinCos(uint32_t x, const ApproxTable& table, bool cosine, bool f16Result);
    // Rounds value * 2^(scale) to f32 (an f16 result gets its inexact bits jammed) and raises inexact.
    uint32_t FixedToF32(bool sign, uint64_t value, int64_t scale, bool f16Result);
    uint64_t FixedToF64(bool sign, uint64_t value, int64_t scale);
    using CoefficientTables = std::array<Coefficients, static_cast<size_t>(Family::Count)>;
    // The tables depend on no state: they are fitted once in the process, and every AluEmu reads the same.
    static const CoefficientTables& FittedCoefficients();
    static void FitCoefficients(Coefficients& table, uint32_t segments, double (*f)(double), double from, double width);
    uint64_t ApproxRcpF64(uint64_t x);
    uint64_t ApproxRsqF64(uint64_t x);
    uint64_t ApproxSqrtF64(uint64_t x);
    // The cubic of a family at the point `t` (0 to 1 in 2^-40 steps) of a segment, in 2^-40 steps.
    int64_t ApproxPolynomial(Family family, uint32_t segment, uint32_t t) const;

    uint32_t MinMaxF16(uint32_t a, uint32_t b, bool maximum);
    bool EvaluateCase(const AluRequest& request, AluKind& kind, AluOverflow& low, AluOverflow& high, bool& reportable);
    bool EvaluateFloatCase(const AluRequest& request, AluKind& kind, bool& reportable);
    bool EvaluateF16Case(const AluRequest& request, AluKind& kind, bool& reportable);
    bool EvaluateF64Case(const AluRequest& request, AluKind& kind, bool& reportable);

    const McIsa& isa_;
    ScCompiler* compiler_;
    std::array<ApproxTable, 11> tables_{};
    const CoefficientTables& coefficients_;
};

}  // namespace yub::sc
