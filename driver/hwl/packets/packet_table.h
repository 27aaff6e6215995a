#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/field_names.h"
#include "support/assert.h"

// One row for each packet opcode: its name, the named dwords of its body in the order in which they follow the
// header, and whether further dwords may follow them. The driver writes every packet from these fields through
// PacketWriter, and the simulated command processor checks and reads every packet it runs by the same rows, so the
// two cannot disagree on where a field lies.
namespace yub::packets {

enum class BodyLength : uint8_t {
    // The named dwords and no more.
    Fixed,
    // The named dwords, then any number of others: register values, data, or the longer form of a packet.
    Open,
};

// The body of a packet of each opcode: its members are the body's dwords, in order.
template <Opcode kOpcode>
struct Body;

// clang-format off
// Row(opcode, name, length, fields...): the bit fields of command_packets.h and registers.h give what the fields hold.
#define YUB_PACKET_ROWS(Row)                                                                                          \
    Row(Nop, "NOP", Open)                                                                                             \
    /* Which base: kIndirectArgumentsBase. */                                                                         \
    Row(SetBase, "SET_BASE", Fixed, baseIndex, addressLow, addressHigh)                                               \
    Row(ClearState, "CLEAR_STATE", Fixed, reserved)                                                                   \
    Row(IndexBufferSize, "INDEX_BUFFER_SIZE", Fixed, indices)                                                         \
    /* Group counts, then kDispatchStartsWaves. */                                                                    \
    Row(Dispatch, "DISPATCH", Fixed, groupsX, groupsY, groupsZ, initiator)                                            \
    /* The arguments' byte offset from the dispatch base. */                                                          \
    Row(DispatchIndirect, "DISPATCH_INDIRECT", Fixed, offset, initiator)                                              \
    /* The reports of the back ends, and the 64-bit result. */                                                        \
    Row(OcclusionQuery, "OCCLUSION_QUERY", Fixed, reportsLow, reportsHigh, resultLow, resultHigh)                     \
    /* kPredicationAddressHigh and the operation's bits in the control dword. */                                      \
    Row(SetPredication, "SET_PREDICATION", Fixed, addressLow, control)                                                \
    /* kAndOrRegister in the register dword. */                                                                       \
    Row(RegisterAndOr, "REGISTER_AND_OR", Fixed, registerOffset, andMask, orMask)                                     \
    /* The short form ends with the dword count; the long form has a reserved dword before it. */                     \
    Row(CondExec, "COND_EXEC", Open, addressLow, addressHigh)                                                         \
    /* kPredExecGpuMask and kPredExecDwords. */                                                                       \
    Row(PredExec, "PRED_EXEC", Fixed, control)                                                                        \
    /* Offsets from the draw base and the user-data registers that take the first vertex and instance. */             \
    Row(DrawIndirect, "DRAW_INDIRECT", Fixed, offset, baseVertexRegister, startInstanceRegister, initiator)           \
    Row(DrawIndexIndirect, "DRAW_INDEX_INDIRECT", Fixed, offset, baseVertexRegister, startInstanceRegister,           \
        initiator)                                                                                                    \
    Row(IndexBase, "INDEX_BASE", Fixed, addressLow, addressHigh)                                                      \
    Row(DrawIndex, "DRAW_INDEX", Fixed, availableIndices, addressLow, addressHigh, indices, initiator)                \
    /* The load and shadow enables, each with its bit 31. */                                                          \
    Row(ContextControl, "CONTEXT_CONTROL", Fixed, load, shadow)                                                       \
    Row(IndexType, "INDEX_TYPE", Fixed, type)                                                                         \
    Row(DrawIndirectMulti, "DRAW_INDIRECT_MULTI", Fixed, offset, baseVertexRegister, startInstanceRegister,           \
        countControl, drawCount, countAddressLow, countAddressHigh, stride, initiator)                                \
    Row(DrawAuto, "DRAW_AUTO", Fixed, vertices, initiator)                                                            \
    Row(NumInstances, "NUM_INSTANCES", Fixed, instances)                                                              \
    /* kIndirectDwords, kIndirectChain and kIndirectValid in the control dword. */                                    \
    Row(ConstIndirectBuffer, "CONST_INDIRECT_BUFFER", Fixed, addressLow, addressHigh, control)                        \
    /* The buffer and the operation in the control dword; where a filled size is stored, and where one is loaded      \
       from or the offset itself. */                                                                                  \
    Row(StreamOutBuffer, "STREAM_OUT_BUFFER", Fixed, control, storeLow, storeHigh, loadLowOrOffset,                   \
        loadHigh)                                                                                                     \
    Row(DrawIndexOffset, "DRAW_INDEX_OFFSET", Fixed, availableIndices, firstIndex, indices, initiator)                \
    /* The primitive type, the primitive group, then the tessellation configuration. */                               \
    Row(DrawPreamble, "DRAW_PREAMBLE", Fixed, primitiveType, primitiveGroup, tessellationConfig)                      \
    /* The data follows. */                                                                                           \
    Row(WriteData, "WRITE_DATA", Open, control, addressLow, addressHigh)                                              \
    Row(DrawIndexIndirectMulti, "DRAW_INDEX_INDIRECT_MULTI", Fixed, offset, baseVertexRegister,                       \
        startInstanceRegister, countControl, drawCount, countAddressLow, countAddressHigh, stride, initiator)         \
    /* kWaitFunction, kWaitSpace and kWaitEngine in the control dword. */                                             \
    Row(WaitRegMem, "WAIT_REG_MEM", Fixed, control, addressLow, addressHigh, reference, mask, pollInterval)           \
    Row(IndirectBuffer, "INDIRECT_BUFFER", Fixed, addressLow, addressHigh, control)                                   \
    Row(CopyData, "COPY_DATA", Fixed, control, sourceLow, sourceHigh, destinationLow, destinationHigh)                \
    Row(CpDma, "CP_DMA", Fixed, sourceLow, control, destinationLow, destinationHigh, command)                         \
    Row(PfpSyncMe, "PFP_SYNC_ME", Fixed, reserved)                                                                    \
    Row(SurfaceSync, "SURFACE_SYNC", Fixed, control, size, base, pollInterval)                                        \
    Row(CondWrite, "COND_WRITE", Fixed, control, sourceLow, sourceHigh, reference, mask, destinationLow,              \
        destinationHigh, value)                                                                                       \
    /* The event dword; the events that report something have their address after it. */                              \
    Row(EventWrite, "EVENT_WRITE", Open, event)                                                                       \
    Row(EventWriteEop, "EVENT_WRITE_EOP", Fixed, event, addressLow, control, dataLow, dataHigh)                       \
    Row(EventWriteEos, "EVENT_WRITE_EOS", Fixed, event, addressLow, control, data)                                    \
    Row(ReleaseMem, "RELEASE_MEM", Fixed, event, dataControl, addressLow, addressHigh, dataLow, dataHigh)             \
    Row(DmaData, "DMA_DATA", Fixed, control, sourceLow, sourceHigh, destinationLow, destinationHigh, command)         \
    Row(AcquireMem, "ACQUIRE_MEM", Fixed, control, size, sizeHigh, base, baseHigh, pollInterval)                      \
    /* kRereadStreamEnable in the control dword. */                                                                   \
    Row(RereadStream, "REREAD_STREAM", Fixed, control)                                                                \
    /* Pairs of a first register and a count follow. */                                                               \
    Row(ReloadRegisters, "RELOAD_REGISTERS", Open, addressLow, addressHigh)                                           \
    Row(LoadShaderRegisters, "LOAD_SHADER_REGISTERS", Open, addressLow, addressHigh)                                  \
    Row(LoadContextRegisters, "LOAD_CONTEXT_REGISTERS", Open, addressLow, addressHigh)                                \
    /* kRegisterOffset and kRegisterIndex in the register dword; the values follow. */                                \
    Row(SetConfigReg, "SET_CONFIG_REG", Open, registerOffset)                                                         \
    Row(SetContextReg, "SET_CONTEXT_REG", Open, registerOffset)                                                       \
    Row(SetShaderReg, "SET_SHADER_REG", Open, registerOffset)                                                         \
    Row(SetShaderRegOffset, "SET_SHADER_REG_OFFSET", Fixed, registerOffset, offset, high)                             \
    Row(SetUConfigReg, "SET_UCONFIG_REG", Open, registerOffset)                                                       \
    /* kConstRamDwords and kConstRamOffset. */                                                                        \
    Row(LoadConstRam, "LOAD_CONST_RAM", Fixed, addressLow, addressHigh, dwords, ramOffset)                            \
    /* The data follows. */                                                                                           \
    Row(WriteConstRam, "WRITE_CONST_RAM", Open, ramOffset)                                                            \
    Row(DumpConstRam, "DUMP_CONST_RAM", Fixed, ramOffset, dwords, addressLow, addressHigh)                            \
    Row(IncrementCeCounter, "INCREMENT_CE_COUNTER", Fixed, reserved)                                                  \
    Row(IncrementDeCounter, "INCREMENT_DE_COUNTER", Fixed, reserved)                                                  \
    Row(WaitOnCeCounter, "WAIT_ON_CE_COUNTER", Fixed, reserved)                                                       \
    /* How many steps the constant engine may run ahead. */                                                           \
    Row(WaitOnDeCounterDiff, "WAIT_ON_DE_COUNTER_DIFF", Fixed, difference)                                            \
    /* The register's bits outside the mask keep their values. */                                                     \
    Row(RegisterReadModifyWrite, "REGISTER_READ_MODIFY_WRITE", Fixed, registerOffset, mask, value)
// clang-format on

#define YUB_PACKET_BODY(op, text, length, ...)                               \
    template <>                                                              \
    struct Body<Opcode::op> {                                                \
        static constexpr Opcode kOpcode = Opcode::op;                        \
        static constexpr std::string_view kName = text;                      \
        static constexpr BodyLength kLength = BodyLength::length;            \
        static constexpr std::string_view kFieldNames = #__VA_ARGS__;        \
        static constexpr uint32_t kFields = field_names::Count(kFieldNames); \
        __VA_OPT__(uint32_t __VA_ARGS__;)                                    \
    };                                                                       \
    static_assert(Body<Opcode::op>::kFields == 0 || sizeof(Body<Opcode::op>) == 4 * Body<Opcode::op>::kFields);
YUB_PACKET_ROWS(YUB_PACKET_BODY)
#undef YUB_PACKET_BODY

struct PacketRow {
    Opcode opcode;
    std::string_view name;
    BodyLength length;
    // The named dwords, separated by ", ".
    std::string_view fieldNames;
    uint32_t fields;

