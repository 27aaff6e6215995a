// What the memory and byte patterns share: the buffer fields a replacement takes over, the units of data-share offsets,
// source slices, contiguous masks and byte-permute selectors.

#include <gtest/gtest.h>

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Exercises the helpers shared by the memory and byte patterns directly, on hand-built
// instructions and without running the peephole pass. Each test fills its own test::McProgram,
// calls the helpers, and reads back fields, source slices or returned codes. Several helpers
// change the instructions handed to them in place, so the checks after a call describe its effect
// on those same objects, and a second call on them starts from what the first one left.
TEST(MemoryServicesTest, BufferFieldsTravelWithOrWithoutTheAddressing) {
    test::McProgram p;
    auto* from = p.Create(BufferStoreDword)->As<McBufferInst>();
    from->offset = 100;
    from->glc = from->slc = from->tfe = from->privateAccess = from->boundsCheck = true;
    from->indexEnable = true;
    from->offsetEnable = false;
    from->stride = 16;
    from->atomicOp = McAtomicOp::Add;
    from->order = MemoryOrder::Acquire;
    from->scope = MemoryScope::Device;
    from->flags.Set(McFlag::SkipsNullResource);
    // Covers the fields that all three copies must carry. The offset, the enable bits, addr64 and
    // lds are left out, because what becomes of them depends on which copy is used; the blocks
    // below check them one by one.
    const auto carried = [&](const McBufferInst& to) {
        return to.glc && to.slc && to.tfe && to.privateAccess && to.boundsCheck && to.stride == 16 &&
               to.atomicOp == McAtomicOp::Add && to.order == MemoryOrder::Acquire && to.scope == MemoryScope::Device &&
               to.Has(McFlag::SkipsNullResource);
    };

    auto* whole = p.Create(BufferStoreDword)->As<McBufferInst>();
    CopyBufferFields(*from, *whole);
    EXPECT_TRUE(carried(*whole));
    EXPECT_EQ(whole->offset, 100u);
    EXPECT_TRUE(whole->indexEnable);
    EXPECT_FALSE(whole->offsetEnable);

    auto* kept = p.Create(BufferStoreDword)->As<McBufferInst>();
    // Set on the target alone, so it survives only if the copy leaves the addressing be. The
    // enable bits work the same way: from has indexEnable on and offsetEnable off, the reverse of
    // what is expected of kept.
    kept->addr64 = true;
    CopyBufferFieldsKeepAddressing(*from, *kept);
    EXPECT_TRUE(carried(*kept));
    EXPECT_TRUE(kept->addr64 && kept->offsetEnable && !kept->indexEnable);

    // The offset takes the low 32 bits of the change, with wrap-around.
    auto* moved = p.Create(BufferLoadDword)->As<McBufferLoadInst>();
    moved->lds = true;
    CopyBufferFieldsAddOffset(*from, *moved, -100);
    EXPECT_EQ(moved->offset, 0u);
    EXPECT_TRUE(carried(*moved));
    EXPECT_TRUE(moved->lds && moved->offsetEnable);
    // The sum starts from the offset of from, not from the 0 that the previous call left in moved:
    // 100 plus the low 32 bits of 2^32 + 5 gives 105, where accumulating would give 5.
    CopyBufferFieldsAddOffset(*from, *moved, (int64_t{1} << 32) + 5);
    EXPECT_EQ(moved->offset, 105u);
}

TEST(MemoryServicesTest, OffsetUnitsOfTheDataShareForms) {
    test::McProgram p;
    // The codes act as shifts: 2 scales an offset by 4 bytes and 3 by 8, and the st64 forms add 6
    // for their stride of 64 elements, so 8 stands for 256 bytes and 9 for 512. DsWrxchg2RtnB32
    // gives 0 here but 2 from LdsPairUnitCode below, so the two functions cannot stand in for each
    // other.
    const std::pair<McOp, uint32_t> sizes[] = {{DsRead2st64B32, 8}, {DsWrite2st64B64, 9}, {DsRead2B32, 2},
                                               {DsWriteB32, 2},     {DsReadB64, 3},       {DsWrite2B64, 3},
                                               {DsReadU16, 1},      {DsWriteB8, 0},       {DsWrxchg2RtnB32, 0},
                                               {DsSwizzleB32, 0},   {VAddU32, 0}};
    for (const auto& [opcode, code] : sizes) {
        EXPECT_EQ(LdsAccessSizeCode(*p.Create(opcode)), code) << OpInfo(opcode).mnemonic;
    }
    // The exchange pairs count their offsets in elements, as the simulated hardware does.
    EXPECT_EQ(LdsPairUnitCode(*p.Create(DsWrxchg2RtnB32)), 2u);
    EXPECT_EQ(LdsPairUnitCode(*p.Create(DsWrxchg2RtnB64)), 3u);
    EXPECT_EQ(LdsPairUnitCode(*p.Create(DsWrxchg2st64RtnB32)), 8u);
    EXPECT_EQ(LdsPairUnitCode(*p.Create(DsWrxchg2st64RtnB64)), 9u);
    EXPECT_EQ(LdsPairUnitCode(*p.Create(DsWrite2B32)), 2u);
}

