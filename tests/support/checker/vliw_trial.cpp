#include "tests/support/checker/vliw_trial.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "compiler/include/stage_outputs.h"
#include "compiler/mc/isa/state_words.h"
#include "compiler/vliw/emit/view_fetch_buffer.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "compiler/vliw/isa/select_codes.h"
#include "driver/hwl/state/shader_state.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/support/checker/input_data.h"
#include "tests/support/checker/tessellation_inputs.h"
#include "tests/support/checker/trial.h"
#include "tests/support/reference/texture.h"

namespace yub::test {

using namespace yub::vliw;

bool IsVliwGeneration(uint32_t generation) {
    return generation >= 1 && generation <= 6;
}

// Chips 1 to 4 run the first generation of the microcode, chips 5 and 6 the second.
VliwGeneration VliwGenerationOf(uint32_t generation) {
    return generation <= 4 ? VliwGeneration::First : VliwGeneration::Second;
}

namespace {

// The ALU words of a lane that the reference pairs with the program's instructions, by their kind: not the moves and
// selections, the comparisons, the predicates, the conversions and what works over several slots.
// Counter n is that of the view of register n (see VliwTrial::SetCounters).
std::vector<reference::GpuDecisions::Counted> CountedOf(std::span<const sim::vliw::VliwWave::CounterStep> steps) {
    std::vector<reference::GpuDecisions::Counted> counted;
    for (const sim::vliw::VliwWave::CounterStep& step : steps) {
        counted.push_back({{step.counter, 0}, step.index, step.waveLanes, step.rank, step.up});
    }
    return counted;
}

std::vector<reference::GpuDecisions::Operated> OperatedOf(std::span<const sim::vliw::VliwWave::Operation> operated) {
    using Operation = reference::GpuDecisions::Operation;
    using enum VliwAluFunction;
    std::vector<reference::GpuDecisions::Operated> kept;
    for (const sim::vliw::VliwWave::Operation& word : operated) {
        std::optional<Operation> kind;
        switch (word.function) {
        case Not: kind = Operation::Not; break;
        case ReverseBits: kind = Operation::BitReverse; break;
        case CountBits: kind = Operation::CountBits; break;
        case FirstBitHighU32: kind = Operation::FirstBitHigh; break;
        case FirstBitLow: kind = Operation::FirstBitLow; break;
        case FirstBitHighI32: kind = Operation::FirstBitSignedHigh; break;
        case And: kind = Operation::And; break;
        case Or: kind = Operation::Or; break;
        case Xor: kind = Operation::Xor; break;
        case AddI32:
        case SubI32: kind = Operation::Add; break;
        case MaxI32:
        case MinI32:
        case MaxU32:
        case MinU32: kind = Operation::MinMax; break;
        case CmpEqI32:
        case CmpGtI32:
        case CmpGeI32:
        case CmpNeI32:
        case CmpGtU32:
        case CmpGeU32: kind = Operation::Compare; break;
        case ShrI32:
        case ShrU32:
        case Shl: kind = Operation::Shift; break;
        case MulLoI32:
        case MulHiI32:
        case MulLoU32:
        case MulHiU32:
        case MulU24: kind = Operation::Multiply; break;
        case BitExtractU32:
        case BitExtractI32: kind = Operation::Bitfield; break;
        case BitSelect:
        case AlignBit: kind = Operation::Integer; break;
        case AddF32:
        case MulLegacyF32:
        case MulF32:
        case MaxLegacyF32:
        case MinLegacyF32:
        case MaxF32:
        case MinF32:
        case MadLegacyF32:
        case MadF32:
        case FmaF32: kind = Operation::Float; break;
        default: break;
        }
        if (kind) {
            kept.push_back({*kind, word.count, word.sources});
        }
    }
    return kept;
}

// The words of one form of a word kind: the fields that the form has.
enum class WordForm {
    ControlFlow,
    AluClause,
    ExportSwizzle,  // Exports of positions, parameters and pixels.
    ExportBuffer,   // Memory exports, ring writes and stream out.
    ExportView,     // Buffer writes and atomics on views.
    AluTwoSource,
    AluThreeSource,
    TextureClauseFetch,  // A texture-fetch word.
    OtherFetch,          // A vertex-fetch or memory-read word in a texture clause.
    VertexClauseFetch,   // A vertex-fetch word, or a memory-access word of the LDS.
    ImageClauseFetch,    // An image-fetch word.
};

// The fields of a buffer write that lie over the array fields of the other export words.
bool IsViewField(VliwField f) {
    using enum VliwField;
    return f == ExpBufferId || f == ExpBufferOp || f == ExpBufferAddrChan || f == ExpBufferAckMode ||
           f == ExpBufferDataGpr || f == ExpBufferAck || f == ExpBufferAddrGpr || f == ExpBufferRetGpr ||
           f == ExpBufferRetChan;
}

bool InForm(const VliwFieldRow& row, WordForm form) {
    using enum VliwField;
    const VliwField f = row.field;
    switch (form) {
    case WordForm::ControlFlow: return row.kind == VliwWordKind::ControlFlow;
    case WordForm::AluClause: return row.kind == VliwWordKind::AluClause;
    case WordForm::ExportSwizzle:
        return row.kind == VliwWordKind::Export && f != ExpArraySize && f != ExpCompMask && !IsViewField(f);
    case WordForm::ExportBuffer:
        return row.kind == VliwWordKind::Export && f != ExpSelX && f != ExpSelY && f != ExpSelZ && f != ExpSelW &&
               !IsViewField(f);
    case WordForm::ExportView:
        return row.kind == VliwWordKind::Export && f != ExpSelX && f != ExpSelY && f != ExpSelZ && f != ExpSelW &&
               f != ExpArrayBase && f != ExpType && f != ExpRwGpr && f != ExpIndexGpr && f != ExpArraySize;
    case WordForm::AluTwoSource:
        return row.kind == VliwWordKind::Alu && f != Src2Sel && f != Src2Rel && f != Src2Chan && f != Src2Neg &&
               f != AluOpcode3;
    case WordForm::AluThreeSource:
        return row.kind == VliwWordKind::Alu && f != Src0Abs && f != Src1Abs && f != UpdateExecMask &&
               f != UpdatePred && f != WriteMask && f != AluBit5Flag && f != OutputModifier && f != AluOpcode;
    case WordForm::TextureClauseFetch:
        return row.kind == VliwWordKind::TextureFetch || row.kind == VliwWordKind::AnyFetch;
    case WordForm::OtherFetch:
        return row.kind == VliwWordKind::VertexFetch || row.kind == VliwWordKind::MemoryRead ||
               row.kind == VliwWordKind::AnyFetch;
    case WordForm::VertexClauseFetch:
        return row.kind == VliwWordKind::VertexFetch || row.kind == VliwWordKind::MemoryAccess ||
               row.kind == VliwWordKind::AnyFetch;
    case WordForm::ImageClauseFetch: return row.kind == VliwWordKind::ImageFetch || row.kind == VliwWordKind::AnyFetch;
    }
    return false;
}

class ImageWalker {
public:
    ImageWalker(std::span<const uint32_t> image, VliwGeneration generation) : image_(image), acc_(generation) {}

    VliwImageCheck Run() {
        for (uint32_t index = 0;; ++index) {
            const uint32_t* word = At(uint64_t{index} * 2, 2, "control-flow word " + std::to_string(index));
            if (!word) {
                Fail("no control-flow word ends the program");
                break;
            }
            ++check_.controlFlowWords;
            if (!ControlFlowWord(index, word) || !check_.fault.empty()) {
                break;
            }
        }
        return check_;
    }

private:
    void Fail(const std::string& what) {
        if (check_.fault.empty()) {
            check_.fault = what;
        }
    }

    // The `count` dwords from `first`, or null, with a fault, when they are not all in the image.
    const uint32_t* At(uint64_t first, uint32_t count, const std::string& what) {
        if (first + count > image_.size()) {
            Fail(what + " lies outside the image");
            return nullptr;
        }
        return image_.data() + first;
    }

    // Decodes the fields of the form and encodes them again into a fresh word.
    void RoundTrip(const uint32_t* word, uint32_t dwords, WordForm form, const std::string& what) {
        ++check_.instructions;
        std::array<uint32_t, 4> encoded = {0, 0, 0, dwords == 4 ? kFetchWord3Filler : 0};
        for (const VliwFieldRow& row : VliwFieldRows()) {
            if (InForm(row, form)) {
                acc_.Set(row.field, encoded.data(), acc_.Get(row.field, word));
            }
        }
        for (uint32_t d = 0; d < dwords; ++d) {
            if (encoded[d] != word[d]) {
                Fail(what + " does not encode back to its own bits: dword " + std::to_string(d) + " has bits " +
                     std::to_string(word[d] ^ encoded[d]) + " outside its fields");
                return;
            }
        }
    }

    // False at the word that ends the program.
    bool ControlFlowWord(uint32_t index, const uint32_t* word) {
        const std::string what = "control-flow word " + std::to_string(index);
        const uint32_t encodingClass = acc_.CfEncodingClass(word);
        if (encodingClass >= 2) {
            RoundTrip(word, 2, WordForm::AluClause, what);
            const auto row = FindVliwClauseRow(acc_.ClauseOpcode(word));
            if (!row) {
                Fail(what + " has an unknown clause opcode " + std::to_string(acc_.ClauseOpcode(word)));
            } else if (row->op != VliwClauseOp::Extended) {
                AluClause(acc_.ClauseAddr(word), acc_.ClauseCount(word) + 1, what);
            }
            return true;
        }
        const auto row = FindVliwCfRow(acc_.CfOpcode(word));
        if (!row || (row->cls == VliwCfClass::Export) != (encodingClass == 1)) {
            Fail(what + " has an unknown opcode " + std::to_string(acc_.CfOpcode(word)));
            return false;
        }
        if (encodingClass == 1) {
            const bool swizzled = row->op == VliwCfOp::Export || row->op == VliwCfOp::ExportDone;
            RoundTrip(word, 2,
                      swizzled                           ? WordForm::ExportSwizzle
                      : row->op == VliwCfOp::BufferWrite ? WordForm::ExportView
                                                         : WordForm::ExportBuffer,
                      what);
            return acc_.ExpEndOfProgram(word) == 0;
        }
        RoundTrip(word, 2, WordForm::ControlFlow, what);
        if (row->fetchClause) {
            FetchClause(row->op, acc_.CfAddr(word), acc_.CfCount(word) + 1, what);
        }
        return acc_.CfEndOfProgram(word) == 0;
    }

    // `address` in units of 8 bytes; `count` 64-bit words, the literal words among them.
    void AluClause(uint32_t address, uint32_t count, const std::string& clause) {
        constexpr uint32_t kSlots = 5;
        constexpr uint32_t kScalarSlot = 4;
        uint32_t at = 0;
        while (at < count && check_.fault.empty()) {
            std::array<bool, kSlots> taken{};
            uint32_t literals = 0;
            uint32_t n = 0;
            for (;; ++n) {
                const std::string what = "ALU word " + std::to_string(at + n) + " of the clause of " + clause;
                if (at + n >= count || n == kSlots) {
                    Fail(at + n >= count ? "the last group of the clause of " + clause + " does not end"
                                         : "a group of more than five words at " + what);
                    return;
                }
                const uint32_t* word = At(uint64_t{address + at + n} * 2, 2, what);
                if (!word) {
                    return;
                }
                const bool three = acc_.AluEncodingClass(word) != 0;
                RoundTrip(word, 2, three ? WordForm::AluThreeSource : WordForm::AluTwoSource, what);
                const uint32_t opcode = three ? acc_.AluOpcode3(word) : acc_.AluOpcode(word);
                const auto row =
                    FindVliwAluRow(three ? VliwAluForm::ThreeSource : VliwAluForm::TwoSource, opcode, nullptr);
                if (!row) {
                    Fail(what + " has an unknown opcode " + std::to_string(opcode));
                    return;
                }
                const std::array<std::pair<uint32_t, uint32_t>, 3> sources = {
                    std::pair{acc_.Src0Sel(word), acc_.Src0Chan(word)},
                    {acc_.Src1Sel(word), acc_.Src1Chan(word)},
                    {three ? acc_.Src2Sel(word) : 0, three ? acc_.Src2Chan(word) : 0}};
                for (uint32_t k = 0; k < row->srcCount && k < sources.size(); ++k) {
                    if (sources[k].first == VliwSelect::kLiteral) {
                        literals = std::max(literals, sources[k].second + 1);
                    }
                }
                const uint32_t chan = acc_.DstChan(word);
                const bool scalarOnly = row->IsScalarSlotOnly(acc_.Generation()) || row->wordsInScalarSlot;
                const uint32_t slot = scalarOnly || taken[chan] ? kScalarSlot : chan;
                if (taken[slot] || (slot == kScalarSlot && !scalarOnly && row->slots != VliwSlots::Any)) {
                    Fail(what + " finds no free slot in its group");
                    return;
                }
                taken[slot] = true;
                if (acc_.Last(word)) {
                    break;
                }
            }
            ++check_.aluGroups;
            const uint32_t literalWords = (literals + 1) / 2;
            if (at + n + 1 + literalWords > count) {
                Fail("the literal words of the group at ALU word " + std::to_string(at) + " of the clause of " +
                     clause + " overrun it");
                return;
            }
            at += n + 1 + literalWords;
        }
    }

