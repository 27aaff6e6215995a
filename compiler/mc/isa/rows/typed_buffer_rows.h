#pragma once

#include "compiler/mc/isa/rows/row.h"

namespace yub::sc::rows {

// The opcode table's rows for the typed buffer accesses.
// clang-format off
inline constexpr Row kTypedBufferRows[] = {
    Row(TbufferLoadFormatD16X, "tbuffer_load_format_d16_x", McKind::TbufferLoad).Srcs(Bits, {4, 4}).Loads(4)
        .On(kFrom15),
    Row(TbufferLoadFormatD16Xy, "tbuffer_load_format_d16_xy", McKind::TbufferLoad).Dst(Bits, 8).Srcs(Bits, {4, 4})
        .Loads(8).On(kFrom15),
    Row(TbufferLoadFormatD16Xyz, "tbuffer_load_format_d16_xyz", McKind::TbufferLoad).Dst(Bits, 12)
        .Srcs(Bits, {4, 4}).Loads(12).On(kFrom15),
    Row(TbufferLoadFormatD16Xyzw, "tbuffer_load_format_d16_xyzw", McKind::TbufferLoad).Dst(Bits, 16)
        .Srcs(Bits, {4, 4}).Loads(16).On(kFrom15),
    Row(TbufferLoadFormatX, "tbuffer_load_format_x", McKind::TbufferLoad).Srcs(Bits, {4, 4}).Loads(4),
    Row(TbufferLoadFormatXy, "tbuffer_load_format_xy", McKind::TbufferLoad).Dst(Bits, 8).Srcs(Bits, {4, 4}).Loads(8),
    Row(TbufferLoadFormatXyz, "tbuffer_load_format_xyz", McKind::TbufferLoad).Dst(Bits, 12).Srcs(Bits, {4, 4})
        .Loads(12),
    Row(TbufferLoadFormatXyzw, "tbuffer_load_format_xyzw", McKind::TbufferLoad).Dst(Bits, 16).Srcs(Bits, {4, 4})
        .Loads(16),
    Row(TbufferStoreFormatD16X, "tbuffer_store_format_d16_x", McKind::TbufferStore).Srcs(Bits, {4, 4, 4}).Stores(4)
        .On(kFrom15),
    Row(TbufferStoreFormatD16Xy, "tbuffer_store_format_d16_xy", McKind::TbufferStore).Srcs(Bits, {4, 4, 8})
        .Stores(8).On(kFrom15),
    Row(TbufferStoreFormatD16Xyz, "tbuffer_store_format_d16_xyz", McKind::TbufferStore).Srcs(Bits, {4, 4, 12})
        .Stores(12).On(kFrom15),
    Row(TbufferStoreFormatD16Xyzw, "tbuffer_store_format_d16_xyzw", McKind::TbufferStore).Srcs(Bits, {4, 4, 16})
        .Stores(16).On(kFrom15),
    Row(TbufferStoreFormatX, "tbuffer_store_format_x", McKind::TbufferStore).Srcs(Bits, {4, 4, 4}).Stores(4),
    Row(TbufferStoreFormatXy, "tbuffer_store_format_xy", McKind::TbufferStore).Srcs(Bits, {4, 4, 8}).Stores(8),
    Row(TbufferStoreFormatXyz, "tbuffer_store_format_xyz", McKind::TbufferStore).Srcs(Bits, {4, 4, 12}).Stores(12),
    Row(TbufferStoreFormatXyzw, "tbuffer_store_format_xyzw", McKind::TbufferStore).Srcs(Bits, {4, 4, 16}).Stores(16),
};
// clang-format on

}  // namespace yub::sc::rows
