#include "tools/dxbc/program.h"

#include <algorithm>
#include <string>

namespace yub::dxbc {
namespace {

constexpr OpcodeInfo kOpcodes[] = {
#define DXBC_OPCODE(name, value, mnemonic, destinations, sources) {Opcode::name, mnemonic, destinations, sources},
#include "driver/shaderxlate/dxbc/opcodes.def"
#undef DXBC_OPCODE
};

constexpr uint32_t kVectorBytes = 16;

// Fills in what is particular to the kind of declaration; false if it declares no resource.
bool DescribeShape(const Instruction& instruction, bool hasRanges, ResourceDeclaration& resource) {
    const auto& words = instruction.words;
    switch (instruction.Op()) {
    case Opcode::DclSampler: return true;
    case Opcode::DclConstantBuffer:
        resource.size = kVectorBytes * (hasRanges ? words.at(0) : instruction.operands[0].indices.at(1).offset);
        return true;
    case Opcode::DclResource:
    case Opcode::DclUavTyped:
        resource.dimension = opcode_token::kResourceDimension.Get(instruction.token);
        resource.returnType = ReturnTypeOf(words.at(0), 0);
        return true;
    case Opcode::DclTgsmRaw: resource.size = words.at(0); [[fallthrough]];
    case Opcode::DclResourceRaw:
    case Opcode::DclUavRaw: resource.dimension = ResourceDimension::RawBuffer; return true;
    case Opcode::DclTgsmStructured: resource.size = words.at(0) * words.at(1); [[fallthrough]];
    case Opcode::DclResourceStructured:
    case Opcode::DclUavStructured:
        resource.dimension = ResourceDimension::StructuredBuffer;
        resource.stride = words.at(0);
        return true;
    default: return false;
    }
}

}  // namespace

std::span<const OpcodeInfo> AllOpcodes() {
    return kOpcodes;
}

const OpcodeInfo& InfoOf(Opcode opcode) {
    const OpcodeInfo* info = std::ranges::lower_bound(kOpcodes, opcode, {}, &OpcodeInfo::opcode);
    if (info == std::end(kOpcodes) || info->opcode != opcode) {
        throw Error("unknown opcode " + std::to_string(ToUnderlying(opcode)));
    }
    return *info;
}

std::array<int32_t, 3> Instruction::TexelOffsets() const {
    using namespace extended_opcode_token;
    for (uint32_t extension : extensions) {
        if (kType.Get(extension) == ExtendedOpcodeType::SampleControls) {
            return {kOffsetU.Get(extension), kOffsetV.Get(extension), kOffsetW.Get(extension)};
        }
    }
    return {};
}

const Instruction* Program::Find(Opcode opcode) const {
    auto found = std::ranges::find(instructions, opcode, &Instruction::Op);
    return found == instructions.end() ? nullptr : &*found;
}

// A declaration short of the indices or words of its kind throws an Error.
std::vector<ResourceDeclaration> DeclaredResources(const Program& program) try {
    std::vector<ResourceDeclaration> resources;
    for (const Instruction& instruction : program.instructions) {
        ResourceDeclaration resource{.instruction = &instruction};
        if (!DescribeShape(instruction, program.HasRanges(), resource)) {
            continue;
        }
        const Operand& operand = instruction.operands[0];
        resource.type = operand.type;
        resource.id = resource.firstRegister = resource.lastRegister = operand.indices.at(0).offset;
        if (program.HasRanges() && operand.type != OperandType::SharedMemory) {
            resource.firstRegister = operand.indices.at(1).offset;
            resource.lastRegister = operand.indices.at(2).offset;
            resource.space = instruction.words.at(instruction.words.size() - 1);
        }
        resources.push_back(resource);
    }
    return resources;
} catch (const std::out_of_range&) {
    throw Error("a resource declaration lacks an index or a word of its kind");
}

}  // namespace yub::dxbc
