#include "tests/support/driver/streamed_draw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include "driver/shaderxlate/dxbc/register_names.h"
#include "sim/gpu/tessellator.h"
#include "support/bits.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/tessellation_inputs.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::SystemValue;

constexpr ddi::DxgiFormat kWordsFormat = ddi::DxgiFormat::R32G32B32A32Uint;
constexpr uint32_t kVectorBytes = 16;
constexpr uint32_t kMostStreams = 4;
// The primitives of a geometry shader's draw, fewer where its instances and vertices would make many records.
constexpr uint32_t kDrawnPrimitives = 16;
constexpr uint32_t kMostEmitted = 2048;
// Records past those a draw should make, for which a buffer has room.
constexpr uint32_t kSpareRecords = 192;
// The output registers of a domain shader.
constexpr uint32_t kMostPassed = 32;

std::string MaskText(uint32_t mask) {
    std::string text;
    for (uint32_t c = 0; c < 4; ++c) {
        if (TestBit(mask, c)) {
            text += "xyzw"[c];
        }
    }
    return text;
}

// As a declaration names it.
const char* NameOf(SystemValue name) {
    switch (name) {
    case SystemValue::Position: return "position";
    case SystemValue::ClipDistance: return "clip_distance";
    case SystemValue::CullDistance: return "cull_distance";
    case SystemValue::RenderTargetArrayIndex: return "rendertarget_array_index";
    case SystemValue::ViewportArrayIndex: return "viewport_array_index";
    default: return nullptr;
    }
}

// What the stage after the vertex shader reads of each register: the components of each system value that the
// vertex shader writes as an output, and those that it writes as plain words.
using ReadRegisters = std::map<uint32_t, std::map<SystemValue, uint32_t>>;

// A vertex shader that passes each register on from the input register of its number, each an element of the vertex
// buffer; a register at least, as the vertex stage of a tessellated draw must write one.
void MakeVertexStage(ReadRegisters read, StreamedDraw& draw) {
    if (read.empty()) {
        read[0][SystemValue::Undefined] = 0xF;
    }
    std::string declarations = "vs_5_0\n";
    std::string moves;
    uint32_t last = 0;
    for (const auto& [reg, components] : read) {
        const std::string out = "o" + std::to_string(reg) + ".";
        const std::string in = "v" + std::to_string(reg);
        declarations += "dcl_input " + in + ".xyzw\n";
        uint32_t all = 0;
        for (const auto& [name, mask] : components) {
            if (name == SystemValue::Undefined) {
                declarations += "dcl_output " + out + MaskText(mask) + "\n";
            } else {
                declarations += "dcl_output_siv " + out + MaskText(mask) + ", " + NameOf(name) + "\n";
            }
            all |= mask;
        }
        moves += "mov " + out + MaskText(all) + ", " + in + "." + MaskText(all) + "\n";
        draw.elements.push_back(
            {.semanticIndex = reg, .format = kWordsFormat, .alignedByteOffset = kVectorBytes * reg});
        last = std::max(last, reg);
    }
    draw.vertexShader = declarations + moves + "ret\n";
    draw.vertexStride = kVectorBytes * (last + 1);
}

uint32_t VerticesOf(dxbc::Primitive primitive) {
    using enum dxbc::Primitive;
    switch (primitive) {
    case Line: return 2;
    case Triangle: return 3;
    case LineAdjacency: return 4;
    case TriangleAdjacency: return 6;
    default: return 1;
    }
}

// The list topology of the draw, and its type.
std::pair<ddi::PrimitiveTopology, uint32_t> ListOf(dxbc::Primitive primitive) {
    using enum dxbc::Primitive;
    switch (primitive) {
    case Line: return {ddi::PrimitiveTopology{2}, 2};
    case Triangle: return {ddi::PrimitiveTopology{4}, 3};
    case LineAdjacency: return {ddi::PrimitiveTopology{10}, 2};
    case TriangleAdjacency: return {ddi::PrimitiveTopology{12}, 3};
    default: return {ddi::PrimitiveTopology{1}, 1};
    }
}

uint32_t VerticesOf(dxbc::Topology topology) {
    using enum dxbc::Topology;
    return topology == LineStrip || topology == LineList           ? 2
           : topology == TriangleStrip || topology == TriangleList ? 3
                                                                   : 1;
}

// What a record holds for a register that its vertex never wrote.
const reference::Value kUnwrittenWord;

// A word that a record holds, with what it is where the walk names the words (the name is made only then). The word
// lies in the invocations walked, or is kUnwrittenWord.
using HeldWordSink = std::function<void(const reference::Value& value, const std::function<std::string()>& name)>;

// The words that a record of a buffer holds for a vertex that wrote `outputs`.
void AddRecord(const StreamedDraw& draw, uint32_t buffer, const reference::Registers& outputs, const HeldWordSink& add,
               const std::function<std::string()>& vertex) {
    for (const ddi::StreamOutputEntry& entry : draw.entries) {
        if (entry.outputSlot != buffer) {
            continue;
        }
        const auto written = outputs.find(entry.registerIndex);
        for (uint32_t c = 0; c < 4; ++c) {
            if (TestBit(entry.registerMask, c)) {
                add(written == outputs.end() ? kUnwrittenWord : written->second[c],
                    [&] { return "o" + std::to_string(entry.registerIndex) + "." + "xyzw"[c] + " of " + vertex(); });
            }
        }
    }
}

}  // namespace

std::vector<uint32_t> AssembledVertices(const std::vector<const reference::EmittedVertex*>& emitted,
                                        uint32_t verticesPerPrimitive) {
    std::vector<uint32_t> vertices;
    size_t start = 0;
    for (size_t end = 0; end < emitted.size(); ++end) {
        if (!emitted[end]->endsStrip && end + 1 < emitted.size()) {
            continue;
        }
        const auto length = static_cast<uint32_t>(end + 1 - start);
        for (uint32_t first = 0; first + verticesPerPrimitive <= length; ++first) {
            const auto at = static_cast<uint32_t>(start) + first;
            if (verticesPerPrimitive == 3 && first % 2 == 1) {
                vertices.insert(vertices.end(), {at + 1, at, at + 2});
            } else {
                for (uint32_t k = 0; k < verticesPerPrimitive; ++k) {
                    vertices.push_back(at + k);
                }
            }
        }
        start = end + 1;
    }
    return vertices;
}

namespace {

// The patches of a domain shader's draw, and the factors that the hull shader made for it gives each: whole ones,
// small enough to keep the records few, and more than 1 so that the inside has points of its own.
constexpr uint32_t kDrawnPatches = 4;
constexpr float kEdgeFactor = 3;
constexpr float kIsolineDensity = 2;

const char* FactorName(dxbc::TessDomain domain, uint32_t place) {
    static constexpr const char* kQuad[] = {"finalQuadUeq0EdgeTessFactor", "finalQuadVeq0EdgeTessFactor",
                                            "finalQuadUeq1EdgeTessFactor", "finalQuadVeq1EdgeTessFactor",
                                            "finalQuadUInsideTessFactor",  "finalQuadVInsideTessFactor"};
    static constexpr const char* kTriangle[] = {"finalTriUeq0EdgeTessFactor", "finalTriVeq0EdgeTessFactor",
                                                "finalTriWeq0EdgeTessFactor", "finalTriInsideTessFactor"};
    // The tessellator takes the density first.
    static constexpr const char* kIsoline[] = {"finalLineDensityTessFactor", "finalLineDetailTessFactor"};
    return domain == dxbc::TessDomain::Quad       ? kQuad[place]
           : domain == dxbc::TessDomain::Triangle ? kTriangle[place]
                                                  : kIsoline[place];
}

// The swizzle that gives each component of `mask` its own component, and the others the first of the mask: a swizzle of
// fewer letters repeats its last, so that "zw" would give z the w.
std::string InPlaceSwizzle(uint32_t mask) {
    std::string swizzle;
    const auto first = static_cast<uint32_t>(std::countr_zero(mask | 0x10));
    for (uint32_t c = 0; c < 4; ++c) {
        swizzle += "xyzw"[TestBit(mask, c) || first > 3 ? c : first];
    }
    return swizzle;
}

}  // namespace

