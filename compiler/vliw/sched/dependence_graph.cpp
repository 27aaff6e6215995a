// The dependence graph of a block: data edges from definitions to their readers, and the edges that keep writes and
// reads of fixed resources, exports and kills in order.

#include <unordered_map>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/export_resources.h"
#include "compiler/vliw/groups/clause_tracker.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/groups/kcache_windows.h"
#include "compiler/vliw/sched/scheduler.h"

namespace yub::sc {
namespace {

using K = OperandKind;

bool IsKindAmong(OperandKind kind, std::initializer_list<OperandKind> kinds) {
    return std::ranges::find(kinds, kind) != kinds.end();
}

// Only a Project counts here. A Move to a SharedRegIndexed register is a write of the register
// itself and is caught by IsSrWriter instead.
bool WritesIndexRegister(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Project) &&
           IsKindAmong(inst.DstKind(),
                       {K::ConstIndexed, K::OutputIndexed, K::SharedRegIndexed, K::TempIndexed, K::AddressReg});
}

// A write through the output index: wherever the index points elsewhere, the register keeps what its tied chain
// holds.
bool WritesThroughOutputIndex(const ScInst& inst) {
    if (!inst.HasOpFlag(OpFlag::Project) || inst.srcCount < 1) {
        return false;
    }
    // With no definition linked to source 1, the kind on the operand itself decides. The srcCount
    // test above keeps Src(1) within the operands.
    const ScInst* def = inst.GetOperandDef(1);
    const OperandKind kind = def ? def->DstKind() : inst.Src(1).kind;
    return kind == K::OutputIndexed || kind == K::OutputLoopIndexed;
}

// An indexed destination counts only on a Move, because a Project with the same kind sets up an
// index. WritesFixedResource draws the same line.
bool IsSrWriter(const ScInst& inst) {
    return inst.DstKind() == K::SharedReg || (inst.DstKind() == K::SharedRegIndexed && inst.HasOpFlag(OpFlag::Move));
}

bool IsKillWrite(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Kill) && inst.DstKind() == K::Kill;
}

// The export resource that an export must come before: with the positions last, the positions' resource for every
// other export; with more parameters than the target exports at once, the parameters' resource for a position. Such
// an edge is made only where the block is reordered: otherwise program order places the exports, and the edge would
// close a cycle through the block's chain.
const ScInst* ExportResourceAfter(const ScCompiler& compiler, const ScCfg& cfg, const ScInst& inst) {
    if (!inst.IsExportLike()) {
        return nullptr;
    }
    const SpecialExports& exports = cfg.exports;
    const bool positionLast = compiler.IsFlagOn(Option::ExportPositionLast);
    const bool position = IsPositionLike(inst.DstKind());
    if (exports.pResourceInst && positionLast && !position) {
        return exports.pResourceInst;
    }
    // The payload's immediate plus one is compared as a count. With maxExports at 4, an immediate
    // of 3 gives 4 and makes no edge, while an immediate of 4 gives 5 and puts the position before
    // the parameters' resource.
    if (exports.icResourceInst && !positionLast && position &&
        compiler.Target().Limits().maxExports < exports.icResourceInst->Payload().immediate + 1) {
        return exports.icResourceInst;
    }
    return nullptr;
}

// Key of the map of pending writers in BuildDag. Number and kind are both needed, since the same
// number under two kinds names two different resources.
struct DstKey {
    int32_t number;
    OperandKind kind;
    bool operator==(const DstKey&) const = default;
};
struct DstKeyHash {
    // Kind 3 with number 5 hashes to 3 * 65536 + 5 = 196613. Keys that collide are still told
    // apart by operator==, so a collision costs only time.
    size_t operator()(const DstKey& key) const { return (static_cast<size_t>(key.kind) << 16) + key.number; }
};

}  // namespace

bool IsSchedFetchClass(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Fetch);
}

