// Fetch clauses (vertex, texture and memory reads, counter steps and tessellation-factor stores) and export words
// (positions, parameters and pixels, scratch, memory and ring writes, stream out).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "compiler/vliw/isa/fetch_ops.h"
#include "sim/vliw/wave_runner.h"
#include "support/bits.h"

namespace yub::sim::vliw {
namespace {

constexpr uint32_t kMemoryReadInst = 2;
constexpr uint32_t kMemoryReadGlobal = 2;
constexpr uint32_t kFloatOne = 0x3F800000;
// Memory operations of memory-access words: LDS write and read, global write and read.
constexpr uint32_t kFirstAccessOp = 4;
constexpr uint32_t kLdsWrite = 4;
constexpr uint32_t kLdsRead = 5;
constexpr uint32_t kGlobalWrite = 6;

// The value of a component select of a fetch or export: a channel, 0, 1.0, or nothing for a masked one.
std::optional<uint32_t> Select(uint32_t select, const Vec4& value) {
    switch (static_cast<VliwCompSelect>(select)) {
    case VliwCompSelect::X:
    case VliwCompSelect::Y:
    case VliwCompSelect::Z:
    case VliwCompSelect::W: return value[select];
    case VliwCompSelect::Zero: return 0u;
    case VliwCompSelect::One: return kFloatOne;
    default: return std::nullopt;
    }
}

bool IsSelect(uint32_t select) {
    return select <= 5 || select == static_cast<uint32_t>(VliwCompSelect::Masked);
}

}  // namespace

class FetchRunner {
public:
    FetchRunner(WaveRunner& wave, uint32_t cfIndex) : w_(wave), acc_(wave.acc), cfIndex_(cfIndex) {}

    void Run(const uint32_t* cfWord, VliwCfOp op) {
        const uint64_t first = uint64_t{acc_.CfAddr(cfWord)} * 2;
        const uint32_t count = acc_.CfCount(cfWord) + 1;
        if (first + uint64_t{count} * 4 > w_.image.size()) {
            Fault("the fetch clause runs off the program");
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t* word = w_.image.data() + first + uint64_t{i} * 4;
            if (acc_.FetchWord3(word) != kFetchWord3Filler) {
                Fault("fetch word " + std::to_string(i) + " has no filler in its word 3");
            }
            if (op == VliwCfOp::ImageClause || op == VliwCfOp::IndexedTexClause) {
                ImageFetch(word);
            } else if (op == VliwCfOp::VtxClause) {
                if (acc_.MrdInst(word) == kMemoryReadInst && acc_.MrdOp(word) >= kFirstAccessOp) {
                    MemoryAccess(word);
                } else if (acc_.MrdInst(word) == kMemoryReadInst) {
                    MemoryRead(word);
                } else {
                    VertexFetch(word);
                }
            } else if (acc_.VtxFetchType(word) != 0) {
                // Texture clauses run vertex fetches and memory reads too (on the first generation, constants read
                // through the texture cache); word 0 bits 5-6, which no texture word uses, tell them apart.
                if (acc_.MrdInst(word) == kMemoryReadInst) {
                    MemoryRead(word);
                } else {
                    VertexFetch(word);
                }
            } else {
                TextureFetch(word);
            }
        }
    }

private:
    [[noreturn]] void Fault(const std::string& what) const { w_.Fault(cfIndex_, "fetch clause: " + what); }

    uint32_t Lanes() const { return w_.gpu.Config().waveSize; }
    bool Active(uint32_t lane) const { return (w_.active >> lane & 1) != 0; }

