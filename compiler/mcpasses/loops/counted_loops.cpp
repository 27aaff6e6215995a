// Induction cycles and counted loops: a loop whose head phi and one add of an invariant amount form a cycle of the
// definition graph, and whose only exit tests that value against a constant, gets a scalar down-counter in place of
// its exit test and a record of its trip count and size.

#include "compiler/mcpasses/loops/counted_loops.h"

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/pseudo.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/loops/loop_cloner.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {
namespace {

using enum McOp;

// Finds loops whose number of trips is known at compile time, makes them count down a scalar
// register and later unrolls them. Prepare resets the per-instruction numbers and the trip
// records, then WalkAll searches the definition graph for cycles. ProcessComponent takes one
// cycle, classifies its members, finds start, step and exit test, and passes the loop to
// RewriteCountedLoop; the fields that these steps share are valid for that one cycle only.
// UnrollLoops runs after the walk and works from the trip records alone, so Prepare must come
// first and must not come between the two.
constexpr int32_t kMaxTripCount = 4095;
// How many instructions the copies of a loop may add up to.
constexpr int64_t kUnrollBudget = 24576;
// Tried from the largest down; the first that divides the trip count and keeps the copies within
// the budget wins. For 96 trips 13, 11 and 10 leave a remainder, so 8 is taken.
constexpr int32_t kUnrollFactors[] = {13, 11, 10, 8, 7, 5, 4, 3};

// An instruction that is not a vector one passes. For the others a narrow destination or an output
// modifier makes the result something else than the plain sum or copy that the cycle analysis
// assumes.
bool HasPlainVectorForm(const McInst& x) {
    const McVopInst* vop = x.AsVectorAlu();
    return !vop || (!vop->HasNarrowDst() && !vop->HasOutputModifiers());
}

bool HasNoSrcModifiers(const McInst& x, uint32_t i) {
    return !x.SrcNegated(i) && !x.SrcAbs(i);
}

// Gives null for a null block and for a block that lies in a loop without being its head, so
// callers can use the result as the test and as the region.
McLoopRegion* LoopHeadedBy(const McBlock* block) {
    return block && block->region && block->region->IsLoop() && block->region->head == block
               ? block->region->As<McLoopRegion>()
               : nullptr;
}

}  // namespace

CountedLoopPass::CountedLoopPass(McFunc& func)
    : SccPass(func.Compiler(), func.Compiler().GetPassArena()),
      func(func),
      cloner_(func.Compiler(), func, func.Compiler().GetPassArena()),
      phiUseCounts_(func.Compiler().GetPassArena()) {}

// Instruction tests.

bool CountedLoopPass::IsAddLike(const McInst& x) const {
    if (x.Is(SAddI32, SAddU32, SSubI32, SSubU32)) {
        return true;
    }
    if (x.Is(VAddCoU32, VSubCoU32)) {
        // Accepted only while no carry is written as a second destination.
        return x.NumDsts() == 1 && HasPlainVectorForm(x);
    }
    if (x.Is(VAddF32, VSubF32)) {
        return HasPlainVectorForm(x);
    }
    if (x.Is(VAddI32, VAddU32, VSubI32, VSubU32)) {
        const McVopInst* vop = x.AsVectorAlu();
        return !vop || !vop->HasNarrowDst();
    }
    return false;
}

// A copy hands on its one source unchanged and at full size. A move of a constant counts too, so a
// caller that walks back through copies has to stop where source 0 is an immediate. Extra sources
// behind the fixed one, such as the old value of a partly written register, rule an instruction
// out.
bool CountedLoopPass::IsCopy(const McInst& x) const {
    if (NumValueSrcs(x) != 1 || x.NumDsts() != 1 || x.NumSrcs() != 1 || !x.GetDst() || !x.GetSrc(0)) {
        return false;
    }
    const uint32_t dstSize = x.GetDst()->size;
    if (x.Is(SMovB32, SMovB64)) {
        return dstSize == x.GetSrc(0)->size;
    }
    if (x.Is(VMovB32)) {
        return dstSize == x.GetSrc(0)->size && HasPlainVectorForm(x) && HasNoSrcModifiers(x, 0) &&
               x.SrcPartialReadKind(0) == McExtension::None;
    }
    // A merge of one source is a copy only if it reads that source whole.
    if (x.Is(Merge)) {
        return dstSize == x.GetSrc(0)->size && dstSize == x.GetSrcAccessSize(0);
    }
    return false;
}

// Source 0 is the value on entry and source 1 the one that comes back from the latch. A phi that
// gets itself back does not change in the loop and belongs to IsSelfLoopPhi instead.
bool CountedLoopPass::IsLoopHeaderPhi(const McInst& x) const {
    return x.IsPhi() && NumValueSrcs(x) == 2 && LoopHeadedBy(x.Block()) && SrcDef(x, 1) != &x;
}

// The value that comes round is the phi itself, so it holds its entry value, source 0, on every
// trip.
bool CountedLoopPass::IsSelfLoopPhi(const McInst& x) const {
    return x.IsPhi() && LoopHeadedBy(x.Block()) && SrcDef(x, 1) == &x;
}

bool CountedLoopPass::IsLoopExitPhi(const McInst& x) const {
    const McBlock* block = x.Block();
    return x.IsPhi() && block && block->region && block->region->IsLoop() && block->region->end == block &&
           SrcDef(x, 1) == SrcDef(x, 0);
}

bool CountedLoopPass::IsIfJoinPhi(const McInst& x) const {
    const McBlock* block = x.Block();
    return x.IsPhi() && block && block->region && block->region->IsTwoWay() && block->region->end == block &&
           SrcDef(x, 1) == SrcDef(x, 0);
}

bool CountedLoopPass::IsRedundantPhi(const McInst& x) const {
    return IsSelfLoopPhi(x) || IsLoopExitPhi(x) || IsIfJoinPhi(x);
}

// Memory tokens form cycles through loop heads as well, but they carry no number that could be
// counted.
bool CountedLoopPass::RecordHeaderPhi(McInst* x) {
    if (!x->GetDst() || x->GetDst()->IsMemoryToken()) {
        return false;
    }
    headerBlock = x->Block();
    headerPhi = x;
    return true;
}

bool CountedLoopPass::IsSrcImmediate(const McInst& x, uint32_t i) const {
    return x.SrcIsImm(i);
}

// Defined outside the loop, or a copy of a constant.
bool CountedLoopPass::IsRegionConstant(const McInst* y, const McInst* head) const {
    if (!y || !head) {
        return false;
    }
    // The definition must lie in another block that dominates the head: it has then run before the
    // loop is entered and does not run again on each trip.
    const auto dominatesHead = [&](const McInst* def) {
        const McBlock* block = def->Block();
        return block && block != head->Block() && block->IsDomAncestorOf(head->Block());
    };
    if (dominatesHead(y)) {
        return true;
    }
    // A copy inside the loop does not dominate the head, yet what it copies may, or may be a
    // constant that is the same on every trip.
    while (IsCopy(*y) && !y->SrcIsImm(0) && SrcDef(*y, 0)) {
        y = SrcDef(*y, 0);
    }
    if (IsCopy(*y) && y->SrcIsImm(0)) {
        return true;
    }
    return dominatesHead(y);
}

// Null stands for a missing operand, an immediate and a register that no instruction defines;
// callers must test for it.
McInst* CountedLoopPass::SrcDef(const McInst& x, uint32_t i) const {
    const McOperand* operand = x.GetSrc(i);
    return operand && !operand->IsImmediateKind() ? operand->def : nullptr;
}

// All sources of a phi are values. Other instructions may carry further sources behind the fixed
// ones, and these are not counted.
uint32_t CountedLoopPass::NumValueSrcs(const McInst& x) const {
    return x.IsPhi() ? x.NumSrcs() : x.FixedSrcCount();
}

// Depends on update, so it answers false until ClassifyMember has found the add of the cycle.
bool CountedLoopPass::IsSubLike() const {
    return update && update->Is(VSubI32, VSubU32, VSubCoU32, VSubF32, SSubI32, SSubU32);
}

// The component walk.

bool CountedLoopPass::IsEdge(const McInst& x, int32_t i) const {
    // Edges are numbered from the last source back: with three sources, edge 0 is source 2 and
    // edge 2 is source 0. EdgeTarget has to use the same mapping.
    const int32_t k = static_cast<int32_t>(x.NumSrcs()) - 1 - i;
    const McOperand* operand = x.GetSrc(static_cast<uint32_t>(k));
    // The walk does not enter calls or the condition of a select, so a value that only steers a
    // select does not join the cycle of the values it chooses between.
    if (!operand || operand->IsImmediate() || x.Is(Call) || (x.Is(VCndmaskB32) && k == 0)) {
        return false;
    }
    // Only sources that some instruction defines lead anywhere.
    return static_cast<uint32_t>(k) < NumValueSrcs(x) && SrcDef(x, static_cast<uint32_t>(k));
}

// Gives -1 for an instruction without sources, which thus has no edge at all.
int32_t CountedLoopPass::LastEdgeIndex(const McInst& inst) const {
    return static_cast<int32_t>(inst.NumSrcs()) - 1;
}

// Meant for an edge that IsEdge has accepted; an index above LastEdgeIndex would wrap around in
// the unsigned subtraction.
McInst* CountedLoopPass::EdgeTarget(const McInst& x, int32_t i) const {
    return SrcDef(x, x.NumSrcs() - 1 - static_cast<uint32_t>(i));
}

// From the last block of the view's depth-first order to the first: the components of a block are handed over before
// those of the blocks above it, and a block that no routine reaches starts no search. Only a component headed by a phi
// at the head of a loop is taken, so without a loop there is nothing to find.
uint32_t CountedLoopPass::WalkAll() {
    if (std::ranges::none_of(func.Blocks(), [](const McBlock* block) { return LoopHeadedBy(block) != nullptr; })) {
        return 0;
    }
    const auto blocks = blockView->Preorder();
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        for (McInst* inst : (*block)->Insts()) {
            // 0 means not visited yet. An instruction that an earlier search has reached through
            // its readers is not started again.
            if (DfsNumber(inst) == 0) {
                Visit(inst);
            }
        }
    }
    return 0;
}