    // Whether a body of this many dwords is one of the opcode's.
    constexpr bool Fits(uint32_t bodyDwords) const {
        return length == BodyLength::Fixed ? bodyDwords == fields : bodyDwords >= fields;
    }
    // The header and the named dwords.
    constexpr uint32_t Dwords() const { return 1 + fields; }
    constexpr std::string_view FieldName(uint32_t index) const { return field_names::At(fieldNames, index); }
};

#define YUB_PACKET_ROW(op, ...)                                                                              \
    PacketRow{Opcode::op, Body<Opcode::op>::kName, Body<Opcode::op>::kLength, Body<Opcode::op>::kFieldNames, \
              Body<Opcode::op>::kFields},
inline constexpr PacketRow kPacketRows[] = {YUB_PACKET_ROWS(YUB_PACKET_ROW)};
#undef YUB_PACKET_ROW

// The row of an opcode; null for a byte that is no opcode.
constexpr const PacketRow* FindPacketRow(Opcode opcode) {
    const auto found = std::ranges::find(kPacketRows, opcode, &PacketRow::opcode);
    return found == std::end(kPacketRows) ? nullptr : &*found;
}

// The dwords of a packet of the opcode with its named fields only: a fixed packet whole, an open one before its
// further dwords.
template <Opcode kOpcode>
constexpr uint32_t kPacketDwords = 1 + Body<kOpcode>::kFields;

// The dword of the packet, counted from its header, at which a field lies: for the patches that the host makes.
template <Opcode kOpcode>
constexpr uint32_t DwordOf(uint32_t Body<kOpcode>::*field) {
    Body<kOpcode> body{};
    body.*field = 1;
    const auto words = std::bit_cast<std::array<uint32_t, Body<kOpcode>::kFields>>(body);
    return static_cast<uint32_t>(std::ranges::find(words, 1u) - words.begin()) + 1;
}

// The named fields of a body that the processor has checked against the row.
template <Opcode kOpcode>
Body<kOpcode> ReadBody(std::span<const uint32_t> body) {
    Body<kOpcode> fields{};
    YUB_ASSERT(body.size() >= Body<kOpcode>::kFields);
    if constexpr (Body<kOpcode>::kFields > 0) {
        std::memcpy(&fields, body.data(), 4 * Body<kOpcode>::kFields);
    }
    return fields;
}

// The packets that write consecutive registers of a space: a register dword, then the values.
constexpr bool IsRegisterPacket(Opcode opcode) {
    const PacketRow* row = FindPacketRow(opcode);
    return row && row->length == BodyLength::Open && row->fields == 1 && row->FieldName(0) == "registerOffset";
}

struct PacketFlags {
    // A register or dispatch packet of the compute engine.
    bool compute = false;
    // Runs only where predication lets it.
    bool predicate = false;
};

// Writes packets one after another into the caller's dwords, from named fields:
//     PacketWriter(out).Put(Body<Opcode::IndexBase>{.addressLow = Low32(address), .addressHigh = High32(address)});
class PacketWriter {
public:
    explicit PacketWriter(uint32_t* out) : begin_(out), at_(out) {}

