/*
 * Drives a private Xvfb display for end-to-end tests. The constructor forks Xvfb on an unused
 * display number and keeps it only once xdpyinfo can connect. `start` forks the program under test
 * into that display and records its pid, and the destructor kills whichever of those are still
 * running before ending the server. Pointer, keyboard, window lookup and screenshots all run as
 * shell commands through RunCommand, with the `DISPLAY=` prefix from env(), so they reach the
 * right server only after the constructor has set display_. Window ids come back from xdotool as
 * text and are passed back to it unchanged.
 */
#include "tests/ui/program/x_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The X= and Y= lines of xdotool's --shell output.
std::optional<std::pair<int, int>> shellPosition(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    std::optional<int> x, y;
    // Every line is scanned, so a later X= or Y= overwrites an earlier one, and atoi turns a
    // non-numeric value into 0. Example: "X=120\nY=45\nSCREEN=0" gives (120, 45).
    while (std::getline(lines, line)) {
        if (line.rfind("X=", 0) == 0) {
            x = std::atoi(line.c_str() + 2);
        } else if (line.rfind("Y=", 0) == 0) {
            y = std::atoi(line.c_str() + 2);
        }
    }
    // Both coordinates are needed: output with only X=, or empty output from a failed xdotool,
    // yields nullopt.
    if (!x || !y) {
        return std::nullopt;
    }
    return std::make_pair(*x, *y);
}

using namespace std::chrono_literals;

// A number counts as held if either its socket or its lock file exists, so files left behind by a
// dead server also make the constructor skip that number.
bool displayTaken(int number) {
    return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock");
}

// Wraps text in single quotes for the shell and replaces each embedded quote with '\'' (close,
// escaped quote, reopen), so text with spaces or $ reaches the command as one literal argument.
// Example: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

Rgb Screenshot::at(int x, int y) const {
    // Coordinates outside the picture give (-1, -1, -1), which never equals a real pixel, instead
    // of reading past rgb.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return {-1, -1, -1};
    }
    // Rows run top to bottom at three bytes per pixel, and the index is computed in size_t.
    // Example: on a 1024-wide shot, (2, 1) starts at byte (1*1024 + 2)*3 = 3078.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    // status stays -1 when popen fails or when the shell ends by a signal; otherwise it is the
    // shell's exit code.
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n;
    // Reads to end of output before pclose waits for the shell, so the child is not left blocked
    // on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

