// What the exchange programs' mains share that depends on the build and the
// process: the usual phone book and the signals.
#include "programs/program_start.h"

#include <csignal>

namespace qlkp::exchange {

phonebook::PhoneBookChoice usual_phone_book(int argc, char** argv)
{
    return phonebook::choose_default_phone_book(argc >= 1 ? argv[0] : nullptr, QLKP_INSTALLED_BINDIR);
}

void set_program_signals() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qlkp::exchange