TEST(MemoryServicesTest, SlicesAdvanceAndContinue) {
    test::McProgram p;
    const McValue wide = p.Input(McDst::Vector(8));
    McInst* a = p.b.EmitInst(VMovB32, {McDst::Vector()}, {wide.Dword(0)});
    McInst* b = p.b.EmitInst(VAddU32, {McDst::Vector()}, {wide.Dword(0), wide.Dword(1)});
    // The index picks the source of b that is compared. Source 1 reads dword 1, right after the
    // dword 0 that a reads; source 0 reads dword 0 again, which is a repeat and not a
    // continuation.
    EXPECT_TRUE(McInst::SrcSliceFollows(*a, *b, 1));
    EXPECT_FALSE(McInst::SrcSliceFollows(*a, *b, 0));
    b->AdvanceSrcBytes(0, 4);
    EXPECT_EQ(b->GetSrcByteOffset(0), 4u);
    EXPECT_EQ(b->GetSrcAccessSize(0), 4u);
    McInst* c = p.b.EmitInst(VMovB64, {McDst::Vector(8)}, {McValue::Imm64(0x1122334455667788)});
    // A constant has no register slice to move, so advancing it drops its low bytes: the upper
    // dword 0x11223344 remains, and the operand shrinks from 8 bytes to 4.
    c->AdvanceSrcBytes(0, 4);
    ASSERT_TRUE(c->SrcIsImm(0));
    EXPECT_EQ(c->SrcImm64(0), 0x11223344u);
    EXPECT_EQ(c->GetSrc(0)->size, 4u);
}

// Taking a data-share pair apart: the readers of its two dwords, the offsets as constants (the second only where it
// is not 0), and the narrowed destination with the read that follows it.
TEST(MemoryServicesTest, APairTakenApartHandsOnItsSlicesOffsetsAndSize) {
    for (const uint32_t offset1 : {3u, 0u}) {
        test::McProgram p;
        const McValue wide = p.Input(McDst::Vector(16));
        const McValue address = p.Input();
        McInst* pair = p.b.EmitInst(DsRead2B32, {McDst::Vector(8)}, {address});
        // Starts the pair's source in the middle of the wide register. The two dwords then lie at
        // bytes 8 and 12, so a split that counted from the start of the register would be caught.
        pair->SetSrcSlice(0, wide.operand, 8, 8);
        pair->As<McDsInst>()->offset0 = 5;
        pair->As<McDsInst>()->offset1 = offset1;
        McInst* first = p.b.EmitInst(VMovB32, {McDst::Vector()}, {wide.Dword(0)});
        McInst* second = p.b.EmitInst(VMovB32, {McDst::Vector()}, {wide.Dword(0)});
        // The 99 is a placeholder that shows whether the split wrote the constant. With offset1 at
        // 0 it must still be there afterwards, while the reader of offset0 gets its 5 in both
        // rounds.
        McInst* takesOffset1 = p.b.EmitInst(VAddU32, {McDst::Vector()}, {address, 99u});
        McInst* takesOffset0 = p.b.EmitInst(VAddU32, {McDst::Vector()}, {address, 99u});
        McInst* narrowed = p.b.EmitInst(VMovB64, {McDst::Vector(8)}, {wide.Slice(0, 8)});
        McInst* narrowFrom = p.b.EmitInst(VMovB32, {McDst::Vector(4)}, {wide.Slice(0, 8)});
        PatternSplitLdsPair(*pair, first, second, takesOffset1, *takesOffset0, *narrowed, *narrowFrom);
        EXPECT_EQ(first->GetSrcByteOffset(0), 8u);
        EXPECT_EQ(first->GetSrcAccessSize(0), 4u);
        EXPECT_EQ(second->GetSrcByteOffset(0), 12u);
        EXPECT_EQ(second->GetSrcAccessSize(0), 4u);
        EXPECT_EQ(takesOffset1->SrcImm(1), offset1 != 0 ? offset1 : 99u);
        EXPECT_EQ(takesOffset0->SrcImm(1), 5u);
        EXPECT_EQ(narrowed->GetDst(0)->size, 4u);
        EXPECT_EQ(narrowFrom->GetSrcAccessSize(0), 4u);
        // The optional ones may be missing.
        PatternSplitLdsPair(*pair, nullptr, nullptr, nullptr, *takesOffset0, *narrowed, *narrowFrom);
    }

    // The second form narrows the pair's own read and moves the other reader a dword on.
    test::McProgram p;
    const McValue wide = p.Input(McDst::Vector(16));
    McInst* pair = p.b.EmitInst(DsWrite2B32, {}, {p.Input(), wide.Slice(0, 8)});
    // The pair now reads bytes 4 to 11 through source 0, the same slice that second takes below.
    // After the split the pair keeps the dword at 4 and second reads the one at 8.
    pair->SetSrcSlice(0, wide.operand, 4, 8);
    McInst* second = p.b.EmitInst(VMovB32, {McDst::Vector()}, {wide.Slice(4, 8)});
    McInst* takesConstant = p.b.EmitInst(VAddU32, {McDst::Vector()}, {wide.Dword(0), 0u});
    McInst* narrowed = p.b.EmitInst(VMovB64, {McDst::Vector(8)}, {wide.Slice(0, 8)});
    McInst* narrowFrom = p.b.EmitInst(VMovB32, {McDst::Vector(4)}, {wide.Slice(0, 8)});
    // The constant needs more than 32 bits, so a helper that cut it to a dword would leave
    // 0x23456789 and fail the check through SrcImm64.
    PatternSplitLdsPairB(*pair, second, takesConstant, 0x123456789, *narrowed, *narrowFrom);
    EXPECT_EQ(pair->GetSrcByteOffset(0), 4u);
    EXPECT_EQ(pair->GetSrcAccessSize(0), 4u);
    EXPECT_EQ(second->GetSrcByteOffset(0), 8u);
    EXPECT_EQ(second->GetSrcAccessSize(0), 4u);
    EXPECT_EQ(takesConstant->SrcImm64(1), 0x123456789u);
    EXPECT_EQ(narrowed->GetDst(0)->size, 4u);
    EXPECT_EQ(narrowFrom->GetSrcAccessSize(0), 4u);
    PatternSplitLdsPairB(*pair, nullptr, nullptr, 0, *narrowed, *narrowFrom);
}

