#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

const McDst kScratchToken = McDst::Fixed(McOperandKind::ScratchToken);
const McDst kLdsToken = McDst::Fixed(McOperandKind::LdsToken);

// A main program with one private array of `dwords` dwords and the LDS.
struct TokenProgram {
    explicit TokenProgram(uint32_t dwords = 16) {
        p.compiler.GetLayout().AddScratchRegion(dwords, 1);
        p.func.SetScratchOffsetInst(scalarOffset.Def());
    }

    McInst* Store(uint32_t offset, const McValue& data, const McValue& state, McOp opcode = McOp::BufferStoreDword) {
        auto* store =
            p.b.EmitInst(opcode, {kScratchToken}, {0u, scalarOffset, data, resource, state})->As<McBufferInst>();
        store->privateAccess = true;
        store->offsetEnable = false;
        store->offset = offset;
        p.func.MarkInst(store);
        return store;
    }
    McInst* Load(uint32_t offset, const McValue& state, McOp opcode = McOp::BufferLoadDword) {
        const uint32_t bytes = opcode == McOp::BufferLoadDwordx2 ? 8 : 4;
        auto* load =
            p.b.EmitInst(opcode, {McDst::Vector(bytes)}, {0u, scalarOffset, resource, state})->As<McBufferInst>();
        load->privateAccess = true;
        load->offsetEnable = false;
        load->offset = offset;
        Use(load);
        return load;
    }
    // A load whose address is a register.
    McInst* LoadAt(const McValue& address, const McValue& state) {
        auto* load = p.b.EmitInst(McOp::BufferLoadDword, {McDst::Vector(4)}, {address, scalarOffset, resource, state})
                         ->As<McBufferInst>();
        load->privateAccess = true;
        load->offsetEnable = true;
        Use(load);
        return load;
    }
    McInst* LdsWrite(const McValue& address, uint32_t offset, const McValue& state) {
        auto* write = p.b.EmitInst(McOp::DsWriteB32, {kLdsToken}, {address, data, state, m0})->As<McDsInst>();
        write->offset0 = offset;
        p.func.MarkInst(write);
        return write;
    }
    McInst* LdsRead(const McValue& address, uint32_t offset, const McValue& state) {
        auto* read = p.b.EmitInst(McOp::DsReadB32, {McDst::Vector()}, {address, state, m0})->As<McDsInst>();
        read->offset0 = offset;
        Use(read);
        return read;
    }
    void Use(McInst* inst) { p.func.MarkInst(p.b.AddU32(McValue(inst), 1u).Def()); }
    bool Run() { return MemTokenPass(p.compiler).Run(); }
    uint32_t Count(McOp opcode) const {
        uint32_t count = 0;
        for (McBlock* block : p.func.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                count += inst->Is(opcode);
            }
        }
        return count;
    }

    test::McProgram p;
    McValue scalarOffset = p.Input(McDst::Scalar(4));
    McValue resource = p.Input(McDst::Scalar(16));
    McValue data = p.Input();
    McValue other = p.Input();
    McValue base = p.Input();
    McValue scratch = p.Input(kScratchToken);
    McValue lds = p.Input(kLdsToken);
    McValue m0 = p.Input(McDst::Fixed(McOperandKind::M0));
};

// Which token an access reads once the chains are rebuilt.
const McOperand* TokenOf(const McInst& inst) {
    return inst.GetSrc(inst.NumSrcs() - (inst.IsDs() ? 2 : 1));
}

bool MergeReads(const McOperand* token, const McOperand* a, const McOperand* b) {
    if (!token->def || !token->def->Is(McOp::MemMerge)) {
        return false;
    }
    bool readsA = false;
    bool readsB = false;
    for (const McSrcEntry& src : token->def->Srcs()) {
        readsA |= src.operand == a;
        readsB |= src.operand == b;
    }
    return readsA && readsB;
}

TEST(MemoryTokens, AccessesFollowOnlyTheWritersOfTheirBytes) {
    // Stores of dwords at 0 and 4; a load of each follows its own store, and one across both follows a merge.
    TokenProgram t(512);
    McInst* first = t.Store(0, t.data, t.scratch);
    McInst* second = t.Store(4, t.other, McValue(first));
    McInst* across = t.Load(2, McValue(second));
    McInst* atFour = t.Load(4, McValue(second));
    McInst* unknown = t.LoadAt(t.base, McValue(second));
    t.Run();
    EXPECT_EQ(TokenOf(*atFour), second->GetDst(0)) << PrintMc(t.p.func);
    EXPECT_TRUE(MergeReads(TokenOf(*across), first->GetDst(0), second->GetDst(0))) << PrintMc(t.p.func);
    EXPECT_TRUE(MergeReads(TokenOf(*unknown), first->GetDst(0), second->GetDst(0)));
    EXPECT_EQ(VerifyMc(t.p.func), "");
}

