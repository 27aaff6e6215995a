/*
 * Checks how literals are pooled and shared, how an instruction reads constants back, and how
 * literal definitions reach the client's output tables. The pool tests request literals through a
 * move's source or directly from the value table, then check which instruction answers and which
 * swizzle leads to its components. The constant queries start from a source set on one move and
 * ask for scalars, vectors or comparisons. The table tests pass literal instructions to
 * RecordInstLiterals inside RunGuarded and compare the returned status and the rows written.
 */
#include <bit>
#include <random>

#include "compiler/ir/code_generator.h"
#include "tests/compiler/ir/value_fixture.h"

namespace yub::sc {
namespace {

// The bits of -0.0f. Read as an integer they are an ordinary nonzero value, so the type of a
// component decides whether it equals zero.
constexpr uint32_t kMinusZero = 0x80000000;

// Finds the literal behind source 1 whether the operand links straight to its defining instruction
// or goes through a value. Tests that switch DefLinked on and off can therefore use the same
// helper. Source 1 must already have been set to a literal.
ScInst* LiteralRead(const ScInst* inst) {
    return inst->GetOperandDef(1) ? inst->GetOperandDef(1) : inst->SrcValue(1)->FirstDef();
}

TEST(LiteralPool, SourcesReadWhatWasAskedForAndEqualRequestsShare) {
    // Few bit patterns and three types make repeated components, and equal bits under different
    // types, frequent within a request and between rounds.
    constexpr uint32_t kBits[] = {0, kMinusZero, 1, 2, 3, 0x3F800000, 0x3FC00000, 0x7FC00000};
    constexpr LiteralType kTypes[] = {LiteralType::Untyped, LiteralType::Float, LiteralType::Int};
    // One program serves all rounds, so later requests meet a pool filled by earlier ones, and the
    // literals pooled before DefLinked is switched on at round 1000 are still there afterwards.
    ValueProgram p;
    // The fixed seed gives the same sequence of requests on each run, so a failing round can be
    // repeated.
    std::mt19937 random(1);
    for (int round = 0; round < 2000; ++round) {
        p.cfg.flags.Set(CfgFlag::DefLinked, round >= 1000);
        LiteralComponents wanted;
        const LiteralType commonType = kTypes[random() % 3];
        for (LiteralComponent& component : wanted) {
            // Rounds divisible by four draw a type for each component and so mix types in one
            // literal; the other rounds use the common type throughout.
            component = {round % 4 ? commonType : kTypes[random() % 3], kBits[random() % std::size(kBits)]};
        }
        const auto read = ChannelFlags::FromBits(random());
        ScInst* moves[] = {p.Move(), p.Move()};
        for (ScInst* move : moves) {
            // The swizzle goes in first because setting the literal uses its read channels and
            // then rewrites it. Only the set of channels survives: wanted is indexed by channel,
            // so the reversed order given here must not affect the values read.
            move->SetSrcSwizzle(1, SwizzleApplyMask("wzyx", read));
            move->SetSrcLiteral(1, wanted);
        }

        const Swizzle swizzle = moves[0]->GetSrcSwizzle(1);
        ASSERT_EQ(SwizzleUsedComponents(swizzle), read);
        ASSERT_EQ(LiteralRead(moves[0]), LiteralRead(moves[1]));
        for (int c : read) {
            const LiteralComponent held = LiteralRead(moves[0])->Payload().literal.components[swizzle[c]];
            ASSERT_EQ(held.bits, wanted[c].bits);
            // Bits must match exactly, but a float may be answered by an integer component of the
            // same bits or the reverse. Only untyped components have to be kept apart from typed
            // ones.
            ASSERT_EQ(held.type == LiteralType::Untyped, wanted[c].type == LiteralType::Untyped);
        }
    }
}

// A new literal holds the distinct components greatest first: integers before floats, and equal floats (the two
// zeroes) or a NaN keep the order they came in. Integers and floats of the same bits share a component; each new
// literal takes the number below the last.
TEST(LiteralPool, ANewLiteralHoldsItsDistinctComponentsGreatestFirst) {
    constexpr auto kInt = LiteralComponent::Int;
    constexpr auto kFloat = LiteralComponent::Float;
    const LiteralComponent nan{LiteralType::Float, 0x7FC00000};
    const struct {
        LiteralComponents wanted;
        std::vector<LiteralComponent> held;
        Swizzle swizzle;
    } rows[] = {
        {{kInt(3), kInt(0), kInt(3), kInt(7)}, {kInt(7), kInt(3), kInt(0)}, "yzyx"},
        {{kInt(4), kInt(4), kInt(4), kInt(4)}, {kInt(4)}, "xxxx"},
        {{kFloat(-0.0f), kFloat(0.0f), kInt(3), kInt(0)}, {kInt(3), kInt(0), kFloat(-0.0f), kFloat(0.0f)}, "zwxy"},
        {{kFloat(1.0f), nan, kFloat(2.0f), kInt(5)}, {kInt(5), kFloat(1.0f), nan, kFloat(2.0f)}, "yzwx"},
    };
    for (const auto& row : rows) {
        // A fresh program per row keeps a literal from an earlier row from answering with its own
        // layout.
        ValueProgram p;
        p.cfg.flags.Set(CfgFlag::DefLinked);
        ScInst* move = p.Move();
        move->SetSrcLiteral(1, row.wanted);
        const ScInst* literal = LiteralRead(move);
        for (size_t k = 0; k < row.held.size(); ++k) {
            EXPECT_EQ(literal->Payload().literal.components[k], row.held[k]) << k;
        }
        // The present components are packed from x upwards: three held components give binary 111,
        // which is 7.
        EXPECT_EQ(literal->Payload().literal.present.Bits(), (1u << row.held.size()) - 1);
        EXPECT_EQ(move->GetSrcSwizzle(1), row.swizzle);
    }

    ValueProgram p;
    ScValueTable& table = *p.cfg.valueTable;
    ScInst* integer = table.GetOrCreateLiteralInst(std::array{kInt(0x3F800000)}).inst;
    EXPECT_EQ(table.GetOrCreateLiteralInst(std::array{kFloat(1.0f)}).inst, integer);
    ScInst* next = table.GetOrCreateLiteralInst(std::array{kInt(2)}).inst;
    // These literals have negative numbers, counting downwards. The float request in between
    // reused the integer literal and so used up no number.
    EXPECT_LT(integer->DstNumber(), 0);
    EXPECT_EQ(next->DstNumber(), integer->DstNumber() - 1);
}

TEST(LiteralPool, FindsASubsetInAnyOrderUntilTheLiteralIsRemoved) {
    ValueProgram p;
    ScValueTable& table = *p.cfg.valueTable;
    constexpr auto kInt = LiteralComponent::Int;
    // A direct request keeps its components in the order given, unlike the sorted layout made
    // through SetSrcLiteral. With 7 in x and 5 in z, the subset 5, 7 reads "zx__"; a sorted
    // literal would have given "zy__".
    ScInst* stored = table.GetOrCreateLiteralInst(std::array{kInt(7), kInt(9), kInt(5)}).inst;
    const std::array subset{kInt(5), kInt(7)};
    EXPECT_EQ(table.GetOrCreateLiteralInst(subset).inst, stored);
    EXPECT_EQ(table.GetOrCreateLiteralInst(subset).swizzle, Swizzle("zx__"));
    EXPECT_NE(table.GetOrCreateLiteralInst(std::array{kInt(4), kInt(8)}).inst, stored);
    // After removal the pool must stop handing out this instruction, even for a subset it answered
    // just before.
    stored->Unlink(false, false);
    EXPECT_NE(table.GetOrCreateLiteralInst(subset).inst, stored);
}

TEST(LiteralPool, DeclaredLiteralsAreListedOnceAndFoundByTheirFloatComponents) {
    ValueProgram p;
    ScValueTable& table = *p.cfg.valueTable;
    constexpr uint32_t kOne = 0x3F800000;
    constexpr uint32_t kTwo = 0x40000000;
    const LiteralComponent floats[] = {{LiteralType::Float, kTwo}, {LiteralType::Float, 0}, {LiteralType::Float, kOne}};
    const LiteralComponent ints[] = {LiteralComponent::Int(kOne), LiteralComponent::Int(kTwo)};
    ScInst* integers = table.NewPooledLiteralInst(ints);
    ScInst* declared = table.NewPooledLiteralInst(floats);
    const uint32_t values[] = {kTwo, 0, kOne, 99, 98};  // Past four components nothing is compared.
    // The first call for a literal lists it and returns false. The integer literal shows this: the
    // values passed with it are the bits of 2.0 and 0, which are not the components it holds.
    for (ScInst* literal : {integers, declared}) {
        EXPECT_FALSE(table.NoteFloatLiteral(*literal, std::span(values).first(literal == declared ? 5 : 2)));
    }
    EXPECT_FALSE(table.NoteFloatLiteral(*declared, values));  // Listed already, with these values.
    EXPECT_EQ(table.declaredLiterals.Size(), 2u);
    const uint32_t other[] = {kTwo, kOne};
    // The second value is now 1.0 where 0 was listed, and this conflict is what a true result
    // reports.
    EXPECT_TRUE(table.NoteFloatLiteral(*declared, other));

    // 1.0 in x and -0.0 in z: the integer literal holds 1.0's bits but no float, so the float literal answers, and
    // the swizzle is pointed at its components.
    declared->writeMask = WriteMask("x___");
    // Only the used channels of this swizzle matter on entry. The value for channel z comes from
    // the vector's z, -0.0, and not from the x that the swizzle names there. The held 0.0 in y
    // matches it because the comparison is by float value.
    Swizzle swizzle = "x_x_";
    EXPECT_EQ(table.FindFloatLiteral(LiteralVec4::FromBits(kOne, 0, kMinusZero, 0), swizzle), declared);
    EXPECT_EQ(swizzle, Swizzle("z_y_"));
    // The match reads z and y, which the narrowed mask did not write, so finding the literal also
    // has to widen its write mask.
    EXPECT_EQ(declared->writeMask, kWriteAll);
    swizzle = "x___";
    EXPECT_EQ(table.FindFloatLiteral(LiteralVec4::FromBits(0x40400000, 0, 0, 0), swizzle), nullptr);
    declared->Unlink(false, false);
    swizzle = "x___";
    // The integer literal still holds the bits of 2.0, but integers do not answer a float search,
    // so removing the float literal leaves no match.
    EXPECT_EQ(table.FindFloatLiteral(LiteralVec4::FromBits(kTwo, 0, 0, 0), swizzle), nullptr);
}

// A literal taken again is entered again under the subsets of what it holds now, ahead of the others.
TEST(LiteralPool, ALiteralTakenAgainIsFoundByItsPresentComponents) {
    ValueProgram p;
    ScValueTable& table = *p.cfg.valueTable;
    constexpr auto kInt = LiteralComponent::Int;
    // Goes through GetOrCreateLiteralValue, which enters a found literal again; the tests below
    // rely on that to change which literal answers first.
    const auto take = [&](auto components) { return table.GetOrCreateLiteralValue(components).value->FirstDef(); };
    ScInst* first = take(std::array{kInt(7), kInt(9)});
    ScInst* second = table.GetOrCreateLiteralInst(std::array{kInt(7), kInt(3)}).inst;
    ASSERT_NE(second, first);
    // Both literals hold 7, and the one entered last answers.
    EXPECT_EQ(table.GetOrCreateLiteralInst(std::array{kInt(7)}).inst, second);
    // Taking the first literal through 9, which only it holds, also puts it ahead for 7. The
    // second pass checks that taking it once more keeps that order.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(take(std::array{kInt(9)}), first);
        EXPECT_EQ(table.GetOrCreateLiteralInst(std::array{kInt(7)}).inst, first);
    }

