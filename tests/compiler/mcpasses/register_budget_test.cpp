#include <gtest/gtest.h>

#include <vector>

#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/register_budget.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

McDst Vgpr(int32_t number, uint32_t size = 4) {
    return McDst::Fixed(VectorReg, number, size);
}

McDst Sgpr(int32_t number, uint32_t size = 4) {
    return McDst::Fixed(ScalarReg, number, size);
}

// An allocated main program with one private array in slot 0 and values in v0 to v3 and s0 to s5.
struct BudgetProgram {
    explicit BudgetProgram(uint32_t dwords) { p.compiler.GetLayout().AddScratchRegion(dwords, 1); }

    McBufferInst* Access(McOp opcode, const McValue& address, uint32_t offset, const McValue& state, bool store) {
        McInst* inst =
            store ? p.b.EmitInst(opcode, {McDst::Fixed(ScratchToken)}, {address, scalarOffset, data, resource, state})
                  : p.b.EmitInst(opcode, {Vgpr(2)}, {address, scalarOffset, resource, state});
        auto* access = inst->As<McBufferInst>();
        access->privateAccess = true;
        access->offsetEnable = !address.IsImmediate();
        access->offset = offset;
        return access;
    }
    McInst* Store(uint32_t offset, const McValue& state, const McValue& address = McValue(0u)) {
        return Access(McOp::BufferStoreDword, address, offset, state, true);
    }
    McInst* Load(uint32_t offset, const McValue& state, const McValue& address = McValue(0u),
                 McOp opcode = McOp::BufferLoadDword) {
        McInst* load = Access(opcode, address, offset, state, false);
        reader = p.b.EmitInst(McOp::VAddU32, {Vgpr(3)}, {McValue(load), 1u});
        return load;
    }
    // A dword index shifted into a byte address, in units of 2^(shift - 2) dwords.
    McValue Address(uint32_t shift = 2) { return p.b.EmitTo(Vgpr(1), McOp::VLshlrevB32, shift, index); }

    bool Run() { return RunRegisterBudget(p.compiler, &stats); }

    std::vector<McInst*> All(McOp opcode) const {
        std::vector<McInst*> found;
        for (McBlock* block : p.func.Blocks()) {
            for (McInst* inst : block->Insts()) {
                if (inst->Is(opcode)) {
                    found.push_back(inst);
                }
            }
        }
        return found;
    }
    std::vector<uint32_t> CompareConstants() const {
        std::vector<uint32_t> constants;
        for (const McInst* compare : All(McOp::VCmpI32)) {
            constants.push_back(compare->SrcImm(0));
        }
        return constants;
    }
    uint32_t ScratchAccesses() const {
        return static_cast<uint32_t>(All(McOp::BufferLoadDword).size() + All(McOp::BufferStoreDword).size() +
                                     All(McOp::BufferLoadDwordx2).size());
    }

    test::McProgram p;
    McValue resource = p.Input(Sgpr(0, 16));
    McValue scalarOffset = p.Input(Sgpr(4));
    McValue uniform = p.Input(Sgpr(5));
    McValue index = p.Input(Vgpr(0));
    McValue data = p.Input(Vgpr(1));
    McValue scratch = p.Input(McDst::Fixed(ScratchToken));
    McInst* reader = nullptr;
    RegisterBudgetStats stats;
};

