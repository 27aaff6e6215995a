#pragma once

// The constant-cache windows of an ALU clause. Each covers 16 consecutive constants of one buffer, or 32 when it has
// been widened; a constant-buffer read in the clause must fall into one of them.

#include <cstdint>
#include <span>

namespace yub::sc {

class ScCompiler;
class ScInst;

enum class VliwKcacheMode : int32_t { None = 0, Direct = 1, LoopIndexed = 2 };

struct VliwKcacheWindow {
    static constexpr int32_t kSize = 16;
    static constexpr int32_t kWideSize = 32;

    int32_t bank = 0;    // The constant buffer.
    int32_t first = -1;  // Negative while the window is free.
    int32_t size = kSize;
    VliwKcacheMode mode = VliwKcacheMode::None;
    const ScInst* indexDef = nullptr;  // The instruction that selects the buffer at run time, or null.

    bool IsFree() const { return first < 0; }
    bool Covers(int32_t index) const { return !IsFree() && index >= first && index < first + size; }
};

// A constant-buffer read as the windows see it.
struct VliwKcacheRead {
    int32_t bank = 0;
    int32_t index = 0;
    VliwKcacheMode mode = VliwKcacheMode::Direct;
    const ScInst* indexDef = nullptr;
};

// What the windows see of a constant-cache read (kind "kc" or "kc_al"): its first source is the buffer's declaration,
// the instruction that selects the buffer at run time, or the bank that serves it.
VliwKcacheRead VliwKcacheReadOf(const ScInst& read);

// Which buffers may share windows.
class VliwKcacheSharing {
public:
    virtual ~VliwKcacheSharing() = default;
    virtual bool KcacheBanksMayShare(int32_t a, int32_t b) const = 0;
    virtual bool SharesKcacheWindows() const = 0;
};

// True when the read is covered, after opening, widening or moving a window if need be; false when it cannot be, and
// then no window has changed. With `firstWindowLow` (the option that keeps constants 0 to 7 in window 0), a read of
// those constants takes window 0 and other reads never do.
bool VliwKcacheWindowAlloc(const VliwKcacheSharing& sharing, const VliwKcacheRead& read,
                           std::span<VliwKcacheWindow> windows, bool firstWindowLow);

}  // namespace yub::sc
