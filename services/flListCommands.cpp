#include "services/flListCommands.h"

#include <QFileDialog>
#include <QHeaderView>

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

QString AskExportFileName(QWidget* owner, QString& last, const QString& filter, const QString& dialogName,
                          const TExportFileProbe& probe)
{
    const QString proposed = last.isEmpty() ? owner->windowTitle() + QStringLiteral(".csv") : last;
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
    if (!fileName.isEmpty())
        last = fileName;
    return fileName;
}
