/*
 * Decodes a sampling instruction into a resource number, sampler state, flags and an optional
 * dimension. The legacy opcodes take one path, which leaves the flags at zero; the others read a
 * run of optional control words, whose order decides which word means what.
 */
#include "compiler/il/sampling/sample_controls.h"

#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

std::array<uint8_t, 3> TexelOffsets(uint32_t word) {
    using namespace il::sample::offsets;
    return {static_cast<uint8_t>(kU.Get(word)), static_cast<uint8_t>(kV.Get(word)), static_cast<uint8_t>(kW.Get(word))};
}

// Codes 1 and 2 become modes 0 and 1; any other code leaves the choice to the sampler.
uint16_t FilterMode(uint32_t code) {
    constexpr uint16_t kFromSampler = 3;
    return code == 1 || code == 2 ? static_cast<uint16_t>(code - 1) : kFromSampler;
}

void ReadLegacyState(const IlInst& inst, ScSamplerState& sampler) {
    using namespace il::legacy_sample;
    sampler.relativeLod = !inst.Get(kAbsoluteLod);
    sampler.defaultLookup = !inst.Get(kOtherLookup);
    if (inst.HasFlagsWord()) {
        // The place of each of the word's filter codes among the sampler's modes.
        constexpr std::array<unsigned, kFilterCodeCount> kModeOfCode{0, 1, 5, 6, 2, 3};
        for (unsigned i = 0; i < kFilterCodeCount; ++i) {
            sampler.filterModes[kModeOfCode[i]] = FilterMode(FilterCode(inst.FlagsWord(), i));
        }
        sampler.fixedLodBias = static_cast<uint16_t>(kLodBias.Get(inst.FlagsWord()));
    }
    const std::span<const uint32_t> words = inst.ControlWords();
    if (inst.Get(il::inst::kHasSecondWord)) {
        // The flag serves as an index: the second word is word 1 after a flags word, and word 0
        // without one.
        sampler.texelOffsets = TexelOffsets(words[inst.Get(il::inst::kHasFlagsWord)]);
        if (inst.Op() == IlOp::LegacyLoad) {
            sampler.texelOffsets.back() = 0;
        }
    }
    // A load ignores only the third offset of the second word.
    if (inst.Get(kHasFurtherOffsets)) {
        // The last word replaces all three offsets, including a third one zeroed above for a load.
        sampler.texelOffsets = TexelOffsets(words.back());
    }
}

}  // namespace

SampleControls::SampleControls(const IlInst& inst, const IlSampleOpRow& row, const TargetRoot& target)
    : resource(target.GetRecordByte2(0, inst.Token())) {
    using namespace il::sample;
    // Only the legacy opcodes have no sampler field: their resource number names the sampler.
    const bool legacy = row.Has(SampleFlag::Legacy);
    sampler.samplerNumber = static_cast<int32_t>(target.GetRecordFieldByMode(legacy ? 0 : 1, inst.Token()));
    sampler.hasLodBias = row.Has(SampleFlag::Bias);
    if (legacy) {
        ReadLegacyState(inst, sampler);
        return;
    }

    // Set before the calls of Get, which read it.
    flags = inst.FlagsWord();
    sampler.controlHint = Get(il::sample::flags::kControlHint);
    sampler.neverMerged = Get(il::sample::flags::kNeverMerged);

    // Skips the flags word and the second word where present. The words after them have no tags,
    // so the tests below must keep this order, and each must step past its word. With a flags
    // word, offsets and a resource word, the offsets are word 1 and the resource is word 2.
    const uint32_t* word = inst.ControlWords().data() + inst.HasFlagsWord() + inst.Get(il::inst::kHasSecondWord);
    if (inst.HasIndexSource()) {
        dimension = il::memory::format::kDimension.Get(*word++);
    }
    if (inst.Get(kHasOffsets)) {
        sampler.texelOffsets = TexelOffsets(*word++);
    }
    // Replaces the number taken from the token, as the next word does for the sampler.
    if (Get(il::sample::flags::kHasResourceWord)) {
        resource = *word++;
    }
    if (Get(il::sample::flags::kHasSamplerWord)) {
        sampler.samplerNumber = static_cast<int32_t>(*word);
    }
}

}  // namespace yub::sc
