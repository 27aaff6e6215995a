// Scratch arrays moved into registers at the start of the VLIW allocation: which arrays move, which registers they
// take, and what their stores and loads become.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

// Builds a one-block program with scratch arrays, runs the promotion over it, and compares the
// instructions and register bitmaps that result with the expected ones. A test takes some
// registers, declares the arrays, appends values, stores and loads in program order, and then
// calls PromoteScratchArrays. Stores and loads are tied together by a per-array chain: each access
// names the array's latest state as a source, and a store becomes the next state. The arrays must
// therefore exist before an access to them is built, and the order of the calls is the order of
// the instructions.
class PromotionProgram : public VliwFixture {
public:
    PromotionProgram() : cfg(compiler->GetCfg()) {
        body = OneBlockProgram();
        cfg.SetRegClasses(RegClassCountsOf(*compiler));
        // The promotion is off limits to an attempt without this flag; a case further down clears
        // it again and expects the array to stay in memory.
        compiler->AttemptRow().promoteScratchArrays = true;
    }

    // Arrays 0, 1, ... of these sizes, each declared at the top of the body.
    void Arrays(std::initializer_list<int32_t> sizes) {
        // Numbering starts at 0 on each call, while the state entries are appended, so call this
        // once per program with all the sizes.
        uint32_t n = 0;
        for (int32_t size : sizes) {
            cfg.scratchBuffers.ReserveScratchBuffer(n);
            cfg.scratchBuffers.At(n).size = size;
            // All four channels count as written unless a test narrows this before the promotion;
            // a promoted load reads just the channels named here.
            cfg.scratchBuffers.At(n).writtenChannels = "xyzw";
            ScInst* declaration = OfKind(OperandKind::Scratch, static_cast<int32_t>(n));
            declaration->SetOpcode(IrOp::DeclareResource);
            body->AppendInst(declaration);
            declarations.push_back(declaration);
            // Until the first store, the declaration stands for the array's contents, so a load
            // with no store before it still has a definition to name.
            state.push_back(declaration);
            ++n;
        }
    }
    // Takes registers 0 to count - 1, as the stage's inputs would.
    void TakeRegisters(int32_t count) {
        // The lowest registers go first, so the first promoted array starts at count: with 10
        // taken, an array of 4 gets registers 10 to 13.
        for (int32_t r = 0; r < count; ++r) {
            cfg.ReserveRegNumber(r);
        }
    }

    // A four-channel register value without sources, linked at the end of the body. When it is
    // built as an argument of Store or Load, it still precedes the access, which is appended only
    // after its arguments are evaluated.
    ScInst* Value() {
        ScInst* value = Reg();
        value->SetFlag(InstFlag::HasDst);
        value->writeMask = "xyzw";
        body->AppendInst(value);
        return value;
    }
    // An integer literal vector whose channels are filled from x upwards. The index swizzle of the
    // access picks the component that counts, and the default "xxxx" takes the first.
    ScInst* Index(std::initializer_list<uint32_t> components) {
        ScInst* literal = Literal(0, LiteralType::Int);
        int c = 0;
        for (uint32_t bits : components) {
            literal->EditPayload().literal.Set(c++, {LiteralType::Int, bits});
        }
        body->AppendInst(literal);
        return literal;
    }
    // Sources count from 1: the data, the index, then the array's previous state. That third
    // source keeps successive stores in order, since each one replaces only part of the array.
    ScInst* Store(int32_t array, WriteMask mask, ScInst* data, Swizzle dataSwizzle, ScInst* index,
                  Swizzle indexSwizzle = "xxxx") {
        ScInst* store = Op(IrOp::StoreIndexed, mask,
                           {{data, dataSwizzle}, {index, indexSwizzle}, {state[static_cast<size_t>(array)]}});
        // Operand 0 is the destination. It names the array by number and kind, which is how the
        // store says what it writes.
        store->SetOperandNumKind(0, array, OperandKind::Scratch);
        store->SetFlag(InstFlag::TiedSrc);
        store->SetFlag(InstFlag::GroupStart);
        body->AppendInst(store);
        // Later accesses must depend on this store, not on the state before it.
        state[static_cast<size_t>(array)] = store;
        return store;
    }
    // The state is source 1 and the index source 2. A load leaves the state as it is, so several
    // loads in a row share one definition.
    ScInst* Load(int32_t array, WriteMask mask, ScInst* index, Swizzle indexSwizzle = "xxxx") {
        ScInst* load = Op(IrOp::LoadIndexed, mask, {{state[static_cast<size_t>(array)]}, {index, indexSwizzle}});
        load->SetFlag(InstFlag::GroupStart);
        body->AppendInst(load);
        return load;
    }

