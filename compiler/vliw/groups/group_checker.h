#pragma once

// The model of the ALU group being formed and of the clause it belongs to. A group has four vector slots, one per
// channel, and a scalar slot; groups make up clauses of at most 128 slots. The group formation asks CanAdd whether an
// instruction may join (a test that leaves the group as it was), then Add, and CloseGroup to end the group.
//
// The checker decides slot assignment, scalar-slot eligibility, the index-register and LDS rules, the constant and
// literal limits and the register read ports with their bank swizzles. Between groups it keeps the clause's slot
// count and the previous group's results, which the next group reads without a register read.

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/ir/swizzle.h"
#include "compiler/vliw/groups/group_constants.h"
#include "compiler/vliw/groups/kcache_windows.h"
#include "compiler/vliw/groups/read_ports.h"

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScCompiler;
class ScInst;
class VliwTarget;
struct SchedGroup;
struct SchedNode;
class VliwScheduler;

// How many slots of a group an instruction takes.
enum class VliwUnitUse : uint8_t {
    WholeGroup = 0,
    NoSlot = 1,
    ScalarOnly = 2,
    FourSlots = 3,
    ChannelSlots = 4,  // The vector slots of its written channels, or the scalar slot for one channel.
    ChannelPair = 5,
    SlotX = 6,  // LDS operations.
};

// Which unit an instruction's work falls to, for the scheduling counts.
enum class VliwUnitKind : uint8_t { None = 0, Vector = 1, Scalar = 2, Both = 3 };

struct VliwGroupSummary {
    std::array<bool, 4> vectorFree{};
    bool scalarFree = false;
    // Every occupied vector slot holds an instruction that could go to the scalar slot.
    bool allScalarCapable = false;
};

// Whether the formation relieves register pressure, from four counts of the scheduling state.
bool VliwPressureModel(int32_t a1, int32_t a2, int32_t a3, int32_t a4);

// An ordering between a producer and a consumer beyond that of their values.
enum class VliwDependence : uint8_t {
    None = 0,
    BufferSelect = 1,   // An address-register load that selects a constant buffer: no wait.
    ReturnBuffer = 4,   // A read of the return buffer must wait for its load.
    IndexRegister = 5,  // An index-register load, or an LDS read, must be issued a group ahead.
};

class VliwAluGroupChecker final : public VliwKcacheSharing {
public:
    static constexpr int32_t kClauseSlots = 128;
    static constexpr int kScalarSlot = kVliwScalarSlot;
    static constexpr int kSlotCount = kVliwSlotCount;

    VliwAluGroupChecker(ScCompiler& compiler, VliwTarget& target);

    void SetForwarding(bool on) { forwardingEnabled_ = on; }
    // The word of the group formation that the checker hands to the target's hazard test with each instruction that
    // it adds.
    uint32_t SetModeWord(uint32_t word) {
        modeWord_ = word;
        return word;
    }
    // Whether the target reported a hazard for an instruction of the group being formed. A group with a hazard takes
    // two more slots of its clause, and the next group reads none of its results directly.
    bool GetFlagByte() const { return scalarHazard_; }
    // The block being scheduled, as the scheduler last said; the checker keeps it, and judges nothing by it.
    void SetBlock(const ScBlock* block) { block_ = block; }
    const ScBlock* Block() const { return block_; }
    // Results may not go through the previous-group forwarding registers.
    bool NoForwarding() const { return !forwardingEnabled_; }
    // The result of this instruction does not reach the next group through a forwarding register.
    bool BlocksForwarding(const ScInst& inst) const;
    // Ends both the group and the clause.
    void ResetGroup();
    bool CanAdd(ScInst& inst);
    void Add(ScInst& inst);
    void Remove(const ScInst& inst);
    void CloseGroup();
    // Puts the instruction into the slots that it takes in a group.
    void OccupySlots(ScInst& inst, std::array<ScInst*, kSlotCount>& slots) const;
    // The results of a group in these slots that the next group may read without a register read.
    VliwForwardedResults ForwardedResults(const std::array<ScInst*, kSlotCount>& slots) const;
    // Whether the reads of the formed group that starts at `first` still find their ports when `dropped`, of the
    // group before it, is taken out of the code: its readers then read a register where they read its result directly.
    bool ReadsFitWithoutForwarding(ScInst& first, const ScInst& dropped) const;
    // Whether the reads of the formed group that starts at `first` find their ports with no result of the group before
    // it read directly, as at the start of a clause.
    bool ReadsFitAtClauseStart(ScInst& first) const;
    // False when the group cannot take any more: no slot is free, or its constants cannot all become literals.
    bool GetGroupSummary(VliwGroupSummary& summary) const;

