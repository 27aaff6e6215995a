/*
 * Turns a pixel shader's layout into the client's output and completes its colour exports. Each
 * export may have a patch: a place in the code and a variant of the export sequence for every
 * colour format. Patches are kept by export number, and exportTargets_ maps that number to a
 * colour target. Build reports them by target, then writes the variants for the client's current
 * formats into the code.
 */
#include "compiler/core/compiler.h"
#include "compiler/lower/layout/interface_tables.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// Bit c for channel c.
uint32_t ChannelsOf(ColourExportFormat format) {
    switch (format) {
    case ColourExportFormat::None: return 0b0000;
    case ColourExportFormat::Red32: return 0b0001;
    case ColourExportFormat::RedGreen32: return 0b0011;
    case ColourExportFormat::RedAlpha32: return 0b1001;
    default: return 0b1111;
    }
}

void FillWithNops(ScColourPatches& patches) {
    for (ColourExportPatch& patch : patches.targets) {
        for (auto& variant : patch.variants) {
            variant.fill(McIsa::NopWord());
        }
    }
}

}  // namespace

PixelRegLayout::PixelRegLayout(ScCompiler& compiler) : ShaderRegLayout(compiler) {
    depthControl.allowReZ = compiler.IsFlagOn(Option::AllowReZ);
    colourPatches.variantWords = compiler.GetHwInfo().ExportSequenceWords();
    // Every variant starts as no-ops, so words that a shorter sequence leaves unset do nothing
    // when the full variantWords are copied into the code.
    FillWithNops(colourPatches);
    FillWithNops(secondColourPatches);
    for (uint32_t number = 0; number < kColourTargetCount; ++number) {
        exportTargets_[number] = number;
    }
}

void PixelRegLayout::NoteExportTarget(uint32_t exportNumber, uint32_t target) {
    // ByTarget and PatchCode index with the stored targets unchecked, so nothing out of range may
    // get into the map. An export that is never noted keeps its own number as its target.
    if (exportNumber >= kColourTargetCount || target >= kColourTargetCount) {
        compiler_.Abort(ScStatus::InvalidProgram);
    }
    exportTargets_[exportNumber] = target;
}

uint32_t PixelRegLayout::TargetOfExport(uint32_t exportNumber) const {
    return exportNumber < kColourTargetCount ? exportTargets_[exportNumber] : exportNumber;
}

ScColourPatches PixelRegLayout::ByTarget(const ScColourPatches& patches) const {
    ScColourPatches byTarget;
    byTarget.variantWords = patches.variantWords;
    FillWithNops(byTarget);
    for (uint32_t number = 0; number < kColourTargetCount; ++number) {
        // A negative codeWord means that the export has no patch. Skipping it keeps it from
        // overwriting the target's entry: if export 0 goes to target 2, entry 2 gets its patch. Of
        // two patched exports to one target, the higher number stays.
        if (patches.targets[number].codeWord >= 0) {
            byTarget.targets[exportTargets_[number]] = patches.targets[number];
        }
    }
    return byTarget;
}

uint32_t PixelRegLayout::RegistersBelow(uint32_t valueIndex) const {
    // Only values that are loaded take up registers: if value 0 takes two dwords, value 1 is not
    // loaded and value 2 takes one, then value 3 starts at register 3.
    uint32_t count = 0;
    for (uint32_t i = 0; i < valueIndex; ++i) {
        count += Loads(PixelValue{i}) ? DwordsOf(PixelValue{i}) : 0;
    }
    return count;
}

// The depth goes in x, the stencil in y and the coverage in z.
ColourExportFormat PixelRegLayout::DepthExportFormat() const {
    // Channels have fixed places, so the last one needed decides the format. A stencil without a
    // depth still takes two channels, and coverage alone takes the full format; hence the tests
    // run from the widest down.
    if (depthControl.exportsCoverage) {
        return ColourExportFormat::All32;
    }
    if (depthControl.exportsStencilValue || depthControl.exportsStencilOp) {
        return ColourExportFormat::RedGreen32;
    }
    return depthControl.exportsDepth ? ColourExportFormat::Red32 : ColourExportFormat::None;
}

void PixelRegLayout::Build(ScCompileOutput& out) {
    ShaderRegLayout::Build(out);
    out.programWord = PackPixelProgramWord(Resources(), loadsWaveInfo, LdsUnits());

    ScPixelOutput& pixel = out.pixel;
    const uint32_t inputCount = maxInputIndex + 1;
    pixel.inputEnableWord = inputEnableMask_;
    pixel.runsPerSample = runsPerSample;
    pixel.barycentricControlWord = static_cast<uint32_t>(positionLocation);
    // With parameters in memory, the count only tells whether there are any inputs: 7 is reported
    // as 1, and 0 stays 0.
    pixel.inputControlWord = PackInputControlWord({
        .inputCount = compiler_.Target().ParametersInMemory() ? std::min(inputCount, 1u) : inputCount,
        .generatesParam = generatesPrimitiveCoord,
        .extraInput = fogInput,
    });
    pixel.depthControlWord = PackDepthControlWord(depthControl);
    pixel.depthExportFormatWord = PackDepthExportFormatWord(static_cast<uint32_t>(DepthExportFormat()));
    pixel.colourChannelMask = ColourChannelMask();
    pixel.colourPatches = ByTarget(colourPatches);
    pixel.secondColourPatches = ByTarget(secondColourPatches);

    // These take the patches by export number, not the reordered ones, because PatchCode maps
    // numbers to targets itself. The code is changed in place, where the base's Build has already
    // pointed out.code.
    PatchCode(colourPatches);
    PatchCode(secondColourPatches);
    BuildPixelInputTable(compiler_, inputs, pixel);
}

ColourExportFormat PixelRegLayout::TargetFormat(uint32_t target) const {
    const ColourExportFormat format = compiler_.ClientHwInfo().colourExportFormats[target];
    // The format comes from the client and selects a variant in PatchCode, so it must be below the
    // number of formats.
    if (static_cast<uint32_t>(format) >= kColourExportFormatCount) {
        compiler_.Abort(ScStatus::InvalidProgram);
    }
    return format;
}

uint32_t PixelRegLayout::ColourChannelMask() const {
    std::array<uint32_t, kColourTargetCount> channels{};
    for (uint32_t target = 0; target < kColourTargetCount; ++target) {
        // A target outside the mask gets no channels, and its format is not even looked at, so an
        // invalid one there does not abort the compile.
        channels[target] = (colourTargetMask >> target) & 1 ? ChannelsOf(TargetFormat(target)) : 0;
    }
    return PackColourExportFormatWord(channels);
}

void PixelRegLayout::PatchCode(const ScColourPatches& patches) {
    for (uint32_t number = 0; number < kColourTargetCount; ++number) {
        const ColourExportPatch& patch = patches.targets[number];
        // The whole variant must fit: at word 98 with 4 words, the code needs at least 102. The
        // sign is tested first, since the cast would turn a negative value into a huge one.
        if (patch.codeWord >= 0 && static_cast<uint32_t>(patch.codeWord) + patches.variantWords <= code.size()) {
            const auto& variant = patch.variants[static_cast<uint32_t>(TargetFormat(exportTargets_[number]))];
            std::copy_n(variant.begin(), patches.variantWords, code.begin() + patch.codeWord);
        }
    }
}

}  // namespace yub::sc
