/*
 * Lays out, allocates, clears and binds the metadata that accompanies depth and colour surfaces:
 * depth blocks, the colour mask, the fragment mask and the compression codes. Init sizes the
 * memory through QueryLayout, allocates it and fills it on the GPU; CopyState instead borrows the
 * memory of another surface. A colour fast clear checks eligibility, fills the metadata and then
 * records the clear words, while a depth clear goes through SetClearValues first, whose verdict
 * FillClear reads. Fills and register writes all go into the device's primary command buffer. The
 * bound slot, or the device's depth target slot, decides whether a changed clear value is written
 * to the registers at once.
 */
#include "driver/hwl/surface/metadata_surfaces.h"

#include <algorithm>
#include <bit>

#include "driver/core/sample_count.h"
#include "driver/formats/format_library.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/memory/address/depth_metadata.h"
#include "driver/memory/address/metadata_codes.h"
#include "driver/memory/memory_manager.h"
#include "driver/memory/segment_list.h"
#include "driver/memory/surface_address_client.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t kContext = packets::kContextRegBase;
// The context registers of render-target slot i lie 15 apart.
constexpr uint32_t kTargetStride = 15;
// Offsets from kContext for slot 0; a slot adds kTargetStride times its number. For slot 2 that is
// 30, so kClearWordA lands at 0x341.
constexpr uint32_t kMaskSlice = 0x320, kMaskBase = 0x31F, kClearWordA = 0x323, kClearWordB = 0x324;
constexpr uint32_t kFragmentSlice = 0x322, kFragmentBase = 0x321;
constexpr uint32_t kCompressionControl = 0x325, kCompressionBase = 0x31E;
constexpr uint32_t kDepthMetadataBase = 0x005, kDepthMetadataSurface = 0x2AF, kDepthMetadataWindow = 0x2B2;
constexpr uint32_t kStencilClear = 0x00A, kDepthClear = 0x00B;
constexpr uint32_t kCompareStateA = 0x2B0, kCompareStateB = 0x2B1;

// The allocation kinds of the metadata surfaces.
constexpr uint32_t kDepthMetadataKind = 51;
// Shared by the colour mask and the compression metadata, which both pass it to BindRegisters.
constexpr uint32_t kColorMetadataKind = 55;
constexpr uint32_t kFragmentMetadataKind = 54;
constexpr uint32_t kBindAlignment = 256;

// The depth metadata tiles below which the first tile flag alone is set, and below which both are.
constexpr uint32_t kFewTiles = 0x40000;
// Also the factor from which ComputeWindow derives its limit, so changing it moves the preload
// window as well as the tile flags.
constexpr uint32_t kManyTiles = 0x80000;
constexpr uint32_t kWindowBlock = 64;

constexpr auto kMaskFillOneSample = static_cast<uint8_t>(colormeta::kSingleSampleWrittenFill);
constexpr auto kMaskFillSamples = static_cast<uint8_t>(colormeta::kMultiSampleWrittenFill);

// Logged only: a metadata fill must reach the GPU before the resource is used.
constexpr uint32_t kMetadataFillFlush = 22;

// Depth clears above this value mark the metadata as not near the far plane.
constexpr float kNearClearThreshold = 0.1f;
// The compare word of a stencil clear, with the stencil value in kCompareValue.
constexpr uint32_t kStencilCompareBase = 0x10FF002;
// Of both compare words: the function, the value compared, the read mask, and the bit that makes the word count.
constexpr BitField<0, 4> kCompareFunction{};
constexpr BitField<4, 8> kCompareValue{};
constexpr BitField<12, 8> kCompareMask{};
constexpr uint32_t kCompareValid = 1u << 24;
// The stencil state of the depth metadata word's stencil form.
constexpr BitField<4, 4> kMetaStencilState{};
// ClearWord removes the stencil state with the library's mask and puts a new one in with this
// field; if the two differed, old state bits would survive or neighbouring bits would be
// overwritten.
static_assert(kMetaStencilState.kMask == depth_meta::kStencilStateMask);

// The packings of clear colours, shared by every device: the table is only read.
const iop::FormatLibrary& ClearColorFormats() {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const iop::FormatLibrary library(iop::AbsentChannelMode::Zero);
    return library;
}

}  // namespace

HwlMetadataSurface::~HwlMetadataSurface() = default;

const addr::SurfaceAddressLibrary* HwlMetadataSurface::Library() const {
    const SurfaceAddressClient* client = device_.AddressClient();
    return client ? client->Library() : nullptr;
}

