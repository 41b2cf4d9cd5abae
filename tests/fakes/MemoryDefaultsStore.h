/*
 * Keeps settings in a map from key to typed value. The typed setters and the removal go through
 * setObject(), which notes the key and then changes the map, so the write log and the contents
 * stay in step. The readers look the key up and interpret what is stored, giving an empty result
 * or false when the key is missing or the type doesn't fit.
 */
#pragma once

#include "platform/DefaultsStore.h"

#include <map>
#include <vector>

namespace ampette::test {

// An in-memory defaults store that records every write, in order.
class MemoryDefaultsStore final : public DefaultsStore {
public:
    std::map<std::string, DefaultsValue> entries;
    std::vector<std::string> writes; // keys, in the order written or removed

    std::optional<DefaultsValue> objectForKey(const std::string& key) const override
    {
        const auto it = entries.find(key);
        if (it == entries.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> stringForKey(const std::string& key) const override
    {
        const auto it = entries.find(key);
        if (it != entries.end())
            if (const auto* s = std::get_if<std::string>(&it->second))
                return *s;
        return std::nullopt;
    }
    bool boolForKey(const std::string& key) const override
    {
        const auto it = entries.find(key);
        if (it == entries.end())
            return false;
        // The stored type decides the reading: the integer 2 and the double 0.5 give true, while a
        // string gives false even if it says "true".
        if (const auto* b = std::get_if<bool>(&it->second))
            return *b;
        if (const auto* i = std::get_if<std::int64_t>(&it->second))
            return *i != 0;
        if (const auto* d = std::get_if<double>(&it->second))
            return *d != 0;
        return false;
    }
    void setObject(const std::string& key, const std::optional<DefaultsValue>& value) override
    {
        // Noted even when the value stays the same or the key to erase is absent, so the log
        // counts calls, not changes.
        writes.push_back(key);
        if (value)
            entries[key] = *value;
        else
            entries.erase(key);
    }
    void setDouble(const std::string& key, double value) override { setObject(key, DefaultsValue{value}); }
    void setBool(const std::string& key, bool value) override { setObject(key, DefaultsValue{value}); }
    void removeObjectForKey(const std::string& key) override { setObject(key, std::nullopt); }
};

} // namespace ampette::test
