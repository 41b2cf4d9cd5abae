/*
 * Plays each trace file in the slap folder through a fresh detector and compares the number of
 * reports with the file's own label. Samples are handed over directly, and after each one the
 * manual loop moves on by one sampling period and runs what was queued, so the cooldown is
 * measured in trace time and not by the speed of the machine.
 */
#include "ManualMainLoop.h"
#include "sources/SlapDetector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ampette;
using ampette::test::ManualClock;
using ampette::test::ManualMainLoop;

namespace {

struct Trace {
    std::string name;
    // Stays negative when a file has no label, as 0 is a valid expectation.
    int expectedReports = -1;
    std::vector<std::array<double, 3>> samples;
};

Trace readTrace(const std::filesystem::path& path)
{
    Trace trace;
    trace.name = path.stem().string();
    std::ifstream in(path);
    const std::string label = "# expect-reports:";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label, 0) == 0)
            trace.expectedReports = std::stoi(line.substr(label.size()));
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::array<double, 3> s{};
        // A line that does not begin with three numbers adds no sample.
        if (fields >> s[0] >> s[1] >> s[2])
            trace.samples.push_back(s);
    }
    return trace;
}

} // namespace

// Recorded-style scenes, each labelled with the reports it should give at 200 samples a second.
TEST(SlapTraces, EachSceneGivesItsLabelledReports)
{
    const std::filesystem::path dir = std::filesystem::path(AMPETTE_TEST_DATA) / "slap";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".trace")
            files.push_back(entry.path());
    }
    // Keeps a misplaced or emptied folder from passing with nothing checked.
    ASSERT_GE(files.size(), 10u);

    for (const auto& file : files) {
        const Trace trace = readTrace(file);
        SCOPED_TRACE(trace.name);
        ASSERT_GE(trace.expectedReports, 0) << "no label";
        ASSERT_GT(trace.samples.size(), 200u);

        ManualClock clock(1'700'000'000.0);
        ManualMainLoop loop(clock);
        int reports = 0;
        auto detector = SlapDetector::create(loop, clock, [&] { ++reports; });
        for (const auto& s : trace.samples) {
            detector->handleSample(s[0], s[1], s[2]);
            // At 5 ms a sample, the 0.8 s cooldown spans about 160 samples.
            loop.advance(1.0 / 200.0);
        }
        EXPECT_EQ(reports, trace.expectedReports);
    }
}
