// The value numbers of the simplifier: constants and values numbered once each, the buckets of the tables, destinations
// that match through channels not yet known, the numbers that moves, phis and operations on one value give their
// channels, and the instructions that give way to an earlier one holding the same.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <optional>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/numbering/redundancy.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using sc::ValueNumber;

// A move of a value that the compiler cannot know, a phi of two values of it, an operation on one value and a sample.
constexpr const char* kShader = R"(cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened
    dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_thread_group 4, 1, 1
    utof r0.xyzw, vThreadIDInGroupFlattened.xxxx
    if_nz vThreadIDInGroupFlattened.x
      add r1.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0)
    else
      mul r1.xyzw, r0.xyzw, l(3.0, 3.0, 3.0, 3.0)
    endif
    mov r2.xyzw, r1.xyzw
    rcp r2.y, r2.x
    sample_l r3.xyzw, r2.xyxx, t1.xyzw, s0, l(0)
    add r2.xyzw, r2.xyzw, r3.xyzw
    ishl r0.x, vThreadIDInGroupFlattened.x, l(4)
    store_raw u0.xyzw, r0.x, r2.xyzw)";

sc::ScInst* FirstOf(sc::ScCfg& cfg, const std::function<bool(const sc::ScInst&)>& wanted) {
    for (sc::ScBlock* block : cfg.Blocks()) {
        for (sc::ScInst* inst : block->Insts()) {
            if (wanted(*inst)) {
                return inst;
            }
        }
    }
    return nullptr;
}

// Runs `check` on the program once its sources name their definitions, with numbering tables of its own.
void WithDefinitionsLinked(const std::function<void(sc::ScCfg&, sc::ScVnTables&)>& check) {
    const CheckResult result =
        CheckShader(dxbc::Assemble(kShader), {.level = 1, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                                  sc::ScCfg& cfg = compiler.GetCfg();
                                                  ASSERT_TRUE(cfg.IsDefLinked());
                                                  check(cfg, sc::CreateVnTables(cfg));
                                                  sc::ReleaseVnTables(cfg);
                                              }});
    if (result.meetsNotBuilt) {
        GTEST_SKIP() << "level 1 meets a part of the compiler that is not built";
    }
    EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
}

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

TEST(ValueNumbers, NumberEachConstantAndValueOnce) {
    WithDefinitionsLinked([](sc::ScCfg&, sc::ScVnTables& tables) {
        sc::ScVnConstant& first = tables.GetOrCreateVnValue(0x12345678);
        EXPECT_EQ(&tables.GetOrCreateVnValue(0x12345678), &first);
        EXPECT_LE(first.number, sc::kFirstConstantNumber);
        EXPECT_EQ(tables.NumberOf(0x12345679), first.number - 1);
        EXPECT_EQ(tables.FindVnValueById(first.number), &first);
        // Negative zero is another constant than zero.
        EXPECT_NE(tables.NumberOf(0x80000000), tables.NumberOf(0));
        EXPECT_EQ(tables.FindVnValueById(sc::kFirstValueNumber), nullptr);

        EXPECT_EQ(tables.FindVnEntry(sc::kNoNumber), nullptr);
        for (ValueNumber reserved : {sc::kUndefinedNumber, sc::kUnwrittenNumber, sc::kAnyNumber}) {
            ASSERT_NE(tables.FindVnEntry(reserved), nullptr) << reserved;
            EXPECT_EQ(tables.FindVnEntry(reserved)->number, reserved);
        }
        EXPECT_EQ(tables.FreshNumber(), sc::kFirstValueNumber);
        EXPECT_EQ(tables.FreshNumber(), sc::kFirstValueNumber + 1);
    });
}

// The sets that find constants by their bits and entries by their content start with 1,024 buckets each, also where a
// shader has few constants.
TEST(ValueNumbers, ConstantAndContentSetsStartWith1024Buckets) {
    WithDefinitionsLinked([](sc::ScCfg&, sc::ScVnTables& tables) {
        EXPECT_EQ(tables.ConstantBucketCount(), 1024u);
        EXPECT_EQ(tables.ContentBucketCount(), 1024u);
    });
}

