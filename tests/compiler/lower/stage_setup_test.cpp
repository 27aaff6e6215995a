/*
 * Builds small shaders by hand, runs the lowering on them and checks the machine code and register
 * layout that come out. A test fills in the shader, its CFG and the hardware info before SetUp,
 * whose status is itself the result in the read-only view test. Tests of entry and exit code then
 * create optional system inputs, call EmitEntryInputs where they need it and FinishFunction last,
 * and only then look at register numbers, exports or totals. The subroutine tests share a fixture
 * that lays out two routines and their calls; each test adds its phis or results and then finishes
 * the function.
 */
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/mcanalysis/func_signature.h"
#include "tests/compiler/lower/lowering_fixture.h"

namespace yub::sc {
namespace {

// The nesting is an if around a loop, in the loop an if, in that a switch, and in the switch an if
// whose arm breaks out of the loop. The break jumps past the footers of `inner`, the table and
// `outer`, so both ifs become break ifs. `around` encloses the loop as a whole and stays an
// ordinary if.
TEST(StageSetup, ABreakUnderASwitchLeavesEveryIfUpToItsLoop) {
    HandMadeShader s(ShaderStage::Compute);
    ScCompiler* compiler = &s.compiler;
    // Creating the header also makes its then arm and its footer; the test places them in the
    // program itself, in layout order.
    const auto newIf = [&] {
        return ScIfHeader::Create(ScInst::Create(IrOp::IfValue, compiler), nullptr, nullptr, compiler);
    };
    ScIfHeader* around = s.Add(newIf(), {s.last});
    s.Add(around->thenArm, {});
    ScLoopHeader* loop = s.Add(ScBlock::Create<ScLoopHeader>(compiler), {s.last});
    ScIfHeader* outer = s.Add(newIf(), {loop});
    s.Add(outer->thenArm, {});
    ScJumpTable* table =
        s.Add(ScBlock::Create<ScJumpTable>(compiler, ScInst::Create(IrOp::TableJump, compiler)), {s.last});
    ScIfHeader* inner = s.Add(newIf(), {table});
    s.Add(inner->thenArm, {});
    // The break names the loop as its target, not the switch that it stands in.
    ScBlock* leave = s.Add(ScBlock::Create<ScBreakBlock>(compiler, loop), {s.last});
    // The only way here is the untaken side of `inner`, since its then arm ends in the break.
    s.Add(inner->footer, {inner});
    table->footer = s.Add(ScBlock::Create<ScJumpTableFooterBlock>(compiler, table), {s.last});
    // `s.last` is the table's footer at this point, so the footer joins the end of the then arm
    // with the path that skips it.
    s.Add(outer->footer, {s.last, outer});
    s.Add(loop->footer, {s.last});
    // The header was added before the footer, so the back edge has to be drawn separately once
    // both blocks are in place. It is what makes the footer the latch.
    ScBlock::AddEdge(loop->footer, loop);
    // The break is the loop's only exit, hence the single predecessor, and hence `leave` as the
    // direct dominator in the check below.
    s.Add(loop->postFooter, {leave});
    s.Add(around->footer, {s.last, around});
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);

    const auto of = [&](ScBlock* block) { return s.lowering->BlockOf(*block); };
    EXPECT_EQ(VerifyMc(s.Func()), "");
    EXPECT_TRUE(of(inner)->region->IsBreakIf());
    EXPECT_TRUE(of(outer)->region->IsBreakIf());
    EXPECT_TRUE(of(around)->region->IsIf());
    EXPECT_EQ(of(inner)->region->parent, of(table)->region);
    // The break block still counts as inside the loop; its successor is the first block outside.
    EXPECT_EQ(of(leave)->LoopDepth(), 1u);
    EXPECT_TRUE(of(loop->footer)->IsLoopLatch());
    EXPECT_EQ(of(outer)->GetSucc(0), of(outer->thenArm));
    EXPECT_EQ(of(loop->postFooter)->dom.parent, of(leave));
    EXPECT_EQ(of(around->footer)->dom.parent, of(around));
    // No condition comes before `around`, so it runs every time, while the loop lies in its then
    // arm and may be skipped.
    EXPECT_TRUE(of(around)->flags.Has(McBlockFlag::AlwaysRuns));
    EXPECT_FALSE(of(loop)->flags.Has(McBlockFlag::AlwaysRuns));
}

// A write of all four components has no tied source to leave with the move.
TEST(StageSetup, AWholeWriteOfALoopIndexedOutputSplitsOffItsOperation) {
    HandMadeShader s(ShaderStage::Vertex);
    ScInst* write = s.Emit(IrOp::AddF32, {s.Emit(IrOp::SystemValue), s.Literal(1)});
    // Operand 0 is the destination; the sources count from 1.
    write->SetOperandNumKind(0, 0, OperandKind::OutputLoopIndexed);
    ASSERT_FALSE(write->HasTiedSrc());
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);

