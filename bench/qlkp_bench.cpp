// The benchmark: qlkp, a floor program and a peer address book driven side by
// side in 80x25 pseudo-terminals; prints one table of medians with their ranges.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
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
constexpr const char* NO_NAME_BEGINS_WITH = "Q";
constexpr const char* PEER_TEXT = "Home Phone";

constexpr std::chrono::milliseconds PEER_QUESTION_WAIT{1500};
constexpr int DEFAULT_RUNS = 11;
constexpr int DEFAULT_CALLGRIND_RUNS = 3;
constexpr int STARTUPS_PER_RUN = 3;  // start-up is cheap to measure and noisy
constexpr int MOVES_PER_CALLGRIND_RUN = 100;
constexpr int MOVES_EACH_WAY = 10;  // stays within one page in both programs
constexpr int FORM_RECORDS_PER_CALLGRIND_RUN = 3;
constexpr double BAUD_9600_BYTES_PER_SECOND = 960;

using Program = MeasuredSession::Program;

struct Setup {
    Program qlkp;
    Program floor;
    Program peer;
    std::string valgrind;
    std::string work_directory;
    int runs = DEFAULT_RUNS;
    int callgrind_runs = DEFAULT_CALLGRIND_RUNS;
};

class Figures {
public:
    explicit Figures(bool dump) : dump_(dump) {}

    Series& operator[](const std::string& name) { return series_[name]; }
    const Series& get(const std::string& name) const
    {
        static const Series none;
        auto found = series_.find(name);
        return found == series_.end() ? none : found->second;
    }

    void record(const std::string& name, const Answer& answer)
    {
        if (!answer.arrived) return;
        const std::size_t least = answer.least();
        if (dump_ && series_["bytes." + name].empty())
            std::fprintf(stderr, "%s: %zu bytes, least %zu\n  %s\n", name.c_str(), answer.bytes, least,
                         escaped(answer.raw).c_str());
        series_["bytes." + name].add(static_cast<double>(answer.bytes));
        series_["least." + name].add(static_cast<double>(least));
        series_["ms." + name].add(answer.milliseconds);
        series_["baud." + name].add(static_cast<double>(answer.bytes) / BAUD_9600_BYTES_PER_SECOND * 1000);
    }

private:
    bool dump_;
    std::map<std::string, Series> series_;
};

std::string find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        std::string candidate = directories.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

bool at_menu(const MeasuredSession& session) { return session.shows(MENU_TITLE) && session.shows(MENU_TEXT); }

// Leaves whatever screen is shown with ESC until the menu is back.
bool back_to_menu(MeasuredSession& session)
{
    for (int attempt = 0; attempt < 4 && !at_menu(session); ++attempt) session.press(ESC, MENU_TITLE);
    return at_menu(session);
}

void note(const char* what) { std::fprintf(stderr, "  %s\n", what); }

// The floor: the bytes of its frame and its memory.
void measure_floor(const Setup& setup, Figures& figures)
{
    MeasuredSession session;
    const auto frame = session.start(setup.floor, MENU_TEXT);
    if (!frame) return note("the floor program did not show its screen");
    figures.record("floor.first_frame", *frame);
    if (const auto kilobytes = session.peak_resident_kilobytes())
        figures["peak.floor"].add(static_cast<double>(*kilobytes));
    session.press_until_exit("x");
}

