#pragma once
// Starting the remote-access programs of RDP, PuTTY and TeamViewer entries, and filling the web
// forms that the browser add-on submits. Programs start from argument lists, never through a
// shell; host and user names that begin with "-" are refused; a password never goes on a
// command line except TeamViewer's, and that only when the user allowed it for the entry.
#include <QString>
#include <QStringList>
#include <functional>

class TInfo2Item;

// ".\\admin" becomes "<domain of the current account>\\admin"; other names stay.
QString ExpandDotUserName(const QString& userName);
// "0" ssh, "1" telnet, "2" rlogin, "3" raw; no number counts as 0; other numbers give "".
QString PuTTYProtocolName(const QString& index);
// "fileTransfer" or "vpn" for modes 1 and 2; empty for 0, empty, no number and anything above 2.
QString TeamViewerModeName(const QString& index);

// FreeRDP ("xfreerdp") with the password on its standard input ("/from-stdin:force").
bool StartRDPSession(const TInfo2Item& entry, QString* errorText = nullptr);
// PuTTY with the password or key pass phrase in a 0600 file ("-pwfile") that is wiped and
// removed once the program has read it (or ended, or after a bound of minutes); telnet, rlogin
// and raw sessions get the password typed into the window once it shows.
bool StartPuTTYSession(const TInfo2Item& entry, QString* errorText = nullptr);
// TeamViewer with the partner id; the password ("-B") only when the consent hook allows it.
bool StartTeamViewerSession(const TInfo2Item& entry, QString* errorText = nullptr);

// Asks (and remembers) whether this entry's password may go on TeamViewer's command line,
// which other local users can read. Without a hook the answer is no.
using TTeamViewerConsent = std::function<bool(const TInfo2Item& entry)>;
void SetTeamViewerPasswordConsent(TTeamViewerConsent consent);

// Time PuTTY gets to settle before its window is looked for to type into.
void SetPuTTYStartDelay(int milliseconds);
// The longest a password file waits for PuTTY to read it (two minutes unless set).
void SetPuTTYPasswordFileBound(int milliseconds);

// Fills the entry's user name, password and custom fields into the submitted web-form XML, by
// input names first and then along the entry's auto-type sequence.
void FillWebFormFields(const TInfo2Item& entry, QString& webFormData);