    // The instruction that the test holds is turned into the move to the output, and the addition
    // is now a separate instruction that writes a temporary, found as source 1 of the move.
    ASSERT_TRUE(write->Is(IrOp::Mov));
    const ScInst* operation = write->GetOperandDef(1);
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->Is(IrOp::AddF32));
    EXPECT_FALSE(operation->HasTiedSrc());
    EXPECT_EQ(operation->DstKind(), OperandKind::Temp);
}

TEST(StageSetup, AWriteToAReadOnlyViewFailsTheCompile) {
    // The two runs differ only in the access mode, so the failure can come from nothing but the
    // read-only mark.
    for (const uint32_t mode : {0u, kReadOnlyUav}) {
        HandMadeShader s(ShaderStage::Compute);
        // Three declarations make index 2 valid; the operand's number and the payload's resource
        // number below both name that entry.
        s.cfg.uavDecls.Resize(3);
        s.cfg.uavDecls[2].accessMode = mode;
        ScInst* store = s.Emit(IrOp::UavStore, {s.Emit(IrOp::SystemValue), s.Emit(IrOp::SystemValue)});
        store->SetOperandNumKind(0, 2, OperandKind::Uav);
        // Operand 0 of the store names a view and not a register, so the ordinary destination flag
        // gives way to the external one.
        store->ClearFlag(InstFlag::HasDst);
        store->SetFlag(InstFlag::ExternalDst);
        store->EditPayload().resource.number = 2;
        EXPECT_EQ(s.SetUp(), mode == kReadOnlyUav ? ScStatus::Unsupported : ScStatus::Ok) << mode;
    }
}

TEST(StageSetup, ExportsAndStoresGetRegistersForConstantsAndModifiers) {
    HandMadeShader s(ShaderStage::Vertex);
    ScInst* constant = s.Emit(IrOp::Export, {s.Literal(1)});
    ScInst* negated = s.Emit(IrOp::Export, {s.Emit(IrOp::SystemValue)});
    negated->SetSrcNegate(1);
    // Reads z twice, leaves one channel out and takes the constant 1 for the last, so z is the
    // only component that the move has to write.
    negated->SetSrcSwizzle(1, "zz_1");
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);

    EXPECT_TRUE(constant->GetOperandDef(1)->Is(IrOp::Mov));
    const ScInst* move = negated->GetOperandDef(1);
    // The negation has to leave the export when the move takes it over: applied in both places, it
    // would cancel itself out.
    EXPECT_TRUE(move->SrcNegate(1) && !negated->SrcNegate(1));
    EXPECT_EQ(move->writeMask, WriteMask("z"));
    EXPECT_EQ(move->next, negated);
}

