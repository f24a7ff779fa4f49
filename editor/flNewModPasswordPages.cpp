// The entry editor's form and its pages: making them and their controls, their texts, loading and
// writing back the pages other than General, which pages a kind shows, and the form's size and
// read-only mode.
#include "platform/flProductName.h"
#include "services/flUtilitiesForms.h"
#include "editor/flEditorHelpers.h"
#include "editor/flNewModPassword.h"
#include "editor/flEditorListViews.h"
#include "editor/flNewModPasswordButtons.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flNewModPasswordKindRows.h"
#include "editor/flPasswordStrengthMeter.h"

#include "model/flPassFile.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "shell/flEditingSeams.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// A page's list as first built, empty and disabled: ReplaceListView puts the page's own list in its place.
QTreeWidget* PendingList(QWidget* parent, const char* name, int columns)
{
    auto* list = Make<QTreeWidget>(parent, name);
    list->setColumnCount(columns);
    list->setRootIsDecorated(false);
    list->setEnabled(false);
    return list;
}

// The object name given here is more than a label: PageControl1Change finds the page's help topic
// by it. The tab itself starts without a title.
QWidget* Page(QTabWidget* tabs, const char* name)
{
    auto* page = Make<QWidget>(tabs, name);
    tabs->addTab(page, QString());
    return page;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Date picker

TDatePicker::TDatePicker(QWidget* parent, bool withCheckBox, const QString& displayFormat) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (withCheckBox) {
        FCheck = new QCheckBox(this);
        FCheck->setObjectName(QStringLiteral("Check"));
        layout->addWidget(FCheck);
    }
    FEdit = new QDateEdit(this);
    FEdit->setObjectName(QStringLiteral("Date"));
    FEdit->setCalendarPopup(true);
    // Without a format of its own the picker uses the short date format of the default locale.
    FEdit->setDisplayFormat(displayFormat.isEmpty() ? QLocale().dateFormat(QLocale::ShortFormat)
                                                    : displayFormat);
    layout->addWidget(FEdit);
    layout->addStretch();
    // Clearing the box greys out the date but does not remove it. Date() still returns it, so
    // callers have to ask Checked() first.
    if (FCheck)
        connect(FCheck, &QCheckBox::toggled, FEdit, &QWidget::setEnabled);
}

// A picker without a check box counts as checked, so callers can treat both sorts alike.
bool TDatePicker::Checked() const { return !FCheck || FCheck->isChecked(); }

void TDatePicker::SetChecked(bool checked)
{
    if (FCheck) {
        // The toggled signal comes only on a change. A new box is already unchecked, so
        // SetChecked(false) would leave the date enabled without the direct call that follows.
        FCheck->setChecked(checked);
        FEdit->setEnabled(checked);
    }
}

TDateTime TDatePicker::Date() const
{
    // Built from midnight, so the result is a whole day number without a time of day.
    return fl::DateOf(fl::QDateTimeToDateTime(QDateTime(FEdit->date(), QTime(0, 0))));
}

void TDatePicker::SetDate(TDateTime value)
{
    // Values up to 1 and from kNoDate on count as no date and show today, as does a value without
    // a valid calendar date. The picker thus always holds a date, and only the check box can say
    // that there is none.
    const QDate date = value > 1 && value < kNoDate ? fl::DateTimeToQDateTime(value).date() : QDate::currentDate();
    FEdit->setDate(date.isValid() ? date : QDate::currentDate());
}

void TDatePicker::SetReadOnly(bool readOnly)
{
    // The date stays readable and can be copied, while the box has to be disabled because a
    // QCheckBox has no read-only state.
    FEdit->setReadOnly(readOnly);
    if (FCheck)
        FCheck->setEnabled(!readOnly);
}

// ---------------------------------------------------------------------------------------------
// Construction

TfrmNewModPasswd::TfrmNewModPasswd(QWidget* owner, IEntryEditingView* view) : QDialog(owner), FCurrentFrame(view)
{
    setObjectName(QStringLiteral("frmNewModPasswd"));
    setWindowTitle(fl::kProductName); // the entry routines give the title
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (!owner)
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The scale is 1.0 at 96 dpi and 1.5 at 144 dpi. It is set before the pages are built, since
    // sizes in the form are multiplied by it.
    FScale = double(logicalDpiX()) / 96.0;
    // The numbers 480 and 720 are sizes at 144 dpi. In whole numbers 480 * 96 / 144 is 320 and 720
    // * 96 / 144 is 480, so the minimum is 320 x 480 at scale 1.0 and 480 x 720 at 1.5.
    setMinimumSize(int(480 * 96 / 144 * FScale), int(720 * 96 / 144 * FScale));
    // This comes first because it makes the controls that the rest of the constructor and
    // UpdateTexts work on.
    BuildPages();
    FormCreate();
    CreateParams();
    // UpdateTexts uses the browser list and the General page without a null test, so the form may
    // register for language changes only after the pages are built.
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    for (QTreeView* list : {lvTANs, lvHistory})
        FitColumnsToHeaders(list);
}

