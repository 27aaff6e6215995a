#pragma once

// The VLIW list scheduler. It rebuilds the instruction groups of every block from a dependence graph of the block:
// nodes for the instructions, and edges that carry values or keep writes and reads of fixed resources in order.

#include <array>
#include <cstdint>
#include <span>

#include "compiler/containers/arena_vector.h"
#include "compiler/ir/swizzle.h"
#include "compiler/vliw/groups/group_constants.h"
#include "compiler/vliw/groups/kcache_windows.h"
#include "compiler/vliw/groups/read_ports.h"

namespace yub::sc {

class Arena;
class BitVector;
class ScBlock;
class ScCfg;
class ScCompiler;
class ScInst;
class VliwAluGroupChecker;
class VliwClauseTracker;
enum class OperandKind : uint32_t;
struct SchedEdge;
struct SchedRegGroup;

enum class SchedEdgeKind : int32_t {
    Data = 0,
    Order = 1,
    Anti = 2,
    PartialWrite = 3,  // Overlapping partial writers of one register, and a writer after its tied value.
    Resource = 4,      // Fetches before exports of resources.
    IndexOrder = 5,    // Other sources' producers before the index write that a binding-index write reads.
    SrOrder = 6,       // Writers and readers of shared registers kept in order.
};

// One scheduled instruction, or a definition outside the block that the block reads.
struct SchedNode {
    SchedNode(ScInst* inst, int32_t index);

    SchedNode* prev = nullptr;  // Links of the pass's node lists.
    SchedNode* next = nullptr;
    int32_t depth = 0;
    int32_t orderIndex = 0;
    int32_t height = 1;  // The longest latency-weighted path to the bottom.
    int32_t topDownDepth = 1;
    bool sink = false;
    std::array<int32_t, 3> reach{};  // Nodes reachable below, by unit.
    int32_t placedCycle = -1;
    int32_t earliestCycle = 0;
    int32_t unplacedPreds = 0;
    ScInst* inst;
    int32_t index;
    ArenaVector<SchedEdge*>* outEdges = nullptr;
    ArenaVector<SchedEdge*>* inEdges = nullptr;
    std::array<int32_t, 4> readers{};  // Unplaced data readers, by channel of the value.
    int32_t slotClass = 0;             // 0 none, 1 vector slots only, 2 scalar slot only, 3 either.
    bool sameCycleRead = false;
    int32_t pressureGain = 0;
    SchedRegGroup* regGroup = nullptr;
    bool portRelief = false;
    bool held = false;
    int32_t word = 0;
    bool killReach = false;          // A kill lies below it.
    SchedNode* boundNext = nullptr;  // The next node bound to the same index holder or constant bank.
    bool windowFence = false;        // Orders the windows of a large block; it never reaches the block.
    uint32_t fetchCountRound = 0;    // The cycle round in which the clause choice last counted it as fetch work.

    bool IsPlaced() const { return placedCycle != -1; }
    // The latest cycle at which a data reader of the channel is placed, or the node's own.
    int32_t LatestReaderCycle(int channel) const;
};

struct SchedEdge {
    SchedNode* from = nullptr;
    SchedNode* to = nullptr;
    SchedEdgeKind kind = SchedEdgeKind::Data;
    int32_t latency = 1;
    int32_t srcIndex = 0;     // The source of the target instruction that the edge feeds.
    int32_t secondIndex = 0;  // Through a definer's own source: that source.
    ChannelFlags channels = kAllChannels;
    bool fromFetch = false;
};

// Nodes that write channels of one register that a single consumer operand reads.
struct SchedRegGroup {
    ChannelFlags channels;
    std::array<int32_t, 4> membersPerChannel{};
    int32_t reg = -1;
    SchedNode* representative = nullptr;
    ChannelFlags writtenThisCycle = kAllChannels;  // Set = not written.
    int32_t members = 0;
    int32_t cycle = 0x7FFFFFFF;

    void RemoveMember(ChannelFlags mask);
};

// The group being built: the four vector slots, the scalar slot, and further members.
struct SchedGroup {
    std::array<SchedNode*, 5> slots{};
    ArenaVector<SchedNode*> others;