TEST(StageSetup, PixelValuesTakeRegistersInTheHardwaresOrder) {
    HandMadeShader s(ShaderStage::Pixel);
    ScInst* position = s.Emit(IrOp::Input);
    position->writeMask = "xy";
    position->EditPayload().io.tags.fill({0, Semantic::Position, ChannelMode::NoDefault});
    // Nothing else in this shader asks for sample rate, so the check of runsPerSample below rests
    // on this flag.
    position->EditPayload().io.interpolation = InterpFlag::Sample;
    ScInst* face = s.Emit(IrOp::Input);
    face->writeMask = "x";
    face->SetChannelTag(0, Semantic::Face, 0, ChannelMode::NoDefault);
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);

    // No barycentrics are read, yet one pair is loaded.
    PixelRegLayout& layout = s.Layout<PixelRegLayout>();
    // The loaded pair takes registers 0 and 1, position x and y take 2 and 3, and the face takes
    // 4, which gives the total of 5.
    EXPECT_EQ(layout.RegisterOf(PixelValue::PositionX), 2u);
    EXPECT_EQ(layout.RegisterOf(PixelValue::FrontFace), 4u);
    layout.Build(s.output);
    EXPECT_EQ(s.output.pixel.inputEnableWord, 0x1302u);
    EXPECT_TRUE(s.output.pixel.runsPerSample);
    EXPECT_EQ(s.output.totalVectorRegisters, 5u);
}

TEST(SystemInputs, FollowTheUserDataWithTheScratchOffsetLast) {
    HandMadeShader s(ShaderStage::Domain);
    // Each of the two table addresses takes two registers, 0 to 3 together, so the system inputs
    // start at 4.
    std::array entries{Entry(UserDataKind::InternalTable, 0, 0, 2), Entry(UserDataKind::StreamOutTable, 0, 2, 2)};
    s.hwInfo.userData = entries;
    s.hwInfo.flags = {ShaderFlag::StreamOut, ShaderFlag::OffChipTessellation};
    s.hwInfo.streamOut.entryCount = 4;
    // Buffer 2 appears twice but takes one offset, and buffer 1, which is on stream 1, takes none.
    // That leaves the offsets of buffers 0 and 2, in ascending order although the entries name 2
    // first.
    s.hwInfo.streamOut.entries = {{{.buffer = 2}, {.buffer = 0}, {.buffer = 2}, {.buffer = 1, .stream = 1}}};
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);

    SystemInputs& inputs = s.lowering->inputs;
    // The scratch offset is created before the off-chip offset yet expected behind it: the
    // register numbers follow the hardware's order, not the order of creation.
    inputs.scratchOffset = NewSystemInput(*s.lowering);
    inputs.offchipOffset = NewSystemInput(*s.lowering);
    EmitEntryInputs(*s.lowering);
    s.lowering->FinishFunction();

    // Six inputs in a row: the wave configuration in 4, the stream-output index in 5, the offsets
    // of buffers 0 and 2 in 6 and 7, the off-chip offset in 8 and the scratch offset in 9. This
    // gives the total of 10.
    int32_t expected = 4;
    for (const McInst* input : {inputs.waveConfig, inputs.streamOutIndex, inputs.streamOutOffsets[0]->SrcDef(0),
                                inputs.streamOutOffsets[2]->SrcDef(0), inputs.offchipOffset, inputs.scratchOffset}) {
        EXPECT_EQ(input->GetDst()->number, expected++);
    }
    EXPECT_EQ(VerifyMc(s.Func()), "");
    s.Layout().Build(s.output);
    EXPECT_EQ(s.output.totalScalarRegisters, 10u);
    // Four user registers, off-chip patches, buffers 0 and 2, stream output.
    EXPECT_EQ(s.output.programWord, 4u << 1 | 1u << 7 | 0b0101u << 8 | 1u << 12);
}

