/*
 * Runs a submission's command words against simulated GPU memory and a map of registers. Execute
 * and ExecuteAt hand the words either to the copy engine or to Run, which lets a draw engine and a
 * constant engine take turns over their own stacks of streams. Step takes one packet off an
 * engine's topmost stream, and RunPacket or RunConstantPacket carries it out at once through a
 * handler that changes registers, memory, counters or the streams themselves. Handlers report a
 * bad packet by raising a GpuFault, whose text stays in fault_ and makes later submissions fail.
 * Registers, predication, trace state and shadowed ranges last from one submission to the next.
 */
#include "sim/cp/command_processor.h"

#include <algorithm>
#include <cstring>

#include "compiler/include/hw/program_words.h"
#include "driver/hwl/packets/registers.h"
#include "sim/cp/packet_parser.h"
#include "sim/cp/stream_addresses.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {
namespace {

using packets::Opcode;

// Enough for any submission the driver makes; a chain that loops runs into it.
constexpr uint64_t kMaxPackets = uint64_t{1} << 18;
// The ring calls a buffer, which may call one more, such as a pipeline's command image; that one may not call again.
constexpr uint32_t kMaxCallDepth = 2;
// The context and shader registers that a load reaches.
constexpr uint32_t kLoadSpace = 0x400;

// Compares unsigned numbers. The callers mask the value first but not the reference: with mask
// 0xFF, a polled 0x105 equals a reference of 5, but can never equal 0x105. An unknown function
// code raises a fault instead of counting as false.
bool Holds(packets::WaitFunction function, uint32_t value, uint32_t reference) {
    switch (function) {
    case packets::WaitFunction::Always: return true;
    case packets::WaitFunction::Less: return value < reference;
    case packets::WaitFunction::LessEqual: return value <= reference;
    case packets::WaitFunction::Equal: return value == reference;
    case packets::WaitFunction::NotEqual: return value != reference;
    case packets::WaitFunction::GreaterEqual: return value >= reference;
    case packets::WaitFunction::Greater: return value > reference;
    default: RaiseFault("comparison function ", ToUnderlying(function));
    }
}

// The packets that only the constant engine runs.
bool IsConstantEnginePacket(Opcode opcode) {
    // ConstIndirectBuffer is left out on purpose, since both engines accept it: the draw engine to
    // hand a buffer over, the constant engine to call one.
    switch (opcode) {
    case Opcode::LoadConstRam:
    case Opcode::WriteConstRam:
    case Opcode::DumpConstRam:
    case Opcode::IncrementCeCounter:
    case Opcode::WaitOnDeCounterDiff: return true;
    default: return false;
    }
}

// RunPacket sends these to RunDrawPacket before it reaches its own switch, so a draw opcode
// missing here would end in the switch's default fault.
bool IsDrawPacket(Opcode opcode) {
    switch (opcode) {
    case Opcode::DrawAuto:
    case Opcode::DrawIndex:
    case Opcode::DrawIndexOffset:
    case Opcode::DrawIndirect:
    case Opcode::DrawIndexIndirect:
    case Opcode::DrawIndirectMulti:
    case Opcode::DrawIndexIndirectMulti: return true;
    default: return false;
    }
}

// The packets after which the streaming monitor writes a sample.
bool IsDrawOrDispatch(Opcode opcode) {
    // The answer is per packet, so an indirect packet that stands for several draws still leads to
    // a single sample in Step.
    return IsDrawPacket(opcode) || opcode == Opcode::Dispatch || opcode == Opcode::DispatchIndirect;
}

}  // namespace

// Reads all the words at once, so what packets later write to that memory stays unseen until
// Refetch. words_ is a view of owned_ and has to be set again whenever owned_ is replaced.
CommandProcessor::Stream::Stream(const GpuMemory& memory, uint64_t address, uint32_t dwords) {
    CheckAligned(address, 4);
    owned_ = memory.ReadArray<uint32_t>(address, dwords);
    words_ = owned_;
    address_ = address;
}

// Keeps position_ and the length, so reading goes on just behind the packet that asked for it, now
// with the new words. Spans that Take gave out before point into the old array, which is one more
// reason why Step runs packets from a copy.
void CommandProcessor::Stream::Refetch(const GpuMemory& memory) {
    if (!address_) {
        RaiseFault("a stream handed over from the host cannot be read again");
    }
    owned_ = memory.ReadArray<uint32_t>(*address_, static_cast<uint32_t>(words_.size()));
    words_ = owned_;
}

// Does not check the count, and a subspan past the end is undefined. The caller must know that so
// many words are left, as Skip finds out with Remaining().
std::span<const uint32_t> CommandProcessor::Stream::Take(size_t count) {
    const std::span<const uint32_t> taken = words_.subspan(position_, count);
    position_ += count;
    return taken;
}

// A constantRamBytes of 0 leaves constantRam_ empty, which RunPacket reads as a queue without a
// constant engine. Otherwise the RAM starts out filled with kFreshByte.
CommandProcessor::CommandProcessor(GpuMemory& memory, const ProcessorConfig& config)
    : memory_(memory),
      config_(config),
      core_(config.generation, memory),
      graphics_(core_, registers_, config.addressLibrary),
      constantRam_(config.constantRamBytes, GpuMemory::kFreshByte) {
    // Filled in on the member, as the parameter is const and may still hold null. It has to come
    // before the layouts below take the pointer and before a copy submission passes it on.
    if (!config_.placements) {
        config_.placements = std::make_shared<const SurfacePlacementCheck>();
    }
    if (config.addressLibrary) {
        core_.Settings().imageLayouts = AddressedLayouts(*config.addressLibrary, config_.placements);
    }
    graphics_.SetStreamOutput(&streamOutput_);
    // ReadRegister raises a fault for a register without a value, so a stream that polls this one
    // before anything has written it needs the 0 stored here.
    registers_[packets::kCpBusyRegister] = 0;
    // After a reset the groups of a dispatch start at 0.
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // Dispatch reads these through ReadRegister, which would refuse a stream that relies on
        // the reset value.
        registers_[packets::kComputeFirstGroup + axis] = 0;
    }
}

CommandProcessor::~CommandProcessor() = default;

// Runs words that the host holds, which have no GPU address. The first fault is final: its text is
// kept and each later call returns false without running anything. What the packets before the
// fault did to memory and registers is not undone. Exceptions of other types pass through to the
// caller.
bool CommandProcessor::Execute(std::span<const uint32_t> words) {
    if (fault_) {
        return false;
    }
    try {
        if (config_.copyEngine != CopyEngineForm::None) {
            RunCopyEngine(memory_, config_.copyEngine, words, clock_, config_.addressLibrary, config_.placements.get());
            return true;
        }
        Run(Stream(words));
    } catch (const GpuFault& fault) {
        fault_ = fault.what();
    }
    return !fault_;
}

// Like Execute, for words that lie in GPU memory. The stream then knows its address, which
// RereadStream and SetShaderRegOffset need. The read happens inside the try block, so a GpuFault
// from a bad address is kept like one from a packet.
bool CommandProcessor::ExecuteAt(uint64_t address, uint32_t dwords) {
    if (fault_) {
        return false;
    }
    try {
        if (config_.copyEngine != CopyEngineForm::None) {
            const std::vector<uint32_t> words = memory_.ReadArray<uint32_t>(address, dwords);
            RunCopyEngine(memory_, config_.copyEngine, words, clock_, config_.addressLibrary, config_.placements.get());
            return true;
        }
        Run(Stream(memory_, address, dwords));
    } catch (const GpuFault& fault) {
        fault_ = fault.what();
    }
    return !fault_;
}

// Tells a register that was never written (empty) from one that holds 0. Callers add value_or(0)
// where the reset value will do and use ReadRegister where a missing write is an error.
std::optional<uint32_t> CommandProcessor::Register(uint32_t offset) const {
    const auto found = registers_.find(offset);
    return found == registers_.end() ? std::nullopt : std::optional(found->second);
}

// The draw engine reads the submission; the constant engine takes its turn whenever the draw engine cannot go on.
void CommandProcessor::Run(Stream stream) {
    // The limit of kMaxPackets holds per submission, and the packets of both engines count towards
    // it.
    packets_ = 0;
    draw_.calls.push_back(std::move(stream));
    // The constant engine gets its turn only when the draw engine is out of words or waits. Say
    // both counters are 0 and the draw engine meets WaitOnCeCounter: 0 > 0 fails, so it waits; the
    // constant engine runs up to and past its IncrementCeCounter; on the next round 1 > 0 holds
    // and the draw engine goes on.
    for (;;) {
        const Progress drawn = Step(draw_);
        if (drawn == Progress::Ran) {
            continue;
        }
        bool constantRan = false;
        while (Step(constant_) == Progress::Ran) {
            constantRan = true;
        }
        // Tested after the constant engine's turn, so that buffers handed over by the last packets
        // still run. An idle draw engine gets no new work from the constant engine, so there is no
        // need for another round.
        if (drawn == Progress::Idle) {
            break;
        }
        // If neither engine moved, the next round would find the same counters and the loop would
        // spin for good.
        if (!constantRan) {
            RaiseFault("the draw engine waits for the constant engine, which has nothing left to do");
        }
    }
    // Nothing that a later submission brings can be what the constant engine waits for.
    if (!constant_.calls.empty() || !constant_.handedOver.empty()) {
        RaiseFault("the constant engine waits for the draw engine at the end of the submission");
    }
    // Reached only when nothing raised a fault, so a submission that fails writes no shadowed
    // registers back.
    SaveShadowedRegisters();
}

