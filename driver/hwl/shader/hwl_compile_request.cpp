/*
 * Fills the limits block of a request from the settings and the code's length, and copies a
 * request field by field, since the type forbids plain copying. A field added to the request has
 * to be added to the copy by hand as well.
 */
#include "driver/hwl/shader/hwl_compile_request.h"

namespace yub {

void FillCompileLimits(HwlCompileRequest& request, const HwlCompileSettings& settings, const HwlShaderCode& code) {
    HwlCompileLimits& limits = request.limits;
    limits.cleared = {};
    limits.limits = settings.limits;
    limits.lastLimitCopy = settings.limits.back();
    // Five tokens give 5 << 4, or 80; empty IL gives 0.
    limits.codeWord = HwlCompileLimits::kCodeTokens(static_cast<uint32_t>(code.il.size()));
    limits.trailing = 0;
}

void CopyCompileRequest(HwlCompileRequest& destination, const HwlCompileRequest& source) {
    destination.input = source.input;
    destination.hwInfo = source.hwInfo;
    // The input copied above still points at the source's description. Without this line the copy
    // would read the source's, even after the source is gone.
    destination.input.hwInfo = &destination.hwInfo;
    destination.code = source.code;
    destination.codeHeader = source.codeHeader;
    destination.scalarBudget = source.scalarBudget;
    destination.vectorBudget = source.vectorBudget;
    destination.thirdLimit = source.thirdLimit;
    destination.firstExtraWord = source.firstExtraWord;
    destination.layoutWords = source.layoutWords;
    destination.shaderKind = source.shaderKind;
    destination.outputFlags = source.outputFlags;
    destination.modeField = source.modeField;
    destination.modeFlag = source.modeFlag;
    destination.laneMasks = source.laneMasks;
    destination.configWords = source.configWords;
    destination.limits = source.limits;
    destination.targetRequests = source.targetRequests;
    // What a compile reports back starts empty in the copy.
    destination.outputCount = 0;
    destination.geometryOutputWords = {};
}

}  // namespace yub
