// A real X server for the program's end-to-end tests: Xvfb on a free display,
// the program started in it as a person starts it, clicks and keys through
// xdotool, and screenshots read back as pixels.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An RGB picture. Thread: the test's.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const;
};

// Runs a shell command, returns its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& command);

class XSession {
  public:
    // Starts Xvfb (1024 x 768, 24 bits) on the first free display from :90.
    XSession();
    // Ends every program started in it, then the server.
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return serverPid_ > 0; }
    const std::string& display() const { return display_; }

    // Starts `program` in `workingDirectory` with the extra environment; its
    // standard error goes to `logFile`. Returns its pid.
    pid_t start(const std::string& program, const std::filesystem::path& workingDirectory,
                const std::map<std::string, std::string>& environment,
                const std::filesystem::path& logFile);
    // Waits for the process to end; its exit status, or nullopt on time-out.
    std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds timeout);
    bool running(pid_t pid);

    // The first visible window whose title is `name`, waiting up to `timeout`.
    std::optional<std::string> findWindow(const std::string& name,
                                          std::chrono::milliseconds timeout);
    // Whether a visible window with that title exists now.
    bool windowExists(const std::string& name);
    // Top-left corner of a window's client area on the screen.
    std::optional<std::pair<int, int>> windowOrigin(const std::string& window);

    // Mouse and keys, through xdotool in this display.
    void click(int x, int y, int button = 1);
    // Where the pointer is on the screen.
    std::optional<std::pair<int, int>> pointer();
    void key(const std::string& window, const std::string& keys);
    void keyDown(const std::string& window, const std::string& key);
    void keyUp(const std::string& window, const std::string& key);
    void type(const std::string& window, const std::string& text);
    void focus(const std::string& window);

    // The whole screen.
    Screenshot screenshot();
    // Saves the whole screen as PNG (for people looking at a failure).
    bool saveScreenshot(const std::filesystem::path& png);

    std::string xdotool(const std::string& arguments);

  private:
    std::string env() const;

    std::string display_;
    pid_t serverPid_ = -1;
    std::vector<pid_t> programs_;
};
