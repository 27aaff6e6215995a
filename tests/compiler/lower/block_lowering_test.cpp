/*
 * Lowers shaders to machine instructions and checks the blocks, regions and operands that come
 * out. LowerDxbc takes assembly text through translation and the compile driver, and halts it
 * right after the lowering. Program instead holds an IR graph built by hand: a test emits
 * instructions and adds blocks, sets hwInfo, calls LowerAndVerify, and then looks machine code up
 * with Of, Result and All. Settings and graph edits must come before the lowering, and lookups
 * after it. In the IR, operand 0 is the destination and sources count from 1, while machine
 * sources count from 0.
 */
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/pseudo.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/mc_hw_info.h"
#include "tests/compiler/lower/lowering_fixture.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

// A shader as text together with the stage it is written for and the hardware stage it runs as.
// The two are given separately because they can differ: the domain shader in kStages runs on the
// hardware's vertex stage.
struct DxbcCase {
    ShaderStage stage;
    HwStage hwStage;
    std::string text;
    FlagSet<ShaderFlag> flags = {};
};

// Compiles up to the lowering, which the verifier checks, and hands the machine function to `check`.
ScStatus LowerDxbc(const DxbcCase& shader, uint32_t generation, const std::function<void(McFunc&)>& check = {}) {
    IlProgram il;
    // EXPECT_EQ and not ASSERT_EQ, because the fatal form returns without a value and this
    // function has to return a status. After a failed translation the compile below still runs, on
    // whatever `il` then holds.
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(shader.text), test::SampleOptions(TranslationFlag::RangeBinding), il),
              TranslateStatus::Ok);
    test::TestCompiler host(generation, shader.stage);
    host.hwInfo.stage = shader.hwStage;
    host.hwInfo.flags = shader.flags;
    host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
    // The rings and the tessellation factors are reached through the internal tables.
    std::array entries{Entry(UserDataKind::InternalTable, 0, 0, 2),
                       Entry(UserDataKind::InternalConstantTable, 0, 2, 2)};
    host.hwInfo.userData = entries;
    test::PassWatcher watcher(host.compiler);
    // Halting after the lowering makes Compile return StoppedByObserver and not Ok, so that is the
    // status callers compare with when a shader is meant to lower. A failure inside the lowering
    // comes back as its own status, such as LoopsTooDeep.
    watcher.stopAfter = "lower";
    // Calling an empty std::function throws, so the default `check` has to be tested for first.
    // The check runs while the compile is still in progress, inside host.Compile.
    watcher.atStop = [&] { check ? check(host.compiler.GetMcFunc()) : void(); };
    return host.Compile(il.words);
}

// Between them these shaders take the lowering through a counted loop, if/else, a switch, a
// subroutine call, two geometry streams, a hull fork phase and thread-shared memory with a
// barrier. The switch, the call and the shared memory each appear in one shader only, so changing
// that shader can drop the construct from the test below.
const DxbcCase kStages[] = {
    {ShaderStage::Vertex, HwStage::Vertex, R"(vs_5_0; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_temps 2; mov r0, l(1.0, 2.0, 3.0, 4.0); mov r1.x, l(0)
        loop; uge r1.y, r1.x, l(4); breakc_nz r1.y; add r0.x, r0.x, l(1.0); iadd r1.x, r1.x, l(1); endloop
        if_nz r0.y; mov r0.z, l(2.0); else; mov r0.z, l(3.0); endif
        switch r1.x; case l(1); mov r0.w, l(1.0); break; case l(2); mov r0.w, l(2.0); break; default; break; endswitch
        call l1; mov o0, r0; mov o1, r0.wzyx; ret; label l1; add r0.x, r0.x, r0.y; ret)"},
    {ShaderStage::Pixel, HwStage::Pixel, R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 1
        lt r0.x, v1.x, l(0.5); if_nz r0.x; mov o0, v1; else; mov o0, v1.wzyx; endif; ret)"},
    {ShaderStage::Geometry, HwStage::Geometry, R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_temps 1
        dcl_inputprimitive triangle; dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position
        dcl_stream m1; dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 4; mov r0, v[1][0]
        loop; breakc_z r0.x; iadd r0.x, r0.x, l(-1); mov o0, r0
        if_z r0.y; emit_stream m0; else; emit_stream m1; endif; endloop; ret)"},
    {ShaderStage::Hull, HwStage::Hull, R"(hs_5_0; hs_decls; dcl_input_control_point_count 3
        dcl_output_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_pow2
        dcl_tessellator_output_primitive output_triangle_cw
        hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; mov o0.x, l(2.0); ret)"},
    {ShaderStage::Domain, HwStage::Vertex, R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
        dcl_input vDomain.xyz; dcl_output_siv o0.xyzw, position; dcl_temps 1
        lt r0.x, vDomain.x, l(0.5); if_nz r0.x; mov o0, vDomain.xyzx; else; mov o0, vDomain.zyxx; endif; ret)"},
    {ShaderStage::Compute, HwStage::Compute, R"(cs_5_0; dcl_input vThreadID.xy; dcl_temps 1; dcl_thread_group 8, 8, 1
        dcl_tgsm_raw g0, 256; ishl r0.x, vThreadID.x, l(2); store_raw g0.x, r0.x, vThreadID.y
        sync_g_t; ld_raw r0.x, r0.x, g0.xxxx; ret)"},
};

TEST(BlockLowering, ShadersOfEveryStageLowerOnEveryGeneration) {
    for (const DxbcCase& shader : kStages) {
        for (uint32_t generation : {13, 14, 15, 16}) {
            // Six shaders on four generations make 24 compiles. The trace puts the shader's text
            // and the generation into a failure message, since the expectation alone would not
            // tell which of them went wrong.
            SCOPED_TRACE(shader.text + " on " + std::to_string(generation));
            EXPECT_EQ(LowerDxbc(shader, generation), ScStatus::StoppedByObserver);
        }
    }
}

// A program built by hand, whose blocks are lowered one by one as the code generator does it.
class Program : public HandMadeShader {
public:
    explicit Program(ShaderStage stage = ShaderStage::Vertex, uint32_t generation = 15)
        : HandMadeShader(stage, generation) {
        // Stages other than pixel and compute fall through to the hardware's vertex stage. A test
        // of a geometry or hull shader therefore has to set hwInfo.stage itself between
        // construction and lowering.
        hwInfo.stage = stage == ShaderStage::Pixel     ? HwStage::Pixel
                       : stage == ShaderStage::Compute ? HwStage::Compute
                                                       : HwStage::Vertex;
        // Default member initializers run before the constructor's body, so entries_ already holds
        // its internal-table entry here, although it is declared further down.
        hwInfo.userData = entries_;
    }

    // Gives a value that is not a known constant: a move of an undefined value. The pair has two
    // destinations, that of the move, which is returned, and that of the Undefined, which is the
    // move's operand 1; the test of indexed temporaries relies on the difference.
    ScInst* Opaque() { return Emit(IrOp::Mov, {Emit(IrOp::Undefined)}); }

    // As the compile driver does it.
    ScStatus Lower() {
        // Joins whatever block `last` names to the exit. A test that leaves `last` inside a loop
        // body has to move it to the block after the loop first, or the exit would hang off the
        // body. Because the edge is added on each call, a Program is to be lowered once.
        ScBlock::AddEdge(last, cfg.exitBlock);
        return compiler.RunGuarded([&] {
            ScCodeGenContext context(cfg);
            // Stored before Generate runs, for the lookups by Of and Result. The cast is
            // unchecked, so the generation handed to the constructor must be one whose generator
            // derives from HwStageLowering.
            lowering = static_cast<HwStageLowering*>(&context.generator);
            context.Generate();
        });
    }

    void LowerAndVerify() {
        // A failed ASSERT_EQ leaves this helper only: the verifier is skipped, and the calling
        // test carries on with its next statement.
        ASSERT_EQ(Lower(), ScStatus::Ok);
        EXPECT_EQ(VerifyMc(Func()), "");
    }

