#include "support/export.h"

// Exports nothing that the driver looks for.
YUB_EXPORT int KwoStandInBare() {
    return 0;
}
