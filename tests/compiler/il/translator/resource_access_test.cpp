#include <memory>
#include <optional>
#include <vector>

#include "compiler/ir/opcodes/op_sets.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using Vector = IrMachine::Vector;
using Floats = std::array<float, 4>;
namespace sample = il::sample;
namespace uav = il::memory::uav_flags;

constexpr uint32_t kResource = 3;
const IlDstOperand kResult = IlDstOperand::Temp(0);

IlSrcOperand R(uint32_t number) {
    return IlSrcOperand::Temp(number);
}

// An instruction whose sources are r1, r2, ...; `words` are its control words.
class Access : public IlInstruction {
public:
    Access(IlOp op, uint32_t tokenBits, std::vector<uint32_t> words = {}, const IlDstOperand& dst = kResult)
        : IlInstruction(op, GetIlOpShape(op).dstCount ? std::optional(dst) : std::nullopt), words_(std::move(words)) {
        Set(BitField<16, 16>(), tokenBits >> 16 | kResource);
        for (uint32_t i = 0; i < il::SourceCount(Token(), IlRegType::Temp); ++i) {
            AddSource(R(i + 1));
        }
    }

private:
    void EmitExtraWords(IlTokenVector& out) const override {
        for (uint32_t word : words_) {
            out.Append(word);
        }
    }

    std::vector<uint32_t> words_;
};

IlInstruction Declare(IlDimension dimension) {
    return IlDclResource(kResource, dimension, {IlFormat::Float, IlFormat::Float, IlFormat::Float, IlFormat::Float});
}

// Runs a program with one access, whose result is 10, 11, 12, 13, and keeps what the access read.
struct AccessRun {
    AccessRun(const IlLines& lines, const std::vector<Floats>& inputs, std::initializer_list<Option> options = {},
              uint32_t generation = 15)
        : translation(lines, ShaderStage::Pixel, options, generation), machine(translation.Cfg()) {
        EXPECT_EQ(translation.status, ScStatus::Ok);
        machine.SetTemp(0, {});
        for (int32_t number = 1; const Floats& input : inputs) {
            machine.SetTemp(number++, std::bit_cast<Vector>(input));
        }
        machine.resource = [&](const ScInst& inst) {
            access = &inst;
            return Vector{10, 11, 12, 13};
        };
        machine.Run();
    }

    uint32_t Word(int source, int channel) const { return machine.Source(*access, source, channel); }
    float Float(int source, int channel) const { return std::bit_cast<float>(Word(source, channel)); }

    Translation translation;
    IrMachine machine;
    const ScInst* access = nullptr;
};

Floats Words(uint32_t x, uint32_t y = 0, uint32_t z = 0, uint32_t w = 0) {
    return std::bit_cast<Floats>(Vector{x, y, z, w});
}

TEST(ResourceAccess, EveryOpcodeGivesAnInstructionWithAllOfItsSources) {
    for (unsigned number = 0; number < kIlOpCount; ++number) {
        const auto op = static_cast<IlOp>(number);
        const IlWords words = GetIlOpShape(op).words;
        const bool counter = op == IlOp::AppendAlloc || op == IlOp::AppendConsume;
        if (counter || (words != IlWords::Sample && words != IlWords::Uav && words != IlWords::BufferLoad)) {
            continue;
        }
        for (bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(IlOpName(op)) + (indexed ? ", indexed" : ""));
            const Access access =
                indexed ? Access(op, sample::kIndexed.kMask, {ToUnderlying(IlDimension::Texture2D)}) : Access(op, 0);
            const AccessRun run(
                {Declare(IlDimension::Texture2D), IlDclRawUav(kResource), access},
                {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}, {6, 6, 6, 6}, {7, 7, 7, 7}});
            ASSERT_TRUE(run.access);
            EXPECT_EQ(run.access->Payload().resource.number, int32_t{kResource});
            EXPECT_EQ(run.access->srcCount, run.access->NumSrcs());
            for (const OperandRecord& src : run.access->Srcs()) {
                EXPECT_TRUE(src.value);
            }
            const int index = run.access->opInfo->ResourceSrcIndex(*run.access);
            ASSERT_EQ(index > 0, indexed);
            if (indexed) {
                EXPECT_EQ(run.Float(index, kChannelX), GetIlOpShape(op).srcCount + 1);
            }
        }
    }
}

// An access whose resource and sampler are picked at run time reads them as its last two sources. The VLIW targets
// load each through the address register into an index register of its own, the resource's first.
TEST(ResourceAccess, TheIndexesOfAResourceAndItsSamplerAreItsLastSources) {
    const Access sample(IlOp::Sample, sample::kIndexed.kMask, {ToUnderlying(IlDimension::Texture2D)});
    for (const uint32_t generation : {5u, 15u}) {
        SCOPED_TRACE(generation);
        const Translation translation({Declare(IlDimension::Texture2D), sample}, ShaderStage::Pixel, {}, generation);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const ScInst* found = nullptr;
        for (const ScBlock* block : translation.Cfg().Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                found = inst->opInfo->ResourceSrcIndex(*inst) > 0 ? inst : found;
            }
        }
        ASSERT_TRUE(found);
        const ScInst& access = *found;
        const int last = access.NumSrcs();
        if (generation == 15) {
            for (const int index : {last - 1, last}) {
                EXPECT_EQ(access.Src(index).kind, OperandKind::Temp);
                EXPECT_EQ(access.Src(index).swizzle, Swizzle("xyyy"));
            }
            continue;
        }
        EXPECT_EQ(access.Src(last - 1).kind, OperandKind::ControlFlowIndex);
        EXPECT_EQ(access.Src(last - 1).number, 0);
        EXPECT_EQ(access.Src(last).kind, OperandKind::ControlFlowIndex);
        EXPECT_EQ(access.Src(last).number, 1);
        // Just before the access: the address register from the resource's index, index register 0 from it, then the
        // same for the sampler's.
        std::vector<std::pair<IrOp, OperandKind>> before;
        for (const ScInst* inst = access.prev; inst && inst->prev && before.size() < 4; inst = inst->prev) {
            before.insert(before.begin(), {inst->Opcode(), inst->Dst().kind});
        }
        const std::vector<std::pair<IrOp, OperandKind>> expected = {
            {IrOp::Project, OperandKind::AddressReg},
            {IrOp::SetBufferIndex, OperandKind::ControlFlowIndex},
            {IrOp::Project, OperandKind::AddressReg},
            {IrOp::SetBufferIndex, OperandKind::ControlFlowIndex},
        };
        EXPECT_EQ(before, expected);
    }
}

