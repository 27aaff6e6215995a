/*
 * Keeps compiled shader objects in one hash table per stage kind, and vertex fetch programs in a
 * further table, so that equal combinations share one object. A request looks its key up under the
 * lock, creates outside the lock, then looks again while inserting, and the loser of a race is
 * destroyed. On a secondary device the request first obtains the finished object from the primary
 * device's cache and builds its own from that. Fetch keys point at vertex objects held in the
 * vertex table, so removals go through the fetch table first. Init must succeed before objects can
 * be found or made.
 */
#include "driver/hwl/shader/hwl_shader_object_cache.h"

#include <optional>

#include "compiler/include/user_data.h"

#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_shader_object.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t kBucketBits = 9;
// The hardware takes code addresses in units of 256 bytes, so the low 8 bits of an allocation's
// address must be zero.
constexpr uint32_t kCodeAlignment = 256;

// Release callback of the stage tables. It goes through DestroyShaderObject because a queued or
// running compile still calls the object's own operations, so a release may wait for a worker.
void ReleaseShaderObject(void* value) {
    DestroyShaderObject(static_cast<HwlShaderObject*>(value));
}

void DestroyFetchProgram(void* value) {
    Delete(static_cast<HwlFetchProgram*>(value));
}

bool KeyHasStreamOut(const void* key, void* value) {
    return static_cast<const HwlShaderKey*>(key)->streamOut == value;
}

bool KeyHasStage(const void* key, void* value) {
    return static_cast<const HwlShaderKey*>(key)->stage == value;
}

// The fetch programs of vertex objects that go: their keys would otherwise match an object made at the same address.
template <typename Key>
bool FetchKeyHasStage(const void* key, void* value) {
    // Dereferences the key's vertex object, which must therefore still exist when the fetch table
    // is searched with this predicate.
    const HwlShaderObject* vertex = static_cast<const Key*>(key)->vertexObject;
    return &vertex->Stage() == value;
}

template <typename Key>
bool FetchKeyHasStreamOut(const void* key, void* value) {
    return static_cast<const Key*>(key)->vertexObject->Key().streamOut == value;
}

}  // namespace

// The result is the stage number times 16 plus the table's class. A base word whose low three bits
// are 2, with a Sampler entry, gives 2 * 16 + 2 = 34.
uint32_t UserDataClassOf(uint32_t registerBase, uint32_t entryType) {
    using enum sc::UserDataKind;
    // The stage of the register-base word.
    constexpr BitField<0, 3> kBaseStage{};
    const uint32_t stage = kBaseStage.Get(registerBase) * kUserDataClassesPerStage;
    auto code = [&](UserDataClass table) { return stage + ToUnderlying(table); };
    switch (static_cast<sc::UserDataKind>(entryType)) {
    case Resource:
    case ResourceTable: return code(UserDataClass::Resources);
    case Sampler:
    case SamplerTable: return code(UserDataClass::Samplers);
    case VertexBuffer:
    case VertexBufferTable: return code(UserDataClass::VertexBuffers);
    case Uav:
    // The test is on the whole word, not on its stage bits: a base word of 8 has stage 0 yet gives
    // 10, while a base word of 0 gives 11.
    case UavTable: return code(registerBase != 0 ? UserDataClass::Uavs : UserDataClass::UavsAtBaseZero);
    case ExtraResourceTable: return code(UserDataClass::ExtraResources);
    case StreamOutTable: return code(UserDataClass::StreamOut);
    case InternalTable: return code(UserDataClass::Internal);
    default: return code(UserDataClass::ConstantBuffers);
    }
}

GpuMemoryPtr CreateShaderCodeAllocation(HwlDevice& device, uint64_t size, MemoryPurpose placement) {
    const GpuCreateDesc desc = {.size = size,
                                .alignment = kCodeAlignment,
                                .options = MemoryOption::CpuAccess,
                                .purpose = placement,
                                .segments = UnpackNibbleList(device.ChipSettings().fetchProgramDomains)};
    return CreateObjectByType(device.MemoryManager(), desc);
}

HwlShaderObjectCache::HwlShaderObjectCache(HwlDevice& device, bool locking) : device_(device), lock_(locking) {}

HwlShaderObjectCache::~HwlShaderObjectCache() = default;

