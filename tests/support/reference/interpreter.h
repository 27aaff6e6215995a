#pragma once

// Runs DXBC by Direct3D's published meaning of each instruction. It shares no code with the driver's translators.

#include <array>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/reference/registers.h"
#include "tests/support/reference/resources.h"
#include "tools/dxbc/program.h"

namespace yub::test::reference {

struct EmittedVertex {
    uint32_t stream = 0;
    Registers outputs;
    bool endsStrip = false;
};

// One vertex, pixel, primitive instance, patch or domain point.
struct Invocation {
    Registers inputs;
    std::vector<Registers> inputVertices;  // Or control points.
    Registers patchConstants;              // Read by a domain shader, written by a hull shader.
    // The registers without a number, read (vPrim, vDomain, vCoverage...) and written (oDepth, oMask...).
    std::map<dxbc::OperandType, Vec4> system;
    // Gives an input register at the place that an eval instruction names, with that instruction's second source: a
    // known offset or sample (the run asks for each that an open one may be).
    std::function<Vec4(uint32_t reg, dxbc::Opcode opcode, const Vec4& place)> evaluate;

    Registers outputs;
    std::vector<Registers> outputControlPoints;
    std::vector<EmittedVertex> emitted;
    bool discarded = false;
    // A pixel that the rasteriser may cover or not, none of whose samples it surely covers: each of its effects on
    // memory may or may not happen.
    bool coverageOpen = false;
};

// Where Direct3D does not say what the shader does with these inputs (it branches on an undefined value, say), or the
// shader does not end, nothing can be compared.
struct Outcome {
    std::string whyUndefined;
    // The shader computes with a register component that it never wrote, which by itself is allowed.
    bool readsUnwrittenRegisters = false;
    // Invocations (by their index) that never came to a derivative that only part of some quad came to. Where the
    // machine code takes that derivative they may be taken along, and their registers need hold nothing that the
    // program wrote: the derivative is unknown, and nothing else that Direct3D defines depends on what they read there.
    std::set<uint32_t> derivativeHelpers;
    // Where the shader branches, switches, calls or writes by a value that Direct3D's tolerances leave open, it may go
    // more than one way; each way that ends is a result that an implementation may give, and the run gives the one
    // that it was asked for.
    uint32_t ways = 1;
    // Where the run followed the GPU (see GpuDecisions): the first value that the GPU compared or converted outside
    // what Direct3D allows there, which makes the GPU's result wrong whatever it wrote.
    std::string gpuFault;
    // Where the run followed the GPU: its instructions were paired with the GPU's place by place, but the GPU ran more
    // or fewer of some kind past the last place paired (see GpuDecisions::pairsLoosely). A match is one that Direct3D
    // allows, as every word taken lies where it allows; a mismatch may come of another place's word taken.
    bool pairedLoosely = false;