std::string PassThroughGeometry(const dxbc::Program& program, uint32_t vertices, std::optional<uint32_t> primitiveId) {
    const std::string count = std::to_string(vertices);
    const char* primitive = vertices == 1 ? "point" : vertices == 2 ? "line" : "triangle";
    const char* topology = vertices == 1 ? "pointlist" : vertices == 2 ? "linestrip" : "trianglestrip";
    std::string declarations = std::string("gs_5_0\ndcl_inputprimitive ") + primitive + "\ndcl_outputtopology " +
                               topology + "\ndcl_maxout " + count + "\n";
    std::map<uint32_t, uint32_t> written;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if ((opcode != Opcode::DclOutput && opcode != Opcode::DclOutputSiv && opcode != Opcode::DclOutputSgv) ||
            instruction.operands.at(0).indices.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        const uint32_t reg = operand.indices[0].offset;
        const std::string mask = MaskText(operand.mask);
        const char* name =
            opcode == Opcode::DclOutput ? nullptr : NameOf(static_cast<SystemValue>(instruction.words.at(0)));
        if (opcode != Opcode::DclOutput && !name) {
            throw CheckResult{Verdict::Compiled, "the draw passes no such system value through its geometry stage"};
        }
        const std::string suffix = name ? std::string(", ") + name + "\n" : "\n";
        declarations +=
            (name ? "dcl_input_siv v[" : "dcl_input v[") + count + "][" + std::to_string(reg) + "]." + mask + suffix;
        declarations += (name ? "dcl_output_siv o" : "dcl_output o") + std::to_string(reg) + "." + mask + suffix;
        written[reg] |= operand.mask;
    }
    if (primitiveId) {
        if (written.contains(*primitiveId)) {
            throw CheckResult{Verdict::Compiled,
                              "the draw passes the primitive ID in a register that the stage "
                              "before the geometry stage writes"};
        }
        declarations += "dcl_input vPrim\ndcl_output_sgv o" + std::to_string(*primitiveId) + ".x, primitive_id\n";
    }
    std::string moves;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
        for (const auto& [reg, mask] : written) {
            moves += "mov o" + std::to_string(reg) + "." + MaskText(mask) + ", v[" + std::to_string(vertex) + "][" +
                     std::to_string(reg) + "]." + InPlaceSwizzle(mask) + "\n";
        }
        if (primitiveId) {
            moves += "mov o" + std::to_string(*primitiveId) + ".x, vPrim\n";
        }
        moves += "emit\n";
    }
    return declarations + moves + "ret\n";
}

namespace {

// Every output that a domain shader declares streams out to buffer 0 as it stands, one after the other; returns the
// stride.
uint32_t AddDomainEntries(const dxbc::Program& program, StreamedDraw& draw) {
    uint32_t stride = 0;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if ((opcode == Opcode::DclOutput || opcode == Opcode::DclOutputSiv || opcode == Opcode::DclOutputSgv) &&
            !instruction.operands.at(0).indices.empty()) {
            const dxbc::Operand& operand = instruction.operands[0];
            draw.entries.push_back({.stream = 0,
                                    .outputSlot = 0,
                                    .registerIndex = operand.indices[0].offset,
                                    .registerMask = operand.mask});
            stride += 4 * static_cast<uint32_t>(std::popcount(operand.mask));
        }
    }
    if (draw.entries.empty()) {
        throw CheckResult{Verdict::Compiled, "the domain shader has no outputs"};
    }
    return stride;
}

}  // namespace

