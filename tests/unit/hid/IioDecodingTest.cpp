/*
 * Checks how raw bytes and text attributes from an IIO accelerometer become acceleration in g. The
 * first tests take channel type strings and scan_elements folders through IioScanLayout, giving
 * the offsets and bit rules by which a scan is decoded. The IioDecoding tests then feed such scans
 * through a DescriptorReader, or let IioAccelerometer poll the raw values, and compare the results
 * with hand-worked numbers. Tests that write device attributes do so in a FixtureTree copy, so the
 * recorded data stays unchanged and no test depends on another.
 */
#include "HidTestSupport.h"
#include "hid/DescriptorReader.h"
#include "hid/IioAccelerometer.h"
#include "hid/IioScanLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace ampette::hid;
using ampette::test::FixtureTree;

namespace {

const std::filesystem::path data = std::filesystem::path(AMPETTE_TEST_DATA) / "hid";

// Stores v low byte first, so 0xF9C0 becomes C0 F9. The indexing is unchecked: at + 1 must lie
// inside scan.
void putLe16(std::vector<std::uint8_t>& scan, std::size_t at, std::uint16_t v)
{
    scan[at] = static_cast<std::uint8_t>(v & 0xFF);
    scan[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// One scan of the convertible's base sensor: 12-bit values stored shifted left by 4.
std::vector<std::uint8_t> scanOf(int x, int y, int z)
{
    std::vector<std::uint8_t> scan(16, 0xEE); // the timestamp bytes and padding: anything
    // Multiplying by 16 gives the 4-bit shift for negative values too: -100 becomes -1600, stored
    // as 0xF9C0. Arguments must fit 12 signed bits, -2048 to 2047, or the top bits are lost in the
    // cast.
    putLe16(scan, 0, static_cast<std::uint16_t>(x * 16));
    putLe16(scan, 2, static_cast<std::uint16_t>(y * 16));
    putLe16(scan, 4, static_cast<std::uint16_t>(z * 16));
    return scan;
}

} // namespace

TEST(IioScanLayout, ChannelTypes)
{
    // In rows with valid set to false the remaining numbers are placeholders; the loop leaves such
    // a row before comparing them.
    struct Case {
        const char* text;
        bool valid;
        bool bigEndian, isSigned;
        unsigned real, storage, shift, repeat;
    } cases[] = {
        {"le:s12/16>>4", true, false, true, 12, 16, 4, 1},
        {"be:u16/16>>0", true, true, false, 16, 16, 0, 1},
        {"le:s64/64>>0", true, false, true, 64, 64, 0, 1},
        {"le:s16/16X3>>0", true, false, true, 16, 16, 0, 3},
        {"le:s12/12>>0", false, false, false, 0, 0, 0, 0}, // storage must be a whole number of bytes
        {"le:s16/16>>4", false, false, false, 0, 0, 0, 0}, // real bits and shift overflow the storage
        {"xe:s16/16>>0", false, false, false, 0, 0, 0, 0},
        {"le:s16/16", false, false, false, 0, 0, 0, 0},
        {"le:s16/16>>0 ", false, false, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto type = IioScanLayout::parseType(c.text);
        ASSERT_EQ(type.has_value(), c.valid);
        if (!type)
            continue;
        EXPECT_EQ(type->bigEndian, c.bigEndian);
        EXPECT_EQ(type->isSigned, c.isSigned);
        EXPECT_EQ(type->realBits, c.real);
        EXPECT_EQ(type->storageBits, c.storage);
        EXPECT_EQ(type->shift, c.shift);
        EXPECT_EQ(type->repeat, c.repeat);
    }
}

TEST(IioScanLayout, ValuesAreShiftedMaskedAndSignExtended)
{
    // The stored word is shifted right, cut to the real bits, then sign-extended. 0xFFF0 becomes
    // 0xFFF, which is -1 in 12 bits; 0x7FF0 becomes 0x7FF, or 2047; 0x001F loses its low four bits
    // and leaves 1.
    const auto s12 = *IioScanLayout::parseType("le:s12/16>>4");
    const std::uint8_t minusOne[2] = {0xF0, 0xFF};
    const std::uint8_t top[2] = {0xF0, 0x7F};
    const std::uint8_t lowBitsIgnored[2] = {0x1F, 0x00};
    EXPECT_EQ(IioScanLayout::decodeValue(minusOne, s12), -1);
    EXPECT_EQ(IioScanLayout::decodeValue(top, s12), 2047);
    EXPECT_EQ(IioScanLayout::decodeValue(lowBitsIgnored, s12), 1);
    const auto be = *IioScanLayout::parseType("be:u16/16>>0");
    const std::uint8_t bytes[2] = {0x12, 0x34};
    EXPECT_EQ(IioScanLayout::decodeValue(bytes, be), 0x1234);
    // Here the mask matters: 0x0FFFFFF0 shifted by 4 is 0xFFFFFF, 24 set bits. Only after cutting
    // to 20 bits is the sign bit the top one, giving -1.
    const auto s32 = *IioScanLayout::parseType("be:s20/32>>4");
    const std::uint8_t neg[4] = {0x0F, 0xFF, 0xFF, 0xF0};
    EXPECT_EQ(IioScanLayout::decodeValue(neg, s32), -1);
}

TEST(IioScanLayout, ChannelsAlignToTheirSizeAndTheScanToTheLargest)
{
    FixtureTree tree("convertible");
    const auto dir = tree.sys() / "bus/iio/devices/iio:device1/scan_elements";
    // Only the axes are switched on; the timestamp expected as the fourth channel is already
    // enabled in the recorded tree. Since dir is an absolute path, joining it to the root inside
    // write() yields dir itself.
    for (const char* axis : {"x", "y", "z"})
        tree.write(dir / (std::string("in_accel_") + axis + "_en"), "1");
    const auto layout = IioScanLayout::fromScanElements(dir);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->channels().size(), 4u);
    // x, y and z take bytes 0 to 5. The 8-byte timestamp must start at a multiple of 8, so bytes 6
    // and 7 are padding and the scan ends at 16.
    EXPECT_EQ(layout->channels()[0].offset, 0u);
    EXPECT_EQ(layout->channels()[2].offset, 4u);
    EXPECT_EQ(layout->channels()[3].name, "in_timestamp");
    EXPECT_EQ(layout->channels()[3].offset, 8u);
    EXPECT_EQ(layout->scanBytes(), 16u);

    // Without the timestamp the three 2-byte values make a 6-byte scan.
    tree.write(dir / "in_timestamp_en", "0");
    EXPECT_EQ(IioScanLayout::fromScanElements(dir)->scanBytes(), 6u);
    // An axis left out means no accelerometer scan at all.
    tree.write(dir / "in_accel_y_en", "0");
    EXPECT_FALSE(IioScanLayout::fromScanElements(dir));
}

TEST(IioDecoding, ScansArrivingInPiecesThroughAPipeComeOutWhole)
{
    FixtureTree tree("convertible");
    const auto dir = tree.sys() / "bus/iio/devices/iio:device1/scan_elements";
    for (const char* axis : {"x", "y", "z"})
        tree.write(dir / (std::string("in_accel_") + axis + "_en"), "1");
    const auto layout = *IioScanLayout::fromScanElements(dir);

    int fds[2];
    // A non-blocking read end lets drain() return once the pipe is empty, although the writer is
    // still open.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3; ++i) {
        // The three scans hold (0, 7, 2047), (-100, 7, 2046) and (-200, 7, 2045), so a lost or
        // misaligned scan shows in the values.
        const auto scan = scanOf(-100 * i, 7, 2047 - i);
        bytes.insert(bytes.end(), scan.begin(), scan.end());
    }
    DescriptorReader reader(layout.scanBytes());
    std::vector<std::array<double, 3>> raws;
    const std::function<void(const std::uint8_t*)> onScan = [&](const std::uint8_t* s) {
        raws.push_back(layout.decodeAccel(s));
    };
    // 21 bytes, then the rest: the second scan is split.
    ASSERT_EQ(write(fds[1], bytes.data(), 21), 21);
    // Of the 21 bytes, 16 form the first scan. The other 5 must stay in the reader until the next
    // drain() supplies the missing 11.
    EXPECT_EQ(reader.drain(fds[0], onScan), DescriptorReader::Status::Drained);
    EXPECT_EQ(raws.size(), 1u);
    ASSERT_EQ(write(fds[1], bytes.data() + 21, bytes.size() - 21), static_cast<ssize_t>(bytes.size() - 21));
    // The writer has to be closed before the second drain(), or the empty pipe would report
    // Drained and not EndOfStream.
    close(fds[1]);
    EXPECT_EQ(reader.drain(fds[0], onScan), DescriptorReader::Status::EndOfStream);
    close(fds[0]);
    ASSERT_EQ(raws.size(), 3u);
    EXPECT_EQ(raws[0], (std::array<double, 3>{0, 7, 2047}));
    EXPECT_EQ(raws[2], (std::array<double, 3>{-200, 7, 2045}));
}

TEST(IioDecoding, RawValuesBecomeGInTheDeviceFrameWithGravityDown)
{
    AccelerometerInfo info;
    info.scale = {0.5, 0.5, 0.5};
    info.offset = {0, 0, 2};
    info.mountMatrix = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    IioAccelerometer sensor(info);
    const double g = 9.80665;
    // The offset is added before scaling: z is (2g - 2 + 2) * 0.5 = g. Dividing by g gives (1, 2,
    // 1) in the sensor frame, the matrix turns that into (2, -1, 1), and the final negation gives
    // (-2, 1, -1).
    const auto v = sensor.toG({2 * g, 4 * g, 2 * g - 2});
    // sensor frame (g, 2g, g); device x = sensor y, device y = -sensor x; then turned down.
    EXPECT_NEAR(v[0], -2.0, 1e-12);
    EXPECT_NEAR(v[1], 1.0, 1e-12);
    EXPECT_NEAR(v[2], -1.0, 1e-12);
}

TEST(IioDecoding, TheRateAskedForFollowsWhatTheDeviceOffers)
{
    // A plain list names single rates, while brackets hold a lowest rate, a step and a highest
    // rate. In [10 0.5 1600], 200 is reachable from 10 in half steps; in [1 1 100] it is cut to
    // 100. Missing or unreadable text leaves the wanted rate as it is.
    struct Case {
        double wanted;
        std::optional<std::string> available;
        double chosen;
    } cases[] = {
        {200, std::nullopt, 200},
        {200, "15.620000 31.260000 62.500000 125 250 500 1000", 250},
        {200, "12.5 25 50 100", 100},
        {200, "100 200 400", 200},
        {200, "[1 1 100]", 100},
        {200, "[10 0.5 1600]", 200},
        // Ends the wrong way round.
        {200, "[100 1 10]", 100},
        {5, "[100 1 10]", 10},
        {50, "[100 1 10]", 50},
        {200, "junk", 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IioAccelerometer::chooseFrequency(c.wanted, c.available), c.chosen) << c.available.value_or("-");
}

TEST(IioDecoding, WithoutTheBufferNodeTheRawValuesArePolled)
{
    FixtureTree tree("convertible");
    auto infos = discoverAccelerometers(tree.sys(), tree.dev()); // no node in dev/: the buffer is out of reach
    ASSERT_EQ(infos.size(), 1u);
    IioAccelerometer sensor(infos[0]);
    EXPECT_TRUE(sensor.setReportInterval(5000));
    EXPECT_EQ(tree.read("sys/bus/iio/devices/iio:device1/sampling_frequency"), "250");

    auto loop = std::make_shared<RunLoop>();
    std::mutex mutex;
    std::vector<Sample> samples;
    ASSERT_TRUE(sensor.attach(loop, [&](const Sample& s) {
        // The callback runs on the runner thread while the test thread checks the size, so both
        // take the lock.
        std::lock_guard lock(mutex);
        samples.push_back(s);
    }));
    EXPECT_EQ(sensor.mode(), IioAccelerometer::Mode::Polled);
    // No fatal assertion may stand between here and join(): returning early would destroy a
    // joinable thread and end the whole process.
    std::thread runner([&] { loop->run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex);
            if (samples.size() >= 5)
                break;
        }
        // The sleep lies outside the locked block, so the callback can add samples meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Once the loop is stopped and its thread joined, samples can be read without the lock.
    loop->stop();
    runner.join();
    sensor.detach();
    ASSERT_GE(samples.size(), 5u);
    // One raw count is 0.019163 m/s², about 0.00195 g, so the 512 on z is close to 1 g.
    const double unit = 0.019163 / 9.80665;
    // raw (-12, 40, 512); device x = sensor y, device y = -sensor x; gravity down.
    EXPECT_NEAR(samples[0][0], -40 * unit, 1e-12);
    EXPECT_NEAR(samples[0][1], -12 * unit, 1e-12);
    EXPECT_NEAR(samples[0][2], -512 * unit, 1e-12);
    // Detaching must remove whatever polling registered with the loop, even after the loop has
    // stopped.
    EXPECT_EQ(loop->sourceCount(), 0u);
}