// Moves one engine by one packet, one filler word or the start of one handed-over buffer. Idle
// means that it has nothing to read, Waiting that its next packet cannot run yet.
CommandProcessor::Progress CommandProcessor::Step(Engine& engine) {
    // Finished streams are dropped here and not when their last packet is taken, because that
    // packet's handler may still need calls.back(), to skip, chain, reread or rewind. Several may
    // end together, hence the loop.
    while (!engine.calls.empty() && engine.calls.back().AtEnd()) {
        engine.calls.pop_back();
    }
    if (engine.calls.empty()) {
        // Only the constant engine is given such buffers. They run in the order in which they were
        // handed over, each after the one before it has ended.
        if (engine.handedOver.empty()) {
            return Progress::Idle;
        }
        engine.calls.push_back(std::move(engine.handedOver.front()));
        engine.handedOver.pop_front();
        return Progress::Ran;
    }
    Stream& stream = engine.calls.back();
    const uint32_t header = stream.Peek();
    // These are whole packets of one word. They count neither towards the packet limit nor as a
    // Packets event.
    if (header == packets::kType2Filler || header == packets::kShortNop) {
        stream.Take(1);
        return Progress::Ran;
    }
    if (packets::kPacketType.Get(header) != packets::kType3 || ExtractBits(header, 2, 6) != 0) {
        RaiseFault("unknown command word ", Hex{header}, " at dword ", stream.Position());
    }
    // The count includes the header word, which is why the body begins one word further on. A
    // handler that reports a length in dwords therefore adds 1 to body.size().
    const uint32_t dwords = ParsePacket(stream.Rest()).Dwords();
    const Opcode opcode = packets::kOpcode.Get(header);
    // A copy, since a chain replaces the words that it was read from.
    const std::span<const uint32_t> words = stream.Take(dwords);
    const std::vector<uint32_t> packet(words.begin() + 1, words.end());
    // The stream reference from above must not be used from here on, since the packet may have
    // replaced that stream or pushed another one. A packet that waits has done neither, so
    // calls.back() is still its own stream when it is rewound.
    if (!RunPacket(engine, header, packet)) {
        // It waits; it is read again when the other engine has moved on.
        engine.calls.back().Rewind(dwords);
        return Progress::Waiting;
    }
    // Counted only once a packet has run, so waiting costs nothing. A buffer that chains to itself
    // stops here after 262144 packets.
    if (++packets_ > kMaxPackets) {
        RaiseFault("the command stream does not end");
    }
    // Comes after the packet's own effect: the packet that starts the counters is counted itself,
    // the one that stops them is not, and one that samples them reads the count without itself.
    CountPerfEvent(packets::PerfEvent::Packets, 1);
    // The packet has already added its events, so the sample includes them.
    if (streaming_.running && IsDrawOrDispatch(opcode)) {
        WriteStreamingSample();
    }
    // A packet that waited is recorded once, when it has finally run. One that predication skipped
    // is recorded too, with its predicate flag. The recorded words are the body without the
    // header.
    if (keepTrace_ && opcode != Opcode::Nop) {
        trace_.push_back({opcode, packet, packets::kShaderTypeCompute.Get(header), packets::kPredicate.Get(header)});
    }
    return Progress::Ran;
}

// A call pushes the target, and reading returns behind the packet when the target ends. A chain
// puts the target in the place of the current stream, so the words after a chaining packet are not
// run and the depth stays the same.
void CommandProcessor::CallBuffer(Engine& engine, std::span<const uint32_t> body) {
    // Both engines' buffers have the same fields.
    const auto buffer = packets::ReadBody<Opcode::IndirectBuffer>(body);
    Stream target(memory_, Address48(buffer.addressLow, buffer.addressHigh),
                  packets::kIndirectDwords.Get(buffer.control));
    if (packets::kIndirectChain.Get(buffer.control)) {
        engine.calls.back() = std::move(target);
        return;
    }
    // The size is taken before the push. The ring alone makes 1 and its buffer 2, so both may
    // call; inside the second call the size is 3 and a further call faults. Chains return above
    // and are free of this limit.
    if (engine.calls.size() > kMaxCallDepth) {
        RaiseFault("indirect buffers nest too deeply");
    }
    engine.calls.push_back(std::move(target));
}

// Moves only within the stream that holds the packet, and cannot run on into the caller's words.
// Skipping 5 dwords with 3 left faults and reports 2 past the end; skipping 0 does nothing.
void CommandProcessor::Skip(Engine& engine, uint32_t dwords) {
    Stream& stream = engine.calls.back();
    if (dwords > stream.Remaining()) {
        RaiseFault("a conditional packet skips ", dwords - stream.Remaining(), " dwords past its stream");
    }
    stream.Take(dwords);
}

