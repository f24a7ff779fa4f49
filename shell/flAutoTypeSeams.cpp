#include "shell/flAutoTypeSeams.h"

namespace {
IAutoTypeService* GAutoTypeService = nullptr;
} // namespace

void SetAutoTypeService(IAutoTypeService* service) { GAutoTypeService = service; }
IAutoTypeService* AutoTypeService() { return GAutoTypeService; }
