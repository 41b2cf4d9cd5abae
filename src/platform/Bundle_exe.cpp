/*
 * Works out once, from the executable's place on disk, whether the program is installed. File
 * system errors leave a member absent instead of throwing.
 */
#include "platform/Bundle_exe.h"

#include <system_error>

namespace ampette {

ExecutableBundle::ExecutableBundle(const std::filesystem::path& executable)
{
    // An empty path would otherwise be resolved against the working directory.
    if (executable.empty())
        return;
    std::error_code error;
    // For /usr/bin/app this is /usr/bin/../share.
    const auto share = std::filesystem::absolute(executable, error).parent_path() / ".." / "share";
    if (std::filesystem::is_directory(share / "ampette", error)) {
        auto folder = std::filesystem::canonical(share / "ampette", error);
        if (!error)
            resources = std::move(folder);
    }
    if (std::filesystem::exists(share / "applications" / identity::desktopEntry, error))
        bundleId = identifier;
}

std::filesystem::path ExecutableBundle::runningExecutable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : path;
}

} // namespace ampette
