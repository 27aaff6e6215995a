/*
 * Tests single instructions: how they are created, copied, removed and rewritten, and what can be
 * proved about their channels, bit widths and constants. Most tests build a small program with the
 * SSA fixture, where Emit places an instruction, Make only creates it, and Sink gives a value a
 * reader that keeps it alive. A rewrite is followed by a check that Faults() is empty, so use
 * counts, user lists and block lists must agree after each step. The last tests cover free
 * functions: output scales, compare conditions and the sets of opcodes, which are pinned by
 * number.
 */
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "compiler/ir/opcodes/op_sets.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

using InstTest = SsaTest;

TEST_F(InstTest, DirectTranslationAllowsBlocksButNoInstructions) {
    compiler->AttemptRow().directTranslation = true;
    // RunGuarded turns a failure inside the callback into a status, so the refused instruction
    // shows up as a return value here.
    EXPECT_EQ(compiler->RunGuarded([&] { ScBlock::Create(compiler); }), ScStatus::Ok);
    EXPECT_EQ(compiler->RunGuarded([&] { ScInst::Create(IrOp::Mov, compiler); }), ScStatus::DirectTranslationFailed);
}

// A new instruction writes all channels of no value yet, reads the identity swizzle, and counts on from the last id.
// Sources past the inline ones come into being only when written.
TEST_F(InstTest, RecordsStartClearedAndExtraSourcesGrowOnWrite) {
    ScInst* first = ScInst::Create(IrOp::Mov, compiler);
    ScInst* inst = ScInst::Create(IrOp::Mov, compiler);
    EXPECT_EQ(inst->id, first->id + 1);
    // A mask word of zero means that all channels are written, not that none is.
    EXPECT_EQ(inst->writeMask.Word(), 0x00000000u);
    EXPECT_EQ(inst->DstKind(), OperandKind::Unset);
    EXPECT_EQ(inst->Src(1).kind, OperandKind::None);
    EXPECT_EQ(inst->GetSrcSwizzle(3), kIdentitySwizzle);
    EXPECT_FALSE(inst->srcPos.IsSet());
    EXPECT_TRUE(inst->IsLinked());
    EXPECT_EQ(inst->Payload(), InstPayload{});

    // The reads below go through a const reference. Source 6 does not exist yet and must read as
    // empty.
    const ScInst& reader = *inst;
    EXPECT_EQ(reader.GetOperandDef(6), nullptr);
    EXPECT_EQ(reader.Src(6).value, nullptr);
    ScInst* def = Input();
    inst->SetOperandDef(6, def);
    EXPECT_EQ(reader.GetOperandDef(6), def);
    // Writing source 6 skips over 4 and 5, which must read like untouched sources, with the
    // identity swizzle and no definition.
    for (int index : {4, 5}) {
        EXPECT_EQ(reader.GetOperandDef(index), nullptr) << index;
        EXPECT_EQ(reader.SrcValue(index), nullptr) << index;
        EXPECT_EQ(reader.GetSrcSwizzle(index), kIdentitySwizzle) << index;
        EXPECT_EQ(reader.Src(index).kind, OperandKind::None) << index;
    }

    ScInst* phi = Make(IrOp::Phi, {def, def});
    // A phi takes no source modifiers: setting them has no effect, while the same call on a move
    // does.
    phi->SetSrcNegate(1);
    phi->SetSrcAbs(2);
    EXPECT_FALSE(phi->SrcNegate(1) || phi->SrcAbs(2) || phi->SrcHasModifier(1));
    inst->SetSrcNegate(1);
    EXPECT_TRUE(inst->SrcNegate(1));
}

// The parameters lie out of line, yet go with the instruction: a copy has its own, copying from an instruction that
// has none clears them, and remaking the instruction starts them afresh.
TEST_F(InstTest, PayloadsAreCopiedAndClearedWithTheInstruction) {
    ScInst* plain = ScInst::Create(IrOp::Mov, compiler);
    ScInst* inst = ScInst::Create(IrOp::Mov, compiler);
    inst->EditPayload().immediate = 7;
    inst->SetResourceFlag(ResourceFlag::Uav);
    EXPECT_EQ(plain->Payload(), InstPayload{});
    EXPECT_NE(inst->Payload(), plain->Payload());

    ScInst* copy = inst->Clone();
    EXPECT_EQ(copy->Payload(), inst->Payload());
    // Equal contents at different addresses: the clone has its own parameters, so the edit to 8
    // below leaves the 7 of the original alone.
    EXPECT_NE(&copy->Payload(), &inst->Payload());
    copy->EditPayload().immediate = 8;
    EXPECT_EQ(inst->Payload().immediate, 7);

    // The source of this copy has no parameters set, so the 8 must be cleared, not left behind.
    copy->CopyFrom(*plain);
    EXPECT_EQ(copy->Payload(), InstPayload{});
    EXPECT_EQ(inst->Payload().immediate, 7);
    plain->CopyFrom(*inst);
    EXPECT_EQ(plain->Payload(), inst->Payload());

    inst->Reconstruct(IrOp::Mov);
    EXPECT_EQ(inst->Payload(), InstPayload{});
    // The copy made before the remaking keeps its 7, so it does not depend on the parameters of
    // `inst`.
    EXPECT_EQ(plain->Payload().immediate, 7);
}

