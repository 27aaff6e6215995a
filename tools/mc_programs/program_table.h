#pragma once

#include <array>
#include <string>

#include "driver/formats/shaders/builtin_programs.h"

namespace yub::mc_programs {

// The C++ text of builtin_program_words.inc for the sets of the three code sets, in the order of BuiltInCodeSet.
std::string CarriedTableText(const std::array<const iop::shaders::ProgramSet*, iop::shaders::kBuiltInCodeSets>& sets);

}  // namespace yub::mc_programs
