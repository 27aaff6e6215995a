#pragma once

// What the register allocator knows of each instruction, block and routine. All of it lives in the pass arena.
//
// Values are counted in units, one for each dword: a value of n dwords with number v has units v to v + n - 1 of its
// file. The units of physical registers are their numbers.

#include <bit>
#include <memory>
#include <optional>
#include <type_traits>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/sparse_bit_set.h"
#include "compiler/mc/block.h"
#include "compiler/mcpasses/regalloc/reg_file.h"

namespace yub::sc {

struct McRaDstConstraint {
    enum class Kind : uint8_t { None, FixedRegister, TiedToSource, PrefersSource };

    Kind kind = Kind::None;
    RegFile file = RegFile::None;  // This and reg of a FixedRegister.
    // The liveness sets follow it: it is a physical register, or read outside its block.
    bool tracked = false;
    uint8_t alignment = 0;  // In registers (2 or 4); 0 for none.
    uint32_t reg = 0;
    uint32_t source = 0;

    void FixTo(RegFile fixedFile, uint32_t fixedReg);
    void TieTo(uint32_t src);
    // Gives way to a fixed register or a tie.
    void Prefer(uint32_t src);
};

enum class RaFlag : uint32_t {
    ScalarOperands = 1u << 0,
    VectorOperands = 1u << 1,
    Rematerialised = 1u << 2,
    Pinned = 1u << 3,  // Its results are not to be spilled.
    ScratchReload = 1u << 4,
    NoRegisterDst = 1u << 6,  // The assignment gives its destinations no registers.
    Kept = 1u << 7,           // Stays although nothing reads its results.
    BranchJoin = 1u << 9,     // A phi of the values that its predecessors' terminators define.
    SpillCode = 1u << 10,
    CalleeSaveCode = 1u << 11,
    StackValue = 1u << 12,  // Defines the routine's stack pointer.
    InMergeList = 1u << 13,
    PinnedInVectorFile = 1u << 14,  // Its vector results are not to be spilled.
};

// What spill code moves.
struct McRaSpillRecord {
    int32_t unit = -1;
    int32_t slot = -1;
};

class McRaInstInfo : public McAnnotation {
public:
    // Besides a register, a location may be one of these.
    static constexpr int32_t kUnassigned = -1;
    static constexpr int32_t kSpillTemp = -2;
    static constexpr int32_t kMergeReloadTemp = -3;

    explicit McRaInstInfo(Arena& arena);

    bool Has(RaFlag flag) const { return flags.Has(flag); }
    bool HasFileOperands(RegFile file) const {
        return file != RegFile::None && Has(file == RegFile::Scalar ? RaFlag::ScalarOperands : RaFlag::VectorOperands);
    }
    // Its results of the file are not to be spilled.
    bool IsPinnedIn(RegFile file) const {
        return Has(RaFlag::Pinned) || (file == RegFile::Vector && Has(RaFlag::PinnedInVectorFile));
    }

    // These two start afresh, from the instruction as it is now.
    void BuildDstConstraints(McInst& inst);
    void BuildSrcMarks(const McInst& inst);
    // Follows a change of a destination's kind or size, and keeps its constraint.
    void DescribeDst(uint32_t dst, const McOperand& operand);

    McRaDstConstraint& Constraint(uint32_t dst = 0) { return constraints_.At(dst, arena_); }
    bool IsSourceTied(uint32_t src) const;

    // Where the spiller has put each destination.
    int32_t Location(uint32_t dst) const {
        return locations_ && dst < locations_->Size() ? (*locations_)[dst] : kUnassigned;
    }
    void SetLocation(uint32_t dst, int32_t location);
    void ClearLocations() {
        if (locations_) {
            locations_->Clear();
        }
    }

    // The dwords of its destinations that nothing reads.
    void MarkDeadDstDword(uint32_t dst, uint32_t dword) { deadDsts_.Set(dst, dword, arena_); }
    bool IsDstDwordDead(uint32_t dst, uint32_t dword) const { return deadDsts_.Test(dst, dword); }
    void ClearDeadDsts() { deadDsts_.Clear(); }

    // The dwords of its sources that it is the last to read.
    void MarkDyingSrcDword(uint32_t src, uint32_t dword) { dyingSrcs_.Set(src, dword, arena_); }
    void ClearDyingSrcDword(uint32_t src, uint32_t dword) { dyingSrcs_.Reset(src, dword); }
    bool IsSrcDwordDying(uint32_t src, uint32_t dword) const { return dyingSrcs_.Test(src, dword); }
    // Whether any dword of the source is marked: the walks pass over the others without following them to their
    // definitions.
    bool AnySrcDwordDying(uint32_t src) const { return dyingSrcs_.Any(src); }
    // Its first `dwords` dwords.
    void ClearDyingSrcDwords(uint32_t src, uint32_t dwords) { dyingSrcs_.ResetFirst(src, dwords); }
    void ClearDyingSrcs() { dyingSrcs_.Clear(); }