TEST(ResourceAccess, TheLevelComesBeforeTheReferenceAndOnlyALoneLevelIsPacked) {
    const std::vector<Floats> inputs = {{0.5, 0.5, 2.5, 0}, {20}, {30}};
    const AccessRun split({Declare(IlDimension::Texture2DArray), Access(IlOp::SampleCmpLod, 0)}, inputs);
    EXPECT_EQ(split.Float(1, kChannelZ), 2);
    EXPECT_EQ(split.Float(2, kChannelX), 30);
    EXPECT_EQ(split.Float(3, kChannelX), 20);

    const AccessRun packed({Declare(IlDimension::Texture2D), Access(IlOp::SampleLod, 0)}, inputs);
    EXPECT_EQ(packed.Float(1, kChannelW), 20);

    const AccessRun biased({Declare(IlDimension::Texture2D), Access(IlOp::SampleBias, sample::kSampler(2))}, inputs);
    EXPECT_EQ(biased.access->Opcode(), IrOp::SampleBiasSplit);
    EXPECT_EQ(biased.access->Payload().resource.sampler->samplerNumber, 2);
}

TEST(ResourceAccess, CubeGradientsAreThoseOfTheFaceCoordinates) {
    constexpr float kStep = 1.0f / 512;
    const Floats gradient = {0.5, -0.75, 1, 0};
    const IlLines lines = {Declare(IlDimension::CubeArray), Access(IlOp::SampleGrad, 0)};
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        Floats direction = {0.25, -0.5, 0.75, 2.25};
        direction[face / 2] = face % 2 ? -2 : 2;
        Floats moved = direction;
        for (int c : ChannelFlags("xyz")) {
            moved[c] += kStep * gradient[c];
        }
        const AccessRun here(lines, {direction, gradient, gradient}, {Option::CubeMapGradients});
        const AccessRun there(lines, {moved, gradient, gradient});
        EXPECT_EQ(here.Float(1, kChannelZ), 2 * 8 + face);
        for (int c : ChannelFlags("xy")) {
            const float slope = (there.Float(1, c) - here.Float(1, c)) / kStep;
            EXPECT_NEAR(here.Float(2, c), slope, 0.002);
            EXPECT_NEAR(here.Float(3, c), slope, 0.002);
        }
    }
}

// A sampled load and a buffer load both copy the status from the last channel that they write.
TEST(ResourceAccess, TheStatusIsTakenFromTheAccessItselfAndOtherChannelsStay) {
    const struct {
        IlInstruction declare;
        IlOp op;
        uint32_t flags;
    } cases[] = {
        {Declare(IlDimension::Texture2D), IlOp::Load, sample::flags::kWantsStatus.kMask},
        {IlDclStructuredBuffer(kResource, 48), IlOp::BufferLoadStructured,
         il::memory::buffer_flags::kWantsStatus.kMask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(IlOpName(c.op));
        const Access load(c.op, il::inst::kHasFlagsWord.kMask, {c.flags}, kResult.Masked(0b0110));
        const AccessRun run({c.declare, load, Mark(5)}, {{}, {}});
        ASSERT_TRUE(run.access);
        EXPECT_TRUE(run.access->HasResourceFlag(ResourceFlag::Status));
        ASSERT_EQ(run.access->next->Opcode(), IrOp::Project);
        EXPECT_EQ(run.access->next->SrcValue(1), run.access->GetDst());
        EXPECT_EQ(run.translation.Find(IrOp::ReadAccessStatus).at(0)->SrcValue(1), run.access->next->GetDst());
        EXPECT_EQ(run.machine.Temp(0, kChannelX), 0u);
        EXPECT_EQ(run.machine.Temp(0, kChannelZ), 12u);
    }
}

TEST(ResourceAccess, WhatIsNotDeclaredReadsAsZero) {
    const IlIndex element = IlIndex::Immediate(0);
    const IlInstruction readBack(IlOp::Mov, IlDstOperand::Temp(1), {IlSrcOperand(IlRegType::IndexedTemp, 0, element)});
    for (IlOp op : {IlOp::Sample, IlOp::BufferLoadRaw, IlOp::UavLoadRaw, IlOp::UavAddRtn}) {
        SCOPED_TRACE(IlOpName(op));
        const Access access(op, 0, {}, IlDstOperand(IlRegType::IndexedTemp, 0, element));
        const AccessRun run({IlDclIndexedTemp(0, 1), access, readBack}, {{1, 1, 1, 1}, {1, 1, 1, 1}},
                            {Option::AllowUndeclaredResources, Option::IgnoreUnboundResources});
        EXPECT_FALSE(run.access);
        EXPECT_EQ(run.machine.Temp(1, kChannelY), 0u);
    }
}

// A size query of a view that no declaration gave asks nothing, however far the table of views must reach for it.
TEST(ResourceAccess, TheSizeOfAViewThatIsNotDeclaredIsZero) {
    const Access query(IlOp::ResourceInfo, il::inst::kHasFlagsWord.kMask, {sample::flags::kIsUav.kMask});
    const Translation translation({query}, ShaderStage::Pixel);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_TRUE(translation.Find(IrOp::ResInfo).empty());
    IrMachine machine(translation.Cfg());
    machine.SetTemp(0, {7, 7, 7, 7});
    machine.SetTemp(1, {});
    machine.Run();
    for (int c : kAllChannels) {
        EXPECT_EQ(machine.Temp(0, c), 0u) << "channel " << c;
    }
}

TEST(ResourceAccess, AStructuredViewIsAddressedAsItsAccessModeSays) {
    for (uint32_t mode : {0u, il::memory::kLinearAccessMode}) {
        const Access load(IlOp::UavLoadStructured, il::inst::kHasFlagsWord.kMask | il::memory::kIndexed.kMask,
                          {uav::kAccessMode(mode), 48});
        const AccessRun run({load}, {Words(5, 8), Words(0)});
        EXPECT_EQ(run.access->Payload().resource.strideDwords, 12u);
        EXPECT_EQ(run.Word(2, kChannelX), mode ? 5 * 48 + 8 : 5u);
    }
}

// A buffer load names its resource in its token or, when its flags say so, in a word of its own after the stride of
// an indexed load; it reads the element and the byte offset as they come on the machine targets.
TEST(ResourceAccess, ABufferLoadTakesItsResourceAndStrideFromItsWords) {
    namespace buffer = il::memory::buffer_flags;
    constexpr uint32_t kFlags = il::inst::kHasFlagsWord.kMask;
    constexpr uint32_t kIndexed = kFlags | il::memory::kIndexed.kMask;
    constexpr uint32_t kOtherResource = 7;
    const struct {
        uint32_t token;
        std::vector<uint32_t> words;
        IrOp op;
        uint32_t resource;
        uint32_t strideDwords;
    } cases[] = {
        {0, {}, IrOp::BufferLoadStructured, kResource, 0},
        {kFlags, {buffer::kHasResourceWord.kMask, kOtherResource}, IrOp::BufferLoadStructured, kOtherResource, 0},
        {kIndexed, {0, 48}, IrOp::BufferLoadStructuredIndexed, kResource, 12},
        {kIndexed,
         {buffer::kHasResourceWord.kMask, 40, kOtherResource},
         IrOp::BufferLoadStructuredIndexed,
         kOtherResource,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "token " << c.token << ", " << c.words.size() << " words");
        const AccessRun run({IlDclStructuredBuffer(kResource, 48), IlDclStructuredBuffer(kOtherResource, 40),
                             Access(IlOp::BufferLoadStructured, c.token, c.words)},
                            {Words(5, 8), Words(0)});
        ASSERT_TRUE(run.access);
        EXPECT_EQ(run.access->Opcode(), c.op);
        EXPECT_EQ(run.access->Payload().resource.number, static_cast<int32_t>(c.resource));
        EXPECT_EQ(run.access->Payload().resource.strideDwords, c.strideDwords);
        EXPECT_EQ(run.Word(1, kChannelX), 5u);
        EXPECT_EQ(run.Word(1, kChannelY), 8u);
    }
}

// Of the flags word, the status request and the 16-bit data go to the access's resource flags; the two flags that say
// how an index names the view go to the instruction's own flags, and only where an index names it.
TEST(ResourceAccess, ABufferLoadCarriesTheRequestsOfItsFlagsWord) {
    namespace buffer = il::memory::buffer_flags;
    const struct {
        uint32_t flag;
        std::optional<ResourceFlag> resourceFlag;
        std::optional<InstFlag> instFlag;
    } cases[] = {
        {buffer::kWantsStatus.kMask, ResourceFlag::Status, std::nullopt},
        {buffer::kData16.kMask, ResourceFlag::Data16, std::nullopt},
        {buffer::kBoundDescriptor.kMask, std::nullopt, InstFlag::DescriptorIsAddress},
        {buffer::kNonUniform.kMask, std::nullopt, InstFlag::NonUniformResource},
    };
    for (const auto& c : cases) {
        for (bool indexed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "flag " << c.flag << (indexed ? ", indexed" : ""));
            const uint32_t token = il::inst::kHasFlagsWord.kMask | (indexed ? il::memory::kIndexed.kMask : 0);
            const std::vector<uint32_t> words = indexed ? std::vector<uint32_t>{c.flag, 48} : std::vector{c.flag};
            const AccessRun run(
                {IlDclStructuredBuffer(kResource, 48), Access(IlOp::BufferLoadStructured, token, words)},
                {Words(5, 8), Words(0)});
            ASSERT_TRUE(run.access);
            for (ResourceFlag flag : {ResourceFlag::Status, ResourceFlag::Data16, ResourceFlag::Address16}) {
                EXPECT_EQ(run.access->HasResourceFlag(flag), c.resourceFlag == flag);
            }
            for (InstFlag flag : {InstFlag::DescriptorIsAddress, InstFlag::NonUniformResource}) {
                EXPECT_EQ(run.access->HasFlag(flag), indexed && c.instFlag == flag);
            }
        }
    }
}

