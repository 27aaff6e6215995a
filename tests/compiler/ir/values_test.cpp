/*
 * Checks how values are made, numbered, bound to instructions and replaced. Most tests build a
 * ValueProgram, ask its table for values by kind and number, bind moves to them, and look at the
 * definitions, exports and user lists that result. Asking for a value can itself place
 * instructions in the entry block, so options and declared sizes are set first. The thread id
 * tests interpret that block with RunEntryBlock and compare the ids as numbers; an id has to be
 * requested, directly or through another id, before the block is run.
 */
#include <bit>
#include <map>
#include <set>

#include "compiler/ir/il_register_kinds.h"
#include "compiler/ir/values/interface_values.h"
#include "compiler/mc/target/target.h"
#include "tests/compiler/ir/value_fixture.h"

namespace yub::sc {
namespace {

using enum OperandKind;

TEST(ValueTable, EveryKindHasOneValuePerNumberInEveryStage) {
    for (uint32_t stage = 0; stage < kShaderStageCount; ++stage) {
        ValueProgram p{ShaderStage{stage}};
        p.cfg.threadGroup.groupDim = p.cfg.threadGroup.groupCount = {2, 2, 2};
        std::set<ScOperand*> seen;
        // Unset ends the list of kinds and is left out, since asking for a value of that kind
        // fails the compile.
        for (uint32_t row = 0; row < ToUnderlying(Unset); ++row) {
            for (int32_t number : {0, 1}) {
                ScOperand* value = p.Value(OperandKind{row}, number);
                // One set serves all kinds of a stage, so the insertion fails if two names share a
                // value, even names of different kinds.
                EXPECT_TRUE(seen.insert(value).second) << NameOf(OperandKind{row});
                EXPECT_EQ(p.cfg.valueTable->Find(OperandKind{row}, number), value);
            }
        }
    }
}

TEST(ValueTable, DeclaredPositionOutputIsThePositionExport) {
    ValueProgram p(ShaderStage::Vertex);
    // Set before the lookups: Varying 3 then gives the value of PositionExport, while Varying 2
    // remains a value of its own.
    p.cfg.valueTable->positionOutputNumber = 3;
    EXPECT_EQ(p.Value(Varying, 3), p.Value(PositionExport));
    EXPECT_EQ(p.Value(Varying, 2)->kind, Varying);
}

TEST(ValueTable, RegistersBeyondTheTargetFailTheCompile) {
    const std::tuple<OperandKind, int32_t, ScStatus> cases[] = {
        {FloatConst, 255, ScStatus::Ok},
        {FloatConst, 256, ScStatus::TooManyFloatConstants},
        {BoolConst, 32, ScStatus::TooManyBoolConstants},
        {IntLiteral, 32, ScStatus::TooManyIntConstants},
        {SystemInput, 60000, ScStatus::OutOfRegisters},
        {Unset, 0, ScStatus::Unsupported},
    };
    for (const auto& c : cases) {
        ValueProgram p;
        // A number out of range stops the compile from inside the lookup, and RunGuarded hands
        // back the status it stopped with. Float constant 255 is the last that fits, 256 the first
        // that fails. Each case has its own program, so one failure cannot affect the next case.
        EXPECT_EQ(p.compiler.RunGuarded([&] { p.Value(get<0>(c), get<1>(c)); }), get<2>(c)) << NameOf(get<0>(c));
    }
}

// The register index that each factory gives: slots pack their kind over their number, temporaries count from 1
// whatever their numbers, outputs addressed through the loop counter or a register share one counter, the export
// address register is fixed and a physical register keeps its number.
TEST(ValueTable, FactoriesNumberTheRegistersOfTheirValues) {
    ValueProgram p;
    ScValueTable& table = *p.cfg.valueTable;
    ScOperand* firstTemp = table.Insert(Temp, 40);
    ScOperand* secondTemp = table.Insert(Temp, -7);
    EXPECT_EQ(firstTemp->index, 1);
    EXPECT_EQ(firstTemp->tempIndex, 1);
    EXPECT_EQ(secondTemp->index, 2);
    EXPECT_EQ(secondTemp->tempIndex, 2);
    // The number 7 fills the low 16 bits and the kind sits above them.
    EXPECT_EQ(p.Value(Slot, 7)->index, 0x50007);
    // The shared counter follows the order of creation, not the numbers asked for: 3 gets 0, 9
    // gets 1, and OutputIndexed 3 goes on with 2. Inputs addressed through the loop counter start
    // again from 0.
    EXPECT_EQ(p.Value(OutputLoopIndexed, 3)->index, 0);
    EXPECT_EQ(p.Value(OutputLoopIndexed, 9)->index, 1);
    EXPECT_EQ(p.Value(OutputIndexed, 3)->index, 2);
    EXPECT_EQ(p.Value(InputLoopIndexed, 3)->index, 0);
    EXPECT_EQ(p.Value(ConstIndexed, 6)->index, 6);
    for (int32_t number : {0, 5}) {
        ScOperand* address = p.Value(ExportAddress, number);
        EXPECT_EQ(address->index, 32);
        EXPECT_TRUE(address->HasFixedRegister());
    }
    ScOperand* physical = p.Value(PhysicalReg, 12);
    EXPECT_EQ(physical->index, 12);
    EXPECT_TRUE(physical->HasFixedRegister());
    // Making the value also takes its register out of the free set.
    EXPECT_FALSE(p.cfg.freeRegs->TestBit(12));
}

// Literal and loop-constant registers at IL numbers are declared by the IL itself; the pooled ones below zero, and
// every other constant, get their declaration when the value is made. With remapping on, an integer constant takes
// the register the target gives it and needs no declaration of the IL.
TEST(ValueTable, ConstantsAreDeclaredUnlessTheIlDeclaresThem) {
    const struct {
        OperandKind kind;
        int32_t number;
        bool remap;
        bool declared;
    } cases[] = {
        {Literal, 5, false, false},    {Literal, -3, false, true},  {IntLiteral, 2, false, false},
        {IntLiteral, -1, false, true}, {IntConst, 2, false, false}, {IntConst, 2, true, true},
        {FloatConst, 4, false, true},  {BoolConst, 1, false, true}, {WaveId, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.kind) << " " << c.number << " remap " << c.remap);
        ValueProgram p;
        if (c.remap) {
            // The option has to be on before the value is made, because its register and
            // declaration are settled at that point.
            p.compiler.SetEnabledFlag(Option::RemapIntConstants);
        }
        ScOperand* value = p.Value(c.kind, c.number);
        EXPECT_EQ(value->DefCount(), c.declared ? 1u : 0u);
        EXPECT_EQ(value->IsNumberMapped(), c.remap);
        // Remapping changes the register only; the value still goes by the number it was asked
        // for.
        EXPECT_EQ(value->number, c.number);
        if (c.declared) {
            // The declaration is a Literal instruction in the entry block, for the constants as
            // well as for the literals.
            EXPECT_EQ(value->FirstDef()->block, p.cfg.entryBlock);
            EXPECT_TRUE(value->FirstDef()->Is(IrOp::Literal));
        }
    }
}

// Values whose keys hash alike stay apart; a value inserted under a name in use hides the older one.
TEST(ValueTable, AnInsertedValueHidesTheOlderOneOfItsName) {
    ValueProgram p;
    ScValueTable& table = *p.cfg.valueTable;
    ScOperand* older = p.Value(Temp, 5);
    ScOperand* sameHash = p.Value(FloatConst, 3);
    EXPECT_NE(sameHash, older);
    EXPECT_EQ(sameHash->kind, FloatConst);
    // Insert makes a new value even when the name is taken, where GetOrCreate would return the
    // older one. The older value still exists, but a lookup by name no longer reaches it.
    ScOperand* newer = table.Insert(Temp, 5);
    EXPECT_NE(newer, older);
    EXPECT_EQ(table.Find(Temp, 5), newer);
    EXPECT_EQ(p.Value(Temp, 5), newer);
    EXPECT_EQ(table.Find(FloatConst, 3), sameHash);
}

// A literal whose untyped code the driver supplies is loaded once from the constant file, at the end of the entry
// block; the two codes that need no load, and the typed literals, are read as they are.
TEST(ValueTable, DriverSuppliedConstantsAreLoadedOnce) {
    // The low 16 bits decide for an untyped component: 0x140005 has 5 there and is loaded like
    // plain 5, while 0x30014 has 20 and 0x70015 has 21, and neither is loaded. The same 5 as a
    // typed integer is an ordinary literal.
    const struct {
        LiteralComponent component;
        bool loaded;
    } cases[] = {
        {LiteralComponent::Untyped(5), true},        {LiteralComponent::Untyped(0x140005), true},
        {LiteralComponent::Untyped(20), false},      {LiteralComponent::Untyped(0x30014), false},
        {LiteralComponent::Untyped(0x70015), false}, {LiteralComponent::Int(5), false},
    };
    for (const auto& [component, loaded] : cases) {
        SCOPED_TRACE(component.bits);
        ValueProgram p;
        // A number below zero is used because such a literal gets its declaration with the value,
        // and the test needs that declaration to edit.
        ScOperand* constant = p.Value(Literal, -3);
        ScInst* declaration = constant->FirstDef();
        ASSERT_NE(declaration, nullptr);
        // The component is set before the first ResolveForMask, which is the call that decides
        // whether a load is needed.
        declaration->EditPayload().literal.Set(2, component);
        ScOperand* first = constant->ResolveForMask(kWriteAll);
        // The driver's component is number 2, outside this mask, yet the answer is the same loaded
        // value: the literal is resolved as a whole, not channel by channel.
        EXPECT_EQ(constant->ResolveForMask("x"), first);
        EXPECT_EQ(p.compiler.Target().IsConstFileUsed(), loaded);
        if (!loaded) {
            EXPECT_EQ(first, constant);
            continue;
        }
        ASSERT_NE(first, constant);
        const ScInst* load = first->FirstDef();
        ASSERT_NE(load, nullptr);
        EXPECT_TRUE(load->Is(IrOp::LoadConstant));
        EXPECT_EQ(load, p.cfg.entryBlock->LastInst());
        EXPECT_EQ(load->SrcValue(1), p.Value(ConstBuffer, p.compiler.Target().ConstFileBuffer()));
        // The load reads the literal itself as its second source, so it has to come after the
        // literal's declaration in the block.
        EXPECT_EQ(load->SrcValue(2), constant);
        EXPECT_EQ(std::ranges::count(p.cfg.entryBlock->Insts(), IrOp::LoadConstant, &ScInst::Opcode), 1);
    }
}

TEST(ValueUsers, StayCompleteAcrossTheSwitchToAHashSet) {
    ValueProgram p;
    std::set<ScInst*> expected;
    ScOperand* value = p.Value(Temp, 1);
    for (int i = 0; i < 300; ++i) {
        // Checked before the move of this round is added, when the value has i users: 101 users
        // are still kept in a vector, and the 102nd turns it into a set.
        EXPECT_EQ(value->users.IsHashed(), i > 101);
        expected.insert(p.BoundMove({Temp, 0}));
    }
    // Takes the same reader out of both the expected set and the user list, now hashed.
    value->RemoveUser(expected.extract(expected.begin()).value());
    const ArenaVector<ScInst*> users = value->users.Snapshot(p.cfg.arena);
    // The size is compared on its own because a reader listed twice would vanish when the snapshot
    // is turned into a set.
    EXPECT_EQ(users.Size(), 299u);
    EXPECT_EQ(std::set(users.begin(), users.end()), expected);
}

// A reader taken out of its block is listed only once the list has become a set.
TEST(ValueUsers, AnUnlinkedReaderIsListedOnlyInTheSet) {
    ValueProgram p;
    ScOperand* value = p.Value(Temp, 1);
    ScInst* unlinked = ScInst::CreateWith1Src(IrOp::Mov, p.Value(Temp, 0), "x", value, "xxxx", &p.compiler);
    p.body->AppendInst(unlinked);
    unlinked->Unlink(false, false);
    // With 100 linked users the list is a vector and leaves the unlinked move out, so the size
    // stays 100. With 101 the same call turns the list into a set and the move is counted, which
    // gives 102.
    for (uint32_t linked = 100; linked <= 101; ++linked) {
        while (value->users.Size() < linked) {
            p.BoundMove({Temp, 0});
        }
        value->AddUser(1, unlinked);
        EXPECT_EQ(value->users.IsHashed(), linked == 101);
        EXPECT_EQ(value->users.Size(), linked == 101 ? 102u : 100u);
    }
}

// Every read of the old value moves to the new one, both reads of a reader that reads it twice among them, whether the
// users are listed in a vector or, past a hundred of them, in a set; a reader taken out of its block is left alone.
TEST(ValueUsers, ReplacingAValueReachesEveryReadOfIt) {
    // With the addition there are 4 or 151 users before the replacement, one count on each side of
    // the switch to a set.
    for (const int readers : {3, 150}) {
        SCOPED_TRACE(readers);
        ValueProgram p;
        ScOperand* old = p.Value(Temp, 1);
        ScOperand* replacement = p.Value(Temp, 2);
        ScInst* twice =
            ScInst::CreateWith2Srcs(IrOp::AddF32, p.Value(Temp, 0), "x", old, "xxxx", old, "wwww", &p.compiler);
        p.body->AppendInst(twice);
        twice->BindOperands();
        std::vector<ScInst*> moves;
        for (int i = 0; i < readers; ++i) {
            moves.push_back(p.BoundMove({Temp, 0}));
        }
        ScInst* gone = moves.back();
        gone->Unlink(false, false);
        EXPECT_EQ(old->users.IsHashed(), readers > 101);

        old->ReplaceAndSetSwizzle(replacement, "yyyy");
        EXPECT_EQ(twice->SrcValue(1), replacement);
        EXPECT_EQ(twice->SrcValue(2), replacement);
        EXPECT_EQ(twice->GetSrcSwizzle(2), Swizzle("yyyy"));
        for (ScInst* move : moves) {
            // The unlinked move still names the old value in its source, although the old value's
            // user list is empty afterwards. An empty list therefore does not prove that no
            // instruction outside the blocks refers to the value.
            EXPECT_EQ(move->SrcValue(1), move == gone ? old : replacement);
            EXPECT_EQ(move->GetSrcSwizzle(1), move == gone ? kIdentitySwizzle : Swizzle("yyyy"));
        }
        EXPECT_EQ(old->users.Size(), 0u);
        // Emptying the list also turns a set back into a vector.
        EXPECT_FALSE(old->users.IsHashed());
        // One move was unlinked and the addition is listed once for its two reads, so 3 moves give
        // 3 - 1 + 1 = 3 users.
        EXPECT_EQ(replacement->users.Size(), static_cast<uint32_t>(readers));

        // Given the same value twice, it only sets the swizzle.
        replacement->ReplaceAndSetSwizzle(replacement, "zzzz");
        EXPECT_EQ(twice->GetSrcSwizzle(1), Swizzle("zzzz"));
        EXPECT_EQ(moves.front()->GetSrcSwizzle(1), Swizzle("zzzz"));
    }
}

TEST(Binding, ListsAReaderOnceButNotesTheChannelsOfAllItsSources) {
    ValueProgram p;
    ScOperand* value = p.Value(Temp, 1);
    ScInst* add =
        ScInst::CreateWith2Srcs(IrOp::AddF32, p.Value(Temp, 0), "x", value, "xxxx", value, "wwww", &p.compiler);
    p.body->AppendInst(add);
    add->BindOperands();
    EXPECT_EQ(value->users.Size(), 1u);
    // One bit for each channel, x lowest: the first source reads x and the second reads w, which
    // gives 0b1001.
    EXPECT_EQ(value->readChannels, 0b1001);
    // Binding also records the instruction as a definition of its destination.
    EXPECT_EQ(p.Value(Temp, 0)->FirstDef(), add);
}

// The kinds with a channel of their own keep exporting it alone, read through their own swizzle; each special export
// is remembered where the later passes look for it.
TEST(Binding, WritesToAnOutputGoToTheTemporaryThatItsExportReads) {
    using Field = ScInst* SpecialExports::*;
    // Varying has no field, because it is not among the special exports.
    const struct {
        ShaderStage stage;
        OperandKind kind;
        WriteMask exported;
        Swizzle read;
        Field field;
    } cases[] = {
        {ShaderStage::Vertex, PositionExport, "xy", kIdentitySwizzle, &SpecialExports::positionExportInst},
        {ShaderStage::Vertex, Varying, "xy", kIdentitySwizzle, nullptr},
        {ShaderStage::Vertex, PointSizeExport, "x", kIdentitySwizzle, &SpecialExports::pointSizeExportInst},
        {ShaderStage::Vertex, EdgeFlagExport, "x", kIdentitySwizzle, &SpecialExports::edgeFlagExportInst},
        {ShaderStage::Pixel, ColorExport, "xy", kIdentitySwizzle, &SpecialExports::colorExportInst},
        {ShaderStage::Pixel, DepthExport, "x", "xxxx", &SpecialExports::depthExportInst},
        {ShaderStage::Pixel, DepthLessEqualExport, "x", "xxxx", &SpecialExports::depthExportInst},
        {ShaderStage::Pixel, DepthGreaterEqualExport, "x", "xxxx", &SpecialExports::depthExportInst},
        {ShaderStage::Pixel, StencilExport, "y", "xxxx", &SpecialExports::stencilExportInst},
        {ShaderStage::Pixel, StencilOpExport, "xy", "yyyy", &SpecialExports::stencilOpExportInst},
        {ShaderStage::Pixel, SampleMaskExport, "z", "xxxx", &SpecialExports::sampleMaskExportInst},
    };
    for (const auto& [stage, kind, exported, read, field] : cases) {
        SCOPED_TRACE(NameOf(kind));
        ValueProgram p(stage);
        // The writes name the output, but binding gives both the temporary that the export reads,
        // so x and y gather in one value.
        ScInst* first = p.BoundMove({kind, 0}, "x");
        ScInst* second = p.BoundMove({kind, 0}, "y");
        ScInst* output = p.Value(kind)->GetInterfaceInst();
        EXPECT_EQ(output->block, p.cfg.exitBlock);
        // StencilExport shows why mask and swizzle are checked together: it exports channel y
        // alone, and its swizzle xxxx fetches that from x of the temporary. PositionExport instead
        // exports the channels that were written, here x and y.
        EXPECT_EQ(output->writeMask, exported);
        EXPECT_EQ(output->GetSrcSwizzle(1), read);
        EXPECT_EQ(first->GetDst(), output->SrcValue(1));
        EXPECT_EQ(second->GetDst(), output->SrcValue(1));
        if (field) {
            EXPECT_EQ(p.cfg.exports.*field, output);
        }
        // Checked for every kind, so the two flags also have to stay false for the outputs that do
        // not set them.
        EXPECT_EQ(p.cfg.exports.writesPointSize, kind == PointSizeExport);
        EXPECT_EQ(p.cfg.exports.writesEdgeFlag, kind == EdgeFlagExport);
    }
}

// An output of the last stage before the rasteriser that also carries a system value is exported a second time as
// that value: once per value, from the same temporary, with its channels chosen later.
TEST(Binding, AnOutputIsExportedOnceMoreForEachSystemValueItCarries) {
    ValueProgram p(ShaderStage::Vertex);
    ASSERT_TRUE(p.cfg.Target().FeedsRasterizer());
    ScOperand* output = p.Value(Fog, 2);
    ScInst* exported = output->GetInterfaceInst();
    // Has to be checked before the first system value is requested, because that request changes
    // the swizzle to the identity, as tested below. The second export may need channels other than
    // x of the shared temporary.
    ASSERT_EQ(exported->GetSrcSwizzle(1), Swizzle("xxxx"));
    ScInst* layer = output->GetAuxInst(RenderTargetIndex, 0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->block, p.cfg.exitBlock);
    EXPECT_EQ(layer->GetDst()->kind, RenderTargetIndex);
    EXPECT_EQ(layer->SrcValue(1), exported->SrcValue(1));
    // Nothing is written until the channels are chosen.
    EXPECT_EQ(layer->writeMask, kWriteNone);
    EXPECT_EQ(exported->GetSrcSwizzle(1), kIdentitySwizzle);
    EXPECT_EQ(p.cfg.exports.rtaOutInst, layer);
    // A repeated request returns the existing export. The number is part of the key, so
    // ClipDistance 0 and 1 get separate ones.
    EXPECT_EQ(output->GetAuxInst(RenderTargetIndex, 0), layer);
    ScInst* clip = output->GetAuxInst(ClipDistance, 0);
    EXPECT_NE(clip, nullptr);
    EXPECT_NE(clip, layer);
    EXPECT_NE(output->GetAuxInst(ClipDistance, 1), clip);
    // Not every kind can be carried this way; for the others the result is null.
    EXPECT_EQ(output->GetAuxInst(PositionExport, 0), nullptr);

    ValueProgram hull(ShaderStage::Hull);
    EXPECT_EQ(hull.Value(Fog, 2)->GetAuxInst(RenderTargetIndex, 0), nullptr);
}

TEST(Binding, EachGeometryOutputWriteIsFollowedByItsOwnStore) {
    ValueProgram p(ShaderStage::Geometry);
    ScInst* writes[] = {p.BoundMove({Varying, 2}, "x"), p.BoundMove({Varying, 2}, "yz")};
    // The outputs tested above gather their writes in one temporary; here each write keeps its
    // own, and the store right behind it reads that one. The masks match too, so the second store
    // covers only y and z.
    EXPECT_NE(writes[0]->GetDst(), writes[1]->GetDst());
    for (ScInst* write : writes) {
        ASSERT_TRUE(write->next->Is(IrOp::StoreGeometryOutput));
        EXPECT_EQ(write->next->SrcValue(1), write->GetDst());
        EXPECT_EQ(write->next->writeMask, write->writeMask);
        EXPECT_EQ(write->next->Payload().io.declaredNumber, 2);
    }
}

TEST(Binding, IlLiteralsReadThePoolOrFailWhenUndeclared) {
    ValueProgram p;
    // IL literal 4 stands for pooled literal -7 read through zyxx. Binding composes the move's
    // swizzle with it: x becomes z, y stays y and the unused component stays unused, so xxy_ turns
    // into zzy_.
    const LiteralValueRef declared{p.Value(Literal, -7), "zyxx"};
    p.cfg.literalValues.Set(4, declared);
    ScInst* move = p.Move({}, kWriteAll, {Literal, 4});
    move->SetSrcSwizzle(1, "xxy_");
    move->BindOperands();
    EXPECT_EQ(move->SrcValue(1), declared.value);
    EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle("zzy_"));