// Collects a component so that a loop head phi, if there is one, ends up in slot 0, the only slot
// that later code checks for it. Slot 0 is kept free with a null from the first member on. Members
// A, phi, C become phi, A, C; without a head phi the last member fills the slot, so A, B, C become
// C, A, B and no null is left behind.
void CountedLoopPass::AddMember(McInst* m, uint32_t index, uint32_t count) {
    if (count == 1) {
        members.PushBack(m);
        return;
    }
    if (index == count - 1 && !members.ValueAt(0)) {
        members.At(0) = m;
        return;
    }
    if (index == 0) {
        members.Clear();
        members.PushBack(nullptr);
    }
    if (IsLoopHeaderPhi(*m) && (index == 0 || !members[0])) {
        members[0] = m;
    } else {
        members.PushBack(m);
    }
}

// The view and the dominator tree are built on the first call and kept for the later ones.
void CountedLoopPass::EnsureBlockView() {
    if (blockView) {
        return;
    }
    Arena& arena = compiler.GetPassArena();
    blockView = arena.New<ForwardBlockView>(func);
    blockView->ComputeDominators();
    domTree = arena.New<DomTree>(func);
    domTree->Build();
}

// Every instruction of the function is counted, also those of blocks that no routine reaches: a phi may read a
// definition there, which then takes a place on the search path, and every place must stay below the component numbers.
void CountedLoopPass::Prepare() {
    EnsureBlockView();
    counter = 0;
    for (McBlock* block : func.Blocks()) {
        if (McLoopRegion* loop = LoopHeadedBy(block)) {
            // ProcessComponent skips a loop that has a record already, so records of an earlier
            // run must go before the walk.
            loop->tripRecord = nullptr;
        }
        for (const McInst* inst : block->Insts()) {
            DfsNumber(inst) = 0;
            ++counter;
        }
    }
    unrollTarget = &cloner_;
}

// Each member must be an add, a copy or a phi of a known kind, and ClassifyMember must accept it.
// One stranger, such as a multiplication, makes the values of the cycle unpredictable here. A
// cycle without an add is refused at the end because nothing in it steps.
bool CountedLoopPass::ClassifyComponent() {
    McInst* head = members.ValueAt(0);
    if (!head || !IsLoopHeaderPhi(*head) || members.Size() == 1) {
        return false;
    }
    for (McInst* m : members) {
        if (!(IsAddLike(*m) || IsCopy(*m) || IsLoopHeaderPhi(*m) || IsRedundantPhi(*m)) || !ClassifyMember(m)) {
            return false;
        }
    }
    return update != nullptr;
}

