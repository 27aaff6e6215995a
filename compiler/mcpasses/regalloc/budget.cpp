/*
 * Works out how many registers of each file the allocation may use and which of them are set aside
 * for spill code. Limit is the base of the rest: it takes the hardware and requested counts,
 * narrows them by working when dynamic is set, and subtracts the reserved registers. Its result is
 * an exclusive end, so a limit of 92 allows 0 to 91.
 */
#include "compiler/mcpasses/regalloc/budget.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

uint32_t WithinHardware(uint32_t request, uint32_t physical) {
    return request == 0 ? physical : std::min(request, physical);
}

uint32_t SaturatingSub(uint32_t a, uint32_t b) {
    return a - std::min(a, b);
}

// The result may pass the hardware count; Limit clamps it. For vectors with working 8 and some
// reserved, needed is 20 + 3 = 23 and count is 8 + 16 = 24, which is below 33 and so becomes 34.
uint32_t DynamicCount(const McRegBudget& budget, RegFile file) {
    constexpr uint32_t kMinHeadroom = 16;
    constexpr uint32_t kMinWorking = 20;
    constexpr uint32_t kSlack = 10;
    constexpr uint32_t kLdsSpillRegs = 3;

    const uint32_t working = budget.working[file];
    const uint32_t setAside = file == RegFile::Scalar  ? budget.reserved.scalar
                              : budget.reserved.vector ? kLdsSpillRegs
                                                       : 0;
    const uint32_t needed = std::max(kMinWorking, working) + setAside;
    const uint32_t count = std::max(working + std::max(kMinHeadroom, McRegBudget::kHeadroom[file]), needed);
    return count < needed + kSlack ? count + kSlack : count;
}

}  // namespace

// requested reads physical, so physical must stay declared before it.
McRegBudget::McRegBudget(ScCompiler& compiler)
    : dynamic(compiler.IsFlagOn(Option::DynamicRegisterBudget)),
      physical{compiler.GetHwInfo().MaxSgprs(), compiler.GetHwInfo().MaxVgprs()},
      requested{WithinHardware(compiler.GetLayout().scalarRegisterLimit, physical.scalar),
                WithinHardware(compiler.GetLayout().vectorRegisterLimit, physical.vector)},
      working(physical) {}

uint32_t McRegBudget::Limit(RegFile file) const {
    const uint32_t ceiling = std::min(physical[file], requested[file]);
    const uint32_t count = dynamic ? std::min(DynamicCount(*this, file), ceiling) : ceiling;
    return SaturatingSub(count, reserved[file]);
}

McRegBudget::Window McRegBudget::ReservedWindow(RegFile file, const McRaUnitInfo& unit) const {
    // With a scalar limit of 92 the window is 71 up to 92, one register more than the headroom.
    return unit.routine.isMain ? Window{} : Window{SaturatingSub(Limit(file), kHeadroom[file] + 1), Limit(file)};
}

int32_t McRegBudget::ReservedTemp(RegFile file, int32_t location, McRaUnitInfo& unit) const {
    auto& temps = unit.spillTemps[file];
    // The pair is computed once per unit and kept, so later changes of the limit do not move it.
    if (!temps && unit.routine.isMain) {
        const auto limit = static_cast<int32_t>(Limit(file));
        temps = {limit - 1, std::max(limit - 2, -1)};
    } else if (!temps) {
        const BitVector& saved = RegistersOf(unit.Signature().calleeSavedRegs, file);
        const int32_t lowest = saved.FindFirstSet();
        temps = {lowest, saved.NextSetBit(lowest)};
    }
    if (location == McRaInstInfo::kSpillTemp) {
        return temps->front();
    }
    return location == McRaInstInfo::kMergeReloadTemp && file == RegFile::Vector ? temps->back() : -1;
}

}  // namespace yub::sc