// qlkp: one session through every screen, as a user would.
void measure_qlkp(const Setup& setup, Figures& figures)
{
    MeasuredSession session;
    const auto frame = session.start(setup.qlkp, MENU_TEXT);
    if (!frame) return note("qlkp did not show its menu");
    figures.record("first_frame", *frame);

    long peak = 0;
    auto sample_peak = [&] {
        if (const auto kilobytes = session.peak_resident_kilobytes()) peak = std::max(peak, *kilobytes);
    };
    sample_peak();

    const Answer browse = session.press("2", BROWSE_TEXT);
    if (browse.arrived) {
        figures.record("to_browse", browse);
        sample_peak();
        figures.record("bar_move", session.press(DOWN));
        figures.record("page_down", session.press(PAGE_DOWN, "21__"));
        sample_peak();
    }
    back_to_menu(session);

    if (session.press("1", PROMPT_TEXT).arrived) {
        sample_peak();
        session.press("1");
        if (session.press(ENTER, "Record number 1").arrived) {
            figures.record("typed", session.press("x"));
            figures.record("backspace", session.press(BACKSPACE));
            sample_peak();
        }
    }
    back_to_menu(session);

    if (session.press("3", SEARCH_TEXT).arrived) {
        session.press(NO_NAME_BEGINS_WITH);
        figures.record("search", session.press(ENTER, NOT_FOUND_TEXT));
        sample_peak();
    }
    back_to_menu(session);

    sample_peak();
    if (!at_menu(session)) return note("qlkp did not come back to its menu");
    figures["peak.qlkp"].add(static_cast<double>(peak));
    figures["ms.esc_exit"].add(session.press_until_exit(ESC));
}

// Quits the peer, answering its question if it asks one.
std::optional<double> quit_peer(MeasuredSession& session, std::chrono::milliseconds question_wait)
{
    if (const auto ended = session.press_until_exit("q", question_wait)) return ended;
    return session.press_until_exit("y");
}

void measure_peer(const Setup& setup, Figures& figures)
{
    MeasuredSession session;
    const auto frame = session.start(setup.peer, PEER_TEXT);
    if (!frame) return note("abook did not show its list");
    figures.record("abook.first_frame", *frame);
    figures.record("abook.line", session.press(DOWN));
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
    struct Starter {
        const Program* program;
        const char* frame_text;
        const char* series;
    };
    std::vector<Starter> starters{{&setup.floor, MENU_TEXT, "start.floor"}, {&setup.qlkp, MENU_TEXT, "start.qlkp"}};
    if (!setup.peer.path.empty()) starters.push_back({&setup.peer, PEER_TEXT, "start.abook"});
    for (int round = 0; round <= rounds; ++round) {
        for (const Starter& starter : starters) {
            MeasuredSession session;
            if (!session.start(*starter.program, starter.frame_text)) continue;
            if (round > 0) figures[starter.series].add(session.start_milliseconds());
            if (starter.program == &setup.peer)
                quit_peer(session, PEER_QUESTION_WAIT);
            else
                session.press_until_exit(starter.program == &setup.qlkp ? ESC : "x");
        }
    }
}

std::vector<Step> line_moves(int count)
{
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) steps.push_back({(i / MOVES_EACH_WAY) % 2 == 0 ? DOWN : UP, ""});
    return steps;
}

// Record by record through the entry form, filling every field to its width
// when typing, or only stepping through the fields when not.
std::vector<Step> form_walk(bool typing, int& typed)
{
    // The numbered records' fields are 6, 5 and 8 characters long for records 1 to 9.
    constexpr int ROOM[3] = {20 - 6, 20 - 5, 25 - 8};
    std::vector<Step> steps{{"1", PROMPT_TEXT}};
    for (int record = 1; record <= FORM_RECORDS_PER_CALLGRIND_RUN; ++record) {
        steps.push_back({std::to_string(record), ""});
        steps.push_back({ENTER, "Record number " + std::to_string(record)});
        for (int field = 0; field < 3; ++field) {
            if (typing)
                for (int i = 0; i < ROOM[field]; ++i, ++typed) steps.push_back({std::string(1, char('a' + i)), ""});
            if (field < 2) steps.push_back({ENTER, ""});
        }
        steps.push_back({ESC, PROMPT_TEXT});
    }
    return steps;
}

