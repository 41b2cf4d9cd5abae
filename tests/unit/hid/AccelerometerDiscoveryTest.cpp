/*
 * Checks which accelerometers are found in a sysfs tree and what is recorded about them, along
 * with two text parsers. Recorded trees are read in place when a test changes nothing, and copied
 * to a temporary folder when it edits attributes or removes devices. The device root is passed
 * separately from the sysfs root, so expected nodes can lie under a path that does not exist. The
 * cases cover IIO sensors and evdev inputs, the preference for a base sensor over a lid sensor,
 * and devices that must be refused.
 */
#include "HidTestSupport.h"
#include "hid/AccelerometerDiscovery.h"

#include <gtest/gtest.h>

using namespace ampette::hid;
using ampette::test::FixtureTree;

namespace {

const std::filesystem::path data = std::filesystem::path(AMPETTE_TEST_DATA) / "hid";

} // namespace

TEST(AccelerometerDiscovery, AConvertibleGivesItsBaseSensorWithItsCalibration)
{
    // The tree also holds a lid sensor, a light sensor, a keyboard and two controllers' motion
    // sensors (one on Bluetooth, one named as an IMU on another bus).
    const auto found = discoverAccelerometers(data / "convertible" / "sys", "/devroot");
    ASSERT_EQ(found.size(), 1u);
    const AccelerometerInfo& a = found[0];
    EXPECT_EQ(a.kind, AccelerometerInfo::Kind::Iio);
    EXPECT_EQ(a.name, "bmc150_accel");
    EXPECT_EQ(a.sysfsDir.filename(), "iio:device1");
    EXPECT_EQ(a.devNode, std::filesystem::path("/devroot/iio:device1"));
    // One shared scale fills all three axes. Exact comparison works because the same decimal text
    // gives the same double.
    EXPECT_EQ(a.scale, (std::array<double, 3>{0.019163, 0.019163, 0.019163}));
    EXPECT_EQ(a.offset, (std::array<double, 3>{0, 0, 0}));
    // Stored row by row: the first row makes x the sensor's y, the second makes y the sensor's
    // negated x.
    EXPECT_EQ(a.mountMatrix, (std::array<double, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(a.bufferCapable);
    EXPECT_EQ(a.trigger, "bmc150_accel-dev1");
    EXPECT_FALSE(a.inDisplay);
}

TEST(AccelerometerDiscovery, ALidSensorServesWhenItIsTheOnlyOne)
{
    FixtureTree tree("convertible");
    std::filesystem::remove_all(tree.sys() / "bus/iio/devices/iio:device1");
    // Per-axis scale and offset where there is no shared one.
    const auto dir = tree.sys() / "bus/iio/devices/iio:device0";
    std::filesystem::remove(dir / "in_accel_scale");
    // dir already starts with the tree's root; joining an absolute path to the root yields that
    // path unchanged, so the write lands in dir.
    tree.write(dir / "in_accel_x_scale", "0.5");
    tree.write(dir / "in_accel_y_scale", "0.25");
    tree.write(dir / "in_accel_z_offset", "-3");
    const auto found = discoverAccelerometers(tree.sys(), tree.dev());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "accel_3d");
    EXPECT_TRUE(found[0].inDisplay);
    EXPECT_FALSE(found[0].bufferCapable);
    EXPECT_EQ(found[0].trigger, "accel_3d-dev0");
    // An axis without its own file falls back to scale 1 and offset 0, as z does here and x and y
    // do below.
    EXPECT_EQ(found[0].scale, (std::array<double, 3>{0.5, 0.25, 1.0}));
    EXPECT_EQ(found[0].offset, (std::array<double, 3>{0, 0, -3}));
}

TEST(AccelerometerDiscovery, AnInputAccelerometerOnTheHostBus)
{
    const auto found = discoverAccelerometers(data / "hp-laptop" / "sys", "/devroot");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, AccelerometerInfo::Kind::Evdev);
    EXPECT_EQ(found[0].name, "ST LIS3LV02DL Accelerometer");
    EXPECT_EQ(found[0].devNode, std::filesystem::path("/devroot/input/event5"));
    EXPECT_EQ(found[0].fallbackUnitsPerG, 1000.0);
}

TEST(AccelerometerDiscovery, ControllersAreNotTheChassis)
{
    FixtureTree tree("hp-laptop");
    const auto dir = tree.sys() / "class/input/event5/device";
    struct Case {
        const char* name;
        const char* bus;
        bool found;
    } cases[] = {
        {"ST LIS3LV02DL Accelerometer", "0019", true},
        {"ST LIS3LV02DL Accelerometer", "0003", false}, // USB
        {"ST LIS3LV02DL Accelerometer", "0005", false}, // Bluetooth
        {"Nintendo Switch Pro Controller IMU", "0006", false},
        {"Simulated accelerometer", "0006", true}, // "imu" inside a word is not a controller
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.bus);
        // Both files are overwritten for each row, so no row depends on the one before. The two
        // rows on bus 0006 differ only in name, which shows that the name alone can refuse a
        // device.
        tree.write(dir / "name", c.name);
        tree.write(dir / "id/bustype", c.bus);
        EXPECT_EQ(discoverAccelerometers(tree.sys(), tree.dev()).size(), c.found ? 1u : 0u);
    }
}

TEST(AccelerometerDiscovery, AMachineWithoutSensorsOrSysfsGivesNone)
{
    FixtureTree empty("");
    // A tree made from an empty name holds only dev/, so sys/ is absent in this call too.
    EXPECT_TRUE(discoverAccelerometers(empty.sys(), empty.dev()).empty());
    EXPECT_TRUE(discoverAccelerometers(empty.root / "missing", empty.dev()).empty());
}

TEST(AccelerometerDiscovery, MountMatricesAndPropertyBitmaps)
{
    std::array<double, 9> m{};
    EXPECT_TRUE(parseMountMatrix("1, 0, 0; 0, -1, 0; 0, 0, -1", m));
    EXPECT_EQ(m, (std::array<double, 9>{1, 0, 0, 0, -1, 0, 0, 0, -1}));
    // A rejected text must leave the output as it was. The bad ones are empty, a row short, a
    // value too long and not numeric.
    const auto before = m;
    for (const char* bad : {"", "1, 0, 0; 0, 1, 0", "1, 0, 0; 0, 1, 0; 0, 0, 1; 1", "a, 0, 0; 0, 1, 0; 0, 0, 1"}) {
        EXPECT_FALSE(parseMountMatrix(bad, m)) << bad;
        EXPECT_EQ(m, before);
    }

    // Bitmaps are hexadecimal 64-bit words with the highest word first. In "1 0" bit 64 is the
    // lowest bit of the first word, while 0x40 sets bit 6. Bit 70 of "40" lies beyond the only
    // word and must not wrap round to bit 6.
    struct Case {
        const char* bitmap;
        unsigned bit;
        bool set;
    } cases[] = {{"40", 6, true}, {"0", 6, false}, {"4", 6, false}, {"41", 0, true},
                 {"1 0", 64, true}, {"1 0", 6, false}, {"0 40", 6, true}, {"zz", 6, false}, {"40", 70, false}};
    for (const auto& c : cases)
        EXPECT_EQ(bitmapHasBit(c.bitmap, c.bit), c.set) << c.bitmap << " bit " << c.bit;
}