TEST(RegisterBudget, ConstantAddressesBecomeMovesAndMerges) {
    // v0 to v3 are in use, so the four dwords of the slot go to v4 to v7.
    struct Case {
        uint32_t storeOffset;
        uint32_t mergeSources;
    };
    for (const Case c : {Case{0, 2}, Case{4, 3}, Case{12, 2}}) {
        SCOPED_TRACE(c.storeOffset);
        BudgetProgram t(4);
        McInst* store = t.Store(c.storeOffset, t.scratch);
        t.Load(c.storeOffset == 12 ? 8 : 12, McValue(store));
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        EXPECT_EQ(t.ScratchAccesses(), 0u);
        const std::vector<McInst*> moves = t.All(McOp::VMovB32);
        const std::vector<McInst*> merges = t.All(McOp::Merge);
        ASSERT_FALSE(moves.empty());
        const int32_t element = 4 + static_cast<int32_t>(c.storeOffset / 4);
        const McInst* write = nullptr;
        for (const McInst* move : moves) {
            if (move->GetDst(0)->number == element && move->SrcKind(0) == VectorReg && move->GetSrcReg(0) == 1) {
                write = move;
            }
        }
        ASSERT_NE(write, nullptr) << PrintMc(t.p.func);
        const McInst* merge = nullptr;
        for (const McInst* m : merges) {
            for (uint32_t s = 0; s < m->NumSrcs(); ++s) {
                merge = m->GetSrc(s) == write->GetDst(0) ? m : merge;
            }
        }
        ASSERT_NE(merge, nullptr) << PrintMc(t.p.func);
        EXPECT_EQ(merge->NumSrcs(), c.mergeSources) << PrintMc(t.p.func);
        EXPECT_EQ(merge->GetDst(0)->number, 4);
        EXPECT_EQ(merge->GetDst(0)->size, 16u);
        // The load reads its element of the tuple, and its reader reads the move.
        const McInst* read = t.reader->SrcDef(0);
        ASSERT_TRUE(read && read->Is(McOp::VMovB32));
        EXPECT_EQ(read->GetSrcReg(0) + read->GetSrcByteOffset(0) / 4, c.storeOffset == 12 ? 6 : 7);
        EXPECT_GE(t.p.compiler.GetLayout().TotalVectorRegisters(), 8u);
        EXPECT_TRUE(t.stats.scratchReleased);
        EXPECT_TRUE(t.p.compiler.GetLayout().scratchRegions.Empty());
    }
}

TEST(RegisterBudget, ConstantAccessesThatEndEarlyShrinkTheSlot) {
    BudgetProgram t(16);
    McInst* store = t.Store(8, t.scratch);
    t.Load(0, McValue(store));
    ASSERT_TRUE(t.Run());
    const std::vector<McInst*> merges = t.All(McOp::Merge);
    ASSERT_FALSE(merges.empty());
    for (const McInst* merge : merges) {
        EXPECT_EQ(merge->GetDst(0)->size, 12u) << PrintMc(t.p.func);
    }
    EXPECT_EQ(t.p.compiler.GetLayout().TotalVectorRegisters(), 7u);
}

TEST(RegisterBudget, SmallDynamicArraysBecomeSelectChains) {
    {
        // The load starts from element 0 and takes each later element whose byte offset the address equals.
        BudgetProgram t(4);
        McInst* load = t.Load(0, t.scratch, t.Address());
        McOperand* value = load->GetDst(0);
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        EXPECT_EQ(t.CompareConstants(), (std::vector<uint32_t>{4, 8, 12}));
        EXPECT_EQ(t.All(McOp::VCndmaskB32).size(), 3u);
        ASSERT_TRUE(value->def && value->def->Is(McOp::VCndmaskB32)) << PrintMc(t.p.func);
        EXPECT_EQ(t.stats.selectChains, 1u);
    }
    {
        // A store writes every element that the address can reach, each under its own compare.
        BudgetProgram t(4);
        McInst* store = t.Store(0, t.scratch, t.Address());
        t.Load(4, McValue(store));
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        EXPECT_EQ(t.CompareConstants(), (std::vector<uint32_t>{0, 4, 8, 12}));
        EXPECT_EQ(t.All(McOp::VCndmaskB32).size(), 4u);
        EXPECT_EQ(t.ScratchAccesses(), 0u);
    }
}

