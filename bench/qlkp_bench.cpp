// The benchmark: qlkp, a floor program and a peer address book driven side by
// side in 80x25 pseudo-terminals; prints one table of medians with their ranges.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "callgrind.h"
#include "data_files.h"
#include "exchange.h"
#include "machine.h"
#include "phonebook/record_layout.h"
#include "series.h"
#include "session.h"
#include "support/phone_book_fixture.h"

namespace qlkp::bench {

namespace {

// Keys as an xterm sends them once ncurses has switched to application
// cursor keys.
constexpr const char* DOWN = "\x1bOB";
constexpr const char* UP = "\x1bOA";
constexpr const char* PAGE_DOWN = "\x1b[6~";
constexpr const char* ESC = "\x1b";
constexpr const char* ENTER = "\r";
constexpr const char* BACKSPACE = "\x7f";

// Texts each screen shows once it is drawn.
constexpr const char* MENU_TITLE = " Quarrendale-Listkeeper  v1.0 ";
constexpr const char* MENU_TEXT = " [ESC] - Exit program ";
constexpr const char* BROWSE_TEXT = "[ESC] previous menu";
constexpr const char* PROMPT_TEXT = "Enter record number to add or change : ";
constexpr const char* NOT_FOUND_TEXT = "Search string not found -- Press any key...";
constexpr const char* SEARCH_TEXT = "Search String: ";
// Typed as the search string. The search is recorded only if NOT_FOUND_TEXT arrives, so the test
// entries must hold nothing that matches this.
constexpr const char* NO_NAME_BEGINS_WITH = "Q";
constexpr const char* PEER_TEXT = "Home Phone";

// How long quit_peer waits for the peer to end after "q" before it answers "y".
constexpr std::chrono::milliseconds PEER_QUESTION_WAIT{1500};
constexpr int DEFAULT_RUNS = 11;
constexpr int DEFAULT_CALLGRIND_RUNS = 3;
constexpr int STARTUPS_PER_RUN = 3;  // start-up is cheap to measure and noisy
constexpr int MOVES_PER_CALLGRIND_RUN = 100;
constexpr int MOVES_EACH_WAY = 10;  // stays within one page in both programs
constexpr int FORM_RECORDS_PER_CALLGRIND_RUN = 3;
constexpr int PAGES_PER_CALLGRIND_RUN = 20;  // both programs have more pages than that
// 9600 bits per second at ten bits a byte, the start and stop bits included.
constexpr double BAUD_9600_BYTES_PER_SECOND = 960;

using Program = MeasuredSession::Program;

// What the measuring functions work from, filled in once by run(). Three parts may be absent:
// old_qlkp has no value, peer.path is empty or valgrind is empty, and the measurements that need
// them are then skipped.
struct Setup {
    Program qlkp;
    std::optional<Program> old_qlkp;  // another build of qlkp, measured beside it
    Program floor;
    Program write_only;  // the menu's bytes written with libc alone
    Program peer;
    std::string valgrind;
    std::string work_directory;
    int runs = DEFAULT_RUNS;
    int callgrind_runs = DEFAULT_CALLGRIND_RUNS;
    std::vector<testing::Entry> entries;
};

// Named series of measurements. A prefixed Figures is only a view: it writes into the map of the
// Figures it was made from, which must therefore outlive it. That lets the same measuring code
// fill "bytes.typed" for one build and "old.bytes.typed" for the other.
class Figures {
public:
    explicit Figures(bool dump) : dump_(dump), series_(own_series_) {}
    // The same figures, each series name given a prefix.
    Figures(Figures& all, std::string prefix) : dump_(all.dump_), prefix_(std::move(prefix)), series_(all.series_) {}

    // Creates an empty series when the name is new; get() is the way to look without adding one.
    Series& operator[](const std::string& name) { return series_[named(name)]; }
    // An unknown name gives a shared empty series, so the table can print "missing" for it. The
    // reference stays good while other series are added, because std::map does not move its
    // elements.
    const Series& get(const std::string& name) const
    {
        static const Series none;
        auto found = series_.find(named(name));
        return found == series_.end() ? none : found->second;
    }

    // Spreads one answer over four series: bytes sent, least bytes, time, and the time those bytes
    // would take at 9600 baud (96 bytes make 100 ms). An answer that did not arrive adds to none
    // of them, so the four stay equally long.
    void record(const std::string& name, const Answer& answer)
    {
        if (!answer.arrived) return;
        const std::size_t least = answer.least();
        // Tested before the bytes are added below: the series is empty only for the first answer
        // of that name, and so each name is dumped once.
        if (dump_ && (*this)["bytes." + name].empty())
            std::fprintf(stderr, "%s%s: %zu bytes, least %zu\n  %s\n", prefix_.c_str(), name.c_str(), answer.bytes,
                         least, escaped(answer.raw).c_str());
        (*this)["bytes." + name].add(static_cast<double>(answer.bytes));
        (*this)["least." + name].add(static_cast<double>(least));
        (*this)["ms." + name].add(answer.milliseconds);
        (*this)["baud." + name].add(static_cast<double>(answer.bytes) / BAUD_9600_BYTES_PER_SECOND * 1000);
    }

private:
    std::string named(const std::string& name) const { return prefix_ + name; }