// Checks where the sources of one member come from and records the head phi and the add. There may
// be one of each: a second head phi means that the cycle runs through another loop as well, and a
// second add that the step is not a single constant.
bool CountedLoopPass::ClassifyMember(McInst* m) {
    if (m->IsPhi() || IsCopy(*m)) {
        if (IsLoopHeaderPhi(*m) && (headerPhi || !RecordHeaderPhi(m))) {
            return false;
        }
        // Each source has to be a constant, a member of the cycle or a value fixed before the
        // loop; otherwise a foreign value could enter the cycle on some trip.
        for (uint32_t i = 0; i < NumValueSrcs(*m); ++i) {
            if (IsSrcImmediate(*m, i)) {
                continue;
            }
            McInst* d = SrcDef(*m, i);
            if (!InComponent(d) && !IsRegionConstant(d, members[0])) {
                return false;
            }
        }
        return true;
    }
    // The amount of the add may stand on either side, so both orders are tried: the induction
    // value in source 0 first, then in source 1.
    const auto constantSide = [&](uint32_t i) {
        return IsSrcImmediate(*m, i) || IsRegionConstant(SrcDef(*m, i), members[0]);
    };
    bool accepted = !IsSrcImmediate(*m, 0) && InComponent(SrcDef(*m, 0)) && constantSide(1);
    if (!accepted) {
        if (IsSrcImmediate(*m, 1) || !InComponent(SrcDef(*m, 1)) || !constantSide(0)) {
            return false;
        }
        // A constant minus the induction value steps nothing.
        accepted = true;
    }
    if (update) {
        return false;
    }
    update = m;
    return true;
}

// Carries one component from classification to rewrite. Every return before the rewrite leaves the
// loop as it was, since the steps up to there only read the code and set fields of the pass.
void CountedLoopPass::ProcessComponent() {
    // These three are filled by ClassifyMember, which takes a non-null headerPhi or update as a
    // second find, so they must be empty for each component.
    headerPhi = nullptr;
    update = nullptr;
    headerBlock = nullptr;
    McInst* head = members.ValueAt(0);
    if (!head || !IsLoopHeaderPhi(*head) || members.Size() == 1) {
        return;
    }
    // The members carry the mark of their head while they are classified, and lose it again if the
    // component turns out not to be an induction cycle.
    for (McInst* m : members) {
        HeadOf(m) = head;
    }
    if (!ClassifyComponent()) {
        for (McInst* m : members) {
            HeadOf(m) = nullptr;
        }
        return;
    }
    McLoopRegion* loop = LoopHeadedBy(headerBlock);
    // With more than one way into the latch or more than one exit, a single test does not decide
    // the number of trips. An existing record means that another cycle of the same loop has been
    // used already.
    if (!loop || loop->latch->NumPreds() > 1 || loop->CountExits() != 1 || loop->tripRecord) {
        return;
    }
    initValue = step = bound = 0x7ffffffe;
    // 1 stands for an integer step and 2 for a float one; FindStep sets it from the type of the
    // add.
    stepType = 1;
    testAfterUpdate = senseKnown = invertSense = false;
    conditionKind = ivSide = 0;
    compareInst_ = nullptr;
    if (!FindInitValue() || !FindStep()) {
        return;
    }
    McBlock* exit = loop->end;
    McBlock* first = exit->GetPred(0);
    // The break block is one of the two predecessors of the loop's end. The two-way region that it
    // belongs to is the one whose head holds the exit test.
    McBlock* x = first && first->IsBreakBlock() ? first : exit->GetPred(1);
    if (!x || !x->region || !x->region->IsTwoWay()) {
        return;
    }
    McBlock* h = x->region->head;
    exitBranch = h->GetTerminator();
    if (!exitBranch || !exitBranch->Is(IfThBit0, IfThBit1)) {
        return;
    }
    // A branch on bit 0 is taken where the condition is false, the reverse of a branch on bit 1.
    invertSense = exitBranch->Is(IfThBit0);
    // Unless the test follows the loop head directly, its block must dominate the latch: a test
    // that some trips pass by would not be made once per trip.
    if (headerBlock->GetSucc(0) != h && !(h->IsDomAncestorOf(loop->latch) && SrcDef(*exitBranch, 0))) {
        return;
    }
    bool exitOnSecond = false;
    if (AnalyseExitTest(exitBranch, h, exitOnSecond)) {
        RewriteCountedLoop(exitOnSecond);
    }
}

// Follows copies back to the start value. A start in a register is no failure: initOperand then
// names that register, initValue stays unset, and AnalyseExitTest can still count if the bound is
// the same register plus a constant.
bool CountedLoopPass::FindInitValue() {
    initOperand = headerPhi->GetSrc(0);
    if (!headerPhi->SrcIsImm(0)) {
        McInst* d = SrcDef(*headerPhi, 0);
        while (d && IsCopy(*d) && !d->SrcIsImm(0) && SrcDef(*d, 0)) {
            d = SrcDef(*d, 0);
        }
        if (!d) {
            return false;
        }
        initOperand = IsCopy(*d) && d->SrcIsImm(0) ? d->GetSrc(0) : d->GetDst();
    }
    if (initOperand && initOperand->IsImmediate()) {
        initValue = static_cast<uint32_t>(initOperand->bits);
    }
    return true;
}

