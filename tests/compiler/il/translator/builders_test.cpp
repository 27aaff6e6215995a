#include <array>
#include <functional>
#include <vector>

#include "compiler/il/hull/hull_outputs.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/translator.h"
#include "compiler/ir/structured_blocks.h"
#include "tests/compiler/il/translator/translation.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::test {
namespace {

using namespace sc;

// Runs `body` on a translator that stands in the first block of an empty program.
void WithTranslator(uint32_t generation, std::initializer_list<Option> options,
                    const std::function<void(IlTranslator&)>& body) {
    TestCompiler host(generation, ShaderStage::Compute);
    ScCompiler& compiler = host.Begin();
    for (Option option : options) {
        compiler.SetSupportedFlag(option);
        compiler.SetEnabledFlag(option);
    }
    const std::vector<uint32_t> program = IlProgram({});
    ASSERT_EQ(compiler.RunGuarded([&] {
        compiler.GetCfg().Initialize();
        IlReader reader(compiler, program);
        IlTranslator translator(compiler, reader);
        translator.StartSimpleBlock();
        body(translator);
    }),
              ScStatus::Ok);
}

// The same, with the reader at the one instruction of `line`.
void WithInstruction(const IlInstruction& line, const std::function<void(IlTranslator&)>& body) {
    TestCompiler host(15, ShaderStage::Compute);
    ScCompiler& compiler = host.Begin();
    const std::vector<uint32_t> program = IlProgram({line});
    ASSERT_EQ(compiler.RunGuarded([&] {
        compiler.GetCfg().Initialize();
        IlReader reader(compiler, program);
        ASSERT_TRUE(reader.NextInst());
        IlTranslator translator(compiler, reader);
        translator.StartSimpleBlock();
        body(translator);
    }),
              ScStatus::Ok);
}

// Of a literal source in the value form.
uint32_t LiteralIn(const ScInst& inst, int index, int channel) {
    const OperandRecord& src = inst.Src(index);
    const ScInst* def = src.value ? src.value->FirstDef() : nullptr;
    EXPECT_TRUE(def && def->IsLiteralDef());
    return def && def->IsLiteralDef() ? def->LiteralBits(src.swizzle[channel]) : 0;
}

TEST(InstructionBuilders, SourcesTakeTheSelectsAndModifiersOfTheirToken) {
    using enum IlSelect;
    using namespace il::src_modifier;
    const struct {
        IlRegType type;
        uint32_t modifier;
        Swizzle through;
        Swizzle expected;
        bool negate;
        bool abs;
    } cases[] = {
        {IlRegType::Temp, Selects(Y, Z, W, X), kIdentitySwizzle, "yzwx", false, false},
        {IlRegType::Temp, Selects(Y, Z, W, X), "wzyx", "xwzy", false, false},
        {IlRegType::Temp, Selects(X, Y, Z, W) | kNegateAll | kAbs(true), kIdentitySwizzle, "xyzw", true, true},
        // Only all four negations together negate the source.
        {IlRegType::Temp, kIdentity | Negate(0) | Negate(1) | Negate(2), kIdentitySwizzle, "xyzw", false, false},
        // The group id has no w: a read of it repeats the component before, or x.
        {IlRegType::GroupId, Selects(W, Y, W, Z), kIdentitySwizzle, "xyyz", false, false},
        {IlRegType::GroupId, Selects(Z, W, W, W), kIdentitySwizzle, "zzzz", false, false},
    };
    WithTranslator(15, {}, [&](IlTranslator& t) {
        for (const auto& test : cases) {
            SCOPED_TRACE(&test - cases);
            uint32_t words[] = {il::operand::Token(test.type, 2) | il::operand::kHasModifier(true), test.modifier};
            ScInst* inst = t.Here().Make(IrOp::AddI32, t.NewTemp(), {IrReg::Temp(2), IrReg::Temp(3)});
            SetSrcSwizzleFromIl(*inst, 1, IlToken(words), test.through);
            EXPECT_EQ(inst->GetSrcSwizzle(1), test.expected);
            EXPECT_EQ(inst->Src(1).negate, test.negate);
            EXPECT_EQ(inst->Src(1).abs, test.abs);
            // A negation of all four components turns the one already there around.
            SetSrcSwizzleFromIl(*inst, 1, IlToken(words), test.through);
            EXPECT_FALSE(inst->Src(1).negate);
        }
        ScInst* inst = t.Here().Make(IrOp::AddI32, t.NewTemp(), {IrReg::Temp(2), IrReg::Temp(3)});
        SetSrcSwizzleFromIl(*inst, 2, IlToken(), "zyxw");
        EXPECT_EQ(inst->GetSrcSwizzle(2), Swizzle("zyxw"));
    });
}

// On the machine targets the compare computes the relation and the branch takes the then-arm where it holds.
TEST(InstructionBuilders, ALiteralCompareOfAnIfComputesTheRelation) {
    WithTranslator(15, {}, [](IlTranslator& t) {
        const IrReg value = t.NewTemp();
        ScInst* branch = t.BuildIfLiteralCompare(IlRelation::LessEqual, value.Y(), 7);
        EXPECT_TRUE(branch->Is(IrOp::IfValue));
        EXPECT_EQ(branch->block, nullptr);
        EXPECT_EQ(branch->Payload().condition, CompareCondition::NonZero);

        const ScInst* compare = t.curBlock->LastInst();
        ASSERT_TRUE(compare->Is(IrOp::CmpGeI32));
        EXPECT_EQ(compare->writeMask, WriteMask::Only(kChannelX));
        for (int c : kAllChannels) {
            EXPECT_EQ(LiteralIn(*compare, 1, c), 7u);
        }
        EXPECT_EQ(compare->SrcValue(2), value.value);
        EXPECT_EQ(compare->GetSrcSwizzle(2), Swizzle("yyyy"));
        EXPECT_EQ(branch->Src(1).number, compare->DstNumber());
        EXPECT_EQ(branch->GetSrcSwizzle(1), Swizzle("xxxx"));
    });
}

// A source left empty keeps its record as it was; the three places are the current block, the entry block and the
// block after it.
TEST(InstructionBuilders, SkippedSourcesStayEmptyAndEachPlaceHasItsBlock) {
    WithTranslator(15, {}, [](IlTranslator& t) {
        ScInst* add = t.Here().Make(IrOp::AddI32, t.NewTemp(), {IrSrc(), IrReg::Temp(3)});
        EXPECT_EQ(add->Src(1).kind, OperandKind::None);
        EXPECT_EQ(add->Src(1).value, nullptr);
        EXPECT_EQ(add->Src(2).kind, OperandKind::Temp);
        EXPECT_EQ(add->Src(2).number, 3);

        const IrReg zeroed = t.NewTemp();
        ScInst* copy = t.Here().Mov(zeroed.X(), 0u);
        EXPECT_EQ(copy->writeMask, WriteMask::Only(kChannelX));
        for (int c : kAllChannels) {
            EXPECT_EQ(LiteralIn(*copy, 1, c), 0u);
        }
        EXPECT_EQ(copy->block, t.curBlock);

        ScBlock* firstBody = t.cfg.entryBlock->GetSucc(0);
        ASSERT_NE(firstBody, nullptr);
        EXPECT_EQ(t.InEntry().Mov(t.NewTemp().X(), 1u)->block, t.cfg.entryBlock);
        EXPECT_EQ(t.InFirstBlock().Mov(t.NewTemp().X(), 2u)->block, firstBody);
    });
}

TEST(InstructionBuilders, ABlockThatEndsInAJumpTakesNoInstruction) {
    WithTranslator(15, {}, [](IlTranslator& t) {
        ScLoopHeader* loop = t.OpenLoop();
        t.Break();
        ASSERT_TRUE(t.curBlock->IsBreak());
        ScInst* inst = t.Here().Make(IrOp::Mov, t.NewTemp().X(), {1u});
        EXPECT_TRUE(EmitInst(t.cfg, inst, t.curBlock));
        EXPECT_EQ(inst->block, nullptr);
        EXPECT_TRUE(t.curBlock->IsEmpty());
        EXPECT_EQ(inst->GetDst()->FirstDef(), nullptr);
        EXPECT_EQ(loop->breakCount, 1);
    });
}

// The store of the first thread's factor record sits in an IF of its own, which leaves the structures open around it as
// they were and the translation in a fresh block after it.
TEST(GuardedIfs, StoreTheFactorRecordInAnIfOfItsOwn) {
    for (const uint32_t generation : {15u, 5u}) {
        SCOPED_TRACE(generation);
        WithTranslator(generation, {}, [&](IlTranslator& t) {
            ScLoopHeader* loop = t.OpenLoop();
            const IrReg test = t.NewTemp();
            ScIfHeader* outer = t.OpenIf(CompareCondition::NonZero, test.X());
            t.hull.guard = t.NewTemp();
            ScBlock* before = t.lastBlock;
            const int32_t level = t.nestLevel;

            EmitGuardedTfStore(t);
            EXPECT_EQ(t.InnermostIf(), outer);
            EXPECT_EQ(loop->openIfCount, 1);
            EXPECT_EQ(t.curBlock, t.lastBlock);
            EXPECT_TRUE(t.curBlock->IsSimple() && t.curBlock->IsEmpty());
            EXPECT_FALSE(outer->isInnermost);

            auto* header = before->next->As<ScIfHeader>();
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->outerIf, outer);
            EXPECT_FALSE(header->isOutermost);
            EXPECT_EQ(header->nestLevel, level);
            EXPECT_EQ(header->footer->nestLevel, level);
            EXPECT_EQ(t.curBlock->GetPred(0), header->footer);
            EXPECT_TRUE(header->elseArm && header->elseArm->IsEmpty());
            // Patch index and control-point id are both zero.
            const ScInst* compare = before->LastInst();
            ASSERT_NE(compare, nullptr);
            const ScInst* ids = compare->prev;
            ASSERT_TRUE(ids && ids->Is(IrOp::Or));
            EXPECT_EQ(ids->SrcKind(2), OperandKind::OutputControlPointId);
            EXPECT_EQ(header->cond->Payload().condition,
                      generation == 15 ? CompareCondition::NonZero : CompareCondition::Zero);

            std::vector<IrOp> arm;
            for (const ScInst* inst = header->thenArm->FirstInst(); inst && inst != header->thenArm->tailMarker;
                 inst = inst->next) {
                arm.push_back(inst->Opcode());
            }
            const IrOp second = generation == 15 ? IrOp::Mov : IrOp::Or;
            EXPECT_EQ(arm, (std::vector<IrOp>{IrOp::Mov, second, IrOp::StoreTessFactor}));
            const ScInst* store = header->thenArm->LastInst();
            EXPECT_EQ(store->DstKind(), OperandKind::TessFactorBuffer);
            EXPECT_EQ(store->prev->SrcValue(second == IrOp::Or ? 2 : 1), t.hull.guard.value);
            EXPECT_EQ(store->prev->prev->SrcKind(1),
                      generation == 15 ? OperandKind::Literal : OperandKind::SystemInput);
        });
    }
}

