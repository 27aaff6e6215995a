// Decoded DXBC operands as IL destination and source tokens, and the precise prefix.

#include <optional>

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "driver/shaderxlate/il_codes.h"

namespace yub {

using dxbc::IndexRepresentation;
using dxbc::OperandType;
using sc::IlOp;
using sc::IlRegType;
namespace operand = sc::il::operand;
namespace dst_modifier = sc::il::dst_modifier;
namespace src_modifier = sc::il::src_modifier;

namespace {

// These bits of a register token announce the tokens that follow it, so each bit and the matching
// append have to stay in step. The order after the register token is the modifier, then the source
// of a relative index, then the offset. A bit set without its token makes the next token be read
// as something else.
constexpr uint32_t kHasModifier = operand::kHasModifier(true);
constexpr uint32_t kRelative = operand::kAddressMode(sc::IlAddressMode::Relative);
constexpr uint32_t kSecondDimension = operand::kHasSecondDimension(true);
constexpr uint32_t kHasOffset = operand::kHasOffset(true);

// DXBC's source modifiers, as the IL's negate and absolute-value bits.
constexpr uint32_t SourceModifierOf(uint32_t modifier) {
    // Both bits may be set: a modifier of 3 gives the negate and the absolute-value bits together.
    // The result has no selector bits, so EmitSource can OR it into the swizzle word.
    constexpr uint32_t kNegate = 1;
    constexpr uint32_t kAbsolute = 2;
    return (modifier & kNegate ? src_modifier::kNegateAll : 0) | (modifier & kAbsolute ? src_modifier::kAbs(true) : 0);
}

uint32_t Token(IlRegType type, uint32_t number, uint32_t flags = 0) {
    return operand::Token(type, number) | flags;
}

// Registers that the IL addresses as [vertex][register], and constant buffers picked by a register.
bool WritesEveryIndex(const DxbcOperandRecord& operand) {
    // A constant buffer with an immediate slot is left to EmitLastIndex: cb3[7] becomes register 3
    // with an offset token of 7. Once a register picks the slot, each index needs a token of its
    // own.
    return operand.Is(OperandType::Input) || operand.Is(OperandType::InputControlPoint) ||
           operand.Is(OperandType::OutputControlPoint) ||
           (operand.Is(OperandType::ConstantBuffer) && operand.IsRelative(0));
}

}  // namespace

// A failure does not stop the caller, which goes on appending tokens with type None. The
// translation is given up later through failed_. Asking for the type has a side effect too: naming
// the coverage mask sets the program's CoverageInput flag.
IlRegType DeviceDxbcTranslator::IlRegisterType(OperandType type) {
    const IlRegType il = ToIl(type);
    if (type == OperandType::InputCoverageMask) {
        info_->Set(ProgramFlag::CoverageInput);
    }
    // An operand that has no IL register cannot be written.
    if (il == IlRegType::None) {
        Fail();
    }
    return il;
}

// Each selector takes four bits, x lowest. The swizzle .wzyx has the selectors 3, 2, 1, 0 and
// gives 0x0123, while .xyzw gives 0x3210. A selector outside 0 to 3 becomes 0 and cannot spill
// into the neighbouring fields.
uint32_t DeviceDxbcTranslator::SwizzleWord(const DxbcOperandRecord& operand) {
    uint32_t word = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const uint32_t selector = operand.selectors[i];
        word |= (selector >= 1 && selector <= 3 ? selector : 0) << 4 * i;
    }
    return word;
}

uint32_t DeviceDxbcTranslator::ReplicateSelector(uint32_t component) {
    return src_modifier::Replicate(static_cast<sc::IlSelect>(component & 3));
}

// Neither number nor type is masked. A number of 0x10000 or more would run into the type field.
// IlToken(5, 2, true, false) gives 0x08020005.
uint32_t DeviceDxbcTranslator::IlToken(uint32_t number, uint32_t type, bool immediate, bool high) {
    return number | type << 16 | (immediate ? 1u << 27 : 0) | uint32_t{high} << 31;
}