// Takes the step from the immediate operand of the add and folds the subtraction into its sign, so
// later code only ever adds. An amount held in a register gives no step.
bool CountedLoopPass::FindStep() {
    step = 0x7ffffffe;
    uint32_t k = 0;
    if (!update->SrcIsImm(0)) {
        if (!update->SrcIsImm(1)) {
            return false;
        }
        k = 1;
    }
    // Constant minus value flips the sign of the value on each trip instead of moving it by a
    // fixed step.
    if (IsSubLike() && k == 0) {
        return false;
    }
    const uint32_t v = update->SrcImm(k);
    switch (update->Row().srcType) {
    case McDataType::Float: {
        // The modifiers are applied to the bits in the hardware's order, absolute value before
        // negation, and a subtraction flips the sign once more: i - 0.5 turns 0x3f000000 into
        // 0xbf000000, which is -0.5.
        uint32_t bits = v;
        if (update->SrcAbs(k)) {
            bits &= 0x7fffffffu;
        }
        if (update->SrcNegated(k)) {
            bits ^= 0x80000000u;
        }
        if (IsSubLike()) {
            bits ^= 0x80000000u;
        }
        step = bits;
        stepType = 2;
        return true;
    }
    case McDataType::Signed:
    case McDataType::Unsigned:
        // Unsigned wrap-around gives the negative step: i - 1 yields 0xffffffff, which adds as -1.
        step = IsSubLike() ? 0u - v : v;
        stepType = 1;
        return true;
    default: return false;
    }
}

namespace {

// Through copies, conversions to float and redundant phis, to where a side of the exit compare comes from.
struct CompareSide {
    // Stays null for a side that is an immediate of the compare itself.
    McInst* def = nullptr;
    // The integer to float conversion passed on the way, if there was one; the bound is then a
    // float although the induction value is an integer.
    McInst* cvt = nullptr;
    // Which dword of a wider definition is read: byte offset 8 gives 2.
    uint32_t index = 0;
};

}  // namespace

