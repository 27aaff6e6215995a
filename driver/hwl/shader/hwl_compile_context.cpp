/*
 * Turns a settings snapshot, taken once from the chip's settings and the compile options, into
 * filled compile requests. InitCompileRequest resets a request and passes it through the helpers
 * in a fixed order, because later steps read what earlier ones wrote: the chip description takes
 * over the register budgets, and the settings' option masks have the last word. Beside that,
 * compiles are counted, which can start the worker pool, and the pool's jobs come back through
 * ProcessJob to the shader object that queued them.
 */
#include "driver/hwl/shader/hwl_compile_context.h"

#include <algorithm>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/compile_options.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/device/workarounds.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_shader_object.h"

namespace yub {
namespace {

using namespace sc;

constexpr uint32_t kFamily110 = 110;
constexpr uint32_t kFamily120 = 120;
constexpr uint32_t kFamily125 = 125;

// Fields that are not assigned here, such as featureWord, limits and modeFlag, keep their zero
// defaults until they are written through MutableSettings.
HwlCompileSettings SettingsOf(const DeviceBase& device, const CompileOptions& options) {
    const HwlChipSettings& s = ChipSettingsOf(device.GetAdapter());
    HwlCompileSettings out;
    out.family = options.family;
    out.revision = options.revision;
    out.waveSize = s.waveSize;
    out.engineCount = s.engineCount;
    out.userDataRegisters = s.userDataRegisterCount;
    out.scalarRegisters = s.scalarRegisterCount;
    out.vectorRegisters = s.vectorRegisterCount;
    out.scalarRegisterLimit = s.scalarRegisterLimit;
    out.vectorRegisterLimit = s.vectorRegisterLimit;
    out.outputMode = s.compileOutputMode;
    out.compileMode = s.compileMode;
    out.firstOutputFlag = s.firstCompileOutputFlag;
    out.secondOutputFlag = s.secondCompileOutputFlag;
    out.sevenDwordImageDescriptors = s.compactImageDescriptors;
    out.configWords = {s.compileWord0, s.compileWord1, s.compileWord2, s.compileWord3,
                       s.compileWord4, s.compileWord5, s.compileWord6, s.compileWord7};
    out.minimiseMemory = s.compileOption;
    out.requestSwitches = options.requestSwitches;
    out.optionValues = options.optionValues;
    out.optionMasks = options.optionMasks;
    return out;
}

}  // namespace

// The settings are copied by value, so a later change to the switches or masks in `options` does
// not reach requests filled from settings_.
HwlShaderCompileContext::HwlShaderCompileContext(DeviceBase& device, CompilerOutputAllocator allocateOutput,
                                                 CompileOptions& options)
    : ShaderCompileContext(device, allocateOutput, options), settings_(SettingsOf(device, options)) {}

HwlShaderCompileContext::~HwlShaderCompileContext() {
    // The workers call the virtual ProcessJob, so they have to be gone while this class is still
    // whole. Once this body ends, the members are destroyed and the override no longer applies.
    DestroyWorkerPool();
}

void HwlShaderCompileContext::ProcessJob(PoolJob& job) {
    // The cast is unchecked: whatever is queued on this context's pool must be a
    // HwlShaderCompileJob. A job without an object is passed over.
    auto& compile = static_cast<HwlShaderCompileJob&>(job);
    if (compile.object) {
        compile.object->RunJob(compile);
    }
}

void HwlShaderCompileContext::CountCompile() {
    // The counter is atomic, so compiles may be counted from several threads at once. The new
    // count is not compared with anything here.
    compiles_.fetch_add(1);
    const WorkerThreadConfig& workers = Options().workers;
    if (workers.enabled && workers.startLazily) {
        // Reached again with every counted compile while both worker settings are on, not just
        // with the first.
        EnsureWorkerPool();
    }
}

namespace {

// The register budgets: the chip's counts, within its limits where it sets them; a trap handler keeps its scalar
// registers back, and a stage may set its own scalar budget when the chip sets none.
void SetRegisterBudgets(const HwlCompileSettings& s, const HwlPipelineStage* stage, HwlCompileRequest& request) {
    request.scalarBudget = s.scalarRegisters;
    request.vectorBudget = s.vectorRegisters;
    request.thirdLimit = s.userDataRegisters;
    request.firstExtraWord = s.firstExtraWord;
    // Zero means no limit, so it must not enter the minimum, which would leave a budget of 0. With
    // 100 registers, a limit of 80 gives 80 and a limit of 120 gives 100.
    if (s.scalarRegisterLimit != 0) {
        request.scalarBudget = std::min(s.scalarRegisterLimit, s.scalarRegisters);
    }
    if (s.vectorRegisterLimit != 0) {
        request.vectorBudget = std::min(s.vectorRegisterLimit, s.vectorRegisters);
    }
    if (stage) {
        if (stage->Flags().Has(StageFlag::Trap)) {
            // The subtraction is unsigned, so the budget must be at least as large as the reserved
            // count.
            request.scalarBudget -= HwlPipelineStage::kReservedScalarRegisters;
        }
        if (s.scalarRegisterLimit == 0 && stage->ScalarBudgetOverride() != 0) {
            // The stage's figure is taken as it stands: it replaces the budget worked out above
            // and is not held against the chip's count.
            request.scalarBudget = stage->ScalarBudgetOverride();
        }
    }
}

// The kind of shader, the output mode and flags, and the chip's configuration words.
void SetOutputMode(const HwlCompileSettings& s, uint32_t kind, HwlCompileRequest& request) {
    request.shaderKind = kind == ToUnderlying(DdiStage::Vertex) ? HwlCompileRequest::kVertexShaderKind : 0;
    // Just the stream-out bit is cleared. Other bits that the request already carries stay, and
    // the code below only adds to them.
    request.outputFlags &= ~request_output::kStreamOut;
    request.layoutWords = HwlCompileRequest::kLayoutWords;
    if (s.outputMode == 0) {
        request.outputFlags |= request_output::kOutputModeOff;
    }
    // Modes 0 and 1 become 1 and 2, and any larger mode, 5 for example, becomes 3, so the field is
    // never 0.
    request.modeField = s.compileMode == 0 ? 1 : s.compileMode == 1 ? 2 : 3;
    request.modeFlag = s.modeFlag;
    // Bit 0 alone decides, here and for the second flag: a setting of 2 leaves the output flag as
    // it was.
    if (s.firstOutputFlag & 1) {
        request.outputFlags |= request_output::kSecondOutputFlag;
    }
    if (s.secondOutputFlag & 1) {
        request.outputFlags |= request_output::kThirdOutputFlag;
    }
    request.configWords = s.configWords;
}

// What the compiler is told of the chip.
void DescribeChip(const HwlCompileSettings& s, HwlCompileRequest& request) {
    ScClientHwInfo& hw = request.hwInfo;
    hw.waveSize = s.waveSize;
    hw.engineCount = s.engineCount;
    // These are the budgets after limits, trap reserve and stage override, not the chip's raw
    // counts, so SetRegisterBudgets must have run before.
    hw.scalarRegisterLimit = request.scalarBudget;
    hw.vectorRegisterLimit = request.vectorBudget;
    hw.userDataRegisterCount = request.thirdLimit;
    hw.resources = {.count = 256};
    hw.samplers = {.count = 16};
    hw.constantBuffers = {.count = 15};
    hw.uavs = {.count = 1024};
    // The assignment replaces the whole flag set, so the seven-dword flag has to be added after
    // it.
    hw.userDataFlags = {UserDataFlag::DescriptorsInRegisters, UserDataFlag::TableAddressesInRegisters};
    // The tables of views are read in the slots that the descriptor tables lay them out in.
    if (s.sevenDwordImageDescriptors) {
        hw.userDataFlags.Set(UserDataFlag::SevenDwordImageDescriptors);
    }
}

// The optimisation levels, which a stage may keep to the plain one, the lanes a stage runs on, and the options
// that the settings' switches and feature word turn on.
void SetCompileOptions(const HwlCompileSettings& s, const HwlPipelineStage* stage, HwlCompileRequest& request) {
    ScOptionBits& o = request.input.options;
    o.Set(SCOption_C0);
    // A request without a stage gets all the levels, like a stage that does not ask for plain
    // optimisation.
    if (!stage || !stage->Flags().Has(StageFlag::PlainOptimisation)) {
        for (ScOption level : {SCOption_C1, SCOption_C2, SCOption_C3, SCOption_C4}) {
            o.Set(level);
        }
    }
    request.laneMasks = {};
    if (stage && stage->Flags().Has(StageFlag::EvenLanes)) {
        // 0x55 has bits 0, 2, 4 and 6 set, so both masks pick every other lane.
        request.laneMasks = {HwlCompileRequest::kEvenLanes, HwlCompileRequest::kEvenLanes};
    }
    if (s.minimiseMemory) {
        o.Set(SCOption_MINIMIZE_MEMORY);
    }
    const std::array<uint32_t, 5>& switches = s.requestSwitches;
    // The first three switches count only when they are exactly 1, while the fourth counts with
    // any value but 0. A value of 2 thus leaves the first three options off but turns on the
    // fourth and the fifth.
    if (switches[0] == 1) {
        o.Set(SCOption_IGNORE_CONSERVATIVE_DEPTH_CLAMP);
    }
    if (switches[1] == 1) {
        o.Set(SCOption_DISABLE_LOOP_UNROLLING);
    }
    if (switches[2] == 1) {
        o.Set(SCOption_DISABLE_SCRATCH_TO_ARRAY);
    }
    o.Set(SCOption_USE_NONIEEE_OP, switches[3] != 0);
    // The fifth switch turns the filtering control on only with a value other than the plain on and off.
    if (switches[4] > 1) {
        o.Set(SCOption_PERIN_ANISO_CONTROL_FILTERING);
    }
    o.Set(SCOption_VORN_SAMPLEG_CUBEMAP_GRAD);
    o.Set(SCOption_DISABLE_PEEPHOLE_ON_SMALL_SHADERS);
    if (s.family != kFamily110) {
        o.Set(SCOption_PERIN_DISABLE_INDEXED_RESOURCE_TYPE_CHECK);
        o.Set(SCOption_PERIN_DS_OFFSET_FOLDING);
    }
    o.Set(SCOption_PERIN_USE_MUBUF_FOR_RAW_BUFFERS);
    if (s.featureWord & HwlCompileSettings::kFractTowardZero) {
        o.Set(SCOption_FORCE_FRACT_RTZ);
    }
    if (s.featureWord & HwlCompileSettings::kLegacyLogExp) {
        o.Set(SCOption_USE_LEGACY_LOG_EXP);
    }
}

// The compiler's workarounds for the chip's revision.
void SetWorkaroundOptions(const HwlCompileSettings& s, HwlCompileRequest& request) {
    ScOptionBits& o = request.input.options;
    // Family 110 gets its workarounds as ready-made bits for option words 2 and 3, families 120
    // and 125 as named options. Any other family gets none.
    if (s.family == kFamily110) {
        CompileWorkaroundFlags flags;
        SetCompileFlagsFromWorkaroundsC(s.family, s.revision, flags);
        // The bits are merged with OR because SetCompileOptions has already set options in the
        // same words.
        request.OptionWords()[2] |= flags.first;
        request.OptionWords()[3] |= flags.second;
    } else if (s.family == kFamily120 || s.family == kFamily125) {
        const HwlWorkaroundWords words = DeriveWorkaroundsB({s.family, s.revision});
        if (words.Has(workaround::kStoreCoalesce)) {
            o.Set(SCOption_TAVIK_STORE_COALESCE_WORKAROUND_BUG452151);
        }
        if (words.Has(workaround::kVcczClobber)) {
            o.Set(SCOption_PERINTAVIK_VCCZ_CLOBBER_WORKAROUND_BUG457939);
        }
    }
}

}  // namespace

// The request may have been used before: its input, chip description and reported outputs are
// reset first. It keeps a view of the IL and not a copy, so the IL must outlive its use.
void HwlShaderCompileContext::InitCompileRequest(uint32_t kind, const HwlShaderCode& code, HwlCompileRequest& request,
                                                 const HwlPipelineStage* stage) const {
    const HwlCompileSettings& s = settings_;
    request.input = {};
    // Resetting the input also drops the pointer that the request's constructor set, so it is
    // linked to the request's own description again.
    request.input.hwInfo = &request.hwInfo;
    request.hwInfo = {};
    request.outputCount = 0;
    request.geometryOutputWords = {};
    request.targetRequests = {};
    SetRegisterBudgets(s, stage, request);
    SetOutputMode(s, kind, request);

    FillCompileLimits(request, s, code);
    request.code = code;
    request.codeHeader = {};
    // IL shorter than a header leaves codeHeader all zero, and the test keeps the copy from
    // reading past the end of the span.
    if (code.il.size() >= kIlHeaderWords) {
        std::copy_n(code.il.begin(), kIlHeaderWords, request.codeHeader.begin());
    }

    DescribeChip(s, request);
    SetCompileOptions(s, stage, request);
    SetWorkaroundOptions(s, request);
    // The settings' own option values override the words that their masks cover.
    for (uint32_t i = 0; i < request.OptionWords().size(); ++i) {
        uint32_t& word = request.OptionWords()[i];
        // With word 1100, mask 0110 and value 0010 in binary, the unmasked part is 1000 and the
        // result 1010. This has to stay the last step, or the helpers above could set masked bits
        // again.
        word = (word & ~s.optionMasks[i]) | (s.optionValues[i] & s.optionMasks[i]);
    }
}

void* AllocateShaderOutput(DeviceBase&, uint32_t size, sc::ScBufferDescriptor* descriptor) {
    // A size of 0 and a failed allocation both return null and leave the descriptor untouched, so
    // the caller must test the pointer before reading the descriptor.
    void* block = size == 0 ? nullptr : DrvHeapAlloc(size);
    if (block && descriptor) {
        *descriptor = {block, size};
    }
    return block;
}

}  // namespace yub
