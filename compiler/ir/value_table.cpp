/*
 * Makes and finds the IR's value objects, keyed by operand kind and number. Lookup and insertion
 * both pass the key through RemapKind, so a position or point size output shares one object with
 * its export. GetOrCreate looks first and makes a value only on a miss, while Insert always makes
 * one. MakeValue picks the class from the kind's factory entry and allocates from the graph's
 * arena, so clearing the table does not free the objects.
 */
#include "compiler/ir/value_table.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/values/constant_values.h"
#include "compiler/ir/values/interface_values.h"
#include "compiler/ir/values/system_values.h"

namespace yub::sc {
namespace {

constexpr int32_t kExportAddressRegister = 32;

}  // namespace

// Numbering restarts in the compiler's shared counters, so a second table built on the same
// compiler would hand out the same ids again.
ScValueTable::ScValueTable(ScCfg& cfg)
    : inlineLiterals(cfg.arena), declaredLiterals(cfg.arena), cfg_(cfg), values_(cfg.arena), literalSets_(cfg.arena) {
    IrCounters& counters = cfg.compiler.ir;
    counters.nextValueId = 0;
    counters.nextTempIndex = 1;
    counters.constValueCount = 0;
}

ValueKey ScValueTable::RemapKind(ValueKey key) const {
    // The output numbers must be set before the output is first looked up. A value made earlier
    // stays stored as Varying, and Find, which then asks for the export, no longer reaches it.
    if (key == ValueKey{OperandKind::Varying, positionOutputNumber}) {
        return {OperandKind::PositionExport, 0};
    }
    if (key == ValueKey{OperandKind::Varying, pointSizeOutputNumber}) {
        return {OperandKind::PointSizeExport, 0};
    }
    return key;
}

ScOperand* ScValueTable::Find(OperandKind kind, int32_t number) const {
    return values_.Find(RemapKind({kind, number}));
}

ScOperand* ScValueTable::GetOrCreate(OperandKind kind, int32_t number) {
    ScOperand* value = Find(kind, number);
    return value ? value : Insert(kind, number);
}

ScOperand* ScValueTable::Insert(OperandKind kind, int32_t number) {
    // Remapped here as well, because callers may insert without going through Find; the stored
    // object must carry the same key that a lookup will use.
    const ValueKey key = RemapKind({kind, number});
    ScOperand* value = MakeValue(key.kind, key.number);
    values_.Insert(value);
    return value;
}

ScOperand* ScValueTable::NewTemp() {
    // No lookup is made, so this relies on the number being unused.
    return Insert(OperandKind::Temp, cfg_.compiler.NextNegativeId());
}

ScOperand* ScValueTable::MakeValue(OperandKind kind, int32_t number) {
    Arena& arena = cfg_.arena;
    auto fixedAt = [&](int32_t reg) {
        ScOperand* value = arena.New<ScOperand>(cfg_, kind, number);
        value->FixRegister(reg);
        return value;
    };
    const OperandKindInfo& info = KindInfo(kind);
    switch (info.factory) {
    case ValueFactory::Temp: return arena.New<ScTempValue>(cfg_, kind, number);
    case ValueFactory::Const: return arena.New<ScConstValue>(cfg_, kind, number);
    case ValueFactory::Slot: return arena.New<ScSlotValue>(cfg_, kind, number);
    case ValueFactory::Export: return arena.New<ScExportValue>(cfg_, kind, number);
    case ValueFactory::Input: return arena.New<ScInputValue>(cfg_, kind, number);
    case ValueFactory::Memory: return arena.New<ScMemValue>(cfg_, kind, number);
    case ValueFactory::FetchedVertex: return arena.New<ScVxValue>(cfg_, kind, number);
    case ValueFactory::ImmediateConstBuffer: return arena.New<ScIcbValue>(cfg_, kind, number);
    case ValueFactory::SharedReg: return arena.New<ScSpecialRegValue>(cfg_, kind, number);
    case ValueFactory::Barycentric: return arena.New<ScBaryValue>(cfg_, kind, number);
    case ValueFactory::PrimitiveId: return arena.New<ScPrimValue>(cfg_, kind, number);
    case ValueFactory::GsInstanceId: return arena.New<ScGsInstanceIdValue>(cfg_, kind, number);
    case ValueFactory::DomainLocation: return arena.New<ScDomainValue>(cfg_, kind, number);
    case ValueFactory::OutputControlPointId: return arena.New<ScOcpIdValue>(cfg_, kind, number);
    case ValueFactory::ThreadId: return arena.New<ScComputedTidValue>(cfg_, kind, number);
    case ValueFactory::IndexReg: return arena.New<ScIndexRegValue>(cfg_, kind, number);
    case ValueFactory::CounterReg:
        // Each indexed file has its own count, so the first counter made for a file gets index 0
        // and the next gets 1, whatever their operand numbers are.
        return arena.New<ScCounterRegValue>(cfg_, kind, number,
                                            nextCounterIndex_[static_cast<size_t>(info.indexedFile)]++);
    // The register is the same for any operand number, unlike PhysicalReg, where the number is
    // itself the register and is reserved first.
    case ValueFactory::ExportAddress: return fixedAt(kExportAddressRegister);
    case ValueFactory::PhysicalReg: cfg_.ReserveRegNumber(number); return fixedAt(number);
    case ValueFactory::LoopCounter: {
        ScOperand* counter = arena.New<ScOperand>(cfg_, kind, number);
        counter->index = number;
        return counter;
    }
    case ValueFactory::None: break;
    }
    // Control must not come back from here, as there is no value to return.
    cfg_.compiler.Abort(ScStatus::Unsupported);
}

ScInst* ScValueTable::GetOrCreateValueDef(OperandKind kind, int32_t number) {
    ScOperand* value = GetOrCreate(kind, number);
    // Asked only after GetOrCreate, because making a value can itself add a defining instruction,
    // and a second one must not be added.
    if (ScInst* def = value->FirstDef()) {
        return def;
    }
    ScInst* def = ScInst::Create(IrOp::Literal, &cfg_.compiler);
    def->SetDst(value);
    value->AddRef(def);
    cfg_.entryBlock->InsertDeclaration(def);
    value->AssignDefDestination(*def);
    return def;
}

bool ScValueTable::NoteCldNumber(int32_t number) {
    // Output 3 fills `first` and gives false, then 4 fills `second` and gives true. Repeating
    // either changes nothing, and a further number such as 5 gives true without being stored.
    auto& [first, second] = clipDistanceOutputNumbers;
    if (first == -1) {
        first = number;
    }
    if (first != number && second == -1) {
        second = number;
    }
    return first != number;
}

}  // namespace yub::sc
