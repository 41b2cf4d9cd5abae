/*
 * Builds a Pack from a JSON manifest on disk and draws lines from it. loadPack finds the folder,
 * reads the bytes and passes the text to decodePack, which does not touch the disk. The directory
 * is filled in only afterwards, and pickLine hands it on with the line it chooses. A failed read
 * or decode comes back as an empty optional, not a half-filled pack.
 */
#include "core/Pack.h"

#include "core/LineChoice.h"
#include "platform/FileContents.h"
#include "platform/Random.h"

namespace ampette {

// The rare draw comes before the key lookup, so even an unknown key can yield a rare line. A draw
// of 0.013 is below 0.02 and takes one; 0.02 itself does not. With no rare lines, the first draw
// is skipped altogether.
std::optional<ChosenLine> Pack::pickLine(const std::string& key, const std::optional<std::string>& avoiding,
                                         Random& random) const
{
    // The avoided text plays no part for a rare line.
    if (!rareDrops.empty() && random.uniform() < rareDropChance)
        return chosenLine(rareDrops[random.index(rareDrops.size())], directory);
    const auto it = events.find(key);
    if (it == events.end())
        return std::nullopt;
    return chooseLine(it->second, avoiding, random, directory);
}

std::optional<Pack> decodePack(std::string_view json)
{
    try {
        const auto document = parseJson(json);
        if (!document || !document->is_object())
            return std::nullopt;
        Pack pack;
        if (!stringMember(*document, "id", pack.id) || !stringMember(*document, "name", pack.name)
            || !stringMember(*document, "version", pack.version))
            return std::nullopt;

        const auto events = document->find("events");
        if (events == document->end())
            return std::nullopt;
        auto table = decodeLineTable(*events);
        if (!table)
            return std::nullopt;
        pack.events = std::move(*table);

        const auto rare = document->find("rareDrops");
        if (rare == document->end())
            return std::nullopt;
        auto rareLines = decodeLines(*rare);
        if (!rareLines)
            return std::nullopt;
        pack.rareDrops = std::move(*rareLines);
        return pack;
    } catch (const std::exception&) {
        // Out of memory on a hostile manifest: no pack, like any other bad one.
        return std::nullopt;
    }
}

std::filesystem::path packsDirectory()
{
    return resourcePath("packs");
}

// Settings saves the same rawValue strings, so changing one alters both the folder looked for and
// the stored choice.
std::string packFolderName(Voice voice, Accent accent)
{
    std::string name = "ampette-";
    name += rawValue(voice);
    name += '-';
    name += rawValue(accent);
    name += "-flirty";
    return name;
}

std::optional<Pack> loadPack(const std::string& folder)
{
    const auto directory = packsDirectory() / folder;
    const auto bytes = readRegularFile(directory / "pack.json", fileLimit::manifest);
    const auto* text = std::get_if<std::string>(&bytes);
    if (!text)
        return std::nullopt;
    auto pack = decodePack(*text);
    // decodePack leaves the directory at its default, "/".
    if (pack)
        pack->directory = directory;
    return pack;
}

} // namespace ampette
