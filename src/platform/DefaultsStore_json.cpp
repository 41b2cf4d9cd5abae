#include "platform/DefaultsStore_json.h"

#include "platform/ConfigFiles.h"
#include "platform/FileContents.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace ampette {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::optional<DefaultsValue> toValue(const json& entry)
{
    switch (entry.type()) {
    case json::value_t::string:
        return DefaultsValue{entry.get<std::string>()};
    case json::value_t::boolean:
        return DefaultsValue{entry.get<bool>()};
    case json::value_t::number_integer:
        return DefaultsValue{entry.get<std::int64_t>()};
    case json::value_t::number_unsigned: {
        const auto n = entry.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return DefaultsValue{static_cast<std::int64_t>(n)};
        // Too large for a whole number of ours; it is still a number.
        return DefaultsValue{static_cast<double>(n)};
    }
    case json::value_t::number_float:
        return DefaultsValue{entry.get<double>()};
    default:
        return DefaultsValue{OtherKind{}};
    }
}

json toJson(const DefaultsValue& value)
{
    return std::visit(
        [](const auto& v) -> json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, OtherKind>)
                return nullptr;
            else
                return json(v);
        },
        value);
}

// Same kind and same value; doubles compared bit for bit, so that -0.0 still replaces 0.0.
bool sameEntry(const json& a, const json& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_number_float())
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    return a == b;
}

std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Renames without ever replacing an existing file; gives errno, or 0.
int renameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec)))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whether no value in the JSON text is nested deeper than `limit` arrays and objects. Counts only
// brackets outside strings; text that is no JSON fails to parse afterwards anyway.
bool nestsAtMost(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<json> JsonDefaultsStore::parseEntries(std::string_view text)
{
    if (text.size() > fileLimit::settings || !nestsAtMost(text, maxDepth))
        return std::nullopt;
    try {
        json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object())
            return std::nullopt;
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt; // out of memory
    }
}

std::string JsonDefaultsStore::serialize(const json& entries)
{
    // One entry a line, as an indented dump would write it; but a nested value of another
    // program's stays on its line, so that the file grows no indentation per level.
    // nlohmann writes a double with a fraction or exponent ("1.0"), so it reads back as a double.
    const auto compact = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
    std::string text = "{";
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        text += it == entries.begin() ? "\n  " : ",\n  ";
        text += compact(json(it.key()));
        text += ": ";
        text += compact(it.value());
    }
    text += entries.empty() ? "}\n" : "\n}\n";
    return text;
}

JsonDefaultsStore::JsonDefaultsStore(fs::path file_) : file(std::move(file_))
{
    load();
}

fs::path JsonDefaultsStore::standardPath()
{
    return xdgConfigHome() / "ampette" / "defaults.json";
}

void JsonDefaultsStore::load()
{
    auto contents = readRegularFile(file, fileLimit::settings);
    if (const int* failure = std::get_if<int>(&contents)) {
        if (*failure != ENOENT && *failure != ENOTDIR)
            setAside();
        return;
    }
    auto parsed = parseEntries(std::get<std::string>(contents));
    if (!parsed) {
        setAside();
        return;
    }
    entries = std::move(*parsed);
}

void JsonDefaultsStore::setAside()
{
    const std::string base = file.string() + ".corrupt-" + utcStamp();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const fs::path aside = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
        const int failure = renameNoReplace(file, aside);
        if (failure == 0)
            return;
        if (failure != EEXIST)
            break;
    }
    // Kept where it is; then it must not be replaced either.
    mayWrite = false;
}

std::optional<DefaultsValue> JsonDefaultsStore::objectForKey(const std::string& key) const
{
    const auto it = entries.find(key);
    if (it == entries.end())
        return std::nullopt;
    return toValue(*it);
}

std::optional<std::string> JsonDefaultsStore::stringForKey(const std::string& key) const
{
    const auto it = entries.find(key);
    if (it == entries.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool JsonDefaultsStore::boolForKey(const std::string& key) const
{
    const auto it = entries.find(key);
    if (it == entries.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0;
    return false;
}

void JsonDefaultsStore::setObject(const std::string& key, const std::optional<DefaultsValue>& value)
{
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    put(key, toJson(*value));
}

void JsonDefaultsStore::setDouble(const std::string& key, double value)
{
    put(key, json(value));
}

void JsonDefaultsStore::setBool(const std::string& key, bool value)
{
    put(key, json(value));
}

void JsonDefaultsStore::removeObjectForKey(const std::string& key)
{
    if (entries.erase(key) != 0)
        write();
}

void JsonDefaultsStore::put(const std::string& key, json value)
{
    // An unchanged entry leaves the file as it is: the file would come out the same.
    const auto it = entries.find(key);
    if (it != entries.end() && sameEntry(*it, value))
        return;
    entries[key] = std::move(value);
    write();
}

void JsonDefaultsStore::write()
{
    if (!mayWrite)
        return;
    const std::string text = serialize(entries);
    // No fsync: the rename alone keeps the file whole when the process dies, and a settings
    // slider would otherwise wait on the disk at every step.
    // The folder is made only when the write finds it missing, not at every write.
    if (writeFileAtomically(file, text, 0600) && !makePrivateDirectories(file.parent_path()))
        writeFileAtomically(file, text, 0600);
}

} // namespace ampette