TEST(MemoryTokens, AccessesWithTheSameWritersInARowShareOneMerge) {
    TokenProgram t(512);
    McInst* first = t.Store(0, t.data, t.scratch);
    McInst* second = t.Store(4, t.other, McValue(first));
    McInst* across = t.Load(2, McValue(second));
    McInst* again = t.Load(2, McValue(second));
    McInst* atFour = t.Load(4, McValue(second));
    McInst* afterSingle = t.Load(2, McValue(second));
    t.Run();
    EXPECT_TRUE(MergeReads(TokenOf(*across), first->GetDst(0), second->GetDst(0))) << PrintMc(t.p.func);
    EXPECT_EQ(TokenOf(*again), TokenOf(*across));
    EXPECT_EQ(TokenOf(*across)->def->Next(), across);
    // A load that one token satisfies ends the sharing.
    EXPECT_EQ(TokenOf(*atFour), second->GetDst(0));
    EXPECT_TRUE(MergeReads(TokenOf(*afterSingle), first->GetDst(0), second->GetDst(0)));
    EXPECT_NE(TokenOf(*afterSingle), TokenOf(*across));
    EXPECT_EQ(t.Count(McOp::MemMerge), 2u);
    EXPECT_EQ(VerifyMc(t.p.func), "");
}

TEST(MemoryTokens, AnExitInstructionGetsItsMergeBeforeTheBlocksExitRun) {
    TokenProgram t(512);
    McInst* first = t.Store(0, t.data, t.scratch);
    McInst* second = t.Store(4, t.other, McValue(first));
    McInst* ret = t.p.b.EmitInst(McOp::RetValues, {}, {});
    McInst* end = t.p.b.EmitInst(McOp::TermOpnd, {}, {McValue(second)});
    t.p.func.MarkInst(end);
    t.Run();
    const McOperand* token = end->GetSrc(0);
    ASSERT_TRUE(MergeReads(token, first->GetDst(0), second->GetDst(0))) << PrintMc(t.p.func);
    EXPECT_EQ(token->def->Next(), ret);
}

// At a join, a range that both ways bring from one store reads that store; a range that they bring from different
// accesses gets a phi of its own. Each phi keeps a source for each way in.
TEST(MemoryTokens, AJoinSplitsItsPhiByTheRangesTheWaysInBring) {
    for (const bool armWrites : {false, true}) {
        SCOPED_TRACE(armWrites);
        TokenProgram t(512);
        McInst* first = t.Store(0, t.data, t.scratch);
        McIfRegion* region = t.p.func.BuildIfElseSkeleton(t.p.b.Block(), nullptr);
        McBuilder::AtEnd(region->head).If(McOp::IfThBit1, {t.p.Input(McDst::LaneMask())});
        McBlock* thenArm = region->end->GetPred(1);
        McValue thenToken = McValue(first);
        McInst* armStore = nullptr;
        if (armWrites) {
            t.p.b = McBuilder::AtEnd(thenArm);
            armStore = t.Store(4, t.other, McValue(first));
            thenToken = McValue(armStore);
        }
        McBuilder join = McBuilder::AtEnd(region->end);
        McInst* phi = join.Phi(kScratchToken, {McValue(first), thenToken});
        t.p.b = join;
        McInst* atZero = t.Load(0, McValue(phi));
        McInst* atFour = t.Load(4, McValue(phi));
        // A reader of the token that is no access keeps the locations in memory.
        t.p.func.MarkInst(t.p.b.EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(phi)}));
        t.Run();
        ASSERT_TRUE(atZero->Block() && atFour->Block()) << PrintMc(t.p.func);
        EXPECT_EQ(TokenOf(*atZero), first->GetDst(0)) << PrintMc(t.p.func);
        if (!armWrites) {
            // No way in wrote these bytes.
            EXPECT_EQ(TokenOf(*atFour), t.scratch.operand) << PrintMc(t.p.func);
        } else {
            const McInst* split = TokenOf(*atFour)->def;
            ASSERT_TRUE(split && split->IsPhi() && split != phi) << PrintMc(t.p.func);
            EXPECT_EQ(split->Block(), region->end);
            ASSERT_EQ(split->NumSrcs(), 2u);
            EXPECT_EQ(split->GetSrc(1), armStore->GetDst(0));
            EXPECT_EQ(split->GetSrc(0), t.scratch.operand);
        }
        EXPECT_EQ(VerifyMc(t.p.func), "");
    }
}

TEST(MemoryTokens, LdsReadsFollowTheirWriterAndTheBarrier) {
    TokenProgram t;
    McInst* atZero = t.LdsWrite(t.base, 0, t.lds);
    McInst* atFour = t.LdsWrite(t.base, 4, McValue(atZero));
    McInst* readZero = t.LdsRead(t.base, 0, McValue(atFour));
    McInst* otherBase = t.LdsRead(t.other, 0, McValue(atFour));
    McInst* fence = t.p.b.EmitInst(McOp::Fence, {kLdsToken}, {McValue(atFour)});
    t.p.func.MarkInst(fence);
    McInst* afterFence = t.LdsRead(t.base, 4, McValue(fence));
    t.Run();
    EXPECT_EQ(TokenOf(*readZero), atZero->GetDst(0)) << PrintMc(t.p.func);
    // Another base may touch any byte: it follows both writes.
    EXPECT_TRUE(MergeReads(TokenOf(*otherBase), atZero->GetDst(0), atFour->GetDst(0))) << PrintMc(t.p.func);
    EXPECT_EQ(TokenOf(*afterFence), fence->GetDst(0));
    EXPECT_EQ(VerifyMc(t.p.func), "");
}

