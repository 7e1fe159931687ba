#include "browser/RecordingListing.h"

#include "browser/CatalogueView.h"
#include "browser/RecordingCatalogue.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/FileAccessMutex.h"
#include "platform/Text.h"

#include <cmath>
#include <cstdio>

namespace orva::browser {

namespace {

// JSON is UTF-8: a name in another encoding is read as Latin-1 rather than copied as bytes no
// JSON reader accepts.
void jsonString(std::ostream& out, std::string_view text)
{
    const std::string s = platform::AsUtf8(text);
    out << '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '\t': out << "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out << buf;
            } else {
                out << ch;
            }
        }
    }
    out << '"';
}

// A tab or line break inside a field would break the columns: shown as a space.
std::string cell(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return r;
}

long long seconds(const CatalogueEntry& e)
{
    return std::llround((e.end - e.start) * 86400.0);
}

} // namespace

int ListRecordings(const std::string& folder, bool json, std::ostream& out, std::ostream& err)
{
    RecordingCatalogue catalogue(folder);
    const auto stats = catalogue.Refresh();
    const auto& entries = catalogue.Entries();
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
            out << (first ? "\n  {" : ",\n  {");
            first = false;
            out << "\"channel\": ";
            jsonString(out, e.Channel());
            out << ", \"start\": \"" << IsoText(e.start) << "\", \"duration\": " << seconds(e) << ", \"format\": \""
                << FormatText(e.outputKind) << "\", \"status\": ";
            jsonString(out, StatusText(e.status));
            out << ", \"path\": ";
            jsonString(out, e.AudioPath());
            out << "}";
        }
        out << (first ? "]\n" : "\n]\n");
    } else {
        out << "channel\tstart\tduration\tformat\tstatus\tpath\n";
        for (const std::uint32_t i : rows) {
            const CatalogueEntry& e = entries[i];
            out << cell(e.Channel()) << '\t' << IsoText(e.start) << '\t' << seconds(e) << '\t'
                << FormatText(e.outputKind) << '\t' << StatusText(e.status) << '\t' << cell(e.AudioPath()) << '\n';
        }
    }
    out.flush();
    if (stats.unreadable > 0)
        err << stats.unreadable << " sidecar file(s) could not be read and were left out\n";
    return static_cast<int>(stats.unreadable);
}

int ListOwnRecordings(bool json, std::ostream& out, std::ostream& err)
{
    const std::string dataFolder = config::CreateSettingsFolders() + "Data";
    engine::FileAccessMutex::Shared().SetFolder(dataFolder);
    return ListRecordings(dataFolder, json, out, err);
}

} // namespace orva::browser
