#include <set>

#include "compiler/containers/keyed_multimap.h"
#include "compiler/ir/debug/print_ir.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using enum IlSelect;
using enum IlRegType;
using Vector = IrMachine::Vector;
namespace src = il::src_modifier;
namespace dst = il::dst_modifier;

constexpr uint32_t kOnes = 8;
constexpr uint32_t kIndexes = 9;

Vector Floats(float x, float y, float z, float w) {
    return std::bit_cast<Vector>(std::array{x, y, z, w});
}

IlSrcOperand R(uint32_t number) {
    return IlSrcOperand::Temp(number);
}

// A copy that goes through an action program.
IlInstruction Copy(const IlDstOperand& to, const IlSrcOperand& from) {
    return IlInstruction(IlOp::Select, to, {R(kOnes), from, from});
}

IlInstruction ToResult(const IlSrcOperand& from) {
    return Copy(IlDstOperand::Temp(0), from);
}

IlIndex Number(uint32_t number) {
    return IlIndex::Immediate(number);
}

// Held in a register, less the offset.
IlIndex Dynamic(uint32_t number, uint32_t offset) {
    return IlIndex::Relative(R(kIndexes).Replicated(static_cast<IlSelect>(number - offset)), offset);
}

// What r0 holds after the lines, when it held nines before them and r1 holds `input`.
Vector ResultOf(
    const IlLines& lines, const Vector& input = {}, ShaderStage stage = ShaderStage::Compute,
    const std::function<void(IrMachine&)>& prepare = [](IrMachine&) {}) {
    const Translation translation(lines, stage);
    if (translation.status != ScStatus::Ok) {
        throw std::runtime_error("the translation failed");
    }
    IrMachine machine(translation.Cfg());
    machine.SetTemp(0, Floats(9, 9, 9, 9));
    machine.SetTemp(1, input);
    machine.SetTemp(kOnes, {1, 1, 1, 1});
    machine.SetTemp(kIndexes, {0, 1, 2, 3});
    prepare(machine);
    machine.Run();
    return {machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)};
}

TEST(Operands, SourceModifiersApplyInOrder) {
    constexpr uint32_t kReversed = src::Selects(W, Z, Y, X);
    const std::pair<uint32_t, Vector> cases[] = {
        {src::Selects(W, Zero, X, One), Floats(4, 0, 0.5, 1)},
        {src::Replicate(One) | src::Negate(1), Floats(1, -1, 1, 1)},
        {kReversed | src::kInvert(true) | src::kTimesTwo(true), Floats(-6, 2, 6, 1)},
        {kReversed | src::kBias(true), Floats(3.5, -0.5, -2.5, 0)},
        {kReversed | src::kBias(true) | src::kTimesTwo(true), Floats(7, -1, -5, 0)},
        {kReversed | src::kSign(true), Floats(1, 0, -1, 1)},
        {src::Selects(W, X, Y, W) | src::kDivideBy(IlDivideBy::Z), Floats(-2, -0.25, -2, 4)},
        {src::Selects(Y, Y, W, W) | src::kAbs(true) | src::Negate(0) | src::Negate(3), Floats(-2, 2, 4, -4)},
        {src::Selects(Y, X, W, Y) | src::kNegateAll | src::kClamp(true), Floats(1, 0, 0, 1)},
    };
    for (const auto& [modifier, expected] : cases) {
        EXPECT_EQ(ResultOf({ToResult(R(1).WithModifier(modifier))}, Floats(0.5, -2, 0, 4)), expected)
            << std::hex << modifier;
    }
}

// The group id has three components, which the shader receives in a register: its w is never read, even where the
// selects ask for it.
TEST(Operands, ConstantSelectsOfTheGroupIdFillItsW) {
    const auto prepare = [](IrMachine& machine) { machine.Set(OperandKind::PhysicalReg, 1, {5, 6, 7, 8}); };
    const IlSrcOperand id(GroupId, 0);
    const std::pair<IlSrcOperand, Vector> cases[] = {
        {id.Swizzled(X, Y, Z, One), {5, 6, 7, std::bit_cast<uint32_t>(1.0f)}},
        {id.Swizzled(X, Y, Zero, W), {5, 6, 0, 0}},
        {id.Swizzled(Zero, Y, Y, X), {0, 6, 6, 0}},
    };
    for (const auto& [operand, expected] : cases) {
        EXPECT_EQ(ResultOf({ToResult(operand)}, {}, ShaderStage::Compute, prepare), expected);
    }
}

TEST(Operands, NegationFollowsTheTypeOfTheSource) {
    const IlSrcOperand partly = R(1).WithModifier(src::Selects(W, Z, Y, X) | src::Negate(1));
    EXPECT_EQ(ResultOf({IlInstruction(IlOp::NegI32, IlDstOperand::Temp(0), {partly})}, {1, 2, 3, 4}),
              (Vector{-4u, 3, -2u, -1u}));

    using Doubles = std::array<double, 2>;
    for (const int negated : {kChannelX, kChannelY}) {
        const IlSrcOperand value = R(1).WithModifier(src::kIdentity | src::Negate(negated));
        const IlInstruction copy(IlOp::SelectF64, IlDstOperand::Temp(0).Masked(0b0011), {R(kOnes), value, value});
        EXPECT_EQ(std::bit_cast<Doubles>(ResultOf({copy}, std::bit_cast<Vector>(Doubles{3, 5})))[0],
                  negated == kChannelY ? -3 : 3);
    }
}

// A 16-bit integer's absolute value is taken in its own width, before any negation.
TEST(Operands, AnAbsoluteValueOfASixteenBitIntegerIsTakenBeforeItsNegation) {
    const IlSrcOperand value = R(1).WithModifier(src::kIdentity | src::kAbs(true));
    const IlSrcOperand negated = R(1).WithModifier(src::kIdentity | src::kAbs(true) | src::Negate(1) | src::Negate(3));
    const Vector input = {0xfffd, 5, 0xfff8, 0};
    const Vector sums = ResultOf({IlInstruction(IlOp::AddI16, IlDstOperand::Temp(0), {value, value})}, input);
    const Vector mixed = ResultOf({IlInstruction(IlOp::AddI16, IlDstOperand::Temp(0), {negated, value})}, input);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(sums[c] & 0xffff, (Vector{6, 10, 16, 0}[c])) << c;
        EXPECT_EQ(mixed[c] & 0xffff, (Vector{6, 0, 16, 0}[c])) << c;
    }
}

