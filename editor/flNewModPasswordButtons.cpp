// The General page's row buttons (mask, file, open, generate, link target, expiry), the card
// type's picture, the memos' edit menu and wheel, and the actions on the entry's picture.
#include "editor/flNewModPasswordButtons.h"
#include "editor/flEditorHelpers.h"
#include "editor/flGroupProperties.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flSelectEntry.h"
#include "editor/flImagesEditor.h"

#include "exchange/Common.RtfText.h"
#include "model/flModelOptions.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"
#include "tools/flRandomPass.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

namespace {
// When set through SetEditorUrlOpener, this function takes the place of OpenWithLaunchRoutines in
// OpenURLClick. It gets the finished target from RowOpenTarget, and its result and error text are
// handled the same way.
TEditorUrlOpener GOpener;

void WarnUser(QWidget* owner, const QString& text) { MessageDlg(owner, ProgramTitle(), text, TDialogIcon::Warning); }

// The program's launch routines: a network path goes to the desktop's file manager, anything
// else through the browser and document launcher, which asks before an untrusted location.
bool OpenWithLaunchRoutines(const QString& target, QString& error)
{
    // RowOpenTarget turns network paths into this form, so rows holding "\\server\share" come this
    // way, as does an smb address typed by hand in any letter case.
    if (target.startsWith(QLatin1String("smb://"), Qt::CaseInsensitive)) {
        if (dmStorage)
            dmStorage->CheckURLonLaunch(target);
        if (QDesktopServices::openUrl(QUrl(target)))
            return true;
        error = LangText("TfrmNewModPasswd", "txtNoProgram").arg(target);
        return false;
    }
    return OpenURLInBrowser(nullptr, QString(), error, target);
}

// The edit a row button belongs to (its Tag).
QWidget* RowControl(const QToolButton* button)
{
    // WireGeneralRows stores the control under "Tag". A button without it gives null, which the
    // click handlers check for after their own cast to the edit type they need.
    return qobject_cast<QWidget*>(button->property("Tag").value<QObject*>());
}

void ShowEntryIcon(TfrmNewModPasswd& f)
{
    if (!f.imgEntryIcon || !f.FTempItem)
        return;
    const int index = GetEntryImageIndex(f.FCurrentFrame->WorkingFile(), *f.FTempItem);
    // Leaves four pixels of the label's width free, so a 36 pixel label gets a 32 pixel picture.
    // The lower limit of 1 keeps the size valid for a very narrow label.
    const int side = qMax(1, f.imgEntryIcon->width() - 4);
    f.imgEntryIcon->setPixmap(f.FCurrentFrame->imlMainLarge(index).pixmap(side, side));
    f.imgEntryIcon->setProperty("ImageIndex", index);
}

// The icon picker on the working copy; true when the picture changed.
bool PickIcon(TfrmNewModPasswd& f)
{
    TInfo2Item* item = f.FTempItem;
    // The picker works on local copies, so a cancelled choice leaves the item untouched. A
    // negative index is raised to 0 so that the picker starts on an existing position.
    int index = qMax(0, item->ImageIndex());
    bool custom = item->ImageCustom();
    QString name = item->ImageName();
    bool rebuild = false;
    const bool ok = ExecuteIconPicker(f.FCurrentFrame, index, custom, name, rebuild, false);
    if (ok) {
        item->SetImageIndex(index);
        item->SetImageCustom(custom);
        item->SetImageName(name);
        // The index, the custom flag and the name must be set first, since the update works on the
        // item as it then stands. Without a working file there is no icon list to update from, and
        // the step is skipped.
        if (TPassFile* db = f.FCurrentFrame->WorkingFile())
            item->UpdateImage(db->IconItems());
    }
    if (rebuild) {
        // The database's own icons changed, whatever the answer: the view follows and keeps it.
        f.FCurrentFrame->LoadImageLists();
        f.FCurrentFrame->SetModified(true);
    }
    return ok;
}

bool IsServerOffline(const TfrmNewModPasswd& f)
{
    const TCurFile& cur = f.FCurrentFrame->CurrentFile();
    // Both conditions must hold: the offline flag alone says nothing for a file from another
    // location.
    return cur.Location == flFRDServer && cur.Offline;
}

// Memos' menu and wheel, and the clicks on the entry's and the template's picture.
class TRowEvents : public QObject {
public:
    // The form is the parent, so the filter is deleted with it. The object name is what RowEvents
    // searches for and must stay the same in both places.
    explicit TRowEvents(TfrmNewModPasswd& form) : QObject(&form), F(form)
    {
        setObjectName(QStringLiteral("EditorRowEvents"));
    }
    // Returning true stops the event here; false passes it on to the widget as usual. One filter
    // serves the pictures and the memos, and the watched widget decides which branch runs.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only user input: other events also arrive while the form is being destroyed.
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonRelease && type != QEvent::ContextMenu && type != QEvent::Wheel)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // Both pictures react to the left button, each with its own handler, but only the entry's
        // picture has a context menu. Every other event on them goes on unhandled.
        const bool icon = widget == F.imgEntryIcon || widget == F.imgIcon;
        if (icon) {
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && widget->isEnabled()) {
                widget == F.imgIcon ? F.imgIconClick() : F.acSelectIconExecute();
                return true;
            }
            if (event->type() == QEvent::ContextMenu && widget == F.imgEntryIcon && widget->isEnabled()) {
                F.popSelectIcon->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            return false;
        }
        // Memos: mouse events arrive at their viewport, the keyboard's menu key at the memo itself.
        auto isMemo = [](QWidget* w) { return qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w); };
        // A viewport's parent is its memo, so both ways end with the memo. Events watched on the
        // memo itself count only for the context menu; the wheel is taken from the viewport alone,
        // so that one turn is not handled twice.
        QWidget* memo = isMemo(widget) ? widget : widget->parentWidget();
        if (!isMemo(memo) || (memo == widget && type != QEvent::ContextMenu))
            return false;
        if (event->type() == QEvent::ContextMenu) {
            F.RichEditContextPopup(memo, static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        // RichEditMouseWheel decides: true means the memo has scrolled and the event ends here,
        // false leaves it to the usual handling.
        if (event->type() == QEvent::Wheel)
            return F.RichEditMouseWheel(memo, static_cast<QWheelEvent*>(event));
        return false;
    }

private:
    TfrmNewModPasswd& F;
};