    bool Contains(const SchedNode* node) const;
    bool IsEmpty() const;
    void Clear();
};

// A list of nodes through their own links.
class SchedNodeList {
public:
    bool Empty() const { return head_ == nullptr; }
    SchedNode* First() const { return head_; }
    SchedNode* Last() const { return tail_; }
    int32_t Size() const;
    void Append(SchedNode* node);
    void Prepend(SchedNode* node);
    void InsertAfter(SchedNode* at, SchedNode* node);
    void Remove(SchedNode* node);
    // Takes the node off the list when it is on it.
    void RemoveIfPresent(SchedNode* node);
    SchedNode* PopFront();
    void Reset() { head_ = tail_ = nullptr; }
    bool Contains(const SchedNode* node) const;

private:
    SchedNode* head_ = nullptr;
    SchedNode* tail_ = nullptr;
};

class VliwScheduler {
public:
    VliwScheduler() = default;
    VliwScheduler(const VliwScheduler&) = delete;
    ~VliwScheduler();

    void Run(ScCfg& cfg);

    // Set-up without scheduling: the tables of the pass, for a compile's configuration.
    void Begin(ScCfg& cfg);
    // Moves the entry block's instructions into its only successor, and the exit block's into its only predecessor.
    void FoldEntryAndExit();
    // Takes the registers that the schedule used out of the free set.
    void ReserveRegisters();

    // Preparation.
    void PrepareInsts();
    void ComputeRegLiveness();
    void MarkRegRead(ScInst* def, ChannelFlags channels, ScBlock* block, int phiIndex);
    // Turns a read of the local data share into a read into its return queue and a move from the queue.
    void SplitQueueRead(ScInst* inst);

    // The dependence graph.
    void BuildDag(ScBlock* block);
    void AddSourceEdges(SchedNode* node, ScInst* inst, int j, int k);
    SchedNode* GetOutsideNode(ScInst* inst);
    SchedEdge* NewEdge(SchedNode* from, SchedNode* to, SchedEdgeKind kind, int32_t latency);
    int32_t EdgeLatency(const ScInst& producer, const ScInst& consumer, int srcIndex, SchedEdgeKind kind) const;

    // Updates while scheduling.
    SchedNode* AddNode(ScInst* inst, const SchedNode& model, int32_t earliestCycle);
    void AddDataEdge(SchedNode* from, SchedNode* to, int srcIndex, int secondIndex, ChannelFlags channels);
    void LinkFirstSource(SchedNode* node);
    int32_t ComparePriority(const SchedNode& a, const SchedNode& b) const;

    void ScheduleBlock(ScBlock* block);

    // Block scheduling: the preparation of the block's nodes and the fill of one group after another.
    void FormRegisterGroups();
    void HoldBoundNodes();
    void PackBoundNodes();
    void ReleaseHeldNodesWhenIdle();
    void ReleaseBlockNodes();
    // `fixedOutsideWriters` is the number of outside nodes that write a fixed register.
    void ComputePriorities(int32_t fixedOutsideWriters);
    // Where a target allows only `depthLimit` levels of fetches, the fetch clause size that shares them among the
    // fetches of each depth level (`levels`, from the top; `deepest` is the deepest level met). Sorts `levels`.
    static int32_t ShallowFetchClauseLimit(std::array<int32_t, 4>& levels, int32_t deepest, int32_t depthLimit);
    void ChooseClauseKind(int32_t fetchWork, int32_t fetchChannels, int32_t fetchHeight);

    // The ready lists.
    void ReleaseSuccessors(SchedNode* node);
    void ReleaseNode(SchedNode* node);
    bool IsReady(const SchedNode* node) const;
    void AddToReadyList(SchedNode* node);
    SchedNode* SelectNode(int32_t limit);
    // The choice for a target that packs the channels of a group: the node itself, a copy of part of it or a split-off
    // part of it, taken off `list` when it is placed whole; null when none of them fits the group being built.
    SchedNode* TakeIntoFreeChannels(SchedNode* node, SchedNodeList& list);
    int32_t FindSameCycleProducer(const SchedNode* node, int& channel, int& srcIndex) const;
    bool DestRegisterFree(const SchedNode* node) const;

