// Shader debugging: temps and thread ids kept in one indexed array that a debugger reads, and the text that maps
// DXBC register names to its elements.

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "compiler/include/il/operand_token.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "support/format_bounded.h"

namespace yub {

using sc::IlOp;
using sc::IlRegType;
namespace operand = sc::il::operand;

namespace {

constexpr uint32_t kNameTextSize = 256;

// An element of the debug array: the array with its element in the offset word.
uint32_t ArrayToken(uint32_t array) {
    return operand::Token(IlRegType::IndexedTemp, array) | operand::kHasOffset(true);
}

bool IsCopiedIntoArray(IlRegType type) {
    return type == IlRegType::Input || (type >= IlRegType::ThreadIdInGroup && type <= IlRegType::GroupIdFlat);
}

const char* PrefixOf(IlRegType type) {
    switch (type) {
    case IlRegType::Temp: return "r";
    case IlRegType::ThreadIdInGroup: return "vTidInGrp";
    case IlRegType::ThreadIdInGroupFlat: return "vTidInGrpFlat";
    case IlRegType::ThreadId: return "vAbsTid";
    case IlRegType::ThreadIdFlat: return "vAbsTidFlat";
    case IlRegType::GroupId: return "vThreadGrpId";
    case IlRegType::GroupIdFlat: return "vThreadGrpIdFlat";
    default: return "";
    }
}

}  // namespace

bool DeviceDxbcTranslator::AddDebugRegister(IlRegType type, uint32_t number, uint32_t& slot) {
    UniquePtr<DebugRegister> entry = New<DebugRegister>(DebugRegister{type, number, nextDebugSlot_});
    // A register left out of the array would be read where the debugger does not look.
    if (!entry || !debugRegisters_.PushBack(entry.get())) {
        return Fail();
    }
    entry.release();
    slot = nextDebugSlot_++;
    return true;
}

// The names are written once the list is whole, each with the number of the array that the preamble declared.
void DeviceDxbcTranslator::WriteRegisterNames() {
    for (const DebugRegister* entry : debugRegisters_) {
        AppendRegisterName(entry->type, entry->number, entry->slot);
    }
}

bool DeviceDxbcTranslator::FindDebugRegister(IlRegType type, uint32_t number, uint32_t& slot) const {
    bool found = false;
    for (const DebugRegister* entry : debugRegisters_) {
        if (entry->type == type && entry->number == number) {
            slot = entry->slot;
            found = true;
        }
    }
    return found;
}

bool DeviceDxbcTranslator::AppendRegisterName(IlRegType type, uint32_t number, uint32_t slot) {
    char text[kNameTextSize];
    const char* prefix = PrefixOf(type);
    const bool numbered = type == IlRegType::Temp || *prefix == '\0';
    const size_t size = numbered ? FormatBounded(text, sizeof(text), "%s%d=x%d[%d];", prefix, static_cast<int>(number),
                                                 static_cast<int>(debugArrayNumber_), static_cast<int>(slot))
                                 : FormatBounded(text, sizeof(text), "%s=x%d[%d];", prefix,
                                                 static_cast<int>(debugArrayNumber_), static_cast<int>(slot));
    return nameMap_->AppendBytes(text, size);
}

void DeviceDxbcTranslator::DebugRemap(const DxbcOperandRecord&, IlRegType& type, uint32_t& number, uint32_t& slot,
                                      bool& remapped) {
    remapped = false;
    if (!options_.debugTemps ||
        (type != IlRegType::Temp && type != IlRegType::ThreadIdInGroupFlat && type != IlRegType::GroupId)) {
        return;
    }
    if (!FindDebugRegister(type, number, slot) &&
        (number >= kOutputShadowBase || !AddDebugRegister(type, number, slot))) {
        return;
    }
    type = IlRegType::IndexedTemp;
    number = debugArrayNumber_;
    remapped = true;
}

// A temp that indexes is read from the debug array into itself right before the instruction.
void DeviceDxbcTranslator::DebugLoadIndexTemp(const DxbcOperandRecord& op, unsigned i) {
    const DxbcOperandRecord::Index& index = op.indices[i];
    uint32_t slot = 0;
    if (!options_.debugTemps || !op.IsRelative(i) || index.relativeType != dxbc::OperandType::Temp ||
        !FindDebugRegister(IlRegType::Temp, index.relativeNumber, slot)) {
        return;
    }
    const uint32_t words[] = {ToUnderlying(IlOp::Mov), operand::Token(IlRegType::Temp, index.relativeNumber),
                              ArrayToken(debugArrayNumber_), slot};
    if (il_.InsertAt(debugCodeStart_, words)) {
        debugWordsInserted_ += static_cast<uint32_t>(std::size(words));
        for (uint32_t c = 0; c < outputCopyMasks_.Count(); c += 2) {
            if (outputCopyMasks_[c] >= debugCodeStart_) {
                outputCopyMasks_[c] += static_cast<uint32_t>(std::size(words));
            }
        }
    }
}

// The debug array is declared in the preamble and named before the program's own indexed temps may have been
// declared: its number is taken from every declaration of the program first, so that no later declaration can take
// it. A malformed instruction ends the walk; the translation itself reports it.
void DeviceDxbcTranslator::PlaceDebugArray() {
    for (uint32_t position = cursor_; position < end_;) {
        const uint32_t token = program_[position];
        const dxbc::Opcode opcode = dxbc::opcode_token::kOpcode.Get(token);
        const bool custom = opcode == dxbc::Opcode::CustomData;
        const uint32_t length =
            custom ? (position + 1 < end_ ? program_[position + 1] : 0) : dxbc::opcode_token::kLength.Get(token);
        if (length == 0 || length > end_ - position) {
            return;
        }
        // The register number follows the extended tokens, of which at most three are read.
        uint32_t at = position + 1;
        bool more = dxbc::kExtended.Get(token);
        for (uint32_t extended = 0; more && extended < 3 && at < end_; ++extended) {
            more = dxbc::kExtended.Get(program_[at++]);
        }
        if (opcode == dxbc::Opcode::DclIndexableTemp && at < position + length) {
            const uint32_t array = program_[at];
            if (array < operand::kNumber.kMax) {
                debugArrayNumber_ = std::max(debugArrayNumber_, array + 1);
            }
        }
        position += length;
    }
}

void DeviceDxbcTranslator::WriteDebugPreamble() {
    debugPreambleWritten_ = true;
    AppendInstruction(IlOp::DclIndexedTemp);
    AppendToken(ArrayToken(debugArrayNumber_));
    debugArraySizePosition_ = IlWordCount();
    AppendToken(1);
    uint32_t element = 0;
    for (const DebugRegister* entry : debugRegisters_) {
        if (!IsCopiedIntoArray(entry->type)) {
            continue;
        }
        AppendInstruction(IlOp::Mov);
        AppendToken(ArrayToken(debugArrayNumber_));
        AppendToken(element++);
        AppendToken(operand::Token(entry->type, entry->number) | operand::kHasModifier(true));
        AppendToken(sc::il::src_modifier::kIdentity);
    }
    debugCodeStart_ = IlWordCount();
}

}  // namespace yub
