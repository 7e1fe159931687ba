// scheduler.xml as the scheduler loads it at startup.
#include "FuzzSupport.h"

#include "scheduler/ScheduleFile.h"

#include <string>

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    const std::string path = fuzz::PutFile("scheduler.xml", data, size);
    const scheduler::ScheduleFile::Contents contents = scheduler::ScheduleFile::Load(path);
    for (const auto& entry : contents.entries) {
        (void)scheduler::ScheduleFile::FormatTime(entry.start);
        (void)scheduler::ScheduleFile::FormatTime(entry.stop);
    }
    (void)scheduler::ScheduleFile::ParseTime(std::string(reinterpret_cast<const char*>(data), size));
    fuzz::ClearFolder(); // a file the loader could not read was set aside
    return 0;
}