    void FetchClause(VliwCfOp op, uint32_t address, uint32_t count, const std::string& clause) {
        for (uint32_t i = 0; i < count && check_.fault.empty(); ++i) {
            const std::string what = "fetch word " + std::to_string(i) + " of the clause of " + clause;
            const uint32_t* word = At(uint64_t{address} * 2 + 4 * i, 4, what);
            if (!word) {
                return;
            }
            WordForm form = WordForm::VertexClauseFetch;
            if (op == VliwCfOp::ImageClause || op == VliwCfOp::IndexedTexClause) {
                form = WordForm::ImageClauseFetch;
            } else if (op != VliwCfOp::VtxClause) {
                // No texture-fetch word sets word 0 bits 5-6; the vertex-fetch and memory-read words that a
                // texture clause holds do.
                form = (word[0] >> 5 & 3) == 0 ? WordForm::TextureClauseFetch : WordForm::OtherFetch;
            }
            RoundTrip(word, 4, form, what);
            if (form == WordForm::TextureClauseFetch &&
                !FindVliwFetchRow(VliwFetchKind::Texture, acc_.TexOpcode(word))) {
                Fail(what + " has an unknown texture opcode " + std::to_string(acc_.TexOpcode(word)));
            }
            if (form == WordForm::ImageClauseFetch && !FindVliwFetchRow(VliwFetchKind::Image, acc_.ImgOpcode(word))) {
                Fail(what + " has an unknown image-fetch opcode " + std::to_string(acc_.ImgOpcode(word)));
            }
            if (word[3] != kFetchWord3Filler) {
                Fail(what + " has a word 3 that is not the filler");
            }
        }
    }

    std::span<const uint32_t> image_;
    VliwFieldAccessors acc_;
    VliwImageCheck check_;
};

using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::SystemValue;

constexpr uint32_t kLanes = sim::vliw::kVliwMaxWaveSize;
constexpr uint32_t kWavesPerGroup = 16;

// The threads of a compute program's group, one for another stage.
uint32_t ThreadsOf(const dxbc::Program& program) {
    const dxbc::Instruction* declaration = program.Find(dxbc::Opcode::DclThreadGroup);
    return declaration && declaration->words.size() == 3
               ? declaration->words[0] * declaration->words[1] * declaration->words[2]
               : 1;
}

uint32_t WavesFor(const dxbc::Program& program) {
    return std::clamp<uint32_t>((ThreadsOf(program) + kLanes - 1) / kLanes, 1, kWavesPerGroup);
}

// Whether a view is a texture of one level that the VLIW compile addresses row after row, slice after slice (or
// depth after depth): 1D, 2D and 3D views and arrays of 1D and 2D slices.
bool IsTextureView(const reference::Resource& view) {
    using enum dxbc::ResourceDimension;
    return view.dimension == Texture1D || view.dimension == Texture2D || view.dimension == Texture3D ||
           view.dimension == Texture1DArray || view.dimension == Texture2DArray;
}

// The views of a format that the VLIW compile addresses: buffers, and those textures.
bool IsTypedBuffer(const reference::Resource& view) {
    return view.dimension == dxbc::ResourceDimension::Buffer || IsTextureView(view);
}

// A view names one level of its resource: the reference is given that alone, with its slices or depth.
reference::Bindings WithOneLevelViews(reference::Bindings bindings) {
    for (auto& [slot, view] : bindings.uavs) {
        if (IsTextureView(view)) {
            using enum dxbc::ResourceDimension;
            view.mips = 1;
            if (view.dimension == Texture1D || view.dimension == Texture2D) {
                view.depth = 1;
            }
            if (view.dimension == Texture1D || view.dimension == Texture1DArray) {
                view.height = 1;
            }
            view.words.resize(view.MipStart(1));
        }
    }
    return bindings;
}

// The raw or structured view whose loads and stores the VLIW compile addresses in global memory by their dword, from
// dword 0, as its output says; it reaches the other views through their descriptors.
std::set<uint32_t> GlobalMemoryViews(const sc::ScCompileOutput& output) {
    if (output.vliw.globalMemoryView < 0) {
        return {};
    }
    return {static_cast<uint32_t>(output.vliw.globalMemoryView)};
}

// Where each view lies in global memory, in dwords: the view that the program loads and stores at the start, then the
// other views one after the other, each at the base that its buffer words and the fetches of its buffer name.
std::map<reference::Slot, uint32_t> ViewBasesFor(const reference::Bindings& bindings,
                                                 const std::set<uint32_t>& globalViews) {
    std::map<reference::Slot, uint32_t> bases;
    size_t next = 0;
    for (const auto& [slot, view] : bindings.uavs) {
        if (slot.space == 0 && globalViews.contains(slot.reg)) {
            bases[slot] = 0;
            next = std::max(next, view.words.size());
        }
    }
    for (const auto& [slot, view] : bindings.uavs) {
        if (!bases.contains(slot)) {
            bases[slot] = static_cast<uint32_t>(next);
            next += view.words.size();
        }
    }
    return bases;
}

// Global memory enough for the views, four dwords an element.
uint32_t GlobalElementsFor(const reference::Bindings& bindings, const std::set<uint32_t>& globalViews) {
    size_t words = 0;
    for (const auto& [slot, base] : ViewBasesFor(bindings, globalViews)) {
        words = std::max(words, base + bindings.uavs.at(slot).words.size());
    }
    return std::max<uint32_t>(256, static_cast<uint32_t>((words + 3) / 4));
}
// Constant buffer b is fetched as buffer b + 128, the immediate constants as buffer 143.
constexpr uint32_t kFirstConstantBuffer = 128;
constexpr uint32_t kImmediateConstants = 143;
// The dispatch constants of a compute program, a buffer between the immediate constants and the views.
constexpr uint32_t kDispatchConstants = 144;
// A vertex shader's ids arrive in r0: the vertex id in x, the instance id in w; its inputs where its input
// declarations say.

constexpr uint32_t kQuadLanes = 4;
// The pixel export of the depth, the stencil reference and the coverage.
constexpr uint32_t kExportDepth = 61;
// The ring that a geometry program reads its vertices from, and its copy program the vertices it emitted.
constexpr uint32_t kRingBuffer = 159;
// Where the dword offset of each vertex of a geometry program's primitive arrives: register and channel.
constexpr std::array<std::pair<uint32_t, uint32_t>, 6> kGeometryVertexRegisters = {
    {{0, 0}, {0, 1}, {0, 3}, {1, 0}, {1, 1}, {1, 2}}};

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

// The samples and gathers that read the nearest texels of a texture's one level, and those that compare them with
// a value; also with a residency status, which on the VLIW generations always says mapped, and with a level clamp,
// which one level leaves without effect; and the level queries, which one level answers with level 0.
bool IsPlainSample(Opcode opcode) {
    using enum Opcode;
    return opcode == Sample || opcode == SampleB || opcode == SampleL || opcode == SampleD || opcode == Gather4 ||
           opcode == SampleC || opcode == SampleCLz || opcode == Gather4C || opcode == SampleClampFeedback ||
           opcode == SampleBClampFeedback || opcode == SampleDClampFeedback || opcode == SampleCClampFeedback ||
           opcode == SampleLFeedback || opcode == SampleCLzFeedback || opcode == Gather4Feedback ||
           opcode == Gather4CFeedback || opcode == Gather4Po || opcode == Gather4PoC || opcode == Gather4PoFeedback ||
           opcode == Gather4PoCFeedback || opcode == Lod;
}

std::string Lane(uint32_t lane) {
    return std::to_string(lane);
}

// The first row of the driver's standard pattern of that many samples in its table of sample positions; nothing
// for a count that it has no pattern of.
std::optional<uint32_t> SamplePatternRow(uint32_t samples) {
    const uint32_t row = HwlShaderState::SamplePositionRow(samples, 0);
    return row != 0 ? std::optional(row) : std::nullopt;
}

// The positions of the driver's standard pattern, in pixels from the centre, as its table holds them.
std::vector<std::array<float, 2>> SamplePattern(uint32_t samples) {
    const auto table = HwlShaderState::SamplePositions();
    constexpr size_t kRowBytes = 16;
    std::vector<std::array<float, 2>> positions(samples);
    for (uint32_t s = 0; s < samples; ++s) {
        std::memcpy(positions[s].data(), &table[(*SamplePatternRow(samples) + s) * kRowBytes], sizeof(positions[s]));
    }
    return positions;
}

// The sample count of the rasteriser.
constexpr uint32_t kRasterizerSamples = 4;

// The usage that declares where a pixel shader's system value arrives, of those that the trial gives.
std::optional<sc::InterfaceUsage> PixelSystemUsage(SystemValue name) {
    switch (name) {
    case SystemValue::PrimitiveId: return sc::InterfaceUsage::PrimitiveId;
    case SystemValue::IsFrontFace: return sc::InterfaceUsage::IsFrontFace;
    case SystemValue::SampleIndex: return sc::InterfaceUsage::SampleIndex;
    case SystemValue::RenderTargetArrayIndex: return sc::InterfaceUsage::RenderTargetArrayIndex;
    case SystemValue::ViewportArrayIndex: return sc::InterfaceUsage::ViewportArrayIndex;
    default: return std::nullopt;
    }
}

bool IsDistanceUsage(sc::InterfaceUsage usage) {
    return usage == sc::InterfaceUsage::ClipDistance || usage == sc::InterfaceUsage::CullDistance;
}

class VliwTrial {
public:
    VliwTrial(const CompiledShader& shader, uint32_t generation, uint32_t seed, bool withEdgeValues, uint32_t way,
              std::span<const reference::GpuDecisions> followed, bool records)
        : followed_(followed),
          records_(records),
          shader_(shader),
          output_(shader.Output()),
          inputs_(shader.program, seed, withEdgeValues),
          bindings_(WithOneLevelViews(inputs_.MakeBindings())),
          globalViews_(GlobalMemoryViews(output_)),
          way_(way),
          gpu_({.generation = VliwGenerationOf(generation),
                .waveSize = kLanes,
                .wavesPerGroup = WavesFor(shader.program),
                // Each lane's scratch memory, as much as the program says it needs.
                .scratchElements = output_.vliw.scratchElements,
                // A geometry lane's ring, as many vertices as the program says it holds.
                .ringElements = std::max(sim::vliw::VliwGpuConfig{}.ringElements,
                                         output_.vliw.ringVertices * output_.vliw.ringItemDwords / 4),
                .globalElements = GlobalElementsFor(bindings_, globalViews_),
                // The generation is the chip.
                .gathersInShaderOrder = generation == 4,
                .recordsDecisions = records,
                // Without the reference, what it would allow the GPU to read is not known: what the GPU decides on
                // is recorded to its end.
                .allowsUnwrittenReads = records}) {}

    uint32_t ways = 1;
    const CompiledShader& Shader() const { return shader_; }
    // What the GPU compared, wave by wave, in the groups that it ran, where the trial records it.
    std::vector<std::vector<std::array<reference::GpuDecisions::Lane, kLanes>>> recordedGroups;
    // Of the runs on the simulated GPU.
    double simulationSeconds = 0;
    // Where given, a compute trial judges the words that each invocation alone stored (see RunVliwTrial).
    reference::LoneWritersJudged* judged = nullptr;

    void Run() {
        Bind();
        switch (shader_.program.type) {
        case dxbc::ProgramType::Vertex: RunVertex(); break;
        case dxbc::ProgramType::Pixel: RunPixel(); break;
        case dxbc::ProgramType::Compute: RunCompute(); break;
        case dxbc::ProgramType::Geometry: RunGeometry(); break;
        case dxbc::ProgramType::Domain: RunDomain(); break;
        case dxbc::ProgramType::Hull: RunHull(); break;
        default: throw CheckResult{Verdict::Compiled, "the VLIW trial runs no programs of this stage yet"};
        }
    }

private:
    void RunGroup(std::span<const uint32_t> image, std::vector<sim::vliw::VliwWave>& waves) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        struct Record {
            VliwTrial& trial;
            std::vector<sim::vliw::VliwWave>& waves;
            ~Record() {
                if (trial.records_) {
                    auto& group = trial.recordedGroups.emplace_back();
                    for (sim::vliw::VliwWave& wave : waves) {
                        auto& lanes = group.emplace_back();
                        for (uint32_t lane = 0; lane < kLanes; ++lane) {
                            lanes[lane] = {std::move(wave.compared[lane]), std::move(wave.converted[lane]),
                                           OperatedOf(wave.operated[lane]), CountedOf(wave.counted[lane])};
                        }
                    }
                }
            }
        } record{*this, waves};
        gpu_.RunGroup(image, waves);
        simulationSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Ends the trial where the reference's way followed a value that the GPU compared outside what Direct3D allows.
    static void ExpectNoGpuFault(const reference::Outcome& outcome) {
        if (!outcome.gpuFault.empty()) {
            throw CheckResult{Verdict::Mismatch, outcome.gpuFault};
        }
    }

