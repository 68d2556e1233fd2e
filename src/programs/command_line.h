// The command lines of qlkp-export, qlkp-import and qlkp-sync, by the GNU
// conventions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sync/sync_options.h"

namespace qlkp::exchange {

enum class Format { VCARD, CSV, TEXT, TSV };

struct ExportOptions {
    std::string file;  // empty: the phone book qlkp opens
    Format format = Format::VCARD;
    std::optional<std::string> match;
    std::optional<std::string> find;  // in any name or the phone, in any case
    std::string output;               // empty: standard output
    std::string vdir;
};

struct ImportOptions {
    std::string file;
    std::optional<Format> format;  // none: told from each input's content
    bool dry_run = false;
    bool truncate = false;
    bool transliterate = false;
    bool skip = false;  // add what fits, list what does not
    std::vector<std::string> inputs;
};

// The program ends at once: --help and --version (status 0, text for
// standard output), or a usage error (status 2, text for standard error).
struct CommandLineExit {
    int status;
    std::string text;
};

// What an option does beyond setting a field: --help and --version end
// the program once the command line is read, or at once.
enum class OptionAction : unsigned char { SET, HELP, VERSION };

// One option of a program, as data: its long name, what it does to the
// program's options, its letter ('\0' for none) and whether it takes a
// value. set gives the problem with a refused value, worded for the user.
template <typename Options>
struct OptionRule {
    const char* name = nullptr;
    std::optional<std::string> (*set)(Options& options, const char* value) = nullptr;
    char letter = '\0';
    bool takes_value = false;
    OptionAction action = OptionAction::SET;
};

// A program's command line: its options, its help text, and what it takes
// from the words after the options (a problem with them, worded, if any).
template <typename Options>
struct CommandLine {
    const char* program;
    const char* help;
    std::span<const OptionRule<Options>> rules;
    std::optional<std::string> (*take_operands)(Options& options, std::span<char* const> operands);
};

extern const CommandLine<ExportOptions> EXPORT_COMMAND_LINE;
extern const CommandLine<ImportOptions> IMPORT_COMMAND_LINE;
extern const CommandLine<SyncOptions> SYNC_COMMAND_LINE;

// The options of a program's command line, by the GNU conventions.
// phone_book_path: the phone book used without --file, for the help text.
template <typename Options>
std::variant<Options, CommandLineExit> parse_command_line(const CommandLine<Options>& command_line, int argc,
                                                          char** argv, const std::string& phone_book_path);

inline std::variant<ExportOptions, CommandLineExit> parse_export_command_line(int argc, char** argv,
                                                                              const std::string& phone_book_path)
{
    return parse_command_line(EXPORT_COMMAND_LINE, argc, argv, phone_book_path);
}
inline std::variant<ImportOptions, CommandLineExit> parse_import_command_line(int argc, char** argv,
                                                                              const std::string& phone_book_path)
{
    return parse_command_line(IMPORT_COMMAND_LINE, argc, argv, phone_book_path);
}
inline std::variant<SyncOptions, CommandLineExit> parse_sync_command_line(int argc, char** argv,
                                                                          const std::string& phone_book_path)
{
    return parse_command_line(SYNC_COMMAND_LINE, argc, argv, phone_book_path);
}

}  // namespace qlkp::exchange