    // A set bit in freeRegs means free, hence the negation.
    bool Reserved(int32_t reg) const { return !cfg.freeRegs->TestBit(static_cast<size_t>(reg)); }
    // A snapshot in program order, which lets tests address instructions by position and leaves
    // out those that the promotion unlinked.
    std::vector<ScInst*> Linked() const {
        std::vector<ScInst*> insts;
        for (ScInst* inst : body->Insts()) {
            insts.push_back(inst);
        }
        return insts;
    }

    ScCfg& cfg;
    ScBlock* body = nullptr;
    // Kept apart from the states, which stores overwrite; a merge needs the declaration itself as
    // the value on entry.
    std::vector<ScInst*> declarations;
    std::vector<ScInst*> state;  // The last store of each array.
};

TEST(ScratchPromotionTest, LiteralIndexStoreBecomesMoveIntoTheElementsRegister) {
    PromotionProgram p;
    p.TakeRegisters(10);
    p.Arrays({4});
    ScInst* data = p.Value();
    // The index shares its literal vector: channel x of the source reads component z, which is 2.
    ScInst* store = p.Store(0, "xy", data, "yxzw", p.Index({32, 0xFFFFFFFE, 2, 0xFFFFFFFE}), "zzzz");
    ASSERT_TRUE(p.cfg.PromoteScratchArrays());
    EXPECT_TRUE(store->IsLinked());
    EXPECT_TRUE(store->Is(IrOp::Mov));
    EXPECT_EQ(store->Dst().kind, OperandKind::Temp);
    // First register 10 plus element 2. Reading component x instead would give index 32, far
    // outside the array of 4.
    EXPECT_EQ(store->DstNumber(), 12);
    EXPECT_TRUE(store->HasFlag(InstFlag::FixedRegister));
    EXPECT_TRUE(store->HasFlag(InstFlag::KeepCopy));
    EXPECT_TRUE(store->HasDst());
    EXPECT_FALSE(store->HasFlag(InstFlag::TiedSrc));
    // The index and the previous state are gone: the register number now says which element is
    // written.
    EXPECT_EQ(store->srcCount, 1);
    EXPECT_EQ(store->GetOperandDef(1), data);
    EXPECT_EQ(store->GetSrcSwizzleComp(1, 0), 1);
    EXPECT_EQ(store->writeMask, WriteMask("xy"));
    // The whole array is reserved, not just the element written, and in both bitmaps; register 14
    // is the first one past it.
    for (int32_t r = 10; r < 14; ++r) {
        EXPECT_TRUE(p.Reserved(r)) << r;
        EXPECT_FALSE(p.cfg.secondFreeRegs->TestBit(static_cast<size_t>(r))) << r;
    }
    EXPECT_FALSE(p.Reserved(14));
}

