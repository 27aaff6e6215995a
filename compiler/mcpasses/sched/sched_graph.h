#pragma once

#include <span>

// The records of the instruction scheduler: a region for each block, a node for each instruction, the dependence
// edges between nodes, the use counts of register values, and the small machine model that judges a schedule. All of
// them live in the pass arena and die with it.

#include <array>
#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/bit_vector.h"
#include "compiler/mc/annotation.h"
#include "compiler/mc/block.h"
#include "compiler/mc/inst.h"

namespace yub::sc {

class McSchedRegion;
class ScCompiler;

// Why one node must come after another.
enum class McDepKind : uint8_t {
    Data = 1,        // A register value, a mode setting or the mask that a kill reads.
    ExecRead = 2,    // The execution mask that a vector instruction or s_sendmsg reads.
    Anti = 3,        // A reader before a later writer; loads behind exports and kills.
    Output = 4,      // Two writers of a register; scalar memory before a later VCC writer.
    ExitOrder = 5,   // The last EXEC writer before the exit instructions of a routine's exit block.
    BlockFrame = 6,  // Everything before the terminator; the leading pseudo-operations before everything.
};

// The uses of one register value over the whole function, in two copies: the trial schedules of a block work on
// the working one, and the simulation of each either restores it from the committed one or commits it.
struct McUseCount : McAnnotation {
    uint32_t committedUses = 0;
    uint32_t workingUses = 0;
    bool killedCommitted = false;
    bool killedWorking = false;
    bool liveCommitted = false;
    bool liveWorking = false;
};

class McSchedNode;

struct McSchedEdge {
    McSchedNode* node = nullptr;  // The other end.
    McDepKind kind = McDepKind::Data;
    bool longLatency = false;  // The producer is a load, after allocation.
    bool chain = false;        // Made by region mode to order the readers of a chained value.
    uint16_t latency = 0;
};

// The ready lists that a node can be in.
enum class McReadyClass : uint8_t {
    None = 0,
    KillOrExport = 1,
    VectorMemoryStore = 2,
    DsStore = 3,
    VectorMemoryLoad = 4,
    DsLoad = 5,
    ScalarLoad = 6,
    Other = 7,
};
inline constexpr uint32_t kReadyClassCount = 8;

class McSchedNode : public McAnnotation {
public:
    McSchedNode(McSchedRegion& region, McInst& inst, Arena& arena);

    McSchedRegion* region;
    McInst* inst;
    ArenaVector<McSchedEdge> succs;
    ArenaVector<McSchedEdge> preds;
    uint32_t visitMark = 0;
    uint32_t heightMark = 0;
    int32_t height = -1;
    int32_t index = -1;
    bool scheduled = false;
    bool queued = false;
    McSchedNode* queuePrev = nullptr;
    McSchedNode* queueNext = nullptr;
    McOperand* firstDst = nullptr;
    uint32_t dstDwords = 0;
    uint32_t issueCycle = 0;
    uint32_t cost = 0;
    // What the issue model makes of the instruction, worked out when it first asks.
    mutable uint16_t issueUnits = 0;
    // The ready list of the instruction, worked out when a schedule first asks.
    mutable McReadyClass readyClass = McReadyClass::None;
    // The ready list that the node is in, whose length counts it.
    McReadyClass queuedIn = McReadyClass::None;

    // Region mode only.
    int32_t chainDepth = -1;
    int32_t level = 0;
    int32_t rank = 0;
    ArenaVector<uint32_t>* endingChains = nullptr;  // Chains that end at this node without it joining them.
    int32_t chain = -1;
    int32_t colour = -1;
    BitVector* ancestors = nullptr;
    BitVector* descendants = nullptr;
    bool hasAncestors = false;
    bool hasDescendants = false;

