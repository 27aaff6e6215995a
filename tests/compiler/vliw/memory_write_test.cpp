// Stores into the memory areas and reads of scratch arrays, against values worked out from the export word layout:
// word 0 holds the array base (bits 0-12), the type (13-14: bit 0 indexed, bit 1 acknowledged), the register written
// from (15-21), the index register (23-29) and the element size (30-31); word 1 the array size (0-11), the component
// mask (12-15), the burst count (17-20), the valid-pixel bit (22), the opcode (23-29), the whole-quad bit (30) and the
// barrier (31). The words run on the simulated VLIW GPU, whose scratch and global memories are checked lane by lane.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "compiler/core/option.h"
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

using vliw::VliwCfOp;
using vliw::VliwFetchOp;
using vliw::VliwWord64;

constexpr uint32_t kLanes = 16;

// One block of one program, with scratch arrays 0 and 1 of 4 and 20 elements.
class MemoryProgram : public VliwFixture {
public:
    explicit MemoryProgram(uint32_t generation) : VliwFixture(generation), cfg(compiler->GetCfg()) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
        for (uint32_t n = 0; n < 2; ++n) {
            cfg.scratchBuffers.ReserveScratchBuffer(n);
            cfg.scratchBuffers.At(n).size = n == 0 ? 4 : 20;
        }
    }

    ScInst* Input(int32_t reg) {
        ScInst* inst = ScInst::Create(IrOp::SystemValue, compiler);
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        inst->SetFlag(InstFlag::HasDst);
        inst->writeMask = "xyzw";
        return inst;
    }
    // A store of r3 into element `index` (plus `offset`) of array `number` of `kind`.
    ScInst* Store(OperandKind kind, int32_t number, WriteMask mask, ScInst* index, int32_t offset = 0) {
        ScInst* store = Op(IrOp::StoreIndexed, mask, {{Input(3)}, {index, "xxxx"}, {OfKind(kind, number)}});
        store->SetOperandNumKind(0, number, kind);
        store->ClearFlag(InstFlag::HasDst);
        store->SetFlag(InstFlag::ExternalDst);
        store->EditPayload().memory.hasOffset = offset != 0;
        store->EditPayload().memory.offset = offset;
        body->AppendInst(store);
        return store;
    }
    ScInst* Load(OperandKind kind, int32_t number, ScInst* index, int32_t offset = 0) {
        ScInst* load = Op(IrOp::LoadIndexed, "xyzw", {{OfKind(kind, number)}, {index, "xxxx"}});
        load->SetOperandNumKind(0, 4, OperandKind::Temp);
        load->EditPayload().resource.componentSelect = kIdentitySwizzle;
        load->EditPayload().memory.hasOffset = offset != 0;
        load->EditPayload().memory.offset = offset;
        body->AppendInst(load);
        return load;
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

class MemoryWriteTest : public testing::TestWithParam<uint32_t> {
protected:
    bool FirstGeneration() const { return GetParam() <= 4; }

    sim::vliw::VliwGpu NewGpu() const {
        return sim::vliw::VliwGpu(
            {.generation = FirstGeneration() ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes});
    }

    // Runs the image with r2 = (lane, 1, 0, 0) and r3 = (100 lane + c) as integers; `before` fills memories.
    sim::vliw::VliwWave Run(sim::vliw::VliwGpu& gpu, std::span<const uint32_t> image,
                            const std::function<void(sim::vliw::VliwWave&)>& before = {}) {
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(2, lane, {lane, 1, 0, 0});
            waves[0].SetRegister(3, lane, {100 * lane, 100 * lane + 1, 100 * lane + 2, 100 * lane + 3});
        }
        if (before) {
            before(waves[0]);
        }
        gpu.RunGroup(image, waves);
        return waves[0];
    }

    // The export words of the program, in order, without the end-of-program bit that the last word carries.
    static std::vector<VliwWord64> ExportWords(const VliwAssembler& assembler) {
        std::vector<VliwWord64> words;
        for (VliwWord64 word : assembler.Program().cf->Words()) {
            if (assembler.Fields().CfEncodingClass(word.w) == 1) {
                word.w[1] &= ~(1u << 21);
                words.push_back(word);
            }
        }
        return words;
    }
};

uint32_t Word0(uint32_t base, uint32_t type, uint32_t reg, uint32_t indexReg) {
    return base | type << 13 | reg << 15 | indexReg << 23 | 3u << 30;
}
uint32_t Word1(uint32_t size, uint32_t mask, VliwCfOp op) {
    return size | mask << 12 | static_cast<uint32_t>(op) << 23 | 1u << 31;
}

TEST_P(MemoryWriteTest, AScratchStoreWritesTheElementOfItsArrayBaseOffsetAndIndex) {
    const struct {
        bool registerIndex;
        WriteMask mask;
        uint32_t word0;
        uint32_t firstElement;  // Of lane 0; a register index adds the lane.
    } cases[] = {
        // Array 1 starts at element 4; offset 2 and the constant index 5 make 11.
        {false, "xyzw", Word0(11, 0, 3, 0), 11},
        // With the index in r2.x: type 1, base 6.
        {true, "xz", Word0(6, 1, 3, 2), 6},
    };
    for (const auto& c : cases) {
        MemoryProgram p(GetParam());
        p.Store(OperandKind::Scratch, 1, c.mask, c.registerIndex ? p.Input(2) : p.Literal(5, LiteralType::Int), 2);
        VliwAssembler& assembler = p.Assemble();
        const std::vector<VliwWord64> words = ExportWords(assembler);
        ASSERT_EQ(words.size(), 1u);
        const uint32_t mask = c.mask.Writes(1) ? 0xF : 0x5;
        EXPECT_EQ(words[0].w[0], c.word0);
        EXPECT_EQ(words[0].w[1], Word1(23, mask, VliwCfOp::ScratchWrite));
        // The extent reaches the end of the array from where the store starts.
        EXPECT_EQ(p.Target().ExportFacts().scratchExtent, 6u + 20u);

        sim::vliw::VliwGpu gpu = NewGpu();
        const sim::vliw::VliwWave wave = Run(gpu, assembler.Image());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t element = c.firstElement + (c.registerIndex ? lane : 0);
            // Without an index every lane writes the same element of its own scratch memory.
            for (uint32_t ch = 0; ch < 4; ++ch) {
                const uint32_t expected = (mask >> ch & 1) ? 100 * lane + ch : 0;
                EXPECT_EQ(wave.scratch[lane][element * 4 + ch], expected) << "lane " << lane << " channel " << ch;
            }
        }
    }
}

