/*
 * Turns the built programs of each code set into C++ source text: one array of words per set,
 * three arrays of program rows that index into it, and a closing table that ties them together. A
 * SetText gathers one set completely in its constructor, filling pool and rows side by side, and
 * Write then prints the pool ahead of the rows. Offsets in the rows count from the start of that
 * set's own pool.
 */
#include "tools/mc_programs/program_table.h"

#include <algorithm>
#include <iomanip>
#include <span>
#include <sstream>
#include <vector>

namespace yub::mc_programs {
namespace {

using namespace iop::shaders;

// Indexed like the sets passed to CarriedTableText, and pasted into the emitted identifiers, so
// each must be valid within a C++ name.
constexpr const char* kSetNames[kBuiltInCodeSets] = {"Widest", "WideField", "Default"};
constexpr uint32_t kWordsPerLine = 8;

// One set's pool of words and the rows of its programs, as text.
class SetText {
public:
    SetText(const ProgramSet& set, const char* name) : name_(name) {
        Rows("Vertex", set.vertex);
        Rows("Pixel", set.pixel);
        Rows("Compute", set.compute);
    }

    void Write(std::ostream& out) const {
        out << "constexpr uint32_t k" << name_ << "Words[] = {";
        for (size_t i = 0; i < pool_.size(); ++i) {
            out << (i % kWordsPerLine == 0 ? "\n    " : " ") << "0x" << std::hex << std::setw(8) << std::setfill('0')
                << pool_[i] << std::dec << ",";
        }
        out << "\n};\n" << rows_.str();
    }

private:
    void Rows(const char* kind, std::span<const ProgramCode> programs) {
        rows_ << "constexpr CarriedProgram k" << name_ << kind << "[] = {\n";
        for (const ProgramCode& code : programs) {
            if (!code.Built()) {
                // An empty row keeps later programs at their index in the set.
                rows_ << "    {},\n";
                continue;
            }
            const uint32_t firstWord = Append(code.Code());
            // Rows past the last that holds a word other than zero are not carried.
            const auto lastRow =
                std::find_if(code.patchRows.rbegin(), code.patchRows.rend(), [](uint32_t word) { return word != 0; });
            // Counts up to and including the last nonzero word, so zeros in between stay: 5, 0, 7,
            // 0 gives 3, and all zeros give 0.
            const auto patchWords = static_cast<uint32_t>(code.patchRows.rend() - lastRow);
            const uint32_t firstPatchWord = Append(std::span(code.patchRows.data(), patchWords));
            rows_ << "    {" << firstWord << ", " << code.wordCount << ", 0x" << std::hex << std::setw(8)
                  << std::setfill('0') << code.resourceWord << std::dec << ", {" << code.patchOffsets[0] << ", "
                  << code.patchOffsets[1] << ", " << code.patchOffsets[2] << "}, " << firstPatchWord << ", "
                  << patchWords << "},\n";
        }
        rows_ << "};\n";
    }

    // Returns the pool index where the words begin; for an empty span that is the current pool
    // size.
    uint32_t Append(std::span<const uint32_t> words) {
        const auto first = static_cast<uint32_t>(pool_.size());
        pool_.insert(pool_.end(), words.begin(), words.end());
        return first;
    }

    const char* name_;
    std::vector<uint32_t> pool_;
    std::ostringstream rows_;
};

}  // namespace

std::string CarriedTableText(const std::array<const ProgramSet*, kBuiltInCodeSets>& sets) {
    std::ostringstream out;
    out << "// Written by tools/builtin_programs from the programs of tools/mc_programs, each of which has passed its "
           "check.\n";
    for (uint32_t i = 0; i < kBuiltInCodeSets; ++i) {
        // A fresh SetText for each set restarts its offsets at zero.
        SetText(*sets[i], kSetNames[i]).Write(out);
    }
    out << "constexpr CarriedSet kCarriedSets[] = {\n";
    for (uint32_t i = 0; i < kBuiltInCodeSets; ++i) {
        const std::string n = kSetNames[i];
        out << "    {" << sets[i]->patchLength << ", k" << n << "Words, k" << n << "Vertex, k" << n << "Pixel, k" << n
            << "Compute},\n";
    }
    out << "};\n";
    return out.str();
}

}  // namespace yub::mc_programs