    McBlock* Of(const ScBlock* block) const { return lowering->BlockOf(*block); }
    // Finds the machine instruction that defines one channel of an IR instruction's result. It
    // returns a reference to the instruction itself, so comparing addresses tells whether two IR
    // instructions, or two channels, were lowered to the same one. The value must have been
    // lowered and its operand must have a definition, as the pointer is followed without a test.
    McInst& Result(const ScInst* inst, int channel = kChannelX) const {
        return *lowering->values.GetLoweredDst(*inst, channel).operand->def;
    }
    // Gathers matches block by block in the order of Func().Blocks(), so an index into the result
    // follows that order: rows[0] is the first loop's load and rows[1] the second's in the test of
    // loaded counts.
    std::vector<McInst*> All(McOp opcode) const {
        std::vector<McInst*> found;
        for (const McBlock* block : Func().Blocks()) {
            std::ranges::copy(InstsOf(block, opcode), std::back_inserter(found));
        }
        return found;
    }

    // The compiler places the bindings, in registers and in a table of the client's.
    void PlaceBindings(uint32_t registers = 16) {
        hwInfo.userDataFlags = {UserDataFlag::DescriptorsInRegisters, UserDataFlag::TableAddressesInRegisters,
                                UserDataFlag::DescriptorsInMemory, UserDataFlag::TableAddressesInMemory};
        hwInfo.userData = placed_;
        hwInfo.tableEntries = placed_;
        hwInfo.userDataRegisterCount = registers;
        hwInfo.memoryTableBytes = 4096;
    }

    // The loop header made last. A second AddCountedLoop overwrites it, so a test with two loops
    // keeps the first header in a variable of its own.
    ScLoopHeader* loop = nullptr;

private:
    std::array<UserDataEntry, 1> entries_{Entry(UserDataKind::InternalTable, 0, 0, 2)};
    std::array<UserDataEntry, 64> placed_{};
};

// Builds the constant that controls a counted loop: x is the count, y the first index and z the
// step. With 5, 2 and 3 the body runs five times and the index takes the values 2, 5, 8, 11 and
// 14.
ScInst* LoopConstant(Program& p, uint32_t count, uint32_t start, uint32_t step) {
    ScInst* constant = p.Emit(IrOp::Literal);
    constant->SetOperandNumKind(0, 0, OperandKind::IntLiteral);
    constant->EditPayload().literal.Set(kChannelX, LiteralComponent::Int(count));
    constant->EditPayload().literal.Set(kChannelY, LiteralComponent::Int(start));
    constant->EditPayload().literal.Set(kChannelZ, LiteralComponent::Int(step));
    return constant;
}

// A loop whose body is one block; the header leaves to the block after the loop.
ScBlock* AddCountedLoop(Program& p, ScInst* constant, bool rep) {
    ScCompiler* compiler = &p.compiler;
    // The entering edge is made here and the back edge only further down, so predecessor 0 of the
    // header is the block before the loop and predecessor 1 the footer. Phi sources follow that
    // order: the first comes from outside, the second from the latch.
    ScLoopHeader* loop = p.loop = p.Add(ScBlock::Create<ScLoopHeader>(compiler), {p.last});
    loop->isRep = rep;
    loop->requestedUnroll = ScLoopHeader::kUnrollFully;
    loop->control = p.Emit(IrOp::CountedLoop, {constant});
    ScBlock* body = p.Add(ScBlock::Create(compiler), {loop});
    p.Add(loop->footer, {body});
    // The back edge, added separately because the header was placed before the footer had any
    // predecessor. It is what makes the loop repeat: the tests of loops that never repeat build
    // the same graph without it.
    ScBlock::AddEdge(loop->footer, loop);
    p.Add(loop->postFooter, {loop});
    // Leaves `last` at the body, so what the caller emits next lands inside the loop. The caller
    // must set `last` to postFooter before lowering or before adding another loop behind this one.
    p.last = body;
    return body;
}

TEST(BlockLowering, ACountedLoopCountsDownAndStepsItsIndexInTheLatch) {
    // A repetition only counts, while a loop also carries an index. Both share the countdown
    // checks; the index checks further down are reached by the loop alone.
    for (bool rep : {true, false}) {
        SCOPED_TRACE(rep ? "rep" : "loop");
        Program p;
        ScInst* constant = LoopConstant(p, 5, 2, 3);
        ScInst* array = p.Opaque();
        ScBlock* body = AddCountedLoop(p, constant, rep);
        ScInst* read = nullptr;
        if (!rep) {
            // The first source is left empty, since the index belongs to the enclosing loop and is
            // not named by the instruction. The array is the second source, and dstIndex, one
            // above the array's own number, asks for the register after the one that the index
            // selects.
            read = p.Emit(IrOp::LoopIndex, {nullptr, array});
            read->SetOperandNumKind(0, 0, OperandKind::InputLoopIndexed);
            read->dstIndex = array->DstNumber() + 1;
            read->writeMask = "x";
            p.Emit(IrOp::Mov, {read});
        }
        p.last = p.loop->postFooter;
        p.LowerAndVerify();

        const McBlock* preheader = p.Of(p.cfg.entryBlock);
        const McBlock* head = p.Of(p.loop);
        const McBlock* latch = p.Of(p.loop->footer);
        const std::vector<McInst*> moves = InstsOf(preheader, McOp::SMovB32);
        // The block before the loop sets up the count, 5, and for a loop the first index, 2, as
        // well. A repetition has no index, so it gets one move.
        ASSERT_EQ(moves.size(), rep ? 1u : 2u);
        EXPECT_TRUE(moves[0]->Src(0).IsImmediate(5));
        const McInst* test = head->LastInst();
        ASSERT_TRUE(test->Is(McOp::IfWvU32));
        // The header tests before the body runs, so a count of zero would skip the body. Starting
        // from 5, the test sees 5, 4, 3, 2 and 1 and enters, then sees 0 and leaves: five passes.
        EXPECT_EQ(test->As<McControlInst>()->cond, McCond::Greater);
        EXPECT_TRUE(test->Src(1).IsImmediate(0));
        const McInst* remaining = test->SrcDef(0);
        ASSERT_TRUE(remaining->IsPhi());
        EXPECT_EQ(remaining->SrcDef(0), moves[0]);
        const McInst* decrement = remaining->SrcDef(1);
        // The decrement has to sit in the latch, which is where the phi's second source comes
        // from. Taken off in the header before the test, it would cost the loop a pass.
        EXPECT_TRUE(decrement->Is(McOp::SSubI32) && decrement->Src(1).IsImmediate(1) && decrement->Block() == latch);

        auto* region = head->region->As<McLoopRegion>();
        EXPECT_EQ(region->unrollHint, McLoopRegion::kUnrollFully);
        if (rep) {
            EXPECT_FALSE(region->counter);
            continue;
        }
        // The index starts at 2, goes up by 3, and the read in the body is relative to it, one register up.
        const McInst* index = region->counter;
        ASSERT_TRUE(index && index->IsPhi());
        EXPECT_TRUE(index->Src(0).Def()->Src(0).IsImmediate(2));
        EXPECT_TRUE(index->SrcDef(1)->Is(McOp::SAddI32) && index->SrcDef(1)->Src(1).IsImmediate(3));
        const McInst& move = p.Result(read);
        ASSERT_TRUE(move.Is(McOp::VMovrelsB32));
        EXPECT_EQ(move.Block(), p.Of(body));
        // The relative move takes its offset in bytes, hence the shift by 2. On the first pass the
        // index is 2, the read lies one register up, and (2 + 1) << 2 gives 12. The index is a
        // scalar already, so no first-lane read is needed here.
        const McInst* scaled = move.SrcDef(1);
        ASSERT_TRUE(scaled->Is(McOp::SLshlB32));
        EXPECT_TRUE(scaled->Src(1).IsImmediate(2));
        EXPECT_TRUE(scaled->SrcDef(0)->Is(McOp::SAddI32) && scaled->SrcDef(0)->SrcDef(0) == index);
    }
}

