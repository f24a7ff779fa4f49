/*
 * Holds what list dialogs have in common: the sort state behind a header click, and the folder in
 * which a file dialog opens. The last folder chosen is kept per purpose in one in-memory table,
 * which RememberDialogFolder fills and FileDialogStart reads. AskExportFileName uses both, so one
 * export leads the next to the same place.
 */
#include "services/flListCommands.h"

#include "services/flUtilities.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>

namespace {
QHash<QString, QString>& DialogFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}
} // namespace

void HeaderClickSort(QHeaderView* header, int clicked, int& column, bool& ascending)
{
    if (clicked == column) {
        ascending = !ascending;
    } else {
        column = clicked;
        ascending = true;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QString FileDialogStart(const QString& purpose, const QString& start)
{
    // A bare name is joined to the folder: "list.csv" with "/home/u/docs" remembered gives
    // "/home/u/docs/list.csv". An absolute path whose folder is gone loses its file name too, and
    // only the fallback folder is returned.
    const QFileInfo given(start);
    // A place that is there, or a new file in a folder that is.
    if (!start.isEmpty() && given.isAbsolute() && (given.exists() || given.absoluteDir().exists())) return start;
    QString folder = DialogFolders().value(purpose);
    // A remembered folder may have been deleted or unmounted since, so it is checked at each use.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = GetUserFilesFolder();
    // Given a place that is gone, Qt would start in the working folder.
    return start.isEmpty() || given.isAbsolute() ? folder : QDir(folder).filePath(start);
}

void RememberDialogFolder(const QString& purpose, const QString& chosen, bool isFolder)
{
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    // For a file its parent folder is kept, for a folder the folder itself.
    DialogFolders().insert(purpose, isFolder ? info.absoluteFilePath() : info.absolutePath());
}

QString AskExportFileName(QWidget* owner, QString& last, const QString& filter, const QString& dialogName,
                          const TExportFileProbe& probe)
{
    const QString purpose = QStringLiteral("ListExport");
    const QString proposed = FileDialogStart(purpose, last.isEmpty() ? owner->windowTitle() + QStringLiteral(".csv") : last);
    QString fileName;
    if (probe) {
        fileName = probe(owner, proposed);
    } else {
        QFileDialog dialog(owner, QString(), proposed, filter);
        dialog.setObjectName(dialogName);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    if (!fileName.isEmpty()) {
        // Reached only with a choice, so cancelling leaves both the last name and the remembered
        // folder as they were.
        last = fileName;
        RememberDialogFolder(purpose, fileName);
    }
    return fileName;
}
