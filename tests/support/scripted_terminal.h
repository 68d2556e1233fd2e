// A terminal for in-process tests: it plays a script of key codes and keeps
// the screen as it stood at each key wait, so a test can look at any frame.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/key_codes.h"

namespace qlkp::testing {

class ScriptedTerminal : public console::Terminal {
public:
    ScriptedTerminal() = default;
    ScriptedTerminal(std::initializer_list<int> keys) : keys_(keys) {}

    void press(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
    void type(std::string_view text)
    {
        for (const char c : text) keys_.push_back(static_cast<unsigned char>(c));
    }
    // An extended key: 0, then its scan code.
    void press_extended(int scan_code) { press({console::EXTENDED_KEY, scan_code}); }

    // Once the script is played out every read gives ESC, which leads out of
    // every screen, so a short script can never hang a test.
    int read_key(const console::Screen& screen) override
    {
        frames_.push_back(screen);
        if (keys_.empty()) {
            ++reads_past_script_;
            return console::key::ESC;
        }
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }

    Outcome run_command_shell(const console::Screen& screen) override
    {
        shell_screens_.push_back(screen);
        if (!shell_starts_) return failure("no shell could be started");
        return {};
    }

    void set_shell_starts(bool starts) { shell_starts_ = starts; }

    // The screen at each key wait, oldest first.
    const std::vector<console::Screen>& frames() const { return frames_; }
    const console::Screen& frame(std::size_t i) const { return frames_.at(i); }
    const std::vector<console::Screen>& shell_screens() const { return shell_screens_; }
    std::size_t keys_left() const { return keys_.size(); }
    int reads_past_script() const { return reads_past_script_; }

private:
    std::deque<int> keys_;
    std::vector<console::Screen> frames_;
    std::vector<console::Screen> shell_screens_;
    bool shell_starts_ = true;
    int reads_past_script_ = 0;
};

}  // namespace qlkp::testing