// Returns false only when the packet has to wait. Step then runs the same packet again from its
// header, so a handler that returns false must not have changed anything.
bool CommandProcessor::RunPacket(Engine& engine, uint32_t header, std::span<const uint32_t> body) {
    const Opcode opcode = packets::kOpcode.Get(header);
    if (engine.constant) {
        return RunConstantPacket(engine, opcode, body);
    }
    // The draw engine may meet only the hand-over packet of this group. A queue without constant
    // RAM is reported first, since that explains more than the wrong stream does.
    if (IsConstantEnginePacket(opcode) || opcode == Opcode::ConstIndirectBuffer) {
        if (constantRam_.empty()) {
            RaiseFault("packet ", Hex{ToUnderlying(opcode)}, " needs the constant engine, which this queue lacks");
        }
        if (opcode != Opcode::ConstIndirectBuffer) {
            RaiseFault("packet ", Hex{ToUnderlying(opcode)}, " belongs to the constant engine's stream");
        }
    }
    // Covers draws as well, since they are sent off below this line. A skipped packet counts as
    // run, so the stream goes on behind it.
    if (packets::kPredicate.Get(header) && !PredicationPasses()) {
        return true;
    }
    if (IsDrawPacket(opcode)) {
        RunDrawPacket(opcode, body);
        return true;
    }
    switch (opcode) {
    case Opcode::Nop:
    case Opcode::PfpSyncMe:
    case Opcode::SurfaceSync:
    // Nothing to wait for or flush: a packet's work is complete before the next one is read.
    case Opcode::AcquireMem: return true;
    case Opcode::RereadStream: {
        const auto reread = packets::ReadBody<Opcode::RereadStream>(body);
        if (!packets::kRereadStreamEnable.Get(reread.control)) {
            RaiseFault("a reread packet without its enable bit");
        }
        // The stream took all its words when it was opened, so commands that earlier packets
        // patched into the buffer show up only after this.
        engine.calls.back().Refetch(memory_);
        return true;
    }
    case Opcode::ContextControl: ContextControl(body); return true;
    // The header's shader type picks one of two bases, so compute and graphics do not overwrite
    // each other's.
    case Opcode::SetBase: SetBase(body, packets::kShaderTypeCompute.Get(header)); return true;
    case Opcode::Dispatch: {
        const auto groups = packets::ReadBody<Opcode::Dispatch>(body);
        Dispatch({groups.groupsX, groups.groupsY, groups.groupsZ}, groups.initiator);
        return true;
    }
    case Opcode::DispatchIndirect: DispatchIndirect(body); return true;
    case Opcode::IndexType:
        indexType_ = packets::kIndexType.Get(packets::ReadBody<Opcode::IndexType>(body).type);
        return true;
    case Opcode::IndexBase: {
        const auto base = packets::ReadBody<Opcode::IndexBase>(body);
        indexBase_ = Address48(base.addressLow, base.addressHigh);
        return true;
    }
    case Opcode::IndexBufferSize:
        indexBufferSize_ = packets::ReadBody<Opcode::IndexBufferSize>(body).indices;
        return true;
    case Opcode::NumInstances: instanceCount_ = packets::ReadBody<Opcode::NumInstances>(body).instances; return true;
    case Opcode::DrawPreamble: {
        // Stores to the registers directly, so it has to set both addresses of the primitive type
        // itself, as AfterRegisterWrite does for register packets.
        const auto preamble = packets::ReadBody<Opcode::DrawPreamble>(body);
        registers_[packets::kSecondPrimitiveTypeRegister] = preamble.primitiveType;
        registers_[packets::kFirstPrimitiveTypeRegister] = preamble.primitiveType;
        registers_[packets::kPrimitiveGroup] = preamble.primitiveGroup;
        registers_[packets::kTessellationConfig] = preamble.tessellationConfig;
        return true;
    }
    // The second argument is the first register past the space; the config space ends where the
    // shader space begins.
    case Opcode::SetConfigReg: SetRegisters(packets::kConfigRegBase, packets::kShaderRegBase, body); return true;
    case Opcode::SetShaderReg: SetRegisters(packets::kShaderRegBase, packets::kShaderRegEnd, body); return true;
    case Opcode::SetShaderRegOffset: SetRegistersFromOffset(engine.calls.back(), body); return true;
    case Opcode::LoadShaderRegisters:
        LoadRegisters(packets::kShaderRegBase, kLoadSpace,
                      packets::kShaderTypeCompute.Get(header) ? packets::RegisterGroup::ComputeShader
                                                              : packets::RegisterGroup::GraphicsShader,
                      body);
        return true;
    case Opcode::LoadContextRegisters:
        LoadRegisters(packets::kContextRegBase, kLoadSpace, packets::RegisterGroup::Context, body);
        return true;
    // The config registers, or the user-config ones where the context shadows those.
    case Opcode::ReloadRegisters:
        if (shadowedGroups_ & ToUnderlying(packets::RegisterGroup::UConfig)) {
            LoadRegisters(packets::kUConfigRegBase, packets::kRegSpaceEnd - packets::kUConfigRegBase,
                          packets::RegisterGroup::UConfig, body);
        } else {
            LoadRegisters(packets::kConfigRegBase, packets::kShaderRegBase - packets::kConfigRegBase,
                          packets::RegisterGroup::Config, body);
        }
        return true;
    case Opcode::SetContextReg: SetRegisters(packets::kContextRegBase, packets::kUConfigRegBase, body); return true;
    case Opcode::SetUConfigReg: SetRegisters(packets::kUConfigRegBase, packets::kRegSpaceEnd, body); return true;
    case Opcode::WriteData: WriteData(body); return true;
    case Opcode::CopyData: CopyData(body); return true;
    case Opcode::WaitRegMem: WaitRegMem(body); return true;
    case Opcode::CondWrite: CondWrite(body); return true;
    case Opcode::EventWrite: EventWrite(body); return true;
    case Opcode::OcclusionQuery: SumOcclusionCounts(body); return true;
    case Opcode::EventWriteEop: {
        const auto eop = packets::ReadBody<Opcode::EventWriteEop>(body);
        // In this packet one word holds both the selects and the upper address bits, so it is
        // passed twice. ReleaseMem below has a word for each.
        EndOfPipe(eop.event, eop.control, Address48(eop.addressLow, eop.control), Join64(eop.dataLow, eop.dataHigh));
        return true;
    }
    case Opcode::ReleaseMem: {
        const auto release = packets::ReadBody<Opcode::ReleaseMem>(body);
        EndOfPipe(release.event, release.dataControl, Address48(release.addressLow, release.addressHigh),
                  Join64(release.dataLow, release.dataHigh));
        return true;
    }
    case Opcode::EventWriteEos: EndOfShader(body); return true;
    case Opcode::CpDma: CpDma(body); return true;
    case Opcode::DmaData: DmaData(body); return true;
    case Opcode::StreamOutBuffer: streamOutput_.Update(body, memory_); return true;
    case Opcode::IndirectBuffer: CallBuffer(engine, body); return true;
    case Opcode::ConstIndirectBuffer: {
        const auto buffer = packets::ReadBody<Opcode::ConstIndirectBuffer>(body);
        // The words are read from memory now, when the draw engine meets the packet, and not when
        // the constant engine gets to the buffer.
        constant_.handedOver.emplace_back(memory_, Address48(buffer.addressLow, buffer.addressHigh),
                                          packets::kIndirectDwords.Get(buffer.control));
        return true;
    }
    case Opcode::IncrementDeCounter: ++draw_.counter; return true;
    // The constant engine has run ahead of the draw engine when its counter is the greater.
    case Opcode::WaitOnCeCounter: return constant_.counter > draw_.counter;
    case Opcode::SetPredication: SetPredication(body); return true;
    case Opcode::RegisterAndOr: {
        const auto update = packets::ReadBody<Opcode::RegisterAndOr>(body);
        const uint32_t reg = packets::kAndOrRegister.Get(update.registerOffset);
        // First the AND, then the OR: 0xF3 with the masks 0x0F and 0x10 gives 0x13. A register
        // without a value counts as 0.
        registers_[reg] = (Register(reg).value_or(0) & update.andMask) | update.orMask;
        return true;
    }
    case Opcode::RegisterReadModifyWrite: {
        // A context register, numbered within its space: the bits of the mask take the value's.
        const auto update = packets::ReadBody<Opcode::RegisterReadModifyWrite>(body);
        const uint32_t reg = packets::kContextRegBase + update.registerOffset;
        // With the mask 0x0F, a register of 0xAB and a value of 0xCD give 0xAD. A register without
        // a value counts as 0.
        registers_[reg] = (Register(reg).value_or(0) & ~update.mask) | (update.value & update.mask);
        return true;
    }
    case Opcode::CondExec: {
        // The short form and the long one; the dword count ends both.
        if (body.size() != 3 && body.size() != 4) {
            RaiseFault("COND_EXEC of ", body.size() + 1, " dwords");
        }
        const auto condition = packets::ReadBody<Opcode::CondExec>(body);
        const uint64_t address = Address48(condition.addressLow, condition.addressHigh);
        CheckAligned(address, 4);
        // A zero in memory skips the given number of dwords after this packet; anything else lets
        // them run. The forms differ in length, so the count is taken from the last word of the
        // body.
        if (memory_.Read<uint32_t>(address) == 0) {
            Skip(engine, packets::kCondExecDwords.Get(body.back()));
        }
        return true;
    }
    case Opcode::PredExec: {
        const uint32_t control = packets::ReadBody<Opcode::PredExec>(body).control;
        // The packets that follow are meant for the GPUs in the mask. With a mask of binary 10 and
        // a gpuMask of binary 01 no bit is shared, and they are skipped.
        if ((packets::kPredExecGpuMask.Get(control) & config_.gpuMask) == 0) {
            Skip(engine, packets::kPredExecDwords.Get(control));
        }
        return true;
    }
    default: RaiseFault("packet ", Hex{ToUnderlying(opcode)}, " is not simulated");
    }
}

// The header is not passed in, so the predicate bit has no effect on this engine. As in RunPacket,
// false means that the packet waits and has changed nothing.
bool CommandProcessor::RunConstantPacket(Engine& engine, Opcode opcode, std::span<const uint32_t> body) {
    switch (opcode) {
    case Opcode::Nop: return true;
    case Opcode::ConstIndirectBuffer: CallBuffer(engine, body); return true;
    case Opcode::WriteConstRam: WriteConstRam(body); return true;
    case Opcode::LoadConstRam: LoadConstRam(body); return true;
    case Opcode::DumpConstRam: DumpConstRam(body); return true;
    case Opcode::IncrementCeCounter: ++constant_.counter; return true;
    // Keeps the constant engine fewer than that many steps ahead of the draw engine.
    case Opcode::WaitOnDeCounterDiff:
        // With a difference of 1 and both counters at 0 the engine goes on. After one
        // IncrementCeCounter the test 1 < 0 + 1 fails, and it waits until the draw engine has
        // raised its own counter.
        return constant_.counter < draw_.counter + packets::ReadBody<Opcode::WaitOnDeCounterDiff>(body).difference;
    default: RaiseFault("packet ", Hex{ToUnderlying(opcode)}, " is not one that the constant engine runs");
    }
}

// Writes consecutive registers of the space from base up to but not including end. The packet
// numbers its first register from the start of the space: offset 4 with two values sets base + 4
// and base + 5.
void CommandProcessor::SetRegisters(uint32_t base, uint32_t end, std::span<const uint32_t> body) {
    if (body.size() < 2) {
        RaiseFault("a register packet without values");
    }
    // Every register space's packet has the same one field before its values.
    const uint32_t registerWord = packets::ReadBody<Opcode::SetContextReg>(body).registerOffset;
    // The index bits are let through but otherwise ignored; a bit outside both fields is refused,
    // so that a malformed word does not quietly land on some other register.
    if (registerWord & ~(packets::kRegisterOffset.kMask | packets::kRegisterIndex.kMask)) {
        RaiseFault("a register packet names register ", Hex{registerWord});
    }
    const uint32_t offset = packets::kRegisterOffset.Get(registerWord);
    const std::span<const uint32_t> values = body.subspan(packets::Body<Opcode::SetContextReg>::kFields);
    // Held in 64 bits so that the sum cannot wrap. last lies one past the final register, so a run
    // that ends exactly at the end of the space passes.
    const uint64_t first = uint64_t{base} + offset;
    const uint64_t last = first + values.size();
    if (offset >= end - base || last > end) {
        RaiseFault("registers ", Hex{first}, " to ", Hex{last}, " leave their space");
    }
    // Each write takes effect before the next value is stored. A register that starts something
    // therefore sees those before it in the packet but not those behind it.
    for (size_t i = 0; i < values.size(); ++i) {
        registers_[static_cast<uint32_t>(first + i)] = values[i];
        AfterRegisterWrite(static_cast<uint32_t>(first + i));
    }
}

