/*
 * Keeps the login item's state in memory: registering and unregistering set one flag, which
 * isEnabled reads back.
 */
#pragma once

#include "platform/LoginItemService.h"

namespace ampette::test {

class FakeLoginItemService final : public LoginItemService {
public:
    bool enabled = false;
    std::optional<std::string> failWith; // when set, register and unregister fail with it
    int registerCalls = 0;
    int unregisterCalls = 0;

    bool isEnabled() const override { return enabled; }
    std::optional<std::string> registerItem() override
    {
        // Counted before the failure check, so a refused call still counts, while `enabled` keeps
        // its old value.
        ++registerCalls;
        if (failWith)
            return failWith;
        enabled = true;
        return std::nullopt;
    }
    std::optional<std::string> unregisterItem() override
    {
        ++unregisterCalls;
        if (failWith)
            return failWith;
        enabled = false;
        return std::nullopt;
    }
};

} // namespace ampette::test