TEST(Operands, DestinationModifiersReachRegistersAndArrays) {
    using Mode = IlWriteMode;
    constexpr uint32_t kSaturate = dst::kSaturate(true);
    const std::pair<uint32_t, Vector> cases[] = {
        {dst::WriteMask(0b1011) | kSaturate, Floats(0.25, 0, 9, 1)},
        {dst::WriteMask(0b1101) | kSaturate | dst::kScale(IlOutputScale::Times2), Floats(0.5, 9, 1, 1)},
        {dst::kWriteAll | dst::kScale(IlOutputScale::Quarter), Floats(0.0625, -0.5, 0.1875, 1)},
        {dst::WriteModes(Mode::Zero, Mode::Write, Mode::One, Mode::Keep), Floats(0, -2, 1, 9)},
    };
    const Vector input = Floats(0.25, -2, 0.75, 4);
    for (const auto& [modifier, expected] : cases) {
        EXPECT_EQ(ResultOf({Copy(IlDstOperand::Temp(0).WithModifier(modifier), R(1))}, input), expected);

        const IlLines throughArray = {
            IlDclIndexedTemp(2, 4),
            Copy(IlDstOperand(IndexedTemp, 2, Number(3)), R(0)),
            Copy(IlDstOperand(IndexedTemp, 2, Dynamic(3, 1)).WithModifier(modifier), R(1)),
            ToResult(IlSrcOperand(IndexedTemp, 2, Dynamic(3, 2))),
        };
        EXPECT_EQ(ResultOf(throughArray, input), expected);
    }
}

// What the modifier word asks of the result reaches the instruction that computes it: the scale as a power of two
// (codes past the last scale give none), the clamp, and the three mode fields as they stand. Scales that the target
// cannot apply to the instruction become a multiply before this, so only those it can are asked for here.
TEST(Operands, TheDestinationModifierWordReachesTheInstruction) {
    const auto scale = [](uint32_t code) { return dst::kScale(static_cast<IlOutputScale>(code)); };
    const struct {
        uint32_t modifier;
        int16_t shift;
        bool saturates;
        uint8_t fieldA, fieldB, fieldC;
    } cases[] = {
        {dst::kWriteAll | scale(2), 2, false, 0, 0, 0},
        {dst::kWriteAll | scale(4), -1, false, 0, 0, 0},
        {dst::kWriteAll | scale(9), 0, false, 0, 0, 0},
        {dst::kWriteAll | dst::kSaturate(true) | dst::kOutputFieldA(5) | dst::kOutputFieldB(2) | dst::kOutputFieldC(3),
         0, true, 5, 2, 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.modifier);
        const IlDstOperand to = IlDstOperand::Temp(0).WithModifier(test.modifier);
        const Translation translation({IlInstruction(IlOp::AddF32, to, {R(1), R(2)})});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> sums = translation.Find(IrOp::AddF32);
        const auto result = std::ranges::find_if(
            sums, [](const ScInst* sum) { return sum->DstKind() == OperandKind::Temp && sum->DstNumber() == 0; });
        ASSERT_NE(result, sums.end());
        EXPECT_EQ((*result)->outShift, test.shift);
        EXPECT_EQ((*result)->Saturates(), test.saturates);
        EXPECT_EQ((*result)->outRounding, test.fieldA);
        EXPECT_EQ((*result)->outDenormals, test.fieldB);
        EXPECT_EQ((*result)->outHalfOverflow, test.fieldC);
        EXPECT_EQ((*result)->writeMask, kWriteAll);
    }
}

// The cosine and the sine of w fill x and y; a modifier that goes through a temporary writes back those two alone.
TEST(Operands, ASineAndCosineWithModifiersWritesOnlyItsTwoChannels) {
    for (const uint32_t modifier :
         {dst::kWriteAll | dst::kSaturate(true), dst::kWriteAll | dst::kScale(IlOutputScale::Times2)}) {
        const IlInstruction sinCos(IlOp::SinCos, IlDstOperand::Temp(0).WithModifier(modifier), {R(1)});
        const float cosine = (modifier & dst::kSaturate(true)) ? 1 : 2;
        EXPECT_EQ(ResultOf({sinCos}, Floats(5, 5, 5, 0)), Floats(cosine, 0, 9, 9)) << std::hex << modifier;
    }
}

// A write of no channel of an array element stores nothing; a store of none would name a memory state that no
// instruction defines, and the array's next store would follow nothing.
TEST(Operands, AnArrayWriteOfNoChannelStoresNothing) {
    for (const uint32_t mask : {0u, 0b0100u}) {
        const Translation translation({IlDclIndexedTemp(2, 4), Copy(IlDstOperand(IndexedTemp, 2, Number(0)), R(0)),
                                       Copy(IlDstOperand(IndexedTemp, 2, Number(1)).Masked(mask), R(1)),
                                       Copy(IlDstOperand(IndexedTemp, 2, Number(2)), R(2)),
                                       ToResult(IlSrcOperand(IndexedTemp, 2, Dynamic(3, 1)))});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        EXPECT_EQ(translation.Find(IrOp::StoreIndexed).size(), mask == 0 ? 2u : 3u) << mask;
    }
}

TEST(Operands, AGeometryOutputStoresTheClampedResult) {
    const uint32_t modifiers[] = {dst::kWriteAll | dst::kSaturate(true),
                                  dst::kWriteAll | dst::kSaturate(true) | dst::kScale(IlOutputScale::Times2)};
    for (uint32_t modifier : modifiers) {
        const Translation translation({Copy(IlDstOperand(Output, 2).WithModifier(modifier), R(1))},
                                      ShaderStage::Geometry);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> stores = translation.Find(IrOp::StoreGeometryOutput);
        ASSERT_EQ(stores.size(), 1u);
        const ScInst* stored = stores[0]->Src(1).value->FirstDef();
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->Saturates()) << std::hex << modifier;
    }
}