    bool HasRoomFor(int32_t slots) const { return clauseSlotCount_ + 2 * ldsQueueDepth_ + slots <= kClauseSlots; }
    void AddSlots(int32_t slots) { clauseSlotCount_ += slots; }
    bool StartsNewClause() const { return lastAddedIsAlu_ && clauseSlotCount_ == 0; }
    void ForceClauseBreak() { forceClauseBreak_ = true; }
    bool IsGroupFull() const;
    bool IsGroupEmpty() const;
    int32_t ClauseSlotCount() const { return clauseSlotCount_; }
    int32_t LdsQueueDepth() const { return ldsQueueDepth_; }
    const ScInst* Slot(int slot) const { return slots_[slot]; }
    const ScInst* PreviousVector(int channel) const { return prevVector_[channel]; }
    const ScInst* PreviousScalar() const { return prevScalar_; }
    const VliwGroupConstants& Constants() const { return constants_; }
    // Whether a group that reads `constants` can also read `channels` of the constant that `def` writes.
    bool AdmitsConstantChannels(const VliwGroupConstants& constants, const ScInst& def, ChannelFlags channels) const;
    void ReserveLiterals(int32_t count) { constants_.reservedLiterals = count; }

    // Constant buffers that the client lets share constant-cache windows.
    bool SharesKcacheWindows() const override;
    bool KcacheBanksMayShare(int32_t a, int32_t b) const override;

    VliwUnitUse InstUnitClass(const ScInst& inst) const;
    VliwUnitKind UnitKind(const ScInst& inst) const;
    bool IsScalarCapableVectorOp(const ScInst& inst) const;
    bool IsChannelPairOp(const ScInst& inst) const;
    bool CanIssueInScalarSlot(const ScInst& inst) const;
    // Work that may go to either unit.
    bool IsFlexibleUnit(const ScInst& inst) const;
    // The depth of the group formation's lookahead queue and its second limit, as the client sets them.
    int32_t GetQueueDepth() const;
    int32_t GetQueueLimit() const;
    // A twelfth of the registers that the client gives a wave of the shader.
    int32_t RegisterBudgetShare() const;
    // Whether the vector unit's counted work exceeds the scalar unit's by more than the work that may go to either:
    // this checker says it never does.
    static constexpr bool IsOverBudget() { return false; }
    // Stores 0 through `out` and returns it.
    static int32_t& ClearOut(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t& out, int32_t /*d*/) {
        out = 0;
        return out;
    }

    // The first channel of a run of free vector slots, among the allowed ones, in which the instruction fits; its own
    // channel when only the scalar slot takes it, which then gets the instruction's scalar-slot flag; -1 when none.
    int FindSlotRun(ScInst& inst, std::array<bool, 4> allowed);
    // How many of a dot product's pairs are left when the trailing pairs that add nothing are dropped; 0 where the
    // product cannot be shortened.
    static int ReductionExtent(const ScInst& inst);
    // The float value that source `src` gives at `position` where it reads an inline literal: the component that its
    // swizzle selects there, with its modifiers. Nothing for any other source.
    static std::optional<float> InlineFactorAt(const ScInst& inst, int src, int position);

    // Makes every instruction of the shader encodable on its own, before its groups are formed.
    void LegalizeShader(ScCfg& cfg);
    // True when one of the rewrites that count was made.
    bool LegalizeInst(ScInst& inst);

    // The instruction that the formation puts between groups: `inst` switched to the separator's opcode, or a new
    // one when it is null. `exclusive` asks for the one that keeps its group to itself, `scalar` for the one of the
    // scalar slot.
    ScInst* NewGroupSeparator(ScInst* inst, bool exclusive, bool scalar, bool alternate);

    // Rewrites a dot product of two, three or four components into the form of eight sources, one pair of factors for
    // each slot. Its readers keep reading it.
    void WidenDotProduct(ScInst& inst);
    // A multiply, or multiply-add, of one product of a dot product that the current group accepts, in no block; null
    // when none fits. `pair` and `channel` tell which product it computes and where.
    ScInst* ExtractDotProductTerm(ScInst& inst, int& pair, int& channel);

