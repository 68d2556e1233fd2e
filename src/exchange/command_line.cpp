// Options of the exchange programs, read with getopt_long.
#include "exchange/command_line.h"

#include <getopt.h>

#include "charset/visible_text.h"
#include "phonebook/option_word.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::exchange {

namespace {

// Turns the argv of three programs into either a filled options struct or a CommandLineExit with a
// status and a finished text; nothing here prints. The three parsers share one shape: getopt's
// state is reset, a loop over getopt_long fills the struct or returns at the first bad option, and
// the checks that need the whole line follow the loop. A version request returns from inside the
// loop, while a help request is only noted there and answered before the positional arguments are
// looked at. getopt_long keeps its place in global variables and may reorder argv, so two parsers
// must not run at the same time.
constexpr const char* EXPORT_HELP =
    "Usage: qlkp-export [OPTION]...\n"
    "Write the entries of a phone book as vCard, CSV or plain text.\n"
    "\n"
    "  -f, --file=FILE        the phone book to read (default: the one qlkp opens)\n"
    "      --format=FORMAT    vcard (the default), csv, text or tsv\n"
    "      --match=PREFIX     only entries whose first or last name begins with PREFIX\n"
    "      --find=TEXT        only entries whose names or phone hold TEXT, in any case\n"
    "                         (digits match a phone's digits whatever stands between)\n"
    "  -o, --output=PATH      write to PATH instead of standard output\n"
    "      --vdir=DIR         one vCard file per entry in DIR, named after its UID\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n";

constexpr const char* IMPORT_HELP =
    "Usage: qlkp-import [OPTION]... INPUT...\n"
    "Add the entries of vCard or CSV files after the last record of a phone book.\n"
    "INPUT - is standard input. Nothing is written unless every entry fits,\n"
    "or with --skip only the entries that fit.\n"
    "\n"
    "  -f, --file=FILE        the phone book to add to (default: the one qlkp opens)\n"
    "      --format=FORMAT    vcard or csv (default: told from each input)\n"
    "  -n, --dry-run          show the entries that would be added; write nothing\n"
    "      --truncate         cut fields that are too long instead of refusing\n"
    "      --transliterate    put the nearest character for those code page 437 lacks\n"
    "      --skip             add the entries that fit and list the others\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n";

constexpr const char* SYNC_HELP =
    "Usage: qlkp-sync [OPTION]... DIR\n"
    "Keep a phone book and a vdir (one vCard file per contact, as vdirsyncer keeps\n"
    "it) in step both ways. Conflicts and cards the phone book cannot hold are\n"
    "listed and left as they are.\n"
    "\n"
    "  -f, --file=FILE        the phone book to keep in step (default: the one qlkp opens)\n"
    "  -n, --dry-run          show what would be done to each side; write nothing\n"
    "      --prefer=SIDE      phonebook or vdir: the side that wins a conflict\n"
    "      --truncate         cut fields that are too long instead of leaving the card\n"
    "      --transliterate    put the nearest character for those code page 437 lacks\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n";

// Values for options without a short letter. They start at 256, above every character code, so in
// the switch they cannot collide with letters such as 'f' or with the ':' and '?' that getopt_long
// returns for errors.
enum LongOnly { FORMAT = 256, MATCH, FIND, VDIR, TRUNCATE, TRANSLITERATE, SKIP, VERSION, PREFER };

// The message may quote arguments as the user typed them, so it goes through visible_text; the
// program name is one of the constants below and does not. For qlkp-sync and "no DIR given" the
// text is "qlkp-sync: no DIR given (qlkp-sync --help lists the options)".
CommandLineExit usage_error(const char* program, const std::string& message)
{
    return {2, std::string(program) + ": " + charset::visible_text(message) + " (" + program +
                   " --help lists the options)\n"};
}

// The help constants end in a line end, so the line end put before "Phone book:" leaves one blank
// line between the options and the path.
CommandLineExit help(const char* text, const std::string& phone_book_path)
{
    return {0, std::string(text) + "\nPhone book: " + charset::visible_text(phone_book_path) + "\n"};
}

// The phone book a run would open: the one --file names, or the usual one.
std::string phone_book_named(const std::string& file, const std::string& usual_path)
{
    // An empty name can only mean that --file was absent, since the parsers refuse an empty value.
    // The result is used for the help text alone; the file member of the options keeps the name as
    // it was typed.
    return file.empty() ? usual_path : phonebook::absolute_path_of(file);
}

CommandLineExit version(const char* program) { return {0, std::string(program) + " " + QLKP_VERSION + "\n"}; }

// text_allowed: the formats that are only written (text, tsv) count too.
std::optional<Format> format_named(const std::string& name, bool text_allowed)
{
    // The names are compared exactly, so "CSV" in capitals is an unknown format.
    if (name == "vcard") return Format::VCARD;
    if (name == "csv") return Format::CSV;
    // Without text_allowed this name falls through to nullopt, so the import parser reports it
    // like any other unknown format.
    if (name == "text" && text_allowed) return Format::TEXT;
    if (name == "tsv" && text_allowed) return Format::TSV;
    return std::nullopt;
}

// Messages about unknown options come from here, not from getopt.
void start_parsing()
{
    // Zero rather than one makes GNU getopt start afresh, dropping its hidden position inside a
    // group of short options as well. Without it a second parse in the same process would go on
    // from where the first one ended.
    optind = 0;
    opterr = 0;
}

// The option as the user wrote it: "--name" without its value, or "-c".
std::string offending_option(char** argv)
{
    // After a long option optind has already moved past the element, so the one before it is what
    // the user typed. The test for zero keeps the index from becoming negative.
    return phonebook::option_as_written(optopt, argv[optind > 0 ? optind - 1 : 0]);
}

}  // namespace