    // Literal 5 has no entry in literalValues, so binding stops the compile and leaves the
    // literal's number as the error detail.
    EXPECT_EQ(p.compiler.RunGuarded([&] { p.BoundMove({}, kWriteAll, {Literal, 5}); }), ScStatus::UndeclaredLiteral);
    EXPECT_EQ(p.compiler.ErrorDetail(), 5);
}

TEST(Binding, DroppedSourcesNameOnlyTheirDefinitions) {
    ValueProgram p;
    ScInst* def = p.BoundMove({Temp, 1});
    ScInst* use = p.BoundMove({Temp, 2});
    ScInst* phi =
        ScInst::CreateWith1Src(IrOp::Phi, p.Value(Temp, 3), kWriteAll, p.Value(Temp, 2), kIdentitySwizzle, &p.compiler);
    p.body->AppendInst(phi);
    phi->BindOperands();
    // The definition has to be recorded before the sources are dropped, since afterwards the
    // operand no longer has a value through which to find it.
    use->SetOperandDef(1, def);
    use->SetVnKey(0, nullptr);
    // The key is set even though null was passed in, so the last check on it shows that dropping
    // the sources clears it.
    ASSERT_TRUE(use->vnKeys[0]);

    p.cfg.DropSourceValues();
    EXPECT_EQ(use->Src(1).value, nullptr);
    EXPECT_EQ(use->Src(1).kind, None);
    EXPECT_EQ(use->Src(1).number, -1);
    EXPECT_EQ(use->GetOperandDef(1), def);
    EXPECT_EQ(use->vnKeys[0], nullptr);
    // A phi keeps its sources.
    EXPECT_EQ(phi->Src(1).kind, Temp);
    EXPECT_EQ(phi->Src(1).number, 2);
    EXPECT_TRUE(p.cfg.HasFlag(CfgFlag::ValuesDropped));
}

