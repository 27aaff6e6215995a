#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/debug/verify_mc.h"
#include "tests/compiler/lower/lowering_fixture.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {

// The bindings of SampleBindingTable in one table whose address is in registers 2 and 3: range 3 and range 4 of each
// class, the internal table in registers 0 and 1.
struct SampleUserData {
    static constexpr uint32_t kTable = 1;
    static constexpr uint32_t kFirstRange = 3;
    static constexpr uint32_t kSecondRange = 4;

    static UserDataEntry Range(UserDataKind kind, uint32_t range, uint32_t firstBinding, uint32_t dwords,
                               uint32_t offset) {
        return {kind, UserDataEntry::kSlot(firstBinding) | UserDataEntry::kElementDwordsMinusOne(dwords - 1), offset,
                UserDataEntry::kSize(dwords) | UserDataEntry::kParent(kTable), range};
    }

    std::array<UserDataEntry, 12> entries{
        Entry(UserDataKind::InternalTable, 0, 0, 2),
        Entry(UserDataKind::Table, kTable, 2, 2),
        Range(UserDataKind::Resource, kFirstRange, 0, 8, 0),
        Range(UserDataKind::Resource, kSecondRange, 16, 8, 128),
        Range(UserDataKind::Sampler, kFirstRange, 0, 4, 1024),
        Range(UserDataKind::Sampler, kSecondRange, 16, 4, 1088),
        Range(UserDataKind::Uav, kFirstRange, 0, 8, 1536),
        Range(UserDataKind::Uav, kSecondRange, 16, 8, 1664),
        Range(UserDataKind::ConstantBuffer, kFirstRange, 0, 4, 2048),
        Range(UserDataKind::ConstantBuffer, kSecondRange, 16, 4, 2112),
        Entry(UserDataKind::StreamOutTable, 0, 4, 2),
        Entry(UserDataKind::LdsRingBase, 0, 6, 1),
    };
};

// What reads an inline constant takes it from its literal, whose own lowering these tests leave out.
inline void DropInlineConstants(ScCfg& cfg) {
    std::vector<ScInst*> constants;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->Is(IrOp::Literal) && inst->DstKind() == OperandKind::InlineConst) {
                constants.push_back(inst);
            }
        }
    }
    for (ScInst* constant : constants) {
        constant->RemoveFromList();
    }
}

// Translates DXBC, runs the compiler's passes up to the lowering, and lowers the instructions of every block without
// their branches. `check` runs while the program is there to be looked at.
struct DxbcLowering {
    ShaderStage stage = ShaderStage::Compute;
    HwStage hwStage = HwStage::Compute;
    uint32_t generation = 15;
    FlagSet<ShaderFlag> flags = {};
    bool descriptorLayout = true;

    // The status of the lowering; the passes before it must succeed.
    ScStatus Lower(std::string_view text, const std::function<void(HwStageLowering&)>& check = {}) const {
        SCOPED_TRACE(text);
        IlProgram il;
        EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(text), test::SampleOptions(TranslationFlag::RangeBinding), il),
                  TranslateStatus::Ok);
        test::TestCompiler host(generation, stage);
        SampleUserData userData;
        host.hwInfo.stage = hwStage;
        host.hwInfo.flags = flags;
        host.hwInfo.userData = userData.entries;
        if (descriptorLayout) {
            host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
        }
        test::PassWatcher watcher(host.compiler);
        watcher.stopAfter = "input-copies";
        ScStatus status = ScStatus::Ok;
        watcher.atStop = [&] {
            ScCompiler& compiler = host.compiler;
            DropInlineConstants(compiler.GetCfg());
            auto* lowering = compiler.GetPassArena().New<HwStageLowering>(compiler);
            status = compiler.RunGuarded([&] {
                lowering->SetupStage();
                lowering->currentBlock = compiler.GetMcFunc().EntryBlock();
                EmitEntryInputs(*lowering);
                for (ScBlock* block : compiler.GetCfg().Blocks()) {
                    lowering->currentBlock = lowering->BlockOf(*block);
                    lowering->EmitInsts(*block);
                }
                lowering->FinishFunction();
            });
            if (status == ScStatus::Ok) {
                EXPECT_EQ(VerifyMc(compiler.GetMcFunc()), "") << PrintMc(compiler.GetMcFunc());
                if (check) {
                    check(*lowering);
                }
            }
        };
        EXPECT_EQ(host.Compile(il.words), ScStatus::StoppedByObserver);
        return status;
    }
};

// The instructions of the function with one of these opcodes, in layout order.
inline std::vector<McInst*> FindInsts(const McFunc& func, std::initializer_list<McOp> opcodes) {
    std::vector<McInst*> found;
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (std::ranges::find(opcodes, inst->Opcode()) != opcodes.end()) {
                found.push_back(inst);
            }
        }
    }
    return found;
}

}  // namespace yub::sc
