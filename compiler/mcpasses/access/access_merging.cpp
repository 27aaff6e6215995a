// Access merging: loads and stores of one block that touch adjacent bytes through the same address operands become
// one wider access. Loads are issued at the earliest member and merges hand each member's bytes to its readers;
// stores gather their data into one tuple and are written at the latest member.

#include "compiler/mcpasses/access/access_merging.h"

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/block.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

using enum McOp;

// Counted in instructions of the block, not in accesses. A run whose earliest and latest members
// are 16 positions apart may still merge; at 17 it is cut shorter.
constexpr uint32_t kMaxPositionDistance = 16;
constexpr uint32_t kMaxVectorBytes = 16;
constexpr uint32_t kDataSrc = McBufferInst::kDataSrc;

// In this table and the three below, the index is the width in dwords less one, and CreateWide
// relies on that order: 12 bytes give 12 / 4 - 1 = 2, the three-dword form.
constexpr McOp kBufferLoads[] = {BufferLoadDword, BufferLoadDwordx2, BufferLoadDwordx3, BufferLoadDwordx4};
constexpr McOp kBufferStores[] = {BufferStoreDword, BufferStoreDwordx2, BufferStoreDwordx3, BufferStoreDwordx4};
constexpr McOp kTbufferLoads[] = {TbufferLoadFormatX, TbufferLoadFormatXy, TbufferLoadFormatXyz, TbufferLoadFormatXyzw};
constexpr McOp kTbufferStores[] = {TbufferStoreFormatX, TbufferStoreFormatXy, TbufferStoreFormatXyz,
                                   TbufferStoreFormatXyzw};

// Flags that a member may carry alone; the wide access takes them when any member has them.
bool SameFlags(const McInst& a, const McInst& b) {
    // Required is left out of the comparison so that it cannot keep two accesses apart. MergeRun
    // collects it from the members and sets it again on the wide access.
    return a.flags.Without(McFlag::Required).Bits() == b.flags.Without(McFlag::Required).Bits();
}

bool InList(McOp op, const McOp (&list)[4]) {
    return std::find(std::begin(list), std::end(list), op) != std::end(list);
}

// The tracker kind of a tracked opcode; 0 for others.
uint32_t TrackerKindOf(const McInst& inst) {
    // The numbers are shared with AccessTracker, where 1 and 2 are the scalar kinds and 4 and 7
    // the store kinds, and with StoreTrackerPass::Open, which picks the tracker class from them.
    // Changing one means changing all three places.
    const McOp op = inst.Opcode();
    if (op == SBufferLoadDwordx) {
        return 1;
    }
    if (op == SLoadDwordx) {
        return 2;
    }
    if (InList(op, kTbufferLoads)) {
        return 3;
    }
    if (InList(op, kTbufferStores)) {
        return 4;
    }
    if (InList(op, kBufferLoads)) {
        return 5;
    }
    return InList(op, kBufferStores) ? 7 : 0;
}

// Registers whose records name one value: a virtual register or a memory token.
bool IsValueRecordKind(McOperandKind kind) {
    return kind == McOperandKind::VirtualVector || kind == McOperandKind::VirtualScalar ||
           kind == McOperandKind::VirtualLaneMask || IsMemoryTokenKind(kind);
}

// The same bytes of the same value, or the same constant.
bool SameSource(const McInst& a, uint32_t i, const McInst& b, uint32_t j) {
    const McOperand* x = a.GetSrc(i);
    const McOperand* y = b.GetSrc(j);
    // Two absent operands count as equal, so an optional source that neither access uses does not
    // keep them apart.
    if (!x || !y) {
        return !x && !y;
    }
    // Reading another slice of the same register is another value: bytes 0 to 3 and bytes 4 to 7
    // of one operand do not match.
    if (x->kind != y->kind || a.GetSrcAccessSize(i) != b.GetSrcAccessSize(j) ||
        a.GetSrcByteOffset(i) != b.GetSrcByteOffset(j)) {
        return false;
    }
    if (x->IsImmediate()) {
        return static_cast<uint32_t>(x->bits) == static_cast<uint32_t>(y->bits);
    }
    // Operands are compared by identity, and only for kinds whose record stands for one value. For
    // any other kind the same record at two places would not prove that the contents are still the
    // same, so the answer is false.
    return x == y && IsValueRecordKind(x->kind);
}

