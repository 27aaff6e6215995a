#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/shaderxlate/device/program_record.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;
struct DeviceTranslatorOptions;
struct DriverSettings;

// What the creators of the per-stage shader objects fill.
struct ShaderCreateDesc {
    enum Flag : uint32_t { DriverMade = 1 << 0, Clone = 1 << 1 };

    struct ElementArray {
        const void* elements = nullptr;
        uint32_t count = 0;
    };

    uint32_t flags = 0;
    const uint32_t* program = nullptr;
    std::array<ElementArray, 3> arrays{};
    // 0 for elements of 12 bytes, 1 for 20.
    uint32_t elementKind = 0;
    const class DeviceChild* source = nullptr;
    uint32_t pixelFlags = 0;
    uint32_t keptA = 0;
    uint32_t stageFlags = 0;
    uint32_t unused = 0;
    uint32_t keptB = 0;
    uint32_t keptC = 0;
    uint32_t keptD = 0;
    const uint32_t* ilTokens = nullptr;
    uint32_t ilBytes = 0;
    // The hash of the program that the stage cache lists the object under; 0 until the cache computes it.
    uint64_t key = 0;
};

// The summary that the translation leaves in the object; a clone takes its source's.
struct ShaderSummary {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    uint32_t e = 0;
};

// The base of the driver's per-stage shader objects: the owner and the stage, private copies of the program and of
// the element arrays, and the summary of the translated program. The hardware layer derives a class per stage,
// which builds the hardware shader.
class DeviceChild {
public:
    enum class Stage : uint32_t { Compute, Vertex, Geometry, Pixel, Hull, Domain };

    // The object's copy of a program is a chunk: the tag, a word kept at 0, and the program.
    static constexpr uint32_t kChunkTag = 'S' | 'H' << 8 | 'D' << 16 | 'R' << 24;
    struct ChunkHeader {
        uint32_t tag = kChunkTag;
        uint32_t reserved = 0;
    };
    static constexpr uint32_t kChunkHeaderWords = sizeof(ChunkHeader) / sizeof(uint32_t);
    static constexpr uint32_t kIlFlagMask = 0x7FFF;
    static constexpr uint32_t kPixelFlagMask = 0x3;

    DeviceChild(DeviceBase& owner, Stage stage);
    virtual ~DeviceChild();
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;

    HResult Init(const ShaderCreateDesc& desc, uint32_t runtimeWord);
    HResult CopyElementArrays(const ShaderCreateDesc& desc);
    // The pixel stage keeps the two flags of the request that choose how its program is translated.
    void TakePixelFlags(uint32_t pixelFlags) { shaderFlags_ |= pixelFlags & kPixelFlagMask; }
    // The IL record's flag word, as far as the object keeps it.
    void CopyIlFlags(uint32_t ilFlagWord) { ilFlags_ = ilFlagWord & kIlFlagMask; }
    // 1 on success; what BuildHardwareShader answers once the program is translated.
    int32_t TranslateAndBuild(const ShaderCreateDesc& desc);
    // Releases the object and its memory.
    void Destroy() { Delete(this); }
    // 1 when the program became an IL record.
    int32_t TranslateDxbc(std::span<const uint32_t> program);
    // The IL of the program, once translated; a clone reads its source's.
    const IlProgramRecord* IlRecord() const { return ilRecord_.get(); }

    DeviceBase& Owner() const { return owner_; }
    Stage GetStage() const { return stage_; }
    uint32_t CreationFlags() const { return creationFlags_; }
    uint32_t ShaderFlags() const { return shaderFlags_; }
    uint32_t IlFlags() const { return ilFlags_; }
    const ShaderSummary& Summary() const { return summary_; }
    const DeviceChild* Source() const { return source_; }
    // "SHDR", 0, then the program's tokens; empty without a program.
    const HeapVector<uint32_t>& CodeChunk() const { return codeChunk_; }
    const HeapVector<std::byte>& Elements(uint32_t array) const { return arrays_[array]; }
    uint32_t ElementCount(uint32_t array) const { return counts_[array]; }
    LockCs& Lock() { return lock_; }
    // What the stage cache keeps of a shared object: the key it is listed under and the count of its users.
    uint64_t CacheKey() const { return cacheKey_; }
    void SetCacheKey(uint64_t key) { cacheKey_ = key; }
    std::atomic<uint32_t>& CacheRefs() { return cacheRefs_; }

protected:
    // The hardware layer's part: 1 on success.
    virtual int32_t BuildHardwareShader() = 0;

private:
    DeviceBase& owner_;
    Stage stage_;
    HeapVector<uint32_t> codeChunk_;
    uint32_t shaderFlags_ = 0;
    std::array<HeapVector<std::byte>, 3> arrays_;
    std::array<uint32_t, 3> counts_{};
    uint32_t elementKind_ = 0;
    const DeviceChild* source_ = nullptr;
    ShaderSummary summary_;
    uint32_t ilFlags_ = 0;
    LockCs lock_;
    std::array<uint32_t, 4> kept_{};
    uint32_t creationFlags_ = 0;
    UniquePtr<IlProgramRecord> ilRecord_;
    uint64_t cacheKey_ = 0;
    std::atomic<uint32_t> cacheRefs_ = 0;
};

// The options of a translation that the settings give, for a shader of the stage.
void FillShaderTranslateOptions(const DriverSettings& settings, DeviceChild::Stage stage,
                                DeviceTranslatorOptions& options);

}  // namespace yub
