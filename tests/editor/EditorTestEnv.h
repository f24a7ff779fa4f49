#pragma once
#include <QIODevice>
// A database view and a server controller made for the editor suites, a fixture database saved
// and reloaded as ".frld", and a runner that drives the modal editor by objectName.
#include "../fakes/FakeEditingView.h"
#include "../fakes/RefusingManager.h"
#include "../support/EditingFixture.h"
#include "../support/OnModal.h"
#include "editor/flImagesEditor.h"
#include "editor/flListEditor.h"
#include "editor/flFieldListModel.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordTans.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QFile>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

// Records the server requests by number; answers as told.
class RecordingManager : public RefusingManager {
public:
    std::vector<int> Requests;
    bool LockAnswer = true, CreateAnswer = true, UpdateAnswer = true;
    QString Response = QStringLiteral("Refused by the server.");
    QWidget* Widget() override { return nullptr; }
    bool ServerSignedOn() const override { return true; }
    void SelectLocation(int) override {}
    void RefreshLocationStorage(const QString&) override {}
    void ServerLogoff() override {}
    void SetAccentColor(const QString&) override {}
    bool MRUItemToTabFile(const QString&, TCurFile&) override { return false; }
    void EnsureConnected(const TCurFile&) override {}
    bool LockItem(const TCurFile&, TInfo2Item*) override { Requests.push_back(0x19103); return LockAnswer; }
    bool UnlockItem(const TCurFile&, TInfo2Item*) override { Requests.push_back(0x19104); return true; }
    bool CreateItem(const TCurFile&, TInfo2Item*, TInfo2Item*) override { Requests.push_back(0x19102); return CreateAnswer; }
    bool UpdateItem(const TCurFile&, TInfo2Item*) override { Requests.push_back(0x19101); return UpdateAnswer; }
    bool IconAnswer = true;
    QStringList IconNames;
    bool UpdateIconItem(const TCurFile&, TIconItem* icon) override
    {
        Requests.push_back(0x19330);
        IconNames << icon->Name;
        return IconAnswer;
    }
    bool DeleteIconItem(const TCurFile&, const QString& name) override
    {
        Requests.push_back(0x19332);
        IconNames << name;
        return IconAnswer;
    }
    // The server's copy of documents (one for all entries here).
    QByteArray ServerDocument;
    bool DocumentAnswer = true;
    bool CreateDocument(const TCurFile&, TInfo2Item*, QIODevice& data) override
    {
        Requests.push_back(0x19400);
        data.seek(0);
        ServerDocument = data.readAll();
        return DocumentAnswer;
    }
    bool LoadDocument(const TCurFile&, TInfo2Item*, QIODevice& data) override
    {
        Requests.push_back(0x19401);
        if (!DocumentAnswer) return false;
        data.write(ServerDocument);
        data.seek(0);
        return true;
    }
    QString LastServerResponse() const override { return Response; }
};

class EditorTest : public EditingFixture<FakeEditingView, RecordingManager> {
protected:
    EditorTest() { Answer = mrYes; }
    void SetUp() override
    {
        EditingFixture::SetUp();
        if (HasFatalFailure())
            return;
        db->DictionaryCheck = false;
        db->PolicyForce = false;
        key.fill(7);
        SavedFieldSort = FieldSortDirection();
        SavedTanSort = TanSortState();
    }
    void Presented(TTaskDialog& d) override
    {
        if (!d.VerificationText.isEmpty() && TickVerification)
            d.ClickVerification(true);
    }
    void TearDown() override
    {
        // The lists' sort directions are shared by every editor of the run.
        FieldSortDirection() = SavedFieldSort;
        TanSortState() = SavedTanSort;
        SetEditorShownHook(nullptr);
        SetClosingModalDialogs(false);
        EditingFixture::TearDown();
    }