    // The body's fields, then `more` dwords, which only an open packet takes.
    template <Opcode kOpcode>
    PacketWriter& Put(const Body<kOpcode>& body, PacketFlags flags = {}, std::span<const uint32_t> more = {}) {
        using Fields = Body<kOpcode>;
        YUB_ASSERT(more.empty() || Fields::kLength == BodyLength::Open);
        const auto dwords = static_cast<uint32_t>(1 + Fields::kFields + more.size());
        *at_++ = Type3Header(kOpcode, dwords, flags.compute, flags.predicate);
        if constexpr (Fields::kFields > 0) {
            std::memcpy(at_, &body, 4 * Fields::kFields);
            at_ += Fields::kFields;
        }
        at_ = std::ranges::copy(more, at_).out;
        return *this;
    }

    // The body of one opcode under another of the same fields, such as the indexed form of a draw.
    template <Opcode kOpcode>
    PacketWriter& PutAs(Opcode opcode, const Body<kOpcode>& body, PacketFlags flags = {},
                        std::span<const uint32_t> more = {}) {
        [[maybe_unused]] const PacketRow* row = FindPacketRow(opcode);
        YUB_ASSERT(row && row->fieldNames == Body<kOpcode>::kFieldNames && row->length == Body<kOpcode>::kLength);
        uint32_t* header = at_;
        Put(body, flags, more);
        *header =
            Type3Header(opcode, Dwords() - static_cast<uint32_t>(header - begin_), flags.compute, flags.predicate);
        return *this;
    }