// `all` is for helper instructions that write a whole temp, whatever the instruction's own mask
// is. A precise mask of 0b0010 then widens to 0b1111, but an empty mask stays empty, so nothing
// becomes precise that was not marked so.
uint32_t DeviceDxbcTranslator::PreciseMaskFor(bool all) const {
    const uint32_t mask = dxbc::opcode_token::kPreciseMask.Get(instruction_.token);
    return all && mask != 0 ? 0b1111 : mask;
}

// The token is a prefix, so this call comes directly before the append of the instruction it
// applies to. An instruction that expands to several IL instructions needs the call before each of
// them.
void DeviceDxbcTranslator::EmitPreciseToken(uint32_t mask) {
    if (mask == 0) {
        return;
    }
    if (options_.precisionPolicy != DeviceTranslatorOptions::PrecisionPolicy::NoPrecise) {
        AppendToken(sc::il::inst::Token(IlOp::Precise) | sc::il::precise::kComponents(mask));
    }
    // Set even when the policy has dropped the token: the flag records that a precise mask was
    // met, not that the stream holds a prefix.
    preciseTokenWritten_ = true;
}

// Writes just the register number of the index, with no component, type check or offset. The index
// must therefore be relative to a plain temp.
void DeviceDxbcTranslator::EmitIndexTemp(const DxbcOperandRecord& operand, unsigned index) {
    AppendToken(Token(IlRegType::Temp, operand.indices[index].relativeNumber));
}

// A full write takes one token, any other write two. The length of the operand thus depends on
// writeModes, and kHasModifier tells the two forms apart.
void DeviceDxbcTranslator::EmitTempDestination(uint32_t temp, uint32_t writeModes) {
    if (writeModes == dst_modifier::kWriteAll) {
        return AppendToken(Token(IlRegType::Temp, temp));
    }
    AppendToken(Token(IlRegType::Temp, temp, kHasModifier));
    AppendToken(writeModes);
}

void DeviceDxbcTranslator::EmitTempSource(uint32_t temp, uint32_t selectors) {
    if (selectors == src_modifier::kIdentity) {
        return AppendToken(Token(IlRegType::Temp, temp));
    }
    AppendToken(Token(IlRegType::Temp, temp, kHasModifier));
    AppendToken(selectors);
}

// The register of a relative index, with its component in every select.
void DeviceDxbcTranslator::EmitRelativeSource(const DxbcOperandRecord::Index& index, IndexRepresentation) {
    // An index held in an indexable temp has two parts: the array goes into the register number
    // and the element into an offset token after the modifier. For x2[3].y that is register 2, the
    // replicated y, then 3.
    const bool element = index.relativeType == OperandType::IndexableTemp;
    AppendToken(
        Token(IlRegisterType(index.relativeType), index.relativeNumber, kHasModifier | (element ? kHasOffset : 0)));
    AppendToken(ReplicateSelector(index.relativeComponent));
    if (element) {
        AppendToken(index.relativeSecondIndex);
    }
}

// The limit is exclusive: with a limit of 4, register 3 passes and 4 fails. A failure returns 0,
// so a caller that uses the result as an array subscript, as EmitDestination does with
// outputModifiers_, stays in range while the failure is pending.
uint32_t DeviceDxbcTranslator::RegisterNumber(const DxbcOperandRecord& operand, uint32_t limit) {
    const uint32_t number = operand.indices[0].immediate;
    if (number >= limit || (operand.indexDimension > 0 && operand.IsRelative(0))) {
        Fail();
        return 0;
    }
    return number;
}