    // The cycle loop.
    bool ScheduleCycle();
    ScInst* EmitGroup();
    void BindGroupRegisters(SchedGroup& group);
    void MarkFetchesKeptTogether(ScInst* last, bool gradients, bool memory);
    int32_t AdvanceCycle();
    void CountFetchWork(SchedNode* node, int32_t& work, int32_t& channels);
    void DrainLdsQueue();

    // The registers that the schedule keeps when it assigns them itself.
    int32_t FindFreeClauseTemp(OperandKind kind, ChannelFlags channels);
    void AssignValueRegister(SchedNode* node);
    int32_t FindRegisterSpan(ChannelFlags channels, int32_t cycle, int registerClass);
    // Whether the register holds, in one of `channels`, a value that the group placement bound to it and that still
    // has readers to place: a value numbered when its last reader is placed was live across that binding.
    bool HoldsLiveBoundValue(int32_t reg, ChannelFlags channels) const;
    void TakeFreshRegister(SchedNode* node);

    // Placement.
    void PlaceNode(SchedNode* node);
    SchedNode* FoldLdsQueueMove(SchedNode* node, int32_t cycle);
    void CommitNode(SchedNode* node);
    void PlaceUnreadNode(SchedNode* node);
    // Issues a read of the data share as the second word of the read placed last in this cycle, whose entry of the
    // return queue then delivers the node's value in channel y; false leaves the node as it was.
    bool TakeLdsQueueOp(SchedNode* node);
    int32_t PressureDelta(SchedNode* node) const;

    // The bindings of index registers and constant banks, and the moves that break register conflicts.
    void ResetClauseBindings();
    // Constant banks bound per clause.
    void BindConstantLine(SchedNode* read);
    bool ConstantIndexReady(const SchedNode* node) const;
    void RematerializeConstantLine(SchedNode* bank);
    void ResolveConstantWait();
    // The windows of the bank slots, and the slot whose window serves a read once it has been opened or widened.
    std::array<VliwKcacheWindow, 2> BankWindows() const;
    int32_t ChooseBankSlot(std::span<VliwKcacheWindow> windows, const ScInst& read) const;

    // What the fetch clauses and the clause tracker take.
    bool IsFetchClassNode(const SchedNode& node) const;

    // Moves that break the conflicts of fixed registers and read ports.
    SchedNode* NewMoveNode(ScInst* def, WriteMask mask, int32_t earliestCycle, const SchedNode& model);
    void RedirectThroughMove(SchedNode* node);
    SchedNode* SplitRegisterGroup(int32_t limit);
    bool ConsumerSharedWithFixed(const SchedNode* producer, const SchedNode* consumer) const;
    SchedNode* RelieveReadPorts(SchedNode* node);

    // Index registers bound per clause.
    bool IndexWriteFits(SchedNode* node, bool noNewWrite);
    SchedNode* CopyForLateReaders(SchedNode* node, ChannelFlags channels, int32_t slot);
    SchedNode* SelectIndexFallback();
    // Splitting an instruction so that a part of it fills a free slot.
    SchedNode* SplitToFillSlots(SchedNode* node, int kind);
    void MoveChannelToSplit(SchedNode* node, SchedNode* split, int channel);
    void SplitMultiplyAdd(SchedNode* node, SchedNode* split, int channel);
    void SplitDotProduct(SchedNode* node, SchedNode* split, int part, int channel);
    void SplitPairSum(SchedNode* node, SchedNode* split, int part, int channel);
    // The split part's result reaches source `srcIndex` of the rest through a new data edge.
    void JoinSplitPart(SchedNode* split, SchedNode* node, int srcIndex, int channel);
    // The first in-edge of `from` from a fetch, copied onto `to`.
    void CopyFetchInEdge(const SchedNode* from, SchedNode* to);
    void MoveInEdge(SchedEdge* edge, SchedNode* to);
    // The slot class and the same-cycle-read byte of a rewritten node, counted again in the ready statistics.
    void RecountNode(SchedNode* node);

