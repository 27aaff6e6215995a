#include "driver/device/base/device_child_creation.h"

#include <algorithm>
#include <span>

#include "compiler/include/il/program_header.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/device_child.h"
#include "driver/shaderxlate/dxbc/tokens.h"

namespace yub {
namespace {

using sc::IlLanguage;

// IL program codes that come before those of shader model 4 and are still taken for their stage.
constexpr uint32_t kOlderPixelLanguage = 4;
constexpr uint32_t kOlderVertexLanguage = 5;

constexpr uint32_t kPixelLanguages[] = {kOlderPixelLanguage, ToUnderlying(IlLanguage::Pixel4),
                                        ToUnderlying(IlLanguage::Pixel5)};
constexpr uint32_t kVertexLanguages[] = {kOlderVertexLanguage, ToUnderlying(IlLanguage::Vertex4),
                                         ToUnderlying(IlLanguage::Vertex5)};
constexpr uint32_t kComputeLanguages[] = {ToUnderlying(IlLanguage::Compute)};

// Which programs a stage takes. A stage without a row takes any.
struct StageCheck {
    DdiStage stage;
    dxbc::ProgramType program;
    std::span<const uint32_t> languages;
};

constexpr StageCheck kStageChecks[] = {
    {DdiStage::Pixel, dxbc::ProgramType::Pixel, kPixelLanguages},
    {DdiStage::Vertex, dxbc::ProgramType::Vertex, kVertexLanguages},
    {DdiStage::Compute, dxbc::ProgramType::Compute, kComputeLanguages},
};

// The IL tokens speak for the program when the request has them; a request with neither passes.
bool IsProgramOfStage(DdiStage stage, const ShaderCreateDesc& request) {
    const StageCheck* check = std::ranges::find(kStageChecks, stage, &StageCheck::stage);
    if (check == std::end(kStageChecks)) {
        return true;
    }
    if (request.ilTokens && request.ilBytes >= sizeof(uint32_t)) {
        return std::ranges::count(check->languages, sc::kIlLanguageField.Get(request.ilTokens[0])) != 0;
    }
    if (request.program) {
        return dxbc::version_token::kProgramType.Get(request.program[0]) == check->program;
    }
    return true;
}

HResult Initialise(DeviceChild& object, DdiStage stage, const ShaderCreateDesc& request, uint32_t runtimeWord) {
    if (!IsProgramOfStage(stage, request)) {
        return kFail;
    }
    YUB_RETURN_IF_FAILED(object.Init(request, runtimeWord));
    if (stage == DdiStage::Pixel) {
        object.TakePixelFlags(request.pixelFlags);
    }
    return object.TranslateAndBuild(request) == 1 ? kOk : kFail;
}

}  // namespace

DeviceChild* CreateDeviceChild(DeviceBase& device, DdiStage stage, const ShaderCreateDesc& request,
                               uint32_t runtimeWord, bool report) {
    DeviceChild* object = device.Factory().CreateStage(device, stage);
    const HResult result = object ? Initialise(*object, stage, request, runtimeWord) : kOutOfMemory;
    if (Succeeded(result)) {
        return object;
    }
    if (object) {
        object->Destroy();
    }
    if (report) {
        device.ReportError(result);
    }
    return nullptr;
}

}  // namespace yub