// The written channels are stored two at a time, in the order met, each pair at the address of its first channel.
TEST(OutputStores, PairTheWrittenChannelsIntoLdsWrites) {
    const struct {
        WriteMask mask;
        std::vector<std::array<int, 3>> writes;  // {byte offset, first channel, second channel or -1}
    } cases[] = {
        {"", {}},
        {"x_z_", {{0, 0, 2}}},
        {"xy_w", {{0, 0, 1}, {12, 3, -1}}},
        {"_yzw", {{4, 1, 2}, {12, 3, -1}}},
    };
    for (const auto& test : cases) {
        WithTranslator(15, {Option::HullCopyAllAtEnd}, [&](IlTranslator& t) {
            const int32_t address = t.NewTemp().number;
            const int32_t data = QueueOutputStore(t, address, test.mask);
            EXPECT_NE(data, address);
            std::vector<std::array<int, 3>> writes;
            for (size_t i = 0; i < t.after.Size(); ++i) {
                const ScInst* inst = t.after[i];
                if (!inst->Is(IrOp::LdsWrite) && !inst->Is(IrOp::LdsWrite2)) {
                    continue;
                }
                ASSERT_GT(i, 0u);
                const ScInst* at = t.after[i - 1];
                ASSERT_TRUE(at->Is(IrOp::AddI32));
                EXPECT_EQ(at->Src(1).number, address);
                EXPECT_EQ(inst->Src(1).number, at->DstNumber());
                EXPECT_EQ(inst->Src(2).number, data);
                const bool pair = inst->Is(IrOp::LdsWrite2);
                const int first = inst->GetSrcSwizzle(2)[0];
                const int second = pair ? inst->GetSrcSwizzle(3)[0] : -1;
                if (pair) {
                    EXPECT_EQ(inst->Payload().memory.secondOffset, second - first);
                }
                writes.push_back({static_cast<int>(LiteralIn(*at, 2, 0)), first, second});
            }
            EXPECT_EQ(writes, test.writes) << &test - cases;
        });
    }
}