TEST(MemoryTokens, ConstantLocationsMoveIntoRegisters) {
    struct Case {
        const char* name;
        McOp load;
        uint32_t loadOffset;
        McOp value;  // What the load becomes; ScOpUnknown when it stays.
    };
    constexpr Case kCases[] = {
        {"Dword", McOp::BufferLoadDword, 0, McOp::VMovB32},
        {"Byte", McOp::BufferLoadUbyte, 1, McOp::VBfeU32},
        {"SignedShort", McOp::BufferLoadSshort, 2, McOp::VBfeI32},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TokenProgram t;
        McInst* store = t.Store(0, t.data, t.scratch);
        McInst* load = t.Load(c.loadOffset, McValue(store), c.load);
        const McOperand* result = load->GetDst(0);
        t.Run();
        EXPECT_FALSE(store->Block());
        EXPECT_FALSE(load->Block());
        ASSERT_TRUE(result->def && result->def->Is(c.value)) << PrintMc(t.p.func);
        if (c.value != McOp::VMovB32) {
            EXPECT_EQ(result->def->SrcImm(1), c.loadOffset * 8);
        }
        EXPECT_EQ(VerifyMc(t.p.func), "");
    }
}

// A barrier that only reads the array leaves its writers as they were: a load of the stored bytes still follows the
// store alone. One that may write the array hides them.
TEST(MemoryTokens, OnlyABarrierThatWritesTheArrayHidesItsWriters) {
    TokenProgram t;
    McInst* store = t.Store(0, t.data, t.scratch);
    McInst* reading = t.p.b.EmitInst(McOp::Fence, {}, {McValue(store)});
    t.p.func.MarkInst(reading);
    McInst* before = t.Load(0, McValue(store));
    McInst* writing = t.p.b.EmitInst(McOp::Fence, {kScratchToken}, {McValue(store)});
    t.p.func.MarkInst(writing);
    McInst* after = t.Load(0, McValue(writing));
    t.Run();
    EXPECT_TRUE(MergeReads(TokenOf(*reading), t.scratch.operand, store->GetDst(0))) << PrintMc(t.p.func);
    EXPECT_EQ(TokenOf(*before), store->GetDst(0));
    EXPECT_EQ(TokenOf(*after), writing->GetDst(0));
    EXPECT_EQ(VerifyMc(t.p.func), "");
}

TEST(MemoryTokens, StoredConstantsAndUnwrittenLocationsNeedNoMemory) {
    TokenProgram t;
    t.p.compiler.SetEnabledFlag(Option::UndefinedIsZero);
    McInst* store = t.Store(8, 300u, t.scratch);
    McInst* stored = t.Load(8, McValue(store));
    McInst* unwritten = t.Load(12, McValue(store));
    const McOperand* storedValue = stored->GetDst(0);
    const McOperand* unwrittenValue = unwritten->GetDst(0);
    t.Run();
    ASSERT_TRUE(storedValue->def->Is(McOp::VMovB32)) << PrintMc(t.p.func);
    EXPECT_EQ(storedValue->def->SrcImm(0), 300u);
    // Nothing wrote bytes 12 to 15: they read zero.
    ASSERT_TRUE(unwrittenValue->def->Is(McOp::Merge)) << PrintMc(t.p.func);
    EXPECT_TRUE(unwrittenValue->def->Src(0).IsImmediate(0));
    EXPECT_EQ(t.Count(McOp::BufferLoadDword) + t.Count(McOp::BufferStoreDword), 0u) << PrintMc(t.p.func);
    ReleasePrivateArraysIfUnused(t.p.compiler);
    EXPECT_TRUE(t.p.compiler.GetLayout().scratchRegions.Empty());
}

TEST(MemoryTokens, AnUnwrittenLocationIsUndefinedUnlessTheClientAsksForZero) {
    for (const bool zero : {false, true}) {
        TokenProgram t;
        if (zero) {
            t.p.compiler.SetEnabledFlag(Option::UndefinedIsZero);
        } else {
            t.p.compiler.ClearEnabledFlag(Option::UndefinedIsZero);
        }
        McInst* unwritten = t.Load(4, t.scratch);
        McInst* wide = t.Load(8, t.scratch, McOp::BufferLoadDwordx2);
        const McOperand* value = unwritten->GetDst(0);
        t.Run();
        SCOPED_TRACE(zero ? "zero" : "undefined");
        ASSERT_TRUE(value->def->Is(zero ? McOp::Merge : McOp::Undefined)) << PrintMc(t.p.func);
        if (zero) {
            EXPECT_TRUE(value->def->Src(0).IsImmediate(0));
        }
        EXPECT_EQ(unwritten->Block(), nullptr);
        // Two dwords are no single value: the load stays.
        EXPECT_NE(wide->Block(), nullptr) << PrintMc(t.p.func);
    }
}

TEST(MemoryTokens, ALargeArrayKeepsItsStoresWhenOtherAccessesOverlap) {
    for (uint32_t dwords : {255u, 256u}) {
        SCOPED_TRACE(dwords);
        TokenProgram t(dwords);
        McInst* store = t.Store(0, t.data, t.scratch);
        McInst* load = t.Load(0, McValue(store));
        McInst* wide = t.p.b.EmitInst(McOp::BufferLoadDwordx2, {McDst::Vector(8)},
                                      {0u, t.scalarOffset, t.resource, McValue(store)});
        wide->As<McBufferInst>()->privateAccess = true;
        wide->As<McBufferInst>()->offsetEnable = false;
        t.p.func.MarkInst(wide);
        t.Run();
        EXPECT_TRUE(store->Block());
        EXPECT_EQ(load->Block() == nullptr, dwords >= 256) << PrintMc(t.p.func);
        EXPECT_EQ(VerifyMc(t.p.func), "");
    }
}

