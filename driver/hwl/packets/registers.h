#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "support/bits.h"

// Registers that the driver and the command processor both know by number.
namespace yub::packets {

// The registers of one register map: the first column serves the family-110 chips, the second the later ones.
struct RegisterMap {
    // The sizes of the rings from the export stage to the geometry stage and from there to its copy stage.
    uint32_t esGsRingSize;
    uint32_t gsVsRingSize;
    // The number and granularity of the off-chip tessellation buffers.
    uint32_t offchipParameters;
    // The tessellation-factor ring's size in dwords, and its base address shifted right by 8.
    uint32_t tessFactorSize;
    uint32_t tessFactorBase;
    // A copy of the border-colour palette's address shifted right by 8; the high bits follow in the next register on
    // the later chips.
    uint32_t paletteBase;
    // Written 0 before a stream-output flush; the flush event sets it to 1 when the flush is done.
    uint32_t streamOutFlush;
    // Selects the shader engine and array that later register writes reach.
    uint32_t graphicsIndex;
    // The internal operations' synchronisation sets it to 2.
    uint32_t syncRegister;
    uint32_t register10;
    // The trace register that a profiling client may set on every traced engine.
    uint32_t traceRegister;
    uint32_t register12;
};

constexpr RegisterMap kFirstRegisterMap = {0x2232, 0x2233, 0x226C, 0x2262, 0x226E, 0x2543,
                                           0x213F, 0x200B, 0x21FF, 0x2306, 0x30D9, 0x238B};
constexpr RegisterMap kSecondRegisterMap = {0xC240, 0xC241, 0xC24F, 0xC24E, 0xC250, 0xC380,
                                            0xC03F, 0xC200, 0xD808, 0xD9E0, 0xDCC0, 0xC343};
// Of the tessellation-factor ring's size register: the size in dwords.
constexpr BitField<0, 16> kTessFactorRingDwords{};
// The size registers of the two geometry rings count in units of 64 dwords (256 bytes).
constexpr uint32_t kGeometryRingUnitDwords = 64;

// Bit 0 reads 0 while the command processor has nothing in flight; the driver waits for that.
constexpr uint32_t kCpBusyRegister = 0x46C;
constexpr uint32_t kCpBusyBit = 1u << 0;

// The start sequence's configuration registers. On the family-110 chips it writes the mask of the units of each
// shader array, or instead reserves the lowest unit in one of the kUnitReservationCount reservation registers, two
// units to a register; it may clear kStartClearedConfig first. The later chips take the start sequence's options in
// kStartSequenceRegister, which the end sequence sets to 1.
constexpr uint32_t kArrayUnitMask = 0x243A;
// Of kArrayUnitMask: the units of the array, one bit each.
constexpr BitField<0, 16> kArrayUnits{};
constexpr uint32_t kUnitReservations = 0x24DB;
constexpr uint32_t kUnitReservationCount = 8;
constexpr uint32_t kStartClearedConfig = 0x2542;
constexpr uint32_t kStartSequenceRegister = 0x22FC;
// Two: the substitute modes 30 and 31 that an internal operation may ask for before its draws.
constexpr uint32_t kSubstituteModes = 0x2662;

// The compute registers that a dispatch reads, by their absolute dword offset in the shader register space.
// Three registers each: the first group on each axis.
constexpr uint32_t kComputeFirstGroup = 0x2E04;
// Three: the threads of a group along x, y and z, each in the low half of its word.
constexpr uint32_t kComputeThreadGroupSize = 0x2E07;
constexpr BitField<0, 16> kThreadsAlongAxis{};
// Two: the program's address shifted right by 8, then its bits 40 to 47.
constexpr uint32_t kComputeProgramAddress = 0x2E0C;
// Two: the resource word and the program word of the program (compiler/include/hw/program_words.h).
constexpr uint32_t kComputeProgramWords = 0x2E12;
// The most waves a dispatch may keep in flight, which the internal operations' compute defaults set.
constexpr uint32_t kComputeWaveLimit = 0x2E0B;
// What the built-in compute programs' register lists leave to the operation on the chips with the wide micro field,
// as they leave kComputeWaveLimit on the others.
constexpr uint32_t kComputeSkippedRegisterWide = 0x3348;
constexpr uint32_t kComputeResourceLimits = 0x2E15;
// The scratch ring word: how the scratch ring is divided among the waves.
constexpr uint32_t kComputeScratchRing = 0x2E18;
// Two, and two more on the later chips: masks that the start sequence fills with ones.
constexpr uint32_t kComputeStartMasks = 0x2E16;
constexpr uint32_t kLaterComputeStartMasks = 0x2E19;
constexpr uint32_t kComputeStartMaskAll = 0xFFFFFFFF;
// Written 0 by the start sequence on a restricted adapter.
constexpr uint32_t kComputeRestrictedWord = 0x2E14;
// The words that the program takes as user data, the first of kComputeUserDataCount.
constexpr uint32_t kComputeUserData = 0x2E40;
constexpr uint32_t kComputeUserDataCount = 16;

// Two: the border-colour palette's address shifted right by 8, then its bits 40 to 47; kFirstRegisterMap and
// kSecondRegisterMap keep a copy of it.
constexpr uint32_t kBorderPalette = 0xA020;

// Context registers that the viewport, scissor and stage images fill, by their absolute dword offset.
// Four: vertical clip, vertical discard, horizontal clip and horizontal discard adjustment.
constexpr uint32_t kGuardBand = 0xA2FA;
// Two: the rates that the hardware divides the instance id by for the vertex stage's second and third inputs.
constexpr uint32_t kInstanceStepRates = 0xA2A8;
// How the graphics scratch ring is divided among the waves.
constexpr uint32_t kGraphicsScratchRing = 0xA1BA;

// The primitive type of the draws that follow, in the configuration space of the family-110 chips and in the user
// configuration space of the later ones.
constexpr uint32_t kFirstPrimitiveTypeRegister = 0x2256;
constexpr uint32_t kSecondPrimitiveTypeRegister = 0xC242;
enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 6,
    Patch = 9,
    LineListAdjacency = 10,
    LineStripAdjacency = 11,
    TriangleListAdjacency = 12,
    TriangleStripAdjacency = 13,
    // Three vertices a rectangle: its top-left, top-right and bottom-left corners.
    RectangleList = 17,
};
constexpr BitField<0, 6> kPrimitiveTypeField{};

// The graphics context registers, by their absolute dword offset.

// Which stages besides the vertex and pixel stages run: 0 for none. A tessellated draw runs the local and hull
// stages, and the domain program as the export stage when a geometry stage follows, else as the vertex stage. A draw
// through the geometry stage runs its vertex shader (or domain program) on the export stage and the geometry stage's
// copy program on the vertex stage.
constexpr uint32_t kStageEnables = 0xA2D5;
constexpr BitFlag<0> kLocalStageEnable{};
constexpr BitFlag<2> kHullStageEnable{};
constexpr BitField<3, 2> kExportStageSource{};
constexpr BitFlag<5> kGeometryStageEnable{};
constexpr BitField<6, 2> kVertexStageSource{};
// What the export stage runs: nothing, the domain program or the vertex program.
enum class ExportStageSource : uint32_t { Off = 0, Domain = 1, Vertex = 2 };
// What the vertex stage runs: the vertex program, the domain program or the geometry stage's copy program.
enum class VertexStageSource : uint32_t { Vertex = 0, Domain = 1, Copy = 2 };
// Set when a tessellated draw keeps its patches in memory off the chip.
constexpr BitFlag<8> kOffChipPatches{};
// The stages that each pipeline shape runs; the bits from kOffChipPatches on are not among them.
constexpr uint32_t kStageBits = 0xFF;
constexpr uint32_t kStagesWithGeometry = kExportStageSource(ToUnderlying(ExportStageSource::Vertex)) |
                                         kGeometryStageEnable(true) |
                                         kVertexStageSource(ToUnderlying(VertexStageSource::Copy));
constexpr uint32_t kStagesTessellated =
    kLocalStageEnable(true) | kHullStageEnable(true) | kVertexStageSource(ToUnderlying(VertexStageSource::Domain));
constexpr uint32_t kStagesTessellatedWithGeometry =
    kLocalStageEnable(true) | kHullStageEnable(true) | kExportStageSource(ToUnderlying(ExportStageSource::Domain)) |
    kGeometryStageEnable(true) | kVertexStageSource(ToUnderlying(VertexStageSource::Copy));
// The tessellation configuration: the patches of a group, the control points of a patch in and out.
constexpr uint32_t kTessellationConfig = 0xA2D6;
constexpr BitField<0, 8> kGroupPatches{};
constexpr BitField<8, 6> kPatchInputPoints{};
constexpr BitField<14, 6> kPatchOutputPoints{};
// The tessellator's word (kTessDomain and its neighbours), and the greatest and the least of its factors, as floats.
constexpr uint32_t kTessellationParameters = 0xA2DB;
constexpr uint32_t kTessFactorMax = 0xA286;
constexpr uint32_t kTessFactorMin = 0xA287;