    McReadyClass ClassOf() const;
    // Successor edge `i`, or null past the end.
    const McSchedEdge* SuccAt(uint32_t i) const { return i < succs.Size() ? &succs[i] : nullptr; }
    // The latest issue cycle plus latency of the predecessors; latencies of loads tenfold with `stretchLoads`.
    uint32_t EarliestStart(bool stretchLoads) const;
    bool AllPredsScheduled() const;
    // One side of a new edge, with the latency from the producer, which owns the successor list: both sides of an
    // edge carry the same latency.
    void AddSuccEdge(McSchedNode* other, McDepKind kind, bool markLoad, uint16_t latency);
    void AddPredEdge(McSchedNode* other, McDepKind kind, bool markLoad, uint16_t latency);
    // Region mode: drop the ordering edge that chain building made to or from the node of `other`'s instruction.
    void RemoveChainSuccEdges(const McSchedNode& other);
    void RemoveChainPredEdges(const McSchedNode& other);
    bool HasSuccEdge(const McSchedNode* other, McDepKind kind) const;
    // Writes a scalar register, or a carry that has no place among the destinations.
    bool WritesScalar() const;
};

// Limits of the batching of memory loads, and its state during a schedule.
struct McSchedParams {
    uint32_t vmemBatchLeft = 0;
    uint32_t ldsBatchLeft = 0;
    uint32_t smemBatchLeft = 0;
    // Dwords of loaded values not yet consumed.
    uint32_t vmemOutstanding = 0;
    uint32_t ldsOutstanding = 0;
    uint32_t smemOutstanding = 0;
    uint32_t sinceVmemLoad = 0;  // Instructions since the last vector-memory load.
    uint32_t vmemBatch = 4;
    uint32_t ldsBatch = 4;
    uint32_t smemBatch = 1;
    uint32_t vmemGap = 4;
    uint32_t vmemOutstandingMax = 16;
    uint32_t ldsOutstandingMax = 8;
    uint32_t smemOutstandingMax = 48;
    bool fromRecord = false;  // Set by the client's tuning words.

    void ClearBatches() { vmemBatchLeft = ldsBatchLeft = smemBatchLeft = 0; }
    void ClearCounters() {
        ClearBatches();
        vmemOutstanding = ldsOutstanding = smemOutstanding = sinceVmemLoad = 0;
    }
};

// The last writer of a register, and its readers since.
struct McRegTracker {
    McInst* writer = nullptr;
    ArenaVector<McInst*> readers;

    explicit McRegTracker(Arena& arena) : readers(arena) {}
    void AddReader(McInst* inst);
};

// Trackers by operand kind: one for each register of the register files and of the scratch tokens, one for each
// other kind that is tracked, none for the rest.
class McRegTrackerTable {
public:
    explicit McRegTrackerTable(Arena& arena);

    // Null for a kind that is not tracked.
    McRegTracker* Lookup(int32_t reg, McOperandKind kind);
    void Clear();

private:
    Arena& arena_;
    std::array<ArenaVector<McRegTracker*>, 3> perRegister_;  // Vector, scalar and scratch-token registers.
    std::array<McRegTracker*, 40> single_{};
};

struct McSchedStats {
    uint32_t valuCycles = 0;
    uint32_t vmemCycles = 0;
    uint32_t ldsCycles = 0;
    uint32_t exportCycles = 0;
    uint32_t scalarCycles = 0;
    uint32_t otherCycles = 0;
    uint32_t branchCycles = 0;
    uint32_t smemCount = 0;
    uint32_t smemExtra = 0;
    uint32_t maxVector = 0;
    uint32_t maxScalar = 0;
    uint32_t reserved = 0;
    uint32_t stallCycles = 0;

    // Lower is better. The available registers of 0 take those of the occupancy.
    double Cost(ScCompiler& compiler, bool global, uint32_t occupancy, uint32_t scalarAvail,
                uint32_t vectorAvail) const;
    uint32_t Occupancy(ScCompiler& compiler, uint32_t extraVector, uint32_t minVector, uint32_t extraScalar,
                       uint32_t minScalar) const;
};

// The wait counters and the last writers of special registers, as a schedule is replayed.
class McIssueModel {
public:
    explicit McIssueModel(ScCompiler& compiler);

    void Reset();
    uint32_t WaitFor(uint32_t queue, const McSchedNode* node);
    uint32_t DependenceReady(const McSchedNode* producer);
    uint32_t CounterReady(const McSchedNode* node);
    void RecordIssue(McSchedNode* node, uint32_t completion);