// A phi at the head of a loop reads a value that the body computes only later: it is lowered with that source empty,
// and the source is filled in once every block is lowered.
TEST(BlockLowering, APhiOfALoopHeadReadsTheValueThatItsBodyComputesLater) {
    Program p;
    ScInst* start = p.Opaque();
    AddCountedLoop(p, LoopConstant(p, 5, 0, 1), true);
    // Phi and sum read each other, so neither can be built complete. The phi is created first with
    // its entering source, the sum is emitted reading it, and only then does the phi get its
    // second source. Operands 1 and 2 match the header's predecessors: the block before the loop,
    // then the footer.
    ScInst* phi = ScInst::Create(IrOp::Phi, &p.compiler);
    phi->SetFreshTempDst();
    phi->writeMask = "x";
    phi->ReplaceOperandDef(1, start);
    // The header already holds the loop's control instruction, and a phi has to stand ahead of
    // ordinary instructions, so it goes in at the top and is not emitted at the end.
    p.loop->InsertInstAtTop(phi);
    ScInst* next = p.Emit(IrOp::AddI32, {phi, p.Opaque()});
    next->writeMask = "x";
    phi->ReplaceOperandDef(2, next);
    phi->srcCount = 2;
    p.last = p.loop->postFooter;
    p.LowerAndVerify();

    const McInst& lowered = p.Result(phi);
    ASSERT_TRUE(lowered.IsPhi());
    EXPECT_EQ(lowered.Block(), p.Of(p.loop));
    EXPECT_EQ(lowered.SrcDef(0), &p.Result(start));
    EXPECT_EQ(lowered.SrcDef(1), &p.Result(next));
}

// Constants that the program does not give are read from their rows of the loop-constant buffer.
TEST(BlockLowering, LoopCountsThatTheProgramDoesNotGiveAreLoadedFromTheirRow) {
    Program p;
    // Too few registers for the descriptor, which is loaded from the table.
    p.PlaceBindings(4);
    // An IntConst operand without payload values: the program names constant 3 but does not say
    // what it holds. Rows are 16 bytes long, so its row starts at byte 3 * 16 = 48, the offset
    // checked below.
    ScInst* constant = p.Emit(IrOp::Literal);
    constant->SetOperandNumKind(0, 3, OperandKind::IntConst);
    ScInst* array = p.Opaque();
    ScBlock* body = AddCountedLoop(p, constant, false);
    ScLoopHeader* first = p.loop;
    ScInst* read = p.Emit(IrOp::LoopIndex, {nullptr, array});
    read->SetOperandNumKind(0, 0, OperandKind::InputLoopIndexed);
    read->dstIndex = array->DstNumber();
    read->writeMask = "x";
    p.Emit(IrOp::Mov, {read});
    p.last = first->postFooter;
    // The second loop reuses the same constant, but as a repetition. That shows both that the
    // descriptor is shared and that the size of the load depends on the kind of loop.
    AddCountedLoop(p, constant, true);
    ScLoopHeader* second = p.loop;
    p.last = second->postFooter;
    p.LowerAndVerify();

    // One descriptor for both, at the end of the entry block.
    const std::vector<McInst*> rows = p.All(McOp::SBufferLoadDwordx);
    ASSERT_EQ(rows.size(), 2u);
    const McInst* descriptor = rows[0]->SrcDef(0);
    EXPECT_EQ(rows[1]->SrcDef(0), descriptor);
    EXPECT_EQ(descriptor->Block(), p.Func().EntryBlock());
    EXPECT_EQ(descriptor->GetDst()->size, 16u);
    // The lowering brought in a constant buffer that the program never mentions, so its bit has to
    // appear in the usage mask as well.
    EXPECT_TRUE(p.compiler.Usage().constantBuffers & (1u << p.compiler.Target().AsMachine().LoopConstBuffer()));

    // A loop reads its count, start and step, side by side in the constant's row; a repetition its count alone.
    const McInst& row = *rows[0];
    EXPECT_EQ(row.Block(), p.Of(first)->GetPred(0));
    EXPECT_TRUE(row.Src(1).IsImmediate(3 * 16));
    EXPECT_EQ(row.GetDst()->size, 16u);
    const McInst* test = p.Of(first)->LastInst();
    ASSERT_TRUE(test->Is(McOp::IfWvU32));
    const McInst* remaining = test->SrcDef(0);
    ASSERT_TRUE(remaining->IsPhi());
    EXPECT_EQ(remaining->SrcDef(0), &row);
    // The phis and the add read parts of the one wide load directly, with no copies between: the
    // count at byte 0, the start at byte 4 and the step at byte 8. The fourth dword of the 16
    // bytes is not used.
    EXPECT_EQ(remaining->GetSrcByteOffset(0), 0u);
    const McInst* index = p.Of(first)->region->As<McLoopRegion>()->counter;
    ASSERT_TRUE(index && index->IsPhi());
    EXPECT_EQ(index->SrcDef(0), &row);
    EXPECT_EQ(index->GetSrcByteOffset(0), 4u);
    const McInst* stepped = index->SrcDef(1);
    // The step is read in the latch from a load made before the loop. The row is therefore loaded
    // once on entry and not on each pass.
    ASSERT_TRUE(stepped->Is(McOp::SAddI32) && stepped->Block() == p.Of(first->footer));
    EXPECT_EQ(stepped->SrcDef(1), &row);
    EXPECT_EQ(stepped->GetSrcByteOffset(1), 8u);
    EXPECT_EQ(p.Result(read).Block(), p.Of(body));

    EXPECT_EQ(rows[1]->Block(), p.Of(second)->GetPred(0));
    EXPECT_EQ(rows[1]->GetDst()->size, 4u);
    // Follows the second loop's test to its phi, and from the phi's entering source to the load.
    // The repetition's row is 4 bytes long, the count and nothing else.
    EXPECT_EQ(p.Of(second)->LastInst()->SrcDef(0)->SrcDef(0), rows[1]);
}

// A loop without a counter records only the unroll hint: a request to unroll fully as such, none as none.
TEST(BlockLowering, ALoopWithoutACounterRecordsOnlyItsUnrollHint) {
    const std::pair<int32_t, int32_t> cases[] = {
        {ScLoopHeader::kUnrollFully, McLoopRegion::kUnrollFully}, {0, McLoopRegion::kNoUnrollHint}, {6, 6}};
    for (const auto& [requested, recorded] : cases) {
        SCOPED_TRACE(requested);
        Program p;
        AddCountedLoop(p, LoopConstant(p, 5, 0, 1), false);
        // AddCountedLoop has built an ordinary counted loop that asks for full unrolling, so both
        // fields are overwritten afterwards. With noCounter set, the header loses its test and the
        // latch its decrement, although the control instruction is still in the graph.
        p.loop->noCounter = true;
        p.loop->requestedUnroll = requested;
        p.last = p.loop->postFooter;
        p.LowerAndVerify();
        const auto* region = p.Of(p.loop)->region->As<McLoopRegion>();
        EXPECT_EQ(region->unrollHint, recorded);
        EXPECT_FALSE(region->counter);
        EXPECT_TRUE(InstsOf(p.Of(p.loop), McOp::IfWvU32).empty());
        EXPECT_TRUE(p.All(McOp::SSubI32).empty());
    }
}

// A loop whose latch never goes back runs its body once at most: the count is tested as it is, the index reads take the
// initial index, and nothing counts or steps.
TEST(BlockLowering, ALoopThatNeverRepeatsTestsItsCountAndReadsTheInitialIndex) {
    Program p;
    ScInst* constant = LoopConstant(p, 5, 2, 3);
    ScInst* array = p.Opaque();
    ScCompiler* compiler = &p.compiler;
    // Built by hand because AddCountedLoop would add the edge from the footer back to the header.
    // Without that edge the header has one way in, and so nothing for a phi to merge.
    ScLoopHeader* loop = p.loop = p.Add(ScBlock::Create<ScLoopHeader>(compiler), {p.last});
    loop->requestedUnroll = 4;
    loop->control = p.Emit(IrOp::CountedLoop, {constant});
    ScBlock* body = p.Add(ScBlock::Create(compiler), {loop});
    ScInst* read = p.Emit(IrOp::LoopIndex, {nullptr, array});
    read->SetOperandNumKind(0, 0, OperandKind::InputLoopIndexed);
    read->dstIndex = array->DstNumber();
    read->writeMask = "x";
    p.Emit(IrOp::Mov, {read});
    p.Add(loop->footer, {body});
    p.Add(loop->postFooter, {loop});
    p.last = loop->postFooter;
    p.LowerAndVerify();

    const McBlock* head = p.Of(loop);
    const auto* region = head->region->As<McLoopRegion>();
    ASSERT_EQ(region->latch->NumSuccs(), 0u);
    EXPECT_TRUE(p.All(McOp::Phi).empty());
    EXPECT_TRUE(p.All(McOp::SSubI32).empty());
    // The request to unroll by 4 is dropped here, whereas a loop that does repeat keeps a number
    // it is given, as 6 stays 6 in the test above.
    EXPECT_EQ(region->unrollHint, McLoopRegion::kNoUnrollHint);
    const McInst* test = head->LastInst();
    ASSERT_TRUE(test->Is(McOp::IfWvU32));
    EXPECT_EQ(test->As<McControlInst>()->cond, McCond::Greater);
    EXPECT_TRUE(test->SrcDef(0)->Src(0).IsImmediate(5));
    // The region's counter is normally a phi. Here it is the move that holds the start, 2, so
    // index reads find their value through the same field whether or not the loop repeats.
    ASSERT_TRUE(region->counter && region->counter->Is(McOp::SMovB32));
    EXPECT_TRUE(region->counter->Src(0).IsImmediate(2));
    const McInst* scaled = p.Result(read).SrcDef(1);
    ASSERT_TRUE(scaled->Is(McOp::SLshlB32));
    // The read names the array's own register, so no distance is added and the shift takes the
    // counter directly: 2 << 2 = 8 bytes.
    EXPECT_EQ(scaled->SrcDef(0), region->counter);
}

