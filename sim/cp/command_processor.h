#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "sim/gpu/gpu_memory.h"

namespace yub::sim {

// One packet as the command processor met it: the header's opcode and the body as written. Fillers are not kept.
struct DecodedPacket {
    packets::Opcode opcode;
    std::vector<uint32_t> body;
    bool compute = false;
    bool predicate = false;

    bool operator==(const DecodedPacket&) const = default;
};

// Runs the type-3 command stream of one queue. It keeps the register state, performs memory writes, copies, fills,
// end-of-pipe writes and waits, and follows indirect buffers and chains. Draws and dispatches are decoded and counted;
// no shader runs. Whatever it cannot take for certain stops it: an unknown word, a malformed or truncated packet, an
// address outside a live allocation, a read of a register never written, a wait that would never end.
class CommandProcessor {
public:
    explicit CommandProcessor(GpuMemory& memory);

    // False when the stream faulted; then this processor runs nothing more.
    bool Execute(std::span<const uint32_t> stream);
    bool ExecuteAt(uint64_t address, uint32_t dwords);

    const std::optional<std::string>& Fault() const { return fault_; }

    // Null for a register never written.
    std::optional<uint32_t> Register(uint32_t offset) const;
    uint32_t DrawCount() const { return drawCount_; }
    uint32_t DispatchCount() const { return dispatchCount_; }

    // While on, every packet is kept, those of indirect buffers in the order they ran.
    void KeepTrace(bool keep) { keepTrace_ = keep; }
    std::vector<DecodedPacket> TakeTrace() { return std::exchange(trace_, {}); }

private:
    class Stream;

    void Run(Stream& stream, uint32_t depth);
    void RunPacket(packets::Opcode opcode, std::span<const uint32_t> body, Stream& stream, uint32_t depth);

    void SetRegisters(uint32_t base, uint32_t end, std::span<const uint32_t> body);
    void LoadShaderRegisters(std::span<const uint32_t> body);
    uint32_t ReadRegister(uint32_t offset) const;
    void WriteData(std::span<const uint32_t> body);
    void CopyData(std::span<const uint32_t> body);
    void WaitRegMem(std::span<const uint32_t> body);
    void EndOfPipe(uint32_t event, uint32_t addressHigh, uint64_t address, uint64_t data);
    void EndOfShader(std::span<const uint32_t> body);
    void EventWrite(std::span<const uint32_t> body);
    void CpDma(std::span<const uint32_t> body);
    void DmaData(std::span<const uint32_t> body);
    void Dma(packets::DmaSpace sourceSpace, uint64_t source, packets::DmaSpace destinationSpace, uint64_t destination,
             uint32_t bytes);
    void StreamOut(std::span<const uint32_t> body);

    GpuMemory& memory_;
    std::map<uint32_t, uint32_t> registers_;
    std::array<uint32_t, 4> streamOutOffsets_{};
    uint64_t clock_ = 0;
    uint64_t packets_ = 0;
    uint32_t drawCount_ = 0;
    uint32_t dispatchCount_ = 0;
    std::optional<std::string> fault_;
    bool keepTrace_ = false;
    std::vector<DecodedPacket> trace_;
};

}  // namespace yub::sim