TEST(Operands, ConstantBufferElements) {
    const auto prepare = [](IrMachine& machine) {
        machine.constants = [](int32_t buffer, uint32_t element, int c) { return 100 * buffer + 10 * element + c; };
    };
    const std::pair<IlSrcOperand, Vector> cases[] = {
        {IlSrcOperand(ConstBuffer, 3, Number(5)).Swizzled(W, X, X, Z), {353, 350, 350, 352}},
        {IlSrcOperand(ConstBuffer, 3, Dynamic(2, 0)), {320, 321, 322, 323}},
        {IlSrcOperand(ConstBuffer, 1, Dynamic(7, 4)), {170, 171, 172, 173}},
        // The object pointer of a class instance lives in a buffer of its own.
        {IlSrcOperand(This, 0, Number(2)), {409920, 409921, 409922, 409923}},
    };
    for (const auto& [operand, expected] : cases) {
        EXPECT_EQ(ResultOf({ToResult(operand)}, {}, ShaderStage::Compute, prepare), expected);
    }
}

// A load from a register file in memory keeps the number of the file it reads.
TEST(Operands, LoadsNoteTheFileTheyRead) {
    const struct {
        IlSrcOperand operand;
        IrOp load;
        int32_t number;
    } cases[] = {
        {IlSrcOperand(ConstBuffer, 3, Number(5)), IrOp::LoadConstant, 3},
        {IlSrcOperand(Global, 2, Number(5)), IrOp::LoadIndexed, 2},
        {IlSrcOperand(Persistent, 6, Dynamic(1, 0)), IrOp::LoadIndexed, 6},
    };
    for (const auto& test : cases) {
        const Translation translation({ToResult(test.operand)});
        ASSERT_EQ(translation.status, ScStatus::Ok) << test.number;
        const std::vector<const ScInst*> loads = translation.Find(test.load);
        ASSERT_FALSE(loads.empty());
        for (const ScInst* load : loads) {
            EXPECT_EQ(load->Payload().resource.number, test.number);
        }
    }
}

constexpr uint32_t kLoopCounter = il::index_token::kIsLoopCounter(true);

// The program of the lines, in which every operand token of the register reads its file at the index.
std::vector<uint32_t> IndexedBy(uint32_t index, const IlLines& lines, IlRegType type, uint32_t number) {
    std::vector<uint32_t> words = IlProgram(lines);
    const uint32_t token = il::operand::Token(type, number);
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == token) {
            il::operand::kAddressMode.Set(words[i], IlAddressMode::Indexed);
            words.insert(words.begin() + static_cast<ptrdiff_t>(i) + 1, index);
        }
    }
    return words;
}

// An output of the first stage indexed by the loop counter is written through a value of its own for each write,
// numbered in turn, that remembers the output it stands for. Another stage takes no such value.
TEST(Operands, AnIndexedOutputOfTheFirstStageTakesAValueOfItsOwn) {
    const IlLines lines = {IlInstruction(IlOp::AddF32, IlDstOperand(Output, 2), {R(1), R(2)}),
                           IlInstruction(IlOp::AddF32, IlDstOperand(Output, 3), {R(1), R(2)})};
    std::vector<uint32_t> program = IndexedBy(kLoopCounter, lines, Output, 2);
    const uint32_t second = il::operand::Token(Output, 3);
    const auto at = std::ranges::find(program, second);
    ASSERT_NE(at, program.end());
    il::operand::kAddressMode.Set(*at, IlAddressMode::Indexed);
    program.insert(at + 1, kLoopCounter);

    for (const ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Pixel}) {
        SCOPED_TRACE(static_cast<int>(stage));
        const Translation translation(program, stage, {});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> sums = translation.Find(IrOp::AddF32);
        ASSERT_EQ(sums.size(), 2u);
        if (stage != ShaderStage::Vertex) {
            for (const ScInst* sum : sums) {
                EXPECT_NE(sum->DstKind(), OperandKind::OutputLoopIndexed);
            }
            EXPECT_FALSE(translation.Cfg().io.ioFlags.Has(IoFlag::VaryingsLoopIndexed));
            continue;
        }
        EXPECT_TRUE(translation.Cfg().io.ioFlags.Has(IoFlag::VaryingsLoopIndexed));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(sums[i]->DstKind(), OperandKind::OutputLoopIndexed) << i;
            EXPECT_EQ(sums[i]->GetDst()->GetRegIndex(), 2 + i) << i;
        }
        EXPECT_EQ(sums[1]->DstNumber(), sums[0]->DstNumber() + 1);
    }
}

TEST(Operands, FloatConstantsComeFromTheirLiteralOrTheConstantFile) {
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    const IlLine definition = IlInstruction(IlOp::DefineConstant, IlDstOperand(ConstFloat, 2))
                                  .AddTrailingWords({bits(0.5f), bits(-3), bits(7), bits(2)});
    const auto prepare = [](IrMachine& machine) {
        machine.constants = [](int32_t, uint32_t element, int c) {
            return std::bit_cast<uint32_t>(-2.0f * element + c);
        };
    };
    const auto read = [&](uint32_t number) {
        const Translation translation({definition, ToResult(IlSrcOperand(ConstFloat, number))});
        if (translation.status != ScStatus::Ok) {
            throw std::runtime_error("the translation failed");
        }
        IrMachine machine(translation.Cfg());
        machine.SetTemp(kOnes, {1, 1, 1, 1});
        prepare(machine);
        machine.Run();
        return Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)};
    };
    EXPECT_EQ(read(2), Floats(0.5, -3, 7, 2));
    EXPECT_EQ(read(4095), Floats(-8190, -8189, -8188, -8187));
    EXPECT_EQ(read(1), Floats(-2, -1, 0, 1));

    EXPECT_EQ(Translation({ToResult(IlSrcOperand(ConstFloat, 4096))}).status, ScStatus::InvalidProgram);

    // At an address register, set from r1.y = 2.5, which a move rounds down unless it is asked to round: c[a0.y +
    // base].
    for (const uint32_t base : {0u, 5u}) {
        for (const bool rounds : {false, true}) {
            const uint32_t index = il::index_token::kRegister(0) | il::index_token::kComponent(1);
            IlInstruction move(IlOp::MovAddress, IlDstOperand(Address, 0), {R(1)});
            move.Control(rounds ? 1 : 0);
            const IlLines lines = {move, ToResult(IlSrcOperand(ConstFloat, base))};
            const Translation translation(IndexedBy(index, lines, ConstFloat, base), ShaderStage::Compute, {});
            ASSERT_EQ(translation.status, ScStatus::Ok);
            IrMachine machine(translation.Cfg());
            machine.SetTemp(kOnes, {1, 1, 1, 1});
            machine.SetTemp(1, Floats(9, 2.5, 9, 9));
            prepare(machine);
            machine.Run();
            const uint32_t element = base + (rounds ? 3 : 2);
            EXPECT_EQ(machine.Temp(0, 1), std::bit_cast<uint32_t>(-2.0f * static_cast<float>(element) + 1))
                << base << rounds;
        }
    }
}

