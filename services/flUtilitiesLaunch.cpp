/*
 * Starts three remote-access programs detached, handing each its password in its own way, and
 * fills submitted web-form XML with an entry's values. The session functions share one path:
 * refuse values with a leading dash, look for the program, assemble the arguments, then call
 * StartDetached. The PuTTY path adds a keeper object that has to watch the password file before
 * the program starts and that owns the file's removal afterwards. Form filling works on a parsed
 * tree in two passes, by input name and then along the auto-type sequence. The consent hook and
 * the two adjustable PuTTY times are process-wide.
 */
#include "services/flUtilitiesLaunch.h"


#include "model/flInfoItems.h"
#include "model/flXmlParser.h"
#include "platform/flWait.h"
#include "platform/flWipe.h"
#include "platform/flX11Typing.h"
#include "services/flSecureDelete.h"
#include "services/flUtilities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Empty until SetTeamViewerPasswordConsent is called; StartTeamViewerSession tests it before
// calling it, so an empty hook counts as a refusal.
TTeamViewerConsent GTeamViewerConsent;
int GPuTTYStartDelayMs = 1000;
// How long PuTTY may take, on a loaded machine, to read its password file and to show its
// window before the client stops waiting for it.
int GPuTTYPasswordFileBoundMs = 120000;
// Limits only the search for the window to type into; the password file has its own bound above.
constexpr int kPuTTYWindowBoundMs = 30000;

void SetError(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
}

// True means refused, so callers return at once. A value such as "-x" would otherwise reach the
// program as an option instead of as a host or user name.
bool RefuseOption(const QString& value, const QString& message, QString* errorText)
{
    if (!value.startsWith(QLatin1Char('-')))
        return false;
    SetError(errorText, message);
    return true;
}

// Searches PATH for every name first; the fallbacks are full paths tried only afterwards. An empty
// result means nothing executable was found.
QString FindProgram(const QStringList& names, const QStringList& fallbacks = {})
{
    for (const QString& name : names) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    for (const QString& path : fallbacks)
        if (QFileInfo(path).isExecutable())
            return path;
    return {};
}

// Custom fields are addressed by position, and an entry may have fewer than a program needs. A
// position past the end reads as empty, which callers treat as "not set".
QString FieldValue(const TInfo2Item& entry, int index)
{
    const TPswFields& fields = entry.GetFields();
    return index < fields.Count() ? fields[index]->GetValue() : QString();
}

// Starts the program detached. The input, when given, arrives on its standard input through a
// pipe (never a file or the command line); otherwise standard input is /dev/null.
bool StartDetached(const QString& program, const QStringList& arguments, QByteArray* input, qint64* pid,
                   QString* errorText)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The value -1 marks "no pipe", so the clean-up after the start can tell whether there is a
    // descriptor to close.
    int pipeFds[2] = {-1, -1};
    if (input) {
        // Both ends are created close-on-exec so that the write end does not leak into the child.
        // A leaked write end would keep the pipe open and the reader would never see the end of
        // the input.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            SetError(errorText, qt_error_string(errno));
            return false;
        }
        // A small secret fits in the pipe's buffer, so the write cannot block.
        const ssize_t written = ::write(pipeFds[1], input->constData(), size_t(input->size()));
        ::close(pipeFds[1]);
        // The write end is closed already, so the data is followed by end of file. A short count
        // or -1 means the password is incomplete, and the program is not started with it.
        if (written != input->size()) {
            ::close(pipeFds[0]);
            SetError(errorText, LangText("flUtilitiesLaunch", "txtPasswordNotHanded"));
            return false;
        }
        // The child opens its inherited copy of the read end as standard input.
        ::fcntl(pipeFds[0], F_SETFD, 0);
        process.setStandardInputFile(QStringLiteral("/dev/fd/%1").arg(pipeFds[0]));
    } else {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    const bool started = process.startDetached(pid);
    // The child has its own copy by now; the parent drops its read end whether or not the start
    // succeeded.
    if (pipeFds[0] >= 0)
        ::close(pipeFds[0]);
    if (!started)
        SetError(errorText, QString(LangText("flUtilitiesLaunch", "txtNotStarted")).arg(QFileInfo(program).fileName()));
    return started;
}

