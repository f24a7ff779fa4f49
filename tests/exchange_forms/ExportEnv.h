#pragma once
// A view on a real database whose export and print commands open the real dialogs, and helpers
// that answer their modal dialogs.
#include "../views/ToolsEnv.h"
#include "../editor/DialogTestEnv.h"

#include "exchange/forms/flAskPassword.h"
#include "exchange/forms/flExportWizard.h"
#include "exchange/forms/flHTMLPrint.h"
#include "services/XPStdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QToolButton>
#include <sys/stat.h>

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The PDF's text as pdftotext lays it out.
inline QString PdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    return p.waitForFinished(60000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

inline int FileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class ExportTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        TfrmExportWizard::ShowFileProbe() = [this](const QString& f) { Shown << f; };
        TfrmHTMLReport::OpenFileProbe() = [this](const QString& f) { Opened << f; };
        Out = Home.filePath(QStringLiteral("out"));
        QDir().mkpath(Out);
    }
    void TearDown() override
    {
        TfrmExportWizard::ShowFileProbe() = nullptr;
        TfrmExportWizard::SaveDialogProbe() = nullptr;
        TfrmHTMLReport::OpenFileProbe() = nullptr;
        TfrmHTMLReport::PdfFileDialogProbe() = nullptr;
        TfrmHTMLReport::PrintDialogProbe() = nullptr;
        TfrmHTMLReport::FontDialogProbe() = nullptr;
        TfrmAskPassword::OpenKeyDialogProbe() = nullptr;
        SetExportWriteHook(nullptr);
        ToolsTest::TearDown();
    }
    // Answers the master-password prompt once with the text (and the key-file text when given).
    void AnswerPassword(const QString& password, std::function<void(TfrmAskPassword*)> more = {})
    {
        OnModal<TfrmAskPassword>([=](TfrmAskPassword* f) {
            if (more) more(f);
            f->edbPassword->SetText(password);
            f->bbnOk->click();
        });
    }
    // The export command with the right password; the action runs on the wizard.
    void RunExport(std::function<void(TfrmExportWizard*)> action)
    {
        AnswerPassword(QStringLiteral("pw"));
        OnModal<TfrmExportWizard>(std::move(action));
        ASSERT_TRUE(Trigger("acExportList"));
    }
    // Target and format on card 0, then Next through to the last card.
    static void Choose(TfrmExportWizard* w, int format, const QString& target)
    {
        w->cbFormat->setCurrentIndex(format);
        w->SetTarget(target);
    }
    static void Next(TfrmExportWizard* w) { w->btnNext->click(); }
    static void Finish(TfrmExportWizard* w)
    {
        ASSERT_EQ(w->pcWizard->currentIndex(), TfrmExportWizard::cdFinish);
        w->btnNext->click();
    }

    QString Out;
    QStringList Shown, Opened;
};
