// The view's layout in the options file (section "Main"): entry-list columns, sort settings and
// the widths of the navigation and details panels. Widths are stored at 96 dpi and scaled to the
// view on reading and back on writing, so a layout moves between screens of different density.
// Also the wheel handlers of the details panel and the custom-field copy.
#include "views/flMainView.h"

#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flIniFile.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
const QString kSection = QStringLiteral("Main");

QString Key(const char* prefix, int index) { return QString::fromLatin1(prefix) + QString::number(index); }

int Scaled(int value, double factor) { return int(std::lround(value * factor)); }
} // namespace

std::function<double(const QWidget*)>& TMainView::LayoutScaleProbe()
{
    static std::function<double(const QWidget*)> probe;
    return probe;
}

double TMainView::LayoutScale() const
{
    const double scale = LayoutScaleProbe() ? LayoutScaleProbe()(this) : logicalDpiX() / 96.0;
    return scale > 0 ? scale : 1.0;
}

void TMainView::RestoreLayout()
{
    TFLIniFile* ini = OptionsIniFile();
    if (!ini || !Display)
        return;
    const double scale = LayoutScale();
    TViewHeader* header = Display->vtEntriesHeader;
    // Columns, with the header's repaints held back.
    header->setUpdatesEnabled(false);
    std::vector<std::pair<int, int>> positions;
    for (int i = 0; i < kEntryColumnCount; ++i) {
        // A column that cannot be resized keeps its design width; one squeezed to a few pixels
        // (a layout stored from a narrow window) opens readable.
        if (header->sectionResizeMode(i) != QHeaderView::Fixed) {
            const int width = ini->ReadInteger(kSection, Key("wm", i), Scaled(header->sectionSize(i), 1.0 / scale));
            if (width > 0)
                header->resizeSection(i, std::max(Scaled(width, scale), header->ReadableWidth(i)));
        }
        positions.emplace_back(
            ini->ReadInteger(kSection, Key("pm", i), header->visualIndex(i), 0, kEntryColumnCount - 1), i);
        header->setSectionHidden(i, !ini->ReadBool(kSection, Key("vm", i), !header->isSectionHidden(i)));
    }
    // In stored order, so earlier moves do not shift later ones.
    std::stable_sort(positions.begin(), positions.end());
    for (const auto& [position, logical] : positions)
        header->moveSection(header->visualIndex(logical), position);
    header->setUpdatesEnabled(true);
    // Sort direction and the sort column of each list mode.
    const int direction =
        ini->ReadInteger(kSection, QStringLiteral("sdm"), Display->ListSortOrder() == Qt::DescendingOrder ? 1 : 0, 0, 1);
    if (QAction* a = Display->Action(direction ? QStringLiteral("acSortDesc") : QStringLiteral("acSortAsc")))
        a->trigger();
    for (int j = 0; j < kViewModeCount; ++j)
        Display->SortColumns[size_t(j)] =
            ini->ReadInteger(kSection, Key("sc", j), j == int(vmFavorites) ? 12 : 1, 0, kEntryColumnCount - 1);
    Display->UpdateSortActions();
    // Panel widths; the entry list between them takes the rest once the splitter has its size.
    // Without a stored width a panel is fitted to its content once the splitter has its size
    // (0 here): the splitter's own sizes before the first show are no design widths.
    const int navigation = Scaled(ini->ReadInteger(kSection, QStringLiteral("Navigation"), 0), scale);
    const int details = Scaled(ini->ReadInteger(kSection, QStringLiteral("Details"), 0), scale);
    FPendingPanels = QSize(std::max(0, navigation), std::max(0, details));
    ApplyPanelWidths();
}

void TMainView::ApplyPanelWidths()
{
    if (!FPendingPanels.isValid())
        return;
    QSplitter* splitter = Display->Splitter1;
    const QList<int> sizes = splitter->sizes();
    const int total = sizes.size() == 3 ? sizes[0] + sizes[1] + sizes[2] : 0;
    // First use: the folder tree shows its captions whole and the details their title, within a
    // third of the width each, so the entry list keeps the larger part.
    const double scale = LayoutScale();
    const int third = total / 3;
    const int nav = FPendingPanels.width() > 0 ? FPendingPanels.width()
                                               : std::clamp(Display->FolderCaptionsWidth(), Scaled(150, scale),
                                                            std::max(Scaled(150, scale), third));
    const int details = FPendingPanels.height() > 0
                            ? FPendingPanels.height()
                            : std::clamp(Scaled(300, scale), Scaled(200, scale), std::max(Scaled(200, scale), third));
    splitter->setSizes({nav, std::max(1, total - nav - details), details});
    // Kept until the splitter is shown with room for both panels.
    if (splitter->isVisible() && total > nav + details)
        FPendingPanels = QSize();
}

