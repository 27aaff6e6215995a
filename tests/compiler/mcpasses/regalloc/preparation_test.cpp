// The phases before the first attempt, and those after the last, on hand-made machine code.

#include <gtest/gtest.h>

#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/copies.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/prepare/phis.h"
#include "tests/compiler/mcpasses/regalloc/regalloc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

std::vector<int> Members(const BitVector& set) {
    std::vector<int> members;
    for (uint32_t member : set) {
        members.push_back(static_cast<int>(member));
    }
    return members;
}

class RegAllocPreparation : public testing::Test, protected McProgram {
protected:
    McRegAllocator& Prepare() {
        McRegAllocator& ra = StartAllocation(allocator, func);
        ResetUnitState(ra);
        EXPECT_EQ(VerifyMc(func), "");
        return ra;
    }

    // The descriptor is loaded through a table whose address is in s0, and the offset is in s1.
    void AddScratchSetup() {
        compiler.SetEnabledFlag(Option::RegisterSpilling);
        const McValue table = Input(McDst::Fixed(Kind::ScalarReg, 0));
        table.Def()->As<McInitInst>()->inputKind = UserDataKind::InternalTable;
        func.SetScratchOffsetInst(Input(McDst::Fixed(Kind::ScalarReg, 1)).Def());
        McBuilder top = McBuilder::AtEnd(entry);
        top.Move(1);
        const McValue address = top.Merge({table, 0});
        func.SetScratchRsrcInst(top.EmitTo(McDst::Scalar(16), McOp::SLoadDwordx, address, 0).Def());
    }

    McInst* ReadWithM0(const McValue& m0) { return b.EmitInst(McOp::DsReadB32, {McDst::Vector()}, {address, m0}); }

    // What m0 holds when `reader` runs, as the source of the last move into it.
    static McValue M0Before(const McInst* reader) {
        const McInst* inst = reader->Prev();
        while (inst && inst->GetDstKind() != Kind::M0) {
            inst = inst->Prev();
        }
        EXPECT_TRUE(inst && reader->SrcDef(1) == inst);
        return inst ? inst->Src(0) : McValue();
    }

    McValue address = Input();
    std::optional<McRegAllocator> allocator;
};

TEST_F(RegAllocPreparation, InputsAreCopiedOutBeforeTheirReadersAndBeforeTheBlockIsLeft) {
    const McValue early = Input(McDst::Fixed(Kind::VectorReg, 0));
    const McValue late = Input(McDst::Fixed(Kind::ScalarReg, 4, 16));
    McBuilder top = McBuilder::AtEnd(entry);
    top.Move(7);
    const McInst* reader = top.Not(early).Def();
    const McInst* branch = top.Branch(McOp::SBranch, body);
    b.Move(late.Dword(2));

    const McRegAllocator& ra = Prepare();
    EXPECT_EQ(early.Def(), reader->Prev());
    EXPECT_EQ(late.Def(), branch->Prev());
    EXPECT_EQ(late.Kind(), Kind::VirtualScalar);
    EXPECT_EQ(late.Def()->SrcKind(0), Kind::ScalarReg);
    EXPECT_EQ(late.Def()->GetSrcReg(0), 4);
    EXPECT_EQ(RaInfo(*late.Def()).Constraint().alignment, 4u);
    EXPECT_TRUE(RaInfo(*entry).merges.Contains(late.Def()));
    EXPECT_EQ(ra.units[0]->baseCount.scalar, 8u);
}

TEST_F(RegAllocPreparation, ValuesAreNumberedInBands) {
    Input(McDst::Fixed(Kind::VectorReg, 2));
    const McValue local = b.Move(1);
    const McValue quadWide = b.Not(local);
    quadWide.Def()->flags.Set(McFlag::WritesInactiveLanes);
    const McValue crossing = b.Merge({local, quadWide});
    const McInst* reader = McBuilder::AtEnd(exit).Not(crossing.Hi()).Def();

    McRegAllocator& ra = Prepare();
    for (int round = 0; round < 2; ++round) {
        const auto bandEnd = static_cast<int32_t>(ra.unit->livenessCount.vector);
        EXPECT_EQ(bandEnd, 3 + 3);
        EXPECT_GE(local.operand->number, bandEnd);
        EXPECT_LT(quadWide.operand->number, bandEnd);
        EXPECT_GE(crossing.operand->number, 3);
        EXPECT_EQ(TrackedSrcUnit(*reader, 0, RegFile::Vector), crossing.operand->number + 1);
        EXPECT_EQ(TrackedSrcUnit(*quadWide.Def(), 0, RegFile::Vector), -1);
        EXPECT_EQ(SrcUnit(*reader, 0, RegFile::Scalar), -1);
        ra.file = RegFile::Vector;
        ResetFileState(ra);
    }
}

// A reset of the scalar file numbers the vector values again too, after the vector numbers handed out so far, since
// spilling scalars brings vector values; a reset of the vector file leaves the scalars' numbers alone. A wide value
// takes a number for each dword.
TEST_F(RegAllocPreparation, AScalarResetNumbersVectorValuesOnwardAndAVectorResetKeepsScalars) {
    const McValue scalar = b.EmitTo(McDst::Scalar(4), McOp::SMovB32, 1u);
    b.ScalarAdd(scalar, 1u);
    const McValue vector = b.Move(1);
    b.Not(vector);
    const McValue wide = b.Merge({vector, vector, vector, vector});
    b.Not(wide.Dword(3));

    McRegAllocator& ra = Prepare();
    const uint32_t vectorCount = ra.unit->valueCount.vector;
    const uint32_t localDwords = vectorCount - ra.unit->livenessCount.vector;
    // The fixture's address, the move, its complement, the four dwords of the merge and the complement of one.
    EXPECT_EQ(localDwords, 1u + 1u + 1u + 4u + 1u);
    const int32_t scalarNumber = scalar.operand->number;
    ra.file = RegFile::Scalar;
    ResetFileState(ra);
    EXPECT_EQ(scalar.operand->number, scalarNumber);
    EXPECT_GE(vector.operand->number, static_cast<int32_t>(vectorCount));
    EXPECT_EQ(ra.unit->valueCount.vector, vectorCount + localDwords);

    const uint32_t scalarCount = ra.unit->valueCount.scalar;
    ra.file = RegFile::Vector;
    ResetFileState(ra);
    EXPECT_EQ(scalar.operand->number, scalarNumber);
    EXPECT_EQ(ra.unit->valueCount.scalar, scalarCount);
    EXPECT_LT(vector.operand->number, static_cast<int32_t>(vectorCount));
}

