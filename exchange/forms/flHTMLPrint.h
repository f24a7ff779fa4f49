#pragma once
// The print dialog: the entries of a folder, a selection or the favourites laid out as a paged
// report, previewed, printed and saved as PDF.
#include "exchange/forms/flReportLayout.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTimer;
class QToolButton;
class IEntryEditingView;
class TInfo2Item;
class TInfo2Items;
class TReportPreview;

class TfrmHTMLReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHTMLReport(IEntryEditingView* view, QWidget* owner = nullptr);
    ~TfrmHTMLReport() override;

    // Preview and its tool bar
    TReportPreview* GDIPages;
    QScrollArea* PreviewScroll;
    QAction* acFirst;
    QAction* acPrior;
    QAction* acNext;
    QAction* acLast;
    QAction* acZoomOut;
    QAction* acZoomIn;
    QToolButton* btnZoom;
    QAction* acExport;
    QAction* acViewContent;
    QAction* acViewLayout;
    QWidget* pnlContent;
    QWidget* pnlLayout;
    // Content
    QRadioButton* rbPrintAll;
    QRadioButton* rbPrintSelected;
    QComboBox* cbGroup;
    QCheckBox* chkRecursive;
    QListWidget* lvPasswords;
    // Each entry item's hidden detail texts (a QStringList): kind, last change, expiry, user name,
    // URL and place in the database.
    static constexpr int DetailTextsRole = Qt::UserRole + 1;
    static QStringList EntryDetailTexts(const TInfo2Item& entry);
    // The list's column header, shown in the "Details" style; a click sorts by description.
    QHeaderView* hdrPasswords;
    // The context menu's view styles "Icons", "Small Icons", "List", "Details".
    enum TListStyle { lsIcons, lsSmallIcons, lsList, lsDetails };
    QAction* acListStyle[4];
    QComboBox* cbSortColumn;
    QComboBox* cbSortOrder;
    QGroupBox* grpFields;
    QCheckBox *chkPrintFolders, *ckboxType, *ckboxUrl, *ckboxUser, *ckboxPass, *ckboxCreation, *ckboxExpiry,
        *ckboxCategory, *ckboxImportance, *ckboxCustomFields, *ckboxComment, *ckboxLastAccessed, *ckboxTANs,
        *ckboxAttachments, *ckboxTags, *ckboxAuthor, *ckboxDescription;
    // Layout
    QLineEdit* edTitle;
    QRadioButton* rbPortrait;
    QRadioButton* rbLandscape;
    QCheckBox *chkPrintDateTime, *chkPrintAppName, *chkPrintFileName, *chkPrintPageNumbers;
    QSpinBox *seLeft, *seRight, *seTop, *seBottom;
    QLabel *pnlTitle, *pnlGroups, *pnlEntries;
    QPushButton* btnPrint;
    QPushButton* btnCancel;
    QTimer* TimerGenerate;

    std::vector<TInfo2Item*> FItemArray;
    bool FLoading = false;

    void LoadPrintLayout();
    void SavePrintLayout();
    TInfo2Items* GetPrintCollection() const;
    void GeneratePrintOut(TInfo2Items* collection);
    const TReport& Report() const { return FReport; }
    // Every option control's change: a new layout one second after the last change.
    void ParamsChanged();
    void rbPrintAllClick();
    void cbGroupChange();
    void SetListStyle(TListStyle style);
    TListStyle ListStyle() const { return FListStyle; }
    // The header click: by description, ascending first, reversed on each further click.
    void SortListByName();
    void btnPrintClick();
    void acExportExecute();
    void FontLabelClick(QLabel* label);
    // The preview.
    int CurrentPage() const;
    void SetCurrentPage(int page);
    int Zoom() const { return FZoom; }
    void SetZoom(int percent);
    void SetZoomMode(int mode); // 1 page fit, 2 page width
    void ZoomIn();
    void ZoomOut();
    void UpdateNavigation();

    // Choices the platform makes; tests replace them.
    // The printer dialog: configures the printer, false when cancelled.
    static std::function<bool(QWidget* parent, QPrinter& printer)>& PrintDialogProbe();
    // The PDF file name; empty when cancelled.
    static std::function<QString(QWidget* parent, const QString& suggested)>& PdfFileDialogProbe();
    // Opens the written PDF with the desktop's handler.
    static std::function<void(const QString& file)>& OpenFileProbe();
    // The font dialog: true with the chosen font.
    static std::function<bool(QWidget* parent, QFont& font)>& FontDialogProbe();
    // Writes the PDF of the current layout (through a secret temporary file).
    void ExportPDF(const QString& fileName);

    TLangTexts siLang{QStringLiteral("TfrmHTMLReport"), &LangDispatcher()};
    // The texts that depend on the state, in the active language.
    void UpdateTexts();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ListFolder(TInfo2Items& collection);
    TReportSettings Settings() const;
    void ApplyZoom();
    IEntryEditingView* FView;
    TReport FReport;
    int FZoom = 100;
    int FZoomMode = 2;
    TListStyle FListStyle = lsDetails;
    Qt::SortOrder FNameOrder = Qt::DescendingOrder; // the next click reverses it
    bool FShown = false;
};

// The three entry routines of the view's print actions; each opens only for a grant the view
// issued for printing.
void ExecutePrintEntries(TInfo2Items* collection);
void ExecutePrintSelectedEntries(const std::vector<TInfo2Item*>& items);
void ExecutePrintFavorites(IEntryEditingView* view);
