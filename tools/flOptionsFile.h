#pragma once
// Load and save of every program option between the options file "frlkeep.cfg" (a TFLIniFile)
// and the option variables (TOptionValues), and the local policy's forced options.
#include "services/flOptions.h"

class TFLIniFile;

// Reads all options from the object; a key that is missing keeps the variable's current value.
// Outside a portable run it then reads the update values from the registry stand-in.
void LoadSettings(TFLIniFile& ini, TOptionValues& o = Options());
// Copies all options into the object (it reaches the disk with UpdateFile), then, outside a
// portable run, writes the copies the other programs read into the registry stand-in.
void SaveSettings(TFLIniFile& ini, const TOptionValues& o = Options());

// Overwrites the options that an active local policy forces; nothing when it is not active.
void ApplyOptionsPolicy(const IOptionsPolicy& policy, TOptionValues& o = Options());

// The options the model reads (default expiry, default auto-complete method) go to the model.
void PublishModelOptions(const TOptionValues& o = Options());

// Registers the options code with the data module's loader hook (IOptionsLoader).
void RegisterOptionsLoader();