TEST_P(MemoryWriteTest, GlobalAndPersistentStoresTakeTheirOpcodesAndSizes) {
    {
        MemoryProgram p(GetParam());
        p.compiler->SetEnabledFlag(Option::ValidPixelModeForScatter);
        p.Store(OperandKind::GlobalMemory, 0, "xyzw", p.Input(2));
        VliwAssembler& assembler = p.Assemble();
        const std::vector<VliwWord64> words = ExportWords(assembler);
        ASSERT_EQ(words.size(), 1u);
        // Element size 0: the index is a dword.
        EXPECT_EQ(words[0].w[0], Word0(0, 1, 3, 2) & ~(3u << 30));
        // Size 0, and valid pixels only under the option.
        EXPECT_EQ(words[0].w[1], Word1(0, 0xF, VliwCfOp::GlobalWrite) | 1u << 22);
        EXPECT_EQ(p.Target().ExportFacts().scratchExtent, 0u);
        sim::vliw::VliwGpu gpu = NewGpu();
        Run(gpu, assembler.Image());
        // Lane l writes dwords l to l + 3, so the lanes after it overwrite all but its x; the last lane's four
        // channels stay whole.
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(gpu.Shared().global[lane], 100 * lane) << "lane " << lane;
        }
        for (uint32_t ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(gpu.Shared().global[kLanes - 1 + ch], 100 * (kLanes - 1) + ch) << "channel " << ch;
        }
        EXPECT_EQ(gpu.Shared().global[kLanes + 3], 0u);
    }
    {
        MemoryProgram p(GetParam());
        p.cfg.persistentSize = 9;
        p.Store(OperandKind::PersistentMemory, 0, "x", p.Literal(3, LiteralType::Int));
        VliwAssembler& assembler = p.Assemble();
        const std::vector<VliwWord64> words = ExportWords(assembler);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].w[0], Word0(3, 0, 3, 0));
        EXPECT_EQ(words[0].w[1], Word1(9, 0x1, VliwCfOp::MemoryExport));
    }
}

TEST_P(MemoryWriteTest, AccessesOfAnotherMemoryKindFailTheCompile) {
    MemoryProgram p(GetParam());
    p.Store(OperandKind::ConstBuffer, 0, "xyzw", p.Input(2));
    EXPECT_EQ(p.compiler->RunGuarded([&] { p.Assemble(); }), ScStatus::UnsupportedInstruction);
    MemoryProgram q(GetParam());
    q.Load(OperandKind::Lds, 0, q.Input(2));
    EXPECT_EQ(q.compiler->RunGuarded([&] { q.Assemble(); }), ScStatus::UnsupportedInstruction);
    if (FirstGeneration()) {
        // Their reads would share the export opcode of their writes.
        for (const OperandKind kind : {OperandKind::GlobalMemory, OperandKind::PersistentMemory}) {
            MemoryProgram r(GetParam());
            r.Load(kind, 0, r.Input(2));
            EXPECT_EQ(r.compiler->RunGuarded([&] { r.Assemble(); }), ScStatus::UnsupportedInstruction);
        }
    }
}

// The first generation reads scratch memory through an export word that ends the clause, the second through a
// memory-read word of operation 0 (in 32-bit x4 format); both read the element of the array base, offset and index.
TEST_P(MemoryWriteTest, AScratchReadTakesTheElementOfItsArrayBaseOffsetAndIndex) {
    for (const bool registerIndex : {false, true}) {
        MemoryProgram p(GetParam());
        p.Load(OperandKind::Scratch, 1, registerIndex ? p.Input(2) : p.Literal(5, LiteralType::Int), 2);
        VliwAssembler& assembler = p.Assemble();
        if (FirstGeneration()) {
            const std::vector<VliwWord64> words = ExportWords(assembler);
            ASSERT_EQ(words.size(), 1u);
            EXPECT_EQ(words[0].w[0], registerIndex ? Word0(6, 3, 4, 2) : Word0(11, 2, 4, 0));
            EXPECT_EQ(words[0].w[1], Word1(23, 0xF, VliwCfOp::ScratchRead));
            EXPECT_EQ(assembler.Program().fetch->Count(), 0u);
        } else {
            const auto& fetch = *assembler.Program().fetch;
            ASSERT_EQ(fetch.Count(), 1u);
            const vliw::VliwWord128 word = fetch[0];
            EXPECT_EQ(word.w[0],
                      2u | 3u << 5 | 0u << 8 | 1u << 11 | (registerIndex ? 1u << 12 | 2u << 16 : 0u) | 1u << 13);
            EXPECT_EQ(word.w[1] >> 22 & 0x3F, vliw::VliwDataFormat::k32x4);
            EXPECT_EQ(word.w[2], (registerIndex ? 6u : 11u) | 1u << 19 | 23u << 20);
        }
        sim::vliw::VliwGpu gpu = NewGpu();
        const sim::vliw::VliwWave wave = Run(gpu, assembler.Image(), [](sim::vliw::VliwWave& wave) {
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                for (uint32_t d = 0; d < wave.scratch[lane].size(); ++d) {
                    wave.scratch[lane][d] = 1000 * lane + d;
                }
            }
        });
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t element = registerIndex ? 6 + lane : 11;
            for (uint32_t ch = 0; ch < 4; ++ch) {
                EXPECT_EQ(wave.gpr[4][lane][ch], 1000 * lane + element * 4 + ch) << "lane " << lane;
            }
        }
    }
}