    bool IsDefined() const { return whyUndefined.empty(); }
};

// What the machine code decided on, by invocation (its RaceDetector::Accessor's group and thread: its number in a
// graphics run, and thread 0), each in the order that the invocation's lane ran it: the two floats of each float
// comparison, the float of each conversion to a signed (ftoi) and to an unsigned integer (ftou), and the index that
// each step of a UAV's counter gave it.
//
// Direct3D gives each step of a counter a distinct index of the counter's run (the count before an imm_atomic_alloc,
// after an imm_atomic_consume), in an order that it leaves open. The run gives each step the GPU's index for it, paired
// by its place among the invocation's steps, and goes on exactly from it. Each index that the GPU gave must be for a
// step of the view that the program's step names, and the indices of a counter must be distinct and lie in its run,
// which the count of its steps then fills (where the run steps it one way only).
//
// Where a branch turns on a comparison of a value with a known float, or a branch, a switch or an index on a
// conversion, whose outcome Direct3D's tolerances leave open, the run takes the way that the GPU's value gives, once
// that value is shown to lie where Direct3D allows; so everything after it is compared too. Either way is one that
// Direct3D allows there, so following the GPU can never pass a result that Direct3D does not allow. The GPU's
// comparisons are paired with the program's by their order among those with the same known float, its conversions by
// their order among those of the same kind; where the counts of the two differ for an invocation that a place was
// paired for, the value taken may be another place's and the way not the GPU's, and that way of the run is left out.
// A comparison of two floats that are not known is paired with the first of the GPU's not yet taken whose two floats
// lie where Direct3D allows them, in an order that gives one outcome; there none can be told to lie outside.
//
// Where an integer instruction reads a word that the run holds only as an inexact float or as several bit patterns,
// so that its result is not known, or a float instruction reads a word that may be any, so that its result is lost,
// the run goes on with the word that the GPU read there, once that word is shown to lie where Direct3D allows, and
// computes exactly from it. The GPU's instructions are paired with the program's by their order among those of the
// same kind that read the same known words (every known source but the addend of an integer multiply and add, which
// the GPU may add apart), or, for an instruction of one source, among those of its kind; the word taken is what the
// GPU's instruction read besides them, which may be one of them again, and where more than one could be the word, it
// is not followed. Up to the last place paired, each of the GPU's instructions among those must read what the
// program's did there (the known words, and the word taken), and the counts of all of them must agree as above.
struct GpuDecisions {
    // What a vector arithmetic instruction computes on, as far as the pairing needs it.
    enum class Operation : uint8_t {
        Integer,  // Any integer instruction of several sources but those below, which the GPU fuses.
        And,
        Or,
        Xor,
        Add,       // Or subtract.
        Multiply,  // Or multiply and add.
        Shift,
        MinMax,
        Compare,
        Bitfield,  // Extract or insert.
        Float,     // Any float instruction of several sources.
        Not,
        BitReverse,
        CountBits,
        FirstBitHigh,
        FirstBitLow,
        FirstBitSignedHigh,
    };
    struct Operated {
        Operation operation{};
        uint8_t count = 0;
        std::array<uint32_t, 3> sources{};
    };
    // A step of a UAV's counter (imm_atomic_alloc or imm_atomic_consume) and the index that it gave the invocation.
    // A step that the whole wave takes at once gives its lanes the indices of one run, ranked by the wave's program,
    // which no GPU sees: it says how many lanes took it and the lane's rank among them, and its index is that of the
    // rank in the order of the lanes (see RankWaveStepsFromTheTop).
    struct Counted {
        Slot uav;
        uint32_t index = 0;
        uint32_t waveLanes = 0;  // Of a step of the whole wave; 0 for the lane's own.
        uint32_t rank = 0;
        bool up = true;  // An increment, or a decrement.
        // The index is left as any bits, as where a search for the ranks of other steps does not depend on it.
        bool isOpen = false;