TfrmNewModPasswd::~TfrmNewModPasswd()
{
    ReleaseListPages();
    ReleaseTanVersionPages();
    // FormDestroy: the working copy of an existing entry lives in the dummy collection.
    if (FCustomTemplate)
        for (const auto& field : FCustomTemplate->Fields())
            field->SetControl(nullptr);
    // The loop above has taken this form's controls out of the template's fields, so that no field
    // points to a row that is destroyed with the form.
    FDummyCollection.reset();
    FDummyTemplate.reset();
}

// Makes the pages for all kinds at once, without looking at an entry. ApplyPageVisibility later
// hides those that the entry's kind does not have, so code may use a page's controls even while
// its tab is hidden.
void TfrmNewModPasswd::BuildPages()
{
    auto* root = new QVBoxLayout(this);
    PageControl1 = Make<QTabWidget>(this, "PageControl1");
    root->addWidget(PageControl1, 1);
    pnlBottom = Make<QFrame>(this, "pnlBottom");
    auto* bottom = new QHBoxLayout(pnlBottom);
    lblVKbd = Make<QLabel>(pnlBottom, "lblVKbd");
    lblVKbd->setText(siLang.Tx(QStringLiteral("txtShowVKbd")));
    lblVKbd->setEnabled(false);
    bottom->addWidget(lblVKbd);
    bottom->addStretch();
    btnOK = Make<QPushButton>(pnlBottom, "btnOK");
    btnOK->setDefault(true);
    btnCancel = Make<QPushButton>(pnlBottom, "btnCancel");
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    root->addWidget(pnlBottom);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    int bar = 0;
    // Numbers the tool bars in the order in which the pages ask for one: Template gets ToolBar1,
    // URLs ToolBar2, and so on up to Versions with ToolBar7. A new call in between would shift the
    // names and array places of all later bars.
    auto addBar = [&](QWidget* page, QVBoxLayout* layout) {
        ToolBars[bar] = Make<QToolBar>(page, "ToolBar");
        ToolBars[bar]->setObjectName(QStringLiteral("ToolBar%1").arg(bar + 1));
        ToolBars[bar]->setEnabled(false);
        layout->addWidget(ToolBars[bar]);
        ++bar;
    };

    // Template
    tsTemplate = Page(PageControl1, "tsTemplate");
    {
        auto* l = new QVBoxLayout(tsTemplate);
        auto* top = new QHBoxLayout;
        imgIcon = Make<QLabel>(tsTemplate, "imgIcon");
        imgIcon->setFixedSize(40, 40);
        edtName = Make<QLineEdit>(tsTemplate, "edtName");
        top->addWidget(imgIcon);
        top->addWidget(edtName, 1);
        l->addLayout(top);
        addBar(tsTemplate, l);
        btnMaskTemplates = Make<QToolButton>(tsTemplate, "btnMaskTemplates");
        btnMaskTemplates->setEnabled(false);
        l->addWidget(btnMaskTemplates);
        lvElements = PendingList(tsTemplate, "lvElements", 2);
        l->addWidget(lvElements, 1);
    }
    // General
    tsGeneral = Page(PageControl1, "tsGeneral");
    {
        auto* l = new QVBoxLayout(tsGeneral);
        lbGeneral = Make<QScrollArea>(tsGeneral, "lbGeneral");
        lbGeneral->setWidgetResizable(true);
        lbGeneral->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("lbGeneralContent"));
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // This stretch must remain the layout's last item. lbGeneralResize counts on it when it
        // puts the comments row in the place right before it.
        rows->addStretch();
        lbGeneral->setWidget(content);
        l->addWidget(lbGeneral);
        // TKindRows keeps references to the form and to this layout, which belongs to the scroll
        // area's content widget. That widget must therefore not be replaced while FKindRows is in
        // use.
        FKindRows = std::make_unique<TKindRows>(*this, *rows);
    }
    // URLs
    tsURLs = Page(PageControl1, "tsURLs");
    {
        auto* l = new QVBoxLayout(tsURLs);
        FUrlRowHost = new QVBoxLayout;
        l->addLayout(FUrlRowHost);
        lblAssociatedURLs = Make<QLabel>(tsURLs, "lblAssociatedURLs");
        l->addWidget(lblAssociatedURLs);
        addBar(tsURLs, l);
        lbURLs = Make<QListWidget>(tsURLs, "lbURLs");
        l->addWidget(lbURLs, 1);
    }
    // Additional
    tsAdditional = Page(PageControl1, "tsAdditional");
    BuildAdditionalPage();
    // Custom fields
    tsFields = Page(PageControl1, "tsFields");
    {
        auto* l = new QVBoxLayout(tsFields);
        addBar(tsFields, l);
        btnMaskField = Make<QToolButton>(tsFields, "btnMaskField");
        l->addWidget(btnMaskField);
        lvFields = PendingList(tsFields, "lvFields", 2);
        l->addWidget(lvFields, 1);
    }
    // TANs
    tsTANs = Page(PageControl1, "tsTANs");
    {
        auto* l = new QVBoxLayout(tsTANs);
        addBar(tsTANs, l);
        btnMaskTans = Make<QToolButton>(tsTANs, "btnMaskTans");
        l->addWidget(btnMaskTans);
        lvTANs = PendingList(tsTANs, "lvTANs", 2);
        l->addWidget(lvTANs, 1);
    }
    // Attachments
    tsAttachments = Page(PageControl1, "tsAttachments");
    {
        auto* l = new QVBoxLayout(tsAttachments);
        addBar(tsAttachments, l);
        lvAttachments = PendingList(tsAttachments, "lvAttachments", 2);
        l->addWidget(lvAttachments, 1);
    }
    // Files
    tsEncryptedFile = Page(PageControl1, "tsEncryptedFile");
    {
        auto* l = new QVBoxLayout(tsEncryptedFile);
        addBar(tsEncryptedFile, l);
        lvEncFiles = PendingList(tsEncryptedFile, "lvEncFiles", 2);
        l->addWidget(lvEncFiles, 1);
    }
    // Versions
    tsVersions = Page(PageControl1, "tsVersions");
    {
        auto* l = new QVBoxLayout(tsVersions);
        auto* top = new QHBoxLayout;
        imgVersion = Make<QLabel>(tsVersions, "imgVersion");
        imgVersion->setFixedSize(32, 32);
        lblVersion = Make<QLabel>(tsVersions, "lblVersion");
        top->addWidget(imgVersion);
        top->addWidget(lblVersion, 1);
        l->addLayout(top);
        cbKeepHistory = Make<QComboBox>(tsVersions, "cbKeepHistory");
        // Texts by the language data; the index is the stored setting.
        cbKeepHistory->addItems({QString(), QString(), QString()});
        l->addWidget(cbKeepHistory);
        addBar(tsVersions, l);
        lvHistory = PendingList(tsVersions, "lvHistory", 2);
        l->addWidget(lvHistory, 1);
    }
    // Conditional access
    tsConditional = Page(PageControl1, "tsConditional");
    BuildConditionalPage();
    // Security
    tsSecurity = Page(PageControl1, "tsSecurity");
    BuildSecurityPage();
    // Seven pages took a bar, so this makes ToolBar8 to ToolBar10. SizeToolBars goes through the
    // whole array without a null test and needs them all.
    while (bar < 10) {
        // Bars that no page holds: every one of the ten exists, these stay hidden.
        ToolBars[bar] = Make<QToolBar>(this, "ToolBar");
        ToolBars[bar]->setObjectName(QStringLiteral("ToolBar%1").arg(bar + 1));
        ToolBars[bar]->hide();
        ++bar;
    }
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    // Preferred browsers: the default first with the icon of the desktop's default browser, then
    // every installed one with the theme icon named after its program.
    cbBrowser1->addItem(siLang.Tx(QStringLiteral("txtDefaultBrowser")));
    QStringList browsers;
    GetInstalledBrowsers(browsers);
    for (const QString& line : browsers) {
        // A line reads name=path and is cut at the first equals sign: "Web=/usr/bin/web" gives the
        // name "Web" and the theme icon "web". A line without the sign is all name.
        const int eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        const QString path = eq < 0 ? QString() : line.mid(eq + 1);
        const QIcon icon = QIcon::fromTheme(QFileInfo(path).baseName());
        if (name == QLatin1String("<System Default>"))
            cbBrowser1->setItemIcon(0, icon);
        // The stored name stays the item's data; the fixed entries show in the active language.
        cbBrowser1->addItem(icon, BrowserDisplayName(name), name);
    }
    BuildListPages();
    BuildTanVersionPages();
}

