// Menu entry point of the record number prompt, which leads to the entry form.
#pragma once

#include "screens/screen_context.h"

namespace qlkp::screens {

void run_record_number_prompt(ScreenContext& context);

}  // namespace qlkp::screens
