// Descriptor sources and reads from other lanes in the late pass, run on the simulated GPU: bit fields of
// descriptors, patched descriptor words, descriptors that differ from lane to lane, and lane reads by a permute or
// by a loop over the lanes that are named.

#include "compiler/mcpasses/expand/expand_visitor.h"
#include "compiler/mcpasses/expand/expansions.h"
#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

const std::vector<uint32_t> kDescriptor = {0x89abcdef, 0x12345678, 0xfedcba98, 0x0f1e2d3c};

class DescriptorsAndLanes : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Generations, DescriptorsAndLanes, testing::Values(13, 14, 15, 16));

// A move of the whole dword, or an extract, into the scalar or the vector file.
TEST_P(DescriptorsAndLanes, DescriptorBitFields) {
    const DescriptorBitField fields[] = {{16, 0, 0, 32}, {16, 1, 0, 16}, {16, 3, 12, 8}, {16, 2, 31, 1}};
    for (const DescriptorBitField& field : fields) {
        for (const bool scalar : {true, false}) {
            ExpandedProgram p(GetParam());
            const McValue descriptor = p.Input(Sgpr(0, 4));
            McInst* extract =
                p.b.EmitInst(DescriptorBfeU32, {scalar ? McDst::Scalar(4) : McDst::Vector(4)}, {descriptor});
            extract->As<McDescriptorBfeInst>()->field = field;
            scalar ? p.StoreScalar(extract, 8) : p.StoreVector(extract, 4);
            ASSERT_TRUE(p.Build());
            const sim::WaveResult result = p.RunWith({.sgprs = kDescriptor});
            const uint32_t expected = ExtractBits(kDescriptor[field.dword], field.firstBit, field.bitCount);
            EXPECT_EQ(scalar ? result.sgprs[8] : result.vgprs[4][0], expected)
                << "dword " << field.dword << " bits " << field.firstBit << "+" << field.bitCount;
        }
    }
}

// The patch of one dword of a descriptor that a merge copies.
TEST_P(DescriptorsAndLanes, PatchedDescriptorWords) {
    struct Patch {
        uint32_t dword, shift, mask, value;
    };
    const Patch patches[] = {{1, 16, 0x3fff0000, 0}, {3, 30, 0xc0000000, 3}, {3, 30, 0xc0000000, 1}, {0, 4, 0xf0, 6}};
    for (const Patch& patch : patches) {
        ExpandedProgram p(GetParam());
        McInst* copy = p.b.EmitInst(Merge, {McDst::Scalar(16)}, {p.Input(Sgpr(0, 4))});
        p.StoreScalar(copy, 8);
        McLateExpandVisitor& visitor = *McLateExpandVisitor::Create(p.compiler);
        PatchDescriptorField(visitor, *copy, 0, patch.dword, patch.shift, patch.mask, patch.value);
        EXPECT_TRUE(visitor.changed);
        ASSERT_TRUE(p.Build());
        const sim::WaveResult result = p.RunWith({.sgprs = kDescriptor});
        for (uint32_t d = 0; d < 4; ++d) {
            const uint32_t expected =
                d == patch.dword ? (kDescriptor[d] & ~patch.mask) | (patch.value << patch.shift) : kDescriptor[d];
            EXPECT_EQ(result.sgprs[8 + d], expected) << "dword " << d;
        }
    }
}

// A load whose descriptor differs between lanes runs once for each descriptor.
TEST_P(DescriptorsAndLanes, DescriptorInVectorRegisters) {
    ExpandedProgram p(GetParam());
    const uint64_t even = p.memory.Upload(std::vector<uint32_t>{100, 101, 102, 103});
    const uint64_t odd = p.memory.Upload(std::vector<uint32_t>{200, 201, 202, 203});
    const McValue descriptor = p.Input(Vgpr(8, 4));
    const McValue offset = p.Input(Vgpr(1));
    p.StoreVector(p.b.EmitTo(McDst::Vector(4), BufferLoadDword, offset, 0u, descriptor), 4);
    ASSERT_TRUE(p.Build());
    sim::WaveStart start;
    const auto evenWords = RawBuffer(even, 16).words, oddWords = RawBuffer(odd, 16).words;
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        start.vgprs[1][lane] = 4 * (lane % 4);
        for (uint32_t d = 0; d < 4; ++d) {
            start.vgprs[8 + d][lane] = (lane % 2 ? oddWords : evenWords)[d];
        }
    }
    const sim::WaveResult result = p.RunWith(start);
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        EXPECT_EQ(result.vgprs[4][lane], (lane % 2 ? 200 : 100) + lane % 4) << "lane " << lane;
    }
}

