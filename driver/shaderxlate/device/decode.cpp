// Reading DXBC instructions and operands. Decoding is lazy and in stream order: a handler decodes each operand when
// it needs it, and every decode consumes the operand's words at the cursor.

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "driver/shaderxlate/device/device_translator.h"

namespace yub {

using dxbc::IndexRepresentation;
using dxbc::OperandType;
using dxbc::operand_token::kComponentCount;
using dxbc::operand_token::kIndexCount;
using dxbc::operand_token::kMask;
using dxbc::operand_token::kSelectedComponent;
using dxbc::operand_token::kSelectionMode;
using dxbc::operand_token::kSwizzle;
using dxbc::operand_token::RepresentationShift;
using sc::IlOp;
using sc::IlRegType;

namespace {

// A relative index reads a register that may itself have an index; the nesting goes no deeper than that.
constexpr unsigned kMaxNesting = 2;
constexpr uint32_t kDxbcTemps = 4096;

// The component that a relative index reads.
uint32_t ComponentOf(const DxbcOperandRecord& operand) {
    if (operand.componentCount != dxbc::ComponentCount::Four) {
        return 0;
    }
    if (operand.selectionMode == dxbc::SelectionMode::Mask) {
        return operand.mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(operand.mask));
    }
    return operand.selectors[0];
}

// An immediate index names no register of its own: its relative fields name the operand's.
void SetOwnRegister(DxbcOperandRecord::Index& index, const DxbcOperandRecord& operand) {
    index.relativeType = operand.type;
    index.relativeComponent = ComponentOf(operand);
}

bool IsArrayRegister(OperandType type) {
    return type == OperandType::IndexableTemp || type == OperandType::ConstantBuffer;
}

}  // namespace

bool DxbcOperandRecord::IsIdentitySwizzle() const {
    return selectionMode == dxbc::SelectionMode::Swizzle && selectors == std::array<uint8_t, 4>{0, 1, 2, 3};
}

void DxbcStreamReader::SetProgram(std::span<const uint32_t> program, uint32_t start, uint32_t end) {
    program_ = program;
    end_ = end;
    cursor_ = start;
    depth_ = 0;
    malformed_ = false;
}

uint32_t DxbcStreamReader::ReadWord() {
    if (cursor_ >= end_) {
        malformed_ = true;
        return 0;
    }
    return program_[cursor_++];
}

uint32_t DxbcStreamReader::DecodeInstruction(DxbcInstructionRecord& record, uint32_t position) {
    const uint32_t saved = cursor_;
    cursor_ = position;
    record = {};
    record.token = ReadWord();
    record.opcode = dxbc::opcode_token::kOpcode.Get(record.token);
    if (record.opcode == dxbc::Opcode::CustomData) {
        record.customDataClass = ToUnderlying(dxbc::opcode_token::kCustomDataClass.Get(record.token));
        record.length = ReadWord();
        cursor_ = saved;
        return 1;
    }
    record.saturate = dxbc::opcode_token::kSaturate.Get(record.token);
    record.length = dxbc::opcode_token::kLength.Get(record.token);
    // DXBC chains at most three extended tokens, one of each type: a fourth is never read.
    for (bool more = dxbc::kExtended.Get(record.token); more && record.extendedCount < record.extended.size();) {
        const uint32_t word = ReadWord();
        using dxbc::extended_opcode_token::kDimension, dxbc::extended_opcode_token::kOffsetU,
            dxbc::extended_opcode_token::kOffsetV, dxbc::extended_opcode_token::kOffsetW,
            dxbc::extended_opcode_token::kStride;
        DxbcInstructionRecord::Extended& extended = record.extended[record.extendedCount++];
        extended.type = dxbc::extended_opcode_token::kType.Get(word);
        switch (extended.type) {
        case dxbc::ExtendedOpcodeType::SampleControls:
            extended.values = {static_cast<uint32_t>(kOffsetU.Get(word)), static_cast<uint32_t>(kOffsetV.Get(word)),
                               static_cast<uint32_t>(kOffsetW.Get(word)), 0};
            break;
        case dxbc::ExtendedOpcodeType::ResourceDimension:
            extended.values = {ToUnderlying(kDimension.Get(word)), kStride.Get(word), 0, 0};
            break;
        case dxbc::ExtendedOpcodeType::ResourceReturnType:
            extended.values = {ExtractBits(word, 6, 4), ExtractBits(word, 10, 4), ExtractBits(word, 14, 4),
                               ExtractBits(word, 18, 4)};
            break;
        default: break;
        }
        more = dxbc::kExtended.Get(word);
    }
    const uint32_t consumed = cursor_ - position;
    cursor_ = saved;
    return consumed == 0 ? 1 : consumed;
}

