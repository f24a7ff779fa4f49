// The version comparison report.
#include "editor/ComparePasswords.h"

#include "editor/flTanFiles.h"
#include "model/flAttachments.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flEntryDisplayTexts.h"
#include "shell/flMainFrameClipboard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The dialog's texts by number (IDS_0, IDS_2, ...); an unknown number shows its identifier.
QString IDS(int id)
{
    const QString key = QStringLiteral("IDS_%1").arg(id);
    return LangDispatcher().Text(QStringLiteral("TfrmCompareDetails"), key);
}

void CopyToClipboard(const QString& text)
{
    // Copied as any field is, with no entry: marked secret and cleared after the program's delay.
    try {
        // An EAbort ends the copy silently, while other exceptions reach the caller.
        CopyFieldToClipboard(nullptr, cfkText, text);
    } catch (const EAbort&) {
    }
}

// Either side may be null for a number found in one entry only. Callers then pass all as true, so
// that every property is listed with the absent side blank; with all false only differing
// properties get a row.
void AddTanRows(TCompareRow& sub, const TTANItem* a, const TTANItem* b, bool all)
{
    auto value = [](const TTANItem* t) { return t ? t->GetValue() : QString(); };
    auto used = [](const TTANItem* t) { return t ? DateTimeToDisplayStr(t->Used) : QString(); };
    auto amount = [](const TTANItem* t) { return t ? TanCurrencyText(t->Amount) : QString(); };
    // An empty item takes the place of a null side in the comparisons, so x and y can be read
    // without further checks. The texts shown still depend on a and b themselves.
    const TTANItem none(nullptr);
    const TTANItem& x = a ? *a : none;
    const TTANItem& y = b ? *b : none;
    if (all || x.SNumber != y.SNumber)
        sub.Add(IDS(31), a ? x.SNumber : QString(), b ? y.SNumber : QString());
    if (all || x.Value != y.Value)
        sub.Add(IDS(22), value(a), value(b), true);
    if (all || !SameDateTimeValue(x.Used, y.Used))
        sub.Add(IDS(34), used(a), used(b));
    if (all || x.Amount != y.Amount)
        sub.Add(IDS(35), amount(a), amount(b));
    if (all || x.Comment != y.Comment)
        sub.Add(IDS(12), a ? x.Comment : QString(), b ? y.Comment : QString());
    if (all || x.CCode != y.CCode)
        sub.Add(IDS(37), a ? x.CCode : QString(), b ? y.CCode : QString());
}

