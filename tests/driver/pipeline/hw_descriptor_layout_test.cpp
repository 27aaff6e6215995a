/*
 * Builds hardware descriptor layouts from lists of root parameters and checks where each parameter
 * lands. A layout has top elements, which sit in user data, and nested elements, which sit in a
 * table named by their parent number. Slots() gives the same placement from the side of the
 * parameters. The small builders make parameters, Make turns them into a layout, and
 * ExpectElements compares the result field by field. The later tests save a layout into an ELF
 * image, optionally damage it, and load it back. User data runs to dword 16 in these tests, and
 * offsets and sizes are in dwords unless named as bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/hwl/descriptor_layout.h"

namespace yub {
namespace {

using sc::UserDataEntry;
using sc::UserDataKind;
using Generation = HwlDescriptorLayout::Generation;

// A spill offset of 0 is a real place, the start of the spill table, so a slot that stays in user
// data needs this separate marker.
constexpr uint32_t kNone = LayoutSlot::kNotSpilled;

// Parent and rangeId default to 0, which is what top-level elements without a range id carry, so
// most rows can leave them out.
struct Expected {
    UserDataKind kind;
    uint32_t slot, offset, size, parent = 0, rangeId = 0;
};

// The size is asserted first so that the indexing below stays in bounds. A failed ASSERT leaves
// only this helper, and the calling test goes on with its remaining checks.
void ExpectElements(std::span<const UserDataEntry> elements, std::initializer_list<Expected> expected) {
    ASSERT_EQ(elements.size(), expected.size());
    size_t i = 0;
    for (const Expected& e : expected) {
        const UserDataEntry& element = elements[i++];
        EXPECT_EQ(element.kind, e.kind) << i;
        // Inline constants keep their slot in the constant-buffer field of the key, so it is read
        // from there and not through Slot().
        if (e.kind != UserDataKind::InlineConstants) {
            EXPECT_EQ(element.Slot(), e.slot) << i;
        } else {
            EXPECT_EQ(UserDataEntry::kConstantBuffer.Get(element.key), e.slot) << i;
        }
        EXPECT_EQ(element.offset, e.offset) << i;
        EXPECT_EQ(element.Size(), e.size) << i;
        EXPECT_EQ(element.Parent(), e.parent) << i;
        EXPECT_EQ(element.rangeId, e.rangeId) << i;
    }
}

// In generation B the extra value comes back as the element's rangeId. Generation A elements are
// expected to have a rangeId of 0 even when extra is set.
LayoutParam Param(LayoutKind kind, uint32_t slot, uint32_t dwords, uint32_t extra = 0) {
    return {.kind = kind, .slot = slot, .count = 1, .sizeDwords = dwords, .extra = extra};
}

// The offset counts descriptors from the start of the table, or is kAppendedRange to continue
// after the previous range. With the default of 8 dwords a descriptor, a count of 4 takes 32
// dwords.
LayoutParam Range(LayoutKind kind, uint32_t slot, uint32_t count, uint32_t offset, uint32_t extra,
                  uint32_t dwords = 8) {
    return {.kind = kind, .slot = slot, .count = count, .rangeOffset = offset, .sizeDwords = dwords, .extra = extra};
}

// The parameter holds only a view of the ranges, so the array passed in must outlive every use of
// the parameter. The size of 2 is that of the table's address, however many descriptors the ranges
// hold.
LayoutParam Table(std::span<const LayoutParam> ranges) {
    return {.kind = LayoutKind::DescriptorTable,
            .ranges = ranges,
            .count = static_cast<uint32_t>(ranges.size()),
            .sizeDwords = 2};
}

// The result is null when the parameters cannot be placed, so tests assert on it before using it.
// The default stage, 5, is not the geometry stage and so gets no extra elements.
UniquePtr<HwlDescriptorLayout> Make(Generation generation, std::span<const LayoutParam> params, uint32_t stage = 5,
                                    HwlGpuDevice* device = nullptr) {
    return HwlDescriptorLayout::Create(generation, device, {.params = params, .stage = stage});
}

// The two internal tables take dwords 0 to 3, so parameters start at 4: the constant buffer at 4,
// the table at 6 and the three constants at 8. The first range fills 4 × 8 = 32 dwords, which puts
// the appended one at 32 with 2 × 8 = 16.
TEST(HwDescriptorLayoutTest, GenerationBKeepsARangeInOneElementNamedByItsRangeId) {
    const LayoutParam ranges[] = {Range(LayoutKind::Srv, 0, 4, 0, 3), Range(LayoutKind::Uav, 2, 2, kAppendedRange, 4)};
    const LayoutParam params[] = {
        Param(LayoutKind::Cbv, 1, 2, 3),
        Table(ranges),
        {.kind = LayoutKind::RootConstants, .slot = 2, .count = 3, .sizeDwords = 3, .extra = 4}};
    UniquePtr<HwlDescriptorLayout> layout = Make(Generation::B, params);
    ASSERT_NE(layout, nullptr);
    ExpectElements(layout->TopElements(), {{UserDataKind::InternalTable, 0, 0, 2},
                                           {UserDataKind::InternalConstantTable, 0, 2, 2},
                                           {UserDataKind::ConstantBuffer, 1, 4, 2, 0, 3},
                                           {UserDataKind::Table, 1, 6, 2},
                                           {UserDataKind::InlineConstants, 2, 8, 3, 0, 4}});
    ExpectElements(layout->NestedElements(),
                   {{UserDataKind::Resource, 0, 0, 32, 1, 3}, {UserDataKind::Uav, 2, 32, 16, 1, 4}});
    // Size() covers the whole range, so the size of a single descriptor has to be kept apart from
    // it, less one: 8 dwords are stored as 7.
    EXPECT_EQ(UserDataEntry::kElementDwordsMinusOne.Get(layout->NestedElements()[0].key), 7u);
    const auto& slots = layout->Slots();
    // Slots() is indexed by the position of the parameter in the list, not by its register slot:
    // the constant buffer has slot 1 but is found at index 0.
    EXPECT_EQ(slots[0], (LayoutSlot{4, kNone, LayoutKind::Cbv}));
    EXPECT_EQ(slots[1], (LayoutSlot{6, kNone, LayoutKind::DescriptorTable}));
    EXPECT_EQ(slots[2], (LayoutSlot{8, kNone, LayoutKind::RootConstants}));
    // Nothing spilled, so the entry of the spill table keeps its default value.
    EXPECT_EQ(slots[HwlDescriptorLayout::kSpillTableSlot], LayoutSlot{});
    EXPECT_EQ(layout->SpillBytes(), 0u);
    EXPECT_TRUE(layout->GsExtraElements().empty());
    EXPECT_EQ(layout->InternalSlots()[5], HwlDescriptorLayout::kRingSamplePositions);
}

// Offsets count descriptors, and an appended range follows the one before it wherever that was put.
TEST(HwDescriptorLayoutTest, RangesFollowTheTableOffsetsOfTheRootSignature) {
    // The first range starts at descriptor 4, which is dword 4 × 8 = 32, and ends at 48. The
    // appended range therefore starts at 48, not at 16 as it would if only the sizes were added
    // up.
    const LayoutParam ranges[] = {Range(LayoutKind::Srv, 0, 2, 4, 3), Range(LayoutKind::Srv, 5, 1, kAppendedRange, 4)};
    const LayoutParam params[] = {Table(ranges)};
    UniquePtr<HwlDescriptorLayout> b = Make(Generation::B, params);
    ASSERT_NE(b, nullptr);
    ExpectElements(b->NestedElements(),
                   {{UserDataKind::Resource, 0, 32, 16, 1, 3}, {UserDataKind::Resource, 5, 48, 8, 1, 4}});

    UniquePtr<HwlDescriptorLayout> a = Make(Generation::A, params);
    ASSERT_NE(a, nullptr);
    const auto nested = a->NestedElements();
    // Generation A opens its nested elements with seven of its own, then has one element a
    // descriptor: 2 + 1 = 3 here.
    ASSERT_EQ(nested.size(), 7u + 3u);
    // These seven belong to table 1, whose address is at user-data offset 2. That pushes the first
    // table of the parameters to number 2, where generation B would give it number 1.
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(nested[i].Slot(), 250 + i);
        EXPECT_EQ(nested[i].offset, 4 * i);
        EXPECT_EQ(nested[i].Parent(), 1u);
    }
    ExpectElements(nested.subspan(7), {{UserDataKind::Resource, 0, 32, 8, 2},
                                       {UserDataKind::Resource, 1, 40, 8, 2},
                                       {UserDataKind::Resource, 5, 48, 8, 2}});
    ExpectElements(
        a->TopElements(),
        {{UserDataKind::InternalTable, 0, 0, 2}, {UserDataKind::Table, 1, 2, 2}, {UserDataKind::Table, 2, 4, 2}});
}

TEST(HwDescriptorLayoutTest, WhatDoesNotFitGoesToTheSpillTableWhoseAddressEndsUserData) {
    for (Generation generation : {Generation::A, Generation::B}) {
        // Five two-dword parameters bring user data to 14; a sixth that is not the last would leave no room.
        std::vector<LayoutParam> params(7, Param(LayoutKind::Uav, 0, 2));
        for (uint32_t i = 0; i < params.size(); ++i) {
            params[i].slot = i;
        }
        UniquePtr<HwlDescriptorLayout> layout = Make(generation, params);
        ASSERT_NE(layout, nullptr);
        const auto& slots = layout->Slots();
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(slots[i], (LayoutSlot{4 + 2 * i, kNone, LayoutKind::Uav}));
        }
        // A spilled parameter records two places: the user-data offset of the spill table's
        // address, shared by all that spill, and its own dword offset inside that table.
        EXPECT_EQ(slots[5], (LayoutSlot{14, 0, LayoutKind::Uav}));
        EXPECT_EQ(slots[6], (LayoutSlot{14, 2, LayoutKind::Uav}));
        EXPECT_EQ(slots[HwlDescriptorLayout::kSpillTableSlot], (LayoutSlot{14, kNone, LayoutKind::DescriptorTable}));
        // Two parameters of two dwords each make 4 dwords, or 16 bytes.
        EXPECT_EQ(layout->SpillBytes(), 16u);
        const UserDataEntry& spill = layout->TopElements().back();
        EXPECT_EQ(spill.kind, UserDataKind::Table);
        EXPECT_EQ(spill.offset, 14u);
        // Counted from the end, because generation A has the elements of its internal table in
        // front.
        const auto spilled = layout->NestedElements().last(2);
        EXPECT_EQ(spilled[0].Parent(), spill.Slot());
        EXPECT_EQ(spilled[1].offset, 2u);

        // Six fit, the last one ending user data.
        params.pop_back();
        layout = Make(generation, params);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->Slots()[5], (LayoutSlot{14, kNone, LayoutKind::Uav}));
        EXPECT_EQ(layout->SpillBytes(), 0u);
    }
}

// A spilled table is one two-dword address inside the spill table, with its ranges laid out inside the table it names,
// from offset 0: in generation A a descriptor each, in generation B one element a range.
TEST(HwDescriptorLayoutTest, ASpilledTableKeepsItsRangesInATableOfItsOwn) {
    const LayoutParam ranges[] = {Range(LayoutKind::Srv, 3, 2, kAppendedRange, 5)};
    std::vector<LayoutParam> params(6, Param(LayoutKind::Uav, 0, 2));
    for (uint32_t i = 0; i < params.size(); ++i) {
        params[i].slot = i;
    }
    // As the seventh parameter the table comes after the point where spilling starts, so its
    // address goes to spill offset 2, behind the sixth parameter.
    params.push_back(Table(ranges));
    for (Generation generation : {Generation::A, Generation::B}) {
        SCOPED_TRACE(generation == Generation::A ? "A" : "B");
        const bool a = generation == Generation::A;
        UniquePtr<HwlDescriptorLayout> layout = Make(generation, params);
        ASSERT_NE(layout, nullptr);
        const auto& slots = layout->Slots();
        EXPECT_EQ(slots[4], (LayoutSlot{12, kNone, LayoutKind::Uav}));
        EXPECT_EQ(slots[5], (LayoutSlot{14, 0, LayoutKind::Uav}));
        EXPECT_EQ(slots[6], (LayoutSlot{14, 2, LayoutKind::DescriptorTable}));
        EXPECT_EQ(slots[HwlDescriptorLayout::kSpillTableSlot], (LayoutSlot{14, kNone, LayoutKind::DescriptorTable}));
        // Only the two addresses count, 2 + 2 dwords. The descriptors of the spilled table lie in
        // a table of their own and add nothing.
        EXPECT_EQ(layout->SpillBytes(), 16u);
        // The spill table follows the internal table in A, and is the first table of B.
        const uint32_t spill = a ? 2 : 1;
        const UserDataEntry& spillElement = layout->TopElements().back();
        EXPECT_EQ(spillElement.kind, UserDataKind::Table);
        EXPECT_EQ(spillElement.Slot(), spill);
        EXPECT_EQ(spillElement.offset, 14u);
        EXPECT_EQ(UserDataEntry::kElementDwordsMinusOne.Get(spillElement.key), a ? 1u : 0u);
        // Skips the seven internal elements that generation A puts first.
        const auto nested = layout->NestedElements().subspan(a ? 7 : 0);
        if (a) {
            // Offsets start again at 0 for each parent: the first two rows lie in the spill table,
            // the others in the table numbered right after it.
            ExpectElements(nested, {{UserDataKind::Uav, 5, 0, 2, spill},
                                    {UserDataKind::Table, spill + 1, 2, 2, spill},
                                    {UserDataKind::Resource, 3, 0, 8, spill + 1},
                                    {UserDataKind::Resource, 4, 8, 8, spill + 1}});
        } else {
            ExpectElements(nested, {{UserDataKind::Uav, 5, 0, 2, spill},
                                    {UserDataKind::Table, spill + 1, 2, 2, spill},
                                    {UserDataKind::Resource, 3, 0, 16, spill + 1, 5}});
        }
    }
}

// The constants would end at 4 + 13 = 17, past the 16 dwords of user data. The constant buffer
// would fit by itself at 4, but it follows the constants into the spill table at offset 13, and
// the spill address takes offset 4.
TEST(HwDescriptorLayoutTest, OneLargeParameterSpillsEverything) {
    for (Generation generation : {Generation::A, Generation::B}) {
        const LayoutParam params[] = {{.kind = LayoutKind::RootConstants, .slot = 0, .count = 13, .sizeDwords = 13},
                                      Param(LayoutKind::Cbv, 1, 2)};
        UniquePtr<HwlDescriptorLayout> layout = Make(generation, params);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->Slots()[0], (LayoutSlot{4, 0, LayoutKind::RootConstants}));
        EXPECT_EQ(layout->Slots()[1], (LayoutSlot{4, 13, LayoutKind::Cbv}));
        EXPECT_EQ(layout->SpillBytes(), 4u * 15);
        // The constants stay one block of thirteen dwords.
        const auto spilled = layout->NestedElements().last(2);
        EXPECT_EQ(spilled[0].kind, UserDataKind::InlineConstants);
        EXPECT_EQ(spilled[0].Size(), 13u);
    }
}

// In the geometry stage the stream-output table sits at offset 2 of the separate extra elements
// and takes no room from the parameters. In stage 0 it is an ordinary top element at offset 4,
// after the two internal tables.
TEST(HwDescriptorLayoutTest, TheGeometryStageFindsItsStreamOutputTableBesideTheCopyShader) {
    const LayoutParam params[] = {{.kind = LayoutKind::StreamOutTable, .count = kUnboundedCount, .sizeDwords = 2},
                                  Param(LayoutKind::Cbv, 0, 2, 3)};
    UniquePtr<HwlDescriptorLayout> gs = Make(Generation::B, params, HwlDescriptorLayout::kGeometryStage);
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->Slots()[HwlDescriptorLayout::kStreamOutTableSlot],
              (LayoutSlot{2, kNone, LayoutKind::StreamOutTable}));
    // The stream-output table has a slot entry of its own and uses up no index, so the constant
    // buffer is at 0 although it is second in the list.
    EXPECT_EQ(gs->Slots()[0], (LayoutSlot{4, kNone, LayoutKind::Cbv}));
    EXPECT_EQ(gs->TopElements().size(), 3u);
    ExpectElements(gs->GsExtraElements(),
                   {{UserDataKind::InternalTable, 0, 0, 2}, {UserDataKind::StreamOutTable, 0, 2, 2}});

    UniquePtr<HwlDescriptorLayout> vs = Make(Generation::B, params, 0);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->TopElements()[2].kind, UserDataKind::StreamOutTable);
    EXPECT_EQ(vs->Slots()[HwlDescriptorLayout::kStreamOutTableSlot],
              (LayoutSlot{4, kNone, LayoutKind::StreamOutTable}));
}

TEST(HwDescriptorLayoutTest, GenerationBRefusesWhatItCannotPlace) {
    // Must stay alive as long as the cases, since the table parameter only refers to it. The same
    // kind is tried as a root parameter and as a range, and both are refused.
    const LayoutParam badRange[] = {Range(LayoutKind::SrvTable, 0, 1, 0, 3)};
    const std::vector<std::vector<LayoutParam>> cases = {{Param(LayoutKind::None, 0, 1)},
                                                         {Param(LayoutKind::SrvTable, 0, 2)},
                                                         {Table(badRange)},
                                                         {Param(static_cast<LayoutKind>(40), 0, 1)}};
    for (const std::vector<LayoutParam>& params : cases) {
        EXPECT_EQ(Make(Generation::B, params), nullptr);
    }
    // The last case, with the kind forced to 40, is the one that generation A is checked to refuse
    // as well.
    EXPECT_EQ(Make(Generation::A, cases.back()), nullptr);
}

// Changes a word of the data or the element section of a saved layout, the first and second section of its image.
void PutSectionWord(std::vector<std::byte>& image, uint32_t section, uint32_t word, uint32_t value) {
    // In a 32-bit ELF file the word at byte 32 is the offset of the section headers. Each header
    // has 40 bytes, with the section's file offset at byte 16. The first two headers are passed
    // over, so section 0 means header 2. The word index must lie inside the section, and memcpy
    // avoids any need for alignment.
    uint32_t headers, offset;
    std::memcpy(&headers, image.data() + 32, 4);
    std::memcpy(&offset, image.data() + headers + 40 * (2 + section) + 16, 4);
    std::memcpy(image.data() + offset + 4 * word, &value, 4);
}

// Damage is applied to the finished image, before parsing, so that the reader sees it as it would
// a bad file. The returned status is that of the first step to fail among saving, parsing and
// loading. After a failed load the output still holds a layout, which must not be taken as valid.
HwlStatus RoundTrip(const HwlDescriptorLayout& layout, uint32_t stage, UniquePtr<HwlDescriptorLayout>& loaded,
                    void (*damage)(std::vector<std::byte>&) = nullptr) {
    ElfContainer writer(ElfContainer::Form::Writer);
    YUB_RETURN_STATUS(layout.Save(writer, stage));
    std::vector<std::byte> image(writer.GetImageSize());
    EXPECT_TRUE(writer.WriteImage(image));
    if (damage) {
        damage(image);
    }
    ElfContainer reader(ElfContainer::Form::Reader);
    EXPECT_TRUE(reader.AllocBuckets());
    YUB_RETURN_STATUS(reader.Parse(image));
    // Generation and device are taken from the original and not from the image. IsEqual tells
    // layouts on different devices apart, so the copy needs the same one.
    loaded = New<HwlDescriptorLayout>(layout.GetGeneration(), layout.Device());
    return loaded->Load(reader, stage);
}

TEST(HwDescriptorLayoutTest, ALayoutComesBackFromItsSectionsAsItWas) {
    const LayoutParam ranges[] = {Range(LayoutKind::Srv, 0, kUnboundedCount, 0, 3)};
    // One table and eight constant buffers need 18 dwords. Parameters 0 to 4 stay in user data up
    // to 14, and 5 to 8 spill to offsets 0, 2, 4 and 6, so the round trip covers spilled slots
    // too.
    std::vector<LayoutParam> params(9, Param(LayoutKind::Cbv, 0, 2, 3));
    params[0] = Table(ranges);
    for (uint32_t stage : {2u, 5u}) {
        UniquePtr<HwlDescriptorLayout> layout = Make(Generation::B, params, stage);
        ASSERT_NE(layout, nullptr);
        UniquePtr<HwlDescriptorLayout> loaded;
        ASSERT_EQ(RoundTrip(*layout, stage, loaded), HwlStatus::Ok);
        EXPECT_TRUE(layout->IsEqual(loaded.get()));
        // Stage 2 has its two extra elements even without a stream-output parameter in the list.
        EXPECT_EQ(loaded->GsExtraElements().size(), stage == 2 ? 2u : 0u);
        // An unbounded range has a size marker of its own in place of count times descriptor size.
        EXPECT_EQ(loaded->NestedElements()[0].Size(), UserDataEntry::kUnboundedSize);
    }
    UniquePtr<HwlDescriptorLayout> layout = Make(Generation::B, params);
    // Same parameters and stage, but another device pointer: that alone must make the layouts
    // unequal.
    UniquePtr<HwlDescriptorLayout> other = Make(Generation::B, params, 5, reinterpret_cast<HwlGpuDevice*>(8));
    EXPECT_FALSE(layout->IsEqual(other.get()));
    EXPECT_FALSE(layout->IsEqual(nullptr));

    UniquePtr<HwlDescriptorLayout> loaded;
    // A data section that is one byte short, and an element section that says less than the counts.
    EXPECT_EQ(RoundTrip(*layout, 5, loaded,
                        [](std::vector<std::byte>& image) {
                            // The element section's size field, in the last section header.
                            std::byte* field = image.data() + image.size() - 40 + 20;
                            uint32_t size;
                            std::memcpy(&size, field, 4);
                            size -= 20;
                            std::memcpy(field, &size, 4);
                        }),
              HwlStatus::MissingData);

    // Slot records and top-level elements that would send root arguments outside user data or the spill table.
    ASSERT_NE(layout->Slots()[HwlDescriptorLayout::kSpillTableSlot].userDataOffset, LayoutSlot::kUnplaced);
    using Damage = void (*)(std::vector<std::byte>&);
    // The data section has four words in front, then three for each slot: user-data offset, spill
    // offset and kind. Word 4 + 3 × 8 + 1 = 29 is thus the spill offset of slot 8. An offset of 16
    // is the first dword past user data, and a two-dword element at 15 would run over that end.
    // The lambdas capture nothing, which lets them convert to plain function pointers.
    const std::pair<const char*, Damage> cases[] = {
        {"user-data offset", [](auto& image) { PutSectionWord(image, 0, 4, 16); }},
        {"spill offset", [](auto& image) { PutSectionWord(image, 0, 4 + 3 * 8 + 1, 0x10000); }},
        {"kind", [](auto& image) { PutSectionWord(image, 0, 4 + 2, 16); }},
        {"unplaced but spilled", [](auto& image) { PutSectionWord(image, 0, 4 + 3 * 131 + 1, 0); }},
        {"element past user data", [](auto& image) { PutSectionWord(image, 1, 2, 15); }},
    };
    for (const auto& [what, damage] : cases) {
        EXPECT_EQ(RoundTrip(*layout, 5, loaded, damage), HwlStatus::MissingData) << what;
    }
}

}  // namespace
}  // namespace yub
