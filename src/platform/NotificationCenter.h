#pragma once

#include <string>

namespace ampette {

struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
};

// The desktop's notification service. Both calls return at once; outcomes are not reported.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    virtual void requestAuthorization() = 0;
    virtual void add(const NotificationRequest& request) = 0;
};

} // namespace ampette