void DxbcStreamReader::ReadSelection(uint32_t token, DxbcOperandRecord& operand) {
    operand.selectionMode = kSelectionMode.Get(token);
    switch (operand.selectionMode) {
    case dxbc::SelectionMode::Mask: operand.mask = kMask.Get(token); break;
    case dxbc::SelectionMode::Swizzle:
        for (unsigned i = 0; i < 4; ++i) {
            operand.selectors[i] = static_cast<uint8_t>(dxbc::SwizzleComponent(kSwizzle.Get(token), i));
        }
        break;
    case dxbc::SelectionMode::SelectOne:
        operand.selectors.fill(static_cast<uint8_t>(kSelectedComponent.Get(token)));
        break;
    default: MarkMalformed(); break;
    }
}

void DxbcStreamReader::ReadIndices(DxbcOperandRecord& operand) {
    for (unsigned i = 0; i < operand.indexDimension && i < DxbcOperandRecord::kMaxIndices; ++i) {
        DxbcOperandRecord::Index& index = operand.indices[i];
        switch (operand.representations[i]) {
        case IndexRepresentation::Immediate32:
            index.immediate = ReadWord();
            SetOwnRegister(index, operand);
            break;
        case IndexRepresentation::Immediate64:
            index.immediateHigh = ReadWord();
            index.immediate = ReadWord();
            SetOwnRegister(index, operand);
            break;
        case IndexRepresentation::Relative: ReadNestedOperand(index, i); break;
        case IndexRepresentation::Immediate32PlusRelative:
            index.immediate = ReadWord();
            ReadNestedOperand(index, i);
            break;
        default: break;
        }
    }
}

void DxbcStreamReader::ReadOperand(DxbcOperandRecord& operand) {
    const uint32_t token = ReadWord();
    operand.type = dxbc::operand_token::kType.Get(token);
    operand.extended = dxbc::kExtended.Get(token);
    operand.componentCount = kComponentCount.Get(token);
    operand.indexDimension = kIndexCount.Get(token);
    if (operand.componentCount == dxbc::ComponentCount::Four) {
        ReadSelection(token, operand);
    }
    for (unsigned i = 0; i < DxbcOperandRecord::kMaxIndices; ++i) {
        operand.representations[i] = static_cast<IndexRepresentation>(ExtractBits(token, RepresentationShift(i), 2));
        // A 64-bit immediate with a relative part, or no representation at all: read as one of the others, its words
        // would be taken for the next operand's.
        if (i < operand.indexDimension &&
            dxbc::operand_token::Representation(token, i) > IndexRepresentation::Immediate32PlusRelative) {
            MarkMalformed();
        }
    }
    if (operand.type == OperandType::Immediate32 || operand.type == OperandType::Immediate64) {
        // A single double takes both of its words, as the four-component form holds two doubles in four words.
        const unsigned scalarWords = operand.type == OperandType::Immediate64 ? 2 : 1;
        const unsigned words = operand.componentCount == dxbc::ComponentCount::One    ? scalarWords
                               : operand.componentCount == dxbc::ComponentCount::Four ? 4
                                                                                      : 0;
        for (unsigned i = 0; i < words; ++i) {
            operand.immediates[i] = ReadWord();
        }
    }
    if (operand.extended) {
        const uint32_t word = ReadWord();
        operand.extendedType = ToUnderlying(dxbc::extended_operand_token::kType.Get(word));
        if (dxbc::extended_operand_token::kType.Get(word) == dxbc::ExtendedOperandType::Modifier) {
            operand.modifier = dxbc::extended_operand_token::kModifier.Get(word);
            operand.minPrecision = dxbc::extended_operand_token::kMinPrecision.Get(word);
            operand.nonUniform = dxbc::extended_operand_token::kNonUniform.Get(word);
        }
    }
    ReadIndices(operand);
    // Temps from 4096 up are the translator's own.
    if (operand.type == OperandType::Temp && operand.indexDimension > 0 && operand.indices[0].immediate >= kDxbcTemps) {
        MarkMalformed();
    }
}