    McSchedNode* lastValuExecWriter = nullptr;
    McSchedNode* lastValuSgprWriter = nullptr;
    McSchedNode* lastSaluExecWriter = nullptr;
    McSchedNode* lastSaluSgprWriter = nullptr;
    McSchedNode* lastSaluM0Writer = nullptr;
    McSchedStats acc;
    uint32_t lastVmemLoadCycle = 0;
    uint32_t lastExportCounterCycle = 0;

private:
    struct Entry {
        McSchedNode* node = nullptr;
        uint32_t readyCycle = 0;
        uint32_t typeBits = 0;
    };
    struct Queue {
        uint32_t limit = 0;
        Entry* entries = nullptr;
        uint32_t count = 0;
    };
    static constexpr uint32_t kVmemQueue = 0, kExportQueue = 1, kLgkmQueue = 2;

    // The queues that an instruction of these units enters, with the type of its entry.
    template <typename F>
    void ForEachQueueOf(uint32_t units, F&& f) const;
    void Push(uint32_t queue, McSchedNode* node, uint32_t ready, uint32_t type);

    ScCompiler& compiler_;
    std::array<uint8_t, 3> limits_{};
    std::array<Entry, 63> entries0_{};
    std::array<Entry, 15> entries1_{};
    std::array<Entry, 15> entries2_{};
    std::array<Queue, 3> queues_{};
};

struct McReadyQueues {
    std::array<McSchedNode*, kReadyClassCount> heads{};
    std::array<uint32_t, kReadyClassCount> lengths{};
};

// A block's nodes and their edges, with the state of the schedule being built.
class McSchedRegion : public McAnnotation {
public:
    McSchedRegion(ScCompiler& compiler, McBlock& block, bool globalPressure, bool postRa, int32_t scalarLimit,
                  int32_t vectorLimit, bool regionMode = false);

    ScCompiler& compiler;
    McBlock* block;
    ArenaVector<McSchedNode*> nodes;
    uint32_t frontIndex = 0;
    ArenaVector<McSchedNode*> roots;
    McRegTrackerTable* trackers = nullptr;
    uint32_t heightEpoch = 0;
    uint32_t count = 0;
    int32_t curScalar = 0;
    int32_t curVector = 0;
    int32_t scalarLimit;
    int32_t vectorLimit;
    ArenaVector<McSchedNode*> schedule;
    McReadyQueues* queues = nullptr;
    McSchedNode* lastScheduled = nullptr;
    McSchedParams* params = nullptr;
    int32_t maxVector = 0;
    int32_t maxScalar = 0;
    uint32_t cycle = 0;
    int32_t liveInVector = 0;
    int32_t liveInScalar = 0;
    bool globalPressure;
    bool postRa;
    McIssueModel* issueModel = nullptr;
    std::array<McSchedStats, 6> trialStats{};
    // Region mode: the chains, their members in order, and the colours (registers) their classes use.
    bool regionMode;
    uint32_t chainCount = 0;
    ArenaVector<ArenaVector<McSchedNode*>*> chains;
    int32_t vectorColours = 0;
    int32_t scalarColours = 0;
    McSchedNode* readyHead = nullptr;

    void ResetQueues();
    // Empties the schedule and starts the pressures from these.
    void BeginSchedule(int32_t scalar, int32_t vector);
    void PlaceNode(McSchedNode* node, bool atEnd);
    void AddRoot(McSchedNode* node) { roots.PushBack(node); }
    void ClearScheduled();
    void BuildGraph();

    bool ScheduleInOrder(bool global);
    bool ScheduleByClass(bool global);
    bool ScheduleByPriority(bool global);
    bool ScheduleByLatency();
    void ComputeHeights();

    // Region mode: chains, their colours, and a schedule that holds a chain back until its colour is free.
    bool ScheduleRegionMode();
    void ColourValueChains();
    void NumberValueChain(uint32_t chain);

