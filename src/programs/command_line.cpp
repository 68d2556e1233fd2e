// Options of the exchange programs: one table a program, read with
// getopt_long by one parser.
#include "programs/command_line.h"

#include <getopt.h>

#include <algorithm>

#include "charset/visible_text.h"
#include "phonebook/option_word.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::exchange {

namespace {

// Turns the argument list of each of three programs into a filled options struct, or into an exit
// status with the text to print. Each program is described by data: a help text, a table of option
// rules, and a function for the words left after the options. One parser builds getopt_long's
// tables from the rules, maps each value it returns back to a rule, and lets that rule's setter
// store or refuse the argument. Checks that involve several options wait for the last step, when
// all options are known. Parsing uses getopt's global variables, so two parses must not run at the
// same time.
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

// Nothing ties this text to IMPORT_OPTIONS: an option added, renamed or removed there has to be
// changed here by hand. The same holds for the other two programs.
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

// The getopt value of an option without a letter: this plus its row.
constexpr int FIRST_LONG_ONLY = 256;

// The message may quote words from the command line, so it passes through visible_text before it
// is shown; the program name and the hint are fixed text and do not.
CommandLineExit usage_error(const char* program, const std::string& message)
{
    return {2, std::string(program) + ": " + charset::visible_text(message) + " (" + program +
                   " --help lists the options)\n"};
}

// The path depends on the run, so it is added below the fixed text here. It may come from --file,
// hence visible_text.
CommandLineExit help(const char* text, const std::string& phone_book_path)
{
    return {0, std::string(text) + "\nPhone book: " + charset::visible_text(phone_book_path) + "\n"};
}

// The phone book a run would open: the one --file names, or the usual one.
std::string phone_book_named(const std::string& file, const std::string& usual_path)
{
    // Empty can only mean that --file was not given, as set_file refuses an empty name.
    return file.empty() ? usual_path : phonebook::absolute_path_of(file);
}

CommandLineExit version(const char* program) { return {0, std::string(program) + " " + QLKP_VERSION + "\n"}; }

// text_allowed: the formats that are only written (text, tsv) count too.
std::optional<Format> format_named(const std::string& name, bool text_allowed)
{
    // Names must match exactly, in lower case: "CSV" gives nullopt, and the calling setter words
    // the error.
    if (name == "vcard") return Format::VCARD;
    if (name == "csv") return Format::CSV;
    // With text_allowed false, "text" falls through to nullopt, so an import reports it just like
    // a name that does not exist.
    if (name == "text" && text_allowed) return Format::TEXT;
    if (name == "tsv" && text_allowed) return Format::TSV;
    return std::nullopt;
}

// Messages about unknown options come from here, not from getopt.
void start_parsing()
{
    // Zero, rather than the usual 1, makes the GNU getopt start afresh, dropping its place inside
    // a word and its record of moved operands, so that a second parse in one process works.
    optind = 0;
    opterr = 0;
}

// The option as the user wrote it: "--name" without its value, or "-c".
std::string offending_option(char** argv)
{
    // After a long option fails, optind is already past its word, so the word is one place back.
    // The test for 0 keeps the index from falling below argv[0].
    return phonebook::option_as_written(optopt, argv[optind > 0 ? optind - 1 : 0]);
}

// What every program shares: the phone book, the flags, help and version.

template <typename Options>
std::optional<std::string> set_file(Options& options, const char* value)
{
    // An empty file field stands for the usual phone book, so accepting "--file=" would silently
    // open that one instead of reporting the mistake.
    if (*value == '\0') return "the option --file needs a file name";
    options.file = value;
    return std::nullopt;
}

// The member pointer is a template argument, so each flag gets a plain function of its own that
// fits OptionRule's set pointer. The value is ignored because optarg is null for an option without
// one.
template <typename Options, bool Options::*Flag>
std::optional<std::string> set_flag(Options& options, const char* /*value*/)
{
    options.*Flag = true;
    return std::nullopt;
}

// An empty value leaves the field as if the option had not been given: "--output=" still means
// standard output. When an option is repeated, the last value stays.
template <typename Options, std::string Options::*Text>
std::optional<std::string> set_text(Options& options, const char* value)
{
    options.*Text = value;
    return std::nullopt;
}

// Unlike set_text, this keeps an empty value apart from a missing option: "--match=" stores an
// empty string, while no --match leaves nullopt.
template <typename Options, std::optional<std::string> Options::*Text>
std::optional<std::string> set_optional_text(Options& options, const char* value)
{
    options.*Text = value;
    return std::nullopt;
}

// The shared rules are variable templates because a setter takes its program's own options type.
// Using one requires the matching field in that type, here file, or the table does not compile.
template <typename Options>
constexpr OptionRule<Options> FILE_OPTION{"file", set_file<Options>, 'f', true};
template <typename Options>
constexpr OptionRule<Options> DRY_RUN_OPTION{"dry-run", set_flag<Options, &Options::dry_run>, 'n', false};
template <typename Options>
constexpr OptionRule<Options> TRUNCATE_OPTION{"truncate", set_flag<Options, &Options::truncate>, '\0', false};
template <typename Options>
constexpr OptionRule<Options> TRANSLITERATE_OPTION{"transliterate", set_flag<Options, &Options::transliterate>, '\0',
                                                   false};
// The null setter is never called: the parser looks at action first and calls set only for SET.
template <typename Options>
constexpr OptionRule<Options> HELP_OPTION{"help", nullptr, 'h', false, OptionAction::HELP};
template <typename Options>
constexpr OptionRule<Options> VERSION_OPTION{"version", nullptr, '\0', false, OptionAction::VERSION};

// qlkp-export.

std::optional<std::string> set_export_format(ExportOptions& options, const char* value)
{
    const auto format = format_named(value, true);
    if (!format) return "unknown format '" + std::string(value) + "' (vcard, csv, text or tsv)";
    // Reached only with a known name, so a refused value leaves the format as it was.
    options.format = *format;
    return std::nullopt;
}

// Besides refusing operands, this is where options are checked against each other. It runs after
// the last option, so "--format=csv --vdir=cards" and the reverse order are refused alike.
std::optional<std::string> take_no_operands(ExportOptions& options, std::span<char* const> operands)
{
    if (!operands.empty()) return "unexpected argument '" + std::string(operands.front()) + "'";
    if (!options.vdir.empty() && !options.output.empty()) return "--vdir and --output cannot be given together";
    // The default format is VCARD, so --vdir alone passes, as does an explicit --format=vcard.
    if (!options.vdir.empty() && options.format != Format::VCARD) return "--vdir writes vCard files only";
    return std::nullopt;
}

// Options without a letter are known by their row: format is row 1 and gets 257, vdir is row 5 and
// gets 261. Rows may be moved freely, since the getopt table and the lookup both count in this
// same array.
constexpr OptionRule<ExportOptions> EXPORT_OPTIONS[] = {
    FILE_OPTION<ExportOptions>,
    {"format", set_export_format, '\0', true},
    {"match", set_optional_text<ExportOptions, &ExportOptions::match>, '\0', true},
    {"find", set_optional_text<ExportOptions, &ExportOptions::find>, '\0', true},
    {"output", set_text<ExportOptions, &ExportOptions::output>, 'o', true},
    {"vdir", set_text<ExportOptions, &ExportOptions::vdir>, '\0', true},
    HELP_OPTION<ExportOptions>,
    VERSION_OPTION<ExportOptions>,
};

// qlkp-import.

std::optional<std::string> set_import_format(ImportOptions& options, const char* value)
{
    const auto format = format_named(value, false);
    if (!format) return "unknown format '" + std::string(value) + "' (vcard or csv)";
    options.format = *format;
    return std::nullopt;
}

std::optional<std::string> take_inputs(ImportOptions& options, std::span<char* const> operands)
{
    // The words are kept in the order given. A lone "-" arrives here too, because getopt treats it
    // as an operand and not as an option.
    options.inputs.assign(operands.begin(), operands.end());
    if (options.inputs.empty()) return "no INPUT given (- reads standard input)";
    return std::nullopt;
}

constexpr OptionRule<ImportOptions> IMPORT_OPTIONS[] = {
    FILE_OPTION<ImportOptions>,
    {"format", set_import_format, '\0', true},  // none: told from each input
    DRY_RUN_OPTION<ImportOptions>,
    TRUNCATE_OPTION<ImportOptions>,
    TRANSLITERATE_OPTION<ImportOptions>,
    {"skip", set_flag<ImportOptions, &ImportOptions::skip>, '\0', false},  // add what fits
    HELP_OPTION<ImportOptions>,
    VERSION_OPTION<ImportOptions>,
};

// qlkp-sync.

std::optional<std::string> set_preference(SyncOptions& options, const char* value)
{
    // The copy makes the comparisons below compare characters; on the bare pointer, == would
    // compare addresses.
    const std::string side = value;
    if (side == "phonebook")
        options.preference = Preference::PHONE_BOOK;
    else if (side == "vdir")
        options.preference = Preference::VDIR;
    else
        return "unknown side '" + side + "' for --prefer (phonebook or vdir)";
    return std::nullopt;
}

// Exactly one operand is accepted. With two or more, the message names the second, the first one
// too many.
std::optional<std::string> take_dir(SyncOptions& options, std::span<char* const> operands)
{
    if (operands.empty()) return "no DIR given";
    if (operands.size() > 1) return "unexpected argument '" + std::string(operands[1]) + "'";
    options.dir = operands.front();
    // A quoted empty argument still counts as one operand, so the size checks above let it
    // through.
    if (options.dir.empty()) return "DIR is empty";
    return std::nullopt;
}

constexpr OptionRule<SyncOptions> SYNC_OPTIONS[] = {
    FILE_OPTION<SyncOptions>,
    DRY_RUN_OPTION<SyncOptions>,
    {"prefer", set_preference, '\0', true},  // none: a conflict is listed
    TRUNCATE_OPTION<SyncOptions>,
    TRANSLITERATE_OPTION<SyncOptions>,
    HELP_OPTION<SyncOptions>,
    VERSION_OPTION<SyncOptions>,
};

// The table as getopt_long reads it: the long options, and the letters
// (":" first, so that a missing value is told from an unknown option).
template <typename Options>
struct GetoptTable {
    // The entries borrow their names from the rules, and getopt_long reads this array on each
    // call, so rules and table must both outlive the parse loop.
    std::vector<option> long_options;
    std::string letters = ":";