bool IsSchedSecondClass(const ScInst& inst) {
    return VliwClauseTracker::ForcesClauseStart(inst);
}

bool WritesSchedRegister(const ScInst& inst) {
    return inst.HasDst() && IsRegisterKind(inst.DstKind()) &&
           !inst.flags.HasAny({InstFlag::ExternalDst, InstFlag::NotAllocated}) && !inst.HasOpFlag(OpFlag::Undefined);
}

bool WritesSchedIndexRegister(const ScInst& inst) {
    return WritesIndexRegister(inst);
}

bool WritesConstantIndex(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Project) && IsKindAmong(inst.DstKind(), {K::ConstCache, K::ConstCacheLoopIndexed});
}

int32_t ConstantLineOf(const ScInst& read) {
    return VliwKcacheReadOf(read).bank;
}

// Instructions that get no node. A NoIssue instruction without sources is left out too, unless it
// is an export resource: BuildDag needs a node for that one, as fetches and exports are ordered
// against it.
bool IsUnscheduled(const ScInst& inst) {
    return inst.Is(IrOp::Phi, IrOp::VertexInput) ||
           (inst.HasFlag(InstFlag::NoIssue) && inst.srcCount == 0 && !inst.HasOpFlag(OpFlag::ExportResource));
}

// Decides two things in BuildDag: whether the backward pass runs at all, and which destinations
// are entered in its map of writers. A kind missing from this list gets no write-after-write or
// read-before-write edge there, unless the instruction is an export resource or has a fixed
// register.
bool WritesFixedResource(const ScInst& inst) {
    if (!inst.HasDst()) {
        return false;
    }
    if (inst.HasOpFlag(OpFlag::ExportResource) || inst.HasFlag(InstFlag::FixedRegister)) {
        return true;
    }
    const OperandKind kind = inst.DstKind();
    return IsKindAmong(kind,
                       {K::SharedReg, K::Scratch, K::Lds, K::Gds, K::TessFactorBuffer, K::GlobalMemory, K::Uav,
                        K::ReturnBuffer, K::Fence, K::Address, K::MemoryFence, K::AddressReg, K::ControlFlowIndex}) ||
           (kind == K::SharedRegIndexed && inst.HasOpFlag(OpFlag::Move));
}

// The queue mark stands on the source that reads the return queue of the local data share.
bool SrcQueueMark(const ScInst& inst, int index) {
    // Operand 0 is the destination and sources count from 1, so an index outside 1 to srcCount
    // answers false without touching an operand.
    return index >= 1 && index <= inst.srcCount && inst.Src(index).kind == K::LdsQueue;
}

void ClearSrcQueueMark(ScInst& inst, int index) {
    if (SrcQueueMark(inst, index)) {
        inst.SetOperandNumKind(index, inst.Src(index).number, K::Temp);
    }
}

ArenaVector<SchedEdge*>* VliwScheduler::NewEdgeVector() {
    Arena& arena = PassArena();
    return arena.New<ArenaVector<SchedEdge*>>(arena);
}

SchedNode* VliwScheduler::NewNode(ScInst* inst, int32_t index) {
    SchedNode* node = PassArena().New<SchedNode>(inst, index);
    node->inEdges = NewEdgeVector();
    node->outEdges = NewEdgeVector();
    return node;
}

// The edge is not yet part of the graph. Callers may still fill in channels and source indices,
// and must then pass it to Link.
SchedEdge* VliwScheduler::NewEdge(SchedNode* from, SchedNode* to, SchedEdgeKind kind, int32_t latency) {
    SchedEdge* edge = PassArena().New<SchedEdge>();
    edge->from = from;
    edge->to = to;
    edge->kind = kind;
    edge->latency = latency;
    return edge;
}

// Nothing here looks for an existing edge, so two nodes may be joined by several edges of
// different kinds or channels. A caller that wants one edge only has to search outEdges first.
void VliwScheduler::Link(SchedEdge* edge) {
    edge->from->outEdges->PushBack(edge);
    edge->to->inEdges->PushBack(edge);
}