    QString FileName() const { return dir.filePath(QStringLiteral("fixture.frld")); }
    QByteArray Save()
    {
        SavePassFileToFile(FileName(), key, *db);
        QFile f(FileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Saves, reloads and points the view at the reloaded database.
    void Reload()
    {
        Save();
        db = LoadPassFileFromFile(FileName(), key);
        view.File = db.get();
    }
    TInfo2Item* Find(const QString& id) const
    {
        for (const auto& item : db->Passwords())
            if (item->ID() == id)
                return item.get();
        return nullptr;
    }

    // Runs an entry routine; the script drives the shown editor. Whatever the script leaves
    // open is closed as a lock would close it; StayedOpen says so.
    template <class Open>
    bool Run(std::function<void(TfrmNewModPasswd&)> script, Open open)
    {
        StayedOpen = false;
        SetEditorShownHook([this, script](TfrmNewModPasswd& form) {
            script(form);
            if (form.isVisible()) {
                StayedOpen = true;
                SetClosingModalDialogs(true);
                form.reject();
            }
        });
        const bool result = open();
        SetClosingModalDialogs(false);
        return result;
    }
    bool Modify(TInfo2Item* item, std::function<void(TfrmNewModPasswd&)> script, bool readOnly = false)
    {
        return Run(script, [&] { return ModifyEntry(nullptr, &view, item, readOnly); });
    }
    bool AddNew(TInfo2Item* item, std::function<void(TfrmNewModPasswd&)> script)
    {
        return Run(script, [&] { return EditNewEntry(nullptr, &view, item); });
    }
    // Custom icons "icon1"… in the database, each of its own colour.
    void AddCustomIcons(int count)
    {
        for (int i = 0; i < count; ++i) {
            TIconItem* icon = db->IconItems().Add();
            icon->Name = QStringLiteral("icon%1").arg(i + 1);
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(QColor::fromHsv(i * 40 % 360, 200, 200));
            icon->SetIcon(image, true);
            icon->SetIcon(image, false);
        }
    }
    static QString Balloon()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("BalloonHint1"))
                if (auto* label = qobject_cast<QLabel*>(w))
                    return label->text();
        return QString();
    }

    TKey256 key{};
    bool TickVerification = false;
    bool StayedOpen = false;
    int SavedFieldSort = 1;
    TTanSortState SavedTanSort;
};

// The saved bytes without the moment of saving, which the header records at every save.
inline QByteArray WithoutSaveTime(QByteArray saved)
{
    const int from = saved.indexOf("<datetime>");
    const int to = saved.indexOf("</datetime>");
    if (from >= 0 && to > from)
        saved.remove(from, to - from);
    return saved;
}

template <class T>
T* Control(TfrmNewModPasswd& form, const char* name)
{
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Answers the next icon picker: startedAt gets the standard picture it opened at; with dropCustom
// its first custom icon is deleted (the database's icons change); then the standard picture
// chosen is taken with OK.
inline void AnswerIconPicker(int chosen, int* startedAt = nullptr, bool dropCustom = false)
{
    OnModal<TfrmImageLstEditor>([=](TfrmImageLstEditor* d) {
        if (startedAt)
            *startedAt = d->lvDefault->currentRow();
        if (dropCustom) {
            d->PageControl->setCurrentWidget(d->tsCustom);
            d->lvCustom->setCurrentRow(0);
            d->DeleteSelected();
        }
        d->PageControl->setCurrentWidget(d->tsStandard);
        d->lvDefault->setCurrentRow(chosen);
        d->bbnOk->click();
    });
}

// Answers the next list editor: check sees it as shown, the line is added (and so selected), OK.
inline void AnswerListEditor(std::function<void(TfrmIgnoreSites*)> check, const QString& added)
{
    OnModal<TfrmIgnoreSites>([=](TfrmIgnoreSites* d) {
        check(d);
        d->edtSite->setText(added);
        d->acAdd->trigger();
        d->btnOk->click();
    });
}