    explicit GetoptTable(std::span<const OptionRule<Options>> rules)
    {
        for (std::size_t row = 0; row < rules.size(); ++row) {
            const OptionRule<Options>& rule = rules[row];
            // Letters fit in a char, so values from 256 up cannot clash with them: "file" gets
            // 'f', which is 102, while "version" in row 7 of the export table gets 263.
            const int value = rule.letter != '\0' ? rule.letter : FIRST_LONG_ONLY + static_cast<int>(row);
            // The null flag pointer makes getopt_long return value itself; with a pointer there it
            // would store the value and return 0.
            long_options.push_back({rule.name, rule.takes_value ? required_argument : no_argument, nullptr, value});
            if (rule.letter == '\0') continue;
            letters += rule.letter;
            // A colon after a letter tells getopt that it takes a value. The export table gives
            // ":f:o:h": f and o need one, h does not.
            if (rule.takes_value) letters += ':';
        }
        // getopt_long is given no length and stops at this all-zero row; without it, the search
        // would run past the end of the array.
        long_options.push_back({nullptr, 0, nullptr, 0});
    }
};

// The row getopt_long's value stands for; none for an unknown option.
template <typename Options>
const OptionRule<Options>* rule_for(std::span<const OptionRule<Options>> rules, int value)
{
    // The reverse of the numbering in GetoptTable: 261 gives row 5. Both must be built from the
    // same rules, or a value would pick another option's row.
    if (value >= FIRST_LONG_ONLY) {
        const auto row = static_cast<std::size_t>(value - FIRST_LONG_ONLY);
        return row < rules.size() ? &rules[row] : nullptr;
    }
    const auto found = std::find_if(rules.begin(), rules.end(),
                                    [value](const OptionRule<Options>& rule) { return rule.letter == value; });
    // Rows without a letter hold '\0', so a value of 0 would match the first of them; it is turned
    // away here. For an unknown option getopt returns '?', which no table uses as a letter, so
    // that ends as null too.
    return found == rules.end() || value == '\0' ? nullptr : &*found;
}

}  // namespace

