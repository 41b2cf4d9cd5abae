#pragma once

#include "platform/DefaultsStore.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ampette {

// The defaults store as one JSON object in a file. Text, whole numbers (64-bit), doubles and
// Booleans keep their kind; an array, object or null counts as an entry of another kind.
// Entries of keys this program doesn't know are kept and written back.
//
// Every change rewrites the file at once, atomically (temporary file, then rename). A file that
// is not a JSON object, is larger than fileLimit::settings or nests deeper than maxDepth is
// renamed aside to "<name>.corrupt-<UTC time>" and the store starts empty. Writes report nothing: a failed one leaves the file as it was, and the value is still
// read back for the rest of the run. Main thread only.
class JsonDefaultsStore final : public DefaultsStore {
public:
    explicit JsonDefaultsStore(std::filesystem::path file);

    // $XDG_CONFIG_HOME/ampette/defaults.json ($HOME/.config when unset or relative).
    static std::filesystem::path standardPath();

    const std::filesystem::path& path() const { return file; }

    // Arrays and objects inside one another, the top object included. Ours nest one deep.
    static constexpr std::size_t maxDepth = 64;

    // The entries in a file's text; nothing when the file must be set aside.
    static std::optional<nlohmann::json> parseEntries(std::string_view text);
    // The file's text for the entries: one entry a line, each value on one line.
    static std::string serialize(const nlohmann::json& entries);

    std::optional<DefaultsValue> objectForKey(const std::string& key) const override;
    std::optional<std::string> stringForKey(const std::string& key) const override;
    bool boolForKey(const std::string& key) const override;

    void setObject(const std::string& key, const std::optional<DefaultsValue>& value) override;
    void setDouble(const std::string& key, double value) override;
    void setBool(const std::string& key, bool value) override;
    void removeObjectForKey(const std::string& key) override;

private:
    void load();
    void setAside();
    void put(const std::string& key, nlohmann::json value);
    void write();

    std::filesystem::path file;
    nlohmann::json entries = nlohmann::json::object();
    // False when a file we could not read could not be moved aside either: it is never replaced.
    bool mayWrite = true;
};

} // namespace ampette
