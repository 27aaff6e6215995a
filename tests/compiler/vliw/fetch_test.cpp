// Fetch words of the VLIW assembler, against values worked out from the vertex-fetch word layout: word 0 holds the
// opcode (bits 0-4), the fetch type (5-6), the buffer (8-15), the source register (16-22), its relative bit (23), its
// select (24-25) and the mega-fetch count (26-31); word 1 the destination register (0-6), its four selects (3 bits each
// from bit 9), the constant-fields bit (21) and the data format (22-27); word 2 the offset (0-15) and the mega-fetch
// bit (19); word 3 the filler.

#include <gtest/gtest.h>

#include <bit>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

using vliw::VliwWord128;

constexpr uint32_t kLanes = 16;
constexpr uint32_t kFiller = 0x0DEADFEC;

// One program of one block, on a generation.
class FetchProgram : public VliwFixture {
public:
    explicit FetchProgram(uint32_t generation) : VliwFixture(generation), cfg(compiler->GetCfg()) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    ScInst* Input(int32_t reg) {
        ScInst* inst = ScInst::Create(IrOp::SystemValue, compiler);
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        inst->SetFlag(InstFlag::HasDst);
        inst->writeMask = "xyzw";
        return inst;
    }
    // A buffer read of resource `resource` into register `reg`, indexed by the source's first select.
    ScInst* Load(IrOp op, int32_t reg, WriteMask mask, int32_t resource, ScInst* index, Swizzle swizzle = "yyyy") {
        ScInst* inst = index ? Op(op, mask, {{index, swizzle}}) : Op(op, mask, {});
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        inst->EditPayload().resource.number = resource;
        inst->EditPayload().resource.componentSelect = kIdentitySwizzle;
        body->AppendInst(inst);
        return inst;
    }

    VliwAssembler& Assemble() {
        auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
        context->Generate();
        context->generator.CompleteCompile();
        return static_cast<VliwAssembler&>(context->generator);
    }

    ScCfg& cfg;
    ScBlock* body = nullptr;
};

class FetchTest : public testing::TestWithParam<uint32_t> {
protected:
    bool FirstGeneration() const { return GetParam() <= 4; }

    // Runs the image with r2 = (0, lane, 1, 0) as integers, and buffer `buffer` of element e, dword d = 100e + d.
    sim::vliw::VliwWave Run(std::span<const uint32_t> image, uint32_t buffer) {
        sim::vliw::VliwGpu gpu(
            {.generation = FirstGeneration() ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes});
        gpu.Bindings().vertexBuffers.resize(buffer + 1);
        sim::vliw::VliwBuffer& bound = gpu.Bindings().vertexBuffers[buffer];
        bound.strideDwords = 4;
        for (uint32_t e = 0; e < kLanes; ++e) {
            for (uint32_t d = 0; d < 4; ++d) {
                bound.dwords.push_back(100 * e + d);
            }
        }
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(2, lane, {0, lane, 1, 0});
        }
        gpu.RunGroup(image, waves);
        return waves[0];
    }

    // The one fetch word of the program, and the clause word that runs it: a vertex clause on the first generation,
    // a texture clause on the second, but for memory-access words, which run in vertex clauses only, and buffer
    // queries, texture-fetch words that run in texture clauses only.
    enum class Word { Fetch, MemoryAccess, BufferQuery, TextureClause };
    VliwWord128 OnlyFetchWord(const VliwAssembler& assembler, Word kind = Word::Fetch) {
        const auto& fetch = *assembler.Program().fetch;
        EXPECT_EQ(fetch.Count(), 1u);
        const auto& f = assembler.Fields();
        const auto& cf = *assembler.Program().cf;
        const bool vertex = kind == Word::MemoryAccess || (FirstGeneration() && kind == Word::Fetch);
        const uint32_t clauseOp = static_cast<uint32_t>(vertex ? vliw::VliwCfOp::VtxClause : vliw::VliwCfOp::TexClause);
        EXPECT_GE(cf.Count(), 1u);
        EXPECT_EQ(f.CfOpcode(cf[0].w), clauseOp);
        EXPECT_EQ(f.CfCount(cf[0].w), 0u);
        return fetch.Count() > 0 ? fetch[0] : VliwWord128{};
    }
};

class SecondGenerationFetchTest : public FetchTest {};

uint32_t SelectsWord(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return x << 9 | y << 12 | z << 15 | w << 18;
}

TEST_P(FetchTest, ATypedBufferReadFetchesTheElementItsSourceNames) {
    FetchProgram p(GetParam());
    p.Load(IrOp::BufferLoadFormat, 5, "xyzw", 3, p.Input(2));
    VliwAssembler& assembler = p.Assemble();
    const VliwWord128 word = OnlyFetchWord(assembler);
    // Opcode 0, type 2, buffer 3, r2.y, 16 bytes; r5 written x, y, z, w from the descriptor's format.
    EXPECT_EQ(word.w[0], 0u | 2u << 5 | 3u << 8 | 2u << 16 | 1u << 24 | 15u << 26);
    EXPECT_EQ(word.w[1], 5u | SelectsWord(0, 1, 2, 3) | 1u << 21);
    EXPECT_EQ(word.w[2], 1u << 19);
    EXPECT_EQ(word.w[3], kFiller);
    EXPECT_EQ(assembler.highestFetchBuffer, 3);
    EXPECT_TRUE(assembler.usedFetchBuffers.test(3));
    const sim::vliw::VliwWave wave = Run(assembler.Image(), 3);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(wave.gpr[5][lane][c], 100 * lane + c) << "lane " << lane << " channel " << c;
        }
    }
}