// Writes a pointer to data that lies at a fixed distance from the start of the command buffer, so
// the commands need not know where the buffer was placed. Two registers are written, hence the
// checks on first + 1. The stream must be the innermost one, which holds the packet.
void CommandProcessor::SetRegistersFromOffset(const Stream& stream, std::span<const uint32_t> body) {
    const auto packet = packets::ReadBody<Opcode::SetShaderRegOffset>(body);
    if (packet.registerOffset & ~packets::kRegisterOffset.kMask) {
        RaiseFault("a register-offset packet names register ", Hex{packet.registerOffset});
    }
    const uint32_t first = packets::kShaderRegBase + packet.registerOffset;
    if (first + 1 >= packets::kShaderRegEnd) {
        RaiseFault("registers ", Hex{first}, " and ", Hex{first + 1}, " leave the shader register space");
    }
    if (packet.offset & ~packets::kRegisterOffsetBytes.kMask) {
        RaiseFault("a register-offset packet's offset ", Hex{packet.offset}, " has more than 22 bits");
    }
    if (packet.high & ~packets::kRegisterOffsetHigh.kMask) {
        RaiseFault("a register-offset packet's high word ", Hex{packet.high}, " sets bits below 16");
    }
    // The offset counts from the buffer that holds the packet, which only words read from GPU memory have.
    if (!stream.Address()) {
        RaiseFault("a register-offset packet in a stream that lies in no GPU memory");
    }
    // The two registers hold a pointer as a buffer's first two words do: the low half of the address, then its
    // bits 32-47 below the high word.
    const uint64_t address = *stream.Address() + packet.offset;
    // Higher address bits would run into the high word, which is ORed in below and may only use
    // bits 16 and up. For the address 0x123400001000 and the high word 0x00100000 the registers
    // become 0x00001000 and 0x00101234.
    if (address >> 48 != 0) {
        RaiseFault("a register-offset packet's address ", Hex{address}, " has more than 48 bits");
    }
    registers_[first] = Low32(address);
    AfterRegisterWrite(first);
    registers_[first + 1] = packet.high | High32(address);
    AfterRegisterWrite(first + 1);
}

// Carries out what a register write sets off. The value must be stored before the call, since it
// is read back from registers_ here.
void CommandProcessor::AfterRegisterWrite(uint32_t offset) {
    // The primitive type is one register at two addresses: a configuration register on the first chips and a
    // user-configuration register on the later ones. A write to either, or a draw preamble, sets it.
    if (offset == packets::kFirstPrimitiveTypeRegister) {
        registers_[packets::kSecondPrimitiveTypeRegister] = registers_[offset];
    } else if (offset == packets::kSecondPrimitiveTypeRegister) {
        registers_[packets::kFirstPrimitiveTypeRegister] = registers_[offset];
    }
    if (offset == packets::kFirstPerfControl.control || offset == packets::kSecondPerfControl.control) {
        ControlPerfCounters(registers_[offset]);
        // A counter control write starts the list of streaming selects afresh, so the monitor's
        // next start uses only selects that were written after it.
        streamingSelects_.clear();
    } else if (offset == packets::kStreamingControl) {
        ControlStreaming(registers_[offset]);
    } else {
        NoteStreamingSelect(offset, registers_[offset]);
    }
    ControlTrace(offset, registers_[offset]);
}

// Three registers matter here. The index register picks the engine that later writes refer to and
// shows that engine's results; the option register starts its trace; the stop register ends it and
// shows its results.
void CommandProcessor::ControlTrace(uint32_t offset, uint32_t value) {
    if (offset == packets::kFirstRegisterMap.graphicsIndex || offset == packets::kSecondRegisterMap.graphicsIndex) {
        graphicsIndex_ = value;
        if (!(value & packets::kIndexBroadcastEngines)) {
            LoadTraceRegisters(packets::kIndexEngineField.Get(value));
        }
        return;
    }
    if (offset == packets::kTraceOption) {
        // The buffer's base and size must already be written, since they are read at this moment.
        // Both count in units of 4096 bytes: a base of 0x100 means address 0x100000. Replacing the
        // whole entry also resets the write offset, record number and wrap flag of an earlier
        // trace.
        EngineTrace& trace = traces_[SelectedTraceEngine("started")];
        trace = {.base = uint64_t{ReadRegister(packets::kTraceBufferBase)} << 12,
                 .bytes = packets::kTraceSizeField.Get(ReadRegister(packets::kTraceBufferSize)) << 12,
                 .running = true};
        if (trace.bytes == 0) {
            RaiseFault("a trace started into a buffer of no bytes");
        }
        return;
    }
    if (offset == packets::kTraceStop && (value & packets::kTraceStopBit)) {
        // The entry stays in traces_ after the stop, so its results can be shown again by
        // selecting the engine.
        const uint32_t engine = SelectedTraceEngine("stopped");
        traces_[engine].running = false;
        LoadTraceRegisters(engine);
    }
}

// A trace belongs to one engine, so starting or stopping it under a broadcast index is an error.
// The argument is the verb for the fault's text.
uint32_t CommandProcessor::SelectedTraceEngine(const char* what) const {
    if (graphicsIndex_ & packets::kIndexBroadcastEngines) {
        RaiseFault("a trace ", what, " with every engine selected");
    }
    return packets::kIndexEngineField.Get(graphicsIndex_);
}

// Shows one engine's trace in the shared result registers. An engine that has no trace leaves them
// as they were. Pointer and size are given in records, not bytes.
void CommandProcessor::LoadTraceRegisters(uint32_t engine) {
    const auto found = traces_.find(engine);
    if (found == traces_.end()) {
        return;
    }
    const EngineTrace& trace = found->second;
    registers_[packets::kTraceWritePointer] = trace.writeOffset / packets::kTraceRecordBytes;
    uint32_t status = 0;
    packets::kTraceWrapped.Set(status, trace.wrapped ? 1 : 0);
    registers_[packets::kTraceStatus] = status;
    registers_[packets::kTraceSize] = trace.bytes / packets::kTraceRecordBytes;
}

// Each running unit writes one record at its write pointer, and starts again from its base at the buffer's end.
void CommandProcessor::WriteTraceRecords(packets::TraceRecordKind kind, uint64_t amount) {
    for (auto& [engine, trace] : traces_) {
        if (!trace.running) {
            continue;
        }
        // Dword 0 is the kind, dword 1 the number of the record since the trace started, dword 2
        // the low half of the amount; the rest is zero. The number keeps rising when the buffer
        // wraps, so a reader can put the records in order.
        std::array<uint32_t, packets::kTraceRecordBytes / 4> record{};
        record[0] = ToUnderlying(kind);
        record[1] = trace.records++;
        record[2] = static_cast<uint32_t>(amount);
        for (size_t i = 0; i < record.size(); ++i) {
            memory_.Write(trace.base + trace.writeOffset + 4 * i, record[i]);
        }
        trace.writeOffset += packets::kTraceRecordBytes;
        // Wraps as soon as another record would not fit, without waiting for one. A buffer with
        // room for three records is marked as wrapped, with its pointer at 0, right after the
        // third.
        if (trace.writeOffset + packets::kTraceRecordBytes > trace.bytes) {
            trace.writeOffset = 0;
            trace.wrapped = true;
        }
    }
}

// The state takes effect before the sample. One word can therefore stop the counters and read
// them, and a reset that samples reads zeros. Without the sample bit the result registers keep
// their last values.
void CommandProcessor::ControlPerfCounters(uint32_t value) {
    perfControl_ = value;
    switch (packets::kPerfControlState.Get(value)) {
    case packets::PerfControlState::Reset:
        perfCounts_.clear();
        perfCounting_ = false;
        break;
    case packets::PerfControlState::Counting: perfCounting_ = true; break;
    case packets::PerfControlState::Stopped: perfCounting_ = false; break;
    default: RaiseFault("the performance counters' control word ", Hex{value});
    }
    if (!packets::kPerfControlSample.Get(value)) {
        return;
    }
    for (const packets::PerfCounterRegisters& counter : packets::kAllPerfCounters) {
        const std::optional<uint32_t> select = Register(counter.select);
        if (!select) {
            continue;
        }
        const uint32_t event = packets::kPerfSelectEvent.Get(*select);
        // The event is checked when the counter is sampled, not when it is selected. Without the
        // check, an event that nothing here raises would read as a believable 0.
        if (event < ToUnderlying(packets::PerfEvent::Packets) || event > ToUnderlying(packets::PerfEvent::PixelWaves)) {
            RaiseFault("counter ", Hex{counter.select}, " counts event ", event, ", which is not simulated");
        }
        // The lookup adds a 0 for a counter that has seen no event yet.
        const uint64_t count = perfCounts_[counter.select];
        registers_[counter.resultLow] = Low32(count);
        registers_[counter.resultHigh] = High32(count);
    }
}

// Serves three listeners with separate switches: the engine traces, the streaming slots and the
// plain counters. Dispatch raises both Dispatches and ThreadGroups, but only the second makes a
// trace record, so a dispatch leaves one record that holds its number of groups.
void CommandProcessor::CountPerfEvent(packets::PerfEvent event, uint64_t amount) {
    if (event == packets::PerfEvent::Draws) {
        WriteTraceRecords(packets::TraceRecordKind::Draw, amount);
    } else if (event == packets::PerfEvent::ThreadGroups) {
        WriteTraceRecords(packets::TraceRecordKind::Dispatch, amount);
    }
    // Streaming counts need the monitor to be running and the streaming bit of the last counter
    // control word to be set. They do not depend on perfCounting_.
    if (streaming_.running && packets::kPerfControlStreaming.Get(perfControl_)) {
        for (StreamingSlot& slot : streaming_.slots) {
            for (uint32_t sub = 0; sub < packets::kStreamingSubSlots; ++sub) {
                slot.counts[sub] += slot.events[sub] == ToUnderlying(event) ? amount : 0;
            }
        }
    }
    if (!perfCounting_) {
        return;
    }
    for (const packets::PerfCounterRegisters& counter : packets::kAllPerfCounters) {
        // Every counter that selects the event gets the whole amount, so two counters on one event
        // agree.
        const std::optional<uint32_t> select = Register(counter.select);
        if (select && packets::kPerfSelectEvent.Get(*select) == ToUnderlying(event)) {
            perfCounts_[counter.select] += amount;
        }
    }
}

