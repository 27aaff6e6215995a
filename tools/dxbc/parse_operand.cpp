#include <array>
#include <bit>

#include "driver/shaderxlate/dxbc/register_names.h"
#include "tools/dxbc/parse.h"

namespace yub::dxbc {
namespace {

// In assembly text, a label and a constant begin with the same letter.
constexpr auto kSpellings = [] {
    auto spellings = std::to_array(kRegisterNames);
    spellings[static_cast<size_t>(OperandType::Immediate32)] = "l(";
    spellings[static_cast<size_t>(OperandType::Immediate64)] = "d(";
    spellings[static_cast<size_t>(OperandType::Label)] = "l";
    return spellings;
}();

OperandType ParseRegisterName(Scanner& scanner) {
    return scanner.Accept("vcp") ? OperandType::InputControlPoint
                                 : static_cast<OperandType>(scanner.OneOf(std::span(kSpellings)));
}

// What the HLSL compiler writes for a register that stands without a mask or a swizzle.
ComponentCount BareComponentCount(OperandType type, OperandRole role) {
    using enum OperandType;
    switch (type) {
    case Sampler:
    case Label:
    case Null:
    case Stream:
    case FunctionBody:
    case FunctionTable:
    case Interface: return ComponentCount::None;
    case Resource:
    case Uav:
    case SharedMemory: return role == OperandRole::Source ? ComponentCount::Four : ComponentCount::None;
    case OutputDepth:
    case OutputDepthGreaterEqual:
    case OutputDepthLessEqual:
    case OutputStencilRef:
    case InputCoverageMask:
    case InnerCoverage: return ComponentCount::One;
    case InputPrimitiveId:
    case OutputCoverageMask:
    case OutputControlPointId:
    case InputForkInstanceId:
    case InputJoinInstanceId:
    case InputThreadIdInGroupFlattened:
    case InputGsInstanceId: return role == OperandRole::Declared ? ComponentCount::None : ComponentCount::One;
    default: return ComponentCount::Four;
    }
}

void ParseImmediate(Scanner& scanner, Operand& operand) {
    std::vector<uint32_t>& words = operand.immediate;
    do {
        if (operand.type == OperandType::Immediate32) {
            words.push_back(scanner.Literal());
        } else {
            auto bits = std::bit_cast<uint64_t>(scanner.Real());
            scanner.Accept("l");
            words.insert(words.end(), {Low32(bits), High32(bits)});
        }
    } while (scanner.Accept(","));
    if (operand.type == OperandType::Immediate64 && words.size() == 2) {
        words = {words[0], words[1], words[0], words[1]};
    }
    if (words.size() != 1 && words.size() != 4) {
        scanner.Fail("a literal has one or four components");
    }
    scanner.Expect(")");
    operand.components = words.size() == 1 ? ComponentCount::One : ComponentCount::Four;
}

Index ParseIndex(Scanner& scanner) {
    Index index;
    do {
        if (scanner.AtDigit() || scanner.LooksAt("-")) {
            index.offset += scanner.Signed();
        } else {
            index.relative = std::make_shared<Operand>(ParseOperand(scanner, OperandRole::Source));
        }
    } while (scanner.Accept("+"));
    return index;
}

void ParseIndices(Scanner& scanner, Operand& operand) {
    if (scanner.AtDigit()) {
        operand.indices.push_back({scanner.Unsigned()});
    }
    while (scanner.Accept("[")) {
        operand.indices.push_back(ParseIndex(scanner));
        if (scanner.Accept(":")) {
            operand.indices.push_back({scanner.Accept("*") ? UINT32_MAX : scanner.Unsigned()});
        }
        scanner.Expect("]");
    }
}

void ParseSelection(Scanner& scanner, OperandRole role, Operand& operand) {
    bool isSource = role == OperandRole::Source;
    if (!scanner.Accept(".")) {
        operand.components = BareComponentCount(operand.type, role);
        operand.selection = isSource ? SelectionMode::Swizzle : SelectionMode::Mask;
        operand.mask = operand.components == ComponentCount::Four ? 0xF : 1;
        return;
    }
    std::string_view letters = scanner.Letters();
    if (letters.empty() || letters.size() > 4 || letters.find_first_not_of("xyzw") != std::string_view::npos) {
        scanner.Fail("bad components");
    }
    uint32_t mask = 0;
    uint32_t swizzle = 0;
    for (size_t i = 0; i < 4; ++i) {
        size_t component = std::string_view("xyzw").find(letters[std::min(i, letters.size() - 1)]);
        mask |= 1 << component;
        swizzle |= component << (2 * i);
    }
    operand.components = ComponentCount::Four;
    if (isSource) {
        operand.selection = letters.size() == 1 ? SelectionMode::SelectOne : SelectionMode::Swizzle;
        operand.swizzle = swizzle;
    } else {
        operand.mask = mask;
    }
}

// "{nonuniform}", "{min16f}" or "{def32 as min16f}", where the first precision is the operand's own.
void ParseAnnotations(Scanner& scanner, Operand& operand) {
    auto precision = [&] {
        return static_cast<MinPrecision>(scanner.OneOf({"def32", "min16f", "min2_8f", "", "min16i", "min16u"}));
    };
    while (scanner.Accept("{")) {
        if (scanner.Accept("nonuniform")) {
            operand.nonUniform = true;
        } else {
            operand.precision = precision();
            if (scanner.Accept("as")) {
                precision();
            }
        }
        scanner.Expect("}");
    }
}

}  // namespace

Operand ParseOperand(Scanner& scanner, OperandRole role) {
    Operand operand;
    operand.negate = scanner.Accept("-");
    operand.absolute = scanner.Accept("|");
    operand.type = ParseRegisterName(scanner);
    if (operand.type == OperandType::Immediate32 || operand.type == OperandType::Immediate64) {
        ParseImmediate(scanner, operand);
    } else {
        ParseIndices(scanner, operand);
        ParseSelection(scanner, role, operand);
    }
    if (operand.absolute) {
        scanner.Expect("|");
    }
    ParseAnnotations(scanner, operand);
    return operand;
}

ResourceDimension ParseDimension(Scanner& scanner) {
    return static_cast<ResourceDimension>(scanner.OneOf(
        {"", "buffer", "texture1d", "texture2d", "texture2dms", "texture3d", "texturecube", "texture1darray",
         "texture2darray", "texture2dmsarray", "texturecubearray", "raw_buffer", "structured_buffer"}));
}

uint32_t ParseReturnTypes(Scanner& scanner) {
    uint32_t types = 0;
    for (unsigned component = 0; component < 4; ++component) {
        scanner.Expect(component == 0 ? "(" : ",");
        types |=
            scanner.OneOf({"", "unorm", "snorm", "sint", "uint", "float", "mixed", "double", "<continued>", "<unused>"})
            << (4 * component);
    }
    scanner.Expect(")");
    return types;
}

}  // namespace yub::dxbc
