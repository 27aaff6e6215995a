/*
 * Checks the driver's CPU path for clears, fills and copies against results worked out by plain
 * loops or by hand. The device fixture backs surfaces with bytes in `memory`, so a test sets the
 * contents, calls the device directly and reads elements back, with no command stream in between.
 * The nearest-copy and colour-clear loops save the destination first and then visit all its
 * elements, so stray writes outside the rectangle are caught as well. Refusals are checked by
 * status, because the status tells the caller whether another path should take the operation.
 * AllUnmapped then confirms that mappings were given back, after refusals too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <random>

#include "driver/formats/requests.h"
#include "tests/driver/formats/device_fixture.h"

namespace yub::iop {
namespace {

using enum PixelFormat;
using Color = std::array<float, 4>;

// Adds random contents and expected-value helpers to the device fixture. GoogleTest builds a new
// object for each test, so the random sequence starts afresh every time.
class CpuPath : public ::testing::Test, public testing::DeviceFixture {
protected:
    // Fills the whole allocation and not just the visible elements, so any padding holds random
    // bytes too.
    void Randomize(const SurfaceDesc& surface) {
        auto& bytes = memory[surface.allocation];
        std::ranges::generate(bytes, [&] { return static_cast<uint8_t>(random_()); });
    }

    // What the element holds, as the format library reads it.
    Color Value(const SurfaceDesc& surface, uint32_t x, uint32_t y, uint32_t z = 0) {
        // The format library reports success as 0. A failure is recorded, but the colour is still
        // returned, as EXPECT does not leave the function.
        Color color{};
        EXPECT_EQ(device.formatLibrary->UnpackColor(surface.format, Element(surface, x, y, z), color.data(), false),
                  0u);
        return color;
    }

    // Works out an element after a masked write. It begins as the bytes at `start`, so whatever
    // PackColor leaves alone under the mask keeps its old value. `start` must have a full element
    // of the surface's format behind it.
    std::vector<uint8_t> Expected(const SurfaceDesc& surface, PixelFormat format, Color color, uint32_t mask,
                                  const uint8_t* start) {
        std::vector<uint8_t> element(start, start + Bytes(surface.format));
        device.formatLibrary->PackColor(format, color.data(), element.data(), mask, false);
        return element;
    }

    // Returns the status alone; the request ends here, along with whatever the call stored in it.
    // The rectangles are passed by address and need to live only until CpuCopy returns.
    OpStatus BilinearCopy(const SurfaceDesc& source, const SurfaceDesc& destination, const InternalOpRect& srcRect,
                          const InternalOpRect& dstRect) {
        CopyRequest request;
        request.flags = copy_flag::kBilinear;
        request.source = source;
        request.destination = destination;
        request.srcRects = &srcRect;
        request.dstRects = &dstRect;
        request.writeMask = kAllChannels;
        return device.CpuCopy(request);
    }

    // The seed is fixed and the standard defines this generator's output, so a failing case comes
    // back with the same bytes on the next run.
    std::mt19937 random_{11};
};

// Rectangles are half open: right and bottom name the first texel outside. The source size varies
// by case, while the destination is 9 by 8 throughout.
struct CopyCase {
    PixelFormat source, destination;
    uint32_t srcWidth, srcHeight;
    InternalOpRect srcRect, dstRect;
    bool bilinear;
};

// Nearest sampling takes the source texel under the centre of the destination texel.
TEST_F(CpuPath, CopiesEqualANaiveLoop) {
    // Together the cases copy one to one, convert formats, stretch and shrink. The 16 by 9
    // rectangle reaches past the 9 by 8 destination: the scale still comes from the full
    // rectangle, and only texels that exist are compared.
    const CopyCase cases[] = {
        {R8G8B8A8Unorm, R8G8B8A8Unorm, 7, 5, {1, 1, 6, 4}, {0, 1, 5, 4}, false},
        {R32G32B32A32Float, R32G32B32A32Float, 3, 3, {0, 0, 3, 3}, {2, 0, 5, 3}, false},
        {B5G6R5Unorm, B5G6R5Unorm, 16, 9, {0, 0, 16, 9}, {0, 0, 16, 9}, false},
        {D24UnormS8Uint, D24UnormS8Uint, 1, 1, {0, 0, 1, 1}, {3, 2, 4, 3}, false},
        {R8G8B8A8Unorm, R16G16B16A16Float, 6, 4, {0, 0, 6, 4}, {1, 1, 7, 5}, false},
        {B8G8R8A8Unorm, R8G8B8A8Unorm, 5, 5, {0, 0, 5, 5}, {0, 0, 5, 5}, false},
        {R16G16Unorm, R16G16Unorm, 4, 4, {0, 0, 4, 4}, {0, 0, 9, 5}, false},
        {R8Uint, R8Uint, 9, 7, {0, 0, 9, 7}, {0, 0, 3, 2}, false},
        {R32Float, R16Float, 1, 1, {0, 0, 1, 1}, {0, 0, 5, 5}, false},
        {R8G8B8A8Uint, R8G8B8A8Uint, 4, 3, {1, 0, 3, 3}, {0, 0, 8, 7}, false},
    };
    for (const CopyCase& test : cases) {
        SurfaceDesc source = Surface(test.source, test.srcWidth, test.srcHeight, 1, 3);
        SurfaceDesc destination = Surface(test.destination, 9, 8, 1, 1);
        Randomize(source);
        Randomize(destination);
        // Must be taken after Randomize and before the copy, as it is the reference for texels
        // that should not change.
        const std::vector<uint8_t> before = memory[destination.allocation];
        CopyRequest request;
        request.source = source;
        request.destination = destination;
        request.rectCount = 1;
        request.srcRects = &test.srcRect;
        request.dstRects = &test.dstRect;
        request.writeMask = kAllChannels;
        // Starts at a value other than zero, so the check below proves that the call itself set it
        // to 0.
        request.remaining = 9;
        ASSERT_EQ(device.CpuCopy(request), OpStatus::Done);
        EXPECT_EQ(request.remaining, 0u);

        const InternalOpRect& s = test.srcRect;
        const InternalOpRect& d = test.dstRect;
        const uint32_t bytes = Bytes(test.destination);
        // Visits the whole destination and not just the rectangle, so that a write beside it is
        // found.
        for (uint32_t y = 0; y < destination.height; ++y) {
            for (uint32_t x = 0; x < destination.width; ++x) {
                const uint8_t* got = Element(destination, x, y);
                const size_t at = got - memory[destination.allocation].data();
                const bool inside =
                    int32_t(x) >= d.left && int32_t(x) < d.right && int32_t(y) >= d.top && int32_t(y) < d.bottom;
                std::vector<uint8_t> expected(before.begin() + at, before.begin() + at + bytes);
                if (inside) {
                    // Shrinking 9 texels to 3 puts the centres at 1.5, 4.5 and 7.5, which truncate
                    // to texels 1, 4 and 7. The coordinates are unsigned, so `x - d.left` would
                    // wrap to a huge number left of the rectangle; the `inside` test rules that
                    // out.
                    const auto sx = s.left + int32_t((x - d.left + 0.5) * s.Width() / d.Width());
                    const auto sy = s.top + int32_t((y - d.top + 0.5) * s.Height() / d.Height());
                    // Equal formats must keep the exact bytes. Going through float colours could
                    // alter random contents, such as NaN patterns in the float formats.
                    if (test.source == test.destination) {
                        const uint8_t* from = Element(source, sx, sy);
                        expected.assign(from, from + bytes);
                    } else {
                        // Unpacks and packs with the device's own format library, so this case
                        // tests which texel is taken and where it lands, not the conversion
                        // arithmetic.
                        expected = Expected(destination, test.destination, Value(source, sx, sy), kAllChannels,
                                            before.data() + at);
                    }
                }
                ASSERT_EQ(std::vector<uint8_t>(got, got + bytes), expected)
                    << IndexOf(test.source) << " to " << IndexOf(test.destination) << " at " << x << ", " << y;
            }
        }
        EXPECT_TRUE(AllUnmapped());
    }
}

// Bilinear sampling weighs the four texels around the centre of the destination texel, and repeats the edges.
TEST_F(CpuPath, BilinearCopiesWeighTexelCentres) {
    // Going from 5 by 3 to 2 by 7 shrinks one axis while it stretches the other. The 3 by 3 pair
    // must reproduce its source, because each centre falls exactly on a texel.
    const struct {
        uint32_t srcWidth, srcHeight, dstWidth, dstHeight;
    } sizes[] = {{2, 1, 4, 1}, {5, 3, 2, 7}, {3, 3, 3, 3}, {1, 4, 6, 4}, {8, 8, 3, 5}};
    for (const auto& size : sizes) {
        SurfaceDesc source = Surface(R32Float, size.srcWidth, size.srcHeight);
        SurfaceDesc destination = Surface(R32Float, size.dstWidth, size.dstHeight);
        std::vector<float> texels(size.srcWidth * size.srcHeight);
        for (uint32_t y = 0; y < size.srcHeight; ++y) {
            for (uint32_t x = 0; x < size.srcWidth; ++x) {
                // Multiples of one eighth below 125 are exact in a float, so the inputs bring in
                // no rounding of their own.
                texels[y * size.srcWidth + x] = static_cast<float>(random_() % 1000) / 8.0f;
                std::memcpy(Element(source, x, y), &texels[y * size.srcWidth + x], 4);
            }
        }
        const InternalOpRect srcRect{0, 0, int32_t(size.srcWidth), int32_t(size.srcHeight)};
        const InternalOpRect dstRect{0, 0, int32_t(size.dstWidth), int32_t(size.dstHeight)};
        ASSERT_EQ(BilinearCopy(source, destination, srcRect, dstRect), OpStatus::Done);

        auto texel = [&](int64_t x, int64_t y) {
            // x0 + 1 and y0 + 1 can lie one past the last texel; clamping them repeats the right
            // and bottom edges.
            x = std::clamp<int64_t>(x, 0, size.srcWidth - 1);
            y = std::clamp<int64_t>(y, 0, size.srcHeight - 1);
            return double(texels[y * size.srcWidth + x]);
        };
        for (uint32_t y = 0; y < size.dstHeight; ++y) {
            for (uint32_t x = 0; x < size.dstWidth; ++x) {
                // Maps the destination centre to the source, where texel centres sit at whole
                // numbers after the 0.5 is taken off. Stretching 2 texels to 4 gives -0.25, 0.25,
                // 0.75 and 1.25. The maximum turns -0.25 into 0 and so repeats the left edge; 1.25
                // weighs texel 1 with its clamped neighbour, which is texel 1 again.
                const double fx = std::max((x + 0.5) * size.srcWidth / size.dstWidth - 0.5, 0.0);
                const double fy = std::max((y + 0.5) * size.srcHeight / size.dstHeight - 0.5, 0.0);
                const double ax = fx - std::floor(fx), ay = fy - std::floor(fy);
                // The cast truncates, which equals floor here because both values are at least
                // zero.
                const int64_t x0 = int64_t(fx), y0 = int64_t(fy);
                const double expected = (1 - ay) * ((1 - ax) * texel(x0, y0) + ax * texel(x0 + 1, y0)) +
                                        ay * ((1 - ax) * texel(x0, y0 + 1) + ax * texel(x0 + 1, y0 + 1));
                float got;
                std::memcpy(&got, Element(destination, x, y), 4);
                // The reference is worked out in doubles and the result is a float, so a small
                // difference is allowed.
                ASSERT_NEAR(got, expected, 1e-3) << size.srcWidth << "x" << size.srcHeight << " at " << x << ", " << y;
            }
        }
    }
    // Two texels 0 and 1 stretched over four: the outer ones repeat the edges.
    SurfaceDesc source = Surface(R32Float, 2, 1);
    SurfaceDesc destination = Surface(R32Float, 4, 1);
    const float one = 1.0f;
    std::memcpy(Element(source, 1, 0), &one, 4);
    const InternalOpRect srcRect{0, 0, 2, 1}, dstRect{0, 0, 4, 1};
    ASSERT_EQ(BilinearCopy(source, destination, srcRect, dstRect), OpStatus::Done);
    for (uint32_t x = 0; x < 4; ++x) {
        // The weights are quarters, which are exact in binary, so equality can be demanded here
        // instead of a tolerance.
        EXPECT_EQ(Value(destination, x, 0)[kRed], (std::array{0.0f, 0.25f, 0.75f, 1.0f}[x]));
    }
}

// The rectangle is half open and lies within the width and height. The mask has one bit per
// channel, and a channel whose bit is clear has to keep its old bits.
struct ClearCase {
    PixelFormat format;
    Color color;
    uint32_t mask;
    uint32_t width, height;
    InternalOpRect rect;
};

TEST_F(CpuPath, ColourClearsEqualANaiveLoop) {
    // In B5G5R5A1 and R11G11B10 channels share bytes, so their partial masks force new and old
    // bits to be merged inside an element.
    const ClearCase cases[] = {
        {R8G8B8A8Unorm, {0.25f, 0.5f, 1.0f, 0.0f}, kAllChannels, 5, 4, {1, 1, 4, 3}},
        {B5G5R5A1Unorm, {1, 0, 1, 1}, 0b1001, 6, 2, {0, 0, 6, 2}},
        {R16G16B16A16Float, {-2.5f, 65504.0f, 0.125f, 1}, 0b0110, 3, 3, {0, 0, 3, 3}},
        {R11G11B10Float, {1.5f, 3.0f, 0.5f, 0}, 0b0011, 1, 1, {0, 0, 1, 1}},
        {R32G32Sint, {-7, 70000, 0, 0}, kAllChannels, 7, 1, {2, 0, 7, 1}},
        {A8Unorm, {0, 0, 0, 0.5f}, kAllChannels, 4, 4, {0, 0, 4, 4}},
    };
    for (const ClearCase& test : cases) {
        SurfaceDesc target = Surface(test.format, test.width, test.height, 1, 2);
        Randomize(target);
        const std::vector<uint8_t> before = memory[target.allocation];
        ClearRequest request;
        request.flags = clear_flag::kColor;
        request.colorTarget = target;
        // The request carries raw 32-bit patterns, so the floats are passed bit for bit and not
        // converted to integers: 1.0f travels as 0x3F800000. This holds for the integer format
        // too, whose -7 is given as a float.
        request.color = std::bit_cast<std::array<uint32_t, 4>>(test.color);
        request.rectCount = 1;
        request.rects = &test.rect;
        request.writeMask = test.mask;
        ASSERT_EQ(device.CpuClear(request), OpStatus::Done);
        for (uint32_t y = 0; y < test.height; ++y) {
            for (uint32_t x = 0; x < test.width; ++x) {
                const uint8_t* got = Element(target, x, y);
                const size_t at = got - memory[target.allocation].data();
                const bool inside = int32_t(x) >= test.rect.left && int32_t(x) < test.rect.right &&
                                    int32_t(y) >= test.rect.top && int32_t(y) < test.rect.bottom;
                // Inside, the old bytes are the base for the masked write; outside, they are the
                // whole answer. In the first case 3 * 2 = 6 of the 20 elements are cleared and 14
                // must not change.
                const std::vector<uint8_t> expected =
                    inside ? Expected(target, test.format, test.color, test.mask, before.data() + at)
                           : std::vector<uint8_t>(before.begin() + at, before.begin() + at + Bytes(test.format));
                ASSERT_EQ(std::vector<uint8_t>(got, got + Bytes(test.format)), expected) << IndexOf(test.format);
            }
        }
    }
}

TEST_F(CpuPath, ClearsSlicesAndDepthStencil) {
    // The slices of the request, each in full.
    SurfaceDesc volume = Surface(R8Unorm, 2, 2, 3);
    ClearRequest request;
    request.flags = clear_flag::kColor;
    request.colorTarget = volume;
    request.color = std::bit_cast<std::array<uint32_t, 4>>(Color{1, 0, 0, 0});
    const InternalOpRect all{0, 0, 2, 2};
    request.rects = &all;
    request.rectCount = 1;
    request.writeMask = kAllChannels;
    // The end is exclusive: slices 1 and 2 are cleared and slice 0 keeps its zeros.
    request.firstSlice = 1;
    request.endSlice = 3;
    ASSERT_EQ(device.CpuClear(request), OpStatus::Done);
    for (uint32_t z = 0; z < 3; ++z) {
        EXPECT_EQ(*Element(volume, 1, 1, z), z == 0 ? 0 : 255) << z;
    }

    // Depth and stencil in one element: the mask keeps what the flags do not clear.
    SurfaceDesc shared = Surface(D24UnormS8Uint, 2, 1);
    // Eight bytes cover both four-byte elements, so each starts as 0x11111111.
    std::memset(Element(shared, 0, 0), 0x11, 8);
    ClearRequest stencilOnly;
    stencilOnly.flags = clear_flag::kStencil;
    stencilOnly.depthTarget = shared;
    // Set although only the stencil flag is given: if the depth were written by mistake, its 24
    // bits would no longer read 0x111111.
    stencilOnly.depthValue = 1.0f;
    stencilOnly.stencilValue = 0x5A;
    stencilOnly.rects = &all;
    stencilOnly.rectCount = 1;
    stencilOnly.writeMask = kAllChannels;
    ASSERT_EQ(device.CpuClear(stencilOnly), OpStatus::Done);
    uint32_t word;
    std::memcpy(&word, Element(shared, 1, 0), 4);
    // The stencil is the top byte and the depth the lower 24 bits, so 0x5A replaces the first 0x11
    // alone.
    EXPECT_EQ(word, 0x5A111111u);

    // A separate stencil plane: the depth is cleared as 32-bit float, the stencil plane as bytes.
    SurfaceDesc depth = Surface(D32FloatS8Uint, 2, 1);
    SurfaceDesc stencil = Surface(R8Uint, 2, 1);
    depth.format = D32FloatS8Uint;
    // Ties the second surface's memory to the depth surface; the request itself names only the
    // depth target.
    depth.stencilPlane = {stencil.allocation, stencil.offset, 0};
    ClearRequest both;
    both.flags = clear_flag::kDepth | clear_flag::kStencil;
    both.depthTarget = depth;
    both.depthValue = 0.75f;
    both.stencilValue = 9;
    both.rects = &all;
    both.rectCount = 1;
    both.writeMask = kAllChannels;
    ASSERT_EQ(device.CpuClear(both), OpStatus::Done);
    float value;
    // Reads the second element by hand at a step of four bytes: with the stencil in its own plane,
    // the depth values lie next to each other as plain floats.
    std::memcpy(&value, memory[depth.allocation].data() + depth.offset + 4, 4);
    EXPECT_EQ(value, 0.75f);
    EXPECT_EQ(memory[stencil.allocation][stencil.offset + 1], 9);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(CpuPath, RefusesWhatItCannotDo) {
    const InternalOpRect rect{0, 0, 1, 1};
    // Both targets are always filled in, so the flags alone decide which is cleared. Each call
    // also checks that `remaining` drops from 5 to 0, for refusals as well as for successes.
    auto clear = [&](PixelFormat format, uint32_t flags, uint32_t samples) {
        ClearRequest request;
        request.flags = flags;
        request.colorTarget = Surface(format, 1, 1);
        request.colorTarget.samples = samples;
        request.depthTarget = Surface(D32Float, 1, 1);
        request.rects = &rect;
        request.rectCount = 1;
        request.remaining = 5;
        const OpStatus status = device.CpuClear(request);
        EXPECT_EQ(request.remaining, 0u);
        return status;
    };
    EXPECT_EQ(clear(R32G32B32Float, clear_flag::kColor, 1), OpStatus::NotSupported);
    EXPECT_EQ(clear(R8Unorm, clear_flag::kColor, 4), OpStatus::NotSupported);
    // Bit 0 stands next to a colour clear that is otherwise accepted, as the R8Unorm case further
    // down shows, so the extra flag causes the refusal.
    EXPECT_EQ(clear(R8Unorm, clear_flag::kColor | 1, 1), OpStatus::NotSupported);
    EXPECT_EQ(clear(R1Unorm, clear_flag::kColor, 1), OpStatus::NotSupported);
    EXPECT_EQ(clear(L16Unorm, clear_flag::kColor, 1), OpStatus::NotSupported);  // No pack routine.
    // A colour clear that fails is not hidden by the depth clear after it: the caller retries the whole clear.
    EXPECT_EQ(clear(L16Unorm, clear_flag::kColor | clear_flag::kDepth, 1), OpStatus::NotSupported);
    EXPECT_EQ(clear(R8Unorm, clear_flag::kColor, 1), OpStatus::Done);
    // The colour target's format counts even when only the depth is cleared.
    EXPECT_EQ(clear(R32G32B32Float, clear_flag::kDepth, 1), OpStatus::NotSupported);
    EXPECT_EQ(clear(R8Unorm, clear_flag::kDepth, 1), OpStatus::Done);
    // A target that cannot be mapped is left to the GPU path.
    failMaps = true;
    EXPECT_EQ(clear(R8Unorm, clear_flag::kColor, 1), OpStatus::NotSupported);
    EXPECT_EQ(clear(R8Unorm, clear_flag::kDepth, 1), OpStatus::NotSupported);
    failMaps = false;

    CopyRequest copy;
    copy.source = Surface(R8Unorm, 1, 1);
    copy.destination = Surface(R8Unorm, 1, 1);
    copy.srcRects = copy.dstRects = &rect;
    copy.writeMask = kAllChannels;
    copy.source.flags = surface_flag::kFragmentMask >> 1;  // Bit 1.
    EXPECT_EQ(device.CpuCopy(copy), OpStatus::NotSupported);
    // Each setting is put back before the next is tried, so every refusal has a single cause.
    copy.source.flags = 0;
    copy.flags = copy_flag::kFlagged;
    EXPECT_EQ(device.CpuCopy(copy), OpStatus::NotSupported);
    copy.flags = 0;
    failMaps = true;
    // A copy that cannot map its surfaces reports InvalidRequest, unlike the clears above, which
    // report NotSupported for the same failure.
    EXPECT_EQ(device.CpuCopy(copy), OpStatus::InvalidRequest);
    failMaps = false;
    EXPECT_TRUE(AllUnmapped());

    // Rows 3 and 4 are asked for, but the destination has only rows 0 to 3.
    CpuBandCopy band{Surface(R8Unorm, 4, 2), Surface(R8Unorm, 4, 4), 3, 2};
    EXPECT_EQ(device.CpuBandCopy(band), OpStatus::NotSupported);
    // Two rows starting at row 2 just fit. Source row 1 then lands on destination row 2 + 1 = 3,
    // where the marker 77 is looked for.
    band.firstRow = 2;
    *Element(band.source, 3, 1) = 77;
    EXPECT_EQ(device.CpuBandCopy(band), OpStatus::Done);
    EXPECT_EQ(*Element(band.destination, 3, 3), 77);

    CpuSurfaceCopy whole{Surface(R16Uint, 3, 2), Surface(R16Uint, 3, 2), 0};
    *Element(whole.source, 2, 1) = 5;
    EXPECT_EQ(device.CpuSurfaceCopy(whole), OpStatus::Done);
    // Compares the low byte of a 16-bit element, which is enough for the value 5.
    EXPECT_EQ(*Element(whole.destination, 2, 1), 5);
    whole.mode = CpuSurfaceCopy::kNotOnCpuMode;
    EXPECT_EQ(device.CpuSurfaceCopy(whole), OpStatus::NotSupported);
}

// Without the surface address library a tiled surface has no known element places: the GPU path takes it, and
// nothing is written.
TEST_F(CpuPath, LeavesTiledSurfacesWithoutAnAddressLibraryToTheGpu) {
    // Static because the device stores only a pointer to the table.
    static constexpr std::array<uint32_t, 1> kThin2D = {4 << 2};
    device.tileModes = kThin2D.data();
    device.tileModeCount = 1;
    // The test depends on this: with a library present, the refusals below would no longer be due
    // to its absence.
    ASSERT_EQ(device.surfaceAddressLibrary, nullptr);
    SurfaceDesc tiled = Surface(R8G8B8A8Unorm, 8, 8);
    // Points the surface at the table's single entry; the other surface keeps its default index.
    tiled.tileModeIndex = 0;
    const SurfaceDesc linear = Surface(R8G8B8A8Unorm, 8, 8);
    Randomize(tiled);
    Randomize(linear);
    // Both copies are taken after Randomize, so any byte written before a refusal shows up at the
    // end.
    const auto tiledBefore = memory[tiled.allocation];
    const auto linearBefore = memory[linear.allocation];

    const InternalOpRect rect{0, 0, 8, 8};
    ClearRequest clear;
    clear.flags = clear_flag::kColor;
    clear.colorTarget = tiled;
    clear.color = {std::bit_cast<uint32_t>(1.0f), 0, 0, 0};
    clear.rects = &rect;
    clear.rectCount = 1;
    clear.writeMask = kAllChannels;
    EXPECT_EQ(device.CpuClear(clear), OpStatus::NotSupported);

    CopyRequest copy;
    copy.source = tiled;
    copy.destination = linear;
    copy.rectCount = 1;
    copy.srcRects = copy.dstRects = &rect;
    copy.writeMask = kAllChannels;
    EXPECT_EQ(device.CpuCopy(copy), OpStatus::NotSupported);
    // The tiled surface has now been tried as source and as destination; either side alone must be
    // enough for a refusal.
    std::swap(copy.source, copy.destination);
    EXPECT_EQ(device.CpuCopy(copy), OpStatus::NotSupported);

    EXPECT_EQ(memory[tiled.allocation], tiledBefore);
    EXPECT_EQ(memory[linear.allocation], linearBefore);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(CpuPath, FillsAndCopiesBufferMemory) {
    const uint32_t buffer = NewAllocation(32);
    MemoryFillRequest fill;
    fill.flags = memory_flag::kWords;
    fill.allocation = buffer;
    fill.offset = 4;
    fill.elementCount = 3;
    fill.fillValue = 0xA1B2C3D4;
    fill.remaining = 1;
    ASSERT_EQ(device.CpuFillMemory(fill), OpStatus::Done);
    EXPECT_EQ(fill.remaining, 0u);
    std::vector<uint8_t> expected(32, 0);
    // Three words from offset 4 occupy bytes 4 to 15, and the other bytes of the buffer must still
    // be zero.
    for (int i = 0; i < 3; ++i) {
        std::memcpy(expected.data() + 4 + 4 * i, &fill.fillValue, 4);
    }
    EXPECT_EQ(memory[buffer], expected);
    // Without the word flag the same count means bytes, and only the low byte of the value, 0xD4,
    // is used: bytes 20 to 22 change.
    fill.flags = 0;
    fill.offset = 20;
    ASSERT_EQ(device.CpuFillMemory(fill), OpStatus::Done);
    std::fill_n(expected.begin() + 20, 3, 0xD4);
    EXPECT_EQ(memory[buffer], expected);

    uint8_t host[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryCopyRequest copy;
    // The source is now a plain pointer, with no source allocation involved. The 8 bytes fill 24
    // to 31, right up to the end of the 32-byte buffer.
    copy.flags = memory_flag::kCpuSource;
    copy.srcCpuPointer = host;
    copy.dstAllocation = buffer;
    copy.dstOffset = 24;
    copy.byteCount = 8;
    ASSERT_EQ(device.CpuCopyMemory(copy), OpStatus::Done);
    std::copy_n(host, 8, expected.begin() + 24);
    EXPECT_EQ(memory[buffer], expected);
    copy.flags = 0;
    copy.srcAllocation = 999;  // Nothing maps it.
    EXPECT_EQ(device.CpuCopyMemory(copy), OpStatus::InvalidRequest);
    // The source still cannot be mapped, yet the status differs from the one above: the predicate
    // is refused before the mapping failure is reported.
    copy.flags = memory_flag::kPredicated;
    EXPECT_EQ(device.CpuCopyMemory(copy), OpStatus::NotSupported);
    // Covers the failed copy as well, which must not leave its destination mapped.
    EXPECT_TRUE(AllUnmapped());
}

}  // namespace
}  // namespace yub::iop