TEST(ScratchPromotionTest, ComputedIndexStoreWritesEachChannelRelativeToTheFirstRegister) {
    PromotionProgram p;
    p.TakeRegisters(10);
    p.Arrays({4});
    ScInst* data = p.Value();
    ScInst* index = p.Value();
    // Channels x and z are written. Through "wzyx" they take components w and y of the data, and
    // the index comes from component y.
    ScInst* store = p.Store(0, "x_z_", data, "wzyx", index, "yyyy");
    ASSERT_TRUE(p.cfg.PromoteScratchArrays());
    EXPECT_FALSE(store->IsLinked());
    const std::vector<ScInst*> insts = p.Linked();
    // Declaration, the four elements set to 0, data, index, address load, base, two writes.
    ASSERT_EQ(insts.size(), 11u);
    for (int32_t element = 0; element < 4; ++element) {
        // A computed index may miss any element, which then reads 0 as memory would give.
        const ScInst* zero = insts[static_cast<size_t>(1 + element)];
        EXPECT_TRUE(zero->Is(IrOp::Mov));
        EXPECT_EQ(zero->Dst().kind, OperandKind::Temp);
        EXPECT_EQ(zero->DstNumber(), 10 + element);
        EXPECT_TRUE(zero->HasFlag(InstFlag::FixedRegister));
        EXPECT_EQ(zero->writeMask, WriteMask("xyzw"));
        ASSERT_NE(zero->GetOperandDef(1), nullptr);
        EXPECT_TRUE(zero->GetOperandDef(1)->IsLiteralChannel(zero->GetSrcSwizzleComp(1, 0)));
        EXPECT_EQ(zero->GetOperandDef(1)->LiteralBits(zero->GetSrcSwizzleComp(1, 0)), 0u);
    }
    // Positions 0 to 6 hold the declaration, the four zero moves, the data and the index, so the
    // replacement of the store begins at 7.
    ScInst* load = insts[7];
    EXPECT_TRUE(load->Is(p.cfg.Target().AddressLoadOpcode()));
    EXPECT_EQ(load->Dst().kind, OperandKind::Address);
    EXPECT_EQ(load->writeMask, WriteMask("x"));
    EXPECT_EQ(load->GetOperandDef(1), index);
    EXPECT_EQ(load->GetSrcSwizzle(1), Swizzle("yyyy"));
    EXPECT_TRUE(load->HasFlag(InstFlag::ChainedToNext));
    // The group start passes from the store to the address load, the first instruction of the
    // sequence; the writes that follow must not open groups.
    EXPECT_TRUE(load->HasFlag(InstFlag::GroupStart));
    ScInst* base = insts[8];
    EXPECT_TRUE(base->Is(IrOp::Project));
    EXPECT_EQ(base->Dst().kind, OperandKind::TempIndexed);
    EXPECT_EQ(base->GetOperandDef(1), load);
    // The array's first register. The address register adds the element at run time.
    EXPECT_EQ(base->dstIndex, 10);
    const int channels[] = {0, 2};
    for (int i = 0; i < 2; ++i) {
        ScInst* write = insts[static_cast<size_t>(9 + i)];
        const int c = channels[i];
        EXPECT_TRUE(write->Is(IrOp::Mov));
        EXPECT_EQ(write->Dst().kind, OperandKind::OutputIndexed);
        EXPECT_EQ(write->dstIndex, 10);
        EXPECT_EQ(write->writeMask, WriteMask(ChannelFlags::Only(c)));
        // The second source ties the write to the address it relies on.
        EXPECT_EQ(write->srcCount, 2);
        EXPECT_EQ(write->GetOperandDef(1), data);
        // Channel c takes what the store wrote there: component 3 - c of the data.
        EXPECT_EQ(write->GetSrcSwizzleComp(1, c), 3 - c);
        EXPECT_EQ(write->GetOperandDef(2), base);
        EXPECT_EQ(write->GetSrcSwizzleComp(2, 0), 0);
        EXPECT_FALSE(write->HasFlag(InstFlag::GroupStart));
    }
}

TEST(ScratchPromotionTest, LoadsReadTheElementsRegisterOrGoThroughTheAddressRegister) {
    PromotionProgram p;
    p.TakeRegisters(3);
    p.Arrays({4});
    p.cfg.scratchBuffers.At(0).writtenChannels = "xy";
    // Element 1 of an array that starts at register 3, hence register 4 below.
    ScInst* direct = p.Load(0, "xyzw", p.Index({1, 1, 1, 1}));
    ScInst* index = p.Value();
    ScInst* relative = p.Load(0, "xyzw", index);
    ScInst* fetch = p.Op(IrOp::Sample, "xyzw", {{index}});
    p.body->AppendInst(fetch);
    ASSERT_TRUE(p.cfg.PromoteScratchArrays());

    // The array's state is replaced as a source by a definition fixed to the element's register,
    // placed directly before the load.
    ScInst* element = direct->GetOperandDef(1);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->Is(IrOp::SystemValue));
    EXPECT_TRUE(element->HasFlag(InstFlag::FixedRegister));
    EXPECT_EQ(element->DstNumber(), 4);
    EXPECT_EQ(element->next, direct);
    EXPECT_TRUE(direct->Is(IrOp::Mov));
    EXPECT_EQ(direct->srcCount, 1);
    EXPECT_TRUE(direct->HasFlag(InstFlag::KeepCopy));
    EXPECT_FALSE(direct->HasFlag(InstFlag::GroupStart));
    // Only the channels that the array holds are read.
    EXPECT_EQ(direct->writeMask, WriteMask("xy"));

    ScInst* base = relative->GetOperandDef(1);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->Is(IrOp::Project));
    EXPECT_EQ(base->dstIndex, 3);
    EXPECT_EQ(relative->Src(1).kind, OperandKind::TempIndexed);
    // The chain runs from the load through the base and the address load to the computed index.
    EXPECT_EQ(base->GetOperandDef(1)->GetOperandDef(1), index);
    EXPECT_TRUE(relative->Is(IrOp::Mov));
    EXPECT_EQ(relative->srcCount, 1);
    EXPECT_FALSE(relative->HasFlag(InstFlag::GroupStart));
    // The fetch after the load, now a move, opens a group of its own.
    EXPECT_TRUE(fetch->HasFlag(InstFlag::GroupStart));
    EXPECT_TRUE(p.Reserved(4));
    // The array covers registers 3 to 6, so 7 stays free.
    EXPECT_FALSE(p.Reserved(7));
}

