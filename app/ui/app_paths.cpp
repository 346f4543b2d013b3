/*
 * Finds program files on disk. The plug-in is looked for in the working directory first, then
 * beside the executable, and JoinDirectory builds each candidate path.
 */
#include "app/ui/app_paths.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

namespace {
constexpr const char* kPluginFileName = "Korvane.so";

bool isFile(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw, so a missing or unreadable path simply counts as not
    // a file.
    return std::filesystem::is_regular_file(path, error);
}
}  // namespace

std::string CurrentDirectoryText() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string(".") : current.string();
}

std::string JoinDirectory(const std::string& directory, const std::string& name) {
    // For example, "/" and "x" give "/x", not "//x"; an empty directory also gives "/x".
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

std::string FindPluginPath(const std::string& workingDirectory) {
    const std::string inWorkingDirectory = JoinDirectory(workingDirectory, kPluginFileName);
    if (isFile(inWorkingDirectory)) {
        return inWorkingDirectory;
    }
    const std::string besideProgram =
        JoinDirectory(QCoreApplication::applicationDirPath().toStdString(), kPluginFileName);
    if (isFile(besideProgram)) {
        return besideProgram;
    }
    return inWorkingDirectory;
}