// Waits while the application's events go on being handled, so windows keep painting during the
// delay. Any slot may therefore run inside this call. The short sleep keeps the loop from using a
// whole processor.
void PumpFor(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void WipeAndRemove(const QString& fileName)
{
    try {
        SecureDeleteFile(fileName, false);
    } catch (...) {
        // Still held open by the program: at least take away its content.
        QFile file(fileName);
        if (file.open(QIODevice::ReadWrite)) {
            const qint64 size = file.size();
            // ReadWrite does not truncate, so the zeros go over the existing bytes from the start,
            // as many as the file holds. The file is removed afterwards even if this write fails.
            file.write(QByteArray(size, '\0'));
            file.close();
        }
        QFile::remove(fileName);
    }
}

// A descriptor that becomes readable when the process ends; -1 without one, and then ended
// tells whether the process is gone already (false when only the kernel lacks such descriptors).
int OpenProcessFd(qint64 pid, bool& ended)
{
    // A failed start is passed on as pid 0 and counts as ended, without asking the kernel.
    ended = pid <= 0;
    if (ended) return -1;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // ESRCH means the process no longer exists. Other errors leave ended false, and the caller
    // then has to rely on its other signals or its time bound.
    ended = fd < 0 && errno == ESRCH;
    return fd;
}

// The poll has a zero timeout, so this never blocks. With no descriptor and ended false the answer
// stays false, however long the process has been gone.
bool ProcessEnded(int pidFd, bool ended)
{
    pollfd p{pidFd, POLLIN, 0};
    return ended || (pidFd >= 0 && ::poll(&p, 1, 0) > 0);
}

// Keeps the password file of a started PuTTY until PuTTY has read it (the file closed after a
// read, as inotify reports), PuTTY has ended, or a generous bound has passed; then wipes and
// removes it. The client goes on meanwhile; a file still kept when the application ends is
// wiped then.
class TPasswordFileKeeper : public QObject {
public:
    // Watches the file before the program starts, so that no read goes unseen.
    explicit TPasswordFileKeeper(const QString& fileName)
        : FFileName(fileName)
    {
        // Non-blocking, because Settled reads until nothing is left and must return then instead
        // of waiting for another event.
        FInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FInotify >= 0 &&
            ::inotify_add_watch(FInotify, QFile::encodeName(fileName).constData(),
                                IN_ACCESS | IN_CLOSE_NOWRITE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
            ::close(FInotify);
            // Without a watch the keeper still works: the file then goes when the process ends or
            // the time bound passes.
            FInotify = -1;
        }
    }
    // Covers a keeper that was never handed to the application as well as one destroyed along with
    // it. After Finish this does nothing more.
    ~TPasswordFileKeeper() override { Release(); }

    // Hands the file over once the program runs (pid) or did not start (0: wiped at once).
    static void Keep(std::unique_ptr<TPasswordFileKeeper> keeper, qint64 pid)
    {
        // The pid descriptor is opened only now, since the process did not exist when the watch
        // was set up. Events that arrived in between are queued in inotify and are picked up by
        // the Settled call that follows.
        keeper->FPidFd = OpenProcessFd(pid, keeper->FEnded);
        if (keeper->Settled()) return; // wiped by the destructor
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            // Without an application object there is no event loop to deliver notifications, so
            // the wait happens here and the destructor then wipes the file.
            keeper->WaitBlocking();
            return;
        }
        // Ownership moves from the unique_ptr to the application as QObject parent; from here on
        // Finish or the parent's destruction ends the keeper.
        TPasswordFileKeeper* k = keeper.release();
        k->setParent(app);
        // Wipes the file on a regular quit, while the application object still exists.
        connect(app, &QCoreApplication::aboutToQuit, k, &TPasswordFileKeeper::Finish);
        // Either descriptor alone is enough to make progress, and a missing one is skipped. An
        // activation is only a hint: Settled decides whether the file may go.
        for (int fd : {k->FInotify, k->FPidFd})
            if (fd >= 0) {
                auto* n = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, k);
                connect(n, &QSocketNotifier::activated, k, [k] {
                    if (k->Settled()) k->Finish();
                });
            }
        // The keeper is the timer's context object, so the shot is dropped if the keeper has been
        // destroyed earlier.
        QTimer::singleShot(GPuTTYPasswordFileBoundMs, k, &TPasswordFileKeeper::Finish);
    }

