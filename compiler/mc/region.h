#pragma once

#include <cstdint>
#include <functional>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class McBlock;
class McFuncSignature;
class McInst;
class McLoopRegion;
class McRoutine;
struct LoopTripRecord;

enum class McRegionKind : uint8_t { Plain, BreakIf, If, Switch, Routine, Loop };

// Gives the copy of a block, or null when it has none.
using McBlockMap = std::function<McBlock*(const McBlock*)>;

// A construct of the structured control flow. Every block names the innermost region that it lies in; the head and
// the end of a region lie in it.
class McRegion {
public:
    McRegion(McBlock* head, McBlock* end) : McRegion(McRegionKind::Plain, head, end) {}

    McBlock* head;
    // Where the arms join, where a loop is left to, where a routine returns from, or where the lanes go on that do
    // not take a conditional break.
    McBlock* end;
    McRegion* parent = nullptr;

    McRegionKind Kind() const { return kind_; }
    bool IsBreakIf() const { return kind_ == McRegionKind::BreakIf; }
    bool IsIf() const { return kind_ == McRegionKind::If; }
    bool IsTwoWay() const { return IsIf() || IsBreakIf(); }
    bool IsSwitch() const { return kind_ == McRegionKind::Switch; }
    bool IsLoop() const { return kind_ == McRegionKind::Loop; }
    bool IsRoutine() const { return kind_ == McRegionKind::Routine; }
    // All ways through the region lead to its end.
    bool JoinsAtEnd() const { return !IsBreakIf(); }

    template <typename T>
    T* TryAs() {
        return T::Covers(kind_) ? static_cast<T*>(this) : nullptr;
    }
    template <typename T>
    T* As() {
        YUB_ASSERT(T::Covers(kind_));
        return static_cast<T*>(this);
    }

    // These three count the region itself.
    bool IsEnclosedBy(const McRegion* other) const;
    McLoopRegion* EnclosingLoop();
    McRoutine* EnclosingRoutine();
    // 0 outside all loops.
    uint32_t LoopDepth();

    // A region of the same kind over the copies of its blocks, which become its members; a block without a copy is
    // left out. It has no parent yet. Null when the head has no copy.
    McRegion* CloneWithBlockMap(const McBlockMap& map);
    // The region of the copy of its head.
    McRegion* MappedRegion(const McBlockMap& map) const;

protected:
    McRegion(McRegionKind kind, McBlock* head, McBlock* end) : head(head), end(end), kind_(kind) {}

private:
    McRegionKind kind_;
};

// The head's first successor runs where its condition holds, the second elsewhere.
class McTwoWayRegion : public McRegion {
public:
    static constexpr bool Covers(McRegionKind kind) {
        return kind == McRegionKind::If || kind == McRegionKind::BreakIf;
    }

    bool forceDivergent = false;
    bool keepSkip = false;  // The branch that skips an arm that no lane takes must stay.

protected:
    using McRegion::McRegion;
};

class McIfRegion : public McTwoWayRegion {
public:
    McIfRegion(McBlock* head, McBlock* join) : McTwoWayRegion(McRegionKind::If, head, join) {}
    static constexpr bool Covers(McRegionKind kind) { return kind == McRegionKind::If; }
};

// An if that a break or a continue leaves.
class McBreakIfRegion : public McTwoWayRegion {
public:
    McBreakIfRegion(McBlock* head, McBlock* rest) : McTwoWayRegion(McRegionKind::BreakIf, head, rest) {}
    static constexpr bool Covers(McRegionKind kind) { return kind == McRegionKind::BreakIf; }
};

class McSwitchRegion : public McRegion {
public:
    McSwitchRegion(McBlock* head, McBlock* join);
    static constexpr bool Covers(McRegionKind kind) { return kind == McRegionKind::Switch; }

    ArenaVector<int32_t> caseValues;  // One for each successor of the head.
};

class McLoopRegion : public McRegion {
public:
    static constexpr int32_t kNoUnrollHint = -1;
    static constexpr int32_t kUnrollFully = 0;

    McLoopRegion(McBlock* head, McBlock* exit, McBlock* latch)
        : McRegion(McRegionKind::Loop, head, exit), latch(latch) {}
    static constexpr bool Covers(McRegionKind kind) { return kind == McRegionKind::Loop; }

    McBlock* latch;      // Branches back to the head.
    uint32_t depth = 0;  // 1 for an outermost loop.
    LoopTripRecord* tripRecord = nullptr;
    int32_t unrollHint = kNoUnrollHint;      // Otherwise the number of copies of the body.
    bool counted = false;                    // Left only by one conditional break at its top.
    const McRegion* countedBreak = nullptr;  // That break's region, where the loop is counted.
    McInst* counter = nullptr;               // Defines the index that loop-indexed accesses read.

    bool backEdgeThreaded = false;

    // The breaks that lead to its end.
    uint32_t CountExits() const;
};

// The main program or a subroutine; its head is its entry block and its end its exit block.
class McRoutine : public McRegion {
public:
    McRoutine(McBlock* entry, McBlock* exit);
    static constexpr bool Covers(McRegionKind kind) { return kind == McRegionKind::Routine; }

    bool isMain = false;
    int32_t label = -1;  // By which the IL calls it.
    McFuncSignature* signature = nullptr;
    ArenaVector<McBlock*> callSites;  // The blocks that end in a call of it.
    // Its calls of routines that call others, and its accesses that keep their order among overlapping pixels.
    ArenaVector<McInst*> nestedCalls;
};

}  // namespace yub::sc
