// The manual pages' sources point to one another: each program's page
// names the other three in SEE ALSO, so that a reader of any finds all.
#include <gtest/gtest.h>

#include <string>

#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

constexpr const char* PROGRAMS[] = {"qlkp", "qlkp-export", "qlkp-import", "qlkp-sync"};

TEST(Manuals, EachPageNamesTheOtherProgramsInSeeAlso)
{
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const std::string page = testing::read_bytes(std::string(QLKP_SOURCE_DIR) + "/docs/man/" + program + ".1.scd");
        const std::size_t see_also = page.find("\n# SEE ALSO\n");
        ASSERT_NE(see_also, std::string::npos);
        const std::string section = page.substr(see_also, page.find("\n# ", see_also + 1) - see_also);
        for (const char* other : PROGRAMS) {
            if (std::string(other) == program) continue;
            EXPECT_NE(section.find("*" + std::string(other) + "*(1)"), std::string::npos) << other;
        }
    }
}

}  // namespace
}  // namespace qlkp::e2e
