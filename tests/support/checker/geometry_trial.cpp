/*
 * Runs a geometry shader's compiled code and its copy shader on the simulated GPU and holds both
 * to the reference. The declarations are first gathered into an interface, which sizes the rings
 * and says what is compared. Vertices of random values go both into the input ring and to the
 * reference. Then each instance runs one wave of primitives, whose emits and output rings are
 * compared stream by stream, and the copy shader exports stream 0 from the ring just checked. A
 * difference leaves as a thrown CheckResult; a trial that records GPU decisions stops after each
 * geometry wave.
 */
#include <algorithm>
#include <map>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/operand_codes.h"
#include "sim/gpu/geometry_waves.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/wave_launch.h"
#include "tests/support/checker/trial.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

using dxbc::Opcode;
using dxbc::OperandType;
using reference::EmittedVertex;

// One wave of primitives for each instance, over one wave of vertices in the ring that the stage before writes.
constexpr uint32_t kPrimitives = sim::kWaveLanes;
constexpr uint32_t kVertices = sim::kWaveLanes;

// What the program's declarations say of its inputs and outputs. InterfaceOf fills it in one pass,
// and the run then reads it unchanged for every instance.
struct GeometryInterface {
    uint32_t verticesPerPrimitive = 1;
    uint32_t instances = 1;
    std::vector<uint32_t> inputs;
    uint32_t outputRegisters = 0;  // One above the highest.
    // The plain outputs of stream 0, which the copy shader exports.
    std::vector<uint32_t> parameters;
    // The stream of each output register: that of the stream declaration before it (0 before any).
    std::map<uint32_t, uint32_t> streamOf;
    // Holds system values of stream 0 only, as InterfaceOf passes over the outputs of other
    // streams before it declares any here.
    VertexSystemOutputs system;
};

// Points, and any primitive not named here, count as one vertex.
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

// The system values of a vertex that a vertex or domain shader writes as outputs. A vertex or instance ID reaches a
// geometry shader only so: the stage before passes on the one it read.
bool IsWrittenByTheStageBefore(dxbc::SystemValue name) {
    using enum dxbc::SystemValue;
    return name == Position || name == ClipDistance || name == CullDistance || name == RenderTargetArrayIndex ||
           name == ViewportArrayIndex || name == VertexId || name == InstanceId;
}

// The order of the instructions matters: a stream declaration applies to the outputs after it
// until the next one. A system value that the trial can't give or read ends the check with a
// Compiled verdict, before anything runs.
GeometryInterface InterfaceOf(const dxbc::Program& program) {
    GeometryInterface interface;
    uint32_t stream = 0;
    for (const dxbc::Instruction& instruction : program.instructions) {
        const Opcode opcode = instruction.Op();
        if (opcode == Opcode::DclStream) {
            stream = instruction.operands.at(0).indices.at(0).offset;
            continue;
        }
        if (opcode == Opcode::DclInputPrimitive) {
            interface.verticesPerPrimitive = VerticesOf(dxbc::opcode_token::kPrimitive.Get(instruction.token));
        } else if (opcode == Opcode::DclGsInstanceCount) {
            interface.instances = instruction.words.at(0);
        }
        // Only declarations with an indexed operand name a register. The primitive and the
        // instance count are read above, since their declarations need none.
        if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        // The last index is the register. A geometry input has the vertex count before it, so
        // v[3][1] gives register 1, while an output o2 has just the one index.
        const uint32_t reg = operand.indices.back().offset;
        const auto name = static_cast<dxbc::SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
        if (opcode == Opcode::DclInput && operand.type == OperandType::Input) {
            interface.inputs.push_back(reg);
        } else if (opcode == Opcode::DclInputSiv || opcode == Opcode::DclInputSgv) {
            // The stage before writes these into the ring as it writes any output.
            if (!IsWrittenByTheStageBefore(name)) {
                throw CheckResult{Verdict::Compiled, "the geometry trial gives no such system value with the vertices"};
            }
            // One register can carry several system values in different components, each with its
            // own declaration. It is listed once here, so that they add no second entry for
            // UploadInputRing to fill.
            if (std::ranges::find(interface.inputs, reg) == interface.inputs.end()) {
                interface.inputs.push_back(reg);
            }
        } else if (opcode == Opcode::DclOutput || opcode == Opcode::DclOutputSiv || opcode == Opcode::DclOutputSgv) {
            // Counted before the check of the stream, since the rings of all streams share one
            // size and layout, and outputs of the other streams are compared in their rings too.
            // With o0 and o4 declared it is 5, gaps included.
            interface.outputRegisters = std::max(interface.outputRegisters, reg + 1);
            interface.streamOf[reg] = stream;
            if (stream != 0) {
                continue;  // Only stream 0 is exported.
            }
            if (opcode == Opcode::DclOutput) {
                interface.parameters.push_back(reg);
            } else if (!interface.system.Declare(instruction)) {
                throw CheckResult{Verdict::Compiled, "the geometry trial reads no such system value"};
            }
        }
    }
    return interface;
}

