/*
 * Shows recorder command failures as error boxes titled ORVA through the event sink.
 */
#include "system/CommandFailure.h"

#include "common/EventSink.h"

namespace orva::system {

bool Refuse(const std::string& message)
{
    common::Sink().ShowError("ORVA", message);
    return false;
}

void ReportFailure(const std::string& what, const std::exception& e)
{
    common::Sink().ShowError("ORVA", what + ": " + e.what());
}

} // namespace orva::system
