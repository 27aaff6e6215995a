#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "compiler/mc/isa/mc_attributes.h"
#include "compiler/mc/isa/mc_isa.h"
#include "sim/gpu/alu/float_mode.h"
#include "sim/gpu/lanes.h"

// What a wave starts with and what it leaves behind.

namespace yub::sim {

struct ShaderProgram {
    uint64_t codeAddress = 0;
    // As reported for the program. The special scalar registers are there whatever the count.
    uint32_t sgprCount = sc::McIsa::SgprCount();
    uint32_t vgprCount = sc::McIsa::VgprCount();
    uint32_t mode = mode_field::kClampNanToZero(true);
    uint32_t ldsBytes = 0;  // For each group.
};

// The bits of one attribute channel at the vertices 0, 1 and 2. The barycentrics i and j weigh vertices 1 and 2.
using VertexValues = std::array<uint32_t, 3>;

struct Primitive {
    std::vector<std::array<VertexValues, 4>> attributes;
};

struct Interpolation {
    std::vector<Primitive> primitives;
    std::array<uint8_t, kWaveLanes / kQuadLanes> primitiveOfQuad{};
    // What m0 must hold at an interpolation. A pixel wave finds it in the scalar register after its user data.
    uint32_t parameterWord = 0;
};

// Which item of a draw a lane shades, as what its launch loads names it, so that a checker can pair what the lane
// decided on (LaneDecisions) with its own run of that item: the same item has the same name wherever a draw shades it.
struct ShadedItem {
    enum class Kind : uint8_t { None, Vertex, Pixel, Primitive, PatchThread, DomainPoint };

    Kind kind = Kind::None;
    // A vertex: the index that the lane is handed, and the instance. A pixel (or a lane that only helps its quad):
    // its x and y in the target, the sample that the lane shades (0 where it shades the pixel once for all of them),
    // and how many lanes of its draw stood at that sample of the pixel before (the pipe counts them; a lone wave's
    // pixels are shaded once). A primitive of the geometry stage: its primitive id and geometry instance, and how many
    // lanes of its draw shaded that id at that instance before. A thread of
    // a patch: the patch's primitive id and the thread's output point. A point of the domain: its patch's primitive
    // id, and the bits of its u and v.
    std::array<uint32_t, 4> words{};

    auto operator<=>(const ShadedItem&) const = default;
};
using ShadedItems = std::array<ShadedItem, kWaveLanes>;

// The registers that are not given here are unwritten.
struct WaveStart {
    LaneMask exec = kAllLanes;
    std::vector<uint32_t> sgprs;          // From s0 on.
    std::map<uint32_t, LaneWords> vgprs;  // By number; written in all lanes.
    Interpolation interpolation;
    // What each lane shades, where its loads name it.
    ShadedItems shaded{};
};

struct Export {
    uint32_t target = 0;  // See kColourExportTarget and its neighbours.
    uint32_t enableMask = 0;
    // The first two of `channels` then hold two 16-bit channels each.
    bool compressed = false;
    bool done = false;
    // The pixels outside `lanes` are killed.
    bool validMask = false;
    LaneMask lanes = 0;
    std::array<LaneWords, 4> channels{};
    // The lanes of each channel whose register was never written: like a copy, an export may move an unwritten value
    // (an output that the shader writes on some paths only), and these lanes hold whatever the register held.
    std::array<LaneMask, 4> unwritten{};
};

struct Message {
    sc::McMessage kind = sc::McMessage::None;
    uint32_t stream = 0;
    uint32_t m0 = 0;  // Of a geometry message: the id of the wave.
    LaneMask lanes = 0;

    bool operator==(const Message&) const = default;
};

struct WaveResult {
    std::vector<Export> exports;
    std::vector<Message> messages;
    uint64_t instructions = 0;

    // The registers as the program left them.
    std::vector<uint32_t> sgprs;  // By code, the special ones included.
    std::vector<LaneWords> vgprs;
};

}  // namespace yub::sim
