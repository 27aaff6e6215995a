// The allocation graph: storage, pairs, union-find, the coalescing tests and the simplify/select colouring.
//
// Colouring works one register class at a time. Degrees count only neighbours of the node's own class; when
// simplification gets stuck the class's budget k grows by one rather than a spill candidate being chosen, and a node
// that finds no register at selection is marked for spilling (or, with spilling off, ends the compile with status 3).

#include "compiler/vliw/regalloc/ra_graph.h"

#include <algorithm>
#include <cstring>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/core/status.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/register_allocation.h"

namespace yub::sc {

// RaBlockPool.

ArenaVector<std::byte*>& RaBlockPool::FindOrAddSizeClass(uint32_t size) {
    // The classes stay sorted by ascending size, so the scan stops at the first one that is not
    // smaller. A missing size is inserted there: with classes 8 and 32, a request for 16 stops at
    // 32 and puts the new class between them.
    uint32_t at = 0;
    while (at < classes_.Size() && classes_[at]->size < size) {
        ++at;
    }
    if (at == classes_.Size() || classes_[at]->size != size) {
        classes_.InsertAt(at, arena_->New<SizeClass>(*arena_, size));
    }
    return classes_[at]->free;
}

// Sizes are rounded up to a multiple of 4, so 10 bytes come from the class of 12. A block from the
// free list is preferred to new arena memory and still holds the bytes of its former use, so
// callers must write a byte before reading it.
std::byte* RaBlockPool::Take(uint32_t size) {
    size = (size + 3) & ~uint32_t{3};
    ArenaVector<std::byte*>& free = FindOrAddSizeClass(size);
    if (!free.Empty()) {
        return free.PopBack();
    }
    return arena_->NewArray<std::byte>(size).data();
}

// Blocks never shrink: a request that is no larger returns the same pointer. Otherwise the
// contents move to a new block and the old one joins the free list of its size, so every earlier
// pointer into the data is stale after growth.
std::byte* RaBlockPool::Resize(std::byte* data, uint32_t oldBytes, uint32_t newBytes) {
    if (oldBytes >= newBytes) {
        return data;
    }
    std::byte* grown = Take(newBytes);
    if (data) {
        std::memcpy(grown, data, oldBytes);
        // The class is found from oldBytes with the rounding that Take uses. A caller that passes
        // another size than it took would file the block under the wrong class, and a later Take
        // could hand out a block that is too short.
        FindOrAddSizeClass((oldBytes + 3) & ~uint32_t{3}).PushBack(data);
    }
    return grown;
}

// PackedIndexArray.

void PackedIndexArray::Init(RaBlockPool& pool, uint32_t maxValue) {
    // The element width is the fewest bytes that hold maxValue: 255 gives 1, 256 gives 2, 65536
    // gives 3. It is a starting width, since PushBack widens the array when a larger value
    // arrives. No storage is taken until the first push.
    pool_ = &pool;
    capacity_ = 0;
    count_ = 0;
    width_ = maxValue < 0x100 ? 1 : maxValue < 0x10000 ? 2 : maxValue < 0x1000000 ? 3 : 4;
}

// Elements are stored low byte first. With width 2, the bytes 0x34 0x12 read back as 0x1234. The
// index is not checked against the count, and the signed result leaves room for -1 beside every
// 32-bit value.
int64_t PackedIndexArray::Get(uint32_t index) const {
    if (width_ < 1 || width_ > 4) {
        return -1;
    }
    const std::byte* at = data_ + size_t{index} * width_;
    uint32_t value = 0;
    for (uint32_t b = 0; b < width_; ++b) {
        value |= std::to_integer<uint32_t>(at[b]) << (8 * b);
    }
    return value;
}

bool PackedIndexArray::Fits(uint32_t value) const {
    // Width 4 is tested first because a shift of a 32-bit value by 32 is undefined.
    return width_ >= 4 || value < (1u << (8 * width_));
}

void PackedIndexArray::Grow() {
    if (capacity_ == 0) {
        data_ = pool_->Take(kFirstCapacity);
        capacity_ = kFirstCapacity;
    } else {
        data_ = pool_->Resize(data_, capacity_, capacity_ * 2);
        capacity_ *= 2;
    }
}

// Adds one byte to each element in place. With three elements going from width 1 to 2, element 2
// moves from byte 2 to byte 4, element 1 from byte 1 to byte 2, and element 0 stays where it is.
void PackedIndexArray::Widen() {
    const uint32_t old = width_++;
    if (count_ == 0) {
        return;
    }
    // One doubling is enough: the wider layout needs at most twice the bytes of the old one, and
    // the old one fitted.
    if (count_ * width_ >= capacity_) {
        Grow();
    }
    // From the last element down, so that the wider layout only overwrites bytes already moved.
    for (uint32_t i = count_; i-- > 0;) {
        std::memmove(data_ + size_t{i} * width_, data_ + size_t{i} * old, old);
        // The new top byte has to be cleared, since it may hold part of another element or what a
        // recycled block contained.
        data_[size_t{i} * width_ + old] = std::byte{0};
    }
}

// Every edge of every interference build passes here twice: the common widths are stored without the byte loop.
void PackedIndexArray::PushBack(uint32_t value) {
    // A value can need more than one step: 0x12345 pushed into an array of width 1 widens it to 2
    // and then to 3 before it is written.
    while (!Fits(value)) {
        Widen();
    }
    // The test is on the last byte that the new element will occupy, and it comes after the
    // widening because both the position and the size depend on the final width.
    if (count_ * width_ + width_ - 1 >= capacity_) {
        Grow();
    }
    std::byte* at = data_ + size_t{count_} * width_;
    switch (width_) {
    case 1: at[0] = static_cast<std::byte>(value); break;
    case 2:
        at[0] = static_cast<std::byte>(value);
        at[1] = static_cast<std::byte>(value >> 8);
        break;
    default:
        for (uint32_t b = 0; b < width_; ++b) {
            at[b] = static_cast<std::byte>(value >> (8 * b));
        }
        break;
    }
    ++count_;
}

// Constant time, at the price of order: the last element fills the hole. A loop that removes while
// it walks must look at the same index again or stop, as RemoveNeighbour does. The index must be
// below the count.
void PackedIndexArray::RemoveAt(uint32_t index) {
    --count_;
    if (index != count_) {
        std::memcpy(data_ + size_t{index} * width_, data_ + size_t{count_} * width_, width_);
    }
}

// Nodes and the graph.

RaNode::RaNode(uint32_t index, uint32_t maxValue, Arena& arena, RaBlockPool& pool) : index(index), members(arena) {
    adjacency.Init(pool, maxValue);
}

RaGraph::RaGraph(ScCfg& cfg, ScCompiler& compiler, Arena& arena)
    : cfg_(&cfg), compiler_(&compiler), arena_(&arena), pool_(arena), nodes_(arena) {
    nodeCount_ = cfg.numberCount;
    firstNumber_ = static_cast<uint32_t>(cfg.firstNumber);
    parent_ = arena.NewArray<int32_t>(static_cast<size_t>(nodeCount_));
    for (int32_t i = 0; i < nodeCount_; ++i) {
        // Each number starts as its own representative. Union later points the higher of two
        // numbers at the lower one.
        parent_[static_cast<size_t>(i)] = i;
        nodes_.PushBack(arena.New<RaNode>(static_cast<uint32_t>(i), static_cast<uint32_t>(nodeCount_), arena, pool_));
    }
    // One slot for each unordered pair of different nodes: 5 nodes give 10. The product is formed
    // in 64 bits and checked before the set is allocated, and the max keeps an empty graph at 0
    // instead of a negative factor.
    pairCapacity_ = uint64_t(nodeCount_) * uint64_t(std::max(nodeCount_ - 1, 0)) / 2;
    CheckPairRange(pairCapacity_);
    pairs_ = arena.New<SparseSet>(arena, static_cast<size_t>(pairCapacity_));
    nodeBits_ = BitVector::Create(arena, static_cast<size_t>(nodeCount_));
    allowedRegs = BitVector::Create(arena, cfg.freeRegs->BitCount());
}

void RaGraph::AbortOnPairOverflow() const {
    compiler_->Abort(ScStatus::InterferenceOverflow);
}

// Extends the graph while keeping its edges, merges and node bits. The pair set, the parent table
// and the bit vector are replaced by larger ones, so a span or pointer to the old ones must not be
// kept across the call. Node objects stay in place, because nodes_ holds pointers.
void RaGraph::AddNodes(int32_t count) {
    if (count <= 0) {
        return;
    }
    const int32_t old = nodeCount_;
    nodeCount_ += count;
    pairCapacity_ = uint64_t(nodeCount_) * uint64_t(nodeCount_ - 1) / 2;
    CheckPairRange(pairCapacity_);
    // The triangular index of a pair among old nodes does not change, so members carry over as they are.
    auto* pairs = arena_->New<SparseSet>(*arena_, static_cast<size_t>(pairCapacity_));
    pairs_->ForEach([&](size_t member) { pairs->Insert(member); });
    pairs_ = pairs;
    std::span<int32_t> parent = arena_->NewArray<int32_t>(static_cast<size_t>(nodeCount_));
    std::copy(parent_.begin(), parent_.end(), parent.begin());
    BitVector* bits = BitVector::Create(*arena_, static_cast<size_t>(nodeCount_));
    for (uint32_t member : *nodeBits_) {
        bits->SetBit(member);
    }
    parent_ = parent;
    nodeBits_ = bits;
    for (int32_t i = old; i < nodeCount_; ++i) {
        parent_[static_cast<size_t>(i)] = i;
        // The maximum of 0 starts these lists at one byte per entry; PushBack widens them when a
        // neighbour's number needs more.
        nodes_.PushBack(arena_->New<RaNode>(static_cast<uint32_t>(i), 0, *arena_, pool_));
    }
}

// A node never interferes with itself, and the pair set has no slot for such a pair, so equality
// is tested before the index is formed. The arguments are used as given, without a lookup of their
// representatives: after merges the caller passes representatives.
bool RaGraph::Interferes(uint32_t a, uint32_t b) const {
    return a != b && pairs_->Contains(static_cast<size_t>(PairIndex(a, b)));
}

// Changes the pair set alone and reports whether the pair was there. The adjacency lists keep
// their entries until the caller removes them, as MergeMemberAdjacency does with RemoveNeighbour
// on both sides.
bool RaGraph::RemoveInterference(uint32_t a, uint32_t b) {
    return pairs_->Remove(static_cast<size_t>(PairIndex(a, b)));
}

void RaGraph::ClearAdjacency() {
    for (RaNode* node : nodes_) {
        node->adjacency.Clear();
    }
}

// Drops the edges from both forms, lists and pair set, which have to agree. The parent table is
// left alone, so merges made so far survive.
void RaGraph::Empty() {
    ClearAdjacency();
    pairs_->Clear();
}

// Without compression this takes a single step, which is the representative only while the paths
// are flat. For a chain 7 to 5 to 2, the compressing form returns 2 and the other returns 5. Call
// FlattenParents after the last Union before relying on the short form.
uint32_t RaGraph::Find(uint32_t x, bool compress) {
    return compress ? FindCompress(x, parent_) : static_cast<uint32_t>(parent_[x]);
}

uint32_t RaGraph::FindCompress(uint32_t x, std::span<int32_t> parent) {
    uint32_t root = x;
    while (static_cast<uint32_t>(parent[root]) != root) {
        root = static_cast<uint32_t>(parent[root]);
    }
    // The second walk points every number on the path straight at the root, so the next lookup
    // takes one step. The old parent is saved first because the assignment overwrites the way up.
    while (x != root) {
        const auto up = static_cast<uint32_t>(parent[x]);
        parent[x] = static_cast<int32_t>(root);
        x = up;
    }
    return root;
}

// Afterwards parent_[x] is the representative of every x until the next Union.
// MergeMemberAdjacency, ComputeSpillCosts and Colour read parent_ directly and depend on this.
void RaGraph::FlattenParents() {
    for (int32_t i = 0; i < nodeCount_; ++i) {
        FindCompress(static_cast<uint32_t>(i), parent_);
    }
}

int32_t RaGraph::ClassOf(uint32_t number) const {
    // Numbers past the class table have class -1. Colour requires a class of at least 0 for a node
    // it colours, so these are passed over.
    return number < cfg_->numberClass.size() ? cfg_->numberClass[number] : -1;
}

// Coalescing.

void RaGraph::AddMember(uint32_t a, uint32_t b) {
    // One direction only: b becomes a partner of a, not the reverse. Colour tries the registers of
    // a node's partners before it searches for a free one.
    nodes_[a]->members.PushBack(nodes_[b]);
}

bool RaGraph::FitsConservatively(uint32_t a, uint32_t b) const {
    // The sum is an upper bound on the neighbours of the merged node, since a neighbour shared by
    // both is counted twice. Staying below the register count means the merge cannot by itself
    // make the node uncolourable.
    return int64_t{nodes_[a]->adjacency.Count()} + nodes_[b]->adjacency.Count() < compiler_->Target().RegisterCount();
}

// Traces each channel that the copy reads back through earlier copies to the instruction that made
// the value, and tests that origin against the destination. It merges nothing itself. Origins are
// not compared with one another here; CanMergeSourceChannels makes that comparison. A copy without
// a source definition passes.
bool RaGraph::CanCoalesceCopy(ScInst& copy, bool conservative, bool compress) {
    ScInst* def = copy.GetOperandDef(1);
    const uint32_t dst = Find(static_cast<uint32_t>(copy.DstNumber()), compress);
    for (int c = 0; c < kNumChannels && def; ++c) {
        int channel = copy.GetSrcSwizzleComp(1, c);
        // Selectors past the last channel read no register channel and so put no condition on the
        // merge.
        if (channel >= kNumChannels) {
            continue;
        }
        const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
        if (!origin) {
            continue;
        }
        if (!HasAllocatableDst(*origin)) {
            return false;
        }
        const uint32_t src = Find(static_cast<uint32_t>(origin->DstNumber()), compress);
        if (ClassOf(src) != ClassOf(dst)) {
            return false;
        }
        if (src != dst && Interferes(src, dst)) {
            return false;
        }
        if (conservative && (!FitsConservatively(src, dst) || nodes_[src]->noSpill != nodes_[dst]->noSpill)) {
            return false;
        }
    }
    return true;
}

// Asks whether all values that feed one source could share a register. The channels are first
// resolved to representatives, then compared in pairs: channels from 7, 7, 9, 9 need 7 and 9 to
// have the same class and no edge between them.
bool RaGraph::CanMergeSourceChannels(ScInst& inst, int index, bool conservative, bool compress) {
    // 64-bit entries let -1 mark a channel that sets no condition without clashing with a 32-bit
    // number.
    std::array<int64_t, kNumChannels> rep{-1, -1, -1, -1};
    ScInst* def = inst.GetOperandDef(index);
    for (int c = 0; c < kNumChannels && def; ++c) {
        int channel = inst.GetSrcSwizzleComp(index, c);
        if (channel >= kNumChannels) {
            continue;
        }
        const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
        if (!origin) {
            continue;
        }
        if (!HasAllocatableDst(*origin)) {
            return false;
        }
        rep[static_cast<size_t>(c)] = Find(static_cast<uint32_t>(origin->DstNumber()), compress);
    }
    for (size_t x = 0; x < kNumChannels; ++x) {
        for (size_t y = x + 1; y < kNumChannels; ++y) {
            if (rep[x] < 0 || rep[y] < 0) {
                continue;
            }
            const auto a = static_cast<uint32_t>(rep[x]);
            const auto b = static_cast<uint32_t>(rep[y]);
            if (ClassOf(a) != ClassOf(b) || (a != b && Interferes(a, b))) {
                return false;
            }
            if (conservative && (!FitsConservatively(b, a) || nodes_[a]->noSpill != nodes_[b]->noSpill)) {
                return false;
            }
        }
    }
    return true;
}

// Both arguments must be representatives. A refused merge changes nothing, and merging a number
// with itself succeeds.
bool RaGraph::Union(uint32_t a, uint32_t b) {
    if (a == b) {
        return true;
    }
    if (Interferes(a, b)) {
        return false;
    }
    // The lower number stays the representative. A number below firstNumber_ therefore keeps that
    // role when merged with a later one, and at the end Colour passes its register on to the
    // numbers merged into it.
    const uint32_t lo = std::min(a, b);
    const uint32_t hi = std::max(a, b);
    MergeAdjacency(*nodes_[lo], hi);
    parent_[hi] = static_cast<int32_t>(lo);
    return true;
}

void RaGraph::MergeAdjacency(RaNode& into, uint32_t from) {
    RaNode& source = *nodes_[from];
    for (uint32_t k = 0; k < source.adjacency.Count(); ++k) {
        // List entries can name numbers that have since been merged away, so each is resolved
        // before it is compared or added.
        const uint32_t r = FindCompress(static_cast<uint32_t>(source.adjacency.Get(k)), parent_);
        const auto self = static_cast<uint32_t>(parent_[into.index]);
        // An edge goes into both lists or neither, which keeps adjacency symmetric. A neighbour
        // that resolves to the receiving node itself is skipped.
        if (r != self && IntMatrixIndexTri(self, r)) {
            into.adjacency.PushBack(r);
            nodes_[r]->adjacency.PushBack(self);
        }
    }
    source.adjacency.Clear();
}

void RaGraph::RemoveNeighbour(RaNode& node, uint32_t neighbour) {
    for (uint32_t k = 0; k < node.adjacency.Count(); ++k) {
        // The stored entry may be an old number of the neighbour, so the comparison is between
        // representatives.
        if (FindCompress(static_cast<uint32_t>(node.adjacency.Get(k)), parent_) == neighbour) {
            node.adjacency.RemoveAt(k);
            return;
        }
    }
}

// Counts list entries, not distinct neighbours: the entries that MergeMemberAdjacency repeats for
// a register group count again. The number serves to choose the class.
int32_t RaGraph::CountNeighboursInClass(const RaNode& node, uint32_t number) const {
    int32_t count = 0;
    const int32_t cls = ClassOf(number);
    for (uint32_t k = 0; k < node.adjacency.Count(); ++k) {
        const auto n = static_cast<uint32_t>(node.adjacency.Get(k));
        count += ClassOf(static_cast<uint32_t>(parent_[n])) == cls;
    }
    return count;
}

RaRegisterGroup* NewRegGroupRecord(Arena& arena) {
    return arena.New<RaRegisterGroup>();
}

void RaRegisterGroup::RenumberFromDefs() {
    // Brings the numbers up to date after the defining instructions were renumbered. A member
    // without a definition keeps the number it had.
    for (uint32_t k = 0; k < count; ++k) {
        if (defs[k]) {
            numbers[k] = static_cast<uint32_t>(defs[k]->DstNumber());
        }
    }
}

// Turns each register group into a single node for Colour. The first member collects the
// neighbours of the others, which get a memberCount of 0 and are then not coloured by themselves;
// Colour gives them the registers after the first member's. Parents must be flat, and the members
// keep their own parent entries.
void RaGraph::MergeMemberAdjacency(std::span<RaRegisterGroup* const> groups) {
    for (const RaRegisterGroup* group : groups) {
        const auto base = static_cast<uint32_t>(parent_[group->numbers[0]]);
        RaNode& into = *nodes_[base];
        into.members.Clear();
        into.group = group;
        for (uint32_t k = 1; k < group->count; ++k) {
            const auto member = static_cast<uint32_t>(parent_[group->numbers[k]]);
            const auto self = static_cast<uint32_t>(parent_[into.index]);
            if (member == self) {
                continue;
            }
            // The members sit side by side in registers of their own: a pair between them no longer stands for a
            // conflict.
            if (RemoveInterference(self, member)) {
                RemoveNeighbour(into, member);
                RemoveNeighbour(*nodes_[member], self);
            }
            MergeAdjacency(into, member);
            ++into.memberCount;
            RaNode& merged = *nodes_[member];
            merged.link = static_cast<int32_t>(base);
            merged.memberCount = 0;
            merged.members.Clear();
        }
    }
    // A separate pass, so that every group's neighbours are merged before any list is repeated.
    // The repeats raise the degree that Colour counts, so a node needing several registers in a
    // row looks harder to place and tends to be simplified later.
    for (const RaRegisterGroup* group : groups) {
        RaNode& node = *nodes_[static_cast<uint32_t>(parent_[group->numbers[0]])];
        for (uint32_t extension = 1; extension < node.memberCount; ++extension) {
            // The count is fixed before the inner loop because that loop appends to the list it
            // reads. Each pass doubles the list: 5 entries with a memberCount of 3 become 10 and
            // then 20.
            const uint32_t count = node.adjacency.Count();
            for (uint32_t k = 0; k < count; ++k) {
                node.adjacency.PushBack(static_cast<uint32_t>(parent_[node.adjacency.Get(k)]));
            }
        }
    }
}

ScInst* RaGraph::InsertSplitCopy(ScInst& user, ScInst& def, ScCfg& cfg,
                                 const std::function<bool(const ScBlock&)>& copiesAfterDef,
                                 const std::function<bool(const ScInst&)>& endsGroup) {
    // Makes a move of the whole definition into a new number, with the same write mask and an
    // identity swizzle, so a reader can keep its own swizzle when it is switched to the copy. The
    // switch is left to the caller: the user's source is not changed here.
    ScInst* copy = ScInst::Create(IrOp::Mov, &cfg.compiler);
    copy->srcCount = 1;
    copy->SetFlag(InstFlag::HasDst);
    copy->SetOperandNumKind(0, cfg.NewExtraRegNumber(this), def.DstKind());
    copy->writeMask = def.writeMask;
    copy->SetOperandDef(1, &def);
    copy->Src(1).kind = def.DstKind();
    copy->Src(1).number = def.DstNumber();
    copy->SetSrcSwizzle(1, kIdentitySwizzle);
    copy->ClearFlag(InstFlag::FixedRegister);
    copy->SetFlag(InstFlag::KeepCopy);
    const bool afterDef = user.HasOpFlag(OpFlag::Undefined) || user.Is(IrOp::SetBufferIndex);
    if (afterDef && def.block && copiesAfterDef(*def.block)) {
        // The copy goes after the last instruction chained to the definition, because placing it
        // directly behind the definition would split that group.
        ScInst* last = &def;
        while (last->HasFlag(InstFlag::ChainedToNext) && last->next && last->next != def.block->tailMarker) {
            last = last->next;
        }
        copy->srcPos = def.srcPos;
        def.block->InsertInstAfter(last, copy);
        copy->RegisterAsUser();
        return copy;
    }
    // Otherwise the copy goes in front of the user's whole group, not just the user, so that its
    // value is ready before any member of the group runs.
    ScInst* first = GroupStartOf(&user);
    copy->srcPos = user.srcPos;
    user.block->InsertInstBefore(first, copy);
    // When the instruction before the copy closes its group, the copy has to open a new one. At
    // the head of the block there is no real predecessor to ask, so the marker is excluded.
    if (ScInst* before = copy->prev; before && before != user.block->headMarker && endsGroup(*before)) {
        copy->SetFlag(InstFlag::GroupStart);
    }
    copy->RegisterAsUser();
    return copy;
}

void RaGraph::PinMarkedNodes() {
    for (ScBlock* block : cfg_->Blocks()) {
        ForEachGroup(*block, [&](ScInst* first) {
            ForEachMember(first, [&](ScInst* member) {
                if (!member->IsLinked() || member->HasFlag(InstFlag::PinnedByLocalUses)) {
                    return;
                }
                // The flag is set on the reload first so that the next test sees it and pins the
                // node in the same visit.
                if (member->IsLoadOp() && member->HasFlag(InstFlag::Reload)) {
                    member->SetFlag(InstFlag::NoSpill);
                }
                if (HasAllocatableDst(*member) && member->HasFlag(InstFlag::NoSpill) &&
                    member->DstNumber() < nodeCount_) {
                    nodes_[static_cast<size_t>(member->DstNumber())]->noSpill = true;
                }
            });
        });
    }
}

// Spill costs: a definition costs 128 times its block's weight, a use once its weight; values that must stay in a
// register cost the most. A node's cost is then spread over its neighbours.
void RaGraph::ComputeSpillCosts() {
    for (ScBlock* block : cfg_->Blocks()) {
        // The floor of 1 keeps definitions and uses in a block of weight 0 from being free. With
        // weight 10, one definition and two uses cost 1280 + 20 = 1300.
        const int32_t w = std::max(block->weight, 1);
        for (ScInst* inst : block->Insts()) {
            if (!inst->IsLinked() || inst->writeMask == kWriteNone) {
                continue;
            }
            if (HasAllocatableDst(*inst) && inst->DstNumber() < nodeCount_) {
                // Costs gather on the representative, so a merged value carries the definitions
                // and uses of all its numbers.
                RaNode& node = *nodes_[static_cast<size_t>(parent_[static_cast<size_t>(inst->DstNumber())])];
                // A value that spill code can compute again costs no store; its copies, and an original that a
                // read of its own group keeps, gain nothing from being spilled again.
                const bool kept = inst->HasFlag(InstFlag::Rematerializable) &&
                                  !inst->HasFlag(InstFlag::Rematerialized) && !inst->HasFlag(InstFlag::KeptAfterSpill);
                node.spillOverride |= kept;
                // Spill code's own values live from the group before their reader to it: spilling them again
                // would gain nothing.
                node.noSpill |= inst->HasFlag(InstFlag::NoSpill);
                // Once stored, a value is read from its slot everywhere but in its own group: spilling it again
                // would change nothing.
                node.noSpill |= inst->spillSlotLink != nullptr && !inst->IsPhi();
                if (node.spillCost != kMaxSpillCost) {
                    if (node.noSpill) {
                        node.spillCost = kMaxSpillCost;
                    } else if (!kept) {
                        // The sum is formed in 64 bits and capped one below the maximum, so that
                        // adding up ordinary definitions never reaches the value reserved for
                        // nodes that must keep their register.
                        node.spillCost = inst->HasFlag(InstFlag::FixedRegister)
                                             ? kMaxSpillCost
                                             : static_cast<int32_t>(std::min<int64_t>(
                                                   int64_t{node.spillCost} + int64_t{w} * 128, kMaxSpillCost - 1));
                    }
                }
            }
            for (int i : inst->SrcIndices()) {
                const ScInst* def = inst->GetOperandDef(i);
                if (def && HasAllocatableDst(*def) && def->DstNumber() < nodeCount_) {
                    RaNode& node = *nodes_[static_cast<size_t>(parent_[static_cast<size_t>(def->DstNumber())])];
                    if (!node.noSpill && node.spillCost < kMaxSpillCost - w) {
                        node.spillCost += w;
                    }
                }
            }
        }
    }
    // Runs after all costs are in, and on representatives alone. A cost of 1300 with 10 adjacency
    // entries becomes 130: a value that blocks many others is cheaper to spill.
    for (int32_t i = 0; i < nodeCount_; ++i) {
        RaNode& node = *nodes_[static_cast<size_t>(i)];
        if (parent_[static_cast<size_t>(i)] == i && node.adjacency.Count() > 1) {
            node.spillCost = static_cast<int32_t>(static_cast<uint32_t>(node.spillCost) / node.adjacency.Count());
        }
    }
}

void RaGraph::ComputeSpillMetrics(std::span<const uint32_t> indices) {
    for (uint32_t i : indices) {
        RaNode& node = *nodes_[i];
        // Needs the degrees that Colour has just counted. A cost of 1280 at degree 4 gives 320,
        // one of 640 at degree 8 gives 80. Degree 0 would divide by zero and gets 0.
        node.spillMetric = node.degree == 0 ? 0.0f : static_cast<float>(node.spillCost) / float(node.degree);
    }
}

// Not symmetric: equal metrics, or two nodes of degree 0, return 1 whichever way round they are
// passed. A sort must therefore ask in both directions, as Colour does.
int RaGraph::CompareSpillMetric(const RaNode& a, const RaNode& b) {
    if (b.degree == 0) {
        return 1;
    }
    if (a.degree == 0) {
        return -1;
    }
    return a.spillMetric > b.spillMetric ? 1 : -1;
}

void RaGraph::SimplifyNeighbours(uint32_t x, ArenaVector<uint32_t>& worklist, int32_t k, int32_t cls) {
    RaNode& node = *nodes_[x];
    for (uint32_t j = 0; j < node.adjacency.Count(); ++j) {
        RaNode& n = *nodes_[static_cast<size_t>(node.adjacency.Get(j))];
        // A degree of 0 marks a node that has left the graph. The others lose one for each entry,
        // and the test for exactly k - 1 queues a node at the moment it drops below the budget;
        // nodes that began below it were queued by Colour.
        if (n.degree > 0 && ClassOf(n.index) == cls) {
            if (--n.degree == k - 1) {
                worklist.PushBack(n.index);
            }
        }
    }
}

bool RaGraph::Colour(bool ordered) {
    // On return these bits name the nodes to spill, so the marks of an earlier attempt must go
    // first.
    nodeBits_->ClearAll();
    Arena work(*compiler_);
    const std::array<int32_t, 4> counts = RegClassCountsOf(*compiler_);
    std::span<int32_t> assigned = cfg_->numberReg;
    // Assigned registers are relative to their class while the classes are coloured.
    for (int32_t i = 0; i < nodeCount_; ++i) {
        if (const int32_t cls = ClassOf(static_cast<uint32_t>(i)); cls >= 0 && assigned[static_cast<size_t>(i)] >= 0) {
            assigned[static_cast<size_t>(i)] -= classFirstReg[static_cast<size_t>(cls)];
        }
    }
    std::array<int32_t, kClassCount> k{};
    std::array<int32_t, kClassCount> rootCount{};
    std::array<ArenaVector<uint32_t>, kClassCount> stack{ArenaVector<uint32_t>(work), ArenaVector<uint32_t>(work),
                                                         ArenaVector<uint32_t>(work), ArenaVector<uint32_t>(work)};
    std::array<ArenaVector<uint32_t>, kClassCount> worklist = stack;
    for (size_t r = 0; r < kClassCount; ++r) {
        // The budget steers the order of simplification only. Selection is limited by the real
        // width of the class, so raising k never hands out a register that does not exist.
        k[r] = std::max(classRegCount[r], 1);
    }
    const auto isRoot = [&](uint32_t i) {
        // Numbers merged into another and later members of a register group are left out; they
        // receive their registers through the node that stands for them.
        return ClassOf(i) >= 0 && parent_[i] == static_cast<int32_t>(i) && nodes_[i]->memberCount > 0;
    };
    // Numbers below firstNumber_ are never coloured here, but the registers they hold still block
    // their neighbours during selection.
    for (auto i = firstNumber_; i < static_cast<uint32_t>(nodeCount_); ++i) {
        if (!isRoot(i)) {
            continue;
        }
        const auto cls = static_cast<size_t>(ClassOf(i));
        ++rootCount[cls];
        RaNode& node = *nodes_[i];
        node.degree = CountNeighboursInClass(node, i);
        if (node.degree == 0) {
            stack[cls].PushBack(i);
        } else if (node.degree < k[cls] && !(cls == 0 && ordered)) {
            worklist[cls].PushBack(i);
        }
    }
    cfg_->simplifyPasses = 0;
    bool failed = false;
    for (int32_t cls = 0; cls < kClassCount; ++cls) {
        const auto r = static_cast<size_t>(cls);
        if (ordered && cls == 0) {
            for (auto i = firstNumber_; i < static_cast<uint32_t>(nodeCount_); ++i) {
                if (isRoot(i) && ClassOf(i) == 0) {
                    worklist[r].PushBack(i);
                }
            }
            ComputeSpillMetrics(std::span<const uint32_t>(worklist[r].Data(), worklist[r].Size()));
            std::stable_sort(worklist[r].begin(), worklist[r].end(), [&](uint32_t a, uint32_t b) {
                // Asking both ways makes ties compare as equal, which the sort requires, and its
                // stability then keeps them in number order. Since selection takes from the end of
                // the stack, the highest metric, the costliest to spill, is coloured first and has
                // the widest choice.
                return CompareSpillMetric(*nodes_[a], *nodes_[b]) < 0 && CompareSpillMetric(*nodes_[b], *nodes_[a]) > 0;
            });
            for (uint32_t x : worklist[r]) {
                nodes_[x]->degree = 0;
                stack[r].PushBack(x);
            }
            worklist[r].Clear();
        } else {
            while (static_cast<int32_t>(stack[r].Size()) < rootCount[r]) {
                ++cfg_->simplifyPasses;
                while (!worklist[r].Empty()) {
                    const uint32_t x = worklist[r].Back();
                    worklist[r].RemoveAt(worklist[r].Size() - 1);
                    // A queued node can fall to degree 0 through its neighbours without having
                    // been stacked, so the degree alone does not show that it is done; the stack
                    // is searched too.
                    if (nodes_[x]->degree == 0 && stack[r].Contains(x)) {
                        continue;
                    }
                    nodes_[x]->degree = 0;
                    stack[r].PushBack(x);
                    SimplifyNeighbours(x, worklist[r], k[r], cls);
                }
                if (static_cast<int32_t>(stack[r].Size()) < rootCount[r]) {
                    // Every node left has too many neighbours, so the budget rises and those that
                    // now fall below it are queued. Going from 4 to 5 releases the nodes of degree
                    // 4. Nodes already stacked have degree 0 and cannot match, as k is at least 2
                    // here.
                    ++k[r];
                    for (auto i = firstNumber_; i < static_cast<uint32_t>(nodeCount_); ++i) {
                        if (isRoot(i) && ClassOf(i) == cls && nodes_[i]->degree == k[r] - 1) {
                            worklist[r].PushBack(i);
                        }
                    }
                }
            }
        }
        // Select.
        cfg_->keptRegisters = 0;
        const int32_t lo = cfg_->classLo[r];
        const int32_t hi = cfg_->classHi[r];
        const int32_t width = std::max(counts[r], 0);
        BitVector* inUse = BitVector::Create(work, static_cast<size_t>(std::max(width, 1)));
        // Nodes come off in the reverse of the order in which they were simplified, so those
        // removed last, from the densest part of the graph, choose first. The set of taken
        // registers is rebuilt for each node, with registers outside allowedRegs marked before the
        // neighbours'.
        while (!stack[r].Empty()) {
            inUse->ClearAll();
            for (int32_t reg = lo; reg < hi && reg - lo < width; ++reg) {
                if (!allowedRegs->TestBit(static_cast<size_t>(reg))) {
                    inUse->SetBit(static_cast<size_t>(reg - lo));
                }
            }
            const uint32_t x = stack[r].Back();
            stack[r].RemoveAt(stack[r].Size() - 1);
            RaNode& node = *nodes_[x];
            // A neighbour that is a register group holds the registers after its own as well.
            for (uint32_t j = 0; j < node.adjacency.Count(); ++j) {
                const auto n = static_cast<uint32_t>(node.adjacency.Get(j));
                const int32_t reg = assigned[n];
                // A neighbour with no register yet sets no limit now; it will have to avoid this
                // node when its own turn comes.
                if (ClassOf(n) != cls || reg < 0) {
                    continue;
                }
                // A neighbour at register 5 with a memberCount of 3 blocks 5, 6 and 7. A later
                // group member has a count of 0 but still holds one register, hence the minimum of
                // 1; the run is cut at the class width to stay inside the bit vector.
                const int32_t end = std::min(reg + static_cast<int32_t>(std::max(nodes_[n]->memberCount, 1u)), width);
                for (int32_t taken = reg; taken < end; ++taken) {
                    inUse->SetBit(static_cast<size_t>(taken));
                }
            }
            int32_t choice = -1;
            // The first partner whose register is free for this node decides, so that both end up
            // in the same register.
            for (RaNode* partner : node.members) {
                const int32_t reg = assigned[partner->index];
                if (reg >= 0 && reg < width && !inUse->TestBit(static_cast<size_t>(reg))) {
                    choice = reg;
                    ++cfg_->keptRegisters;
                    break;
                }
            }
            if (choice < 0) {
                // First fit for a run of neighbouring registers. With 0 and 2 taken and a
                // memberCount of 2, starts 0, 1 and 2 each meet a taken register, and the node
                // gets 3 and 4.
                for (int32_t start = 0; start + static_cast<int32_t>(node.memberCount) <= width; ++start) {
                    bool clear = true;
                    for (uint32_t j = 0; j < node.memberCount && clear; ++j) {
                        clear = !inUse->TestBit(static_cast<size_t>(start) + j);
                    }
                    if (clear) {
                        choice = start;
                        break;
                    }
                }
            }
            if (choice >= 0) {
                for (uint32_t j = 0; j < node.memberCount; ++j) {
                    // Group members need not have consecutive numbers, so each is looked up
                    // through the group record. A node without a group writes to its own number.
                    const auto member = node.group && j < node.group->count
                                            ? static_cast<uint32_t>(parent_[node.group->numbers[j]])
                                            : x + j;
                    assigned[member] = choice + static_cast<int32_t>(j);
                    // Taken for the passes after the allocation; a failed attempt gives the vector back whole.
                    if (const auto reg = static_cast<size_t>(lo + choice) + j; reg < cfg_->freeRegs->BitCount()) {
                        cfg_->freeRegs->ClearBit(reg);
                    }
                }
                cfg_->flags.Set(CfgFlag::RegisterTaken);
            } else if (compiler_->IsFlagOn(Option::RegisterSpilling)) {
                // Colouring goes on after a failure, so one attempt can mark several nodes for
                // spilling.
                failed = true;
                // spillOverride marks a value that spill code can compute again; such a node may
                // be chosen even when it is also marked noSpill.
                if (!node.noSpill || node.spillOverride) {
                    nodeBits_->SetBit(x);
                } else {
                    // A value that must stay in a register: a neighbour that may be spilled gives way instead.
                    int64_t cheapest = -1;
                    for (uint32_t j = 0; j < node.adjacency.Count(); ++j) {
                        const auto n = static_cast<uint32_t>(parent_[static_cast<size_t>(node.adjacency.Get(j))]);
                        const RaNode& other = *nodes_[n];
                        // Spilling a neighbour helps only if it competes for this class and is
                        // allowed to leave its register. Among equally cheap ones the first in the
                        // list is kept.
                        if (n < firstNumber_ || ClassOf(n) != cls || other.noSpill ||
                            other.spillCost == kMaxSpillCost) {
                            continue;
                        }
                        if (cheapest < 0 || other.spillCost < nodes_[static_cast<size_t>(cheapest)]->spillCost) {
                            cheapest = n;
                        }
                    }
                    // If no neighbour qualifies, no bit is set for this node, yet the function
                    // still returns true. The caller cannot take a failed result to mean that
                    // something was marked.
                    if (cheapest >= 0) {
                        nodeBits_->SetBit(static_cast<size_t>(cheapest));
                    }
                }
            } else {
                compiler_->Abort(ScStatus::OutOfRegisters);
            }
        }
    }
    for (auto i = firstNumber_; i < static_cast<uint32_t>(nodeCount_); ++i) {
        // Merged numbers were not coloured themselves and take the register of their
        // representative here.
        assigned[i] = assigned[static_cast<size_t>(parent_[i])];
    }
    // Undoes the subtraction made at the start, over the same range from 0, so numbers below
    // firstNumber_ get back the registers they came in with. Unassigned numbers stay negative.
    for (int32_t i = 0; i < nodeCount_; ++i) {
        if (const int32_t cls = ClassOf(static_cast<uint32_t>(i)); cls >= 0 && assigned[static_cast<size_t>(i)] >= 0) {
            assigned[static_cast<size_t>(i)] += classFirstReg[static_cast<size_t>(cls)];
        }
    }
    cfg_->allocationStage = 6;
    return failed;
}

}  // namespace yub::sc
