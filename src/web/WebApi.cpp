/*
 * Serves the console's JSON API on httplib. Anything that reads or changes the recorder is handed
 * to its owner thread through OwnerCalls. When no answer comes, the request gets 503 from
 * RefuseBusy, and because the work may still run later, it captures only copies and shared state,
 * never this request's locals. The recording catalogue and its day index share catalogueMutex_,
 * and owner calls are made outside that lock. Routes that change something are wrapped in
 * Changing. Audio goes out in ranges through content providers, and the event and live streams are
 * chunked providers whose release callbacks give back what their start took.
 */
#include "web/WebApi.h"

#include "common/ChannelTypes.h"
#include "common/EventLog.h"
#include "compress/SidecarRebuild.h"
#include "platform/Json.h"
#include "scheduler/ScheduleEntry.h"
#include "scheduler/ScheduleFile.h"
#include "system/PasswordCheck.h"
#include "system/RecordingSystem.h"
#include "web/ByteRange.h"
#include "web/DecodedWav.h"
#include "web/JsonBody.h"
#include "web/LiveStream.h"
#include "web/RecordingAudio.h"
#include "web/RecordingQuery.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace orva::web {

namespace {

constexpr const char* kJson = "application/json";

// A handler that changes something: a cookie also needs the page's anti-forgery header and
// origin. Whether the request may use the console at all is checked once for every call, before
// its body is read (WebConsole::admitted).
template <typename Fn>
httplib::Server::Handler Changing(WebAccess& access, Fn fn)
{
    // The handler holds access by reference and fn by value, so the WebAccess must outlive the
    // server; the refusal check runs before fn sees the request.
    return [&access, fn](const httplib::Request& req, httplib::Response& res) {
        if (const std::string refusal = access.ChangeRefusal(req); !refusal.empty())
            return Refuse(res, 403, refusal);
        fn(req, res);
    };
}

// A channel as the events tell its state: ChannelJson without the level.
platform::Json StatusJson(int index, const system::ChannelState& s)
{
    // Built on the owner thread in channelSnapshot; the level goes out separately, in the peaks
    // line.
    return {{"index", index}, {"name", s.name}, {"status", common::StatusText(s.status)}, {"on", s.switchedOn}};
}

// A channel as the list and the switches answer it; first, whether a switch did what it asked.
platform::Json ChannelJson(int index, const system::ChannelState& s, std::optional<bool> switched = std::nullopt)
{
    platform::Json json = platform::Json::object();
    // ok is present only for a switch, holding whether the start or stop did what it asked.
    if (switched)
        json["ok"] = *switched;
    json.update({{"index", index},
                 {"name", s.name},
                 {"device", s.deviceName},
                 {"side", common::SideText(s.side)},
                 {"mode", s.mode == common::RecordMode::Manual ? "Manual" : "Voice"},
                 {"status", common::StatusText(s.status)},
                 {"on", s.switchedOn},
                 {"peak", s.peak},
                 {"file", s.file}});
    return json;
}

// A sidecar name as a request may give it: a plain file name, nothing that walks folders.
bool PlainName(const std::string& id)
{
    // Any "..", even inside a name such as a..b, is refused along with slashes, backslashes and
    // NUL, before the id is looked up.
    return !id.empty() && id.find('/') == std::string::npos && id.find('\\') == std::string::npos &&
           id.find("..") == std::string::npos && id.find('\0') == std::string::npos;
}

std::string ScheduleJson(const system::RecordingSystem& recorder)
{
    platform::Json entries = platform::Json::array();
    // Called only inside owner-thread work, because it reads the recorder's schedule.
    for (int i = 0; i < recorder.ScheduleCount(); ++i) {
        const scheduler::ScheduleEntry e = recorder.ScheduleAt(i);
        entries.push_back({{"channel", e.channel},
                           {"start", scheduler::ScheduleFile::FormatTime(e.start)},
                           {"stop", scheduler::ScheduleFile::FormatTime(e.stop)},
                           {"days", static_cast<int>(e.days)}});
    }
    return platform::JsonText({{"enabled", recorder.SchedulerEnabled()}, {"entries", std::move(entries)}});
}

// "HH:MM" or "HH:MM:SS" as a time of day (a fraction of a day); below 0 when it is none.
double TimeOfDay(const std::string& text)
{
    int h = 0, m = 0, s = 0, used = 0;
    // Both %n write used, so used ends after the minutes or after the seconds; n counts only h, m
    // and s. "08:00" gives n 2 and used 5, and "08:00:30" gives n 3 and used 8. "08:00x" leaves
    // used at 5 against a size of 6, so it is refused.
    const int n = std::sscanf(text.c_str(), "%2d:%2d%n:%2d%n", &h, &m, &used, &s, &used);
    if (n < 2 || static_cast<std::size_t>(used) != text.size() || h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0)
        return -1;
    // 08:00 gives 28800 / 86400 = 0.3333 of a day.
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// What PUT /api/schedule asks for: the whole list, and the switch when given.
struct ScheduleChange {
    std::vector<scheduler::ScheduleEntry> entries;
    std::optional<bool> enabled;
};

std::optional<ScheduleChange> ReadScheduleChange(const std::string& body, std::string& problem)
{
    // The general shape is the answer for every failure except a bad time, which replaces it.
    problem = "The schedule must be {\"enabled\": true, \"entries\": [{\"channel\": 0, \"start\": \"08:00\", "
              "\"stop\": \"17:00\", \"days\": 127}]}.";
    const std::optional<platform::Json> json = platform::ReadJson(body);
    const platform::Json* list = json ? platform::JsonMember(*json, "entries") : nullptr;
    // A body that is not JSON, that lacks entries, or that lists more than 1000 of them is
    // refused.
    if (!list || !list->is_array() || list->size() > 1000)
        return std::nullopt;
    ScheduleChange change;
    if (const platform::Json* enabled = platform::JsonMember(*json, "enabled")) {
        if (!enabled->is_boolean())
            return std::nullopt;
        change.enabled = enabled->get<bool>();
    }
    for (const platform::Json& item : *list) {
        const platform::Json* channel = platform::JsonMember(item, "channel");
        const platform::Json* start = platform::JsonMember(item, "start");
        const platform::Json* stop = platform::JsonMember(item, "stop");
        const platform::Json* days = platform::JsonMember(item, "days");
        if (!channel || !channel->is_number() || !start || !start->is_string() || !stop || !stop->is_string() ||
            (days && !days->is_number()))
            return std::nullopt;
        scheduler::ScheduleEntry e;
        const double channelNumber = channel->get<double>();
        // JSON numbers are read as double, so 2.5, -1 and anything over 1000 are refused before
        // the cast.
        if (channelNumber < 0 || channelNumber > 1000 || channelNumber != std::floor(channelNumber))
            return std::nullopt;
        e.channel = static_cast<int>(channelNumber);
        e.start = TimeOfDay(start->get<std::string>());
        e.stop = TimeOfDay(stop->get<std::string>());
        if (e.start < 0 || e.stop < 0) {
            problem = "A scheduled start and stop are times of day (HH:MM or HH:MM:SS).";
            return std::nullopt;
        }
        // When days is absent, the entry keeps its own default; when present, it must be a whole
        // number from 0 to kEveryDay.
        if (days) {
            const double weekdays = days->get<double>();
            if (weekdays < 0 || weekdays > scheduler::kEveryDay || weekdays != std::floor(weekdays))
                return std::nullopt;
            e.days = static_cast<scheduler::Weekdays>(weekdays);
        }
        // Nothing is applied here: one bad entry refuses the whole change.
        change.entries.push_back(e);
    }
    return change;
}

constexpr auto kPeakInterval = std::chrono::milliseconds(100);

} // namespace

std::optional<std::size_t> NumberParam(const httplib::Request& req, const char* name, std::size_t fallback)
{
    if (!req.has_param(name))
        return fallback;
    const std::string v = req.get_param_value(name);
    // At most nine digits, so stoul cannot overflow and 999999999 is the largest value; an empty
    // value, a sign or any other character gives nothing.
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(v));
}