void measure_instructions(const Setup& setup, Figures& figures, int run)
{
    if (setup.valgrind.empty()) return note("valgrind is not installed");
    const std::string prefix = setup.work_directory + "/callgrind." + std::to_string(run);
    const std::vector<Step> leave_qlkp{{ESC, MENU_TITLE}, {ESC, ""}};

    // Start-up and shut-down alone, for scale.
    figures["ir.start.qlkp"].add(
        count_instructions(setup.valgrind, setup.qlkp, {MENU_TEXT, {}, {{ESC, ""}}}, prefix + ".start.qlkp"));
    figures["ir.start.floor"].add(
        count_instructions(setup.valgrind, setup.floor, {MENU_TEXT, {}, {{"x", ""}}}, prefix + ".start.floor"));

    // A screen that the timed sessions did not reach is not there to count.
    if (!figures.get("bytes.bar_move").empty()) {
        KeyScript bar_moves{MENU_TEXT, {{"2", BROWSE_TEXT}}, leave_qlkp};
        const KeyScript bar_still = bar_moves;
        for (const Step& step : line_moves(MOVES_PER_CALLGRIND_RUN)) bar_moves.steps.push_back(step);
        figures["ir.bar_move"].add(instructions_per_key(setup.valgrind, setup.qlkp, bar_moves, bar_still,
                                                        MOVES_PER_CALLGRIND_RUN, prefix + ".bar"));
    }
    if (!figures.get("bytes.typed").empty()) {
        int typed = 0;
        int not_typed = 0;
        const KeyScript typing{MENU_TEXT, form_walk(true, typed), leave_qlkp};
        const KeyScript stepping{MENU_TEXT, form_walk(false, not_typed), leave_qlkp};
        figures["ir.typed"].add(
            instructions_per_key(setup.valgrind, setup.qlkp, typing, stepping, typed, prefix + ".typed"));
    }
    if (setup.peer.path.empty()) return;
    figures["ir.start.abook"].add(
        count_instructions(setup.valgrind, setup.peer, {PEER_TEXT, {}, {{"q", ""}}}, prefix + ".start.abook"));
    const KeyScript peer_moves{PEER_TEXT, line_moves(MOVES_PER_CALLGRIND_RUN), {{"q", ""}}};
    const KeyScript peer_still{PEER_TEXT, {}, {{"q", ""}}};
    figures["ir.abook.line"].add(instructions_per_key(setup.valgrind, setup.peer, peer_moves, peer_still,
                                                      MOVES_PER_CALLGRIND_RUN, prefix + ".abook"));
}

// ---- The table -------------------------------------------------------------

std::string format_number(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (decimals == 0 && value >= 10000) {  // thousands grouped for instruction counts
        for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3) text.insert(static_cast<std::size_t>(at), ",");
    }
    return text;
}

std::string format_series(const Series& series, int decimals)
{
    if (series.empty()) return "missing";
    if (series.min() == series.max()) return format_number(series.median(), decimals);
    return format_number(series.median(), decimals) + " [" + format_number(series.min(), decimals) + ", " +
           format_number(series.max(), decimals) + "]";
}

struct Row {
    std::string figure;
    std::string ours;          // series name
    std::string other_label;   // what it is compared with, e.g. "least"
    std::string other;         // series name, or empty
    int decimals;
    std::string target;
    // Whether the target is met, given our median and the other's (0 if none).
    std::function<bool(double, double)> met;
};

class Table {
public:
    explicit Table(Figures& figures) : figures_(figures) {}

    void add(const Row& row) { rows_.push_back(row); }

    std::string markdown() const
    {
        std::string out = "| Figure | qlkp: median [min, max] | compared with | ratio | target | met |\n"
                          "|---|---|---|---|---|---|\n";
        for (const Row& row : rows_) {
            const Series& ours = figures_.get(row.ours);
            const Series* other = row.other.empty() ? nullptr : &figures_.get(row.other);
            std::string compared;
            std::string ratio;
            if (other) {
                compared = row.other_label + " " + format_series(*other, row.decimals);
                if (!ours.empty() && !other->empty() && other->median() != 0)
                    ratio = format_number(ours.median() / other->median(), 2);
            }
            std::string met;
            if (row.met) {
                if (ours.empty() || (other && other->empty()))
                    met = "missing";
                else
                    met = row.met(ours.median(), other ? other->median() : 0) ? "yes" : "no";
            }
            out += "| " + row.figure + " | " + format_series(ours, row.decimals) + " | " + compared + " | " + ratio +
                   " | " + row.target + " | " + met + " |\n";
        }
        return out;
    }

private:
    Figures& figures_;
    std::vector<Row> rows_;
};