TRowEvents* RowEvents(TfrmNewModPasswd& f)
{
    // One filter per form, made on first use. As the same object is returned later, installing it
    // again on a widget does not make it run twice, because Qt keeps a filter object only once per
    // watched object.
    if (auto* found = f.findChild<TRowEvents*>(QStringLiteral("EditorRowEvents"), Qt::FindDirectChildrenOnly))
        return found;
    return new TRowEvents(f);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Seams

void SetEditorUrlOpener(TEditorUrlOpener opener) { GOpener = std::move(opener); }

QString RowOpenTarget(TInfoClass kind, const QString& text)
{
    QString target = text.trimmed();
    const QString unc = QStringLiteral("\\\\");
    if ((kind == icRDP || kind == icPuTTy || kind == icTeamViewer) && !target.startsWith(unc))
        target.prepend(unc);
    if (target.startsWith(unc)) {
        QString rest = target.mid(2);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return QStringLiteral("smb://") + rest;
    }
    return target;
}

void ScrollWheelLines(QScrollBar* bar, bool up)
{
    // Follows the system's setting but moves at least one line, so a setting of 0 still scrolls.
    // With 3 lines the bar makes three single steps; it stops by itself at either end of its
    // range.
    const int lines = qMax(1, QApplication::wheelScrollLines());
    for (int i = 0; i < lines; ++i)
        bar->triggerAction(up ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
}

// ---------------------------------------------------------------------------------------------
// Wiring

void TfrmNewModPasswd::WireGeneralRows()
{
    // Can run again when rows have been added: the menus and the template picture are set up once,
    // guarded by popSelectIcon, while each row control carries a "RowWired" mark that keeps it
    // from being connected twice.
    TRowEvents* events = RowEvents(*this);
    if (!popSelectIcon) {
        popSelectIcon = new QMenu(this);
        popSelectIcon->setObjectName(QStringLiteral("popSelectIcon"));
        acSelectIcon = MenuAction(popSelectIcon, "acSelectIcon", siLang.Tx(QStringLiteral("acSelectIcon.Caption")));
        popSelectIcon->addSeparator();
        acLoadIconURL = MenuAction(popSelectIcon, "acLoadIconURL", siLang.Tx(QStringLiteral("acLoadIconURL.Caption")));
        acResetIcon = MenuAction(popSelectIcon, "acResetIcon", siLang.Tx(QStringLiteral("acResetIcon.Caption")));
        connect(acSelectIcon, &QAction::triggered, this, [this] { acSelectIconExecute(); });
        connect(acLoadIconURL, &QAction::triggered, this, [this] { acLoadIconURLExecute(); });
        connect(acResetIcon, &QAction::triggered, this, [this] { acResetIconExecute(); });
        // Held by the form without a control of its own.
        acFileOpen = new QAction(siLang.Tx(QStringLiteral("acFileOpen.Caption")), this);
        acFileOpen->setObjectName(QStringLiteral("acFileOpen"));
        connect(acFileOpen, &QAction::triggered, this, [this] { acFileOpenExecute(); });

        popExtendExpiry = new QMenu(this);
        popExtendExpiry->setObjectName(QStringLiteral("popExtendExpiry"));
        // The number is kept in the item's "Tag" and handed to InsertExpireClick. None may be 0,
        // because that value means the default expiry and belongs to the button itself.
        const std::pair<const char*, int> items[] = {{"miExtend1", 1},     {"miExtend5", 5},     {"miExtend7", 7},
                                                     {"miExtend14", 14},  {"miExtend30", 30},   {"miExtend91", 91},
                                                     {"miExtend182", 182}, {"miExtend365", 365}};
        for (const auto& [name, tag] : items) {
            const QString id = QString::fromLatin1(name);
            QAction* item = popExtendExpiry->addAction(siLang.Tx(id + QStringLiteral(".Caption")));
            item->setObjectName(id);
            item->setProperty("Tag", tag);
        }
        connect(popExtendExpiry, &QMenu::triggered, this,
                [this](QAction* item) { InsertExpireClick(item->property("Tag").toInt()); });

        imgIcon->installEventFilter(events);
        imgIcon->setCursor(Qt::PointingHandCursor);
        imgIcon->setToolTip(siLang.Tx(QStringLiteral("txtChangeIcon")));
    }

    QList<QToolButton*> buttons = lbGeneral->widget()->findChildren<QToolButton*>();
    buttons += tsURLs->findChildren<QToolButton*>();
    for (QToolButton* b : buttons) {
        // A second connection would run the handler twice per click; the password button, for
        // instance, would hide the text and show it again at once.
        if (b->property("RowWired").toBool())
            continue;
        const QString hint = b->property("Hint").toString();
        QLayout* row = b->parentWidget() ? b->parentWidget()->layout() : nullptr;
        // A row is expected to hold its caption as item 0 and its control as item 1. Buttons in
        // any other place are left alone.
        if (!row || row->count() < 2)
            continue;
        QWidget* control = row->itemAt(1)->widget();
        // The caption's enabled state tells whether the row was built writable; a row whose first
        // item is not a label counts as writable.
        const auto* caption = qobject_cast<QLabel*>(row->itemAt(0)->widget());
        // A row built read-only (a link's user and password) keeps its own button off.
        const bool writable = !caption || caption->isEnabled();
        bool enabled = writable;
        if (hint == QLatin1String("Show password"))
            connect(b, &QToolButton::clicked, this, [this, b] { HidePasswordClick(b); });
        else if (hint == QLatin1String("Open file"))
            connect(b, &QToolButton::clicked, this, [this, b] { OpenFileClick(b); });
        else if (hint == QLatin1String("Open in browser")) {
            connect(b, &QToolButton::clicked, this, [this, b] { OpenURLClick(b); });
            // Opening an address changes nothing in the entry, so the button also works in a row
            // that cannot be edited.
            enabled = true;
        } else if (hint == QLatin1String("Generate"))
            connect(b, &QToolButton::clicked, this, [this, b] { PassGenClick(b); });
        else if (hint == QLatin1String("Select entry"))
            connect(b, &QToolButton::clicked, this, [this] { SelectEntryClick(); });
        else if (hint == QLatin1String("Extend")) {
            // The menu offers the fixed periods while a click on the button itself applies the
            // default. The button stays enabled in any case, as InsertExpireClick does nothing in
            // a read-only editor.
            b->setMenu(popExtendExpiry);
            connect(b, &QToolButton::clicked, this, [this] { InsertExpireClick(0); });
            enabled = true;
        } else
            continue; // the certificate rows have their own handlers
        // RowControl reads this back when the button is clicked. It has to be stored as QObject*,
        // the exact type asked for there.
        b->setProperty("Tag", QVariant::fromValue<QObject*>(control));
        b->setProperty("RowWired", true);
        b->setToolTip(RowHint(hint));
        b->setEnabled(enabled);
    }

    for (QWidget* memo : lbGeneral->widget()->findChildren<QWidget*>()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(memo);
        if (!area || (!qobject_cast<QPlainTextEdit*>(memo) && !qobject_cast<QTextEdit*>(memo)) ||
            memo->property("RowWired").toBool())
            continue;
        memo->setProperty("RowWired", true);
        // The filter goes on both: the viewport gets the mouse events, the memo gets the
        // keyboard's menu key.
        area->viewport()->installEventFilter(events);
        memo->installEventFilter(events);
    }

    if (cbCreditCard && !cbCreditCard->property("RowWired").toBool()) {
        cbCreditCard->setProperty("RowWired", true);
        connect(cbCreditCard, &QComboBox::currentIndexChanged, this, [this] { CCChange(); });
    }

    // While a server file is offline the picture gets no filter, so neither clicks nor the context
    // menu reach the icon actions, and the hand cursor and hint that would promise them are left
    // out.
    if (imgEntryIcon && !IsServerOffline(*this)) {
        imgEntryIcon->setCursor(Qt::PointingHandCursor);
        imgEntryIcon->setToolTip(siLang.Tx(QStringLiteral("txtChangeIcon")));
        imgEntryIcon->installEventFilter(events);
        imgEntryIcon->setProperty("ImageIndex", GetEntryImageIndex(FCurrentFrame->WorkingFile(), *FTempItem));
    } else if (imgEntryIcon) {
        imgEntryIcon->setToolTip(QString());
    }
}

// ---------------------------------------------------------------------------------------------
// Row buttons

void TfrmNewModPasswd::HidePasswordClick(QToolButton* sender)
{
    auto* edit = qobject_cast<TPasswordEditXP*>(RowControl(sender));
    if (!edit)
        return;
    // Describes the state after the click: a mask character of 0 means the text is readable now
    // and is about to be hidden. The eye picture below is chosen from the same value, so button
    // and edit stay in step.
    const bool nowMasked = edit->PasswordCharXP() == QChar(0);
    edit->SetPasswordCharXP(nowMasked ? QLatin1Char('*') : QChar(0));
    const int picture = TdmStorage::EyeImageIndex(nowMasked);
    if (dmStorage)
        sender->setIcon(dmStorage->svgSmall.Icon(picture));
    sender->setProperty("ImageIndex", picture);
}

void TfrmNewModPasswd::OpenFileClick(QToolButton* sender)
{
    auto* edit = qobject_cast<QLineEdit*>(RowControl(sender));
    if (FReadOnly || !edit)
        return;
    // The dialog starts at the current file only if that file exists. An empty text, a folder or a
    // stale path gives an empty start instead.
    const QFileInfo current(edit->text().trimmed());
    const QString start = !edit->text().trimmed().isEmpty() && current.isFile() ? current.absoluteFilePath() : QString();
    const QStringList chosen = EditorOpenFiles(this, start, siLang.Tx(QStringLiteral("txtAllFiles")), false);
    // The full path is stored, so the entry does not depend on the program's working directory. A
    // cancelled dialog gives an empty list and keeps the old text.
    if (!chosen.isEmpty())
        edit->setText(QFileInfo(chosen.first()).absoluteFilePath());
}

void TfrmNewModPasswd::OpenURLClick(QToolButton* sender)
{
    auto* edit = qobject_cast<QLineEdit*>(RowControl(sender));
    if (!edit || !FTempItem)
        return;
    // An empty row does nothing and shows no message.
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return;
    QString error;
    bool opened = false;
    // A leading "-" would reach a program as an option.
    if (text.startsWith(QLatin1Char('-'))) {
        error = siLang.Tx(QStringLiteral("txtCannotOpenName")).arg(text);
    } else {
        try {
            const QString target = RowOpenTarget(FTempItem->InfoClass(), text);
            opened = GOpener ? GOpener(target, error) : OpenWithLaunchRoutines(target, error);
        } catch (const EAbort&) {
            // An abort ends the click without a message, while the text of other exceptions is
            // shown below.
            return;
        } catch (const std::exception& e) {
            error = ExceptionText(e);
        }
    }
    // The opener's own explanation is preferred; if it left none, a general message naming the
    // text is shown.
    if (!opened)
        WarnUser(this, error.isEmpty() ? siLang.Tx(QStringLiteral("txtCannotOpenName")).arg(text) : error);
}

void TfrmNewModPasswd::PassGenClick(QToolButton* sender)
{
    auto* edit = qobject_cast<TPasswordEditXP*>(RowControl(sender));
    if (FReadOnly || !edit)
        return;
    // The generator works on this copy, so the edit changes only when the dialog is confirmed. The
    // copy is wiped either way.
    QString password = edit->Text();
    if (ExecuteRandPass(this, password, FTempItem))
        edit->SetText(password);
    fl::SecureClear(password);
}

void TfrmNewModPasswd::SelectEntryClick()
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    // A read-only editor keeps its link: nothing chosen here could be saved.
    if (FReadOnly || !db || !FTempItem)
        return;
    // The current link is passed in as the starting choice, or null when there is none or its
    // entry is no longer found. The same pointer brings back the user's choice.
    TInfo2Item* target = FTempItem->LinkedItem().isEmpty() ? nullptr : db->FindItem(FTempItem->LinkedItem());
    // Besides a cancelled or empty choice, this turns down the entry being edited and its working
    // copy, since an entry must not link to itself.
    if (!SelectEntry(FCurrentFrame, target) || !target || target == FItem || target == FTempItem)
        return;
    // The link is stored by fingerprint and has to be set before the login and password are read
    // below, so that they are fetched with the new link in place.
    FTempItem->SetLinkedItem(target->FingerPrint());
    if (edtLinkedItem)
        edtLinkedItem->setText(target->ID());
    if (edtUser)
        edtUser->setText(FTempItem->GetLogin());
    if (edtPassword) {
        // Held in a local variable only so that it can be wiped once the edit has it.
        QString password = FTempItem->GetPass();
        edtPassword->SetText(password);
        fl::SecureClear(password);
    }
    // A link shows its master's fields.
    LoadFieldList();
}

void TfrmNewModPasswd::InsertExpireClick(int tag)
{
    if (FReadOnly || !dtExpiresOn)
        return;
    dtExpiresOn->SetChecked(true);
    // Today, when set, supplies the date in place of the clock. The time of day is cut off, so
    // periods count from the start of the day.
    const TDateTime today = fl::DateOf(Today ? Today() : fl::Date());
    if (tag == 0) {
        // Tag 0 is the button itself: the default from the options applies. The date was ticked
        // above, so a default without an expiry has to untick it again.
        const TDateTime standard = DefaultExpiryDate(today, ModelOptions().ExpiryMode);
        if (standard >= kNoDate)
            dtExpiresOn->SetChecked(false); // the default is "never": the date stays as it is
        else
            dtExpiresOn->SetDate(standard);
        return;
    }
    // Counts from today, not from the date in the field, so choosing the same period twice gives
    // the same result.
    dtExpiresOn->SetDate(ExtendExpiryDate(today, tag));
}

void TfrmNewModPasswd::CCChange()
{
    if (!cbCreditCard || !FTempItem)
        return;
    // A picture the user chose is kept; only a standard one follows the card type.
    if (!FTempItem->ImageCustom()) {
        const int type = cbCreditCard->currentIndex();
        // Card types map to consecutive pictures from 54. In a list of five, index 0 gives 54 and
        // index 2 gives 56, while the last one, index 4, and no selection both give 126. The last
        // item must therefore stay last, and new types need pictures in the same order.
        FTempItem->SetImageIndex(type < 0 || type == cbCreditCard->count() - 1 ? 126 : 54 + type);
    }
    ShowEntryIcon(*this);
}

// ---------------------------------------------------------------------------------------------
// Memos

void TfrmNewModPasswd::RichEditContextPopup(QWidget* control, const QPoint& globalPos)
{
    try {
        ShowSystemEditMenu(control, globalPos);
    } catch (...) {
        // The memo keeps working without its menu.
    }
}

void TfrmNewModPasswd::ShowSystemEditMenu(QWidget* control, const QPoint& globalPos)
{
    QMenu* menu = nullptr;
    // These values are filled from whichever memo type matches. Any other control leaves the menu
    // null and ends the method below.
    bool canUndo = false, selected = false, hasText = false, readOnly = true;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        menu = plain->createStandardContextMenu(plain->viewport()->mapFromGlobal(globalPos));
        canUndo = plain->document()->isUndoAvailable();
        selected = plain->textCursor().hasSelection();
        hasText = !plain->document()->isEmpty();
        readOnly = plain->isReadOnly();
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        menu = rich->createStandardContextMenu(rich->viewport()->mapFromGlobal(globalPos));
        canUndo = rich->document()->isUndoAvailable();
        selected = rich->textCursor().hasSelection();
        hasText = !rich->document()->isEmpty();
        readOnly = rich->isReadOnly();
    }
    if (!menu)
        return;
    menu->setObjectName(QStringLiteral("EditMenu"));
    // Only text counts, so a clipboard holding just a picture leaves Paste disabled.
    const bool clipboardText = !QGuiApplication::clipboard()->text().isEmpty();
    // Qt's standard actions are recognised by their object names, which do not change with the
    // language. actions() returns a list of its own, so removing an action inside the loop does
    // not disturb it.
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-undo"))
            action->setEnabled(canUndo && !readOnly);
        else if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-delete"))
            action->setEnabled(selected && !readOnly);
        else if (name == QLatin1String("edit-copy"))
            action->setEnabled(selected);
        else if (name == QLatin1String("edit-paste"))
            action->setEnabled(clipboardText && !readOnly);
        else if (name == QLatin1String("select-all"))
            action->setEnabled(hasText);
        else if (!action->isSeparator())
            menu->removeAction(action); // redo and the Unicode controls are not offered
    }
    // Blocks until the menu closes, so it can be deleted straight after; createStandardContextMenu
    // leaves ownership to the caller.
    menu->exec(globalPos);
    delete menu;
}

