#pragma once

#include <map>
#include <optional>
#include <tuple>

#include "tests/support/reference/alu.h"
#include "tests/support/reference/interpreter.h"
#include "tests/support/reference/races.h"
#include "tests/support/reference/texture.h"

namespace yub::test::reference {

// Thrown when no result of the run can be relied on.
struct UndefinedBehaviour {
    std::string why;
};

// The operand's index at `position`. A program that names a register by fewer indices than its kind has means
// nothing that a result could be compared with.
inline const dxbc::Index& IndexAt(const dxbc::Operand& operand, size_t position) {
    if (position >= operand.indices.size()) {
        throw UndefinedBehaviour{"it names a register by fewer indices than its kind has"};
    }
    return operand.indices[position];
}

// What the threads of one run of a program share.
// Which open comparisons that an instruction reads as values go each way there: none; those of one open value, or of
// two float intervals; or every one, of integers and of sets of words too.
enum class Settling : uint8_t { None, FloatIntervals, Every };

struct Dispatch {
    Dispatch(const dxbc::Program& shader, Bindings& bound, RaceDetector& detector);

    const dxbc::ResourceDeclaration& Declaration(const dxbc::Operand& operand) const;
    // Of `count` ways to go.
    uint32_t Choose(uint32_t count);

    const dxbc::Program& program;
    Bindings& bindings;
    RaceDetector& races;
    std::vector<dxbc::ResourceDeclaration> declarations;
    // For if and else, where the arm ends; for loop and switch, their end; for endloop, its loop; for break and
    // continue, the construct that they leave.
    std::vector<size_t> partner;
    std::map<uint32_t, size_t> labels;
    // The bodies of each function table, and the declaration of each interface, by number.
    std::map<uint32_t, std::vector<uint32_t>> functionTables;
    std::map<uint32_t, const dxbc::Instruction*> interfaces;
    bool readsUnwrittenRegisters = false;
    // The invocations (by their index in the run) that came to each derivative, by its position; the derivatives that
    // only part of some quad came to; and the invocations that never came to one of those.
    std::map<size_t, std::set<uint32_t>> derivativeReach;
    std::set<size_t> partlyReachedDerivatives;
    std::set<uint32_t> derivativeHelpers;
    bool refactoringAllowed = false;
    // Which open comparisons that an instruction reads as values go each way (see RunEveryWay's callers).
    Settling settlesComparisonsReadAsValues = Settling::None;
    // At each place where the run could go several ways, the way to go (the first where `path` ends), and how many
    // there were.
    std::vector<uint32_t> path;
    std::vector<uint32_t> ways;
    std::map<std::pair<uint32_t, uint32_t>, Resource> sharedMemory;  // By group and register.
    EveryTexelUnions everyTexelUnions;
    // The resource that the first thread of each group picked by a computed index, by the instruction, the register
    // file and how many picks of that file the thread had made there before.
    std::map<std::tuple<size_t, dxbc::OperandType, uint32_t, uint32_t>, Slot> uniformPicks;
    // The GPU's decisions that the run follows, if any; how many float comparisons with each known operand, and how
    // many conversions of each kind (0 ftoi, 1 ftou), each invocation has run, by its group, its thread and the
    // operand's bits or the kind; and the values that the GPU compared or converted outside what Direct3D allows,
    // each with the count that must agree with the GPU's for the pairing to hold.
    const GpuDecisions* gpu = nullptr;
    using CountKey = std::tuple<uint32_t, uint32_t, uint32_t>;
    std::map<CountKey, uint32_t> comparedWith;
    std::map<CountKey, uint32_t> converted;
    // The GPU's comparisons of two floats that are not known that the run has followed, by invocation and place in
    // its lane's.
    std::set<CountKey> followedComparisons;
    struct GpuValueFault {
        CountKey key;
        bool isConversion;
        std::string what;
    };
    std::vector<GpuValueFault> gpuFaults;
    // Each count by which the run paired a place with the GPU's: where it differs from the GPU's, the pairing may
    // have taken another place's value, and the way may not be the GPU's.
    std::set<std::pair<CountKey, bool>> followedInOrder;
    // The arithmetic instructions of each kind that each invocation has run, in order, by its group, its thread and
    // the kind: of each, the words that the GPU's instruction paired with it must read (of one source, none). And
    // where the run paired a word with the GPU's, by the invocation, the kind and the words that it was paired by, the
    // last place among the instructions that read those words: the GPU's must read, place by place up to it, what the
    // program's did.
    using OperationKey = std::tuple<uint32_t, uint32_t, GpuDecisions::Operation>;
    std::map<OperationKey, std::vector<std::vector<uint32_t>>> operated;
    std::map<std::pair<OperationKey, std::vector<uint32_t>>, uint32_t> followedOperations;
    // Where the GPU's decisions may be paired loosely, each of the lane's instructions of a kind is paired with the
    // next of the GPU's of that kind that reads its known words, in order: where the next to pair with is, whether
    // every one of the GPU's up to it was paired so, and whether a word was taken.
    struct GpuPlaces {
        size_t next = 0;
        bool exact = true;
        bool followed = false;
    };
    std::map<OperationKey, GpuPlaces> gpuPlaces;
    // The GPU's indices of counter steps that the run follows, where given (see GpuDecisions::Counted); and of each
    // counter the run steps, its count before the first step, its steps, and the GPU's indices taken, with the
    // direction of each step and the invocation it was given to.
    const GpuDecisions* counts = nullptr;
    struct TakenIndex {
        uint32_t index = 0;
        bool up = true;
        std::string invocation;
    };
    struct CounterRun {
        Value start;
        uint32_t ups = 0;
        uint32_t downs = 0;
        std::vector<TakenIndex> taken;
        std::string fault;
    };
    std::map<RaceDetector::Memory, CounterRun> counterRuns;
    // Of each lane whose counter steps the run follows, how many of them its invocations have taken: a lane that runs
    // several invocations in turn (GpuDecisions::laneOf) gives them its steps in that order.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> countedOfLane;
    // The first place where the indices that the GPU gave the counter steps are not those of the counter's run.
    std::string CounterFault() const;

