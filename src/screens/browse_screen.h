// Menu entry point of the browse screen.
#pragma once

#include "screens/screen_context.h"

namespace qlkp::screens {

void run_browse_screen(ScreenContext& context);

}  // namespace qlkp::screens