    bool dump_;
    std::string prefix_;
    std::map<std::string, Series> own_series_;
    // Refers to own_series_, or to the map behind the Figures that this one is a view of.
    std::map<std::string, Series>& series_;
};

// Tries the directories of PATH in order and returns the first candidate that may be executed, or
// an empty string if there is none.
std::string find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        // The last directory has no colon after it; min() then turns npos into the length. For
        // "/usr/bin:/bin" the ends are 8 and 13, and start becomes 9 and then 14, which is past
        // the length of 13 and ends the loop.
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        std::string candidate = directories.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Both texts have to be on the screen, so a menu of which only one has been drawn does not count.
bool at_menu(const MeasuredSession& session) { return session.shows(MENU_TITLE) && session.shows(MENU_TEXT); }

// Leaves whatever screen is shown with ESC until the menu is back.
bool back_to_menu(MeasuredSession& session)
{
    // The screen is checked before each key, since an ESC sent at the menu would end qlkp. Four
    // tries bound the loop if the menu does not come back.
    for (int attempt = 0; attempt < 4 && !at_menu(session); ++attempt) session.press(ESC, MENU_TITLE);
    return at_menu(session);
}

// Goes to the error stream, as the progress lines do, so that standard output holds only the
// results. Callers write "return note(...)" to give up on a measurement without stopping the
// benchmark.
void note(const char* what) { std::fprintf(stderr, "  %s\n", what); }

// The floor: the bytes of its frame and its memory.
void measure_floor(const Setup& setup, Figures& figures)
{
    MeasuredSession session;
    const auto frame = session.start(setup.floor, MENU_TEXT);
    if (!frame) return note("the floor program did not show its screen");
    figures.record("floor.first_frame", *frame);
    // Read while the program still runs, before the key that ends it.
    if (const auto kilobytes = session.peak_resident_kilobytes())
        figures["peak.floor"].add(static_cast<double>(*kilobytes));
    // The floor program is ended with "x", unlike qlkp, which takes ESC.
    session.press_until_exit("x");
}

// qlkp: one session through every screen, as a user would. The series are
// named from prefix ("" for this build, "old." for the one compared).
void measure_qlkp(const Program& qlkp, const std::string& prefix, Figures& all_figures)
{
    // From here on the names are written without the prefix; the view adds it.
    Figures figures(all_figures, prefix);
    MeasuredSession session;
    const auto frame = session.start(qlkp, MENU_TEXT);
    if (!frame) return note("qlkp did not show its menu");
    figures.record("first_frame", *frame);

    // The largest of the samples taken on the way through the screens. A sample that cannot be
    // read leaves it as it was, and the figure is added only at the end, one value for the
    // session.
    long peak = 0;
    auto sample_peak = [&] {
        if (const auto kilobytes = session.peak_resident_kilobytes()) peak = std::max(peak, *kilobytes);
    };
    sample_peak();

    const Answer browse = session.press("2", BROWSE_TEXT);
    // The keys for a screen are sent only once that screen has arrived; otherwise they would go to
    // whatever else is shown and be measured as something they are not.
    if (browse.arrived) {
        figures.record("to_browse", browse);
        sample_peak();
        figures.record("bar_move", session.press(DOWN));
        figures.record("page_down", session.press(PAGE_DOWN, "21__"));
        sample_peak();
        figures.record("browse_to_menu", session.press(ESC, MENU_TITLE));
    }
    // Gives the next part a known starting point however far this one got. If the ESC above
    // already led to the menu, no key is sent.
    back_to_menu(session);

    const Answer prompt = session.press("1", PROMPT_TEXT);
    if (prompt.arrived) {
        figures.record("to_prompt", prompt);
        sample_peak();
        // The digit is only preparation: its answer is not recorded, and the figure for the form
        // starts at ENTER.
        session.press("1");
        const Answer form = session.press(ENTER, "Record number 1");
        if (form.arrived) {
            figures.record("to_form", form);
            figures.record("typed", session.press("x"));
            // Removes the "x" typed just before, so the field holds its former text again when the
            // form is left.
            figures.record("backspace", session.press(BACKSPACE));
            sample_peak();
        }
    }
    back_to_menu(session);

    const Answer search_screen = session.press("3", SEARCH_TEXT);
    if (search_screen.arrived) {
        figures.record("to_search", search_screen);
        session.press(NO_NAME_BEGINS_WITH);
        figures.record("search", session.press(ENTER, NOT_FOUND_TEXT));
        sample_peak();
    }
    back_to_menu(session);

    sample_peak();
    // ESC ends the program only from the menu, so the exit time would mean nothing elsewhere. The
    // figures already recorded in this session are kept; only the peak and the exit time are left
    // out.
    if (!at_menu(session)) return note("qlkp did not come back to its menu");
    figures["peak.qlkp"].add(static_cast<double>(peak));
    figures["ms.esc_exit"].add(session.press_until_exit(ESC));
}

// Quits the peer, answering its question if it asks one.
std::optional<double> quit_peer(MeasuredSession& session, std::chrono::milliseconds question_wait)
{
    // If the peer ends within question_wait, "y" is not sent and the time returned belongs to "q";
    // otherwise it belongs to "y".
    if (const auto ended = session.press_until_exit("q", question_wait)) return ended;
    return session.press_until_exit("y");
}

// One session of the peer for its first frame, a line move, a page change and its peak memory. The
// caller makes sure that the peer is installed.
void measure_peer(const Setup& setup, Figures& figures)
{
    MeasuredSession session;
    const auto frame = session.start(setup.peer, PEER_TEXT);
    if (!frame) return note("abook did not show its list");
    figures.record("abook.first_frame", *frame);
    figures.record("abook.line", session.press(DOWN));
    // Its first PageDown only takes the cursor to the foot of the page; the
    // second shows the next page.
    session.press(PAGE_DOWN);
    figures.record("abook.page", session.press(PAGE_DOWN));
    if (const auto kilobytes = session.peak_resident_kilobytes())
        figures["peak.abook"].add(static_cast<double>(*kilobytes));
    quit_peer(session, PEER_QUESTION_WAIT);
}

// Start-up alone, many times over, the three programs in turn so that a busy
// moment of the machine falls on all of them alike. The first round warms the
// caches and is not counted.
void measure_startups(const Setup& setup, Figures& figures, int rounds)
{
    // One program to start: the text that tells that its screen is drawn, and the series for its
    // times. The pointer leads into setup and also serves below to tell the programs apart.
    struct Starter {
        const Program* program;
        const char* frame_text;
        const char* series;
    };
    std::vector<Starter> starters{{&setup.floor, MENU_TEXT, "start.floor"},
                                  {&setup.write_only, MENU_TEXT, "start.write_only"},
                                  {&setup.qlkp, MENU_TEXT, "start.qlkp"}};
    // The prefix is written out here because figures is not a prefixed view; the table looks the
    // series up as "old." and "start.qlkp" joined.
    if (setup.old_qlkp) starters.push_back({&*setup.old_qlkp, MENU_TEXT, "old.start.qlkp"});
    if (!setup.peer.path.empty()) starters.push_back({&setup.peer, PEER_TEXT, "start.abook"});
    // Runs from 0 to rounds inclusive, so 33 rounds make 34 passes, of which number 0 is the
    // uncounted one.
    for (int round = 0; round <= rounds; ++round) {
        for (const Starter& starter : starters) {
            MeasuredSession session;
            // A program that did not show its screen misses this round only; the others still take
            // their turn.
            if (!session.start(*starter.program, starter.frame_text)) continue;
            if (round > 0) figures[starter.series].add(session.start_milliseconds());
            // Each program has its own way out: "q" and perhaps "y" for the peer, "x" for the
            // floor, ESC for the rest.
            if (starter.program == &setup.peer)
                quit_peer(session, PEER_QUESTION_WAIT);
            else
                session.press_until_exit(starter.program == &setup.floor ? "x" : ESC);
        }
    }
}

// Changes direction after every MOVES_EACH_WAY keys: moves 0 to 9 go down, 10 to 19 up, 20 to 29
// down again. With a count of 100 the bar makes five round trips and ends where it began.
std::vector<Step> line_moves(int count)
{
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) steps.push_back({(i / MOVES_EACH_WAY) % 2 == 0 ? DOWN : UP, ""});
    return steps;
}

// Record by record through the entry form, filling every field to its width
// when typing, or only stepping through the fields when not.
std::vector<Step> form_walk(const std::vector<testing::Entry>& entries, bool typing, int& typed)
{
    // Characters that fit in the first name, last name and phone fields. No entry may be longer
    // than its field: the room left is an unsigned difference and would wrap to a huge count.
    constexpr std::size_t WIDTH[3] = {20, 20, 25};
    std::vector<Step> steps{{"1", PROMPT_TEXT}};
    for (int record = 1; record <= FORM_RECORDS_PER_CALLGRIND_RUN; ++record) {
        // Records are numbered from 1 and entries from 0. There must be at least
        // FORM_RECORDS_PER_CALLGRIND_RUN entries.
        const testing::Entry& entry = entries[static_cast<std::size_t>(record - 1)];
        const std::size_t length[3] = {entry.first_name.size(), entry.last_name.size(), entry.phone.size()};
        steps.push_back({std::to_string(record), ""});
        steps.push_back({ENTER, "Record number " + std::to_string(record)});
        for (int field = 0; field < 3; ++field) {
            // A first name of 5 characters leaves room for 15, typed as "a" to "o". Even an empty
            // phone field, with room for 25, gets no further than "y", so the keys are all plain
            // letters.
            const std::size_t room = WIDTH[field] - length[field];
            // The only difference between the two walks. Every other key is the same in both, so
            // what they differ by is the cost of typing. The count goes on from the caller's
            // value, which should start at 0.
            if (typing)
                for (std::size_t i = 0; i < room; ++i, ++typed) steps.push_back({std::string(1, char('a' + i)), ""});
            // ENTER leads to the next field; after the third the form is left with ESC instead.
            if (field < 2) steps.push_back({ENTER, ""});
        }
        // Back at the prompt, where the next record number can be typed at once, without passing
        // through the menu.
        steps.push_back({ESC, PROMPT_TEXT});
    }
    return steps;
}

// qlkp's instructions to start and quit, per bar move, page change and typed
// character; the series named from prefix as in measure_qlkp.
void measure_qlkp_instructions(const Setup& setup, const Program& qlkp, const std::string& prefix,
                               Figures& all_figures, const std::string& out_prefix)
{
    Figures figures(all_figures, prefix);
    // From a screen below the menu it takes two ESC, one to the menu and one to exit. No text is
    // expected after the second, as the program is gone by then.
    const std::vector<Step> leave_qlkp{{ESC, MENU_TITLE}, {ESC, ""}};
    // No keys but the ESC that quits, so the count covers the whole life of the process.
    figures["ir.start.qlkp"].add(
        count_instructions(setup.valgrind, qlkp, {MENU_TEXT, {}, {{ESC, ""}}}, out_prefix + ".start.qlkp"));

    // A screen that the timed sessions did not reach is not there to count.
    if (!figures.get("bytes.bar_move").empty()) {
        KeyScript bar_moves{MENU_TEXT, {{"2", BROWSE_TEXT}}, leave_qlkp};
        // Copied before the moves are added: the same way in and out without them, to set the cost
        // of the moves apart from that of starting, opening the screen and quitting.
        const KeyScript bar_still = bar_moves;
        for (const Step& step : line_moves(MOVES_PER_CALLGRIND_RUN)) bar_moves.steps.push_back(step);
        figures["ir.bar_move"].add(instructions_per_key(setup.valgrind, qlkp, bar_moves, bar_still,
                                                        MOVES_PER_CALLGRIND_RUN, out_prefix + ".bar"));
        KeyScript page_changes{MENU_TEXT, {{"2", BROWSE_TEXT}}, leave_qlkp};
        // Taken before the page keys are added, for the same reason as bar_still.
        const KeyScript pages_still = page_changes;
        for (int i = 0; i < PAGES_PER_CALLGRIND_RUN; ++i) page_changes.steps.push_back({PAGE_DOWN, ""});
        figures["ir.page"].add(instructions_per_key(setup.valgrind, qlkp, page_changes, pages_still,
                                                    PAGES_PER_CALLGRIND_RUN, out_prefix + ".page"));
    }
    if (!figures.get("bytes.typed").empty()) {
        // form_walk counts into these while the scripts are built. Only typed is used; not_typed
        // stays 0 and is there because form_walk needs somewhere to count.
        int typed = 0;
        int not_typed = 0;
        const KeyScript typing{MENU_TEXT, form_walk(setup.entries, true, typed), leave_qlkp};
        const KeyScript stepping{MENU_TEXT, form_walk(setup.entries, false, not_typed), leave_qlkp};
        // The divisor is the number of keys really typed, not a constant, as it depends on how
        // long the names and phone numbers of the first records are.
        figures["ir.typed"].add(
            instructions_per_key(setup.valgrind, qlkp, typing, stepping, typed, out_prefix + ".typed"));
    }
}

// One callgrind pass over all the programs. The output names carry the run number, the build and
// the figure, such as "callgrind.2.old.bar", so that no count writes over another.
void measure_instructions(const Setup& setup, Figures& figures, int run)
{
    // The "ir." series then stay empty and the table shows them as missing.
    if (setup.valgrind.empty()) return note("valgrind is not installed");
    const std::string prefix = setup.work_directory + "/callgrind." + std::to_string(run);
    measure_qlkp_instructions(setup, setup.qlkp, "", figures, prefix);
    if (setup.old_qlkp) measure_qlkp_instructions(setup, *setup.old_qlkp, "old.", figures, prefix + ".old");
    figures["ir.start.floor"].add(
        count_instructions(setup.valgrind, setup.floor, {MENU_TEXT, {}, {{"x", ""}}}, prefix + ".start.floor"));

    if (setup.peer.path.empty()) return;
    figures["ir.start.abook"].add(
        count_instructions(setup.valgrind, setup.peer, {PEER_TEXT, {}, {{"q", ""}}}, prefix + ".start.abook"));
    // The same moves as for qlkp's bar, so that the two figures can be compared key for key.
    const KeyScript peer_moves{PEER_TEXT, line_moves(MOVES_PER_CALLGRIND_RUN), {{"q", ""}}};
    const KeyScript peer_still{PEER_TEXT, {}, {{"q", ""}}};
    figures["ir.abook.line"].add(instructions_per_key(setup.valgrind, setup.peer, peer_moves, peer_still,
                                                      MOVES_PER_CALLGRIND_RUN, prefix + ".abook"));
    // The first PageDown, to the foot of the page, is in both runs.
    KeyScript peer_pages{PEER_TEXT, {{PAGE_DOWN, ""}}, {{"q", ""}}};
    // Copied after the first PageDown and before the rest, so only the 20 keys that change the
    // page make the difference.
    const KeyScript peer_pages_still = peer_pages;
    for (int i = 0; i < PAGES_PER_CALLGRIND_RUN; ++i) peer_pages.steps.push_back({PAGE_DOWN, ""});
    figures["ir.abook.page"].add(instructions_per_key(setup.valgrind, setup.peer, peer_pages, peer_pages_still,
                                                      PAGES_PER_CALLGRIND_RUN, prefix + ".abook.page"));
}

// ---- The table -------------------------------------------------------------

std::string format_number(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (decimals == 0 && value >= 10000) {  // thousands grouped for instruction counts
        // Goes from right to left, so a comma put in does not shift the places still to come:
        // 1234567 becomes 1234,567 and then 1,234,567.
        for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3)
            text.insert(static_cast<std::size_t>(at), ",");
    }
    return text;
}

