#include "driver/pipeline/blob/section_bytes.h"

#include <gtest/gtest.h>

#include <array>

namespace yub {
namespace {

// A list of words is read whole or, past the end, as zeros; a list of none reads nothing, even when it has no storage
// (as an IL program of no words loaded from a blob has).
TEST(SectionFields, ReadListsOfWordsWholeOrAsZeros) {
    const std::array<std::byte, 12> bytes = {std::byte{1}, {}, {}, {}, std::byte{2}, {}, {}, {}, std::byte{3}};
    SectionFields fields(bytes);
    HeapVector<uint32_t> none;
    fields.U32s(none);
    std::array<uint32_t, 2> two{};
    fields.U32s(two);
    EXPECT_EQ(two, (std::array<uint32_t, 2>{1, 2}));
    EXPECT_TRUE(fields.Ok());
    std::array<uint32_t, 2> beyond = {7, 7};
    fields.U32s(beyond);
    EXPECT_EQ(beyond, (std::array<uint32_t, 2>{0, 0}));
    EXPECT_FALSE(fields.Ok());
}

}  // namespace
}  // namespace yub
