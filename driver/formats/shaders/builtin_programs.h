#pragma once

// The machine code of the built-in programs for each of the three chip variants. tools/builtin_programs writes the
// programs over the instruction encoder, checks every one of them and writes their words into
// builtin_program_words.inc; a test checks the carried words against what the tool writes.

#include <array>
#include <cstdint>
#include <span>

#include "driver/formats/program_ids.h"

namespace yub::iop::shaders {

constexpr uint32_t kMaxProgramWords = 320;
constexpr uint32_t kMaxColourTargets = 3;
constexpr uint32_t kExportFormatCodes = 10;
constexpr uint32_t kMaxPatchWords = 6;
constexpr uint32_t kPatchNop = 0x7E000000;

// One assembled program. A size of 0 means the program is not written: its entry carries no code, and the
// operations that need it answer that they are not supported.
struct ProgramCode {
    std::array<uint32_t, kMaxProgramWords> words{};
    uint32_t wordCount = 0;
    uint32_t resourceWord = 0;  // The stage's first resource word: register counts and float mode.
    // Pixel programs: the dword offset of each target's output sequence, and the rows of the output-patch table,
    // target t's row for format code k at (t x 10 + k) x patch length.
    std::array<uint32_t, kMaxColourTargets> patchOffsets{};
    std::array<uint32_t, kMaxColourTargets * kExportFormatCodes * kMaxPatchWords> patchRows{};

    bool Built() const { return wordCount != 0; }
    std::span<const uint32_t> Code() const { return {words.data(), wordCount}; }
};

struct ProgramSet {
    uint32_t patchLength = 0;
    std::array<ProgramCode, static_cast<uint32_t>(VertexProgramId::None)> vertex;
    std::array<ProgramCode, static_cast<uint32_t>(PixelProgramId::None)> pixel;
    std::array<ProgramCode, static_cast<uint32_t>(ComputeProgramId::None)> compute;

    ProgramCode& Of(VertexProgramId program) { return vertex[static_cast<uint32_t>(program)]; }
    ProgramCode& Of(PixelProgramId program) { return pixel[static_cast<uint32_t>(program)]; }
    ProgramCode& Of(ComputeProgramId program) { return compute[static_cast<uint32_t>(program)]; }
};

// The code sets of the chip variants: the widest chips, the chips with the wide micro-tile field, and the rest. Each
// is written for a generation of its chips.
enum class BuiltInCodeSet : uint32_t { Widest, WideField, Default };
constexpr uint32_t kBuiltInCodeSets = 3;

// The programs of one code set, unpacked from the carried table on the first call and kept for the life of the
// process.
const ProgramSet& BuiltInPrograms(BuiltInCodeSet set);

}  // namespace yub::iop::shaders
