/*
 * Finds the configuration folders from the environment and writes files into them. The lookups
 * read the environment anew at each call and fall back to fixed defaults. The two writing
 * functions report failure as a text from describeError and success as an empty optional, so a
 * result that tests true means an error. writeFileAtomically needs the parent folder to exist
 * already; makePrivateDirectories can supply it.
 */
#include "platform/ConfigFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ampette {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

fs::path homeDirectory()
{
    if (auto home = absoluteFromEnvironment("HOME"))
        return *home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // pw_dir points into buffer, so the path must be copied out before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return fs::path(found->pw_dir);
    return fs::path("/");
}

} // namespace

fs::path xdgConfigHome()
{
    if (auto configHome = absoluteFromEnvironment("XDG_CONFIG_HOME"))
        return *configHome;
    return homeDirectory() / ".config";
}

std::vector<fs::path> xdgConfigDirs()
{
    std::vector<fs::path> dirs;
    if (const char* value = std::getenv("XDG_CONFIG_DIRS")) {
        std::string list = value;
        std::size_t start = 0;
        // With "/a:/b" (size 5), start goes 0, 3, 6: the last entry ends at the size, and the step
        // past it ends the loop.
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            const std::string entry = list.substr(start, end - start);
            if (!entry.empty() && entry[0] == '/') // relative entries are to be ignored
                dirs.emplace_back(entry);
            start = end + 1;
        }
    }
    if (dirs.empty())
        dirs.emplace_back("/etc/xdg");
    return dirs;
}

std::string describeError(const std::string& what, const fs::path& path, int errnum)
{
    return what + " " + path.string() + ": " + std::strerror(errnum);
}

std::optional<std::string> makePrivateDirectories(const fs::path& dir)
{
    fs::path prefix;
    for (const auto& part : dir) {
        prefix /= part;
        // Walks from the root down, so existing parents give EEXIST and keep their mode. A plain
        // file gives EEXIST too, which is why the result is checked with stat below.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return describeError("couldn't create the folder", prefix, errno);
    }
    struct stat info{};
    if (::stat(dir.c_str(), &info) != 0)
        return describeError("couldn't create the folder", dir, errno);
    if (!S_ISDIR(info.st_mode))
        return describeError("couldn't create the folder", dir, ENOTDIR);
    return std::nullopt;
}

std::optional<std::string> writeFileAtomically(const fs::path& file, const std::string& contents, mode_t mode)
{
    // A hidden name, so that nothing that lists the folder (autostart) takes it for an entry.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
    // Fills in the X's inside temp itself, so the rename and unlink below use the real name.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return describeError("couldn't write", file, errno);

    int failure = 0;
    // Sets the exact mode on the open file, unaffected by the umask, before any contents are
    // written.
    if (::fchmod(fd, mode) != 0)
        failure = errno;
    for (std::size_t done = 0; !failure && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno != EINTR)
                failure = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // Close can report a late write error, which must stop the rename; an earlier failure is kept
    // as the one to report.
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && ::rename(temp.c_str(), file.c_str()) != 0)
        failure = errno;
    // The cause was saved in failure because unlink may overwrite errno.
    if (failure) {
        ::unlink(temp.c_str());
        return describeError("couldn't write", file, failure);
    }
    return std::nullopt;
}

} // namespace ampette