// Unlike AddTanRows, this has no substitute for a null side. The caller must pass all as true when
// a or b is null, because only the short circuit of "all ||" keeps the comparisons from
// dereferencing it.
void AddAttachmentRows(TCompareRow& sub, const TAttachment* a, const TAttachment* b, bool all)
{
    auto text = [](const TAttachment* t, QString TAttachment::*member) { return t ? t->*member : QString(); };
    auto modified = [](const TAttachment* t) { return t ? DateTimeToDisplayStr(t->LastModified) : QString(); };
    if (all || a->FileName != b->FileName)
        sub.Add(IDS(53), text(a, &TAttachment::FileName), text(b, &TAttachment::FileName));
    if (all || a->OriginalPath != b->OriginalPath)
        sub.Add(IDS(54), text(a, &TAttachment::OriginalPath), text(b, &TAttachment::OriginalPath));
    if (all || !SameDateTimeValue(a->LastModified, b->LastModified))
        sub.Add(IDS(8), modified(a), modified(b));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rows

TCompareRow* TCompareRow::Add(const QString& property, const QString& v1, const QString& v2, bool sensitive)
{
    // The parent owns the row through Children, and Parent is only a pointer back. Since each row
    // has its own heap allocation, the returned pointer stays valid while Children grows, and ends
    // when Children is cleared.
    auto row = std::make_unique<TCompareRow>();
    row->Property = property;
    row->Value1 = v1;
    row->Value2 = v2;
    row->Sensitive = sensitive;
    row->Parent = this;
    Children.push_back(std::move(row));
    return Children.back().get();
}

// The values can be readable passwords, so they are passed to WipeString before their memory is
// released. Destroying a row destroys its Children too, so clearing the root's list treats the
// whole tree this way.
TCompareRow::~TCompareRow()
{
    WipeString(Value1);
    WipeString(Value2);
}

// Only differences produce rows, so two equal entries leave root empty. Single properties become
// flat rows; URLs, fields, TANs and attachments become groups. For a group, the items of a are
// looked up in b first, then b is walked for those that a lacks, so a matched pair is not listed a
// second time.
void BuildDifferenceRows(TCompareRow& root, const TInfo2Item& a, const TInfo2Item& b, const TPassFile* database)
{
    // For texts shown as they are; values to be masked are added directly with the sensitive flag.
    auto plain = [&root](int id, const QString& x, const QString& y) {
        if (x != y)
            root.Add(IDS(id), x, y);
    };
    plain(2, a.ID(), b.ID());
    // An icon row carries no text, only two image numbers, which the model turns into decorations
    // for columns 1 and 2.
    if (a.ImageIndex() != b.ImageIndex() || a.ImageCustom() != b.ImageCustom()) {
        TCompareRow* row = root.Add(IDS(3));
        row->Image1 = GetEntryImageIndex(database, a);
        row->Image2 = GetEntryImageIndex(database, b);
    }
    // The stored form decides whether there is a difference, and the getter supplies the text to
    // show. Password, URL, comment and field values below follow the same pattern.
    if (a.StoredLogin() != b.StoredLogin())
        root.Add(IDS(4), a.GetLogin(), b.GetLogin(), true);
    if (a.StoredPass() != b.StoredPass())
        root.Add(IDS(6), a.GetPass(), b.GetPass(), true);
    if (!SameDateTimeValue(a.EDate(), b.EDate()))
        root.Add(IDS(9), ExpiryDateToStr(a), ExpiryDateToStr(b));
    if (a.StoredURL() != b.StoredURL())
        root.Add(IDS(10), a.GetURL(), b.GetURL(), true);
    if (a.StoredComment() != b.StoredComment())
        root.Add(IDS(12), a.GetComment(), b.GetComment(), true);
    if (a.Importance() != b.Importance())
        root.Add(IDS(14), EntryImportanceText(a), EntryImportanceText(b));
    plain(15, a.Template(), b.Template());
    if (a.ACM() != b.ACM())
        root.Add(IDS(16), AutoCompleteMethodText(a), AutoCompleteMethodText(b));
    plain(17, a.ParamStr(), b.ParamStr());
    plain(18, a.Category(), b.Category());
    if (a.WndTitle() != b.WndTitle())
        root.Add(LangText("TfrmCompareDetails", "txtWindowTitle"), a.WndTitle(), b.WndTitle());
    plain(19, a.CustomBrowser(), b.CustomBrowser());
    plain(23, a.Tags(), b.Tags());
    // The secret itself is never shown, masked or not.
    if (a.Secret() != b.Secret())
        root.Add(IDS(24), QString(a.Secret().size(), QLatin1Char('*')), QString(b.Secret().size(), QLatin1Char('*')));
    plain(25, a.WarnMsg(), b.WarnMsg());
    if (a.WarnLvl() != b.WarnLvl())
        root.Add(IDS(26), QString::number(a.WarnLvl()), QString::number(b.WarnLvl()));
    plain(27, a.WarnVerify(), b.WarnVerify());
    if (a.LinkedItem() != b.LinkedItem())
        root.Add(LangText("TfrmCompareDetails", "txtLinkedTo"), a.LinkedItem(), b.LinkedItem());

    // The count is checked first so that a group title never appears without a reason.
    if (CountURLDifferences(a, b) > 0) {
        TCompareRow* group = root.Add(IDS(13));
        auto missing = [](const QStringList& list, const QString& url) {
            return !list.contains(url, Qt::CaseInsensitive);
        };
        for (const QString& url : a.URLs())
            if (missing(b.URLs(), url))
                group->Add(IDS(28), url, QString());
        for (const QString& url : b.URLs())
            if (missing(a.URLs(), url))
                group->Add(IDS(28), QString(), url);
    }
    if (a.CountFieldDifferences(b) > 0) {
        TCompareRow* group = root.Add(IDS(20));
        for (const auto& f : a.Fields()) {
            const TPswField* g = b.Fields().Find(f->Name());
            // A field found in b without differences matches neither this branch nor the next, and
            // so gets no row.
            if (g && f->CountDifferences(*g) > 0) {
                TCompareRow* sub = group->Add(f->Name());
                // This covers a match that Find returned although the two names are not spelled
                // identically.
                if (f->Name() != g->Name())
                    sub->Add(IDS(21), f->Name(), g->Name());
                if (f->StoredValue() != g->StoredValue())
                    sub->Add(IDS(22), f->GetValue(), g->GetValue(), true);
            } else if (!g) {
                // The field exists only in a: its name and value go to the first side and the
                // second stays blank. The loop over b below does the mirror image.
                TCompareRow* sub = group->Add(f->Name());
                sub->Add(IDS(21), f->Name(), QString());
                sub->Add(IDS(22), f->GetValue(), QString(), true);
            }
        }
        for (const auto& g : b.Fields())
            if (!a.Fields().Find(g->Name())) {
                TCompareRow* sub = group->Add(g->Name());
                sub->Add(IDS(21), QString(), g->Name());
                sub->Add(IDS(22), QString(), g->GetValue(), true);
            }
    }
    if (a.CountTANDifferences(b) > 0) {
        TCompareRow* group = root.Add(IDS(30));
        for (const auto& t : a.TANs()) {
            // Items are paired by SNumber, so a changed number is not reported as a change. If
            // "12" in a became "13" in b, there is one row for 12 with a blank second side and one
            // for 13 with a blank first side.
            const TTANItem* u = b.TANs().Find(t->SNumber);
            if (u && t->CountDifferences(*u) > 0)
                AddTanRows(*group->Add(t->SNumber), t.get(), u, false);
            else if (!u)
                AddTanRows(*group->Add(t->SNumber), t.get(), nullptr, true);
        }
        for (const auto& u : b.TANs())
            if (!a.TANs().Find(u->SNumber))
                AddTanRows(*group->Add(u->SNumber), nullptr, u.get(), true);
    }
    if (a.CountAttachmentDifferences(b) > 0) {
        TCompareRow* group = root.Add(IDS(52));
        const TAttachments& x = a.Attachments();
        const TAttachments& y = b.Attachments();
        for (int i = 0; i < x.Count(); ++i) {
            const TAttachment* p = x[i];
            // Attachments are paired by file name, so a file whose name was changed to an
            // unrelated one shows up as two entries, each with one blank side.
            const TAttachment* q = y.Find(p->FileName);
            if (q && p->CountDifferences(*q) > 0)
                AddAttachmentRows(*group->Add(p->FileName), p, q, false);
            else if (!q)
                AddAttachmentRows(*group->Add(p->FileName), p, nullptr, true);
        }
        for (int i = 0; i < y.Count(); ++i)
            if (!x.Find(y[i]->FileName))
                AddAttachmentRows(*group->Add(y[i]->FileName), nullptr, y[i], true);
    }
}

// ---------------------------------------------------------------------------------------------
// Tree model

TCompareTreeModel::TCompareTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    FTitles[0] = LangText("TfrmCompareDetails", "txtProperty");
}

