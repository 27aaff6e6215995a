// Single-channel reads of one view at neighbouring elements become one read of up to four channels, and each of them a
// move of its channel out of that read; a read of an element that a read before it in the block already took becomes
// a move from that read.
//
// A group starts at a read and takes the reads above it in the block that use the same view and the same form of
// address, walking over ALU work and stopping at anything else. Its reads are sorted by element, and runs of up to four
// consecutive elements are merged. The element of a read that writes channel c is its address plus c.

#include <array>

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

constexpr int kMaxRun = kNumChannels;
constexpr int kAddressSrc = 2;

// One read of a group.
struct LoadEntry {
    ScInst* inst = nullptr;
    int channel = 0;
    int64_t address = 0;  // Of the element that the channel reads.
    int position = 0;     // 0 for the read that starts the group, -1, -2, ... for the reads above it.
    bool noMerge = false;
    int extent = 0;
};

// Rising address; for one address, the later read first.
int LoadEntryLess(const LoadEntry* a, const LoadEntry* b) {
    return a->address > b->address || (a->address == b->address && a->position < b->position) ? 1 : -1;
}

// The form that every read of a group shares.
class ScalarLoadMerge {
public:
    explicit ScalarLoadMerge(ScCfg& cfg)
        : cfg_(cfg), compiler_(cfg.compiler), keepsClass2_(cfg.Target().KeepsClass2Accesses()) {}

    void Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst = block->LastInst(); inst;) {
                inst = Group(*inst);
            }
        }
    }

