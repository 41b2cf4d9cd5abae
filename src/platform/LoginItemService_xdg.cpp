#include "platform/LoginItemService_xdg.h"

#include "platform/ConfigFiles.h"
#include "platform/FileContents.h"

#include <cerrno>
#include <sstream>
#include <unistd.h>

namespace ampette {

namespace fs = std::filesystem;

namespace {

// Linux appends this to the target of /proc/self/exe once the running file has been unlinked.
constexpr std::string_view deletedSuffix = " (deleted)";

// Takes one character per round. The lead byte sets how many bytes follow and, through `low` and
// `high`, the range of the second byte; later bytes may be anything from 0x80 to 0xbf.
bool isValidUtf8WithoutControls(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The shortest form only: no overlong forms, surrogates or code points past U+10FFFF.
        std::size_t follow = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            follow = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            follow = 2;
            // The narrowed ranges refuse e0 80 80, an overlong form, as 0x80 is below 0xa0, and ed
            // a0 80, the surrogate U+D800, as 0xa0 is above 0x9f.
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            follow = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        // The last byte needed is at i + follow, so a sequence cut short is refused before the
        // loop reads past the end. A lone 0xc3 as the final byte gives i + 1 == size.
        if (i + follow >= text.size())
            return false;
        for (std::size_t k = 1; k <= follow; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf))
                return false;
        }
        i += 1 + follow;
    }
    return true;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // The carriage return goes too, so "true\r" from a file with CRLF line ends compares equal to
    // "true".
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Whether the desktop entry at `path` starts anything: readable (a regular file of a sane size,
// so a FIFO or a device can't hold up the start) and enabled.
bool entryIsEnabled(const fs::path& path)
{
    const auto contents = readRegularFile(path, fileLimit::autostartEntry);
    const auto* text = std::get_if<std::string>(&contents);
    return text && XdgLoginItemService::entryEnables(*text);
}

bool existsAsFile(const fs::path& path)
{
    // The error_code form doesn't throw. A path that can't be examined counts as not there.
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

XdgLoginItemService::XdgLoginItemService(fs::path configHome_, std::vector<fs::path> configDirs_,
                                         fs::path executable_)
    : configHome(std::move(configHome_)), configDirs(std::move(configDirs_)), executable(std::move(executable_))
{
}

XdgLoginItemService XdgLoginItemService::forThisProgram()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        // An empty path is refused by execValue, so registering then reports an error and writes
        // no entry.
        exe.clear();
    } else {
        // The running file was replaced (an upgrade): start the file now at that path.
        std::string text = exe.string();
        // The suffix is dropped only if a file exists at the shortened path; otherwise the link's
        // text is kept as it was.
        if (text.ends_with(deletedSuffix)) {
            text.resize(text.size() - deletedSuffix.size());
            if (existsAsFile(text))
                exe = text;
        }
    }
    return XdgLoginItemService(xdgConfigHome(), xdgConfigDirs(), exe);
}

fs::path XdgLoginItemService::userEntry() const
{
    return configHome / "autostart" / entryName;
}

std::optional<fs::path> XdgLoginItemService::systemEntry() const
{
    for (const auto& dir : configDirs) {
        fs::path candidate = dir / "autostart" / entryName;
        if (existsAsFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool XdgLoginItemService::entryEnables(std::string_view entry)
{
    bool inMainGroup = false;
    bool hidden = false;
    bool autostartEnabled = true;
    while (!entry.empty()) {
        const auto end = entry.find('\n');
        const std::string_view line = entry.substr(0, end);
        entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inMainGroup = trimmed(line) == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "Hidden")
            hidden = value == "true" || value == "1";
        else if (key == "X-GNOME-Autostart-enabled")
            autostartEnabled = !(value == "false" || value == "0");
    }
    return !hidden && autostartEnabled;
}

bool XdgLoginItemService::isEnabled() const
{
    // An existing user entry decides alone, even when it is switched off. This is what lets a
    // hidden one mask the system's.
    const fs::path user = userEntry();
    if (existsAsFile(user))
        return entryIsEnabled(user);
    if (const auto system = systemEntry())
        return entryIsEnabled(*system);
    return false;
}

std::optional<std::string> XdgLoginItemService::execValue(const fs::path& path)
{
    const std::string text = path.string();
    // A line break in the path would end the Exec line and begin another key, so control
    // characters are refused along with relative paths and broken UTF-8.
    if (text.empty() || text[0] != '/' || !isValidUtf8WithoutControls(text))
        return std::nullopt;
    // Quoting of the argument, then "%" of the field codes, then the string escape of "\".
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // Must run after the quoting, so that the backslashes added there are doubled as well. For
    // /opt/a$b%c the first pass gives "/opt/a\$b%c" and this one "/opt/a\\$b%%c", both with their
    // quotes. A backslash in the path ends up as four.
    for (char c : quoted) {
        if (c == '%')
            value += "%%";
        else if (c == '\\')
            value += "\\\\";
        else
            value += c;
    }
    return value;
}

std::optional<std::string> XdgLoginItemService::writeUserEntry(bool hidden) const
{
    const auto exec = execValue(executable);
    if (!exec) {
        if (executable.empty())
            return std::string("couldn't find the program's own file");
        return "the program's path " + executable.string() + " can't be written in an autostart entry";
    }
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=Ampette\n"
          << "Exec=" << *exec << "\n"
          << "Icon=" << identity::appId << "\n"
          << "Terminal=false\n";
    if (hidden)
        entry << "Hidden=true\n";
    else
        entry << "X-GNOME-Autostart-enabled=true\n"; // overrides a "false" left by a settings tool

    const fs::path file = userEntry();
    if (auto error = makePrivateDirectories(file.parent_path()))
        return error;
    return writeFileAtomically(file, entry.str(), 0644);
}

std::optional<std::string> XdgLoginItemService::registerItem()
{
    return writeUserEntry(/*hidden=*/false);
}

std::optional<std::string> XdgLoginItemService::unregisterItem()
{
    if (systemEntry())
        return writeUserEntry(/*hidden=*/true);
    const fs::path file = userEntry();
    // A missing file counts as success, since the entry is already gone.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return describeError("couldn't remove", file, errno);
    return std::nullopt;
}

} // namespace ampette