// Each hardware stage numbers its inputs in the order in which the hardware loads them; a register that the hardware
// loads but the shader has no input for stays free.
TEST(SystemInputs, TakeTheRegistersOfTheirStageInOrder) {
    using Inputs = SystemInputs;
    using Pick = McInst* (*)(const Inputs&);
    // Captureless lambdas convert to plain function pointers, so a null can mark a gap in the
    // order. Where an input is handed on through another instruction, as with the M0 values, the
    // lambda picks its first source, because that is what sits in the delivered register.
    const struct {
        ShaderStage stage;
        HwStage hwStage;
        FlagSet<ShaderFlag> flags;
        // In register order; null for a register that is skipped.
        std::vector<Pick> order;
    } kCases[] = {
        {ShaderStage::Vertex, HwStage::Local, {}, {[](const Inputs& i) { return i.scratchOffset; }}},
        {ShaderStage::Hull,
         HwStage::Hull,
         ShaderFlag::OffChipTessellation,
         {[](const Inputs& i) { return i.offchipOffset; }, [](const Inputs& i) { return i.tessFactorOffset; },
          [](const Inputs& i) { return i.scratchOffset; }}},
        // Always off the chip: the register of the configuration is loaded but not read.
        {ShaderStage::Domain,
         HwStage::Export,
         ShaderFlag::OffChipTessellation,
         {[](const Inputs& i) { return i.offchipOffset; }, nullptr, [](const Inputs& i) { return i.inputRingOffset; },
          [](const Inputs& i) { return i.scratchOffset; }}},
        // A domain shader in the vertex stage that reads off-chip patches: the configuration register is loaded in
        // either off-chip mode, so it keeps its place even with no stream output to read it.
        {ShaderStage::Domain,
         HwStage::Vertex,
         ShaderFlag::DynamicOffChipTessellation,
         {nullptr, [](const Inputs& i) { return i.offchipOffset; }, [](const Inputs& i) { return i.scratchOffset; }}},
        {ShaderStage::Domain,
         HwStage::Vertex,
         ShaderFlag::OffChipTessellation,
         {nullptr, [](const Inputs& i) { return i.offchipOffset; }, [](const Inputs& i) { return i.scratchOffset; }}},
        {ShaderStage::Geometry,
         HwStage::Geometry,
         {},
         {[](const Inputs& i) { return i.outputRingOffset; },
          [](const Inputs& i) { return i.geometryWaveM0->SrcDef(0); },
          [](const Inputs& i) { return i.scratchOffset; }}},
        {ShaderStage::Pixel,
         HwStage::Pixel,
         {},
         {[](const Inputs& i) { return i.primitiveMaskM0->SrcDef(0); },
          [](const Inputs& i) { return i.scratchOffset; }}},
    };
    for (const auto& [stage, hwStage, flags, order] : kCases) {
        SCOPED_TRACE(static_cast<int>(hwStage));
        HandMadeShader s(stage);
        // The hardware stage is set apart from the shader stage, and before SetUp, because one
        // shader stage can run in several: the domain shader appears here in both the export and
        // the vertex stage.
        s.hwInfo.stage = hwStage;
        s.hwInfo.flags = flags;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        SystemInputs& inputs = s.lowering->inputs;
        inputs.scratchOffset = NewSystemInput(*s.lowering);
        // The off-chip offset exists only in the cases that read or write off-chip patches; either
        // of the two modes calls for it.
        if (flags.Has(ShaderFlag::OffChipTessellation) || flags.Has(ShaderFlag::DynamicOffChipTessellation)) {
            inputs.offchipOffset = NewSystemInput(*s.lowering);
        }
        EmitEntryInputs(*s.lowering);
        s.lowering->FinishFunction();

        // Place k in the order stands for register first + k, and a null uses up its place. For
        // the domain shader in the export stage the off-chip offset is at first, first + 1 is
        // free, the ring offset is at first + 2 and the scratch offset at first + 3.
        const auto first = static_cast<int32_t>(s.lowering->userDataEnd);
        for (size_t k = 0; k < order.size(); ++k) {
            if (order[k]) {
                const McInst* input = order[k](inputs);
                ASSERT_NE(input, nullptr) << k;
                EXPECT_EQ(input->GetDst()->number, first + static_cast<int32_t>(k)) << k;
            }
        }
        // Skipped registers are part of the total, since the hardware loads them all the same:
        // four places in the order above add four registers, not three.
        EXPECT_EQ(s.Layout().TotalScalarRegisters(), s.lowering->userDataEnd + order.size());
        EXPECT_EQ(VerifyMc(s.Func()), "");
    }
}

