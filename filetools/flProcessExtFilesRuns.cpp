// The three runs of the file tools window and the writing of self-decrypting programs.
#include "automation/flAutomationProxy.h"
#include "filetools/flExtFileFormats.h"
#include "filetools/flFileToolsTexts.h"
#include "filetools/flProcessExtFiles.h"
#include "platform/flFileUtils.h"
#include "platform/flOverlay.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flSecureDelete.h"
#include "services/flTaskDialog.h"
#include "stub/flQuenbarFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <cerrno>
#include <sys/stat.h>

using fl::FileToolsText;

QString StubSourceFile();
std::function<QString(QWidget*, const QString&)> SaveDialogHook();

namespace {

// These two extend the dialog's mrYes and mrNo. RememberedAnswer keeps only these for later files
// of the run, so their values must differ from every other button result used here.
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;
constexpr int kExeMode = 0755;

// Fills the first %s with a, then searches again and puts b into the next one. A text with fewer
// placeholders simply stays as it is, so callers may pass an empty b, as the wrong-password text
// does.
QString Fmt(const QString& id, const QString& a, const QString& b = QString())
{
    QString t = FileToolsText(id);
    const int p = int(t.indexOf(QLatin1String("%s")));
    if (p >= 0) t.replace(p, 2, a);
    const int q = int(t.indexOf(QLatin1String("%s")));
    if (q >= 0) t.replace(q, 2, b);
    return t;
}

QString FmtCount(const QString& id, int n)
{
    // The count form is chosen while the text still holds %d; the number goes in afterwards, at
    // each %d.
    return ChooseCountForms(FileToolsText(id), {n}).replace(QLatin1String("%d"), QString::number(n));
}

// QFileInfo::exists follows links and is false for a link whose destination is gone. The second
// test catches that link, so the user is still asked before it is replaced.
bool Exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// Marks a run in progress, so that OK cannot start a second one from inside it.
class TRunning {
public:
    explicit TRunning(bool& flag) : FFlag(flag) { FFlag = true; }
    // Runs on every way out of a run, early returns and exceptions included, so the flag cannot
    // stay set.
    ~TRunning() { FFlag = false; }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

private:
    bool& FFlag;
};

} // namespace

void TfrmExternalFiles::Step()
{
    ProgressBar->setValue(std::min(ProgressBar->maximum(), ProgressBar->value() + 1));
    // The run works in the window's own thread, so events are handled only here and in the
    // progress callbacks. Handlers may run inside this call, which is why the loops test FAbort
    // right after Step.
    QCoreApplication::processEvents();
    if (OnProgressStep) OnProgressStep();
}

// Callback for the ciphers: turns a byte position within the current file into bar units and
// answers whether to stop. One unit stands for 65535 bytes, so at base 12 a position of 655350
// shows 22, capped at the maximum. FProgressBase must be set to the bar's value before each file,
// or the bar would jump back.
bool TfrmExternalFiles::Progress(int64_t position)
{
    QCoreApplication::processEvents();
    ProgressBar->setValue(int(std::min<int64_t>(ProgressBar->maximum(), FProgressBase + position / 65535)));
    if (OnProgressStep) OnProgressStep();
    return FAbort;
}

// Keeps the text's id and its arguments rather than the finished text, so that ErrorText can build
// it again at any time. The fields must be set before ErrorText is called, as it reads them.
void TfrmExternalFiles::ShowError(const QString& id, const QString& a, const QString& b, bool passwordRow)
{
    FErrorId = id;
    FErrorA = a;
    FErrorB = b;
    lblError->setText(ErrorText());
    lblPassword3->setVisible(passwordRow);
    edtPassword3->setVisible(passwordRow);
    ShowCard(tsError);
}

// Returns the modal result of the button pressed. toAll adds the two answers that RememberedAnswer
// keeps; withCancel is for the single archive, where cancelling ends the whole run.
int TfrmExternalFiles::AskOverwrite(const QString& target, bool toAll, bool withCancel)
{
    TTaskDialog d;
    d.Caption = fl::FileToolsTitle();
    d.Text = Fmt(QStringLiteral("ID_FileExists"), target);
    d.MainIcon = TDialogIcon::Question;
    d.Buttons = {{siLang.Tx(QStringLiteral("txtYes")), mrYes}, {siLang.Tx(QStringLiteral("txtNo")), mrNo}};
    if (toAll) {
        d.Buttons.push_back({siLang.Tx(QStringLiteral("txtNoToAll")), mrNoToAll});
        d.Buttons.push_back({siLang.Tx(QStringLiteral("txtYesToAll")), mrYesToAll});
    }
    if (withCancel) d.Buttons.push_back({siLang.Tx(QStringLiteral("txtCancel")), mrCancel});
    d.DefaultButton = mrYes;
    d.Execute(this);
    return d.ModalResult;
}

