#pragma once

#include <array>

#include <cstdint>
#include <limits>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/linked_range.h"
#include "support/flag_set.h"

namespace yub::sc {

class BitVector;
class ScCodeGenContext;

enum class BlockKind : uint8_t {
    Simple,
    Entry,
    Exit,
    IfHeader,
    IfHeaderShort,
    IfFooter,
    IfFooterShort,
    LoopHeader,
    LoopFooter,
    PostLoopFooter,
    Break,
    Continue,
    JumpTable,
    JumpTableFooter,
    Call,
    SubrEntry,
    SubrExit,
    InlineFuncEnd,
    Barrier,
    Any,
    Mirror,
};

enum class BlockFlag : uint32_t {
    HasMemoryAccess = 1u << 0,
    WritesGlobalMemory = 1u << 1,
    HasKill = 1u << 2,
    HasTexKill = 1u << 4,
    LoopStructure = 1u << 5,  // A loop's footers, and copies of its header.
    // Of the VLIW emission: an IF header whose then-arm is jumped over when no lane takes it.
    SkipJump = 1u << 7,
    DominatesExit = 1u << 6,  // Runs in every invocation.
    PhisCreated = 1u << 9,
    ConditionFromFetch = 1u << 10,  // An IF that stays a branch because of what its condition is computed from.
    FetchesHoisted = 1u << 11,      // An IF whose arms' fetches move out of it; nothing sinks into it.
    DominatesSubrExit = 1u << 13,   // Runs in every call of its subroutine.
    StartsGroup = 1u << 14,         // Its first instruction opens a new run of groups.
    // Of the VLIW emission: an IF or loop that keeps lane activity in a counter, not on the control-flow stack.
    CounterForm = 1u << 12,
    FeedsFetch = 1u << 15,   // The scheduler's dependence mark.
    FeedsOutput = 1u << 16,  // A position-like output depends on whether it runs.
    BeforeBarrier = 1u << 17,
    HasLds = 1u << 18,            // Holds an LDS operation or a read of the LDS queue.
    NoPixelFlag = 1u << 19,       // Of the VLIW emission: an IF whose jumps do not carry the valid-pixel mark.
    HullCopyOutFirst = 1u << 20,  // The two ends of the code that copies a hull shader's outputs to memory.
    HullCopyOutLast = 1u << 21,
};

// Steps to the next linked instruction, stopping short of the block's markers.
template <ScInst* ScInst::*Link>
struct InstWalk {
    static ScInst* Next(ScInst* inst) {
        do {
            inst = inst->*Link;
        } while (inst->*Link && !inst->IsLinked());
        return inst->*Link ? inst : nullptr;
    }
};
using ForwardInstWalk = InstWalk<&ScInst::next>;
using BackwardInstWalk = InstWalk<&ScInst::prev>;

// The values that the renaming walk defined in a block.
struct BlockVnScope {
    explicit BlockVnScope(Arena& arena) : vnValues(arena), vnValueIds(arena, 4), pendingKeys(arena) {}

    ArenaVector<ScOperand*> vnValues;
    ArenaHashSet<uint32_t> vnValueIds;
    ArenaVector<ScVnKey*> pendingKeys;  // To enter the tables when the block is entered.
};

// A block of the structured control-flow graph. Its instructions lie between two marker instructions. Kinds with data
// of their own derive from it (structured_blocks.h, subroutine_blocks.h); As<T>() gets there.
class ScBlock {
public:
    static constexpr int32_t kUnnumbered = std::numeric_limits<int32_t>::max();

    explicit ScBlock(ScCompiler* compiler, BlockKind kind = BlockKind::Simple);
    // A block of class T in the compile's arena: ScBlock::Create(compiler), ScBlock::Create<ScBreakBlock>(compiler,
    // loop).
    template <typename T = ScBlock, typename... Args>
    static T* Create(ScCompiler* compiler, Args... args) {
        return ArenaOf(compiler).New<T>(compiler, args...);
    }
    ScBlock& operator=(const ScBlock&) = delete;

    // A block of the same kind without instructions or edges. The ends of a program or subroutine, and the blocks
    // of fetch hoisting, give a simple block.
    virtual ScBlock* Clone() const;
    // Hands the block to the code generator's hook for its kind.
    void Emit(ScCodeGenContext& context);

    // Kind.