    // Takes the node off whichever of the pass's lists holds it.
    void TakeOffList(SchedNode* node);
    int32_t CurrentClauseKind() const { return clauseKind_; }
    // The previous-group forwarding register that an instruction's result goes to.
    int32_t ForwardingRegisterOf(const ScInst& inst) const;
    int32_t LongestPath() const { return longestPath_; }
    int32_t ResourceBound() const { return resourceBound_; }
    int32_t FetchClauseLimit() const { return fetchClauseLimit_; }

    void NoteClauseStart(SchedNode* node);

    // The instruction's node in the current block, or -1.
    int32_t NodeIndexOf(const ScInst& inst) const;
    // The node of the current block that the instruction is, or null.
    SchedNode* BlockNodeOf(const ScInst& inst) const;
    void SetNodeIndex(const ScInst& inst, int32_t index);

    ArenaVector<SchedNode*>& BlockNodes() { return blockNodes_; }
    ArenaVector<SchedNode*>& OutsideNodes() { return outsideNodes_; }
    BitVector* LiveInRegs(const ScBlock& block) const;
    BitVector* LiveOutRegs(const ScBlock& block) const;
    int32_t RegisterCount() const { return regCount_; }
    int32_t ConstantLineCount() const { return constantLineCount_; }
    int32_t IndexWriteMode() const { return indexWriteMode_; }
    SchedGroup* CurrentGroup() const { return group_; }
    const SchedNodeList& AluReadyList() const { return aluReady_; }
    const SchedNodeList& SetAsideList() const { return setAside_; }
    bool HasClauseTempTables() const { return clauseTemps_[0] != nullptr; }
    // The block's register bookkeeping: registers free within the block, the node whose value each register channel
    // holds, and the cycle up to which it is taken.
    BitVector* BlockFreeRegs() const { return freeRegs_; }
    SchedNode*& LastWriter(int channel, int32_t reg) { return lastWriters_[channel][reg]; }
    int32_t LastWriterLength() const { return lastWriterLength_; }
    int32_t& Reservation(int channel, int32_t reg) { return reservations_[channel][reg]; }
    intptr_t& ClauseTempReservation(int channel, int32_t reg) { return clauseTemps_[channel][reg]; }

    bool boundedWindow = false;
    bool criticalPath = false;
    // The highest registers that the schedule took, per class; -1 for none.
    int32_t highestClass0 = -1;
    int32_t highestClass1 = -1;
    int32_t highestClass0Late = -1;
    int32_t highestClass2 = -1;
    int32_t currentCycle = 1;
    int32_t totalGroups = 0;

private:
    struct BlockRegs {
        BitVector* liveIn = nullptr;
        BitVector* liveOut = nullptr;
    };

    Arena& PassArena() const;
    struct GroupRecord;
    bool KeepGroupRecord(GroupRecord& record) const;
    void MoveConstantReadsEarlier(std::span<VliwKcacheWindow> windows);
    void MoveConstantReadInto(SchedNode* read, ChannelFlags late, const GroupRecord& record);
    static bool ReadsFitWithVectorInScalarSlot(const GroupRecord& record);
    void RemoveLdsEntry(uint32_t index);
    void GrowLastWriters();
    int32_t GeneralRegisterCount() const;
    // Gives the number to the instruction and to every instruction that it reaches through its tied sources, up to a
    // definition whose register was fixed before the block (an input the hardware fills, say), which keeps it.
    void NumberTiedChain(ScInst* inst, int32_t number, bool fixed) const;
    // The next instruction of a tied chain whose number the schedule gives with the chain's, or null.
    ScInst* NextRenamedInChain(const ScInst& at) const;
    ArenaVector<SchedEdge*>* NewEdgeVector();
    void Link(SchedEdge* edge);
    SchedNode* NewNode(ScInst* inst, int32_t index);
    bool InCurrentBlock(const ScInst& inst) const;
    BlockRegs& RegsOf(const ScBlock& block);