bool TfrmNewModPasswd::RichEditMouseWheel(QWidget* control, QWheelEvent* event)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(control);
    // A purely horizontal turn has no vertical part and is left to the usual handling.
    if (!area || event->angleDelta().y() == 0)
        return false;
    const QPoint local = area->viewport()->mapFromGlobal(event->globalPosition().toPoint());
    if (!area->viewport()->rect().contains(local))
        return false; // the page scrolls
    // A positive vertical angle means the wheel was turned away from the user, which scrolls
    // towards the top.
    ScrollWheelLines(area->verticalScrollBar(), event->angleDelta().y() > 0);
    event->accept();
    // True is returned even when the bar is already at its end, so the page does not start to move
    // once the memo's text runs out.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Entry picture

void TfrmNewModPasswd::acSelectIconExecute()
{
    if (FReadOnly || !FTempItem)
        return;
    // The result is not needed: a cancelled choice leaves the item as it was, and drawing it again
    // shows the same picture.
    PickIcon(*this);
    ShowEntryIcon(*this);
}

void TfrmNewModPasswd::imgIconClick()
{
    if (FReadOnly || !FTempItem)
        return;
    // The same picker as for the entry's picture, but the result is drawn on imgIcon by
    // ShowTemplateIcon.
    PickIcon(*this);
    ShowTemplateIcon(FTempItem);
}