StreamedDraw MakeDomainDraw(const dxbc::Program& program, InputData& inputs) {
    StreamedDraw draw;
    draw.last = StreamedDraw::Last::Domain;
    const dxbc::Instruction* domainDeclaration = program.Find(Opcode::DclTessDomain);
    const dxbc::TessDomain domain =
        domainDeclaration ? dxbc::opcode_token::kTessDomain.Get(domainDeclaration->token) : dxbc::TessDomain::Undefined;
    if (domain == dxbc::TessDomain::Undefined) {
        throw CheckResult{Verdict::Compiled, "the domain shader declares no domain"};
    }
    const uint32_t points = ControlPointCount(program, Opcode::DclInputControlPointCount);
    if (points == 0) {
        throw CheckResult{Verdict::Compiled, "the domain shader reads patches of no control points"};
    }
    const DeclaredRegisters controlPoints = Declared(program, OperandType::InputControlPoint);
    // The plain patch constants by register, with their components, and the place of each factor that the shader
    // reads, with its register and component.
    std::map<uint32_t, uint32_t> patchConstants;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> factorsRead;
    uint32_t registers = 0;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if (instruction.operands.empty() || instruction.operands[0].type != OperandType::InputPatchConstant ||
            instruction.operands[0].indices.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        const uint32_t reg = operand.indices.back().offset;
        registers = std::max(registers, reg + 1);
        if (opcode == Opcode::DclInput) {
            patchConstants[reg] |= operand.mask;
        } else if (opcode == Opcode::DclInputSiv) {
            const std::optional<uint32_t> place = FactorPlace(static_cast<SystemValue>(instruction.words.at(0)));
            if (!place) {
                throw CheckResult{Verdict::Compiled, "the draw gives a domain shader no such patch constant"};
            }
            factorsRead[*place] = {reg, static_cast<uint32_t>(std::countr_zero(operand.mask))};
        }
    }
    for (const auto& [place, where] : factorsRead) {
        if (auto found = patchConstants.find(where.first); found != patchConstants.end()) {
            found->second &= ~(1u << where.second);
        }
    }
    const auto tessDomain = domain == dxbc::TessDomain::Quad       ? sim::TessDomain::Quad
                            : domain == dxbc::TessDomain::Triangle ? sim::TessDomain::Triangle
                                                                   : sim::TessDomain::Isoline;
    const uint32_t factorCount = sim::TessFactorCount(tessDomain);
    std::vector<float> factors(factorCount, kEdgeFactor);
    if (tessDomain == sim::TessDomain::Isoline) {
        factors[0] = kIsolineDensity;
    }

    // The vertex shader passes the control points' registers, and after them a register for each patch constant.
    ReadRegisters read;
    for (const uint32_t reg : controlPoints.registers) {
        read[reg][SystemValue::Undefined] = 0xF;
    }
    std::map<uint32_t, uint32_t> carrierOf;
    for (const auto& [reg, mask] : patchConstants) {
        const auto carrier = controlPoints.count + static_cast<uint32_t>(carrierOf.size());
        carrierOf[reg] = carrier;
        read[carrier][SystemValue::Undefined] = 0xF;
    }
    MakeVertexStage(read, draw);

    const bool isoline = tessDomain == sim::TessDomain::Isoline;
    const char* domainName = isoline                                   ? "domain_isoline"
                             : tessDomain == sim::TessDomain::Triangle ? "domain_tri"
                                                                       : "domain_quad";
    std::string hull = "hs_5_0\nhs_decls\ndcl_input_control_point_count " + std::to_string(points) +
                       "\ndcl_output_control_point_count " + std::to_string(points) + "\ndcl_tessellator_domain " +
                       domainName + "\ndcl_tessellator_partitioning partitioning_integer\n" +
                       "dcl_tessellator_output_primitive " + (isoline ? "output_line" : "output_triangle_cw") +
                       "\ndcl_hs_max_tessfactor l(64.0)\nhs_fork_phase\n";
    std::string moves;
    for (const auto& [reg, mask] : patchConstants) {
        if (mask == 0) {
            continue;
        }
        const std::string carrier = std::to_string(carrierOf.at(reg));
        hull += "dcl_input vicp[" + std::to_string(points) + "][" + carrier + "].xyzw\n";
        hull += "dcl_output o" + std::to_string(reg) + "." + MaskText(mask) + "\n";
        moves += "mov o" + std::to_string(reg) + "." + MaskText(mask) + ", vicp[0][" + carrier + "]." + MaskText(mask) +
                 "\n";
    }
    // A factor that the domain shader does not read goes to a register past those it reads; of an isoline the detail
    // takes the lower one, as hull shaders declare them.
    uint32_t spare = registers;
    for (uint32_t i = 0; i < factorCount; ++i) {
        const uint32_t place = isoline ? factorCount - 1 - i : i;
        const auto found = factorsRead.find(place);
        const auto [reg, c] = found != factorsRead.end() ? found->second : std::pair{spare++, 0u};
        const std::string out = "o" + std::to_string(reg) + "." + "xyzw"[c];
        hull += "dcl_output_siv " + out + ", " + FactorName(domain, place) + "\n";
        moves += "mov " + out + ", l(" + std::to_string(factors[place]) + ")\n";
    }
    draw.hullShader = hull + moves + "ret\n";

    draw.topology = ddi::PrimitiveTopology{33 + points - 1};
    draw.topologyType = 4;
    draw.vertexCount = kDrawnPatches * points;
    draw.vertexWords.resize(draw.vertexCount * draw.vertexStride / 4);
    const sim::TessellatorState state = {
        .domain = tessDomain,
        .partitioning = sim::TessPartitioning::Integer,
        .topology = isoline ? sim::TessTopology::Lines : sim::TessTopology::TrianglesClockwise};
    const sim::Tessellation tessellation = sim::Tessellate(state, factors);
    for (uint32_t patch = 0; patch < kDrawnPatches; ++patch) {
        reference::Invocation invocation;
        invocation.inputVertices.resize(points);
        for (uint32_t point = 0; point < points; ++point) {
            for (const uint32_t reg : controlPoints.registers) {
                invocation.inputVertices[point][reg] = inputs.Register(OperandType::InputControlPoint, reg);
            }
        }
        for (const auto& [reg, mask] : patchConstants) {
            invocation.patchConstants[reg] = inputs.Register(OperandType::InputPatchConstant, reg);
        }
        for (const auto& [place, where] : factorsRead) {
            invocation.patchConstants[where.first][where.second] = reference::Value::Float(factors[place]);
        }
        for (uint32_t point = 0; point < points; ++point) {
            const uint32_t vertex = patch * points + point;
            for (const auto& [reg, components] : read) {
                const auto carried = std::ranges::find_if(carrierOf, [&](const auto& c) { return c.second == reg; });
                const reference::Vec4& value = carried != carrierOf.end() ? invocation.patchConstants[carried->first]
                                                                          : invocation.inputVertices[point][reg];
                for (uint32_t c = 0; c < 4; ++c) {
                    draw.vertexWords[vertex * draw.vertexStride / 4 + 4 * reg + c] = value[c].bits;
                }
            }
        }
        invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(patch));
        const auto first = static_cast<uint32_t>(draw.invocations.size());
        for (const sim::DomainPoint& point : tessellation.points) {
            reference::Invocation& at = draw.invocations.emplace_back(invocation);
            // The third barycentric is 1 - u - v, which either order of the subtractions gives.
            float w = 0;
            double error = 0;
            if (tessDomain == sim::TessDomain::Triangle) {
                w = 1.0f - (point.u + point.v);
                error = std::abs(double{w} - double{(1.0f - point.u) - point.v});
            }
            at.system[OperandType::InputDomainPoint] = {reference::Value::Float(point.u),
                                                        reference::Value::Float(point.v),
                                                        reference::Value::Float(w, error), reference::Value::Float(0)};
        }
        for (const uint32_t index : tessellation.indices) {
            draw.recordPoints.push_back(first + index);
        }
    }

    const uint32_t stride = AddDomainEntries(program, draw);
    draw.geometryShader = PassThroughGeometry(program, tessellation.verticesPerPrimitive);
    draw.strides.push_back(stride);
    draw.streamOfBuffer.push_back(0);
    // Room to spare, so that more primitives than the tessellation makes show in the filled size.
    draw.room.push_back(uint64_t{stride} * (draw.recordPoints.size() + kSpareRecords));
    draw.verticesPerPrimitive.push_back(tessellation.verticesPerPrimitive);
    return draw;
}