TEST(MemoryServicesTest, ContiguousMasks) {
    struct Case {
        uint32_t low, high;
        bool contiguous;
        uint32_t shift, width;
    };
    // The two words form one 64-bit mask with low at the bottom. {0x80000000, 1} sets bits 31 and
    // 32, a run across the word boundary with shift 31 and width 2. An empty mask does not count
    // as contiguous, nor does one with a hole.
    const Case cases[] = {
        {0xFF00, 0, true, 8, 8},       {0xFFFFFFFF, 0xFFFFFFFF, true, 0, 64}, {0, 0, false, 0, 0},
        {0xFF00FF, 0, false, 0, 0},    {0x80000000, 1, true, 31, 2},          {0, 0x80000000, true, 63, 1},
        {0xFFFF0000, 0, true, 16, 16},
    };
    for (const Case& c : cases) {
        // Neither number occurs as an expected result, so outputs left unwritten would show. They
        // are compared only for contiguous masks; nothing here relies on their values after a
        // false return.
        uint32_t shift = 99, width = 99;
        EXPECT_EQ(IsContiguousMask64(c.low, c.high, &shift, &width), c.contiguous) << std::hex << c.low;
        if (c.contiguous) {
            EXPECT_EQ(shift, c.shift);
            EXPECT_EQ(width, c.width);
        }
    }
}

// The arguments are shift and width of the first source's field, then of the second's. In a
// selector, 4 to 7 name bytes of the first source, 0 to 3 bytes of the second, and 0x0C gives a
// zero byte; the lowest selector byte describes the lowest result byte. Fields keep their
// position, so byte 2 of the second source appears as 02 in selector byte 2.
TEST(MemoryServicesTest, PermuteSelectorsForByteAndHalfFields) {
    // Byte 0 from the first source, byte 2 from the second, zeros elsewhere.
    EXPECT_EQ(PermSelectorForMasks(0, 8, 16, 8), 0x0C020C04u);
    // A half-word from the first source at 16, a byte of the second at 0.
    EXPECT_EQ(PermSelectorForMasks(16, 16, 0, 8), 0x07060C00u);
    // A half-word of the second at 0, a byte of the first at 24.
    EXPECT_EQ(PermSelectorForMasks(24, 8, 0, 16), 0x070C0100u);
}

}  // namespace
}  // namespace yub::sc