    // Constant buffers by slot, the immediate constants, the loop constants, the 2D textures that plain samples read
    // and, for a compute program, one raw or structured view and the typed buffer views. A program that reads or
    // writes any other resource or view is not run; those it only declares need no binding.
    void Bind() {
        std::set<uint32_t> sampled;
        std::set<uint32_t> typedViews;
        std::set<uint32_t> untypedBuffers;
        std::set<uint32_t> fetchedBuffers;
        // Each register of a declared range is a slot of its own; from model 5.1 on, an operand names its range
        // first, and then its register.
        for (const dxbc::ResourceDeclaration& declared : DeclaredResources(shader_.program)) {
            const Opcode opcode = declared.instruction->Op();
            const uint32_t last =
                std::min(declared.lastRegister, declared.firstRegister + ShaderLayout::kRegistersOfARange - 1);
            for (uint32_t reg = declared.firstRegister; reg <= last && declared.space == 0; ++reg) {
                if (opcode == Opcode::DclUavTyped) {
                    const auto view = bindings_.uavs.find({reg, 0});
                    if (view == bindings_.uavs.end() || !IsTypedBuffer(view->second)) {
                        typedViews.insert(reg);
                    }
                } else if (opcode == Opcode::DclResourceRaw || opcode == Opcode::DclResourceStructured) {
                    untypedBuffers.insert(reg);
                }
            }
        }
        const size_t registerIndex = shader_.program.HasRanges() ? 1 : 0;
        for (const dxbc::Instruction& instruction : shader_.program.instructions) {
            const bool compute = shader_.program.type == dxbc::ProgramType::Compute;
            if (dxbc::IsDeclaration(instruction.Op())) {
                continue;
            }
            for (const dxbc::Operand& operand : instruction.operands) {
                const bool named = operand.indices.size() > registerIndex;
                const uint32_t reg = named ? operand.indices[registerIndex].offset : 0;
                const bool boundView =
                    compute && operand.type == OperandType::Uav && named && !typedViews.contains(reg);
                // A buffer's loads and size queries fetch its elements through the buffer of its slot; a texture's
                // loads and size queries read it as its samples do.
                if (operand.type == OperandType::Resource && named) {
                    const auto found = bindings_.resources.find({reg, 0});
                    const bool typed = found != bindings_.resources.end() &&
                                       found->second.dimension == dxbc::ResourceDimension::Buffer;
                    const Opcode op = instruction.Op();
                    const bool load = op == Opcode::Ld || op == Opcode::LdFeedback;
                    // A multisampled texture's loads and sample queries read its samples, and those of the
                    // sample positions the driver's tables too.
                    const bool samples = op == Opcode::LdMs || op == Opcode::LdMsFeedback || op == Opcode::SampleInfo ||
                                         op == Opcode::SamplePos;
                    if ((untypedBuffers.contains(reg) &&
                         (op == Opcode::LdRaw || op == Opcode::LdStructured || op == Opcode::LdRawFeedback ||
                          op == Opcode::LdStructuredFeedback)) ||
                        (typed && load) || ((typed || untypedBuffers.contains(reg)) && op == Opcode::BufInfo)) {
                        fetchedBuffers.insert(reg);
                        continue;
                    }
                    if ((load || samples || op == Opcode::ResInfo) && !untypedBuffers.contains(reg) && !typed) {
                        sampled.insert(reg);
                        continue;
                    }
                }
                if (operand.type == OperandType::Rasterizer &&
                    (instruction.Op() == Opcode::SampleInfo || instruction.Op() == Opcode::SamplePos)) {
                    readsRasterizer_ = true;
                    continue;
                }
                if ((operand.type == OperandType::Uav && !boundView) || operand.type == OperandType::Rasterizer ||
                    ((operand.type == OperandType::Resource || operand.type == OperandType::Sampler) &&
                     !IsPlainSample(instruction.Op()))) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial binds no resource or view for " +
                                                             std::string(dxbc::InfoOf(instruction.Op()).mnemonic)};
                }
                if (operand.type == OperandType::Resource && named) {
                    sampled.insert(reg);
                }
            }
        }
        BindTextures(sampled);
        BindSampleTables();
        BindView();
        auto& buffers = gpu_.Bindings().vertexBuffers;
        const auto fetchedViews = output_.vliw.fetchedViews.Rows();
        for (const uint32_t reg : fetchedBuffers) {
            // The compile may have dropped every read of the resource, and a view's reads may fetch from its buffer:
            // the compile names that view, which then holds the buffer.
            if (std::ranges::find(fetchedViews, reg, &sc::ScVliwFetchedView::buffer) != fetchedViews.end()) {
                continue;
            }
            const auto found = bindings_.resources.find({reg, 0});
            if (found == bindings_.resources.end()) {
                throw CheckResult{Verdict::Compiled, "the VLIW trial binds no buffer of that slot"};
            }
            // Raw and structured loads fetch a dword an element, at the dword that the compile computes from the
            // byte address, and give the format in the fetch word where they read more than one. A typed buffer's
            // loads fetch an element of its format.
            const bool typed = found->second.dimension == dxbc::ResourceDimension::Buffer;
            buffers.resize(std::max<size_t>(buffers.size(), reg + 1));
            // A resource that the program reads holds its buffer, whatever view the client's mapping put there.
            sim::vliw::VliwBuffer& bound = buffers[reg];
            bound = {};
            bound.strideDwords = typed ? found->second.channels : 1;
            bound.formatDwords = bound.strideDwords;
            bound.integerFormat = !typed || found->second.isInteger;
            std::ranges::transform(found->second.words, std::back_inserter(bound.dwords), &reference::Value::bits);
        }
        for (const auto& [slot, resource] : bindings_.constantBuffers) {
            if (slot.space != 0 || slot.reg + kFirstConstantBuffer >= kImmediateConstants) {
                throw CheckResult{Verdict::Compiled, "the VLIW trial binds no constant buffer of that slot"};
            }
            std::vector<uint32_t> dwords;
            std::ranges::transform(resource.words, std::back_inserter(dwords), &reference::Value::bits);
            BindConstantBuffer(slot.reg, dwords);
        }
        // The barriers' counter, and the loop constants that the program defines, as the driver loads them.
        if (output_.vliw.barrierCounterRegister >= 0) {
            gpu_.Bindings().barrierCounter = sim::vliw::VliwBarrierCounter{
                static_cast<uint32_t>(output_.vliw.barrierCounterRegister), gpu_.Config().wavesPerGroup};
        }
        for (const sc::ScVliwLoopConstant& constant : output_.vliw.loopConstants.Rows()) {
            gpu_.Bindings().loopConstants.at(constant.number) = {constant.count, constant.start, constant.step};
        }
        if (output_.constantDataSize > 0) {
            buffers.resize(std::max<size_t>(buffers.size(), kImmediateConstants + 1));
            const auto* words = static_cast<const uint32_t*>(output_.constantData);
            buffers[kImmediateConstants] = {{words, words + output_.constantDataSize / 4}, 4};
        }
    }

    // Constant buffer `number`, fetched through buffer `number` + 128, and the same constants as the constant cache
    // reads them, a vector a constant.
    void BindConstantBuffer(uint32_t number, std::span<const uint32_t> dwords) {
        auto& buffers = gpu_.Bindings().vertexBuffers;
        buffers.resize(std::max<size_t>(buffers.size(), kFirstConstantBuffer + number + 1));
        buffers[kFirstConstantBuffer + number] = {{dwords.begin(), dwords.end()}, 4};
        auto& cached = gpu_.Bindings().constantBuffers;
        cached.resize(std::max<size_t>(cached.size(), number + 1));
        std::vector<sim::vliw::Vec4>& vectors = cached[number];
        vectors.assign((dwords.size() + 3) / 4, sim::vliw::Vec4{});
        for (size_t i = 0; i < dwords.size(); ++i) {
            vectors[i / 4][i % 4] = dwords[i];
        }
    }

    // The simulated GPU's textures are 1D, 2D and 3D textures, arrays of 1D and 2D slices, cubes and cube arrays of
    // one level of one to four 32-bit channels, and its samples take the nearest texel, clamped to the edge: the
    // reference is given the same textures, and samplers that clamp.
    void BindTextures(const std::set<uint32_t>& sampled) {
        // The simulated GPU's comparisons pass where the value is below the texel, as a sampler that compares with
        // "less" has it.
        for (auto& [slot, sampler] : bindings_.samplers) {
            sampler.address = reference::Sampler::Address::Clamp;
            sampler.compare = reference::Sampler::Compare::Less;
        }
        auto& textures = gpu_.Bindings().textures;
        for (uint32_t reg : sampled) {
            const auto found = bindings_.resources.find({reg, 0});
            using dxbc::ResourceDimension;
            if (found == bindings_.resources.end()) {
                throw CheckResult{Verdict::Compiled, "the VLIW trial binds no texture of that slot"};
            }
            reference::Resource& texture = found->second;
            const ResourceDimension dimension = texture.dimension;
            const bool cube =
                dimension == ResourceDimension::TextureCube || dimension == ResourceDimension::TextureCubeArray;
            const bool line =
                dimension == ResourceDimension::Texture1D || dimension == ResourceDimension::Texture1DArray;
            const bool array =
                dimension == ResourceDimension::Texture1DArray || dimension == ResourceDimension::Texture2DArray ||
                dimension == ResourceDimension::Texture2DMsArray || dimension == ResourceDimension::TextureCubeArray;
            const bool volume = dimension == ResourceDimension::Texture3D;
            const bool multisampled =
                dimension == ResourceDimension::Texture2DMs || dimension == ResourceDimension::Texture2DMsArray;
            if ((!cube && !line && !array && !volume && !multisampled && dimension != ResourceDimension::Texture2D) ||
                texture.depth == 0 || (cube && texture.depth % 6 != 0) ||
                (multisampled ? !SamplePatternRow(texture.samples) : texture.samples != 1)) {
                throw CheckResult{Verdict::Compiled,
                                  "the VLIW trial binds textures of 32-bit channels, and "
                                  "multisampled ones of a pattern that the driver has"};
            }
            if (multisampled) {
                texture.samplePositions = SamplePattern(texture.samples);
                boundSamples_[reg] = texture.samples;
            }
            texture.mips = 1;
            if (!cube && !array && !volume) {
                texture.depth = 1;
            }
            texture.words.resize(texture.MipStart(1));
            textures.resize(std::max<size_t>(textures.size(), reg + 1));
            sim::vliw::VliwTexture& bound = textures[reg];
            bound.channels = texture.channels;
            bound.integerFormat = texture.isInteger;
            bound.width = texture.width;
            bound.height = line ? 1 : texture.height;
            bound.cubes = cube ? texture.depth / 6 : 0;
            bound.array = array;
            bound.depth = cube ? 1 : texture.depth;
            bound.volume = volume;
            bound.line = line;
            bound.samples = texture.samples;
            for (size_t at = 0; at + texture.channels <= texture.words.size(); at += texture.channels) {
                sim::vliw::Vec4& texel = bound.texels.emplace_back();
                for (uint32_t c = 0; c < texture.channels; ++c) {
                    texel[c] = texture.words[at + c].bits;
                }
            }
        }
    }

    // The driver's tables of samples: an entry of four dwords for each texture, the rasteriser's at 128, with the
    // sample count in x and the first row of the pattern in the table of sample positions in z; and that table, the
    // driver's own. The reference is given the same positions.
    void BindSampleTables() {
        constexpr uint32_t kEntries = 129;
        constexpr uint32_t kRasterizerEntry = 128;
        std::vector<uint32_t> entries(size_t{kEntries} * 4);
        for (const auto& [reg, texture] : boundSamples_) {
            entries[4 * reg] = texture;
            entries[4 * reg + 2] = *SamplePatternRow(texture);
        }
        if (readsRasterizer_) {
            reference::Resource& rasterizer = bindings_.rasterizer;
            rasterizer.samples = kRasterizerSamples;
            rasterizer.samplePositions = SamplePattern(kRasterizerSamples);
            entries[4 * kRasterizerEntry] = kRasterizerSamples;
            entries[4 * kRasterizerEntry + 2] = *SamplePatternRow(kRasterizerSamples);
        }
        if (boundSamples_.empty() && !readsRasterizer_) {
            return;
        }
        auto& buffers = gpu_.Bindings().vertexBuffers;
        buffers.resize(
            std::max<size_t>(buffers.size(), std::max(kVliwResourceInfoBuffer, kVliwSamplePositionBuffer) + 1));
        buffers[kVliwResourceInfoBuffer] = {entries, 4, 4, true};
        const auto table = HwlShaderState::SamplePositions();
        std::vector<uint32_t> positions(table.size() / 4);
        std::memcpy(positions.data(), table.data(), table.size());
        buffers[kVliwSamplePositionBuffer] = {positions, 4};
    }

