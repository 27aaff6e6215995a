#include "sim/cp/command_processor.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/packets/registers.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {
namespace {

using packets::Opcode;

// Enough for any submission the driver makes; a chain that loops runs into it.
constexpr uint64_t kMaxPackets = uint64_t{1} << 18;
// A call from an indirect buffer may not call again.
constexpr uint32_t kMaxCallDepth = 1;

uint64_t Address48(uint32_t low, uint32_t high) {
    return Join64(low, high & 0xFFFF);
}

void CheckAligned(uint64_t address, uint32_t alignment) {
    if (address % alignment != 0) {
        RaiseFault("address ", Hex{address}, " is not aligned to ", alignment);
    }
}

// The total dword count of the packets whose size is fixed; 0 for the others.
uint32_t FixedDwords(Opcode opcode) {
    switch (opcode) {
    case Opcode::IndexBufferSize:
    case Opcode::IndexType:
    case Opcode::NumInstances:
    case Opcode::PfpSyncMe:
    case Opcode::IncrementDeCounter:
    case Opcode::WaitOnCeCounter: return 2;
    case Opcode::DispatchIndirect:
    case Opcode::SetPredication:
    case Opcode::IndexBase:
    case Opcode::ContextControl:
    case Opcode::DrawAuto: return 3;
    case Opcode::SetBase:
    case Opcode::IndirectBuffer:
    case Opcode::ConstIndirectBuffer:
    case Opcode::DrawPreamble: return 4;
    case Opcode::Dispatch:
    case Opcode::DrawIndirect:
    case Opcode::DrawIndexIndirect:
    case Opcode::DrawIndexOffset:
    case Opcode::SurfaceSync:
    case Opcode::EventWriteEos: return 5;
    case Opcode::DrawIndex:
    case Opcode::StreamOutBuffer:
    case Opcode::CopyData:
    case Opcode::CpDma:
    case Opcode::EventWriteEop: return 6;
    case Opcode::WaitRegMem:
    case Opcode::ReleaseMem:
    case Opcode::DmaData:
    case Opcode::AcquireMem: return 7;
    case Opcode::DrawIndirectMulti:
    case Opcode::DrawIndexIndirectMulti: return 10;
    default: return 0;
    }
}

}  // namespace

// The words that the processor is reading, and where it is.
class CommandProcessor::Stream {
public:
    explicit Stream(std::span<const uint32_t> words) : words_(words) {}

    // Reads the words from GPU memory first, as the hardware fetches them.
    Stream(const GpuMemory& memory, uint64_t address, uint32_t dwords) {
        CheckAligned(address, 4);
        owned_ = memory.ReadArray<uint32_t>(address, dwords);
        words_ = owned_;
    }

    bool AtEnd() const { return position_ == words_.size(); }
    size_t Remaining() const { return words_.size() - position_; }
    uint32_t Peek() const { return words_[position_]; }
    std::span<const uint32_t> Take(size_t count) {
        const std::span<const uint32_t> taken = words_.subspan(position_, count);
        position_ += count;
        return taken;
    }
    size_t Position() const { return position_; }

    void Replace(Stream&& next) {
        owned_ = std::move(next.owned_);
        words_ = owned_;
        position_ = 0;
    }

private:
    std::vector<uint32_t> owned_;
    std::span<const uint32_t> words_;
    size_t position_ = 0;
};

CommandProcessor::CommandProcessor(GpuMemory& memory) : memory_(memory) {
    registers_[packets::kCpBusyRegister] = 0;
}

bool CommandProcessor::Execute(std::span<const uint32_t> words) {
    if (fault_) {
        return false;
    }
    try {
        Stream stream(words);
        Run(stream, 0);
    } catch (const GpuFault& fault) {
        fault_ = fault.what();
    }
    return !fault_;
}

bool CommandProcessor::ExecuteAt(uint64_t address, uint32_t dwords) {
    if (fault_) {
        return false;
    }
    try {
        Stream stream(memory_, address, dwords);
        Run(stream, 0);
    } catch (const GpuFault& fault) {
        fault_ = fault.what();
    }
    return !fault_;
}

