// A phone book in a fresh directory with a scripted console around it: what
// a screen needs to run in-process.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "phonebook/phone_book_file.h"
#include "screens/screen_context.h"
#include "support/phone_book_fixture.h"
#include "support/scripted_terminal.h"

namespace qlkp::testing {

struct ScreenSession {
    TempDir dir;
    phonebook::PhoneBookFile phone_book;
    ScriptedTerminal terminal;
    console::Console console{terminal};
    screens::WorkingState state;
    screens::ScreenContext context{console, phone_book, state};

    std::string data_file() const { return dir.file(phonebook::DATA_FILE_NAME); }
    std::string file_bytes() const { return read_bytes(data_file()); }

    // Writes the data file and opens it.
    Outcome open_file(const std::string& bytes)
    {
        write_bytes(data_file(), bytes);
        return phone_book.open_phone_book(data_file());
    }
};

}  // namespace qlkp::testing
