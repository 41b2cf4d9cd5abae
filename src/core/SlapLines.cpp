/*
 * Serves slap lines from one table shared by the whole process. slapLine goes through slapLines,
 * whose first call reads and decodes the file; later calls reuse the result, so edits to the file
 * go unseen until the table is reset.
 */
#include "core/SlapLines.h"

#include "core/LineChoice.h"
#include "platform/FileContents.h"

#include <memory>
#include <mutex>

namespace ampette {

namespace {

// A once_flag cannot be rearmed, so it sits beside the lines it guards and a reset replaces both
// together.
struct SlapTable {
    std::once_flag built;
    LineTable lines;
};

std::unique_ptr<SlapTable>& slapTable()
{
    static auto table = std::make_unique<SlapTable>();
    return table;
}

LineTable readSlapTable()
{
    const auto bytes = readRegularFile(slapsDirectory() / "slaps.json", fileLimit::slapTable);
    const auto* text = std::get_if<std::string>(&bytes);
    if (!text)
        return {};
    // A bad file counts as a finished build: the empty table stays, with no second try.
    return decodeSlapTable(*text).value_or(LineTable{});
}

} // namespace

std::filesystem::path slapsDirectory()
{
    return resourcePath("slaps");
}

std::optional<LineTable> decodeSlapTable(std::string_view json)
{
    try {
        const auto document = parseJson(json);
        if (!document)
            return std::nullopt;
        // Here the whole document is the table; in a pack manifest it is the "events" member.
        return decodeLineTable(*document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const LineTable& slapLines()
{
    SlapTable& table = *slapTable();
    // One caller builds it; any other waits for the result.
    std::call_once(table.built, [&table] { table.lines = readSlapTable(); });
    return table.lines;
}

void resetSlapLinesForTesting()
{
    slapTable() = std::make_unique<SlapTable>();
}

std::optional<ChosenLine> slapLine(Voice voice, const std::optional<std::string>& avoiding, Random& random)
{
    const auto& table = slapLines();
    const auto it = table.find(voice == Voice::him ? "him" : "her");
    if (it == table.end())
        return std::nullopt;
    return chooseLine(it->second, avoiding, random, slapsDirectory());
}

} // namespace ampette
