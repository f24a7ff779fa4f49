/*
 * Shows modal dialogs from a description and reports which button ended them. TTaskDialog::Execute
 * hands the description to a presenter if one is set; otherwise it builds a TTaskDialogForm on the
 * stack and runs it. The form reads the description once while it is built and sends clicks back
 * through ClickButton and ClickVerification, where the caller's handlers run. Texts are measured
 * against the screen first, so that long words wrap, short lines stay whole and the buttons remain
 * reachable. TMessageBox is a separate path over Qt's own message box and shares only the caption
 * width rule, CaptionFitWidth.
 */
#include "services/flTaskDialog.h"

#include "platform/flExceptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <QFont>

namespace {

// Returned by reference so that SetPresenter can replace it. As a local static it exists from the
// first call on, whatever the order in which other globals are set up.
TTaskDialog::TPresenter& TaskDialogPresenter()
{
    static TTaskDialog::TPresenter presenter;
    return presenter;
}

// TDialogIcon::None gives a null icon, and the form then leaves out the picture label.
QIcon StandardIcon(TDialogIcon icon, const QIcon& custom)
{
    QStyle* style = QApplication::style();
    switch (icon) {
    case TDialogIcon::Information: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case TDialogIcon::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TDialogIcon::Error: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TDialogIcon::Question: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case TDialogIcon::Custom: return custom;
    case TDialogIcon::None: break;
    }
    return {};
}

struct TCommonButton {
    unsigned Flag;
    int Result;
    const char* Id; // in the section TTaskDialog
};
// The order here is the order in the button row, whatever the flag values: Retry (16) stands
// before Cancel (8).
const TCommonButton CommonButtonTable[] = {
    {tcbOk, mrOk, "btnOK"},         {tcbYes, mrYes, "btnYes"},          {tcbNo, mrNo, "btnNo"},
    {tcbRetry, mrRetry, "btnRetry"}, {tcbCancel, mrCancel, "btnCancel"}, {tcbClose, mrClose, "btnClose"},
};

// The part of the owner's screen a dialog may take, frame included.
QRect ScreenRoom(const QWidget* owner)
{
    // Without an owner the primary screen counts; without any screen a fixed size keeps the later
    // width sums usable.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Runs without a blank that are wider than maxWidth get a break opportunity (a zero-width
// space) after each character; otherwise one long word makes the label, and the dialog with
// its buttons, as wide as the word. Other texts are returned unchanged.
QString WrappableText(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    // Lines and blanks between the runs are never matched, so they are copied as they are.
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QString out;
    // End of the part of text already copied to out. For "Hi ABCD" with ABCD too wide, "Hi " is
    // copied first, then A, B, C and D, each followed by the break character, and done becomes 7.
    qsizetype done = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString run = m.captured();
        if (metrics.horizontalAdvance(run) <= maxWidth) continue;
        out += QStringView(text).mid(done, m.capturedStart() - done);
        // Stepping by grapheme keeps surrogate pairs and combining marks together; a break inside
        // one would spoil the character.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
        qsizetype from = 0;
        // The finder returns -1 after the end of the run, which ends the loop.
        for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
            out += QStringView(run).mid(from, to - from);
            out += QChar(0x200B);
            from = to;
        }
        done = m.capturedEnd();
    }
    // A rewritten run ends at 1 or later, so 0 means that no run was too wide.
    if (done == 0) return text;
    out += QStringView(text).mid(done);
    return out;
}

// A short text stays on one line: a wrapping label picks half or a quarter of a line for itself,
// which wraps a title and puts a count on one line and its unit on the next ("1 / Tag"). A text
// with a line longer than maxWidth keeps wrapping as the label picks.
void KeepShortTextOnOneLine(QLabel* label, const QString& text, int maxWidth)
{
    const QFontMetrics metrics(label->font());
    int widest = 0;
    // The widest single line decides, so a text of several short lines keeps exactly its own line
    // breaks.
    for (const QString& line : QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QMargins margins = label->contentsMargins();
    // The label's margins take room from the text and must be added, with one pixel to spare: a
    // line of 120 pixels without margins needs 121. An empty text or one beyond maxWidth sets no
    // minimum.
    const int need = widest + margins.left() + margins.right() + 2 * label->margin() + 1;
    if (widest > 0 && need <= maxWidth) label->setMinimumWidth(need);
}

} // namespace

