#include <algorithm>
#include <functional>
#include <numeric>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/mc_encoder.h"
#include "compiler/mc/isa/operand_codes.h"
#include "driver/formats/pixel_format.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "sim/gpu/wave_launch.h"
#include "tests/support/checker/trial.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::SystemValue;

constexpr uint32_t kVertices = sim::kWaveLanes;
// A wave may hold the vertices of several instances.
constexpr uint32_t kVerticesPerInstance = 24;
// The parameter exports that a vertex can make.
constexpr uint32_t kMostParameters = 32;

struct VertexInterface {
    std::vector<uint32_t> inputs;
    std::map<uint32_t, std::pair<uint32_t, SystemValue>> systemInputs;  // By register: the component and the name.
    VertexSystemOutputs system;
    std::vector<uint32_t> parameters;
};

VertexInterface InterfaceOf(const dxbc::Program& program) {
    VertexInterface interface;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        const uint32_t reg = operand.indices[0].offset;
        const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
        if (opcode == Opcode::DclInput && operand.type == OperandType::Input) {
            interface.inputs.push_back(reg);
        } else if (opcode == Opcode::DclInputSgv || opcode == Opcode::DclInputSiv) {
            if (name != SystemValue::VertexId && name != SystemValue::InstanceId) {
                throw CheckResult{Verdict::Compiled, "the vertex trial gives no such system value"};
            }
            interface.systemInputs[reg] = {static_cast<uint32_t>(std::countr_zero(operand.mask)), name};
        } else if (opcode == Opcode::DclOutputSiv || opcode == Opcode::DclOutputSgv) {
            if (!interface.system.Declare(instruction)) {
                throw CheckResult{Verdict::Compiled, "the vertex trial reads no such system value"};
            }
        } else if (opcode == Opcode::DclOutput) {
            interface.parameters.push_back(reg);
        }
    }
    return interface;
}

// The parameter export that carries an output register.
uint32_t ParameterOf(const sc::ScVertexOutput& vertex, uint32_t reg) {
    if (const std::optional<uint32_t> target =
            ParameterExportOf(vertex.outputs.Rows(), sc::InterfaceUsage::Generic, reg)) {
        return *target;
    }
    throw CheckResult{Verdict::Failed, "the output table has no row for o" + std::to_string(reg)};
}

// A vertex shader compiled for a dispatch draw may be a function of the code that draws, which the register report
// says: that code starts it as the hardware starts a vertex wave, with its return address in the scalar pair that
// the report names, and finds the position in the four vector registers from the report's vector return base (those
// of the ids, which the code keeps for itself; the inputs that a fetch shader loads lie above them). The trial is that
// code: the program returns to an s_endpgm of the trial's, and its position is read from the registers. Nothing
// changes where the program is no function.
struct DispatchDrawCall {
    explicit DispatchDrawCall(Trial& trial) {
        const sc::ScCompileOutput& output = trial.shader.Output();
        const sc::ScRegisterReport& report = output.registerReport;
        if (!trial.shader.isDispatchDrawVertex || report.returnAddressRegister == 0) {
            return;
        }
        returns = true;
        positionBase = report.vectorReturnBase;
        returnAddressRegister = report.returnAddressRegister;
        sc::McEncoder encoder(trial.generation);
        std::vector<uint32_t> code;
        encoder.SetCode(code);
        encoder.EncodeSopp(sc::McOp::SEndpgm);
        if (encoder.Error() != sc::McEncodeError::None) {
            throw CheckResult{Verdict::Failed, "the code to return to could not be written"};
        }
        returnAddress = trial.memory.Upload(code);
    }

    // Those from s0 on that the code keeps until the program returns: a fetch shader that the program calls keeps the
    // return address as it keeps the user data.
    uint32_t KeptScalars() const { return returns ? returnAddressRegister + 2 : 0; }

