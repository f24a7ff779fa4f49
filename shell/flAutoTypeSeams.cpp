/*
 * Hands out the auto-type service: the one set last, or the X11 service when that is null.
 */
#include "shell/flAutoTypeSeams.h"
#include "shell/flMainFrameAutoType.h"

namespace {
IAutoTypeService* GAutoTypeService = nullptr;
} // namespace

void SetAutoTypeService(IAutoTypeService* service) { GAutoTypeService = service; }
IAutoTypeService* AutoTypeService() { return GAutoTypeService ? GAutoTypeService : &X11AutoTypeService(); }