bool ReadPage(const httplib::Request& req, httplib::Response& res, std::size_t& offset, std::size_t& limit)
{
    const auto o = NumberParam(req, "offset", 0);
    const auto l = NumberParam(req, "limit", 100);
    if (!o) {
        Refuse(res, 400, "The offset must be a whole number of rows (0 to 999999999).");
        return false;
    }
    // A limit of 0 is accepted and answers the total with no rows.
    if (!l || *l > kMaxPage) {
        Refuse(res, 400, "The limit must be a whole number of rows from 0 to " + std::to_string(kMaxPage) + ".");
        return false;
    }
    offset = *o;
    limit = *l;
    return true;
}

void SendAudio(const httplib::Request& req, httplib::Response& res, const RecordingAudio& audio)
{
    // The content providers hold their own share of the descriptor, so the file stays open for as
    // long as the response is being sent.
    std::shared_ptr<platform::FileDescriptor> fd = audio.fd;
    // Browsers play PCM WAV only: a codec WAV goes out decoded, in any range of its decoded bytes.
    std::shared_ptr<DecodedWav> decoded = DecodedWav::Open(fd);
    // Ranges count decoded bytes for a codec WAV and file bytes otherwise.
    const std::uint64_t size =
        decoded ? static_cast<std::uint64_t>(decoded->Size()) : static_cast<std::uint64_t>(audio.size);
    res.set_header("Accept-Ranges", "bytes");
    const ByteRange range = ByteRange::Of(req.get_header_value("Range"), size);
    // A range beyond the end gets 416 with a Content-Range naming the size, and a partial range
    // gets 206; otherwise the whole file goes out with 200.
    if (range.kind == ByteRange::Kind::BeyondEnd) {
        res.set_header("Content-Range", range.ContentRange(size));
        return Refuse(res, 416, "The range lies beyond the end of the recording.");
    }
    if (range.kind == ByteRange::Kind::Part) {
        res.status = 206;
        res.set_header("Content-Range", range.ContentRange(size));
    }
    // The provider's offset counts from the range's first byte, so reads begin at start + offset.
    const std::uint64_t start = range.start;
    if (decoded)
        return res.set_content_provider(
            static_cast<std::size_t>(range.length), "audio/wav",
            [decoded, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return decoded->WriteFrom(start + offset, length,
                                          [&sink](const char* d, std::size_t n) { return sink.write(d, n); });
            });
    res.set_content_provider(static_cast<std::size_t>(range.length), audio.contentType,
                             [fd, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // At most 64 KiB per call. pread leaves the descriptor's file
                                 // offset alone, so responses sharing it do not disturb each
                                 // other. A read of nothing, or an error, ends the response.
                                 char buf[65536];
                                 const std::size_t want = std::min(length, sizeof buf);
                                 const ssize_t got = ::pread(fd->Get(), buf, want, static_cast<off_t>(start + offset));
                                 if (got <= 0)
                                     return false;
                                 return sink.write(buf, static_cast<std::size_t>(got));
                             });
}

