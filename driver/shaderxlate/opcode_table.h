#pragma once

#include <cstdint>
#include <string_view>

#include "compiler/include/il/opcode.h"
#include "driver/core/heap.h"
#include "driver/shaderxlate/dxbc/tokens.h"
#include "driver/shaderxlate/text.h"

namespace yub {

class DxbcInstruction;
class DxbcTranslator;

// Makes an instruction of one class; null when there is no memory.
using DxbcInstructionFactory = UniquePtr<DxbcInstruction>(DxbcTranslator& owner, dxbc::Opcode opcode);

DxbcInstructionFactory CreateAluInstruction;
DxbcInstructionFactory CreateAtomicInstruction;
DxbcInstructionFactory CreateConditionalInstruction;
DxbcInstructionFactory CreateCustomDataInstruction;
DxbcInstructionFactory CreateDeclInstruction;
DxbcInstructionFactory CreateDoubleInstruction;
DxbcInstructionFactory CreateResourceInstruction;
DxbcInstructionFactory CreateSpecialInstruction;
DxbcInstructionFactory CreateSyncInstruction;

struct DxbcOpcodeInfo {
    unsigned OperandCount() const { return static_cast<unsigned>(operands.size()); }
    DxbcTypeClass TypeClassOf(unsigned operand) const;

    DxbcInstructionFactory* factory = nullptr;  // none for an opcode that has no translation
    std::string_view operands;                  // a letter each: f for a float, i for an integer, - for neither
    sc::IlOp ilOp = sc::IlOp::None;             // where one IL opcode does the work
    std::string_view name;
};

// Answers for any number.
const DxbcOpcodeInfo& DxbcOpcodeInfoOf(dxbc::Opcode opcode);

bool DxbcOpcodeAllowsSaturate(dxbc::Opcode opcode);
bool DxbcOpcodeHasPreciseMask(dxbc::Opcode opcode);
// The declaration of a sampler, resource, constant buffer or UAV.
bool IsRangeDeclarationOpcode(dxbc::Opcode opcode);

}  // namespace yub