// Runs either of the library's two layout questions that share input and output types, chosen by
// member pointer. The members are set only after the library answers Ok, so a failure leaves them
// as they were. The block count is left to the caller, because the depth metadata and the colour
// mask derive it differently.
HResult HwlMetadataSurface::QueryMetaLayout(MetaLayoutQuery query, addr::MetaLayoutOutput& output) {
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library) {
        return kFail;
    }
    const HwlMetadataLayout& layout = resource_.Layout();
    addr::MetaLayoutInput input;
    input.surface = {.tiling = layout.surface.tiling,
                     .pitch = layout.surface.pitch,
                     .height = layout.surface.height,
                     .slices = layout.slices};
    if ((library->*query)(input, output) != addr::Status::Ok) {
        return kFail;
    }
    size_ = output.totalBytes;
    alignment_ = output.baseAlignment;
    pitch_ = output.pitch;
    height_ = output.height;
    sliceSize_ = output.sliceBytes;
    return kOk;
}

HResult HwlMetadataSurface::Init() {
    if (const HResult result = QueryLayout(); Failed(result)) {
        return result;
    }
    if (const HResult result = AllocateMetadata(size_, alignment_); Failed(result)) {
        return result;
    }
    // An empty optional means no fill at all, which differs from a fill with zero: the fragment
    // metadata of a colour surface returns 0 and is still cleared here.
    if (const std::optional<uint8_t> fill = InitialFill()) {
        return ClearMetadata(*fill);
    }
    return kOk;
}

// Makes this surface a view of one slice of another's metadata. The memory is borrowed: owned_ is
// emptied and allocation_ is a plain pointer, so the owner has to outlive this object.
void HwlMetadataSurface::CopyState(const HwlMetadataSurface& other, uint32_t slice) {
    owned_.reset();
    allocation_ = other.allocation_;
    size_ = other.size_;
    alignment_ = other.alignment_;
    pitch_ = other.pitch_;
    height_ = other.height_;
    sliceSize_ = other.sliceSize_;
    blocks_ = other.blocks_;
    flags_ = other.flags_;
    // The base is the start of the allocation, not the other's own address, so copying from a view
    // that already points at slice 2 does not add its offset again. The other's address serves
    // only when it has no allocation.
    const uint64_t base = allocation_ ? allocation_->GetGpuAddress() : other.gpuAddress_;
    gpuAddress_ = base + sliceSize_ * slice;
}

HResult HwlMetadataSurface::AllocateMetadata(uint64_t size, uint32_t alignment) {
    constexpr uint64_t kLastLevelPadding = 128;
    // Only the local copy of the size grows, so size_ keeps the library's total, while FillWords
    // asks the allocation for its size and so covers the padding too.
    if (resource_.Layout().level == resource_.Resource().surface.mipLevels - 1) {
        size += kLastLevelPadding;
    }
    GpuCreateDesc desc = {.size = size,
                          .alignment = std::max(alignment, kBindAlignment),
                          .options = {MemoryOption::NoSubAllocation},
                          .segments = UnpackNibbleList(device_.ChipSettings().metadataDomains)};
    desc.options.Set(MemoryOption::SpecialPlacement, PlacementAnswer());
    owned_ = CreateObjectByType(device_.MemoryManager(), desc);
    allocation_ = owned_.get();
    // owned_ holds the lifetime and allocation_ is what the other methods use; a null allocation_
    // later makes FillWords fail and BindRegisters skip the memory reference.
    if (!allocation_) {
        return kOutOfMemory;
    }
    gpuAddress_ = allocation_->GetGpuAddress();
    return kOk;
}

HResult HwlMetadataSurface::ClearMetadata(uint8_t value) {
    // The byte is spread over a whole word because the DMA fill takes 32-bit data: 0xCC becomes
    // 0xCCCCCCCC.
    return FillWords(RepeatByte(value), true);
}

// Fills the whole allocation from offset 0, whatever slice gpuAddress_ points at, so a fill
// through a view made by CopyState reaches the other slices too. Without `wait` the fill is merely
// recorded, and success means that the command buffer has no error, not that the memory has
// changed.
HResult HwlMetadataSurface::FillWords(uint32_t word, bool wait) {
    if (!allocation_) {
        return kFail;
    }
    HwlCmdBuf& buffer = device_.Primary();
    // Lives until the method returns, so that predication active on the buffer cannot drop the
    // fill.
    const HwlCmdBuf::Unpredicated unpredicated(buffer);
    buffer.WriteDma(packets::DmaSpace::Memory, {allocation_, 0}, packets::DmaSpace::Data, {nullptr, word},
                    allocation_->GetSize(), false);
    if (!wait) {
        return buffer.Error();
    }
    // Read before the flush, so that it names the submission that carries the fill and not a later
    // one.
    const uint32_t id = buffer.SubmissionId();
    if (Failed(buffer.Error()) || !buffer.Flush(kMetadataFillFlush)) {
        return kFail;
    }
    buffer.WaitIdle(id);
    // The end of the wait is not taken as proof; the submission itself has to report that it is
    // done, or the metadata counts as unfilled.
    return buffer.IsSubmissionDone(id) ? kOk : kFail;
}