private:
    // Reads the pending file events; true once the file was read and closed again, is gone, or
    // the program ended.
    bool Settled()
    {
        // Aligned for inotify_event, because the loop below reads event headers in place from this
        // buffer.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(FInotify, buffer, sizeof buffer);
            // Ends the loop when the queue is drained, and also when there is no inotify
            // descriptor, since reading from -1 fails.
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // The order counts: opening and closing the file without reading it leaves FRead
                // false, so such a close does not settle anything. Open, read, close sets FRead
                // and then FDone.
                if (e->mask & IN_ACCESS) FRead = true;
                if ((e->mask & IN_CLOSE_NOWRITE) && FRead) FDone = true;
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) FDone = true;
                // Events vary in length: a fixed header followed by len bytes of name. One read
                // may return several of them back to back.
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        // The flags are members, so a read seen in one call and the close seen in a later one
        // still add up.
        return FDone || ProcessEnded(FPidFd, FEnded);
    }
    void WaitBlocking()
    {
        // The timeout of each poll is what remains of the bound, so events that settle nothing do
        // not extend the total wait.
        QElapsedTimer t;
        t.start();
        while (!Settled() && t.elapsed() < GPuTTYPasswordFileBoundMs) {
            // A missing descriptor (negative) is ignored by poll.
            pollfd p[2] = {{FInotify, POLLIN, 0}, {FPidFd, POLLIN, 0}};
            ::poll(p, 2, int(GPuTTYPasswordFileBoundMs - t.elapsed()));
        }
    }
    void Finish()
    {
        // The file goes at once, but the object only later: Finish may run inside a notifier's own
        // signal, where deleting that notifier would be unsafe.
        Release();
        deleteLater();
    }
    void Release()
    {
        // Finish and the destructor both come here; the flag makes the second call harmless.
        if (FReleased) return;
        FReleased = true;
        // Notifiers have to stop before their descriptors are closed, as the numbers may be reused
        // for unrelated files.
        for (QSocketNotifier* n : findChildren<QSocketNotifier*>()) n->setEnabled(false);
        WipeAndRemove(FFileName);
        for (int* fd : {&FInotify, &FPidFd})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    QString FFileName;
    int FInotify = -1;
    int FPidFd = -1;
    // Set once when the keeper is handed over; a later end of the process shows through FPidFd
    // instead.
    bool FEnded = false;
    bool FRead = false;
    bool FDone = false;
    bool FReleased = false;
};

// Lines hold 76 characters, joined by CR LF with none after the last. For example, 60 bytes encode
// to 80 characters, which gives a line of 76 and one of 4.
QString Base64WithLineBreaks(const QByteArray& data)
{
    QByteArray b64 = data.toBase64();
    QString text;
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            text += QStringLiteral("\r\n");
        text += QString::fromLatin1(b64.mid(i, 76));
    }
    fl::SecureClear(b64);
    return text;
}

} // namespace

QString ExpandDotUserName(const QString& userName)
{
    // Only the dot is dropped, so the backslash stays: with domain "CORP", ".\anna" becomes "CORP"
    // plus "\anna".
    if (userName.startsWith(QLatin1String(".\\")))
        return GetUserDomainName() + userName.mid(1);
    return userName;
}

QString PuTTYProtocolName(const QString& index)
{
    bool ok = false;
    int n = index.trimmed().toInt(&ok);
    if (!ok)
        n = 0;
    switch (n) {
    case 0: return QStringLiteral("ssh");
    case 1: return QStringLiteral("telnet");
    case 2: return QStringLiteral("rlogin");
    case 3: return QStringLiteral("raw");
    default: return {};
    }
}

QString TeamViewerModeName(const QString& index)
{
    // Only 1 and 2 yield a name; for everything else the caller leaves out the "-m" option
    // altogether.
    bool ok = false;
    const int n = index.trimmed().toInt(&ok);
    if (ok && n == 1)
        return QStringLiteral("fileTransfer");
    if (ok && n == 2)
        return QStringLiteral("vpn");
    return {};
}

void SetTeamViewerPasswordConsent(TTeamViewerConsent consent)
{
    GTeamViewerConsent = std::move(consent);
}

void SetPuTTYStartDelay(int milliseconds)
{
    GPuTTYStartDelayMs = milliseconds;
}

void SetPuTTYPasswordFileBound(int milliseconds)
{
    GPuTTYPasswordFileBoundMs = milliseconds;
}

