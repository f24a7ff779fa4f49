/*
 * Runs a password generator dialog with three tabs: characters collected while the mouse moves
 * over an animated matrix, characters built from weighted classes or a template, and a passphrase
 * of words. The constructor builds the tabs, then an entry routine presets them and runs the
 * dialog; in the client build the presets come from the options, the entry and the database
 * policy. A change in either password edit refreshes its quality label and calls UpdateControls,
 * which decides from the visible tab whether OK is enabled. After OK the entry routine calls
 * CloseWithOK, which returns the visible tab's text and, in the client build, stores the settings.
 * The FileTools build shows the first tab alone and works without a database.
 */
#include "tools/flRandomPass.h"

#include "model/flEstimateQuality.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flRandom.h"
#include "platform/flWait.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesClipboard.h"
#include "tools/flGeneratorHost.h"
#include "tools/gsMatrixWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption)
{
    return Named(new QCheckBox(caption, parent), name);
}

// A new tab of the page control, laid out top to bottom.
QVBoxLayout* AddTab(QTabWidget* tabs, QWidget*& page, const char* name)
{
    // The page goes back through the reference, so the caller can use it at once as the parent of
    // its controls. The caption is still empty here.
    page = Named(new QWidget, name);
    tabs->addTab(page, QString());
    return new QVBoxLayout(page);
}

QSpinBox* Spin(QWidget* parent, const char* name, int low, int high, int value)
{
    auto* s = Named(new QSpinBox(parent), name);
    // The range is set before the value: a new QSpinBox allows 0 to 99 and would clamp a larger
    // start value.
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// Appends one character to the protected edit without leaving a copy behind.
void AppendChar(TPasswordEditXP* edit, QChar ch)
{
    QString text = edit->Text();
    text.append(ch);
    edit->SetText(text);
    fl::SecureClear(text);
}

// Shows the estimated quality of the edit's password in the label (nothing for an empty one);
// the score for a quality bar.
int ShowQuality(const TPasswordEditXP* edit, QLabel* label)
{
    QString text = edit->Text();
    // An empty text skips the estimate, so the score stays 0 and the label is cleared.
    int score = 0;
    label->setText(text.isEmpty() ? QString() : TdmStorage::EstimatePasswordString(text, score));
    fl::SecureClear(text);
    return score;
}

} // namespace

// One text for the whole process: it starts as the default characters, outlives each dialog, and
// is replaced in CloseWithOK when the advanced tab is accepted with template entry 0.
QString& TfrmRandPass::AdvancedExclusionText()
{
    static QString text = kDefaultExcludeChars;
    return text;
}

