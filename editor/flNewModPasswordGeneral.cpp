// The General page: its row builder, the rows every entry has (description, link, the fields of a
// custom entry's template), building the page around the kind's rows, and the write-back of the
// page into the working copy.
#include "editor/flNewModPassword.h"
#include "editor/flEditorHelpers.h"
#include "editor/flPasswordStrengthMeter.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flNewModPasswordKindRows.h"

#include "exchange/Common.RtfText.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Notes the id for the next row before returning the text. AddLabeledControl stamps the noted id
// on the label it makes, so call this directly as its caption argument; a second call before the
// row is built replaces the first id.
QString TfrmNewModPasswd::RowCaption(const char* id)
{
    FNextCaptionId = QString::fromLatin1(id);
    FNextCaptionField = false;
    return siLang.Tx(FNextCaptionId);
}

// Works like RowCaption, but the pending id is a field name and the flag tells the two kinds apart
// on the label. Without dmStorage the text comes from DataModuleText.
QString TfrmNewModPasswd::RowFieldCaption(const QString& fieldName)
{
    FNextCaptionId = fieldName;
    FNextCaptionField = true;
    return dmStorage ? dmStorage->TranslateOrDefault(fieldName) : DataModuleText(fieldName);
}

// Maps the English hint to a language id. A hint that isn't in the table comes back unchanged, so
// a new button still shows its English text.
QString TfrmNewModPasswd::RowHint(const QString& key) const
{
    // The row buttons are wired by their English hint; the tool tip is the active language's.
    static const QHash<QString, QString> ids{
        {QStringLiteral("Show password"), QStringLiteral("txtShowPassword")},
        {QStringLiteral("Generate"), QStringLiteral("txtGenerate")},
        {QStringLiteral("Open file"), QStringLiteral("txtOpenFile")},
        {QStringLiteral("Open in browser"), QStringLiteral("txtOpenInBrowser")},
        {QStringLiteral("Load from file"), QStringLiteral("txtLoadFromFile")},
        {QStringLiteral("Open certificate"), QStringLiteral("txtOpenCertificate")},
        {QStringLiteral("Save to file"), QStringLiteral("txtSaveToFile")},
        {QStringLiteral("Select entry"), QStringLiteral("txtSelectEntry")},
        {QStringLiteral("Extend"), QStringLiteral("txtExtend")}};
    const QString id = ids.value(key);
    return id.isEmpty() ? key : siLang.Tx(id);
}

// ---------------------------------------------------------------------------------------------
// Row builder

QWidget* TfrmNewModPasswd::RowButton(int imageIndex, const QString& hint)
{
    // The button joins the row that AddLabeledControl is building, so FLastRowPanel must already
    // be set. Buttons are appended to the layout, which makes the order of calls their order from
    // left to right.
    auto* button = new QToolButton(FLastRowPanel);
    button->setAutoRaise(true);
    if (dmStorage)
        button->setIcon(dmStorage->svgSmall.Icon(imageIndex));
    // The English key stays on the button whatever the language, while the tool tip below is
    // translated. Changing a key breaks both the lookup in RowHint and the wiring by hint.
    button->setProperty("Hint", hint);
    // Off until WireGeneralRows gives it its handler, right after the rows are built.
    button->setToolTip(RowHint(hint));
    button->setEnabled(false);
    button->setFocusPolicy(Qt::NoFocus);
    FLastRowPanel->layout()->addWidget(button);
    // Holds just the newest button; in a row with several, the earlier ones must be found another
    // way.
    FLastRowButton = button;
    return button;
}