// A channel written as a constant makes a register write special; a channel left alone does not.
TEST_F(InstTest, ConstantChannelsMakeARegisterWriteSpecial) {
    ScInst* move = Emit(IrOp::Mov, {Input()});
    // This word holds a byte of 2 and a byte of 1. The second word holds only a 1 and is not
    // special, so the 2 is what makes the first one special.
    move->writeMask = WriteMask::FromWord(0x02000001);
    EXPECT_TRUE(move->WritesSpecialChannels());
    EXPECT_FALSE(move->HasNoModifiers());
    move->writeMask = WriteMask::FromWord(0x01000000);
    EXPECT_FALSE(move->WritesSpecialChannels());
    EXPECT_TRUE(move->HasNoModifiers());
}

// Follows the source list through each reshaping. It begins as a, b, previous, where the tied
// source is the value that the unwritten channels y, z and w keep.
TEST_F(InstTest, TiedSourceStaysLastThroughReshaping) {
    ScInst *a = Input(), *b = Input(), *previous = Input(), *order = Input();
    ScInst* inst = Emit(IrOp::AddF32, {a, b}, "x");
    inst->SetTiedDef(previous);
    Sink(inst);

    inst->ChangeOpcode(IrOp::MadF32);
    // MadF32 has three fixed sources, so an empty third one is put in before the tied source: a,
    // b, none, previous.
    EXPECT_EQ(inst->srcCount, 4);
    EXPECT_EQ(inst->GetOperandDef(3), nullptr);
    // An added source goes in front of the tied one. It takes position 4, and `previous` moves to
    // 5.
    EXPECT_EQ(inst->PushSrcDef(order), 4);
    EXPECT_EQ(inst->GetTiedDef(), previous);
    EXPECT_EQ(Faults(), "");

    inst->ChangeOpcode(IrOp::Mov);
    // A move has one fixed source, so b and the empty source go, while the added `order` and the
    // tied source close up behind a.
    EXPECT_EQ(inst->GetOperandDef(2), order);
    // Only sources past the fixed ones can be removed this way. a is the fixed source of the move,
    // so nothing happens and 0 is returned; `order` is found at position 2.
    EXPECT_EQ(inst->RemoveVarSrcByDef(a), 0);
    EXPECT_EQ(inst->RemoveVarSrcByDef(order), 2);
    inst->PushSrcDef(order);
    inst->TrimVarSrcs();
    // What is left is the fixed source and the tied one.
    EXPECT_EQ(inst->srcCount, 2);
    EXPECT_EQ(inst->GetTiedDef(), previous);
    inst->RemoveTiedSrc();
    EXPECT_EQ(Faults(), "");
}

TEST_F(InstTest, CloneSharesNothingWithItsOriginal) {
    ScInst* a = Input();
    // Five sources reach past the inline ones, so the clone has to copy the extra sources as well.
    ScInst* original = Emit(IrOp::Merge, {a, a, a, a, a});
    ScInst* sink = Sink(original);
    ScInst* clone = original->Clone();
    EXPECT_NE(clone->id, original->id);
    EXPECT_EQ(clone->block, nullptr);
    EXPECT_TRUE(clone->users.Empty());
    EXPECT_EQ(clone->GetOperandDef(5), a);
    clone->SetOperandDef(5, nullptr);
    EXPECT_EQ(original->GetOperandDef(5), a);
    EXPECT_FALSE(clone->AllSrcsHaveDefs());
    // Cloning a root enters the clone in the root set too.
    EXPECT_TRUE(cfg.rootSet.Contains(sink->Clone()));
}

// An instruction may go only when it is no root and has no reader. The sink fails the first
// condition and a fails the second, while the add meets both.
TEST_F(InstTest, RemovalSparesRootsUsedValuesAndConstantRegisters) {
    ScInst* a = Input();
    ScInst* root = Sink(a);
    ScInst* unused = Emit(IrOp::AddF32, {a, a});
    EXPECT_FALSE(root->RemoveIfUnused());
    EXPECT_FALSE(a->RemoveIfUnused());
    EXPECT_TRUE(unused->RemoveIfUnused(false));
    EXPECT_EQ(Faults(), "");
    // Unlinking again must leave the list and the counts of the sources alone.
    unused->UnlinkDeep(false);
    EXPECT_EQ(Faults(), "");
    // The add read a twice. Both uses are given back exactly once, which leaves the one of the
    // sink.
    EXPECT_EQ(a->UseCount(), 1);

    ScInst* constant = ScInst::Create(IrOp::Literal, compiler);
    cfg.entryBlock->InsertDeclaration(constant);
    // A literal declared in the entry block stays linked even under this call, which elsewhere
    // removes a value that still has a reader.
    constant->UnlinkDeep(true);
    EXPECT_TRUE(constant->IsLinked());

    // Use counts are relative to this base. Raising it past the stored count makes a value read as
    // unused without touching the instruction, and the next AddUse() starts again from one.
    cfg.useCountBase += 10;
    EXPECT_EQ(a->UseCount(), 0);
    a->AddUse();
    EXPECT_TRUE(a->HasOneUse());
}

