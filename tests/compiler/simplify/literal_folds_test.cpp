// Shaders of literals alone store the same words when the simplifier folds them as when the GPU computes them: the
// folds give the GPU's NaNs, its rounding and its handling of denormals, or leave the operation to it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/checker/trial.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Runs each table row as a one-thread compute shader on four generations, compiled once at level 0
// and once at level 1, and compares the four words that it stores. ShaderOf expands a row's
// operand names and wraps the body in a shader, dxbc::Assemble turns the text into tokens, and
// StoredWords compiles and runs them. The level 0 words are the reference, so no row lists
// expected values. One flag, shared by the whole run, gathers whether some compile met a part that
// is not built, and decides at the end whether the test is skipped.
constexpr uint32_t kGenerations[] = {13, 14, 15, 16};

// One row of the table. A body may write r0, r1 and r2, the three temporaries that the shader
// declares, but only what it leaves in r1 is stored and compared.
struct Case {
    // Labels the failure messages of the row through SCOPED_TRACE.
    const char* name;
    // Computes r1 from literals.
    const char* body;
};

// Names of the edge operands in the cases: signed zeros, the smallest denormals, infinities, a quiet and a signalling
// NaN, and INT_MIN.
constexpr std::pair<std::string_view, std::string_view> kEdgeOperands[] = {
    {"$pz", "0"},
    {"$nz", "0x80000000"},
    {"$dn", "0x00000001"},
    {"$ndn", "0x80000001"},
    {"$inf", "0x7F800000"},
    {"$ninf", "0xFF800000"},
    {"$qnan", "0x7FC12345"},
    {"$snan", "0x7F800001"},
    {"$imin", "0x80000000"},
};