TfrmRandPass::TfrmRandPass(QWidget* parent, TRandPassBuild build) : QDialog(parent), FBuild(build)
{
    setObjectName(QStringLiteral("frmRandPass"));
    auto* layout = new QVBoxLayout(this);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    layout->addWidget(PageControl1);
    // The order of these three calls sets the tab indexes. rpStandard, rpAdvanced, rpPassphrase
    // and the keyword table in PageControl1Change rely on it.
    CreateStandardPage();
    CreateAdvancedPage();
    CreatePassphrasePage();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = Named(new QPushButton(this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel");
    buttons->addWidget(btnOK);
    buttons->addSpacing(8);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnOK->isEnabled()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate
    const bool tools = FBuild == TRandPassBuild::FileTools;
    // Needs pnlGenerator and its layout, so it comes after CreateStandardPage. The event filter
    // installed below passes mouse moves over the matrix to MatrixMouseMove.
    MatrixGenerator = new TMatrixBox(pnlGenerator, tools ? TMatrixBuild::FileTools : TMatrixBuild::Client);
    pnlGenerator->layout()->addWidget(MatrixGenerator);
    pnlGenerator->setMinimumSize(MatrixGenerator->sizeHint());
    MatrixGenerator->installEventFilter(this);
    FRounds = 10;
    if (tools) {
        PageControl1->setTabVisible(rpAdvanced, false);
        PageControl1->setTabVisible(rpPassphrase, false);
        PageControl1->setCurrentIndex(rpStandard);
        // Widens the range of 1 to 256 set in CreateStandardPage. ExecuteFileToolsRandPass caps
        // its start length at the same 1024.
        MaxCharEd->setRange(1, 1024);
        chkSP->hide();
        lblSPWarning->hide();
        edtExcludeBad->hide();
        // Ticking a box in code does not run CheckBoxClick; the matrix gets this selection when
        // FormShowSteps calls it at the first show.
        for (QCheckBox* c : {chkLowercase, chkUpperCase, chkBoxNumbers, chkSpecialChr, chkExcludeBad}) c->setChecked(true);
    } else {
        PageControl1->setCurrentIndex(rpAdvanced);
        MatrixRandom::ReseedFromClock();
        TPassFile* db = Database();
        const bool plain = db && db->LastShowEditPass;
        // Character 0 shows the text as it is. Without an open database plain is false, so both
        // edits start masked.
        for (TPasswordEditXP* edit : {edtPassword, edtPassword2}) edit->SetPasswordCharXP(plain ? QChar(0) : QLatin1Char('*'));
        // Languages 1 and 2 select the entry of the same index; any other value, such as 5, falls
        // back to entry 0.
        cbLanguage->setCurrentIndex(Options().Language == 1 ? 1 : Options().Language == 2 ? 2 : 0);
    }
    // Connected after the starting tab is chosen, so that choice does not run PageControl1Change
    // yet; FormShowSteps calls it at the first show.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

// Sets the captions that depend on the state of the dialog. Besides a language change, it has to
// run again after CopyMode is set, because the property is read here.
void TfrmRandPass::UpdateTexts()
{
    if (FBuild == TRandPassBuild::FileTools) chkExcludeBad->setText(siLang.Tx(QStringLiteral("txtExcludeSimilar")));
    // A masked edit gets IDS_9 and a visible one IDS_10. ToggleShown uses the same pair, so both
    // places must change together.
    for (auto [edit, button] : {std::pair{edtPassword, sbtnShowText}, std::pair{edtPassword2, sbtnShowText2}})
        button->setText(RandPassText(edit->PasswordCharXP() != QChar(0) ? QStringLiteral("IDS_9") : QStringLiteral("IDS_10")));
    if (property("CopyMode").toBool()) {
        btnOK->setText(RandPassText(QStringLiteral("IDS_COPY")));
        // The caption has just been replaced, so the width is taken from the new text, with 40
        // pixels added for the button's borders.
        btnOK->setMinimumWidth(btnOK->fontMetrics().horizontalAdvance(btnOK->text()) + 40);
    }
    // The three built-in templates lead the list.
    for (int i = 0; i < 3 && i < cbTemplate->count(); ++i)
        cbTemplate->setItemText(i, RandPassText(QStringLiteral("IDS_%1").arg(18 + i)));
    // Runs the estimate again so that a quality text already on show is rebuilt after a language
    // change. An empty edit has none.
    if (!edtPassword->Text().isEmpty()) edtPasswordChange();
    if (!edtPassword2->Text().isEmpty()) edtPassword2Change();
}

// This body runs before Qt deletes the child widgets, so the matrix and both edits still exist and
// can be stopped and cleared.
TfrmRandPass::~TfrmRandPass()
{
    if (MatrixGenerator) MatrixGenerator->Stop();
    fl::SecureClear(FPassword);
    edtPassword->SecureClear();
    edtPassword2->SecureClear();
}

// Null in the FileTools build, and possibly in the client too, so callers test the result before
// using it.
TPassFile* TfrmRandPass::Database() const
{
    return FBuild == TRandPassBuild::Client ? GeneratorHost().ActiveDatabase() : nullptr;
}

bool TfrmRandPass::DatabaseModifiable() const
{
    TPassFile* db = Database();
    return db && db->CanModify;
}

void TfrmRandPass::CreateStandardPage()
{
    auto* v = AddTab(PageControl1, tsStandard, "tsStandard");
    pnlGenerator = Named(new QWidget(tsStandard), "pnlGenerator");
    auto* pl = new QVBoxLayout(pnlGenerator);
    pl->setContentsMargins(0, 0, 0, 0);
    v->addWidget(pnlGenerator, 1);

    auto* classes = new QHBoxLayout;
    chkLowercase = Check(tsStandard, "chkLowercase", QString());
    chkUpperCase = Check(tsStandard, "chkUpperCase", QString());
    chkBoxNumbers = Check(tsStandard, "chkBoxNumbers", QString());
    chkSpecialChr = Check(tsStandard, "chkSpecialChr", QString());
    for (QCheckBox* c : {chkLowercase, chkUpperCase, chkBoxNumbers, chkSpecialChr}) {
        classes->addWidget(c);
        // QCheckBox emits clicked for user actions but not for setChecked. ApplyOptions and
        // chkSPClick can therefore set several boxes and then call CheckBoxClick once.
        connect(c, &QCheckBox::clicked, this, [this] { CheckBoxClick(); });
    }
    classes->addStretch();
    auto* lenLabel = Named(new QLabel(tsStandard), "lblLength");
    MaxCharEd = Spin(tsStandard, "MaxCharEd", 1, 256, 24);
    lenLabel->setBuddy(MaxCharEd);
    classes->addWidget(lenLabel);
    classes->addWidget(MaxCharEd);
    v->addLayout(classes);
    // Unlike clicked, valueChanged also fires for changes made in code, which is why chkSPClick
    // blocks the signals of this box.
    connect(MaxCharEd, &QSpinBox::valueChanged, this, [this] { MaxCharEdChange(); });

    auto* excl = new QHBoxLayout;
    chkExcludeBad = Check(tsStandard, "chkExcludeBad", QString());
    edtExcludeBad = Named(new QLineEdit(kDefaultExcludeChars, tsStandard), "edtExcludeBad");
    chkSP = Check(tsStandard, "chkSP", QString());
    excl->addWidget(chkExcludeBad);
    excl->addWidget(edtExcludeBad, 1);
    excl->addWidget(chkSP);
    v->addLayout(excl);
    connect(chkExcludeBad, &QCheckBox::clicked, this, [this] { CheckBoxClick(); });
    // textEdited ignores setText, so chkSPClick can fill this field without running CheckBoxClick,
    // which would throw away the collected password.
    connect(edtExcludeBad, &QLineEdit::textEdited, this, [this] { CheckBoxClick(); });
    connect(chkSP, &QCheckBox::clicked, this, [this] { chkSPClick(); });
    lblSPWarning = Named(new QLabel(tsStandard), "lblSPWarning");
    lblSPWarning->setVisible(false);
    v->addWidget(lblSPWarning);

    auto* pw = new QHBoxLayout;
    pw->addWidget(Named(new QLabel(tsStandard), "lblPassword"));
    edtPassword = Named(new TPasswordEditXP(tsStandard), "edtPassword");
    // Typing is not possible here; the characters arrive one at a time through AppendChar as the
    // mouse moves over the matrix.
    edtPassword->SetReadOnly(true);
    sbtnShowText = Named(new QToolButton(tsStandard), "sbtnShowText");
    btnCopyToClipboard = Named(new QPushButton(tsStandard), "btnCopyToClipboard");
    btnClear = Named(new QPushButton(tsStandard), "btnClear");
    pw->addWidget(edtPassword, 1);
    pw->addWidget(sbtnShowText);
    pw->addWidget(btnCopyToClipboard);
    pw->addWidget(btnClear);
    v->addLayout(pw);
    lblPQual = Named(new QLabel(tsStandard), "lblPQual");
    v->addWidget(lblPQual);
    connect(edtPassword, &TPasswordEditXP::textChanged, this, [this] { edtPasswordChange(); });
    connect(sbtnShowText, &QToolButton::clicked, this, [this] { sbtnShowTextClick(); });
    connect(btnCopyToClipboard, &QPushButton::clicked, this, [this] { btnCopyToClipboardClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
}

void TfrmRandPass::CreateAdvancedPage()
{
    auto* v = AddTab(PageControl1, tsAdvanced, "tsAdvanced");

    auto* top = new QHBoxLayout;
    auto* tl = Named(new QLabel(tsAdvanced), "lblTemplate");
    cbTemplate = Named(new QComboBox(tsAdvanced), "cbTemplate");
    tl->setBuddy(cbTemplate);
    btnSaveTemplate = Named(new QPushButton(tsAdvanced), "btnSaveTemplate");
    btnDeleteTemplate = Named(new QPushButton(tsAdvanced), "btnDeleteTemplate");
    top->addWidget(tl);
    top->addWidget(cbTemplate, 1);
    top->addWidget(btnSaveTemplate);
    top->addWidget(btnDeleteTemplate);
    v->addLayout(top);
    // activated is emitted for the user's choice even when the same entry is picked again, so a
    // template can be applied a second time.
    connect(cbTemplate, &QComboBox::activated, this, [this] { cbTemplateChange(); });
    connect(btnSaveTemplate, &QPushButton::clicked, this, [this] { btnSaveTemplateClick(); });
    connect(btnDeleteTemplate, &QPushButton::clicked, this, [this] { btnDeleteTemplateClick(); });

    rbUseOnly = Named(new QRadioButton(tsAdvanced), "rbUseOnly");
    edtUseOnly = Named(new QLineEdit(tsAdvanced), "edtUseOnly");
    rbUseWeight = Named(new QRadioButton(tsAdvanced), "rbUseWeight");
    rbUseWeight->setChecked(true);
    auto* only = new QHBoxLayout;
    only->addWidget(rbUseOnly);
    only->addWidget(edtUseOnly, 1);
    v->addLayout(only);
    v->addWidget(rbUseWeight);
    connect(rbUseOnly, &QRadioButton::clicked, this, [this] { rbUseClick(); });
    connect(rbUseWeight, &QRadioButton::clicked, this, [this] { rbUseClick(); });

    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 0, 0);
    const char* checks[] = {"chkLower", "chkUpper", "chkNumbers", "chkSpecial", "chkAdditional"};
    const char* weights[] = {"trLower", "trUpper", "trNumbers", "trSpecial", "trAdditional"};
    // The position ties everything together: 0 lower, 1 upper, 2 numbers, 3 special, 4 additional.
    // The two name arrays, the grid rows and the named members assigned below must keep this
    // order, and edtAdditional is placed in row 4 to sit beside its check box.
    for (int i = 0; i < kGenClassCount; ++i) {
        FWeightChecks[size_t(i)] = Check(tsAdvanced, checks[i], QString());
        FWeights[size_t(i)] = Spin(tsAdvanced, weights[i], 1, 100, 20);
        grid->addWidget(FWeightChecks[size_t(i)], i, 0);
        grid->addWidget(FWeights[size_t(i)], i, 1);
        connect(FWeightChecks[size_t(i)], &QCheckBox::clicked, this, [this] { chkSymbolsClick(); });
        QSpinBox* box = FWeights[size_t(i)];
        // The handler receives the box that changed, so one slot can serve every weight.
        connect(box, &QSpinBox::valueChanged, this, [this, box] { trCaseChange(box); });
    }
    chkLower = FWeightChecks[0], chkUpper = FWeightChecks[1], chkNumbers = FWeightChecks[2];
    chkSpecial = FWeightChecks[3], chkAdditional = FWeightChecks[4];
    trLower = FWeights[0], trUpper = FWeights[1], trNumbers = FWeights[2], trSpecial = FWeights[3];
    trAdditional = FWeights[4];
    edtAdditional = Named(new QLineEdit(kDefaultAdditionalChars, tsAdvanced), "edtAdditional");
    grid->addWidget(edtAdditional, 4, 2);
    grid->setColumnStretch(2, 1);
    v->addLayout(grid);
    chkForceAll = Check(tsAdvanced, "chkForceAll", QString());
    v->addWidget(chkForceAll);

    auto* len = new QHBoxLayout;
    auto* ll = Named(new QLabel(tsAdvanced), "lblLength2");
    seMaxLength2 = Spin(tsAdvanced, "seMaxLength2", 1, 256, 20);
    ll->setBuddy(seMaxLength2);
    len->addWidget(ll);
    len->addWidget(seMaxLength2);
    len->addStretch();
    v->addLayout(len);
    auto* ex = new QHBoxLayout;
    chkExclude2 = Check(tsAdvanced, "chkExclude2", QString());
    edtExcludeBad2 = Named(new QLineEdit(tsAdvanced), "edtExcludeBad2");
    ex->addWidget(chkExclude2);
    ex->addWidget(edtExcludeBad2, 1);
    v->addLayout(ex);
    chkNoConsequtive = Check(tsAdvanced, "chkNoConsequtive", QString());
    chkCheckDictionary = Check(tsAdvanced, "chkCheckDictionary", QString());
    v->addWidget(chkNoConsequtive);
    v->addWidget(chkCheckDictionary);

    auto* gen = new QHBoxLayout;
    btnGenerate = Named(new QToolButton(tsAdvanced), "btnGenerate");
    // A click on the button itself generates a password, while its arrow opens the menu of round
    // counts.
    btnGenerate->setPopupMode(QToolButton::MenuButtonPopup);
    btnGenerate->setToolButtonStyle(Qt::ToolButtonTextOnly);
    popRounds = Named(new QMenu(btnGenerate), "popRounds");
    // The number goes into the object name, the action's data and the click handler, so a new
    // count needs no more than an entry in this list.
    for (int tag : {1, 5, 10, 20, 50, 100}) {
        QAction* a = popRounds->addAction(QString());
        a->setObjectName(QStringLiteral("miRounds%1").arg(tag));
        a->setCheckable(true);
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { RoundsClick(tag); });
    }
    connect(popRounds, &QMenu::aboutToShow, this, [this] { popRoundsPopup(); });
    btnGenerate->setMenu(popRounds);
    connect(btnGenerate, &QToolButton::clicked, this, [this] { btnGenerateClick(); });
    edtPassword2 = Named(new TPasswordEditXP(tsAdvanced), "edtPassword2");
    edtPassword2->SetReadOnly(true);
    sbtnShowText2 = Named(new QToolButton(tsAdvanced), "sbtnShowText2");
    btnCopyToClipboard2 = Named(new QPushButton(tsAdvanced), "btnCopyToClipboard2");
    gen->addWidget(btnGenerate);
    gen->addWidget(edtPassword2, 1);
    gen->addWidget(sbtnShowText2);
    gen->addWidget(btnCopyToClipboard2);
    v->addLayout(gen);
    auto* q = new QHBoxLayout;
    lblPQual2 = Named(new QLabel(tsAdvanced), "lblPQual2");
    Image5 = Named(new QLabel(tsAdvanced), "Image5");
    Image5->setFixedSize(120, 12);
    q->addWidget(Image5);
    q->addWidget(lblPQual2, 1);
    v->addLayout(q);
    connect(edtPassword2, &TPasswordEditXP::textChanged, this, [this] { edtPassword2Change(); });
    connect(sbtnShowText2, &QToolButton::clicked, this, [this] { sbtnShowText2Click(); });
    connect(btnCopyToClipboard2, &QPushButton::clicked, this, [this] { btnCopyToClipboard2Click(); });
}

void TfrmRandPass::CreatePassphrasePage()
{
    auto* v = AddTab(PageControl1, tsPassphrase, "tsPassphrase");
    auto* g = new QGridLayout;
    seWords = Spin(tsPassphrase, "seWords", 3, 32, 5);
    edtWordSep = Named(new QLineEdit(QStringLiteral("-"), tsPassphrase), "edtWordSep");
    // At most one character. The field can also be emptied, and CloseWithOK then stores an empty
    // separator.
    edtWordSep->setMaxLength(1);
    edtWordSep->setMaximumWidth(40);
    cbLanguage = Named(new QComboBox(tsPassphrase), "cbLanguage");
    // Three entries, matching the indexes 0 to 2 that the constructor selects from the program
    // language; their texts are empty at this point.
    cbLanguage->addItems({QString(), QString(), QString()});
    chkCapitalize = Check(tsPassphrase, "chkCapitalize", QString());
    // The row moves on after the second addWidget of each pass, so a label and its field share a
    // row. After three pairs it is 3, the row of chkCapitalize.
    int row = 0;
    for (auto [name, w] : {std::pair{"lblWords", static_cast<QWidget*>(seWords)},
                           std::pair{"lblWordSep", static_cast<QWidget*>(edtWordSep)},
                           std::pair{"lblLanguage", static_cast<QWidget*>(cbLanguage)}}) {
        auto* l = Named(new QLabel(tsPassphrase), name);
        l->setBuddy(w);
        g->addWidget(l, row, 0);
        g->addWidget(w, row++, 1, Qt::AlignLeft);
    }
    g->addWidget(chkCapitalize, row, 1);
    g->setColumnStretch(2, 1);
    v->addLayout(g);
    memPassphrase = Named(new QPlainTextEdit(tsPassphrase), "memPassphrase");
    v->addWidget(memPassphrase, 1);
    auto* b = new QHBoxLayout;
    btnGenPhrase = Named(new QPushButton(tsPassphrase), "btnGenPhrase");
    btnClearPhrase = Named(new QPushButton(tsPassphrase), "btnClearPhrase");
    btnCopyPhrase = Named(new QPushButton(tsPassphrase), "btnCopyPhrase");
    b->addWidget(btnGenPhrase);
    b->addStretch();
    b->addWidget(btnClearPhrase);
    b->addWidget(btnCopyPhrase);
    v->addLayout(b);
    connect(btnGenPhrase, &QPushButton::clicked, this, [this] { btnGenPhraseClick(); });
    connect(btnClearPhrase, &QPushButton::clicked, this, [this] { btnClearPhraseClick(); });
    connect(btnCopyPhrase, &QPushButton::clicked, this, [this] { btnCopyPhraseClick(); });
    // The memo is not read-only, so typed changes arrive here as well as generated ones, and
    // CloseWithOK returns whatever text stands in it.
    connect(memPassphrase, &QPlainTextEdit::textChanged, this, [this] { memPassphraseChange(); });
}

// ---- showing --------------------------------------------------------------------------------

void TfrmRandPass::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can get further show events, for example after being hidden. Running the steps
    // again would clear the collected password through CheckBoxClick.
    if (FShown) return;
    // Set before the steps because they process events, which could deliver another show event in
    // the middle of them.
    FShown = true;
    FormShowSteps();
}

void TfrmRandPass::FormShowSteps()
{
    PageControl1Change();
    CheckBoxClick();
    if (FBuild == TRandPassBuild::Client) rbUseClick();
    lblPQual->clear();
    lblPQual2->clear();
    // Runs after the labels are cleared: a password already in edtPassword2 gets its quality text
    // back, and an empty edit gets a bar drawn for score 0.
    edtPassword2Change();
    if (FBuild == TRandPassBuild::Client) MatrixGenerator->Start();
    // Lets pending events such as layout and resizing finish before width() and height() are used
    // for the position.
    QCoreApplication::processEvents();
    // Centred over the owner window (the parent, else the window that was active), raised.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The property is set by ExecuteRandPass and matters when the dialog has no parent. With
    // neither, the dialog is centred on the available screen area.
    if (!owner) owner = property("OwnerWindow").value<QWidget*>();
    QRect area = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid()) {
        // An owner at left 100 with width 800 and a dialog of width 600 give 100 + 200 / 2 = 200.
        // A dialog wider than its owner can give a negative result, which becomes 0.
        const QPoint topLeft(std::max(0, area.left() + (area.width() - width()) / 2),
                             std::max(0, area.top() + (area.height() - height()) / 2));
        move(topLeft);
    }
    raise();
    activateWindow();
}

bool TfrmRandPass::eventFilter(QObject* watched, QEvent* event)
{
    // The position is relative to the matrix. The move is only observed here and still goes to the
    // base class afterwards.
    if (watched == MatrixGenerator && event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        MatrixMouseMove(p.x(), p.y());
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmRandPass::PageControl1Change()
{
    static const char* keywords[] = {"password-generator-standard", "advanced-password-generator",
                                     "password-generator-passphrase"};
    const int page = PageControl1->currentIndex();
    // The index is -1 when the control has no current tab, so it is checked before the table is
    // read.
    if (page >= 0 && page < 3) setProperty("HelpKeyword", QString::fromLatin1(keywords[page]));
    // The state of OK depends on the visible tab, so it has to be worked out again after every
    // switch.
    UpdateControls();
}

// ---- standard page --------------------------------------------------------------------------

void TfrmRandPass::ApplyOptions()
{
    const TOptionValues& o = Options();
    // Mode 1 hides the advanced tab and starts on the standard one. Otherwise the tab stored by
    // CloseWithOK is opened, and a value outside the three tabs, such as 7, opens the advanced
    // one.
    if (o.Mode == 1) {
        PageControl1->setTabVisible(rpAdvanced, false);
        PageControl1->setCurrentIndex(rpStandard);
    } else {
        PageControl1->setTabVisible(rpAdvanced, true);
        const int tab = o.PwdGeneratorTab;
        PageControl1->setCurrentIndex(tab >= rpStandard && tab <= rpPassphrase ? tab : rpAdvanced);
    }
    TPassFile* db = Database();
    chkSP->setEnabled(db != nullptr);
    chkSP->setChecked(db && db->PolicyForce);
    // setChecked does not emit clicked, so the slot is called by hand. It uses the length of
    // FPassword, which must be set before ApplyOptions runs.
    chkSPClick();
    seWords->setValue(o.WordsPwdGenerator);
    edtWordSep->setText(o.SeparatorPwdGenerator.left(1));
    chkCapitalize->setChecked(o.CapitalizePwdGenerator);
}

// Switches the standard page between the database policy and the user's stored options, then
// starts a new password. The ticked box counts only while a database is there.
void TfrmRandPass::chkSPClick()
{
    if (FBuild == TRandPassBuild::FileTools) {
        CheckBoxClick();
        return;
    }
    // Changing the minimum or the value would otherwise run MaxCharEdChange while the page is half
    // switched.
    const QSignalBlocker block(MaxCharEd);
    const TOptionValues& o = Options();
    TPassFile* db = Database();
    const int len = int(FPassword.size());
    QCheckBox* classes[] = {chkLowercase, chkUpperCase, chkBoxNumbers, chkSpecialChr};
    if (chkSP->isChecked() && db) {
        const int min = std::max(1, db->PolicyMinLength);
        MaxCharEd->setMinimum(min);
        // Keeps the length of the existing password if it has 5 or more characters and meets the
        // policy. With a minimum of 8, length 12 stays 12, while length 6 and an empty password
        // give 8.
        MaxCharEd->setValue(len >= 5 && len >= min ? len : min);
        for (int i = 0; i < 4; ++i) {
            // Bit i stands for classes[i]: a value of 5 requires lower case (bit 0) and numbers
            // (bit 2). Required classes are ticked and locked; the others start unticked but can
            // be added.
            const bool required = db->PolicySelectedGroups & (1 << i);
            classes[i]->setChecked(required);
            classes[i]->setEnabled(!required);
        }
        chkExcludeBad->setChecked(db->PolicyExcludeBad);
        edtExcludeBad->setText(db->PolicyExcludeBadChars);
        // The policy decides the exclusion as a whole, so neither the box nor its characters can
        // be changed while it applies.
        chkExcludeBad->setEnabled(false);
        edtExcludeBad->setEnabled(false);
        lblSPWarning->setVisible(true);
    } else {
        // The minimum left by a policy is lowered first, or the spin box would clamp a shorter
        // length set on the next line.
        MaxCharEd->setMinimum(1);
        // An existing password of 5 or more characters passes on its length; below that, as for a
        // new entry, the stored length is used.
        MaxCharEd->setValue(len < 5 ? o.LengthPwdGenerator : len);
        const bool values[] = {o.LowerPwdGenerator, o.UppercasePwdGenerator, o.NumberPwdGenerator,
                               o.SpecialPwdGenerator};
        for (int i = 0; i < 4; ++i) {
            classes[i]->setChecked(values[i]);
            classes[i]->setEnabled(true);
        }
        chkExcludeBad->setChecked(o.ExcludeBadPwdGenerator);
        chkExcludeBad->setEnabled(true);
        // The characters themselves are not stored with the options, so the field returns to the
        // default list and an earlier edit is lost.
        edtExcludeBad->setText(kDefaultExcludeChars);
        edtExcludeBad->setEnabled(true);
        lblSPWarning->setVisible(false);
    }
    CheckBoxClick();
}

// Keeps the length at or above the policy minimum. Raising the value here emits valueChanged and
// enters this slot again; that second pass changes nothing, so the recursion ends.
void TfrmRandPass::MaxCharEdChange()
{
    if (MaxCharEd->value() < 1) MaxCharEd->setValue(1);
    if (FBuild == TRandPassBuild::Client && chkSP->isChecked()) {
        TPassFile* db = Database();
        if (db && db->PolicyForce && MaxCharEd->value() < db->PolicyMinLength) MaxCharEd->setValue(db->PolicyMinLength);
    }
}

// Hands the ticked classes to the matrix and starts a new password. The collected text is dropped
// because its characters were drawn under the previous selection.
void TfrmRandPass::CheckBoxClick()
{
    TCharTypes types = 0;
    if (chkLowercase->isChecked()) types |= CharTypeBit(ctLowerCase);
    if (chkUpperCase->isChecked()) types |= CharTypeBit(ctUpperCase);
    if (chkBoxNumbers->isChecked()) types |= CharTypeBit(ctNumbers);
    if (chkSpecialChr->isChecked()) types |= CharTypeBit(ctSpecials);
    if (chkExcludeBad->isChecked()) {
        types |= CharTypeBit(ctExcludeBad);
        // Spaces at either end of the list are ignored. The file tools hide this field, so their
        // matrix keeps its own characters.
        if (FBuild == TRandPassBuild::Client) MatrixGenerator->FBadChars = CharSetOfLowBytes(edtExcludeBad->text().trimmed());
    }
    MatrixGenerator->SetCharTypes(types);
    edtPassword->SecureClear();
    edtPassword->SetText(QString());
    MatrixGenerator->Start();
    // Stops the animation when no class is left.
    MatrixGenerator->GetRandomChar(false);
    UpdateControls();
}

void TfrmRandPass::MatrixMouseMove(int x, int y)
{
    // Moving blocks nested calls: the wait below processes events, and these can include further
    // mouse moves. Once the wanted length is reached, moves have no effect.
    if (Moving || edtPassword->TextLength() >= MaxCharEd->value()) return;
    Moving = true;
    // The dialog can be deleted while events are processed. The pointer then turns null and the
    // method leaves without touching a member, Moving included.
    QPointer<TfrmRandPass> self(this);
    // The pointer seed stays in the flow; the password's characters come from the secure source.
    if (FBuild == TRandPassBuild::Client) MatrixRandom::Seed(uint64_t(uint32_t(x + y)));
    // A random wait of 0 to 9 milliseconds, so the moment of the pick does not follow directly
    // from the mouse event; 0 skips the loop.
    const uint32_t wait = fl::RandomBelow(10);
    const uint32_t start = fl::GetTickCount32();
    while (fl::TicksSince(start) < wait) {
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents();
        if (!self) return;
    }
    // The length is tested again below, because events handled during the wait can clear the edit
    // or change the wanted length.
    const QChar ch = MatrixGenerator->GetRandomChar(false);
    // Character 0 means nothing can be chosen; it never goes into the password.
    if (ch.unicode() != 0 && edtPassword->TextLength() < MaxCharEd->value()) {
        MatrixGenerator->AddUsedChar(ch);
        AppendChar(edtPassword, ch);
    }
    Moving = false;
}

void TfrmRandPass::btnClearClick()
{
    edtPassword->SecureClear();
    edtPassword->SetText(QString());
    CheckBoxClick();
}

void TfrmRandPass::edtPasswordChange()
{
    ShowQuality(edtPassword, lblPQual);
    UpdateControls();
}

void TfrmRandPass::edtPassword2Change()
{
    const int score = ShowQuality(edtPassword2, lblPQual2);
    // A new QPixmap has undefined content, so any part that DrawQualityBar left unpainted would
    // show random pixels.
    QPixmap bar(Image5->size());
    QPainter p(&bar);
    DrawQualityBar(p, score);
    // The painter has to let go of the pixmap before the label takes it.
    p.end();
    Image5->setPixmap(bar);
    UpdateControls();
}

namespace {
// Flips a password edit between plain text and "*", and its button between Hide and Show.
void ToggleShown(TPasswordEditXP* edit, QToolButton* button)
{
    const bool hidden = edit->PasswordCharXP() != QChar(0);
    edit->SetPasswordCharXP(hidden ? QChar(0) : QLatin1Char('*'));
    // hidden is the state before the flip, so a password that has just become visible gets IDS_10,
    // as in UpdateTexts.
    button->setText(RandPassText(hidden ? QStringLiteral("IDS_10") : QStringLiteral("IDS_9")));
}
} // namespace

void TfrmRandPass::sbtnShowTextClick() { ToggleShown(edtPassword, sbtnShowText); }

void TfrmRandPass::sbtnShowText2Click() { ToggleShown(edtPassword2, sbtnShowText2); }

void TfrmRandPass::btnCopyToClipboardClick()
{
    QString text = edtPassword->Text();
    // The file tools use the plain clipboard routine; the client goes through its host, like the
    // copy from the advanced page.
    if (FBuild == TRandPassBuild::FileTools) CopyTextToClipboard(text);
    else GeneratorHost().CopyFieldToClipboard(text);
    fl::SecureClear(text);
}

void TfrmRandPass::btnCopyToClipboard2Click()
{
    QString text = edtPassword2->Text();
    CopySecret(text);
}

// Wipes the caller's string after copying, so the text must not be used once this returns.
void TfrmRandPass::CopySecret(QString& text)
{
    GeneratorHost().CopyFieldToClipboard(text);
    fl::SecureClear(text);
}

// Derives the state of the buttons from the current texts, so it must run after a change of text,
// tab or policy box. The standard password has to pass a check in the client build; the advanced
// password and the passphrase just have to be non-empty.
void TfrmRandPass::UpdateControls()
{
    QString text = edtPassword->Text();
    bool standardOk = !text.isEmpty();
    if (standardOk && FBuild == TRandPassBuild::Client) {
        // NoPolicy is also the answer when the box is unticked. The password is then refused if it
        // contains a dictionary word, whereas a real policy answer must be Passes.
        TPolicyAnswer answer = TPolicyAnswer::NoPolicy;
        if (chkSP->isChecked()) answer = GeneratorHost().CheckPasswordPolicy(text, true);
        // Without a policy check the dictionary rule of the unticked box applies.
        standardOk = answer == TPolicyAnswer::NoPolicy ? !PasswordHasDictionaryWord(text) : answer == TPolicyAnswer::Passes;
    }
    btnClear->setEnabled(!text.isEmpty());
    // Wiped after the last test that needs the text, and before the remaining buttons, which do
    // not depend on it.
    fl::SecureClear(text);
    btnCopyToClipboard->setEnabled(standardOk);
    const bool advancedOk = edtPassword2->TextLength() > 0;
    btnCopyToClipboard2->setEnabled(advancedOk);
    btnSaveTemplate->setEnabled(DatabaseModifiable());
    const bool phraseOk = !memPassphrase->document()->isEmpty();
    btnCopyPhrase->setEnabled(phraseOk);
    btnClearPhrase->setEnabled(phraseOk);
    switch (PageControl1->currentIndex()) {
    case rpStandard: btnOK->setEnabled(standardOk); break;
    case rpAdvanced: btnOK->setEnabled(advancedOk); break;
    default: btnOK->setEnabled(phraseOk); break;
    }
}

// Returns the text of the visible tab and stores that tab's settings, leaving the settings of the
// other tabs alone. Call it after OK while the dialog still exists, because the text is read from
// its controls.
QString TfrmRandPass::CloseWithOK()
{
    const int page = PageControl1->currentIndex();
    // The file tools leave here, before any option is written.
    if (FBuild == TRandPassBuild::FileTools) return edtPassword->Text();
    TOptionValues& o = Options();
    // ApplyOptions opens this tab the next time the dialog runs.
    o.PwdGeneratorTab = page;
    if (page == rpStandard) {
        o.LengthPwdGenerator = MaxCharEd->value();
        o.LowerPwdGenerator = chkLowercase->isChecked();
        o.UppercasePwdGenerator = chkUpperCase->isChecked();
        o.NumberPwdGenerator = chkBoxNumbers->isChecked();
        o.SpecialPwdGenerator = chkSpecialChr->isChecked();
        o.ExcludeBadPwdGenerator = chkExcludeBad->isChecked();
        return edtPassword->Text();
    }
    if (page == rpAdvanced) {
        // Entry 0 stands for the user's own settings, so these are written back. With any other
        // template the stored settings stay as they were.
        if (cbTemplate->currentIndex() == 0) {
            const TGenSettings s = AdvancedSettings();
            SettingsToOptions(s, o);
            // Kept in memory next to the options, so the next dialog in the same run can pick it
            // up.
            AdvancedExclusionText() = s.ExcludeText;
            if (FItem) FItem->SetRndType(0);
        }
        return edtPassword2->Text();
    }
    o.WordsPwdGenerator = seWords->value();
    o.SeparatorPwdGenerator = edtWordSep->text();
    o.CapitalizePwdGenerator = chkCapitalize->isChecked();
    return memPassphrase->toPlainText();
}

void TfrmRandPass::ShowGeneratorError(const QString& message)
{
    MessageDlg(QApplication::activeWindow(), windowTitle(), RandPassText(QStringLiteral("IDS_12")) +
               QLatin1Char('\n') + message, TDialogIcon::Warning);
}

// ---- entry routines -------------------------------------------------------------------------

bool ExecuteRandPass(QWidget* parent, QString& Password, TInfo2Item* Entry)
{
    // Taken before the dialog exists, since showing it changes the active window. FormShowSteps
    // centres over this window when there is no parent.
    QWidget* owner = parent ? parent : QApplication::activeWindow();
    TModalDialogGuard modal;
    // Without a parent the dialog is a window of its own (with its own taskbar entry).
    TfrmRandPass form(parent);
    form.setProperty("OwnerWindow", QVariant::fromValue(owner));
    // Must come before ApplyOptions, which derives the starting length from it.
    form.FPassword = Password;
    // QString shares its buffer on assignment. Detaching gives the form its own copy, so the wipe
    // in the destructor does not work on the caller's buffer.
    form.FPassword.detach();
    form.ApplyOptions();
    // The list must be filled before indexOf searches it and before an index is selected.
    form.PopulateTemplates();
    auto indexOf = [&form](const QString& name) {
        // MatchFixedString ignores case by default. An empty name counts as not found instead of
        // being looked up.
        return name.isEmpty() ? -1 : form.cbTemplate->findText(name, Qt::MatchFixedString);
    };
    int index = -1;
    if (Entry) {
        form.FItem = Entry;
        // Types 0 to 2 are list positions of the built-in templates, and higher ones are looked up
        // by the entry's template name. If type 3 names a template that is gone, the last used
        // template is tried, then entry 1. A negative type goes straight to the last used one.
        index = Entry->RndType() > 2 ? indexOf(Entry->RndCustom())
                                      : (Entry->RndType() >= 0 ? Entry->RndType() : -1);
        if (index < 0) index = indexOf(Options().LastRndTemplate);
        if (index < 0) index = 1;
    } else {
        index = indexOf(Options().LastRndTemplate);
        // Without an entry, a missing last template gives entry 1 for an empty password and entry
        // 2 when a password was passed in.
        if (index < 0) index = Password.isEmpty() ? 1 : 2;
        form.setProperty("CopyMode", true);
        // The constructor already ran UpdateTexts without CopyMode, so the caption of OK has to be
        // set again.
        form.UpdateTexts();
    }
    {
        const QSignalBlocker block(form.cbTemplate);
        form.cbTemplate->setCurrentIndex(index);
    }
    // A selection made in code does not emit activated, so the template is applied by hand, once
    // the index is final.
    form.cbTemplateChange();
    // On cancel the caller's password is left as it was, and no settings are stored.
    if (form.exec() != QDialog::Accepted) return false;
    QString result = form.CloseWithOK();
    // Wiped before the assignment, which would otherwise just release the old buffer with its
    // characters still in it.
    fl::SecureClear(Password);
    Password = result;
    // Password and result share one buffer after the assignment. Without the detach, the wipe
    // below could reach the password being returned.
    Password.detach();
    fl::SecureClear(result);
    return true;
}

// The file tools' counterpart of ExecuteRandPass. ApplyOptions and the templates are not used, so
// the character classes are those ticked in the constructor, and Password changes only after OK.
bool ExecuteFileToolsRandPass(QString& Password)
{
    TModalDialogGuard modal;
    TfrmRandPass form(nullptr, TRandPassBuild::FileTools);
    // A password shorter than 5 characters starts with length 12; otherwise its own length is
    // used, up to 1024. So 3 gives 12, 20 gives 20 and 5000 gives 1024.
    form.MaxCharEd->setValue(Password.size() < 5 ? 12 : int(std::min<qsizetype>(Password.size(), 1024)));
    if (form.exec() != QDialog::Accepted) return false;
    QString result = form.CloseWithOK();
    fl::SecureClear(Password);
    Password = result;
    // Separates the returned password from result before result is wiped, as in ExecuteRandPass.
    Password.detach();
    fl::SecureClear(result);
    return true;
}
