// The details panel: the selected entry field by field (secrets masked), a folder summary, a
// count for several entries, or the current folder with its item counts. The panel keeps no
// plain secret: password rows carry the stored protected value, the one-time-code row only the
// fingerprint of its entry; a revealed value is shown while the button is held and wiped after.
#include "platform/flProductName.h"
#include "views/flMainViewDisplay.h"

#include "model/flCurFile.h"
#include "model/flFields.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flEntryPrompts.h"
#include "services/flGlobalTexts.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesLaunch.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flEntryToolSeams.h"
#include "views/flLongText.h"
#include "views/flViewTexts.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A row's value: cut with an ellipsis at its end when the row is narrower than the text (a
// password's mask is only clipped), so a long value never widens the panel.
class TDetailValueLabel : public QLabel {
public:
    using QLabel::QLabel;
    // True lets paintEvent shorten the text; AddDetailRow clears it for kind 2, so a mask goes
    // through QLabel's own painting and gets no ellipsis.
    bool Elide = true;
    // A minimum width of 0 lets the row's layout squeeze the label below the width of its text;
    // the height stays QLabel's, so the line is not squashed.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // The cut is made while painting and text() keeps the whole string. A wider panel therefore
    // shows more at the next repaint, and code that reads text() gets the full value.
    void paintEvent(QPaintEvent* event) override
    {
        if (!Elide) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QRect r = contentsRect();
        style()->drawItemText(&painter, r, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, r.width()), foregroundRole());
    }
};

// Height of a one-line row in pixels, used as it is. The row's buttons are derived from it: 30
// wide and 28 high.
constexpr int kRowHeight = 32;
// Starting height of a memo row at 96 dpi, scaled by the logical dpi: at 144 dpi it gives 300.
// FillRemainingSpace may raise it later.
constexpr int kMemoHeight = 200;
const QString kMask = QStringLiteral("************"); // 12, whatever the length
// The row's kind number, kept on the value widget; CopyDetailValue reads it to choose how the text
// to copy is obtained.
const char* const kKindProperty = "DetailKind";
const char* const kCaptionProperty = "DetailCaption"; // a one-line row's whole caption, the label may show it cut
// What a copy or a link works from: the value as given, the date text for kind 5, the protected
// value for kind 2. Kind 18 and memo rows do not set it.
const char* const kValueProperty = "HelpKeyword";
// Rows hold the entry's fingerprint, not its pointer; RowEntry looks the entry up again whenever a
// handler needs it.
const char* const kEntryProperty = "EntryFinger";

QString Caption(const QString& shared, const char* english)
{
    return SharedText(shared, english);
}

// Without dmStorage there is nothing to translate with, and the field's own name is shown.
QString TranslateField(const QString& name)
{
    return dmStorage ? dmStorage->TranslateOrDefault(name) : name;
}

// Shows the date part only. An invalid day gives an empty string, for which AddDetailRow makes no
// row.
QString DateText(double day)
{
    const QDateTime dt = fl::DateTimeToQDateTime(day);
    return dt.isValid() ? QLocale().toString(dt.date(), QLocale::ShortFormat) : QString();
}

// Both bounds are exclusive, so 1 and 2147483647 themselves are out of range, and so is NaN,
// because its comparisons are false.
bool DateInRange(double value)
{
    return value > 1 && value < 2147483647.0;
}

// The title wraps inside the header's fixed height: a long one is given only the start that the
// widest header shows, so that laying it out does not cost what the whole text costs.
void SetDetailTitleText(QLabel* title, const QString& text)
{
    // Short titles skip the measuring below and are set whole.
    if (text.size() <= kLongTextChars) {
        title->setText(text);
        return;
    }
    // Measured against the whole virtual desktop, or the window if that is wider, not against the
    // present header: the title is not cut again when the panel is resized, so the kept start must
    // fill the widest case.
    const int widest = std::max(title->screen()->virtualSize().width(), title->window()->width());
    // Relies on the title's parent having a fixed height. The header's 90 pixels make the limit
    // 180; a parent with no maximum height would leave the text practically unlimited.
    const int highest = title->parentWidget()->maximumHeight() * 2;
    title->setText(LongTextShownStart(text, title->font(), widest, highest, true));
}

} // namespace

// The clock used for the countdown of one-time-code rows. It returns a reference to one static
// function, so a caller can assign another clock, for instance one that stands still, and that
// then applies to every display.
std::function<int64_t()>& TMainViewDisplay::UnixTimeProbe()
{
    static std::function<int64_t()> probe = [] { return QDateTime::currentSecsSinceEpoch(); };
    return probe;
}

