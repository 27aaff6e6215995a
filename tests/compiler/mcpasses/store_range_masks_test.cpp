// Buffer stores get a lane mask of the lanes whose index or byte offset lies inside the buffer.

#include <gtest/gtest.h>

#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/store_range_masks.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Builds buffer stores that share one 16-byte scalar descriptor, and finds the compare that the
// pass appends to a store as its last source.
struct StoreProgram : test::McProgram {
    // A store starts with four sources: address, scalar offset, data and descriptor. The data is 4
    // bytes for BufferStoreDword and 8 for any other opcode, so a wider opcode needs a change
    // here.
    McBufferInst& Store(McOp opcode, McValue address, McValue scalarOffset, uint32_t immOffset, bool index, bool offset,
                        McOperandKind memory = McOperandKind::UavToken) {
        McInst* inst =
            b.EmitInst(opcode, {McDst::Fixed(memory)},
                       {address, scalarOffset, Input(McDst::Vector(opcode == BufferStoreDword ? 4 : 8)), descriptor});
        auto& store = *inst->As<McBufferInst>();
        store.offset = immOffset;
        store.indexEnable = index;
        store.offsetEnable = offset;
        return store;
    }
    // The compare appended to the store: its record count and the value it is compared with.
    const McInst* Compare(const McBufferInst& store) const {
        // Without an appended mask the last source is still the descriptor, so the lookup finds no
        // compare and the caller gets null.
        const McInst* compare = store.SrcDef(store.NumSrcs() - 1);
        if (!compare || !compare->Is(VCmpU32)) {
            return nullptr;
        }
        EXPECT_EQ(compare->Src(0), descriptor.Dword(2));
        return compare;
    }

    // Initialized after the McProgram base, which Input needs.
    McValue descriptor = Input(McDst::Scalar(16));
};

TEST(BufferStoreRangeMasks, LeavesStoresWithoutAVectorAddressOrWithWideData) {
    StoreProgram p;
    const McValue x = p.Input();
    // With neither index nor offset enabled, the store has no vector address to compare, although
    // x is passed as one.
    McBufferInst& plain = p.Store(BufferStoreDword, x, 0, 0, false, false);
    McBufferInst& wide = p.Store(BufferStoreDwordx2, x, 0, 0, false, true);
    McBufferInst& addr64 = p.Store(BufferStoreDword, x, 0, 0, false, true);
    addr64.addr64 = true;
    McBufferInst& scratch = p.Store(BufferStoreDword, x, 0, 0, false, true);
    scratch.privateAccess = true;
    // The stores of the compiler's own memories.
    std::vector<const McBufferInst*> left = {&plain, &wide, &addr64, &scratch};
    for (McOperandKind memory : {McOperandKind::RingToken, McOperandKind::GlobalToken, McOperandKind::ScratchToken,
                                 McOperandKind::TessFactorToken}) {
        left.push_back(&p.Store(BufferStoreDword, x, 0, 0, false, true, memory));
    }
    EXPECT_FALSE(AddBufferStoreRangeMasks(p.func));
    for (const McBufferInst* store : left) {
        // Still the four sources that Store gave it, so no mask was appended.
        EXPECT_EQ(store->NumSrcs(), 4u) << PrintMc(p.func);
    }
}

TEST(BufferStoreRangeMasks, ComparesTheWholeByteOffset) {
    struct Case {
        McValue scalarOffset;
        uint32_t immOffset;
        int adds;
    };
    // A zero scalar offset and an absent one both cost no add; 7 with an immediate of 16 costs
    // two.
    for (const Case& c : {Case{0, 0, 0}, Case{McValue(), 0, 0}, Case{7, 0, 1}, Case{0, 16, 1}, Case{7, 16, 2}}) {
        StoreProgram p;
        const McValue x = p.Input();
        McBufferInst& store = p.Store(BufferStoreDword, x, c.scalarOffset, c.immOffset, false, true);
        EXPECT_TRUE(AddBufferStoreRangeMasks(p.func));
        EXPECT_EQ(VerifyMc(p.func), "");
        const McInst* compare = p.Compare(store);
        ASSERT_TRUE(compare) << PrintMc(p.func);
        // The record count is source 0, so a lane passes only if the count is greater than its
        // offset: with a count of 64, offset 63 passes and 64 does not.
        EXPECT_EQ(compare->As<McVopxInst>()->cond, McCond::Greater);
        // Each add puts one more term on the moved address, the immediate offset last.
        const McInst* sum = compare->SrcDef(1);
        // Walks from the outermost add inwards. For 7 and 16, i = 2 expects the 16 and i = 1 the
        // 7; for 7 alone, the immediate is zero, so the single add expects the 7.
        for (int i = c.adds; i > 0; --i) {
            ASSERT_TRUE(sum && sum->Is(VAddU32)) << PrintMc(p.func);
            EXPECT_EQ(sum->Src(0), i == c.adds && c.immOffset ? McValue(c.immOffset) : c.scalarOffset);
            sum = sum->SrcDef(1);
        }
        // The address is reached through a move even when there is nothing to add.
        ASSERT_TRUE(sum && sum->Is(VMovB32)) << PrintMc(p.func);
        EXPECT_EQ(sum->Src(0), x);
    }
}

TEST(BufferStoreRangeMasks, ComparesTheIndex) {
    StoreProgram p;
    const McValue index = p.Input();
    const McValue offset = p.Input();
    const McValue pair = p.b.Merge({index, offset});
    const McValue loaded = p.Input(McDst::Vector(8));
    // The immediate offset of 16 must not show up in the compare, which takes the bare index.
    McBufferInst& alone = p.Store(BufferStoreDword, index, 0, 16, true, false);
    McBufferInst& merged = p.Store(BufferStoreDword, pair, 0, 0, true, true);
    McBufferInst& other = p.Store(BufferStoreDword, loaded, 0, 0, true, true);
    EXPECT_TRUE(AddBufferStoreRangeMasks(p.func));
    EXPECT_EQ(VerifyMc(p.func), "");
    // The index is the low dword of a two-part address. Where a merge built the pair, the compare
    // reads the merged-in value itself; a pair from elsewhere is read by its low half.
    const McValue expected[] = {index, index, loaded.Lo()};
    int i = 0;
    for (const McBufferInst* store : {&alone, &merged, &other}) {
        const McInst* compare = p.Compare(*store);
        ASSERT_TRUE(compare) << PrintMc(p.func);
        EXPECT_EQ(compare->Src(1), expected[i++]) << PrintMc(p.func);
        // Each store has its own compare, directly before it.
        EXPECT_EQ(store->Prev(), compare);
    }
}

}  // namespace
}  // namespace yub::sc