// The chain's stride comes from what the shift does: its amount's low five bits, and every dword below a dword.
TEST(RegisterBudget, SelectChainsStepByTheAddressShift) {
    struct Case {
        uint32_t shift;
        std::vector<uint32_t> compares;
    };
    for (const Case& c : {Case{4, {16}}, Case{1, {4, 8, 12, 16, 20, 24, 28}}, Case{0, {4, 8, 12, 16, 20, 24, 28}},
                          Case{35, {8, 16, 24}}}) {
        SCOPED_TRACE(c.shift);
        BudgetProgram t(8);
        McInst* load = t.Load(0, t.scratch, t.Address(c.shift));
        McOperand* value = load->GetDst(0);
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        EXPECT_EQ(t.CompareConstants(), c.compares) << PrintMc(t.p.func);
        EXPECT_TRUE(value->def && value->def->Is(McOp::VCndmaskB32));
    }
}

TEST(RegisterBudget, SelectChainsKeepALiveVcc) {
    // With inline compare constants the compares write the save pair; with a literal among them they write VCC,
    // which is saved before and restored after. Where no definition of VCC reaches the load, nothing is saved.
    struct Case {
        const char* name;
        uint32_t dwords;
        uint32_t offset;
        uint32_t shift;
        bool defined;
        size_t saves;
        McOperandKind compareDst;
        bool inDominator = false;  // VCC is defined in the entry block, which dominates the load's.
    };
    constexpr Case kCases[] = {{"Inline", 4, 0, 2, true, 0, ScalarReg},
                               {"Literal", 128, 256, 7, true, 2, Vcc},
                               {"LiteralDefinedInTheDominator", 128, 256, 7, true, 2, Vcc, true},
                               {"LiteralWithoutDefinition", 128, 256, 7, false, 0, Vcc}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BudgetProgram t(c.dwords);
        McBuilder where = c.inDominator ? McBuilder::AtEnd(t.p.entry) : t.p.b;
        McValue vcc = c.defined ? where.EmitTo(McDst::Fixed(Vcc), McOp::VCmpI32, 0u, t.index) : McValue();
        t.Load(c.offset, t.scratch, t.Address(c.shift));
        if (!c.defined) {
            vcc = t.p.Input(McDst::Fixed(Vcc));
            vcc.operand->def->Unlink();
        }
        t.p.b.EmitInst(McOp::VCndmaskB32, {Vgpr(3)}, {vcc, t.index, t.data});
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        const std::vector<McInst*> compares = t.All(McOp::VCmpI32);
        ASSERT_EQ(compares.size(), c.defined ? 4u : 3u) << PrintMc(t.p.func);
        for (const McInst* compare : compares) {
            if (compare->GetDst(0) != vcc.operand) {
                EXPECT_EQ(compare->GetDstKind(0), c.compareDst) << PrintMc(t.p.func);
            }
        }
        const std::vector<McInst*> moves = t.All(McOp::SMovB64);
        ASSERT_EQ(moves.size(), c.saves) << PrintMc(t.p.func);
        if (c.saves != 0) {
            // The save reads the definition that reaches the load, and the restore gives VCC back to its reader.
            EXPECT_EQ(moves[0]->GetSrc(0), vcc.operand);
            EXPECT_EQ(moves[1]->GetDstKind(0), Vcc);
            EXPECT_EQ(moves[1]->SrcDef(0), moves[0]);
        }
    }
}