void TfrmNewModPasswd::UpdateTexts()
{
    UpdateWindowTitle();
    UpdateVKbdLabel();
    // Only a tip that is already there is translated; an icon without one stays without.
    if (imgEntryIcon && !imgEntryIcon->toolTip().isEmpty())
        imgEntryIcon->setToolTip(siLang.Tx(QStringLiteral("txtChangeIcon")));
    if (auto* meter = findChild<TPasswordStrengthMeter*>())
        meter->TimerPasswordStrengthTimer();
    // Item 0 is the default browser and carries no data, so its text is set on its own. The others
    // are named again from the stored name they carry.
    if (cbBrowser1->count() > 0)
        cbBrowser1->setItemText(0, siLang.Tx(QStringLiteral("txtDefaultBrowser")));
    for (int i = 1; i < cbBrowser1->count(); ++i)
        cbBrowser1->setItemText(i, BrowserDisplayName(cbBrowser1->itemData(i).toString()));
    // The rows of the General page: captions and the tool tips of their buttons.
    FWidestCaption = 50;
    // Labels without a CaptionId are not row captions and are skipped. The widest caption is
    // measured anew from a floor of 50, so the column can also shrink when the new language has
    // shorter texts.
    for (QLabel* label : findChildren<QLabel*>()) {
        const QString id = label->property("CaptionId").toString();
        if (id.isEmpty())
            continue;
        // The CaptionField property marks captions that come from a field's name. Those are looked
        // up through dmStorage if it exists, and the others among the form's own texts.
        QString caption = label->property("CaptionField").toBool()
                              ? (dmStorage ? dmStorage->TranslateOrDefault(id) : DataModuleText(id))
                              : siLang.Tx(id);
        if (!caption.contains(QLatin1Char(':')))
            caption += siLang.Tx(QStringLiteral("txtRowColon"));
        // The full text is kept as a property because SetCaptionWidth may shorten the visible one.
        // Each later width starts from the full text again.
        label->setProperty("Caption", caption);
        label->setText(caption);
        FWidestCaption = qMax(FWidestCaption, label->fontMetrics().horizontalAdvance(caption));
    }
    for (QToolButton* b : findChildren<QToolButton*>()) {
        const QString key = b->property("Hint").toString();
        if (key.isEmpty())
            continue;
        const QString hint = RowHint(key);
        if (key == QLatin1String("Extend"))
            b->setText(hint);
        b->setToolTip(hint);
    }
    // The column is the widest caption plus 24, held between 100 and 400; all but the measured
    // text grow with the scale. At scale 1.0 a caption of 150 gives 174, one of 50 gives 100 and
    // one of 500 gives 400.
    if (lbGeneral->widget()->findChild<QLabel*>())
        SetCaptionWidth(
            qMin(qRound(400 * FScale), qMax(qRound(100 * FScale), qRound(24 * FScale) + FWidestCaption)));
    UpdateInformationTextCounter();
    UpdateListTexts();
    if (PageControl1->isTabVisible(PageControl1->indexOf(tsVersions)) && FTempItem)
        UpdateVersionLabel();
}