// Builds the permanent frame of the panel: header, tool bar, scrolling row area and the large text
// box. It must run before ShowDetails or ClearDetails, which use these widgets without checking
// for null. The rows are not made here; they come and go with each selection.
void TMainViewDisplay::CreateDetailsPanel()
{
    pnlDetails = new QWidget(Splitter1);
    pnlDetails->setObjectName(QStringLiteral("pnlDetails"));
    pnlDetails->setMinimumWidth(200);
    auto* layout = new QVBoxLayout(pnlDetails);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlHeader = new QWidget(pnlDetails);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    // SetDetailTitleText reads this height through maximumHeight() to decide how much of a long
    // title to keep.
    pnlHeader->setFixedHeight(90);
    auto* header = new QHBoxLayout(pnlHeader);
    imgEntryIcon = new QLabel(pnlHeader);
    imgEntryIcon->setObjectName(QStringLiteral("imgEntryIcon"));
    imgEntryIcon->setFixedSize(65, 66);
    imgEntryIcon->setAlignment(Qt::AlignCenter);
    header->addWidget(imgEntryIcon);
    auto* titles = new QVBoxLayout;
    lblDetailHeader = new QLabel(pnlHeader);
    lblDetailHeader->setObjectName(QStringLiteral("lblDetailHeader"));
    QFont big = lblDetailHeader->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setWeight(QFont::DemiBold);
    lblDetailHeader->setFont(big);
    // A long title wraps instead of being cut at the panel's edge.
    lblDetailHeader->setWordWrap(true);
    // With the horizontal policy Ignored, the layout takes no width from the title, so one long
    // unbroken word cannot push the panel wider.
    lblDetailHeader->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblType = new QLabel(pnlHeader);
    lblType->setObjectName(QStringLiteral("lblType"));
    titles->addStretch();
    titles->addWidget(lblDetailHeader);
    titles->addWidget(lblType);
    titles->addStretch();
    header->addLayout(titles, 1);
    btnFavorite = new QToolButton(pnlHeader);
    btnFavorite->setObjectName(QStringLiteral("btnFavorite"));
    btnFavorite->setToolTip(ViewText("btnFavorite"));
    btnFavorite->setFixedSize(66, 66);
    btnFavorite->setIconSize(QSize(32, 32));
    btnFavorite->setAutoRaise(true);
    // What the star does is the view's (favourites are a setting of the database it holds).
    header->addWidget(btnFavorite);
    layout->addWidget(pnlHeader);

    Panel1 = new QWidget(pnlDetails);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(48);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(4, 0, 4, 0);
    // Left empty here. ClearDetails fills it on its first run, when the view's commands can be
    // looked up by name.
    tbSmall = new QToolBar(Panel1);
    tbSmall->setObjectName(QStringLiteral("tbSmall"));
    tbSmall->setIconSize(QSize(24, 24));
    tbSmall->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(tbSmall);
    layout->addWidget(Panel1);

    ScrollBox1 = new QScrollArea(pnlDetails);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // The content widget follows the viewport's width, so value labels shrink and shorten their
    // text when the panel gets narrower.
    ScrollBox1->setWidgetResizable(true);
    ScrollBoxContent = new QWidget(ScrollBox1);
    ScrollBoxContent->setObjectName(QStringLiteral("ScrollBoxContent"));
    auto* rows = new QVBoxLayout(ScrollBoxContent);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    // The stretch stays the last item of the layout and keeps the rows at the top. New rows are
    // inserted at count() - 1, just before it: with three rows the count is 4 and the next row
    // goes to index 3.
    rows->addStretch(1);
    ScrollBox1->setWidget(ScrollBoxContent);
    layout->addWidget(ScrollBox1, 1);

    // Holds the text of an information entry. It lies below the scroll area, outside it, and has
    // the same stretch factor, so the two share the free height while it is visible. ClearDetails
    // hides it and ShowDetails brings it back when needed.
    memComments = new QTextEdit(pnlDetails);
    memComments->setObjectName(QStringLiteral("memComments"));
    memComments->setReadOnly(true);
    memComments->setAcceptRichText(false);
    memComments->setVisible(false);
    layout->addWidget(memComments, 1);
}

// Binds the details tool bar to the view's commands once they exist.
static void AddToolButton(QToolBar* bar, QAction* action, const QString& name, int image)
{
    if (!action) {
        // A button that is no command (the custom-field drop-down): a disabled stand-in keeps its
        // slot until the view puts its own button there.
        action = new QAction(CatalogueIcon(TIconSet::Main, image), name, bar);
        action->setEnabled(false);
    }
    // The bar creates the button while the action is being added, so the button can be fetched and
    // named only after this call.
    bar->addAction(action);
    if (QWidget* button = bar->widgetForAction(action))
        button->setObjectName(name);
}

// Shortens from the whole caption kept in the property, not from the label's text, which may
// already be cut. A second call after FCaptionWidth has grown thus brings back letters dropped
// earlier. The 4 pixels taken off are the caption's right margin.
void TMainViewDisplay::FitDetailCaption(QLabel* caption)
{
    caption->setFixedWidth(FCaptionWidth);
    caption->setText(caption->fontMetrics().elidedText(caption->property(kCaptionProperty).toString(), Qt::ElideRight,
                                                       FCaptionWidth - 4));
}

// Brings the panel back to its empty state and must run before new rows are added. The title and
// type labels are left alone, because ShowDetails sets both on each of its paths.
void TMainViewDisplay::ClearDetails()
{
    // AddDetailRow can only widen this, so it has to start again at 120 pixels (at 96 dpi) or a
    // long caption of the former entry would keep the column wide.
    FCaptionWidth = int(120 * logicalDpiX() / 96.0);
    imgEntryIcon->clear();
    memComments->clear();
    memComments->setVisible(false);
    btnFavorite->setVisible(false);
    // Done once: the actions stay on the bar, and later runs find it filled. A name for which
    // FindCommand returns null gets a disabled placeholder, so the order of the buttons is kept.
    if (tbSmall->actions().isEmpty()) {
        const std::pair<const char*, int> buttons[] = {{"acAutoCompletion", 49}, {"acCopyUserToClip", 61},
                                                       {"acCopyPassToClip", 60}, {"tbCustomfields", 62},
                                                       {"acCopyURLToClip", 32},  {"acOpenURL", 38}};
        for (const auto& [name, image] : buttons)
            AddToolButton(tbSmall, FindCommand(QString::fromLatin1(name)), QString::fromLatin1(name), image);
    }
    auto* rows = static_cast<QVBoxLayout*>(ScrollBoxContent->layout());
    // Deleting a row also deletes its labels, buttons and, in a one-time-code row, the timer, so
    // no tick can arrive for a label that is gone. Removing from the end keeps the lower indexes
    // valid.
    for (int i = FRows.size() - 1; i >= 0; --i) {
        rows->removeWidget(FRows[i]);
        delete FRows[i];
    }
    FRows.clear();
}

