#pragma once

#include <cstdint>

#include "compiler/include/il/enums.h"
#include "compiler/include/il/opcode.h"
#include "compiler/include/il/register_type.h"
#include "support/bits.h"

// An IL instruction is its token, the control words that the token announces, its destination, its sources and its
// trailing words. Each namespace holds the fields of one family's token; a nested one holds those of a further word.

namespace yub::sc::il {

namespace inst {

inline constexpr BitField<0, 16, IlOp> kOpcode;
inline constexpr BitField<16, 14> kControl;  // as one number: an id, a count or a code
inline constexpr BitFlag<30> kHasSecondWord;
inline constexpr BitFlag<31> kHasFlagsWord;

constexpr uint32_t Token(IlOp op, uint32_t control = 0) {
    return kOpcode(op) | kControl(control);
}

}  // namespace inst

// IlOp::Precise, which applies to the instruction after it.
namespace precise {
inline constexpr BitField<16, 4> kComponents;
}

// The trailing word of IlOp::Comment.
namespace comment {
inline constexpr BitField<0, 16> kTextWords;
}

namespace alu {
inline constexpr BitFlag<16> kIeee;  // multiplications, minimum and maximum: not the legacy rules
inline constexpr BitField<16, 2, IlZeroOp> kZeroOp;
inline constexpr BitField<16, 3, IlRelation> kRelation;
inline constexpr BitField<22, 3> kCompareBias;  // 1 to 4: subtract 0.5 or 1, add 0.5 or 1 before comparing
inline constexpr BitField<16, 14, IlFirstBit> kFirstBit;
inline constexpr BitFlag<23> kFineDerivative;
inline constexpr BitFlag<16> kNormalizes;  // a reflection whose normal need not be of unit length
}  // namespace alu

// The hints of an if.
namespace branch {
inline constexpr BitFlag<19> kPrefersFlatten;
inline constexpr BitFlag<20> kPrefersBranch;
}  // namespace branch

namespace loop {
inline constexpr BitFlag<16> kRepeats;  // IlOp::CountedLoop: the body does not read the counter
inline constexpr BitField<16, 12> kIterationLimit;
inline constexpr BitField<28, 4> kIterationLimitHigh;
}  // namespace loop

namespace sync {
inline constexpr BitFlag<16> kThreads;
inline constexpr BitFlag<17> kLds;
inline constexpr BitFlag<18> kMemory;
inline constexpr BitFlag<19> kSharedTemps;
inline constexpr uint32_t kAnyMemory = kMemory.kMask | 3u << 20;  // each of these orders global memory
inline constexpr BitFlag<22> kGds;
inline constexpr BitFlag<23> kOrderedCount;
inline constexpr BitFlag<24> kDeviceScope;
}  // namespace sync

// IlWords::Sample. Control words: flags, second word, dimension, offsets, resource number, sampler number.
namespace sample {

inline constexpr BitField<16, 8> kResource;
inline constexpr BitField<24, 4> kSampler;
inline constexpr BitFlag<28> kIndexed;  // a dimension word and two index sources: resource, sampler
inline constexpr BitFlag<29> kHasOffsets;

namespace flags {
inline constexpr BitField<0, 2> kGatherComponent;
inline constexpr BitField<2, 2, IlCoordinateMode> kCoordinateMode;
inline constexpr BitFlag<4> kIsUav;  // queries only
inline constexpr BitFlag<5> kWantsStatus;
inline constexpr BitFlag<6> kHasClamp;
inline constexpr BitFlag<7> kWantsSecondStatus;
inline constexpr BitFlag<10> kWideIndex;  // the index source has two components
inline constexpr BitFlag<11> kData16;
inline constexpr BitFlag<12> kControlHint;
inline constexpr BitFlag<13> kNeverMerged;
inline constexpr BitFlag<14> kBoundDescriptors;  // the index sources are descriptor registers
inline constexpr BitFlag<15> kAddress16;
inline constexpr BitFlag<17> kHasResourceWord;
inline constexpr BitFlag<18> kHasSamplerWord;
inline constexpr BitFlag<19> kNonUniformResource;
inline constexpr BitFlag<20> kNonUniformSampler;
// The clamp on the level of detail is a source of its own, after the index sources, in place of the address's w. A
// cube array's address has no component to spare for it.
inline constexpr BitFlag<21> kClampSource;
}  // namespace flags

// Each offset counts half texels.
namespace offsets {
inline constexpr BitField<0, 8, int32_t> kU;
inline constexpr BitField<8, 8, int32_t> kV;
inline constexpr BitField<16, 8, int32_t> kW;

constexpr uint32_t FromTexels(int32_t u, int32_t v, int32_t w) {
    return kU(2 * u) | kV(2 * v) | kW(2 * w);
}
}  // namespace offsets

}  // namespace sample

// The legacy sampling opcodes. `sample::kResource` also names the sampler, and the second word holds offsets. Control
// words: flags, second word, further offsets; the further offsets win over the second word's.
namespace legacy_sample {

inline constexpr BitFlag<24> kOtherLookup;
inline constexpr BitFlag<25> kAbsoluteLod;  // the bias is the level itself
inline constexpr BitFlag<29> kHasFurtherOffsets;

// The flags word.
inline constexpr unsigned kFilterCodeCount = 6;
inline constexpr BitField<18, 7> kLodBias;

constexpr uint32_t FilterCode(uint32_t flags, unsigned index) {
    return ExtractBits(flags, 3 * index, 3);
}

}  // namespace legacy_sample

// ResourceInfo, BufferInfo, SampleInfo and SamplePosition. The flags word is that of `sample`.
namespace query {
inline constexpr BitField<16, 8> kResource;
inline constexpr BitField<24, 4> kReturnType;  // ResourceInfo and BufferInfo
inline constexpr uint32_t kReturnsInteger = 1;
inline constexpr BitFlag<24> kRasterizer;  // this and the next two: SampleInfo and SamplePosition
inline constexpr BitFlag<25> kIntegerCount;
inline constexpr BitFlag<26> kSampleQueryIndexed;
inline constexpr BitFlag<28> kIndexed;
}  // namespace query

// IlWords::Uav and IlWords::BufferLoad. Control words: flags, format, resource number.
namespace memory {

enum class CacheMode : uint8_t { Default, Cached, Uncached };
enum class ArenaUnit : uint8_t { Dword, Short, Byte };

// The access modes of a raw or structured view.
inline constexpr uint32_t kLinearAccessMode = 1;   // addressed by a byte offset alone
inline constexpr uint32_t kPrivateAccessMode = 3;  // an array of the thread's own

inline constexpr BitField<16, 10> kResource;
inline constexpr BitField<26, 2, CacheMode> kCacheMode;
inline constexpr BitFlag<27> kGloballyCoherent;
inline constexpr BitFlag<28> kIndexed;  // a format word and one index source
inline constexpr BitFlag<29> kAddressInPlace;
inline constexpr BitFlag<30> kAligned;  // to the size of the whole access

// An access to an arena view (IlOp::UavObjectLoad, IlOp::UavObjectStore) has these in place of the cache mode.
inline constexpr BitField<26, 2, ArenaUnit> kArenaUnit;
inline constexpr BitField<28, 2, CacheMode> kArenaCacheMode;

namespace uav_flags {
inline constexpr BitFlag<0> kWideIndex;  // the index source has two components
inline constexpr BitField<2, 2> kAccessMode;
inline constexpr BitField<4, 4> kDataFormat;
inline constexpr BitField<8, 3, IlNumberFormat> kNumberFormat;
inline constexpr BitFlag<11> kWantsStatus;
inline constexpr BitFlag<12> kIs64Bit;
inline constexpr BitFlag<13> kOrdered;  // among overlapping pixels
inline constexpr BitFlag<14> kBoundDescriptor;
inline constexpr BitField<15, 2, IlUavForm> kForm;
inline constexpr BitFlag<17> kData16;
inline constexpr BitFlag<18> kAddress16;
inline constexpr BitFlag<19> kHasResourceWord;
inline constexpr BitFlag<20> kNonUniform;
}  // namespace uav_flags

namespace buffer_flags {
inline constexpr BitField<0, 4> kDataFormat;
inline constexpr BitField<4, 3, IlNumberFormat> kNumberFormat;
inline constexpr BitFlag<7> kWantsStatus;
inline constexpr BitFlag<8> kBoundDescriptor;
inline constexpr BitFlag<9> kData16;
inline constexpr BitFlag<10> kHasResourceWord;
inline constexpr BitFlag<11> kNonUniform;
}  // namespace buffer_flags

// Of a typed access. That of a structured one is its stride in bytes.
namespace format {
inline constexpr BitField<0, 6, IlDimension> kDimension;
inline constexpr BitField<6, 4, IlFormat> kFormat;
}  // namespace format

}  // namespace memory

// IlOp::LdsStorePerThread.
namespace per_thread_lds {
inline constexpr BitField<16, 2> kSharingMode;
inline constexpr BitField<18, 6> kDwordOffset;
}  // namespace per_thread_lds

namespace memory_export {
inline constexpr BitField<16, 6> kStream;
inline constexpr BitField<23, 6> kSlot;
}  // namespace memory_export

// IlOp::BindResource.
namespace bind {
inline constexpr BitFlag<16> kNonUniform;
}

// The flags word of IlOp::ReadUserData.
namespace user_data {
inline constexpr BitField<0, 24, IlUserData> kValue;
}

// DclInput and DclOutput.
namespace dcl_io {
inline constexpr BitField<16, 5, IlUsage> kUsage;
inline constexpr BitField<21, 3, IlInterpolation> kInterpolation;  // inputs
inline constexpr BitFlag<24> kHalfPrecision;
inline constexpr BitFlag<21> kHalfPrecisionOutput;      // outputs may say it here instead
inline constexpr BitField<25, 3> kPositionAdjustments;  // add the window offset, flip y, subtract half a pixel
}  // namespace dcl_io

// DclChannelDefaults, DclInterpolant and DclPixelRegister.
namespace dcl_register {
inline constexpr BitField<16, 8> kChannelModes;  // two bits for each
inline constexpr BitFlag<24> kAtCenter;
}  // namespace dcl_register

// DclPixelInput and DclVertexOutput, besides dcl_io::kUsage.
namespace dcl_semantic {

inline constexpr BitField<21, 8> kUsageIndex;

// The flags word.
inline constexpr BitField<0, 8> kChannelModes;
inline constexpr BitFlag<8> kCentroid;
inline constexpr BitFlag<9> kConstant;
inline constexpr BitFlag<10> kNoPerspective;

}  // namespace dcl_semantic

namespace dcl_texture {
inline constexpr BitField<16, 8> kResource;
inline constexpr BitField<24, 3, IlDimension> kDimension;
inline constexpr BitField<27, 2, IlCoordinateMode> kCoordinateMode;
inline constexpr BitField<29, 1> kResultConversion;
}  // namespace dcl_texture

namespace dcl_resource {

inline constexpr BitField<16, 8> kResource;
inline constexpr BitField<24, 4, IlDimension> kDimension;
inline constexpr BitFlag<31> kUnnormalized;

// The trailing word.
inline constexpr BitField<20, 3, IlFormat> kFormatX;
inline constexpr BitField<23, 3, IlFormat> kFormatY;
inline constexpr BitField<26, 3, IlFormat> kFormatZ;
inline constexpr BitField<29, 3, IlFormat> kFormatW;

}  // namespace dcl_resource

// IlOp::DclUav, the short form for the first sixteen UAVs.
namespace dcl_uav {
inline constexpr BitField<16, 4> kUav;
inline constexpr BitField<20, 4, IlFormat> kFormat;
inline constexpr BitField<24, 6, IlDimension> kDimension;
}  // namespace dcl_uav

// DclTypedUav and DclUntypedUav.
namespace dcl_typed_uav {

inline constexpr BitField<16, 10> kUav;
inline constexpr BitField<26, 2> kAccessMode;  // DclUntypedUav

// The control word of DclTypedUav.
inline constexpr BitField<0, 4, IlFormat> kFormat;
inline constexpr BitField<4, 6, IlDimension> kDimension;

}  // namespace dcl_typed_uav

namespace dcl_const_buffer {
inline constexpr BitFlag<31> kImmediate;  // no operand: a word count and the buffer's words follow
}

namespace dcl_global_flags {
inline constexpr BitFlag<16> kRefactoringAllowed;
inline constexpr BitFlag<17> kForceEarlyDepthStencil;
inline constexpr BitFlag<18> kRawAndStructuredBuffers;
inline constexpr BitFlag<19> kDoublePrecision;
}  // namespace dcl_global_flags

namespace dcl_interface {
inline constexpr BitField<16, 13> kInterface;
inline constexpr BitFlag<29> kDynamicallyIndexed;
}  // namespace dcl_interface

// DclSemaphore and the instructions that use one.
namespace semaphore {
inline constexpr BitField<16, 10> kId;
inline constexpr BitFlag<26> kDeclaredFlag;
}  // namespace semaphore

// Whether the instruction picks its resource by sources beyond those of its opcode.
constexpr bool HasIndexSource(uint32_t token) {
    switch (GetIlOpShape(inst::kOpcode.Get(token)).words) {
    case IlWords::Sample:
    case IlWords::ResourceInfo:
    case IlWords::BufferInfo: return sample::kIndexed.Get(token);
    case IlWords::SampleQuery: return query::kSampleQueryIndexed.Get(token);
    case IlWords::Uav: return memory::kIndexed.Get(token);
    default: return false;
    }
}

constexpr bool IsImmediateConstBuffer(uint32_t token) {
    return inst::kOpcode.Get(token) == IlOp::DclConstBuffer && dcl_const_buffer::kImmediate.Get(token);
}

// The sources of the opcode, the index sources and a clamp source. The descriptor of an image is made from two sources.
constexpr unsigned SourceCount(uint32_t token, IlRegType dstType, uint32_t flagsWord = 0) {
    const IlOp op = inst::kOpcode.Get(token);
    const IlOpShape& shape = GetIlOpShape(op);
    if (shape.words == IlWords::Uav || shape.words == IlWords::BufferLoad) {
        return shape.srcCount + memory::kIndexed.Get(token);
    }
    if (op == IlOp::MakeDescriptor) {
        return shape.srcCount + (dstType == IlRegType::ImageDescriptor || dstType == IlRegType::ImageUavDescriptor);
    }
    const bool clampSource =
        shape.words == IlWords::Sample && inst::kHasFlagsWord.Get(token) && sample::flags::kClampSource.Get(flagsWord);
    return shape.srcCount + (HasIndexSource(token) ? 2 : 0) + (clampSource ? 1 : 0);
}

constexpr unsigned TrailingWordCount(uint32_t token) {
    const IlOpShape& shape = GetIlOpShape(inst::kOpcode.Get(token));
    return shape.words == IlWords::Counted ? inst::kControl.Get(token) : shape.trailingCount;
}

}  // namespace yub::sc::il