// Readers removed in a batch leave each user list as their removals one by one would: the other readers in their
// order, a reader of two sources gone twice, short and long lists alike.
TEST_F(InstTest, ReadersRemovedInABatchLeaveTheUserListsAsOneByOne) {
    ScInst *a = Input(), *b = Input();
    std::vector<ScInst*> readers;
    for (int k = 0; k < 300; ++k) {
        // Of the 300 readers, the 100 with k divisible by 3 read a twice and the other 200 read it
        // once, so a has 400 entries in its user list. Only reader 5 also reads b.
        readers.push_back(k % 3 == 0 ? Emit(IrOp::AddF32, {a, a})
                          : k == 5   ? Emit(IrOp::AddF32, {a, b})
                                     : Emit(IrOp::Mov, {a}));
        Sink(readers.back());
    }
    const auto goes = [](int k) { return k % 4 == 1 || k % 5 == 0; };
    std::vector<ScInst*> expected;
    // The expected list is taken before any removal, in the list's own order. A reader of two
    // sources appears twice in it, and both entries share the same k, so they stay or go together.
    for (ScInst* user : a->users) {
        const int k = static_cast<int>(std::ranges::find(readers, user) - readers.begin());
        if (!goes(k)) {
            expected.push_back(user);
        }
    }
    // Between Begin and End, removals from a long user list are put off, and the list must not be
    // taken as current until the end.
    cfg.BeginUserRemovals(compiler->GetPassArena());
    for (int k = 0; k < 300; ++k) {
        if (goes(k)) {
            readers[k]->UnregisterAsUser();
        }
    }
    // The short list of `b` loses its reader at once.
    EXPECT_TRUE(b->users.Empty());
    // The long list still has all 100 * 2 + 200 = 400 entries here, although many readers are
    // already unregistered.
    EXPECT_EQ(a->users.Size(), 400u);
    cfg.EndUserRemovals();
    EXPECT_EQ(std::vector<ScInst*>(a->users.begin(), a->users.end()), expected);
}

// With user lists kept, the link itself counts the use; without them only the count does.
TEST_F(InstTest, ASourceSetFromItsDefinitionCountsOneUse) {
    ScInst* a = Input();
    ScInst* move = Emit(IrOp::Mov, {});
    // The move was made without sources, so the count is set by hand before source 1 is filled.
    move->srcCount = 1;
    move->SetSrc1FromDef(a);
    Sink(move);
    EXPECT_EQ(a->UseCount(), 1);
    EXPECT_EQ(Faults(), "");

    cfg.flags.Clear(CfgFlag::UseListsKept);
    ScInst* other = Emit(IrOp::Mov, {});
    other->srcCount = 1;
    other->SetSrc1FromDef(a);
    // The second move adds its use to the count directly, as no user list records it any more.
    EXPECT_EQ(a->UseCount(), 2);
}

TEST_F(InstTest, RewritesInPlaceKeepReadersAndCounts) {
    ScInst *a = Input(), *b = Input();
    ScInst* product = Emit(IrOp::MulF32, {a, b});
    ScInst* move = Emit(IrOp::Mov, {product});
    ScInst* sink = Sink(move);

    // The move becomes the multiplication in place, so the sink keeps reading the same instruction
    // and needs no change. The old product is left without a reader and is unlinked.
    move->TakeOverFrom(product);
    EXPECT_TRUE(move->Is(IrOp::MulF32));
    EXPECT_FALSE(product->IsLinked());
    EXPECT_EQ(Faults(), "");

    // The reverse step: `move` turns back into a move, and a new instruction in front of it takes
    // over the multiplication.
    ScInst::SplitDefThroughMove(sink, 1, move);
    ScInst* split = move->GetOperandDef(1);
    EXPECT_TRUE(move->Is(IrOp::Mov) && split->Is(IrOp::MulF32));
    EXPECT_EQ(Faults(), "");

    split->SetSrcNegate(2);
    // The multiplication shrinks to a move of b. The negation belongs to the source and travels
    // with it from position 2 to position 1, and a loses its last reader and is unlinked.
    split->ReplaceByMoveOfSrc(2, false);
    EXPECT_EQ(split->GetOperandDef(1), b);
    EXPECT_TRUE(split->SrcNegate(1));
    EXPECT_FALSE(a->IsLinked());
    EXPECT_EQ(Faults(), "");
}

TEST_F(InstTest, BranchAndPhiBecomeCompareAndSelect) {
    ScInst *a = Input(), *b = Input();
    ScInst* cond = Make(IrOp::IfCompare, {a, b});
    cond->EditPayload().condition = CompareCondition::FloatLess;
    ScIfHeader* header = AddDiamond(cond);
    ScInst* phi = Emit(IrOp::Phi, {a, b});
    Sink(phi);

    cond->ConvertToSetCompare();
    header->AppendInst(cond);
    // There is no less-than here: a < b is expressed as b > a, which is why b is now the first
    // source.
    EXPECT_TRUE(cond->Is(IrOp::SetGtF32));
    EXPECT_EQ(cond->GetOperandDef(1), b);
    // The compare is now an ordinary instruction of the header block that yields a value. It no
    // longer steers the branch, so the header lets go of it and it stops being a root.
    EXPECT_EQ(header->cond, nullptr);
    EXPECT_FALSE(cfg.rootSet.Contains(cond));

    phi->CompareToSelect(cond, "xxxx", false);
    // The rewritten phi has to be put back into a block by the caller, ahead of the sink that
    // reads it.
    body->PrependInst(phi);
    EXPECT_TRUE(phi->Is(IrOp::SelectEqF32));
    // SelectEq takes its second source when the condition is zero. The value of the else way
    // therefore goes second and that of the then way third, the reverse of the order in the phi.
    EXPECT_EQ(phi->GetOperandDef(2), b);
    EXPECT_EQ(phi->GetOperandDef(3), a);
    EXPECT_EQ(Faults(), "");
    EXPECT_EQ(cfg.setCompareConversions, 1);
    EXPECT_EQ(cfg.selectsMade, 1);
}