// The first reset of a run takes the bits as the records hold them; later ones set them from the kinds again.
TEST_F(RegAllocPreparation, OnlyLaterResetsSetTheTrackedBitsFromTheKinds) {
    const McValue local = b.Move(1);
    b.Not(local);
    McRegAllocator& ra = StartAllocation(allocator, func);
    McRaDstConstraint& constraint = RaInfo(*local.Def()).Constraint();
    constraint.tracked = true;
    ResetUnitState(ra);
    EXPECT_TRUE(constraint.tracked);
    ResetUnitState(ra);
    EXPECT_FALSE(constraint.tracked);
    EXPECT_GE(local.operand->number, static_cast<int32_t>(ra.unit->livenessCount.vector));
}

// Resets pass over an instruction whose results take no register: its bits stay as they were, and a read in another
// block does not make it a value that the liveness sets follow.
TEST_F(RegAllocPreparation, ResetsLeaveTheBitsOfResultsThatTakeNoRegister) {
    const McValue kept = b.Move(1);
    const McValue unfollowed = b.Move(2);
    const McValue crossing = b.Move(3);
    McBuilder end = McBuilder::AtEnd(exit);
    for (const McValue& value : {kept, unfollowed, crossing}) {
        end.Not(value);
    }
    McRegAllocator& ra = StartAllocation(allocator, func);
    for (const McValue& value : {kept, unfollowed}) {
        RaInfo(*value.Def()).flags.Set(RaFlag::NoRegisterDst);
    }
    RaInfo(*kept.Def()).Constraint().tracked = true;
    const auto tracked = [](const McValue& value) { return RaInfo(*value.Def()).Constraint().tracked; };
    const auto expectBands = [&] {
        const auto bandEnd = static_cast<int32_t>(ra.unit->livenessCount.vector);
        EXPECT_TRUE(tracked(kept));
        EXPECT_FALSE(tracked(unfollowed));
        EXPECT_GE(unfollowed.operand->number, bandEnd);
        EXPECT_TRUE(tracked(crossing));
        EXPECT_LT(crossing.operand->number, bandEnd);
    };
    // The first reset keeps every bit as built; the later ones are what is tried here.
    ResetUnitState(ra);
    ResetUnitState(ra);
    expectBands();
    ra.file = RegFile::Vector;
    ResetFileState(ra);
    expectBands();
}

TEST_F(RegAllocPreparation, PhisReadCopiesAtTheEndsOfTheirPredecessors) {
    body->AddEdge(body);
    McInst* phi = b.Phi(McDst::LaneMask(), {McValue::Imm64(0)});
    const McValue next = b.MaskNot(phi);
    phi->AppendSrc(next);
    const McInst* branch = b.Branch(McOp::SCbranchScc1, body);

    Prepare();
    EXPECT_EQ(phi->GetDstKind(), Kind::VirtualScalar);
    EXPECT_EQ(phi->SrcDef(0), entry->LastInst());
    EXPECT_EQ(phi->SrcDef(1), branch->Prev());
    EXPECT_EQ(phi->SrcDef(1)->GetSrc(0), next.operand);
    EXPECT_EQ(RaInfo(*phi->SrcDef(1)).linkedPhi, phi);
    EXPECT_EQ(RaInfo(*body).phiCopies.Size(), 1u);
    EXPECT_EQ(RaInfo(*body).topPoint, phi);
}

// Of three ways into a block only the second ends in a jump that defines a lane mask: the join reads 0, that mask, 0.
// A block whose ways end in a call or in jumps without a mask gets no join.
TEST_F(RegAllocPreparation, OnlyJumpsThatDefineALaneMaskAreJoined) {
    McRegAllocator& ra = Prepare();
    std::array<McBlock*, 3> ways{};
    McBlock* target = func.AppendBlock();
    McBlock* called = func.AppendBlock();
    McInst* masked = nullptr;
    for (McBlock*& way : ways) {
        way = func.AppendBlock();
        way->AddEdge(target);
        McInst* jump = &way == &ways[1] ? McBuilder::AtEnd(way).EmitInst(McOp::SBranch, {McDst::Scalar(8)}, {})
                                        : McBuilder::AtEnd(way).Branch(McOp::SBranch, target);
        NewInstInfo(compiler, *jump);
        masked = &way == &ways[1] ? jump : masked;
    }
    McBlock* caller = func.AppendBlock();
    caller->AddEdge(called);
    NewInstInfo(compiler, *McBuilder::AtEnd(caller).EmitInst(McOp::Call, {McDst::Scalar(8)}, {}));

    const McInst* join = JoinBranchValues(ra, *target);
    ASSERT_TRUE(join && join->IsPhi() && join == target->FirstInst());
    ASSERT_EQ(join->NumSrcs(), 3u);
    EXPECT_TRUE(join->Src(0).IsImmediate(0) && join->Src(2).IsImmediate(0));
    EXPECT_EQ(join->SrcDef(1), masked);
    EXPECT_EQ(join->GetDstKind(), Kind::VirtualScalar);
    EXPECT_EQ(RaInfo(*masked).linkedPhi, join);
    EXPECT_TRUE(RaInfo(*masked).Has(RaFlag::NoRegisterDst));
    EXPECT_TRUE(RaInfo(*join).Has(RaFlag::BranchJoin) && RaInfo(*join).Has(RaFlag::Kept));
    EXPECT_EQ(JoinBranchValues(ra, *called), nullptr);
    EXPECT_EQ(JoinBranchValues(ra, *body), nullptr);
}

// Code for a block's top goes after its phis, or before its first instruction when that one sets EXEC; an empty block
// has no such place.
TEST_F(RegAllocPreparation, ABlocksTopIsAfterItsPhisOrAtAnInstructionThatSetsExec) {
    const McInst* setsExec = b.EmitTo(McDst::Fixed(Kind::Exec, 0, 8), McOp::SMovB64, McValue::Imm64(~0ull)).Def();
    b.Move(1);

    Prepare();
    EXPECT_EQ(RaInfo(*body).topPoint, setsExec);
    EXPECT_EQ(RaInfo(*exit).topPoint, nullptr);
}