// An access whose address had its literal part folded into it reaches that many elements further, with a literal
// index or a computed one; a literal index and offset together past the array keep it in memory.
TEST(ScratchPromotionTest, AFoldedOffsetMovesTheElementOn) {
    // Sets the offset together with the flag that marks it present, and returns the access so that
    // the call can wrap its construction.
    const auto fold = [](ScInst* access, int32_t offset) {
        access->EditPayload().memory.offset = offset;
        access->EditPayload().memory.hasOffset = true;
        return access;
    };
    PromotionProgram p;
    p.TakeRegisters(3);
    p.Arrays({4});
    ScInst* index = p.Value();
    ScInst* direct = fold(p.Store(0, "xyzw", p.Value(), kIdentitySwizzle, p.Index({1, 1, 1, 1})), 2);
    // The element is unknown here, so the offset moves the base instead: from 3 to 4, and a
    // run-time index of 1 then reaches register 5, element 2.
    ScInst* relative = fold(p.Store(0, "x", p.Value(), kIdentitySwizzle, index), 1);
    ScInst* literalLoad = fold(p.Load(0, "xyzw", p.Index({0, 0, 0, 0})), 3);
    ScInst* relativeLoad = fold(p.Load(0, "xyzw", index), 2);
    ASSERT_TRUE(p.cfg.PromoteScratchArrays());
    EXPECT_EQ(direct->DstNumber(), 3 + 1 + 2);
    ScInst* write = nullptr;
    // The one relative store writes channel x alone, so there is a single such write to find.
    for (ScInst* inst : p.Linked()) {
        if (inst->DstKind() == OperandKind::OutputIndexed) {
            write = inst;
        }
    }
    ASSERT_NE(write, nullptr);
    EXPECT_FALSE(relative->IsLinked());
    EXPECT_EQ(write->dstIndex, 3 + 1);
    EXPECT_EQ(write->GetOperandDef(2)->dstIndex, 3 + 1);
    EXPECT_EQ(literalLoad->GetOperandDef(1)->DstNumber(), 3 + 3);
    EXPECT_EQ(relativeLoad->GetOperandDef(1)->dstIndex, 3 + 2);

    PromotionProgram past;
    past.Arrays({4});
    // Index 2 and offset 2 are each inside the array, but their sum is 4 and the last element is
    // 3.
    fold(past.Store(0, "xyzw", past.Value(), kIdentitySwizzle, past.Index({2, 2, 2, 2})), 2);
    EXPECT_FALSE(past.cfg.PromoteScratchArrays());
}

