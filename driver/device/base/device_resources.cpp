// The device's resources: creation, opening and destruction, the choice of memory domains, the video-memory
// budget, and the bookkeeping of primary resources.

#include <algorithm>
#include <cstring>
#include <span>

#include "driver/core/profile/app_profile.h"
#include "driver/core/sample_count.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/formats/legacy_formats.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/object_factory.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/opened_allocation.h"
#include "driver/device/tiles/tile_record.h"
#include "driver/memory/surface_address_client.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

// The format that a display-mode switch counts as wide.
constexpr uint32_t kWideFormatsFrom = 128;
// Runtime create flags.
constexpr uint32_t kSharedInCpuMemory = 1 << 29;
// Number of the format that UpdateCompanionSurface gives the companion surface, whatever format
// the primary itself has.
constexpr uint32_t kCompanionFormat = 28;

// The private request that describes a primary surface.
struct PrimaryQuery {
    // The request is four parts of 64 bytes: two for the header with the status word, one for the
    // input and one for the answer.
    static constexpr uint32_t kRequestSize = 256;
    static constexpr uint32_t kPartSize = 64;
    // Of `requestFlags`.
    static constexpr uint32_t kModeSwitch = 1 << 0;
    // Of sets this bit in each question, whatever the surface.
    static constexpr uint32_t kAlways = 1 << 1;
    static constexpr uint32_t kRotated = 1 << 2;
    // The answer's words.
    static constexpr uint32_t kCompressionAnswerWord = 0;
    static constexpr uint32_t kPlanesAnswerWord = 4;
    // Word of the answer that holds the gap between planes; QueryPrimaryPlanes passes it on
    // unchanged.
    static constexpr uint32_t kGapAnswerWord = 5;
    // Of the planes word.
    static constexpr uint32_t kPlanesBit = 1 << 8;
    // Bits 3 to 5 of the planes word. A word of 0x108 therefore has the planes bit set and an
    // arrangement of 1.
    static constexpr BitField<3, 3> kArrangement{};
    // Of the format word: the format's bits per element and its legacy code.
    static constexpr BitField<0, 8> kFormatBits{};
    // The code sits above the bit count: 32 bits per element with a legacy code of 21 pack to 32 +
    // 21 * 256 = 5408.
    static constexpr BitField<8, 24> kFormatLegacyCode{};

    // The common header of a request, with the word in which the kernel-mode driver answers whether it could
    // describe the surface.
    uint32_t headerSize = sizeof(ddi::RequestHeader);
    uint32_t headerVersion = ddi::RequestHeader{}.version;
    ddi::EscapeCode code = ddi::EscapeCode::PrimaryDescription;
    uint32_t headerBeforeStatus[15] = {};
    // Stays zero unless the kernel-mode driver writes a status here. It is a second verdict beside
    // the result of the escape call itself, and QueryPrimaryCompressionWord demands that both be
    // good.
    uint32_t kernelStatus = 0;
    uint32_t headerAfterStatus[13] = {};
    // Opens the input part. The size word counts itself, so this word, the seven words of the
    // question and the eight spare ones make up the 64 bytes.
    uint32_t inputSize = kPartSize;
    uint32_t source = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t formatWord = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    uint32_t requestFlags = 0;
    uint32_t inputRest[8] = {};
    uint32_t outputSize = kPartSize;
    // Starts out as zeros, so an answer that nobody fills in reads as zero bits everywhere. With
    // the size word before it, it fills the last 64 bytes.
    std::array<uint32_t, 15> answer{};

    // The question about `primary`; both questions send the same request flags.
    static PrimaryQuery Of(const PrimaryDesc& primary, const FormatRecord& format, bool modeSwitch) {
        PrimaryQuery query{};
        // The flag word is built from the surface's scanout and the caller's mode state; nothing
        // else of the primary's own flags reaches the request.
        query.requestFlags = kAlways | (primary.HasRotatedScanout() ? kRotated : 0) | (modeSwitch ? kModeSwitch : 0);
        query.source = primary.source;
        query.width = primary.width;
        query.height = primary.height;
        query.formatWord = kFormatBits(format.bitsPerElement) | kFormatLegacyCode(format.legacyCode);
        query.refreshNumerator = primary.refreshNumerator;
        query.refreshDenominator = primary.refreshDenominator;
        return query;
    }
};
// The struct travels to the kernel-mode driver as raw bytes, so its size and offsets are part of
// the protocol. A field added or resized without taking the same room from the filler arrays
// breaks the build here.
static_assert(sizeof(PrimaryQuery) == PrimaryQuery::kRequestSize);
static_assert(offsetof(PrimaryQuery, kernelStatus) == 18 * 4 && offsetof(PrimaryQuery, inputSize) == 128 &&
              offsetof(PrimaryQuery, outputSize) == 192);

// Builds the key with which the application profile looks up its rules. Only the first
// subresource's extent counts, and a request without extents is matched with those of a default
// SubresourceExtent. Binds above bit 9 are dropped, so two requests that differ only there match
// the same rules.
ResourceTraits TraitsOf(const ResourceRequest& request) {
    const SubresourceExtent extent = request.extents ? request.extents[0] : SubresourceExtent{};
    return {.dimension = static_cast<uint32_t>(request.kind),
            .format = static_cast<uint32_t>(request.format),
            .width = extent.width,
            .height = extent.height,
            .depth = extent.depth,
            .flags = KeepLow10Bits(request.bind),
            .levelCount = request.mipLevels,
            .arraySize = request.arraySize,
            .sampleCount = request.sampleCount};
}

}  // namespace

// Keeps bits 0 to 11: 0x12345 becomes 0x345.
uint32_t KeepLow12Bits(uint32_t word) {
    return word & LowMask(12);
}

// Keeps bits 0 to 9: 0x1234 becomes 0x234. TraitsOf relies on it to cut the binds down to the part
// that profile rules compare.
uint32_t KeepLow10Bits(uint32_t word) {
    return word & LowMask(10);
}

// Decides whether the subresources share packed memory and, for a packed array, builds the table
// that maps a position in memory to a subresource index. It reads the level, slice and subresource
// counts, so BuildResourceDesc must have filled them in first. The only failure is running out of
// memory for the table.
HResult DecideSubresourcePacking(ResourceDescription& description, const ResourceRequest& request) {
    constexpr uint32_t kKeepsSlicesApart = bind::kShaderResource | bind::kRenderTarget | bind::kTargetLike;
    // Any one of four cases keeps a resource unpacked: a single subresource, a primary not marked
    // primary-only, an unshared staging resource, or a multimedia array of one level that is not
    // also bound as a shader resource or a target.
    const bool unpacked =
        description.subresourceCount == 1 ||
        (request.primary && !(request.creationFlags & creation_flag::kPrimaryOnly)) ||
        (!(request.miscFlags & resource_flag::kShared) && (request.placement & placement::kStaging)) ||
        (description.arraySize >= 2 && description.mipLevels == 1 && (request.bind & bind::kMultimediaA) &&
         !(request.bind & kKeepsSlicesApart));
    // The bit is set or cleared outright, so whatever the flags held before does not matter.
    description.flags = unpacked ? description.flags & ~desc_flag::kPacked : description.flags | desc_flag::kPacked;
    // A packed resource of one slice needs no table: with an array size of 1 the formula below
    // gives each position its own number back.
    if (unpacked || description.arraySize < 2) {
        return kOk;
    }
    const uint32_t count = description.subresourceCount;
    description.order = static_cast<uint32_t*>(DrvHeapAlloc(sizeof(uint32_t) * count));
    if (!description.order) {
        return kOutOfMemory;
    }
    for (uint32_t position = 0; position < count; ++position) {
        // Indices run level by level within a slice, while memory takes all slices of a level
        // before the next level. With 3 levels and 2 slices, positions 0 to 5 hold subresources 0,
        // 3, 1, 4, 2, 5; position 3 gives 3 * (3 % 2) + 3 / 2 = 4.
        description.order[position] =
            description.mipLevels * (position % description.arraySize) + position / description.arraySize;
    }
    return kOk;
}