        bool operator==(const Counted&) const = default;
    };
    struct Lane {
        std::vector<std::array<uint32_t, 2>> compared;
        std::array<std::vector<uint32_t>, 2> converted;  // By ftoi, then ftou.
        std::vector<Operated> operated;                  // Every other arithmetic instruction.
        std::vector<Counted> counted;
    };
    std::map<std::pair<uint32_t, uint32_t>, Lane> byInvocation;
    // Where given, the entry of byInvocation that holds what each invocation's lane decided on: several invocations
    // that one lane ran one after another (a patch's phase instances, which share its threads) are paired together, in
    // the order that the run runs them. An invocation that it does not name is not followed.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> laneOf;
    // The pixels that only help their quads and whose lanes the GPU never ran, as where the program turns on no whole
    // quads: they decided nothing. What a helper computes reaches nothing but its quad's derivatives, which a GPU that
    // did not run it cannot have taken from it rightly; so where its way is open the run takes the first, which adds no
    // ways, and each derivative is still computed from the helper's values as Direct3D defines them.
    std::set<std::pair<uint32_t, uint32_t>> helpersNotRun;
    // Of pixels whose coverage is open (Invocation::coverageOpen), whether the GPU's rasteriser covered them: where it
    // did, their effects on memory happen; where it did not, none does. Where not given, either may.
    std::map<std::pair<uint32_t, uint32_t>, bool> coveredByGpu;
    // Whether a run may be paired loosely, as where the compiler made instructions of its own from the program's
    // words, or folded some away: each of the program's arithmetic instructions is paired with the next of the GPU's
    // of its kind that reads its known words, or, where that one's word lies outside what Direct3D allows, with the
    // one at its place among those (as above), but not for a word that the run holds as any bits, which may stand for
    // a set it cannot hold; and an open comparison read as a value takes the GPU's outcome. Where
    // that skipped one of the GPU's instructions, left some over, or took the second, or where the counts of
    // comparisons and conversions differ, the run was paired loosely: it keeps no fault (one throws as unpaired), and
    // says so in its outcome, whose mismatches are not to be relied on.
    bool pairsLoosely = false;
    // Where not set, the run follows only the indices of the counter steps (see Counted), and decides everything
    // else as it does without the GPU.
    bool followsValues = true;
};

// An invocation of one of a trial's runs of the reference: the run's number, and the invocation as GpuDecisions names
// it (as a run's Resource::writers do).
using RunInvocation = std::pair<uint32_t, std::pair<uint32_t, uint32_t>>;
// Of the invocations that alone stored some words of the views, whether every such word that the GPU left is one that
// the reference allows.
using LoneWritersJudged = std::map<RunInvocation, bool>;

// Gives the lanes of each step that a whole wave took at once the indices of its run in the other order of the lanes,
// from the last lane down; says whether there was such a step of more than one lane. Direct3D leaves open which
// invocation takes which index of a run, so a result that either order gives is one that it allows.
bool RankWaveStepsFromTheTop(std::span<GpuDecisions> runs);
// Gives the lane of each step that a whole wave took at once the index of the rank that `rankOf` gives it (below the
// step's lanes) in the step's run; says whether there was such a step of more than one lane. `rankOf` is given the
// invocation's lane, the step's place among the lane's steps, and the step as it stands.
bool RankWaveSteps(std::span<GpuDecisions> runs,
                   const std::function<uint32_t(const std::pair<uint32_t, uint32_t>& lane, size_t place,
                                                const GpuDecisions::Counted& step)>& rankOf);

// A thread of a hull shader's patch, in the order that a run numbers them (their RaceDetector::Accessor's thread):
// each control point of the control-point phase, then each instance of each fork and join phase in turn.
struct HullThread {
    dxbc::Opcode phase{};
    uint32_t instance = 0;
    size_t start = 0;  // The position of the phase's first instruction.
};
std::vector<HullThread> HullThreads(const dxbc::Program& program);
// The order in which a patch's lanes run those threads: lane t runs control point t, and the instances t, t + lanes,
// and so on of each fork and join phase, where lanes are the patch's output points. Phases of one kind and one instance
// count that follow one another run as one, round by round: lane t runs instance t of each in turn, then instance
// t + lanes of each. Any order that keeps each lane's is one that Direct3D allows, as the instances of a phase may run
// in any order; in this one each lane's invocations come in the order that it runs them.
std::vector<uint32_t> HullRunOrder(const dxbc::Program& program, std::span<const HullThread> threads);

// How the reason begins of an outcome whose values that may vary decide its way in more places, or more ways, than a
// run goes: other inputs may leave fewer open.
inline constexpr std::string_view kTooManyOpenWays = "it branches on values that may vary in too many";
// The reason of an outcome none of whose ways ends where the GPU was followed, because on each some place was paired
// with the GPU's by a count that differs from the GPU's.
inline constexpr std::string_view kGpuDecisionsNotPaired =
    "it branches on values that may vary, and what the GPU decided on cannot be paired with its own";

// Both leave the written memory in `bindings`. A word whose value depends on the order of the threads is undefined.
// `way` counts from 0 up to the outcome's `ways`.
// With `gpu`, the open places that it shows go the GPU's way (see GpuDecisions).
Outcome RunCompute(const dxbc::Program& program, Bindings& bindings, std::array<uint32_t, 3> groups = {1, 1, 1},
                   uint32_t way = 0, const GpuDecisions* gpu = nullptr);
// Pixels come in quads: upper left, upper right, lower left, lower right.
Outcome RunGraphics(const dxbc::Program& program, Bindings& bindings, std::span<Invocation> invocations,
                    uint32_t way = 0, const GpuDecisions* gpu = nullptr);

// The ways of a trial that runs the interpreter more than once (a geometry trial once for each instance), as one
// number. Each run goes its way whatever way the others went, so the way of each is a digit of the trial's, the first
// run's the lowest, in the base of the ways that run has: counting the trial's way from 0 up to Count() goes each way
// of each run beside each way of the others, as far as kMost ways in all.
class WaysOfRuns {
public:
    static constexpr uint32_t kMost = 64;

    // RunCompute and RunGraphics as the next run, going its digit of `way`.
    Outcome Compute(uint32_t way, const dxbc::Program& program, Bindings& bindings, std::array<uint32_t, 3> groups,
                    const GpuDecisions* gpu);
    Outcome Graphics(uint32_t way, const dxbc::Program& program, Bindings& bindings, std::span<Invocation> invocations,
                     const GpuDecisions* gpu);
    // How many ways the runs so far have together.
    uint32_t Count() const { return base_; }

private:
    uint32_t base_ = 1;
};

// What one way of a graphics run that ended left, and the GPU's fault and pairing on it.
struct GraphicsWay {
    Bindings bindings;
    std::vector<Invocation> invocations;
    std::string gpuFault;
    bool pairedLoosely = false;
};
struct GraphicsWays {
    Outcome outcome;                 // As RunGraphics gives it, but for the fault and pairing, which are each way's.
    std::vector<GraphicsWay> ended;  // Way by way, as RunGraphics numbers them.
};
// Every way of RunGraphics at once, for a caller that compares with one way after another: each is run once.
GraphicsWays RunGraphicsWays(const dxbc::Program& program, const Bindings& bindings,
                             std::span<const Invocation> invocations, const GpuDecisions* gpu = nullptr);

}  // namespace yub::test::reference