void HwlMetadataSurface::BindRegisters(uint32_t allocationKind,
                                       std::initializer_list<std::pair<uint32_t, uint32_t>> registers) {
    HwlCmdBuf& buffer = device_.Primary();
    // Room for all the packets is reserved in one step, before the memory reference and the
    // registers that depend on it are written.
    buffer.Reserve(packets::kRegisterPacketDwords * static_cast<uint32_t>(registers.size()), 1);
    if (allocation_) {
        buffer.AddAllocationRef(nullptr, allocation_, 0, gpuAddress_, allocationKind, 0,
                                ToUnderlying(ddi::PatchKind::None), 0, 0);
    }
    for (const auto& [reg, value] : registers) {
        buffer.WriteContextReg(kContext + reg, value);
    }
}

// Tells whether a clear reaches the whole of this subresource, which a fast clear needs because it
// fills all the metadata with one value. With `oneRect` there must be exactly one rectangle;
// otherwise several may be given, but just the first is tested and it has to cover everything by
// itself.
bool HwlMetadataSurface::CoversResource(const HwlMetadataClear& clear, bool oneRect) const {
    if (device_.Primary().FastClearsBlocked() || clear.rects.empty() || (oneRect && clear.rects.size() != 1)) {
        return false;
    }
    const ddi::Rect& rect = clear.rects.front();
    const HwlMetadataLayout& layout = resource_.Layout();
    // The signs are tested before the casts: a right edge of -1 would turn into 4294967295 and
    // pass as wide enough.
    return rect.left == 0 && rect.top == 0 && rect.right >= 0 && rect.bottom >= 0 &&
           static_cast<uint32_t>(rect.right) >= layout.width && static_cast<uint32_t>(rect.bottom) >= layout.height;
}

bool HwlMetadataSurface::PackClearWords(const HwlMetadataClear& clear, std::array<uint32_t, 2>& words) {
    constexpr uint32_t kAllChannels = 0xF;
    // The widest element is 16 bytes; the clear registers take its first 8.
    std::array<uint32_t, 4> element{};
    // PackColor answers 0 for success; after a failure `words` is untouched.
    if (ClearColorFormats().PackColor(clear.format, clear.color.data(), element.data(), kAllChannels, false) != 0) {
        return false;
    }
    words = {element[0], element[1]};
    return true;
}

void HwlMetadataSurface::WriteClearWords(const std::array<uint32_t, 2>& words) const {
    // An unbound surface has no slot to write to. The words stay in the object, and the colour
    // mask's Bind sends them later.
    if (boundSlot_ == kUnbound) {
        return;
    }
    const uint32_t r = kTargetStride * boundSlot_;
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(2 * packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(kContext + kClearWordA + r, words[0]);
    buffer.WriteContextReg(kContext + kClearWordB + r, words[1]);
}

HResult HwlDepthMetadata::QueryLayout() {
    addr::MetaLayoutOutput output;
    if (const HResult result = QueryMetaLayout(&addr::SurfaceAddressLibrary::ComputeMeta32Layout, output);
        Failed(result)) {
        return result;
    }
    // A count of 8x8 tiles, not a last index as in the colour mask and the fragment metadata: a
    // pitch of 1024 and a height of 768 give 128 * 96 = 12288.
    blocks_ = output.pitch / 8 * (output.height / 8);
    return kOk;
}

HResult HwlDepthMetadata::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    if (const HResult result = HwlMetadataSurface::Init(); Failed(result)) {
        return result;
    }
    flags_ = Enabled;
    if (s.depthCompression) {
        flags_ |= DepthCompression;
    }
    if (s.stencilCompression) {
        flags_ |= StencilCompression;
    }
    const HwlSurfaceDesc& surface = resource_.Resource().surface;
    // Without the setting, every format but an sRGB one takes the bit; no depth format is sRGB.
    const bool floatDepth = s.depthMetadataWithoutStencil
                                ? !IsDepthKind44or19(surface)
                                : !(surface.formatTableFlags & ToUnderlying(FormatFlag::Srgb));
    if (floatDepth) {
        flags_ |= FloatDepth;
    }
    const uint32_t tiles = blocks_;
    // Both bounds are inclusive. A 4096x4096 layout has 512 * 512 = 0x40000 tiles and still takes
    // the first flag alone; one tile more takes both.
    if (tiles <= kFewTiles) {
        flags_ |= ManyTilesFirst;
    } else if (tiles <= kManyTiles) {
        flags_ |= ManyTilesFirst | ManyTilesSecond;
    } else {
        flags_ |= ManyTilesSecond;
    }
    // Runs after the choice above, so a surface of few tiles ends with neither flag and a larger
    // one keeps the second.
    if (s.restrictDepthMetadataMode) {
        flags_ &= ~ManyTilesFirst;
    }
    if (s.hierarchicalDepth && s.depthMetadataWindow) {
        depthWord_ |= kHierarchical;
        depthWord_ = s.depthMetadataWindowOption ? depthWord_ | kWindowMode : depthWord_ & ~kWindowMode;
        ComputeWindow(tiles);
    } else {
        // Both bits and the window are zeroed together, so BindDepth writes no leftover window
        // when the feature is off.
        depthWord_ &= ~(kWindowMode | kHierarchical);
        window_ = 0;
    }
    // Until the first clear the resource holds the values of every block; a block word of zero would read as
    // cleared.
    return FillWords(KeepsStencil() ? depth_meta::kExpandedStencilWord : depth_meta::kExpandedRangeWord, true);
}