// The VLIW chips read a buffer at a dword counted from its start: a structured buffer's element times its stride plus
// the offset's dwords, a raw buffer's byte address over 4. The first lineage shifts one channel at a time, and a shift
// of the whole address there once computed one channel and left the offset that the sum reads unshifted.
TEST(ResourceAccess, AVliwBufferReadCountsDwordsFromTheStart) {
    struct Case {
        IlInstruction declare;
        IlOp op;
        uint32_t dword;
    };
    const Case cases[] = {
        {IlDclStructuredBuffer(kResource, 48), IlOp::BufferLoadStructured, 5 * 12 + 6},
        {IlDclRawBuffer(kResource), IlOp::BufferLoadRaw, 1},
    };
    for (uint32_t generation : {1u, 4u, 5u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << IlOpName(c.op) << ", generation " << generation);
            const AccessRun run({c.declare, Access(c.op, 0)}, {Words(5, 24)}, {}, generation);
            ASSERT_TRUE(run.access);
            EXPECT_EQ(run.Word(1, kChannelX), c.dword);
            // What the target computes in one channel only is asked for one channel.
            const TargetOpcodeTable& table = run.translation.Cfg().compiler.Target().GetOpcodeTable();
            for (const ScBlock* block : run.translation.Cfg().Blocks()) {
                for (const ScInst* inst : block->Insts()) {
                    if (table.IsOneChannel(inst->Opcode())) {
                        EXPECT_EQ(inst->writeMask.Written().Count(), 1) << NameOf(inst->Opcode());
                    }
                }
            }
        }
    }
}

