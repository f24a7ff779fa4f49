// Auto-type: the sequence cut into elements, then played element by element into the focused
// window through the auto-type input.
#include "shell/flMainFrameAutoType.h"

#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "platform/flLanguageData.h"
#include "platform/flWipe.h"
#include "platform/flX11Windows.h"
#include "services/flOptions.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flShellInterfaces.h"

#include <QRegularExpression>
#include <optional>
#include <QWidget>

namespace {

// The named keys of a sequence, compared with a whole line without regard to case.
const char* const SequenceKeyTable[] = {"<TAB>",         "<ENTER>",      "<SPACE>", "<ARROW_LEFT>",
                                        "<ARROW_UP>",    "<ARROW_RIGHT>", "<ARROW_DOWN>", "<HOME>",
                                        "<END>",         "<DELETE>",     "<BACKSPACE>"};

constexpr QChar kLineBreakMark(3); // a line break inside a template line

IAutoTypeInput* GInput = nullptr;
TAutoTypeTargetScope* GInnermostTarget = nullptr;

int DragDelay() { return qMax(0, Options().DragDelay); }

// A value's line breaks become one Enter each, as typed line breaks.
QString ValueText(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    value.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    value.replace(kLineBreakMark, QLatin1Char('\r'));
    return value;
}

void WipeElements(std::vector<TSequenceElement>& elements)
{
    for (TSequenceElement& e : elements) {
        fl::SecureClear(e.Text);
        for (QString& p : e.Pieces) fl::SecureClear(p);
    }
    elements.clear();
}

TSequenceValues ValuesOf(TInfo2Item* item)
{
    TSequenceValues v;
    v.User = item->GetLogin();
    v.Pass = item->GetPass();
    v.TOTP = item->GetOTP();
    const TPswFields& fields = item->GetFields();
    for (int i = 0; i < fields.Count(); ++i) v.Fields.append({fields[i]->Name(), fields[i]->GetValue()});
    return v;
}

void WipeValues(TSequenceValues& v)
{
    fl::SecureClear(v.User);
    fl::SecureClear(v.Pass);
    fl::SecureClear(v.TOTP);
    for (auto& f : v.Fields) fl::SecureClear(f.second);
}

// The active view marks the entry used; it may refuse (EAbort).
void UseItemInActiveView(TInfo2Item* item)
{
    IDatabaseView* view = ActiveView();
    if (!item || !view || !view->IsLoaded()) return;
    if (auto* editing = dynamic_cast<IEntryEditingView*>(view)) editing->UseItem(item);
}

// Plays one command element; false for a text element.
bool PlayCommand(const TSequenceElement& e, IAutoTypeInput& in)
{
    switch (e.Kind) {
    case TSequenceElementKind::Delay:
        if (e.Delay > 0) in.Sleep(e.Delay);
        return true;
    case TSequenceElementKind::Clear: in.ClearField(); return true;
    case TSequenceElementKind::Key: in.PressNamedKey(e.Key); return true;
    case TSequenceElementKind::Text: return false;
    }
    return false;
}

// SendAutoCompleteText once typing is known to work.
void SendText(TInfo2Item* item, const QString& text, IAutoTypeInput& in)
{
    QString own = text;
    fl::ScopedWipe<QString> wipe(own);
    if (own.trimmed().isEmpty()) return;
    const int method = item ? int(item->GetACM()) : int(Options().DefaultACM);
    in.Sleep(DragDelay());
    own.replace(kLineBreakMark, QStringLiteral("\r\n"));
    switch (method) {
    case acCP1:
    case acCP2:
        try {
            // Our own event loop answers the target's paste request meanwhile.
            in.PutOnClipboard(own);
            in.PasteKeys(method == acCP2);
            in.WaitProcessingEvents(DragDelay() + 100);
        } catch (...) {
            ClearClipboardOnExit();
            throw;
        }
        ClearClipboardOnExit();
        break;
    case acKbd:
    case acObf:
    case acWM1:
        own.remove(QLatin1Char('\n'));
        in.TypeCharacters(own, DragDelay() / 10, method == acWM1);
        break;
    default: break; // an unknown method types nothing
    }
}

// The keys of one typing go into one window only (see IAutoTypeInput::BeginOneWindow).
class TOneWindow {
public:
    explicit TOneWindow(IAutoTypeInput& AIn) : FIn(AIn) { FIn.BeginOneWindow(); }
    ~TOneWindow() { FIn.EndOneWindow(); }
    TOneWindow(const TOneWindow&) = delete;
    TOneWindow& operator=(const TOneWindow&) = delete;

private:
    IAutoTypeInput& FIn;
};

// Told once the clean-up is over: a secret must not follow the focus into another window.
void TellFocusLeft(IAutoTypeInput& in)
{
    NoteAutoTypeFocusLeft();
    in.ShowStopped(LangText("flMainFrameAutoType", "txtFocusLeft"));
}

// SendText into the asked window, else the one its first key goes to; tells the user when the
// focus was not there.
void SendTextToOneWindow(TInfo2Item* item, const QString& text, IAutoTypeInput& in)
{
    try {
        TOneWindow oneWindow(in);
        SendText(item, text, in);
    } catch (const EAutoTypeFocusLeft&) {
        TellFocusLeft(in);
    }
}

// Says why nothing can be typed; true when typing works.
bool CanType(IAutoTypeInput& in)
{
    const QString reason = in.UnavailableReason();
    if (reason.isEmpty()) return true;
    in.ShowUnavailable(reason);
    return false;
}

} // namespace

