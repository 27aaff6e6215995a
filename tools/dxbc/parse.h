#pragma once

// What the parts of the assembler share.

#include "tools/dxbc/program.h"
#include "tools/dxbc/scanner.h"

namespace yub::dxbc {

enum class OperandRole { Source, Destination, Declared };

Operand ParseOperand(Scanner& scanner, OperandRole role);
ResourceDimension ParseDimension(Scanner& scanner);
// "(float,float,float,float)" as four 4-bit fields.
uint32_t ParseReturnTypes(Scanner& scanner);

// What follows the mnemonic of a declaration or of an immediate constant buffer.
void ParseDeclaration(Scanner& scanner, bool hasRanges, Instruction& instruction);

}  // namespace yub::dxbc