bool StartRDPSession(const TInfo2Item& entry, QString* errorText)
{
    const QString url = entry.GetURL().trimmed();
    // The part before the first colon serves the checks only; the connection argument keeps the
    // port. "server:3390" is checked as "server" and passed on whole.
    const QString host = url.section(QLatin1Char(':'), 0, 0);
    QString user = ExpandDotUserName(entry.GetLogin());
    if (host.isEmpty()) {
        SetError(errorText, LangText("flUtilitiesLaunch", "txtNoHost"));
        return false;
    }
    if (RefuseOption(host, LangText("flUtilitiesLaunch", "txtHostDash"), errorText) ||
        RefuseOption(user, LangText("flUtilitiesLaunch", "txtUserDash"), errorText))
        return false;
    const QString program = FindProgram({QStringLiteral("xfreerdp")});
    if (program.isEmpty()) {
        SetError(errorText, LangText("flUtilitiesLaunch", "txtNoFreeRDP"));
        return false;
    }
    QString domain;
    // Splits at the first backslash, after ".\" has been expanded: "CORP\anna" gives domain "CORP"
    // and user "anna". Without a backslash the domain stays empty, and "/d:" is still passed.
    const qsizetype slash = user.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        domain = user.left(slash);
        user = user.mid(slash + 1);
    }
    // With user and domain given, FreeRDP reads only the password from its standard input.
    QStringList args{QStringLiteral("/v:") + url, QStringLiteral("/u:") + user, QStringLiteral("/d:") + domain,
                     QStringLiteral("/from-stdin:force")};
    args += QProcess::splitCommand(entry.ParamStr());

    QString password = entry.GetPass();
    // The line feed ends the password line that the program reads from its input.
    QByteArray input = password.toUtf8() + '\n';
    const bool ok = StartDetached(program, args, &input, nullptr, errorText);
    fl::SecureClear(input);
    fl::SecureClear(password);
    return ok;
}

// The secret depends on the protocol: ssh gets it through the password file, the others by typing.
// A true result means that the program started and that typing, where it was tried, worked.
bool StartPuTTYSession(const TInfo2Item& entry, QString* errorText)
{
    const QString protocol = PuTTYProtocolName(FieldValue(entry, 0));
    const bool ssh = protocol.compare(QLatin1String("ssh"), Qt::CaseInsensitive) == 0;
    const QString host = entry.GetURL().trimmed();
    const QString login = entry.GetLogin();
    if (RefuseOption(host, LangText("flUtilitiesLaunch", "txtHostDash"), errorText) ||
        RefuseOption(login, LangText("flUtilitiesLaunch", "txtUserDash"), errorText))
        return false;
    const QString program = FindProgram({QStringLiteral("putty")});
    if (program.isEmpty()) {
        SetError(errorText, LangText("flUtilitiesLaunch", "txtNoPuTTY"));
        return false;
    }

    QStringList args{QLatin1Char('-') + protocol, host, QStringLiteral("-l"), login};
    // Field positions used here are 0 protocol, 1 key file, 2 pass phrase and 3 port.
    const QString port = FieldValue(entry, 3).trimmed();
    if (!port.isEmpty())
        args << QStringLiteral("-P") << port;
    QString password = entry.GetPass();
    QString secret;
    const QString keyFile = FieldValue(entry, 1);
    // A key path that names no existing file is ignored, and the login then goes on with the
    // account password.
    if (!keyFile.isEmpty() && QFileInfo(keyFile).isFile()) {
        args << QStringLiteral("-i") << keyFile;
        QString passPhrase = FieldValue(entry, 2);
        if (!passPhrase.isEmpty() && ssh)
            secret = passPhrase;
        fl::SecureClear(passPhrase);
    }
    // The pass phrase has precedence. The account password takes its place when there is no usable
    // key file or the key has no pass phrase.
    if (secret.isEmpty() && !password.isEmpty() && ssh)
        secret = password;

    QString passwordFile;
    if (!secret.isEmpty()) {
        passwordFile = CreateTempFileName(); // 0600 in our 0700 folder
        QFile file(passwordFile);
        QByteArray bytes = secret.toUtf8();
        // Open, full write and flush all have to succeed; otherwise the file is wiped and no
        // session starts, rather than one with a truncated password.
        const bool written = !passwordFile.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                             file.write(bytes) == bytes.size() && file.flush();
        file.close();
        fl::SecureClear(bytes);
        fl::SecureClear(secret);
        if (!written) {
            if (!passwordFile.isEmpty())
                WipeAndRemove(passwordFile);
            fl::SecureClear(password);
            SetError(errorText, LangText("flUtilitiesLaunch", "txtPuTTYFile"));
            return false;
        }
        args << QStringLiteral("-pwfile") << passwordFile;
    }
    args += QProcess::splitCommand(entry.ParamStr());

    // PuTTY reads its password file when it gets to it, which a loaded machine may delay: the
    // file stays until it was read (or PuTTY ended), not for a fixed time.
    std::unique_ptr<TPasswordFileKeeper> keeper;
    if (!passwordFile.isEmpty())
        keeper = std::make_unique<TPasswordFileKeeper>(passwordFile);
    qint64 pid = 0;
    // The keeper already watches the file here. A start that comes first could let the program
    // read and close the file unseen, and the file would then stay until the process ends or the
    // bound passes.
    bool ok = StartDetached(program, args, nullptr, &pid, errorText);
    if (keeper)
        TPasswordFileKeeper::Keep(std::move(keeper), ok ? pid : 0);

    // This branch has no password file, because the secret is filled for ssh only.
    if (ok && !ssh && !password.isEmpty()) {
        // telnet, rlogin and raw ask for the password in the terminal, once its window shows.
        fl::TX11Typer typer;
        if (typer.Available()) {
            bool ended = false;
            const int pidFd = OpenProcessFd(pid, ended);
            PumpFor(GPuTTYStartDelayMs);
            uint32_t window = 0;
            // Tries about every 100 ms and also stops when the process has ended, so closing the
            // program early does not cost the whole bound. The window stays 0 in that case and
            // nothing is typed.
            fl::WaitPumping(
                [&] { return (window = typer.FindWindowOfProcess(pid)) != 0 || ProcessEnded(pidFd, ended); },
                kPuTTYWindowBoundMs, nullptr, 100);
            if (pidFd >= 0)
                ::close(pidFd);
            QString typingError;
            if (window && !fl::TypeTextIntoWindow(window, password, &typingError)) {
                SetError(errorText, typingError);
                ok = false;
            }
        } else {
            // The session is running, so ok stays true; the text only tells why the password was
            // not typed.
            SetError(errorText, typer.Reason());
        }
    }
    fl::SecureClear(password);
    return ok;
}