    void RunReference(std::span<reference::Invocation> invocations) {
        if (records_) {
            return;
        }
        const reference::Outcome outcome =
            runWays_.Graphics(way_, shader_.program, bindings_, invocations, FollowedRun());
        if (!outcome.IsDefined()) {
            throw UndefinedOnItsInputs(outcome.whyUndefined);
        }
        // The simulated VLIW GPU tells no lane apart in this: a derivative's helpers let the whole run read what
        // was never written.
        readsUnwritten_ = outcome.readsUnwrittenRegisters || !outcome.derivativeHelpers.empty();
        // As the shader reads registers it never wrote, so may its machine code.
        gpu_.AllowUnwrittenReads(outcome.readsUnwrittenRegisters);
        ways = std::max(ways, runWays_.Count());
        ExpectNoGpuFault(outcome);
    }

    void RunWave(sim::vliw::VliwWave& wave) {
        std::span image(static_cast<const uint32_t*>(output_.code), output_.codeSize / 4);
        std::vector<sim::vliw::VliwWave> waves{std::move(wave)};
        try {
            RunGroup(image, waves);
        } catch (const sim::GpuFault& fault) {
            // The simulated GPU stops at a read of a register that nothing wrote, which the shader's own reads of
            // temporaries it never wrote may come to.
            if (readsUnwritten_) {
                throw CheckResult{Verdict::Compiled,
                                  std::string("reads registers it never wrote, and on the GPU ") + fault.what()};
            }
            throw;
        }
        wave = std::move(waves[0]);
    }

    void Expect(const reference::Value& expected, uint32_t actual, const std::function<std::string()>& where) {
        if (!expected.Allows(actual)) {
            throw CheckResult{Verdict::Mismatch,
                              where() + " is " + reference::Value(actual).ToString() + ", not " + expected.ToString()};
        }
        if (!texelChoices_.Admits(bindings_.texelChoices, expected, actual)) {
            throw CheckResult{Verdict::Mismatch, where() + " is " + reference::Value(actual).ToString() +
                                                     reference::TexelChoiceCheck::WhyNotAdmitted(expected)};
        }
    }

    // Whether channel c of the lane's export may be missing for want of a value: the export named a register that
    // the lane never wrote, and the reference left the value undefined, or held it as the saturation of any word,
    // which is what a saturated copy of such a register gives.
    static bool MayLeaveUnwritten(const std::vector<sim::vliw::VliwExportValue>& exported, uint32_t lane, uint32_t c,
                                  const reference::Value& expected) {
        return lane < exported.size() && TestBit(exported[lane].unwritten, c) && expected.MayBeUnwritten() &&
               expected.choice == 0;
    }

    // Compares the exports of register `reg` of each lane with what the reference wrote there. A colour export leaves
    // the channels that the shader never wrote out of the word (select 7), and those are undefined, so with
    // `colour` set a channel the reference left undefined may be missing. Position and parameter exports fill such
    // channels with constants, and must export all four; but a channel that the shader wrote from a temporary it
    // never wrote is undefined too, and may come from a register that the lane never wrote, as may its saturated copy.
    void Compare(const std::vector<sim::vliw::VliwExportValue>& exported, uint32_t reg, uint32_t mask,
                 std::span<const reference::Invocation> invocations, const std::string& name, bool colour = false) {
        for (uint32_t lane = 0; lane < invocations.size(); ++lane) {
            if (invocations[lane].discarded) {
                continue;
            }
            const auto found = invocations[lane].outputs.find(reg);
            for (uint32_t c = 0; c < 4; ++c) {
                if (!TestBit(mask, c) || found == invocations[lane].outputs.end()) {
                    continue;
                }
                if (lane >= exported.size() || !TestBit(exported[lane].written, c)) {
                    const reference::Value& expected = found->second[c];
                    if ((colour && expected.kind == reference::Value::Kind::Undefined && expected.choice == 0) ||
                        MayLeaveUnwritten(exported, lane, c, expected)) {
                        continue;
                    }
                    throw CheckResult{Verdict::Mismatch,
                                      name + "." + "xyzw"[c] + " of lane " + Lane(lane) + " is not exported"};
                }
                Expect(found->second[c], exported[lane].value[c],
                       [&] { return name + "." + "xyzw"[c] + " of lane " + Lane(lane); });
            }
        }
    }