namespace {

// A resource that is not dynamic, as the settings may make every buffer or every constant buffer; one cached for
// the processor never is.
void DescribeDynamicPlacement(ResourceDescription& description, const ResourceRequest& request,
                              const DriverSettings& settings) {
    // Of the setting's mask.
    constexpr uint32_t kOthersDynamic = 1 << 0;
    // The two bits split the resources between them: a constant buffer looks only at this one, and
    // whatever is not a constant buffer looks only at the other. A mask of 2 thus leaves a vertex
    // buffer as it was requested.
    constexpr uint32_t kConstantBuffersDynamic = 1 << 1;
    const bool constantBuffer = request.bind & bind::kConstantBuffer;
    bool notDynamic = !(request.placement & placement::kDynamic);
    if ((!constantBuffer && (settings.dynamicPlacementMask & kOthersDynamic)) ||
        (constantBuffer && (settings.dynamicPlacementMask & kConstantBuffersDynamic))) {
        notDynamic = false;
    }
    // Must come after the settings' test, since processor caching has the last word over a setting
    // that would make the resource dynamic.
    if (request.placement & placement::kCpuCached) {
        notDynamic = true;
    }
    if (notDynamic) {
        description.flags |= desc_flag::kNotDynamic;
    }
}

// The flags that the description takes from the request's sharing and creation flags.
void TakeCreationFlags(ResourceDescription& description, const ResourceRequest& request,
                       const DriverSettings& settings) {
    // A resource counts as visible to the runtime if it has a runtime object behind it or opens a
    // shared one. Surfaces that the driver creates for itself through CreateResourceFromDesc have
    // their runtime object cleared.
    const bool runtimeVisible = request.runtimeResource || (request.sharing & sharing::kOpensShared);
    if (runtimeVisible && ((request.miscFlags & resource_flag::kShared) || (request.bind & bind::kUnorderedAccess))) {
        description.flags |= desc_flag::kWholeResourceMemory;
    }
    const uint32_t creation = request.creationFlags;
    // Either of these bits means that the resource gets memory of its own. They rule out a
    // shareable description below and are the condition for the last two rows of the table.
    const uint32_t ownMemoryBits = creation_flag::kPaddedSubresources | creation_flag::kSingleUnit4K;
    // Both settings must agree, and the resource must be neither opened, dynamic, primary nor in
    // memory of its own. CreateResourceCore later reads this flag from the opened resource to
    // choose between InitOpened and a full Init.
    if (settings.shareSurfaceDescriptions && settings.markDescriptionsShareable &&
        !(request.sharing & sharing::kOpensShared) && !(request.placement & placement::kDynamic) && !request.primary &&
        !(creation & ownMemoryBits)) {
        description.flags |= desc_flag::kShareable;
    }
    // The creation flags that the description takes over; the last two only with memory of the resource's own.
    constexpr struct {
        uint32_t creation;
        uint32_t description;
        bool ownMemoryOnly;
    } kTakenFlags[] = {
        {creation_flag::kPaddedSubresources, desc_flag::kPadded, false},
        {creation_flag::kSingleUnit4K, desc_flag::kSingleUnit4K, false},
        {creation_flag::kSystemDomain, desc_flag::kSystemDomain, false},
        {creation_flag::kNoSharedSpecialPlacement, desc_flag::kNoSharedSpecialPlacement, false},
        {creation_flag::kCarriedWithOwnMemory, desc_flag::kCarriedWithOwnMemory, true},
        {creation_flag::kChildSurface, desc_flag::kChildSurface, true},
    };
    for (const auto& flag : kTakenFlags) {
        // A row marked for own memory needs its creation bit and one of the own-memory bits
        // together. kChildSurface alone is dropped; with kPaddedSubresources it is taken over.
        if ((creation & flag.creation) && (!flag.ownMemoryOnly || (creation & ownMemoryBits))) {
            description.flags |= flag.description;
        }
    }
    if ((creation & creation_flag::kCarriedForDepthStencil) && (request.bind & bind::kDepthStencil)) {
        description.flags |= desc_flag::kCarriedForDepthStencil;
    }
}

}  // namespace

// A primary surface takes its planes' arrangement from the kernel-mode driver (or as described, where the chip and
// the settings arrange primaries), its rotation and its mode; another planar resource lies as the first primary
// surface does.
void DeviceBase::DescribePrimaryPlanes(ResourceDescription& description, const ResourceRequest& request) {
    // Expects kPlanar to be in the description's flags already, because the test for arranged
    // planes reads it; BuildResourceDesc sets it just before the call.
    const DriverSettings& settings = Settings();
    if (const PrimaryDesc* primary = request.primary) {
        description.flags |= desc_flag::kPrimary;
        // Has to precede the test for arranged planes, which accepts a primary-only surface as
        // well as a planar one.
        if (request.creationFlags & creation_flag::kPrimaryOnly) {
            description.flags |= desc_flag::kPrimaryOnly;
        }
        // Costs a call into the kernel-mode driver for each primary surface that is described.
        const PrimaryPlanes planes = QueryPrimaryPlanes(*primary);
        description.planeArrangement = planes.arrangement;
        description.planeGap = planes.gap;
        if (planes.planesBit) {
            description.flags |= desc_flag::kPrimaryPlanesBit;
        }
        const bool arranged = GetAdapter().Info().Gpu().features.Has(ddi::GpuFeature::ArrangedPrimaries);
        // Overrides the answer just taken. The setting, the chip feature and the creation flag
        // must all be present, and the surface must be planar or primary-only; otherwise the
        // kernel-mode driver's arrangement stands.
        if ((description.flags & (desc_flag::kPlanar | desc_flag::kPrimaryOnly)) && settings.arrangedPrimaries &&
            arranged && (request.creationFlags & creation_flag::kArrangedPlanes)) {
            description.planeArrangement = PlaneArrangement::Described;
            description.planeGap = 0;
        }
        if (primary->HasRotatedScanout()) {
            description.flags |= desc_flag::kRotatedPrimary;
        }
        description.refreshNumerator = primary->refreshNumerator;
        description.refreshDenominator = primary->refreshDenominator;
        description.primaryFlags = primary->flags;
        description.primarySource = primary->source;
    } else if (request.creationFlags & creation_flag::kPlanar) {
        // CreateResource fills this slot and DestroyResource clears it, so the pointer is usable
        // whenever it is not null. The arrangement is copied, and a later change of primary does
        // not alter this resource.
        if (const DeviceResource* first = primarySurfaces_[kPlanarPrimary]) {
            description.planeArrangement = first->Description().planeArrangement;
            description.planeGap = first->Description().planeGap;
        } else {
            // With no planar primary on record, the second plane goes directly below the first,
            // without a gap.
            description.planeArrangement = PlaneArrangement::BelowFirst;
            description.planeGap = 0;
        }
    }
}