TEST(RegisterBudget, LargerDynamicArraysBecomeIndexedAccesses) {
    {
        BudgetProgram t(16);
        McInst* load = t.Load(0, t.scratch, t.Address());
        McOperand* value = load->GetDst(0);
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        const std::vector<McInst*> reads = t.All(McOp::ReadArray);
        ASSERT_EQ(reads.size(), 1u) << PrintMc(t.p.func);
        EXPECT_EQ(value->def, reads[0]);
        // v4 holds the dword index, so the array takes v5 to v20.
        EXPECT_EQ(reads[0]->GetSrcReg(1), 5);
        EXPECT_EQ(reads[0]->GetSrcAccessSize(1), 64u);
        EXPECT_EQ(reads[0]->GetSrcReg(0), 4);
        EXPECT_EQ(reads[0]->NumDsts(), 5u);
    }
    {
        // A uniform index that lowering moved into the address register just before the access is used directly.
        BudgetProgram t(16);
        McInst* move = t.p.b.EmitInst(McOp::VMovB32, {Vgpr(1)}, {t.uniform});
        move->flags.Set(McFlag::RemovableCopy);
        t.Load(0, t.scratch, McValue(move));
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        const std::vector<McInst*> reads = t.All(McOp::ReadArrayUniformIndex);
        ASSERT_EQ(reads.size(), 1u) << PrintMc(t.p.func);
        EXPECT_TRUE(t.All(McOp::VReadfirstlaneB32).empty());
        EXPECT_FALSE(move->Block());
        const McInst* shift = reads[0]->SrcDef(0);
        ASSERT_TRUE(shift && shift->Is(McOp::SLshrB32));
        EXPECT_EQ(shift->GetSrc(0), t.uniform.operand);
    }
}

// A constant address at or past the end of the slot reaches element 0, for loads and for stores.
TEST(RegisterBudget, ConstantAddressesPastTheSlotReachElementZero) {
    for (const bool store : {false, true}) {
        SCOPED_TRACE(store);
        BudgetProgram t(4);
        const McValue pastTheEnd = t.p.b.EmitTo(Vgpr(9), McOp::VMovB32, 16u);
        McInst* write = t.Store(store ? 0 : 4, t.scratch, store ? pastTheEnd : McValue(0u));
        McInst* load = t.Load(store ? 4 : 0, McValue(write), store ? McValue(0u) : pastTheEnd);
        McOperand* value = load->GetDst(0);
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        EXPECT_EQ(t.ScratchAccesses(), 0u);
        // The last merge is the store's; the first gives the tuple its zeros.
        const McInst* merge = t.All(McOp::Merge).back();
        const int32_t first = merge->GetDst(0)->number;
        if (store) {
            // The element comes first and the rest of the old tuple after it.
            ASSERT_EQ(merge->NumSrcs(), 2u) << PrintMc(t.p.func);
            EXPECT_EQ(merge->GetSrcReg(0), first);
            EXPECT_EQ(merge->GetSrcAccessSize(0), 4u);
            EXPECT_EQ(merge->GetSrcByteOffset(1), 4u);
            EXPECT_EQ(merge->GetSrcAccessSize(1), 12u);
        } else {
            ASSERT_TRUE(value->def && value->def->Is(McOp::VMovB32)) << PrintMc(t.p.func);
            EXPECT_EQ(value->def->GetSrcReg(0), first);
            EXPECT_EQ(value->def->GetSrcByteOffset(0), 0u);
        }
    }
}