TEST_P(MemoryWriteTest, TheAcknowledgementSequenceTakesTwoElementsPastEveryArrayOnce) {
    MemoryProgram p(GetParam());
    p.Store(OperandKind::Scratch, 0, "xyzw", p.Literal(1, LiteralType::Int));
    VliwAssembler& assembler = p.Assemble();
    const size_t before = assembler.Program().cf->Count();
    // Without the option the sequence writes nothing.
    assembler.EmitAckSequence();
    EXPECT_EQ(assembler.Program().cf->Count(), before);

    // Asked for alone, the option does nothing on a chip that does not have it.
    p.compiler->SetEnabledFlag(Option::UavSyncLastInstructionWorkaround);
    if (!p.compiler->TestFlag(Option::UavSyncLastInstructionWorkaround)) {
        assembler.EmitAckSequence();
        EXPECT_EQ(assembler.Program().cf->Count(), before);
        p.compiler->SetSupportedFlag(Option::UavSyncLastInstructionWorkaround);
    }
    const auto& f = assembler.Fields();
    for (int round = 0; round < 2; ++round) {
        const size_t first = assembler.Program().cf->Count();
        assembler.EmitAckSequence();
        const auto& cf = *assembler.Program().cf;
        ASSERT_EQ(cf.Count(), first + 3);
        EXPECT_EQ(f.CfEncodingClass(cf[first].w), 0u);
        EXPECT_EQ(f.CfOpcode(cf[first].w), static_cast<uint32_t>(VliwCfOp::WaitAck));
        // The store reaches element 4, the end of array 0, where array 1 begins: the sequence writes r0.x past both
        // arrays, into elements 24 and 25, and not into the first two of array 1.
        EXPECT_EQ(cf[first + 1].w[0], Word0(24, 0, 0, 0));
        EXPECT_EQ(cf[first + 1].w[1], 1u | 1u << 12 | static_cast<uint32_t>(VliwCfOp::ScratchWrite) << 23);
        EXPECT_EQ(cf[first + 2].w[0], Word0(25, 2, 0, 0));
        EXPECT_EQ(cf[first + 2].w[1], cf[first + 1].w[1]);
        EXPECT_EQ(p.Target().ExportFacts().scratchExtent, 26u);
    }
}

// The UAV-sync option asks for the sequence only of a program whose container marks its writes as acknowledged.
TEST_P(MemoryWriteTest, TheUavSyncOptionWritesTheSequenceOnlyForAMarkedProgram) {
    for (const bool marked : {false, true}) {
        MemoryProgram p(GetParam());
        p.Store(OperandKind::Scratch, 0, "xyzw", p.Literal(1, LiteralType::Int));
        VliwAssembler& assembler = p.Assemble();
        p.compiler->SetEnabledFlag(Option::UavSyncWorkaround);
        p.compiler->SetSupportedFlag(Option::UavSyncWorkaround);
        p.cfg.ackSequence = marked;
        const size_t before = assembler.Program().cf->Count();
        assembler.EmitAckSequence();
        const auto& cf = *assembler.Program().cf;
        ASSERT_EQ(cf.Count(), before + (marked ? 3 : 0)) << marked;
        if (marked) {
            EXPECT_EQ(assembler.Fields().CfOpcode(cf[before].w), static_cast<uint32_t>(VliwCfOp::WaitAck));
            EXPECT_EQ(cf[before + 1].w[0], Word0(24, 0, 0, 0));
            EXPECT_EQ(cf[before + 2].w[0], Word0(25, 2, 0, 0));
        }
    }
}

// Under the option an address add of a register and a literal that is not negative becomes the access's offset.
TEST_P(MemoryWriteTest, TheLiteralOfAnAddressAddFoldsIntoTheOffset) {
    const struct {
        int32_t literal;
        bool option;
        bool folds;
    } cases[] = {{3, true, true}, {-4, true, false}, {3, false, false}};
    for (const auto& c : cases) {
        MemoryProgram p(GetParam());
        if (c.option) {
            p.compiler->SetEnabledFlag(Option::FoldAddressOffsets);
        } else {
            p.compiler->ClearEnabledFlag(Option::FoldAddressOffsets);
        }
        ScInst* lane = p.Input(2);
        ScInst* sum = p.Op(IrOp::AddI32, "x",
                           {{lane, "xxxx"}, {p.Literal(static_cast<uint32_t>(c.literal), LiteralType::Int), "xxxx"}});
        sum->SetOperandNumKind(0, 5, OperandKind::Temp);
        p.body->AppendInst(sum);
        ScInst* store = p.Store(OperandKind::Scratch, 1, "xyzw", sum, 2);
        const RewriteResult result = store->opInfo->RewriteHook(nullptr, 0, *store, *p.compiler);
        EXPECT_EQ(result.callAgain, c.folds) << c.literal;
        EXPECT_EQ(result.allowFollowUps, !c.option) << c.literal;
        EXPECT_EQ(store->GetOperandDef(2), c.folds ? lane : sum) << c.literal;
        EXPECT_EQ(store->Payload().memory.offset, c.folds ? 5 : 2) << c.literal;
        if (!c.folds) {
            continue;
        }
        // The add had no other reader and is gone; the store writes element 4 + 2 + 3 + lane.
        EXPECT_FALSE(sum->IsLinked());
        VliwAssembler& assembler = p.Assemble();
        sim::vliw::VliwGpu gpu = NewGpu();
        const sim::vliw::VliwWave wave = Run(gpu, assembler.Image());
        for (uint32_t l = 0; l < kLanes; ++l) {
            EXPECT_EQ(wave.scratch[l][(9 + l) * 4 + 1], 100 * l + 1) << "lane " << l;
        }
    }
}

// Under the option an access reads its address from the register that the moves copying it read, through a channel
// of another register and back to x; an add on the way stays, as its literal is part of the address. Either way the
// store writes element 4 + 2 + lane (+ 3 through the add).
TEST_P(MemoryWriteTest, AnAddressIsReadPastTheMovesThatCopyIt) {
    for (const bool option : {false, true}) {
        for (const bool throughAdd : {false, true}) {
            MemoryProgram p(GetParam());
            if (option) {
                p.compiler->SetEnabledFlag(Option::FoldAddressOffsets);
            } else {
                p.compiler->ClearEnabledFlag(Option::FoldAddressOffsets);
            }
            ScInst* lane = p.Input(2);
            ScInst* source = lane;
            if (throughAdd) {
                source = p.Op(IrOp::AddI32, "x", {{lane, "xxxx"}, {p.Literal(3, LiteralType::Int), "xxxx"}});
                source->SetOperandNumKind(0, 6, OperandKind::Temp);
                p.body->AppendInst(source);
            }
            ScInst* copy = p.Op(IrOp::Mov, "y", {{source, "xxxx"}});
            copy->SetOperandNumKind(0, 5, OperandKind::Temp);
            p.body->AppendInst(copy);
            ScInst* move = p.Op(IrOp::Mov, "x", {{copy, "yyyy"}});
            move->SetOperandNumKind(0, 7, OperandKind::Temp);
            p.body->AppendInst(move);
            ScInst* store = p.Store(OperandKind::Scratch, 1, "xyzw", move, 2);
            EXPECT_FALSE(store->opInfo->VliwPreRewrite(*store, *p.compiler));
            const bool walked = option;
            EXPECT_EQ(store->GetOperandDef(2), walked ? source : move) << option << throughAdd;
            EXPECT_EQ(store->GetSrcSwizzleComp(2, 0), 0) << option << throughAdd;
            VliwAssembler& assembler = p.Assemble();
            sim::vliw::VliwGpu gpu = NewGpu();
            const sim::vliw::VliwWave wave = Run(gpu, assembler.Image());
            for (uint32_t l = 0; l < kLanes; ++l) {
                EXPECT_EQ(wave.scratch[l][(6 + (throughAdd ? 3 : 0) + l) * 4 + 1], 100 * l + 1)
                    << "lane " << l << " " << option << throughAdd;
            }
        }
    }
}