WebApi::WebApi(system::RecordingSystem& recorder, OwnerCalls& owner, WebAccess& access, EventFeed& feed,
               Folders folders)
    : recorder_(&recorder)
    , owner_(owner)
    , access_(access)
    , feed_(feed)
    , folders_(std::move(folders))
    , catalogue_(folders_.data)
    , archive_(recorder, owner)
{
}

void WebApi::Register(httplib::Server& server)
{
    using namespace std::placeholders;
    server.Get("/api/channels", std::bind(&WebApi::channels, this, _1, _2));
    // \d{1,9} limits a channel index to nine digits, so std::stoi in the handler cannot overflow;
    // start and stop are the only actions that match.
    server.Post(R"(/api/channels/(\d{1,9})/(start|stop))",
                Changing(access_, std::bind(&WebApi::switchChannel, this, _1, _2)));
    server.Get("/api/recordings", std::bind(&WebApi::recordings, this, _1, _2));
    server.Get(R"(/api/recordings/([^/]+)/audio)", std::bind(&WebApi::audio, this, _1, _2));
    server.Get("/api/archive/audio", std::bind(&ArchiveRecordings::Audio, &archive_, _1, _2));
    server.Delete(R"(/api/recordings/([^/]+))", Changing(access_, std::bind(&WebApi::remove, this, _1, _2)));
    server.Get("/api/log", std::bind(&WebApi::log, this, _1, _2));
    server.Get("/api/schedule", std::bind(&WebApi::schedule, this, _1, _2));
    server.Put("/api/schedule", Changing(access_, std::bind(&WebApi::putSchedule, this, _1, _2)));
    // Logout changes state too, so a cookie logout needs the anti-forgery header and the origin.
    server.Post("/api/logout", Changing(access_, std::bind(&WebAccess::Logout, &access_, _1, _2)));
    server.Get("/api/events", std::bind(&WebApi::events, this, _1, _2));
    server.Get(R"(/api/channels/(\d{1,9})/live)", std::bind(&WebApi::live, this, _1, _2));
}

