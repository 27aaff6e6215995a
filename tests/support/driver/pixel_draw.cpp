#include "tests/support/driver/pixel_draw.h"

#include <algorithm>
#include <bit>

#include "support/bits.h"
#include "tests/support/driver/standard_samples.h"

namespace yub::test {
namespace {

using dxbc::SystemValue;

// Four floats of a position, and four words of a register that the vertex shader passes on as they stand.
constexpr ddi::DxgiFormat kPositionFormat = ddi::DxgiFormat::R32G32B32A32Float;
constexpr ddi::DxgiFormat kWordsFormat = ddi::DxgiFormat::R32G32B32A32Uint;
constexpr uint32_t kVectorBytes = 16;

// A quad's triangle, in pixels from the quad's upper left corner: its base lies just above the quad's upper centres
// and reaches past them on both sides, and its apex lies below the quad's lower centres, so that its sides pass
// between the quad's lower centres and those of the quads beside it and below it. At one, two or four samples a pixel
// (Direct3D's standard positions) it covers some sample of each of the quad's pixels and none of another pixel's, and
// every sample lies at least 0.06 of a pixel from every edge, far more than the rasteriser's precision; for eight and
// sixteen, a search over corners a tenth of a pixel apart found none that does. Clockwise on the screen, which faces
// to the front.
constexpr std::array<std::array<double, 2>, 3> kQuadTriangle = {{{-0.3, 0.4}, {2.1, 0.4}, {1.1, 2.55}}};

// Whether the point (x, y), in pixels from a quad's upper left corner, lies inside the quad's triangle.
bool InQuadTriangle(double x, double y) {
    for (uint32_t e = 0; e < 3; ++e) {
        const std::array<double, 2>& a = kQuadTriangle[e];
        const std::array<double, 2>& b = kQuadTriangle[(e + 1) % 3];
        if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) <= 0) {
            return false;
        }
    }
    return true;
}

std::string MaskText(uint32_t mask) {
    std::string text;
    for (uint32_t c = 0; c < 4; ++c) {
        if (TestBit(mask, c)) {
            text += "xyzw"[c];
        }
    }
    return text;
}

bool IsDistance(SystemValue name) {
    return name == SystemValue::ClipDistance || name == SystemValue::CullDistance;
}

}  // namespace

Rasterised DrawnBlock(std::mt19937& random) {
    Rasterised rasterised;
    std::array<float, kBlockQuads> depths{};
    for (uint32_t quad = 0; quad < kBlockQuads; ++quad) {
        Rasterised::OfPrimitive& primitive = rasterised.primitives[quad];
        primitive.primitiveId = quad;
        primitive.front = random() % 2 != 0;
        // A depth of eight bits, which the rasteriser's plane of a primitive with one depth gives exactly.
        depths[quad] = static_cast<float>(1 + random() % 255) / 256.0f;
    }
    for (uint32_t lane = 0; lane < kBlockPixels; ++lane) {
        const auto [x, y] = PixelOf(lane);
        const Rasterised::OfPrimitive& primitive = rasterised.primitives[lane / sim::kQuadLanes];
        sim::PixelLaneInputs& in = rasterised.lanes[lane];
        in.position = {float(x) + 0.5f, float(y) + 0.5f, depths[lane / sim::kQuadLanes], 1.0f};
        in.frontFace = primitive.front ? kFrontFacing : 0;
        in.coverage = 1;
    }
    return rasterised;
}

uint32_t DrawnCoverage(uint32_t lane, uint32_t samples) {
    const auto [x, y] = PixelOf(lane);
    uint32_t covered = 0;
    const std::span<const SampleOffset> offsets = StandardSampleOffsets(samples);
    for (uint32_t s = 0; s < offsets.size(); ++s) {
        if (InQuadTriangle(x % 2 + 0.5 + offsets[s][0] / 16.0, y % 2 + 0.5 + offsets[s][1] / 16.0)) {
            covered |= 1u << s;
        }
    }
    return covered;
}

