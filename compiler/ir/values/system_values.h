#pragma once

#include "compiler/ir/values/register_values.h"

// Temporaries that stand for what the hardware delivers in a register of its choice. Making one appends to the
// entry block the instructions that compute it.

namespace yub::sc {

// A hardware register, whole: the value's number is the register's.
class ScBaryValue final : public ScTempValue {
public:
    ScBaryValue(ScCfg& cfg, OperandKind kind, int32_t number);
};

class ScPrimValue final : public ScTempValue {
public:
    ScPrimValue(ScCfg& cfg, OperandKind kind, int32_t number);
};

class ScGsInstanceIdValue final : public ScTempValue {
public:
    ScGsInstanceIdValue(ScCfg& cfg, OperandKind kind, int32_t number);
};

class ScOcpIdValue final : public ScTempValue {
public:
    ScOcpIdValue(ScCfg& cfg, OperandKind kind, int32_t number);
};

// The domain location (u, v, 1 - u - v).
class ScDomainValue final : public ScTempValue {
public:
    ScDomainValue(ScCfg& cfg, OperandKind kind, int32_t number);
};

// A thread or group id of a compute shader, flat or by dimension. The ids are computed from each other.
class ScComputedTidValue final : public ScTempValue {
public:
    ScComputedTidValue(ScCfg& cfg, OperandKind kind, int32_t number);
};

}  // namespace yub::sc