TEST_F(InstTest, ALiteralConditionKeepsOneSourceOfThePhi) {
    ScInst *a = Input(), *b = Input(), *c = Input(), *d = Input();
    AddDiamond(Make(IrOp::IfValue, {a}));
    ScInst* onSet = Emit(IrOp::Phi, {a, b});
    ScInst* onZero = Emit(IrOp::Phi, {c, d});
    ScInst* firstSink = Sink(onSet);
    ScInst* secondSink = Sink(onZero);

    // The condition 1.0 is not zero, so the value of the then way is kept and no select is needed.
    onSet->CompareToSelect(Literal(LiteralComponent::Float(1.0f)), "yyyy", false);
    body->InsertInstBefore(firstSink, onSet);
    // Negative zero counts as zero although its bits are not all zero, so the value of the else
    // way is kept.
    onZero->CompareToSelect(Literal(LiteralComponent::Float(-0.0f)), "zzzz", true);
    body->InsertInstBefore(secondSink, onZero);

    EXPECT_TRUE(onSet->Is(IrOp::Mov) && onZero->Is(IrOp::Mov));
    EXPECT_EQ(onSet->GetOperandDef(1), a);
    EXPECT_EQ(onZero->GetOperandDef(1), d);
    EXPECT_TRUE(a->IsLinked() && d->IsLinked());
    // The sources not chosen had the phi as their only reader and go with it. a is also the
    // condition of the IF.
    EXPECT_FALSE(b->IsLinked() || c->IsLinked());
    // A phi settled by a literal counts as folded and not as a select made.
    EXPECT_EQ(cfg.selectsFolded, 2);
    EXPECT_EQ(cfg.selectsMade, 0);
    EXPECT_EQ(Faults(), "");
}

// Every case writes only y. A channel-wise operation then reads just y, while dot products, scalar
// operations and address operands read channels fixed by the opcode, whatever the mask says.
TEST_F(InstTest, ChannelsReadDependOnTheOpcode) {
    const struct {
        IrOp opcode;
        int src;
        ChannelFlags read;
    } cases[] = {
        {IrOp::AddF32, 2, "y"},       {IrOp::Dot3F32, 1, "xyz"}, {IrOp::Dot2AddF32, 3, "z"},
        {IrOp::RcpF32, 1, "w"},       {IrOp::MulLoI32, 2, "x"},  {IrOp::Dot4SplitF32, 6, "z"},
        {IrOp::LdexpF64, 1, "xy"},    {IrOp::LdexpF64, 2, "x"},  {IrOp::LdsWrite64, 2, "xy"},
        {IrOp::DerivX, 1, "y"},       {IrOp::Sample, 1, "xyz"},  {IrOp::SampleGrad, 2, "xy"},
        {IrOp::SampleLod, 1, "xyzw"}, {IrOp::ResInfo, 1, "x"},   {IrOp::BufferLoadStructured, 1, "xy"},
        {IrOp::UavLoad, 2, "xyw"},
    };
    // The channels of an address depend on the dimension of the resource, so both tables are
    // filled before the loop. For the 2D array, Sample reads x, y and the layer in z, SampleLod
    // also reads the level in w, and a gradient has no layer and reads only xy.
    cfg.resourceTable[0].dimension = IlDimension::Texture2DArray;
    cfg.uavDecls.At(0) = {.layout = ResourceLayout::Typed, .dimension = IlDimension::Texture2DMs};
    for (const auto& [opcode, src, read] : cases) {
        ScInst* inst = Make(opcode, {}, "y");
        inst->SetResourceNumber(0);
        EXPECT_EQ(inst->SrcChannelsReadByOpcode(src, inst->writeMask).Bits(), read.Bits()) << NameOf(opcode);
    }
}

// A scratch buffer or the geometry outputs are read only to order the access, whatever the opcode reads otherwise.
TEST_F(InstTest, AnOrderingSourceIsReadInItsFirstChannelOnly) {
    for (const OperandKind kind : {OperandKind::Scratch, OperandKind::GeometryOutput, OperandKind::Temp}) {
        ScInst* file = Input();
        // Operand 0 is the destination, so the source is recognised by what its definition writes
        // to.
        file->SetOperandNumKind(0, 1, kind);
        for (const IrOp opcode : {IrOp::AddF32, IrOp::Dot3F32}) {
            ScInst* inst = Make(opcode, {Input(), file});
            // The temporary is the control case: there the opcode decides, with all channels for
            // the add and xyz for the dot product.
            const ChannelFlags expected =
                kind == OperandKind::Temp ? (opcode == IrOp::AddF32 ? kAllChannels : ChannelFlags("xyz")) : "x";
            EXPECT_EQ(inst->SrcChannelsReadByOpcode(2, inst->writeMask).Bits(), expected.Bits())
                << NameOf(opcode) << " " << ToUnderlying(kind);
        }
    }
}

TEST_F(InstTest, DropsChannelsThatRepeatAnEarlierOne) {
    ScInst* add = Emit(IrOp::AddF32, {Input(), Literal(LiteralComponent::Float(2))});
    // With this swizzle, z computes x + 2 just as x does, since the literal is the same in each
    // channel. So z is dropped from the mask and from the swizzles of the sources, while w, which
    // reads z, stays.
    add->SetSrcSwizzle(1, "xyxz");
    add->DropDuplicateChannels();
    EXPECT_EQ(add->writeMask, WriteMask("xyw"));
    EXPECT_EQ(add->GetSrcSwizzle(2), Swizzle("xy_w"));
}