// A clause word counts at most 8 fetches on the first generation: seventeen reads in a row run in as many clauses as
// that takes, and each of them fetches its element.
TEST_P(FetchTest, ReadsInARowSplitIntoClausesThatTheirWordsCanCount) {
    FetchProgram p(GetParam());
    constexpr uint32_t kReads = 17;
    constexpr int32_t kFirstRegister = 3;
    for (uint32_t i = 0; i < kReads; ++i) {
        p.Load(IrOp::BufferLoadFormat, kFirstRegister + static_cast<int32_t>(i), "xyzw", 3, p.Input(2));
    }
    VliwAssembler& assembler = p.Assemble();
    const auto& f = assembler.Fields();
    uint32_t counted = 0;
    for (const vliw::VliwWord64& word : assembler.Program().cf->Words()) {
        const uint32_t op = f.CfOpcode(word.w);
        if (f.CfEncodingClass(word.w) == 0 && (op == static_cast<uint32_t>(vliw::VliwCfOp::VtxClause) ||
                                               op == static_cast<uint32_t>(vliw::VliwCfOp::TexClause))) {
            EXPECT_LT(f.CfCount(word.w), 8u);
            counted += f.CfCount(word.w) + 1;
        }
    }
    EXPECT_EQ(counted, kReads);
    const sim::vliw::VliwWave wave = Run(assembler.Image(), 3);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t i = 0; i < kReads; ++i) {
            EXPECT_EQ(wave.gpr[kFirstRegister + i][lane][1], 100 * lane + 1) << "lane " << lane << " read " << i;
        }
    }
}

TEST_P(FetchTest, AnUntypedReadGivesItsFormatByTheComponentsItWrites) {
    const struct {
        WriteMask mask;
        uint32_t megaCount;
        uint32_t constFields;
        uint32_t format;
    } cases[] = {
        {"xyz", 11, 0, vliw::VliwDataFormat::k32x3},
        {"xy", 7, 0, vliw::VliwDataFormat::k32x2},
        // One component reads by the descriptor.
        {"x", 3, 1, 0},
    };
    for (const auto& c : cases) {
        FetchProgram p(GetParam());
        ScInst* load = p.Load(IrOp::BufferLoadStructured, 6, c.mask, 1, p.Input(2));
        load->SetResourceFlag(ResourceFlag::Untyped);
        VliwAssembler& assembler = p.Assemble();
        const VliwWord128 word = OnlyFetchWord(assembler);
        const auto& f = assembler.Fields();
        EXPECT_EQ(f.VtxMegaFetchCount(word.w), c.megaCount);
        EXPECT_EQ(f.VtxUseConstFields(word.w), c.constFields);
        EXPECT_EQ(f.VtxDataFormat(word.w), c.format);
        EXPECT_EQ(f.VtxMegaFetch(word.w), 1u);
        const sim::vliw::VliwWave wave = Run(assembler.Image(), 1);
        const uint32_t written = static_cast<uint32_t>(load->WrittenChannelCount());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t ch = 0; ch < written; ++ch) {
                EXPECT_EQ(wave.gpr[6][lane][ch], 100 * lane + ch);
            }
            EXPECT_EQ(wave.written[6][3] >> lane & 1, 0u);
        }
    }
}

TEST_P(FetchTest, ChannelsTakeTheComponentsAndConstantsOfTheComponentSelect) {
    FetchProgram p(GetParam());
    ScInst* load = p.Load(IrOp::BufferLoadFormat, 4, "xzw", 0, p.Input(2), "zzzz");
    load->EditPayload().resource.componentSelect = "w_01";
    VliwAssembler& assembler = p.Assemble();
    const VliwWord128 word = OnlyFetchWord(assembler);
    // y is not written (7); z and w take 0 (4) and 1.0 (5); the source select is z.
    EXPECT_EQ(word.w[1], 4u | SelectsWord(3, 7, 4, 5) | 1u << 21);
    EXPECT_EQ(assembler.Fields().VtxSrcSelX(word.w), 2u);
    const sim::vliw::VliwWave wave = Run(assembler.Image(), 0);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        // Every lane reads element 1.
        EXPECT_EQ(wave.gpr[4][lane][0], 103u);
        EXPECT_EQ(wave.written[4][1] >> lane & 1, 0u);
        EXPECT_EQ(wave.gpr[4][lane][2], 0u);
        EXPECT_EQ(wave.gpr[4][lane][3], 0x3F800000u);
    }
}

TEST_P(FetchTest, TheImmediateConstantsAndBufferQueriesReadTheirOwnBuffers) {
    FetchProgram p(GetParam());
    p.Load(IrOp::LoadImmediateConstant, 3, "xy", 7, p.Input(2), "xxxx");
    VliwAssembler& assembler = p.Assemble();
    const VliwWord128 word = OnlyFetchWord(assembler);
    const auto& f = assembler.Fields();
    // Buffer 143 at offset 0, 8 bytes.
    EXPECT_EQ(f.VtxBufferId(word.w), 143u);
    EXPECT_EQ(f.VtxOffset(word.w), 0u);
    EXPECT_EQ(f.VtxMegaFetchCount(word.w), 7u);
    EXPECT_EQ(f.VtxSrcGpr(word.w), 2u);
    EXPECT_EQ(word.w[3], kFiller);

    FetchProgram q(GetParam());
    q.Load(IrOp::BufferInfo, 3, "x", 5, nullptr);
    VliwAssembler& second = q.Assemble();
    const VliwWord128 info = OnlyFetchWord(second, Word::BufferQuery);
    // The query's opcode and buffer 5; no source. It is a texture-fetch word, which has no constant-fields bit.
    EXPECT_EQ(info.w[0], static_cast<uint32_t>(vliw::VliwFetchOp::GetBufferResInfo) | 5u << 8);
    EXPECT_EQ(info.w[1], 3u | SelectsWord(0, 7, 7, 7));
    EXPECT_EQ(info.w[2], 0u);
}

TEST_P(FetchTest, IndexedBufferQueriesReadTheBufferOfTheirView) {
    const struct {
        IrOp op;
        int32_t view;
        bool globalReturn;
        uint32_t id;
    } cases[] = {
        {IrOp::BufferInfoIndexed, 2, false, 2 * 2 + 154},
        {IrOp::BufferInfoIndexed, 11, true, 173},
        {IrOp::BufferInfoIndexed, 4, true, 4 + 154},
    };
    for (const auto& c : cases) {
        FetchProgram p(GetParam());
        if (c.globalReturn) {
            p.compiler->SetEnabledFlag(Option::GlobalReturnBuffer);
        } else {
            p.compiler->ClearEnabledFlag(Option::GlobalReturnBuffer);
        }
        ScInst* query = p.Load(c.op, 3, "x", 0, nullptr);
        query->SetUavNumber(c.view);
        query->SetResourceFlag(ResourceFlag::Indexed);
        VliwAssembler& assembler = p.Assemble();
        const VliwWord128 word = OnlyFetchWord(assembler, Word::BufferQuery);
        EXPECT_EQ(assembler.Fields().VtxBufferId(word.w), c.id) << "view " << c.view;
        EXPECT_EQ(assembler.indexedBufferMask, uint64_t{1} << c.view);
        EXPECT_EQ(assembler.highestFetchBuffer, -1);
    }
}

