/*
 * Runs the merging pass over small hand-built blocks and checks which loads and stores it joins
 * into wider ones. Accesses builds the buffer cases: Load and Store append accesses that agree in
 * address, resource and scalar offset unless told otherwise, and Store hands a token from one
 * store to the next, so the order of calls is the order of the chain. A case then runs the pass
 * once and counts instructions by opcode or follows the operands of the wide access. Where a case
 * also calls VerifyMc, an empty string means that the function is still well formed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/access/access_merging.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

const McDst kUavToken = McDst::Fixed(McOperandKind::UavToken, 3, 16);

// Buffer accesses of one block through one address, resource and scalar offset.
struct Accesses {
    explicit Accesses(uint32_t generation = 15) : p(generation) {}

    // A set `through` replaces the shared address; the default is an empty value, which tests
    // false and selects `address`.
    McInst* Load(McOp op, uint32_t offset, const McValue& through = {}) {
        // Source 0 is the address, 1 the scalar offset and 2 the resource. The tests that alter a
        // single source rely on these indices.
        McInst* load = p.b.EmitInst(op, {McDst::Vector()}, {through ? through : address, 0u, resource});
        load->As<McBufferInst>()->offset = offset;
        // The mark goes on the add that reads the result, not on the load, so a load counts as
        // needed only through its reader.
        p.func.MarkInst(p.b.AddF32(McValue(load), 1.0f).Def());
        return load;
    }
    // `bytes` must match the width that `op` writes, such as 8 for BufferStoreDwordx2, since
    // nothing here derives one from the other.
    McInst* Store(McOp op, uint32_t offset, uint32_t bytes, const McValue& through = {}) {
        const McValue data = p.Input(McDst::Vector(bytes));
        // The data is source 2 here, which moves the resource to 3 and puts the token at 4, unlike
        // in a load.
        McInst* store = p.b.EmitInst(op, {kUavToken}, {through ? through : address, 0u, data, resource, token});
        store->As<McBufferInst>()->offset = offset;
        p.func.MarkInst(store);
        // The next store reads the token defined here. A test that needs the token from before a
        // store must copy it first.
        token = McValue(store);
        return store;
    }
    uint32_t Run() { return p.compiler.GetPassArena().New<StoreTrackerPass>(p.compiler)->Run(); }
    // Sees only what stands in the body at the time of the call, in block order: after Run the
    // wide accesses are found and merged members are not.
    std::vector<McInst*> All(McOp opcode) const {
        std::vector<McInst*> found;
        for (McInst* inst : p.body->Insts()) {
            if (inst->Is(opcode)) {
                found.push_back(inst);
            }
        }
        return found;
    }
    uint32_t Offset(const McInst* inst) const { return inst->As<McBufferInst>()->offset; }

    // Must stay the first member: the initialisers below call p.Input, and members are initialised
    // in the order of their declaration.
    test::McProgram p;
    McValue address = p.Input();
    McValue other = p.Input();
    McValue resource = p.Input(McDst::Scalar(16));
    McValue token = p.Input(kUavToken);
};

// Contiguous members form runs that shrink to 16 bytes, and a member starts at a multiple of its own size.
TEST(AccessMerging, LoadRunsFollowOffsetsSizesAndLimits) {
    struct Case {
        std::vector<std::pair<McOp, uint32_t>> loads;
        std::vector<std::pair<McOp, uint32_t>> wide;  // Opcode and offset of each wide load.
        uint32_t left;                                // Loads of the original ones that stay.
    };
    using enum McOp;
    // Five dwords make 20 bytes, so the run shrinks to the first four and the load at 16 stays. A
    // pair at 8 after a dword at 4 would begin at byte 4 of the wide result, which is no multiple
    // of its 8 bytes, so both stay. A gap, as between 0 and 8, gives no run, and neither do two
    // loads of the same offset.
    const Case kCases[] = {
        {{{BufferLoadDword, 0}, {BufferLoadDword, 4}, {BufferLoadDword, 8}, {BufferLoadDword, 12}},
         {{BufferLoadDwordx4, 0}},
         0},
        {{{BufferLoadDword, 8}, {BufferLoadDword, 0}, {BufferLoadDword, 4}}, {{BufferLoadDwordx3, 0}}, 0},
        {{{BufferLoadDword, 0},
          {BufferLoadDword, 4},
          {BufferLoadDword, 8},
          {BufferLoadDword, 12},
          {BufferLoadDword, 16}},
         {{BufferLoadDwordx4, 0}},
         1},
        {{{BufferLoadDword, 4}, {BufferLoadDwordx2, 8}}, {}, 2},
        {{{BufferLoadDword, 0}, {BufferLoadDword, 8}}, {}, 2},
        {{{BufferLoadDword, 0}, {BufferLoadDword, 0}}, {}, 2},
        {{{BufferLoadDwordx2, 0}, {BufferLoadDwordx2, 8}, {BufferLoadDwordx2, 16}}, {{BufferLoadDwordx4, 0}}, 1},
    };
    for (size_t n = 0; n < std::size(kCases); ++n) {
        const Case& c = kCases[n];
        Accesses a;
        std::vector<McInst*> loads;
        for (auto [op, offset] : c.loads) {
            loads.push_back(a.Load(op, offset));
        }
        a.Run();
        uint32_t left = 0;
        for (McInst* load : loads) {
            // A merged member is taken out of its block, so a null Block() tells it from a load
            // that stayed.
            left += load->Block() != nullptr;
        }
        EXPECT_EQ(left, c.left) << n;
        for (auto [op, offset] : c.wide) {
            const std::vector<McInst*> wide = a.All(op);
            ASSERT_EQ(wide.size(), 1u) << n;
            EXPECT_EQ(a.Offset(wide[0]), offset) << n;
            // The wide load is unmarked like the loads it replaces; the mark remains with the
            // readers.
            EXPECT_FALSE(a.p.func.IsMarked(wide[0])) << n;
        }
        EXPECT_EQ(VerifyMc(a.p.func), "") << n << "\n" << PrintMc(*a.p.body);
    }
}

// Members merge only while the last of a run stands at most 16 instructions from the first.
TEST(AccessMerging, LoadsFarApartInTheBlockStayApart) {
    // Load also appends the add that reads its result. With 14 fillers the first load is at
    // position 0, its add at 1, the fillers at 2 to 15 and the second load at 16, just within the
    // limit; a fifteenth filler moves it to 17.
    for (const auto& [fillers, merged] : {std::pair{14u, true}, {15u, false}}) {
        Accesses a;
        a.Load(McOp::BufferLoadDword, 0);
        for (uint32_t k = 0; k < fillers; ++k) {
            a.p.func.MarkInst(a.p.b.AddF32(a.other, 1.0f).Def());
        }
        a.Load(McOp::BufferLoadDword, 4);
        a.Run();
        EXPECT_EQ(a.All(McOp::BufferLoadDwordx2).size(), merged ? 1u : 0u) << fillers;
        EXPECT_EQ(a.All(McOp::BufferLoadDword).size(), merged ? 0u : 2u) << fillers;
    }
}

// The wide load stands at the earliest member; each reader reads its own bytes of it through a merge.
TEST(AccessMerging, ReadersOfAMergedLoadReadTheirSliceOfTheWideResult) {
    Accesses a;
    McInst* first = a.Load(McOp::BufferLoadDword, 0);
    McInst* second = a.Load(McOp::BufferLoadDword, 4);
    // Fetched before the pass runs, because the operand outlives its load: its readers keep it,
    // and its `def` then leads to the merge that replaces the load.
    McOperand* secondResult = second->GetDst();
    EXPECT_EQ(a.Run(), 1u);
    const std::vector<McInst*> wide = a.All(McOp::BufferLoadDwordx2);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_FALSE(first->Block());
    EXPECT_EQ(a.p.body->FirstInst(), wide[0]);
    McInst* merge = secondResult->def;
    ASSERT_TRUE(merge && merge->Is(McOp::Merge));
    EXPECT_EQ(merge->GetSrc(0), wide[0]->GetDst());
    // The slice starts at the member's offset less that of the run, 4 - 0, and covers the 4 bytes
    // that the member loaded.
    EXPECT_EQ(merge->GetSrcByteOffset(0), 4u);
    EXPECT_EQ(merge->GetSrcAccessSize(0), 4u);
    EXPECT_EQ(VerifyMc(a.p.func), "");
}

// What lies between the members decides what may merge: a store closes the loads, a load, fence, barrier or atomic
// the stores; arithmetic closes nothing.
TEST(AccessMerging, OrderWithOtherMemoryAccessesIsKept) {
    struct Case {
        const char* name;
        bool loads;  // Four loads, else two stores.
        McOp between;
        // For loads, a closed run shows as two Dwordx2, one on each side of the separator, and an
        // open one as a single Dwordx4. For stores it is no Dwordx2 or one.
        uint32_t wideCount;
        McOp wide;
    };
    using enum McOp;
    constexpr Case kCases[] = {
        {"store between loads", true, BufferStoreDword, 2, BufferLoadDwordx2},
        {"arithmetic between loads", true, VAddF32, 1, BufferLoadDwordx4},
        {"barrier between loads", true, SBarrier, 2, BufferLoadDwordx2},
        {"fence between stores", false, Fence, 0, BufferStoreDwordx2},
        {"lds read between stores", false, DsReadB32, 0, BufferStoreDwordx2},
        {"atomic between stores", false, BufferAtomicCmpswap, 0, BufferStoreDwordx2},
        {"arithmetic between stores", false, VAddF32, 1, BufferStoreDwordx2},
        {"store through another address", false, BufferStoreDwordx4, 0, BufferStoreDwordx2},
    };
    for (const Case& c : kCases) {
        Accesses a;
        // Called between the accesses, so that a store or atomic emitted here reads the token of
        // that moment and replaces it for the store that follows.
        const auto between = [&] {
            switch (c.between) {
            // Bytes 64 to 67 lie clear of the loaded bytes 0 to 15, and the store closes the loads
            // all the same.
            case BufferStoreDword: a.Store(BufferStoreDword, 64, 4); break;
            // BufferStoreDwordx4 only selects this case. What is emitted is a store of one dword
            // at offset 4, the same offset as the last store but through another address.
            case BufferStoreDwordx4: a.Store(BufferStoreDword, 4, 4, a.other); break;
            case VAddF32: a.p.func.MarkInst(a.p.b.AddF32(a.address, 1.0f).Def()); break;
            case DsReadB32:
                a.p.func.MarkInst(a.p.b.EmitInst(DsReadB32, {McDst::Vector()},
                                                 {a.address, a.p.Input(McDst::Fixed(McOperandKind::LdsToken)),
                                                  a.p.Input(McDst::Fixed(McOperandKind::M0))}));
                break;
            case BufferAtomicCmpswap: {
                McInst* atomic =
                    a.p.b.EmitInst(BufferAtomicCmpswap, {kUavToken}, {a.other, 0u, a.p.Input(), a.resource, a.token});
                // The atomic joins the chain as Store does: without this the second store would
                // read the token of the first and bypass the atomic.
                a.token = McValue(atomic);
                a.p.func.MarkInst(atomic);
                break;
            }
            // SBarrier and Fence arrive here; they are emitted without results or sources.
            default: a.p.func.MarkInst(a.p.b.EmitInst(c.between, {}, {}));
            }
        };
        if (c.loads) {
            a.Load(BufferLoadDword, 0);
            a.Load(BufferLoadDword, 4);
            between();
            a.Load(BufferLoadDword, 8);
            a.Load(BufferLoadDword, 12);
        } else {
            a.Store(BufferStoreDword, 0, 4);
            between();
            a.Store(BufferStoreDword, 4, 4);
        }
        a.Run();
        EXPECT_EQ(a.All(c.wide).size(), c.wideCount) << c.name;
        EXPECT_EQ(VerifyMc(a.p.func), "") << c.name << "\n" << PrintMc(*a.p.body);
    }
}

// A store run is written at its latest member, from a merge of the data in offset order, and takes the token chain
// over: it reads what flowed into the earliest member and defines what the latest did.
TEST(AccessMerging, AStoreRunIsWrittenAtItsLatestMember) {
    Accesses a;
    const McValue before = a.token;
    // The higher offset is written first, so that program order and offset order differ: `low` is
    // the latest member and gives the place and the token, yet its data comes first in the merge.
    McInst* high = a.Store(McOp::BufferStoreDword, 4, 4);
    McInst* low = a.Store(McOp::BufferStoreDword, 0, 4);
    const McOperand* highData = high->GetSrc(2);
    const McOperand* lowData = low->GetSrc(2);
    McOperand* lastToken = low->GetDst();
    McInst* reader = a.Load(McOp::BufferLoadDword, 0);
    // Makes the load a reader of the last token, which the wide store must therefore go on
    // defining.
    reader->AppendSrc(McValue(lastToken));
    EXPECT_EQ(a.Run(), 1u);
    const std::vector<McInst*> wide = a.All(McOp::BufferStoreDwordx2);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(a.Offset(wide[0]), 0u);
    EXPECT_TRUE(a.p.func.IsMarked(wide[0]));
    EXPECT_EQ(wide[0]->GetDst(), lastToken);
    EXPECT_EQ(wide[0]->GetSrc(4), before.operand);
    const McInst* data = wide[0]->SrcDef(2);
    ASSERT_TRUE(data && data->Is(McOp::Merge) && data->NumSrcs() == 2);
    EXPECT_EQ(data->GetSrc(0), lowData);
    EXPECT_EQ(data->GetSrc(1), highData);
    // `low` was the store right before `reader`, so this shows that the wide store took its place.
    EXPECT_EQ(wide[0]->Next(), reader);
    EXPECT_EQ(VerifyMc(a.p.func), "") << PrintMc(*a.p.body);
}

// A member written between the run's members over bytes of the run keeps the run apart; the chain of the stores
// that stay runs through it.
TEST(AccessMerging, AStoreRunDoesNotPassAnOverlappingMember) {
    Accesses a;
    // The dwords at 4 and 8 are contiguous, but the pair between them writes bytes 0 to 7. A run
    // written at its latest member would carry the older data of bytes 4 to 7 past the pair and
    // overwrite the newer.
    a.Store(McOp::BufferStoreDword, 4, 4);
    McInst* wide = a.Store(McOp::BufferStoreDwordx2, 0, 8);
    a.Store(McOp::BufferStoreDword, 8, 4);
    a.Run();
    EXPECT_TRUE(a.All(McOp::BufferStoreDwordx2).size() == 1 && wide->Block());
    EXPECT_EQ(a.All(McOp::BufferStoreDword).size(), 2u);

    Accesses b;
    const McValue before = b.token;
    McInst* first = b.Store(McOp::BufferStoreDword, 0, 4);
    // Bytes 32 to 35 touch nothing of the run at 0 to 7, so the first store may move down past
    // this one.
    McInst* apart = b.Store(McOp::BufferStoreDword, 32, 4);
    b.Store(McOp::BufferStoreDword, 4, 4);
    b.Run();
    const std::vector<McInst*> merged = b.All(McOp::BufferStoreDwordx2);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_FALSE(first->Block());
    // With the first store gone from the chain, this one reads what the first had read, and the
    // wide store, now behind it, reads the token defined here.
    EXPECT_EQ(apart->GetSrc(4), before.operand);
    EXPECT_EQ(merged[0]->GetSrc(4), apart->GetDst());
    EXPECT_EQ(VerifyMc(b.p.func), "") << PrintMc(*b.p.body);
}

// Accesses with an order, of scratch, or volatile ones, join nothing.
TEST(AccessMerging, OrderedAndVolatileAccessesStayAlone) {
    // Only the second load is altered: one such member is enough to keep a pair apart that would
    // otherwise merge.
    for (int variant = 0; variant < 4; ++variant) {
        Accesses a;
        a.Load(McOp::BufferLoadDword, 0);
        McInst* second = a.Load(McOp::BufferLoadDword, 4);
        switch (variant) {
        case 0: second->flags.Set(McFlag::Volatile); break;
        case 1: second->As<McBufferInst>()->order = MemoryOrder::Acquire; break;
        case 2: second->As<McBufferInst>()->glc = true; break;
        default: second->As<McBufferInst>()->privateAccess = true;
        }
        EXPECT_EQ(a.Run(), 0u) << variant;
        EXPECT_TRUE(second->Block()) << variant;
    }
}

// Scalar loads of one base merge up to the register limit, and one with a register offset stays out of every run.
// A load joins a tracker only when it agrees with the tracker's first load in everything but the offset.
TEST(AccessMerging, LoadsMergeOnlyWhenTheirAddressingAgrees) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the fixture is passed
        // in. `second` is the load at offset 4, edited before the pass runs.
        void (*change)(Accesses&, McInst& second);
        bool merged;
    };
    // The first case changes nothing and shows that the pair merges as built, so each later case
    // stays apart because of its single change.
    const Case kCases[] = {
        {"Agreeing", [](Accesses&, McInst&) {}, true},
        {"PrivateAccess", [](Accesses&, McInst& second) { second.As<McBufferInst>()->privateAccess = true; }, false},
        {"PartOfTheAddressRead", [](Accesses&, McInst& second) { second.SetSrcAccessSize(0, 2); }, false},
        {"AnotherAddress", [](Accesses& a, McInst& second) { second.SetSrc(0, a.other.operand); }, false},
        {"AnotherResource", [](Accesses& a, McInst& second) { second.SetSrc(2, a.p.Input(McDst::Scalar(16)).operand); },
         false},
        {"AnotherScalarOffset", [](Accesses&, McInst& second) { second.SetSrcImm(1, 4); }, false},
        {"AnIndex", [](Accesses&, McInst& second) { second.As<McBufferInst>()->indexEnable = true; }, false},
        {"A64BitAddress", [](Accesses&, McInst& second) { second.As<McBufferInst>()->addr64 = true; }, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Accesses a;
        a.Load(McOp::BufferLoadDword, 0);
        c.change(a, *a.Load(McOp::BufferLoadDword, 4));
        a.Run();
        EXPECT_EQ(a.All(McOp::BufferLoadDwordx2).size(), c.merged ? 1u : 0u) << PrintMc(*a.p.body);
        EXPECT_EQ(a.All(McOp::BufferLoadDword).size(), c.merged ? 0u : 2u);
    }
}

// Equal register numbers are not one address: a hardware register written between two loads holds another value.
TEST(AccessMerging, LoadsThroughARegisterWrittenBetweenThemStayApart) {
    Accesses a;
    const McDst v1 = McDst::Fixed(McOperandKind::VectorReg, 1, 4);
    a.Load(McOp::BufferLoadDword, 0, a.p.Input(v1));
    // A wide load would stand at the first load, ahead of this write, and would fetch the bytes at
    // offset 4 through the old address.
    McInst* rewrite = a.p.b.EmitInst(McOp::VAddU32, {v1}, {a.other, 16u});
    a.Load(McOp::BufferLoadDword, 4, McValue(rewrite));
    a.Run();
    EXPECT_EQ(a.All(McOp::BufferLoadDwordx2).size(), 0u) << PrintMc(*a.p.body);
    EXPECT_EQ(a.All(McOp::BufferLoadDword).size(), 2u);
}

// A store is recorded with the bytes of its data, and the wide store writes the data of its members in order.
TEST(AccessMerging, StoresAreRecordedWithTheBytesOfTheirData) {
    Accesses a;
    // The pair ends at byte 8, where the next store begins. Recorded as 4 bytes it would seem to
    // leave a gap, and nothing would merge.
    McInst* pair = a.Store(McOp::BufferStoreDwordx2, 0, 8);
    McInst* last = a.Store(McOp::BufferStoreDword, 8, 4);
    a.Run();
    const std::vector<McInst*> wide = a.All(McOp::BufferStoreDwordx3);
    ASSERT_EQ(wide.size(), 1u) << PrintMc(*a.p.body);
    EXPECT_FALSE(pair->Block());
    EXPECT_FALSE(last->Block());
    EXPECT_EQ(a.Offset(wide[0]), 0u);
    // 8 bytes of the pair and 4 of the last store.
    EXPECT_EQ(wide[0]->GetSrcAccessSize(2), 12u);
    EXPECT_EQ(wide[0]->GetSrc(3), a.resource.operand);
    EXPECT_EQ(VerifyMc(a.p.func), "") << PrintMc(*a.p.body);
}

// Three loads of 8 bytes at 0, 8 and 16 cover 24 bytes, which is no power of two: the first two
// become one load of 16 bytes and the third stays. The load whose offset is in a register has no
// known place among them and stays too.
TEST(AccessMerging, ScalarLoadsMergeToPowersOfTwo) {
    test::McProgram p;
    const McValue base = p.Input(McDst::Scalar(8));
    const McValue offset = p.Input(McDst::Scalar());
    std::vector<McInst*> loads;
    for (uint32_t at : {0u, 8u, 16u}) {
        loads.push_back(p.b.EmitInst(McOp::SLoadDwordx, {McDst::Scalar(8)}, {base, at, 0u}));
        p.func.MarkInst(p.b.EmitInst(McOp::SAddU32, {McDst::Scalar()}, {McValue(loads.back()), 1u}));
    }
    McInst* byRegister = p.b.EmitInst(McOp::SLoadDwordx, {McDst::Scalar(8)}, {base, offset, 0u});
    p.func.MarkInst(p.b.EmitInst(McOp::SAddU32, {McDst::Scalar()}, {McValue(byRegister), 1u}));
    p.compiler.GetPassArena().New<StoreTrackerPass>(p.compiler)->Run();
    std::vector<const McInst*> wide;
    for (const McInst* inst : p.body->Insts()) {
        // Scalar loads of different widths share this opcode, so the size of the result is what
        // identifies the merged one.
        if (inst->Is(McOp::SLoadDwordx) && inst->GetDst()->size == 16) {
            wide.push_back(inst);
        }
    }
    ASSERT_EQ(wide.size(), 1u) << PrintMc(*p.body);
    EXPECT_EQ(wide[0]->SrcImm(1), 0u);
    EXPECT_TRUE(loads[2]->Block() && byRegister->Block());
    EXPECT_EQ(VerifyMc(p.func), "") << PrintMc(*p.body);
}

}  // namespace
}  // namespace yub::sc