XSession::XSession() {
    // Test processes may run side by side: each takes a display nobody holds,
    // and Xvfb's own lock decides a race.
    for (int number = 90 + static_cast<int>(::getpid() % 50); number < 190; ++number) {
        if (displayTaken(number)) {
            continue;
        }
        const std::string display = ":" + std::to_string(number);
        // Flushes stdio before forking so buffered output is not written twice, once by each
        // process.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        // The child takes its own process group and silences its output. If exec fails it exits
        // with 127, which the parent's waitpid then sees.
        if (pid == 0) {
            ::setpgid(0, 0);
            std::freopen("/dev/null", "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                     "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls every 50 ms for up to 100 tries, about 5 s. A child that has already exited is
        // reaped and the next number is tried; on time-out the child is killed and reaped before
        // moving on.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(50ms);
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                break;  // lost the display to another server
            }
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
                RunCommand("DISPLAY=" + display + " xdpyinfo >/dev/null 2>&1").status == 0) {
                display_ = display;
                serverPid_ = pid;
                return;
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

XSession::~XSession() {
    // Programs are killed first, while the server still runs. running() reaps any that already
    // exited, so those are not signalled.
    for (pid_t pid : programs_) {
        if (running(pid)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The server gets SIGTERM and 3 s to exit, and waitExit reaps it; otherwise it is killed and
    // waited for.
    if (serverPid_ > 0) {
        ::kill(serverPid_, SIGTERM);
        if (!waitExit(serverPid_, 3000ms)) {
            ::kill(serverPid_, SIGKILL);
            ::waitpid(serverPid_, nullptr, 0);
        }
    }
}

// The trailing space separates the assignment from the command that follows it.
std::string XSession::env() const {
    return "DISPLAY=" + display_ + " ";
}

pid_t XSession::start(const std::string& program, const std::filesystem::path& workingDirectory,
                      const std::map<std::string, std::string>& environment,
                      const std::filesystem::path& logFile) {
    std::fflush(nullptr);  // or the child writes the test's buffered output again
    const pid_t pid = ::fork();
    // In the child, exit code 126 means the working directory could not be entered and 127 that
    // exec failed; waitExit reports these codes to the caller.
    if (pid == 0) {
        if (::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        // The caller's variables are set after DISPLAY and the unsets, so they can override
        // DISPLAY or set QT_QPA_PLATFORM again.
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // stderr goes to the log file and stdout to /dev/null, and stdin reads end of file at
        // once. execl does no PATH lookup and passes no arguments, so program must be a path.
        std::freopen(logFile.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "r", stdin);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Recorded so the destructor can kill the program if the test did not end it.
    programs_.push_back(pid);
    return pid;
}

// Returns the exit code, or 128 plus the signal number for a killed process (SIGKILL gives 137).
// It returns nullopt on time-out or when waitpid fails, as it does for a pid already reaped. The
// do-while checks once even with a zero timeout.
std::optional<int> XSession::waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

bool XSession::running(pid_t pid) {
    int status = 0;
    // True only while the child is alive. waitpid reaps a finished child, so after one false
    // answer later calls on that pid fail and also return false.
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

std::string XSession::xdotool(const std::string& arguments) {
    // stderr is dropped and the exit status ignored, so callers judge success only by what xdotool
    // printed.
    return RunCommand(env() + "xdotool " + arguments + " 2>/dev/null").output;
}

std::optional<std::string> XSession::findWindow(const std::string& name,
                                                std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        // The title is anchored with ^ and $, so xdotool's pattern match needs the whole title,
        // and only the first id printed is used. The loop polls every 50 ms, and a timeout of 0
        // searches once.
        std::istringstream ids(xdotool("search --onlyvisible --name " + quoted("^" + name + "$")));
        std::string id;
        if (ids >> id) {
            return id;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

bool XSession::windowExists(const std::string& name) {
    return findWindow(name, 0ms).has_value();
}

std::optional<std::pair<int, int>> XSession::windowOrigin(const std::string& window) {
    return shellPosition(xdotool("getwindowgeometry --shell " + window));
}

void XSession::click(int x, int y, int button) {
    // A synchronous move waits for the pointer to move, so onto the place where
    // it already is (a second click on the same button) it would wait for
    // xdotool's own time-out, some 16 s, before the click.
    if (pointer() != std::make_pair(x, y)) {
        xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(50ms);
    }
    xdotool("click " + std::to_string(button));
}

std::optional<std::pair<int, int>> XSession::pointer() {
    return shellPosition(xdotool("getmouselocation --shell"));
}

void XSession::focus(const std::string& window) {
    xdotool("windowfocus --sync " + window);
}

// Keys go through the XTEST extension to the focused window, as a keyboard's
// would; Qt ignores the synthetic events that xdotool's --window sends.
void XSession::key(const std::string& window, const std::string& keys) {
    focus(window);
    // keys is passed unquoted, so it may hold several space-separated key names, each sent in turn
    // 60 ms apart.
    xdotool("key --delay 60 " + keys);
}

// Each keyDown needs a matching keyUp, or the key stays held in the server for every later event.
void XSession::keyDown(const std::string& window, const std::string& key) {
    focus(window);
    xdotool("keydown " + key);
}

void XSession::keyUp(const std::string& window, const std::string& key) {
    focus(window);
    xdotool("keyup " + key);
}

void XSession::type(const std::string& window, const std::string& text) {
    focus(window);
    // Unlike key, the text is quoted, so it reaches xdotool as one argument and is typed character
    // by character.
    xdotool("type --delay 20 " + quoted(text));
}

Screenshot XSession::screenshot() {
    Screenshot shot;
    // Captures the root window as binary PPM on stdout. A failed command, a wrong header or short
    // pixel data all return an empty Screenshot with width 0.
    const CommandResult ppm = RunCommand(env() + "import -window root -depth 8 ppm:- 2>/dev/null");
    if (ppm.status != 0) {
        return shot;
    }
    std::istringstream in(ppm.output);
    std::string magic;
    int maxValue = 0;
    in >> magic >> shot.width >> shot.height >> maxValue;
    // Skips the single whitespace byte that ends the header before the pixel data.
    in.get();
    // Only 8-bit samples are accepted, so each pixel is exactly the three bytes Screenshot::at
    // expects.
    if (magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0) {
        return {};
    }
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()),
            static_cast<std::streamsize>(shot.rgb.size()));
    if (!in) {
        return {};
    }
    return shot;
}

bool XSession::saveScreenshot(const std::filesystem::path& png) {
    // Reports only whether import exited with status 0.
    return RunCommand(env() + "import -window root " + quoted(png.string()) + " 2>/dev/null")
               .status == 0;
}
