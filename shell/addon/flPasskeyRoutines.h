#pragma once
// The main window's passkey routines, shared by the add-on commands and the built-in browser:
// list the passkey entries a page may use, store a new passkey, load one for a sign-in.
#include "shell/flWebPromptSeams.h"

#include <vector>

class IDatabaseView;
class TFLPasskeyClient;
class TInfo2Item;
class TInfo2Items;
class TfrmMain;

// Passkey entries of the client's relying party (and, when the client names allowed credentials,
// only those) in every unlocked database that lets add-ons fill and does not ignore the page, in
// tab order and depth first.
std::vector<TPasskeyChoice> FindPasskeys(TfrmMain& main, TFLPasskeyClient& client);
// A new passkey entry from the client in the view's folder; every failure is raised as
// EFLOperationError with its message.
TInfo2Item* SavePasskey(TfrmMain& main, TFLPasskeyClient& client, IDatabaseView* frame, TInfo2Items* target,
                        const QString& entryName);
// Loads the entry into the client and stores its counter raised by one before the signature is
// made; "No frame" (EFLOperationError) when its database or the entry is gone.
void UpdatePasskey(TfrmMain& main, TFLPasskeyClient& client, const TPasskeyChoice& entry);

// The site's icon of a passkey entry just stored, fetched on a worker: nobody waits for it. On
// the GUI thread the entry, found again by its fingerprints, gets the icon and its view reloads
// its images; a failed download, or a database closed or locked meanwhile, changes nothing.
void FetchPasskeyIcon(const QString& databaseFingerprint, const QString& entryFingerprint, const QString& url);
// Downloads not yet handed back.
int PasskeyIconFetchesRunning();
// Ends the running downloads and waits for their workers (the main window's end).
void StopPasskeyIconFetches();

// The main window's own passkey client: made at its creation, freed at its destruction. The
// add-on requests do not use it; each has its own.
void CreateMainPasskeyClient();
void FreeMainPasskeyClient();