// A select register opens a slot with its sub-slots 0 and 1; its second select register, written after it, fills
// sub-slots 2 and 3 of the latest slot that it belongs to.
void CommandProcessor::NoteStreamingSelect(uint32_t offset, uint32_t value) {
    // Writing the same select register again opens a further slot and leaves the first unchanged,
    // so the order of the writes is the order of the slots in a sample.
    for (const packets::PerfCounterRegisters& counter : packets::kAllPerfCounters) {
        if (offset == counter.select) {
            streamingSelects_.push_back(
                {.secondSelect = counter.secondSelect,
                 .events = {packets::kStreamingLowEvent.Get(value), packets::kStreamingHighEvent.Get(value), 0, 0}});
            return;
        }
    }
    // Searched from the back to find the latest slot. A secondSelect of 0 marks a counter that has
    // none. A register that matches nothing is simply not a select, as this is called for ordinary
    // registers too.
    for (auto slot = streamingSelects_.rbegin(); slot != streamingSelects_.rend(); ++slot) {
        if (slot->secondSelect != 0 && slot->secondSelect == offset) {
            slot->events[2] = packets::kStreamingLowEvent.Get(value);
            slot->events[3] = packets::kStreamingHighEvent.Get(value);
            return;
        }
    }
}

void CommandProcessor::ControlStreaming(uint32_t value) {
    if (!packets::kStreamingRun.Get(value)) {
        streaming_.running = false;
        streamingSelects_.clear();
        // A monitor that was never started has no buffer, and a stop then leaves the result
        // registers untouched.
        if (streaming_.bytes != 0) {
            LoadStreamingRegisters();
        }
        return;
    }
    for (const StreamingSlot& slot : streamingSelects_) {
        for (uint32_t event : slot.events) {
            // Sub-slot event 0 is an empty one.
            if (event > ToUnderlying(packets::PerfEvent::PixelWaves)) {
                RaiseFault("a streaming counter counts event ", event, ", which is not simulated");
            }
        }
    }
    // The base counts in units of 4096 bytes, the size in units of 32: a size of 128 means 4096
    // bytes. The exchange moves the noted selects into the running set and empties the list, so
    // the next start needs new ones. The write offset and the wrap flag start afresh.
    streaming_ = {.base = uint64_t{ReadRegister(packets::kStreamingBufferBase)} << 12,
                  .bytes = ReadRegister(packets::kStreamingBufferSize) * 32,
                  .running = true,
                  .slots = std::exchange(streamingSelects_, {})};
    // WriteStreamingSample writes first and checks the room afterwards, so space for at least one
    // record has to be certain here.
    if (streaming_.bytes < packets::kStreamingRecordBytes) {
        RaiseFault("the streaming monitor started into a buffer of ", streaming_.bytes, " bytes");
    }
    LoadStreamingRegisters();
}

// Each slot's record at the write pointer, which starts again from the base at the buffer's end.
void CommandProcessor::WriteStreamingSample() {
    // The counts are not cleared, so samples hold running totals and a reader takes differences.
    // Slots wrap one by one and a sample may be split: with four slots and room for six records,
    // the second sample fills records 4, 5, 0 and 1.
    for (const StreamingSlot& slot : streaming_.slots) {
        for (uint32_t sub = 0; sub < packets::kStreamingSubSlots; ++sub) {
            memory_.Write(streaming_.base + streaming_.writeOffset + 8 * sub, slot.counts[sub]);
        }
        streaming_.writeOffset += packets::kStreamingRecordBytes;
        if (streaming_.writeOffset + packets::kStreamingRecordBytes > streaming_.bytes) {
            streaming_.writeOffset = 0;
            streaming_.wrapped = true;
        }
    }
    LoadStreamingRegisters();
}

// The write pointer is in records. It says how much was written only together with the wrap flag,
// since it falls back to 0 at the end of the buffer.
void CommandProcessor::LoadStreamingRegisters() {
    registers_[packets::kStreamingWritePointer] = streaming_.writeOffset / packets::kStreamingRecordBytes;
    uint32_t status = 0;
    packets::kStreamingWrapped.Set(status, streaming_.wrapped ? 1 : 0);
    registers_[packets::kStreamingStatus] = status;
}

void CommandProcessor::ContextControl(std::span<const uint32_t> body) {
    const auto control = packets::ReadBody<Opcode::ContextControl>(body);
    // Remembers which register groups are shadowed and how many streams are open now.
    // LoadRegisters treats a load as a shadowed one only at that same depth, so a load inside a
    // called buffer is a plain load.
    shadowedGroups_ = packets::kContextControlGroups.Get(control.shadow);
    shadowLevel_ = draw_.calls.size();
}

// After the address, pairs of (first register, count): the image of register r of the space lies at dword r of the
// block.
void CommandProcessor::LoadRegisters(uint32_t space, uint32_t spaceSize, packets::RegisterGroup group,
                                     std::span<const uint32_t> body) {
    // Two address words and at least one pair make four words, and whole pairs keep the number
    // even.
    if (body.size() < 4 || body.size() % 2 != 0) {
        RaiseFault("a register load without whole ranges");
    }
    // The one ReadBody below serves both packets, which is right only as long as their fields
    // agree.
    static_assert(packets::Body<Opcode::LoadShaderRegisters>::kFieldNames ==
                  packets::Body<Opcode::LoadContextRegisters>::kFieldNames);
    const auto fields = packets::ReadBody<Opcode::LoadShaderRegisters>(body);
    const uint64_t block = Address48(fields.addressLow, fields.addressHigh);
    CheckAligned(block, 4);
    for (size_t range = packets::Body<Opcode::LoadShaderRegisters>::kFields; range < body.size(); range += 2) {
        const uint32_t first = body[range];
        const uint32_t count = body[range + 1];
        // Added in 64 bits, since a first register and a count near the 32-bit limit would wrap
        // and pass.
        if (uint64_t{first} + count > spaceSize) {
            RaiseFault("register load of ", count, " from ", Hex{first}, " leaves its register space");
        }
        if (count == 0) {
            continue;
        }
        const uint32_t start = space + first;
        // A range that starts at register 0x10 of the space is read from byte 0x40 of the block.
        const std::vector<uint32_t> values = memory_.ReadArray<uint32_t>(block + uint64_t{first} * 4, count);
        if ((shadowedGroups_ & ToUnderlying(group)) && draw_.calls.size() == shadowLevel_) {
            // A range with the same start replaces the older one, so its registers are saved to
            // the newest block only.
            std::erase_if(shadows_, [&](const ShadowRange& range) { return range.first == start; });
            shadows_.push_back({start, count, block + uint64_t{first} * 4});
            // The memory holds only the registers that an earlier submission wrote back: the rest keep their
            // state, written or not.
            for (uint32_t i = 0; i < count; ++i) {
                if (shadowHeld_.contains(start + i)) {
                    registers_[start + i] = values[i];
                }
            }
            continue;
        }
        // A plain load takes over every value from memory, whether or not the registers were ever
        // saved there.
        for (uint32_t i = 0; i < count; ++i) {
            registers_[start + i] = values[i];
        }
    }
}

// Writes the shadowed ranges back for the next submission to load. Registers without a value are
// left out, and shadowHeld_ notes the ones written, so LoadRegisters knows which dwords in memory
// are real. The ranges are kept and saved again after later submissions.
void CommandProcessor::SaveShadowedRegisters() {
    for (const ShadowRange& range : shadows_) {
        for (uint32_t i = 0; i < range.count; ++i) {
            if (const auto found = registers_.find(range.first + i); found != registers_.end()) {
                memory_.Write<uint32_t>(range.block + uint64_t{i} * 4, found->second);
                shadowHeld_.insert(range.first + i);
            }
        }
    }
}

// Faults where real hardware would give some leftover value, so that a stream which forgot to set
// a register is noticed.
uint32_t CommandProcessor::ReadRegister(uint32_t offset) const {
    const std::optional<uint32_t> value = Register(offset);
    if (!value) {
        RaiseFault("register ", Hex{offset}, " is read before it is written");
    }
    return *value;
}