// The offset of a patch's tessellation factors: the patch index times the factors' bytes of the domain, one word
// further when the guard word comes first in memory; the VLIW targets interleave the factors where a patch has few
// threads and add the index in w, which the patch index's value carries there.
TEST(HullOutputs, TheFactorOffsetOfAPatch) {
    struct Step {
        IrOp opcode;
        uint32_t literal;  // Of the second source, or the w of the patch index's value for the last add on VLIW.
        bool operator==(const Step&) const = default;
    };
    constexpr uint32_t kPatchW = ~0u;
    const struct {
        uint32_t generation;
        IlTessDomain domain;
        int32_t cpOutCount;
        FlagSet<ShaderFlag> flags;
        std::vector<Step> steps;  // MulLoI32 stands for either multiply.
    } cases[] = {
        {15, IlTessDomain::Quad, 4, {}, {{IrOp::MulLoI32, 24}}},
        {15, IlTessDomain::Quad, 4, ShaderFlag::OffChipTessellation, {{IrOp::MulLoI32, 24}, {IrOp::AddI32, 4}}},
        {15, IlTessDomain::Isoline, 1, {}, {{IrOp::MulLoI32, 8}}},
        {5, IlTessDomain::Triangle, 1, {}, {{IrOp::Shl, 2}, {IrOp::AddI32, kPatchW}}},
        {5, IlTessDomain::Triangle, 4, {}, {{IrOp::MulLoI32, 16}, {IrOp::AddI32, kPatchW}}},
    };
    for (const auto& test : cases) {
        TestCompiler host(test.generation, ShaderStage::Hull);
        host.hwInfo.flags |= test.flags;
        ScCompiler& compiler = host.Begin();
        const std::vector<uint32_t> program = IlProgram({});
        ASSERT_EQ(compiler.RunGuarded([&] {
            compiler.GetCfg().Initialize();
            IlReader reader(compiler, program);
            IlTranslator t(compiler, reader);
            t.StartSimpleBlock();
            t.cfg.tessellation.tessDomain = test.domain;
            t.cfg.tessellation.cpOutCount = test.cpOutCount;
            const ScInst* before = t.curBlock->LastInst();
            ComputeTfOffset(t);
            std::vector<Step> steps;
            for (const ScInst* inst = before ? before->next : t.curBlock->FirstInst();
                 inst && inst != t.curBlock->tailMarker; inst = inst->next) {
                if (inst->IsLiteralDef()) {
                    continue;
                }
                EXPECT_EQ(inst->GetDst(), t.hull.tfOffset.value);
                const IrOp opcode = inst->Is(IrOp::MulI24) ? IrOp::MulLoI32 : inst->Opcode();
                const bool readsPatchW = inst->SrcKind(1) != OperandKind::Temp && inst->GetSrcSwizzle(1)[0] == 3;
                steps.push_back({opcode, readsPatchW ? kPatchW : LiteralIn(*inst, 2, 0)});
            }
            EXPECT_EQ(steps, test.steps) << &test - cases;
        }),
                  ScStatus::Ok);
    }
}

