/*
 * Supplies fixed bindings and options for translator tests, and turns translated shaders into text
 * that a test can compare. The overloads that take assembly text assemble it and pass the tokens
 * on to their twins. Disassemble is built on TranslateToText: it has the translator add comments
 * and picks the shader's text out of the printed IL. DecodesCleanly takes finished program words,
 * header included.
 */
#include "tests/support/shaderxlate/translation.h"

#include "compiler/il/decode/il_decoder.h"
#include "compiler/il/decode/il_printer.h"
#include "compiler/include/il/program_header.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {

const BindingTable& SampleBindingTable() {
    static const BindingTable table = [] {
        BindingTable table{.vertexBuffers = {.lastSlot = 31, .ilNumber = 2}};
        // The loop below adds a range that covers register 15 too, so two entries match it and
        // this one stands first.
        table.samplers.entries[table.samplers.count++] = {.firstRegister = 15,
                                                          .lastRegister = 15,
                                                          .samplerWords = {1, 2, 3, 4},
                                                          .flags = kVisibleToAllStages | BindingFlag::KeepsNumber};
        for (BindingSubTable* part : {&table.resources, &table.uavs, &table.constantBuffers, &table.samplers}) {
            part->entries[part->count++] = {.lastRegister = 15, .ilNumber = 3, .flags = kVisibleToAllStages};
            part->entries[part->count++] = {
                .firstRegister = 16, .lastRegister = 115, .space = 1, .ilNumber = 4, .flags = kVisibleToAllStages};
        }
        return table;
    }();
    return table;
}

InputLayout SampleInputLayout() {
    static constexpr auto kElements = [] {
        std::array<InputElement, 16> elements;
        for (uint32_t reg = 0; reg < elements.size(); ++reg) {
            // Four 32-bit floats take 16 bytes, so register 3 starts at byte 48 and register 15,
            // the last, at byte 240.
            elements[reg] = {.inputRegister = reg, .offset = 16 * reg, .format = VertexFormat::R32G32B32A32Float};
        }
        return elements;
    }();
    return kElements;
}

TranslationOptions SampleOptions(FlagSet<TranslationFlag> flags) {
    return {.flags = flags, .inputLayout = SampleInputLayout(), .bindingTable = &SampleBindingTable()};
}

std::string TranslateToText(std::string_view assembly, const TranslationOptions& options) {
    return TranslateToText(dxbc::Assemble(assembly), options);
}

std::string TranslateToText(std::span<const uint32_t> tokens, const TranslationOptions& options) {
    IlProgram program;
    if (const TranslateStatus status = TranslateDxbcToIl(tokens, options, program); status != TranslateStatus::Ok) {
        return "status " + std::to_string(ToUnderlying(status));
    }
    // The printer gets instructions only: the header is cut from the front and the end token, one
    // word, from the back.
    return sc::IlInstructionsToText({program.words.begin() + sc::kIlHeaderWords, program.words.end() - 1});
}

std::string Disassemble(std::string_view assembly, TranslationOptions options) {
    return Disassemble(dxbc::Assemble(assembly), options);
}

std::string Disassemble(std::span<const uint32_t> tokens, TranslationOptions options) {
    // The options are a copy, so the caller's flags stay as they were.
    options.flags.Set(TranslationFlag::Comments);
    const std::string il = TranslateToText(tokens, options);
    // This has to match how the IL printer writes a comment instruction; if it doesn't, the search
    // finds nothing and the whole IL is returned.
    constexpr std::string_view kOpening = "Comment \"// ";
    std::string text;
    for (size_t start = il.find(kOpening); start != std::string::npos; start = il.find(kOpening, start)) {
        start += kOpening.size();
        text += il.substr(start, il.find('"', start) - start) + '\n';
    }
    // A failed translation has no comments, so its "status <number>" passes through to the caller.
    return text.empty() ? il : text;
}

// The program must be at least as long as the header. DecodeInst moves `words` past each
// instruction it reads, so an End with words left after it gives false, as does a decoding that
// fails before any End.
bool DecodesCleanly(std::span<const uint32_t> program) {
    sc::IlInst inst;
    for (auto words = program.subspan(sc::kIlHeaderWords); sc::DecodeInst(words, inst) == sc::IlDecodeResult::Ok;) {
        if (inst.Op() == sc::IlOp::End) {
            return words.empty();
        }
    }
    return false;
}

}  // namespace yub::test
