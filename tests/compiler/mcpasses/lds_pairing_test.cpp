#include <gtest/gtest.h>

#include <set>

#include "compiler/containers/keyed_multimap.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/lds_pairing.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// Builds short sequences of LDS reads and writes, runs PairLdsAccesses over them and checks which
// ones merged and into what. LdsAccesses supplies the shared base address, data, token and M0 and
// emits accesses at constant distances from the base. Order between accesses is expressed by the
// token that each one takes, so a test chains them by passing an earlier write as the state of a
// later one. Reads merge into the first instruction, writes into the second.
const McDst kLdsToken = McDst::Fixed(McOperandKind::LdsToken);

struct LdsAccesses {
    explicit LdsAccesses(uint32_t generation = 15) : p(generation) {}

    // A zero constant gives the base itself and no add, which matters where a test counts VAddU32.
    McValue Address(uint32_t constant) { return constant ? p.b.AddU32(base, constant) : base; }
    McInst* Read(uint32_t constant) {
        McInst* read = p.b.EmitInst(McOp::DsReadB32, {McDst::Vector()}, {Address(constant), token, m0});
        // The marked instruction is an add that uses the result, so the read itself has a user
        // that must survive the pairing.
        p.func.MarkInst(p.b.AddF32(McValue(read), 1.0f).Def());
        return read;
    }
    // `state` is the token this write follows: the initial token, or an earlier write to be
    // ordered after. The write is marked itself, as its only result is a token.
    McInst* Write(uint32_t constant, const McValue& state) {
        McInst* write = p.b.EmitInst(McOp::DsWriteB32, {kLdsToken}, {Address(constant), data, state, m0});
        p.func.MarkInst(write);
        return write;
    }
    uint32_t Count(McOp opcode) const {
        uint32_t count = 0;
        for (const McInst* inst : p.body->Insts()) {
            count += inst->Is(opcode);
        }
        return count;
    }

    test::McProgram p;
    // These initializers call p.Input, so p has to be declared before them.
    McValue base = p.Input();
    McValue data = p.Input();
    McValue token = p.Input(kLdsToken);
    McValue m0 = p.Input(McDst::Fixed(McOperandKind::M0));
};

TEST(LdsPairing, TwoReadsOfNearbyAddressesBecomeOnePairedRead) {
    struct Case {
        uint32_t second;
        McOp pair;  // ScOpUnknown for none.
        uint32_t offset1;
    };
    // Offsets count dwords, or 64 dwords in the st64 form, and each has 8 bits. 4 / 4 = 1 fits.
    // 1024 / 4 = 256 does not, but 1024 / 256 = 4 does. 6 is no multiple of 4, and 1024 * 256
    // would need 1024 even in st64 units.
    constexpr Case kCases[] = {
        {4, McOp::DsRead2B32, 1},
        {1024, McOp::DsRead2st64B32, 4},
        {6, McOp::ScOpUnknown, 0},
        {1024 * 256, McOp::ScOpUnknown, 0},
    };
    for (const Case& c : kCases) {
        LdsAccesses lds;
        McInst* first = lds.Read(0);
        McInst* second = lds.Read(c.second);
        EXPECT_EQ(PairLdsAccesses(lds.p.func), c.pair != McOp::ScOpUnknown) << c.second;
        if (c.pair == McOp::ScOpUnknown) {
            EXPECT_TRUE(first->Is(McOp::DsReadB32) && second->Block()) << c.second;
            continue;
        }
        EXPECT_TRUE(first->Is(c.pair)) << c.second;
        EXPECT_EQ(first->As<McDsInst>()->offset0, 0u);
        EXPECT_EQ(first->As<McDsInst>()->offset1, c.offset1);
        // The second read has left its block, and the first was turned into the pair in place.
        EXPECT_FALSE(second->Block());
        EXPECT_EQ(lds.Count(McOp::VMovB32), 2u);
        EXPECT_EQ(VerifyMc(lds.p.func), "");
    }
}

