/*
 * Names opcodes through a switch whose cases are generated from the opcode list.
 */
#include "compiler/include/il/opcode.h"

namespace yub::sc {

std::string_view IlOpName(IlOp op) {
    switch (op) {
#define IL_OP(name, ...) \
    case IlOp::name:     \
        return #name;
#include "compiler/include/il/opcodes.inc"
#undef IL_OP
    }
    // Gaps in the numbering end up here.
    return {};
}

}  // namespace yub::sc