std::optional<uint32_t> CommandProcessor::Register(uint32_t offset) const {
    const auto found = registers_.find(offset);
    return found == registers_.end() ? std::nullopt : std::optional(found->second);
}

void CommandProcessor::Run(Stream& stream, uint32_t depth) {
    while (!stream.AtEnd()) {
        if (++packets_ > kMaxPackets) {
            RaiseFault("the command stream does not end");
        }
        const uint32_t header = stream.Peek();
        if (header == packets::kType2Filler || header == packets::kShortNop) {
            stream.Take(1);
            continue;
        }
        if (packets::kPacketType.Get(header) != packets::kType3 || ExtractBits(header, 2, 6) != 0) {
            RaiseFault("unknown command word ", Hex{header}, " at dword ", stream.Position());
        }
        const uint32_t dwords = packets::PacketDwords(header);
        if (dwords > stream.Remaining()) {
            RaiseFault("packet ", Hex{header}, " runs ", dwords - stream.Remaining(), " dwords past its stream");
        }
        const Opcode opcode = packets::kOpcode.Get(header);
        const std::span<const uint32_t> body = stream.Take(dwords).subspan(1);
        if (const uint32_t fixed = FixedDwords(opcode); fixed != 0 && fixed != dwords) {
            RaiseFault("packet ", Hex{header}, " has ", dwords, " dwords, not ", fixed);
        }
        if (keepTrace_ && opcode != Opcode::Nop) {
            trace_.push_back({opcode,
                              {body.begin(), body.end()},
                              packets::kShaderTypeCompute.Get(header),
                              packets::kPredicate.Get(header)});
        }
        RunPacket(opcode, body, stream, depth);
    }
}

void CommandProcessor::RunPacket(Opcode opcode, std::span<const uint32_t> body, Stream& stream, uint32_t depth) {
    switch (opcode) {
    case Opcode::Nop:
    case Opcode::IndexBufferSize:
    case Opcode::IndexType:
    case Opcode::NumInstances:
    case Opcode::PfpSyncMe:
    case Opcode::IndexBase:
    case Opcode::ContextControl:
    case Opcode::SetBase:
    case Opcode::DrawPreamble:
    case Opcode::SurfaceSync:
    case Opcode::AcquireMem:
    case Opcode::IncrementDeCounter: return;
    case Opcode::Dispatch:
    case Opcode::DispatchIndirect: ++dispatchCount_; return;
    case Opcode::DrawIndirect:
    case Opcode::DrawIndexIndirect:
    case Opcode::DrawIndex:
    case Opcode::DrawAuto:
    case Opcode::DrawIndexOffset:
    case Opcode::DrawIndirectMulti:
    case Opcode::DrawIndexIndirectMulti: ++drawCount_; return;
    case Opcode::SetConfigReg: return SetRegisters(packets::kConfigRegBase, packets::kShaderRegBase, body);
    case Opcode::SetShaderReg: return SetRegisters(packets::kShaderRegBase, packets::kShaderRegBase + 0x400, body);
    case Opcode::LoadShaderRegisters: return LoadShaderRegisters(body);
    case Opcode::SetContextReg: return SetRegisters(packets::kContextRegBase, packets::kUConfigRegBase, body);
    case Opcode::SetUConfigReg: return SetRegisters(packets::kUConfigRegBase, packets::kRegSpaceEnd, body);
    case Opcode::WriteData: return WriteData(body);
    case Opcode::CopyData: return CopyData(body);
    case Opcode::WaitRegMem: return WaitRegMem(body);
    case Opcode::EventWrite: return EventWrite(body);
    case Opcode::EventWriteEop:
        return EndOfPipe(body[0], body[2], Address48(body[1], body[2]), Join64(body[3], body[4]));
    case Opcode::ReleaseMem: return EndOfPipe(body[0], body[1], Address48(body[2], body[3]), Join64(body[4], body[5]));
    case Opcode::EventWriteEos: return EndOfShader(body);
    case Opcode::CpDma: return CpDma(body);
    case Opcode::DmaData: return DmaData(body);
    case Opcode::StreamOutBuffer: return StreamOut(body);
    case Opcode::IndirectBuffer: {
        Stream target(memory_, Address48(body[0], body[1]), packets::kIndirectDwords.Get(body[2]));
        if (packets::kIndirectChain.Get(body[2])) {
            stream.Replace(std::move(target));
            return;
        }
        if (depth >= kMaxCallDepth) {
            RaiseFault("indirect buffers nest too deeply");
        }
        return Run(target, depth + 1);
    }
    case Opcode::WaitOnCeCounter:
    case Opcode::ConstIndirectBuffer:
    case Opcode::LoadConstRam:
    case Opcode::WriteConstRam:
    case Opcode::DumpConstRam:
    case Opcode::IncrementCeCounter:
        RaiseFault("packet ", Hex{ToUnderlying(opcode)}, " needs the constant engine, which this queue lacks");
    case Opcode::SetPredication:
        if (ExtractBits(body[1], 16, 3) != 0) {
            RaiseFault("predication is not simulated");
        }
        return;
    default: RaiseFault("packet ", Hex{ToUnderlying(opcode)}, " is not simulated");
    }
}

