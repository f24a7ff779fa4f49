#pragma once
// Start-up steps that run before the options file is read and so become its defaults:
// the administrator's deployment defaults and the one-time import of an older version's settings.
#include "services/flOptions.h"

// Reads "DefSettings.ini" beside the program; a missing file changes nothing.
void LoadDefaultSettings(TOptionValues& o = Options());
// Once per user, when this version has no options file yet: copies the settings container of the
// newest older version (18 down to 15) that has one and loads the options of the newest that has
// an options file. Never in a portable run.
void MigrateSettings(TOptionValues& o = Options());