// The window of tiles that the depth block keeps on the chip, in 64-pixel blocks from its first to its last: all of
// the surface when it fits, else a centred part.
void HwlDepthMetadata::ComputeWindow(uint32_t tiles) {
    using namespace packets;
    const HwlMetadataLayout& layout = resource_.Layout();
    // Both sides are rounded up to whole blocks, so a width of 1000 becomes 1024, or 16 blocks.
    const uint32_t w = (layout.width + kWindowBlock - 1) / kWindowBlock * kWindowBlock;
    const uint32_t h = (layout.height + kWindowBlock - 1) / kWindowBlock * kWindowBlock;
    const uint64_t area = uint64_t{layout.width} * layout.height;
    const uint64_t limit = area != 0 ? uint64_t{tiles} * kManyTiles / area : 0;
    if (area <= limit) {
        // The end fields name the last block, not the count: 1024 pixels give 15. The start fields
        // stay zero, so the window begins at the surface's corner.
        window_ = kPreloadEndX((w - 1) / kWindowBlock) | kPreloadEndY((h - 1) / kWindowBlock);
        return;
    }
    const double aspect = static_cast<double>(w) / h;
    const uint32_t rows = std::min<uint32_t>(
        (static_cast<uint32_t>(static_cast<double>(limit) / aspect + 0.5) + kWindowBlock - 1) / kWindowBlock,
        h / kWindowBlock);
    const uint32_t columns =
        static_cast<uint32_t>(std::min<uint64_t>(limit / (kWindowBlock * std::max(rows, 1u)), w) / kWindowBlock);
    // Half of what the window leaves of each axis lies before it.
    const uint32_t x = (w - kWindowBlock * columns) / (2 * kWindowBlock);
    const uint32_t y = (h - kWindowBlock * rows) / (2 * kWindowBlock);
    // A row or column count that rounded down to zero is raised to one, since the end would
    // otherwise come before the start.
    window_ = kPreloadStartX(x) | kPreloadStartY(y) | kPreloadEndX(x + std::max(columns, 1u) - 1) |
              kPreloadEndY(y + std::max(rows, 1u) - 1);
}

bool HwlDepthMetadata::PlacementAnswer() const {
    const HwlChipSettings& s = device_.ChipSettings();
    const HwlMetadataLayout& layout = resource_.Layout();
    if (IsMultisampled(resource_.Resource().surface.samples)) {
        return s.compressionRequests & kPlaceSamples;
    }
    // Multiplied in 64 bits so that large surfaces do not overflow; a surface exactly at the limit
    // counts as small.
    const bool large = uint64_t{layout.width} * layout.height > s.largeMetadataSurfacePixels;
    return s.compressionRequests & (large ? kPlaceLargeOneSample : kPlaceSmallOneSample);
}

// Answers for each plane apart through the two references. A plane qualifies when the clear names
// it, the format allows it and Init has turned its compression on. A clear that does not cover the
// resource resets both answers, so they are valid even when the result is false.
bool HwlDepthMetadata::CanFastClear(const HwlMetadataClear& clear, bool& depth, bool& stencil) const {
    const HwlSurfaceDesc& surface = resource_.Resource().surface;
    depth = (clear.flags & HwlMetadataClear::kDepth) &&
            surface.formatTableValue >= HwlSurfaceDesc::kFirstFastClearDepthValue && (flags_ & DepthCompression);
    stencil = (clear.flags & HwlMetadataClear::kStencil) &&
              (surface.formatTableFlags & HwlSurfaceDesc::kStencilFormat) && (flags_ & StencilCompression);
    if (!CoversResource(clear, false)) {
        depth = stencil = false;
    }
    return depth || stencil;
}

