#pragma once

#include "ampette/Identity.h"
#include "platform/LoginItemService.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace ampette {

// Start at login through an XDG autostart entry named as the program's desktop entry, in
// <config home>/autostart. The entry that counts is the user's, else a same-named one in the
// first system config folder that has it, as session managers choose it; it is enabled unless
// it says Hidden=true or X-GNOME-Autostart-enabled=false.
class XdgLoginItemService final : public LoginItemService {
public:
    static constexpr const char* entryName = identity::desktopEntry;

    XdgLoginItemService(std::filesystem::path configHome, std::vector<std::filesystem::path> configDirs,
                        std::filesystem::path executable);

    // From $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS and the running executable.
    static XdgLoginItemService forThisProgram();

    bool isEnabled() const override;
    // Writes the user's entry, starting the executable.
    std::optional<std::string> registerItem() override;
    // Removes the user's entry, or, where a system entry of the same name exists, masks it with
    // Hidden=true.
    std::optional<std::string> unregisterItem() override;

    std::filesystem::path userEntry() const;
    // Whether an entry of this text starts the program: its [Desktop Entry] group says neither
    // Hidden=true nor X-GNOME-Autostart-enabled=false.
    static bool entryEnables(std::string_view entry);
    // The Exec value that starts `executable`: quoted, with "%" doubled and every backslash
    // doubled for the string escapes; nothing when the path can't be written in an entry.
    static std::optional<std::string> execValue(const std::filesystem::path& executable);

private:
    std::optional<std::filesystem::path> systemEntry() const;
    std::optional<std::string> writeUserEntry(bool hidden) const;

    std::filesystem::path configHome;
    std::vector<std::filesystem::path> configDirs;
    std::filesystem::path executable;
};

} // namespace ampette
