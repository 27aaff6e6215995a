// The built-in programs as the driver carries them: for each code set one pool of words, and for each program the
// ranges of the pool that hold its code and its output-patch rows. Rows past a program's last written one are zero.

#include "driver/formats/shaders/builtin_programs.h"

#include <algorithm>

namespace yub::iop::shaders {
namespace {

struct CarriedProgram {
    uint32_t firstWord = 0;
    uint32_t wordCount = 0;  // 0 for a program that is not written.
    uint32_t resourceWord = 0;
    std::array<uint32_t, kMaxColourTargets> patchOffsets{};
    uint32_t firstPatchWord = 0;
    uint32_t patchWordCount = 0;
};

struct CarriedSet {
    uint32_t patchLength = 0;
    std::span<const uint32_t> words;
    std::span<const CarriedProgram> vertex;
    std::span<const CarriedProgram> pixel;
    std::span<const CarriedProgram> compute;
};

#include "driver/formats/shaders/builtin_program_words.inc"

static_assert(std::size(kCarriedSets) == kBuiltInCodeSets);

// A range that does not fit leaves the program unbuilt: its operations then answer that they are not supported.
void Unpack(const CarriedSet& carried, std::span<const CarriedProgram> programs, std::span<ProgramCode> out) {
    for (size_t i = 0; i < std::min(programs.size(), out.size()); ++i) {
        const CarriedProgram& p = programs[i];
        ProgramCode& code = out[i];
        const bool fits = p.wordCount <= code.words.size() && p.patchWordCount <= code.patchRows.size() &&
                          p.firstWord + p.wordCount <= carried.words.size() &&
                          p.firstPatchWord + p.patchWordCount <= carried.words.size();
        if (p.wordCount == 0 || !fits) {
            continue;
        }
        std::copy_n(carried.words.begin() + p.firstWord, p.wordCount, code.words.begin());
        std::copy_n(carried.words.begin() + p.firstPatchWord, p.patchWordCount, code.patchRows.begin());
        code.wordCount = p.wordCount;
        code.resourceWord = p.resourceWord;
        code.patchOffsets = p.patchOffsets;
    }
}

struct UnpackedSet {
    explicit UnpackedSet(BuiltInCodeSet which) {
        const CarriedSet& carried = kCarriedSets[static_cast<uint32_t>(which)];
        set.patchLength = carried.patchLength;
        Unpack(carried, carried.vertex, set.vertex);
        Unpack(carried, carried.pixel, set.pixel);
        Unpack(carried, carried.compute, set.compute);
    }
    ProgramSet set;
};

}  // namespace

const ProgramSet& BuiltInPrograms(BuiltInCodeSet which) {
    switch (which) {
    case BuiltInCodeSet::Widest: {
        static const UnpackedSet widest(BuiltInCodeSet::Widest);
        return widest.set;
    }
    case BuiltInCodeSet::WideField: {
        static const UnpackedSet wideField(BuiltInCodeSet::WideField);
        return wideField.set;
    }
    case BuiltInCodeSet::Default: break;
    }
    static const UnpackedSet rest(BuiltInCodeSet::Default);
    return rest.set;
}

}  // namespace yub::iop::shaders
