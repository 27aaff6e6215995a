#pragma once

#include <optional>

#include "compiler/include/client_hw_info.h"
#include "compiler/include/hw/data_format.h"
#include "compiler/include/il/enums.h"
#include "compiler/mc/inst/kind_class.h"

namespace yub::sc {

enum class MemoryOrder : uint8_t { Unordered, Relaxed, Acquire, Release, AcquireRelease };
enum class MemoryScope : uint8_t { None, Wave, Group, Device, System };

// The accesses that can be ordered against others, and fences.
class McOrderedInst : public McInst {
public:
    using McInst::McInst;
    static constexpr bool Covers(McKind kind);

    MemoryOrder order = MemoryOrder::Unordered;
    MemoryScope scope = MemoryScope::None;
};

// A fence; also the kills, the clocks and the set-up of flat scratch, which must keep their place like one.
class McFenceInst : public McKindInst<McKind::Fence, McOrderedInst> {
public:
    using McKindInst::McKindInst;

    bool barrier = false;    // The waves of the group meet here.
    bool notGlobal = false;  // Orders only the data shares.
};

// Local and global data share. Sources: the address, then the data.
class McDsInst : public McOrderedInst {
public:
    using McOrderedInst::McOrderedInst;
    static constexpr bool Covers(McKind kind) { return IsDsKind(kind); }

    uint32_t offset0 = 0;  // In bytes; in elements for the paired forms; the resource of a global wave sync.
    uint32_t offset1 = 0;
    McAtomicOp atomicOp = McAtomicOp::None;
    bool gds = false;
    bool quadSwizzle = false;  // A swizzle that stays within each quad, for a derivative.
};

using McDsReadInst = McKindInst<McKind::DsRead, McDsInst>;
using McDsWriteInst = McKindInst<McKind::DsWrite, McDsInst>;
using McDsWriteSrc2Inst = McKindInst<McKind::DsWriteSrc2, McDsInst>;
using McDsAtomicInst = McKindInst<McKind::DsAtomic, McDsInst>;
using McDsGwsInst = McKindInst<McKind::DsGws, McDsInst>;

// What buffer and flat accesses share.
class McVmemInst : public McOrderedInst {
public:
    using McOrderedInst::McOrderedInst;
    static constexpr bool Covers(McKind kind);

    uint32_t offset = 0;  // In bytes.
    McAtomicOp atomicOp = McAtomicOp::None;
    bool glc = false;  // Coherent.
    bool slc = false;  // Streaming.
    bool tfe = false;  // One more dword of the result tells whether the access failed.

    bool ImmOffsetFits(const McIsa& isa, int32_t value) const;
};

// Sources: the vector address, the scalar offset, the data of a store or an atomic, the descriptor.
class McBufferInst : public McVmemInst {
public:
    static constexpr uint32_t kAddressSrc = 0;
    static constexpr uint32_t kScalarOffsetSrc = 1;
    static constexpr uint32_t kDataSrc = 2;
    static constexpr int32_t kMaxImmOffset = 4095;

    using McVmemInst::McVmemInst;
    static constexpr bool Covers(McKind kind) {
        return kind == McKind::CacheInv || (kind >= McKind::TbufferLoad && kind <= McKind::BufferStore);
    }

    uint32_t stride = 0;
    bool indexEnable = false;  // The vector address holds an index,
    bool offsetEnable = true;  // and after it an offset.
    bool addr64 = false;
    bool privateAccess = false;  // Of the shader's own scratch memory.
    bool boundsCheck = false;

    bool HasVectorAddress() const { return indexEnable || offsetEnable || addr64; }
};

class McBufferLoadInst : public McKindInst<McKind::BufferLoad, McBufferInst> {
public:
    using McKindInst::McKindInst;

    bool lds = false;  // The data goes to LDS.
};

using McBufferStoreInst = McKindInst<McKind::BufferStore, McBufferInst>;
using McBufferAtomicInst = McKindInst<McKind::BufferAtomic, McBufferInst>;
using McCacheInvInst = McKindInst<McKind::CacheInv, McBufferInst>;

// A buffer access that names its own format.
class McTbufferInst : public McBufferInst {
public:
    using McBufferInst::McBufferInst;
    static constexpr bool Covers(McKind kind) { return kind == McKind::TbufferLoad || kind == McKind::TbufferStore; }