// The row of a constant that the program does not give holds the count first; an index read of a loop that never
// repeats takes the start, the row's second dword, into a register of its own.
TEST(BlockLowering, ALoopThatNeverRepeatsReadsTheStartOfALoadedRow) {
    Program p;
    p.PlaceBindings(4);
    ScInst* constant = p.Emit(IrOp::Literal);
    constant->SetOperandNumKind(0, 3, OperandKind::IntConst);
    ScInst* array = p.Opaque();
    ScCompiler* compiler = &p.compiler;
    ScLoopHeader* loop = p.loop = p.Add(ScBlock::Create<ScLoopHeader>(compiler), {p.last});
    loop->control = p.Emit(IrOp::CountedLoop, {constant});
    ScBlock* body = p.Add(ScBlock::Create(compiler), {loop});
    ScInst* read = p.Emit(IrOp::LoopIndex, {nullptr, array});
    read->SetOperandNumKind(0, 0, OperandKind::InputLoopIndexed);
    read->dstIndex = array->DstNumber();
    read->writeMask = "x";
    p.Emit(IrOp::Mov, {read});
    p.Add(loop->footer, {body});
    p.Add(loop->postFooter, {loop});
    p.last = loop->postFooter;
    p.LowerAndVerify();

    const std::vector<McInst*> rows = p.All(McOp::SBufferLoadDwordx);
    ASSERT_EQ(rows.size(), 1u);
    const McInst* test = p.Of(loop)->LastInst();
    ASSERT_TRUE(test->Is(McOp::IfWvU32));
    // The count is used once, straight from the load. The start differs: it is copied by a move,
    // which gives the region an instruction to record as its counter.
    EXPECT_EQ(test->SrcDef(0), rows[0]);
    EXPECT_EQ(test->GetSrcByteOffset(0), 0u);
    const McInst* counter = p.Of(loop)->region->As<McLoopRegion>()->counter;
    ASSERT_TRUE(counter && counter->Is(McOp::SMovB32));
    EXPECT_EQ(counter->SrcDef(0), rows[0]);
    EXPECT_EQ(counter->GetSrcByteOffset(0), 4u);
    EXPECT_EQ(p.Result(read).SrcDef(1)->SrcDef(0), counter);
}

TEST(BlockLowering, ALoopIndexOutsideALoopFailsTheCompile) {
    Program p;
    // No loop encloses this read, so there is no index to fill the empty first source. Lower is
    // called without the verifier, since the failure comes back through RunGuarded as a status and
    // leaves no finished function to verify.
    ScInst* read = p.Emit(IrOp::LoopIndex, {nullptr, p.Opaque()});
    read->SetOperandNumKind(0, 0, OperandKind::InputLoopIndexed);
    EXPECT_EQ(p.Lower(), ScStatus::LoopIndexOutsideLoop);
}

// The machine targets, like the others, take no block inside more than 256 loops.
TEST(BlockLowering, LoopsNestedPastTheTargetsLimitFailTheCompile) {
    // Writes `depth` loops around one add, each left by its own break. For a depth of 2 the middle
    // reads: loop; loop; iadd; breakc_nz; endloop; breakc_nz; endloop.
    const auto nested = [](int depth) {
        std::string text = "cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1; mov r0.x, l(0)";
        for (int i = 0; i < depth; ++i) {
            text += "; loop";
        }
        text += "; iadd r0.x, r0.x, l(1)";
        for (int i = 0; i < depth; ++i) {
            text += "; breakc_nz r0.x; endloop";
        }
        return DxbcCase{ShaderStage::Compute, HwStage::Compute, text + "; ret"};
    };
    // The limit is inclusive: depth 256 still lowers, and 257 is the first to fail.
    EXPECT_EQ(LowerDxbc(nested(256), 14), ScStatus::StoppedByObserver);
    EXPECT_EQ(LowerDxbc(nested(257), 14), ScStatus::LoopsTooDeep);
}

// Describes an IF by its condition and by the value it tests, then by the branch expected at the
// end of the header. `uniform` takes precedence over testsMask when the tested value is built.
// `compare` is set where a number must first be turned into a lane mask, and left empty where the
// branch reads the value itself.
struct IfCase {
    const char* name;
    CompareCondition condition;
    bool testsMask;  // Else a number.
    bool uniform;
    bool flatten;
    McOp branch;
    std::optional<McOp> compare;
};

TEST(BlockLowering, IfsBranchOnMasksAndUniformValues) {
    // The same condition can end in opposite branches. Zero on a mask is tested directly and needs
    // IfThBit0, the lanes whose bit is clear. Zero on a number goes through a compare first, whose
    // mask is already set where the condition holds, so the branch is IfThBit1.
    const IfCase cases[] = {
        {"mask is set", CompareCondition::NonZero, true, false, false, McOp::IfThBit1, {}},
        {"mask is clear", CompareCondition::Zero, true, false, false, McOp::IfThBit0, {}},
        {"number is 0", CompareCondition::Zero, false, false, false, McOp::IfThBit1, McOp::VCmpU32},
        {"float is below 0", CompareCondition::FloatLess, false, false, false, McOp::IfThBit1, McOp::VCmpF32},
        {"uniform", CompareCondition::NonZero, false, true, false, McOp::IfWvU32, {}},
        {"uniform float", CompareCondition::FloatGreater, false, true, false, McOp::IfWvF32, {}},
        {"uniform but flattened", CompareCondition::NonZero, false, true, true, McOp::IfThBit1, McOp::VCmpU32},
    };
    for (const IfCase& shader : cases) {
        SCOPED_TRACE(shader.name);
        Program p;
        ScInst* tested = shader.uniform     ? p.Literal(7)
                         : shader.testsMask ? p.Emit(IrOp::CmpEqI32, {p.Opaque(), p.Literal(3)})
                                            : p.Opaque();
        // Created and not emitted, because the header takes the condition over and keeps it as its
        // last instruction. Its source is filled in once the header is part of the graph.
        ScInst* cond = ScInst::Create(IrOp::IfValue, &p.compiler);
        cond->EditPayload().condition = shader.condition;
        ScIfHeader* header = p.Add(ScIfHeader::Create(cond, nullptr, nullptr, &p.compiler), {p.last});
        cond->ReplaceOperandDef(1, tested);
        header->prefersFlatten = shader.flatten;
        header->prefersBranch = true;
        p.Add(header->thenArm, {header});
        // The header is a predecessor of the footer itself, which makes this an IF without an ELSE
        // arm.
        p.Add(header->footer, {header->thenArm, header});
        p.LowerAndVerify();

        const McBlock* head = p.Of(header);
        const McInst* branch = head->LastInst();
        ASSERT_TRUE(branch->Is(shader.branch)) << Mnemonic(branch->Opcode());
        EXPECT_TRUE(p.Func().IsMarked(branch));
        EXPECT_EQ(header->LastInst(), cond);
        // Only the mask routes are looked into here. The uniform cases have neither a compare nor
        // a mask, because IfWvU32 and IfWvF32 do the comparison themselves.
        const McValue mask = branch->Src(0);
        if (shader.compare) {
            ASSERT_TRUE(mask.Def()->Is(*shader.compare));
            EXPECT_TRUE(mask.Def()->Src(1).IsImmediate(0));
        } else if (shader.testsMask) {
            EXPECT_EQ(mask.Def(), &p.Result(tested));
        }
        if (branch->Is(McOp::IfWvF32)) {
            EXPECT_EQ(branch->As<McControlInst>()->cond, McCond::Greater);
        }
        auto* region = head->region->As<McTwoWayRegion>();
        EXPECT_TRUE(region->keepSkip);
        // Flattening runs code under a lane mask, so a request for it marks the region divergent
        // even when the tested value is uniform. That is why the last case gets a compare and
        // IfThBit1 where the plain uniform one gets IfWvU32.
        EXPECT_EQ(region->forceDivergent, shader.flatten);
    }
}