TEST(BarrierBlocks, AreLeftOutUnderTheHullBarrierOption) {
    WithTranslator(15, {Option::HullBarrierWorkaround}, [](IlTranslator& t) {
        ScBlock* before = t.lastBlock;
        t.InsertBarrierBlock();
        EXPECT_EQ(t.lastBlock, before);
        EXPECT_EQ(t.curBlock, before);
        EXPECT_EQ(t.cfg.barrierBlockCount, 0);
    });
    WithTranslator(15, {}, [](IlTranslator& t) {
        t.InsertBarrierBlock();
        EXPECT_EQ(t.cfg.barrierBlockCount, 1);
        EXPECT_TRUE(t.lastBlock->GetPred(0)->IsBarrier());
    });
}

// Where the fence counts with the ids of the thread, it reads those that the translation makes, not the program's
// first temporary.
TEST(BarrierBlocks, FenceWithTheThreadIdsThatTheTranslationMakes) {
    WithTranslator(5, {}, [](IlTranslator& t) {
        t.InsertBarrierBlock();
        const ScInst* fence = t.lastBlock->GetPred(0)->As<BarrierBlock>()->barrierInst;
        ASSERT_TRUE(t.threadIdReady);
        EXPECT_EQ(fence->SrcKind(1), OperandKind::Temp);
        EXPECT_EQ(fence->Src(1).number, t.threadIdTemp);
        EXPECT_NE(fence->Src(1).number, 0);
    });
}