StreamedDraw MakeHullDraw(const dxbc::Program& program, InputData& inputs) {
    StreamedDraw draw;
    draw.last = StreamedDraw::Last::Hull;
    const uint32_t inputPoints = ControlPointCount(program, Opcode::DclInputControlPointCount);
    const uint32_t outputPoints = ControlPointCount(program, Opcode::DclOutputControlPointCount);
    if (inputPoints == 0) {
        throw CheckResult{Verdict::Compiled, "the hull shader reads patches of no control points"};
    }
    draw.passesPointsThrough = !program.Find(Opcode::HsControlPointPhase);
    const DeclaredRegisters controlPoints = Declared(program, OperandType::InputControlPoint);
    // The registers of the output control points, and the patch constants with their plain components.
    std::map<uint32_t, uint32_t> pointOutputs;
    std::map<uint32_t, uint32_t> patchConstants;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> factorsByPlace;
    std::map<uint32_t, std::string> factorNames;  // By "register.component".
    bool inPatchPhase = false;
    dxbc::TessDomain domain = dxbc::TessDomain::Undefined;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        inPatchPhase = (inPatchPhase || opcode == Opcode::HsForkPhase || opcode == Opcode::HsJoinPhase) &&
                       opcode != Opcode::HsControlPointPhase;
        if (opcode == Opcode::DclTessDomain) {
            domain = dxbc::opcode_token::kTessDomain.Get(instruction.token);
        } else if (opcode == Opcode::DclTessPartitioning) {
            draw.partitioning = ToUnderlying(dxbc::opcode_token::kTessPartitioning.Get(instruction.token));
        } else if (opcode == Opcode::DclTessOutputPrimitive) {
            draw.outputTopology = ToUnderlying(dxbc::opcode_token::kTessOutputPrimitive.Get(instruction.token));
        } else if (opcode == Opcode::DclHsMaxTessFactor) {
            draw.maxFactor = std::min(std::bit_cast<float>(instruction.words.at(0)), 64.0f);
        }
        if ((opcode != Opcode::DclOutput && opcode != Opcode::DclOutputSiv) ||
            instruction.operands.at(0).indices.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        const uint32_t reg = operand.indices.back().offset;
        if (!inPatchPhase) {
            pointOutputs[reg] |= operand.mask;
        } else if (opcode == Opcode::DclOutput) {
            patchConstants[reg] |= operand.mask;
        } else {
            const auto name = static_cast<SystemValue>(instruction.words.at(0));
            const std::optional<uint32_t> place = FactorPlace(name);
            if (!place) {
                throw CheckResult{Verdict::Compiled, "the hull shader writes no such patch constant"};
            }
            const auto c = static_cast<uint32_t>(std::countr_zero(operand.mask));
            factorsByPlace[*place] = {reg, c};
            factorNames[4 * reg + c] = dxbc::kSystemValueNames[ToUnderlying(name)];
        }
    }
    if (domain == dxbc::TessDomain::Undefined) {
        throw CheckResult{Verdict::Compiled, "the hull shader declares no domain"};
    }
    draw.tessDomain = ToUnderlying(domain);
    for (const auto& [place, where] : factorsByPlace) {
        draw.factorPlaces.push_back(where);
    }
    const uint32_t factorCount = domain == dxbc::TessDomain::Quad ? 6 : domain == dxbc::TessDomain::Triangle ? 4 : 2;
    if (draw.factorPlaces.size() != factorCount) {
        throw CheckResult{Verdict::Compiled, "the hull shader does not write every tessellation factor"};
    }

    // The made domain shader reads each point's registers and each patch constant, and writes them one after the
    // other.
    const uint32_t points = draw.passesPointsThrough ? inputPoints : outputPoints;
    const std::vector<uint32_t> pointRegisters = draw.passesPointsThrough ? controlPoints.registers : [&] {
        std::vector<uint32_t> registers;
        for (const auto& [reg, mask] : pointOutputs) {
            registers.push_back(reg);
        }
        return registers;
    }();
    const char* domainName = domain == dxbc::TessDomain::Isoline    ? "domain_isoline"
                             : domain == dxbc::TessDomain::Triangle ? "domain_tri"
                                                                    : "domain_quad";
    const std::string header = "ds_5_0\ndcl_input_control_point_count " + std::to_string(points) +
                               "\ndcl_tessellator_domain " + domainName + "\n";
    std::string inputDeclarations;
    std::vector<std::string> sources;
    auto pass = [&](const std::string& source, const StreamedDraw::Passed& passed) {
        sources.push_back(source);
        draw.passed.push_back(passed);
    };
    for (const uint32_t reg : pointRegisters) {
        inputDeclarations += "dcl_input vicp[" + std::to_string(points) + "][" + std::to_string(reg) + "].xyzw\n";
        for (uint32_t point = 0; point < points; ++point) {
            pass("vicp[" + std::to_string(point) + "][" + std::to_string(reg) + "]", {false, point, reg});
        }
    }
    std::map<uint32_t, bool> patchRegisters;
    for (const auto& [reg, mask] : patchConstants) {
        patchRegisters[reg] = true;
    }
    for (const auto& [place, where] : factorsByPlace) {
        patchRegisters[where.first] = true;
    }
    for (const auto& [reg, unused] : patchRegisters) {
        const std::string name = "vpc" + std::to_string(reg);
        const auto plain = patchConstants.find(reg);
        uint32_t factorMask = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (const auto named = factorNames.find(4 * reg + c); named != factorNames.end()) {
                inputDeclarations += "dcl_input_siv " + name + "." + "xyzw"[c] + ", " + named->second + "\n";
                factorMask |= 1u << c;
            }
        }
        if (plain != patchConstants.end() && (plain->second & ~factorMask) != 0) {
            inputDeclarations += "dcl_input " + name + "." + MaskText(plain->second & ~factorMask) + "\n";
        }
        pass(name, {true, 0, reg});
    }
    const uint32_t perPrimitive = draw.outputTopology == ToUnderlying(dxbc::TessOutputPrimitive::Point)  ? 1
                                  : draw.outputTopology == ToUnderlying(dxbc::TessOutputPrimitive::Line) ? 2
                                                                                                         : 3;
    // A domain shader has outputs for so many registers: where the hull shader writes more, each draw of the patches
    // passes on a slice of them, through a pair of shaders of its own, to a buffer of its own.
    for (uint32_t first = 0; first < sources.size(); first += kMostPassed) {
        const auto count = std::min<uint32_t>(kMostPassed, static_cast<uint32_t>(sources.size()) - first);
        std::string declarations = header + inputDeclarations;
        std::string moves;
        const auto buffer = static_cast<uint32_t>(draw.strides.size());
        for (uint32_t out = 0; out < count; ++out) {
            declarations += "dcl_output o" + std::to_string(out) + ".xyzw\n";
            moves += "mov o" + std::to_string(out) + ".xyzw, " + sources[first + out] + ".xyzw\n";
            draw.entries.push_back({.stream = 0, .outputSlot = buffer, .registerIndex = out, .registerMask = 0xF});
        }
        StreamedDraw::Slice& slice = draw.slices.emplace_back();
        slice.first = first;
        slice.count = count;
        slice.domainShader = declarations + moves + "ret\n";
        slice.geometryShader = PassThroughGeometry(dxbc::Decode(dxbc::Assemble(slice.domainShader)), perPrimitive);
        draw.strides.push_back(kVectorBytes * count);
        draw.streamOfBuffer.push_back(0);
        // The room goes with the factors, once the reference has run.
        draw.room.push_back(0);
    }
    draw.verticesPerPrimitive.push_back(perPrimitive);

    ReadRegisters read;
    for (const uint32_t reg : controlPoints.registers) {
        read[reg][SystemValue::Undefined] = 0xF;
    }
    MakeVertexStage(read, draw);
    draw.topology = ddi::PrimitiveTopology{33 + inputPoints - 1};
    draw.topologyType = 4;
    draw.vertexCount = kDrawnPatches * inputPoints;
    draw.vertexWords.resize(draw.vertexCount * draw.vertexStride / 4);
    for (uint32_t patch = 0; patch < kDrawnPatches; ++patch) {
        reference::Invocation& invocation = draw.invocations.emplace_back();
        invocation.inputVertices.resize(inputPoints);
        for (uint32_t point = 0; point < inputPoints; ++point) {
            for (const uint32_t reg : controlPoints.registers) {
                const reference::Vec4 value = inputs.Register(OperandType::InputControlPoint, reg);
                invocation.inputVertices[point][reg] = value;
                for (uint32_t c = 0; c < 4; ++c) {
                    draw.vertexWords[(patch * inputPoints + point) * draw.vertexStride / 4 + 4 * reg + c] =
                        value[c].bits;
                }
            }
        }
        invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(patch));
    }
    return draw;
}

