#include "tooldialogs/flToolDialogCommon.h"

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
    if (value <= 1)
        return QString();
    const QDateTime dt = fl::DateTimeToQDateTime(value);
    return dt.isValid() ? QLocale().toString(dt.date(), QLocale::ShortFormat) : QString();
}

bool ExpiredBy(const TInfo2Item& entry, double today)
{
    return entry.EDate() > 1 && today > entry.EDate();
}

int CompareText(const QString& a, const QString& b)
{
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
    const QFileInfo info(fileName);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".XXXXXX"));
    const int fd = mkstemp(temp.data()); // 0600 from the start
    if (fd < 0)
        throw Exception(fl::SysErrorMessage(errno));
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        throw Exception(fl::SysErrorMessage(error));
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += n;
    }
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        throw Exception(fl::SysErrorMessage(error));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        throw Exception(fl::SysErrorMessage(error));
    }
}

bool TEventPump::Pump(bool force)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (!force && FLast >= 0 && now - FLast < 20)
        return false;
    FLast = now;
    QApplication::processEvents();
    return true;
}

} // namespace tooldialogs
