// Plays the Direct3D 12 runtime: loads the driver as a shared library and reports how far it gets.

#include <cstdio>
#include <cstdlib>

#include "platform/dynamic_library.h"
#include "platform/posix/heap_control.h"
#include "platform/posix/trace_session.h"

using namespace yub::platform;

int main() {
    DynamicLibrary driver;
    if (!driver.Load("yub12.dll")) {
        std::fputs("The driver could not be loaded.\n", stderr);
        return EXIT_FAILURE;
    }
    std::printf("Loaded the driver: %zu bytes in its private heap, %zu trace provider registered.\n",
                TakeHeapCensus().liveBytes, CountTraceProviders());
    std::printf("OpenAdapter12 is %s.\n", driver.Find<void (*)()>("OpenAdapter12") ? "exported" : "not exported yet");

    driver.Unload();
    const size_t leaked = TakeHeapCensus().abandonedBlocks;
    std::printf("Unloaded the driver: %zu blocks leaked.\n", leaked);
    return leaked == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