// The vertex of the stage before that is the `vertex`th of a primitive; those of one primitive differ.
uint32_t VertexOf(uint32_t primitive, uint32_t vertex) {
    // Primitive 3 of a triangle shader takes vertices 3, 10 and 17, and the remainder wraps the
    // last primitives round to the first vertices. Both the reference's inputs and the wave's
    // offset registers come from here, which keeps the two on the same vertices.
    return (primitive + 7 * vertex) % kVertices;
}

using Streams = sim::WaveStreams;

// Like the hardware, it drops the emits past the shader's maximum.
Streams StreamsOf(const std::vector<sim::Message>& messages, uint32_t maxVertices) {
    // A fault in the messages is the compiled shader's doing, so it becomes a mismatch with the
    // fault's text rather than ending the trial as an error of the simulator.
    try {
        return sim::StreamsOfMessages(messages, maxVertices);
    } catch (const sim::GpuFault& fault) {
        throw CheckResult{Verdict::Mismatch, fault.what()};
    }
}

// A stream's vertices as the reference emits them.
std::vector<const EmittedVertex*> VerticesOfStream(const reference::Invocation& invocation, uint32_t stream) {
    // The order of emission is kept, so the index here is also the vertex's place in the stream's
    // ring. The pointers lead into the invocation, which must outlive them and keep its emitted
    // vertices unchanged.
    std::vector<const EmittedVertex*> vertices;
    for (const EmittedVertex& vertex : invocation.emitted) {
        if (vertex.stream == stream) {
            vertices.push_back(&vertex);
        }
    }
    return vertices;
}

// One run over a trial. The input vertices, the ring addresses and the first primitive's number
// are set once by Run and shared by all instances; the output rings are cleared and reused by
// each.
class GeometryRun {
public:
    GeometryRun(Trial& trial)
        : trial_(trial), output_(trial.shader.Output()), interface_(InterfaceOf(trial.shader.program)) {}

