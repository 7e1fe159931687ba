// A sidecar file read the way the queue, the cleanup and the browser read it.
#include "FuzzSupport.h"

#include "browser/CatalogueEntry.h"
#include "engine/Sidecar.h"

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    const std::string path = fuzz::PutFile("rec.orva", data, size);
    try {
        const engine::SidecarRecord r = engine::ReadSidecar(path);
        // The browser's cells for the record.
        browser::CatalogueEntry entry("rec", r.channelName, r.audioPath);
        (void)browser::DateText(r.startTime);
        (void)browser::TimeText(r.startTime);
        (void)browser::DurationText(r.startTime, r.endTime);
        (void)browser::IsoText(r.endTime);
        (void)browser::StatusText(r.status);
        (void)browser::DayOf(r.startTime);
        (void)browser::SecondOfDay(r.endTime);
        // What a rewrite stores must read back as the same record.
        const engine::SidecarRecord again = engine::SidecarRecord::Decode(r.Encode());
        if (again.channelName != r.channelName || again.audioPath != r.audioPath)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