// Gives the median with the range behind it, as in "11 [10, 12]", the median alone if all values
// are equal, or "missing" if there are none.
std::string format_series(const Series& series, int decimals)
{
    if (series.empty()) return "missing";
    // Compares the values themselves, not their printed form, so a range may be shown whose ends
    // look alike after rounding.
    if (series.min() == series.max()) return format_number(series.median(), decimals);
    return format_number(series.median(), decimals) + " [" + format_number(series.min(), decimals) + ", " +
           format_number(series.max(), decimals) + "]";
}

// One line of the table. It holds names of series, not their values; these are looked up when the
// table is printed, once for each build.
struct Row {
    std::string figure;
    std::string ours;         // series name
    std::string other_label;  // what it is compared with, e.g. "least"
    std::string other;        // series name, or empty
    int decimals;
    // Only printed. The decision is made by met, so the two have to be changed together.
    std::string target;
    // Whether the target is met, given our median and the other's (0 if none).
    std::function<bool(double, double)> met;
};

// Turns rows into a Markdown table. It keeps a reference to the figures and reads them in
// markdown(), so they must outlive it.
class Table {
public:
    Table(Figures& figures, bool with_old) : figures_(figures), with_old_(with_old) {}

    void add(const Row& row) { rows_.push_back(row); }