    void Run() {
        // The wave's primitives are not the first of the draw.
        firstPrimitive_ = trial_.inputs.Below(1000);
        UploadInputRing();
        const uint32_t maxVertices = output_.geometry.maxOutputVertices;
        // Four bytes for each lane, vertex, component and register: with at most 4 vertices and 3
        // registers, a lane has 4 * 4 * 4 * 3 = 192 bytes. A program without outputs is sized as
        // if it had one register. RunCopyShader works out the same size for its view of stream 0's
        // ring.
        const uint32_t ringBytes = 4 * kPrimitives * maxVertices * 4 * std::max(interface_.outputRegisters, 1u);
        for (uint32_t stream = 0; stream < sc::kStreamCount; ++stream) {
            rings_[stream] = trial_.memory.Allocate(ringBytes);
            trial_.SetRing(Trial::Ring::GeometryWrite, PerLaneBuffer(trial_.generation, rings_[stream], ringBytes),
                           stream);
        }
        trial_.ProvideScratch(output_, Trial::Ring::GraphicsScratch, 1);
        for (uint32_t instance = 0; instance < interface_.instances; ++instance) {
            RunInstance(instance, ringBytes);
        }
    }

private:
    void UploadInputRing() {
        std::vector<uint32_t> words;
        for (uint32_t reg : interface_.inputs) {
            // Room up to the highest input register; registers between that are not declared stay
            // zero.
            words.resize(std::max<size_t>(words.size(), kVertices * 4 * (reg + 1)));
        }
        vertices_.resize(kVertices);
        for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
            for (uint32_t reg : interface_.inputs) {
                const reference::Vec4 value = trial_.inputs.Register(OperandType::Input, reg);
                vertices_[vertex][reg] = value;
                for (uint32_t c = 0; c < 4; ++c) {
                    // Each component of a register has a run of kVertices words, one for each
                    // vertex. Component z of register 1 is run 4 * 1 + 2 = 6, so vertex 5 has it
                    // at word 6 * kVertices + 5.
                    words[vertex + kVertices * (4 * reg + c)] = value[c].bits;
                }
            }
        }
        // A program that reads no vertex data still gets a ring of one word.
        words.resize(std::max<size_t>(words.size(), 1));
        trial_.SetRing(Trial::Ring::GeometryRead, RawBuffer(trial_.memory.Upload(words), 4 * words.size()));
    }

    void RunInstance(uint32_t instance, uint32_t ringBytes) {
        for (uint64_t ring : rings_) {
            // Without this, a word that this instance fails to write could still hold the right
            // value from the instance before.
            trial_.memory.Write(ring, std::vector<uint32_t>(ringBytes / 4));
        }
        std::vector<reference::Invocation> invocations(kPrimitives);
        for (uint32_t primitive = 0; primitive < kPrimitives; ++primitive) {
            reference::Invocation& invocation = invocations[primitive];
            for (uint32_t vertex = 0; vertex < interface_.verticesPerPrimitive; ++vertex) {
                invocation.inputVertices.push_back(vertices_[VertexOf(primitive, vertex)]);
            }
            invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(firstPrimitive_ + primitive));
            invocation.system[OperandType::InputGsInstanceId].fill(reference::Value(instance));
        }
        // This fills in the emitted vertices that both comparisons below read, so it has to come
        // before them.
        trial_.RunReference(invocations);

        sim::WaveStart start;
        start.exec = sim::kAllLanes;
        start.sgprs = sim::LaunchScalars(sim::LaunchStage::Geometry, output_.programWord, trial_.userData,
                                         {.ringOffset = 0, .geometryWaveId = instance});
        for (uint32_t vertex = 0; vertex < sim::kMaxGeometryInputVertices; ++vertex) {
            sim::LaneWords& words = start.vgprs[sim::kGeometryVertexOffsetRegisters[vertex]];
            for (uint32_t lane = 0; lane < kPrimitives; ++lane) {
                // Lane n runs the primitive of invocation n. Offsets past the primitive's own
                // vertices are set to 0.
                words[lane] = vertex < interface_.verticesPerPrimitive ? VertexOf(lane, vertex) : 0;
            }
        }
        for (uint32_t lane = 0; lane < kPrimitives; ++lane) {
            start.vgprs[sim::kGeometryPrimitiveIdRegister][lane] = firstPrimitive_ + lane;
            start.vgprs[sim::kGeometryInstanceRegister][lane] = instance;
        }
        // The copy shader's waves run none of the program's invocations.
        trial_.NoteNextWave(kPrimitives);
        const sim::WaveResult result = trial_.core.RunWave(trial_.LoadProgram(output_), start);
        if (trial_.recordsGpuDecisions) {
            // Only what each instance's wave decided on is wanted, without the reference's vertices.
            return;
        }
        CompareStreams(invocations, StreamsOf(result.messages, output_.geometry.maxOutputVertices), instance);
        RunCopyShader(invocations, instance);
    }

    // The word of a vertex's output component in a stream's ring, as a lane wrote it.
    uint64_t RingAddress(uint32_t stream, uint32_t lane, uint32_t vertex, uint32_t reg, uint32_t c) const {
        const uint32_t maxVertices = output_.geometry.maxOutputVertices;
        // The vertices of one component lie together, as many as the shader's maximum. With a
        // maximum of 4, component z of o1 of vertex 3 is item 3 + 4 * (4 * 1 + 2) = 27 of its
        // lane. CopyVertexOffset places the item among the lanes in words, hence the factor of 4
        // to bytes.
        return rings_[stream] + 4 * (uint64_t{sim::CopyVertexOffset(vertex + maxVertices * (4 * reg + c), lane)});
    }

    void CompareStreams(const std::vector<reference::Invocation>& invocations, const Streams& streams,
                        uint32_t instance) {
        for (uint32_t lane = 0; lane < kPrimitives; ++lane) {
            const std::string primitive =
                "primitive " + std::to_string(lane) + " of instance " + std::to_string(instance);
            for (uint32_t stream = 0; stream < sc::kStreamCount; ++stream) {
                // A stream that is neither rasterised nor streamed out has no ring, and its vertices go nowhere.
                if (output_.geometry.streamItemSizes[stream] == 0) {
                    continue;
                }
                const std::vector<const EmittedVertex*> expected = VerticesOfStream(invocations[lane], stream);
                const sim::EmittedStream& actual = streams[lane][stream];
                const std::string where = "stream " + std::to_string(stream) + " of " + primitive;
                // The counts must agree before the loop below, which indexes the wave's strip ends
                // by the reference's vertices.
                if (actual.vertices != expected.size()) {
                    throw CheckResult{Verdict::Mismatch, where + " has " + std::to_string(actual.vertices) +
                                                             " vertices, not " + std::to_string(expected.size())};
                }
                for (uint32_t vertex = 0; vertex < expected.size(); ++vertex) {
                    const std::string name = "vertex " + std::to_string(vertex) + " of " + where;
                    // The last vertex ends its strip in any case.
                    if (vertex + 1 < expected.size() && actual.endsStrip[vertex] != expected[vertex]->endsStrip) {
                        throw CheckResult{Verdict::Mismatch,
                                          name + (actual.endsStrip[vertex] ? " ends" : " does not end") + " a strip"};
                    }
                    for (const auto& [reg, value] : expected[vertex]->outputs) {
                        // An output of another stream is not written to this one's ring.
                        if (!IsOfStream(reg, stream)) {
                            continue;
                        }
                        for (uint32_t c = 0; c < 4; ++c) {
                            trial_.Expect(value[c],
                                          trial_.memory.Read<uint32_t>(RingAddress(stream, lane, vertex, reg, c)),
                                          [&] { return "o" + std::to_string(reg) + "." + "xyzw"[c] + " of " + name; });
                        }
                    }
                }
            }
        }
    }

    // The copy shader reads the vertices of stream 0 back from its ring and exports them, a wave at a time.
    void RunCopyShader(const std::vector<reference::Invocation>& invocations, uint32_t instance) {
        const sc::ScCopyShader& copy = output_.geometry.copyShader;
        struct Place {
            uint32_t lane;
            uint32_t vertex;
        };
        // The vertices of all primitives in one row, so that a wave of the copy shader can hold
        // those of several primitives. The counts are the reference's, which CompareStreams has
        // already matched wherever stream 0 has a ring.
        std::vector<Place> places;
        for (uint32_t lane = 0; lane < kPrimitives; ++lane) {
            const uint32_t count = VerticesOfStream(invocations[lane], 0).size();
            for (uint32_t vertex = 0; vertex < count; ++vertex) {
                places.push_back({lane, vertex});
            }
        }
        const uint32_t maxVertices = output_.geometry.maxOutputVertices;
        const uint32_t ringBytes = 4 * kPrimitives * maxVertices * 4 * std::max(interface_.outputRegisters, 1u);
        trial_.SetRing(Trial::Ring::ExportRead, RawBuffer(rings_[0], ringBytes));
        const sim::ShaderProgram program = trial_.LoadProgram(copy);
        interface_.system.CheckClipControl(copy.vertex.clipControlWord);
        // The last wave may be partly filled, with only its low lanes enabled. When no primitive
        // emitted to stream 0, no wave runs.
        for (size_t first = 0; first < places.size(); first += sim::kWaveLanes) {
            const size_t count = std::min<size_t>(sim::kWaveLanes, places.size() - first);
            sim::WaveStart start;
            start.exec = LowMask<uint64_t>(count);
            start.sgprs = sim::LaunchScalars(sim::LaunchStage::Vertex, copy.programWord, trial_.userData, {});
            for (size_t i = 0; i < count; ++i) {
                // The place of the vertex's first item, register 0's x, by the same function that
                // RingAddress uses.
                start.vgprs[0][i] = sim::CopyVertexOffset(places[first + i].vertex, places[first + i].lane);
            }
            const sim::WaveResult result = trial_.core.RunWave(program, start);
            for (size_t i = 0; i < count; ++i) {
                // Here lane is the primitive's in the geometry wave and finds the expected vertex,
                // while i is the copy wave's lane and finds the exported one.
                const auto [lane, vertex] = places[first + i];
                const EmittedVertex& expected = *VerticesOfStream(invocations[lane], 0)[vertex];
                const std::string name = "copied vertex " + std::to_string(vertex) + " of primitive " +
                                         std::to_string(lane) + " of instance " + std::to_string(instance);
                CompareExports(result, expected, i, name);
                interface_.system.Compare(trial_, copy.vertex.clipControlWord, output_.geometry.outputs.Rows(),
                                          expected.outputs, result, static_cast<uint32_t>(i), "the " + name);
            }
        }
    }

    // Checks the position and the plain outputs; the other system values are left to the
    // comparison that RunCopyShader makes after this.
    void CompareExports(const sim::WaveResult& result, const EmittedVertex& expected, size_t lane,
                        const std::string& name) {
        for (const auto& [reg, value] : expected.outputs) {
            if (reg != interface_.system.Position() &&
                std::ranges::find(interface_.parameters, reg) == interface_.parameters.end()) {
                continue;  // The other system values.
            }
            const uint32_t target = reg == interface_.system.Position() ? sc::kPositionExportTarget : ParameterOf(reg);
            const auto exported = std::ranges::find(result.exports, target, &sim::Export::target);
            if (exported == result.exports.end()) {
                throw CheckResult{Verdict::Mismatch,
                                  "o" + std::to_string(reg) + " of the " + name + " is not exported"};
            }
            for (uint32_t c = 0; c < 4; ++c) {
                // The reference gives an undefined component no value to hold the export to, but
                // the export itself must still exist.
                if (value[c].kind != reference::Value::Kind::Undefined) {
                    trial_.ExpectExported(value[c], *exported, c, static_cast<uint32_t>(lane), [&] {
                        return "o" + std::to_string(reg) + "." + "xyzw"[c] + " of the " + name;
                    });
                }
            }
        }
    }

    // A register that was never declared as an output belongs to no stream.
    bool IsOfStream(uint32_t reg, uint32_t stream) const {
        const auto found = interface_.streamOf.find(reg);
        return found != interface_.streamOf.end() && found->second == stream;
    }

    uint32_t ParameterOf(uint32_t reg) const {
        if (const auto target = ParameterExportOf(output_.geometry.outputs.Rows(), sc::InterfaceUsage::Generic, reg)) {
            return *target;
        }
        // Without a row there is no telling which export to look at, so this is a failure and not
        // a mismatch of values.
        throw CheckResult{Verdict::Failed, "the output table has no row for o" + std::to_string(reg)};
    }

    Trial& trial_;
    // Refers to the output inside the trial's shader, which must not be compiled again during the
    // run.
    const sc::ScCompileOutput& output_;
    const GeometryInterface interface_;
    // The reference's copy of the input ring, by vertex and then register.
    std::vector<reference::Registers> vertices_;
    std::array<uint64_t, sc::kStreamCount> rings_{};
    uint32_t firstPrimitive_ = 0;
};

}  // namespace

// Returns only when nothing differed or when the trial just records decisions; any other outcome
// is thrown.
void RunGeometryTrial(Trial& trial) {
    GeometryRun(trial).Run();
}

}  // namespace yub::test