    void Write(uint32_t reg, uint32_t lane, const std::array<uint32_t, 4>& selects, const Vec4& value) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (const std::optional<uint32_t> v = Select(selects[c], value)) {
                w_.WriteGpr(reg, c, lane, *v);
            }
        }
    }

    void CheckSelects(const std::array<uint32_t, 4>& selects) const {
        for (uint32_t s : selects) {
            if (!IsSelect(s)) {
                Fault("a component select " + std::to_string(s));
            }
        }
    }

    void VertexFetch(const uint32_t* word) {
        const auto row = FindVliwFetchRow(VliwFetchKind::Vertex, acc_.VtxFetchOpcode(word));
        if (!row) {
            Fault("an unknown vertex-fetch opcode " + std::to_string(acc_.VtxFetchOpcode(word)));
        }
        if (acc_.VtxSrcRel(word)) {
            Fault("a relative vertex-fetch source");
        }
        // A semantic fetch names a semantic in the buffer-id field; the fetch program binds it to a buffer.
        uint32_t buffer = acc_.VtxBufferId(word);
        if (row->op == VliwFetchOp::Semantic) {
            const auto& semantics = w_.gpu.Bindings().semanticBuffers;
            if (buffer >= semantics.size()) {
                Fault("fetches semantic " + std::to_string(buffer) + ", which no buffer is bound to");
            }
            buffer = semantics[buffer];
        }
        const auto& buffers = w_.gpu.Bindings().vertexBuffers;
        if (buffer >= buffers.size()) {
            Fault("fetches from buffer " + std::to_string(buffer) + ", which is not bound");
        }
        const VliwBuffer& bound = buffers[buffer];
        // The memory that the buffer's elements lie in from its first: past the buffer, global memory goes on.
        std::span<const uint32_t> memory = bound.dwords;
        uint64_t bufferDwords = bound.dwords.size();
        if (bound.globalBase) {
            const std::vector<uint32_t>& global = w_.gpu.Shared().global;
            if (uint64_t{*bound.globalBase} + bound.globalDwords > global.size()) {
                Fault("buffer " + std::to_string(buffer) + " lies outside global memory");
            }
            memory = std::span(global).subspan(*bound.globalBase);
            bufferDwords = bound.globalDwords;
        }
        const uint64_t elements = bound.strideDwords != 0 ? bufferDwords / bound.strideDwords : 0;
        // The formats of one to four 32-bit channels; the constant fields take the buffer's own.
        const uint32_t channels =
            acc_.VtxUseConstFields(word) ? bound.formatDwords : VliwDataFormatComponents(acc_.VtxDataFormat(word));
        if (channels < 1 || channels > 4) {
            Fault("an unknown data format " + std::to_string(acc_.VtxDataFormat(word)));
        }
        const uint32_t offset = acc_.VtxOffset(word);
        if (offset % 4 != 0) {
            Fault("a vertex offset of " + std::to_string(offset) + " bytes");
        }
        const std::array<uint32_t, 4> selects = {acc_.VtxDstSelX(word), acc_.VtxDstSelY(word), acc_.VtxDstSelZ(word),
                                                 acc_.VtxDstSelW(word)};
        CheckSelects(selects);
        for (uint32_t lane = 0; lane < Lanes(); ++lane) {
            if (!Active(lane)) {
                continue;
            }
            const uint32_t index = w_.ReadGpr(acc_.VtxSrcGpr(word), acc_.VtxSrcSelX(word), lane, "a vertex fetch");
            const uint64_t at = uint64_t{index} * bound.strideDwords + offset / 4;
            // The fetch's bounds check compares the index with the buffer's elements: an element past its end reads
            // as zeros. It checks no dword of the format, which reads on from the element's first dword into the
            // memory after the buffer where the format is wider than the stride (0 past the end of memory).
            if (index >= elements) {
                Write(acc_.VtxDstGpr(word), lane, selects, Vec4{0, 0, 0, 0});
                continue;
            }
            Vec4 value = {0, 0, 0, acc_.VtxUseConstFields(word) && bound.integerFormat ? 1u : kFloatOne};
            for (uint32_t c = 0; c < channels; ++c) {
                value[c] = at + c < memory.size() ? memory[at + c] : 0;
            }
            Write(acc_.VtxDstGpr(word), lane, selects, value);
        }
    }

    // Operations 0 and 1 read the lane's scratch memory, which scratch and memory exports write,
    // operation 2 global memory, whose reads the array size does not bound: past its end they read 0.
    void MemoryRead(const uint32_t* word) {
        const uint32_t op = acc_.MrdOp(word);
        if (op > kMemoryReadGlobal) {
            Fault("a memory-read operation " + std::to_string(op));
        }
        const std::array<uint32_t, 4> selects = {acc_.MrdDstSelX(word), acc_.MrdDstSelY(word), acc_.MrdDstSelZ(word),
                                                 acc_.MrdDstSelW(word)};
        CheckSelects(selects);
        const bool global = op == kMemoryReadGlobal;
        const uint32_t burst = acc_.MrdBurstCount(word) + 1;
        const uint32_t arraySize = acc_.MrdArraySize(word) + 1;
        // An element is element size + 1 dwords from (base + index) x that; the read takes the dwords up to the
        // highest channel a select names.
        const uint64_t elementDwords = uint64_t{acc_.MrdElemSize(word)} + 1;
        uint32_t read = 0;
        for (uint32_t s : selects) {
            if (s <= 3) {
                read = std::max(read, s + 1);
            }
        }
        if (acc_.MrdDstGpr(word) + burst > kVliwRegisterCount) {
            Fault("a memory read of " + std::to_string(burst) + " registers past the file");
        }
        for (uint32_t lane = 0; lane < Lanes(); ++lane) {
            if (!Active(lane)) {
                continue;
            }
            uint64_t element = 0;
            if (acc_.MrdIndexed(word)) {
                element = w_.ReadGpr(acc_.MrdSrcGpr(word), acc_.MrdSrcSelX(word), lane, "a memory read");
            }
            const std::vector<uint32_t>& memory = global ? w_.gpu.Shared().global : w_.wave.scratch[lane];
            for (uint32_t b = 0; b < burst; ++b) {
                const uint64_t e = element + b;
                const uint64_t at = (uint64_t{acc_.MrdArrayBase(word)} + e) * elementDwords;
                if (!global && (e >= arraySize || at + read > memory.size())) {
                    Fault("reads element " + std::to_string(e) + " outside its array or its memory");
                }
                Vec4 value{};
                for (uint32_t c = 0; c < read; ++c) {
                    value[c] = at + c < memory.size() ? memory[at + c] : 0;
                }
                Write(acc_.MrdDstGpr(word) + b, lane, selects, value);
                if (!global) {
                    w_.KeepUnwritten(acc_.MrdDstGpr(word) + b, lane, selects, at);
                }
            }
        }
    }

    // Reads push the LDS dwords from the address in the source register onto the lane's LDS queue, or put global
    // dwords into the destination register. An LDS write stores the data selects of the source register in the
    // thread's own storage: its threads have word 1 bits 16-22 dwords each, in the order of their flat ids (wave by
    // wave, lane by lane), and the write starts word 1 bits 0-5 dwords into it. A global write stores them at the
    // address in the register that word 1 bits 16-22 name. Addresses are in dwords, channel c at address + c. Global
    // memory reads 0 past its end and drops what is written there.
    void MemoryAccess(const uint32_t* word) {
        const uint32_t op = acc_.MemReadOp(word);
        const bool lds = op == kLdsWrite || op == kLdsRead;
        VliwShared& shared = w_.gpu.Shared();
        if (lds && acc_.Generation() == VliwGeneration::First) {
            Fault("an LDS access, which the first generation does not have");
        }
        std::vector<uint32_t>& memory = lds ? shared.lds : shared.global;
        const bool write = op == kLdsWrite || op == kGlobalWrite;
        std::array<uint32_t, 4> selects{};
        std::array<bool, 4> enabled{};
        if (write) {
            selects = {acc_.MemWriteSelX(word), acc_.MemWriteSelY(word), acc_.MemWriteSelZ(word),
                       acc_.MemWriteSelW(word)};
            CheckSelects(selects);
        } else {
            enabled = {acc_.MemReadWriteX(word) != 0, acc_.MemReadWriteY(word) != 0, acc_.MemReadWriteZ(word) != 0,
                       acc_.MemReadWriteW(word) != 0};
        }
        for (uint32_t lane = 0; lane < Lanes(); ++lane) {
            if (!Active(lane)) {
                continue;
            }
            const uint64_t thread = uint64_t{w_.waveIndex} * Lanes() + lane;
            const uint64_t address =
                write && lds ? thread * acc_.MemWriteW1Bits16(word) + acc_.MemWriteW1Bits0(word)
                : write
                    ? w_.ReadGpr(acc_.MemWriteW1Bits16(word), 0, lane, "a memory-access address")
                    : w_.ReadGpr(acc_.MemReadSrcGpr(word), acc_.MemReadSrcSelX(word), lane, "a memory-access address");
            if (lds && address + 4 > memory.size()) {
                Fault("accesses dword " + std::to_string(address) + " of the LDS, outside it");
            }
            const auto inside = [&](uint32_t c) { return address + c < memory.size(); };
            if (write) {
                Vec4 data{};
                for (uint32_t c = 0; c < 4; ++c) {
                    if (selects[c] <= 3) {
                        data[c] = w_.ReadGpr(acc_.MemWriteSrcGpr(word), selects[c], lane, "a memory write");
                    }
                }
                for (uint32_t c = 0; c < 4; ++c) {
                    if (const std::optional<uint32_t> v = Select(selects[c], data); v && inside(c)) {
                        memory[address + c] = *v;
                        if (lds) {
                            shared.ldsWritten[address + c] = 1;
                        }
                    }
                }
                continue;
            }
            Vec4 value{};
            for (uint32_t c = 0; c < 4; ++c) {
                if (!enabled[c]) {
                    continue;
                }
                value[c] = inside(c) ? memory[address + c] : 0;
                if (!lds) {
                    w_.WriteGpr(acc_.MemReadDstGpr(word), c, lane, value[c]);
                }
            }
            if (lds) {
                w_.ldsQueue[lane].push_back(value);
            }
        }
    }

    void TextureFetch(const uint32_t* word) {
        const auto row = FindVliwFetchRow(VliwFetchKind::Texture, acc_.TexOpcode(word));
        if (!row) {
            Fault("an unknown texture opcode " + std::to_string(acc_.TexOpcode(word)));
        }
        if (acc_.TexSrcRel(word) || acc_.TexDstRel(word)) {
            Fault("a relative texture-fetch register");
        }
        const uint32_t resource = acc_.TexResourceId(word);
        const auto& textures = w_.gpu.Bindings().textures;
        // The gradients are the quad's own: they read no texture.
        const bool readsTexture = row->op != VliwFetchOp::GetGradientsH && row->op != VliwFetchOp::GetGradientsV &&
                                  row->op != VliwFetchOp::SetGradientsH && row->op != VliwFetchOp::SetGradientsV &&
                                  row->op != VliwFetchOp::GetBufferResInfo;
        // A buffer's size query names the buffer in the resource field: its elements, of the buffer's stride.
        std::optional<uint32_t> bufferElements;
        if (row->op == VliwFetchOp::GetBufferResInfo) {
            const auto& buffers = w_.gpu.Bindings().vertexBuffers;
            if (resource >= buffers.size() || buffers[resource].strideDwords == 0) {
                Fault("queries buffer " + std::to_string(resource) + ", which is not bound");
            }
            const VliwBuffer& buffer = buffers[resource];
            const size_t dwords = buffer.globalBase ? buffer.globalDwords : buffer.dwords.size();
            bufferElements = static_cast<uint32_t>(dwords / buffer.strideDwords);
        }
        if (readsTexture && resource >= textures.size()) {
            Fault("reads texture " + std::to_string(resource) + ", which is not bound");
        }
        static const VliwTexture kNoTexture;
        const VliwTexture& texture = resource < textures.size() ? textures[resource] : kNoTexture;
        const std::array<uint32_t, 4> srcSelects = {acc_.TexSrcSelX(word), acc_.TexSrcSelY(word), acc_.TexSrcSelZ(word),
                                                    acc_.TexSrcSelW(word)};
        const std::array<uint32_t, 4> dstSelects = {acc_.TexDstSelX(word), acc_.TexDstSelY(word), acc_.TexDstSelZ(word),
                                                    acc_.TexDstSelW(word)};
        CheckSelects(srcSelects);
        CheckSelects(dstSelects);
        // The offsets are in halves of a texel, from -8 to 7.5; those of programs are whole texels, and only gathers
        // take the half of an odd one.
        const int32_t offsetX = yub::SignExtend(acc_.TexOffsetX(word), 5) >> 1;
        const int32_t offsetY = yub::SignExtend(acc_.TexOffsetY(word), 5) >> 1;
        // A 3D texture's depth takes the z offset.
        const int32_t offsetZ = texture.volume ? yub::SignExtend(acc_.TexOffsetZ(word), 5) >> 1 : 0;
        // Every lane reads its sources, and those of its quad, before any result is written.
        std::vector<std::optional<Vec4>> results(Lanes());
        for (uint32_t lane = 0; lane < Lanes(); ++lane) {
            if (!Active(lane)) {
                continue;
            }
            Vec4 coords{};
            for (uint32_t c = 0; c < 4; ++c) {
                if (srcSelects[c] <= 3) {
                    coords[c] = w_.ReadGpr(acc_.TexSrcGpr(word), srcSelects[c], lane, "a texture fetch");
                } else {
                    coords[c] = Select(srcSelects[c], {}).value_or(0);
                }
            }
            Vec4 value{};
            // A slice word serves the lane's next fetch only.
            const uint32_t cubeSlice = row->op == VliwFetchOp::SetSlice ? 0 : std::exchange(w_.fetchSlice[lane], 0);
            // A cube's face, of the lane's slice; a 2D texture has one.
            const auto layer = [&]() -> uint32_t {
                if (texture.volume) {
                    // The depth, at the word's coordinate type, clamped to the edge.
                    float w = FlushedFloat(coords[2]);
                    if (acc_.TexCoordTypeZ(word)) {
                        w *= static_cast<float>(texture.depth);
                    }
                    if (std::isnan(w)) {
                        return 0;
                    }
                    const float z = std::floor(std::clamp(w, -1e9f, 1e9f)) + static_cast<float>(offsetZ);
                    return static_cast<uint32_t>(std::clamp(z, 0.0f, texture.depth - 1.0f));
                }
                if (texture.cubes == 0) {
                    return texture.array ? NearestSlice(coords[2], texture.depth) : 0;
                }
                // The faces run eight to a slice in z, where a word with no room for the slice takes it; a slice
                // word before gives it apart, and adds to that.
                const float z = FlushedFloat(coords[2]);
                const float merged = std::isnan(z) ? 0.0f : std::floor(std::clamp(z, -1e9f, 1e9f) / 8.0f);
                const float face = std::isnan(z) ? 0.0f : std::clamp(z, -1e9f, 1e9f) - 8.0f * merged;
                const auto faceNumber = static_cast<uint32_t>(std::clamp(face, 0.0f, 5.0f));
                const int64_t cube = int64_t{CubeOfSlice(texture, cubeSlice)} + static_cast<int64_t>(merged);
                return 6 * static_cast<uint32_t>(std::clamp<int64_t>(cube, 0, texture.cubes - 1)) + faceNumber;
            };
            switch (row->op) {
            case VliwFetchOp::SetSlice: w_.fetchSlice[lane] = coords[0]; continue;
            case VliwFetchOp::Load: {
                // One that writes no channel sets up the offsets of the next gather with offsets, integers in x and
                // y of which the low six bits count, as a program's do.
                if (std::ranges::all_of(dstSelects, [](uint32_t select) { return select == 7; })) {
                    w_.fetchOffsets[lane] = {yub::SignExtend(coords[0], 6), yub::SignExtend(coords[1], 6)};
                    continue;
                }
                // The slice or depth in z and the level in w, or the sample of a multisampled texture, integers like
                // x and y. A texel outside the texture, of a level it does not have, or a sample past its samples
                // reads 0.
                const bool layered = texture.array || texture.volume;
                const int64_t slice = layered ? int64_t{static_cast<int32_t>(coords[2])} + offsetZ : 0;
                const bool multisampled = texture.samples > 1;
                if (slice < 0 || slice >= int64_t{texture.depth} ||
                    (multisampled ? coords[3] >= texture.samples : coords[3] != 0)) {
                    value = WithFormatChannels(texture, {});
                    break;
                }
                value =
                    Texel(texture, static_cast<int32_t>(coords[0]) + offsetX, static_cast<int32_t>(coords[1]) + offsetY,
                          true, static_cast<uint32_t>(slice), multisampled ? coords[3] : 0);
                break;
            }
            case VliwFetchOp::GetResInfo: {
                // The size of the level in the source's x, the slices of an array (six faces to a cube), and the
                // levels: past the last level, a size of 0. The texture has one level.
                const bool level = coords[0] == 0;
                const uint32_t slices = texture.cubes > 0 ? 6 * texture.cubes : texture.depth;
                const bool layered = texture.array || texture.volume;
                value = {level ? texture.width : 0, level ? (texture.line ? slices : texture.height) : 0,
                         level && layered && !texture.line ? slices : 0, 1};
                break;
            }
            case VliwFetchOp::GetSampleCount: value = {0, 0, 0, texture.samples}; break;
            case VliwFetchOp::GetGradientsH:
            case VliwFetchOp::GetGradientsV: {
                // The difference across the lane's quad (lanes 0 and 1 above 2 and 3), right minus left or bottom minus
                // top.
                const uint32_t apart = row->op == VliwFetchOp::GetGradientsH ? 1 : 2;
                for (uint32_t c = 0; c < 4; ++c) {
                    if (srcSelects[c] > 3) {
                        continue;
                    }
                    const uint32_t first = lane & ~apart;
                    const float a =
                        FlushedFloat(w_.ReadGpr(acc_.TexSrcGpr(word), srcSelects[c], first, "a gradient", lane));
                    const float b = FlushedFloat(
                        w_.ReadGpr(acc_.TexSrcGpr(word), srcSelects[c], first | apart, "a gradient", lane));
                    value[c] = FlushedBits(b - a);
                }
                break;
            }
            case VliwFetchOp::SetGradientsH:
            case VliwFetchOp::SetGradientsV:
                // Textures have one level here, so gradients choose nothing; the word writes no register.
                continue;
            case VliwFetchOp::Sample:
            case VliwFetchOp::SampleL:
            case VliwFetchOp::SampleLb:
            case VliwFetchOp::SampleLz:
            case VliwFetchOp::SampleG:
            case VliwFetchOp::SampleC:
            case VliwFetchOp::SampleCL:
            case VliwFetchOp::SampleCLb:
            case VliwFetchOp::SampleCLz:
            case VliwFetchOp::SampleCG: {
                // One level: the level, bias and gradients choose nothing. The nearest texel, clamped to the edge;
                // a comparison gives 1.0 where the value in w is below the texel's x, else 0.0, in every channel.
                const auto [x, y] = TexelCoords(word, texture, coords, 0.0f, 0.0f);
                value = Texel(texture, x + offsetX, y + offsetY, false, layer());
                if (row->compares) {
                    value.fill(Compare(coords[3], value[0]));
                }
                break;
            }
            case VliwFetchOp::Gather4:
            case VliwFetchOp::Gather4C:
            case VliwFetchOp::Gather4O:
            case VliwFetchOp::Gather4CO: {
                // The x channels of the 2x2 texels around the point, in the chip's order. A gather takes the half
                // of an odd offset too: it then starts at the texel that holds the point.
                const auto half = [](uint32_t field) { return (field & 1) != 0 ? 0.0f : 0.5f; };
                auto [x, y] =
                    TexelCoords(word, texture, coords, half(acc_.TexOffsetX(word)), half(acc_.TexOffsetY(word)));
                if (row->op == VliwFetchOp::Gather4O || row->op == VliwFetchOp::Gather4CO) {
                    const std::array<int32_t, 2> set = std::exchange(w_.fetchOffsets[lane], {});
                    x += set[0];
                    y += set[1];
                }
                constexpr int32_t kShaderOrder[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
                constexpr int32_t kLegacyOrder[4][2] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
                const auto& at = w_.gpu.Config().gathersInShaderOrder ? kShaderOrder : kLegacyOrder;
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t texel =
                        Texel(texture, x + at[c][0] + offsetX, y + at[c][1] + offsetY, false, layer())[0];
                    value[c] = row->compares ? Compare(coords[3], texel) : texel;
                }
                break;
            }
            case VliwFetchOp::GetLod: {
                // x the level the quad's derivatives ask for, y the level chosen (every texture has one): a level
                // query's destination select swaps them into the shader's order, the clamped level first.
                // A coordinate that the texture lacks (y of a 1D texture) selects a constant, not a register. A 3D
                // texture's depth is a third axis of the derivatives, as x and y are.
                const auto coordinate = [&](uint32_t c, uint32_t at) {
                    return srcSelects[c] <= 3 ? w_.ReadGpr(acc_.TexSrcGpr(word), srcSelects[c], at, "a level query")
                                              : Select(srcSelects[c], {}).value_or(0);
                };
                const auto texels = [&](uint32_t at) {
                    const float scaleU = acc_.TexCoordTypeX(word) ? static_cast<float>(texture.width) : 1.0f;
                    const float scaleV = acc_.TexCoordTypeY(word) ? static_cast<float>(texture.height) : 1.0f;
                    const float scaleW = acc_.TexCoordTypeZ(word) ? static_cast<float>(texture.depth) : 1.0f;
                    return std::array{FlushedFloat(coordinate(0, at)) * scaleU,
                                      FlushedFloat(coordinate(1, at)) * scaleV,
                                      texture.volume ? FlushedFloat(coordinate(2, at)) * scaleW : 0.0f};
                };
                const auto length = [&](uint32_t apart) {
                    const auto from = texels(lane & ~apart);
                    const auto to = texels(lane | apart);
                    // In double, which no float's square overflows, and so that a NaN stays one.
                    double squares = 0;
                    for (size_t axis = 0; axis < from.size(); ++axis) {
                        const double step = static_cast<double>(to[axis]) - from[axis];
                        squares += step * step;
                    }
                    return static_cast<float>(std::sqrt(squares));
                };
                value = {FlushedBits(std::log2(std::max(length(1), length(2)))), 0, 0, 0};
                break;
            }
            case VliwFetchOp::GetBufferResInfo: value = {*bufferElements, 0, 0, 0}; break;
            // An opcode of the image-fetch words alone, which no texture row has.
            case VliwFetchOp::GdsCompareExchange:
            case VliwFetchOp::GdsMaskOr:
            case VliwFetchOp::GdsMinF32:
            case VliwFetchOp::GdsMaxF32:
            case VliwFetchOp::GdsCompareExchangeF32: Fault("an image-fetch opcode in a texture word"); break;
            }
            results[lane] = value;
        }
        for (uint32_t lane = 0; lane < Lanes(); ++lane) {
            if (results[lane]) {
                Write(acc_.TexDstGpr(word), lane, dstSelects, *results[lane]);
            }
        }
    }

    // The texel a sample point falls in; the shifts move it back by that many texels first (0.5 for gathers).
    std::pair<int32_t, int32_t> TexelCoords(const uint32_t* word, const VliwTexture& texture, const Vec4& coords,
                                            float shiftX, float shiftY) const {
        float u = std::bit_cast<float>(coords[0]);
        float v = std::bit_cast<float>(coords[1]);
        if (texture.cubes > 0) {
            // Face coordinates run from 1 to 2.
            u -= 1.0f;
            v -= 1.0f;
        }
        if (acc_.TexCoordTypeX(word)) {
            u *= static_cast<float>(texture.width);
        }
        if (acc_.TexCoordTypeY(word)) {
            v *= static_cast<float>(texture.height);
        }
        const auto floor = [](float f) {
            return std::isnan(f) ? 0 : static_cast<int32_t>(std::clamp(std::floor(f), -1e9f, 1e9f));
        };
        return {floor(u - shiftX), floor(v - shiftY)};
    }

    static uint32_t Compare(uint32_t reference, uint32_t texel) {
        return FlushedFloat(reference) < FlushedFloat(texel) ? kFloatOne : 0;
    }

    // The slice of `count` that a float names: the nearest, halves to even, clamped to them.
    static uint32_t NearestSlice(uint32_t slice, uint32_t count) {
        const float f = FlushedFloat(slice);
        if (std::isnan(f) || f <= 0.0f) {
            return 0;
        }
        const float below = std::floor(std::min(f, 1e9f));
        const float above = f - below;
        const bool up = above > 0.5f || (above == 0.5f && std::fmod(below, 2.0f) != 0.0f);
        return std::min(static_cast<uint32_t>(below) + (up ? 1u : 0u), count - 1);
    }

    // The cube that a slice names: the nearest, halves to even, within the texture's cubes.
    static uint32_t CubeOfSlice(const VliwTexture& texture, uint32_t slice) {
        return NearestSlice(slice, texture.cubes);
    }

    // A texel of a load, which reads 0 past the edge, or of a sample, clamped to the edge; one of its samples.
    Vec4 Texel(const VliwTexture& texture, int32_t x, int32_t y, bool outsideReadsZero, uint32_t layer = 0,
               uint32_t sample = 0) const {
        const uint64_t layerTexels = uint64_t{texture.width} * texture.height;
        const uint32_t samples = std::max(texture.samples, 1u);
        if (texture.width == 0 || texture.height == 0 ||
            texture.texels.size() <
                layerTexels * samples *
                    (texture.cubes > 0 ? uint64_t{texture.cubes} * 6 : std::max(texture.depth, 1u))) {
            Fault("reads a texture without texels");
        }
        if (outsideReadsZero &&
            (x < 0 || y < 0 || x >= static_cast<int32_t>(texture.width) || y >= static_cast<int32_t>(texture.height))) {
            return WithFormatChannels(texture, {});
        }
        x = std::clamp<int32_t>(x, 0, static_cast<int32_t>(texture.width) - 1);
        y = std::clamp<int32_t>(y, 0, static_cast<int32_t>(texture.height) - 1);
        return WithFormatChannels(
            texture,
            texture.texels.at((layer * layerTexels + static_cast<size_t>(y) * texture.width + x) * samples + sample));
    }

    // A texel's channels as the texture's format gives them: those it lacks are 0, and w 1, as they are of a read
    // outside the texture, whose channels read 0.
    static Vec4 WithFormatChannels(const VliwTexture& texture, Vec4 texel) {
        for (uint32_t c = texture.channels; c < 4; ++c) {
            texel[c] = c < 3 ? 0 : texture.integerFormat ? 1 : kFloatOne;
        }
        return texel;
    }

    // The words of the global data share: counter steps, accesses of its memory and tessellation-factor stores. All
    // read only the general registers; a counter step or an access returns into one channel of one, a store nothing.
    void ImageFetch(const uint32_t* word) {
        if (acc_.Generation() != VliwGeneration::Second) {
            Fault("an image-fetch word, which the first generation does not have");
        }
        const auto row = FindVliwFetchRow(VliwFetchKind::Image, acc_.ImgOpcode(word));
        if (!row) {
            Fault("an unknown image-fetch opcode " + std::to_string(acc_.ImgOpcode(word)));
        }
        if (acc_.ImgSrcKind(word) != 0 || acc_.ImgDstKind(word) != 0) {
            Fault("an image fetch of a register file other than the general registers");
        }
        const uint32_t none = static_cast<uint32_t>(VliwCompSelect::Masked);
        const bool pair = acc_.ImgPair(word) != 0 && row->op >= VliwFetchOp::GdsRead;
        if ((acc_.ImgDstChan1(word) != none && !pair) || acc_.ImgDstChan2(word) != none ||
            acc_.ImgDstChan3(word) != none) {
            Fault("an image fetch that returns more than one dword");
        }
        const uint32_t src = acc_.ImgSrcGpr(word);
        const uint32_t dstChan = acc_.ImgDstChan(word);
        if (row->op == VliwFetchOp::StoreTessFactor) {
            const uint32_t addressSel = acc_.ImgSrcSelX(word);
            const uint32_t valueSel = acc_.ImgSrcSelY(word);
            if (addressSel > 3 || valueSel > 3 || dstChan != none || acc_.ImgReturns(word) != 0) {
                Fault("a tessellation-factor store without an address and a value, or with a result");
            }
            std::vector<uint32_t>& factors = w_.gpu.Shared().tessFactors;
            std::vector<uint8_t>& written = w_.gpu.Shared().tessFactorsWritten;
            written.resize(factors.size());
            for (uint32_t lane = 0; lane < Lanes(); ++lane) {
                if (!Active(lane)) {
                    continue;
                }
                const uint32_t address = w_.ReadGpr(src, addressSel, lane, "a tessellation-factor store");
                const uint32_t value = w_.ReadGpr(src, valueSel, lane, "a tessellation-factor store");
                if (address % 4 != 0 || address / 4 >= factors.size()) {
                    Fault("stores a tessellation factor at byte " + std::to_string(address) +
                          ", outside the factors' buffer");
                }
                factors[address / 4] = value;
                written[address / 4] = 1;
            }
            return;
        }
        if (row->op >= VliwFetchOp::GdsRead) {
            GdsAccess(word, row->op);
            return;
        }
        // A counter step.
        if (dstChan != none && (dstChan > 3 || acc_.ImgReturns(word) == 0)) {
            Fault("a counter step that returns into channel " + std::to_string(dstChan));
        }
        const bool up = row->op == VliwFetchOp::CounterAppend;
        const uint32_t counterSel = acc_.ImgSrcSelY(word);
        std::vector<uint32_t>& counters = w_.gpu.Shared().counters;
        const auto counterOf = [&](uint32_t lane) {
            const uint32_t number =
                counterSel <= 3 ? w_.ReadGpr(src, counterSel, lane, "a counter step") : acc_.ImgResourceId(word);
            if (number >= counters.size()) {
                Fault("steps counter " + std::to_string(number) + ", which the driver did not set");
            }
            return number;
        };
        const auto give = [&](uint32_t lane, uint32_t before) {
            if (dstChan != none) {
                w_.WriteGpr(acc_.ImgDstGpr(word), dstChan, lane, before);
            }
        };
        const auto record = [&](uint32_t lane, uint32_t number, uint32_t index, uint32_t waveLanes = 0,
                                uint32_t rank = 0) {
            if (w_.gpu.Config().recordsDecisions) {
                w_.wave.counted[lane].push_back({number, index, waveLanes, rank, up});
            }
        };
        if (acc_.ImgLaneSteps(word) == 0) {
            std::optional<uint32_t> number;
            uint32_t count = 0;
            for (uint32_t lane = 0; lane < Lanes(); ++lane) {
                if (Active(lane)) {
                    const uint32_t n = counterOf(lane);
                    if (number && *number != n) {
                        Fault("a per-wave counter step whose lanes name different counters");
                    }
                    number = n;
                    ++count;
                }
            }
            if (!number) {
                return;
            }
            const uint32_t before = counters[*number];
            counters[*number] = up ? before + count : before - count;
            uint32_t rank = 0;
            for (uint32_t lane = 0; lane < Lanes(); ++lane) {
                if (Active(lane)) {
                    give(lane, before);
                    record(lane, *number, up ? before + rank : before - rank - 1, count, rank);
                    ++rank;
                }
            }
            return;
        }
        for (uint32_t lane = 0; lane < Lanes(); ++lane) {
            if (Active(lane)) {
                const uint32_t number = counterOf(lane);
                uint32_t& counter = counters[number];
                give(lane, counter);
                counter = up ? counter + 1 : counter - 1;
                record(lane, number, up ? counter - 1 : counter);
            }
        }
    }

    // An access of a dword of the share's memory, or of a pair of them as one 64-bit value, a lane after the other.
    void GdsAccess(const uint32_t* word, VliwFetchOp op) {
        const uint32_t none = static_cast<uint32_t>(VliwCompSelect::Masked);
        const uint32_t addressSel = acc_.ImgSrcSelX(word);
        const uint32_t dataSel = acc_.ImgSrcSelY(word);
        const uint32_t dstChan = acc_.ImgDstChan(word);
        const uint32_t highChan = acc_.ImgDstChan1(word);
        const bool pair = acc_.ImgPair(word) != 0;
        const bool read = op == VliwFetchOp::GdsRead || (op >= VliwFetchOp::GdsReadI8 && op <= VliwFetchOp::GdsReadU16);
        const bool bytes = op == VliwFetchOp::GdsReadI8 || op == VliwFetchOp::GdsReadU8 || op == VliwFetchOp::GdsWrite8;
        const bool halves =
            op == VliwFetchOp::GdsReadI16 || op == VliwFetchOp::GdsReadU16 || op == VliwFetchOp::GdsWrite16;
        const uint32_t alignment = pair ? 8 : bytes ? 1 : halves ? 2 : 4;
        const bool compare = op == VliwFetchOp::GdsCompareExchange || op == VliwFetchOp::GdsMaskOr ||
                             op == VliwFetchOp::GdsCompareExchangeF32;
        if (pair && (compare || bytes || halves)) {
            Fault("a compare, a masked or or an access of a byte or a half of a pair of the global data share");
        }
        const uint32_t valueSel = acc_.ImgSrcSelZ(word);
        // A pair's datum takes z as well.
        const bool takesZ = compare || (pair && !read);
        if (addressSel > 3 || (read ? dataSel <= 3 : dataSel > 3) || (takesZ ? valueSel > 3 : valueSel <= 3) ||
            acc_.ImgLaneSteps(word) == 0) {
            Fault(
                "an access of the global data share without an address, with data it does not take or without "
                "its data, or for the whole wave");
        }
        if ((acc_.ImgReturns(word) != 0) != (dstChan != none) || (dstChan != none && dstChan > 3) ||
            (pair && (dstChan != none) != (highChan != none)) || (highChan != none && highChan > 3)) {
            Fault("an access of the global data share that returns into channel " + std::to_string(dstChan));
        }
        std::vector<uint32_t>& gds = w_.gpu.Shared().gds;
        const uint32_t src = acc_.ImgSrcGpr(word);
        const auto readSrc = [&](uint32_t sel, uint32_t lane) {
            return w_.ReadGpr(src, sel, lane, "a data-share access");
        };
        for (uint32_t lane = 0; lane < Lanes(); ++lane) {
            if (!Active(lane)) {
                continue;
            }
            const uint32_t address = readSrc(addressSel, lane);
            if (address % alignment != 0 || address / 4 + (pair ? 1 : 0) >= gds.size()) {
                Fault("accesses the global data share at byte " + std::to_string(address) + ", outside its memory");
            }
            const uint32_t at = address / 4;
            const uint64_t before = pair ? gds[at] | uint64_t{gds[at + 1]} << 32 : gds[at];
            const uint32_t shift = address % 4 * 8;
            uint64_t data = 0;
            if (!read) {
                data = pair ? readSrc(dataSel, lane) | uint64_t{readSrc(valueSel, lane)} << 32 : readSrc(dataSel, lane);
            }
            // The values as signed integers and as floats of the access's width.
            const auto signedValue = [&](uint64_t v) {
                return pair ? static_cast<int64_t>(v) : int64_t{static_cast<int32_t>(static_cast<uint32_t>(v))};
            };
            const auto floatValue = [&](uint64_t v) {
                return pair ? std::bit_cast<double>(v) : double{std::bit_cast<float>(static_cast<uint32_t>(v))};
            };
            uint64_t after = before;
            switch (op) {
            case VliwFetchOp::GdsRead: break;
            case VliwFetchOp::GdsWrite:
            case VliwFetchOp::GdsExchange: after = data; break;
            case VliwFetchOp::GdsAdd: after = before + data; break;
            case VliwFetchOp::GdsSub: after = before - data; break;
            case VliwFetchOp::GdsSubRev: after = data - before; break;
            case VliwFetchOp::GdsInc: after = before >= data ? 0 : before + 1; break;
            case VliwFetchOp::GdsDec: after = before == 0 || before > data ? data : before - 1; break;
            case VliwFetchOp::GdsMinI32: after = signedValue(data) < signedValue(before) ? data : before; break;
            case VliwFetchOp::GdsMaxI32: after = signedValue(data) > signedValue(before) ? data : before; break;
            case VliwFetchOp::GdsMinU32: after = std::min(before, data); break;
            case VliwFetchOp::GdsMaxU32: after = std::max(before, data); break;
            case VliwFetchOp::GdsAnd: after = before & data; break;
            case VliwFetchOp::GdsOr: after = before | data; break;
            case VliwFetchOp::GdsXor: after = before ^ data; break;
            case VliwFetchOp::GdsCompareExchange:
                if (before == data) {
                    after = readSrc(valueSel, lane);
                }
                break;
            case VliwFetchOp::GdsMaskOr: after = (before & ~data) | readSrc(valueSel, lane); break;
            case VliwFetchOp::GdsMinF32: after = floatValue(data) < floatValue(before) ? data : before; break;
            case VliwFetchOp::GdsMaxF32: after = floatValue(data) > floatValue(before) ? data : before; break;
            case VliwFetchOp::GdsCompareExchangeF32:
                if (floatValue(before) == floatValue(data)) {
                    after = readSrc(valueSel, lane);
                }
                break;
            case VliwFetchOp::GdsReadI8:
            case VliwFetchOp::GdsReadU8:
            case VliwFetchOp::GdsReadI16:
            case VliwFetchOp::GdsReadU16: break;
            case VliwFetchOp::GdsWrite8:
            case VliwFetchOp::GdsWrite16: {
                const uint64_t mask = uint64_t{bytes ? 0xFFu : 0xFFFFu} << shift;
                after = (before & ~mask) | (data << shift & mask);
                break;
            }
            default: Fault("an unknown data-share access"); break;
            }
            gds[at] = static_cast<uint32_t>(after);
            if (pair) {
                gds[at + 1] = static_cast<uint32_t>(after >> 32);
            }
            if (dstChan != none) {
                w_.WriteGpr(
                    acc_.ImgDstGpr(word), dstChan, lane,
                    pair ? static_cast<uint32_t>(before) : ReadPart(op, static_cast<uint32_t>(before) >> shift));
            }
            if (pair && highChan != none) {
                w_.WriteGpr(acc_.ImgDstGpr(word), highChan, lane, static_cast<uint32_t>(before >> 32));
            }
        }
    }

    // What a read of a byte or a half gives of the bits from its place on: extended with its sign or with zeros.
    static uint32_t ReadPart(VliwFetchOp op, uint32_t bits) {
        switch (op) {
        case VliwFetchOp::GdsReadI8: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bits)));
        case VliwFetchOp::GdsReadU8: return bits & 0xFF;
        case VliwFetchOp::GdsReadI16: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(bits)));
        case VliwFetchOp::GdsReadU16: return bits & 0xFFFF;
        default: return bits;
        }
    }

    WaveRunner& w_;
    const VliwFieldAccessors& acc_;
    uint32_t cfIndex_;
};