// A VLIW structured element is held below the first whose dwords, with an offset's, may pass 2^32, unless it is known
// to lie below it: a literal, a thread's or group's id, or a value that the block masks or shifts right below it.
TEST(ResourceAccess, AVliwStructuredElementIsHeldBelowTheWrapUnlessKnownToLieBelowIt) {
    using enum IlRegType;
    // Stride 48: 12 dwords, so the elements from 0x15555555 on are held.
    const IlLine literals = IlLiteralDeclaration(0, {0x15555554, 0x15555555, 4, 3});
    const IlSrcOperand small = IlSrcOperand::Literal(0).Replicated(IlSelect::X);
    const IlSrcOperand large = IlSrcOperand::Literal(0).Replicated(IlSelect::Y);
    const IlSrcOperand byFour = IlSrcOperand::Literal(0).Replicated(IlSelect::Z);
    const IlSrcOperand byThree = IlSrcOperand::Literal(0).Replicated(IlSelect::W);
    const auto write = [](uint32_t temp, IlOp op, IlSources sources) -> IlLine {
        return IlInstruction(op, IlDstOperand::Temp(temp).Masked(0b0001), sources);
    };
    const auto element = [&](IlOp op, IlSources sources) -> IlLines { return {write(1, op, sources)}; };
    const IlSrcOperand thread(ThreadId, 0);
    const struct {
        const char* name;
        IlLines lines;
        bool held;
    } cases[] = {
        {"from outside the block", {}, true},
        {"a literal at the bound", element(IlOp::Mov, {small}), false},
        {"a literal past it", element(IlOp::Mov, {large}), true},
        {"a thread's id", element(IlOp::Mov, {thread}), false},
        {"a thread's id in its group", element(IlOp::Mov, {IlSrcOperand(ThreadIdInGroup, 0)}), false},
        {"a group's id", element(IlOp::Mov, {IlSrcOperand(GroupId, 0)}), false},
        {"a thread's id plus one", element(IlOp::AddI32, {thread, small}), true},
        {"a negated thread's id", element(IlOp::Mov, {thread.Negated()}), true},
        {"masked at the bound", element(IlOp::And, {R(2), small}), false},
        {"masked past it", element(IlOp::And, {large, R(2)}), true},
        {"shifted below it", element(IlOp::ShrU32, {R(2), byFour}), false},
        {"shifted too little", element(IlOp::ShrU32, {R(2), byThree}), true},
        {"shifted by an unknown amount", element(IlOp::ShrU32, {small, R(2)}), true},
        {"shifted with its sign", element(IlOp::ShrI32, {R(2), byFour}), true},
        {"a thread's id written over", {write(1, IlOp::Mov, {thread}), write(1, IlOp::Mov, {large})}, true},
        {"copied before its source is written over",
         {write(2, IlOp::Mov, {thread}), write(1, IlOp::Mov, {R(2)}), write(2, IlOp::Mov, {large})},
         false},
    };
    for (uint32_t generation : {1u, 5u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", generation " << generation);
            IlLines lines = {IlDclThreadGroup(64, 1, 1), literals, IlDclStructuredBuffer(kResource, 48)};
            lines.insert(lines.end(), c.lines.begin(), c.lines.end());
            lines.push_back(Access(IlOp::BufferLoadStructured, 0));
            const Translation translation(lines, ShaderStage::Compute, {}, generation);
            ASSERT_EQ(translation.status, ScStatus::Ok);
            EXPECT_EQ(translation.Find(IrOp::MinU32).size(), c.held ? 1u : 0u);
        }
    }
}

// A store whose mask names no channel writes nothing, and the VLIW memory path makes no store of it: a store of no
// channel would read a value that nothing needs, and the scheduler would drop the value from under it.
TEST(ResourceAccess, AVliwStoreOfNoChannelIsLeftOut) {
    for (uint32_t generation : {1u, 5u}) {
        for (const auto& [declare, op] : {std::pair{IlDclRawUav(0), IlOp::UavStoreRaw},
                                          std::pair{IlDclStructuredUav(0, 16), IlOp::UavStoreStructured}}) {
            SCOPED_TRACE(testing::Message() << IlOpName(op) << ", generation " << generation);
            for (const uint32_t mask : {0u, 0b0001u}) {
                const IlDstOperand memory = IlDstOperand(IlRegType::Memory).Masked(mask);
                const Translation translation({declare, IlMemoryInstruction(op, 0, memory, {R(1), R(2)})},
                                              ShaderStage::Pixel, {}, generation);
                ASSERT_EQ(translation.status, ScStatus::Ok);
                EXPECT_EQ(translation.Find(IrOp::StoreIndexed).size(), mask == 0 ? 0u : 1u) << mask;
            }
        }
    }
}

TEST(ResourceAccess, TheDataOfAWriteKeepsItsModifiers) {
    const IlSrcOperand data = R(2).Swizzled(IlSelect::Z, IlSelect::X, IlSelect::X, IlSelect::X).Negated();
    const IlDstOperand memory = IlDstOperand(IlRegType::Memory).Masked(0b0011);
    const AccessRun store({IlDclRawUav(0), IlMemoryInstruction(IlOp::UavStoreRaw, 0, memory, {R(1), data})},
                          {{}, {1, 2, 3, 4}});
    EXPECT_EQ(store.access->GetSrcSwizzle(1), Swizzle("xy__"));
    EXPECT_EQ(store.Float(1, kChannelX), -3);

    const AccessRun add({IlDclRawUav(0), IlMemoryInstruction(IlOp::UavAdd, 0, {}, {R(1), data})},
                        {{}, Words(1, 2, 3, 4)});
    EXPECT_EQ(add.Word(1, kChannelX), -3u);
    EXPECT_EQ(add.access->Payload().memory.atomicOp, AtomicOp::Add);

    // So does the value that a compare-exchange compares with, which goes into its own channel of the packed data.
    const AccessRun compare(
        {IlDclRawUav(0), IlMemoryInstruction(IlOp::UavCompareStore, 0, {}, {R(1), R(2), R(3).Negated()})},
        {{}, Words(1, 2), Words(3, 4)});
    EXPECT_EQ(compare.Word(1, kChannelX), 1u);
    EXPECT_EQ(compare.Word(1, kChannelY), -3u);
}

// An atomic with or without a result names the operation that it does, and whether it compares signed values; those
// with an IR opcode of their own name none.
TEST(ResourceAccess, EachAtomicNamesItsOperationAndSignedness) {
    using enum IlOp;
    const struct {
        IlOp plain;
        IlOp returning;
        uint8_t code;
        bool isSigned;
    } cases[] = {
        {UavAdd, UavAddRtn, 3, false},
        {UavSub, UavSubRtn, 7, false},
        {UavSubRev, UavSubRevRtn, 6, false},
        {UavMinI32, UavMinI32Rtn, 2, true},
        {UavMaxI32, UavMaxI32Rtn, 1, true},
        {UavMinU32, UavMinU32Rtn, 2, false},
        {UavMaxU32, UavMaxU32Rtn, 1, false},
        {UavAnd, UavAndRtn, 9, false},
        {UavOr, UavOrRtn, 10, false},
        {UavXor, UavXorRtn, 11, false},
        {UavInc, UavIncRtn, 5, false},
        {UavDec, UavDecRtn, 4, false},
        {UavCompareStore, UavCompareExchange, 0, false},
    };
    for (const auto& test : cases) {
        for (const IlOp op : {test.plain, test.returning}) {
            SCOPED_TRACE(IlOpName(op));
            const AccessRun run({IlDclRawUav(kResource), Access(op, 0)}, {{}, Words(1), Words(2)});
            ASSERT_NE(run.access, nullptr);
            EXPECT_EQ(ToUnderlying(run.access->Payload().memory.atomicOp), test.code);
            EXPECT_EQ(run.access->HasResourceFlag(ResourceFlag::Signed), test.isSigned);
        }
    }
}

