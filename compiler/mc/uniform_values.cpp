// Operands that must be the same in all lanes, such as descriptors and scalar addresses, taken from values that may
// lie in vector registers.

#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// A table source of this size is taken for a buffer descriptor, not an address, which selects the
// load opcode in LoadDescriptorFromAddress.
constexpr uint32_t kBufferDescriptorBytes = 16;

McBuilder PlaceAt(McBlock* block, McInst* position) {
    return position ? McBuilder::Before(position) : McBuilder::AtEnd(block);
}

}  // namespace

// Reads the first active lane's copy of source `i` dword by dword, merges the pieces and points
// the source at the result. Sizes round up: 6 bytes give (6 + 3) / 4 = 2 dwords. The value must
// not be empty, since the first piece is taken unconditionally. A null `position` appends to
// `block`. `made` is cleared, then lists the new instructions in order, any merge last.
McInst* McFunc::MakeSourceUniform(McInst* inst, uint32_t i, McBlock* block, McInst* position,
                                  ArenaVector<McInst*>* made) {
    const McValue value = inst->Src(i).WithoutModifiers();
    const uint32_t dwords = (value.size + 3u) / 4;
    if (made) {
        made->Clear();
    }
    McBuilder b = PlaceAt(block, position);
    const auto note = [&](McInst* emitted) {
        if (made) {
            made->PushBack(emitted);
        }
        return emitted;
    };

    ArenaVector<McValue> parts(GetArena());
    for (uint32_t d = 0; d < dwords; ++d) {
        parts.PushBack(b.EmitTo(McDst::Scalar(4), McOp::VReadfirstlaneB32, value.Dword(d)));
        note(b.Last());
    }
    McValue uniform = parts.Front();
    if (dwords > 1) {
        uniform = b.MergeTo(McDst::Scalar(4 * dwords), std::span<const McValue>(parts.begin(), parts.end()));
        note(b.Last());
    }
    inst->SetSrc(i, uniform.operand);
    return b.Last();
}

// Compares two dwords at a time and a leftover one alone, then ands the masks: 3 dwords give a
// 64-bit compare of bytes 0 to 7, a 32-bit one of bytes 8 to 11 and one and. Zero dwords give
// null.
McInst* McFunc::EmitLaneEqualMask(const McValue& a, const McValue& b, uint32_t dwords, McBlock* block) {
    McBuilder builder = McBuilder::AtEnd(block);
    McInst* mask = nullptr;
    for (uint32_t d = 0; d < dwords;) {
        const uint32_t width = d + 1 < dwords ? 2 : 1;
        const McOp opcode = width == 2 ? McOp::VCmpU64 : McOp::VCmpU32;
        // Integer equality lets every bit pattern match itself; under a float compare, a lane
        // holding a NaN would never match.
        builder.Compare(opcode, McCond::Equal, a.Slice(4 * d, 4 * width), b.Slice(4 * d, 4 * width));
        McInst* compare = builder.Last();
        mask = mask ? builder.EmitInst(McOp::SAndB64, {McDst::LaneMask()}, {mask, compare}) : compare;
        d += width;
    }
    return mask;
}

// Runs `inst` once for each distinct value among the lanes: 5, 7, 5, 9 takes three trips. The
// first lane always matches itself, so each trip retires at least one. A source outside vector
// registers needs no loop and returns false with nothing changed.
bool McFunc::BuildWaterfallLoop(McInst* inst, uint32_t i) {
    if (!IsVectorKind(inst->SrcKind(i))) {
        return false;
    }
    McLoopRegion* loop = BuildLoopSkeleton(inst->Block(), inst);
    McBlock* body = loop->head->GetSucc(0);
    McBreakIfRegion* leave = BuildBreakIf(loop, body);
    McBlock* arm = leave->head->GetSucc(0);
    inst->Unlink();
    arm->InsertInstAtTop(inst);

    // The lanes that hold the first lane's value run the instruction and leave.
    const McValue all = inst->Src(i).WithoutModifiers();
    // This replaces source `i`, so the per-lane value had to be saved first; otherwise the compare
    // would test the uniform value against itself.
    MakeSourceUniform(inst, i, body);
    const McInst* sameValue = EmitLaneEqualMask(inst->Src(i).WithoutModifiers(), all, (all.size + 3u) / 4, body);
    McBuilder::AtEnd(leave->head).If(McOp::IfThBit1, {sameValue});
    return true;
}

// Returns false when source `i` already spans `bytes`. With `bytes` at 32, an 8-byte source is an
// address to load from and a 4-byte one an offset into a table.
bool McFunc::LoadDescriptorFromAddress(McInst* inst, uint32_t i, uint32_t bytes) {
    const uint32_t dwords = (inst->GetSrcAccessSize(i) + 3u) / 4;
    if (4 * dwords == bytes) {
        return false;
    }
    // The scalar loads below take this source as address or offset, so it must be uniform first.
    if (IsVectorKind(inst->SrcKind(i))) {
        MakeSourceUniform(inst, i, inst->Block(), inst);
    }
    McBuilder b = McBuilder::Before(inst);
    McValue descriptor;
    if (dwords == 1) {
        // An offset into the table that the partner source addresses, or describes as a buffer.
        const int index = static_cast<int>(i);
        const int partner = index == inst->ResourceSrcIndex()  ? inst->ResourcePairSrcIndex()
                            : index == inst->SamplerSrcIndex() ? inst->SamplerPairSrcIndex()
                                                               : 0;
        const McValue table = inst->Src(static_cast<uint32_t>(partner));
        const McOp load = table.size == kBufferDescriptorBytes ? McOp::SBufferLoadDwordx : McOp::SLoadDwordx;
        descriptor = b.EmitTo(McDst::Scalar(bytes), load, table, inst->Src(i), 0u);
    } else if (dwords == 2) {
        descriptor = b.EmitTo(McDst::Scalar(bytes), McOp::SLoadDwordx, inst->Src(i), 0u, 0u);
    } else {
        return true;
    }
    inst->SetSrc(i, descriptor.operand);
    return true;
}

}  // namespace yub::sc