// A fetch buffer holds one view or resource: where the client's mapping gives two of them one buffer, the reads of one
// would return the other's elements, and the compile fails.
TEST_P(FetchTest, ViewsThatTheMappingGivesOneBufferFailTheCompile) {
    const struct {
        Option option;
        int32_t first;
        int32_t second;  // -1: a query of resource 0, not of a view.
        ScStatus status;
    } cases[] = {
        {Option::DynamicUavMapping, 2, 3, ScStatus::Unsupported},  {Option::DynamicUavMapping, 2, 2, ScStatus::Ok},
        {Option::DynamicUavMapping, 2, -1, ScStatus::Unsupported}, {Option::GlobalReturnBuffer, 13, 1, ScStatus::Ok},
        {Option::GlobalReturnBuffer, 2, 3, ScStatus::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << ToUnderlying(c.option) << ", " << c.first << " " << c.second);
        FetchProgram p(GetParam());
        p.compiler->SetSupportedFlag(c.option);
        p.compiler->SetEnabledFlag(c.option);
        for (const int32_t view : {c.first, c.second}) {
            ScInst* query = p.Load(view < 0 ? IrOp::BufferInfo : IrOp::BufferInfoIndexed, 3, "x", 0, nullptr);
            if (view >= 0) {
                query->SetUavNumber(view);
                query->SetResourceFlag(ResourceFlag::Indexed);
            }
        }
        EXPECT_EQ(p.compiler->RunGuarded([&] { p.Assemble(); }), c.status);
    }
}

// Texture-fetch words: word 0 holds the opcode (bits 0-4), the whole-quad bit (7), the resource (8-15), the source
// register (16-22); word 1 the destination register (0-6), its selects (3 bits each from bit 9) and the four
// coordinate types (28-31); word 2 the offsets (5 bits each from bit 0), the sampler (15-19) and the source selects
// (3 bits each from bit 20).
ScInst* Sample(FetchProgram& p, IrOp op, int32_t reg, ScInst* coords, IlDimension dimension,
               std::initializer_list<ScInst*> more = {}) {
    ScInst* inst = p.Op(op, "xyzw", {{coords}});
    int index = 1;
    for (ScInst* src : more) {
        ++index;
        inst->SetOperandDef(index, src);
        inst->SetOperandNumKind(index, src->DstNumber(), src->DstKind());
        inst->SetSrcSwizzle(index, kIdentitySwizzle);
    }
    inst->srcCount = std::max(inst->srcCount, index);
    inst->SetOperandNumKind(0, reg, OperandKind::Temp);
    inst->EditPayload().resource.number = 2;
    inst->EditPayload().resource.dimension = dimension;
    // Samples take the dimension of their resource's declaration.
    if (p.cfg.resourceTable.size() < 3) {
        p.cfg.resourceTable = p.compiler->GetPassArena().NewArray<ScResourceDesc>(3);
    }
    p.cfg.resourceTable[2].dimension = dimension;
    inst->EditPayload().resource.componentSelect = kIdentitySwizzle;
    inst->EditPayload().resource.sampler.emplace();
    inst->EditPayload().resource.sampler->samplerNumber = 1;
    p.body->AppendInst(inst);
    return inst;
}

TEST_P(FetchTest, ASampleReadsItsCoordinatesAndWritesTheTexel) {
    FetchProgram p(GetParam());
    Sample(p, IrOp::Sample, 5, p.Input(3), IlDimension::Texture2D);
    VliwAssembler& assembler = p.Assemble();
    const auto& fetch = *assembler.Program().fetch;
    ASSERT_EQ(fetch.Count(), 1u);
    const VliwWord128 word = fetch[0];
    const uint32_t sample = static_cast<uint32_t>(vliw::VliwFetchOp::Sample);
    EXPECT_EQ(word.w[0], sample | 2u << 8 | 3u << 16);
    EXPECT_EQ(word.w[1], 5u | SelectsWord(0, 1, 2, 3) | 0xFu << 28);
    // A flat image reads no z: its select is 0 (4).
    EXPECT_EQ(word.w[2], 1u << 15 | 0u << 20 | 1u << 23 | 4u << 26 | 3u << 29);
    EXPECT_EQ(word.w[3], kFiller);
    const auto& cf = *assembler.Program().cf;
    EXPECT_EQ(assembler.Fields().CfOpcode(cf[0].w), static_cast<uint32_t>(vliw::VliwCfOp::TexClause));
    EXPECT_TRUE(assembler.usedResourceSlots.test(2));

    sim::vliw::VliwGpu gpu(
        {.generation = FirstGeneration() ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
         .waveSize = kLanes});
    sim::vliw::VliwTexture texture{.width = 4, .height = 4};
    for (uint32_t i = 0; i < 16; ++i) {
        texture.texels.push_back({i, 2 * i, 3 * i, 4 * i});
    }
    gpu.Bindings().textures = {{}, {}, texture};
    std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float u = (static_cast<float>(lane % 4) + 0.5f) / 4;
        const float v = (static_cast<float>(lane / 4) + 0.5f) / 4;
        waves[0].SetRegister(3, lane, {std::bit_cast<uint32_t>(u), std::bit_cast<uint32_t>(v), 0, 0});
    }
    gpu.RunGroup(assembler.Image(), waves);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(waves[0].gpr[5][lane][c], (c + 1) * lane) << "lane " << lane;
        }
    }
}

TEST_P(FetchTest, AComparisonReplicatesXAndAnArrayTakesNoZOffsetOrNormalisedSlice) {
    FetchProgram p(GetParam());
    ScInst* cmp = Sample(p, IrOp::SampleCmp, 4, p.Input(3), IlDimension::Texture2DArray);
    cmp->EditPayload().resource.sampler->texelOffsets = {1, 0x1F, 3};
    VliwAssembler& assembler = p.Assemble();
    const VliwWord128 word = (*assembler.Program().fetch)[0];
    const auto& f = assembler.Fields();
    EXPECT_EQ(word.w[1], 4u | SelectsWord(0, 0, 0, 0) | 0xBu << 28);
    EXPECT_EQ(f.TexOffsetX(word.w), 1u);
    EXPECT_EQ(f.TexOffsetY(word.w), 0x1Fu);
    EXPECT_EQ(f.TexOffsetZ(word.w), 0u);
    // The slice is read.
    EXPECT_EQ(f.TexSrcSelZ(word.w), 2u);
}