// Once nothing reads or writes private memory, the shader's private-memory offset reads zero; the instruction that
// sets it keeps its register for what later passes place there.
TEST(MemoryTokens, ThePrivateOffsetReadsZeroOnlyWhenNoAccessNeedsIt) {
    struct Case {
        const char* name;
        bool flatFirst;      // A flat load before the access: the walk stops there and keeps the array.
        bool scratchAccess;  // A store and a load of the private array at addresses in registers.
        uint32_t stackBytes;
        bool calls;  // The stacks of calls get their sizes only after allocation.
        bool zeroed;
    };
    const Case cases[] = {
        {"NothingUsesIt", false, false, 0, false, true},
        {"AFlatLoadFirst", true, true, 0, false, false},
        {"PrivateAccessesAtRegisters", false, true, 0, false, false},
        {"AStackOfSixteenBytes", false, false, 16, false, false},
        {"AnEmptyStackWithCalls", false, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenProgram t;
        t.p.func.hasCalls = c.calls;
        if (c.flatFirst) {
            t.p.func.MarkInst(t.p.b.EmitInst(McOp::FlatLoadDword, {McDst::Vector(4)}, {t.p.Input(McDst::Vector(8))}));
        }
        if (c.scratchAccess) {
            auto* store = t.p.b
                              .EmitInst(McOp::BufferStoreDword, {kScratchToken},
                                        {t.base, t.scalarOffset, t.data, t.resource, t.scratch})
                              ->As<McBufferInst>();
            store->privateAccess = true;
            t.p.func.MarkInst(store);
            t.LoadAt(t.other, McValue(store));
        }
        McInst* stack = t.p.b.EmitInst(McOp::StackAlloc, {McDst::Scalar(4)}, {t.scalarOffset, c.stackBytes});
        t.p.func.MarkInst(stack);
        McInst* offset = t.p.func.ScratchOffsetInst();
        const McOperand* before = offset->GetDst(0);
        t.Run();
        const McOperand* read = stack->GetSrc(0);
        if (c.zeroed) {
            ASSERT_TRUE(read->def && read->def->Is(McOp::SMovB32)) << PrintMc(t.p.func);
            EXPECT_TRUE(read->def->Src(0).IsImmediate(0));
            EXPECT_EQ(read->def->Prev(), offset);
            EXPECT_EQ(read->kind, McOperandKind::VirtualScalar);
            EXPECT_EQ(offset->GetDst(0)->kind, before->kind);
            EXPECT_TRUE(t.p.compiler.GetLayout().scratchRegions.Empty());
        } else {
            EXPECT_EQ(read->def, offset) << PrintMc(t.p.func);
            EXPECT_EQ(t.p.compiler.GetLayout().scratchRegions.Empty(), !c.flatFirst && !c.scratchAccess);
        }
    }
}

// Token phis that nothing follows leave with the pass: one of a single source when it ends, one of several once the
// chains are rebuilt. A phi that an access still follows stays. A routine without token activity changes nothing.
TEST(MemoryTokens, TokenPhisThatNothingFollowsLeave) {
    struct Case {
        const char* name;
        bool twoWays;  // The last block is also reached straight from the entry.
        bool read;     // A load there follows the phi.
    };
    const Case cases[] = {
        {"OneSourceUnread", false, false},
        {"TwoSourcesUnread", true, false},
        {"TwoSourcesRead", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenProgram t(512);
        McInst* store = t.Store(0, t.data, t.scratch);
        McBuilder end = McBuilder::AtEnd(t.p.exit);
        McInst* phi = nullptr;
        if (c.twoWays) {
            t.p.entry->AddEdge(t.p.exit);
            phi = end.Phi(kScratchToken, {McValue(store), t.scratch});
        } else {
            phi = end.Phi(kScratchToken, {McValue(store)});
        }
        McInst* load = nullptr;
        if (c.read) {
            t.p.b = end;
            load = t.Load(0, McValue(phi));
        }
        EXPECT_TRUE(t.Run());
        if (c.read) {
            const McOperand* token = TokenOf(*load);
            EXPECT_TRUE(token->def && token->def->IsPhi() && token->def->Block() == t.p.exit) << PrintMc(t.p.func);
        } else {
            EXPECT_EQ(phi->Block(), nullptr) << PrintMc(t.p.func);
            EXPECT_EQ(t.Count(McOp::Phi), 0u);
        }
        EXPECT_EQ(VerifyMc(t.p.func), "");
    }

    test::McProgram plain;
    plain.b.Move(1u);
    EXPECT_FALSE(MemTokenPass(plain.compiler).Run());
}

TEST(MemoryTokens, ConstantAddressArithmeticFoldsIntoTheOffsetField) {
    struct Case {
        uint32_t added;
        uint32_t offsetField;
        bool registerLeft;
    };
    constexpr Case kCases[] = {{16, 8, true}, {4095, 0, false}, {4096, 0, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.added);
        TokenProgram t;
        const McValue address = c.registerLeft ? t.p.b.AddU32(t.base, c.added) : t.p.b.Move(c.added);
        auto* load = t.LoadAt(address, t.scratch)->As<McBufferInst>();
        load->offset = c.offsetField;
        ScratchVarState::Folded folded;
        EXPECT_TRUE(ScratchVarState::FoldAddress(t.p.compiler, load, load->offset, folded));
        EXPECT_EQ(folded.base != nullptr, c.registerLeft);
        EXPECT_EQ(folded.offset, int64_t{c.added + c.offsetField});
    }
}

// A load takes a stored constant only from a store of exactly its bytes, not from one that may have written anywhere.
TEST(MemoryTokens, AStoreToAnyElementGivesNoConstant) {
    TokenProgram t;
    McBuilder body = t.p.b;
    t.p.b = McBuilder::AtEnd(t.p.entry);
    McInst* known = t.Store(8, 300u, t.scratch);
    auto* anywhere =
        t.p.b
            .EmitInst(McOp::BufferStoreDword, {kScratchToken}, {t.base, t.scalarOffset, 7u, t.resource, McValue(known)})
            ->As<McBufferInst>();
    anywhere->privateAccess = true;
    anywhere->offsetEnable = true;
    t.p.func.MarkInst(anywhere);
    t.p.b = body;
    McInst* load = t.Load(8, McValue(anywhere));
    t.Run();
    EXPECT_TRUE(load->Block()) << PrintMc(t.p.func);
    EXPECT_TRUE(anywhere->Block());
    EXPECT_EQ(VerifyMc(t.p.func), "");
}

// An address that is the low dword of a 64-bit value: of a sum with a constant, the access reads the addend's low
// dword and takes the constant into its offset field; of a merge of two dwords, it reads the first.
TEST(MemoryTokens, TheLowDwordOfAWideAddressFolds) {
    TokenProgram t;
    const McValue wide = t.p.Input(McDst::Vector(8));
    const McValue sum = t.p.b.EmitTo(McDst::Vector(8), McOp::VAddCoU64, wide, 16u);
    auto* summed = t.LoadAt(sum.Dword(0), t.scratch)->As<McBufferInst>();
    summed->offset = 8;
    const McValue merged = t.p.b.Merge({t.base, t.other});
    auto* halves = t.LoadAt(merged.Dword(0), t.scratch)->As<McBufferInst>();
    t.Run();
    EXPECT_EQ(summed->GetSrc(McBufferInst::kAddressSrc), wide.operand) << PrintMc(t.p.func);
    EXPECT_EQ(summed->GetSrcAccessSize(McBufferInst::kAddressSrc), 4u);
    EXPECT_EQ(summed->offset, 24u);
    EXPECT_EQ(halves->GetSrc(McBufferInst::kAddressSrc), t.base.operand) << PrintMc(t.p.func);
    EXPECT_EQ(VerifyMc(t.p.func), "");
}

// "and" and "or" fold only where both sides are constants; otherwise their result is the base.
TEST(MemoryTokens, MasksOfConstantsFoldAndMasksOfRegistersStay) {
    TokenProgram t;
    const McValue masked = t.p.b.EmitTo(McDst::Vector(), McOp::VAndB32, t.p.b.Move(4100u), 255u);
    const McValue ored = t.p.b.EmitTo(McDst::Vector(), McOp::VOrB32, t.base, 3u);
    auto* constant = t.LoadAt(masked, t.scratch)->As<McBufferInst>();
    auto* registered = t.LoadAt(ored, t.scratch)->As<McBufferInst>();
    ScratchVarState::Folded folded;
    EXPECT_TRUE(ScratchVarState::FoldAddress(t.p.compiler, constant, 0, folded));
    EXPECT_EQ(folded.base, nullptr);
    EXPECT_EQ(folded.offset, 4);
    EXPECT_FALSE(ScratchVarState::FoldAddress(t.p.compiler, registered, 0, folded));
    EXPECT_EQ(folded.base, registered);
}

// A straight program of private-memory and LDS accesses, with loops that have one break each. Every access is named;
// `Follows` tells which named writers an access depends on once the chains are rebuilt.
class TokenScript {
public:
    void Store(const char* name, uint32_t offset, McOp opcode = McOp::BufferStoreDword) {
        const McValue data = t.p.Input();
        valueNames[data.operand] = name;
        McInst* store = t.Store(offset, data, scratch, opcode);
        Name(store, name);
        scratch = McValue(store);
    }
    void StoreAnywhere(const char* name) {
        auto* store = t.p.b
                          .EmitInst(McOp::BufferStoreDword, {kScratchToken},
                                    {t.base, t.scalarOffset, t.p.Input(), t.resource, scratch})
                          ->As<McBufferInst>();
        store->privateAccess = true;
        store->offsetEnable = true;
        t.p.func.MarkInst(store);
        Name(store, name);
        scratch = McValue(store);
    }
    void Load(const char* name, uint32_t offset, McOp opcode = McOp::BufferLoadDword) {
        McInst* load = t.Load(offset, scratch, opcode);
        Name(load, name);
        results[name] = load->GetDst(0);
    }
    // A load at an address in a register, which may read any byte of the array.
    void LoadAnywhere(const char* name) {
        McInst* load = t.LoadAt(t.base, scratch);
        Name(load, name);
        results[name] = load->GetDst(0);
    }
    void LdsWrite(const char* name, uint32_t offset, bool otherBase = false) {
        McInst* write = t.LdsWrite(otherBase ? t.other : t.base, offset, lds);
        Name(write, name);
        lds = McValue(write);
    }
    void LdsRead(const char* name, uint32_t offset, bool otherBase = false) {
        McInst* read = t.LdsRead(otherBase ? t.other : t.base, offset, lds);
        Name(read, name);
        results[name] = read->GetDst(0);
    }
    // A pair of dwords, each offset counting dwords.
    void LdsWrite2(const char* name, uint32_t offset0, uint32_t offset1) {
        auto* write =
            t.p.b.EmitInst(McOp::DsWrite2B32, {kLdsToken}, {t.base, t.data, t.other, lds, t.m0})->As<McDsInst>();
        write->offset0 = offset0;
        write->offset1 = offset1;
        t.p.func.MarkInst(write);
        Name(write, name);
        lds = McValue(write);
    }
    // An LDS append: its counter lies at the offset from the base that M0 holds.
    void LdsAppend(const char* name, uint32_t offset) {
        auto* append = t.p.b.EmitInst(McOp::DsAppend, {McDst::Vector(), kLdsToken}, {lds, t.m0})->As<McDsInst>();
        append->offset0 = offset;
        t.Use(append);
        Name(append, name);
        lds = McValue(append->GetDst(1));
    }
    void Barrier(const char* name) {
        McInst* fence = t.p.b.EmitInst(McOp::Fence, {kLdsToken}, {lds});
        t.p.func.MarkInst(fence);
        Name(fence, name);
        lds = McValue(fence);
    }
    // The loop's body follows until `Break`, then the rest of the body until `EndLoop`; after it, the loop's exit.
    void BeginLoop() {
        loop = t.p.func.BuildLoopSkeleton(t.p.b.Block(), nullptr);
        McBuilder head = McBuilder::AtEnd(loop->head);
        scratchPhi = head.Phi(kScratchToken, {scratch, McValue()});
        ldsPhi = head.Phi(kLdsToken, {lds, McValue()});
        Name(scratchPhi, "phi");
        Name(ldsPhi, "ldsphi");
        scratch = McValue(scratchPhi);
        lds = McValue(ldsPhi);
        t.p.b = McBuilder::AtEnd(loop->head->GetSucc(0));
    }
    void Break() {
        McBreakIfRegion* exit = t.p.func.BuildBreakIf(loop, t.p.b.Block());
        McBuilder::AtEnd(exit->head).If(McOp::IfThBit1, {t.p.Input(McDst::LaneMask())});
        exitScratch = scratch;
        exitLds = lds;
        t.p.b = McBuilder::AtEnd(exit->head->GetSucc(1));
    }
    void EndLoop() {
        scratchPhi->AssignSrc(1, scratch);
        ldsPhi->AssignSrc(1, lds);
        scratch = exitScratch;
        lds = exitLds;
        t.p.b = McBuilder::AtEnd(loop->end);
    }

    // The writers that the named access depends on, sorted and joined by commas; a load that became a move of a
    // stored value names that store.
    std::string Follows(const char* name) {
        McInst* access = named.at(name);
        std::set<std::string> writers;
        if (!access->Block()) {
            const McInst* move = results.at(name)->def;
            if (move && move->Is(McOp::Undefined)) {
                writers.insert("undefined");
            } else if (move && move->SrcIsImm(0)) {
                writers.insert("constant");
            } else {
                writers.insert(StoredValue(move ? move->GetSrc(0) : nullptr));
            }
        } else {
            CollectWriters(TokenOf(*access), writers);
        }
        std::string list;
        for (const std::string& writer : writers) {
            list += (list.empty() ? "" : ",") + writer;
        }
        return list;
    }

    McInst* Named(const char* name) const { return named.at(name); }

    TokenProgram t;

private:
    void Name(McInst* inst, const char* name) {
        named[name] = inst;
        names[inst] = name;
    }
    // The store whose data a register holds, through the moves that carry it; "phi" where a loop carries it.
    std::string StoredValue(const McOperand* value) {
        while (value && !valueNames.contains(value) && value->def && value->def->Is(McOp::VMovB32)) {
            value = value->def->GetSrc(0);
        }
        if (value && valueNames.contains(value)) {
            return valueNames[value];
        }
        return value && value->def && value->def->IsPhi() ? "phi" : "register";
    }
    void CollectWriters(const McOperand* token, std::set<std::string>& writers) {
        const McInst* def = token ? token->def : nullptr;
        if (def && def->Is(McOp::MemMerge)) {
            for (const McSrcEntry& src : def->Srcs()) {
                CollectWriters(src.operand, writers);
            }
        } else if (def && names.contains(def)) {
            writers.insert(names[def]);
        } else if (def && def->IsPhi()) {
            writers.insert(token->Is(McOperandKind::LdsToken) ? "ldsphi" : "phi");
        } else {
            writers.insert(def && def->Is(McOp::InitOpnd) ? "init" : "unknown");
        }
    }

    McValue scratch = t.scratch;
    McValue lds = t.lds;
    McValue exitScratch;
    McValue exitLds;
    McLoopRegion* loop = nullptr;
    McInst* scratchPhi = nullptr;
    McInst* ldsPhi = nullptr;
    std::map<std::string, McInst*> named;
    std::map<const McInst*, std::string> names;
    std::map<const McOperand*, std::string> valueNames;
    std::map<std::string, const McOperand*> results;  // What a load defines, which a move may take over.
};

struct TokenCase {
    const char* name;
    void (*build)(TokenScript&);
    std::vector<std::pair<const char*, const char*>> follows;  // An access and the writers it depends on.
};

const TokenCase kTokenCases[] = {
    // Overlapping ranges of private memory.
    {"ADwordAcrossTwoStoresFollowsBoth",
     [](TokenScript& s) {
         s.Store("s0", 0);
         s.Store("s4", 4);
         s.Load("across", 2);
         s.Load("l8", 8);
     },
     {{"across", "init,s0,s4"}, {"l8", "undefined"}}},
    {"AWideStoreUnderANarrowOne",
     [](TokenScript& s) {
         s.Store("wide", 0, McOp::BufferStoreDwordx4);
         s.Store("s4", 4);
         s.Load("l4", 4);
         s.Load("l8", 8);
         s.Load("all", 0, McOp::BufferLoadDwordx4);
     },
     {{"l4", "s4,wide"}, {"l8", "wide"}, {"all", "s4,wide"}}},
    {"AStoreAnywhereHidesWhatCameBefore",
     [](TokenScript& s) {
         s.Store("s0", 0);
         s.StoreAnywhere("any");
         s.Store("s8", 8);
         s.Load("l0", 0);
         s.Load("l8", 8);
     },
     {{"l0", "any"}, {"l8", "s8"}}},
    // LDS, with barriers.
    {"LdsReadsFollowTheirBytesUntilABarrier",
     [](TokenScript& s) {
         s.LdsWrite("w0", 0);
         s.LdsWrite("w4", 4);
         s.LdsRead("r4", 4);
         s.LdsRead("otherBase", 0, true);
         s.Barrier("barrier");
         s.LdsRead("after", 0);
         s.LdsWrite("w8", 8);
         s.LdsRead("r8", 8);
         s.LdsRead("r0", 0);
     },
     {{"r4", "w4"}, {"otherBase", "w0,w4"}, {"after", "barrier"}, {"r8", "w8"}, {"r0", "barrier"}}},
    // The offsets of a pair count its elements: offsets 4 and 5 write bytes 16 to 23.
    {"APairOfAdjacentDwordsWritesTheirBytes",
     [](TokenScript& s) {
         s.LdsWrite("w4", 4);
         s.LdsWrite2("pair", 4, 5);
         s.LdsRead("r4", 4);
         s.LdsRead("r20", 20);
         s.LdsWrite2("apart", 8, 10);
         s.LdsRead("r32", 32);
     },
     {{"r4", "w4"}, {"r20", "pair"}, {"r32", "apart"}}},
    // M0 may move an append's counter by any number of bytes, so appends at different offsets follow each other.
    {"AppendsAtOtherOffsetsFollowEachOther",
     [](TokenScript& s) {
         s.LdsAppend("a4", 4);
         s.LdsAppend("a0", 0);
         s.LdsRead("r0", 0);
     },
     {{"a0", "a4"}, {"r0", "a0"}}},
    {"ABarrierInALoop",
     [](TokenScript& s) {
         s.LdsWrite("w0", 0);
         s.BeginLoop();
         s.LdsRead("top", 0);
         s.Barrier("barrier");
         s.LdsWrite("inLoop", 4);
         s.LdsRead("r4", 4);
         s.Break();
         s.EndLoop();
         s.LdsRead("after", 4);
     },
     {{"top", "ldsphi"}, {"r4", "inLoop"}, {"after", "inLoop"}}},
    // Loops.
    {"ALoopThatWritesOtherBytes",
     [](TokenScript& s) {
         s.Store("s4", 4);
         s.Store("s0", 0);
         s.BeginLoop();
         s.Load("l4", 4);
         s.Load("l0", 0);
         s.Store("inLoop", 0);
         s.Break();
         s.EndLoop();
         s.Load("after4", 4);
         s.Load("after0", 0);
     },
     {{"l4", "s4"}, {"l0", "phi"}, {"after4", "s4"}, {"after0", "inLoop"}}},
    {"AStoreAnywhereInALoop",
     [](TokenScript& s) {
         s.Store("s4", 4);
         s.BeginLoop();
         s.Load("l4", 4);
         s.Break();
         s.StoreAnywhere("any");
         s.EndLoop();
         s.Load("after", 4);
     },
     {{"l4", "phi"}, {"after", "phi"}}},
};

TEST(MemoryTokens, EachAccessFollowsTheWritersThatMayTouchItsBytes) {
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.name);
        TokenScript s;
        c.build(s);
        s.t.Run();
        for (const auto& [access, writers] : c.follows) {
            EXPECT_EQ(s.Follows(access), writers) << access << "\n" << PrintMc(s.t.p.func);
        }
        EXPECT_EQ(VerifyMc(s.t.p.func), "");
    }
}

