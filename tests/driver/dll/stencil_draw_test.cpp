#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/ddi/records/states.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/draw_fixture.h"

// Draws through the tables on the simulated GPU that write and test the stencil of a depth-stencil target, whose
// stencil lies in a plane of its own: the pixels they leave in the colour target.
namespace yub {
namespace {

using ddi::CommandListTable;
using namespace test::draw;

// The runtime's comparisons and stencil operations.
constexpr uint32_t kEqual = 3;
constexpr uint32_t kKeep = 1;
constexpr uint32_t kReplace = 3;
// The planes of a depth-stencil clear.
constexpr uint32_t kClearDepth = 1;
constexpr uint32_t kClearStencil = 2;

// The two triangles of a rectangle in clip space, from (x0, y0) to (x1, y1).
std::vector<float> Rectangle(float x0, float y0, float x1, float y1) {
    return {x0, y0, 0.5f, 1, x0, y1, 0.5f, 1, x1, y0, 0.5f, 1, x1, y0, 0.5f, 1, x0, y1, 0.5f, 1, x1, y1, 0.5f, 1};
}

// Of the pixels, those that a rectangle from x = -1 to 0 covers.
bool InLeftHalf(uint32_t x) {
    return x < kWidth / 2;
}

// A pipeline into the colour target and a depth target of the format, the depth test off, with a root signature of
// four root constants: the stencil test with `function`, and `pass` on both faces for the pixels that pass it.
void CreateStencilPipeline(DrawPipeline& pipeline, ddi::DxgiFormat depthFormat, uint32_t function, uint32_t pass) {
    const ddi::StencilFaceDesc face = {.failOp = kKeep, .depthFailOp = kKeep, .passOp = pass, .func = function};
    pipeline.CreateWithConstants(4, {.depthStencil = {.depthFunc = kAlways,
                                                      .stencilEnable = 1,
                                                      .stencilReadMask = 0xFF,
                                                      .stencilWriteMask = 0xFF,
                                                      .front = face,
                                                      .back = face},
                                     .depthFormat = depthFormat});
}

class StencilDraws : public DrawListTest {
protected:
    void SetUp() override { OpenWithTarget(); }

    // Binds the pipeline over the target and both targets, and draws `vertices` with the stencil reference and colour
    // given.
    void Draw(DrawPipeline& pipeline, const DepthTarget& depth, std::span<const float> vertices, uint32_t reference,
              uint32_t red) {
        SetDrawState(*list_, pipeline, target_, {.depthView = &depth.view});
        list_->Call(&CommandListTable::setStencilReference, reference);
        SetVertices(*device_, *list_, vertices);
        SetColour(*list_, red);
        list_->Call(&CommandListTable::draw, static_cast<uint32_t>(vertices.size() / 4), 1u, 0u, 0u);
    }

    void Clear(const DepthTarget& depth, uint32_t planes, uint8_t stencil, std::span<const ddi::Rect> rectangles) {
        list_->Call(&CommandListTable::clearDepthStencilView, depth.view, planes, 1.0f, stencil,
                    static_cast<uint32_t>(rectangles.size()), rectangles.empty() ? nullptr : rectangles.data());
    }

    void ReplaceThenTestEqual(ddi::DxgiFormat format);
    void ClearStencilThenTestEqual(ddi::DxgiFormat format);
    void StencilPlaneCopiesOutAsRowsOfBytes(ddi::DxgiFormat format, uint64_t placedAlignments = 0);
};

INSTANTIATE_TEST_SUITE_P(, StencilDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// A draw over the left half replaces the stencil there; a draw over the whole target that tests for that value
// colours only the left half.
void StencilDraws::ReplaceThenTestEqual(ddi::DxgiFormat format) {
    DepthTarget depth;
    depth.Create(*device_, format);
    ASSERT_FALSE(HasFatalFailure());
    DrawPipeline replace(*device_), equal(*device_);
    CreateStencilPipeline(replace, format, kAlways, kReplace);
    CreateStencilPipeline(equal, format, kEqual, kKeep);
    ASSERT_FALSE(HasFatalFailure());
    Clear(depth, kClearDepth | kClearStencil, 0, {});
    Draw(replace, depth, Rectangle(-1, -1, 0, 1), 5, kQuarter);
    Draw(equal, depth, Rectangle(-1, -1, 1, 1), 5, kHalf);
    const std::vector<uint32_t> pixels = RunAndReadPixels();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(pixels[y * kWidth + x], InLeftHalf(x) ? kHalfRed : kUntouchedPixel) << x << ", " << y;
        }
    }
}

// Clearing the stencil alone, of the whole view and then of the left half, sets what an Equal test compares with.
void StencilDraws::ClearStencilThenTestEqual(ddi::DxgiFormat format) {
    DepthTarget depth;
    depth.Create(*device_, format);
    ASSERT_FALSE(HasFatalFailure());
    DrawPipeline equal(*device_);
    CreateStencilPipeline(equal, format, kEqual, kKeep);
    ASSERT_FALSE(HasFatalFailure());
    Clear(depth, kClearStencil, 3, {});
    const ddi::Rect leftHalf = {0, 0, kWidth / 2, kHeight};
    Clear(depth, kClearStencil, 9, std::span(&leftHalf, 1));
    Draw(equal, depth, Rectangle(-1, -1, 1, 1), 9, kQuarter);
    Draw(equal, depth, Rectangle(-1, -1, 1, 1), 3, kHalf);
    const std::vector<uint32_t> pixels = RunAndReadPixels();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(pixels[y * kWidth + x], InLeftHalf(x) ? kQuarterRed : kHalfRed) << x << ", " << y;
        }
    }
}