// Under the option, the first eight constants read directly are clamped to -1..1, unless the constant cache is on;
// an indexed read never is. Each read loads anew.
TEST(Operands, TheFirstEightConstantsReadDirectlyAreClamped) {
    const uint32_t index = il::index_token::kRegister(0) | il::index_token::kComponent(0);
    const IlLine setAddress = IlInstruction(IlOp::MovAddress, IlDstOperand(Address, 0), {R(1)});
    // The copy reads the constant twice.
    const auto twice = [](uint32_t number) { return IlProgram({ToResult(IlSrcOperand(ConstFloat, number))}); };
    const struct {
        std::vector<uint32_t> program;
        std::initializer_list<Option> options;
        size_t clamps;
    } cases[] = {
        {twice(7), {Option::ClampFirstConstants}, 2},
        {twice(0), {Option::ClampFirstConstants}, 2},
        {twice(8), {Option::ClampFirstConstants}, 0},
        {twice(7), {}, 0},
        {twice(7), {Option::ClampFirstConstants, Option::UseConstantCache}, 0},
        {IndexedBy(index, {setAddress, ToResult(IlSrcOperand(ConstFloat, 0))}, ConstFloat, 0),
         {Option::ClampFirstConstants},
         0},
    };
    for (const auto& test : cases) {
        const Translation translation(std::span<const uint32_t>(test.program), ShaderStage::Compute, {}, {}, {}, 15,
                                      [&](ScCompiler& compiler) {
                                          for (Option option : test.options) {
                                              compiler.SetSupportedFlag(option);
                                              compiler.SetEnabledFlag(option);
                                          }
                                      });
        ASSERT_EQ(translation.status, ScStatus::Ok);
        EXPECT_EQ(translation.Find(IrOp::LoadConstant).size(), 2u) << &test - cases;
        EXPECT_EQ(translation.Find(IrOp::MinLegacyF32).size(), test.clamps) << &test - cases;
        EXPECT_EQ(translation.Find(IrOp::MaxLegacyF32).size(), test.clamps) << &test - cases;
    }
}

// A vertex shader keeps its inputs in one array that every indexed read shares; the other stages read registers by
// an index.
TEST(Operands, IndexedInputsOfAVertexShaderShareOneArray) {
    const IlLines lines = {
        IlInstruction(IlOp::Select, IlDstOperand::Temp(0),
                      {R(kOnes), IlSrcOperand(Input, 0, Dynamic(1, 1)), IlSrcOperand(Input, 0, Dynamic(2, 0))})};
    const Translation vertex(lines, ShaderStage::Vertex);
    ASSERT_EQ(vertex.status, ScStatus::Ok);
    const std::vector<const ScInst*> reads = vertex.Find(IrOp::LoadIndexed);
    ASSERT_EQ(reads.size(), 2u);
    for (const ScInst* read : reads) {
        EXPECT_EQ(read->Src(1).kind, OperandKind::Scratch);
        EXPECT_EQ(read->Src(1).number, vertex.Cfg().inputScratchBuffer);
    }

    const Translation pixel(lines, ShaderStage::Pixel);
    ASSERT_EQ(pixel.status, ScStatus::Ok);
    EXPECT_TRUE(pixel.Find(IrOp::LoadIndexed).empty());
    EXPECT_LT(pixel.Cfg().inputScratchBuffer, 0);
    std::set<int32_t> elements;
    for (const ScInst* project : pixel.Find(IrOp::Project)) {
        if (project->Dst().kind == OperandKind::TempIndexed) {
            elements.insert(project->Dst().number);
        }
    }
    EXPECT_EQ(elements.size(), 2u);
}

// A vertex or domain output written through an index goes through a temporary into the indexed outputs, at the
// index plus the offset. Were the named output register written instead, the earlier write to it would be lost.
TEST(Operands, IndexedOutputWritesLeaveTheNamedOutputAlone) {
    for (uint32_t offset : {0u, 1u}) {
        const IlLines lines = {IlDclOutput(IlDstOperand(Output, 0)), IlDclOutput(IlDstOperand(Output, 1)),
                               IlDclIndexRange(Output, 0, 1), Copy(IlDstOperand(Output, offset), R(1)),
                               Copy(IlDstOperand(Output, offset, Dynamic(1 + offset, offset)), R(2))};
        for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Domain}) {
            SCOPED_TRACE(std::to_string(offset) + (stage == ShaderStage::Vertex ? " vertex" : " domain"));
            const Translation translation(lines, stage);
            ASSERT_EQ(translation.status, ScStatus::Ok);
            EXPECT_TRUE(translation.Cfg().io.ioFlags.Has(IoFlag::VaryingsIndexed));
            std::vector<const ScInst*> indexed;
            for (const ScInst* move : translation.Find(IrOp::Mov)) {
                if (move->DstKind() == OperandKind::OutputIndexed) {
                    indexed.push_back(move);
                }
            }
            ASSERT_EQ(indexed.size(), 1u) << PrintIr(translation.Cfg());
            const ScInst& ori = *indexed[0];
            const ScInst* project = ori.Src(2).value->FirstDef();
            ASSERT_TRUE(project && project->Is(IrOp::Project) && project->DstKind() == OperandKind::TempIndexed);
            // The index is the register's channel plus the offset, when there is one.
            const ScInst* index = project->Src(1).value->FirstDef();
            while (index && index->Is(IrOp::Mov) && index->Src(1).kind == OperandKind::Temp &&
                   index->Src(1).number != static_cast<int32_t>(kIndexes)) {
                index = index->Src(1).value->FirstDef();
            }
            ASSERT_NE(index, nullptr);
            EXPECT_EQ(index->Is(IrOp::AddI32), offset != 0) << PrintIr(*index);

            // The named output's export still reads the first write, of r1, and nothing else writes what it reads;
            // the indexed write's data is r2's.
            const ScInst* exported = nullptr;
            for (const ScInst* exportInst : translation.Find(IrOp::Export)) {
                if (exportInst->Dst().number == static_cast<int32_t>(offset)) {
                    EXPECT_EQ(exportInst->Src(1).value->DefCount(), 1u);
                    exported = exportInst->Src(1).value->FirstDef();
                }
            }
            ASSERT_NE(exported, nullptr);
            EXPECT_EQ(exported->Src(2).number, 1);
            EXPECT_NE(exported->Src(1).value, ori.Src(1).value);
            const ScInst* data = ori.Src(1).value->FirstDef();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->Src(2).number, 2);
        }
    }
}