// A channel not yet known (3) matches any number in the other destination; keys of different source counts compute
// different things whatever their numbers.
TEST(ValueNumbers, DestinationsMatchThroughChannelsNotYetKnown) {
    struct Row {
        std::array<ValueNumber, 4> a, b;
        bool equal;
    };
    constexpr Row kRows[] = {
        {{7, 8, 9, 9}, {7, 8, 9, 9}, true},
        {{7, sc::kAnyNumber, 9, 9}, {7, 8, 9, 9}, true},
        {{7, 8, 9, sc::kAnyNumber}, {7, 8, 9, -3}, true},
        {{sc::kAnyNumber, 8, 9, 9}, {sc::kAnyNumber, 8, 9, 9}, true},
        {{7, 8, 9, 9}, {7, 10, 9, 9}, false},
        {{7, 8, 9, 9}, {-7, 8, 9, 9}, false},
    };
    WithDefinitionsLinked([&](sc::ScCfg& cfg, sc::ScVnTables&) {
        sc::ScInst* move = FirstOf(cfg, [](const sc::ScInst& inst) { return inst.Is(sc::IrOp::Mov); });
        ASSERT_NE(move, nullptr);
        sc::ScVnKey* a = sc::ScVnKey::Create(move);
        sc::ScVnKey* b = sc::ScVnKey::Create(move);
        for (const Row& row : kRows) {
            for (int c : sc::kAllChannels) {
                a->dst[c].number = row.a[c];
                b->dst[c].number = row.b[c];
            }
            EXPECT_EQ(a->DstEquals(*b), row.equal) << row.a[1] << " " << row.b[1];
            EXPECT_EQ(b->DstEquals(*a), row.equal);
        }

        a->rows.Resize(2);
        b->rows.Resize(2);
        EXPECT_TRUE(a->Equals(*b));
        b->rows.Resize(3);
        EXPECT_FALSE(a->Equals(*b));
        EXPECT_FALSE(b->Equals(*a));

        // A new key is a change once sources name their definitions, unless its destination matches the old one; in the
        // value form it never is.
        a->dst = b->dst;
        sc::ScInst* phi = FirstOf(cfg, [](const sc::ScInst& inst) { return inst.IsPhi(); });
        ASSERT_NE(phi, nullptr);
        EXPECT_TRUE(phi->SetVnKey(0, a));
        EXPECT_FALSE(phi->SetVnKey(0, b));
        b->dst[sc::kChannelY].number = 99;
        EXPECT_TRUE(phi->SetVnKey(0, a));
        cfg.flags.Clear(sc::CfgFlag::DefLinked);
        EXPECT_FALSE(phi->SetVnKey(0, b));
        EXPECT_FALSE(phi->SetVnKey(5, a));
        cfg.flags.Set(sc::CfgFlag::DefLinked);
    });
}

// The rules ask a key about its sources through the numbers of its source rows and the constants they stand for: two
// sources are the same where every written channel has one number that is not 0; a source holds a constant where
// every channel that the operation reads has the same constant's number; the component of a source's value that holds
// the one number it delivers is found among the channels its definition writes, else there is none (4).
TEST(ValueNumbers, TheRulesQuestionsReadTheNumbersOfTheSources) {
    WithDefinitionsLinked([](sc::ScCfg& cfg, sc::ScVnTables& tables) {
        sc::ScInst* add = FirstOf(cfg, [](const sc::ScInst& inst) {
            return inst.Is(sc::IrOp::AddF32) && inst.writeMask.Written() == sc::kAllChannels && inst.GetOperandDef(1);
        });
        ASSERT_NE(add, nullptr);
        sc::ScVnKey& key = *sc::ScVnKey::Create(add);
        key.rows.Resize(3);
        const auto rows = [&](std::array<ValueNumber, 4> first, std::array<ValueNumber, 4> second) {
            key.rows[1].numbers = first;
            key.rows[2].numbers = second;
        };
        rows({7, 8, 9, 10}, {7, 8, 9, 10});
        EXPECT_TRUE(key.SrcsSame(1, 2));
        rows({7, 8, 9, 10}, {7, 8, 9, 11});
        EXPECT_FALSE(key.SrcsSame(1, 2));
        EXPECT_TRUE(key.SrcsSameChannel(sc::kChannelZ, 1, 2));
        rows({0, 0, 0, 0}, {0, 0, 0, 0});
        EXPECT_FALSE(key.SrcsSame(1, 2));
        EXPECT_FALSE(key.SrcsSameChannel(sc::kChannelX, 1, 2));

        rows({7, 7, 7, 7}, {7, 7, 7, 8});
        EXPECT_TRUE(key.SrcEqualsNumber(7, 1));
        EXPECT_FALSE(key.SrcEqualsNumber(7, 2));
        const ValueNumber two = tables.NumberOf(Bits(2.0f));
        const ValueNumber three = tables.NumberOf(Bits(3.0f));
        rows({two, two, two, two}, {two, two, two, three});
        EXPECT_EQ(key.GetSrcUniformConstant(1), Bits(2.0f));
        EXPECT_EQ(key.GetSrcUniformConstant(2), std::nullopt);
        EXPECT_EQ(key.GetSrcScalarConstant(2), Bits(2.0f));
        rows({7, 7, 7, 7}, {7, 7, 7, 7});
        EXPECT_EQ(key.GetSrcUniformConstant(1), std::nullopt);

        // The definition of source 1 holds number 7 in its channel z.
        sc::ScInst* def = add->GetOperandDef(1);
        sc::ScVnKey* defKey = sc::ScVnKey::Create(def);
        const std::array<ValueNumber, 4> held{5, 6, 7, 8};
        for (int c : sc::kAllChannels) {
            defKey->dst[c].number = held[c];
        }
        def->SetVnKey(0, defKey);
        ASSERT_EQ(key.SrcKey(1), defKey);
        rows({7, 7, 8, 9}, {7, 7, 7, 7});
        EXPECT_EQ(key.UniformSrcChannel(1, "xy"), sc::kChannelZ);
        EXPECT_EQ(key.UniformSrcChannel(1, "xz"), sc::kSelectNone);
        rows({9, 9, 9, 9}, {7, 7, 7, 7});
        EXPECT_EQ(key.UniformSrcChannel(1, "xyzw"), sc::kSelectNone);
    });
}