// The short IF tests one bit of the boolean constants, named by the number of its second source, for a set or a clear
// bit as its mode says; the condition ends its block again.
TEST(BlockLowering, AShortIfTestsTheBitThatItsSecondSourceNumbers) {
    for (const auto& [mode, branch] : {std::pair{1u, McOp::IfWvBit1}, std::pair{0u, McOp::IfWvBit0}}) {
        SCOPED_TRACE(mode);
        Program p;
        ScInst* flags = p.Opaque();
        // The literal carries no value. What counts is its operand number, 5, which comes out as
        // the immediate bit position: flags of 0x20 have that bit set, so IfWvBit1 holds for them
        // and IfWvBit0 does not.
        ScInst* bit = p.Emit(IrOp::Literal);
        bit->SetOperandNumKind(0, 5, OperandKind::IntConst);
        ScInst* cond = ScInst::Create(IrOp::IfBool, &p.compiler);
        // The short IF keeps its mode in the payload field that other conditions use for a
        // comparison, hence the cast: 1 asks for a set bit and 0 for a clear one.
        cond->EditPayload().condition = static_cast<CompareCondition>(mode);
        ScIfHeader* header = p.Add(ScIfHeader::CreateShort(cond, nullptr, &p.compiler), {p.last});
        cond->ReplaceOperandDef(1, flags);
        cond->ReplaceOperandDef(2, bit);
        p.Add(header->thenArm, {header});
        p.Add(header->footer, {header->thenArm, header});
        p.LowerAndVerify();

        const McInst* lowered = p.Of(header)->LastInst();
        ASSERT_TRUE(lowered->Is(branch)) << Mnemonic(lowered->Opcode());
        EXPECT_TRUE(p.Func().IsMarked(lowered));
        EXPECT_EQ(lowered->SrcDef(0), &p.Result(flags));
        EXPECT_TRUE(lowered->Src(1).IsImmediate(5));
        EXPECT_EQ(header->LastInst(), cond);
        EXPECT_EQ(header->cond, cond);
    }
}

// Only values of the kinds that are read through the constant port are the same in all lanes; a fetched vertex may
// differ between the lanes of a wave.
TEST(BlockLowering, OnlyConstantKindsMakeAnIfUniform) {
    const std::pair<OperandKind, McOp> cases[] = {
        {OperandKind::FetchedVertex, McOp::IfThBit1},
        {OperandKind::LoopCounter, McOp::IfWvU32},
    };
    for (const auto& [kind, branch] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        Program p;
        ScInst* tested = p.Opaque();
        // Relabels the destination of an ordinary move. The two cases differ in this kind alone,
        // so the choice of branch can come from nothing else.
        tested->SetOperandNumKind(0, 0, kind);
        ScInst* cond = ScInst::Create(IrOp::IfValue, &p.compiler);
        cond->EditPayload().condition = CompareCondition::NonZero;
        ScIfHeader* header = p.Add(ScIfHeader::Create(cond, nullptr, nullptr, &p.compiler), {p.last});
        cond->ReplaceOperandDef(1, tested);
        p.Add(header->thenArm, {header});
        p.Add(header->footer, {header->thenArm, header});
        p.LowerAndVerify();
        const McInst* lowered = p.Of(header)->LastInst();
        EXPECT_TRUE(lowered->Is(branch)) << Mnemonic(lowered->Opcode());
    }
}

TEST(BlockLowering, AJumpTableJumpsOnAUniformSelectorAndKeepsItsCases) {
    Program p;
    ScInst* selector = p.Opaque();
    ScInst* jump = ScInst::Create(IrOp::TableJump, &p.compiler);
    ScJumpTable* table = p.Add(ScBlock::Create<ScJumpTable>(&p.compiler, jump), {p.last});
    jump->ReplaceOperandDef(1, selector);
    table->footer = ScBlock::Create<ScJumpTableFooterBlock>(&p.compiler, table);
    std::vector<ScBlock*> arms;
    for (uint32_t value : {4u, 9u}) {
        // Each arm is added together with its case value, which keeps edges and values in the same
        // order: 4 belongs to the first arm and 9 to the second. The checks at the end compare the
        // values in that order.
        arms.push_back(p.Add(ScBlock::Create(&p.compiler), {table}));
        table->cases.PushBack(value);
    }
    p.Add(table->footer, {arms[0], arms[1]});
    p.LowerAndVerify();

    const McInst* lowered = p.Of(table)->LastInst();
    ASSERT_TRUE(lowered->Is(McOp::Tabjmp));
    // A jump goes one way for the whole wave, so the address must come from a scalar. The selector
    // is held per lane, and reading its first lane is enough because a table jump needs a uniform
    // selector.
    EXPECT_TRUE(lowered->SrcDef(0)->Is(McOp::VReadfirstlaneB32));
    const auto* region = p.Of(table)->region->As<McSwitchRegion>();
    EXPECT_EQ(std::vector(region->caseValues.begin(), region->caseValues.end()), (std::vector<int32_t>{4, 9}));
}

TEST(BlockLowering, HardwareIdFieldsAreReadWithTheGenerationsWidths) {
    for (uint32_t generation : {13, 14}) {
        Program p(ShaderStage::Vertex, generation);
        ScInst* unit = p.Emit(IrOp::HwUnitId);
        ScInst* slot = p.Emit(IrOp::HwWaveSlot);
        ScInst* first = p.Emit(IrOp::ReadEntryPointer);
        ScInst* second = p.Emit(IrOp::ReadEntryPointer);
        ScInst* mask = p.Emit(IrOp::Ballot, {p.Opaque()});
        // Gives each of the four reads a user, so that its value is asked for.
        for (ScInst* inst : {unit, slot, first, second}) {
            p.Emit(IrOp::Mov, {inst});
        }
        p.LowerAndVerify();

        // Fields 2 to 4 from bit 8: field 4 has one bit, later two.
        const McInst& read = p.Result(unit);
        ASSERT_TRUE(read.Is(McOp::SGetregB32));
        EXPECT_TRUE(read.Src(0).IsImmediate(McIsa::HwRegFieldCode(generation == 13 ? 6 : 7, 8)));
        const McInst& sum = p.Result(slot);
        ASSERT_TRUE(sum.Is(McOp::SAddI32));
        // The slot is put together as (upper part << 6) + lower part, the lower being the six bits
        // from bit 0. Six bits hold at most 63, so the add cannot carry into the upper part: 2 and
        // 5 give 2 * 64 + 5 = 133.
        EXPECT_TRUE(sum.SrcDef(0)->Is(McOp::SLshlB32) && sum.SrcDef(0)->Src(1).IsImmediate(6));
        EXPECT_TRUE(sum.SrcDef(1)->Src(0).IsImmediate(McIsa::HwRegFieldCode(6, 0)));
        // One input for both reads of the entry registers.
        EXPECT_EQ(p.Result(first).SrcDef(0), p.Result(second).SrcDef(0));
        // The entry pointer is 64 bits wide, so its input covers two scalar registers, 8 bytes.
        EXPECT_EQ(p.Result(first).SrcDef(0)->GetDst()->size, 8u);
        const McInst& ballot = p.Result(mask);
        EXPECT_TRUE(ballot.Is(McOp::VCmpU32) && ballot.Has(McFlag::Ballot));
        // The operand is a number and not a mask, so the ballot compares it for being unequal to
        // zero, and the compare's mask is the result.
        EXPECT_EQ(ballot.ConditionCode(), McCond::NotEqual);
    }
}