// Reversed, the order names a loop's header, then its whole body, then its exit and what follows; a walk that stops
// at a block places it and goes no further.
TEST(MemoryTokens, BlocksAreOrderedWithEachLoopKeptTogether) {
    TokenScript s;
    s.Store("before", 0);
    s.BeginLoop();
    s.Load("top", 0);
    s.Break();
    s.Store("inLoop", 0);
    s.EndLoop();
    s.Load("after", 0);
    McFunc& func = s.t.p.func;
    McRoutine& routine = *func.routines[0];
    const McRegion* loop = nullptr;
    for (McBlock* block : func.Blocks()) {
        if (block->region && block->region->IsLoop() && block->region->head == block) {
            loop = block->region;
        }
    }
    ASSERT_TRUE(loop && loop->end);
    // The block that branches to the way out of the loop or on through the body.
    McBlock* breakHead = nullptr;
    McBlock* breakPath = nullptr;
    for (McBlock* block : func.Blocks()) {
        if (block->region && block->region->IsEnclosedBy(loop) && block->NumSuccs() == 1 &&
            block->GetSucc(0) == loop->end) {
            breakPath = block;
            breakHead = block->GetPred(0);
        }
    }
    ASSERT_TRUE(breakHead && breakHead->NumSuccs() == 2) << PrintMc(func);
    Arena& arena = s.t.p.compiler.GetPassArena();
    // Taken first or last, the way out of the loop may not put the exit among the body.
    for (const auto& [whole, exitLast] : {std::pair{true, false}, {true, true}, {false, false}}) {
        SCOPED_TRACE(testing::Message() << whole << exitLast);
        if (exitLast != (breakHead->IndexOfSucc(breakPath) == 1)) {
            std::swap(breakHead->succs[0], breakHead->succs[1]);
        }
        ArenaVector<McBlock*> order(arena);
        func.NextEpoch();
        const int32_t count = MemTokenPass::OrderBlocks(routine.head, whole ? routine.end : loop->end, order, arena);
        ASSERT_EQ(static_cast<uint32_t>(count), order.Size());
        std::map<const McBlock*, uint32_t> position;  // In reverse post-order.
        for (uint32_t i = 0; i < order.Size(); ++i) {
            EXPECT_TRUE(position.emplace(order[order.Size() - 1 - i], i).second);
        }
        ASSERT_TRUE(position.contains(loop->head) && position.contains(loop->end));
        const uint32_t head = position.at(loop->head);
        const uint32_t exit = position.at(loop->end);
        EXPECT_EQ(position.at(routine.head), 0u);
        for (McBlock* block : func.Blocks()) {
            const bool inLoop = block->region && block->region->IsEnclosedBy(loop) && block != loop->end;
            const bool reached = position.contains(block);
            if (inLoop) {
                ASSERT_TRUE(reached);
                EXPECT_GE(position.at(block), head);
                EXPECT_LT(position.at(block), exit);
            } else if (reached && block != routine.head) {
                // Blocks before the loop come before its header, those after it after its exit.
                EXPECT_TRUE(position.at(block) < head || position.at(block) >= exit);
            }
            if (!whole && !inLoop && block != loop->end && block->NumPreds() == 1 && block->GetPred(0) == loop->end) {
                EXPECT_FALSE(reached);
            }
        }
        EXPECT_EQ(position.contains(routine.end), whole);
    }
}