// Finds the entry a value label belongs to by searching the open file for its fingerprint. Accepts
// a null control and returns null for it or when no file is open, so callers have to be ready for
// null.
TInfo2Item* TMainViewDisplay::RowEntry(const QWidget* control) const
{
    if (!FWorkingFile || !control)
        return nullptr;
    return FWorkingFile->FindItem(control->property(kEntryProperty).toString());
}

// Adds one row at the end of the list. AKind decides the look, the buttons and what is copied: 0
// grey text without a copy button, 2 masked, 3 link, 5 date, 7 memo, 16 card number, 17 IBAN, 18
// one-time code, others plain text. An empty value makes no row and returns null, so callers may
// pass optional values unchecked.
QWidget* TMainViewDisplay::AddDetailRow(const QString& ACaption, const QString& AValue, int AKind)
{
    // A date row is given a day number; what it shows (and copies) is that day's date, and a
    // value that names no day gives no row.
    const QString date = AKind == 5 ? DayNumberToDateText(AValue) : QString();
    if (AValue.isEmpty() || (AKind == 5 && date.isEmpty()))
        return nullptr;
    // The row is tied to the active entry, not to one handed in. Rows with buttons must therefore
    // be added only for the entry that is active, as ShowDetails does.
    TInfo2Item* entry = ActiveInfoItem();
    const bool memo = AKind == 7;
    auto* row = new QWidget(ScrollBoxContent);
    row->setObjectName(QStringLiteral("DetailRow%1").arg(FRows.size()));
    row->setFixedHeight(memo ? int(kMemoHeight * logicalDpiY() / 96.0) : kRowHeight);
    QBoxLayout* layout = memo ? static_cast<QBoxLayout*>(new QVBoxLayout(row)) : new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 4);
    layout->setSpacing(0);

    auto* caption = new QLabel(row);
    caption->setObjectName(QStringLiteral("lblCaption"));
    caption->setContentsMargins(0, 0, 4, 0);
    if (!memo) {
        caption->setProperty(kCaptionProperty, ACaption);
        // The captions share one width: 120 pixels, or more for a longer caption (a longer
        // language), up to three fifths of the row so the values keep their room.
        const int need = caption->fontMetrics().horizontalAdvance(ACaption) + 4 + 1;
        const int room = ScrollBox1->viewport()->width() * 60 / 100;
        // Never narrower than the column already is. From 120, a need of 150 in a 300 pixel
        // viewport (room 180) gives 150; in a 200 pixel viewport the room is 120 and the width
        // stays 120, so the caption is cut.
        const int width = std::max(FCaptionWidth, std::min(need, room));
        if (width != FCaptionWidth) {
            FCaptionWidth = width;
            // Rows added earlier are refitted so that the values stay aligned. The new row is not
            // in FRows yet and is fitted separately just below.
            for (QWidget* other : std::as_const(FRows))
                if (auto* c = other->findChild<QLabel*>(QStringLiteral("lblCaption"));
                    c && c->property(kCaptionProperty).isValid()) // a memo's caption sits above its box
                    FitDetailCaption(c);
        }
        FitDetailCaption(caption);
    } else {
        caption->setText(ACaption); // above its text box, as wide as it needs
    }
    QPalette grey = caption->palette();
    grey.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));
    caption->setPalette(grey);
    layout->addWidget(caption);

    if (memo) {
        auto* text = new QTextEdit(row);
        text->setObjectName(QStringLiteral("memValue"));
        text->setReadOnly(true);
        text->setAcceptRichText(false);
        text->setFrameShape(QFrame::NoFrame);
        text->setPlainText(AValue);
        text->setFocusPolicy(Qt::NoFocus);
        text->setLineWrapMode(Options().WordWrapMemo ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        text->setProperty(kKindProperty, AKind);
        layout->addWidget(text, 1);
        // A memo row ends here: it carries no entry fingerprint and gets no buttons.
        FRows.append(row);
        auto* rows = static_cast<QVBoxLayout*>(ScrollBoxContent->layout());
        rows->insertWidget(rows->count() - 1, row);
        return row;
    }

    auto* value = new TDetailValueLabel(row);
    value->Elide = AKind != 2;
    value->setObjectName(QStringLiteral("lblValue"));
    value->setContentsMargins(4, 0, 4, 0);
    // Without this QLabel would guess the format, and a value that looks like HTML would be
    // rendered as markup instead of being shown as typed.
    value->setTextFormat(Qt::PlainText);
    value->setProperty(kKindProperty, AKind);
    if (entry)
        value->setProperty(kEntryProperty, entry->FingerPrint());
    QString shown;
    switch (AKind) {
    case 2:
        shown = kMask;
        value->setProperty(kValueProperty, AValue); // the stored, protected value
        break;
    // Only the display is formatted; the property keeps the value as it was given, and that is
    // what a copy yields. The same holds for the IBAN below.
    case 16: shown = FormatCardNumber(AValue); value->setProperty(kValueProperty, AValue); break;
    case 17: shown = FormatIBAN(AValue); value->setProperty(kValueProperty, AValue); break;
    // Here the date text replaces the given day number for copying as well.
    case 5: shown = date; value->setProperty(kValueProperty, date); break;
    case 18:
        // The secret stays in the entry; the row knows the entry only.
        shown = entry ? entry->GetOTP() : QString();
        break;
    default:
        // The label has a single line, so each break becomes two spaces. The pair \r\n goes first,
        // otherwise its \r would be left behind. The property keeps the original breaks for
        // copying.
        shown = QString(AValue).replace(QLatin1String("\r\n"), QLatin1String("  ")).replace(QLatin1Char('\n'), QLatin1String("  "));
        value->setProperty(kValueProperty, AValue);
        break;
    }
    if (AKind == 0) {
        QPalette p = value->palette();
        p.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));
        value->setPalette(p);
    }
    // A label has no clicked signal; the event filter lets this object see the mouse events of the
    // link.
    if (AKind == 3) {
        QFont f = value->font();
        f.setUnderline(true);
        value->setFont(f);
        QPalette p = value->palette();
        p.setColor(QPalette::WindowText, palette().color(QPalette::Link));
        value->setPalette(p);
        value->setCursor(Qt::PointingHandCursor);
        value->installEventFilter(this);
    }
    value->setText(shown);
    // The tooltip gives the full text when the label has to cut it. A mask needs none, and a
    // one-time code would go stale there, since the timer renews only the label.
    value->setToolTip(AKind == 2 || AKind == 18 ? QString() : shown);
    layout->addWidget(value, 1);

    // Each button remembers its value label as a QObject pointer in a property; the reveal, hide
    // and copy handlers get nothing but the button and find the label through it. Button and label
    // share the row as parent and are deleted together.
    auto addButton = [&](const QString& name, const QString& hint, int image) {
        auto* button = new QToolButton(row);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setAutoRaise(true);
        button->setIcon(image == 20 ? QIcon::fromTheme(QStringLiteral("edit-copy"), CatalogueIcon(TIconSet::Main, image))
                                    : CatalogueIcon(TIconSet::Main, image));
        button->setFixedSize(kRowHeight - 2, kRowHeight - 4);
        button->setProperty("ValueLabel", QVariant::fromValue<QObject*>(value));
        layout->addWidget(button);
        return button;
    };
    if (AKind == 2 && entry && entry->CanRead(false)) {
        // On a server database an entry with seal status 1, 2 or 3 gets no reveal button. In other
        // locations the status plays no part.
        const bool sealed = FCurFile && FCurFile->Location == flFRDServer && entry->GetSealStatus() >= 1 &&
                            entry->GetSealStatus() <= 3;
        if (!sealed) {
            QToolButton* reveal = addButton(QStringLiteral("btnReveal"), ViewText("IDS_173"), 54);
            // Bound to press and release instead of a click, so the value is visible just while
            // the button is held down.
            connect(reveal, &QToolButton::pressed, this, [this, reveal] { RevealDetailValue(reveal); });
            connect(reveal, &QToolButton::released, this, [this, reveal] { HideDetailValue(reveal); });
        }
    }
    if (AKind != 0) {
        QToolButton* copy = addButton(QStringLiteral("btnCopy"), ViewText("IDS_172"), 20);
        connect(copy, &QToolButton::clicked, this, [this, copy] { CopyDetailValue(copy); });
    }
    if (AKind == 18) {
        auto* remaining = new QLabel(row);
        remaining->setObjectName(QStringLiteral("lblRemaining"));
        remaining->setFixedWidth(int(64 * logicalDpiX() / 96.0));
        remaining->setContentsMargins(4, 0, 4, 0);
        QPalette p = remaining->palette();
        p.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));
        remaining->setPalette(p);
        layout->addWidget(remaining);
        value->setProperty("RemainingLabel", QVariant::fromValue<QObject*>(remaining));
        // The value label is the timer's parent, so the timer ends with the row. The code itself
        // is already shown; the remaining seconds appear with the first tick, one second after the
        // start.
        auto* timer = new QTimer(value);
        timer->setObjectName(QStringLiteral("TimerTOTP"));
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, [this, value] { TimerTOTPTimer(value); });
        timer->start();
    }
    FRows.append(row);
    auto* rows = static_cast<QVBoxLayout*>(ScrollBoxContent->layout());
    rows->insertWidget(rows->count() - 1, row);
    return row;
}