// A copy of one dword is a move of its file and of more a merge, which alone joins the merge list of its block. It
// goes beside its position, or after the phis when the position is one, whichever side was asked for, and prefers
// its source's register. A placed copy reads the whole dwords in which its source lies; an unplaced one reads the
// source where it is, since the dwords from there on may lie past the value.
TEST_F(RegAllocPreparation, CopiesAreMovesOrMergesBesideTheirPosition) {
    const McValue vector = Input(McDst::Vector(8));
    const McValue scalar = Input(McDst::Scalar(8));
    McInst* phi = b.Phi(McDst::Vector(), {Input()});
    McInst* reader = b.Not(vector.Dword(1)).Def();
    b.Not(phi);
    McRegAllocator& ra = Prepare();

    struct Case {
        const char* name;
        Kind kind;
        uint32_t dwords;
        bool atPhi;
        CopySide side;
        McOp opcode;
    };
    const Case cases[] = {
        {"OneVectorDword", Kind::VirtualVector, 1, false, CopySide::Before, McOp::VMovB32},
        {"OneScalarDword", Kind::VirtualScalar, 1, false, CopySide::After, McOp::SMovB32},
        {"TwoVectorDwords", Kind::VirtualVector, 2, false, CopySide::After, McOp::Merge},
        {"TwoScalarDwordsBeforeAPhi", Kind::VirtualScalar, 2, true, CopySide::Before, McOp::Merge},
        {"OneDwordAfterAPhi", Kind::VirtualVector, 1, true, CopySide::After, McOp::VMovB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const McValue& from = c.kind == Kind::VirtualScalar ? scalar : vector;
        // Two bytes at byte 6 of the value.
        const McSrcEntry slice{from.operand, 2, 6};
        McInst* position = c.atPhi ? phi : reader;
        McInst* copy = InsertCopy(ra, FreshValue(ra, c.kind, c.dwords), slice, position, c.side);
        EXPECT_EQ(copy->Opcode(), c.opcode);
        EXPECT_EQ(copy->GetDstKind(), c.kind);
        EXPECT_EQ(copy->GetDst()->size, 4 * c.dwords);
        EXPECT_EQ(RaInfo(*body).merges.Contains(copy), c.opcode == McOp::Merge);
        if (c.atPhi) {
            EXPECT_EQ(copy->Prev(), phi);
        } else {
            EXPECT_EQ(c.side == CopySide::Before ? copy->Next() : copy->Prev(), reader);
        }
        EXPECT_EQ(copy->GetSrcByteOffset(0), 4u);
        EXPECT_EQ(copy->GetSrcAccessSize(0), 4 * c.dwords);
        EXPECT_EQ(RaInfo(*copy).Constraint().kind, McRaDstConstraint::Kind::PrefersSource);

        McInst* unplaced = NewCopy(ra, FreshValue(ra, c.kind, 1), slice);
        EXPECT_EQ(unplaced->Block(), nullptr);
        EXPECT_EQ(unplaced->GetSrcByteOffset(0), 6u);
        EXPECT_EQ(unplaced->GetSrcAccessSize(0), 2u);
        EXPECT_NE(RaInfo(*unplaced).Constraint().kind, McRaDstConstraint::Kind::PrefersSource);
    }

    // A source read through a copy before its reader keeps the part of a dword it read, from the copy's first dword.
    McInst* copy = CopyFirstSourceBefore(ra, *reader, reader);
    EXPECT_EQ(copy->Next(), reader);
    EXPECT_EQ(copy->GetSrc(0), vector.operand);
    EXPECT_EQ(copy->GetSrcByteOffset(0), 4u);
    EXPECT_EQ(reader->SrcDef(0), copy);
    EXPECT_EQ(reader->GetSrcByteOffset(0), 0u);
    EXPECT_EQ(reader->GetSrcAccessSize(0), 4u);
    EXPECT_EQ(copy->GetDstKind(), Kind::VirtualVector);
}

TEST_F(RegAllocPreparation, TiedSourcesArePrivateCopiesInTheDestinationsFile) {
    const McValue shared = Input();
    McInst* ofHalf = b.Emit(McOp::VMacF16, shared.Half(0), shared.Half(0), shared.Half(1)).Def();
    McInst* ofConstant = b.Emit(McOp::VMacF16, shared.Half(0), shared.Half(0), McValue::Imm16(1)).Def();
    auto* load = b.EmitAs<McBufferLoadInst>(McOp::BufferLoadDword, {McDst::Vector(8)}, {address, 0});
    load->tfe = true;
    const McValue loaded = load;

    Prepare();
    for (const McInst* inst : {ofHalf, ofConstant, static_cast<McInst*>(load)}) {
        EXPECT_TRUE(RaInfo(*inst).IsSourceTied(2));
        EXPECT_EQ(inst->SrcDef(2), inst->Prev());
        EXPECT_EQ(inst->SrcKind(2), Kind::VirtualVector);
        EXPECT_EQ(inst->Next()->SrcDef(0), inst);
    }
    EXPECT_EQ(ofHalf->GetSrcByteOffset(2), 2);
    EXPECT_EQ(loaded.Def(), load->Next());
    EXPECT_TRUE(load->Prev()->Src(1).IsImmediate(0));
}

// A returning atomic gets back its old value in its data register, which it ties to its result: that register is
// written whatever the atomic's partial-write flag says, so it needs no zeros, and one tie is all it can have.
TEST_F(RegAllocPreparation, AReturningAtomicWithAPartialWriteIsTiedToItsDataAlone) {
    const McValue resource = Input(McDst::Scalar(16));
    const McValue data = Input();
    auto* atomic = b.EmitAs<McBufferInst>(McOp::BufferAtomicU32, {McDst::Vector(), McDst::Fixed(Kind::ScratchToken)},
                                          {address, 0u, data, resource});
    atomic->atomicOp = McAtomicOp::Add;
    atomic->tfe = true;
    const uint32_t sources = atomic->NumSrcs();

    Prepare();
    EXPECT_EQ(atomic->NumSrcs(), sources);
    EXPECT_TRUE(RaInfo(*atomic).IsSourceTied(2));
    EXPECT_EQ(atomic->SrcDef(2), atomic->Prev());
    EXPECT_TRUE(atomic->Prev()->Is(McOp::VMovB32)) << PrintMc(func);
}

TEST_F(RegAllocPreparation, OnlyShortLiteralsMakeAScalarAddPreferItsSource) {
    const McValue value = Input(McDst::Scalar());
    const McInst* fits = b.Emit(McOp::SAddI32, value, 0x7fff).Def();
    const McInst* tooWide = b.Emit(McOp::SAddI32, value, 0x8000).Def();
    const McInst* inlined = b.Emit(McOp::SAddI32, value, 1).Def();

    Prepare();
    EXPECT_EQ(RaInfo(*fits).Constraint().kind, McRaDstConstraint::Kind::PrefersSource);
    EXPECT_EQ(RaInfo(*tooWide).Constraint().kind, McRaDstConstraint::Kind::None);
    EXPECT_EQ(RaInfo(*inlined).Constraint().kind, McRaDstConstraint::Kind::None);
}

// Where copies prefer their sources, a merge does so when it copies one whole value within its file; a merge of a
// slice, of several values or across files does not.
TEST_F(RegAllocPreparation, MergesPreferTheirSourceOnlyWhenTheyCopyAValueWithinItsFile) {
    compiler.SetEnabledFlag(Option::PreferCopySources);
    const McValue pair = b.Undefined(McDst::Vector(8));
    const McInst* whole = b.Merge({pair}).Def();
    const McInst* slice = b.Merge({pair.Dword(1)}).Def();
    const McInst* joined = b.Merge({pair, pair}).Def();
    const McInst* acrossFiles = b.MergeTo(McDst::Scalar(8), {pair}).Def();

    Prepare();
    const auto prefersSource = [](const McInst* merge) {
        return RaInfo(*merge).Constraint().kind == McRaDstConstraint::Kind::PrefersSource;
    };
    EXPECT_TRUE(prefersSource(whole));
    EXPECT_EQ(RaInfo(*whole).Constraint().source, 0u);
    EXPECT_FALSE(prefersSource(slice) || prefersSource(joined) || prefersSource(acrossFiles));
}

TEST_F(RegAllocPreparation, EveryReaderFindsItsValueInM0) {
    const McValue first = b.EmitTo(McDst::M0(), McOp::SMovB32, 100);
    const McValue second = b.EmitTo(McDst::M0(), McOp::SMovB32, 200);
    const McInst* readers[] = {ReadWithM0(second), ReadWithM0(first), ReadWithM0(first), ReadWithM0(second)};

    Prepare();
    EXPECT_TRUE(M0Before(readers[0]).IsImmediate(200));
    EXPECT_TRUE(M0Before(readers[1]).IsImmediate(100));
    EXPECT_EQ(readers[2]->GetSrc(1), readers[1]->GetSrc(1));
    EXPECT_TRUE(M0Before(readers[3]).IsImmediate(200));
}

// A call counts as a write of m0 when its callee, or a routine that it calls, writes m0, or when the function does
// not hold the callee: a later reader then makes its value again.
TEST_F(RegAllocPreparation, ACallOfARoutineThatWritesM0IsAWriteOfIt) {
    enum class Callee { WritesM0, CallsOneThatWritesM0, LeavesM0, Unknown };
    for (const Callee kind : {Callee::WritesM0, Callee::CallsOneThatWritesM0, Callee::LeavesM0, Callee::Unknown}) {
        McProgram p;
        const auto newRoutine = [&p]() {
            auto* routine = p.func.GetArena().New<McRoutine>(p.func.AppendBlock(), p.func.AppendBlock());
            routine->head->region = routine->end->region = routine;
            routine->head->AddEdge(routine->end);
            routine->signature = p.func.NewSignature();
            p.func.routines.PushBack(routine);
            return routine;
        };
        const auto emitCall = [](McBlock* site, McRoutine* callee, McFuncSignature* signature) {
            McInst* call = McBuilder::AtEnd(site).EmitInst(McOp::Call, {});
            call->SetSrc1ObjectRef(signature);
            if (callee) {
                site->LinkCallSite(callee);
            }
        };
        McRoutine* routine = kind == Callee::Unknown ? nullptr : newRoutine();
        if (kind == Callee::WritesM0) {
            McBuilder::AtEnd(routine->head).EmitTo(McDst::M0(), McOp::SMovB32, 5);
        } else if (kind == Callee::CallsOneThatWritesM0) {
            McRoutine* inner = newRoutine();
            McBuilder::AtEnd(inner->head).EmitTo(McDst::M0(), McOp::SMovB32, 5);
            emitCall(routine->head, inner, inner->signature);
        }
        const McValue address = p.Input();
        const auto read = [&address](McBlock* block, const McValue& m0) {
            return McBuilder::AtEnd(block).EmitInst(McOp::DsReadB32, {McDst::Vector()}, {address, m0});
        };
        const McValue written = p.b.EmitTo(McDst::M0(), McOp::SMovB32, 100);
        const McInst* before = read(p.body, written);
        emitCall(p.body, routine, routine ? routine->signature : p.func.NewSignature());
        // A call ends its block when the program is lowered; one inside a block is read like any other write.
        const McInst* after = read(kind == Callee::Unknown ? p.exit : p.body, written);

        std::optional<McRegAllocator> allocator;
        StartAllocation(allocator, p.func);
        ASSERT_EQ(VerifyMc(p.func), "");
        EXPECT_EQ(before->GetSrc(1) == after->GetSrc(1), kind == Callee::LeavesM0) << static_cast<int>(kind);
        if (kind != Callee::LeavesM0) {
            EXPECT_TRUE(M0Before(after).IsImmediate(100));
        }
    }
}

TEST_F(RegAllocPreparation, InLateModeAReaderKeepsTheValueOfM0Alive) {
    func.SetTerminalOperand(
        McBuilder::AtEnd(exit).EmitInst(McOp::TermOpnd, {McDst::Empty()}, {McBuilder::AtEnd(entry).Shl(address, 2)}));
    const McValue computed = b.EmitTo(McDst::M0(), McOp::SAddU32, 1, 2);
    const McInst* add = computed.Def();
    b.EmitTo(McDst::M0(), McOp::SMovB32, 200);
    const McInst* reader = ReadWithM0(computed);

    McRegAllocator& ra = Prepare();
    EXPECT_EQ(reader->SrcDef(2), add);
    EXPECT_EQ(add->GetDstKind(), Kind::VirtualScalar);

    AllocateSpecialRegister(ra);
    EXPECT_EQ(reader->NumSrcs(), 2u);
    EXPECT_EQ(M0Before(reader).Def(), add);
}

TEST_F(RegAllocPreparation, TheScratchSetupComesFirstAndTakesTheLowestFreeRegisters) {
    AddScratchSetup();
    McRegAllocator& ra = Prepare();
    EXPECT_EQ(ReservedTopSgprs(compiler, true), 8u);
    ASSERT_TRUE(ra.prologueMerge);
    EXPECT_EQ(ra.prologueMerge->Prev(), func.ScratchRsrcInst());
    EXPECT_EQ(entry->FirstAfterPseudoOps(), func.ScratchRsrcInst()->SrcDef(0));

    ra.used.scalar->SetRange(0, 10);
    AssignPrologueRegisters(ra);
    EXPECT_EQ(compiler.GetLayout().scratchDescriptorRegister, 12);
    EXPECT_EQ(compiler.GetLayout().scratchOffsetRegister, 10);
}

// A prologue merge that the count removed gets no registers, and the layout names none for the scratch setup.
TEST_F(RegAllocPreparation, ARemovedScratchSetupTakesNoRegisters) {
    AddScratchSetup();
    McRegAllocator& ra = Prepare();
    ASSERT_TRUE(ra.prologueMerge);
    ra.prologueMerge->flags.Set(McFlag::Dead);
    AssignPrologueRegisters(ra);
    EXPECT_EQ(compiler.GetLayout().scratchDescriptorRegister, -1);
    EXPECT_EQ(compiler.GetLayout().scratchOffsetRegister, -1);
    EXPECT_EQ(ra.prologueMerge->GetDstKind(), Kind::VirtualScalar);
    EXPECT_TRUE(ra.used.scalar->IsEmpty());
}

TEST_F(RegAllocPreparation, RoutinesPassValuesThroughCopiesAndShareOneStackPointer) {
    AddScratchSetup();
    McBlock* head = func.AppendBlock();
    auto* routine = func.GetArena().New<McRoutine>(head, func.AppendBlock());
    routine->head->region = routine->end->region = routine;
    routine->head->AddEdge(routine->end);
    routine->signature = func.NewSignature();
    McArgRecord result{.place = McValuePlace::VectorRegisters, .byteSize = 4};
    routine->signature->rets.PushBack(&result);
    func.routines.PushBack(routine);

    const auto adjustStack = [](McBuilder at, McOp opcode, StackRole role, const McValue& pointer) {
        auto* op = at.EmitAs<McStackInst>(opcode, {McDst::Scalar(4)}, {pointer, 0});
        op->role = role;
        return op;
    };
    McBuilder top = McBuilder::AtEnd(routine->head);
    auto* incoming = top.EmitAs<McInitInst>(McOp::InitOpnd, {McDst::Scalar(4)});
    incoming->role = InputRole::StackPointer;
    const McValue argument = top.EmitTo(McDst::Scalar(4), McOp::InitArgs);
    McInst* setup = adjustStack(top, McOp::StackAlloc, StackRole::PointerSetup, incoming);
    const McValue stackValue = setup;
    const McInst* frame = adjustStack(top, McOp::StackAlloc, StackRole::Frame, stackValue);
    McBuilder bottom = McBuilder::AtEnd(routine->end);
    const McInst* release = adjustStack(bottom, McOp::StackDealloc, StackRole::Frame, stackValue);
    const McInst* returned = bottom.EmitInst(McOp::RetValues, {McDst::Empty()}, {argument});

    McRegAllocator& ra = Prepare();
    EXPECT_EQ(&ra.units[0]->routine, routine);
    EXPECT_TRUE(argument.Def()->Is(McOp::Merge) && argument.Def()->SrcDef(0)->Is(McOp::InitArgs));
    EXPECT_EQ(returned->SrcKind(0), Kind::VirtualVector);
    EXPECT_EQ(frame->SrcDef(0), setup);
    EXPECT_EQ(stackValue.Def(), frame->Next());
    EXPECT_EQ(release->Next(), returned);
    EXPECT_TRUE(RaInfo(*release->SrcDef(0)).Has(RaFlag::StackValue));

    AssignPrologueRegisters(ra);
    for (const McInst* inst : {static_cast<const McInst*>(incoming), frame, release}) {
        EXPECT_EQ(inst->GetDstKind(), Kind::ScalarReg);
        EXPECT_EQ(inst->GetDst()->number, 5);
    }
}

// A routine of one block takes its stack at the top and gives it back at the bottom, before it returns: its block
// is the routine's entry and exit, and the stack is not taken at the exit.
TEST_F(RegAllocPreparation, ARoutineOfOneBlockKeepsItsStackSetUpAtTheTop) {
    McBlock* only = func.AppendBlock();
    auto* routine = func.GetArena().New<McRoutine>(only, only);
    only->region = routine;
    routine->signature = func.NewSignature();
    func.routines.PushBack(routine);

    McBuilder at = McBuilder::AtEnd(only);
    auto* incoming = at.EmitAs<McInitInst>(McOp::InitOpnd, {McDst::Scalar(4)});
    incoming->role = InputRole::StackPointer;
    auto* frame = at.EmitAs<McStackInst>(McOp::StackAlloc, {McDst::Scalar(4)}, {incoming, 0});
    frame->role = StackRole::Frame;
    McInst* work = at.Move(7).Def();
    func.MarkInst(work);
    auto* release = at.EmitAs<McStackInst>(McOp::StackDealloc, {McDst::Scalar(4)}, {incoming, 0});
    release->role = StackRole::Frame;
    const McInst* returned = at.EmitInst(McOp::RetValues, {McDst::Empty()}, {});

    Prepare();
    EXPECT_EQ(only->FirstAfterPseudoOps(), frame);
    EXPECT_EQ(release->Next(), returned);
    EXPECT_EQ(frame->Next(), work);
    // The stack pointer reaches the release through a copy right before it.
    EXPECT_EQ(work->Next(), release->SrcDef(0));
    EXPECT_EQ(release->Prev(), release->SrcDef(0));
}

// Inputs defined after ordinary work move up to the entry's top, in the order they had; a stack instruction of the exit
// whose pointer is in a vector register moves below the exit's work without a copy of it.
TEST_F(RegAllocPreparation, LateInputsGoToTheTopAndAVectorStackPointerIsNotCopied) {
    McBuilder top = McBuilder::AtEnd(entry);
    const McInst* work = top.Move(7).Def();
    const McValue first = Input();
    const McValue second = Input(McDst::Scalar());
    b.Not(first);
    b.Not(second);
    McBuilder bottom = McBuilder::AtEnd(exit);
    auto* release = bottom.EmitAs<McStackInst>(McOp::StackDealloc, {McDst::Vector()}, {address, 0});
    release->role = StackRole::Frame;
    McInst* last = bottom.Move(9).Def();
    func.MarkInst(last);

    Prepare();
    EXPECT_EQ(entry->FirstAfterPseudoOps(), work);
    EXPECT_EQ(work->Prev(), second.Def());
    EXPECT_EQ(second.Def()->Prev(), first.Def());
    EXPECT_EQ(first.Def()->Prev(), address.Def());
    EXPECT_EQ(last->Next(), release);
    EXPECT_EQ(release->SrcDef(0), address.Def());
}

// The main program's stack starts at the scratch offset and is kept to the program's end: its set-up reads the offset,
// a frame after it reads the set-up's fresh result and gets no copy, and the copy of the set-up's result, which is the
// stack value, is what a "term_opnd" at the exit reads.
TEST_F(RegAllocPreparation, TheMainStackStartsAtTheScratchOffsetAndLastsToTheEnd) {
    AddScratchSetup();
    McBuilder top = McBuilder::AtEnd(entry);
    const auto adjustStack = [&](StackRole role, const McValue& pointer) {
        auto* op = top.EmitAs<McStackInst>(McOp::StackAlloc, {McDst::Scalar(4)}, {pointer, 0});
        op->role = role;
        return op;
    };
    McInst* setup = adjustStack(StackRole::PointerSetup, Input(McDst::Scalar()));
    const McValue stackValue = setup;
    McInst* frame = adjustStack(StackRole::Frame, stackValue);
    func.MarkInst(b.EmitTo(McDst::Scalar(), McOp::SAddU32, stackValue, 1).Def());

    Prepare();
    EXPECT_EQ(setup->SrcDef(0), func.ScratchOffsetInst());
    EXPECT_EQ(frame->SrcDef(0), setup);
    const McInst* copy = stackValue.Def();
    EXPECT_EQ(frame->Next(), copy);
    EXPECT_EQ(copy->SrcDef(0), setup);
    EXPECT_TRUE(RaInfo(*copy).Has(RaFlag::StackValue) && RaInfo(*copy).Has(RaFlag::Pinned));
    EXPECT_TRUE(RaInfo(*setup).Has(RaFlag::Pinned));
    const auto reads = [&](const McInst* inst) { return inst->Is(McOp::TermOpnd) && inst->SrcDef(0) == copy; };
    EXPECT_EQ(std::ranges::count_if(exit->Insts(), reads), 1);
}

// Each stack instruction of the header whose result is copied out reads the result of the one before it, not its copy;
// the copies follow the last stack instruction, the later one first, and none of them is the stack value.
TEST_F(RegAllocPreparation, CopiedStackResultsFollowTheHeadersStackInstructions) {
    const McValue pointer = Input(McDst::Scalar());
    McBuilder top = McBuilder::AtEnd(entry);
    const auto copiedOut = [&](const McValue& from) {
        auto* op = top.EmitAs<McStackInst>(McOp::StackAlloc, {McDst::Scalar(4)}, {from, 0});
        op->role = StackRole::CopiedResult;
        return op;
    };
    const McInst* ordinary = top.Move(7).Def();
    const McInst* first = copiedOut(pointer);
    const McValue firstResult = first;
    const McInst* second = copiedOut(firstResult);
    const McValue secondResult = second;
    McBuilder::AtEnd(exit).EmitTo(McDst::Scalar(), McOp::SAddU32, firstResult, secondResult);

    Prepare();
    EXPECT_EQ(second->SrcDef(0), first);
    EXPECT_EQ(first->Next(), second);
    EXPECT_EQ(second->Next(), secondResult.Def());
    EXPECT_EQ(secondResult.Def()->Next(), firstResult.Def());
    EXPECT_EQ(firstResult.Def()->Next(), ordinary);
    for (const McValue& result : {firstResult, secondResult}) {
        EXPECT_TRUE(result.Def()->Is(McOp::Merge));
        EXPECT_TRUE(RaInfo(*result.Def()->SrcDef(0)).Has(RaFlag::Pinned));
        EXPECT_FALSE(RaInfo(*result.Def()).Has(RaFlag::StackValue));
    }
    for (const McBlock* block : func.Blocks()) {
        EXPECT_TRUE(std::ranges::none_of(block->Insts(), [](const McInst* inst) { return inst->Is(McOp::TermOpnd); }));
    }
}

// Until the LDS spill address is computed, nothing can be spilled, so the merges at the program's top keep their
// registers: their readers up to the address read the merge itself, later ones a copy made right after the address.
TEST_F(RegAllocPreparation, MergesBeforeTheLdsSpillAddressKeepTheirRegisters) {
    McBuilder top = McBuilder::AtEnd(entry);
    const McValue pair = top.Merge({address, address});
    McInst* merge = pair.Def();
    const McInst* early = top.Not(pair.Dword(1)).Def();
    const McValue spillAddress = top.Shl(address, 2);
    func.SetTerminalOperand(McBuilder::AtEnd(exit).EmitInst(McOp::TermOpnd, {McDst::Empty()}, {spillAddress}));
    const McInst* late = b.Not(pair.Dword(1)).Def();

    Prepare();
    EXPECT_TRUE(RaInfo(*merge).Has(RaFlag::Pinned));
    EXPECT_EQ(early->SrcDef(0), merge);
    EXPECT_EQ(early->GetSrcByteOffset(0), 4);
    EXPECT_EQ(pair.Def(), spillAddress.Def()->Next());
    EXPECT_EQ(pair.Def()->SrcDef(0), merge);
    EXPECT_EQ(late->SrcDef(0), pair.Def());
}

// Spilling to LDS needs no scratch memory: without a prologue merge the address still gets the lowest free register.
TEST_F(RegAllocPreparation, TheLdsSpillAddressGetsARegisterWithoutAScratchSetup) {
    const McValue spillAddress = McBuilder::AtEnd(entry).Shl(address, 2);
    func.SetTerminalOperand(McBuilder::AtEnd(exit).EmitInst(McOp::TermOpnd, {McDst::Empty()}, {spillAddress}));

    McRegAllocator& ra = Prepare();
    ASSERT_EQ(ra.prologueMerge, nullptr);
    ra.used.vector->SetRange(0, 3);
    AssignPrologueRegisters(ra);
    EXPECT_EQ(spillAddress.Kind(), Kind::VectorReg);
    EXPECT_EQ(spillAddress.operand->number, 3);
    EXPECT_TRUE(ra.used.vector->TestBit(3));
}

TEST_F(RegAllocPreparation, NoRoomForTheScratchSetupFailsTheCompile) {
    AddScratchSetup();
    McRegAllocator& ra = Prepare();
    ra.used.scalar->SetAll();
    EXPECT_EQ(compiler.RunGuarded([&] { AssignPrologueRegisters(ra); }), ScStatus::OutOfRegisters);
}

TEST_F(RegAllocPreparation, OnlyMovesThatChangeNothingAreIdentities) {
    const McValue pair = Input(McDst::Fixed(Kind::VectorReg, 4, 8));
    const auto moveTo = [&](int32_t reg, const McValue& value) {
        return b.EmitTo(McDst::Fixed(Kind::VectorReg, reg), McOp::VMovB32, value).Def();
    };
    const McInst* identity = moveTo(5, pair.Hi());
    // A narrower read moves bits even without an extension.
    const McInst* others[] = {moveTo(4, pair.Hi()), moveTo(4, pair.Half(0)), moveTo(4, pair.Lo().Neg()),
                              moveTo(5, pair.Slice(4, 2))};
    // A clamp or an output modifier changes the value.
    McInst* clamped = moveTo(5, pair.Hi());
    clamped->AsVectorAlu()->clamp = true;
    const McValue scalar = Input(McDst::Fixed(Kind::ScalarReg, 3));
    const McInst* scalarIdentity = b.EmitTo(McDst::Fixed(Kind::ScalarReg, 3), McOp::SMovB32, scalar).Def();
    McInst* dead = moveTo(6, pair.Lo());
    dead->flags.Set(McFlag::Dead);
    // A given-up input stays: it still says which registers the hardware loads.
    McInst* unreadInput = Input(McDst::Fixed(Kind::VectorReg, 9)).Def();
    unreadInput->flags.Set(McFlag::Dead);

    McRegAllocator ra(func);
    FinishMoves(ra);
    EXPECT_TRUE(identity->Has(McFlag::IdentityCopy));
    EXPECT_TRUE(scalarIdentity->Has(McFlag::IdentityCopy));
    for (const McInst* move : others) {
        EXPECT_FALSE(move->Has(McFlag::IdentityCopy));
    }
    EXPECT_FALSE(clamped->Has(McFlag::IdentityCopy));
    EXPECT_EQ(dead->Block(), nullptr);
    EXPECT_EQ(unreadInput->Block(), entry);
    EXPECT_TRUE(unreadInput->IsLive());
}

TEST_F(RegAllocPreparation, TheBudgetGrowsWithTheDemandAndKeepsTemporariesForEachFile) {
    McRegAllocator& ra = Prepare();
    McRegBudget& budget = ra.budget;
    budget.dynamic = true;
    budget.working = {40, 8};
    EXPECT_EQ(budget.Limit(RegFile::Scalar), 60u);
    EXPECT_EQ(budget.Limit(RegFile::Vector), 34u);
    EXPECT_EQ(budget.ReservedTemp(RegFile::Vector, McRaInstInfo::kMergeReloadTemp, *ra.unit), 32);
    EXPECT_EQ(budget.ReservedTemp(RegFile::Vector, McRaInstInfo::kSpillTemp, *ra.unit), 33);
    EXPECT_EQ(budget.ReservedTemp(RegFile::Scalar, McRaInstInfo::kSpillTemp, *ra.unit), 59);
    EXPECT_EQ(budget.ReservedTemp(RegFile::Scalar, McRaInstInfo::kMergeReloadTemp, *ra.unit), -1);

    // A static budget is what the hardware offers, less what is set aside; the main program keeps no top window.
    budget.dynamic = false;
    budget.reserved = {4, 3};
    EXPECT_EQ(budget.Limit(RegFile::Scalar), compiler.GetHwInfo().MaxSgprs() - 4);
    EXPECT_EQ(budget.Limit(RegFile::Vector), compiler.GetHwInfo().MaxVgprs() - 3);
    const McRegBudget::Window window = budget.ReservedWindow(RegFile::Vector, *ra.unit);
    EXPECT_EQ(window.first, 0u);
    EXPECT_EQ(window.end, 0u);
}

TEST_F(RegAllocPreparation, ACalleeIsGivenTwentyRegistersAndItsUseIsCountedInFull) {
    McFuncSignature& callee = *func.NewSignature();
    McArgRecord returnAddress{.place = McValuePlace::ScalarRegisters, .byteSize = 8};
    McArgRecord argument{.place = McValuePlace::VectorRegisters, .byteSize = 4 * 24};
    callee.retAddr = &returnAddress;
    callee.args.PushBack(&argument);
    callee.FillCallRegSets();
    EXPECT_EQ(callee.calleeSavedRegs.scalar.FindFirstSet(), 20);
    EXPECT_EQ(callee.calleeSavedRegs.vector.FindFirstSet(), 24);

    callee.usedRegs.vector.SetRange(0, 10);
    uint32_t scalars = 3;
    uint32_t vectors = 3;
    RaiseRegCountsFromSig(callee, scalars, vectors);
    EXPECT_EQ(scalars, 3u);
    EXPECT_EQ(vectors, 10u);
}

// The input register whose overwriting is reported: v0 in a hull shader, v2 in any other. A destination of several
// registers counts when any of them is that one.
TEST(RegisterUse, AWriteOfTheWatchedInputRegisterIsSeenInEveryRegisterOfADestination) {
    const struct {
        ShaderStage stage;
        int32_t first;
        uint32_t bytes;
        bool writes;
    } cases[] = {
        {ShaderStage::Vertex, 1, 8, true}, {ShaderStage::Vertex, 3, 8, false},  {ShaderStage::Pixel, 2, 4, true},
        {ShaderStage::Pixel, 0, 12, true}, {ShaderStage::Pixel, 0, 8, false},   {ShaderStage::Hull, 0, 4, true},
        {ShaderStage::Hull, 1, 8, false},  {ShaderStage::Compute, 0, 6, false},
    };
    test::McProgram p;
    for (const auto& c : cases) {
        const McValue dst = p.b.EmitTo(McDst::Fixed(Kind::VectorReg, c.first, c.bytes), McOp::InitOpnd);
        EXPECT_EQ(WritesSpecialVgpr(*dst.operand, c.stage), c.writes)
            << static_cast<int>(c.stage) << " v" << c.first << " " << c.bytes;
    }
}

// The first scan over the function: the registers that indexed moves reach, fixed registers outside the main entry,
// and what a trap handler is taken to use.
TEST_F(RegAllocPreparation, TheFirstScanNotesIndexedRegistersFixedDefinitionsAndHandlers) {
    McBuilder top = McBuilder::AtEnd(entry);
    const McValue index = top.EmitTo(McDst::M0(), McOp::SMovB32, 1);
    top.EmitTo(McDst::Fixed(Kind::VectorReg, 40), McOp::VMovB32, 1);
    // Reads v2, writes v8 and names the array v20..v21 that it changes.
    b.EmitInst(McOp::VMovrelsdB32, {McDst::Fixed(Kind::VectorReg, 8)},
               {McValue(Input(McDst::Fixed(Kind::VectorReg, 2))), McValue(index),
                McValue(Input(McDst::Fixed(Kind::VectorReg, 20, 8)))});
    // Only its destinations count, not what it reads in the places where an indexed write names its array.
    b.EmitInst(McOp::SCbranchFork, {McDst::Fixed(Kind::ScalarReg, 10, 8)},
               {McValue(0), McValue(0), McValue(Input(McDst::Fixed(Kind::ScalarReg, 30)))});

    McFuncSignature& unused = *func.NewSignature();
    unused.givenRegs.vector.SetBit(7);
    McFuncSignature& known = *func.NewSignature();
    known.givenRegs.vector.SetBit(9);
    known.usedRegs.vector.SetBit(3);
    for (McFuncSignature* handler : {&unused, &known}) {
        handler->status = McFuncSignature::Status::TrapHandler;
        b.EmitInst(McOp::STrap, {}, {McValue(0), McValue(0)})->SetSrc1ObjectRef(handler);
    }

    allocator.emplace(func);
    McRegAllocator& ra = *allocator;
    PrepareFunction(ra);
    EXPECT_EQ(Members(*ra.indexed.vector), (std::vector<int>{2, 8, 20, 21}));
    EXPECT_EQ(Members(*ra.indexed.scalar), (std::vector<int>{10, 11}));
    EXPECT_TRUE(ra.hasPhysicalDefsOutsideEntry);
    EXPECT_EQ(ra.wholeFunction->baseCount.vector, 41u);
    EXPECT_EQ(ra.budget.working.vector, 41u);
    EXPECT_EQ(ra.wholeFunction->baseCount.scalar, 31u);
    EXPECT_EQ(RaInfo(*entry).unit->traps.Size(), 2u);
    EXPECT_EQ(Members(unused.usedRegs.vector), (std::vector<int>{7}));
    EXPECT_EQ(Members(known.usedRegs.vector), (std::vector<int>{3}));

    McProgram p;
    McBuilder::AtEnd(p.entry).EmitTo(McDst::Fixed(Kind::ScalarReg, 4), McOp::SMovB32, 1);
    std::optional<McRegAllocator> inside;
    inside.emplace(p.func);
    PrepareFunction(*inside);
    EXPECT_FALSE(inside->hasPhysicalDefsOutsideEntry);
    EXPECT_EQ(inside->wholeFunction->baseCount.scalar, 5u);
}

// In late mode each write of m0 that cannot simply be repeated goes to a scalar register first, and a move after it
// fills m0: a move of an immediate, of a virtual scalar or of an input is repeated where it is needed instead.
TEST_F(RegAllocPreparation, InLateModeOnlyWritesOfM0ThatCannotBeRepeatedGoThroughAScalar) {
    func.SetTerminalOperand(McBuilder::AtEnd(exit).EmitInst(McOp::TermOpnd, {McDst::Empty()}, {address}));
    McBuilder top = McBuilder::AtEnd(entry);
    const McValue input = Input(McDst::Fixed(Kind::ScalarReg, 2));
    const McValue fixed = top.EmitTo(McDst::Fixed(Kind::ScalarReg, 6), McOp::SMovB32, 3);
    const McValue scalar = b.ScalarMove(5);
    struct Case {
        McInst* writer;
        bool throughScalar;
    } cases[] = {
        {b.EmitTo(McDst::M0(), McOp::SMovB32, 100).Def(), false},
        {b.EmitTo(McDst::M0(), McOp::SMovB32, scalar).Def(), false},
        {b.EmitTo(McDst::M0(), McOp::SMovB32, input).Def(), false},
        {b.EmitTo(McDst::M0(), McOp::SMovB32, fixed).Def(), true},
        {b.EmitTo(McDst::M0(), McOp::SAddU32, scalar, 1).Def(), true},
    };
    for (const Case& c : cases) {
        ReadWithM0(McValue(c.writer));
    }

    allocator.emplace(func);
    PrepareFunction(*allocator);
    ASSERT_TRUE(allocator->IsLateMode());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const McInst* writer = cases[i].writer;
        const McInst* next = writer->Next();
        if (cases[i].throughScalar) {
            EXPECT_EQ(writer->GetDstKind(), Kind::VirtualScalar) << i;
            ASSERT_TRUE(next && next->Is(McOp::SMovB32) && next->GetDstKind() == Kind::VirtualM0) << i;
            EXPECT_EQ(next->SrcDef(0), writer) << i;
        } else {
            EXPECT_EQ(writer->GetDstKind(), Kind::VirtualM0) << i;
        }
    }
}

