// libFuzzer target over the autostart entry: whether an entry's bytes enable the program, and
// the Exec value written for a program path.
#include "platform/LoginItemService_xdg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ampette::XdgLoginItemService::entryEnables(text);
    if (const auto exec = ampette::XdgLoginItemService::execValue(std::string(text))) {
        // One quoted argument on one line.
        if (exec->size() < 2 || exec->front() != '"' || exec->back() != '"' || exec->find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