// The register of a relative index: a register without relative indices of its own.
void DxbcStreamReader::ReadNestedOperand(DxbcOperandRecord::Index& index, unsigned) {
    if (++depth_ > kMaxNesting) {
        MarkMalformed();
        --depth_;
        return;
    }
    DxbcOperandRecord nested;
    ReadOperand(nested);
    --depth_;
    if (nested.IsRelative(0) && nested.indexDimension > 0) {
        MarkMalformed();
    }
    if (nested.indexDimension > 1 && nested.IsRelative(1)) {
        MarkMalformed();
    }
    // A constant buffer of three indices is one of a range: its register and row follow the range's id.
    const unsigned first = nested.Is(OperandType::ConstantBuffer) && nested.indexDimension == 3 ? 1 : 0;
    index.relativeType = nested.type;
    index.relativeNumber = nested.indices[first].immediate;
    index.relativeSecondIndex = nested.indices[first + 1].immediate;
    index.relativeComponent = ComponentOf(nested);
}

void DeviceDxbcTranslator::DecodeOperand(DxbcOperandRecord& operand) {
    ReadOperand(operand);
    DropRangeId(operand);
    operand.nonUniform = operand.nonUniform && DeclaresRanges();  // a reserved bit before
    if (operand.Is(OperandType::Immediate32) || operand.Is(OperandType::Immediate64)) {
        const std::array<uint32_t, 4>& v = operand.immediates;
        switch (operand.componentCount) {
        case dxbc::ComponentCount::One:
            operand.literal = operand.Is(OperandType::Immediate64) ? DeclareLiteral(v[0], v[1], v[0], v[1])
                                                                   : DeclareLiteral(v[0], v[0], v[0], v[0]);
            break;
        case dxbc::ComponentCount::Four: operand.literal = DeclareLiteral(v[0], v[1], v[2], v[3]); break;
        default: operand.literal = DeclareLiteral(0, 0, 0, 0); break;
        }
    }
    // The IL indexes arrays only through a plain temp, and takes no array element as an index register.
    for (unsigned i = 0; i < operand.indexDimension && i < DxbcOperandRecord::kMaxIndices; ++i) {
        if (operand.representations[i] == dxbc::IndexRepresentation::Immediate64) {
            Fail();  // 64-bit indices have no IL form
        } else if (operand.IsRelative(i) &&
                   (IsArrayRegister(operand.type) || IsArrayRegister(operand.indices[i].relativeType))) {
            IndexToTemp(operand, i);
        }
    }
    if (operand.Is(OperandType::Interface)) {
        IndexToTemp(operand, 1);
    }
    if (IsDynamicResourceOperand(operand)) {
        info_->dynamicallyIndexedResources = 1;
    }
}

