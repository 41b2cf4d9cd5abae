/*
 * Checks that raw input events read from a pipe become one acceleration sample per report, in g.
 * The reader rebuilds fixed-size records from the byte stream and hands each to a callback, which
 * feeds the decoder. The decoder keeps the latest value of each axis, and after lost events it
 * asks its caller for the current state.
 */
#include "hid/DescriptorReader.h"
#include "hid/EvdevDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ampette::hid;

namespace {

input_event ev(unsigned short type, unsigned short code, int value)
{
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

} // namespace

TEST(EvdevDecoding, EachReportGivesTheAxesLatestValuesInG)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const std::vector<input_event> events = {
        ev(EV_ABS, ABS_X, 100), ev(EV_ABS, ABS_Y, -200), ev(EV_ABS, ABS_Z, 980), ev(EV_SYN, SYN_REPORT, 0),
        ev(EV_ABS, ABS_X, 150), ev(EV_KEY, 0x100, 1), ev(EV_SYN, SYN_REPORT, 0), // only x moved
        ev(EV_ABS, ABS_Y, 5),   ev(EV_SYN, SYN_DROPPED, 0), ev(EV_ABS, ABS_Z, 7), ev(EV_SYN, SYN_REPORT, 0),
        ev(EV_ABS, ABS_X, 0),   ev(EV_SYN, SYN_REPORT, 0),
    };
    const auto bytes = reinterpret_cast<const char*>(events.data());
    const std::size_t size = events.size() * sizeof(input_event);
    // An event split across two writes.
    ASSERT_EQ(write(fds[1], bytes, 30), 30);
    // Where an event takes 24 bytes, the first write held one whole event and 6 bytes of the
    // second.
    ASSERT_EQ(write(fds[1], bytes + 30, size - 30), static_cast<ssize_t>(size - 30));
    // With the writing end closed, draining ends in EndOfStream once the data is used up.
    close(fds[1]);

    EvdevDecoder decoder({0, 0, 1000}, 1000.0);
    DescriptorReader reader(sizeof(input_event));
    std::vector<Sample> samples;
    const SampleHandler onSample = [&](const Sample& s) { samples.push_back(s); };
    bool resyncAsked = false;
    const auto status = reader.drain(fds[0], [&](const std::uint8_t* record) {
        input_event e;
        // Copied out because the record is a plain byte pointer with no promise of alignment for
        // input_event.
        std::memcpy(&e, record, sizeof e);
        decoder.feed(e, onSample);
        if (decoder.needsResync()) {
            resyncAsked = true;
            decoder.resync({10, 20, 30}); // what the device would say now
        }
    });
    close(fds[0]);
    EXPECT_EQ(status, DescriptorReader::Status::EndOfStream);
    EXPECT_TRUE(resyncAsked);
    // The report after SYN_DROPPED is dropped; the next one starts from the device's state.
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0], (Sample{0.1, -0.2, 0.98}));
    EXPECT_EQ(samples[1], (Sample{0.15, -0.2, 0.98}));
    // Neither y=5 nor z=7 survives the drop: y and z are the resynced 20 and 30 over 1000, and x
    // is the 0 sent afterwards.
    EXPECT_EQ(samples[2], (Sample{0.0, 0.02, 0.03}));
}
