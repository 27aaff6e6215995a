#include "driver/shaderxlate/instruction.h"
#include "support/not_built.h"

namespace yub {

UniquePtr<DxbcInstruction> CreateResourceInstruction(DxbcTranslator& owner, dxbc::Opcode) {
    NOT_BUILT("resource instructions");
    owner.Fail(TranslateStatus::Unsupported);
    return nullptr;
}

}  // namespace yub
