// The option tables against the lists that clients and chips are documented with.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/option_set.h"
#include "compiler/include/client_options.h"

namespace yub::sc {
namespace {

// "3, 5, 15-17" as the set of its numbers.
std::set<uint32_t> Numbers(const std::string& list) {
    std::set<uint32_t> numbers;
    std::stringstream stream(list);
    std::string item;
    // For "3, 5, 15-17" the items are "3", " 5" and " 15-17". std::stoul skips the leading space,
    // but it throws on an item without digits, so a list must not contain an empty entry or end in
    // a comma followed by a space.
    while (std::getline(stream, item, ',')) {
        const size_t dash = item.find('-');
        // Without a dash, find returns npos and substr takes the whole item, so a single number
        // becomes a range of one. With " 15-17" the dash is at index 3, which gives 15 and 17,
        // both included.
        const uint32_t first = std::stoul(item.substr(0, dash));
        const uint32_t last = dash == std::string::npos ? first : std::stoul(item.substr(dash + 1));
        for (uint32_t n = first; n <= last; ++n) {
            numbers.insert(n);
        }
    }
    return numbers;
}

std::set<uint32_t> Members(const OptionSet& set) {
    std::set<uint32_t> members;
    // Asks about every option number below kOptionCount, so two sets compare as plain numbers and
    // a mismatch prints them. A list that names a number at or above kOptionCount can never match.
    for (uint32_t n = 0; n < kOptionCount; ++n) {
        if (set.Test(static_cast<Option>(n))) {
            members.insert(n);
        }
    }
    return members;
}

std::set<uint32_t> Union(std::set<uint32_t> a, const std::set<uint32_t>& b) {
    // The first set arrives by value, so the caller's set stays as it was. Numbers found in both
    // sets collapse into one.
    a.insert(b.begin(), b.end());
    return a;
}

// Each string holds only what its level adds, and no number appears in two of them. An option that
// moves to another level has to be removed from its old list as well as added to the new one.
const std::string kLevel0 = "3, 5, 10, 13, 14, 63, 74, 108, 128, 190, 197, 198, 223, 234";
const std::string kLevel1 = "6, 37, 38, 57, 58";
const std::string kLevel2 =
    "1, 8, 9, 11, 15-17, 19-22, 24-34, 36, 39-48, 51-53, 55, 56, 60, 64, 65, 70-72, 77, 81, 90, 100, 109, 110, "
    "112-117, 122-125, 127, 129-131, 134, 135, 142, 146-149, 151-172, 210, 220, 256";

TEST(OptionTables, LevelsEnableTheirOptionsAndThoseBelow) {
    for (uint32_t generation : {1u, 6u, 12u, 13u, 14u, 16u}) {
        // This set grows through the three checks below, so their order matters: level 1 is
        // compared with lists 0 and 1 together, and level 2 with all three.
        std::set<uint32_t> expected = Numbers(kLevel0);
        if (generation != 13) {
            // Option 250 depends on the generation, so it stays out of the shared list. Added here
            // at level 0, it carries over to levels 1 and 2, and generation 13 lacks it at all
            // three.
            expected.insert(250);
        }
        EXPECT_EQ(Members(LevelOptions(0, generation)), expected) << generation;
        expected = Union(expected, Numbers(kLevel1));
        EXPECT_EQ(Members(LevelOptions(1, generation)), expected) << generation;
        expected = Union(expected, Numbers(kLevel2));
        EXPECT_EQ(Members(LevelOptions(2, generation)), expected) << generation;
    }
}

TEST(OptionTables, EachChipSupportsItsOptions) {
    // These strings list only numbers above 107, since the base set below supplies 0 to 107. Rows
    // extend a string by appending text, so each addition has to begin with a comma.
    const std::string early =
        "111, 113, 114, 117, 121-125, 128-133, 136-140, 142-151, 154, 155, 159-161, 163, 164, 172-183, 185-188, "
        "191-194, 200, 207, 208, 231, 236";
    const std::string late11 =
        "111, 113, 114, 117, 121-123, 125, 126, 128-133, 136-140, 142-151, 154, 155, 159-161, 163, 164, 172-199, 201, "
        "203-220, 225, 231, 234-237";
    // Shared by generations 13 to 16. It leaves out 242, 256 and 261, which the last rows add:
    // generation 15 gets all three, 16 only the first two.
    const std::string machine =
        "111, 113, 114, 117, 119-122, 125, 126, 128-133, 136-140, 142-152, 154, 155, 163, 164, 172-188, 190-199, 201, "
        "203-208, 210, 211, 220-222, 224, 226-233, 236-241, 243-255, 257-260, 262-269";
    // Appending can add numbers but not take them away. The row for 7 and 10 is therefore written
    // out in full: it lacks 124, which the early list has, and 190, which the list for 11 has.
    const struct {
        std::vector<uint32_t> generations;
        std::string further;
    } rows[] = {
        {{1, 2, 3, 4}, early},
        {{5, 6}, early + ", 134, 135"},
        {{7, 10},
         "111, 113, 114, 117, 121-123, 125, 126, 128-140, 142-151, 154, 155, 159-161, 163, 164, 172-189, 191-199, 201, "
         "203-211, 214-216, 220, 225, 231, 236, 237"},
        {{11}, late11},
        {{12}, late11 + ", 223"},
        {{13, 14}, machine},
        {{15}, machine + ", 242, 256, 261"},
        {{16}, machine + ", 242, 256"},
    };
    const std::set<uint32_t> base = Numbers("0-107");
    for (const auto& row : rows) {
        for (uint32_t generation : row.generations) {
            std::set<uint32_t> expected = Union(base, Numbers(row.further));
            if (generation >= 13) {
                // Option 30 lies inside the base range, so no row can express its absence. The
                // erase works on the copy that Union returned and leaves the base intact for the
                // next generation.
                expected.erase(30);
            }
            EXPECT_EQ(Members(ChipOptions(generation)), expected) << generation;
        }
    }
    // Generations without a row of their own, zero included, still support the base range and
    // nothing more.
    for (uint32_t generation : {0u, 8u, 9u}) {
        EXPECT_EQ(Members(ChipOptions(generation)), base) << generation;
    }
}

// Each client bit alone, against a compile without it: the options it sets are on, those it clears are off, and no
// other option changes.
TEST(OptionTables, EachClientBitChangesOnlyItsOptions) {
    // Rows run from bit 5 to bit 161. A row with two empty lists, such as bit 9, demands that the
    // bit leaves the enabled set alone. Some bits set options that the chip table does not list
    // for generation 15, such as 118 for bit 12 and 209 for bit 72, so a client's request is not
    // cut down to what ChipOptions reports.
    const struct {
        uint32_t bit;
        std::vector<uint32_t> sets;
        std::vector<uint32_t> clears;
    } effects[] = {
        {5, {137}, {}},
        {6, {138}, {}},
        {7, {139}, {}},
        {8, {140}, {}},
        {9, {}, {}},
        {10, {}, {}},
        {11, {}, {}},
        {12, {118}, {}},
        {13, {128}, {}},
        {14, {}, {24}},
        {15, {24}, {}},
        {16, {24}, {}},
        {17, {24}, {}},
        {18, {24}, {}},
        {19, {}, {}},
        {20, {}, {123}},
        {21, {}, {56}},
        {22, {}, {47, 16}},
        {23, {}, {6, 15, 29, 31, 115, 47}},
        {24, {}, {}},
        {25, {}, {}},
        {26, {136}, {}},
        {27, {132}, {}},
        {28, {133}, {}},
        {29, {2}, {}},
        {30, {143}, {}},
        {31, {144}, {}},
        {32, {49}, {}},
        {33, {50}, {}},
        {34, {}, {44}},
        {35, {}, {45}},
        {36, {111}, {}},
        {37, {}, {125}},
        {38, {}, {119}},
        {39, {7}, {}},
        {40, {}, {3}},
        {41, {173}, {}},
        {42, {174}, {}},
        {43, {175}, {}},
        {44, {176}, {}},
        {45, {177}, {}},
        {46, {0}, {}},
        {47, {23}, {}},
        {48, {179}, {}},
        {49, {180}, {}},
        {50, {181}, {}},
        {51, {182}, {}},
        {52, {184}, {}},
        {53, {185}, {}},
        {54, {186}, {}},
        {55, {187}, {}},
        {56, {188}, {}},
        {57, {189}, {}},
        {58, {191}, {}},
        {59, {192}, {}},
        {60, {193}, {}},
        {61, {194}, {}},
        {62, {195}, {}},
        {63, {}, {130}},
        {64, {199}, {}},
        {65, {200}, {}},
        {66, {201}, {}},
        {67, {203}, {}},
        {68, {204}, {}},
        {69, {205}, {}},
        {70, {207}, {}},
        {71, {208}, {}},
        {72, {209}, {}},
        {73, {211}, {}},
        {74, {212}, {}},
        {75, {213}, {}},
        {76, {214}, {}},
        {77, {215}, {}},
        {78, {216}, {}},
        {79, {217}, {}},
        {80, {218}, {}},
        {81, {219}, {}},
        {82, {67}, {}},
        {83, {68}, {}},
        {84, {220}, {}},
        {85, {221}, {}},
        {86, {69}, {}},
        {87, {222}, {}},
        {88, {224}, {}},
        {89, {225}, {}},
        {90, {226}, {}},
        {91, {227}, {}},
        {92, {230}, {}},
        {93, {231, 232}, {}},
        {94, {232}, {}},
        {95, {73}, {}},
        {96, {}, {26, 44, 52}},
        {97, {233}, {}},
        {98, {234}, {}},
        {99, {235}, {}},
        {100, {236}, {}},
        {101, {237}, {}},
        {102, {228}, {}},
        {103, {229}, {}},
        {104, {238}, {}},
        {105, {239}, {}},
        {106, {240}, {}},
        {107, {241}, {}},
        {108, {76}, {}},
        {109, {78, 79, 80}, {}},
        {110, {79, 80}, {}},
        {111, {80}, {}},
        {112, {82}, {}},
        {113, {243}, {}},
        {114, {}, {1, 33, 36}},
        {115, {244}, {}},
        {116, {245}, {}},
        {117, {4}, {}},
        {118, {246}, {}},
        {119, {}, {146}},
        {120, {247}, {}},
        {121, {248}, {}},
        {122, {249}, {}},
        {123, {250}, {}},
        {124, {251}, {}},
        {125, {252}, {}},
        {126, {253}, {}},
        {127, {254}, {}},
        {128, {85}, {}},
        {129, {86}, {}},
        {130, {87}, {}},
        {131, {75}, {}},
        {132, {}, {77}},
        {133, {}, {256}},
        {134, {255}, {}},
        {135, {}, {149}},
        {136, {257}, {}},
        {137, {89}, {}},
        {138, {}, {39}},
        {139, {}, {198}},
        {140, {84}, {}},
        {141, {91}, {}},
        {142, {92}, {}},
        {143, {93}, {}},
        {144, {94}, {}},
        {145, {258}, {}},
        {146, {259}, {}},
        {147, {95}, {}},
        {148, {260}, {}},
        {149, {261}, {}},
        {150, {262}, {}},
        {151, {263}, {}},
        {152, {264}, {}},
        {153, {97}, {}},
        {154, {98}, {}},
        {155, {102}, {}},
        {156, {103}, {}},
        {157, {104}, {}},
        {158, {105}, {}},
        {159, {266}, {}},
        {160, {267}, {}},
        {161, {107}, {}},
    };
    // Resolved with no bit set, which means level 2, and for the same generation as every row, so
    // any difference comes from the one bit under test.
    const std::set<uint32_t> baseline = Members(ResolveClientOptions(ScOptionBits{}, 15).enabled);
    for (const auto& effect : effects) {
        // Built afresh for each row, because bits left over from earlier rows would add their
        // effects to this one.
        ScOptionBits bits;
        bits.Set(static_cast<ScOption>(effect.bit));
        std::set<uint32_t> expected = baseline;
        // Inserting an option that the baseline already has, or erasing one that it lacks, changes
        // nothing, so a row can state its effect without regard to what the level enables.
        expected.insert(effect.sets.begin(), effect.sets.end());
        for (uint32_t n : effect.clears) {
            expected.erase(n);
        }
        EXPECT_EQ(Members(ResolveClientOptions(bits, 15).enabled), expected) << "bit " << effect.bit;
    }
}

}  // namespace
}  // namespace yub::sc