// The registers that a pixel shader is started with: the active mask is one input at the top of the block that first
// reads it; the LDS parameter base is extracted afresh at each read, and the new-primitive mask once for all of them.
TEST(BlockLowering, SpecialRegistersOfThePixelStageAreReadOnceOrAtEachRead) {
    Program p(ShaderStage::Pixel);
    const auto read = [&](OperandKind kind) {
        ScInst* inst = p.Emit(IrOp::Literal);
        inst->SetOperandNumKind(0, 0, kind);
        p.Emit(IrOp::Mov, {inst});
        return inst;
    };
    // Stands ahead of the special reads in the block. Without it the active mask's input could be
    // the first instruction merely because it was lowered first, and the check of FirstInst would
    // prove nothing.
    p.Opaque();
    const std::array masks{read(OperandKind::ActiveMask), read(OperandKind::ActiveMask)};
    const std::array bases{read(OperandKind::LdsParameterBase), read(OperandKind::LdsParameterBase)};
    const std::array quads{read(OperandKind::NewPrimMaskQuad), read(OperandKind::NewPrimMaskQuad)};
    p.LowerAndVerify();

    const McInst& mask = p.Result(masks[0]);
    EXPECT_EQ(&p.Result(masks[1]), &mask);
    ASSERT_TRUE(mask.Is(McOp::SysInput));
    EXPECT_EQ(mask.Block()->FirstInst(), &mask);

    const McInst& base = p.Result(bases[0]);
    EXPECT_NE(&p.Result(bases[1]), &base);
    for (const ScInst* inst : bases) {
        const McInst& extract = p.Result(inst);
        ASSERT_TRUE(extract.Is(McOp::SBfeU32));
        // The extract's second source packs the width from bit 16 up and the first bit below it.
        // This one takes 14 bits from bit 2, that is bits 2 to 15 of the word.
        EXPECT_TRUE(extract.Src(1).IsImmediate(14u << 16 | 2));
    }

    const McInst& quad = p.Result(quads[0]);
    EXPECT_EQ(&p.Result(quads[1]), &quad);
    ASSERT_TRUE(quad.Is(McOp::SOrB32));
    // Bit 0 of the result is set whatever the extract below gives. That extract takes 16 bits from
    // bit 15, so bits 15 to 30 of the same word.
    EXPECT_TRUE(quad.Src(1).IsImmediate(1));
    const McInst* bits = quad.SrcDef(0);
    ASSERT_TRUE(bits->Is(McOp::SBfeU32));
    EXPECT_TRUE(bits->Src(1).IsImmediate(16u << 16 | 15));
    // Both extracts read the same word of the primitive mask.
    EXPECT_EQ(bits->Src(0).operand, base.Src(0).operand);
    // Two extracts for the two reads of the parameter base and one for both reads of the quad
    // mask. A fourth would mean that the mask is no longer shared.
    EXPECT_EQ(p.All(McOp::SBfeU32).size(), 3u);
}

// What lowering an IR instruction adds to its block takes the instruction's source position, a made-up one included,
// unless it has none. Only the operations that go through their family's lowering are counted: one that the block
// lowering catches itself is not, though it computes as much.
TEST(BlockLowering, NewInstructionsTakeTheirSourcePositionAndFamilyLoweringsAreCounted) {
    // Lowers a program with one sum for each position, plus an optional extra operation, Undefined
    // standing for none. The program comes back along with the sums because they live inside it;
    // on the heap it keeps its address while the pair is moved.
    const auto lower = [](IrOp extra, std::initializer_list<SourcePos> positions) {
        auto p = std::make_unique<Program>();
        ScInst* operand = p->Opaque();
        std::vector<ScInst*> sums;
        for (SourcePos pos : positions) {
            sums.push_back(p->Emit(IrOp::AddI32, {operand, operand}));
            sums.back()->srcPos = pos;
        }
        if (extra == IrOp::AddI32) {
            p->Emit(extra, {operand, operand});
        } else if (extra != IrOp::Undefined) {
            p->Emit(extra, {operand});
        }
        for (ScInst* sum : sums) {
            p->Emit(IrOp::Mov, {sum});
        }
        p->LowerAndVerify();
        return std::pair{std::move(p), sums};
    };
    const SourcePos positions[] = {{5, 9}, kSyntheticPos, {}};
    const auto [p, sums] = lower(IrOp::Undefined, {positions[0], positions[1], positions[2]});
    for (size_t i = 0; i < sums.size(); ++i) {
        // A made-up position counts as set and is converted like a real one. Only the default
        // position, the third, leaves the instruction with an empty one.
        const McSourcePos expected = positions[i].IsSet() ? LowerSourcePos(positions[i]) : McSourcePos();
        EXPECT_EQ(p->Result(sums[i]).sourcePos, expected) << i;
    }

    // The helper's own operand is lowered in each of these programs, so the counts are compared
    // with a program that holds nothing else. The sum adds one to that base and the ballot adds
    // none.
    const int32_t base = lower(IrOp::Undefined, {}).first->cfg.loweredInstCount;
    EXPECT_EQ(lower(IrOp::AddI32, {}).first->cfg.loweredInstCount, base + 1);
    EXPECT_EQ(lower(IrOp::Ballot, {}).first->cfg.loweredInstCount, base);
}

// In debuggable code a loop that runs until it is left is marked by an s_nop, unless the markers are suppressed.
TEST(BlockLowering, ALoopWithoutACountIsMarkedInDebuggableCode) {
    struct Case {
        bool debuggable;
        uint32_t suppression;
        size_t nops;
    };
    // A marker needs both debuggable code and a suppression of 0. The second case switches it off
    // by the suppression and the third by the missing flag.
    for (const auto& [debuggable, suppression, nops] : {Case{true, 0, 1}, {true, 1, 0}, {false, 0, 0}}) {
        Program p;
        if (debuggable) {
            p.hwInfo.flags.Set(ShaderFlag::DebuggableCode);
        }
        p.compiler.nopSuppression = suppression;
        p.Emit(IrOp::EndlessLoop);
        p.LowerAndVerify();
        const std::vector<McInst*> found = InstsOf(p.Func().EntryBlock(), McOp::SNop);
        ASSERT_EQ(found.size(), nops) << debuggable << suppression;
        if (nops != 0) {
            EXPECT_TRUE(found.front()->Src(0).IsImmediate(0));
        }
    }
}

TEST(BlockLowering, TheImmediateConstantsGoToTheClient) {
    Program p;
    const std::array<uint32_t, 3> words{1, 0x40000000, 3};
    p.cfg.immediateConstBuffer = words;
    // inlineData takes a bare pointer into `words`, so the array has to stay alive and unchanged
    // until the lowering is done.
    p.Emit(IrOp::ImmediateConstants)->EditPayload().inlineData = words.data();
    p.LowerAndVerify();
    const std::span<uint32_t> stored = p.Layout().constantData;
    EXPECT_EQ(std::vector(stored.begin(), stored.end()), std::vector(words.begin(), words.end()));
    EXPECT_EQ(p.output.constantDataDescriptor, &p.constantData);
}

TEST(BlockLowering, TheMemoryStatesAfterAFenceAreItsResults) {
    Program p(ShaderStage::Compute);
    ScInst* fence = p.Emit(IrOp::Fence);
    fence->SetOperandNumKind(0, 0, OperandKind::Fence);
    fence->EditPayload().sync.Set(SyncFlag::Lds);
    // Picks the local-share state out of the fence by its kind. It adds no instruction of its own:
    // looking up its result leads to the fence, whose destination is that state.
    ScInst* state = p.Emit(IrOp::Project, {fence});
    state->SetOperandNumKind(0, 0, OperandKind::Lds);
    p.LowerAndVerify();
    const McInst& lowered = p.Result(state);
    ASSERT_TRUE(lowered.Is(McOp::Fence));
    EXPECT_EQ(lowered.NumDsts(), 1u);
    EXPECT_EQ(lowered.GetDstKind(0), McOperandKind::LdsToken);
    // The fence was asked to order the local share alone, so it is flagged as not global and has
    // just the one token among its destinations.
    EXPECT_TRUE(lowered.As<McFenceInst>()->notGlobal);
}