std::variant<ExportOptions, CommandLineExit> parse_export_command_line(int argc, char** argv,
                                                                       const std::string& phone_book_path)
{
    // A null third member makes getopt_long return the fourth one, so --file and -f reach the same
    // case. The row of zeros ends the table and must stay last. Unambiguous beginnings of long
    // names are accepted too, so a new name can make a shortened form ambiguous that worked
    // before: --form means --format only while no other name begins that way.
    static constexpr option LONG_OPTIONS[] = {
        {"file", required_argument, nullptr, 'f'},
        {"format", required_argument, nullptr, FORMAT},
        {"match", required_argument, nullptr, MATCH},
        {"find", required_argument, nullptr, FIND},
        {"output", required_argument, nullptr, 'o'},
        {"vdir", required_argument, nullptr, VDIR},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    constexpr const char* PROGRAM = "qlkp-export";
    ExportOptions options;
    bool format_given = false;
    bool help_asked = false;
    start_parsing();
    // The leading colon makes getopt_long return ':' for a missing value instead of '?', which
    // lets the switch tell the two errors apart.
    for (int c = 0; (c = getopt_long(argc, argv, ":f:o:h", LONG_OPTIONS, nullptr)) != -1;) {
        switch (c) {
        case 'f':
            // An empty name would look the same as no --file at all and would silently select the
            // usual phone book.
            if (*optarg == '\0') return usage_error(PROGRAM, "the option --file needs a file name");
            options.file = optarg;
            break;
        case 'o': options.output = optarg; break;
        // Both filters are optionals, so an empty value given by the user stays distinct from a
        // filter that was not given.
        case MATCH: options.match = optarg; break;
        case FIND: options.find = optarg; break;
        case VDIR: options.vdir = optarg; break;
        case FORMAT: {
            const auto format = format_named(optarg, true);
            if (!format)
                return usage_error(PROGRAM, "unknown format '" + std::string(optarg) + "' (vcard, csv, text or tsv)");
            options.format = *format;
            format_given = true;
            break;
        }
        // Only noted, so that a --file further along still shows in the help: "--help --file=x"
        // names x. A bad option after --help therefore still ends in a usage error.
        case 'h': help_asked = true; break;
        // Returns at once, so nothing after --version is examined, though an error before it has
        // already ended the run.
        case VERSION: return version(PROGRAM);
        case ':': return usage_error(PROGRAM, "the option " + offending_option(argv) + " needs a value");
        default: return usage_error(PROGRAM, "unknown option " + offending_option(argv));
        }
    }
    if (help_asked) return help(EXPORT_HELP, phone_book_named(options.file, phone_book_path));
    // getopt_long moves arguments that are not options behind the options, so whatever is left
    // from optind on is surplus here.
    if (optind < argc) return usage_error(PROGRAM, "unexpected argument '" + std::string(argv[optind]) + "'");
    // Checked after the loop, so the order of the two options does not matter.
    if (!options.vdir.empty() && !options.output.empty())
        return usage_error(PROGRAM, "--vdir and --output cannot be given together");
    // "--vdir=d --format=vcard" passes because it asks for what --vdir does anyway; "--vdir=d
    // --format=csv" is refused.
    if (!options.vdir.empty() && format_given && options.format != Format::VCARD)
        return usage_error(PROGRAM, "--vdir writes vCard files only");
    return options;
}

std::variant<ImportOptions, CommandLineExit> parse_import_command_line(int argc, char** argv,
                                                                       const std::string& phone_book_path)
{
    // The dry run has the value 'n', so its long and short spellings share a case. The string of
    // short options in the loop has to list the same letters, with a colon after those that take a
    // value.
    static constexpr option LONG_OPTIONS[] = {
        {"file", required_argument, nullptr, 'f'},
        {"format", required_argument, nullptr, FORMAT},
        {"dry-run", no_argument, nullptr, 'n'},
        {"truncate", no_argument, nullptr, TRUNCATE},
        {"transliterate", no_argument, nullptr, TRANSLITERATE},
        {"skip", no_argument, nullptr, SKIP},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    constexpr const char* PROGRAM = "qlkp-import";
    ImportOptions options;
    bool help_asked = false;
    start_parsing();
    for (int c = 0; (c = getopt_long(argc, argv, ":f:nh", LONG_OPTIONS, nullptr)) != -1;) {
        switch (c) {
        case 'f':
            if (*optarg == '\0') return usage_error(PROGRAM, "the option --file needs a file name");
            options.file = optarg;
            break;
        case 'n': options.dry_run = true; break;
        case TRUNCATE: options.truncate = true; break;
        case TRANSLITERATE: options.transliterate = true; break;
        case SKIP: options.skip = true; break;
        case FORMAT: {
            // False shuts out text and tsv, which can be written but not read back.
            const auto format = format_named(optarg, false);
            if (!format) return usage_error(PROGRAM, "unknown format '" + std::string(optarg) + "' (vcard or csv)");
            // Left unset when the option is absent, so there is no default here as there is for
            // export.
            options.format = *format;
            break;
        }
        case 'h': help_asked = true; break;
        case VERSION: return version(PROGRAM);
        case ':': return usage_error(PROGRAM, "the option " + offending_option(argv) + " needs a value");
        default: return usage_error(PROGRAM, "unknown option " + offending_option(argv));
        }
    }
    // Stands before the check for inputs, so that --help works without naming one.
    if (help_asked) return help(IMPORT_HELP, phone_book_named(options.file, phone_book_path));
    // Inputs keep the order of the command line, and a name given twice is kept twice. A lone "-"
    // is no option to getopt and arrives here like a file name, as does anything after "--".
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    if (options.inputs.empty()) return usage_error(PROGRAM, "no INPUT given (- reads standard input)");
    return options;
}

std::variant<SyncOptions, CommandLineExit> parse_sync_command_line(int argc, char** argv,
                                                                   const std::string& phone_book_path)
{
    // PREFER takes a value and has no short letter, so it appears here but not in the string of
    // short options.
    static constexpr option LONG_OPTIONS[] = {
        {"file", required_argument, nullptr, 'f'},
        {"dry-run", no_argument, nullptr, 'n'},
        {"prefer", required_argument, nullptr, PREFER},
        {"truncate", no_argument, nullptr, TRUNCATE},
        {"transliterate", no_argument, nullptr, TRANSLITERATE},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    constexpr const char* PROGRAM = "qlkp-sync";
    SyncOptions options;
    bool help_asked = false;
    start_parsing();
    for (int c = 0; (c = getopt_long(argc, argv, ":f:nh", LONG_OPTIONS, nullptr)) != -1;) {
        switch (c) {
        case 'f':
            if (*optarg == '\0') return usage_error(PROGRAM, "the option --file needs a file name");
            options.file = optarg;
            break;
        case 'n': options.dry_run = true; break;
        case TRUNCATE: options.truncate = true; break;
        case TRANSLITERATE: options.transliterate = true; break;
        case PREFER: {
            const std::string side = optarg;
            // There is no word for Preference::NONE: it is what remains when --prefer is absent,
            // and "--prefer=none" is an error. If the option is repeated, the last side wins.
            if (side == "phonebook")
                options.preference = Preference::PHONE_BOOK;
            else if (side == "vdir")
                options.preference = Preference::VDIR;
            else
                return usage_error(PROGRAM, "unknown side '" + side + "' for --prefer (phonebook or vdir)");
            break;
        }
        case 'h': help_asked = true; break;
        case VERSION: return version(PROGRAM);
        case ':': return usage_error(PROGRAM, "the option " + offending_option(argv) + " needs a value");
        default: return usage_error(PROGRAM, "unknown option " + offending_option(argv));
        }
    }
    if (help_asked) return help(SYNC_HELP, phone_book_named(options.file, phone_book_path));
    if (optind >= argc) return usage_error(PROGRAM, "no DIR given");
    // Exactly one DIR is taken, and the message names the first one too many: for "qlkp-sync a b
    // c" that is b.
    if (argc - optind > 1) return usage_error(PROGRAM, "unexpected argument '" + std::string(argv[optind + 1]) + "'");
    options.dir = argv[optind];
    // An argument can be present and still empty, as when a shell expands a quoted variable that
    // is not set, so the count alone does not prove that a directory was named.
    if (options.dir.empty()) return usage_error(PROGRAM, "DIR is empty");
    return options;
}

}  // namespace qlkp::exchange
