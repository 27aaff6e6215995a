// Moves small scratch arrays into consecutive general registers before the allocation numbers anything. A store or
// a load with a literal index becomes a move to or from the element's register; one with a computed index loads
// the address register and reaches the element relative to the array's first register. Each array takes the
// registers after those already taken, and takes them away from the colouring.

#include <optional>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/register_allocation.h"

namespace yub::sc {
namespace {

constexpr int kDataSrc = 1;
constexpr int kIndexSrc = 2;
// The registers that the shader's own values keep beyond the arrays.
constexpr int32_t kKeptRegisters = 4;

bool IsStoreTo(const ScInst& inst, int32_t buffer) {
    return inst.HasOpFlag(OpFlag::IndexedStore) && inst.DstKind() == OperandKind::Scratch && inst.DstNumber() == buffer;
}

bool IsLoadFrom(const ScInst& inst, int32_t buffer) {
    if (!inst.HasOpFlag(OpFlag::IndexedLoad) || inst.Is(IrOp::LoadConstant) || inst.srcCount < kIndexSrc) {
        return false;
    }
    const ScInst* array = inst.GetOperandDef(kDataSrc);
    return array && array->DstKind() == OperandKind::Scratch && array->DstNumber() == buffer;
}

bool IsMergeOf(const ScInst& inst, int32_t buffer) {
    return inst.IsPhi() && inst.DstKind() == OperandKind::Scratch && inst.DstNumber() == buffer;
}

// The elements past its index that the access reaches: the literal part of its address, folded into the access.
int32_t FoldedOffset(const ScInst& access) {
    return access.Payload().memory.hasOffset ? access.Payload().memory.offset : 0;
}

// The element that a literal index names: the component that channel x of the index reads, past the folded offset.
std::optional<int32_t> LiteralIndex(const ScInst& access) {
    const ScInst* def = access.GetOperandDef(kIndexSrc);
    const int component = access.GetSrcSwizzleComp(kIndexSrc, 0);
    if (!def || component > 3 || !def->IsLiteralChannel(component)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(def->Payload().literal.components[component].bits) + FoldedOffset(access);
}

// Gives up a source without removing its definition, which a store further up may still be.
void DropSrc(ScInst& inst, int index) {
    inst.RedirectSrc(index, nullptr);
    inst.SetOperandRecord(index, {});
}

// Gives the source the record and makes it a use of `def`.
void BindSrc(ScInst& inst, int index, const OperandRecord& record, ScInst* def) {
    inst.SetOperandRecord(index, record);
    inst.SetOperandDef(index, nullptr);
    inst.RedirectSrc(index, def);
}

class ScratchPromotion {
public:
    explicit ScratchPromotion(ScCfg& cfg) : cfg_(cfg), target_(cfg.Target()) {}

    bool Run() {
        const int32_t registers = target_.RegisterCount();
        int32_t base = cfg_.CountUsedRegNumbers();
        bool promoted = false;
        for (uint32_t i = 0; i < cfg_.scratchBuffers.Count(); ++i) {
            const ScratchBuffer buffer = cfg_.scratchBuffers.Get(i);
            const auto number = static_cast<int32_t>(i);
            if (buffer.size <= 0 || buffer.holdsInputs || number == cfg_.inputScratchBuffer ||
                base + buffer.size > registers - kKeptRegisters || !LiteralIndexesFit(number, buffer.size)) {
                continue;
            }
            for (int32_t r = base; r < base + buffer.size; ++r) {
                Reserve(r);
            }
            ZeroUnstoredElements(number, buffer, base);
            for (ScBlock* block = cfg_.LastBlock(); block; block = block->prev) {
                for (ScInst* inst = block->LastInst(); inst;) {
                    ScInst* before = inst->prev && inst->prev != block->headMarker ? inst->prev : nullptr;
                    if (!inst->IsLinked()) {
                    } else if (IsStoreTo(*inst, number)) {
                        PromoteStore(*inst, base);
                    } else if (IsLoadFrom(*inst, number)) {
                        PromoteLoad(*inst, base, buffer.writtenChannels);
                    } else if (IsMergeOf(*inst, number)) {
                        inst->Unlink(cfg_.KeepsUseLists(), false);
                    }
                    inst = before;
                }
            }
            base += buffer.size;
            promoted = true;
        }
        return promoted;
    }

private:
    // A literal index outside the array would name a register of another array or of the colouring: such an array
    // stays in memory.
    bool LiteralIndexesFit(int32_t buffer, int32_t size) const {
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                if (!IsStoreTo(*inst, buffer) && !IsLoadFrom(*inst, buffer)) {
                    continue;
                }
                if (const std::optional<int32_t> index = LiteralIndex(*inst); index && (*index < 0 || *index >= size)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Memory gives 0 for an element that nothing stored, and the registers must too: every element that no store
    // names by a literal index (a store with a computed index may miss it) starts as 0 where the array is declared.
    void ZeroUnstoredElements(int32_t buffer, const ScratchBuffer& array, int32_t first) {
        std::vector<bool> stored(static_cast<size_t>(array.size), false);
        ScInst* decl = nullptr;
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::DeclareResource) && inst->DstKind() == OperandKind::Scratch &&
                    inst->DstNumber() == buffer) {
                    decl = inst;
                } else if (const std::optional<int32_t> index =
                               IsStoreTo(*inst, buffer) ? LiteralIndex(*inst) : std::nullopt;
                           index && (inst->writeMask.Written() & array.writtenChannels) == array.writtenChannels) {
                    stored[static_cast<size_t>(*index)] = true;
                }
            }
        }
        if (!decl || array.writtenChannels.Empty()) {
            return;
        }
        Swizzle swizzle = Swizzle::Broadcast(0);
        ScInst* zero = cfg_.FindLiteralInst(LiteralVec4::Splat(0), swizzle);
        if (!zero) {
            return;
        }
        ScInst* at = decl;
        for (int32_t element = 0; element < array.size; ++element) {
            if (stored[static_cast<size_t>(element)]) {
                continue;
            }
            ScInst* move = ScInst::Create(IrOp::Mov, &cfg_.compiler);
            move->SetFlag({InstFlag::HasDst, InstFlag::FixedRegister, InstFlag::KeepCopy});
            move->SetOperandNumKind(0, first + element, OperandKind::Temp);
            move->writeMask = WriteMask(array.writtenChannels);
            move->srcCount = 1;
            OperandRecord record;
            record.number = zero->DstNumber();
            record.kind = zero->DstKind();
            record.swizzle = swizzle;
            BindSrc(*move, kDataSrc, record, zero);
            move->srcPos = decl->srcPos;
            at->block->InsertInstAfter(at, move);
            at = move;
        }
    }

