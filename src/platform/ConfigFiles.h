#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ampette {

// $XDG_CONFIG_HOME, or $HOME/.config when it is unset, empty or relative.
std::filesystem::path xdgConfigHome();
// The absolute entries of $XDG_CONFIG_DIRS, most important first; /etc/xdg when none.
std::vector<std::filesystem::path> xdgConfigDirs();

// Creates the folder and every missing parent with mode 0700. Gives the error's description.
std::optional<std::string> makePrivateDirectories(const std::filesystem::path& dir);

// Replaces `file` by `contents` in one step: written to a temporary file in the same folder, then
// renamed over it, so that a reader (or a restart after a crash) sees the old or the new file,
// never a part. The temporary is removed on failure. Gives the error's description.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& file, const std::string& contents,
                                               mode_t mode);

// "<what> <path>: <strerror(errnum)>".
std::string describeError(const std::string& what, const std::filesystem::path& path, int errnum);

} // namespace ampette
