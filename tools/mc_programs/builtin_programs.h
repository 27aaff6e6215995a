#pragma once

// The built-in programs of the driver's internal operations, written over the instruction encoder for the generation
// of each chip variant. builtin_programs writes their words into the table the driver carries, after the check of
// program_check.h has passed every one of them.

#include "compiler/mc/isa/generation.h"
#include "driver/formats/shaders/builtin_programs.h"

namespace yub::mc_programs {

// The generation whose code a chip variant runs.
sc::McGeneration GenerationOf(iop::shaders::BuiltInCodeSet set);

// Writes every program of `generation` into `set`, which starts empty. A program that outgrows its room or that the
// encoder refuses is left unbuilt. The set is too large for the stack of every caller.
void WriteBuiltInPrograms(iop::shaders::ProgramSet& set, sc::McGeneration generation);

}  // namespace yub::mc_programs
