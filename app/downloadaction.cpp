#include "app/downloadaction.h"

namespace quavrel {

void onDownloadClicked() {}

} // namespace quavrel