    HwDataFormat format = HwDataFormat::Invalid;  // Then 32 bits for each channel of the opcode.
    IlNumberFormat numFormat = IlNumberFormat::FromResource;
};

using McTbufferLoadInst = McKindInst<McKind::TbufferLoad, McTbufferInst>;
using McTbufferStoreInst = McKindInst<McKind::TbufferStore, McTbufferInst>;

// Flat, global and scratch accesses. Sources: the address, a scalar base, the data.
class McFlatInst : public McVmemInst {
public:
    using McVmemInst::McVmemInst;
    static constexpr bool Covers(McKind kind) {
        return (kind >= McKind::FlatAtomic && kind <= McKind::GlobalStore) || kind == McKind::ScratchLoad ||
               kind == McKind::ScratchStore;
    }
};

constexpr bool McVmemInst::Covers(McKind kind) {
    return McBufferInst::Covers(kind) || McFlatInst::Covers(kind);
}

constexpr bool McOrderedInst::Covers(McKind kind) {
    return McVmemInst::Covers(kind) || McDsInst::Covers(kind) || kind == McKind::Fence;
}

using McFlatLoadInst = McKindInst<McKind::FlatLoad, McFlatInst>;
using McFlatStoreInst = McKindInst<McKind::FlatStore, McFlatInst>;
using McFlatAtomicInst = McKindInst<McKind::FlatAtomic, McFlatInst>;
using McGlobalLoadInst = McKindInst<McKind::GlobalLoad, McFlatInst>;
using McGlobalStoreInst = McKindInst<McKind::GlobalStore, McFlatInst>;
using McGlobalAtomicInst = McKindInst<McKind::GlobalAtomic, McFlatInst>;
using McScratchLoadInst = McKindInst<McKind::ScratchLoad, McFlatInst>;
using McScratchStoreInst = McKindInst<McKind::ScratchStore, McFlatInst>;

// Sources: the address vector, a constant, the data of a store or an atomic, the resource, the sampler.
class McImageInst : public McInst {
public:
    using McInst::McInst;
    static constexpr bool Covers(McKind kind) { return kind >= McKind::ImageAtomic && kind <= McKind::ImageStore; }

    uint8_t channelMask = 0;  // Bit c for channel c.
    IlDimension dim = IlDimension::Unknown;
    uint8_t samplerOverride = 0;  // 0 for none, else one more than a two-bit code to put into the sampler.
    McAtomicOp atomicOp = McAtomicOp::None;
    bool unorm = false;  // The coordinates count texels.
    bool glc = false;
    bool slc = false;
    bool tfe = false;  // These two ask for one more dword of result: whether the access failed,
    bool lwe = false;  // or needed a level of detail that is not there.
    bool d16 = false;
    bool a16 = false;

    McSampleVariant variant;
    bool sampleControl = false;  // The IL gave it sampling controls; it is never merged with another.
};

using McImageSampleInst = McKindInst<McKind::ImageSample, McImageInst>;
using McImageGatherInst = McKindInst<McKind::ImageGather, McImageInst>;
using McImageLoadInst = McKindInst<McKind::ImageLoad, McImageInst>;
using McImageStoreInst = McKindInst<McKind::ImageStore, McImageInst>;
using McImageAtomicInst = McKindInst<McKind::ImageAtomic, McImageInst>;
using McImageResInfoInst = McKindInst<McKind::ImageResInfo, McImageInst>;

// Scalar memory. Sources: the base or descriptor, the offset, a constant, the data of a store.
class McSmemInst : public McInst {
public:
    using McInst::McInst;
    static constexpr bool Covers(McKind kind) { return kind >= McKind::SmemLoad && kind <= McKind::SmemStore; }

    bool glc = false;  // Coherent.
};

using McSmemLoadInst = McKindInst<McKind::SmemLoad, McSmemInst>;
using McSmemStoreInst = McKindInst<McKind::SmemStore, McSmemInst>;
using McSmemCacheInst = McKindInst<McKind::SmemCache, McSmemInst>;

// A bit field of a descriptor.
struct DescriptorBitField {
    uint32_t descriptorBytes = 0;
    uint32_t dword = 0;
    uint32_t firstBit = 0;
    uint32_t bitCount = 0;
};

class McDescriptorBfeInst : public McKindInst<McKind::DescriptorBfe> {
public:
    using McKindInst::McKindInst;

    DescriptorBitField field;
};

// Sources: the four channels. The destination names the target.
class McExportInst : public McKindInst<McKind::Export> {
public:
    using McKindInst::McKindInst;

    uint8_t channelMask = 0;  // Bit c for channel c.
    bool halfSources = false;
    std::optional<ColourExportFormat> format;

    bool HasChannel(uint32_t channel) const { return (channelMask >> channel) & 1; }
};

}  // namespace yub::sc