// Runs once a second for each one-time-code row and asks the entry for the current code every
// time, so no end of a period has to be scheduled.
void TMainViewDisplay::TimerTOTPTimer(QLabel* valueLabel)
{
    // Qt does not support exceptions thrown out of a slot, so everything is caught here and the
    // next tick tries again.
    try {
        TInfo2Item* entry = RowEntry(valueLabel);
        if (!entry)
            return;
        valueLabel->setText(entry->GetOTP());
        // The fallback of 30 also keeps the modulo below from dividing by zero.
        const int period = entry->TotpPeriod() > 0 ? entry->TotpPeriod() : 30;
        // Seconds left in the running period. With a period of 30, time 1000 gives 1000 % 30 = 10
        // and shows [20]; at 1020 the remainder is 0 and it shows [30]. The count runs from the
        // period down to 1 and does not reach 0.
        if (auto* remaining = qobject_cast<QLabel*>(valueLabel->property("RemainingLabel").value<QObject*>()))
            remaining->setText(QStringLiteral("[%1]").arg(period - int(UnixTimeProbe()() % period)));
    } catch (...) {
        // The label keeps its last text.
    }
}

// Records that an entry was used. If OnUseItem is set it takes over completely and the count and
// date are not touched here. A null entry is accepted, which HideDetailValue relies on.
void TMainViewDisplay::UseItem(TInfo2Item* AItem)
{
    if (!FWorkingFile || !AItem)
        return;
    if (OnUseItem) {
        OnUseItem(AItem);
        return;
    }
    AItem->SetUsageCount(AItem->UsageCount() + 1);
    AItem->SetLastAccessed(fl::Now());
}

