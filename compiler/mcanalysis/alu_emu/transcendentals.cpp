// Table-driven approximations of the reciprocal, reciprocal square root, square root, base-2 logarithm and
// exponential, sine and cosine (in revolutions). The top bits of the mantissa, or of the reduced argument, select a
// segment; a cubic in the remaining bits, in fixed point, gives the result's significand. Results are within a few
// units in the last place of the correctly rounded ones (the tests state the bound per operation). The coefficients
// are fitted at construction from series summed in double arithmetic rounded to nearest, without the host's library,
// so that every host builds the same tables.
//
// The parameter records of the approximations are built as the hardware describes them. The core keeps a fixed-point
// layout of its own (positions in 2^-24, coefficients in 2^-36) and reads of the records only the segment fields of
// the reciprocal and the logarithm: the roots select among 64 segments by parity and mantissa, the sine and cosine
// among 32 per octant, and the logarithm has two families of log2(1 + u) / u beside 1.0 for relative accuracy.

#include <bit>
#include <cmath>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "compiler/mcanalysis/alu_emu/host_rounding.h"
#include "support/bits.h"

namespace yub::sc {

using namespace alu_exception;

namespace {

// Coefficients are kept in 2^-36 units and the in-segment position t in 2^-24 units.
constexpr int kCoefBits = 36;
constexpr int kPositionBits = 24;

// Interpolation points in [0, 1], near those of Chebyshev, written out so that no host function chooses them.
constexpr double kNodes[4] = {0.0380602337443566, 0.3086582838174551, 0.6913417161825449, 0.9619397662556434};

constexpr uint32_t kSign = 0x80000000, kExp = 0x7F800000, kMant = 0x7FFFFF;

constexpr double kLn2 = 0.6931471805599453;  // ln 2 and 2 pi, correctly rounded.
constexpr double kTwoPi = 6.283185307179586;

double Reciprocal(double m) {
    return 2 / m - 1;
}
double ReciprocalSqrt(double v) {
    return 2 / std::sqrt(v) - 1;
}
double SquareRoot(double v) {
    return std::sqrt(v) - 1;
}
// ln m for m in [1, 2], as 2 atanh((m - 1) / (m + 1)), whose terms shrink by at least a ninth each.
double Ln(double m) {
    const double z = (m - 1) / (m + 1), z2 = z * z;
    double sum = 0, power = z;
    for (int k = 1; k < 100 && power != 0; k += 2) {
        sum += power / k;
        power *= z2;
    }
    return 2 * sum;
}
double Log2(double m) {
    return Ln(m) / kLn2;
}
// log2(1 + u) / u for u below 1/32, by the series of ln(1 + u) / u; and -log2(1 - w) / w the same way.
double Log2OverU(double u) {
    double sum = 0, power = 1;
    for (int k = 1; k < 40; ++k) {
        sum += power / k;
        power *= -u;
    }
    return sum / kLn2;
}
double Log2BelowOverW(double w) {
    return Log2OverU(-w);
}
double Exp2(double f) {
    const double x = f * kLn2;
    double sum = 0, term = 1;
    for (int k = 1; k < 30; ++k) {
        term = term * x / k;
        sum += term;
    }
    return sum;
}
// sin(2 pi r) / (8 r) over r in [0, 1/8) revolutions, below 1, and cos(2 pi r), by their series in x = 2 pi r.
double SineOverR(double r) {
    const double x = kTwoPi * r, x2 = x * x;
    double sum = 0, term = 1;
    for (int k = 1; k < 30; ++k) {
        sum += term;
        term = -term * x2 / ((2 * k) * (2 * k + 1));
    }
    return kTwoPi / 8 * sum;
}
double Cosine(double r) {
    const double x = kTwoPi * r, x2 = x * x;
    double sum = 0, term = 1;
    for (int k = 1; k < 30; ++k) {
        sum += term;
        term = -term * x2 / ((2 * k - 1) * (2 * k));
    }
    return sum;
}

}  // namespace

void AluEmu::ApproxTable::Init(int32_t kindCode, int32_t p2, int32_t p3, int32_t p4, int32_t p5) {
    kind = kindCode;
    segmentBits = p3;
    widths[0] = p2;
    widths[1] = p2 - p3 + p4;
    struct Group {
        int s1, s2, s3, w2, w3, q1, q2;
    };
    Group g{};
    switch (kindCode) {
    case 18:
    case 25:
    case 20: g = {23 - p2 - p4, p3 - p2 - p5 + 23, 2 * p3 - p2 + 23, p2 - 2 * p3 + p5, p2 - 3 * p3, p3, p3}; break;
    case 19:
        g = {23 - p2 - p4, p3 - p2 - p5 + 24, 2 * p3 - p2 + 25, p2 - 2 * p3 + p5 - 1, p2 - 3 * p3 - 2, p3 + 1, p3 + 1};
        break;
    case 21:
        g = {29 - p2 - p4, p3 - p2 - p5 + 25, 2 * p3 - p2 + 27, p2 - 2 * p3 + p5 - 2, p2 - 3 * p3 - 4, p3 + 2, p3 + 2};
        break;
    case 22:
    case 27:
        g = {24 - p2 - p4, p3 - p2 - p5 + 25, 2 * p3 - p2 + 25, p2 - 2 * p3 + p5 - 1, p2 - 3 * p3 - 1, p3 + 1, p3};
        break;
    case 23:
    case 24:
        g = {24 - p2 - p4, p3 - p2 - p5 + 25, 2 * p3 - p2 + 27, p2 - 2 * p3 + p5 - 1, p2 - 3 * p3 - 3, p3 + 1, p3 + 2};
        break;
    default:
        g = {24 - p2 - p4, p3 - p2 - p5 + 23, 2 * p3 - p2 + 22, p2 - 2 * p3 + p5 + 1, p2 - 3 * p3 + 2, p3 - 1, p3 - 1};
        break;
    }
    shifts = {g.s1, g.s2, g.s3};
    widths[2] = g.w2;
    widths[3] = g.w3;
    segmentCounts = {p3, g.q1, g.q2};
    segmentMask = LowMask(static_cast<unsigned>(p3)) << (23 - p3);
    segmentShift = 23 - p3;
}

// Fits the cubic through f at the interpolation points of each segment of [from, from + segments * width).
void AluEmu::FitCoefficients(Coefficients& table, uint32_t segments, double (*f)(double), double from, double width) {
    for (uint32_t k = 0; k < segments; ++k) {
        // Solves the 4 x 4 system of the monomials at the nodes by elimination.
        double m[4][5];
        for (int i = 0; i < 4; ++i) {
            double t = kNodes[i];
            m[i][0] = 1;
            m[i][1] = t;
            m[i][2] = t * t;
            m[i][3] = t * t * t;
            m[i][4] = f(from + (k + t) * width);
        }
        for (int col = 0; col < 4; ++col) {
            for (int row = col + 1; row < 4; ++row) {
                double factor = m[row][col] / m[col][col];
                for (int j = col; j < 5; ++j) {
                    m[row][j] -= factor * m[col][j];
                }
            }
        }
        double c[4];
        for (int row = 3; row >= 0; --row) {
            double sum = m[row][4];
            for (int j = row + 1; j < 4; ++j) {
                sum -= m[row][j] * c[j];
            }
            c[row] = sum / m[row][row];
        }
        auto fixed = [](double v) { return static_cast<int64_t>(std::nearbyint(std::ldexp(v, kCoefBits))); };
        table.c0[k] = fixed(c[0]);
        table.c1[k] = fixed(c[1]);
        table.c2[k] = fixed(c[2]);
        table.c3[k] = fixed(c[3]);
    }
}

void AluEmu::InitTables() {
    struct Row {
        int32_t kind, p2, p3, p4, p5;
    };
    // Kind 20 is built with the others and read by no operation.
    constexpr Row kRows[] = {
        {18, 26, 5, 0, 0}, {17, 26, 6, 0, 0}, {19, 26, 5, -1, 0}, {20, 25, 5, 0, 0},
        {21, 29, 5, 0, 0}, {22, 26, 5, 1, 1}, {24, 25, 4, -1, 0}, {23, 25, 4, -1, 0},
        {25, 26, 5, 0, 0}, {26, 26, 6, 0, 0}, {27, 26, 5, 1, 1},
    };
    for (size_t i = 0; i < std::size(kRows); ++i) {
        tables_[i].Init(kRows[i].kind, kRows[i].p2, kRows[i].p3, kRows[i].p4, kRows[i].p5);
    }
}

const AluEmu::CoefficientTables& AluEmu::FittedCoefficients() {
    static const CoefficientTables kTables = [] {
        NearestHostRounding nearest;
        CoefficientTables tables{};
        auto of = [&](Family family) -> Coefficients& { return tables[ToUnderlying(family)]; };
        FitCoefficients(of(Family::Rcp), 32, Reciprocal, 1, 1.0 / 32);
        FitCoefficients(of(Family::Rsq), 32, ReciprocalSqrt, 1, 1.0 / 32);
        FitCoefficients(of(Family::Sqrt), 32, SquareRoot, 1, 1.0 / 32);
        // The odd powers of two: v = 2m in [2, 4), in segments 32 to 63, fitted in the logarithm's place first.
        for (Family family : {Family::Rsq, Family::Sqrt}) {
            FitCoefficients(of(Family::Log), 32, family == Family::Rsq ? ReciprocalSqrt : SquareRoot, 2, 2.0 / 32);
            Coefficients& target = of(family);
            const Coefficients& from = of(Family::Log);
            for (int k = 0; k < 32; ++k) {
                target.c0[32 + k] = from.c0[k];
                target.c1[32 + k] = from.c1[k];
                target.c2[32 + k] = from.c2[k];
                target.c3[32 + k] = from.c3[k];
            }
        }
        FitCoefficients(of(Family::Log), 32, Log2, 1, 1.0 / 32);
        FitCoefficients(of(Family::LogAbove), 32, Log2OverU, 0, 1.0 / 1024);
        FitCoefficients(of(Family::LogBelow), 32, Log2BelowOverW, 0, 1.0 / 2048);
        FitCoefficients(of(Family::Exp), 32, Exp2, 0, 1.0 / 32);
        FitCoefficients(of(Family::Sine), 32, SineOverR, 0, 1.0 / 256);
        FitCoefficients(of(Family::Cosine), 32, Cosine, 0, 1.0 / 256);
        return tables;
    }();
    return kTables;
}

int64_t AluEmu::ApproxPolynomial(Family family, uint32_t segment, uint32_t t) const {
    const Coefficients& c = coefficients_[ToUnderlying(family)];
    const int64_t position = t;
    int64_t acc = c.c3[segment];
    acc = c.c2[segment] + ((acc * position) >> kPositionBits);
    acc = c.c1[segment] + ((acc * position) >> kPositionBits);
    acc = c.c0[segment] + ((acc * position) >> kPositionBits);
    return acc;
}

uint32_t AluEmu::FixedToF32(bool sign, uint64_t value, int64_t scale, bool f16Result) {
    exceptions |= kInexact;
    if (value == 0) {
        return sign ? kSign : 0;
    }
    int lead = 63 - std::countl_zero(value);
    uint64_t sig = value << (63 - lead);
    if (f16Result && (sig & LowMask<uint64_t>(40)) != 0) {
        // Jamming the lost bits into the last place keeps the later rounding to f16 off false ties.
        sig = (sig & ~LowMask<uint64_t>(40)) | uint64_t{1} << 40;
    }
    return RoundWideToF32(sign, 127 + lead + scale, sig, false);
}

uint64_t AluEmu::FixedToF64(bool sign, uint64_t value, int64_t scale) {
    exceptions |= kInexact;
    if (value == 0) {
        return sign ? uint64_t{1} << 63 : 0;
    }
    int lead = 63 - std::countl_zero(value);
    return RoundWideToF64(sign, 1023 + lead + scale, value << (63 - lead), false);
}

// The families. Each takes a normal, finite, non-zero input unless it says otherwise.

uint32_t AluEmu::ApproxRcp(uint32_t x, const ApproxTable& table, bool f16Result) {
    const bool sign = (x & kSign) != 0;
    const int e = static_cast<int>((x & kExp) >> 23);
    if ((x & ~kSign) > kExp) {
        return x;
    }
    if ((x & ~kSign) > 0x7E800000 && !f32DenormOut) {
        return x & kSign;
    }
    if ((x & ~kSign) == 0) {
        exceptions |= kOverflow;
        return (x & kSign) | kExp;
    }
    // A denormal is normalised; its reciprocal may overflow, which the rounding reports.
    int exp = e;
    uint32_t mant = x & kMant;
    if (exp == 0) {
        exp = 1;
        while (!(mant & 0x800000)) {
            mant <<= 1;
            --exp;
        }
        mant &= kMant;
    }
    if (mant == 0) {
        // A power of two has an exact reciprocal.
        return RoundWideToF32(sign, 254 - exp, uint64_t{1} << 63, false);
    }
    const uint32_t segment = (mant & table.segmentMask) >> table.segmentShift;
    const uint32_t t = (mant & LowMask(static_cast<unsigned>(table.segmentShift)))
                       << (kPositionBits - table.segmentShift);
    int64_t fraction = ApproxPolynomial(Family::Rcp, segment, t);
    uint64_t value = static_cast<uint64_t>(fraction + (int64_t{1} << kCoefBits));
    return FixedToF32(sign, value, 253 - exp - 127 - kCoefBits, f16Result);
}

// The mantissa and the parity of the power of two select one of 64 segments.
static void SplitForRoot(uint32_t x, uint32_t& segment, uint32_t& t, int& half) {
    const int e = static_cast<int>((x & kExp) >> 23) - 127;
    const bool odd = (e & 1) != 0;
    const uint32_t mant = x & kMant;
    segment = (odd ? 32 : 0) + (mant >> 18);
    t = (mant & LowMask(18)) << (kPositionBits - 18);
    half = (e - (odd ? 1 : 0)) / 2;  // x = v * 4^half with v in [1, 4).
}

uint32_t AluEmu::ApproxRsq(uint32_t x, const ApproxTable& table, bool f16Result) {
    (void)table;
    if ((x & ~kSign) > kExp) {
        return x;
    }
    if ((x & kExp) == 0) {
        return (x & kSign) | kExp;
    }
    if (x & kSign) {
        return 0xFFC00000;
    }
    if (x == kExp) {
        return 0;
    }
    uint32_t segment, t;
    int half;
    SplitForRoot(x, segment, t, half);
    if (segment == 0 && t == 0) {
        return static_cast<uint32_t>(127 - half) << 23;
    }
    uint64_t value = static_cast<uint64_t>(ApproxPolynomial(Family::Rsq, segment, t) + (int64_t{1} << kCoefBits));
    return FixedToF32(false, value, -half - 1 - kCoefBits, f16Result);
}

uint32_t AluEmu::ApproxSqrt(uint32_t x, const ApproxTable& table, bool f16Result) {
    (void)table;
    if ((x & ~kSign) > kExp) {
        return x;
    }
    if ((x & ~kSign) == 0) {
        return x;
    }
    if (x & kSign) {
        return 0xFFC00000;
    }
    if (x == kExp) {
        return x;
    }
    uint32_t segment, t;
    int half;
    SplitForRoot(x, segment, t, half);
    if (segment == 0 && t == 0) {
        return static_cast<uint32_t>(127 + half) << 23;
    }
    uint64_t value = static_cast<uint64_t>(ApproxPolynomial(Family::Sqrt, segment, t) + (int64_t{1} << kCoefBits));
    return FixedToF32(false, value, half - kCoefBits, f16Result);
}

uint32_t AluEmu::ApproxLog2(uint32_t x, const ApproxTable& table, bool f16Result) {
    const int expField = static_cast<int>((x & kExp) >> 23);
    if (expField == 255) {
        return kExp;
    }
    if (expField == 0) {
        return 0xFF800000;
    }
    if (x == 0x3F800000) {
        return 0;
    }
    const uint32_t mant = x & kMant;
    const int e = expField - 127;
    if (mant == 0) {
        // An exact integer.
        uint32_t magnitude = static_cast<uint32_t>(std::abs(e));
        return CvtInt32ToF32(magnitude, false) | (e < 0 ? kSign : 0);
    }
    // Beside 1.0 the result is u * log2(1 + u) / u, which keeps its relative accuracy as u goes to zero.
    if (e == 0 && mant < (1u << 18)) {
        uint32_t segment = mant >> 13, t = (mant & LowMask(13)) << 11;
        uint64_t h = static_cast<uint64_t>(ApproxPolynomial(Family::LogAbove, segment, t));
        return FixedToF32(false, mant * h, -23 - kCoefBits, f16Result);
    }
    if (e == -1 && mant >= kMant + 1 - (1u << 18)) {
        // x = 1 - w with w = (2^23 - mant) 2^-24, in segments of 2^-11.
        uint32_t w = (kMant + 1) - mant;
        uint32_t segment = w >> 13, t = (w & LowMask(13)) << 11;

        if (segment > 31) {
            segment = 31;
            t = LowMask(24);
        }
        uint64_t h = static_cast<uint64_t>(ApproxPolynomial(Family::LogBelow, segment, t));
        return FixedToF32(true, w * h, -24 - kCoefBits, f16Result);
    }
    const uint32_t segment = (mant & table.segmentMask) >> table.segmentShift;
    const uint32_t t = (mant & LowMask(static_cast<unsigned>(table.segmentShift)))
                       << (kPositionBits - table.segmentShift);
    int64_t fraction = ApproxPolynomial(Family::Log, segment, t);
    int64_t total = (int64_t{e} << kCoefBits) + fraction;
    bool negative = total < 0;
    return FixedToF32(negative, static_cast<uint64_t>(negative ? -total : total), -kCoefBits, f16Result);
}

uint32_t AluEmu::ApproxExp2(uint32_t x, const ApproxTable& table, bool f16Result) {
    (void)table;
    const bool negative = (x & kSign) != 0;
    const uint32_t magnitude = x & ~kSign;
    if (!negative && magnitude >= 0x43000000) {
        exceptions |= kOverflowInexact;
        return kExp;
    }
    if (negative && magnitude > 0x42FC0000) {
        exceptions |= kFlushedTiny;
        return 0;
    }
    if (magnitude < 0x33800000) {
        exceptions |= kInexact;
        return 0x3F800000;
    }
    // x in fixed point with 29 fraction bits; what falls below is lost.
    const int e = static_cast<int>(magnitude >> 23) - 127;
    const uint64_t sig = (magnitude & kMant) | 0x800000;
    const int shift = e + 29 - 23;
    uint64_t fixed = shift >= 0 ? sig << shift : sig >> -shift;
    const bool lost = shift < 0 && (sig & LowMask<uint64_t>(static_cast<unsigned>(-shift))) != 0;
    int64_t integer = static_cast<int64_t>(fixed >> 29);
    uint32_t fraction = static_cast<uint32_t>(fixed & LowMask(29));
    if (fraction != 0 || lost) {
        exceptions |= kInexact;
    }
    if (negative) {
        integer = -integer;
        if (fraction != 0) {
            --integer;
            fraction = (1u << 29) - fraction;
        }
    }
    if (integer < -126) {
        exceptions |= kFlushedTiny;
        return 0;
    }
    if (fraction == 0) {
        return static_cast<uint32_t>(integer + 127) << 23;
    }
    uint32_t segment = fraction >> 24, t = fraction & LowMask(24);
    uint64_t value = static_cast<uint64_t>(ApproxPolynomial(Family::Exp, segment, t) + (int64_t{1} << kCoefBits));
    return FixedToF32(false, value, integer - kCoefBits, f16Result);
}

uint32_t AluEmu::ApproxSinCos(uint32_t x, const ApproxTable& table, bool cosine, bool f16Result) {
    (void)table;
    const uint32_t magnitude = x & ~kSign;
    if (magnitude >= 0x43800000) {
        exceptions = kInvalid;
        return cosine ? 0x3F800000 : 0;
    }
    // The fraction of |x| in 2^-56 units of a revolution; bits below are lost only for tiny x, where they do not
    // change the result.
    const int e = static_cast<int>(magnitude >> 23) - 127;
    const uint64_t sig = (magnitude & kMant) | (magnitude >> 23 ? 0x800000 : 0);
    const int shift = e + 56 - 23;
    uint64_t fraction = shift >= 64 ? 0 : shift >= 0 ? sig << shift : shift > -64 ? sig >> -shift : 0;
    if (shift < 0 && (sig & LowMask<uint64_t>(static_cast<unsigned>(std::min(-shift, 63)))) != 0) {
        exceptions |= kInexact;
    }
    fraction &= LowMask<uint64_t>(56);
    const uint32_t octant = static_cast<uint32_t>(fraction >> 53);
    uint64_t position = fraction & LowMask<uint64_t>(53);  // Within the octant, in 2^-56 units.
    if (octant & 1) {
        position = (uint64_t{1} << 53) - position;
    }
    // Which function of the reduced angle, and the sign of the result.
    const bool sineNear = cosine ? octant == 1 || octant == 2 || octant == 5 || octant == 6
                                 : octant == 0 || octant == 3 || octant == 4 || octant == 7;
    bool negative = cosine ? octant >= 2 && octant <= 5 : octant >= 4;
    if (!cosine && (x & kSign)) {
        negative = !negative;
    }
    if (position == 0) {
        return sineNear ? 0 : (negative ? kSign : 0) | 0x3F800000;
    }
    // Segments of 2^-8 revolutions = 2^48 units; t in 2^-24 of a segment.
    uint32_t segment = static_cast<uint32_t>(position >> 48);
    uint32_t t = static_cast<uint32_t>((position >> 24) & LowMask(24));
    if (segment > 31) {
        segment = 31;
        t = LowMask(24);
    }
    if (sineNear) {
        // r * 8 * sin(2 pi r) / (8 r), with r = position 2^-56.
        uint64_t s = static_cast<uint64_t>(ApproxPolynomial(Family::Sine, segment, t));
        // r keeps 28 bits, which the result's precision does not reach.
        const int lead = 63 - std::countl_zero(position);
        const uint64_t r = lead > 27 ? position >> (lead - 27) : position << (27 - lead);
        return FixedToF32(negative, r * s, (lead - 27) - 56 - kCoefBits + 3, f16Result);
    }
    uint64_t c = static_cast<uint64_t>(ApproxPolynomial(Family::Cosine, segment, t));
    return FixedToF32(negative, c, -kCoefBits, f16Result);
}

// A double's unbiased exponent and 52-bit mantissa field, a denormal normalised.
static void NormaliseF64(uint64_t x, int& e, uint64_t& mant) {
    e = static_cast<int>((x >> 52) & 0x7FF) - 1023;
    mant = x & ((uint64_t{1} << 52) - 1);
    if (e == -1023) {
        e = -1022;
        while (!(mant >> 52)) {
            mant <<= 1;
            --e;
        }
        mant &= (uint64_t{1} << 52) - 1;
    }
}

uint64_t AluEmu::ApproxRcpF64(uint64_t x) {
    const bool sign = (x >> 63) != 0;
    if (((x >> 52) & 0x7FF) == 0x7FF) {
        return (x & ((uint64_t{1} << 52) - 1)) ? 0xFFF8000000000000 : sign ? uint64_t{1} << 63 : 0;
    }
    int unbiased;
    uint64_t mant;
    NormaliseF64(x, unbiased, mant);
    const int e = unbiased + 1023;  // May be below 1 for a denormal.
    if (mant == 0) {
        // A power of two has an exact reciprocal, which may overflow or be a denormal.
        return RoundWideToF64(sign, 2046 - e, uint64_t{1} << 63, false);
    }
    const uint32_t segment = static_cast<uint32_t>(mant >> 47);
    const uint32_t t = static_cast<uint32_t>((mant >> 23) & LowMask(24));
    uint64_t value = static_cast<uint64_t>(ApproxPolynomial(Family::Rcp, segment, t) + (int64_t{1} << kCoefBits));
    return FixedToF64(sign, value, 2045 - e - 1023 - kCoefBits);
}

static void SplitForRootF64(uint64_t x, uint32_t& segment, uint32_t& t, int& half) {
    int e;
    uint64_t mant;
    NormaliseF64(x, e, mant);
    const bool odd = (e & 1) != 0;
    segment = (odd ? 32 : 0) + static_cast<uint32_t>(mant >> 47);
    t = static_cast<uint32_t>((mant >> 23) & LowMask(24));
    half = (e - (odd ? 1 : 0)) / 2;
}

uint64_t AluEmu::ApproxRsqF64(uint64_t x) {
    if ((x >> 63) || ((x >> 52) & 0x7FF) == 0x7FF) {
        return x == uint64_t{0x7FF} << 52 ? 0 : 0xFFF8000000000000;
    }
    uint32_t segment, t;
    int half;
    SplitForRootF64(x, segment, t, half);
    if (segment == 0 && t == 0 && (x & LowMask<uint64_t>(23)) == 0 && ((x >> 52) & 0x7FF) != 0) {
        return static_cast<uint64_t>(1023 - half) << 52;
    }
    uint64_t value = static_cast<uint64_t>(ApproxPolynomial(Family::Rsq, segment, t) + (int64_t{1} << kCoefBits));
    return FixedToF64(false, value, -half - 1 - kCoefBits);
}

uint64_t AluEmu::ApproxSqrtF64(uint64_t x) {
    if ((x >> 63) || ((x >> 52) & 0x7FF) == 0x7FF) {
        return x == uint64_t{0x7FF} << 52 ? x : 0xFFF8000000000000;
    }
    uint32_t segment, t;
    int half;
    SplitForRootF64(x, segment, t, half);
    if (segment == 0 && t == 0 && (x & LowMask<uint64_t>(23)) == 0 && ((x >> 52) & 0x7FF) != 0) {
        return static_cast<uint64_t>(1023 + half) << 52;
    }
    uint64_t value = static_cast<uint64_t>(ApproxPolynomial(Family::Sqrt, segment, t) + (int64_t{1} << kCoefBits));
    return FixedToF64(false, value, half - kCoefBits);
}

// The entries.

uint64_t AluEmu::EvalTranscendental(uint32_t index, bool f16Result, uint64_t input) {
    const uint32_t x = Low32(input);
    switch (index) {
    case 0: return ApproxLog2(x, tables_[2], f16Result);
    case 1: return ApproxExp2(x, tables_[4], f16Result);
    case 2: return ApproxRcp(x, tables_[0], f16Result);
    case 3: return ApproxRsq(x, tables_[1], f16Result);
    case 4: return ApproxSinCos(x, tables_[7], false, f16Result);
    case 5: return ApproxSinCos(x, tables_[6], true, f16Result);
    case 6: return ApproxSqrt(x, tables_[5], f16Result);
    case 7: return ApproxRcpF64(input);
    case 8: return ApproxRsqF64(input);
    case 9: return ApproxSqrtF64(input);
    default: return 0xFFF8000000000000;
    }
}

void AluEmu::Log2Entry(uint32_t& out, uint32_t x, bool f16Result) {
    out = Low32(EvalTranscendental(0, f16Result, x));
}

void AluEmu::Exp2Entry(uint32_t& out, uint32_t x, bool f16Result) {
    out = Low32(EvalTranscendental(1, f16Result, x));
}

void AluEmu::RcpEntry(uint32_t& out, uint32_t x, bool f16Result) {
    const uint32_t e = (x & kExp) >> 23;
    // The reciprocal is below the normal range; with denormal results kept it is computed.
    if (!f32DenormOut && (e == 255 || e == 254 || (e == 253 && (x & kMant) != 0))) {
        exceptions |= kFlushedTiny;
        out = x & kSign;
        return;
    }
    if ((x & ~kSign) == 0x3F800000) {
        out = x;
        return;
    }
    out = Low32(EvalTranscendental(2, f16Result, x));
}

void AluEmu::RsqEntry(uint32_t& out, uint32_t x, bool f16Result) {
    out = Low32(EvalTranscendental(3, f16Result, x));
}

void AluEmu::SinEntry(uint32_t& out, uint32_t x, bool f16Result) {
    if ((x & ~kSign) < 0x39C00000) {
        constexpr uint32_t kHardwareTwoPi = 0x40C90FD5;
        out = FmaF32(x, kHardwareTwoPi, kSign, true, false);
        exceptions |= kInexact;
        return;
    }
    out = Low32(EvalTranscendental(4, f16Result, x));
}

void AluEmu::CosEntry(uint32_t& out, uint32_t x, bool f16Result) {
    out = Low32(EvalTranscendental(5, f16Result, x));
}

void AluEmu::SqrtEntry(uint32_t& out, uint32_t x, bool f16Result) {
    out = Low32(EvalTranscendental(6, f16Result, x));
}

static uint64_t FlushTinyF64(AluEmu& emu, uint64_t r) {
    if (((r >> 52) & 0x7FF) == 0 && (r & LowMask<uint64_t>(52)) != 0 && !emu.f64DenormOut) {
        emu.exceptions |= kFlushedTiny;
        return r & uint64_t{1} << 63;
    }
    return r;
}

uint64_t AluEmu::RcpEntryF64(uint64_t x) {
    return FlushTinyF64(*this, EvalTranscendental(7, false, x));
}

uint64_t AluEmu::RsqEntryF64(uint64_t x) {
    return FlushTinyF64(*this, EvalTranscendental(8, false, x));
}

uint64_t AluEmu::SqrtEntryF64(uint64_t x) {
    return FlushTinyF64(*this, EvalTranscendental(9, false, x));
}

AluEmu::AluEmu(const McIsa& isa, ScCompiler* compiler)
    : isa_(isa), compiler_(compiler), coefficients_(FittedCoefficients()) {
    InitTables();
}

}  // namespace yub::sc