    // The scheduling counts of the work that waits for each unit.
    struct UnitCounts {
        int32_t vector = 0;
        int32_t scalar = 0;
        int32_t either = 0;
        std::array<int32_t, 4> channel{};
    };
    const UnitCounts& Counts() const { return counts_; }
    void CountInst(const ScInst& inst, int32_t sign = 1);
    void ClearCounts() { counts_ = {}; }
    // Whether a released node is classified again, in case its unit changed while it waited; these chips never
    // change it.
    bool ReclassifiesReady() const { return false; }
    // Whether an index write that fits is placed at once, ahead of the ready list; not on these chips.
    bool PlacesIndexEarly() const { return false; }
    // The register count that stands for one unit of register pressure.
    int32_t PressureUnit() const;

    // Channel placement of scheduler nodes.

    // Whether the node's result may move to another channel.
    bool CanRelocateNode(const SchedNode& node) const;
    // Clears the channels that the node's readers cannot take it in.
    static void RestrictChannels(const SchedNode& node, std::array<bool, 4>& allowed);
    // Makes the node's instruction write from `channel` on, with its own and its readers' swizzles following.
    void MoveNodeToChannel(SchedNode& node, int channel);
    // The channel for the node's instruction among the allowed ones, or -1; a node that may move takes the lowest
    // free channel where its own is taken.
    int ChooseChannel(SchedNode& node, std::array<bool, 4> allowed);
    // Moves the node to the channel that it may take, or gives null.
    SchedNode* PlaceNode(SchedNode& node, std::array<bool, 4> allowed);
    // Moves the node to `channel` when its readers allow it there, the slot is free and the group takes it there; a
    // node that may not move only passes in its own channel.
    bool TryPlaceInChannel(SchedNode& node, int channel);
    // Turns the first node's read of the data share into one read of two words, the second node's address giving
    // channel y, when the clause has room and the group still takes it; false leaves the first read as it was.
    bool TryFuseLdsRead(SchedNode& first, SchedNode& second);
    // Issues the node's read of the data share as the second word of the queue entry's read, when the node's readers
    // may take their value beside the entry's other readers.
    bool PairQueueOps(SchedNode& entry, SchedNode& node);
    // Moves a register result of one channel, or of a channel pair, to the position whose channels hold the fewest
    // placed results, or, when products forward within a group, to the side of the group that its chained reader or
    // producer leaves free; and counts it there. Nodes whose channel is fixed are left as they are.
    void AssignChannel(SchedNode& node);
    // How many results each channel holds, of the nodes counted and placed so far in the block.
    const std::array<int32_t, 4>& ChannelCounts() const { return counts_.channel; }
    // The cycles that the counted work takes at least, four vector slots working beside one scalar slot.
    int32_t EstimateCycles() const;
    // The cycles left after a node whose remaining work is w1, w2 and w3.
    int32_t RemainingCycles(int32_t w1, int32_t w2, int32_t w3) const;
    // How urgent work of this unit is, given which unit the counted work is bound by.
    int32_t NodeUnitPriority(const ScInst& inst) const;
    // Whether the scheduler should relieve register pressure rather than shorten the schedule of a block, that is
    // look no further than WindowSize nodes past the oldest ready one: from the most fetches side by side at one
    // level, the longest path, the resource bound, the registers written outside the block and the plain fetches.
    bool PrefersPressureRelief(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5) const;
    // The pressure below which shaders of the stages other than pixel and geometry keep to the shorter schedule.
    int32_t GetSlotLimit() const { return 91; }
    // The block-level answers that the list scheduler asks for.

    int32_t WindowSize() const { return 60; }
    // The cycles after a placed value that a move of it waits.
    int32_t ExtraLatency() const { return 1; }
    // The fetch-clause limit that goes with the bounded window.
    int32_t WindowClauseLimit() const { return 4; }
    // The clause was ended by an instruction that must close it, and no read of the local data share is in flight.
    bool WantsFetchClause() const { return clauseBroken_ && ldsQueueDepth_ == 0; }
    // Places a node whose channels may move: in a run of free slots of the channels that neither the scheduler's
    // record of the node's register nor the readers of that register still hold, or, for an instruction of several
    // channels that does not fit whole, one of its channels as a copy of its own. Returns the node, the copy's new
    // node (already among the block's nodes), or null when neither fits.
    SchedNode* PlaceNodeSplitting(SchedNode& node, VliwScheduler& scheduler);
    // Enters a placed node into the scheduler's group record: work of no unit, and instructions that write no
    // channel, onto the list of members that take no slot; fetches, whole-group work and the data-share operations
    // into slot x; scalar-slot work into the scalar slot; any other instruction into the slot of its first written
    // channel, or into the scalar slot (marked as issued there) when a member already writes one of its channels.
    void InsertIntoGroupList(SchedNode& node, SchedGroup& group) const;
    // The vector channels that the members of the group record's slots write: all four beside a four-slot
    // instruction, x for a data-share operation.
    ChannelFlags OccupiedChannels(const SchedGroup& group) const;
    // Takes a free slot for the node, in one of the channels of `channels` when it may move there; all channels when
    // `channels` is empty. Null when none is free.
    SchedNode* ReserveSlot(SchedNode& node, ChannelFlags channels);