    // A line has six cells, or nine when an older build is compared. The header, the separator and
    // the cells built by cells() and old_cells() must agree on that number.
    std::string markdown() const
    {
        std::string out = "| Figure | qlkp: median [min, max] | compared with | ratio | target | met |";
        out += with_old_ ? " old presenter | its ratio | met |\n|---|---|---|---|---|---|---|---|---|\n"
                         : "\n|---|---|---|---|---|---|\n";
        for (const Row& row : rows_) {
            out += "| " + row.figure + " | " + cells(row, "") + " |";
            if (with_old_) out += " " + old_cells(row) + " |";
            out += "\n";
        }
        return out;
    }

private:
    // Our figure, what it is compared with, the ratio, the target and whether
    // it is met, for the build whose series have this prefix.
    std::string cells(const Row& row, const std::string& prefix) const
    {
        const Series& ours = figures_.get(prefix + row.ours);
        const Series* other = other_series(row, prefix);
        std::string compared;
        // Stays empty for a row that is compared with nothing, but the cell itself is still
        // written, to keep the columns in place.
        if (other) compared = row.other_label + " " + format_series(*other, row.decimals);
        return format_series(ours, row.decimals) + " | " + compared + " | " + ratio(ours, other) + " | " + row.target +
               " | " + met(row, ours, other);
    }
    // Three cells only: the target is the same for both builds, and what it is compared with is
    // not printed again, even where that is the old build's own least bytes.
    std::string old_cells(const Row& row) const
    {
        const Series& ours = figures_.get("old." + row.ours);
        const Series* other = other_series(row, "old.");
        return format_series(ours, row.decimals) + " | " + ratio(ours, other) + " | " + met(row, ours, other);
    }
    // The least bytes are the screens' own, and so the compared build's;
    // other programs' figures are shared.
    const Series* other_series(const Row& row, const std::string& prefix) const
    {
        if (row.other.empty()) return nullptr;
        // Tests how the name begins. For the old build "least.to_form" becomes
        // "old.least.to_form", while "start.floor" is looked up as it is.
        const bool own = row.other.rfind("least.", 0) == 0 || row.other.rfind("ir.start.qlkp", 0) == 0;
        // Points to a series in the map or to the empty one that get() shares, so it stays valid
        // after the return.
        return &figures_.get(own ? prefix + row.other : row.other);
    }
    // Blank when there is nothing to divide by: no other series, one without values, or a median
    // of 0. 110 bytes against a least of 100 give "1.10".
    static std::string ratio(const Series& ours, const Series* other)
    {
        if (!other || ours.empty() || other->empty() || other->median() == 0) return "";
        return format_number(ours.median() / other->median(), 2);
    }
    // Blank without a target, "missing" if a series it needs has no values, and otherwise "yes" or
    // "no" judged on the medians, not on the range.
    static std::string met(const Row& row, const Series& ours, const Series* other)
    {
        if (!row.met) return "";
        if (ours.empty() || (other && other->empty())) return "missing";
        return row.met(ours.median(), other ? other->median() : 0) ? "yes" : "no";
    }

