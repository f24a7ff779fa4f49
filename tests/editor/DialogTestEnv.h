#pragma once
// Shared pieces of the editor suites: a view over a database built in code, a way to act on
// the modal dialog an Execute routine opens, and a recorder of message boxes.
#include "../support/OnModal.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "services/flStorageView.h"
#include "services/flTaskDialog.h"

#include <QWidget>

class TFakeStorageView : public IStorageView {
public:
    explicit TFakeStorageView(TPassFile* file) : File(file) {}
    TPassFile* WorkingFile() const override { return File; }
    bool IsServerDatabase() const override { return false; }
    TPassFile* File;
};

// Makes the view the active one for the scope.
class TActiveViewScope {
public:
    explicit TActiveViewScope(IStorageView* view) { SetCurrentView(view); }
    ~TActiveViewScope() { SetCurrentView(nullptr); }
};

// Records message boxes and answers them.
class TMessageRecorder {
public:
    explicit TMessageRecorder(int answer = mrOk)
    {
        TTaskDialog::SetPresenter([this, answer](TTaskDialog& d) {
            Texts.append(d.Text);
            return answer;
        });
    }
    ~TMessageRecorder() { TTaskDialog::SetPresenter(nullptr); }
    QStringList Texts;
};

inline TInfo2Item* AddEntry(TInfo2Items& list, TInfoClass kind, const QString& name)
{
    TInfo2Item* e = list.AddEntry(kind);
    e->SetID(name);
    return e;
}

inline TInfo2Item* AddFolder(TInfo2Items& list, const QString& name)
{
    TInfo2Item* f = list.Add();
    f->SetIsGroup(true);
    f->SetID(name);
    return f;
}

inline TPswField* AddField(TPswFields& fields, const QString& name, TFieldType type, const QString& value)
{
    TPswField* f = fields.Add();
    f->SetName(name);
    f->SetType_(type);
    f->SetValue(value);
    return f;
}