// The source that reads the memory token a store defines, or -1.
int StoreTokenSrc(const McInst& inst) {
    const McOperand* token = inst.GetDst();
    if (!token || !token->IsMemoryToken()) {
        return -1;
    }
    int found = -1;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (inst.SrcKind(i) == token->kind && inst.GetSrc(i)->number == token->number) {
            // With two sources reading the same token it is unclear which one is the chain link,
            // so the store is reported as having none, and IsEligible then rejects it.
            if (found >= 0) {
                return -1;
            }
            found = static_cast<int>(i);
        }
    }
    return found;
}

bool HasSrcOfKind(const McInst& inst, McOperandKind kind) {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (inst.SrcKind(i) == kind) {
            return true;
        }
    }
    return false;
}

bool ReadsMemoryToken(const McInst& inst) {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (IsMemoryTokenKind(inst.SrcKind(i))) {
            return true;
        }
    }
    return false;
}

bool DefinesMemoryToken(const McInst& inst) {
    for (const McOperand* dst : inst.Dsts()) {
        if (dst && dst->IsMemoryToken()) {
            return true;
        }
    }
    return false;
}

// What may be tracked at all: an access with no ordering of its own, whose result or token is its one destination.
bool IsEligible(const McInst& inst, uint32_t kind) {
    if (kind == 0 || inst.Has(McFlag::Volatile) || inst.NumDsts() != 1 || !inst.GetDst()) {
        return false;
    }
    if (const auto* ordered = inst.TryAs<McOrderedInst>(); ordered && ordered->order != MemoryOrder::Unordered) {
        return false;
    }
    // Scalar loads need only a virtual destination of whole dwords. Their offset is not tested
    // here, because Add decides whether it can take part in a run.
    if (kind == 1 || kind == 2) {
        return inst.GetDstKind() == McOperandKind::VirtualScalar && inst.GetDst()->size % 4 == 0;
    }
    const auto& access = *inst.As<McBufferInst>();
    if (access.tfe || access.privateAccess || access.atomicOp != McAtomicOp::None) {
        return false;
    }
    if (const auto* load = inst.TryAs<McBufferLoadInst>(); load && load->lds) {
        return false;
    }
    if (const auto* typed = inst.TryAs<McTbufferInst>();
        typed && (typed->format != HwDataFormat::Invalid || typed->numFormat != IlNumberFormat::FromResource)) {
        // Without a format of its own each channel is a dword, so that channels of neighbours line up.
        return false;
    }
    if (HasSrcOfKind(inst, McOperandKind::ScratchToken) || HasSrcOfKind(inst, McOperandKind::RingToken)) {
        return false;
    }
    const bool store = kind == 4 || kind == 7;
    if (store) {
        // RelinkTokens uses the result of StoreTokenSrc as an index without testing it, so a store
        // without a single token source must be kept out here.
        return StoreTokenSrc(inst) >= 0 && inst.GetSrcAccessSize(kDataSrc) % 4 == 0 && access.offset % 4 == 0;
    }
    return inst.GetDstKind() == McOperandKind::VirtualVector && inst.GetDst()->size % 4 == 0 && access.offset % 4 == 0;
}

// Scalar loads: the same base, offset register (or any constant offset) and further sources.
class ScalarLoadTracker : public AccessTracker {
public:
    ScalarLoadTracker(McInst* first, uint32_t kind, ScCompiler& compiler, uint32_t baseBytes)
        : AccessTracker(first, kind, compiler), baseBytes_(baseBytes) {}