// The header's extern declarations give these constants external linkage, which a const at
// namespace scope would otherwise lack. Each holds only a view of its rules, whose arrays last as
// long as the program.
const CommandLine<ExportOptions> EXPORT_COMMAND_LINE{"qlkp-export", EXPORT_HELP, EXPORT_OPTIONS, take_no_operands};
const CommandLine<ImportOptions> IMPORT_COMMAND_LINE{"qlkp-import", IMPORT_HELP, IMPORT_OPTIONS, take_inputs};
const CommandLine<SyncOptions> SYNC_COMMAND_LINE{"qlkp-sync", SYNC_HELP, SYNC_OPTIONS, take_dir};

template <typename Options>
std::variant<Options, CommandLineExit> parse_command_line(const CommandLine<Options>& command_line, int argc,
                                                          char** argv, const std::string& phone_book_path)
{
    const char* program = command_line.program;
    const GetoptTable<Options> table(command_line.rules);
    Options options;
    // Help is only noted during the loop, because a --file further on can still change the path it
    // shows.
    bool help_asked = false;
    start_parsing();
    for (int c = 0; (c = getopt_long(argc, argv, table.letters.c_str(), table.long_options.data(), nullptr)) != -1;) {
        // getopt returns ':' for a missing value only because letters begins with a colon. It has
        // to be caught before the lookup, where it would match no rule and be reported as an
        // unknown option.
        if (c == ':') return usage_error(program, "the option " + offending_option(argv) + " needs a value");
        const OptionRule<Options>* rule = rule_for(command_line.rules, c);
        if (rule == nullptr) return usage_error(program, "unknown option " + offending_option(argv));
        switch (rule->action) {
        case OptionAction::HELP: help_asked = true; break;
        // Returns at once, so nothing after --version is looked at; a mistake before it has
        // already ended the parse.
        case OptionAction::VERSION: return version(program);
        case OptionAction::SET:
            // A setter returns nullopt when it accepts the value, so the branch is taken only on a
            // refusal, and the first problem ends the parse.
            if (const auto problem = rule->set(options, optarg)) return usage_error(program, *problem);
            break;
        }
    }
    // Comes before the operand checks, so "qlkp-import --help" works without an INPUT. A bad
    // option anywhere before the end of the options still wins over help, as it returns inside the
    // loop.
    if (help_asked) return help(command_line.help, phone_book_named(options.file, phone_book_path));
    // The GNU getopt_long moves operands behind the options as it goes, so "DIR --dry-run" also
    // leaves DIR here. This reorders the caller's argv, and the span is valid only once the loop
    // has ended.
    const std::span<char* const> operands(argv + optind, argv + argc);
    if (const auto problem = command_line.take_operands(options, operands)) return usage_error(program, *problem);
    return options;
}

// The template's body is in this source file, while the header's inline functions call it from
// elsewhere. These instantiations provide the code to link against; a further options type needs
// its own line.
template std::variant<ExportOptions, CommandLineExit> parse_command_line(const CommandLine<ExportOptions>&, int,
                                                                         char**, const std::string&);
template std::variant<ImportOptions, CommandLineExit> parse_command_line(const CommandLine<ImportOptions>&, int,
                                                                         char**, const std::string&);
template std::variant<SyncOptions, CommandLineExit> parse_command_line(const CommandLine<SyncOptions>&, int, char**,
                                                                       const std::string&);

}  // namespace qlkp::exchange