// Model indexes hold bare pointers to rows, and clearing Children destroys those rows. The begin
// and end calls make attached views drop their old indexes, and let fill add rows without a signal
// for each. FRoot itself stays in place, as its address marks the top level in parent().
void TCompareTreeModel::Reset(std::function<void(TCompareRow&)> fill)
{
    beginResetModel();
    FRoot.Children.clear();
    fill(FRoot);
    endResetModel();
}

// The rows keep their clear text whatever the setting; masking happens when CellText is asked for
// a cell. Switching therefore needs a repaint but no rebuild.
void TCompareTreeModel::SetMasked(bool masked)
{
    FMasked = masked;
    // Rows below the top level repaint with the view (the dialog updates its viewport).
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 2));
}

// No signal is sent, so the images should be set before the rows are built, as ShowCompareDetails
// does.
void TCompareTreeModel::SetImages(TCompareImages images1, TCompareImages images2)
{
    FImages1 = std::move(images1);
    FImages2 = std::move(images2);
}

void TCompareTreeModel::SetTitles(const QString& title1, const QString& title2)
{
    // The first title is looked up again because this also runs after a change of language.
    FTitles[0] = LangText("TfrmCompareDetails", "txtProperty");
    FTitles[1] = title1;
    FTitles[2] = title2;
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

// The pointer was stored by index() or parent() and is good only until the next Reset. An invalid
// index gives null, not the root, so callers that accept the top level handle it themselves.
TCompareRow* TCompareTreeModel::Row(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TCompareRow*>(index.internalPointer()) : nullptr;
}

QString TCompareTreeModel::CellText(const TCompareRow& row, int column) const
{
    if (column == 0)
        return row.Property;
    const QString& value = column == 1 ? row.Value1 : row.Value2;
    // One asterisk stands for each character: "abc" becomes "***", and an empty value stays empty,
    // so a side without the item still looks blank. Tooltips come through here as well and are
    // masked alike.
    if (FMasked && row.Sensitive)
        return QString(value.size(), QLatin1Char('*'));
    return value;
}

QModelIndex TCompareTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TCompareRow* p = parent.isValid() ? Row(parent) : &FRoot;
    if (!p || row < 0 || row >= int(p->Children.size()) || column < 0 || column > 2)
        return {};
    // All three columns of a row carry the same row pointer; the column alone tells the property
    // from the two values.
    return createIndex(row, column, p->Children[size_t(row)].get());
}

