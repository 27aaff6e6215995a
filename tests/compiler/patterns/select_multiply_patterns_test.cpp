// Multiplies by a select of float constants become selects: a product of two 0.0/1.0 selects always, a product of a
// value by 0.0, 1.0 or -1.0 only where the options free the multiply from the IEEE rules. The multiply's denormal
// mode frees nothing: 0.0 times a negative value is -0.0 and times an infinity a NaN, which a select of 0.0 is not.

#include <gtest/gtest.h>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/vector_alu.h"
#include "tests/compiler/patterns/one_pattern.h"

namespace yub::sc {
namespace {

using enum McOp;
using test::RunOnePattern;

TEST(SelectMultiplyPatterns, AProductBySelectedConstantsIsASelectOnlyWhereIeeeResultsAreNotAskedFor) {
    struct Case {
        uint32_t pattern;
        bool nonIeee;  // Option::AllowNonIeee.
        bool precise;  // The multiply's own mark.
        DenormMode mode;
        bool fires;
    };
    const Case cases[] = {
        {136, false, false, DenormMode::AllowBoth, false}, {136, false, false, DenormMode::Any, false},
        {136, false, false, DenormMode::FlushBoth, false}, {136, true, false, DenormMode::FlushBoth, true},
        {136, true, false, DenormMode::AllowBoth, true},   {136, true, true, DenormMode::AllowBoth, false},
        {134, false, false, DenormMode::FlushBoth, true},  {134, false, false, DenormMode::AllowBoth, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << (c.nonIeee ? ", non-IEEE" : "")
                                        << (c.precise ? ", precise" : "") << ", mode " << int(c.mode));
        test::McProgram p(15);
        if (c.nonIeee) {
            p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        } else {
            p.compiler.ClearEnabledFlag(Option::AllowNonIeee);
        }
        const McValue select = p.b.Emit(VCndmaskB32, p.Input(McDst::LaneMask()), McValue(0.0f), McValue(1.0f));
        const McValue other = c.pattern == 134
                                  ? p.b.Emit(VCndmaskB32, p.Input(McDst::LaneMask()), McValue(0.0f), McValue(1.0f))
                                  : p.Input();
        McInst* multiply = p.b.EmitInst(VMulF32, {McDst::Vector()}, {select, other});
        multiply->AsVectorAlu()->precise = c.precise;
        multiply->AsVectorAlu()->denormMode = c.mode;
        p.func.MarkInst(multiply);
        EXPECT_EQ(RunOnePattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
    }
}

}  // namespace
}  // namespace yub::sc
