// libFuzzer target over the accelerometer's IIO buffer layout as the module reads it from a
// scan_elements folder, and the decoding of one scan in that layout.
// Input: lines "<channel> <enabled> <index> <type>" (the texts of <channel>_en, _index and
// _type), a line "--", then the bytes of a scan.

#include "hid/IioScanLayout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using namespace ampette::hid;
namespace fs = std::filesystem;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// One scan_elements folder for the process, emptied after each input. Never destroyed, so that
// it is still there for the clean-up at exit.
const fs::path& folder()
{
    static const fs::path* const dir = [] {
        std::string pattern = (fs::temp_directory_path() / "ampette-iio-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        const auto* made = new fs::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(folder(), ignored);
        });
        return made;
    }();
    return *dir;
}

// Writes an attribute as sysfs shows it, with a newline.
void put(const fs::path& file, std::string_view text, std::vector<fs::path>& written)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string line(text);
    line += '\n';
    require(write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()));
    close(fd);
    written.push_back(file);
}

bool fileName(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string_view field(std::string_view& line)
{
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    return word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto end = input.find("--\n");
    std::string_view channels = input.substr(0, end);
    const std::string_view scanBytes = end == std::string_view::npos ? std::string_view() : input.substr(end + 3);

    const fs::path& dir = folder();
    std::vector<fs::path> written;
    // More channels than any accelerometer has would only slow the search down.
    for (int lines = 0; lines < 16 && !channels.empty(); ++lines) {
        const auto nl = channels.find('\n');
        std::string_view line = channels.substr(0, nl);
        channels.remove_prefix(nl == std::string_view::npos ? channels.size() : nl + 1);
        const std::string name(field(line));
        if (!fileName(name))
            continue;
        put(dir / (name + "_en"), field(line), written);
        put(dir / (name + "_index"), field(line), written);
        put(dir / (name + "_type"), line, written);
    }

    const auto layout = IioScanLayout::fromScanElements(dir);
    for (const auto& file : written)
        unlink(file.c_str());
    if (!layout)
        return 0;
    const std::size_t bytes = layout->scanBytes();
    require(bytes > 0);
    for (const auto& channel : layout->channels()) {
        // Each value lies inside the scan, aligned to its size.
        const std::size_t element = channel.type.storageBits / 8;
        require(element > 0 && channel.offset % element == 0);
        require(channel.offset + element * channel.type.repeat <= bytes);
    }
    // A scan of exactly that size, so that any read past it is caught.
    std::vector<std::uint8_t> scan(scanBytes.begin(), scanBytes.end());
    scan.resize(bytes);
    scan.shrink_to_fit();
    for (const auto& channel : layout->channels()) {
        const std::int64_t v = IioScanLayout::decodeValue(scan.data() + channel.offset, channel.type);
        const unsigned bits = channel.type.realBits;
        if (bits < 64) {
            // The value fits its real bits.
            if (channel.type.isSigned)
                require(v >= -(std::int64_t{1} << (bits - 1)) && v < (std::int64_t{1} << (bits - 1)));
            else
                require(v >= 0 && static_cast<std::uint64_t>(v) < (std::uint64_t{1} << bits));
        }
    }
    layout->decodeAccel(scan.data());
    return 0;
}
