#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/containers/bit_vector.h"
#include "compiler/ir/inst_set.h"
#include "compiler/ir/linked_range.h"
#include "compiler/ir/literal.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/rewrite_counts.h"
#include "compiler/ir/scratch_buffers.h"
#include "compiler/ir/shader_decls.h"
#include "compiler/ir/swizzle.h"
#include "compiler/ir/uav_decl_table.h"
#include "compiler/ir/value_table.h"
#include "support/flag_set.h"

namespace yub::sc {

class KeyedMultimap;
class ScBlock;
class IfFooterBlock;
class ScIfHeader;
class ScCompiler;
class ScDebugInfoTracker;
class ScInst;
class ScOpInfo;
class ScVnScope;
class ScVnTables;
class TargetRoot;
struct PhiCopyWork;
class RaGraph;

// The descriptors that a compile made, by opcode (ScCompiler::GetOpInfo). A slot is read only once its bit says it
// was written, so a new container clears a row of bits rather than a pointer for every opcode.
class OpInfoCache {
public:
    explicit OpInfoCache(Arena& arena)
        : written_(static_cast<uint64_t*>(arena.AllocZeroed(kWords, sizeof(uint64_t)))),
          slots_(static_cast<ScOpInfo**>(arena.AllocUnsetArray(kIrOpCount, sizeof(ScOpInfo*)))) {}

    ScOpInfo* Find(IrOp op) const {
        const auto index = static_cast<uint32_t>(op);
        return ((written_[index / 64] >> (index % 64)) & 1) != 0 ? slots_[index] : nullptr;
    }
    void Set(IrOp op, ScOpInfo* info) {
        const auto index = static_cast<uint32_t>(op);
        slots_[index] = info;
        written_[index / 64] |= uint64_t{1} << (index % 64);
    }

private:
    static constexpr uint32_t kWords = (kIrOpCount + 63) / 64;

    uint64_t* written_;
    ScOpInfo** slots_;
};

enum class CfgFlag : uint32_t {
    Translated = 1u << 0,  // New instructions no longer take the current source position.
    Ssa = 1u << 1,
    DefLinked = 1u << 2,      // Sources name their defining instructions.
    ValuesDropped = 1u << 3,  // Sources no longer name value objects.
    PhisEliminated = 1u << 5,
    UseListsKept = 1u << 6,
    UsesReflect = 1u << 7,
    RegistersAssigned = 1u << 9,
    HasSpillSlots = 1u << 10,
    ExportResourcesBound = 1u << 11,
    ChannelLivenessDone = 1u << 12,
    RegisterTaken = 1u << 13,
    LiteralsNumbered = 1u << 14,
    ChannelsNarrowed = 1u << 15,
    OutputDependencesMarked = 1u << 16,
    EmitsInsideIf = 1u << 17,
    EmitsInsideLoop = 1u << 18,
    InputsRelocated = 1u << 19,
    EmitCountVaries = 1u << 20,
    EmitsOnlyInsideLoops = 1u << 21,
    LoopIndexOutsideLoop = 1u << 22,
    MultipleStreams = 1u << 23,
    SparseSchedule = 1u << 24,
    RefactoringAllowed = 1u << 25,  // Only the instructions that are marked as precise must be exact.
    IndexesConstBuffers = 1u << 26,
    RunsFormed = 1u << 27,
    LoadsConstFile = 1u << 28,
    SameOutputForAllEmits = 1u << 29,
    LoopsUnrolled = 1u << 30,
    CallsInlined = 1u << 31,
};

// Where in the IL the translation stands.
struct IlPosition {
    int32_t line = -1;
    uint32_t tokenEnd = 0;
    uint32_t tokenCount = 0;

    uint32_t FirstToken() const { return tokenEnd - tokenCount; }
};

struct BlockListWalk {
    static ScBlock* Next(ScBlock* block);
};

// Blocks in list order. The walk may unlink the block it stands on, and sees the blocks that are added after it.
using BlockRange = LinkedRange<ScBlock, BlockListWalk>;

// Blocks by what they hold: equal when their instructions have the same opcodes, sources and write masks, one by one.
struct BlockShapeHash {
    static uint32_t Hash(const ScBlock* block);
    static bool Equal(const ScBlock* stored, const ScBlock* key);
};

// One shader in the IR: its blocks, its values and what it declares. It lives in the compiler's main arena.
class ScCfg {
public:
    using BlockOrder = std::span<ScBlock* const>;