// Fills a description from a request. Counts of zero are raised to one, so later code can divide
// by them and multiply them freely. Packing is decided last, because it needs the finished counts;
// it is also the only step whose failure is returned.
HResult DeviceBase::BuildResourceDesc(ResourceDescription& description, const ResourceRequest& request) {
    const DriverSettings& settings = Settings();
    const FormatRecord& format = (*Device().Formats())[request.format];
    const uint32_t mips = std::max(request.mipLevels, 1u);
    const uint32_t slices = std::max(request.arraySize, 1u);
    // Levels times slices; planes are not counted here. A request for 0 levels and 6 slices gives
    // 1 * 6 = 6 subresources.
    description.subresourceCount = mips * slices;
    description.format = request.format;
    description.bitsPerElement = format.bitsPerElement;
    description.mipLevels = mips;
    description.arraySize = slices;
    description.sampleCount = std::max(request.sampleCount, 1u);
    // The hook is asked with the sample count that was just raised to at least one, not with the
    // raw request.
    description.sampleQuality =
        settings.overrideSampleQuality ? SampleQualityHook(description.sampleCount) : request.sampleQuality;
    description.hardwareWord = request.hardwareWord;
    description.planeCount = std::max(format.planeCount, 1u);
    description.planeMajor = 0;
    description.planeFormats = format.planeFormats;
    // Without extents the three sizes keep whatever the description already held.
    if (request.extents) {
        description.width = request.extents[0].width;
        description.height = request.extents[0].height;
        description.depth = request.extents[0].depth;
    }
    description.passedWord = request.passedWord;
    if (request.creationFlags & creation_flag::kPlanar) {
        description.flags |= desc_flag::kPlanar;
    }
    DescribePrimaryPlanes(description, request);
    DescribeDynamicPlacement(description, request, settings);
    description.kind = request.kind;
    description.placement = request.placement;
    description.bind = request.bind;
    description.cpuAccess = request.cpuAccess;
    TakeCreationFlags(description, request, settings);
    return DecideSubresourcePacking(description, request);
}

// Asks the kernel-mode driver how the planes of a primary lie. The result of the call is dropped:
// an answer left at zero decodes to the arrangement Described, no planes bit and no gap.
DeviceBase::PrimaryPlanes DeviceBase::QueryPrimaryPlanes(const PrimaryDesc& primary) {
    PrimaryQuery query = PrimaryQuery::Of(primary, (*Device().Formats())[primary.format], displayModeSwitch_ != 0);
    static_cast<void>(Escape({reinterpret_cast<std::byte*>(&query), sizeof query}, false));
    PrimaryPlanes planes;
    planes.planesBit = query.answer[PrimaryQuery::kPlanesAnswerWord] & PrimaryQuery::kPlanesBit;
    // Arrangement 0 is Described and 1 is BelowFirst; the values 2 to 7 all become None. A planes
    // word of 0x108 gives BelowFirst with the planes bit set.
    const uint32_t arrangement = PrimaryQuery::kArrangement.Get(query.answer[PrimaryQuery::kPlanesAnswerWord]);
    planes.arrangement = arrangement == 0   ? PlaneArrangement::Described
                         : arrangement == 1 ? PlaneArrangement::BelowFirst
                                            : PlaneArrangement::None;
    planes.gap = query.answer[PrimaryQuery::kGapAnswerWord];
    return planes;
}

// Sends the same question as QueryPrimaryPlanes but reads another word of the answer, and reshapes
// it into the driver's own mask. Zero means that no compression bits are known, either because the
// answer has none or because the question failed.
uint32_t DeviceBase::QueryPrimaryCompressionWord(const PrimaryDesc& primary) {
    PrimaryQuery query = PrimaryQuery::Of(primary, (*Device().Formats())[primary.format], displayModeSwitch_ != 0);
    const HResult result = Escape({reinterpret_cast<std::byte*>(&query), sizeof query}, false);
    // The call can succeed while the kernel-mode driver reports that it could not describe the
    // surface, so both results are checked before the answer is read.
    if (Failed(result) || query.kernelStatus != 0) {
        return 0;
    }
    // The answer's three groups of compression bits, each with the first bit of the mask that it fills.
    struct BitGroup {
        uint32_t first;
        uint32_t count;
        uint32_t firstInMask;
    };
    // Answer bits 2 to 7 go to mask bits 0 to 5, bits 8 to 13 to 7 to 12, and bits 14 to 16 stay
    // in place. Mask bits 6 and 13 remain clear. An answer of 0x4104 has bits 2, 8 and 14 set and
    // becomes 0x4081.
    constexpr BitGroup kCompressionGroups[] = {{2, 6, 0}, {8, 6, 7}, {14, 3, 14}};
    uint32_t mask = 0;
    for (const BitGroup& group : kCompressionGroups) {
        mask |= ExtractBits(query.answer[PrimaryQuery::kCompressionAnswerWord], group.first, group.count)
                << group.firstInMask;
    }
    return mask;
}

// Only the presence of a matching rule counts; its value is not looked at.
bool DeviceBase::HasCompressionRule(const ResourceRequest& request) const {
    const AppProfile& profile = GetAdapter().Chip().Profile();
    return profile.FindRule(RuleKey::ForbidCompression, TraitsOf(request)) != nullptr;
}

// Entry point that also keeps the device's records of primaries, which CreateResourceCore leaves
// alone. The request is changed in place: creation flags are added here, and the core may replace
// the format. A failed creation leaves the primary count and the recorded surfaces untouched.
DeviceResource* DeviceBase::CreateResource(ResourceRequest* request) {
    if (!request) {
        return nullptr;
    }
    const DriverSettings& settings = Settings();
    if (const PrimaryDesc* primary = request->primary) {
        if (displayModeSwitch_ == 1 && settings.completeRefreshRate) {
            SeePrimary(*primary);
        }
        // Has to be settled before the creation, as the flag is part of the request. The count
        // itself goes up only once the resource exists.
        if (primaryCount_ == 0) {
            request->creationFlags |= creation_flag::kFirstPrimary;
        }
        if (primary->flags & PrimaryDesc::kPlanar) {
            request->creationFlags |= creation_flag::kPrimaryOnly;
        }
    }
    // Compares the format's plain number, so during a mode switch each format numbered 128 or
    // higher is made planar, primary or not.
    if (displayModeSwitch_ == 1 && static_cast<uint32_t>(request->format) >= kWideFormatsFrom) {
        request->creationFlags |= creation_flag::kPlanar;
    }
    DeviceResource* resource = CreateResourceCore(*request);
    if (!resource) {
        return nullptr;
    }
    const ResourceDescription& description = resource->Description();
    if (description.IsPrimary()) {
        Subresource* first = resource->GetSubresource(0);
        // DestroyResource makes the matching call with false under the same conditions; keep the
        // two tests alike.
        if (GetAdapter().Info().Gpu().features.Has(ddi::GpuFeature::VirtualAddressing) && first &&
            first->Allocation()) {
            RegisterWithContext(*first->Allocation(), true);
        }
        // Only the step from no primary to one enters the primary state, and DestroyResource
        // leaves it on the step back to none. A secondary device counts its primaries but does
        // neither.
        if (++primaryCount_ == 1 && !IsSecondary()) {
            EnterPrimaryState();
            // The core took the request by reference, so the traits carry the format after any
            // replacement by the profile.
            GetAdapter().Chip().Profile().SetReference(TraitsOf(*request));
        }
        if (Device().HasMode()) {
            UpdateCompanionSurface(*request);
        }
    }
    // Records planar surfaces without owning them. Neither slot is filled while a non-primary
    // planar surface is on record, and an occupied slot is not overwritten. DescribePrimaryPlanes
    // reads the primary's slot to lay out later planar resources.
    if (description.IsPlanar() && !primarySurfaces_[kPlanarNonPrimary]) {
        if (description.IsPrimary() && !primarySurfaces_[kPlanarPrimary]) {
            primarySurfaces_[kPlanarPrimary] = resource;
        } else if (!description.IsPrimary()) {
            primarySurfaces_[kPlanarNonPrimary] = resource;
        }
    }
    return resource;
}