// A move of a constant takes the number of the constant that its output scale and saturation make of it. In the value
// form a saturation that changes no channel is dropped; once sources name their definitions it stays.
TEST(ValueNumbers, MovesOfConstantsNumberWhatTheyWrite) {
    struct Row {
        float constant;
        bool saturate;
        int16_t shift;
        float number;  // The constant whose number the channels get.
        bool keepsSaturation;
    };
    constexpr Row kRows[] = {
        {1.5f, true, 0, 1.0f, true},    {0.5f, true, 0, 0.5f, false},   {-2.0f, true, 0, 0.0f, true},
        {3.0f, false, -1, 1.5f, false}, {0.25f, false, 3, 2.0f, false}, {3.0f, true, -2, 0.75f, false},
    };
    WithDefinitionsLinked([&](sc::ScCfg& cfg, sc::ScVnTables& tables) {
        sc::ScInst* move = FirstOf(cfg, [](const sc::ScInst& inst) {
            return inst.Is(sc::IrOp::Mov) && inst.writeMask.Written() == sc::kAllChannels && inst.SrcHasNoModifiers(1);
        });
        ASSERT_NE(move, nullptr);
        for (const Row& row : kRows) {
            SCOPED_TRACE(row.constant);
            move->outShift = row.shift;
            if (row.saturate) {
                move->SetFlag(sc::InstFlag::Saturate);
            } else {
                move->ClearFlag(sc::InstFlag::Saturate);
            }
            for (bool valueForm : {false, true}) {
                sc::ScVnKey* key = sc::ScVnKey::Create(move);
                key->Build();
                ASSERT_GE(key->rows.Size(), 2u);
                key->rows[1].numbers.fill(tables.NumberOf(Bits(row.constant)));
                cfg.flags.Set(sc::CfgFlag::DefLinked, !valueForm);
                key->NumberResultChannels();
                cfg.flags.Set(sc::CfgFlag::DefLinked);
                for (int c : sc::kAllChannels) {
                    EXPECT_EQ(key->result[c].number, tables.NumberOf(Bits(row.number))) << c;
                }
                EXPECT_EQ(move->Saturates(), row.saturate && (row.keepsSaturation || !valueForm)) << valueForm;
            }
        }
        move->outShift = 0;
        move->ClearFlag(sc::InstFlag::Saturate);
    });
}

// A phi's channel carries the one number its sources agree on, not-yet-known ones aside; otherwise a number of its own.
TEST(ValueNumbers, PhisTakeTheNumberTheirSourcesAgreeOn) {
    struct Row {
        std::vector<ValueNumber> sources;
        std::optional<ValueNumber> number;  // None: a number of the phi's own.
    };
    const Row kRows[] = {
        {{7, sc::kAnyNumber}, 7},
        {{sc::kAnyNumber, 7}, 7},
        {{7, 7}, 7},
        {{sc::kAnyNumber, sc::kAnyNumber}, sc::kAnyNumber},
        {{7, 8}, std::nullopt},
        {{7, sc::kNoNumber}, std::nullopt},
        {{sc::kNoNumber, sc::kAnyNumber}, std::nullopt},
    };
    WithDefinitionsLinked([&](sc::ScCfg& cfg, sc::ScVnTables& tables) {
        sc::ScInst* phi = FirstOf(cfg, [](const sc::ScInst& inst) { return inst.IsPhi() && inst.AllSrcsHaveDefs(); });
        ASSERT_NE(phi, nullptr);
        ASSERT_EQ(phi->NumSrcs(), 2);
        for (const Row& row : kRows) {
            sc::ScVnKey* key = sc::ScVnKey::Create(phi);
            key->Build();
            key->rows.Resize(static_cast<uint32_t>(row.sources.size()) + 1);
            for (uint32_t i = 0; i < row.sources.size(); ++i) {
                key->rows[i + 1].numbers.fill(row.sources[i]);
            }
            const ValueNumber last = tables.LastNumber();
            key->NumberResultChannels();
            const ValueNumber number = key->result[sc::kChannelX].number;
            if (row.number) {
                EXPECT_EQ(number, *row.number) << row.sources[1];
            } else {
                EXPECT_GT(number, last) << row.sources[1];
            }
        }
    });
}