// These shaders have no code of their own, so the exports and messages in the exit block come from
// the lowering. Which of them appear depends on the hardware stage: the same vertex shader gets
// two default exports in the vertex stage and none in the local stage.
TEST(FinishFunction, AddsWhatTheHardwareWaitsFor) {
    const struct {
        ShaderStage stage;
        HwStage hwStage;
        size_t exports, messages;
    } kCases[] = {{ShaderStage::Vertex, HwStage::Vertex, 2, 0},
                  {ShaderStage::Vertex, HwStage::Local, 0, 0},
                  {ShaderStage::Domain, HwStage::Export, 0, 0},
                  {ShaderStage::Geometry, HwStage::Geometry, 0, 1}};
    for (const auto& [stage, hwStage, exports, messages] : kCases) {
        HandMadeShader s(stage);
        s.hwInfo.stage = hwStage;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        EmitEntryInputs(*s.lowering);
        s.lowering->FinishFunction();
        EXPECT_EQ(InstsOf(s.Func().ExitBlock(), McOp::Exp).size(), exports);
        EXPECT_EQ(InstsOf(s.Func().ExitBlock(), McOp::SSendmsg).size(), messages);
        EXPECT_EQ(VerifyMc(s.Func()), "");
    }
}

// A vertex shader that wrote neither a position nor a parameter exports (0, 0, 0, 1) to the position and then
// (1, 1, 1, 1) to parameter 0, which it counts; one that made its position export gets only the parameter.
TEST(FinishFunction, DefaultExportsCarryTheirConstantsInOrder) {
    for (const bool positionMade : {false, true}) {
        HandMadeShader s(ShaderStage::Vertex);
        s.hwInfo.stage = HwStage::Vertex;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        // Stands for a body that has already exported its position. It has to be set before
        // FinishFunction, which adds the missing exports.
        s.lowering->outputs.positionExported = positionMade;
        s.lowering->FinishFunction();

        const auto exports = InstsOf(s.Func().ExitBlock(), McOp::Exp);
        using Export = std::pair<McOperandKind, std::array<float, 4>>;
        std::vector<Export> expected;
        if (!positionMade) {
            expected.push_back({McOperandKind::PositionTarget, {0.0f, 0.0f, 0.0f, 1.0f}});
        }
        expected.push_back({McOperandKind::ParameterTarget, {1.0f, 1.0f, 1.0f, 1.0f}});
        ASSERT_EQ(exports.size(), expected.size());
        for (size_t i = 0; i < exports.size(); ++i) {
            // The target kind and the four constants are compared together and at the same index,
            // so exports in the wrong order fail as well.
            Export made{exports[i]->GetDstKind(), {}};
            for (uint32_t c = 0; c < 4; ++c) {
                // The immediate holds the bits of a float, such as 0x3f800000 for 1.0, so the bits
                // are reinterpreted and not converted.
                made.second[c] = std::bit_cast<float>(exports[i]->SrcImm(c));
            }
            EXPECT_EQ(made, expected[i]);
            EXPECT_EQ(static_cast<const McExportInst*>(exports[i])->channelMask, 0xFu);
        }
        EXPECT_EQ(s.Layout().As<VertexRegLayout>().paramSlotCount, 1u);
    }
}

// The hardware loads the vertex and thread registers whether the shader reads them or not.
TEST(FinishFunction, CountsTheVectorRegistersThatTheHardwareLoads) {
    const struct {
        ShaderStage stage;
        HwStage hwStage;
        uint32_t registers;
    } kCases[] = {{ShaderStage::Vertex, HwStage::Vertex, 4},
                  {ShaderStage::Domain, HwStage::Vertex, 4},
                  {ShaderStage::Geometry, HwStage::Geometry, 4},
                  {ShaderStage::Compute, HwStage::Compute, 3},
                  {ShaderStage::Pixel, HwStage::Pixel, 0}};
    for (const auto& [stage, hwStage, registers] : kCases) {
        HandMadeShader s(stage);
        s.hwInfo.stage = hwStage;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        EmitEntryInputs(*s.lowering);
        // With two registers in use by the code, the total is the greater of that and what the
        // hardware loads: max(4, 2) = 4 for a vertex shader, max(3, 2) = 3 for compute and max(0,
        // 2) = 2 for pixel.
        s.Layout().stats.vectorRegisters = 2;
        s.lowering->FinishFunction();
        EXPECT_EQ(s.Layout().TotalVectorRegisters(), std::max(registers, 2u)) << static_cast<int>(stage);
    }
}

