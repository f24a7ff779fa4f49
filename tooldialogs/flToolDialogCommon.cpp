/*
 * Gives the tool dialogs their common list view, exception guard, date and text helpers, file
 * writing and event pumping. The functions are independent of each other and need no order of
 * calls. Only the pump keeps state between calls: one clock for the program and, in each pump
 * object, the time of its last run.
 */
#include "tooldialogs/flToolDialogCommon.h"

#include "platform/flFileUtils.h"
#include "platform/flDateTime.h"
#include "model/flInfoItems.h"
#include "platform/flExceptions.h"
#include "platform/flSysError.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tooldialogs {

QTreeView* NewEntryList(QWidget* parent, QAbstractItemModel* model)
{
    auto* list = new QTreeView(parent);
    list->setObjectName(QStringLiteral("vtEntries"));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setModel(model);
    list->header()->setSectionsClickable(true);
    return list;
}

void Guarded(QWidget* owner, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        // Raised through a Qt slot it would end the program.
        MessageDlg(owner, QApplication::applicationDisplayName(), e.Message(), TDialogIcon::Error);
    }
}

QString ShortDateStr(double value)
{
    // Values up to 1 stand for no date, the same limit as in ExpiredBy.
    if (value <= 1)
        return QString();
    const QDateTime dt = fl::DateTimeToQDateTime(value);
    return dt.isValid() ? QLocale().toString(dt.date(), QLocale::ShortFormat) : QString();
}

bool ExpiredBy(const TInfo2Item& entry, double today)
{
    // The expiry day itself still counts as valid: with a date of 45000, today 45000 is not
    // expired and 45001 is.
    return entry.EDate() > 1 && today > entry.EDate();
}

int CompareText(const QString& a, const QString& b)
{
    // Built once, on the first call, since a sort calls this for many pairs.
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int r = collator.compare(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void WriteSecretFile(const QString& fileName, const QByteArray& bytes)
{
    fl::AtomicWriteFile(QFileInfo(fileName).absoluteFilePath(), bytes, true);
}

bool TEventPump::Pump(bool force)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    // The initial -1 lets the first call through. After a run at 100 ms, a call at 119 is skipped
    // and one at 120 pumps.
    if (!force && FLast >= 0 && now - FLast < 20)
        return false;
    // Set before the events run, so a handler that calls Pump on the same object meets the 20 ms
    // limit.
    FLast = now;
    QApplication::processEvents();
    return true;
}

} // namespace tooldialogs
