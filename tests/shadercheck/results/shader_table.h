#pragma once

// The table of shaders that must give the reference results on every generation at level 0, which the results
// tests run and the compile benchmark times.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace yub::test {

struct Case {
    const char* name;
    // A whole shader, or the body of a compute shader that finds four words of input in r0, its byte address in r3.x,
    // and stores r1 as its result.
    std::string_view text;
};

inline constexpr std::string_view kPrologue =
    R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_input vThreadIDInGroup.x
    dcl_temps 4; dcl_thread_group 8, 1, 1; ishl r3.x, vThreadIDInGroup.x, l(4); ld_raw r0.xyzw, r3.x, t0.xyzw
    mov r1.xyzw, l(0, 0, 0, 0)
)";
inline constexpr std::string_view kEpilogue = "\nstore_raw u0.xyzw, r3.x, r1.xyzw";

inline constexpr Case kCases[] = {
    // Results that do not depend on inputs.
    {"Constant", "cs_5_0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; store_raw u0.x, l(0), l(42)"},
    {"ThreadIdInGroup", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 1
        dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); store_raw u0.x, r0.x, vThreadIDInGroup.x)"},
    {"ThreadId", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 8, 1, 1
        ishl r0.x, vThreadID.x, l(2); store_raw u0.x, r0.x, vThreadID.x)"},
    {"ThreadIdsInTwoDimensions", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened
        dcl_input vThreadIDInGroup.xy; dcl_input vThreadGroupID.xy; dcl_temps 2; dcl_thread_group 4, 2, 1
        ishl r0.x, vThreadIDInGroupFlattened, l(4); mov r1.xy, vThreadIDInGroup.xyxx; mov r1.zw, vThreadGroupID.xxxy
        store_raw u0.xyzw, r0.x, r1.xyzw)"},

    // Floating-point arithmetic, with modifiers and a destination that is also a source.
    {"FloatAddMul",
     "add r1.x, r0.x, r0.y; mul r1.y, r0.z, -r0.w; mad r1.z, r0.x, r0.y, |r0.z|; add r1.w, r0.w, l(0.5)"},
    {"FloatSaturate", "add_sat r1.x, r0.x, r0.y; mul_sat r1.y, r0.z, r0.w; mad_sat r1.z, r0.x, r0.y, r0.z"},
    {"FloatMinMax", "min r1.x, r0.x, r0.y; max r1.y, r0.z, r0.w; max r1.z, -r0.x, r0.x; min r1.w, |r0.y|, l(2.0)"},
    {"FloatInPlace", "mov r1.xyzw, r0.xyzw; add r1.x, r1.x, r1.y; mul r1.y, r1.y, r1.y; mad r1.z, r1.z, r1.w, r1.z"},
    {"FloatRounding", "round_ne r1.x, r0.x; round_ni r1.y, r0.y; round_pi r1.z, r0.z; round_z r1.w, r0.w"},
    {"FloatFraction", "frc r1.x, r0.x; exp r1.y, r0.y; log r1.z, |r0.z|; sqrt r1.w, |r0.w|"},
    // The fraction of a NaN or an infinity is a NaN, which the saturation takes to 0.
    {"FloatFractionSaturated", "div r2.x, r0.x, r0.y; frc_sat r1.x, -r2.x; frc_sat r1.y, r0.z; frc r1.z, r2.x"},
    // Denormal divisors are flushed: the quotients are infinities, and a NaN for a zero numerator.
    {"FloatDivideByDenormalConstants", "div r1.xyzw, r0.xyzw, l(0x00400000, 0x80400000, 0x00000001, 0x807FFFFF)"},
    // A denormal divided by 1.0 may keep its value or flush to a zero.
    {"FloatDivideDenormalByOne", R"(and r2.xyzw, r0.xyzw, l(0x807FFFFF, 0x807FFFFF, 0x807FFFFF, 0x807FFFFF)
        div r1.xyzw, r2.xyzw, l(1.0, 1.0, 1.0, 1.0))"},
    {"FloatReciprocals", "rcp r1.x, r0.x; rsq r1.y, |r0.y|; div r1.z, r0.z, r0.w; sincos r1.w, null, r0.x"},
    {"FloatDots", "dp2 r1.x, r0.xyxx, r0.zwzz; dp3 r1.y, r0.xyzx, r0.yzwy; dp4 r1.z, r0.xyzw, r0.wzyx"},
    {"FloatCompares", R"(eq r2.x, r0.x, r0.y; ne r2.y, r0.z, r0.w; lt r2.z, r0.x, r0.z; ge r2.w, r0.y, r0.w
        and r1.xyzw, r2.xyzw, l(1, 2, 4, 8))"},
    {"FloatSelect", "lt r2.x, r0.x, r0.y; movc r1.xy, r2.xxxx, r0.zwzz, r0.wzww; movc_sat r1.zw, r2.xxxx, r0, -r0"},
    {"Conversions", "ftoi r1.x, r0.x; ftou r1.y, r0.y; itof r1.z, r0.z; utof r1.w, r0.w"},
    {"HalfConversions", "f32tof16 r2.xy, r0.xyxx; f16tof32 r1.xy, r2.xyxx; f32tof16 r1.zw, r0.zzzw"},
    // f16tof32 reads an integer: its negated source is the two's complement, not the half with its sign flipped.
    {"HalfConversionOfNegatedInteger", "f16tof32 r1.xy, -r0.xyxx; ineg r2.zw, r0.zzzw; f16tof32 r1.zw, -r2.zzzw"},
    // The absolute value and the negation of a float act on its bit 31, which the conversion of its low half does not
    // read: the half keeps its sign.
    {"HalfConversionOfAbsoluteFloat", R"(or r2.xyzw, r0.xyzw, l(0x8000, 0x8000, 0x8000, 0x8000)
        mov r1.xy, |r2.xyxx|; movc r1.z, l(-1), |r2.z|, r2.z; mov r1.w, -r2.w; f16tof32 r1.xyzw, r1.xyzw)"},

    // Integer arithmetic, with the edges of its range.
    {"IntegerAddSub", "iadd r1.x, r0.x, r0.y; iadd r1.y, r0.z, -r0.w; ineg r1.z, r0.x; iadd r1.w, r0.w, l(-7)"},
    {"BitOperationsOfNegatedIntegers", R"(countbits r1.x, -r0.x; firstbit_hi r1.y, -r0.y; firstbit_shi r1.z, -r0.z
        ubfe r2.x, l(5), l(3), -r0.w; ibfe r2.y, l(7), l(2), -r0.x; bfi r2.z, l(4), l(8), -r0.y, r0.z; bfrev r2.w, -r0.w
        msad r2.x, -r0.x, r0.y, r2.x; firstbit_lo r3.y, -r0.z; xor r1.w, r2.x, r2.y; xor r1.w, r1.w, r2.z
        xor r1.w, r1.w, r2.w; xor r1.w, r1.w, r3.y)"},
    {"IntegerMultiply", "imul null, r1.x, r0.x, r0.y; umul r1.y, r1.z, r0.z, r0.w; imad r1.w, r0.x, r0.y, r0.z"},
    {"IntegerMinMax", "imin r1.x, r0.x, r0.y; imax r1.y, r0.z, r0.w; umin r1.z, r0.x, r0.z; umax r1.w, r0.y, r0.w"},
    {"IntegerDivide", "udiv r1.x, r1.y, r0.x, r0.y; udiv null, r1.z, r0.z, r0.w; udiv r1.w, null, r0.w, l(7)"},
    {"IntegerCompares", R"(ieq r2.x, r0.x, r0.y; ine r2.y, r0.z, r0.w; ilt r2.z, r0.x, r0.z; uge r2.w, r0.y, r0.w
        and r1.xyzw, r2.xyzw, l(1, 2, 4, 8))"},
    {"Bitwise", "and r1.x, r0.x, r0.y; or r1.y, r0.z, r0.w; xor r1.z, r0.x, r0.w; not r1.w, r0.y"},
    {"Shifts", "ishl r1.x, r0.x, r0.y; ushr r1.y, r0.z, r0.w; ishr r1.z, r0.x, r0.z; ishl r1.w, r0.w, l(33)"},
    {"BitFields", "ubfe r1.x, r0.x, r0.y, r0.z; ibfe r1.y, l(5), l(3), r0.w; bfi r1.z, r0.x, r0.y, r0.z, r0.w"},
    {"BitCounts", "countbits r1.x, r0.x; firstbit_hi r1.y, r0.y; firstbit_lo r1.z, r0.z; bfrev r1.w, r0.w"},
    {"SourceModifiers",
     "ftoi r1.x, -|r0.x|; iadd r1.y, -r0.y, r0.y; mul_sat r1.z, -r0.z, l(1e30); add r1.w, r0.w, -r0.w"},
    {"Doubles", "dadd r1.xy, r0.xyxx, r0.zwzz; dmul r1.zw, r0.xyxy, r0.zwzw"},
    {"SwizzlesAndMasks", "mov r1.xz, r0.wwyw; mov r1.yw, r0.xxzz; iadd r1.y, r1.y, r1.x"},

    // Control flow.
    {"If", "ult r2.x, vThreadIDInGroup.x, l(3); if_nz r2.x; mov r1.x, r0.x; else; ishl r1.x, r0.y, l(1); endif"},
    // Arms cheap enough to run one after the other under selects, and an arm whose store must not run for other lanes.
    {"IfOfCheapArms", R"(lt r2.x, r0.x, r0.y; if_nz r2.x; add r1.x, r0.z, r0.w; mul r1.y, r0.z, r0.w; else
        add r1.x, r0.x, r0.w; mov r1.y, l(7.0); endif)"},
    {"IfArmThatStores", R"(ishl r2.y, vThreadIDInGroup.x, l(2); iadd r2.y, r2.y, l(128); ult r2.x, r0.x, r0.y
        if_nz r2.x; store_raw u0.x, r2.y, l(9); add r1.x, r0.z, l(1.0); endif)"},
    {"NestedIf", R"(if_nz r0.x; if_z r0.y; mov r1.x, l(1); else; mov r1.x, l(2); endif; mov r1.y, l(3)
        else; mov r1.z, l(4); endif)"},
    {"Loop", R"(and r2.x, r0.x, l(7); mov r2.y, l(0); loop; uge r2.z, r2.y, r2.x; breakc_nz r2.z
        iadd r1.x, r1.x, r2.y; iadd r2.y, r2.y, l(1); endloop)"},
    {"LoopWithContinue", R"(mov r2.y, l(0); loop; uge r2.z, r2.y, l(6); breakc_nz r2.z; iadd r2.y, r2.y, l(1)
        and r2.w, r2.y, l(1); continuec_z r2.w; iadd r1.x, r1.x, r2.y; endloop)"},
    {"Switch", R"(and r2.x, r0.x, l(3); switch r2.x; case l(0); mov r1.x, l(100); break; case l(1); case l(2)
        mov r1.x, l(200); break; default; mov r1.x, l(300); break; endswitch)"},
    // Branches on square roots that Direct3D lets lie on either side of the threshold in two of the threads.
    {"BranchOnAValueThatMayVary", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 3
        dcl_thread_group 8, 1, 1; and r0.y, vThreadIDInGroup.x, l(3); movc r0.x, r0.y, l(9.0), l(4.0); sqrt r1.x, r0.x
        ge r1.y, r1.x, l(2.0); if_nz r1.y; mul r1.z, r1.x, l(10.0); else; mov r1.z, l(-1.0); endif
        ishl r2.x, vThreadIDInGroup.x, l(4); store_raw u0.xyz, r2.x, r1.xyzx)"},
    {"DiscardingReturn", "if_nz r0.x; store_raw u0.x, r3.x, l(5); ret; endif; mov r1.y, l(6)"},

    // What machine value numbering may merge or move and what it must keep: a store whose memory is read in one
    // arm, a load read in one arm before a store to its address, a compare, add and select twice in one block, two
    // address registers of one address storing to one buffer, and constants repeated across blocks.
    {"StoreReadInOneArm",
     "store_raw u0.x, r3.x, r0.y; and r2.x, r0.x, l(1); if_nz r2.x; ld_raw r1.x, r3.x, u0.xxxx; endif"},
    {"LoadReadInOneArmBeforeAStore", R"(ld_raw r2.y, r3.x, u0.xxxx; and r2.x, r0.x, l(1); if_nz r2.x
        iadd r1.x, r2.y, l(5); endif; store_raw u0.x, r3.x, r0.z; ld_raw r1.y, r3.x, u0.xxxx)"},
    {"CompareAddSelectTwice", R"(lt r2.x, r0.x, r0.y; iadd r2.y, r0.z, r0.w; movc r1.x, r2.x, r2.y, r0.x
        lt r2.z, r0.x, r0.y; iadd r2.w, r0.w, r0.z; movc r1.y, r2.z, r2.w, r0.y)"},
    {"TwoAddressRegistersOfOneBuffer", R"(iadd r2.x, r3.x, l(0); store_raw u0.x, r3.x, r0.x; ld_raw r1.x, r2.x, u0.xxxx
        store_raw u0.x, r2.x, r0.y; ld_raw r1.y, r3.x, u0.xxxx)"},
    {"ConstantsAcrossBlocks", R"(and r2.x, r0.x, l(1); if_nz r2.x; mov r1.x, l(0x12345); iadd r1.y, r0.y, l(0x12345)
        else; mov r1.x, l(0x12345); iadd r1.y, r0.z, l(0x12345); endif; iadd r1.z, r1.x, l(0x12345))"},
    // A store that opens both arms of an if goes into the if once, where each arm reads it back; one arm that reads
    // the memory first keeps both where they are.
    {"EqualStoresOpeningBothArms", R"(and r2.x, r0.x, l(1); iadd r2.y, r3.x, l(4); if_nz r2.x
        store_raw u0.x, r2.y, r0.y; ld_raw r1.x, r2.y, u0.xxxx; else; store_raw u0.x, r2.y, r0.y
        ld_raw r1.y, r2.y, u0.xxxx; endif)"},
    {"EqualStoresInBothArmsAfterALoadInOne", R"(and r2.x, r0.x, l(1); iadd r2.y, r3.x, l(4); if_nz r2.x
        store_raw u0.x, r2.y, r0.y; else; ld_raw r1.y, r2.y, u0.xxxx; store_raw u0.x, r2.y, r0.y; endif)"},

    // Memory.
    {"ConstantBuffer", R"(cs_5_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_thread_group 8, 1, 1; iadd r0.x, vThreadIDInGroup.x, cb0[0].x
        mul r0.y, cb0[1].y, cb0[0].z; mov r0.zw, cb0[1].xxxw; ishl r1.x, vThreadIDInGroup.x, l(4)
        store_raw u0.xyzw, r1.x, r0.xyzw)"},
    // Neighbouring channels of one row, read apart: a store to the output or a barrier between two of them keeps the
    // reads on either side apart.
    {"ConstantRowNeighbours", R"(cs_5_0; dcl_constantbuffer cb0[3], immediateIndexed; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 3; dcl_thread_group 8, 1, 1; utof r0.x, vThreadIDInGroup.x
        ishl r2.x, vThreadIDInGroup.x, l(5); add r1.x, r0.x, cb0[1].x; mul r1.y, r0.x, cb0[1].y
        store_raw u0.x, r2.x, r1.x; add r1.z, r0.x, cb0[1].z; add r1.w, r1.y, cb0[1].w; sync_g_t
        mul r1.x, r1.z, cb0[2].x; mad r1.y, r1.w, cb0[2].y, cb0[2].z; iadd r2.y, r2.x, l(16)
        store_raw u0.xyzw, r2.y, r1.xyzw)"},
    // The second store's address is the first's or the third's, as the data decides: the three stay in their order.
    {"TwoAddressesStoringToOneUav", R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_input vThreadIDInGroup.x
        dcl_temps 4; dcl_thread_group 8, 1, 1; ishl r3.x, vThreadIDInGroup.x, l(4); ld_raw r0.xyzw, r3.x, t0.xyzw
        and r2.x, r0.x, l(4); iadd r2.x, r2.x, r3.x; iadd r2.y, r3.x, l(4); store_raw u0.x, r3.x, r0.y
        store_raw u0.x, r2.x, r0.z; store_raw u0.x, r2.y, r0.w; iadd r2.z, r3.x, l(8)
        store_raw u0.xy, r2.z, r0.xyxx)"},
    {"RelativeConstantBuffer", R"(cs_5_0; dcl_constantbuffer cb0[8], dynamicIndexed; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_thread_group 8, 1, 1; and r0.x, vThreadIDInGroup.x, l(7)
        mov r1.xyzw, cb0[r0.x + 0].xyzw; iadd r1.y, r1.y, cb0[r0.x + 1].x; ishl r0.y, vThreadIDInGroup.x, l(4)
        store_raw u0.xyzw, r0.y, r1.xyzw)"},
    {"ImmediateConstantBuffer", R"(cs_5_0
        dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
        dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_thread_group 8, 1, 1
        and r0.x, vThreadIDInGroup.x, l(3); mov r1.xyzw, icb[r0.x + 0].xyzw; ishl r0.y, vThreadIDInGroup.x, l(4)
        store_raw u0.xyzw, r0.y, r1.xyzw)"},
    // A row of the immediate constants that a constant index names is read at compile time.
    {"ImmediateConstantsAtAKnownRow", R"(cs_5_0
        dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
        dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 3; dcl_thread_group 8, 1, 1
        and r0.x, vThreadIDInGroup.x, l(3); mov r1.xyzw, icb[r0.x + 0].xyzw; ishl r0.y, vThreadIDInGroup.x, l(4)
        mov r2.x, l(2); iadd r1.xyzw, r1.xyzw, icb[r2.x + 1].xyzw; iadd r1.xy, r1.xyxx, icb[r2.x + 0].zwzz
        store_raw u0.xyzw, r0.y, r1.xyzw)"},
    {"RawBuffers", R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_thread_group 8, 1, 1; ishl r1.x, vThreadIDInGroup.x, l(3); ld_raw r0.xy, r1.x, t0.xyxx
        store_raw u0.xy, r1.x, r0.yxyy)"},
    {"StructuredBuffers", R"(cs_5_0; dcl_uav_structured u0, 8; dcl_resource_structured t0, 8
        dcl_input vThreadIDInGroup.x; dcl_temps 1; dcl_thread_group 8, 1, 1
        ld_structured r0.xy, vThreadIDInGroup.x, l(0), t0.xyxx; store_structured u0.xy, vThreadIDInGroup.x, l(0), r0.yxyy)"},
    {"TypedUav", R"(cs_5_0; dcl_uav_typed_buffer (float,float,float,float) u0; dcl_input vThreadIDInGroup.x
        dcl_temps 1; dcl_thread_group 8, 1, 1; utof r0.xyzw, vThreadIDInGroup.xxxx
        store_uav_typed u0.xyzw, vThreadIDInGroup.xxxx, r0.xyzw)"},
    {"SharedMemoryWithBarrier", R"(cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 64; dcl_input vThreadIDInGroup.x
        dcl_temps 2; dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2)
        store_raw g0.x, r0.x, vThreadIDInGroup.x; sync_g_t; xor r0.y, r0.x, l(4); ld_raw r1.x, r0.y, g0.xxxx
        store_raw u0.x, r0.x, r1.x)"},
    // Neighbouring dwords written and read back by other threads across a barrier.
    {"SharedMemoryNeighbours", R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_tgsm_raw g0, 128
        dcl_input vThreadIDInGroup.x; dcl_temps 4; dcl_thread_group 8, 1, 1; ishl r3.x, vThreadIDInGroup.x, l(4)
        ld_raw r0.xyzw, r3.x, t0.xyzw; store_raw g0.xy, r3.x, r0.xyxx; iadd r2.x, r3.x, l(8); store_raw g0.xy, r2.x, r0.zwzz
        sync_g_t; xor r2.y, r3.x, l(16); ld_raw r1.xyzw, r2.y, g0.xyzw; store_raw u0.xyzw, r3.x, r1.xyzw)"},
    {"Atomics", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 1; dcl_thread_group 8, 1, 1
        atomic_iadd u0, l(0), vThreadIDInGroup.x; imm_atomic_or r0.x, u0, l(4), vThreadIDInGroup.x)"},
    {"AtomicsWithResults", R"(cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_input vThreadIDInGroup.x; dcl_temps 3
        dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); store_raw u1.x, r0.x, vThreadIDInGroup.x
        imm_atomic_cmp_exch r1.x, u1, r0.x, vThreadIDInGroup.x, l(77); imm_atomic_exch r1.y, u1, r0.x, l(5)
        atomic_cmp_store u1, r0.x, l(5), l(9); imm_atomic_imax r1.z, u1, r0.x, l(-3)
        imm_atomic_umin r1.w, u1, r0.x, l(7); atomic_imin u1, r0.x, l(-20); imm_atomic_iadd r2.x, u1, r0.x, l(0)
        ishl r0.y, vThreadIDInGroup.x, l(4); store_raw u0.xyzw, r0.y, r1.xyzw; iadd r0.z, r0.y, l(128)
        store_raw u0.x, r0.z, r2.x)"},
    {"SharedMemoryAtomics", R"(cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 64; dcl_input vThreadIDInGroup.x; dcl_temps 3
        dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); store_raw g0.x, r0.x, vThreadIDInGroup.x
        sync_g_t; atomic_iadd g0, r0.x, l(10); imm_atomic_umax r1.x, g0, r0.x, l(12)
        imm_atomic_cmp_exch r1.y, g0, r0.x, l(12), l(99); imm_atomic_imin r1.z, g0, r0.x, l(-1)
        atomic_xor g0, r0.x, l(3); imm_atomic_exch r1.w, g0, r0.x, l(1); sync_g_t; ld_raw r2.x, r0.x, g0.xxxx
        ishl r0.y, vThreadIDInGroup.x, l(4); store_raw u0.xyzw, r0.y, r1.xyzw; iadd r0.z, r0.y, l(128)
        store_raw u0.x, r0.z, r2.x)"},
    // The table index of t0 is the w component of a literal that the iadd also reads.
    {"DescriptorIndexInSharedLiteral", R"(cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 2; dcl_thread_group 8, 1, 1; ishl r1.x, vThreadIDInGroup.x, l(4)
        iadd r0.xyzw, vThreadIDInGroup.xxxx, l(6, -3, 9, 3); if_nz vThreadIDInGroup.x; ld_raw r0.x, r1.x, t0.xxxx; endif
        store_raw u0.xyzw, r1.x, r0.xyzw)"},
    {"Counter", R"(cs_5_0; dcl_uav_structured u0, 4; dcl_input vThreadIDInGroup.x; dcl_temps 1
        dcl_thread_group 8, 1, 1; imm_atomic_alloc r0.x, u0; store_structured u0.x, r0.x, l(0), vThreadIDInGroup.x)"},
    // Each view steps its own counter, before and after a fence.
    {"TwoCounters", R"(cs_5_0; dcl_uav_structured u0, 4; dcl_uav_structured u1, 4; dcl_input vThreadIDInGroup.x
        dcl_temps 2; dcl_thread_group 8, 1, 1; imm_atomic_alloc r0.x, u1; sync_uglobal; imm_atomic_consume r0.y, u0
        imm_atomic_alloc r1.x, u1; iadd r1.y, r0.y, l(-80); store_structured u1.x, r0.x, l(0), vThreadIDInGroup.x
        store_structured u1.x, r1.x, l(0), r0.y; store_structured u0.x, r1.y, l(0), r0.x)"},
    {"IndexableTemporary", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_indexableTemp x0[4], 4; dcl_thread_group 8, 1, 1; mov x0[0].x, l(10); mov x0[1].x, l(20)
        mov x0[2].x, l(30); mov x0[3].x, l(40); and r0.x, vThreadIDInGroup.x, l(3); mov r1.x, x0[r0.x + 0].x
        ishl r0.y, vThreadIDInGroup.x, l(2); store_raw u0.x, r0.y, r1.x)"},
    // Arrays of dwords indexed by each lane's own input: a short one, a long one written in a loop, and an element
    // that nothing writes.
    {"DwordArrayWithLaneIndexes", R"(dcl_indexableTemp x0[5], 1; and r2.xy, r0.xyxx, l(3, 3, 0, 0)
        mov x0[0].x, r0.z; mov x0[1].x, r0.w; mov x0[2].x, l(7); mov x0[3].x, l(9); mov x0[r2.x + 0].x, r0.y
        mov r1.x, x0[r2.y + 0].x; mov r1.y, x0[r2.y + 1].x; mov r1.z, x0[3].x; mov r1.w, x0[4].x)"},
    {"LongDwordArrayWithLaneIndexes", R"(dcl_indexableTemp x0[16], 1; mov r2.x, l(0)
        loop; uge r2.y, r2.x, l(16); breakc_nz r2.y; imad r2.z, r2.x, r0.z, r0.w; mov x0[r2.x + 0].x, r2.z
        iadd r2.x, r2.x, l(1); endloop; and r2.xy, r0.xyxx, l(15, 7, 0, 0); mov x0[r2.x + 0].x, r0.y
        mov r1.x, x0[r2.y + 0].x; mov r1.y, x0[r2.y + 8].x; mov r1.z, x0[15].x; mov r1.w, x0[r2.x + 0].x)"},

    // Textures: levels, array slices, offsets, gathers, cubes with their gradients, compares, loads and sizes.
    {"SampledTextures", R"(cs_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_resource_texture2darray (float,float,float,float) t1; dcl_resource_texture1darray (float,float,float,float) t2
        dcl_sampler s0, mode_default; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 4; dcl_thread_group 8, 1, 1
        utof r0.x, vThreadIDInGroup.x; mul r0.xyzw, r0.xxxx, l(0.11, 0.07, 1.3, 2.7); ishl r3.x, vThreadIDInGroup.x, l(5)
        sample_l r1.xyzw, r0.xyxx, t0.xyzw, s0, l(0.5); sample_l r2.xyzw, r0.xywx, t1.xyzw, s0, l(0.0)
        add r1.xyzw, r1.xyzw, r2.wzyx; sample_l r2.xyzw, r0.xzxx, t2.xyzw, s0, l(0.0)
        mad r1.xyzw, r2.xyzw, l(2.0, 3.0, 4.0, 5.0), r1.xyzw; gather4 r2.xyzw, r0.yxyy, t0.xyzw, s0.y
        sample_l_aoffimmi(1,-2,0) r2.xzw, r0.xyxx, t0.xyzw, s0, l(0.0); store_raw u0.xyzw, r3.x, r1.xyzw
        iadd r3.x, r3.x, l(16); store_raw u0.xyzw, r3.x, r2.xyzw)"},
    {"CubeTextures", R"(cs_5_0; dcl_resource_texturecube (float,float,float,float) t0
        dcl_resource_texturecubearray (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 4; dcl_thread_group 8, 1, 1; utof r0.x, vThreadIDInGroup.x
        mad r0.xyzw, r0.xxxx, l(0.11, 0.07, 0.13, 0.4), l(-0.4, -0.2, -0.3, 0); ishl r3.x, vThreadIDInGroup.x, l(5)
        sample_l r1.xyzw, r0.zxyw, t1.xyzw, s0, l(1.0); mul r2.xyz, r0.zxyz, l(0.01, 0.02, 0.03, 0)
        sample_d r2.xyzw, r0.yzxy, t0.xyzw, s0, r2.xyzx, r2.yzxy; store_raw u0.xyzw, r3.x, r1.xyzw
        iadd r3.x, r3.x, l(16); store_raw u0.xyzw, r3.x, r2.xyzw)"},
    // Gathers where the major axes of the direction tie, which the hardware settles for z over y over x.
    {"CubeGathersWhereAxesTie", R"(cs_5_0; dcl_resource_texturecube (float,float,float,float) t0
        dcl_resource_texturecubearray (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 4; dcl_thread_group 8, 1, 1; utof r0.x, vThreadIDInGroup.x
        mad r0.x, r0.x, l(0.125), l(0.5); and r1.x, vThreadIDInGroup.x, l(1); movc r0.z, r1.x, r0.x, l(0.3)
        mov r0.y, r0.x; mov r0.w, l(0.0); and r1.y, vThreadIDInGroup.x, l(2); movc r0.x, r1.y, -r0.x, r0.x
        ishl r3.x, vThreadIDInGroup.x, l(5); gather4 r1.xyzw, r0.xyzx, t0.xyzw, s0.x
        gather4 r2.xyzw, r0.xyzw, t1.xyzw, s0.y; store_raw u0.xyzw, r3.x, r1.xyzw; iadd r3.x, r3.x, l(16)
        store_raw u0.xyzw, r3.x, r2.xyzw)"},
    // Gathers in a pixel shader from each kind of texture that has them, and coarse derivatives.
    {"PixelGathersFromEveryKindOfTexture", R"(ps_5_0; dcl_sampler s0, mode_default
        dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture2darray (float,float,float,float) t1
        dcl_resource_texturecube (float,float,float,float) t2; dcl_resource_texturecubearray (float,float,float,float) t3
        dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 3
        gather4 r0.xyzw, v0.xyxx, t0.xyzw, s0.x; gather4 r1.xyzw, v0.xyzx, t1.xyzw, s0.y; add r0.xyzw, r0.xyzw, r1.xyzw
        gather4 r1.xyzw, v1.xyzx, t2.xyzw, s0.x; gather4 r2.xyzw, v1.xyzw, t3.xyzw, s0.z
        deriv_rtx_coarse r2.x, v0.x; deriv_rty r2.y, v1.y; mov o0.xyzw, r0.xyzw; add o1.xyzw, r1.xyzw, r2.xyzw)"},
    // The level of the second sample is a constant that stays in a register across another instruction.
    {"CubeSamplesAtConstantLevels", R"(cs_5_0; dcl_resource_texturecube (float,float,float,float) t0
        dcl_resource_texturecubearray (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 4; dcl_thread_group 8, 1, 1; utof r0.x, vThreadIDInGroup.x
        mad r0.xyzw, r0.xxxx, l(0.11, 0.07, 0.13, 0.4), l(-0.4, -0.2, -0.3, 0); ishl r3.x, vThreadIDInGroup.x, l(5)
        mov r1, l(0,0,0,0); mov r2, l(0,0,0,0); sample_l r1.xyzw, r0.xyzx, t0.xyzw, s0, l(0.0)
        sample_l r2.xyzw, r0.zxyw, t1.xyzw, s0, l(1.0); store_raw u0.xyzw, r3.x, r1.xyzw; iadd r3.x, r3.x, l(16)
        store_raw u0.xyzw, r3.x, r2.xyzw)"},
    // Zeroed registers that a gradient sample then overwrites.
    {"CubeGradientsOverZeroedRegisters", R"(cs_5_0; dcl_resource_texturecube (float,float,float,float) t0
        dcl_sampler s0, mode_default; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 4
        dcl_thread_group 8, 1, 1; utof r0.x, vThreadIDInGroup.x
        mad r0.xyzw, r0.xxxx, l(0.11, 0.07, 0.13, 0.4), l(-0.4, -0.2, -0.3, 0); ishl r3.x, vThreadIDInGroup.x, l(5)
        mov r1, l(0,0,0,0); mov r2, l(0,0,0,0); mul r2.xyz, r0.zxyz, l(0.01, 0.02, 0.03, 0)
        sample_d r2.xyzw, r0.yzxy, t0.xyzw, s0, r2.xyzx, r2.yzxy; store_raw u0.xyzw, r3.x, r1.xyzw
        iadd r3.x, r3.x, l(16); store_raw u0.xyzw, r3.x, r2.xyzw)"},
    // The load's slice is out of range for the first threads.
    {"CompareSamplesAndLoads", R"(cs_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_resource_texture2darray (uint,uint,uint,uint) t1; dcl_resource_buffer (float,float,float,float) t2
        dcl_sampler s0, mode_comparison; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 4
        dcl_thread_group 8, 1, 1; utof r0.x, vThreadIDInGroup.x; mul r0.xyzw, r0.xxxx, l(0.11, 0.07, 0.13, 0.1)
        ishl r3.x, vThreadIDInGroup.x, l(5); sample_c_lz r1.x, r0.xyxx, t0.xxxx, s0, r0.z
        gather4_c r2.xyzw, r0.yxyy, t0.xyzw, s0.x, r0.w; mov r1.yzw, r2.xxyz; ftou r2.xy, r0.xyxx
        iadd r2.z, vThreadIDInGroup.x, l(-3); mov r2.w, l(0); ld r2.xyzw, r2.xyzw, t1.zxyw
        resinfo_uint r0.xyzw, l(1), t1.xyzw; iadd r2.xyzw, r2.xyzw, r0.xyzw; ld r0.xyzw, vThreadIDInGroup.xxxx, t2.zyxw
        add r1.xyzw, r1.xyzw, r0.xyzw; store_raw u0.xyzw, r3.x, r1.xyzw; iadd r3.x, r3.x, l(16)
        store_raw u0.xyzw, r3.x, r2.xyzw)"},

    // Gathers with immediate and programmable offsets and with a compare, gradients and compares with offsets, loads
    // with an offset, from a multisampled array and from typed textures, and stores into typed textures.
    {"OffsetGathersMultisampledArraysAndTypedTextures", R"(cs_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_resource_texture2dmsarray(4) (float,float,float,float) t1
        dcl_resource_texture2darray (float,float,float,float) t2; dcl_sampler s0, mode_default
        dcl_sampler s1, mode_comparison; dcl_uav_typed_texture2d (float,float,float,float) u1
        dcl_uav_typed_texture2darray (uint,uint,uint,uint) u2; dcl_uav_typed_texture3d (sint,sint,sint,sint) u3
        dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 6; dcl_thread_group 8, 1, 1
        utof r0.x, vThreadIDInGroup.x; mul r0.xyzw, r0.xxxx, l(0.11, 0.07, 0.13, 0.05)
        ishl r5.x, vThreadIDInGroup.x, l(6); gather4_aoffimmi(1,-1,0) r1.xyzw, r0.xyxx, t0.xyzw, s0.x
        and r2.xy, vThreadIDInGroup.xxxx, l(3, 1, 0, 0); gather4_po r3.xyzw, r0.yxyy, r2.xyxx, t0.xyzw, s0.y
        add r1.xyzw, r1.xyzw, r3.xyzw; gather4_po_c r3.xyzw, r0.xyxx, r2.yxyy, t0.xyzw, s1.x, r0.z
        add r1.xyzw, r1.xyzw, r3.xyzw; mul r4.xy, r0.zwzz, l(0.02, 0.03, 0, 0)
        sample_d r3.xyzw, r0.xyxx, t0.xyzw, s0, r4.xyxx, r4.yxyy; add r1.xyzw, r1.xyzw, r3.xyzw
        sample_c_lz_aoffimmi(-1,1,0) r3.x, r0.yxyy, t0.xxxx, s1, r0.w; add r1.x, r1.x, r3.x; ftou r2.zw, r0.xxxy
        and r2.zw, r2.zzzw, l(0, 0, 3, 3); ld_aoffimmi(1,0,0) r3.xyzw, r2.zwyy, t0.xyzw; mov r4.xy, r2.zwzz
        mov r4.zw, l(0, 0, 1, 0); ldms r4.xyzw, r4.xyzw, t1.xyzw, r2.x; add r3.xyzw, r3.xyzw, r4.xyzw
        sample_l r4.xyzw, r0.xywx, t2.xyzw, s0, l(0.0); add r3.xyzw, r3.xyzw, r4.xyzw; mov r4.xy, r2.zwzz
        store_uav_typed u1.xyzw, r4.xyyy, r3.xyzw; ld_uav_typed r4.xyzw, r4.xyyy, u1.xyzw; mov r2.z, l(1)
        store_uav_typed u2.xyzw, r2.zwzz, vThreadIDInGroup.xxxx; iadd r2.w, r2.w, l(1)
        store_uav_typed u3.xyzw, r2.zwzz, l(-7, 7, 0, 3); resinfo_uint r0.xyzw, l(0), u2.xyzw; sampleinfo r0.w, t1.x
        store_raw u0.xyzw, r5.x, r1.xyzw; iadd r5.y, r5.x, l(16); store_raw u0.xyzw, r5.y, r3.xyzw
        iadd r5.y, r5.x, l(32); store_raw u0.xyzw, r5.y, r4.xyzw; iadd r5.y, r5.x, l(48)
        store_raw u0.xyzw, r5.y, r0.xyzw)"},

    // Common constructs of compiled shaders.
    // Structured shared memory written, read across threads and fenced inside a loop.
    {"StructuredSharedMemoryInALoop", R"(cs_5_0; dcl_uav_structured u0, 8; dcl_resource_structured t0, 8
        dcl_tgsm_structured g0, 8, 8; dcl_input vThreadIDInGroup.x; dcl_temps 4; dcl_thread_group 8, 1, 1
        mov r0.xy, l(0, 0, 0, 0)
        mov r1.x, l(0); loop; uge r1.y, r1.x, l(4); breakc_nz r1.y
        ld_structured r2.xy, vThreadIDInGroup.x, l(0), t0.xyxx; iadd r2.xy, r2.xyxx, r1.xxxx
        store_structured g0.xy, vThreadIDInGroup.x, l(0), r2.xyxx; sync_g_t
        iadd r1.z, vThreadIDInGroup.x, r1.x; iadd r1.z, r1.z, l(1); and r1.z, r1.z, l(7)
        ld_structured r3.xy, r1.z, l(0), g0.xyxx; iadd r0.xy, r0.xyxx, r3.xyxx; sync_g_t
        iadd r1.x, r1.x, l(1); endloop; store_structured u0.xy, vThreadIDInGroup.x, l(0), r0.xyxx)"},
    // Code as it comes without optimisation: moves of every value, and a loop over copies.
    {"UnoptimisedCode", R"(cs_5_0; dcl_globalFlags refactoringAllowed | skipOptimization; dcl_uav_raw u0
        dcl_resource_raw t0; dcl_input vThreadIDInGroup.x; dcl_temps 8; dcl_thread_group 8, 1, 1
        mov r0.x, vThreadIDInGroup.x
        mov r0.y, l(4); ishl r0.z, r0.x, r0.y; mov r0.z, r0.z; ld_raw r1.xyzw, r0.z, t0.xyzw
        mov r2.xyzw, r1.xyzw; mov r3.x, l(0); mov r3.y, l(0); loop; mov r3.z, l(3); uge r3.w, r3.y, r3.z
        mov r3.w, r3.w; breakc_nz r3.w; mov r4.x, r2.x; mov r4.y, r3.y; iadd r4.z, r4.x, r4.y
        mov r3.x, r4.z; mov r2.x, r3.x; mov r4.w, l(1); iadd r3.y, r3.y, r4.w; endloop; mov r5.xyzw, r2.xyzw
        mov r6.x, r0.z; mov r7.xyzw, r5.xyzw; store_raw u0.xyzw, r6.x, r7.xyzw; ret)"},
    // Loads from a volume, a multisampled image and a line, and the sizes of images, buffers and views.
    {"ResourceDimensionsAndSizes", R"(cs_5_0; dcl_resource_texture3d (float,float,float,float) t0
        dcl_resource_texture2dms(4) (float,float,float,float) t1
        dcl_resource_texture1d (uint,uint,uint,uint) t2
        dcl_resource_texture2darray (float,float,float,float) t3; dcl_resource_structured t4, 16
        dcl_uav_typed_texture2d (float,float,float,float) u1; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 5; dcl_thread_group 8, 1, 1; and r0.xyzw, vThreadIDInGroup.xxxx, l(1, 3, 1, 0)
        ld r1.xyzw, r0.xyzw, t0.xyzw; and r2.x, vThreadIDInGroup.x, l(3)
        ldms r2.xyzw, r0.xyww, t1.xyzw, r2.x; add r1.xyzw, r1.xyzw, r2.xyzw; ld r2.xyzw, r0.xwww, t2.xyzw
        utof r2.xyzw, r2.xyzw; add r1.xyzw, r1.xyzw, r2.xyzw; resinfo r3.xyzw, l(0), t0.xyzw
        resinfo_rcpfloat r4.xyzw, l(1), t3.xyzw; add r3.xyzw, r3.xyzw, r4.xyzw
        sampleinfo_uint r4.x, t1.xxxx; bufinfo r4.y, t4.xxxx; resinfo_uint r4.zw, l(0), u1.zzxy
        ishl r0.w, vThreadIDInGroup.x, l(6); store_raw u0.xyzw, r0.w, r1.xyzw; iadd r0.w, r0.w, l(16)
        store_raw u0.xyzw, r0.w, r3.xyzw; iadd r0.w, r0.w, l(16); store_raw u0.xyzw, r0.w, r4.xyzw)"},
    // Reciprocal sizes into some components of a register, whose others keep their values; and sample positions.
    {"ReciprocalSizesIntoPartOfARegister", R"(cs_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_resource_texture2dms(4) (float,float,float,float) t1; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 3; dcl_thread_group 8, 1, 1; mov r0.xyzw, l(1.0, 2.0, 3.0, 4.0)
        resinfo_rcpFloat r0.w, l(0), t0.xyzw; resinfo_rcpFloat r0.xz, l(0), t0.xxyx
        and r2.x, vThreadIDInGroup.x, l(3); samplepos r1.xy, t1.xyxx, r2.x; mov r1.zw, r0.yyyw
        ishl r2.y, vThreadIDInGroup.x, l(5); store_raw u0.xyzw, r2.y, r0.xyzw; iadd r2.y, r2.y, l(16)
        store_raw u0.xyzw, r2.y, r1.xyzw)"},
    // Samples with implicit derivatives: plain, biased, compared, of a volume and a line, and the level.
    {"PixelSampleForms", R"(ps_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_resource_texture3d (float,float,float,float) t1
        dcl_resource_texture1d (float,float,float,float) t2; dcl_sampler s0, mode_default
        dcl_sampler s1, mode_comparison; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw
        dcl_temps 3; sample r0.xyzw, v1.xyxx, t0.xyzw, s0; sample_b r1.xyzw, v1.zwzz, t0.xyzw, s0, l(0.5)
        add r0.xyzw, r0.xyzw, r1.xyzw; sample r1.xyzw, v1.xyzx, t1.xyzw, s0
        mad r0.xyzw, r1.xyzw, l(2.0, 2.0, 2.0, 2.0), r0.xyzw; sample_c r2.x, v1.xyxx, t0.xxxx, s1, v1.z
        sample r1.xyzw, v1.wwww, t2.xyzw, s0; lod r2.yz, v1.xyxx, t0.xyyx, s0; mov r2.w, l(1.0)
        add o0.xyzw, r0.xyzw, r1.xyzw; mov o1.xyzw, r2.xyzw)"},
    // Samples of a cube array, whose slice is the address's w, with a clamp on the level of detail in each form. A
    // clamp that reaches the last mip decides the level, so the texel can be compared.
    {"CubeArraySamplesWithLodClamps", R"(ps_5_0; dcl_resource_texturecubearray (float,float,float,float) t0
        dcl_sampler s0, mode_default; dcl_sampler s1, mode_comparison; dcl_input_ps linear v1.xyzw
        dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 4
        mad r3.xyzw, v1.xyzw, l(1.0, -1.0, 0.5, 2.0), l(0, 0, 0, 0.5)
        sample_cl_s r0.xyzw, null, r3.xyzw, t0.xyzw, s0, l(2.0)
        sample_b_cl_s r1.xyzw, null, r3.zxyw, t0.xyzw, s0, l(0.5), l(5.0); add r0.xyzw, r0.xyzw, r1.xyzw
        mul r2.xyz, r3.zxyz, l(0.5, 0.75, 0.25, 0)
        sample_d_cl_s r1.xyzw, null, r3.yzxw, t0.xyzw, s0, r2.xyzx, r2.yzxy, l(2.0)
        sample_c_cl_s r2.x, null, r3.xyzw, t0.xxxx, s1, v1.y, l(3.0); mov r1.w, r2.x
        sample_cl_s r2.xyzw, null, r3.yxzw, t0.xyzw, s0, v1.z; mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.xyzw
        mov o2.xyzw, r2.xyzw)"},
    // Vertex shaders: inputs from a vertex buffer, the vertex and the instance, outputs by export.
    {"VertexArithmetic", R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_temps 1; add r0.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0); mov o0.xyzw, r0.xyzw
        mul o1.xyzw, v1.xyxy, l(2.0, 2.0, 3.0, 3.0))"},
    {"VertexSystemValues", R"(vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v1.x, vertex_id; dcl_input_sgv v2.x, instance_id
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xy; dcl_temps 1; utof r0.x, v1.x
        mov o0.xyzw, v0.yxwz; mov o2.xy, l(7.0, 8.0, 0, 0); mov o1.xyzw, r0.xxxx; iadd o1.y, v2.x, l(3))"},
    // Clip and cull distances that share a register, and a register of clip distances of its own.
    {"VertexClipAndCullDistances", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
        dcl_output_siv o1.xyz, clip_distance; dcl_output_siv o1.w, cull_distance; dcl_output_siv o2.xy, clip_distance
        dcl_output o3.xyzw; mov o0.xyzw, v0.xyzw; add o1.xyzw, v0.xyzw, l(1.0, -2.0, 0.5, 3.0); mul o2.xy, v0.wzww, v0.xyxx
        mov o3.xyzw, v0.yxwz)"},
    {"VertexCullDistancesApart", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
        dcl_output_siv o1.xy, clip_distance; dcl_output_siv o2.xyz, cull_distance; mov o0.xyzw, v0.xyzw
        mov o1.xy, v0.zwzz; mul o2.xyz, v0.xyzx, l(2.0, 3.0, -1.0, 0))"},
    // The indices that choose the render target's slice and the viewport, from the vertex stage.
    {"VertexTargetAndViewportIndex", R"(vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v1.x, instance_id
        dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, rendertarget_array_index
        dcl_output_siv o1.y, viewport_array_index; dcl_output o2.xyzw; mov o0.xyzw, v0.xyzw; and o1.x, v1.x, l(7)
        ushr o1.y, v1.x, l(1); mov o2.xyzw, v0.wzyx)"},
    {"VertexBranches", R"(vs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input v0.xyzw
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; lt r0.x, v0.x, cb0[0].x
        if_nz r0.x; mov r1.xyzw, v0.wzyx; else; mul r1.xyzw, v0.xyzw, cb0[0].yyyy; endif; mov o0.xyzw, v0.xyzw
        mov o1.xyzw, r1.xyzw)"},

    // Index ranges of inputs and outputs, at an index that differs from vertex to vertex, over a partial write.
    {"VertexIndexRanges", R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw
        dcl_input_sgv v3.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw
        dcl_output o3.xyzw; dcl_temps 2; dcl_indexrange v0.xyzw 3; dcl_indexrange o1.xyzw 3; mov o0.xyzw, v0.xyzw
        udiv null, r0.x, v3.x, l(3); mov r1.xyzw, v[r0.x + 0].xyzw; mov o1.xyzw, l(0, 0, 0, 0)
        mov o2.xyzw, l(0, 0, 0, 0); mov o3.xyzw, l(1.0, 2.0, 3.0, 4.0); mov o[r0.x + 1].xz, r1.wwyw
        mov o3.y, l(5.0))"},
    // Pixel shaders: interpolated and constant inputs, the position, discards, derivatives and colour targets.
    {"PixelInputs", R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_input_ps constant v2.xy; dcl_output o0.xyzw
        dcl_output o1.xy; dcl_temps 1; add r0.xyzw, v1.xyzw, l(1.0, 2.0, 3.0, 4.0); mov o0.xyzw, r0.xyzw
        mul o1.xy, v2.xyxx, l(2.0, 3.0, 0, 0))"},
    {"PixelDiscardAndDerivatives", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 2; ftou r0.xy, v0.xyxx; and r0.z, r0.x, l(1)
        if_nz r0.z; discard_nz r0.z; endif; deriv_rtx r1.x, v0.y; deriv_rty r1.y, v0.y; mov r1.zw, v1.zzzw
        utof r0.xy, r0.xyxx; add r1.xy, r1.xyxx, r0.xyxx; mov o0.xyzw, r1.xyzw)"},
    // Coarse derivatives where one row (or column) of the quad differs by a zero and the other by a number of the
    // other sign: the zero, with its sign, is one of the results the hardware may give.
    {"PixelCoarseDerivativesOfExactZeros", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_output o0.xyzw; dcl_temps 3; ftoi r0.xy, v0.xyxx; and r0.xy, r0.xyxx, l(1, 1, 0, 0); itof r1.xy, r0.xyxx
        mul r1.z, r1.x, r1.y; mov r1.w, -r1.z; deriv_rtx r2.x, r1.w; deriv_rty r2.y, r1.w; ilt r0.z, r0.y, r0.x
        movc r1.z, r0.z, l(-0.0), r1.z; deriv_rtx r2.z, r1.z; deriv_rty r2.w, r1.z; mov o0.xyzw, r2.xyzw)"},
    // A discard in an arm tests a mask made before the if; the lanes that skip the arm keep living.
    {"PixelDiscardInAnArmOfAMaskMadeBefore", R"(ps_4_0; dcl_constantbuffer cb0[8], immediateIndexed
        dcl_input_ps constant v0.xyzw; dcl_output o0.xyzw; dcl_temps 3
        imad r1.xyzw, v0.xxxx, l(-1, 11, 7, -4), cb0[1].xyzw; imad r2.x, v0.x, l(6), cb0[2].w
        ine r1.w, r2.x, cb0[6].w; and r0.w, r1.z, l(4); if_nz r0.w; ishr r0.w, r1.w, l(28); discard_nz r0.w
        endif; mov o0.xyzw, r1.xyzw)"},
    // A pixel killed in one arm of an if runs on to the join as a helper of its quad, so that its neighbour's
    // derivative after the join reads what the rest of the arm computed for it; as does one that a store in the arm
    // leaves out, and one killed before a loop, through the loop.
    {"PixelKilledInAnArmRunsOnToTheJoin", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_output o0.xyzw; dcl_temps 2; mov r0.x, v0.x; ftou r1.x, v0.x; and r1.x, r1.x, l(1)
        lt r1.y, l(-1.0), v0.x; if_nz r1.y; discard_nz r1.x; add r0.x, r0.x, l(8.0); endif
        deriv_rtx r0.y, r0.x; mov o0.xyzw, r0.xyxy)"},
    {"PixelHelpersRunOnPastAStoreInAnArm", R"(ps_5_0; dcl_uav_raw u1
        dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 3; mov r0.x, v0.x
        ftou r1.xz, v0.xxyx; and r1.x, r1.x, l(1); lt r1.y, l(-1.0), v0.x; if_nz r1.y; discard_nz r1.x
        ishl r2.x, r1.z, l(8); ftou r2.y, v0.x; iadd r2.x, r2.x, r2.y; ishl r2.x, r2.x, l(2)
        store_raw u1.x, r2.x, l(7); add r0.x, r0.x, l(8.0); endif; deriv_rtx r0.y, r0.x; mov o0.xyzw, r0.xyxy)"},
    // A store at the top level that ends its block leaves the killed pixels out of it, but not out of the loop that
    // follows, where their neighbours take derivatives.
    {"PixelHelpersRunIntoALoopPastAStore", R"(ps_5_0; dcl_uav_raw u1
        dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 3; mov r0.x, v0.x
        ftou r1.xz, v0.xxyx; and r1.x, r1.x, l(1); discard_nz r1.x; ishl r2.x, r1.z, l(8); ftou r2.y, v0.x
        iadd r2.x, r2.x, r2.y; ishl r2.x, r2.x, l(2); store_raw u1.x, r2.x, l(7); mov r1.w, l(0); loop
        uge r1.y, r1.w, l(2); breakc_nz r1.y; mul r0.z, r0.x, r0.x; deriv_rtx r0.y, r0.z; add r0.x, r0.x, r0.y
        iadd r1.w, r1.w, l(1); endloop; mov o0.xyzw, r0.xyxy)"},
    // Half the pixels return before they write o1, which they leave undefined.
    {"PixelReturnsBeforeWritingAnOutput", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov o0.xyzw, v0.xyxy; ftou r0.x, v0.x
        and r0.x, r0.x, l(1); if_nz r0.x; ret; endif; mov o1.xyzw, v0.yxyx; ret)"},
    {"PixelKilledRunsOnThroughALoop", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_output o0.xyzw; dcl_temps 3; mov r0.x, v0.x; ftou r1.x, v0.x; and r1.x, r1.x, l(1); discard_nz r1.x
        mov r2.x, l(0); loop; uge r2.y, r2.x, l(3); breakc_nz r2.y; add r0.x, r0.x, l(8.0); iadd r2.x, r2.x, l(1)
        endloop; deriv_rtx r0.y, r0.x; mov o0.xyzw, r0.xyxy)"},
    // Every pixel is killed, and the wave goes to the exit at once: the clamp of its conservative depth there runs in
    // no lane, as no lane computed the depth.
    {"PixelWaveKilledWholeClampsNoDepth", R"(ps_5_0; dcl_resource_raw t0
        dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
        dcl_output o1.xyzw; dcl_output oDepthLE; dcl_temps 2; lt r0.x, l(-1.0), v0.x; discard_nz r0.x
        ld_raw r0.xyzw, l(0), t0.xyzw; mul r1.xyzw, r0.xyzw, v1.xyzw; add r0.xyzw, r1.wzyx, r0.xyzw
        mul_sat r1.w, r1.x, v0.z; mov oDepthLE, r1.w; mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.xyzw)"},
    // The same with the depth from an interpolated input. Under tight limits on the first generation, the exit block
    // reloads spilled values into registers that stores before the kill may still read: the kill's jump to the exit
    // has to be waited for there as the way through is.
    {"PixelWaveKilledWholeWaitsForItsStores", R"(ps_5_0; dcl_resource_raw t0
        dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
        dcl_output o1.xyzw; dcl_output oDepthLE; dcl_temps 2; lt r0.x, l(-1.0), v0.x; discard_nz r0.x
        ld_raw r0.xyzw, l(0), t0.xyzw; mul r1.xyzw, r0.xyzw, v1.xyzw; add r0.xyzw, r1.wzyx, r0.xyzw
        mul_sat r1.w, r1.x, v1.z; mov oDepthLE, r1.w; mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.xyzw)"},
    // Half the pixels return; the loop kills all the others, and no pixel is left in it to break.
    {"PixelKillsEveryLaneLeftInALoop", R"(ps_5_0; dcl_input_ps_siv linear noperspective v3.xy, position
        dcl_output o0.xyzw; dcl_temps 3; ftou r0.xy, v3.xyxx; and r2.x, r0.x, l(1); if_z r2.x
        mov o0.xyzw, l(1.0, 2.0, 3.0, 4.0); ret; endif; and r1.x, r0.y, l(3); iadd r1.x, r1.x, l(1); loop
        breakc_z r1.x; iadd r1.x, r1.x, l(-1); discard_nz l(-1); endloop; mov o0.xyzw, l(5.0, 6.0, 7.0, 8.0))"},
    {"PixelSparseTargets", R"(ps_5_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_input_ps linear v1.xy
        dcl_output o0.xyzw; dcl_output o2.xy; dcl_temps 1; mad r0.xy, v1.xyxx, cb0[0].xyxx, cb0[1].zwzz
        lt r0.z, r0.x, l(0.5); movc o0.xyzw, r0.zzzz, v1.xyxy, r0.yxyx; mov o2.xy, cb0[1].xyxx)"},
    // The system values that the rasteriser gives a pixel shader, and the outputs besides colour.
    {"PixelPosition", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_output o0.xyzw
        mov o0.xyzw, v0.wzyx)"},
    // Conservative depths on either side of the rasterised one: past it the result is undefined, and the compiler
    // clamps it there.
    {"PixelConservativeDepthGreaterOnEitherSide", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position
        dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output oDepthGE; dcl_temps 1
        mul r0.x, v1.x, l(2.0); mov oDepthGE, r0.x; mov o0.xyzw, v1.xyzw)"},
    {"PixelConservativeDepthLessOnEitherSide", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position
        dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output oDepthLE; dcl_temps 1
        add r0.x, v0.z, v1.y; mov oDepthLE, r0.x; mov o0.xyzw, v1.xyzw)"},
    // The position shares its register with attributes: its channels are loaded, and only the others interpolated,
    // each as its own declaration says, whether a read takes channels of one or of both.
    {"PixelPositionBesideAnAttribute", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_input_ps linear v0.zw; dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0.xyzw, v0.xyzw
        mov o1.xyzw, v0.zwyx)"},
    {"PixelPositionBesideAFlatAttributeBySample", R"(ps_5_0
        dcl_input_ps_siv linear noperspective sample v0.xyz, position; dcl_input_ps constant v0.w
        dcl_input_ps linear centroid v1.xy; dcl_output o0.xyzw; dcl_output oDepth; dcl_temps 1
        add r0.x, v0.w, v1.y; mul oDepth, v0.z, v1.x; mov o0.xyzw, v0.wzyx; mov o0.y, r0.x)"},
    {"PixelPrimitiveIdAndFace", R"(ps_5_0; dcl_input_ps_sgv constant v1.x, primitive_id
        dcl_input_ps_sgv constant v2.x, is_front_face; dcl_output o0.xyzw; dcl_temps 1; and r0.x, v2.x, l(5)
        iadd r0.y, v1.x, l(3); mov o0.xyzw, r0.xyxy)"},
    {"PixelTargetAndViewportIndex", R"(ps_5_0; dcl_input_ps_sgv constant v1.x, rendertarget_array_index
        dcl_input_ps_sgv constant v2.x, viewport_array_index; dcl_output o0.xyzw; dcl_temps 1
        ishl r0.x, v1.x, l(4); iadd r0.x, r0.x, v2.x; mov o0.xyzw, r0.xxxx)"},
    {"PixelClipAndCullDistances", R"(ps_5_0; dcl_input_ps linear v1.xy; dcl_input_ps_siv linear v1.zw, clip_distance
        dcl_input_ps_siv linear v2.x, cull_distance; dcl_output o0.xyzw; dcl_temps 1; add r0.x, v1.z, v1.w
        mov o0.xyzw, v1.xyxx; mov o0.z, r0.x; mul o0.w, v2.x, l(2.0))"},
    // Only the cull distance of a register that clip distances share is read: the stage before passes the register
    // in one parameter, which it names by the clip distances.
    {"PixelCullDistanceBesideClipDistances", R"(ps_5_0; dcl_input_ps_siv linear v9.xy, clip_distance
        dcl_input_ps_siv linear v9.z, cull_distance; dcl_output o0.xyzw; mov o0.xyzw, v9.zzzz)"},
    {"PixelSampleIndexAndCoverage", R"(ps_5_0; dcl_input_ps_sgv constant v1.x, sampleIndex; dcl_input vCoverage
        dcl_output o0.xyzw; dcl_temps 1; ishl r0.x, l(1), v1.x; and r0.y, r0.x, vCoverage.x
        mov o0.xyzw, r0.xyxy; mov o0.z, v1.x; mov o0.w, vCoverage.x)"},
    {"PixelDepth", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xy
        dcl_output o0.xyzw; dcl_output oDepth; mul oDepth, v0.z, v1.x; mov o0.xyzw, v1.xyxy)"},
    {"PixelConservativeDepth", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position
        dcl_output o0.xyzw; dcl_output oDepthGE; add oDepthGE, v0.z, l(0.125); mov o0.xyzw, v0.xyzw)"},
    {"PixelConservativeDepthLess", R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position
        dcl_output o0.xyzw; dcl_output oDepthLE; mul oDepthLE, v0.z, l(0.5); mov o0.xyzw, v0.wzyx)"},
    {"PixelCoverageAndStencilOutputs", R"(ps_5_0; dcl_input_ps constant v1.xy; dcl_input vCoverage
        dcl_output o0.xyzw; dcl_output oMask; dcl_output oStencilRef; dcl_temps 1; and r0.x, v1.x, l(255)
        mov oStencilRef, r0.x; xor oMask, vCoverage.x, v1.y; mov o0.xyzw, v1.xyxy)"},

    // Geometry shaders: inputs from the ring of the stage before, emits and cuts, instances, and the copy shader.
    // A vertex's instance ID is what the stage before passed on for it, whether the vertex is named by a constant or by
    // a register; the geometry instance is another input.
    {"GeometryPerVertexInstanceId", R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_input_sgv v[3][1].x, instance_id
        dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_maxout 3; dcl_temps 1; mov r0.x, l(0); loop; uge r0.y, r0.x, l(3); breakc_nz r0.y
        mov o0.xyzw, v[r0.x + 0][0].xyzw; mov o1.x, v[r0.x + 0][1].x; mov o1.y, v[1][1].x; mov o1.zw, v[2][1].xxxx
        emit; iadd r0.x, r0.x, l(1); endloop)"},
    {"GeometryRelativeVertices", R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw
        dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_maxout 3; dcl_temps 1; mov r0.x, l(0); loop; uge r0.y, r0.x, l(3); breakc_nz r0.y
        mov o0.xyzw, v[r0.x + 0][0].xyzw; mov o1.xyzw, v[r0.x + 0][1].xyzw; emit; iadd r0.x, r0.x, l(1); endloop)"},
    // Stream 1 is neither rasterised nor streamed out, so only its effect on stream 0 shows.
    {"GeometryInstancesAndStreams", R"(gs_5_0; dcl_input v[2][0].xyzw; dcl_input v[2][2].xy; dcl_input vPrim
        dcl_input vGSInstanceID; dcl_inputprimitive line; dcl_stream m0; dcl_outputtopology linestrip
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_stream m1; dcl_outputtopology pointlist
        dcl_output o1.xyzw; dcl_maxout 4; dcl_gsinstances 2; dcl_temps 1; mov o0.xyzw, v[0][0].xyzw
        utof r0.x, vPrim; mov o1.xyzw, r0.xxxx; iadd o1.y, vGSInstanceID, l(3); emit_stream m0
        mov o0.xyzw, v[1][0].yxzw; mov o1.xy, v[1][2].xyxx; mov o1.zw, l(0, 0, 1.0, 2.0); emit_then_cut_stream m0
        mov o1.xyzw, v[0][2].yxyx; emit_stream m1)"},
    // The system values that come with the vertices from the ring, and the primitive id with the instance.
    {"GeometryPerVertexSystemValues", R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position
        dcl_input_siv v[3][1].xy, clip_distance; dcl_input_siv v[3][1].z, cull_distance
        dcl_input_siv v[3][2].x, rendertarget_array_index; dcl_input_siv v[3][2].y, viewport_array_index
        dcl_input vPrim; dcl_input vGSInstanceID; dcl_inputprimitive triangle; dcl_outputtopology pointlist
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xy; dcl_maxout 1; dcl_gsinstances 3
        dcl_temps 1; mov o0.xyzw, v[1][0].xyzw; add r0.x, v[0][1].x, v[2][1].y; mov o1.x, r0.x; mov o1.y, v[1][1].z
        iadd o1.z, v[2][2].x, v[0][2].y; mov o1.w, v[1][0].w; imad o2.x, vPrim, l(4), vGSInstanceID
        mov o2.y, vPrim; emit)"},
    // The system values that a geometry shader writes with each vertex, which its copy shader exports.
    {"GeometrySystemValueOutputs", R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_input vPrim; dcl_inputprimitive triangle
        dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output_sgv o1.x, primitive_id
        dcl_output_siv o1.y, rendertarget_array_index; dcl_output_siv o1.z, viewport_array_index
        dcl_output_siv o2.xy, clip_distance; dcl_output o3.xyzw; dcl_maxout 1; mov o0.xyzw, v[0][0].xyzw
        mov o1.x, vPrim; and o1.y, vPrim, l(7); ushr o1.z, vPrim, l(2); mov o2.xy, v[1][0].xyxx
        mov o3.xyzw, v[2][0].xyzw; emit)"},
    {"GeometryConditionalEmits", R"(gs_5_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point
        dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.x; dcl_maxout 5
        dcl_temps 2; ftou r0.x, |v[0][0].x|; and r0.x, r0.x, l(7); mov r0.y, l(0); loop; uge r0.z, r0.y, r0.x
        breakc_nz r0.z; utof r1.x, r0.y; add o0.xyzw, v[0][0].xyzw, r1.xxxx; mov o1.x, r0.y; emit
        and r0.w, r0.y, l(1); if_nz r0.w; cut; endif; iadd r0.y, r0.y, l(1); endloop)"},

    // Straight-line code that emits past its maximum: the third vertex is dropped, and its stores with it, which would
    // otherwise land on the second channel of the first vertex.
    {"GeometryEmitsPastItsMaximum", R"(gs_4_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point
        dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 2
        mov o0.xyzw, v[0][0].xyzw; mov o1.xyzw, l(1.0, 2.0, 3.0, 4.0); emit; mov o0.xyzw, v[0][0].yxwz
        mov o1.xyzw, l(5.0, 6.0, 7.0, 8.0); emit; mov o0.xyzw, l(9.0, 10.0, 11.0, 12.0); mov o1.xyzw, v[0][0].wzyx
        emit; ret)"},

    // Hull shaders: control points from the LDS, fork and join phases with more instances than threads, indexed
    // outputs inside and outside the tessellation factors, and patch constants read back by a later phase.
    {"HullPhases", R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
        dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
        dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
        hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vicp[3][0].xyzw; dcl_output o0.xyzw
        dcl_temps 1; mov r0.x, vOutputControlPointID; add o0.xyzw, vicp[r0.x + 0][0].xyzw, l(1.0, 2.0, 3.0, 4.0)
        ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID
        dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
        dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_temps 1; dcl_indexrange o0.x 3
        mov r0.x, vForkInstanceID; mov o[r0.x + 0].x, l(4.0); ret; hs_fork_phase
        dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(3.0); ret; hs_join_phase
        dcl_hs_join_phase_instance_count 2; dcl_input vJoinInstanceID; dcl_output o4.xyzw; dcl_output o5.xyzw
        dcl_input vpc0.x; dcl_temps 1; mov r0.x, vJoinInstanceID; mov o4.xyzw, vpc0.xxxx; ret)"},
    // The join phase's indexed outputs lie past the factors, which they must leave alone.
    {"HullInstancesBeyondControlPoints", R"(hs_5_0; hs_decls; dcl_input_control_point_count 4
        dcl_output_control_point_count 2; dcl_tessellator_domain domain_quad
        dcl_tessellator_partitioning partitioning_fractional_odd; dcl_tessellator_output_primitive output_triangle_ccw
        dcl_hs_max_tessfactor l(16.0); hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vPrim
        dcl_input vicp[4][0].xyzw; dcl_input vicp[4][1].xy; dcl_output o0.xyzw; dcl_output o1.xy; dcl_temps 2
        iadd r0.x, vOutputControlPointID, l(1)
        mul r1.xyzw, vicp[vOutputControlPointID + 0][0].xyzw, vicp[r0.x + 0][0].wzyx; mov o0.xyzw, r1.xyzw
        utof r0.y, vPrim; add o1.xy, vicp[vOutputControlPointID + 2][1].xyxx, r0.yyyy; ret; hs_fork_phase
        dcl_hs_fork_phase_instance_count 4; dcl_input vForkInstanceID
        dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor; dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor
        dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor; dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor
        dcl_temps 1; dcl_indexrange o0.x 4; mov r0.x, vForkInstanceID; utof r0.y, r0.x
        add o[r0.x + 0].x, |vocp[r0.x + 0][0].x|, r0.y; ret; hs_fork_phase
        dcl_output_siv o4.x, finalQuadUInsideTessFactor; dcl_output_siv o5.x, finalQuadVInsideTessFactor
        max o4.x, vocp[0][1].x, l(1.0); min o5.x, vocp[1][1].y, l(8.0); ret; hs_join_phase
        dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc1.x
        dcl_input vpc2.x; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_output o8.xyzw; dcl_temps 1
        dcl_indexrange o6.xyzw 3; dcl_indexrange vpc0.x 3; mov r0.x, vJoinInstanceID
        mov o[r0.x + 6].xyzw, vpc[r0.x + 0].xxxx; iadd o[r0.x + 6].y, r0.x, l(10); ret)"},
    // Where packed math is on, a join of two 16-bit conversions shares one register between x and y; a join of a
    // conversion with a whole 32-bit value must not, or the value loses its upper half.
    {"HullJoinsHalvesWithWholeValues", R"(hs_5_0; hs_decls; dcl_input_control_point_count 3
        dcl_output_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
        dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_control_point_phase
        dcl_input vOutputControlPointID; dcl_input vicp[3][0].xyzw; dcl_output o0.xyzw; dcl_output o1.xy; dcl_temps 3
        mov r0.x, vOutputControlPointID; mul r1.xyzw, vicp[r0.x + 0][0].xyzw, l(-3.0, -5.0, 7.0, 9.0)
        f32tof16 r2.xy, r1.wzww; if_nz r0.x; f32tof16 r1.xy, vicp[r0.x + 0][0].yxzw; f32tof16 r2.xy, r1.zwzz; endif
        mov o0.xyzw, r1.xyzw; mov o1.xy, r2.xyxx; ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 3
        dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
        dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_temps 1
        dcl_indexrange o0.x 3; mov r0.x, vForkInstanceID; mov o[r0.x + 0].x, l(4.0); ret; hs_fork_phase
        dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(3.0); ret)"},
    // Without a control-point phase the control points pass through, and a fork phase reads them.
    {"HullPassThrough", R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
        dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
        dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_fork_phase
        dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyz
        dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
        dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_output_siv o3.x, finalTriInsideTessFactor
        dcl_output o4.xyzw; dcl_temps 1; add o0.x, |vicp[0][0].x|, l(1.0); add o1.x, |vicp[1][0].y|, l(1.0)
        add o2.x, |vicp[2][0].z|, l(1.0); utof r0.x, vPrim; mov o3.x, r0.x
        add r0.yzw, vicp[0][1].xxyz, vicp[2][1].xxyz; mov o4.xyzw, r0.xyzw; ret)"},

    // Points that pass through still have a thread each, and those share the instances of the phases: two of them
    // must not take the same instance, nor one past the count.
    {"HullPassThroughInstances", R"(hs_5_0; hs_decls; dcl_input_control_point_count 3
        dcl_output_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
        dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_fork_phase
        dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_input vicp[3][0].xyzw
        dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
        dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3; dcl_temps 1
        mov r0.y, vForkInstanceID; utof r0.x, r0.y; add r0.x, r0.x, |vicp[r0.y + 0][0].x|
        mov o[r0.y + 0].x, r0.x; ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 5; dcl_input vForkInstanceID
        dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_output o8.xyzw
        dcl_indexrange o4.xyzw 5; dcl_temps 1; mov r0.x, vForkInstanceID; iadd r0.yzw, r0.xxxx, l(0, 10, 20, 30)
        mov o[r0.x + 4].xyzw, r0.xyzw; ret; hs_fork_phase; dcl_output_siv o3.x, finalTriInsideTessFactor
        mov o3.x, l(2.0); ret; hs_join_phase; dcl_hs_join_phase_instance_count 4; dcl_input vJoinInstanceID
        dcl_input vpc4.xyzw; dcl_input vpc8.xyzw; dcl_output o9.xyzw; dcl_output o10.xyzw; dcl_output o11.xyzw
        dcl_output o12.xyzw; dcl_indexrange o9.xyzw 4; dcl_temps 1; mov r0.x, vJoinInstanceID
        iadd r0.yzw, vpc8.xyzw, vpc4.xyzw; mov o[r0.x + 9].xyzw, r0.xyzw; ret)"},

    // Domain shaders: control points and patch constants from the LDS, at points of each domain.
    {"DomainTriangle", R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
        dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; dcl_input vpc4.xyzw; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_temps 1; mul r0.xyzw, vicp[0][0].xyzw, vDomain.xxxx
        mad r0.xyzw, vicp[1][0].xyzw, vDomain.yyyy, r0.xyzw; mad o0.xyzw, vicp[2][0].xyzw, vDomain.zzzz, r0.xyzw
        mov o1.xyzw, vpc4.xyzw; ret)"},
    {"DomainQuad", R"(ds_5_0; dcl_input_control_point_count 4; dcl_tessellator_domain domain_quad
        dcl_input vDomain.xy; dcl_input vPrim; dcl_input vicp[4][0].xyzw; dcl_input vicp[4][2].xy; dcl_input vpc0.x
        dcl_input vpc6.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xy; dcl_temps 3
        add r0.xy, -vDomain.xyxx, l(1.0, 1.0, 0, 0); mul r1.xyzw, vicp[0][0].xyzw, r0.xxxx
        mad r1.xyzw, vicp[1][0].xyzw, vDomain.xxxx, r1.xyzw; mul r2.xyzw, vicp[2][0].xyzw, r0.xxxx
        mad r2.xyzw, vicp[3][0].xyzw, vDomain.xxxx, r2.xyzw; mul r2.xyzw, r2.xyzw, vDomain.yyyy
        mad o0.xyzw, r1.xyzw, r0.yyyy, r2.xyzw; ftou r0.z, vDomain.x; and r0.z, r0.z, l(3)
        mov r1.xy, vicp[r0.z + 0][2].xyxx; utof r1.z, vPrim; mul r1.w, vpc0.x, l(2.0); mov o1.xyzw, r1.xyzw
        add o2.xy, vpc6.xyxx, vpc6.zwzz; ret)"},
    {"DomainDistancesAndIndices", R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
        dcl_input vDomain.xyz; dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position
        dcl_output_siv o1.xy, clip_distance; dcl_output_siv o1.z, cull_distance
        dcl_output_siv o2.x, rendertarget_array_index; dcl_output_siv o2.y, viewport_array_index; dcl_temps 1
        mul r0.xyzw, vicp[0][0].xyzw, vDomain.xxxx; mad o0.xyzw, vicp[1][0].xyzw, vDomain.yyyy, r0.xyzw
        add o1.xyz, vDomain.xyzx, l(-0.25, 0.5, -0.5, 0); and o2.x, vPrim, l(3); ushr o2.y, vPrim, l(1); ret)"},
    {"DomainIsoline", R"(ds_5_0; dcl_input_control_point_count 2; dcl_tessellator_domain domain_isoline
        dcl_input vDomain.xy; dcl_input vicp[2][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1
        add r0.x, -vDomain.x, l(1.0); mul r0.xyzw, vicp[0][0].xyzw, r0.xxxx
        mad r0.xyzw, vicp[1][0].xyzw, vDomain.xxxx, r0.xyzw; add o0.xyzw, r0.xyzw, vDomain.yyyy; ret)"},
};

inline bool IsWholeShader(std::string_view text) {
    return std::ranges::any_of(std::array{"cs_", "vs_", "ps_", "gs_", "hs_", "ds_"},
                               [&](std::string_view version) { return text.starts_with(version); });
}

inline std::string TextOf(const Case& shader) {
    return IsWholeShader(shader.text) ? std::string(shader.text)
                                      : std::string(kPrologue) + std::string(shader.text) + std::string(kEpilogue);
}

}  // namespace yub::test
