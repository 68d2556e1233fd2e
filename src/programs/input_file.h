// An input of qlkp-import read a block at a time: a file the user named
// (a regular file, or a pipe such as a process substitution), or standard
// input for "-".
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "phonebook/file_descriptor.h"
#include "phonebook/system_calls.h"

namespace qlkp::exchange {

class InputFile {
public:
    // The input named by the user: "-" reads in. A directory is refused.
    // A file is opened and read through system.
    static Result<InputFile> open(const std::string& name, std::istream& in, const phonebook::SystemCalls& system);

    // The next block of bytes; empty at the end of the input.
    Result<std::string_view> read_block();

private:
    InputFile(phonebook::FileDescriptor fd, std::istream* in, const phonebook::SystemCalls& system);

    phonebook::FileDescriptor fd_;
    const phonebook::SystemCalls* system_;
    std::istream* in_ = nullptr;  // standard input, when fd_ is not open
    std::unique_ptr<char[]> buffer_;
};

}  // namespace qlkp::exchange