namespace {

sim::TessellatorState TessellatorStateOf(const StreamedDraw& draw) {
    return {.domain = draw.tessDomain == ToUnderlying(dxbc::TessDomain::Quad)       ? sim::TessDomain::Quad
                      : draw.tessDomain == ToUnderlying(dxbc::TessDomain::Triangle) ? sim::TessDomain::Triangle
                                                                                    : sim::TessDomain::Isoline,
            .partitioning = static_cast<sim::TessPartitioning>(draw.partitioning - 1),
            .topology = static_cast<sim::TessTopology>(draw.outputTopology - 1),
            .maxFactor = draw.maxFactor};
}

// The least and the most that each factor of a patch may be, as the reference's invocation of it wrote them. Throws a
// Compiled where one may be anything.
std::array<std::vector<float>, 2> FactorBounds(const StreamedDraw& draw, const reference::Invocation& invocation) {
    std::array<std::vector<float>, 2> bounds;
    for (const auto& [reg, c] : draw.factorPlaces) {
        const auto written = invocation.patchConstants.find(reg);
        // A factor that an integer operation left as a range of integers or a set of words is the floats between
        // them.
        const reference::Value value = written == invocation.patchConstants.end()
                                           ? reference::Value()
                                           : reference::real::AsInterval(written->second[c]);
        if (value.kind == reference::Value::Kind::AnyNan) {
            // Every NaN divides alike.
            bounds[0].push_back(std::numeric_limits<float>::quiet_NaN());
            bounds[1].push_back(std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        if (value.kind != reference::Value::Kind::Bits) {
            // Direct3D leaves a factor that the shader never writes undefined.
            const std::string factor = "tessellation factor o" + std::to_string(reg) + "." + "xyzw"[c];
            throw CheckResult{Verdict::Compiled, written == invocation.patchConstants.end()
                                                     ? "the hull shader leaves " + factor + " unwritten"
                                                     : "the hull shader's " + factor + std::string(kMayBeAnything)};
        }
        bounds[0].push_back(static_cast<float>(value.AsFloat() - value.error));
        bounds[1].push_back(static_cast<float>(value.AsFloat() + value.error));
    }
    return bounds;
}

// The vertices of each primitive that the tessellator makes for an output primitive of a hull shader.
uint32_t TessellatedVertices(uint32_t outputTopology) {
    return outputTopology == ToUnderlying(dxbc::TessOutputPrimitive::Point)  ? 1
           : outputTopology == ToUnderlying(dxbc::TessOutputPrimitive::Line) ? 2
                                                                             : 3;
}

// The domain points of a shader set's draw, past which the draw is not compared.
constexpr size_t kMostDomainPoints = size_t{1} << 15;

// The tessellation of patch `patch` by the factors that the simulated GPU divided it by, each of which must be one
// that the reference's invocation of the hull shader allows; before the draw, that of the least ends.
sim::Tessellation DrawnTessellation(const StreamedDraw& draw, const sim::TessellatorState& state,
                                    const reference::Invocation& hull, uint32_t patch,
                                    const std::array<std::vector<float>, 2>& bounds) {
    if (draw.drawnFactors.empty()) {
        return sim::Tessellate(state, bounds[0]);
    }
    if (patch >= draw.drawnFactors.size() || draw.drawnFactors[patch].size() != draw.factorPlaces.size()) {
        throw CheckResult{Verdict::Mismatch, "the tessellator divided " + std::to_string(draw.drawnFactors.size()) +
                                                 " patches, not patch " + std::to_string(patch)};
    }
    const std::vector<float>& factors = draw.drawnFactors[patch];
    for (size_t i = 0; i < factors.size(); ++i) {
        const auto [reg, c] = draw.factorPlaces[i];
        const reference::Value& expected = hull.patchConstants.at(reg)[c];
        const auto word = std::bit_cast<uint32_t>(factors[i]);
        if (!expected.Allows(word)) {
            throw CheckResult{Verdict::Mismatch, "tessellation factor o" + std::to_string(reg) + "." + "xyzw"[c] +
                                                     " of patch " + std::to_string(patch) + " is " +
                                                     reference::Value(word).ToString() + ", not " +
                                                     expected.ToString()};
        }
    }
    return sim::Tessellate(state, factors);
}

// The buffers of a shader set's draw are made once, with room for the most records that the factors may make: the
// tessellator's `mostRecords` vertices, or with a geometry shader the most that it may emit for the primitives over
// them. A buffer whose room is set keeps it.
void RoomForTessellatedRecords(StreamedDraw& draw, size_t mostRecords) {
    if (draw.last == StreamedDraw::Last::Domain) {
        if (draw.room.at(0) == 0) {
            draw.room.at(0) = uint64_t{draw.strides.at(0)} * (mostRecords + kSpareRecords);
        }
        return;
    }
    const uint64_t mostPrimitives = mostRecords / TessellatedVertices(draw.outputTopology);
    for (size_t buffer = 0; buffer < draw.room.size(); ++buffer) {
        const uint32_t vertices = draw.verticesPerPrimitive.at(draw.streamOfBuffer[buffer]);
        if (draw.room[buffer] == 0) {
            draw.room[buffer] = uint64_t{draw.strides[buffer]} * (uint64_t{vertices} * draw.geometryMaxVertices *
                                                                      mostPrimitives * draw.geometryInstances +
                                                                  kSpareRecords);
        }
    }
}

}  // namespace

std::vector<uint32_t> HullRecordPatches(const StreamedDraw& draw, std::span<const reference::Invocation> shaded) {
    const sim::TessellatorState state = TessellatorStateOf(draw);
    std::vector<uint32_t> patches;
    for (uint32_t patch = 0; patch < shaded.size(); ++patch) {
        const std::array<std::vector<float>, 2> bounds = FactorBounds(draw, shaded[patch]);
        sim::Tessellation division = sim::Tessellate(state, bounds[0]);
        const sim::Tessellation high = sim::Tessellate(state, bounds[1]);
        // Where the ends of the factors' intervals divide the patch otherwise, or one culls it and the other does not,
        // it is divided by the factors that the simulated GPU's tessellator took, each within its interval.
        if (division.indices.size() != high.indices.size() || division.Culled() != high.Culled()) {
            if (draw.drawnFactors.empty()) {
                throw CheckResult{Verdict::Mismatch, "the tessellator divided no patches"};
            }
            division = DrawnTessellation(draw, state, shaded[patch], patch, bounds);
        }
        patches.insert(patches.end(), division.Culled() ? 0 : division.indices.size(), patch);
    }
    return patches;
}

size_t HullMostRecords(const StreamedDraw& draw, std::span<const reference::Invocation> shaded) {
    const sim::TessellatorState state = TessellatorStateOf(draw);
    size_t records = 0;
    for (const reference::Invocation& invocation : shaded) {
        const std::array<std::vector<float>, 2> bounds = FactorBounds(draw, invocation);
        records += std::max(sim::Tessellate(state, bounds[0]).indices.size(),
                            sim::Tessellate(state, bounds[1]).indices.size());
    }
    return records;
}

size_t HullMostRecordsOfAnyFactors(const StreamedDraw& draw, size_t patches) {
    const sim::TessellatorState state = TessellatorStateOf(draw);
    const std::vector<float> factors(draw.factorPlaces.size(), state.maxFactor);
    return patches * sim::Tessellate(state, factors).indices.size();
}

TessellatedInvocations TessellatePatches(StreamedDraw& draw, std::span<const reference::Invocation> hulls) {
    const sim::TessellatorState state = TessellatorStateOf(draw);
    TessellatedInvocations made;
    draw.recordPoints.clear();
    // The domain shader reads the points' coordinates, so the points themselves are followed, not only their count.
    std::vector<sim::Tessellation> tessellations;
    std::vector<bool> followed(hulls.size());
    size_t mostRecords = 0;
    for (uint32_t patch = 0; patch < hulls.size(); ++patch) {
        const std::array<std::vector<float>, 2> bounds = FactorBounds(draw, hulls[patch]);
        sim::Tessellation low = sim::Tessellate(state, bounds[0]);
        const sim::Tessellation high = sim::Tessellate(state, bounds[1]);
        // The room is for the most of either end, as a count of segments grows with its factor.
        mostRecords += std::max(low.indices.size(), high.indices.size());
        if (low.points == high.points && low.indices == high.indices) {
            tessellations.push_back(std::move(low));
            continue;
        }
        made.followsDrawnFactors = true;
        tessellations.push_back(DrawnTessellation(draw, state, hulls[patch], patch, bounds));
        followed[patch] = !draw.drawnFactors.empty();
    }
    for (uint32_t patch = 0; patch < hulls.size(); ++patch) {
        const sim::Tessellation& tessellation = tessellations[patch];
        const reference::Invocation& hull = hulls[patch];
        reference::Invocation invocation;
        invocation.inputVertices = draw.passesPointsThrough ? hull.inputVertices : hull.outputControlPoints;
        invocation.patchConstants = hull.patchConstants;
        // A patch divided as the draw divided it goes on with the factors that the draw took, each of which lies
        // within what the hull shader allows: the domain shader reads those words.
        for (size_t i = 0; followed[patch] && i < draw.factorPlaces.size(); ++i) {
            const auto [reg, c] = draw.factorPlaces[i];
            reference::Vec4 factor = invocation.patchConstants.at(reg);
            factor[c] = std::bit_cast<uint32_t>(draw.drawnFactors[patch][i]);
            invocation.patchConstants[reg] = factor;
        }
        invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(patch));
        const auto first = static_cast<uint32_t>(made.points.size());
        for (const sim::DomainPoint& point : tessellation.points) {
            reference::Invocation& at = made.points.emplace_back(invocation);
            // The third barycentric is 1 - u - v, which either order of the subtractions gives.
            float w = 0;
            double error = 0;
            if (state.domain == sim::TessDomain::Triangle) {
                w = 1.0f - (point.u + point.v);
                error = std::abs(double{w} - double{(1.0f - point.u) - point.v});
            }
            at.system[OperandType::InputDomainPoint] = {reference::Value::Float(point.u),
                                                        reference::Value::Float(point.v),
                                                        reference::Value::Float(w, error), reference::Value::Float(0)};
        }
        if (made.points.size() > kMostDomainPoints) {
            throw CheckResult{Verdict::Compiled, "the hull shader's factors make more domain points than are compared"};
        }
        for (const uint32_t index : tessellation.indices) {
            draw.recordPoints.push_back(first + index);
        }
        made.primitivePatches.insert(made.primitivePatches.end(), tessellation.Primitives(), patch);
    }
    made.verticesPerPrimitive = TessellatedVertices(draw.outputTopology);
    made.primitiveVertices = draw.recordPoints;
    made.mostPrimitives = mostRecords / made.verticesPerPrimitive;
    RoomForTessellatedRecords(draw, mostRecords);
    return made;
}

void RoomForAnyFactors(StreamedDraw& draw, size_t patches) {
    RoomForTessellatedRecords(draw, HullMostRecordsOfAnyFactors(draw, patches));
    // Past this, a buffer is not made for factors that are not known.
    constexpr uint64_t kMostRoom = uint64_t{1} << 30;
    if (std::ranges::any_of(draw.room, [](uint64_t room) { return room > kMostRoom; })) {
        throw CheckResult{Verdict::Compiled,
                          "the draw's buffers would need room for more records than are compared "
                          "for factors that are not known before it"};
    }
}

std::vector<reference::Invocation> GeometryInvocations(StreamedDraw& draw, const TessellatedInvocations& tessellated,
                                                       std::span<const reference::Invocation> domains) {
    std::vector<reference::Invocation> invocations;
    const uint32_t size = tessellated.verticesPerPrimitive;
    const auto primitives = static_cast<uint32_t>(tessellated.primitivePatches.size());
    // Stream output takes the primitives in order, and the instances of each in order.
    for (uint32_t p = 0; p < primitives; ++p) {
        for (uint32_t instance = 0; instance < draw.geometryInstances; ++instance) {
            reference::Invocation& invocation = invocations.emplace_back();
            for (uint32_t vertex = 0; vertex < size; ++vertex) {
                invocation.inputVertices.push_back(
                    domains[tessellated.primitiveVertices.at(p * size + vertex)].outputs);
            }
            invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(tessellated.primitivePatches[p]));
            invocation.system[OperandType::InputGsInstanceId].fill(reference::Value(instance));
        }
    }
    return invocations;
}

