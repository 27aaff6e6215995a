// Writes the built-in programs of every code set, checks each of them, and writes their words as the C++ file that
// the driver includes: builtin_programs OUTPUT. A program that fails its check fails the run, and nothing is written.

#include <fstream>
#include <iostream>
#include <memory>

#include "tools/mc_programs/builtin_programs.h"
#include "tools/mc_programs/program_check.h"
#include "tools/mc_programs/program_table.h"

int main(int argc, char** argv) {
    using namespace yub;
    using namespace yub::iop::shaders;
    if (argc != 2) {
        std::cerr << "usage: builtin_programs OUTPUT\n";
        return 2;
    }
    std::array<std::unique_ptr<ProgramSet>, kBuiltInCodeSets> sets;
    std::array<const ProgramSet*, kBuiltInCodeSets> written{};
    bool sound = true;
    for (uint32_t i = 0; i < kBuiltInCodeSets; ++i) {
        const sc::McGeneration generation = mc_programs::GenerationOf(static_cast<BuiltInCodeSet>(i));
        sets[i] = std::make_unique<ProgramSet>();
        mc_programs::WriteBuiltInPrograms(*sets[i], generation);
        written[i] = sets[i].get();
        const std::string faults = mc_programs::CheckProgramSet(*sets[i], generation);
        if (!faults.empty()) {
            std::cerr << "builtin_programs: the programs of generation " << static_cast<uint32_t>(generation)
                      << " fail their check:\n"
                      << faults;
            sound = false;
        }
    }
    if (!sound) {
        return 1;
    }
    const std::string text = mc_programs::CarriedTableText(written);
    if (!std::ofstream(argv[1]).write(text.data(), static_cast<std::streamsize>(text.size())).flush()) {
        std::cerr << "builtin_programs: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