void TfrmNewModPasswd::UpdateWindowTitle()
{
    // Without a caption id there is nothing to translate, and the window keeps the title it has.
    if (FCaptionId.isEmpty())
        return;
    QString caption = siLang.Tx(FCaptionId);
    // The argument goes where the text has its %1, or else at the end: "Edit %1" and "Edit " both
    // give "Edit Mail" for the argument "Mail". The read-only mark then follows and the link mark
    // goes in front.
    if (caption.contains(QLatin1String("%1")))
        caption = caption.arg(FCaptionArg);
    else
        caption += FCaptionArg;
    if (FCaptionReadOnly)
        caption += siLang.Tx(QStringLiteral("txtReadOnlyMark"));
    if (FCaptionLink)
        caption = siLang.Tx(QStringLiteral("txtLinkedEntryMark")) + caption;
    setWindowTitle(caption);
}

// ---------------------------------------------------------------------------------------------
// Page sets

void TfrmNewModPasswd::ApplyPageVisibility(const TInfo2Item* item)
{
    // LoadOtherPages and SaveOtherPages skip the pages that are hidden here, so this choice also
    // decides which of the entry's data they read and write. It has to be made before either of
    // them runs.
    auto show = [this](QWidget* page, bool visible) {
        PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
    };
    const bool beginner = Options().Mode == 1;
    const TInfoClass kind = item->InfoClass();
    if (item->IsTemplate()) {
        for (QWidget* page : {tsGeneral, tsURLs, tsFields, tsTANs, tsAttachments, tsEncryptedFile, tsVersions})
            show(page, false);
        for (QWidget* page : {tsTemplate, tsAdditional, tsConditional, tsSecurity})
            show(page, true);
    } else {
        // Only a custom entry with a template has page bits: 1 for Additional, 2 for URLs, 8 for
        // TANs, 16 for Versions and 64 for Attachments. A value of 18 (2 + 16) thus shows URLs and
        // Versions. For all other kinds bit() is false.
        const uint32_t tabs = kind == icCustom && FCustomTemplate ? FCustomTemplate->UseTabs() : 0;
        auto bit = [&](uint32_t b) { return kind == icCustom && (tabs & b); };
        auto is = [kind](std::initializer_list<TInfoClass> kinds) {
            return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
        };
        const TPolicyContainer& policy = LocalPolicy();
        // An active policy can only take the TAN page away; it does not add the page to a kind
        // that lacks it.
        const bool tansForbidden = policy.Active && !policy.ActionPolicy->TANsEnabled;
        const bool server = FCurrentFrame->CurrentFile().Location == flFRDServer;
        show(tsTemplate, false);
        show(tsGeneral, true);
        show(tsAdditional, !beginner && (is({icPassword, icCreditCard, icLicense, icECCard}) || bit(1)));
        show(tsConditional, !beginner);
        show(tsFields, !beginner && kind == icPassword);
        show(tsTANs, !beginner && (is({icPassword, icECCard}) || bit(8)) && !tansForbidden);
        show(tsEncryptedFile, kind == icEncryptedFile);
        show(tsURLs, !beginner && (is({icPassword, icCreditCard, icECCard, icPasskey}) || bit(2)));
        // In a file on the server the page appears only for an entry that already has attachments.
        show(tsAttachments, !beginner &&
                                (is({icPassword, icLicense, icIdentity, icInformation, icPasskey}) || bit(64)) &&
                                !(server && item->AttachmentsCount() == 0));
        show(tsVersions, !beginner && (is({icPassword, icCreditCard, icLicense, icIdentity, icInformation, icECCard,
                                           icRDP, icPuTTy, icTeamViewer, icCertificate}) ||
                                       bit(16)));
        show(tsSecurity, !beginner && !item->IsLink());
    }
    // Opens the first visible page in tab order, which is the template page for a template and
    // General for any other entry.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->isTabVisible(i)) {
            PageControl1->setCurrentIndex(i);
            break;
        }
}