// Where the group is large, or its shared memory, the fence does without the second id of the thread.
TEST(BarrierBlocks, LargeGroupsFenceWithoutTheGroupIndex) {
    const struct {
        int32_t threads;
        int32_t dwordsPerThread;
        uint32_t groupMode;
        Swizzle expected;
    } cases[] = {
        {64, 0, 0, "xyzx"}, {512, 4, 0, "xyzx"}, {513, 0, 0, "xxzx"}, {64, 64, 0, "xxzx"}, {64, 0, 1, "xxzx"},
    };
    for (const auto& test : cases) {
        WithTranslator(5, {}, [&](IlTranslator& t) {
            t.cfg.threadGroup.groupSize = test.threads;
            t.cfg.threadGroup.localSizePerThread = test.dwordsPerThread;
            t.cfg.threadGroup.groupMode = test.groupMode;
            const ScInst* fence = t.MakeFenceInst(9);
            ASSERT_EQ(fence->srcCount, 2);
            EXPECT_EQ(fence->Src(1).number, 9);
            EXPECT_EQ(fence->GetSrcSwizzle(1), test.expected) << test.threads << " " << test.dwordsPerThread;
        });
    }
}

TEST(DeclarationBookkeeping, RegionsArePaddedToEightBytesOnTheMachineTargets) {
    for (const auto& [generation, bytes] : {std::pair{15u, 16u}, std::pair{5u, 13u}}) {
        WithTranslator(generation, {}, [&](IlTranslator& t) { EXPECT_EQ(t.ldsRegions.PaddedSize(13), bytes); });
    }
}

TEST(DeclarationBookkeeping, TheFirstTwoClipDistanceNumbersAreKept) {
    const Translation translation({});
    ScValueTable& table = *translation.Cfg().valueTable;
    const std::pair<int32_t, bool> calls[] = {{5, false}, {5, false}, {7, true}, {9, true}, {5, false}};
    for (const auto& [number, second] : calls) {
        EXPECT_EQ(table.NoteCldNumber(number), second) << number;
    }
    EXPECT_EQ(table.clipDistanceOutputNumbers, (std::array<int32_t, 2>{5, 7}));
}