namespace {

// What a geometry shader declares of its primitives and its streams.
struct GeometryDeclarations {
    dxbc::Primitive primitive = dxbc::Primitive::Point;
    uint32_t instances = 1;
    uint32_t maxVertices = 1;
    // By stream, each output register with its components.
    std::array<std::vector<std::pair<uint32_t, uint32_t>>, kMostStreams> outputs;
    std::array<dxbc::Topology, kMostStreams> topologies{};
};

GeometryDeclarations GeometryDeclarationsOf(const dxbc::Program& program) {
    GeometryDeclarations declared;
    uint32_t stream = 0;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if (opcode == Opcode::DclStream) {
            stream = instruction.operands.at(0).indices.at(0).offset;
        } else if (opcode == Opcode::DclInputPrimitive) {
            declared.primitive = dxbc::opcode_token::kPrimitive.Get(instruction.token);
        } else if (opcode == Opcode::DclGsInstanceCount) {
            declared.instances = std::max(instruction.words.at(0), 1u);
        } else if (opcode == Opcode::DclMaxOutputVertexCount) {
            declared.maxVertices = std::max(instruction.words.at(0), 1u);
        } else if (opcode == Opcode::DclOutputTopology) {
            declared.topologies.at(stream) = dxbc::opcode_token::kTopology.Get(instruction.token);
        } else if ((opcode == Opcode::DclOutput || opcode == Opcode::DclOutputSiv || opcode == Opcode::DclOutputSgv) &&
                   !instruction.operands.at(0).indices.empty()) {
            const dxbc::Operand& operand = instruction.operands[0];
            declared.outputs.at(stream).emplace_back(operand.indices.back().offset, operand.mask);
        }
    }
    return declared;
}

// Each stream that declares outputs streams out to a buffer of its own, its outputs one after the other, with room
// for `emitted` vertices of each of its primitives.
void AddStreamEntries(const GeometryDeclarations& declared, uint64_t emitted, StreamedDraw& draw) {
    for (uint32_t s = 0; s < kMostStreams; ++s) {
        if (declared.outputs[s].empty()) {
            continue;
        }
        const auto buffer = static_cast<uint32_t>(draw.strides.size());
        uint32_t stride = 0;
        for (const auto& [reg, mask] : declared.outputs[s]) {
            draw.entries.push_back({.stream = s, .outputSlot = buffer, .registerIndex = reg, .registerMask = mask});
            stride += 4 * static_cast<uint32_t>(std::popcount(mask));
        }
        draw.strides.push_back(stride);
        draw.streamOfBuffer.push_back(s);
        draw.room.push_back(uint64_t{stride} * VerticesOf(declared.topologies[s]) * emitted);
    }
    for (uint32_t s = 0; s < kMostStreams; ++s) {
        draw.verticesPerPrimitive.push_back(VerticesOf(declared.topologies[s]));
    }
    if (draw.entries.empty()) {
        throw CheckResult{Verdict::Compiled, "the geometry shader has no outputs"};
    }
}

}  // namespace