    // The instruction may read a value of the return queue of the local data share itself, in place of a move.
    bool ReadsLdsQueueDirectly(const ScInst& inst) const;

    // The instruction that loads an index register for an index-register writer: `current` when there is one, else a
    // new move to the address register, in no block.
    ScInst* IndexWriteTemplate(ScInst* current);

    // Whether a clause of `total` slots with `fetches` fetch slots over `groups` groups fits the clause tables; the
    // scheduler asks it whether the groups so far leave room for the plain and flagged fetches of the shader.
    static bool FitsClauseTable(int32_t total, int32_t fetches, int32_t groups);
    // Whether a special dependence of `consumer` on `producer` holds the two apart; `code` is then the cycles from
    // the producer's group to the consumer's. An address-register load read by a buffer select writes its code and
    // answers false; a pair with no special dependence leaves `code` as it was.
    static bool SpecialDependencyCode(const ScInst& producer, const ScInst& consumer, VliwDependence& code);

private:
    bool IndexRegisterCompatible(const ScInst& inst) const;
    // Whether AssignChannel may move the node: a register result of the ALU whose channel neither it nor its readers
    // fix.
    bool MayAssignChannel(const SchedNode& node) const;
    // The consumer streams its value out through an entry of the stream-out list, which fixes the value's channel.
    bool KeepsStreamOutChannel(const ScInst& consumer) const;
    // The position that forwarding a product within its group asks for, given the cost of each position; -1 for none.
    int PairingPosition(const SchedNode& node, const std::array<int32_t, 4>& cost) const;
    // Runs with the instruction already in the slots it would take; with `restore`, the constant counts are put back.
    bool CheckOperands(const ScInst& inst, bool restore);
    void Occupy(ScInst* inst, int first, int last);
    // The vector slots of a channel-pair instruction.
    static void PairRange(const ScInst& inst, int& first, int& last);
    bool PassesInSlots(ScInst& inst, int first, int last);
    // In the slots of the channels, which need not follow each other.
    bool PassesInChannels(ScInst& inst, ChannelFlags channels);

    ScCompiler& compiler_;
    VliwTarget& target_;

    UnitCounts counts_;
    const ScBlock* block_ = nullptr;
    bool forwardingEnabled_ = true;
    std::array<const ScInst*, 4> prevVector_{};
    const ScInst* prevScalar_ = nullptr;
    bool hasExclusiveOp_ = false;
    int32_t indexClass_ = 0;
    const ScInst* indexDef_ = nullptr;
    bool hasLdsOp_ = false;
    bool lastAddedIsAlu_ = false;
    int32_t clauseSlotCount_ = 0;
    bool forceClauseBreak_ = false;
    bool clauseBroken_ = false;
    int32_t ldsQueueDepth_ = 0;
    uint32_t modeWord_ = 0;
    bool scalarHazard_ = false;
    // A hazard of the group before, which an instruction of this one that the target's second test names takes on.
    bool prevScalarHazard_ = false;
    std::array<ScInst*, kSlotCount> slots_{};
    VliwGroupConstants constants_;
};

// The channels whose slots an instruction's words take: those it writes, or, for a move that writes none, those its
// source reads (its words read them with their writes off).
ChannelFlags VliwWordChannels(const ScInst& inst);

// The special-register class of an operand kind: 0 for none; an index class has its low four bits 2, or is kArClass.
int32_t VliwSpecialClassOf(uint32_t kind);
bool VliwIsIndexClass(int32_t code);
// The classes of the float constants read through the address register or the loop index.
bool VliwIsConstIndexClass(int32_t code);

}  // namespace yub::sc
