#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/operand_codes.h"
#include "sim/gpu/wave_launch.h"
#include "tests/support/checker/trial.h"

namespace yub::test {
namespace {

using dxbc::Interpolation;
using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::SystemValue;

// One wave of 16 quads that cover a block of 8 by 8 pixels; each quad is a primitive of its own.
constexpr uint32_t kPixels = sim::kWaveLanes;
constexpr uint32_t kQuads = kPixels / sim::kQuadLanes;
constexpr uint32_t kBlockQuadsWide = 4;
constexpr float kDepth = 0.25f;
constexpr uint32_t kParameterWord = 0;

struct PixelInterface {
    // By register: whether the value is interpolated rather than constant over the primitive.
    std::map<uint32_t, bool> inputs;
    std::optional<uint32_t> position;
    std::vector<uint32_t> colours;
};

PixelInterface InterfaceOf(const dxbc::Program& program) {
    PixelInterface interface;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
            if (opcode == Opcode::DclOutput) {
                throw CheckResult{Verdict::Compiled, "the pixel trial reads colour outputs alone"};
            }
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        const uint32_t reg = operand.indices[0].offset;
        const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
        if (opcode == Opcode::DclInputPs) {
            interface.inputs[reg] =
                dxbc::opcode_token::kInterpolation.Get(instruction.token) != Interpolation::Constant;
        } else if (opcode == Opcode::DclInputPsSiv || opcode == Opcode::DclInputPsSgv ||
                   opcode == Opcode::DclInputSgv || opcode == Opcode::DclInputSiv) {
            if (name != SystemValue::Position) {
                throw CheckResult{Verdict::Compiled, "the pixel trial gives no such system value"};
            }
            interface.position = reg;
        } else if (opcode == Opcode::DclOutput && operand.type == OperandType::Output) {
            interface.colours.push_back(reg);
        } else if (opcode == Opcode::DclOutput || opcode == Opcode::DclOutputSgv || opcode == Opcode::DclOutputSiv) {
            throw CheckResult{Verdict::Compiled, "the pixel trial reads colour outputs alone"};
        }
    }
    std::ranges::sort(interface.colours);
    return interface;
}

// An attribute is the same at the three vertices, so that any barycentrics give it exactly; the rasteriser would not
// give a value that interpolation changes (a NaN, an infinity, a denormal or a negative zero).
reference::Vec4 Interpolable(reference::Vec4 value) {
    for (reference::Value& component : value) {
        const float f = std::bit_cast<float>(component.bits);
        if (!std::isnormal(f) && !(f == 0 && !std::signbit(f))) {
            component = reference::Value::Float(0.5f);
        }
    }
    return value;
}

// The attribute that carries an input register; none where the program, once compiled, no longer reads it.
std::optional<uint32_t> AttributeOf(const sc::ScPixelOutput& pixel, uint32_t reg) {
    for (const sc::ScPixelInput& input : pixel.inputs.Rows()) {
        if (input.usage == sc::InterfaceUsage::Generic && input.usageIndex == reg) {
            return input.inputRegister;
        }
    }
    return std::nullopt;
}

std::array<uint32_t, 2> PixelOf(uint32_t lane) {
    const uint32_t quad = lane / sim::kQuadLanes;
    const uint32_t inQuad = lane % sim::kQuadLanes;
    return {2 * (quad % kBlockQuadsWide) + inQuad % 2, 2 * (quad / kBlockQuadsWide) + inQuad / 2};
}

// The registers the hardware loads: barycentrics that differ from pixel to pixel and from place to place, and the
// position.
void LoadPixelInputs(sim::WaveStart& start, uint32_t inputMask, std::mt19937& random) {
    std::uniform_real_distribution<float> weight(0.0f, 0.5f);
    std::vector<sim::PixelLaneInputs> lanes(kPixels);
    for (uint32_t lane = 0; lane < kPixels; ++lane) {
        const auto [x, y] = PixelOf(lane);
        sim::PixelLaneInputs& in = lanes[lane];
        for (auto* places : {&in.perspective, &in.linear}) {
            for (auto& place : *places) {
                place = {weight(random), weight(random)};
            }
        }
        in.pull = {1.0f, weight(random), weight(random)};
        in.position = {float(x) + 0.5f, float(y) + 0.5f, kDepth, 1.0f};
    }
    sim::LoadPixelInputs(start, inputMask, lanes);
}

}  // namespace

