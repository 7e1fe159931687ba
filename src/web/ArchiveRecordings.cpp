/*
 * Serves the archive endpoints. List answers a filtered, paged catalogue query as JSON rows, and
 * Audio sends one archived recording found by its archive path. Both first get the archive
 * settings through settings(), which reads the recorder's settings on the owner through
 * OwnerCalls. It answers busy when that call fails and 404 when no archive is enabled. Each row's
 * audio link points at Audio with its id escaped by QueryValue, so List's output feeds Audio's
 * input. Database errors are answered with 503.
 */
#include "web/ArchiveRecordings.h"

#include "archive/ArchiveListing.h"
#include "archive/PgConnection.h"
#include "system/RecordingSystem.h"
#include "platform/Json.h"
#include "web/RecordingAudio.h"
#include "web/RecordingQuery.h"
#include "web/WebApi.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace orva::web {

namespace {

// A value as a URL's query carries it: everything but letters, digits and "-._~" escaped.
std::string QueryValue(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble goes first, then the low one: a space (0x20) becomes %20.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

platform::Json RowJson(const archive::ArchiveEntry& e)
{
    // id is the archive path, the same key Audio looks up. Duration is turned from milliseconds
    // into seconds, so 1500 becomes 1.5.
    return {{"id", e.archivePath},
            {"recorder", e.recorder},
            {"channel", e.channel},
            {"start", e.start},
            {"duration", static_cast<double>(e.durationMs) / 1000.0},
            {"format", e.format},
            {"audio", "/api/archive/audio?id=" + QueryValue(e.archivePath)}};
}

} // namespace

ArchiveRecordings::ArchiveRecordings(system::RecordingSystem& recorder, OwnerCalls& owner)
    : recorder_(&recorder)
    , owner_(owner)
{
}

std::optional<archive::ArchiveSettings> ArchiveRecordings::settings(httplib::Response& res)
{
    system::RecordingSystem* recorder = recorder_;
    // Shared, as the owner may still run the work after this call stopped waiting for it.
    auto settings = std::make_shared<archive::ArchiveSettings>();
    // The lambda captures the recorder pointer and the shared settings by value, not this. A false
    // return from Call is answered as busy.
    if (!owner_.Call([recorder, settings] {
            *settings = archive::ArchiveSettingsOf(recorder->Settings());
            return std::string();
        })) {
        RefuseBusy(res);
        return std::nullopt;
    }
    // This is checked only after the call, because the settings are filled on the owner's side.
    if (!settings->Enabled()) {
        Refuse(res, 404, "No archive is set up.");
        return std::nullopt;
    }
    return *settings;
}

void ArchiveRecordings::List(const httplib::Request& req, httplib::Response& res)
{
    archive::ArchiveQuery query;
    query.recorder = req.get_param_value("recorder");
    query.channel = req.get_param_value("channel");
    // Local times, as for this recorder's list; the catalogue gets them with their offset.
    for (const auto& [param, field] : {std::pair{"from", &query.from}, std::pair{"to", &query.to}}) {
        // An absent bound leaves its query field as it was. A bound that is present but does not
        // parse ends the request with 400.
        if (!req.has_param(param))
            continue;
        const auto time = ParseLocalTime(req.get_param_value(param));
        if (!time)
            return Refuse(res, 400, std::string("The ") + param + " time is not a date (YYYY-MM-DD[THH:MM[:SS]]).");
        *field = IsoWithOffset(*time);
    }
    // Paging is checked before any database work. A false ReadPage ends the request with whatever
    // it has set on res.
    if (!ReadPage(req, res, query.offset, query.limit))
        return;
    const auto archive = settings(res);
    if (!archive)
        return;
    try {
        const archive::ArchivePage page = archive::QueryArchivePage(archive->database, archive->folder, query);
        platform::Json rows = platform::Json::array();
        for (const archive::ArchiveEntry& e : page.rows)
            rows.push_back(RowJson(e));
        res.set_content(platform::JsonText({{"total", page.total}, {"rows", std::move(rows)}}), "application/json");
    } catch (const archive::DatabaseError& e) {
        Refuse(res, 503, std::string("The archive cannot be listed: ") + e.what());
    }
}

void ArchiveRecordings::Audio(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.get_param_value("id");
    const auto archive = settings(res);
    if (!archive)
        return;
    std::optional<archive::ArchiveEntry> entry;
    try {
        // Only database errors are caught here. The id is passed on as given, even when it is
        // empty.
        entry = archive::FindArchived(archive->database, archive->folder, id);
    } catch (const archive::DatabaseError& e) {
        return Refuse(res, 503, std::string("The archive cannot be read: ") + e.what());
    }
    if (!entry)
        return Refuse(res, 404, "There is no such recording in the archive.");
    // The entry must be in the catalogue and its file must open in the archive folder. If either
    // is missing, the answer is 404.
    const auto audio = OpenArchivedAudio(archive->folder, entry->archivePath);
    if (!audio)
        return Refuse(res, 404, "The recording's file in the archive folder cannot be read.");
    SendAudio(req, res, *audio);
}

} // namespace orva::web