    // The sources whose registers no destination may take.
    void MarkKeepThroughDef(uint32_t src) { keptSrcs_.Set(src, 0, arena_); }
    bool IsKeepThroughDef(uint32_t src) const { return keptSrcs_.Test(src, 0); }
    // False only where no source is kept: the walks then need not ask each one.
    bool MayKeepThroughDef() const { return !keptSrcs_.Untouched(); }

private:
    // A row of elements by operand that holds its first N within the record itself: most instructions have few
    // operands, and their marks and constraints then lie beside the rest of the record instead of in blocks of their
    // own. It grows as an arena vector does, in the arena that the caller names (the record keeps it once, for all its
    // rows); an element past the end reads as a value-initialised one. Once it has grown, the room of the first N
    // holds the pointer to the block instead.
    template <typename T, uint32_t N>
    class Row {
    public:
        static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);

        Row() = default;
        Row(const Row&) = delete;
        Row& operator=(const Row&) = delete;

        uint32_t Size() const { return size_; }
        T* begin() { return Data(); }
        T* end() { return Data() + size_; }
        const T* begin() const { return Data(); }
        const T* end() const { return Data() + size_; }
        T& operator[](uint32_t index) {
            YUB_ASSERT(index < size_);
            return Data()[index];
        }
        // The arena is read only when the row grows: the record keeps its pointer on a line that most walks leave.
        T& At(uint32_t index, Arena* const& arena) {
            if (index >= size_) [[unlikely]] {
                ExtendThrough(index, arena);
            }
            return Data()[index];
        }
        T ValueAt(uint32_t index) const { return index < size_ ? Data()[index] : T{}; }
        void Clear() { size_ = 0; }

    private:
        bool Grown() const { return capacity_ > N; }
        T* Data() { return Grown() ? room_.block : room_.inline_; }
        const T* Data() const { return Grown() ? room_.block : room_.inline_; }

        [[gnu::noinline]] void ExtendThrough(uint32_t index, Arena* const& arenaOfRecord) {
            Arena& arena = *arenaOfRecord;
            if (index >= capacity_) {
                if (index >= uint32_t{1} << 30) {
                    arena.Owner().OutOfMemory();
                }
                const uint32_t capacity = std::bit_ceil(index + 1);
                T* block = static_cast<T*>(arena.AllocUnsetArray(capacity, sizeof(T)));
                std::uninitialized_copy(begin(), end(), block);
                room_.block = block;
                capacity_ = capacity;
            }
            for (T* data = Data(); size_ <= index; ++size_) {
                ::new (data + size_) T{};
            }
        }

        uint32_t size_ = 0;
        uint32_t capacity_ = N;
        // The elements are made as the row grows over them.
        union Room {
            Room() {}
            T inline_[N];
            T* block;
        } room_;
    };

    // A set of dwords of operands, which grows with the instruction. The first 32 dwords of every operand share one
    // flat row of words, one word an operand; the rest, which few operands have, are kept apart, a row an operand.
    template <uint32_t N>
    class DwordMarks {
    public:
        void Set(uint32_t operand, uint32_t dword, Arena* const& arena) {
            if (dword < 32) [[likely]] {
                first_.At(operand, arena) |= 1u << dword;
            } else {
                RestOf(operand, dword, *arena) |= 1u << dword % 32;
            }
        }
        // A word past the end reads as zero already, so clearing a bit there adds no word.
        void Reset(uint32_t operand, uint32_t dword) {
            if (dword >= 32) [[unlikely]] {
                ResetRest(operand, dword);
            } else if (operand < first_.Size()) {
                first_[operand] &= ~(1u << dword);
            }
        }
        bool Test(uint32_t operand, uint32_t dword) const {
            if (dword >= 32) [[unlikely]] {
                return TestRest(operand, dword);
            }
            return first_.ValueAt(operand) >> dword & 1;
        }
        bool Any(uint32_t operand) const {
            return first_.ValueAt(operand) != 0 || (rest_ && operand < rest_->Size() && AnyRest(operand));
        }
        // Dwords 0 to count - 1.
        void ResetFirst(uint32_t operand, uint32_t count) {
            if (operand < first_.Size() && count != 0) {
                first_[operand] &= count >= 32 ? 0u : ~0u << count;
            }
            if (count > 32) [[unlikely]] {
                ResetRestThrough(operand, count);
            }
        }
        void Clear();
        // No mark has ever been set since the record was made.
        bool Untouched() const { return first_.Size() == 0 && !rest_; }

