// Pictures of the program's screens for the README: the real program in the
// end-to-end tests' pseudo-terminal, driven to each screen and drawn as SVG.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/pty_session.h"
#include "screenshots/screen_svg.h"
#include "support/menu_texts.h"
#include "support/phone_book_fixture.h"

namespace qlkp::screenshots {
namespace {

using harness::PtySession;
using harness::text_at;

// Invented people with numbers from the range kept for fiction; one name
// holds a code page 437 letter (0x94, o with diaeresis).
const std::vector<testing::Entry> PHONE_BOOK = {
    {"Ada", "Fenwick", "555-0142"},   {"Bruno", "Oakhurst", "555-0178"},     {"Marisol", "Quenby", "555-0123"},
    {"Tomas", "Ellery", "555-0191"},  {"Ines", "Marwick", "555-0156"},       {"Oskar", "Brightwater", "555-0110"},
    {"Priya", "Castell", "555-0137"}, {"Bj\x94rn", "Lindqvist", "555-0164"}, {"Wendell", "Ashcombe", "555-0185"},
};

using Shown = std::function<bool(const PtySession&)>;

// Keys to type, and what the screen shows once the program has taken them.
struct Step {
    // May be empty, as in MENU, which only waits for the program's first screen.
    std::string keys;
    // Goes into the failure message, before "did not show".
    std::string awaited;
    // Tested through wait_for after the keys are sent; a step fails when it does not come true.
    Shown shown;
};

// One picture: its file name within the output directory, the title written into the SVG, and the
// TERM value the program runs under. Each shot starts a new program, so its steps have to begin
// with MENU.
struct Shot {
    std::string file;
    std::string title;
    std::string term;
    std::vector<Step> steps;
};

// A hidden cursor does not count, even when it stands at the right place.
bool cursor_at(const PtySession& s, int column, int row)
{
    return s.cursor_visible() && s.cursor_column() == column && s.cursor_row() == row;
}

// Holds only for a background set as palette index 7. A default background or a direct colour of
// the same look does not count.
bool light_grey_behind(const PtySession& s, int column, int row)
{
    const harness::Colour background = s.cell(column, row).background;
    return !background.is_default && background.indexed && background.index == 7;
}

// Only texts and the hidden cursor are tested, not colours, so the same step serves the vt220 shot
// too.
const Step MENU{"", "the menu", [](const PtySession& s) {
                    return text_at(s, testing::MENU_TITLE_COLUMN, testing::MENU_TITLE_ROW, testing::MENU_TITLE) &&
                           text_at(s, testing::MENU_FOOTER_COLUMN, testing::MENU_FOOTER_ROW, testing::MENU_FOOTER) &&
                           !s.cursor_visible();
                }};
// The 9 is the number of entries in PHONE_BOOK, so adding or removing one means changing this text
// as well.
const Step PROMPT{"1", "the record number prompt", [](const PtySession& s) {
                      return text_at(s, 2, 2, "Last record entered is 9") &&
                             text_at(s, 27, 24, " [ESC] - previous screen ") && cursor_at(s, 41, 3);
                  }};
// Enter is left to the next step, so a shot that ends here shows the prompt with the 4 still in
// its input area.
const Step RECORD_NUMBER_TYPED{"4", "4 in the input area",
                               [](const PtySession& s) { return text_at(s, 41, 3, "4") && cursor_at(s, 42, 3); }};
// Record 4 is the fourth entry of PHONE_BOOK. The cursor waits in column 6, just after the five
// letters of "Tomas".
const Step ENTRY_FORM{"\r", "the entry form with record 4", [](const PtySession& s) {
                          return text_at(s, 1, 1, "First name : ") && text_at(s, 1, 2, "Tomas") &&
                                 text_at(s, 1, 6, "555-0191") &&
                                 text_at(s, 16, 24, "         [ESC] - previous screen           ") &&
                                 cursor_at(s, 6, 2);
                      }};
// Rows 1 and 9 hold the first and the last entry, so the whole phone book has to be on the page
// before the step passes.
const Step BROWSE{"2", "the first page", [](const PtySession& s) {
                      return text_at(s, 1, 1, "1__Fenwick") && text_at(s, 1, 9, "9__Ashcombe") &&
                             text_at(s, 14, 24, "                [ESC] previous menu                ");
                  }};
// The keys are the down arrow's escape sequence, twice, taking the bar from row 1 to row 3. Rows 1
// and 2 must have lost the light grey, so a screen with the bar still on its way does not pass.
const Step BAR_MOVED{"\x1b[B\x1b[B", "the bar on the third row", [](const PtySession& s) {
                         return light_grey_behind(s, 1, 3) && !light_grey_behind(s, 1, 1) &&
                                !light_grey_behind(s, 1, 2);
                     }};
const Step SEARCH{"3", "the search string field", [](const PtySession& s) {
                      return text_at(s, 1, 4, "Search String: ") && text_at(s, 25, 24, " [ESC] - Previous Menu ") &&
                             cursor_at(s, 1, 5);
                  }};
// Record 3, Marisol, is the first entry to hold "Mar"; Marwick in record 5 holds it too. Putting
// such a name earlier in PHONE_BOOK would change what this step has to wait for.
const Step FOUND{"Mar\r", "record 3 found", [](const PtySession& s) {
                     return s.screen_contains("Marisol") && s.screen_contains("Record number 3") &&
                            s.screen_contains("Search again for same occurrence?");
                 }};

// The order matters: take_all returns its pictures in this order, and the writing and checking
// loops pair picture i with shots()[i] to find its file name.
const std::vector<Shot>& shots()
{
    static const std::vector<Shot> all = {
        {"menu.svg", "The main menu", "xterm-256color", {MENU}},
        {"record-number-prompt.svg",
         "The record number prompt, 4 typed",
         "xterm-256color",
         {MENU, PROMPT, RECORD_NUMBER_TYPED}},
        {"entry-form.svg",
         "The entry form with record 4",
         "xterm-256color",
         {MENU, PROMPT, RECORD_NUMBER_TYPED, ENTRY_FORM}},
        {"browse.svg", "The browse screen, the bar on the third entry", "xterm-256color", {MENU, BROWSE, BAR_MOVED}},
        {"search.svg", "The search screen after a search for Mar", "xterm-256color", {MENU, SEARCH, FOUND}},
        {"menu-vt220.svg", "The main menu on a terminal without colours (vt220)", "vt220", {MENU}},
    };
    return all;
}

ScreenPicture picture_of(const PtySession& session, const std::string& title)
{
    ScreenPicture picture;
    picture.columns = session.columns();
    picture.rows = session.rows();
    // Rows outside, columns inside: screen_svg looks for a cell at (row - 1) * columns + column -
    // 1. On a screen of 80 columns, column 3 of row 2 has to be element 82.
    for (int row = 1; row <= picture.rows; ++row)
        for (int column = 1; column <= picture.columns; ++column) picture.cells.push_back(session.cell(column, row));
    picture.cursor_column = session.cursor_column();
    picture.cursor_row = session.cursor_row();
    picture.cursor_visible = session.cursor_visible();
    picture.title = title;
    return picture;
}

// Starts the program on its own phone book, takes it through the steps and
// draws the screen once the output has stopped; nothing when a step fails.
std::optional<std::string> take(const Shot& shot)
{
    // Declared before the session and so destroyed after it: the directory object outlives the
    // session that works in it.
    testing::TempDir dir;
    testing::write_bytes(dir.file("QLKP10.DAT"), testing::phone_book_bytes(PHONE_BOOK));
    harness::LaunchOptions options;
    options.program = QLKP_BINARY;
    options.arguments = {"qlkp", "--file=" + dir.file("QLKP10.DAT")};
    options.environment = {{"TERM", shot.term}, {"LANG", "C.UTF-8"}};
    options.working_directory = dir.path().string();
    // Kept in a file so that a failed step can print what the program wrote there.
    options.standard_error_file = dir.file("stderr.txt");

    PtySession session;
    std::string error;
    if (!session.start(options, &error)) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", shot.file.c_str(), QLKP_BINARY, error.c_str());
        return std::nullopt;
    }
    for (const Step& step : shot.steps) {
        // When the keys cannot be sent, the wait is skipped; both failures give the same message,
        // with the program's standard error and a dump of the screen.
        if (!session.send(step.keys) || !session.wait_for(step.shown)) {
            std::fprintf(stderr, "%s: %s did not show; standard error: '%s'\n%s", shot.file.c_str(),
                         step.awaited.c_str(), testing::read_bytes(options.standard_error_file).c_str(),
                         session.dump().c_str());
            return std::nullopt;
        }
    }
    // The last step's test looks at a few places only, so the rest of the screen may still be on
    // its way when it passes. Drawing before the output stops could give a different picture from
    // run to run.
    if (!session.wait_until_quiet()) {
        std::fprintf(stderr, "%s: the output never stopped\n", shot.file.c_str());
        return std::nullopt;
    }
    return screen_svg(picture_of(session, shot.title));
}

bool write_file(const std::filesystem::path& path, const std::string& text)
{
    // Binary, so that the file holds the very bytes of the text; check_screenshots compares them
    // one for one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing comes before the test of the stream, because buffered text may reach the disk only
    // here, and a failure to write it then counts as well.
    out.close();
    if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// All or nothing: the first shot that fails ends the run, after take has printed the reason. The
// callers therefore return status 1 without a message of their own.
std::optional<std::vector<std::string>> take_all()
{
    std::vector<std::string> pictures;
    for (const Shot& shot : shots()) {
        std::optional<std::string> svg = take(shot);
        if (!svg) return std::nullopt;
        pictures.push_back(*svg);
    }
    return pictures;
}

// Every picture is taken before any file is written, so that a failure
// leaves the pictures there as they were.
int write_screenshots(const std::filesystem::path& directory)
{
    const std::optional<std::vector<std::string>> pictures = take_all();
    if (!pictures) return 1;
    std::error_code failure;
    // A directory that exists already is no error, so pictures can be drawn again into the same
    // place.
    std::filesystem::create_directories(directory, failure);
    if (failure) {
        std::fprintf(stderr, "cannot create %s: %s\n", directory.c_str(), failure.message().c_str());
        return 1;
    }
    for (std::size_t i = 0; i < pictures->size(); ++i) {
        if (!write_file(directory / shots()[i].file, (*pictures)[i])) return 1;
        std::printf("%s\n", (directory / shots()[i].file).c_str());
    }
    return 0;
}

// Status 1 when a picture in the directory is not what the screen shows now.
int check_screenshots(const std::filesystem::path& directory)
{
    const std::optional<std::vector<std::string>> pictures = take_all();
    if (!pictures) return 1;
    // Counts instead of returning at the first difference, so that one run names every picture
    // that has to be drawn again.
    int stale = 0;
    for (std::size_t i = 0; i < pictures->size(); ++i) {
        const std::filesystem::path path = directory / shots()[i].file;
        // Comparing bytes is enough, since screen_svg gives the same bytes for the same picture.
        // It also means that a change to the SVG writer's output makes the pictures stale, even
        // when the program's screens are the same.
        if (testing::read_bytes(path.string()) == (*pictures)[i]) continue;
        std::fprintf(stderr, "%s is not the screen as the program shows it now\n", path.c_str());
        ++stale;
    }
    if (stale > 0) std::fprintf(stderr, "make screenshots draws them again\n");
    return stale > 0 ? 1 : 0;
}

}  // namespace
}  // namespace qlkp::screenshots

int main(int argc, char** argv)
{
    // A string_view, so that == compares the characters of argv[1] and not two pointers.
    const std::string_view check = "--check";
    if (argc == 3 && argv[1] == check) return qlkp::screenshots::check_screenshots(argv[2]);
    // A lone "--check" is not taken as a directory name; it falls through to the usage message and
    // status 2, while failed pictures give 1.
    if (argc == 2 && argv[1] != check) return qlkp::screenshots::write_screenshots(argv[1]);
    std::fprintf(stderr, "usage: %s [--check] DIRECTORY\n", argv[0]);
    return 2;
}