    ScCompiler* compiler_ = nullptr;
    ScCfg* cfg_ = nullptr;
    VliwAluGroupChecker* checker_ = nullptr;
    VliwClauseTracker* tracker_ = nullptr;
    ScBlock* block_ = nullptr;
    ArenaVector<SchedNode*> outsideNodes_;
    ArenaVector<SchedNode*> blockNodes_;
    ArenaVector<SchedNode*> ldsOrder_;
    int32_t pressureUnit_ = 0;
    SchedGroup* group_ = nullptr;
    SchedNodeList fetchReady_;
    SchedNodeList aluReady_;
    SchedNodeList waiting_;
    SchedNodeList setAside_;
    std::array<SchedNodeList, 3> splitLists_;
    SchedNodeList heldList_;
    SchedNodeList constantWrites_;
    struct GroupRecord {
        GroupRecord* next = nullptr;
        std::array<bool, 4> vectorFree{};
        bool scalarFree = false;
        bool movable = false;
        int32_t cycle = -1;
        ScInst* last = nullptr;
        // The constants that the group reads, its instructions by slot and the results it may read of the group
        // before.
        VliwGroupConstants constants{};
        std::array<const ScInst*, kVliwSlotCount> slots{};
        VliwForwardedResults previous{};
    };
    GroupRecord* groupRecords_ = nullptr;
    BitVector* freeRegs_ = nullptr;
    int32_t lastWriterLength_ = 0;
    int32_t lastWriterCapacity_ = 0;
    int32_t secondCycle_ = 0;
    int32_t clauseLength_ = 0;
    int32_t clauseKind_ = 1;
    int32_t aluDepth_ = -1;
    int32_t fetchDepth_ = -1;
    int32_t aluWindowBase_ = 0x10000000;
    int32_t fetchWindowBase_ = 0x10000000;
    int32_t aluClauseStart_ = 0;
    int32_t fetchDepthMark_ = -1;
    int32_t fetchCount_ = 0;
    uint32_t fetchCountRound_ = 0;  // Advanced each cycle: the fetch work counted in it.
    int32_t extraChannels_ = 0;
    std::array<SchedNode*, 2> ldsConsumers_{};
    SchedNode* pendingForced_ = nullptr;
    SchedNode* forcedNext_ = nullptr;
    int32_t heldCount_ = 0;
    int32_t longestPath_ = 0;
    int32_t resourceBound_ = 0;
    int32_t fetchClauseLimit_ = 0;
    int32_t aluClauseLimit_ = 0;
    bool budgetVerdict_ = false;
    int32_t highestClass2_ = -1;
    std::array<SchedNode*, 16> indexHolders_{};
    std::array<SchedNode*, 2> bankSlots_{};
    int32_t regCount_ = 0;
    std::array<SchedNode**, 4> lastWriters_{};
    std::array<int32_t*, 4> reservations_{};
    std::array<intptr_t*, 4> clauseTemps_{};
    ScInst* indexWrite_ = nullptr;  // The index-write template that the next new index write uses.
    int32_t indexWriteMode_ = -1;
    int32_t constantLineCount_ = 0;
    std::span<int32_t> constantLines_;
    int32_t fetchTotal_ = 0;
    int32_t fetchTotalFlagged_ = 0;
    int32_t splitCount_ = 0;
    int32_t sameCycleForwards_ = 0;
    ArenaVector<int32_t> nodeIndex_;    // By instruction id.
    ArenaVector<BlockRegs> blockRegs_;  // By block id.
};

// The counter's test for instructions that the fetch clauses issue.
bool IsSchedFetchClass(const ScInst& inst);
// The clause tracker's second class: exports and the instructions that open a clause of their own.
bool IsSchedSecondClass(const ScInst& inst);
// The destination is a register that the schedule may name.
bool WritesSchedRegister(const ScInst& inst);
// Loads an index register, or the index of a constant line.
bool WritesSchedIndexRegister(const ScInst& inst);
bool WritesConstantIndex(const ScInst& inst);
// The constant line of a constant-cache read: the buffer whose window serves it, one counter each while reads wait.
int32_t ConstantLineOf(const ScInst& read);
// Not given a node: phis, and markers without sources.
bool IsUnscheduled(const ScInst& inst);
bool WritesFixedResource(const ScInst& inst);
bool SrcQueueMark(const ScInst& inst, int index);
// The source reads the value from a register again.
void ClearSrcQueueMark(ScInst& inst, int index);

}  // namespace yub::sc