TEST(BlockLowering, AShareAccessComesAfterTheStatesItNamesButNotAfterItsTiedSource) {
    Program p(ShaderStage::Compute);
    const auto shareState = [&](SyncFlag share, OperandKind kind) {
        ScInst* fence = p.Emit(IrOp::Fence);
        fence->SetOperandNumKind(0, 0, OperandKind::Fence);
        fence->EditPayload().sync.Set(share);
        ScInst* state = p.Emit(IrOp::Project, {fence});
        state->SetOperandNumKind(0, 0, kind);
        return state;
    };
    ScInst* named = shareState(SyncFlag::Lds, OperandKind::Lds);
    ScInst* tied = shareState(SyncFlag::Gds, OperandKind::Gds);
    ScInst* write = p.Emit(IrOp::LdsWrite, {p.Opaque(), p.Opaque()});
    write->SetOperandNumKind(0, 0, OperandKind::Lds);
    // Raises the source count and uses the new count as the operand's index. That fits because
    // operand 0 is the destination: with two sources already there, the new one becomes operand 3.
    write->ReplaceOperandDef(++write->srcCount, named);
    write->SetTiedDef(tied);
    p.LowerAndVerify();

    const McInst& access = p.Result(write);
    ASSERT_TRUE(access.Is(McOp::DsWriteB32));
    // Counts how often the access reads a state's token. Operands are compared and not their
    // defining instructions, since a token is what orders the access after the fence.
    const auto reads = [&](const ScInst* state) {
        const McOperand* token = p.lowering->values.GetLoweredDst(*state, kChannelX).operand;
        return std::ranges::count(access.Srcs(), token, &McSrcEntry::operand);
    };
    EXPECT_EQ(reads(named), 1);
    EXPECT_EQ(reads(tied), 0);
}

// A share access whose instruction writes only the share's state gives the old value once a later instruction asks
// for it: the value becomes its first destination, ahead of the state.
TEST(BlockLowering, AShareWriteWhoseOldValueIsAskedForReturnsItFirst) {
    const std::pair<IrOp, McOp> cases[] = {{IrOp::LdsMaskOrRtn, McOp::DsMskorRtnB32},
                                           {IrOp::LdsCompareExchange, McOp::DsCmpstRtnB32}};
    for (const auto& [opcode, returning] : cases) {
        SCOPED_TRACE(static_cast<int>(opcode));
        Program p(ShaderStage::Compute);
        ScInst* write = p.Emit(opcode, {p.Opaque(), p.Opaque(), p.Opaque()});
        write->SetOperandNumKind(0, 0, OperandKind::Lds);
        // This projection without a share kind is what asks for the old value, and the move after
        // it reads it. The write's own destination stays the share's state.
        ScInst* old = p.Emit(IrOp::Project, {write});
        old->writeMask = "x";
        p.Emit(IrOp::Mov, {old});
        p.LowerAndVerify();

        const McInst& access = p.Result(write);
        // Both IR results lead to the same machine instruction, so asking for the old value
        // changes the access in place and does not add a second one.
        EXPECT_EQ(&p.Result(old), &access);
        ASSERT_TRUE(access.Is(returning));
        ASSERT_EQ(access.NumDsts(), 2u);
        EXPECT_EQ(access.GetDstKind(0), McOperandKind::VirtualVector);
        EXPECT_EQ(access.GetDstKind(1), McOperandKind::LdsToken);
        EXPECT_EQ(p.lowering->values.GetLoweredDst(*old, LoweredValues::kWholeDst).operand, access.GetDst(0));
    }
}

// Every access to the local share reads the share's size in m0. One move at the top of the program sets it for all of
// them: 32 KiB on the first generation of the machine ISA, 64 KiB from the next on.
TEST(BlockLowering, ShareAccessesReadTheShareSizeThatOneMoveSetsAtTheTop) {
    const std::pair<uint32_t, uint32_t> kSizes[] = {{13, 32768}, {14, 65536}, {15, 65536}, {16, 65536}};
    for (const auto& [generation, bytes] : kSizes) {
        SCOPED_TRACE(generation);
        Program p(ShaderStage::Compute, generation);
        std::vector<ScInst*> writes;
        for (int i = 0; i < 2; ++i) {
            // The two writes have different state numbers, 0 and 1, yet must end up reading the
            // same size.
            writes.push_back(p.Emit(IrOp::LdsWrite, {p.Opaque(), p.Opaque()}));
            writes.back()->SetOperandNumKind(0, i, OperandKind::Lds);
        }
        p.LowerAndVerify();

        std::vector<const McInst*> sizes;
        for (const ScInst* write : writes) {
            const McInst& access = p.Result(write);
            ASSERT_TRUE(access.Is(McOp::DsWriteB32));
            // The size is the access's last source, after its address and data.
            sizes.push_back(access.SrcDef(access.NumSrcs() - 1));
        }
        ASSERT_TRUE(sizes[0]);
        EXPECT_EQ(sizes[0], sizes[1]);
        const McInst& move = *sizes[0];
        ASSERT_TRUE(move.Is(McOp::SMovB32));
        EXPECT_EQ(move.GetDstKind(), McOperandKind::VirtualM0);
        EXPECT_TRUE(move.Src(0).IsImmediate(bytes));
        EXPECT_TRUE(move.flags.Has(McFlag::KeepCopy));
        EXPECT_EQ(move.Block(), p.Func().EntryBlock());
    }
}

TEST(BlockLowering, AnIndexedWriteTakesItsIndexInBytesFromTheFirstLane) {
    Program p;
    ScInst* data = p.Opaque();
    ScInst* index = p.Emit(IrOp::Project, {p.Opaque()});
    index->SetOperandNumKind(0, 0, OperandKind::TempIndexed);
    index->EditPayload().indexOnly = true;
    // A register offset on top of the run-time index. Both go into the byte offset: for an index
    // of 3 it is (3 + 2) << 2 = 20.
    index->dstIndex = 2;
    ScInst* write = p.Emit(IrOp::Mov, {data, index});
    write->SetOperandNumKind(0, 0, OperandKind::OutputIndexed);
    write->writeMask = "xy";
    p.LowerAndVerify();

    const McInst& move = p.Result(write, kChannelY);
    ASSERT_TRUE(move.Is(McOp::VMovreldB32));
    const McInst* first = move.SrcDef(1);
    // The add and the shift work per lane, and the first lane's result is taken last, because a
    // relative move has a single offset for the whole wave.
    ASSERT_TRUE(first->Is(McOp::VReadfirstlaneB32));
    const McInst* scaled = first->SrcDef(0);
    EXPECT_TRUE(scaled->Is(McOp::VLshlB32) && scaled->Src(1).IsImmediate(2));
    EXPECT_TRUE(scaled->SrcDef(0)->Is(McOp::VAddU32) && scaled->SrcDef(0)->Src(1).IsImmediate(2));
    EXPECT_TRUE(p.Layout().hasIndexedTemps);
}

// An element of a register array is read relative to the array's first register, at the first lane's index plus the
// element's distance from that register. Outside the geometry stage the index is scaled to bytes and each channel has
// a move of its own; the geometry stage moves the whole element at once by the plain index.
TEST(BlockLowering, AnIndexedTemporaryReadMovesRelativeToTheFirstLanesIndex) {
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Geometry}) {
        for (int32_t distance : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(stage) << " distance " << distance);
            Program p(stage);
            if (stage == ShaderStage::Geometry) {
                // The constructor maps a geometry shader to the hardware's vertex stage, and the
                // whole-element move is chosen only when the geometry stage is really set.
                p.hwInfo.stage = HwStage::Geometry;
            }
            ScInst* index = p.Opaque();
            ScInst* array = p.Opaque();
            ScInst* read = p.Emit(IrOp::Project, {index, array});
            read->SetOperandNumKind(0, 0, OperandKind::TempIndexed);
            // The distance counts from the register of the value that the array's move reads,
            // operand 1, and not from the move's own destination.
            read->dstIndex = array->GetOperandDef(1)->DstNumber() + distance;
            read->writeMask = "xy";
            p.Emit(IrOp::Mov, {read});
            p.LowerAndVerify();

            const McInst& x = p.Result(read, kChannelX);
            const McInst& y = p.Result(read, kChannelY);
            ASSERT_TRUE(x.Is(McOp::VMovrelsB32) && y.Is(McOp::VMovrelsB32));
            const McInst* first = x.SrcDef(1);
            ASSERT_TRUE(first->Is(McOp::VReadfirstlaneB32));
            const McInst* added = first->SrcDef(0);
            const bool geometry = stage == ShaderStage::Geometry;
            // In the geometry stage x and y come from one move, so both lookups give the same
            // instruction; elsewhere there are two. With index 2 and distance 3 the offset is (2 +
            // 3) << 2 = 20 bytes outside the geometry stage and plain 5 in it.
            EXPECT_EQ(&x == &y, geometry);
            EXPECT_EQ(p.All(McOp::VMovrelsB32).size(), geometry ? 1u : 2u);
            EXPECT_TRUE(p.All(McOp::VLshlB32).empty() == geometry);
            if (!geometry) {
                ASSERT_TRUE(added->Is(McOp::VLshlB32) && added->Src(1).IsImmediate(2));
                // Steps over the scaling, so that from here on both stages look at the same place:
                // the add if there is a distance, or the index itself at distance 0.
                added = added->SrcDef(0);
            }
            EXPECT_EQ(added->Is(McOp::VAddU32), distance != 0);
            EXPECT_EQ(p.All(McOp::VAddU32).size(), distance != 0 ? 1u : 0u);
            if (distance != 0) {
                EXPECT_TRUE(added->Src(1).IsImmediate(static_cast<uint32_t>(distance)));
            }
            EXPECT_TRUE(p.Layout().hasIndexedTemps);
        }
    }
}