    void Reserve(int32_t reg) {
        cfg_.ReserveRegNumber(reg);
        if (static_cast<size_t>(reg) < cfg_.secondFreeRegs->BitCount()) {
            cfg_.secondFreeRegs->ClearBit(static_cast<size_t>(reg));
        }
    }

    void ReserveIfFree(int32_t reg) {
        if (static_cast<size_t>(reg) >= cfg_.freeRegs->BitCount() || cfg_.freeRegs->TestBit(static_cast<size_t>(reg))) {
            Reserve(reg);
        }
    }

    ScInst* FixedRegisterDef(int32_t reg) {
        ScInst* def = ScInst::Create(IrOp::SystemValue, &cfg_.compiler);
        def->SetFlag(InstFlag::HasDst);
        def->SetFlag(InstFlag::FixedRegister);
        def->SetOperandNumKind(0, reg, OperandKind::Temp);
        return def;
    }

    // The address load and the indexed base before `at`; returns the base.
    ScInst* InsertIndexedBase(ScInst& at, const ScInst& access, int32_t first) {
        const IrOp opcode = target_.AddressLoadOpcode();
        ScInst* load = ScInst::Create(opcode, &cfg_.compiler);
        load->SetFlag(InstFlag::HasDst);
        load->SetOperandNumKind(0, 0, OperandKind::Address);
        load->writeMask = WriteMask(ChannelFlags::Only(0));
        load->srcCount = 1;
        BindSrc(*load, 1, access.Src(kIndexSrc), access.GetOperandDef(kIndexSrc));
        load->SetSrcSwizzle(1, Swizzle::Broadcast(access.GetSrcSwizzleComp(kIndexSrc, 0)));
        load->SetFlag(InstFlag::ChainedToNext);
        load->SetFlag(InstFlag::GroupStart);
        if (target_.GetOpcodeTable().TestMask(opcode, OpProperty::OneChannel)) {
            load->SetFlag(InstFlag::ScalarSlot);
        }
        load->srcPos = access.srcPos;
        at.block->InsertInstBefore(&at, load);

        ScInst* base = ScInst::Create(IrOp::Project, &cfg_.compiler);
        base->SetFlag(InstFlag::HasDst);
        base->SetOperandNumKind(0, 0, OperandKind::TempIndexed);
        base->srcCount = 1;
        OperandRecord address;
        address.number = 0;
        address.kind = OperandKind::Address;
        address.swizzle = Swizzle::Broadcast(0);
        BindSrc(*base, 1, address, load);
        base->EditPayload().keepsIndexBits = true;
        base->dstIndex = first;
        base->srcPos = access.srcPos;
        at.block->InsertInstBefore(&at, base);
        return base;
    }