    bool Matches(const McInst& inst) const override {
        const McInst& first = *first_;
        // The count test comes before the sources are compared, so the loop below can index both
        // instructions with one bound. At least three sources are needed because sources 0 and 1
        // are the base and the offset.
        if (inst.Opcode() != first.Opcode() || !IsEligible(inst, kind_) || inst.NumSrcs() != first.NumSrcs() ||
            inst.NumSrcs() < 3 || inst.As<McSmemInst>()->glc != first.As<McSmemInst>()->glc ||
            !SameFlags(inst, first)) {
            return false;
        }
        if (!inst.GetSrc(0) || inst.GetSrcAccessSize(0) != baseBytes_ || !SameSource(inst, 0, first, 0)) {
            return false;
        }
        // Constant offsets may differ, since that is what a run is made of. A register offset has
        // to be the very same value.
        if (!inst.SrcIsImm(1) && !SameSource(inst, 1, first, 1)) {
            return false;
        }
        // Keeps constant and register offsets in separate trackers, so that Add sees only one of
        // the two sorts and the list is either wholly sorted or wholly in block order.
        if (inst.SrcIsImm(1) != first.SrcIsImm(1)) {
            return false;
        }
        for (uint32_t i = 2; i < inst.NumSrcs(); ++i) {
            if (!SameSource(inst, i, first, i)) {
                return false;
            }
        }
        return true;
    }

    TrackedAccess* Add(McInst* inst, uint32_t position) override {
        const uint32_t size = inst->GetDst()->size;
        // The value of a register offset is unknown, so 0 is just a filler. The entry is appended
        // unsorted and barred from runs, which leaves the load as it is.
        if (!inst->SrcIsImm(1)) {
            TrackedAccess* entry = Insert(inst, 0, size, position, false);
            entry->inRuns = false;
            return entry;
        }
        const auto offset = static_cast<int32_t>(inst->SrcImm(1));
        TrackedAccess* entry = Insert(inst, offset, size, position, true);
        // An offset that is no multiple of 4 keeps its place in the sorted list but neither starts
        // nor extends a run.
        entry->inRuns = offset % 4 == 0;
        return entry;
    }

    McInst* CreateWide(int32_t offset, uint32_t size, McInst*) override {
        // The copy is made from the tracker's first member even when that one is not in the run.
        // Matches has shown the members equal in all but offset, destination and the Required
        // flag, and these are set anew. The opcode stays, as the destination size carries the
        // width.
        McInst* wide = first_->Clone(compiler_);
        wide->flags.Clear(McFlag::Required);
        wide->SetDst(0, McOperandKind::VirtualScalar, NewRegNumber(compiler_, McOperandKind::VirtualScalar), size);
        wide->CopySrcFrom(0, *first_, 0);
        wide->SetSrcImm(1, static_cast<uint32_t>(offset));
        for (uint32_t i = 2; i < first_->NumSrcs(); ++i) {
            wide->CopySrcFrom(i, *first_, i);
        }
        return wide;
    }

    uint32_t Family() const override { return kind_; }

private:
    uint32_t baseBytes_;
};

// Buffer and typed-buffer loads and stores: equal in every field and source but the offset (and a store's data and
// token, which chain from one member to the next).
class VectorAccessTracker : public AccessTracker {
public:
    VectorAccessTracker(McInst* first, uint32_t kind, ScCompiler& compiler, const McOp (&ops)[4])
        : AccessTracker(first, kind, compiler), ops_(ops) {}