Table build_table(Figures& figures)
{
    auto at_most = [](double limit) { return [limit](double ours, double) { return ours <= limit; }; };
    auto below = [](double limit) { return [limit](double ours, double) { return ours < limit; }; };
    auto ratio_at_most = [](double limit) { return [limit](double ours, double other) { return ours <= limit * other; }; };
    auto fewer = [](double ours, double other) { return ours < other; };

    Table table(figures);
    table.add({"Start-up, ms (start to the menu's last byte)", "start.qlkp", "floor", "start.floor", 2, "<= 1.2 x floor", ratio_at_most(1.2)});
    table.add({"Start-up, ms", "start.qlkp", "abook", "start.abook", 2, "<= 0.75 x abook", ratio_at_most(0.75)});
    table.add({"Bytes: first menu frame", "bytes.first_frame", "least", "least.first_frame", 0, "", {}});
    table.add({"Bytes: menu to browse", "bytes.to_browse", "least", "least.to_browse", 0, "", {}});
    table.add({"Bytes: one bar move", "bytes.bar_move", "least", "least.bar_move", 0, "<= 150", at_most(150)});
    table.add({"Bytes: one bar move", "bytes.bar_move", "abook line move", "bytes.abook.line", 0, "< abook", fewer});
    table.add({"Bytes: one PageDown", "bytes.page_down", "least", "least.page_down", 0, "< 192", below(192)});
    table.add({"Bytes: one PageDown", "bytes.page_down", "abook page move", "bytes.abook.page", 0, "", {}});
    table.add({"Bytes: one character typed in the form", "bytes.typed", "least", "least.typed", 0, "< 192", below(192)});
    table.add({"Bytes: one Backspace in the form", "bytes.backspace", "least", "least.backspace", 0, "< 192", below(192)});
    table.add({"Bytes: search of 500 records to not found", "bytes.search", "least", "least.search", 0, "< 192", below(192)});
    table.add({"Key to answer, ms: bar move", "ms.bar_move", "abook line move", "ms.abook.line", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: PageDown", "ms.page_down", "abook page move", "ms.abook.page", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: typed character", "ms.typed", "", "", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: Backspace", "ms.backspace", "", "", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: menu to browse", "ms.to_browse", "", "", 2, "<= 10", at_most(10)});
    table.add({"Key to answer, ms: search to not found", "ms.search", "", "", 2, "<= 10", at_most(10)});
    table.add({"ESC at the menu to process exit, ms", "ms.esc_exit", "", "", 2, "<= 60", at_most(60)});
    table.add({"qlkp-export of 500 entries as vCard, ms", "ms.export500", "", "", 2, "", {}});
    table.add({"qlkp-import of those 500 cards, ms", "ms.import500", "", "", 2, "", {}});
    table.add({"Instructions per bar move", "ir.bar_move", "abook line move", "ir.abook.line", 0, "<= 0.5 x abook", ratio_at_most(0.5)});
    table.add({"Instructions per typed character", "ir.typed", "abook line move", "ir.abook.line", 0, "<= 0.5 x abook", ratio_at_most(0.5)});
    table.add({"Peak resident memory, kB (every screen)", "peak.qlkp", "abook", "peak.abook", 0, "<= 0.85 x abook", ratio_at_most(0.85)});
    table.add({"Start-up of abook, ms", "start.abook", "floor", "start.floor", 2, "", {}});
    table.add({"Peak resident memory, kB", "peak.qlkp", "floor", "peak.floor", 0, "", {}});
    table.add({"Instructions to start and quit", "ir.start.qlkp", "floor", "ir.start.floor", 0, "", {}});
    table.add({"Instructions to start and quit", "ir.start.qlkp", "abook", "ir.start.abook", 0, "", {}});
    table.add({"Bytes: first menu frame", "bytes.first_frame", "floor", "bytes.floor.first_frame", 0, "", {}});
    const char* baud_names[][2] = {{"first_frame", "first menu frame"}, {"to_browse", "menu to browse"},
                                   {"bar_move", "bar move"},          {"page_down", "PageDown"},
                                   {"typed", "typed character"},      {"backspace", "Backspace"},
                                   {"search", "search to not found"}};
    for (const auto& [name, label] : baud_names) {
        const bool within_a_screen = std::string(name) != "first_frame" && std::string(name) != "to_browse";
        const std::string peer = std::string(name) == "bar_move" ? "baud.abook.line"
                                 : std::string(name) == "page_down" ? "baud.abook.page" : "";
        table.add({std::string("At 9600 baud, ms: ") + label, "baud." + std::string(name), peer.empty() ? "" : "abook", peer,
                   0, within_a_screen ? "< 200" : "", within_a_screen ? std::function<bool(double, double)>(below(200)) : nullptr});
    }
    return table;
}