void WaveRunner::RunFetchClause(const uint32_t* cfWord, uint32_t cfIndex, VliwCfOp op) {
    // In valid-pixel mode the killed lanes fetch nothing.
    const Lanes all = active;
    active &= ValidPixels(cfWord);
    FetchRunner(*this, cfIndex).Run(cfWord, op);
    active = all;
}

using yub::vliw::kBufferOpReturns;
using yub::vliw::VliwBufferOp;

uint32_t BufferOpResult(VliwBufferOp op, uint32_t old, uint32_t x, uint32_t y) {
    const auto sx = static_cast<int32_t>(x);
    const auto sold = static_cast<int32_t>(old);
    switch (op) {
    case VliwBufferOp::Write:
    case VliwBufferOp::TypedWrite:
    case VliwBufferOp::WritePair:
    case VliwBufferOp::Exchange: return x;
    case VliwBufferOp::ReadPair: return old;
    case VliwBufferOp::CompareExchange: return old == y ? x : old;
    case VliwBufferOp::Add: return old + x;
    case VliwBufferOp::Sub: return old - x;
    case VliwBufferOp::SubRev: return x - old;
    case VliwBufferOp::MinI32: return static_cast<uint32_t>(std::min(sold, sx));
    case VliwBufferOp::MinU32: return std::min(old, x);
    case VliwBufferOp::MaxI32: return static_cast<uint32_t>(std::max(sold, sx));
    case VliwBufferOp::MaxU32: return std::max(old, x);
    case VliwBufferOp::And: return old & x;
    case VliwBufferOp::Or: return old | x;
    case VliwBufferOp::Xor: return old ^ x;
    case VliwBufferOp::Inc: return old >= x ? 0 : old + 1;
    case VliwBufferOp::Dec: return old == 0 || old > x ? x : old - 1;
    }
    return old;
}