    explicit ScCfg(ScCompiler& owner);
    ScCfg(const ScCfg&) = delete;
    ScCfg& operator=(const ScCfg&) = delete;

    // Readies an empty container for the translation: the entry and exit blocks, and the tables that the target sizes.
    void Initialize();
    // Empties the block list and the blocks, and drops the values. Nothing goes back to the arena.
    void Destroy();

    TargetRoot& Target() const;
    bool HasFlag(CfgFlag flag) const { return flags.Has(flag); }
    bool IsDefLinked() const { return HasFlag(CfgFlag::DefLinked); }
    bool KeepsUseLists() const { return HasFlag(CfgFlag::UseListsKept); }

    // Between these two, a reader that stops reading an instruction with a long user list leaves the list as it is,
    // and the end takes the noted readers out of every list as their removals one by one would have: a sweep that
    // removes many readers of one value then walks that value's list once, not once for each reader. Nothing may read
    // a user list in between. The notes live in `arena`.
    void BeginUserRemovals(Arena& arena);
    void EndUserRemovals();
    // Takes `user` out of the user list of `def`, or notes that it goes.
    void RemoveUser(ScInst& def, ScInst* user);

    // The block list. Changing it drops the cached orders.

    BlockRange Blocks() const { return BlockRange(firstBlock_); }
    ScBlock* FirstBlock() const { return firstBlock_; }
    ScBlock* LastBlock() const { return lastBlock_; }
    void InsertBlockAfter(ScBlock* after, ScBlock* block);
    void InsertBlockBefore(ScBlock* before, ScBlock* block);
    void AppendBlock(ScBlock* block) { InsertBlockAfter(lastBlock_, block); }
    // The block keeps its own links, so that a walk can go on from it.
    void UnlinkBlock(ScBlock* block);
    int32_t CountBlocks() const;
    // With the two markers of each block.
    int32_t CountInsts() const;
    // Adds each block's instructions to the total of its function.
    void AddBlockInstCounts();

    // The blocks that can be reached from the entry block. Whoever changes an edge must invalidate these.

    BlockOrder GetDfsPreorder();
    BlockOrder GetDfsPostorder();
    BlockOrder GetReverseDfsPreorder();
    void SetDfsPreorder(BlockOrder order);
    void SetDfsPostorder(BlockOrder order);
    void InvalidateBlockOrders();

    // Estimates how often each block runs, from 0 to kMaxBlockWeight. Blocks that have a weight keep it.
    void ComputeBlockWeights();
    // All blocks, heaviest first; kept until the graph changes.
    BlockOrder BuildWeightOrder();
    BlockOrder WeightOrder() const { return weightOrder_; }
    static constexpr int32_t kMaxBlockWeight = 24;

    // The roots are the instructions that stay even when nothing reads their result. Both keep the root flag in step.
    void WorkSetInsert(ScInst* inst);
    void WorkSetRemove(ScInst* inst);
    void AddDependenceRoot(ScInst* inst);
    bool IsSpecialInst(const ScInst* inst);
    // Points source `index` of `inst`, which reads `def`, past the index moves that have left their blocks, to the
    // linked instruction that stands in for them. False when the source stays as it was.
    bool RelinkSrcPastDeadMoves(ScInst* inst, int index, ScInst* def);

    // Tells the client which resource, sampler and channels an image access reads.
    void RecordResourceUse(const ScInst* inst);
    // Tells the client that the resource is read.
    void NoteResourceNumber(int32_t number);

    // The place of an input or output among the stage's parameters, by the way in which the shader names them.
    int32_t InputAttributeIndex(const ScInst& inst) const;

    uint32_t NewMarkEpoch() { return ++markEpoch; }
    uint32_t NewVisitEpoch() { return ++visitEpoch; }
    void ReserveRegNumber(int32_t reg);

