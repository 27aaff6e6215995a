// The copies at call sites and the registers of arguments and results.

#include "compiler/mcpasses/dead_code.h"
#include "compiler/mcpasses/sched/scheduler.h"
#include "tests/compiler/mcpasses/calls/call_fixture.h"

namespace yub::test {
namespace {

using Kind = McOperandKind;

TEST(CallCopies, ArgumentsAndResultsTakeTheCalleesKinds) {
    CallProgram p;
    const McValue vector = p.Input(McDst::Vector()), wide = p.Input(McDst::Vector(12));
    p.AddArgument(McDst::Vector(), 5);                   // v_mov_b32
    p.AddArgument(McDst::Scalar(8), McValue::Imm64(1));  // s_mov_b64
    p.AddArgument(McDst::Scalar(12), wide);              // merge
    p.AddArgument(McDst::Vector(), vector);
    McOperand* result = p.AddResult(7, McDst::Vector(4));
    McOperand* kept = p.AddResult(McValue(p.initArgs->Dsts()[3]), McDst::Vector(4));
    McInst* reader = McBuilder::BeforeTerminator(p.exit).AddU32(McValue(result), McValue(kept)).Def();

    CallLowering(p.func).InsertCallCopies();

    const McOp before[] = {VMovB32, SMovB64, Merge};
    for (uint32_t i = 0; i < 3; ++i) {
        const McInst* copy = p.call->SrcDef(2 + i);
        ASSERT_TRUE(copy) << i;
        EXPECT_EQ(copy->Opcode(), before[i]) << i;
        EXPECT_EQ(copy->Next(), i == 2 ? p.call : p.call->SrcDef(3 + i));
        EXPECT_EQ(p.call->SrcKind(2 + i), p.initArgs->GetDstKind(i));
    }
    EXPECT_EQ(p.call->GetSrc(5), vector.operand);

    // The constant is put in a scalar register at the callee's end, and the caller copies it into its own result.
    const McInst* constant = p.retValues->SrcDef(0);
    ASSERT_TRUE(constant && constant->Is(SMovB32));
    EXPECT_EQ(constant->SrcImm(0), 7u);
    EXPECT_EQ(constant->Next(), p.retValues);
    EXPECT_EQ(p.call->GetDstKind(1), Kind::VirtualScalar);
    const McInst* copyBack = result->def;
    EXPECT_TRUE(copyBack->Is(VMovB32));
    EXPECT_EQ(copyBack->GetSrc(0), p.call->Dsts()[1]);
    EXPECT_EQ(copyBack->Block(), p.exit);
    EXPECT_EQ(reader->GetSrc(0), result);
    EXPECT_EQ(p.call->Dsts()[2], kept);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// Registers are free from 0 up; each signature places its return address first.
struct PlacementCase {
    const char* name;
    std::vector<McDst> args;
    std::vector<McDst> rets;
    std::vector<std::pair<McValuePlace, uint32_t>> argPlaces;
    std::vector<std::pair<McValuePlace, uint32_t>> retPlaces;
    uint32_t givenFirst = 0, givenCount = 0;  // Scalar registers that the signature gives.
};

constexpr auto S = McValuePlace::ScalarRegisters;
constexpr auto V = McValuePlace::VectorRegisters;

const PlacementCase kPlacements[] = {
    {"four scalars",
     {McDst::Scalar(), McDst::Scalar(), McDst::Scalar(), McDst::Scalar()},
     {},
     {{S, 2}, {S, 3}, {S, 4}, {S, 5}},
     {}},
    {"a pair is aligned", {McDst::Scalar(), McDst::Scalar(8)}, {}, {{S, 2}, {S, 4}}, {}},
    {"results reuse the arguments' registers",
     {McDst::Vector(), McDst::Vector(), McDst::Vector()},
     {McDst::Vector(), McDst::Vector()},
     {{V, 0}, {V, 1}, {V, 2}},
     {{V, 0}, {V, 1}}},
    {"but not the return address's", {}, {McDst::Scalar(), McDst::Scalar(8)}, {}, {{S, 2}, {S, 4}}},
    {"given registers", {McDst::Scalar(), McDst::Vector()}, {}, {{S, 10}, {V, 0}}, {}, 8, 8},
};

TEST(ArgRegisters, ValuesAreNumberedFromTheFirstFreeRegister) {
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.name);
        CallProgram p;
        for (const McDst& arg : c.args) {
            p.AddArgument(arg, p.Input(arg));
        }
        for (const McDst& ret : c.rets) {
            p.AddResult(McBuilder::AtTop(p.subEnd).EmitTo(ret, Undefined), ret);
        }
        if (c.givenCount) {
            p.signature->useGivenRegs = true;
            p.signature->givenRegs.scalar.SetRange(c.givenFirst, c.givenCount);
            p.signature->givenRegs.vector.SetRange(0, 8);
        }
        CallLowering(p.func).AssignArgRegisters();
        const McArgRecord& address = *p.signature->retAddr;
        EXPECT_EQ((std::pair{address.place, address.firstReg}), (std::pair{S, c.givenFirst}));
        for (size_t i = 0; i < c.argPlaces.size(); ++i) {
            const McArgRecord& arg = *p.signature->args[i];
            EXPECT_EQ((std::pair{arg.place, arg.firstReg}), c.argPlaces[i]) << "argument " << i;
        }
        for (size_t j = 0; j < c.retPlaces.size(); ++j) {
            const McArgRecord& ret = *p.signature->rets[j];
            EXPECT_EQ((std::pair{ret.place, ret.firstReg}), c.retPlaces[j]) << "result " << j;
        }
        EXPECT_TRUE(p.signature->assigned);
    }
}

// Narrow calls have four vector registers; a fifth value fails the compile unless it can go on the stack.
TEST(ArgRegisters, AValueWithoutRoomGoesOnTheStackOrFails) {
    for (const bool stack : {false, true}) {
        CallProgram p;
        p.StackMode(true);
        if (!stack) {
            p.compiler.ClearEnabledFlag(Option::CallStack);
        }
        p.SetUpScratch();
        for (int i = 0; i < 5; ++i) {
            p.AddArgument(McDst::Vector(), p.Input());
        }
        const ScStatus status = p.compiler.RunGuarded([&] { CallLowering(p.func).AssignArgRegisters(); });
        if (!stack) {
            EXPECT_EQ(status, ScStatus::OutOfRegisters);
            continue;
        }
        EXPECT_EQ(status, ScStatus::Ok);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ((std::pair{p.signature->args[i]->place, p.signature->args[i]->firstReg}), (std::pair{V, i}));
        }
        EXPECT_EQ(p.signature->args[4]->place, McValuePlace::Stack);
    }
}

