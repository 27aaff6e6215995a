/*
 * Runs the memory instructions of one shader thread in a reference interpreter: stores, atomics
 * and append/consume counters, with every other instruction handed on to Fetch. An address is
 * resolved once by Locate into an Access, which then answers for each word whether it is
 * undefined, in bounds or past the 32-bit wrap; LoadWord and StoreWord act on those answers.
 * Values may be unknown as well as known, so where two outcomes are possible the code keeps the
 * hull of both. Memory contents, race records and counter runs live in dispatch_, which the
 * threads share.
 */
#include <algorithm>
#include <span>
#include <utility>

#include "tests/support/reference/texture.h"
#include "tests/support/reference/thread.h"

namespace yub::test::reference {
namespace {

using dxbc::Opcode;
using dxbc::Operand;
using dxbc::ResourceDimension;
using enum dxbc::Opcode;

// Relies on the enum's order: every dimension from RawBuffer on counts as untyped, and a nonzero
// stride then tells structured from raw.
bool IsTyped(const Resource& memory) {
    return memory.dimension < ResourceDimension::RawBuffer;
}

// The instruction that computes an atomic's new value; MovC stands for compare and exchange.
std::optional<Opcode> AtomicOperation(Opcode opcode) {
    switch (opcode) {
    case AtomicAnd:
    case ImmAtomicAnd: return And;
    case AtomicOr:
    case ImmAtomicOr: return Or;
    case AtomicXor:
    case ImmAtomicXor: return Xor;
    case AtomicIAdd:
    case ImmAtomicIAdd: return IAdd;
    case AtomicIMax:
    case ImmAtomicIMax: return IMax;
    case AtomicIMin:
    case ImmAtomicIMin: return IMin;
    case AtomicUMax:
    case ImmAtomicUMax: return UMax;
    case AtomicUMin:
    case ImmAtomicUMin: return UMin;
    case ImmAtomicExch: return Mov;
    case AtomicCmpStore:
    case ImmAtomicCmpExch: return MovC;
    // An empty result is how ExecuteMemory learns that the instruction is no atomic and goes on to
    // Fetch.
    default: return std::nullopt;
    }
}

// Goes through the ALU evaluator, so that an atomic computes and handles unknown values just as
// the ordinary instruction does.
Value Combine(Opcode operation, const Value& a, const Value& b) {
    return EvaluateAlu(operation, std::array{Vec4{a}, Vec4{b}}, 1, false)[0][0];
}

}  // namespace

bool Thread::ExecuteMemory(const dxbc::Instruction& instruction) {
    const std::vector<Operand>& operands = instruction.operands;
    unsigned destinations = DestinationCount(instruction.Op());
    switch (instruction.Op()) {
    case StoreRaw:
    case StoreUavTyped: Store(operands[0], ReadInteger(operands[1]), Read(operands[2])); return true;
    case StoreStructured:
        // Element index and byte offset come from separate operands and are packed as the
        // address's first two components, where Locate expects them.
        Store(operands[0], {ReadInteger(operands[1])[0], ReadInteger(operands[2])[0]}, Read(operands[3]));
        return true;
    case ImmAtomicAlloc:
    case ImmAtomicConsume:
        Write(operands[0], Broadcast(Count(operands[1], instruction.Op() == ImmAtomicAlloc)));
        return true;
    default: break;
    }
    if (auto operation = AtomicOperation(instruction.Op())) {
        Atomic(instruction, *operation);
        return true;
    }
    // Destinations come first in the operand list, so Fetch gets only the sources. An empty result
    // makes this return false, which tells the caller that the instruction was not executed here.
    std::optional<Vec4> result = Fetch(instruction, std::span(operands).subspan(destinations));
    if (result) {
        // A feedback instruction's status is opaque, and everything here is mapped.
        const Vec4 results[] = {*result, Broadcast(Value(0, Value::Kind::MappedStatus))};
        // The count cuts off the status for an instruction with one destination; it must not
        // exceed the two results.
        WriteResults(instruction, std::span(results, destinations));
    }
    return result.has_value();
}

Resource& Thread::Memory(const Operand& operand) {
    if (operand.type == dxbc::OperandType::SharedMemory) {
        const dxbc::ResourceDeclaration& declared = dispatch_.Declaration(operand);
        // Shared memory is created on first use and keyed by group, so threads of one group see
        // the same words and other groups do not. The declared size is in bytes: 64 gives 16
        // words.
        auto [entry, isNew] = dispatch_.sharedMemory.try_emplace({identity_.group, declared.id});
        if (isNew) {
            entry->second = {declared.dimension, std::vector<Value>(declared.size / 4), declared.stride};
        }
        return entry->second;
    }
    Bindings& bindings = dispatch_.bindings;
    auto& table = operand.type == dxbc::OperandType::Uav        ? bindings.uavs
                  : operand.type == dxbc::OperandType::Resource ? bindings.resources
                                                                : bindings.constantBuffers;
    auto found = table.find(SlotOf(operand));
    if (found == table.end()) {
        throw UndefinedBehaviour{"it uses a resource that is not bound"};
    }
    return found->second;
}

RaceDetector::Memory Thread::MemoryId(const Operand& operand) {
    bool isShared = operand.type == dxbc::OperandType::SharedMemory;
    // The group is part of a shared memory's identity, so the same declaration in two groups is
    // never taken for one memory by the race detector.
    return {operand.type, isShared ? Slot{IndexAt(operand, 0).offset, identity_.group} : SlotOf(operand)};
}

Thread::Access Thread::Locate(const Operand& operand, const Vec4& address, const Offsets& offsets, Value mip,
                              Value sample) {
    Resource& memory = Memory(operand);
    Access access{
        .memory = &memory, .id = MemoryId(operand), .isShared = operand.type == dxbc::OperandType::SharedMemory};
    // Only the components that the memory really uses are checked below; an unknown value in an
    // unused one does not spoil the access.
    unsigned components = IsTyped(memory) ? AddressComponents(memory.dimension) : memory.stride ? 2 : 1;
    const auto place = std::span(address).first(components);
    const bool isKnownPlace = std::ranges::all_of(place, &Value::IsKnown) && mip.IsKnown() && sample.IsKnown();
    const auto isUndefined = [](const Value& value) { return value.kind == Value::Kind::Undefined; };
    // Lost means that the place is unknown although no part of it is undefined. LoadWord keeps the
    // two apart in what it returns.
    access.isLost =
        !isKnownPlace && !std::ranges::any_of(place, isUndefined) && !isUndefined(mip) && !isUndefined(sample);
    access.isUndefined = !isKnownPlace || sample.bits >= memory.samples;
    if (IsTyped(memory)) {
        access.index = ElementIndex(memory, address, offsets, mip.bits, sample.bits);
        return access;
    }
    // A structure's element and offset bound it, however far past 2^32 its bytes lie: an element past the last is out
    // of bounds, as a raw address past the end is.
    uint64_t byte = memory.stride ? uint64_t{address[0].bits} * memory.stride + address[1].bits : address[0].bits;
    access.isUndefined |= byte % 4 != 0;
    // Otherwise the index stays empty, and no word is in reach.
    if (byte / 4 < memory.words.size()) {
        access.index = byte / 4;
    }
    // Words left in the structure: stride 16 and offset 4 leave 3, so the fourth is undefined even
    // if memory goes on. The minimum keeps an offset past the stride from underflowing; it leaves
    // 0.
    access.words = memory.stride ? (memory.stride - std::min(address[1].bits, memory.stride)) / 4 : 4;
    if (!memory.stride) {
        constexpr uint64_t kRawWords = (uint64_t{1} << 32) / 4;
        // Words before the address space ends: byte 0xFFFFFFF8 gives 2, so words 2 and 3 may wrap.
        access.belowWrap = static_cast<uint32_t>(std::min<uint64_t>(4, kRawWords - byte / 4));
    }
    return access;
}

// Tested word by word, since an access can straddle the end: from index 8 of 10 words, words 0 and
// 1 are in reach, 2 and 3 are not.
bool Thread::Access::Reaches(unsigned word) const {
    return index && *index + word < memory->words.size();
}

// Whether the address may wrap to the start of the memory there: that a word lies past 2^32 is not said to put it out
// of bounds, nor to take it back to the start.
bool Thread::Access::WrapsAt(unsigned word) const {
    return word >= belowWrap;
}

std::optional<size_t> Thread::Access::At(unsigned word) const {
    if (WrapsAt(word)) {
        // With 2 words below the wrap, word 3 lands on index 1.
        const size_t wrapped = word - belowWrap;
        return wrapped < memory->words.size() ? std::optional(wrapped) : std::nullopt;
    }
    return Reaches(word) ? std::optional(*index + word) : std::nullopt;
}

// Leaving the bounds is undefined only for shared memory; elsewhere such a load gives zero and
// such a store is dropped.
bool Thread::Access::IsUndefinedAt(unsigned word) const {
    return isUndefined || word >= words || (isShared && !Reaches(word));
}

Value Thread::LoadWord(const Access& access, unsigned word) {
    if (access.IsUndefinedAt(word)) {
        return access.isLost ? Value::Lost() : Value();
    }
    const std::optional<size_t> at = access.At(word);
    // The 0 is a placeholder; the test of the optional comes first below, so it is never used to
    // read a word.
    const auto index = static_cast<uint32_t>(at.value_or(0));
    const Value found = !at                                                         ? Value(0u)
                        : dispatch_.races.IsReadRacy({access.id, index}, identity_) ? Value()
                                                                                    : access.memory->words[index];
    if (!access.WrapsAt(word)) {
        return found;
    }
    // Past the end, or the word that the address wraps to.
    const Value either[] = {0u, found};
    return Value::Hull(either);
}

// True and false are decided; empty means that it is not known whether this invocation's writes
// took place. A thread without an entry in the GPU's decisions is also unknown.
std::optional<bool> Thread::CoveredByGpu() const {
    if (!invocation_.coverageOpen) {
        return true;
    }
    if (!dispatch_.counts) {
        return std::nullopt;
    }
    const auto found = dispatch_.counts->coveredByGpu.find({identity_.group, identity_.thread});
    return found == dispatch_.counts->coveredByGpu.end() ? std::nullopt : std::optional(found->second);
}

void Thread::StoreWord(const Access& access, unsigned word, Opcode operation, const Value& value) {
    const std::optional<bool> covered = CoveredByGpu();
    // Must come before the checks of the address: a write that does not happen must neither throw
    // nor be noted as a race.
    if (invocation_.discarded || covered == false) {
        return;
    }
    if (access.IsUndefinedAt(word)) {
        // Direct3D leaves all of shared memory undefined after a write outside it.
        if (access.isShared) {
            throw UndefinedBehaviour{access.isUndefined
                                         ? "it writes shared memory at an address that may vary or is not aligned"
                                         : "it writes shared memory outside its declared size"};
        }
        // The target is unknown, so the write is noted against any word of this memory and no
        // stored word changes.
        dispatch_.races.NoteWrite({access.id, RaceDetector::kAnyWord}, identity_, Mov, {});
    } else if (const std::optional<size_t> at = access.At(word)) {
        const auto index = static_cast<uint32_t>(*at);
        bool isRacy = dispatch_.races.NoteWrite({access.id, index}, identity_, operation, value);
        Value& stored = access.memory->words[index];
        if (dispatch_.counts && !access.isShared) {
            access.memory->writers[index].emplace(identity_.group, identity_.thread);
        }
        // A copy, because stored is a reference that the next statement overwrites, and the hull
        // below needs the old value.
        const Value before = stored;
        // Another thread may have stored the same from another sample, and either may be the one that stays.
        stored = isRacy ? Value() : stored == value && !stored.IsSame(value) ? value.Untied() : value;
        // This tests whether coverage is known, not whether it is true; false has already
        // returned. The write may not have happened here, so both old and new stay possible.
        if (!covered || access.WrapsAt(word)) {
            const Value either[] = {before, stored};
            stored = Value::Hull(either);
        }
    }
}

Vec4 Thread::Load(const Access& access) {
    Vec4 value;
    for (unsigned i = 0; i < 4; ++i) {
        bool isMissing = IsTyped(*access.memory) && i >= access.memory->channels;
        // Channels that the format lacks get their fill value only when the access is defined;
        // otherwise all four components come out undefined or lost.
        value[i] = isMissing && !access.isUndefined ? MissingChannel(*access.memory, i) : LoadWord(access, i);
    }
    return value;
}

void Thread::Store(const Operand& destination, const Vec4& address, const Vec4& data) {
    Access access = Locate(destination, address);
    for (unsigned i = 0; i < 4; ++i) {
        // Typed memory takes every channel of its format whatever the write mask says; raw and
        // structured memory obey the mask.
        if (IsTyped(*access.memory) ? i < access.memory->channels : destination.Writes(i)) {
            StoreWord(access, i, Mov, data[i]);
        }
    }
}

void Thread::Atomic(const dxbc::Instruction& instruction, Opcode operation) {
    bool returnsOld = DestinationCount(instruction.Op()) == 2;
    // Skips the destination for the old value if there is one, so that memory, address and operand
    // sit at 0, 1 and 2 in both forms.
    auto operands = std::span(instruction.operands).subspan(returnsOld);
    Access access = Locate(operands[0], ReadInteger(operands[1]));
    Value operand = ReadInteger(operands[2])[0];
    // At a place that the run does not know, of defined operands, the word at one of the places it may be.
    Value returned = access.Reaches(0) || access.isLost ? LoadWord(access, 0) : Value();
    if (operation == MovC) {
        // A failed comparison still stores, writing back what was read: with 5 in memory,
        // comparand 5 and new value 9 store 9, while comparand 4 stores 5 again.
        StoreWord(access, 0, Mov, Select(Combine(IEq, returned, operand), ReadInteger(operands[3])[0], returned));
    } else {
        // Read straight from memory, since LoadWord gives an undefined value for a racy word. That
        // lets a total stay known when only the order of the atomics is open: two additions of 1
        // to 0 leave 2.
        Value old = access.Reaches(0) ? access.memory->words[*access.index] : Value();
        StoreWord(access, 0, operation, operation == Mov ? operand : Combine(operation, old, operand));
    }
    if (returnsOld) {
        Write(instruction.operands[0], Broadcast(invocation_.discarded ? Value() : returned));
    }
}

Value Thread::Count(const Operand& uav, bool up) {
    const std::optional<bool> covered = CoveredByGpu();
    if (invocation_.discarded || covered == false) {
        return {};
    }
    Resource& memory = Memory(uav);
    RaceDetector::Word word{MemoryId(uav), RaceDetector::kCounter};
    auto [run, isFirst] = dispatch_.counterRuns.try_emplace(word.memory);
    if (isFirst) {
        // Has to be saved before the exchange below moves the counter.
        run->second.start = memory.counter;
    }
    ++(up ? run->second.ups : run->second.downs);
    // Adding ~0u subtracts one modulo 2^32: 5 becomes 4.
    Value before = std::exchange(memory.counter, Combine(IAdd, memory.counter, up ? 1u : ~0u));
    if (!covered) {
        const Value either[] = {before, memory.counter};
        memory.counter = Value::Hull(either);
    }
    dispatch_.races.NoteWrite(word, identity_, IAdd, {});
    // An index decided by the GPU takes the place of the interpreter's own, but only after the
    // counter and the race record are updated.
    if (const GpuDecisions::Counted* step = GpuCount(uav)) {
        if (step->isOpen) {
            return {};
        }
        run->second.taken.push_back({step->index, up, InvocationName()});
        return step->index;
    }
    // Counting up returns the value before, counting down the value after: at 5 an alloc gives 5
    // and leaves 6, and a consume then gives 5 back.
    return dispatch_.races.IsReadRacy(word, identity_) ? Value() : up ? before : memory.counter;
}

const GpuDecisions::Counted* Thread::GpuCount(const Operand& uav) {
    // Advances even when no decision is found, so that the number in the fault message counts all
    // of this thread's counter steps.
    const uint32_t step = counterSteps_++;
    if (!dispatch_.counts) {
        return nullptr;
    }
    std::pair<uint32_t, uint32_t> key{identity_.group, identity_.thread};
    // A lane that runs several invocations in turn steps for each of them, in the order that the run runs them.
    if (!dispatch_.counts->laneOf.empty()) {
        const auto lane = dispatch_.counts->laneOf.find(key);
        if (lane == dispatch_.counts->laneOf.end()) {
            return nullptr;
        }
        key = lane->second;
    }
    const auto decided = dispatch_.counts->byInvocation.find(key);
    if (decided == dispatch_.counts->byInvocation.end()) {
        return nullptr;
    }
    const std::vector<GpuDecisions::Counted>& counted = decided->second.counted;
    // The position belongs to the lane, not the invocation, and is used up even if the check below
    // fails.
    const uint32_t ofLane = dispatch_.countedOfLane[key]++;
    const Slot slot = SlotOf(uav);
    // The length is tested first, which keeps the lookup in range. A step on another UAV than the
    // recorded one also counts as a mismatch.
    if (ofLane >= counted.size() || counted[ofLane].uav != slot) {
        Dispatch::CounterRun& run = dispatch_.counterRuns[MemoryId(uav)];
        // Only the first fault of a counter is kept. The null result makes Count fall back on its
        // own value.
        if (run.fault.empty()) {
            run.fault = "on the GPU, " + InvocationName() + " was given no index at its step " +
                        std::to_string(step + 1) + " of a counter, that of u" + std::to_string(slot.reg);
        }
        return nullptr;
    }
    return &counted[ofLane];
}

}  // namespace yub::test::reference