void CommandProcessor::SetRegisters(uint32_t base, uint32_t end, std::span<const uint32_t> body) {
    if (body.size() < 2) {
        RaiseFault("a register packet without values");
    }
    const uint64_t first = uint64_t{base} + body[0];
    const uint64_t last = first + body.size() - 1;
    if (body[0] >= end - base || last > end) {
        RaiseFault("registers ", Hex{first}, " to ", Hex{last}, " leave their space");
    }
    for (size_t i = 1; i < body.size(); ++i) {
        registers_[static_cast<uint32_t>(first + i - 1)] = body[i];
    }
}

// After the address, pairs of (first register, count): the image of shader register r lies at dword r of the block.
void CommandProcessor::LoadShaderRegisters(std::span<const uint32_t> body) {
    if (body.size() < 4 || body.size() % 2 != 0) {
        RaiseFault("a register load without whole ranges");
    }
    const uint64_t block = Address48(body[0], body[1]);
    CheckAligned(block, 4);
    for (size_t range = 2; range < body.size(); range += 2) {
        const uint32_t first = body[range];
        const uint32_t count = body[range + 1];
        if (uint64_t{first} + count > 0x400) {
            RaiseFault("register load of ", count, " from ", Hex{first}, " leaves the shader registers");
        }
        if (count == 0) {
            continue;
        }
        const std::vector<uint32_t> values = memory_.ReadArray<uint32_t>(block + uint64_t{first} * 4, count);
        for (uint32_t i = 0; i < count; ++i) {
            registers_[packets::kShaderRegBase + first + i] = values[i];
        }
    }
}

uint32_t CommandProcessor::ReadRegister(uint32_t offset) const {
    const std::optional<uint32_t> value = Register(offset);
    if (!value) {
        RaiseFault("register ", Hex{offset}, " is read before it is written");
    }
    return *value;
}

void CommandProcessor::WriteData(std::span<const uint32_t> body) {
    if (body.size() < 4) {
        RaiseFault("WRITE_DATA without data");
    }
    const auto destination = static_cast<packets::DataDestination>(packets::kWriteDataDestination.Get(body[0]));
    const bool increment = !packets::kWriteDataNoIncrement.Get(body[0]);
    const std::span<const uint32_t> data = body.subspan(3);
    switch (destination) {
    case packets::DataDestination::Memory:
    case packets::DataDestination::MemoryAsync: {
        const uint64_t address = Address48(body[1], body[2]);
        CheckAligned(address, 4);
        for (size_t i = 0; i < data.size(); ++i) {
            memory_.Write(address + (increment ? 4 * i : 0), data[i]);
        }
        return;
    }
    case packets::DataDestination::Register:
    case packets::DataDestination::ConfigRegister:
        for (size_t i = 0; i < data.size(); ++i) {
            registers_[body[1] + static_cast<uint32_t>(increment ? i : 0)] = data[i];
        }
        return;
    default: RaiseFault("WRITE_DATA to destination ", ToUnderlying(destination));
    }
}

