/*
 * ProcessComponent either records a component as a counted cycle or searches its members for
 * multiplies that can be reduced. As components arrive after those they reach, the cycle that a
 * multiply reads is already recorded by then. Replace turns the multiply into a move from a
 * product cycle, which Reduce clones from the induction cycle while Apply supplies the products of
 * the values that enter it. Reduce and Apply call each other and share reduceTable_, which both
 * reuses products and ends the recursion.
 */
#include "compiler/mcpasses/loops/strength_reduction.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/vector_alu.h"

namespace yub::sc {
namespace {

using enum McOp;

// Only multiplications of the full width: a narrower one would need a proof that the induction value stays in range.
bool IsReducedMultiply(const McInst& inst) {
    return inst.Is(SMulI32, VMulLoI32, VMulLoU32);
}

}  // namespace

StrengthReductionPass::StrengthReductionPass(McFunc& func)
    : CountedLoopPass(func), reduceTable_(func.Compiler().GetPassArena()), cycles_(func.Compiler().GetPassArena()) {}

// Counts every instruction of the function, as CountedLoopPass::Prepare does.
void StrengthReductionPass::Prepare() {
    EnsureBlockView();
    counter = 0;
    for (McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            DfsNumber(inst) = 0;
            ++counter;
        }
    }
}

void StrengthReductionPass::ProcessComponent() {
    update = nullptr;
    headerPhi = nullptr;
    headerBlock = nullptr;
    McInst* head = members.ValueAt(0);
    for (McInst* m : members) {
        // Set before the classification, so that InComponent answers true for these members while
        // it runs.
        HeadOf(m) = head;
    }
    if (ClassifyComponent()) {
        const McOperand* result = headerPhi->GetDst();
        // Stored under the head, where IsCandidate looks it up: a scalar multiply needs a scalar
        // cycle, a vector multiply a vector one, and a cycle stepped by a float add or subtract
        // serves neither.
        cycles_[head] = {result->IsScalarKind(), !update->Is(VAddF32, VSubF32)};
        return;
    }
    for (McInst* m : members) {
        // From here on a non-null head means membership in a counted cycle, which is what
        // IsCandidate and Reduce test for.
        HeadOf(m) = nullptr;
    }
    // The members are copied: a replacement changes the list that a nested walk would see.
    const ArenaVector<McInst*> list = members;
    for (McInst* m : list) {
        uint32_t ivIndex = 0;
        uint32_t rcIndex = 0;
        if (IsCandidate(m, ivIndex, rcIndex)) {
            Replace(m, ivIndex, rcIndex);
        }
    }
}

bool StrengthReductionPass::IsPlainMove(const McInst* inst) const {
    return inst && inst->Is(VMovB32, SMovB32) && IsCopy(*inst);
}

McInst* StrengthReductionPass::HeadOfDef(const McOperand* operand) {
    return operand && !operand->IsImmediateKind() && operand->def ? HeadOf(operand->def) : nullptr;
}

// Accepts a multiply with one factor from a counted cycle and the other constant in that cycle's
// region, and reports which source is which. The two indices are meaningful only when the result
// is true.
bool StrengthReductionPass::IsCandidate(McInst* m, uint32_t& ivIndex, uint32_t& rcIndex) {
    if (!IsReducedMultiply(*m) || m->NumDsts() != 1 || m->NumSrcs() != 2) {
        return false;
    }
    // Looks through moves that belong to no cycle. For m = b * 12 with b a plain move of the
    // induction value a, it returns the definition of a.
    const auto walk = [&](McInst* a) {
        while (a && !HeadOf(a) && IsPlainMove(a) && !a->SrcIsImm(0)) {
            a = SrcDef(*a, 0);
        }
        return a;
    };
    McInst* a = walk(SrcDef(*m, 0));
    McInst* b = walk(SrcDef(*m, 1));
    McInst* ha = a ? HeadOf(a) : nullptr;
    McInst* hb = b ? HeadOf(b) : nullptr;
    // The multiply must lie in the same region as the induction value; one in a region nested
    // inside it is left alone.
    const auto sameRegion = [&](const McInst* def) {
        return def->Block() && def->Block()->region == m->Block()->region;
    };
    if (ha && (m->SrcIsImm(1) || IsRegionConstant(SrcDef(*m, 1), ha)) && sameRegion(a)) {
        ivIndex = 0;
        rcIndex = 1;
    } else if (hb && (m->SrcIsImm(0) || IsRegionConstant(SrcDef(*m, 0), hb)) && sameRegion(b)) {
        ivIndex = 1;
        rcIndex = 0;
    } else {
        return false;
    }
    // The product cycle is of the unit of the induction cycle, and counts in integers.
    const auto cycle = cycles_.find(ivIndex == 0 ? ha : hb);
    if (cycle == cycles_.end() || !cycle->second.integer || cycle->second.scalar != m->Is(SMulI32)) {
        return false;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        // The product cycle is built from whole values, so a factor read at a byte offset or in
        // part is refused.
        if (m->GetSrcByteOffset(i) != 0 || !m->GetSrc(i) || m->GetSrcAccessSize(i) != m->GetSrc(i)->size) {
            return false;
        }
    }
    if (!m->Is(SMulI32)) {
        const McVopInst* vop = m->AsVectorAlu();
        // Apply builds its multiplies from the opcode and the two factors alone, so modifiers on
        // the result or on source 0 or 1 (mask bits 0 and 1) would be lost.
        if (!vop || vop->HasOutputModifiers() || vop->HasNarrowDst() || (vop->negMask & 3) || (vop->absMask & 3)) {
            return false;
        }
    }
    return true;
}

