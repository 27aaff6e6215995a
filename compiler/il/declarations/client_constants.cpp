/*
 * Hands the client's known constants on in two steps: first as typed values for the reader, later
 * as literals for the constant registers. Bools and ints are numbered by their position in the
 * list, while each float carries its own register number.
 */
#include "compiler/il/declarations/client_constants.h"

#include "compiler/il/declarations/literals.h"
#include "compiler/il/translator.h"
#include "compiler/include/compile_input.h"

namespace yub::sc {

void LoadClientConstants(IlTranslator& t) {
    const ScKnownConstants& known = t.compiler.KnownConstants();
    IlConstants& constants = t.reader.Constants();
    for (int32_t number = 0; uint32_t value : known.bools) {
        constants.AddBoolConst(number++, value != 0);
    }
    for (int32_t number = 0; const auto& values : known.ints) {
        constants.AddIntConst(number++, values);
    }
    for (const ScFloatConstant& constant : known.floats) {
        constants.AddFloatConst(constant.number, constant.value);
    }
}

void DefineClientConstants(IlTranslator& t) {
    const ScKnownConstants& known = t.compiler.KnownConstants();
    // Taken by reference because the one-element span points at the list's entry. The raw word is
    // passed on, not reduced to true or false.
    for (int32_t number = 0; const uint32_t& value : known.bools) {
        DefineLiteral(t, IlRegType::ConstBool, number++, {&value, 1}, false);
    }
    for (int32_t number = 0; const auto& values : known.ints) {
        DefineLiteral(t, IlRegType::ConstInt, number++, values, false);
    }
    for (const ScFloatConstant& constant : known.floats) {
        DefineLiteral(t, IlRegType::ConstFloat, constant.number, constant.value, false);
    }
}

}  // namespace yub::sc