// Builds one row: caption, the control that kind selects, then its buttons. The result is a plain
// QWidget that callers narrow with qobject_cast, so kind and cast must agree: kind 7 gives a
// QPlainTextEdit, kinds 9 and 10 a QComboBox, and a wrong pair yields null. A kind without its own
// case becomes a QLineEdit.
QWidget* TfrmNewModPasswd::AddLabeledControl(const QString& caption, const QString& value, int kind,
                                             const QString& items, bool readOnly)
{
    QWidget* content = lbGeneral->widget();
    auto* rows = static_cast<QVBoxLayout*>(content->layout());
    auto* row = new QFrame(content);
    row->setFrameShape(QFrame::NoFrame);
    auto* layout = new QHBoxLayout(row);
    const int margin = qRound(8 * FScale);
    layout->setContentsMargins(margin, kind == 8 ? qRound(12 * FScale) : 0, margin, 0);
    FLastRowPanel = row;
    // Cleared for each row, so that a row without buttons doesn't leave the previous row's button
    // here.
    FLastRowButton = nullptr;

    // A caption that already has a colon anywhere in it is kept; otherwise the language's own
    // colon text is appended.
    const QString captionText
        = caption.contains(QLatin1Char(':')) ? caption : caption + siLang.Tx(QStringLiteral("txtRowColon"));
    auto* label = new QLabel(captionText, row);
    label->setProperty("Caption", captionText);
    // The pending id is used up here. Rows captioned with plain text, such as custom fields, would
    // otherwise inherit the id of an earlier row. The flag needs no reset, as it is read only
    // together with an id.
    if (!FNextCaptionId.isEmpty()) {
        label->setProperty("CaptionId", FNextCaptionId);
        label->setProperty("CaptionField", FNextCaptionField);
        FNextCaptionId.clear();
    }
    // A provisional width; BuildGeneralPage calls SetCaptionWidth with the measured one when the
    // rows are complete.
    label->setFixedWidth(128);
    label->setEnabled(!readOnly);
    label->setWordWrap(false);
    // The two multi-line kinds keep their caption at the top, where the text starts; the others
    // centre it on the control.
    const bool topCaption = kind == 7 || kind == 14;
    label->setAlignment(Qt::AlignLeft | (topCaption ? Qt::AlignTop : Qt::AlignVCenter));
    if (topCaption)
        label->setContentsMargins(0, qRound(12 * FScale), 0, 0);
    layout->addWidget(label, 0, topCaption ? Qt::AlignTop : Qt::Alignment());
    FLastRowLabel = label;
    // Measured with the colon included, since BuildGeneralPage derives the caption column from the
    // widest text.
    FWidestCaption = qMax(FWidestCaption, label->fontMetrics().horizontalAdvance(label->text()));

    // Can be null; the uses below then mask passwords.
    TPassFile* db = FCurrentFrame->WorkingFile();
    int height = qRound(40 * FScale);
    QWidget* control = nullptr;
    switch (kind) {
    case 5:
    case 6:
    case 12:
    case 15: {
        const QString format = kind == 6 ? QStringLiteral("MM/yyyy") : QString();
        auto* picker = new TDatePicker(row, kind == 12 || kind == 15, format);
        // Dates arrive as a day number in text form. Text that isn't a number gives 0, which the
        // range test below shows as an unchecked date.
        const TDateTime date = value.toDouble();
        picker->SetDate(date);
        // Values up to 1 and from kNoDate upwards count as no date; GetEntryTemplate uses the same
        // limits for the expiry date.
        picker->SetChecked(date > 1 && date < kNoDate);
        picker->SetReadOnly(readOnly);
        // As wide as 14 times the point size of the password font.
        picker->Edit()->setFixedWidth(qRound(14 * Options().GlobalPassFontSize * FScale));
        control = picker;
        layout->addWidget(picker, 1);
        if (kind == 12) {
            // Image index -1 because this button shows text instead of an icon; its arrow part
            // opens a menu.
            auto* extend = static_cast<QToolButton*>(RowButton(-1, QStringLiteral("Extend")));
            extend->setText(RowHint(QStringLiteral("Extend")));
            extend->setToolButtonStyle(Qt::ToolButtonTextOnly);
            extend->setPopupMode(QToolButton::MenuButtonPopup);
            extend->setFixedWidth(qRound(100 * FScale));
        }
        break;
    }
    case 7: {
        auto* memo = new QPlainTextEdit(row);
        // The full value is handed over beside the shortened text on display.
        // SaveEntryFromControls reads the comments back through KeptText, the counterpart of this
        // call, and not from the widget directly.
        LoadKeptText(memo, value, value.left(65535));
        memo->setReadOnly(readOnly);
        // Connected after loading, so the initial text doesn't trigger it. characterCount includes
        // the closing paragraph mark, hence the -1: 65536 typed characters count as 65537, exceed
        // the limit and are cut to 65535. setPlainText fires the signal once more, but the text
        // then fits and the recursion ends.
        connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
            if (memo->document()->characterCount() - 1 > 65535)
                memo->setPlainText(memo->toPlainText().left(65535));
        });
        height = qRound(120 * FScale);
        control = memo;
        layout->addWidget(memo, 1);
        break;
    }
    case 14: {
        auto* rich = new QTextEdit(row);
        // Pasted formatting is dropped, in keeping with a row that is stored as plain text.
        rich->setAcceptRichText(false);
        rich->setLineWrapMode(QTextEdit::WidgetWidth);
        // Rich text is taken as its plain text and stored so; the row stays plain from then on.
        if (value.startsWith(QStringLiteral("{\\rtf")))
            rich->setPlainText(RtfToPlainText(value));
        else
            LoadKeptText(rich, value, value);
        rich->setReadOnly(readOnly);
        height = qRound(180 * FScale);
        control = rich;
        layout->addWidget(rich, 1);
        break;
    }
    case 9:
    case 10: {
        auto* combo = new QComboBox(row);
        // Kind 9 takes free text with the items as suggestions; kind 10 allows only the listed
        // items, and its value is an index.
        combo->setEditable(kind == 9);
        // Splitting an empty text gives one empty string, which would put a blank choice in the
        // list.
        if (!items.isEmpty())
            combo->addItems(items.split(QLatin1Char('\n')));
        if (kind == 9)
            combo->setEditText(value);
        else {
            // The value "1" selects the second item. Text that isn't a number selects nothing
            // instead of falling back to the first item.
            bool ok = false;
            const int index = value.toInt(&ok);
            combo->setCurrentIndex(ok ? index : -1);
        }
        combo->setEnabled(!readOnly);
        combo->setFixedHeight(qRound(25 * FScale));
        control = combo;
        layout->addWidget(combo, 1);
        break;
    }
    case 2:
    case 11:
    case 21: {
        auto* edit = new TPasswordEditXP(row);
        // A null character shows the password, "*" masks it. The working file remembers the last
        // choice; without a file the password starts masked.
        edit->SetPasswordCharXP(db && db->LastShowEditPass ? QChar(0) : QLatin1Char('*'));
        edit->SetText(value);
        edit->SetReadOnly(readOnly);
        edit->setFont(dmStorage ? dmStorage->GlobalPassFont : QFont(Options().GlobalPassFontName));
        control = edit;
        layout->addWidget(edit, 1);
        // The eye image is taken from the state just set on the edit, so picture and masking agree
        // from the start.
        RowButton(TdmStorage::EyeImageIndex(edit->PasswordCharXP() != QChar(0)), QStringLiteral("Show password"));
        // Kinds 2 and 21 get the eye alone. A link gets no generator, because its password row is
        // read-only.
        if (kind == 11 && !FTempItem->IsLink()) {
            // The generator for the entry being edited; its result replaces the password.
            auto* generate = static_cast<QToolButton*>(RowButton(48, QStringLiteral("Generate")));
            generate->setToolTip(RowHint(QStringLiteral("Generate")));
            generate->setEnabled(!readOnly);
        }
        break;
    }
    default: {
        auto* edit = new QLineEdit(row);
        edit->setText(value);
        // Kind 19 can't be typed into even when the row is editable; its content changes through
        // code, such as the handlers of the buttons added below.
        edit->setReadOnly(readOnly || kind == 19);
        control = edit;
        layout->addWidget(edit, 1);
        if (kind == 3 || kind == 13) {
            RowButton(25, QStringLiteral("Open file"));
            RowButton(38, QStringLiteral("Open in browser"));
        } else if (kind == 19) {
            RowButton(25, QStringLiteral("Load from file"));
            RowButton(21, QStringLiteral("Open certificate"));
            RowButton(47, QStringLiteral("Save to file"));
        } else if (kind == 20) {
            auto* pick = static_cast<QToolButton*>(RowButton(-1, QStringLiteral("Select entry")));
            pick->setIcon(FCurrentFrame->imlMainSmall(108));
        } else if (kind == 8) {
            // The icon shares the row with the description. At scale 1 the height is 40, the label
            // 32 square and the picture 28.
            imgEntryIcon = new QLabel(row);
            imgEntryIcon->setObjectName(QStringLiteral("imgEntryIcon"));
            const int side = height - 8;
            imgEntryIcon->setFixedSize(side, side);
            imgEntryIcon->setAlignment(Qt::AlignCenter);
            const QIcon icon = FCurrentFrame->imlMainLarge(GetEntryImageIndex(db, *FTempItem));
            imgEntryIcon->setPixmap(icon.pixmap(side - 4, side - 4));
            // Its tool tip and click come with WireGeneralRows.
            layout->addWidget(imgEntryIcon);
        }
        break;
    }
    }
    // Adds the top margin given to kind 8 above, so the control keeps its full height: 40 + 12 =
    // 52 at scale 1.
    row->setFixedHeight(height + (kind == 8 ? qRound(12 * FScale) : 0));
    // Inserted before the last item of the layout, which therefore stays below the rows; rows
    // appear in the order they are built.
    rows->insertWidget(rows->count() - 1, row);
    return control;
}

