// qlkp-sync timed beside vdirsyncer on the same 500 contacts: a run with
// nothing to do, a run with one change, and a first run over 500 cards of a
// phone, each beside vdirsyncer's own run of the same kind against a local
// CardDAV server and between two filesystem storages; then qlkp-sync alone
// over a vdir of 5,000 cards, and its peak memory with one huge card.
//
//   sync_bench BUILD_DIR [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_files.h"
#include "harness/contacts_server.h"
#include "machine.h"
#include "series.h"
#include "support/phone_book_fixture.h"

namespace qlkp::bench {

namespace {

namespace fs = std::filesystem;
using harness::ContactsServer;
using harness::SyncedVdir;
using testing::Entry;

constexpr int DEFAULT_RUNS = 11;
constexpr int LARGE_CARDS = 5000;
constexpr std::size_t HUGE_CARD_BYTES = 4U * 1024 * 1024 - 8192;
constexpr std::size_t HUGER_CARD_BYTES = 24U * 1024 * 1024;
// Bytes in one slot of the phone book file; record 1 starts after one such slot, at byte 65.
constexpr std::size_t SLOT = 65;

// What one run of a program took: from just before its start to its exit,
// and the processor time it used (user and system, its children included).
struct Timing {
    double wall_milliseconds = 0;
    double cpu_milliseconds = 0;
    double peak_megabytes = 0;
    std::string out;
};

struct Figure {
    Series wall;
    Series cpu;
    Series memory;
};

double milliseconds_of(const timeval& time)
{
    // 1 s and 250000 µs give 1250.0.
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
}

// Runs the program with HOME set to home (when given), its standard output
// kept in a file of the work directory; nothing when it fails.
std::optional<Timing> timed_run(std::vector<std::string> arguments, const std::string& home,
                                const std::string& output_file)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (home.empty() || !std::string(*entry).starts_with("HOME=")) environment.emplace_back(*entry);
    if (!home.empty()) environment.push_back("HOME=" + home);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Spawned (posix_spawn) rather than forked, so that no copy of this
    // process is made. The child's peak memory still counts what this
    // process holds when it is started, which stays small: no figure keeps
    // a card here (huge ones are written line by line).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return std::nullopt;
    const auto end = std::chrono::steady_clock::now();
    Timing timing;
    timing.out = testing::read_bytes(output_file);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", arguments.front().c_str(), timing.out.c_str());
        return std::nullopt;
    }
    timing.wall_milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    timing.cpu_milliseconds = milliseconds_of(usage.ru_utime) + milliseconds_of(usage.ru_stime);
    timing.peak_megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return timing;
}

void add(Figure& figure, const std::optional<Timing>& timing)
{
    if (!timing) return;
    figure.wall.add(timing->wall_milliseconds);
    figure.cpu.add(timing->cpu_milliseconds);
    figure.memory.add(timing->peak_megabytes);
}

// A card as a phone keeps it: vCard 3.0 with a mobile number and an e-mail
// address beside what the phone book holds.
std::string phone_card(int n, const Entry& entry)
{
    const std::string uid = "phone-" + std::to_string(n);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + entry.last_name + ";" + entry.first_name +
           ";;;\r\nFN:" + entry.first_name + " " + entry.last_name + "\r\nTEL;TYPE=CELL:" + entry.phone +
           "\r\nEMAIL;TYPE=HOME:" + uid + "@example.org\r\nEND:VCARD\r\n";
}

void copy_cards(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    fs::permissions(to, fs::perms::owner_all);  // qlkp-sync wants its vdir private
    // copy_file throws when the target exists, so the directory must not already hold cards of
    // these names. Files with other extensions stay behind.
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.path().extension() == ".vcf") fs::copy_file(entry.path(), to / entry.path().filename());
}

// A vdirsyncer configuration pairing two filesystem storages.
std::string filesystem_pair(const fs::path& a, const fs::path& b, const fs::path& status)
{
    // The status directory must be new for each new pair, or vdirsyncer would compare the storages
    // with what it remembers of an earlier sync.
    return "[general]\nstatus_path = \"" + status.string() +
           "/\"\n\n[pair cards]\na = \"cards_a\"\nb = \"cards_b\"\ncollections = null\n\n"
           "[storage cards_a]\ntype = \"filesystem\"\npath = \"" +
           a.string() + "/\"\nfileext = \".vcf\"\n\n[storage cards_b]\ntype = \"filesystem\"\npath = \"" + b.string() +
           "/\"\nfileext = \".vcf\"\n";
}

