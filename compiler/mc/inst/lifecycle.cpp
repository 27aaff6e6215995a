// Making, copying, visiting and removing machine instructions.

#include <algorithm>
#include <bit>
#include <utility>

#include "compiler/containers/arena_line.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/kind_list.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mc/visitor.h"

namespace yub::sc {
namespace {

// An instruction of class T, placed so that the fields that the walks read lie on one cache line.
template <typename T, typename... Args>
T* NewInstOfClass(Arena& arena, Args&&... args) {
    return ::new (AllocOnCacheLine(arena, sizeof(T), McInst::kLineOffset)) T(std::forward<Args>(args)...);
}

McInst* NewOfKind(Arena& arena, McOp opcode, uint32_t id) {
    switch (OpInfo(opcode).kind) {
#define YUB_NEW(kind, visit) \
    case McKind::kind: return NewInstOfClass<Mc##kind##Inst>(arena, arena, opcode, id);
        YUB_MC_VISITED_KINDS(YUB_NEW)
        YUB_NEW(OperandTable, )
#undef YUB_NEW
    case McKind::None: break;
    }
    return nullptr;
}

McInst* CopyOfKind(Arena& arena, const McInst& inst) {
    switch (inst.Kind()) {
#define YUB_COPY(kind, visit) \
    case McKind::kind: return NewInstOfClass<Mc##kind##Inst>(arena, *inst.As<Mc##kind##Inst>());
        YUB_MC_VISITED_KINDS(YUB_COPY)
#undef YUB_COPY
    default: return nullptr;
    }
}

// Kinds that answer alike have the same fields.
[[maybe_unused]] McKind FieldLayoutOf(McKind kind) {
    using enum McKind;
    switch (kind) {
    case Vopx:
    case Interp:
    case LaneOther:
    case ReceiveLane:
    case BufferLoad: return kind;
    case Sop2:
    case Sopk:
    case ScalarPc:
    case Sopp:
    case ScalarBranch:
    case Pseudo:
    case Label: return Sop1;
    default: break;
    }
    return McVopInst::Covers(kind)       ? Vop1
           : McDsInst::Covers(kind)      ? DsRead
           : McTbufferInst::Covers(kind) ? TbufferLoad
           : McBufferInst::Covers(kind)  ? BufferStore
           : McFlatInst::Covers(kind)    ? FlatLoad
           : McImageInst::Covers(kind)   ? ImageLoad
           : McSmemInst::Covers(kind)    ? Sop1
                                         : kind;
}

}  // namespace

int32_t NewRegNumber(ScCompiler& compiler, McOperandKind kind) {
    // A value for m0 may end up in any scalar register, so the two kinds never share a number.
    McOperandKind counter = kind == McOperandKind::VirtualM0 ? McOperandKind::VirtualScalar : kind;
    return static_cast<int32_t>(compiler.mc.nextRegister[ToUnderlying(counter)]++);
}

McInst* CreateMcInstInArena(Arena& arena, ScCompiler& compiler, McOp opcode) {
    McInst* inst = NewOfKind(arena, opcode, compiler.mc.nextInstId++);
    if (!inst) {
        return nullptr;
    }
    if (McVopInst* vop = inst->AsVectorAlu()) {
        vop->InitFloatModes(compiler);
    }
    inst->flags.Set(McFlag::CrossLane, inst->Is(McOp::LaneActive, McOp::VReadfirstlaneB32));
    return inst;
}

McInst* CreateMcInst(ScCompiler& compiler, McOp opcode) {
    return CreateMcInstInArena(compiler.GetFunctionArena(), compiler, opcode);
}

// The row of sources is taken at once, right after the instruction, so that a walk over a block finds it beside the
// instruction rather than wherever the arena stood when the last operand was added. The kind's fixed sources are room
// enough for most: a few opcodes take more, and their rows grow as any row does. The first destination needs no row.
McInst::McInst(Arena& arena, McOp opcode, uint32_t id) : opcode_(opcode), id_(id), srcs_(arena) {
    srcs_.Reserve(kMcKindRows[ToUnderlying(Kind())].fixedSrcs);
}

void McInst::DstRow::ExtendThrough(uint32_t i, Arena& arena) {
    if (i >= capacity_) {
        if (i >= uint32_t{1} << 15) {
            arena.Owner().OutOfMemory();
        }
        const uint32_t capacity = std::bit_ceil(std::max(i + 1, uint32_t{2}));
        auto* block = static_cast<McOperand**>(arena.AllocUnsetArray(capacity, sizeof(McOperand*)));
        McOperand** data = Data();
        std::copy(data, data + size_, block);
        room_.block = block;
        capacity_ = static_cast<uint16_t>(capacity);
    }
    McOperand** data = Data();
    std::fill(data + size_, data + i + 1, nullptr);
    size_ = static_cast<uint16_t>(i + 1);
}

McInst::McInst(const McInst& other)
    : IntrusiveNode(), McAnnotated(), flags(other.flags), opcode_(other.opcode_), id_(0) {}

void McInst::SetOpcode(McOp opcode) {
    YUB_ASSERT(FieldLayoutOf(OpInfo(opcode).kind) == FieldLayoutOf(Kind()));
    opcode_ = opcode;
}

McInst* McInst::Clone(Arena& arena, ScCompiler& compiler) const {
    McInst* clone = CopyOfKind(arena, *this);
    if (clone) {
        clone->id_ = compiler.mc.nextInstId++;
        clone->srcs_.Init(arena);
    }
    return clone;
}

McInst* McInst::Clone(ScCompiler& compiler) const {
    return Clone(compiler.GetFunctionArena(), compiler);
}

McInst* McInst::CloneWithOperands(ScCompiler& compiler) const {
    McInst* clone = Clone(compiler);
    for (uint32_t i = 0; i < NumDsts(); ++i) {
        if (const McOperand* dst = dsts_[i]) {
            clone->SetDst(i, dst->kind, dst->number, dst->size);
        }
    }
    for (uint32_t i = 0; i < NumSrcs(); ++i) {
        clone->SetSrc(i, GetSrc(i));
        clone->SetSrcAccessSize(i, GetSrcAccessSize(i));
        clone->SetSrcByteOffset(i, GetSrcByteOffset(i));
    }
    return clone;
}

McInst* McInst::CloneWithFreshRegs(ScCompiler& compiler) const {
    McInst* clone = CloneWithOperands(compiler);
    for (McOperand* dst : clone->Dsts()) {
        if (dst && dst->IsVirtual()) {
            dst->number = NewRegNumber(compiler, dst->kind);
        } else if (dst && dst->Is(McOperandKind::StackObject)) {
            McFunc& func = compiler.GetMcFunc();
            const McStackObject* copy = func.stackObjects[dst->number]->Clone(func);
            dst->number = static_cast<int32_t>(copy->index);
            dst->size = static_cast<uint16_t>(copy->size);
        }
    }
    return clone;
}

void McInst::Accept(McInstVisitor& visitor) {
    switch (Kind()) {
#define YUB_VISIT(kind, visit) \
    case McKind::kind: return visitor.Visit##visit(*As<Mc##kind##Inst>());
        YUB_MC_VISITED_KINDS(YUB_VISIT)
#undef YUB_VISIT
    default: return;
    }
}

McInst* McInst::PrevNonPhi() const {
    McInst* candidate = Prev();
    for (McBlock* block = block_->Prev(); block && (!candidate || candidate->IsPhi()); block = block->Prev()) {
        candidate = block->LastInst();
    }
    return candidate && !candidate->IsPhi() ? candidate : nullptr;
}

void McInst::Unlink() {
    block_->Remove(this);
}

void McInst::RemoveAndDestroy() {
    block_->Func().UnmarkInst(this);
    Unlink();
}

}  // namespace yub::sc
