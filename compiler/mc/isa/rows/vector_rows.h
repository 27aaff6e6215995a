#pragma once

#include "compiler/mc/isa/rows/row.h"

namespace yub::sc::rows {

// The opcode table's rows for the vector operations.
// clang-format off
inline constexpr Row kVectorRows[] = {
    Row(VAdd3U32, "v_add3_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(ThreeWay).Unavailable(),
    Row(VAddcCoU32, "v_addc_co_u32", McKind::VCarry).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 8})
        .Is(SecondDst, IntegerArithmetic, Commutative),
    Row(VAddCoU32, "v_add_co_u32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4})
        .Is(SecondDst, IntegerArithmetic, Commutative).Twin(SAddU32),
    Row(VAddCoU64, "v_add_co_u64", McKind::Vop2).Dst(Unsigned, 8).Srcs(Unsigned, {8, 8})
        .Is(SecondDst, IntegerArithmetic, Commutative).Twin(SAddU64).Expands(2).Synthetic(),
    Row(VAddF16, "v_add_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2})
        .Is(Commutative, Rounding, Denorm).On(kFrom15),
    Row(VAddF32, "v_add_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Commutative, Rounding, Denorm),
    Row(VAddF64, "v_add_f64", McKind::Vop3Binary).Dst(Float, 8).Srcs(Float, {8, 8})
        .Is(NoLaneModifiers, Commutative, Rounding, Denorm).Cost(2),
    Row(VAddI16, "v_add_i16", McKind::Vop3Binary).Dst(Signed, 2).Srcs(Signed, {2, 2})
        .Is(IntegerArithmetic, Commutative).Synthetic(kFrom15),
    Row(VAddI32, "v_add_i32", McKind::Vop3Binary).Dst(Signed, 4).Srcs(Signed, {4, 4})
        .Is(IntegerArithmetic, Commutative).Synthetic(),
    Row(VAddLshlU32, "v_add_lshl_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Unavailable(),
    Row(VAddU16, "v_add_u16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2})
        .Is(IntegerArithmetic, Commutative).On(kFrom15),
    Row(VAddU32, "v_add_u32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4})
        .Is(IntegerArithmetic, Commutative).Twin(SAddU32).Synthetic(),
    Row(VAlignbitB32, "v_alignbit_b32", McKind::Vop3).Srcs(Bits, {4, 4, 4}),
    Row(VAlignbyteB32, "v_alignbyte_b32", McKind::Vop3).Srcs(Bits, {4, 4, 4}),
    Row(VAluOtherB32, "v_alu_other_b32", McKind::LaneOther).Srcs(Bits, {4, 4, 4, 4, 4}).Synthetic(kFrom15),
    Row(VAluOtherF32, "v_alu_other_f32", McKind::LaneOther).Dst(Float, 4).Srcs(Float, {4, 4, 4, 4, 4})
        .Synthetic(kFrom15),
    Row(VAndB32, "v_and_b32", McKind::Vop2).Srcs(Bits, {4, 4}).Is(Commutative).Twin(SAndB32),
    Row(VAndOrB32, "v_and_or_b32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Unavailable(),
    Row(VAshrrevI16, "v_ashrrev_i16", McKind::Vop3Binary).Dst(Signed, 2).Srcs(Signed, {2, 2}).On(kFrom15),
    Row(VAshrrevI32, "v_ashrrev_i32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4}),
    Row(VAshrrevI64, "v_ashrrev_i64", McKind::Vop3Binary).Dst(Signed, 8).Srcs(Signed, {4, 8}).Cost(2).On(kFrom15),
    Row(VAshrI16, "v_ashr_i16", McKind::Vop3Binary).Dst(Signed, 2).Srcs(Signed, {2, 2}).Synthetic(kFrom15),
    Row(VAshrI32, "v_ashr_i32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4}).Twin(SAshrI32).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VAshrI64, "v_ashr_i64", McKind::Vop3Binary).Dst(Signed, 8).Srcs(Signed, {8, 4}).Twin(SAshrI64).Cost(2)
        .On(kUpTo14).EmulatedElsewhere(),
    Row(VBcntU32B32, "v_bcnt_u32_b32", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Bits, {4, 4}),
    Row(VBfeI32, "v_bfe_i32", McKind::Vop3).Dst(Signed, 4).Srcs(Signed, {4, 4, 4}),
    Row(VBfeU32, "v_bfe_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}),
    Row(VBfiB32, "v_bfi_b32", McKind::Vop3).Srcs(Bits, {4, 4, 4}),
    Row(VBfmB32, "v_bfm_b32", McKind::Vop3Binary).Srcs(Bits, {4, 4}).Twin(SBfmB32),
    Row(VBfrevB32, "v_bfrev_b32", McKind::Vop1).Srcs(Bits, {4}).Twin(SBrevB32),
    Row(VCeilF16, "v_ceil_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Is(Denorm).On(kFrom15),
    Row(VCeilF32, "v_ceil_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Is(Denorm),
    Row(VCeilF64, "v_ceil_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8})
        .Is(NoLaneModifiers, Denorm).Cost(2).On(kFrom14),
    Row(VCmpxClassF16, "v_cmpx_class_f16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {2, 4})
        .Is(Denorm).Synthetic(kFrom15),
    Row(VCmpxClassF32, "v_cmpx_class_f32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {4, 4}).Is(Denorm).Synthetic(),
    Row(VCmpxClassF64, "v_cmpx_class_f64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {8, 4})
        .Is(NoLaneModifiers, Denorm).Cost(2).Synthetic(),
    Row(VCmpxF16, "v_cmpx_f16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {2, 2}).Is(Denorm).Synthetic(kFrom15),
    Row(VCmpxF32, "v_cmpx_f32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {4, 4}).Is(Denorm).Synthetic(),
    Row(VCmpxF64, "v_cmpx_f64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {8, 8})
        .Is(NoLaneModifiers, Denorm).Cost(2).Synthetic(),
    Row(VCmpxI16, "v_cmpx_i16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Signed, {2, 2}).Synthetic(kFrom15),
    Row(VCmpxI32, "v_cmpx_i32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Signed, {4, 4}).Synthetic(),
    Row(VCmpxI64, "v_cmpx_i64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Signed, {8, 8}).Is(NoLaneModifiers).Synthetic(),
    Row(VCmpxU16, "v_cmpx_u16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Unsigned, {2, 2}).Synthetic(kFrom15),
    Row(VCmpxU32, "v_cmpx_u32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Unsigned, {4, 4}).Synthetic(),
    Row(VCmpxU64, "v_cmpx_u64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Unsigned, {8, 8}).Is(NoLaneModifiers).Synthetic(),
    Row(VCmpClassF16, "v_cmp_class_f16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {2, 4})
        .Is(Denorm).Synthetic(kFrom15),
    Row(VCmpClassF32, "v_cmp_class_f32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {4, 4}).Is(Denorm).Synthetic(),
    Row(VCmpClassF64, "v_cmp_class_f64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {8, 4})
        .Is(NoLaneModifiers, Denorm).Cost(2).Synthetic(),
    Row(VCmpF16, "v_cmp_f16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {2, 2}).Is(Denorm).Synthetic(kFrom15),
    Row(VCmpF32, "v_cmp_f32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {4, 4}).Is(Denorm).Synthetic(),
    Row(VCmpF64, "v_cmp_f64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Float, {8, 8})
        .Is(NoLaneModifiers, Denorm).Cost(2).Synthetic(),
    Row(VCmpI16, "v_cmp_i16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Signed, {2, 2}).Synthetic(kFrom15),
    Row(VCmpI32, "v_cmp_i32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Signed, {4, 4}).Synthetic(),
    Row(VCmpI64, "v_cmp_i64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Signed, {8, 8}).Is(NoLaneModifiers).Synthetic(),
    Row(VCmpU16, "v_cmp_u16", McKind::Vopx).Dst(LaneMask, 8).Srcs(Unsigned, {2, 2}).Synthetic(kFrom15),
    Row(VCmpU32, "v_cmp_u32", McKind::Vopx).Dst(LaneMask, 8).Srcs(Unsigned, {4, 4}).Synthetic(),
    Row(VCmpU64, "v_cmp_u64", McKind::Vopx).Dst(LaneMask, 8).Srcs(Unsigned, {8, 8}).Is(NoLaneModifiers).Synthetic(),
    Row(VCndmaskB32, "v_cndmask_b32", McKind::VCndMask).Srcs(Bits, {8, 4, 4}),
    Row(VCosF16, "v_cos_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Cost(4).On(kFrom15),
    Row(VCosF32, "v_cos_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4),
    Row(VCubeidF32, "v_cubeid_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}),
    Row(VCubemaF32, "v_cubema_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}),
    Row(VCubescF32, "v_cubesc_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}),
    Row(VCubetcF32, "v_cubetc_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}),
    Row(VCvtF16F32, "v_cvt_f16_f32", McKind::Vop1).Dst(Float, 2).Srcs(Float, {4}).Is(Rounding),
    Row(VCvtF16I16, "v_cvt_f16_i16", McKind::Vop1).Dst(Float, 2).Srcs(Signed, {2}).Is(Rounding).On(kFrom15),
    Row(VCvtF16U16, "v_cvt_f16_u16", McKind::Vop1).Dst(Float, 2).Srcs(Unsigned, {2}).Is(Rounding).On(kFrom15),
    Row(VCvtF32F16, "v_cvt_f32_f16", McKind::Vop1).Dst(Float, 4).Srcs(Float, {2}),
    Row(VCvtF32F64, "v_cvt_f32_f64", McKind::Vop1).Dst(Float, 4).Srcs(Float, {8}).Is(NoLaneModifiers, Rounding).Cost(2),
    Row(VCvtF32I32, "v_cvt_f32_i32", McKind::Vop1).Dst(Float, 4).Srcs(Signed, {4}).Is(Rounding),
    Row(VCvtF32U32, "v_cvt_f32_u32", McKind::Vop1).Dst(Float, 4).Srcs(Unsigned, {4}).Is(Rounding),
    Row(VCvtF32Ubyte0, "v_cvt_f32_ubyte0", McKind::Vop1).Dst(Float, 4).Srcs(Unsigned, {4}),
    Row(VCvtF32Ubyte1, "v_cvt_f32_ubyte1", McKind::Vop1).Dst(Float, 4).Srcs(Unsigned, {4}),
    Row(VCvtF32Ubyte2, "v_cvt_f32_ubyte2", McKind::Vop1).Dst(Float, 4).Srcs(Unsigned, {4}),
    Row(VCvtF32Ubyte3, "v_cvt_f32_ubyte3", McKind::Vop1).Dst(Float, 4).Srcs(Unsigned, {4}),
    Row(VCvtF64F32, "v_cvt_f64_f32", McKind::Vop1).Dst(Float, 8).Srcs(Float, {4}).Is(NoLaneModifiers).Cost(2),
    Row(VCvtF64I32, "v_cvt_f64_i32", McKind::Vop1).Dst(Float, 8).Srcs(Signed, {4}).Is(NoLaneModifiers).Cost(2),
    Row(VCvtF64U32, "v_cvt_f64_u32", McKind::Vop1).Dst(Float, 8).Srcs(Unsigned, {4}).Is(NoLaneModifiers).Cost(2),
    Row(VCvtFlrI32F32, "v_cvt_flr_i32_f32", McKind::Vop1).Dst(Signed, 4).Srcs(Float, {4}),
    Row(VCvtI16F16, "v_cvt_i16_f16", McKind::Vop1).Dst(Signed, 2).Srcs(Float, {2}).On(kFrom15),
    Row(VCvtI32F32, "v_cvt_i32_f32", McKind::Vop1).Dst(Signed, 4).Srcs(Float, {4}),
    Row(VCvtI32F64, "v_cvt_i32_f64", McKind::Vop1).Dst(Signed, 4).Srcs(Float, {8}).Is(NoLaneModifiers).Cost(2),
    Row(VCvtNormI16F16, "v_cvt_norm_i16_f16", McKind::Vop1).Dst(Signed, 2).Srcs(Float, {2}).On(kOnly16),
    Row(VCvtNormU16F16, "v_cvt_norm_u16_f16", McKind::Vop1).Dst(Unsigned, 2).Srcs(Float, {2}).On(kOnly16),
    Row(VCvtOffF32I4, "v_cvt_off_f32_i4", McKind::Vop1).Dst(Float, 4).Srcs(Signed, {4}),
    Row(VCvtPkU8F32, "v_cvt_pk_u8_f32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Float, {4, 4, 4}).Is(PackedBytes, Rounding),
    Row(VCvtPknormI16F16, "v_cvt_pknorm_i16_f16", McKind::Vop3Binary).Dst(Signed, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves).On(kOnly16),
    Row(VCvtPknormI16F32, "v_cvt_pknorm_i16_f32", McKind::Vop3Binary).Dst(Signed, 4).Srcs(Float, {4, 4})
        .Is(PackedHalves),
    Row(VCvtPknormU16F16, "v_cvt_pknorm_u16_f16", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves).On(kOnly16),
    Row(VCvtPknormU16F32, "v_cvt_pknorm_u16_f32", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Float, {4, 4})
        .Is(PackedHalves),
    Row(VCvtPkrtzF16F32, "v_cvt_pkrtz_f16_f32", McKind::Vop3Binary).Dst(Float, 4).Srcs(Float, {4, 4}).Is(PackedHalves),
    Row(VCvtPkI16I32, "v_cvt_pk_i16_i32", McKind::Vop3Binary).Dst(Signed, 4).Srcs(Signed, {4, 4}).Is(PackedHalves),
    Row(VCvtPkU16U32, "v_cvt_pk_u16_u32", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Is(PackedHalves),
    Row(VCvtRpiI32F32, "v_cvt_rpi_i32_f32", McKind::Vop1).Dst(Signed, 4).Srcs(Float, {4}),
    Row(VCvtU16F16, "v_cvt_u16_f16", McKind::Vop1).Dst(Unsigned, 2).Srcs(Float, {2}).On(kFrom15),
    Row(VCvtU32F32, "v_cvt_u32_f32", McKind::Vop1).Dst(Unsigned, 4).Srcs(Float, {4}),
    Row(VCvtU32F64, "v_cvt_u32_f64", McKind::Vop1).Dst(Unsigned, 4).Srcs(Float, {8}).Is(NoLaneModifiers).Cost(2),
    Row(VDivClampF32, "v_div_clamp_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Expands(4).Synthetic(),
    Row(VDivF16, "v_div_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2}).Synthetic(kFrom15),
    Row(VDivF32, "v_div_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Expands(4).Synthetic(),
    Row(VDivF64, "v_div_f64", McKind::Vop2).Dst(Float, 8).Srcs(Float, {8, 8})
        .Is(NoLaneModifiers).Expands(14).Synthetic(),
    Row(VDivFfF32, "v_div_ff_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Expands(4).Synthetic(),
    Row(VDivFixupF16, "v_div_fixup_f16", McKind::Vop3).Dst(Float, 2).Srcs(Float, {2, 2, 2})
        .Is(Rounding, Denorm).On(kFrom15),
    Row(VDivFixupF32, "v_div_fixup_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(Rounding, Denorm),
    Row(VDivFixupF64, "v_div_fixup_f64", McKind::Vop3).Dst(Float, 8).Srcs(Float, {8, 8, 8})
        .Is(NoLaneModifiers, Rounding, Denorm).Cost(2),
    Row(VDivFmasF32, "v_div_fmas_f32", McKind::DivFmas).Dst(Float, 4).Srcs(Float, {4, 4, 4, 8}).Is(Rounding, Denorm),
    Row(VDivFmasF64, "v_div_fmas_f64", McKind::DivFmas).Dst(Float, 8).Srcs(Float, {8, 8, 8, 8})
        .Is(NoLaneModifiers, Rounding, Denorm).Cost(4),
    Row(VDivI32, "v_div_i32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4}).Twin(SDivI32).Expands(34).Synthetic(),
    Row(VDivI64, "v_div_i64", McKind::Vop2).Dst(Signed, 8).Srcs(Signed, {8, 8}).Twin(SDivI64).Expands(104).Synthetic(),
    Row(VDivIeeeF16, "v_div_ieee_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2}).Synthetic(kFrom15),
    Row(VDivIeeeF32, "v_div_ieee_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Expands(11).Synthetic(),
    Row(VDivRelaxedF32, "v_div_relaxed_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Expands(8).Synthetic(),
    Row(VDivScaleF32, "v_div_scale_f32", McKind::Vop3Wide).Dst(Float, 4).Srcs(Float, {4, 4, 4})
        .Is(SecondDst, Rounding, Denorm),
    Row(VDivScaleF64, "v_div_scale_f64", McKind::Vop3Wide).Dst(Float, 8).Srcs(Float, {8, 8, 8})
        .Is(SecondDst, NoLaneModifiers, Rounding, Denorm).Cost(2),
    Row(VDivU32, "v_div_u32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Twin(SDivU32).Expands(20)
        .Synthetic(),
    Row(VDivU64, "v_div_u64", McKind::Vop2).Dst(Unsigned, 8).Srcs(Unsigned, {8, 8}).Twin(SDivU64).Expands(96)
        .Synthetic(),
    Row(VExpF16, "v_exp_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Cost(4).On(kFrom15),
    Row(VExpF32, "v_exp_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4),
    Row(VExpLegacyF32, "v_exp_legacy_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4).On(kFrom14),
    Row(VFfbhI32, "v_ffbh_i32", McKind::Vop1).Dst(Signed, 4).Srcs(Signed, {4}).Twin(SFlbitI32),
    Row(VFfbhI64, "v_ffbh_i64", McKind::Vop1).Dst(Signed, 4).Srcs(Signed, {8}).Twin(SFlbitI32I64).Synthetic(),
    Row(VFfbhU32, "v_ffbh_u32", McKind::Vop1).Dst(Unsigned, 4).Srcs(Unsigned, {4}).Twin(SFlbitI32B32),
    Row(VFfbhU64, "v_ffbh_u64", McKind::Vop1).Dst(Unsigned, 4).Srcs(Unsigned, {8}).Twin(SFlbitI32B64).Synthetic(),
    Row(VFfblB32, "v_ffbl_b32", McKind::Vop1).Srcs(Bits, {4}).Twin(SFf1I32B32),
    Row(VFfblB64, "v_ffbl_b64", McKind::Vop1).Srcs(Bits, {8}).Twin(SFf1I32B64).Synthetic(),
    Row(VFloorF16, "v_floor_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Is(Denorm).On(kFrom15),
    Row(VFloorF32, "v_floor_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Is(Denorm),
    Row(VFloorF64, "v_floor_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8})
        .Is(NoLaneModifiers, Denorm).Cost(2).On(kFrom14),
    Row(VFmaF16, "v_fma_f16", McKind::Vop3).Dst(Float, 2).Srcs(Float, {2, 2, 2})
        .Is(Commutative, Rounding, Denorm).On(kFrom15),
    Row(VFmaF32, "v_fma_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(Commutative, Rounding, Denorm),
    Row(VFmaF64, "v_fma_f64", McKind::Vop3).Dst(Float, 8).Srcs(Float, {8, 8, 8})
        .Is(NoLaneModifiers, Commutative, Rounding, Denorm).Cost(4),
    Row(VFractF16, "v_fract_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Is(Rounding, Denorm).On(kFrom15),
    Row(VFractF32, "v_fract_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Is(Rounding, Denorm),
    Row(VFractF64, "v_fract_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8})
        .Is(NoLaneModifiers, Rounding, Denorm).Cost(2),
    Row(VFrexpExpI16F16, "v_frexp_exp_i16_f16", McKind::Vop1).Dst(Signed, 2).Srcs(Float, {2}).Is(Denorm).On(kFrom15),
    Row(VFrexpExpI32F32, "v_frexp_exp_i32_f32", McKind::Vop1).Dst(Signed, 4).Srcs(Float, {4}).Is(Denorm),
    Row(VFrexpExpI32F64, "v_frexp_exp_i32_f64", McKind::Vop1).Dst(Signed, 4).Srcs(Float, {8})
        .Is(NoLaneModifiers, Denorm).Cost(2),
    Row(VFrexpMantF16, "v_frexp_mant_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Is(Denorm).On(kFrom15),
    Row(VFrexpMantF32, "v_frexp_mant_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Is(Denorm),
    Row(VFrexpMantF64, "v_frexp_mant_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8})
        .Is(NoLaneModifiers, Denorm).Cost(2),
    Row(VInterpMovF32, "v_interp_mov_f32", McKind::Interp).Dst(Float, 4).Srcs(Float, {4, 4}),
    Row(VInterpP1llF16, "v_interp_p1ll_f16", McKind::Interp).Dst(Float, 4).Srcs(Float, {4, 4, 4})
        .Is(Rounding).On(kFrom15),
    Row(VInterpP1lvF16, "v_interp_p1lv_f16", McKind::Interp).Dst(Float, 4).Srcs(Float, {4, 4, 2, 4})
        .Is(Rounding).On(kFrom15),
    Row(VInterpP1F32, "v_interp_p1_f32", McKind::Interp).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(Rounding),
    Row(VInterpP2F16, "v_interp_p2_f16", McKind::Interp).Dst(Float, 2).Srcs(Float, {4, 4, 4, 4})
        .Is(Rounding).On(kFrom15),
    Row(VInterpP2F32, "v_interp_p2_f32", McKind::Interp).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(Rounding),
    Row(VLdexpF16, "v_ldexp_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2}).Is(Rounding, Denorm).On(kFrom15),
    Row(VLdexpF32, "v_ldexp_f32", McKind::Vop3Binary).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Rounding, Denorm),
    Row(VLdexpF64, "v_ldexp_f64", McKind::Vop3Binary).Dst(Float, 8).Srcs(Float, {8, 4})
        .Is(NoLaneModifiers, Rounding, Denorm).Cost(2),
    Row(VLerpU8, "v_lerp_u8", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}),
    Row(VLogClampF32, "v_log_clamp_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VLogF16, "v_log_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Cost(4).On(kFrom15),
    Row(VLogF32, "v_log_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4),
    Row(VLogLegacyF32, "v_log_legacy_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4).On(kFrom14),
    Row(VLshlrevB16, "v_lshlrev_b16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2}).On(kFrom15),
    Row(VLshlrevB32, "v_lshlrev_b32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}),
    Row(VLshlrevB64, "v_lshlrev_b64", McKind::Vop3Binary).Dst(Unsigned, 8).Srcs(Unsigned, {4, 8}).Cost(2).On(kFrom15),
    Row(VLshlAddU32, "v_lshl_add_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Unavailable(),
    Row(VLshlB16, "v_lshl_b16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2}).Synthetic(kFrom15),
    Row(VLshlB32, "v_lshl_b32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Twin(SLshlB32).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VLshlB64, "v_lshl_b64", McKind::Vop3Binary).Dst(Unsigned, 8).Srcs(Unsigned, {8, 4}).Twin(SLshlB64).Cost(2)
        .On(kUpTo14).EmulatedElsewhere(),
    Row(VLshlOrB32, "v_lshl_or_b32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Unavailable(),
    Row(VLshrrevB16, "v_lshrrev_b16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2}).On(kFrom15),
    Row(VLshrrevB32, "v_lshrrev_b32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}),
    Row(VLshrrevB64, "v_lshrrev_b64", McKind::Vop3Binary).Dst(Unsigned, 8).Srcs(Unsigned, {4, 8}).Cost(2).On(kFrom15),
    Row(VLshrB16, "v_lshr_b16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2}).Synthetic(kFrom15),
    Row(VLshrB32, "v_lshr_b32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Twin(SLshrB32).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VLshrB64, "v_lshr_b64", McKind::Vop3Binary).Dst(Unsigned, 8).Srcs(Unsigned, {8, 4}).Twin(SLshrB64).Cost(2)
        .On(kUpTo14).EmulatedElsewhere(),
    Row(VMacF16, "v_mac_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2, 2}).Is(Commutative, Rounding).On(kFrom15),
    Row(VMacF32, "v_mac_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(Commutative, Rounding),
    Row(VMacLegacyF32, "v_mac_legacy_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4, 4})
        .Is(Commutative, Rounding).On(kUpTo14),
    Row(VMadakF16, "v_madak_f16", McKind::VMadK).Dst(Float, 2).Srcs(Float, {2, 2, 2})
        .Is(NoLaneModifiers, Commutative, Rounding).On(kFrom15),
    Row(VMadakF32, "v_madak_f32", McKind::VMadK).Dst(Float, 4).Srcs(Float, {4, 4, 4})
        .Is(NoLaneModifiers, Commutative, Rounding),
    Row(VMadmkF16, "v_madmk_f16", McKind::VMadK).Dst(Float, 2).Srcs(Float, {2, 2, 2})
        .Is(NoLaneModifiers, Rounding).On(kFrom15),
    Row(VMadmkF32, "v_madmk_f32", McKind::VMadK).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(NoLaneModifiers, Rounding),
    Row(VMadF16, "v_mad_f16", McKind::Vop3).Dst(Float, 2).Srcs(Float, {2, 2, 2}).Is(Commutative, Rounding).On(kFrom15),
    Row(VMadF32, "v_mad_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(Commutative, Rounding),
    Row(VMadI16, "v_mad_i16", McKind::Vop3).Dst(Signed, 2).Srcs(Signed, {2, 2, 2})
        .Is(IntegerArithmetic, Commutative).On(kFrom15),
    Row(VMadI32I16, "v_mad_i32_i16", McKind::Vop3).Dst(Signed, 4).Srcs(Signed, {2, 2, 4})
        .Is(IntegerArithmetic, Commutative).Unavailable(),
    Row(VMadI32I24, "v_mad_i32_i24", McKind::Vop3).Dst(Signed, 4).Srcs(Signed, {3, 3, 4})
        .Is(IntegerArithmetic, Commutative),
    Row(VMadI64I32, "v_mad_i64_i32", McKind::Vop3Wide).Dst(Signed, 8).Srcs(Signed, {4, 4, 8})
        .Is(SecondDst, IntegerArithmetic, Commutative).Cost(4).On(kFrom14),
    Row(VMadLegacyF32, "v_mad_legacy_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(Commutative, Rounding),
    Row(VMadLegacyI16, "v_mad_legacy_i16", McKind::Vop3).Dst(Signed, 2).Srcs(Signed, {2, 2, 2})
        .Is(IntegerArithmetic, Commutative).Unavailable(),
    Row(VMadLegacyU16, "v_mad_legacy_u16", McKind::Vop3).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2, 2})
        .Is(IntegerArithmetic, Commutative).Unavailable(),
    Row(VMadMixF16, "v_mad_mix_f16", McKind::Vop3).Dst(Float, 2).Srcs(Float, {4, 4, 4})
        .Is(Commutative, Rounding).Unavailable(),
    Row(VMadMixF32, "v_mad_mix_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4})
        .Is(Commutative, Rounding).Unavailable(),
    Row(VMadU16, "v_mad_u16", McKind::Vop3).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2, 2})
        .Is(IntegerArithmetic, Commutative).On(kFrom15),
    Row(VMadU32U16, "v_mad_u32_u16", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 4})
        .Is(IntegerArithmetic, Commutative).Unavailable(),
    Row(VMadU32U24, "v_mad_u32_u24", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {3, 3, 4})
        .Is(IntegerArithmetic, Commutative),
    Row(VMadU64U32, "v_mad_u64_u32", McKind::Vop3Wide).Dst(Unsigned, 8).Srcs(Unsigned, {4, 4, 8})
        .Is(SecondDst, IntegerArithmetic, Commutative).Cost(4).On(kFrom14),
    Row(VMax3F16, "v_max3_f16", McKind::Vop3).Dst(Float, 2).Srcs(Float, {2, 2, 2}).Is(ThreeWay, Denorm).Unavailable(),
    Row(VMax3F32, "v_max3_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(ThreeWay, Denorm),
    Row(VMax3I16, "v_max3_i16", McKind::Vop3).Dst(Signed, 2).Srcs(Signed, {2, 2, 2}).Is(ThreeWay).Unavailable(),
    Row(VMax3I32, "v_max3_i32", McKind::Vop3).Dst(Signed, 4).Srcs(Signed, {4, 4, 4}).Is(ThreeWay),
    Row(VMax3U16, "v_max3_u16", McKind::Vop3).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2, 2}).Is(ThreeWay).Unavailable(),
    Row(VMax3U32, "v_max3_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(ThreeWay),
    Row(VMaxF16, "v_max_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2})
        .Is(Commutative, FloatMinMax, Denorm).On(kFrom15),
    Row(VMaxF32, "v_max_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Commutative, FloatMinMax, Denorm),
    Row(VMaxF64, "v_max_f64", McKind::Vop3Binary).Dst(Float, 8).Srcs(Float, {8, 8})
        .Is(NoLaneModifiers, Commutative, FloatMinMax, Denorm).Cost(2),
    Row(VMaxI16, "v_max_i16", McKind::Vop3Binary).Dst(Signed, 2).Srcs(Signed, {2, 2}).Is(Commutative).On(kFrom15),
    Row(VMaxI32, "v_max_i32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4}).Is(Commutative).Twin(SMaxI32),
    Row(VMaxLegacyF32, "v_max_legacy_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Denorm).On(kUpTo14),
    Row(VMaxU16, "v_max_u16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2}).Is(Commutative).On(kFrom15),
    Row(VMaxU32, "v_max_u32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Is(Commutative).Twin(SMaxU32),
    Row(VMbcntHiU32B32, "v_mbcnt_hi_u32_b32", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Bits, {4, 4}),
    Row(VMbcntLoU32B32, "v_mbcnt_lo_u32_b32", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Bits, {4, 4}),
    Row(VMed3F16, "v_med3_f16", McKind::Vop3).Dst(Float, 2).Srcs(Float, {2, 2, 2}).Is(ThreeWay, Denorm).Unavailable(),
    Row(VMed3F32, "v_med3_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(ThreeWay, Denorm),
    Row(VMed3I16, "v_med3_i16", McKind::Vop3).Dst(Signed, 2).Srcs(Signed, {2, 2, 2}).Is(ThreeWay).Unavailable(),
    Row(VMed3I32, "v_med3_i32", McKind::Vop3).Dst(Signed, 4).Srcs(Signed, {4, 4, 4}).Is(ThreeWay),
    Row(VMed3U16, "v_med3_u16", McKind::Vop3).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2, 2}).Is(ThreeWay).Unavailable(),
    Row(VMed3U32, "v_med3_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(ThreeWay),
    Row(VMin3F16, "v_min3_f16", McKind::Vop3).Dst(Float, 2).Srcs(Float, {2, 2, 2}).Is(ThreeWay, Denorm).Unavailable(),
    Row(VMin3F32, "v_min3_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Is(ThreeWay, Denorm),
    Row(VMin3I16, "v_min3_i16", McKind::Vop3).Dst(Signed, 2).Srcs(Signed, {2, 2, 2}).Is(ThreeWay).Unavailable(),
    Row(VMin3I32, "v_min3_i32", McKind::Vop3).Dst(Signed, 4).Srcs(Signed, {4, 4, 4}).Is(ThreeWay),
    Row(VMin3U16, "v_min3_u16", McKind::Vop3).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2, 2}).Is(ThreeWay).Unavailable(),
    Row(VMin3U32, "v_min3_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(ThreeWay),
    Row(VMinF16, "v_min_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2})
        .Is(Commutative, FloatMinMax, Denorm).On(kFrom15),
    Row(VMinF32, "v_min_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Commutative, FloatMinMax, Denorm),
    Row(VMinF64, "v_min_f64", McKind::Vop3Binary).Dst(Float, 8).Srcs(Float, {8, 8})
        .Is(NoLaneModifiers, Commutative, FloatMinMax, Denorm).Cost(2),
    Row(VMinI16, "v_min_i16", McKind::Vop3Binary).Dst(Signed, 2).Srcs(Signed, {2, 2}).Is(Commutative).On(kFrom15),
    Row(VMinI32, "v_min_i32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4}).Is(Commutative).Twin(SMinI32),
    Row(VMinLegacyF32, "v_min_legacy_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Denorm).On(kUpTo14),
    Row(VMinU16, "v_min_u16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2}).Is(Commutative).On(kFrom15),
    Row(VMinU32, "v_min_u32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Is(Commutative).Twin(SMinU32),
    Row(VModI32, "v_mod_i32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4}).Twin(SModI32).Expands(24).Synthetic(),
    Row(VModI64, "v_mod_i64", McKind::Vop2).Dst(Signed, 8).Srcs(Signed, {8, 8}).Expands(104).Synthetic(),
    Row(VModU32, "v_mod_u32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Twin(SModU32).Expands(24)
        .Synthetic(),
    Row(VModU64, "v_mod_u64", McKind::Vop2).Dst(Unsigned, 8).Srcs(Unsigned, {8, 8}).Expands(100).Synthetic(),
    Row(VMovreldB32, "v_movreld_b32", McKind::Vop1).Srcs(Bits, {4, 4})
        .Is(NoLaneModifiers).On(kUpTo14).EmulatedElsewhere(),
    Row(VMovrelsdB32, "v_movrelsd_b32", McKind::Vop1).Srcs(Bits, {4, 4}).Is(NoLaneModifiers).On(kUpTo14),
    Row(VMovrelsB32, "v_movrels_b32", McKind::Vop1).Srcs(Bits, {4, 4})
        .Is(NoLaneModifiers).On(kUpTo14).EmulatedElsewhere(),
    Row(VMovB16, "v_mov_b16", McKind::VMovWide).Dst(Bits, 2).Srcs(Bits, {2}).Synthetic(kFrom15),
    Row(VMovB32, "v_mov_b32", McKind::Vop1).Srcs(Bits, {4}),
    Row(VMovB64, "v_mov_b64", McKind::VMovWide).Dst(Bits, 8).Srcs(Bits, {8}).Synthetic(),
    Row(VMovPoisonB32, "v_mov_poison_b32", McKind::Vop1).Dst(Unsigned, 4).Srcs(Unsigned, {4}),
    Row(VMqsadPkU16U8, "v_mqsad_pk_u16_u8", McKind::Vop3).Dst(Unsigned, 8).Srcs(Unsigned, {8, 4, 8})
        .Is(PackedBytes, IntegerArithmetic).Cost(4),
    Row(VMqsadU32U8, "v_mqsad_u32_u8", McKind::Vop3).Dst(Unsigned, 16).Srcs(Unsigned, {8, 4, 16})
        .Is(PackedBytes, IntegerArithmetic).Cost(4).On(kFrom14),
    Row(VMsadU8, "v_msad_u8", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(IntegerArithmetic),
    Row(VMullitF32, "v_mullit_f32", McKind::Vop3).Dst(Float, 4).Srcs(Float, {4, 4, 4})
        .Is(Rounding).On(kUpTo14).EmulatedElsewhere(),
    Row(VMulF16, "v_mul_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2})
        .Is(Commutative, Rounding, Denorm).On(kFrom15),
    Row(VMulF32, "v_mul_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Commutative, Rounding, Denorm),
    Row(VMulF64, "v_mul_f64", McKind::Vop3Binary).Dst(Float, 8).Srcs(Float, {8, 8})
        .Is(NoLaneModifiers, Commutative, Rounding, Denorm).Cost(4),
    Row(VMulHiI32, "v_mul_hi_i32", McKind::Vop3Binary).Dst(Signed, 4).Srcs(Signed, {4, 4}).Is(Commutative).Cost(4),
    Row(VMulHiI32I24, "v_mul_hi_i32_i24", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {3, 3}).Is(Commutative),
    Row(VMulHiU32, "v_mul_hi_u32", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Is(Commutative).Cost(4),
    Row(VMulHiU32U24, "v_mul_hi_u32_u24", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {3, 3}).Is(Commutative),
    Row(VMulI32I16, "v_mul_i32_i16", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {2, 2}).Is(Commutative).Unavailable(),
    Row(VMulI32I24, "v_mul_i32_i24", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {3, 3}).Is(Commutative),
    Row(VMulLegacyF32, "v_mul_legacy_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4})
        .Is(Commutative, Rounding, Denorm),
    Row(VMulLoI16, "v_mul_lo_i16", McKind::Vop3Binary).Dst(Signed, 2).Srcs(Signed, {2, 2})
        .Is(Commutative).Synthetic(kFrom15),
    Row(VMulLoI32, "v_mul_lo_i32", McKind::Vop3Binary).Dst(Signed, 4).Srcs(Signed, {4, 4})
        .Is(Commutative).Twin(SMulI32).Cost(4),
    Row(VMulLoU16, "v_mul_lo_u16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2})
        .Is(Commutative).On(kFrom15),
    Row(VMulLoU32, "v_mul_lo_u32", McKind::Vop3Binary).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4})
        .Is(Commutative).Twin(SMulI32).Cost(4),
    Row(VMulU32U16, "v_mul_u32_u16", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2})
        .Is(Commutative).Unavailable(),
    Row(VMulU32U24, "v_mul_u32_u24", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {3, 3}).Is(Commutative),
    Row(VMulU64, "v_mul_u64", McKind::Vop2).Dst(Unsigned, 8).Srcs(Unsigned, {8, 8})
        .Is(Commutative).Twin(SMulU64).Expands(6).Synthetic(),
    Row(VNop, "v_nop", McKind::Vop1),
    Row(VNotB32, "v_not_b32", McKind::Vop1).Srcs(Bits, {4}).Twin(SNotB32),
    Row(VOr3B32, "v_or3_b32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(ThreeWay).Unavailable(),
    Row(VOrB32, "v_or_b32", McKind::Vop2).Srcs(Bits, {4, 4}).Is(Commutative).Twin(SOrB32),
    Row(VPackB32F16, "v_pack_b32_f16", McKind::Vop3Binary).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves).Unavailable(),
    Row(VPermB32, "v_perm_b32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).On(kFrom15),
    Row(VPkAbsI16, "v_pk_abs_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkAbsI8, "v_pk_abs_i8", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {1, 1, 1, 1})
        .Is(PackedBytes).Synthetic(kFrom15),
    Row(VPkAddF16, "v_pk_add_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2})
        .Is(PackedHalves, Rounding, Denorm).Synthetic(kFrom15),
    Row(VPkAddI16, "v_pk_add_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2})
        .Is(PackedHalves, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkAddI8, "v_pk_add_i8", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkAddU16, "v_pk_add_u16", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 2, 2})
        .Is(PackedHalves, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkAddU8, "v_pk_add_u8", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkAshrrevI16, "v_pk_ashrrev_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkCeilF16, "v_pk_ceil_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkCosF16, "v_pk_cos_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkDivF16, "v_pk_div_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2})
        .Is(PackedHalves, Denorm).Expands(3).Synthetic(kFrom15),
    Row(VPkDivIeeeF16, "v_pk_div_ieee_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2})
        .Is(PackedHalves, Denorm).Expands(3).Synthetic(kFrom15),
    Row(VPkFloorF16, "v_pk_floor_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkFmaF16, "v_pk_fma_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2, 2, 2})
        .Is(PackedHalves, Rounding, Denorm).Synthetic(kFrom15),
    Row(VPkFractF16, "v_pk_fract_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Rounding, Denorm).Synthetic(kFrom15),
    Row(VPkInterpP2F16, "v_pk_interp_p2_f16", McKind::Interp).Dst(Float, 4).Srcs(Float, {4, 4, 4, 4, 4, 4})
        .Is(PackedHalves, Rounding).Synthetic(kFrom15),
    Row(VPkLshlrevB16, "v_pk_lshlrev_b16", McKind::Vop3p).Srcs(Bits, {2, 2, 2, 2}).Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkLshrrevB16, "v_pk_lshrrev_b16", McKind::Vop3p).Srcs(Bits, {2, 2, 2, 2}).Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMadF16, "v_pk_mad_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2, 2, 2})
        .Is(PackedHalves, Rounding).Synthetic(kFrom15),
    Row(VPkMadI16, "v_pk_mad_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2, 2, 2})
        .Is(PackedHalves, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkMadMixF16, "v_pk_mad_mix_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2, 2, 2})
        .Is(PackedHalves, Rounding).Unavailable(),
    Row(VPkMadU16, "v_pk_mad_u16", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 2, 2, 2, 2})
        .Is(PackedHalves, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkMaxF16, "v_pk_max_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2})
        .Is(PackedHalves, FloatMinMax, Denorm).Synthetic(kFrom15),
    Row(VPkMaxI16, "v_pk_max_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMaxI8, "v_pk_max_i8", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes).Synthetic(kFrom15),
    Row(VPkMaxU16, "v_pk_max_u16", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMaxU8, "v_pk_max_u8", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes).Synthetic(kFrom15),
    Row(VPkMed3I16, "v_pk_med3_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMed3U16, "v_pk_med3_u16", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMinF16, "v_pk_min_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2})
        .Is(PackedHalves, FloatMinMax, Denorm).Synthetic(kFrom15),
    Row(VPkMinI16, "v_pk_min_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMinI8, "v_pk_min_i8", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes).Synthetic(kFrom15),
    Row(VPkMinU16, "v_pk_min_u16", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMinU8, "v_pk_min_u8", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes).Synthetic(kFrom15),
    Row(VPkMulF16, "v_pk_mul_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2, 2, 2})
        .Is(PackedHalves, Rounding, Denorm).Synthetic(kFrom15),
    Row(VPkMulI8, "v_pk_mul_i8", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes).Synthetic(kFrom15),
    Row(VPkMulLoI16, "v_pk_mul_lo_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMulLoU16, "v_pk_mul_lo_u16", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 2, 2})
        .Is(PackedHalves).Synthetic(kFrom15),
    Row(VPkMulU8, "v_pk_mul_u8", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes).Synthetic(kFrom15),
    Row(VPkRcpF16, "v_pk_rcp_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkRndneF16, "v_pk_rndne_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkRsqF16, "v_pk_rsq_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkSinF16, "v_pk_sin_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkSqrtF16, "v_pk_sqrt_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VPkSubI16, "v_pk_sub_i16", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {2, 2, 2, 2})
        .Is(PackedHalves, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkSubI8, "v_pk_sub_i8", McKind::Vop3p).Dst(Signed, 4).Srcs(Signed, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkSubU16, "v_pk_sub_u16", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {2, 2, 2, 2})
        .Is(PackedHalves, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkSubU8, "v_pk_sub_u8", McKind::Vop3p).Dst(Unsigned, 4).Srcs(Unsigned, {1, 1, 1, 1, 1, 1, 1, 1})
        .Is(PackedBytes, IntegerArithmetic).Synthetic(kFrom15),
    Row(VPkTruncF16, "v_pk_trunc_f16", McKind::Vop3p).Dst(Float, 4).Srcs(Float, {2, 2})
        .Is(PackedHalves, Denorm).Synthetic(kFrom15),
    Row(VQsadPkU16U8, "v_qsad_pk_u16_u8", McKind::Vop3).Dst(Unsigned, 8).Srcs(Unsigned, {8, 4, 8})
        .Is(PackedBytes, IntegerArithmetic).Cost(4),
    Row(VRcpClampF32, "v_rcp_clamp_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VRcpClampF64, "v_rcp_clamp_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8})
        .Is(NoLaneModifiers, Denorm).Cost(4).On(kUpTo14),
    Row(VRcpF16, "v_rcp_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Cost(4).On(kFrom15),
    Row(VRcpF32, "v_rcp_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4),
    Row(VRcpF64, "v_rcp_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8}).Is(NoLaneModifiers, Denorm).Cost(4),
    Row(VRcpIflagF32, "v_rcp_iflag_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4),
    Row(VRcpLegacyF32, "v_rcp_legacy_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VReadfirstlaneB32, "v_readfirstlane_b32", McKind::Vop1).Srcs(Bits, {4}).Is(NoLaneModifiers),
    Row(VReadlaneB32, "v_readlane_b32", McKind::ReadLane).Srcs(Bits, {4, 4}).Is(NoLaneModifiers),
    Row(VReadOtherB32, "v_read_other_b32", McKind::LaneOther).Srcs(Bits, {4, 4, 4, 4}).On(kFrom15),
    Row(VReceivelaneB32, "v_receivelane_b32", McKind::ReceiveLane).Srcs(Bits, {4, 4, 4, 8}).Expands(6).Cost(18)
        .Synthetic(),
    Row(VRndneF16, "v_rndne_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).On(kFrom15),
    Row(VRndneF32, "v_rndne_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}),
    Row(VRndneF64, "v_rndne_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8}).Is(NoLaneModifiers).Cost(2).On(kFrom14),
    Row(VRsqClampF32, "v_rsq_clamp_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VRsqClampF64, "v_rsq_clamp_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8})
        .Is(NoLaneModifiers, Denorm).Cost(4).On(kUpTo14).EmulatedElsewhere(),
    Row(VRsqF16, "v_rsq_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Cost(4).On(kFrom15),
    Row(VRsqF32, "v_rsq_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4),
    Row(VRsqF64, "v_rsq_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8}).Is(NoLaneModifiers, Denorm).Cost(4),
    Row(VRsqLegacyF32, "v_rsq_legacy_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Cost(4).On(kUpTo14)
        .EmulatedElsewhere(),
    Row(VSadHiU8, "v_sad_hi_u8", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(IntegerArithmetic),
    Row(VSadU16, "v_sad_u16", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(IntegerArithmetic),
    Row(VSadU32, "v_sad_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(IntegerArithmetic),
    Row(VSadU8, "v_sad_u8", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Is(IntegerArithmetic),
    Row(VSatPkU8I16, "v_sat_pk_u8_i16", McKind::Vop1).Dst(Unsigned, 2).Srcs(Signed, {4}).Unavailable(),
    Row(VScreenPartition2seB32, "v_screen_partition_2se_b32", McKind::Vop3Binary).Srcs(Bits, {4, 4}).Unavailable(),
    Row(VSinF16, "v_sin_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Cost(4).On(kFrom15),
    Row(VSinF32, "v_sin_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Is(Denorm).Cost(4),
    Row(VSqrtF16, "v_sqrt_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).Is(Denorm).Cost(4).On(kFrom15),
    Row(VSqrtF32, "v_sqrt_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}).Is(Denorm).Cost(4),
    Row(VSqrtF64, "v_sqrt_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8}).Is(NoLaneModifiers, Denorm).Cost(4),
    Row(VSqrtIeeeF32, "v_sqrt_ieee_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4})
        .Is(Denorm).Expands(19).Synthetic(),
    Row(VSqrtIeeeF64, "v_sqrt_ieee_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8})
        .Is(NoLaneModifiers, Denorm).Expands(24).Synthetic(),
    Row(VSubbrevCoU32, "v_subbrev_co_u32", McKind::VCarry).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 8})
        .Is(SecondDst, IntegerArithmetic),
    Row(VSubbCoU32, "v_subb_co_u32", McKind::VCarry).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 8})
        .Is(SecondDst, IntegerArithmetic),
    Row(VSubrevCoU32, "v_subrev_co_u32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4})
        .Is(SecondDst, IntegerArithmetic),
    Row(VSubrevF16, "v_subrev_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2}).Is(Rounding, Denorm).On(kFrom15),
    Row(VSubrevF32, "v_subrev_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Rounding, Denorm),
    Row(VSubrevU16, "v_subrev_u16", McKind::Vop2).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2})
        .Is(IntegerArithmetic).On(kFrom15),
    Row(VSubrevU32, "v_subrev_u32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4})
        .Is(IntegerArithmetic).Synthetic(),
    Row(VSubCoU32, "v_sub_co_u32", McKind::Vop2).Dst(Signed, 4).Srcs(Signed, {4, 4})
        .Is(SecondDst, IntegerArithmetic).Twin(SSubU32),
    Row(VSubCoU64, "v_sub_co_u64", McKind::Vop2).Dst(Unsigned, 8).Srcs(Unsigned, {8, 8})
        .Is(SecondDst, IntegerArithmetic).Twin(SSubU64).Expands(2).Synthetic(),
    Row(VSubF16, "v_sub_f16", McKind::Vop2).Dst(Float, 2).Srcs(Float, {2, 2}).Is(Rounding, Denorm).On(kFrom15),
    Row(VSubF32, "v_sub_f32", McKind::Vop2).Dst(Float, 4).Srcs(Float, {4, 4}).Is(Rounding, Denorm),
    Row(VSubI16, "v_sub_i16", McKind::Vop3Binary).Dst(Signed, 2).Srcs(Signed, {2, 2})
        .Is(IntegerArithmetic).Synthetic(kFrom15),
    Row(VSubI32, "v_sub_i32", McKind::Vop3Binary).Dst(Signed, 4).Srcs(Signed, {4, 4}).Is(IntegerArithmetic).Synthetic(),
    Row(VSubU16, "v_sub_u16", McKind::Vop3Binary).Dst(Unsigned, 2).Srcs(Unsigned, {2, 2})
        .Is(IntegerArithmetic).On(kFrom15),
    Row(VSubU32, "v_sub_u32", McKind::Vop2).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4})
        .Is(IntegerArithmetic).Twin(SSubU32).Synthetic(),
    Row(VTrigPreopF64, "v_trig_preop_f64", McKind::Vop3Binary).Dst(Float, 8).Srcs(Float, {8, 4})
        .Is(NoLaneModifiers).Cost(4),
    Row(VTruncF16, "v_trunc_f16", McKind::Vop1).Dst(Float, 2).Srcs(Float, {2}).On(kFrom15),
    Row(VTruncF32, "v_trunc_f32", McKind::Vop1).Dst(Float, 4).Srcs(Float, {4}),
    Row(VTruncF64, "v_trunc_f64", McKind::Vop1).Dst(Float, 8).Srcs(Float, {8}).Is(NoLaneModifiers).Cost(2).On(kFrom14),
    Row(VWritelaneB32, "v_writelane_b32", McKind::WriteLane).Srcs(Bits, {4, 4}).Is(NoLaneModifiers),
    Row(VXadU32, "v_xad_u32", McKind::Vop3).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4}).Unavailable(),
    Row(VXorB32, "v_xor_b32", McKind::Vop2).Srcs(Bits, {4, 4}).Is(Commutative).Twin(SXorB32),
};
// clang-format on

}  // namespace yub::sc::rows