    bool Matches(const McInst& inst) const override {
        const McInst& first = *first_;
        // The opcode need only be in the same table, not equal, so a one-dword and a two-dword
        // access can share a tracker and end up in one run.
        if (!InList(inst.Opcode(), ops_) || !IsEligible(inst, kind_) || inst.NumSrcs() != first.NumSrcs() ||
            !SameFlags(inst, first)) {
            return false;
        }
        const auto& a = *inst.As<McBufferInst>();
        const auto& b = *first.As<McBufferInst>();
        if (a.stride != b.stride || a.indexEnable != b.indexEnable || a.offsetEnable != b.offsetEnable ||
            a.addr64 != b.addr64 || a.boundsCheck != b.boundsCheck || a.glc != b.glc || a.slc != b.slc ||
            a.scope != b.scope) {
            return false;
        }
        if (!inst.GetSrc(McBufferInst::kAddressSrc) && a.HasVectorAddress()) {
            return false;
        }
        const int token = IsStoreKind() ? StoreTokenSrc(inst) : -1;
        const int firstToken = IsStoreKind() ? StoreTokenSrc(first) : -1;
        if (IsStoreKind()) {
            // The members of a store tracker must define the same numbered token and read it at
            // the same source index. CreateWide copies the sources of the first member, so the
            // token slot of the wide store is then the right one for the whole run.
            if (token != firstToken || inst.GetDst()->number != first.GetDst()->number ||
                inst.GetDstKind() != first.GetDstKind()) {
                return false;
            }
        }
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            // The data differs by nature and each store reads the token its predecessor defined,
            // so neither can be asked to match.
            if (IsStoreKind() && (i == kDataSrc || static_cast<int>(i) == token)) {
                continue;
            }
            if (!SameSource(inst, i, first, i)) {
                return false;
            }
        }
        return true;
    }

    TrackedAccess* Add(McInst* inst, uint32_t position) override {
        // A store's width is what it reads of its data operand, which may be a slice of a larger
        // register; a load's width is its whole destination.
        const uint32_t size = IsStoreKind() ? inst->GetSrcAccessSize(kDataSrc) : inst->GetDst()->size;
        return Insert(inst, static_cast<int32_t>(inst->As<McBufferInst>()->offset), size, position, true);
    }

    McInst* CreateWide(int32_t offset, uint32_t size, McInst* dataMerge) override {
        McInst* wide = first_->Clone(compiler_);
        wide->flags.Clear(McFlag::Required);
        const uint32_t index = size / 4 - 1;
        // Size 0 wraps the index to a huge value, so the bound keeps it out of the table as well
        // as sizes above 16.
        if (size % 4 == 0 && index < 4) {
            wide->SetOpcode(ops_[index]);
        }
        for (uint32_t i = 0; i < first_->NumSrcs(); ++i) {
            wide->CopySrcFrom(i, *first_, i);
        }
        // A store gets its data from the merge, whose destination is created here although its
        // sources are added later by MergeStoreRun. That method also gives the wide store its
        // token destination; a load receives its new destination right here.
        if (dataMerge) {
            McOperand* data = dataMerge->SetDst(0, McOperandKind::VirtualVector,
                                                NewRegNumber(compiler_, McOperandKind::VirtualVector), size);
            wide->SetSrc(kDataSrc, data);
            wide->SetSrcAccessSize(kDataSrc, size);
            wide->SetSrcByteOffset(kDataSrc, 0);
        } else {
            wide->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(compiler_, McOperandKind::VirtualVector), size);
        }
        wide->As<McBufferInst>()->offset = static_cast<uint32_t>(offset);
        return wide;
    }

    // A store answers the kind of the matching load: 4 becomes 3 and 7 becomes 5.
    uint32_t Family() const override { return kind_ == 4 ? 3 : kind_ == 7 ? 5 : kind_; }

    bool WideFormExists(uint32_t size) const {
        const uint32_t index = size / 4 - 1;
        if (size % 4 != 0 || index >= 4) {
            // A size of 0 also ends here, because 0 / 4 - 1 wraps to the largest unsigned value.
            return false;
        }
        // The late expansion splits three-dword buffer accesses where the generation has no such form.
        return compiler_.GetHwInfo().IsOpcodeAvailable(ops_[index]) || kind_ == 5 || kind_ == 7;
    }

private:
    const McOp (&ops_)[4];
};

// Another member written while the run's members are: the wide store, written at the latest of them, must not
// cover its bytes.
bool OverlapsStoreBetweenImpl(const ArenaVector<TrackedAccess*>& entries, uint32_t i, uint32_t count, uint32_t total) {
    // Example: offset 4 is stored at position 1 and again at position 2, then offset 0 at position
    // 3. The run of offset 0 and the first offset 4 would be written at position 3 and bring back
    // the older bytes over those of position 2, so the answer is true.
    uint32_t low = entries[i]->position;
    uint32_t high = low;
    for (uint32_t k = i; k < i + count; ++k) {
        low = std::min(low, entries[k]->position);
        high = std::max(high, entries[k]->position);
    }
    const int64_t begin = entries[i]->offset;
    // The end is exclusive and computed in 64 bits, so an offset near the 32-bit limit cannot wrap
    // and hide an overlap.
    const int64_t end = begin + total;
    for (uint32_t k = 0; k < entries.Size(); ++k) {
        const TrackedAccess& other = *entries[k];
        // Stores before the run's first position are overwritten either way, and stores after its
        // last one still come after the wide store, so only those in between matter.
        if ((k >= i && k < i + count) || other.position < low || other.position > high) {
            continue;
        }
        if (other.offset < end && other.offset + static_cast<int64_t>(other.size) > begin) {
            return true;
        }
    }
    return false;
}