void CommandProcessor::WriteData(std::span<const uint32_t> body) {
    // Three fields come before the data, so the shortest packet has a body of four words.
    if (body.size() < 4) {
        RaiseFault("WRITE_DATA without data");
    }
    const auto fields = packets::ReadBody<Opcode::WriteData>(body);
    const auto destination = static_cast<packets::DataDestination>(packets::kWriteDataDestination.Get(fields.control));
    const bool increment = !packets::kWriteDataNoIncrement.Get(fields.control);
    const std::span<const uint32_t> data = body.subspan(packets::Body<Opcode::WriteData>::kFields);
    switch (destination) {
    case packets::DataDestination::Memory:
    case packets::DataDestination::MemoryAsync: {
        const uint64_t address = Address48(fields.addressLow, fields.addressHigh);
        CheckAligned(address, 4);
        for (size_t i = 0; i < data.size(); ++i) {
            // Without the increment all values go to the same address and the last one stays. With
            // it, three values at 0x100 land at 0x100, 0x104 and 0x108.
            memory_.Write(address + (increment ? 4 * i : 0), data[i]);
        }
        return;
    }
    case packets::DataDestination::Register:
    case packets::DataDestination::ConfigRegister:
        // The register's number takes the address's place.
        for (size_t i = 0; i < data.size(); ++i) {
            // The effects follow each single value, so a register that is written repeatedly
            // without increment acts on every one of them.
            registers_[fields.addressLow + static_cast<uint32_t>(increment ? i : 0)] = data[i];
            AfterRegisterWrite(fields.addressLow + static_cast<uint32_t>(increment ? i : 0));
        }
        return;
    default: RaiseFault("WRITE_DATA to destination ", ToUnderlying(destination));
    }
}

// Reads the source into a 64-bit value, then stores either its low half or the whole; the one
// width flag governs both sides. Reading the clock also moves it on, so two reads never give the
// same time.
void CommandProcessor::CopyData(std::span<const uint32_t> body) {
    const auto fields = packets::ReadBody<Opcode::CopyData>(body);
    const auto source = static_cast<packets::DataSource>(packets::kCopySource.Get(fields.control));
    const auto destination = static_cast<packets::DataDestination>(packets::kCopyDestination.Get(fields.control));
    const bool wide = packets::kCopyCount64.Get(fields.control);
    // A register source or destination has its number in the low dword.
    const uint32_t sourceRegister = fields.sourceLow;
    const uint32_t destinationRegister = fields.destinationLow;
    uint64_t value = 0;
    switch (source) {
    case packets::DataSource::Immediate:
        value = wide ? Join64(fields.sourceLow, fields.sourceHigh) : fields.sourceLow;
        break;
    case packets::DataSource::Memory: {
        const uint64_t address = Address48(fields.sourceLow, fields.sourceHigh);
        CheckAligned(address, 4);
        value = wide ? memory_.Read<uint64_t>(address) : memory_.Read<uint32_t>(address);
        break;
    }
    case packets::DataSource::Register:
        // A wide read takes two neighbouring registers, low half first, and both must have been
        // written.
        value = wide ? Join64(ReadRegister(sourceRegister), ReadRegister(sourceRegister + 1))
                     : ReadRegister(sourceRegister);
        break;
    // The clock that the end-of-pipe timestamps read too.
    case packets::DataSource::GpuClock: value = ++clock_; break;
    default: RaiseFault("COPY_DATA from source ", ToUnderlying(source));
    }
    switch (destination) {
    case packets::DataDestination::Register:
    case packets::DataDestination::ConfigRegister:
        registers_[destinationRegister] = Low32(value);
        AfterRegisterWrite(destinationRegister);
        // In the narrow form the neighbouring register keeps its value.
        if (wide) {
            registers_[destinationRegister + 1] = High32(value);
            AfterRegisterWrite(destinationRegister + 1);
        }
        return;
    case packets::DataDestination::Memory:
    case packets::DataDestination::MemoryAsync: {
        const uint64_t address = Address48(fields.destinationLow, fields.destinationHigh);
        // Four-byte alignment is enough for the 64-bit form too.
        CheckAligned(address, 4);
        if (wide) {
            memory_.Write(address, value);
        } else {
            memory_.Write(address, Low32(value));
        }
        return;
    }
    default: RaiseFault("COPY_DATA to destination ", ToUnderlying(destination));
    }
}

// In register space the low word is the register's number and the high word is not used. A
// register without a value raises a fault, even when the comparison would always hold.
uint32_t CommandProcessor::ReadPolled(packets::WaitSpace space, uint32_t low, uint32_t high) const {
    switch (space) {
    case packets::WaitSpace::Register: return ReadRegister(low);
    case packets::WaitSpace::Memory: {
        const uint64_t address = Address48(low, high);
        CheckAligned(address, 4);
        return memory_.Read<uint32_t>(address);
    }
    default: RaiseFault("a poll in space ", ToUnderlying(space));
    }
}

// The test is made once. A failed one is a fault and not a Waiting result, so the constant engine
// gets no turn to make it come true.
void CommandProcessor::WaitRegMem(std::span<const uint32_t> body) {
    const auto wait = packets::ReadBody<Opcode::WaitRegMem>(body);
    const uint32_t value = ReadPolled(packets::kWaitSpace.Get(wait.control), wait.addressLow, wait.addressHigh);
    // Nothing else runs beside this queue, so a wait that is not met now never is.
    if (!Holds(packets::kWaitFunction.Get(wait.control), value & wait.mask, wait.reference)) {
        RaiseFault("the wait for ", Hex{value}, " & ", Hex{wait.mask}, " against ", Hex{wait.reference}, " never ends");
    }
}

// Unlike WaitRegMem, a comparison that fails is no error here; the write is just left out. The
// space polled and the space written are separate fields, so a register can decide about a write
// to memory.
void CommandProcessor::CondWrite(std::span<const uint32_t> body) {
    const auto write = packets::ReadBody<Opcode::CondWrite>(body);
    const uint32_t value = ReadPolled(packets::kWaitSpace.Get(write.control), write.sourceLow, write.sourceHigh);
    if (!Holds(packets::kWaitFunction.Get(write.control), value & write.mask, write.reference)) {
        return;
    }
    switch (packets::kCondWriteSpace.Get(write.control)) {
    case packets::WaitSpace::Register: registers_[write.destinationLow] = write.value; return;
    case packets::WaitSpace::Memory: {
        const uint64_t address = Address48(write.destinationLow, write.destinationHigh);
        CheckAligned(address, 4);
        memory_.Write(address, write.value);
        return;
    }
    default: RaiseFault("COND_WRITE to space ", ToUnderlying(packets::kCondWriteSpace.Get(write.control)));
    }
}

void CommandProcessor::EventWrite(std::span<const uint32_t> body) {
    const auto event =
        static_cast<packets::EventType>(packets::kEventType.Get(packets::ReadBody<Opcode::EventWrite>(body).event));
    // The length tells the forms apart: one word is a bare event, three words add an address for a
    // report.
    if (body.size() == 1) {
        if (event == packets::EventType::StreamOutFlush) {
            // The flush is complete at once, so the flag is set under both register maps and a
            // later wait finds it whichever map the stream was built for.
            registers_[packets::kFirstRegisterMap.streamOutFlush] = 1;
            registers_[packets::kSecondRegisterMap.streamOutFlush] = 1;
        }
        return;
    }
    // This event comes in the long form, but no report is written for it.
    if (body.size() == 3 && event == packets::EventType::PipelineStatsControl) {
        return;
    }
    if (body.size() != 3) {
        RaiseFault("EVENT_WRITE of ", body.size() + 1, " dwords");
    }
    WriteCounterReport(event, Address48(body[1], body[2]));
}

// Writes the current counters and does not reset them, so a query takes one report before and one
// after its draws and subtracts.
void CommandProcessor::WriteCounterReport(packets::EventType event, uint64_t address) {
    CheckAligned(address, 8);
    // The top bit marks a count as written, which lets readers tell a real 0 from a slot that was
    // left alone.
    constexpr uint64_t kValid = uint64_t{1} << 63;
    using enum packets::EventType;
    switch (event) {
    case SampleOcclusionCounts:
    case SampleOcclusionCountsLater:
        // A back end that is not there writes nothing; its part of the report keeps what the driver put there.
        for (uint32_t backend = 0; backend < PipelineCounters::kBackEnds; ++backend) {
            // Reports of neighbouring back ends are 16 bytes apart, leaving room for a begin and
            // an end count. Back end 2 writes at address + 32; the caller passes an address 8
            // bytes higher for the end counts.
            if (config_.backendMask >> backend & 1) {
                memory_.Write(address + 16 * uint64_t{backend}, counters_.passedSamples[backend] | kValid);
            }
        }
        return;
    case SamplePipelineStats:
        for (uint32_t i = 0; i < PipelineCounters::kPipelineStatistics; ++i) {
            memory_.Write(address + 8 * uint64_t{i}, counters_.pipelineStatistics[i]);
        }
        return;
    case SampleStreamOutStats:
    case SampleStreamOutStats1:
    case SampleStreamOutStats2:
    case SampleStreamOutStats3: {
        // The events of streams 1 to 3 have the stream's number as their value; that of stream 0
        // does not and needs its own case.
        const uint32_t stream = event == SampleStreamOutStats ? 0 : ToUnderlying(event);
        // PredicationTermIsSet reads this pair back in the same order, first the amount needed,
        // then the amount written, so the two must change together.
        memory_.Write(address, counters_.streamOut[stream][0]);
        memory_.Write(address + 8, counters_.streamOut[stream][1]);
        return;
    }
    default: RaiseFault("event ", ToUnderlying(event), " with a report is not simulated");
    }
}

