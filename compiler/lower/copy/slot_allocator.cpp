#include "compiler/lower/copy/slot_allocator.h"

#include "support/not_built.h"

namespace yub::sc {

SlotAllocator::SlotAllocator(ScCompiler&, GeometryRegLayout&) {}

void SlotAllocator::ReserveInputs(ScCopyShader&) {
    NOT_BUILT("the inputs of the copy shader");
}

void SlotAllocator::EmitPrologue() {
    NOT_BUILT("the prologue of the copy shader");
}

void SlotAllocator::EmitOutputBufferIndex(uint32_t) {
    NOT_BUILT("the output-buffer index of the copy shader");
}

void SlotAllocator::EmitStream(std::span<const InterfaceSlot>, uint32_t, bool) {
    NOT_BUILT("the streams of the copy shader");
}

SlotAllocator::Program SlotAllocator::Finish() {
    NOT_BUILT("the end of the copy shader");
    return {};
}

}  // namespace yub::sc
