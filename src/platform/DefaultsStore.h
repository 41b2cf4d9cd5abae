#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ampette {

// An entry of a kind the store never writes (a JSON array, object or null written by someone
// else). It exists, but is neither text, number nor Boolean.
struct OtherKind {
    bool operator==(const OtherKind&) const = default;
};

// One stored entry, in the kind it was written.
using DefaultsValue = std::variant<OtherKind, std::string, std::int64_t, double, bool>;

// The user's defaults store: typed entries under text keys.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    // The entry, in its stored kind, or nothing.
    virtual std::optional<DefaultsValue> objectForKey(const std::string& key) const = 0;
    // The entry when it is text, otherwise nothing.
    virtual std::optional<std::string> stringForKey(const std::string& key) const = 0;
    // A Boolean entry as it is, a number as "not zero", anything else (or nothing) false.
    virtual bool boolForKey(const std::string& key) const = 0;

    // Stores the value; no value removes the entry.
    virtual void setObject(const std::string& key, const std::optional<DefaultsValue>& value) = 0;
    virtual void setDouble(const std::string& key, double value) = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void removeObjectForKey(const std::string& key) = 0;
};

} // namespace ampette
