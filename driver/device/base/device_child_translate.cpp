// The translation of a shader object's program into IL when the object is created, with the options that the driver
// settings and the shader's flags give, and the summary of the program that the object keeps.

#include "driver/core/settings/driver_settings.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/device_child.h"
#include "driver/shaderxlate/device/device_translator.h"

namespace yub {
namespace {

// Of the shader flags.
constexpr uint32_t kSampleRewrite = 1 << 0;
constexpr uint32_t kDebugTemps = 1 << 3;
constexpr uint32_t kDebugInfo = 1 << 4;

// Of the pixel translation mode setting.
constexpr uint32_t kRetranslateDiscards = 1;
constexpr uint32_t kSampleRate = 2;
constexpr uint32_t kHonourMinimumPrecision = 2;

// A program that indexes its resources may reach every one of them.
constexpr uint32_t kAllResources = 128;

}  // namespace

DeviceChild::~DeviceChild() = default;

void FillShaderTranslateOptions(const DriverSettings& settings, DeviceChild::Stage stage,
                                DeviceTranslatorOptions& options) {
    options.precisionPolicy =
        static_cast<DeviceTranslatorOptions::PrecisionPolicy>(settings.translationPrecisionPolicy);
    options.resourceTableMode = settings.translationResourceTableMode;
    options.resourceTableLimit = settings.translationResourceTableLimit;
    options.multiplyAddForm = settings.translationMultiplyAddForm;
    options.forceSampleRate = settings.pixelTranslationMode == kSampleRate && stage == DeviceChild::Stage::Pixel;
    options.typedUavWord = settings.translationTypedUavWord;
    options.halfPrecision = settings.translationHalfPrecisionMode == kHonourMinimumPrecision;
}

int32_t DeviceChild::TranslateAndBuild(const ShaderCreateDesc& desc) {
    if (!owner_.Settings().translateShadersAtCreation) {
        return 1;
    }
    if (creationFlags_ & ShaderCreateDesc::Clone) {
        if (source_) {
            ilFlags_ = source_->ilFlags_;
            summary_.a = source_->summary_.a;
            summary_.b = source_->summary_.b;
            summary_.c = source_->summary_.c;
            summary_.d = source_->summary_.d;
        }
        return BuildHardwareShader();
    }
    const bool hasIl = desc.ilTokens && desc.ilBytes != 0;
    if (!desc.program && !hasIl) {
        return BuildHardwareShader();
    }
    if (hasIl) {
        ilRecord_ = IlProgramRecord::CreateFromIl(desc.ilTokens, desc.ilBytes);
    } else if (codeChunk_.size() > kChunkHeaderWords) {
        // The object's own copy of the program: the caller's may go once creation returns.
        TranslateDxbc(
            std::span<const uint32_t>(codeChunk_.data() + kChunkHeaderWords, codeChunk_.size() - kChunkHeaderWords));
    }
    if (!ilRecord_) {
        return 0;
    }
    const DxbcProgramInfo& info = ilRecord_->Info();
    summary_.a = info.dynamicallyIndexedResources == 1 ? kAllResources : info.resourceCount;
    summary_.b = info.constantBufferCount;
    summary_.e = info.samplersUsed;
    CopyIlFlags(info.flags);
    return BuildHardwareShader();
}

int32_t DeviceChild::TranslateDxbc(std::span<const uint32_t> program) {
    const DriverSettings& settings = owner_.Settings();
    DeviceTranslatorOptions options;
    FillShaderTranslateOptions(settings, stage_, options);
    options.sampleRewrite = stage_ == Stage::Pixel && (shaderFlags_ & kSampleRewrite);
    options.debugTemps = shaderFlags_ & kDebugTemps;
    options.sampleThroughTemp = settings.translationSampleThroughTemp;
    options.debugInfo = shaderFlags_ & kDebugInfo;
    ilRecord_ = TranslateDeviceShader(program, options);
    if (!ilRecord_ || stage_ != Stage::Pixel) {
        return ilRecord_ ? 1 : 0;
    }
    const DxbcProgramInfo& info = ilRecord_->Info();
    const uint32_t mode = settings.pixelTranslationMode;
    bool again = false;
    if (mode == kRetranslateDiscards && info.Has(ProgramFlag::Discards)) {
        options.forceSampleRate = true;
        again = true;
    } else if (mode == kSampleRate &&
               (!info.Has(ProgramFlag::ResourceDeclared) || info.Has(ProgramFlag::UavDeclared))) {
        options.forceSampleRate = false;
        again = true;
    }
    if (again) {
        ilRecord_.reset();
        ilRecord_ = TranslateDeviceShader(program, options);
    }
    return ilRecord_ ? 1 : 0;
}

}  // namespace yub