// An operation on one value computes it once, for the first channel it writes, and every channel carries its number.
TEST(ValueNumbers, OperationsOnOneValueGiveEveryChannelItsNumber) {
    WithDefinitionsLinked([](sc::ScCfg& cfg, sc::ScVnTables& tables) {
        sc::ScInst* reciprocal = FirstOf(cfg, [](const sc::ScInst& inst) { return inst.Is(sc::IrOp::RcpF32); });
        ASSERT_NE(reciprocal, nullptr);
        ASSERT_EQ(reciprocal->writeMask.Written(), sc::ChannelFlags("y"));
        const ValueNumber last = tables.LastNumber();
        sc::ScVnKey* key = sc::ScVnKey::Create(reciprocal);
        key->Build();
        key->NumberResultChannels();
        EXPECT_GT(key->result[sc::kChannelY].number, last);
        for (int c : sc::kAllChannels) {
            EXPECT_EQ(key->result[c].number, key->result[sc::kChannelY].number) << c;
        }
    });
}

// An instruction whose destination would hold what an earlier one's does goes, unless it must stay where it is or is
// a sample that asks not to be merged; one that only one way can reach is kept and marked instead.
TEST(ValueNumbers, RedundantInstructionsGiveWayUnlessTheyMustStay) {
    WithDefinitionsLinked([](sc::ScCfg& cfg, sc::ScVnTables& tables) {
        const auto find = [&](sc::IrOp opcode) {
            return FirstOf(cfg, [opcode](const sc::ScInst& inst) { return inst.Is(opcode); });
        };
        sc::ScInst* move = find(sc::IrOp::Mov);
        sc::ScInst* reciprocal = find(sc::IrOp::RcpF32);
        sc::ScInst* sample = FirstOf(cfg, [](const sc::ScInst& inst) {
            return inst.HasOpFlag(sc::OpFlag::TextureUnit) && inst.Payload().resource.sampler;
        });
        sc::ScInst* phi = FirstOf(cfg, [](const sc::ScInst& inst) { return inst.IsPhi(); });
        ASSERT_TRUE(move && reciprocal && sample && phi);
        sc::ScVnKey& survivor = *sc::ScVnKey::Create(move);

        reciprocal->SetFlag(sc::InstFlag::Immovable);
        EXPECT_FALSE(sc::RemoveRedundantInst(survivor, *reciprocal));
        EXPECT_TRUE(reciprocal->IsLinked());
        reciprocal->ClearFlag(sc::InstFlag::Immovable);

        sample->EditPayload().resource.sampler->neverMerged = true;
        EXPECT_FALSE(sc::RemoveRedundantInst(survivor, *sample));
        EXPECT_TRUE(sample->IsLinked());
        sample->EditPayload().resource.sampler->neverMerged = false;

        // Kept, and marked only where an equal fact holds here.
        EXPECT_FALSE(sc::RemoveRedundantPhiOrMark(survivor, *reciprocal));
        EXPECT_FALSE(reciprocal->HasFlag(sc::InstFlag::Redundant));
        tables.InsertFact(&survivor);
        EXPECT_FALSE(sc::RemoveRedundantPhiOrMark(survivor, *reciprocal));
        EXPECT_TRUE(reciprocal->HasFlag(sc::InstFlag::Redundant));
        EXPECT_TRUE(reciprocal->IsLinked());

        EXPECT_TRUE(sc::RemoveRedundantInst(survivor, *sample));
        EXPECT_FALSE(sample->IsLinked());
        EXPECT_EQ(tables.redundantInstsRemoved, 1);
        EXPECT_FALSE(move->HasFlag(sc::InstFlag::Reused));

        // An instruction that must not run twice hands that on to the one that stays.
        reciprocal->ChangeOpcode(sc::IrOp::ExclusiveMovF32);
        EXPECT_TRUE(sc::RemoveRedundantInst(survivor, *reciprocal));
        EXPECT_TRUE(move->HasFlag(sc::InstFlag::Reused));

        EXPECT_TRUE(sc::RemoveRedundantPhiOrMark(survivor, *phi));
        EXPECT_FALSE(phi->IsLinked());
        EXPECT_EQ(tables.redundantPhisRemoved, 1);
        EXPECT_EQ(tables.redundantInstsRemoved, 2);
    });
}

}  // namespace
}  // namespace yub::test
