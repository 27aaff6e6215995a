#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/hwl/color_formats.h"

namespace yub {
namespace ddi {
struct ChipConfiguration;
}

class HwlInternalOps;

class HwlCmdList;
class HwlGpuDevice;
struct ChipIdentity;
struct HwlGpuConfig;
struct HwlShaderSettings;

// From this chip value on, stream output's filled sizes are stored in bytes.
inline constexpr uint32_t kFilledSizesInBytesFromChip = 26;

// Formats packets for one GPU: it knows the registers and quirks of the chip's generation.
struct HwlPacketBuilder {
    HwlPacketBuilder(const HwlGpuConfig& config, const ChipIdentity& identity);

    const HwlGpuConfig& config;
    uint32_t chipValue;
    // The poll field of the wait and cache packets.
    uint32_t pollInterval = 0;
    uint64_t addressLimit;
    // The register map of the chip's generation.
    const packets::RegisterMap& registers;
    bool gen120OrLater;
};

class HwlCmdStreams;

// The packets that put the GPU's registers into a known state, which every command list starts with: a common part
// and a tail of the chip's generation, one register a packet.
class HwlDefaultStateImage {
public:
    static constexpr uint32_t kMaxDwords = 256;

    HwlDefaultStateImage(const ChipIdentity& identity, const HwlGpuConfig& config, const HwlShaderSettings& settings,
                         HwlGpuDevice& device)
        : identity_(identity), config_(config), settings_(settings), device_(device) {}

    // Once the border-colour table exists.
    void BuildStateImage();
    // Copies the image for the stream into it: the compute stream takes the compute part alone. OutOfMemory when there
    // is no room.
    HwlStatus WriteStateImage(HwlCmdStreams& streams, uint32_t stream) const;

    uint32_t GeneralDwords() const { return generalDwords_; }
    uint32_t ComputeStreamDwords() const { return computeStreamDwords_; }

    // The packet that writes one register of a space.
    struct RegisterPacket {
        packets::Opcode opcode;
        packets::PacketFlags flags;
    };

private:
    // The parts of the image.
    void BuildCommonPart(const ddi::ChipConfiguration& masks);
    void BuildComputePart();
    void BuildFamily110Tail(const ddi::ChipConfiguration& masks);
    void BuildLaterTail(const ddi::ChipConfiguration& masks);

    // The packets of one part, in the order they are written.
    struct Part {
        std::array<uint32_t, kMaxDwords> dwords{};
        uint32_t count = 0;

        void Add(RegisterPacket packet, uint32_t reg, uint32_t value) {
            const uint32_t values[] = {value};
            count += packets::PacketWriter(dwords.data() + count)
                         .PutRegisters(packet.opcode, reg, values, packet.flags)
                         .Dwords();
        }
    };

    const ChipIdentity& identity_;
    const HwlGpuConfig& config_;
    const HwlShaderSettings& settings_;
    HwlGpuDevice& device_;
    Part common_;
    Part compute_;
    // The family-110 tail: C and D; the later one: E, F, G, H and I.
    Part c_, d_, e_, f_, g_, h_, i_;
    uint32_t borderWord_ = 0;
    uint32_t generalDwords_ = 0;
    uint32_t computeStreamDwords_ = 0;
};

// The GPU's table of its hardware colour formats.
class HwlColorFormatTable {
public:
    static constexpr uint32_t kFormats = kHwlFormats;

    HwlColorFormatTable() : rows_(BuildColorFormatRows()) {}

    std::span<const HwlColorFormatRow> Rows() const { return rows_; }
    const HwlColorFormatRow& Row(uint32_t index) const { return rows_[index]; }

private:
    std::array<HwlColorFormatRow, kFormats> rows_;
};

// The handler of one kind of query: occlusion, binary occlusion, timestamp, pipeline statistics, and the
// stream-output statistics of the four streams.
class HwlQueryHandler {
public:
    enum class Kind : uint32_t {
        Occlusion,
        BinaryOcclusion,
        Timestamp,
        PipelineStatistics,
        StreamOut0,
        StreamOut1,
        StreamOut2,
        StreamOut3,
    };
    static constexpr uint32_t kKinds = 8;

    // Null for an unknown kind, or without memory.
    static UniquePtr<HwlQueryHandler> Create(HwlGpuDevice& device, Kind kind);

    HwlQueryHandler(HwlGpuDevice& device, Kind kind) : device_(device), kind_(kind) {}
    virtual ~HwlQueryHandler() = default;

    Kind GetKind() const { return kind_; }
    // The bytes that one query's samples take.
    uint32_t ResultSize() const;

    // Write the commands that sample the counters at the start and the end of a query into the list's current
    // stream.
    void Begin(HwlCmdList& list, uint32_t addressLow, uint32_t addressHigh) const;
    void End(HwlCmdList& list, uint32_t addressLow, uint32_t addressHigh) const;
    // Turns the samples of `count` queries from `source` on into 8-byte results at `destination`.
    // Queries other than occlusion, and occlusion queries past the settings' count, wait for idle and take a pass of
    // the internal operations.
    HwlStatus Resolve(HwlCmdList& list, uint64_t source, uint32_t count, uint64_t destination,
                      HwlInternalOps& ops) const;
    // Whether the results need a pass of internal shaders rather than packets alone.
    bool NeedsResolvePass(uint32_t count) const;

private:
    HwlGpuDevice& device_;
    Kind kind_;
    // Of an occlusion query: the units that count, and their mask.
    uint32_t unitCount_ = 0;
    uint32_t unitMask_ = 0;
};

}  // namespace yub
