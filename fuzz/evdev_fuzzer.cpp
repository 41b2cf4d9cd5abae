// libFuzzer target over the accelerometer's input events as the module reads them: records
// reassembled from a non-blocking descriptor in pieces of any size, then decoded into samples.
// Input: three initial axis values and the resolution (int32 each), one byte that shapes the
// pieces, then input_event records as the kernel writes them.

#include "hid/DescriptorReader.h"
#include "hid/EvdevDecoder.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace ampette::hid;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::int32_t int32At(const std::uint8_t* data)
{
    std::int32_t v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

constexpr std::size_t header = 4 * sizeof(std::int32_t) + 1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < header)
        return 0;
    const std::array<int, 3> initial = {int32At(data), int32At(data + 4), int32At(data + 8)};
    const std::int32_t resolution = int32At(data + 12);
    // As the module does: the node's resolution, else the table's units per g.
    const double unitsPerG = resolution > 0 ? resolution : 256.0;
    std::uint32_t shape = data[16] | 1u;
    const std::uint8_t* events = data + header;
    const std::size_t length = size - header;

    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return 0;
    EvdevDecoder decoder(initial, -unitsPerG);
    DescriptorReader reader(sizeof(input_event));
    std::size_t records = 0;
    std::size_t reports = 0;
    std::size_t samples = 0;
    bool inReport = false;
    const SampleHandler onSample = [&](const Sample& s) {
        // Samples come only at a report, one each, and are finite whole units of the scale.
        require(inReport);
        ++samples;
        for (const double v : s) {
            require(std::isfinite(v));
            require(std::fabs(v * unitsPerG) <= -static_cast<double>(std::numeric_limits<int>::min()));
        }
    };
    const auto onRecord = [&](const std::uint8_t* record) {
        // Whole records, in order, exactly as written.
        require(std::memcmp(record, events + records * sizeof(input_event), sizeof(input_event)) == 0);
        ++records;
        input_event event;
        std::memcpy(&event, record, sizeof event);
        inReport = event.type == EV_SYN && event.code == SYN_REPORT;
        reports += inReport;
        const std::size_t before = samples;
        decoder.feed(event, onSample);
        require(samples - before <= 1);
        inReport = false;
    };
    const auto readAll = [&] {
        const auto status = reader.drain(fds[0], onRecord);
        if (decoder.needsResync())
            decoder.resync({initial[2], initial[0], initial[1]});
        require(!decoder.needsResync());
        return status;
    };

    // The events arrive in pieces of 1 to 64 bytes, shaped by the input.
    std::size_t written = 0;
    while (written < length) {
        shape = shape * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(length - written, 1 + (shape >> 16) % 64);
        require(write(fds[1], events + written, piece) == static_cast<ssize_t>(piece));
        written += piece;
        require(readAll() == DescriptorReader::Status::Drained);
    }
    close(fds[1]);
    require(readAll() == DescriptorReader::Status::EndOfStream);
    close(fds[0]);
    require(records == length / sizeof(input_event));
    require(samples <= reports);
    return 0;
}
