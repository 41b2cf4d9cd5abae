/*
 * Counts the authorization requests and keeps a copy of each added notification in call order,
 * whether or not authorization was requested before.
 */
#pragma once

#include "platform/NotificationCenter.h"

#include <vector>

namespace ampette::test {

class RecordingNotificationCenter final : public NotificationCenter {
public:
    int authorizationRequests = 0;
    std::vector<NotificationRequest> requests;

    void requestAuthorization() override { ++authorizationRequests; }
    void add(const NotificationRequest& request) override { requests.push_back(request); }
};

} // namespace ampette::test