HResult HwlShaderObjectCache::Init() {
    // Starts at 1 because KindOf answers 0 for keys that have no table here; tables_[0] stays null
    // and lookups through it give up.
    for (uint32_t kind = 1; kind < kKinds; ++kind) {
        const bool fetch = kind == kFetchProgramKind;
        tables_[kind] =
            HandleTable::Create({.keySize = fetch ? uint32_t{sizeof(FetchKey)} : uint32_t{sizeof(HwlShaderKey)},
                                 .bucketBits = kBucketBits,
                                 .release = fetch ? DestroyFetchProgram : ReleaseShaderObject});
        if (!tables_[kind]) {
            return kOutOfMemory;
        }
    }
    return kOk;
}

uint32_t HwlShaderObjectCache::KindOf(const HwlShaderKey& key) {
    const uint32_t stage = key.stage ? ToUnderlying(key.stage->Stage()) : 0;
    // A stage number of 6 or above must not reach the fetch-program table, whose keys have another
    // type and size, so it falls back to kind 0.
    return stage < kFetchProgramKind ? stage : 0;
}

// Takes over `made` in either case: the table owns it afterwards, or it is destroyed here. Returns
// null when the key was absent but the insertion failed.
HwlShaderObject* HwlShaderObjectCache::Insert(HandleTable& table, const HwlShaderKey& key, HwlShaderObject* made) {
    LockGuard guard(lock_);
    // Another thread may have made the same key meanwhile: the first object stays, so that every caller gets one.
    HwlShaderObject* kept = static_cast<HwlShaderObject*>(table.Find(&key));
    if (!kept && Succeeded(table.Insert(made, &key))) {
        // Set while the lock is still held, so a thread that finds the object in the table also
        // sees its key.
        made->SetKey(key);
        return made;
    }
    guard.Leave();
    // Destroying the object waits for its queued compile, which the lock need not hold up.
    DestroyShaderObject(made);
    return kept;
}

HwlShaderObject* HwlShaderObjectCache::FindOrCreate(const HwlShaderKey& key, bool async) {
    HandleTable* table = Table(key);
    if (!table) {
        return nullptr;
    }
    // A device that marks some memory shader-visible also makes one stage's objects one at a time, so that two threads
    // never compile the same combination twice.
    std::optional<LockGuard> stageGuard;
    if (device_.Device().Flags().Has(DeviceFlag::MarkSomeShaderVisible)) {
        // The stage is not null here: a null stage has kind 0, which has no table, and the
        // function has returned already.
        stageGuard.emplace(key.stage->CreationLock());
    }
    HwlShaderObject* object = nullptr;
    {
        LockGuard guard(lock_);
        object = static_cast<HwlShaderObject*>(table->Find(&key));
    }
    if (!object) {
        const HwlShaderObjectCreator creator = HwlShaderObjectCreateTable[KindOf(key)];
        const HwlShaderCreateDesc desc = {.stage = key.stage,
                                          .option = key.option,
                                          .variant = key.variant,
                                          .flags = key.flags,
                                          .streamOut = key.streamOut};
        HwlShaderObject* made = creator ? creator(desc, nullptr, async ? 1 : 0) : nullptr;
        object = made ? Insert(*table, key, made) : nullptr;
    }
    // Released before the wait below, so that a long compile does not hold up other creations for
    // the same stage.
    stageGuard.reset();
    if (object && !async) {
        // Applies to found objects too, since an earlier asynchronous request may have left the
        // compile queued.
        object->FinishJob();
    }
    return object;
}

HwlShaderObject* HwlShaderObjectCache::FindOrCreateShared(HwlPipelineStage& primaryStage, const HwlShaderKey& key) {
    HandleTable* table = Table(key);
    if (!table) {
        return nullptr;
    }
    // Takes no lock of its own and relies on the device lock that a secondary device's caller
    // holds.
    if (auto* found = static_cast<HwlShaderObject*>(table->Find(&key))) {
        return found;
    }
    auto* primaryDevice = static_cast<HwlDevice*>(device_.ParentDevice());
    if (!primaryDevice || !primaryDevice->ShaderState()) {
        return nullptr;
    }
    HwlShaderKey primaryKey = key;
    primaryKey.stage = &primaryStage;
    // Asked for synchronously, because the new object takes over the primary object's compile
    // results at once and those must be complete by then.
    HwlShaderObject* primary = primaryDevice->ShaderState()->Cache().FindOrCreate(primaryKey, false);
    if (!primary) {
        return nullptr;
    }
    const HwlShaderObjectCreator creator = HwlShaderObjectCreateTable[KindOf(key)];
    const HwlShaderCreateDesc desc = {.stage = key.stage,
                                      .device = &device_,
                                      .option = key.option,
                                      .variant = key.variant,
                                      .flags = key.flags,
                                      .streamOut = key.streamOut};
    HwlShaderObject* made = creator ? creator(desc, primary, 0) : nullptr;
    // Stored under the caller's key, with this device's stage, not under the primary's key.
    return made ? Insert(*table, key, made) : nullptr;
}

