#pragma once

#include "compiler/include/il/enums.h"
#include "compiler/include/il/register_type.h"
#include "driver/shaderxlate/dxbc/tokens.h"

// The IL codes of DXBC's enumerations. A value that DXBC does not define gives the IL's code for none.

namespace yub {

sc::IlRegType ToIl(dxbc::OperandType type);
sc::IlDimension ToIl(dxbc::ResourceDimension dimension);
sc::IlFormat ToIl(dxbc::ReturnType type);
sc::IlUsage ToIl(dxbc::SystemValue value);
sc::IlInterpolation ToIl(dxbc::Interpolation interpolation);
sc::IlInputPrimitive ToIl(dxbc::Primitive primitive);
sc::IlOutputTopology ToIl(dxbc::Topology topology);
sc::IlTessDomain ToIl(dxbc::TessDomain domain);
sc::IlTessPartitioning ToIl(dxbc::TessPartitioning partitioning);
sc::IlTessOutputPrimitive ToIl(dxbc::TessOutputPrimitive primitive);

}  // namespace yub
