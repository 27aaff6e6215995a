// A value needs a phi in the iterated dominance frontier of the blocks that write it. Values that live within one
// block need none, and neither does a temporary where it is known to be dead.

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/passes/ssa/convert_to_ssa.h"

namespace yub::sc {
namespace {

// Where a value is written and read.
struct ValueSites {
    // Null until the first read or write is noted; the writers list is given its arena at that
    // same moment.
    ScOperand* value = nullptr;
    // A block is listed once for each write in it; Place drops the repeats.
    ArenaVector<ScBlock*> writers;
    ScBlock* function = nullptr;
    bool crossesFunctions = false;
};

bool HoldsTemp(const BitSet& temps, const ScOperand& value) {
    // An index past the end of the set counts as absent, so the size is tested before the bit.
    return static_cast<size_t>(value.tempIndex) < temps.BitCount() && temps.TestBit(value.tempIndex);
}

bool ValueNeedsPhis(const ScOperand& value) {
    const ScCfg& cfg = value.cfg;
    switch (value.kind) {
    case OperandKind::Scratch:
    case OperandKind::Uav:
    case OperandKind::GlobalMemory:
    case OperandKind::Lds:
    case OperandKind::Gds:
    case OperandKind::SharedReg: return true;
    case OperandKind::Memory: return cfg.readsMemValue;
    case OperandKind::Kill: return cfg.compiler.UsesMachineBackEnd();
    default: return HoldsTemp(*cfg.nonLocalTemps, value);
    }
}

bool MayBeLiveInto(const ScBlock& block, const ScOperand& value) {
    // Answers yes where liveness is unknown: a needless phi is only a cost, while a missing one
    // would lose a value.
    return value.kind != OperandKind::Temp || !block.liveIn || HoldsTemp(*block.liveIn, value);
}

class PhiPlacement {
public:
    // The tables are sized by the next free ids, so no value or block may be created between this
    // and the end of Run.
    explicit PhiPlacement(ScCfg& cfg)
        : cfg_(cfg),
          arena_(cfg.compiler.GetPassArena()),
          sites_(arena_.NewArray<ValueSites>(cfg.compiler.ir.nextValueId)),
          marks_(arena_.NewArray<BlockMarks>(cfg.compiler.ir.nextBlockId)),
          work_(arena_) {}

    void Run() {
        FindSites();
        for (const ValueSites& sites : sites_) {
            if (sites.writers.Empty()) {
                continue;
            }
            ScOperand& value = *sites.value;
            // A subroutine may also read what an earlier call of it wrote.
            const bool needsPhis = ValueNeedsPhis(value);
            // Set before Place, which reads the flag to decide whether to ignore liveness and to
            // carry the value into callers.
            value.flags.Set(ValueFlag::CrossesCalls,
                            sites.crossesFunctions || (needsPhis && sites.function && sites.function->IsSubrEntry() &&
                                                       MayBeLiveInto(*sites.function, value)));
            if (needsPhis) {
                Place(value, sites.writers);
            }
        }
    }

private:
    // The last value that the block was found to define, and to need a phi for.
    struct BlockMarks {
        // A mark counts only while it equals the value being placed, so moving on to the next
        // value voids all marks without clearing them. This holds because Run places each value at
        // most once.
        const ScOperand* defines = nullptr;
        const ScOperand* merges = nullptr;
    };

    void FindSites() {
        for (ScBlock* block : cfg_.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                for (const OperandRecord& src : inst->Srcs()) {
                    if (src.value) {
                        NoteSite(*src.value, *block);
                    }
                }
                if (inst->HasDst() && inst->GetDst()) {
                    NoteSite(*inst->GetDst(), *block).writers.PushBack(block);
                }
            }
        }
    }

    ValueSites& NoteSite(ScOperand& value, const ScBlock& block) {
        ValueSites& sites = sites_[value.id];
        if (!sites.value) {
            sites.value = &value;
            sites.writers.Init(arena_);
        }
        // A block that belongs to no function tells nothing.
        if (!sites.function) {
            sites.function = block.scopeRoot;
        }
        // Set as soon as a second function touches the value, by a read as much as by a write.
        sites.crossesFunctions |= block.scopeRoot && sites.function != block.scopeRoot;
        return sites;
    }

    // With writes in both arms of an IF, the two writers share the join in their frontiers. The
    // first one popped gives the join its phi, the second finds it marked, and the join is then
    // queued as a writer itself.
    void Place(ScOperand& value, std::span<ScBlock* const> writers) {
        const auto defineIn = [&](ScBlock* block) {
            if (std::exchange(marks_[block->id].defines, &value) != &value) {
                work_.PushBack(block);
            }
        };
        const bool crossesCalls = value.flags.Has(ValueFlag::CrossesCalls);
        std::ranges::for_each(writers, defineIn);
        while (!work_.Empty()) {
            const ScBlock* writer = work_.PopBack();
            if (!writer->scopeRoot) {
                continue;
            }
            for (ScBlock* join : writer->domFrontier) {
                // Tests merges rather than defines, since a block that writes the value, such as a
                // loop header, may still need a phi at its top. A join where the value is dead is
                // not queued either.
                if (marks_[join->id].merges != &value && (crossesCalls || MayBeLiveInto(*join, value))) {
                    marks_[join->id].merges = &value;
                    PendingPhis(*join).PushBack(&value);
                    defineIn(join);
                }
            }
            // To its callers, a subroutine that writes the value acts as a write at the call, so
            // the calling blocks join the writers and their frontiers get phis too.
            if (const auto* subroutine = writer->scopeRoot->As<ScSubrEntryBlock>(); subroutine && crossesCalls) {
                std::ranges::for_each(subroutine->callers, defineIn);
            }
        }
    }

    ArenaVector<ScOperand*>& PendingPhis(ScBlock& block) {
        if (!block.pendingPhis) {
            block.pendingPhis = arena_.New<ArenaVector<ScOperand*>>(arena_);
        }
        return *block.pendingPhis;
    }

    ScCfg& cfg_;
    Arena& arena_;
    std::span<ValueSites> sites_;  // By value id.
    std::span<BlockMarks> marks_;  // By block id.
    ArenaVector<ScBlock*> work_;
};

}  // namespace

// Only lists the values on their blocks; CreatePendingPhis turns each list into instructions.
void PlacePhis(ScCfg& cfg) {
    PhiPlacement(cfg).Run();
}

void CreatePendingPhis(ScBlock& block) {
    if (!block.pendingPhis) {
        return;
    }
    // Taking from the back and prepending leaves the phis in the order in which they were listed:
    // A, B becomes B first, then A ahead of it.
    while (!block.pendingPhis->Empty()) {
        ScOperand* value = block.pendingPhis->PopBack();
        ScInst* phi = ScInst::Create(IrOp::Phi, block.compiler);
        // One source for each predecessor; the sources themselves are not filled in here.
        phi->srcCount = block.NumPreds();
        phi->SetDst(value);
        phi->writeMask = value->kind == OperandKind::Memory ? WriteMask("x") : kWriteAll;
        value->AddRef(phi);
        block.PrependInst(phi);
    }
    block.SetFlag(BlockFlag::PhisCreated);
}

}  // namespace yub::sc
