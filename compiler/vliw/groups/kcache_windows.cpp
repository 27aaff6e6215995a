/*
 * Describes a constant-cache read by buffer, index and addressing mode, then fits it into the
 * windows that the caller holds. Windows already open are tried first, by coverage and then by
 * widening, and a free one is opened only when none of them settles the matter. The caller passes
 * the same windows for successive reads, so the order of reads shapes the result.
 */
#include "compiler/vliw/groups/kcache_windows.h"

#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

constexpr int32_t kFirstWindowConstants = 8;

// For example, 37 gives 32.
int32_t AlignDown(int32_t index) {
    return index - index % VliwKcacheWindow::kSize;
}

}  // namespace

VliwKcacheRead VliwKcacheReadOf(const ScInst& read) {
    VliwKcacheRead out;
    out.index = read.dstIndex;
    out.mode =
        read.DstKind() == OperandKind::ConstCacheLoopIndexed ? VliwKcacheMode::LoopIndexed : VliwKcacheMode::Direct;
    const ScInst* source = read.srcCount >= 1 ? read.GetOperandDef(1) : nullptr;
    if (source && source->Is(IrOp::DeclareResource) && source->DstKind() == OperandKind::ConstCacheBank) {
        source = source->srcCount >= 1 ? source->GetOperandDef(1) : nullptr;
    }
    // Reads selected at run time also carry the selecting instruction, so equal bank numbers alone
    // do not make two of them match.
    if (source && source->Is(IrOp::SetBufferIndex)) {
        out.indexDef = source;
        out.bank = source->DstNumber();
    } else if (source) {
        out.bank = source->DstNumber();
    }
    return out;
}

bool VliwKcacheWindowAlloc(const VliwKcacheSharing& sharing, const VliwKcacheRead& read,
                           std::span<VliwKcacheWindow> windows, bool firstWindowLow) {
    for (VliwKcacheWindow& window : windows) {
        if (window.IsFree() || window.mode != read.mode) {
            continue;
        }
        bool matches = window.bank == read.bank && window.indexDef == read.indexDef;
        if (!matches) {
            if (!sharing.KcacheBanksMayShare(window.bank, read.bank)) {
                continue;
            }
            matches = sharing.SharesKcacheWindows();
        }
        // If the buffers may share but windows are not shared, an overlapping read is refused here
        // rather than given another window.
        if (window.Covers(read.index)) {
            return matches;
        }
        if (window.mode != VliwKcacheMode::Direct || window.size != VliwKcacheWindow::kSize) {
            continue;
        }
        const int32_t first = window.first;
        // A window at 16 widens upwards for 32 to 47 and keeps its start.
        if (read.index >= first && read.index < first + VliwKcacheWindow::kWideSize) {
            if (matches) {
                window.size = VliwKcacheWindow::kWideSize;
            }
            return matches;
        }
        // The same window moves down to 0 for a read of 0 to 15, and still covers 16 to 31.
        if (read.index >= first - VliwKcacheWindow::kSize && read.index < first + VliwKcacheWindow::kSize) {
            if (matches) {
                window.first -= VliwKcacheWindow::kSize;
                window.size = VliwKcacheWindow::kWideSize;
            }
            return matches;
        }
    }
    const VliwKcacheWindow opened{read.bank, AlignDown(read.index), VliwKcacheWindow::kSize, read.mode, read.indexDef};
    if (firstWindowLow && read.index < kFirstWindowConstants && !windows.empty()) {
        // Window 0 may be taken over only while no earlier read of the clause depends on what it holds.
        if (!windows[0].IsFree()) {
            return false;
        }
        windows[0] = opened;
        windows[0].first = 0;
        return true;
    }
    // Skipping window 0 keeps it free for a later read of the low constants.
    for (size_t i = firstWindowLow ? 1 : 0; i < windows.size(); ++i) {
        if (windows[i].IsFree()) {
            windows[i] = opened;
            return true;
        }
    }
    return false;
}

}  // namespace yub::sc
