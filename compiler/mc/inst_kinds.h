#pragma once

// The classes of all kinds of machine instruction.

#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/pseudo.h"
#include "compiler/mc/inst/scalar.h"
#include "compiler/mc/inst/vector_alu.h"