bool WebApi::ownerAnswer(httplib::Response& res, std::function<std::string()> work)
{
    // An empty answer means the owner thread did not reply in time, and the work may still run
    // later.
    const auto answer = owner_.Call(std::move(work));
    if (!answer) {
        RefuseBusy(res);
        return false;
    }
    res.set_content(*answer, kJson);
    return true;
}

void WebApi::channels(const httplib::Request&, httplib::Response& res)
{
    system::RecordingSystem* recorder = recorder_;
    // The work captures the recorder pointer, not this request's objects, because it may run on
    // the owner thread after the wait has ended.
    ownerAnswer(res, [recorder] {
        platform::Json rows = platform::Json::array();
        for (int i = 0; i < recorder->ChannelCount(); ++i)
            rows.push_back(ChannelJson(i, recorder->ChannelStateOf(i)));
        return platform::JsonText(rows);
    });
}

void WebApi::switchChannel(const httplib::Request& req, httplib::Response& res)
{
    // The match holds only digits, at most nine, so the index is never negative.
    const int index = std::stoi(req.matches[1].str());
    const bool start = req.matches[2].str() == "start";
    // The panel's stop button asks for the password when the exit is guarded; so does this,
    // through the same brake on guessing as the login. A script's token opens more than that.
    if (!start && !access_.HasToken(req) &&
        !access_.ExitPasswordAccepted(req, JsonStringMember(req.body, "password").value_or(""), res))
        return;
    system::RecordingSystem* recorder = recorder_;
    ownerAnswer(res, [recorder, index, start] {
        // The text 404 marks a missing channel. A channel's JSON is an object, so the two cannot
        // be confused, and it becomes a refusal below.
        if (index >= recorder->ChannelCount())
            return std::string("404");
        const bool done = start ? recorder->StartChannel(index) : recorder->StopChannel(index);
        return platform::JsonText(ChannelJson(index, recorder->ChannelStateOf(index), done));
    });
    // When the owner did not answer, the body is RefuseBusy's JSON, so this check does not replace
    // the 503.
    if (res.body == "404")
        Refuse(res, 404, "There is no such channel.");
}

std::optional<std::vector<std::string>> WebApi::recordingFolders()
{
    system::RecordingSystem* recorder = recorder_;
    // Shared, as the owner may still run the work after this call stopped waiting for it.
    auto folders = std::make_shared<std::vector<std::string>>();
    const bool answered = owner_
                              .Call([recorder, folders] {
                                  *folders = compress::RecordingFolders(recorder->Settings());
                                  return std::string();
                              })
                              .has_value();
    if (!answered)
        return std::nullopt;
    return *folders;
}