// The X11 input (flMainFrameAutoTypeX11.cpp).
IAutoTypeInput& X11AutoTypeInput();

std::vector<TSequenceElement> TokenizeSequence(const QString& ASequence, const TSequenceValues& AValues)
{
    std::vector<TSequenceElement> result;
    QString sequence = ASequence;
    // Adjacent elements stand on lines of their own.
    sequence.replace(QStringLiteral("><"), QStringLiteral(">\r\n<"));
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = sequence.split(lineBreak);

    QStringList placeholders = {QStringLiteral("<USER>"), QStringLiteral("<PASS>"), QStringLiteral("<TOTP>")};
    QList<const QString*> values = {&AValues.User, &AValues.Pass, &AValues.TOTP};
    for (const auto& f : AValues.Fields) {
        if (f.first.isEmpty()) continue;
        placeholders << QLatin1Char('<') + f.first + QLatin1Char('>');
        values << &f.second;
    }

    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        TSequenceElement e;
        if (line.contains(QStringLiteral("<DELAY="), Qt::CaseInsensitive)) {
            e.Kind = TSequenceElementKind::Delay;
            const int eq = line.indexOf(QLatin1Char('=')), gt = line.indexOf(QLatin1Char('>'));
            bool ok = false;
            const int n = gt > eq ? line.mid(eq + 1, gt - eq - 1).toInt(&ok) : 0;
            e.Delay = ok && n > 0 && n <= 30000 ? n : 0;
            result.push_back(e);
            continue;
        }
        if (line.compare(QStringLiteral("<CLEAR>"), Qt::CaseInsensitive) == 0) {
            e.Kind = TSequenceElementKind::Clear;
            result.push_back(e);
            continue;
        }
        bool isKey = false;
        for (const char* key : SequenceKeyTable)
            if (line.compare(QLatin1String(key), Qt::CaseInsensitive) == 0) {
                e.Kind = TSequenceElementKind::Key;
                e.Key = QLatin1String(key);
                isKey = true;
                break;
            }
        if (isKey) {
            result.push_back(e);
            continue;
        }
        // Literal runs and placeholders; a value goes in as it is and is never looked into.
        e.Kind = TSequenceElementKind::Text;
        QString literal;
        auto flush = [&] {
            if (literal.isEmpty()) return;
            literal.replace(kLineBreakMark, QLatin1Char('\r'));
            e.Text += literal;
            e.Pieces << QStringLiteral("literal:") + literal;
            literal.clear();
        };
        for (int i = 0; i < line.size();) {
            int found = -1;
            if (line[i] == QLatin1Char('<'))
                for (int p = 0; p < placeholders.size() && found < 0; ++p)
                    if (QStringView(line).mid(i).startsWith(placeholders[p], Qt::CaseInsensitive)) found = p;
            if (found < 0) {
                literal += line[i++];
                continue;
            }
            flush();
            const QString value = ValueText(*values[found]);
            e.Text += value;
            e.Pieces << QStringLiteral("value:") + value;
            i += int(placeholders[found].size());
        }
        flush();
        result.push_back(e);
    }
    return result;
}

TAutoTypeTarget TAutoTypeTarget::AtFocus()
{
    TAutoTypeTarget t;
    t.Kind = TKind::Focus;
    t.AskedFocus = fl::X11KeyboardTarget();
    return t;
}

TAutoTypeTarget TAutoTypeTarget::ActivatedWindow(uint32_t AWindow)
{
    TAutoTypeTarget t;
    if (!AWindow) return t;
    t.Kind = TKind::Window;
    t.Window = AWindow;
    return t;
}