    void SetReturnAddress(sim::WaveStart& start) const {
        if (!returns) {
            return;
        }
        start.sgprs.resize(std::max<size_t>(start.sgprs.size(), returnAddressRegister + 2));
        start.sgprs[returnAddressRegister] = static_cast<uint32_t>(returnAddress);
        start.sgprs[returnAddressRegister + 1] = static_cast<uint32_t>(returnAddress >> 32);
    }

    // The position as the caller finds it: in four registers of every lane.
    sim::Export ReturnedPosition(const sim::WaveResult& result) const {
        sim::Export position{.target = sc::kPositionExportTarget, .enableMask = 0xF};
        for (uint32_t c = 0; c < 4; ++c) {
            if (positionBase + c >= result.vgprs.size()) {
                throw CheckResult{Verdict::Mismatch, "the position is returned in registers past the program's"};
            }
            position.channels[c] = result.vgprs[positionBase + c];
        }
        return position;
    }

    bool returns = false;
    uint32_t positionBase = 0;
    uint32_t returnAddressRegister = 0;
    uint64_t returnAddress = 0;
};

// The fetch shader that the driver would build for the shader and the checker's input layout: each input register r
// is the 16 bytes at 16 r of vertex buffer 0. Answers its address; the program is given the registers it takes.
// It keeps the scalars that the wave starts with, and at least `keptScalars` from s0 on.
uint64_t UploadFetchShader(Trial& trial, const dxbc::Program& dxbcProgram, sim::ShaderProgram& program,
                           uint32_t keptScalars) {
    const sc::ScCompileOutput& output = trial.shader.Output();
    const auto launched = std::max(
        keptScalars, static_cast<uint32_t>(
                         sim::LaunchScalars(sim::LaunchStage::Vertex, output.programWord, trial.userData, {}).size()));
    HwlFetchShaderInterface shader{.userDataWords = launched,
                                   .scalarRegisters = output.totalScalarRegisters,
                                   .vertexBufferTable = ShaderLayout::kVertexBufferTable,
                                   .returnAddress = ShaderLayout::kFetchShader,
                                   .baseVertex = ShaderLayout::kFirstVertex,
                                   .startInstance = ShaderLayout::kFirstInstance};
    for (const sc::ScVertexInput& input : output.vertex.inputs.Rows()) {
        if (shader.inputCount == HwlFetchShaderInterface::kMaxInputs) {
            throw CheckResult{Verdict::Failed, "the vertex shader has more inputs than a fetch shader loads"};
        }
        shader.inputs[shader.inputCount++] = {.inputRegister = input.usageIndex,
                                              .firstVgpr = input.inputRegister,
                                              .componentCount = input.lastComponent + 1u};
    }
    std::vector<VertexElement> elements;
    for (const uint32_t reg : InterfaceOf(dxbcProgram).inputs) {
        elements.push_back({0, 16 * reg, ToUnderlying(iop::PixelFormat::R32G32B32A32Uint), 0, 0, reg});
    }
    const bool older = sc::LayoutOf(trial.generation) == sc::McLayout::A;
    const HwlFetchSettings settings{.encoding = older ? sc::ScCodeEncoding::Older : sc::ScCodeEncoding::Newer,
                                    .offsetAddressing = false};
    std::vector<uint32_t> code(64 * HwlFetchShaderInterface::kMaxInputs + 16);
    HwlFetchCodeInfo info;
    if (WriteFetchCode(settings, elements, shader, code, info) != kOk) {
        throw CheckResult{Verdict::Failed, "the driver's fetch shader could not be written"};
    }
    code.resize(info.words);
    program.sgprCount = std::max(program.sgprCount, info.scalarHighWater + 1);
    program.vgprCount = std::max(program.vgprCount, info.vectorHighWater + 1);
    return trial.memory.Upload(code);
}

const sim::Export* FindExport(const sim::WaveResult& result, uint32_t target) {
    const auto found = std::ranges::find(result.exports, target, &sim::Export::target);
    return found == result.exports.end() ? nullptr : &*found;
}

