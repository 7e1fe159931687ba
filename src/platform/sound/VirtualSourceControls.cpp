/*
 * Ties each open controls object to its settings for its whole life, so change reports reach it
 * only during that time.
 */
#include "platform/sound/VirtualSourceControls.h"

namespace orva::platform {

VirtualSourceControls::VirtualSourceControls(std::shared_ptr<VirtualSourceSettings> settings)
    : settings_(std::move(settings))
{
    settings_->Attach(this);
}

VirtualSourceControls::~VirtualSourceControls()
{
    settings_->Detach(this);
}

} // namespace orva::platform