// Works back from the branch condition to the compare of the induction value, then settles the
// bound, the condition and the arm that leaves the loop. It gives up with false at the first shape
// that it does not know. The code of the loop is not changed here, but a bound that comes from a
// constant buffer is reported to the client on the way.
bool CountedLoopPass::AnalyseExitTest(McInst* test, McBlock* header, bool& exitOnSecond) {
    if (!test) {
        return false;
    }
    negated = false;
    maskCompareSeen = false;
    maskCompare = nullptr;
    McInst* c = SrcDef(*test, 0);
    while (c && IsCopy(*c) && c->GetSrc(0)->IsRegisterKind() && SrcDef(*c, 0)) {
        c = SrcDef(*c, 0);
    }
    if (!c) {
        return false;
    }
    // The compare beneath the NOT is analysed in its place, and ConditionCode applies the negation
    // later.
    if (c->Is(SNotB64)) {
        McInst* d = SrcDef(*c, 0);
        if (!d || !d->IsCompare() || d->ConditionCode() == McCond::Never || NumValueSrcs(*d) != 2) {
            return false;
        }
        negated = true;
        c = d;
    }
    if (McInst* m = MaskedCompare(*c)) {
        maskCompare = m;
        maskCompareSeen = true;
        // The outer test holds where the inner compare fails, so the meaning of the branch turns
        // round when the inner one takes its place.
        invertSense = !invertSense;
        c = m;
    }
    // Besides a real compare, the condition may come from the add itself or from an AND that tests
    // a bit; both are handled separately below.
    const bool isCompare = c->IsCompare() && c->ConditionCode() != McCond::Never && NumValueSrcs(*c) == 2;
    if (!IsAddLike(*c) && !c->Is(VAndB32, SAndB32) && !isCompare) {
        return false;
    }
    // A loop-carried flag. Such a loop is not counted here.
    bool flagPattern = false;
    flagLoop = false;
    flagLoopSameStart = false;
    McInst* flagPhi = nullptr;
    if (McInst* f = SrcDef(*c, 0);
        f && f->IsPhi() && c->ConditionCode() == McCond::Equal && c->SrcIsImm(1) && c->SrcImm64(1) == 0) {
        McInst* k = SrcDef(*f, 0);
        if (k && k->Is(VMovB32) && k->SrcIsImm(0)) {
            flagPattern = true;
            if (f != headerPhi) {
                flagLoop = true;
                // A separate flag that starts at 0 ends the analysis.
                if (k->SrcImm64(0) == 0) {
                    flagLoopSameStart = true;
                    return false;
                }
            }
            McInst* g = SrcDef(*f, 1);
            if (g && g->Is(VCndmaskB32) && g->SrcIsImm(1) && g->SrcImm64(1) == 0 && g->SrcIsImm(2) &&
                g->SrcImm64(2) == 0xffffffffu) {
                if (McInst* h = SrcDef(*g, 0); h && h->IsCompare()) {
                    // The select makes -1 where its compare holds and 0 elsewhere, so flag == 0 is
                    // true where that compare was false. The sense is flipped and the compare
                    // itself is examined from here on.
                    invertSense = !invertSense;
                    c = h;
                    flagPhi = headerPhi;
                }
            }
        }
    }
    CompareSide sides[2];
    for (uint32_t s = 0; s < 2; ++s) {
        if (c->SrcIsImm(s) || !SrcDef(*c, s)) {
            continue;
        }
        CompareSide& side = sides[s];
        McInst* x = SrcDef(*c, s);
        side.index = s == 0 ? 0 : c->GetSrcByteOffset(1) / 4;
        // Source 0 is enough for a redundant phi, since it stands for the same value as the phi.
        while (x && (IsCopy(*x) || x->Is(VCvtF32I32) || IsRedundantPhi(*x))) {
            // Stops at the instruction that holds the constant, not beyond it, so that the bound
            // can be read from its source below.
            if (x->SrcIsImm(0)) {
                break;
            }
            if (x->Is(VCvtF32I32)) {
                side.cvt = x;
            }
            side.index = x->GetSrcByteOffset(0) / 4;
            x = SrcDef(*x, 0);
        }
        side.def = x;
    }
    McInst* iv = nullptr;
    const CompareSide* other = nullptr;
    McInst* cvt = nullptr;
    uint32_t otherSrc = 0;
    if (sides[0].def && InComponent(sides[0].def)) {
        // Reversed against the operand position: 2 means that the induction value is source 0 of
        // the compare, 1 that it is source 1.
        ivSide = 2;
        iv = sides[0].def;
        other = &sides[1];
        cvt = sides[0].cvt;
        otherSrc = 1;
    } else if (sides[1].def && InComponent(sides[1].def)) {
        ivSide = 1;
        iv = sides[1].def;
        other = &sides[0];
        cvt = sides[1].cvt;
        otherSrc = 0;
    } else {
        return false;
    }
    const bool initIsImm = initOperand && initOperand->IsImmediate();
    uint32_t boundBits = 0;
    if (!other->def) {
        // A constant bound is of use only with a constant start, as the count follows from the
        // distance between them.
        if (!c->SrcIsImm(otherSrc) || !initIsImm) {
            return false;
        }
        boundBits = c->SrcImm(otherSrc);
    } else if (IsCopy(*other->def) && other->def->SrcIsImm(0)) {
        if (!initIsImm) {
            return false;
        }
        boundBits = other->def->SrcImm(0);
    } else {
        McInst* o = other->def;
        McInst* read = o;
        uint32_t dword = other->index;
        if (o->Is(VMovB32) && SrcDef(*o, 0)) {
            read = SrcDef(*o, 0);
            dword = o->GetSrcByteOffset(0) / 4;
        }
        if (read->Is(SBufferLoadDwordx) && read->SrcIsImm(1)) {
            // The count is known only once the buffer is: the loop stays as it is, and the client learns where.
            NoteBufferBound(*read, dword);
            return false;
        }
        // The bound may also be the start value plus a constant. With a start s and a bound s + 8
        // the value of s does not matter: the loop is counted as if it ran from 0 to 8, which is
        // why initValue becomes 0.
        if (o->Is(VAddI32, VAddU32, VAddCoU32, SAddI32, SAddU32)) {
            uint32_t k = 1;
            if (!o->SrcIsImm(1)) {
                if (!o->SrcIsImm(0)) {
                    return false;
                }
                k = 0;
            }
            const McOperand* start = o->GetSrc(1 - k);
            while (start && !start->IsImmediate() && start->def && IsCopy(*start->def)) {
                start = start->def->GetSrc(0);
            }
            // Both chains have been followed through their copies, so the same register shows up
            // as the same operand.
            if (start != initOperand) {
                return false;
            }
            boundBits = o->SrcImm(k);
            initValue = 0;
        } else {
            return false;
        }
    }
    McInst* ivPrime = flagPhi ? flagPhi : iv;
    // A compare that reads the head phi sees the value from before this trip's step; one that
    // reads any other member, such as the add, is taken to see the stepped value. This shifts the
    // count by one.
    testAfterUpdate = !flagPattern && (c == update || ivPrime != headerPhi);
    // An exponent of all ones with a non-zero mantissa is a NaN, and ordered compares with it are
    // never true. Infinity, 0x7f800000, passes this check.
    if (stepType == 2 && (boundBits & 0x7f800000u) == 0x7f800000u && (boundBits & 0x007fffffu) != 0) {
        return false;
    }
    if (c == update) {
        conditionKind = static_cast<uint32_t>(test->ConditionCode());
    } else {
        // With a step of 1 from 0, i & 8 is 0 for 0 to 7 and first non-zero at 8, so the test is
        // treated as i >= 8. A larger step could jump over the bit's first value.
        if (c->Is(VAndB32, SAndB32)) {
            if (stepType != 1 || step != 1) {
                return false;
            }
            conditionKind = static_cast<uint32_t>(McCond::GreaterEqual);
        } else {
            conditionKind = static_cast<uint32_t>(c->ConditionCode());
        }
        senseKnown = true;
    }
    compareInst_ = c;
    // Where the add's own result is the condition, there is no second operand, and it is measured
    // against 0.
    if (c == update) {
        bound = 0;
    } else if (stepType == 2) {
        bound = boundBits;
    } else if (cvt) {
        const float value = std::bit_cast<float>(boundBits);
        // Keeps the conversion to int32_t within range, outside of which it is undefined. Written
        // as a negated range test, it refuses a NaN too.
        if (!(value > -2.1e9f && value < 2.1e9f)) {
            return false;
        }
        const auto truncated = static_cast<int32_t>(value);
        // Rounds up to the next integer: 7.5 becomes 8, and 7.0 stays 7. For an integer i, i < 7.5
        // is the same as i < 8.
        bound = static_cast<uint32_t>(truncated + (value > static_cast<float>(truncated) ? 1 : 0));
    } else {
        // The AND must test one bit: 8 & 7 is 0 and passes, 6 & 5 is 4 and does not.
        if (c->Is(VAndB32, SAndB32) && (boundBits & (boundBits - 1)) != 0) {
            return false;
        }
        bound = boundBits;
    }
    // Which arm leaves the loop.
    McBlock* s2 = header->IsIfHead() && header->NumSuccs() >= 2 ? header->GetSucc(1) : nullptr;
    McBlock* e = nullptr;
    // The second arm is looked at first. If it leads to the break, exitOnSecond tells the rewrite
    // so; otherwise the first arm must be the one that leaves.
    if (s2 && s2->GetSucc(0) && s2->GetSucc(0)->IsBreakBlock()) {
        exitOnSecond = true;
        e = s2;
    } else {
        e = exitOnSecond ? s2 : header->GetSucc(0);
    }
    // The arm that leaves must be empty and go straight to the break, because the rewrite cuts
    // this path and instructions on it would have to go somewhere.
    if (!e || !e->Empty() || !e->GetSucc(0) || !e->GetSucc(0)->IsBreakBlock()) {
        return false;
    }
    breakBlock = e->GetSucc(0);
    exitHeader = header;
    return true;
}

// Translates the load of an unknown bound into buffer, row and component for the client. A
// descriptor that is neither a shader input nor loaded at a constant offset cannot be named, and
// nothing is reported.
void CountedLoopPass::NoteBufferBound(const McInst& load, uint32_t dword) {
    const McInst* descriptor = SrcDef(load, 0);
    uint32_t buffer = 0;
    if (descriptor && descriptor->Is(InitOpnd)) {
        buffer = descriptor->As<McInitInst>()->inputValue;
    } else if (descriptor && descriptor->Is(SLoadDwordx) && descriptor->SrcIsImm(1)) {
        // A buffer descriptor takes 16 bytes, so a table offset of 32 means buffer 2.
        buffer = static_cast<uint32_t>(static_cast<int32_t>(descriptor->SrcImm(1)) / 16);
    } else {
        return;
    }
    // The immediate constants are the shader's own: knowing them teaches a new compile nothing.
    if (buffer == compiler.ClientHwInfo().internalBuffers.immediateConstants) {
        return;
    }
    // A row is 16 bytes with four dwords: a load at offset 32 that reads dword 1 of its result
    // gives row 2, component 1.
    const auto row = static_cast<uint32_t>(static_cast<int32_t>(load.SrcImm(1)) / 16);
    ScConstantHint hint;
    hint.buffer = static_cast<uint8_t>(buffer);
    hint.row = static_cast<uint16_t>(row & 0x3fffu);
    hint.component = static_cast<uint8_t>(dword & 3u);
    hint.kind = 0;
    compiler.AddStageUsageEntry(hint);
}