// An operand lines up with the channels written: an instruction that writes r1.zw reads the last
// two components of its literals, so the zeros before them are padding. Several rows sit where a
// fold on the host could easily differ. 0x01000001 is 2^24 + 1, which a 32-bit float cannot hold,
// so its conversion has to round. A shift uses the low five bits of its count, so 33 shifts by 1
// and l(-1) becomes 0xFFFFFFFE, while 32 leaves the value as it was.
constexpr Case kCases[] = {
    {"AddZeros", "add r1, l($pz, $nz, $nz, $dn), l($nz, $nz, $pz, $pz)"},
    {"AddSpecials", "add r1, l($inf, $qnan, $snan, 1.5), l($ninf, 1.0, 1.0, $ndn)"},
    {"MulZeros", "mul r1, l($nz, $pz, $nz, 2.0), l($inf, $qnan, $dn, $nz)"},
    {"MulSpecials", "mul r1, l($snan, 1e30, $dn, 1e-30), l(1.0, 1e30, 1.0, 1e-20)"},
    {"MadZeros", "mad r1, l($nz, $pz, 2.0, $dn), l($qnan, $inf, 3.0, 1.0), l(1.5, $nz, $nz, 0)"},
    {"MadSpecials", "mad r1, l($inf, 1e20, 1e-20, 3.0), l(0, 1e20, 1e-20, 0.5), l(1.0, $ninf, 0, $qnan)"},
    {"MinMax",
     "min r1.xy, l($pz, $qnan, 0, 0), l($nz, 1.0, 0, 0); max r1.zw, l(0, 0, $nz, $dn), "
     "l(0, 0, $pz, 0)"},
    {"Fraction", "frc r1, l(-0.25, $nz, $inf, -1e-20)"},
    {"Rounding", "round_ni r1.x, l(-0.5); round_pi r1.y, l($nz); round_z r1.z, l(-2.5); round_ne r1.w, l(2.5)"},
    {"ExpLog", "exp r1.xy, l($nz, -3.0, 0, 0); log r1.zw, l(0, 0, 1.0, $pz)"},
    {"ExpLogEdges", "exp r1.xy, l(-140.0, $inf, 0, 0); log r1.zw, l(0, 0, 8.0, -4.0)"},
    {"Reciprocals", "rcp r1, l($nz, $pz, 4.0, $dn)"},
    {"Roots", "rsq r1.xy, l(1.0, 0.25, 0, 0); sqrt r1.zw, l(0, 0, -4.0, $nz)"},
    {"SineCosine", "sincos r1.xy, r1.zw, l($pz, $nz, 0, 0)"},
    {"Division", "div r1, l(1.0, $pz, $inf, 1.0), l(3.0, $pz, $inf, $nz)"},
    {"FloatToInt", "ftoi r1, l(-2.5, 3e9, $qnan, -3e9)"},
    {"FloatToUint", "ftou r1, l(4294967296.0, $nz, -1.0, 3.75)"},
    {"IntToFloat", "itof r1.xy, l($imin, 0x01000001, 0, 0); utof r1.zw, l(0, 0, 0xFFFFFFFF, 0x01000001)"},
    {"FloatCompares",
     "eq r1.x, l($pz), l($nz); ne r1.y, l($qnan), l($qnan); lt r1.z, l($dn), l(0); "
     "ge r1.w, l($ninf), l($ninf)"},
    {"IntCompares",
     "ieq r1.x, l($imin), l($imin); ilt r1.y, l($imin), l(0); ult r1.z, l(0), l($imin); "
     "ige r1.w, l(-1), l(0)"},
    {"Selects", "movc r1, l(0, 1, $nz, 0xFFFFFFFF), l(1, 2, 3, 4), l(5, 6, 7, 8)"},
    {"Bitwise",
     "and r1.x, l(0xF0F0F0F0), l(0xFFFFFFFF); or r1.y, l(0), l($imin); xor r1.z, l(-1), l(0x12345678); "
     "not r1.w, l(0)"},
    {"Shifts",
     "ishl r1.x, l(3), l(31); ishr r1.y, l($imin), l(31); ushr r1.z, l($imin), l(32); "
     "ishl r1.w, l(5), l(0)"},
    {"IntArithmetic",
     "iadd r1.x, l(0x7FFFFFFF), l(1); imul null, r1.y, l($imin), l(-1); ineg r1.z, l($imin); "
     "umul null, r1.w, l(0x10000), l(0x10000)"},
    {"IntExtremes",
     "imax r1.x, l($imin), l(1); imin r1.y, l($imin), l(1); umax r1.z, l($imin), l(1); "
     "umin r1.w, l($imin), l(1)"},
    {"UnsignedDivision",
     "udiv r1.xy, r2.xy, l(7, 0xFFFFFFFF, 0, 0), l(0xFFFFFFFF, 0x80000001, 0, 0); "
     "udiv r1.zw, null, l(0, 0, 100, 5), l(0, 0, 0, 641)"},
    {"DivisionByZero",
     "udiv r1.xy, r2.xy, l(7, 0, 0, 0), l(0, 0, 0, 0); udiv r1.zw, null, l(0, 0, 9, 1), l(0, 0, 1, 0)"},
    {"CarriesAndHighWords",
     "uaddc r1.x, r2.x, l(0xFFFFFFFF), l(1); usubb r1.y, r2.y, l(1), l(2); umul r1.z, null, l($imin), l(6); "
     "imul r1.w, null, l($imin), l(-1)"},
    {"IntMultiplyAdds",
     "imad r1.xy, l($imin, 0x10000, 0, 0), l(-1, 0x10000, 0, 0), l(5, 7, 0, 0); umad r1.zw, "
     "l(0, 0, 0xFFFFFFFF, 3), l(0, 0, 2, 0x55555556), l(0, 0, 3, 1)"},
    {"FieldEdges",
     "ibfe r1.x, l(31), l(1), l($imin); ubfe r1.y, l(0), l(31), l(-1); ubfe r1.z, l(1), l(31), l($imin); "
     "ibfe r1.w, l(32), l(0), l($imin)"},
    {"ShiftEdges",
     "ishr r1.x, l($imin), l(32); ushr r1.y, l(-1), l(31); ishl r1.z, l(-1), l(33); ushr r1.w, l(5), l(0)"},
    {"BitCounts",
     "countbits r1.x, l(0xF0F0); firstbit_hi r1.y, l($imin); firstbit_lo r1.z, l(0); "
     "firstbit_shi r1.w, l(-2)"},
    {"BitFields",
     "ubfe r1.x, l(8), l(28), l(0x80000000); ibfe r1.y, l(8), l(28), l(0x80000000); "
     "bfrev r1.z, l(1); bfi r1.w, l(4), l(8), l(0xF), l(0xFFFFFFFF)"},
    {"DotProducts",
     "dp2 r1.x, l(0, 1.0, 0, 0), l($inf, 3.0, 0, 0); dp3 r1.y, l(1.0, 2.0, 3.0, 0), "
     "l($nz, 0.5, $dn, 0); dp4 r1.z, l(1.0, 1.0, 1.0, 1.0), l(1e30, 1e30, -1e30, -1e30); "
     "dp4 r1.w, l(2.0, 2.0, 2.0, 2.0), l(0.25, 0.5, 1.0, 2.0)"},
    // Doubles from pairs of words, low word first: the smallest denormal, a NaN, 2.0, -0.0 and 3e9.
    {"Doubles",
     "mov r0, l(0x00000001, 0, 0, 0x7FF80000); mov r2, l(0, 0x40000000, 0, 0x80000000); "
     "dadd r1.xy, r0.xyxy, r0.xyxy; dmax r1.zw, r0.zwzw, r2.xyxy"},
    {"DoubleProductsAndMinima",
     "mov r0, l(0, 0, 0, 0x80000000); mov r2, l(0, 0x7FF80000, 0, 0x40000000); "
     "dmul r1.xy, r2.xyxy, r2.zwzw; dmin r1.zw, r0.zwzw, r0.xyxy"},
    {"DoubleConversions",
     "mov r0, l(0xC0000000, 0x41E65A0B, 0, 0x80000000); dtoi r1.x, r0.xyxy; dtou r1.y, r0.zwzw; "
     "dtof r1.z, r0.xyxy; dtou r1.w, r0.xyxy"},
    {"SingleToDouble", "ftod r1.xy, l($nz, 0, 0, 0); ftod r1.zw, l(0, $dn, 0, 0)"},
    // A value against its own negation: the zeros and the NaNs are the instruction's.
    {"NegatedExtremes", "mov r2, l($nz, $qnan, $pz, $nz); max r1.xy, r2.xyxx, -r2.xyxx; min r1.zw, r2.zzzw, -r2.zzzw"},
    {"Saturated",
     "add_sat r1.x, l($qnan), l(0); mul_sat r1.y, l($nz), l(1.0); mad_sat r1.z, l(2.0), l(2.0), "
     "l(-1.0); frc_sat r1.w, l($inf)"},
};

