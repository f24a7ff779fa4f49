// The editor's Additional page: how the entry is typed into other programs, its browser and
// add-on settings, the web-form data and the current TOTP code.
#include "editor/flEditorCallouts.h"
#include "editor/flNewModPassword.h"
#include "editor/flTotpSettings.h"

#include "model/flPassFile.h"
#include "services/flIconCatalogue.h"
#include "services/flNamedObjects.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A combo box that refreshes its items just before its list drops down.
class TDropDownComboBox : public QComboBox {
public:
    TDropDownComboBox(QWidget* parent, std::function<void()> onDropDown)
        : QComboBox(parent), FOnDropDown(std::move(onDropDown))
    {
    }
    // The callback runs before the base call, so the list opens with the items it has just put in.
    // An empty function is skipped and the box then behaves like a plain QComboBox.
    void showPopup() override
    {
        if (FOnDropDown)
            FOnDropDown();
        QComboBox::showPopup();
    }

private:
    std::function<void()> FOnDropDown;
};

// The buddy link lets a shortcut in the caption's text move the focus to the control beside it.
QLabel* Caption(QWidget* parent, const char* name, QWidget* buddy)
{
    auto* label = Make<QLabel>(parent, name);
    label->setBuddy(buddy);
    return label;
}
} // namespace