// Buffer words: view (0-4), operation (5-10), address channel (11-12), acknowledgement mode (13-14), data register
// (15-21), acknowledgement bit (22), address register (23-29) in word 0; the return register (0-6) and channel (7-8),
// the component mask, valid-pixel bit, opcode and barrier in word 1.
uint32_t BufferWord0(uint32_t view, uint32_t code, uint32_t channel, uint32_t data, uint32_t address) {
    return view | code << 5 | channel << 11 | 1u << 13 | data << 15 | address << 23;
}
uint32_t BufferWord1(uint32_t mask, uint32_t result = 0, uint32_t channel = 0) {
    return result | channel << 7 | mask << 12 | 1u << 22 | static_cast<uint32_t>(VliwCfOp::BufferWrite) << 23 |
           1u << 31;
}

// A write or atomic on view 2 with the data in r3 and the address in r2 (read as `addressSwizzle`).
ScInst* BufferOp(MemoryProgram& p, IrOp op, Swizzle dataSwizzle, Swizzle addressSwizzle, bool returns = false,
                 int32_t resultRegister = 5) {
    ScInst* inst = p.Op(op, "xyzw", {{p.Input(3), dataSwizzle}, {p.Input(2), addressSwizzle}});
    inst->SetOperandNumKind(0, 2, OperandKind::Uav);
    inst->ClearFlag(InstFlag::HasDst);
    inst->SetFlag(InstFlag::ExternalDst);
    inst->EditPayload().resource.number = 2;
    inst->SetResourceFlag(ResourceFlag::ReturnsValue, returns);
    p.body->AppendInst(inst);
    if (returns) {
        // The old value's reader, in r`resultRegister`.y.
        ScInst* result = p.Op(IrOp::Project, "_y", {{inst}});
        result->SetOperandNumKind(0, resultRegister, OperandKind::Temp);
        p.body->AppendInst(result);
    }
    return inst;
}

// A value that the program never wrote lies in no register. As the index of a scratch access it is no register write,
// and the access takes the array's first element (array 1 at 4, offset 2: element 6); as the address of a view write,
// or as the one register of the scalar form, the word names register 0. Each compiles.
TEST_P(MemoryWriteTest, AnUndefinedIndexTakesTheFirstElementAndAnUndefinedAddressRegisterZero) {
    const auto undefinedIn = [](MemoryProgram& p) {
        ScInst* undefined = p.Op(IrOp::Undefined, "xyzw", {});
        undefined->SetOperandNumKind(0, 200, OperandKind::Temp);
        return undefined;
    };
    const auto assemble = [](MemoryProgram& p) {
        VliwAssembler* assembler = nullptr;
        EXPECT_EQ(p.compiler->RunGuarded([&] { assembler = &p.Assemble(); }), ScStatus::Ok);
        return assembler;
    };
    {
        MemoryProgram p(GetParam());
        p.Store(OperandKind::Scratch, 1, "xyzw", undefinedIn(p), 2);
        const VliwAssembler* assembler = assemble(p);
        ASSERT_NE(assembler, nullptr);
        const std::vector<VliwWord64> words = ExportWords(*assembler);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].w[0], Word0(6, 0, 3, 0));
    }
    {
        MemoryProgram p(GetParam());
        p.Load(OperandKind::Scratch, 1, undefinedIn(p), 2);
        const VliwAssembler* assembler = assemble(p);
        ASSERT_NE(assembler, nullptr);
        if (FirstGeneration()) {
            const std::vector<VliwWord64> words = ExportWords(*assembler);
            ASSERT_EQ(words.size(), 1u);
            EXPECT_EQ(words[0].w[0], Word0(6, 2, 4, 0));
        } else {
            const auto& fetch = *assembler->Program().fetch;
            ASSERT_EQ(fetch.Count(), 1u);
            EXPECT_EQ(assembler->Fields().MrdIndexed(fetch[0].w), 0u);
            EXPECT_EQ(fetch[0].w[2] & 0x1FFF, 6u);
        }
    }
    for (const IrOp op : {IrOp::UavStore, IrOp::UavStoreScalar}) {
        SCOPED_TRACE(ToUnderlying(op));
        MemoryProgram p(GetParam());
        p.cfg.uavDecls.Resize(3);
        ScInst* undefined = undefinedIn(p);
        const bool scalar = op == IrOp::UavStoreScalar;
        ScInst* store = scalar ? p.Op(op, "xyzw", {{undefined, "xy_w"}})
                               : p.Op(op, "xyzw", {{p.Input(3), "xy__"}, {undefined, "yyyy"}});
        store->SetOperandNumKind(0, 2, OperandKind::Uav);
        store->ClearFlag(InstFlag::HasDst);
        store->SetFlag(InstFlag::ExternalDst);
        store->EditPayload().resource.number = 2;
        p.body->AppendInst(store);
        const VliwAssembler* assembler = assemble(p);
        ASSERT_NE(assembler, nullptr);
        const std::vector<VliwWord64> words = ExportWords(*assembler);
        ASSERT_EQ(words.size(), 1u);
        const auto& f = assembler->Fields();
        EXPECT_EQ(f.ExpBufferAddrGpr(words[0].w), 0u);
        EXPECT_EQ(f.ExpBufferDataGpr(words[0].w), scalar ? 0u : 3u);
    }
}

