/*
 * Moves the inputs of a vertex or pixel shader from registers to a scratch buffer when they would
 * leave too few registers free, and loads them back where they are read. The register numbers are
 * settled first, because an input's number is also its place in the buffer. Then a chain of stores
 * fills the buffer at the start of the first block after the entry. Last, each block's reads are
 * redirected to loads that depend on the end of that chain. Apart from this, the file hands out
 * one scratch declaration per CFG on demand.
 */
#include "compiler/passes/input_relocation.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/address_forms.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr int32_t kRegistersPerStore = 16;
// Inputs that leave more registers free than this stay where they are.
constexpr int32_t kFewFreeRegisters = 16;

ScInst* DeclareScratchBuffer(ScCfg& cfg) {
    const int32_t number = cfg.scratchBuffers.AllocScratchBuffer();
    ScInst* declaration = ScInst::Create(IrOp::DeclareResource, &cfg.compiler);
    declaration->SetOperandNumKind(0, number, OperandKind::Scratch);
    declaration->EditPayload().memory.offset = cfg.scratchBuffers.ScratchSizeBelow(number);
    cfg.entryBlock->AppendInst(declaration);
    return declaration;
}

// Also used while reads are rewritten, to tell whether a source is an input. What passes here must
// therefore be what the constructor collected and StoreInputs has stored.
bool IsInputDeclaration(const ScInst& inst) {
    return inst.IsLinked() && inst.block->IsEntry() && inst.WritesPlainRegister() &&
           inst.HasFlag(InstFlag::FixedRegister) &&
           inst.HasOpFlag(OpFlag::ResourceDeclaration, OpFlag::Literal, OpFlag::Input, OpFlag::VertexInput);
}

// Holds the state of one relocation. The inputs are listed at construction, and registers_ spans
// their lowest to their highest number.
class InputRelocator {
public:
    explicit InputRelocator(ScCfg& cfg)
        : cfg_(cfg), inputs_(cfg.entryBlock->Snapshot(cfg.compiler.GetPassArena())), reloads_(inputs_.GetArena()) {
        inputs_.RemoveIf([](const ScInst* inst) { return !IsInputDeclaration(*inst); });
        for (const ScInst* input : inputs_) {
            registers_.Extend(input->DstNumber());
        }
    }

    void Run() {
        const int32_t limit = cfg_.Target().RegisterCount();
        // With a limit of 128, inputs up to register 110 leave 17 free and stay; from register 111
        // on, 16 or fewer are free and the inputs move.
        if (registers_.Empty() || registers_.last + 1 < limit - kFewFreeRegisters) {
            return;
        }
        if (registers_.Count() > limit) {
            cfg_.compiler.Abort(ScStatus::TooManyInputs);
        }
        const int32_t size = KeepsIndexedLayout() ? RenumberInputs() : FreeInputRegisters();
        ++cfg_.io.inputRelocations;
        cfg_.flags.Set(CfgFlag::InputsRelocated);
        StoreInputs(DeclareBuffer(size));
        for (ScBlock* block : cfg_.Blocks()) {
            ReloadInputsIn(*block);
        }
    }

private:
    bool KeepsIndexedLayout() const {
        const ShaderInterface& io = cfg_.io;
        return cfg_.compiler.Stage() == ShaderStage::Vertex && io.ioFlags.Has(IoFlag::VaryingRangeLatched) &&
               !io.vertexInputs.indexed.Empty();
    }

    // These two answer the size of the buffer, in which an input lies at its register number.
    int32_t RenumberInputs() {
        const IndexRange indexed = cfg_.io.vertexInputs.indexed;
        // If the indexed range is 0 to 9 and the first input register is 1, numbering starts at 1
        // and the size is at least 11. For a range of 4 to 9 there is no shift: numbering starts
        // at 4 and the size is at least 10.
        const int32_t shift = indexed.first == 0 ? cfg_.Target().FirstVertexInputReg() : 0;
        for (const ScInst* input : inputs_) {
            // All old numbers are freed before a new one is reserved, as the two ranges may
            // overlap. Going from 1 and 2 to 2 and 3 in a single loop would reserve 2 for the
            // first input and then free it again for the second.
            cfg_.freeRegs->SetBit(input->DstNumber());
            cfg_.secondFreeRegs->SetBit(input->DstNumber());
        }
        registers_ = {};
        // Numbers are given in the order of the entry block; the list is sorted only later, in
        // StoreInputs.
        for (int32_t next = indexed.first + shift; ScInst * input : inputs_) {
            input->Dst().number = next;
            cfg_.ReserveRegNumber(next);
            registers_.Extend(next++);
        }
        return std::max(indexed.last + shift, registers_.last) + 1;
    }

    int32_t FreeInputRegisters() {
        for (const ScInst* input : inputs_) {
            cfg_.ReserveRegNumber(input->DstNumber());
            cfg_.secondFreeRegs->SetBit(input->DstNumber());
        }
        // Registers below the first input keep their places too: inputs in 2 to 9 need a size of
        // 10.
        return registers_.last + 1;
    }

    ScInst* DeclareBuffer(int32_t size) {
        ScInst* declaration = DeclareScratchBuffer(cfg_);
        declaration->EditPayload().immediate = size;
        ScratchBuffer& buffer = cfg_.scratchBuffers.At(declaration->DstNumber());
        buffer.size = size;
        buffer.holdsInputs = true;
        return declaration;
    }