TEST_F(InstTest, ModifiersComposeThroughMoves) {
    // The absolute value is taken first and the sign is turned afterwards. An outer absolute value
    // therefore hides any inner negation.
    const auto apply = [](SrcModifiers m, int x) { return (m.negate ? -1 : 1) * (m.abs ? std::abs(x) : x); };
    ScInst* origin = Input();
    // The four bits run through all 16 pairs of inner and outer modifiers.
    for (int bits = 0; bits < 16; ++bits) {
        const SrcModifiers inner{bool(bits & 1), bool(bits & 2)}, outer{bool(bits & 4), bool(bits & 8)};
        ScInst* first = Emit(IrOp::Mov, {});
        ScInst* second = Emit(IrOp::Mov, {});
        first->Src(1) = {.def = origin, .swizzle = "wzyx", .negate = inner.negate, .abs = inner.abs};
        second->Src(1) = {.def = first, .swizzle = "yyxx", .negate = outer.negate, .abs = outer.abs};
        Swizzle swizzle = "x_z_";
        SrcModifiers both;
        EXPECT_EQ(ScInst::SkipMovesWithSwizzle(second, swizzle, &both), origin);
        // The requested x_z_ becomes y_x_ through the outer yyxx, and z_w_ through the inner wzyx.
        // Channels not asked for stay blank.
        EXPECT_EQ(swizzle, Swizzle("z_w_"));
        for (int x : {-3, 3}) {
            EXPECT_EQ(apply(both, x), apply(outer, apply(inner, x))) << bits;
        }
    }
}

TEST_F(InstTest, ReadsResolveThroughPartialWritesAndCopies) {
    ScInst* origin = Input();
    ScInst* copy = Emit(IrOp::Mov, {origin});
    ScInst* partial = Emit(IrOp::AddF32, {origin, origin}, "x");
    Swizzle y = "yyyy", xy = "xy__";
    // Without a tied source, nothing says where the unwritten y comes from, so the search stops at
    // the add.
    EXPECT_EQ(ScInst::ResolveReadDef(partial, y), partial);
    partial->SetTiedDef(copy);
    // The add writes only x, so a read of y passes to the tied copy and through it to the origin.
    // A read of x and y needs the add itself and stops there.
    EXPECT_EQ(ScInst::ResolveReadDef(partial, y), origin);
    EXPECT_EQ(ScInst::ResolveReadDef(partial, xy), partial);

    ScInst* phi = Emit(IrOp::Phi, {origin, copy, nullptr});
    // The phi can name itself only once it exists, so the third source is filled in afterwards.
    phi->SetOperandDef(3, phi);
    // The source that names the phi itself is passed over and the plain copy is looked through,
    // which leaves a single origin.
    EXPECT_EQ(phi->UniqueSrcDef(), origin);
    copy->SetSrcSwizzle(1, "yxzw");
    // With its channels swapped, the copy is a different value from the origin, so there is no
    // longer one common source.
    EXPECT_EQ(phi->UniqueSrcDef(), nullptr);
}

// An operation computes one value for all its channels when each source reads one channel: a channel-wise
// operation only, so not one on doubles, and not a read of the local data share, whose channels differ anyway.
TEST_F(InstTest, AllSourcesReplicateOnlyWhereTheChannelsOfTheResultAreAlike) {
    const struct {
        IrOp op;
        Swizzle second;
        bool replicates;
    } cases[] = {
        {IrOp::AddF32, "wwww", true},  {IrOp::AddF32, "xyxy", false},  {IrOp::AddI32, "zzzz", true},
        {IrOp::AddF64, "xxxx", false}, {IrOp::LdsRead, "xxxx", false},
    };
    for (const auto& c : cases) {
        ScInst* inst = Emit(c.op, {Input(), Input()});
        // Source 1 reads a single channel in every row, so the second swizzle and the opcode
        // decide. The two sources need not read the same channel: yyyy with wwww still counts.
        inst->SetSrcSwizzle(1, "yyyy");
        inst->SetSrcSwizzle(2, c.second);
        EXPECT_EQ(inst->AllSrcsReplicate(), c.replicates) << ToUnderlying(c.op);
    }
    // An instruction without sources does not count as replicating, although no source speaks
    // against it.
    EXPECT_FALSE(Emit(IrOp::AddF32, {})->AllSrcsReplicate());
}

TEST_F(InstTest, ProvesBitWidths) {
    ScInst* byte = Emit(IrOp::And, {Input(), Literal(LiteralComponent::Int(255))});
    // Each addend is at most 255 and the sum at most 510, which needs 9 bits. As a signed value it
    // needs one more for the sign, hence 10.
    ScInst* sum = Emit(IrOp::AddI32, {byte, byte});
    EXPECT_TRUE(sum->FitsUnsignedBits(kChannelX, 9));
    EXPECT_FALSE(sum->FitsUnsignedBits(kChannelX, 8));
    EXPECT_TRUE(sum->FitsSignedBits(kChannelX, 10));
    EXPECT_FALSE(sum->FitsSignedBits(kChannelX, 9));
    // Eight signed bits reach from -128 to 127, so -129 is the first value below the range.
    EXPECT_TRUE(Literal(LiteralComponent::Int(-128))->FitsSignedBits(kChannelY, 8));
    EXPECT_FALSE(Literal(LiteralComponent::Int(-129))->FitsSignedBits(kChannelY, 8));
}