// The geometry stage: the most vertices that a primitive emits, the primitive type of its streams (bits 0-5 for stream
// 0, then kSecondStreamPrimitive and on), and whether it runs instanced and how many times.
constexpr uint32_t kGeometryMaxVertices = 0xA2CE;
constexpr uint32_t kGeometryOutputPrimitive = 0xA29B;
constexpr BitField<0, 6> kFirstStreamPrimitive{};
constexpr BitField<8, 6> kSecondStreamPrimitive{};
constexpr BitField<16, 6> kThirdStreamPrimitive{};
constexpr BitField<22, 6> kFourthStreamPrimitive{};
enum class GeometryOutputPrimitive : uint32_t { Points = 0, LineStrip = 1, TriangleStrip = 2 };
constexpr uint32_t kGeometryInstances = 0xA2E4;
constexpr BitFlag<0> kGeometryInstancing{};
constexpr BitField<2, 7> kGeometryInstanceCount{};
// Two: the dwords of a vertex in the export ring, and of a primitive in the geometry ring.
constexpr uint32_t kRingItemSizes = 0xA2AB;
constexpr BitField<0, 15> kRingItemSize{};
constexpr uint32_t kPrimitiveRestartEnable = 0xA2A5;
constexpr uint32_t kPrimitiveRestartIndex = 0xA103;

// Six words for each viewport: x scale, x offset, y scale, y offset, z scale, z offset, as floats.
constexpr uint32_t kViewportTransforms = 0xA10F;
constexpr uint32_t kViewportTransformWords = 6;
// Which of the six words of the viewport transform apply, one bit each in their order: the positions of the draws
// that set none of them are already in pixels.
constexpr uint32_t kViewportTransformControl = 0xA206;
constexpr BitField<0, 6> kViewportWordEnables{};
// What the default contexts of the start sequence and of the pipelines write: all six words, and bit 10, known by
// value alone.
constexpr uint32_t kViewportTransformControlDefault = kViewportWordEnables.kMask | 1u << 10;
// Two for each viewport: the least and the greatest depth, as floats.
constexpr uint32_t kViewportDepthRanges = 0xA0B4;
// Two for each viewport, as kScissorLeft and kScissorTop give them: the top-left corner, and the bottom-right one
// past the rectangle.
constexpr uint32_t kViewportScissors = 0xA094;
// The same pair, for all of the targets, and one more for the screen.
constexpr uint32_t kGenericScissor = 0xA090;
constexpr uint32_t kScreenScissor = 0xA00C;
constexpr BitField<0, 15> kScissorLeft{};
constexpr BitField<16, 15> kScissorTop{};
// Of the top-left word: set in every scissor that the driver writes.
constexpr BitFlag<31> kScissorAlwaysSet{};
// The largest extent that the chip draws, and the bottom-right corner that bounds nothing.
constexpr uint32_t kScissorLargest = 16384;
constexpr uint32_t kScissorUnbounded = kScissorLeft(kScissorLargest) | kScissorTop(kScissorLargest);

// The fields of the tessellation-parameter word: the domain, the partitioning and the output topology of the
// patches, the waves of the domain stage that hold patches on the chip, and how the patches are spread.
constexpr BitField<0, 2> kTessDomain{};
constexpr BitField<2, 3> kTessPartitioning{};
constexpr BitField<5, 3> kTessTopology{};
constexpr BitField<10, 4> kTessDomainWaves{};
constexpr BitField<17, 2> kTessDistribution{};

// The rasteriser's clip word (kDepthClipOff, kRasteriserDiscard) and its primitive mode word (kCullFront and its
// neighbours).
constexpr uint32_t kClipperControl = 0xA204;
constexpr uint32_t kPrimitiveMode = 0xA205;
// Both are set when depth clipping is off.
constexpr BitField<26, 2> kDepthClipOff{};
constexpr BitFlag<22> kRasteriserDiscard{};
// Set while the last stage before the rasteriser writes the viewport index, unless a geometry stage writes it and
// the pixel stage reads it.
constexpr BitFlag<25> kVertexViewportIndex{};
constexpr BitFlag<0> kCullFront{};
constexpr BitFlag<1> kCullBack{};
constexpr BitFlag<2> kFrontIsClockwise{};
// The fills of front-facing and back-facing polygons, which the rasteriser follows while kFillModeEnable is set.
constexpr BitFlag<3> kFillModeEnable{};
constexpr BitField<5, 3> kFrontFill{};
constexpr BitField<8, 3> kBackFill{};
// The low bits of the primitive mode that a rasteriser description rewrites: the fields from kCullFront to kBackFill.
constexpr BitField<0, 11> kPrimitiveModeFromDesc{};
enum class PolygonFill : uint32_t { Wireframe = 1, Solid = 2 };
// Bits of the primitive mode and clip words that the rasteriser states always carry, known by value alone; the
// pipeline's clip word carries one more.
constexpr uint32_t kPrimitiveModeFixed = 0x00201800;
constexpr uint32_t kClipperControlFixed = 0x00080000;
constexpr uint32_t kPipelineClipperControlFixed = 0x01080000;

// The size of a point whose vertex carries none and the range that a vertex's own size is clamped into, and the
// width of a line (of kPointAndLine): each as half the size, in sixteenths of a pixel.
constexpr uint32_t kPointSize = 0xA280;
constexpr BitField<0, 16> kPointHalfHeight{};
constexpr BitField<16, 16> kPointHalfWidth{};
constexpr uint32_t kPointSizeLimits = 0xA281;
constexpr BitField<0, 16> kPointMinHalfSize{};
constexpr BitField<16, 16> kPointMaxHalfSize{};
// The default contexts' points: one pixel a side, and clamped to it.
constexpr uint32_t kOnePixelHalfSize = 8;
constexpr uint32_t kDefaultPointSize = kPointHalfHeight(kOnePixelHalfSize) | kPointHalfWidth(kOnePixelHalfSize);
constexpr uint32_t kDefaultPointSizeLimits =
    kPointMinHalfSize(kOnePixelHalfSize) | kPointMaxHalfSize(kOnePixelHalfSize);
constexpr BitField<0, 16> kLineHalfWidth{};

// The fields of a pixel input control (kPixelInputControl): the parameter slot of the stage before that the input
// reads; kNoParameter and above read the default value.
constexpr BitField<0, 6> kInputParameter{};
constexpr uint32_t kNoParameter = 32;
// Of sc::InputDefault.
constexpr BitField<8, 2> kInputDefault{};
constexpr BitFlag<10> kInputFlat{};