// Builds the shader text of a row. With l($nz, 1.0, 0, 0) in the body, the assembler sees
// l(0x80000000, 1.0, 0, 0).
std::string ShaderOf(const Case& row) {
    std::string body = row.body;
    // The order of the names does not matter: each starts with a dollar sign and none is a prefix
    // of another, so $inf is not found inside $ninf. A new name has to keep to this.
    for (const auto& [name, value] : kEdgeOperands) {
        // The search resumes where the value was just put in, not after it. This ends because no
        // value contains a dollar sign; a value that contained its own name would loop forever.
        for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at)) {
            body.replace(at, name.size(), value);
        }
    }
    // r1 and r2 are cleared first, so a channel that a body does not write stores zero at both
    // levels instead of an undefined word. r0 is not cleared, so a body has to write it before
    // reading it.
    return "cs_5_0; dcl_uav_raw u0; dcl_temps 3; dcl_thread_group 1, 1, 1\n"
           "mov r1, l(0, 0, 0, 0); mov r2, l(0, 0, 0, 0)\n" +
           body + "\nstore_raw u0.xyzw, l(0), r1.xyzw";
}

// What the shader stores, compiled at `level`; empty when the compile meets a part of the compiler that is missing.
std::vector<uint32_t> StoredWords(std::span<const uint32_t> tokens, uint32_t generation, uint32_t level,
                                  bool& notBuilt) {
    try {
        // Both levels take the same default seed, which leaves the level as the only setting that
        // differs between the two runs compared.
        const CheckSettings settings{.generation = generation, .level = level};
        const CompiledShader shader(tokens, settings);
        Trial trial(shader, generation, settings.seed, false);
        RunComputeTrial(trial);
        return trial.GpuWords(0);
    } catch (const CheckResult& result) {
        // The flag is only ever set here, never cleared, so one such compile is remembered through
        // all later rows.
        notBuilt |= result.meetsNotBuilt;
        if (!result.meetsNotBuilt) {
            ADD_FAILURE() << "level " << level << ": " << result.ToString();
        }
        // An empty result tells the caller that there is nothing to compare; the cause is already
        // in the flag or reported as a failure.
        return {};
    }
}

// A row that cannot be compiled does not stop the loop, so the remaining rows and generations are
// still compared.
TEST(LiteralFolds, StoreWhatTheGpuComputes) {
    bool notBuilt = false;
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = dxbc::Assemble(ShaderOf(row));
        for (uint32_t generation : kGenerations) {
            SCOPED_TRACE(generation);
            // Level 0 runs without algebraic simplification, so these words come from the GPU's
            // own arithmetic.
            const std::vector<uint32_t> computed = StoredWords(tokens, generation, 0, notBuilt);
            const std::vector<uint32_t> folded = StoredWords(tokens, generation, 1, notBuilt);
            if (!folded.empty()) {
                // The words are compared as integers, so a zero of the other sign or a NaN with
                // another payload counts as a mismatch, which a comparison of floats would miss or
                // confuse.
                EXPECT_EQ(folded, computed);
            }
        }
    }
    // Skipping comes last so that it hides no mismatch: googletest still reports a test as failed
    // when an expectation failed before the skip.
    if (notBuilt) {
        GTEST_SKIP() << "level 1 meets a part of the compiler that is not built";
    }
}

}  // namespace
}  // namespace yub::test
