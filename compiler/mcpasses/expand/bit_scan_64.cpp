// 64-bit bit scans from the 32-bit scans of the two halves. All three give -1 where no bit is found.

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint32_t kNotFound = 0xffffffff;

// The scan from the top: of the high half, or 32 more than that of the low half where the high half is zero.
bool CloseLeadingZeros(McBuilder& b, McInst& inst, const McValue& lo, const McValue& hi) {
    const McValue loZero = b.CompareI32(Equal, 0, lo);
    const McValue hiZero = b.CompareI32(Equal, 0, hi);
    const McValue loScan = b.LeadingZeros(lo);
    const McValue hiScan = b.LeadingZeros(hi);
    const McValue fromLow = b.AddU32(32, loScan);
    const McValue scan = b.Select(hiZero, fromLow, hiScan);
    const McValue bothZero = b.MaskAnd(loZero, hiZero);
    return Close(b, inst, b.Select(bothZero, kNotFound, scan));
}

}  // namespace

bool ExpandFfblB64(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue lo = inst.Src(0).Lo();
    const McValue hi = inst.Src(0).Hi();
    const McValue loZero = b.CompareI32(Equal, 0, lo);
    const McValue hiZero = b.CompareI32(Equal, 0, hi);
    const McValue loScan = b.FirstBitLow(lo);
    const McValue hiScan = b.FirstBitLow(hi);
    const McValue fromHigh = b.AddU32(32, hiScan);
    const McValue scan = b.Select(loZero, fromHigh, loScan);
    const McValue bothZero = b.MaskAnd(loZero, hiZero);
    return Close(b, inst, b.Select(bothZero, kNotFound, scan));
}

bool ExpandFfbhU64(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    return CloseLeadingZeros(b, inst, inst.Src(0).Lo(), inst.Src(0).Hi());
}

// The bits that equal the sign are counted as zeros of the value inverted where it is negative.
bool ExpandFfbhI64(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue lo = inst.Src(0).Lo();
    const McValue hi = inst.Src(0).Hi();
    const McValue loInverted = b.Not(lo);
    const McValue hiInverted = b.Not(hi);
    const McValue negative = b.CompareI32(Greater, 0, hi);
    const McValue loPositive = b.Select(negative, loInverted, lo);
    const McValue hiPositive = b.Select(negative, hiInverted, hi);
    return CloseLeadingZeros(b, inst, loPositive, hiPositive);
}

}  // namespace yub::sc
