#pragma once

#include "compiler/mc/isa/rows/row.h"

namespace yub::sc::rows {

// The opcode table's rows for the buffer, data-share, flat and image accesses.
// clang-format off
inline constexpr Row kMemoryRows[] = {
    Row(BufferAtomicCmpswap, "buffer_atomic_cmpswap", McKind::BufferAtomic).Srcs(Bits, {4, 4, 8}).Updates(8),
    Row(BufferAtomicCmpswapX2, "buffer_atomic_cmpswap_x2", McKind::BufferAtomic).Dst(Bits, 8)
        .Srcs(Bits, {4, 4, 16}).Updates(16),
    Row(BufferAtomicF32, "buffer_atomic_f32", McKind::BufferAtomic).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Updates(4)
        .Synthetic(kUpTo14),
    Row(BufferAtomicF64, "buffer_atomic_f64", McKind::BufferAtomic).Dst(Float, 8).Srcs(Float, {4, 4, 8}).Updates(8)
        .Synthetic(kUpTo14),
    Row(BufferAtomicFcmpswap, "buffer_atomic_fcmpswap", McKind::BufferAtomic).Dst(Float, 4).Srcs(Float, {4, 4, 8})
        .Updates(8).On(kUpTo14),
    Row(BufferAtomicFcmpswapX2, "buffer_atomic_fcmpswap_x2", McKind::BufferAtomic).Dst(Float, 8)
        .Srcs(Float, {4, 4, 16}).Updates(16).On(kUpTo14),
    Row(BufferAtomicI32, "buffer_atomic_i32", McKind::BufferAtomic).Dst(Signed, 4).Srcs(Signed, {4, 4, 4})
        .Updates(4).Synthetic(),
    Row(BufferAtomicI64, "buffer_atomic_i64", McKind::BufferAtomic).Dst(Signed, 8).Srcs(Signed, {4, 4, 8})
        .Updates(8).Synthetic(),
    Row(BufferAtomicU32, "buffer_atomic_u32", McKind::BufferAtomic).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4, 4})
        .Updates(4).Synthetic(),
    Row(BufferAtomicU64, "buffer_atomic_u64", McKind::BufferAtomic).Dst(Unsigned, 8).Srcs(Unsigned, {4, 4, 8})
        .Updates(8).Synthetic(),
    Row(BufferLoadDword, "buffer_load_dword", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(4),
    Row(BufferLoadDwordx2, "buffer_load_dwordx2", McKind::BufferLoad).Dst(Bits, 8).Srcs(Bits, {4, 4}).Loads(8),
    Row(BufferLoadDwordx3, "buffer_load_dwordx3", McKind::BufferLoad).Dst(Bits, 12).Srcs(Bits, {4, 4}).Loads(12)
        .On(kFrom14).EmulatedElsewhere(),
    Row(BufferLoadDwordx4, "buffer_load_dwordx4", McKind::BufferLoad).Dst(Bits, 16).Srcs(Bits, {4, 4}).Loads(16),
    Row(BufferLoadFormatD16HiX, "buffer_load_format_d16_hi_x", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(4)
        .Unavailable(),
    Row(BufferLoadFormatD16X, "buffer_load_format_d16_x", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(4).On(kFrom15),
    Row(BufferLoadFormatD16Xy, "buffer_load_format_d16_xy", McKind::BufferLoad).Dst(Bits, 8).Srcs(Bits, {4, 4})
        .Loads(8).On(kFrom15),
    Row(BufferLoadFormatD16Xyz, "buffer_load_format_d16_xyz", McKind::BufferLoad).Dst(Bits, 12).Srcs(Bits, {4, 4})
        .Loads(12).On(kFrom15),
    Row(BufferLoadFormatD16Xyzw, "buffer_load_format_d16_xyzw", McKind::BufferLoad).Dst(Bits, 16)
        .Srcs(Bits, {4, 4}).Loads(16).On(kFrom15),
    Row(BufferLoadFormatX, "buffer_load_format_x", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(4),
    Row(BufferLoadFormatXy, "buffer_load_format_xy", McKind::BufferLoad).Dst(Bits, 8).Srcs(Bits, {4, 4}).Loads(8),
    Row(BufferLoadFormatXyz, "buffer_load_format_xyz", McKind::BufferLoad).Dst(Bits, 12).Srcs(Bits, {4, 4}).Loads(12),
    Row(BufferLoadFormatXyzw, "buffer_load_format_xyzw", McKind::BufferLoad).Dst(Bits, 16).Srcs(Bits, {4, 4}).Loads(16),
    Row(BufferLoadSbyte, "buffer_load_sbyte", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(1),
    Row(BufferLoadSbyteD16, "buffer_load_sbyte_d16", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(BufferLoadSbyteD16Hi, "buffer_load_sbyte_d16_hi", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(BufferLoadShortD16, "buffer_load_short_d16", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(2).Unavailable(),
    Row(BufferLoadShortD16Hi, "buffer_load_short_d16_hi", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(2).Unavailable(),
    Row(BufferLoadSshort, "buffer_load_sshort", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(2),
    Row(BufferLoadUbyte, "buffer_load_ubyte", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(1),
    Row(BufferLoadUbyteD16, "buffer_load_ubyte_d16", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(BufferLoadUbyteD16Hi, "buffer_load_ubyte_d16_hi", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(BufferLoadUshort, "buffer_load_ushort", McKind::BufferLoad).Srcs(Bits, {4, 4}).Loads(2),
    Row(BufferStoreByte, "buffer_store_byte", McKind::BufferStore).Srcs(Bits, {4, 4, 1}).Stores(1),
    Row(BufferStoreByteD16Hi, "buffer_store_byte_d16_hi", McKind::BufferStore).Srcs(Bits, {4, 4, 1}).Stores(1)
        .Unavailable(),
    Row(BufferStoreDword, "buffer_store_dword", McKind::BufferStore).Srcs(Bits, {4, 4, 4}).Stores(4),
    Row(BufferStoreDwordx2, "buffer_store_dwordx2", McKind::BufferStore).Srcs(Bits, {4, 4, 8}).Stores(8),
    Row(BufferStoreDwordx3, "buffer_store_dwordx3", McKind::BufferStore).Srcs(Bits, {4, 4, 12}).Stores(12)
        .On(kFrom14).EmulatedElsewhere(),
    Row(BufferStoreDwordx4, "buffer_store_dwordx4", McKind::BufferStore).Srcs(Bits, {4, 4, 16}).Stores(16),
    Row(BufferStoreFormatD16HiX, "buffer_store_format_d16_hi_x", McKind::BufferStore).Srcs(Bits, {4, 4, 4})
        .Stores(4).Unavailable(),
    Row(BufferStoreFormatD16X, "buffer_store_format_d16_x", McKind::BufferStore).Srcs(Bits, {4, 4, 4}).Stores(4)
        .On(kFrom15),
    Row(BufferStoreFormatD16Xy, "buffer_store_format_d16_xy", McKind::BufferStore).Srcs(Bits, {4, 4, 8}).Stores(8)
        .On(kFrom15),
    Row(BufferStoreFormatD16Xyz, "buffer_store_format_d16_xyz", McKind::BufferStore).Srcs(Bits, {4, 4, 12})
        .Stores(12).On(kFrom15),
    Row(BufferStoreFormatD16Xyzw, "buffer_store_format_d16_xyzw", McKind::BufferStore).Srcs(Bits, {4, 4, 16})
        .Stores(16).On(kFrom15),
    Row(BufferStoreFormatX, "buffer_store_format_x", McKind::BufferStore).Srcs(Bits, {4, 4, 4}).Stores(4),
    Row(BufferStoreFormatXy, "buffer_store_format_xy", McKind::BufferStore).Srcs(Bits, {4, 4, 8}).Stores(8),
    Row(BufferStoreFormatXyz, "buffer_store_format_xyz", McKind::BufferStore).Srcs(Bits, {4, 4, 12}).Stores(12),
    Row(BufferStoreFormatXyzw, "buffer_store_format_xyzw", McKind::BufferStore).Srcs(Bits, {4, 4, 16}).Stores(16),
    Row(BufferStoreShort, "buffer_store_short", McKind::BufferStore).Srcs(Bits, {4, 4, 2}).Stores(2),
    Row(BufferStoreShortD16Hi, "buffer_store_short_d16_hi", McKind::BufferStore).Srcs(Bits, {4, 4, 2}).Stores(2)
        .Unavailable(),
    Row(BufferWbinvl1, "buffer_wbinvl1", McKind::CacheInv),
    Row(BufferWbinvl1Vol, "buffer_wbinvl1_vol", McKind::CacheInv).On(kFrom14),
    Row(DescriptorBfeU32, "descriptor_bfe_u32", McKind::DescriptorBfe).Dst(Unsigned, 4).Srcs(Unsigned, {}).Synthetic(),
    Row(DsAppend, "ds_append", McKind::DsAtomic).Updates(4),
    Row(DsAtomicF32, "ds_atomic_f32", McKind::DsAtomic).Dst(Float, 4).Srcs(Float, {4, 4}).Updates(4).Synthetic(),
    Row(DsAtomicF64, "ds_atomic_f64", McKind::DsAtomic).Dst(Float, 8).Srcs(Float, {4, 8}).Updates(8).Synthetic(),
    Row(DsAtomicI32, "ds_atomic_i32", McKind::DsAtomic).Dst(Signed, 4).Srcs(Signed, {4, 4}).Updates(4).Synthetic(),
    Row(DsAtomicI64, "ds_atomic_i64", McKind::DsAtomic).Dst(Signed, 8).Srcs(Signed, {4, 8}).Updates(8).Synthetic(),
    Row(DsAtomicSrc2F32, "ds_atomic_src2_f32", McKind::DsAtomic).Dst(Float, 4).Srcs(Float, {4}).Updates(4).Synthetic(),
    Row(DsAtomicSrc2F64, "ds_atomic_src2_f64", McKind::DsAtomic).Dst(Float, 8).Srcs(Float, {4}).Updates(8).Synthetic(),
    Row(DsAtomicSrc2I32, "ds_atomic_src2_i32", McKind::DsAtomic).Dst(Signed, 4).Srcs(Signed, {4}).Updates(4)
        .Synthetic(),
    Row(DsAtomicSrc2I64, "ds_atomic_src2_i64", McKind::DsAtomic).Dst(Signed, 8).Srcs(Signed, {4}).Updates(8)
        .Synthetic(),
    Row(DsAtomicSrc2U32, "ds_atomic_src2_u32", McKind::DsAtomic).Dst(Unsigned, 4).Srcs(Unsigned, {4}).Updates(4)
        .Synthetic(),
    Row(DsAtomicSrc2U64, "ds_atomic_src2_u64", McKind::DsAtomic).Dst(Unsigned, 8).Srcs(Unsigned, {4}).Updates(8)
        .Synthetic(),
    Row(DsAtomicU32, "ds_atomic_u32", McKind::DsAtomic).Dst(Unsigned, 4).Srcs(Unsigned, {4, 4}).Updates(4).Synthetic(),
    Row(DsAtomicU64, "ds_atomic_u64", McKind::DsAtomic).Dst(Unsigned, 8).Srcs(Unsigned, {4, 8}).Updates(8).Synthetic(),
    Row(DsBpermuteB32, "ds_bpermute_b32", McKind::DsAtomic).Srcs(Bits, {4, 4}).On(kFrom15),
    Row(DsCmpstB32, "ds_cmpst_b32", McKind::DsAtomic).Srcs(Bits, {4, 4, 4}).Updates(4),
    Row(DsCmpstB64, "ds_cmpst_b64", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 8, 8}).Updates(8),
    Row(DsCmpstF32, "ds_cmpst_f32", McKind::DsAtomic).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Updates(4),
    Row(DsCmpstF64, "ds_cmpst_f64", McKind::DsAtomic).Dst(Float, 8).Srcs(Float, {4, 8, 8}).Updates(8),
    Row(DsCmpstRtnB32, "ds_cmpst_rtn_b32", McKind::DsAtomic).Srcs(Bits, {4, 4, 4}).Updates(4),
    Row(DsCmpstRtnB64, "ds_cmpst_rtn_b64", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 8, 8}).Updates(8),
    Row(DsCmpstRtnF32, "ds_cmpst_rtn_f32", McKind::DsAtomic).Dst(Float, 4).Srcs(Float, {4, 4, 4}).Updates(4),
    Row(DsCmpstRtnF64, "ds_cmpst_rtn_f64", McKind::DsAtomic).Dst(Float, 8).Srcs(Float, {4, 8, 8}).Updates(8),
    Row(DsCondxchg32RtnB64, "ds_condxchg32_rtn_b64", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 8}).Updates(8)
        .On(kFrom14),
    Row(DsConsume, "ds_consume", McKind::DsAtomic).Updates(4),
    Row(DsGwsBarrier, "ds_gws_barrier", McKind::DsGws).Srcs(Bits, {4}),
    Row(DsGwsInit, "ds_gws_init", McKind::DsGws).Srcs(Bits, {4}),
    Row(DsGwsSemaBr, "ds_gws_sema_br", McKind::DsGws).Srcs(Bits, {4}),
    Row(DsGwsSemaP, "ds_gws_sema_p", McKind::DsGws),
    Row(DsGwsSemaV, "ds_gws_sema_v", McKind::DsGws),
    Row(DsMskorB32, "ds_mskor_b32", McKind::DsAtomic).Srcs(Bits, {4, 4, 4}).Updates(4),
    Row(DsMskorB64, "ds_mskor_b64", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 8, 8}).Updates(8),
    Row(DsMskorRtnB32, "ds_mskor_rtn_b32", McKind::DsAtomic).Srcs(Bits, {4, 4, 4}).Updates(4),
    Row(DsMskorRtnB64, "ds_mskor_rtn_b64", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 8, 8}).Updates(8),
    Row(DsOrderedCount, "ds_ordered_count", McKind::DsAtomic).Srcs(Bits, {4}).Updates(4),
    Row(DsRead2st64B32, "ds_read2st64_b32", McKind::DsRead).Dst(Bits, 8).Srcs(Bits, {4}).Loads(8),
    Row(DsRead2st64B64, "ds_read2st64_b64", McKind::DsRead).Dst(Bits, 16).Srcs(Bits, {4}).Loads(16),
    Row(DsRead2B32, "ds_read2_b32", McKind::DsRead).Dst(Bits, 8).Srcs(Bits, {4}).Loads(8),
    Row(DsRead2B64, "ds_read2_b64", McKind::DsRead).Dst(Bits, 16).Srcs(Bits, {4}).Loads(16),
    Row(DsReadB32, "ds_read_b32", McKind::DsRead).Srcs(Bits, {4}).Loads(4),
    Row(DsReadB64, "ds_read_b64", McKind::DsRead).Dst(Bits, 8).Srcs(Bits, {4}).Loads(8),
    Row(DsReadI16, "ds_read_i16", McKind::DsRead).Dst(Signed, 4).Srcs(Signed, {4}).Loads(2),
    Row(DsReadI8, "ds_read_i8", McKind::DsRead).Dst(Signed, 4).Srcs(Signed, {4}).Loads(1),
    Row(DsReadU16, "ds_read_u16", McKind::DsRead).Dst(Unsigned, 4).Srcs(Unsigned, {4}).Loads(2),
    Row(DsReadU8, "ds_read_u8", McKind::DsRead).Dst(Unsigned, 4).Srcs(Unsigned, {4}).Loads(1),
    Row(DsSwizzleB32, "ds_swizzle_b32", McKind::DsAtomic).Srcs(Bits, {4}),
    Row(DsWrapRtnB32, "ds_wrap_rtn_b32", McKind::DsAtomic).Srcs(Bits, {4, 4, 4}).Updates(4).On(kFrom14),
    Row(DsWrite2st64B32, "ds_write2st64_b32", McKind::DsWrite).Srcs(Bits, {4, 4, 4}).Stores(8),
    Row(DsWrite2st64B64, "ds_write2st64_b64", McKind::DsWrite).Srcs(Bits, {4, 8, 8}).Stores(16),
    Row(DsWrite2B32, "ds_write2_b32", McKind::DsWrite).Srcs(Bits, {4, 4, 4}).Stores(8),
    Row(DsWrite2B64, "ds_write2_b64", McKind::DsWrite).Srcs(Bits, {4, 8, 8}).Stores(16),
    Row(DsWriteB16, "ds_write_b16", McKind::DsWrite).Srcs(Bits, {4, 2}).Stores(2),
    Row(DsWriteB32, "ds_write_b32", McKind::DsWrite).Srcs(Bits, {4, 4}).Stores(4),
    Row(DsWriteB64, "ds_write_b64", McKind::DsWrite).Srcs(Bits, {4, 8}).Stores(8),
    Row(DsWriteB8, "ds_write_b8", McKind::DsWrite).Srcs(Bits, {4, 1}).Stores(1),
    Row(DsWriteSrc2B32, "ds_write_src2_b32", McKind::DsWriteSrc2).Srcs(Bits, {4}).Updates(4),
    Row(DsWriteSrc2B64, "ds_write_src2_b64", McKind::DsWriteSrc2).Srcs(Bits, {4}).Updates(8),
    Row(DsWrxchg2st64RtnB32, "ds_wrxchg2st64_rtn_b32", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 4, 4}).Updates(8),
    Row(DsWrxchg2st64RtnB64, "ds_wrxchg2st64_rtn_b64", McKind::DsAtomic).Dst(Bits, 16).Srcs(Bits, {4, 8, 8})
        .Updates(16),
    Row(DsWrxchg2RtnB32, "ds_wrxchg2_rtn_b32", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 4, 4}).Updates(8),
    Row(DsWrxchg2RtnB64, "ds_wrxchg2_rtn_b64", McKind::DsAtomic).Dst(Bits, 16).Srcs(Bits, {4, 8, 8}).Updates(16),
    Row(DsWrxchgRtnB32, "ds_wrxchg_rtn_b32", McKind::DsAtomic).Srcs(Bits, {4, 4}).Updates(4),
    Row(DsWrxchgRtnB64, "ds_wrxchg_rtn_b64", McKind::DsAtomic).Dst(Bits, 8).Srcs(Bits, {4, 8}).Updates(8),
    Row(FlatAtomicCmpswap, "flat_atomic_cmpswap", McKind::FlatAtomic).Srcs(Bits, {8, 4, 8}).Updates(8).On(kFrom14),
    Row(FlatAtomicCmpswapX2, "flat_atomic_cmpswap_x2", McKind::FlatAtomic).Dst(Bits, 8).Srcs(Bits, {8, 4, 16})
        .Updates(16).On(kFrom14),
    Row(FlatAtomicF32, "flat_atomic_f32", McKind::FlatAtomic).Dst(Float, 4).Srcs(Float, {8, 4, 4}).Updates(4)
        .Synthetic(kOnly14),
    Row(FlatAtomicF64, "flat_atomic_f64", McKind::FlatAtomic).Dst(Float, 8).Srcs(Float, {8, 4, 8}).Updates(8)
        .Synthetic(kOnly14),
    Row(FlatAtomicFcmpswap, "flat_atomic_fcmpswap", McKind::FlatAtomic).Srcs(Bits, {8, 4, 8}).Updates(8).On(kOnly14),
    Row(FlatAtomicFcmpswapX2, "flat_atomic_fcmpswap_x2", McKind::FlatAtomic).Dst(Bits, 8).Srcs(Bits, {8, 4, 16})
        .Updates(16).On(kOnly14),
    Row(FlatAtomicI32, "flat_atomic_i32", McKind::FlatAtomic).Dst(Signed, 4).Srcs(Signed, {8, 4, 4}).Updates(4)
        .Synthetic(kFrom14),
    Row(FlatAtomicI64, "flat_atomic_i64", McKind::FlatAtomic).Dst(Signed, 8).Srcs(Signed, {8, 4, 8}).Updates(8)
        .Synthetic(kFrom14),
    Row(FlatAtomicU32, "flat_atomic_u32", McKind::FlatAtomic).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 4}).Updates(4)
        .Synthetic(kFrom14),
    Row(FlatAtomicU64, "flat_atomic_u64", McKind::FlatAtomic).Dst(Unsigned, 8).Srcs(Unsigned, {8, 4, 8}).Updates(8)
        .Synthetic(kFrom14),
    Row(FlatLoadDword, "flat_load_dword", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(4)
        .On(kFrom14),
    Row(FlatLoadDwordx2, "flat_load_dwordx2", McKind::FlatLoad).Dst(Unsigned, 8).Srcs(Unsigned, {8, 4}).Loads(8)
        .On(kFrom14),
    Row(FlatLoadDwordx3, "flat_load_dwordx3", McKind::FlatLoad).Dst(Unsigned, 12).Srcs(Unsigned, {8, 4}).Loads(12)
        .On(kFrom14),
    Row(FlatLoadDwordx4, "flat_load_dwordx4", McKind::FlatLoad).Dst(Unsigned, 16).Srcs(Unsigned, {8, 4}).Loads(16)
        .On(kFrom14),
    Row(FlatLoadSbyte, "flat_load_sbyte", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(1)
        .On(kFrom14),
    Row(FlatLoadSbyteD16, "flat_load_sbyte_d16", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(1)
        .Unavailable(),
    Row(FlatLoadSbyteD16Hi, "flat_load_sbyte_d16_hi", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4})
        .Loads(1).Unavailable(),
    Row(FlatLoadShortD16, "flat_load_short_d16", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(2)
        .Unavailable(),
    Row(FlatLoadShortD16Hi, "flat_load_short_d16_hi", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4})
        .Loads(2).Unavailable(),
    Row(FlatLoadSshort, "flat_load_sshort", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(2)
        .On(kFrom14),
    Row(FlatLoadUbyte, "flat_load_ubyte", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(1)
        .On(kFrom14),
    Row(FlatLoadUbyteD16, "flat_load_ubyte_d16", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(1)
        .Unavailable(),
    Row(FlatLoadUbyteD16Hi, "flat_load_ubyte_d16_hi", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4})
        .Loads(1).Unavailable(),
    Row(FlatLoadUshort, "flat_load_ushort", McKind::FlatLoad).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4}).Loads(2)
        .On(kFrom14),
    Row(FlatStoreByte, "flat_store_byte", McKind::FlatStore).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 1}).Stores(1)
        .On(kFrom14),
    Row(FlatStoreByteD16Hi, "flat_store_byte_d16_hi", McKind::FlatStore).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 1})
        .Stores(1).Unavailable(),
    Row(FlatStoreDword, "flat_store_dword", McKind::FlatStore).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 4}).Stores(4)
        .On(kFrom14),
    Row(FlatStoreDwordx2, "flat_store_dwordx2", McKind::FlatStore).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 8})
        .Stores(8).On(kFrom14),
    Row(FlatStoreDwordx3, "flat_store_dwordx3", McKind::FlatStore).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 12})
        .Stores(12).On(kFrom14),
    Row(FlatStoreDwordx4, "flat_store_dwordx4", McKind::FlatStore).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 16})
        .Stores(16).On(kFrom14),
    Row(FlatStoreShort, "flat_store_short", McKind::FlatStore).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 2}).Stores(2)
        .On(kFrom14),
    Row(FlatStoreShortD16Hi, "flat_store_short_d16_hi", McKind::FlatStore).Dst(Unsigned, 4)
        .Srcs(Unsigned, {8, 4, 2}).Stores(2).Unavailable(),
    Row(GlobalAtomicCmpswap, "global_atomic_cmpswap", McKind::GlobalAtomic).Srcs(Bits, {8, 4, 8}).Updates(8)
        .Unavailable(),
    Row(GlobalAtomicCmpswapX2, "global_atomic_cmpswap_x2", McKind::GlobalAtomic).Dst(Bits, 8)
        .Srcs(Bits, {8, 4, 16}).Updates(16).Unavailable(),
    Row(GlobalAtomicF32, "global_atomic_f32", McKind::GlobalAtomic).Dst(Float, 4).Srcs(Float, {8, 4, 4}).Updates(4)
        .Unavailable(),
    Row(GlobalAtomicF64, "global_atomic_f64", McKind::GlobalAtomic).Dst(Float, 8).Srcs(Float, {8, 4, 8}).Updates(8)
        .Unavailable(),
    Row(GlobalAtomicI32, "global_atomic_i32", McKind::GlobalAtomic).Dst(Signed, 4).Srcs(Signed, {8, 4, 4})
        .Updates(4).Unavailable(),
    Row(GlobalAtomicI64, "global_atomic_i64", McKind::GlobalAtomic).Dst(Signed, 8).Srcs(Signed, {8, 4, 8})
        .Updates(8).Unavailable(),
    Row(GlobalAtomicU32, "global_atomic_u32", McKind::GlobalAtomic).Dst(Unsigned, 4).Srcs(Unsigned, {8, 4, 4})
        .Updates(4).Unavailable(),
    Row(GlobalAtomicU64, "global_atomic_u64", McKind::GlobalAtomic).Dst(Unsigned, 8).Srcs(Unsigned, {8, 4, 8})
        .Updates(8).Unavailable(),
    Row(GlobalLoadDword, "global_load_dword", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(4).Unavailable(),
    Row(GlobalLoadDwordx2, "global_load_dwordx2", McKind::GlobalLoad).Dst(Bits, 8).Srcs(Bits, {8, 4}).Loads(8)
        .Unavailable(),
    Row(GlobalLoadDwordx3, "global_load_dwordx3", McKind::GlobalLoad).Dst(Bits, 12).Srcs(Bits, {8, 4}).Loads(12)
        .Unavailable(),
    Row(GlobalLoadDwordx4, "global_load_dwordx4", McKind::GlobalLoad).Dst(Bits, 16).Srcs(Bits, {8, 4}).Loads(16)
        .Unavailable(),
    Row(GlobalLoadSbyte, "global_load_sbyte", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(1).Unavailable(),
    Row(GlobalLoadSbyteD16, "global_load_sbyte_d16", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(1).Unavailable(),
    Row(GlobalLoadSbyteD16Hi, "global_load_sbyte_d16_hi", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(1).Unavailable(),
    Row(GlobalLoadShortD16, "global_load_short_d16", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(2).Unavailable(),
    Row(GlobalLoadShortD16Hi, "global_load_short_d16_hi", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(2).Unavailable(),
    Row(GlobalLoadSshort, "global_load_sshort", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(2).Unavailable(),
    Row(GlobalLoadUbyte, "global_load_ubyte", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(1).Unavailable(),
    Row(GlobalLoadUbyteD16, "global_load_ubyte_d16", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(1).Unavailable(),
    Row(GlobalLoadUbyteD16Hi, "global_load_ubyte_d16_hi", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(1).Unavailable(),
    Row(GlobalLoadUshort, "global_load_ushort", McKind::GlobalLoad).Srcs(Bits, {8, 4}).Loads(2).Unavailable(),
    Row(GlobalStoreByte, "global_store_byte", McKind::GlobalStore).Srcs(Bits, {8, 4, 1}).Stores(1).Unavailable(),
    Row(GlobalStoreByteD16Hi, "global_store_byte_d16_hi", McKind::GlobalStore).Srcs(Bits, {8, 4, 1}).Stores(1)
        .Unavailable(),
    Row(GlobalStoreDword, "global_store_dword", McKind::GlobalStore).Srcs(Bits, {8, 4, 4}).Stores(4).Unavailable(),
    Row(GlobalStoreDwordx2, "global_store_dwordx2", McKind::GlobalStore).Srcs(Bits, {8, 4, 8}).Stores(8).Unavailable(),
    Row(GlobalStoreDwordx3, "global_store_dwordx3", McKind::GlobalStore).Srcs(Bits, {8, 4, 12}).Stores(12)
        .Unavailable(),
    Row(GlobalStoreDwordx4, "global_store_dwordx4", McKind::GlobalStore).Srcs(Bits, {8, 4, 16}).Stores(16)
        .Unavailable(),
    Row(GlobalStoreShort, "global_store_short", McKind::GlobalStore).Srcs(Bits, {8, 4, 2}).Stores(2).Unavailable(),
    Row(GlobalStoreShortD16Hi, "global_store_short_d16_hi", McKind::GlobalStore).Srcs(Bits, {8, 4, 2}).Stores(2)
        .Unavailable(),
    Row(ImageAtomicCmpswap, "image_atomic_cmpswap", McKind::ImageAtomic).Updates(8),
    Row(ImageAtomicF32, "image_atomic_f32", McKind::ImageAtomic).Dst(Float, 4).Srcs(Float, {}).Updates(4)
        .Synthetic(kUpTo14),
    Row(ImageAtomicF64, "image_atomic_f64", McKind::ImageAtomic).Dst(Float, 8).Srcs(Float, {}).Updates(8)
        .Synthetic(kUpTo14),
    Row(ImageAtomicFcmpswap, "image_atomic_fcmpswap", McKind::ImageAtomic).Updates(8),
    Row(ImageAtomicI32, "image_atomic_i32", McKind::ImageAtomic).Dst(Signed, 4).Srcs(Signed, {}).Updates(4).Synthetic(),
    Row(ImageAtomicI64, "image_atomic_i64", McKind::ImageAtomic).Dst(Signed, 8).Srcs(Signed, {}).Updates(8).Synthetic(),
    Row(ImageAtomicU32, "image_atomic_u32", McKind::ImageAtomic).Dst(Unsigned, 4).Srcs(Unsigned, {}).Updates(4)
        .Synthetic(),
    Row(ImageAtomicU64, "image_atomic_u64", McKind::ImageAtomic).Dst(Unsigned, 8).Srcs(Unsigned, {}).Updates(8)
        .Synthetic(),
    Row(ImageGather4, "image_gather4", McKind::ImageGather).Dst(Bits, 16).Loads(16),
    Row(ImageGather4L, "image_gather4_l", McKind::ImageGather).Dst(Bits, 16).Loads(16),
    Row(ImageGather4Lz, "image_gather4_lz", McKind::ImageGather).Dst(Bits, 16).Loads(16),
    Row(ImageGetLod, "image_get_lod", McKind::ImageSample).Dst(Bits, 16),
    Row(ImageGetResinfo, "image_get_resinfo", McKind::ImageResInfo).Dst(Bits, 16),
    Row(ImageLoad, "image_load", McKind::ImageLoad).Dst(Bits, 16).Loads(16),
    Row(ImageLoadMip, "image_load_mip", McKind::ImageLoad).Dst(Bits, 16).Loads(16),
    Row(ImageSample, "image_sample", McKind::ImageSample).Dst(Bits, 16).Loads(16),
    Row(ImageSampleCd, "image_sample_cd", McKind::ImageSample).Dst(Bits, 16).Loads(16),
    Row(ImageSampleD, "image_sample_d", McKind::ImageSample).Dst(Bits, 16).Loads(16),
    Row(ImageSampleL, "image_sample_l", McKind::ImageSample).Dst(Bits, 16).Loads(16),
    Row(ImageSampleLz, "image_sample_lz", McKind::ImageSample).Dst(Bits, 16).Loads(16),
    Row(ImageStore, "image_store", McKind::ImageStore).Stores(16),
    Row(ImageStoreMip, "image_store_mip", McKind::ImageStore).Stores(16),
    Row(ScratchLoadDword, "scratch_load_dword", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(4).Unavailable(),
    Row(ScratchLoadDwordx2, "scratch_load_dwordx2", McKind::ScratchLoad).Dst(Bits, 8).Srcs(Bits, {4, 4}).Loads(8)
        .Unavailable(),
    Row(ScratchLoadDwordx3, "scratch_load_dwordx3", McKind::ScratchLoad).Dst(Bits, 12).Srcs(Bits, {4, 4}).Loads(12)
        .Unavailable(),
    Row(ScratchLoadDwordx4, "scratch_load_dwordx4", McKind::ScratchLoad).Dst(Bits, 16).Srcs(Bits, {4, 4}).Loads(16)
        .Unavailable(),
    Row(ScratchLoadSbyte, "scratch_load_sbyte", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(ScratchLoadSbyteD16, "scratch_load_sbyte_d16", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(ScratchLoadSbyteD16Hi, "scratch_load_sbyte_d16_hi", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(1)
        .Unavailable(),
    Row(ScratchLoadShortD16, "scratch_load_short_d16", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(2).Unavailable(),
    Row(ScratchLoadShortD16Hi, "scratch_load_short_d16_hi", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(2)
        .Unavailable(),
    Row(ScratchLoadSshort, "scratch_load_sshort", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(2).Unavailable(),
    Row(ScratchLoadUbyte, "scratch_load_ubyte", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(ScratchLoadUbyteD16, "scratch_load_ubyte_d16", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(1).Unavailable(),
    Row(ScratchLoadUbyteD16Hi, "scratch_load_ubyte_d16_hi", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(1)
        .Unavailable(),
    Row(ScratchLoadUshort, "scratch_load_ushort", McKind::ScratchLoad).Srcs(Bits, {4, 4}).Loads(2).Unavailable(),
    Row(ScratchStoreByte, "scratch_store_byte", McKind::ScratchStore).Srcs(Bits, {4, 4, 1}).Stores(1).Unavailable(),
    Row(ScratchStoreByteD16Hi, "scratch_store_byte_d16_hi", McKind::ScratchStore).Srcs(Bits, {4, 4, 1}).Stores(1)
        .Unavailable(),
    Row(ScratchStoreDword, "scratch_store_dword", McKind::ScratchStore).Srcs(Bits, {4, 4, 4}).Stores(4).Unavailable(),
    Row(ScratchStoreDwordx2, "scratch_store_dwordx2", McKind::ScratchStore).Srcs(Bits, {4, 4, 8}).Stores(8)
        .Unavailable(),
    Row(ScratchStoreDwordx3, "scratch_store_dwordx3", McKind::ScratchStore).Srcs(Bits, {4, 4, 12}).Stores(12)
        .Unavailable(),
    Row(ScratchStoreDwordx4, "scratch_store_dwordx4", McKind::ScratchStore).Srcs(Bits, {4, 4, 16}).Stores(16)
        .Unavailable(),
    Row(ScratchStoreShort, "scratch_store_short", McKind::ScratchStore).Srcs(Bits, {4, 4, 2}).Stores(2).Unavailable(),
    Row(ScratchStoreShortD16Hi, "scratch_store_short_d16_hi", McKind::ScratchStore).Srcs(Bits, {4, 4, 2}).Stores(4)
        .Unavailable(),
};
// clang-format on

}  // namespace yub::sc::rows