class SBufferLoadTracker : public ScalarLoadTracker {
public:
    // The last argument is the width in bytes that Matches demands of the base: 16 for the buffer
    // descriptor here, 8 for the address of the plain scalar load below.
    SBufferLoadTracker(McInst* first, ScCompiler& compiler) : ScalarLoadTracker(first, 1, compiler, 16) {}
};

class SLoadTracker : public ScalarLoadTracker {
public:
    SLoadTracker(McInst* first, ScCompiler& compiler) : ScalarLoadTracker(first, 2, compiler, 8) {}
};

class TBufferLoadTracker : public VectorAccessTracker {
public:
    TBufferLoadTracker(McInst* first, ScCompiler& compiler) : VectorAccessTracker(first, 3, compiler, kTbufferLoads) {}
};

class TBufferStoreTracker : public VectorAccessTracker {
public:
    TBufferStoreTracker(McInst* first, ScCompiler& compiler)
        : VectorAccessTracker(first, 4, compiler, kTbufferStores) {}
};

class BufferLoadTracker : public VectorAccessTracker {
public:
    BufferLoadTracker(McInst* first, ScCompiler& compiler) : VectorAccessTracker(first, 5, compiler, kBufferLoads) {}
};

class BufferStoreTracker : public VectorAccessTracker {
public:
    BufferStoreTracker(McInst* first, ScCompiler& compiler) : VectorAccessTracker(first, 7, compiler, kBufferStores) {}
};

uint32_t PositionSpread(const ArenaVector<TrackedAccess*>& entries, uint32_t i, uint32_t count) {
    // The run is ordered by offset, not by position, so its first and last entries need not be the
    // earliest and latest in the block and all must be looked at.
    uint32_t low = entries[i]->position;
    uint32_t high = low;
    for (uint32_t k = i; k < i + count; ++k) {
        low = std::min(low, entries[k]->position);
        high = std::max(high, entries[k]->position);
    }
    return high - low;
}

}  // namespace

// The first access serves as the pattern to match against but is not made a member here; the
// caller has to Add it as well.
AccessTracker::AccessTracker(McInst* first, uint32_t kind, ScCompiler& compiler)
    : first_(first),
      kind_(kind),
      compiler_(compiler),
      entries_(compiler.GetPassArena()),
      wides_(compiler.GetPassArena()) {
    entries_.Reserve(2);
}

TrackedAccess* AccessTracker::Insert(McInst* inst, int32_t offset, uint32_t size, uint32_t position, bool sorted) {
    auto* entry = compiler_.GetPassArena().New<TrackedAccess>();
    entry->inst = inst;
    entry->offset = offset;
    entry->size = size;
    entry->position = position;
    uint32_t at = entries_.Size();
    if (sorted) {
        for (uint32_t k = 0; k < entries_.Size(); ++k) {
            // The strict comparison puts a new entry behind those of equal offset, so duplicates
            // stay in block order. The second of two equal offsets never extends a run that holds
            // the first, because it does not start where the run ends.
            if (entries_[k]->offset > offset) {
                at = k;
                break;
            }
        }
    }
    entries_.InsertAt(at, entry);
    return entry;
}

bool AccessTracker::MeetsFamilyLimits(uint32_t i, uint32_t count, uint32_t total, uint32_t scalarLimit) const {
    if (PositionSpread(entries_, i, count) > kMaxPositionDistance) {
        return false;
    }
    if (IsStoreKind() && OverlapsStoreBetween(i, count, total)) {
        return false;
    }
    if (IsScalarKind()) {
        // Scalar loads come only in powers of two: three dwords make 12 bytes and are refused, so
        // Rewrite falls back to two.
        return std::has_single_bit(total) && total <= scalarLimit;
    }
    // The cast holds because every kind that is not scalar is opened as a class derived from
    // VectorAccessTracker.
    return total <= kMaxVectorBytes && total % 4 == 0 &&
           static_cast<const VectorAccessTracker*>(this)->WideFormExists(total);
}

bool AccessTracker::OverlapsStoreBetween(uint32_t i, uint32_t count, uint32_t total) const {
    return OverlapsStoreBetweenImpl(entries_, i, count, total);
}