// Each read through the loop counter is a value of its own, defined where the counter changes: in the header of the
// innermost loop, or before the instruction outside every loop.
TEST(Operands, ReadsAtTheLoopCounterAreDefinedByTheirLoop) {
    constexpr uint32_t kBase = 5;
    const IlInstruction read = ToResult(IlSrcOperand(ConstFloat, kBase));
    for (const bool inLoop : {true, false}) {
        const IlLines lines = inLoop ? IlLines{IlOp::Loop, read, IlOp::Break, IlOp::EndLoop} : IlLines{read};
        const std::vector<uint32_t> program = IndexedBy(kLoopCounter, lines, ConstFloat, kBase);
        const Translation translation(program, ShaderStage::Compute, {});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> defs = translation.Find(IrOp::LoopIndex);
        ASSERT_EQ(defs.size(), 2u);
        std::set<int32_t> numbers;
        for (const ScInst* def : defs) {
            EXPECT_EQ(def->Dst().kind, OperandKind::ConstLoopIndexed);
            EXPECT_EQ(def->Src(1).kind, OperandKind::LoopCounter);
            numbers.insert(def->Dst().number);
            const auto* loop = def->block->As<ScLoopHeader>();
            EXPECT_EQ(loop != nullptr, inLoop);
            if (loop) {
                EXPECT_TRUE(loop->hasConstCount);
            }
        }
        EXPECT_EQ(numbers, (std::set<int32_t>{1, 2}));
        EXPECT_EQ(translation.Cfg().HasFlag(CfgFlag::LoopIndexOutsideLoop), !inLoop);
        const ScInst* select = translation.Find(IrOp::SelectEqI32).at(0);
        EXPECT_EQ(select->Src(2).kind, OperandKind::ConstLoopIndexed);
        EXPECT_EQ(select->Src(3).kind, OperandKind::ConstLoopIndexed);
    }

    // An array is read through a load at the access (which the target may want copied first).
    const IlLines array = {IlDclIndexedTemp(2, 4), IlOp::Loop, ToResult(IlSrcOperand(IndexedTemp, 2)), IlOp::Break,
                           IlOp::EndLoop};
    const Translation arrayRead(IndexedBy(kLoopCounter, array, IndexedTemp, 2), ShaderStage::Compute, {});
    ASSERT_EQ(arrayRead.status, ScStatus::Ok);
    const std::vector<const ScInst*> loads = arrayRead.Find(IrOp::LoadIndexed);
    ASSERT_EQ(loads.size(), 2u);
    for (const ScInst* load : loads) {
        EXPECT_EQ(load->Src(1).kind, OperandKind::Scratch);
        EXPECT_EQ(load->Src(1).number, 2);
    }
    const std::vector<const ScInst*> accesses = arrayRead.Find(IrOp::LoopIndex);
    EXPECT_EQ(accesses.size(), 2u);
    for (const ScInst* def : accesses) {
        EXPECT_EQ(def->Dst().kind, OperandKind::TempLoopIndexed);
        EXPECT_NE(def->block->As<ScLoopHeader>(), nullptr);
    }

    // Only some files can be read at the loop counter, and only the float constants at an address register.
    const IlLines constantBuffer = {IlOp::Loop, ToResult(IlSrcOperand(ConstBuffer, 2)), IlOp::Break, IlOp::EndLoop};
    EXPECT_EQ(Translation(IndexedBy(kLoopCounter, constantBuffer, ConstBuffer, 2), ShaderStage::Compute, {}).status,
              ScStatus::Unsupported);
    const uint32_t addressRegister = il::index_token::kRegister(0);
    EXPECT_EQ(Translation(IndexedBy(addressRegister, {ToResult(R(3))}, Temp, 3), ShaderStage::Compute, {}).status,
              ScStatus::BadRelativeAddress);
}

TEST(Operands, GeometryInputsAreTheSameHoweverTheyAreIndexed) {
    // The offset of vertex v is v + 1, and a register takes 256 dwords.
    const auto prepare = [](IrMachine& machine) {
        machine.Set(OperandKind::PhysicalReg, 0, {1, 2, 0, 3});
        machine.Set(OperandKind::PhysicalReg, 1, {4, 5, 6, 0});
        machine.ring = [](uint32_t offset, int32_t reg, int c) { return offset + 256 * reg + 64 * c; };
    };
    for (const IlIndex& vertex : {Number(4), Dynamic(4, 1)}) {
        for (const IlIndex& reg : {Number(3), Dynamic(3, 0), Dynamic(3, 2)}) {
            const IlLines lines = {IlDclInputPrimitive(IlInputPrimitive::TriangleAdjacency),
                                   ToResult(IlSrcOperand::PerVertex(Input, vertex, reg))};
            EXPECT_EQ(ResultOf(lines, {}, ShaderStage::Geometry, prepare), (Vector{773, 837, 901, 965}));
        }
    }
}

// Runs a geometry shader's translation over the vertex offsets of the test above, with the geometry stage's instance
// id in the last channel of the second register, and gives what it leaves in temporary 0.
Vector RunWithInstanceId(const Translation& translation, uint32_t instance) {
    IrMachine machine(translation.Cfg());
    machine.SetTemp(0, Floats(9, 9, 9, 9));
    machine.SetTemp(kOnes, {1, 1, 1, 1});
    machine.SetTemp(kIndexes, {0, 1, 2, 3});
    machine.Set(OperandKind::PhysicalReg, 0, {1, 2, 0, 3});
    machine.Set(OperandKind::PhysicalReg, 1, {4, 5, 6, instance});
    machine.ring = [](uint32_t offset, int32_t reg, int ch) { return offset + 256 * reg + 64 * ch; };
    machine.Run();
    return Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)};
}