// Creates a surface for the driver's own use. It works on a copy, so the caller's request stays as
// it was, and strips what ties the request to the runtime. By going straight to CreateResourceCore
// it does not touch the primary count or the companion surface.
DeviceResource* DeviceBase::CreateResourceFromDesc(const ResourceRequest* given) {
    if (!given) {
        return nullptr;
    }
    ResourceRequest request = *given;
    request.mipLevels = std::max(request.mipLevels, 1u);
    request.arraySize = std::max(request.arraySize, 1u);
    request.sampleCount = std::max(request.sampleCount, 1u);
    // With no runtime object, a request that does not open a shared resource gets no resolve copy
    // and reports no error; the caller learns of a failure only from the null result.
    request.runtimeResource = {};
    request.runtimeWord = 0;
    request.initialData = nullptr;
    request.miscFlags = 0;
    // The kind is derived again and the given one ignored: no format means a buffer, a depth above
    // 1 a 3D texture, and anything else a 2D texture, one-dimensional textures and cubes included.
    if (request.format == ddi::DxgiFormat{}) {
        request.kind = ResourceKind::Buffer;
    } else {
        request.kind =
            request.extents && request.extents[0].depth > 1 ? ResourceKind::Texture3d : ResourceKind::Texture2d;
    }
    // A resource that is bound to nothing can only serve copies, so it is treated as staging.
    if (request.bind == 0) {
        request.placement |= placement::kStaging;
    }
    return CreateResourceCore(request);
}

// Common path of creation: replace the format if the profile says so, allocate the object with its
// description, initialize its memory, mark its visibility and add a resolve copy. On failure the
// half-built object is destroyed and null is returned.
DeviceResource* DeviceBase::CreateResourceCore(ResourceRequest& request) {
    const DriverSettings& settings = Settings();
    if (settings.surfaceFormatReplacements == DriverSettings::kProfileFormatReplacements) {
        const AppProfile& profile = GetAdapter().Chip().Profile();
        // Must happen before the object is allocated, as the description is built from the
        // request's format. The change also reaches the caller's request.
        if (const ResourceRule* rule = profile.FindRule(RuleKey::ReplaceFormat, TraitsOf(request))) {
            request.format = static_cast<ddi::DxgiFormat>(rule->value);
        }
    }
    const bool runtimeVisible = request.runtimeResource || (request.sharing & sharing::kOpensShared);
    HResult result = kFail;
    // Sets the result as well. When it returns null, that result is the one reported at the end.
    DeviceResource* resource = AllocResourceObject(request, result);
    if (resource) {
        // The opened pointer counts only together with the sharing flag; without it the request is
        // created as a new resource.
        const DeviceResource* opened = (request.sharing & sharing::kOpensShared) ? request.opened : nullptr;
        // A resource whose description is shareable can be adopted as it lies. Otherwise the new
        // one goes through a full initialization, and only then can initial data be uploaded.
        if (opened && (opened->Description().flags & desc_flag::kShareable)) {
            result = resource->InitOpened();
        } else {
            result = resource->Init(request);
            if (Succeeded(result)) {
                resource->UploadInitialData(request);
            }
        }
        // An opened resource may be using the very description of the resource that it opens, so
        // the mark is set only on descriptions of resources created here.
        if (!opened) {
            ResourceDescription& description = resource->Description();
            const DeviceFlags deviceFlags = Device().Flags();
            constexpr uint32_t kNeverMarked = bind::kMultimedia | bind::kUnorderedAccess;
            // The device flag for all resources wins without looking further. The flag for some
            // needs a setting as well, and then picks immutable resources and, by a further
            // setting, those that are no target, are closed to the processor and are neither
            // multimedia nor unordered access.
            if (deviceFlags.Has(DeviceFlag::MarkAllShaderVisible)) {
                description.flags |= desc_flag::kShaderVisible;
            } else if (deviceFlags.Has(DeviceFlag::MarkSomeShaderVisible) && settings.markSomeShaderVisible) {
                const bool readOnly = settings.markReadOnlyShaderVisible && !IsRenderTargetLike(*resource) &&
                                      !(description.cpuAccess & (cpu_access::kRead | cpu_access::kWrite)) &&
                                      !(description.bind & kNeverMarked) &&
                                      !(resource->State() & DeviceResource::kMultimedia);
                if ((description.placement & placement::kImmutable) || readOnly) {
                    description.flags |= desc_flag::kShaderVisible;
                }
            }
        }
    }
    if (resource && Succeeded(result)) {
        if (runtimeVisible) {
            CreateResolveCopy(*resource, request);
        }
        return resource;
    }
    // Reached with null when the allocation failed, which the callee accepts.
    DestroyResourceObject(resource);
    // Only failures that the runtime can see are reported, and a request that still needs backing
    // keeps quiet too.
    if (runtimeVisible && !(request.miscFlags & resource_flag::kNeedsBacking)) {
        ReportError(result);
    }
    return nullptr;
}

// Makes the description and the object around it, but no memory yet. A null return always comes
// with a failing result: kFail without a description, kOutOfMemory without an object, or whatever
// InitDesc returned.
DeviceResource* DeviceBase::AllocResourceObject(const ResourceRequest& request, HResult& result) {
    result = kFail;
    const ObjectFactory& factory = Factory();
    ResourceDescription* description = nullptr;
    // A borrowed description still belongs to the opened resource. It must not be deleted here,
    // and the object has to remember that it is only borrowing.
    const bool borrowed =
        (request.sharing & sharing::kOpensShared) && request.opened && Settings().reuseSharedDescription;
    if (borrowed) {
        description = &request.opened->Description();
    } else {
        description = factory.CreateResourceDescription(*this, request);
    }
    if (!description) {
        return nullptr;
    }
    result = kOutOfMemory;
    DeviceResource* resource = factory.CreateResource(*this, *description, request);
    if (!resource) {
        // No object has taken over the description at this point, so one made here has to be freed
        // by hand.
        if (!borrowed) {
            Delete(description);
        }
        return nullptr;
    }
    // Recorded before InitDesc, so that an object destroyed because InitDesc failed already
    // carries the right state.
    resource->SetState(DeviceResource::kBorrowedDescription, borrowed);
    result = resource->InitDesc(request);
    if (Failed(result)) {
        DestroyResourceObject(resource);
        return nullptr;
    }
    return resource;
}