StreamedDraw MakeGeometryDraw(const dxbc::Program& program, InputData& inputs) {
    StreamedDraw draw;
    draw.last = StreamedDraw::Last::Geometry;
    ReadRegisters read;
    const GeometryDeclarations declared = GeometryDeclarationsOf(program);
    const dxbc::Primitive primitive = declared.primitive;
    const uint32_t instances = declared.instances;
    const uint32_t maxVertices = declared.maxVertices;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        const uint32_t reg = operand.indices.back().offset;
        const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
        if (opcode == Opcode::DclInput && operand.type == OperandType::Input) {
            read[reg][SystemValue::Undefined] |= operand.mask;
        } else if (opcode == Opcode::DclInputSiv || opcode == Opcode::DclInputSgv) {
            // The vertex shader passes a vertex or instance ID on as a plain word, as it would the one it read.
            if (name == SystemValue::VertexId || name == SystemValue::InstanceId) {
                read[reg][SystemValue::Undefined] |= operand.mask;
            } else if (NameOf(name)) {
                read[reg][name] |= operand.mask;
            } else {
                throw CheckResult{Verdict::Compiled, "the draw gives a geometry shader no such system value"};
            }
        }
    }
    // A component that a system value takes is not also a plain word.
    for (auto& [reg, components] : read) {
        uint32_t named = 0;
        for (const auto& [name, mask] : components) {
            named |= name == SystemValue::Undefined ? 0 : mask;
        }
        if (auto plain = components.find(SystemValue::Undefined); plain != components.end()) {
            plain->second &= ~named;
            if (plain->second == 0) {
                components.erase(plain);
            }
        }
    }
    MakeVertexStage(read, draw);
    const uint32_t perPrimitive = VerticesOf(primitive);
    std::tie(draw.topology, draw.topologyType) = ListOf(primitive);
    const uint32_t primitives = std::clamp(kMostEmitted / (instances * maxVertices), 1u, kDrawnPrimitives);
    draw.vertexCount = primitives * perPrimitive;

    AddStreamEntries(declared, uint64_t{maxVertices} * instances * primitives, draw);

    std::vector<reference::Registers> vertices(draw.vertexCount);
    draw.vertexWords.resize(draw.vertexCount * draw.vertexStride / 4);
    for (uint32_t vertex = 0; vertex < draw.vertexCount; ++vertex) {
        for (const auto& [reg, components] : read) {
            const reference::Vec4 value = inputs.Register(OperandType::Input, reg);
            vertices[vertex][reg] = value;
            for (uint32_t c = 0; c < 4; ++c) {
                draw.vertexWords[vertex * draw.vertexStride / 4 + 4 * reg + c] = value[c].bits;
            }
        }
    }
    // Stream output takes the primitives in order, and the instances of each in order.
    for (uint32_t p = 0; p < primitives; ++p) {
        for (uint32_t instance = 0; instance < instances; ++instance) {
            reference::Invocation& invocation = draw.invocations.emplace_back();
            for (uint32_t vertex = 0; vertex < perPrimitive; ++vertex) {
                invocation.inputVertices.push_back(vertices[p * perPrimitive + vertex]);
            }
            invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(p));
            invocation.system[OperandType::InputGsInstanceId].fill(reference::Value(instance));
        }
    }
    return draw;
}

namespace {

// A stream writes a primitive only where each of its buffers has room for the whole of it, and from the first that does
// not fit it writes no more. The buffers of a tessellated draw are made before it, with room for the records of the
// factors that the reference had then; where it follows the GPU's factors after the draw, they may make more, and then
// each buffer holds the records of those of its stream's primitives that fit.
void KeepThePrimitivesThatFit(const StreamedDraw& draw, std::vector<std::vector<const reference::Value*>>& held) {
    if (draw.last != StreamedDraw::Last::Geometry && draw.last != StreamedDraw::Last::Domain) {
        return;
    }
    const auto streamOf = [&](uint32_t buffer) {
        return draw.last == StreamedDraw::Last::Geometry ? draw.streamOfBuffer.at(buffer) : 0u;
    };
    const auto primitiveBytes = [&](uint32_t buffer) {
        return uint64_t{draw.strides[buffer]} * draw.verticesPerPrimitive.at(streamOf(buffer));
    };
    std::map<uint32_t, uint64_t> fitting;  // By stream, the primitives that each of its buffers has room for.
    for (uint32_t buffer = 0; buffer < held.size(); ++buffer) {
        if (primitiveBytes(buffer) != 0) {
            const auto [at, _] = fitting.try_emplace(streamOf(buffer), std::numeric_limits<uint64_t>::max());
            at->second = std::min(at->second, draw.room.at(buffer) / primitiveBytes(buffer));
        }
    }
    for (uint32_t buffer = 0; buffer < held.size(); ++buffer) {
        if (primitiveBytes(buffer) != 0) {
            const uint64_t fits = fitting.at(streamOf(buffer)) * primitiveBytes(buffer) / 4;
            held[buffer].resize(std::min<uint64_t>(held[buffer].size(), fits));
        }
    }
}

// Gives `add` each word that the records of `buffer` hold, in order, as the reference left the shaded invocations.
void WalkHeldWords(const StreamedDraw& draw, std::span<const reference::Invocation> shaded, uint32_t buffer,
                   const HeldWordSink& add) {
    if (draw.last == StreamedDraw::Last::Geometry) {
        const uint32_t stream = draw.streamOfBuffer[buffer];
        for (size_t i = 0; i < shaded.size(); ++i) {
            std::vector<const reference::EmittedVertex*> emitted;
            for (const reference::EmittedVertex& vertex : shaded[i].emitted) {
                if (vertex.stream == stream) {
                    emitted.push_back(&vertex);
                }
            }
            for (const uint32_t vertex : AssembledVertices(emitted, draw.verticesPerPrimitive[stream])) {
                AddRecord(draw, buffer, emitted[vertex]->outputs, add, [&] {
                    return "vertex " + std::to_string(vertex) + " of invocation " + std::to_string(i) + " on stream " +
                           std::to_string(stream);
                });
            }
        }
    } else if (draw.last == StreamedDraw::Last::Hull) {
        const std::vector<uint32_t> patches = HullRecordPatches(draw, shaded);
        for (size_t record = 0; record < patches.size(); ++record) {
            const reference::Invocation& invocation = shaded[patches[record]];
            const StreamedDraw::Slice& slice = draw.slices.at(buffer);
            for (const StreamedDraw::Passed& passed : std::span(draw.passed).subspan(slice.first, slice.count)) {
                const reference::Registers* from = passed.patchConstant ? &invocation.patchConstants
                                                   : draw.passesPointsThrough
                                                       ? &invocation.inputVertices.at(passed.point)
                                                   : passed.point < invocation.outputControlPoints.size()
                                                       ? &invocation.outputControlPoints[passed.point]
                                                       : nullptr;
                const auto found = from ? from->find(passed.reg) : reference::Registers::const_iterator{};
                const bool written = from && found != from->end();
                for (uint32_t c = 0; c < 4; ++c) {
                    add(written ? found->second[c] : kUnwrittenWord, [&] {
                        const std::string name = passed.patchConstant
                                                     ? "patch constant o" + std::to_string(passed.reg)
                                                     : "o" + std::to_string(passed.reg) + " of control point " +
                                                           std::to_string(passed.point);
                        return name + "." + "xyzw"[c] + " of patch " + std::to_string(patches[record]) + " at record " +
                               std::to_string(record);
                    });
                }
            }
        }
    } else {
        for (size_t record = 0; record < draw.recordPoints.size(); ++record) {
            const uint32_t point = draw.recordPoints[record];
            AddRecord(draw, buffer, shaded[point].outputs, add, [&] {
                return "domain point " + std::to_string(point) + " (record " + std::to_string(record) + ")";
            });
        }
    }
}

// Of each buffer, each word that its records hold, of those that fit.
std::vector<std::vector<const reference::Value*>> HeldWords(const StreamedDraw& draw,
                                                            std::span<const reference::Invocation> shaded) {
    std::vector<std::vector<const reference::Value*>> held(draw.strides.size());
    for (uint32_t buffer = 0; buffer < draw.strides.size(); ++buffer) {
        WalkHeldWords(draw, shaded, buffer, [&](const reference::Value& value, const std::function<std::string()>&) {
            held[buffer].push_back(&value);
        });
    }
    KeepThePrimitivesThatFit(draw, held);
    return held;
}

}  // namespace

std::map<const reference::Value*, uint32_t> StreamedWords(const StreamedDraw& draw,
                                                          std::span<const reference::Invocation> shaded,
                                                          std::span<const std::vector<uint32_t>> buffers) {
    const std::vector<std::vector<const reference::Value*>> held = HeldWords(draw, shaded);
    // Vertices whose registers share their values (a vertex that several records hold) are held more than once; a
    // value streamed out as two words is given neither.
    std::map<const reference::Value*, std::optional<uint32_t>> streamed;
    for (uint32_t buffer = 0; buffer < held.size() && buffer < buffers.size(); ++buffer) {
        for (size_t word = 0; word < held[buffer].size() && word < buffers[buffer].size(); ++word) {
            const auto [at, added] = streamed.try_emplace(held[buffer][word], buffers[buffer][word]);
            if (!added && at->second != buffers[buffer][word]) {
                at->second.reset();
            }
        }
    }
    std::map<const reference::Value*, uint32_t> words;
    for (const auto& [value, word] : streamed) {
        if (word) {
            words.emplace(value, *word);
        }
    }
    return words;
}