// ---------------------------------------------------------------------------------------------
// Loading and writing back the other pages

void TfrmNewModPasswd::LoadOtherPages(TInfo2Item* item)
{
    auto shown = [this](QWidget* page) { return PageControl1->isTabVisible(PageControl1->indexOf(page)); };
    TPassFile* db = FCurrentFrame->WorkingFile();
    // Without a working file the values start masked. The buttons' Tag is 0 for shown and 1 for
    // masked.
    const bool showPass = db && db->LastShowEditPass;
    if (shown(tsFields))
        btnMaskField->setProperty("Tag", showPass ? 0 : 1);
    if (shown(tsTANs))
        btnMaskTans->setProperty("Tag", showPass ? 0 : 1);
    // A button whose Tag was never set is passed over, for example when its page is hidden for
    // this kind.
    for (QToolButton* b : {btnMaskField, btnMaskTans, btnMaskTemplates})
        if (dmStorage && b->property("Tag").isValid())
            dmStorage->UpdateEyeToolButton(b);
    if (shown(tsURLs)) {
        lbURLs->clear();
        lbURLs->addItems(item->URLs());
        lbURLs->setCurrentRow(-1);
        lbURLs->setFont(dmStorage ? dmStorage->GlobalPassFont
                                  : QFont(Options().GlobalPassFontName, Options().GlobalPassFontSize));
    }
    if (shown(tsAdditional)) {
        cbWndTitle->setEditText(item->WndTitle());
        edtParamStr->setText(item->ParamStr());
        if (db)
            db->UpdateTemplates();
        cbAutoComplete->clear();
        QStringList sequences = db ? db->Templates : QStringList();
        // The default sequence goes to the top of the list unless the file's own sequences already
        // contain it.
        const QString def = Options().DefaultSequence;
        if (!def.isEmpty() && !sequences.contains(def))
            sequences.prepend(def);
        cbAutoComplete->addItems(sequences);
        // A sequence that is not in the list is appended so that it can be selected.
        // SaveOtherPages reads the selected text and would otherwise store another one.
        if (!item->Template().isEmpty()) {
            int at = cbAutoComplete->findText(item->Template());
            if (at < 0) {
                cbAutoComplete->addItem(item->Template());
                at = cbAutoComplete->count() - 1;
            }
            cbAutoComplete->setCurrentIndex(at);
            ckbAutoComplete->setChecked(true);
        } else {
            // The first sequence is selected only as an offer. While the box is off,
            // SaveOtherPages stores an empty sequence whatever the list shows.
            ckbAutoComplete->setChecked(false);
            cbAutoComplete->setCurrentIndex(cbAutoComplete->count() ? 0 : -1);
        }
        ckbAutoCompleteClick();
        cbACM->setCurrentIndex(int(item->ACM()));
        // An empty name stands for the default browser, which is item 0. SaveOtherPages turns that
        // item back into an empty name.
        const int browser = item->CustomBrowser().isEmpty() ? 0 : cbBrowser1->findData(item->CustomBrowser());
        cbBrowser1->setCurrentIndex(browser < 0 ? 0 : browser);
        chkDoAddon->setChecked(!item->DoNotAddon());
        chkSafeMode->setChecked(item->SafeMode());
        chkMarkAsSafe->setChecked(item->MarkAsSafe());
        const TPolicyContainer& policy = LocalPolicy();
        // LoadTotp receives false in one case only: an existing entry has a secret, and an active
        // policy forbids reading TOTP secrets. A new entry, or one without a secret, has nothing
        // to withhold.
        const bool secretsForbidden = policy.Active && !policy.ActionPolicy->ReadTOTPSecrets;
        LoadTotp(FIsNewEntry || item->Secret().isEmpty() || !secretsForbidden);
    }
    if (shown(tsSecurity)) {
        // The signals are blocked while the box is set, so loading an entry does not start what a
        // click by the user would.
        const QSignalBlocker block(chkSecondEye);
        chkSecondEye->setChecked(!item->Hash().isEmpty() || item->SecondEye());
        const TPolicyContainer& policy = LocalPolicy();
        const bool allowed = item->CanSecondPass() && !(policy.Active && !policy.ActionPolicy->SecondPassEnabled);
        LoadSecondEye(allowed);
    }
    if (shown(tsVersions)) {
        // A value outside 0 to 2 is shown as 2. SaveOtherPages compares the list index with the
        // stored value, so a stored 5 is shown as 2 and written back as 2.
        const int keep = item->KeepHistory();
        cbKeepHistory->setCurrentIndex(keep >= 0 && keep <= 2 ? keep : 2);
    }
    if (shown(tsConditional)) {
        chkShowWarning->setChecked(!item->WarnMsg().isEmpty());
        if (!item->WarnMsg().isEmpty())
            LoadKeptText(memWarningMessage, item->WarnMsg(), item->WarnMsg());
        // The button's number is one higher than the stored level: 2 selects rbWarningLevel3 and 3
        // selects rbWarningLevel4. Only level 3 has a verification text to load.
        if (item->WarnLvl() == 2)
            rbWarningLevel3->setChecked(true);
        else if (item->WarnLvl() == 3) {
            rbWarningLevel4->setChecked(true);
            edtWarningVerification->setText(item->WarnVerify());
        }
        // The option applies only to a file on the server. Elsewhere the box is cleared and
        // disabled, and SaveOtherPages leaves the entry's stored value alone because it writes
        // only an enabled box.
        const bool serverHost = db && !db->FLServer.isEmpty() && FCurrentFrame->CurrentFile().Location == flFRDServer;
        chkServerRqrd->setEnabled(serverHost);
        chkServerRqrd->setChecked(serverHost && item->ServerRqrd());
        chkShowWarningClick();
    }
    LoadListPages();
    LoadTanVersionPages();
}