// Turns an answer into the path to write. Yes keeps the target, No lets the user pick another
// name, and an empty result means nothing is to be written: the save dialog was cancelled or the
// answer was neither Yes nor No. Callers must test for empty.
QString TfrmExternalFiles::ResolveTarget(const QString& target, int answer)
{
    if (answer == mrYes || answer == mrYesToAll) return target;
    if (answer == mrNo || answer == mrNoToAll) {
        if (auto hook = SaveDialogHook()) return hook(this, target);
        return QFileDialog::getSaveFileName(this, QString(), target);
    }
    return QString();
}

// ---- self-decrypting programs --------------------------------------------------------------------

bool TfrmExternalFiles::SelfDecryptingFailed(const QString& text)
{
    FLastError = text;
    MessageDlg(this, fl::FileToolsTitle(), FileToolsText(QStringLiteral("IDS_21")) + QLatin1Char('\n') + text,
               TDialogIcon::Warning, tcbClose);
    return false;
}

// First step of a self-decrypting program: writes the bare stub, without a payload, over whatever
// the file held. Failures are reported here and become false.
bool TfrmExternalFiles::CreateDummyExe(const QString& AFileName)
{
    try {
        const QByteArray stub = fl::ReadStubImage(StubSourceFile());
        QFile f(AFileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw Exception(f.errorString());
        // Written in blocks of 1 MiB; a stub of 2.5 MiB takes two full blocks and one of half a
        // MiB. A short write counts as a failure.
        for (qsizetype pos = 0; pos < stub.size(); pos += 1 << 20) {
            const qsizetype n = std::min<qsizetype>(1 << 20, stub.size() - pos);
            if (f.write(stub.constData() + pos, n) != n) throw Exception(f.errorString());
        }
        // QFile buffers its writes, so a full disk may show only here, after the last write has
        // seemed to succeed.
        if (!f.flush()) throw Exception(f.errorString());
        return true;
    } catch (const Exception& e) {
        return SelfDecryptingFailed(e.Message());
    }
}

// Second step, which needs the stub already in ATargetFile: encrypts the whole source in memory
// and adds it to that program as a resource. Memory use therefore grows with the size of the
// source.
bool TfrmExternalFiles::CreateQuenbarryptor(const QString& ASourceFile, const QString& ATargetFile, const QString& APassword)
{
    try {
        TKey256 key = fl::ExtFileKey(APassword);
        QFile src(ASourceFile);
        if (!src.open(QIODevice::ReadOnly)) throw Exception(src.errorString());
        QByteArray plain = src.readAll();
        // Wipes the clear contents when the block is left, also when a later step throws.
        fl::ScopedWipe<QByteArray> wipe(plain);
        const QByteArray payload = fl::MakeStubPayload(plain, key);
        fl::SecureZero(key.data(), key.size());
        QFile target(ATargetFile);
        // Opened only to find out whether the file can be written, so that this case gets its own
        // message. ReadWrite does not truncate, so the stub written before survives.
        if (!target.open(QIODevice::ReadWrite)) throw Exception(FileToolsText(QStringLiteral("IDS_22")));
        target.close();
        std::string error;
        if (!flcore::UpdateOverlayResource(QFile::encodeName(ATargetFile).toStdString(), flcore::kRtRcData,
                                           flcore::kPayloadResourceName, flcore::kPayloadLanguage,
                                           reinterpret_cast<const uint8_t*>(payload.constData()),
                                           std::size_t(payload.size()), error))
            throw Exception(FileToolsText(QStringLiteral("IDS_25")) + QLatin1Char(' ') + QString::fromStdString(error));
        return true;
    } catch (const Exception& e) {
        return SelfDecryptingFailed(e.Message());
    }
}

// Both steps work on the writer's temporary file, so a failure before commit leaves the target's
// name without a half-made program. The steps report their own failures as false, while a failing
// chmod is thrown to the caller.
bool TfrmExternalFiles::WriteSelfDecrypting(const QString& source, const QString& target)
{
    // Written privately beside the target; executable and in place only once complete.
    fl::AtomicFileWriter out(target, true);
    if (!CreateDummyExe(out.tempPath()) || !CreateQuenbarryptor(source, out.tempPath(), FPass)) return false;
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the program gets 0755, with 077 it gets 0700.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(QFile::encodeName(out.tempPath()).constData(), kExeMode & ~mask) != 0) fl::RaiseOSError(errno);
    out.commit();
    return true;
}