// The main program calls `inner` and then `outer`, which calls `inner` too.
class SubroutineTest : public testing::Test {
protected:
    // The routines are created first so that the calls can name them; the main program is laid out
    // next and the bodies follow it. An empty block stands behind each call, where a test can read
    // the call's results. The order of the NewCall calls matters: the main program's call is site
    // 0 of `inner`, and the one in `outer` is site 1.
    SubroutineTest() {
        ScSubrEntryBlock* innerEntry = NewRoutine(1);
        ScSubrEntryBlock* outerEntry = NewRoutine(2);
        ScBlock* first = s.Add(NewCall(innerEntry), {s.last});
        s.Add(ScBlock::Create(&s.compiler), {s.last});
        s.Add(NewCall(outerEntry), {s.last});
        s.Add(ScBlock::Create(&s.compiler), {s.last});
        AppendChain({innerEntry, innerEntry->subrExit});
        AppendChain({outerEntry, NewCall(innerEntry), ScBlock::Create(&s.compiler), outerEntry->subrExit});
        // ASSERT_EQ returns from the function when it fails, which a constructor does not permit,
        // so this has to be EXPECT_EQ.
        EXPECT_EQ(s.SetUp(), ScStatus::Ok);
        inner = s.lowering->BlockOf(*innerEntry)->Routine();
        outer = s.lowering->BlockOf(*outerEntry)->Routine();
        firstSite = s.lowering->BlockOf(*first);
    }

    ScSubrEntryBlock* NewRoutine(uint32_t label) {
        auto* entry = ScBlock::Create<ScSubrEntryBlock>(&s.compiler, label);
        entry->subrExit = ScBlock::Create<ScSubrExitBlock>(&s.compiler, entry);
        return entry;
    }
    // Links both ways: the call knows its callee, and the callee lists its callers in order of
    // creation. The phis that tests put at a routine's head have one value per call in that same
    // order.
    ScCallBlock* NewCall(ScSubrEntryBlock* callee) {
        auto* call = ScBlock::Create<ScCallBlock>(&s.compiler, callee->label);
        call->subrEntry = callee;
        callee->callers.PushBack(call);
        return call;
    }
    // Joins each block to the one appended before it. A routine's entry gets no such edge, because
    // it is reached by calls and must not be fallen into from the code laid out ahead of it. The
    // edge is drawn before the append, while LastBlock is still the predecessor.
    void AppendChain(std::initializer_list<ScBlock*> blocks) {
        for (ScBlock* block : blocks) {
            if (!block->IsSubrEntry()) {
                ScBlock::AddEdge(s.cfg.LastBlock(), block);
            }
            s.cfg.AppendBlock(block);
        }
    }
    // Defines the value in the prologue, outside both routines, so a routine that uses it must
    // have it passed in or made again.
    McValue Input(const McDst& dst = McDst::Vector()) { return s.lowering->Prologue().EmitTo(dst, McOp::InitOpnd); }

    // To be called after Finish, and only when neither routine takes an argument: the one
    // destination of init_args is then a placeholder of no kind and 4 bytes. The call's first
    // destination is the return address, so its 8 bytes match the signature's.
    void ExpectCalls(bool nested) const {
        for (const McRoutine* routine : {inner, outer}) {
            ASSERT_EQ(routine->callSites.Size(), routine == inner ? 2u : 1u);
            for (const McBlock* site : routine->callSites) {
                const McInst* call = site->LastInst();
                ASSERT_TRUE(call->Is(McOp::Call));
                EXPECT_EQ(call->flags.Has(McFlag::NestedCall), nested);
                EXPECT_EQ(call->GetDst()->size, 8u);
            }
            EXPECT_TRUE(routine->signature->args.Empty());
            EXPECT_EQ(routine->signature->retAddr->byteSize, 8u);
            const McInst* arguments = InstsOf(routine->head, McOp::InitArgs).at(0);
            EXPECT_EQ(arguments->GetDstKind(), McOperandKind::None);
            EXPECT_EQ(arguments->GetDst()->size, 4u);
        }
    }