// r + 16 and (r + 8) + 4 share the base r, with constants 16 and 12: the pair reads through the register that already
// holds r + 12, and no add is made for it.
TEST(LdsPairing, AddressesThroughNestedAddsShareTheirBase) {
    LdsAccesses lds;
    const McValue near = lds.p.b.AddU32(lds.p.b.AddU32(lds.base, 8), 4);
    McInst* first = lds.p.b.EmitInst(McOp::DsReadB32, {McDst::Vector()}, {near, lds.token, lds.m0});
    lds.p.func.MarkInst(lds.p.b.AddF32(McValue(first), 1.0f).Def());
    McInst* second = lds.Read(16);
    ASSERT_TRUE(PairLdsAccesses(lds.p.func));
    EXPECT_TRUE(first->Is(McOp::DsRead2B32));
    EXPECT_EQ(first->GetSrc(0), near.operand);
    EXPECT_EQ(first->As<McDsInst>()->offset0, 0u);
    EXPECT_EQ(first->As<McDsInst>()->offset1, 1u);
    EXPECT_FALSE(second->Block());
    // The adds of 8, 4 and 16 made by the test itself. The second offset is (16 - 12) / 4 = 1.
    EXPECT_EQ(lds.Count(McOp::VAddU32), 3u);
    EXPECT_EQ(VerifyMc(lds.p.func), "");
}

// The pair carries the layout records of both accesses: the stage's memory elements that each touches.
TEST(LdsPairing, APairKeepsTheLayoutRecordsOfBothAccesses) {
    for (const bool read : {true, false}) {
        LdsAccesses lds;
        McInst* first = read ? lds.Read(0) : lds.Write(0, lds.token);
        McInst* second = read ? lds.Read(4) : lds.Write(4, McValue(first));
        KeyedMultimap& records = lds.p.compiler.GetLayout().instRecords;
        records.AddRecord(first->Id(), 1, 3, 0, 1);
        records.AddRecord(second->Id(), 1, 5, 0, 1);
        ASSERT_TRUE(PairLdsAccesses(lds.p.func)) << read;
        // The records must be found under the instruction that stays: the first of two reads, but
        // the second of two writes.
        const McInst* kept = read ? first : second;
        ArenaVector<KeyedMultimap::Record> found(lds.p.compiler.GetFunctionArena());
        ASSERT_EQ(records.CollectAll(kept->Id(), found), 2u) << read;
        // A set, so that the order in which the records are collected does not matter.
        std::set<int32_t> elements{found[0].first, found[1].first};
        EXPECT_EQ(elements, (std::set<int32_t>{3, 5})) << read;
    }
}

// Writes pair where the second stands, so nothing may have read what the first left; two writes of one address never
// pair.
TEST(LdsPairing, WritesPairOnlyWhereTheirOrderWithReadsStays) {
    {
        LdsAccesses lds;
        McInst* first = lds.Write(0, lds.token);
        McInst* second = lds.Write(4, McValue(first));
        EXPECT_TRUE(PairLdsAccesses(lds.p.func));
        EXPECT_TRUE(second->Is(McOp::DsWrite2B32));
        EXPECT_EQ(second->GetSrc(1), lds.data.operand);
        EXPECT_EQ(lds.Count(McOp::MemMerge), 1u);
        EXPECT_FALSE(first->Block());
        EXPECT_EQ(VerifyMc(lds.p.func), "");
    }
    {
        LdsAccesses lds;
        McInst* first = lds.Write(0, lds.token);
        // This read takes the first write's token. Pairing at the second write would move the
        // first store past the read, which would then miss its value.
        lds.p.b.EmitInst(McOp::DsReadB32, {McDst::Vector()}, {lds.base, McValue(first), lds.m0});
        lds.Write(4, McValue(first));
        EXPECT_FALSE(PairLdsAccesses(lds.p.func));
    }
    {
        LdsAccesses lds;
        // Both writes go to base + 8, where the later one has to win.
        McInst* first = lds.Write(8, lds.token);
        lds.Write(8, McValue(first));
        EXPECT_FALSE(PairLdsAccesses(lds.p.func));
    }
}

// Where the hardware checks the base before adding the offsets, a register base is paired only once it is known to be
// used with offsets.
TEST(LdsPairing, GenerationsThatCheckTheBaseKeepUnknownBasesApart) {
    // The same two reads pair on generation 15, the default; here the base is an input of unknown
    // value.
    LdsAccesses lds(13);
    lds.Read(0);
    lds.Read(4);
    EXPECT_FALSE(PairLdsAccesses(lds.p.func));
}

}  // namespace
}  // namespace yub::sc