TAutoTypeTargetScope::TAutoTypeTargetScope(const TAutoTypeTarget& ATarget) : FTarget(ATarget), FOuter(GInnermostTarget)
{
    GInnermostTarget = this;
}

TAutoTypeTargetScope::~TAutoTypeTargetScope() { GInnermostTarget = FOuter; }

const TAutoTypeTarget& AskedAutoTypeTarget()
{
    static const TAutoTypeTarget none;
    return GInnermostTarget ? GInnermostTarget->Target() : none;
}

void NoteAutoTypeFocusLeft()
{
    for (TAutoTypeTargetScope* s = GInnermostTarget; s; s = s->Outer()) s->SetFocusLeft();
}

IAutoTypeInput& AutoTypeInput()
{
    return GInput ? *GInput : X11AutoTypeInput();
}

void SetAutoTypeInput(IAutoTypeInput* AInput) { GInput = AInput; }

QString AutoTypeUnavailableReason() { return AutoTypeInput().UnavailableReason(); }

void RunAutoCompleteSequence(TInfo2Item* AItem)
{
    if (!AItem) return;
    IAutoTypeInput& in = AutoTypeInput();
    if (!CanType(in)) return;
    UseItemInActiveView(AItem);

    bool focusLeft = false;
    {
        TSequenceValues values = ValuesOf(AItem);
        std::vector<TSequenceElement> elements;
        struct TEnd {
            TSequenceValues& Values;
            std::vector<TSequenceElement>& Elements;
            IAutoTypeInput& In;
            ~TEnd()
            {
                WipeValues(Values);
                WipeElements(Elements);
                // Whatever the clipboard holds now goes, on purpose: a paste may have left our value
                // under another owner's name.
                try {
                    In.Sleep(DragDelay());
                    ClearClipboardOnExit();
                    In.EmptyClipboard();
                    In.Sleep(DragDelay());
                } catch (...) {
                }
            }
        } end{values, elements, in};

        const QString sequence = AItem->Template().isEmpty() ? Options().DefaultSequence : AItem->Template();
        elements = TokenizeSequence(sequence, values);
        TOneWindow oneWindow(in);
        try {
            in.Sleep(DragDelay());
            for (const TSequenceElement& e : elements) {
                if (e.Kind == TSequenceElementKind::Text && e.Text.trimmed().isEmpty()) continue;
                if (!PlayCommand(e, in)) SendText(AItem, e.Text, in);
                in.Sleep(DragDelay());
            }
        } catch (const EAutoTypeFocusLeft&) {
            focusLeft = true;
        }
    }
    if (focusLeft) TellFocusLeft(in);
}

bool RunSequenceCommand(const QString& ALine)
{
    std::vector<TSequenceElement> elements = TokenizeSequence(ALine, TSequenceValues());
    if (elements.size() != 1 || elements.front().Kind == TSequenceElementKind::Text) return false;
    IAutoTypeInput& in = AutoTypeInput();
    if (!CanType(in)) return true;
    return PlayCommand(elements.front(), in);
}

void SendAutoCompleteText(TInfo2Item* AItem, const QString& AText)
{
    if (AText.trimmed().isEmpty()) return;
    IAutoTypeInput& in = AutoTypeInput();
    if (!CanType(in)) return;
    SendTextToOneWindow(AItem, AText, in);
}

void DoubleClickAtPoint(const QPoint& APoint)
{
    (void)APoint; // the callers pass the pointer position; the click lands where the pointer is
    IAutoTypeInput& in = AutoTypeInput();
    if (!CanType(in)) return;
    in.ClickPrimary(2, 0);
}

void ClickAndTypeAtPoint(TInfo2Item* AItem, const QPoint& APoint, const QString& AText)
{
    IAutoTypeInput& in = AutoTypeInput();
    if (!CanType(in)) return;
    UseItemInActiveView(AItem);
    // The value goes into the window under the point or nowhere: one that takes the focus after
    // the drop gets nothing (unless the caller already named the window).
    std::optional<TAutoTypeTargetScope> dropTarget;
    if (AskedAutoTypeTarget().Kind == TAutoTypeTarget::TKind::None)
        if (const uint32_t window = fl::X11ClientWindowAt(APoint))
            dropTarget.emplace(TAutoTypeTarget::ActivatedWindow(window));
    // A pointer grab of ours would take the synthesised clicks itself: it goes first.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (in.PointerPos() != APoint) in.MovePointer(APoint);
    in.ClickPrimary(2, DragDelay());
    in.Sleep(DragDelay());
    SendTextToOneWindow(AItem, AText, in);
}