// The colour targets: kColourTargetCount groups of registers, kColourTargetStride apart. The pixel stage's colour
// exports go to the targets whose export format (four bits each in kPixelColourExportFormat) is not None, in order.
constexpr uint32_t kColourTargetCount = 8;
constexpr uint32_t kColourTargetStride = 15;
struct ColourTargetRegisters {
    uint32_t base;        // The address shifted right by 8.
    uint32_t pitch;       // kTargetPitchTilesLessOne.
    uint32_t slice;       // kTargetSliceTilesLessOne.
    uint32_t view;        // kTargetFirstSlice, kTargetLastSlice.
    uint32_t info;        // kTargetFormat and its neighbours; 0 for no target.
    uint32_t attributes;  // kTargetTilingIndex.
};
constexpr ColourTargetRegisters kColourTarget0 = {0xA318, 0xA319, 0xA31A, 0xA31B, 0xA31C, 0xA31D};
// A tile is 8 elements wide and a slice tile 64 elements.
constexpr uint32_t kTargetPitchTileElements = 8;
constexpr uint32_t kTargetSliceTileElements = 64;
constexpr BitField<0, 11> kTargetPitchTilesLessOne{};
constexpr BitField<0, 22> kTargetSliceTilesLessOne{};
constexpr BitField<0, 11> kTargetFirstSlice{};
constexpr BitField<13, 11> kTargetLastSlice{};
// Of a buffer target's view word: the low byte of the buffer's offset, which its base cannot give.
constexpr BitField<0, 8> kTargetBufferOffset{};
// Of the depth target's view word: the depth and the stencil are read only.
constexpr BitField<24, 2> kDepthReadOnlyFlags{};
// The colour format is a data format of compiler/include/hw/data_format.h; the number type that of an image, but
// for kTargetSrgb.
constexpr BitField<2, 5> kTargetFormat{};
constexpr BitField<8, 3> kTargetNumberType{};
constexpr uint32_t kTargetSrgb = 6;
// How the channels lie in the element, a ColorSwap.
constexpr BitField<11, 2> kTargetSwap{};
// The two blend-optimisation codes that a list refreshes from its pipeline: the target's nibble of the first eight,
// and its nibble of the second eight.
constexpr BitField<20, 3> kTargetBlendOptimisationFirst{};
constexpr BitField<23, 3> kTargetBlendOptimisationSecond{};
// Where the stored channels go, for four channels stored as RGBA, BGRA, ABGR and ARGB. Formats of fewer channels
// take the code of the first pattern their channels match (a lone alpha channel is the last).
enum ColorSwap : uint32_t {
    kSwapStandard = 0,
    kSwapAlternate = 1,
    kSwapStandardReversed = 2,
    kSwapAlternateReversed = 3,
};
constexpr BitField<0, 5> kTargetTilingIndex{};
// Log2 of the samples that each pixel of the target stores.
constexpr BitField<15, 2> kTargetFragmentsLog2{};
// Of the attributes: log2 of the samples of each pixel; the format stores no alpha, which reads as one.
constexpr BitField<12, 3> kTargetSamplesLog2{};
constexpr BitFlag<17> kTargetOpaqueAlpha{};
// Of the info word: set beside kTargetFastClear while the resource's metadata is enabled.
constexpr BitFlag<19> kTargetColourMaskEnabled{};
// Of the info word: the target has no tiling index and lies linearly; its format and number type blend in the
// normalised form; they do not blend; the number type's own flag.
constexpr BitFlag<7> kTargetLinear{};
constexpr BitFlag<15> kTargetNormalizedBlend{};
constexpr BitFlag<16> kTargetNoBlend{};
constexpr BitFlag<18> kTargetNumberTypeFlag{};
// The colour metadata of a target, beside its other registers: the colour mask's address shifted right by 8, and the
// two words of the packed clear value that its cleared blocks read as.
constexpr uint32_t kTargetColourMaskBase = 0xA31F;
constexpr uint32_t kTargetClearWords = 0xA323;
// Beside them too: the compression control word, the colour mask's slice word after its address, the fragment
// masks' address and slice word, and the compression metadata's address.
constexpr uint32_t kTargetCompressionControl = 0xA31E;
// Of the compression control word: a code of the samples' bytes; a copy of it that stands while the compression
// metadata is not in use; set while it is in use. The bits outside kCompressionControlKept are cleared.
constexpr BitField<2, 2> kCompressionSampleCode{};
constexpr BitField<5, 2> kCompressionIdleSampleCode{};
constexpr BitFlag<9> kCompressionInUse{};
constexpr uint32_t kCompressionControlKept = 0xFFFC027F;
constexpr uint32_t kTargetFragmentMask = 0xA321;
constexpr uint32_t kTargetCompressionBase = 0xA325;
// Of the info word: the colour mask is in force, so blocks may read as cleared; the compression metadata is in force.
constexpr BitFlag<13> kTargetFastClear{};
constexpr BitFlag<28> kTargetCompression{};
// Of the info word: the endian mode of the target's memory; the samples are kept compressed through the fragment
// mask; the fragment mask is in use.
constexpr BitField<0, 2> kTargetEndian{};
constexpr BitFlag<14> kTargetFragmentCompression{};
constexpr BitFlag<27> kTargetFragmentMaskInUse{};
// Of the info word on the chips with the packet filler, in place of kTargetColourMaskEnabled: the colour mask is off,
// enabled, or in use.
constexpr BitField<29, 2> kTargetColourMaskState{};
enum class ColourMaskState : uint32_t { Off = 0, Enabled = 1, InUse = 2 };
// Of the attributes: the fragment mask's tiling index and a two-bit code of its tiling; of the pitch word, the fragment
// mask's pitch like kTargetPitchTilesLessOne (beside the slice fields of the view word it would overwrite the last).
constexpr BitField<5, 5> kTargetMaskTilingIndex{};
constexpr BitField<10, 2> kTargetMaskTileCode{};
constexpr BitField<20, 11> kTargetMaskPitchTilesLessOne{};
// The colour mask's slice word and the fragment mask's.
constexpr BitField<0, 14> kColourMaskSliceField{};
constexpr BitField<0, 22> kFragmentMaskSliceField{};

// Four bits for each colour target: the channels that are written.
constexpr uint32_t kColourWriteMask = 0xA08E;
// Colour target `target`'s four bits of kColourWriteMask, kColourChannelMask and kPixelColourExportFormat; of the
// channel masks, the alpha channel's bit.
constexpr uint32_t kTargetNibbleBits = 4;
constexpr uint32_t TargetNibble(uint32_t word, uint32_t target) {
    return word >> (kTargetNibbleBits * target) & LowMask(kTargetNibbleBits);
}
constexpr uint32_t AtTargetNibble(uint32_t value, uint32_t target) {
    return (value & LowMask(kTargetNibbleBits)) << (kTargetNibbleBits * target);
}
constexpr uint32_t kAlphaChannelBit = 1u << 3;
constexpr uint32_t kAllTargetChannels = LowMask(kTargetNibbleBits);
constexpr uint32_t kColourChannelBits = kAllTargetChannels & ~kAlphaChannelBit;
// The word with target 1's four bits replaced by target 0's, as for a dual-source blend, whose two outputs leave
// through the first target.
constexpr uint32_t WithFirstTargetMirrored(uint32_t word) {
    return (word & ~AtTargetNibble(kAllTargetChannels, 1)) | AtTargetNibble(TargetNibble(word, 0), 1);
}
// kColourMode, kColourRop3.
constexpr uint32_t kColourControl = 0xA202;
constexpr BitField<4, 3> kColourMode{};
constexpr BitField<16, 8> kColourRop3{};
// Of the colour control: the internal operations convert to sRGB as they write the first target.
constexpr BitFlag<3> kColourSrgbConversion{};
// A resolve draw writes the mean of the samples of colour target 0 into colour target 1 wherever it covers.
// The expansions draw without colour: ExpandClears writes the clear value into the cleared blocks of the targets'
// colour masks, ExpandCompressed brings compressed blocks back into memory, ExpandFragments rewrites the samples of
// a multi-sampled target from its fragment mask.
enum class ColourMode : uint32_t {
    Disabled = 0,
    Normal = 1,
    ExpandClears = 2,
    Resolve = 3,
    ExpandFragments = 5,
    ExpandCompressed = 6
};
constexpr uint32_t kRop3Copy = 0xCC;

// One for each colour target.
constexpr uint32_t kBlendControls = 0xA1E0;
constexpr BitField<0, 5> kBlendColourSource{};
constexpr BitField<5, 3> kBlendColourOperation{};
constexpr BitField<8, 5> kBlendColourDestination{};
constexpr BitField<16, 5> kBlendAlphaSource{};
constexpr BitField<21, 3> kBlendAlphaOperation{};
constexpr BitField<24, 5> kBlendAlphaDestination{};
constexpr BitFlag<30> kBlendEnable{};
// A second colour source blends through the second target's control, which is enabled with it.
constexpr uint32_t kDualSourceBlendTarget = 1;
// Set on every target: the alpha channel blends by its own fields.
constexpr BitFlag<29> kBlendSeparateAlpha{};
enum class BlendFactor : uint32_t {
    Zero = 0,
    One = 1,
    SourceColour = 2,
    OneMinusSourceColour = 3,
    SourceAlpha = 4,
    OneMinusSourceAlpha = 5,
    DestinationAlpha = 6,
    OneMinusDestinationAlpha = 7,
    DestinationColour = 8,
    OneMinusDestinationColour = 9,
    SourceAlphaSaturated = 10,
    ConstantColour = 13,
    OneMinusConstantColour = 14,
    SecondSourceColour = 15,
    OneMinusSecondSourceColour = 16,
    SecondSourceAlpha = 17,
    OneMinusSecondSourceAlpha = 18,
};
enum class BlendOperation : uint32_t { Add = 0, Subtract = 1, Minimum = 2, Maximum = 3, ReverseSubtract = 4 };