// A second access through the same uniform address reads the scalar index that the first one took: the scalar
// register the address was moved from, while the move is before it in the block and nothing has written the register
// since, whole or as part of a pair; else what the first lane read.
TEST(RegisterBudget, UniformIndicesAreReadFromTheirLaneOnce) {
    struct Case {
        const char* name;
        bool moveInEntry;
        uint32_t overwriteBytes;  // Of a write between the accesses to s5 alone, or to the pair s4 and s5.
        size_t readfirstlanes;
    };
    constexpr Case kCases[] = {{"MoveInTheBlock", false, 0, 0},
                               {"MoveInTheEntry", true, 0, 1},
                               {"ScalarOverwritten", false, 4, 1},
                               {"PairOverwritten", false, 8, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BudgetProgram t(16);
        McBuilder where = c.moveInEntry ? McBuilder::AtEnd(t.p.entry) : t.p.b;
        const McValue address = where.EmitTo(Vgpr(1), McOp::VMovB32, t.uniform);
        t.Load(0, t.scratch, address);
        if (c.overwriteBytes != 0) {
            const McOp move = c.overwriteBytes == 8 ? McOp::SMovB64 : McOp::SMovB32;
            t.p.b.EmitTo(Sgpr(c.overwriteBytes == 8 ? 4 : 5, c.overwriteBytes), move, 0u);
        }
        McInst* second = t.Load(4, t.scratch, address);
        McOperand* value = second->GetDst(0);
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        const std::vector<McInst*> reads = t.All(McOp::VReadfirstlaneB32);
        ASSERT_EQ(reads.size(), c.readfirstlanes) << PrintMc(t.p.func);
        // The second access adds its byte offset to the index, then makes it dwords.
        ASSERT_TRUE(value->def && value->def->Is(McOp::ReadArrayUniformIndex)) << PrintMc(t.p.func);
        const McInst* shift = value->def->SrcDef(0);
        ASSERT_TRUE(shift && shift->Is(McOp::SLshrB32));
        const McInst* add = shift->SrcDef(0);
        ASSERT_TRUE(add && add->Is(McOp::SAddI32)) << PrintMc(t.p.func);
        EXPECT_EQ(add->SrcImm(1), 4u);
        if (reads.empty()) {
            EXPECT_EQ(add->GetSrc(0), t.uniform.operand);
        } else {
            EXPECT_EQ(add->SrcDef(0), reads[0]) << PrintMc(t.p.func);
            EXPECT_EQ(reads[0]->GetSrc(0), address.operand);
        }
    }
}

// The private memory stays while one slot of it is not promoted; where no load, store, atomic, call or trap reaches
// it, it goes even when nothing was promoted.
TEST(RegisterBudget, PrivateMemoryGoesOnlyWithItsLastAccess) {
    {
        BudgetProgram t(4);
        t.p.compiler.GetLayout().AddScratchRegion(4, 1);
        McInst* store = t.Store(0, t.scratch);
        t.Load(0, McValue(store));
        const McValue other = t.p.Input(McDst::Fixed(ScratchToken, 1));
        t.p.b.EmitInst(McOp::BufferLoadDwordx2, {Vgpr(2, 8)}, {0u, t.scalarOffset, t.resource, other})
            ->As<McBufferInst>()
            ->privateAccess = true;
        ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
        EXPECT_EQ(t.stats.slotsPromoted, 1u);
        EXPECT_EQ(t.ScratchAccesses(), 1u);
        EXPECT_FALSE(t.stats.scratchReleased);
        EXPECT_EQ(t.p.compiler.GetLayout().scratchRegions.Size(), 2u);
    }
    {
        // A fence on the joined token rules the slot out; it moves no data.
        BudgetProgram t(4);
        McInst* join = t.p.b.EmitInst(McOp::MemMerge, {McDst::Fixed(ScratchToken)}, {t.scratch, t.scratch});
        t.p.b.EmitInst(McOp::Fence, {}, {McValue(join)});
        EXPECT_FALSE(t.Run());
        EXPECT_TRUE(join->Block());
        EXPECT_TRUE(t.stats.scratchReleased);
        EXPECT_TRUE(t.p.compiler.GetLayout().scratchRegions.Empty());
    }
}

TEST(RegisterBudget, AccessesThatRegistersCannotTakeKeepTheSlotInMemory) {
    struct Case {
        const char* name;
        McOp load;
        uint32_t offset;
        McOp barrier;  // Reads the store's token after the load; Phi for none.
    };
    constexpr Case kCases[] = {
        {"EightBytes", McOp::BufferLoadDwordx2, 0, McOp::Phi},
        {"PastTheSlot", McOp::BufferLoadDword, 16, McOp::Phi},
        {"ReachesATrap", McOp::BufferLoadDword, 0, McOp::STrap},
        {"ReachesAFence", McOp::BufferLoadDword, 0, McOp::Fence},
        {"ReachesAKill", McOp::BufferLoadDword, 0, McOp::Killnz},
        {"AnAtomicWritesIt", McOp::BufferLoadDword, 0, McOp::BufferAtomicF32},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BudgetProgram t(4);
        McInst* store = t.Store(4, t.scratch);
        t.Load(c.offset, McValue(store), McValue(0u), c.load);
        if (c.barrier == McOp::BufferAtomicF32) {
            t.Access(c.barrier, McValue(0u), 0, McValue(store), true);
        } else if (c.barrier != McOp::Phi) {
            t.p.b.EmitInst(c.barrier, {}, {McValue(store)});
        }
        EXPECT_FALSE(t.Run());
        EXPECT_EQ(t.ScratchAccesses(), 2u) << PrintMc(t.p.func);
        EXPECT_TRUE(t.All(McOp::Merge).empty());
        EXPECT_FALSE(t.p.compiler.GetLayout().scratchRegions.Empty());
    }
}

// A load of the token by another class than the buffer one keeps the slot in memory, although the buffer accesses
// alone could go to registers.
TEST(RegisterBudget, ALoadOfAnotherClassKeepsTheSlotInMemory) {
    for (const bool other : {false, true}) {
        BudgetProgram t(4);
        McInst* store = t.Store(4, t.scratch);
        t.Load(4, McValue(store));
        if (other) {
            t.p.b.EmitInst(McOp::ScratchLoadDword, {Vgpr(3)}, {McValue(0u), t.scalarOffset, McValue(store)});
        }
        EXPECT_EQ(t.Run(), !other);
        EXPECT_EQ(t.ScratchAccesses(), other ? 2u : 0u);
    }
}

TEST(RegisterBudget, TokenJoinsGetTwinsOverTheTuples) {
    BudgetProgram t(4);
    McInst* first = t.Store(0, t.scratch);
    McInst* second = t.Store(12, t.scratch);
    McInst* join = t.p.b.EmitInst(McOp::MemMerge, {McDst::Fixed(ScratchToken)}, {McValue(first), McValue(second)});
    t.Load(4, McValue(join));
    ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
    // The token join goes with the accesses, and its twin stays.
    const std::vector<McInst*> joins = t.All(McOp::MemMerge);
    ASSERT_EQ(joins.size(), 1u);
    McInst* twin = joins[0];
    EXPECT_NE(twin, join);
    ASSERT_EQ(twin->NumSrcs(), 2u);
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(twin->GetSrcReg(s), 4);
        EXPECT_EQ(twin->GetSrcAccessSize(s), 16u);
        EXPECT_TRUE(twin->SrcDef(s) && twin->SrcDef(s)->Is(McOp::Merge));
    }
    // The load reads the joined tuple.
    EXPECT_EQ(t.reader->SrcDef(0)->SrcDef(0), twin);
}

