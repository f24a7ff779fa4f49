#pragma once
// The commands the list dialogs share: sorting by a click on a column header and choosing the
// file a list is exported to; and where any file dialog starts.
#include <QString>
#include <functional>

class QHeaderView;
class QWidget;

// A click on a column header: the sorted column again turns its order round, another column
// sorts ascending; the header shows the new order.
void HeaderClickSort(QHeaderView* header, int clicked, int& column, bool& ascending);

// Stands in for the save dialog in tests: owner and proposed name in, chosen name out.
using TExportFileProbe = std::function<QString(QWidget* owner, const QString& proposed)>;

// Where a file dialog for purpose starts. A start that names a place that is there (an absolute
// path, or a new file in a folder that is there) stays; a bare file name goes into, and an empty
// start or a place that is gone is, the last folder chosen for purpose in this run, else the
// user's documents folder: never the folder the program was started from.
QString FileDialogStart(const QString& purpose, const QString& start = QString());
// Keeps the folder of what was chosen (a file, or a folder) for purpose; empty: nothing chosen.
void RememberDialogFolder(const QString& purpose, const QString& chosen, bool isFolder = false);

// The file a list is exported to: proposes the last one, else the window title with ".csv" in the
// start folder of list exports, in a save dialog (its objectName dialogName, its filter filter) or to the probe when one is set.
// Empty when the user cancels; otherwise the choice is also kept in last.
QString AskExportFileName(QWidget* owner, QString& last, const QString& filter, const QString& dialogName,
                          const TExportFileProbe& probe);