// Adds to what the result already holds, so several packets can total several queries, and the
// result must be set before the first. A back end with begin 10 and end 25 adds 15.
void CommandProcessor::SumOcclusionCounts(std::span<const uint32_t> body) {
    const auto query = packets::ReadBody<Opcode::OcclusionQuery>(body);
    const uint64_t reports = Address48(query.reportsLow, query.reportsHigh);
    const uint64_t result = Address48(query.resultLow, query.resultHigh);
    CheckAligned(reports, 8);
    CheckAligned(result, 8);
    constexpr uint64_t kValid = uint64_t{1} << 63;
    uint64_t sum = memory_.Read<uint64_t>(result);
    for (uint32_t backend = 0; backend < PipelineCounters::kBackEnds; ++backend) {
        if (!(config_.backendMask >> backend & 1)) {
            continue;
        }
        const uint64_t begin = memory_.Read<uint64_t>(reports + 16 * uint64_t{backend});
        const uint64_t end = memory_.Read<uint64_t>(reports + 16 * uint64_t{backend} + 8);
        // A pair that the back end has not written both halves of adds nothing.
        if (begin & end & kValid) {
            sum += (end & ~kValid) - (begin & ~kValid);
        }
    }
    memory_.Write(result, sum);
}

// All work before this packet is already done, so the event does not matter and the data is
// written at once. The timestamp advances the clock first, so later stamps are greater than
// earlier ones.
void CommandProcessor::EndOfPipe(uint32_t event, uint32_t selects, uint64_t address, uint64_t data) {
    (void)event;
    switch (static_cast<packets::EopData>(packets::kEopDataSelect.Get(selects))) {
    case packets::EopData::None: return;
    case packets::EopData::Low32: CheckAligned(address, 4); return memory_.WriteSignal(address, Low32(data));
    case packets::EopData::Full64: CheckAligned(address, 4); return memory_.WriteSignal(address, data);
    case packets::EopData::Timestamp: CheckAligned(address, 4); return memory_.WriteSignal(address, ++clock_);
    default: RaiseFault("end-of-pipe data select ", packets::kEopDataSelect.Get(selects));
    }
}

void CommandProcessor::EndOfShader(std::span<const uint32_t> body) {
    const auto eos = packets::ReadBody<Opcode::EventWriteEos>(body);
    const uint32_t command = packets::kEosCommand.Get(eos.control);
    // The control word holds the upper address bits beside the command.
    const uint64_t address = Address48(eos.addressLow, eos.control);
    switch (static_cast<packets::EosCommand>(command)) {
    case packets::EosCommand::None: return;
    case packets::EosCommand::WriteData: CheckAligned(address, 4); return memory_.WriteSignal(address, eos.data);
    case packets::EosCommand::CopyGlobalData: {
        // The data word gives the first dword of the global data store and the count of dwords.
        const uint32_t first = eos.data & 0xFFFF;
        // A data word of 0x00020004 copies two dwords from dword 4 on, which are bytes 16 to 23 of
        // the store.
        const uint32_t count = eos.data >> 16;
        CheckAligned(address, 4);
        const std::span<const std::byte> words = GlobalData(uint64_t{first} * 4, uint64_t{count} * 4);
        return memory_.WriteBytes(address, words.data(), words.size());
    }
    default: RaiseFault("end-of-shader command ", command, " is not simulated");
    }
}

// Returns a view of the store itself, so writing to it changes the store. The size is compared
// with what is left after the offset, because offset + bytes could wrap for a huge offset.
std::span<std::byte> CommandProcessor::GlobalData(uint64_t offset, uint64_t bytes) {
    const std::span<std::byte> store = core_.Gds();
    if (offset > store.size() || bytes > store.size() - offset) {
        RaiseFault("global data store bytes ", Hex{offset}, " to ", Hex{offset + bytes}, " lie outside the store");
    }
    return store.subspan(offset, bytes);
}

void CommandProcessor::CpDma(std::span<const uint32_t> body) {
    const auto dma = packets::ReadBody<Opcode::CpDma>(body);
    // The older packet marks the global data store twice: by the space and by a flag of its own.
    constexpr auto kStore = packets::DmaSpace::GlobalDataStore;
    if (packets::kCpDmaSourceIsDmaSpace1.Get(dma.command) != (packets::kCpDmaSourceSpace.Get(dma.control) == kStore) ||
        packets::kCpDmaDestinationIsDmaSpace1.Get(dma.command) !=
            (packets::kCpDmaDestinationSpace.Get(dma.control) == kStore)) {
        RaiseFault("DMA space flags disagree with the spaces");
    }
    // The source's upper address bits share the control word with the space fields; the
    // destination has a word of its own for them.
    Dma(packets::kCpDmaSourceSpace.Get(dma.control), Address48(dma.sourceLow, dma.control),
        packets::kCpDmaDestinationSpace.Get(dma.control), Address48(dma.destinationLow, dma.destinationHigh),
        packets::kDmaByteCount.Get(dma.command));
}

// The newer packet has full 64-bit addresses and no doubled flags, so it goes straight to the
// shared Dma.
void CommandProcessor::DmaData(std::span<const uint32_t> body) {
    const auto dma = packets::ReadBody<Opcode::DmaData>(body);
    Dma(packets::kDmaDataSourceSpace.Get(dma.control), Join64(dma.sourceLow, dma.sourceHigh),
        packets::kDmaDataDestinationSpace.Get(dma.control), Join64(dma.destinationLow, dma.destinationHigh),
        packets::kDmaByteCount.Get(dma.command));
}

// Copies through a buffer of its own, so source and destination may overlap. The destination's
// space is checked before anything is read.
void CommandProcessor::Dma(packets::DmaSpace sourceSpace, uint64_t source, packets::DmaSpace destinationSpace,
                           uint64_t destination, uint32_t bytes) {
    if (destinationSpace != packets::DmaSpace::Memory && destinationSpace != packets::DmaSpace::GlobalDataStore) {
        RaiseFault("DMA to space ", ToUnderlying(destinationSpace), " is not simulated");
    }
    std::vector<std::byte> data(bytes);
    switch (sourceSpace) {
    case packets::DmaSpace::Memory: memory_.ReadBytes(source, data.data(), bytes); break;
    case packets::DmaSpace::GlobalDataStore: {
        const std::span<const std::byte> store = GlobalData(source, bytes);
        std::copy(store.begin(), store.end(), data.begin());
        break;
    }
    case packets::DmaSpace::Data: {
        // Here the source is not an address but a value that is repeated, low byte first:
        // 0x11223344 over six bytes gives 44 33 22 11 44 33. The count need not be a multiple of
        // 4.
        const uint32_t pattern = Low32(source);
        for (uint32_t i = 0; i < bytes; ++i) {
            data[i] = static_cast<std::byte>(pattern >> (8 * (i % 4)));
        }
        break;
    }
    default: RaiseFault("DMA from space ", ToUnderlying(sourceSpace), " is not simulated");
    }
    if (destinationSpace == packets::DmaSpace::GlobalDataStore) {
        std::ranges::copy(data, GlobalData(destination, bytes).begin());
        return;
    }
    memory_.WriteBytes(destination, data.data(), bytes);
}

}  // namespace yub::sim