// An operand of one or two dimensions by its last index: an immediate one (with an offset token for a second
// dimension or a remapped debug slot) or a relative one, whose index source and offset follow. `modifier` is the
// modifier token, none when the operand takes the plain form. True when the index is relative.
bool DeviceDxbcTranslator::EmitLastIndex(DxbcOperandRecord& op, IlRegType type, uint32_t number,
                                         std::optional<uint32_t> modifier, uint32_t slot, bool remapped) {
    const uint32_t dimension = op.indexDimension;
    const uint32_t withModifier = modifier ? kHasModifier : 0;
    const unsigned i = dimension == 2 ? 1 : 0;
    if (!op.IsRelative(i)) {
        // One offset token covers both cases. When a two-dimensional operand is also remapped, the
        // debug slot takes the place of its own second index.
        const bool offset = dimension == 2 || remapped;
        AppendToken(Token(type, number, withModifier | (offset ? kHasOffset : 0)));
        if (modifier) {
            AppendToken(*modifier);
        }
        if (remapped) {
            AppendToken(slot);
        } else if (dimension == 2) {
            AppendToken(op.indices[1].immediate);
        }
        return false;
    }
    const bool plusOffset = op.representations[i] == IndexRepresentation::Immediate32PlusRelative;
    // With one dimension the immediate part of the index is the base, and it goes into the offset
    // token, so the register number has to be 0 or the base would count twice. An output o[r0.x +
    // 4] gives number 0, the source r0.x, then 4. With two dimensions the number still names the
    // array.
    AppendToken(Token(type, dimension == 1 ? 0 : number, kRelative | withModifier | (plusOffset ? kHasOffset : 0)));
    if (modifier) {
        AppendToken(*modifier);
    }
    DebugLoadIndexTemp(op, i);
    EmitRelativeSource(op.indices[i], op.representations[i]);
    if (plusOffset) {
        AppendToken(op.indices[i].immediate);
    }
    return true;
}

// Works out the write mask, settles which register is really written, then picks the token form by
// dimension. `noDebug` writes the register itself instead of its debug replacement.
void DeviceDxbcTranslator::EmitDestination(DxbcOperandRecord& op, bool saturate, bool noDebug) {
    uint32_t fields = 0;
    if (!op.Is(OperandType::Immediate32) && !op.Is(OperandType::Immediate64)) {
        fields = op.HasFourComponents() && op.selectionMode == dxbc::SelectionMode::Mask
                     ? dst_modifier::WriteMask(op.mask)
                 : op.componentCount == dxbc::ComponentCount::One ? dst_modifier::WriteMask(1)
                                                                  : 0;
    }
    // Saturation is part of the comparison, so an .xyzw write with saturate is not full and keeps
    // its modifier token.
    const uint32_t modifier = fields | dst_modifier::kSaturate(saturate);
    const bool full = modifier == dst_modifier::kWriteAll;
    const uint32_t dimension = op.indexDimension;
    IlRegType type{};
    uint32_t number = dimension > 0 ? op.indices[0].immediate : 0;

    // The declaration is excluded because it has to name the real output register, not its shadow.
    if (IsPixel() && op.Is(OperandType::Output) && instruction_.opcode != dxbc::Opcode::DclOutput) {
        // Pixel outputs are written to their shadow temps and copied at the exit.
        const uint32_t output = RegisterNumber(op, kMaxOutputs);
        // Collects the union of the masks written so far, without the saturate bit: writes to
        // o0.xy and then o0.z leave xyz.
        outputModifiers_[output] |= fields;
        number = kOutputShadowBase + output;
        type = IlRegType::Temp;
    } else {
        type = IlRegisterType(op.type);
    }
    // Checked after the shadow mapping, so the shadow numbers are covered as well.
    if (number > operand::kNumber.kMax || dimension > 2) {
        Fail();
        return;
    }
    uint32_t slot = 0;
    bool remapped = false;
    if (!noDebug) {
        DebugRemap(op, type, number, slot, remapped);
    }
    const uint32_t withModifier = full ? 0 : kHasModifier;

    if (WritesEveryIndex(op) && dimension == 2) {
        if (op.IsRelative(0) || op.IsRelative(1)) {
            Fail();  // a relatively addressed vertex cannot be written
            return;
        }
        AppendToken(Token(type, number, kSecondDimension | withModifier));
        if (!full) {
            AppendToken(modifier);
        }
        AppendToken(Token(type, op.indices[1].immediate, withModifier));
        return;
    }
    if (dimension == 0) {
        AppendToken(Token(type, number, withModifier));
        if (!full) {
            AppendToken(modifier);
        }
        return;
    }
    const bool relative =
        EmitLastIndex(op, type, number, full ? std::nullopt : std::optional(modifier), slot, remapped);
    // A relative write is left out because its register is not known here. The lookup keeps a temp
    // that is written again from being added twice, and shadow temps lie at kOutputShadowBase and
    // above.
    if (!relative && noDebug && options_.debugTemps && type == IlRegType::Temp && number < kOutputShadowBase &&
        !FindDebugRegister(type, number, slot)) {
        AddDebugRegister(type, number, slot);
    }
}

