// Not built yet: returns to the menu at once.
#include "screens/browse_screen.h"

namespace qlkp::screens {

void run_browse_screen(ScreenContext&) {}

}  // namespace qlkp::screens
