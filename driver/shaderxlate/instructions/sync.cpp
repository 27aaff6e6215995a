// The barrier, whose meaning lies in four flags of its opcode token.

#include "driver/shaderxlate/instruction.h"

namespace yub {
namespace {

using namespace dxbc::opcode_token;

class DxbcSyncInstruction final : public DxbcInstruction {
public:
    using DxbcInstruction::DxbcInstruction;

    void Translate() override {
        Emit(IlInstruction(IlOp::Sync)
                 .Set(il::sync::kThreads, kSyncThreads.Get(token_))
                 .Set(il::sync::kLds, kSyncSharedMemory.Get(token_))
                 .Set(il::sync::kMemory, kSyncUavGroup.Get(token_) || kSyncUavGlobal.Get(token_)));
    }

    void Print(DxbcText& text) const override {
        text << Info().name << (kSyncUavGroup.Get(token_) ? "_ugroup" : kSyncUavGlobal.Get(token_) ? "_uglobal" : "");
        text << (kSyncSharedMemory.Get(token_) ? "_g" : "") << (kSyncThreads.Get(token_) ? "_t" : "") << '\n';
    }

private:
    void DecodeOpcodeToken(uint32_t token) override { token_ = token; }

    uint32_t token_ = 0;
};

}  // namespace

UniquePtr<DxbcInstruction> CreateSyncInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcSyncInstruction>(owner, opcode);
}

}  // namespace yub
