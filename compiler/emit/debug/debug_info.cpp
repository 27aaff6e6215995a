#include "compiler/emit/debug/debug_info.h"

#include "compiler/core/compiler.h"
#include "compiler/emit/debug/sc_elf_image.h"
#include "compiler/lower/layout/reg_layout.h"

namespace yub::sc {

DebugInfo::DebugInfo(ScCompiler& compiler) : compiler_(compiler), lines_(compiler.GetFunctionArena()) {}

void DebugInfo::AddRow(int64_t line, uint64_t address) {
    lines_.AdvanceLine(line - line_, address - address_);
    line_ = line;
    address_ = address;
}

void DebugInfo::EmitScElf() {
    const ScClientCallbacks& client = compiler_.Client();
    if (!client.allocateDebugInfo) {
        return;
    }
    ScElfImage image(compiler_.GetFunctionArena());
    image.AddStubCompileUnit();
    image.AddSection(".debug_line", elf::SectionType::ProgramBits, lines_.Finish(codeEnd_ - address_));
    const std::span<const uint8_t> bytes = image.Finish();
    const auto size = static_cast<uint32_t>(bytes.size());

    ScBufferDescriptor descriptor;
    void* object = client.allocateDebugInfo(client.handle, size, &descriptor);
    if (!object) {
        compiler_.OutOfMemory();
    }
    std::ranges::copy(bytes, static_cast<uint8_t*>(object));
    compiler_.GetLayout().debugObject = {".sc_elf", {object, size}};
}

}  // namespace yub::sc