void TMainView::SaveLayout()
{
    TFLIniFile* ini = OptionsIniFile();
    if (!ini || !Display)
        return;
    const double toDesign = 1.0 / LayoutScale();
    const QHeaderView* header = Display->vtEntriesHeader;
    for (int i = 0; i < kEntryColumnCount; ++i) {
        // A hidden column shows no width here: the stored one stays.
        if (header->sectionResizeMode(i) != QHeaderView::Fixed && !header->isSectionHidden(i))
            ini->WriteInteger(kSection, Key("wm", i), Scaled(header->sectionSize(i), toDesign));
        ini->WriteInteger(kSection, Key("pm", i), header->visualIndex(i));
        ini->WriteBool(kSection, Key("vm", i), !header->isSectionHidden(i));
    }
    ini->WriteInteger(kSection, QStringLiteral("sdm"), Display->ListSortOrder() == Qt::DescendingOrder ? 1 : 0);
    for (int j = 0; j < kViewModeCount; ++j)
        ini->WriteInteger(kSection, Key("sc", j), Display->SortColumns[size_t(j)]);
    // A view never shown keeps the widths it read.
    const QList<int> sizes = Display->Splitter1->sizes();
    const int navigation = FPendingPanels.isValid() ? FPendingPanels.width() : sizes.value(0);
    const int details = FPendingPanels.isValid() ? FPendingPanels.height() : sizes.value(2);
    if (navigation > 0 && details > 0) {
        ini->WriteInteger(kSection, QStringLiteral("Details"), Scaled(details, toDesign));
        ini->WriteInteger(kSection, QStringLiteral("Navigation"), Scaled(navigation, toDesign));
    }
}

// ---- handlers ----

void TMainView::ConnectLayoutHandlers()
{
    Display->memComments->viewport()->installEventFilter(this);
    Display->ScrollBox1->viewport()->installEventFilter(this);
    // The comment boxes of the rows come and go with the selection: caught when they are polished.
    Display->ScrollBoxContent->installEventFilter(this);
    Display->Splitter1->installEventFilter(this);
}

bool TMainView::eventFilter(QObject* watched, QEvent* e)
{
    if (Display && watched == Display->Splitter1 && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) {
        if (FPendingPanels.isValid())
            QTimer::singleShot(0, this, [this] { ApplyPanelWidths(); });
    } else if (Display && watched == Display->ScrollBoxContent && e->type() == QEvent::ChildPolished) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
            for (QTextEdit* memo : child->findChildren<QTextEdit*>())
                memo->viewport()->installEventFilter(this);
    } else if (e->type() == QEvent::Wheel) {
        if (auto* viewport = qobject_cast<QWidget*>(watched))
            if (auto* area = qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()))
                if (DetailsMouseWheel(area, static_cast<QWheelEvent*>(e)))
                    return true;
    }
    return QWidget::eventFilter(watched, e);
}

bool TMainView::DetailsMouseWheel(QAbstractScrollArea* AControl, QWheelEvent* e)
{
    if (!AControl || !e)
        return false;
    QWidget* client = AControl->viewport();
    if (!client->rect().contains(client->mapFromGlobal(e->globalPosition().toPoint())))
        return false;
    QScrollBar* bar = AControl->verticalScrollBar();
    const auto step = e->angleDelta().y() <= 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
    for (int i = 0; i < QApplication::wheelScrollLines(); ++i)
        bar->triggerAction(step);
    e->accept();
    return true;
}

void TMainView::CopyDetailFieldClick(QObject* Sender)
{
    try {
        if (!WorkingFile_ || !Sender)
            return;
        const QString finger = Sender->property("FieldEntry").toString();
        const QString name = Sender->property("FieldName").toString();
        const int index = Sender->property("FieldIndex").toInt();
        // A global field belongs to no entry; any other to the entry shown.
        TInfo2Item* owner = finger.isEmpty() ? nullptr : WorkingFile_->FindItem(finger);
        if (!finger.isEmpty() && !owner)
            return;
        TPswFields& fields = owner ? owner->Fields() : WorkingFile_->GlobalFields();
        TPswField* field = index >= 0 && index < fields.Count() && fields[index]->Name() == name ? fields[index] : nullptr;
        for (int i = 0; !field && i < fields.Count(); ++i)
            if (fields[i]->Name() == name)
                field = fields[i];
        if (!field)
            return;
        QString value = field->GetValue();
        fl::ScopedWipe<QString> wipe(value);
        const bool date = name.compare(QLatin1String("IDS_IdentityBirthDate"), Qt::CaseInsensitive) == 0;
        CopyFieldToClipboard(owner, date ? cfkDate : cfkText, value);
    } catch (...) {
    }
}