// A partial write that leaves the components the fetch reads to the instruction it continues is read through.
TEST_P(FetchTest, ASourceIsReadThroughPartialWritesOfOtherComponents) {
    FetchProgram p(GetParam());
    ScInst* whole = p.Input(3);
    ScInst* partial = p.Op(IrOp::Mov, "w", {{p.Input(9)}, {whole}});
    partial->SetOperandNumKind(0, 8, OperandKind::Temp);
    partial->SetFlag(InstFlag::TiedSrc);
    ScInst* sample = Sample(p, IrOp::Sample, 5, partial, IlDimension::Texture2D);
    sample->SetSrcSwizzle(1, "xyxy");
    const VliwWord128 word = (*p.Assemble().Program().fetch)[0];
    EXPECT_EQ(word.w[0] >> 16 & 0x7F, 3u);
    // Reading w takes the partial write itself.
    FetchProgram q(GetParam());
    ScInst* other = q.Op(IrOp::Mov, "w", {{q.Input(9)}, {q.Input(3)}});
    other->SetOperandNumKind(0, 8, OperandKind::Temp);
    other->SetFlag(InstFlag::TiedSrc);
    Sample(q, IrOp::Sample, 5, other, IlDimension::Texture2D);
    EXPECT_EQ((*q.Assemble().Program().fetch)[0].w[0] >> 16 & 0x7F, 8u);
}

// A value that the program never wrote has no register: the word names register 0 and its selects read 0, for the
// main fetch and for the load of a gradient alike, and a defined source beside it keeps its register.
TEST_P(FetchTest, AnUndefinedSourceIsReadAsZeroThroughTheSelects) {
    FetchProgram p(GetParam());
    ScInst* undefined = p.Op(IrOp::Undefined, "xyzw", {});
    undefined->SetOperandNumKind(0, 200, OperandKind::Temp);
    Sample(p, IrOp::SampleGrad, 4, undefined, IlDimension::Texture2D, {undefined, p.Input(7)});
    VliwAssembler& assembler = p.Assemble();
    const auto& fetch = *assembler.Program().fetch;
    const auto& f = assembler.Fields();
    ASSERT_EQ(fetch.Count(), 3u);
    const auto sources = [&](const VliwWord128& word) {
        return std::array{f.TexSrcGpr(word.w), f.TexSrcSelX(word.w), f.TexSrcSelY(word.w), f.TexSrcSelZ(word.w),
                          f.TexSrcSelW(word.w)};
    };
    using Sources = std::array<uint32_t, 5>;
    EXPECT_EQ(sources(fetch[0]), (Sources{0, 4, 4, 4, 4}));
    EXPECT_EQ(sources(fetch[1]), (Sources{7, 0, 1, 2, 3}));
    EXPECT_EQ(sources(fetch[2]), (Sources{0, 4, 4, 4, 4}));
    EXPECT_EQ(f.TexSrcRel(fetch[2].w), 0u);
}

TEST_P(FetchTest, GradientsAreLoadedOnlyWhenTheFetchBeforeDoesNotServe) {
    FetchProgram p(GetParam());
    ScInst* coords = p.Input(3);
    ScInst* dx = p.Input(6);
    ScInst* dy = p.Input(7);
    Sample(p, IrOp::SampleGrad, 4, coords, IlDimension::Texture2D, {dx, dy});
    Sample(p, IrOp::SampleGrad, 5, coords, IlDimension::Texture2D, {dx, dy});
    Sample(p, IrOp::SampleGrad, 8, coords, IlDimension::Texture2D, {dy, dx});
    VliwAssembler& assembler = p.Assemble();
    const auto& fetch = *assembler.Program().fetch;
    const auto& f = assembler.Fields();
    // Loads, sample; sample; loads, sample.
    ASSERT_EQ(fetch.Count(), 7u);
    const uint32_t setX = static_cast<uint32_t>(vliw::VliwFetchOp::SetGradientsH);
    const uint32_t setY = static_cast<uint32_t>(vliw::VliwFetchOp::SetGradientsV);
    const uint32_t grad = static_cast<uint32_t>(vliw::VliwFetchOp::SampleG);
    const uint32_t expected[] = {setX, setY, grad, grad, setX, setY, grad};
    const uint32_t sources[] = {6, 7, 3, 3, 7, 6, 3};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(f.TexOpcode(fetch[i].w), expected[i]) << i;
        EXPECT_EQ(f.TexSrcGpr(fetch[i].w), sources[i]) << i;
    }
    // The loads write nothing.
    EXPECT_EQ(fetch[0].w[1] & (0xFFFu << 9), SelectsWord(7, 7, 7, 7));
    EXPECT_EQ(f.TexSamplerId(fetch[1].w), 1u);
    EXPECT_EQ(f.TexResourceId(fetch[1].w), 2u);
}

// View reads: s1 the view, s2 the address.
ScInst* ViewLoad(FetchProgram& p, IrOp op, int32_t reg, WriteMask mask, int32_t view, ScInst* address) {
    ScInst* inst = p.Op(op, mask, {{p.Input(9)}, {address, "yyyy"}});
    inst->SetOperandNumKind(0, reg, OperandKind::Temp);
    inst->SetUavNumber(view);
    inst->EditPayload().resource.componentSelect = kIdentitySwizzle;
    p.body->AppendInst(inst);
    return inst;
}

