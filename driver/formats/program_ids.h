#pragma once

// The built-in programs by what they do: each value is the program's index in its list of the shader library, and
// the last value of each list (None) says that no program applies.

#include <cstdint>

namespace yub::iop {

enum class VertexProgramId : uint32_t {
    // The destination rectangles, one record each; no outputs.
    Rects = 0,
    // A header with the rectangle count, then the destination and source rectangles; the source corner is
    // normalised for a source of one sample and kept in texels for a multisampled one.
    RectsWithSources = 1,
    // One rectangle taken from the constants.
    ConstantRect = 2,
    // Three explicit vertices.
    Triangle = 3,
    // As RectsWithSources, with the source corner always normalised.
    RectsWithNormalisedSources = 4,
    None = 5,
};

enum class PixelProgramId : uint32_t {
    ExportZero = 0,
    ExportConstant = 1,
    CopyTexels = 2,
    CopyTexelsToSrgb = 3,
    ExportInput = 4,
    // Copies of a multisampled source: sample 0, or the mean of 2, 4 or 8 samples.
    CopyFirstSample = 5,
    AverageTwoSamples = 6,
    AverageFourSamples = 7,
    AverageEightSamples = 8,
    // Rewrites each sample of a multisampled image with its own value.
    ExpandSamples = 9,
    // A resolve into a depth target: the depth alone, or depth and stencil from two planes.
    ResolveToDepth = 10,
    ResolveToDepthStencil = 11,
    // Depth and stencil packed into one colour texel.
    PackDepthStencil = 12,
    // The copies into a target of a tile class: depth, or depth and stencil, of a single- or multisampled source.
    CopyDepthToTileClass = 13,
    CopyDepthStencilToTileClass = 14,
    CopyDepthSampleToTileClass = 15,
    CopyDepthStencilSampleToTileClass = 16,
    CopyVolumeTexels = 17,
    // The draw of a 32-byte parameter block: plain, with its first switch (flag bit 12), or with both (12 and 13).
    SmallParameterBlock = 18,
    SmallParameterBlockFirstSwitch = 19,
    SmallParameterBlockBothSwitches = 20,
    // Colour-key copies: onto the pixels that match the target's key, or of the texels that match the source's.
    CopyTargetKeyed = 21,
    CopySourceKeyed = 22,
    CopyAtConstantAlpha = 23,
    CopyDithered = 24,
    // From YUV planes into colour, and from colour into packed 4:2:2 pixels: three planes, or luma and interleaved
    // chroma.
    ColourFromThreePlanes = 25,
    ColourFromLumaAndChroma = 26,
    PackedYuvFromThreePlanes = 27,
    PackedYuvFromLumaAndChroma = 28,
    // Resolves through the fragment masks, by sample and fragment count.
    ResolveTwoSamplesOfTwoFragments = 29,
    ResolveFourSamplesOfFourFragments = 30,
    ResolveEightSamplesOfEightFragments = 31,
    ResolveFourSamplesOfTwoFragments = 32,
    ResolveEightSamplesOfTwoFragments = 33,
    ResolveSixteenSamplesOfTwoFragments = 34,
    ResolveEightSamplesOfFourFragments = 35,
    ResolveSixteenSamplesOfFourFragments = 36,
    ResolveSixteenSamplesOfEightFragments = 37,
    // The draw of a 64-byte parameter block.
    LargeParameterBlock = 38,
    // One mipmap level from the level above: of a source one texel high, of a higher one, of a volume.
    DownsampleRow = 39,
    DownsamplePlane = 40,
    DownsampleVolume = 41,
    // The passes of the multi-pass operations; the ping-pong pass after the first has a program of its own.
    MultiPassFirst = 42,
    MultiPassPingPong = 43,
    MultiPassPingPongLater = 44,
    MultiPassShortMiddle = 45,
    MultiPassFinal = 46,
    MultiPassShortFinal = 47,
    FastClearPlaneToSurface = 48,
    // A surface-to-surface pass whose source has an even width and height, or not.
    SurfaceToSurfaceEven = 49,
    SurfaceToSurfaceOdd = 50,
    YuvConversion = 51,
    CombineCachedSurfaces = 52,
    // The passes of the multi-pass resolve; some have a form of their own for 4 samples.
    MultiPassResolveFirst = 53,
    MultiPassResolveSecondFourSamples = 54,
    MultiPassResolveSecond = 55,
    MultiPassResolveThird = 56,
    MultiPassResolveMomentsFourSamples = 57,
    MultiPassResolveMoments = 58,
    MultiPassResolveFinalFourSamples = 59,
    MultiPassResolveFinal = 60,
    // The coverage forms of the second and final passes: 4 samples, 8 samples, 8 samples of 4 fragments, and the
    // other counts.
    CoverageResolveSecondFourSamples = 61,
    CoverageResolveSecondEightSamples = 62,
    CoverageResolveFinalFourSamples = 63,
    CoverageResolveFinalEightSamples = 64,
    CoverageResolveSecondEightSamplesFourFragments = 65,
    CoverageResolveSecondOther = 66,
    CoverageResolveFinalEightSamplesFourFragments = 67,
    CoverageResolveFinalOther = 68,
    None = 69,
};

enum class ComputeProgramId : uint32_t {
    // Fills a buffer with a constant colour.
    Fill = 0,
    CopyElements = 1,
    // Rectangles between an image and a linear buffer, each way, and between two linear buffers.
    CopyImageToLinear = 2,
    CopyLinearToImage = 3,
    CopyLinearRect = 4,
    // A metadata plane copied as raw dwords.
    CopyDwords = 5,
    // Expands the fragments of a surface of 2, 4 or 8 samples in place.
    ExpandTwoFragments = 6,
    ExpandFourFragments = 7,
    ExpandEightFragments = 8,
    // The depth clears through the metadata: merged into each word, or stored over it.
    ClearDepthMetadata = 9,
    StoreDepthMetadata = 10,
    // A rectangle of an image into a linear buffer of packed words.
    CopyImageToPacked = 11,
    None = 12,
};

}  // namespace yub::iop