int read_count(const char* text, int fallback)
{
    if (text == nullptr) return fallback;
    const auto value = static_cast<int>(std::strtol(text, nullptr, 10));
    return value >= 0 ? value : fallback;
}

}  // namespace

int run(int argc, char** argv)
{
    std::vector<std::string> positional;
    bool dump = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--dump")
            dump = true;
        else
            positional.emplace_back(argv[i]);
    }
    if (positional.empty()) {
        std::fprintf(stderr, "usage: %s BUILD_DIR [RUNS [CALLGRIND_RUNS]] [--dump]\n"
                             "  --dump: show the bytes of each answer once\n", argv[0]);
        return 2;
    }
    const std::filesystem::path build = std::filesystem::absolute(positional[0]);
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
    write_phone_book(directory, BENCH_RECORDS);
    setup.qlkp = {qlkp_link, {qlkp_link}, {}, directory};

    const std::string floor = (build / "bench" / "bench_floor").string();
    setup.floor = {floor, {floor}, {}, directory};

    const std::string peer = find_on_path("abook");
    const std::string peer_book = directory + "/addressbook";
    write_peer_address_book(peer_book, BENCH_RECORDS);
    // Its own settings directory lives in HOME: keep it in the work directory.
    setup.peer = {peer, {"abook", "--datafile", peer_book}, {{"HOME", directory}}, directory};
    if (peer.empty()) note("abook is not installed: its figures are missing");

    Figures figures(dump);
    std::fprintf(stderr, "start-up, %d rounds\n", setup.runs * STARTUPS_PER_RUN);
    measure_startups(setup, figures, setup.runs * STARTUPS_PER_RUN);
    for (int run = 1; run <= setup.runs; ++run) {
        std::fprintf(stderr, "run %d of %d\n", run, setup.runs);
        measure_floor(setup, figures);
        measure_qlkp(setup, figures);
        if (!peer.empty()) measure_peer(setup, figures);
        if (const auto times = time_exchange(build.string(), directory + "/" + phonebook::DATA_FILE_NAME, directory)) {
            figures["ms.export500"].add(times->export_milliseconds);
            figures["ms.import500"].add(times->import_milliseconds);
        }
    }
    for (int run = 1; run <= setup.callgrind_runs; ++run) {
        std::fprintf(stderr, "callgrind run %d of %d\n", run, setup.callgrind_runs);
        measure_instructions(setup, figures, run);
    }

    const Machine machine = this_machine();
    std::printf("%s\n", build_table(figures).markdown().c_str());
    std::printf("Runs: %d start-ups and %d sessions of each program; %d callgrind runs, each with %d bar or line moves\n"
                "and the entry form filled %d times.\n",
                setup.runs * STARTUPS_PER_RUN, setup.runs, setup.callgrind_runs, MOVES_PER_CALLGRIND_RUN,
                FORM_RECORDS_PER_CALLGRIND_RUN);
    std::printf("Machine: %d processors, %s; %s; %s.\n", machine.processors, machine.cpu_model.c_str(),
                machine.kernel.c_str(), machine.compiler.c_str());
    return 0;
}

}  // namespace qlkp::bench

int main(int argc, char** argv) { return qlkp::bench::run(argc, argv); }