void WebApi::recordings(const httplib::Request& req, httplib::Response& res)
{
    if (req.get_param_value("source") == "archive")
        return archive_.List(req, res);
    RecordingQuery query;
    query.channel = req.get_param_value("channel");
    // from and to are parsed the same way; the first one that is not a date refuses the request
    // and is named in the answer.
    for (const auto& [param, field] : {std::pair{"from", &query.from}, std::pair{"to", &query.to}}) {
        if (!req.has_param(param))
            continue;
        *field = ParseLocalTime(req.get_param_value(param));
        if (!*field)
            return Refuse(res, 400, std::string("The ") + param + " time is not a date (YYYY-MM-DD[THH:MM[:SS]]).");
    }
    if (req.has_param("status")) {
        const auto status = NumberParam(req, "status", 0);
        // The status must be a whole number from 0 to 999.
        if (!status || *status > 999)
            return Refuse(res, 400, "The status must be a recording's numeric state.");
        query.status = static_cast<int>(*status);
    }
    if (!ReadPage(req, res, query.offset, query.limit))
        return;
    // One lock covers Refresh, Update and Json, so the entries and the index built from them stay
    // in step. Update rebuilds the day lists only when the layout or the number of entries has
    // changed.
    std::lock_guard lock(catalogueMutex_);
    catalogue_.Refresh();
    index_.Update(catalogue_.Entries(), catalogue_.Layout());
    res.set_content(index_.Json(catalogue_.Entries(), query), kJson);
}

void WebApi::audio(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.matches[1].str();
    std::string audioPath;
    {
        std::lock_guard lock(catalogueMutex_);
        // A miss refreshes the catalogue once and looks again, so a recording written since the
        // last refresh is found without a refresh on every request.
        const browser::CatalogueEntry* entry = PlainName(id) ? catalogue_.Find(id) : nullptr;
        if (!entry) {
            catalogue_.Refresh();
            entry = PlainName(id) ? catalogue_.Find(id) : nullptr;
        }
        if (!entry)
            return Refuse(res, 404, "There is no such recording.");
        // The path is copied out so the lock is let go before the owner is asked for the folders;
        // no owner call waits under this lock.
        audioPath = std::string(entry->AudioPath());
    }
    const auto folders = recordingFolders();
    if (!folders)
        return RefuseBusy(res);
    const auto audio = OpenRecordingAudio(id, audioPath, *folders);
    if (!audio)
        return Refuse(res, 404, "The recording's file cannot be read.");
    SendAudio(req, res, *audio);
}

void WebApi::remove(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.matches[1].str();
    if (!PlainName(id))
        return Refuse(res, 404, "There is no such recording.");
    // The folders are asked for before the lock is taken, as in audio.
    const auto folders = recordingFolders();
    if (!folders)
        return RefuseBusy(res);
    std::lock_guard lock(catalogueMutex_);
    catalogue_.Refresh();
    // The refresh comes first, so a recording that has gone since gets 404.
    if (!catalogue_.Find(id))
        return Refuse(res, 404, "There is no such recording.");
    const auto report = catalogue_.Delete({id}, *folders);
    // Any busy entry refuses with 409 before failures are looked at.
    if (!report.busy.empty())
        return Refuse(res, 409, "The recording is still being recorded or compressed.");
    // Where the files lie is the recorder's business: the reason goes to its log.
    if (!report.failed.empty()) {
        common::WriteLog("Web console: the recording " + id + " could not be deleted: " + report.failed.front());
        return Refuse(res, 403, "The recording's files cannot be deleted.");
    }
    res.set_content(platform::JsonText({{"ok", true}}), kJson);
}

