#pragma once

#include <optional>
#include <string>

namespace ampette {

// The program's own registration to start at login.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual bool isEnabled() const = 0;
    // Each gives no value on success, or the error's description.
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
};

} // namespace ampette