TEST(Binding, OperandKindDependsOnTypeAndAddressing) {
    ValueProgram p;
    // The second word marks the index as the loop counter, but that counts only once the first
    // word asks for indexed addressing. Until then the register maps to Scratch.
    uint32_t words[] = {il::operand::Token(IlRegType::IndexedTemp, 0), il::index_token::kIsLoopCounter(true)};
    EXPECT_EQ(MapIlRegisterType(p.cfg, IlToken(words)), Scratch);
    il::operand::kAddressMode.Set(words[0], IlAddressMode::Indexed);
    EXPECT_EQ(MapIlRegisterType(p.cfg, IlToken(words)), TempLoopIndexed);
    EXPECT_EQ(p.compiler.RunGuarded([&] { TargetRegTypeForIlType(p.cfg, IlRegType::Memory); }), ScStatus::Unsupported);
}

using Vec = std::array<uint32_t, 4>;

// Runs the entry block's integer arithmetic, given the hardware registers and the dispatch constants.
std::map<const ScOperand*, Vec> RunEntryBlock(ScCfg& cfg, std::map<int32_t, Vec> registers,
                                              std::vector<Vec> constants) {
    std::map<const ScOperand*, Vec> values;
    for (ScInst* inst : cfg.entryBlock->Insts()) {
        // Sources are read from a copy, so an instruction that overwrites one of its own sources
        // sees the old channels throughout.
        const auto before = values;
        // Channels that are not written keep what they had, or zero if the value is new to the
        // map.
        for (int c : inst->writeMask.Written()) {
            // Reading a value that no earlier instruction has defined throws from at, so a wrong
            // order in the entry block cannot pass unnoticed.
            auto src = [&](int i) { return before.at(inst->SrcValue(i))[inst->GetSrcSwizzleComp(i, c)]; };
            uint32_t& result = values[inst->GetDst()][c];
            switch (inst->Opcode()) {
            case IrOp::Literal: result = inst->LiteralBits(c); break;
            case IrOp::SystemValue: result = registers.at(inst->DstNumber())[c]; break;
            case IrOp::DeclareResource: break;
            // The second source picks the row of the constants. The buffer in the first source is
            // not looked at, as there is only one table.
            case IrOp::LoadConstant: result = constants.at(src(2))[c]; break;
            case IrOp::Mov: result = src(1); break;
            case IrOp::AddI32: result = src(1) + src(2); break;
            case IrOp::MulLoU32: result = src(1) * src(2); break;
            case IrOp::BufferLoadFormat: result = constants.at(src(1))[c]; break;
            // The third source is the same quotient or remainder worked out in full.
            case IrOp::ExpandedDivU32: result = src(1) / src(2); break;
            case IrOp::ExpandedModU32: result = src(1) % src(2); break;
            // The division by a value known only at run time.
            case IrOp::SubI32: result = src(1) - src(2); break;
            // The product is formed in 64 bits and the upper half kept.
            case IrOp::MulHiU32: result = static_cast<uint32_t>(uint64_t{src(1)} * src(2) >> 32); break;
            // Comparisons give all ones or zero, so that And can use the result as a mask.
            case IrOp::CmpGeU32: result = src(1) >= src(2) ? ~0u : 0; break;
            case IrOp::CmpNeI32: result = src(1) != src(2) ? ~0u : 0; break;
            case IrOp::And: result = src(1) & src(2); break;
            case IrOp::SelectEqI32: result = src(1) == 0 ? src(2) : src(3); break;
            case IrOp::CvtU32ToF32: result = std::bit_cast<uint32_t>(static_cast<float>(src(1))); break;
            // The quotient of 2^32 by the source, rounded down: 10 gives 429496729. For 0 and 1 it
            // would not fit in 32 bits, so all ones are returned.
            case IrOp::RcpU32: result = src(1) < 2 ? ~0u : static_cast<uint32_t>((uint64_t{1} << 32) / src(1)); break;
            // Floats live in the same integer channels as their bit patterns.
            case IrOp::RcpF32: result = std::bit_cast<uint32_t>(1.0f / std::bit_cast<float>(src(1))); break;
            case IrOp::MulF32:
                result = std::bit_cast<uint32_t>(std::bit_cast<float>(src(1)) * std::bit_cast<float>(src(2)));
                break;
            case IrOp::CvtF32ToU32: {
                const float f = std::bit_cast<float>(src(1));
                // Values that are too large or negative are clamped before the cast, whose result
                // C++ leaves undefined for them.
                result = f >= 4294967296.0f ? ~0u : f <= 0 ? 0 : static_cast<uint32_t>(f);
                break;
            }
            // An opcode missing here fails the test but does not stop the run.
            default: ADD_FAILURE() << NameOf(inst->Opcode());
            }
        }
    }
    return values;
}

