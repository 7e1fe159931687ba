/*
 * Lists every recording of a folder for the command line, either as tab-separated rows under a
 * header or as a JSON array, ordered by start time. A RecordingCatalogue is refreshed once and its
 * entries are read in place through a row index sorted by start. The return value is the count of
 * sidecars the refresh could not read, so a caller can use it as an exit status.
 */
#include "browser/RecordingListing.h"

#include "browser/CatalogueView.h"
#include "browser/RecordingCatalogue.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/FileAccessMutex.h"
#include "platform/Json.h"
#include "platform/ListingText.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace orva::browser {

namespace {

// Length of a recording in whole seconds, rounded to nearest; start and end count days, so an
// entry one minute long (end - start = 1/1440) gives 60.
long long seconds(const CatalogueEntry& e)
{
    return std::llround((e.end - e.start) * 86400.0);
}

} // namespace

int ListRecordings(const std::string& folder, bool json, std::ostream& out, std::ostream& err)
{
    // A single refresh without cancel or progress reads every sidecar, since this catalogue is
    // new.
    RecordingCatalogue catalogue(folder);
    const auto stats = catalogue.Refresh();
    const auto& entries = catalogue.Entries();
    // Indices are sorted rather than the entries, which stay in sidecar-name order; the stable
    // sort keeps that name order for recordings with the same start.
    std::vector<std::uint32_t> rows(entries.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return entries[a].start < entries[b].start; });
    if (json) {
        out << "[";
        bool first = true;
        for (const std::uint32_t i : rows) {
            const CatalogueEntry& e = entries[i];
            // Each row opens its own line; the comma goes before every row but the first.
            out << (first ? "\n  " : ",\n  ");
            first = false;
            // Names are read as Latin-1 when they are no UTF-8, so that old files' names stay readable.
            const platform::Json row = {{"channel", platform::AsUtf8(e.Channel())},
                                        {"start", IsoText(e.start)},
                                        {"duration", seconds(e)},
                                        {"format", FormatText(e.outputKind)},
                                        {"status", StatusText(e.status)},
                                        {"path", platform::AsUtf8(e.AudioPath())}};
            out << platform::JsonListingLine(row);
        }
        // An empty listing prints "[]" on one line.
        out << (first ? "]\n" : "\n]\n");
    } else {
        out << "channel\tstart\tduration\tformat\tstatus\tpath\n";
        for (const std::uint32_t i : rows) {
            const CatalogueEntry& e = entries[i];
            out << platform::ListingCell(e.Channel()) << '\t' << IsoText(e.start) << '\t' << seconds(e) << '\t'
                << FormatText(e.outputKind) << '\t' << StatusText(e.status) << '\t'
                << platform::ListingCell(e.AudioPath()) << '\n';
        }
    }
    out.flush();
    // Unreadable sidecars are only reported on err; the rows of the readable ones are still
    // printed.
    if (stats.unreadable > 0)
        err << stats.unreadable << " sidecar file(s) could not be read and were left out\n";
    return static_cast<int>(stats.unreadable);
}

int ListOwnRecordings(bool json, std::ostream& out, std::ostream& err)
{
    const std::string dataFolder = config::CreateSettingsFolders() + "Data";
    // Points the shared lock at this folder before the catalogue reads it.
    engine::FileAccessMutex::Shared().SetFolder(dataFolder);
    return ListRecordings(dataFolder, json, out, err);
}

} // namespace orva::browser