TEST(ResourceAccess, ACompareExchangePacksItsValuesAndReturnsTheOldOne) {
    const AccessRun narrow({IlDclRawUav(kResource), Access(IlOp::UavCompareStore, 0)}, {{}, Words(1, 2), Words(3, 4)});
    EXPECT_EQ(narrow.Word(1, kChannelX), 1u);
    EXPECT_EQ(narrow.Word(1, kChannelY), 3u);

    const Access exchange(IlOp::UavCompareExchange, il::inst::kHasFlagsWord.kMask, {uav::kIs64Bit.kMask});
    const AccessRun wide({IlDclRawUav(kResource), exchange}, {{}, Words(1, 2), Words(3, 4)});
    EXPECT_EQ(wide.Word(1, kChannelW), 4u);
    EXPECT_EQ(wide.machine.Temp(0, kChannelZ), 10u);
    EXPECT_EQ(wide.machine.Temp(0, kChannelW), 11u);
}

TEST(ResourceAccess, ImpossibleAccessesGiveAStatus) {
    constexpr uint32_t kFlags = il::inst::kHasFlagsWord.kMask;
    const std::pair<Access, ScStatus> cases[] = {
        {Access(IlOp::UavLoadRaw, kFlags, {uav::kData16.kMask}), ScStatus::Unsupported},
        {Access(IlOp::UavAdd, kFlags, {uav::kAddress16.kMask}), ScStatus::Unsupported},
        {Access(IlOp::Sample, kFlags, {sample::flags::kHasResourceWord.kMask, 5000}), ScStatus::TooManyResources},
        {Access(IlOp::SemaphoreWait, 0), ScStatus::InvalidProgram},
        {Access(IlOp::ReadUserData, 0), ScStatus::Unsupported},
    };
    for (const auto& [access, status] : cases) {
        EXPECT_EQ(Translation({IlDclRawUav(kResource), access}).status, status) << IlOpName(access.Op());
    }
}

// A user-data read fills the written channels of a temporary from the entry block, wherever it stands, and only a
// temporary can take it.
TEST(ResourceAccess, AUserDataReadFillsATemporaryFromTheEntryBlock) {
    constexpr uint32_t kFlags = il::inst::kHasFlagsWord.kMask;
    constexpr uint32_t kSlot = 0x123456;
    const auto read = [&](const IlDstOperand& dst) {
        return Access(IlOp::ReadUserData, kFlags, {0xff000000 | kSlot}, dst);
    };
    const IlDstOperand xz = IlDstOperand::Temp(2).Masked(0b0101);
    const Translation translation({On(IlOp::IfNonZero, 1), read(xz), IlOp::EndIf});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const std::vector<const ScInst*> values = translation.Find(IrOp::SystemValue);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->Operand(0).kind, OperandKind::UserData);
    EXPECT_EQ(values[0]->Operand(0).number, int32_t{kSlot});
    EXPECT_EQ(values[0]->writeMask, WriteMask("xz"));
    std::vector<const ScInst*> moves = translation.Find(IrOp::Mov);
    std::erase_if(moves, [](const ScInst* move) { return move->SrcKind(1) != OperandKind::UserData; });
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]->Operand(0).kind, OperandKind::Temp);
    EXPECT_EQ(moves[0]->Operand(0).number, 2);
    EXPECT_EQ(moves[0]->writeMask, WriteMask("xz"));
    EXPECT_EQ(moves[0]->Src(1).swizzle, Swizzle("xxzx"));
    for (const ScInst* inst : {values[0], moves[0]}) {
        EXPECT_EQ(inst->block, translation.Cfg().entryBlock);
    }

    EXPECT_EQ(Translation({read(IlDstOperand(IlRegType::Output, 0))}, ShaderStage::Vertex).status,
              ScStatus::Unsupported);
}

// The VLIW words name a view by its number alone, so an access to one picked by an index source is refused there,
// where it was once made an access to the view that the instruction names. The machine targets take the accesses.
TEST(ResourceAccess, AVliwAccessToAViewPickedByAnIndexIsRefused) {
    constexpr uint32_t kIndexedToken = il::inst::kHasFlagsWord.kMask | il::memory::kIndexed.kMask;
    const uint32_t format = ToUnderlying(IlDimension::Buffer);
    const IlLine accesses[] = {
        Access(IlOp::UavLoadRaw, kIndexedToken, {0, format}),
        Access(IlOp::UavAdd, kIndexedToken, {0, format}),
        Access(IlOp::AppendAlloc, il::memory::kIndexed.kMask, {format}),
        Access(IlOp::BufferInfo, il::inst::kHasFlagsWord.kMask | sample::kIndexed.kMask, {sample::flags::kIsUav.kMask}),
    };
    for (const IlLine& access : accesses) {
        for (const uint32_t generation : {1u, 5u, 15u}) {
            SCOPED_TRACE(testing::Message() << IlOpName(access.Op()) << ", generation " << generation);
            const Translation translation({IlDclRawUav(kResource), access}, ShaderStage::Compute, {}, generation);
            EXPECT_EQ(translation.status, generation < 13 ? ScStatus::UnsupportedInstruction : ScStatus::Ok);
        }
    }
}