QModelIndex TCompareTreeModel::parent(const QModelIndex& child) const
{
    const TCompareRow* row = Row(child);
    // FRoot is never exposed as an index, so a top-level row reports an invalid parent.
    if (!row || !row->Parent || row->Parent == &FRoot)
        return {};
    const TCompareRow* p = row->Parent;
    const TCompareRow* grand = p->Parent;
    // Rows do not store their position, so the parent is searched for among its siblings. grand
    // cannot be null here: p is not FRoot, and rows made by Add have a parent. For a field's value
    // row, p is the field's row and grand the fields group.
    for (size_t i = 0; i < grand->Children.size(); ++i)
        if (grand->Children[i].get() == p)
            return createIndex(int(i), 0, const_cast<TCompareRow*>(p));
    return {};
}

int TCompareTreeModel::rowCount(const QModelIndex& parent) const
{
    // Children hang below column 0 only, which agrees with the column that parent() returns.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TCompareRow* p = parent.isValid() ? Row(parent) : &FRoot;
    return p ? int(p->Children.size()) : 0;
}

int TCompareTreeModel::columnCount(const QModelIndex&) const { return 3; }

QVariant TCompareTreeModel::data(const QModelIndex& index, int role) const
{
    const TCompareRow* row = Row(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return CellText(*row, index.column());
    case Qt::DecorationRole: {
        // Column 0 gets image 0 and so no icon. The image function may also be empty, which is
        // checked before it is called.
        const int image = index.column() == 1 ? row->Image1 : index.column() == 2 ? row->Image2 : 0;
        const TCompareImages& images = index.column() == 1 ? FImages1 : FImages2;
        if (image > 0 && images)
            return images(image);
        return {};
    }
    default: return {};
    }
}

QVariant TCompareTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return FTitles[section];
    return {};
}

// ---------------------------------------------------------------------------------------------
// Dialog

TfrmCompareDetails::TfrmCompareDetails(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmCompareDetails"));
    setProperty("HelpKeyword", QStringLiteral("compare-entries"));
    auto* root = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    root->addWidget(Label1);
    VT = new QTreeView(this);
    VT->setObjectName(QStringLiteral("VT"));
    FModel = new TCompareTreeModel(this);
    VT->setModel(FModel);
    VT->setRootIsDecorated(true);
    // Equal heights spare the view from measuring each row.
    VT->setUniformRowHeights(true);
    VT->setSelectionBehavior(QAbstractItemView::SelectRows);
    VT->setSelectionMode(QAbstractItemView::SingleSelection);
    VT->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VT->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(midlight);"
                                     " border-bottom: 1px solid palette(midlight); }"));
    VT->header()->setStretchLastSection(true);
    VT->setColumnWidth(0, 200);
    VT->setColumnWidth(1, 240);
    VT->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(VT, 1);
    auto* bottom = new QHBoxLayout;
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    bbnOk = new QPushButton(this);
    bbnOk->setObjectName(QStringLiteral("bbnOk"));
    bbnOk->setDefault(true);
    bottom->addWidget(CheckBox1);
    bottom->addStretch();
    bottom->addWidget(bbnOk);
    root->addLayout(bottom);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    tbCopyToClipboard = PopupMenu1->addAction(QString());
    tbCopyToClipboard->setObjectName(QStringLiteral("tbCopyToClipboard"));
    connect(bbnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(CheckBox1, &QCheckBox::toggled, this, &TfrmCompareDetails::CheckBox1Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TfrmCompareDetails::PopupMenu1Popup);
    connect(tbCopyToClipboard, &QAction::triggered, this, &TfrmCompareDetails::tbCopyToClipboardClick);
    connect(VT, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(VT->viewport()->mapToGlobal(at)); });
    // The texts are looked up while the rows are built, so a new language means building the
    // report again. That is possible even before the items are set: the tree is then simply empty.
    siLang.OnChangeLanguage = [this] { BuildDifferenceReport(); };
    siLang.Attach(this);
    resize(760, 520);
}