// Works in three passes: create the controls, place them in the grid, connect the signals. The
// connections come last because handlers such as ckbAutoCompleteClick touch several controls,
// which must all exist by then. No entry data is loaded here.
void TfrmNewModPasswd::BuildAdditionalPage()
{
    auto* outer = new QVBoxLayout(tsAdditional);
    lbAdditional = new QScrollArea(tsAdditional);
    lbAdditional->setObjectName(QStringLiteral("lbAdditional"));
    lbAdditional->setWidgetResizable(true);
    lbAdditional->setFrameShape(QFrame::NoFrame);
    outer->addWidget(lbAdditional);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it
    // and the controls on it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("lbAdditionalContent"));
    auto* g = new QGridLayout(content);
    g->setColumnStretch(1, 1);
    lbAdditional->setWidget(content);

    cbWndTitle = new TDropDownComboBox(content, [this] { cbWndTitleDropDown(); });
    cbWndTitle->setObjectName(QStringLiteral("cbWndTitle"));
    // Must come before lineEdit(), which returns null while a combo box is not editable.
    cbWndTitle->setEditable(true);
    cbWndTitle->lineEdit()->setObjectName(QStringLiteral("edtWndTitle"));
    edtParamStr = new QLineEdit(content);
    edtParamStr->setObjectName(QStringLiteral("edtParamStr"));
    ckbAutoComplete = new QCheckBox(content);
    ckbAutoComplete->setObjectName(QStringLiteral("ckbAutoComplete"));
    cbAutoComplete = new QComboBox(content);
    cbAutoComplete->setObjectName(QStringLiteral("cbAutoComplete"));
    cbAutoComplete->setEditable(true);
    btnCompose = new QPushButton(content);
    btnCompose->setObjectName(QStringLiteral("btnCompose"));
    lblACM = new QLabel(content);
    lblACM->setObjectName(QStringLiteral("lblACM"));
    cbACM = new QComboBox(content);
    cbACM->setObjectName(QStringLiteral("cbACM"));
    // Texts by the language data; the index is the stored method.
    cbACM->addItems({QString(), QString(), QString(), QString(), QString(), QString()});
    lblACM->setBuddy(cbACM);
    Label4 = new QLabel(content);
    Label4->setObjectName(QStringLiteral("Label4"));
    cbBrowser1 = new QComboBox(content);
    cbBrowser1->setObjectName(QStringLiteral("cbBrowser1"));
    Label4->setBuddy(cbBrowser1);
    chkSafeMode = new QCheckBox(content);
    chkSafeMode->setObjectName(QStringLiteral("chkSafeMode"));
    chkDoAddon = new QCheckBox(content);
    chkDoAddon->setObjectName(QStringLiteral("chkDoAddon"));
    btnWebFormData = new QPushButton(content);
    btnWebFormData->setObjectName(QStringLiteral("btnWebFormData"));
    chkMarkAsSafe = new QCheckBox(content);
    chkMarkAsSafe->setObjectName(QStringLiteral("chkMarkAsSafe"));
    edtTOTP = new QLineEdit(content);
    edtTOTP->setObjectName(QStringLiteral("edtTOTP"));
    // The field only displays the code; TimerTOTPTimer is what writes it.
    edtTOTP->setReadOnly(true);
    acTOTPRightButton = edtTOTP->addAction(CatalogueIcon(TIconSet::Main, 21), QLineEdit::TrailingPosition);
    acTOTPRightButton->setObjectName(QStringLiteral("acTOTPRightButton"));
    btnTotpSettings = new QPushButton(content);
    btnTotpSettings->setObjectName(QStringLiteral("btnTotpSettings"));
    // Ticks once a second but is not started here: LoadTotp and btnTotpSettingsClick start or stop
    // it, depending on whether the entry has a secret.
    TimerTOTP = new QTimer(this);
    TimerTOTP->setObjectName(QStringLiteral("TimerTOTP"));
    TimerTOTP->setInterval(1000);

    // The last widget of each grid row advances the counter. The window title is in row 0, the
    // three auto-complete controls share row 2, and the TOTP controls are in row 8. Controls with
    // nothing to their right span columns 1 and 2.
    int row = 0;
    g->addWidget(Caption(content, "lblWndTitle", cbWndTitle), row, 0);
    g->addWidget(cbWndTitle, row++, 1, 1, 2);
    g->addWidget(Caption(content, "lblParamStr", edtParamStr), row, 0);
    g->addWidget(edtParamStr, row++, 1, 1, 2);
    g->addWidget(ckbAutoComplete, row, 0);
    g->addWidget(cbAutoComplete, row, 1);
    g->addWidget(btnCompose, row++, 2);
    g->addWidget(lblACM, row, 0);
    g->addWidget(cbACM, row++, 1, 1, 2);
    g->addWidget(Label4, row, 0);
    g->addWidget(cbBrowser1, row++, 1, 1, 2);
    g->addWidget(chkSafeMode, row++, 0, 1, 3);
    g->addWidget(chkDoAddon, row, 0, 1, 2);
    g->addWidget(btnWebFormData, row++, 2);
    g->addWidget(chkMarkAsSafe, row++, 0, 1, 3);
    g->addWidget(Caption(content, "lblTOTP", edtTOTP), row, 0);
    g->addWidget(edtTOTP, row, 1);
    g->addWidget(btnTotpSettings, row++, 2);
    // The counter is now 9, one past the last used row. That empty row takes the spare height and
    // keeps the others together at the top.
    g->setRowStretch(row, 1);

    // toggled also fires when code changes the box, not just on a click, so filling the page
    // updates the dependent controls too. It stays silent when the state does not change.
    connect(ckbAutoComplete, &QCheckBox::toggled, this, [this] { ckbAutoCompleteClick(); });
    connect(btnCompose, &QPushButton::clicked, this, [this] { btnComposeClick(); });
    connect(btnWebFormData, &QPushButton::clicked, this, [this] { btnWebFormDataClick(); });
    connect(chkDoAddon, &QCheckBox::toggled, this,
            [this](bool on) { btnWebFormData->setEnabled(on && !FReadOnly); });
    connect(acTOTPRightButton, &QAction::triggered, this, [this] { edtTOTPRightButtonClick(); });
    connect(btnTotpSettings, &QPushButton::clicked, this, [this] { btnTotpSettingsClick(); });
    connect(TimerTOTP, &QTimer::timeout, this, [this] { TimerTOTPTimer(); });
}

