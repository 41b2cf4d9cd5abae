#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace ampette::hid {

// One accelerometer of the machine, as sysfs describes it.
struct AccelerometerInfo {
    enum class Kind { Iio, Evdev };

    Kind kind = Kind::Iio;
    std::string name;
    // IIO: the iio:deviceN folder. evdev: the input device folder (eventN/device).
    std::filesystem::path sysfsDir;
    std::filesystem::path devNode;

    // IIO: m/s^2 = (raw + offset) * scale, per axis; device frame = mountMatrix (rows) * sensor frame.
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    std::array<double, 9> mountMatrix{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    // Whether x, y and z can be captured through the buffer.
    bool bufferCapable = false;
    // The device's own trigger, empty when it has none.
    std::string trigger;
    // Lid-mounted, on a machine with another accelerometer in its base.
    bool inDisplay = false;

    // evdev: units per g to use when the driver gives no resolution; 0 when unknown.
    double fallbackUnitsPerG = 0.0;
};

// The accelerometers in the chassis, IIO first, each kind in device-number order. Controllers
// on USB or Bluetooth are left out, and so are lid-mounted sensors when the base has one.
std::vector<AccelerometerInfo> discoverAccelerometers(const std::filesystem::path& sysfsRoot,
                                                      const std::filesystem::path& devRoot);

// "x1, y1, z1; x2, y2, z2; x3, y3, z3"; false when the text is not nine numbers.
bool parseMountMatrix(const std::string& text, std::array<double, 9>& matrix);

// Whether a sysfs bitmap ("1 0 40", most significant word first) has the bit set.
bool bitmapHasBit(const std::string& bitmap, unsigned bit);

} // namespace ampette::hid