// Opens a resource around an existing one, always using its description instead of making a new
// one. Null input and a failure at any step lead to the same end: a null result and a reported
// kFail, whatever the step itself returned.
DeviceResource* DeviceBase::OpenResource(DeviceResource* shared, uint32_t handle) {
    DeviceResource* resource = nullptr;
    if (shared) {
        ResourceRequest request = {.opened = shared};
        resource = Factory().CreateResource(*this, shared->Description(), request);
    }
    if (resource) {
        // Pending work belongs to the original, so that bit is not inherited. The borrowed bit is
        // added, even if the original owns its description.
        resource->state_ = (shared->state_ & ~DeviceResource::kPendingWork) | DeviceResource::kBorrowedDescription;
        resource->runtimeWord_ = handle;
        resource->runtimeResource_ = shared->runtimeResource_;
        resource->opened_ = shared;
        resource->flags_ = shared->flags_;
        // The new object is marked as opening a shared resource, and the original's internal mark
        // is not passed on.
        resource->sharing_ = (shared->sharing_ & ~sharing::kInternal) | sharing::kOpensShared;
        resource->domains_ = shared->domains_;
        // The steps run in this order, each only if the one before succeeded: complete the object
        // from the description, allocate its subresources, then attach them to the opened memory.
        HResult result = resource->CompleteFromDescription();
        if (Succeeded(result)) {
            result = resource->AllocSubresources();
        }
        if (Succeeded(result)) {
            result = resource->InitOpened();
        }
        if (Failed(result)) {
            DestroyResourceObject(resource);
            resource = nullptr;
        }
    }
    if (!resource) {
        ReportError(kFail);
    }
    return resource;
}

// Creates a resource over allocations that already exist, such as those of another process. The
// primary count and the recorded surfaces are left alone, and DestroyResource makes the matching
// exception for primaries that came from allocations.
DeviceResource* DeviceBase::CreateResourceFromArgs(const AllocationOpenArgs* args, uint32_t runtimeWord,
                                                   void* runtimeResource) {
    if (!args || args->count == 0 || !args->allocations) {
        ReportError(kInvalidArg);
        return nullptr;
    }
    // The translated request points at the extent, tile word and primary declared here, so they
    // must live as long as the request is in use.
    ResourceRequest request;
    SubresourceExtent extent;
    uint32_t tileWord = 0;
    PrimaryDesc primary;
    HResult result = TranslateAllocation(*args, runtimeWord, runtimeResource, request, extent, tileWord, primary);
    if (Failed(result)) {
        ReportError(result);
        return nullptr;
    }
    // Comes before the allocation, so that the synchronized command buffer exists by the time a
    // resource shared across queues does.
    if (request.miscFlags & resource_flag::kCrossQueue) {
        CreateSyncedCmdBuf();
    }
    // Overwrites the result on success and on failure, so the report at the end names the last
    // step that was tried.
    DeviceResource* resource = AllocResourceObject(request, result);
    if (resource) {
        result = resource->InitFromAllocations(request, *args);
        if (Succeeded(result)) {
            return resource;
        }
        DestroyResourceObject(resource);
    }
    ReportError(result);
    return nullptr;
}

namespace {

// The dimension word of a subresource record; a one-dimensional record without a format is a buffer.
enum class RecordDimension : uint32_t { OneD = 1, TwoD = 2, ThreeD = 3 };

// A bit of one of the record's flag words and the flag that it sets.
struct FlagMove {
    uint32_t recordBit;
    uint32_t flag;
};

// Translates a word bit by bit through a table. With the bind table below, a source of 0x12 has
// bits 1 and 4 set and gives kVertexBuffer | kShaderResource. Bits that the table does not name
// are ignored.
uint32_t MoveFlags(uint32_t source, std::span<const FlagMove> moves) {
    uint32_t flags = 0;
    for (const FlagMove& move : moves) {
        flags |= (source >> move.recordBit & 1) != 0 ? move.flag : 0;
    }
    return flags;
}

// An opened allocation whose record describes a texture: its kind, binds, flags, placement, levels, slices and
// samples as the record gives them.
void DescribeOpenedTexture(const OpenedAllocationRecord& record, const OpenedSubresourceRecord& sub,
                           ResourceRequest& out) {
    using Record = OpenedAllocationRecord;
    using namespace bind;
    constexpr FlagMove kBindMoves[] = {{1, kVertexBuffer},   {2, kIndexBuffer},      {12, kConstantBuffer},
                                       {4, kShaderResource}, {11, kStreamOutput},    {0, kRenderTarget},
                                       {3, kDepthStencil},   {10, kUnorderedAccess}, {13, kTargetLike}};
    // The miscellaneous flags that the record's words carry have only their numbers.
    constexpr FlagMove kMiscMoves[] = {{6, 1u << 2},  {17, 1u << 3}, {16, 1u << 4},
                                       {14, 1u << 5}, {15, 1u << 6}, {21, 1u << 10}};
    const uint32_t resourceFlags = record.resourceFlags;
    // The one-dimensional case depends on the format, which TranslateAllocation must have set
    // already. An unknown dimension leaves the kind at the request's default.
    switch (static_cast<RecordDimension>(sub.dimension)) {
    case RecordDimension::OneD:
        out.kind = out.format == ddi::DxgiFormat{} ? ResourceKind::Buffer : ResourceKind::Texture1d;
        break;
    case RecordDimension::TwoD:
        out.kind = resourceFlags & Record::kCube ? ResourceKind::Cube : ResourceKind::Texture2d;
        break;
    case RecordDimension::ThreeD: out.kind = ResourceKind::Texture3d; break;
    default: break;
    }
    // Binds and miscellaneous flags are assigned, not added, so anything that is to be combined
    // with them has to come after this function.
    out.bind = MoveFlags(resourceFlags, kBindMoves);
    out.miscFlags = resource_flag::kShared | MoveFlags(resourceFlags, kMiscMoves);
    if (record.placement & Record::kCpuAccess) {
        out.cpuAccess = cpu_access::kRead | cpu_access::kWrite;
    }
    // A record marked both staging and dynamic is taken as staging.
    out.placement = resourceFlags & Record::kStaging   ? placement::kStaging
                    : resourceFlags & Record::kDynamic ? placement::kDynamic
                                                       : placement::kDefault;
    out.mipLevels = record.mipLevels;
    out.arraySize = record.arraySize;
    out.passedWord = record.creationWord;
    out.sampleCount = std::max<uint32_t>(record.samples, 1);
    // The two highest 16-bit qualities are pattern codes, which widen as the negative numbers they are.
    constexpr uint16_t kFirstPatternQuality = 0xFFFE;
    const uint16_t quality = record.sampleQuality;
    // 0xFFFE becomes 0xFFFFFFFE and 0xFFFF becomes 0xFFFFFFFF, while 5 stays 5 and 0xFFFD stays
    // 65533.
    out.sampleQuality =
        quality >= kFirstPatternQuality ? static_cast<uint32_t>(SignExtend(quality, 16)) : uint32_t{quality};
    if (record.placement & Record::kSecondPlaneOffsets) {
        // Offsets for a second plane mean a planar resource when there is one slice and a
        // primary-only one when there are two. Any other slice count adds no flag.
        out.creationFlags |= out.arraySize == 1   ? creation_flag::kPlanar
                             : out.arraySize == 2 ? creation_flag::kPrimaryOnly
                                                  : 0;
    }
}

// An opened allocation whose record describes no texture is a shared two-dimensional target of one slice and
// sample, with a level for each subresource of its allocations.
void DescribeOpenedSurface(const OpenedAllocationRecord& record, uint32_t allocations, ResourceRequest& out) {
    out.kind = ResourceKind::Texture2d;
    out.bind = bind::kShaderResource | bind::kRenderTarget;
    out.placement = placement::kDefault;
    out.miscFlags = resource_flag::kShared;
    out.arraySize = 1;
    out.sampleCount = 1;
    // Two allocations with three subresources each give a resource of 6 levels.
    out.mipLevels = allocations * record.subresourcesPerAllocation;
}

}  // namespace