// A compare of the induction value made into a lane value of 0 or all ones, masked to its low bit and tested against
// 0: the test holds where that compare does not.
McInst* CountedLoopPass::MaskedCompare(const McInst& c) const {
    if (!c.Is(VCmpU32) || c.ConditionCode() != McCond::Equal || NumValueSrcs(c) != 2) {
        return nullptr;
    }
    const auto isVector = [&](uint32_t i) { return !c.SrcIsImm(i) && IsVectorKind(c.SrcKind(i)); };
    const auto isZero = [&](uint32_t i) { return c.SrcIsImm(i) && c.SrcImm64(i) == 0; };
    // The zero may be on either side of the equality, but the AND must have its constant 1 in
    // source 1.
    const McInst* a = isVector(0) && isZero(1) ? SrcDef(c, 0) : isVector(1) && isZero(0) ? SrcDef(c, 1) : nullptr;
    if (!a || !a->Is(VAndB32) || !a->SrcIsImm(1) || a->SrcImm64(1) != 1) {
        return nullptr;
    }
    // The select's low bit must be the compare's result.
    const McInst* select = SrcDef(*a, 0);
    if (!select || !select->Is(VCndmaskB32) || !select->SrcIsImm(1) || !select->SrcIsImm(2) ||
        (select->SrcImm(1) & 1) != 0 || (select->SrcImm(2) & 1) != 1) {
        return nullptr;
    }
    McInst* m = SrcDef(*select, 0);
    if (!m || !m->Is(VCmpI32) || NumValueSrcs(*m) != 2) {
        return nullptr;
    }
    const auto phiSide = [&](uint32_t i) {
        const McInst* def = SrcDef(*m, i);
        return !m->SrcIsImm(i) && def && def->IsPhi();
    };
    // The inner compare must set a phi against an immediate. Anything else returns null, and the
    // caller goes on with the outer compare.
    return (m->SrcIsImm(0) && phiSide(1)) || (m->SrcIsImm(1) && phiSide(0)) ? m : nullptr;
}

// A type that is set in testType wins. Otherwise the source type of the compare decides, or that
// of whatever defines the exit condition if no compare has been recorded; 0 means that there is
// neither.
uint32_t CountedLoopPass::TestType() const {
    if (testType) {
        return testType;
    }
    const McInst* def = compareInst_;
    if (!def && exitBranch) {
        def = SrcDef(*exitBranch, 0);
    }
    if (!def) {
        return 0;
    }
    return static_cast<uint32_t>(def->Row().srcType);
}

// Joins a condition and an operand type into one code. A negation found by AnalyseExitTest is
// applied first, so kind 3 under a NOT is looked up as 6.
TripCode CountedLoopPass::ConditionCode(uint32_t kind) const {
    const uint32_t t = TestType();
    if (negated && kind >= 1 && kind <= 6) {
        kind = NegateCondition(kind);
    }
    constexpr uint32_t kFloat = static_cast<uint32_t>(McDataType::Float);
    constexpr uint32_t kSigned = static_cast<uint32_t>(McDataType::Signed);
    constexpr uint32_t kUnsigned = static_cast<uint32_t>(McDataType::Unsigned);
    switch (kind) {
    case 1: return t == kFloat ? TripCode::FloatEqual : TripCode::IntEqual;
    case 2: return t == kFloat ? TripCode::FloatNotEqual : TripCode::IntNotEqual;
    case 3:
    case 4:
    case 5:
    case 6: {
        // Kinds 3 to 6 map to four consecutive codes per type, starting at 2, 10 and 14: kind 5 on
        // signed operands gives 12. The casts rely on the enumerators of TripCode keeping this
        // order. Equality needs no split between signed and unsigned.
        const uint32_t offset = kind - 3;
        if (t == kFloat) {
            return static_cast<TripCode>(2 + offset);
        }
        if (t == kSigned) {
            return static_cast<TripCode>(10 + offset);
        }
        if (t == kUnsigned) {
            return static_cast<TripCode>(14 + offset);
        }
        return TripCode::None;
    }
    default: return TripCode::None;
    }
}

// The pairs are 1 with 2, 3 with 6 and 4 with 5, so negating twice gives the kind back; a kind
// outside this range becomes 0.
uint32_t CountedLoopPass::NegateCondition(uint32_t kind) {
    switch (kind) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 6;
    case 4: return 5;
    case 5: return 4;
    case 6: return 3;
    default: return 0;
    }
}

// The rewrite.

