/*
 * Turns JSON text into lines and picks the one to speak. Parsed values go through decodeLines() or
 * decodeLineTable(), where one malformed entry rejects the whole result. chooseLine() then leaves
 * out lines matching the text to avoid, draws one at random and resolves its audio path against
 * the folder. Failures come back as an empty optional, but a refused audio path only empties that
 * path, so the words survive.
 */
#include "core/LineChoice.h"

#include "platform/PlatformServices.h"
#include "platform/Random.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace ampette {

// Without a resource folder the bare name is returned, which then resolves against the working
// directory.
std::filesystem::path resourcePath(const char* name)
{
    if (const auto resources = mainBundle().resourceURL())
        return *resources / name;
    return name;
}

std::optional<nlohmann::json> parseJson(std::string_view text)
{
    // The parser and the value's destructor work without recursion, so deep nesting costs
    // memory, not stack.
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    if (value.is_discarded())
        return std::nullopt;
    return std::optional<nlohmann::json>(std::move(value));
}

// Leaves `out` untouched when the member is absent or not a string.
bool stringMember(const nlohmann::json& object, const char* key, std::string& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    out = it->get_ref<const std::string&>();
    return true;
}

std::optional<std::vector<Line>> decodeLines(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<Line> lines;
    lines.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_object())
            return std::nullopt;
        Line line;
        if (!stringMember(element, "text", line.text) || !stringMember(element, "audio", line.audio))
            return std::nullopt;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<LineTable> decodeLineTable(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    LineTable table;
    for (const auto& [name, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        auto lines = decodeLines(member);
        if (!lines)
            return std::nullopt;
        table.emplace(name, std::move(*lines));
    }
    return table;
}

namespace {

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::optional<std::string> nfc(std::string_view text)
{
    utf8proc_uint8_t* mapped = nullptr;
    // These options give the composed normal form, NFC. The length is passed because a string_view
    // need not end in a NUL.
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc allocates the buffer with malloc, so free must release it. Taking ownership before
    // the length check covers the failure path too.
    const std::unique_ptr<utf8proc_uint8_t, void (*)(void*)> owner(mapped, std::free);
    if (length < 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

} // namespace

// Treats canonically equivalent spellings as equal: "é" as one code point matches "e" plus a
// combining accent. If either text can't be normalised, as with invalid UTF-8, only identical
// bytes match.
bool sameText(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // ASCII text is its own normal form.
    if (isAscii(a) && isAscii(b))
        return false;
    const auto na = nfc(a);
    const auto nb = nfc(b);
    return na && nb && *na == *nb;
}

std::filesystem::path confinedAudio(const std::filesystem::path& folder, const std::string& audio)
{
    // A NUL would cut the path short where the file is opened, past the check below.
    if (audio.find('\0') != std::string::npos)
        return {};
    const std::filesystem::path relative(audio);
    if (relative.has_root_path())
        return {};
    // Normalised, ".." can only lead. Joining the normalised form also keeps "link/../x" from
    // being resolved through the link when the file is opened.
    const auto normal = relative.lexically_normal();
    // "a/../../b.wav" normalises to "../b.wav" and is refused, while "a/../b.wav" becomes "b.wav"
    // and passes.
    if (!normal.empty() && *normal.begin() == "..")
        return {};
    return folder / normal;
}

ChosenLine chosenLine(const Line& line, const std::filesystem::path& folder)
{
    return ChosenLine{line.text, confinedAudio(folder, line.audio)};
}

std::optional<ChosenLine> chooseLine(const std::vector<Line>& lines, const std::optional<std::string>& avoiding,
                                     Random& random, const std::filesystem::path& folder)
{
    if (lines.empty())
        return std::nullopt;
    // A lone line is used even when it matches the text to avoid; filtering it would silence a
    // one-line list after its first use.
    if (lines.size() == 1)
        return chosenLine(lines.front(), folder);
    std::vector<const Line*> kept;
    kept.reserve(lines.size());
    for (const auto& line : lines)
        if (!avoiding || !sameText(line.text, *avoiding))
            kept.push_back(&line);
    // Reached when a list of several lines holds nothing but the avoided text. It also keeps the
    // random draw from being asked for an index into nothing.
    if (kept.empty())
        return std::nullopt;
    return chosenLine(*kept[random.index(kept.size())], folder);
}

} // namespace ampette
