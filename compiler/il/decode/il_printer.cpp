/*
 * Renders IL token words as text, from a whole program down to a single operand. The program
 * printer writes a header line and hands the remaining words to the instruction loop, which
 * decodes and prints one instruction at a time and stops at the first that fails. Sources and
 * destinations are both brought into the form of two address records, so that one formatter serves
 * them. No state is kept between calls.
 */
#include "compiler/il/decode/il_printer.h"

#include <charconv>
#include <string_view>

#include "compiler/il/decode/il_decoder.h"
#include "compiler/include/il/program_header.h"

namespace yub::sc {

namespace {

// Indexed by the numeric value of the register type, so the order must follow that enumeration. An
// empty entry makes TypeName fall back to the number.
constexpr std::string_view kRegisterNames[kIlRegTypeCount] = {
    "b",
    "c",
    "i",
    "a",
    "r",
    "vertex",
    "system",
    "attribute",
    "barycentric",
    "primitiveId",
    "quadId",
    "pixelInput",
    "vertexOutput",
    "pointSize",
    "position",
    "interpolant",
    "fog",
    "texCoord",
    "primaryColor",
    "secondaryColor",
    "spriteCoord",
    "face",
    "windowPosition",
    "primitiveCoord",
    "primitiveType",
    "color",
    "depth",
    "stencil",
    "",
    "",
    "x",
    "cb",
    "l",
    "v",
    "o",
    "icb",
    "outputCoverage",
    "persistent",
    "global",
    "cbRange",
    "sharedTemp",
    "threadIdInGroup",
    "threadIdInGroupFlat",
    "threadId",
    "threadIdFlat",
    "groupId",
    "groupIdFlat",
    "memory",
    "inputPoint",
    "patchConstant",
    "domainLocation",
    "outputPoint",
    "outputPointId",
    "instanceId",
    "this",
    "edgeFlag",
    "depthLessEqual",
    "depthGreaterEqual",
    "inputCoverage",
    "timer",
    "lineStipple",
    "",
    "",
    "image",
    "sampler",
    "buffer",
    "imageUav",
    "bufferUav",
};

// Indexed by the value of a component select. The question marks keep 6 and 7 within the string.
constexpr std::string_view kSelectLetters = "xyzw01??";

// Eight digits hold any 32-bit value in base 16. to_chars writes no terminator, so the string ends
// at the pointer it returns.
std::string Hex(uint32_t value) {
    char digits[8];
    return "0x" + std::string(digits, std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr);
}

// Small numbers are mostly counts, large ones bit patterns.
std::string WordText(uint32_t value) {
    // 65535 prints in decimal, 65536 as 0x10000.
    return value < 0x10000 ? std::to_string(value) : Hex(value);
}

void AppendListed(std::string& list, const std::string& item) {
    // An empty list takes no separator, so an instruction without a destination starts directly
    // with its first source.
    list += (list.empty() ? "" : ", ") + item;
}

std::string WordsText(std::span<const uint32_t> words) {
    std::string text;
    for (uint32_t word : words) {
        AppendListed(text, WordText(word));
    }
    return text;
}

std::string TypeName(IlRegType type) {
    const unsigned index = ToUnderlying(type);
    const bool named = index < kIlRegTypeCount && !kRegisterNames[index].empty();
    // The underscore keeps the type apart from the register number that callers append: register 3
    // of the unnamed type 28 reads type28_3.
    return named ? std::string(kRegisterNames[index]) : "type" + std::to_string(index) + "_";
}

std::string RegisterText(IlToken token) {
    return TypeName(token.GetRegType()) + std::to_string(token.GetRegNumber());
}

std::string IndexRegisterText(IlAddressMode mode, IlToken index) {
    using namespace il::index_token;
    // In relative mode the index is a register operand of its own, and its first select names the
    // component. In the other modes one word packs a loop counter flag, an address register number
    // and a component.
    if (mode == IlAddressMode::Relative) {
        return RegisterText(index) + '.' + kSelectLetters[ToUnderlying(index.Select(0))];
    }
    const uint32_t word = *index.Words();
    if (kIsLoopCounter.Get(word)) {
        return "loop";
    }
    return "a" + std::to_string(kRegister.Get(word)) + '.' + kSelectLetters[kComponent.Get(word)];
}

// Empty when the dimension has neither an index nor an offset.
std::string IndexText(const IlAddressRecord& dimension) {
    std::string text = dimension.index ? IndexRegisterText(dimension.token.AddressMode(), dimension.index) : "";
    if (dimension.token.HasOffset()) {
        // An offset that is present prints even when it is zero, and a negative one keeps its sign
        // after the plus, as in [r3.x + -4].
        text += (text.empty() ? "" : " + ") + std::to_string(dimension.offset);
    }
    return text.empty() ? text : '[' + text + ']';
}

std::string AddressText(const std::array<IlAddressRecord, 2>& dimensions) {
    const IlToken token = dimensions[0].token;
    // A per-vertex register with two dimensions has no number after its name. Each dimension gets
    // brackets instead, and one with neither index nor offset shows the number held in its record,
    // so plain numbers 2 and 1 give [2][1].
    const bool perVertex = dimensions[1].token && IsPerVertex(token.GetRegType());
    std::string text = perVertex ? TypeName(token.GetRegType()) : RegisterText(token);
    for (const IlAddressRecord& dimension : dimensions) {
        if (dimension.token) {
            const std::string index = IndexText(dimension);
            text += perVertex && index.empty() ? '[' + std::to_string(dimension.offset) + ']' : index;
        }
    }
    return text;
}

// Modifiers that have no notation of their own.
std::string OtherModifiersText(uint32_t bits) {
    return bits != 0 ? '{' + Hex(bits) + '}' : "";
}

std::string SrcText(IlToken src) {
    using namespace il::src_modifier;
    std::string text = AddressText(src.DecodeAddress());
    // A sign shared by all components goes in front of the operand. Signs that differ go before
    // the single letters, which forces the swizzle out even when it is the identity: negating only
    // y of r0 gives r0.x-yzw.
    const bool mixedSigns = src.AnyNegate() && !src.NegatesAll();
    if ((src.SrcModifier() & kSelectMask) != kIdentity || mixedSigns) {
        text += '.';
        for (unsigned component = 0; component < 4; ++component) {
            text += mixedSigns && src.Negates(component) ? "-" : "";
            text += kSelectLetters[ToUnderlying(src.Select(component))];
        }
    }
    // Selects, signs and the absolute value are already visible, so only the remaining bits are
    // printed raw.
    text += OtherModifiersText(src.SrcModifier() & ~(kSelectMask | kNegateAll | kAbs.kMask));
    return (src.NegatesAll() ? "-" : "") + (src.ModAbs() ? '|' + text + '|' : text);
}

// A destination's second dimension is a bare token that comes before its index.
std::array<IlAddressRecord, 2> DstAddress(IlToken dst) {
    // The register number stands in as the offset until an explicit offset word replaces it;
    // AddressText prints it for per-vertex registers.
    std::array<IlAddressRecord, 2> dimensions{{{dst, {}, dst.GetRegNumber()}}};
    uint32_t* next = dst.AddressWords();
    if (dst.HasSecondDimension() && IsPerVertex(dst.GetRegType())) {
        dimensions[1] = {IlToken(next), {}, static_cast<int32_t>(il::operand::kNumber.Get(*next))};
        ++next;
    }
    if (dst.AddressMode() == IlAddressMode::Indexed) {
        dimensions[0].index = IlToken(next++);
    } else if (dst.AddressMode() == IlAddressMode::Relative) {
        const IlToken index = dimensions[0].index = IlToken(next);
        // A relative index can have an offset word of its own. It must be skipped, or it would be
        // taken for the destination's offset, which comes last.
        next = index.AddressWords() + index.HasOffset();
    }
    if (dst.HasOffset()) {
        dimensions[0].offset = static_cast<int32_t>(*next);
    }
    return dimensions;
}

std::string DstText(IlToken dst) {
    using namespace il::dst_modifier;
    std::string text = AddressText(DstAddress(dst));
    if (kWriteModes.Get(dst.DstModifier()) != kWriteAll) {
        text += '.';
        for (unsigned component = 0; component < 4; ++component) {
            // Indexed by the write mode: 0 leaves the component alone, 1 writes it, 2 and 3 write
            // the constants. Modes 1, 1, 0, 2 read .xy_0.
            const char letters[] = {'_', kSelectLetters[component], '0', '1'};
            text += letters[ToUnderlying(dst.WriteMode(component))];
        }
    }
    text += OtherModifiersText(dst.DstModifier() & ~(kWriteModes.kMask | kSaturate.kMask));
    return dst.Saturates() ? "sat(" + text + ')' : text;
}

std::string CommentText(std::span<const uint32_t> words) {
    const std::string_view text(reinterpret_cast<const char*>(words.data()), words.size_bytes());
    // The text ends at the first zero byte. Without one, find returns npos and substr takes all
    // the words, never reading beyond them.
    return '"' + std::string(text.substr(0, text.find('\0'))) + '"';
}

std::string ArgumentsText(IlInst& inst) {
    // A comment's inline data is characters, so it is quoted here rather than listed as numbers
    // below.
    if (inst.Op() == IlOp::Comment) {
        return CommentText(inst.InlineData());
    }
    std::string text = inst.Dst() ? DstText(inst.Dst()) : "";
    for (unsigned index = 0; index < inst.SrcCount(); ++index) {
        AppendListed(text, SrcText(inst.Src(index)));
    }
    for (uint32_t word : inst.TrailingWords()) {
        AppendListed(text, WordText(word));
    }
    return inst.InlineData().empty() ? text : text + " [" + WordsText(inst.InlineData()) + ']';
}

std::string FailureText(IlDecodeResult result, const IlInst& inst) {
    // Expects a failed result: whatever is neither truncated nor unknown reads as overlong.
    const char* reason = result == IlDecodeResult::Truncated       ? "truncated"
                         : result == IlDecodeResult::UnknownOpcode ? "unknown"
                                                                   : "overlong";
    return std::string("<") + reason + " instruction " + Hex(inst.Token()) + ">\n";
}

}  // namespace

std::string IlInstToText(IlInst inst) {
    std::string text(IlOpName(inst.Op()));
    // The shift drops the bits below the control field, so the printed value counts from that
    // field's first bit.
    if (const uint32_t controlBits = inst.Token() >> il::inst::kControl.kFirst) {
        text += '(' + Hex(controlBits) + ')';
    }
    if (!inst.ControlWords().empty()) {
        text += " {" + WordsText(inst.ControlWords()) + '}';
    }
    const std::string arguments = ArgumentsText(inst);
    return arguments.empty() ? text : text + ' ' + arguments;
}

std::string IlInstructionsToText(std::span<const uint32_t> words) {
    std::string text;
    IlInst inst;
    while (!words.empty()) {
        // DecodeInst has to move `words` past the instruction, since nothing else here shortens
        // the span. After a failure the lines already printed are kept and the rest of the words
        // are left out.
        if (const IlDecodeResult result = DecodeInst(words, inst); result != IlDecodeResult::Ok) {
            return text + FailureText(result, inst);
        }
        text += IlInstToText(inst) + '\n';
    }
    return text;
}

std::string IlProgramToText(std::span<const uint32_t> program) {
    // This check must precede the read of the version word and the subspan, which need a complete
    // header.
    if (program.size() < kIlHeaderWords) {
        return "<truncated header>\n";
    }
    constexpr std::string_view kStageNames[kShaderStageCount] = {"vertex",  "pixel", "geometry",
                                                                 "compute", "hull",  "domain"};
    const uint32_t version = program[1];
    const uint32_t stage = il::version::kShaderType.Get(version);
    // A stage number outside the table prints as unknown, and the instructions still follow.
    return std::string(stage < kShaderStageCount ? kStageNames[stage] : "unknown") + " shader, IL " +
           std::to_string(il::version::kMajor.Get(version)) + '.' + std::to_string(il::version::kMinor.Get(version)) +
           '\n' + IlInstructionsToText(program.subspan(kIlHeaderWords));
}

}  // namespace yub::sc