// A loop that changes a private value keeps it in a register. The value enters from a load before the loop, or from a
// store of exactly its bytes there, and goes back to memory at the top of the loop's exit block, before any reader
// there. A store at an address in a register gives no value to enter with: it may have written other bytes.
TEST(MemoryTokens, ALoopKeepsAPrivateValueInARegister) {
    for (const bool anywhere : {true, false}) {
        SCOPED_TRACE(anywhere ? "AfterAStoreAnywhere" : "AfterAStoreOfItsBytes");
        TokenScript s;
        if (anywhere) {
            s.StoreAnywhere("entry");
        } else {
            s.Store("entry", 0);
        }
        s.BeginLoop();
        s.Load("top", 0);
        s.Break();
        s.Store("inLoop", 0);
        s.EndLoop();
        s.LoadAnywhere("after");
        McInst* entry = s.Named("entry");
        McInst* after = s.Named("after");
        McBlock* exit = after->Block();
        s.t.Run();
        const std::string program = PrintMc(s.t.p.func);
        EXPECT_EQ(s.Named("top")->Block(), nullptr) << program;
        EXPECT_EQ(s.Named("inLoop")->Block(), nullptr);

        // What enters the loop, at the end of the block before it.
        const McInst* enters = entry->Next();
        if (!enters) {
            ADD_FAILURE() << program;
            continue;
        }
        if (anywhere) {
            EXPECT_TRUE(enters->Is(McOp::BufferLoadDword)) << program;
            EXPECT_EQ(TokenOf(*enters), entry->GetDst(0));
        } else {
            EXPECT_TRUE(enters->Is(McOp::VMovB32)) << program;
            EXPECT_EQ(enters->GetSrc(0), entry->GetSrc(McBufferInst::kDataSrc));
        }

        // What leaves it, written before the reader that follows the loop in the same block.
        const McInst* leaves = exit->FirstInst();
        if (!leaves || !leaves->Is(McOp::BufferStoreDword)) {
            ADD_FAILURE() << program;
            continue;
        }
        EXPECT_TRUE(leaves->GetSrc(McBufferInst::kDataSrc)->def->IsPhi());
        bool follows = false;
        const McOperand* token = TokenOf(*after);
        if (token->def && token->def->Is(McOp::MemMerge)) {
            for (const McSrcEntry& src : token->def->Srcs()) {
                follows |= src.operand->def == leaves;
            }
        } else {
            follows = token->def == leaves;
        }
        EXPECT_TRUE(follows) << program;

        // The loop's head keeps only the register phi: its token phi, whose result the store took over, is gone.
        for (const McBlock* block : s.t.p.func.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                EXPECT_FALSE(inst->IsPhi() && (!inst->GetDst(0) || inst->GetDst(0)->IsMemoryToken())) << program;
            }
        }
        EXPECT_EQ(VerifyMc(s.t.p.func), "");
    }
}

// What another loop leaves is not loaded before this one: the load keeps reading memory.
TEST(MemoryTokens, AValueFromASiblingLoopStaysInMemory) {
    TokenScript s;
    s.BeginLoop();
    s.Store("wide", 0, McOp::BufferStoreDwordx2);
    s.Break();
    s.EndLoop();
    s.BeginLoop();
    s.Load("l0", 0);
    s.Break();
    s.EndLoop();
    s.t.Run();
    EXPECT_EQ(s.Follows("l0"), "wide") << PrintMc(s.t.p.func);
    EXPECT_EQ(VerifyMc(s.t.p.func), "");
}

}  // namespace
}  // namespace yub::sc
