#pragma once
// The paged report of entries: one layout in points (1/72 inch) on A4 pages, painted alike on the
// preview, a printer and a PDF writer, so all three show the same pages.
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QRectF>
#include <functional>
#include <vector>

class QIODevice;
class QPagedPaintDevice;
class QPainter;
class TInfo2Item;
class TInfo2Items;

struct TReportSettings {
    QString Title;      // empty: the folder's name
    bool Landscape = false;
    int MarginLeft = 20, MarginTop = 15, MarginRight = 15, MarginBottom = 15; // millimetres
    bool PrintDateTime = true, PrintAppName = true, PrintFileName = true, PrintPageNumbers = true,
         PrintFolders = true;
    bool Type = true, URL = true, User = true, Pass = true, Creation = true, Expiry = true, Category = true,
         Importance = true, CustomFields = true, Comment = true, LastAccessed = true, TANs = true,
         Attachments = true, Tags = true, Author = true;
    int SortColumn = 1; // 0 description .. 8 category
    int SortOrder = 1;  // 1 ascending, -1 descending
    bool All = true;    // "All passwords"
    bool Recursive = false;
    // Whether an entry is printed when not "All passwords" (its list item is checked).
    std::function<bool(const TInfo2Item&)> EntryChecked;
    QFont TitleFont, GroupFont, EntryFont;
    QColor TitleColor = Qt::black, GroupColor = Qt::black, EntryColor = Qt::black;
    QString AppTitle;
    QString DatabaseName;
    QDateTime Now;
};

class TReport {
public:
    TReport();
    ~TReport();

    // Lays the report out anew for the collection.
    void Generate(TInfo2Items& collection, const TReportSettings& settings);
    void Clear();
    int PageCount() const { return int(FPages.size()); }
    // The page in points.
    QSizeF PageSize() const { return FPageSize; }
    // Paints one page (0-based) on a painter whose device has that many device pixels per point.
    void PaintPage(QPainter& painter, int page, qreal pixelsPerPoint) const;
    // Every page on a paged device (printer or PDF writer), which must be set to this page size.
    void Render(QPagedPaintDevice& device) const;
    // The whole report as PDF.
    void WritePdf(QIODevice& out) const;
    // How often the report was laid out (tests count the coalescing of changes).
    int LayoutCount() const { return FLayoutCount; }

    struct TItem {
        enum TKind { ikText, ikRule, ikDashed, ikPassword };
        TKind Kind = ikText;
        QRectF Rect;
        QString Text;
        int Font = 0; // index into the fonts below
        Qt::Alignment Align = Qt::AlignLeft;
        const TInfo2Item* Entry = nullptr; // a password row: its text is fetched while painting
    };

private:
    friend class TReportBuilder;
    struct TFontDef {
        QFont Font;
        QColor Color;
    };
    QSizeF FPageSize;
    std::vector<TFontDef> FFonts;
    std::vector<std::vector<TItem>> FPages;
    int FLayoutCount = 0;
};
