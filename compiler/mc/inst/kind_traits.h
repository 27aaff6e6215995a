/*
 * Lays out at compile time one row of facts per kind of instruction, so that a question about a
 * kind costs an array read and a mask test. MakeMcKindRows takes a list in any order and puts each
 * row at the index of its kind. KindHasTraits reads the traits from there, and the constructor of
 * McInst reads the count of fixed sources to reserve its row.
 */
#pragma once

// What each kind of machine instruction is: its unit, whether it is an ALU operation or a memory access, and the
// places of its fixed sources. The queries of McInst read it, and the hot ones are inline.

#include <array>
#include <cstdint>

#include "compiler/mc/isa/mc_kind.h"
#include "support/bits.h"
#include "support/flag_set.h"

namespace yub::sc {

enum class McKindTrait : uint16_t {
    // Does not rule out a unit: Reloc and Stack are both Pseudo and ScalarUnit.
    Pseudo = 1u << 0,
    VectorUnit = 1u << 1,
    ScalarUnit = 1u << 2,
    Alu = 1u << 3,
    Memory = 1u << 4,
    Load = 1u << 5,
    Store = 1u << 6,
    // Atomic kinds carry neither Load nor Store, so a query for one of those passes them by.
    Atomic = 1u << 7,
    Terminator = 1u << 8,
    Vop3Only = 1u << 9,
    // Of the scalar unit when its result is scalar.
    UnitOfResult = 1u << 10,
    // All the sources that it has are fixed ones.
    Variadic = 1u << 11,
};

struct McKindRow {
    McKind kind = McKind::None;
    FlagSet<McKindTrait> traits;
    uint8_t fixedSrcs = 0;
    // The index of a source, or -1 for none. It may lie past fixedSrcs: ImageStore has no fixed
    // sources, yet its resource is source 3, because the data comes before it.
    int8_t resource = -1;
    int8_t sampler = -1;
};

namespace detail {

constexpr std::array<McKindRow, kMcKindCount> MakeMcKindRows() {
    using enum McKindTrait;
    using K = McKind;
    using Traits = FlagSet<McKindTrait>;
    // The data share kinds have Load, Store or Atomic without Memory, so a query for Memory leaves
    // DsRead out while one for Load takes it in.
    constexpr Traits vmem{VectorUnit, Memory}, smem{ScalarUnit, Memory};
    constexpr Traits salu{ScalarUnit, Alu}, valu{VectorUnit, Alu}, vop3 = valu | Vop3Only;
    constexpr McKindRow rows[] = {
        {K::DsAtomic, {VectorUnit, Atomic}, 3},
        {K::DsGws, {VectorUnit, Atomic}, 2},
        {K::DsRead, {VectorUnit, Load}, 2},
        {K::DsWriteSrc2, VectorUnit, 2},
        {K::DsWrite, {VectorUnit, Store}, 3},
        {K::DescriptorBfe, {Pseudo, UnitOfResult}, 0, 0},
        {K::Export, VectorUnit, 4},
        {K::FlatAtomic, vmem | Atomic, 3},
        {K::FlatLoad, vmem | Load, 2},
        {K::FlatStore, vmem | Store, 3},
        {K::GlobalAtomic, vmem | Atomic, 3},
        {K::GlobalLoad, vmem | Load, 2},
        {K::GlobalStore, vmem | Store, 3},
        {K::ImageAtomic, vmem | Atomic, 0, 3},
        {K::ImageGather, vmem | Load, 0, 2, 3},
        {K::ImageLoad, vmem | Load, 0, 2},
        {K::ImageResInfo, vmem, 0, 2},
        {K::ImageSample, vmem | Load, 0, 2, 3},
        {K::ImageStore, vmem | Store, 0, 3},
        {K::Control, {Pseudo, Terminator}, 2},
        {K::Fence, Pseudo},
        {K::Note, {Pseudo, UnitOfResult, Variadic}},
        {K::Init, Pseudo},
        {K::Label, Pseudo, 1},
        {K::Pseudo, {Pseudo, UnitOfResult, Variadic}},
        {K::Reloc, {Pseudo, ScalarUnit, Variadic}},
        {K::Stack, {Pseudo, ScalarUnit, Variadic}},
        {K::CacheInv, vmem},
        {K::OperandTable, Pseudo},
        {K::SmemLoad, smem | Load, 3},
        {K::SmemCache, smem},
        {K::SmemStore, smem | Store, 4},
        {K::Sop1, salu, 1},
        {K::ScalarPc, salu | Terminator, 1},
        {K::Sop2, salu, 2},
        {K::Sopc, salu, 2},
        {K::Sopk, salu, 1},
        {K::Sopp, {ScalarUnit, Terminator}, 1},
        {K::ScalarBranch, {ScalarUnit, Terminator}, 1},
        {K::SoppMisc, ScalarUnit, 1},
        {K::ScratchLoad, vmem | Load, 2},
        {K::ScratchStore, vmem | Store, 3},
        {K::TbufferLoad, vmem | Load, 3, 2},
        {K::TbufferStore, vmem | Store, 4, 3},
        {K::BufferAtomic, vmem | Atomic, 4, 3},
        {K::BufferLoad, vmem | Load, 3, 2},
        {K::BufferStore, vmem | Store, 4, 3},
        {K::LaneOther, valu},
        {K::Interp, valu, 3},
        {K::VMovWide, vop3, 1},
        {K::Vop1, valu, 1},
        {K::Vop2, valu, 2},
        {K::VCarry, valu, 3},
        {K::VCndMask, valu, 3},
        {K::VMadK, valu, 3},
        {K::ReadLane, valu, 2},
        {K::WriteLane, valu, 2},
        {K::Vop3, vop3, 3},
        {K::Vop3p, vop3, 4},
        {K::DivFmas, vop3, 4},
        {K::ReceiveLane, vop3, 4},
        {K::Vop3Binary, vop3, 2},
        {K::Vop3Wide, vop3, 3},
        {K::Vopx, valu, 2},
    };
    // A kind without a row below, such as None, keeps the defaults: no traits, no fixed sources
    // and -1 for both indices.
    std::array<McKindRow, kMcKindCount> byKind{};
    for (const McKindRow& row : rows) {
        // If a kind were listed twice, the later row would silently win.
        byKind[ToUnderlying(row.kind)] = row;
    }
    return byKind;
}

}  // namespace detail

inline constexpr std::array<McKindRow, kMcKindCount> kMcKindRows = detail::MakeMcKindRows();

// All the given traits must be there: {Memory, Load} holds for FlatLoad but not for FlatStore. To
// accept either of two traits, ask twice.
constexpr bool KindHasTraits(McKind kind, FlagSet<McKindTrait> traits) {
    return kMcKindRows[ToUnderlying(kind)].traits.HasAll(traits);
}

}  // namespace yub::sc
