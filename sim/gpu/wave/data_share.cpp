/*
 * Simulates the instructions on the local and global data shares, and the lane exchanges encoded
 * among them. ExecuteDataShare picks one of three handlers, each of which fills a Tuple, and
 * Deliver then writes it to the destination registers and queues the access. Memory is changed at
 * once; the queue serves to check that the program waits before it uses the result. ShareWindow
 * derives the accessible bytes from m0, and addresses beyond them raise a fault.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/gpu/wave/lane_shuffle.h"
#include "sim/gpu/wave/wave.h"
#include "support/align.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

namespace {

// What m0 holds for an access to the GDS.
constexpr BitField<0, 16> kWindowBytes;
constexpr BitField<16, 16> kWindowBase;

// For an instruction with two offsets, how many elements each of them counts; else 0.
uint32_t PairStride(McOp op) {
    if (IsOneOf(op, DsRead2B32, DsRead2B64, DsWrite2B32, DsWrite2B64, DsWrxchg2RtnB32, DsWrxchg2RtnB64)) {
        return 1;
    }
    // With offset 1 and 32-bit elements, these forms address kWaveLanes * 4 bytes past the
    // register's address, where the plain pair forms address 4 bytes past it.
    return IsOneOf(op, DsRead2st64B32, DsRead2st64B64, DsWrite2st64B32, DsWrite2st64B64, DsWrxchg2st64RtnB32,
                   DsWrxchg2st64RtnB64)
               ? kWaveLanes
               : 0;
}

bool ReturnsValue(const DecodedInst& inst) {
    // An instruction that returns nothing still computes a result; AccessDataShare uses this to
    // set the count that Deliver goes by.
    return inst.Info().kind == McKind::DsRead || inst.dsReturnsValue ||
           std::strstr(inst.Info().mnemonic, "_rtn_") != nullptr;
}

std::byte* Inside(std::span<std::byte> window, uint64_t address, uint32_t bytes) {
    // The callers add up 32-bit parts at most, so the 64-bit sum can't wrap round and pass the
    // test.
    if (address + bytes > window.size()) {
        RaiseFault("address ", Hex{address}, " is outside the ", window.size(), " bytes of the data share");
    }
    return window.data() + address;
}

}  // namespace

std::span<std::byte> Wave::ShareWindow(bool gds) const {
    uint32_t m0 = registers_.ReadScalar(kM0Code);
    if (gds) {
        // An m0 of 0x01000040 opens 64 bytes from byte 256. The size is clipped to what is left of
        // the share after the base.
        std::span rest = core_.Gds().subspan(kWindowBase.Get(m0));
        return rest.first(std::min<size_t>(rest.size(), kWindowBytes.Get(m0)));
    }
    // A pixel wave keeps its parameter word in m0, in place of a limit.
    return core_.Lds().first(interpolation_.primitives.empty() ? std::min(m0, program_.ldsBytes) : program_.ldsBytes);
}

void Wave::ExecuteDataShare(const DecodedInst& inst) {
    const McOpInfo& info = inst.Info();
    Tuple result;
    if (IsOneOf(inst.op, DsSwizzleB32, DsBpermuteB32)) {
        ExchangeLanes(inst, result);
    } else if (IsOneOf(inst.op, DsAppend, DsConsume, DsOrderedCount)) {
        UpdateCounter(inst, result);
    } else if (info.kind == McKind::DsRead || (info.kind != McKind::DsGws && info.SrcWidth(1) != 0)) {
        AccessDataShare(inst, result);
    } else {
        RaiseFault("the instruction is not simulated");
    }
    // Deliver is reached with a count of 0 too, so that a plain write also takes its place in the
    // queue that waits are counted on.
    Deliver(inst.ds.gds ? AccessQueue::Gds : AccessQueue::Lds, inst.ds.dst, result);
}

// The reads, writes and atomics, of one element or of a pair.
void Wave::AccessDataShare(const DecodedInst& inst, Tuple& result) {
    const McOpInfo& info = inst.Info();
    const DsAccess& access = inst.ds;
    const LaneMask lanes = registers_.Exec();
    const std::span window = ShareWindow(access.gds);
    const uint32_t pairStride = PairStride(inst.op);
    const uint32_t elements = pairStride ? 2 : 1;
    // The table gives the bytes of the whole instruction. A pair that loads 16 bytes has two
    // elements of 8 bytes, or 2 registers, each; a single byte still fills one register.
    const uint32_t bytes = std::max(info.loadBytes, info.storeBytes) / elements;
    const uint32_t words = DivideRoundingUp(bytes, 4);
    // A pair's offsets count elements or strides of them, while the single offset counts bytes.
    // Offset0 of 3 in a plain pair of 32-bit elements is thus 12 bytes.
    const uint32_t offsets[] = {pairStride ? access.Offset0() * pairStride * bytes : access.offset,
                                access.Offset1() * pairStride * bytes};
    // Where the offset is not always safe, the register's part must be in range by itself.
    const uint64_t addressMask = isa_.DsOffsetAlwaysSafe(inst.op, access.gds) ? UINT32_MAX : UINT64_MAX;

    const uint32_t* addresses = registers_.ReadVector(access.address, lanes);
    Tuple data[2];
    ReadTuple(access.data0, info.SrcWidth(1) ? words : 0, lanes, data[0]);
    ReadTuple(access.data1, info.SrcWidth(2) ? words : 0, lanes, data[1]);
    if (access.gds) {
        const RegisterRange ranges[] = {{access.data0, data[0].count}, {access.data1, data[1].count}};
        registers_.Hazards().ReadOnExportCounter(ranges);
    }
    // In a pair, the second data operand is the second element's new value, not another operand of
    // one operation, so pair exchanges take the plain store path.
    const bool isAtomic = info.kind == McKind::DsAtomic && !pairStride;
    const Atomic atomic(inst);

    // Every lane whose address is out of range is named, the first in the message.
    LaneMask outside = 0;
    uint64_t firstOutside = 0;
    // All lanes are tested before the first write, so a fault leaves the share unchanged.
    for (uint32_t lane : LanesOf{lanes}) {
        for (uint32_t element = 0; element < elements; ++element) {
            const uint64_t address = (uint64_t{addresses[lane]} + offsets[element]) & addressMask;
            if (address + bytes > window.size()) {
                // This must come before the lane is added to the mask, since an empty mask marks
                // the first failure.
                firstOutside = outside ? firstOutside : address;
                outside |= LaneMask{1} << lane;
            }
        }
    }
    if (outside != 0) {
        RaiseFaultOfLanes(outside, "address ", Hex{firstOutside}, " is outside the ", window.size(),
                          " bytes of the data share");
    }

    // Each lane finishes before the next begins, so lanes that share an address see each other's
    // updates: two that add 1 to a 5 get back 5 and 6.
    for (uint32_t lane : LanesOf{lanes}) {
        auto operand = [&](uint32_t i) { return data[i].count ? data[i].Get(0, bytes, lane) : 0; };
        for (uint32_t element = 0; element < elements; ++element) {
            std::byte* place = Inside(window, (uint64_t{addresses[lane]} + offsets[element]) & addressMask, bytes);
            uint64_t old = 0;
            // Only the low bytes are filled; the zero above them is what Extended replaces with
            // the sign for signed types.
            std::memcpy(&old, place, bytes);
            result.Set(element * words, bytes, lane, Extended(old, bytes, info.dstType == McDataType::Signed));
            if (info.storeBytes) {
                uint64_t value = isAtomic ? atomic.Apply(old, operand(0), operand(1)) : operand(element);
                std::memcpy(place, &value, bytes);
            }
        }
    }
    result.count = ReturnsValue(inst) ? elements * words : 0;
}

// The wave as a whole changes a counter, and every lane gets the value from before.
void Wave::UpdateCounter(const DecodedInst& inst, Tuple& result) {
    constexpr BitFlag<4> kOrderedSwap;
    const LaneMask lanes = registers_.Exec();
    // Set before the early return, as Deliver reads the count even if no lane is active.
    result.count = 1;
    if (lanes == 0) {
        return;
    }
    // The low half of an ordered count's m0 is the wave's turn. Groups run in order, so it is not needed.
    std::byte* place = inst.op == DsOrderedCount
                           ? Inside(core_.Gds(), kWindowBase.Get(registers_.ReadScalar(kM0Code)) + inst.ds.Offset0(), 4)
                           : Inside(ShareWindow(inst.ds.gds), inst.ds.offset, 4);
    uint32_t counter;
    std::memcpy(&counter, place, sizeof(counter));
    std::ranges::fill(result.words[0], counter);

    // An ordered count takes its operand from the first active lane alone, and either replaces the
    // counter with it or adds it.
    if (inst.op == DsOrderedCount) {
        uint32_t first = std::countr_zero(lanes);
        uint32_t operand = registers_.ReadVector(inst.ds.address, LaneMask{1} << first)[first];
        counter = kOrderedSwap.Get(inst.ds.Offset1()) ? operand : counter + operand;
    } else {
        const bool up = inst.op == DsAppend;
        if (decisions_) {
            const auto byte = static_cast<uint64_t>(place - core_.Gds().data());
            const auto stepping = static_cast<uint32_t>(std::popcount(lanes));
            uint32_t rank = 0;
            for (uint32_t lane : LanesOf{lanes}) {
                // From a counter of 10, three active lanes record 10, 11 and 12 when appending,
                // and 9, 8 and 7 when consuming. This needs the counter from before the update
                // below.
                const uint32_t index = up ? counter + rank : counter - rank - 1;
                core_.RecordedDecisions()[*decisions_].lanes[lane].counted.push_back(
                    {byte, true, index, stepping, rank, up});
                ++rank;
            }
        }
        counter += up ? std::popcount(lanes) : -std::popcount(lanes);
    }
    std::memcpy(place, &counter, sizeof(counter));
}

// These touch no memory. An inactive lane supplies zero.
void Wave::ExchangeLanes(const DecodedInst& inst, Tuple& result) {
    const LaneMask lanes = registers_.Exec();
    const bool isSwizzle = inst.op == DsSwizzleB32;
    const uint32_t* addresses = isSwizzle ? nullptr : registers_.ReadVector(inst.ds.address, lanes);
    for (uint32_t lane : LanesOf{lanes}) {
        // The permute's address counts bytes: 8 in the register and an offset of 4 choose lane 3.
        // Lanes beyond the wave wrap round.
        uint32_t source = isSwizzle ? SwizzleSource(inst.ds.offset, lane, isa_.HasRotateSwizzle())
                                    : (addresses[lane] + inst.ds.offset) / 4 % kWaveLanes;
        LaneMask from = LaneMask{1} << source & lanes;
        // The swizzle has its data in the address operand, the permute in data0. Passing just the
        // source lane keeps the checks for unwritten or pending values to the lane that is read.
        const uint32_t* values =
            isSwizzle ? registers_.ReadExchanged(inst.ds.address, from) : registers_.ReadVector(inst.ds.data0, from);
        result.words[0][lane] = from ? values[source] : 0;
    }
    result.count = 1;
}

}  // namespace yub::sim
