/*
 * Checks that IdleTimeChain asks its sources in the order given, stops at the first one with an
 * answer, and hands every source of one read the same deadline. Scripted sources stand for the
 * real ones and write the deadlines they get into a vector owned by the test, whose length also
 * tells how many were asked.
 */
#include "platform/IdleTimeChain.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace ampette;

namespace {

// A source with a fixed answer that notes the deadline of each read.
class ScriptedSource final : public IdleTimeSource {
public:
    ScriptedSource(std::optional<double> answer, std::vector<Deadline>& asked) : answer(answer), asked(asked) {}
    std::optional<double> secondsSinceLastInput(Deadline deadline) override
    {
        asked.push_back(deadline);
        return answer;
    }

private:
    std::optional<double> answer;
    // A reference, because the chain owns the sources and the test still has to see the log; the
    // vector is therefore declared before the chain.
    std::vector<Deadline>& asked;
};

TEST(IdleTimeChain, TheFirstSourceThatCanTellWinsAndTheRestAreNotAsked)
{
    const struct {
        const char* name;
        std::optional<double> first, second;
        double expected;
        std::size_t asked;
    } rows[] = {
        {"first answers", 5.0, 7.0, 5.0, 1},
        {"first can't tell", std::nullopt, 7.0, 7.0, 2},
        {"an answer of 0 is an answer", 0.0, 7.0, 0.0, 1},
        {"none can tell", std::nullopt, std::nullopt, 0.0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<IdleTimeSource::Deadline> asked;
        // The null pointer in the middle has to be skipped without ending the search: in the row
        // "first can't tell" the answer 7 comes from behind it, with two reads logged.
        IdleTimeChain chain(std::make_unique<ScriptedSource>(row.first, asked), std::unique_ptr<ScriptedSource>(),
                            std::make_unique<ScriptedSource>(row.second, asked));
        EXPECT_EQ(chain.secondsSinceLastInput(), row.expected);
        EXPECT_EQ(asked.size(), row.asked);
    }
    // A chain without sources answers 0, the same as one where none can tell.
    EXPECT_EQ(IdleTimeChain().secondsSinceLastInput(), 0.0);
}

TEST(IdleTimeChain, TheSourcesOfOneReadShareOneBudget)
{
    std::vector<IdleTimeSource::Deadline> asked;
    IdleTimeChain chain(std::make_unique<ScriptedSource>(std::nullopt, asked),
                        std::make_unique<ScriptedSource>(std::nullopt, asked));
    const auto before = std::chrono::steady_clock::now();
    chain.secondsSinceLastInput();
    const auto after = std::chrono::steady_clock::now();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], asked[1]);
    // The deadline is the start of the read plus the budget, and the read started between the two
    // clock readings, so it lies between both sums.
    EXPECT_GE(asked[0], before + IdleTimeChain::budget);
    EXPECT_LE(asked[0], after + IdleTimeChain::budget);

    const auto beforeSecond = std::chrono::steady_clock::now();
    chain.secondsSinceLastInput();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_GE(asked[2], beforeSecond + IdleTimeChain::budget) << "each read has a budget of its own";
}

} // namespace