    // The register numbers of the VLIW road: the four classes lie one after another, the general registers first.
    void SetRegClasses(const std::array<int32_t, 4>& sizes);
    // Where class `c` ends; -1 for a class that does not exist.
    int32_t RegClassEnd(int c) const { return c >= 0 && c < 4 ? classHi[static_cast<size_t>(c)] : -1; }
    void ReleaseRegNumber(int32_t reg);
    void ReleaseSecondRegNumber(int32_t reg);
    // The highest taken number of the class, from the start of the class; -1 when it has none taken.
    int32_t HighestUsedRegInClass(int c) const;
    int32_t CountUsedRegsInClass0() const;
    // Taken numbers among the registers of all four classes.
    int32_t CountUsedRegNumbers() const;
    // Makes the per-number tables long enough to index `number`.
    void EnsureRegNumberCapacity(int32_t number);
    // A new class-0 temporary of the current attempt.
    int32_t NewExtraRegNumber(RaGraph* graph);
    // A new number of the current attempt that stands for the next free general register, which it takes. Status 3
    // when that register is taken or every general register is.
    int32_t NewFixedRegNumber();
    // Sets up the classes, the bases and the per-number tables before a colouring attempt.
    void InitRegNumbering();
    // The register class of the destination, or -1 when it takes no register.
    int32_t DstRegClass(const ScInst& inst) const;
    // Whether the instruction's destination takes part in the allocation.
    static bool IsAllocationCandidate(const ScInst& inst);
    // Moves the small scratch arrays into registers while the attempt allows it; true when one moved.
    bool PromoteScratchArrays();
    // Keeps the registers that relative addressing reaches alive up to the instructions that read through them.
    void PinRelativeIndexRegisters();
    // Gives every candidate destination its number of the attempt, and sets `numberCount`.
    void NumberAllocationCandidates(bool afterSpill);
    // Marks the values that spill code may compute again where they are read (ScInst::KeepInRegisterTest).
    void MarkKeepInRegisterInsts();
    // After a failed attempt: fixed destinations name their registers again, for the next numbering.
    void RenumberFixedDsts(RaGraph& graph, bool anySpilled, int32_t& budget);
    // The spill array, made on first use at the top of the entry block.
    ScInst* GetSpillBase();
    // The slot of a value in the array of `decl`: its own once it has one, else the lowest free one (status 32 when
    // none is left). A literal names its slot by its first component. Null for anything else.
    ScInst* SpillSlotFor(ScInst& inst, ScInst& decl);
    // The owners of the four channels of a slot of the spill array. A slot number beyond the table abandons the
    // compile as out of registers (status 3).
    std::array<ScInst*, 4>& SpillSlotOwnersOf(int32_t slot);
    // A slot declaration at the top of the entry block; a slot of the spill array is no longer free.
    ScInst* NewSpillSlotInst(const ScInst& decl, int32_t slot);
    // The number of slots that the array of `decl` holds: the spill array's own count, or the size of the program's
    // scratch buffer that `decl` declares.
    int32_t ScratchDeclSize(const ScInst& decl) const;
    void SetScratchDeclSize(const ScInst& decl, int32_t size);
    // Gives the slots in use the numbers 0, 1, ... in the order in which the entry block names them.
    void NumberSpillSlotsDensely();
    // The literals of the constant registers take their final numbers from the target.
    void RenumberConstantLiterals();
    // Chains neighbouring phi copies whose channels follow one another, so that they issue together.
    void ChainPhiCopies();

    ScOperand* NewTemp() { return valueTable->NewTemp(); }
    // Leaves the sources with their defining instructions only, and forgets the value objects and the instructions'
    // value-numbering keys.
    void DropSourceValues();
    // The definition that all temporaries share which are read before they are written.
    ScVnKey* GetDefaultValueKey(ScBlock& block);
    // The dispatch's group counts, and its group dimensions with their product in w, loaded on first use.
    ScOperand* GetGroupCountValue();
    ScOperand* GetGroupSizeValue();

    // An InlineConst literal that holds the channels of `vec` that `swizzle` uses; null when the target has none.
    ScInst* FindLiteralInst(LiteralVec4 vec, Swizzle swizzle);
    // Gives the constants that the driver supplies their registers.
    void RenumberUntypedLiterals();
    // Records in the usage which resources feed channel w of a colour export.
    void CollectExportWResources();
    // Takes apart the IFs whose condition is the same literal in every channel, leaving the arm that runs.
    void FoldConstantIfs();
    // Puts a block holding a copy of the barrier template after the last block, seen from the exit, that reads or
    // writes the LDS.
    void InsertBarrierBlocks();
    // Replaces an IF whose taken arm is decided by that arm. The footer must be empty, and the header must have a
    // simple predecessor.
    void CollapseIf(ScIfHeader* header, IfFooterBlock* footer);
    // Of the VLIW road: makes straight code of the IFs that the target lets go, with selects for the footers' phis.
    void IfConvert();
    // Of the VLIW road, in SSA form with block weights: moves what a loop computes from values of outside the loop to
    // a lighter block above it.
    void HoistLoopInvariants();
    // Leaves SSA form: every edge into a block with phis gets the copies that give the phis' registers their values on
    // that edge, ordered so that no copy overwrites a register that a later one reads.
    void EliminatePhis();
    // The copies of the edge from `block` to its last successor that has several predecessors (its subroutine, for a
    // call).
    void SequencePhiCopies(ScBlock* block, PhiCopyWork& work);
    // Copies the value that `location` holds into register `reg` at the end of `place`, and makes the phi of
    // `dstIndex` read the copy on the edge from `edgeSource`. With `save` the copy becomes that index's location.
    ScInst* EmitPhiCopy(PhiCopyWork& work, int32_t reg, WriteMask mask, bool fixedRegister, uint32_t location,
                        ScBlock* place, ScBlock* edgeSource, bool save, uint32_t dstIndex);