// Each lane reads the value of the lane that it names, by a permute or, without one, lane by lane.
TEST_P(DescriptorsAndLanes, ReadsFromNamedLanes) {
    const auto laneOf = [](uint32_t lane) { return (7 * lane + 3) % sim::kWaveLanes; };
    for (const bool uniformLane : {false, true}) {
        for (const bool uniformValue : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (uniformLane ? "one lane" : "a lane each") << (uniformValue ? " of a scalar" : ""));
            ExpandedProgram p(GetParam());
            const McValue value = uniformValue ? p.Input(Sgpr(0)) : p.Input(Vgpr(0));
            const McValue lane = uniformLane ? p.Input(Sgpr(1)) : p.Input(Vgpr(1));
            McInst* read = p.b.EmitInst(VReceivelaneB32, {McDst::Vector(4)}, {value, lane});
            read->As<McReceiveLaneInst>()->expanded = true;
            p.StoreVector(read, 4);
            ASSERT_TRUE(p.Build());
            sim::WaveStart start{.sgprs = {77, 9}};
            for (uint32_t l = 0; l < sim::kWaveLanes; ++l) {
                start.vgprs[0][l] = 1000 + l;
                start.vgprs[1][l] = laneOf(l);
            }
            const sim::WaveResult result = p.RunWith(start);
            for (uint32_t l = 0; l < sim::kWaveLanes; ++l) {
                const uint32_t from = uniformLane ? 9 : laneOf(l);
                EXPECT_EQ(result.vgprs[4][l], uniformValue ? 77 : 1000 + from) << "lane " << l;
            }
        }
    }
}

// A sample in the body that reads a vector address, a view of eight dwords and a sampler state of four.
struct SampleOnView {
    McInst* sample;
    uint32_t resource, sampler;  // The source numbers of the view and of the state.
    McValue view, state;
};

SampleOnView InsertSample(McProgram& p) {
    McInst* sample = p.Create(ImageSample);
    const auto resource = static_cast<uint32_t>(sample->ResourceSrcIndex());
    const auto sampler = static_cast<uint32_t>(sample->SamplerSrcIndex());
    const McValue view = p.Input(McDst::Scalar(32)), state = p.Input(McDst::Scalar(16));
    sample->SetDst(0, McOperandKind::VirtualVector, 0, 16);
    sample->AssignSrc(0, p.Input());
    sample->AssignSrc(resource, view);
    sample->AssignSrc(sampler, state);
    p.b.Insert(sample);
    return {sample, resource, sampler, view, state};
}

// The override code goes into bits 30-31 of sampler dword 3; the resource is left as it is.
TEST(ImageDescriptors, SamplerOverridePatchesTheSampler) {
    McProgram p(15);
    const auto [sample, resource, sampler, view, state] = InsertSample(p);
    sample->As<McImageInst>()->samplerOverride = 2;
    EXPECT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
    EXPECT_EQ(sample->GetSrc(resource), view.operand);
    const McInst* merge = sample->SrcDef(sampler);
    ASSERT_TRUE(merge && merge->Is(Merge));
    ASSERT_EQ(merge->NumSrcs(), 2u);
    EXPECT_EQ(merge->Src(0), state.Slice(0, 12));
    const McInst* set = merge->SrcDef(1);
    ASSERT_TRUE(set && set->Is(SOrB32));
    EXPECT_TRUE(set->Src(1).IsImmediate(1u << 30));
    const McInst* cleared = set->SrcDef(0);
    ASSERT_TRUE(cleared && cleared->Is(SAndn2B32));
    EXPECT_EQ(cleared->Src(0), state.Dword(3));
    EXPECT_TRUE(cleared->Src(1).IsImmediate(0xc0000000));
}