// Writes one source to one target. False means a failure whose text is in FLastError; an abort is
// thrown on instead, so that EncryptRun ends quietly rather than showing an error.
bool TfrmExternalFiles::EncryptOneFile(const QString& source, const QString& target)
{
    if (chkSelfExtract->isChecked()) return WriteSelfDecrypting(source, target);
    try {
        TKey256 key = fl::ExtFileKey(FPass);
        fl::AtomicFileWriter out(target, true);
        FProgressBase = ProgressBar->value();
        fl::EncryptFrde(source, out.device(), key, [this](int64_t p) { return Progress(p); });
        fl::SecureZero(key.data(), key.size());
        out.commit();
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        FLastError = e.Message();
        return false;
    }
}

// ---- runs --------------------------------------------------------------------------------------

void TfrmExternalFiles::EraseCollecting(const QString& file)
{
    try {
        SecureDeleteFile(file, false);
    } catch (const Exception& e) {
        FEraseErrors << file + QStringLiteral(": ") + e.Message();
    }
}

// Skips every path in FFileList2, the files this window has written. If the user saved the archive
// over one of its own sources, erasing that source would destroy the result.
void TfrmExternalFiles::EraseOriginals()
{
    for (int i = FState.FFileList.size() - 1; i >= 0; --i)
        if (!FFileList2.contains(FState.FFileList[i])) EraseCollecting(FState.FFileList[i]);
}

// FExtractMr is both the last answer and the memory. A plain Yes or No is asked again for the next
// file; only the two answers for all stay. Each run sets it to mrYes first, which forgets an
// earlier run's choice.
int TfrmExternalFiles::RememberedAnswer(const QString& target, bool toAll)
{
    if (FExtractMr != mrYesToAll && FExtractMr != mrNoToAll) FExtractMr = AskOverwrite(target, toAll, false);
    return FExtractMr;
}

void TfrmExternalFiles::RemoveFolders()
{
    // Only folders that are empty go.
    for (int i = FState.FDirList.size() - 1; i >= 0; --i) QDir().rmdir(FState.FDirList[i]);
}

QString TfrmExternalFiles::ErrorText() const
{
    const QString text = Fmt(FErrorId, FErrorA, FErrorB);
    // The wrong-password text is the one shown with the password row.
    return FErrorId == QLatin1String("IDS_5") ? text.trimmed() : text;
}

void TfrmExternalFiles::ShowCompletion(const QString& doneId)
{
    FDoneId = doneId;
    lblComplete->setText(CompletionText());
    ShowCard(tsComplete);
}

// Without erase errors the text gives the count of files. A short list of errors is shown in full,
// a longer one only as a number: six errors are listed after encrypting, but only counted after
// decrypting.
QString TfrmExternalFiles::CompletionText() const
{
    QString text;
    if (FEraseErrors.isEmpty()) {
        text = FmtCount(FDoneId, FCount);
    } else if (FEraseErrors.size() <= (FMode == fl::ftmEncrypt ? 7 : 5)) {
        text = FileToolsText(QStringLiteral("IDS_17")) + QLatin1Char('\n') + FileToolsText(QStringLiteral("IDS_1")) +
               QLatin1Char('\n') + FEraseErrors.join(QLatin1Char('\n'));
    } else {
        text = FileToolsText(QStringLiteral("IDS_17")) + QLatin1Char('\n') +
               FmtCount(QStringLiteral("IDS_0"), int(FEraseErrors.size()));
    }
    return text;
}