// Shows the plain password of the button's row. The label holds only the protected value, so it is
// decrypted on each press with the entry's second key; HideDetailValue puts the mask back on
// release.
void TMainViewDisplay::RevealDetailValue(QWidget* button)
{
    auto* label = qobject_cast<QLabel*>(button->property("ValueLabel").value<QObject*>());
    TInfo2Item* entry = RowEntry(label);
    if (!label || !entry)
        return;
    const TInfo2Item* effective = entry->Effective();
    // Applies to entries with a second password whose key is not available yet. Without a prompt
    // service, or if the question is not answered successfully, nothing is decrypted.
    if (!effective->Hash().isEmpty() && !entry->IsSecondKeyAvailable()) {
        IEntryPrompts* prompts = EntryPrompts();
        if (!prompts || !prompts->AskEntrySecondPassword(entry))
            return; // stays masked
    }
    const std::unique_ptr<TKey128> key = entry->GetSecondKey();
    QString plain = DecryptProtectedString(label->property(kValueProperty).toString(), key.get());
    // Reached only after the second-password check, so a refused prompt does not count as a use.
    UseItem(entry);
    label->setText(plain);
    fl::SecureClear(plain);
}

void TMainViewDisplay::HideDetailValue(QWidget* button)
{
    auto* label = qobject_cast<QLabel*>(button->property("ValueLabel").value<QObject*>());
    if (!label)
        return;
    // The release also arrives when the reveal was refused. The label then still shows the mask,
    // and neither the wipe nor the use count is needed.
    if (label->text() != kMask) {
        // Taken before the mask is set, because afterwards the label no longer gives access to the
        // text that has to be wiped.
        QString shown = label->text();
        label->setText(kMask);
        fl::SecureClear(shown);
        UseItem(RowEntry(label));
    }
}

// Copies what the row stands for, not what the label shows: a mask, a shortened text or a grouped
// card number never reaches the clipboard in that form.
void TMainViewDisplay::CopyDetailValue(QWidget* button)
{
    auto* label = qobject_cast<QLabel*>(button->property("ValueLabel").value<QObject*>());
    if (!label)
        return;
    TInfo2Item* entry = RowEntry(label);
    QString text;
    // Wipes the local text on every way out of the function, the early return included.
    fl::ScopedWipe<QString> wipeText(text);
    const int kind = label->property(kKindProperty).toInt();
    if (kind == 2) {
        // A password needs its entry, the data module and a passed policy check. If one of them is
        // missing, the click ends without touching the clipboard.
        if (!entry || !dmStorage || !dmStorage->CheckItemPolicy(FWorkingFile, entry, 0x1))
            return;
        const std::unique_ptr<TKey128> key = entry->GetSecondKey();
        text = DecryptProtectedString(label->property(kValueProperty).toString(), key.get());
    } else if (kind == 18) {
        // Fetched anew at the click, so the code is current even if the label has not been
        // refreshed since the period changed.
        text = entry ? entry->GetOTP() : QString();
    } else {
        text = label->property(kValueProperty).toString();
    }
    // An empty result leaves the present clipboard content alone. The entry may be null here for
    // kinds other than 2 and 18.
    if (!text.isEmpty())
        CopyFieldToClipboard(entry, cfkText, text);
}

// Opens the address kept in the property, so the label may show it shortened. RowEntry can be null
// and is passed on as it is.
void TMainViewDisplay::OpenDetailURL(QLabel* label)
{
    const QString url = label->property(kValueProperty).toString();
    if (url.isEmpty())
        return;
    OpenEntryURLRoutine()(RowEntry(label), url, 0);
}

// Adds a row for the entry's field at the given position; a position the entry does not have is
// skipped. Pass stored as true together with kind 2, because the reveal and copy handlers decrypt
// the row's value and so expect the protected form.
void TMainViewDisplay::AddFieldRow(TInfo2Item* entry, int index, int kind, bool stored)
{
    const TPswFields& fields = entry->GetFields();
    if (index < 0 || index >= fields.Count())
        return;
    const TPswField* field = fields[index];
    AddDetailRow(TranslateField(field->Name()), stored ? field->StoredValue() : field->GetValue(), kind);
}