// Has to run before FillClear: it leaves in lastDepth_ and lastStencil_ which planes may be fast
// cleared, and FillClear refuses the others. It records the values and updates registers, but does
// not touch the metadata memory.
bool HwlDepthMetadata::SetClearValues(const HwlMetadataClear& clear) {
    constexpr uint32_t kStencilMask = 0xFF;
    const HwlChipSettings& s = device_.ChipSettings();
    const bool any = CanFastClear(clear, lastDepth_, lastStencil_);
    HwlCmdBuf& buffer = device_.Primary();
    // The value is compared with the last one, so repeated clears to the same depth write no
    // register. When the surface is not bound the value is just kept, and BindDepth writes it.
    if (lastDepth_ && clear.depth != depthClear_) {
        depthClear_ = clear.depth;
        if (IsBoundDepth()) {
            buffer.Reserve(packets::kRegisterPacketDwords, 0);
            buffer.WriteContextReg(kContext + kDepthClear, std::bit_cast<uint32_t>(depthClear_));
        }
        if (resource_.Resource().surface.mipLevels <= 1) {
            flags_ = depthClear_ == 0.0f ? flags_ | ClearedToZero : flags_ & ~ClearedToZero;
        }
    }
    if (lastStencil_ && clear.stencil != stencilClear_) {
        stencilClear_ = clear.stencil;
        if (IsBoundDepth()) {
            buffer.Reserve(packets::kRegisterPacketDwords, 0);
            buffer.WriteContextReg(kContext + kStencilClear, stencilClear_);
        }
        flags_ = stencilClear_ != 0 ? flags_ | StencilCleared : flags_ & ~StencilCleared;
        if (s.hierarchicalStencil) {
            // For a stencil clear of 0x80 this gives 0x10FF802. The word is only stored here;
            // EmitCompareState or BindDepth takes it to the register.
            compareB_ = kStencilCompareBase | kCompareValue(stencilClear_ & kStencilMask);
        }
    }
    // Enabled changes only when both planes are fast cleared: a depth of 1.0 sets it, 0.05 removes
    // it, and a clear of one plane leaves it alone.
    if (lastDepth_ && lastStencil_) {
        flags_ = depthClear_ > kNearClearThreshold ? flags_ | Enabled : flags_ & ~Enabled;
    }
    return any;
}

// The compare word of the test: the function in the unit's numbering (the runtime's less one), the reference and the
// read mask, valid only when both faces test alike. A block whose stencil is all the clear value then passes or
// fails as a whole.
void HwlDepthMetadata::UpdateCompareState(const HwlStencilTest& test) {
    // Returns with both compare words and their registers unchanged.
    if (!device_.ChipSettings().hierarchicalStencil || !test.enabled) {
        return;
    }
    constexpr uint32_t kNever = 1, kAlways = 8;
    const uint32_t function = test.frontFunction;
    const bool known = function >= kNever && function <= kAlways && test.backFunction == function;
    // With no common function, or one outside 1 to 8, the word becomes 0; that drops the valid
    // bit, so the unit does not rely on it.
    if (!known) {
        compareA_ = 0;
    } else if (function == kNever || function == kAlways) {
        // Decided without the stencil: neither reference nor mask is compared.
        compareA_ = kCompareValid | kCompareFunction(function - 1);
    } else {
        // Function 4 with reference 5 and read mask 0xFF gives 0x10FF053: the valid bit, the mask
        // from bit 12, the reference from bit 4 and the function less one.
        compareA_ = kCompareValid | kCompareMask(test.readMask) | kCompareValue(test.reference) |
                    kCompareFunction(function - 1);
    }
    EmitCompareState();
}

uint32_t HwlDepthMetadata::ClearWord(const HwlMetadataClear& clear) const {
    using namespace depth_meta;
    const float depth = std::clamp(clear.depth, 0.0f, 1.0f);
    // Adding one half before the cast rounds to the nearest step. The clamp comes first, so a
    // depth above 1 cannot run past the field into other bits.
    const auto z = static_cast<uint32_t>(depth * static_cast<float>(kRangeMax) + 0.5f);
    if (!KeepsStencil()) {
        return clear.flags & HwlMetadataClear::kDepth ? RangeClearWord(depth) : kExpandedRangeWord;
    }
    // A clear without depth starts from the expanded word with its stencil state taken out,
    // because the state is put back by OR below.
    uint32_t word = clear.flags & HwlMetadataClear::kDepth ? z << kHighShift | kStateCleared
                                                           : (kExpandedStencilWord & ~kStencilStateMask);
    // A surface without a stencil plane counts as cleared, as there are no stencil values that a
    // block would have to keep.
    const bool stencilCleared = (clear.flags & HwlMetadataClear::kStencil) || !HasStencil();
    word |= kMetaStencilState(stencilCleared ? kStateCleared : kStateExpanded);
    return word;
}

bool HwlDepthMetadata::HasStencil() const {
    return resource_.Resource().surface.stencil;
}