// Adds the strength bar and the crack time below the rows built so far, so it has to follow the
// password row directly.
void TfrmNewModPasswd::AddPasswordStrengthRow()
{
    QWidget* content = lbGeneral->widget();
    auto* rows = static_cast<QVBoxLayout*>(content->layout());
    pnlPasswordStrength = new QFrame(content);
    pnlPasswordStrength->setObjectName(QStringLiteral("pnlPasswordStrength"));
    pnlPasswordStrength->setFixedHeight(qRound(44 * FScale));
    auto* layout = new QVBoxLayout(pnlPasswordStrength);
    const int margin = qRound(8 * FScale);
    layout->setContentsMargins(margin, 0, margin, 0);
    imgPassword = new QLabel(pnlPasswordStrength);
    imgPassword->setObjectName(QStringLiteral("imgPassword"));
    imgPassword->setFixedHeight(8);
    lblSecsToCrack = new QLabel(pnlPasswordStrength);
    lblSecsToCrack->setObjectName(QStringLiteral("lblSecsToCrack"));
    QFont font = lblSecsToCrack->font();
    font.setPointSize(9);
    lblSecsToCrack->setFont(font);
    QPalette palette = lblSecsToCrack->palette();
    palette.setColor(QPalette::WindowText, Qt::gray);
    lblSecsToCrack->setPalette(palette);
    // The meter works on the form, so the two labels, and in AddTemplateFieldRow edtPassword too,
    // are assigned before it runs for the first time. The panel is its parent and deletes it on a
    // rebuild.
    auto* meter = new TPasswordStrengthMeter(*this, pnlPasswordStrength);
    meter->TimerPasswordStrengthTimer();
    layout->addWidget(imgPassword);
    layout->addWidget(lblSecsToCrack, 1);
    rows->insertWidget(rows->count() - 1, pnlPasswordStrength);
}

