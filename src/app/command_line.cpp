// Reading the options with getopt_long, and the texts they show.
#include "app/command_line.h"

#include <getopt.h>

#include <vector>

#include "phonebook/option_word.h"
#include "phonebook/record_layout.h"

namespace qlkp::app {

namespace {

constexpr const char* PROGRAM_NAME = "qlkp";
constexpr const char* HELP_HINT = " (qlkp --help lists the options)";

// The table must end with the all-zero entry, which is how getopt_long finds its end. The code 'V'
// is missing from SHORT_OPTIONS, so --version has a long form only and -V is refused as unknown.
constexpr option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"file", required_argument, nullptr, 'f'},
    {nullptr, 0, nullptr, 0},
};

// ":" first: a missing argument is told apart from an unknown option.
constexpr const char* SHORT_OPTIONS = ":hf:";

// Builds the whole line, program name and hint included, because the caller prints the reason as
// it stands.
Failure refuse(const std::string& what) { return failure(std::string(PROGRAM_NAME) + ": " + what + HELP_HINT); }

}  // namespace

// Walks the options once and stops at the first one it refuses, so nothing read before it reaches
// the caller.
Result<CommandLine> read_command_line(int argc, const char* const* argv)
{
    // This also covers an argc of 0, where there is not even an argument zero to skip.
    if (argc < 2) return CommandLine{};
    // getopt_long may permute its vector; it gets a copy, and optind = 0
    // starts it afresh for each call.
    std::vector<char*> arguments;
    arguments.reserve(static_cast<std::size_t>(argc) + 1);
    // A null entry becomes an empty word, which getopt_long passes over as a non-option. The cast
    // is sound since only the pointers are reordered, not the characters they point to.
    for (int i = 0; i < argc; ++i) arguments.push_back(const_cast<char*>(argv[i] == nullptr ? "" : argv[i]));
    arguments.push_back(nullptr);
    // Keeps getopt_long from printing messages of its own; the refusals below are the only ones.
    opterr = 0;
    optind = 0;

    CommandLine line;
    for (;;) {
        const int got = ::getopt_long(argc, arguments.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (got == -1) break;
        const char* word = arguments[static_cast<std::size_t>(optind > 0 ? optind - 1 : 0)];
        switch (got) {
        // Help wins over version in either order: it overwrites an earlier --version, and a later
        // --version leaves it alone. Reading goes on, so a bad option after --help is still
        // refused.
        case 'h': line.request = Request::SHOW_HELP; break;
        case 'V':
            if (line.request != Request::SHOW_HELP) line.request = Request::SHOW_VERSION;
            break;
        case 'f':
            // An empty name, as in --file= with nothing after it, has to be refused here: an empty
            // phone_book means that no file was asked for, and the default would be opened
            // instead. When --file is repeated, the last name counts.
            if (*optarg == '\0') return refuse("the option --file needs a file name");
            line.phone_book = optarg;
            break;
        case ':': return refuse("the option " + phonebook::option_as_written(optopt, word) + " needs a file name");
        default: return refuse("unknown option " + phonebook::option_as_written(optopt, word));
        }
    }
    return line;
}

std::string help_text(const std::string& program_name, const std::string& phone_book_path)
{
    // The entry limit is taken from the record layout, so it follows that constant; the keys are
    // plain text and must be kept in step with the screens by hand.
    return "Usage: " + program_name +
           " [-f FILE | --file=FILE]\n"
           "A full-screen phone book of up to " +
           std::to_string(phonebook::MAX_RECORD_NUMBER) +
           " entries for an 80x25 terminal.\n"
           "\n"
           "Options:\n"
           "  -f, --file=FILE  open this phone book instead (created when missing)\n"
           "  -h, --help       show this help and exit\n"
           "      --version    show the version and exit\n"
           "\n"
           "Keys:\n"
           "  1, 2, 3                at the menu: write, read, search the phone book\n"
           "  ESC                    back; at the menu, leave the program\n"
           "  0-9, Backspace, Enter  record number prompt: type, clear, accept\n"
           "  Enter, Down (Ctrl+N)   entry form: next field\n"
           "  Up (Ctrl+P)            entry form: previous field; browse: bar up\n"
           "  Down (Ctrl+N)          browse: bar down\n"
           "  PageUp, PageDown       browse: previous, next page (Ctrl+U, Ctrl+D)\n"
           "  Shift+Tab (Ctrl+W)     entry form: clear the field\n"
           "  F1 (Ctrl+S)            entry form: save the entry\n"
           "  Ctrl+F10 (Ctrl+O)      entry form: open a command shell; EXIT comes back\n"
           "  Y, N                   search: search on, or stop\n"
           "\n"
           "Phone book: " +
           phone_book_path + "\n";
}

std::string version_text() { return std::string(PROGRAM_NAME) + " " + QLKP_VERSION + "\n"; }

}  // namespace qlkp::app