// The runtime numbers its blend factors from 1 to 19 and leaves 12 and 13 unused; the hardware counts from 0 in the
// same order, and whatever names no factor takes code 0.
constexpr uint32_t BlendFactorOf(uint32_t runtimeFactor) {
    constexpr uint32_t kLastRuntimeFactor = 19;
    constexpr uint32_t kFirstUnused = 12, kLastUnused = 13;
    const bool named = runtimeFactor != 0 && runtimeFactor <= kLastRuntimeFactor &&
                       (runtimeFactor < kFirstUnused || runtimeFactor > kLastUnused);
    return named ? runtimeFactor - 1 : 0;
}
// The runtime's blend operations 1 to 5; any other number adds.
constexpr uint32_t BlendOperationOf(uint32_t runtimeOp) {
    using enum BlendOperation;
    constexpr BlendOperation kOperations[] = {Add, Add, Subtract, ReverseSubtract, Minimum, Maximum};
    return ToUnderlying(runtimeOp < std::size(kOperations) ? kOperations[runtimeOp] : Add);
}
// The minimum and the maximum read no factors: theirs are written as one.
constexpr bool IgnoresFactors(uint32_t operation) {
    return operation == ToUnderlying(BlendOperation::Minimum) || operation == ToUnderlying(BlendOperation::Maximum);
}
// One target's blend in the runtime's numbers, and the blend control that it makes.
struct RuntimeBlend {
    bool enable = false;
    uint32_t colourOp = 0;
    uint32_t alphaOp = 0;
    uint32_t sourceColour = 0;
    uint32_t destinationColour = 0;
    uint32_t sourceAlpha = 0;
    uint32_t destinationAlpha = 0;
};
constexpr uint32_t BlendControlOf(const RuntimeBlend& blend) {
    const uint32_t colourOp = BlendOperationOf(blend.colourOp);
    const uint32_t alphaOp = BlendOperationOf(blend.alphaOp);
    const auto factor = [](uint32_t operation, uint32_t runtimeFactor) {
        return IgnoresFactors(operation) ? ToUnderlying(BlendFactor::One) : BlendFactorOf(runtimeFactor);
    };
    return kBlendEnable(blend.enable) | kBlendSeparateAlpha(true) | kBlendColourOperation(colourOp) |
           kBlendAlphaOperation(alphaOp) | kBlendColourSource(factor(colourOp, blend.sourceColour)) |
           kBlendColourDestination(factor(colourOp, blend.destinationColour)) |
           kBlendAlphaSource(factor(alphaOp, blend.sourceAlpha)) |
           kBlendAlphaDestination(factor(alphaOp, blend.destinationAlpha));
}

// The depth and stencil tests: kStencilTest, kDepthTest, kDepthWrite, kDepthFunction.
constexpr uint32_t kDepthControl = 0xA200;
constexpr BitFlag<0> kStencilTest{};
constexpr BitFlag<1> kDepthTest{};
constexpr BitFlag<2> kDepthWrite{};
constexpr BitField<4, 3> kDepthFunction{};
// The stencil comparisons of front-facing and back-facing primitives.
constexpr BitField<8, 3> kFrontStencilFunction{};
constexpr BitField<20, 3> kBackStencilFunction{};
enum class CompareFunction : uint32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7
};

// The stencil operations, a nibble each: of the front face when the stencil test fails, when both tests pass and
// when the depth test fails, then the same three of the back face.
constexpr uint32_t kStencilControl = 0xA10B;
constexpr BitField<0, 4> kFrontStencilFail{};
constexpr BitField<4, 4> kFrontStencilPass{};
constexpr BitField<8, 4> kFrontStencilDepthFail{};
constexpr BitField<12, 4> kBackStencilFail{};
constexpr BitField<16, 4> kBackStencilPass{};
constexpr BitField<20, 4> kBackStencilDepthFail{};
enum class StencilOperation : uint32_t {
    Keep = 0,
    Zero = 1,
    Replace = 3,
    IncrementClamp = 5,
    DecrementClamp = 6,
    Invert = 7,
    IncrementWrap = 8,
    DecrementWrap = 9,
};
// The runtime's stencil operations 1 to 8; any other number keeps the value.
constexpr uint32_t StencilOperationOf(uint32_t runtimeOp) {
    using enum StencilOperation;
    constexpr StencilOperation kOperations[] = {Keep,           Keep,   Zero,          Replace,      IncrementClamp,
                                                DecrementClamp, Invert, IncrementWrap, DecrementWrap};
    return ToUnderlying(runtimeOp < std::size(kOperations) ? kOperations[runtimeOp] : Keep);
}
// The stencil words of the front and the back face: the reference, the masks that the comparison reads through and
// that the writes go through, and the step that the increments and decrements take.
constexpr uint32_t kFrontStencilWord = 0xA10C;
constexpr uint32_t kBackStencilWord = 0xA10D;
constexpr BitField<0, 8> kStencilReference{};
constexpr BitField<8, 8> kStencilReadMask{};
constexpr BitField<16, 8> kStencilWriteMask{};
constexpr BitField<24, 8> kStencilStep{};
// Both masks at once, the read mask lowest, as a depth-stencil state holds them.
constexpr BitField<8, 16> kStencilMasks{};
// Every bit of a stencil value: the masks that read and write all of it, and a byte of a stencil result.
constexpr uint32_t kStencilAllBits = kStencilReference.kMax;

// The depth target.
struct DepthTargetRegisters {
    uint32_t depthInfo;
    uint32_t zInfo;  // kDepthFormat, kDepthTilingIndex.
    uint32_t stencilInfo;
    uint32_t zReadBase;  // Addresses shifted right by 8.
    uint32_t stencilReadBase;
    uint32_t zWriteBase;
    uint32_t stencilWriteBase;
    uint32_t size;   // kDepthPitchTilesLessOne, kDepthHeightTilesLessOne.
    uint32_t slice;  // kTargetSliceTilesLessOne.
    uint32_t view;   // kTargetFirstSlice, kTargetLastSlice.
};
constexpr DepthTargetRegisters kDepthTarget = {0xA00F, 0xA010, 0xA011, 0xA012, 0xA013,
                                               0xA014, 0xA015, 0xA016, 0xA017, 0xA002};
constexpr BitField<0, 2> kDepthFormat{};
// Of the z info: the sample-count code of the surface.
constexpr BitField<2, 2> kDepthSampleCode{};
// A 24-bit depth takes the low three bytes of a 32-bit element.
enum class DepthFormat : uint32_t { Invalid = 0, Unorm16 = 1, Unorm24 = 2, Float32 = 3 };
// Of the stencil info: the target keeps an 8-bit stencil for each element.
constexpr BitFlag<0> kStencilFormat{};
constexpr BitField<20, 3> kDepthTilingIndex{};
// Of the z info: bit 0 of the chip's depth-info option.
constexpr BitField<28, 1> kDepthChipOption{};
// Families after the first have no tiling index in the z info: the depth info holds the array mode and the codes of
// the tiling's pipe config, bank width, bank height, macro-tile aspect and banks, and the z info and the stencil info
// the codes of their tile splits.
constexpr BitField<4, 4> kDepthArrayMode{};
constexpr BitField<8, 5> kDepthPipeConfigCode{};
constexpr BitField<13, 2> kDepthBankWidthCode{};
constexpr BitField<15, 2> kDepthBankHeightCode{};
constexpr BitField<17, 2> kDepthMacroAspectCode{};
constexpr BitField<19, 2> kDepthBanksCode{};
constexpr BitField<13, 3> kDepthTileSplitCode{};
constexpr BitField<0, 11> kDepthPitchTilesLessOne{};
constexpr BitField<11, 11> kDepthHeightTilesLessOne{};
// Of the z info: the depth unit keeps the surface's depth metadata (driver/memory/address/depth_metadata.h) at the
// hierarchical-depth base; of the stencil info: that metadata has no stencil states.
constexpr BitFlag<29> kDepthMetadataEnable{};
constexpr BitFlag<29> kNoStencilMetadata{};
// Of the z info and of the stencil info: set as the depth metadata's kind has its stencil in the depth tiles, and
// clear without metadata. Of the z info: set in every depth view of the hardware layer, and by the internal
// operations from the depth metadata's flags.
constexpr BitFlag<27> kInfoTileStencil{};
constexpr BitFlag<31> kZInfoMetadataFlag{};
// Of the z info: the planes that the depth metadata compresses. Of the z info and of the stencil info: the clear
// value is neither of the plain ones (depth 0 or 1, stencil 0).
constexpr BitField<23, 4> kZInfoMetadataPlanes{};
constexpr BitFlag<30> kInfoOtherClearValue{};
// Of the depth info on the wide chips: the swizzle of the surface's tiles.
constexpr BitField<0, 4> kDepthTileSwizzle{};
constexpr uint32_t kHiZBase = 0xA005;  // Shifted right by 8.
// Of the hierarchical-depth surface word of a depth view with metadata: the level's own flag of the layout; the
// metadata's summary, set in every view of the hardware layer; a field that such a view clears; set while the
// level's metadata is usable.
constexpr BitFlag<0> kHiZLevelFlag{};
constexpr BitFlag<1> kHiZSummary{};
constexpr BitField<2, 15> kHiZClearedField{};
constexpr BitFlag<17> kHiZUsable{};
// Of the same word, as the internal operations fill kHiZClearedField: the preload's own flag, the preload is on, and
// the size class of the preload.
constexpr BitFlag<2> kHiZPreloadFlag{};
constexpr BitFlag<3> kHiZPreload{};
constexpr BitField<4, 12> kHiZPreloadSize{};
// The preload window, in 64-pixel units: where it starts and where it ends.
constexpr BitField<0, 8> kPreloadStartX{};
constexpr BitField<8, 8> kPreloadStartY{};
constexpr BitField<16, 8> kPreloadEndX{};
constexpr BitField<24, 8> kPreloadEndY{};
// The depth metadata's control word, from the metadata's flags, and the window of the metadata that the depth unit
// preloads; both are 0 for a target without metadata.
constexpr uint32_t kDepthMetadataControl = 0xA2AF;
constexpr uint32_t kDepthMetadataPreload = 0xA2B2;
// Two: the least and the greatest depth of the depth-bounds test.
constexpr uint32_t kDepthBounds = 0xA008;
// The clear values of the bound depth target, which the blocks that a clear left in the metadata read as.
constexpr uint32_t kStencilClearValue = 0xA00A;
constexpr BitField<0, 8> kStencilClearValueField{};
constexpr uint32_t kDepthClearValue = 0xA00B;
// The render control: with kDepthExpand the draws write nothing but the values of the metadata blocks that they
// cover into the surface, and leave those blocks held by the surface.
constexpr uint32_t kRenderControl = 0xA000;
constexpr BitFlag<0> kDepthExpand{};
// Of the render control, named after the internal operations' depth passes that set them: a stencil clear with
// metadata; a depth copy of the depth and of the stencil; a resummarising; a decompression that writes the stencil
// and the depth. Every depth copy sets kSetByDepthCopy and clears kClearedByDepthCopy.
constexpr BitFlag<1> kMetadataStencilClear{};
constexpr BitFlag<2> kCopyDepth{};
constexpr BitFlag<3> kCopyStencil{};
constexpr BitFlag<4> kResummarize{};
constexpr BitFlag<5> kDecompressStencil{};
constexpr BitFlag<6> kDecompressDepth{};
constexpr BitFlag<7> kSetByDepthCopy{};
constexpr BitField<8, 4> kClearedByDepthCopy{};
// Cleared by a depth view whose hierarchical depth is in use, and set by nothing.
constexpr BitFlag<12> kClearedByHierarchicalDepth{};