    void RunVertex() {
        std::vector<uint32_t> inputs;
        std::vector<std::tuple<uint32_t, uint32_t, SystemValue>> ids;  // Register, component and name.
        for (const dxbc::Instruction& instruction : shader_.program.instructions) {
            if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
                continue;
            }
            const dxbc::Operand& operand = instruction.operands[0];
            const uint32_t reg = operand.indices[0].offset;
            const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
            switch (instruction.Op()) {
            case Opcode::DclInput:
                if (operand.type == OperandType::Input) {
                    inputs.push_back(reg);
                }
                break;
            case Opcode::DclInputSgv:
            case Opcode::DclInputSiv:
                if (name != SystemValue::VertexId && name != SystemValue::InstanceId) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial gives no such system value"};
                }
                ids.emplace_back(reg, static_cast<uint32_t>(std::countr_zero(operand.mask)), name);
                break;
            default: break;
            }
        }
        const VertexOutputs outputs = DeclaredVertexOutputs();
        const uint32_t firstVertex = inputs_.Below(kLanes);
        const uint32_t instance = inputs_.Below(100);
        std::vector<reference::Invocation> invocations(kLanes);
        sim::vliw::VliwWave wave = gpu_.NewWave();
        // The vertex inputs come from the fetch program, when the program calls it; the ids are there at the start.
        std::vector<std::optional<size_t>> loadOf(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (const std::optional<uint32_t> at = InputRegisterOf(inputs[i])) {
                loadOf[i] = wave.fetchLoads.size();
                wave.fetchLoads.push_back({.reg = *at});
            }
        }
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            reference::Invocation& invocation = invocations[lane];
            sim::vliw::Vec4 ids0 = {firstVertex + lane, 0, 0, instance};
            wave.SetRegister(0, lane, ids0);
            for (size_t i = 0; i < inputs.size(); ++i) {
                const uint32_t reg = inputs[i];
                invocation.inputs[reg] = inputs_.Register(OperandType::Input, reg);
                if (loadOf[i]) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        wave.fetchLoads[*loadOf[i]].value[lane][c] = invocation.inputs[reg][c].bits;
                    }
                }
            }
            for (const auto& [reg, component, name] : ids) {
                invocation.inputs[reg][component] =
                    reference::Value(name == SystemValue::VertexId ? firstVertex + lane : instance);
            }
        }
        RunReference(invocations);
        RunWave(wave);
        CompareVertexExports(wave.exports, invocations, outputs, output_.vliw.clipControlWord, "");
    }

    // The outputs that a vertex, domain or copy program exports: the position, and parameters by register and mask.
    struct VertexOutputs {
        // The render-target array index and the viewport index: a component of an output register, and the channel
        // of the misc vector that carries it.
        struct Index {
            uint32_t reg = 0;
            uint32_t component = 0;
            uint32_t channel = 0;
        };
        // The clip or cull distances of an output register; `vector` counts the registers that declare distances
        // before its own, as clip and cull distances may share one.
        struct Distance {
            uint32_t reg = 0;
            uint32_t mask = 0;
            bool clips = true;
            uint32_t vector = 0;
        };

        std::optional<uint32_t> position;
        std::vector<std::pair<uint32_t, uint32_t>> parameters;
        std::vector<Index> indices;
        std::vector<Distance> distances;
        // The primitive id that a geometry program hands on, which goes out as a parameter alone: register and mask.
        std::vector<std::pair<uint32_t, uint32_t>> primitiveIds;

        // False for a system value that the trial does not read.
        bool DeclareSystemValue(SystemValue name, uint32_t reg, uint32_t mask) {
            if (name == SystemValue::Position) {
                position = reg;
                return true;
            }
            if (name == SystemValue::ClipDistance || name == SystemValue::CullDistance) {
                uint32_t vector = 0;
                for (const Distance& other : distances) {
                    if (other.reg == reg) {
                        vector = other.vector;
                        break;
                    }
                    vector = other.vector + 1;
                }
                distances.push_back({reg, mask, name == SystemValue::ClipDistance, vector});
                return true;
            }
            if (name == SystemValue::PrimitiveId) {
                primitiveIds.emplace_back(reg, mask);
                return true;
            }
            if (name != SystemValue::RenderTargetArrayIndex && name != SystemValue::ViewportArrayIndex) {
                return false;
            }
            constexpr uint32_t kIndexChannel = 2;
            constexpr uint32_t kViewportChannel = 3;
            indices.push_back({reg, static_cast<uint32_t>(std::countr_zero(mask)),
                               name == SystemValue::RenderTargetArrayIndex ? kIndexChannel : kViewportChannel});
            return true;
        }

        // The position export of distance vector `vector`: the one after the misc vector when an index uses it, the
        // misc vector's own place otherwise.
        uint32_t DistanceTarget(uint32_t vector) const {
            return kExportMiscVector + (indices.empty() ? 0 : 1) + vector;
        }
    };

    // Those of a vertex or domain program, which the trial reads unless it outputs another system value.
    VertexOutputs DeclaredVertexOutputs() const {
        VertexOutputs outputs;
        for (const dxbc::Instruction& instruction : shader_.program.instructions) {
            const Opcode opcode = instruction.Op();
            if ((opcode != Opcode::DclOutput && opcode != Opcode::DclOutputSiv && opcode != Opcode::DclOutputSgv) ||
                instruction.operands.empty() || instruction.operands[0].indices.empty()) {
                continue;
            }
            const dxbc::Operand& operand = instruction.operands[0];
            const uint32_t reg = operand.indices[0].offset;
            if (opcode == Opcode::DclOutput) {
                outputs.parameters.emplace_back(reg, operand.mask);
                continue;
            }
            if (instruction.words.empty() ||
                !outputs.DeclareSystemValue(static_cast<SystemValue>(instruction.words[0]), reg, operand.mask)) {
                throw CheckResult{Verdict::Compiled, "the VLIW trial reads no such system value"};
            }
        }
        return outputs;
    }

    // Compares what `program` (empty for the shader's own) exported with what the reference wrote. A parameter that
    // no lane wrote is not looked for; one declared in parts may go out in one parameter export for each part.
    void CompareVertexExports(const sim::vliw::VliwWaveExports& exports,
                              std::span<const reference::Invocation> invocations, const VertexOutputs& outputs,
                              uint32_t clipControlWord, const std::string& program) {
        if (outputs.position) {
            Compare(exports.position[kExportPosition], *outputs.position, 0xF, invocations, "the position");
        }
        CompareDistances(exports, invocations, outputs, clipControlWord, program);
        const std::vector<sim::vliw::VliwExportValue>& misc = exports.position[kExportMiscVector];
        for (const VertexOutputs::Index& index : outputs.indices) {
            for (uint32_t lane = 0; lane < invocations.size(); ++lane) {
                const auto found = invocations[lane].outputs.find(index.reg);
                if (found == invocations[lane].outputs.end()) {
                    continue;
                }
                const std::string name =
                    "o" + std::to_string(index.reg) + "." + "xyzw"[index.component] + " of lane " + Lane(lane);
                if (lane >= misc.size() || !TestBit(misc[lane].written, index.channel)) {
                    throw CheckResult{Verdict::Mismatch, name + " is not in the misc vector"};
                }
                Expect(found->second[index.component], misc[lane].value[index.channel], [&] { return name; });
            }
        }
        for (const auto& [reg, mask] : outputs.parameters) {
            CompareParameter(exports, invocations, sc::InterfaceUsage::Generic, reg, mask, "o" + std::to_string(reg),
                             program);
        }
        for (const auto& [reg, mask] : outputs.primitiveIds) {
            CompareParameter(exports, invocations, sc::InterfaceUsage::PrimitiveId, reg, mask,
                             "the primitive id o" + std::to_string(reg), program);
        }
    }

    // Compares the parameter exports that the output declarations of `usage` name for output register `reg` with
    // what the reference wrote there; one declared in parts may go out in one parameter export for each part. A
    // register that no lane wrote is not looked for. Clip and cull distances that share a register share its
    // parameter, which a declaration of either kind may name, as the pixel stage's linkage takes it.
    void CompareParameter(const sim::vliw::VliwWaveExports& exports, std::span<const reference::Invocation> invocations,
                          sc::InterfaceUsage usage, uint32_t reg, uint32_t mask, const std::string& name,
                          const std::string& program) {
        const bool written = std::ranges::any_of(
            invocations, [reg](const reference::Invocation& invocation) { return invocation.outputs.contains(reg); });
        if (!written) {
            return;
        }
        uint32_t exported = 0;
        for (const sc::ScVliwOutputDecl& decl : output_.vliw.outputDecls.Rows()) {
            const bool distances =
                IsDistanceUsage(usage) && IsDistanceUsage(static_cast<sc::InterfaceUsage>(decl.kind));
            if ((decl.kind != ToUnderlying(usage) && !distances) || decl.index != reg ||
                (decl.componentMask & mask) == 0) {
                continue;
            }
            if (decl.reg >= sim::vliw::VliwWaveExports{}.parameter.size()) {
                throw CheckResult{Verdict::Mismatch,
                                  name + " goes to parameter " + std::to_string(decl.reg) + ", which there is not"};
            }
            Compare(exports.parameter[decl.reg], reg, mask & decl.componentMask, invocations, name);
            exported |= mask & decl.componentMask;
        }
        if (exported != mask) {
            throw CheckResult{Verdict::Mismatch, "no output declaration" + (program.empty() ? "" : " of " + program) +
                                                     " names " + name + "." + std::to_string(mask & ~exported)};
        }
    }

    // The clip control word must enable the distances that the program declares, and no more: bit c of a vector's
    // four for component c of its register, in the clip or the cull half, and the vector's own bit. Each distance a
    // lane wrote goes out in its position vector, and on as a parameter that the pixel stage may read.
    void CompareDistances(const sim::vliw::VliwWaveExports& exports, std::span<const reference::Invocation> invocations,
                          const VertexOutputs& outputs, uint32_t clipControlWord, const std::string& program) {
        using namespace sc::clip_control_word;
        std::array<uint32_t, 2> enabled{};  // Those that clip, and those that cull.
        for (const VertexOutputs::Distance& distance : outputs.distances) {
            enabled[distance.clips ? 0 : 1] |= distance.mask << (4 * distance.vector);
        }
        const uint32_t both = enabled[0] | enabled[1];
        if (kClip.Get(clipControlWord) != enabled[0] || kCull.Get(clipControlWord) != enabled[1] ||
            kFirstDistanceVector.Get(clipControlWord) != ((both & 0xF) != 0) ||
            kSecondDistanceVector.Get(clipControlWord) != ((both & 0xF0) != 0)) {
            throw CheckResult{
                Verdict::Mismatch,
                "the clip control word enables the distances " + std::to_string(kClip.Get(clipControlWord)) + " and " +
                    std::to_string(kCull.Get(clipControlWord)) + " in the vectors " +
                    std::to_string(clipControlWord >> 22 & 3) + ", not " + std::to_string(enabled[0]) + " and " +
                    std::to_string(enabled[1]) + " in " + std::to_string((both & 0xF ? 1 : 0) | (both & 0xF0 ? 2 : 0))};
        }
        for (const VertexOutputs::Distance& distance : outputs.distances) {
            const std::string name = std::string(distance.clips ? "the clip distance o" : "the cull distance o") +
                                     std::to_string(distance.reg);
            Compare(exports.position[outputs.DistanceTarget(distance.vector)], distance.reg, distance.mask, invocations,
                    name);
            const auto usage = distance.clips ? sc::InterfaceUsage::ClipDistance : sc::InterfaceUsage::CullDistance;
            CompareParameter(exports, invocations, usage, distance.reg, distance.mask, name + " as a parameter",
                             program);
        }
    }

    // A domain program runs a point of one of a few patches in each lane (see DomainPatches). The hull stage left the
    // patches in the LDS, where the driver's tessellation constants say; each lane finds its u and v in r0.x and r0.y,
    // its patch in r0.z and the patch's primitive id in r0.w, and exports its vertex as a vertex program does.
    void RunDomain() {
        const VertexOutputs outputs = DeclaredVertexOutputs();
        std::vector<uint32_t>& lds = gpu_.Bindings().ldsAtStart;
        const DomainPatches patches(shader_.program, inputs_, [&](uint32_t address, const reference::Vec4& value) {
            lds.resize(std::max<size_t>(lds.size(), address / 4 + 4), sim::vliw::kVliwFreshLdsDword);
            for (uint32_t c = 0; c < 4; ++c) {
                lds[address / 4 + c] = value[c].bits;
            }
        });
        if (lds.size() > gpu_.Config().ldsDwords) {
            throw CheckResult{Verdict::Compiled, "the patches do not fit in the LDS"};
        }
        BindConstantBuffer(kVliwTessellationBuffer, patches.Constants().Words());
        std::vector<reference::Invocation> invocations = patches.Invocations(kLanes);
        sim::vliw::VliwWave wave = gpu_.NewWave();
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const auto [u, v] = patches.Coordinates(lane);
            const uint32_t patch = DomainPatches::PatchOf(lane);
            wave.SetRegister(
                0, lane,
                {std::bit_cast<uint32_t>(u), std::bit_cast<uint32_t>(v), patch, DomainPatches::PatchId(patch)});
        }
        RunReference(invocations);
        RunWave(wave);
        CompareVertexExports(wave.exports, invocations, outputs, output_.vliw.clipControlWord, "");
    }

    // A hull program runs a thread for each output control point of a few patches, a patch after the other in the
    // lanes. The local stage left the input control points in the LDS, from byte 0; the program leaves its output
    // control points after them and the patch constants after those, where the driver's tessellation constants say,
    // and its tessellation factors in their buffer. Each lane finds its patch's primitive id in r0.x, its patch in
    // r0.y, its control point in r0.z and where the group's factors start in that buffer in r0.w.
    void RunHull() {
        const dxbc::Program& program = shader_.program;
        const uint32_t inputPoints = ControlPointCount(program, Opcode::DclInputControlPointCount);
        const uint32_t outputPoints = ControlPointCount(program, Opcode::DclOutputControlPointCount);
        const uint32_t threads = std::max(outputPoints, 1u);
        const uint32_t patches = std::min(kLanes / threads, 4u);
        const DeclaredRegisters inputs = Declared(program, OperandType::InputControlPoint);
        // The outputs that the control-point phase declares are those of a point; the phases after it declare the
        // patch constants.
        bool pointPhase = false;
        bool hasPointPhase = false;
        uint32_t pointRegisters = 0;
        uint32_t patchRegisters = 0;
        for (const dxbc::Instruction& instruction : program.instructions) {
            const Opcode opcode = instruction.Op();
            if (opcode == Opcode::HsControlPointPhase || opcode == Opcode::HsForkPhase ||
                opcode == Opcode::HsJoinPhase) {
                pointPhase = opcode == Opcode::HsControlPointPhase;
                hasPointPhase = hasPointPhase || pointPhase;
            }
            if ((opcode == Opcode::DclOutput || opcode == Opcode::DclOutputSiv || opcode == Opcode::DclOutputSgv) &&
                !instruction.operands.empty() && !instruction.operands[0].indices.empty()) {
                uint32_t& count = pointPhase ? pointRegisters : patchRegisters;
                count = std::max(count, instruction.operands[0].indices[0].offset + 1);
            }
            if (opcode == Opcode::DclIndexRange && !instruction.operands.empty() &&
                !instruction.operands[0].indices.empty() && !instruction.words.empty()) {
                uint32_t& count = pointPhase ? pointRegisters : patchRegisters;
                count = std::max(count, instruction.operands[0].indices[0].offset + instruction.words[0]);
            }
        }
        TessConstants constants;
        constants.inputStride = inputs.count * kRegisterBytes;
        constants.outputStride = hasPointPhase ? std::max(pointRegisters, 1u) * kRegisterBytes : constants.inputStride;
        constants.patches = patches;
        const uint32_t inputBytes = inputPoints * constants.inputStride * patches;
        constants.controlPointBase = hasPointPhase ? inputBytes : 0;
        constants.controlPointBytes =
            hasPointPhase ? outputPoints * constants.outputStride : inputPoints * constants.inputStride;
        constants.patchBytes = patchRegisters * kRegisterBytes;
        constants.patchBase = inputBytes + (hasPointPhase ? constants.controlPointBytes * patches : 0);
        BindConstantBuffer(kVliwTessellationBuffer, constants.Words());

        std::vector<uint32_t>& lds = gpu_.Bindings().ldsAtStart;
        std::vector<reference::Invocation> invocations(patches);
        for (uint32_t patch = 0; patch < patches; ++patch) {
            reference::Invocation& invocation = invocations[patch];
            invocation.inputVertices.resize(inputPoints);
            for (uint32_t point = 0; point < inputPoints; ++point) {
                for (uint32_t reg : inputs.registers) {
                    const reference::Vec4 value = inputs_.Register(OperandType::InputControlPoint, reg);
                    invocation.inputVertices[point][reg] = value;
                    const uint32_t at =
                        ((patch * inputPoints + point) * constants.inputStride + reg * kRegisterBytes) / 4;
                    lds.resize(std::max<size_t>(lds.size(), at + 4), sim::vliw::kVliwFreshLdsDword);
                    for (uint32_t c = 0; c < 4; ++c) {
                        lds[at + c] = value[c].bits;
                    }
                }
            }
            invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(HullPatchId(patch)));
        }
        const uint32_t ldsEnd = (constants.patchBase + patches * constants.patchBytes) / 4;
        if (lds.size() > gpu_.Config().ldsDwords || ldsEnd > gpu_.Config().ldsDwords) {
            throw CheckResult{Verdict::Compiled, "the patches do not fit in the LDS"};
        }
        RunReference(invocations);

        // The factors of the group start past a few dwords that it must leave alone.
        constexpr uint32_t kFactorBase = 64;
        constexpr uint32_t kFactorsOfPatch = 6;
        std::vector<uint32_t>& factors = gpu_.Shared().tessFactors;
        factors.assign(kFactorBase / 4 + patches * kFactorsOfPatch, 0);
        gpu_.Shared().tessFactorsWritten.assign(factors.size(), 0);
        sim::vliw::VliwWave wave = gpu_.NewWave();
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t patch = lane / threads;
            if (patch >= patches) {
                wave.killed |= sim::vliw::Lanes{1} << lane;
                continue;
            }
            wave.SetRegister(0, lane, {HullPatchId(patch), patch, lane % threads, kFactorBase});
        }
        RunWave(wave);

        const std::vector<uint32_t>& after = gpu_.Shared().lds;
        for (uint32_t patch = 0; patch < patches; ++patch) {
            const reference::Invocation& invocation = invocations[patch];
            for (uint32_t point = 0; hasPointPhase && point < outputPoints; ++point) {
                if (point >= invocation.outputControlPoints.size()) {
                    break;
                }
                for (const auto& [reg, value] : invocation.outputControlPoints[point]) {
                    const uint32_t at = (constants.controlPointBase + patch * constants.controlPointBytes +
                                         point * constants.outputStride + reg * kRegisterBytes) /
                                        4;
                    for (uint32_t c = 0; c < 4; ++c) {
                        Expect(value[c], after.at(at + c), [&] {
                            return "o" + std::to_string(reg) + "." + "xyzw"[c] + " of control point " +
                                   std::to_string(point) + " of patch " + std::to_string(patch);
                        });
                    }
                }
            }
            for (const auto& [reg, value] : invocation.patchConstants) {
                const uint32_t at = (constants.patchBase + patch * constants.patchBytes + reg * kRegisterBytes) / 4;
                for (uint32_t c = 0; c < 4; ++c) {
                    Expect(value[c], after.at(at + c), [&] {
                        return "patch constant o" + std::to_string(reg) + "." + "xyzw"[c] + " of patch " +
                               std::to_string(patch);
                    });
                }
            }
            CompareHullFactors(invocation, patch, patches, !hasPointPhase || outputPoints < 4, kFactorBase);
        }
    }

    static uint32_t HullPatchId(uint32_t patch) { return 3 * patch + 2; }

    // Factor k of patch p lies at dword k x patches + p of the group's factors when the patch keeps the outputs of
    // fewer than four control points (one while they pass through, without a control-point phase), and at p x the
    // patch's factors + k otherwise.
    void CompareHullFactors(const reference::Invocation& invocation, uint32_t patch, uint32_t patches, bool interleaved,
                            uint32_t base) {
        const std::vector<uint32_t>& factors = gpu_.Shared().tessFactors;
        const std::vector<uint8_t>& written = gpu_.Shared().tessFactorsWritten;
        // Those of the domain, whether the program declares them all or not.
        uint32_t factorsOfPatch = 0;
        for (const dxbc::Instruction& instruction : shader_.program.instructions) {
            if (instruction.Op() != Opcode::DclOutputSiv || instruction.words.empty()) {
                continue;
            }
            using enum SystemValue;
            const auto name = static_cast<SystemValue>(instruction.words[0]);
            factorsOfPatch = name >= QuadEdgeU0 && name <= QuadInsideV   ? 6
                             : name >= TriEdgeU0 && name <= TriInside    ? 4
                             : name == LineDetail || name == LineDensity ? 2
                                                                         : factorsOfPatch;
        }
        for (const dxbc::Instruction& instruction : shader_.program.instructions) {
            if (instruction.Op() != Opcode::DclOutputSiv || instruction.words.empty()) {
                continue;
            }
            const auto name = static_cast<SystemValue>(instruction.words[0]);
            const std::optional<uint32_t> place = FactorPlace(name);
            const dxbc::Operand& operand = instruction.operands.at(0);
            const auto value = invocation.patchConstants.find(operand.indices.at(0).offset);
            if (!place || value == invocation.patchConstants.end()) {
                continue;
            }
            const uint32_t dword =
                base / 4 + (interleaved ? *place * patches + patch : patch * factorsOfPatch + *place);
            const std::string what = "tessellation factor " + std::to_string(*place) + " of patch " + Lane(patch);
            if (!written.at(dword)) {
                throw CheckResult{Verdict::Mismatch, what + " is not stored"};
            }
            Expect(value->second[static_cast<uint32_t>(std::countr_zero(operand.mask))], factors.at(dword),
                   [&] { return what; });
        }
    }

    // The register that the fetch program loads input register `reg` into, from the program's input declarations;
    // nothing for an input that the program does not read.
    std::optional<uint32_t> InputRegisterOf(uint32_t reg) const {
        for (const sc::ScVliwOutputDecl& decl : output_.vliw.inputDecls.Rows()) {
            if (decl.index == reg) {
                if (decl.reg == 0 || decl.reg >= sim::vliw::kVliwRegisterCount) {
                    throw CheckResult{Verdict::Mismatch, "v" + std::to_string(reg) + " is declared in r" +
                                                             std::to_string(decl.reg) +
                                                             ", which the ids or no "
                                                             "register take"};
                }
                return decl.reg;
            }
        }
        return std::nullopt;
    }

    // A system value of a pixel, in the channels of the register that the declaration of its usage names; none where
    // the compile loads it nowhere.
    void SetDeclaredInput(sim::vliw::VliwWave& wave, uint32_t lane, sc::InterfaceUsage usage, uint32_t value) const {
        for (const sc::ScVliwOutputDecl& decl : output_.vliw.inputDecls.Rows()) {
            if (decl.kind != ToUnderlying(usage)) {
                continue;
            }
            if (decl.reg >= sim::vliw::kVliwRegisterCount) {
                throw CheckResult{Verdict::Mismatch, "a system value is declared in r" + std::to_string(decl.reg) +
                                                         ", which there is not"};
            }
            for (uint32_t c = 0; c < 4; ++c) {
                if (TestBit(decl.componentMask, c)) {
                    wave.gpr[decl.reg][lane][c] = value;
                    wave.written[decl.reg][c] |= sim::vliw::Lanes{1} << lane;
                }
            }
        }
    }

    // The depth block takes from the depth export what the depth export word names: bit 0 the depth, bit 1 the
    // stencil reference, bit 8 the coverage. It may name only what the shader declares, and must name each of those
    // that a pixel writes; one that no pixel writes is undefined, so the word may name it or leave it out.
    void CheckDepthExportWord(std::span<const OperandType> depthOutputs,
                              std::span<const reference::Invocation> invocations) const {
        constexpr uint32_t kDepth = 1u << 0;
        constexpr uint32_t kStencil = 1u << 1;
        constexpr uint32_t kCoverage = 1u << 8;
        uint32_t declared = 0;
        uint32_t written = 0;
        for (const OperandType type : depthOutputs) {
            const uint32_t bit = type == OperandType::OutputStencilRef     ? kStencil
                                 : type == OperandType::OutputCoverageMask ? kCoverage
                                                                           : kDepth;
            declared |= bit;
            for (const reference::Invocation& invocation : invocations) {
                const auto value = invocation.system.find(type);
                if (!invocation.discarded && value != invocation.system.end() &&
                    value->second[0].kind != reference::Value::Kind::Undefined) {
                    written |= bit;
                }
            }
        }
        const uint32_t named = output_.vliw.depthExportWord & (kDepth | kStencil | kCoverage);
        if ((named & ~declared) != 0 || (written & ~named) != 0) {
            throw CheckResult{Verdict::Mismatch, "the depth export word names the outputs " + std::to_string(named) +
                                                     "; the shader declares " + std::to_string(declared) +
                                                     " and writes " + std::to_string(written)};
        }
    }

    // A pixel shader's inputs arrive in the registers that its input declarations name; each quad gets values of its
    // own, the same in its four pixels, as the attributes of one primitive interpolate to.
    void RunPixel() {
        std::vector<std::pair<uint32_t, uint32_t>> colours;
        std::vector<std::pair<uint32_t, bool>> inputs;  // Register and whether it is interpolated.
        std::optional<uint32_t> position;
        struct SystemInput {
            uint32_t reg;
            uint32_t mask;
            SystemValue name;
        };
        std::vector<SystemInput> systemInputs;
        std::map<uint32_t, uint32_t> distances;  // Register and the components that hold clip or cull distances.
        bool coverage = false;
        std::vector<OperandType> depthOutputs;
        for (const dxbc::Instruction& instruction : shader_.program.instructions) {
            switch (instruction.Op()) {
            case Opcode::DclInputPs:
                if (instruction.operands[0].type != OperandType::Input || instruction.operands[0].indices.empty()) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial gives pixel shaders no such input"};
                }
                inputs.emplace_back(
                    instruction.operands[0].indices[0].offset,
                    dxbc::opcode_token::kInterpolation.Get(instruction.token) != dxbc::Interpolation::Constant);
                break;
            case Opcode::DclInputPsSiv:
            case Opcode::DclInputPsSgv: {
                const dxbc::Operand& operand = instruction.operands[0];
                const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
                if (operand.type != OperandType::Input || operand.indices.empty()) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial gives pixel shaders no such input"};
                }
                // The position arrives as the input that the declaration names.
                if (name == SystemValue::Position) {
                    position = operand.indices[0].offset;
                    inputs.emplace_back(*position, false);
                    break;
                }
                // The clip and cull distances arrive as attributes of the stage before.
                if (name == SystemValue::ClipDistance || name == SystemValue::CullDistance) {
                    distances[operand.indices[0].offset] |= operand.mask;
                    break;
                }
                if (!PixelSystemUsage(name)) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial gives pixel shaders no such system value"};
                }
                systemInputs.push_back({operand.indices[0].offset, operand.mask, name});
                break;
            }
            case Opcode::DclInput:
                if (instruction.operands[0].type == OperandType::InputCoverageMask) {
                    coverage = true;
                    break;
                }
                [[fallthrough]];
            case Opcode::DclInputSgv:
            case Opcode::DclInputSiv:
                throw CheckResult{Verdict::Compiled, "the VLIW trial gives pixel shaders no such system value"};
            case Opcode::DclOutput: {
                const OperandType type = instruction.operands[0].type;
                if (type == OperandType::OutputDepth || type == OperandType::OutputDepthGreaterEqual ||
                    type == OperandType::OutputDepthLessEqual || type == OperandType::OutputStencilRef ||
                    type == OperandType::OutputCoverageMask) {
                    depthOutputs.push_back(type);
                    break;
                }
                if (type != OperandType::Output) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial reads no such output"};
                }
                colours.emplace_back(instruction.operands[0].indices[0].offset, instruction.operands[0].mask);
                break;
            }
            default: break;
            }
        }
        for (const auto& [reg, mask] : distances) {
            if (!std::ranges::any_of(inputs, [reg](const auto& input) { return input.first == reg; })) {
                inputs.emplace_back(reg, true);
            }
        }
        std::vector<reference::Invocation> invocations(kLanes);
        sim::vliw::VliwWave wave = gpu_.NewWave();
        for (uint32_t quad = 0; quad < kLanes / kQuadLanes; ++quad) {
            for (const auto& [reg, interpolated] : inputs) {
                const reference::Vec4 drawn = inputs_.Register(OperandType::Input, reg);
                reference::Vec4 value = interpolated ? Interpolable(drawn) : drawn;
                for (uint32_t c = 0; c < 4; ++c) {
                    if (distances.contains(reg) && TestBit(distances.at(reg), c)) {
                        value[c] = ShadedDistance(drawn[c]);
                    }
                }
                for (uint32_t lane = quad * kQuadLanes; lane < (quad + 1) * kQuadLanes; ++lane) {
                    // The quads lie in a row of 16, two rows of two pixels each, at the pixels' centres; the depth is
                    // that of the quad's primitive.
                    if (reg == position) {
                        value = {reference::Value::Float(2.0f * quad + (lane & 1) + 0.5f),
                                 reference::Value::Float(((lane >> 1) & 1) + 0.5f),
                                 reference::Value::Float(0.25f + quad / 64.0f), reference::Value::Float(1.0f)};
                    }
                    invocations[lane].inputs[reg] = value;
                    // The position goes where its declaration says, the other inputs where theirs do.
                    for (const sc::ScVliwOutputDecl& decl : output_.vliw.inputDecls.Rows()) {
                        const auto usage = static_cast<sc::InterfaceUsage>(decl.kind);
                        const bool attribute = usage == sc::InterfaceUsage::Generic ||
                                               usage == sc::InterfaceUsage::ClipDistance ||
                                               usage == sc::InterfaceUsage::CullDistance;
                        if (reg == position ? usage != sc::InterfaceUsage::Position : !attribute || decl.index != reg) {
                            continue;
                        }
                        if (decl.reg >= sim::vliw::kVliwRegisterCount) {
                            throw CheckResult{Verdict::Mismatch, "v" + std::to_string(reg) + " is declared in r" +
                                                                     std::to_string(decl.reg) + ", which there is not"};
                        }
                        sim::vliw::Vec4 bits{};
                        for (uint32_t c = 0; c < 4; ++c) {
                            bits[c] = value[c].bits;
                        }
                        wave.SetRegister(decl.reg, lane, bits);
                    }
                }
            }
        }
        // The system values of each quad's primitive, and the samples that cover each pixel: the one it runs for
        // when the shader runs for each sample.
        const bool perSample = std::ranges::any_of(
            systemInputs, [](const SystemInput& input) { return input.name == SystemValue::SampleIndex; });
        const uint32_t firstPrimitive = inputs_.Below(1000);
        for (uint32_t quad = 0; quad < kLanes / kQuadLanes; ++quad) {
            const std::map<SystemValue, uint32_t> values = {
                {SystemValue::PrimitiveId, firstPrimitive + quad},
                {SystemValue::IsFrontFace, inputs_.Below(2) != 0 ? ~0u : 0u},
                {SystemValue::SampleIndex, inputs_.Below(kRasterizerSamples)},
                {SystemValue::RenderTargetArrayIndex, inputs_.Below(8)},
                {SystemValue::ViewportArrayIndex, inputs_.Below(16)}};
            for (uint32_t lane = quad * kQuadLanes; lane < (quad + 1) * kQuadLanes; ++lane) {
                for (const SystemInput& input : systemInputs) {
                    const uint32_t value = values.at(input.name);
                    for (uint32_t c = 0; c < 4; ++c) {
                        if (TestBit(input.mask, c)) {
                            invocations[lane].inputs[input.reg][c] = reference::Value(value);
                        }
                    }
                    SetDeclaredInput(wave, lane, *PixelSystemUsage(input.name), value);
                }
                if (coverage) {
                    const uint32_t covered = perSample ? 1u << values.at(SystemValue::SampleIndex)
                                                       : 1 + inputs_.Below((1u << kRasterizerSamples) - 1);
                    invocations[lane].system[OperandType::InputCoverageMask].fill(reference::Value(covered));
                    SetDeclaredInput(wave, lane, sc::InterfaceUsage::SampleCoverage, covered);
                }
            }
        }
        RunReference(invocations);
        // The driver enables the colour targets that the output record names.
        gpu_.Bindings().colorEnableMask = output_.vliw.colorEnableMask;
        RunWave(wave);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            if (invocations[lane].discarded != TestBit(wave.killed, lane)) {
                throw CheckResult{
                    Verdict::Mismatch,
                    "lane " + Lane(lane) + (invocations[lane].discarded ? " is not discarded" : " is discarded")};
            }
        }
        for (const auto& [reg, mask] : colours) {
            Compare(wave.exports.pixel.at(reg), reg, mask, invocations, "o" + std::to_string(reg), true);
        }
        CheckDepthExportWord(depthOutputs, invocations);
        // The depth, the stencil reference and the coverage go out together, in x, y and z of the depth export.
        const std::vector<sim::vliw::VliwExportValue>& exported = wave.exports.pixel.at(kExportDepth);
        for (const OperandType type : depthOutputs) {
            const uint32_t c = type == OperandType::OutputStencilRef     ? 1
                               : type == OperandType::OutputCoverageMask ? 2
                                                                         : 0;
            const std::string name = type == OperandType::OutputStencilRef          ? "oStencilRef"
                                     : type == OperandType::OutputCoverageMask      ? "oMask"
                                     : type == OperandType::OutputDepthGreaterEqual ? "oDepthGE"
                                     : type == OperandType::OutputDepthLessEqual    ? "oDepthLE"
                                                                                    : "oDepth";
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                const reference::Invocation& invocation = invocations[lane];
                if (invocation.discarded) {
                    continue;
                }
                const auto written = invocation.system.find(type);
                if (written == invocation.system.end() ||
                    written->second[0].kind == reference::Value::Kind::Undefined) {
                    continue;
                }
                if (lane >= exported.size() || !TestBit(exported[lane].written, c)) {
                    if (MayLeaveUnwritten(exported, lane, c, written->second[0])) {
                        continue;
                    }
                    throw CheckResult{Verdict::Mismatch, name + " of lane " + Lane(lane) + " is not exported"};
                }
                Expect(written->second[0], exported[lane].value[c], [&] { return name + " of lane " + Lane(lane); });
            }
        }
    }

    // A geometry program runs a lane for each primitive over one wave of vertices. The stage before leaves each
    // vertex in the input ring, four dwords for each register up to the highest input, and the program finds the
    // vertices of its primitive at the dword offsets in r0.x, r0.y, r0.w, r1.x, r1.y and r1.z, its primitive id in
    // r0.z and its instance in r1.w. Each emit sends on the vertex its lane's output ring holds; the copy program then
    // runs a lane for each vertex of stream 0, its ring read back from the dword offset in r0.x, and exports it.
    void RunGeometry() {
        uint32_t verticesPerPrimitive = 1;
        uint32_t instances = 1;
        // Without a declared maximum, as for the reference, no emit is dropped.
        std::optional<uint32_t> maxVertices;
        std::vector<uint32_t> inputs;
        VertexOutputs outputs;
        // The outputs of stream 0, the one the copy program exports: those declared before any stream or after its
        // declaration.
        bool streamZero = true;
        for (const dxbc::Instruction& instruction : shader_.program.instructions) {
            const Opcode opcode = instruction.Op();
            if (opcode == Opcode::DclStream) {
                streamZero = !instruction.operands.empty() && !instruction.operands[0].indices.empty() &&
                             instruction.operands[0].indices[0].offset == 0;
                continue;
            }
            if (opcode == Opcode::DclInputPrimitive) {
                verticesPerPrimitive = VerticesOf(dxbc::opcode_token::kPrimitive.Get(instruction.token));
            } else if (opcode == Opcode::DclGsInstanceCount) {
                instances = instruction.words.at(0);
            } else if (opcode == Opcode::DclMaxOutputVertexCount) {
                maxVertices = instruction.words.at(0);
            }
            if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
                continue;
            }
            const dxbc::Operand& operand = instruction.operands[0];
            const uint32_t reg = operand.indices.back().offset;
            const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
            switch (opcode) {
            case Opcode::DclInput:
                if (operand.type == OperandType::Input) {
                    inputs.push_back(reg);
                }
                break;
            case Opcode::DclInputSiv:
            case Opcode::DclInputSgv:
                // The stage before writes a position into the ring as it writes any output.
                if (name != SystemValue::Position) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial gives no such system value with the vertices"};
                }
                if (std::ranges::find(inputs, reg) == inputs.end()) {
                    inputs.push_back(reg);
                }
                break;
            case Opcode::DclOutputSiv:
            case Opcode::DclOutputSgv:
                if (!streamZero) {
                    break;
                }
                if (!outputs.DeclareSystemValue(name, reg, operand.mask)) {
                    throw CheckResult{Verdict::Compiled, "the VLIW trial reads no such system value"};
                }
                break;
            case Opcode::DclOutput:
                if (streamZero) {
                    outputs.parameters.emplace_back(reg, operand.mask);
                }
                break;
            default: break;
            }
        }
        if (verticesPerPrimitive > kGeometryVertexRegisters.size()) {
            throw CheckResult{Verdict::Compiled, "the VLIW trial gives no primitives of that many vertices"};
        }
        if (output_.geometry.copyShader.code == nullptr) {
            throw CheckResult{Verdict::Mismatch, "the geometry shader has no copy program"};
        }
        // The input ring, and the vertices as the reference reads them.
        uint32_t inputDwords = 4;
        for (const uint32_t reg : inputs) {
            inputDwords = std::max(inputDwords, 4 * (reg + 1));
        }
        std::vector<reference::Registers> vertices(kLanes);
        sim::vliw::VliwBuffer ring;
        ring.strideDwords = 1;
        ring.dwords.assign(size_t{kLanes} * inputDwords, 0);
        for (uint32_t vertex = 0; vertex < kLanes; ++vertex) {
            for (const uint32_t reg : inputs) {
                vertices[vertex][reg] = inputs_.Register(OperandType::Input, reg);
                for (uint32_t c = 0; c < 4; ++c) {
                    ring.dwords[vertex * inputDwords + 4 * reg + c] = vertices[vertex][reg][c].bits;
                }
            }
        }
        const uint32_t firstPrimitive = inputs_.Below(1000);
        for (uint32_t instance = 0; instance < instances; ++instance) {
            run_ = instance;
            BindRing(ring);
            std::vector<reference::Invocation> invocations(kLanes);
            sim::vliw::VliwWave wave = gpu_.NewWave();
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                reference::Invocation& invocation = invocations[lane];
                std::array<sim::vliw::Vec4, 2> ids{};
                for (uint32_t vertex = 0; vertex < verticesPerPrimitive; ++vertex) {
                    const uint32_t of = (lane + 7 * vertex) % kLanes;
                    invocation.inputVertices.push_back(vertices[of]);
                    const auto [reg, c] = kGeometryVertexRegisters[vertex];
                    ids[reg][c] = of * inputDwords;
                }
                ids[0][2] = firstPrimitive + lane;
                ids[1][3] = instance;
                wave.SetRegister(0, lane, ids[0]);
                wave.SetRegister(1, lane, ids[1]);
                invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(firstPrimitive + lane));
                invocation.system[OperandType::InputGsInstanceId].fill(reference::Value(instance));
            }
            RunReference(invocations);
            RunWave(wave);
            if (records_) {
                // Only what each instance's wave decided on is wanted, without the reference's vertices.
                continue;
            }
            const std::string of = " of instance " + std::to_string(instance);
            // The vertices of stream 0 as the copy program reads them, by primitive.
            std::vector<std::pair<const reference::EmittedVertex*, const std::vector<uint32_t>*>> emitted;
            std::vector<std::unique_ptr<std::vector<uint32_t>>> vertexWords;
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                std::vector<const reference::EmittedVertex*> expected;
                for (const reference::EmittedVertex& vertex : invocations[lane].emitted) {
                    if (vertex.stream == 0) {
                        expected.push_back(&vertex);
                    }
                }
                std::vector<const sim::vliw::VliwEmittedVertex*> actual;
                std::vector<size_t> places;
                for (size_t k = 0; k < wave.emitted[lane].size(); ++k) {
                    // Like the hardware, the draw drops the emits past the shader's maximum.
                    const sim::vliw::VliwEmittedVertex& vertex = wave.emitted[lane][k];
                    if (vertex.stream == 0 && (!maxVertices || actual.size() < *maxVertices)) {
                        actual.push_back(&vertex);
                        places.push_back(k);
                    }
                }
                const std::string primitive = "primitive " + Lane(lane) + of;
                if (actual.size() != expected.size()) {
                    throw CheckResult{Verdict::Mismatch, primitive + " emits " + std::to_string(actual.size()) +
                                                             " vertices, not " + std::to_string(expected.size())};
                }
                for (size_t v = 0; v < expected.size(); ++v) {
                    const std::string name = "vertex " + std::to_string(v) + " of " + primitive;
                    // The last vertex ends its strip in any case.
                    if (v + 1 < expected.size() && actual[v]->endsStrip != expected[v]->endsStrip) {
                        throw CheckResult{Verdict::Mismatch,
                                          name + (actual[v]->endsStrip ? " ends" : " does not end") + " a strip"};
                    }
                    // The lane wrote its k-th vertex k items into its ring.
                    const size_t item = output_.vliw.ringItemDwords;
                    if (places[v] + 1 > output_.vliw.ringVertices || (places[v] + 1) * item > actual[v]->ring.size()) {
                        throw CheckResult{Verdict::Mismatch, name + " lies past the ring the program declares"};
                    }
                    const auto from = actual[v]->ring.begin() + static_cast<ptrdiff_t>(places[v] * item);
                    vertexWords.push_back(
                        std::make_unique<std::vector<uint32_t>>(from, from + static_cast<ptrdiff_t>(item)));
                    emitted.emplace_back(expected[v], vertexWords.back().get());
                }
            }
            RunCopyProgram(emitted, outputs, of);
        }
    }

    void BindRing(const sim::vliw::VliwBuffer& ring) {
        auto& buffers = gpu_.Bindings().vertexBuffers;
        buffers.resize(std::max<size_t>(buffers.size(), kRingBuffer + 1));
        buffers[kRingBuffer] = ring;
    }

    void RunCopyProgram(
        const std::vector<std::pair<const reference::EmittedVertex*, const std::vector<uint32_t>*>>& emitted,
        const VertexOutputs& outputs, const std::string& of) {
        std::span image(static_cast<const uint32_t*>(output_.geometry.copyShader.code),
                        output_.geometry.copyShader.codeSize / 4);
        for (size_t first = 0; first < emitted.size(); first += kLanes) {
            const size_t count = std::min<size_t>(kLanes, emitted.size() - first);
            sim::vliw::VliwBuffer ring;
            ring.strideDwords = 1;
            std::vector<reference::Invocation> copied(count);
            sim::vliw::VliwWave wave = gpu_.NewWave();
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                if (lane >= count) {
                    wave.killed |= sim::vliw::Lanes{1} << lane;
                    continue;
                }
                const auto& [expected, words] = emitted[first + lane];
                wave.SetRegister(0, lane, {static_cast<uint32_t>(ring.dwords.size()), 0, 0, 0});
                ring.dwords.insert(ring.dwords.end(), words->begin(), words->end());
                copied[lane].outputs = expected->outputs;
            }
            BindRing(ring);
            std::vector<sim::vliw::VliwWave> waves{std::move(wave)};
            RunGroup(image, waves);
            const sim::vliw::VliwWave& done = waves[0];
            try {
                CompareVertexExports(done.exports, copied, outputs, output_.geometry.copyShader.vertex.clipControlWord,
                                     "the copy program");
            } catch (CheckResult& result) {
                // The lane is that of the vertex among those of the wave.
                result.detail += ", the copy program's wave of the vertices from " + std::to_string(first) + of;
                throw;
            }
        }
    }

    // The fetch buffer that the indexed reads of view `reg` fetch from, as the client maps views to buffers.
    uint32_t FetchBufferOf(uint32_t reg, const reference::Resource& view, bool raw) const {
        const sc::ViewFetchMapping mapping{shader_.IsFlagOn(sc::Option::GlobalReturnBuffer),
                                           shader_.IsFlagOn(sc::Option::DynamicUavMapping)};
        const sc::ResourceLayout layout = view.dimension == dxbc::ResourceDimension::RawBuffer ? sc::ResourceLayout::Raw
                                          : view.dimension == dxbc::ResourceDimension::StructuredBuffer
                                              ? sc::ResourceLayout::Structured
                                              : sc::ResourceLayout::Typed;
        return sc::ViewFetchBuffer(mapping, static_cast<int32_t>(reg), raw, layout);
    }

    // The views at their bases in global memory (see ViewBasesFor).
    void BindView() {
        std::vector<uint32_t>& global = gpu_.Shared().global;
        sim::vliw::VliwBindings& bound = gpu_.Bindings();
        // A buffer holds one view. Where the client's mapping gives two declared views one buffer, the driver binds
        // there the one that the compile names as read through it, if any (a program that reads both does not compile).
        std::map<uint32_t, uint32_t> viewsOfBuffer;
        for (const auto& [slot, base] : viewBases_) {
            ++viewsOfBuffer[FetchBufferOf(slot.reg, bindings_.uavs.at(slot), !IsTypedBuffer(bindings_.uavs.at(slot)))];
        }
        const auto holds = [&](uint32_t buffer, uint32_t reg) {
            if (viewsOfBuffer[buffer] == 1) {
                return true;
            }
            const auto rows = output_.vliw.fetchedViews.Rows();
            const auto read = std::ranges::find(rows, buffer, &sc::ScVliwFetchedView::buffer);
            return read != rows.end() && read->view == reg;
        };
        for (const auto& [slot, base] : viewBases_) {
            const reference::Resource& view = bindings_.uavs.at(slot);
            if (slot.space != 0 || base + view.words.size() > global.size()) {
                throw CheckResult{Verdict::Compiled, "the trial binds no view of that slot or size"};
            }
            for (size_t word = 0; word < view.words.size(); ++word) {
                global[base + word] = view.words[word].bits;
            }
            // Buffer writes and atomics name the view; a typed view's element has its channels.
            bound.viewBases.resize(std::max<size_t>(bound.viewBases.size(), slot.reg + 1));
            bound.viewElementDwords.resize(bound.viewBases.size());
            bound.viewBases[slot.reg] = base;
            bound.viewDwords.resize(bound.viewBases.size());
            bound.viewDwords[slot.reg] = static_cast<uint32_t>(view.words.size());
            if (!IsTypedBuffer(view)) {
                // Its loads outside global memory fetch dwords from its raw buffer, the one that the client's mapping
                // of views gives its raw reads.
                const uint32_t buffer = FetchBufferOf(slot.reg, view, true);
                if (!holds(buffer, slot.reg)) {
                    continue;
                }
                bound.vertexBuffers.resize(std::max<size_t>(bound.vertexBuffers.size(), buffer + 1));
                sim::vliw::VliwBuffer& fetched = bound.vertexBuffers[buffer];
                fetched.strideDwords = 1;
                fetched.formatDwords = 1;
                fetched.integerFormat = true;
                fetched.globalBase = base;
                fetched.globalDwords = static_cast<uint32_t>(view.words.size());
                continue;
            }
            bound.viewElementDwords[slot.reg] = view.channels;
            // Its loads fetch its elements in global memory through its buffer's format.
            const uint32_t buffer = FetchBufferOf(slot.reg, view, false);
            if (!holds(buffer, slot.reg)) {
                continue;
            }
            bound.vertexBuffers.resize(std::max<size_t>(bound.vertexBuffers.size(), buffer + 1));
            sim::vliw::VliwBuffer& fetched = bound.vertexBuffers[buffer];
            fetched.strideDwords = view.channels;
            fetched.formatDwords = view.channels;
            fetched.integerFormat = view.isInteger;
            fetched.globalBase = base;
            fetched.globalDwords = static_cast<uint32_t>(view.words.size());
            // A texture view's size query reads the descriptor of its typed buffer: its width, its height or the
            // slices of a 1D array, and the slices of a 2D array or the depth of a volume.
            if (IsTextureView(view)) {
                using enum dxbc::ResourceDimension;
                bound.textures.resize(std::max<size_t>(bound.textures.size(), buffer + 1));
                sim::vliw::VliwTexture& described = bound.textures[buffer];
                described = {view.width, view.height, {}};
                described.line = view.dimension == Texture1D || view.dimension == Texture1DArray;
                described.array = view.dimension == Texture1DArray || view.dimension == Texture2DArray;
                described.volume = view.dimension == Texture3D;
                described.depth = view.depth;
            }
        }
        // The program's accesses to global memory stay inside the view that lies there: its dwords bound them.
        uint32_t limit = static_cast<uint32_t>(global.size());
        for (const auto& [slot, base] : viewBases_) {
            if (globalViews_.contains(slot.reg) && slot.space == 0) {
                limit = static_cast<uint32_t>(bindings_.uavs.at(slot).words.size());
            }
        }
        BindConstantBuffer(kVliwInternalConstantsBuffer, std::array{limit, 0u, 0u, 0u});
    }

    // One thread group, in waves of 64 lanes. A small compile reads in r0.x the flat id that counts groups as whole
    // waves, and divides it into the id in the group and the group's; a large one reads the id in the group in
    // r0.x, the id in the dispatch in r0.y and the group's in r0.w. With group 0 alone the two agree, so the trial
    // runs one group: several would need to know which of the two the compile chose, which its output does not say.
    void RunCompute() {
        const uint32_t threads = ThreadsOf(shader_.program);
        const uint32_t waves = gpu_.Config().wavesPerGroup;
        if (threads > waves * kLanes) {
            throw CheckResult{Verdict::Compiled,
                              "the VLIW trial runs groups of at most " + std::to_string(waves * kLanes) + " threads"};
        }
        SetCounters();
        if (!records_) {
            const reference::Outcome outcome =
                runWays_.Compute(way_, shader_.program, bindings_, {1, 1, 1}, FollowedRun());
            if (!outcome.IsDefined()) {
                throw UndefinedOnItsInputs(outcome.whyUndefined);
            }
            readsUnwritten_ = outcome.readsUnwrittenRegisters;
            gpu_.AllowUnwrittenReads(outcome.readsUnwrittenRegisters);
            ways = std::max(ways, runWays_.Count());
            ExpectNoGpuFault(outcome);
        }

        // The dispatch constants, fetched from a buffer of their own: the group counts, then the group's dimensions.
        auto& buffers = gpu_.Bindings().vertexBuffers;
        buffers.resize(std::max<size_t>(buffers.size(), kDispatchConstants + 1));
        const dxbc::Instruction* declaration = shader_.program.Find(Opcode::DclThreadGroup);
        const std::vector<uint32_t> size = declaration ? declaration->words : std::vector<uint32_t>{1, 1, 1};
        buffers[kDispatchConstants] = {{1, 1, 1, 0, size.at(0), size.at(1), size.at(2), 0}, 4};

        std::vector<sim::vliw::VliwWave> group;
        for (uint32_t w = 0; w < waves; ++w) {
            sim::vliw::VliwWave wave = gpu_.NewWave();
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                const uint32_t flat = w * kLanes + lane;
                if (flat >= threads) {
                    // A lane past the group's threads does not run.
                    wave.killed |= sim::vliw::Lanes{1} << lane;
                    continue;
                }
                wave.gpr[0][lane] = {flat, flat, 0, 0};
                for (const uint32_t c : {0u, 1u, 3u}) {
                    wave.written[0][c] |= sim::vliw::Lanes{1} << lane;
                }
            }
            group.push_back(std::move(wave));
        }
        std::span image(static_cast<const uint32_t*>(output_.code), output_.codeSize / 4);
        try {
            RunGroup(image, group);
        } catch (const sim::GpuFault& fault) {
            if (readsUnwritten_) {
                throw CheckResult{Verdict::Compiled,
                                  std::string("reads registers it never wrote, and on the GPU ") + fault.what()};
            }
            throw;
        }
        if (judged) {
            JudgeView(*judged);
            return;
        }
        CompareView();
        CompareCounters();
    }

    void JudgeView(reference::LoneWritersJudged& judgedWriters) {
        const std::vector<uint32_t>& global = gpu_.Shared().global;
        for (const auto& [slot, base] : viewBases_) {
            const reference::Resource& expected = bindings_.uavs.at(slot);
            std::map<size_t, std::set<reference::RunInvocation>> writers;
            for (const auto& [word, ofWord] : expected.writers) {
                for (const std::pair<uint32_t, uint32_t>& writer : ofWord) {
                    writers[word].emplace(0u, writer);
                }
            }
            JudgeLoneWriters(
                expected, writers, [&, at = base](size_t word) { return global[at + word]; }, judgedWriters);
        }
    }

    // The counters of the views, as the driver sets them in the global data share: counter n is that of the view
    // in slot n. Set before the reference steps the bindings' own.
    void SetCounters() {
        std::vector<uint32_t>& counters = gpu_.Shared().counters;
        for (const auto& [slot, view] : bindings_.uavs) {
            if (slot.space == 0) {
                counters.resize(std::max<size_t>(counters.size(), slot.reg + 1));
                counters[slot.reg] = view.counter.bits;
            }
        }
    }

    void CompareCounters() {
        const std::vector<uint32_t>& counters = gpu_.Shared().counters;
        for (const auto& [slot, view] : bindings_.uavs) {
            if (slot.space == 0) {
                Expect(view.counter, counters.at(slot.reg),
                       [&] { return "the counter of u" + std::to_string(slot.reg); });
            }
        }
    }

    void CompareView() {
        const std::vector<uint32_t>& global = gpu_.Shared().global;
        for (const auto& [slot, base] : viewBases_) {
            const reference::Resource& expected = bindings_.uavs.at(slot);
            const std::string name = "u" + std::to_string(slot.reg);
            for (size_t word = 0; word < expected.words.size(); ++word) {
                Expect(expected.words[word], global[base + word], [&] {
                    if (IsTypedBuffer(expected)) {
                        const size_t element = word / expected.channels;
                        // Of a texture view, its column, row and slice (or depth), as many as it has.
                        std::string at = std::to_string(element % expected.width);
                        if (IsTextureView(expected)) {
                            const auto [width, height, depth] = expected.MipSize(0);
                            if (height > 1 || depth > 1) {
                                at += ", " + std::to_string(element / width % height);
                            }
                            if (depth > 1) {
                                at += ", " + std::to_string(element / width / height);
                            }
                        } else {
                            at = std::to_string(element);
                        }
                        return name + "[" + at + "]." + "xyzw"[word % expected.channels];
                    }
                    return expected.stride ? name + "[" + std::to_string(4 * word / expected.stride) + "] at byte " +
                                                 std::to_string(4 * word % expected.stride)
                                           : name + " at byte " + std::to_string(4 * word);
                });
            }
        }
    }

    // What the GPU decided on, by the reference's runs: a geometry trial's instances are a run each.
    std::span<const reference::GpuDecisions> followed_;
    // The run that the reference makes next.
    uint32_t run_ = 0;

    const reference::GpuDecisions* FollowedRun() const { return run_ < followed_.size() ? &followed_[run_] : nullptr; }
    bool records_;
    const CompiledShader& shader_;
    const sc::ScCompileOutput& output_;
    InputData inputs_;
    reference::Bindings bindings_;
    reference::TexelChoiceCheck texelChoices_;
    std::set<uint32_t> globalViews_;
    uint32_t way_;
    reference::WaysOfRuns runWays_;
    std::map<reference::Slot, uint32_t> viewBases_ = ViewBasesFor(bindings_, globalViews_);
    sim::vliw::VliwGpu gpu_;
    bool readsUnwritten_ = false;
    bool readsRasterizer_ = false;
    // The sample count of each multisampled texture, by slot.
    std::map<uint32_t, uint32_t> boundSamples_;
};

}  // namespace