bool StartTeamViewerSession(const TInfo2Item& entry, QString* errorText)
{
    QString partner = entry.GetURL();
    // Partner ids are often written in groups, such as "123 456 789"; the program gets
    // "123456789".
    partner.remove(QLatin1Char(' '));
    if (RefuseOption(partner, LangText("flUtilitiesLaunch", "txtPartnerDash"), errorText))
        return false;
    QString program = FindProgram({QStringLiteral("teamviewer")},
                                  {QStringLiteral("/opt/teamviewer/tv_bin/script/teamviewer")});
    if (program.isEmpty())
        program = QStringLiteral("teamviewer"); // started by name, as the program may appear later

    QStringList args{QStringLiteral("-i"), partner};
    QString encoded;
    // The password is not even read from the entry unless the hook exists and agrees.
    if (GTeamViewerConsent && GTeamViewerConsent(entry)) {
        QString password = entry.GetPass();
        QByteArray bytes = password.toUtf8();
        encoded = Base64WithLineBreaks(bytes);
        fl::SecureClear(bytes);
        fl::SecureClear(password);
        args << QStringLiteral("-B") << encoded;
    }
    const QString mode = TeamViewerModeName(FieldValue(entry, 0));
    if (!mode.isEmpty())
        args << QStringLiteral("-m") << mode;
    const bool ok = StartDetached(program, args, nullptr, nullptr, errorText);
    fl::SecureClear(encoded);
    for (QString& a : args)
        fl::SecureClear(a);
    return ok;
}

// ---------------------------------------------------------------------------------------------

namespace {

bool IsHiddenType(const TXmlNode* field)
{
    return field->GetAttribute(u"type").compare(QLatin1String("hidden"), Qt::CaseInsensitive) == 0;
}

// Puts the value into every visible field of that input name; true when one took it.
bool PlaceByName(const std::vector<TXmlNode*>& fields, const QString& inputId, const QString& value,
                 std::set<const TXmlNode*>& placed)
{
    // An empty id has to stop here, or it would match every field that has no name attribute.
    if (inputId.isEmpty())
        return false;
    bool found = false;
    for (TXmlNode* field : fields)
        if (field->GetAttribute(u"name").compare(inputId, Qt::CaseInsensitive) == 0 && !IsHiddenType(field)) {
            // The loop does not stop at the first match, so a form that asks for the same input
            // twice gets both filled. The old value is cleared before it is replaced.
            fl::SecureClear(field->Value);
            field->Value = value;
            placed.insert(field);
            found = true;
        }
    return found;
}

} // namespace

