#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"

namespace yub::sc {
namespace {

using enum McOp;

// Operands per opcode and generation in the test build; the variable raises it for a long run outside CI.
uint32_t OperandCount() {
    const char* text = std::getenv("YUB_ALU_OPERANDS");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 2500;
}

std::string Describe(const AluCase& c, const AluAnswer& model, const AluAnswer& simulated) {
    std::ostringstream out;
    out << OpInfo(c.op).mnemonic << std::hex << " (" << c.sources[0] << ", " << c.sources[1] << ", " << c.sources[2]
        << ") mask " << c.laneMask << " mode " << c.mode << " omod " << int(ToUnderlying(c.omod)) << " clamp "
        << c.clamp << ": model " << model.value << " carry " << model.carry << ", simulator " << simulated.value
        << " carry " << simulated.carry;
    return out.str();
}

bool Compared(McOp op) {
    const McOpInfo& info = OpInfo(op);
    return info.kind != McKind::Vopx && op != VCndmaskB32 && op != VNop;
}

TEST(AluEmuSimulatorTest, AgreesOnEveryOpcodeAndMode) {
    std::mt19937_64 random(31);
    const uint32_t operands = OperandCount();
    for (McGeneration generation : kMcGenerations) {
        McIsa isa(generation);
        AluEmu emu(isa);
        std::map<std::string, std::pair<uint32_t, std::string>> mismatches;
        for (uint32_t number = ToUnderlying(VAdd3U32); number <= ToUnderlying(VXorB32); ++number) {
            const McOp op = static_cast<McOp>(number);
            const McOpInfo& info = OpInfo(op);
            if (!Compared(op)) {
                continue;
            }
            const bool isFloat = info.srcType == McDataType::Float;
            for (uint32_t n = 0; n < operands; ++n) {
                AluCase c;
                c.op = op;
                for (uint32_t i = 0; i < 3; ++i) {
                    c.sources[i] = i < ValueSourceCount(info) ? RandomOperand(random, info.SrcWidth(i), isFloat) : 0;
                }
                c.laneMask = random() & 1;
                c.mode = static_cast<uint32_t>(random()) & 0x3FF;
                if (info.dstType == McDataType::Float && random() % 4 == 0) {
                    c.omod = static_cast<OutputModifier>(random() % 4);
                }
                c.clamp = random() % 4 == 0;
                auto model = RunModel(emu, isa, c);
                auto simulated = RunSimulator(isa, c);
                if (!model || !simulated) {
                    break;
                }
                bool carrySeen = TakesLaneMask(info) || info.flags.Has(McOpFlag::SecondDst);
                if (model->value != simulated->value || (carrySeen && model->carry != simulated->carry)) {
                    auto& entry = mismatches[info.mnemonic];
                    if (entry.first++ == 0) {
                        entry.second = Describe(c, *model, *simulated);
                    }
                }
            }
        }
        for (const auto& [name, entry] : mismatches) {
            ADD_FAILURE() << "generation " << int(ToUnderlying(generation)) << ": " << entry.first << " of "
                          << operands << ", first " << entry.second;
        }
    }
}

}  // namespace
}  // namespace yub::sc