// The registers that the internal operations' draw passes write beside the ones above.
// Two: the depth override words, whose fields are named after the passes that set them.
constexpr uint32_t kDepthOverride = 0xA003;
// Of the first word: what the depth unit does with the depth metadata and with the stencil metadata's two parts; a
// depth target of the internal operations leaves each to the unit or keeps it off.
constexpr BitField<0, 2> kOverrideDepthMetadata{};
constexpr BitField<2, 2> kOverrideStencilMetadata{};
constexpr BitField<4, 2> kOverrideSecondStencilMetadata{};
constexpr uint32_t kMetadataOverrideNone = 0;
constexpr uint32_t kMetadataOverrideOff = 2;
constexpr BitField<7, 3> kOverrideClearedByStencilTest{};
constexpr BitFlag<9> kOverrideResummarize{};
constexpr BitFlag<26> kOverrideResummarizeAlways{};
constexpr BitField<27, 5> kOverrideSecondSurface{};
// The resummarising copies the depth surface's compression flags into these.
constexpr BitFlag<29> kOverrideDepthCompressed{};
constexpr BitFlag<30> kOverrideStencilCompressed{};
// Of the second word: the clear changes the depth or the stencil value that the metadata stored; a decompression of
// more than two samples.
constexpr BitFlag<5> kOverrideDepthClearChanged{};
constexpr BitFlag<6> kOverrideStencilClearChanged{};
constexpr BitFlag<8> kOverrideManySamples{};
// Also of the second word: set by a depth view on the chips whose sample control option is 1.
constexpr BitFlag<7> kOverrideSampleControlOption{};
// The clip rule that the clip rectangles pass pixels by, and two for each of the four clip rectangles: the top-left
// corner and the bottom-right one.
constexpr uint32_t kClipRule = 0xA083;
// The rule that passes every pixel, inside the rectangles or not.
constexpr uint32_t kNoClipRule = 0xFFFF;
// Of the clip rule word: the rule, a bit for each combination of the rectangles that a pixel lies in.
constexpr BitField<0, 16> kClipRuleField{};
constexpr uint32_t kClipRectangles = 0xA084;
// Four: the blend constant's channels, as floats; the chips with the packet filler take a fifth word after them.
constexpr uint32_t kBlendConstant = 0xA105;
constexpr uint32_t kBlendConstantNext = kBlendConstant + 4;
// What the start sequence and the default contexts give that fifth word.
constexpr uint32_t kBlendConstantNextDefault = 18;
// Two, of the front and the back face: the stencil words of the depth metadata. The depth state from a record's
// block fills the fields from its words and bytes.
constexpr uint32_t kStencilResults = 0xA2B0;
constexpr BitField<0, 3> kStencilResultLow{};
constexpr BitField<4, 8> kStencilResultFirstByte{};
constexpr BitField<12, 8> kStencilResultSecondByte{};
constexpr BitFlag<24> kStencilResultFlag{};
// Of the depth control: the two-sided stencil bit, which the depth passes clear.
constexpr BitFlag<7> kTwoSidedStencil{};
// Also of the depth control: the depth-bounds test.
constexpr BitFlag<3> kDepthBoundsTest{};
// The raster configuration and, on the wide chips, its second word.
constexpr uint32_t kRasterConfig = 0xA0D4;
constexpr uint32_t kSecondRasterConfig = 0xA0D5;
// The multisample words: the raster's multisample control and the mode control after it, the sample
// configuration, four words of the sample locations of each pixel and two of the centroid order.
constexpr uint32_t kRasterMultisample = 0xA292;
// Of the raster's multisample control: multisampled rasterisation, and a bit always set, known by value alone.
constexpr BitFlag<0> kRasterMultisampled{};
constexpr uint32_t kRasterMultisampleFixed = 1u << 1;
constexpr uint32_t kModeControl = 0xA293;
constexpr uint32_t kSampleConfig = 0xA2F8;
// Of the sample configuration: log2 of the samples, the greatest distance of a sample from the pixel's centre, and
// log2 of the samples that the pixel stage sees.
constexpr BitField<0, 3> kSampleConfigLog2{};
constexpr BitField<13, 4> kSampleConfigDistance{};
constexpr BitField<20, 3> kSampleConfigExposed{};
// A sample's location in the words of a pixel's locations: a byte each, four to a word, the first lowest; in its byte
// the x and then the y offset from the pixel's centre, each a signed four-bit value.
constexpr BitField<0, 4> kSampleLocationX{};
constexpr BitField<4, 4> kSampleLocationY{};
constexpr uint32_t kSampleLocationBits = 8;
constexpr uint32_t kSampleLocationsPerWord = 4;
constexpr uint32_t SampleLocation(int32_t x, int32_t y) {
    return kSampleLocationX(static_cast<uint32_t>(x)) | kSampleLocationY(static_cast<uint32_t>(y));
}
// The device's default sample configuration, known by value alone.
constexpr uint32_t kSampleConfigDefault = 0x170000;
// Of the mode control: cleared with a reduced raster configuration; set for a multisampled draw.
constexpr BitFlag<3> kModeControlFullRaster{};
constexpr BitFlag<16> kModeControlMultisample{};
// Of the mode control that the device writes: a code of the chip's pipe count, the flag that lets the pixel stage's
// export be dropped, and a field that the chip's settings fill. The pipe code is kModeControlManyPipesCode on chips of
// kModeControlFewestManyPipes pipes or more, kModeControlFewPipesCode on the others.
constexpr BitField<4, 3> kModeControlPipeCode{};
constexpr BitFlag<27> kModeControlExportFlag{};
constexpr BitField<28, 3> kModeControlSettingField{};
constexpr uint32_t kModeControlFewestManyPipes = 4;
constexpr uint32_t kModeControlManyPipesCode = 3;
constexpr uint32_t kModeControlFewPipesCode = 2;
// The device's mode control before the chip fills those fields, known by value alone.
constexpr uint32_t kModeControlDeviceDefault = 0x602018C;
// The internal operations' mode control before a pass changes it, known by value alone (kModeControlFullRaster set,
// kModeControlMultisample clear).
constexpr uint32_t kModeControlOperationDefault = 0x060201B8;
// The graphics pipelines' mode control, known by value alone (kModeControlFullRaster set); a pixel shader that runs
// once for each sample adds kModeControlMultisample.
constexpr uint32_t kModeControlPipelineDefault = 0x060201AC;
constexpr uint32_t kSampleLocations = 0xA2FE;
constexpr uint32_t kCentroidOrder = 0xA2F5;
// The two centroid-order words that try the samples in their own order, four bits for each of sixteen.
constexpr uint32_t kCentroidOrderFirstEight = 0x76543210;
constexpr uint32_t kCentroidOrderLastEight = 0xFEDCBA98;
// The order in which the centroid of sixteen samples tries them; fewer samples are tried in their own order.
constexpr std::array<uint8_t, 16> kCentroidOrderSixteen = {7, 13, 12, 6, 2, 15, 9, 11, 0, 4, 10, 14, 3, 1, 5, 8};
// The two centroid-order words for a sample count: entry k of the sixteen names the sample tried k-th, the order
// repeating for fewer samples. One sample, or none, tries sample 0 alone.
constexpr std::array<uint32_t, 2> CentroidOrderWords(uint32_t samples) {
    std::array<uint32_t, 2> words{};
    for (uint32_t k = 0; samples > 1 && k < 16; ++k) {
        const uint32_t sample = samples == 16 ? kCentroidOrderSixteen[k] : k % samples;
        words[k / 8] |= (sample & LowMask(4)) << (k % 8 * 4);
    }
    return words;
}
static_assert(CentroidOrderWords(8) == std::array<uint32_t, 2>{0x76543210, 0x76543210});
// Two: the anti-aliasing sample mask, and the word of it that keeps every sample.
constexpr uint32_t kAntiAliasMask = 0xA30E;
constexpr uint32_t kEverySample = 0xFFFFFFFF;
// The mask covers up to 16 samples; a mask of fewer samples repeats through them, and the word holds it twice.
constexpr uint32_t kAntiAliasMaskSamples = 16;
constexpr uint32_t AntiAliasMaskWord(uint32_t sampleMask, uint32_t sampleCount) {
    uint32_t count = sampleCount < 1 ? 1 : sampleCount > kAntiAliasMaskSamples ? kAntiAliasMaskSamples : sampleCount;
    uint32_t mask = sampleMask & LowMask(count);
    while (count < kAntiAliasMaskSamples) {
        mask |= mask << count;
        count *= 2;
    }
    mask &= LowMask(kAntiAliasMaskSamples);
    return mask | mask << kAntiAliasMaskSamples;
}
// Registers that the graphics pipeline's fixed-function state also writes.
constexpr uint32_t kCountControl = 0xA001;
// Of the count control on the later chips: the bits that the default and the pipelines set, over those they clear,
// known by value alone.
constexpr uint32_t kCountControlLaterFixed = 0x11000100;
constexpr uint32_t kCountControlLaterCleared = 0xFF000F00;
constexpr uint32_t kSampleControl = 0xA201;
// Of the sample control: the anchor sample's log2, log2 of the samples that the pixel stage sees (twice), log2 of the
// samples, bits that the pipelines always set (the internal operations set kSampleControlCountsSet of them), and
// log2 of a forced sample count.
constexpr BitField<0, 3> kSampleControlAnchor{};
constexpr BitField<4, 3> kSampleControlExposedA{};
constexpr BitField<8, 3> kSampleControlExposedB{};
constexpr BitField<12, 3> kSampleControlLog2{};
constexpr uint32_t kSampleControlFixed = 0x170u << 12;
constexpr BitFlag<20> kSampleControlCountsSet{};
constexpr BitField<24, 3> kSampleControlForcedLog2{};
// The internal operations' sample control before SetSampleCount: the lowest of the kSampleControlFixed bits.
constexpr uint32_t kSampleControlOperationDefault = 1u << 16;
static_assert((kSampleControlFixed & kSampleControlOperationDefault) == kSampleControlOperationDefault);
constexpr uint32_t kPointAndLine = 0xA282;
// The line half-widths (kLineHalfWidth) of the rasteriser states: with multisampled rasterisation (a quadrilateral
// line 1.375 pixels wide, the nearest in sixteenths to Direct3D's 1.4), with multisampled lines alone, and otherwise
// (one pixel).
constexpr uint32_t kMultisampledRasterLineHalfWidth = 11;
constexpr uint32_t kMultisampledLineHalfWidth = 16;
constexpr uint32_t kLineHalfWidthDefault = 8;
constexpr uint32_t kGeometryMode = 0xA290;
// Of the geometry mode: the plain mode, known by value alone, and the code of the most vertices that one geometry
// invocation emits: 3 up to 128, 2 up to 256, 1 up to 512, 0 above.
constexpr uint32_t kGeometryModePlain = 0x180003;
constexpr BitField<4, 2> kGeometryOutputVerticesCode{};
// The export vertices (bits 0-10) and the primitives (bits 11-21) of a group that the on-chip rings between the
// geometry stages hold, where the primitive type lies in the configuration space.
constexpr uint32_t kOnChipGeometrySizes = 0xA291;
constexpr BitField<0, 11> kOnChipExportVertices{};
constexpr BitField<11, 11> kOnChipPrimitives{};
// The geometry ring's count and the export vertices of a group keep 11 bits, the copy ratio 4.
constexpr uint32_t kGeometryRingCount = 0xA295;
constexpr BitField<0, 11> kGeometryRingCountField{};
constexpr uint32_t kExportVerticesPerGroup = 0xA296;
constexpr BitField<0, 11> kExportVerticesPerGroupField{};
constexpr uint32_t kGeometryCopyRatio = 0xA297;
constexpr BitField<0, 4> kGeometryCopyRatioField{};
// Three: where streams 1 to 3 begin in the geometry ring, in dwords of one lane.
constexpr uint32_t kGeometryStreamOffsets = 0xA298;
constexpr uint32_t kPrimitiveIdEnable = 0xA2A1;
// Of the primitive-id enable: a stage reads the primitive id, which the hardware hands the vertex stage.
constexpr BitFlag<0> kPrimitiveIdsEnabled{};
// The primitive group word of the draws that follow, where the primitive type lies in the user configuration space.
constexpr uint32_t kPrimitiveGroup = 0xA2AA;
// Its fields.
constexpr BitField<0, 16> kGroupSizeMinusOne{};
constexpr BitFlag<16> kGroupPartialWaves{};
constexpr BitFlag<17> kGroupOption{};
constexpr BitField<18, 2> kGroupPrimitiveId{};
// The high bit of the primitive-id field, which the partial-wave choice and a geometry workaround read alone.
constexpr uint32_t kGroupPrimitiveIdHigh = kGroupPrimitiveId(2);
constexpr BitFlag<20> kGroupSwitchOnEop{};
constexpr BitField<28, 4> kGroupForcedField{};
// The size of each stream-output buffer from its base, and its stride, in dwords.
constexpr uint32_t kStreamOutSizes[4] = {0xA2B4, 0xA2B8, 0xA2BC, 0xA2C0};
// Where the hardware layer's stream-output targets write their base addresses, one register for each target.
constexpr uint32_t kStreamOutBases[4] = {0xA092, 0xA093, 0xA07E, 0xA07F};
constexpr uint32_t kStreamOutStrides[4] = {0xA2B5, 0xA2B9, 0xA2BD, 0xA2C1};
constexpr BitField<0, 10> kStreamOutStrideDwords{};
// The records of a stream-output buffer on the chips that count them in bytes: every whole stride that 32 bits hold,
// less a wave's worth, so that a wave's stores past the last whole wave of vertices are dropped.
constexpr uint32_t StreamOutByteRecords(uint32_t strideBytes, uint32_t waveLanes) {
    return (std::numeric_limits<uint32_t>::max() / strideBytes - waveLanes + 1) * strideBytes;
}
// A draw from stream output: the offset of its vertices in their buffer, the filled size of the buffer as its last
// buffer update stored it, and the stride of a vertex, in dwords.
constexpr uint32_t kDrawAutoOffset = 0xA2CA;
constexpr uint32_t kDrawAutoFilledSize = 0xA2CB;
constexpr uint32_t kDrawAutoStride = 0xA2CC;
// Four: the item size of each geometry stream.
constexpr uint32_t kGeometryStreamItemSizes = 0xA2D7;
// Four bits for each stream, from bit 0 for stream 0: the stream-output buffers that it writes.
constexpr uint32_t kStreamOutBufferEnables = 0xA2E6;
constexpr uint32_t kLineControl = 0xA2F7;
// Of the line word: lines drawn with the samples of a multisampled target, and a bit always set, known by value alone.
constexpr BitFlag<9> kLineMultisampled{};
constexpr uint32_t kLineControlFixed = 0x1000;
// Five: the depth bias words, after the polygon-offset format word of the bound depth view.
constexpr uint32_t kPolygonOffsetFormat = 0xA2DE;
constexpr uint32_t kDepthBias = 0xA2DF;
// Of the polygon-offset format word: the depth format's offset precision as a signed byte, and a float depth.
constexpr BitField<0, 8> kPolygonOffsetBits{};
constexpr BitFlag<8> kPolygonOffsetFloat{};
// The blend word that a graphics pipeline takes from its blend state after the targets' words.
constexpr uint32_t kBlendExtraWord = 0xA2DC;
// Of that word: alpha to coverage, the bits that a blend state clears, and those it always sets, known by value alone.
constexpr BitFlag<0> kAlphaToCoverage{};
constexpr uint32_t kBlendExtraCleared = 0x7800;
constexpr uint32_t kBlendExtraFixed = 0x18700;
// Two: the first holds the flag of a pixel stage that reads the viewport index, the default contexts clear both.
constexpr uint32_t kPixelViewportIndexWord = 0xA2AD;
// Two registers that the default contexts give the same rectangle as the generic scissor.
constexpr uint32_t kDefaultScissorPair = 0xA081;
// Two: the wave limits that the start sequence computes, the last one apart.
constexpr uint32_t kWaveLimitRegisters = 0xA1C1;
// Written 0 by every default context, and before each draw on the chips whose workarounds ask for it.
constexpr uint32_t kDrawClearedRegister = 0xA2A3;
// The tessellation distribution word of the chip settings: the start sequence puts one setting in its three low bytes
// and the other in five bits above them.
constexpr uint32_t kTessDistributionRegister = 0xA2D4;
constexpr BitField<0, 24> kTessDistributionLow;
constexpr BitField<24, 5> kTessDistributionHigh;
// The context registers that only the default contexts of the start sequence and of the internal operations write,
// known here by number alone.
constexpr uint32_t kContextRegA080 = 0xA080;
constexpr uint32_t kContextRegA08C = 0xA08C;
constexpr uint32_t kContextRegA08D = 0xA08D;
// The one value that every default context gives it.
constexpr uint32_t kContextRegA08CDefault = 0xAA99AAAA;
constexpr uint32_t kContextRegA100 = 0xA100;
// The value that every default context gives it.
constexpr uint32_t kContextRegA100Default = 0xFFFFFFFF;
constexpr uint32_t kContextRegA101 = 0xA101;
constexpr uint32_t kContextRegA102 = 0xA102;
constexpr uint32_t kContextRegA1B5 = 0xA1B5;
constexpr uint32_t kContextRegA208 = 0xA208;
constexpr uint32_t kContextRegA284 = 0xA284;
constexpr uint32_t kContextRegA2F9 = 0xA2F9;
// The value that the start sequence and the pipelines' default context give it (the internal operations give 5).
constexpr uint32_t kContextRegA2F9Start = 45;
constexpr uint32_t kContextRegA2F9Internal = 5;
// Two. Every default context gives the second word 2 more than the first; the first is 14, or 30 on the chips
// that each writer picks by its own test (the packet-filler chips, the later families, the larger ring settings).
constexpr uint32_t kContextRegA316 = 0xA316;
constexpr uint32_t kContextRegA317 = kContextRegA316 + 1;
constexpr uint32_t kContextRegA316Low = 14;
constexpr uint32_t kContextRegA316High = 30;
constexpr uint32_t kContextRegA317Above = 2;

}  // namespace yub::packets