    private:
        uint32_t& RestOf(uint32_t operand, uint32_t dword, Arena& arena);
        void ResetRest(uint32_t operand, uint32_t dword);
        bool TestRest(uint32_t operand, uint32_t dword) const;
        bool AnyRest(uint32_t operand) const;
        void ResetRestThrough(uint32_t operand, uint32_t count);

        Row<uint32_t, N> first_;
        // Word n - 1 holds dwords 32n .. 32n + 31. Made on the first such mark: the record is walked by every phase,
        // and most records never need it.
        ArenaVector<ArenaVector<uint32_t>>* rest_ = nullptr;
    };

    void NoteOperandKind(McOperandKind kind);

    // The fields lie in the order of the walks' reads, and NewInstInfo starts the record on a cache line: the
    // constraints, the flags and the dead destinations fill the first line, the marks of the sources the second, and
    // what few instructions have the third. Room in place for two destinations and four sources.
    Row<McRaDstConstraint, 2> constraints_;

public:
    FlagSet<RaFlag> flags;

private:
    DwordMarks<2> deadDsts_;
    DwordMarks<4> dyingSrcs_;
    DwordMarks<2> keptSrcs_;
    Arena* arena_;
    ArenaVector<int32_t>* locations_ = nullptr;  // Made by the first SetLocation.

public:
    McInst* linkedPhi = nullptr;          // That a phi copy or a joined terminator feeds.
    SparseBitSet* liveThrough = nullptr;  // The units that an instruction which writes inactive lanes must avoid.
    McRaSpillRecord* spill = nullptr;
    // While m0 is placed late: the added source that keeps alive what this instruction wants to find in it.
    std::optional<uint32_t> m0ValueSrc;
};

// A routine is allocated on its own; one more of these stands for the whole function.
struct McRaUnitInfo {
    // `routine` is the main program for the one that stands for the whole function.
    McRaUnitInfo(Arena& arena, McRoutine& routine);

    McRoutine& routine;
    // Units below baseCount are physical registers, those up to livenessCount cross blocks, and the rest up to
    // valueCount stay within one.
    PerFile<uint32_t> baseCount;
    PerFile<uint32_t> livenessCount;
    PerFile<uint32_t> valueCount;
    // In post-order; the scalar one follows the auxiliary edges too.
    PerFile<ArenaVector<McBlock*>> blocks;
    ArenaVector<McBlock*> callBlocks;
    ArenaVector<McInst*> traps;  // Those that have a handler.

    PerFile<bool> spilled;
    PerFile<std::optional<std::array<int32_t, 2>>> spillTemps;  // Kept by McRegBudget::ReservedTemp.
    McInst* spillBase = nullptr;

    McFuncSignature& Signature() const { return *routine.signature; }
    // Returns the first of `dwords` new units.
    int32_t NewValue(RegFile file, uint32_t dwords, bool crossesBlocks);
};

struct McRaBlockInfo : McAnnotation {
    explicit McRaBlockInfo(Arena& arena);

    McRaUnitInfo* unit = nullptr;

    // Of the last liveness run, in the analysis arena.
    SparseBitSet* liveIn = nullptr;
    SparseBitSet* liveOut = nullptr;
    SparseBitSet* extendedLiveIn = nullptr;
    SparseBitSet* extendedLiveOut = nullptr;
    SparseBitSet* definitions = nullptr;

    bool headerMark = false;  // Heads a region around spill code or a whole-quad block.
    bool hasSpillCode = false;
    ArenaVector<McInst*> merges;
    ArenaVector<McInst*> phiCopies;        // They stand at its end, and act all at once.
    ArenaMap<uint32_t, McInst*> removals;  // Taken out when the copies are lowered; by instruction id.
    // Code for the values of its phis goes after this instruction: the last phi, or the EXEC write that follows it.
    // Null for the very start of the block.
    McInst* topPoint = nullptr;

    void ResetLiveSets(uint32_t universe, bool withExtended, Arena& arena);
};

inline McRaInstInfo& RaInfo(const McInst& inst) {
    YUB_ASSERT(inst.Info());
    return *inst.Info<McRaInstInfo>();
}

inline McRaBlockInfo& RaInfo(const McBlock& block) {
    YUB_ASSERT(block.Info());
    return *block.Info<McRaBlockInfo>();
}

// Hangs a record on an instruction whose operands are complete.
McRaInstInfo& NewInstInfo(ScCompiler& compiler, McInst& inst);
// Enters a merge in the list of its block, once.
void ListMerge(McInst& merge);

}  // namespace yub::sc