// The legacy opcodes keep their sampler state in the control word: six filter fields, of which only 1 and 2 say
// something, and a bias; the token chooses between the bias and the level.
TEST(ResourceAccess, ALegacySampleTakesItsStateFromItsControlWords) {
    namespace legacy = il::legacy_sample;
    const std::vector<Floats> inputs = {{0.5, 0.25, 0, 0}, {1, 2, 3, 7}};
    const IlInstruction texture = Declare(IlDimension::Texture2D);

    const AccessRun level({texture, Access(IlOp::LegacySampleBias, legacy::kAbsoluteLod.kMask)}, inputs);
    EXPECT_EQ(level.access->Opcode(), IrOp::LegacySampleLod);
    EXPECT_FALSE(level.access->Payload().resource.sampler->relativeLod);
    EXPECT_EQ(level.Float(1, kChannelW), 7);
    const AccessRun bias({texture, Access(IlOp::LegacySampleBias, 0)}, inputs);
    EXPECT_EQ(bias.access->Opcode(), IrOp::SampleBias);
    EXPECT_TRUE(bias.access->Payload().resource.sampler->hasLodBias);
    EXPECT_EQ(bias.Float(1, kChannelW), 7);
    // The other opcodes name their sampler in those bits, which leave the bias a bias.
    const AccessRun first({texture, Access(IlOp::SampleBias, sample::kSampler(0))}, inputs);
    const AccessRun third({texture, Access(IlOp::SampleBias, sample::kSampler(2))}, inputs);
    EXPECT_EQ(third.access->Opcode(), first.access->Opcode());
    EXPECT_NE(third.access->Opcode(), IrOp::LegacySampleLod);
    EXPECT_EQ(third.access->Payload().resource.sampler->samplerNumber, 2);

    const uint32_t fields = 1 | 2 << 3 | 0 << 6 | 5 << 9 | 2 << 12 | 1 << 15 | legacy::kLodBias(9);
    const AccessRun state({texture, Access(IlOp::LegacySample, il::inst::kHasFlagsWord.kMask, {fields})}, inputs);
    const ScSamplerState& sampler = *state.access->Payload().resource.sampler;
    EXPECT_EQ(sampler.filterModes, (std::array<uint16_t, 7>{0, 1, 1, 0, 7, 3, 3}));
    EXPECT_EQ(sampler.fixedLodBias, 9);
    EXPECT_EQ(sampler.samplerNumber, int32_t{kResource});

    // A load has no third offset, and addresses texels.
    const AccessRun load({texture, Access(IlOp::LegacyLoad, il::inst::kHasSecondWord.kMask, {1 | 2 << 8 | 3 << 16})},
                         inputs);
    EXPECT_EQ(load.access->Payload().resource.sampler->texelOffsets, (std::array<uint8_t, 3>{1, 2, 0}));
    EXPECT_EQ(load.access->Payload().resource.coordinateForm, CoordinateForm::Unnormalized);
    // Further offsets, after the flags word and the second word, win whole over the second word's.
    const uint32_t announced =
        il::inst::kHasFlagsWord.kMask | il::inst::kHasSecondWord.kMask | legacy::kHasFurtherOffsets.kMask;
    const AccessRun further({texture, Access(IlOp::LegacyLoad, announced,
                                             {legacy::kLodBias(3), 1 | 2 << 8 | 3 << 16, 4 | 5 << 8 | 6 << 16})},
                            inputs);
    EXPECT_EQ(further.access->Payload().resource.sampler->texelOffsets, (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(further.access->Payload().resource.sampler->fixedLodBias, 3);
}

// Under the legacy rule a gather takes unnormalized coordinates, counted from the texel that is hit, and returns its
// texels turned by one channel. An integer format is not filtered, and so loses the half-texel step that a filtered
// footprint has: a whole texel, or its share of the normalized range. The image is 10 by 11 texels.
TEST(ResourceAccess, AGatherMovesItsCoordinatesToTheTexelsItReads) {
    const auto declare = [](IlFormat format) {
        return IlDclResource(kResource, IlDimension::Texture2D, {format, format, format, format});
    };
    const struct {
        IlFormat format;
        bool legacy;
        bool turned;
        CoordinateForm form;
        float x, y;
    } cases[] = {
        {IlFormat::Float, false, false, CoordinateForm::Normalized, 0.5f, 0.25f},
        {IlFormat::Sint, false, false, CoordinateForm::Normalized, 0.5f - 0.5f / 10, 0.25f - 0.5f / 11},
        {IlFormat::Float, true, true, CoordinateForm::Unnormalized, 5.5f, 3.25f},
        {IlFormat::Uint, true, true, CoordinateForm::Unnormalized, 5.0f, 2.75f},
        {IlFormat::Float, true, false, CoordinateForm::Unnormalized, 5.5f, 3.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", legacy " << c.legacy << ", turned "
                                        << c.turned);
        std::vector<Option> options;
        if (c.legacy) {
            options.push_back(Option::Fetch4UsesLegacyRule);
        }
        if (c.legacy && !c.turned) {
            options.push_back(Option::Fetch4WithoutOutputSwizzle);
        }
        const IlLines lines = {declare(c.format), Access(IlOp::Gather, 0)};
        const std::vector<Floats> inputs = {{0.5, 0.25, 0, 0}};
        const AccessRun run = options.size() == 2   ? AccessRun(lines, inputs, {options[0], options[1]})
                              : options.size() == 1 ? AccessRun(lines, inputs, {options[0]})
                                                    : AccessRun(lines, inputs);
        EXPECT_EQ(run.access->Payload().resource.coordinateForm, c.form);
        EXPECT_FLOAT_EQ(run.Float(1, kChannelX), c.x);
        EXPECT_FLOAT_EQ(run.Float(1, kChannelY), c.y);
        const Vector result = {run.machine.Temp(0, 0), run.machine.Temp(0, 1), run.machine.Temp(0, 2),
                               run.machine.Temp(0, 3)};
        EXPECT_EQ(result, c.turned ? (Vector{12, 10, 11, 13}) : (Vector{10, 11, 12, 13}));
    }
}

// A store takes the channels that its mask names, each from the data's select for it; the data register is read in
// place when every select is its own channel. A constant select stores the constant, and a negated data operand stores
// the negated value.
TEST(ResourceAccess, AMaskedStoreReadsEachStoredChannelInItsPlace) {
    using enum IlSelect;
    const struct {
        uint32_t mask;
        IlSrcOperand data;
        bool inPlace;
        Swizzle stored;
        Floats values;
    } cases[] = {
        {0b0011, R(2), true, Swizzle("xy__"), {1, 2}},
        {0b0101, R(2).Swizzled(Z, Y, X, W), false, Swizzle("x_z_"), {3, 0, 1}},
        {0b0011, R(2).Swizzled(Zero, Y, One, W), false, Swizzle("xy__"), {0, 2}},
        {0b1001, R(2).Negated(), false, Swizzle("x__w"), {-1, 0, 0, -4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const IlDstOperand memory = IlDstOperand(IlRegType::Memory).Masked(c.mask);
        const AccessRun store({IlDclRawUav(0), IlMemoryInstruction(IlOp::UavStoreRaw, 0, memory, {R(1), c.data})},
                              {{}, {1, 2, 3, 4}});
        EXPECT_EQ(store.access->GetSrcSwizzle(1), c.stored);
        EXPECT_EQ(store.access->Src(1).number == 2, c.inPlace);
        for (int channel : ChannelFlags::FromBits(c.mask)) {
            EXPECT_EQ(store.Float(1, channel), c.values[channel]) << "channel " << channel;
        }
    }
}

// A view chosen at run time shares one description record with the others, unless its descriptor is a value: then
// each access describes its own. An access by index reads the view that it names only when neither is the case.
TEST(ResourceAccess, AViewChosenByADescriptorValueIsDescribedAtEachAccess) {
    constexpr uint32_t kToken = il::inst::kHasFlagsWord.kMask | il::memory::kIndexed.kMask;
    constexpr uint32_t kNamed = 9;
    const std::vector<Floats> inputs = {Words(0), Words(0)};
    const auto numbers = [&](uint32_t flags) {
        std::vector<uint32_t> words = {flags, ToUnderlying(IlDimension::Buffer)};
        if (uav::kHasResourceWord.Get(flags)) {
            words.push_back(kNamed);
        }
        const Translation translation(
            {Access(IlOp::UavLoadRaw, kToken, words), Access(IlOp::UavLoadRaw, kToken, words)});
        EXPECT_EQ(translation.status, ScStatus::Ok);
        std::vector<int32_t> found;
        for (const ScInst* load : translation.Find(IrOp::UavLoad)) {
            found.push_back(load->Payload().resource.number);
        }
        return found;
    };
    const std::vector<int32_t> fresh = numbers(uav::kWideIndex.kMask);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[1], fresh[0] + 1);
    const std::vector<int32_t> shared = numbers(uav::kBoundDescriptor.kMask);
    EXPECT_EQ(shared, (std::vector<int32_t>{shared.at(0), shared.at(0)}));
    EXPECT_NE(shared[0], fresh[0]);
    EXPECT_EQ(numbers(uav::kHasResourceWord.kMask), (std::vector<int32_t>{kNamed, kNamed}));
}

// The index flags say how an index source names its resource. A sample count of a resource named by its number has no
// such source and takes none of them; one picked by an index takes them, and leaves its dimension in the description
// of the resources that are picked at run time.
TEST(ResourceAccess, OnlyASampleCountByIndexTakesTheIndexFlags) {
    const uint32_t flags = sample::flags::kWideIndex.kMask | sample::flags::kNonUniformResource.kMask;
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "by index" : "by number");
        const uint32_t token = il::inst::kHasFlagsWord.kMask | (indexed ? il::query::kSampleQueryIndexed.kMask : 0);
        std::vector<uint32_t> words = {flags};
        if (indexed) {
            words.push_back(ToUnderlying(IlDimension::Texture2DMsArray));
        }
        const Translation translation({Declare(IlDimension::Texture2DMs), Access(IlOp::SampleInfo, token, words)},
                                      ShaderStage::Pixel);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const auto queries = translation.Find(indexed ? IrOp::SampleInfoIndexed : IrOp::SampleInfo);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0]->HasFlag(InstFlag::DescriptorIsValue), indexed);
        EXPECT_EQ(queries[0]->HasFlag(InstFlag::NonUniformResource), indexed);
        const ScCfg& cfg = translation.Cfg();
        EXPECT_EQ(cfg.resourceTable[cfg.Target().Limits().resourceCount].dimension,
                  indexed ? IlDimension::Texture2DMsArray : IlDimension::Unknown);
    }
}