namespace yub::packets {

// The registers of one graphics hardware stage, by absolute dword offset. The program address takes two registers:
// the address shifted right by 8, then its bits 40 to 47. The program words are the resource word and the program
// word (compiler/include/hw/program_words.h). The start sequence writes the limit word of every stage; the pipelines
// write those of the vertex, export, local and pixel stages again on the later chips, with kStageLimitWordValue.
struct StageRegisters {
    uint32_t limitWord;
    uint32_t programAddress;
    uint32_t programWords;
    uint32_t userData;
};

// The base registers of surfaces, rings and programs take the address of memory aligned to 256 bytes, shifted down.
constexpr uint32_t kBaseAddressShift = 8;
constexpr uint32_t BaseAddress(uint64_t address) {
    return static_cast<uint32_t>(address >> kBaseAddressShift);
}
// The base of a tiled surface, with the swizzle (in the same units) that picks the bank and pipe it starts in.
constexpr uint32_t TiledBaseAddress(uint64_t address, uint32_t tileSwizzle) {
    return BaseAddress(address) | tileSwizzle;
}
// A size in the units of BaseAddress, rounded up.
constexpr uint32_t BaseAddressUnits(uint64_t bytes) {
    return BaseAddress(bytes + LowMask<uint64_t>(kBaseAddressShift));
}

// The two words of a program's address as a stage's (or the compute stage's) address registers take it.
constexpr uint32_t kProgramAddressShift = kBaseAddressShift;
constexpr uint32_t kProgramAddressHighShift = 40;
constexpr BitField<0, 8> kProgramAddressHighBits;
constexpr uint32_t ProgramAddressLow(uint64_t address) {
    return static_cast<uint32_t>(address >> kProgramAddressShift);
}
constexpr uint32_t ProgramAddressHigh(uint64_t address) {
    return kProgramAddressHighBits(static_cast<uint32_t>(address >> kProgramAddressHighShift));
}
// The address that the two words name.
constexpr uint64_t ProgramAddress(uint32_t low, uint32_t high) {
    return uint64_t{low} << kProgramAddressShift | uint64_t{kProgramAddressHighBits.Get(high)}
                                                       << kProgramAddressHighShift;
}

constexpr StageRegisters kPixelStage = {0x2C07, 0x2C08, 0x2C0A, 0x2C0C};
constexpr StageRegisters kVertexStage = {0x2C46, 0x2C48, 0x2C4A, 0x2C4C};
constexpr StageRegisters kGeometryStage = {0x2C87, 0x2C88, 0x2C8A, 0x2C8C};
constexpr StageRegisters kExportStage = {0x2CC7, 0x2CC8, 0x2CCA, 0x2CCC};
constexpr StageRegisters kHullStage = {0x2D07, 0x2D08, 0x2D0A, 0x2D0C};
constexpr StageRegisters kLocalStage = {0x2D47, 0x2D48, 0x2D4A, 0x2D4C};
constexpr uint32_t kStageUserDataCount = 16;
// What the pipelines write into a stage's limit word on the later chips.
constexpr uint32_t kStageLimitWordValue = 0xFFFF;
// The local stage's limit word in the start image of a chip with late allocation.
constexpr uint32_t kLateAllocationLocalLimit = 0xFFFE;
// User data 2 and 3 of every graphics stage hold the address of the stage's internal table.
constexpr uint32_t kInternalTableUserData = 2;
// The vertex stage's late-allocation word; the shader state writes its pixel wave limit into it.
constexpr uint32_t kVertexLateAllocation = 0x2C47;

// The pixel stage's interface with the stage before it, from the compiler's pixel output (compiler/include/
// stage_outputs.h): one input-control word per input register, the barycentrics and system values it loads (input
// enable and input address), the input count and parameter generation (input setup), where the position is
// sampled, the depth and colour export formats, the depth-shader control word and the channels written to each
// colour target.
constexpr uint32_t kPixelInputControl = 0xA191;
constexpr uint32_t kPixelInputControlCount = 32;
constexpr uint32_t kPixelInputEnable = 0xA1B3;
constexpr uint32_t kPixelInputAddress = 0xA1B4;
constexpr uint32_t kPixelInputSetup = 0xA1B6;
constexpr uint32_t kPixelBarycentricControl = 0xA1B8;
// Of the barycentric control: the compiler's two-bit mode, and a bit the driver always sets beside it.
constexpr BitField<16, 2> kBarycentricMode{};
constexpr BitFlag<24> kBarycentricAlwaysSet{};
constexpr uint32_t kPixelDepthExportFormat = 0xA1C4;
constexpr uint32_t kPixelColourExportFormat = 0xA1C5;
// Channel widths at which the choice of a target's export format changes. A 16-bit float carries 11 significant
// bits, so normalised channels up to 10 bits and float channels up to 16 bits lose nothing in it, nor do 8-bit sRGB
// channels; channels of exactly 16 bits export as 16-bit integers or normalised values of their own kind.
constexpr uint32_t kWidestNormalizedInHalf = 10;
constexpr uint32_t kWidestFloatInHalf = 16;
constexpr uint32_t kSrgbChannelBits = 8;
constexpr uint32_t kSixteenBitChannels = 16;
constexpr uint32_t kDepthShaderControl = 0xA203;
constexpr uint32_t kColourChannelMask = 0xA08F;
// Takes the code address, shifted right by 8, of the colour-output variant of a built-in pixel program that the
// internal operations' draws run.
constexpr uint32_t kPixelProgramVariantAddress = 0xA381;

// What the stage before the rasteriser exports: the output configuration, position format, clip control and
// stream-output configuration words of the compiler's vertex output.
constexpr uint32_t kVertexOutputConfig = 0xA1B1;
// Of the output configuration: set by a domain program whose scratch reaches the chip's large-scratch size.
constexpr BitFlag<6> kOutputConfigLargeScratch{};
constexpr uint32_t kVertexPositionFormat = 0xA1C3;
constexpr uint32_t kClipControl = 0xA207;
constexpr uint32_t kStreamOutConfig = 0xA2E5;

// The performance counters. A counter's select register names the event that it counts; while the control register's
// state is Counting, every such event advances the counters that select it. A write of the control register with the
// sample bit copies the 64-bit count of every selected counter into its two result registers, low word first.
struct PerfCounterRegisters {
    uint32_t select = 0;
    uint32_t secondSelect = 0;
    uint32_t resultLow = 0;
    uint32_t resultHigh = 0;
};
enum class PerfControlState : uint32_t { Reset = 0, Counting = 1, Stopped = 2 };
constexpr BitField<0, 2, PerfControlState> kPerfControlState{};
// While set, the streaming counters count.
constexpr BitFlag<4> kPerfControlStreaming{};
// Resets the streaming counters.
constexpr BitFlag<5> kPerfControlStreamingReset{};
constexpr BitFlag<10> kPerfControlSample{};
// Of a select register.
constexpr BitField<0, 10> kPerfSelectEvent{};

// The events that the counters count, whatever their block.
enum class PerfEvent : uint32_t {
    // Every packet that the command processor runs.
    Packets = 1,
    Draws = 2,
    Dispatches = 3,
    ThreadGroups = 4,
    PixelWaves = 5,
};

// The counter control register and the enable registers of the blocks that have one, per register map: the first
// lies in the configuration space, the second in the user configuration space.
struct PerfControlRegisters {
    uint32_t control;
    uint32_t firstEnabledBlockEnable;
    uint32_t secondEnabledBlockEnable;
    uint32_t stageMask;
};
constexpr PerfControlRegisters kFirstPerfControl = {0x21F0, 0x21F1, 0x21F2, 0x21F3};
constexpr PerfControlRegisters kSecondPerfControl = {0xD9F0, 0xD9F1, 0xD9F2, 0xD9F3};
// Written before the counters are programmed.
constexpr uint32_t kPerfSetupRegister = 0x2440;
constexpr uint32_t kPerfSetupValue = 0x3000000;
// The trace unit of a shader engine, reached through the graphics index register. A trace writes records of
// kTraceRecordBytes into a buffer from its base; the write pointer and the size read back in records.
// The trace and streaming buffers' bases take their addresses in pages.
constexpr uint32_t kPerfBufferPageShift = 12;
constexpr uint32_t PerfBufferPage(uint64_t address) {
    return static_cast<uint32_t>(address >> kPerfBufferPageShift);
}
constexpr uint32_t kTraceBufferBase = 0x2380;  // PerfBufferPage
constexpr uint32_t kTraceBufferSize = 0x2381;  // the size in pages, in bits 0-21
constexpr BitField<0, 22> kTraceSizeField{};
constexpr uint32_t kTraceMode = 0x2382;
constexpr uint32_t kTraceMask = 0x2383;
// The last of the start sequence: writing it starts the engine's trace.
constexpr uint32_t kTraceOption = 0x2384;
constexpr uint32_t kTraceWritePointer = 0x238C;
// Bit 31: the buffer wrapped.
constexpr uint32_t kTraceStatus = 0x238D;
constexpr BitField<31, 1> kTraceWrapped{};
constexpr uint32_t kTraceControl = 0x238E;
constexpr BitField<21, 1> kTraceControlStopping{};
constexpr BitField<22, 1> kTraceControlRunning{};
// Bit 31 written stops the engine's trace.
constexpr uint32_t kTraceStop = 0x238F;
constexpr uint32_t kTraceStopBit = 0x80000000;
constexpr uint32_t kTraceSize = 0x2390;
// The streaming counter monitor: while its control register's run bit is set, it writes the counts of the streaming
// counters into its buffer every interval cycles. The slots it streams are those whose select registers were written
// since the counter control register last was, before the run bit. A sample is one record of kStreamingRecordBytes
// for each such slot, in the order of their selects: the 64-bit counts of the slot's four sub-slots since the monitor
// started. The records fill the buffer from its base and start again from there when it is full; the write pointer
// reads back in records.
constexpr uint32_t kStreamingBufferBase = 0x2398;  // PerfBufferPage
constexpr uint32_t kStreamingBufferSize = 0x2399;  // size >> 5
constexpr uint32_t kStreamingInterval = 0x239A;    // cycles
constexpr uint32_t kStreamingControl = 0x239B;
constexpr BitFlag<0> kStreamingRun{};
constexpr uint32_t kStreamingWritePointer = 0x239C;
// Bit 31: the buffer wrapped.
constexpr uint32_t kStreamingStatus = 0x239D;
constexpr BitField<31, 1> kStreamingWrapped{};
constexpr uint32_t kStreamingRecordBytes = 32;
constexpr uint32_t kStreamingSubSlots = 4;
// Of the select words of a streaming slot: sub-slots 0 and 2 in the low half of the select and second select
// register, 1 and 3 in the high half.
constexpr BitField<0, 16> kStreamingLowEvent{};
constexpr BitField<16, 16> kStreamingHighEvent{};
constexpr uint32_t kTraceRecordBytes = 32;
// A trace record: its kind, its number in the trace, the amount of work it stands for, then zeros.
enum class TraceRecordKind : uint32_t { Draw = 1, Dispatch = 2 };
// Of the graphics index register: the block instance, shader engine and array that register writes reach, or all of
// them; every selection but a counter block's reaches all instances.
constexpr BitField<0, 8> kIndexInstanceField{};
constexpr BitField<8, 8> kIndexArrayField{};
constexpr BitField<16, 8> kIndexEngineField{};
constexpr BitFlag<29> kIndexAllArrays{};
constexpr BitFlag<30> kIndexAllInstances{};
constexpr BitFlag<31> kIndexAllEngines{};
constexpr uint32_t kIndexArrayOne = kIndexArrayField(1);
constexpr uint32_t kIndexBroadcastEngines = kIndexAllEngines(true);
constexpr uint32_t kIndexBroadcastAll = kIndexAllEngines(true) | kIndexAllInstances(true) | kIndexAllArrays(true);
static_assert(kIndexBroadcastAll == 0xE0000000);

// The packed-select counter block's select reset and its second register.
constexpr uint32_t kPerfPackedSelectReset = 0xA77;
constexpr uint32_t kPerfPackedSelectSecond = 0xAFD;

// The counters of the blocks whose registers are known (named in perf_block_table.h): the first enabled block and
// the single-counter block of both families, the first back-end block of each and the second of the first family.
constexpr std::array<PerfCounterRegisters, 2> kPerfFirstEnabledBlock = {
    {{0x701, 0, 0x703, 0x704}, {0x702, 0, 0x705, 0x706}}};
constexpr PerfCounterRegisters kPerfSingleCounterBlock = {0x21FC, 0, 0x21FD, 0x21FE};
constexpr uint32_t kPerfFirstBackEndCounters = 4;
constexpr uint32_t kPerfSecondBackEndCounters = 4;
// The back-end blocks' counters lie at a fixed step from their first counter's registers: the first block's of the
// first family and of the other (which keeps one second select for all its counters), and the second block's.
struct PerfCounterRun {
    PerfCounterRegisters first;
    PerfCounterRegisters step;
};
constexpr PerfCounterRun kPerfFirstBackEndFirstFamily = {{0x2688, 0x2689, 0x2690, 0x2691}, {2, 2, 2, 2}};
constexpr PerfCounterRun kPerfFirstBackEndOtherFamily = {{0xDC01, 0xDC02, 0xD406, 0xD407}, {2, 0, 2, 2}};
constexpr PerfCounterRun kPerfSecondBackEndRun = {{0x2600, 0, 0x2601, 0x2602}, {3, 0, 3, 3}};
constexpr PerfCounterRegisters PerfCounterOfRun(const PerfCounterRun& run, uint32_t k) {
    return {run.first.select + run.step.select * k, run.first.secondSelect + run.step.secondSelect * k,
            run.first.resultLow + run.step.resultLow * k, run.first.resultHigh + run.step.resultHigh * k};
}
constexpr PerfCounterRegisters PerfFirstBackEnd(uint32_t k, bool firstFamily) {
    return PerfCounterOfRun(firstFamily ? kPerfFirstBackEndFirstFamily : kPerfFirstBackEndOtherFamily, k);
}
constexpr PerfCounterRegisters PerfSecondBackEnd(uint32_t k) {
    return PerfCounterOfRun(kPerfSecondBackEndRun, k);
}
// Every counter of both families.
constexpr auto kAllPerfCounters = [] {
    std::array<PerfCounterRegisters, 2 + 1 + 2 * kPerfFirstBackEndCounters + kPerfSecondBackEndCounters> all{};
    std::size_t n = 0;
    for (const PerfCounterRegisters& counter : kPerfFirstEnabledBlock) {
        all[n++] = counter;
    }
    all[n++] = kPerfSingleCounterBlock;
    for (uint32_t k = 0; k < kPerfFirstBackEndCounters; ++k) {
        all[n++] = PerfFirstBackEnd(k, true);
        all[n++] = PerfFirstBackEnd(k, false);
    }
    for (uint32_t k = 0; k < kPerfSecondBackEndCounters; ++k) {
        all[n++] = PerfSecondBackEnd(k);
    }
    return all;
}();

}  // namespace yub::packets
