// Cuts a value of several dwords into one value for each slice that its readers take, when no reader takes it whole
// and the slices do not overlap: each piece may then live anywhere, where the whole needed one run of registers.
//
// The definition keeps writing the whole value; after the phase only the pieces read it, each right after the
// definition, and every former reader reads its piece from its first dword. The file is numbered anew afterwards.

#include <array>

#include "compiler/containers/arena_std.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

constexpr uint32_t kMaxSplitDwords = 32;

struct RaRead {
    McInst* inst;
    uint32_t src;
};

using RaUseMap = ArenaUnorderedMap<const McOperand*, ArenaStdVector<RaRead>>;

bool DefinesNoSplittableValue(const McInst& inst) {
    return inst.IsTerminator() || inst.Is(McOp::Phi, McOp::InitArgs, McOp::InitOpnd, McOp::InitRetAddr, McOp::SysInput,
                                          McOp::TermOpnd, McOp::Ret, McOp::RetValues);
}

// Where each read slice starts and how long it is, by dword; empty when the reads do not part the value.
struct RaSlices {
    std::array<int32_t, kMaxSplitDwords> start;
    std::array<int32_t, kMaxSplitDwords> length;
};

std::optional<RaSlices> SlicesOf(const ArenaStdVector<RaRead>& reads, uint32_t dwords) {
    RaSlices slices;
    slices.start.fill(-1);
    slices.length.fill(-1);
    for (const RaRead& read : reads) {
        const auto first = static_cast<int32_t>(read.inst->GetSrcByteOffset(read.src) / 4);
        const auto count = static_cast<int32_t>((read.inst->GetSrcAccessSize(read.src) + 3u) / 4);
        if (static_cast<uint32_t>(count) == dwords) {
            return std::nullopt;
        }
        for (int32_t t = first; t < first + count; ++t) {
            if (t >= static_cast<int32_t>(dwords) || (slices.start[t] >= 0 && slices.start[t] != first) ||
                (slices.length[t] >= 0 && slices.length[t] != count)) {
                return std::nullopt;
            }
            slices.start[t] = first;
            slices.length[t] = count;
        }
    }
    return slices;
}

McInst* MakePiece(McRegAllocator& ra, McInst& def, uint32_t dst, uint32_t first, uint32_t dwords) {
    const McOperand& whole = *def.GetDst(dst);
    const McOp opcode = dwords != 1 ? McOp::Merge : ra.file == RegFile::Scalar ? McOp::SMovB32 : McOp::VMovB32;
    McInst* piece = CreateMcInst(ra.compiler, opcode);
    piece->SetDst(0, whole.kind, NewRegNumber(ra.compiler, whole.kind), 4 * dwords);
    piece->SetSrcSlice(0, def.GetDst(dst), 4 * first, 4 * dwords);
    def.Block()->InsertAfter(&def, piece);
    McRaInstInfo& info = NewInstInfo(ra.compiler, *piece);
    info.Constraint().Prefer(0);
    if (piece->Is(McOp::Merge)) {
        ListMerge(*piece);
    }
    return piece;
}

void SplitDst(McRegAllocator& ra, McInst& def, uint32_t dst, const ArenaStdVector<RaRead>& reads) {
    const uint32_t dwords = def.GetDst(dst)->Dwords();
    const std::optional<RaSlices> slices = SlicesOf(reads, dwords);
    if (!slices) {
        return;
    }
    std::array<McInst*, kMaxSplitDwords> pieces{};
    for (uint32_t t = 0; t < dwords; ++t) {
        const int32_t start = slices->start[t];
        if (start >= 0 && !pieces[start]) {
            pieces[start] = MakePiece(ra, def, dst, start, slices->length[start]);
        }
    }
    for (const RaRead& read : reads) {
        const uint32_t offset = read.inst->GetSrcByteOffset(read.src);
        read.inst->ReplaceSrcKeepSlice(read.src, pieces[offset / 4]->GetDst());
        read.inst->SetSrcByteOffset(read.src, offset % 4);
        RaInfo(*read.inst).BuildSrcMarks(*read.inst);
    }
}

}  // namespace

void SplitWideRegisters(McRegAllocator& ra) {
    const ArenaVector<McBlock*>& blocks = ra.unit->blocks[ra.file];
    RaUseMap uses(ra.arena);
    for (McBlock* block : blocks) {
        for (McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (inst->GetSrc(i)) {
                    uses.try_emplace(inst->GetSrc(i), ra.arena).first->second.push_back({inst, i});
                }
            }
        }
    }
    const McOperandKind kind = VirtualKind(ra.file);
    for (McBlock* block : blocks) {
        // Pieces go right after their definition, and are not themselves looked at.
        for (McInst* inst = block->FirstInst(); inst; inst = inst->Next()) {
            if (DefinesNoSplittableValue(*inst)) {
                continue;
            }
            McInst* const next = inst->Next();
            for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                const McOperand* value = inst->GetDst(d);
                if (!value || value->kind != kind || value->Dwords() == 1 || value->Dwords() > kMaxSplitDwords) {
                    continue;
                }
                if (const auto found = uses.find(value); found != uses.end()) {
                    SplitDst(ra, *inst, d, found->second);
                }
            }
            inst = next ? next->Prev() : block->LastInst();
        }
    }
}

}  // namespace yub::sc
