/*
 * Completes the export instructions after the code has been laid out. The last exports get their
 * done bit, and for pixel shaders the place of each colour sequence is recorded so that a variant
 * for another format can be patched in. If exports are scheduled and the colour sequences are
 * adjacent, they are regrouped into all conversions followed by all sends, with a patch list for
 * each. The done bit goes into the variants before that step, which copies words from them.
 */
#include "compiler/emit/steps.h"
#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {
namespace {

// The export takes the last words of each colour variant; the words before it convert the value.
constexpr uint32_t kExportWords = 2;
// The variant that the code holds until another is patched in.
constexpr uint32_t kEncodedVariant = ToUnderlying(ColourExportFormat::Float16);

// Whether `b` comes before `a` in the code.
bool ExportPosAfter(const CodePosition& a, const CodePosition& b) {
    return b.word < a.word;
}

// The sequences in code order, if they are several and lie back to back in the block of target 0; otherwise none.
ArenaVector<uint32_t> AdjacentTargets(const McAssembler& assembler, uint32_t stride) {
    const auto& colours = assembler.exports.colours;
    ArenaVector<uint32_t> targets(assembler.compiler.GetPassArena());
    for (uint32_t target = 0; target < kColourTargetCount; ++target) {
        if (colours[target]) {
            if (colours[target].block != colours[0].block) {
                return {};
            }
            targets.PushBack(target);
        }
    }
    // The sequences may stand in another order than their target numbers, and the distance check
    // needs the first and last in the code.
    std::ranges::stable_sort(targets, [&](uint32_t a, uint32_t b) { return ExportPosAfter(colours[b], colours[a]); });
    // Sequences do not overlap, so the total distance proves that there are no gaps: three of 6
    // words must have their first and last starts 12 words apart.
    if (targets.Size() < 2 ||
        colours[targets.Back()].word - colours[targets.Front()].word != (targets.Size() - 1) * stride) {
        return {};
    }
    return targets;
}

// Moves all conversions ahead of the exports, which then become patches of their own.
void GatherColourExports(const McAssembler& assembler, ScColourPatches& conversions, ScColourPatches& sends) {
    // The stride is the full length of a variant, so it must be read before variantWords is
    // shortened.
    const ArenaVector<uint32_t> targets = AdjacentTargets(assembler, conversions.variantWords);
    if (targets.Empty()) {
        return;
    }
    conversions.variantWords -= kExportWords;
    sends.variantWords = kExportWords;
    for (uint32_t target : targets) {
        for (uint32_t format = 0; format < kColourExportFormatCount; ++format) {
            // With variants of 6 words, variantWords is now 4 and the send is words 4 and 5. It is
            // copied out, then replaced by no-ops.
            uint32_t* send = &conversions.targets[target].variants[format][conversions.variantWords];
            std::copy_n(send, kExportWords, sends.targets[target].variants[format].begin());
            std::fill_n(send, kExportWords, McIsa::NopWord());
        }
    }
    // Two sequences of 6 words from word 10 become conversions at 10 and 14 and sends at 18 and
    // 20. They fill the same 12 words, so later code does not move.
    CodePosition position = assembler.exports.colours[targets.Front()];
    for (ScColourPatches* patches : {&conversions, &sends}) {
        for (uint32_t target : targets) {
            ColourExportPatch& patch = patches->targets[target];
            patch.codeWord = static_cast<int32_t>(position.InProgram());
            // The words come from the variant tables, not from the code, so overwriting a sequence
            // that has not been moved yet loses nothing.
            std::copy_n(patch.variants[kEncodedVariant].begin(), patches->variantWords, &position.Word());
            position.word += patches->variantWords;
        }
    }
}

}  // namespace

void FinishExports(McAssembler& assembler) {
    const ExportPositions& exports = assembler.exports;
    const McFormats& formats = assembler.encoder.Formats();
    const uint32_t doneBit = Low32(formats.exp.done(true));
    if (exports.lastPosition) {
        exports.lastPosition.Word() |= doneBit;
    }
    // Any colour export makes the depth export not the final one, and the bit then goes to the
    // last colour target instead.
    if (exports.lastDepth && !exports.lastColourTarget) {
        exports.lastDepth.Word() |= doneBit;
    }
    if (assembler.compiler.Stage() != ShaderStage::Pixel) {
        return;
    }
    auto& layout = assembler.layout.As<PixelRegLayout>();
    ScColourPatches& patches = layout.colourPatches;
    for (uint32_t target = 0; target < kColourTargetCount; ++target) {
        if (exports.colours[target]) {
            patches.targets[target].codeWord = static_cast<int32_t>(exports.colours[target].InProgram());
        }
    }
    if (!exports.lastColourTarget) {
        return;
    }
    // Any variant may end up in the code, so all of them get the bit. A variant without an export
    // instruction at that place is left unchanged.
    for (auto& variant : patches.targets[*exports.lastColourTarget].variants) {
        uint32_t& word = variant[patches.variantWords - kExportWords];
        word |= formats.EncodingOfWord(word) == McEncoding::Exp ? doneBit : 0;
    }
    if (assembler.compiler.IsFlagOn(Option::ScheduleExports)) {
        GatherColourExports(assembler, patches, layout.secondColourPatches);
    }
}

}  // namespace yub::sc