// Takes the longest contiguous run from each entry, shortens it until the limits hold, merges it
// and goes on behind it. Seven adjacent scalar dwords with a limit of 16 bytes, close together,
// become runs of four and two and one load left alone, which makes 3 + 1 = 4 saved.
int32_t AccessTracker::Rewrite() {
    const uint32_t scalarLimit = compiler_.GetHwInfo().MaxSgprs() >= 90 ? 32 : 16;
    int32_t saved = 0;
    uint32_t i = 0;
    while (i < entries_.Size()) {
        const TrackedAccess& head = *entries_[i];
        uint32_t count = 1;
        uint32_t total = head.size;
        if (head.inRuns && head.size > 0) {
            for (uint32_t j = i + 1; j < entries_.Size(); ++j) {
                // The bytes gathered so far must be a multiple of the next member's size. Sizes 4,
                // 4, 8 join, as 8 % 8 is 0; sizes 4, 8 do not, as 4 % 8 is 4; sizes 8, 4 do and
                // give 12.
                const TrackedAccess& next = *entries_[j];
                if (!next.inRuns || next.size == 0 || static_cast<int64_t>(next.offset) != head.offset + total ||
                    total % next.size != 0) {
                    break;
                }
                ++count;
                total += next.size;
            }
        }
        // Members are dropped from the high end only. They are not lost, since the search resumes
        // at the first one dropped and may build another run from it.
        while (count > 1 && !MeetsFamilyLimits(i, count, total, scalarLimit)) {
            --count;
            total -= entries_[i + count]->size;
        }
        if (count == 1) {
            ++i;
            continue;
        }
        MergeRun(i, count, total);
        // Counts the memory accesses that went away; the merge instructions added for them are not
        // subtracted.
        saved += static_cast<int32_t>(count) - 1;
        i += count;
    }
    if (saved != 0 && IsStoreKind()) {
        RelinkTokens();
    }
    McFunc& func = compiler_.GetMcFunc();
    // Removal waits until now because later runs still clone first_, which may itself have been
    // replaced, and RelinkTokens starts its walk at the earliest member, replaced or not.
    for (TrackedAccess* entry : entries_) {
        if (entry->replaced) {
            func.UnmarkInst(entry->inst);
            entry->inst->RemoveAndDestroy();
        }
    }
    return saved;
}

void AccessTracker::MergeRun(uint32_t i, uint32_t count, uint32_t total) {
    McFunc& func = compiler_.GetMcFunc();
    const bool store = IsStoreKind();
    McInst* anchor = entries_[i]->inst;
    uint32_t anchorPosition = entries_[i]->position;
    bool registered = false;
    bool carried = false;
    for (uint32_t k = i; k < i + count; ++k) {
        const TrackedAccess& entry = *entries_[k];
        // A wide load must stand at the earliest member so that its result is there before any
        // reader. A wide store must stand at the latest, where the data of all members has been
        // computed.
        if (store ? entry.position > anchorPosition : entry.position < anchorPosition) {
            anchor = entry.inst;
            anchorPosition = entry.position;
        }
        // The wide access inherits the mark and the Required flag if a single member has them,
        // since it now does that member's work too.
        registered = registered || func.IsMarked(entry.inst);
        carried = carried || entry.inst->Has(McFlag::Required);
    }
    McInst* dataMerge = store ? CreateMcInst(compiler_, McOp::Merge) : nullptr;
    McInst* wide = CreateWide(entries_[i]->offset, total, dataMerge);
    wide->sourcePos = anchor->sourcePos;
    InsertInstAfter(anchor, wide);
    if (registered) {
        func.MarkInst(wide);
    }
    if (carried) {
        wide->flags.Set(McFlag::Required);
    }
    if (store) {
        dataMerge->sourcePos = anchor->sourcePos;
        // Inserted after the anchor once the wide store is already there, so the merge lands
        // between the two and defines the data before the store reads it.
        InsertInstAfter(anchor, dataMerge);
        MergeStoreRun(i, count, dataMerge, wide, anchor);
    } else {
        MergeLoadRun(i, count, wide);
    }
    for (uint32_t k = i; k < i + count; ++k) {
        entries_[k]->replaced = true;
    }
}