void TfrmNewModPasswd::ShowTemplateIcon(const TInfo2Item* item)
{
    // The item is used without a check, so callers must pass an existing one, as imgIconClick
    // does.
    const int index = GetEntryImageIndex(FCurrentFrame->WorkingFile(), *item);
    imgIcon->setPixmap(FCurrentFrame->imlMainLarge(index).pixmap(32, 32));
    imgIcon->setProperty("ImageIndex", index);
}

void TfrmNewModPasswd::acLoadIconURLExecute()
{
    if (FReadOnly || !FTempItem)
        return;
    // The address may have been edited since the editor opened. Storing it first makes the search
    // use what the field shows now.
    if (edtURL)
        FTempItem->SetURL(edtURL->text());
    // -1 means that no icon was found; the method then ends before the lists are reloaded or the
    // database is marked as changed.
    if (AssignWebsiteIcon(FCurrentFrame, FTempItem) == -1) {
        MessageDlg(QApplication::activeWindow(), ProgramTitle(), siLang.Tx(QStringLiteral("txtNoIconFound")),
                   TDialogIcon::Warning);
        return;
    }
    // The lists are loaded before the picture is drawn, because the new icon may have been added
    // to the database and ShowEntryIcon takes its pixmap from them.
    FCurrentFrame->LoadImageLists();
    ShowEntryIcon(*this);
    FCurrentFrame->SetModified(true);
}

