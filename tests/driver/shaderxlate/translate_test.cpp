/*
 * Checks the translator instruction by instruction, comparing the printed IL of short DXBC
 * assembly snippets with the expected text. Each test hands a prologue, the options and a list of
 * snippets to one helper, which assembles prologue and snippet together and cuts the prologue's
 * own output off the front. Snippets are translated separately, so numbering of literals from l0
 * and of scratch registers from r4096 starts afresh unless the prologue has used some. The
 * expected text therefore fixes the order of instructions and the choice of registers as well as
 * the operations.
 */
#include <gtest/gtest.h>

#include "tests/support/shaderxlate/translation.h"

namespace yub::test {
namespace {

using enum TranslationFlag;

// A semicolon parts the instructions of both texts.
struct Case {
    // Appended to the prologue after a semicolon, so it may rely on what the prologue declares.
    std::string dxbc;
    // Holds only what the snippet adds, or the whole status text when translation fails. Empty
    // means that the snippet translates but writes nothing.
    std::string il;
};

// The prologue's output must not depend on what follows it, because it is removed by length and
// not by content.
void ExpectTranslations(const std::string& prologue, const TranslationOptions& options,
                        std::initializer_list<Case> cases) {
    const size_t prologueSize = TranslateToText(prologue, options).size();
    for (const auto& [dxbc, il] : cases) {
        std::string text = TranslateToText(prologue + ';' + dxbc, options);
        // A status text replaces the whole output, so it has no prologue to cut, and it may be
        // shorter than prologueSize, which would make substr throw.
        text = text.starts_with("status") ? text : text.substr(prologueSize);
        // Joins the lines with semicolons and drops the last newline: "A\nB\n" becomes "A; B".
        // Each pass removes one newline, so the loop ends.
        for (size_t end; (end = text.find('\n')) != std::string::npos;) {
            text.replace(end, 1, end + 1 < text.size() ? "; " : "");
        }
        EXPECT_EQ(text, il) << dxbc;
    }
}

// Registers from r4096 up are the translator's scratch space, which is why a shader that names
// r4096 itself is refused. An index that is itself read from indexed memory is first copied to a
// scratch register. The destination of a mov is treated the same way, with its offset added
// beforehand: x2[r0.y + 5] becomes r4096.x = r0.y + 5, then x2[r4096.x]. The imad shows that other
// instructions keep the offset in place. A null destination still needs a register, so the result
// goes to scratch.
TEST(Translate, Operands) {
    ExpectTranslations("gs_5_0", {},
                       {
                           {"mov o1.xz, -|r1.wzyx|", "Mov o1.x_z_, -|r1.wzyx|"},
                           {"mov r0, -l(1, 2, 3, 4)", "DclLiteral l0, 1, 2, 3, 4; Mov r0, -l0"},
                           {"mov oDepth, l(7)", "DclLiteral l0, 7, 7, 7, 7; Mov depth0.x___, l0"},
                           {"mov r0.x, vPrim", "Mov r0.x___, primitiveId0.xxxx"},
                           {"mov r0, x1[r2.y + 3]", "Mov r0, x1[r2.y + 3]"},
                           {"mov r0, v[2][3]", "Mov r0, v[2][3]"},
                           {"mov r0, vicp[r0.x + 1][r1.y]", "Mov r0, inputPoint[r0.x + 1][r1.y]"},
                           {"mov r0, icb[r1.z + 2]", "Mov r0, icb0[r1.z + 2]"},
                           {"mov r0, cb1[x0[3].y + 2]", "Mov r4096.x___, x0[3].yyyy; Mov r0, cb1[r4096.x + 2]"},
                           {"mov o[r0.y], r1", "Mov r4096.x___, r0.yyyy; Mov o0[r4096.x], r1"},
                           {"mov x2[r0.y + 5].w, r1",
                            "DclLiteral l0, 5, 0, 0, 0; AddI32 r4096.x___, r0.yyyy, l0; Mov x2[r4096.x].___w, r1"},
                           {"imad x2[r0.y + 5], r1, r2, r3", "MadI32 x2[r0.y + 5], r1, r2, r3"},
                           {"mov null, r1", "Mov r4096.x___, r1"},
                           {"mov r4096, r1", "status 8"},
                           {"mov r0, t0", "status 8"},
                           {"mov r0.x, vInnerCoverage", "status 8"},
                       });
}

// When the first result would overwrite a source that the second still needs, it waits in scratch:
// imul r0, r1, r0, r1 holds the high half in r4096 until the low half has read r0. Results sent to
// null are not computed, so umul with two nulls writes nothing. Saturation is dropped from iadd.
// For eval_snapped, shifting left and then arithmetically right by 28 sign-extends the low four
// bits, and 0x41800000 is 16.0, so an offset of 15 becomes -1 and then -0.0625.
TEST(Translate, Arithmetic) {
    ExpectTranslations(
        "ps_5_0", {},
        {
            {"add_sat [precise(xy)] r0.xy, r1, r2", "Precise(0x3); AddF32 sat(r0.xy__), r1, r2"},
            {"iadd_sat r0, r1, r2", "AddI32 r0, r1, r2"},
            {"mul r0, r1, r2; div r0, r1, r2", "MulF32(0x1) r0, r1, r2; DivF32(0x2) r0, r1, r2"},
            {"deriv_rtx_fine r0, r1; deriv_rty_coarse r0, r1", "DerivX(0x80) r0, r1; DerivY r0, r1"},
            {"firstbit_hi r0, r1; firstbit_lo r0, r1; firstbit_shi r0, r1",
             "FirstBit(0x1) r0, r1; FirstBit r0, r1; FirstBit(0x2) r0, r1"},
            {"add r0 {min16f}, r1 {min16f}, r2", "AddF32 r0, r1, r2"},
            {"f16tof32 r0, -r1.x; f16tof32 r0, r1", "NegI32 r4096, r1.xxxx; CvtF16ToF32 r0, r4096; CvtF16ToF32 r0, r1"},
            {"imul r0, r1, r0, r1", "MulHiI32 r4096, r0, r1; MulLoI32 r1, r0, r1; Mov r0, r4096"},
            {"udiv null, r1, r2, r3; uaddc r0, null, r2, r3; umul null, null, r2, r3",
             "ModU32 r1, r2, r3; AddI32 r0, r2, r3"},
            {"sincos_sat r0, r1, r2", "SinF32 r4096, r2; CosF32 sat(r1), r2; Mov sat(r0), r4096"},
            {"usubb [precise(x)] r0.x, null, r2, r3",
             "Precise(0xf); NegI32 r4096, r3; Precise(0x1); AddI32 r4097, r2, r4096; Precise(0x1); Mov r0.x___, r4097"},
            {"swapc r0.xy, r1, r2, r3, r4", "Select r4096.xy__, r2, r4, r3; Select r1, r2, r3, r4; Mov r0.xy__, r4096"},
            {"eval_snapped r0, v1, r2",
             "DclLiteral l0, 28, 28, 0, 0; Shl r4096, r2, l0; ShrI32 r4096, r4096, l0; CvtI32ToF32 r4096, r4096; "
             "DclLiteral l1, 0x41800000, 0x41800000, 0, 0; DivF32 r4096, r4096, l1; EvalAtOffset r0, v1, r4096"},
        });
    // With this flag the low-half multiply and the multiply-add use the 24-bit operations; the
    // high half of imul goes to null here, so one instruction is enough.
    ExpectTranslations("ps_5_0", {.flags = Multiply24Bit},
                       {
                           {"umad r0, r1, r2, r3; imul null, r0, r1, r2", "MadU24 r0, r1, r2, r3; MulI24 r0, r1, r2"},
                       });
}

// The second result goes to r1, which also indexes the first destination. Writing r1 first would
// send the first result to another element, so the index is copied to r4096.x at the start and the
// first result is stored last.
TEST(Translate, SecondResultDoesNotMoveTheFirst) {
    // The copy of the index that opens the expected text of the three cases.
    const std::string index = "Mov r4096.x___, r1.xxxx; ";
    ExpectTranslations(
        "cs_5_0", {},
        {
            {"udiv x0[r1.x], r1, r2, r3", index + "DivU32 r4097, r2, r3; ModU32 r1, r2, r3; Mov x0[r4096.x], r4097"},
            {"usubb x0[r1.x], r1, r2, r3",
             index + "NegI32 r4097, r3; AddI32 r4098, r2, r4097; SubBorrow r1, r2, r3; Mov x0[r4096.x], r4098"},
            {"swapc x0[r1.x], r1, r2, r3, r4",
             index + "Select r4097, r2, r4, r3; Select r1, r2, r3, r4; Mov x0[r4096.x], r4097"},
        });
}

// The {min16f} marks matter only under MinPrecision; the arithmetic test has the same kind of add
// without the flag and gets AddF32. Sources of the wrong width are converted before use, such as
// the constant buffer operand, which is read as 32 bits. If the operation itself stays 32-bit, its
// result goes to scratch and is narrowed afterwards, so mov_sat clamps before it converts. A movc
// with one unmarked source widens the marked one, selects at full width and narrows the result. A
// min2_8f mark leaves the operation at full precision.
TEST(Translate, HalfPrecision) {
    ExpectTranslations(
        "ps_5_0", {.flags = MinPrecision},
        {
            {"add r0 {min16f}, r1 {min16f}, cb0[1] {min16f}", "CvtF32ToF16 r4096, cb0[1]; AddF16 r0, r1, r4096"},
            {"eq r0, r1 {min16f}, r2 {min16f}", "CmpEqF16 r0, r1, r2"},
            {"add r0 {min2_8f}, r1, r2", "AddF32 r0, r1, r2"},
            {"mov r0 {min16f}, v1 {min16f}; mov r0 {min16f}, v0 {min16f}", "Mov16 r0, v1; CvtF32ToF16 r0, v0"},
            {"mov r0, v1 {min16f}; mov r0, v0 {min16f}", "CvtF16ToF32 r0, v1; Mov r0, v0"},
            {"mov_sat r0.x {min16f}, r1", "Mov sat(r4096.x___), r1; CvtF32ToF16 r0.x___, r4096"},
            {"utof r0.y {min16f}, r1", "CvtU32ToF32 r4096._y__, r1; CvtF32ToF16 r0._y__, r4096"},
            {"itof r0 {min16f}, r1 {min16i}", "CvtI16ToF16 r0, r1"},
            {"movc r0 {min16f}, r1, r2 {min16f}, r3",
             "CvtF16ToF32 r4097, r2; Select r4096, r1, r4097, r3; CvtF32ToF16 r0, r4096"},
            {"dcl_input_ps linear v1.x {min16f}", "DclInput(0x146) v1.x___"},
        });
}

// A register holds two doubles, xy and zw, so an operation on both is split into one instruction
// per pair, the second with its source swizzle moved along: r1.zwzw. The first half must not
// destroy what the second reads, whether as a source or as an index, as in cb0[r1.x], so such
// results are gathered in r4096 and copied at the end. Immediates keep the low word first: 1.0 is
// 0, 0x3ff00000. A mask with half a pair writes nothing for that pair, so r0.yzw yields only zw
// and r0.xz yields nothing.
TEST(Translate, Doubles) {
    ExpectTranslations(
        "cs_5_0", {},
        {
            {"dadd r0, r1, -r2.zwxy", "AddF64 r0.xy__, r1, -r2.zwxy; AddF64 r0.__zw, r1.zwzw, -r2.xyxy"},
            {"dmov r1, r1.zwxy", "MovF64 r4096.xy__, r1.zwxy; MovF64 r4096.__zw, r1.xyxy; Mov r1, r4096"},
            {"dmov r1, cb0[r1.x]", "MovF64 r4096.xy__, cb0[r1.x]; MovF64 r4096.__zw, cb0[r1.x].zwzw; Mov r1, r4096"},
            {"ftod r0.zw, r1.xyxx", "CvtF32ToF64 r0.__zw, r1.yyyy"},
            {"drcp r0.xy, d(1.0, 2.0)", "DclLiteral l0, 0, 0x3ff00000, 0, 0x40000000; RcpF64(0x2) r0.xy__, l0"},
            {"deq r0.x, r0, r2", "CmpEqF64 r4096.x___, r0, r2; Mov r0.x___, r4096"},
            {"deq r0.x, r1, r2", "CmpEqF64 r0.x___, r1, r2"},
            {"dtof r0.yw, r0.zwxy",
             "CvtF64ToF32 r4096._y__, r0.zwxy; CvtF64ToF32 r4096.___w, r0.xyxy; Mov r0._y_w, r4096"},
            {"dtof oDepth, r0", "CvtF64ToF32 depth0.x___, r0"},
            // A double needs both components of its pair.
            {"dadd r0.xz, r1, r2", ""},
            {"ftod r0.yzw, r1.zwxx", "CvtF32ToF64 r0.__zw, r1.wwww"},
        });
}

// Conditions are reduced to one component, repeated: r1.y becomes r1.yyyy. EndMain is written
// once, before the first label, to part the main program from its subroutines. A hull shader phase
// has no end marker in DXBC, so EndPhase comes from the start of the next phase or the end of the
// program. The instance count, declared after the phase begins, ends up in ForkPhase itself, while
// hs_decls gives no output.
TEST(Translate, ControlFlowAndSections) {
    ExpectTranslations(
        "hs_5_0", {},
        {
            {"if_nz r0.x; breakc_z r0.y; callc_z r1.y, l3",
             "IfNonZero r0.xxxx; BreakIfZero r0.yyyy; CallIfZero r1.yyyy, 3"},
            {"continuec_nz r2.w; retc_z r0.z; discard_nz l(1)",
             "ContinueIfNonZero r2.wwww; ReturnIfZero r0.zzzz; DclLiteral l0, 1, 1, 1, 1; DiscardIfNonZero l0"},
            {"switch r0.x; case l(5)", "Switch r0.xxxx; Case 5"},
            {"sync_uglobal; sync_ugroup_g_t; sync_ugroup", "Sync(0x4); Sync(0x7); Sync(0x4)"},
            {"sync", "Sync"},
            {"ret; label l1; ret; label l2; ret", "Return; EndMain; Label 1; Return; Label 2; Return"},
            {"hs_decls; hs_control_point_phase; hs_fork_phase; dcl_hs_fork_phase_instance_count 3; hs_join_phase",
             "ControlPointPhase; EndPhase; ForkPhase(0x3); EndPhase; JoinPhase; EndPhase"},
            {"abort", "status 8"},
        });
}

// Some declarations write nothing, such as temporaries and sampler s0, whereas s15 is built from a
// literal by MakeDescriptor. The literal follows DclGsInstances, so code of this kind stays behind
// the declaration. An index range is given by its first register and a count but written with both
// ends: o2 with 3 becomes o2 to o4. The vertex index of v[3][1] is left out of the range. Resource
// slots run from t0 to t127, so t128 is refused.
TEST(Translate, Declarations) {
    ExpectTranslations(
        "gs_5_0", SampleOptions(),
        {
            {"dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | skipOptimization",
             "DclGlobalFlags(0x9)"},
            {"dcl_temps 4; dcl_input vThreadID.x; dcl_sampler s0, mode_default", ""},
            {"dcl_sampler s15, mode_default", "DclLiteral l0, 1, 2, 3, 4; MakeDescriptor sampler15, l0"},
            {"dcl_gsinstances 2; dcl_sampler s15",
             "DclGsInstances(0x2); DclLiteral l0, 1, 2, 3, 4; MakeDescriptor sampler15, l0"},
            {"dcl_output o1.xy; dcl_output_siv o0, position", "DclOutput(0x6) o1.xy__; DclOutput o0"},
            {"dcl_indexrange o2.xy 3; dcl_indexrange v[3][1].xy 2", "DclIndexRange o2, o4; DclIndexRange v1, v2"},
            {"dcl_indexableTemp x1[7], 4; dcl_constantbuffer cb2[9]", "DclIndexedTemp x1[7]; DclConstBuffer cb2[9]"},
            {"dcl_inputprimitive patch2; dcl_outputtopology linestrip",
             "DclInputPrimitive(0x6); DclOutputTopology(0x1)"},
            {"dcl_resource_texturecube (unorm,snorm,sint,float) t2", "DclResource(0x402) 0xaca00000"},
            {"dcl_tgsm_structured g1, 4, 16; dcl_uav_structured u2, 8",
             "DclStructuredLds(0x1) 4, 16; DclStructuredUav(0x2) 8"},
            {"dcl_immediateConstantBuffer { {1, 2, 3, 4} }", "DclConstBuffer(0x8000) 4 [1, 2, 3, 4]"},
            {"dcl_resource_raw t128", "status 8"},
        });
}

TEST(Translate, Atomics) {
    // The views are declared here so that their declarations are cut off and the cases show only
    // the atomics.
    const std::string prologue = "cs_5_0; dcl_uav_structured u1, 12; dcl_uav_typed_texture2d (uint,uint,uint,uint) u2";
    // Without range binding, the register number goes straight into the instruction: u1 gives 0x1.
    // The compare-exchange operands keep the DXBC order for group shared memory but are swapped
    // for a view, so r2, r3 becomes r3, r2.
    ExpectTranslations(prologue, SampleOptions(),
                       {
                           {"imm_atomic_cmp_exch r0.x, g2, r1, r2, r3", "LdsCompareExchange(0x2) r0.x___, r1, r2, r3"},
                           {"imm_atomic_cmp_exch r0.x, u1, r1, r2, r3", "UavCompareExchange(0x1) r0.x___, r1, r3, r2"},
                           {"imm_atomic_consume r0.x, u1", "AppendConsume(0x1) r0.x___"},
                           {"atomic_or r0, r1, r2", "status 4"},
                       });
    // With range binding, the register number becomes an index operand in a literal: 1 for u1 and
    // 2 for u2. A plain r register is not a valid target for an atomic in either mode, and u3
    // fails because no view answers to it.
    ExpectTranslations(
        prologue, SampleOptions(RangeBinding),
        {
            {"atomic_umax u1, r1, r2", "DclLiteral l0, 1, 0, 0, 0; UavMaxU32(0x9003) {0x10000, 12} r1, r2, l0"},
            {"atomic_iadd u2, r1, r2", "DclLiteral l0, 2, 0, 0, 0; UavAdd(0x9003) {0, 258} r1, r2, l0"},
            {"imm_atomic_alloc r0.x, u1", "DclLiteral l0, 1, 0, 0, 0; AppendAlloc(0x1003) {7} r0.x___, l0"},
            {"atomic_iadd u3, r1, r2", "status 9"},
        });
    // A counter of a view picked by an index that differs between threads says so, and only a view has a counter.
    ExpectTranslations("cs_5_1; dcl_uav_structured u1[0:3], 12, space=0; dcl_resource_raw t0[0:0], space=0",
                       SampleOptions(RangeBinding),
                       {
                           {"imm_atomic_alloc r0.x, u1[r1.x] {nonuniform}",
                            "Mov r4096.x___, r1.xxxx; AppendAlloc(0x9003) {0x100000, 7} r0.x___, r4096.xxxx"},
                           {"imm_atomic_consume r0.x, t0[0]", "status 4"},
                       });
}

TEST(Translate, ConstantBuffers) {
    // Not const, because the later cases reuse these options with constant buffers moved to
    // memory.
    TranslationOptions options = SampleOptions(RangeBinding);
    ExpectTranslations(
        "ps_5_0", options,
        {
            {"dcl_constantbuffer cb1[8]; mov r0, cb1[4]", "DclConstBuffer cbRange3[1][8]; Mov r0, cbRange3[1][4]"},
            {"dcl_constantbuffer cb16[8]", "status 9"},
        });
    // The offset 16 in the source index has to be added to r1.x in a scratch register before the
    // read, while row 2 stays in the operand.
    const std::string ranged = "dcl_constantbuffer cb0[16:19][8], dynamicIndexed, space=1; mov r0, cb0[r1.x + 16][2].y";
    ExpectTranslations("ps_5_1", options,
                       {
                           {ranged,
                            "DclConstBuffer cbRange4[100][8]; DclLiteral l0, 16, 0, 0, 0; AddI32 r4096.x___, r1.xxxx, "
                            "l0; Mov r0, cbRange4[r4096.x][2].yyyy"},
                       });
    // A read now becomes a load from a structured buffer with a stride of 16 bytes, one row. Row 4
    // and buffer index 1 arrive as literals, the whole row goes to r4096, and the swizzle is
    // applied when that register is read.
    options.constantBuffersInMemory = true;
    ExpectTranslations("ps_5_0", options,
                       {
                           {"dcl_constantbuffer cb1[8]; mov r0, cb1[4].y",
                            "DclStructuredBuffer(0x3) 16; DclLiteral l0, 4, 0, 0, 0; DclLiteral l1, 1, 0, 0, 0; "
                            "BufferLoadStructured(0x1003) {16} r4096, l0, l1; Mov r0, r4096.yyyy"},
                       });
    // Without range binding, cb2 is named by the instruction. The address needs two parts, the row
    // r1.x + 4 in x and a zero in y, which the mask x0__ writes in the same addition. The negation
    // applies to the loaded value, not to the load.
    ExpectTranslations("ps_5_0", {.constantBuffersInMemory = true},
                       {
                           {"mov r0, -cb2[r1.x + 4]",
                            "DclLiteral l0, 4, 4, 4, 4; AddI32 r4097.x0__, r1.xxxx, l0; BufferLoadStructured(0x2) "
                            "r4096, r4097; Mov r0, -r4096"},
                       });
}

// Vertex inputs are fetched by code placed ahead of the shader body. The address is built in
// r4099, with the element index in x and the byte offset in y, then the value is loaded into
// r4096, which replaces the input register.
TEST(Translate, VertexFetch) {
    using enum VertexFormat;
    constexpr auto kPerInstance = InputClassification::PerInstance;
    // Each row gives the input register, the buffer slot, the byte offset and the format, then the
    // classification and step rate. Slot 32 in the last row is one past the last valid slot, so
    // that using v3 fails.
    const InputElement layout[] = {{0, 1, 12, R10G10B10A2Uint},
                                   {1, 1, 0, B8G8R8A8Unorm, kPerInstance, 41},
                                   {2, 5, 0, R11G11B10Float, kPerInstance, 0},
                                   {3, 32, 0, R32Float}};
    // The first user data word is added to the vertex index and the second to the instance index;
    // both are read even if only one is needed.
    const std::string bases = "ReadUserData(0x8000) {0} r4097.x___; ReadUserData(0x8000) {1} r4098.x___; ";
    // The opening when the shader declares neither index itself. If it declares vertex_id, that
    // input is reused and only the instance index is added, as in the first case below.
    const std::string indexes = "DclInput(0xa) v0.x___; DclInput(0xb) v1.x___; " + bases;
    // The two instructions that put an element's byte offset into r4099.y, given the name and
    // value of the literal.
    const auto offset = [](const std::string& literal, const std::string& bytes) {
        return "DclLiteral " + literal + ", " + bytes + ", 0, 0, 0; Mov r4099._y__, " + literal + ".xxxx; ";
    };
    // Components that are not loaded are preset to 0, 0, 0, 1, with an integer 1 from a literal
    // for the Uint format and the swizzle 0001 for the others. The two declarations of v0 are
    // merged into one load of x and z. A step rate of 41 divides the instance index before the
    // base is added, so instance 82 reads element 2 past the base. B8G8R8A8 stores x and z
    // swapped, so v1.xy loads z and y and then reorders them. An input without a layout row, such
    // as v4, is refused.
    ExpectTranslations(
        "vs_5_0", {.inputLayout = layout},
        {
            {"dcl_input v0.x; dcl_input v0.z; dcl_input_sgv v1.y, vertex_id; mov r0, v0",
             "DclInput(0xb) v0.x___; " + bases +
                 "DclRawBuffer(0x81); DclInput(0xa) v1._y__; AddI32 r4099.x___, v1.yyyy, r4097.xxxx; " +
                 offset("l0", "12") +
                 "DclLiteral l1, 0, 0, 0, 1; Mov r4096, l1; BufferLoadStructured(0x8081) {89} r4096.x_z_, r4099; Mov "
                 "r0, r4096"},
            {"dcl_input v1.xy; ret", indexes +
                                         "DclRawBuffer(0x81); DclLiteral l0, 41, 0, 0, 0; DivU32 r4099.x___, v1.xxxx, "
                                         "l0; AddI32 r4099.x___, r4099, r4098.xxxx; " +
                                         offset("l1", "0") +
                                         "Mov r4096, r4096.0001; BufferLoadStructured(0x8081) {26} r4096._yz_, r4099; "
                                         "Mov r4096.xy__, r4096.zyxw; Return"},
            {"dcl_input v3.x; ret", "status 8"},
            {"dcl_input v4.x; ret", "status 7"},
            {"dcl_input v32.x; ret", "status 8"},
        });
    // Fetched inputs lie in separate registers and cannot be indexed, so v[r1.x] starts from zero
    // and selects r4096 if the index equals 2; other indexes leave zero. A step rate of 0 uses the
    // instance base alone, giving the same element to all instances. The slot, 5, is now a literal
    // operand. R11G11B10 has no fourth component, so w keeps the preset 1.
    ExpectTranslations(
        "vs_5_0", {.flags = RangeBinding, .inputLayout = layout, .bindingTable = &SampleBindingTable()},
        {
            {"dcl_input v2; mov r0, v[r1.x]",
             indexes + "DclRawBuffer(0x2); Mov r4099.x___, r4098.xxxx; " + offset("l0", "0") +
                 "Mov r4096, r4096.0001; DclLiteral l1, 5, 0, 0, 0; BufferLoadStructured(0x9002) {118, 0} r4096.xyz_, "
                 "r4099, l1; "
                 "Mov r4100.x___, r1.xxxx; DclLiteral l2, 0, 0, 0, 0; Mov r4101, l2; DclLiteral l3, 2, 2, 2, 2; "
                 "CmpEqI32 r4102, r4100.xxxx, l3; Select r4101, r4102, r4096, r4101; Mov r0, r4101"},
        });
    // With fetching turned off, v4 is an ordinary input and needs no layout row.
    ExpectTranslations("vs_5_0", {.flags = NoVertexFetch},
                       {{"dcl_input v4.x; mov r0, v4", "DclInput(0x6) v4.x___; Mov r0, v4"}});
}

}  // namespace
}  // namespace yub::test
