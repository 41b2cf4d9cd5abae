/*
 * Finds accelerometers by walking sysfs and describes each in an AccelerometerInfo.
 * discoverAccelerometers runs the IIO search and then the evdev search, both appending to one
 * list, and finally weeds out display sensors. A missing attribute is no error: it leaves a
 * default or makes the search pass over the device. Both roots are parameters, so the walk works
 * on any directory tree of the same layout.
 */
#include "hid/AccelerometerDiscovery.h"

#include "hid/SysfsAttribute.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>
#include <system_error>

namespace ampette::hid {

namespace fs = std::filesystem;

namespace {

// These are the Linux input constants INPUT_PROP_ACCELEROMETER, BUS_USB and BUS_BLUETOOTH, and
// must keep the kernel's values.
constexpr unsigned inputPropAccelerometer = 0x06;
constexpr long long busUsb = 0x03;
constexpr long long busBluetooth = 0x05;

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool pathExists(const fs::path& path)
{
    // The error_code overload does not throw on a file system error; a failed check counts as
    // absent.
    std::error_code error;
    return fs::exists(path, error);
}

// The number after `prefix` in an entry name ("iio:device3" -> 3), or absent.
std::optional<int> numberAfter(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    int value = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The number must run to the end of the name: "event12" gives 12, "event12a" nothing.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::vector<std::pair<int, fs::path>> numberedEntries(const fs::path& dir, const std::string& prefix)
{
    std::vector<std::pair<int, fs::path>> entries;
    std::error_code error;
    // An error ends the loop and keeps the entries gathered so far, so a missing directory gives
    // an empty list.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (auto n = numberAfter(it->path().filename().string(), prefix))
            entries.emplace_back(*n, it->path());
    }
    // Directory order is unspecified. Sorting by number makes the result repeatable and puts
    // device 10 after device 2, which sorting by name would not.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A per-axis value: the shared attribute, else the axis's own, else the default.
std::array<double, 3> axisValues(const fs::path& dir, const std::string& shared, const std::string& suffix,
                                 double fallback)
{
    std::array<double, 3> values{fallback, fallback, fallback};
    // One shared value serves all three axes, and the per-axis files are then not read.
    if (auto v = SysfsAttribute::readNumber(dir / shared)) {
        values = {*v, *v, *v};
        return values;
    }
    const char axes[3] = {'x', 'y', 'z'};
    for (int i = 0; i < 3; ++i) {
        // Each axis falls back on its own, so one missing file does not disturb the other two.
        if (auto v = SysfsAttribute::readNumber(dir / ("in_accel_" + std::string(1, axes[i]) + suffix)))
            values[i] = *v;
    }
    return values;
}

bool hasAxes(const fs::path& dir, const std::string& before, const std::string& after)
{
    for (const char* axis : {"x", "y", "z"}) {
        if (!pathExists(dir / (before + axis + after)))
            return false;
    }
    return true;
}

void discoverIio(const fs::path& sysfsRoot, const fs::path& devRoot, std::vector<AccelerometerInfo>& found)
{
    const fs::path bus = sysfsRoot / "bus" / "iio" / "devices";
    const auto triggers = numberedEntries(bus, "trigger");
    for (const auto& [number, dir] : numberedEntries(bus, "iio:device")) {
        AccelerometerInfo info;
        info.kind = AccelerometerInfo::Kind::Iio;
        // Buffered reading counts as possible only when every axis has its enable, index and type
        // files.
        info.bufferCapable = hasAxes(dir / "scan_elements", "in_accel_", "_en")
            && hasAxes(dir / "scan_elements", "in_accel_", "_index")
            && hasAxes(dir / "scan_elements", "in_accel_", "_type");
        // Other kinds of sensor appear on the same bus; a device with neither raw values nor scan
        // elements for all three axes is passed over.
        if (!hasAxes(dir, "in_accel_", "_raw") && !info.bufferCapable)
            continue;
        info.name = SysfsAttribute::read(dir / "name").value_or("");
        info.sysfsDir = dir;
        info.devNode = devRoot / dir.filename();
        // A scale of 1 and an offset of 0 are the neutral values when the driver gives none.
        info.scale = axisValues(dir, "in_accel_scale", "_scale", 1.0);
        info.offset = axisValues(dir, "in_accel_offset", "_offset", 0.0);
        // The first readable file decides. If its text does not parse, the search still stops and
        // mountMatrix keeps the value it had.
        for (const char* file : {"in_accel_mount_matrix", "mount_matrix", "in_mount_matrix"}) {
            if (auto text = SysfsAttribute::read(dir / file)) {
                parseMountMatrix(*text, info.mountMatrix);
                break;
            }
        }
        // A device named "accel" with number 3 looks for a trigger named "accel-dev3"; without a
        // match, info.trigger is left as it was.
        const std::string ownTrigger = info.name + "-dev" + std::to_string(number);
        for (const auto& trigger : triggers) {
            if (SysfsAttribute::read(trigger.second / "name") == ownTrigger) {
                info.trigger = ownTrigger;
                break;
            }
        }
        // A missing label compares unequal, so such a device does not count as a display sensor.
        info.inDisplay = SysfsAttribute::read(dir / "label") == std::string("accel-display");
        found.push_back(std::move(info));
    }
}

// Game controllers' motion sensors, should one come by another bus.
bool looksLikeController(const std::string& name)
{
    const std::string n = lower(name);
    if (n.find("motion sensors") != std::string::npos || n.find("joy-con") != std::string::npos)
        return true;
    std::string word;
    // The loop runs one step past the last character so that the end of the name closes the final
    // word. Comparing whole words keeps "imu" from matching inside "simulated".
    for (std::size_t i = 0; i <= n.size(); ++i) {
        if (i < n.size() && std::isalnum(static_cast<unsigned char>(n[i]))) {
            word += n[i];
            continue;
        }
        if (word == "imu" || word == "controller" || word == "gamepad" || word == "joystick")
            return true;
        word.clear();
    }
    return false;
}

void discoverEvdev(const fs::path& sysfsRoot, const fs::path& devRoot, std::vector<AccelerometerInfo>& found)
{
    for (const auto& [number, entry] : numberedEntries(sysfsRoot / "class" / "input", "event")) {
        const fs::path dir = entry / "device";
        const auto properties = SysfsAttribute::read(dir / "properties");
        if (!properties || !bitmapHasBit(*properties, inputPropAccelerometer))
            continue;
        // The bus type is hexadecimal text. USB and Bluetooth devices are skipped, while one
        // without a readable bus type stays in.
        const auto bus = SysfsAttribute::readInteger(dir / "id" / "bustype", 16);
        if (bus && (*bus == busUsb || *bus == busBluetooth))
            continue;
        AccelerometerInfo info;
        info.kind = AccelerometerInfo::Kind::Evdev;
        info.name = SysfsAttribute::read(dir / "name").value_or("");
        if (looksLikeController(info.name))
            continue;
        info.sysfsDir = dir;
        info.devNode = devRoot / "input" / entry.filename();
        // The lis3lv02d family reports milli-g and leaves the resolution at 0.
        if (lower(info.name).find("lis3lv02d") != std::string::npos)
            info.fallbackUnitsPerG = 1000.0;
        found.push_back(std::move(info));
    }
}

} // namespace

// Commas and semicolons separate alike, so "1,0,0;0,1,0;0,0,1" gives nine values in reading order.
// They are collected in a local array, and the caller's matrix changes only on success.
bool parseMountMatrix(const std::string& text, std::array<double, 9>& matrix)
{
    std::array<double, 9> values{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(",;", start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto value = SysfsAttribute::parseNumber(item);
        // The count test rejects a tenth item before it could be written past the end of the
        // array.
        if (!value || count == values.size())
            return false;
        values[count++] = *value;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (count != values.size())
        return false;
    matrix = values;
    return true;
}

bool bitmapHasBit(const std::string& bitmap, unsigned bit)
{
    std::istringstream words(bitmap);
    std::vector<std::string> parts;
    for (std::string word; words >> word;)
        parts.push_back(word);
    // Words are printed highest first. In "1 40", bit 6 lies in the last word, where 0x40 shifted
    // right by 6 gives 1, and bit 64 lies in the word before it.
    const std::size_t wordIndex = bit / 64; // counted from the end
    // A bitmap too short to hold the bit reads as having it clear, and so does a word that is not
    // pure hexadecimal.
    if (wordIndex >= parts.size())
        return false;
    const std::string& word = parts[parts.size() - 1 - wordIndex];
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    if (error != std::errc() || end != word.data() + word.size())
        return false;
    return (value >> (bit % 64)) & 1u;
}

std::vector<AccelerometerInfo> discoverAccelerometers(const fs::path& sysfsRoot, const fs::path& devRoot)
{
    std::vector<AccelerometerInfo> found;
    discoverIio(sysfsRoot, devRoot, found);
    discoverEvdev(sysfsRoot, devRoot, found);
    // A lid sensor moves with the lid; when the base has its own, the base one is the chassis.
    const bool baseSensor = std::any_of(found.begin(), found.end(), [](const auto& a) { return !a.inDisplay; });
    // When only display sensors were found, nothing is erased and they remain available.
    if (baseSensor)
        found.erase(std::remove_if(found.begin(), found.end(), [](const auto& a) { return a.inDisplay; }),
                    found.end());
    return found;
}

} // namespace ampette::hid