// Where two arms' stores meet, the token's phi gets a twin at its place that joins the tuples the arms left.
TEST(RegisterBudget, APhiOfTheTokenGetsATwinOverTheArmsTuples) {
    BudgetProgram t(4);
    McIfRegion* branch = t.p.func.BuildIfElseSkeleton(t.p.body, nullptr);
    McBlock* join = branch->end;
    std::vector<McInst*> stores;
    for (uint32_t arm = 0; arm < 2; ++arm) {
        t.p.b = McBuilder::AtEnd(join->preds[arm]);
        stores.push_back(t.Store(4 * arm, t.scratch));
    }
    t.p.b = McBuilder::AtEnd(join);
    McInst* phi = t.p.b.EmitInst(McOp::Phi, {McDst::Fixed(ScratchToken)}, {McValue(stores[0]), McValue(stores[1])});
    t.Load(12, McValue(phi));
    ASSERT_TRUE(t.Run()) << PrintMc(t.p.func);
    const std::vector<McInst*> phis = t.All(McOp::Phi);
    ASSERT_EQ(phis.size(), 1u) << PrintMc(t.p.func);
    McInst* twin = phis[0];
    EXPECT_EQ(join->FirstInst(), twin);
    ASSERT_EQ(twin->NumSrcs(), 2u);
    for (uint32_t arm = 0; arm < 2; ++arm) {
        const McInst* merge = twin->SrcDef(arm);
        ASSERT_TRUE(merge && merge->Is(McOp::Merge)) << PrintMc(t.p.func);
        EXPECT_EQ(merge->Block(), join->preds[arm]);
        EXPECT_EQ(twin->GetSrcAccessSize(arm), 16u);
        EXPECT_EQ(twin->GetSrcByteOffset(arm), 0u);
    }
    EXPECT_EQ(t.reader->SrcDef(0)->SrcDef(0), twin);
}