void TfrmNewModPasswd::ckbAutoCompleteClick()
{
    // The sequence, its editor button and the method follow the box, but a read-only editor keeps
    // them off even when it is ticked.
    const bool on = ckbAutoComplete->isChecked() && !FReadOnly;
    cbAutoComplete->setEnabled(on);
    btnCompose->setEnabled(on);
    cbACM->setEnabled(on);
}

void TfrmNewModPasswd::btnComposeClick()
{
    // The callout gets the entry's field names as one text, a name per line; trimming drops the
    // line break after the last.
    QString names;
    for (const auto& field : FTempItem->Fields())
        names += field->Name() + QLatin1Char('\n');
    names = names.trimmed();
    // With no item selected (index -1) the editor starts from an empty sequence.
    QString sequence = cbAutoComplete->currentIndex() >= 0 ? cbAutoComplete->currentText() : QString();
    if (!ExecuteSequenceEditorCallout(this, sequence, names))
        return;
    // MatchFixedString ignores case, so a sequence that differs from a listed one only in case
    // selects the listed item and adds nothing.
    const int at = cbAutoComplete->findText(sequence, Qt::MatchFixedString);
    if (!sequence.isEmpty() && at < 0) {
        cbAutoComplete->addItem(sequence);
        cbAutoComplete->setCurrentIndex(cbAutoComplete->count() - 1);
    } else {
        // Selects the item found. An empty sequence that is not in the list arrives here with -1,
        // which leaves nothing selected.
        cbAutoComplete->setCurrentIndex(at);
    }
}

void TfrmNewModPasswd::cbWndTitleDropDown()
{
    // clear() empties the edit line and addItems() then selects the first title, so the user's
    // text is kept here and put back at the end.
    const QString typed = cbWndTitle->currentText();
    QStringList titles;
    GetVisibleWindowTitles(titles);
    // Several windows can carry the same title; each title is offered once, in sorted order.
    titles.removeDuplicates();
    titles.sort();
    cbWndTitle->clear();
    cbWndTitle->addItems(titles);
    cbWndTitle->setEditText(typed);
}

void TfrmNewModPasswd::btnWebFormDataClick()
{
    // The callout works directly on FTempItem, so after a confirmed edit the title and the field
    // list are read back from it. Leaving the callout without confirming changes nothing on this
    // page.
    if (!EditWebFormDataCallout(this, FTempItem))
        return;
    cbWndTitle->setEditText(FTempItem->WndTitle());
    LoadFieldList();
    FModified = true;
}

void TfrmNewModPasswd::TimerTOTPTimer()
{
    edtTOTP->setText(SafeOTP(*FTempItem));
}

void TfrmNewModPasswd::edtTOTPRightButtonClick()
{
    // Without a code there is nothing to copy, and the clipboard keeps what it has.
    if (!edtTOTP->text().isEmpty())
        CopyFieldToClipboardCallout(this, FTempItem, 6, QString());
}

void TfrmNewModPasswd::btnTotpSettingsClick()
{
    if (!EditTotpSettings(FTempItem))
        return;
    // Refreshes at once; otherwise the field would show the old code until the next tick, up to a
    // second later. The timer then runs only while there is a secret, which the settings may just
    // have added or removed.
    TimerTOTPTimer();
    if (FTempItem->Secret().isEmpty())
        TimerTOTP->stop();
    else
        TimerTOTP->start();
}

void TfrmNewModPasswd::LoadTotp(bool settingsAllowed)
{
    btnTotpSettings->setEnabled(settingsAllowed);
    // Repeats the rule from the toggled handler, because that signal does not come when the box
    // already had the right state.
    btnWebFormData->setEnabled(chkDoAddon->isChecked() && !FReadOnly);
    // Called once even for an entry without a secret, so that text left from an earlier state is
    // replaced before the timer stops.
    TimerTOTPTimer();
    if (FTempItem->Secret().isEmpty())
        TimerTOTP->stop();
    else
        TimerTOTP->start();
}