// Without declared sizes, the group counts come from row 0 of the constants and the group
// dimensions from row 1. Both ways have to give the same ids.
TEST(ThreadIds, AreRightWhetherSizesAreDeclaredOrLoaded) {
    for (bool declared : {true, false}) {
        ValueProgram p;
        if (declared) {
            p.cfg.threadGroup.groupDim = {8, 4, 2};
            p.cfg.threadGroup.groupSize = 64;
            p.cfg.threadGroup.groupCount = {10, 20, 30};
        }
        ScOperand* flatAbsolute = p.Value(FlatAbsoluteThreadId);
        ScOperand* absolute = p.Value(AbsoluteThreadId);
        const TargetRoot& target = p.cfg.Target();
        auto values = RunEntryBlock(
            p.cfg,
            {{target.ThreadIdRegister(ThreadIdInGroup), {5, 3, 1}}, {target.ThreadIdRegister(GroupId), {7, 2, 3}}},
            {{10, 20, 30}, {8, 4, 2}});

        // Group 7, 2, 3 of size 8, 4, 2 with thread 5, 3, 1 in it: x is 7 * 8 + 5 = 61, y is 2 * 4
        // + 3 = 11 and z is 3 * 2 + 1 = 7, repeated in w.
        EXPECT_EQ(values[absolute], (Vec{61, 11, 7, 7}));
        // 5 + 3 * 8 + 1 * 32 = 61, and for the groups 7 + 2 * 10 + 3 * 200 = 627.
        EXPECT_EQ(values[p.Value(FlatThreadIdInGroup)][0], 61u);
        EXPECT_EQ(values[p.Value(FlatGroupId)][0], 627u);
        EXPECT_EQ(values[flatAbsolute][0], 627u * 64 + 61);
    }
}

