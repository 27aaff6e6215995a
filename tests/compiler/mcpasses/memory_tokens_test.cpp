#include <gtest/gtest.h>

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
        auto* load = p.b.EmitInst(opcode, {McDst::Vector(4)}, {0u, scalarOffset, resource, state})->As<McBufferInst>();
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

TEST(MemoryTokens, StoredConstantsAndUnwrittenLocationsNeedNoMemory) {
    TokenProgram t;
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

}  // namespace
}  // namespace yub::sc
