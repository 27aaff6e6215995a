// Reads of unordered-access buffers, as vertex-fetch words, and the accesses of the local and global data share, as
// memory-access words. Each builds one word in fetchWord for the group flush.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

namespace {

constexpr uint32_t kMemoryAccessInst = 2;
constexpr uint32_t kIndexedFetchType = 2;
constexpr uint32_t kVectorBytesLessOne = 15;
// The relative mode of a memory-access register that the shared registers address.
constexpr uint32_t kSharedRelMode = 5;
constexpr uint32_t kSharedRelField = 2;
// The sharing mode under which the threads of a group address one storage.
constexpr uint32_t kOneGroupSharing = 1;
// The views whose reads are counted together; the ones past them have a count each.
constexpr int32_t kAppendView = 9;
constexpr int32_t kLastView = 11;

// A swizzle code as a memory-access select: the constants 0 and 1 are 4 and 5.
uint32_t MemorySelectOf(uint32_t code) {
    return code == 5 ? 4 : code == 6 ? 5 : code;
}

}  // namespace

uint32_t& VliwAssembler::ViewReadCount(int32_t view) {
    const int32_t i = view < kAppendView || view == kLastView ? 0 : view - (kAppendView - 1);
    return viewReadComponents[static_cast<uint32_t>(std::clamp(i, 0, 2))];
}

uint32_t VliwAssembler::MemoryRelMode(const ScInst& inst, int record) {
    uint32_t mode = 0;
    if (!SourceRelMode(inst, record, mode, clauseIndexFlag)) {
        return 0;
    }
    return mode == kSharedRelMode ? kSharedRelField : mode;
}

void VliwAssembler::StartFetchWord(const ScInst& inst) {
    clauseKind = NextClauseKind(clauseKind, inst);
    fetchPending = 1;
    fetchWord = {};
    fields_->SetFetchWord3(fetchWord.w, vliw::kFetchWord3Filler);
}

int32_t VliwAssembler::RegisterOfDef(const ScInst& inst, int record) {
    const ScInst* def = inst.GetOperandDef(record);
    if (def && def->Is(IrOp::Undefined)) {
        return static_cast<int32_t>(NamedRegister(*def));
    }
    const int32_t reg = def ? DestRegister(*def) : -1;
    if (reg < 0 || reg >= static_cast<int32_t>(vliw::VliwSelect::kRegisterCount)) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    return reg;
}

