// The least a program can do to show the main menu: write its screen as
// fixed xterm bytes in one write and wait for a key, with nothing but libc.
// No locale, no terminal description, no data file: what is left of its
// start-up is the system's (fork, exec, the loader, the pseudo-terminal).
#include <termios.h>
#include <unistd.h>

namespace {

// The menu's texts at their places in their colours: white on blue, the
// title bright white on black, the digits black on cyan, the options bright
// yellow on blue, the footer black on white; the cursor hidden.
constexpr char MENU[] = "\033[?1049h\033[?25l\033[0;37;44m\033[H\033[2J"
                        "\033[2;22H\033[1;97;40m                              "
                        "\033[3;22H Quarrendale-Listkeeper  v1.0 "
                        "\033[4;22H                              "
                        "\033[11;22H\033[0;30;46m 1 \033[1;93;44m - Write to my phone book"
                        "\033[12;22H\033[0;30;46m 2 \033[1;93;44m - Read from my phone book"
                        "\033[13;22H\033[0;30;46m 3 \033[1;93;44m - Search my phone book"
                        "\033[23;25H\033[0;30;47m [ESC] - Exit program ";
constexpr char LEAVE[] = "\033[0m\033[?25h\033[?1049l";

}  // namespace

int main()
{
    struct termios user_mode {};
    if (::tcgetattr(STDIN_FILENO, &user_mode) != 0) return 1;
    struct termios raw = user_mode;
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (::write(STDOUT_FILENO, MENU, sizeof MENU - 1) < 0) return 1;
    char key = 0;
    const bool read_one = ::read(STDIN_FILENO, &key, 1) == 1;
    if (::write(STDOUT_FILENO, LEAVE, sizeof LEAVE - 1) < 0) return 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &user_mode);
    return read_one ? 0 : 1;
}
