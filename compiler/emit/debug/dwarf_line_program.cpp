#include "compiler/emit/debug/dwarf_line_program.h"

namespace yub::sc {
namespace {

enum LineOpcode : uint8_t { kExtended = 0, kCopy = 1, kAdvancePc = 2, kAdvanceLine = 3, kConstAddPc = 8 };
constexpr uint8_t kEndSequence[] = {kExtended, 1, 1};

// A special opcode moves both line and address, and adds a row.
constexpr int8_t kLineBase = -5;
constexpr uint8_t kLineRange = 14;
constexpr uint8_t kOpcodeBase = 13;
constexpr uint64_t kConstAddPcStep = (UINT8_MAX - kOpcodeBase) / kLineRange;
constexpr uint8_t kStandardOpcodeLengths[kOpcodeBase - 1] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

constexpr uint8_t kMinimumInstructionLength = 1;
constexpr uint8_t kDefaultIsStatement = 1;
constexpr uint8_t kEndOfList = 0;

uint64_t SpecialOpcode(int64_t lineDelta, uint64_t addressDelta) {
    return kOpcodeBase + static_cast<uint64_t>(lineDelta - kLineBase) + kLineRange * addressDelta;
}

}  // namespace

DwarfLineProgram::DwarfLineProgram(Arena& arena) : stream_(arena), unitLength_(stream_.BeginLength()) {
    InitHeader();
}

void DwarfLineProgram::InitHeader() {
    stream_.EmitU16(kDwarfVersion);
    const uint32_t headerLength = stream_.BeginLength();
    stream_.EmitByte(kMinimumInstructionLength);
    stream_.EmitByte(kDefaultIsStatement);
    stream_.EmitByte(static_cast<uint8_t>(kLineBase));
    stream_.EmitByte(kLineRange);
    stream_.EmitByte(kOpcodeBase);
    stream_.Write(kStandardOpcodeLengths);

    stream_.EmitText("<no directory>");
    stream_.EmitByte(kEndOfList);

    constexpr uint32_t kDirectory = 1, kModificationTime = 0, kFileLength = 0;
    stream_.EmitText("<shader>");
    for (uint32_t field : {kDirectory, kModificationTime, kFileLength}) {
        stream_.EmitUleb128(field);
    }
    stream_.EmitByte(kEndOfList);
    stream_.EndLength(headerLength);
}

void DwarfLineProgram::AdvanceLine(int64_t lineDelta, uint64_t addressDelta) {
    const bool farLine = lineDelta < kLineBase || lineDelta >= kLineBase + kLineRange;
    if (farLine) {
        stream_.EmitByte(kAdvanceLine);
        stream_.EmitSleb128(lineDelta);
        lineDelta = 0;
    }
    if (lineDelta == 0 && addressDelta == 0) {
        stream_.EmitByte(kCopy);
    } else if (!TrySpecialOpcode(lineDelta, addressDelta)) {
        AdvancePc(addressDelta);
        stream_.EmitByte(farLine ? uint8_t{kCopy} : static_cast<uint8_t>(SpecialOpcode(lineDelta, 0)));
    }
}

bool DwarfLineProgram::TrySpecialOpcode(int64_t lineDelta, uint64_t addressDelta) {
    if (addressDelta > 2 * kConstAddPcStep) {
        return false;
    }
    uint64_t opcode = SpecialOpcode(lineDelta, addressDelta);
    if (opcode > UINT8_MAX) {
        opcode = SpecialOpcode(lineDelta, addressDelta - kConstAddPcStep);
        if (opcode > UINT8_MAX) {
            return false;
        }
        stream_.EmitByte(kConstAddPc);
    }
    stream_.EmitByte(static_cast<uint8_t>(opcode));
    return true;
}

void DwarfLineProgram::AdvancePc(uint64_t addressDelta) {
    stream_.EmitByte(kAdvancePc);
    stream_.EmitUleb128(addressDelta);
}

std::span<const uint8_t> DwarfLineProgram::Finish(uint64_t addressDelta) {
    if (addressDelta == kConstAddPcStep) {
        stream_.EmitByte(kConstAddPc);
    } else {
        AdvancePc(addressDelta);
    }
    stream_.Write(kEndSequence);
    stream_.EndLength(unitLength_);
    return stream_.Data();
}

}  // namespace yub::sc
