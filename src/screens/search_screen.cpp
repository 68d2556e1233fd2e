// Not built yet: returns to the menu at once.
#include "screens/search_screen.h"

namespace qlkp::screens {

void run_search_screen(ScreenContext&) {}

}  // namespace qlkp::screens
