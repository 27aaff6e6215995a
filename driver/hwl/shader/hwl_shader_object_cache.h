#pragma once

#include <array>
#include <cstdint>

#include "compiler/include/user_data.h"
#include "driver/core/containers/handle_table.h"
#include "driver/core/heap.h"
#include "driver/core/lock.h"
#include "driver/device/object_factory.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"
#include "support/bits.h"

namespace yub {

class HwlDevice;
class HwlFetchProgram;
class ElementLayout;
class HwlPipelineStage;
class HwlShaderObject;
class HwlVertexShader;
struct HwlShaderCreateDesc;
struct HwlStreamOutDecl;

// What tells one hardware object of a stage from another: the stage, its option bits and the words of the
// combination it runs in. Words that a stage's kind does not use stay 0, so that equal combinations compare equal as
// bytes.
struct HwlShaderKey {
    HwlPipelineStage* stage = nullptr;
    // The stream-output declaration that a vertex or domain object writes; none for the other kinds.
    const HwlStreamOutDecl* streamOut = nullptr;
    uint32_t option = 0;
    // Vertex: the variant (0 plain, 1 export, 2 local). Domain: 1 for the vertex form, 2 for the export form. Hull: 1,
    // or 2 ahead of a geometry stage where its compile would take the null-wave workaround.
    // Geometry and pixel: their flags (geometry bit 0 the on-chip ring).
    uint32_t variant = 0;
    // Vertex and domain: their flags (domain: the tessellation mode in bits 2 to 4). Hull: the tessellation mode.
    uint32_t flags = 0;
    uint32_t reserved = 0;

    bool operator==(const HwlShaderKey&) const = default;
};

// Bits of the key's flags.
namespace shader_key {
constexpr uint32_t kOnChipGeometry = 1u << 0;
// Vertex and domain keys of the plain forms: combination bits 2 and 3.
constexpr uint32_t kPixelReadsPrimitive = 1u << 0;
constexpr uint32_t kStreamOutActive = 1u << 1;
// Vertex key: the export variant feeds an on-chip geometry ring.
constexpr uint32_t kVertexOnChip = 1u << 2;
// Pixel key: combination bit 4, the rasteriser's line condition.
constexpr uint32_t kPixelLineCondition = 1u << 1;
// Domain key: the tessellation mode (HwlShaderState::TessellationMode).
constexpr BitField<2, 3> kDomainMode{};
// Domain key: the tessellation factors go off the chip beside an on-chip geometry ring.
constexpr uint32_t kDomainOffchipFactors = 1u << 5;
}  // namespace shader_key

// The low bits of a user-data entry's class code: the table that the entry reads. The stage of the object's
// register-base word lies above them, kUserDataClassesPerStage apart.
enum class UserDataClass : uint32_t {
    ConstantBuffers = 0,
    Resources = 1,
    Samplers = 2,
    VertexBuffers = 3,
    ExtraResources = 4,
    Internal = 8,
    StreamOut = 9,
    Uavs = 10,
    // The views of an object whose register-base word is 0.
    UavsAtBaseZero = 11,
};
inline constexpr uint32_t kUserDataClassesPerStage = 16;

// The class code of a user-data entry: which table of which stage it reads, from the object's register-base word and
// the entry's kind (a sc::UserDataKind). Kinds that name no table take the stage's constant buffers.
uint32_t UserDataClassOf(uint32_t registerBase, uint32_t entryType);

// GPU memory for machine code, CPU-visible, aligned to 256 bytes, in the chip's code domains. Null without memory.
GpuMemoryPtr CreateShaderCodeAllocation(HwlDevice& device, uint64_t size, MemoryPurpose placement);

// The hardware objects of the device's stages, one for each key, and the vertex fetch programs, one for each input
// layout and vertex object. The cache owns what it holds. Lookups and insertions run under its lock; a creation runs
// outside it, so two threads may make the same key, and then the first to insert wins and the other's object goes.
class HwlShaderObjectCache {
public:
    // The tables by DDI stage number, and the fetch programs after them.
    static constexpr uint32_t kKinds = 7;
    static constexpr uint32_t kFetchProgramKind = 6;

    // Locks only when `locking`.
    HwlShaderObjectCache(HwlDevice& device, bool locking);
    ~HwlShaderObjectCache();
    HwlShaderObjectCache(const HwlShaderObjectCache&) = delete;
    HwlShaderObjectCache& operator=(const HwlShaderObjectCache&) = delete;

    HResult Init();

    // The key's kind is its stage's DDI stage number; the compute stage keeps its object itself.
    static uint32_t KindOf(const HwlShaderKey& key);

    // Finds the object of the key or makes it through the creation table. Unless `async`, a compile still running is
    // waited for. Null when it cannot be made; a failure is not kept, so the next request tries again.
    HwlShaderObject* FindOrCreate(const HwlShaderKey& key, bool async);
    // On a device that shares its primary device's code: the object made from the primary's object of the same
    // combination of `primaryStage`, which the primary's cache makes when it lacks it.
    HwlShaderObject* FindOrCreateShared(HwlPipelineStage& primaryStage, const HwlShaderKey& key);
    // What the device's kind of key finds: FindOrCreateShared with the stage's linked stage on a secondary device.
    HwlShaderObject* Get(const HwlShaderKey& key, bool async);

    // The objects that write through a stream-output declaration that is going away, and those of a stage that is.
    void RemoveByStreamOut(const HwlStreamOutDecl* declaration);
    void RemoveByStage(const HwlPipelineStage* stage);

    // The fetch program of an input layout for a vertex object; null when it cannot be made.
    HwlFetchProgram* GetFetchProgram(const ElementLayout* inputLayout, HwlVertexShader* vertexObject);

    HwlDevice& Device() const { return device_; }
    uint32_t Count(uint32_t kind) const { return tables_[kind] ? tables_[kind]->Count() : 0; }

private:
    struct FetchKey {
        const ElementLayout* inputLayout = nullptr;
        HwlVertexShader* vertexObject = nullptr;
    };

    HandleTable* Table(const HwlShaderKey& key) const { return tables_[KindOf(key)].get(); }
    HwlShaderObject* Insert(HandleTable& table, const HwlShaderKey& key, HwlShaderObject* made);
    void RemoveIf(uint32_t kind, bool (*predicate)(const void* key, void* context), const void* value);

    HwlDevice& device_;
    std::array<UniquePtr<HandleTable>, kKinds> tables_;
    LockCs lock_;
};

// The hardware object that a stage runs as in a combination, for the shader state's draw keys. With the chip's
// reuse switch the object found last for the stage is taken again while its key is the same.
HwlShaderObject* CurrentShaderObject(HwlShaderObjectCache& cache, const HwlShaderKey& key);

}  // namespace yub