StrengthReductionPass::KeyOperand StrengthReductionPass::KeyOf(const McOperand* operand) {
    if (operand && operand->Is(McOperandKind::Immediate)) {
        return {nullptr, operand->bits};
    }
    return {operand, 0};
}

// The order of the factors is part of the key. Reduce takes its induction factor first, so its
// products are found again under that order.
StrengthReductionPass::ReduceKey StrengthReductionPass::KeyOf(McOp opcode, const Slice& o1, const Slice& o2) {
    return {static_cast<uint32_t>(opcode),
            KeyOf(o1.operand),
            o1.byteOffset,
            o1.accessSize,
            KeyOf(o2.operand),
            o2.byteOffset,
            o2.accessSize};
}

void StrengthReductionPass::Replace(McInst* m, uint32_t ivIndex, uint32_t rcIndex) {
    McInst* iv = SrcDef(*m, ivIndex);
    const Slice o1{m->GetSrc(ivIndex), m->GetSrcByteOffset(ivIndex), m->GetSrcAccessSize(ivIndex)};
    const Slice o2{m->GetSrc(rcIndex), m->GetSrcByteOffset(rcIndex), m->GetSrcAccessSize(rcIndex)};
    McInst* r = Reduce(m->Opcode(), o1, o2);
    // A scalar product stays scalar.
    McInst* n = CreateMcInst(compiler, m->Is(SMulI32) ? SMovB32 : VMovB32);
    // The move writes the multiply's own destination operand, so the users of the result need no
    // change.
    n->SetDstOperand(0, m->GetDst());
    n->SetSrc(0, r->GetDst());
    n->SetSrcAccessSize(0, 4);
    n->sourcePos = m->sourcePos;
    n->flags.Set(McFlag::Required, m->Has(McFlag::Required));
    // m must still be linked here, as it marks the place for n.
    InsertInstAfter(m, n);
    func.UnmarkInst(m);
    m->Unlink();
    // With the head of the induction source, n counts as an induction value itself, so a later
    // multiply such as (i * 4) * 3 can be reduced as well.
    HeadOf(n) = HeadOf(iv);
    ++replaced;
}