    Figures& figures_;
    bool with_old_;
    std::vector<Row> rows_;
};

// Each large input's import timed a few times: they take long enough that
// a run of the benchmark's sessions would add nothing but time.
constexpr int LARGE_IMPORT_ROUNDS = 3;

// Each round imports every input once, 15 imports in all. A failed one is noted and leaves its two
// series a value short; the others go on.
void measure_large_imports(const std::string& build, const std::string& directory, Figures& figures)
{
    struct Input {
        LargeInput kind;
        int megabytes;
        const char* name;
    };
    // The names end up in series names such as "ms.import.photos4", which build_table spells out
    // again. The three sizes of one kind show how time and memory grow with the input.
    constexpr Input INPUTS[] = {{LargeInput::CARDS_WITH_PHOTOS, 4, "photos4"},
                                {LargeInput::CARDS_WITH_PHOTOS, 16, "photos16"},
                                {LargeInput::CARDS_WITH_PHOTOS, 64, "photos64"},
                                {LargeInput::CSV_WITH_NOTES, 64, "csv64"},
                                {LargeInput::FOLDED_PROPERTY, 16, "folded16"}};
    for (int round = 0; round < LARGE_IMPORT_ROUNDS; ++round) {
        for (const Input& input : INPUTS) {
            const auto cost = time_large_import(build, directory, input.kind, input.megabytes);
            if (!cost) {
                note((std::string("the import of the large input ") + input.name + " failed").c_str());
                continue;
            }
            figures["ms.import." + std::string(input.name)].add(cost->milliseconds);
            figures["peak.import." + std::string(input.name)].add(cost->peak_kilobytes);
        }
    }
}