bool CountedLoopPass::RewriteCountedLoop(bool exitOnSecond) {
    int32_t tripCount = stepType == 1 ? IntTripCount(exitOnSecond) : FloatTripCount(exitOnSecond);
    // A negative count means that none could be worked out. Nothing has been changed up to here,
    // so the loop simply stays.
    if (tripCount < 0 || tripCount > kMaxTripCount) {
        return false;
    }
    McLoopRegion& loop = *LoopHeadedBy(headerBlock);
    int32_t instCount = 0;
    int32_t vectorAluCount = 0;
    bool scratchIndexed = false;
    phiUseCounts_.clear();
    // Goes through the blocks in layout order from head to latch, which takes in nested loops too,
    // so their instructions count towards the size.
    for (McBlock* block = loop.head; block; block = block->Next()) {
        for (const McInst* x : block->Insts()) {
            if (x->IsPhi() && block == headerBlock) {
                phiUseCounts_.try_emplace(x, 0);
            }
            for (uint32_t i = 0; i < x->NumSrcs(); ++i) {
                const McInst* def = IsImmediateKind(x->SrcKind(i)) ? nullptr : x->SrcDef(i);
                if (def && def->IsPhi() && def->Block() == headerBlock) {
                    // Counts source slots, not instructions: one that reads the phi twice adds 2.
                    ++phiUseCounts_[def];
                }
            }
            ++instCount;
            if (x->IsVectorUnit() && x->IsAlu()) {
                ++vectorAluCount;
            }
            // Looks for a scratch load whose address is the induction value shifted left, possibly
            // through moves. ChooseUnrollFactor does not split such a loop by a partial factor; it
            // is copied for all trips or not at all unless a hint says otherwise.
            if (x->IsVectorUnit() && x->IsLoad()) {
                for (uint32_t i = 0; i < x->NumSrcs(); ++i) {
                    if (x->SrcKind(i) != McOperandKind::ScratchToken) {
                        continue;
                    }
                    McInst* d = SrcDef(*x, 0);
                    if (d && d->Is(VLshlB32)) {
                        d = SrcDef(*d, 0);
                        while (d && d->Is(VMovB32)) {
                            d = SrcDef(*d, 0);
                        }
                        scratchIndexed = scratchIndexed || d == headerPhi;
                    }
                    break;
                }
            }
        }
        if (block == loop.latch) {
            break;
        }
    }
    // A loop whose head ends in an iteration guard is left to the counter once the guard can never stop it first.
    McInst* guard = headerBlock->FirstNonPhi();
    // Apart from phis the head may hold nothing but such a guard. Any other instruction there
    // makes the call fail and ends the rewrite before the code is touched.
    if (guard && !RemoveIterationGuard(*guard, tripCount)) {
        return false;
    }
    const bool bodyAfterTest = HasWorkAfterExitTest();
    // The pointer guard is only tested here, not read: its instruction is gone by now. The product
    // is taken in 64 bits; 100 instructions over 300 trips make 30000, which is above the budget
    // of 24576.
    if (!guard && loop.CountExits() >= 1 && static_cast<int64_t>(instCount) * tripCount > kUnrollBudget) {
        const int32_t f = ChooseUnrollFactor(loop, instCount, vectorAluCount, bodyAfterTest ? tripCount : tripCount + 1,
                                             scratchIndexed);
        if (f < 0) {
            // Too big to copy: the loop keeps its shape, and only its exit test reads the counter.
            BuildCounterExit(tripCount, static_cast<uint32_t>(exitOnSecond ? McCond::Greater : McCond::Equal),
                             exitHeader);
            return false;
        }
    }
    if (!bodyAfterTest) {
        // The old test lets tripCount trips pass and leaves on the one after, and what stands
        // above the test runs on that last trip as well. With the counter at the head and nothing
        // left to do behind the test, the body must therefore run once more: 7 becomes 8.
        ++tripCount;
    }
    // The old way out is cut before the new exit is built at the head, so the loop still has a
    // single exit afterwards.
    if (!unrollTarget->CutExitPath(loop, exitHeader, breakBlock, bodyAfterTest)) {
        return false;
    }
    McInst* branch = BuildCounterExit(tripCount, static_cast<uint32_t>(McCond::Greater), headerBlock);
    SetTripRecord(loop, branch, tripCount, instCount, vectorAluCount, scratchIndexed);
    return true;
}

// Valid for the head phis of the loop that RewriteCountedLoop scanned last, and only for readers
// between its head and its latch.
uint32_t CountedLoopPass::PhiUseCount(const McInst& phi) const {
    const auto found = phiUseCounts_.find(&phi);
    return found == phiUseCounts_.end() ? 0 : found->second;
}

// The guard counts the trips down from a constant, `if_wv_u32 remaining > 0`, on a phi of the head that only it and
// its decrement in the latch read. It lets `limit` trips through, so it stops the loop first unless the exit test
// leaves before the head is entered for the limit's trip: the limit must be above the trip count.
bool CountedLoopPass::RemoveIterationGuard(McInst& guard, int32_t tripCount) {
    const McLoopRegion& loop = *LoopHeadedBy(headerBlock);
    McInst* remaining = guard.SrcDef(0);
    McInst* limit = remaining ? remaining->SrcDef(0) : nullptr;
    McInst* decrement = remaining && remaining->NumSrcs() == 2 ? remaining->SrcDef(1) : nullptr;
    // The whole pattern is checked before anything is removed: a limit moved in the preheader, a
    // phi in the head, and a decrement by 1 in the latch that feeds the phi.
    if (!guard.Is(IfWvU32) || guard.Next() || guard.ConditionCode() != McCond::Greater || !guard.SrcIsImm(1) ||
        guard.SrcImm(1) != 0 || !remaining || !remaining->IsPhi() || remaining->Block() != headerBlock || !limit ||
        !limit->Is(SMovB32) || !limit->SrcIsImm(0) || limit->Block() != headerBlock->GetPred(0) || !decrement ||
        !decrement->Is(SSubI32) || decrement->Block() != loop.latch || decrement->SrcDef(0) != remaining ||
        !decrement->SrcIsImm(1) || decrement->SrcImm(1) != 1) {
        return false;
    }
    // With 7 counted trips a limit of 8 can go, while a limit of 7 has to stay. Two readers, both
    // in the loop and in the whole function, mean that only guard and decrement use the phi.
    if (static_cast<int64_t>(limit->SrcImm(0)) <= tripCount || PhiUseCount(*remaining) != 2 ||
        ReaderCount(*remaining) != 2 || ReaderCount(*decrement) != 1) {
        return false;
    }
    // Must be asked while the phi still exists, because the phi is the one reader that is allowed.
    const bool limitReadElsewhere = ReaderCount(*limit) != 1;
    for (McInst* inst : {&guard, remaining, decrement}) {
        inst->RemoveAndDestroy();
    }
    if (!limitReadElsewhere) {
        limit->RemoveAndDestroy();
    }
    return true;
}

// Searches the whole function on each call and counts source slots, so an instruction that reads
// the value twice counts as two.
uint32_t CountedLoopPass::ReaderCount(const McInst& def) const {
    uint32_t count = 0;
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                count += !IsImmediateKind(inst->SrcKind(i)) && inst->SrcDef(i) == &def;
            }
        }
    }
    return count;
}