TEST_P(FetchTest, ATypedViewReadFetchesFromTheBufferOfItsView) {
    FetchProgram p(GetParam());
    ScInst* load = ViewLoad(p, IrOp::UavLoad, 5, "xyw", 1, p.Input(2));
    load->EditPayload().resource.componentSelect = "yxz1";
    VliwAssembler& assembler = p.Assemble();
    const VliwWord128 word = OnlyFetchWord(assembler);
    // Buffer 2 * 1 + 154; the selects of the view's component select, the constant fields.
    EXPECT_EQ(word.w[0], 0u | 2u << 5 | 156u << 8 | 2u << 16 | 1u << 24 | 15u << 26);
    EXPECT_EQ(word.w[1], 5u | SelectsWord(1, 0, 7, 5) | 1u << 21);
    EXPECT_EQ(word.w[2], 1u << 19);
    EXPECT_EQ(word.w[3], kFiller);
    EXPECT_EQ(assembler.viewReadMask, 1u << 1);
    const sim::vliw::VliwWave wave = Run(assembler.Image(), 156);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(wave.gpr[5][lane][0], 100 * lane + 1);
        EXPECT_EQ(wave.gpr[5][lane][1], 100 * lane);
        EXPECT_EQ(wave.gpr[5][lane][3], 0x3F800000u);
    }
}

TEST_P(FetchTest, ARawViewReadGivesTheFormatOfTheDwordsItReads) {
    const struct {
        WriteMask mask;
        bool extended;
        uint32_t constFields;
        uint32_t format;
        uint32_t megaCount;
        Swizzle select = kIdentitySwizzle;
    } cases[] = {
        {"xyz", false, 0, vliw::VliwDataFormat::k32x3, 11},
        {"x", false, 1, 0, 15},
        // With extended caching a read up to w fetches four dwords.
        {"xyzw", true, 0, vliw::VliwDataFormat::k32x4, 15},
        {"xy", true, 0, vliw::VliwDataFormat::k32x2, 7},
        // But never fewer than its select names: x and y take dwords 2 and 0.
        {"xy", true, 0, vliw::VliwDataFormat::k32x3, 11, "zxzw"},
    };
    for (const auto& c : cases) {
        FetchProgram p(GetParam());
        if (c.extended) {
            p.compiler->SetSupportedFlag(Option::UavExtendedCaching);
            p.compiler->SetEnabledFlag(Option::UavExtendedCaching);
        }
        ViewLoad(p, IrOp::UavLoadRaw, 6, c.mask, 3, p.Input(2))->EditPayload().resource.componentSelect = c.select;
        VliwAssembler& assembler = p.Assemble();
        const VliwWord128 word = OnlyFetchWord(assembler);
        const auto& f = assembler.Fields();
        EXPECT_EQ(f.VtxBufferId(word.w), 2u * 3 + 154 + 1);
        EXPECT_EQ(f.VtxUseConstFields(word.w), c.constFields) << c.megaCount;
        EXPECT_EQ(f.VtxDataFormat(word.w), c.format) << c.megaCount;
        EXPECT_EQ(f.VtxMegaFetchCount(word.w), c.megaCount) << c.format;
        EXPECT_EQ(assembler.viewReadMask, 0u);
    }
}

// Memory-access words: word 0 holds the instruction (bits 0-4), the operation (8-10), the source register (11-17),
// its relative mode (18-19) and selects; word 1 of a read the destination (0-6), its relative mode (7-8), the
// channel-write bits (9-12) and the flags at 16, 17 and 20-22.
TEST_P(FetchTest, LocalReadsAndWritesNameTheirRegistersAndChannels) {
    FetchProgram p(GetParam());
    ScInst* share = p.OfKind(OperandKind::Lds, 0);
    ScInst* read = p.Op(IrOp::VliwLocalRead, "y", {{share}, {p.Input(2), "zx__"}});
    read->SetOperandNumKind(0, 7, OperandKind::Temp);
    p.body->AppendInst(read);
    const VliwWord128 readWord = OnlyFetchWord(p.Assemble(), Word::MemoryAccess);
    // LDS read (5) from r2.z, r2.x into r7, y only; flag 17 set.
    EXPECT_EQ(readWord.w[0], 2u | 5u << 8 | 2u << 11 | 2u << 20 | 0u << 23);
    EXPECT_EQ(readWord.w[1], 7u | 1u << 10 | 1u << 17);
    EXPECT_EQ(readWord.w[3], kFiller);

    FetchProgram q(GetParam());
    ScInst* write = q.Op(IrOp::VliwLocalWrite, "xz", {{q.Input(3), Swizzle(6, 1, 5, 3)}});
    write->ClearFlag(InstFlag::HasDst);
    write->SetOperandNumKind(0, 0, OperandKind::Lds);
    write->EditPayload().memory.offset = 9;
    q.body->AppendInst(write);
    const VliwWord128 writeWord = OnlyFetchWord(q.Assemble(), Word::MemoryAccess);
    // LDS write (4) of r3: x takes 1.0 (5), z takes 0 (4), y and w are masked.
    EXPECT_EQ(writeWord.w[0], 2u | 4u << 8 | 3u << 11 | 5u << 20 | 7u << 23 | 4u << 26 | 7u << 29);
    EXPECT_EQ(writeWord.w[1], 9u | 1u << 31);
}

// An index or address that the program never wrote lies in no register: a typed buffer read, an indexed constant
// read, a view read and a local read name register 0 for it, and compile.
TEST_P(FetchTest, AnUndefinedIndexOrAddressNamesRegisterZero) {
    enum class Reader { BufferRead, ConstantRead, ViewRead, LocalRead };
    for (const Reader reader : {Reader::BufferRead, Reader::ConstantRead, Reader::ViewRead, Reader::LocalRead}) {
        SCOPED_TRACE(static_cast<int>(reader));
        FetchProgram p(GetParam());
        ScInst* undefined = p.Op(IrOp::Undefined, "xyzw", {});
        undefined->SetOperandNumKind(0, 200, OperandKind::Temp);
        ScInst* read = nullptr;
        switch (reader) {
        case Reader::BufferRead: read = p.Load(IrOp::BufferLoadFormat, 5, "xyzw", 3, undefined); break;
        case Reader::ConstantRead:
            read = p.Op(IrOp::LoadConstant, "xyzw", {{p.OfKind(OperandKind::ConstBuffer, 3)}, {undefined, "yyyy"}});
            read->SetOperandNumKind(0, 5, OperandKind::Temp);
            read->EditPayload().resource.componentSelect = kIdentitySwizzle;
            p.body->AppendInst(read);
            break;
        case Reader::ViewRead: read = ViewLoad(p, IrOp::UavLoad, 5, "xyzw", 1, undefined); break;
        case Reader::LocalRead:
            read = p.Op(IrOp::VliwLocalRead, "y", {{p.OfKind(OperandKind::Lds, 0)}, {undefined, "zx__"}});
            read->SetOperandNumKind(0, 7, OperandKind::Temp);
            p.body->AppendInst(read);
            break;
        }
        VliwAssembler* assembler = nullptr;
        ASSERT_EQ(p.compiler->RunGuarded([&] { assembler = &p.Assemble(); }), ScStatus::Ok);
        const auto& f = assembler->Fields();
        const VliwWord128 word =
            OnlyFetchWord(*assembler, reader == Reader::LocalRead ? Word::MemoryAccess : Word::Fetch);
        EXPECT_EQ(reader == Reader::LocalRead ? f.MemReadSrcGpr(word.w) : f.VtxSrcGpr(word.w), 0u);
    }
}