bool HwlDepthMetadata::FillClear(const HwlMetadataClear& clear, bool wait) {
    const bool depth = clear.flags & HwlMetadataClear::kDepth;
    const bool stencil = clear.flags & HwlMetadataClear::kStencil;
    // Every plane the clear names must have been accepted by the last SetClearValues. A stencil
    // clear also needs the word form that has room for a stencil state.
    if ((!depth && !stencil) || (depth && !lastDepth_) || (stencil && (!lastStencil_ || !KeepsStencil()))) {
        return false;
    }
    // One word for every block holds only when the clear leaves nothing of the plane it does not clear.
    if (KeepsStencil() && !(depth && (stencil || !HasStencil()))) {
        return false;
    }
    return Succeeded(FillWords(ClearWord(clear), wait));
}

// Marks every block as expanded, so that the values are read from the surface and not from a
// clear. The fill is recorded without a flush or wait and takes effect in order with the buffer's
// other commands.
HResult HwlDepthMetadata::MarkHeldBySurface() {
    return FillWords(KeepsStencil() ? depth_meta::kExpandedStencilWord : depth_meta::kExpandedRangeWord, false);
}

void HwlDepthMetadata::TakeClearState(const HwlDepthMetadata& other) {
    depthClear_ = other.depthClear_;
    stencilClear_ = other.stencilClear_;
    flags_ = other.flags_;
    depthWord_ = other.depthWord_;
    window_ = other.window_;
    // The registers are rewritten only if this object is the bound one; otherwise the copied
    // values wait for the next BindDepth.
    if ((flags_ & Enabled) && IsBoundDepth()) {
        BindDepth();
    }
}

void HwlDepthMetadata::EmitCompareState() const {
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(2 * packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(kContext + kCompareStateA, compareA_);
    buffer.WriteContextReg(kContext + kCompareStateB, compareB_);
}

// The device's slot holds a plain pointer, so it is emptied to keep it from dangling. A slot that
// already names another surface's metadata is left alone.
HwlDepthMetadata::~HwlDepthMetadata() {
    HwlDepthTargetSlot& target = device_.DepthTarget();
    if (target.metadata == this) {
        target.metadata = nullptr;
    }
}

bool HwlDepthMetadata::IsBoundDepth() const {
    return device_.DepthTarget().metadata == this;
}

// From here on IsBoundDepth is true, and SetClearValues writes changed clear values straight to
// the registers. The values gathered while unbound are all sent now.
void HwlDepthMetadata::BindDepth() {
    boundSlot_ = 0;
    device_.DepthTarget().metadata = this;
    const uint32_t depthBits = std::bit_cast<uint32_t>(depthClear_);
    BindRegisters(kDepthMetadataKind, {{kDepthMetadataBase, packets::BaseAddress(gpuAddress_)},
                                       {kDepthMetadataSurface, depthWord_},
                                       {kDepthMetadataWindow, window_},
                                       {kDepthClear, depthBits},
                                       {kStencilClear, stencilClear_},
                                       {kCompareStateA, compareA_},
                                       {kCompareStateB, compareB_}});
}

// The order matters: the colour is packed first, so a format that cannot be packed leaves the
// metadata and the old clear intact. The new words are stored and sent only once the GPU has
// finished the fill, so they are not paired with the old blocks.
bool HwlColorClearMetadata::TakeClear(const HwlMetadataClear& clear, uint8_t fill) {
    std::array<uint32_t, 2> words{};
    if (!PackClearWords(clear, words)) {
        return false;
    }
    // The blocks may be left half written: they hold neither the old clear nor the new one.
    if (Failed(ClearMetadata(fill))) {
        fastCleared_ = false;
        return false;
    }
    clearWords_ = words;
    fastCleared_ = true;
    WriteClearWords(clearWords_);
    return true;
}

void HwlColorClearMetadata::TakeClearState(const HwlColorClearMetadata& other) {
    clearWords_ = other.clearWords_;
    fastCleared_ = other.fastCleared_;
    if (fastCleared_) {
        WriteClearWords(clearWords_);
    }
}

HResult HwlColorMaskMetadata::QueryLayout() {
    addr::MetaLayoutOutput output;
    if (const HResult result = QueryMetaLayout(&addr::SurfaceAddressLibrary::ComputeMeta4Layout, output);
        Failed(result)) {
        return result;
    }
    blocks_ = output.blockMax;
    return kOk;
}

std::optional<uint8_t> HwlColorMaskMetadata::InitialFill() const {
    // A new mask marks its blocks as written and not as cleared, since no clear colour has been
    // taken yet.
    return IsMultisampled(resource_.Resource().surface.samples) ? kMaskFillSamples : kMaskFillOneSample;
}

void HwlColorMaskMetadata::Bind(uint32_t slot) {
    // Set before WriteClearWords, which works out its registers from this slot.
    boundSlot_ = slot;
    const uint32_t r = kTargetStride * slot;
    BindRegisters(kColorMetadataKind,
                  {{kMaskSlice + r, blocks_}, {kMaskBase + r, packets::BaseAddress(gpuAddress_) | GetInitValue()}});
    if (IsFastCleared()) {
        WriteClearWords(ClearWords());
    }
}

bool HwlColorMaskMetadata::CanFastClear(const HwlMetadataClear& clear) const {
    const HwlResourceDesc& resource = resource_.Resource();
    if (!(resource.flags & HwlResourceDesc::kMayFastClear) || !CoversResource(clear, true)) {
        return false;
    }
    // The fill reaches every slice, so a clear of a volume has to span its full depth: a box of 4
    // slices in a volume of 8 is refused.
    return resource.surface.dimension != HwlSurfaceDesc::ThreeD || clear.boxDepth == resource_.Layout().slices;
}

bool HwlColorMaskMetadata::FastClear(const HwlMetadataClear& clear) {
    return CanFastClear(clear) && TakeClear(clear, static_cast<uint8_t>(colormeta::kClearedFill));
}

HResult HwlSampleMetadata::QueryLayout() {
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library) {
        return kFail;
    }
    const HwlMetadataLayout& layout = resource_.Layout();
    const HwlSurfaceDesc& surface = resource_.Resource().surface;
    addr::SampleMaskInput input;
    input.mode = layout.surface.tiling.mode;
    input.tileIndex = layout.surface.tiling.tileIndex;
    input.width = layout.width;
    input.height = layout.height;
    input.slices = layout.slices;
    input.samples = surface.samples;
    input.fragments = surface.samples;
    addr::SampleMaskOutput output;
    if (library->ComputeSampleMaskLayout(input, output) != addr::Status::Ok) {
        return kFail;
    }
    size_ = output.surfaceBytes;
    alignment_ = output.baseAlignment;
    pitch_ = output.pitch;
    height_ = output.height;
    sliceSize_ = output.sliceBytes;
    // The index of the last 8x8 tile of a slice: a pitch of 256 and a height of 128 give 512 tiles
    // and a value of 511.
    blocks_ = output.pitch * output.height / 64 - 1;
    // Kept for BuildTexture, because the fragment metadata has a tiling of its own, apart from
    // that of the surface.
    tileMode_ = ToUnderlying(output.tiling.mode);
    return kOk;
}