TEST_P(MemoryWriteTest, BufferWritesAndAtomicsNameTheirViewOperationAndRegisters) {
    const struct {
        IrOp op;
        bool returns;
        uint32_t code;
    } cases[] = {
        {IrOp::UavStore, false, 0},    {IrOp::UavAdd, false, 7},
        {IrOp::UavAdd, true, 39},      {IrOp::UavSub, false, 8},
        {IrOp::UavMaxI32, false, 12},  {IrOp::UavMinU32, true, 43},
        {IrOp::UavXor, false, 16},     {IrOp::UavCompareExchange, true, 36},
        {IrOp::UavExchange, true, 34}, {IrOp::UavReturnOnly, true, 32},
        {IrOp::UavInc, false, 18},     {IrOp::UavDec, true, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << ToUnderlying(c.op));
        MemoryProgram p(GetParam());
        p.cfg.uavDecls.Resize(3);
        ScInst* inst = BufferOp(p, c.op, c.op == IrOp::UavStore ? Swizzle("xy__") : Swizzle("x___"), "yyyy", c.returns);
        VliwAssembler& assembler = p.Assemble();
        EXPECT_EQ(assembler.BufferOpCode(*inst), c.code);
        const std::vector<VliwWord64> words = ExportWords(assembler);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].w[0], BufferWord0(2, c.code, 1, 3, 2));
        EXPECT_EQ(words[0].w[1], BufferWord1(c.op == IrOp::UavStore ? 0x3 : 0x1, c.returns ? 5 : 0, c.returns ? 1 : 0));
        EXPECT_EQ(p.Target().ExportFacts().bufferUseMask, 1u << 2);
        EXPECT_EQ(p.Target().ExportFacts().bufferAtomicMask, c.op == IrOp::UavStore ? 0u : 1u << 2);
    }
    // A store to a view of a format is a typed write.
    MemoryProgram p(GetParam());
    p.cfg.uavDecls.Resize(3);
    p.cfg.uavDecls[2].layout = ResourceLayout::Typed;
    ScInst* typed = BufferOp(p, IrOp::UavStore, "xyzw", "xxxx");
    EXPECT_EQ(p.Assemble().BufferOpCode(*typed), 1u);
}

// The words run: lane l adds 100 l + 0 to dword l / 2 of view 2 and gets the old value back; a plain store writes the
// data's channels x and z at the lane's address.
TEST_P(MemoryWriteTest, BufferAtomicsAndStoresRunAgainstTheView) {
    {
        MemoryProgram p(GetParam());
        p.cfg.uavDecls.Resize(3);
        BufferOp(p, IrOp::UavAdd, "x___", "wwww", true);
        VliwAssembler& assembler = p.Assemble();
        sim::vliw::VliwGpu gpu = NewGpu();
        gpu.Bindings().viewBases = {0, 0, 32};
        gpu.Shared().global[32 + 3] = 5;
        const sim::vliw::VliwWave wave = Run(gpu, assembler.Image(), [](sim::vliw::VliwWave& w) {
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                w.SetRegister(2, lane, {0, 0, 0, lane / 2});
            }
        });
        for (uint32_t d = 0; d < kLanes / 2; ++d) {
            EXPECT_EQ(gpu.Shared().global[32 + d], (d == 3 ? 5 : 0) + 100 * (2 * d) + 100 * (2 * d + 1)) << d;
        }
        // Lane 7 found what lane 6 left; the data register keeps the operand.
        EXPECT_EQ(wave.gpr[5][7][1], 5u + 600);
        EXPECT_EQ(wave.gpr[5][6][1], 5u);
        EXPECT_EQ(wave.gpr[3][7][0], 700u);
    }
    {
        MemoryProgram p(GetParam());
        p.cfg.uavDecls.Resize(3);
        BufferOp(p, IrOp::UavStore, "x_z_", "xxxx");
        VliwAssembler& assembler = p.Assemble();
        sim::vliw::VliwGpu gpu = NewGpu();
        gpu.Bindings().viewBases = {0, 0, 64};
        Run(gpu, assembler.Image(), [](sim::vliw::VliwWave& w) {
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                w.SetRegister(2, lane, {4 * lane, 0, 0, 0});
            }
        });
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(gpu.Shared().global[64 + 4 * lane], 100 * lane);
            EXPECT_EQ(gpu.Shared().global[64 + 4 * lane + 1], 0u);
            EXPECT_EQ(gpu.Shared().global[64 + 4 * lane + 2], 100 * lane + 2);
        }
    }
}

// The word has no data swizzle, and writes the old value at once: data read from another channel than its
// component's, and an old value whose reader does not follow the atomic, fail the compile.
TEST_P(MemoryWriteTest, BufferDataOutOfItsChannelsIsRefused) {
    for (const bool returns : {false, true}) {
        MemoryProgram p(GetParam());
        p.cfg.uavDecls.Resize(3);
        if (returns) {
            ScInst* atomic = BufferOp(p, IrOp::UavAdd, "x___", "xxxx", true);
            p.body->InsertInstAfter(atomic, p.Input(6));
        } else {
            BufferOp(p, IrOp::UavAdd, "y___", "xxxx");
        }
        EXPECT_EQ(p.compiler->RunGuarded([&] { p.Assemble(); }), ScStatus::OperandNotEncodable) << returns;
    }
}

// The atomics that the word has no operation for would go out as plain writes of their operand: they fail the
// compile, and the stores and atomics it has still compile.
TEST_P(MemoryWriteTest, AtomicsWithoutABufferOperationFailTheCompile) {
    const struct {
        IrOp op;
        bool refused;
    } cases[] = {
        {IrOp::UavMinFloat, true},  {IrOp::UavMaxFloat, true}, {IrOp::UavCompareExchangeFloat, true},
        {IrOp::UavAtomic, true},    {IrOp::UavStore, false},   {IrOp::UavReturnOnly, false},
        {IrOp::UavExchange, false},
    };
    for (const auto& c : cases) {
        for (const bool returns : {false, true}) {
            SCOPED_TRACE(testing::Message() << "opcode " << ToUnderlying(c.op) << " returns " << returns);
            MemoryProgram p(GetParam());
            p.cfg.uavDecls.Resize(3);
            BufferOp(p, c.op, "x___", "xxxx", returns);
            EXPECT_EQ(p.compiler->RunGuarded([&] { p.Assemble(); }),
                      c.refused ? ScStatus::UnsupportedInstruction : ScStatus::Ok);
        }
    }
}