void CommandProcessor::CopyData(std::span<const uint32_t> body) {
    const auto source = static_cast<packets::DataSource>(packets::kCopySource.Get(body[0]));
    const auto destination = static_cast<packets::DataDestination>(packets::kCopyDestination.Get(body[0]));
    const bool wide = packets::kCopyCount64.Get(body[0]);
    uint64_t value = 0;
    switch (source) {
    case packets::DataSource::Immediate: value = wide ? Join64(body[1], body[2]) : body[1]; break;
    case packets::DataSource::Memory: {
        const uint64_t address = Address48(body[1], body[2]);
        CheckAligned(address, 4);
        value = wide ? memory_.Read<uint64_t>(address) : memory_.Read<uint32_t>(address);
        break;
    }
    case packets::DataSource::Register:
        value = wide ? Join64(ReadRegister(body[1]), ReadRegister(body[1] + 1)) : ReadRegister(body[1]);
        break;
    default: RaiseFault("COPY_DATA from source ", ToUnderlying(source));
    }
    switch (destination) {
    case packets::DataDestination::Register:
    case packets::DataDestination::ConfigRegister:
        registers_[body[3]] = Low32(value);
        if (wide) {
            registers_[body[3] + 1] = High32(value);
        }
        return;
    case packets::DataDestination::Memory:
    case packets::DataDestination::MemoryAsync: {
        const uint64_t address = Address48(body[3], body[4]);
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

void CommandProcessor::WaitRegMem(std::span<const uint32_t> body) {
    uint32_t value = 0;
    switch (packets::kWaitSpace.Get(body[0])) {
    case packets::WaitSpace::Register: value = ReadRegister(body[1]); break;
    case packets::WaitSpace::Memory: {
        const uint64_t address = Address48(body[1], body[2]);
        CheckAligned(address, 4);
        value = memory_.Read<uint32_t>(address);
        break;
    }
    default: RaiseFault("WAIT_REG_MEM in space ", ToUnderlying(packets::kWaitSpace.Get(body[0])));
    }
    const uint32_t masked = value & body[4];
    const uint32_t reference = body[3];
    bool met = false;
    switch (packets::kWaitFunction.Get(body[0])) {
    case packets::WaitFunction::Always: met = true; break;
    case packets::WaitFunction::Less: met = masked < reference; break;
    case packets::WaitFunction::LessEqual: met = masked <= reference; break;
    case packets::WaitFunction::Equal: met = masked == reference; break;
    case packets::WaitFunction::NotEqual: met = masked != reference; break;
    case packets::WaitFunction::GreaterEqual: met = masked >= reference; break;
    case packets::WaitFunction::Greater: met = masked > reference; break;
    default: RaiseFault("WAIT_REG_MEM with function ", ToUnderlying(packets::kWaitFunction.Get(body[0])));
    }
    // Nothing else runs beside this queue, so a wait that is not met now never is.
    if (!met) {
        RaiseFault("the wait for ", Hex{value}, " & ", Hex{body[4]}, " against ", Hex{reference}, " never ends");
    }
}

void CommandProcessor::EventWrite(std::span<const uint32_t> body) {
    const auto event = static_cast<packets::EventType>(packets::kEventType.Get(body[0]));
    if (body.size() == 1) {
        if (event == packets::EventType::StreamOutFlush) {
            registers_[packets::kFirstRegisterMap.streamOutFlush] = 1;
            registers_[packets::kSecondRegisterMap.streamOutFlush] = 1;
        }
        return;
    }
    if (body.size() == 3 && event == packets::EventType::PipelineStatsControl) {
        return;
    }
    RaiseFault("event ", ToUnderlying(event), " with a report is not simulated");
}

void CommandProcessor::EndOfPipe(uint32_t event, uint32_t selects, uint64_t address, uint64_t data) {
    (void)event;
    switch (static_cast<packets::EopData>(packets::kEopDataSelect.Get(selects))) {
    case packets::EopData::None: return;
    case packets::EopData::Low32: CheckAligned(address, 4); return memory_.Write(address, Low32(data));
    case packets::EopData::Full64: CheckAligned(address, 4); return memory_.Write(address, data);
    case packets::EopData::Timestamp: CheckAligned(address, 4); return memory_.Write(address, ++clock_);
    default: RaiseFault("end-of-pipe data select ", packets::kEopDataSelect.Get(selects));
    }
}

void CommandProcessor::EndOfShader(std::span<const uint32_t> body) {
    const uint32_t command = packets::kEosCommand.Get(body[2]);
    const uint64_t address = Address48(body[1], body[2]);
    switch (command) {
    case 0: return;
    case 2: CheckAligned(address, 4); return memory_.Write(address, body[3]);
    default: RaiseFault("end-of-shader command ", command, " is not simulated");
    }
}

void CommandProcessor::CpDma(std::span<const uint32_t> body) {
    if (packets::kCpDmaSourceIsDmaSpace1.Get(body[4]) || packets::kCpDmaDestinationIsDmaSpace1.Get(body[4])) {
        RaiseFault("DMA space 1 is not simulated");
    }
    Dma(packets::kCpDmaSourceSpace.Get(body[1]), Address48(body[0], body[1]),
        packets::kCpDmaDestinationSpace.Get(body[1]), Address48(body[2], body[3]), packets::kDmaByteCount.Get(body[4]));
}

void CommandProcessor::DmaData(std::span<const uint32_t> body) {
    Dma(packets::kDmaDataSourceSpace.Get(body[0]), Join64(body[1], body[2]),
        packets::kDmaDataDestinationSpace.Get(body[0]), Join64(body[3], body[4]), packets::kDmaByteCount.Get(body[5]));
}

void CommandProcessor::Dma(packets::DmaSpace sourceSpace, uint64_t source, packets::DmaSpace destinationSpace,
                           uint64_t destination, uint32_t bytes) {
    if (destinationSpace != packets::DmaSpace::Memory) {
        RaiseFault("DMA to space ", ToUnderlying(destinationSpace), " is not simulated");
    }
    std::vector<std::byte> data(bytes);
    switch (sourceSpace) {
    case packets::DmaSpace::Memory: memory_.ReadBytes(source, data.data(), bytes); break;
    case packets::DmaSpace::Data: {
        const uint32_t pattern = Low32(source);
        for (uint32_t i = 0; i < bytes; ++i) {
            data[i] = static_cast<std::byte>(pattern >> (8 * (i % 4)));
        }
        break;
    }
    default: RaiseFault("DMA from space ", ToUnderlying(sourceSpace), " is not simulated");
    }
    memory_.WriteBytes(destination, data.data(), bytes);
}

void CommandProcessor::StreamOut(std::span<const uint32_t> body) {
    uint32_t& offset = streamOutOffsets_[ExtractBits(body[0], 8, 2)];
    switch (body[0] & 7) {
    case 0: offset = body[3]; return;
    case 2: offset = 0; return;
    case 4: {
        const uint64_t address = Address48(body[3], body[4]);
        CheckAligned(address, 4);
        offset = memory_.Read<uint32_t>(address);
        return;
    }
    case 7: {
        const uint64_t address = Address48(body[1], body[2]);
        CheckAligned(address, 4);
        memory_.Write(address, offset);
        return;
    }
    default: RaiseFault("stream-output control ", body[0] & 7, " is not simulated");
    }
}

}  // namespace yub::sim