// An opcode that computes one channel writes the last channel asked for, and a copy spreads it; an instruction that
// cannot leave channels alone writes a temporary whole, and a copy takes the channels asked for from it.
TEST(InstructionBuilders, DestinationsSplitWritesTheInstructionCannotMake) {
    const struct {
        IrOp opcode;
        bool whole;
        WriteMask inst;  // What the instruction writes
        bool intoTemp;   // and whether that is a new temporary,
        bool copies;     // and whether a copy follows,
        Swizzle copyReads;
    } cases[] = {
        {IrOp::AddF32, false, "xz", false, false, {}},
        {IrOp::AddF32, true, kWriteAll, true, true, kIdentitySwizzle},
        {IrOp::RcpF32, false, "z", false, true, "zzzz"},
        {IrOp::RcpF32, true, "z", true, true, "zzzz"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        const IlInstruction line(IlOp::Mov, IlDstOperand::Temp(3).Masked(IrOp::RcpF32 == test.opcode ? 0b0111 : 0b0101),
                                 {IlSrcOperand::Temp(1)});
        WithInstruction(line, [&](IlTranslator& t) {
            ScInst* inst = test.opcode == IrOp::RcpF32
                               ? t.Here().Make(test.opcode, {}, {IrReg::Temp(1)})
                               : t.Here().Make(test.opcode, {}, {IrReg::Temp(1), IrReg::Temp(2)});
            const ScInst* copy = test.whole ? TranslateWholeDst(t, *inst) : TranslateDst(t, *inst);
            EXPECT_EQ(inst->writeMask, test.inst);
            EXPECT_EQ(inst->DstNumber() != 3, test.intoTemp);
            ASSERT_EQ(copy != nullptr, test.copies);
            if (copy) {
                EXPECT_EQ(copy->DstNumber(), 3);
                EXPECT_EQ(copy->writeMask, test.opcode == IrOp::RcpF32 ? WriteMask("xyz") : WriteMask("xz"));
                EXPECT_EQ(copy->Src(1).number, inst->DstNumber());
                EXPECT_EQ(copy->GetSrcSwizzle(1), test.copyReads);
            }
        });
    }
}

// A float constant that an instruction cannot read is first copied into a temporary, through the token's selects, and
// the token then names that temporary; the plain form reads the constant itself.
TEST(InstructionBuilders, ARegisterSourceCopiesAFloatConstantFirst) {
    using enum IlSelect;
    const IlSrcOperand constant = IlSrcOperand(IlRegType::ConstFloat, 4).Swizzled(Y, Y, Z, W);
    for (const bool registerOnly : {false, true}) {
        SCOPED_TRACE(registerOnly);
        WithInstruction(IlInstruction(IlOp::Mov, IlDstOperand::Temp(0), {constant}), [&](IlTranslator& t) {
            ScInst* inst = t.Here().Make(IrOp::AddF32, t.NewTemp(), {IrSrc(), IrReg::Temp(2)});
            const IlToken token = t.Inst().Src(0);
            if (registerOnly) {
                TranslateRegisterSrc(t, *inst, 1, token, "xxyy");
            } else {
                TranslateSrc(t, *inst, 1, token, "xxyy");
            }
            if (!registerOnly) {
                EXPECT_TRUE(t.curBlock->IsEmpty());
                EXPECT_EQ(inst->Src(1).kind, OperandKind::FloatConst);
                EXPECT_EQ(inst->GetSrcSwizzle(1), Swizzle("yyyy"));
                return;
            }
            ASSERT_FALSE(t.curBlock->IsEmpty());
            const ScInst* before = t.curBlock->LastInst();
            EXPECT_TRUE(before->Is(IrOp::Mov));
            EXPECT_EQ(before->Src(1).kind, OperandKind::FloatConst);
            EXPECT_EQ(before->GetSrcSwizzle(1), Swizzle("yyzw"));
            EXPECT_EQ(inst->Src(1).kind, OperandKind::Temp);
            EXPECT_EQ(inst->Src(1).number, before->DstNumber());
            EXPECT_EQ(inst->GetSrcSwizzle(1), Swizzle("xxyy"));
            EXPECT_EQ(t.Inst().Src(0).GetRegType(), IlRegType::Temp);
        });
    }
}

}  // namespace
}  // namespace yub::test
