/*
 * Runs shell commands and captures their merged output and exit status, quotes words for /bin/sh,
 * and gives each test a temporary folder that is deleted with the object. It also lists the .deb
 * files in KORVANE_PACKAGE_DIR and parses a package's file list. PackageContents builds on
 * RunShell and ShellQuote: it runs dpkg-deb on the quoted path and splits each output line into
 * mode, owner, path and link target.
 */
#include "tests/tools/package/package_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

CommandResult RunShell(const std::string& command) {
    CommandResult result;
    // The subshell makes 2>&1 apply to every part of a compound command, not just its last one.
    const std::string merged = "( " + command + " ) 2>&1";
    FILE* pipe = popen(merged.c_str(), "r");
    // If popen fails, the result keeps its defaults: status -1 and empty output.
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int status = pclose(pipe);
    // A failed pclose or a child killed by a signal both report -1; only a normal exit gives its
    // code.
    result.status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each single quote closes the quoted word, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

TempFolder::TempFolder(const std::string& purpose) {
    std::random_device random;
    // The process id plus a random number keeps parallel runs apart, e.g.
    // /tmp/korvane-deb-1234-987654.
    path_ =
        std::filesystem::temp_directory_path() /
        ("korvane-" + purpose + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::filesystem::path> BuiltPackages() {
    std::vector<std::filesystem::path> debs;
    // With the error_code overload, a missing folder gives an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(KORVANE_PACKAGE_DIR, error)) {
        if (entry.path().extension() == ".deb") {
            debs.push_back(entry.path());
        }
    }
    // Sorted so the order does not depend on the order of the directory listing.
    std::sort(debs.begin(), debs.end());
    return debs;
}

std::vector<PackageEntry> PackageContents(const std::filesystem::path& deb) {
    // Lines look like "lrwxrwxrwx root/root 0 2024-01-01 00:00 ./usr/a -> ../b".
    const CommandResult listing = RunShell("dpkg-deb --contents " + ShellQuote(deb.string()));
    std::vector<PackageEntry> entries;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        PackageEntry entry;
        std::string size, date, time;
        // Lines with fewer than five fields are skipped, including any error text that reached the
        // output through the merged standard error.
        if (!(fields >> entry.mode >> entry.owner >> size >> date >> time)) {
            continue;
        }
        std::string rest;
        // The rest of the line is the name, so spaces inside a file name are kept.
        std::getline(fields >> std::ws, rest);
        if (const auto arrow = rest.find(" -> "); arrow != std::string::npos) {
            entry.linkTarget = rest.substr(arrow + 4);
            rest.resize(arrow);
        }
        // "./usr/a" becomes "/usr/a", and the archive root "./" becomes "/".
        if (rest.rfind("./", 0) == 0) {
            rest.erase(0, 1);
        }
        // The size check keeps the root as "/"; "/usr/" becomes "/usr".
        if (rest.size() > 1 && rest.back() == '/') {
            rest.pop_back();
        }
        entry.path = rest;
        entries.push_back(entry);
    }
    return entries;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