// From model 5.1 on, a resource, sampler, UAV or constant buffer names its range first: a declaration adds the
// range's first and last registers, an instruction the register it reads, counted from the start of the space, not of
// the range. Registers are bound by their numbers, so the id goes, and the operand takes the form that models before
// 5.1 give it: a declaration names the range's first register and keeps the last beside it.
void DeviceDxbcTranslator::DropRangeId(DxbcOperandRecord& operand) {
    const bool bound = operand.Is(OperandType::Resource) || operand.Is(OperandType::Sampler) ||
                       operand.Is(OperandType::Uav) || operand.Is(OperandType::ConstantBuffer);
    if (bound && DeclaresRanges() && operand.indexDimension >= 2) {
        if (operand.IsRelative(0)) {
            Fail();  // a range is named by its id, which is never computed
            return;
        }
        const bool declaration = IsDeclarationOpcode(instruction_.opcode);
        if (declaration && operand.indexDimension == 3) {
            operand.lastRegister = operand.indices[2].immediate;
            operand.indexDimension = 1;
            operand.indices[0] = operand.indices[1];
            operand.representations[0] = operand.representations[1];
            for (unsigned i = 1; i < DxbcOperandRecord::kMaxIndices; ++i) {
                operand.indices[i] = {};
                operand.representations[i] = {};
            }
            return;
        }
        if (declaration) {
            Fail();  // a declaration of a range names both of its ends
            return;
        }
        for (unsigned i = 0; i + 1 < DxbcOperandRecord::kMaxIndices; ++i) {
            operand.indices[i] = operand.indices[i + 1];
            operand.representations[i] = operand.representations[i + 1];
        }
        operand.indices.back() = {};
        operand.representations.back() = {};
        --operand.indexDimension;
    }
    operand.lastRegister = operand.indices[0].immediate;
}

bool DeviceDxbcTranslator::IsDynamicResourceOperand(const DxbcOperandRecord& operand) {
    return operand.Is(OperandType::Resource) && operand.IsRelative(0);
}

bool DeviceDxbcTranslator::IsHalfPrecision(const DxbcOperandRecord& operand) {
    using dxbc::MinPrecision;
    return operand.minPrecision == MinPrecision::Float16 || operand.minPrecision == MinPrecision::Sint16 ||
           operand.minPrecision == MinPrecision::Uint16;
}

void DeviceDxbcTranslator::NewTempOperand(DxbcOperandRecord& operand, uint32_t mask) {
    operand = {};
    operand.type = OperandType::Temp;
    operand.indices[0].immediate = NewTemp();
    operand.componentCount = dxbc::ComponentCount::Four;
    operand.selectionMode = dxbc::SelectionMode::Mask;
    operand.mask = mask;
    operand.indexDimension = 1;
}

void DeviceDxbcTranslator::SetSwizzle(DxbcOperandRecord& operand, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    operand.selectionMode = dxbc::SelectionMode::Swizzle;
    operand.selectors = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z),
                         static_cast<uint8_t>(w)};
}

// Moves what index `i` of the operand adds up to into the x of a fresh temp, which becomes the index.
void DeviceDxbcTranslator::IndexToTemp(DxbcOperandRecord& operand, unsigned i) {
    DxbcOperandRecord::Index& index = operand.indices[i];
    const uint32_t temp = NewTemp();
    switch (operand.representations[i]) {
    case IndexRepresentation::Immediate32: {
        const uint32_t literal = DeclareLiteral(index.immediate, 0, 0, 0);
        EmitPreciseToken(PreciseMaskFor(true));
        AppendInstruction(IlOp::Mov);
        EmitTempDestination(temp, sc::il::dst_modifier::WriteMask(0b0001));
        AppendLiteralToken(literal);
        break;
    }
    case IndexRepresentation::Relative:
        DebugLoadIndexTemp(operand, i);
        EmitPreciseToken(PreciseMaskFor(true));
        AppendInstruction(IlOp::Mov);
        EmitTempDestination(temp, sc::il::dst_modifier::WriteMask(0b0001));
        EmitRelativeSource(index, IndexRepresentation::Relative);
        break;
    case IndexRepresentation::Immediate32PlusRelative: {
        DebugLoadIndexTemp(operand, i);
        const uint32_t literal = DeclareLiteral(index.immediate, 0, 0, 0);
        EmitPreciseToken(PreciseMaskFor(true));
        AppendInstruction(IlOp::AddI32);
        EmitTempDestination(temp, sc::il::dst_modifier::WriteMask(0b0001));
        EmitRelativeSource(index, IndexRepresentation::Relative);
        AppendLiteralToken(literal);
        break;
    }
    default: break;
    }
    operand.representations[i] = IndexRepresentation::Relative;
    index.immediate = 0;
    index.relativeType = OperandType::Temp;
    index.relativeComponent = 0;
    index.relativeNumber = temp;
}

}  // namespace yub