void VliwAssembler::EmitLocalRead(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = fetchWord.w;
    const ScInst* memory = inst.GetOperandDef(1);
    const bool lds = memory && memory->DstKind() == OperandKind::Lds;
    StartFetchWord(inst);
    f.SetMemReadInst(w, kMemoryAccessInst);
    f.SetMemReadOpFor(w, lds);
    f.SetMemReadSrcGpr(w, static_cast<uint32_t>(RegisterOfDef(inst, 2)));
    f.SetMemReadSrcRelMode(w, MemoryRelMode(inst, 2));
    f.SetMemReadSrcSelX(w, MemorySelectOf(static_cast<uint32_t>(inst.GetSrcSwizzleComp(2, 0))));
    f.SetMemReadSrcSelY(w, MemorySelectOf(static_cast<uint32_t>(inst.GetSrcSwizzleComp(2, 1))));
    f.SetMemReadW0Bits26(w, 0);
    const int32_t dst = DestRegister(inst);
    if (dst < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetMemReadDstGpr(w, static_cast<uint32_t>(dst));
    f.SetMemReadDstRelMode(w, MemoryRelMode(inst, 0));
    f.SetMemReadWriteX(w, inst.writeMask.Writes(0) ? 1 : 0);
    f.SetMemReadWriteY(w, inst.writeMask.Writes(1) ? 1 : 0);
    f.SetMemReadWriteZ(w, inst.writeMask.Writes(2) ? 1 : 0);
    f.SetMemReadWriteW(w, inst.writeMask.Writes(3) ? 1 : 0);
    // The instruction carries none of the access flags: no flag byte is set.
    f.SetMemReadW1Bit16(w, 0);
    f.SetMemReadW1Bit17(w, 1);
    f.SetMemReadW1Bits20(w, 0);
    if (lds && inst.HasFlag(InstFlag::FeedsFetch)) {
        fetchFlag = 1;
    }
}

void VliwAssembler::EmitLocalWrite(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = fetchWord.w;
    const bool lds = inst.DstKind() == OperandKind::Lds;
    StartFetchWord(inst);
    f.SetMemWriteInst(w, kMemoryAccessInst);
    f.SetMemWriteOpFor(w, lds);
    f.SetMemWriteSrcGpr(w, static_cast<uint32_t>(RegisterOfDef(inst, 1)));
    f.SetMemWriteSrcRelMode(w, MemoryRelMode(inst, 1));
    const auto select = [&](int c) {
        return inst.writeMask.Writes(c) ? MemorySelectOf(static_cast<uint32_t>(inst.GetSrcSwizzleComp(1, c))) : 7u;
    };
    f.SetMemWriteSelX(w, select(0));
    f.SetMemWriteSelY(w, select(1));
    f.SetMemWriteSelZ(w, select(2));
    f.SetMemWriteSelW(w, select(3));
    // A write to the thread's own storage: the dword of it written first stands for the operation word, and the
    // dwords each thread has for the local-memory size word, from which the hardware finds the thread's storage.
    const int32_t offset = inst.Payload().memory.offset;
    const int32_t perThread = Cfg().threadGroup.localSizePerThread;
    constexpr int32_t kOffsetLimit = 1 << 6;
    constexpr int32_t kSizeLimit = 1 << 7;
    if (offset < 0 || offset >= kOffsetLimit || perThread < 0 || perThread >= kSizeLimit) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetMemWriteW1Bits0(w, static_cast<uint32_t>(offset));
    f.SetMemWriteW1Bits16(w, static_cast<uint32_t>(perThread));
    // The storage is the thread's own unless the write or the whole group shares it as one group's.
    const bool ownStorage =
        inst.Payload().memory.sharingMode != kOneGroupSharing && Cfg().threadGroup.groupMode != kOneGroupSharing;
    f.SetMemWriteW1Bit31(w, ownStorage ? 1 : 0);
    if (lds && inst.HasFlag(InstFlag::FeedsFetch)) {
        fetchFlag = 1;
    }
}

void VliwAssembler::EmitUavLoad(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = fetchWord.w;
    StartFetchWord(inst);
    f.SetVtxFetchOpcode(w, 0);
    f.SetVtxFetchType(w, kIndexedFetchType);
    if (inst.HasFlag(InstFlag::FeedsFetch)) {
        fetchFlag = 1;
    }
    f.SetVtxBufferId(w, IndexedFetchBuffer(inst));
    const ScInst* address = inst.GetOperandDef(2);
    if (!address) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetVtxSrcGpr(w, NamedRegister(*address));
    uint32_t mode = 0;
    f.SetVtxSrcRel(w, SourceRelMode(inst, 2, mode, clauseIndexFlag) ? 1 : 0);
    f.SetVtxSrcSelX(w, static_cast<uint32_t>(inst.GetSrcSwizzleComp(2, 0)) & 3);

    // A typed read takes the components of the view's element through its component select, a raw one the dwords
    // from its address through its own.
    const bool raw = !inst.HasOpFlag(OpFlag::UavLoad);
    const auto select = [&](int c) -> uint32_t {
        if (!inst.writeMask.Writes(c)) {
            return 7;
        }
        return MemorySelectOf(inst.Payload().resource.componentSelect[c]);
    };
    f.SetVtxDstSelX(w, select(0));
    f.SetVtxDstSelY(w, select(1));
    f.SetVtxDstSelZ(w, select(2));
    f.SetVtxDstSelW(w, select(3));
    SetFetchRun(w, true, kVectorBytesLessOne);
    f.SetVtxUseConstFields(w, 1);

    // Raw reads have no format in the view's descriptor: the word gives one of as many dwords as are read.
    uint32_t n = FetchComponentCount(f.VtxDstSelX(w), f.VtxDstSelY(w), f.VtxDstSelZ(w), f.VtxDstSelW(w));
    const uint32_t formatted = raw ? n : 0;
    if (compiler.IsFlagOn(Option::UavExtendedCaching) && raw) {
        const int highest = inst.writeMask.Written().Last();
        const uint32_t h = highest < 0 ? 0 : static_cast<uint32_t>(highest) + 1;
        // The run grows to the written channels; it never shrinks below the dwords that the selects name, which a
        // raw read takes through its component select and not channel by channel.
        if ((h == 2 || h == 4) && h >= n) {
            n = h;
        }
    }
    if (formatted > 1 && n > 1) {
        f.SetVtxUseConstFields(w, 0);
        f.SetVtxDataFormat(w, VliwDataFormatForComponents(n));
        SetFetchRun(w, true, 4 * n - 1);
    }
    const int32_t r = inst.ResourceIndex();
    if (compiler.IsFlagOn(Option::GlobalReturnBuffer) && raw) {
        ViewReadCount(r) += n;
    }
    const int32_t dst = DestRegister(inst);
    if (dst < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetVtxDstGpr(w, static_cast<uint32_t>(dst));
    f.SetVtxOffset(w, 0);
    if (!raw && r >= 0) {
        viewReadMask |= 1u << (static_cast<uint32_t>(r) & 31);
    }
}

}  // namespace yub::sc