    // A store takes a run of registers, starting at its first source; `immediate` is their number less one.
    void StoreInputs(ScInst* declaration) {
        ScBlock* block = cfg_.entryBlock->GetSucc(0);
        ScInst* place = nullptr;
        buffer_ = declaration;
        // The runs below are measured from their first register, so the numbers must ascend.
        std::ranges::sort(inputs_, {}, &ScInst::DstNumber);
        for (uint32_t next = 0; next < inputs_.Size();) {
            ScInst* store = ScInst::Create(IrOp::StoreIndexed, &cfg_.compiler);
            store->CopyDstFrom(declaration);
            const int32_t first = inputs_[next]->DstNumber();
            store->SetSrcIntLiteral(2, first);
            // Links the store to the previous writer of the buffer, at first the declaration, and
            // becomes the last writer itself. Reloads name only the last store, and through this
            // chain they depend on all of them.
            store->PushSrcDef(std::exchange(buffer_, store));
            // Registers 0 to 19 make two stores, with 15 and 3 as `immediate`. A gap does not end
            // a run: 0, 1 and 5 share one store with 5.
            for (; next < inputs_.Size() && inputs_[next]->DstNumber() < first + kRegistersPerStore; ++next) {
                ScInst* input = inputs_[next];
                input->MakeRoot();
                store->EditPayload().immediate = input->DstNumber() - first;
                // Source 1 was left open for the first input, as 2 holds the offset and 3 the
                // previous writer. Further inputs follow behind those.
                if (store->GetOperandDef(1)) {
                    store->PushSrcDef(input);
                } else {
                    store->ReplaceOperandDef(1, input);
                }
            }
            // Only a store after another takes the position of the one before it.
            if (place) {
                block->InsertInstAfter(place, store);
            } else {
                block->PrependInst(store);
            }
            place = store;
        }
    }

    void ReloadInputsIn(ScBlock& block) {
        reloads_.Clear();
        for (ScInst* inst : block.Insts()) {
            // The stores that fill the buffer must go on reading the registers; a reload there
            // would depend on the store it feeds.
            if (inst->HasOpFlag(OpFlag::IndexedStore, OpFlag::Merge)) {
                continue;
            }
            for (int i : inst->SrcIndices()) {
                // A tied source past NumSrcs is left alone, except for the data of this opcode,
                // which is its last source.
                const bool isTiedData = inst->Is(IrOp::StoreGeometryOutput) && inst->WritesPlainRegister() &&
                                        inst->HasTiedSrc() && i == inst->srcCount;
                if (inst->GetOperandDef(i) && (i <= inst->NumSrcs() || isTiedData)) {
                    ReloadSource(*inst, i);
                }
            }
        }
    }

    void ReloadSource(ScInst& reader, int index) {
        ScInst* def = reader.GetOperandDef(index);
        const bool isIndexed = def->DstKind() == OperandKind::TempIndexed;
        if (!isIndexed && !IsInputDeclaration(*def)) {
            return;
        }
        ScInst* reload = ScInst::Create(IrOp::LoadIndexed, &cfg_.compiler);
        reload->SetFreshTempDst();
        reload->SetOperandDef(1, buffer_);
        if (isIndexed) {
            // The index is passed on with no base added, so it has to count in the buffer's own
            // layout.
            reload->SetOperandDef(2, def->GetOperandDef(1));
            // The index is the component that the old read selects in channel Y. If its swizzle
            // there picks z, the reload reads z in every channel.
            reload->SetSrcSwizzle(2, Swizzle::Broadcast(def->GetSrcSwizzleComp(1, kChannelY)));
        } else {
            reload->SetSrcIntLiteral(2, def->DstNumber());
        }
        reader.ReplaceOperandDef(index, PlaceOrReuse(reload, reader, index), false);
        if (isIndexed) {
            // An indexed read goes once its last reader is rewritten. An input stays, since its
            // store still reads it.
            def->DropUse();
            def->RemoveIfUnused();
        }
    }

    // The reads of one input in a block share a reload. A phi reads at the end of the matching predecessor.
    ScInst* PlaceOrReuse(ScInst* reload, ScInst& reader, int index) {
        reload->SetFlag(InstFlag::Reused);
        if (ScBlock* pred = reader.IsPhi() ? reader.block->GetPred(index - 1) : nullptr) {
            // Not entered in reloads_, which serves only the block being walked, while this load
            // lies in another.
            pred->AppendInst(reload);
            return reload;
        }
        for (ScInst* earlier : reloads_) {
            // The buffer source is the same for all reloads, so the offset or index decides. The
            // block is walked forwards, so an earlier match already stands before this reader, and
            // the new load is never inserted.
            if (SameSources(*earlier, *reload)) {
                return earlier;
            }
        }
        reader.block->InsertInstBefore(&reader, reload);
        reloads_.PushBack(reload);
        return reload;
    }

    ScCfg& cfg_;
    // Must stay declared before reloads_, which is constructed with this list's arena.
    ArenaVector<ScInst*> inputs_;
    ArenaVector<ScInst*> reloads_;  // Of the current block.
    IndexRange registers_;
    ScInst* buffer_ = nullptr;  // The last instruction to write it.
};

}  // namespace

void RelocateInputsToScratch(ScCfg& cfg) {
    if (cfg.compiler.Stage() == ShaderStage::Vertex || cfg.compiler.Stage() == ShaderStage::Pixel) {
        InputRelocator(cfg).Run();
    }
}

// Declares the buffer on the first call and answers the same declaration afterwards. It is
// separate from the buffer that holds relocated inputs.
ScInst* GetScratchDeclInst(ScCfg& cfg) {
    if (!cfg.scratchDeclInst) {
        cfg.scratchDeclInst = DeclareScratchBuffer(cfg);
    }
    return cfg.scratchDeclInst;
}

}  // namespace yub::sc