// Under its option, a scalar buffer load on a generation that wants it reads its descriptor with the stride (bits
// 16-29 of dword 1) cleared; elsewhere the descriptor is read as it is.
TEST(BufferDescriptors, ScalarLoadsClearTheStrideUnderTheirOption) {
    struct StrideCase {
        uint32_t generation;
        bool option;
        bool cleared;
    };
    for (const StrideCase c : {StrideCase{15, true, true}, StrideCase{16, true, true}, StrideCase{14, true, false},
                               StrideCase{15, false, false}}) {
        SCOPED_TRACE(testing::Message() << "generation " << c.generation << (c.option ? " with" : " without"));
        McProgram p(c.generation);
        if (c.option) {
            p.compiler.SetSupportedFlag(Option::RangeCheckScalarMemory);
            p.compiler.SetEnabledFlag(Option::RangeCheckScalarMemory);
        }
        const McValue descriptor = p.Input(McDst::Scalar(16));
        McInst* load = p.b.EmitInst(SBufferLoadDwordx, {McDst::Scalar(4)}, {descriptor, 16u});
        RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler));
        if (!c.cleared) {
            EXPECT_EQ(load->GetSrc(0), descriptor.operand);
            continue;
        }
        const McInst* merge = load->SrcDef(0);
        ASSERT_TRUE(merge && merge->Is(Merge));
        ASSERT_EQ(merge->NumSrcs(), 3u);
        EXPECT_EQ(merge->Src(0), descriptor.Dword(0));
        EXPECT_EQ(merge->Src(2), descriptor.Slice(8, 8));
        const McInst* cleared = merge->SrcDef(1);
        ASSERT_TRUE(cleared && cleared->Is(SAndn2B32));
        EXPECT_EQ(cleared->Src(0), descriptor.Dword(1));
        EXPECT_TRUE(cleared->Src(1).IsImmediate(0x3fff0000));
    }
}

// Under its option, a sample whose view has bits 12-19 of dword 3 all zero reads its sampler with the filter bits
// 9-11 of dword 0 cleared, chosen by a scalar select on the view's field.
TEST(ImageDescriptors, AnisotropyControlClearsTheFilterBitsOfTheSampler) {
    McProgram p(15);
    p.compiler.SetSupportedFlag(Option::AnisotropyControlFiltering);
    p.compiler.SetEnabledFlag(Option::AnisotropyControlFiltering);
    const auto [sample, resource, sampler, view, state] = InsertSample(p);
    EXPECT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
    EXPECT_EQ(sample->GetSrc(resource), view.operand);
    const McInst* merge = sample->SrcDef(sampler);
    ASSERT_TRUE(merge && merge->Is(Merge));
    ASSERT_EQ(merge->NumSrcs(), 2u);
    EXPECT_EQ(merge->Src(1), state.Slice(4, 12));
    const McInst* select = merge->SrcDef(0);
    ASSERT_TRUE(select && select->Is(SCmpselU32)) << PrintMc(p.func);
    EXPECT_EQ(select->ConditionCode(), McCond::Equal);
    EXPECT_TRUE(select->Src(1).IsImmediate(0u));
    EXPECT_EQ(select->Src(3), state.Dword(0));
    const McInst* field = select->SrcDef(0);
    ASSERT_TRUE(field && field->Is(SBfeU32));
    EXPECT_EQ(field->Src(0), view.Dword(3));
    EXPECT_TRUE(field->Src(1).IsImmediate(0x8000c));
    const McInst* unfiltered = select->SrcDef(2);
    ASSERT_TRUE(unfiltered && unfiltered->Is(SAndn2B32));
    EXPECT_EQ(unfiltered->Src(0), state.Dword(0));
    EXPECT_TRUE(unfiltered->Src(1).IsImmediate(0xe00));

    // Without a sampler there is nothing to patch.
    McProgram q(15);
    q.compiler.SetSupportedFlag(Option::AnisotropyControlFiltering);
    q.compiler.SetEnabledFlag(Option::AnisotropyControlFiltering);
    McInst* load = q.Create(ImageLoad);
    ASSERT_LT(load->SamplerSrcIndex(), 0);
    const McValue loadView = q.Input(McDst::Scalar(32));
    load->SetDst(0, McOperandKind::VirtualVector, 0, 16);
    load->AssignSrc(0, q.Input());
    load->AssignSrc(static_cast<uint32_t>(load->ResourceSrcIndex()), loadView);
    q.b.Insert(load);
    RunExpandVisitor(q.func, *McLateExpandVisitor::Create(q.compiler));
    EXPECT_EQ(load->GetSrc(static_cast<uint32_t>(load->ResourceSrcIndex())), loadView.operand);
    EXPECT_EQ(PrintMc(q.func).find("s_cmpsel"), std::string::npos);
}

}  // namespace
}  // namespace yub::test