// The wait marks: a wait word before the write, and the write asks for its acknowledgement (mode 3, bit 22).
TEST_P(MemoryWriteTest, MarkedBufferWritesWaitAndAskForTheirAcknowledgement) {
    MemoryProgram p(GetParam());
    p.cfg.uavDecls.Resize(3);
    ScInst* atomic = BufferOp(p, IrOp::UavAdd, "x___", "xxxx");
    atomic->SetFlag(InstFlag::WaitBefore);
    atomic->SetFlag(InstFlag::WaitAfter);
    VliwAssembler& assembler = p.Assemble();
    std::vector<VliwWord64> words;
    for (VliwWord64 word : assembler.Program().cf->Words()) {
        if (assembler.Fields().CfOpcode(word.w) != static_cast<uint32_t>(VliwCfOp::Nop)) {
            words.push_back(word);
        }
    }
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(assembler.Fields().CfOpcode(words[0].w), static_cast<uint32_t>(VliwCfOp::WaitAck));
    EXPECT_EQ(words[1].w[0], BufferWord0(2, 7, 0, 3, 2) | 2u << 13 | 1u << 22);
}

// Under the global return buffer, each read that only returns an old value counts once for its view's record; other
// atomics and compiles without the option count nothing.
TEST_P(MemoryWriteTest, ReadsThatOnlyReturnAreCountedForTheGlobalReturnBuffer) {
    const struct {
        IrOp op;
        bool globalReturn;
        uint32_t count;
    } cases[] = {{IrOp::UavReturnOnly, true, 1}, {IrOp::UavReturnOnly, false, 0}, {IrOp::UavAdd, true, 0}};
    for (const auto& c : cases) {
        MemoryProgram p(GetParam());
        if (c.globalReturn) {
            p.compiler->SetEnabledFlag(Option::GlobalReturnBuffer);
        } else {
            p.compiler->ClearEnabledFlag(Option::GlobalReturnBuffer);
        }
        p.cfg.uavDecls.Resize(3);
        BufferOp(p, c.op, "x___", "yyyy", true);
        VliwAssembler& assembler = p.Assemble();
        EXPECT_EQ(assembler.viewReadComponents, (std::array<uint32_t, 3>{c.count, 0, 0})) << ToUnderlying(c.op);
    }
}

// With no reader of the old value left, an atomic returns nothing and a read that only returns writes no word.
TEST_P(MemoryWriteTest, AnAtomicWhoseOldValueIsNotReadReturnsNothing) {
    for (const IrOp op : {IrOp::UavAdd, IrOp::UavReturnOnly}) {
        MemoryProgram p(GetParam());
        p.cfg.uavDecls.Resize(3);
        ScInst* atomic = BufferOp(p, op, "x___", "xxxx");
        atomic->SetResourceFlag(ResourceFlag::ReturnsValue);
        VliwAssembler& assembler = p.Assemble();
        const std::vector<VliwWord64> words = ExportWords(assembler);
        if (op == IrOp::UavReturnOnly) {
            EXPECT_TRUE(words.empty());
        } else {
            ASSERT_EQ(words.size(), 1u);
            EXPECT_EQ(words[0].w[0], BufferWord0(2, 7, 0, 3, 2));
        }
    }
}

// The first lineage has no image-fetch word at all, and the second none for the global data share's compares and
// masked ors of pairs: each of these fails the compile, and none is left as an empty word. Counter steps,
// tessellation-factor stores and the other accesses are image-fetch words of the second lineage (the atomic families
// only by their operation, which none of these has).
TEST_P(MemoryWriteTest, GlobalDataShareOperationsWithoutAWordFailTheCompile) {
    std::vector<uint32_t> opcodes{392, 393, 395, 676, 677, 743};
    for (const auto& [first, last] : {std::pair{475u, 511u}, {636u, 666u}, {799u, 810u}, {880u, 891u}}) {
        for (uint32_t op = first; op <= last; ++op) {
            opcodes.push_back(op);
        }
    }
    for (const uint32_t opcode : opcodes) {
        MemoryProgram p(GetParam());
        ScInst* inst = p.Op(static_cast<IrOp>(opcode), "x___", {{p.Input(2)}, {p.Input(3)}});
        inst->SetOperandNumKind(0, 0, OperandKind::Gds);
        p.body->AppendInst(inst);
        // A pair's compare or masked or has two 64-bit data, which no register holds with the address.
        const bool pairWithTwoData =
            opcode == 650 || opcode == 651 || opcode == 664 || opcode == 666 || opcode == 807 || opcode == 810;
        const bool access = ((opcode >= 475 && opcode <= 511) || (opcode >= 636 && opcode <= 666) ||
                             (opcode >= 799 && opcode <= 810)) &&
                            !pairWithTwoData;
        const bool hasWord = !FirstGeneration() && (opcode == 392 || opcode == 393 || opcode == 395 || access);
        EXPECT_EQ(p.compiler->RunGuarded([&] { p.Assemble(); }),
                  hasWord ? ScStatus::Ok : ScStatus::UnsupportedInstruction)
            << opcode;
    }
}

