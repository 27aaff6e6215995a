// Chained stores to one view become vector stores: the stores of a chain, each reading the memory state that the one
// before it left, are listed by element, the elements that a later store of the chain writes again are dropped from the
// earlier ones, and runs of up to four elements at neighbouring addresses are written by one store each.
//
// A chain starts at a store and takes the stores that it reads, through their memory state, while each is read by the
// next one alone, lies in the same block and addresses the view in the same form. What reads the memory state between
// two stores (a load, an atomic) reads it a second time and so ends the chain. The youngest store stays as an object,
// now writing the last run: its readers read the state after all the runs.

#include <algorithm>
#include <array>
#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/sort.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/address_forms.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/optgroup/element_access_support.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

constexpr int kValueSrc = 1;
constexpr int kAddressSrc = 2;
// The memory state that a store updates: its last source, after the address, or after the value of the scalar form.
constexpr int kStateSrc = 3;
constexpr int kScalarStateSrc = 2;

int StateSrcOf(const ScInst& store) {
    return store.Is(IrOp::UavStoreScalar) ? kScalarStateSrc : kStateSrc;
}
// The channel of the scalar form's register that holds the address.
constexpr int kScalarAddressChannel = kChannelW;

// One element that a store of the chain writes.
struct StoreEntry {
    ScInst* store = nullptr;
    int component = 0;  // Of the store's value.
    int64_t address = 0;
    int chainIndex = 0;  // 0 for the store that starts the chain, 1 for the one before it, ...
};

// Rising address; for one address the older store first.
int StoreEntryLess(const StoreEntry* a, const StoreEntry* b) {
    return a->address > b->address || (a->address == b->address && a->chainIndex < b->chainIndex) ? 1 : -1;
}

// The form that every address of a chain shares.
// A run of elements written by one new store: entries[first] and on, each to component components[k].
struct StoreRun {
    uint32_t first = 0;
    int length = 0;
    std::array<int, kNumChannels> components{};
    bool scalar = false;
    int key = 0;  // The smallest chain index of its entries.
    ScInst* store = nullptr;
};

// The views that the scalar form may write: those declared with no dimension, or with a one-dimensional one.
bool TakesScalarStores(const ResourceDecl& decl) {
    return decl.dimension == IlDimension::Unknown || decl.dimension == IlDimension::Texture1D ||
           decl.dimension == IlDimension::Texture1DArray;
}

ChannelFlags StoredComponents(const ScInst& store) {
    return ChannelFlags::Where([&](int k) { return store.GetSrcSwizzleComp(kValueSrc, k) < kNumChannels; });
}

// A store that writes whole dwords of its view, and may be merged.
bool IsPlainStore(const ScInst& store) {
    const ElementType type = store.Payload().resource.elementType;
    return !store.HasResourceFlag(ResourceFlag::Cached) && !store.HasResourceFlag(ResourceFlag::NoMerge) &&
           !store.HasResourceFlag(ResourceFlag::Data16) && !store.HasResourceFlag(ResourceFlag::ReturnsValue) &&
           type != ElementType::Byte && type != ElementType::Short && !store.HasResourceFlag(ResourceFlag::Indexed) &&
           !store.HasTiedSrc() && store.srcCount == kStateSrc && !store.SrcHasModifier(kAddressSrc);
}

class ScalarStoreMerge {
public:
    explicit ScalarStoreMerge(ScCfg& cfg)
        : cfg_(cfg),
          compiler_(cfg.compiler),
          keepsClass2_(cfg.Target().KeepsClass2Accesses()),
          scalarForm_(compiler_.IsFlagOn(Option::UseScalarStores)),
          handled_(compiler_.GetPassArena()) {}

    void Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst = block->LastInst(); inst;) {
                inst = Chain(*inst);
            }
        }
    }