TEST(ScratchPromotionTest, ArraysTakeConsecutiveRangesWhileTheyFit) {
    const int32_t registers = PromotionProgram().Target().RegisterCount();
    struct Case {
        const char* name;
        // With 13 registers left, the array of 4 leaves 9 and moves, but the array of 6 would then
        // leave 3 and stays. With 7 left, even the array of 4 would leave only 3.
        int32_t taken;
        std::vector<bool> promoted;
    };
    // Arrays of 4 and 6 registers; each must leave 4 registers beyond the ones taken.
    const Case cases[] = {
        {"both fit", 10, {true, true}},
        {"only the first fits", registers - 4 - 4 - 5, {true, false}},
        {"neither fits", registers - 4 - 3, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromotionProgram t;
        t.TakeRegisters(c.taken);
        t.Arrays({4, 6});
        ScInst* first = t.Store(0, "xyzw", t.Value(), kIdentitySwizzle, t.Index({3, 3, 3, 3}));
        ScInst* second = t.Store(1, "xyzw", t.Value(), kIdentitySwizzle, t.Index({0, 0, 0, 0}));
        // The result is true as soon as one array moves.
        EXPECT_EQ(t.cfg.PromoteScratchArrays(), c.promoted[0] || c.promoted[1]);
        EXPECT_EQ(first->Is(IrOp::Mov), c.promoted[0]);
        EXPECT_EQ(second->Is(IrOp::Mov), c.promoted[1]);
        if (c.promoted[0]) {
            EXPECT_EQ(first->DstNumber(), c.taken + 3);
        }
        if (c.promoted[1]) {
            // Element 0 of the second array, directly after the 4 registers of the first.
            EXPECT_EQ(second->DstNumber(), c.taken + 4);
        }
        EXPECT_EQ(t.Reserved(c.taken), c.promoted[0]);
    }
}

TEST(ScratchPromotionTest, ArraysStayInMemoryWhereTheyMust) {
    struct Case {
        const char* name;
        // Runs after the array is declared, because some cases change its record, and before the
        // store is built.
        void (*prepare)(PromotionProgram&);
        // Element 1 is valid, so in the cases that use it the preparation alone must keep the
        // array in memory.
        uint32_t index;
    };
    const Case cases[] = {
        {"the attempt keeps arrays in memory",
         [](PromotionProgram& t) { t.compiler->AttemptRow().promoteScratchArrays = false; }, 1},
        {"the array holds the stage's inputs",
         [](PromotionProgram& t) { t.cfg.scratchBuffers.At(0).holdsInputs = true; }, 1},
        {"the array receives indexed inputs", [](PromotionProgram& t) { t.cfg.inputScratchBuffer = 0; }, 1},
        // Element 4 of an array of 4 would be the register of the next array or of a value.
        {"a literal index lies outside the array", [](PromotionProgram&) {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromotionProgram t;
        t.Arrays({4});
        c.prepare(t);
        ScInst* store = t.Store(0, "xyzw", t.Value(), kIdentitySwizzle, t.Index({c.index, 0, 0, 0}));
        EXPECT_FALSE(t.cfg.PromoteScratchArrays());
        EXPECT_TRUE(store->Is(IrOp::StoreIndexed));
        EXPECT_TRUE(store->IsLinked());
        // Nothing was taken beforehand, so a promoted array would have started at register 0.
        EXPECT_FALSE(t.Reserved(0));
    }
}

TEST(ScratchPromotionTest, MergesOfAPromotedArrayGo) {
    PromotionProgram p;
    p.Arrays({2});
    ScInst* store = p.Store(0, "xyzw", p.Value(), kIdentitySwizzle, p.Index({1, 1, 1, 1}));
    // Merges the array's state on entry with that of a store further down, as at the head of a
    // loop. Once the elements live in registers there is no array state left to merge.
    ScInst* merge = p.Op(IrOp::Phi, "xyzw", {{p.declarations[0]}, {store}});
    merge->SetOperandNumKind(0, 0, OperandKind::Scratch);
    p.body->InsertInstAtTop(merge);
    ASSERT_TRUE(p.cfg.PromoteScratchArrays());
    EXPECT_FALSE(merge->IsLinked());
    EXPECT_TRUE(store->Is(IrOp::Mov));
}

// After promotion, the first register of the array, which relative reads and writes reach, gets one definition at the
// top of the block: a relative read names it as an extra source, and so does the first plain register write after
// the group of a relative write, so that no temporary takes the register in between.
TEST(ScratchPromotionTest, RelativeReadsAndWritesKeepTheirBaseRegisterAlive) {
    PromotionProgram p;
    p.TakeRegisters(3);
    p.Arrays({4});
    ScInst* index = p.Value();
    ScInst* data = p.Value();
    p.Store(0, "xz", data, "xyzw", index);
    ScInst* after = p.Op(IrOp::AddF32, "xyzw", {{data}, {index}});
    p.body->AppendInst(after);
    ScInst* relative = p.Load(0, "xyzw", index);
    ASSERT_TRUE(p.cfg.PromoteScratchArrays());
    // Counted after the promotion, which itself changes the sources of the load, so that the
    // differences below come from the pinning alone.
    const int afterSources = after->srcCount;
    const int relativeSources = relative->srcCount;
    p.cfg.PinRelativeIndexRegisters();

    ASSERT_EQ(relative->srcCount, relativeSources + 1);
    // Sources count from 1, so srcCount is the number of the last one, the source just added.
    ScInst* pin = relative->GetOperandDef(relative->srcCount);
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->Is(IrOp::SystemValue));
    EXPECT_TRUE(pin->HasFlag(InstFlag::FixedRegister));
    EXPECT_EQ(pin->DstNumber(), 3);
    EXPECT_EQ(pin->block, p.body);
    EXPECT_TRUE(relative->HasFlag(InstFlag::KeepCopy));
    ASSERT_EQ(after->srcCount, afterSources + 1);
    EXPECT_EQ(after->GetOperandDef(after->srcCount), pin);
    int definitions = 0;
    // The read and the later write must share one definition of register 3; a second one would
    // make this count 2.
    for (const ScInst* inst : p.Linked()) {
        definitions += inst->Is(IrOp::SystemValue) && inst->DstNumber() == 3;
    }
    EXPECT_EQ(definitions, 1);
    EXPECT_TRUE(p.Reserved(3));
}

}  // namespace
}  // namespace yub::sc
