#pragma once
// The commands the list dialogs share: sorting by a click on a column header and choosing the
// file a list is exported to.
#include <QString>
#include <functional>

class QHeaderView;
class QWidget;

// A click on a column header: the sorted column again turns its order round, another column
// sorts ascending; the header shows the new order.
void HeaderClickSort(QHeaderView* header, int clicked, int& column, bool& ascending);

// Stands in for the save dialog in tests: owner and proposed name in, chosen name out.
using TExportFileProbe = std::function<QString(QWidget* owner, const QString& proposed)>;

// The file a list is exported to: proposes the last one, else the window title with ".csv", in
// a save dialog (its objectName dialogName, its filter filter) or to the probe when one is set.
// Empty when the user cancels; otherwise the choice is also kept in last.
QString AskExportFileName(QWidget* owner, QString& last, const QString& filter, const QString& dialogName,
                          const TExportFileProbe& probe);
