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
        for (uint32_t row = 0; row < ToUnderlying(Unset); ++row) {
            for (int32_t number : {0, 1}) {
                ScOperand* value = p.Value(OperandKind{row}, number);
                EXPECT_TRUE(seen.insert(value).second) << NameOf(OperandKind{row});
                EXPECT_EQ(p.cfg.valueTable->Find(OperandKind{row}, number), value);
            }
        }
    }
}

TEST(ValueTable, DeclaredPositionOutputIsThePositionExport) {
    ValueProgram p(ShaderStage::Vertex);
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
        EXPECT_EQ(p.compiler.RunGuarded([&] { p.Value(get<0>(c), get<1>(c)); }), get<2>(c)) << NameOf(get<0>(c));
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
    ScOperand* newer = table.Insert(Temp, 5);
    EXPECT_NE(newer, older);
    EXPECT_EQ(table.Find(Temp, 5), newer);
    EXPECT_EQ(p.Value(Temp, 5), newer);
    EXPECT_EQ(table.Find(FloatConst, 3), sameHash);
}

// A literal whose untyped code the driver supplies is loaded once from the constant file, at the end of the entry
// block; the two codes that need no load, and the typed literals, are read as they are.
TEST(ValueTable, DriverSuppliedConstantsAreLoadedOnce) {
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
        ScOperand* constant = p.Value(Literal, -3);
        ScInst* declaration = constant->FirstDef();
        ASSERT_NE(declaration, nullptr);
        declaration->payload.literal.Set(2, component);
        ScOperand* first = constant->ResolveForMask(kWriteAll);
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
        EXPECT_EQ(load->SrcValue(2), constant);
        EXPECT_EQ(std::ranges::count(p.cfg.entryBlock->Insts(), IrOp::LoadConstant, &ScInst::Opcode), 1);
    }
}

TEST(ValueUsers, StayCompleteAcrossTheSwitchToAHashSet) {
    ValueProgram p;
    std::set<ScInst*> expected;
    ScOperand* value = p.Value(Temp, 1);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(value->users.IsHashed(), i > 101);
        expected.insert(p.BoundMove({Temp, 0}));
    }
    value->RemoveUser(expected.extract(expected.begin()).value());
    const ArenaVector<ScInst*> users = value->users.Snapshot(p.cfg.arena);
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
    for (uint32_t linked = 100; linked <= 101; ++linked) {
        while (value->users.Size() < linked) {
            p.BoundMove({Temp, 0});
        }
        value->AddUser(1, unlinked);
        EXPECT_EQ(value->users.IsHashed(), linked == 101);
        EXPECT_EQ(value->users.Size(), linked == 101 ? 102u : 100u);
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
    EXPECT_EQ(value->readChannels, 0b1001);
    EXPECT_EQ(p.Value(Temp, 0)->FirstDef(), add);
}

TEST(Binding, WritesToAnOutputGoToTheTemporaryThatItsExportReads) {
    const struct {
        ShaderStage stage;
        OperandKind kind;
        WriteMask exported;
    } cases[] = {
        {ShaderStage::Vertex, PositionExport, "xy"}, {ShaderStage::Vertex, Varying, "xy"},
        {ShaderStage::Pixel, ColorExport, "xy"},     {ShaderStage::Pixel, DepthExport, "x"},
        {ShaderStage::Pixel, SampleMaskExport, "z"},
    };
    for (const auto& [stage, kind, exported] : cases) {
        ValueProgram p(stage);
        ScInst* first = p.BoundMove({kind, 0}, "x");
        ScInst* second = p.BoundMove({kind, 0}, "y");
        ScInst* output = p.Value(kind)->GetInterfaceInst();
        EXPECT_EQ(output->block, p.cfg.exitBlock);
        EXPECT_EQ(output->writeMask, exported) << NameOf(kind);
        EXPECT_EQ(first->GetDst(), output->SrcValue(1));
        EXPECT_EQ(second->GetDst(), output->SrcValue(1));
    }
}

TEST(Binding, EachGeometryOutputWriteIsFollowedByItsOwnStore) {
    ValueProgram p(ShaderStage::Geometry);
    ScInst* writes[] = {p.BoundMove({Varying, 2}, "x"), p.BoundMove({Varying, 2}, "yz")};
    EXPECT_NE(writes[0]->GetDst(), writes[1]->GetDst());
    for (ScInst* write : writes) {
        ASSERT_TRUE(write->next->Is(IrOp::StoreGeometryOutput));
        EXPECT_EQ(write->next->SrcValue(1), write->GetDst());
        EXPECT_EQ(write->next->writeMask, write->writeMask);
        EXPECT_EQ(write->next->payload.io.declaredNumber, 2);
    }
}

TEST(Binding, IlLiteralsReadThePoolOrFailWhenUndeclared) {
    ValueProgram p;
    const LiteralValueRef declared{p.Value(Literal, -7), "zyxx"};
    p.cfg.literalValues.Set(4, declared);
    ScInst* move = p.Move({}, kWriteAll, {Literal, 4});
    move->SetSrcSwizzle(1, "xxy_");
    move->BindOperands();
    EXPECT_EQ(move->SrcValue(1), declared.value);
    EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle("zzy_"));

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
    use->SetOperandDef(1, def);
    use->SetVnKey(0, nullptr);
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
        const auto before = values;
        for (int c : inst->writeMask.Written()) {
            auto src = [&](int i) { return before.at(inst->SrcValue(i))[inst->GetSrcSwizzleComp(i, c)]; };
            uint32_t& result = values[inst->GetDst()][c];
            switch (inst->Opcode()) {
            case IrOp::Literal: result = inst->LiteralBits(c); break;
            case IrOp::SystemValue: result = registers.at(inst->DstNumber())[c]; break;
            case IrOp::DeclareResource: break;
            case IrOp::LoadConstant: result = constants.at(src(2))[c]; break;
            case IrOp::Mov: result = src(1); break;
            case IrOp::AddI32: result = src(1) + src(2); break;
            case IrOp::MulLoU32: result = src(1) * src(2); break;
            default: ADD_FAILURE() << NameOf(inst->Opcode());
            }
        }
    }
    return values;
}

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

        EXPECT_EQ(values[absolute], (Vec{61, 11, 7, 7}));
        EXPECT_EQ(values[p.Value(FlatThreadIdInGroup)][0], 61u);
        EXPECT_EQ(values[p.Value(FlatGroupId)][0], 627u);
        EXPECT_EQ(values[flatAbsolute][0], 627u * 64 + 61);
    }
}

}  // namespace
}  // namespace yub::sc
