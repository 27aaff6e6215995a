// The stage objects fill their compile requests and make their hardware shader objects through the creation table.

#include "driver/hwl/shader/hwl_pipeline_stage.h"

#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_compile_context.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/shader/hwl_shader_object_cache.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/shaderxlate/device/program_record.h"
#include "driver/shaderxlate/device/rewriters.h"

namespace yub {
namespace {

// Of the precompile-mode setting.
constexpr uint32_t kDeferCreation = 1;
// Mode 0 makes the export objects of the vertex and domain stages in advance as well. Mode 1 makes
// nothing yet, and any other value leaves out just the export objects.
constexpr uint32_t kCreateExportVariant = 0;

// Hardware objects that the checks reject, or that failed, give their creation's result.
int32_t ResultOf(bool created) {
    return created ? 1 : 0;
}

}  // namespace

// The order is fixed, as creators are picked by position: the hull creator is entry 4. Entry 0 has
// no creator and must not be called. Compute is absent because HwlComputeStage makes its object
// itself.
const std::array<HwlShaderObjectCreator, 6> HwlShaderObjectCreateTable = {
    nullptr,
    CreateVertexShaderObject,
    CreateGeometryShaderObject,
    CreatePixelShaderObject,
    CreateHullShaderObject,
    CreateDomainShaderObject,
};

HwlPipelineStage::HwlPipelineStage(HwlDevice& device, DdiStage stage)
    : device_(device), stage_(stage), lock_(device.Device().Flags().Has(DeviceFlag::Locking)) {}

// The objects of the stage go with it, from the cache that owns them, and the device and its shader state forget it
// where it is bound.
HwlDevice& HwlShaderCreateDesc::Device() const {
    // An explicit device takes precedence over the stage's own. A description without a device
    // must therefore have a stage.
    return device ? *device : stage->Device();
}

// The derived destructor has already run here, so the object pointers of the derived stage are
// gone. The cache finds the objects by the stage's address instead.
HwlPipelineStage::~HwlPipelineStage() {
    if (HwlShaderState* state = device_.ShaderState()) {
        // The shader state lets go of the stage before the cache removes its objects.
        state->ForgetStage(*this);
        state->Cache().RemoveByStage(this);
    }
    // Another stage may have been bound since; only a binding to this one is cleared.
    if (device_.Bound().stages[ToUnderlying(stage_)] == this) {
        device_.BindShaderStage(stage_, nullptr);
    }
}

const HwlShaderCode& HwlPipelineStage::Code() const {
    // Both the flag and a linked stage are needed, otherwise the stage's own code is used. The
    // link is followed one step only, since the linked stage's own field is read and not its
    // Code(). The reference may point into the linked stage, which must outlive its use.
    return links_.Has(LinkFlag::UsesLinkedCode) && linked_ ? linked_->code_ : code_;
}

uint32_t HwlPipelineStage::OptionBits() const {
    const IlProgramRecord* record = Code().record;
    // Goes through Code(), so a linked stage reports the samplers of the linked code. Code without
    // a program record reports none.
    return record ? record->Info().samplersUsed : 0;
}

HwlShaderCompileContext& HwlPipelineStage::Context() const {
    // The cast is unchecked: the device must already have a compile context, and it must be of
    // this type.
    return static_cast<HwlShaderCompileContext&>(*device_.CompileContext());
}

bool HwlPipelineStage::BeginCreation(uint32_t kind, bool passStage) {
    // The request is filled before the mode is looked at, so that an object made later by a draw
    // finds it ready even though creation was deferred. Only a creation that goes ahead is
    // counted.
    Context().InitCompileRequest(kind, Code(), request_, passStage ? this : nullptr);
    if (device_.Settings().precompileMode == kDeferCreation) {
        return false;
    }
    Context().CountCompile();
    return true;
}

int32_t HwlPipelineStage::FinishCreation(int32_t result) const {
    // The checks below can only turn a success into 0. A failure passes through with its own
    // value.
    if (result <= 0) {
        return result;
    }
    if ((statusFlags_ & kStatusTableChecks) && !HasInternalTables()) {
        return 0;
    }
    // Without the skip flag a missing shader state counts as failure, because nothing can then say
    // whether the stage can run.
    if (!links_.Has(LinkFlag::SkipFinalCheck)) {
        const HwlShaderState* state = device_.ShaderState();
        if (!state || !state->CanRunStage(*this)) {
            return 0;
        }
    }
    return result;
}

// A stage that reads the sample positions and its resource information needs the device's tables of both; without
// memory for them it cannot run.
bool HwlPipelineStage::HasInternalTables() const {
    HwlShaderState* state = device_.ShaderState();
    return state && Succeeded(state->EnsureSamplePositionBuffer()) &&
           Succeeded(state->EnsureResourceInfoBuffer(stage_));
}

int32_t HwlPipelineStage::Create(HwlShaderObject*& slot, const HwlShaderCreateDesc& desc, bool async) {
    HwlShaderState* state = device_.ShaderState();
    // These five fields alone identify an object, so descriptions that agree in them share one.
    // The description's device is not part of the key.
    const HwlShaderKey key = {.stage = desc.stage,
                              .streamOut = desc.streamOut,
                              .option = desc.option,
                              .variant = desc.variant,
                              .flags = desc.flags};
    // A secondary device takes the object from its primary's cache, made for the stage this one is linked to.
    slot = state ? state->Cache().Get(key, async) : nullptr;
    // The slot is overwritten on failure too, with null. Success means that the object exists; an
    // asynchronous compile may still be running.
    return ResultOf(slot != nullptr);
}

HwlComputeStage::HwlComputeStage(HwlDevice& device) : HwlPipelineStage(device, DdiStage::Compute) {}

HwlComputeStage::~HwlComputeStage() {
    // Unlike the other stages' objects, this one belongs to the stage and not to the cache.
    // Releasing it first keeps the UniquePtr from deleting it a second time.
    DestroyShaderObject(object_.release());
}

int32_t HwlComputeStage::CreateHardwareObjects() {
    if (!BeginCreation(ToUnderlying(DdiStage::Compute), true)) {
        return 1;
    }
    int32_t result = 0;
    if (Links().Has(LinkFlag::UsesLinkedCode) && Linked()) {
        auto& linked = static_cast<HwlComputeStage&>(*Linked());
        // The linked stage's object serves as the source and is requested without waiting for its
        // compile.
        HwlComputeShader* source = linked.GetHardwareObject(true);
        // An object that already exists is kept and counts as success. Without a source nothing is
        // made and the result is 0.
        result = object_ ? 1 : source ? CreateHardwareObject(source, false) : 0;
    } else {
        result = GetHardwareObject(Context().IsAsynchronous()) ? 1 : 0;
    }
    return FinishCreation(result);
}

HwlComputeShader* HwlComputeStage::GetHardwareObject(bool async) {
    // The test and the creation happen under one lock, so that two threads cannot both make an
    // object. A failed creation leaves the pointer null, and the next call tries again.
    LockGuard guard(CreationLock());
    if (!object_) {
        CreateHardwareObject(nullptr, async);
    }
    HwlShaderObject* object = object_.get();
    // The lock is left before the wait, so that a long compile does not hold up other threads that
    // want the lock.
    guard.Leave();
    if (object && !async) {
        object->FinishJob();
    }
    return static_cast<HwlComputeShader*>(object);
}

HwlComputeShader* HwlComputeStage::DispatchObject() {
    // A first test without the lock spares the usual dispatch the detour through the linked stage.
    // It is repeated under the lock below, as another thread may have made the object meanwhile.
    if (!MadeObject() && Links().Has(LinkFlag::UsesLinkedCode) && Linked()) {
        if (HwlComputeShader* source = static_cast<HwlComputeStage&>(*Linked()).GetHardwareObject(false)) {
            LockGuard guard(CreationLock());
            if (!object_) {
                CreateHardwareObject(source, false);
            }
        }
    }
    // Reached on every path, after the inner guard has ended. It waits for the compile, and makes
    // the object without a source if none could be had above.
    return GetHardwareObject(false);
}

HwlComputeShader* HwlComputeStage::MadeObject() const {
    // May be null, and the compile may still be running; DispatchObject gives a finished object.
    return static_cast<HwlComputeShader*>(object_.get());
}

int32_t HwlComputeStage::CreateHardwareObject(HwlShaderObject* source, bool async) {
    // Compiles from the request that BeginCreation fills, so that must have run before. The
    // previous object is replaced even when the new one fails, which leaves null.
    UniquePtr<HwlComputeShader> object = New<HwlComputeShader>(device_, *this);
    if (object && !object->Create(Request(), source, async)) {
        object.reset();
    }
    object_ = std::move(object);
    return ResultOf(object_ != nullptr);
}

HwlVertexStage::HwlVertexStage(HwlDevice& device) : HwlPipelineStage(device, DdiStage::Vertex) {}

HwlVertexStage::~HwlVertexStage() = default;

int32_t HwlVertexStage::CreateHardwareObjects() {
    if (!BeginCreation(ToUnderlying(DdiStage::Vertex), false)) {
        return 1;
    }
    const uint32_t soFlags = StreamOut() ? HwlShaderCreateDesc::kHasStreamOut : 0;
    // The stream-out description and its flag both enter the key, so the plain object of a stage
    // that streams out is distinct from one that does not.
    int32_t result =
        Create(objects_[0],
               {.stage = this, .variant = ToUnderlying(Variant::Plain), .flags = soFlags, .streamOut = StreamOut()});
    // The first failure ends the creation. Objects made before it stay in the cache until the
    // stage is destroyed.
    if (result <= 0) {
        return result;
    }
    if (device_.Settings().precompileMode == kCreateExportVariant) {
        // The on-chip option becomes part of the key, so a lookup with the other geometry mode
        // would not find this object.
        const uint32_t onChip = device_.ChipSettings().offchipGeometry ? 0 : HwlVertexShader::kOnChipGeometryOption;
        result = Create(objects_[1], {.stage = this, .variant = ToUnderlying(Variant::Export), .flags = onChip});
        if (result <= 0) {
            return result;
        }
    }
    if (device_.Device().HasTessellationLevel()) {
        result = Create(objects_[2], {.stage = this, .variant = ToUnderlying(Variant::Local)});
        if (result <= 0) {
            return result;
        }
    }
    return FinishCreation(result);
}

HwlVertexShader* HwlVertexStage::Object(Variant variant) const {
    // Creation puts Plain, Export and Local into slots 0, 1 and 2, so the enumerators must keep
    // these values. The result is null for a variant that was not made.
    return static_cast<HwlVertexShader*>(objects_[ToUnderlying(variant)]);
}

HwlGeometryStage::HwlGeometryStage(HwlDevice& device) : HwlPipelineStage(device, DdiStage::Geometry) {}

HwlGeometryStage::~HwlGeometryStage() = default;

int32_t HwlGeometryStage::CreateHardwareObjects() {
    if (!BeginCreation(ToUnderlying(DdiStage::Geometry), false)) {
        return 1;
    }
    const uint32_t soFlags = StreamOut() ? HwlShaderCreateDesc::kHasStreamOut : 0;
    // There is one form only, so the variant keeps its default in the key.
    return FinishCreation(Create(object_, {.stage = this, .flags = soFlags, .streamOut = StreamOut()}));
}

HwlGeometryShader* HwlGeometryStage::Object() const {
    return static_cast<HwlGeometryShader*>(object_);
}

HwlPixelStage::HwlPixelStage(HwlDevice& device) : HwlPipelineStage(device, DdiStage::Pixel) {}

HwlPixelStage::~HwlPixelStage() = default;

int32_t HwlPixelStage::CreateHardwareObjects() {
    // The stage is passed along with its code, as ReleaseVariantCode does when it restores the
    // request.
    if (!BeginCreation(ToUnderlying(DdiStage::Pixel), true)) {
        return 1;
    }
    return FinishCreation(ResultOf(TakeHardwareObject() != nullptr));
}

HwlPixelShader* HwlPixelStage::TakeHardwareObject() {
    // The first call looks the object up or makes it; later calls only wait for its compile job.
    // After a failure the pointer is null and the next call tries again.
    if (!object_) {
        Create(object_, {.stage = this});
    } else {
        object_->FinishJob();
    }
    return Object();
}

HwlPixelShader* HwlPixelStage::Object() const {
    return static_cast<HwlPixelShader*>(object_);
}

HwlDomainStage::HwlDomainStage(HwlDevice& device) : HwlPipelineStage(device, DdiStage::Domain) {}

HwlDomainStage::~HwlDomainStage() = default;

int32_t HwlDomainStage::CreateHardwareObjects() {
    if (!BeginCreation(ToUnderlying(DdiStage::Domain), false)) {
        // As for the hull stage, a deferred creation still goes through the final checks.
        return FinishCreation(1);
    }
    // Both forms compile on the compile workers when the device compiles asynchronously; the draw that binds one
    // waits for its compile.
    const bool async = Context().IsAsynchronous();
    const uint32_t soFlags = StreamOut() ? HwlShaderCreateDesc::kHasStreamOut : 0;
    int32_t result = Create(
        objects_[0], {.stage = this, .variant = ToUnderlying(Form::Vertex), .flags = soFlags, .streamOut = StreamOut()},
        async);
    if (result <= 0) {
        return result;
    }
    if (device_.Settings().precompileMode == kCreateExportVariant) {
        const uint32_t onChip = device_.ChipSettings().offchipGeometry ? 0 : HwlDomainShader::kOnChipOption;
        result = Create(objects_[1], {.stage = this, .variant = ToUnderlying(Form::Export), .flags = onChip}, async);
        if (result <= 0) {
            return result;
        }
    }
    return FinishCreation(result);
}

HwlDomainShader* HwlDomainStage::Object(Form form) const {
    // The forms count from 1 and the slots from 0, so Form::Vertex is in slot 0 and Form::Export
    // in slot 1.
    return static_cast<HwlDomainShader*>(objects_[ToUnderlying(form) - 1]);
}

namespace {

// Of the creation words of a pixel object.
constexpr uint32_t kLineCoverageVariant = 1u << 1;

// A variant of `source` (or of the stage's IL, when it has no translation of its own) made by the rewriter of `kind`.
UniquePtr<IlProgramRecord> Rewrite(RewriteKind kind, const IlProgramRecord* source, const HwlShaderCode& code,
                                   const void* argument) {
    // Holds the temporary translation until the rewriter has read it, since `source` may point to
    // it. If the translation fails, the result is null.
    UniquePtr<IlProgramRecord> own;
    if (!source) {
        own = IlProgramRecord::CreateFromIl(code.il.data(), static_cast<uint32_t>(code.il.size_bytes()));
        source = own.get();
    }
    return source ? IlProgramRecord::CreateRewritten(ToUnderlying(kind), source, argument) : nullptr;
}

}  // namespace

bool PrepareVariantCode(const HwlShaderCompileContext& context, HwlVariantCode& holder, const HwlShaderCreateDesc& desc,
                        HwlCompileRequest& request) {
    // A record left from an earlier compile is dropped first, so that an active holder means a
    // variant of this description. Success without a record means that the stage's own code is
    // compiled and the request stays as it was.
    holder.record.reset();
    if (desc.stage->Stage() != DdiStage::Pixel) {
        return true;
    }
    const HwlShaderCode& code = desc.stage->Code();
    // The sampler mask goes on the line variant when both are asked for, so that neither change is lost.
    if ((desc.variant & kLineCoverageVariant) != 0) {
        holder.record = Rewrite(RewriteKind::ExitAlpha, code.record, code, nullptr);
        if (!holder.record) {
            return false;
        }
    }
    if (desc.option != 0) {
        // The second rewrite starts from the first one's result. Variant 2 with option 5 gives the
        // line variant and then splits it; variant 0 with option 5 splits the stage's own record.
        const IlProgramRecord* base = holder.record ? holder.record.get() : code.record;
        UniquePtr<IlProgramRecord> split = Rewrite(RewriteKind::SampleSplit, base, code, &desc.option);
        if (!split) {
            // Without this the holder would stay active with only half of the changes. The request
            // has not been touched yet.
            holder.record.reset();
            return false;
        }
        holder.record = std::move(split);
    }
    if (holder.record) {
        // The request now refers to code that the holder's record owns, so the holder must live
        // until ReleaseVariantCode has restored the request.
        const HwlShaderCode variant = {.il = holder.record->Il(), .debug = code.debug, .record = holder.record.get()};
        context.InitCompileRequest(ToUnderlying(DdiStage::Pixel), variant, request, desc.stage);
    }
    return true;
}

void ReleaseVariantCode(const HwlShaderCompileContext& context, HwlVariantCode& holder, const HwlShaderCreateDesc& desc,
                        HwlCompileRequest& request) {
    // Does nothing when no variant was made, so it can follow each PrepareVariantCode.
    if (!holder.Active()) {
        return;
    }
    // The buffers are freed while the record still exists, as they are reached through it.
    IlProgramRecord::FreeBuffers(holder.record.get());
    holder.record.reset();
    // Points the request back at the stage's own code, as it would otherwise refer to the record
    // just freed. The stage kind can be fixed because records are made for pixel stages only.
    context.InitCompileRequest(ToUnderlying(DdiStage::Pixel), desc.stage->Code(), request, desc.stage);
}

}  // namespace yub
