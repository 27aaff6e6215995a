// The patterns whose roots are buffer loads, on the instructions alone: which loads and readers they take, and what
// the loads that replace them carry over. Also the narrow stores that drop a mask or extract of their data.

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "tests/compiler/patterns/one_pattern.h"

namespace yub::sc {
namespace {

using enum McOp;

using test::RunOnePattern;

struct NarrowLoad {
    uint32_t pattern;
    McOp load;
    McOp unsignedTwin;  // Of a signed load that the pattern replaces; ScOpUnknown where the load stays.
    uint32_t width;     // Of the sign extension, or 0 for the and.
    uint32_t mask;
};

constexpr NarrowLoad kLoads[] = {
    {196, BufferLoadSbyte, ScOpUnknown, 8, 0},
    {197, BufferLoadSshort, ScOpUnknown, 16, 0},
    {198, BufferLoadSbyte, BufferLoadUbyte, 0, 0xFF},
    {199, BufferLoadUbyte, ScOpUnknown, 0, 0x1FF},
    {200, BufferLoadSshort, BufferLoadUshort, 0, 0xFFFF},
    {201, BufferLoadUshort, ScOpUnknown, 0, 0xFFFFFFFF},
};

// A load with every field that the patterns leave free set, and its extension or mask.
struct LoadProgram {
    test::McProgram p{15};
    McBufferLoadInst* load = nullptr;
    McInst* root = nullptr;

