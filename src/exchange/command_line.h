// The command lines of qlkp-export, qlkp-import and qlkp-sync, by the GNU
// conventions.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// Which side wins where both changed: none lists the conflict instead.
enum class Preference { NONE, PHONE_BOOK, VDIR };

struct SyncOptions {
    std::string file;
    bool dry_run = false;
    Preference preference = Preference::NONE;
    bool truncate = false;
    bool transliterate = false;
    std::string dir;
};

// The program ends at once: --help and --version (status 0, text for
// standard output), or a usage error (status 2, text for standard error).
struct CommandLineExit {
    int status;
    std::string text;
};

// phone_book_path: the phone book used without --file, for the help text.
std::variant<ExportOptions, CommandLineExit> parse_export_command_line(int argc, char** argv,
                                                                       const std::string& phone_book_path);
std::variant<ImportOptions, CommandLineExit> parse_import_command_line(int argc, char** argv,
                                                                       const std::string& phone_book_path);

std::variant<SyncOptions, CommandLineExit> parse_sync_command_line(int argc, char** argv,
                                                                   const std::string& phone_book_path);

}  // namespace qlkp::exchange