    BlockKind Kind() const { return kind_; }
    const char* KindName() const;
    bool IsSimple() const { return kind_ == BlockKind::Simple; }
    bool IsEntry() const { return kind_ == BlockKind::Entry; }
    bool IsExit() const { return kind_ == BlockKind::Exit; }
    bool IsIfHeader() const { return kind_ == BlockKind::IfHeader || kind_ == BlockKind::IfHeaderShort; }
    bool IsIfFooter() const { return kind_ == BlockKind::IfFooter || kind_ == BlockKind::IfFooterShort; }
    bool IsShortIf() const { return kind_ == BlockKind::IfHeaderShort || kind_ == BlockKind::IfFooterShort; }
    bool IsLoopHeader() const { return kind_ == BlockKind::LoopHeader; }
    bool IsLoopFooter() const { return kind_ == BlockKind::LoopFooter; }
    bool IsPostLoopFooter() const { return kind_ == BlockKind::PostLoopFooter; }
    bool IsBreak() const { return kind_ == BlockKind::Break; }
    bool IsContinue() const { return kind_ == BlockKind::Continue; }
    bool IsJumpTable() const { return kind_ == BlockKind::JumpTable; }
    bool IsJumpTableFooter() const { return kind_ == BlockKind::JumpTableFooter; }
    bool IsCallBlock() const { return kind_ == BlockKind::Call; }
    bool IsSubrEntry() const { return kind_ == BlockKind::SubrEntry; }
    bool IsSubrExit() const { return kind_ == BlockKind::SubrExit; }
    bool IsInlineFuncEnd() const { return kind_ == BlockKind::InlineFuncEnd; }
    bool IsBarrier() const { return kind_ == BlockKind::Barrier; }
    bool IsAny() const { return kind_ == BlockKind::Any; }
    bool IsMirror() const { return kind_ == BlockKind::Mirror; }

    // The block as a T, or null when it is of another kind.
    template <typename T>
    T* As() {
        return T::IsKindOf(*this) ? static_cast<T*>(this) : nullptr;
    }
    template <typename T>
    const T* As() const {
        return T::IsKindOf(*this) ? static_cast<const T*>(this) : nullptr;
    }
    // The header that a footer, a break or a continue belongs to; null for other kinds.
    virtual ScBlock* StructureHeader() const { return nullptr; }

    bool HasFlag(BlockFlag flag) const { return flags.Has(flag); }
    void SetFlag(BlockFlag flag, bool on = true) { flags.Set(flag, on); }

    // Edges.

    static void AddEdge(ScBlock* from, ScBlock* to);
    static void RemoveEdge(ScBlock* from, ScBlock* to);
    static void SplitEdge(ScBlock* from, ScBlock* to, ScBlock* middle);
    // These two change this block's own list only.
    void ReplacePred(ScBlock* old, ScBlock* replacement);
    void ReplaceSucc(ScBlock* old, ScBlock* replacement);
    // These two move both ends of the edge.
    void RedirectPred(ScBlock* old, ScBlock* replacement);
    void RedirectSucc(ScBlock* old, ScBlock* replacement);
    // Null past the end.
    ScBlock* GetSucc(int index) const { return succs.ValueAt(index); }
    ScBlock* GetPred(int index) const { return preds.ValueAt(index); }
    int NumSuccs() const { return static_cast<int>(succs.Size()); }
    int NumPreds() const { return static_cast<int>(preds.Size()); }
    int SuccIndex(const ScBlock* block) const { return succs.IndexOf(block); }
    int PredIndex(const ScBlock* block) const { return preds.IndexOf(block); }
    // The first that is a simple block, or the entry or exit.
    // The last block of the arm that starts at `first`, over nested IFs and loops: the exit, a break or continue
    // (which sets `endsInJump`), or the block that leads into a footer.
    static ScBlock* FindArmEnd(ScBlock* first, bool& endsInJump);
    ScBlock* FirstSimplePred() const;
    ScBlock* FirstSimpleSucc() const;
    // Takes this block out of the path from `pred` to `succ`.
    void BypassBlock(ScBlock* pred, ScBlock* succ);
    // BypassBlock and Unlink.
    void RemoveBlock(ScBlock* pred, ScBlock* succ);
    // Leaves the container's block list, keeping `prev` and `next`. The edges are the caller's to remove.
    void Unlink();

    // Dominance within a routine, read from the chain of `idom` links, which must be up to date; blocks of two
    // routines have no common dominator.

    bool Dominates(const ScBlock* other) const;
    static ScBlock* CommonDominator(ScBlock* a, ScBlock* b);
    // The innermost IF or loop of the same function that this block lies in.
    ScBlock* EnclosingIfOrLoopHeader() const;

    // Instructions.

    // The linked instructions between the markers. The loop body may unlink or insert instructions, but must not move
    // the current one elsewhere: for that, walk a Snapshot.
    LinkedRange<ScInst, ForwardInstWalk> Insts() const { return LinkedRange<ScInst, ForwardInstWalk>(FirstInst()); }
    LinkedRange<ScInst, BackwardInstWalk> InstsReversed() const {
        return LinkedRange<ScInst, BackwardInstWalk>(LastInst());
    }
    ArenaVector<ScInst*> Snapshot(Arena& arena) const;
    // Null in an empty block.
    ScInst* FirstInst() const { return ForwardInstWalk::Next(headMarker); }
    ScInst* LastInst() const { return BackwardInstWalk::Next(tailMarker); }
    bool IsEmpty() const { return headMarker->next == tailMarker; }