void FillWebFormFields(const TInfo2Item& entry, QString& webFormData)
{
    const QString sequence = entry.Template().isEmpty() ? kDefaultAutoTypeTemplate : entry.Template();
    TXmlParser parser;
    parser.LoadText(webFormData);
    // One flat list in document order across all forms; the second pass depends on this order.
    std::vector<TXmlNode*> fields;
    for (TXmlNode* form : parser.Root()->ChildNodes())
        if (TXmlNode* list = form->GetChildNode(u"fields"))
            for (TXmlNode* field : list->ChildNodes())
                fields.push_back(field);

    QString login = entry.GetLogin();
    QString password = entry.GetPass();
    // Fields filled by input name; the sequence does not overwrite them.
    std::set<const TXmlNode*> byName;
    const bool userPlaced = PlaceByName(fields, entry.LoginId(), login, byName);
    const bool passPlaced = PlaceByName(fields, entry.PassId(), password, byName);
    const TPswFields& custom = entry.GetFields();
    // Holds one flag per custom field; fields without an input id keep false.
    std::vector<bool> customPlaced(size_t(custom.Count()), false);
    for (int i = 0; i < custom.Count(); ++i) {
        if (custom[i]->InputId().isEmpty())
            continue;
        QString value = custom[i]->GetValue();
        customPlaced[size_t(i)] = PlaceByName(fields, custom[i]->InputId(), value, byName);
        fl::SecureClear(value);
    }

    // The sequence is skipped only when login, password and the first custom field, if there is
    // one, all found their input by name.
    const bool useSequence = !userPlaced || !passPlaced || (custom.Count() > 0 && !customPlaced[0]);
    if (useSequence) {
        // Only these four types can take a value by position; check boxes, buttons and hidden
        // fields are passed over.
        std::vector<TXmlNode*> candidates;
        for (TXmlNode* field : fields) {
            const QString type = field->GetAttribute(u"type").toLower();
            if (type == QLatin1String("text") || type == QLatin1String("email") ||
                type == QLatin1String("password") || type == QLatin1String("number"))
                candidates.push_back(field);
        }
        // Puts each token on a line of its own: "<USER><TAB><PASS>" becomes three lines, which the
        // split below takes apart.
        QString marked = sequence;
        marked.replace(QLatin1String("><"), QLatin1String(">\n<"));
        // Moves forward only, across all tokens. With a text and a password field, USER takes the
        // first and PASS the second.
        size_t position = 0;
        for (QString token : marked.split(QLatin1Char('\n'))) {
            token = token.trimmed();
            const bool isPass = token == QLatin1String("<PASS>");
            QString value;
            if (token == QLatin1String("<USER>") && !userPlaced) {
                value = login;
            } else if (isPass && !passPlaced) {
                value = password;
            } else if (token == QLatin1String("<TOTP>")) {
                value = entry.GetOTP();
            } else {
                // Without its angle brackets the token is compared with the custom field names,
                // here with regard to case.
                QString name = token;
                if (name.startsWith(QLatin1Char('<')))
                    name.remove(0, 1);
                if (name.endsWith(QLatin1Char('>')))
                    name.chop(1);
                for (int i = 0; i < custom.Count(); ++i)
                    if (custom[i]->Name() == name) {
                        value = custom[i]->GetValue();
                        break;
                    }
            }
            // Keys such as <TAB> yield no value unless a custom field has that name, so they do
            // not use up a form field.
            if (value.isEmpty())
                continue;
            while (position < candidates.size()) {
                TXmlNode* candidate = candidates[position++];
                const bool passwordField =
                    candidate->GetAttribute(u"type").compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
                // A password field accepts only the PASS token and other fields accept only the
                // rest. Candidates that do not fit are passed for good, and fields filled by name
                // are not overwritten.
                if (passwordField == isPass && !byName.count(candidate)) {
                    fl::SecureClear(candidate->Value);
                    candidate->Value = value;
                    break;
                }
            }
            fl::SecureClear(value);
        }
    }
    fl::SecureClear(login);
    fl::SecureClear(password);

    QString text = parser.GetText();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    fl::SecureClear(webFormData);
    webFormData = text;
    fl::SecureClear(text);
    parser.SecureClear();
}