std::optional<uint8_t> HwlSampleMetadata::InitialFill() const {
    // The stencil metadata of a depth resource starts from its clear.
    if (resource_.IsDepth()) {
        return std::nullopt;
    }
    return 0;
}

void HwlSampleMetadata::Bind(uint32_t slot) {
    boundSlot_ = slot;
    const uint32_t r = kTargetStride * slot;
    BindRegisters(kFragmentMetadataKind,
                  {{kFragmentSlice + r, blocks_}, {kFragmentBase + r, packets::BaseAddress(gpuAddress_)}});
}

// Fills the metadata so that each sample refers to its own fragment, then waits for the GPU.
HResult HwlSampleMetadata::FillIdentity() {
    const uint32_t samples = std::max(resource_.Resource().surface.samples, 1u);
    const uint32_t bits = colormeta::FragmentMaskBits(samples, samples);
    // Masks of up to 32 bits, repeated over the word; a sample count beyond eight has no fragment metadata.
    if (bits > 32) {
        return kFail;
    }
    const uint64_t identity = colormeta::IdentityFragmentMask(samples, samples);
    uint32_t word = 0;
    // With 8-bit masks the copies land at bits 0, 8, 16 and 24, and a 32-bit mask is placed once.
    // The cast drops what the shift moves above bit 31.
    for (uint32_t at = 0; at < 32; at += bits) {
        word |= static_cast<uint32_t>(identity << at);
    }
    return FillWords(word, true);
}

