/*
 * Builds small machine programs through the fixture's builder, runs ReuseMoves on them, and checks
 * that reads of a repeated constant move are redirected to an earlier one. The tests emit each
 * move before its readers and run the pass only once the program is complete. They then compare
 * source operands with the destinations of the moves, which shows which move a reader ended up
 * using. Each test finishes a program by expecting VerifyMc to return an empty message, except the
 * address test, which checks the load's operand and offset instead.
 */
#include <gtest/gtest.h>

#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/cleanup/move_reuse.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// The RemovableCopy flag makes a move eligible as a duplicate; a test that needs an ineligible
// move calls EmitInst directly and leaves the flag off.
McInst* MarkedMove(McBuilder& b, McOp opcode, const McDst& dst, const McValue& src) {
    McInst* move = b.EmitInst(opcode, {dst}, {src});
    move->flags.Set(McFlag::RemovableCopy);
    return move;
}

// Gives the move a marked use, so that it is not simply unread when the pass runs. The move is
// source 0 of the add, which is the operand the tests inspect afterwards.
McInst* Reader(test::McProgram& p, const McInst* move) {
    McInst* reader = p.b.AddF32(McValue(move), 1.0f).Def();
    p.func.MarkInst(reader);
    return reader;
}

TEST(MoveReuse, DuplicateConstantsResolveToTheFirstMoveAndGoOnceUnread) {
    test::McProgram p;
    McInst* first = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 7u);
    const McInst* read1 = Reader(p, first);
    McInst* second = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 7u);
    const McInst* read2 = Reader(p, second);
    McInst* third = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 7u);
    const McInst* read3 = Reader(p, third);

    // Three readers but two rewrites: read1 already uses the first move, so only read2 and read3
    // change.
    EXPECT_EQ(ReuseMoves(p.func), 2u);
    for (const McInst* reader : {read1, read2, read3}) {
        EXPECT_EQ(reader->GetSrc(0), first->GetDst());
    }
    EXPECT_TRUE(first->IsLive());
    // The surviving move now serves the other readers too, and it is expected to lose the flag
    // that marked it as removable.
    EXPECT_FALSE(first->Has(McFlag::RemovableCopy));
    // A null block shows that the duplicate was taken out of the program, not merely left without
    // readers.
    EXPECT_EQ(second->Block(), nullptr);
    EXPECT_EQ(third->Block(), nullptr);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A wide constant read as both halves of an even and odd pair of sources is redirected, and counted, as one read.