    // A packet of one of the register spaces, whose opcode the caller chooses: the register dword, then the values.
    PacketWriter& PutRegisters(Opcode opcode, uint32_t registerWord, std::span<const uint32_t> values,
                               PacketFlags flags = {}) {
        YUB_ASSERT(IsRegisterPacket(opcode));
        *at_++ = Type3Header(opcode, static_cast<uint32_t>(2 + values.size()), flags.compute, flags.predicate);
        *at_++ = registerWord;
        at_ = std::ranges::copy(values, at_).out;
        return *this;
    }

    // A NOP of `dwords` dwords in all, which the processor skips whole: its body keeps what the memory holds.
    PacketWriter& PutNop(uint32_t dwords) {
        YUB_ASSERT(dwords >= kPacketDwords<Opcode::Nop> + 1);
        *at_ = Type3Header(Opcode::Nop, dwords);
        at_ += dwords;
        return *this;
    }

    // The dwords written so far.
    uint32_t Dwords() const { return static_cast<uint32_t>(at_ - begin_); }
    uint32_t* At() const { return at_; }

private:
    uint32_t* begin_;
    uint32_t* at_;
};

// One packet into `out`; returns its dwords.
template <Opcode kOpcode>
uint32_t WritePacket(uint32_t* out, const Body<kOpcode>& body, PacketFlags flags = {},
                     std::span<const uint32_t> more = {}) {
    return PacketWriter(out).Put(body, flags, more).Dwords();
}

// A packet of one register: its register dword (kRegisterOffset and kRegisterIndex) and its value.
template <Opcode kOpcode>
uint32_t WriteRegister(uint32_t* out, uint32_t registerWord, uint32_t value, PacketFlags flags = {}) {
    const uint32_t values[] = {value};
    return WritePacket(out, Body<kOpcode>{.registerOffset = registerWord}, flags, values);
}
// Its dwords.
inline constexpr uint32_t kRegisterPacketDwords = kPacketDwords<Opcode::SetContextReg> + 1;
// The dwords of one packet that sets `count` consecutive registers.
constexpr uint32_t RegisterRunDwords(uint32_t count) {
    return kPacketDwords<Opcode::SetContextReg> + count;
}
// The dwords of an event that reports nothing: its header and event dword.
inline constexpr uint32_t kEventDwords = kPacketDwords<Opcode::EventWrite>;

}  // namespace yub::packets
