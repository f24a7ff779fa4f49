/*
 * Shared helpers for the tool dialogs: actions with matching buttons, an exception barrier for Qt
 * handlers, date and text helpers, a file writer that replaces its target in one step, and an
 * event pump. An action holds the caption and enabled state, and its button follows it through
 * signals. The date helpers agree that values up to 1 mean no date.
 */
#include "tools/dialogs/flToolDialogCommon.h"

#include "platform/flDateTime.h"
#include "model/flInfoItems.h"
#include "platform/flExceptions.h"
#include "platform/flSysError.h"
#include "services/flTaskDialog.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tooldialogs {

// The shortcut fires while the focus is in owner or its children, which needs the action added to
// owner; without a key it is only a child object.
QAction* MakeAction(QWidget* owner, const char* name, const QString& caption, const QKeySequence& key)
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        owner->addAction(a);
    }
    return a;
}

// The button name swaps the action's first two characters for "btn", so acFind gives btnFind.
QPushButton* ActionButton(QWidget* parent, QAction* action)
{
    auto* b = new QPushButton(action->text(), parent);
    b->setObjectName(QStringLiteral("btn") + action->objectName().mid(2));
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, b, [b, action] {
        b->setEnabled(action->isEnabled());
        b->setText(action->text());
    });
    // QAction::changed reports later changes only, so the state at creation is copied here.
    b->setEnabled(action->isEnabled());
    return b;
}

// EAbort ends the handler silently and Exception is shown to the user; other types still leave
// this function.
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
    return dt.isValid() ? QLocale::system().toString(dt.date(), QLocale::ShortFormat) : QString();
}

// The comparison is strict: with EDate 46000, today 46000 is not expired but 46000.5 is, so a time
// fraction in today matters.
bool ExpiredBy(const TInfo2Item& entry, double today)
{
    return entry.EDate() > 1 && today > entry.EDate();
}

// The collator is built on the first call and keeps the locale of that moment.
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
    // The temporary file shares the target's folder because rename replaces atomically only within
    // one file system.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".XXXXXX"));
    const int fd = mkstemp(temp.data()); // 0600 from the start
    if (fd < 0)
        throw Exception(fl::SysErrorMessage(errno));
    // Takes the error by value, as close and unlink may change errno; it always throws.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        throw Exception(fl::SysErrorMessage(error));
    };
    qsizetype done = 0;
    // A write may be partial: if 4096 of 10000 bytes go out, the next one starts at offset 4096.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += n;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd) != 0)
        fail(errno);
    // Does not use fail, which would close the descriptor a second time.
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

// The clock is shared by all pumps, while FLast belongs to each one. With FLast 100, a call at 115
// returns false and one at 120 runs events. Handlers run inside this call, so the caller's state
// may have changed afterwards.
bool TEventPump::Pump(bool force)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (!force && FLast >= 0 && now - FLast < 20)
        return false;
    // Set before the events run, so a nested unforced call from a handler is held back too.
    FLast = now;
    QApplication::processEvents();
    return true;
}

} // namespace tooldialogs