// The closing rows shared by several entry classes. Importance 1 gets no row, and neither do dates
// out of range; empty author, category or tags are dropped by AddDetailRow.
void TMainViewDisplay::AddTail(TInfo2Item* entry)
{
    if (entry->Importance() != 1)
        AddDetailRow(Caption(strSImportance, "Importance"), EntryImportanceText(*entry), 0);
    if (DateInRange(entry->EDate()))
        AddDetailRow(Caption(strSExpiryDate, "Expiry date"), DateText(entry->EDate()), 0);
    AddDetailRow(Caption(strSAuthor, "Author"), entry->Author(), 0);
    if (entry->CDate() > 1)
        AddDetailRow(Caption(strSLastModified, "Last modified"), DateTimeToDisplayStr(entry->CDate()), 0);
    AddDetailRow(Caption(strSCategory, "Category"), entry->Category(), 0);
    AddDetailRow(Caption(strSTags, "Tags"), entry->Tags(), 0);
}

// Adds the rows for one entry according to its class. The numbers are field positions within that
// class, and the order of the calls is the order on the panel. The entry must be the active one,
// as AddDetailRow ties the rows to that.
void TMainViewDisplay::AddEntryRows(TInfo2Item* entry)
{
    const QString user = Caption(strSUsername, "User name");
    const QString pass = Caption(GlobalTexts().strSPassword, "Password");
    const QString url = Caption(strSURL, "URL");
    const QString author = Caption(strSAuthor, "Author");
    const QString category = Caption(strSCategory, "Category");
    const TPswFields& fields = entry->GetFields();
    // An entry may have fewer fields than its class uses here, so this and fieldCaption answer
    // with an empty string beyond the end.
    auto fieldValue = [&](int i) { return i < fields.Count() ? fields[i]->GetValue() : QString(); };
    auto fieldCaption = [&](int i) { return i < fields.Count() ? TranslateField(fields[i]->Name()) : QString(); };
    // For rows that should be absent, not just masked, while the entry may not be read or its
    // second key is unavailable.
    auto readableWithKey = [&] { return entry->CanRead(false) && entry->IsSecondKeyAvailable(); };
    auto dateField = [&](int i) {
        if (i >= fields.Count())
            return;
        bool ok = false;
        const QString text = fields[i]->GetValue();
        int day = text.trimmed().toInt(&ok);
        if (!ok)
            day = int(fl::Date());
        if (day > 1)
            AddDetailRow(fieldCaption(i), DateText(day), 1);
    };

    switch (entry->InfoClass()) {
    case icPassword:
    case icRDP:
    case icCustom: {
        AddDetailRow(user, entry->GetLogin(), 4);
        AddDetailRow(pass, GetStoredPassword(entry), 2);
        QString address = entry->GetURL();
        // Remote desktop addresses are shown, copied and opened with two leading backslashes: srv
        // becomes \\srv, while an address that already has them is left unchanged.
        if (entry->InfoClass() == icRDP && !address.isEmpty() && !address.startsWith(QLatin1String("\\\\")))
            address.prepend(QLatin1String("\\\\"));
        AddDetailRow(url, address, 3);
        if (readableWithKey()) {
            for (const auto& field : fields) {
                if (field->Kind() != fkCustom)
                    continue;
                // Protected types are passed in stored form and shown as a mask; the others have
                // their kind chosen by their type. Names of custom fields are shown untranslated.
                if (field->Type_() == ftPassword || field->Type_() == ftProtected)
                    AddDetailRow(field->Name(), field->StoredValue(), 2);
                else
                    AddDetailRow(field->Name(), field->GetValue(), FieldTypeToDetailKind(field->Type_()));
            }
        }
        // The asterisk is a mere filler, since an empty value would make no row. Kind 18 ignores
        // it and takes the code from the entry.
        if (!entry->Secret().isEmpty())
            AddDetailRow(QStringLiteral("TOTP"), QStringLiteral("*"), 18);
        AddTail(entry);
        break;
    }
    case icCreditCard:
        // Field 0 is turned into an issuer name first, which is why it does not go through
        // AddFieldRow.
        AddDetailRow(fieldCaption(0), CreditCardIssuerName(fieldValue(0)), 0);
        AddFieldRow(entry, 1, 1);
        AddFieldRow(entry, 2, 16);
        AddFieldRow(entry, 3, 1);
        AddFieldRow(entry, 4, 2, true);
        AddFieldRow(entry, 5, 1);
        AddFieldRow(entry, 6, 3);
        AddFieldRow(entry, 7, 1);
        AddFieldRow(entry, 8, 1);
        AddFieldRow(entry, 9, 2, true);
        AddDetailRow(author, entry->Author(), 0);
        break;
    case icLicense:
        // Listed in display order, which is not the order of the positions: field 11 comes between
        // 2 and 3.
        for (int i : {0, 1, 2, 11, 3, 4})
            AddFieldRow(entry, i, 1);
        AddFieldRow(entry, 5, 3);
        AddFieldRow(entry, 7, 1);
        AddFieldRow(entry, 8, 2, true);
        dateField(9);
        AddFieldRow(entry, 10, 1);
        if (DateInRange(entry->EDate()))
            AddDetailRow(Caption(strSExpiryDate, "Expiry date"), DateText(entry->EDate()), 0);
        AddDetailRow(category, entry->Category(), 0);
        AddDetailRow(author, entry->Author(), 0);
        break;
    case icIdentity:
        for (int i : {0, 2, 3, 1})
            AddFieldRow(entry, i, 1);
        AddFieldRow(entry, 12, 3);
        dateField(13);
        // Field 16 is shown between 5 and 6; the fields missing from this list already have their
        // rows above.
        for (int i : {4, 5, 16, 6, 7, 8, 9, 10, 11, 14, 15})
            AddFieldRow(entry, i, 1);
        AddDetailRow(category, entry->Category(), 0);
        AddDetailRow(author, entry->Author(), 0);
        break;
    // No rows here: ShowDetails puts the text of field 0 into memComments.
    case icInformation:
        break;
    case icECCard:
        for (int i = 0; i <= 4; ++i)
            AddFieldRow(entry, i, 1);
        AddFieldRow(entry, 5, 17);
        AddDetailRow(url, entry->GetURL(), 3);
        AddDetailRow(user, entry->GetLogin(), 1);
        AddDetailRow(pass, entry->StoredPass(), 2);
        for (int i : {6, 7, 8})
            AddFieldRow(entry, i, 1);
        AddFieldRow(entry, 9, 2, true);
        if (DateInRange(entry->EDate()))
            AddDetailRow(Caption(strSExpiryDate, "Expiry date"), DateText(entry->EDate()), 0);
        AddDetailRow(author, entry->Author(), 0);
        break;
    case icEncryptedFile:
        AddDetailRow(pass, entry->StoredPass(), 2);
        AddDetailRow(category, entry->Category(), 0);
        AddDetailRow(author, entry->Author(), 0);
        break;
    case icDocument: {
        // Field 0 holds the size in bytes, shown in KB with two decimals in the user's number
        // format: 1536 gives 1.5 with a second decimal 0. Text that is no number gives no row.
        bool ok = false;
        const double bytes = fieldValue(0).trimmed().toDouble(&ok);
        if (ok)
            AddDetailRow(ViewText("IDS_213"), QLocale().toString(bytes / 1024.0, 'f', 2) + QStringLiteral(" KB"), 0);
        AddDetailRow(category, entry->Category(), 0);
        AddDetailRow(author, entry->Author(), 0);
        if (entry->CDate() > 1)
            AddDetailRow(Caption(strSLastModified, "Last modified"), DateTimeToDisplayStr(entry->CDate()), 0);
        break;
    }
    case icPuTTy:
        AddDetailRow(ViewText("IDS_41"), entry->GetURL(), 3);
        AddDetailRow(user, entry->GetLogin(), 4);
        // Unlike the password class, the password row is left out altogether until the entry is
        // readable and its second key is available. The TeamViewer and certificate classes do the
        // same.
        if (readableWithKey())
            AddDetailRow(pass, entry->StoredPass(), 2);
        AddDetailRow(fieldCaption(0), PuTTYProtocolName(fieldValue(0)), 1);
        AddFieldRow(entry, 1, 1);
        AddFieldRow(entry, 2, 2, true);
        AddDetailRow(author, entry->Author(), 0);
        if (entry->Importance() != 1)
            AddDetailRow(Caption(strSImportance, "Importance"), EntryImportanceText(*entry), 0);
        if (DateInRange(entry->EDate()))
            AddDetailRow(Caption(strSExpiryDate, "Expiry date"), DateText(entry->EDate()), 0);
        AddDetailRow(category, entry->Category(), 0);
        break;
    case icTeamViewer: {
        AddDetailRow(ViewText("IDS_42"), entry->GetURL(), 1);
        if (readableWithKey())
            AddDetailRow(pass, entry->StoredPass(), 2);
        static const char* const modes[] = {"txtRemoteControl", "txtFileTransfer", "txtVPN"};
        bool ok = false;
        const int mode = fieldValue(0).trimmed().toInt(&ok);
        // A mode outside the three known ones shows as its number.
        if (ok && mode >= 0 && mode <= 2)
            AddDetailRow(fieldCaption(0), ViewText(modes[mode]), 1);
        else
            AddDetailRow(fieldCaption(0), fieldValue(0), 1);
        AddTail(entry);
        break;
    }
    case icCertificate:
        if (readableWithKey())
            AddDetailRow(pass, entry->StoredPass(), 2);
        AddTail(entry);
        break;
    case icPasskey:
        AddDetailRow(user, entry->GetLogin(), 4);
        AddDetailRow(url, entry->GetURL(), 3);
        // Checked here because fields[3] is read directly, not through the helper that tolerates
        // short lists.
        if (fields.Count() > 3)
            AddDetailRow(ViewText("IDS_44"), fields[3]->GetValue(), 0);
        AddTail(entry);
        break;
    }
}