// Gives the least distance in cycles for an edge. The tests run from special to general, so the
// first that matches wins: a special dependence overrides the zero for an export resource or a
// Project. Kinds other than Data and Order get 0, which orders the two ends without forcing a
// cycle between them.
int32_t VliwScheduler::EdgeLatency(const ScInst& producer, const ScInst& consumer, int /*srcIndex*/,
                                   SchedEdgeKind kind) const {
    if (kind == SchedEdgeKind::Order) {
        return 1;
    }
    if (kind != SchedEdgeKind::Data) {
        return 0;
    }
    // A special dependence that holds the two apart fixes the cycles between them; its code is that count.
    if (VliwDependence code{}; VliwAluGroupChecker::SpecialDependencyCode(producer, consumer, code)) {
        return static_cast<int32_t>(code);
    }
    if (producer.HasOpFlag(OpFlag::ExportResource)) {
        return 0;
    }
    if (consumer.HasOpFlag(OpFlag::Project) && !producer.Is(IrOp::SetBufferIndex) && !WritesIndexRegister(consumer)) {
        return 0;
    }
    if (producer.HasOpFlag(OpFlag::Project) &&
        IsKindAmong(producer.DstKind(), {K::ConstCache, K::ConstCacheLoopIndexed})) {
        return 0;
    }
    return 1;
}

bool VliwScheduler::InCurrentBlock(const ScInst& inst) const {
    return inst.block == block_ && !IsUnscheduled(inst) && inst.IsLinked();
}

// Stands in for a definition that has no usable node in this block. There is one node for each
// instruction, found by linear search, and its index is a position in outsideNodes_, not in
// blockNodes_. Its placedCycle is set to 0 at once, as the scheduler will not place it here.
SchedNode* VliwScheduler::GetOutsideNode(ScInst* inst) {
    for (SchedNode* node : outsideNodes_) {
        if (node->inst == inst) {
            return node;
        }
    }
    SchedNode* node = NewNode(inst, static_cast<int32_t>(outsideNodes_.Size()));
    node->placedCycle = 0;
    outsideNodes_.PushBack(node);
    return node;
}