// The private record of the first allocation describes the whole resource.
HResult DeviceBase::TranslateAllocation(const AllocationOpenArgs& args, uint32_t runtimeWord, void* runtimeResource,
                                        ResourceRequest& out, SubresourceExtent& extent, uint32_t& tileWord,
                                        PrimaryDesc& primary) const {
    // Flags that come from the record's primary word; they are added whether or not the record
    // describes a primary.
    constexpr FlagMove kMiscFromPrimaryFlags[] = {
        {11, resource_flag::kFlagged}, {12, 1u << 8}, {14, resource_flag::kCrossQueue}};
    using Record = OpenedAllocationRecord;
    // Reads the first allocation without a check, so the caller must have made sure that there is
    // at least one, as CreateResourceFromArgs does.
    const AllocationOpenArgs::Allocation& first = args.allocations[0];
    const std::optional<Record> head = Record::Read(first.privateData, first.privateSize);
    const std::optional<OpenedSubresourceRecord> firstSubresource =
        Record::ReadSubresource(first.privateData, first.privateSize, 0);
    // Both reads have to succeed before anything is written, so on failure the output parameters
    // keep what they held.
    if (!head || !firstSubresource) {
        return kInvalidArg;
    }
    const Record& record = *head;
    const OpenedSubresourceRecord& sub = *firstSubresource;

    // Clears the request, which then refers to the caller's extent and tile word. Those have to
    // outlive it.
    out = {};
    out.runtimeWord = runtimeWord;
    out.runtimeResource.pointer = runtimeResource;
    out.extents = &extent;
    out.tileWord = &tileWord;
    extent = {sub.width, sub.height, sub.depth, sub.width, sub.height, sub.depth};
    // Only the address client can unpack the tile word; without one it is zero.
    tileWord = AddressClient() ? AddressClient()->UnpackTileWord(sub.packedTileWord) : 0;
    // Set before the texture is described, because a one-dimensional record is a buffer or a
    // texture depending on this format.
    out.format = LegacyFormatToDxgi(sub.legacyFormat);

    // The caller's primary is filled and linked only for a record marked as primary; otherwise the
    // request's primary pointer stays null.
    if (record.primaryFlags & Record::kPrimary) {
        primary = {.source = sub.primarySource,
                   .width = extent.width,
                   .height = extent.height,
                   .format = out.format,
                   .refreshNumerator = sub.refreshNumerator,
                   .refreshDenominator = sub.refreshDenominator,
                   .scanout = record.primaryFlags & Record::kTwoScanoutBuffers ? 2u : 1u,
                   .buffers = 1};
        out.primary = &primary;
    }
    if (record.flags & Record::kTextureDescription) {
        DescribeOpenedTexture(record, sub, out);
    } else {
        DescribeOpenedSurface(record, args.count, out);
    }
    // Must follow the two describing functions, since both assign the miscellaneous flags afresh
    // and would wipe out these.
    out.miscFlags |= MoveFlags(record.primaryFlags, kMiscFromPrimaryFlags);
    constexpr uint32_t kBothSixAndFive = 1 << 5 | 1 << 6;
    // Both bits are required: 0x60 sets the flag, while 0x20 or 0x40 alone does not.
    if ((record.primaryFlags & kBothSixAndFive) == kBothSixAndFive) {
        out.creationFlags |= creation_flag::kNoSharedSpecialPlacement;
    }
    return kOk;
}

// Gives a multisampled resource a companion with one sample per element. If the companion cannot
// be created its slot is null and the resource itself still counts as created, so users of the
// slot have to expect null.
void DeviceBase::CreateResolveCopy(DeviceResource& resource, const ResourceRequest& request) {
    const ResourceDescription& description = resource.Description();
    if (!IsMultisampled(description.sampleCount) || description.bind < bind::kUnorderedAccess) {
        return;
    }
    ResourceRequest copy = request;
    copy.sampleCount = 1;
    copy.sampleQuality = 0;
    // The copy is the driver's own: it has no runtime object behind it and starts without the
    // original's initial data.
    copy.runtimeResource = {};
    copy.runtimeWord = 0;
    copy.initialData = nullptr;
    // The resource owns the copy from here on; DestroyResourceObject destroys the companions along
    // with it.
    resource.CompanionOf(DeviceResource::Companion::Resolve) = CreateResourceCore(copy);
}

// Keeps one companion surface that matches the current primary and mode. A surface of the right
// size is kept, one of another size is replaced, and a creation that failed is tried again with
// the next primary, since the pointer is then null.
void DeviceBase::UpdateCompanionSurface(const ResourceRequest& request) {
    if (!request.extents) {
        return;
    }
    const ModePair mode = Device().GetModePair();
    // The clamp keeps the divisor between 1 and 3. A width of 3840 gives 3840 in class 0 or 1,
    // 1920 in class 2, and 1280 in class 3 or above.
    const uint32_t width = request.extents[0].width / std::clamp(mode.modeClass, 1u, 3u);
    const uint32_t height = request.extents[0].height;
    if (companionSurface_ &&
        (companionSurface_->Description().width != width || companionSurface_->Description().height != height)) {
        // The member is emptied before the old surface is destroyed, so it does not point at an
        // object that is going away.
        DestroyResourceObject(std::exchange(companionSurface_, nullptr));
    }
    if (companionSurface_) {
        return;
    }
    // The companion is one surface, whatever levels and slices the primary has: its extent table holds one record.
    PrimaryDesc primary = request.primary ? *request.primary : PrimaryDesc{};
    SubresourceExtent extent;
    FillSubresourceExtents(1, 1, width, height, 1, &extent);
    // The copy points at the two locals above, which is enough because the request is used only
    // during the call below.
    ResourceRequest copy = request;
    copy.primary = &primary;
    copy.format = static_cast<ddi::DxgiFormat>(kCompanionFormat);
    copy.extents = &extent;
    copy.arraySize = 1;
    copy.mipLevels = 1;
    DeviceBase* hardware = Device().Hardware();
    // CreateResourceFromDesc does not come back to this function or count the surface as a
    // primary, although the copy carries a primary description. Going through CreateResource would
    // do both.
    companionSurface_ = hardware ? hardware->CreateResourceFromDesc(&copy) : nullptr;
}

namespace {

// The domains of a resource in video memory that the processor does not read back, by what it is bound as; a
// default resource that the processor reads or writes lies in system memory.
SegmentList DomainsOfUse(const ResourceDescription& description, const DriverSettings& settings) {
    using enum Segment;
    // The first matching use decides, so the order of the tests is a ranking: a surface bound as
    // both render target and shader resource takes the render target's domains, and a primary
    // takes the primary's whatever its binds.
    const uint32_t place = description.placement;
    const uint32_t binds = description.bind;
    const uint32_t cpu = description.cpuAccess;
    SegmentList out;
    if ((place & placement::kDefault) && (cpu & (cpu_access::kRead | cpu_access::kWrite))) {
        // Write-only access gets uncached memory; as soon as the processor reads, the memory is
        // cached.
        out.Add(!(cpu & cpu_access::kRead) && (cpu & cpu_access::kWrite) ? SystemUncached : SystemCached);
    } else if (description.IsPrimary()) {
        out = UnpackNibbleList(settings.primaryDomains);
    } else if (binds & (bind::kRenderTarget | bind::kTargetLike)) {
        out = UnpackNibbleList(settings.renderTargetDomains);
    } else if (binds & bind::kDepthStencil) {
        out = UnpackNibbleList(settings.depthStencilDomains);
    } else if (binds & bind::kStreamOutput) {
        out = UnpackNibbleList(settings.streamOutputDomains);
    } else if (binds & bind::kShaderResource) {
        out = UnpackNibbleList(settings.shaderResourceDomains);
    } else if (binds & (bind::kVertexBuffer | bind::kIndexBuffer)) {
        out = UnpackNibbleList(settings.vertexIndexDomains);
    } else if (binds & bind::kConstantBuffer) {
        out = UnpackNibbleList(settings.constantBufferDomains);
        // With a size set for small constant buffers, the local domains are struck from the
        // setting's list and only the system ones remain.
        if (settings.smallConstantBufferSize != 0) {
            out.Remove(LocalVisible);
            out.Remove(LocalInvisible);
        }
    } else {
        // Reached by resources with none of the binds above: visible local memory is listed first
        // and uncached system memory after it.
        out = {LocalVisible, SystemUncached};
    }
    return out;
}

// The creation flags that name the domains outright.
void ForceCreationDomains(uint32_t creation, const DriverSettings& settings, SegmentList& out) {
    using enum Segment;
    // Later tests replace earlier ones: kPaddedSubresources with kSystemDomain ends up in uncached
    // system memory, and kSpecialDomains overrides everything before it.
    if (creation & creation_flag::kPaddedSubresources) {
        out = {LocalVisible};
    } else if (creation & creation_flag::kSingleUnit4K) {
        out = {SystemUncached};
    }
    if (creation & creation_flag::kSystemDomain) {
        out = {SystemUncached};
    }
    if (creation & creation_flag::kSpecialDomains) {
        out = UnpackNibbleList(settings.specialUsageDomains);
    }
}

}  // namespace

