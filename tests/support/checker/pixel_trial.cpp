/*
 * Runs a compiled pixel shader on the simulated core and the same program in the reference
 * interpreter, and throws a CheckResult at the first difference. The program's declarations give a
 * PixelInterface, Rasterise draws what the hardware would know of each primitive and pixel, and
 * MakePixelInvocations turns both into the reference's inputs. RunPixelTrial feeds the simulator
 * from those same values, so both sides must be built from one Rasterised and one set of passed
 * attributes. The reference runs first, then the wave; the colour exports are compared next, and
 * the depth export last.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/operand_codes.h"
#include "compiler/mc/isa/state_words.h"
#include "sim/gpu/wave_launch.h"
#include "tests/support/checker/pixel_block.h"
#include "tests/support/checker/trial.h"
#include "tests/support/reference/alu.h"

namespace yub::test {
namespace {

using dxbc::Interpolation;
using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::SystemValue;

constexpr uint32_t kPixels = kBlockPixels;
constexpr uint32_t kQuads = kBlockQuads;
// The launch scalars and the interpolation state must both be given this same word.
constexpr uint32_t kParameterWord = 0;
// The samples of each pixel, where the shader reads its sample or its coverage.
constexpr uint32_t kSamples = Trial::kRasterizerSamples;

// These outputs carry no register index, so the operand type alone identifies them.
bool IsDepthOutput(OperandType type) {
    return type == OperandType::OutputDepth || type == OperandType::OutputDepthGreaterEqual ||
           type == OperandType::OutputDepthLessEqual || type == OperandType::OutputCoverageMask ||
           type == OperandType::OutputStencilRef;
}

// Keep this list in step with SystemValueAt: a name accepted here without a case there would be
// given the passed attribute instead.
bool IsPixelSystemValue(SystemValue name) {
    switch (name) {
    case SystemValue::Position:
    case SystemValue::ClipDistance:
    case SystemValue::CullDistance:
    case SystemValue::RenderTargetArrayIndex:
    case SystemValue::ViewportArrayIndex:
    case SystemValue::PrimitiveId:
    case SystemValue::IsFrontFace:
    case SystemValue::SampleIndex: return true;
    default: return false;
    }
}

// Values that belong to a primitive are drawn once a quad and shared by its four lanes; the rest
// are drawn for each lane. The coverage drawn for a lane always has at least one sample, since it
// starts from 1.
Rasterised Rasterise(const sc::ScPixelOutput& pixel, std::mt19937& random) {
    Rasterised rasterised;
    // Each of the two weights stays below 0.5, so their sum stays below 1 and the point lies
    // inside the triangle.
    std::uniform_real_distribution<float> weight(0.0f, 0.5f);
    std::uniform_real_distribution<float> depth(0.0f, 1.0f);
    // Kept away from zero because its reciprocal is taken below.
    std::uniform_real_distribution<float> clipW(0.5f, 4.0f);
    // Quads get consecutive numbers from a random start, so no two share a primitive id and a
    // mixed-up quad shows.
    const uint32_t firstPrimitive = random() % 1000;
    for (uint32_t quad = 0; quad < kQuads; ++quad) {
        Rasterised::OfPrimitive& primitive = rasterised.primitives[quad];
        primitive.primitiveId = firstPrimitive + quad;
        primitive.front = random() % 2 != 0;
        primitive.renderTargetIndex = random() % 8;
        primitive.viewportIndex = random() % 16;
        primitive.sample = random() % kSamples;
    }
    for (uint32_t lane = 0; lane < kPixels; ++lane) {
        const auto [x, y] = PixelOf(lane);
        const Rasterised::OfPrimitive& primitive = rasterised.primitives[lane / sim::kQuadLanes];
        sim::PixelLaneInputs& in = rasterised.lanes[lane];
        // Every place of evaluation gets its own barycentrics. The attributes are equal at the
        // three vertices, so the choice of place does not change what an input evaluates to.
        for (auto* places : {&in.perspective, &in.linear}) {
            for (auto& place : *places) {
                place = {weight(random), weight(random)};
            }
        }
        const float w = clipW(random);
        // Holds the reciprocal of the same w that the position carries on the next line.
        in.pull = {weight(random), weight(random), 1.0f / w};
        // Pixel centres lie at halves: the pixel (2, 3) has the position (2.5, 3.5).
        in.position = {float(x) + 0.5f, float(y) + 0.5f, depth(random), w};
        in.frontFace = primitive.front ? kFrontFacing : 0;
        // The sample and the target index are packed from the primitive's own values, which the
        // reference reads unpacked in SystemValueAt.
        in.ancillary = sim::pixel_ancillary::kSampleIndex(primitive.sample) |
                       sim::pixel_ancillary::kRenderTargetIndex(primitive.renderTargetIndex);
        // A shader that runs for each sample is given that sample alone.
        in.coverage = pixel.runsPerSample ? 1u << primitive.sample : 1 + random() % LowMask(kSamples);
    }
    return rasterised;
}

// The value of one system value at a pixel, in component `c` of its register.
reference::Value SystemValueAt(const Rasterised& rasterised, const SystemInput& input, uint32_t lane, uint32_t c,
                               const reference::Value& attribute) {
    const Rasterised::OfPrimitive& primitive = rasterised.primitives[lane / sim::kQuadLanes];
    // Only the position and the distances depend on the component; the other values are scalars
    // and come out the same for any c.
    switch (input.name) {
    case SystemValue::Position: return reference::Value::Float(rasterised.lanes[lane].position[c]);
    case SystemValue::PrimitiveId: return reference::Value(primitive.primitiveId);
    case SystemValue::IsFrontFace: return reference::Value(primitive.front ? kFrontFacing : 0u);
    case SystemValue::SampleIndex: return reference::Value(primitive.sample);
    case SystemValue::RenderTargetArrayIndex: return reference::Value(primitive.renderTargetIndex);
    case SystemValue::ViewportArrayIndex: return reference::Value(primitive.viewportIndex);
    default: return attribute;  // The clip and cull distances, which the stage before writes.
    }
}

// The value that the stage before passes in an attribute, for the usage of a row of the input table and the input
// register that its index names.
std::optional<reference::Value> AttributeValue(const sc::ScPixelInput& row, uint32_t c, uint32_t quad,
                                               const Rasterised& rasterised,
                                               const std::map<uint32_t, reference::Vec4>& values) {
    // Values of the primitive come from the same record that SystemValueAt reads, so the simulator
    // and the reference see equal numbers. The other usages are looked up among the values drawn
    // for the quad.
    const Rasterised::OfPrimitive& primitive = rasterised.primitives[quad];
    switch (row.usage) {
    case sc::InterfaceUsage::Generic:
    case sc::InterfaceUsage::ClipDistance:
    case sc::InterfaceUsage::CullDistance:
        // No value means that the caller leaves the attribute's component untouched.
        if (values.contains(row.usageIndex)) {
            return values.at(row.usageIndex)[c];
        }
        return std::nullopt;
    case sc::InterfaceUsage::PrimitiveId: return reference::Value(primitive.primitiveId);
    case sc::InterfaceUsage::RenderTargetArrayIndex: return reference::Value(primitive.renderTargetIndex);
    case sc::InterfaceUsage::ViewportArrayIndex: return reference::Value(primitive.viewportIndex);
    default: return std::nullopt;
    }
}

// The depth block takes from the export only what the depth control word names, in the format that the depth export
// format word gives.
void CheckDepthControl(const sc::ScPixelOutput& pixel, std::span<const OperandType> outputs) {
    using namespace sc::depth_control_word;
    // Derives from the declared outputs what the control word should say, and compares field by
    // field.
    const uint32_t control = pixel.depthControlWord;
    const auto declares = [&](OperandType type) { return std::ranges::find(outputs, type) != outputs.end(); };
    const bool depth = declares(OperandType::OutputDepth) || declares(OperandType::OutputDepthGreaterEqual) ||
                       declares(OperandType::OutputDepthLessEqual);
    // Plain depth, or no depth at all, expects None; only the two one-sided forms expect a
    // conservative mode.
    const sc::ConservativeDepth conservative =
        declares(OperandType::OutputDepthGreaterEqual) ? sc::ConservativeDepth::GreaterEqual
        : declares(OperandType::OutputDepthLessEqual)  ? sc::ConservativeDepth::LessEqual
                                                       : sc::ConservativeDepth::None;
    const bool stencil = declares(OperandType::OutputStencilRef);
    const bool coverage = declares(OperandType::OutputCoverageMask);
    // Inequality catches both directions: a declared output that the word leaves out, and a bit
    // set for an output that the shader does not declare.
    if (kDepthExport.Get(control) != depth || kStencilValueExport.Get(control) != stencil ||
        kCoverageExport.Get(control) != coverage || kConservative.Get(control) != conservative) {
        throw CheckResult{Verdict::Mismatch, "the depth control word does not say what the shader exports"};
    }
    // The format word must be nonzero exactly when at least one of the three outputs is declared.
    if ((depth || stencil || coverage) != (pixel.depthExportFormatWord != 0)) {
        throw CheckResult{Verdict::Mismatch, "the depth export format does not fit the shader's depth outputs"};
    }
}

}  // namespace

// Accepts the depth as written, or clamped to the side that the shader promised. For the
// greater-equal form with 0.3 written and 0.5 rasterised, both 0.3 and max(0.3, 0.5) = 0.5 pass;
// with 0.7 written, only 0.7 does.
bool ConservativeDepthAllows(OperandType type, const reference::Value& written, float rasterised, uint32_t actual) {
    const Opcode clamp = type == OperandType::OutputDepthGreaterEqual ? Opcode::Max : Opcode::Min;
    const reference::Vec4 sources[] = {{written}, {reference::Value::Float(rasterised)}};
    return written.Allows(actual) || reference::EvaluateAlu(clamp, sources, 1, false)[0][0].Allows(actual);
}

// Lane 22 is lane 2 of quad 5. That quad is second in the second row, so the pixel is (2 * 1 + 0,
// 2 * 1 + 1) = (2, 3).
std::array<uint32_t, 2> PixelOf(uint32_t lane) {
    const uint32_t quad = lane / sim::kQuadLanes;
    const uint32_t inQuad = lane % sim::kQuadLanes;
    return {2 * (quad % kBlockQuadsWide) + inQuad % 2, 2 * (quad / kBlockQuadsWide) + inQuad / 2};
}

// Reads the declarations only: other instructions match none of the opcodes tested and fall
// through.
PixelInterface PixelInterfaceOf(const dxbc::Program& program) {
    PixelInterface interface;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if (instruction.operands.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        // Operands without an index must be handled before indices[0] is read below. Inputs of
        // this kind, such as the coverage, are passed over here, and only outputs are sorted or
        // refused.
        if (operand.indices.empty()) {
            if (opcode == Opcode::DclOutput && IsDepthOutput(operand.type)) {
                interface.depthOutputs.push_back(operand.type);
            } else if (opcode == Opcode::DclOutput) {
                throw CheckResult{Verdict::Compiled, "the pixel trial reads no such output"};
            }
            continue;
        }
        const uint32_t reg = operand.indices[0].offset;
        // The name of a system value is the first word after the operands. It means something only
        // for the opcodes that declare one, and is 0 where there is no such word.
        const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
        if (opcode == Opcode::DclInputPs) {
            interface.inputs[reg] =
                dxbc::opcode_token::kInterpolation.Get(instruction.token) != Interpolation::Constant;
        } else if (opcode == Opcode::DclInputPsSiv || opcode == Opcode::DclInputPsSgv ||
                   opcode == Opcode::DclInputSgv || opcode == Opcode::DclInputSiv) {
            // Refused while the interface is read, before anything is drawn or run.
            if (!IsPixelSystemValue(name)) {
                throw CheckResult{Verdict::Compiled, "the pixel trial gives no such system value"};
            }
            // The mask is kept because several declarations can share a register, each for its own
            // components.
            interface.systemInputs.push_back({reg, operand.mask, name});
        } else if (opcode == Opcode::DclOutput && operand.type == OperandType::Output) {
            interface.colours.push_back(reg);
        } else if (opcode == Opcode::DclOutput || opcode == Opcode::DclOutputSgv || opcode == Opcode::DclOutputSiv) {
            throw CheckResult{Verdict::Compiled, "the pixel trial reads colour and depth outputs alone"};
        }
    }
    // Puts the comparison, and so the first mismatch reported, in the order of the targets.
    std::ranges::sort(interface.colours);
    return interface;
}

// Works quad by quad: draws what the stage before passes, then builds the four invocations from
// it. The draws come from `inputs`, so the order of these loops decides which values a seed gives.
PixelInvocations MakePixelInvocations(const PixelInterface& interface, InputData& inputs,
                                      const Rasterised& rasterised) {
    PixelInvocations made;
    made.invocations.resize(kPixels);
    for (uint32_t quad = 0; quad < kQuads; ++quad) {
        std::map<uint32_t, reference::Vec4>& values = made.passed[quad];
        for (const auto& [reg, interpolated] : interface.inputs) {
            const reference::Vec4 value = inputs.Register(OperandType::Input, reg);
            // A constant input keeps even a NaN or a denormal, because no interpolation touches
            // its bits.
            values[reg] = interpolated ? Interpolable(value) : value;
        }
        for (const SystemInput& input : interface.systemInputs) {
            // The distances are the only system values that the earlier stage writes. They join
            // `passed`, from which the simulator's attributes are filled as well.
            if (input.name == SystemValue::ClipDistance || input.name == SystemValue::CullDistance) {
                const reference::Vec4 drawn = inputs.Register(OperandType::Input, input.reg);
                for (uint32_t c = 0; c < 4; ++c) {
                    if (TestBit(input.mask, c)) {
                        // Replaces only the declared components, so an attribute in the rest of
                        // the same register survives.
                        values[input.reg][c] = ShadedDistance(drawn[c]);
                    }
                }
            }
        }
        // Quad 3 covers lanes 12 to 15.
        for (uint32_t lane = quad * sim::kQuadLanes; lane < (quad + 1) * sim::kQuadLanes; ++lane) {
            reference::Invocation& invocation = made.invocations[lane];
            // The attributes go in first, so that the system values below can overwrite their own
            // components of a shared register.
            for (const auto& [reg, value] : values) {
                invocation.inputs[reg] = value;
            }
            for (const SystemInput& input : interface.systemInputs) {
                const auto passed = values.find(input.reg);
                for (uint32_t c = 0; c < 4; ++c) {
                    if (TestBit(input.mask, c)) {
                        // Used only for the distances, which are present in `passed`; for the
                        // other names it is a placeholder that SystemValueAt ignores.
                        const reference::Value attribute =
                            passed != values.end() ? passed->second[c] : reference::Value();
                        invocation.inputs[input.reg][c] = SystemValueAt(rasterised, input, lane, c, attribute);
                    }
                }
            }
            // The coverage has no register number, so it is stored by operand type, in all four
            // components.
            invocation.system[OperandType::InputCoverageMask].fill(reference::Value(rasterised.lanes[lane].coverage));
        }
    }
    return made;
}

void EvaluateAsConstant(std::span<reference::Invocation> invocations) {
    for (reference::Invocation& invocation : invocations) {
        // Ignores the opcode and the place of evaluation. The input is looked up at the time of
        // the call, through a reference to the invocation.
        invocation.evaluate = [&invocation](uint32_t reg, dxbc::Opcode, const reference::Vec4&) {
            return invocation.inputs.at(reg);
        };
    }
}

// Returns normally if the two runs agree, and throws otherwise. A shader whose interface cannot be
// tried ends in PixelInterfaceOf, before either side runs.
void RunPixelTrial(Trial& trial) {
    const sc::ScCompileOutput& output = trial.shader.Output();
    const PixelInterface interface = PixelInterfaceOf(trial.shader.program);
    // Takes a single draw from the trial's inputs as a seed, so however many numbers Rasterise
    // uses, the inputs drawn afterwards stay the same.
    std::mt19937 random(trial.inputs.Below(~0u));
    const Rasterised rasterised = Rasterise(output.pixel, random);
    PixelInvocations made = MakePixelInvocations(interface, trial.inputs, rasterised);
    // A reference into `made`, not a copy: the evaluations set up next point at these elements, so
    // the vector must not be moved or resized from here on.
    std::vector<reference::Invocation>& invocations = made.invocations;
    EvaluateAsConstant(invocations);

    // Lays the passed values out as the compiled input table asks, which may use other registers
    // than the shader's own: row.usageIndex names the shader's register, row.inputRegister the
    // hardware's.
    std::vector<sim::Primitive> primitives(kQuads);
    for (uint32_t quad = 0; quad < kQuads; ++quad) {
        std::vector<std::array<sim::VertexValues, 4>>& attributes = primitives[quad].attributes;
        for (const sc::ScPixelInput& row : output.pixel.inputs.Rows()) {
            // A row gives only its own components of the attribute: another row may share the register.
            for (uint32_t c = 0; c < 4; ++c) {
                if (!TestBit(row.componentMask, c)) {
                    continue;
                }
                if (const auto value = AttributeValue(row, c, quad, rasterised, made.passed[quad])) {
                    // Rows can come in any order, so the size only grows: register 2 needs at
                    // least 3 entries.
                    attributes.resize(std::max<size_t>(attributes.size(), row.inputRegister + 1));
                    // The same bits at all three vertices.
                    attributes[row.inputRegister][c] = {value->bits, value->bits, value->bits};
                }
            }
        }
    }
    // After this the invocations hold the reference's outputs and discards, which the comparisons
    // below read.
    trial.RunReference(invocations);

    trial.ProvideScratch(output, Trial::Ring::GraphicsScratch, 1);
    sim::WaveStart start;
    // All lanes start enabled, so the whole block is covered and no quad has helper pixels.
    start.exec = sim::kAllLanes;
    start.sgprs = sim::LaunchScalars(sim::LaunchStage::Pixel, output.programWord, trial.userData,
                                     {.parameterWord = kParameterWord});
    start.interpolation.primitives = primitives;
    // Primitive and quad numbers are equal, matching the lane / kQuadLanes lookup used for the
    // reference.
    for (uint32_t quad = 0; quad < kQuads; ++quad) {
        start.interpolation.primitiveOfQuad[quad] = static_cast<uint8_t>(quad);
    }
    start.interpolation.parameterWord = kParameterWord;
    // Uses the lanes that the reference's system values came from.
    sim::LoadPixelInputs(start, output.pixel.inputEnableWord, rasterised.lanes);
    trial.NoteNextWave(static_cast<uint32_t>(invocations.size()));
    const sim::WaveResult result = trial.core.RunWave(trial.LoadProgram(output), start);

    // The compiler numbers the colour exports from 0 in the order of their targets, leaving out the targets that it
    // exports nothing to, as the hardware hands the k-th export to the k-th target that has a format.
    for (const uint32_t reg : interface.colours) {
        const std::string name = "o" + std::to_string(reg);
        // Each target has four bits of the mask: target 2 has bits 8 to 11. The bound is tested
        // first, which keeps the shift within the mask.
        const auto exportedTo = [&](uint32_t target) {
            return target < sc::kColourTargetCount && ((output.pixel.colourChannelMask >> (4 * target)) & 0xF) != 0;
        };
        // Counts the exporting targets below this one. If o0 and o2 export and o1 does not, o2 is
        // number 1.
        uint32_t number = 0;
        for (uint32_t below = 0; below < reg; ++below) {
            number += exportedTo(below);
        }
        const auto exported =
            exportedTo(reg) ? std::ranges::find(result.exports, sc::kColourExportTarget + number, &sim::Export::target)
                            : result.exports.end();
        // A missing export is a mismatch only if some surviving pixel gave the output a defined
        // value.
        if (exported == result.exports.end()) {
            // Direct3D leaves the target undefined where no pixel that survives wrote the output.
            const auto undefinedIn = [reg](const reference::Invocation& invocation) {
                const auto written = invocation.outputs.find(reg);
                return invocation.discarded || written == invocation.outputs.end() ||
                       std::ranges::all_of(written->second, [](const reference::Value& value) {
                           return value.kind == reference::Value::Kind::Undefined;
                       });
            };
            if (!std::ranges::all_of(invocations, undefinedIn)) {
                throw CheckResult{Verdict::Mismatch, name + " is not exported"};
            }
            continue;
        }
        for (uint32_t lane = 0; lane < kPixels; ++lane) {
            const reference::Invocation& invocation = invocations[lane];
            // An export without a valid mask kills no pixel; with one, the lane's bit tells
            // whether it lives.
            const bool survives = !exported->validMask || TestBit(exported->lanes, lane);
            // The two flags are opposites when both sides agree, so equal flags mean that one side
            // discarded the pixel and the other kept it.
            if (invocation.discarded == survives) {
                throw CheckResult{Verdict::Mismatch,
                                  "pixel " + std::to_string(lane) + (survives ? " survives" : " is discarded")};
            }
            // What a discarded pixel exports is never seen, so its channels are not compared.
            if (invocation.discarded) {
                continue;
            }
            // A pixel that returned before writing the output leaves it undefined, as an unwritten channel is.
            const auto written = invocation.outputs.find(reg);
            const reference::Vec4 expected = written == invocation.outputs.end() ? reference::Vec4{} : written->second;
            for (uint32_t c = 0; c < 4; ++c) {
                // A function rather than a string, so that the text is built only when it is
                // called for.
                const auto where = [&] { return name + "." + "xyzw"[c] + " of pixel " + std::to_string(lane); };
                // A channel left out of the export is accepted only where the reference has
                // nothing defined for it.
                if (TestBit(exported->enableMask, c)) {
                    trial.ExpectExported(expected[c], *exported, c, lane, where);
                } else if (expected[c].kind != reference::Value::Kind::Undefined) {
                    throw CheckResult{Verdict::Mismatch, where() + " is not exported"};
                }
            }
        }
    }

    // Comes before the early return, so that a shader without depth outputs is also checked for a
    // control word that claims one.
    CheckDepthControl(output.pixel, interface.depthOutputs);
    // The depth, the stencil reference and the coverage share an export, in x, y and z.
    if (interface.depthOutputs.empty()) {
        return;
    }
    const auto exported = std::ranges::find(result.exports, sc::kDepthExportTarget, &sim::Export::target);
    if (exported == result.exports.end()) {
        // With no depth export at all, a single pixel that survives is enough for a mismatch.
        if (!std::ranges::all_of(invocations, &reference::Invocation::discarded)) {
            throw CheckResult{Verdict::Mismatch, "the depth is not exported"};
        }
        return;
    }
    for (const OperandType type : interface.depthOutputs) {
        const uint32_t c = type == OperandType::OutputStencilRef ? 1 : type == OperandType::OutputCoverageMask ? 2 : 0;
        const std::string name = type == OperandType::OutputStencilRef          ? "oStencilRef"
                                 : type == OperandType::OutputCoverageMask      ? "oMask"
                                 : type == OperandType::OutputDepth             ? "oDepth"
                                 : type == OperandType::OutputDepthGreaterEqual ? "oDepthGE"
                                                                                : "oDepthLE";
        // The declaration alone requires the channel, whatever the pixels wrote.
        if (!TestBit(exported->enableMask, c)) {
            throw CheckResult{Verdict::Mismatch, name + " is not exported"};
        }
        for (uint32_t lane = 0; lane < kPixels; ++lane) {
            const reference::Invocation& invocation = invocations[lane];
            if (invocation.discarded) {
                continue;
            }
            const auto written = invocation.system.find(type);
            // A pixel that never wrote the output is compared against a default value.
            const reference::Value expected =
                written == invocation.system.end() ? reference::Value() : written->second[0];
            const uint32_t actual = exported->channels[c][lane];
            const bool conservative =
                type == OperandType::OutputDepthGreaterEqual || type == OperandType::OutputDepthLessEqual;
            // The one-sided forms get the wider test against the depth that Rasterise drew for
            // this pixel. A lane whose channel the shader left unwritten does not qualify, and
            // goes to the ordinary comparison, as does a value that the wider test refuses.
            if (conservative && !TestBit(exported->unwritten[c], lane) &&
                ConservativeDepthAllows(type, expected, rasterised.lanes[lane].position[2], actual)) {
                continue;
            }
            trial.ExpectExported(expected, *exported, c, lane,
                                 [&] { return name + " of pixel " + std::to_string(lane); });
        }
    }
}

}  // namespace yub::test
