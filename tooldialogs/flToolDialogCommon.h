#pragma once
// Small pieces the database-tool dialogs share: the list of entries they work on, a handler
// guard that shows an exception instead of letting it pass through a Qt slot, the text
// comparison of the lists and the secret CSV file. Their named actions and buttons are the
// forms' (services/flFormActions.h).
#include "services/flFormActions.h"
#include "services/flUtilitiesForms.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QAbstractItemModel;
class TInfo2Item;
class QTreeView;
class QWidget;

namespace tooldialogs {

// The list of entries a tool works on: whole rows, several selected at a time, a context menu.
QTreeView* NewEntryList(QWidget* parent, QAbstractItemModel* model);
// Runs the handler; EAbort is silent, any other exception is shown in a message box.
void Guarded(QWidget* owner, const std::function<void()>& handler);
// The date alone in the short format of the system's locale; empty when not above 1.
QString ShortDateStr(double value);
// Whether the entry has expired by the given day (today asked once for a whole list: the local
// date costs more than the rest of the test).
bool ExpiredBy(const TInfo2Item& entry, double today);
// Locale-aware comparison of shown texts (-1, 0, 1).
int CompareText(const QString& a, const QString& b);
// Writes the bytes to a new file readable by the owner only: a temporary file beside it, then
// renamed over it. Raises Exception with the system's text on failure.
void WriteSecretFile(const QString& fileName, const QByteArray& bytes);
// Pumps pending events at most every 20 ms (long loops on the GUI thread).
class TEventPump {
public:
    // True when it pumped.
    bool Pump(bool force = false);

private:
    qint64 FLast = -1;
};

} // namespace tooldialogs