sc::ImageDescriptor HwlSampleMetadata::BuildTexture() const {
    using namespace sc::image_field;
    // By log2 of the fragments plus 4 x log2 of the samples.
    constexpr uint8_t kFormats[16] = {0, 0, 0, 0, 0x2C, 0x2F, 0, 0, 0x2D, 0x30, 0x31, 0, 0x2E, 0x33, 0x35, 0x36};
    const HwlSurfaceDesc& surface = resource_.Resource().surface;
    // A quality level may store fewer fragments than it has samples.
    const SampleMode mode = SampleModeFor(surface.samples, surface.quality);
    // Four samples with four fragments give 2 + 4 * 2 = 10, and with two fragments 9. The zero
    // entries are the single-sample row and the pairs with more fragments than samples; sixteen
    // samples would pass the end of the table, hence the bound check below.
    const uint32_t index = mode.fragmentsLog2 + 4 * mode.samplesLog2;
    const HwlMetadataLayout& layout = resource_.Layout();
    sc::ImageDescriptor texture;
    texture.SetAddress(gpuAddress_)
        .Set(kDataFormat, static_cast<sc::HwDataFormat>(index < 16 ? kFormats[index] : 0))
        .Set(kNumberFormat, sc::HwNumberFormat::Uint)
        .Set(kWidthLessOne, layout.width - 1)
        .Set(kHeightLessOne, layout.height - 1)
        .Set(kChannelSelects, sc::PackChannelSelects(sc::kIdentitySelects))
        .Set(kTilingIndex, tileMode_)
        .Set(kType, layout.slices > 1 ? sc::HwImageType::Array2D : sc::HwImageType::Image2D)
        .Set(kPitchLessOne, pitch_ - 1)
        .Set(kLastSlice, layout.slices - 1);
    // When the resource may be fast cleared, the descriptor also carries the address of the colour
    // mask, so it has to be built anew if that mask moves.
    if (const HwlColorMaskMetadata* mask = resource_.SurfaceA();
        mask && (resource_.Resource().flags & HwlResourceDesc::kMayFastClear)) {
        texture.Set(kCompressed, true).Set(kMetadataAddress, packets::BaseAddress(mask->GpuAddress()));
    }
    return texture;
}

HResult HwlCompressionMetadata::QueryLayout() {
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library) {
        return kFail;
    }
    const HwlMetadataLayout& layout = resource_.Layout();
    addr::CompressMetaInput input;
    input.tiling = layout.surface.tiling;
    input.bitsPerElement = layout.bitsPerElement;
    input.samples = resource_.Resource().surface.samples;
    input.surfaceBytes = layout.surface.surfaceBytes;
    addr::CompressMetaOutput output;
    if (library->ComputeCompressMetaLayout(input, output) != addr::Status::Ok) {
        return kFail;
    }
    size_ = output.metaBytes;
    alignment_ = static_cast<uint32_t>(output.alignment);
    sliceSize_ = output.metaBytes / std::max(layout.slices, 1u);
    return kOk;
}

// Replaces the shared Init because the library may answer Ok with a size of zero, which is treated
// here as having no compression metadata and fails before anything is allocated.
HResult HwlCompressionMetadata::Init() {
    if (const HResult result = QueryLayout(); Failed(result)) {
        return result;
    }
    if (size_ == 0) {
        return kFail;
    }
    if (const HResult result = AllocateMetadata(size_, alignment_); Failed(result)) {
        return result;
    }
    // The optional is read without a test, so InitialFill has to return a value for this type.
    return ClearMetadata(*InitialFill());
}

bool HwlCompressionMetadata::CanFastClear(const HwlMetadataClear& clear) const {
    const HwlResourceDesc& resource = resource_.Resource();
    if (!(resource.metadataRequest & HwlResourceDesc::kRequestCompression) ||
        !(resource.flags & HwlResourceDesc::kMayFastClear) || !CoversResource(clear, true)) {
        return false;
    }
    if (resource.surface.dimension == HwlSurfaceDesc::ThreeD && clear.boxDepth != resource_.Layout().slices) {
        return false;
    }
    const auto& [r, g, b, a] = clear.color;
    const bool alphaFits = a == 0.0f || a == 1.0f;
    // The codes can express just four colours: red, green and blue all 0 or all 1, with alpha 0 or
    // 1. Thus (0, 0, 0, 1) passes and (1, 0, 0, 1) does not. The comparison is exact, so 0.999 is
    // refused as well.
    const bool colorFits = (r == 0.0f && g == 0.0f && b == 0.0f) || (r == 1.0f && g == 1.0f && b == 1.0f);
    return alphaFits && colorFits;
}

bool HwlCompressionMetadata::FastClear(const HwlMetadataClear& clear) {
    if (!CanFastClear(clear)) {
        return false;
    }
    // Red stands for all three colour channels, as CanFastClear has shown them equal. Opaque black
    // sets the alpha bit alone, opaque white sets both, and transparent black gives 0.
    const uint8_t code = (clear.color[0] == 1.0f ? colormeta::kClearCodeColourOne : 0) |
                         (clear.color[3] == 1.0f ? colormeta::kClearCodeAlphaOne : 0);
    return TakeClear(clear, code);
}

void HwlCompressionMetadata::Bind(uint32_t slot) {
    boundSlot_ = slot;
    const uint32_t r = kTargetStride * slot;
    BindRegisters(kColorMetadataKind,
                  {{kCompressionControl + r, flags_}, {kCompressionBase + r, packets::BaseAddress(gpuAddress_)}});
}

}  // namespace yub