// Spill code or a whole-quad block marks the headers of the regions around it up to its routine's own, and stops at
// one that is marked already.
TEST_F(RegAllocPreparation, EnclosingHeadersAreMarkedUpToTheFirstMarkedOne) {
    McBlock* inner = func.AppendBlock();
    auto* outerLoop = func.GetArena().New<McLoopRegion>(body, exit, body);
    outerLoop->parent = main;
    auto* innerLoop = func.GetArena().New<McLoopRegion>(inner, inner, inner);
    innerLoop->parent = outerLoop;
    body->region = outerLoop;
    inner->region = innerLoop;
    allocator.emplace(func);
    McRegAllocator& ra = *allocator;
    PrepareFunction(ra);
    ASSERT_FALSE(ra.hasMarkedBlocks);

    MarkEnclosingHeaders(ra, *inner);
    EXPECT_FALSE(ra.hasMarkedBlocks || RaInfo(*inner).headerMark);
    RaInfo(*inner).headerMark = true;
    RaInfo(*inner).hasSpillCode = true;
    MarkEnclosingHeaders(ra, *inner);
    EXPECT_TRUE(ra.hasMarkedBlocks);
    EXPECT_FALSE(RaInfo(*body).headerMark);

    RaInfo(*inner).headerMark = false;
    MarkEnclosingHeaders(ra, *inner);
    EXPECT_TRUE(RaInfo(*inner).headerMark && RaInfo(*body).headerMark);
    EXPECT_FALSE(RaInfo(*entry).headerMark);
}