// A read of the special input register at a direct vertex also takes the instance id, in the channels of the mask;
// another register, or an index that a register holds, reads the ring alone.
TEST(Operands, ReadsOfTheSpecialInputRegisterTakeTheInstanceIdInTheMaskedChannels) {
    constexpr uint32_t kInstance = 77;
    struct Case {
        IlIndex vertex;
        IlIndex reg;
        int32_t special;
        Vector expected;
    } const cases[] = {
        {Number(4), Number(3), 3, {773, kInstance, 901, kInstance}},
        {Number(4), Number(3), 2, {773, 837, 901, 965}},
        {Number(4), Dynamic(3, 0), 3, {773, 837, 901, 965}},
        {Dynamic(4, 1), Number(3), 3, {773, 837, 901, 965}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.special);
        const Translation translation(IlProgram({IlDclInputPrimitive(IlInputPrimitive::TriangleAdjacency),
                                                 ToResult(IlSrcOperand::PerVertex(Input, c.vertex, c.reg))}),
                                      ShaderStage::Geometry, {}, {}, {}, 15, {}, [&](IlTranslator& t) {
                                          t.specialInputReg = c.special;
                                          t.defaultMask = "yw";
                                      });
        ASSERT_EQ(translation.status, ScStatus::Ok);
        EXPECT_EQ(RunWithInstanceId(translation, kInstance), c.expected);
    }
}

// A geometry shader's input register declared as the instance id holds what the stage before wrote for each vertex:
// the declaration does not make it the special register, so a direct read takes the ring's value in every channel,
// the same as a read through an index, whichever channels the declaration writes.
TEST(Operands, AnInstanceIdInputOfAVertexKeepsTheValueOfTheStageBefore) {
    constexpr uint32_t kInstance = 77;
    for (const uint32_t mask : {0b0001u, 0b0110u, 0b1000u, 0u}) {
        SCOPED_TRACE(mask);
        const Translation translation(
            IlProgram({IlDclInputPrimitive(IlInputPrimitive::TriangleAdjacency),
                       IlDclInput(IlDstOperand::PerVertex(Input, 0, 3).Masked(mask), IlUsage::InstanceId),
                       ToResult(IlSrcOperand::PerVertex(Input, Number(4), Number(3)))}),
            ShaderStage::Geometry, {});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        EXPECT_EQ(RunWithInstanceId(translation, kInstance), (Vector{773, 837, 901, 965}));
    }
}

TEST(Operands, ControlPointInputsFollowTheRingLayoutOfTheTarget) {
    constexpr uint32_t kStride = 48, kFirst = 62;
    struct Form {
        uint32_t generation;
        FlagSet<ShaderFlag> flags;
        std::function<uint32_t(uint32_t, uint32_t)> offset;  // Of control point p and register r, in dwords.
    };
    // The control points of a patch follow each other, or are the lanes of the wave that wrote them; the first two
    // lie in one wave, and the third in the next, after all the other channels of the first.
    const auto packed = [](uint32_t point, uint32_t reg) { return kFirst + point * kStride / 4 + reg * 4; };
    const auto lanes = [](uint32_t point, uint32_t reg) {
        const uint32_t lane = kFirst + point;
        return lane + (lane >> 6 == kFirst >> 6 ? 0 : (kStride - 4) << 4) + reg * 256;
    };
    const Form forms[] = {{15, {}, lanes}, {15, ShaderFlag::OnChipGeometry, packed}, {5, {}, packed}};
    for (const Form& form : forms) {
        for (uint32_t point : {1u, 2u}) {
            for (const auto& [pointIndex, regIndex] :
                 {std::pair{Number(point), Number(3)}, std::pair{Dynamic(point, 1), Dynamic(3, 1)}}) {
                const std::vector<uint32_t> program =
                    IlProgram({IlDclInputPrimitive(PatchPrimitive(3)),
                               ToResult(IlSrcOperand::PerVertex(Input, pointIndex, regIndex))});
                const Translation translation(std::span<const uint32_t>(program), ShaderStage::Geometry, {}, form.flags,
                                              {}, form.generation);
                ASSERT_EQ(translation.status, ScStatus::Ok);
                IrMachine machine(translation.Cfg());
                machine.SetTemp(0, Floats(9, 9, 9, 9));
                machine.SetTemp(kOnes, {1, 1, 1, 1});
                machine.SetTemp(kIndexes, {0, 1, 2, 3});
                machine.Set(OperandKind::PhysicalReg, 0, {kFirst, 0, 0, 0});
                machine.constants = [](int32_t, uint32_t element, int c) {
                    return element == 0 && c == 0 ? kStride : 0;
                };
                machine.ring = [](uint32_t offset, int32_t reg, int c) { return 4 * (offset + reg) + c; };
                machine.Run();
                const uint32_t at = 4 * form.offset(point, 3);
                EXPECT_EQ((Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)}),
                          (Vector{at, at + 1, at + 2, at + 3}))
                    << "generation " << form.generation << ", control point " << point;
            }
        }
    }
}

TEST(Operands, DomainShaderFindsTheDataOfItsPatch) {
    constexpr uint32_t kPatch = 2, kInputStride = 48, kStride = 64, kCpBytes = 256, kCpBase = 1024;
    constexpr uint32_t kPatchBytes = 96, kPatchBase = 4096;
    // Each word of the data share holds its own address.
    const auto prepare = [](IrMachine& machine) {
        machine.Set(OperandKind::PhysicalReg, 0, {0, 0, kPatch, 0});
        machine.constants = [](int32_t, uint32_t element, int c) {
            constexpr uint32_t kParams[2][4] = {{kInputStride, kStride, 8, kCpBase},
                                                {kPatchBytes, kPatchBase, kCpBytes}};
            return kParams[element][c];
        };
        for (uint32_t address = 0; address < 2 * kPatchBase; address += 4) {
            machine.lds[address] = address;
        }
    };
    constexpr uint32_t kPointAddress = kCpBase + kPatch * kCpBytes + 3 * kStride + 2 * 16;
    constexpr uint32_t kConstantAddress = kPatchBase + kPatch * kPatchBytes + 5 * 16;
    const std::pair<IlSrcOperand, uint32_t> cases[] = {
        {IlSrcOperand::PerVertex(InputControlPoint, Number(3), Number(2)), kPointAddress},
        {IlSrcOperand::PerVertex(InputControlPoint, Dynamic(3, 1), Dynamic(2, 1)), kPointAddress},
        {IlSrcOperand(PatchConstant, 5), kConstantAddress},
        {IlSrcOperand(PatchConstant, 0, Dynamic(5, 4)), kConstantAddress},
    };
    for (const auto& [operand, address] : cases) {
        EXPECT_EQ(ResultOf({ToResult(operand)}, {}, ShaderStage::Domain, prepare),
                  (Vector{address, address + 4, address + 8, address + 12}));
    }
}

