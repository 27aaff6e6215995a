/*
 * Catches instructions that follow a conflicting write or wide store too closely, by stamping
 * registers with the wait-state count at which they were touched and comparing the stamps later.
 * The write and store-data paths save now_, while the read paths and WroteVector hand an old stamp
 * to Check, which raises the fault. Data on the export counter has no fixed distance, so it sits
 * in a queue until a wait or the counter's limit removes it. A stamp is right only if Begin has
 * set the issuer and End has not yet advanced now_.
 */
#include "sim/gpu/wave/wait_states.h"

#include <algorithm>
#include <string>

#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;

namespace {

constexpr uint32_t kFirstGeneration = ToUnderlying(McGeneration::Gen13);

// Check indexes kHazards by the enum's value, so a row out of place would apply another hazard's
// distances. Swapping two rows stops the build here.
consteval bool RowsFollowTheEnum() {
    for (size_t i = 0; i < std::size(kHazards); ++i) {
        if (ToUnderlying(kHazards[i].hazard) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsFollowTheEnum());

std::string ScalarText(uint32_t code) {
    switch (code) {
    case kVccCode: return "vcc_lo";
    case kVccCode + 1: return "vcc_hi";
    case kM0Code: return "m0";
    case kExecCode: return "exec_lo";
    case kExecCode + 1: return "exec_hi";
    default: return "s" + std::to_string(code);
    }
}

}  // namespace

WaitStates::WaitStates(McGeneration generation, uint32_t vgprCount, uint32_t scalarCodes,
                       bool scalarMemoryWaitsForVectorWrites, bool laneReadsWaitForInterpolation)
    : generation_(generation),
      scalarMemoryWaitsForVectorWrites_(scalarMemoryWaitsForVectorWrites),
      laneReadsWaitForInterpolation_(laneReadsWaitForInterpolation),
      scalarByVectorAlu_(scalarCodes, kNever),
      scalarByScalarAlu_(scalarCodes, kNever),
      scalarByLaneRead_(scalarCodes, kNever),
      vectorByVectorAlu_(vgprCount, kNever),
      vectorByInterpolation_(vgprCount, kNever),
      vectorAsWideData_(vgprCount, kNever) {}

// `written` is the wait-state count at which the writer issued; each instruction between it and this one is one.
void WaitStates::Check(Hazard hazard, int64_t written, Place place) const {
    const HazardRow& row = kHazards[ToUnderlying(hazard)];
    const int64_t needed = row.waitStates[ToUnderlying(generation_) - kFirstGeneration];
    // The writer's own slot does not count. A write at 10 that is read at 11 has 0 states between;
    // with an s_nop 4 in the middle the reader issues at 16 and has 5, which satisfies a need of
    // 5. kNever is half of INT64_MIN to leave room for this subtraction.
    const int64_t between = now_ - written - 1;
    if (between < needed) {
        RaiseFault(row.reader, " of ", place.vector ? "v" + std::to_string(place.number) : ScalarText(place.number),
                   " comes ", between, " wait states after ", row.writer, " of it, of the ", needed,
                   " that the hardware needs");
    }
}

void WaitStates::WroteScalar(uint32_t code) {
    // A lane read is stamped in both tables: vector memory must keep its distance from it as from
    // a vector ALU write, and scalar memory looks for lane reads alone.
    if (issuer_ == Issuer::LaneRead) {
        scalarByLaneRead_.at(code) = now_;
    }
    if (issuer_ == Issuer::VectorAlu || issuer_ == Issuer::LaneRead) {
        scalarByVectorAlu_.at(code) = now_;
    } else if (issuer_ == Issuer::ScalarAlu) {
        scalarByScalarAlu_.at(code) = now_;
    }
}

void WaitStates::ReadScalar(uint32_t code) const {
    if (issuer_ == Issuer::VectorMemory) {
        Check(Hazard::ScalarBeforeVectorMemory, scalarByVectorAlu_.at(code), Place{false, code});
    } else if (issuer_ == Issuer::ScalarMemory && scalarMemoryWaitsForVectorWrites_) {
        Check(Hazard::ScalarBeforeScalarMemory, scalarByLaneRead_.at(code), Place{false, code});
    } else if ((issuer_ == Issuer::Gds || issuer_ == Issuer::Message) && code == kM0Code) {
        Check(Hazard::M0BeforeGds, scalarByScalarAlu_.at(code), Place{false, code});
    }
}

// An atomic that returns its old value writes the registers that it has just read; that is no hazard.
void WaitStates::WroteVector(uint32_t reg) {
    // A stamp equal to now_ comes from this same instruction. Check would count -1 states between
    // and fault even where the row needs 0.
    if (vectorAsWideData_.at(reg) != now_) {
        Check(Hazard::WideStoreData, vectorAsWideData_.at(reg), Place{true, reg});
    }
    for (const DataRead& read : exportReads_) {
        // The subtraction is unsigned, so one comparison tests both ends. With first 4 and count
        // 2, register 5 gives 1 and is held, while register 3 wraps to a huge number and is not.
        const auto holds = [reg](const RegisterRange& range) { return reg - range.first < range.count; };
        if (read.issued != now_ && std::ranges::any_of(read.ranges, holds)) {
            RaiseFault("v", reg,
                       " is written while an export or store still reads it; the export counter is not waited for");
        }
    }
    if (issuer_ == Issuer::VectorAlu || issuer_ == Issuer::Interpolation) {
        vectorByVectorAlu_.at(reg) = now_;
    }
    if (issuer_ == Issuer::Interpolation) {
        vectorByInterpolation_.at(reg) = now_;
    }
}

void WaitStates::ReadShuffled(uint32_t reg) const {
    Check(Hazard::VectorBeforeShuffle, vectorByVectorAlu_.at(reg), Place{true, reg});
    for (uint32_t code : {kExecCode, kExecCode + 1}) {
        Check(Hazard::ExecBeforeShuffle, scalarByVectorAlu_.at(code), Place{false, code});
    }
}

void WaitStates::ReadByLaneRead(uint32_t reg) const {
    if (laneReadsWaitForInterpolation_) {
        Check(Hazard::InterpolationBeforeLaneRead, vectorByInterpolation_.at(reg), Place{true, reg});
    }
}

void WaitStates::ReadAsStoreData(uint32_t firstReg, uint32_t count, bool holdsWideData) {
    constexpr uint32_t kNarrowData = 2;
    if (holdsWideData && count > kNarrowData) {
        std::fill_n(vectorAsWideData_.begin() + firstReg, count, now_);
    }
    if (StoresCountOnExport()) {
        const RegisterRange range{firstReg, count};
        ReadOnExportCounter({&range, 1});
    }
}

void WaitStates::ReadOnExportCounter(std::span<const RegisterRange> ranges) {
    DataRead& read = exportReads_.emplace_back(DataRead{.ranges = {}, .issued = now_});
    // Places left over keep a count of 0 and so match no register in WroteVector.
    std::ranges::copy(ranges.first(std::min<size_t>(ranges.size(), kMaxRanges)), read.ranges.begin());
    WaitForExports(kMaxExportCount);
}

void WaitStates::WaitForExports(uint32_t left) {
    // The oldest accesses leave first: with five outstanding and `left` 2, three are dropped. A
    // `left` of 0 empties the queue.
    while (exportReads_.size() > left) {
        exportReads_.pop_front();
    }
}

}  // namespace yub::sim
