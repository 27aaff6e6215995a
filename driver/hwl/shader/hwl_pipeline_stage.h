#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/device/object_factory.h"
#include "driver/hwl/shader/hwl_compile_request.h"
#include "support/flag_set.h"

namespace yub {

class HwlComputeShader;
class IlProgramRecord;
class HwlDevice;
class HwlDomainShader;
class HwlGeometryShader;
class HwlPipelineStage;
class HwlPixelShader;
class HwlShaderCompileContext;
class HwlShaderObject;
class HwlVertexShader;
struct HwlStreamOutDecl;
class HwlStreamOutState;

enum class StageFlag : uint32_t {
    // The stage is the copy of another device's stage.
    Secondary = 1 << 1,
    // A trap handler runs beside the shader and takes four scalar registers.
    Trap = 1 << 2,
    // The stage reads an internal constant table that the shader state fills before each draw.
    InternalTable = 1 << 3,
    // With Trap: the compile keeps its debug information.
    TrapDebugInfo = 1 << 4,
    // Compile without the optimisations of the higher levels.
    PlainOptimisation = 1 << 5,
    // Only the even lanes of the two lane masks.
    EvenLanes = 1 << 6,
};
using StageFlags = FlagSet<StageFlag>;

enum class LinkFlag : uint32_t {
    SkipFinalCheck = 1 << 0,
    // The stage compiles the code of its linked stage.
    UsesLinkedCode = 1 << 1,
};
using LinkFlags = FlagSet<LinkFlag>;

// How a hardware shader object is to be made: for which stage, with which variant words, and with which
// stream-output declaration.
struct HwlShaderCreateDesc {
    HwlDevice& Device() const;

    // Of `flags`.
    static constexpr uint32_t kHasStreamOut = 1u << 1;

    HwlPipelineStage* stage = nullptr;
    // The device that the object is made on, when it is not the stage's: a secondary device that draws with a stage
    // of its primary.
    HwlDevice* device = nullptr;
    uint32_t option = 0;
    // The variant of a vertex or domain shader; option bits of the others.
    uint32_t variant = 0;
    uint32_t flags = 0;
    const HwlStreamOutDecl* streamOut = nullptr;
};

// Makes the hardware object of a stage; null on failure. With a source object, the object of another device that
// shares its code, nothing is compiled. Bit 0 of `flags` queues the compile on the compile workers.
using HwlShaderObjectCreator = HwlShaderObject* (*)(const HwlShaderCreateDesc& desc, HwlShaderObject* source,
                                                    uint32_t flags);
constexpr uint32_t kCreateAsync = 1u << 0;
// By DDI stage number; the compute stage makes its object itself.
extern const std::array<HwlShaderObjectCreator, 6> HwlShaderObjectCreateTable;

// One shader stage of a pipeline on the hardware layer. When the pipeline is finalised it fills its compile request
// and makes the hardware shader objects that run it, which it owns.
class HwlPipelineStage {
public:
    static constexpr uint32_t kReservedScalarRegisters = 4;

    HwlPipelineStage(HwlDevice& device, DdiStage stage);
    virtual ~HwlPipelineStage();
    HwlPipelineStage(const HwlPipelineStage&) = delete;
    HwlPipelineStage& operator=(const HwlPipelineStage&) = delete;

    // Positive on success.
    virtual int32_t CreateHardwareObjects() = 0;

    HwlDevice& Device() const { return device_; }
    DdiStage Stage() const { return stage_; }
    StageFlags Flags() const { return flags_; }
    LinkFlags Links() const { return links_; }
    uint32_t StatusFlags() const { return statusFlags_; }
    // The status flags that ask for the internal constant-table checks.
    static constexpr uint32_t kStatusTableChecks = 0x7;
    uint32_t ScalarBudgetOverride() const { return scalarBudgetOverride_; }
    HwlCompileRequest& Request() { return request_; }
    const HwlCompileRequest& Request() const { return request_; }
    // The code that the stage compiles: its own, or its linked stage's.
    const HwlShaderCode& Code() const;
    const HwlShaderCode& OwnCode() const { return code_; }
    // The samplers that the code samples through: of these, a draw key asks for the variant that splits the sampling
    // on the ones the device marks for its stage. 0 for code without a program record.
    uint32_t OptionBits() const;
    HwlPipelineStage* Linked() const { return linked_; }
    // The pixel stage's samples per pixel, which its objects size their local memory by.
    uint32_t SampleCount() const { return samples_; }
    const HwlStreamOutDecl* StreamOut() const { return streamOut_; }
    // The buffers and strides that the declaration programs, where the device's own stream-output state made it;
    // null where the pipeline's registers carry them.
    const HwlStreamOutState* StreamOutState() const { return streamOutState_; }
    // The hardware object that the shader state found last for the stage.
    HwlShaderObject* LastObject() const { return lastObject_; }
    void SetLastObject(HwlShaderObject* object) { lastObject_ = object; }
    // Serialises the making of the stage's hardware objects; it locks only on a device whose locks are on.
    LockCs& CreationLock() { return lock_; }