// The notes that the reads of control points, patch constants and vertices leave for the addresses to be put right
// later: kind, above the limit, the two indexes and the channels.
using ReadNote = std::tuple<uint32_t, bool, int32_t, int32_t, uint32_t>;

std::vector<ReadNote> NotesOfReads(const Translation& translation) {
    std::set<uint32_t> reads;
    for (IrOp opcode : {IrOp::LdsRead, IrOp::LoadIndexed, IrOp::LoadStageInput}) {
        for (const ScInst* inst : translation.Find(opcode)) {
            reads.insert(inst->id);
        }
    }
    std::vector<ReadNote> notes;
    for (const auto& [id, record] : *translation.Cfg().instRecords) {
        if (reads.contains(id)) {
            notes.emplace_back(record.kind, record.aboveLimit, record.first, record.second, record.value);
        }
    }
    return notes;
}

std::vector<ReadNote> PerChannel(uint32_t kind, bool aboveLimit, int32_t first, int32_t second) {
    std::vector<ReadNote> notes;
    for (int c : kAllChannels) {
        notes.emplace_back(kind, aboveLimit, first, second, 1u << c);
    }
    return notes;
}

TEST(Operands, ReadsOfPatchesAndVerticesNoteWhatTheyRead) {
    // Each operand is read once.
    const auto move = [](const IlSrcOperand& from) { return IlInstruction(IlOp::Mov, IlDstOperand::Temp(0), {from}); };
    const IlLine point = move(IlSrcOperand::PerVertex(InputControlPoint, Number(2), Number(3)));
    const IlLine pointFromRegisters = move(IlSrcOperand::PerVertex(InputControlPoint, Dynamic(2, 1), Dynamic(3, 1)));
    const IlLine constant = move(IlSrcOperand(PatchConstant, 5));
    const IlLine phaseInput = move(IlSrcOperand::PerVertex(Input, Number(1), Number(2)));
    const FlagSet<ShaderFlag> inMemory = ShaderFlag::OffChipTessellation;
    const IlLine triangles = IlDclInputPrimitive(IlInputPrimitive::Triangle);
    const struct {
        IlLines lines;
        ShaderStage stage;
        FlagSet<ShaderFlag> flags;
        std::vector<ReadNote> notes;
    } cases[] = {
        // In the data share every channel is read, and noted, on its own, whatever the operand reads.
        {{point}, ShaderStage::Domain, {}, PerChannel(1, false, 2, 3)},
        {{pointFromRegisters}, ShaderStage::Domain, {}, PerChannel(1, true, 32, 32)},
        {{constant}, ShaderStage::Domain, {}, PerChannel(0, false, 5, 0)},
        {{IlOp::ForkPhase, constant, IlOp::EndPhase}, ShaderStage::Hull, {}, PerChannel(0, false, 5, 0)},
        {{IlDclInputControlPoints(3), IlOp::ControlPointPhase, phaseInput, IlOp::EndPhase},
         ShaderStage::Hull,
         {},
         PerChannel(2, false, 1, 2)},
        // In memory one read takes the channels that the operand reads; the hull stage notes none of its own.
        {{point}, ShaderStage::Domain, inMemory, {{1, false, 2, 3, 0xF}}},
        {{constant}, ShaderStage::Domain, inMemory, {{0, false, 5, 0, 0xF}}},
        {{IlOp::ForkPhase, constant, IlOp::EndPhase}, ShaderStage::Hull, inMemory, {}},
        // A vertex of a geometry shader's primitive; an index from a register, or of 32 or more, is above the limit.
        {{triangles, move(IlSrcOperand::PerVertex(Input, Number(2), Number(5)))},
         ShaderStage::Geometry,
         {},
         {{3, false, 2, 5, 0xF}}},
        {{triangles, move(IlSrcOperand::PerVertex(Input, Number(1), Number(40)))},
         ShaderStage::Geometry,
         {},
         {{3, true, 1, 40, 0xF}}},
        {{triangles, move(IlSrcOperand::PerVertex(Input, Dynamic(2, 1), Number(5)))},
         ShaderStage::Geometry,
         {},
         {{3, true, 32, 5, 0xF}}},
    };
    for (const auto& test : cases) {
        const std::vector<uint32_t> program = IlProgram(test.lines);
        const Translation translation(std::span<const uint32_t>(program), test.stage, {}, test.flags);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        EXPECT_EQ(NotesOfReads(translation), test.notes)
            << "stage " << ToUnderlying(test.stage) << (test.flags.Empty() ? "" : ", in memory");
    }
}

TEST(Operands, RegistersThatDoNotExistGiveAStatus) {
    const IlLine triangle = IlDclInputPrimitive(IlInputPrimitive::Triangle);
    const std::pair<IlLines, ScStatus> cases[] = {
        {{ToResult(IlSrcOperand::Literal(4))}, ScStatus::UndeclaredLiteral},
        {{ToResult(IlSrcOperand(IndexedTemp, 1, Number(0)))}, ScStatus::InvalidProgram},
        {{Copy(IlDstOperand(IndexedTemp, 1, Number(0)), R(1))}, ScStatus::InvalidProgram},
        {{triangle, ToResult(IlSrcOperand::PerVertex(Input, Number(6), Number(0)))}, ScStatus::InvalidProgram},
        {{ToResult(IlSrcOperand::PerVertex(Input, Dynamic(1, 0), Number(0)))}, ScStatus::InvalidProgram},
        {{ToResult(IlSrcOperand(PatchConstant, 0))}, ScStatus::Unsupported},
        {{ToResult(R(1).WithModifier(src::kSelectMask))}, ScStatus::InvalidProgram},
    };
    for (const auto& [lines, status] : cases) {
        EXPECT_EQ(Translation(lines, ShaderStage::Geometry).status, status);
    }
}