// Bit 31 of a local write's word 1 marks storage of the thread's own; a write, or a group, that shares its storage
// as one group's clears it.
TEST_P(FetchTest, ALocalWriteSharedAsOneGroupClearsTheOwnStorageBit) {
    struct Case {
        uint8_t writeMode;
        uint32_t groupMode;
        uint32_t bit31;
    };
    for (const Case c : {Case{0, 0, 1}, Case{2, 2, 1}, Case{1, 0, 0}, Case{0, 1, 0}}) {
        FetchProgram p(GetParam());
        p.cfg.threadGroup.groupMode = c.groupMode;
        ScInst* write = p.Op(IrOp::VliwLocalWrite, "x", {{p.Input(3), "xxxx"}});
        write->ClearFlag(InstFlag::HasDst);
        write->SetOperandNumKind(0, 0, OperandKind::Lds);
        write->EditPayload().memory.sharingMode = c.writeMode;
        p.body->AppendInst(write);
        const VliwWord128 word = OnlyFetchWord(p.Assemble(), Word::MemoryAccess);
        EXPECT_EQ(word.w[1] >> 31, c.bit31) << int{c.writeMode} << " " << c.groupMode;
    }
}

// A constant-buffer read with an index in a register is a vertex fetch of buffer 128 + b.
TEST_P(FetchTest, AnIndexedConstantReadFetchesTheBufferAfterTheFirst128) {
    FetchProgram p(GetParam());
    ScInst* load = p.Op(IrOp::LoadConstant, "xyzw", {{p.OfKind(OperandKind::ConstBuffer, 3)}, {p.Input(2), "yyyy"}});
    load->SetOperandNumKind(0, 5, OperandKind::Temp);
    load->EditPayload().resource.componentSelect = kIdentitySwizzle;
    p.body->AppendInst(load);
    VliwAssembler& assembler = p.Assemble();
    const VliwWord128 word = OnlyFetchWord(assembler);
    EXPECT_EQ(word.w[0], 0u | 2u << 5 | 131u << 8 | 2u << 16 | 1u << 24 | 15u << 26);
    EXPECT_EQ(word.w[1], 5u | SelectsWord(0, 1, 2, 3) | 1u << 21);
    EXPECT_EQ(word.w[2], 1u << 19);
    EXPECT_EQ(assembler.fetchBufferMask, 1u << 3);
    const sim::vliw::VliwWave wave = Run(assembler.Image(), 131);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(wave.gpr[5][lane][c], 100 * lane + c);
        }
    }
}

// Constants read through the texture cache run in texture clauses on the first generation too: the GPU tells their
// vertex-fetch words from the texture words there by the fetch type, and fetches the same elements.
TEST_P(FetchTest, ConstantsReadThroughTheTextureCacheRunInTextureClauses) {
    for (const IrOp op : {IrOp::LoadConstant, IrOp::LoadImmediateConstant}) {
        SCOPED_TRACE(ToUnderlying(op));
        FetchProgram p(GetParam());
        p.compiler->SetSupportedFlag(Option::FetchConstantsThroughTextureCache);
        p.compiler->SetEnabledFlag(Option::FetchConstantsThroughTextureCache);
        const bool immediate = op == IrOp::LoadImmediateConstant;
        ScInst* load = immediate ? p.Load(op, 5, "xyzw", 7, p.Input(2), "yyyy")
                                 : p.Op(op, "xyzw", {{p.OfKind(OperandKind::ConstBuffer, 3)}, {p.Input(2), "yyyy"}});
        if (!immediate) {
            load->SetOperandNumKind(0, 5, OperandKind::Temp);
            load->EditPayload().resource.componentSelect = kIdentitySwizzle;
            p.body->AppendInst(load);
        }
        VliwAssembler& assembler = p.Assemble();
        const VliwWord128 word = OnlyFetchWord(assembler, Word::TextureClause);
        EXPECT_EQ(assembler.Fields().VtxFetchType(word.w), 2u);
        const uint32_t buffer = immediate ? 143 : 131;
        EXPECT_EQ(assembler.Fields().VtxBufferId(word.w), buffer);
        const sim::vliw::VliwWave wave = Run(assembler.Image(), buffer);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(wave.gpr[5][lane][c], 100 * lane + c) << "lane " << lane << " channel " << c;
            }
        }
    }
}

// A read through the buffer-index register would need a field that neither generation has.
TEST_P(FetchTest, AConstantReadThroughTheIndexRegisterFailsTheCompile) {
    FetchProgram p(GetParam());
    ScInst* load = p.Op(IrOp::LoadConstant, "x", {{p.OfKind(OperandKind::ControlFlowIndex, 0)}, {p.Input(2), "yyyy"}});
    load->SetOperandNumKind(0, 5, OperandKind::Temp);
    p.body->AppendInst(load);
    EXPECT_EQ(p.compiler->RunGuarded([&] { p.Assemble(); }), ScStatus::UnsupportedInstruction);
}