void AccessTracker::MergeLoadRun(uint32_t i, uint32_t count, McInst* wide) {
    uint32_t byte = 0;
    McInst* prev = wide;
    for (uint32_t k = i; k < i + count; ++k) {
        McInst* load = entries_[k]->inst;
        const uint32_t size = load->GetDst()->size;
        McInst* merge = CreateMcInst(compiler_, McOp::Merge);
        // The slices follow the offset order of the run: a dword at offset 0 and two dwords at
        // offset 4 read bytes 0 to 3 and 4 to 11 of the wide result.
        merge->SetSrcSlice(0, wide->GetDst(), byte, size);
        // The merge takes over the destination operand of the old load, so the readers of that
        // value need no change.
        merge->SetDstOperand(0, load->GetDst());
        InsertInstAfter(prev, merge);
        byte += size;
        prev = merge;
    }
}

// The wide store reads the token that flowed into the earliest member and defines the one the latest defined.
void AccessTracker::MergeStoreRun(uint32_t i, uint32_t count, McInst* dataMerge, McInst* wide, McInst* anchor) {
    for (uint32_t k = i; k < i + count; ++k) {
        // Appending in entry order puts the lowest offset into the lowest bytes of the tuple,
        // which is the layout the wide store writes.
        dataMerge->CopySrcFrom(dataMerge->NumSrcs(), *entries_[k]->inst, kDataSrc);
    }
    wide->SetDstOperand(0, anchor->GetDst());
    // RelinkTokens recognises wide stores only through this list, as they have no entry of their
    // own.
    wides_.PushBack(wide);
}

// The stores that are left, wide ones included, chain their tokens again in block order from the token that flowed
// into the earliest member. Nothing else between the members reads or defines a memory token: the pass closes the
// store trackers at any such instruction.
void AccessTracker::RelinkTokens() {
    const TrackedAccess* earliest = entries_[0];
    // Counts the stores still to be linked, so the walk can stop at the last one instead of
    // running to the end of the block.
    uint32_t pending = wides_.Size();
    for (const TrackedAccess* entry : entries_) {
        if (entry->position < earliest->position) {
            earliest = entry;
        }
        pending += entry->replaced ? 0 : 1;
    }
    const auto isTracked = [&](const McInst* inst) {
        for (const TrackedAccess* entry : entries_) {
            if (entry->inst == inst) {
                return !entry->replaced;
            }
        }
        return std::find(wides_.begin(), wides_.end(), inst) != wides_.end();
    };
    McInst* head = earliest->inst;
    // Read before anything is reassigned, as the head may be the first store to get a new token.
    // Example: of stores A, B and C, A and C merge into W. B then reads what flowed into A, and W
    // reads what B defines and defines what C did.
    McValue token = head->Src(static_cast<uint32_t>(StoreTokenSrc(*head)));
    for (McInst* inst = head; inst && pending > 0; inst = inst->Next()) {
        if (!isTracked(inst)) {
            continue;
        }
        inst->AssignSrc(static_cast<uint32_t>(StoreTokenSrc(*inst)), token);
        token = McValue(inst->GetDst());
        --pending;
    }
}

StoreTrackerPass::StoreTrackerPass(ScCompiler& compiler)
    : compiler_(compiler), loadTrackers_(compiler.GetPassArena()), storeTrackers_(compiler.GetPassArena()) {
    loadTrackers_.Reserve(2);
    storeTrackers_.Reserve(2);
}

bool StoreTrackerPass::FlushLoadTrackers() {
    // Trackers live in the pass arena, so clearing the list is all it takes to drop them. The
    // result is always false; whether something merged shows only in loadMerges_, which rises by
    // one per tracker however many runs it had.
    for (AccessTracker* tracker : loadTrackers_) {
        if (tracker->Rewrite() != 0) {
            ++loadMerges_;
        }
    }
    loadTrackers_.Clear();
    return false;
}

bool StoreTrackerPass::FlushStoreTrackers() {
    for (AccessTracker* tracker : storeTrackers_) {
        if (tracker->Rewrite() != 0) {
            ++storeMerges_;
        }
    }
    storeTrackers_.Clear();
    return false;
}