// The system-input registers are those that the hardware loads with a stage's ring offsets and patch indices, the
// barycentric and quad id registers those that it loads with the coordinates and index of a surface patch, and the
// domain location register the one that a domain wave is given its point in; the primitive id register is loaded in
// the stages before the rasteriser. A pixel shader's registers hold what its inputs declare, so it has none of them to
// name: its primitive id is an input that it declares.
TEST(Operands, OnlyAPixelShaderHasNoSystemInputOrSurfaceRegisters) {
    for (IlRegType type : {SystemInput, Barycentric, QuadId, DomainLocation, PrimitiveId}) {
        for (ShaderStage stage : {ShaderStage::Geometry, ShaderStage::Hull, ShaderStage::Domain, ShaderStage::Pixel}) {
            const Translation translation({ToResult(IlSrcOperand(type, 1))}, stage);
            EXPECT_EQ(translation.status, stage == ShaderStage::Pixel ? ScStatus::Unsupported : ScStatus::Ok)
                << ToUnderlying(type) << " in stage " << ToUnderlying(stage);
        }
    }
}

// A hull shader stores its outputs to memory: the registers of the parameters that a stage before the rasteriser
// exports are refused there, read or written, and stay in the stages that export them.
TEST(Operands, AHullShaderHasNoExportedParameters) {
    for (IlRegType type : {VertexOutput, Fog, TexCoord, PrimaryColor, SecondaryColor, PixelInput, Interpolant}) {
        for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Domain, ShaderStage::Hull}) {
            const bool refused = stage == ShaderStage::Hull;
            const ScStatus expected = refused ? ScStatus::Unsupported : ScStatus::Ok;
            EXPECT_EQ(Translation({Copy(IlDstOperand(type, 1), R(1))}, stage).status, expected)
                << "writing " << +ToUnderlying(type) << " in stage " << ToUnderlying(stage);
            if (refused) {
                EXPECT_EQ(Translation({ToResult(IlSrcOperand(type, 1))}, stage).status, expected)
                    << "reading " << +ToUnderlying(type);
            }
        }
    }
}

// The thread and group ids are what a compute wave is given in its first vector registers. The waves of the other
// stages find their own inputs there, or nothing the hardware loads: for them every id reads 0.
TEST(Operands, ThreadAndGroupIdsOutsideComputeAreZero) {
    const auto prepare = [](IrMachine& machine) {
        machine.Set(OperandKind::PhysicalReg, 0, {1, 2, 3, 4});
        machine.Set(OperandKind::PhysicalReg, 1, {5, 6, 7, 8});
    };
    for (IlRegType type : {ThreadIdInGroup, ThreadIdInGroupFlat, ThreadId, ThreadIdFlat, GroupId, GroupIdFlat}) {
        for (ShaderStage stage :
             {ShaderStage::Vertex, ShaderStage::Geometry, ShaderStage::Hull, ShaderStage::Domain, ShaderStage::Pixel}) {
            EXPECT_EQ(ResultOf({ToResult(IlSrcOperand(type, 0))}, {}, stage, prepare), (Vector{0, 0, 0, 0}))
                << ToUnderlying(type) << " in stage " << ToUnderlying(stage);
        }
    }
    EXPECT_EQ(ResultOf({ToResult(IlSrcOperand(GroupId, 0).Swizzled(X, Y, Z, Z))}, {}, ShaderStage::Compute, prepare),
              (Vector{5, 6, 7, 7}));
}

// A read of a constant buffer notes which buffers the shader reads: one named directly, or every buffer of the
// application when an index picks it, which the machine targets then read through the buffer selector and the VLIW
// targets set through the address register first.
TEST(Operands, ConstantBufferReadsNoteTheBuffersThatMayBeRead) {
    const struct {
        IlSrcOperand operand;
        uint32_t generation;
        uint32_t buffers;
        std::vector<IrOp> ops;
    } cases[] = {
        {IlSrcOperand(ConstBuffer, 3, Number(5)), 15, 1u << 3, {IrOp::LoadConstant}},
        {IlSrcOperand::InRange(ConstBuffer, 3, IlIndex(), Number(5)), 15, 1u << 3, {IrOp::LoadConstant}},
        {IlSrcOperand::InRange(ConstBuffer, 0, Dynamic(2, 0), Number(5)),
         15,
         0x7fff,
         {IrOp::SetBufferIndex, IrOp::LoadConstant}},
        {IlSrcOperand::InRange(ConstBuffer, 0, Dynamic(2, 0), Number(5)),
         5,
         0x7fff,
         {IrOp::Project, IrOp::SetBufferIndex, IrOp::LoadConstant}},
    };
    for (const auto& test : cases) {
        const Translation translation({ToResult(test.operand)}, ShaderStage::Compute, {}, test.generation);
        ASSERT_EQ(translation.status, ScStatus::Ok) << &test - cases;
        EXPECT_EQ(translation.Cfg().compiler.Usage().constantBuffers, test.buffers) << &test - cases;
        std::vector<IrOp> ops;
        const ScInst* load = nullptr;
        for (const ScBlock* block : translation.Cfg().Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::SetBufferIndex) || inst->Is(IrOp::LoadConstant) ||
                    (inst->Is(IrOp::Project) && inst->Dst().kind == OperandKind::AddressReg)) {
                    ops.push_back(inst->Opcode());
                    load = inst->Is(IrOp::LoadConstant) ? inst : load;
                }
            }
        }
        // The copy reads its source twice.
        std::vector<IrOp> expected = test.ops;
        expected.insert(expected.end(), test.ops.begin(), test.ops.end());
        EXPECT_EQ(ops, expected) << &test - cases;
        ASSERT_NE(load, nullptr);
        const bool selected = test.ops.size() > 1;
        EXPECT_EQ(load->Src(1).kind, selected ? OperandKind::ControlFlowIndex : OperandKind::ConstBuffer);
        EXPECT_EQ(load->Src(1).number, selected ? 1 : 3);
    }
}

}  // namespace
}  // namespace yub::test