// The domains that a resource's use picks, then less those that its processor access, the settings and a dynamic
// placement rule out, then those that its creation flags force.
void DeviceBase::ChooseMemoryDomains(const DeviceResource& resource, uint32_t creation, SegmentList& out) const {
    using enum Segment;
    const DriverSettings& settings = Settings();
    const ResourceDescription& description = resource.Description();
    const uint32_t place = description.placement;
    const uint32_t binds = description.bind;
    const uint32_t cpu = description.cpuAccess;
    const bool shared = resource.Flags() & resource_flag::kShared;
    out = {};
    // Shared resources of a device that wants them in processor memory take this list as it is.
    // The return skips the removals below and also the domains that the creation flags would
    // force.
    if (!(place & placement::kStaging) && shared && !description.IsPrimary() &&
        (Device().RuntimeCreateFlags() & kSharedInCpuMemory)) {
        out = {SystemUncached, SystemCached};
        return;
    }
    // The cases are ranked: sharing across queues first, then processor caching, then use for
    // anything that is not staging, and finally staging by whether the processor reads it.
    if (resource.Flags() & resource_flag::kCrossQueue) {
        out = {SystemUncached};
    } else if (place & placement::kCpuCached) {
        out.Add(cpu & cpu_access::kRead ? SystemCached : SystemUncached);
    } else if (!(place & placement::kStaging)) {
        out = DomainsOfUse(description, settings);
    } else if (cpu & cpu_access::kRead) {
        out.Add(SystemCached);
        if (GetAdapter().Info().Gpu().memoryFlags.Has(ddi::GpuMemoryFlag::CachedFallback)) {
            out.Add(SystemUncached);
        }
    } else {
        out.Add(SystemUncached);
    }

    // The processor cannot map invisible local memory, so any access from it rules that domain
    // out.
    if (cpu & (cpu_access::kRead | cpu_access::kWrite)) {
        out.Remove(LocalInvisible);
    }
    constexpr uint32_t kSystemMemoryTargets =
        bind::kStreamOutput | bind::kRenderTarget | bind::kDepthStencil | bind::kTargetLike;
    // Concerns surfaces that the chip writes. If the settings forbid such writes to system memory,
    // the uncached domain goes; the cached one is not touched here.
    if (!settings.gpuWritesSystemMemory && (description.IsPrimary() || (binds & kSystemMemoryTargets))) {
        out.Remove(SystemUncached);
    }
    constexpr uint32_t kGeometry = bind::kVertexBuffer | bind::kIndexBuffer | bind::kConstantBuffer;
    // Local memory for dynamic buffers is allowed outright by the setting, or, in its middle
    // position, when the chip prefers it or the creation flags ask for it.
    const bool localAllowed =
        settings.dynamicBuffersInLocalMemory == DriverSettings::kLocalDynamicBuffersAlways ||
        (settings.dynamicBuffersInLocalMemory == DriverSettings::kLocalDynamicBuffersWhereAsked &&
         (GetAdapter().Chip().PrefersLocalDynamicBuffers() || (creation & creation_flag::kLocalDynamicBuffers)));
    // Applies only to dynamic vertex, index and constant buffers that are not cached for the
    // processor; other dynamic resources keep their local domains at this step.
    if ((place & placement::kDynamic) && !(place & placement::kCpuCached) && (binds & kGeometry) && !localAllowed) {
        out.Remove(LocalVisible);
        out.Remove(LocalInvisible);
    }
    if ((cpu & cpu_access::kRead) && (place & placement::kDynamic)) {
        out.Remove(LocalVisible);
    }
    // Has to stay last: forced domains replace the whole list, including anything removed above.
    ForceCreationDomains(creation, settings, out);
}

// Adjusts the memory description for the resource's use and creates the memory from it. The
// changes stay in the caller's record. Without a memory manager, or when the creation fails, the
// result is null and nothing is charged.
GpuMemoryPtr DeviceBase::CreateResourceMemory(DeviceResource& resource, ResourceMemoryRecord& record) {
    const DriverSettings& settings = Settings();
    const ResourceDescription& description = resource.Description();
    GpuCreateDesc& desc = record.desc;
    const bool target = description.bind & (bind::kRenderTarget | bind::kDepthStencil);
    if (target) {
        const auto firstSystem = std::ranges::find_if(desc.segments, [](Segment segment) {
            return segment == Segment::SystemUncached || segment == Segment::SystemCached;
        });
        // A render target or depth surface whose list starts with local memory is held to local
        // memory while the budget has room. If a system domain comes first, or the budget is
        // spent, the list stays as it is and system memory remains possible.
        if (firstSystem != desc.segments.begin() && IsWithinBudget(desc.size)) {
            desc.segments.Remove(Segment::SystemUncached);
            desc.segments.Remove(Segment::SystemCached);
        }
    }
    const bool ringLike = (description.placement & placement::kDynamic) ||
                          (description.bind & (bind::kConstantBuffer | bind::kMultimediaA));
    // Buffers that are rewritten often are served from a ring, so new contents can go to a fresh
    // place while the chip still reads the old ones. Memory cached for the processor is left out.
    if (ringLike && settings.renameBuffers && !(description.placement & placement::kCpuCached)) {
        desc.options.Set(MemoryOption::Ring);
        // A private constant buffer of at most half the ring gets a ring of fixed size. With a
        // ring of 64 KB, buffers up to 32 KB qualify.
        if ((description.bind & bind::kConstantBuffer) && !(resource.Flags() & resource_flag::kShared) &&
            desc.size <= settings.constantRingSize / 2) {
            desc.options.Set(MemoryOption::FixedSize);
        }
    }
    if (description.placement & placement::kCpuCached) {
        desc.options.Set(MemoryOption::NoSubAllocation);
    }
    if (description.placement & placement::kFlaggedMemory) {
        desc.usage.Set(MemoryUsage::ApplicationManaged);
    }
    GpuMemoryPtr memory = memoryManager_ ? CreateObjectByType(*memoryManager_, desc) : nullptr;
    if (memory && target) {
        // Charges the size that the memory really has, which can differ from the size asked for.
        // Only render targets and depth surfaces are charged here.
        ChargeVideoMemory(memory->GetSize(), true);
    }
    return memory;
}