// A view whose descriptor is a value is described anew at each size query, and the stride that turns an indexed view's
// size in bytes into elements is read from that same description.
TEST(ResourceAccess, EachSizeQueryOfAViewByDescriptorValueHasASlotOfItsOwn) {
    const uint32_t flags = sample::flags::kIsUav.kMask | sample::flags::kWideIndex.kMask;
    const Access query(IlOp::BufferInfo, il::inst::kHasFlagsWord.kMask | sample::kIndexed.kMask, {flags});
    const Translation translation({IlDclRawUav(kResource), query, query}, ShaderStage::Compute, {}, 15);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    std::vector<int32_t> slots;
    for (const ScInst* read : translation.Find(IrOp::BufferInfoIndexed)) {
        slots.push_back(read->Payload().resource.number);
    }
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots, (std::vector<int32_t>{slots[0], slots[0], slots[0] + 1, slots[0] + 1}));
}

// A cube that is sampled as a cube array keeps its face in z. Where the reference and a level or bias would have to go
// into the coordinates' spare channels, the machine targets take them as sources of their own.
TEST(ResourceAccess, ACubeSampledAsAnArrayKeepsItsFace) {
    constexpr float kFacePositiveZ = 4;
    const std::vector<Floats> inputs = {{0.5, 0.25, 1, 2}, {3, 3, 3, 3}, {5, 5, 5, 5}};
    const struct {
        IlOp op;
        IrOp opcode;
    } cases[] = {
        {IlOp::SampleCmpLod, IrOp::SampleCmpLodSplit},
        {IlOp::SampleCmpBias, IrOp::SampleCmpBiasSplit},
        {IlOp::SampleCmp, IrOp::SampleCmpSlice},
        {IlOp::SampleBias, IrOp::SampleBiasSlice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(IlOpName(c.op));
        const AccessRun run({Declare(IlDimension::Cube), Access(c.op, 0)}, inputs, {Option::CubeMapAsCubeArray});
        EXPECT_EQ(run.access->Opcode(), c.opcode);
        EXPECT_EQ(run.Float(1, kChannelZ), kFacePositiveZ);
        if (IsCompareImageOp(c.opcode)) {
            EXPECT_EQ(run.Float(2, kChannelX), 5);
            EXPECT_EQ(run.Float(3, kChannelX), 3);
        } else {
            EXPECT_EQ(run.Float(1, kChannelW), 3);
        }
    }
}

// With the option, a VLIW store past the limit that the first word of the driver's internal constant buffer gives goes
// to an address outside every view.
TEST(ResourceAccess, AVliwStorePastTheLimitOfItsViewGoesNowhere) {
    constexpr uint32_t kInternalBuffer = 20;
    constexpr uint32_t kLimitDwords = 64;
    for (const auto& [byteAddress, dword] : {std::pair{40u, 10u}, std::pair{400u, uint32_t(-16)}}) {
        SCOPED_TRACE(byteAddress);
        const Translation translation(
            IlProgram(
                {IlDclRawUav(kResource), IlMemoryInstruction(IlOp::UavStoreRaw, kResource,
                                                             IlDstOperand(IlRegType::Memory).Masked(1), {R(1), R(2)})}),
            ShaderStage::Pixel, {Option::UavBoundsCheckInShader}, {},
            [](ScCompileInput& input) { input.hwInfo->internalBuffers.internalConstants = kInternalBuffer; }, 5);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.SetTemp(1, Vector{byteAddress});
        machine.SetTemp(2, Vector{7});
        machine.constants = [](int32_t buffer, uint32_t element, int) {
            EXPECT_EQ(buffer, int32_t{kInternalBuffer});
            EXPECT_EQ(element, 0u);
            return kLimitDwords;
        };
        machine.Run();
        EXPECT_EQ(machine.Source(*translation.Find(IrOp::StoreIndexed).at(0), 2, kChannelX), dword);
    }
}

// A raw address is one in bytes, which a VLIW target counts in dwords; one that the token marks as in place is read
// as it stands, on every target.
TEST(ResourceAccess, ARawAddressMarkedInPlaceIsReadAsItStands) {
    for (const uint32_t generation : {5u, 15u}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", in place " << inPlace);
            const uint32_t token = inPlace ? il::memory::kAddressInPlace.kMask : 0;
            const Translation translation({IlDclRawUav(kResource), Access(IlOp::UavLoadRaw, token)},
                                          ShaderStage::Compute, {}, generation);
            ASSERT_EQ(translation.status, ScStatus::Ok);
            EXPECT_EQ(translation.Find(IrOp::ShrU32).empty(), inPlace);
        }
    }
}