    // Afterwards no routine reads a value of another.
    void Finish() {
        s.lowering->FinishFunction();
        EXPECT_EQ(VerifyMc(s.Func()), "");
        for (const McBlock* block : s.Func().Blocks()) {
            for (const McInst* inst : block->Insts()) {
                // Phis and Callrtn carry arguments and results only until the function is
                // finished; one left over would be a value never assigned to a call.
                EXPECT_FALSE(inst->Is(McOp::Phi, McOp::Callrtn));
                for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                    // A source without a defining instruction, such as an immediate, belongs to no
                    // routine and passes.
                    EXPECT_TRUE(!inst->SrcDef(i) || inst->SrcDef(i)->Block()->Routine() == block->Routine());
                }
            }
        }
    }

    HandMadeShader s{ShaderStage::Compute};
    McRoutine* inner;
    McRoutine* outer;
    // The block of the main program that calls `inner`; its successor 0 is the block to which the
    // call returns.
    McBlock* firstSite;
};

TEST_F(SubroutineTest, WhatANestedCalleeReadsIsPassedThroughItsCaller) {
    const McValue shared = Input();
    const McValue constant = s.lowering->Builder().Move(7);
    const McValue memory = Input(McDst::Fixed(McOperandKind::UavToken, 3));
    McBuilder b = McBuilder::AtEnd(inner->head);
    // One value for each call of `inner`: the main program supplies `shared` and `outer` supplies
    // 7. The calls disagree, so this needs an argument.
    const McValue differing = b.Phi(McDst::Vector(), {shared, constant});
    // Both calls agree here, but the value is still made outside the routine, so it has to be
    // passed as well.
    const McValue same = b.Phi(McDst::Vector(), {shared, shared});
    b.Emit(McOp::VMadF32, differing, same, constant).Def()->AppendSrc(memory);
    Finish();

    // The differing value and the shared one; the constant is made again, and the memory state takes no register.
    EXPECT_EQ(inner->signature->args.Size(), 2u);
    // `outer` takes `shared` only to hand it on to `inner`; the 7 that it supplies can be made in
    // its own body.
    EXPECT_EQ(outer->signature->args.Size(), 1u);
    const McInst* call = firstSite->LastInst();
    // From source 2 on come the values for this call: the differing phi, which is `shared` here,
    // then `shared` itself, and behind both the memory state.
    EXPECT_EQ(call->Src(2), shared);
    EXPECT_EQ(call->Src(3), shared);
    EXPECT_EQ(call->Src(4), memory);
    // The memory state is defined anew at the head of `inner` under its fixed number 3, so its
    // readers stay within their own routine.
    EXPECT_EQ(InstsOf(inner->head, McOp::InitOpnd).at(0)->GetDst()->number, 3);
}

// Neither routine takes an argument, so each init_args keeps a placeholder destination.
TEST_F(SubroutineTest, CallsOfRoutinesWithoutAMarkedAccessAreNotNested) {
    Finish();
    ExpectCalls(false);
}

// `inner` holds an access that needs the loop mark, so its calls are marked nested; one of them lies in `outer`,
// whose calls are marked in turn.
TEST_F(SubroutineTest, CallsOfARoutineWithAMarkedAccessAreMarkedUpTheCallChain) {
    // A plain move is enough for the test, since the marking goes by the list and not by the
    // opcode.
    inner->nestedCalls.PushBack(McBuilder::AtEnd(inner->head).Move(1).Def());
    Finish();
    ExpectCalls(true);
}