// Stretches the memo row over the height the other rows leave free. Call it after all rows have
// been added, since it sums their heights. Null is accepted because AddDetailRow returns it for an
// empty comment.
void TMainViewDisplay::FillRemainingSpace(QWidget* memoRow)
{
    if (!memoRow)
        return;
    ScrollBoxContent->layout()->activate();
    int used = 0;
    for (QWidget* row : FRows)
        if (row != memoRow)
            used += row->height();
    // The 8 is the content layout's top and bottom margin of 4 each. In a 600 pixel viewport, five
    // rows of 32 leave 600 - 160 - 8 = 432. Fifteen rows leave 112, so a memo of 200 keeps its
    // height and the area scrolls.
    const int free = ScrollBox1->viewport()->height() - used - 8;
    if (free > memoRow->height())
        memoRow->setFixedHeight(free);
}

// Shows the star for one entry or folder and hides it without an item, without a file or with
// several entries selected. Favourites are matched by fingerprint regardless of case.
void TMainViewDisplay::UpdateFavoriteStar(const TInfo2Item* item)
{
    if (!item || !FWorkingFile || SelectedEntryCount() >= 2) {
        btnFavorite->setVisible(false);
        return;
    }
    const bool favorite = FWorkingFile->Favorites.contains(item->FingerPrint(), Qt::CaseInsensitive);
    btnFavorite->setIcon(CatalogueIcon(TIconSet::Main, favorite ? 51 : 50));
    btnFavorite->setToolTip(favorite ? ViewText("txtRemoveFavorite") : ViewText("txtAddFavorite"));
    // Keeps the state on the button: 1 means a favourite, 0 not, in step with the icon and
    // tooltip.
    btnFavorite->setProperty("Tag", favorite ? 1 : 0);
    btnFavorite->setVisible(true);
}

