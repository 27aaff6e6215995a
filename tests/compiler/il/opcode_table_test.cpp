#include "compiler/il/opcode_table.h"

#include <gtest/gtest.h>

namespace yub::sc {
namespace {

TEST(IlOpcodeTable, AgreesWithTheOpcodeList) {
    for (const IlOpcodeTable* table : {&IlOpcodeTable::Machine(), &IlOpcodeTable::Vliw()}) {
        for (uint32_t number = 0; number <= kIlOpCount; ++number) {
            const IlOp op = static_cast<IlOp>(number);
            const IlOpShape& shape = GetIlOpShape(op);
            const auto [translation, irOp] = (*table)[op];
            SCOPED_TRACE(number);
            EXPECT_EQ(shape.known, translation != IlClass::Rejected);

            const bool direct = translation == IlClass::Direct || translation == IlClass::PerChannel;
            const bool memory = translation == IlClass::Memory || translation == IlClass::VliwMemory;
            if (direct || memory) {
                EXPECT_NE(irOp, IrOp::None);
                EXPECT_TRUE(memory || shape.dstCount == 1);
            }
            if (translation == IlClass::Program) {
                EXPECT_EQ(irOp, IrOp::None);
            }
        }
    }
}

TEST(IlOpcodeTable, DiffersByTargetFamily) {
    const IlOpcodeTable& machine = IlOpcodeTable::Machine();
    const IlOpcodeTable& vliw = IlOpcodeTable::Vliw();
    EXPECT_EQ(machine[IlOp::UavMinI32Rtn].irOp, IrOp::UavAtomic);
    EXPECT_EQ(vliw[IlOp::UavMinI32Rtn].irOp, IrOp::UavMinI32);
    EXPECT_EQ(machine[IlOp::CvtF32ToF16].translation, IlClass::Direct);
    EXPECT_EQ(vliw[IlOp::CvtF32ToF16].translation, IlClass::PerChannel);
}

}  // namespace
}  // namespace yub::sc
