// A compression queue file (audiotask.orvd or brokenfiles.orvd: the same reader) as the queue
// loads it at startup.
#include "FuzzSupport.h"

#include "compress/QueueListFile.h"

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    const std::string path = fuzz::PutFile("audiotask.orvd", data, size);
    for (const std::string& line : compress::LoadQueueList(path))
        if (line.empty() || line.find('\n') != std::string::npos || line.find('\0') != std::string::npos)
            __builtin_trap();
    fuzz::ClearFolder(); // a damaged file was set aside
    return 0;
}
