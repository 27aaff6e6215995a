/*
 * Feeds constant-buffer reads to VliwKcacheWindowAlloc over a pair of windows and checks which
 * reads are covered and how the windows end up. Each case sets the array up by hand, since the
 * call updates it in place and successive calls build on what earlier ones left. A stub answers
 * the two sharing questions.
 */
#include <gtest/gtest.h>

#include <array>

#include "compiler/vliw/groups/kcache_windows.h"

namespace yub::sc {
namespace {

// With both fields left false no two banks share; even with mayShare set, a bank paired with
// itself answers false.
class Sharing final : public VliwKcacheSharing {
public:
    bool BanksMayShare(int32_t a, int32_t b) const override { return mayShare && a != b; }
    bool SharesWindows() const override { return shares; }

    bool mayShare = false;
    bool shares = false;
};

using Windows = std::array<VliwKcacheWindow, 2>;

VliwKcacheWindow Window(int32_t bank, int32_t first, int32_t size = 16, VliwKcacheMode mode = VliwKcacheMode::Direct) {
    return {bank, first, size, mode, nullptr};
}

TEST(KcacheWindowsTest, WindowsOpenWidenAndMove) {
    // Windows start on multiples of 16: index 37 opens 32..47. Index 50 lies in the next 16 and
    // widens that to 32..63, while 20 lies in the 16 before, so first drops to 16. Index 70 lies
    // past a window already 32 long.
    const struct {
        VliwKcacheWindow before;
        int32_t index;
        VliwKcacheMode mode;
        bool covered;
        VliwKcacheWindow after;
    } cases[] = {
        {{}, 37, VliwKcacheMode::Direct, true, Window(1, 32)},
        {Window(1, 32), 40, VliwKcacheMode::Direct, true, Window(1, 32)},
        {Window(1, 32), 50, VliwKcacheMode::Direct, true, Window(1, 32, 32)},
        {Window(1, 32), 20, VliwKcacheMode::Direct, true, Window(1, 16, 32)},
        {Window(1, 32, 32), 70, VliwKcacheMode::Direct, true, Window(1, 32, 32)},  // A second window opens.
    };
    for (const auto& c : cases) {
        Windows windows{c.before, {}};
        EXPECT_EQ(VliwKcacheWindowAlloc(Sharing(), {1, c.index, c.mode}, windows, false), c.covered) << c.index;
        EXPECT_EQ(windows[0].first, c.after.first) << c.index;
        EXPECT_EQ(windows[0].size, c.after.size) << c.index;
    }
}

TEST(KcacheWindowsTest, LoopIndexedWindowsNeverWiden) {
    Windows windows{Window(1, 32, 16, VliwKcacheMode::LoopIndexed), {}};
    // Index 50 would widen a direct window at 32; here the second window opens at 48 instead.
    ASSERT_TRUE(VliwKcacheWindowAlloc(Sharing(), {1, 50, VliwKcacheMode::LoopIndexed}, windows, false));
    EXPECT_EQ(windows[0].size, 16);
    EXPECT_EQ(windows[1].first, 48);
}

TEST(KcacheWindowsTest, AFullSetRefusesAndChangesNothing) {
    Windows windows{Window(1, 0), Window(2, 64)};
    const Windows before = windows;
    EXPECT_FALSE(VliwKcacheWindowAlloc(Sharing(), {3, 5}, windows, false));
    EXPECT_EQ(windows[0].bank, before[0].bank);
    EXPECT_EQ(windows[1].first, before[1].first);
}

TEST(KcacheWindowsTest, AnotherBufferCoversTheIndexOnlyWhenSharingIsOn) {
    Sharing sharing;
    sharing.mayShare = true;
    Windows windows{Window(1, 0), {}};
    // Index 5 lies inside bank 1's window 0..15, yet bank 2 is refused while SharesWindows is
    // false, even with window 1 free.
    EXPECT_FALSE(VliwKcacheWindowAlloc(sharing, {2, 5}, windows, false));
    sharing.shares = true;
    EXPECT_TRUE(VliwKcacheWindowAlloc(sharing, {2, 5}, windows, false));
    EXPECT_TRUE(windows[1].IsFree());
}

TEST(KcacheWindowsTest, TheFirstConstantsKeepWindowZero) {
    Windows windows{};
    // With the last argument true, index 40 skips the free window 0, which index 5 of bank 2 then
    // takes.
    ASSERT_TRUE(VliwKcacheWindowAlloc(Sharing(), {1, 40}, windows, true));
    EXPECT_TRUE(windows[0].IsFree());
    EXPECT_EQ(windows[1].first, 32);
    ASSERT_TRUE(VliwKcacheWindowAlloc(Sharing(), {2, 5}, windows, true));
    EXPECT_EQ(windows[0].bank, 2);
    EXPECT_EQ(windows[0].first, 0);
}

// Taking window 0 over would leave earlier reads of the clause reading another buffer.
TEST(KcacheWindowsTest, WindowZeroIsNotTakenFromAnotherBuffer) {
    Windows windows{Window(1, 32), {}};
    EXPECT_FALSE(VliwKcacheWindowAlloc(Sharing(), {2, 5}, windows, true));
    EXPECT_EQ(windows[0].bank, 1);
    EXPECT_EQ(windows[0].first, 32);
    // The same buffer's first constants are covered once window 0 holds them.
    Windows own{Window(2, 0), {}};
    EXPECT_TRUE(VliwKcacheWindowAlloc(Sharing(), {2, 5}, own, true));
}

}  // namespace
}  // namespace yub::sc