// The window behind a running TTaskDialog. It keeps a reference to the description, which must
// therefore outlive it; the child widgets belong to Qt's parent chain. The constructor builds
// everything, and KeepOnScreen has to come last because it measures the finished layout.
class TTaskDialogForm : public QDialog {
public:
    TTaskDialogForm(TTaskDialog& dialog, QWidget* owner) : QDialog(owner), FDialog(dialog)
    {
        setObjectName(QStringLiteral("TaskDialog"));
        setWindowTitle(dialog.Caption);
        auto* layout = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        const QIcon icon = StandardIcon(dialog.MainIcon, dialog.CustomMainIcon);
        if (!icon.isNull()) {
            auto* picture = new QLabel(this);
            picture->setPixmap(icon.pixmap(32, 32));
            picture->setAlignment(Qt::AlignTop);
            top->addWidget(picture);
        }
        // The texts get a widget of their own so that KeepOnScreen can move them into a scroll
        // area as one piece, leaving icon, check box and buttons outside.
        QWidget* body = new QWidget(this);
        auto* texts = new QVBoxLayout(body);
        texts->setContentsMargins(0, 0, 0, 0);
        const QRect room = ScreenRoom(owner);
        // The widest a text line may get before it wraps: what a label picks for itself, and
        // never more than the screen leaves beside the icon.
        const int lineWidth = qMin(fontMetrics().averageCharWidth() * 80, room.width() * 2 / 3);
        if (!dialog.Title.isEmpty()) {
            auto* title = new QLabel(dialog.Title, this);
            title->setObjectName(QStringLiteral("Title"));
            QFont font = title->font();
            font.setPointSizeF(font.pointSizeF() * 1.25);
            title->setFont(font);
            title->setWordWrap(true);
            // Measured with the enlarged font, since the dialog's normal font would make long
            // words seem to fit.
            title->setText(WrappableText(dialog.Title, QFontMetrics(font), lineWidth));
            KeepShortTextOnOneLine(title, dialog.Title, lineWidth);
            texts->addWidget(title);
        }
        auto* text = new QLabel(this);
        text->setObjectName(QStringLiteral("Text"));
        text->setWordWrap(true);
        // Rich text ignores plain line breaks, hence the <br>. WrappableText is left out here: it
        // would measure the markup as words and could put break characters inside a link's
        // address.
        if (dialog.EnableHyperlinks) {
            text->setTextFormat(Qt::RichText);
            text->setText(QString(dialog.Text).replace(QLatin1String("\r\n"), QLatin1String("<br>")));
            text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            // The label does not open links itself; without a handler a click has no effect.
            connect(text, &QLabel::linkActivated, this, [this](const QString& url) {
                if (FDialog.OnHyperlinkClicked)
                    FDialog.OnHyperlinkClicked(FDialog, url);
            });
        } else {
            // Forces plain text, so that characters such as < in the message are shown and not
            // taken as markup.
            text->setTextFormat(Qt::PlainText);
            text->setText(WrappableText(dialog.Text, text->fontMetrics(), lineWidth));
            KeepShortTextOnOneLine(text, dialog.Text, lineWidth);
        }
        texts->addWidget(text);
        if (!dialog.ExpandedText.isEmpty()) {
            auto* toggle = new QPushButton(LangText("TTaskDialog", "txtSeeDetails"), this);
            toggle->setObjectName(QStringLiteral("btnDetails"));
            toggle->setCheckable(true);
            toggle->setFlat(true);
            auto* details = new QLabel(WrappableText(dialog.ExpandedText, fontMetrics(), lineWidth), this);
            details->setObjectName(QStringLiteral("ExpandedText"));
            details->setTextFormat(Qt::PlainText);
            details->setWordWrap(true);
            details->setTextInteractionFlags(Qt::TextSelectableByMouse);
            details->setVisible(false);
            // Opening the details may need more height. Closing them leaves the dialog as tall as
            // it is, because FitHeight only grows it.
            connect(toggle, &QPushButton::toggled, this, [this, details](bool on) {
                details->setVisible(on);
                FitHeight();
            });
            texts->addWidget(toggle, 0, Qt::AlignLeft);
            texts->addWidget(details);
        }
        top->addWidget(body, 1);
        layout->addLayout(top);

        if (!dialog.VerificationText.isEmpty()) {
            FCheck = new QCheckBox(dialog.VerificationText, this);
            // Set before the signal is connected, so the initial state does not run
            // OnVerificationClicked.
            FCheck->setChecked(dialog.VerificationChecked);
            connect(FCheck, &QCheckBox::toggled, this, [this](bool on) { FDialog.ClickVerification(on); });
            layout->addWidget(FCheck);
        }
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // Adds one button to the row. A click asks ClickButton first, and only when that allows
        // closing does done end exec with this button's result.
        auto addButton = [&](const QString& caption, int result, bool enabled) {
            auto* button = new QPushButton(caption, this);
            button->setEnabled(enabled);
            if (result == dialog.DefaultButton) {
                button->setDefault(true);
                button->setFocus();
            }
            connect(button, &QPushButton::clicked, this, [this, result] {
                if (FDialog.ClickButton(result)) done(result);
            });
            row->addWidget(button);
            return button;
        };
        // FCustom follows the order of Buttons, so an index into one fits the other. Common
        // buttons are not stored and cannot be reached by SetButtonEnabled.
        for (const TTaskDialogButton& b : dialog.Buttons)
            FCustom.push_back(addButton(b.Caption, b.ModalResult, b.Enabled));
        for (const TCommonButton& c : CommonButtonTable) {
            if (dialog.CommonButtons & c.Flag)
                addButton(LangText("TTaskDialog", c.Id), c.Result, true);
        }
        layout->addLayout(row);
        // The window manager cuts a caption wider than the title bar.
        setMinimumWidth(std::max(layout->totalMinimumSize().width(), CaptionFitWidth(this, dialog.Caption)));
        KeepOnScreen(top, body, room);
    }