// Checks the password and, if the files are to be stored, the client before anything is written.
// Then it makes either one archive or one output per file. Finished files leave FFileList, so
// after an error the list still holds what is left to do.
void TfrmExternalFiles::EncryptRun()
{
    const TRunning running(FRunning);
    try {
        fl::CheckEncryptionPassword(FPass);
    } catch (const Exception& e) {
        MessageDlg(this, fl::FileToolsTitle(), e.Message(), TDialogIcon::Warning, tcbClose);
        return;
    }
    if (chkStoreWithFL->isChecked()) {
        try {
            if (Client().UnlockWindow(int32_t(winId())) != 0) throw Exception(FileToolsText(QStringLiteral("IDS_18")));
        } catch (const Exception&) {
            // A client that is not running or not reachable is told like a locked one.
            DropClient();
            MessageDlg(this, fl::FileToolsTitle(), FileToolsText(QStringLiteral("IDS_18")), TDialogIcon::Warning, tcbClose);
            return;
        }
    }
    FAbort = false;
    FExtractMr = mrYes;
    lblFileName->clear();
    ShowCard(tsProgress);
    const bool self = chkSelfExtract->isChecked();
    try {
        // isHidden tells whether the box itself was hidden. isVisible would be false here in any
        // case, as the progress card now covers the card with the options.
        if (!chkSingleFile->isHidden() && chkSingleFile->isChecked()) {
            QString target = FState.FRoot + FState.FZipName + (self ? QStringLiteral(".zip.exe") : QStringLiteral(".frdz"));
            if (Exists(target)) {
                const int answer = AskOverwrite(target, false, true);
                if (answer == mrCancel) throw EAbort();
                target = ResolveTarget(target, answer);
                if (target.isEmpty()) throw EAbort();
            }
            fl::TTempZip zip;
            fl::BuildZip(zip.fileName(), FState.FRoot, FState.FFileList, [this](const QString& file) {
                lblFileName->setText(file);
                Step();
                ++FCount;
                return FAbort;
            });
            bool ok;
            if (self) {
                ok = WriteSelfDecrypting(zip.fileName(), target);
            } else {
                TKey256 key = fl::ExtFileKey(FPass);
                fl::AtomicFileWriter out(target, true);
                QFile in(zip.fileName());
                if (!in.open(QIODevice::ReadOnly)) throw Exception(in.errorString());
                // Zipping has already moved the bar one step per file; encrypting goes on from
                // there.
                FProgressBase = ProgressBar->value();
                AESStreamECB(in, out.device(), key.data(), 32, true,
                             [this](int64_t p, int64_t, bool& abort) { abort = Progress(p); });
                fl::SecureZero(key.data(), key.size());
                out.commit();
                ok = true;
            }
            zip.Erase();
            if (!ok) {
                // The zip callback counted each file as it was packed, but without the archive
                // none of them is done.
                FCount = 0;
                ShowError(QStringLiteral("IDS_7"), target, FLastError, false);
                return;
            }
            // Must come before EraseOriginals, which spares the paths in this list.
            FFileList2 << target;
            if (chkWipeFiles->isChecked()) {
                EraseOriginals();
                RemoveFolders();
            }
            FState.FFileList.clear();
        } else {
            const bool many = FState.FFileList.size() > 1;
            // Backwards, so that removeAt(i) does not shift the files still to come.
            for (int i = FState.FFileList.size() - 1; i >= 0; --i) {
                const QString source = FState.FFileList[i];
                lblFileName->setText(source);
                Step();
                if (FAbort) throw EAbort();
                QString target = source + (self ? QStringLiteral(".exe") : QStringLiteral(".frde"));
                if (Exists(target)) {
                    target = ResolveTarget(target, RememberedAnswer(target, many));
                    // No target was chosen: the file is dropped from the list uncounted, and the
                    // run goes on with the next.
                    if (target.isEmpty()) {
                        FState.FFileList.removeAt(i);
                        continue;
                    }
                }
                if (!EncryptOneFile(source, target)) {
                    ShowError(QStringLiteral("IDS_7"), QFileInfo(source).fileName(), FLastError, false);
                    return;
                }
                FFileList2 << target;
                FState.FFileList.removeAt(i);
                ++FCount;
                // The target was added just above, so a source that the user chose to overwrite
                // with its own result is not erased.
                if (chkWipeFiles->isChecked() && !FFileList2.contains(source)) EraseCollecting(source);
            }
        }
    } catch (const EAbort&) {
        return;
    } catch (const Exception& e) {
        // In the loop over single files the last entry is the one being worked on, since finished
        // ones are removed from the end. value gives an empty string if the list is empty.
        ShowError(QStringLiteral("IDS_7"), FState.FFileList.value(FState.FFileList.size() - 1), e.Message(), false);
        return;
    }
    ShowCompletion(QStringLiteral("IDS_3"));
    btnStoreWithFL->setVisible(QFileInfo::exists(ExtFilesProgramFile(QStringLiteral("FerrolockKeep"))));
    if (chkStoreWithFL->isChecked()) btnStoreWithFLClick();
}