VliwImageCheck CheckVliwImage(std::span<const uint32_t> image, VliwGeneration generation) {
    return ImageWalker(image, generation).Run();
}

void RunVliwTrial(const CompiledShader& shader, uint32_t generation, uint32_t seed, bool withEdgeValues, uint32_t way,
                  uint32_t& ways, double* simulationMicroseconds, std::span<const reference::GpuDecisions> followed,
                  std::vector<reference::GpuDecisions>* recorded, reference::LoneWritersJudged* judged) {
    VliwTrial trial(shader, generation, seed, withEdgeValues, way, followed, recorded != nullptr);
    trial.judged = judged;
    struct Count {
        const VliwTrial& trial;
        uint32_t& ways;
        std::vector<reference::GpuDecisions>* recorded;
        // A compute trial runs one group, its threads lane by lane from wave to wave; the vertex, pixel, domain and
        // geometry trials run one wave (a geometry trial one for each instance, a run of the reference each),
        // invocation i in lane i; the hull trial one wave, the threads of a patch one after the other, each a lane for
        // its invocations of the patch's phases (see reference::GpuDecisions::laneOf).
        ~Count() {
            using enum dxbc::ProgramType;
            ways = std::max(ways, trial.ways);
            const dxbc::Program& program = trial.Shader().program;
            const auto& groups = trial.recordedGroups;
            const bool isCompute = program.type == Compute;
            if (!recorded || groups.empty() || (program.type != Geometry && groups.size() != 1) ||
                (!isCompute && std::ranges::any_of(groups, [](const auto& group) { return group.size() != 1; }))) {
                return;
            }
            const uint32_t threads = std::max(ControlPointCount(program, Opcode::DclOutputControlPointCount), 1u);
            recorded->resize(groups.size());
            for (uint32_t run = 0; run < groups.size(); ++run) {
                for (uint32_t wave = 0; wave < groups[run].size(); ++wave) {
                    for (uint32_t lane = 0; lane < kLanes; ++lane) {
                        const std::pair<uint32_t, uint32_t> invocation = isCompute ? std::pair(0u, wave * kLanes + lane)
                                                                         : program.type == Hull
                                                                             ? std::pair(lane / threads, lane % threads)
                                                                             : std::pair(lane, 0u);
                        (*recorded)[run].byInvocation[invocation] = groups[run][wave][lane];
                    }
                }
            }
            if (program.type == Hull) {
                const std::vector<reference::HullThread> phases = reference::HullThreads(program);
                for (uint32_t patch = 0; patch < kLanes / threads; ++patch) {
                    for (uint32_t number = 0; number < phases.size(); ++number) {
                        const reference::HullThread& phase = phases[number];
                        (*recorded)[0].laneOf[{patch, number}] = {patch, phase.phase == Opcode::HsControlPointPhase
                                                                             ? phase.instance
                                                                             : phase.instance % threads};
                    }
                }
            }
        }
    } count{trial, ways, recorded};
    trial.Run();
    if (simulationMicroseconds) {
        *simulationMicroseconds = trial.simulationSeconds * 1e6;
    }
}

}  // namespace yub::test