TEST(MoveReuse, AWideValueReadAsAPairOfSourcesIsOneRewrite) {
    test::McProgram p;
    McInst* first = MarkedMove(p.b, McOp::VMovB64, McDst::Vector(8), McValue::Imm64(9));
    p.func.MarkInst(p.b.Move(McValue(first)).Def());
    McInst* second = MarkedMove(p.b, McOp::VMovB64, McDst::Vector(8), McValue::Imm64(9));
    McInst* reader = p.b.AddF64(McValue(second), McValue(second)).Def();
    p.func.MarkInst(reader);

    EXPECT_EQ(ReuseMoves(p.func), 1u);
    EXPECT_EQ(reader->GetSrc(0), first->GetDst());
    EXPECT_EQ(reader->GetSrc(1), first->GetDst());
    EXPECT_EQ(second->Block(), nullptr);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// Windows of three vector and two scalar moves; files and sizes never match each other; only marked moves are
// duplicates; a duplicate read in a later block stays.
TEST(MoveReuse, WindowsFilesAndBlocksBoundTheReuse) {
    test::McProgram p;
    McInst* kept = p.b.EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(1u)});
    Reader(p, kept);
    // Holds the same value as the move before it, but without the flag, so its reader must keep
    // using it.
    McInst* unmarked = p.b.EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(1u)});
    const McInst* readUnmarked = Reader(p, unmarked);
    // These three values fill the vector window and push out the earlier 1, so the next move of 1
    // finds nothing to match.
    for (uint32_t value : {2u, 3u, 4u}) {
        Reader(p, MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), value));
    }
    McInst* pushedOut = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 1u);
    const McInst* readPushedOut = Reader(p, pushedOut);
    // Both moves hold 5, but one writes an ordinary scalar register and the other M0, so neither
    // can stand in for the other.
    McInst* scalar = MarkedMove(p.b, McOp::SMovB32, McDst::Scalar(), 5u);
    McInst* m0 = MarkedMove(p.b, McOp::SMovB32, McDst::M0(), 5u);
    p.func.MarkInst(p.b.ScalarMove(McValue(scalar)).Def());
    p.func.MarkInst(p.b.ScalarMove(McValue(m0)).Def());
    McInst* wide = MarkedMove(p.b, McOp::VMovB64, McDst::Vector(8), McValue::Imm64(4));
    p.func.MarkInst(p.b.Move(McValue(wide)).Def());
    // The 4 from the loop is still within the last three vector moves (4, 1 and the wide 4), so
    // the reader's block is what prevents reuse here, not the window size.
    McInst* inLaterBlock = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 4u);
    McInst* laterReader = McBuilder::AtEnd(p.exit).AddF32(McValue(inLaterBlock), 1.0f).Def();
    p.func.MarkInst(laterReader);

    ReuseMoves(p.func);
    EXPECT_EQ(readUnmarked->GetSrc(0), unmarked->GetDst());
    EXPECT_EQ(readPushedOut->GetSrc(0), pushedOut->GetDst());
    EXPECT_TRUE(scalar->IsLive() && m0->IsLive() && wide->IsLive());
    EXPECT_TRUE(inLaterBlock->IsLive());
    EXPECT_EQ(laterReader->GetSrc(0), inLaterBlock->GetDst());
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A move after a write of EXEC writes other lanes than one before it, so it is no duplicate of that one.
TEST(MoveReuse, AWriteOfTheLaneMaskEmptiesTheWindows) {
    test::McProgram p;
    McInst* before = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 7u);
    Reader(p, before);
    p.func.MarkInst(p.b.EmitInst(McOp::SMovB64, {McDst::Fixed(McOperandKind::Exec, 0, 8)}, {McValue::Imm64(1)}));
    McInst* after = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 7u);
    const McInst* read = Reader(p, after);

    // The two moves of 7 are close enough to share a window, so without the Exec write between
    // them this count would be 1.
    EXPECT_EQ(ReuseMoves(p.func), 0u);
    EXPECT_EQ(read->GetSrc(0), after->GetDst());
    EXPECT_TRUE(after->IsLive());
    EXPECT_EQ(VerifyMc(p.func), "");
}

TEST(MoveReuse, AConstantAddressReadsANearbyConstantThroughItsOffset) {
    // With the nearby constant 4096, address 4100 leaves a difference of 4, which fits the load's
    // offset. Address 8200 leaves 4104, above the 4095 that a 12-bit buffer offset can hold, so
    // that load must keep its own address move.
    for (const auto& [address, folds] : {std::pair{4100u, true}, std::pair{8200u, false}}) {
        test::McProgram p;
        const McValue descriptor = p.Input(McDst::Scalar(16));
        McInst* near = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), 4096u);
        Reader(p, near);
        McInst* addressMove = MarkedMove(p.b, McOp::VMovB32, McDst::Vector(), address);
        McInst* load = p.b.EmitInst(McOp::BufferLoadDword, {McDst::Vector()},
                                    {McValue(addressMove), McValue(0u), McValue(), descriptor});
        p.func.MarkInst(load);

        EXPECT_EQ(ReuseMoves(p.func), folds ? 1u : 0u) << address;
        EXPECT_EQ(load->GetSrc(0), (folds ? near : addressMove)->GetDst()) << address;
        // The effective address must not change: 4096 from the register plus 4 from the offset is
        // still 4100.
        EXPECT_EQ(load->As<McBufferInst>()->offset, folds ? 4u : 0u) << address;
        EXPECT_EQ(addressMove->IsLive() && addressMove->Block(), !folds) << address;
    }
}

}  // namespace
}  // namespace yub::sc
