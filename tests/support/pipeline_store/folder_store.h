#pragma once

#include <memory>
#include <string>

#include "driver/pipeline/hwl/builtin_pipeline_cache.h"

namespace yub::test {

// A store of one file an image in the folder, which it makes when it keeps the first. Images that other processes are
// writing are found whole or not at all; a file that does not hold the key's image is not found.
std::unique_ptr<BuiltinPipelineStore> MakeFolderStore(std::string folder);

// The store of the folder that the environment variable YUB_BUILTIN_PIPELINE_CACHE names, made on the first call and
// kept for the life of the process; null when the variable names none. Every test program that links this library
// gives it to the driver's cache when the program starts, and to a driver library that it loads.
BuiltinPipelineStore* ProcessPipelineStore();

}  // namespace yub::test