// The VLIW words name a view by its number alone, so an access to a view chosen by a register is refused there.
TEST(ResourceAccess, AVliwTargetRefusesAViewChosenByARegister) {
    constexpr uint32_t kToken = il::inst::kHasFlagsWord.kMask | il::memory::kIndexed.kMask;
    const std::vector<uint32_t> words = {0, ToUnderlying(IlDimension::Buffer)};
    for (const uint32_t generation : {5u, 15u}) {
        SCOPED_TRACE(generation);
        const Translation translation({Access(IlOp::UavLoadRaw, kToken, words)}, ShaderStage::Compute, {}, generation);
        EXPECT_EQ(translation.status, generation == 5 ? ScStatus::UnsupportedInstruction : ScStatus::Ok);
    }
}

// A view of a format lies outside global memory: the limit of global memory does not bound its elements.
TEST(ResourceAccess, AVliwTypedAccessIsNotCheckedAgainstTheLimitOfGlobalMemory) {
    const Translation translation(
        IlProgram({IlDclTypedUav(kResource, IlDimension::Buffer, IlFormat::Uint),
                   IlMemoryInstruction(IlOp::UavStore, kResource, std::nullopt, {R(1), R(2)})}),
        ShaderStage::Pixel, {Option::UavBoundsCheckInShader}, {},
        [](ScCompileInput& input) { input.hwInfo->internalBuffers.internalConstants = 20; }, 5);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_TRUE(translation.Find(IrOp::LoadConstant).empty());
    EXPECT_EQ(translation.Find(IrOp::UavStore).size(), 1u);
}

// Refactoring reorders arithmetic; an access past the end of the view stays checked whether the shader allows it or
// the client enables it.
TEST(ResourceAccess, AVliwAccessIsCheckedWhateverRefactoringIsAllowed) {
    constexpr uint32_t kInternalBuffer = 20;
    const IlLine store =
        IlMemoryInstruction(IlOp::UavStoreRaw, kResource, IlDstOperand(IlRegType::Memory).Masked(1), {R(1), R(2)});
    const IlLine refactoring = IlInstruction(IlOp::DclGlobalFlags).Set(il::dcl_global_flags::kRefactoringAllowed, true);
    const auto prepare = [](ScCompileInput& input) {
        input.hwInfo->internalBuffers.internalConstants = kInternalBuffer;
    };
    for (const bool declared : {false, true}) {
        for (const bool clientRefactors : {false, true}) {
            SCOPED_TRACE(testing::Message() << "declared " << declared << ", client " << clientRefactors);
            IlLines lines = {IlDclRawUav(kResource), store};
            if (declared) {
                lines.insert(lines.begin(), refactoring);
            }
            const std::vector<uint32_t> program = IlProgram(lines);
            const std::unique_ptr<Translation> translation =
                clientRefactors ? std::make_unique<Translation>(
                                      program, ShaderStage::Pixel,
                                      std::initializer_list{Option::UavBoundsCheckInShader, Option::EnableRefactoring},
                                      FlagSet<ShaderFlag>{}, prepare, 5)
                                : std::make_unique<Translation>(program, ShaderStage::Pixel,
                                                                std::initializer_list{Option::UavBoundsCheckInShader},
                                                                FlagSet<ShaderFlag>{}, prepare, 5);
            ASSERT_EQ(translation->status, ScStatus::Ok);
            IrMachine machine(translation->Cfg());
            machine.SetTemp(1, Vector{400});
            machine.SetTemp(2, Vector{7});
            machine.constants = [](int32_t, uint32_t, int) { return 64u; };
            machine.Run();
            EXPECT_EQ(machine.Source(*translation->Find(IrOp::StoreIndexed).at(0), 2, kChannelX), uint32_t(-16));
        }
    }
}

// With extended caching, a cached load aligned to its whole size counts its address in elements of two or four dwords
// when it reads that many; a load of one or three dwords, or one that is not so cached, keeps the address it was given.
// No machine chip supports the option yet, so the test lets this one do.
TEST(ResourceAccess, AnAlignedCachedLoadOfTwoOrFourDwordsCountsItsAddressInElements) {
    constexpr uint32_t kCached = il::memory::kCacheMode(il::memory::CacheMode::Cached);
    constexpr uint32_t kAligned = il::memory::kAligned.kMask;
    const struct {
        uint32_t token;
        uint32_t mask;
        bool option;
        uint32_t address;
    } cases[] = {
        {kCached | kAligned, 0b0011, true, 12},
        {kCached | kAligned, 0b1111, true, 6},
        {kCached | kAligned, 0b0001, true, 24},
        {kCached | kAligned, 0b0111, true, 24},
        {kCached | kAligned, 0b0011, false, 24},
        {kCached, 0b0011, true, 24},
        {kAligned, 0b1111, true, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "token " << std::hex << c.token << ", mask " << c.mask << ", option "
                                        << c.option);
        const IlDstOperand dst = IlDstOperand::Temp(0).Masked(c.mask);
        const std::vector<uint32_t> program =
            IlProgram({IlDclRawUav(kResource), Access(IlOp::UavLoadRaw, c.token, {}, dst)});
        const Translation translation(program, ShaderStage::Pixel, {}, {}, {}, 15, [&](ScCompiler& compiler) {
            if (c.option) {
                compiler.SetSupportedFlag(Option::UavExtendedCaching);
                compiler.SetEnabledFlag(Option::UavExtendedCaching);
            }
        });
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> loads = translation.Find(IrOp::UavLoad);
        ASSERT_EQ(loads.size(), 1u);
        IrMachine machine(translation.Cfg());
        machine.SetTemp(1, Vector{24});
        machine.resource = [](const ScInst&) { return Vector{}; };
        machine.Run();
        EXPECT_EQ(machine.Source(*loads[0], 2, kChannelX), c.address);
    }
}

}  // namespace
}  // namespace yub::test
