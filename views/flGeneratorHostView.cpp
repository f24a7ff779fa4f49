/*
 * Answers the password generator's questions about the open database by looking up the current
 * view afresh on each call, so a tab switch needs no notice here. Without a suitable view or
 * manager, the methods return null, false, NoPolicy or the base class's answer.
 */
#include "views/flGeneratorHostView.h"

#include "shell/flEditingSeams.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flPasswordPolicy.h"
#include "views/flMainView.h"

namespace {
// The main window points the services at the active tab's view (none on the Home tab).
TMainView* ActiveMainView()
{
    return dynamic_cast<TMainView*>(CurrentView());
}
} // namespace

// A locked view counts as having no database, which also makes CheckPasswordPolicy report NoPolicy
// for it.
TPassFile* TGeneratorHostView::ActiveDatabase()
{
    TMainView* view = ActiveMainView();
    return view && !view->IsLocked() ? view->WorkingFile() : nullptr;
}

bool TGeneratorHostView::IsServerDatabase()
{
    TMainView* view = ActiveMainView();
    return view && view->IsServerDatabase();
}

void TGeneratorHostView::SetModified()
{
    if (TMainView* view = ActiveMainView()) view->SetModified(true);
}

// The :: prefix selects the free function; the bare name would find this method. The ignore result
// is dropped.
TPolicyAnswer TGeneratorHostView::CheckPasswordPolicy(const QString& password, bool silent)
{
    TPassFile* db = ActiveDatabase();
    if (!db) return TPolicyAnswer::NoPolicy;
    bool ignore = false;
    return ::CheckPasswordPolicy(db, password, true, ignore, silent) ? TPolicyAnswer::Passes : TPolicyAnswer::Fails;
}

void TGeneratorHostView::CopyFieldToClipboard(const QString& text)
{
    ::CopyFieldToClipboard(nullptr, cfkText, text);
}

bool TGeneratorHostView::AddGenTemplate(TGenTemplate* tpl)
{
    TMainView* view = ActiveMainView();
    IManager* manager = EditingManager();
    return view && manager && manager->AddGenTemplate(view->CurrentFile(), tpl);
}

bool TGeneratorHostView::DeleteGenTemplate(TGenTemplate* tpl)
{
    TMainView* view = ActiveMainView();
    IManager* manager = EditingManager();
    return view && manager && manager->DeleteGenTemplate(view->CurrentFile(), tpl);
}

QString TGeneratorHostView::LastServerResponse()
{
    IManager* manager = EditingManager();
    return manager ? manager->LastServerResponse() : IGeneratorHost::LastServerResponse();
}

void RegisterGeneratorHost()
{
    // Static, because SetGeneratorHost receives its address and the object must outlive this call.
    static TGeneratorHostView host;
    SetGeneratorHost(&host);
}