    // The payload is changed behind the table's back, and the present bit must be set along with
    // the component. The take through 7, a subset already known, enters the literal with its new
    // 5, so the request for 5 and 9 can then find it.
    first->EditPayload().literal.components[2] = kInt(5);
    first->EditPayload().literal.present.Set(2, true);
    EXPECT_EQ(take(std::array{kInt(7)}), first);
    EXPECT_EQ(table.GetOrCreateLiteralInst(std::array{kInt(5), kInt(9)}).inst, first);
}

TEST(LiteralPool, UntypedLiteralsTakeConstantRegistersAndAddressTheirLoads) {
    ValueProgram p;
    p.cfg.flags.Set({CfgFlag::DefLinked, CfgFlag::UseListsKept});
    ScInst* load = ScInst::Create(IrOp::LoadConstant, &p.compiler);
    p.body->AppendInst(load);
    load->SetSrcUntypedLiteral(1, 6);
    p.Move()->SetSrcIntLiteral(1, 6);
    ScInst* untyped = load->GetOperandDef(1);
    ScInst* typed = LiteralRead(p.body->LastInst());
    // Saved before renumbering so that the check below can tell that typed literals keep their
    // pool numbers.
    const int32_t typedNumber = typed->DstNumber();

    p.cfg.RenumberUntypedLiterals();
    const int32_t reg = untyped->DstNumber();
    EXPECT_GE(reg, 0);
    EXPECT_EQ(typed->DstNumber(), typedNumber);
    EXPECT_TRUE(untyped->IsRoot());
    LiteralComponent address;
    // Renumbering also gives the load a second source, an integer constant equal to the register
    // chosen for the untyped literal. The two must agree, or the load would address a different
    // register.
    ASSERT_TRUE(load->GetSrcScalarConstant(2, kWriteAll, address));
    EXPECT_EQ(address, LiteralComponent::Int(static_cast<uint32_t>(reg)));
    EXPECT_EQ(load->GetOperandDef(1), untyped);
}

class ConstantQueries : public testing::Test {
protected:
    // Runs after the member initializers, so the move already exists when DefLinked is set, but
    // each test sets its literal afterwards. The program must stay declared before the move, which
    // is created from it.
    ConstantQueries() { p.cfg.flags.Set(CfgFlag::DefLinked); }