AccessTracker* StoreTrackerPass::Open(McInst* inst, uint32_t kind) {
    Arena& arena = compiler_.GetPassArena();
    switch (kind) {
    // The new tracker is empty, and Offer adds the instruction to it. Kind 7 takes the default
    // branch.
    case 1: return arena.New<SBufferLoadTracker>(inst, compiler_);
    case 2: return arena.New<SLoadTracker>(inst, compiler_);
    case 3: return arena.New<TBufferLoadTracker>(inst, compiler_);
    case 4: return arena.New<TBufferStoreTracker>(inst, compiler_);
    case 5: return arena.New<BufferLoadTracker>(inst, compiler_);
    default: return arena.New<BufferStoreTracker>(inst, compiler_);
    }
}

void StoreTrackerPass::Offer(ArenaVector<AccessTracker*>& side, McInst* inst, uint32_t kind) {
    // The first matching tracker takes the access. Several load trackers can be open at once, for
    // instance one per base address, so loads from different buffers may interleave without ending
    // each other's runs.
    for (AccessTracker* tracker : side) {
        if (tracker->Kind() == kind && tracker->Matches(*inst)) {
            tracker->Add(inst, position_);
            return;
        }
    }
    AccessTracker* tracker = Open(inst, kind);
    tracker->Add(inst, position_);
    side.PushBack(tracker);
}

uint32_t StoreTrackerPass::Run() {
    McFunc& func = compiler_.GetMcFunc();
    for (McBlock* block : func.Blocks()) {
        loadTrackers_.Clear();
        storeTrackers_.Clear();
        position_ = 0;
        McInst* next = nullptr;
        for (McInst* inst = block->FirstInst(); inst; inst = next) {
            // Fetched before the flushes, which insert and destroy instructions. They touch only
            // members seen earlier, so the walk does not visit the wide accesses it has made.
            next = inst->Next();
            // Every instruction counts, not just accesses, so the distance limit bounds how far a
            // member can move.
            ++position_;
            const uint32_t kind = TrackerKindOf(*inst);
            const bool eligible = IsEligible(*inst, kind);
            // Nothing may be moved across these. After a write of EXEC, for example, an access
            // could run for other lanes than before. The last condition spares loads and stores,
            // as a store defines a token in the normal course and is handled below.
            if (inst->IsAtomic() || inst->Kind() == McKind::Fence || inst->Is(SBarrier, Call) ||
                inst->Has(McFlag::Volatile) || WritesExec(*inst) ||
                (!inst->IsLoad() && !inst->IsStore() && DefinesMemoryToken(*inst))) {
                FlushLoadTrackers();
                FlushStoreTrackers();
            } else if (inst->IsLoad()) {
                // The load may read bytes that the pending stores write, and those would otherwise
                // sink below it. This holds for loads that cannot be tracked too.
                FlushStoreTrackers();
                if (eligible) {
                    Offer(loadTrackers_, inst, kind);
                }
            } else if (inst->IsStore()) {
                // A load behind this store would be hoisted to the earliest member of its run,
                // above the store, and could read the old bytes.
                FlushLoadTrackers();
                // A store that joins no run closes the others: they are written at their latest member, which
                // must not pass another store to memory of the same kind.
                bool joined = false;
                if (eligible) {
                    for (AccessTracker* tracker : storeTrackers_) {
                        if (tracker->Kind() == kind && tracker->Matches(*inst)) {
                            tracker->Add(inst, position_);
                            joined = true;
                            break;
                        }
                    }
                }
                if (!joined) {
                    // As the list is emptied before a new tracker is opened, at most one store
                    // tracker is ever open, and Offer always opens a fresh one here.
                    FlushStoreTrackers();
                    if (eligible) {
                        Offer(storeTrackers_, inst, kind);
                    }
                }
            } else if (ReadsMemoryToken(*inst)) {
                // Such an instruction depends on the stores before it, so they must be written by
                // now. Pending loads are not affected and stay open.
                FlushStoreTrackers();
            }
        }
        // Members must not outlive their block: positions start again and the lists are cleared
        // without rewriting at the next one.
        FlushLoadTrackers();
        FlushStoreTrackers();
    }
    return loadMerges_ + storeMerges_;
}

}  // namespace yub::sc