// Only a compute wave finds small values in its first two registers, its thread and group ids. Another stage's wave
// holds its vertex id, primitive id or ring offsets there, which may take all 32 bits.
TEST(InstBitWidths, OnlyAComputeWaveHasSmallIdsInItsFirstRegisters) {
    for (ShaderStage stage :
         {ShaderStage::Compute, ShaderStage::Vertex, ShaderStage::Geometry, ShaderStage::Hull, ShaderStage::Domain}) {
        test::RunningCompile compile(15, stage);
        compile.compiler.GetCfg().Initialize();
        for (int32_t reg : {0, 1}) {
            ScInst* input = ScInst::Create(IrOp::SystemValue, &compile.compiler);
            input->SetFreshTempDst();
            input->SetOperandNumKind(0, reg, OperandKind::Temp);
            input->SetFlag(InstFlag::FixedRegister);
            const bool isCompute = stage == ShaderStage::Compute;
            EXPECT_EQ(input->FitsUnsignedBits(kChannelX, 24), isCompute) << ToUnderlying(stage) << " register " << reg;
            // For a value that is not negative, this is the stronger claim: 24 signed bits allow
            // values only below 2^23.
            EXPECT_EQ(input->FitsSignedBits(kChannelX, 24), isCompute) << ToUnderlying(stage) << " register " << reg;
        }
    }
}

TEST_F(InstTest, ShiftsAndExtractsOfUnknownAmountsKeepOnlyWhatTheirValueFits) {
    ScInst *minusOne = Literal(LiteralComponent::Int(-1)), *small = Literal(LiteralComponent::Int(100));
    ScInst* wide = Literal(LiteralComponent::Int(0x7FFFFF));
    const struct {
        IrOp opcode;
        ScInst* value;
        int bits;
        bool fits;
    } cases[] = {
        // A logical shift or an unsigned extract of -1 by 1 gives 0x7FFFFFFF.
        {IrOp::ShrU32, minusOne, 8, false},
        {IrOp::ShrU32, small, 8, true},
        {IrOp::BitExtractU32, minusOne, 8, false},
        {IrOp::BitExtractU32, small, 8, true},
        // An arithmetic shift by 0 leaves a 24-bit value as it is.
        {IrOp::ShrI32, wide, 8, false},
        {IrOp::ShrI32, wide, 30, true},
        {IrOp::ShrI32, minusOne, 8, true},
    };
    for (const auto& [opcode, value, bits, fits] : cases) {
        // A bit extract takes an offset and a width, so each row gets two unknown sources after
        // the value. With the amount unknown, the answer must hold for every amount, 0 included.
        ScInst* inst = Emit(opcode, {value, Input(), Input()});
        EXPECT_EQ(inst->FitsSignedBits(kChannelX, bits), fits) << NameOf(opcode) << " " << bits;
    }
}

// A shift reads the low five bits of its amount, so a shift by 32 leaves the value whole.
TEST_F(InstTest, AShiftByAConstantCountsOnlyTheLowFiveBitsOfTheAmount) {
    const struct {
        IrOp opcode;
        int32_t amount;
        bool fitsSigned;
        bool fitsUnsigned;
    } cases[] = {
        {IrOp::ShrI32, 24, true, false}, {IrOp::ShrI32, 32, false, false}, {IrOp::ShrI32, 56, true, false},
        {IrOp::ShrU32, 24, false, true}, {IrOp::ShrU32, 25, true, true},   {IrOp::ShrU32, 32, false, false},
        {IrOp::ShrU32, 57, true, true},
    };
    // An arithmetic shift by 24 leaves -128 to 127, which fits signed bits only. A logical one
    // leaves 0 to 255, which fits unsigned bits only, and by 25 it leaves 0 to 127, which fits
    // both. The amounts 56 and 57 count as 24 and 25.
    for (const auto& [opcode, amount, fitsSigned, fitsUnsigned] : cases) {
        ScInst* inst = Emit(opcode, {Input(), Literal(LiteralComponent::Int(amount))});
        EXPECT_EQ(inst->FitsSignedBits(kChannelX, 8), fitsSigned) << NameOf(opcode) << " by " << amount;
        EXPECT_EQ(inst->FitsUnsignedBits(kChannelX, 8), fitsUnsigned) << NameOf(opcode) << " by " << amount;
    }
}

TEST_F(InstTest, NegativeZeroIsZeroOnlyAsAFloat) {
    ScInst* branch = Make(IrOp::IfCompare, {Input(), Emit(IrOp::Mov, {Literal(LiteralComponent::Float(-0.0f))})});
    // The constant is found through the move in between. The condition has not been set yet, and
    // the compare is treated as one of floats.
    EXPECT_TRUE(branch->SrcIsZeroConstant(2));
    EXPECT_FALSE(branch->SrcIsZeroConstant(1));
    branch->EditPayload().condition = CompareCondition::IntEqual;
    // An integer compare looks at the bits, and those of -0.0 have the sign bit set.
    EXPECT_FALSE(branch->SrcIsZeroConstant(2));
}