    void SetCode(HwlShaderCode code) { code_ = code; }
    void SetFlags(StageFlags flags) { flags_ = flags; }
    void SetLinks(LinkFlags links, HwlPipelineStage* linked) {
        links_ = links;
        linked_ = linked;
    }
    void SetStatusFlags(uint32_t flags) { statusFlags_ = flags; }
    void SetScalarBudgetOverride(uint32_t budget) { scalarBudgetOverride_ = budget; }
    void SetSampleCount(uint32_t samples) { samples_ = samples; }
    void SetStreamOut(const HwlStreamOutDecl* declaration, const HwlStreamOutState* state = nullptr) {
        streamOut_ = declaration;
        streamOutState_ = state;
    }

protected:
    HwlShaderCompileContext& Context() const;
    // The sample-position table and the stage's resource-information table exist.
    bool HasInternalTables() const;
    // Fills the request with the stage's code. False when creation is deferred until the stage is drawn with.
    bool BeginCreation(uint32_t kind, bool passStage);
    // The checks after creation: those that the stage's status flags select, then, unless the link flags skip it,
    // whether the shader state can run the stage.
    int32_t FinishCreation(int32_t result) const;
    // Finds or makes an object through the device's shader-object cache, which owns it, and keeps it in `slot`; the
    // creation's result. With `async` a new object's compile is left to the compile workers.
    int32_t Create(HwlShaderObject*& slot, const HwlShaderCreateDesc& desc, bool async = false);

    HwlDevice& device_;

private:
    DdiStage stage_;
    StageFlags flags_;
    uint32_t statusFlags_ = 0;
    LinkFlags links_;
    HwlShaderCode code_;
    HwlPipelineStage* linked_ = nullptr;
    uint32_t scalarBudgetOverride_ = 0;
    uint32_t samples_ = 0;
    const HwlStreamOutDecl* streamOut_ = nullptr;
    const HwlStreamOutState* streamOutState_ = nullptr;
    HwlShaderObject* lastObject_ = nullptr;
    HwlCompileRequest request_;
    LockCs lock_;
};

class HwlComputeStage final : public HwlPipelineStage {
public:
    explicit HwlComputeStage(HwlDevice& device);
    ~HwlComputeStage() override;

    int32_t CreateHardwareObjects() override;
    // Makes the object once under the stage's lock; unless `async`, a compile still running is waited for.
    HwlComputeShader* GetHardwareObject(bool async);
    // The object made so far, or null: nothing is made or waited for.
    HwlComputeShader* MadeObject() const;
    // The object that a dispatch runs, made on first need: a stage that runs the code of a linked stage takes it
    // from the linked stage's object, the others compile. A compile still running is waited for.
    HwlComputeShader* DispatchObject();
    // From another device's object, or compiled when `source` is null. The creation's result.
    int32_t CreateHardwareObject(HwlShaderObject* source, bool async);

private:
    UniquePtr<HwlShaderObject> object_;
};

class HwlVertexStage final : public HwlPipelineStage {
public:
    enum class Variant : uint32_t { Plain = 0, Export = 1, Local = 2 };
    static constexpr uint32_t kVariants = 3;

    explicit HwlVertexStage(HwlDevice& device);
    ~HwlVertexStage() override;

    int32_t CreateHardwareObjects() override;
    HwlVertexShader* Object(Variant variant) const;

private:
    std::array<HwlShaderObject*, kVariants> objects_{};
};

class HwlGeometryStage final : public HwlPipelineStage {
public:
    explicit HwlGeometryStage(HwlDevice& device);
    ~HwlGeometryStage() override;

    int32_t CreateHardwareObjects() override;
    HwlGeometryShader* Object() const;

private:
    HwlShaderObject* object_ = nullptr;
};

class HwlPixelStage final : public HwlPipelineStage {
public:
    explicit HwlPixelStage(HwlDevice& device);
    ~HwlPixelStage() override;

    int32_t CreateHardwareObjects() override;
    // Makes the object when there is none; otherwise lets its queued compile finish.
    HwlPixelShader* TakeHardwareObject();
    HwlPixelShader* Object() const;
    // The object made without variant words.
    HwlPixelShader* DefaultObject() const { return defaultObject_; }
    void SetDefaultObject(HwlPixelShader* object) { defaultObject_ = object; }

private:
    HwlShaderObject* object_ = nullptr;
    HwlPixelShader* defaultObject_ = nullptr;
};

class HwlDomainStage final : public HwlPipelineStage {
public:
    enum class Form : uint32_t { Vertex = 1, Export = 2 };

    explicit HwlDomainStage(HwlDevice& device);
    ~HwlDomainStage() override;

    // 1 on success.
    int32_t CreateHardwareObjects() override;
    HwlDomainShader* Object(Form form) const;

private:
    std::array<HwlShaderObject*, 2> objects_{};
};

// Code made from a stage's code for one compile, and the request's code while it lives.
struct HwlVariantCode {
    UniquePtr<IlProgramRecord> record;

    bool Active() const { return record != nullptr; }
};

// For a pixel stage asked for a variant (alpha scaled by line coverage for creation word 2 bit 1, sampling split into
// single components on the samplers of creation word 1): builds the variant's code and points the request at it.
// False when the variant cannot be made. Release gives the request the stage's own code back.
bool PrepareVariantCode(const HwlShaderCompileContext& context, HwlVariantCode& holder, const HwlShaderCreateDesc& desc,
                        HwlCompileRequest& request);
void ReleaseVariantCode(const HwlShaderCompileContext& context, HwlVariantCode& holder, const HwlShaderCreateDesc& desc,
                        HwlCompileRequest& request);

}  // namespace yub