TEST(RegisterBudget, AMemoryBoundShaderKeepsItsWaves) {
    // v62 is in use: four more registers would leave 3 waves instead of 4, which a shader whose work is mostly
    // vector memory does not take; with little memory work it does.
    for (const bool memoryBound : {true, false}) {
        SCOPED_TRACE(memoryBound);
        BudgetProgram t(4);
        t.p.b.EmitTo(Vgpr(62), McOp::VMovB32, 0u);
        McInst* store = t.Store(12, t.scratch);
        t.Load(0, McValue(store));
        const McValue uav = t.p.Input(McDst::Fixed(UavToken));
        for (uint32_t i = 0; i < (memoryBound ? 20u : 0u); ++i) {
            t.p.b.EmitInst(McOp::BufferLoadDword, {Vgpr(10)}, {0u, t.scalarOffset, t.resource, uav});
        }
        for (uint32_t i = 0; i < (memoryBound ? 0u : 200u); ++i) {
            t.p.b.EmitTo(Vgpr(11), McOp::VAddU32, t.index, 1u);
        }
        const uint32_t waves = t.p.isa.WavesPerSimd(6, 63);
        ASSERT_GT(waves, t.p.isa.WavesPerSimd(14, 67)) << "the register counts no longer cross a step";
        EXPECT_EQ(t.Run(), !memoryBound) << PrintMc(t.p.func);
    }
}

// The pass gives up before it changes an instruction: where nothing names private memory it only lets the slots go; a
// slot that no budget holds, or indexing registers past the scalar budget, leave every access in memory.
TEST(RegisterBudget, GivesUpWithNothingChanged) {
    enum class Shape { NoAccess, SlotPastTheBudget, IndexingPastTheScalarBudget };
    for (const Shape shape : {Shape::NoAccess, Shape::SlotPastTheBudget, Shape::IndexingPastTheScalarBudget}) {
        SCOPED_TRACE(static_cast<int>(shape));
        // More dwords than any generation has vector registers.
        BudgetProgram t(shape == Shape::SlotPastTheBudget ? 1024 : 16);
        if (shape == Shape::IndexingPastTheScalarBudget) {
            t.p.b.EmitTo(Sgpr(static_cast<int32_t>(t.p.isa.MaxSgprs()) - 2), McOp::SMovB32, 0u);
        }
        if (shape == Shape::NoAccess) {
            t.scratch.Def()->RemoveAndDestroy();
        } else {
            McInst* store = t.Store(0, t.scratch, t.Address());
            t.Load(4, McValue(store), t.Address());
        }
        EXPECT_FALSE(t.Run()) << PrintMc(t.p.func);
        EXPECT_EQ(t.ScratchAccesses(), shape == Shape::NoAccess ? 0u : 2u) << PrintMc(t.p.func);
        EXPECT_TRUE(t.All(McOp::ReadArray).empty() && t.All(McOp::WriteArray).empty());
        EXPECT_EQ(t.p.compiler.GetLayout().scratchRegions.Empty(), shape == Shape::NoAccess);
        EXPECT_EQ(t.stats.slotsPromoted, 0u);
    }
}

}  // namespace
}  // namespace yub::sc