class SyncBench {
public:
    SyncBench(std::string build, int runs) : build_(std::move(build)), runs_(runs), server_(work_.path()) {}

    int run()
    {
        if (const std::string missing = harness::missing_programs({"radicale", "vdirsyncer"}); !missing.empty()) {
            std::fprintf(stderr, "sync_bench needs %s (make bench installs them)\n", missing.c_str());
            return 1;
        }
        std::string error;
        if (!server_.start(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (!load_the_server() || !first_runs() || !keep_in_step() || !filesystem_runs() || !large_vdirs()) return 1;
        print_table();
        print_large_table();
        return 0;
    }

private:
    std::string out_file() const { return work_.file("run.out"); }
    std::string home() const { return work_.file("home"); }

    std::optional<Timing> qlkp_sync(const std::string& book, const fs::path& dir) const
    {
        // The empty home lets the program inherit the caller's HOME, unlike vdirsyncer below,
        // which gets one inside the work directory.
        return timed_run({build_ + "/qlkp-sync", "-f", book, dir.string()}, "", out_file());
    }
    std::optional<Timing> vdirsyncer(const std::string& config, const std::string& command = "sync") const
    {
        return timed_run({"vdirsyncer", "--config", config, command}, home(), out_file());
    }

    // The phone's 500 cards, up to the server.
    bool load_the_server()
    {
        fs::create_directories(home());
        entries_ = varied_entries(BENCH_RECORDS);
        SyncedVdir phone(work_.path(), "phone", server_);
        // n counts from 1 for the card names, while entries_ is indexed from 0: phone-1 is made
        // from entries_[0].
        for (int n = 1; n <= BENCH_RECORDS; ++n)
            phone.write_card("phone-" + std::to_string(n) + ".vcf",
                             phone_card(n, entries_[static_cast<std::size_t>(n - 1)]));
        std::fprintf(stderr, "uploading %d cards\n", BENCH_RECORDS);
        // vdirsyncer refuses to sync a pair that has not been discovered, so discover comes first
        // here and wherever a new configuration is used.
        return vdirsyncer(phone.config_file(), "discover") && vdirsyncer(phone.config_file());
    }

    // vdirsyncer's first sync of the 500 into an empty vdir, and qlkp-sync's
    // first run over them into an empty phone book, in turn.
    bool first_runs()
    {
        for (int run = 1; run <= runs_; ++run) {
            std::fprintf(stderr, "first runs, %d of %d\n", run, runs_);
            // A new name at each run gives an empty vdir that has never been synced, so each run
            // fetches all the cards again.
            const SyncedVdir fresh(work_.path(), "first-" + std::to_string(run), server_);
            if (!vdirsyncer(fresh.config_file(), "discover")) return false;
            add(figures_["vdirsyncer.first"], vdirsyncer(fresh.config_file()));
            // The timing is already filed, but a sync that failed or brought too few cards is
            // caught here and ends the bench.
            if (fresh.cards().size() != static_cast<std::size_t>(BENCH_RECORDS))
                return failed("vdirsyncer's first sync");

            // qlkp-sync gets its own copy and a book name not used before, so that it too starts
            // with no trace of an earlier run.
            const fs::path foreign = work_.path() / ("foreign-" + std::to_string(run));
            copy_cards(fresh.path(), foreign);
            const std::string book = work_.file("first-" + std::to_string(run) + ".DAT");
            const auto timing = qlkp_sync(book, foreign);
            // The 500 is written out in the text, so it must change together with BENCH_RECORDS.
            if (!timing || !timing->out.starts_with("0 from the phone book, 500 from "))
                return failed("qlkp-sync's first run");
            add(figures_["qlkp.first"], timing);
            fs::remove_all(foreign);
            fs::remove_all(fresh.path());
        }
        return true;
    }

    // The phone book and the vdir in step, then runs with nothing to do and
    // with one change, each followed by vdirsyncer's run of the same kind.
    bool keep_in_step()
    {
        const SyncedVdir vdir(work_.path(), "vdir", server_);
        const std::string book = work_.file("QLKP10.DAT");
        // The first sync fills the vdir from the server, qlkp-sync fills the book from the vdir,
        // and the second sync carries back whatever qlkp-sync altered there. Without it the first
        // idle run could find work left to do.
        if (!vdirsyncer(vdir.config_file(), "discover") || !vdirsyncer(vdir.config_file()) ||
            !qlkp_sync(book, vdir.path()) || !vdirsyncer(vdir.config_file()))
            return failed("the first sync");
        vdir_cards_ = vdir.path();
        for (int run = 1; run <= runs_; ++run) {
            std::fprintf(stderr, "runs in step, %d of %d\n", run, runs_);
            const auto idle = qlkp_sync(book, vdir.path());
            // The output is checked before the time is filed, so a run that did move cards is
            // never counted as idle.
            if (!idle || !idle->out.starts_with("0 from the phone book, 0 from ")) return failed("qlkp-sync in step");
            add(figures_["qlkp.idle"], idle);
            add(figures_["vdirsyncer.idle"], vdirsyncer(vdir.config_file()));
            add(figures_["vdirsyncer.start"], timed_run({"vdirsyncer", "--version"}, home(), out_file()));

            // The change comes after the idle runs and is uploaded before the round ends, so the
            // next round starts in step again.
            change_one_record(book, run);
            const auto one = qlkp_sync(book, vdir.path());
            if (!one || !one->out.starts_with("1 from the phone book, 0 from "))
                return failed("qlkp-sync of one change");
            add(figures_["qlkp.one"], one);
            const auto uploaded = vdirsyncer(vdir.config_file());
            // A good exit status alone would also come from a sync that found nothing to do; the
            // message shows that a card was really updated.
            if (!uploaded || uploaded->out.find("Copying (updating) item") == std::string::npos)
                return failed("vdirsyncer's upload of one change");
            add(figures_["vdirsyncer.one"], uploaded);
        }
        return true;
    }

    // Record 1's phone, a different number at each run.
    static void change_one_record(const std::string& book, int run)
    {
        std::string bytes = testing::read_bytes(book);
        // Run 3 gives "555 1003", padded to 25 bytes. As the number differs from the last run's,
        // there is a change to find each time.
        const std::string phone = testing::padded("555 " + std::to_string(1000 + run), 25);
        // The phone is the last 25 bytes of the slot, 40 + 25 = 65, here bytes 105 to 129 of the
        // file. Replacing it with the same length leaves the later records where they are.
        bytes.replace(SLOT + 40, 25, phone);
        testing::write_bytes(book, bytes);
    }

    // vdirsyncer between two filesystem storages holding the same 500 cards:
    // its own work, with no server and no network in it.
    bool filesystem_runs()
    {
        const fs::path a = work_.path() / "fs-a";
        // Storage a is copied once and keeps its changes from run to run; b, the configuration and
        // the status are new each time, so the first sync copies all the cards.
        copy_cards(vdir_cards_, a);
        for (int run = 1; run <= runs_; ++run) {
            std::fprintf(stderr, "filesystem runs, %d of %d\n", run, runs_);
            const std::string name = "fs-" + std::to_string(run);
            const fs::path b = work_.path() / (name + "-b");
            fs::create_directories(b);
            const std::string config = work_.file(name + ".conf");
            testing::write_bytes(config, filesystem_pair(a, b, work_.path() / (name + ".status")));
            if (!vdirsyncer(config, "discover")) return false;
            add(figures_["fs.first"], vdirsyncer(config));
            // The same command again: the sync just before has made both sides equal, so this one
            // finds nothing to do.
            add(figures_["fs.idle"], vdirsyncer(config));
            // Whichever card the directory lists first will do; it need not be the same one at
            // each run.
            const fs::path changed = fs::directory_iterator(a)->path();
            std::string card = testing::read_bytes(changed.string());
            // The note goes in just before the closing line, so it stays inside the card. Its run
            // number makes the text new even when the same card is picked again.
            card.insert(card.find("END:VCARD"), "NOTE:run " + std::to_string(run) + "\r\n");
            // A new file, as qlkp-sync and vdirsyncer write one.
            testing::write_bytes(changed.string() + ".new", card);
            // The temporary file lies in the same directory, so the rename replaces the card in
            // one step. It must come before the sync, which would otherwise find the old card.
            fs::rename(changed.string() + ".new", changed);
            add(figures_["fs.one"], vdirsyncer(config));
            fs::remove_all(b);
        }
        return true;
    }

    // A vdir of 5,000 cards beside a full phone book (500 in step, the rest
    // left out for want of room), run after run; then the same vdir with one
    // huge card of short lines added, just under what a card may be, and
    // with one far larger, which is left out unread.
    bool large_vdirs()
    {
        const fs::path dir = work_.path() / "large";
        copy_cards(vdir_cards_, dir);
        for (int n = BENCH_RECORDS + 1; n <= LARGE_CARDS; ++n) {
            const Entry entry{"Extra" + std::to_string(n), "Card", "555 " + std::to_string(n)};
            testing::write_bytes((dir / ("extra-" + std::to_string(n) + ".vcf")).string(), phone_card(n, entry));
        }
        const std::string book = work_.file("large.DAT");
        fs::copy_file(work_.file("QLKP10.DAT"), book);
        fs::copy_file(vdir_cards_ / ".qlkp-sync-state", dir / ".qlkp-sync-state");
        if (!qlkp_sync(book, dir)) return failed("qlkp-sync over 5,000 cards");
        for (int run = 1; run <= runs_; ++run) {
            std::fprintf(stderr, "5,000 cards, %d of %d\n", run, runs_);
            add(figures_["large.idle"], qlkp_sync(book, dir));
        }
        for (const char* name : {"huge.photo", "huge.lines"}) {
            const std::string file = (dir / "huge.vcf").string();
            write_huge_card(file, std::string_view(name) == "huge.photo");
            for (int run = 1; run <= runs_; ++run) {
                std::fprintf(stderr, "%s, %d of %d\n", name, run, runs_);
                add(figures_[name], qlkp_sync(book, dir));
            }
            fs::remove(file);
        }
        return true;
    }

    // A huge card written line by line, so that this process never holds
    // it (a child's peak memory counts what its parent held when it was
    // started): a photo of about 4 MB folded as a phone folds it, or 24 MB
    // of short NOTE lines.
    static void write_huge_card(const std::string& path, bool photo)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:huge\r\nN:Huge;Card;;;\r\nFN:Card Huge\r\nTEL:555 0001\r\n";
        const std::string line = photo ? std::string(74, 'A') + "\r\n " : std::string("NOTE:x\r\n");
        const std::size_t size = photo ? HUGE_CARD_BYTES : HUGER_CARD_BYTES;
        if (photo) out << "PHOTO;ENCODING=b;TYPE=JPEG:";
        for (std::size_t written = 0; written < size; written += line.size()) out << line;
        if (photo) out << "A\r\n";
        out << "END:VCARD\r\n";
    }

    void print_large_table()
    {
        std::printf("\n| Figure, qlkp-sync alone | ms | its CPU, ms | peak memory, MB |\n|---|---|---|---|\n");
        const std::pair<const char*, const char*> rows[] = {
            {"large.idle", "5,000 cards, 500 in step, nothing to do"},
            {"huge.photo", "the same and a card of a 4 MB photo, taken in"},
            {"huge.lines", "the same and a card of 24 MB of short lines (left out unread)"},
        };
        for (const auto& [key, what] : rows) {
            const Figure& figure = figures_[key];
            std::printf("| %s | %s | %s | %s |\n", what, shown(figure.wall).c_str(), shown(figure.cpu).c_str(),
                        shown(figure.memory).c_str());
        }
    }

    bool failed(const std::string& what) const
    {
        // All the runs share one output file, so this shows the latest one and must be called
        // before another program is started. It returns false so that a stage can return the call
        // itself.
        std::fprintf(stderr, "%s did not do what it should:\n%s\n", what.c_str(),
                     testing::read_bytes(out_file()).c_str());
        return false;
    }

    static std::string shown(const Series& series)
    {
        // The median and the extremes need at least one value. With 10, 12 and 17 the text is
        // "12.0 [10.0, 17.0]".
        if (series.empty()) return "missing";
        char text[80];
        std::snprintf(text, sizeof text, "%.1f [%.1f, %.1f]", series.median(), series.min(), series.max());
        return text;
    }

    void print_row(const std::string& what, const std::string& ours, const std::string& theirs,
                   const std::string& their_name, bool target)
    {
        // Indexing creates an empty figure for a key never filed, which then prints as missing;
        // this is why the method is not const. The first reference stays valid when the second
        // lookup inserts, as map nodes do not move.
        const Figure& mine = figures_[ours];
        const Figure& other = figures_[theirs];
        std::string ratio, met;
        if (!mine.wall.empty() && !other.wall.empty()) {
            char text[32];
            const double value = mine.wall.median() / other.wall.median();
            std::snprintf(text, sizeof text, "%.3f", value);
            ratio = text;
            // The unrounded ratio is judged, so 0.1004 prints as 0.100 and still gets "no". Rows
            // without a target leave the column blank.
            met = target ? (value <= 0.1 ? "yes" : "no") : "";
        }
        std::printf("| %s | %s | %s | %s %s | %s | %s | %s | %s |\n", what.c_str(), shown(mine.wall).c_str(),
                    shown(mine.cpu).c_str(), their_name.c_str(), shown(other.wall).c_str(), shown(other.cpu).c_str(),
                    ratio.c_str(), target ? "<= 0.1" : "", met.c_str());
    }

    void print_table()
    {
        std::printf("| Figure, 500 contacts | qlkp-sync, ms | its CPU, ms | compared with, ms | its CPU, ms | ratio "
                    "| target | met |\n|---|---|---|---|---|---|---|---|\n");
        print_row("Nothing to do", "qlkp.idle", "vdirsyncer.idle", "vdirsyncer sync with the server", true);
        print_row("One change (a record changed, its card rewritten)", "qlkp.one", "vdirsyncer.one",
                  "vdirsyncer sync uploading it", true);
        print_row("First run over 500 cards of a phone", "qlkp.first", "vdirsyncer.first",
                  "vdirsyncer's first sync of them", true);
        // From here on the same qlkp-sync figures are set beside other partners for information
        // only, so no target is judged.
        print_row("Nothing to do", "qlkp.idle", "fs.idle", "vdirsyncer sync, two filesystem storages", false);
        print_row("One change", "qlkp.one", "fs.one", "vdirsyncer sync, two filesystem storages, one card", false);
        print_row("First run over 500 cards", "qlkp.first", "fs.first",
                  "vdirsyncer's first sync, two filesystem storages", false);
        print_row("Nothing to do", "qlkp.idle", "vdirsyncer.start", "vdirsyncer --version (its start alone)", false);
        const Machine machine = this_machine();
        std::printf("\nRuns: %d of each, median [min, max]; the ratio is of the medians of the times from start to "
                    "exit.\nMachine: %d processors, %s; %s; %s.\n",
                    runs_, machine.processors, machine.cpu_model.c_str(), machine.kernel.c_str(),
                    machine.compiler.c_str());
    }

    std::string build_;
    int runs_;
    // Must stay declared before server_, which is built from its path: members are constructed in
    // the order of declaration.
    testing::TempDir work_;
    ContactsServer server_;
    std::vector<Entry> entries_;
    // Empty until keep_in_step has made its first sync; filesystem_runs reads it afterwards.
    fs::path vdir_cards_;
    std::map<std::string, Figure> figures_;
};

}  // namespace

int run(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sync_bench BUILD_DIR [RUNS]\n");
        return 2;
    }
    // Text that is no number parses as 0, and 0 or less falls back to the default below: "abc" and
    // "-3" both give 11 runs.
    const int runs = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : DEFAULT_RUNS;
    SyncBench bench(fs::absolute(argv[1]).string(), runs > 0 ? runs : DEFAULT_RUNS);
    return bench.run();
}

}  // namespace qlkp::bench

int main(int argc, char** argv) { return qlkp::bench::run(argc, argv); }