    ScCompiler& compiler;
    Arena& arena;
    FlagSet<CfgFlag> flags;
    IlPosition position;

    ScBlock* entryBlock = nullptr;
    ScBlock* exitBlock = nullptr;
    ScBlock* hsEpilogueBlock = nullptr;
    ArenaVector<ScBlock*> subroutines;  // Their entry blocks, in order of first mention.
    ArenaVector<ScBlock*> continueBlocks;
    ArenaVector<ScInst*> returnPoints;
    ScInst* barrierTemplate = nullptr;
    int32_t barrierBlockCount = 0;
    // The regions of group memory whose size says nothing of what each thread takes (those that are not laid out
    // per thread), which the per-thread local size does not count.
    int32_t localUseCount = 0;
    // Where the VLIW barriers count the waves of a group in: the register of the registers the waves of a group
    // share. The driver loads it before the group starts: x 0, y the group's wave count as a float.
    int32_t barrierCounterReg = 0;
    int32_t phiCount = 0;
    // Of the unroller: the loops that its first run saw, and the loops that its runs before and in SSA form unrolled;
    // the compiler's limit bounds the last count.
    int32_t loopCount = 0;
    int32_t frontEndUnrollCount = 0;
    int32_t ssaUnrollCount = 0;
    int32_t largestUnrolledLoop = 0;  // In instructions, of the loops that were unrolled fully.
    int32_t loweredInstCount = 0;     // The operations among the instructions that have been lowered.
    // Statistics of the structure and SSA passes. The first count of trivial merges is the one that their limit
    // bounds, across every walk of the compile.
    int32_t unreachableBlocksRemoved = 0;
    int32_t unwrappedLoops = 0;
    std::array<int32_t, 2> trivialMergesRemoved{};
    // Of the local rewrites: branches made compares, and phis made moves (the condition was a literal) or selects.
    // The passes that make selects hold the last two to ScLimits::selectRewrites.
    int32_t setCompareConversions = 0;
    int32_t selectsFolded = 0;
    int32_t selectsMade = 0;
    int32_t ifConversionCount = 0;     // IFs made straight code; ScLimits::ifConversions bounds it.
    int32_t redundantPhisRemoved = 0;  // Over every call; ScLimits::phiRemovals bounds it.
    int32_t hoistedInstCount = 0;      // Instructions moved out of loops.
    // Of phi elimination: the id of the first copy it made, the copies of all edges (one for each copy of an edge's
    // parallel copy, wherever it was placed), and those that save a register of a cycle.
    uint32_t firstPhiCopyId = 0;
    int32_t phiCopyCount = 0;
    int32_t phiCycleCopies = 0;
    // Of the VLIW groups: instructions made after the limit take no part in forwarding; the instruction whose reads
    // take a literal slot besides the literals; the copies that forwarded reads were given.
    uint32_t forwardingIdLimit = UINT32_MAX;
    ScInst* extraLiteralInst = nullptr;
    int32_t forwardCopyCount = 0;
    int32_t insertedSourceMoves = 0;  // Moves that the VLIW rewrites put before their readers.

    std::array<uint32_t, 7> codeGenStatistics{};
    // Of the expansion workers of the VLIW optimisation group.
    struct ExpandStatistics {
        int32_t chainsReassociated = 0;
        int32_t doubledAdds = 0;
        int32_t outputWritesMerged = 0;
        int32_t addsFusedToMad = 0;
        int32_t addsFormedToDots = 0;
        int32_t scalesPushed = 0;
        int32_t partialWritesMerged = 0;
        int32_t clampsToSaturate = 0;
        int32_t conversionsUndone = 0;
        int32_t comparesInverted = 0;
        int32_t masksCombined = 0;
        int32_t modifiersPushed = 0;
        int32_t replicatedReadsRematerialized = 0;
        int32_t movesFolded = 0;
        int32_t movesForwarded = 0;
        int32_t fetchesCompacted = 0;
        int32_t operationsReused = 0;
        int32_t operationsRegrouped = 0;
        int32_t instsHoisted = 0;  // Moved up the dominator tree, towards their sources.
    } expandStatistics;