// Counts in whole kilobytes, rounded up for each call: 1500 bytes count as 2. Memory must be given
// back with the same byte size that was charged, or the count drifts. The counter is atomic, so no
// lock is needed.
void DeviceBase::ChargeVideoMemory(uint64_t bytes, bool add) {
    const uint64_t kb = AlignUp(bytes, uint64_t{1024}) / 1024;
    if (add) {
        videoMemoryKb_.fetch_add(kb);
    } else {
        videoMemoryKb_.fetch_sub(kb);
    }
}

// Tells whether video memory would stay below the budget with this many more bytes. False also
// stands for having no budget at all, in which case CreateResourceMemory keeps the system domains
// in its list.
bool DeviceBase::IsWithinBudget(uint64_t bytes) const {
    const ddi::GpuCaps& caps = GetAdapter().Info().Caps();
    uint64_t total = caps.visibleMemoryBytes.Value() + caps.invisibleMemoryBytes.Value();
    // Falls back to the adapter's general memory size when the caps name neither visible nor
    // invisible memory.
    if (total == 0) {
        total = GetAdapter().Info().Gpu().memoryBytes;
    }
    const uint32_t percent = Settings().videoMemoryBudgetPercent;
    if (percent == 0 || policies_.Has(ResourcePolicy::NoVideoMemoryBudget)) {
        return false;
    }
    // Multiplies before dividing to keep precision, in 64 bits. With 4 GB and 80 percent the
    // budget is 3355443 KB.
    const int64_t budgetKb = static_cast<int64_t>(percent * total / 100 / 1024);
    const int64_t usedKb = static_cast<int64_t>(videoMemoryKb_.load() + AlignUp(bytes, uint64_t{1024}) / 1024);
    // Strictly below: a request that would use up the budget exactly is refused.
    return usedKb < budgetKb;
}

// Counterpart of CreateResource: takes the resource out of the device's records, destroys it and,
// for some kinds, flushes the memory manager.
void DeviceBase::DestroyResource(DeviceResource* resource) {
    if (!resource) {
        return;
    }
    const ResourceDescription& description = resource->Description();
    const bool primary = description.IsPrimary();
    // Worked out before the destruction, because neither the resource nor its description can be
    // read afterwards.
    const bool releaseAtOnce = primary || (resource->Flags() & resource_flag::kShared) ||
                               (resource->State() & DeviceResource::kFromAllocations);
    // Primaries made from existing allocations were not counted or registered when they were
    // created, so they must not lower the count here.
    if (primary && !(resource->State() & DeviceResource::kFromAllocations)) {
        Subresource* first = resource->GetSubresource(0);
        if (GetAdapter().Info().Gpu().features.Has(ddi::GpuFeature::VirtualAddressing) && first &&
            first->Allocation()) {
            RegisterWithContext(*first->Allocation(), false);
        }
        // Only the last primary ends the primary state. The profile's reference, the companion
        // surface and the stored mode pair go with it, as they describe a primary that no longer
        // exists.
        if (primaryCount_ > 0 && --primaryCount_ == 0 && !IsSecondary()) {
            LeavePrimaryState();
            GetAdapter().Chip().Profile().SetReference({});
            DestroyResourceObject(std::exchange(companionSurface_, nullptr));
            Device().ForgetModePair();
        }
    }
    // Clears the recorded surfaces before the object goes. Otherwise DescribePrimaryPlanes could
    // read the description of a destroyed primary.
    for (DeviceResource*& surface : primarySurfaces_) {
        if (surface == resource) {
            surface = nullptr;
        }
    }
    DestroyResourceObject(resource);
    // Primaries, shared resources and those from existing allocations should give up their memory
    // now instead of waiting in the manager, so it is flushed after the object is gone.
    if (releaseAtOnce && memoryManager_) {
        memoryManager_->FlushAll();
    }
}

// Tears down an object in any state of construction, which is why the creating functions use it on
// their failure paths. Null is accepted. It calls itself for companions and the child surface but
// leaves the primary count and the recorded surfaces to DestroyResource.
void DeviceBase::DestroyResourceObject(DeviceResource* resource) {
    if (!resource) {
        return;
    }
    // Nothing may stay bound to memory that goes.
    UnbindResource(*resource);
    // The main command buffer may still hold deferred work that names this resource, so that is
    // dropped while the object is still valid.
    if (DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main)) {
        main->DropDeferred(*resource);
    }
    resource->Description().flags &= ~desc_flag::kShaderVisible;
    if (resource->MultimediaHandle() != 0) {
        if (KwoDevice* kwo = GetKwoDevice()) {
            kwo->DestroyResource(*resource);
        }
        // Cleared even when there is no multimedia device to destroy the object.
        resource->SetMultimediaHandle(0);
    }
    for (DeviceResource*& companion : resource->companions_) {
        // Each slot is emptied before its companion is destroyed, so the parent does not hold a
        // pointer to an object that is being deleted.
        DestroyResourceObject(std::exchange(companion, nullptr));
    }
    if (TileRecord* tiling = resource->Tiling()) {
        tiling->Detach();
    }
    if (!resource->subresources_.empty()) {
        const ResourceDescription& description = resource->Description();
        // Releases from the last position in memory back to the first. Ordered turns the position
        // into a subresource index, which for a packed array differs from the position itself.
        for (uint32_t position = resource->SubresourceCount(); position-- > 0;) {
            if (Subresource* subresource = resource->GetSubresource(description.Ordered(position))) {
                subresource->Release();
            }
        }
        DestroyResourceObject(std::exchange(resource->child_, nullptr));
    }
    // Comes last, since the steps above still use the object, its description and its
    // subresources.
    Delete(resource);
}

// Notes an object that depends on the resource. Only resources bound for unordered access keep
// such a list; for others the call does nothing. The list holds plain pointers, so an object has
// to be removed before it goes away.
void DeviceBase::AddAttachment(DeviceResource& resource, ResourceAttachment& object) {
    if (!(resource.Description().bind & bind::kUnorderedAccess)) {
        return;
    }
    LockGuard guard(attachmentLock_);
    HeapVector<ResourceAttachment*>& attachments = resource.Attachments();
    // Grows by eight entries at a time, and only when the list is full. If there is no memory to
    // grow, the object is not noted and the caller is not told.
    if (attachments.size() == attachments.Capacity() && !attachments.Reserve(attachments.Capacity() + 8)) {
        return;
    }
    static_cast<void>(attachments.PushBack(&object));
}

// Uses the same bind test and the same lock as AddAttachment. An object that was not noted is no
// error.
void DeviceBase::RemoveAttachment(DeviceResource& resource, ResourceAttachment& object) {
    if (!(resource.Description().bind & bind::kUnorderedAccess)) {
        return;
    }
    LockGuard guard(attachmentLock_);
    HeapVector<ResourceAttachment*>& attachments = resource.Attachments();
    // Runs backwards, so erasing an entry does not shift one that is still to be visited. The loop
    // does not stop at the first match: an object added twice is removed completely.
    for (size_t index = attachments.size(); index-- > 0;) {
        if (attachments[index] == &object) {
            attachments.Erase(index);
        }
    }
}

// Wider than the test in CreateResourceMemory, which leaves out kTargetLike. CreateResourceCore
// uses it to keep targets from being marked as read-only shader resources.
bool DeviceBase::IsRenderTargetLike(const DeviceResource& resource) const {
    return resource.Description().bind & (bind::kRenderTarget | bind::kDepthStencil | bind::kTargetLike);
}

}  // namespace yub
