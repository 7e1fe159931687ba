#pragma once
#include "archive/ArchiveSettings.h"
#include "web/OwnerCalls.h"

#include <httplib.h>

#include <optional>

namespace orva::system {
class RecordingSystem;
}

namespace orva::web {

// The shared archive in the console: GET /api/recordings?source=archive lists every recorder's
// archived recordings (filters recorder, channel, from, to; a page by offset and limit), and
// GET /api/archive/audio?id= serves one from the archive folder, the id being its path there as
// the list gives it. The archive's settings come from the owner thread; the catalogue is asked
// on the request's own thread, so a slow database holds only that request.
class ArchiveRecordings {
public:
    ArchiveRecordings(system::RecordingSystem& recorder, OwnerCalls& owner);

    void List(const httplib::Request& req, httplib::Response& res);
    void Audio(const httplib::Request& req, httplib::Response& res);

private:
    // The archive's settings, or nothing after the refusal was written to res.
    std::optional<archive::ArchiveSettings> settings(httplib::Response& res);

    system::RecordingSystem* recorder_;
    OwnerCalls& owner_;
};

} // namespace orva::web