// Rebuilds the whole panel from the current selection and may be called again whenever that
// changes. Several entries give just a count, one entry its rows, and with nothing selected the
// current folder is described.
void TMainViewDisplay::ShowDetails()
{
    ClearDetails();
    TInfo2Item* entry = ActiveInfoItem();
    const int n = SelectedEntryCount();
    const int large = FLarge.Size();
    if (n > 0 && entry) {
        // Returns before UpdateFavoriteStar, so the star stays hidden as ClearDetails left it.
        if (n >= 2) {
            imgEntryIcon->setPixmap(QApplication::windowIcon().pixmap(large, large));
            lblDetailHeader->setText(ViewText("IDS_174"));
            lblType->setText(ChooseCountForms(ViewText("txtItems"), {n}).replace(QLatin1String("%d"), QString::number(n)));
            return;
        }
        SetDetailTitleText(lblDetailHeader, entry->ID());
        imgEntryIcon->setPixmap(FLarge.Pixmap(GetEntryImageIndex(FWorkingFile, *entry)));
        // The file remembers the entry shown. In a search the results can come from different
        // folders, so the folder is taken from the entry's parent, or emptied if it has none; in
        // other modes the folder is left as it was.
        if (FCurFile) {
            FCurFile->CurrentItemFinger = entry->FingerPrint();
            if (CurrentListMode == vmSearch) {
                const TInfo2Item* parent = entry->ParentItem();
                FCurFile->CurrentNodeFinger = parent ? parent->FingerPrint() : QString();
            }
        }
        if (entry->IsGroup()) {
            lblType->setText(SharedText(GlobalTexts().strSGroup, "Folder"));
            // Refreshes the counters first, as the two count rows below read them.
            entry->SubItems().UpdateItemsCount();
            AddDetailRow(Caption(strSCategory, "Category"), entry->Category(), 0);
            AddDetailRow(ViewText("txtPasswords"), QString::number(entry->SubItems().ItemsCount()), 0);
            AddDetailRow(ViewText("IDS_17"), QString::number(entry->SubItems().GroupsCount()), 0);
            AddDetailRow(ViewText("IDS_18"), entry->GetLocation(), 0);
            if (entry->CDate() > 1)
                AddDetailRow(Caption(strSLastModified, "Last modified"), DateTimeToDisplayStr(entry->CDate()), 0);
        } else {
            lblType->setText(InfoClassToStr(entry->InfoClass()));
            AddEntryRows(entry);
        }
        // An information entry shows its text in the large box and gets no comment row; an entry
        // without fields leaves the box empty.
        if (entry->InfoClass() == icInformation && !entry->IsGroup()) {
            const TPswFields& fields = entry->GetFields();
            memComments->setPlainText(fields.Count() > 0 ? fields[0]->GetValue() : QString());
            memComments->setLineWrapMode(Options().WordWrapMemo ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
            memComments->setVisible(true);
        } else {
            // Added last, so that FillRemainingSpace sees the height of all the other rows.
            FillRemainingSpace(AddDetailRow(Caption(strSComments, "Comments"), entry->GetComment(), 7));
        }
        UpdateFavoriteStar(entry);
        return;
    }
    const QModelIndex node = SelectedFolderNode();
    if (FWorkingFile) {
        if (CurrentListMode == vmSearch)
            lblDetailHeader->setText(ViewText("IDS_SearchResults"));
        else
            SetDetailTitleText(lblDetailHeader, node.isValid() ? GetFolderCellText(node) : fl::kProgramTitle);
        QString counts = ChooseCountForms(ViewText("txtItems"), {FTotal()}).replace(QLatin1String("%d"), QString::number(FTotal()));
        // The hidden count is appended only when something is hidden, so an ordinary folder shows
        // its total alone.
        if (FHidden() > 0)
            counts += QLatin1Char(' ') + ChooseCountForms(ViewText("txtHiddenItems"), {FHidden()})
                                                 .replace(QLatin1String("%d"), QString::number(FHidden()));
        lblType->setText(counts);
        TInfo2Items* current = ActiveInfoItems();
        // A list without an owner, or no list at all, gives neither location nor comment, and the
        // null passed on hides the star.
        TInfo2Item* owner = current ? current->Owner() : nullptr;
        if (owner) {
            AddDetailRow(ViewText("IDS_18"), owner->GetLocation(), 0);
            FillRemainingSpace(AddDetailRow(Caption(strSComments, "Comments"), owner->GetComment(), 7));
        }
        UpdateFavoriteStar(owner);
    } else {
        lblDetailHeader->setText(fl::kProgramTitle);
        lblType->clear();
    }
    // Reached with and without an open file. Without a valid folder node the application's icon is
    // used.
    if (node.isValid())
        imgEntryIcon->setPixmap(FLarge.Pixmap(GetFolderImageIndex(node)));
    else
        imgEntryIcon->setPixmap(QApplication::windowIcon().pixmap(large, large));
}