    InstHashSet rootSet;
    ArenaHashSet<ScBlock*, BlockShapeHash> blockShapeSet;
    ArenaVector<ScInst*> dependenceRoots;  // Further roots of the marking of what the outputs depend on.
    uint32_t markEpoch = 0;                // An instruction's mark is the epoch of the last walk that reached it.
    uint32_t visitEpoch = 0;               // The same for blocks.
    int32_t useCountBase = 0;              // Use counts are relative to it, so raising it clears them all.

    OpInfoCache opInfoCache;

    ScValueTable* valueTable;
    ArenaHashMap<int32_t, LiteralValueRef> literalValues;  // The IL's literal registers, by number.
    ArenaVector<ScInst*> literalInsts;                     // Every literal instruction, oldest first.
    ArenaVector<ScInst*> bufferLoadInsts;                  // Every instruction of the BufferLoad class, oldest first.
    std::span<const uint32_t> immediateConstBuffer;
    ScInst* immediateConstBufferInst = nullptr;
    ArenaVector<ScInst*> pRegDecl;  // The declarations of hardware registers, by register.
    std::array<DefaultChannel, kNumChannels> defaultChannelTypes{};
    std::array<DefaultChannel, kNumChannels> interfaceDefaultChannels{};  // The same for all but the temporaries.
    ScInst* sharedZeroInst = nullptr;                                     // See SharedZero.
    ScInst* defaultDef = nullptr;
    BitSet* nonLocalTemps = nullptr;  // By tempIndex: read in some block before that block writes them.
    bool readsMemValue = false;
    ScVnTables* vnTables = nullptr;  // While values are being numbered.
    int32_t rewriteCount = 0;        // Those of the simplifier, which ScLimits::rewrites bounds.
    int32_t rangeRewriteCount = 0;   // The simplifier's rewrites that the known signs of values decided.
    int32_t copiesFolded = 0;        // Which ScLimits::copyFolds bounds.
    int32_t copiesPropagated = 0;
    int32_t foldsWithoutLiteral = 0;  // Constant results that no literal or earlier instruction could hold.
    int32_t constantSplits = 0;       // Instructions split channel by channel down to one that a constant replaced.
    RewriteCounts rewriteCounts;      // Of the VLIW road's rewrites of single instructions, by kind.
    bool hasIndexedLoad = false;      // The renaming walk has met a read of what one loads.
    bool smbReadSeen = false;         // RemoveUnreadSmbWrite's last walk met an indexed register read.
    ScVnScope* vnScope = nullptr;
    bool secondNumbering = false;  // Selects the second of each instruction's two lists of keys.

    ShaderInterface io;
    SpecialExports exports;
    ThreadGroupDecls threadGroup;
    GeometryDecls geometry;
    TessellationDecls tessellation;
    std::span<ScResourceDesc> resourceTable;  // By slot; the last one stands for a dynamically indexed resource.
    int32_t highestResourceNumber = -1;
    UavDeclTable uavDecls;
    ArenaVector<ArenaUavDecl> arenaUavs;
    bool hasOrderedUavAccess = false;
    uint32_t persistentSize = 0;  // In registers.
    // Acknowledged VLIW memory writes are followed by the acknowledgement sequence under the UAV-sync option: set
    // before emission, under that option, when a view write of the program returns a value.
    bool ackSequence = false;
    int32_t sharedRegCount = 0;
    int32_t counterLimit = 0;                // Set where the IL steps the state of the shared registers.
    ArenaVector<uint32_t> constBufferSizes;  // In vectors, by buffer number.

    ScratchBuffers scratchBuffers;
    ScInst* scratchDeclInst = nullptr;  // Of the buffer that spills share.
    int32_t inputScratchBuffer = -1;    // The buffer that receives indexed vertex inputs.
    int32_t scratchBytesUsed = 0;
    int32_t scratchLoweringOffset = -1;
    // The VLIW targets' raw or structured view that global memory holds, from its dword 0; -1 until one is reached.
    int32_t vliwGlobalMemoryView = -1;