void TfrmNewModPasswd::SaveOtherPages(TInfo2Item* item)
{
    auto shown = [this](QWidget* page) { return PageControl1->isTabVisible(PageControl1->indexOf(page)); };
    if (shown(tsVersions) && cbKeepHistory->currentIndex() != item->KeepHistory())
        item->SetKeepHistory(cbKeepHistory->currentIndex());
    if (shown(tsAdditional)) {
        item->SetWndTitle(cbWndTitle->currentText());
        item->SetParamStr(edtParamStr->text());
        // Sequence and method are stored together. If the box is off or nothing is selected, both
        // are reset, so no method remains without a sequence.
        if (ckbAutoComplete->isChecked() && cbAutoComplete->currentIndex() >= 0) {
            item->SetTemplate(cbAutoComplete->currentText());
            item->SetACM(TAutoCompleteMethod(qMax(0, cbACM->currentIndex())));
        } else {
            item->SetTemplate(QString());
            item->SetACM(acDefault);
        }
        item->SetCustomBrowser(cbBrowser1->currentIndex() > 0 ? cbBrowser1->currentData().toString() : QString());
        item->SetDoNotAddon(!chkDoAddon->isChecked());
        item->SetSafeMode(chkSafeMode->isChecked());
        item->SetMarkAsSafe(chkMarkAsSafe->isChecked());
    }
    if (shown(tsURLs)) {
        QStringList urls;
        for (int i = 0; i < lbURLs->count(); ++i)
            urls << lbURLs->item(i)->text();
        item->SetURLs(urls);
    }
    if (shown(tsFields))
        StoreFieldRows();
    if (shown(tsConditional)) {
        // Clearing the box stores an empty message. LoadOtherPages derives the box from the
        // message, so the two cannot disagree after a reload.
        item->SetWarnMsg(chkShowWarning->isChecked() ? KeptText(memWarningMessage) : QString());
        if (chkServerRqrd->isEnabled())
            item->SetServerRqrd(chkServerRqrd->isChecked());
        if (rbWarningLevel4->isChecked()) {
            item->SetWarnLvl(3);
            item->SetWarnVerify(edtWarningVerification->text());
        } else {
            item->SetWarnLvl(rbWarningLevel3->isChecked() ? 2 : 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Window

void TfrmNewModPasswd::SetEntryHelpKeyword(const TInfo2Item* item)
{
    // The entry's kind is the index, so the words must stand in the order of the TInfoClass
    // values. A new kind needs its word at the matching place; a missing one at the end would
    // leave a null pointer there.
    static const char* const keywords[kInfoClassCount] = {
        "entry-password", "entry-credit-card", "entry-software", "entry-identity", "entry-information",
        "entry-banking", "entry-encrypted-file", "entry-document", "entry-rdp", "entry-putty", "entry-teamviewer",
        "entry-certificate", "entry-custom", "entry-passkey"};
    // A linked entry gets the same topic whatever its kind, so this test comes before the lookup.
    if (item->IsLink())
        GeneralHelpKeyword = QStringLiteral("entry-linked-entry");
    else if (int(item->InfoClass()) >= 0 && int(item->InfoClass()) < kInfoClassCount)
        GeneralHelpKeyword = QString::fromLatin1(keywords[item->InfoClass()]);
}

void TfrmNewModPasswd::PageControl1Change()
{
    static const QHash<QString, QString> keywords{
        {QStringLiteral("tsTemplate"), QStringLiteral("new-entry-type")},
        {QStringLiteral("tsURLs"), QStringLiteral("add-modify-tab-urls")},
        {QStringLiteral("tsAdditional"), QStringLiteral("add-modify-tab-additional")},
        {QStringLiteral("tsFields"), QStringLiteral("add-modify-tab-custom")},
        {QStringLiteral("tsTANs"), QStringLiteral("add-edit-tab-tan")},
        {QStringLiteral("tsAttachments"), QStringLiteral("add-edit-tab-attachments")},
        {QStringLiteral("tsEncryptedFile"), QStringLiteral("entry-encrypted-file")},
        {QStringLiteral("tsVersions"), QStringLiteral("add-modify-tab-history")},
        {QStringLiteral("tsConditional"), QStringLiteral("add-modify-tab-conditional-access")},
        {QStringLiteral("tsSecurity"), QStringLiteral("add-modify-tab-security")}};
    QWidget* page = PageControl1->currentWidget();
    if (!page)
        return;
    // General's topic depends on the entry's kind and comes from SetEntryHelpKeyword, with the
    // password topic as fallback. A page that the table does not know keeps the topic shown
    // before.
    if (page == tsGeneral)
        HelpKeyword = GeneralHelpKeyword.isEmpty() ? QStringLiteral("entry-password") : GeneralHelpKeyword;
    else
        HelpKeyword = keywords.value(page->objectName(), HelpKeyword);
}

void TfrmNewModPasswd::SetCaptionWidth(int width)
{
    // A caption longer than the width ends in an ellipsis.
    auto apply = [width](QLabel* label) {
        label->setFixedWidth(width);
        const QString full = label->property("Caption").toString();
        if (!full.isEmpty())
            label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, width));
    };
    QWidget* content = lbGeneral->widget();
    // Only the rows directly on the page and the first label directly inside each are resized.
    // Labels deeper in a row, and the whole strength row, keep their width.
    for (QFrame* row : content->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        if (row == pnlPasswordStrength)
            continue;
        else if (QLabel* label = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            apply(label);
    // The URL row may stand on the URLs page, where the loop does not reach it. If it is still on
    // General, the second call gives the same result, because the text is shortened from the full
    // caption each time.
    if (lblURL)
        apply(lblURL);
}

void TfrmNewModPasswd::SizeEditorForm()
{
    // The comments row follows the page only once the form has its size.
    lbGeneral->setProperty("Sizing", true);
    // The destructor removes the mark on every way out of this method, after resize() has been
    // called. As long as the mark is set, lbGeneralResize returns at once.
    struct TAttachAgain {
        QScrollArea* Box;
        ~TAttachAgain() { Box->setProperty("Sizing", QVariant()); }
    } attachAgain{lbGeneral};
    const QRect work = EditorWorkArea(this);
    int base = 0;
    if (PageControl1->isTabVisible(PageControl1->indexOf(tsGeneral))) {
        // The rows' minimum heights add up to the height at which General needs no scrolling.
        // Without that page half the work area is taken instead.
        for (QFrame* row : lbGeneral->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
            base += row->minimumHeight();
    } else {
        base = work.height() / 2;
    }
    base += pnlBottom->sizeHint().height() + int(120 * FScale);
    // The designed width is the bare minimum: without a stored width the form takes what its pages,
    // tab captions and bottom row ask for, so nothing opens cut or scrolled sideways.
    int storedHeight = height(), storedWidth = qMax(minimumWidth(), FittingWidth());
    // Each kind has its own stored size, under the letters h and w with the kind's number: kind 3
    // reads h3 and w3. The values worked out above serve as defaults when nothing is stored.
    if (TFLIniFile* ini = OptionsIniFile()) {
        const int kind = int((FItem ? FItem : FTempItem)->InfoClass());
        storedHeight = ini->ReadInteger(QStringLiteral("PropsDlg"), QStringLiteral("h%1").arg(kind), height());
        storedWidth = ini->ReadInteger(QStringLiteral("PropsDlg"), QStringLiteral("w%1").arg(kind), storedWidth);
    }
    // The larger of the needed and the stored height counts, up to 80 percent of the work area.
    // With 700 needed, 500 stored and a work area of 800, the form gets 640.
    const int h = qMin(qMax(base, storedHeight), qRound(work.height() * 0.8));
    const int w = qMin(storedWidth, qRound(work.width() * 0.8));
    // The minimum size is applied last, so on a very small screen it wins over the 80 percent
    // limit.
    resize(qMax(w, minimumWidth()), qMax(h, minimumHeight()));
}

int TfrmNewModPasswd::FittingWidth() const
{
    const int frame = 2 * (PageControl1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, PageControl1) + 2);
    int pages = 0;
    for (int i = 0; i < PageControl1->count(); ++i) {
        if (!PageControl1->isTabVisible(i))
            continue;
        QWidget* page = PageControl1->widget(i);
        int width = page->sizeHint().width();
        // A scroll box asks for a bounded size; its content's own width plus the vertical bar counts.
        for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
            if (!area->widget() || !area->widgetResizable())
                continue;
            const int content = area->widget()->sizeHint().width() + 2 * area->frameWidth() +
                                area->verticalScrollBar()->sizeHint().width();
            // Replaces the scroll box's share of the page's hint with its content's width. A page
            // hint of 300, a box hint of 200 and a content width of 350 give 300 + 350 - 200 =
            // 450.
            width = qMax(width, page->sizeHint().width() + content - area->sizeHint().width());
        }
        pages = qMax(pages, width);
    }
    // The tab bar's own hint may still count the tabs hidden for this kind.
    QTabBar* bar = PageControl1->tabBar();
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    int tabs = 0;
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->isTabVisible(i))
            tabs += bar->fontMetrics().size(Qt::TextShowMnemonic, PageControl1->tabText(i)).width() + space + 8;
    const QMargins outer = layout() ? layout()->contentsMargins() : QMargins();
    // The widest part decides. The bottom row gets no frame added because it stands outside the
    // tab control.
    const int inner = std::max({pages + frame, tabs + frame, pnlBottom->sizeHint().width()});
    return inner + outer.left() + outer.right();
}

void TfrmNewModPasswd::SizeToolBars()
{
    // Whole-number division gives 2 at 96 dpi and 3 at 144 dpi. With a font height of 16 at 96 dpi
    // the side is 18 and the icon size 20 x 18.
    const int extra = 2 * logicalDpiX() / 96;
    for (QToolBar* bar : ToolBars) {
        const int side = bar->fontMetrics().height() + extra;
        bar->setIconSize(QSize(side + extra, side));
    }
}

void TfrmNewModPasswd::SetReadOnlyMode()
{
    // The controls are found by type at the moment of the call, so the rows must have been built
    // before. A control added later would stay editable.
    FReadOnly = true;
    // The search goes through all levels and also finds the line edits inside other controls, such
    // as editable lists.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setReadOnly(true);
    for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>())
        e->setReadOnly(true);
    for (QTextEdit* e : findChildren<QTextEdit*>())
        e->setReadOnly(true);
    for (TPasswordEditXP* e : findChildren<TPasswordEditXP*>())
        e->SetReadOnly(true);
    for (QComboBox* c : findChildren<QComboBox*>())
        c->setEnabled(false);
    // Disabling the picker disables its date edit and check box too, since both are its children.
    for (TDatePicker* d : findChildren<TDatePicker*>())
        d->setEnabled(false);
    for (QCheckBox* c : findChildren<QCheckBox*>())
        c->setEnabled(false);
    for (QRadioButton* r : findChildren<QRadioButton*>())
        r->setEnabled(false);
    for (QListWidget* l : findChildren<QListWidget*>())
        l->setEnabled(false);
    // Push buttons (split buttons and menu buttons too) live only on the bottom panel; tool
    // buttons follow their actions and the rows' small buttons their handlers.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(b->parentWidget() == pnlBottom);
    // A menu button without a default action has no action that could disable it, so it is
    // switched off here.
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->menu() && !b->defaultAction())
            b->setEnabled(false);
    if (imgEntryIcon)
        imgEntryIcon->setEnabled(false);
    if (acParamStrRightButton)
        acParamStrRightButton->setEnabled(false);
    UpdateActions();
}