namespace yub::sim {

void CommandProcessor::SetBase(std::span<const uint32_t> body, bool compute) {
    const auto base = packets::ReadBody<Opcode::SetBase>(body);
    if (base.baseIndex != packets::kIndirectArgumentsBase) {
        RaiseFault("SET_BASE of base ", base.baseIndex, " is not simulated");
    }
    // The flag serves as the index: 0 for graphics, 1 for compute, which is the one that
    // DispatchIndirect reads.
    indirectBases_[compute] = Address48(base.addressLow, base.addressHigh);
}

// The values are read when a predicated packet comes, so that they may be written after SET_PREDICATION.
void CommandProcessor::SetPredication(std::span<const uint32_t> body) {
    using namespace packets;
    const auto predication = ReadBody<Opcode::SetPredication>(body);
    const auto operation = static_cast<PredicationOperation>(kPredicationOperation.Get(predication.control));
    switch (operation) {
    case PredicationOperation::Off: predication_.clear(); return;
    case PredicationOperation::Count:
    case PredicationOperation::PixelsPassed:
    case PredicationOperation::StreamOutOverflow: break;
    default: RaiseFault("predication operation ", ToUnderlying(operation), " is not simulated");
    }
    const bool continues = kPredicationContinues.Get(predication.control);
    // A predication may be a list of terms. The first packet comes without the continue bit and
    // starts the list anew; the following ones carry the bit and add to it. A continue with no
    // list would quietly drop the terms meant to come before it.
    if (continues && predication_.empty()) {
        RaiseFault("SET_PREDICATION continues a predication that was not begun");
    }
    if (!continues) {
        predication_.clear();
    }
    const uint64_t address = Join64(predication.addressLow, kPredicationAddressHigh.Get(predication.control));
    CheckAligned(address, 8);
    predication_.push_back({.operation = operation, .address = address});
    // One flag serves the whole list, so the last packet decides for the terms before it as well.
    predicationRunsIfNonZero_ = kPredicationRunsIfNonZero.Get(predication.control);
}

// Reduces one term to a yes or no: some samples passed, a stream ran out of room, or a plain count
// is not zero.
bool CommandProcessor::PredicationTermIsSet(const PredicationTerm& term) const {
    using packets::kCountWrittenBit;
    switch (term.operation) {
    case packets::PredicationOperation::PixelsPassed: {
        uint64_t passed = 0;
        for (uint32_t backend = 0; backend < PipelineCounters::kBackEnds; ++backend) {
            if (!(config_.backendMask >> backend & 1)) {
                continue;
            }
            const uint64_t pair = term.address + uint64_t{packets::kOcclusionPairBytes} * backend;
            const uint64_t begin = memory_.Read<uint64_t>(pair);
            const uint64_t end = memory_.Read<uint64_t>(pair + 8);
            // A pair that lacks either half adds nothing, so a query that never ran counts as no
            // samples passed.
            if (begin & end & kCountWrittenBit) {
                passed += (end & ~kCountWrittenBit) - (begin & ~kCountWrittenBit);
            }
        }
        return passed != 0;
    }
    case packets::PredicationOperation::StreamOutOverflow: {
        const uint64_t neededBegin = memory_.Read<uint64_t>(term.address);
        const uint64_t writtenBegin = memory_.Read<uint64_t>(term.address + 8);
        const uint64_t neededEnd = memory_.Read<uint64_t>(term.address + packets::kStreamOutReportEnd);
        const uint64_t writtenEnd = memory_.Read<uint64_t>(term.address + packets::kStreamOutReportEnd + 8);
        // Compares growth between the two reports. If the need grew by 5 and the written amount by
        // 3, something did not fit and the stream overflowed.
        return neededEnd - neededBegin > writtenEnd - writtenBegin;
    }
    // The written bit is masked off, so a count that holds nothing but that bit still means zero.
    default: return (memory_.Read<uint64_t>(term.address) & ~kCountWrittenBit) != 0;
    }
}

// The terms are joined by OR, and the flag says which outcome lets packets run: with it clear,
// they run when no term is set. Memory is read again for every predicated packet.
bool CommandProcessor::PredicationPasses() const {
    if (predication_.empty()) {
        return true;
    }
    const bool set =
        std::ranges::any_of(predication_, [&](const PredicationTerm& t) { return PredicationTermIsSet(t); });
    return set == predicationRunsIfNonZero_;
}

void CommandProcessor::Dispatch(std::array<uint32_t, 3> groups, uint32_t initiator) {
    using namespace packets;
    // Raised before any check, so the number in a fault's text counts from 1 and includes empty
    // dispatches.
    ++dispatchCount_;
    if (initiator != kDispatchStartsWaves(true)) {
        RaiseFault("dispatch ", dispatchCount_, " has the initiator ", Hex{initiator});
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        if (ReadRegister(kComputeFirstGroup + axis) != 0) {
            RaiseFault("dispatch ", dispatchCount_, " starts past group 0, which is not simulated");
        }
    }
    // An empty dispatch is legal, as indirect arguments may well be zero. It returns before the
    // program registers are read, so these need not be set, and it adds nothing to the counters.
    if (groups[0] == 0 || groups[1] == 0 || groups[2] == 0) {
        return;
    }

    ComputeState state;
    const uint32_t addressLow = ReadRegister(kComputeProgramAddress);
    // Chips whose addresses have 40 bits never write the register of the high byte, which keeps its reset value.
    const uint32_t addressHigh = Register(kComputeProgramAddress + 1).value_or(0);
    if (addressHigh > 0xFF) {
        RaiseFault("dispatch ", dispatchCount_, " has the program address word ", Hex{addressHigh});
    }
    // The low register holds address bits 8 to 39, the high one bits 40 to 47, so programs start
    // on 256-byte boundaries. A low word of 0x1234 and a high word of 1 give 0x10000123400.
    state.codeAddress = uint64_t{addressHigh} << 40 | uint64_t{addressLow} << 8;
    state.resourceWord = ReadRegister(kComputeProgramWords);
    state.programWord = ReadRegister(kComputeProgramWords + 1);
    // Read only for a program that uses scratch memory; others may leave the register unset, and
    // ReadRegister would fault.
    if (sc::program_word::kScratch.Get(state.programWord)) {
        state.scratchRingWord = ReadRegister(kComputeScratchRing);
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const uint32_t size = ReadRegister(kComputeThreadGroupSize + axis);
        // A size of 0 would make groups without threads, and one above 0xFFFF does not fit in 16
        // bits.
        if (size == 0 || size > 0xFFFF) {
            RaiseFault("dispatch ", dispatchCount_, " has groups of ", size, " threads along axis ", axis);
        }
        state.groupSize[axis] = size;
    }
    const uint32_t userCount = sc::program_word::kUserSgprs.Get(state.programWord);
    if (userCount > kComputeUserDataCount) {
        RaiseFault("dispatch ", dispatchCount_, " takes ", userCount, " words of user data");
    }
    // The waves load as many user-data registers as the program word says, the ones that no binding fills too: those
    // never written hold their reset value.
    for (uint32_t i = 0; i < userCount; ++i) {
        state.userData.push_back(Register(kComputeUserData + i).value_or(0));
    }
    try {
        core_.Dispatch(state, groups);
    } catch (const GpuFault& fault) {
        // Raised again with the dispatch's number in front, since the core's own text cannot tell
        // which dispatch it was.
        RaiseFault("dispatch ", dispatchCount_, ", ", fault.what());
    }
    // Counted only after the core has run the groups without a fault. The first factor is widened,
    // as three 32-bit sizes can exceed 32 bits when multiplied.
    groupCount_ += uint64_t{groups[0]} * groups[1] * groups[2];
    CountPerfEvent(packets::PerfEvent::Dispatches, 1);
    CountPerfEvent(packets::PerfEvent::ThreadGroups, uint64_t{groups[0]} * groups[1] * groups[2]);
}

// Takes the three group counts from memory at the moment the packet runs, so earlier work may have
// computed them. With a base of 0x1000 and an offset of 0x20 it reads 12 bytes at 0x1020. The
// rest, empty sizes included, is left to Dispatch.
void CommandProcessor::DispatchIndirect(std::span<const uint32_t> body) {
    const std::optional<uint64_t> base = indirectBases_[true];
    if (!base) {
        RaiseFault("an indirect dispatch before its arguments' base is set");
    }
    const auto dispatch = packets::ReadBody<Opcode::DispatchIndirect>(body);
    const uint64_t address = *base + dispatch.offset;
    CheckAligned(address, 4);
    const auto groups = memory_.Read<std::array<uint32_t, 3>>(address);
    Dispatch(groups, dispatch.initiator);
}

// Both numbers are in bytes. A range may end exactly at the end of the RAM. The sum is made in 64
// bits and cannot wrap.
void CommandProcessor::CheckRamRange(uint32_t offset, uint64_t bytes) const {
    if (offset % 4 != 0 || offset + bytes > constantRam_.size()) {
        RaiseFault("constant RAM bytes ", offset, " to ", offset + bytes, " are not in the ", constantRam_.size(),
                   " bytes of the RAM");
    }
}

void CommandProcessor::WriteConstRam(std::span<const uint32_t> body) {
    if (body.size() < 2) {
        RaiseFault("WRITE_CONST_RAM without data");
    }
    const uint32_t offset = packets::kConstRamOffset.Get(packets::ReadBody<Opcode::WriteConstRam>(body).ramOffset);
    const std::span<const uint32_t> data = body.subspan(packets::Body<Opcode::WriteConstRam>::kFields);
    // The check has to come before the copy, since memcpy itself knows no bounds.
    CheckRamRange(offset, data.size_bytes());
    std::memcpy(constantRam_.data() + offset, data.data(), data.size_bytes());
}

void CommandProcessor::LoadConstRam(std::span<const uint32_t> body) {
    const auto load = packets::ReadBody<Opcode::LoadConstRam>(body);
    const uint64_t address = Join64(load.addressLow, load.addressHigh);
    // The packet gives the length in dwords but the place in the RAM in bytes, so only the length
    // is multiplied.
    const uint32_t bytes = packets::kConstRamDwords.Get(load.dwords) * 4;
    const uint32_t offset = packets::kConstRamOffset.Get(load.ramOffset);
    CheckAligned(address, 4);
    CheckRamRange(offset, bytes);
    memory_.ReadBytes(address, constantRam_.data() + offset, bytes);
}

// The reverse of LoadConstRam. It copies the RAM as it is now, so the stream can change a few
// values afterwards and dump the table elsewhere for the next draw without touching the earlier
// copy.
void CommandProcessor::DumpConstRam(std::span<const uint32_t> body) {
    const auto dump = packets::ReadBody<Opcode::DumpConstRam>(body);
    const uint32_t offset = packets::kConstRamOffset.Get(dump.ramOffset);
    const uint32_t bytes = packets::kConstRamDwords.Get(dump.dwords) * 4;
    const uint64_t address = Join64(dump.addressLow, dump.addressHigh);
    CheckAligned(address, 4);
    CheckRamRange(offset, bytes);
    memory_.WriteBytes(address, constantRam_.data() + offset, bytes);
}

}  // namespace yub::sim