bool IsBufferOp(uint32_t code) {
    switch (static_cast<VliwBufferOp>(code)) {
    case VliwBufferOp::Write:
    case VliwBufferOp::TypedWrite:
    case VliwBufferOp::Exchange:
    case VliwBufferOp::CompareExchange:
    case VliwBufferOp::Add:
    case VliwBufferOp::Sub:
    case VliwBufferOp::SubRev:
    case VliwBufferOp::MinI32:
    case VliwBufferOp::MinU32:
    case VliwBufferOp::MaxI32:
    case VliwBufferOp::MaxU32:
    case VliwBufferOp::And:
    case VliwBufferOp::Or:
    case VliwBufferOp::Xor:
    case VliwBufferOp::Inc:
    case VliwBufferOp::Dec: return true;
    case VliwBufferOp::WritePair:
    case VliwBufferOp::ReadPair: return false;  // LDS words only.
    }
    return false;
}

// A buffer word: each active lane in turn, in lane order, reads the dword of the view at the address and writes what
// the operation leaves there; a write stores the channels of the component mask at consecutive dwords, a typed write
// those of the view's element (the address counts elements). With the
// returning bit the old dword lands in the return register's channel (a returning plain write only reads).
void WaveRunner::RunBufferWrite(const uint32_t* word, uint32_t cfIndex) {
    const uint32_t lanes = gpu.Config().waveSize;
    const uint32_t view = acc.ExpBufferId(word);
    const uint32_t code = acc.ExpBufferOp(word);
    const bool returns = (code & kBufferOpReturns) != 0;
    if (!IsBufferOp(code & ~kBufferOpReturns)) {
        Fault(cfIndex, "a buffer operation " + std::to_string(code));
    }
    const auto op = static_cast<VliwBufferOp>(code & ~kBufferOpReturns);
    const bool write = op == VliwBufferOp::Write || op == VliwBufferOp::TypedWrite;
    const uint32_t data = acc.ExpBufferDataGpr(word);
    const uint32_t addressReg = acc.ExpBufferAddrGpr(word);
    const uint32_t addressChan = acc.ExpBufferAddrChan(word);
    const uint32_t mask = acc.ExpCompMask(word);
    const std::vector<uint32_t>& bases = gpu.Bindings().viewBases;
    if (view >= bases.size()) {
        Fault(cfIndex, "writes view " + std::to_string(view) + ", which is not bound");
    }
    std::vector<uint32_t>& memory = gpu.Shared().global;
    const std::vector<uint32_t>& sizes = gpu.Bindings().viewDwords;
    const std::optional<uint64_t> end =
        view < sizes.size() ? std::optional(uint64_t{bases[view]} + sizes[view]) : std::nullopt;
    const Lanes running = ExportLanes(word, false);
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        if ((running >> lane & 1) == 0) {
            continue;
        }
        const uint32_t address = ReadGpr(addressReg, addressChan, lane, "a buffer address");
        uint64_t at = uint64_t{bases[view]} + address;
        uint32_t channels = 4;
        if (op == VliwBufferOp::TypedWrite) {
            // An element of the view's format: its channels, no more.
            const std::vector<uint32_t>& sizes = gpu.Bindings().viewElementDwords;
            if (view >= sizes.size() || sizes[view] == 0 || sizes[view] > 4) {
                Fault(cfIndex, "writes view " + std::to_string(view) + ", which has no format");
            }
            channels = sizes[view];
            at = uint64_t{bases[view]} + uint64_t{address} * channels;
        }
        if (write && !returns) {
            for (uint32_t c = 0; c < channels; ++c) {
                if ((mask >> c & 1) == 0) {
                    continue;
                }
                const uint32_t value = ReadGpr(data, c, lane, "a buffer write");
                if (end && at + c >= *end) {
                    continue;
                }
                if (at + c >= memory.size()) {
                    Fault(cfIndex, "writes dword " + std::to_string(at + c) + " outside global memory");
                }
                memory[at + c] = value;
            }
            continue;
        }
        if (end && at >= *end) {
            if (returns) {
                WriteGpr(acc.ExpBufferRetGpr(word), acc.ExpBufferRetChan(word), lane, 0);
            }
            continue;
        }
        if (at >= memory.size()) {
            Fault(cfIndex, "accesses dword " + std::to_string(at) + " outside global memory");
        }
        const uint32_t old = memory[at];
        if (!(write && returns)) {
            const uint32_t x = ReadGpr(data, 0, lane, "a buffer operand");
            const uint32_t y = op == VliwBufferOp::CompareExchange ? ReadGpr(data, 1, lane, "a compared value") : 0;
            memory[at] = BufferOpResult(op, old, x, y);
        }
        if (returns) {
            WriteGpr(acc.ExpBufferRetGpr(word), acc.ExpBufferRetChan(word), lane, old);
        }
    }
}

