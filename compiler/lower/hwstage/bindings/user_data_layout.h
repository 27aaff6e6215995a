#pragma once

namespace yub::sc {

class HwStageLowering;
class McInst;

// Gives every binding its place, as the client dictates or by the compiler's own choice, and defines those that are in
// registers at the top of the entry block.
void LayoutUserData(HwStageLowering& lowering);

// The two ways of placing them. Both settle HwStageLowering::userDataEnd.
void ApplyClientLayout(HwStageLowering& lowering);
void ChooseLayout(HwStageLowering& lowering);

// Completes a table's 32-bit address with the upper half that all tables share, as early as it can be done.
McInst* WidenAddress32To64(HwStageLowering& lowering, McInst* address);

}  // namespace yub::sc