    LoadProgram(const NarrowLoad& c, bool maskFirst, bool otherReader) {
        const McValue resource = p.Input(McDst::Scalar(16));
        load = p.b.EmitAs<McBufferLoadInst>(c.load, {McDst::Vector()}, {p.Input(), 0u, resource});
        load->offset = 12;
        load->glc = load->slc = load->tfe = true;
        load->indexEnable = true;
        load->stride = 4;
        load->order = MemoryOrder::Relaxed;
        const McValue loaded(load->GetDst());
        const McValue result = c.width != 0 ? p.b.Emit(VBfeI32, loaded, 0u, c.width)
                               : maskFirst  ? p.b.Emit(VAndB32, c.mask, loaded)
                                            : p.b.Emit(VAndB32, loaded, c.mask);
        root = result.Def();
        if (otherReader) {
            p.b.Emit(VAddU32, loaded, 1u);
        }
        p.b.Emit(VAddU32, result, 2u);
    }
};

TEST(NarrowLoadPatterns, AnExtensionOrMaskThatRepeatsTheLoadBecomesAMoveAndASignedLoadItsUnsignedTwin) {
    for (const NarrowLoad& c : kLoads) {
        for (const bool maskFirst : {false, true}) {
            if (maskFirst && c.width != 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << c.pattern << (maskFirst ? ", mask at source 0" : ""));
            LoadProgram lp(c, maskFirst, false);
            const McOperand* result = lp.root->GetDst();
            const McOperand* loaded = lp.load->GetDst();
            const McOperand* sources[] = {lp.load->GetSrc(0), nullptr, lp.load->GetSrc(2)};
            ASSERT_EQ(RunOnePattern(lp.p, c.pattern), 1u) << PrintMc(lp.p.func);
            const McInst* move = result->def;
            ASSERT_TRUE(move->Is(VMovB32)) << PrintMc(lp.p.func);
            EXPECT_EQ(move->GetSrc(0), loaded);
            const McInst* def = loaded->def;
            ASSERT_TRUE(def->Is(c.unsignedTwin == ScOpUnknown ? c.load : c.unsignedTwin)) << PrintMc(lp.p.func);
            const auto& now = *def->As<McBufferLoadInst>();
            EXPECT_EQ(now.offset, 12u);
            EXPECT_TRUE(now.glc && now.slc && now.tfe && now.indexEnable && now.offsetEnable);
            EXPECT_EQ(now.stride, 4u);
            EXPECT_EQ(now.order, MemoryOrder::Relaxed);
            EXPECT_FALSE(now.lds);
            EXPECT_EQ(now.GetSrc(0), sources[0]);
            EXPECT_EQ(now.SrcImm(1), 0u);
            EXPECT_EQ(now.GetSrc(2), sources[2]);
        }
    }
}

TEST(NarrowLoadPatterns, OnlyTheExtensionsKeepALoadThatIsReadElsewhereAndNoneTakesALoadIntoTheDataShare) {
    for (const NarrowLoad& c : kLoads) {
        SCOPED_TRACE(c.pattern);
        {
            LoadProgram lp(c, false, true);
            EXPECT_EQ(RunOnePattern(lp.p, c.pattern), c.width != 0 ? 1u : 0u) << PrintMc(lp.p.func);
            EXPECT_TRUE(lp.load->GetDst()->def->Is(c.load)) << "the load stays for its other reader";
        }
        {
            LoadProgram lp(c, false, false);
            lp.load->lds = true;
            EXPECT_EQ(RunOnePattern(lp.p, c.pattern), 0u) << PrintMc(lp.p.func);
        }
        {
            LoadProgram lp(c, false, false);
            lp.load->atomicOp = McAtomicOp::Add;
            EXPECT_EQ(RunOnePattern(lp.p, c.pattern), 0u) << PrintMc(lp.p.func);
        }
    }
}

// The extract must start at bit 0 and be as wide as the loaded value.
TEST(NarrowLoadPatterns, AnExtensionOfOtherBitsStays) {
    for (const auto& [pattern, load, offset, width] :
         {std::tuple{196u, BufferLoadSbyte, 0u, 16u}, std::tuple{196u, BufferLoadSbyte, 1u, 8u},
          std::tuple{197u, BufferLoadSshort, 0u, 8u}}) {
        SCOPED_TRACE(testing::Message() << pattern << " offset " << offset << " width " << width);
        test::McProgram p(15);
        const McValue resource = p.Input(McDst::Scalar(16));
        auto* inst = p.b.EmitAs<McBufferLoadInst>(load, {McDst::Vector()}, {p.Input(), 0u, resource});
        p.b.Emit(VAddU32, p.b.Emit(VBfeI32, McValue(inst->GetDst()), offset, width), 2u);
        EXPECT_EQ(RunOnePattern(p, pattern), 0u) << PrintMc(p.func);
    }
}

// A value that is the same in every lane: dwords of a scalar input moved to vector registers.
McValue Uniform(test::McProgram& p, uint32_t dwords) {
    const McValue scalar = p.Input(McDst::Scalar(4 * dwords));
    std::vector<McValue> moved;
    for (uint32_t i = 0; i < dwords; ++i) {
        moved.push_back(p.b.Move(scalar.Dword(i)));
    }
    return dwords == 1 ? moved[0] : p.b.Merge(moved);
}

// The instructions of the body with the opcode, in order.
std::vector<McInst*> Find(test::McProgram& p, McOp opcode) {
    std::vector<McInst*> found;
    for (McInst* inst : p.body->Insts()) {
        if (inst->Is(opcode)) {
            found.push_back(inst);
        }
    }
    return found;
}

// A uniform load of three dwords at a byte offset: one read of the lane value, the two adds and a 12-byte scalar load
// whose dwords the merge copies into the old result.
TEST(UniformLoadPatterns, AThreeDwordLoadAtAUniformOffsetBecomesOneTwelveByteScalarLoad) {
    test::McProgram p(15);
    const McValue resource = p.Input(McDst::Scalar(16));
    auto* load = p.b.EmitAs<McBufferLoadInst>(BufferLoadDwordx3, {McDst::Vector(12)},
                                              {Uniform(p, 1), p.Input(McDst::Scalar()), resource});
    load->offset = 20;
    load->glc = true;
    const McOperand* result = load->GetDst();
    p.b.Emit(VAddU32, McValue(load->GetDst()).Dword(2), 1u);
    ASSERT_EQ(RunOnePattern(p, 211), 1u) << PrintMc(p.func);
    EXPECT_EQ(Find(p, VReadfirstlaneB32).size(), 1u);
    const auto adds = Find(p, SAddI32);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[1]->SrcImm(1), 20u);
    const auto scalarLoads = Find(p, SBufferLoadDwordx);
    ASSERT_EQ(scalarLoads.size(), 1u);
    EXPECT_EQ(scalarLoads[0]->GetDst()->size, 12u);
    EXPECT_EQ(scalarLoads[0]->GetSrc(1), adds[1]->GetDst());
    ASSERT_TRUE(result->def->Is(Merge)) << PrintMc(p.func);
    EXPECT_EQ(result->def->GetSrc(0), scalarLoads[0]->GetDst());
    EXPECT_EQ(result->def->GetSrcAccessSize(0), 12u);
}

// An index and a byte offset read from the middle of a register tuple, with the stride known or left to the resource:
// each load takes the one pattern of its stride, and the reads of the lane value take the two dwords it reads.
TEST(UniformLoadPatterns, AnIndexAndOffsetPairIsReadWhereTheLoadReadsItAndTheStrideComesFromWhereItIsKnown) {
    struct Case {
        uint32_t pattern;
        uint32_t stride;
        bool fires;
    };
    for (const Case& c : {Case{213, 16, true}, Case{215, 16, false}, Case{215, 0, true}, Case{213, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.pattern << " stride " << c.stride);
        test::McProgram p(14);
        const McValue resource = p.Input(McDst::Scalar(16));
        auto* load = p.b.EmitAs<McBufferLoadInst>(BufferLoadDword, {McDst::Vector()},
                                                  {Uniform(p, 4).Slice(8, 8), p.Input(McDst::Scalar()), resource});
        load->indexEnable = true;
        load->stride = c.stride;
        p.b.Emit(VAddU32, McValue(load->GetDst()), 1u);
        ASSERT_EQ(RunOnePattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
        if (!c.fires) {
            continue;
        }
        const auto reads = Find(p, VReadfirstlaneB32);
        ASSERT_EQ(reads.size(), 2u);
        EXPECT_EQ(reads[0]->GetSrcByteOffset(0), 8u);
        EXPECT_EQ(reads[1]->GetSrcByteOffset(0), 12u);
        EXPECT_EQ(reads[0]->GetSrcAccessSize(0), 4u);
        EXPECT_EQ(reads[1]->GetSrcAccessSize(0), 4u);
        const auto multiplies = Find(p, SMulI32);
        ASSERT_EQ(multiplies.size(), 1u);
        EXPECT_EQ(multiplies[0]->GetSrc(0), reads[0]->GetDst());
        if (c.stride != 0) {
            EXPECT_EQ(multiplies[0]->SrcImm(1), 16u);
        } else {
            const auto fields = Find(p, DescriptorBfeU32);
            ASSERT_EQ(fields.size(), 1u);
            const DescriptorBitField& field = fields[0]->As<McDescriptorBfeInst>()->field;
            EXPECT_EQ(field.descriptorBytes, 16u);
            EXPECT_EQ(field.dword, 1u);
            EXPECT_EQ(field.firstBit, 16u);
            EXPECT_EQ(field.bitCount, 14u);
            EXPECT_EQ(multiplies[0]->GetSrc(1), fields[0]->GetDst());
        }
    }
}

// Only the cache flags and the offset may differ from a plain load of the row.
TEST(UniformLoadPatterns, ALoadWithAnyOtherFieldSetOrAFourthSourceStaysAVectorLoad) {
    const std::function<void(McBufferLoadInst&)> changes[] = {
        [](McBufferLoadInst& l) { l.tfe = true; },
        [](McBufferLoadInst& l) { l.lds = true; },
        [](McBufferLoadInst& l) { l.addr64 = true; },
        [](McBufferLoadInst& l) { l.atomicOp = McAtomicOp::Add; },
        [](McBufferLoadInst& l) { l.order = MemoryOrder::Acquire; },
        [](McBufferLoadInst& l) { l.scope = MemoryScope::Device; },
        [](McBufferLoadInst& l) { l.slc = true; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        for (const bool fourth : {false, true}) {
            SCOPED_TRACE(testing::Message() << "change " << i << (fourth ? ", fourth source" : ""));
            test::McProgram p(15);
            const McValue resource = p.Input(McDst::Scalar(16));
            std::vector<McValue> srcs = {Uniform(p, 1), p.Input(McDst::Scalar()), resource};
            if (fourth) {
                srcs.push_back(p.Input(McDst::Scalar()));
            }
            auto* load = p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, std::span(srcs))->As<McBufferLoadInst>();
            changes[i](*load);
            p.b.Emit(VAddU32, McValue(load->GetDst()), 1u);
            const bool fires = !fourth && i + 1 == std::size(changes);
            EXPECT_EQ(RunOnePattern(p, 211), fires ? 1u : 0u) << PrintMc(p.func);
        }
    }
    for (const bool format : {false, true}) {
        test::McProgram p(15);
        const McValue resource = p.Input(McDst::Scalar(16));
        auto* load = p.b.EmitAs<McTbufferLoadInst>(TbufferLoadFormatX, {McDst::Vector()},
                                                   {Uniform(p, 1), p.Input(McDst::Scalar()), resource});
        if (format) {
            load->format = HwDataFormat::X8;
        }
        p.b.Emit(VAddU32, McValue(load->GetDst()), 1u);
        EXPECT_EQ(RunOnePattern(p, 210), format ? 0u : 1u) << PrintMc(p.func);
    }
}

// A load from the resource's base plus a 64-bit address: the base's 48 bits from the descriptor, the two dwords of the
// address where the load reads them, and the immediate offset as a 64-bit constant of the last add.
TEST(AddressLoadPatterns, AnAddr64LoadBecomesAScalarLoadFromTheBasePlusItsAddressAndOffsets) {
    test::McProgram p(13);
    const McValue resource = p.Input(McDst::Scalar(16));
    const McValue scalarOffset = p.Input(McDst::Scalar());
    auto* load = p.b.EmitAs<McBufferLoadInst>(BufferLoadDwordx4, {McDst::Vector(16)},
                                              {Uniform(p, 4).Slice(8, 8), scalarOffset, resource});
    load->offsetEnable = false;
    load->addr64 = true;
    load->offset = 16;
    load->slc = true;
    const McOperand* result = load->GetDst();
    p.b.Emit(VAddU32, McValue(load->GetDst()).Dword(3), 1u);
    ASSERT_EQ(RunOnePattern(p, 217), 1u) << PrintMc(p.func);
    const auto fields = Find(p, DescriptorBfeU32);
    ASSERT_EQ(fields.size(), 2u);
    for (uint32_t d = 0; d < 2; ++d) {
        const DescriptorBitField& field = fields[d]->As<McDescriptorBfeInst>()->field;
        EXPECT_EQ(field.dword, d);
        EXPECT_EQ(field.firstBit, 0u);
        EXPECT_EQ(field.bitCount, d == 0 ? 32u : 16u);
    }
    const auto reads = Find(p, VReadfirstlaneB32);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0]->GetSrcByteOffset(0), 8u);
    EXPECT_EQ(reads[1]->GetSrcByteOffset(0), 12u);
    const auto adds = Find(p, SAddU64);
    ASSERT_EQ(adds.size(), 3u);
    EXPECT_EQ(adds[2]->GetSrcAccessSize(1), 8u);
    EXPECT_EQ(adds[2]->SrcImm64(1), 16u);
    const auto scalarLoads = Find(p, SLoadDwordx);
    ASSERT_EQ(scalarLoads.size(), 1u);
    EXPECT_EQ(scalarLoads[0]->GetDst()->size, 16u);
    EXPECT_EQ(scalarLoads[0]->GetSrc(0), adds[2]->GetDst());
    ASSERT_TRUE(result->def->Is(Merge));
    EXPECT_EQ(result->def->GetSrcAccessSize(0), 16u);
}

TEST(AddressLoadPatterns, OnlyPlainLoadsOfA64BitAddressBecomeScalarLoads) {
    const std::function<void(McBufferLoadInst&)> changes[] = {
        [](McBufferLoadInst& l) { l.offsetEnable = true; },
        [](McBufferLoadInst& l) { l.indexEnable = true; },
        [](McBufferLoadInst& l) { l.tfe = true; },
        [](McBufferLoadInst& l) { l.lds = true; },
        [](McBufferLoadInst& l) { l.atomicOp = McAtomicOp::Add; },
        [](McBufferLoadInst& l) { l.order = MemoryOrder::Acquire; },
        [](McBufferLoadInst&) {},
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(testing::Message() << "change " << i);
        test::McProgram p(15);
        const McValue resource = p.Input(McDst::Scalar(16));
        auto* load = p.b.EmitAs<McBufferLoadInst>(BufferLoadDword, {McDst::Vector()},
                                                  {Uniform(p, 2), p.Input(McDst::Scalar()), resource});
        load->offsetEnable = false;
        load->addr64 = true;
        changes[i](*load);
        p.b.Emit(VAddU32, McValue(load->GetDst()), 1u);
        EXPECT_EQ(RunOnePattern(p, 217), i + 1 == std::size(changes) ? 1u : 0u) << PrintMc(p.func);
    }
    // A flat load: its second source must be the constant 0, and only its cache flags may be set.
    for (const auto& [second, tfe, glc, fires] :
         {std::tuple{0u, false, true, true}, std::tuple{4u, false, false, false}, std::tuple{0u, true, false, false}}) {
        SCOPED_TRACE(testing::Message() << "second source " << second << (tfe ? ", tfe" : "") << (glc ? ", glc" : ""));
        test::McProgram p(15);
        auto* load = p.b.EmitAs<McFlatLoadInst>(FlatLoadDword, {McDst::Vector()}, {Uniform(p, 2), second});
        load->tfe = tfe;
        load->glc = glc;
        p.b.Emit(VAddU32, McValue(load->GetDst()), 1u);
        EXPECT_EQ(RunOnePattern(p, 218), fires ? 1u : 0u) << PrintMc(p.func);
    }
}

// A byte or short store of a masked or sign-extended value stores the value itself where the mask keeps, or the
// extract from bit 0 covers, every bit it writes; the extract's width counts by its low five bits, as the instruction
// reads it. The new store keeps the addressing, offset and cache flags of the old one.
TEST(NarrowStorePatterns, AStoreTakesTheValueUnderAMaskOrExtractThatKeepsTheBitsItWrites) {
    struct NarrowStore {
        uint32_t pattern;
        bool extract;
        uint32_t constant;  // The mask, or the width of the extract.
        bool maskFirst;
        bool fires;
    };
    const NarrowStore cases[] = {
        {190, false, 0xFF, false, true},    {190, false, 0x1FF, true, true},   {190, false, 0xFFFFFFFF, false, true},
        {190, false, 0x7F, false, false},   {190, false, 0xFE, true, false},   {190, false, 0xFFFFFF00, false, false},
        {194, false, 0xFFFF, false, true},  {194, false, 0x1FFFF, true, true}, {194, false, 0xFF00FF, false, false},
        {194, false, 0x7FFF, false, false}, {191, true, 8, false, true},       {191, true, 31, false, true},
        {191, true, 7, false, false},       {191, true, 32, false, false},     {195, true, 16, false, true},
        {195, true, 15, false, false},
    };
    for (const NarrowStore& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", constant 0x" << std::hex << c.constant);
        test::McProgram p(15);
        const McValue value = p.Input();
        const McValue narrowed = c.extract     ? p.b.Emit(VBfeI32, value, 0u, c.constant)
                                 : c.maskFirst ? p.b.Emit(VAndB32, c.constant, value)
                                               : p.b.Emit(VAndB32, value, c.constant);
        const McOp opcode = c.pattern == 190 || c.pattern == 191 ? BufferStoreByte : BufferStoreShort;
        auto* store = p.b.EmitAs<McBufferStoreInst>(
            opcode, {McDst::Fixed(McOperandKind::UavToken)},
            {p.Input(), 0u, narrowed, p.Input(McDst::Scalar(16)), p.Input(McDst::Fixed(McOperandKind::UavToken))});
        store->glc = true;
        store->offsetEnable = false;
        store->indexEnable = true;
        store->offset = 64;
        p.func.MarkInst(store);
        ASSERT_EQ(RunOnePattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
        if (!c.fires) {
            continue;
        }
        const McBufferInst& made = *p.body->LastInst()->As<McBufferInst>();
        EXPECT_TRUE(made.Is(opcode));
        EXPECT_EQ(made.GetSrc(2), value.operand) << PrintMc(p.func);
        EXPECT_TRUE(made.glc && made.indexEnable && !made.offsetEnable);
        EXPECT_EQ(made.offset, 64u);
        EXPECT_FALSE(narrowed.Def()->IsLive()) << PrintMc(p.func);
    }
    // A masked value that the store takes as its address, not as its data, stays.
    test::McProgram p(15);
    const McValue address = p.b.Emit(VAndB32, p.Input(), 0xFFu);
    p.func.MarkInst(p.b.EmitInst(
        BufferStoreByte, {McDst::Fixed(McOperandKind::UavToken)},
        {address, 0u, p.Input(), p.Input(McDst::Scalar(16)), p.Input(McDst::Fixed(McOperandKind::UavToken))}));
    EXPECT_EQ(RunOnePattern(p, 190), 0u) << PrintMc(p.func);
}

}  // namespace
}  // namespace yub::sc