TEST_F(InstTest, ConstantsOfCommutativeOperationsGoSecond) {
    ScInst *x = Input(), *two = Literal(LiteralComponent::Float(2)), *three = Literal(LiteralComponent::Float(3));
    // The last two rows hold the same pair of constants in both orders. Both must end with 2 in
    // second place, so that equal products look alike.
    const std::array<ScInst*, 3> cases[] = {{x, two, two}, {two, x, two}, {two, three, two}, {three, two, two}};
    for (const auto& [first, second, expected] : cases) {
        ScInst* product = Emit(IrOp::MulF32, {first, second});
        product->CanonicalizeCommutative();
        EXPECT_EQ(product->GetOperandDef(2), expected);
    }
}

// Folding an add or a subtract also settles the read of its carry or borrow that follows it.
TEST_F(InstTest, FoldingAnAddSettlesItsCarryRead) {
    const struct {
        IrOp opcode;
        uint32_t a, b, result, carry;
    } cases[] = {
        {IrOp::AddI32, 0xFFFFFFFF, 2, 1, 1},
        {IrOp::AddI32, 7, 2, 9, 0},
        {IrOp::SubI32, 1, 2, 0xFFFFFFFF, 1},
        {IrOp::SubI32, 5, 2, 3, 0},
    };
    for (const auto& [opcode, a, b, result, carry] : cases) {
        ScInst* operation = Emit(opcode, {Input(), Input()});
        ScInst* read = Emit(IrOp::Project, {operation});
        // The carry read and the operation each get a reader, so neither counts as unused while
        // the fold rewrites the program.
        Sink(read);
        Sink(operation);
        // Entry 0 stands for the destination and is not an operand; the sources start at 1, as in
        // the instruction.
        const uint32_t values[] = {0, a, b};
        uint32_t out = 0;
        // The fold hands the result back in `out` and rewrites the Project into a move of the
        // carry. 0xFFFFFFFF + 2 wraps to 1 with carry 1, and 1 - 2 wraps to 0xFFFFFFFF with borrow
        // 1.
        ASSERT_TRUE(operation->FoldChannelWithCarry(out, values));
        EXPECT_EQ(out, result) << NameOf(opcode);
        EXPECT_TRUE(read->Is(IrOp::Mov));
        LiteralVec4 held;
        ASSERT_TRUE(read->GetSrcConstantVector(1, read->writeMask, held));
        EXPECT_EQ(held.bits, (std::array<uint32_t, 4>{carry, carry, carry, carry})) << NameOf(opcode) << " " << a;
    }
    EXPECT_EQ(Faults(), "");
}

// Looks through partial writes of a fast logarithm for the one that writes only the channel asked for.
TEST_F(InstTest, FindsTheSingleChannelLogarithmOfAPartialWriteChain) {
    ScInst* first = Emit(IrOp::Log2ClampF32, {Input()}, "y");
    ScInst* second = Emit(IrOp::Log2ClampF32, {Input()}, "x");
    second->SetTiedDef(first);
    EXPECT_EQ(ScInst::FindSingleChannelDef(second, kChannelX), second);
    // The second logarithm does not write y, so the search goes on to its tied source. No
    // instruction of the chain writes z, which gives null.
    EXPECT_EQ(ScInst::FindSingleChannelDef(second, kChannelY), first);
    EXPECT_EQ(ScInst::FindSingleChannelDef(second, kChannelZ), nullptr);
    first->SetSrcNegate(1);
    // A modifier on the source rules the instruction out, since it is then no longer the plain
    // logarithm of that source.
    EXPECT_EQ(ScInst::FindSingleChannelDef(second, kChannelY), nullptr);
    EXPECT_EQ(ScInst::FindSingleChannelDef(Emit(IrOp::AddF32, {Input(), Input()}, "x"), kChannelX), nullptr);
}

// A view access always names its view. An image or buffer read names one only when its number was given as a view's;
// a resource number it was given is no view index, and anything else has none.
TEST_F(InstTest, OnlyViewAccessesAndReadsGivenAViewHaveAResourceIndex) {
    struct Case {
        IrOp op;
        bool asView;
        int32_t index;
    };
    const Case cases[] = {
        {IrOp::UavStore, false, 6},        {IrOp::UavLoad, false, 6}, {IrOp::UavLoadRaw, true, 6},
        {IrOp::Sample, false, -1},         {IrOp::Sample, true, 6},   {IrOp::BufferLoadFormat, false, -1},
        {IrOp::BufferLoadFormat, true, 6}, {IrOp::Mov, true, -1},
    };
    // An index of -1 stands for no view. The number is 6 in every row, so only the opcode and the
    // way it was given make the difference.
    for (const auto& [op, asView, index] : cases) {
        ScInst* inst = ScInst::Create(op, compiler);
        asView ? inst->SetUavNumber(6) : inst->SetResourceNumber(6);
        EXPECT_EQ(inst->ResourceIndex(), index) << ToUnderlying(op) << " " << asView;
        // Given again as a resource, the number stops being a view's.
        inst->SetUavNumber(6);
        inst->SetResourceNumber(6);
        EXPECT_EQ(inst->ResourceIndex(),
                  inst->HasOpFlag(OpFlag::UavLoad, OpFlag::UavWrite, OpFlag::UavLoadRaw) ? 6 : -1)
            << ToUnderlying(op);
    }
}

