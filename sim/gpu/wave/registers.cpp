/*
 * Holds a wave's scalar and vector registers and raises faults for uses that a program must not
 * make: registers it doesn't have, values never written, and loads not yet waited for. Loaded
 * values are stored at once, with a loading mark that Wait removes. Vector accesses stand in one
 * queue per kind, oldest first, and Complete retires them from the front. Reads and writes are
 * also reported to waitStates_, which tracks hazards.
 */
#include "sim/gpu/wave/registers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;

namespace {

std::string ScalarName(uint32_t code) {
    switch (code) {
    case kVccCode: return "vcc_lo";
    case kVccCode + 1: return "vcc_hi";
    case kM0Code: return "m0";
    default: return "s" + std::to_string(code);
    }
}

}  // namespace

Registers::Registers(const McIsa& isa, const ShaderProgram& program, const WaveStart& start, bool allowUnwrittenReads,
                     LaneMask unwrittenExchangeLanes, bool scalarMemoryWaitsForVectorWrites,
                     bool laneReadsWaitForInterpolation)
    : sgprCount_(program.sgprCount),
      firstSpecialCode_(isa.HasFlatScratch() ? isa.FlatScratchLoCode() : kVccCode),
      allowUnwrittenReads_(allowUnwrittenReads),
      unwrittenExchangeLanes_(unwrittenExchangeLanes),
      vgprCount_(std::min(program.vgprCount, McIsa::VgprCount())),
      vectors_(std::make_unique<Vector[]>(vgprCount_)),
      waitStates_(isa.Generation(), vgprCount_, kScalarCodes, scalarMemoryWaitsForVectorWrites,
                  laneReadsWaitForInterpolation) {
    // The pattern is what a program sees in an unwritten register if such reads are allowed, and
    // what CopyTo reports.
    Vector unwritten;
    std::ranges::fill(unwritten.lanes, kUnwrittenPattern);
    std::fill_n(vectors_.get(), vgprCount_, unwritten);

    WriteScalarPair(kExecCode, start.exec);
    // The hardware drops what it would load beyond the program's registers.
    for (uint32_t code = 0; code < std::min<size_t>(start.sgprs.size(), sgprCount_); ++code) {
        WriteScalar(code, start.sgprs[code]);
    }
    for (const auto& [reg, lanes] : start.vgprs) {
        if (reg < vgprCount_) {
            std::memcpy(WriteVector(reg, kAllLanes), lanes.data(), sizeof(lanes));
        }
    }
}

void Registers::CheckScalarExists(uint32_t code) const {
    // Codes from the end of the program's own registers up to the first special one name nothing.
    // Those from the special one on exist whatever the program's count.
    if (code >= kScalarCodes || (code >= sgprCount_ && code < firstSpecialCode_)) {
        RaiseFault(ScalarName(code), " is beyond the program's ", sgprCount_, " scalar registers");
    }
    if (scalars_[code].loading) {
        RaiseFault(ScalarName(code), " is used before its load has been waited for");
    }
}

// Faults on missing or loading registers, but accepts unwritten ones and reports no read to the
// hazard tracking.
const Registers::Scalar& Registers::PeekScalar(uint32_t code) const {
    CheckScalarExists(code);
    return scalars_[code];
}

uint32_t Registers::ReadScalar(uint32_t code) const {
    const Scalar& scalar = PeekScalar(code);
    if (!scalar.written && !allowUnwrittenReads_) {
        RaiseFault(ScalarName(code), " is unwritten");
    }
    waitStates_.ReadScalar(code);
    return scalar.value;
}

uint64_t Registers::ReadLaneMask(uint32_t code, LaneMask lanes) const {
    std::array<uint32_t, 2> halves{};
    for (uint32_t i = 0; i < halves.size(); ++i) {
        // A half that covers none of the lanes may be unwritten. With lanes 0xffffffff just the
        // low register must hold a value, though both count as read.
        if (Low32(lanes >> (32 * i)) != 0) {
            halves[i] = ReadScalar(code + i);
        } else {
            halves[i] = PeekScalar(code + i).value;
            waitStates_.ReadScalar(code + i);
        }
    }
    return Join64(halves[0], halves[1]);
}

void Registers::WriteScalar(uint32_t code, uint32_t value, bool written) {
    CheckScalarExists(code);
    // Copying an unwritten value is allowed elsewhere and passes the mark on; in exec it would
    // leave open which lanes run.
    if (!written && code >= kExecCode && !allowUnwrittenReads_) {
        RaiseFault("an unwritten value goes into exec");
    }
    scalars_[code] = {value, written};
    waitStates_.WroteScalar(code);
}

void Registers::WriteScalarPair(uint32_t code, uint64_t value) {
    WriteScalar(code, Low32(value));
    WriteScalar(code + 1, High32(value));
}

void Registers::LoadScalar(uint32_t code, uint32_t value) {
    WriteScalar(code, value);
    // Set after the write, because WriteScalar refuses a register that is loading and replaces the
    // whole entry.
    scalars_[code].loading = true;
}

bool Registers::ReadScc() const {
    if (!scc_.written && !allowUnwrittenReads_) {
        RaiseFault("scc is unwritten");
    }
    return scc_.value != 0;
}

Registers::Vector& Registers::VectorAt(uint32_t reg) const {
    if (reg >= vgprCount_) {
        RaiseFault("v", reg, " is beyond the program's ", vgprCount_, " vector registers");
    }
    return vectors_[reg];
}

