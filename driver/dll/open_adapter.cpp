#include "driver/device/adapter/adapter.h"
#include "driver/dll/export.h"

YUB_EXPORT yub::HResult YUB_DDI_CALL OpenAdapter12(yub::ddi::OpenAdapterArgs* args) {
    return yub::CreateAdapter(*args);
}
