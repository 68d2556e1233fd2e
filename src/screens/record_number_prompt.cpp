// Not built yet: returns to the menu at once.
#include "screens/record_number_prompt.h"

namespace qlkp::screens {

void run_record_number_prompt(ScreenContext&) {}

}  // namespace qlkp::screens