    BitSet* freeRegs = nullptr;
    BitSet* secondFreeRegs = nullptr;  // Clear only for the registers of the interface.
    std::array<int32_t, 4> classLo{};
    std::array<int32_t, 4> classHi{};

    // The register numbers of the VLIW allocation. Numbers below `firstNumber` stand for fixed registers, the others
    // for temporaries that the colouring gives a register; the tables are indexed by number.
    int32_t extraBase = 0;
    int32_t tempBase = 0;
    int32_t usedAtInit = 0;
    int32_t firstNumber = 0;
    int32_t numberCount = 0;
    int32_t numberCapacity = 0;
    std::span<int32_t> numberClass;  // -1 where no number is.
    std::span<int32_t> numberReg;    // The register of the number; -1 for a temporary not coloured yet.
    std::span<int32_t> fixedIndex;   // By physical register: its place among the fixed numbers of its class.
    // Where an allocation that colours representatives keeps one: the parent of each number in the union-find of its
    // coalescing. Empty otherwise; a number without an entry stands for itself.
    std::span<int32_t> numberParent;
    RaGraph* raGraph = nullptr;  // Of the current attempt.
    std::array<int32_t, 4> fixedNumberCounts{};
    std::array<int32_t, 4> tempNumberCounts{};
    int32_t allocationStage = 0;
    int32_t allocationAttempts = 0;  // The failed ones.
    int32_t spillSlotCount = 0;
    bool spillSlotsNumbered = false;
    BitSet* freeSpillSlots = nullptr;
    std::span<std::array<ScInst*, 4>> spillSlotOwners;  // The slot instruction of each slot and channel.
    ScInst* spillBase = nullptr;                        // The array that spill slots index.
    int32_t spillBaseSlots = 0;                         // One above the highest slot taken; the count once numbered.
    int32_t spillStores = 0;
    int32_t spilledChannels = 0;
    // Channels of a fetch's or an export's source that stayed in their registers, given to the reader instead from a
    // copy computed again in front of it, or from the constant that their move copied.
    int32_t keptChannelsRecomputed = 0;
    int32_t keptChannelsReadThrough = 0;
    int32_t spillSlotsUsed = 0;
    // Phis outside the footers of IFs and loops keep their registers until one of them finds none.
    bool phisMaySpill = false;
    // Statistics of the allocation.
    int32_t coalescingRound = 0;
    int32_t coalescingRoundLimit = 0;  // Lowered for very large programs and by the build-only mode.
    int32_t coalescedMoves = 0;
    int32_t gatherCopies = 0;
    int32_t insertedCopies = 0;  // Copies that let a tied write between two fixed registers coalesce.
    // Of the target root's own interference and coalescing: the pairs of the last build, the tied writes merged with
    // their tied values, those refused in the last pass, and the pairs of the first build and how later builds differ.
    int32_t interferenceEdges = 0;
    int32_t tiedMerges = 0;
    int32_t rejectedTiedMerges = 0;
    int32_t firstBuildEdges = 0;
    int32_t laterBuildEdgeChange = 0;
    int32_t markedGroups = 0;
    int32_t firstMarkedGroups = 0;
    int32_t markedGroupGrowth = 0;
    int32_t simplifyPasses = 0;
    int32_t keptRegisters = 0;

    KeyedMultimap* instRecords;  // By instruction id; they follow an instruction into its clones.
    ScDebugInfoTracker* debugInfoTracker;

    int32_t deadCodeCounter = 0;
    std::array<int32_t, 32> deadCodeRemovals{};

private:
    void ComputeDfsOrders();
    BlockOrder CopyOrder(BlockOrder order);

    struct UserRemoval {
        uint32_t defId;
        ScInst* def;  // Null once the note has taken its entry.
        ScInst* user;
    };
    Arena* userRemovalArena_ = nullptr;  // While a batch of removals is open.
    ArenaVector<UserRemoval>* pendingUserRemovals_ = nullptr;
    ScBlock* firstBlock_ = nullptr;
    ScBlock* lastBlock_ = nullptr;
    BlockOrder dfsPreorder_;
    BlockOrder reverseDfsPreorder_;
    BlockOrder dfsPostorder_;
    BlockOrder weightOrder_;
    uint32_t rootSetMaxId_ = 0;
};

// What a pinned index move stands for: the pinned write of its register that it reads, or, where that write went to
// another register, what its tied source held. Null when neither does.
ScInst* IndexMoveStandIn(const ScInst& move);

}  // namespace yub::sc