PixelDraw MakePixelDraw(const PixelInterface& interface, const PixelInvocations& made, const Rasterised& rasterised) {
    // The registers that the stage before passes, in order, each with its components that are attributes and those
    // that are distances.
    struct Passed {
        uint32_t reg;
        uint32_t attributes;
        uint32_t clip;
        uint32_t cull;
    };
    std::vector<Passed> passed;
    uint32_t lastRegister = 0;
    for (const auto& [reg, value] : made.passed[0]) {
        Passed& row = passed.emplace_back(Passed{reg, interface.inputs.contains(reg) ? 0xFu : 0u, 0, 0});
        for (const SystemInput& input : interface.systemInputs) {
            if (input.reg == reg && IsDistance(input.name)) {
                (input.name == SystemValue::ClipDistance ? row.clip : row.cull) |= input.mask;
                row.attributes &= ~input.mask;
            }
        }
    }
    for (const auto& [reg, interpolated] : interface.inputs) {
        lastRegister = std::max(lastRegister, reg);
    }
    for (const SystemInput& input : interface.systemInputs) {
        lastRegister = std::max(lastRegister, input.reg);
    }
    // The position goes out in a register of its own, past every one that the pixel shader reads.
    const uint32_t position = lastRegister + 1;

    PixelDraw draw;
    std::string declarations =
        "vs_5_0\ndcl_input v0.xyzw\ndcl_output_siv o" + std::to_string(position) + ".xyzw, position\n";
    std::string moves = "mov o" + std::to_string(position) + ".xyzw, v0.xyzw\n";
    draw.elements.push_back({.semanticIndex = 0, .format = kPositionFormat, .alignedByteOffset = 0});
    for (size_t i = 0; i < passed.size(); ++i) {
        const auto input = static_cast<uint32_t>(i + 1);
        const Passed& row = passed[i];
        const std::string out = "o" + std::to_string(row.reg) + ".";
        declarations += "dcl_input v" + std::to_string(input) + ".xyzw\n";
        if (row.attributes) {
            declarations += "dcl_output " + out + MaskText(row.attributes) + "\n";
        }
        if (row.clip) {
            declarations += "dcl_output_siv " + out + MaskText(row.clip) + ", clip_distance\n";
        }
        if (row.cull) {
            declarations += "dcl_output_siv " + out + MaskText(row.cull) + ", cull_distance\n";
        }
        moves +=
            "mov " + out + MaskText(row.attributes | row.clip | row.cull) + ", v" + std::to_string(input) + ".xyzw\n";
        draw.elements.push_back(
            {.semanticIndex = input, .format = kWordsFormat, .alignedByteOffset = input * kVectorBytes});
    }
    draw.vertexShader = declarations + moves + "ret\n";
    draw.vertexStride = kVectorBytes * static_cast<uint32_t>(passed.size() + 1);

    for (uint32_t quad = 0; quad < kBlockQuads; ++quad) {
        const float left = 2.0f * static_cast<float>(quad % kBlockQuadsWide);
        const float top = 2.0f * static_cast<float>(quad / kBlockQuadsWide);
        const bool front = rasterised.primitives[quad].front;
        const float depth = rasterised.lanes[quad * sim::kQuadLanes].position[2];
        // A primitive that faces back goes round the other way.
        const std::array<uint32_t, 3> order =
            front ? std::array<uint32_t, 3>{0, 1, 2} : std::array<uint32_t, 3>{0, 2, 1};
        for (const uint32_t corner : order) {
            const float x = left + static_cast<float>(kQuadTriangle[corner][0]);
            const float y = top + static_cast<float>(kQuadTriangle[corner][1]);
            const float clip[4] = {2.0f * x / kBlockWidth - 1.0f, 1.0f - 2.0f * y / kBlockHeight, depth, 1.0f};
            for (const float f : clip) {
                draw.vertexWords.push_back(std::bit_cast<uint32_t>(f));
            }
            for (const Passed& row : passed) {
                for (const reference::Value& value : made.passed[quad].at(row.reg)) {
                    draw.vertexWords.push_back(value.bits);
                }
            }
            ++draw.vertexCount;
        }
    }
    return draw;
}

}  // namespace yub::test