void WebApi::log(const httplib::Request& req, httplib::Response& res)
{
    const std::string date = req.get_param_value("date");
    // The date must parse and be exactly ten characters, so only YYYY-MM-DD forms the file name. A
    // day with no log file reads as no lines, not as an error.
    if (!ParseLocalTime(date) || date.size() != 10)
        return Refuse(res, 400, "The date must be YYYY-MM-DD.");
    std::ifstream in(folders_.logs + "/" + date + ".log", std::ios::binary);
    platform::Json lines = platform::Json::array();
    for (std::string line; std::getline(in, line);) {
        // Lines written with CRLF lose their carriage return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    res.set_content(platform::JsonText({{"date", date}, {"lines", std::move(lines)}}), kJson);
}

void WebApi::schedule(const httplib::Request&, httplib::Response& res)
{
    system::RecordingSystem* recorder = recorder_;
    ownerAnswer(res, [recorder] { return ScheduleJson(*recorder); });
}

void WebApi::putSchedule(const httplib::Request& req, httplib::Response& res)
{
    std::string problem;
    const std::optional<ScheduleChange> change = ReadScheduleChange(req.body, problem);
    if (!change)
        return Refuse(res, 400, problem);
    system::RecordingSystem* recorder = recorder_;
    // The entries are checked as the schedule window checks them, all before any is kept.
    if (!ownerAnswer(res, [recorder, change = *change] {
            const std::string refused = recorder->ReplaceSchedule(change.entries, change.enabled);
            // A leading ! marks refusal text. ScheduleJson's answer starts with {, so the two
            // cannot be confused, and the ! is dropped when refusing.
            return refused.empty() ? ScheduleJson(*recorder) : "!" + refused;
        }))
        return;
    if (res.body.rfind("!", 0) == 0)
        Refuse(res, 400, res.body.substr(1));
}

void WebApi::events(const httplib::Request&, httplib::Response& res)
{
    // fetch_add returns the count before this page. At kMaxEventPages or more, the increment is
    // undone and the page is refused, so no more than that many stay open.
    if (listeners_.fetch_add(1) >= kMaxEventPages) {
        --listeners_;
        return Refuse(res, 503, "Too many pages listen to the events; close one.");
    }
    auto listener = std::make_shared<Listener>();
    // The page starts after the feed's last message, so it hears only what happens from now on.
    listener->after = feed_.Last();
    listener->watch = recorder_->WatchMeters();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, listener](std::size_t, httplib::DataSink& sink) { return eventRound(*listener, sink); },
        [this, listener](bool) {
            // The release undoes what the start took: the meter watch and the listener count.
            listener->watch.Drop();
            --listeners_;
        });
}

bool WebApi::eventRound(Listener& listener, httplib::DataSink& sink)
{
    // Feed messages go out first; any failed write ends the stream.
    for (const std::string& message : feed_.Next(listener.after, kPeakInterval))
        if (!sink.write(message.data(), message.size()))
            return false;
    if (feed_.Closed())
        return false;
    const auto now = std::chrono::steady_clock::now();
    // Statuses and peaks go to each page at most once per kPeakInterval.
    if (now - listener.lastPeaks < kPeakInterval)
        return true;
    listener.lastPeaks = now;
    const std::optional<std::string> answer = channelSnapshot();
    // When the owner is busy, this round's levels are skipped, but the page stays open while the
    // feed runs.
    if (!answer)
        return !feed_.Closed();
    const std::size_t split = answer->find('\n');
    std::string out;
    // The first line holds the statuses and the rest the peaks. A status event goes out only when
    // the statuses differ from what this page last got, while peaks go out every round.
    if (answer->compare(0, split, listener.statuses) != 0) {
        listener.statuses = answer->substr(0, split);
        out += "event: status\ndata: " + listener.statuses + "\n\n";
    }
    out += "event: peaks\ndata: " + answer->substr(split + 1) + "\n\n";
    return sink.write(out.data(), out.size());
}