private:
    // The view's record allows the merge: raw views always, structured ones unless the target keeps their accesses.
    bool MergesView(int32_t index) const {
        if (index < 0) {
            return false;
        }
        const ResourceLayout layout = cfg_.uavDecls.ValueAt(static_cast<uint32_t>(index)).layout;
        return layout == ResourceLayout::Raw || (layout == ResourceLayout::Structured && !keepsClass2_);
    }

    bool IsCandidate(const ScInst& inst) const {
        return inst.IsLinked() && inst.HasOpFlag(OpFlag::UavLoad) && inst.WrittenChannelCount() == 1 &&
               MergesView(inst.ResourceIndex());
    }

    LoadEntry* Enter(ScInst& inst, int64_t address, int position) {
        auto* entry = compiler_.GetPassArena().New<LoadEntry>();
        entry->inst = &inst;
        entry->channel = inst.writeMask.Written().First();
        entry->address = address + entry->channel;
        entry->position = position;
        entry->noMerge = inst.HasResourceFlag(ResourceFlag::Cached);
        entry->extent = inst.writeMask.Written().Last() + 1;
        return entry;
    }

    // The instruction at which the walk of the block goes on.
    ScInst* Group(ScInst& start) {
        ScInst* before = BackwardInstWalk::Next(&start);
        std::optional<MergeStart> first =
            StartMerge(start, IsCandidate(start) && !start.HasResourceFlag(ResourceFlag::Cached));
        if (!first) {
            return before;
        }
        auto& [form, address, view] = *first;
        ArenaVector<LoadEntry*> entries(compiler_.GetPassArena());
        entries.PushBack(Enter(start, address, 0));
        ScInst* stop = before;
        for (int position = -1; stop; stop = BackwardInstWalk::Next(stop)) {
            if (IsCandidate(*stop) && stop->ResourceIndex() == view && stop->block == start.block) {
                ElementAddressForm same = form;
                if (ElementAddressIn(*stop, same, false, address)) {
                    entries.PushBack(Enter(*stop, address, position--));
                    continue;
                }
            }
            if (!stop->HasOpFlag(OpFlag::Alu) || stop->HasOpFlag(OpFlag::Fetch, OpFlag::FenceOrTimer)) {
                break;
            }
        }
        if (entries.Size() < 2) {
            return before;
        }
        ShellSortPtrs(entries, LoadEntryLess);
        MergeRepeatedAddresses(entries);
        ScInst* base = form.constant ? nullptr : MergeBase(compiler_, form.parts, Earliest(entries, 0, entries.Size()));
        MergeRuns(entries, form.constant, base, form.parts.baseChannel);
        return stop;
    }

    // A later read of an element that an earlier read took becomes a move of its channel.
    void MergeRepeatedAddresses(ArenaVector<LoadEntry*>& entries) {
        for (int i = static_cast<int>(entries.Size()) - 2; i >= 0; --i) {
            LoadEntry& later = *entries[i];
            const LoadEntry& earlier = *entries[i + 1];
            if (later.address != earlier.address) {
                continue;
            }
            TurnIntoChannelMove(*later.inst, *earlier.inst, earlier.channel);
            for (uint32_t k = static_cast<uint32_t>(i); k + 1 < entries.Size(); ++k) {
                entries[k] = entries[k + 1];
            }
            entries.PopBack();
        }
    }

    // `read` keeps its destination and reads channel `channel` of `from` in the channel it writes.
    void TurnIntoChannelMove(ScInst& read, ScInst& from, int channel) {
        const int written = read.writeMask.Written().First();
        read.RedirectSrc(kAddressSrc, nullptr);
        read.ChangeOpcode(IrOp::Mov);
        Swizzle swizzle = kUnusedSwizzle;
        swizzle[written] = static_cast<uint8_t>(channel);
        read.RedirectSrc(1, &from);
        read.Src(1).value = nullptr;
        read.SetOperandNumKind(1, from.DstNumber(), from.DstKind());
        read.Src(1).CopyModsAndSwizzle({.swizzle = swizzle});
    }

    ScInst* MakeBefore(IrOp opcode, ScInst& at, int channel, int srcCount, bool after = false) {
        return MakeChannelWrite(compiler_, opcode, at, channel, srcCount, after);
    }

    static ScInst& Earliest(const ArenaVector<LoadEntry*>& entries, uint32_t first, uint32_t count) {
        const LoadEntry* earliest = entries[first];
        for (uint32_t k = first; k < first + count; ++k) {
            if (entries[k]->position < earliest->position) {
                earliest = entries[k];
            }
        }
        return *earliest->inst;
    }

    void MergeRuns(const ArenaVector<LoadEntry*>& entries, bool constant, ScInst* base, int baseChannel) {
        const uint32_t count = entries.Size();
        for (uint32_t i = 0; i < count;) {
            uint32_t length = 1;
            while (length < kMaxRun && i + length < count &&
                   entries[i + length]->address == entries[i + length - 1]->address + 1) {
                ++length;
            }
            if (length == 1) {
                ++i;
                continue;
            }
            bool mixed = false;
            for (uint32_t k = i + 1; k < i + length; ++k) {
                mixed |= entries[k]->noMerge != entries[i]->noMerge;
            }
            if (!mixed) {
                MergeRun(entries, i, length, constant, base, baseChannel);
            }
            i += length;
        }
    }

    void MergeRun(const ArenaVector<LoadEntry*>& entries, uint32_t first, uint32_t length, bool constant, ScInst* base,
                  int baseChannel) {
        ScInst& earliest = Earliest(entries, first, length);
        const ScInst& head = *entries[first]->inst;
        ScInst* address =
            RunAddress(compiler_, entries[first]->address, constant, base, baseChannel, kChannelX, false, earliest);

        ScInst* vector = ScInst::Create(IrOp::UavLoad, &compiler_);
        vector->EditPayload().resource = head.Payload().resource;
        vector->EditPayload().resource.elementType = static_cast<ElementType>(length);
        vector->srcCount = 2;
        vector->SetFreshTempDst();
        vector->writeMask = WriteMask::FirstN(static_cast<int>(length));
        vector->srcPos = earliest.srcPos;
        earliest.block->InsertInstBefore(&earliest, vector);
        Swizzle addressSwizzle = kUnusedSwizzle;
        for (int c : vector->ResourceCoordChannels()) {
            addressSwizzle[c] = kChannelX;
        }
        ReadDef(*vector, kAddressSrc, address, addressSwizzle);
        vector->Src(1).CopyModsAndSwizzle(head.Src(1));
        vector->RedirectSrc(1, head.GetOperandDef(1));

        for (uint32_t k = 0; k < length; ++k) {
            TurnIntoChannelMove(*entries[first + k]->inst, *vector, static_cast<int>(k));
        }
    }

    ScCfg& cfg_;
    ScCompiler& compiler_;
    const bool keepsClass2_;
};

}  // namespace

void MergeScalarLoads(ScCfg& cfg) {
    if (!cfg.compiler.AttemptRow().mergeScalarLoads) {
        return;
    }
    ScalarLoadMerge(cfg).Run();
}

}  // namespace yub::sc