void TfrmNewModPasswd::LoadEncryptedFileList(const TPswFields&)
{
    EditorFilePages(*this).LoadEncFileList();
}

// ---------------------------------------------------------------------------------------------
// Templates of custom entries

TInfo2Item* TfrmNewModPasswd::GetEntryTemplate(TInfo2Item* item)
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    if (db)
        if (TInfo2Item* found = db->InfoTemplates().FindByFinger(item->InfoTemplate(), true))
            return found;
    // Made once and reused, so it mirrors the fields the item had at the first call.
    if (!FDummyTemplate) {
        FDummyTemplate = std::make_unique<TInfo2Item>();
        FDummyTemplate->SetID(InfoClassToStr(icCustom));
        TPswFields& fields = FDummyTemplate->Fields();
        // These three come first and are there even when empty, so an entry without its template
        // can still be given a login, password and link.
        for (TFieldKind kind : {fkUser, fkPass, fkURL})
            fields.Add()->SetKind(kind);
        for (const auto& own : item->Fields())
            fields.Add()->Assign(*own);
        // From here on a standard field is added only if the item has a value for it, so that no
        // stored value lacks a row. Importance 1 is the default and counts as not set.
        if (item->Importance() != 1)
            fields.Add()->SetKind(fkImportance);
        if (item->EDate() > 1 && item->EDate() < kNoDate)
            fields.Add()->SetKind(fkExpiryDate);
        if (!item->Category().isEmpty())
            fields.Add()->SetKind(fkCategory);
        if (!item->Tags().isEmpty())
            fields.Add()->SetKind(fkTags);
        if (!item->StoredComment().isEmpty())
            fields.Add()->SetKind(fkComments);
    }
    return FDummyTemplate.get();
}