void TfrmNewModPasswd::acResetIconExecute()
{
    if (FReadOnly || !FTempItem)
        return;
    ApplyDefaultImageIndex(*FTempItem);
    ShowEntryIcon(*this);
    // If a widget still holds the mouse at this point it lets go, so that the next clicks reach
    // the widget under the pointer.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

void TfrmNewModPasswd::acFileOpenExecute()
{
    if (FReadOnly || !edtInformationText)
        return;
    const QStringList chosen = EditorOpenFiles(this, {}, siLang.Tx(QStringLiteral("txtRichTextFilter")), false, "RichText");
    if (chosen.isEmpty())
        return;
    try {
        QFile file(chosen.first());
        // Thrown to the handler below, so a file that cannot be opened and one that fails in
        // conversion are reported in the same way. The memo keeps its text when opening fails.
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(file.errorString());
        const QByteArray data = file.readAll();
        // The content decides, not the file's extension: data starting with "{\rtf" is converted
        // to plain text, anything else is read as UTF-8. Latin-1 maps each byte to one character,
        // so the converter gets the bytes unchanged. The result replaces the memo's whole text.
        edtInformationText->setPlainText(data.startsWith("{\\rtf") ? RtfToPlainText(QString::fromLatin1(data))
                                                                  : QString::fromUtf8(data));
    } catch (const std::exception& e) {
        WarnUser(this, ExceptionText(e));
    }
}