    // Throws where a count that paired a place with the GPU's differs from the GPU's, or the GPU's instructions do
    // not read what the program's did place by place up to the last paired; otherwise gives the first fault, or
    // nothing. Where only the instructions past the last paired differ in number, the run was paired loosely: it
    // throws unless the GPU's decisions allow that and nothing was outside what Direct3D allows.
    std::string GpuFault();
    bool pairedLoosely = false;
};

// One invocation, from a given instruction to the end of the program or of its hull-shader phase.
class Thread {
public:
    // `Level`: at a sample whose level of detail the hardware takes from the quad's coordinates; the next run
    // carries it out. `LevelQuery`: at a pixel shader's level query, which FinishLevelQuery carries out.
    enum class Stop { Ended, Barrier, Derivative, Level, LevelQuery };

    Thread(Dispatch& dispatch, Invocation& invocation, Registers& outputs, RaceDetector::Accessor identity,
           size_t start = 0)
        : dispatch_(dispatch), invocation_(invocation), outputs_(outputs), identity_(identity), next_(start) {}

    // Runs up to an instruction that needs the other threads.
    Stop Run();
    size_t Position() const { return next_; }
    // Where the thread stands, told apart by the pass it is in of each loop around it and around the calls it is in:
    // lanes at one instruction in other passes of a loop, or come there through other calls, are not there together.
    std::vector<size_t> Standing() const;
    // Whether the thread stopped where its way was open and no way can be shown to be its own: a helper whose lane the
    // GPU never ran. It stands with its quad wherever the quad waits, and what it would hold there is not known.
    bool Unknown() const { return unknown_; }
    void PassBarrier();
    Vec4 DerivativeSource() { return Read(Current().operands[1]); }
    void FinishDerivative(const Vec4& result);
    // Carries out a level query, with the coordinates of the quad's four lanes in their order (none where the quad
    // does not stand there together), the thread's lane among them, and the quad's way where its level may be finite
    // or not (chosen by the first of its lanes that needs it).
    void FinishLevelQuery(std::span<const Vec4> quad, size_t lane, std::optional<uint32_t>& quadWay);

private:
    // A run of words in a memory; without an index it lies outside the memory.
    struct Access {
        Resource* memory = nullptr;
        RaceDetector::Memory id;
        std::optional<size_t> index;
        uint32_t words = 4;      // As many as are left in the structure.
        uint32_t belowWrap = 4;  // Of a raw access, as many as lie below 2^32 bytes.
        bool isUndefined = false;
        // Where it is at a place that the run does not know, of defined values: a word there is one of a set that the
        // run does not hold, not what Direct3D leaves undefined.
        bool isLost = false;
        bool isShared = false;

        bool Reaches(unsigned word) const;
        bool IsUndefinedAt(unsigned word) const;
        bool WrapsAt(unsigned word) const;
        // The word of the memory that the access's word `word` is, where it lies in it (one past 2^32 bytes may wrap
        // to the start).
        std::optional<size_t> At(unsigned word) const;
    };

    const dxbc::Instruction& Current() const { return dispatch_.program.instructions[next_]; }

    // A float comparison of a temporary with a known float, whose result may vary; or, where `other` is given, of
    // two values that are not known (floats, or integers that are ranges or sets of words), the first in `compared`
    // (`threshold`, `reg` and `component` unused); or, where `integer` is given, an integer comparison of a temporary
    // that holds a range of integers or a set of words with that known word (`threshold` unused).
    struct Comparison {
        dxbc::Opcode opcode;
        bool isFirst;  // Whether the temporary is the first operand.
        float threshold;
        uint32_t reg;
        unsigned component;
        Value compared;  // The temporary's value then.
        size_t position;
        // How many comparisons with the known float the invocation ran before this one.
        uint32_t ordinal;
        std::optional<Value> other;
        std::optional<uint32_t> integer;
        // Of two values that are not known: the temporary and component that hold the first and the second, where a
        // plain temporary does.
        std::array<std::optional<std::pair<uint32_t, unsigned>>, 2> heldIn{};
    };

    // A conversion to an integer of a temporary that may lie on either side of a whole number: `below` if it lies
    // below `boundary` (or on it, where `belowHasBoundary`), the next integer if above.
    struct Conversion {
        float boundary;
        bool belowHasBoundary;
        int64_t below;
        uint32_t reg;
        unsigned component;
        Value converted;  // The temporary's value then.
        size_t position;
        bool isUnsigned;
        // How many conversions of its kind the invocation ran before this one.
        uint32_t ordinal;
    };

    // thread_control.cpp
    bool ExecuteControl(const dxbc::Instruction& instruction);
    // The temporary and component that a source reads at `component` of the instruction, where it is a plain
    // temporary.
    std::optional<std::pair<uint32_t, unsigned>> HeldIn(const dxbc::Operand& operand, unsigned component) const;
    void NoteComparisons(const dxbc::Instruction& instruction, std::span<const Vec4> sources);
    void NoteConversions(const dxbc::Instruction& instruction, std::span<const Vec4> sources);
    // Of an integer comparison of a temporary with a known word, read as `sources`: where its result is open, noted
    // for the ways that it decides; where the GPU's word for the temporary (in `followed`) settled it, the temporary
    // narrowed by it.
    void NoteIntegerComparisons(const dxbc::Instruction& instruction, std::span<const Vec4> sources,
                                std::span<const Vec4> followed);
    // Where a comparison's result is the condition of a way taken (`holds`), the compared temporary lies where the
    // way's condition leaves it. Where that is on both sides of the threshold, the way goes on as two: on the side
    // that the GPU's compared word `gpuWord` lies on, where the run follows the GPU, else on each side.
    void Narrow(const dxbc::Operand& condition, bool holds, std::optional<uint32_t> gpuWord = std::nullopt);
    // The integer temporary of `comparison`, on the way where it `holds`; of two sides, that of `gpuWord` if given.
    Value NarrowedInteger(const Comparison& comparison, bool holds, std::optional<uint32_t> gpuWord = std::nullopt);
    // The same of a float temporary compared with a known float; of two sides, that of `gpuWord` if given, else each
    // in turn.
    Value NarrowedFloat(const Comparison& comparison, bool holds, std::optional<uint32_t> gpuWord);
    // Of a comparison of two values that are not known, each temporary that still holds one, where the way leaves it.
    void NarrowEach(const Comparison& comparison, bool holds);
    // Whether the comparison that `condition` holds the result of held on the value that the GPU compared, where the
    // run follows the GPU and the GPU shows it.
    // The entry of the GPU's decisions that holds what this invocation's lane decided on, if any.
    std::optional<std::pair<uint32_t, uint32_t>> GpuLane() const;
    // Of `count` ways to go where the way is open. A pixel that only helps its quad and whose lane the GPU never ran
    // (GpuDecisions::helpersNotRun) has no way that it can be shown to take: it adds no place of its own and stops
    // there, and is unknown from then on (Unknown).
    uint32_t Choose(uint32_t count);
    // The word that the GPU compared goes to `word`, where it is given.
    std::optional<bool> FollowGpu(const dxbc::Operand& condition, std::optional<uint32_t>* word = nullptr);
    std::optional<bool> FollowGpuComparisonOfUnknowns(const Comparison& comparison);
    // Whether the GPU's value of a conversion lies above the boundary, where the run follows the GPU and the GPU
    // shows it.
    std::optional<bool> FollowGpu(const Conversion& conversion);
    // Where the run follows the GPU: counts the instruction's components among the GPU's kinds of instruction, and
    // takes the word that the GPU read where a component of an integer instruction is not known for a word that the
    // run does not know exactly, or that of a float instruction is lost for a word that is no float, computing that
    // component again from it.
    void FollowGpuOperations(const dxbc::Instruction& instruction, std::vector<Vec4>& sources,
                             std::vector<Vec4>& results, uint32_t writeMask, bool saturate);
    // Of a run paired loosely: the GPU's instruction of the lane that the program's of kind `key` that reads the
    // known words `pairedBy` is paired with, if any, from the next one on.
    const GpuDecisions::Operated* NextGpuPlace(const GpuDecisions::Lane& lane, const Dispatch::OperationKey& key,
                                               std::span<const uint32_t> pairedBy);
    // The word that the GPU read for source `open`, where the run holds `word`; a fault where it lies outside.
    Value CheckGpuWord(const dxbc::Instruction& instruction, size_t open, unsigned component, const Value& word,
                       uint32_t gpuWord);
    // The invocation as a result names it.
    std::string InvocationName() const;
    void NoteGpuFault(Dispatch::CountKey key, bool isConversion, const std::string& what);
    // The integer that a conversion left open, settled one way where `operand` reads it for an index, a selector or
    // a condition.
    Value Settle(const dxbc::Operand& operand, const Value& value);
    bool Holds(const dxbc::Instruction& instruction);
    void EnterSwitch(const dxbc::Instruction& instruction);
    void CallInterface(const dxbc::Instruction& instruction);
    void Return();
    void EmitOrCut(const dxbc::Instruction& instruction, bool emit, bool cut);
    void SettleComparisonsReadAsValues(const dxbc::Instruction& instruction, unsigned destinations, uint32_t writeMask);
    void ExecuteAlu(const dxbc::Instruction& instruction);

    // thread_operands.cpp
    Vec4 Read(const dxbc::Operand& operand, SourceType type = SourceType::Float);
    Vec4 ReadInteger(const dxbc::Operand& operand) { return Read(operand, SourceType::Integer); }
    Vec4 ReadRegister(const dxbc::Operand& operand);
    Vec4 ReadConstant(const dxbc::Operand& operand);
    Value IndexOf(const dxbc::Operand& operand, size_t position);
    Slot SlotOf(const dxbc::Operand& operand);
    Vec4* Destination(const dxbc::Operand& operand);
    Vec4* ArrayElement(const dxbc::Operand& operand);
    void Write(const dxbc::Operand& operand, const Vec4& value);
    void WriteResults(const dxbc::Instruction& instruction, std::span<const Vec4> results);

    // thread_memory.cpp
    bool ExecuteMemory(const dxbc::Instruction& instruction);
    Resource& Memory(const dxbc::Operand& operand);
    RaceDetector::Memory MemoryId(const dxbc::Operand& operand);
    Access Locate(const dxbc::Operand& operand, const Vec4& address, const std::array<int32_t, 3>& offsets = {},
                  Value mip = 0u, Value sample = 0u);
    Value LoadWord(const Access& access, unsigned word);
    void StoreWord(const Access& access, unsigned word, dxbc::Opcode operation, const Value& value);
    Vec4 Load(const Access& access);
    void Store(const dxbc::Operand& destination, const Vec4& address, const Vec4& data);
    void Atomic(const dxbc::Instruction& instruction, dxbc::Opcode operation);
    Value Count(const dxbc::Operand& uav, bool up);
    // Whether the rasteriser covered the pixel, so that its effects on memory happen: always but for one whose
    // coverage is open, of which the GPU's decisions may tell (GpuDecisions::coveredByGpu).
    std::optional<bool> CoveredByGpu() const;
    // The index that the GPU gave this step of the counter, where the run follows the GPU's counter steps and its
    // lane was recorded.
    const GpuDecisions::Counted* GpuCount(const dxbc::Operand& uav);

    // thread_fetch.cpp
    std::optional<Vec4> Fetch(const dxbc::Instruction& instruction, std::span<const dxbc::Operand> sources);
    Vec4 Sample(const dxbc::Instruction& instruction, std::span<const dxbc::Operand> sources, const Value& level,
                bool compares);
    Vec4 Gather(const dxbc::Instruction& instruction, std::span<const dxbc::Operand> sources, bool hasOffsetSource,
                bool compares);
    const Resource& SampledSurface(const dxbc::Operand& operand);
    Vec4 SamplePosition(std::span<const dxbc::Operand> sources);
    Vec4 EvaluateAnywhere(uint32_t reg, dxbc::Opcode opcode, const Vec4& place);

    Dispatch& dispatch_;
    Invocation& invocation_;
    Registers& outputs_;
    RaceDetector::Accessor identity_;
    size_t next_;
    size_t steps_ = 0;
    bool ended_ = false;
    bool unknown_ = false;
    bool stoppedForLevel_ = false;
    // The coordinates of the quad's lanes at the level query that runs now, where the whole quad stands there.
    std::optional<std::array<Vec4, 4>> levelQuad_;
    size_t levelLane_ = 0;
    std::optional<uint32_t>* levelWay_ = nullptr;  // The quad's way there.
    std::vector<size_t> returnTo_;
    // By the position of each loop, the pass the thread is in since it last came to the loop; empty until it does.
    std::vector<uint32_t> loopPasses_;
    Registers temps_;
    std::map<uint32_t, uint32_t> writtenMasks_;  // Of the temporaries.
    // By the temporary and component that holds its result.
    std::map<std::pair<uint32_t, unsigned>, Comparison> comparisons_;
    std::map<std::pair<uint32_t, unsigned>, Conversion> conversions_;
    std::map<uint32_t, std::vector<Vec4>> indexableTemps_;
    std::map<std::pair<size_t, dxbc::OperandType>, uint32_t> picks_;  // Of resources by computed indices.
    uint32_t counterSteps_ = 0;                                       // Of this invocation.
};

Vec4 Swizzled(const Vec4& value, uint32_t swizzle);
// Whether `read` holds each of `words`, as many times as they do.
bool ReadsEach(std::span<const uint32_t> read, std::span<const uint32_t> words);
// A temporary without a relative index, modifiers or minimum precision.
bool IsPlainTemp(const dxbc::Operand& operand);

}  // namespace yub::test::reference
