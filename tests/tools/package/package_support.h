// What the package tests share: shell commands with their output, private
// temporary folders, and the Debian package that the build test made.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct CommandResult {
    int status = -1;     // exit code; -1 when the command did not end normally
    std::string output;  // standard output and standard error together
};

// Runs `command` with /bin/sh. Thread: the test's.
CommandResult RunShell(const std::string& command);

// `text` as one word for /bin/sh.
std::string ShellQuote(const std::string& text);

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of the scope.
class TempFolder {
  public:
    explicit TempFolder(const std::string& purpose);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The .deb files that the build test left in its folder (normally one).
std::vector<std::filesystem::path> BuiltPackages();

// One entry of `dpkg-deb --contents`.
struct PackageEntry {
    std::string mode;        // "-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx"
    std::string owner;       // "root/root"
    std::string path;        // absolute, without the archive's leading "." and any trailing "/"
    std::string linkTarget;  // for links
};
std::vector<PackageEntry> PackageContents(const std::filesystem::path& deb);

std::string ReadFile(const std::filesystem::path& file);

// The package's name in dpkg.
inline constexpr const char* kPackageName = "korvane";
