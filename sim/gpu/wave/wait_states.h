#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "compiler/mc/isa/mc_isa.h"

namespace yub::sim {

// The dependences that the hardware does not interlock. After such a write, the instruction that depends on it must
// come only once enough other instructions have issued, each a wait state (an s_nop n is n + 1 of them); the program
// pads with s_nop where nothing else fills the distance. The simulated GPU faults where a program leaves too few.
enum class Hazard : uint8_t {
    ScalarBeforeVectorMemory,  // A vector ALU write of a scalar register, then a buffer or image access that reads it.
    VectorBeforeShuffle,       // A vector ALU write of a vector register, then a lane shuffle that reads it.
    ExecBeforeShuffle,         // A vector ALU write of EXEC, then any lane shuffle.
    M0BeforeGds,               // A scalar ALU write of M0, then a GDS access or a message, which read it.
    WideStoreData,             // A store or atomic with more than two registers of data, then a write of one of them.
    // A lane read into a scalar register, then a scalar-memory access that reads it: only on chips that need it
    // (WaitStates' `scalarMemoryWaitsForVectorWrites`).
    ScalarBeforeScalarMemory,
    // An interpolation into a vector register, then a lane read of it: only on chips that need it (WaitStates'
    // `laneReadsWaitForInterpolation`).
    InterpolationBeforeLaneRead,
};

struct HazardRow {
    Hazard hazard;
    std::string_view writer;
    std::string_view reader;
    // The wait states needed, on generations 13 to 16; 0 where the hardware interlocks.
    std::array<uint8_t, 4> waitStates;
};

inline constexpr HazardRow kHazards[] = {
    {Hazard::ScalarBeforeVectorMemory, "a vector ALU write", "a buffer or image access", {0, 0, 5, 5}},
    {Hazard::VectorBeforeShuffle, "a vector ALU write", "a lane shuffle", {0, 0, 2, 2}},
    {Hazard::ExecBeforeShuffle, "a vector ALU write of exec", "a lane shuffle", {0, 0, 5, 5}},
    {Hazard::M0BeforeGds, "a scalar ALU write", "a GDS access or message", {0, 0, 1, 1}},
    {Hazard::WideStoreData, "a store that reads it as wide data", "a write", {0, 1, 1, 1}},
    {Hazard::ScalarBeforeScalarMemory, "a lane read", "a scalar memory access", {4, 4, 4, 4}},
    {Hazard::InterpolationBeforeLaneRead, "an interpolation", "a lane read", {1, 1, 1, 1}},
};

struct RegisterRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// What is issuing, as far as the hazards go.
// A lane read (v_readlane, v_readfirstlane) and an interpolation are vector ALU instructions too.
enum class Issuer : uint8_t {
    ScalarAlu,
    VectorAlu,
    LaneRead,
    Interpolation,
    VectorMemory,
    ScalarMemory,
    Gds,
    Message,
    Other
};

// One wave's recent writes and the data that its exports and stores may still be reading. The wave announces each
// instruction before it runs and ends it after; the registers report writes and the reads that must keep their
// distance.
class WaitStates {
public:
    // Counted as not being read any more once this many are outstanding: the hardware stalls at its counter's limit.
    static constexpr uint32_t kMaxExportCount = 7;

    WaitStates(sc::McGeneration generation, uint32_t vgprCount, uint32_t scalarCodes,
               bool scalarMemoryWaitsForVectorWrites = false, bool laneReadsWaitForInterpolation = false);

    void Begin(Issuer issuer) { issuer_ = issuer; }
    // `waitStates` is 1, or n + 1 for an s_nop n.
    void End(uint32_t waitStates) { now_ += waitStates; }
    Issuer Current() const { return issuer_; }

    void WroteScalar(uint32_t code);
    void ReadScalar(uint32_t code) const;
    // Also where a load delivers into the register.
    void WroteVector(uint32_t reg);
    // Source 0 of a lane shuffle.
    void ReadShuffled(uint32_t reg) const;
    // The vector source of a lane read.
    void ReadByLaneRead(uint32_t reg) const;

    // The data of a vector-memory store or atomic, read as the access issues. Only buffer and flat accesses hold
    // wide data for longer than they issue.
    void ReadAsStoreData(uint32_t firstReg, uint32_t count, bool holdsWideData);
    // Data of an access that counts on the export counter: an export, a GDS access, and on generation 13 a
    // vector-memory store or atomic. Its registers must not be written until the counter says it is done.
    void ReadOnExportCounter(std::span<const RegisterRange> ranges);
    // An s_waitcnt's export count.
    void WaitForExports(uint32_t left);
    bool StoresCountOnExport() const { return generation_ == sc::McGeneration::Gen13; }

private:
    static constexpr int64_t kNever = INT64_MIN / 2;

    // The most registers that an access reads, in separate ranges: an export's four sources.
    static constexpr uint32_t kMaxRanges = 4;

    struct DataRead {
        std::array<RegisterRange, kMaxRanges> ranges;
        int64_t issued;
    };

    struct Place {
        bool vector;
        uint32_t number;  // A vector register's, or a scalar code.
    };

    void Check(Hazard hazard, int64_t written, Place place) const;

    sc::McGeneration generation_;
    bool scalarMemoryWaitsForVectorWrites_;
    bool laneReadsWaitForInterpolation_;
    Issuer issuer_ = Issuer::Other;
    int64_t now_ = 0;
    std::vector<int64_t> scalarByVectorAlu_;
    std::vector<int64_t> scalarByScalarAlu_;
    std::vector<int64_t> scalarByLaneRead_;
    std::vector<int64_t> vectorByVectorAlu_;
    std::vector<int64_t> vectorByInterpolation_;
    std::vector<int64_t> vectorAsWideData_;
    std::deque<DataRead> exportReads_;
};

}  // namespace yub::sim