    void AppendInst(ScInst* inst);
    void PrependInst(ScInst* inst);
    // First after the phis.
    void InsertInstAtTop(ScInst* inst);
    void InsertInstAfter(ScInst* position, ScInst* inst);
    void InsertInstBefore(ScInst* position, ScInst* inst);
    // The entry block keeps declarations together at its top; other blocks take none.
    virtual void InsertDeclaration(ScInst*) {}
    // A word that the first block of a program or a subroutine holds for whoever stores one. Other kinds hold none:
    // they read 0 and ignore a store.
    virtual uint32_t GetEntryWord() const { return 0; }
    virtual void SetEntryWord(uint32_t) {}

    // The phis too, without the two markers.
    int CountInsts() const;
    // Without the markers and the phis.
    int CountRealInsts() const;
    int CountAluAndMemoryInsts() const;
    // An equal instruction that the block's cache already holds, or `inst`, which the cache then holds while it has
    // room. Passes that make copies in the block use it to share them.
    ScInst* InternInst(ScInst* inst);
    const ScInst* InstCacheEntry(size_t index) const { return instCache[index]; }
    bool HasMemoryInst() const;
    bool HasSrOrSbiWrite() const;
    bool HasKill() const;
    bool HasUavStore() const;

    // Value numbering.

    // Makes `key` the value's current definition, and notes the value as defined here.
    void PushVnKey(ScOperand* value, ScVnKey* key);
    // Brings back the definitions that those replaced.
    void PopVnKeys();
    // The block's scope, made in the pass arena on first use.
    BlockVnScope& VnScope();

    ScCompiler* const compiler;
    ScCfg* cfg = nullptr;
    const uint32_t id;
    ScBlock* prev = nullptr;  // Neighbours in the container's list; null at its ends.
    ScBlock* next = nullptr;
    FlagSet<BlockFlag> flags;
    bool removed = false;
    int32_t nestLevel = 0;         // The number of loops around the block.
    ScBlock* scopeRoot = nullptr;  // The entry of the program or subroutine that holds the block.

    ScInst* headMarker = nullptr;  // Its source position is the block's.
    ScInst* tailMarker = nullptr;
    ArenaVector<ScBlock*> succs;
    ArenaVector<ScBlock*> preds;

    // Dominator tree.
    ScBlock* idom = nullptr;
    ArenaVector<ScBlock*> domChildren;
    ArenaVector<ScBlock*> domFrontier;
    ScBlock* regionHead = nullptr;
    int32_t domDepth = -1;
    int32_t dfsNumber = kUnnumbered;

    // Working data of the passes. What is held by pointer lives in the pass arena.
    std::array<ScInst*, 32> instCache{};
    uint32_t visitMark = std::numeric_limits<uint32_t>::max();  // Visited when equal to the container's epoch.
    int32_t regionIndex = 0;                                    // Position in the region that is being copied.
    int32_t weight = 0;                                         // Grows with how often the block is expected to run.
    bool reachable = false;
    bool onTakenArm = false;  // The first block of the arm that a constant condition selects.
    BlockVnScope* vnScope = nullptr;
    ArenaVector<ScOperand*>* pendingPhis = nullptr;
    BitVector* useSet = nullptr;
    BitVector* defSet = nullptr;
    BitVector* liveIn = nullptr;  // Of temporaries.
    BitVector* liveOut = nullptr;
    BitVector* instLiveIn = nullptr;  // Of instructions, by id.
    // Of the VLIW register allocation: four bits for each register number, one for each channel.
    BitVector* channelLiveIn = nullptr;
    BitVector* channelLiveOut = nullptr;
    BitVector* channelDefs = nullptr;
    BitVector* instLiveOut = nullptr;

protected:
    // For Clone: takes the position in the program, but no instructions, edges or analysis results.
    ScBlock(const ScBlock& from, BlockKind kind);
    static Arena& ArenaOf(ScCompiler* compiler);
    Arena& GetArena() const { return succs.GetArena(); }
    void Link(ScInst* inst, ScInst* after);
    void TakeTranslationPosition(ScInst* inst) const;

private:
    friend class Arena;

    const BlockKind kind_;
};

// The block that a program or a subroutine starts with.
class ScFunctionEntry : public ScBlock {
public:
    static bool IsKindOf(const ScBlock& block) { return block.IsEntry() || block.IsSubrEntry(); }

    uint32_t GetEntryWord() const override { return entryWord_; }
    void SetEntryWord(uint32_t value) override { entryWord_ = value; }

    uint32_t instTotal = 0;  // The instructions of the whole function.

protected:
    using ScBlock::ScBlock;

private:
    uint32_t entryWord_ = 0;
};

class ScEntryBlock : public ScFunctionEntry {
public:
    explicit ScEntryBlock(ScCompiler* compiler) : ScFunctionEntry(compiler, BlockKind::Entry), declPoint(headMarker) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsEntry(); }

    void InsertDeclaration(ScInst* inst) override;

    ScInst* declPoint;  // The last of the declarations at the top.
};

}  // namespace yub::sc