// Where the hardware delivers no id by dimension, the ids are split from the flat ones and built up again: from the
// absolute flat id cut by the group size padded to whole wavefronts, or from the flat ids as delivered; the group
// counts are read at run time when the shader declares none, and then give a third dimension only when asked to.
TEST(ThreadIds, AreSplitFromFlatIdsWhereTheHardwareGivesNoOthers) {
    // Thread 5, 2, 1 of a group of 8 by 3 by 2, so a step in z is 24 threads and the sum is 45.
    // Below, group 7, 2, 3 of 10 by 20 by 30 gives 627.
    constexpr uint32_t kInGroup = 5 + 2 * 8 + 1 * 24;
    constexpr uint32_t kGroup = 7 + 2 * 10 + 3 * 200;
    const struct {
        Option setup;
        bool countsDeclared;
        bool launch3d;
        // In the last case no third dimension is asked for, so what is left after the division by
        // 10 all goes to y: 627 / 10 = 62, and z is 0.
        Vec groupId;
    } cases[] = {
        {Option::ComputeFastSetup, true, false, {7, 2, 3, 3}},
        {Option::ComputeSlowSetup, true, false, {7, 2, 3, 3}},
        {Option::ComputeFastSetup, false, true, {7, 2, 3, 3}},
        {Option::ComputeSlowSetup, false, false, {7, kGroup / 10, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        ValueProgram p(ShaderStage::Compute, 5);
        ASSERT_FALSE(p.cfg.Target().HasHardwareThreadIds());
        p.compiler.SetEnabledFlag(c.setup);
        if (c.launch3d) {
            p.compiler.SetEnabledFlag(Option::Compute3dLaunch);
        }
        p.cfg.threadGroup.groupDim = {8, 3, 2};
        // 8 * 3 * 2 threads. Not being a multiple of 64, this size tells the padded group size
        // from the real one.
        p.cfg.threadGroup.groupSize = 48;
        if (c.countsDeclared) {
            p.cfg.threadGroup.groupCount = {10, 20, 30};
        }
        ScOperand* absolute = p.Value(AbsoluteThreadId);
        ScOperand* flatAbsolute = p.Value(FlatAbsoluteThreadId);
        ScOperand* groupId = p.Value(GroupId);
        const TargetRoot& target = p.cfg.Target();
        ASSERT_EQ(p.cfg.threadGroup.tidMode,
                  c.setup == Option::ComputeFastSetup ? ThreadIdMode::FromAbsoluteId : ThreadIdMode::FromFlatIds);
        Vec delivered{};
        if (p.cfg.threadGroup.tidMode == ThreadIdMode::FromAbsoluteId) {
            // The delivered id counts 64 threads to a group, 627 * 64 + 45 = 40173. The id the
            // shader sees counts 48, 627 * 48 + 45 = 30141, so it cannot simply be passed on.
            delivered[0] = kGroup * 64 + kInGroup;
        } else {
            for (auto [kind, value] : {std::pair(FlatThreadIdInGroup, kInGroup), std::pair(FlatGroupId, kGroup),
                                       std::pair(FlatAbsoluteThreadId, kGroup * 48 + kInGroup)}) {
                // The flat ids arrive together in one register, each in the channel that the
                // target's swizzle names.
                delivered[target.ThreadIdSwizzle(kind)[0]] = value;
            }
        }
        auto values =
            RunEntryBlock(p.cfg, {{target.ThreadIdRegister(ThreadIdInGroup), delivered}}, {{10, 20, 30}, {8, 3, 2}});

        EXPECT_EQ(values.at(p.Value(ThreadIdInGroup)), (Vec{5, 2, 1, 1}));
        EXPECT_EQ(values.at(groupId), c.groupId);
        EXPECT_EQ(values.at(p.Value(FlatThreadIdInGroup))[0], kInGroup);
        EXPECT_EQ(values.at(p.Value(FlatGroupId))[0], kGroup);
        EXPECT_EQ(values.at(flatAbsolute)[0], kGroup * 48 + kInGroup);
        // For group 7, 2, 3 this is 61, 8, 7, 7. In the last case it is 61, 62 * 3 + 2 = 188, 1,
        // 1.
        EXPECT_EQ(values.at(absolute),
                  (Vec{c.groupId[0] * 8 + 5, c.groupId[1] * 3 + 2, c.groupId[2] * 2 + 1, c.groupId[2] * 2 + 1}));
    }
}

}  // namespace
}  // namespace yub::sc
