/*
 * Checks a value that announces each assignment to its subscribers before storing it, along with
 * the announcer and the subscription tokens. A callback stays active while its token lives and is
 * not cancelled.
 */
#include "core/Published.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ampette;

TEST(Published, NewSubscriberGetsCurrentValueThenEachAssignmentBeforeItIsStored)
{
    Published<int> p{7};
    std::vector<std::pair<int, int>> seen; // (announced, stored at that moment)
    auto token = p.subscribe([&](const int& v) { seen.emplace_back(v, p.get()); });
    p = 8;
    p = 8;
    // The pair {8, 7} shows the old value still stored during the announcement; {8, 8} shows that
    // assigning an equal value announces again.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{7, 7}, {8, 7}, {8, 8}}));
    EXPECT_EQ(p.get(), 8);
}

TEST(Published, DroppingTheTokenEndsTheSubscription)
{
    Published<int> p{0};
    int calls = 0;
    {
        auto token = p.subscribe([&](const int&) { ++calls; });
        p = 1;
    }
    p = 2;
    // One call comes from subscribing and one from p = 1.
    EXPECT_EQ(calls, 2);

    Subscription outlives;
    {
        Published<int> shortLived{0};
        outlives = shortLived.subscribe([](const int&) {});
    }
    outlives.cancel(); // the property is gone; cancelling must be harmless
}

TEST(Published, HooksRunAroundTheAnnouncement)
{
    Published<int> p{0};
    std::vector<std::string> order;
    p.setHooks([&] { order.push_back("before:" + std::to_string(p.get())); },
               [&] { order.push_back("after:" + std::to_string(p.get())); });
    auto token = p.subscribe([&](const int& v) { order.push_back("announce:" + std::to_string(v)); });
    p = 5;
    EXPECT_EQ(order, (std::vector<std::string>{"announce:0", "before:0", "announce:5", "after:5"}));
}

TEST(Published, ASubscriberCancellingAnotherDuringAnnouncementStopsIt)
{
    Announcer<> a;
    int second = 0;
    Subscription tokenB;
    // Captures tokenB by reference while it is still empty; it is filled before announce runs.
    // This subscriber must come first, or the second would already have counted.
    auto tokenA = a.subscribe([&] { tokenB.cancel(); });
    tokenB = a.subscribe([&] { ++second; });
    a.announce();
    EXPECT_EQ(second, 0);
    EXPECT_EQ(a.subscriberCount(), 1u);
}