// The buffer loads have the property unless they write a slot of a scratch buffer; nothing else has it.
TEST_F(InstTest, BufferLoadsIntoRegistersSelectNarrowly) {
    const struct {
        IrOp op;
        OperandKind dst;
        bool narrow;
    } cases[] = {{IrOp::BufferLoadFormat, OperandKind::Temp, true},
                 {IrOp::BufferLoadStructuredIndexed, OperandKind::Temp, true},
                 {IrOp::BufferLoadRaw, OperandKind::ScratchSlot, false},
                 {IrOp::UavLoad, OperandKind::Temp, false},
                 {IrOp::Mov, OperandKind::Temp, false}};
    for (const auto& c : cases) {
        ScInst* inst = ScInst::Create(c.op, compiler);
        // The kind of the destination is set before the question is asked, as the answer depends
        // on it as well as on the opcode.
        inst->SetOperandNumKind(0, 1, c.dst);
        EXPECT_EQ(inst->HasNarrowSelectProperty(), c.narrow) << ToUnderlying(c.op);
    }
}

TEST(OutputScale, OnlyPowersOfTwoUpToEightBecomeShifts) {
    // 16 is a power of two but lies past the upper limit of 8. The value 3 is no power of two, and
    // -2 fails by its sign.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, std::optional<int32_t>> cases[] = {{0.125f, -3}, {0.5f, -1}, {1.0f, 0},   {8.0f, 3},
                                                              {16.0f, {}},  {3.0f, {}}, {-2.0f, {}}, {nan, {}}};
    for (const auto& [scale, shift] : cases) {
        int32_t exponent = 0;
        EXPECT_EQ(PowerOfTwoExponent(exponent, scale), shift.has_value()) << scale;
        if (shift) {
            EXPECT_EQ(exponent, *shift) << scale;
        }
        // ScaleToShift() returns 0 both for a scale of 1 and for one that has no shift. A caller
        // that must tell them apart needs the result of PowerOfTwoExponent().
        EXPECT_EQ(ScaleToShift(scale), shift.value_or(0)) << scale;
    }
}

TEST(CompareCondition, TellsNumberFormatsApart) {
    // The same bits are a NaN as a float, -1 as a signed integer and the largest unsigned integer.
    // A NaN is unequal even to itself, -1 is less than 0, and the largest unsigned value is not.
    constexpr uint32_t kNan = 0xFFFFFFFF;
    EXPECT_TRUE(EvalCompareCondition(CompareCondition::FloatNotEqual, kNan, kNan));
    EXPECT_FALSE(EvalCompareCondition(CompareCondition::FloatEqual, kNan, kNan));
    EXPECT_FALSE(EvalCompareCondition(CompareCondition::FloatLessEqual, kNan, 0));
    EXPECT_TRUE(EvalCompareCondition(CompareCondition::SignedLess, kNan, 0));
    EXPECT_FALSE(EvalCompareCondition(CompareCondition::UnsignedLess, kNan, 0));
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

TEST(OpcodeSets, HoldTheirGivenOpcodes) {
    // Both ends of a range belong to it, and a pair with equal ends stands for a single opcode.
    const auto in = [](uint32_t op, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
        return std::ranges::any_of(ranges, [op](auto range) { return op >= range.first && op <= range.second; });
    };
    // The loop covers every opcode number, so a set fails for an opcode too many as well as for
    // one missing. Number 320, for instance, must be refused between 319 and 321. Renumbering
    // opcodes changes what these ranges mean, and they have to follow.
    for (uint32_t number = 0; number < kIrOpCount; ++number) {
        const auto op = static_cast<IrOp>(number);
        EXPECT_EQ(IsFetch4Op(op), in(number, {{310, 319}, {321, 321}})) << number;
        EXPECT_EQ(IsImageOp(op), in(number, {{325, 347},
                                             {357, 357},
                                             {563, 563},
                                             {565, 565},
                                             {567, 567},
                                             {570, 571},
                                             {573, 573},
                                             {575, 575},
                                             {577, 577},
                                             {579, 579},
                                             {581, 581},
                                             {583, 583},
                                             {585, 585},
                                             {759, 764}}))
            << number;
        EXPECT_EQ(IsCompareImageOp(op), in(number, {{287, 287}, {289, 294}, {336, 336}, {338, 343}, {562, 585}}))
            << number;
        EXPECT_EQ(LevelFollowsExtraCoord(op),
                  in(number, {{283, 283}, {292, 292}, {317, 317}, {332, 332}, {341, 341}, {568, 568}, {570, 570}}))
            << number;
        EXPECT_EQ(IsSelect(op), in(number, {{35, 37}, {154, 154}, {163, 165}, {254, 256}, {265, 267}})) << number;
        EXPECT_EQ(IsMaskCompareOp(op), in(number, {{182, 185}, {203, 208}})) << number;
        EXPECT_EQ(IsSetCompareOp(op), in(number, {{38, 41}, {95, 98}})) << number;
        EXPECT_EQ(IsAddLike(op), in(number, {{17, 17}, {50, 50}, {195, 195}})) << number;
    }
    // Each pair gives an opcode and the one that replaces it at level zero. The distance between
    // the two numbers varies, as in 283 to 281 but 313 to 314, so no fixed offset would do.
    const std::pair<uint32_t, uint32_t> zeroLevel[] = {{283, 281}, {313, 314}, {317, 316}, {328, 329},
                                                       {332, 331}, {568, 569}, {570, 571}, {282, 280}};
    for (const auto& [op, zero] : zeroLevel) {
        EXPECT_EQ(ZeroLevelSampleOpcode(static_cast<IrOp>(op)), static_cast<IrOp>(zero)) << op;
    }
}

}  // namespace
}  // namespace yub::sc