// A dispatch-draw compile that still exports its parameters writes no output table, so nothing says which parameter
// export carries which output register. Each register that the shader writes must still go out whole in an export of
// its own: the trial finds one such export for every register at once (a matching, so that two registers that the
// reference leaves as open as each other cannot claim one export), and compares each pair as the table would have had
// them. A parameter computed otherwise is caught unless another register holds the same in every vertex.
void CompareUnplacedParameters(Trial& trial, const sim::WaveResult& result,
                               std::span<const reference::Invocation> invocations,
                               std::span<const uint32_t> parameters) {
    std::vector<uint32_t> written;
    std::vector<std::vector<reference::Vec4>> expected;
    for (uint32_t reg : parameters) {
        if (IsWrittenByAny(invocations, reg)) {
            written.push_back(reg);
            std::vector<reference::Vec4>& lanes = expected.emplace_back();
            for (const reference::Invocation& invocation : invocations) {
                const auto found = invocation.outputs.find(reg);
                lanes.push_back(found == invocation.outputs.end() ? reference::Vec4{} : found->second);
            }
        }
    }
    std::vector<const sim::Export*> exports;
    for (const sim::Export& exported : result.exports) {
        if (exported.target >= sc::kParamExportTarget && exported.target < sc::kParamExportTarget + kMostParameters) {
            exports.push_back(&exported);
        }
    }
    std::vector<std::vector<bool>> holds(written.size(), std::vector<bool>(exports.size()));
    for (size_t r = 0; r < written.size(); ++r) {
        for (size_t e = 0; e < exports.size(); ++e) {
            holds[r][e] = trial.ExportHolds(expected[r], *exports[e]);
        }
    }
    // The register that each export carries, by augmenting paths.
    std::vector<int> carried(exports.size(), -1);
    std::vector<bool> seen;
    const std::function<bool(size_t)> claim = [&](size_t r) {
        for (size_t e = 0; e < exports.size(); ++e) {
            if (holds[r][e] && !seen[e]) {
                seen[e] = true;
                if (carried[e] < 0 || claim(static_cast<size_t>(carried[e]))) {
                    carried[e] = static_cast<int>(r);
                    return true;
                }
            }
        }
        return false;
    };
    for (size_t r = 0; r < written.size(); ++r) {
        seen.assign(exports.size(), false);
        if (!claim(r)) {
            throw CheckResult{Verdict::Mismatch, "o" + std::to_string(written[r]) + " goes out in none of the " +
                                                     std::to_string(exports.size()) +
                                                     " parameter exports that the other registers leave"};
        }
    }
    for (size_t e = 0; e < exports.size(); ++e) {
        if (carried[e] < 0) {
            continue;
        }
        const uint32_t reg = written[static_cast<size_t>(carried[e])];
        for (uint32_t lane = 0; lane < invocations.size(); ++lane) {
            for (uint32_t c = 0; c < 4; ++c) {
                trial.ExpectExported(expected[static_cast<size_t>(carried[e])][lane][c], *exports[e], c, lane, [&] {
                    return "o" + std::to_string(reg) + "." + "xyzw"[c] + " of vertex " + std::to_string(lane);
                });
            }
        }
    }
}

}  // namespace