// Phis whose values differ between the calls become the arguments, in the order of the phis and each of its own size:
// the calls' sources from 2 on and the destinations of init_args. A phi with one value at both calls becomes a copy
// of it, and a constant that a move makes is made again in the body, so neither takes an argument.
TEST_F(SubroutineTest, EachPhiWhoseValuesDifferIsAnArgumentOfItsOwnSize) {
    const McValue narrow[] = {Input(), Input()};
    const McValue wide[] = {Input(McDst::Vector(8)), Input(McDst::Vector(8))};
    const McValue constant = s.lowering->Builder().Move(7);
    McBuilder b = McBuilder::AtEnd(inner->head);
    const McValue first = b.Phi(McDst::Vector(), {narrow[0], narrow[1]});
    const McValue second = b.Phi(McDst::Vector(8), {wide[0], wide[1]});
    const McValue same = b.Phi(McDst::Vector(), {constant, constant});
    // Only the upper half of `second` is read, yet the argument keeps the full 8 bytes of the phi.
    b.Emit(McOp::VMadF32, first, second.Hi(), same);
    Finish();

    const McFuncSignature& signature = *inner->signature;
    ASSERT_EQ(signature.args.Size(), 2u);
    EXPECT_EQ(signature.args[0]->byteSize, 4u);
    EXPECT_EQ(signature.args[1]->byteSize, 8u);
    const McInst* call = firstSite->LastInst();
    // Two sources come ahead of the arguments and two phis become arguments, 2 + 2 = 4; the third
    // phi adds none.
    ASSERT_EQ(call->NumSrcs(), 4u);
    EXPECT_EQ(call->Src(2), narrow[0]);
    EXPECT_EQ(call->Src(3), wide[0]);
    const McInst* arguments = InstsOf(inner->head, McOp::InitArgs).at(0);
    // The phis' own operands become the destinations of init_args, so the instructions that read
    // them need no change.
    EXPECT_EQ(arguments->GetDst(0), first.operand);
    EXPECT_EQ(arguments->GetDst(1), second.operand);
    // The operand of the phi survives with a new definition: a merge in the routine's head, fed by
    // a fresh move of 7 in the same routine.
    const McInst* copy = same.Def();
    ASSERT_TRUE(copy->Is(McOp::Merge));
    EXPECT_EQ(copy->Block(), inner->head);
    ASSERT_TRUE(copy->SrcDef(0)->Is(McOp::VMovB32));
    EXPECT_TRUE(copy->SrcDef(0)->Src(0).IsImmediate(7));
}

TEST_F(SubroutineTest, ResultsAreTheCallsDestinations) {
    const McValue wide = McBuilder::AtEnd(inner->end).AddF64(1.0, 2.0);
    McBuilder b = McBuilder::AtEnd(firstSite->GetSucc(0));
    // This call site uses only the upper half of the sum and an immediate, while the second site
    // below uses the whole sum.
    const McValue high = b.EmitTo(McDst::Vector(4), McOp::Callrtn, wide.Hi());
    const McValue five = b.EmitTo(McDst::Vector(4), McOp::Callrtn, 5);
    const McValue whole =
        McBuilder::AtEnd(inner->callSites[1]->GetSucc(0)).EmitTo(McDst::Vector(8), McOp::Callrtn, wide);
    Finish();

    // Three Callrtn instructions ask for results, but they need a single 8-byte return value: the
    // half and the whole come from the same sum, and the 5 is an immediate.
    ASSERT_EQ(inner->signature->rets.Size(), 1u);
    EXPECT_EQ(inner->signature->rets[0]->byteSize, 8u);
    // Destination 0 of the call is the return address, so the first result is destination 1, and
    // its upper half is what `high` reads.
    EXPECT_EQ(high.Def()->Src(0), McValue(firstSite->LastInst()->GetDst(1)).Hi());
    EXPECT_TRUE(five.Def()->Src(0).IsImmediate(5));
    // A result used whole needs no copy: the call itself becomes its definition.
    EXPECT_EQ(whole.Def(), inner->callSites[1]->LastInst());
}

}  // namespace
}  // namespace yub::sc