const Registers::Vector& Registers::PeekVector(uint32_t reg, LaneMask lanes) const {
    const Vector& vector = VectorAt(reg);
    if (vector.loading & lanes) {
        RaiseFault("v", reg, " is used before its load has been waited for");
    }
    return vector;
}

const uint32_t* Registers::ReadVector(uint32_t reg, LaneMask lanes) const {
    const Vector& vector = PeekVector(reg, lanes);
    // The pointer returned gives access to all lanes, but just the lanes asked for have been
    // checked.
    if (LaneMask unwritten = lanes & ~vector.written; unwritten && !allowUnwrittenReads_) {
        RaiseFault("v", reg, " is unwritten in lane ", std::countr_zero(unwritten));
    }
    return vector.lanes;
}

const uint32_t* Registers::ReadExchanged(uint32_t reg, LaneMask from) const {
    // Takes out of the check those lanes that are both unwritten and permitted to be so. From
    // 0b0111, with 0b0100 permitted and 0b0011 written, 0b0011 is left to check. A pending load in
    // any lane of `from` is still a fault.
    return ReadVector(reg, from & ~(unwrittenExchangeLanes_ & ~PeekVector(reg, from).written));
}

uint32_t* Registers::WriteVector(uint32_t reg, LaneMask lanes, LaneMask written) {
    Vector& vector = VectorAt(reg);
    if (vector.loading & lanes) {
        RaiseFault("v", reg, " is overwritten before its load has been waited for");
    }
    waitStates_.WroteVector(reg);
    // Lanes outside the mask keep their mark. The caller fills in the values through the returned
    // pointer, and `written` lets it pass on that some are copies of unwritten ones.
    vector.written = (vector.written & ~lanes) | (lanes & written);
    return vector.lanes;
}

uint32_t* Registers::LoadVector(uint32_t reg, LaneMask lanes, AccessQueue queue, LaneMask written) {
    Vector& vector = VectorAt(reg);
    // A vector memory load may follow another to the same register without a wait, since that
    // queue retires in order. A pending data share load has no such order with it, so WriteVector
    // gets to raise its fault.
    if (queue != AccessQueue::VectorMemory || vector.loadingFromShare & lanes) {
        return WriteVector(reg, lanes, written);
    }
    waitStates_.WroteVector(reg);
    vector.written = (vector.written & ~lanes) | (lanes & written);
    return vector.lanes;
}

void Registers::MarkLoading(AccessQueue queue, const Access& access) {
    for (uint32_t i = 0; i < access.regCount; ++i) {
        Vector& vector = VectorAt(access.firstReg + i);
        vector.loading |= access.lanes;
        // A subset of the loading lanes, kept apart for the test in LoadVector.
        vector.loadingFromShare |= queue == AccessQueue::VectorMemory ? 0 : access.lanes;
    }
}

void Registers::Issue(AccessQueue queue, uint32_t firstReg, uint32_t regCount, LaneMask lanes) {
    MarkLoading(queue, queues_[ToUnderlying(queue)].emplace_back(Access{firstReg, regCount, lanes}));
    // The hardware stalls where a counter would overflow.
    Complete(queue, queue == AccessQueue::VectorMemory ? waitcnt::kVectorMemory.kMax : waitcnt::kLdsAndScalar.kMax);
}

void Registers::Complete(AccessQueue queue, uint32_t left) {
    std::deque<Access>& accesses = queues_[ToUnderlying(queue)];
    if (accesses.size() <= left) {
        return;
    }
    for (; accesses.size() > left; accesses.pop_front()) {
        for (uint32_t i = 0; i < accesses.front().regCount; ++i) {
            Vector& vector = VectorAt(accesses.front().firstReg + i);
            // Clears the marks for all lanes and queues, even if a later access has the same
            // register pending. The loop below restores those from the accesses still queued.
            vector.loading = vector.loadingFromShare = 0;
        }
    }
    for (AccessQueue other : {AccessQueue::VectorMemory, AccessQueue::Lds, AccessQueue::Gds}) {
        for (const Access& access : queues_[ToUnderlying(other)]) {
            MarkLoading(other, access);
        }
    }
}

void Registers::Wait(uint32_t counts) {
    Complete(AccessQueue::VectorMemory, waitcnt::kVectorMemory.Get(counts));
    // The others share a counter, and all that it still allows may be of any one queue.
    uint32_t left = waitcnt::kLdsAndScalar.Get(counts);
    // With one local and one global access pending and a count of 1, either may be the one
    // outstanding, so neither is retired.
    Complete(AccessQueue::Lds, left);
    Complete(AccessQueue::Gds, left);
    for (Scalar& scalar : scalars_) {
        // Scalar loads are a mark per register with no order among them, so nothing short of a
        // count of 0 shows that a given one has finished.
        scalar.loading &= left != 0;
    }
    waitStates_.WaitForExports(waitcnt::kExport.Get(counts));
}

void Registers::CopyTo(WaveResult& result) const {
    // Values are copied without any check, so unwritten or still loading registers cause no fault
    // here. The scalars include the special codes.
    for (const Scalar& scalar : scalars_) {
        result.sgprs.push_back(scalar.value);
    }
    result.vgprs.resize(vgprCount_);
    for (uint32_t reg = 0; reg < vgprCount_; ++reg) {
        std::memcpy(&result.vgprs[reg], vectors_[reg].lanes, sizeof(LaneWords));
    }
}

}  // namespace yub::sim