// Returns a clone of the cycle member that defines o1, with each of its value sources multiplied
// by o2. For i = phi(0, j), j = i + 1 and a factor of 12, it makes p = phi(0 * 12, q) and q = p +
// 1 * 12, so p runs 0, 12, 24.
McInst* StrengthReductionPass::Reduce(McOp opcode, Slice o1, Slice o2) {
    const ReduceKey key = KeyOf(opcode, o1, o2);
    if (const auto found = reduceTable_.find(key); found != reduceTable_.end()) {
        return found->second;
    }
    McInst* d = o1.operand->def;
    while (IsPlainMove(d) && !d->SrcIsImm(0) && SrcDef(*d, 0)) {
        d = SrcDef(*d, 0);
    }
    McInst* c = d->CloneWithFreshRegs(compiler);
    c->sourcePos = d->sourcePos;
    // Entered before the sources are visited: the recursion comes round the cycle to this same key
    // and must find the clone there, or it would not end.
    reduceTable_[key] = c;
    InsertInstAfter(d, c);
    McInst* head = HeadOf(d);
    HeadOf(c) = head;
    McBlock* header = head->Block();
    for (uint32_t k = 0; k < c->NumSrcs(); ++k) {
        if (!c->GetSrc(k) || k >= NumValueSrcs(*c)) {
            continue;
        }
        McOperand* o = c->GetSrc(k);
        uint16_t offset = c->GetSrcByteOffset(k);
        if (!o->IsImmediateKind()) {
            // Moves inside the cycle are skipped rather than cloned, and their byte offsets are
            // added up for the multiply.
            while (o->def && IsPlainMove(o->def) && HeadOf(o->def) == head && !o->def->SrcIsImm(0)) {
                offset = static_cast<uint16_t>(offset + o->def->GetSrcByteOffset(0));
                o = o->def->GetSrc(0);
            }
        }
        McInst* product = nullptr;
        const Slice source{o, static_cast<uint16_t>(offset), o1.accessSize};
        // A source inside the cycle leads to the next member to clone; any other, such as the
        // start or the step, is multiplied by Apply.
        if (!o->IsImmediateKind() && o->def && HeadOf(o->def) == head) {
            product = Reduce(opcode, source, o2);
        } else {
            product = Apply(opcode, source, o2, header);
        }
        // What an invariant output depends on is made by what it now depends on.
        if (c->Has(McFlag::Required)) {
            product->flags.Set(McFlag::Required);
        }
        // The byte offset has gone into the product, which is therefore read whole from byte 0.
        c->SetSrcSlice(k, product->GetDst(), 0, product->GetDst()->size);
    }
    return c;
}

StrengthReductionPass::Slice StrengthReductionPass::Invariant(Slice slice, const McBlock* header) const {
    while (slice.operand && !slice.operand->IsImmediateKind() && slice.operand->def) {
        const McInst* def = slice.operand->def;
        // A definition in another block that dominates the header can be read from outside the
        // loop, so there is no need to look further back.
        if (def->Block() && def->Block() != header && def->Block()->IsDomAncestorOf(header)) {
            break;
        }
        if (!IsCopy(*def)) {
            break;
        }
        slice = {def->GetSrc(0), static_cast<uint16_t>(slice.byteOffset + def->GetSrcByteOffset(0)), slice.accessSize};
    }
    return slice;
}

McInst* StrengthReductionPass::Apply(McOp opcode, Slice o1, Slice o2, McBlock* header) {
    const ReduceKey key = KeyOf(opcode, o1, o2);
    if (const auto found = reduceTable_.find(key); found != reduceTable_.end()) {
        return found->second;
    }
    // A factor that enters one cycle may itself be the induction value of another, as when an
    // inner loop starts at the outer counter. Its product then gets a cycle of its own instead of
    // a multiply.
    McInst* h1 = HeadOfDef(o1.operand);
    if (h1 && (o2.operand->IsImmediateKind() || IsRegionConstant(o2.operand->def, h1))) {
        return Reduce(opcode, o1, o2);
    }
    McInst* h2 = HeadOfDef(o2.operand);
    if (h2 && (o1.operand->IsImmediateKind() || IsRegionConstant(o1.operand->def, h2))) {
        // Swapped, because Reduce expects the induction factor first.
        return Reduce(opcode, o2, o1);
    }
    // Both factors are constant in the loop: the product is made once, outside it.
    const Slice a = Invariant(o1, header);
    const Slice b = Invariant(o2, header);
    McInst* n = CreateMcInst(compiler, opcode);
    const bool scalar = opcode == SMulI32;
    n->SetDst(0, scalar ? McOperandKind::VirtualScalar : McOperandKind::VirtualVector,
              NewRegNumber(compiler, scalar ? McOperandKind::VirtualScalar : McOperandKind::VirtualVector), 4);
    n->SetSrcSlice(0, a.operand, a.byteOffset, a.accessSize);
    n->SetSrcSlice(1, b.operand, b.byteOffset, b.accessSize);
    if (McVopInst* vop = n->AsVectorAlu()) {
        vop->InitFloatModes(compiler);
    }
    reduceTable_[key] = n;
    // A null head keeps the product out of all cycles, so the head comparison in Reduce sends it
    // to Apply and not into a clone.
    HeadOf(n) = nullptr;
    // What defines the factors dominates the head, so the preheader sees them.
    McBlock* place = header->GetPred(0);
    place->InsertInstBeforeExitOps(n);
    return n;
}

}  // namespace yub::sc
