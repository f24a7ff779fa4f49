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

// The first parameter names a database: an existing file (links followed; a folder is none) or
// an address holding "://".
bool IsCommandLineDatabase(const QString& parameter);
// The parameters with a first one that names a file relative to the folder the client was
// started in made absolute: the start moves the working folder to the program's, and a running
// instance has its own.
QStringList StartParameters(const QStringList& parameters, const QString& startFolder);

// What a later start sends: the command-line block when the first parameter names an existing
// file or holds "://", else the instance command with 1 for "-lock", 2 for "-unlock", 0 else.
fl::TInstanceRequest BuildHandOver(const QStringList& parameters);

// Lets the server hand each accepted request to the main window: the command-line block to its
// copy-data handler, an instance command as that private message.
void ServeHandOver(fl::TInstanceServer& server, TfrmMain& frmMain);

// The whole program; parameters without the program name. Returns the exit code.
int RunClient(int argc, char** argv);