void RunPixelTrial(Trial& trial) {
    const sc::ScCompileOutput& output = trial.shader.Output();
    const PixelInterface interface = InterfaceOf(trial.shader.program);

    std::vector<sim::Primitive> primitives(kQuads);
    std::vector<reference::Invocation> invocations(kPixels);
    for (uint32_t quad = 0; quad < kQuads; ++quad) {
        for (const auto& [reg, interpolated] : interface.inputs) {
            reference::Vec4 value = trial.inputs.Register(OperandType::Input, reg);
            value = interpolated ? Interpolable(value) : value;
            std::vector<std::array<sim::VertexValues, 4>>& attributes = primitives[quad].attributes;
            if (const std::optional<uint32_t> attribute = AttributeOf(output.pixel, reg)) {
                attributes.resize(std::max<size_t>(attributes.size(), *attribute + 1));
                for (uint32_t c = 0; c < 4; ++c) {
                    attributes[*attribute][c] = {value[c].bits, value[c].bits, value[c].bits};
                }
            }
            for (uint32_t lane = quad * sim::kQuadLanes; lane < (quad + 1) * sim::kQuadLanes; ++lane) {
                invocations[lane].inputs[reg] = value;
            }
        }
    }
    for (uint32_t lane = 0; lane < kPixels; ++lane) {
        reference::Invocation& invocation = invocations[lane];
        if (interface.position) {
            const auto [x, y] = PixelOf(lane);
            invocation.inputs[*interface.position] =
                reference::Vec4{reference::Value::Float(float(x) + 0.5f), reference::Value::Float(float(y) + 0.5f),
                                reference::Value::Float(kDepth), reference::Value::Float(1.0f)};
        }
        // The attributes are constant over each primitive, wherever they are evaluated.
        invocation.evaluate = [&invocation](uint32_t reg, dxbc::Opcode, const reference::Vec4&) {
            return invocation.inputs.at(reg);
        };
    }
    trial.RunReference(invocations);

    trial.ProvideScratch(output, Trial::Ring::GraphicsScratch, 1);
    sim::WaveStart start;
    start.exec = sim::kAllLanes;
    start.sgprs = sim::LaunchScalars(sim::LaunchStage::Pixel, output.programWord, trial.userData,
                                     {.parameterWord = kParameterWord});
    start.interpolation.primitives = primitives;
    for (uint32_t quad = 0; quad < kQuads; ++quad) {
        start.interpolation.primitiveOfQuad[quad] = static_cast<uint8_t>(quad);
    }
    start.interpolation.parameterWord = kParameterWord;
    std::mt19937 random(trial.inputs.Below(~0u));
    LoadPixelInputs(start, output.pixel.inputEnableWord, random);
    const sim::WaveResult result = trial.core.RunWave(trial.LoadProgram(output), start);

    // The compiler numbers the colour targets that the shader writes from 0, in order, as the driver expects.
    for (uint32_t target = 0; target < interface.colours.size(); ++target) {
        const uint32_t reg = interface.colours[target];
        const std::string name = "o" + std::to_string(reg);
        const auto exported = std::ranges::find(result.exports, sc::kColourExportTarget + target, &sim::Export::target);
        if (exported == result.exports.end()) {
            if (!std::ranges::all_of(invocations, &reference::Invocation::discarded)) {
                throw CheckResult{Verdict::Mismatch, name + " is not exported"};
            }
            continue;
        }
        for (uint32_t lane = 0; lane < kPixels; ++lane) {
            const reference::Invocation& invocation = invocations[lane];
            const bool survives = !exported->validMask || TestBit(exported->lanes, lane);
            if (invocation.discarded == survives) {
                throw CheckResult{Verdict::Mismatch,
                                  "pixel " + std::to_string(lane) + (survives ? " survives" : " is discarded")};
            }
            if (invocation.discarded) {
                continue;
            }
            const reference::Vec4& expected = invocation.outputs.at(reg);
            for (uint32_t c = 0; c < 4; ++c) {
                const auto where = [&] { return name + "." + "xyzw"[c] + " of pixel " + std::to_string(lane); };
                if (TestBit(exported->enableMask, c)) {
                    trial.Expect(expected[c], exported->channels[c][lane], where);
                } else if (expected[c].kind != reference::Value::Kind::Undefined) {
                    throw CheckResult{Verdict::Mismatch, where() + " is not exported"};
                }
            }
        }
    }
}

}  // namespace yub::test
