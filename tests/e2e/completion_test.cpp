// The bash completion script, sourced into bash and called as bash calls
// it: COMP_WORDS and COMP_CWORD set as bash splits the line, the function
// that `complete` registered for the program, and the replies it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

namespace fs = std::filesystem;

struct CompletionCase {
    std::vector<std::string> words;  // the line as bash splits it, the word completed last
    std::vector<std::string> replies;
};

// The replies, sorted, of the function registered for words[0], run in
// directory with the words as they stand.
std::vector<std::string> replies_of(const std::vector<std::string>& words, const fs::path& directory)
{
    std::string script = "source '" + std::string(QLKP_SOURCE_DIR) + "/completion/qlkp' && cd '" + directory.string() +
                         "' && COMP_WORDS=(";
    for (const std::string& word : words) script += " '" + word + "'";
    script += " ) && COMP_CWORD=" + std::to_string(words.size() - 1) + " && function=$(complete -p '" + words[0] +
              "' | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p') && \"$function\" && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const fs::path script_file = directory / ".." / "complete.sh";
    testing::write_bytes(script_file.string(), script);
    std::vector<std::string> replies;
    FILE* output = ::popen(("bash --norc --noprofile '" + script_file.string() + "' 2>&1").c_str(), "r");
    if (!output) return replies;
    std::string line;
    for (int c = 0; (c = std::fgetc(output)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty()) replies.push_back(line);
        line.clear();
    }
    if (!line.empty()) replies.push_back(line);
    ::pclose(output);
    std::sort(replies.begin(), replies.end());
    return replies;
}

TEST(Completion, GivesOptionsFormatsFilesAndDirectoriesForEachProgram)
{
    testing::TempDir dir;
    const fs::path here = dir.path() / "here";
    fs::create_directories(here / "vdir");
    testing::write_bytes((here / "contacts.vcf").string(), "");
    testing::write_bytes((here / "book.DAT").string(), "");
    const std::vector<std::string> every_file = {"book.DAT", "contacts.vcf", "vdir"};

    const CompletionCase cases[] = {
        {{"qlkp", "--"}, {"--file=", "--help", "--version"}},
        {{"qlkp", "-f", ""}, every_file},
        {{"qlkp-export", "--for"}, {"--format="}},
        {{"qlkp-export", "--f"}, {"--file=", "--find=", "--format="}},
        // "=" a word of its own, as bash splits by default, or not.
        {{"qlkp-export", "--format", "="}, {"csv", "text", "tsv", "vcard"}},
        {{"qlkp-export", "--format", "=", "t"}, {"text", "tsv"}},
        {{"qlkp-export", "--format=c"}, {"--format=csv"}},
        {{"qlkp-export", "--format", "v"}, {"vcard"}},
        {{"qlkp-export", "--vdir", "=", ""}, {"vdir"}},
        {{"qlkp-export", "-o", "c"}, {"contacts.vcf"}},
        {{"qlkp-export", "--find", "=", "5"}, {}},
        {{"qlkp-import", "--format", "="}, {"csv", "vcard"}},
        {{"qlkp-import", "--sk"}, {"--skip"}},
        {{"qlkp-import", ""}, every_file},
        {{"qlkp-import", "--dry-run", "c"}, {"contacts.vcf"}},
        {{"qlkp-sync", "--prefer", "="}, {"phonebook", "vdir"}},
        {{"qlkp-sync", "--pre"}, {"--prefer="}},
        {{"qlkp-sync", ""}, {"vdir"}},
        {{"qlkp-sync", "-f", "b"}, {"book.DAT"}},
    };
    for (const CompletionCase& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(replies_of(c.words, here), c.replies);
    }
}

}  // namespace
}  // namespace qlkp::e2e
