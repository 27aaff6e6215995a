/*
 * Turns the tokens of one DXBC operand into a DxbcOperand record, and prints such a record as
 * assembly text. The leading operand token tells what follows it, so reads must keep stream order:
 * the extended token, then immediates, then indexes. An index can hold a whole operand of its own,
 * so decoding and printing both recurse. Errors are not returned but recorded on the translator
 * with Fail. Once the reads are done, the record is adjusted for the program type and the binding
 * mode, so that under range binding a constant buffer has the same three-index layout in old and
 * new shader models.
 */
#include "driver/shaderxlate/operand.h"

#include <bit>
#include <string>

#include "driver/shaderxlate/opcode_table.h"
#include "driver/shaderxlate/token_reader.h"
#include "driver/shaderxlate/translator.h"

namespace yub {

using namespace dxbc;

namespace {

// Fills only the field that belongs to the decoded mode; the other one keeps the zero of a fresh
// record, and DxbcOperand::Decode relies on that when it decides showSelection.
void DecodeSelection(DxbcOperand& operand, uint32_t token) {
    constexpr uint32_t kEveryPosition = 0b01'01'01'01;
    operand.selectionMode = operand_token::kSelectionMode.Get(token);
    switch (operand.selectionMode) {
    case SelectionMode::Mask: operand.mask = operand_token::kMask.Get(token); break;
    case SelectionMode::Swizzle: operand.swizzle = operand_token::kSwizzle.Get(token); break;
    case SelectionMode::SelectOne:
        // The product copies a two-bit component into all four positions: z is 2, and 2 *
        // 0b01010101 is 0b10101010. Selector then answers z for any position, so its callers need
        // no case for this mode.
        operand.swizzle = operand_token::kSelectedComponent.Get(token) * kEveryPosition;
        break;
    }
}

void DecodeModifiers(DxbcOperand& operand, const DxbcTranslator& translator, uint32_t token) {
    using namespace extended_operand_token;
    if (kType.Get(token) != ExtendedOperandType::Modifier) {
        return;
    }
    // Negate and absolute are taken only if no other bit of the modifier field is set. With any
    // other bit there, both stay false.
    if ((token & kModifier.kMask & ~(kNegate.kMask | kAbsolute.kMask)) == 0) {
        operand.negate = kNegate.Get(token);
        operand.absolute = kAbsolute.Get(token);
    }
    operand.nonUniform = translator.IsShaderModel51() && kNonUniform.Get(token);
    // Float2Dot8 is passed over, so such an operand keeps the default precision, as does every
    // operand when the flag is off.
    if (translator.HasFlag(TranslationFlag::MinPrecision) && kMinPrecision.Get(token) != MinPrecision::Float2Dot8) {
        operand.minPrecision = kMinPrecision.Get(token);
    }
}

// A single double takes both of its words, as the four-component form holds two doubles in four words; reading one
// would leave half its bits in the stream for the next operand.
unsigned ImmediateWordCount(const DxbcOperand& operand) {
    switch (operand.componentCount) {
    case ComponentCount::One: return operand.Is(OperandType::Immediate64) ? 2 : 1;
    case ComponentCount::Four: return 4;
    default: return 0;
    }
}

// Every level of nesting takes a token, so the length of an instruction bounds the recursion.
void DecodeIndex(DxbcOperand::Index& index, DxbcTranslator& translator, Opcode opcode, DxbcTokenReader& tokens) {
    // The purely immediate forms return from the switch; the two forms with a register break out
    // of it to decode that register. Where there is both an immediate and a register, the
    // immediate comes first in the stream.
    switch (index.representation) {
    case IndexRepresentation::Immediate32: index.immediate = tokens.Read(); return;
    case IndexRepresentation::Immediate64:
        index.immediate = tokens.Read();
        index.immediateHigh = tokens.Read();
        return;
    case IndexRepresentation::Immediate32PlusRelative: index.immediate = tokens.Read(); break;
    case IndexRepresentation::Relative: break;
    // The field has three bits: a 64-bit immediate plus a register, or a reserved value, is refused rather than
    // taken for a 32-bit immediate and the rest of the instruction misread.
    default: return translator.Fail(TranslateStatus::Unsupported);
    }
    // The nested operand lives on the heap, owned by its index, because a record cannot contain
    // itself. If the allocation fails, the index looks like a plain immediate, and only the
    // recorded failure tells the difference.
    index.relative = New<DxbcOperand>();
    if (!index.relative) {
        return translator.Fail(TranslateStatus::OutOfMemory);
    }
    index.relative->Decode(translator, opcode, tokens);
}

// Makes a constant buffer of an older model a range of one buffer.
void WidenToRange(DxbcOperand& operand, bool isDeclaration) {
    operand.dimension = 3;
    // The second index moves to the third place together with any register it owns, and the new
    // second index has none. A read with indexes {2, 5} becomes {2, 0, 5}; a declaration with {2,
    // 16} becomes {2, 1, 16}.
    operand.indexes[2] = std::exchange(operand.indexes[1], {.immediate = isDeclaration ? 1u : 0u});
}

bool IndexNeedsBrackets(const DxbcOperand& operand, unsigned i, bool isShaderModel51) {
    // A first index that identifies the register follows its name directly, as in r3 or the x0 of
    // x0[5]. A two-dimensional input has no such identifier, so both of its indexes are bracketed,
    // as in v[2][0].
    const bool startsWithId = operand.dimension == 1 || operand.Is(OperandType::IndexableTemp) ||
                              (operand.IsBindable() && (!operand.Is(OperandType::Uav) || isShaderModel51));
    return i > 0 || !startsWithId || operand.IsIndexRelative(i);
}

void PrintIndexes(DxbcText& text, const DxbcOperand& operand, const DxbcTranslator& translator, Opcode opcode) {
    for (unsigned i = 0; i < operand.dimension; ++i) {
        const DxbcOperand::Index& index = operand.indexes[i];
        const bool bracketed = IndexNeedsBrackets(operand, i, translator.IsShaderModel51());
        text << (bracketed ? "[" : "");
        if (!index.relative) {
            text << std::to_string(Join64(index.immediate, index.immediateHigh));
        } else {
            // The register is printed before the offset, although the offset was read first, and a
            // zero offset is dropped: r1.x + 4, but plain r1.x.
            index.relative->Print(text, translator, opcode);
            if (index.immediate != 0) {
                text << " + " << index.immediate;
            }
        }
        text << (bracketed ? "]" : "");
    }
}

void PrintImmediates(DxbcText& text, const DxbcOperand& operand) {
    const auto words = std::span(operand.immediates).first(ImmediateWordCount(operand));
    text << '(';
    if (operand.Is(OperandType::Immediate32)) {
        PrintImmediateValues(text, words, operand.typeClass);
    } else {
        // A 64-bit immediate has 0, 2 or 4 words, low word first in each pair, so words[i + 1]
        // stays inside the span.
        for (size_t i = 0; i < words.size(); i += 2) {
            text << (i > 0 ? ", " : "") << std::bit_cast<double>(Join64(words[i], words[i + 1]));
        }
    }
    text << ')';
}

void PrintSelection(DxbcText& text, const DxbcOperand& operand) {
    switch (operand.selectionMode) {
    case SelectionMode::Mask: PrintComponents(text << (operand.mask != 0 ? "." : ""), operand.mask); break;
    // PrintComponents takes a set of components, so a component number is shifted into a set of
    // one: y is 1 and gives 0b0010.
    case SelectionMode::SelectOne: PrintComponents(text << '.', 1u << operand.Selector(0)); break;
    case SelectionMode::Swizzle:
        text << '.';
        // The positions are printed one at a time because a single mask would lose order and
        // repetition: yyxw as a mask would be just xyw.
        for (unsigned position = 0; position < 4; ++position) {
            PrintComponents(text, 1u << operand.Selector(position));
        }
        break;
    }
}

}  // namespace

void DxbcOperand::Decode(DxbcTranslator& translator, Opcode opcode, DxbcTokenReader& tokens) {
    const bool declaresConstantBuffer = opcode == Opcode::DclConstantBuffer;
    const uint32_t token = tokens.Read();
    type = operand_token::kType.Get(token);
    componentCount = operand_token::kComponentCount.Get(token);
    dimension = operand_token::kIndexCount.Get(token);
    if (componentCount == ComponentCount::Four) {
        DecodeSelection(*this, token);
        // A constant buffer declaration hides a full mask and an identity swizzle. The field of
        // the unused mode is zero, which equals neither constant, so each comparison can only
        // matter in its own mode.
        showSelection = !declaresConstantBuffer || (mask != kMaskAll && swizzle != kIdentitySwizzle);
    }
    if (kExtended.Get(token)) {
        DecodeModifiers(*this, translator, tokens.Read());
    }
    if (IsImmediate()) {
        for (unsigned i = 0; i < ImmediateWordCount(*this); ++i) {
            immediates[i] = tokens.Read();
        }
    }
    for (unsigned i = 0; i < dimension; ++i) {
        // The form of each index comes from the operand token read at the start; only the index
        // values are in the stream here.
        indexes[i].representation = operand_token::Representation(token, i);
        DecodeIndex(indexes[i], translator, opcode, tokens);
    }

    // The first output of a vertex shader is commonly its position, which needs all its bits.
    if (translator.IsProgramType(ProgramType::Vertex) && Is(OperandType::Output) && ImmediateIndex(0) == 0) {
        // This overrides what DecodeModifiers may have stored. It has to follow the index loop,
        // since before it the first index of every output still reads as zero.
        minPrecision = MinPrecision::Default;
    }
    // Model 5.1 operands are left alone, as they come with the range layout already. This runs
    // after the index loop because it moves decoded indexes.
    if (translator.UsesRangeBinding() && Is(OperandType::ConstantBuffer) && !translator.IsShaderModel51()) {
        WidenToRange(*this, declaresConstantBuffer);
    }
}

void DxbcOperand::Print(DxbcText& text, const DxbcTranslator& translator, Opcode opcode) const {
    const std::string_view bar = absolute ? "|" : "";
    text << (negate ? "-" : "") << bar << type;
    if (IsImmediate()) {
        PrintImmediates(text, *this);
    } else if (translator.IsShaderModel51() && IsRangeDeclarationOpcode(opcode)) {
        text << ImmediateIndex(0) << '[' << ImmediateIndex(1) << ':' << ImmediateIndex(2) << ']';
    } else {
        PrintIndexes(text, *this, translator, opcode);
    }
    if (showSelection) {
        PrintSelection(text, *this);
    }
    text << bar << (nonUniform ? "non-uniform" : "");
}

bool DxbcOperand::IsHeldIn32Bits() const {
    // A half operand in a constant buffer is still stored as 32 bits, while a half temp is not.
    // Without half precision, it is temps and 32-bit immediates that count.
    return IsHalf() ? Is(OperandType::ConstantBuffer) || Is(OperandType::ImmediateConstantBuffer)
                    : Is(OperandType::Immediate32) || Is(OperandType::Temp);
}

bool DxbcOperand::IsPerVertexType() const {
    return Is(OperandType::Input) || Is(OperandType::InputControlPoint) || Is(OperandType::OutputControlPoint);
}

bool DxbcOperand::IsBindable() const {
    return Is(OperandType::Sampler) || Is(OperandType::Resource) || Is(OperandType::ConstantBuffer) ||
           Is(OperandType::Uav);
}

uint32_t DxbcOperand::WriteMask() const {
    // The mask is filled only in mask mode, so a four-component operand that was decoded with a
    // swizzle yields 0 here.
    switch (componentCount) {
    case ComponentCount::Four: return mask;
    case ComponentCount::Many: return kMaskAll;
    default: return kMaskX;
    }
}

}  // namespace yub