// Answers false only if the test's block holds no more than its branch and all blocks from there
// to the latch are empty. Other instructions in the test's own block, such as the compare, count
// as work too.
bool CountedLoopPass::HasWorkAfterExitTest() const {
    const McBlock* join = exitHeader->region->end;
    for (const McBlock* block = join; block && block != exitHeader->Prev(); block = block->Prev()) {
        if (block == exitHeader) {
            if (block->FirstInst() && !block->FirstInst()->Next()) {
                break;
            }
        }
        if (!block->Empty()) {
            return true;
        }
    }
    const McLoopRegion* loop = LoopHeadedBy(headerBlock);
    for (const McBlock* block = join; block; block = block->Next()) {
        if (!block->Empty()) {
            return true;
        }
        if (block == loop->latch) {
            break;
        }
    }
    return false;
}

// Replaces the exit branch by a countdown: the start value goes into the preheader, the phi into
// the head, the branch to the end of the given block and the decrement into the latch. With a
// count of 3 and Greater at the head, the phi reads 3, 2, 1 and then 0, so the body runs three
// times. exitBranch is destroyed here, so this can run once per analysed loop.
McInst* CountedLoopPass::BuildCounterExit(int32_t tripCount, uint32_t kind, McBlock* block) {
    func.UnmarkInst(exitBranch);
    exitBranch->RemoveAndDestroy();
    exitBranch = nullptr;
    McLoopRegion& loop = *LoopHeadedBy(headerBlock);
    McBlock* preheader = headerBlock->GetPred(0);
    const McValue init = McBuilder::BeforeExitOps(preheader).ScalarMove(McValue(static_cast<uint32_t>(tripCount)));
    McInst* ctr = McBuilder::AtTop(headerBlock).Phi(McDst::Scalar(4), {init});
    McInst* branch = McBuilder::AtEnd(block).If(IfWvU32, {McValue(ctr), 0u}, static_cast<McCond>(kind));
    func.MarkInst(branch);
    const McValue dec = McBuilder::BeforeExitOps(loop.latch).EmitTo(McDst::Scalar(4), SSubI32, McValue(ctr), 1u);
    // Phi and decrement read each other, so the second source can only be filled in once the
    // decrement exists.
    ctr->AssignSrc(1, dec);
    return branch;
}

void CountedLoopPass::SetTripRecord(McLoopRegion& loop, McInst* branch, int32_t tripCount, int32_t instCount,
                                    int32_t vectorAluCount, bool scratchIndexed) {
    if (!loop.tripRecord) {
        loop.tripRecord = compiler.GetPassArena().New<LoopTripRecord>();
    }
    *loop.tripRecord = {branch, tripCount, instCount, vectorAluCount, scratchIndexed};
}

// Returns the number of trips that one pass through the unrolled body covers: t copies the loop
// out completely, a smaller factor keeps a shorter loop, and -1 leaves it alone. The rewrite and
// UnrollLoops call it with the same figures and so reach the same decision.
int32_t CountedLoopPass::ChooseUnrollFactor(const McLoopRegion& loop, int32_t n, int32_t v, int32_t t, bool s) const {
    const auto budget = static_cast<int64_t>(kUnrollBudget);
    const int64_t size = static_cast<int64_t>(n) * t;
    const bool over = size > budget;
    const bool small = size < (budget >> 3);
    const int32_t hint = loop.unrollHint;
    // A hint of 0 asks for full unrolling if it fits, 1 forbids it, and a higher one is a factor
    // that is used only if it divides the trip count without a remainder.
    if (hint >= 0) {
        if (hint == 0) {
            return over ? -1 : t;
        }
        if (hint == 1) {
            return -1;
        }
        return t % hint == 0 ? hint : -1;
    }
    // A partial factor is sought for a loop over the budget if less than three quarters of it is
    // vector arithmetic, or for one within it from 32 trips on. Loops below 3072 copied
    // instructions skip the search. With 100 instructions and 96 trips the size is 9600, and the
    // search gives 8.
    const bool search = ((over && n > 0 && 8 * v / n <= 5) || (!over && t >= 32)) && !small && !s;
    if (search) {
        for (const int32_t c : kUnrollFactors) {
            if (static_cast<int64_t>(c) * n <= budget && t % c == 0) {
                return c;
            }
        }
    }
    // No factor fits or none was sought: the loop is copied out completely if the budget allows
    // that.
    return over ? -1 : t;
}

// Runs from the last block to the first, so a nested loop, whose head lies further down, is
// unrolled before the loop around it. Returns how many loops were unrolled; those removed because
// they never run are not included.
int32_t CountedLoopPass::UnrollLoops() {
    int32_t count = 0;
    for (McBlock* block = func.LastBlock(); block;) {
        // Taken before the loop is changed, since unrolling or removing it may alter what stands
        // around this block.
        McBlock* previous = block->Prev();
        McLoopRegion* loop = LoopHeadedBy(block);
        if (loop && loop->unrollHint != 1 && loop->tripRecord) {
            const LoopTripRecord& record = *loop->tripRecord;
            const int32_t t = record.tripCount;
            if (t == 0) {
                unrollTarget->RemoveZeroTripLoop(*loop);
            } else if (t > 0) {
                const int32_t f =
                    ChooseUnrollFactor(*loop, record.instCount, record.vectorAluCount, t, record.scratchIndexed);
                // The original body is one of the f, so f - 1 copies are added. The last argument
                // is true when they cover all trips: 8 trips with a factor of 8, but not 96 with
                // 8.
                if (f >= 0 && unrollTarget->Unroll(*loop, f - 1, f == t)) {
                    ++count;
                }
            }
        }
        block = previous;
    }
    if (count > 0) {
        // The blocks that the copies left in a row become one. A latch that is taken in passes its role on; a break
        // keeps its block, and a phi is never taken into the middle of a block.
        for (McBlock* block = func.LastBlock(); block;) {
            McBlock* previous = block->Prev();
            McBlock* next = block->Next();
            const bool keep = !next || next->IsBreakBlock() || block->IsBreakBlock() ||
                              (next->FirstInst() && next->FirstInst()->IsPhi());
            // Looked up before the merge, because next can no longer be asked once it has been
            // taken in.
            McLoopRegion* latchOf = next && next->IsLoopLatch() ? next->region->As<McLoopRegion>() : nullptr;
            if (!keep && block->MergeWithNext() && latchOf) {
                latchOf->latch = block;
            }
            block = previous;
        }
    }
    return count;
}

}  // namespace yub::sc
