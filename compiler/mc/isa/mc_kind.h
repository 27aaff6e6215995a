#pragma once

#include <cstdint>

namespace yub::sc {

// The class of instruction object that an opcode needs: McKind::Vop2 is McVop2Inst, and so on.
enum class McKind : uint8_t {
    None,
    DsAtomic,
    DsGws,
    DsRead,
    DsWriteSrc2,
    DsWrite,
    DescriptorBfe,
    Export,
    FlatAtomic,
    FlatLoad,
    FlatStore,
    GlobalAtomic,
    GlobalLoad,
    GlobalStore,
    ImageAtomic,
    ImageGather,
    ImageLoad,
    ImageResInfo,
    ImageSample,
    ImageStore,
    Control,
    Fence,
    Note,
    Init,
    Label,
    Pseudo,
    Reloc,
    Stack,
    CacheInv,
    OperandTable,
    SmemLoad,
    SmemCache,
    SmemStore,
    Sop1,
    ScalarPc,
    Sop2,
    Sopc,
    Sopk,
    Sopp,
    ScalarBranch,
    SoppMisc,
    ScratchLoad,
    ScratchStore,
    TbufferLoad,
    TbufferStore,
    BufferAtomic,
    BufferLoad,
    BufferStore,
    LaneOther,
    Interp,
    VMovWide,
    Vop1,
    Vop2,
    VCarry,
    VCndMask,
    VMadK,
    ReadLane,
    WriteLane,
    Vop3,
    Vop3p,
    DivFmas,
    ReceiveLane,
    Vop3Binary,
    Vop3Wide,
    Vopx,
};

inline constexpr uint32_t kMcKindCount = static_cast<uint32_t>(McKind::Vopx) + 1;

// The kinds of the local and global data share.
constexpr bool IsDsKind(McKind kind) {
    return kind >= McKind::DsAtomic && kind <= McKind::DsWrite;
}

// The kinds of the vector ALU, which are the last ones.
constexpr bool IsVectorAluKind(McKind kind) {
    return kind >= McKind::LaneOther && kind <= McKind::Vopx;
}

}  // namespace yub::sc