void RunVertexTrial(Trial& trial) {
    const sc::ScCompileOutput& output = trial.shader.Output();
    const VertexInterface interface = InterfaceOf(trial.shader.program);

    const uint32_t firstInstance = trial.inputs.Below(100);
    std::vector<uint32_t> instances(kVertices);
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
        instances[vertex] = firstInstance + vertex / kVerticesPerInstance;
    }
    // Nor are the wave's vertices the first of the vertex buffer.
    const uint32_t firstVertex = trial.inputs.Below(kVertices);
    std::vector<uint32_t> vertices(kVertices);
    std::iota(vertices.begin(), vertices.end(), firstVertex);
    std::vector<reference::Invocation> invocations(kVertices);
    std::vector<uint32_t> vertexWords((firstVertex + kVertices) * ShaderLayout::kVertexStride / 4);
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
        reference::Invocation& invocation = invocations[vertex];
        for (uint32_t reg : interface.inputs) {
            invocation.inputs[reg] = trial.inputs.Register(OperandType::Input, reg);
            for (uint32_t c = 0; c < 4; ++c) {
                vertexWords[vertices[vertex] * ShaderLayout::kVertexStride / 4 + 4 * reg + c] =
                    invocation.inputs[reg][c].bits;
            }
        }
        for (const auto& [reg, system] : interface.systemInputs) {
            const auto [component, name] = system;
            invocation.inputs[reg][component] =
                reference::Value(name == SystemValue::VertexId ? vertices[vertex] : instances[vertex]);
        }
    }
    trial.RunReference(invocations);

    std::vector<sc::BufferDescriptor> vertexBuffers(ShaderLayout::kVertexBufferSlots);
    vertexBuffers[0] = TypedBuffer(trial.generation, trial.memory.Upload(vertexWords), ShaderLayout::kVertexStride,
                                   firstVertex + kVertices, ElementFormat{});
    trial.SetUserAddress(ShaderLayout::kVertexBufferTable, trial.memory.Upload(vertexBuffers));
    trial.userData.at(ShaderLayout::kFirstVertex) = 0;
    trial.userData.at(ShaderLayout::kFirstInstance) = 0;
    trial.ProvideScratch(output, Trial::Ring::GraphicsScratch, 1);
    const DispatchDrawCall call(trial);
    sim::ShaderProgram program = trial.LoadProgram(output);
    if (trial.shader.callsFetchShader) {
        trial.SetUserAddress(ShaderLayout::kFetchShader,
                             UploadFetchShader(trial, trial.shader.program, program, call.KeptScalars()));
    }

    sim::WaveStart start;
    start.exec = sim::kAllLanes;
    start.sgprs = sim::LaunchScalars(sim::LaunchStage::Vertex, output.programWord, trial.userData, {});
    sim::LoadVertexInputs(start, output.vertex.inputComponentCount, vertices, instances);
    call.SetReturnAddress(start);
    trial.NoteNextWave(static_cast<uint32_t>(invocations.size()));
    const sim::WaveResult result = trial.core.RunWave(program, start);

    const std::optional<sim::Export> returned =
        call.returns ? std::optional(call.ReturnedPosition(result)) : std::nullopt;
    auto compare = [&](uint32_t reg, uint32_t target, const std::string& name) {
        const sim::Export* exported =
            returned && target == sc::kPositionExportTarget ? &*returned : FindExport(result, target);
        if (!exported) {
            throw CheckResult{Verdict::Mismatch, name + " is not exported"};
        }
        for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
            const reference::Vec4& expected = invocations[vertex].outputs[reg];
            for (uint32_t c = 0; c < 4; ++c) {
                trial.ExpectExported(expected[c], *exported, c, vertex,
                                     [&] { return name + "." + "xyzw"[c] + " of vertex " + std::to_string(vertex); });
            }
        }
    };
    if (const std::optional<uint32_t> position = interface.system.Position()) {
        compare(*position, sc::kPositionExportTarget, "the position");
    }
    // A function hands back the position alone, in the registers that the report names: its further position vectors,
    // which the compile turns into returned values for the same registers, reach no caller, and the rasteriser's clip
    // control word has no part in the call.
    if (call.returns) {
        return;
    }
    if (trial.shader.isDispatchDrawVertex) {
        CompareUnplacedParameters(trial, result, invocations, interface.parameters);
    }
    for (uint32_t reg : trial.shader.isDispatchDrawVertex ? std::vector<uint32_t>{} : interface.parameters) {
        if (IsWrittenByAny(invocations, reg)) {
            compare(reg, ParameterOf(output.vertex, reg), "o" + std::to_string(reg));
        }
    }
    interface.system.CheckClipControl(output.vertex.clipControlWord);
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
        interface.system.Compare(trial, output.vertex.clipControlWord, output.vertex.outputs.Rows(),
                                 invocations[vertex].outputs, result, vertex, "vertex " + std::to_string(vertex));
    }
}

}  // namespace yub::test