// The stencil that a draw replaced over the left half, copied out of the second plane as rows of bytes; of a target
// committed or placed at an offset in a heap.
void StencilDraws::StencilPlaneCopiesOutAsRowsOfBytes(ddi::DxgiFormat format, uint64_t placedAlignments) {
    constexpr ddi::DxgiFormat kStencilBytes{62};  // 8-bit unsigned integers.
    constexpr uint32_t kStencilSubresource = 1;
    constexpr uint32_t kStencilRowPitch = 256;
    DepthTarget depth;
    depth.placedAlignments = placedAlignments;
    depth.Create(*device_, format);
    ASSERT_FALSE(HasFatalFailure());
    DrawPipeline replace(*device_);
    CreateStencilPipeline(replace, format, kAlways, kReplace);
    ASSERT_FALSE(HasFatalFailure());
    Clear(depth, kClearDepth | kClearStencil, 2, {});
    Draw(replace, depth, Rectangle(-1, -1, 0, 1), 7, kQuarter);
    const ddi::ResourceHandle readback = device_->CreateBuffer(kStencilRowPitch * kHeight, 0);
    ASSERT_TRUE(readback);
    const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                         .resource = depth.resource,
                                         .subresource = ddi::kAllSubresources,
                                         .stateBefore = kDepthWriteState,
                                         .stateAfter = kCopySourceState};
    list_->Call(&CommandListTable::resourceBarriers, 1u, &toCopy);
    const ddi::TextureCopyLocation rows = test::RowsLocation(readback, {.offset = 0,
                                                                        .format = kStencilBytes,
                                                                        .width = kWidth,
                                                                        .height = kHeight,
                                                                        .depth = 1,
                                                                        .rowPitch = kStencilRowPitch});
    const ddi::TextureCopyLocation plane = test::SubresourceLocation(depth.resource, kStencilSubresource);
    list_->Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &plane, static_cast<const ddi::Box*>(nullptr));
    Run();
    const std::vector<uint8_t> bytes = device_->Read<uint8_t>(device_->AddressOf(readback), kStencilRowPitch * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(bytes[y * kStencilRowPitch + x], InLeftHalf(x) ? 7 : 2) << x << ", " << y;
        }
    }
}

TEST_P(StencilDraws, TheStencilPlaneCopiesOutAsRowsOfBytes24BitDepth) {
    StencilPlaneCopiesOutAsRowsOfBytes(ddi::DxgiFormat::D24UnormS8Uint);
}

TEST_P(StencilDraws, TheStencilPlaneCopiesOutAsRowsOfBytesFloatDepth) {
    StencilPlaneCopiesOutAsRowsOfBytes(ddi::DxgiFormat::D32FloatS8X24Uint);
}

TEST_P(StencilDraws, ThePlacedStencilPlaneCopiesOutAsRowsOfBytes24BitDepth) {
    StencilPlaneCopiesOutAsRowsOfBytes(ddi::DxgiFormat::D24UnormS8Uint, 3);
}

TEST_P(StencilDraws, ThePlacedStencilPlaneCopiesOutAsRowsOfBytesFloatDepth) {
    StencilPlaneCopiesOutAsRowsOfBytes(ddi::DxgiFormat::D32FloatS8X24Uint, 2);
}

TEST_P(StencilDraws, AnEqualTestDrawsOnlyWhereAReplaceWroteTheReference24BitDepth) {
    ReplaceThenTestEqual(ddi::DxgiFormat::D24UnormS8Uint);
}

TEST_P(StencilDraws, AnEqualTestDrawsOnlyWhereAReplaceWroteTheReferenceFloatDepth) {
    ReplaceThenTestEqual(ddi::DxgiFormat::D32FloatS8X24Uint);
}

TEST_P(StencilDraws, AnEqualTestReadsTheStencilThatAStencilOnlyClearLeft24BitDepth) {
    ClearStencilThenTestEqual(ddi::DxgiFormat::D24UnormS8Uint);
}

TEST_P(StencilDraws, AnEqualTestReadsTheStencilThatAStencilOnlyClearLeftFloatDepth) {
    ClearStencilThenTestEqual(ddi::DxgiFormat::D32FloatS8X24Uint);
}

}  // namespace
}  // namespace yub
