/*
 * Turns assembly text into a Program, reading the profile first and then one instruction per
 * statement. A mnemonic picks the opcode's entry, which decides whether the rest is parsed as a
 * declaration or as an operation with suffixes, extensions and operands. All the parse functions
 * advance one shared Scanner, so the order of their calls is the grammar.
 */
#include "tools/dxbc/assembler.h"

#include "tools/dxbc/parse.h"

namespace yub::dxbc {
namespace {

Program ParseProfile(Scanner& scanner) {
    scanner.NextStatement();
    Program program;
    // The position in the list becomes the enum's value, so the list must keep the order of
    // ProgramType. For cs_5_0 the position is 5 and the version 5.0.
    program.type = static_cast<ProgramType>(scanner.OneOf({"ps_", "vs_", "gs_", "hs_", "ds_", "cs_"}));
    program.major = scanner.Unsigned();
    scanner.Expect("_");
    program.minor = scanner.Unsigned();
    return program;
}

// One mnemonic can begin another, as ld begins ld_structured, so the whole table is searched and
// the longest match wins. Each try runs on a copy of the scanner; only the final Expect moves the
// real one.
const OpcodeInfo& ParseMnemonic(Scanner& scanner) {
    const OpcodeInfo* longest = nullptr;
    for (const OpcodeInfo& info : AllOpcodes()) {
        if ((!longest || info.mnemonic.size() > longest->mnemonic.size()) &&
            Scanner(scanner).AcceptSuffix(info.mnemonic)) {
            longest = &info;
        }
    }
    if (!longest) {
        scanner.Fail("unknown instruction");
    }
    scanner.Expect(longest->mnemonic);
    return *longest;
}

// The suffixes that set bits of the opcode token.
uint32_t ParseControlSuffixes(Scanner& scanner, Opcode opcode) {
    using namespace opcode_token;
    // Each suffix is tried once, in this order, so _g_t is taken whole while _t_g would leave _g
    // behind. _uint stands for different bits depending on the opcode.
    const std::pair<std::string_view, uint32_t> suffixes[] = {
        {"_sat", kSaturate(true)},
        {"_z", kTestNonZero(false)},
        {"_nz", kTestNonZero(true)},
        {"_rcpFloat", kResInfoReturnType(ResInfoReturnType::RcpFloat)},
        {"_uint", opcode == Opcode::ResInfo ? kResInfoReturnType(ResInfoReturnType::Uint) : kSampleInfoUint(true)},
        {"_uglobal", kSyncUavGlobal(true)},
        {"_ugroup", kSyncUavGroup(true)},
        {"_g", kSyncSharedMemory(true)},
        {"_t", kSyncThreads(true)},
    };
    uint32_t controls = 0;
    for (auto [suffix, bits] : suffixes) {
        controls |= scanner.AcceptSuffix(suffix) ? bits : 0;
    }
    return controls;
}

// As in "sample_aoffimmi_indexable(1,-2,0)(texture2d)(float,float,float,float)".
void ParseExtensions(Scanner& scanner, Instruction& instruction) {
    using namespace extended_opcode_token;
    // Both names come before the first parenthesis, so they are noted here and their arguments
    // read afterwards, offsets first.
    bool hasOffsets = scanner.AcceptSuffix("_aoffimmi");
    bool hasResourceType = scanner.AcceptSuffix("_indexable");
    if (hasOffsets) {
        auto offsetAfter = [&](std::string_view separator) {
            scanner.Expect(separator);
            return scanner.Signed();
        };
        // Braces evaluate their elements from left to right, which keeps the three reads in text
        // order. Separate function arguments would not promise that.
        std::array offsets{offsetAfter("("), offsetAfter(","), offsetAfter(",")};
        scanner.Expect(")");
        instruction.extensions.push_back(kType(ExtendedOpcodeType::SampleControls) | kOffsetU(offsets[0]) |
                                         kOffsetV(offsets[1]) | kOffsetW(offsets[2]));
    }
    if (hasResourceType) {
        scanner.Expect("(");
        uint32_t dimension = kType(ExtendedOpcodeType::ResourceDimension) | kDimension(ParseDimension(scanner));
        if (scanner.Accept(",")) {
            scanner.Expect("stride=");
            dimension |= kStride(scanner.Unsigned());
        }
        scanner.Expect(")");
        instruction.extensions.push_back(dimension);
        instruction.extensions.push_back(kType(ExtendedOpcodeType::ResourceReturnType) |
                                         kReturnTypes(ParseReturnTypes(scanner)));
    }
}

uint32_t ParsePreciseMask(Scanner& scanner) {
    if (!scanner.Accept("[precise")) {
        return 0;
    }
    // A bare [precise] covers all four components, while [precise(xz)] gives 1 | 4 = 5.
    uint32_t mask = 0xF;
    if (scanner.Accept("(")) {
        for (mask = 0; !scanner.Accept(")");) {
            mask |= 1 << scanner.OneOf({"x", "y", "z", "w"});
        }
    }
    scanner.Expect("]");
    return mask;
}

void ParseOperation(Scanner& scanner, const OpcodeInfo& info, Instruction& instruction) {
    instruction.token |= ParseControlSuffixes(scanner, info.opcode);
    ParseExtensions(scanner, instruction);
    // Control suffixes may stand on either side of the extensions, so they are read a second time
    // here.
    instruction.token |= ParseControlSuffixes(scanner, info.opcode);
    instruction.token |= opcode_token::kPreciseMask(ParsePreciseMask(scanner));
    for (unsigned i = 0; i < info.destinations + info.sources; ++i) {
        if (i > 0) {
            scanner.Expect(",");
        }
        OperandRole role = i < info.destinations ? OperandRole::Destination : OperandRole::Source;
        instruction.operands.push_back(ParseOperand(scanner, role));
    }
    // The text writes the call site as a third index. It moves into the instruction's words and
    // leaves the operand two indices, the form in which DecodeInstruction also delivers this call.
    if (info.opcode == Opcode::InterfaceCall) {
        std::vector<Index>& indices = instruction.operands[0].indices;
        if (indices.size() != 3) {
            scanner.Fail("expected an interface, an element and a call site");
        }
        instruction.words = {indices.back().offset};
        indices.pop_back();
    }
}

}  // namespace

Program ParseAssembly(std::string_view text) {
    Scanner scanner(text);
    Program program = ParseProfile(scanner);
    while (scanner.NextStatement()) {
        const OpcodeInfo& info = ParseMnemonic(scanner);
        Instruction instruction{.token = opcode_token::kOpcode(info.opcode)};
        if (IsDeclaration(info.opcode) || info.opcode == Opcode::CustomData) {
            ParseDeclaration(scanner, program.HasRanges(), instruction);
        } else {
            ParseOperation(scanner, info, instruction);
        }
        // Text left over after the last operand, such as an operand too many, is refused here and
        // not carried into the next statement.
        if (!scanner.AtStatementEnd()) {
            scanner.Fail("unexpected text");
        }
        program.instructions.push_back(std::move(instruction));
    }
    return program;
}

}  // namespace yub::dxbc