// Adds the edges for one operand of inst. With k at 0 that is source j of the node's own
// instruction. With k from 1 up, inst is the index write that defines source j and k is one of its
// sources, so the reader also gets edges straight from whatever the index was computed from.
void VliwScheduler::AddSourceEdges(SchedNode* node, ScInst* inst, int j, int k) {
    const int s = k >= 1 ? k : j;
    ScInst* def = inst->GetOperandDef(s);
    if (!def) {
        return;
    }
    SchedNode* producer = nullptr;
    if (InCurrentBlock(*def)) {
        const int32_t index = NodeIndexOf(*def);
        // Only a definition earlier in the block makes an edge, which keeps data edges pointing
        // forward. The node joins blockNodes_ after its sources are handled, so an index below its
        // own is also within the vector.
        if (index < 0 || index >= node->index) {
            return;
        }
        producer = blockNodes_[index];
    } else {
        producer = GetOutsideNode(def);
    }
    const ChannelFlags written = inst->writeMask.Written();
    const bool indexedWrite = WritesThroughOutputIndex(*inst);
    // The tied source is the last operand and holds the old value of the register. It normally
    // needs order only, hence a PartialWrite edge of latency 0. When the scheduler picks the
    // channels itself even that edge is dropped, unless an indexed output write is involved or the
    // value crosses blocks.
    if (inst->HasTiedSrc() && s == inst->srcCount) {
        // A write tied to what an indexed output write left in a register is still ordered after that write, which
        // may write the same register's channels.
        if (!indexedWrite && !WritesThroughOutputIndex(*def) &&
            compiler_->IsFlagOn(Option::ChooseChannelsOfTiedWrites) &&
            compiler_->AttemptRow().schedulerAssignsRegisters && !inst->HasFlag(InstFlag::CrossesBlocks)) {
            return;
        }
        SchedEdge* edge = NewEdge(producer, node, SchedEdgeKind::PartialWrite,
                                  EdgeLatency(*def, *inst, 0, SchedEdgeKind::PartialWrite));
        edge->channels = written;
        Link(edge);
        if (!indexedWrite) {
            return;
        }
    }
    // Such a write reads the channels it writes from the tied chain too, so that none of them is dropped as
    // overwritten; the tie itself stays as it is.
    const bool tiedRead = inst->HasTiedSrc() && s == inst->srcCount;
    // An operand past NumSrcs that is not the tie gets one edge for every channel its definition
    // writes, with no swizzle and no walk along the tied chain.
    if (s > inst->NumSrcs() && !tiedRead) {
        SchedEdge* edge =
            NewEdge(producer, node, SchedEdgeKind::Data, EdgeLatency(*def, *inst, j, SchedEdgeKind::Data));
        edge->srcIndex = j;
        edge->secondIndex = k;
        edge->channels = def->writeMask.Written();
        Link(edge);
        return;
    }
    Swizzle swizzle = tiedRead ? IdentitySwizzleForMask(inst->writeMask) : inst->GetSrcSwizzle(s);
    // The reader takes only some channels of the index value. If it reads channel 0 alone, entries
    // 1 to 3 of the index write's swizzle are replaced, so the sources behind them do not count as
    // read through this operand.
    if (k >= 1) {
        const ChannelFlags outer = SwizzleChannelsRead(node->inst->GetSrcSwizzle(j));
        for (int c = 0; c < 4; ++c) {
            if (!outer.Has(c)) {
                swizzle[c] = 4;
            }
        }
    }
    ChannelFlags want = SwizzleChannelsRead(swizzle);
    ArenaVector<SchedEdge*> made(PassArena());
    // Walks back along the tied chain until each wanted channel has found its latest writer. If x
    // and y are wanted, the definition writes y and the write it is tied to writes x, the first
    // round makes an edge for y, leaves x in want, and the second makes an edge for x. An
    // undefined value ends the chain, leaving the remaining channels without an edge.
    while (true) {
        const ChannelFlags cover = def->writeMask.Written() & want;
        if (!cover.Empty()) {
            SchedEdge* edge =
                NewEdge(producer, node, SchedEdgeKind::Data, EdgeLatency(*def, *inst, j, SchedEdgeKind::Data));
            edge->srcIndex = j;
            edge->secondIndex = k;
            edge->channels = cover;
            // Reached when the definition named by the operand writes none of the wanted channels.
            // The operand is moved to the first writer in the chain that does. A tied read keeps
            // its operand, since that would change the tie.
            if (!tiedRead && made.Empty() && inst->GetOperandDef(s) != def) {
                inst->SetOperandDef(s, def);
            }
            // A Project is looked through to its source 1, so a projected fetch result still
            // counts as coming from a fetch. The index and constant index kinds are excluded,
            // because there the Project is itself the producer that matters.
            if (!node->inst->HasFlag(InstFlag::NoIssue)) {
                const ScInst* fetchDef = def;
                if (def->HasOpFlag(OpFlag::Project) && def->srcCount > 0 &&
                    !IsKindAmong(def->DstKind(),
                                 {K::ConstIndexed, K::OutputIndexed, K::SharedRegIndexed, K::TempIndexed, K::AddressReg,
                                  K::ConstCache, K::ConstCacheLoopIndexed})) {
                    fetchDef = def->GetOperandDef(1);
                }
                edge->fromFetch = fetchDef && IsSchedFetchClass(*fetchDef);
            }
            Link(edge);
            made.PushBack(edge);
        }
        want = want.Without(cover);
        if (want.Empty() || !def->HasTiedSrc()) {
            break;
        }
        ScInst* tied = def->GetTiedDef();
        if (!tied || tied->HasOpFlag(OpFlag::Undefined)) {
            break;
        }
        def = tied;
        const int32_t index = NodeIndexOf(*def);
        producer =
            def->block == block_ && !IsUnscheduled(*def) && index >= 0 ? blockNodes_[index] : GetOutsideNode(def);
    }
    // A copy of an undefined value writes nothing, so no reader takes a channel of it: the copy counts as unread and
    // leaves the program when it is placed. Every reader therefore reads the undefined value itself, a fetch and a
    // write to memory as well as an ALU word; none may go on naming the copy once it has gone.
    if (ScInst* copy = inst->GetOperandDef(s); made.Empty() && copy->writeMask.Written().Empty() &&
                                               copy->Is(IrOp::Mov) && copy->GetOperandDef(1) &&
                                               copy->GetOperandDef(1)->HasOpFlag(OpFlag::Undefined)) {
        inst->ReplaceOperandDef(s, copy->GetOperandDef(1));
    }
    // The covers are disjoint, but the full write masks may overlap. If made[0] writes x and y and
    // made[1], further back in the chain, writes y and z, the reader takes y from made[0]. The
    // edge from made[1] to made[0] stops the older y from landing last.
    for (uint32_t a = 0; a < made.Size(); ++a) {
        for (uint32_t b = a + 1; b < made.Size(); ++b) {
            const ChannelFlags common =
                made[a]->from->inst->writeMask.Written() & made[b]->from->inst->writeMask.Written();
            if (!common.Empty()) {
                SchedEdge* edge = NewEdge(made[b]->from, made[a]->from, SchedEdgeKind::PartialWrite, 0);
                edge->channels = common;
                Link(edge);
            }
        }
    }
}

