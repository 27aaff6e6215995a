#pragma once

namespace yub::sc {

class McFunc;

// Where the lowering has left a flat thread index, derives from it the thread's base address for spills into LDS, and
// keeps that alive to the end of the main program.
void PrepareSpecialInput(McFunc& func);

}  // namespace yub::sc
