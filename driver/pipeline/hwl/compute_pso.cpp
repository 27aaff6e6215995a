#include "driver/pipeline/hwl/compute_pso.h"

#include <cstring>

#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/section_bytes.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/compile_job.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/descriptor_packing.h"
#include "driver/pipeline/hwl/gfx_stage_builds.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_memory_sections.h"
#include "driver/pipeline/il_holder.h"
#include "support/align.h"

namespace yub {
namespace {

using packets::Opcode;
using packets::Type3Header;

// The compute registers that the image programs, relative to the shader register space.
constexpr uint32_t kThreadGroupSizeRegs = packets::kComputeThreadGroupSize - packets::kShaderRegBase;
constexpr uint32_t kProgramAddressRegs = packets::kComputeProgramAddress - packets::kShaderRegBase;
constexpr uint32_t kProgramResourceRegs = packets::kComputeProgramWords - packets::kShaderRegBase;
constexpr uint32_t kResourceLimitsRegs = packets::kComputeResourceLimits - packets::kShaderRegBase;
// User data 2 and 3: the internal table's address.
constexpr uint32_t kInternalTableRegs = packets::kComputeUserData + 2 - packets::kShaderRegBase;

// Where each packet of the image begins, and its fields.
enum ImageDword : uint32_t {
    kGroupSizePacket = 0,
    kGroupSize = 2,
    kAddressPacket = 5,
    kAddressLow = 7,
    kAddressHigh = 8,
    kResourcePacket = 9,
    kResourceWord = 11,
    kProgramWord = 12,
    kClearedPacket = 13,
    kClearedValue = 15,
    kTablePacket = 16,
    kTableLow = 18,
    kTableHigh = 19,
};

struct ImagePacket {
    uint32_t at;
    uint32_t dwords;
    uint32_t reg;
};
constexpr ImagePacket kImagePackets[] = {{kGroupSizePacket, 5, kThreadGroupSizeRegs},
                                         {kAddressPacket, 4, kProgramAddressRegs},
                                         {kResourcePacket, 4, kProgramResourceRegs},
                                         {kClearedPacket, 3, kResourceLimitsRegs},
                                         {kTablePacket, 4, kInternalTableRegs}};

// The internal table: seven descriptors, of which the pipeline writes these.
constexpr uint32_t kTableBytes = 0x70;
constexpr uint32_t kDescriptorBytes = 16;
constexpr uint32_t kConstantDataEntry = 0;
constexpr uint32_t kRecordBlockEntry = 2;
constexpr uint32_t kSamplePositionEntry = 6;
// The record block: 128 records of 16 bytes that begin {1, 0}, and 16 reserved bytes.
constexpr uint32_t kRecordBlockBytes = 0x810;
constexpr uint32_t kRecordBlockDescribedBytes = 0x800;
constexpr uint32_t kRecords = 128;
constexpr uint32_t kRecordBytes = 16;
constexpr uint32_t kSamplePositionBytes = kSamplePositionTableBytes;

constexpr uint32_t kShaderMemoryAlignment = 4096;
constexpr uint32_t kShaderMemoryClass = 2;
constexpr uint32_t kImageBlockAlignment = 32;
constexpr uint32_t kImageBlockClass = 1;
constexpr uint32_t kImageBytes = HwlComputePso::kImageDwords * 4;
// Told to the code that reads the extra words when the sample positions come from the rings.
constexpr uint32_t kExtraRingSamples = 0x800;
constexpr uint32_t kRingSamplesExtraWord = 7;
constexpr uint32_t kScratchExtraWord = 0;

constexpr uint32_t kDataSectionBytes = 68;
constexpr std::array<std::string_view, 4> kDataSections = {".hwlVoComputePSODataGpu0", ".hwlVoComputePSODataGpu1",
                                                           ".hwlVoComputePSODataGpu2", ".hwlVoComputePSODataGpu3"};
constexpr std::array<std::string_view, 4> kImageSections = {".hwlVoComputePSOCmdImgGpu0", ".hwlVoComputePSOCmdImgGpu1",
                                                            ".hwlVoComputePSOCmdImgGpu2", ".hwlVoComputePSOCmdImgGpu3"};
constexpr std::array<std::string_view, 4> kMemorySections = {
    ".hwlVoComputePSOShaderMemGpu0", ".hwlVoComputePSOShaderMemGpu1", ".hwlVoComputePSOShaderMemGpu2",
    ".hwlVoComputePSOShaderMemGpu3"};

void WriteDescriptor(const HwlGpuDevice& device, std::byte* at, uint64_t address, uint32_t size) {
    sc::BufferDescriptor descriptor;
    device.PackConstantBuffer({.address = address, .size = size, .stride = size}, descriptor);
    std::memcpy(at, descriptor.words.data(), kDescriptorBytes);
}

uint32_t GpuSlot(const HwlGpuDevice& device) {
    return device.GpuIndex() % kDataSections.size();
}

}  // namespace

HwlComputePso::HwlComputePso(HwlGpuDevice& owner) : owner_(owner) {}

HwlComputePso::~HwlComputePso() {
    owner_.Free(shaderMemory_);
    owner_.Free(imageBlock_);
}

UniquePtr<HwlComputePso> HwlComputePso::Create(HwlGpuDevice& device, const Desc& desc, HwlStatus* status) {
    UniquePtr<HwlComputePso> pso = New<HwlComputePso>(device);
    const HwlStatus result = pso ? pso->Init(desc) : HwlStatus::OutOfMemory;
    if (status) {
        *status = result;
    }
    return result == HwlStatus::Ok ? std::move(pso) : nullptr;
}

UniquePtr<HwlComputePso> HwlComputePso::CreateFromBlob(HwlGpuDevice& device, const ElfContainer& blob,
                                                       HwlStatus* status) {
    UniquePtr<HwlComputePso> pso = New<HwlComputePso>(device);
    const HwlStatus result = pso ? pso->Load(blob) : HwlStatus::OutOfMemory;
    if (status) {
        *status = result;
    }
    return result == HwlStatus::Ok ? std::move(pso) : nullptr;
}

HwlStatus HwlComputePso::Init(const Desc& desc) {
    WriteImageHeaders();
    if (desc.il) {
        YUB_RETURN_STATUS(Build(desc));
    }
    return MakeImageBlock();
}

HwlStatus HwlComputePso::MakeImageBlock() {
    const HwlShaderSettings* settings = owner_.ShaderSettings();
    if (!settings || !settings->indirectCommandImages) {
        return HwlStatus::Ok;
    }
    imageBlock_ = owner_.Allocate({.size = kImageBytes,
                                   .alignment = kImageBlockAlignment,
                                   .usage = settings->commandImageUsage,
                                   .cpuAccess = 1,
                                   .memoryClass = kImageBlockClass,
                                   .gpuMask = 1u << owner_.GpuIndex()});
    if (!imageBlock_) {
        return HwlStatus::OutOfMemory;
    }
    if (void* mapped = owner_.Map(imageBlock_)) {
        std::memcpy(mapped, image_.data(), kImageBytes);
        owner_.Unmap(imageBlock_);
    }
    return HwlStatus::Ok;
}

void HwlComputePso::WriteImageHeaders() {
    for (const ImagePacket& packet : kImagePackets) {
        image_[packet.at] = Type3Header(Opcode::SetShaderReg, packet.dwords, true);
        image_[packet.at + 1] = packet.reg;
    }
}

uint32_t HwlComputePso::TableOffset() const {
    return static_cast<uint32_t>(AlignUp(uint64_t{codeSize_} + constantDataSize_, 16));
}

uint32_t HwlComputePso::ExpectedMemorySize() const {
    uint64_t size = uint64_t{TableOffset()} + kTableBytes;
    size += recordBlock_ ? kRecordBlockBytes : 0;
    size += (flags_ & kSamplePositionTable) ? kSamplePositionBytes : 0;
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

HwlStatus HwlComputePso::AllocateShaderMemory() {
    const HwlShaderSettings* settings = owner_.ShaderSettings();
    shaderMemory_ = owner_.Allocate({.size = shaderMemorySize_,
                                     .alignment = kShaderMemoryAlignment,
                                     .usage = settings ? settings->shaderMemoryUsage : 0,
                                     .cpuAccess = 1,
                                     .memoryClass = kShaderMemoryClass,
                                     .gpuMask = 1u << owner_.GpuIndex()});
    return shaderMemory_ ? HwlStatus::Ok : HwlStatus::OutOfMemory;
}

HwlStatus HwlComputePso::Build(const Desc& desc) {
    if (!desc.il || !desc.il->succeeded) {
        return HwlStatus::CompileFailed;
    }
    UniquePtr<HwlCompileJob> job = New<HwlCompileJob>();
    if (!job) {
        return HwlStatus::OutOfMemory;
    }
    ShaderCompilerPool& pool = owner_.CompilerPool();
    YUB_RETURN_STATUS(pool.PrepareCompile({.il = desc.il, .layout = desc.layout}, *job));
    job->hwInfo.stage = sc::HwStage::Compute;
    const HwlStatus compiled = pool.CompileShader(*job);
    extra_[kScratchExtraWord] = job->output.scratchWords;
    if (compiled != HwlStatus::Ok) {
        return compiled;
    }

    const bool wantsPositions = desc.il->Uses(ShaderUsage::SamplePosition) || desc.il->Uses(ShaderUsage::SampleInfo);
    const bool fromRings =
        desc.layout && (desc.layout->InternalSlots()[5] & HwlDescriptorLayout::kRingSamplePositions) != 0;
    flags_ = (wantsPositions ? kSamplePositionTable : 0) | (fromRings ? kRingSamplePositions : 0);
    if (wantsPositions && fromRings) {
        extra_[kRingSamplesExtraWord] = kExtraRingSamples;
        flags_ &= ~kSamplePositionTable;
    }
    recordBlock_ = (flags_ & kSamplePositionTable) && desc.il->Uses(ShaderUsage::SampleInfo);
    descriptorTable_ = true;
    codeSize_ = job->code.size;
    constantDataSize_ = job->constantData.size;
    shaderMemorySize_ = ExpectedMemorySize();
    YUB_RETURN_STATUS(AllocateShaderMemory());

    auto* memory = static_cast<std::byte*>(owner_.Map(shaderMemory_));
    if (!memory) {
        return HwlStatus::Failed;
    }
    const uint64_t address = shaderMemory_->gpuAddress;
    std::memcpy(memory, job->code.data, codeSize_);
    if (constantDataSize_ != 0) {
        std::memcpy(memory + codeSize_, job->constantData.data, constantDataSize_);
    }
    if (recordBlock_) {
        std::byte* records = memory + TableOffset() + kTableBytes;
        for (uint32_t i = 0; i < kRecords; ++i) {
            const uint32_t first[2] = {1, 0};
            std::memcpy(records + i * kRecordBytes, first, sizeof first);
        }
    }
    if (flags_ & kSamplePositionTable) {
        BuildSamplePositionTable(
            std::span<std::byte, kSamplePositionTableBytes>(memory + SamplePositionOffset(), kSamplePositionBytes));
    }
    WriteTableDescriptors(memory, address);
    owner_.Unmap(shaderMemory_);

    const auto& groupSize = job->output.compute.groupSize;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        image_[kGroupSize + axis] = packets::kThreadsAlongAxis(groupSize[axis]);
    }
    image_[kResourceWord] = ProgramResourceWord(job->output, owner_.ShaderSettings());
    image_[kProgramWord] = job->output.programWord;
    image_[kClearedValue] = 0;
    SetImageAddresses(address);
    return HwlStatus::Ok;
}

void HwlComputePso::WriteTableDescriptors(std::byte* memory, uint64_t address) const {
    std::byte* table = memory + TableOffset();
    if (constantDataSize_ != 0) {
        WriteDescriptor(owner_, table + kConstantDataEntry * kDescriptorBytes, address + codeSize_, constantDataSize_);
    }
    if (recordBlock_) {
        WriteDescriptor(owner_, table + kRecordBlockEntry * owner_.GetDescriptorSize(HwlDescriptorKind::Buffer),
                        address + TableOffset() + kTableBytes, kRecordBlockDescribedBytes);
    }
    if (flags_ & kSamplePositionTable) {
        WriteDescriptor(owner_, table + kSamplePositionEntry * kDescriptorBytes, address + SamplePositionOffset(),
                        kSamplePositionBytes);
    }
}

// The sample-position table follows the internal table, and the record block when there is one.
uint32_t HwlComputePso::SamplePositionOffset() const {
    return TableOffset() + kTableBytes + (recordBlock_ ? kRecordBlockBytes : 0);
}

void HwlComputePso::CollectAllocations(const HwlHandleList& list) const {
    owner_.AppendHandle(shaderMemory_, list, false);
    owner_.AppendHandle(imageBlock_, list, false);
}

void HwlComputePso::CollectAllocationsAlt(const HwlHandleList& list) const {
    owner_.AppendHandle(shaderMemory_, list, true);
    owner_.AppendHandle(imageBlock_, list, true);
}

void HwlComputePso::SetImageAddresses(uint64_t address) {
    image_[kAddressLow] = packets::ProgramAddressLow(address);
    image_[kAddressHigh] = packets::ProgramAddressHigh(address);
    const uint64_t table = address + TableOffset();
    image_[kTableLow] = Low32(table);
    image_[kTableHigh] = High32(table);
}

uint64_t HwlComputePso::ImageAddress() const {
    return packets::ProgramAddress(image_[kAddressLow], image_[kAddressHigh]);
}

uint32_t HwlComputePso::EmitDwords(bool listCallsIndirect) const {
    const HwlShaderSettings* settings = owner_.ShaderSettings();
    const bool indirect = listCallsIndirect && imageBlock_ && settings && settings->indirectCommandImages;
    return indirect ? 4 : kImageDwords;
}

uint32_t HwlComputePso::Emit(uint32_t stream, bool listCallsIndirect, std::span<uint32_t> out) const {
    const uint32_t dwords = EmitDwords(listCallsIndirect);
    if (out.size() < dwords) {
        return 0;
    }
    if (dwords == kImageDwords) {
        std::copy(image_.begin(), image_.end(), out.begin());
        return dwords;
    }
    // Only the constant stream calls through the constant engine's packet.
    const Opcode call = stream == 1 || stream == 2 ? Opcode::IndirectBuffer : Opcode::ConstIndirectBuffer;
    const uint64_t address = imageBlock_->gpuAddress;
    // Both engines' calls have the same fields.
    const packets::Body<Opcode::IndirectBuffer> fields = {
        .addressLow = Low32(address),
        .addressHigh = packets::AddressHigh(address),
        .control = packets::kIndirectDwords(kImageDwords) | packets::kIndirectValid(!owner_.Config().gen110)};
    packets::PacketWriter(out.data()).PutAs(call, fields);
    return dwords;
}

HwlStatus HwlComputePso::Save(ElfContainer& blob) const {
    const uint32_t gpu = GpuSlot(owner_);
    SectionBuilder data;
    data.U32(shaderMemorySize_).U32(codeSize_).U32(constantDataSize_);
    data.U8(recordBlock_).U8(descriptorTable_).Zeros(2).U32s(extra_).U32(flags_);
    if (!data.Ok()) {
        return HwlStatus::OutOfMemory;
    }
    YUB_RETURN_STATUS(blob.AddSection(kDataSections[gpu], data.Data()));
    Image saved = image_;
    for (uint32_t dword : {kAddressLow, kAddressHigh, kTableLow, kTableHigh}) {
        saved[dword] = 0;
    }
    SectionBuilder image;
    image.U32s(saved);
    if (!image.Ok()) {
        return HwlStatus::OutOfMemory;
    }
    YUB_RETURN_STATUS(blob.AddSection(kImageSections[gpu], image.Data()));
    if (!shaderMemory_) {
        return HwlStatus::Ok;
    }
    return SaveGpuMemory(owner_, blob, kMemorySections[gpu], shaderMemory_, shaderMemorySize_);
}

// What the blob says is checked against itself before any of it is used: the sizes must add up to the shader
// memory's, the memory section must be that long, and the image must be the one that Build writes around its
// values, since it goes into command streams as it is.
HwlStatus HwlComputePso::Load(const ElfContainer& blob) {
    const uint32_t gpu = GpuSlot(owner_);
    WriteImageHeaders();
    const BlobSection* dataSection = blob.FindSection(kDataSections[gpu]);
    if (!dataSection || dataSection->data.size() != kDataSectionBytes) {
        return HwlStatus::MissingData;
    }
    SectionFields data(dataSection->data);
    shaderMemorySize_ = data.U32();
    codeSize_ = data.U32();
    constantDataSize_ = data.U32();
    recordBlock_ = data.U8() != 0;
    descriptorTable_ = data.U8() != 0;
    data.Skip(2);
    data.U32s(extra_);
    flags_ = data.U32();
    if (shaderMemorySize_ == 0 || shaderMemorySize_ != ExpectedMemorySize() ||
        (recordBlock_ && !(flags_ & kSamplePositionTable))) {
        return HwlStatus::MissingData;
    }
    const BlobSection* memorySection = blob.FindSection(kMemorySections[gpu]);
    if (!memorySection || memorySection->data.size() != shaderMemorySize_) {
        return HwlStatus::MissingData;
    }
    const BlobSection* imageSection = blob.FindSection(kImageSections[gpu]);
    if (!imageSection || imageSection->data.size() != kImageBytes) {
        return HwlStatus::MissingData;
    }
    Image loaded;
    SectionFields imageFields(imageSection->data);
    imageFields.U32s(loaded);
    for (const ImagePacket& packet : kImagePackets) {
        if (loaded[packet.at] != image_[packet.at] || loaded[packet.at + 1] != image_[packet.at + 1]) {
            return HwlStatus::MissingData;
        }
    }
    if (loaded[kClearedValue] != 0) {
        return HwlStatus::MissingData;
    }

    YUB_RETURN_STATUS(AllocateShaderMemory());
    YUB_RETURN_STATUS(LoadGpuMemory(owner_, blob, kMemorySections[gpu], shaderMemory_, shaderMemorySize_));
    auto* memory = static_cast<std::byte*>(owner_.Map(shaderMemory_));
    if (!memory) {
        return HwlStatus::Failed;
    }
    WriteTableDescriptors(memory, shaderMemory_->gpuAddress);
    owner_.Unmap(shaderMemory_);
    image_ = loaded;
    SetImageAddresses(shaderMemory_->gpuAddress);
    return HwlStatus::Ok;
}

void HwlComputePso::Rebase(uint64_t newAddress) {
    const uint64_t oldAddress = ImageAddress();
    if (auto* memory = static_cast<std::byte*>(shaderMemory_ ? owner_.Map(shaderMemory_) : nullptr)) {
        auto rebase = [&](uint32_t entry) {
            std::byte* at = memory + TableOffset() + entry * kDescriptorBytes;
            sc::BufferDescriptor descriptor;
            std::memcpy(descriptor.words.data(), at, kDescriptorBytes);
            descriptor.SetAddress((descriptor.Address() - oldAddress + newAddress) & LowMask<uint64_t>(48));
            std::memcpy(at, descriptor.words.data(), kDescriptorBytes);
        };
        if (constantDataSize_ != 0) {
            rebase(kConstantDataEntry);
        }
        if (recordBlock_) {
            rebase(kRecordBlockEntry);
        }
        if (flags_ & kSamplePositionTable) {
            rebase(kSamplePositionEntry);
        }
        owner_.Unmap(shaderMemory_);
    }
    SetImageAddresses(newAddress);
}

bool HwlComputePso::IsEqual(HwlComputePso* other) {
    if (!other) {
        return false;
    }
    if (&owner_ != &other->owner_ || shaderMemorySize_ != other->shaderMemorySize_ || codeSize_ != other->codeSize_ ||
        constantDataSize_ != other->constantDataSize_ || recordBlock_ != other->recordBlock_ ||
        descriptorTable_ != other->descriptorTable_ || flags_ != other->flags_ || imageBlock_ != other->imageBlock_ ||
        !std::equal(extra_.begin(), extra_.end() - 1, other->extra_.begin())) {
        return false;
    }
    const uint64_t otherAddress = other->ImageAddress();
    other->Rebase(ImageAddress());
    bool equal = image_ == other->image_;
    if (equal && shaderMemory_ && other->shaderMemory_) {
        const void* mine = owner_.Map(shaderMemory_);
        const void* theirs = owner_.Map(other->shaderMemory_);
        equal = mine && theirs && std::memcmp(mine, theirs, shaderMemorySize_) == 0;
        owner_.Unmap(other->shaderMemory_);
        owner_.Unmap(shaderMemory_);
    } else if (equal) {
        equal = !shaderMemory_ && !other->shaderMemory_;
    }
    other->Rebase(otherAddress);
    return equal;
}

}  // namespace yub