// On the second generation a read of global memory is a memory-read word: word 0 holds the instruction (bits 0-4),
// the element size (5-6), the operation (8-10), the uncached (11) and indexed (12) bits, bits 13-14, the source
// register (16-22) and select (24-25); word 1 the destination and its selects as a fetch's and the data format
// (22-27); word 2 the array base (0-12), bit 19 and the array size (20-31). The index is a dword: element size 0.
TEST_P(SecondGenerationFetchTest, AGlobalReadOfTheSecondGenerationIsAMemoryReadWord) {
    const struct {
        WriteMask mask;
        bool registerIndex;
        uint32_t word0;
        uint32_t format;
        uint32_t base;
    } cases[] = {
        {"xy", true, 2u | 2u << 8 | 1u << 11 | 1u << 12 | 1u << 13 | 2u << 16 | 1u << 24, vliw::VliwDataFormat::k32x2,
         0},
        {"xyz", false, 2u | 2u << 8 | 1u << 11 | 1u << 13 | 1u << 24, vliw::VliwDataFormat::k32x3, 6},
    };
    for (const auto& c : cases) {
        FetchProgram p(GetParam());
        ScInst* index = c.registerIndex ? p.Input(2) : p.Literal(6, LiteralType::Int);
        ScInst* load = p.Op(IrOp::LoadIndexed, c.mask, {{p.OfKind(OperandKind::GlobalMemory, 0)}, {index, "yyyy"}});
        load->SetOperandNumKind(0, 4, OperandKind::Temp);
        load->EditPayload().resource.componentSelect = kIdentitySwizzle;
        p.body->AppendInst(load);
        VliwAssembler& assembler = p.Assemble();
        // In a vertex clause, where a word of element size 0 is not taken for a texture word.
        const VliwWord128 word = OnlyFetchWord(assembler, Word::MemoryAccess);
        EXPECT_EQ(word.w[0], c.word0) << c.base;
        EXPECT_EQ(word.w[1] & 0x0FFFFFFFu,
                  4u | (c.mask.Writes(2) ? SelectsWord(0, 1, 2, 7) : SelectsWord(0, 1, 7, 7)) | c.format << 22);
        EXPECT_EQ(word.w[2], c.base | 1u << 19);
    }
}

// A compute program of 64 threads with a dword of local memory each: on chip 5 sixteen waves are in flight, and then
// every read takes a texture clause of its own; on chip 6, with fewer, and without local memory, the reads share one.
TEST_P(SecondGenerationFetchTest, ManyWavesSharingTheLocalMemoryGiveEachReadItsOwnClause) {
    constexpr uint32_t kReads = 3;
    for (const int32_t perThread : {0, 1}) {
        SCOPED_TRACE(perThread);
        FetchProgram p(GetParam());
        p.cfg.threadGroup.groupSize = 64;
        p.cfg.threadGroup.localSizePerThread = perThread;
        for (uint32_t i = 0; i < kReads; ++i) {
            p.Load(IrOp::BufferLoadFormat, 3 + static_cast<int32_t>(i), "xyzw", 3, p.Input(2));
        }
        VliwAssembler& assembler = p.Assemble();
        const auto& f = assembler.Fields();
        uint32_t clauses = 0;
        for (const vliw::VliwWord64& word : assembler.Program().cf->Words()) {
            if (f.CfEncodingClass(word.w) == 0 && f.CfOpcode(word.w) == ToUnderlying(vliw::VliwCfOp::TexClause)) {
                ++clauses;
            }
        }
        const bool ownClauses = perThread != 0 && GetParam() == 5;
        EXPECT_EQ(clauses, ownClauses ? kReads : 1u);
        const sim::vliw::VliwWave wave = Run(assembler.Image(), 3);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t i = 0; i < kReads; ++i) {
                EXPECT_EQ(wave.gpr[3 + i][lane][1], 100 * lane + 1) << "lane " << lane << " read " << i;
            }
        }
    }
}

TEST_P(FetchTest, AFenceOnMemoryWaitsForTheWritesBeforeIt) {
    FetchProgram p(GetParam());
    ScInst* fence = ScInst::Create(IrOp::Fence, p.compiler);
    fence->EditPayload().sync.Set(SyncFlag::GlobalMemory);
    p.body->AppendInst(fence);
    ScInst* threads = ScInst::Create(IrOp::Fence, p.compiler);
    threads->EditPayload().sync.Set(SyncFlag::Threads);
    p.body->AppendInst(threads);
    VliwAssembler& assembler = p.Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    uint32_t waits = 0;
    for (const auto& word : cf.Words()) {
        if (f.CfEncodingClass(word.w) == 0 && f.CfOpcode(word.w) == static_cast<uint32_t>(vliw::VliwCfOp::WaitAck)) {
            ++waits;
            EXPECT_EQ(f.CfBarrier(word.w), 1u);
            EXPECT_EQ(f.CfAddr(word.w), 0u);
        }
    }
    EXPECT_EQ(waits, 1u);
}

// A read of a resource has its one result in x when the channel it writes takes the element's first component; any
// other instruction when it writes x alone.
TEST(FetchHelpersTest, AResultLandsInXByTheWriteMaskOrTheComponentSelect) {
    const struct {
        IrOp op;
        WriteMask mask;
        Swizzle select;
        bool fromX;
    } cases[] = {
        {IrOp::Mov, "x", "xyzw", true},
        {IrOp::Mov, "y", "xxxx", false},
        {IrOp::Mov, "xy", "xyzw", false},
        {IrOp::BufferLoadFormat, "y", "xxxx", true},
        {IrOp::BufferLoadFormat, "y", "xyzw", false},
        {IrOp::Sample, "x", "xyzw", true},
        {IrOp::Sample, "z", "yyxy", true},
        {IrOp::Sample, "xy", "xxxx", false},
        {IrOp::UavLoad, "w", "xyzx", true},
    };
    for (const auto& c : cases) {
        VliwFixture fx;
        ScInst* inst = fx.Op(c.op, c.mask, {});
        inst->EditPayload().resource.componentSelect = c.select;
        EXPECT_EQ(VliwSingleChannelFromX(*inst), c.fromX)
            << fx.compiler->GetOpInfo(c.op)->Name() << " " << c.mask.Written().Bits();
    }
    // The comparison samples with a bias, and neither the other biased samples nor the other comparisons.
    using enum IrOp;
    VliwFixture fx;
    for (const IrOp op : {SampleBias, SampleCmpBias, SampleBiasOffset, SampleCmpBiasOffset, SampleBiasSlice,
                          SampleCmpBiasSlice, SampleBiasIndexed, SampleCmpBiasIndexed, SampleBiasOffsetIndexed,
                          SampleCmpBiasOffsetIndexed, SampleBiasSplit, SampleBiasSplitIndexed, SampleCmpBiasSplit,
                          SampleCmpBiasSplitIndexed, SampleCmp, SampleCmpLod, SampleCmpGrad, Sample, Mov}) {
        const auto n = static_cast<uint32_t>(op);
        const bool listed = n == 285 || n == 294 || n == 319 || n == 334 || n == 343 || n == 572 || n == 573;
        EXPECT_EQ(VliwIsOpcodeSetC(*ScInst::Create(op, fx.compiler)), listed) << n;
    }
}