void TfrmCompareDetails::FormCreate(const TPassFile* database)
{
    FDatabase = database;
    // Values start masked unless the database has LastShowEditPass set. Without a database the box
    // is checked too.
    CheckBox1->setChecked(!(database && database->LastShowEditPass));
    // The model is told explicitly because toggled fires only on a change: a new check box is
    // unchecked, so setChecked(false) would emit nothing.
    FModel->SetMasked(CheckBox1->isChecked());
}

// This can run repeatedly, from ShowCompareDetails and on each language change. If either item is
// missing, the old rows are still removed and none are added.
void TfrmCompareDetails::BuildDifferenceReport()
{
    const QString id1 = FItem1 ? FItem1->ID() : QString();
    const QString id2 = FItem2 ? FItem2->ID() : QString();
    FModel->SetTitles(IDS(0).replace(QStringLiteral("%s"), id1), IDS(1).replace(QStringLiteral("%s"), id2));
    FModel->Reset([this](TCompareRow& root) {
        if (FItem1 && FItem2)
            BuildDifferenceRows(root, *FItem1, *FItem2, FDatabase);
    });
    // Groups open, their sub-items stay closed.
    for (int i = 0; i < FModel->rowCount(); ++i) {
        // A model reset makes the tree forget which rows were open, so they are opened again after
        // each rebuild.
        const QModelIndex group = FModel->index(i, 0);
        if (FModel->rowCount(group) > 0 || FModel->Row(group)->Value1.isEmpty())
            VT->expand(group);
    }
}

void TfrmCompareDetails::CheckBox1Click()
{
    FModel->SetMasked(CheckBox1->isChecked());
    // Repaints the nested rows, which the signal from SetMasked does not cover.
    VT->viewport()->update();
}

void TfrmCompareDetails::PopupMenu1Popup()
{
    const QModelIndex current = VT->currentIndex();
    // A current index can outlive its selection, so both are checked. The copy command is offered
    // only on a value column, since column 0 holds just the property name.
    const bool selected = current.isValid() && VT->selectionModel()->isSelected(current.siblingAtColumn(0));
    tbCopyToClipboard->setEnabled(selected && (current.column() == 1 || current.column() == 2));
}

void TfrmCompareDetails::tbCopyToClipboardClick()
{
    const QModelIndex current = VT->currentIndex();
    const TCompareRow* row = FModel->Row(current);
    if (!row || (current.column() != 1 && current.column() != 2))
        return;
    // The row's own value is copied, not the cell's text, so the clipboard gets the real value
    // even while asterisks are shown.
    CopyToClipboard(current.column() == 1 ? row->Value1 : row->Value2);
}

// The items and the database are borrowed, and must stay alive until the dialog closes.
void ShowCompareDetails(const TInfo2Item* item1, const TInfo2Item* item2, TCompareImages images1,
                        TCompareImages images2, const TPassFile* database)
{
    // Declared before the dialog, the guard is released only after the dialog has been destroyed.
    TModalDialogGuard modal;
    TfrmCompareDetails dialog;
    dialog.FormCreate(database);
    dialog.FItem1 = item1;
    dialog.FItem2 = item2;
    dialog.FModel->SetImages(std::move(images1), std::move(images2));
    // Database, items and images are all set by now: the icon rows need the database while being
    // built, and the view asks for the images when it paints.
    dialog.BuildDifferenceReport();
    dialog.exec();
}