    void PromoteStore(ScInst& store, int32_t first) {
        const std::optional<int32_t> index = LiteralIndex(store);
        // A computed index reaches the element relative to the register of the folded offset.
        const int32_t relativeFirst = first + FoldedOffset(store);
        // The address load reads the index before the store gives it up.
        ScInst* base = index ? nullptr : InsertIndexedBase(store, store, relativeFirst);
        for (int s = kIndexSrc; s <= store.srcCount; ++s) {
            DropSrc(store, s);
        }
        store.srcCount = 1;
        store.ClearFlag(InstFlag::TiedSrc);
        if (index) {
            const int32_t reg = first + *index;
            ReserveIfFree(reg);
            store.SetOpcode(IrOp::Mov);
            store.SetOperandNumKind(0, reg, OperandKind::Temp);
            store.SetFlag({InstFlag::HasDst, InstFlag::FixedRegister, InstFlag::KeepCopy});
            store.ClearFlag({InstFlag::Root, InstFlag::ExternalDst, InstFlag::NotAllocated});
            return;
        }
        const Swizzle stored = store.GetSrcSwizzle(kDataSrc);
        for (int c = 0; c < 4; ++c) {
            if (!store.writeMask.Writes(c)) {
                continue;
            }
            ScInst* write = ScInst::Create(IrOp::Mov, &cfg_.compiler);
            write->SetFlag(InstFlag::HasDst);
            write->SetOperandNumKind(0, 0, OperandKind::OutputIndexed);
            write->writeMask = WriteMask(ChannelFlags::Only(c));
            write->srcCount = 2;
            BindSrc(*write, 1, store.Src(kDataSrc), store.GetOperandDef(kDataSrc));
            write->SetSrcSwizzle(1, kUnusedSwizzle);
            write->SetSrcSwizzleComp(1, c, stored[c]);
            OperandRecord element;
            element.number = 0;
            element.kind = OperandKind::TempIndexed;
            element.swizzle = kUnusedSwizzle;
            element.swizzle[0] = 0;
            BindSrc(*write, 2, element, base);
            write->dstIndex = relativeFirst;
            if (!write->srcPos.IsSet()) {
                write->srcPos = store.srcPos;
            }
            store.block->InsertInstBefore(&store, write);
        }
        store.Unlink(cfg_.KeepsUseLists(), true);
    }

    // Channels that no store of the array writes hold nothing that the shader defined: the move leaves them out, so
    // that it reads no register channel that nothing wrote.
    void PromoteLoad(ScInst& load, int32_t first, ChannelFlags held) {
        const std::optional<int32_t> index = LiteralIndex(load);
        ScInst* source = nullptr;
        if (index) {
            const int32_t reg = first + *index;
            ReserveIfFree(reg);
            source = FixedRegisterDef(reg);
            source->srcPos = load.srcPos;
            load.block->InsertInstBefore(&load, source);
            load.SetFlag(InstFlag::KeepCopy);
        } else {
            source = InsertIndexedBase(load, load, first + FoldedOffset(load));
        }
        OperandRecord element;
        element.number = source->DstNumber();
        element.kind = source->DstKind();
        element.swizzle = load.GetSrcSwizzle(kDataSrc);
        for (int s = kDataSrc; s <= load.srcCount; ++s) {
            DropSrc(load, s);
        }
        load.SetOpcode(IrOp::Mov);
        load.srcCount = 1;
        if (const ChannelFlags read = load.writeMask.Written() & held; !read.Empty()) {
            load.writeMask = WriteMask(read);
        }
        load.ClearFlag(InstFlag::TiedSrc);
        BindSrc(load, kDataSrc, element, source);
        load.ClearFlag(InstFlag::GroupStart);
        ScInst* after = load.next;
        if (after && after != load.block->tailMarker && after->HasOpFlag(OpFlag::Fetch)) {
            after->SetFlag(InstFlag::GroupStart);
        }
    }

    ScCfg& cfg_;
    const TargetRoot& target_;
};

}  // namespace

bool ScCfg::PromoteScratchArrays() {
    if (!compiler.AttemptRow().promoteScratchArrays || scratchBuffers.Count() == 0) {
        return false;
    }
    return ScratchPromotion(*this).Run();
}

}  // namespace yub::sc