// A view read that asks for the target's buffer fetches from the buffer the target gives for it (buffer 0 on both
// lineages) in place of its view's; the ask means nothing to an instruction that reads no view's elements.
TEST_P(FetchTest, AViewReadThatAsksForTheTargetsBufferFetchesFromIt) {
    for (const bool asks : {false, true}) {
        SCOPED_TRACE(asks);
        FetchProgram p(GetParam());
        ScInst* load = ViewLoad(p, IrOp::UavLoad, 5, "x", 1, p.Input(2));
        load->SetResourceFlag(ResourceFlag::Indexed);
        load->SetResourceFlag(ResourceFlag::TargetBuffer, asks);
        VliwAssembler& assembler = p.Assemble();
        const uint32_t buffer = asks ? 0 : 2 * 1 + 154;
        EXPECT_EQ(assembler.Fields().VtxBufferId(OnlyFetchWord(assembler).w), buffer);
        const sim::vliw::VliwWave wave = Run(assembler.Image(), buffer);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(wave.gpr[5][lane][0], 100 * lane);
        }
    }
    FetchProgram p(GetParam());
    ScInst* query = p.Load(IrOp::BufferInfoIndexed, 3, "x", 0, nullptr);
    query->SetUavNumber(2);
    query->SetResourceFlag(ResourceFlag::Indexed);
    query->SetResourceFlag(ResourceFlag::TargetBuffer);
    VliwAssembler& assembler = p.Assemble();
    EXPECT_EQ(assembler.Fields().VtxBufferId(OnlyFetchWord(assembler, Word::BufferQuery).w), 2u * 2 + 154);
}

// Under the four-texel workaround a sample from a resource that the stage marks takes x of the texel and fills y and
// z with 0 and w with 1 (selects 4 and 5); a resource the stage does not mark, and a gather, keep their selects.
TEST_P(FetchTest, TheFourTexelWorkaroundFillsTheChannelsOfMarkedResourcesWithConstants) {
    // The destination selects of the fetch word, and what it leaves in r5 of a lane.
    const auto fetch = [&](IrOp op, bool option, bool marked) {
        FetchProgram p(GetParam());
        p.compiler->SetSupportedFlag(Option::Fetch4Workaround);
        if (option) {
            p.compiler->SetEnabledFlag(Option::Fetch4Workaround);
        } else {
            p.compiler->ClearEnabledFlag(Option::Fetch4Workaround);
        }
        if (marked) {
            p.Target().MarkStageResourceFlag(2);
        }
        Sample(p, op, 5, p.Input(3), IlDimension::Texture2D);
        VliwAssembler& assembler = p.Assemble();
        const auto& words = *assembler.Program().fetch;
        EXPECT_EQ(words.Count(), 1u);
        sim::vliw::VliwGpu gpu(
            {.generation = FirstGeneration() ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes});
        sim::vliw::VliwTexture texture{.width = 1, .height = 1};
        texture.texels.push_back({7, 8, 9, 10});
        gpu.Bindings().textures = {{}, {}, texture};
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(3, lane, {std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.5f), 0, 0});
        }
        if (op == IrOp::Sample) {
            gpu.RunGroup(assembler.Image(), waves);
        }
        return std::pair{words.Count() > 0 ? words[0].w[1] & 0x1FFE00u : 0u, waves[0].gpr[5][0]};
    };
    const std::array<uint32_t, 4> texel{7, 8, 9, 10};
    const std::array<uint32_t, 4> filled{7, 0, 0, std::bit_cast<uint32_t>(1.0f)};
    EXPECT_EQ(fetch(IrOp::Sample, true, true), std::pair(SelectsWord(0, 4, 4, 5), filled));
    EXPECT_EQ(fetch(IrOp::Sample, false, true), std::pair(SelectsWord(0, 1, 2, 3), texel));
    EXPECT_EQ(fetch(IrOp::Sample, true, false), std::pair(SelectsWord(0, 1, 2, 3), texel));
    EXPECT_EQ(fetch(IrOp::Gather, true, true).first, fetch(IrOp::Gather, false, true).first);
}

// A target that marks the constants a load adds to its index marks, for loads of the buffer it names, the literal
// that the index's add reads in the channel the load reads; 0 when the index adds none. Neither lineage marks any.
TEST_P(FetchTest, ATargetThatMarksUsedConstantsMarksTheLiteralTheIndexAdds) {
    const struct {
        bool marks;
        int32_t buffer;
        bool add;
        int32_t marked;  // -1: none.
    } cases[] = {
        {false, -1, true, -1},
        {true, 3, true, 5},
        {true, 4, true, -1},
        {true, 3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.marks << " buffer " << c.buffer << " add " << c.add);
        FetchProgram p(GetParam());
        if (c.marks) {
            p.Target().MarkUsedConstantsOf(c.buffer);
        }
        ScInst* index = p.Input(2);
        if (c.add) {
            ScInst* literal = p.Literal(0, LiteralType::Int);
            literal->EditPayload().literal.Set(1, {LiteralType::Int, 5});
            index = p.Op(IrOp::AddI32, "xyzw", {{p.Input(2)}, {literal}});
            index->SetOperandNumKind(0, 4, OperandKind::Temp);
        }
        ScInst* load = p.Op(IrOp::LoadConstant, "xyzw", {{p.OfKind(OperandKind::ConstBuffer, 3)}, {index, "yyyy"}});
        load->SetOperandNumKind(0, 5, OperandKind::Temp);
        load->EditPayload().resource.componentSelect = kIdentitySwizzle;
        p.body->AppendInst(load);
        p.Assemble();
        const ScBitMask<256>& used = p.compiler->Usage().indexedConstants;
        for (uint32_t n = 0; n < 8; ++n) {
            EXPECT_EQ(used.Test(n), static_cast<int32_t>(n) == c.marked) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, FetchTest, testing::Values(1u, 4u, 5u, 6u));
// The first generation reads memory through export words, the second through memory-read words.
INSTANTIATE_TEST_SUITE_P(Generations, SecondGenerationFetchTest, testing::Values(5u, 6u));

}  // namespace
}  // namespace yub::sc