TEST(BlockLowering, AComputeShaderThatMaySpillWorksOutItsFlatThreadIndex) {
    Program p(ShaderStage::Compute);
    p.hwInfo.tuning.flatThreadIndex = true;
    p.cfg.threadGroup.groupDim = {8, 4, 1};
    p.LowerAndVerify();
    McFunc& func = p.Func();
    EXPECT_EQ(func.threadGroupSize, 32u);
    ASSERT_TRUE(func.flatThreadIndex);
    // The index is (z * 4 + y) * 8 + x. `outer` is the multiplication by 8, and the one by 4 lies
    // two steps further in, below the add of y. Thread (3, 2, 0) gets 2 * 8 + 3 = 19, and the last
    // one, (7, 3, 0), gets 31, one below the group size of 32.
    const McInst* outer = func.flatThreadIndex->SrcDef(0);
    ASSERT_TRUE(outer->Is(McOp::VMulU32U24));
    EXPECT_TRUE(outer->Src(0).IsImmediate(8));
    EXPECT_TRUE(outer->SrcDef(1)->SrcDef(0)->Src(0).IsImmediate(4));
    // The ids lie side by side, four bytes each, so offset 0 is x and offset 8 is z.
    EXPECT_EQ(func.flatThreadIndex->Src(1).offset, 0u);
    EXPECT_EQ(outer->SrcDef(1)->SrcDef(0)->Src(1).offset, 8u);
    // The shader declares no thread id, and the hardware must still load all three.
    EXPECT_EQ(p.Layout<ComputeRegLayout>().lastThreadIdComponent, 2u);
}

// The sizes of x and y are in the second row of the first constant buffer.
TEST(BlockLowering, AGroupOfUnknownSizeReadsItsSizeForTheFlatThreadIndex) {
    Program p(ShaderStage::Compute);
    // The buffer's descriptor is loaded from the table.
    p.PlaceBindings(4);
    p.hwInfo.tuning.flatThreadIndex = true;
    p.LowerAndVerify();
    McFunc& func = p.Func();
    // The program gives no group dimensions, so the function records the default size, while the
    // multiplications below use the sizes loaded at run time.
    EXPECT_EQ(func.threadGroupSize, McHwInfo::DefaultThreadGroupSize());
    ASSERT_TRUE(func.flatThreadIndex);
    const McInst* outer = func.flatThreadIndex->SrcDef(0);
    ASSERT_TRUE(outer->Is(McOp::VMulU32U24));
    const McInst* sizes = outer->SrcDef(0);
    ASSERT_TRUE(sizes && sizes->Is(McOp::SBufferLoadDwordx));
    EXPECT_TRUE(sizes->Src(1).IsImmediate(16));
    // Two dwords are enough: the formula multiplies by the sizes of x and y, at bytes 0 and 4, and
    // never by that of z.
    EXPECT_EQ(sizes->GetDst()->size, 8u);
    EXPECT_TRUE(sizes->SrcDef(0)->Is(McOp::SLoadDwordx));
    EXPECT_EQ(outer->GetSrcByteOffset(0), 0u);
    const McInst* inner = outer->SrcDef(1)->SrcDef(0);
    ASSERT_TRUE(inner->Is(McOp::VMulU32U24));
    EXPECT_EQ(inner->SrcDef(0), sizes);
    EXPECT_EQ(inner->GetSrcByteOffset(0), 4u);
    EXPECT_EQ(sizes->Block(), func.EntryBlock());
}

// With register spilling on, the entry block gets an input of the first scalar registers, which the function records
// and keeps whether or not the program reads it; without spilling, scratch or debug code it gets none.
TEST(BlockLowering, TheEntryInputIsMadeAndKeptWithRegisterSpilling) {
    for (const bool spilling : {true, false}) {
        SCOPED_TRACE(spilling ? "spilling" : "no spilling");
        Program p(ShaderStage::Compute);
        // Spilling is on unless a test turns it off, so the other programs here are lowered with
        // it.
        if (!spilling) {
            p.compiler.ClearEnabledFlag(Option::RegisterSpilling);
        }
        p.Emit(IrOp::Mov, {p.Opaque()});
        p.LowerAndVerify();
        const McInst* input = p.Func().EntryInputInst();
        if (!spilling) {
            EXPECT_EQ(input, nullptr);
            EXPECT_TRUE(p.All(McOp::SysInput).empty());
            continue;
        }
        ASSERT_TRUE(input && input->Is(McOp::SysInput));
        EXPECT_EQ(input->Block(), p.Func().EntryBlock());
        const McOperand& dst = *input->GetDst();
        // Two registers, 8 bytes, starting from scalar register 0.
        EXPECT_TRUE(dst.Is(McOperandKind::ScalarReg) && dst.number == 0 && dst.size == 8);
        EXPECT_TRUE(p.Func().IsMarked(input));
    }
}

// A hull or domain shader whose patches may leave the chip, now or as it runs, gets a second input of the first scalar
// registers among the entry's leading inputs; other stages and patches kept on the chip get none.
TEST(BlockLowering, APatchThatMayLeaveTheChipGivesTheEntryASecondInputOfTheFirstScalars) {
    struct Case {
        ShaderStage stage;
        HwStage hwStage;
        std::optional<ShaderFlag> offchip;
        bool made;
    };
    // The first two cases cover both flags and both stages that need the input. The last sets the
    // flag on a compute shader, which shows that the flag without the stage is not enough.
    for (const Case& c : {Case{ShaderStage::Domain, HwStage::Vertex, ShaderFlag::OffChipTessellation, true},
                          Case{ShaderStage::Hull, HwStage::Hull, ShaderFlag::DynamicOffChipTessellation, true},
                          Case{ShaderStage::Domain, HwStage::Vertex, {}, false},
                          Case{ShaderStage::Compute, HwStage::Compute, ShaderFlag::OffChipTessellation, false}}) {
        SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(c.stage) << " flag " << c.offchip.has_value());
        Program p(c.stage);
        p.hwInfo.stage = c.hwStage;
        if (c.offchip) {
            p.hwInfo.flags.Set(*c.offchip);
        }
        p.Emit(IrOp::Mov, {p.Opaque()});
        p.LowerAndVerify();
        const McInst* input = p.lowering->inputs.offchipEntryInput;
        if (!c.made) {
            EXPECT_EQ(input, nullptr);
            continue;
        }
        ASSERT_TRUE(input && input->Is(McOp::SysInput));
        EXPECT_EQ(input->Block(), p.Func().EntryBlock());
        EXPECT_TRUE(input->GetDst()->Is(McOperandKind::ScalarReg) && input->GetDst()->number == 0);
        // Spilling stays on here, so the entry has its ordinary input of the same registers too,
        // and the two must be separate instructions.
        EXPECT_NE(input, p.Func().EntryInputInst());
        // Walks back to the start of the block. One ordinary instruction above the input would
        // mean that it no longer belongs to the leading group, whose registers are read before
        // anything can overwrite them.
        for (const McInst* above = input->Prev(); above; above = above->Prev()) {
            EXPECT_TRUE(above->IsProloguePseudoOp());
        }
    }
}

}  // namespace
}  // namespace yub::sc