// A counter step names its counter in the source's y and steps it once for each lane; a factor store takes its byte
// address from x and its value from y, and returns nothing. Each is a clause of its own.
TEST_P(MemoryWriteTest, CounterStepsAndFactorStoresAreImageFetchWords) {
    if (FirstGeneration()) {
        GTEST_SKIP() << "the first lineage has no image-fetch word";
    }
    for (const IrOp op : {IrOp::GdsAppend, IrOp::GdsConsume, IrOp::StoreTessFactor}) {
        SCOPED_TRACE(ToUnderlying(op));
        MemoryProgram p(GetParam());
        const bool store = op == IrOp::StoreTessFactor;
        ScInst* inst = p.Op(op, "x___", {{store ? p.Input(3) : p.Input(2), store ? Swizzle("xy__") : Swizzle("_y__")}});
        inst->SetOperandNumKind(0, 0, store ? OperandKind::TessFactorBuffer : OperandKind::Gds);
        inst->EditPayload().resource.number = 1;
        p.body->AppendInst(inst);
        VliwAssembler& assembler = p.Assemble();
        const vliw::VliwFieldAccessors& f = assembler.Fields();
        ASSERT_EQ(assembler.Program().fetch->Count(), 1u);
        const uint32_t* w = (*assembler.Program().fetch)[0].w;
        EXPECT_EQ(w[3], vliw::kFetchWord3Filler);
        EXPECT_EQ(f.ImgSrcGpr(w), store ? 3u : 2u);
        EXPECT_EQ(f.ImgSrcSelX(w), store ? 0u : 4u);
        EXPECT_EQ(f.ImgSrcSelY(w), 1u);
        EXPECT_EQ(f.ImgSrcSelZ(w), 4u);
        EXPECT_EQ(f.ImgDstChan(w), 7u);  // No reader of the value before the step.
        EXPECT_EQ(f.ImgDstChan1(w) & f.ImgDstChan2(w) & f.ImgDstChan3(w), 7u);
        EXPECT_EQ(f.ImgReturns(w), store ? 0u : 1u);
        EXPECT_EQ(f.ImgLaneSteps(w), store ? 0u : 1u);
        EXPECT_EQ(f.ImgResourceId(w), store ? 0u : 1u);
        EXPECT_EQ(f.ImgOpcode(w), static_cast<uint32_t>(store                   ? VliwFetchOp::StoreTessFactor
                                                        : op == IrOp::GdsAppend ? VliwFetchOp::CounterAppend
                                                                                : VliwFetchOp::CounterConsume));
        const auto clauses = std::ranges::count_if(assembler.Program().cf->Words(), [&](const VliwWord64& word) {
            return f.CfEncodingClass(word.w) == 0 && f.CfOpcode(word.w) == ToUnderlying(VliwCfOp::ImageClause);
        });
        EXPECT_EQ(clauses, 1);

        // On the simulated GPU: r2.y names counter 1 in every lane; r3 = 100 lane + c stores 100 lane + 1 at byte
        // 100 lane.
        sim::vliw::VliwGpu gpu = NewGpu();
        gpu.Shared().counters = {0, 40};
        gpu.Shared().tessFactors.assign(25 * kLanes, 0);
        Run(gpu, assembler.Image());
        if (store) {
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                EXPECT_EQ(gpu.Shared().tessFactors[25 * lane], 100 * lane + 1) << lane;
            }
        } else {
            EXPECT_EQ(gpu.Shared().counters[1], op == IrOp::GdsAppend ? 40 + kLanes : 40 - kLanes);
        }
    }
}

// Accesses of the memory of the global data share, with r3 = 100 lane + c and r2 = (lane, 1, 0, 0): each lane in
// turn reads, writes or steps the dword at the byte address of its source's x with the source's y, and an operation
// that returns gives the dword as it found it to the projection after it.
TEST_P(MemoryWriteTest, DataShareAccessesTakeTheirDwordsALaneAfterTheOther) {
    if (FirstGeneration()) {
        GTEST_SKIP() << "the first lineage has no image-fetch word";
    }
    enum class Result { None, Projection, Own };
    const struct {
        IrOp op;
        AtomicOp operation;
        bool perLane;     // The source is r3 (each lane's own dword), else r2 (dword 0 for every lane).
        Swizzle swizzle;  // The address and the datum.
        Result result;
        uint32_t start;  // Every dword before the program.
        VliwFetchOp word;
    } cases[] = {
        {IrOp::GdsWrite, AtomicOp::None, true, "xy__", Result::None, 9, VliwFetchOp::GdsWrite},
        {IrOp::GdsRead, AtomicOp::None, true, "xxxx", Result::Own, 7, VliwFetchOp::GdsRead},
        {IrOp::GdsAtomicU32Rtn, AtomicOp::Add, false, "zx__", Result::Projection, 1000, VliwFetchOp::GdsAdd},
        {IrOp::GdsAtomicI32, AtomicOp::Max, false, "zx__", Result::None, 0xFFFFFFFF, VliwFetchOp::GdsMaxI32},
        {IrOp::GdsAtomicU32, AtomicOp::Max, false, "zx__", Result::None, 0xFFFFFFFF, VliwFetchOp::GdsMaxU32},
        {IrOp::GdsExchange, AtomicOp::None, false, "zx__", Result::Projection, 5, VliwFetchOp::GdsExchange},
        // Byte 0 of each lane's dword; byte 1 and the half at byte 2 of it.
        {IrOp::GdsWrite8, AtomicOp::None, true, "xy__", Result::None, 0xA5A5A5A5, VliwFetchOp::GdsWrite8},
        {IrOp::GdsReadI8, AtomicOp::None, true, "yyyy", Result::Own, 0x12348056, VliwFetchOp::GdsReadI8},
        {IrOp::GdsReadU16, AtomicOp::None, true, "zzzz", Result::Own, 0x87654321, VliwFetchOp::GdsReadU16},
        // Only lane 1 finds its dword equal to its y, 101.
        {IrOp::GdsCompareExchange, AtomicOp::None, true, "xyz_", Result::Projection, 101,
         VliwFetchOp::GdsCompareExchange},
        // 0xFF00FF00 keeps the bits that y = 100 lane + 1 leaves clear, and takes z's.
        {IrOp::GdsMaskOrRtn, AtomicOp::None, true, "xyz_", Result::Projection, 0xFF00FF00, VliwFetchOp::GdsMaskOr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUnderlying(c.op));
        MemoryProgram p(GetParam());
        const bool read = c.result == Result::Own;
        ScInst* source = c.perLane ? p.Input(3) : p.Input(2);
        const Swizzle swizzle = c.swizzle;
        ScInst* inst = read ? p.Op(c.op, "x", {{source, swizzle}, {p.OfKind(OperandKind::Gds, 0)}})
                            : p.Op(c.op, "x___", {{source, swizzle}});
        inst->SetOperandNumKind(0, read ? 6 : 0, read ? OperandKind::Temp : OperandKind::Gds);
        inst->EditPayload().memory.atomicOp = c.operation;
        p.body->AppendInst(inst);
        if (c.result == Result::Projection) {
            ScInst* old = p.Op(IrOp::Project, "y", {{inst}});
            old->SetOperandNumKind(0, 6, OperandKind::Temp);
            p.body->AppendInst(old);
        }
        VliwAssembler& assembler = p.Assemble();
        const vliw::VliwFieldAccessors& f = assembler.Fields();
        ASSERT_EQ(assembler.Program().fetch->Count(), 1u);
        const uint32_t* w = (*assembler.Program().fetch)[0].w;
        EXPECT_EQ(f.ImgOpcode(w), ToUnderlying(c.word));
        EXPECT_EQ(f.ImgReturns(w), c.result == Result::None ? 0u : 1u);
        EXPECT_EQ(f.ImgSrcSelY(w), read ? 7u : c.perLane ? 1u : 0u);
        EXPECT_EQ(f.ImgSrcSelZ(w), c.op == IrOp::GdsCompareExchange || c.op == IrOp::GdsMaskOrRtn ? 2u : 7u);

        sim::vliw::VliwGpu gpu = NewGpu();
        gpu.Shared().gds.assign(25 * kLanes, c.start);
        const sim::vliw::VliwWave wave = Run(gpu, assembler.Image());
        const std::vector<uint32_t>& gds = gpu.Shared().gds;
        uint32_t sum = 0;  // Of the lanes before.
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            switch (c.op) {
            case IrOp::GdsWrite: EXPECT_EQ(gds[25 * lane], 100 * lane + 1) << lane; break;
            case IrOp::GdsRead: EXPECT_EQ(wave.gpr[6][lane][0], 7u) << lane; break;
            case IrOp::GdsWrite8: EXPECT_EQ(gds[25 * lane], 0xA5A5A500u | ((100 * lane + 1) & 0xFF)) << lane; break;
            case IrOp::GdsReadI8: EXPECT_EQ(wave.gpr[6][lane][0], 0xFFFFFF80u) << lane; break;
            case IrOp::GdsReadU16: EXPECT_EQ(wave.gpr[6][lane][0], 0x8765u) << lane; break;
            case IrOp::GdsMaskOrRtn:
                EXPECT_EQ(wave.gpr[6][lane][1], 0xFF00FF00u) << lane;
                EXPECT_EQ(gds[25 * lane], (0xFF00FF00u & ~(100 * lane + 1)) | (100 * lane + 2)) << lane;
                break;
            case IrOp::GdsCompareExchange:
                EXPECT_EQ(wave.gpr[6][lane][1], 101u) << lane;
                EXPECT_EQ(gds[25 * lane], lane == 1 ? 102u : 101u) << lane;
                break;
            case IrOp::GdsAtomicU32Rtn: EXPECT_EQ(wave.gpr[6][lane][1], 1000 + sum) << lane; break;
            case IrOp::GdsExchange: EXPECT_EQ(wave.gpr[6][lane][1], lane == 0 ? 5 : lane - 1) << lane; break;
            default: break;
            }
            sum += lane;
        }
        // The signed maximum of -1 and the lanes is the last lane; the unsigned one stays all ones.
        switch (c.op) {
        case IrOp::GdsAtomicU32Rtn: EXPECT_EQ(gds[0], 1000 + sum); break;
        case IrOp::GdsAtomicI32:
        case IrOp::GdsExchange: EXPECT_EQ(gds[0], kLanes - 1); break;
        case IrOp::GdsAtomicU32: EXPECT_EQ(gds[0], 0xFFFFFFFFu); break;
        default: break;
        }
    }
}