    McSchedStats Simulate(bool commit);
    // What a replay does to the use counts, without the replay: without commit it puts the committed ones back, with
    // it it commits those that the schedule left.
    void SettleUseCounts(bool commit);
    double Evaluate(uint32_t occupancy, McSchedStats& stats, bool commit);

private:
    enum class Picker : uint8_t { InOrder, ByClass, ByPriority, ByLatency };
    bool RunListScheduler(Picker picker, bool global);
    void UpdatePressure(int32_t& scalar, int32_t& vector, const McInst& inst);
    void InsertReady(McSchedNode* node, bool byPriority, McReadyClass cls);
    void Unqueue(McSchedNode* node, McReadyClass cls);
    uint32_t QueueLength(McReadyClass cls) const;
    McSchedNode* Head(McReadyClass cls) const { return queues->heads[static_cast<uint32_t>(cls)]; }
    bool ReleaseSuccessors(bool byPriority);
    McSchedNode* PickByClass(bool global);
    McSchedNode* OpenBatch(McReadyClass cls);
    McSchedNode* PickCarryChain();
    McSchedNode* PickEarliest();
    uint32_t IssueCycle(McSchedNode* node, uint32_t current);
    void AddExportOrder(ArenaVector<McSchedNode*>& exports);
    void AddVccBranchOrder();
    void ApplyVccBranchRule(McInst* terminator);
    void ComputeChainDepths();
    void BuildChains();
    uint32_t NewChain();
    void AppendToChain(McSchedNode* node, uint32_t chain);
    void OrderChainRecords();
    void ScheduleChains();
};

// Reorders the instructions inside each block: before register allocation among several heuristics by the cost of a
// simulated schedule, after it between the present order and a latency-driven one.
class McScheduler {
public:
    explicit McScheduler(ScCompiler& compiler);

    void RunPreRa();
    void RunPostRa();

    static void AddDependence(McSchedNode* from, McSchedNode* to, McDepKind kind, bool markLoad);
    static bool IsRegionMode(ScCompiler& compiler);
    static uint32_t EdgeLatency(ScCompiler& compiler, const McSchedNode& producer, const McSchedNode& consumer);

    // The registers that the global plan keeps for the promotion of private memory, and the budgets of the level it
    // chose.
    struct Plan {
        uint32_t reservedScalar = 0;
        uint32_t reservedVector = 0;
        uint32_t scalarBudget = 0;
        uint32_t vectorBudget = 0;
    };
    Plan PlanGlobalPressure();

private:
    void AttachUseCounts();
    void CountUses();
    void ResetUseCounts();
    void MergeExitBlock();
    void MergeEntryBlock();
    void ScheduleBlock(McSchedRegion& region, uint32_t occupancy);
    void Rebuild(McSchedRegion& region, const ArenaVector<McSchedNode*>& order);
    void SinkMerges(const ArenaVector<McSchedNode*>& schedule, ArenaVector<McSchedNode*>& out);

    ScCompiler& compiler_;
    uint32_t lastCycle_ = 1;
    uint32_t sgprLimit_;
    uint32_t vgprLimit_;
    int32_t curScalar_ = 0;
    int32_t curVector_ = 0;
    int32_t maxScalar_ = 0;
    int32_t maxVector_ = 0;
    bool globalPressure_;
};

// The global plan's cost of one occupancy level: without the reservation for the promotion of private memory, and
// with it when `considered` (every block has a trial that leaves room for it) and `withReservation` (one does).
struct McLevelCost {
    uint32_t level = 0;
    double cost = 0;
    double costWithReservation = 0;
    bool considered = false;
    bool withReservation = false;
};
struct McLevelChoice {
    uint32_t level = 0;  // 0 when no level was weighed.
    bool promoted = false;
};
// The level of lowest cost, levels ascending; a higher level within a thousandth of the best cost so far is preferred.
// The first level that keeps the reservation is taken whatever its cost, and from then on such levels compete by their
// costs with it; a considered level without a fitting trial is passed over.
McLevelChoice ChooseOccupancyLevel(std::span<const McLevelCost> levels);

// Whether the instruction must keep its order with exports: kills, and position exports unless they may go late.
bool OrdersWithExports(ScCompiler& compiler, const McInst& inst);
// A copy whose source and destination are the same registers.
bool IsIdentityCopy(const McInst& inst);
// Keeps the ancestor and descendant sets of region mode closed for a new edge from `a` to `b`.
void PropagateReach(McSchedNode& a, McSchedNode& b);
// A merge into a wide vector that several readers take apart.
bool IsWideMergeFanOut(const McSchedNode& node);

}  // namespace yub::sc
