// libFuzzer target over the defaults file: what the store accepts from a file's bytes, and that
// what it then writes reads back as the same entries.
#include "platform/DefaultsStore_json.h"
#include "platform/FileContents.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = ampette::JsonDefaultsStore::parseEntries(text);
    if (!entries)
        return 0;
    if (!entries->is_object())
        std::abort();
    const std::string written = ampette::JsonDefaultsStore::serialize(*entries);
    const json back = json::parse(written, nullptr, /*allow_exceptions=*/false);
    if (back != *entries)
        std::abort();
    // Writing adds no nesting, so the file written is accepted again whenever it fits.
    if (written.size() <= ampette::fileLimit::settings && !ampette::JsonDefaultsStore::parseEntries(written))
        std::abort();
    return 0;
}