// An immediate is read as a literal register: its number comes from op.literal, and its dimension
// counts as 0 whatever the operand says.
void DeviceDxbcTranslator::EmitSource(DxbcOperandRecord& op) {
    const bool immediate = op.Is(OperandType::Immediate32) || op.Is(OperandType::Immediate64);
    IlRegType type = immediate ? IlRegType::Literal : IlRegisterType(op.type);
    const uint32_t dimension = immediate ? 0 : op.indexDimension;
    uint32_t number = immediate ? op.literal : dimension > 0 ? op.indices[0].immediate : 0;
    // Coverage is read from a temp. The type lookup above still has to run first, since it sets
    // the program's coverage flag.
    if (type == IlRegType::InputCoverage) {
        type = IlRegType::Temp;
        number = coverageTemp_;
    }
    uint32_t modifier = op.IsSwizzled() ? SwizzleWord(op) : src_modifier::kIdentity;
    modifier |= SourceModifierOf(op.modifier);
    const bool identity = modifier == src_modifier::kIdentity;
    if (number > operand::kNumber.kMax || dimension > 2) {
        Fail();
        return;
    }
    uint32_t slot = 0;
    bool remapped = false;
    DebugRemap(op, type, number, slot, remapped);
    const uint32_t withModifier = identity ? 0 : kHasModifier;

    if (dimension == 0) {
        if (remapped) {
            // The modifier is written here even when it is the identity, so a remapped operand
            // without an index is always three tokens.
            AppendToken(Token(type, number, kHasModifier | kHasOffset));
            AppendToken(modifier);
            AppendToken(slot);
        } else {
            AppendToken(Token(type, number, withModifier));
            if (!identity) {
                AppendToken(modifier);
            }
        }
        return;
    }
    if (WritesEveryIndex(op)) {
        for (unsigned i = 0; i < dimension; ++i) {
            const bool first = i == 0;
            // The second-dimension bit and the modifier belong to the first index. All tokens of
            // that index, with its relative source and offset, precede the token of the second.
            // For v[2][3] the numbers are 2, then 3.
            const uint32_t flags = (dimension == 2 && first ? kSecondDimension : 0) | (first ? withModifier : 0);
            const DxbcOperandRecord::Index& index = op.indices[i];
            if (!op.IsRelative(i)) {
                AppendToken(Token(type, index.immediate, flags));
            } else {
                const bool plusOffset = op.representations[i] == IndexRepresentation::Immediate32PlusRelative;
                AppendToken(Token(type, index.immediate, flags | kRelative | (plusOffset ? kHasOffset : 0)));
            }
            if (first && !identity) {
                AppendToken(modifier);
            }
            if (op.IsRelative(i)) {
                DebugLoadIndexTemp(op, i);
                EmitRelativeSource(index, op.representations[i]);
                if (op.representations[i] == IndexRepresentation::Immediate32PlusRelative) {
                    AppendToken(index.immediate);
                }
            }
        }
        return;
    }
    // The result is ignored because a read adds no debug register.
    EmitLastIndex(op, type, number, identity ? std::nullopt : std::optional(modifier), slot, remapped);
}

}  // namespace yub