// Lists the rows in the order they are printed. The series names must match those the measuring
// functions use; a name that nothing records is no error and shows up as "missing".
Table build_table(Figures& figures, bool with_old)
{
    // These three make the test for a row's target. The inner function copies the limit, because
    // it is called long after the maker has returned.
    auto at_most = [](double limit) { return [limit](double ours, double) { return ours <= limit; }; };
    auto below = [](double limit) { return [limit](double ours, double) { return ours < limit; }; };
    auto ratio_at_most = [](double limit) {
        // Multiplies rather than divides, so a median of 0 on the other side does no harm. With a
        // limit of 1.15 and a least of 20 bytes, up to 23 pass.
        return [limit](double ours, double other) { return ours <= limit * other; };
    };

    Table table(figures, with_old);
    table.add({"Start-up, ms (start to the menu's last byte)", "start.qlkp", "floor", "start.floor", 2,
               "<= 1.0 x floor", ratio_at_most(1.0)});
    table.add({"Start-up, ms", "start.qlkp", "abook", "start.abook", 2, "<= 0.6 x abook", ratio_at_most(0.6)});
    table.add({"Bytes: first menu frame", "bytes.first_frame", "least", "least.first_frame", 0, "<= 1.2 x least",
               ratio_at_most(1.2)});
    // For each name, Figures::record has filled both a "bytes." and a "least." series, which are
    // set against each other here.
    const char* actions[][2] = {{"to_prompt", "menu to record number prompt"},
                                {"to_form", "prompt to entry form"},
                                {"to_browse", "menu to browse"},
                                {"browse_to_menu", "browse back to menu"},
                                {"to_search", "menu to search"},
                                {"search", "search of 500 records to not found"},
                                {"bar_move", "one bar move"},
                                {"page_down", "one page change (PageDown)"},
                                {"typed", "one character typed in the form"},
                                {"backspace", "one Backspace in the form"}};
    for (const auto& [name, label] : actions)
        table.add({std::string("Bytes: ") + label, "bytes." + std::string(name), "least", "least." + std::string(name),
                   0, "<= 1.15 x least", ratio_at_most(1.15)});
    // An empty target and an empty function make a row for information only: its last cell stays
    // blank.
    table.add({"Bytes: one bar move", "bytes.bar_move", "abook line move", "bytes.abook.line", 0, "", {}});
    table.add({"Bytes: one page change", "bytes.page_down", "abook page change", "bytes.abook.page", 0, "", {}});
    // In this row and the next two the first figure is abook's own, although the column is headed
    // qlkp.
    table.add(
        {"Bytes: abook's first frame", "bytes.abook.first_frame", "least", "least.abook.first_frame", 0, "", {}});
    table.add({"Bytes: abook's line move", "bytes.abook.line", "least", "least.abook.line", 0, "", {}});
    table.add({"Bytes: abook's page change", "bytes.abook.page", "least", "least.abook.page", 0, "", {}});
    // The peer's time is shown beside ours, but the limit of 10 ms is absolute: at_most ignores
    // the second value.
    table.add(
        {"Key to answer, ms: bar move", "ms.bar_move", "abook line move", "ms.abook.line", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: page change", "ms.page_down", "abook page change", "ms.abook.page", 2, "<= 10",
               at_most(10)});
    table.add({"Key to answer, ms: typed character", "ms.typed", "", "", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: Backspace", "ms.backspace", "", "", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: menu to browse", "ms.to_browse", "", "", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: search to not found", "ms.search", "", "", 2, "<= 10", at_most(10)});
    table.add({"ESC at the menu to process exit, ms", "ms.esc_exit", "", "", 2, "<= 60", at_most(60)});
    table.add({"qlkp-export of 500 entries as vCard, ms", "ms.export500", "", "", 2, "", {}});
    table.add({"qlkp-import of those 500 cards, ms", "ms.import500", "", "", 2, "", {}});
    // Import of large inputs: time linear in the size, memory bounded by it.
    table.add({"qlkp-import -n of 4 MB of cards with photos, ms", "ms.import.photos4", "", "", 1, "", {}});
    // Four times the input may take five times as long, and below sixteen times the input twenty
    // times: linear growth with a quarter to spare in both cases.
    table.add({"qlkp-import -n of 16 MB of cards with photos, ms", "ms.import.photos16", "4 MB", "ms.import.photos4",
               1, "<= 5 x 4 MB", ratio_at_most(5)});
    table.add({"qlkp-import -n of 64 MB of cards with photos, ms", "ms.import.photos64", "4 MB", "ms.import.photos4",
               1, "<= 20 x 4 MB", ratio_at_most(20)});
    table.add({"qlkp-import -n of 64 MB of CSV with notes, ms", "ms.import.csv64", "", "", 1, "", {}});
    table.add({"qlkp-import -n of one property folded over 16 MB, ms", "ms.import.folded16", "", "", 1, "", {}});
    table.add({"Peak resident memory, kB: import of 4 MB of cards", "peak.import.photos4", "", "", 0, "", {}});
    // The input is 16 times larger but may need only a fifth more memory, so an import whose
    // memory grows in step with its input misses the target.
    table.add({"Peak resident memory, kB: import of 64 MB of cards", "peak.import.photos64", "4 MB",
               "peak.import.photos4", 0, "<= 1.2 x 4 MB", ratio_at_most(1.2)});
    table.add({"Peak resident memory, kB: import of 64 MB of CSV", "peak.import.csv64", "4 MB of cards",
               "peak.import.photos4", 0, "<= 1.2 x 4 MB", ratio_at_most(1.2)});
    table.add({"Peak resident memory, kB: import of a 16 MB folded property", "peak.import.folded16", "4 MB of cards",
               "peak.import.photos4", 0, "<= 1.2 x 4 MB", ratio_at_most(1.2)});
    table.add({"Instructions per page change", "ir.page", "abook page change", "ir.abook.page", 0, "<= 0.5 x abook",
               ratio_at_most(0.5)});
    table.add({"Instructions per bar move", "ir.bar_move", "abook line move", "ir.abook.line", 0, "<= 0.5 x abook",
               ratio_at_most(0.5)});
    // No typing is measured in the peer, so its line move serves as the measure here.
    table.add({"Instructions per typed character", "ir.typed", "abook line move", "ir.abook.line", 0, "<= 0.5 x abook",
               ratio_at_most(0.5)});
    // The same count in three rows: first against a fixed limit, then beside the floor and beside
    // abook.
    table.add({"Instructions to start and quit", "ir.start.qlkp", "", "", 0, "< 1,000,000", below(1e6)});
    table.add({"Instructions to start and quit", "ir.start.qlkp", "floor", "ir.start.floor", 0, "", {}});
    table.add({"Instructions to start and quit", "ir.start.qlkp", "abook", "ir.start.abook", 0, "", {}});
    table.add({"Peak resident memory, kB (every screen)", "peak.qlkp", "abook", "peak.abook", 0, "<= 0.85 x abook",
               ratio_at_most(0.85)});
    table.add({"Peak resident memory, kB", "peak.qlkp", "floor", "peak.floor", 0, "", {}});
    table.add({"Start-up of abook, ms", "start.abook", "floor", "start.floor", 2, "", {}});
    table.add({"Start-up of the write-only program, ms", "start.write_only", "abook", "start.abook", 2, "", {}});
    table.add({"Start-up, ms", "start.qlkp", "write-only program", "start.write_only", 2, "", {}});
    table.add({"Bytes: first menu frame", "bytes.first_frame", "floor", "bytes.floor.first_frame", 0, "", {}});
    const char* baud_names[][2] = {
        {"first_frame", "first menu frame"}, {"to_browse", "menu to browse"}, {"bar_move", "bar move"},
        {"page_down", "page change"},        {"typed", "typed character"},    {"backspace", "Backspace"},
        {"search", "search to not found"}};
    for (const auto& [name, label] : baud_names) {
        // Only the bar move and the page change have a counterpart in abook. The names are made
        // into strings because == on two char pointers would compare addresses.
        const std::string peer = std::string(name) == "bar_move"    ? "baud.abook.line"
                                 : std::string(name) == "page_down" ? "baud.abook.page"
                                                                    : "";
        table.add({std::string("At 9600 baud, ms: ") + label,
                   "baud." + std::string(name),
                   peer.empty() ? "" : "abook",
                   peer,
                   0,
                   "",
                   {}});
    }
    return table;
}

// Takes the fallback if the argument is absent or negative. 0 is accepted and leaves those runs
// out.
int read_count(const char* text, int fallback)
{
    if (text == nullptr) return fallback;
    const auto value = static_cast<int>(std::strtol(text, nullptr, 10));
    return value >= 0 ? value : fallback;
}

}  // namespace

// Prepares the work directory, measures and prints. It returns 2 if no build directory is given
// and 0 otherwise, also when figures are missing or targets are not met.
int run(int argc, char** argv)
{
    std::vector<std::string> positional;
    bool dump = false;
    std::string compared_binary;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--dump")
            dump = true;
        else if (std::string(argv[i]) == "--compare" && i + 1 < argc)
            compared_binary = argv[++i];
        else
            positional.emplace_back(argv[i]);
    }
    if (positional.empty()) {
        std::fprintf(stderr,
                     "usage: %s BUILD_DIR [RUNS [CALLGRIND_RUNS]] [--dump] [--compare OTHER_QLKP]\n"
                     "  --dump: show the bytes of each answer once\n"
                     "  --compare: measure another build of qlkp beside this one\n",
                     argv[0]);
        return 2;
    }
    // Made absolute because it becomes the target of a symbolic link below, and a relative target
    // would be looked up from the directory of the link.
    const std::filesystem::path build = std::filesystem::absolute(positional[0]);
    // Holds the links, the data files, the peer's address book and the callgrind output, so it has
    // to last until the measuring is done.
    testing::TempDir work;
    const std::string directory = work.path().string();

    Setup setup;
    setup.runs = read_count(positional.size() > 1 ? positional[1].c_str() : nullptr, DEFAULT_RUNS);
    setup.callgrind_runs = read_count(positional.size() > 2 ? positional[2].c_str() : nullptr, DEFAULT_CALLGRIND_RUNS);
    setup.work_directory = directory;
    setup.valgrind = find_on_path("valgrind");

    // qlkp finds its data file beside argument zero: a link in the work directory.
    const std::string qlkp_link = directory + "/qlkp";
    std::filesystem::create_symlink(build / "qlkp", qlkp_link);
    // The same entries go into the data file of each qlkp build and into the peer's book, so all
    // of them show the same records. form_walk also takes the lengths of the fields from here.
    setup.entries = varied_entries(BENCH_RECORDS);
    write_phone_book(directory, setup.entries);
    setup.qlkp = {qlkp_link, {qlkp_link}, {}, directory};
    if (!compared_binary.empty()) {
        // Beside a data file of its own, in case it saves.
        const std::string old_directory = directory + "/compared";
        std::filesystem::create_directory(old_directory);
        const std::string old_link = old_directory + "/qlkp";
        std::filesystem::create_symlink(std::filesystem::absolute(compared_binary), old_link);
        write_phone_book(old_directory, setup.entries);
        // Having a value here is what turns on the "old." measurements and the three extra
        // columns.
        setup.old_qlkp = Program{old_link, {old_link}, {}, old_directory};
    }

    const std::string floor = (build / "bench" / "bench_floor").string();
    setup.floor = {floor, {floor}, {}, directory};
    const std::string write_only = (build / "bench" / "bench_write_only").string();
    setup.write_only = {write_only, {write_only}, {}, directory};

    // Empty if abook is not installed; the functions that use the peer check its path for that.
    const std::string peer = find_on_path("abook");
    const std::string peer_book = directory + "/addressbook";
    write_peer_address_book(peer_book, setup.entries);
    // Its own settings directory lives in HOME: keep it in the work directory.
    setup.peer = {peer, {"abook", "--datafile", peer_book}, {{"HOME", directory}}, directory};
    if (peer.empty()) note("abook is not installed: its figures are missing");

    Figures figures(dump);
    std::fprintf(stderr, "start-up, %d rounds\n", setup.runs * STARTUPS_PER_RUN);
    measure_startups(setup, figures, setup.runs * STARTUPS_PER_RUN);
    // The programs take turns within each run, so a slow spell of the machine does not fall on one
    // of them alone.
    for (int run = 1; run <= setup.runs; ++run) {
        std::fprintf(stderr, "run %d of %d\n", run, setup.runs);
        measure_floor(setup, figures);
        measure_qlkp(setup.qlkp, "", figures);
        if (setup.old_qlkp) measure_qlkp(*setup.old_qlkp, "old.", figures);
        if (!peer.empty()) measure_peer(setup, figures);
        // Without a result neither series gets a value for this run, so export and import stay
        // paired.
        if (const auto times = time_exchange(build.string(), directory + "/" + phonebook::DATA_FILE_NAME, directory)) {
            figures["ms.export500"].add(times->export_milliseconds);
            figures["ms.import500"].add(times->import_milliseconds);
        }
    }
    std::fprintf(stderr, "large imports, %d rounds\n", LARGE_IMPORT_ROUNDS);
    measure_large_imports(build.string(), directory, figures);
    // Has to follow the timed sessions: measure_qlkp_instructions looks at their series to learn
    // which screens can be reached. With RUNS at 0 it counts only starting and quitting for qlkp.
    for (int run = 1; run <= setup.callgrind_runs; ++run) {
        std::fprintf(stderr, "callgrind run %d of %d\n", run, setup.callgrind_runs);
        measure_instructions(setup, figures, run);
    }

    const Machine machine = this_machine();
    std::printf("%s\n", build_table(figures, setup.old_qlkp.has_value()).markdown().c_str());
    std::printf(
        "Runs: %d start-ups and %d sessions of each program; %d callgrind runs, each with %d bar or line moves\n"
        "and the entry form filled %d times.\n",
        setup.runs * STARTUPS_PER_RUN, setup.runs, setup.callgrind_runs, MOVES_PER_CALLGRIND_RUN,
        FORM_RECORDS_PER_CALLGRIND_RUN);
    std::printf("Machine: %d processors, %s; %s; %s.\n", machine.processors, machine.cpu_model.c_str(),
                machine.kernel.c_str(), machine.compiler.c_str());
    return 0;
}

}  // namespace qlkp::bench

int main(int argc, char** argv) { return qlkp::bench::run(argc, argv); }