// On a secondary device `async` has no effect, as nothing is compiled there.
HwlShaderObject* HwlShaderObjectCache::Get(const HwlShaderKey& key, bool async) {
    if (!key.stage) {
        return nullptr;
    }
    if (device_.IsSecondary()) {
        // The primary's own stages, as its default pixel stage that the secondary draws with, are their own source.
        HwlPipelineStage* primary = &key.stage->Device() == &device_ ? key.stage->Linked() : key.stage;
        return primary ? FindOrCreateShared(*primary, key) : nullptr;
    }
    return FindOrCreate(key, async);
}

void HwlShaderObjectCache::RemoveIf(uint32_t kind, bool (*predicate)(const void*, void*), const void* value) {
    if (!tables_[kind]) {
        return;
    }
    // A secondary device's caller holds the device lock already.
    if (device_.IsSecondary()) {
        // The cast only fits the predicate's signature; the predicates used here compare the
        // pointer and do not write through it.
        tables_[kind]->RemoveIf(predicate, const_cast<void*>(value));
        return;
    }
    LockGuard guard(lock_);
    tables_[kind]->RemoveIf(predicate, const_cast<void*>(value));
}

void HwlShaderObjectCache::RemoveByStreamOut(const HwlStreamOutDecl* declaration) {
    // Must come before the vertex table is searched: this predicate reads the declaration from the
    // vertex object's key, and that object is destroyed by the loop below.
    RemoveIf(kFetchProgramKind, FetchKeyHasStreamOut<FetchKey>, declaration);
    for (DdiStage stage : {DdiStage::Vertex, DdiStage::Domain}) {
        RemoveIf(ToUnderlying(stage), KeyHasStreamOut, declaration);
    }
}

void HwlShaderObjectCache::RemoveByStage(const HwlPipelineStage* stage) {
    if (!stage) {
        return;
    }
    if (stage->Stage() == DdiStage::Vertex) {
        // Fetch programs go first for the same reason: matching them reads the stage from vertex
        // objects that the next removal destroys.
        RemoveIf(kFetchProgramKind, FetchKeyHasStage<FetchKey>, stage);
    }
    RemoveIf(ToUnderlying(stage->Stage()), KeyHasStage, stage);
}

HwlFetchProgram* HwlShaderObjectCache::GetFetchProgram(const ElementLayout* inputLayout,
                                                       HwlVertexShader* vertexObject) {
    HandleTable* table = tables_[kFetchProgramKind].get();
    if (!table || !vertexObject) {
        return nullptr;
    }
    const FetchKey key = {inputLayout, vertexObject};
    {
        LockGuard guard(lock_);
        if (auto* found = static_cast<HwlFetchProgram*>(table->Find(&key))) {
            return found;
        }
    }
    // A program that fails to build is neither kept nor handed out.
    UniquePtr<HwlFetchProgram> made = New<HwlFetchProgram>(device_, inputLayout, *vertexObject);
    if (!made || Failed(made->Build())) {
        return nullptr;
    }
    // Declared after `made`, so on an early return the lock is released before the surplus program
    // is destroyed.
    LockGuard guard(lock_);
    // Another thread may have made the same pair meanwhile: the first program stays.
    if (auto* first = static_cast<HwlFetchProgram*>(table->Find(&key))) {
        return first;
    }
    if (Failed(table->Insert(made.get(), &key))) {
        return nullptr;
    }
    // Ownership passes to the table only once the insertion has succeeded; until then `made` frees
    // the program on failure.
    return made.release();
}

HwlShaderObject* CurrentShaderObject(HwlShaderObjectCache& cache, const HwlShaderKey& key) {
    HwlPipelineStage* stage = key.stage;
    if (!stage) {
        return nullptr;
    }
    // A stage of another device (the primary's default pixel stage on a secondary device) keeps the object of its own
    // device as its last one: an object of this device is not handed to that device, nor the other way round.
    if (&stage->Device() != &cache.Device()) {
        return cache.Get(key, false);
    }
    HwlShaderObject* last = stage->LastObject();
    if (stage->Device().ChipSettings().reuseLastShaderObject && last && last->Key() == key) {
        // Skips the cache and its lock. No wait is needed, because the object remembered below was
        // obtained synchronously.
        return last;
    }
    HwlShaderObject* object = cache.Get(key, false);
    // A null result is remembered as well, so after a failure the next call goes back to the cache
    // and tries again.
    stage->SetLastObject(object);
    return object;
}

}  // namespace yub