void CompareStreamedOutputs(const StreamedDraw& draw, std::span<const reference::Invocation> shaded,
                            std::span<const std::vector<uint32_t>> buffers, std::span<const uint64_t> filled,
                            const std::function<bool(const reference::Value&, uint32_t)>& allows) {
    // What a word is is told only of one that does not match, as the records of a large draw hold millions.
    const std::vector<std::vector<const reference::Value*>> held = HeldWords(draw, shaded);
    for (uint32_t buffer = 0; buffer < draw.strides.size(); ++buffer) {
        const std::vector<const reference::Value*>& words = held[buffer];
        const uint64_t expected = 4 * uint64_t{words.size()};
        if (filled[buffer] != expected) {
            throw CheckResult{Verdict::Mismatch, "stream-output buffer " + std::to_string(buffer) + " is filled to " +
                                                     std::to_string(filled[buffer]) + " bytes, not " +
                                                     std::to_string(expected)};
        }
        for (size_t word = 0; word < words.size(); ++word) {
            const reference::Value& value = *words[word];
            const uint32_t actual = buffers[buffer].at(word);
            if (allows(value, actual)) {
                continue;
            }
            std::string name;
            size_t at = 0;
            WalkHeldWords(draw, shaded, buffer,
                          [&](const reference::Value&, const std::function<std::string()>& nameOf) {
                              if (at++ == word) {
                                  name = nameOf();
                              }
                          });
            throw CheckResult{Verdict::Mismatch,
                              name + " is " + reference::Value(actual).ToString() + ", not " + value.ToString()};
        }
    }
}

}  // namespace yub::test

namespace yub::test {

StreamedDraw MakeTessellatedDraw(const dxbc::Program& hull, const dxbc::Program& domain, const dxbc::Program* geometry,
                                 InputData& inputs, std::optional<uint32_t> primitiveId) {
    // The hull shader's own draw gives the vertex stage, the patches and the tessellator's state; what it made to
    // pass the hull shader's outputs on gives way to the set's own stages.
    StreamedDraw draw = MakeHullDraw(hull, inputs);
    draw.passed.clear();
    draw.slices.clear();
    draw.entries.clear();
    draw.strides.clear();
    draw.streamOfBuffer.clear();
    draw.room.clear();
    draw.verticesPerPrimitive.clear();
    const dxbc::Instruction* domainDeclaration = domain.Find(Opcode::DclTessDomain);
    if (!domainDeclaration ||
        ToUnderlying(dxbc::opcode_token::kTessDomain.Get(domainDeclaration->token)) != draw.tessDomain) {
        throw CheckResult{Verdict::Compiled, "the hull and domain shaders declare different domains"};
    }
    const uint32_t points = ControlPointCount(
        hull, draw.passesPointsThrough ? Opcode::DclInputControlPointCount : Opcode::DclOutputControlPointCount);
    if (ControlPointCount(domain, Opcode::DclInputControlPointCount) != points) {
        throw CheckResult{Verdict::Compiled,
                          "the domain shader reads patches of other control points than the hull "
                          "shader writes"};
    }
    const uint32_t perPrimitive = TessellatedVertices(draw.outputTopology);
    if (!geometry) {
        draw.last = StreamedDraw::Last::Domain;
        const uint32_t stride = AddDomainEntries(domain, draw);
        // The made geometry shader stands where the set has none, so it hands a pixel shader the patch's ID as the
        // domain stage would.
        draw.geometryShader = PassThroughGeometry(domain, perPrimitive, primitiveId);
        draw.strides.push_back(stride);
        draw.streamOfBuffer.push_back(0);
        // The room goes with the factors, once the reference has run.
        draw.room.push_back(0);
        draw.verticesPerPrimitive.push_back(perPrimitive);
        return draw;
    }
    draw.last = StreamedDraw::Last::Geometry;
    draw.geometryShader.clear();
    const GeometryDeclarations declared = GeometryDeclarationsOf(*geometry);
    if (VerticesOf(declared.primitive) != perPrimitive) {
        throw CheckResult{Verdict::Compiled, "the geometry shader takes other primitives than the tessellator makes"};
    }
    draw.geometryInstances = declared.instances;
    draw.geometryMaxVertices = declared.maxVertices;
    AddStreamEntries(declared, 0, draw);
    return draw;
}

void DrawWithVertexShader(StreamedDraw& draw, const dxbc::Program& vertex, InputData& inputs) {
    std::vector<uint32_t> registers;
    std::vector<std::pair<uint32_t, std::pair<uint32_t, SystemValue>>> systemInputs;
    uint32_t last = 0;
    for (const dxbc::Instruction& instruction : vertex.instructions) {
        const Opcode opcode = instruction.Op();
        if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        const uint32_t reg = operand.indices[0].offset;
        const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
        if (opcode == Opcode::DclInput && operand.type == OperandType::Input) {
            registers.push_back(reg);
            last = std::max(last, reg);
        } else if (opcode == Opcode::DclInputSgv || opcode == Opcode::DclInputSiv) {
            if (name != SystemValue::VertexId && name != SystemValue::InstanceId) {
                throw CheckResult{Verdict::Compiled, "the draw gives a vertex shader no such system value"};
            }
            systemInputs.push_back({reg, {static_cast<uint32_t>(std::countr_zero(operand.mask)), name}});
        }
    }
    draw.vertexShader.clear();
    draw.elements.clear();
    for (const uint32_t reg : registers) {
        draw.elements.push_back(
            {.semanticIndex = reg, .format = kWordsFormat, .alignedByteOffset = kVectorBytes * reg});
    }
    draw.vertexStride = kVectorBytes * (last + 1);
    draw.vertexWords.assign(size_t{draw.vertexCount} * draw.vertexStride / 4, 0);
    draw.vertexInvocations.assign(draw.vertexCount, {});
    for (uint32_t vertex = 0; vertex < draw.vertexCount; ++vertex) {
        reference::Invocation& invocation = draw.vertexInvocations[vertex];
        for (const uint32_t reg : registers) {
            invocation.inputs[reg] = inputs.Register(OperandType::Input, reg);
            for (uint32_t c = 0; c < 4; ++c) {
                draw.vertexWords[vertex * draw.vertexStride / 4 + 4 * reg + c] = invocation.inputs[reg][c].bits;
            }
        }
        for (const auto& [reg, system] : systemInputs) {
            const auto [component, name] = system;
            invocation.inputs[reg][component] = reference::Value(name == SystemValue::VertexId ? vertex : 0u);
        }
    }
}

void FeedVertices(std::span<const reference::Invocation> vertices, std::span<reference::Invocation> invocations) {
    // The draw's vertices lie in the order of the primitives or patches that take them, each a list's own, and the
    // invocations of each (a geometry shader's instances) know it by its primitive ID.
    for (reference::Invocation& invocation : invocations) {
        const uint32_t primitive = invocation.system.at(OperandType::InputPrimitiveId)[0].bits;
        std::vector<reference::Registers>& inputs = invocation.inputVertices;
        for (size_t k = 0; k < inputs.size(); ++k) {
            inputs[k] = vertices[primitive * inputs.size() + k].outputs;
        }
    }
}

}  // namespace yub::test
