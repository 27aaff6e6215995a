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
// class, the internal table in registers 0 and 1, and the rings and values that the stages read.
struct SampleUserData {
    static constexpr uint32_t kTable = 1;
    static constexpr uint32_t kFirstRange = 3;
    static constexpr uint32_t kSecondRange = 4;

    static UserDataEntry Range(UserDataKind kind, uint32_t range, uint32_t firstBinding, uint32_t dwords,
                               uint32_t offset) {
        return {kind, UserDataEntry::kSlot(firstBinding) | UserDataEntry::kElementDwordsMinusOne(dwords - 1), offset,
                UserDataEntry::kSize(dwords) | UserDataEntry::kParent(kTable), range};
    }

    static constexpr uint32_t kVertexBuffers = 2;

    std::array<UserDataEntry, 18> entries{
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
        Entry(UserDataKind::InternalConstantTable, 0, 11, 2),
        // What a vertex shader's fetch of its inputs reads.
        Range(UserDataKind::Resource, kVertexBuffers, 0, 4, 256),
        Entry(UserDataKind::UserValue, 0, 7, 1),
        Entry(UserDataKind::UserValue, 1, 8, 1),
        Entry(UserDataKind::UserValue, 2, 9, 1),
        Entry(UserDataKind::UserValue, 3, 10, 1),
    };
};

// Translates DXBC, runs the compiler's passes up to the lowering, and lowers the instructions of every block without
// their branches. `check` runs while the program is there to be looked at.
struct DxbcLowering {
    ShaderStage stage = ShaderStage::Compute;
    HwStage hwStage = HwStage::Compute;
    uint32_t generation = 15;
    FlagSet<ShaderFlag> flags = {};
    bool descriptorLayout = true;  // Without it the compiler places the bindings, which keep their own numbers.
    std::function<void(ScCfg&)> beforeLowering;  // Sees the IR that the lowering is given.

    // The status of the lowering; the passes before it must succeed.
    ScStatus Lower(std::string_view text, const std::function<void(HwStageLowering&)>& check = {}) const {
        SCOPED_TRACE(text);
        IlProgram il;
        const FlagSet<TranslationFlag> translation =
            descriptorLayout ? FlagSet<TranslationFlag>(TranslationFlag::RangeBinding) : FlagSet<TranslationFlag>{};
        EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(text), test::SampleOptions(translation), il), TranslateStatus::Ok);
        return LowerIl(il.words, check);
    }

    // The same for a program already in IL.
    ScStatus LowerIl(std::span<const uint32_t> words, const std::function<void(HwStageLowering&)>& check = {}) const {
        test::TestCompiler host(generation, stage);
        SampleUserData userData;
        std::array<UserDataEntry, 64> tableEntries{};
        host.hwInfo.stage = hwStage;
        host.hwInfo.flags = flags;
        if (descriptorLayout) {
            host.hwInfo.userData = userData.entries;
            host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
        } else {
            host.hwInfo.userData = tableEntries;
            host.hwInfo.tableEntries = tableEntries;
            host.hwInfo.userDataFlags =
                FlagSet<UserDataFlag>({UserDataFlag::DescriptorsInRegisters, UserDataFlag::TableAddressesInRegisters,
                                       UserDataFlag::DescriptorsInMemory, UserDataFlag::TableAddressesInMemory});
            host.hwInfo.userDataRegisterCount = 16;
            host.hwInfo.memoryTableBytes = 4096;
        }
        test::PassWatcher watcher(host.compiler);
        watcher.stopAfter = "input-copies";
        ScStatus status = ScStatus::Ok;
        watcher.atStop = [&] {
            ScCompiler& compiler = host.compiler;
            if (beforeLowering) {
                beforeLowering(compiler.GetCfg());
            }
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
        EXPECT_EQ(host.Compile(words), ScStatus::StoppedByObserver);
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