// Handles two kinds: a .frde file becomes one file beside it, any other encrypted file is
// decrypted to a temporary zip and unpacked into FRoot. Files without an encrypted name are passed
// over and stay in the list.
void TfrmExternalFiles::DecryptRun()
{
    const TRunning running(FRunning);
    FAbort = false;
    ShowCard(tsProgress);
    FExtractMr = mrYes;
    const bool many = FState.FFileList.size() > 1;
    QString current;
    try {
        for (int i = FState.FFileList.size() - 1; i >= 0; --i) {
            current = FState.FFileList[i];
            if (!fl::IsEncryptedFileName(current)) continue;
            lblFileName->setText(current);
            Step();
            if (FAbort) throw EAbort();
            TKey256 key = fl::ExtFileKey(FPass);
            if (current.endsWith(QLatin1String(".frde"), Qt::CaseInsensitive)) {
                // Five characters are the length of .frde, so report.pdf.frde becomes report.pdf.
                QString target = current.chopped(5);
                bool skip = false;
                if (Exists(target)) {
                    target = ResolveTarget(target, RememberedAnswer(target, many));
                    skip = target.isEmpty();
                }
                if (!skip) {
                    fl::AtomicFileWriter out(target, true);
                    FProgressBase = ProgressBar->value();
                    fl::DecryptFrde(current, out.device(), key, [this](int64_t p) { return Progress(p); });
                    out.commit();
                    ++FCount;
                }
            } else {
                fl::TTempZip zip;
                {
                    // The inner block closes both files before ExtractZip opens the zip, so that
                    // everything buffered has reached it.
                    QFile in(current), out(zip.fileName());
                    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        throw Exception(in.errorString());
                    FProgressBase = ProgressBar->value();
                    AESStreamECB(in, out, key.data(), 32, false,
                                 [this](int64_t p, int64_t, bool& abort) { abort = Progress(p); });
                }
                FCount += fl::ExtractZip(
                    zip.fileName(), FState.FRoot,
                    [&](const QString& target) {
                        // The answers for all are offered even for a single archive, as it can
                        // hold many files. No answers false here and opens no save dialog.
                        const int answer = RememberedAnswer(target, true);
                        return answer == mrYes || answer == mrYesToAll;
                    },
                    [this] {
                        QCoreApplication::processEvents();
                        return FAbort;
                    });
                zip.Erase();
            }
            fl::SecureZero(key.data(), key.size());
            FState.FFileList.removeAt(i);
            if (chkDeleteFile->isChecked()) EraseCollecting(current);
        }
    } catch (const EAbort&) {
        return;
    } catch (const EExtWrongPassword&) {
        // The file is still in the list, as it is removed only after success, so a new attempt
        // with another password begins with it.
        ShowError(QStringLiteral("IDS_5"), QFileInfo(current).fileName(), QString(), true);
        QString pass = edtPassword4->Text();
        edtPassword3->SetText(pass);
        fl::SecureClear(pass);
        // The next keys replace the password; on a button a typed blank would press it.
        edtPassword3->setFocus(Qt::OtherFocusReason);
        edtPassword3->SelectAll();
        return;
    } catch (const Exception& e) {
        ShowError(QStringLiteral("IDS_6"), QFileInfo(current).fileName(), e.Message(), false);
        return;
    }
    ShowCompletion(QStringLiteral("IDS_4"));
}

// Erases the listed files themselves. Unlike EraseCollecting, the first failure ends the run and
// is shown, with that file and the remaining ones still in the list.
void TfrmExternalFiles::EraseRun()
{
    const TRunning running(FRunning);
    FAbort = false;
    ShowCard(tsProgress);
    // The bar counts files here, one Step for each, and not bytes.
    ProgressBar->setMaximum(int(FState.FFileList.size()));
    ProgressBar->setValue(0);
    for (int i = FState.FFileList.size() - 1; i >= 0; --i) {
        const QString f = FState.FFileList[i];
        lblFileName->setText(f);
        Step();
        if (FAbort) return;
        try {
            SecureDeleteFile(f, false);
        } catch (const Exception& e) {
            ShowError(QStringLiteral("IDS_11"), f, e.Message(), false);
            return;
        }
        FState.FFileList.removeAt(i);
        ++FCount;
    }
    // Only after the files, since a folder that still holds one would not go.
    RemoveFolders();
    ShowCompletion(QStringLiteral("IDS_10"));
}