Lanes WaveRunner::ExportLanes(const uint32_t* word, bool outputs) const {
    return outputs || acc.ExpValidPixelMode(word) != 0 ? active & ~wave.killed : active;
}

// The target that pixel export `exported` writes: the colour exports go to the enabled targets in order, the others
// where their array base says.
uint32_t WaveRunner::ColourTargetOf(uint32_t exported, uint32_t cfIndex) const {
    if (exported >= kColourExports) {
        return exported;
    }
    uint32_t enabled = gpu.Bindings().colorEnableMask & ((1u << kColourExports) - 1);
    for (uint32_t k = 0; k < exported && enabled != 0; ++k) {
        enabled &= enabled - 1;
    }
    if (enabled == 0) {
        Fault(cfIndex, "colour export " + std::to_string(exported) + " has no target enabled");
    }
    return static_cast<uint32_t>(std::countr_zero(enabled));
}

void WaveRunner::RunExport(const uint32_t* word, uint32_t cfIndex, VliwCfOp op) {
    const uint32_t lanes = gpu.Config().waveSize;
    if (op == VliwCfOp::BufferWrite) {
        RunBufferWrite(word, cfIndex);
        return;
    }
    const uint32_t base = acc.ExpArrayBase(word);
    const uint32_t burst = acc.ExpBurstCount(word) + 1;
    const uint32_t reg = acc.ExpRwGpr(word);
    const uint32_t type = acc.ExpType(word);
    if (reg + burst > kVliwRegisterCount) {
        Fault(cfIndex, "exports registers past the file");
    }
    using enum VliwCfOp;
    if (op == Export || op == ExportDone) {
        const std::array<uint32_t, 4> selects = {acc.ExpSelX(word), acc.ExpSelY(word), acc.ExpSelZ(word),
                                                 acc.ExpSelW(word)};
        for (uint32_t s : selects) {
            if (!IsSelect(s)) {
                Fault(cfIndex, "an export select " + std::to_string(s));
            }
        }
        for (uint32_t b = 0; b < burst; ++b) {
            const uint32_t target = base + b;
            std::vector<VliwExportValue>* values = nullptr;
            switch (static_cast<VliwExportType>(type)) {
            case VliwExportType::Position:
                if (target < kExportPosition || target >= kExportPositionLimit) {
                    Fault(cfIndex, "a position export to " + std::to_string(target));
                }
                values = &wave.exports.position[target];
                break;
            case VliwExportType::Parameter:
                if (target >= wave.exports.parameter.size()) {
                    Fault(cfIndex, "a parameter export to " + std::to_string(target));
                }
                values = &wave.exports.parameter[target];
                break;
            case VliwExportType::Pixel:
                if (target >= wave.exports.pixel.size()) {
                    Fault(cfIndex, "a pixel export to " + std::to_string(target));
                }
                values = &wave.exports.pixel[ColourTargetOf(target, cfIndex)];
                break;
            default: Fault(cfIndex, "an export type " + std::to_string(type));
            }
            values->resize(lanes);
            const Lanes running = ExportLanes(word, true);
            for (uint32_t lane = 0; lane < lanes; ++lane) {
                if ((running >> lane & 1) == 0) {
                    continue;
                }
                VliwExportValue& out = (*values)[lane];
                for (uint32_t c = 0; c < 4; ++c) {
                    if (selects[c] <= 3) {
                        // A register that the lane never wrote, as one that returned early leaves it, exports no
                        // value of its own.
                        if (reg + b < kVliwRegisterCount && (wave.written[reg + b][selects[c]] >> lane & 1) == 0) {
                            out.unwritten |= 1 << c;
                            continue;
                        }
                        out.value[c] = ReadGpr(reg + b, selects[c], lane, "an export");
                    } else if (const std::optional<uint32_t> v = Select(selects[c], {})) {
                        out.value[c] = *v;
                    } else {
                        continue;
                    }
                    out.written |= 1 << c;
                    out.unwritten &= ~(1 << c);
                }
            }
        }
        return;
    }

    // Memory exports: an element is element size + 1 dwords, and channel c of element e lands at dword
    // (base + e) x that + c (base + e x that + c in the ring); the component mask picks the channels written. A
    // scratch read takes the same dwords into the channels of the mask.
    // Stream-out keeps one record a lane, of the configuration's dwords: its array base is a dword of the lane's record
    // and its array size the channels it writes less one, which bounds no element. Writes are acknowledged at once, so
    // the acknowledging types write as the others do. Global writes are bounded by global memory only, which drops
    // those past its end.
    const uint32_t mask = acc.ExpCompMask(word);
    const bool streamOut = op >= StreamOut0 && op <= StreamOut3;
    const uint64_t elementDwords = streamOut ? gpu.Config().streamOutRecordDwords : uint64_t{acc.ExpElemSize(word)} + 1;
    const uint32_t highest = mask == 0 ? 0 : 32 - static_cast<uint32_t>(std::countl_zero(mask));
    const uint32_t arraySize = acc.ExpArraySize(word) + 1;
    const bool indexed = (type & static_cast<uint32_t>(VliwMemExportType::WriteIndexed)) != 0;
    const bool bounded = op != GlobalWrite && !streamOut;
    if (streamOut && base + highest > elementDwords) {
        Fault(cfIndex, "a stream-out write past the end of a lane's record");
    }
    const bool read = op == ScratchRead;
    if (read && (type & static_cast<uint32_t>(VliwMemReadExportType::Read)) == 0) {
        Fault(cfIndex, "a scratch read of type " + std::to_string(type));
    }
    const Lanes running = ExportLanes(word, false);
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        if ((running >> lane & 1) == 0) {
            continue;
        }
        uint64_t element = 0;
        if (indexed) {
            element = ReadGpr(acc.ExpIndexGpr(word), 0, lane, "an export index");
        }
        for (uint32_t b = 0; b < burst; ++b) {
            const uint64_t e = element + b;
            std::vector<uint32_t>* memory = nullptr;
            uint64_t at = 0;
            switch (op) {
            case ScratchWrite:
            case ScratchRead:
            case MemoryExport: memory = &wave.scratch[lane]; break;
            case GlobalWrite: memory = &gpu.Shared().global; break;
            case RingWrite: memory = &wave.ring[lane]; break;
            case StreamOut0:
            case StreamOut1:
            case StreamOut2:
            case StreamOut3:
                memory = &gpu.Shared().streamOut[static_cast<uint32_t>(op) - static_cast<uint32_t>(StreamOut0)];
                // Each lane of the group writes its own element.
                break;
            default: Fault(cfIndex, "an export opcode it does not know");
            }
            uint64_t index = e;
            if (op >= StreamOut0 && op <= StreamOut3) {
                index += uint64_t{waveIndex} * lanes + lane;
            }
            if (bounded && index >= arraySize) {
                Fault(cfIndex, "element " + std::to_string(index) + " lies outside the export's array of " +
                                   std::to_string(arraySize));
            }
            // The ring's array base counts dwords, so that a vertex's outputs lie where its reader's offsets put
            // them, and so does that of stream-out, in the lane's record; the elements of the index and the burst
            // follow from there.
            at = op == RingWrite || streamOut ? base + index * elementDwords : (uint64_t{base} + index) * elementDwords;
            if (op == GlobalWrite && at >= memory->size()) {
                continue;
            }
            if (at + highest > memory->size()) {
                Fault(cfIndex, "element " + std::to_string(base + index) + " lies outside its memory");
            }
            for (uint32_t c = 0; c < 4; ++c) {
                if ((mask >> c & 1) == 0) {
                    continue;
                }
                const bool scratch = memory == &wave.scratch[lane];
                if (read) {
                    WriteGpr(reg + b, c, lane, (*memory)[at + c]);
                    std::array<uint32_t, 4> selects{7, 7, 7, 7};
                    selects[c] = c;
                    KeepUnwritten(reg + b, lane, selects, at);
                    continue;
                }
                if (scratch) {
                    // A register channel that the lane never wrote is stored as such, for the read that takes it
                    // back; whatever then uses it meets the fault.
                    const bool unwritten = (wave.written[reg + b][c] >> lane & 1) == 0;
                    if (lane < wave.scratchUnwritten.size() && at + c < wave.scratchUnwritten[lane].size()) {
                        wave.scratchUnwritten[lane][at + c] = unwritten ? 1 : 0;
                    }
                    if (unwritten) {
                        continue;
                    }
                }
                (*memory)[at + c] = ReadGpr(reg + b, c, lane, "a memory export");
                if (op >= StreamOut0 && op <= StreamOut3) {
                    gpu.Shared().streamOutWritten[static_cast<uint32_t>(op) - 32][at + c] = 1;
                }
            }
        }
    }
}

}  // namespace yub::sim::vliw