bool TfrmNewModPasswd::IsDatePickerChecked(const TDatePicker* picker)
{
    // A missing picker counts as unchecked, so SaveKindRows can ask without testing the pointer
    // first.
    return picker && picker->Checked();
}

void TfrmNewModPasswd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    lbGeneralResize();
}

void TfrmNewModPasswd::lbGeneralResize()
{
    // Nothing is done for a kind without a comments row, while General is hidden, or while
    // SizeEditorForm is still working out the size.
    if (!memComments || !PageControl1->isTabVisible(PageControl1->indexOf(tsGeneral)) ||
        lbGeneral->property("Sizing").toBool())
        return;
    QWidget* commentsRow = memComments->parentWidget();
    auto* layout = qobject_cast<QVBoxLayout*>(lbGeneral->widget()->layout());
    if (!layout || !commentsRow || layout->indexOf(commentsRow) < 0)
        return;
    // The comments row is the last one, right above the closing stretch.
    if (layout->indexOf(commentsRow) != layout->count() - 2) {
        layout->removeWidget(commentsRow);
        // After the removal count() is one lower. Of 8 items 7 are left, so the row goes to index
        // 6 and pushes the stretch to 7, the order that the test above asks for.
        layout->insertWidget(layout->count() - 1, commentsRow);
    }
    int others = 0;
    for (QFrame* row : lbGeneral->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        if (row != commentsRow && row->isVisibleTo(lbGeneral->widget()))
            others += row->minimumHeight();
    // The comments get what the other visible rows leave of the page, less a small margin, but at
    // least 120. With a page height of 700, other rows of 400 and scale 1.0 that is 280.
    const int height = qMax(120, lbGeneral->viewport()->height() - others - int(20 * FScale));
    // Minimum and maximum are set to the same value, which also replaces the fixed height that a
    // licence entry's comments row got when it was built.
    commentsRow->setMinimumHeight(height);
    commentsRow->setMaximumHeight(height);
    // The strength bar follows the page's width.
    if (auto* meter = findChild<TPasswordStrengthMeter*>())
        meter->TimerPasswordStrengthTimer();
}