private:
    const ResourceDecl* DeclOf(int32_t index) const {
        if (index < 0 || static_cast<uint32_t>(index) >= cfg_.uavDecls.Size()) {
            return nullptr;
        }
        return &cfg_.uavDecls[static_cast<uint32_t>(index)];
    }

    // Raw views always, structured ones unless the target keeps their accesses.
    bool MergesView(int32_t index) const {
        const ResourceDecl* decl = DeclOf(index);
        return decl &&
               (decl->layout == ResourceLayout::Raw || (decl->layout == ResourceLayout::Structured && !keepsClass2_));
    }

    bool IsHandled(const ScInst& inst) const { return std::ranges::find(handled_, &inst) != handled_.end(); }
    void Handle(const ScInst& inst) { handled_.PushBack(&inst); }

    bool StartsChain(const ScInst& inst) const {
        return inst.IsLinked() && inst.Is(IrOp::UavStore) && IsPlainStore(inst) && MergesView(inst.ResourceIndex()) &&
               !IsHandled(inst) && !StoredComponents(inst).Empty();
    }

    void Enter(ArenaVector<StoreEntry*>& entries, ScInst& store, int64_t address, int chainIndex) {
        for (int k : StoredComponents(store)) {
            auto* entry = compiler_.GetPassArena().New<StoreEntry>();
            entry->store = &store;
            entry->component = k;
            entry->address = address + k;
            entry->chainIndex = chainIndex;
            entries.PushBack(entry);
        }
    }

    // The instruction at which the walk of the block goes on.
    ScInst* Chain(ScInst& start) {
        ScInst* before = BackwardInstWalk::Next(&start);
        std::optional<MergeStart> first = StartMerge(start, StartsChain(start));
        if (!first) {
            return before;
        }
        auto& [form, address, view] = *first;
        ArenaVector<StoreEntry*> entries(compiler_.GetPassArena());
        ArenaVector<ScInst*> chain(compiler_.GetPassArena());
        Enter(entries, start, address, 0);
        chain.PushBack(&start);
        for (ScInst* older = start.GetOperandDef(kStateSrc); older && IsMergeableChainStore(*older, view);
             older = older->GetOperandDef(kStateSrc)) {
            ElementAddressForm same = form;
            if (IsHandled(*older) || older->block != start.block || older->UseCount() != 1 ||
                !ElementAddressIn(*older, same, false, address)) {
                break;
            }
            Enter(entries, *older, address, static_cast<int>(chain.Size()));
            chain.PushBack(older);
        }
        if (chain.Size() < 2) {
            return before;
        }
        ShellSortPtrs(entries, StoreEntryLess);
        DropOverwritten(entries);
        ScInst* base = form.constant ? nullptr : MergeBase(compiler_, form.parts, *chain.Back());
        Rebuild(entries, chain, form.constant, base, form.parts.baseChannel);
        return BackwardInstWalk::Next(&start);
    }

    // Of two writes of one element the younger one wins.
    static void DropOverwritten(ArenaVector<StoreEntry*>& entries) {
        for (int i = static_cast<int>(entries.Size()) - 2; i >= 0; --i) {
            if (entries[i]->address != entries[i + 1]->address) {
                continue;
            }
            for (uint32_t k = static_cast<uint32_t>(i); k + 1 < entries.Size(); ++k) {
                entries[k] = entries[k + 1];
            }
            entries.PopBack();
        }
    }

    ScInst* MakeBefore(IrOp opcode, ScInst& at, int channel, int srcCount) {
        return MakeChannelWrite(compiler_, opcode, at, channel, srcCount);
    }

    // The runs from entry 0 on: up to four elements at the same step, or three with one gap, written together.
    ArenaVector<StoreRun*> FormRuns(const ArenaVector<StoreEntry*>& entries, int32_t view) {
        ArenaVector<StoreRun*> runs(compiler_.GetPassArena());
        const ResourceDecl* decl = DeclOf(view);
        const bool scalarView = scalarForm_ && decl && TakesScalarStores(*decl);
        for (uint32_t i = 0; i < entries.Size();) {
            const uint32_t n = std::min<uint32_t>(kNumChannels, entries.Size() - i);
            const auto at = [&](uint32_t k) { return entries[i + k]->address; };
            auto* run = compiler_.GetPassArena().New<StoreRun>();
            run->first = i;
            run->length = 1;
            run->components = {0, 1, 2, 3};
            // A store writes its components at neighbouring elements: the step of a run is one element.
            const int64_t d = n >= 2 ? at(1) - at(0) : 0;
            if (n >= 2 && d == 1) {
                run->length = 2;
                if (n >= 3) {
                    const int64_t d2 = at(2) - at(1);
                    if (d2 == d) {
                        run->length = n >= 4 && at(3) - at(2) == d ? 4 : 3;
                    } else if (d2 == 2 * d) {
                        run->length = 3;
                        run->components = {0, 1, 3, 0};
                    }
                }
            }
            run->scalar = scalarView && run->length <= 2;
            run->key = entries[i]->chainIndex;
            for (int k = 1; k < run->length; ++k) {
                run->key = std::min(run->key, entries[i + static_cast<uint32_t>(k)]->chainIndex);
            }
            runs.PushBack(run);
            i += static_cast<uint32_t>(run->length);
        }
        return runs;
    }

    // The youngest old store of the run, before which its new instructions go.
    static ScInst& Youngest(const ArenaVector<StoreEntry*>& entries, const StoreRun& run) {
        const StoreEntry* youngest = entries[run.first];
        for (int k = 1; k < run.length; ++k) {
            const StoreEntry* entry = entries[run.first + static_cast<uint32_t>(k)];
            if (entry->chainIndex < youngest->chainIndex) {
                youngest = entry;
            }
        }
        return *youngest->store;
    }

    // The value that the run stores, each element in its component: the stored instruction itself when all come
    // from one in those channels, else a chain of moves of one channel each.
    ScInst* RunValue(const ArenaVector<StoreEntry*>& entries, const StoreRun& run, ScInst& at) {
        ScInst* common = nullptr;
        bool direct = true;
        for (int k = 0; k < run.length; ++k) {
            const StoreEntry& entry = *entries[run.first + static_cast<uint32_t>(k)];
            const OperandRecord& src = entry.store->Src(kValueSrc);
            const int channel = entry.store->GetSrcSwizzleComp(kValueSrc, entry.component);
            common = k == 0 ? src.def : common;
            direct &= src.def == common && !src.negate && !src.abs && channel == run.components[k];
        }
        if (direct && common) {
            return common;
        }
        ScInst* last = nullptr;
        Swizzle written = kUnusedSwizzle;  // The channels that the moves so far wrote, read in place.
        for (int k = 0; k < run.length; ++k) {
            const StoreEntry& entry = *entries[run.first + static_cast<uint32_t>(k)];
            const OperandRecord& src = entry.store->Src(kValueSrc);
            const int component = run.components[k];
            ScInst* move = MakeBefore(IrOp::Mov, at, component, 1);
            ReadDef(*move, 1, src.def, ReadAt(component, entry.store->GetSrcSwizzleComp(kValueSrc, entry.component)));
            move->SetSrcNegate(1, src.negate);
            move->SetSrcAbs(1, src.abs);
            if (last) {
                move->SetTiedDef(nullptr, false);
                move->RedirectSrc(move->srcCount, last);
                move->SetSrcSwizzle(move->srcCount, written);
            }
            written[component] = static_cast<uint8_t>(component);
            last = move;
        }
        return last;
    }

    void MakeStore(const ArenaVector<StoreEntry*>& entries, StoreRun& run, bool constant, ScInst* base,
                   int baseChannel) {
        ScInst& youngest = Youngest(entries, run);
        const ScInst& head = *entries[run.first]->store;
        ScInst* value = RunValue(entries, run, youngest);
        Swizzle valueSwizzle = kUnusedSwizzle;
        for (int k = 0; k < run.length; ++k) {
            valueSwizzle[run.components[k]] = static_cast<uint8_t>(run.components[k]);
        }
        const int channel = run.scalar ? kScalarAddressChannel : kChannelX;
        ScInst* address = RunAddress(compiler_, entries[run.first]->address, constant, base, baseChannel, channel,
                                     run.scalar, youngest);

        ScInst* store = ScInst::Create(run.scalar ? IrOp::UavStoreScalar : IrOp::UavStore, &compiler_);
        store->SetOperandNumKind(0, head.DstNumber(), head.DstKind());
        store->writeMask = head.writeMask;
        store->CopyPayloadFrom(head);
        store->srcPos = head.srcPos;
        store->SetFlag(InstFlag::Precise, head.HasFlag(InstFlag::Precise));
        if (run.scalar) {
            // The address goes into w of the stored register.
            address->SetTiedDef(nullptr, false);
            address->RedirectSrc(address->srcCount, value);
            address->SetSrcSwizzle(address->srcCount, valueSwizzle);
            valueSwizzle[kScalarAddressChannel] = kScalarAddressChannel;
            store->srcCount = kScalarStateSrc;
            ReadDef(*store, kValueSrc, address, valueSwizzle);
        } else {
            store->srcCount = kStateSrc;
            ReadDef(*store, kValueSrc, value, valueSwizzle);
            Swizzle addressSwizzle = kUnusedSwizzle;
            for (int c = 0; c < kNumChannels; ++c) {
                if (head.GetSrcSwizzleComp(kAddressSrc, c) < kNumChannels) {
                    addressSwizzle[c] = static_cast<uint8_t>(channel);
                }
            }
            ReadDef(*store, kAddressSrc, address, addressSwizzle);
        }
        store->SetSrcSwizzle(StateSrcOf(*store), head.GetSrcSwizzle(kStateSrc));
        youngest.block->InsertInstBefore(&youngest, store);
        store->MakeRoot();
        Handle(*store);
        run.store = store;
    }

    void Rebuild(const ArenaVector<StoreEntry*>& entries, const ArenaVector<ScInst*>& chain, bool constant,
                 ScInst* base, int baseChannel) {
        ScInst& start = *chain[0];
        ArenaVector<StoreRun*> runs = FormRuns(entries, start.ResourceIndex());
        for (StoreRun* run : runs) {
            MakeStore(entries, *run, constant, base, baseChannel);
        }
        // The run of the oldest stores first; runs of one key keep the order in which they were placed.
        for (uint32_t i = 1; i < runs.Size(); ++i) {
            for (uint32_t j = i; j > 0 && runs[j - 1]->key < runs[j]->key; --j) {
                std::swap(runs[j - 1], runs[j]);
            }
        }
        ScInst* previous = chain.Back()->GetOperandDef(kStateSrc);
        for (StoreRun* run : runs) {
            run->store->RedirectSrc(StateSrcOf(*run->store), previous);
            previous = run->store;
        }
        // The youngest store takes the place and the work of the last new one, so that its readers read the state
        // after all of them.
        ScInst& last = *runs.Back()->store;
        Handle(start);
        const Swizzle stateSwizzle = start.GetSrcSwizzle(kStateSrc);
        start.RemoveFromList();
        last.block->InsertInstAfter(&last, &start);
        for (int i = 1; i <= start.srcCount; ++i) {
            start.RedirectSrc(i, nullptr);
        }
        start.SetOpcodeAndTrim(last.Opcode());
        start.srcCount = last.srcCount;
        for (int i = 1; i <= last.srcCount; ++i) {
            start.SetSrcSwizzle(i, last.GetSrcSwizzle(i));
            start.RedirectSrc(i, last.GetOperandDef(i));
        }
        start.SetSrcSwizzle(StateSrcOf(start), stateSwizzle);
        start.CopyPayloadFrom(last);
        cfg_.WorkSetRemove(&last);
        last.RemoveIfUnused();
        // The old stores but the youngest now write nothing that is read.
        for (uint32_t i = 1; i < chain.Size(); ++i) {
            cfg_.WorkSetRemove(chain[i]);
            chain[i]->RemoveIfUnused();
        }
    }

    ScCfg& cfg_;
    ScCompiler& compiler_;
    const bool keepsClass2_;
    const bool scalarForm_;
    ArenaVector<const ScInst*> handled_;  // The stores that this pass made, and those that it rebuilt.
};

}  // namespace

bool IsMergeableChainStore(const ScInst& store, int32_t resourceIndex) {
    return store.IsLinked() && store.Is(IrOp::UavStore) && store.ResourceIndex() == resourceIndex &&
           IsPlainStore(store) && StoredComponents(store).Count() < kNumChannels && !StoredComponents(store).Empty() &&
           store.UseCount() == 1;
}

void MergeScalarStores(ScCfg& cfg) {
    if (!cfg.compiler.AttemptRow().mergeScalarStores) {
        return;
    }
    ScalarStoreMerge(cfg).Run();
}

}  // namespace yub::sc
