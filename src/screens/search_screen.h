// Menu entry point of the search screen.
#pragma once

#include "screens/screen_context.h"

namespace qlkp::screens {

void run_search_screen(ScreenContext& context);

}  // namespace qlkp::screens