// A store that each control point makes of its own factor runs once for each of the patch's points, under a predicate
// of its own: for three points, three compares with their literal words, three clauses that push, three copies of the
// word, each in a clause of its own, and a pop after each.
TEST_P(MemoryWriteTest, AFactorStoreOfEachPointRunsOnceForEachPoint) {
    if (FirstGeneration()) {
        GTEST_SKIP() << "the first lineage has no image-fetch word";
    }
    MemoryProgram p(GetParam());
    p.cfg.tessellation.cpOutCount = 3;
    ScInst* inst = p.Op(IrOp::StoreTessFactor, "x___", {{p.Input(3), "xy_w"}});
    inst->SetOperandNumKind(0, 0, OperandKind::TessFactorBuffer);
    inst->EditPayload().memory.writesSecondPair = true;
    p.body->AppendInst(inst);
    VliwAssembler& assembler = p.Assemble();
    const vliw::VliwFieldAccessors& f = assembler.Fields();
    ASSERT_EQ(assembler.Program().fetch->Count(), 3u);
    ASSERT_EQ(assembler.Program().alu->Count(), 6u);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t* compare = (*assembler.Program().alu)[2 * i].w;
        EXPECT_EQ(f.Src0Sel(compare), 3u);
        EXPECT_EQ(f.Src0Chan(compare), 3u);
        EXPECT_EQ(f.Src1Sel(compare), vliw::VliwSelect::kLiteral);
        EXPECT_EQ(f.UpdateExecMask(compare), 1u);
        EXPECT_EQ((*assembler.Program().alu)[2 * i + 1], (VliwWord64{{i, 0}}));
        EXPECT_EQ((*assembler.Program().fetch)[i], (*assembler.Program().fetch)[0]);
    }
    uint32_t pushes = 0;
    uint32_t indexed = 0;
    uint32_t pops = 0;
    for (const VliwWord64& word : assembler.Program().cf->Words()) {
        if (f.CfEncodingClass(word.w) >= 2) {
            pushes += f.ClauseOpcode(word.w) == ToUnderlying(vliw::VliwClauseOp::AluPushBefore) ? 1 : 0;
        } else if (f.CfEncodingClass(word.w) == 0) {
            indexed += f.CfOpcode(word.w) == ToUnderlying(VliwCfOp::IndexedTexClause) ? 1 : 0;
            pops += f.CfOpcode(word.w) == ToUnderlying(VliwCfOp::Pop) ? 1 : 0;
        }
    }
    EXPECT_EQ(pushes, 3u);
    EXPECT_EQ(indexed, 3u);
    EXPECT_EQ(pops, 3u);
    // Each point's lanes store in turn: lane l is point l % 3, and stores 100 l + 1 at byte 100 l.
    sim::vliw::VliwGpu gpu = NewGpu();
    gpu.Shared().tessFactors.assign(25 * kLanes, 0);
    Run(gpu, assembler.Image(), [](sim::vliw::VliwWave& wave) {
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            wave.gpr[3][lane][3] = lane % 3;
        }
    });
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(gpu.Shared().tessFactors[25 * lane], 100 * lane + 1) << lane;
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, MemoryWriteTest, testing::Values(1u, 4u, 5u, 6u));

}  // namespace
}  // namespace yub::sc