// Builds the graph in up to three steps. The forward walk numbers the instructions and adds data
// edges, the backward walk orders fixed resources, exports and kills, and very long blocks are
// then cut into windows by fence nodes. The backward walk needs the finished numbering and the
// lists gathered by the forward one.
void VliwScheduler::BuildDag(ScBlock* block) {
    block_ = block;
    blockNodes_.Clear();
    outsideNodes_.Clear();
    // With reordering on, the limit is never reached and no chain is made. With it off, the limit
    // is 0 and each node from the second on gets an Order edge from the one before it, unless that
    // one is an export resource.
    const int32_t windowLimit = compiler_->IsFlagOn(Option::ReorderInstructions) ? 0x7FFFFFFF : 0;
    indexWriteMode_ = compiler_->Target().Limits().indexWriteMode;
    checker_->ClearCounts();
    ArenaVector<SchedNode*> exportResources(PassArena());
    ArenaVector<SchedNode*> externals(PassArena());
    ArenaVector<SchedNode*> kills(PassArena());
    ArenaVector<SchedNode*> tempIndexWrites(PassArena());
    int32_t count = 0;
    bool needReverse = false;
    SchedNode* lastSr = nullptr;
    // Sets the same latencies as EdgeLatency gives for these kinds. It is not meant for Data
    // edges, which need a computed latency and channels.
    auto edge = [&](SchedNode* from, SchedNode* to, SchedEdgeKind kind) {
        Link(NewEdge(from, to, kind, kind == SchedEdgeKind::Order ? 1 : 0));
    };

    for (ScInst* inst = block->headMarker; inst; inst = inst->next) {
        if (!inst->IsLinked()) {
            continue;
        }
        inst->ClearFlag(InstFlag::GroupStart);
        // An instruction that gets no node keeps -1, which is what the later tests for an index of
        // at least 0 rely on.
        SetNodeIndex(*inst, -1);
        if (inst->HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail)) {
            continue;
        }
        if (IsUnscheduled(*inst)) {
            if (inst->WritesPlainRegister() && !inst->HasFlag(InstFlag::FixedRegister) &&
                (inst->HasFlag(InstFlag::CrossesBlocks) || !compiler_->AttemptRow().schedulerAssignsRegisters)) {
                inst->SetOperandNumKind(0, compiler_->NextNegativeId(), inst->DstKind());
            }
            continue;
        }
        needReverse = needReverse || WritesFixedResource(*inst);
        if (IsKindAmong(inst->DstKind(), {K::TempIndexed, K::SharedRegIndexed})) {
            indexWriteMode_ = 1;
        }
        SetNodeIndex(*inst, count);
        SchedNode* node = NewNode(inst, count);
        bool readsSr = false;
        for (int j = 1; j <= inst->srcCount; ++j) {
            AddSourceEdges(node, inst, j, 0);
            ScInst* def = inst->GetOperandDef(j);
            // The node passed is still the reader, while the instruction passed is the index
            // write. The reader thus depends on the index's own sources as well as on the index.
            if (def && WritesIndexRegister(*def)) {
                for (int k = 1; k <= def->NumSrcs(); ++k) {
                    AddSourceEdges(node, def, j, k);
                }
            }
            readsSr = readsSr || (def && IsSrWriter(*def));
        }
        // The order ignores the register number: lastSr is the latest write to any of these
        // registers. It is tested before being updated, so an instruction that both reads and
        // writes follows the previous writer and not itself.
        if (readsSr && lastSr) {
            edge(lastSr, node, SchedEdgeKind::SrOrder);
        }
        if (IsSrWriter(*inst)) {
            lastSr = node;
        }
        if (VliwIsIndexClass(VliwSpecialClassOf(static_cast<uint32_t>(inst->DstKind()))) && inst->HasDst() &&
            !inst->HasOpFlag(OpFlag::Project)) {
            const uint32_t present = node->inEdges->Size();
            for (uint32_t e = 0; e < present; ++e) {
                SchedEdge* index = (*node->inEdges)[e];
                if (!WritesIndexRegister(*index->from->inst)) {
                    continue;
                }
                for (uint32_t f = 0; f < present; ++f) {
                    if (f != e) {
                        edge((*node->inEdges)[f]->from, index->from, SchedEdgeKind::IndexOrder);
                    }
                }
            }
        }
        if (inst->HasOpFlag(OpFlag::ExportResource)) {
            exportResources.PushBack(node);
        }
        if (inst->HasFlag(InstFlag::ExternalDst)) {
            externals.PushBack(node);
        }
        if (IsKillWrite(*inst)) {
            kills.PushBack(node);
        }
        if (windowLimit == count) {
            for (int32_t i = count - 1; i >= 0; --i) {
                const ScInst& earlier = *blockNodes_[i]->inst;
                if (!earlier.HasFlag(InstFlag::ExternalDst) && !earlier.HasOpFlag(OpFlag::ExportResource)) {
                    edge(blockNodes_[i], node, SchedEdgeKind::Order);
                }
            }
        } else if (count > windowLimit && !blockNodes_[count - 1]->inst->HasOpFlag(OpFlag::ExportResource)) {
            edge(blockNodes_[count - 1], node, SchedEdgeKind::Order);
        }
        blockNodes_.PushBack(node);
        ++count;
    }

    if (needReverse) {
        // Holds, for each fixed destination, the nearest write below the current position, since
        // the walk goes from the last node to the first.
        std::unordered_map<DstKey, ScInst*, DstKeyHash> writers;
        SchedNode* nextSr = nullptr;
        for (int32_t i = count - 1; i >= 0; --i) {
            SchedNode* node = blockNodes_[i];
            ScInst* inst = node->inst;
            const DstKey key{inst->DstNumber(), inst->DstKind()};
            if (WritesFixedResource(*inst)) {
                if (auto found = writers.find(key); found != writers.end()) {
                    ScInst* next = found->second;
                    // A Project over an indexed output write is only the tail of that write. The
                    // edge goes to the indexed write instead, or to the indexed temp that feeds
                    // its operand 2, so that the earlier writer stays ahead of the whole sequence.
                    if (next->HasOpFlag(OpFlag::Project) && next->GetOperandDef(1) &&
                        IsKindAmong(next->GetOperandDef(1)->DstKind(), {K::OutputLoopIndexed, K::OutputIndexed})) {
                        next = next->GetOperandDef(1);
                        if (next->GetOperandDef(2) && next->GetOperandDef(2)->DstKind() == K::TempIndexed) {
                            next = next->GetOperandDef(2);
                        }
                    }
                    // If the next writer reads this result directly, or an edge already joins the
                    // two, another Order edge adds nothing.
                    bool reads = false;
                    for (int j = 1; j <= next->srcCount; ++j) {
                        reads = reads || next->GetOperandDef(j) == inst;
                    }
                    const int32_t at = NodeIndexOf(*next);
                    if (!reads && at >= 0) {
                        SchedNode* target = blockNodes_[at];
                        bool linked = false;
                        for (const SchedEdge* e : *node->outEdges) {
                            linked = linked || e->to == target;
                        }
                        if (!linked) {
                            edge(node, target, SchedEdgeKind::Order);
                        }
                    }
                    writers.erase(found);
                }
                writers[key] = inst;
                // An indexed temp write may land on any register its index reaches, so a fixed
                // temp is written before all of those that follow. The list is filled during this
                // backward walk and therefore holds only later writes.
                if (inst->DstKind() == K::Temp && inst->HasFlag(InstFlag::FixedRegister)) {
                    for (SchedNode* later : tempIndexWrites) {
                        edge(node, later, SchedEdgeKind::Order);
                    }
                }
            }
            if (inst->DstKind() == K::TempIndexed) {
                tempIndexWrites.PushBack(node);
            }
            // A reader of a fixed resource must come before the next write to it. For write A,
            // reader R and write B of one register, R gets an Anti edge to B. Latency 0 lets both
            // share a cycle.
            for (int j = 1; j <= inst->srcCount; ++j) {
                ScInst* def = inst->GetOperandDef(j);
                if (!def) {
                    continue;
                }
                if (def->HasOpFlag(OpFlag::Project) && def->GetOperandDef(1) &&
                    def->GetOperandDef(1)->Is(IrOp::SetBufferIndex)) {
                    def = def->GetOperandDef(1);
                }
                if (!WritesFixedResource(*def)) {
                    continue;
                }
                auto found = writers.find({def->DstNumber(), def->DstKind()});
                // The instruction has already entered its own write above, so finding itself means
                // that it reads and overwrites the same resource and needs no edge.
                if (found == writers.end() || found->second == inst) {
                    continue;
                }
                ScInst* next = found->second;
                if (next->HasOpFlag(OpFlag::Project) && next->DstKind() != K::AddressReg) {
                    ScInst* x = next->GetOperandDef(1);
                    if (x && InCurrentBlock(*x) && x != inst) {
                        next = x;
                    }
                }
                if (const int32_t at = NodeIndexOf(*next); at >= 0 && blockNodes_[at] != node) {
                    edge(node, blockNodes_[at], SchedEdgeKind::Anti);
                }
            }
            if (IsSchedFetchClass(*inst)) {
                for (SchedNode* later : exportResources) {
                    edge(node, later, SchedEdgeKind::Resource);
                }
            }
            if (IsKillWrite(*inst)) {
                for (SchedNode* later : externals) {
                    edge(node, later, SchedEdgeKind::Order);
                }
            }
            if (const ScInst* resource = ExportResourceAfter(*compiler_, *cfg_, *inst); resource && windowLimit != 0) {
                for (SchedNode* later : exportResources) {
                    if (later->inst == resource) {
                        edge(node, later, SchedEdgeKind::Anti);
                    }
                }
            }
            // Completes the order begun with lastSr: each writer precedes the next writer, and a
            // reader precedes the writer that would replace its value.
            if (IsSrWriter(*inst)) {
                if (nextSr) {
                    edge(node, nextSr, SchedEdgeKind::SrOrder);
                }
                nextSr = node;
            } else if (inst->srcCount > 1) {
                for (int j = 1; j < inst->srcCount; ++j) {
                    const ScInst* def = inst->GetOperandDef(j);
                    if (def && IsSrWriter(*def)) {
                        if (nextSr && nextSr != node) {
                            edge(node, nextSr, SchedEdgeKind::SrOrder);
                        }
                        break;
                    }
                }
            }
            if (IsKillWrite(*inst)) {
                node->killReach = true;
            } else {
                // Successors are visited first in this walk, so their killReach is already known
                // and passes back over the edges.
                for (const SchedEdge* e : *node->outEdges) {
                    node->killReach = node->killReach || e->to->killReach;
                }
                // Fetches that do not lead to a kill wait until the kills are done. A fetch that
                // feeds one is left alone, since an edge from the kill back to it would close a
                // cycle.
                if (IsSchedFetchClass(*inst) && !node->killReach) {
                    for (SchedNode* kill : kills) {
                        edge(kill, node, SchedEdgeKind::Anti);
                    }
                }
            }
        }
    }

    // Fences split a long block so that nodes of one window are ordered before those of the next.
    // 10000 nodes give 10000 / 4096 = 2 windows, starting at nodes 0 and 4096. Below 5120 nodes
    // there is no split.
    if (compiler_->IsFlagOn(Option::ReorderInstructions) && count >= 5120) {
        const int32_t windows = count / 4096;
        int32_t shift = 0;
        SchedNode* previousFence = nullptr;
        for (int32_t v = 0; v < windows; ++v) {
            ScInst* fenceInst = ScInst::Create(IrOp::Undefined, compiler_);
            fenceInst->SetFreshTempDst();
            fenceInst->writeMask = WriteMask(ChannelFlags());
            // Fences are numbered after all real nodes, and count stays the number of real ones.
            // An edge to a fence thus never looks like an edge to a node inside the window.
            const auto fenceIndex = static_cast<int32_t>(blockNodes_.Size());
            SetNodeIndex(*fenceInst, fenceIndex);
            SchedNode* fence = NewNode(fenceInst, fenceIndex);
            fence->windowFence = true;
            blockNodes_.PushBack(fence);
            const int32_t start = v * 4096 + shift;
            int32_t end = std::min(count, start + 4096) - 1;
            for (int32_t i = start; i <= end; ++i) {
                // A read of the return queue stays in the window of the node before it. If window
                // 0 would end at 4095 and node 4096 reads the queue, end becomes 4096 and shift
                // becomes 1, so window 1 starts at 4097. Several such reads in a row extend it one
                // by one.
                if (i == end && i + 1 < static_cast<int32_t>(blockNodes_.Size())) {
                    const ScInst& following = *blockNodes_[i + 1]->inst;
                    for (int j = 1; j <= following.srcCount; ++j) {
                        if (SrcQueueMark(following, j)) {
                            ++end;
                            ++shift;
                            break;
                        }
                    }
                }
                SchedNode* node = blockNodes_[i];
                // Only nodes with no producer at or after the window's start are tied to the
                // previous fence. The others follow it through their producers, which keeps the
                // number of edges down.
                if (previousFence) {
                    bool fed = false;
                    for (const SchedEdge* e : *node->inEdges) {
                        fed = fed || e->from->index >= start;
                    }
                    if (!fed) {
                        edge(previousFence, node, SchedEdgeKind::Order);
                    }
                }
                // Likewise, a node with a successor below end reaches the fence through that
                // successor, so only the remaining ones get a direct edge.
                bool feeds = false;
                for (const SchedEdge* e : *node->outEdges) {
                    feeds = feeds || e->to->index < end;
                }
                if (!feeds) {
                    edge(node, fence, SchedEdgeKind::Order);
                }
            }
            previousFence = fence;
        }
    }
}

}  // namespace yub::sc