TEST_F(RegAllocPreparation, SparseSetsAgreeWithOrdinaryOnesInBothForms) {
    constexpr uint32_t kUniverse = 300;
    Arena& arena = compiler.GetPassArena();
    for (uint32_t stride : {1u, 7u, 101u}) {
        for (uint32_t otherStride : {3u, 140u}) {
            SparseBitSet a(arena, kUniverse), other(arena, kUniverse), both(arena, kUniverse), rest(arena, kUniverse);
            for (uint32_t i = kUniverse; i-- > 0;) {
                a.InsertRange(i, i % stride == 0);
                other.InsertRange(i, i % otherStride == 0);
            }
            EXPECT_EQ(a.IsDense(), stride != 101);
            EXPECT_TRUE(a.OrAndInto(both, other));
            EXPECT_TRUE(a.OrAndNotInto(rest, other));
            EXPECT_FALSE(a.OrAndNotInto(rest, other));
            for (uint32_t i = 0; i < kUniverse; ++i) {
                EXPECT_EQ(both.Contains(i), i % stride == 0 && i % otherStride == 0);
                EXPECT_EQ(rest.NoneInRange(i, 1), i % stride != 0 || i % otherStride == 0);
            }
            for (uint32_t member : a) {
                EXPECT_TRUE(a.TestAndClear(member));
            }
            EXPECT_TRUE(a.IsEmpty());
        }
    }
}

}  // namespace
}  // namespace yub::test
