#pragma once
// The client's main routine: one running instance per user, the hand-over of a later start's
// command line to it, the start delay, and the creation of the data module and the main window.
#include "platform/flInstance.h"

#include <QStringList>
#include <cstdint>
#include <memory>

class TfrmMain;

// "-delay" as the first parameter (case-sensitive) and a number of seconds from 1 to 300: that
// many milliseconds; 0 for anything else.
uint32_t StartDelayMilliseconds(const QStringList& parameters);

// What a later start sends: the command-line block when the first parameter names an existing
// file or holds "://", else the instance command with 1 for "-lock", 2 for "-unlock", 0 else.
fl::TInstanceRequest BuildHandOver(const QStringList& parameters);

// Lets the server hand each accepted request to the main window: the command-line block to its
// copy-data handler, an instance command as that private message.
void ServeHandOver(fl::TInstanceServer& server, TfrmMain& frmMain);

// The whole program; parameters without the program name. Returns the exit code.
int RunClient(int argc, char** argv);