// Twelve vector registers stay with the code around a call, and one more when the shader keeps one for itself.
TEST(ArgRegisters, AReservedVectorRegisterLeavesCallsOneFewer) {
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved);
        CallProgram p;
        const uint32_t free = p.compiler.GetHwInfo().MaxVgprs() - 12 - (reserved ? 1 : 0);
        if (reserved) {
            p.func.SetReservedVgpr(p.Input(McDst::Vector()).Def());
        }
        for (uint32_t i = 0; i < free; ++i) {
            p.AddArgument(McDst::Vector(), p.Input());
        }
        EXPECT_EQ(p.compiler.RunGuarded([&] { CallLowering(p.func).AssignArgRegisters(); }), ScStatus::Ok);
        EXPECT_EQ(p.signature->args[free - 1]->firstReg, free - 1);
        CallProgram q;
        if (reserved) {
            q.func.SetReservedVgpr(q.Input(McDst::Vector()).Def());
        }
        for (uint32_t i = 0; i <= free; ++i) {
            q.AddArgument(McDst::Vector(), q.Input());
        }
        EXPECT_EQ(q.compiler.RunGuarded([&] { CallLowering(q.func).AssignArgRegisters(); }), ScStatus::OutOfRegisters);
    }
}

// A call whose results nothing needs goes like any other instruction, and its block is no longer a call site.
TEST(CallSites, AnUnneededCallLeavesTheCalleesSites) {
    CallProgram p;
    ASSERT_EQ(p.sub->callSites.Size(), 1u);
    EXPECT_TRUE(sc::EliminateDeadCode(p.func));
    EXPECT_FALSE(p.call->IsLive());
    EXPECT_TRUE(p.sub->callSites.Empty());
}

// The global register plan counts 20 scalar and 10 vector registers more for a subroutine's blocks than their
// simulation shows, and a call adds what its routine is planned to need to the caller's pressure.
TEST(CallSites, TheGlobalPlanCountsASubroutinesExtraRegistersAtItsCalls) {
    CallProgram p;
    p.compiler.SetEnabledFlag(Option::ScheduleByLiveness);
    McBuilder inSub = McBuilder::AtEnd(p.subHead);
    p.AddResult(inSub.AddU32(McValue(p.AddArgument(McDst::Vector(), p.Input())), 1u), McDst::Vector());

    ScheduleBeforeAllocation(p.compiler);
    const McFuncSignature& sub = *p.signature;
    EXPECT_GE(sub.plannedScalarRegs, 20u);
    EXPECT_GE(sub.plannedVectorRegs, 10u);
    EXPECT_LT(sub.plannedVectorRegs, 20u) << "a few registers of its own";
    ASSERT_TRUE(p.main->signature);
    EXPECT_GE(p.main->signature->plannedScalarRegs, sub.plannedScalarRegs) << "the call's share";
    EXPECT_GE(p.main->signature->plannedVectorRegs, sub.plannedVectorRegs);
}

}  // namespace
}  // namespace yub::test