    // Wrapped texts need their full height at the box's width; a top-level window does not grow
    // by itself when one is shown, and the layout would squeeze the texts over each other.
    void FitHeight()
    {
        // Brings the layout up to date first; otherwise a label that has just been shown would not
        // yet count in the height.
        layout()->activate();
        // The height of wrapped labels depends on the width, so it is asked for at the current
        // width; the size hint may assume another.
        const int need = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                       : layout()->totalSizeHint().height();
        if (need > height()) resize(width(), need);
    }

    void showEvent(QShowEvent* event) override
    {
        // Done on showing, when the dialog has its width and the height of the wrapped texts can
        // be worked out from it.
        QDialog::showEvent(event);
        FitHeight();
    }

    void SetButtonEnabled(int index, bool enabled)
    {
        if (index >= 0 && index < static_cast<int>(FCustom.size()))
            FCustom[static_cast<size_t>(index)]->setEnabled(enabled);
    }

private:
    // A text taller than the screen scrolls inside the dialog, so the buttons stay reachable.
    void KeepOnScreen(QHBoxLayout* top, QWidget* body, const QRect& room)
    {
        const QMargins frame(8, 32, 8, 8); // what a window manager's frame may add
        // A free area of 1024 x 768 leaves 1008 x 728 for the dialog's content.
        const QSize most = room.size().shrunkBy(frame);
        setMaximumSize(most);
        if (sizeHint().height() <= most.height()) return;
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("TextScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        // Room for the vertical bar is added because the horizontal one is switched off: text
        // hidden behind the bar could not be scrolled into view.
        const int width = body->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width();
        // replaceWidget hands back the old layout item, which the caller must delete. The body
        // widget itself survives and goes to the scroll area next.
        delete top->replaceWidget(body, scroll);
        scroll->setWidget(body);
        // The minimum stops at half the allowed width, so a wide text cannot force the dialog past
        // the screen.
        scroll->setMinimumWidth(qMin(width, most.width() / 2));
        resize(qMin(sizeHint().width(), most.width()), most.height());
    }

    TTaskDialog& FDialog;
    QCheckBox* FCheck = nullptr;
    std::vector<QPushButton*> FCustom;
};

// Handlers, buttons and the last result go back to their defaults too. The presenter is held
// outside the object and stays.
void TTaskDialog::Clear()
{
    *this = TTaskDialog();
}

// Changes the description and, while a form runs, its button as well. Before Execute only the
// description changes, and the form picks that up when it is built. An index out of range is
// ignored.
void TTaskDialog::SetButtonEnabled(int index, bool enabled)
{
    if (index >= 0 && index < static_cast<int>(Buttons.size()))
        Buttons[static_cast<size_t>(index)].Enabled = enabled;
    if (FForm)
        FForm->SetButtonEnabled(index, enabled);
}

void TTaskDialog::ClickVerification(bool checked)
{
    VerificationChecked = checked;
    if (OnVerificationClicked)
        OnVerificationClicked(*this);
}

// Without a handler each button closes the dialog; a handler has to clear canClose to keep it
// open.
bool TTaskDialog::ClickButton(int modalResult)
{
    bool canClose = true;
    if (OnButtonClicked) OnButtonClicked(*this, modalResult, canClose);
    return canClose;
}

bool TTaskDialog::Execute(QWidget* owner)
{
    // With a presenter no window is created, and the handlers run only if the presenter calls
    // ClickButton or ClickVerification itself.
    if (TaskDialogPresenter()) {
        ModalResult = TaskDialogPresenter()(*this);
        return true;
    }
    // The form lives on this stack: its parent is the owner's window, which outlives a frame.
    TTaskDialogForm form(*this, owner ? owner->window() : QApplication::activeWindow());
    // Set only while exec runs, so that handlers can reach the live buttons through
    // SetButtonEnabled. It is reset before the form goes out of scope, or it would point to a
    // destroyed object.
    FForm = &form;
    const int result = form.exec();
    FForm = nullptr;
    // Esc or the title bar's close button ends exec with Rejected, which is 0, and becomes
    // mrCancel without a call to OnButtonClicked. A pressed Yes comes back as 6 unchanged.
    ModalResult = result == QDialog::Rejected ? mrCancel : result;
    return true;
}

void TTaskDialog::SetPresenter(TPresenter presenter)
{
    TaskDialogPresenter() = std::move(presenter);
}

// Closing the box without a button returns mrCancel even when buttons holds no Cancel, so callers
// should test for the answer they want.
int MessageDlg(QWidget* owner, const QString& caption, const QString& text, TDialogIcon icon, unsigned buttons,
               int defaultButton)
{
    TTaskDialog dialog;
    dialog.Caption = caption;
    dialog.Text = text;
    dialog.MainIcon = icon;
    dialog.CommonButtons = buttons;
    dialog.DefaultButton = defaultButton;
    dialog.Execute(owner);
    return dialog.ModalResult;
}

int CaptionFitWidth(const QWidget* window, const QString& caption)
{
    QFont titleFont = window->font();
    titleFont.setBold(true);
    const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    // The title bar's height serves as the measure for icon and buttons: a caption of 300 pixels
    // and a bar of 24 give 300 + 120 = 420. On a screen 1024 wide the result stops at 768.
    return std::min(QFontMetrics(titleFont).horizontalAdvance(caption) + 5 * titleBar, ScreenRoom(window).width() * 3 / 4);
}

namespace {

QMessageBox::StandardButton ShowMessageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    // Has to be a TMessageBox: only its resizeEvent widens the box to the caption, which a plain
    // QMessageBox would not do.
    TMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // With standard buttons the box's result is the pressed button.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

// This and the three calls below hide Qt's static functions of the same names, so that they build
// the widened box; they differ only in the icon.
QMessageBox::StandardButton TMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                                                     StandardButtons buttons, StandardButton defaultButton)
{
    return ShowMessageBox(Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton TMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                                                 StandardButtons buttons, StandardButton defaultButton)
{
    return ShowMessageBox(Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton TMessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                                                  StandardButtons buttons, StandardButton defaultButton)
{
    return ShowMessageBox(Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton TMessageBox::question(QWidget* parent, const QString& title, const QString& text,
                                                  StandardButtons buttons, StandardButton defaultButton)
{
    return ShowMessageBox(Question, parent, title, text, buttons, defaultButton);
}

// Qt's own handling runs first, then a box narrower than its caption is widened.
void TMessageBox::resizeEvent(QResizeEvent* event)
{
    QMessageBox::resizeEvent(event);
    // The wider box needs no more height: its texts wrap less.
    const int need = CaptionFitWidth(this, windowTitle());
    // Fixing the width causes another resize event; by then the width equals need, so the test
    // fails and the calls end.
    if (width() < need) setFixedWidth(need);
}