// The channels' statuses and levels, asked of the owner thread at most once a round however
// many pages listen: every page of a round gets the same answer.
std::optional<std::string> WebApi::channelSnapshot()
{
    {
        std::lock_guard lock(snapshotMutex_);
        // A snapshot younger than half an interval, 50 ms, is reused, so pages polling in the same
        // round share one owner call.
        if (snapshot_ && std::chrono::steady_clock::now() - snapshotAt_ < kPeakInterval / 2)
            return snapshot_;
    }
    // Asked without the lock held (no call to the owner waits under another lock); pages that
    // find the answer stale at the same moment may each ask once.
    system::RecordingSystem* recorder = recorder_;
    // Here the owner is given one second to answer.
    std::optional<std::string> answer = owner_.Call(
        [recorder] {
            platform::Json statuses = platform::Json::array();
            platform::Json peaks = platform::Json::array();
            for (int i = 0; i < recorder->ChannelCount(); ++i) {
                const system::ChannelState s = recorder->ChannelStateOf(i);
                statuses.push_back(StatusJson(i, s));
                peaks.push_back(s.peak);
            }
            // JSON text holds no raw line break: the first line is the statuses.
            return platform::JsonText(statuses) + "\n" + platform::JsonText(peaks);
        },
        std::chrono::seconds(1));
    if (answer) {
        std::lock_guard lock(snapshotMutex_);
        // Only an answer is cached; a miss leaves the older snapshot in place.
        snapshot_ = answer;
        snapshotAt_ = std::chrono::steady_clock::now();
    }
    return answer;
}

// What a live listener hears is taken from the device on its capture thread; everything else
// (the encoding, the waiting, the sending) happens here, on the listener's request thread.
void WebApi::live(const httplib::Request& req, httplib::Response& res)
{
    const int index = std::stoi(req.matches[1].str());
    // Opened is shared with the owner's work, which may still fill it after this handler has
    // stopped waiting.
    struct Opened {
        std::shared_ptr<engine::LiveTap> tap;
        system::ListenRefusal refusal = system::ListenRefusal::NoChannel;
    };
    auto opened = std::make_shared<Opened>();
    system::RecordingSystem* recorder = recorder_;
    const auto answer = owner_.Call([recorder, index, opened] {
        opened->tap = recorder->ListenTo(index, opened->refusal);
        return std::string();
    });
    if (!answer)
        return RefuseBusy(res);
    // refusal starts as NoChannel and is set by ListenTo; only None goes on to stream.
    switch (opened->refusal) {
    case system::ListenRefusal::None: break;
    case system::ListenRefusal::NoChannel: return Refuse(res, 404, "There is no such channel.");
    case system::ListenRefusal::DeviceNotOpen:
        return Refuse(res, 409, "The channel's device is not capturing now; nothing can be heard.");
    case system::ListenRefusal::TooMany: return Refuse(res, 503, "Too many listeners; close one.");
    }
    // Held in one place both callbacks share, so that the release lets go of the tap for good.
    auto stream = std::make_shared<std::unique_ptr<LiveStream>>();
    // If the encoder cannot be built, this request lets go of its hold on the tap and the owner is
    // told to reap listeners.
    try {
        *stream = std::make_unique<LiveStream>(std::move(opened->tap));
    } catch (const std::exception&) {
        opened.reset();
        owner_.Send([recorder] { recorder->ReapListeners(); });
        return Refuse(res, 500, "The live stream cannot be encoded.");
    }
    opened.reset();
    // A live stream has no ranges: a player's "bytes=0-" gets the whole stream as it comes, with
    // 200 (the library would otherwise answer 206 without a Content-Range, which players refuse).
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    // feed and owner are captured by reference, so both must outlive the response.
    EventFeed& feed = feed_;
    OwnerCalls& owner = owner_;
    res.set_chunked_content_provider(
        "audio/ogg",
        [stream, &feed](std::size_t, httplib::DataSink& sink) {
            std::string pages;
            // The stream is empty after the release, and a closed feed or a false Next ends it.
            // Empty pages mean nothing has been encoded yet, and the stream stays open.
            if (feed.Closed() || !*stream || !(*stream)->Next(pages))
                return false;
            return pages.empty() || sink.write(pages.data(), pages.size());
        },
        [stream, &owner, recorder](bool) {
            // The release drops the LiveStream, and with it the tap, before the owner reaps
            // listeners.
            stream->reset();
            owner.Send([recorder] { recorder->ReapListeners(); });
        });
}

} // namespace orva::web