// Adds the row for one template field. Standard kinds read the value from FTempItem and remember
// the control in a form member; custom kinds store the control in the template field. In a link,
// the login, password and custom rows are locked, while the link, comments, importance, expiry,
// category and tags stay editable.
void TfrmNewModPasswd::AddTemplateFieldRow(TPswField* field)
{
    const bool linked = FTempItem->IsLink();
    switch (field->Kind()) {
    case fkUser:
        edtUser = qobject_cast<QLineEdit*>(
            AddLabeledControl(RowCaption("txtUserName"), FTempItem->GetLogin(), 4, {}, linked));
        break;
    case fkPass: {
        QString pass = FTempItem->GetPass();
        edtPassword
            = qobject_cast<TPasswordEditXP*>(AddLabeledControl(RowCaption("txtPassword"), pass, 11, {}, linked));
        // Wiped only after the row has taken its text, so this local password copy doesn't linger.
        fl::SecureClear(pass);
        AddPasswordStrengthRow();
        break;
    }
    case fkURL:
        edtURL = qobject_cast<QLineEdit*>(AddLabeledControl(RowCaption("txtURL"), FTempItem->GetURL(), 13, {}, false));
        // Must be read before another row is added, since FLastRowLabel moves on with each call.
        lblURL = FLastRowLabel;
        break;
    case fkComments:
        memComments = qobject_cast<QPlainTextEdit*>(
            AddLabeledControl(RowCaption("txtComments"), FTempItem->GetComment(), 7, {}, false));
        break;
    case fkImportance:
        // The importance number doubles as the index in the list, so the translated items must
        // keep the same order in each language.
        cbImportance = qobject_cast<QComboBox*>(AddLabeledControl(
            RowCaption("txtImportance"), QString::number(FTempItem->Importance()), 10,
            siLang.Tx(QStringLiteral("cbImportance.Items")), false));
        break;
    case fkExpiryDate:
        // Fixed notation keeps the time of day. The default format has six significant digits and
        // would turn 45000.75 into 45000.8.
        dtExpiresOn = qobject_cast<TDatePicker*>(AddLabeledControl(
            RowCaption("txtExpiryDate"), QString::number(FTempItem->EDate(), 'f', 6), 12, {}, false));
        break;
    case fkCategory: {
        // Without a file the list is empty, but the entry's own category is still shown because
        // kind 9 is editable.
        TPassFile* db = FCurrentFrame->WorkingFile();
        cbCategory = qobject_cast<QComboBox*>(AddLabeledControl(RowCaption("txtCategory"), FTempItem->Category(), 9,
            db ? db->Categories.join(QLatin1Char('\n')) : QString(), false));
        break;
    }
    case fkTags:
        edtTags = qobject_cast<QLineEdit*>(AddLabeledControl(RowCaption("txtTags"), FTempItem->Tags(), 1, {}, false));
        break;
    case fkCustom: {
        // Matched by name. A field that the entry lacks is added to the working copy from the
        // template right here, even if the user never types into its row.
        TPswField* own = FTempItem->Fields().Find(field->Name());
        if (!own) {
            own = FTempItem->Fields().Add();
            own->Assign(*field);
        }
        // Field types without a case below get the plain single-line edit.
        int kind = 1;
        switch (field->Type_()) {
        case ftPassword: kind = 11; break;
        case ftMemo: kind = 7; break;
        case ftDate: kind = 5; break;
        case ftURL: kind = 3; break;
        case ftIBAN: kind = 17; break;
        case ftCardNumber: kind = 16; break;
        case ftProtected: kind = 21; break;
        default: break;
        }
        QString value = own->GetValue();
        // The date row parses its value as a number, so the stored date text has to be converted
        // first.
        if (kind == 5)
            value = DayNumber(value);
        QWidget* control = AddLabeledControl(field->Name(), value, kind, {}, linked);
        fl::SecureClear(value);
        // The name uses the index in the template, not in the entry: the field with index 3
        // becomes "fld3".
        control->setObjectName(QStringLiteral("fld%1").arg(field->Index()));
        // The template field can outlive the row, so this pointer has to be cleared when the row
        // is deleted; BuildGeneralPage does that for FCustomTemplate.
        field->SetControl(control);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Building the page

void TfrmNewModPasswd::BuildGeneralPage(TInfo2Item* item)
{
    // Set before anything else, as the row builder multiplies its sizes by it.
    FScale = PixelsToScale(logicalDpiX());
    // Reset on each build, or a long caption from the previous entry would keep the column wide.
    // The rows only ever raise it.
    FWidestCaption = 50;
    SetEntryHelpKeyword(item);
    TPassFile* db = FCurrentFrame->WorkingFile();
    // A template has no generated rows; it fills the fixed name, icon and mask button instead.
    if (item->IsTemplate()) {
        edtName->setText(item->ID());
        imgIcon->setPixmap(FCurrentFrame->imlMainLarge(GetEntryImageIndex(db, *item)).pixmap(32, 32));
        btnMaskTemplates->setProperty("Tag", db && db->LastShowEditPass ? 0 : 1);
        ApplyPageVisibility(item);
    } else {
        // A rebuild starts from an empty page; the URL row may stand on the URLs page.
        if (edtURL && edtURL->parentWidget()->parentWidget() != lbGeneral->widget())
            delete edtURL->parentWidget();
        // Only direct children are taken: labels and text boxes are QFrames too and die with their
        // row, so a recursive search would leave deleted pointers in the list. The list is
        // collected before deleting because each delete changes the children.
        const QList<QFrame*> old = lbGeneral->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
        for (auto it = old.rbegin(); it != old.rend(); ++it)
            delete *it;
        // These fields survive the rows just deleted and would otherwise point at freed controls.
        if (FCustomTemplate)
            for (const auto& field : FCustomTemplate->Fields())
                field->SetControl(nullptr);
        // Comes after the deletion, which still needs edtURL to find a moved row, and before the
        // new rows set the members again.
        ClearRowFields();
        edtDescription
            = qobject_cast<QLineEdit*>(AddLabeledControl(RowCaption("txtDescription"), item->ID(), 8, {}, false));
        edtDescription->setObjectName(QStringLiteral("edtDescription"));
        if (item->IsLink()) {
            // The master may not be found; the row is then shown with an empty text.
            TInfo2Item* master = item->GetMasterItem();
            edtLinkedItem = qobject_cast<QLineEdit*>(
                AddLabeledControl(RowCaption("txtLinkedTo"), master ? master->ID() : QString(), 20, {}, false));
            edtLinkedItem->setObjectName(QStringLiteral("edtLinkedItem"));
            // Locked here and not through the readOnly argument, which would also grey out the
            // caption.
            edtLinkedItem->setReadOnly(true);
        }
        FKindRows->Build(item);
        ApplyPageVisibility(item);
    }
    LoadOtherPages(item);
    // Needs the finished rows: it gives the row buttons their handlers, and they stay disabled
    // until then.
    WireGeneralRows();
    EditorFilePages(*this).PagesBuilt();
    SizeEditorForm();
    // The widest caption plus 24 for spacing, held between 100 and 400. At scale 1 a caption of
    // 150 gives 174, one of 50 gives 100 and one of 500 gives 400.
    SetCaptionWidth(qMin(qRound(400 * FScale), qMax(qRound(100 * FScale), qRound(24 * FScale) + FWidestCaption)));
}

// Null means that the current page has no such row, and the write-back tests for it. A new row
// member must be added here, or it will point at a deleted control after a rebuild.
void TfrmNewModPasswd::ClearRowFields()
{
    imgEntryIcon = nullptr;
    edtDescription = edtLinkedItem = edtUser = edtURL = edtParamStrA = edtTags = nullptr;
    edtPassword = edtCardCode = edtCardPIN = edtLicensePassword = edtECPIN = edtEncryptedFilePassword =
        edtPuTTyKeyPassword = nullptr;
    pnlPasswordStrength = nullptr;
    imgPassword = lblSecsToCrack = lblURL = nullptr;
    cbCategory = cbImportance = cbCreditCard = cbPuTTyProtocol = cbTeamViewerMode = nullptr;
    dtExpiresOn = dtCardExpires = dtLicensePurchaseDate = dtIdentityBirthDate = dtECExpires = nullptr;
    memComments = edtLicenseKey = edtLicenseAdditionalKey = nullptr;
    edtInformationText = nullptr;
    for (QLineEdit** e : {&edtCardHolder, &edtCardNumber, &edtCardPhone, &edtCardURL, &edtCardAdditionalCode,
                          &edtCardAdditionalInfo, &edtLicenseProduct, &edtLicenseVersion, &edtLicenseName,
                          &edtLicenseEmail, &edtLicenseURL, &edtLicenseUserName, &edtLicenseOrderNumber,
                          &edtIdentityName, &edtIdentityFirstName, &edtIdentityLastName, &edtIdentityEmail,
                          &edtIdentityWebsite, &edtIdentityCompany, &edtIdentityAddress1, &edtIdentityHouseNumber,
                          &edtIdentityAddress2, &edtIdentityCity, &edtIdentityState, &edtIdentityZIP,
                          &edtIdentityCountry, &edtIdentityPhone, &edtIdentityMobile, &edtIdentityFax, &edtECHolder,
                          &edtECIBAN, &edtECBIC, &edtECBankName, &edtECAccountNumber, &edtECBLZ, &edtECCardNumber,
                          &edtECServicePhone, &edtECLegitimacyID, &edtPuTTyPort, &edtPuTTyKeyFile,
                          &edtCertificatePublic, &edtCertificatePrivate, &edtPasskeyCredentialId,
                          &edtPasskeyRelayingPartyId, &edtPasskeyRelayingPartyName})
        *e = nullptr;
}

// Takes the whole row, caption and buttons included, to the URLs page. edtURL must be set. The row
// is then no longer a child of the General page, which is why BuildGeneralPage deletes it
// separately.
void TfrmNewModPasswd::MoveUrlRowToUrlsPage()
{
    QWidget* row = edtURL->parentWidget();
    lbGeneral->widget()->layout()->removeWidget(row);
    row->setParent(tsURLs);
    row->setContentsMargins(0, qRound(12 * FScale), 0, 0);
    FUrlRowHost->insertWidget(0, row);
    // Changing the parent hides a widget in Qt, so the row has to be shown again.
    row->show();
    edtURL->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Write-back

void TfrmNewModPasswd::SaveEntryFromControls(TInfo2Item* e)
{
    // A template carries its values in its field list, so it is saved from there. For other
    // entries a missing row leaves the stored value alone.
    if (e->IsTemplate()) {
        SaveTemplate(e);
    } else {
        if (edtDescription)
            e->SetID(edtDescription->text().trimmed());
        FKindRows->Save(e);
        if (cbCategory)
            e->SetCategory(cbCategory->currentText());
        // Goes through KeptText because the box may show a shortened text; reading the widget
        // itself could lose the rest of a comment over 65535 characters.
        if (memComments)
            e->SetComment(KeptText(memComments));
    }
    SaveOtherPages(e);
}

// Copies the values of the template's standard fields into the matching entry properties, so both
// hold the same. Custom fields have no such property and stay in the list.
void TfrmNewModPasswd::SaveTemplate(TInfo2Item* e)
{
    e->SetID(edtName->text());
    for (const auto& field : e->Fields()) {
        QString value = field->GetValue();
        bool ok = false;
        switch (field->Kind()) {
        case fkUser: e->SetLogin(value); break;
        case fkPass: e->SetPass(value); break;
        case fkURL: e->SetURL(value); break;
        case fkComments: e->SetComment(value); break;
        case fkImportance: {
            // Text that isn't a whole number, an empty one included, gives the default importance
            // 1.
            const int importance = value.trimmed().toInt(&ok);
            e->SetImportance(ok ? importance : 1);
            break;
        }
        case fkExpiryDate: {
            // Expects a whole day number: "45000" is taken as it is, while an empty text or
            // "45000.5" sets no expiry date.
            const int date = value.trimmed().toInt(&ok);
            e->SetEDate(ok ? date : kNoDate);
            break;
        }
        case fkCategory: e->SetCategory(value); break;
        case fkTags: e->SetTags(value); break;
        case fkCustom: break;
        }
        // Runs for each kind, since the copy may have held a password.
        fl::SecureClear(value);
    }
}