    ValueProgram p;
    ScInst* move = p.Move();
    LiteralComponent scalar;
};

TEST_F(ConstantQueries, OnlyFloatZeroesOfBothSignsAreOneConstant) {
    // As integers, x and y differ in their top bit and give no scalar, while x and z are both 0.
    // An empty channel set has no scalar to return.
    move->SetSrcIntLiteral(1, 0, kMinusZero, 0, 0);
    EXPECT_FALSE(move->GetSrcScalarConstant(1, "xy", scalar));
    EXPECT_TRUE(move->GetSrcScalarConstant(1, "xz", scalar));
    EXPECT_FALSE(move->GetSrcScalarConstant(1, kWriteNone, scalar));

    move->SetSrcFloatLiteral(1, 0.0f, -0.0f, 0.0f, 0.0f);
    // As floats the two zeroes are equal, and the scalar returned has the bits of x, positive
    // zero. The negative zero in y does not make the source negative either.
    ASSERT_TRUE(move->GetSrcScalarConstant(1, "xy", scalar));
    EXPECT_EQ(scalar.bits, 0u);
    EXPECT_TRUE(move->FirstSrcIsNonNegativeFloatLiteral());
}

TEST_F(ConstantQueries, ModifiersActOnTheSignOfTheDataSize) {
    move->SetSrcIntLiteral(1, 0x3C00, 1, 2, 0x80000003);
    // The nines stand in channels that are not asked for and must be ignored; the next check
    // includes x and fails on its nine.
    EXPECT_TRUE(move->SrcConstantEquals(1, "yz", LiteralVec4::FromBits(9, 1, 2, 9)));
    EXPECT_FALSE(move->SrcConstantEquals(1, "xy", LiteralVec4::FromBits(9, 1, 2, 9)));
    // No channel asked: nothing differs, and there is no scalar.
    EXPECT_TRUE(move->SrcConstantEquals(1, kWriteNone, LiteralVec4::FromBits(9, 9, 9, 9)));

    move->SetSrcAbs(1);
    move->SetSrcNegate(1);
    // Absolute value applies before negation, so the sign bit ends up set. With two bytes it is
    // bit 15, and 0x80000003 becomes 0x80008003 with its upper half untouched. With four bytes it
    // is bit 31. With eight bytes channels pair up and only the high words y and w carry a sign,
    // so x and z stay as they are.
    const std::pair<uint32_t, std::array<uint32_t, 4>> cases[] = {
        {2, {0xBC00, 0x8001, 0x8002, 0x80008003}},
        {4, {0x80003C00, 0x80000001, 0x80000002, 0x80000003}},
        {8, {0x3C00, 0x80000001, 2, 0x80000003}},
    };
    for (const auto& [dataSize, expected] : cases) {
        LiteralVec4 vec;
        ASSERT_TRUE(move->GetSrcConstantVector(1, kWriteAll, vec, false, dataSize));
        EXPECT_EQ(vec.bits, expected);
    }
}

// The expected value of a channel is looked up at that channel, wherever its swizzle points in the literal.
TEST_F(ConstantQueries, AnExpectedVectorIsComparedChannelByChannel) {
    move->SetSrcSwizzle(1, "x___");
    move->SetSrcIntLiteral(1, 5, 9, 0, 0);  // Held greatest first: x reads the literal's y.
    ASSERT_EQ(move->GetSrcSwizzle(1), Swizzle("y___"));
    LiteralVec4 onlyX;
    onlyX.Set(0, 5);
    EXPECT_TRUE(move->SrcConstantEquals(1, "x", onlyX));
    // The 5 is placed at y, exactly where the swizzle points in the literal. A lookup through the
    // swizzle would match it, so the false result shows that the channel itself is used.
    LiteralVec4 onlyY;
    onlyY.Set(1, 5);
    EXPECT_FALSE(move->SrcConstantEquals(1, "x", onlyY));
}

TEST_F(ConstantQueries, UntypedCodesAreNotConstants) {
    move->SetSrcUntypedLiteral(1, 5);
    LiteralVec4 vec;
    EXPECT_FALSE(move->GetSrcConstantVector(1, kWriteAll, vec));
    EXPECT_FALSE(move->GetSrcScalarConstant(1, kWriteAll, scalar));
}

// A shader-defined constant register, as the lowering hands it to the client's tables.
ScInst* ConstantDefinition(ValueProgram& p, OperandKind kind, int32_t number, int channel, LiteralComponent value) {
    ScInst* literal = ScInst::Create(IrOp::Literal, &p.compiler);
    literal->SetOperandNumKind(0, number, kind);
    literal->EditPayload().literal.Set(channel, value);
    p.body->AppendInst(literal);
    return literal;
}

TEST(ClientConstantTables, ComponentsOfARegisterShareARowAndAFullTableFailsTheCompile) {
    using enum OperandKind;
    const auto kFloat = LiteralComponent::Float;
    const auto kInt = LiteralComponent::Int;
    const std::tuple<OperandKind, LiteralComponent, ScStatus> cases[] = {
        {FloatConst, kFloat(2.0f), ScStatus::TooManyFloatConstants},
        {Literal, kFloat(2.0f), ScStatus::TooManyFloatConstants},
        {IntConst, kInt(3), ScStatus::TooManyIntConstants},
        {IntLiteral, kInt(3), ScStatus::TooManyIntConstants},
        {IntConst, kFloat(1.0f), ScStatus::TooManyIntConstants},
        {BoolConst, kInt(1), ScStatus::TooManyBoolConstants},
    };
    for (const auto& [kind, value, full] : cases) {
        // Without tables there is no capacity to exceed, so the third definition must also
        // succeed.
        for (const bool hasTable : {true, false}) {
            ValueProgram p;
            // Sized so that the first two definitions just fit: they share the single row, or take
            // one row each in the tables of two. Register 5 then needs a row that is not there.
            // The three register tables can point at the same array because each case records only
            // one kind.
            ScDefinedConstant defined[1];
            ScFloatImmediate immediates[2];
            ScDerivedConstant derived[2];
            if (hasTable) {
                p.compile.output.floatConstants.rows = p.compile.output.intConstants.rows =
                    p.compile.output.boolConstants.rows = defined;
                p.compile.output.floatImmediates.rows = immediates;
                p.compile.output.derivedConstants = derived;
            }
            const ScInst* first[] = {ConstantDefinition(p, kind, 4, 0, value),
                                     ConstantDefinition(p, kind, 4, 2, value)};
            const ScInst* third = ConstantDefinition(p, kind, 5, 0, value);
            EXPECT_EQ(p.compiler.RunGuarded([&] {
                for (const ScInst* literal : first) {
                    RecordInstLiterals(*literal);
                }
            }),
                      ScStatus::Ok)
                << NameOf(kind);
            // An integer register defined with a float value is the exception among the register
            // kinds: its components do not share a row.
            const bool sharesRow =
                kind == FloatConst || kind == BoolConst || (kind == IntConst && value.type == LiteralType::Int);
            if (hasTable && sharesRow) {
                EXPECT_EQ(defined[0].number, 4u);
                EXPECT_EQ(defined[0].value[2], kind == BoolConst ? 1u : value.bits) << NameOf(kind);
            }
            EXPECT_EQ(p.compiler.RunGuarded([&] { RecordInstLiterals(*third); }), hasTable ? full : ScStatus::Ok)
                << NameOf(kind) << " table " << hasTable;
        }
    }
}

// A boolean constant is true only for the bits 1.
TEST(ClientConstantTables, ABooleanConstantIsTrueOnlyForOne) {
    for (const uint32_t bits : {0u, 1u, 2u}) {
        ValueProgram p;
        ScDefinedConstant defined[1];
        p.compile.output.boolConstants.rows = defined;
        const ScInst* literal = ConstantDefinition(p, OperandKind::BoolConst, 3, 1, LiteralComponent::Int(bits));
        ASSERT_EQ(p.compiler.RunGuarded([&] { RecordInstLiterals(*literal); }), ScStatus::Ok);
        EXPECT_EQ(defined[0].number, 3u);
        // Channel 1 was defined, so the result is in value[1]. The bits 2 give 0, where a plain
        // nonzero test would give 1.
        EXPECT_EQ(defined[0].value[1], bits == 1 ? 1u : 0u) << bits;
    }
}

TEST(ClientConstantTables, APooledUntypedLiteralIsRecordedAsItsTwoHalves) {
    ValueProgram p;
    ScFloatImmediate immediates[4];
    p.compile.output.floatImmediates.rows = immediates;
    constexpr auto kUntyped = LiteralComponent::Untyped;
    constexpr auto kFloat = LiteralComponent::Float;
    // The pool leaves an untyped component out of the known ones; the client still loads it.
    ScInst* literal = p.cfg.valueTable->GetOrCreateLiteralInst(std::array{kFloat(2.0f), kUntyped(0xFFFE0003)}).inst;
    ASSERT_FALSE(literal->IsLiteralChannel(1));
    ASSERT_EQ(p.compiler.RunGuarded([&] { RecordInstLiterals(*literal); }), ScStatus::Ok);
    ASSERT_EQ(p.compile.output.floatImmediates.count, 2u);
    const ScFloatImmediate& halves = immediates[1];
    // The row field is unsigned, so a negative literal number is recorded wrapped around, -1 as
    // 0xFFFFFFFF.
    EXPECT_EQ(halves.number, static_cast<uint32_t>(literal->DstNumber()));
    EXPECT_EQ(halves.component, 1u);
    // The low half goes into the kind and the high half, read as a signed 16-bit number, into the
    // value: 0xFFFE0003 splits into 3 and 0xFFFE, which is -2.
    EXPECT_EQ(halves.kind, 3);
    EXPECT_EQ(halves.value, -2);
    EXPECT_EQ(immediates[0].kind, ScFloatImmediate::kFloat);
    EXPECT_EQ(immediates[0].value, std::bit_cast<int32_t>(2.0f));
}

}  // namespace
}  // namespace yub::sc
