/*
 * Turns root signatures into descriptor layouts and checks both results: the binding tables, which
 * number registers for the IL, and the per-stage hardware layouts, which place parameters in user
 * data. Small builders make the parameters, and the fixture passes them to
 * DescriptorLayout::Create with its current settings and GPU. The first tests use fixed signatures
 * with hand-worked values. The last draws signatures at random and compares the layout with
 * offsets computed independently while drawing, for both descriptor layout generations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <vector>

#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/views/view_builders.h"
#include "tests/driver/pipeline/pipeline_fixture.h"

namespace yub {
namespace {

using ddi::DescriptorRange;
using ddi::DescriptorRangeType;
using ddi::RootParameter;
using ddi::RootParameterType;
using ddi::ShaderVisibility;
using sc::UserDataEntry;
using sc::UserDataKind;

class RootSignatureTest : public test::GpuFixture {
protected:
    // The description points into the caller's vector for the length of the call. The fixture's
    // settings are read on each call, so a test changes them before creating a layout.
    UniquePtr<DescriptorLayout> Create(const std::vector<RootParameter>& parameters, uint32_t flags = 0,
                                       HResult* result = nullptr) {
        const ddi::RootSignatureDesc desc = {.parameterCount = static_cast<uint32_t>(parameters.size()),
                                             .parameters = parameters.data(),
                                             .flags = flags};
        return DescriptorLayout::Create(nullptr, settings, *gpu, desc, result);
    }
};

// Stores a pointer to the ranges, not a copy, so the caller has to keep them alive until the
// layout has been created.
RootParameter TableOf(std::span<const DescriptorRange> ranges, ShaderVisibility visibility = ShaderVisibility::All) {
    RootParameter parameter;
    parameter.type = RootParameterType::DescriptorTable;
    parameter.table = {static_cast<uint32_t>(ranges.size()), ranges.data()};
    parameter.visibility = visibility;
    return parameter;
}

// The register is in space 0; callers choose which kind of root descriptor it is through the type.
RootParameter Descriptor(RootParameterType type, uint32_t reg, ShaderVisibility visibility = ShaderVisibility::All) {
    RootParameter parameter;
    parameter.type = type;
    parameter.descriptor = {reg, 0};
    parameter.visibility = visibility;
    return parameter;
}

// The count is in dwords, and the register is in space 0.
RootParameter Constants(uint32_t reg, uint32_t count, ShaderVisibility visibility = ShaderVisibility::All) {
    RootParameter parameter;
    parameter.type = RootParameterType::Constants;
    parameter.constants = {reg, 0, count};
    parameter.visibility = visibility;
    return parameter;
}

TEST_F(RootSignatureTest, EachClassNumbersItsRangesFromThreeAndEachStageSeesWhatItMay) {
    // A range reads as type, count, first register, space and offset in the table. This table has
    // SRV registers 0 and 1, then UAVs from register 1 without an end, starting at descriptor 2.
    const DescriptorRange ranges[] = {{DescriptorRangeType::Srv, 2, 0, 0, 0},
                                      {DescriptorRangeType::Uav, ddi::kUnboundedDescriptors, 1, 0, 2}};
    const DescriptorRange more[] = {{DescriptorRangeType::Srv, 1, 5, 0, ddi::kAppendedRangeOffset}};
    const std::vector<RootParameter> parameters = {TableOf(ranges), Constants(0, 4, ShaderVisibility::Pixel),
                                                   Descriptor(RootParameterType::Cbv, 1), TableOf(more)};
    UniquePtr<DescriptorLayout> layout = Create(parameters, ddi::kAllowInputLayout);
    ASSERT_NE(layout, nullptr);
    const BindingTable& bindings = layout->Bindings();
    // The two SRV ranges sit in different tables but are numbered in one sequence, 3 and 4. The
    // UAV range between them has its own table and does not use up a number.
    ASSERT_EQ(bindings.resources.count, 2u);
    EXPECT_EQ(bindings.resources.entries[0].ilNumber, 3u);
    EXPECT_EQ(bindings.resources.entries[0].lastRegister, 1u);
    EXPECT_EQ(bindings.resources.entries[1].ilNumber, 4u);
    // An unbounded range runs to the highest register number there is.
    EXPECT_EQ(bindings.uavs.entries[0].lastRegister, 0xFFFFFFFFu);
    // Root constants count as a constant buffer, so they take number 3 and the root CBV after them
    // takes 4.
    ASSERT_EQ(bindings.constantBuffers.count, 2u);
    EXPECT_EQ(bindings.constantBuffers.entries[0].ilNumber, 3u);
    // The flags carry the visibility: one bit, 0x40, for the pixel stage alone, and 0xFC for a
    // parameter visible to each stage.
    EXPECT_EQ(bindings.constantBuffers.entries[0].flags.Bits(), 0x40u);
    EXPECT_EQ(bindings.constantBuffers.entries[1].ilNumber, 4u);
    EXPECT_EQ(bindings.constantBuffers.entries[1].flags.Bits(), 0xFCu);
    // Allowing an input layout adds the vertex buffer slots, which end at 31 as Direct3D has 32 of
    // them.
    EXPECT_EQ(bindings.vertexBuffers.lastSlot, 31u);

    const auto& slots = layout->Slots();
    // Stage 1 is the pixel stage here, the one that sees the constants. A parameter hidden from a
    // stage takes no slot record there, so the records after it move down by one.
    for (uint32_t stage = 0; stage < DescriptorLayout::kStageCount; ++stage) {
        EXPECT_EQ(slots[0][stage], (DescriptorLayout::InputSlot{0, 2})) << stage;
        EXPECT_EQ(slots[1][stage].Used(), stage == 1) << stage;
        // The slot record after the constants' own, where the stage has them.
        EXPECT_EQ(slots[2][stage].slotRecord, stage == 1 ? 2u : 1u) << stage;
        ASSERT_NE(layout->HwLayout(stage), nullptr);
    }
    EXPECT_EQ(slots[1][1].dwords, 4u);
    // The vertex stage begins with the vertex-buffer table and the draw's first vertex and instance.
    const auto& vs = layout->HwLayout(0)->Slots();
    // User data is filled in order: the vertex-buffer table's address takes dwords 4 and 5, the
    // first vertex 6 and the first instance 7, which puts the first parameter at 8. A stage
    // without these entries has it at 4, as stage 5 shows.
    EXPECT_EQ(vs[HwlDescriptorLayout::kVertexBufferTableSlot].userDataOffset, 4u);
    EXPECT_EQ(vs[HwlDescriptorLayout::kFirstVertexSlot].userDataOffset, 6u);
    EXPECT_EQ(vs[HwlDescriptorLayout::kFirstInstanceSlot].userDataOffset, 7u);
    EXPECT_EQ(vs[0].userDataOffset, 8u);
    EXPECT_EQ(layout->HwLayout(5)->Slots()[0].userDataOffset, 4u);
}

// Only the stages that can feed stream output get its table, and only when the signature allows it.
TEST_F(RootSignatureTest, TheStreamOutputTableGoesToTheVertexGeometryAndDomainStages) {
    // Running the same signature without the flag shows that the table comes from the flag and not
    // from the stage.
    for (const uint32_t flags : {0u, uint32_t{ddi::kAllowStreamOutput}}) {
        UniquePtr<DescriptorLayout> layout = Create({Descriptor(RootParameterType::Srv, 0)}, flags);
        ASSERT_NE(layout, nullptr);
        for (uint32_t stage = 0; stage < DescriptorLayout::kStageCount; ++stage) {
            const bool feeds = flags != 0 && (stage == 0 || stage == 2 || stage == 3);
            const LayoutSlot& table = layout->HwLayout(stage)->Slots()[HwlDescriptorLayout::kStreamOutTableSlot];
            EXPECT_EQ(table.kind == LayoutKind::StreamOutTable, feeds) << flags << " " << stage;
            // The parameter keeps slot record 0 in both runs; the stream output table has a
            // reserved record of its own.
            EXPECT_EQ(layout->Slots()[0][stage].slotRecord, 0u) << stage;
        }
    }
}

// Static samplers follow the table's samplers, keep their registers and carry the words of a sampler of the same state.
TEST_F(RootSignatureTest, StaticSamplersCarryTheirHardwareWords) {
    const DescriptorRange samplerRange[] = {{DescriptorRangeType::Sampler, 2, 0, 0, 0}};
    const std::vector<RootParameter> parameters = {TableOf(samplerRange, ShaderVisibility::Pixel)};
    // Point filtering with wrapped coordinates, and linear filtering clamped, with LOD limits.
    ddi::StaticSampler samplers[2];
    // The state is an array of words: filter at 0, three address modes from 1, border colour at 7,
    // and the LOD limits as float bits at 8 and 9. The comparison below reads the same positions.
    samplers[0].state[0] = 0;
    std::fill_n(samplers[0].state + 1, 3, 1u);
    samplers[0].state[9] = std::bit_cast<uint32_t>(1000.0f);
    samplers[0].shaderRegister = 4;
    samplers[0].visibility = ShaderVisibility::Pixel;
    // This sampler sets no visibility and keeps the default, while the first is limited to the
    // pixel stage, so both kinds of flags are covered.
    samplers[1].state[0] = 0x15;
    std::fill_n(samplers[1].state + 1, 3, 3u);
    samplers[1].state[7] = ddi::StaticSamplerDesc::OpaqueWhite;
    samplers[1].state[8] = std::bit_cast<uint32_t>(1.0f);
    samplers[1].state[9] = std::bit_cast<uint32_t>(3.0f);
    samplers[1].shaderRegister = 6;
    samplers[1].space = 2;
    const ddi::RootSignatureDesc desc = {
        .parameterCount = 1, .parameters = parameters.data(), .staticSamplerCount = 2, .staticSamplers = samplers};
    UniquePtr<DescriptorLayout> layout = DescriptorLayout::Create(nullptr, settings, *gpu, desc);
    ASSERT_NE(layout, nullptr);
    const BindingSubTable& table = layout->Bindings().samplers;
    // One record for the table's range of two samplers, then one for each static sampler.
    ASSERT_EQ(table.count, 3u);
    EXPECT_EQ(table.entries[0].ilNumber, 3u);
    EXPECT_FALSE(table.entries[0].flags.Has(BindingFlag::KeepsNumber));
    for (uint32_t k = 0; k < 2; ++k) {
        const BindingEntry& entry = table.entries[k + 1];
        EXPECT_EQ(entry.firstRegister, samplers[k].shaderRegister) << k;
        EXPECT_EQ(entry.lastRegister, samplers[k].shaderRegister) << k;
        EXPECT_EQ(entry.space, samplers[k].space) << k;
        // Static samplers have bit 0 set on top of their visibility bits, giving 0x41 for the
        // first and 0xFD for the second.
        EXPECT_EQ(entry.flags.Bits(), (k == 0 ? 0x40u : 0xFCu) | 1) << k;
        EXPECT_EQ(entry.samplerWordCount, gpu->GetDescriptorSize(HwlDescriptorKind::Sampler) / 4) << k;
        // The words of a heap sampler of the same state.
        ddi::StaticSamplerDesc same{};
        same.filter = samplers[k].state[0];
        // One word serves for the three address modes because each sampler above uses the same
        // mode on its three axes.
        same.addressU = same.addressV = same.addressW = samplers[k].state[1];
        same.borderColor = static_cast<ddi::StaticSamplerDesc::BorderColor>(samplers[k].state[7]);
        same.minLod = std::bit_cast<float>(samplers[k].state[8]);
        same.maxLod = std::bit_cast<float>(samplers[k].state[9]);
        HwlSamplerRecord record;
        // The expected words come from the device's own packing, so the test holds no hardware bit
        // layout. What it proves is that the static path and the heap path agree.
        ConvertStaticSampler(same, record);
        sc::SamplerDescriptor words;
        gpu->PackSampler(record, words);
        EXPECT_TRUE(std::equal(words.words.begin(), words.words.end(), entry.samplerWords.begin())) << k;
    }
    // The two states differ, so equal words would mean that one sampler's state had been used for
    // both.
    EXPECT_NE(table.entries[1].samplerWords, table.entries[2].samplerWords);
}

TEST_F(RootSignatureTest, AnEmptyTableOrAnUnknownParameterIsRefused) {
    HResult result = kOk;
    EXPECT_EQ(Create({TableOf({})}, 0, &result), nullptr);
    EXPECT_EQ(result, kInvalidArg);
    RootParameter unknown = Descriptor(RootParameterType::Cbv, 0);
    // The valid types are 0 to 4, so 5 is the first without a meaning. It gives kFail, where an
    // empty table or too large a signature gives kInvalidArg.
    unknown.type = static_cast<RootParameterType>(5);
    EXPECT_EQ(Create({unknown}, 0, &result), nullptr);
    EXPECT_EQ(result, kFail);
    // Direct3D allows a root signature 64 dwords, and 65 constants of one dword each exceed that
    // by one.
    EXPECT_EQ(Create(std::vector<RootParameter>(65, Constants(0, 1)), 0, &result), nullptr);
    EXPECT_EQ(result, kInvalidArg);
    // A binding table holds 128 records.
    for (const uint32_t count : {128u, 129u}) {
        // The ranges all name the same register, so nothing but their number decides the outcome:
        // 128 fit and 129 do not.
        const std::vector<DescriptorRange> ranges(count, {DescriptorRangeType::Srv, 1, 0, 0, 0});
        EXPECT_EQ(Create({TableOf(ranges)}, 0, &result) != nullptr, count == 128) << count;
        EXPECT_EQ(result, count == 128 ? kOk : kInvalidArg) << count;
    }
}

// A root signature drawn at random, with what Direct3D says of where each descriptor of a table lies.
struct RandomSignature {
    struct Range {
        DescriptorRange range;
        uint32_t start;  // In descriptors.
    };

    // Draws the parameters and, for tables, works out at the same time where each range starts.
    // The ranges obey Direct3D's rules on sampler tables and unbounded ranges, because the test
    // expects a layout for each signature drawn.
    explicit RandomSignature(std::mt19937& random) {
        // Takes the remainder of the engine's output, whose sequence the C++ standard fixes; the
        // results of its distributions may differ between libraries. n must not be zero.
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        // Between 0 and 13 parameters, so the empty signature is drawn too.
        const uint32_t count = pick(14);
        // One entry for each parameter, left empty for constants and root descriptors, which is
        // how the test tells that a parameter is no table.
        tables.resize(count);
        for (uint32_t j = 0; j < count; ++j) {
            const auto visibility = static_cast<ShaderVisibility>(pick(6));
            // About a quarter of the parameters are tables, a quarter constants and half root
            // descriptors.
            switch (pick(4)) {
            case 0: {
                // Chosen once for the whole table, since Direct3D does not let samplers share a
                // table with other descriptors.
                const bool samplers = pick(4) == 0;
                uint32_t next = 0;
                const uint32_t rangeCount = 1 + pick(4);
                for (uint32_t r = 0; r < rangeCount; ++r) {
                    const bool last = r + 1 == rangeCount;
                    // Only the last range may be unbounded, because no range can be appended after
                    // one without an end.
                    DescriptorRange range = {
                        samplers ? DescriptorRangeType::Sampler : static_cast<DescriptorRangeType>(pick(3)),
                        last && pick(4) == 0 ? ddi::kUnboundedDescriptors : 1 + pick(8), pick(16), pick(2),
                        ddi::kAppendedRangeOffset};
                    // Half the ranges get an explicit offset that leaves a gap of up to two
                    // descriptors. After 3 descriptors from 0, next is 3: an offset of 4 starts
                    // the range at 4, and an appended range starts at 3.
                    if (pick(2) == 0) {
                        range.offset = next + pick(3);
                    }
                    const uint32_t start = range.offset == ddi::kAppendedRangeOffset ? next : range.offset;
                    // An unbounded range counts as one descriptor here, but it is the last, so the
                    // value is not used again.
                    next = start + (range.count == ddi::kUnboundedDescriptors ? 1 : range.count);
                    tables[j].push_back({range, start});
                }
                std::vector<DescriptorRange> plain;
                for (const Range& range : tables[j]) {
                    plain.push_back(range.range);
                }
                storage.push_back(std::move(plain));
                // The parameter points into the inner vector's buffer. That buffer stays where it
                // is when storage grows, since moving a vector hands its buffer over. A copy of
                // the whole struct would still point to the ranges of the original.
                parameters.push_back(TableOf(storage.back(), visibility));
                break;
            }
            case 1: parameters.push_back(Constants(pick(8), 1 + pick(12), visibility)); break;
            default:
                // Types 2 to 4 are the three kinds of root descriptor.
                parameters.push_back(Descriptor(static_cast<RootParameterType>(2 + pick(3)), pick(8), visibility));
                break;
            }
        }
    }

    std::vector<std::vector<Range>> tables;
    std::vector<std::vector<DescriptorRange>> storage;
    std::vector<RootParameter> parameters;
};

// Whatever the root signature, user data holds the fixed entries and each parameter, or the spill table's address,
// without overlap and within sixteen dwords; each parameter's slot record points at its entry; and the ranges of a
// table lie at Direct3D's offsets.
TEST_F(RootSignatureTest, RandomSignaturesNeverOverlapUserDataAndFollowTheTableOffsets) {
    // The seed is fixed, so a failing trial number leads back to the same signature. The engine
    // runs on from one generation to the next, so the second gets other signatures than the first.
    std::mt19937 random(15);
    for (bool generationB : {true, false}) {
        settings.descriptorLayoutGenerationB = generationB;
        for (int trial = 0; trial < 300; ++trial) {
            RandomSignature signature(random);
            UniquePtr<DescriptorLayout> layout = Create(signature.parameters);
            ASSERT_NE(layout, nullptr) << trial;
            for (uint32_t stage = 0; stage < DescriptorLayout::kStageCount; ++stage) {
                const HwlDescriptorLayout& hw = *layout->HwLayout(stage);
                std::vector<std::pair<uint32_t, uint32_t>> spans;
                // Collects each entry as a half-open span of dwords. Once they are sorted by
                // start, comparing neighbours is enough to rule out an overlap between any two.
                for (const UserDataEntry& element : hw.TopElements()) {
                    spans.emplace_back(element.offset, element.offset + element.Size());
                }
                std::ranges::sort(spans);
                for (size_t i = 0; i < spans.size(); ++i) {
                    ASSERT_LE(spans[i].second, HwlDescriptorLayout::kUserDataDwords) << trial << " stage " << stage;
                    if (i > 0) {
                        ASSERT_LE(spans[i - 1].second, spans[i].first) << trial << " stage " << stage;
                    }
                }
                // The tables by id, and the elements in each.
                std::map<uint32_t, std::vector<UserDataEntry>> children;
                std::map<std::pair<uint32_t, uint32_t>, UserDataEntry> tableAt;  // (parent, offset) -> table.
                // A nested entry names the table it lies in by that table's id. The entries keep
                // their order within each table, which the walk over the ranges below relies on.
                for (const UserDataEntry& element : hw.NestedElements()) {
                    children[element.Parent()].push_back(element);
                }
                for (auto elements : {hw.TopElements(), hw.NestedElements()}) {
                    for (const UserDataEntry& element : elements) {
                        // Tables are indexed by the table that holds them and their offset there,
                        // with 0 as the parent for those directly in user data.
                        if (element.kind == UserDataKind::Table) {
                            tableAt[{element.Parent(), element.offset}] = element;
                        }
                    }
                }
                const UserDataEntry* spill = nullptr;
                const LayoutSlot& spillSlot = hw.Slots()[HwlDescriptorLayout::kSpillTableSlot];
                // The spill table exists only in stages that need one. The pointer stays valid
                // because tableAt is not changed after this.
                if (spillSlot.userDataOffset != LayoutSlot::kUnplaced) {
                    spill = &tableAt.at({0, spillSlot.userDataOffset});
                }
                for (uint32_t j = 0; j < signature.parameters.size(); ++j) {
                    const DescriptorLayout::InputSlot input = layout->Slots()[j][stage];
                    // A stage has a slot for a parameter exactly when the parameter is visible to
                    // it.
                    ASSERT_EQ(input.Used(), DescriptorLayout::IsVisibleTo(signature.parameters[j].visibility, stage));
                    if (!input.Used()) {
                        continue;
                    }
                    const LayoutSlot& slot = hw.Slots()[input.slotRecord];
                    // A spilled parameter has two offsets: that of the spill table's address in
                    // user data, shared with the others spilled, and its own within the spill
                    // memory. Both are in dwords, hence the division of the byte size by 4.
                    const bool spilled = slot.spillOffset != LayoutSlot::kNotSpilled;
                    if (spilled) {
                        ASSERT_NE(spill, nullptr);
                        ASSERT_EQ(slot.userDataOffset, spill->offset);
                        ASSERT_LE(slot.spillOffset + input.dwords, hw.SpillBytes() / 4);
                    } else {
                        ASSERT_LE(slot.userDataOffset + input.dwords, HwlDescriptorLayout::kUserDataDwords);
                    }
                    if (signature.tables[j].empty()) {
                        continue;
                    }
                    // The address of a spilled table lies in the spill table, so it is looked up
                    // there and not in user data.
                    const uint32_t parent = spilled ? spill->Slot() : 0;
                    const uint32_t offset = spilled ? slot.spillOffset : slot.userDataOffset;
                    // If no table lies at that place, at() throws and the test fails.
                    const uint32_t id = tableAt.at({parent, offset}).Slot();
                    const std::vector<UserDataEntry>& inside = children[id];
                    // Generation B has an element for each range, generation A one for each descriptor.
                    size_t next = 0;
                    for (const RandomSignature::Range& range : signature.tables[j]) {
                        // A sampler descriptor takes 4 dwords and the other kinds 8, so the same
                        // start gives different offsets.
                        const uint32_t dwords = range.range.type == DescriptorRangeType::Sampler ? 4 : 8;
                        const bool unbounded = range.range.count == ddi::kUnboundedDescriptors;
                        // For 3 SRVs starting at descriptor 4, generation B has one entry at dword
                        // 32 of size 24. Generation A has three of size 8 at 32, 40 and 48, each
                        // with the next register. An unbounded range gets a single entry in both,
                        // as its descriptors cannot be listed.
                        const uint32_t elements = generationB || unbounded ? 1 : range.range.count;
                        for (uint32_t e = 0; e < elements; ++e) {
                            ASSERT_LT(next, inside.size());
                            const UserDataEntry& element = inside[next++];
                            ASSERT_EQ(element.offset, (range.start + e) * dwords) << trial;
                            ASSERT_EQ(element.Slot(), range.range.baseRegister + e);
                            // An unbounded range has no size to compare, so just its offset and
                            // first register are checked.
                            if (!unbounded) {
                                ASSERT_EQ(element.Size(), generationB ? range.range.count * dwords : dwords);
                            }
                        }
                    }
                    // Nothing may be left over: a table holds the entries of its ranges and no
                    // others.
                    ASSERT_EQ(next, inside.size());
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub
