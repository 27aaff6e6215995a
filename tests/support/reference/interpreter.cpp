#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <ranges>
#include <span>
#include <tuple>

#include "tests/support/reference/thread.h"

namespace yub::test::reference {
namespace {

using dxbc::Opcode;
using dxbc::OperandType;
using enum dxbc::Opcode;

std::vector<size_t> MatchControlFlow(const dxbc::Program& program) {
    std::vector<size_t> partner(program.instructions.size());
    std::vector<size_t> open;
    auto innermost = [&](std::initializer_list<Opcode> kinds) {
        auto found = std::find_if(open.rbegin(), open.rend(), [&](size_t i) {
            return std::ranges::count(kinds, program.instructions[i].Op()) > 0;
        });
        if (found == open.rend()) {
            throw dxbc::Error("unbalanced control flow");
        }
        return *found;
    };
    for (size_t i = 0; i < partner.size(); ++i) {
        switch (Opcode opcode = program.instructions[i].Op()) {
        case If:
        case Loop:
        case Switch: open.push_back(i); break;
        case Break:
        case BreakC: partner[i] = innermost({Loop, Switch}); break;
        case Continue:
        case ContinueC: partner[i] = innermost({Loop}); break;
        case Else:
        case EndIf:
        case EndLoop:
        case EndSwitch:
            partner[i] = innermost({If, Else, Loop, Switch});
            partner[partner[i]] = i;
            open.pop_back();
            if (opcode == Else) {
                open.push_back(i);
            }
            break;
        default: break;
        }
    }
    return partner;
}

constexpr uint32_t kMostWays = 64;
constexpr char kRunsTooLong[] = "it runs too long";

// Repeats `run` from the same memory until the race detector has seen every write. Goes `path`, and gives in `ways`
// how many ways there were at each place where it could go several. Follows `gpu`, where given.
Outcome RunUntilRacesAreKnown(const dxbc::Program& program, Bindings& bindings,
                              const std::function<void(Dispatch&)>& run, const std::vector<uint32_t>& path,
                              std::vector<uint32_t>& ways, const GpuDecisions* gpu, Settling settlesValues) {
    const auto initialUavs = bindings.uavs;
    const size_t initialChoices = bindings.texelChoices.size();
    RaceDetector races;
    Outcome outcome;
    try {
        do {
            bindings.uavs = initialUavs;
            bindings.texelChoices.resize(initialChoices);
            Dispatch dispatch(program, bindings, races);
            dispatch.path = path;
            dispatch.gpu = gpu && gpu->followsValues ? gpu : nullptr;
            dispatch.counts = gpu;
            dispatch.settlesComparisonsReadAsValues = settlesValues;
            run(dispatch);
            outcome.gpuFault = dispatch.GpuFault();
            outcome.pairedLoosely = dispatch.pairedLoosely;
            ways = std::move(dispatch.ways);
            outcome.readsUnwrittenRegisters = dispatch.readsUnwrittenRegisters;
            outcome.derivativeHelpers = std::move(dispatch.derivativeHelpers);
            for (auto& [slot, uav] : bindings.uavs) {
                if (races.WasClobbered({OperandType::Uav, slot})) {
                    std::ranges::fill(uav.words, Value());
                }
            }
        } while (races.TakeNews());
    } catch (const UndefinedBehaviour& undefined) {
        return {undefined.why};
    }
    return outcome;
}

// The next path after `taken` in depth-first order, or nothing once every way has been gone.
std::optional<std::vector<uint32_t>> NextPath(std::vector<uint32_t> taken, const std::vector<uint32_t>& ways) {
    taken.resize(ways.size());
    while (!taken.empty() && taken.back() + 1 >= ways.back()) {
        taken.pop_back();
    }
    if (taken.empty()) {
        return std::nullopt;
    }
    ++taken.back();
    return taken;
}

// A run settles the open comparisons that it reads as values by going each way, which adds to the places where it
// may go several; where that leaves it too many, it runs again settling fewer (those of one open value or of two float
// intervals), and then none, leaving them open. A run that follows the GPU leaves them open: the GPU's comparisons are
// paired with the program's by their order, which the machine code keeps only where a branch orders them.
std::vector<Settling> SettlingValues(const GpuDecisions* gpu) {
    if (gpu && gpu->followsValues) {
        return {Settling::None};
    }
    return {Settling::Every, Settling::FloatIntervals, Settling::None};
}

bool LeavesTooManyWays(const Outcome& outcome) {
    return outcome.whyUndefined.starts_with(kTooManyOpenWays);
}

// Goes every way that the run can go, from the same memory, and calls `keep` after each that ends, while the run's
// results are in `bindings`, with the GPU's fault on that way, if any. A way that runs too long cannot be what an
// implementation did, since it ended, nor can one that the GPU's compares could not be paired with; any other
// undefined way makes the whole undefined.
Outcome RunEveryWay(const dxbc::Program& program, Bindings& bindings, const std::function<void(Dispatch&)>& run,
                    const std::function<void(const Outcome& way)>& keep, const GpuDecisions* gpu,
                    Settling settlesValues) {
    const Bindings initial = bindings;
    std::optional<std::vector<uint32_t>> path = std::vector<uint32_t>{};
    Outcome result{kRunsTooLong};
    uint32_t ended = 0;
    bool readsUnwrittenRegisters = false;
    std::set<uint32_t> derivativeHelpers;
    for (uint32_t runs = 0; path; ++runs) {
        if (runs == kMostWays) {
            return {std::string(kTooManyOpenWays) + " ways"};
        }
        bindings = initial;
        std::vector<uint32_t> ways;
        const Outcome outcome = RunUntilRacesAreKnown(program, bindings, run, *path, ways, gpu, settlesValues);
        const bool isLeftOut = outcome.whyUndefined == kRunsTooLong || outcome.whyUndefined == kGpuDecisionsNotPaired;
        if (!outcome.IsDefined() && !isLeftOut) {
            return outcome;
        }
        if (outcome.IsDefined()) {
            result = outcome;
            readsUnwrittenRegisters |= outcome.readsUnwrittenRegisters;
            derivativeHelpers.insert(outcome.derivativeHelpers.begin(), outcome.derivativeHelpers.end());
            ++ended;
            keep(outcome);
        } else if (ended == 0) {
            result = outcome;
        }
        path = NextPath(*path, ways);
    }
    result.ways = std::max(ended, 1u);
    result.gpuFault.clear();
    result.pairedLoosely = false;
    result.readsUnwrittenRegisters = readsUnwrittenRegisters;
    result.derivativeHelpers = std::move(derivativeHelpers);
    return result;
}

// The interpreter's results do not depend on the generation that a check runs on, so the last few are kept, with
// what each way wrote.
struct ComputeRun {
    std::vector<uint32_t> tokens;
    std::array<uint32_t, 3> groups;
    Bindings given;
    Outcome outcome;
    std::vector<Bindings> written;
    std::vector<std::pair<std::string, bool>> gpuFaults;  // Of each way, and whether it was paired loosely.
};

void RunInLockstepAtBarriers(std::span<Thread> threads) {
    for (;;) {
        size_t ended = std::ranges::count_if(threads, [](Thread& t) { return t.Run() == Thread::Stop::Ended; });
        if (ended == threads.size()) {
            return;
        }
        if (ended > 0 || std::ranges::count(threads, threads[0].Position(), &Thread::Position) != std::ssize(threads)) {
            throw UndefinedBehaviour{"its threads do not all reach a barrier"};
        }
        std::ranges::for_each(threads, &Thread::PassBarrier);
    }
}

void RunGroup(Dispatch& dispatch, uint32_t number, std::array<uint32_t, 3> group) {
    const dxbc::Instruction* declaration = dispatch.program.Find(DclThreadGroup);
    const std::vector<uint32_t> size = declaration ? declaration->words : std::vector<uint32_t>{1, 1, 1};
    std::vector<Invocation> invocations(size.at(0) * size.at(1) * size.at(2));
    std::vector<Thread> threads;
    for (uint32_t flat = 0; flat < invocations.size(); ++flat) {
        auto& system = invocations[flat].system;
        const uint32_t inGroup[] = {flat % size[0], flat / size[0] % size[1], flat / size[0] / size[1]};
        for (unsigned axis = 0; axis < 3; ++axis) {
            system[OperandType::InputThreadIdInGroup][axis] = inGroup[axis];
            system[OperandType::InputThreadGroupId][axis] = group[axis];
            system[OperandType::InputThreadId][axis] = group[axis] * size[axis] + inGroup[axis];
        }
        system[OperandType::InputThreadIdInGroupFlattened].fill(flat);
        threads.emplace_back(dispatch, invocations[flat], invocations[flat].outputs,
                             RaceDetector::Accessor{number, flat});
    }
    RunInLockstepAtBarriers(threads);
}

Vec4 Derivative(Opcode opcode, std::span<const Vec4> quad, size_t pixel) {
    size_t step = opcode == DerivRtx || opcode == DerivRtxCoarse || opcode == DerivRtxFine ? 1 : 2;
    auto difference = [&](size_t from, unsigned i) {
        const Value& a = quad[from + step][i];
        const Value& b = quad[from][i];
        return Value::Computed(real::Apply({a, b}, [](auto x) { return x[0] - x[1]; }), {a, b});
    };
    // A coarse derivative comes from either row or column of the quad, as the hardware chooses.
    const bool isFine = opcode == DerivRtxFine || opcode == DerivRtyFine;
    Vec4 result;
    for (unsigned i = 0; i < 4; ++i) {
        result[i] = isFine ? difference(pixel & ~step, i) : real::Either(difference(0, i), difference(3 - step, i));
    }
    return result;
}

// Notes which of the quad's invocations stand where they wait, at a derivative or at a sample that takes its level
// from the quad, and whether the whole quad stands there together, in the same pass of each loop around it and come
// through the same calls (Thread::Standing). Those of the quad that stand elsewhere are taken
// along, even if they come to it later; where the quad waits at two places, each takes along the lanes of the other.
bool NoteQuadReach(Dispatch& dispatch, std::span<Thread> quad, uint32_t first, std::span<Thread* const> waiting) {
    const size_t position = waiting[0]->Position();
    const std::vector<size_t> standing = waiting[0]->Standing();
    const bool together =
        std::ranges::count(waiting, standing, &Thread::Standing) + std::ranges::count_if(quad, &Thread::Unknown) == 4;
    for (Thread* thread : waiting) {
        dispatch.derivativeReach[thread->Position()].insert(first + static_cast<uint32_t>(thread - quad.data()));
        if (!together) {
            dispatch.partlyReachedDerivatives.insert(thread->Position());
        }
    }
    const bool onePlace = std::ranges::count(waiting, position, &Thread::Position) == std::ssize(waiting);
    for (uint32_t pixel = 0; pixel < quad.size() && !together; ++pixel) {
        if (!onePlace || std::ranges::find(waiting, &quad[pixel]) == waiting.end()) {
            dispatch.derivativeHelpers.insert(first + pixel);
        }
    }
    return together;
}

// A derivative is defined only where the whole quad stands at the same instruction. Where it does not, the machine code
// still takes its differences from the registers of lanes that went elsewhere, which hold whatever the compiler left
// there, written or not; and so it does for the level of a sample. `first` is the index of the quad's first invocation.
void RunQuad(Dispatch& dispatch, std::span<Thread> quad, uint32_t first) {
    const dxbc::Program& program = dispatch.program;
    // Of each thread, where it stopped; none where it runs on.
    std::vector<std::optional<Thread::Stop>> stops(quad.size());
    for (bool diverged = false;;) {
        for (size_t pixel = 0; pixel < quad.size(); ++pixel) {
            if (!stops[pixel]) {
                stops[pixel] = quad[pixel].Run();
            }
        }
        // Those at a sample go on first, so that the derivatives pair as they would without the sample.
        std::vector<Thread*> waiting;
        Thread::Stop kind{};
        for (const Thread::Stop place : {Thread::Stop::Level, Thread::Stop::LevelQuery, Thread::Stop::Derivative}) {
            for (size_t pixel = 0; pixel < quad.size(); ++pixel) {
                if (stops[pixel] == place) {
                    waiting.push_back(&quad[pixel]);
                }
            }
            if (!waiting.empty()) {
                kind = place;
                break;
            }
        }
        if (waiting.empty()) {
            return;
        }
        const bool together = NoteQuadReach(dispatch, quad, first, waiting);
        for (Thread* thread : waiting) {
            stops[thread - quad.data()].reset();
        }
        if (kind == Thread::Stop::Level) {
            continue;
        }
        if (kind == Thread::Stop::LevelQuery) {
            // Bounded by the coordinates only where the quad stands there together, as a derivative is.
            std::vector<Vec4> coordinates;
            for (Thread* thread : waiting) {
                coordinates.push_back(thread->DerivativeSource());
            }
            std::optional<uint32_t> way;
            for (Thread* thread : waiting) {
                thread->FinishLevelQuery(
                    together && !diverged ? std::span<const Vec4>(coordinates) : std::span<const Vec4>(),
                    thread - quad.data(), way);
            }
            continue;
        }
        diverged |= !together;
        const size_t position = waiting[0]->Position();
        // What a thread that is not known would hold is not known either.
        std::vector<Vec4> sources(quad.size());
        for (Thread* thread : waiting) {
            sources[thread - quad.data()] = thread->DerivativeSource();
        }
        for (Thread* thread : waiting) {
            const size_t pixel = thread - quad.data();
            thread->FinishDerivative(diverged ? Vec4()
                                              : Derivative(program.instructions[position].Op(), sources, pixel));
        }
    }
}

uint32_t PhaseInstanceCount(const dxbc::Program& program, size_t phase) {
    for (size_t i = phase + 1; i < program.instructions.size() && IsDeclaration(program.instructions[i].Op()); ++i) {
        Opcode opcode = program.instructions[i].Op();
        if (opcode == DclHsForkPhaseInstanceCount || opcode == DclHsJoinPhaseInstanceCount) {
            return program.instructions[i].words.at(0);
        }
    }
    return 1;
}

void RunPatch(Dispatch& dispatch, Invocation& patch, uint32_t number) {
    const dxbc::Program& program = dispatch.program;
    const dxbc::Instruction* declaration = program.Find(DclOutputControlPointCount);
    uint32_t controlPoints = declaration ? dxbc::opcode_token::kControlPointCount.Get(declaration->token) : 0;
    if (!program.Find(HsControlPointPhase)) {
        patch.outputControlPoints = patch.inputVertices;
    }
    patch.outputControlPoints.resize(controlPoints);

    const std::vector<HullThread> threads = HullThreads(program);
    for (const uint32_t threadNumber : HullRunOrder(program, threads)) {
        const HullThread& thread = threads[threadNumber];
        const bool perPoint = thread.phase == HsControlPointPhase;
        const OperandType id = perPoint                      ? OperandType::OutputControlPointId
                               : thread.phase == HsForkPhase ? OperandType::InputForkInstanceId
                                                             : OperandType::InputJoinInstanceId;
        patch.system[id].fill(thread.instance);
        Registers& outputs = perPoint ? patch.outputControlPoints[thread.instance] : patch.patchConstants;
        Thread(dispatch, patch, outputs, {number, threadNumber}, thread.start).Run();
    }
}

void RunInvocations(Dispatch& dispatch, std::span<Invocation> invocations) {
    std::vector<Thread> quad;
    for (uint32_t i = 0; i < invocations.size(); ++i) {
        if (dispatch.program.type == dxbc::ProgramType::Hull) {
            RunPatch(dispatch, invocations[i], i);
            continue;
        }
        quad.emplace_back(dispatch, invocations[i], invocations[i].outputs, RaceDetector::Accessor{i});
        if (quad.size() == 4 || i + 1 == invocations.size()) {
            RunQuad(dispatch, quad, i + 1 - static_cast<uint32_t>(quad.size()));
            quad.clear();
        }
    }
    // Every invocation that never came to a derivative that only part of some quad came to may be taken along where
    // the machine code takes that derivative: its helpers.
    for (const size_t position : dispatch.partlyReachedDerivatives) {
        const std::set<uint32_t>& reached = dispatch.derivativeReach[position];
        for (uint32_t i = 0; i < invocations.size(); ++i) {
            if (!reached.contains(i)) {
                dispatch.derivativeHelpers.insert(i);
            }
        }
    }
}

}  // namespace

Dispatch::Dispatch(const dxbc::Program& shader, Bindings& bound, RaceDetector& detector)
    : program(shader),
      bindings(bound),
      races(detector),
      declarations(DeclaredResources(shader)),
      partner(MatchControlFlow(shader)) {
    for (size_t i = 0; i < program.instructions.size(); ++i) {
        const dxbc::Instruction& instruction = program.instructions[i];
        if (instruction.Op() == Label) {
            labels[IndexAt(instruction.operands[0], 0).offset] = i;
        } else if (instruction.Op() == dxbc::Opcode::DclFunctionTable) {
            // The table's number, how many bodies it has, and their numbers.
            const std::vector<uint32_t>& words = instruction.words;
            functionTables[words.at(0)].assign(words.begin() + 2, words.begin() + 2 + words.at(1));
        } else if (instruction.Op() == dxbc::Opcode::DclInterface) {
            interfaces[instruction.words.at(0)] = &instruction;
        } else if (instruction.Op() == dxbc::Opcode::DclGlobalFlags) {
            refactoringAllowed = dxbc::opcode_token::kGlobalFlags.Get(instruction.token) &
                                 ToUnderlying(dxbc::GlobalFlag::RefactoringAllowed);
        }
    }
}

const dxbc::ResourceDeclaration& Dispatch::Declaration(const dxbc::Operand& operand) const {
    for (const dxbc::ResourceDeclaration& declaration : declarations) {
        if (declaration.type == operand.type && declaration.id == IndexAt(operand, 0).offset) {
            return declaration;
        }
    }
    throw dxbc::Error("a resource is not declared");
}

std::string Dispatch::GpuFault() {
    pairedLoosely = false;
    for (const auto& [key, isConversion] : followedInOrder) {
        const auto& [group, thread, bitsOrKind] = key;
        const auto lane = gpu->byInvocation.find({group, thread});
        size_t shown = 0;
        if (lane != gpu->byInvocation.end()) {
            shown = isConversion ? lane->second.converted[bitsOrKind].size()
                                 : std::ranges::count_if(lane->second.compared, [&](const auto& pair) {
                                       return pair[0] == bitsOrKind || pair[1] == bitsOrKind;
                                   });
        }
        const std::map<CountKey, uint32_t>& counts = isConversion ? converted : comparedWith;
        const auto counted = counts.find(key);
        pairedLoosely |= counted == counts.end() || counted->second != shown;
    }
    for (const auto& [followed, last] : followedOperations) {
        const auto& [key, pairedBy] = followed;
        const auto& [group, thread, operation] = key;
        const auto lane = gpu->byInvocation.find({group, thread});
        const auto ran = operated.find(key);
        if (lane == gpu->byInvocation.end() || ran == operated.end()) {
            throw UndefinedBehaviour{std::string(kGpuDecisionsNotPaired)};
        }
        // Place by place among the instructions that read the words it was paired by, up to the last place paired,
        // the GPU's reads what the program's did: one that the compiler made of its own, or took away, before it
        // would take another place's word.
        auto gpuPlaces =
            lane->second.operated | std::views::filter([&](const GpuDecisions::Operated& at) {
                return at.operation == operation && ReadsEach(std::span(at.sources).first(at.count), pairedBy);
            });
        auto places = ran->second | std::views::filter(
                                        [&](const std::vector<uint32_t>& words) { return ReadsEach(words, pairedBy); });
        auto gpuPlace = gpuPlaces.begin();
        uint32_t place = 0;
        for (auto at = places.begin(); place <= last; ++at, ++gpuPlace, ++place) {
            if (at == places.end() || gpuPlace == gpuPlaces.end() ||
                !ReadsEach(std::span(gpuPlace->sources).first(gpuPlace->count), *at)) {
                throw UndefinedBehaviour{std::string(kGpuDecisionsNotPaired)};
            }
        }
        // Whether as many of the GPU's instructions as of the program's read those words in all.
        pairedLoosely |= std::ranges::distance(places) != std::ranges::distance(gpuPlaces);
    }
    for (const auto& [key, places] : gpuPlaces) {
        const auto lane = gpu->byInvocation.find({std::get<0>(key), std::get<1>(key)});
        if (!places.followed || lane == gpu->byInvocation.end()) {
            continue;
        }
        // Every one of the GPU's instructions of the kind paired in order, none left.
        const std::span<const GpuDecisions::Operated> past = std::span(lane->second.operated).subspan(places.next);
        pairedLoosely |= !places.exact || std::ranges::any_of(past, [&](const GpuDecisions::Operated& operated) {
            return operated.operation == std::get<2>(key);
        });
    }
    // Of a run paired loosely, a word outside what Direct3D allows may be another place's.
    if (pairedLoosely && (!gpu->pairsLoosely || !gpuFaults.empty())) {
        throw UndefinedBehaviour{std::string(kGpuDecisionsNotPaired)};
    }
    return gpuFaults.empty() ? CounterFault() : gpuFaults.front().what;
}

namespace {

// Of a counter stepped both up and down: an increment at count c gives c and leaves c + 1, a decrement at c gives c - 1
// and leaves c - 1, so that each step crosses the edge between its index and the count above it, one way or the
// other. The indices are those of some order of the steps from `start` exactly where the steps form a walk from it
// over those edges: each edge between the start and the end that the steps leave crossed upwards once more than
// downwards (or downwards once more, below the start), every other as often each way, and the edges crossed joined
// to the start. Gives where they are not, or nothing.
std::string MixedStepsFault(const Dispatch::CounterRun& run, const std::string& counter) {
    const uint32_t start = run.start.bits;
    const int64_t end = int64_t{run.ups} - run.downs;
    // By the edge's place above the start: its crossings up less those down.
    std::map<int64_t, int64_t> crossed;
    for (const Dispatch::TakenIndex& taken : run.taken) {
        crossed[static_cast<int32_t>(taken.index - start)] += taken.up ? 1 : -1;
    }
    const std::string steps =
        std::to_string(run.ups) + " steps up and " + std::to_string(run.downs) + " down from " + std::to_string(start);
    for (int64_t edge = std::min<int64_t>(0, end); edge < std::max<int64_t>(0, end); ++edge) {
        crossed.try_emplace(edge, 0);
    }
    int64_t previous = crossed.begin()->first - 1;
    for (const auto& [edge, net] : crossed) {
        const int64_t wanted = edge >= 0 && edge < end ? 1 : edge < 0 && edge >= end ? -1 : 0;
        const std::string index = std::to_string(static_cast<uint32_t>(start + edge));
        if (net != wanted) {
            return "on the GPU, the steps of " + counter + " that gave index " + index + " are " + std::to_string(net) +
                   " more up than down, where any order of its " + steps + " gives " + std::to_string(wanted);
        }
        if (edge != previous + 1) {
            return "on the GPU, index " + index + " of " + counter + " lies apart from the counts that its " + steps +
                   " pass through";
        }
        previous = edge;
    }
    if (crossed.begin()->first > 0 || previous < -1) {
        return "on the GPU, the indices of " + counter + " do not reach the count " + std::to_string(start) +
               " that its " + steps + " start at";
    }
    return {};
}

}  // namespace

std::string Dispatch::CounterFault() const {
    for (const auto& [memory, run] : counterRuns) {
        if (!run.fault.empty()) {
            return run.fault;
        }
        if (run.taken.empty() || !run.start.IsKnown()) {
            continue;
        }
        const uint32_t steps = run.ups + run.downs;
        const std::string counter = "u" + std::to_string(memory.second.reg) + "'s counter";
        if (run.ups > 0 && run.downs > 0) {
            // Only where every step was given its index is the order of them all to be found.
            if (run.taken.size() == steps) {
                if (std::string fault = MixedStepsFault(run, counter); !fault.empty()) {
                    return fault;
                }
            }
            continue;
        }
        const uint32_t first = run.ups > 0 ? run.start.bits : run.start.bits - steps;
        std::map<uint32_t, const std::string*> givenTo;
        for (const TakenIndex& taken : run.taken) {
            if (taken.index - first >= steps) {
                return "on the GPU, " + taken.invocation + " was given index " + std::to_string(taken.index) + " of " +
                       counter + ", outside the run of its " + std::to_string(steps) + " steps from " +
                       std::to_string(first);
            }
            if (const auto [other, isNew] = givenTo.try_emplace(taken.index, &taken.invocation); !isNew) {
                return "on the GPU, " + taken.invocation + " was given index " + std::to_string(taken.index) + " of " +
                       counter + ", as " + *other->second + " was";
            }
        }
    }
    return {};
}

uint32_t Dispatch::Choose(uint32_t count) {
    constexpr size_t kMostPlaces = 12;
    if (ways.size() == kMostPlaces) {
        throw UndefinedBehaviour{std::string(kTooManyOpenWays) + " places"};
    }
    const uint32_t way = ways.size() < path.size() ? path[ways.size()] : 0;
    ways.push_back(count);
    return way;
}

std::vector<HullThread> HullThreads(const dxbc::Program& program) {
    const dxbc::Instruction* declaration = program.Find(DclOutputControlPointCount);
    const uint32_t controlPoints = declaration ? dxbc::opcode_token::kControlPointCount.Get(declaration->token) : 0;
    std::vector<HullThread> threads;
    for (size_t i = 0; i < program.instructions.size(); ++i) {
        const Opcode phase = program.instructions[i].Op();
        if (phase != HsControlPointPhase && phase != HsForkPhase && phase != HsJoinPhase) {
            continue;
        }
        const uint32_t instances = phase == HsControlPointPhase ? controlPoints : PhaseInstanceCount(program, i);
        for (uint32_t instance = 0; instance < instances; ++instance) {
            threads.push_back({phase, instance, i + 1});
        }
    }
    return threads;
}

bool RankWaveSteps(std::span<GpuDecisions> runs,
                   const std::function<uint32_t(const std::pair<uint32_t, uint32_t>& lane, size_t place,
                                                const GpuDecisions::Counted& step)>& rankOf) {
    bool reranked = false;
    for (GpuDecisions& run : runs) {
        for (auto& [invocation, lane] : run.byInvocation) {
            for (size_t place = 0; place < lane.counted.size(); ++place) {
                GpuDecisions::Counted& step = lane.counted[place];
                if (step.waveLanes < 2) {
                    continue;
                }
                // An increment gives rank r the count before the step and r more, a decrement the count before it
                // and r + 1 fewer.
                const uint32_t rank = rankOf(invocation, place, step) % step.waveLanes;
                step.index = step.up ? step.index - step.rank + rank : step.index + step.rank - rank;
                step.rank = rank;
                reranked = true;
            }
        }
    }
    return reranked;
}

bool RankWaveStepsFromTheTop(std::span<GpuDecisions> runs) {
    return RankWaveSteps(runs, [](const std::pair<uint32_t, uint32_t>&, size_t, const GpuDecisions::Counted& step) {
        return step.waveLanes - 1 - step.rank;
    });
}

std::vector<uint32_t> HullRunOrder(const dxbc::Program& program, std::span<const HullThread> threads) {
    const dxbc::Instruction* declaration = program.Find(DclOutputControlPointCount);
    const uint32_t lanes =
        std::max(declaration ? dxbc::opcode_token::kControlPointCount.Get(declaration->token) : 0, 1u);
    // Of each thread: the phases it runs as one with, the round of its lane in them, its phase and its instance.
    std::vector<std::tuple<uint32_t, uint32_t, size_t, uint32_t, uint32_t>> keys;
    uint32_t merged = 0;
    for (uint32_t number = 0; number < threads.size(); ++number) {
        const HullThread& thread = threads[number];
        if (number > 0 && thread.start != threads[number - 1].start) {
            const HullThread& before = threads[number - 1];
            const bool runsAsOne =
                thread.phase != HsControlPointPhase && thread.phase == before.phase &&
                PhaseInstanceCount(program, thread.start - 1) == PhaseInstanceCount(program, before.start - 1);
            merged += runsAsOne ? 0 : 1;
        }
        const bool perPoint = thread.phase == HsControlPointPhase;
        keys.emplace_back(merged, perPoint ? 0 : thread.instance / lanes, thread.start, thread.instance, number);
    }
    std::ranges::sort(keys);
    std::vector<uint32_t> order;
    for (const auto& key : keys) {
        order.push_back(std::get<4>(key));
    }
    return order;
}

Outcome RunCompute(const dxbc::Program& program, Bindings& bindings, std::array<uint32_t, 3> groups, uint32_t way,
                   const GpuDecisions* gpu) {
    constexpr size_t kRemembered = 4;
    static thread_local std::deque<ComputeRun> remembered;
    // A run that follows a GPU depends on it, and is not kept.
    std::deque<ComputeRun> followed;
    std::deque<ComputeRun>& runs = gpu ? followed : remembered;
    ComputeRun run{dxbc::Encode(program), groups, bindings};
    auto found = std::ranges::find_if(runs, [&](const ComputeRun& other) {
        return other.groups == run.groups && other.tokens == run.tokens && other.given == run.given;
    });
    if (found == runs.end()) {
        const Bindings given = bindings;
        for (const Settling settlesValues : SettlingValues(gpu)) {
            bindings = given;
            run.written.clear();
            run.gpuFaults.clear();
            run.outcome = RunEveryWay(
                program, bindings,
                [&](Dispatch& dispatch) {
                    for (uint32_t i = 0; i < groups[0] * groups[1] * groups[2]; ++i) {
                        RunGroup(dispatch, i, {i % groups[0], i / groups[0] % groups[1], i / groups[0] / groups[1]});
                    }
                },
                [&](const Outcome& way) {
                    run.written.push_back(bindings);
                    run.gpuFaults.emplace_back(way.gpuFault, way.pairedLoosely);
                },
                gpu, settlesValues);
            if (!LeavesTooManyWays(run.outcome)) {
                break;
            }
        }
        if (runs.size() == kRemembered) {
            runs.pop_front();
        }
        found = runs.insert(runs.end(), std::move(run));
    }
    Outcome outcome = found->outcome;
    if (!found->written.empty()) {
        const size_t chosen = std::min<size_t>(way, found->written.size() - 1);
        bindings = found->written[chosen];
        std::tie(outcome.gpuFault, outcome.pairedLoosely) = found->gpuFaults[chosen];
    }
    return outcome;
}

namespace {

// Goes every way of a graphics run, and calls `keep` after each that ends, with its number among those that ended,
// while its results are in `bindings` and `invocations`. Where the run goes again without settling the comparisons
// that it reads as values, it calls `startAgain` first, and numbers the ways from 0 again.
Outcome RunEveryGraphicsWay(const dxbc::Program& program, Bindings& bindings, std::span<Invocation> invocations,
                            const GpuDecisions* gpu, const std::function<void()>& startAgain,
                            const std::function<void(uint32_t number, const Outcome& way)>& keep) {
    const std::vector<Invocation> initial(invocations.begin(), invocations.end());
    const Bindings given = bindings;
    Outcome outcome;
    for (const Settling settlesValues : SettlingValues(gpu)) {
        bindings = given;
        startAgain();
        uint32_t ended = 0;
        outcome = RunEveryWay(
            program, bindings,
            [&](Dispatch& dispatch) {
                std::ranges::copy(initial, invocations.begin());
                RunInvocations(dispatch, invocations);
            },
            [&](const Outcome& way) { keep(ended++, way); }, gpu, settlesValues);
        if (!LeavesTooManyWays(outcome)) {
            break;
        }
    }
    return outcome;
}

}  // namespace

Outcome RunGraphics(const dxbc::Program& program, Bindings& bindings, std::span<Invocation> invocations, uint32_t way,
                    const GpuDecisions* gpu) {
    // What the way asked for left, or the last way, if there are fewer.
    std::optional<GraphicsWay> chosen;
    Outcome outcome = RunEveryGraphicsWay(
        program, bindings, invocations, gpu, [&] { chosen.reset(); },
        [&](uint32_t number, const Outcome& ending) {
            if (number <= way) {
                chosen = GraphicsWay{
                    bindings, {invocations.begin(), invocations.end()}, ending.gpuFault, ending.pairedLoosely};
            }
        });
    if (chosen) {
        bindings = std::move(chosen->bindings);
        std::ranges::move(chosen->invocations, invocations.begin());
        outcome.gpuFault = chosen->gpuFault;
        outcome.pairedLoosely = chosen->pairedLoosely;
    }
    return outcome;
}

namespace {

// `run` (given the way to go) for the digit of `way` above `base`, which then takes in the run's ways. Where the digit
// passes them, the run goes again from what it was given, the digit's remainder's way.
Outcome RunDigit(uint32_t way, uint32_t& base, Bindings& bindings, std::span<Invocation> invocations,
                 const std::function<Outcome(uint32_t)>& run) {
    const uint32_t digit = way / base;
    const Bindings given = digit > 0 ? bindings : Bindings{};
    const std::vector<Invocation> initial =
        digit > 0 ? std::vector<Invocation>(invocations.begin(), invocations.end()) : std::vector<Invocation>{};
    Outcome outcome = run(digit);
    if (outcome.IsDefined() && digit >= outcome.ways) {
        bindings = given;
        std::ranges::copy(initial, invocations.begin());
        outcome = run(digit % outcome.ways);
    }
    base = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{base} * std::max(outcome.ways, 1u), WaysOfRuns::kMost));
    return outcome;
}

}  // namespace

Outcome WaysOfRuns::Compute(uint32_t way, const dxbc::Program& program, Bindings& bindings,
                            std::array<uint32_t, 3> groups, const GpuDecisions* gpu) {
    return RunDigit(way, base_, bindings, {},
                    [&](uint32_t digit) { return RunCompute(program, bindings, groups, digit, gpu); });
}

Outcome WaysOfRuns::Graphics(uint32_t way, const dxbc::Program& program, Bindings& bindings,
                             std::span<Invocation> invocations, const GpuDecisions* gpu) {
    return RunDigit(way, base_, bindings, invocations,
                    [&](uint32_t digit) { return RunGraphics(program, bindings, invocations, digit, gpu); });
}

GraphicsWays RunGraphicsWays(const dxbc::Program& program, const Bindings& bindings,
                             std::span<const Invocation> invocations, const GpuDecisions* gpu) {
    GraphicsWays ways;
    Bindings run = bindings;
    std::vector<Invocation> ran(invocations.begin(), invocations.end());
    ways.outcome = RunEveryGraphicsWay(
        program, run, ran, gpu, [&] { ways.ended.clear(); },
        [&](uint32_t, const Outcome& ending) {
            // Taken whole: the next way starts again from what the run was given.
            ways.ended.push_back({std::move(run),
                                  {std::make_move_iterator(ran.begin()), std::make_move_iterator(ran.end())},
                                  ending.gpuFault,
                                  ending.pairedLoosely});
        });
    return ways;
}

}  // namespace yub::test::reference
