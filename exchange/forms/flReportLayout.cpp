/*
 * Turns the entries of a folder into pages of positioned text and rule items, measured in points,
 * and paints those pages on a paged device or into a PDF. Generate wipes the earlier layout and
 * hands the report to a TReportBuilder, which writes the title, walks the folders recursively and
 * adds headers and footers once the page count is known. Line breaks are decided at layout time on
 * one fixed measuring device, so screen, printer and PDF break alike. A password row stores a line
 * number and a pointer to its entry, and the password is read again while painting, so the entries
 * must outlive the painting.
 */
#include "exchange/forms/flReportLayout.h"

#include "exchange/forms/flExportWriters.h"
#include "model/flAttachments.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "platform/flDateTime.h"
#include "platform/flProductName.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesLaunch.h"
#include "shell/flEntryDisplayTexts.h"
#include "shell/flMainFrame.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace {

// Pixels at this resolution are converted back to points by 72 / 1200, so 600 measured pixels are
// 36 points.
constexpr qreal kMeasureDpi = 1200;
constexpr qreal kMmToPt = 72.0 / 25.4;

// An English text stands in where the active language supplies an empty one, so a label is not
// lost.
QString LayTxt(const QString& text, const char* english) { return text.isEmpty() ? QString::fromUtf8(english) : text; }

// No text for a date that is not there (0 and below: an entry imported without one). The report
// is read by people: dates and amounts in the chosen language's conventions (the default locale).
QString LayDate(TDateTime value)
{
    // The limit is 1 and not 0, so a value with no whole day, such as 0.5, gives no text either.
    if (value < 1) return QString();
    const QDateTime dt = fl::DateTimeToQDateTime(value);
    return dt.isValid() ? QLocale().toString(dt.date(), QLocale::ShortFormat) : QString();
}

// Text is measured on one high-resolution device whatever it is painted on later.
const QImage& MeasureDevice()
{
    // Built on the first call and kept until the program ends. One pixel is enough, because font
    // metrics take just the resolution from it: 1200 / 0.0254 rounds to 47244 dots per metre.
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        const int dpm = qRound(kMeasureDpi / 0.0254);
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return image;
}

// Font metrics in points. The font must be the same one that is painted later, or the wrapped
// lines no longer fit their rectangles.
struct TMetrics {
    explicit TMetrics(const QFont& font) : M(font, &MeasureDevice()) {}
    qreal Width(const QString& text) const { return M.horizontalAdvance(text) * 72.0 / kMeasureDpi; }
    qreal Line() const { return M.lineSpacing() * 72.0 / kMeasureDpi; }
    QFontMetricsF M;
};

// Greedy word wrap; a word wider than the line is broken between characters.
QStringList Wrap(const QString& text, const TMetrics& m, qreal width)
{
    // The result has at least one line: an empty text gives one empty line, which Row turns into a
    // blank row.
    QStringList lines;
    QString normalized = text;
    // The pair goes first; replacing the single '\r' before it would turn each "\r\n" into two
    // line breaks.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& paragraph : normalized.split(QLatin1Char('\n'))) {
        // A paragraph that fits is taken whole, with its spacing untouched.
        if (m.Width(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QString line;
        const QStringList words = paragraph.split(QLatin1Char(' '));
        for (qsizetype w = 0; w < words.size(); ++w) {
            const QString candidate = line.isEmpty() ? words[w] : line + QLatin1Char(' ') + words[w];
            if (m.Width(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) lines << line;
            line = words[w];
            // Each pass cuts off at least one character, so the loop ends even where a single
            // character is wider than the line. With room for four equally wide characters,
            // "abcdefghij" gives "abcd" and "efgh", and "ij" stays in line for the next word to
            // join.
            while (m.Width(line) > width && line.size() > 1) {
                qsizetype fit = 1;
                while (fit < line.size() && m.Width(line.left(fit + 1)) <= width) ++fit;
                lines << line.left(fit);
                line = line.mid(fit);
            }
        }
        lines << line;
    }
    return lines;
}

QString FieldLabelText(const TInfo2Item& entry, const QString& name)
{
    // Fields of password and custom entries are labelled with their own name; for the other kinds
    // the name is a key to be looked up as a text.
    const TInfoClass kind = entry.InfoClass();
    return FormatFieldLabel(kind == icPassword || kind == icCustom ? name : DataModuleText(name));
}

QString EntryFieldValue(const TInfo2Item& entry, const TPswField& field)
{
    // Works out the printed form of a field by entry kind and field name. An empty result matters
    // to PrintEntryField, which then leaves the row out.
    try {
        const TInfoClass kind = entry.InfoClass();
        const QString& name = field.Name();
        if ((kind == icLicense && name == QLatin1String("IDS_LicensePurchaseDate")) ||
            (kind == icIdentity && name == QLatin1String("IDS_IdentityBirthDate"))) {
            // These two fields hold a day number as text. A text that is not a number, an empty
            // one included, prints as today's date, while a number below 1 gives no text through
            // LayDate.
            bool ok = false;
            const double day = field.GetValue().trimmed().toDouble(&ok);
            return LayDate(ok ? day : fl::DateOf(fl::Now()));
        }
        if (kind == icCreditCard && name == QLatin1String("IDS_CardType")) return CreditCardIssuerName(field.GetValue());
        if (kind == icTeamViewer && name == QLatin1String("IDS_TeamViewerMode")) {
            const QString v = field.GetValue().trimmed();
            if (v == QLatin1String("0")) return LayTxt(GlobalTexts().strSRemoteControl, "Remote control");
            if (v == QLatin1String("1")) return LayTxt(GlobalTexts().strSFileTransfer, "File transfer");
            if (v == QLatin1String("2")) return QStringLiteral("VPN");
            // An unknown mode gives an empty text, and with it no row.
            return QString();
        }
        if (kind == icPuTTy && name == QLatin1String("IDS_PuTTyProtocol")) return PuTTYProtocolName(field.GetValue());
        // A date field holding a day number prints as that date (none for a day number that names
        // no date); one that holds a text (a licence's expiry, a card's "MM/yyyy") as it is.
        const QString value = field.GetValue();
        QString date;
        if (DateFieldText(field, value, date)) return date;
        return value;
    } catch (...) {
        // A field that cannot be read costs its own row and not the whole report.
        return QString();
    }
}

int CompareText(const QString& a, const QString& b) { return QString::localeAwareCompare(a, b); }

int ComparePrintItems(const TInfo2Item* a, const TInfo2Item* b, int column, int order)
{
    // Negative when a belongs before b. Folders and entries are separated before the column is
    // looked at, and the final multiplication turns that around too: ascending puts folders first,
    // descending puts them last.
    int c = 0;
    if (a->IsGroup() != b->IsGroup()) {
        c = a->IsGroup() ? -1 : 1;
    } else {
        try {
            switch (column) {
            case 0: c = CompareText(a->ID(), b->ID()); break;
            // The difference of the two comparisons gives 1, 0 or -1 without subtracting the
            // values themselves.
            case 1: c = (a->Importance() > b->Importance()) - (a->Importance() < b->Importance()); break;
            case 2: {
                // The two passwords live in local strings just for the comparison and are wiped
                // right after it.
                QString pa = a->GetPass(), pb = b->GetPass();
                c = CompareText(pa, pb);
                fl::SecureClear(pa);
                fl::SecureClear(pb);
                break;
            }
            // Dates carry fractions: for 45000.25 and 45000.75 this gives 0 - 1 = -1, where a
            // difference cut to an int would give 0 and call them equal.
            case 3: c = (a->CDate() > b->CDate()) - (a->CDate() < b->CDate()); break;
            case 4: c = (a->EDate() > b->EDate()) - (a->EDate() < b->EDate()); break;
            case 5: c = CompareText(a->GetLogin(), b->GetLogin()); break;
            case 6: c = CompareText(a->GetURL(), b->GetURL()); break;
            case 7: c = CompareText(a->GetComment(), b->GetComment()); break;
            case 8: c = CompareText(a->Category(), b->Category()); break;
            // An unknown column leaves the pair equal, and std::sort promises no order among equal
            // items.
            default: break;
            }
        } catch (...) {
            c = 0;
        }
    }
    return c * order;
}

} // namespace

// ---- the builder ----

class TReportBuilder {
public:
    TReportBuilder(TReport& r, const TReportSettings& s) : R(r), S(s)
    {
        // The base font serves the header, the footer and the blank line above the title,
        // independent of the fonts chosen in the settings.
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPointSizeF(9);
        QFont entryBold = s.EntryFont;
        // The entry font must be set in points: for a font sized in pixels, pointSizeF returns -1.
        entryBold.setPointSizeF(s.EntryFont.pointSizeF() + 2);
        entryBold.setBold(true);
        // The order must match the enum fBase to fEntryBold below, because the items keep just the
        // index into this list.
        R.FFonts = {{base, Qt::black}, {s.TitleFont, s.TitleColor}, {s.GroupFont, s.GroupColor},
                    {s.EntryFont, s.EntryColor}, {entryBold, s.EntryColor}};
        // Ligatures ("fi") reach a PDF as one glyph, so a search for "modified" in the report
        // would find nothing: letters stay letters where the script does not need shaping.
        for (auto& f : R.FFonts)
            f.Font.setStyleStrategy(QFont::StyleStrategy(f.Font.styleStrategy() | QFont::PreferNoShaping));
        // Measured after the style strategy is set, since text without ligatures can have a
        // different width.
        for (const auto& f : R.FFonts) Metrics.emplace_back(f.Font);
        // A4 in points: 210 mm * 72 / 25.4 = 595.2756 and 297 mm gives 841.8898. WritePdf sets up
        // its page as A4 to match.
        R.FPageSize = s.Landscape ? QSizeF(841.8898, 595.2756) : QSizeF(595.2756, 841.8898);
        // Margins come in millimetres, so 20 mm become about 56.7 points.
        Left = s.MarginLeft * kMmToPt;
        Right = R.FPageSize.width() - s.MarginRight * kMmToPt;
        Top = s.MarginTop * kMmToPt;
        Bottom = R.FPageSize.height() - s.MarginBottom * kMmToPt;
        const qreal line = Metrics[fBase].Line();
        // Space is reserved only if something will be printed there. The header text takes one of
        // its two lines and the other keeps it apart from the body.
        HeaderHeight = (s.PrintDateTime || s.PrintAppName) ? 2 * line : 0;
        FooterHeight = (s.PrintFileName || s.PrintPageNumbers) ? 3 * line + 4 : 0;
        BodyTop = Top + HeaderHeight;
        BodyBottom = Bottom - FooterHeight;
        // With very large margins the body still gets four base lines, so its bottom stays below
        // its top and Need can go on placing lines.
        if (BodyBottom - BodyTop < 4 * line) BodyBottom = BodyTop + 4 * line;
        Y = BodyTop;
        // The first page must exist before anything is added, because Add writes to the last page.
        R.FPages.emplace_back();
    }

    enum { fBase = 0, fTitle = 1, fGroup = 2, fEntry = 3, fEntryBold = 4 };

    qreal Width() const { return Right - Left; }

    void NewPage()
    {
        R.FPages.emplace_back();
        Y = BodyTop;
    }
    void Need(qreal height)
    {
        // No break at the top of a page: an item taller than the body would otherwise leave an
        // empty page behind it and fit no better on the next.
        if (Y + height > BodyBottom && Y > BodyTop) NewPage();
    }
    void Add(TReport::TItem item) { R.FPages.back().push_back(std::move(item)); }

    void TextLines(const QString& text, int font)
    {
        const TMetrics& m = Metrics[size_t(font)];
        // Room is checked line by line, so a long text may continue on the next page.
        for (const QString& line : Wrap(text, m, Width())) {
            Need(m.Line());
            Add({TReport::TItem::ikText, QRectF(Left, Y, Width(), m.Line()), line, font, Qt::AlignLeft, nullptr});
            Y += m.Line();
        }
    }
    void RuleLine(TReport::TItem::TKind kind)
    {
        Need(4);
        // A rule is a rectangle without height; PaintPage draws along its top edge, 1.5 points
        // into the 4 points taken here.
        Add({kind, QRectF(Left, Y + 1.5, Width(), 0), QString(), fBase, Qt::AlignLeft, nullptr});
        Y += 4;
    }
    void Title(const QString& text)
    {
        Y += Metrics[fBase].Line(); // one new line
        TextLines(text, fTitle);
        RuleLine(TReport::TItem::ikRule);
    }
    // A two-column row (30 % label, 70 % value); a password row fetches its value while painting.
    void Row(const QString& label, const QString& value, const TInfo2Item* passwordOf = nullptr)
    {
        const TMetrics& m = Metrics[fEntry];
        const qreal labelWidth = Width() * 0.3, valueWidth = Width() * 0.7;
        // The 4 points taken off keep a full label line from touching the value column.
        const QStringList labels = Wrap(label, m, labelWidth - 4);
        const QStringList values = Wrap(value, m, valueWidth);
        // The longer column sets the height of the row; the shorter one just stops, so a two-line
        // label beside a one-line value takes two lines.
        const qsizetype n = std::max(labels.size(), values.size());
        for (qsizetype i = 0; i < n; ++i) {
            Need(m.Line());
            if (i < labels.size() && !labels[i].isEmpty())
                Add({TReport::TItem::ikText, QRectF(Left, Y, labelWidth, m.Line()), labels[i], fEntry, Qt::AlignLeft,
                     nullptr});
            if (i < values.size()) {
                // The password text passed in serves here to count the lines. Each item stores its
                // line index, and PaintPage wraps the password again with the same font and width
                // and picks that line, so both places must wrap identically.
                if (passwordOf)
                    Add({TReport::TItem::ikPassword, QRectF(Left + labelWidth, Y, valueWidth, m.Line()),
                         QString::number(i), fEntry, Qt::AlignLeft, passwordOf});
                else if (!values[i].isEmpty())
                    Add({TReport::TItem::ikText, QRectF(Left + labelWidth, Y, valueWidth, m.Line()), values[i], fEntry,
                         Qt::AlignLeft, nullptr});
            }
            Y += m.Line();
        }
    }

    void PrintEntryField(const TInfo2Item& e, const TPswField& f)
    {
        // This field is left out of the report whatever the settings say.
        if (e.InfoClass() == icLicense && f.Name() == QLatin1String("IDS_LicenseProtected")) return;
        QString value = EntryFieldValue(e, f);
        if (!value.isEmpty()) Row(FieldLabelText(e, f.Name()), value);
        // Wipes the local value, which may be confidential; the texts held in the page items are
        // wiped by TReport::Clear.
        fl::SecureClear(value);
    }

    void PrintEntry(const TInfo2Item& e)
    {
        const TInfoClass kind = e.InfoClass();
        TextLines(e.ID(), fEntryBold);
        if (S.Type) Row(FormatFieldLabel(LayTxt(GlobalTexts().strSType, "Type:")), InfoClassToStr(kind));
        if (kind == icPassword || kind == icECCard || kind == icRDP || kind == icPuTTy || kind == icTeamViewer ||
            kind == icCustom) {
            if (S.User && kind != icTeamViewer && e.HasLogin())
                Row(FormatFieldLabel(LayTxt(strSUsername, "User name")), e.GetLogin());
            if (S.Pass && e.CanReadPass()) {
                // If the password cannot be read, its row is dropped and the rest of the entry
                // still prints.
                try {
                    QString pass = e.GetPass();
                    Row(FormatFieldLabel(LayTxt(GlobalTexts().strSPassword, "Password")), pass, &e);
                    fl::SecureClear(pass);
                } catch (...) {
                }
            }
            // A TeamViewer entry carries its partner ID in the URL property. That row depends on
            // the ID being present and not on the URL setting.
            const QString url = e.GetURL();
            if (kind == icTeamViewer && !url.isEmpty())
                Row(FormatFieldLabel(LayTxt(GlobalTexts().strSPartnerID, "Partner ID")), url);
            else if (S.URL && !url.isEmpty())
                Row(QStringLiteral("URL:"), url);
        }
        if (S.Creation && e.CDate() >= 1)
            Row(FormatFieldLabel(LayTxt(strSLastModified, "Last modified")), LayDate(e.CDate()));
        if (S.LastAccessed && e.LastAccessed() > 1)
            Row(FormatFieldLabel(LayTxt(GlobalTexts().strSLastAccessed, "Last accessed")), LayDate(e.LastAccessed()));
        if (kind == icPassword || kind == icCustom) {
            // An expiry of 2147483647 prints no row, just like one of 1 or less.
            if (S.Expiry && e.EDate() > 1 && e.EDate() != 2147483647.0)
                Row(FormatFieldLabel(LayTxt(strSExpiryDate, "Expiry date")), ExpiryDateToStr(e));
            if (S.Importance) Row(FormatFieldLabel(LayTxt(strSImportance, "Importance")), EntryImportanceText(e));
        }
        if (S.Comment && !e.GetComment().isEmpty()) Row(FormatFieldLabel(LayTxt(strSComments, "Comments")), e.GetComment());
        if (S.Category && !e.Category().isEmpty()) Row(FormatFieldLabel(LayTxt(strSCategory, "Category")), e.Category());
        if (S.Tags && !e.Tags().isEmpty()) Row(FormatFieldLabel(LayTxt(strSTags, "Tags")), e.Tags());
        if (S.Author && !e.Author().isEmpty()) Row(FormatFieldLabel(LayTxt(strSAuthor, "Author")), e.Author());
        if (S.CustomFields) {
            const TPswFields& fields = e.GetFields();
            if (kind == icIdentity) {
                // The house number follows address 1.
                static const int order[] = {0, 2, 3, 13, 1, 4, 5, 16, 6, 9, 7, 8, 10, 11, 14, 15, 12};
                // The table names each position from 0 to 16 once. A shorter field list is skipped
                // over safely by the test, but a field at position 17 or later would need adding
                // to the table to be printed.
                for (int pos : order)
                    if (pos < fields.Count()) PrintEntryField(e, *fields[pos]);
            } else if (kind == icInformation) {
                // Just the first field is printed here, one Row per line of its text. The label
                // goes with the first line, and empty lines inside the text remain as blank rows.
                if (fields.Count() > 0) {
                    const QString text = fields[0]->GetValue().trimmed();
                    if (!text.isEmpty()) {
                        QString normalized = text;
                        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                        const QStringList lines = normalized.split(QLatin1Char('\n'));
                        for (qsizetype i = 0; i < lines.size(); ++i)
                            Row(i == 0 ? FieldLabelText(e, fields[0]->Name()) : QString(), lines[i]);
                    }
                }
            } else {
                for (int i = 0; i < fields.Count(); ++i) PrintEntryField(e, *fields[i]);
            }
        }
        if (S.TANs) {
            for (int i = 0; i < e.TANs().Count(); ++i) {
                // Caught per TAN, so one that cannot be read does not stop those after it.
                try {
                    const TTANItem& t = *e.TANs()[i];
                    QString value = t.GetValue();
                    // A used TAN also shows its amount and date. The amount is stored in
                    // ten-thousandths: 1234500 prints as 123.45 in the locale's form.
                    if (t.Used > 1)
                        value += QLatin1Char(' ') +
                                 QLocale().toCurrencyString(double(t.Amount) / 10000.0, QString(), 2) +
                                 QStringLiteral(" - ") + LayDate(t.Used);
                    Row(QStringLiteral("TAN #%1:").arg(t.SNumber), value);
                    fl::SecureClear(value);
                } catch (...) {
                }
            }
        }
        // File names only; the contents of the attachments are not part of the report.
        if (S.Attachments)
            for (int i = 0; i < e.Attachments().Count(); ++i)
                Row(LangText("TfrmHTMLReport", "txtAttachment"), e.Attachments()[i]->FileName);
        RuleLine(TReport::TItem::ikDashed);
    }

    void PrintFolder(TInfo2Items& collection, int depth)
    {
        // The count is refreshed before it is tested. A folder that counts no items returns here,
        // without a caption.
        collection.UpdateItemsCount();
        if (collection.ItemsCount() == 0) return;
        // Plain pointers are collected and sorted, so the collection keeps both the ownership and
        // its own order.
        std::vector<TInfo2Item*> items;
        for (const auto& owned : collection)
            if (TInfo2Item* item = owned.get())
            if (item->CanRead(true)) items.push_back(item);
        // Zero counts as ascending; a negative value reverses the order.
        const int column = S.SortColumn, order = S.SortOrder >= 0 ? 1 : -1;
        std::sort(items.begin(), items.end(), [column, order](const TInfo2Item* a, const TInfo2Item* b) {
            return ComparePrintItems(a, b, column, order) < 0;
        });
        bool captioned = false;
        for (TInfo2Item* item : items) {
            if (item->IsGroup()) {
                // This amounts to All or Recursive. A subfolder is printed at its sorted place, so
                // in ascending order its entries come before those of the folder that holds it.
                if ((!S.All && S.Recursive) || S.All) PrintFolder(item->SubItems(), depth + 1);
                continue;
            }
            // Without All, an entry needs the callback's consent; if no callback is set, no entry
            // is printed.
            if (!S.All && !(S.EntryChecked && S.EntryChecked(*item))) continue;
            // The caption waits for the first entry that is really printed, so a folder with
            // nothing selected leaves no heading, and one whose subfolders came first gets its
            // heading directly above its own entries. Depth 1 has none because the title stands
            // there.
            if (!captioned && depth > 1 && S.PrintFolders) {
                TextLines(GetFolderPath(collection), fGroup);
                RuleLine(TReport::TItem::ikRule);
            }
            captioned = true;
            PrintEntry(*item);
        }
    }

    // Header and footer once the page count is known.
    void Finish()
    {
        // Must run last: pages added afterwards would have no header or footer, and the count
        // shown would be too low.
        const int count = int(R.FPages.size());
        const qreal line = Metrics[fBase].Line();
        const QString now = QLocale().toString(S.Now, QLocale::ShortFormat);
        for (int i = 0; i < count; ++i) {
            auto& page = R.FPages[size_t(i)];
            if (S.PrintDateTime)
                page.push_back({TReport::TItem::ikText, QRectF(Left, Top, Width(), line), now, fBase, Qt::AlignLeft, nullptr});
            // Shares the line with the date: one is aligned left, the other right, in the same
            // rectangle.
            if (S.PrintAppName)
                page.push_back({TReport::TItem::ikText, QRectF(Left, Top, Width(), line), S.AppTitle, fBase, Qt::AlignRight,
                                nullptr});
            if (S.PrintFileName || S.PrintPageNumbers) {
                // The footer starts where the space reserved by the constructor starts: the rule 2
                // points into it, the text 4 points.
                const qreal y = Bottom - FooterHeight;
                page.push_back({TReport::TItem::ikRule, QRectF(Left, y + 2, Width(), 0), QString(), fBase, Qt::AlignLeft, nullptr});
                if (S.PrintFileName)
                    page.push_back({TReport::TItem::ikText, QRectF(Left, y + 4, Width(), line), S.DatabaseName, fBase,
                                    Qt::AlignLeft, nullptr});
                // The text needs two placeholders, first the page number counted from 1, then the
                // number of pages.
                if (S.PrintPageNumbers)
                    page.push_back({TReport::TItem::ikText, QRectF(Left, y + 4, Width(), line),
                                    LangText("TfrmHTMLReport", "txtPageOf").arg(i + 1).arg(count), fBase, Qt::AlignRight, nullptr});
            }
        }
    }

    TReport& R;
    // Held by reference, like the report, so both must outlive the builder; Generate keeps it as a
    // local for that long.
    const TReportSettings& S;
    std::vector<TMetrics> Metrics;
    // Positions in points from the upper left corner of the page. Y is the top of the next free
    // line and moves on with each line placed.
    qreal Left = 0, Right = 0, Top = 0, Bottom = 0, HeaderHeight = 0, FooterHeight = 0, BodyTop = 0, BodyBottom = 0,
          Y = 0;
};

// ---- the report ----

TReport::TReport() = default;
TReport::~TReport() = default;

void TReport::Clear()
{
    // The texts are overwritten before the pages are dropped, since they may hold confidential
    // field values and TANs.
    for (auto& page : FPages)
        for (TItem& item : page) fl::SecureClear(item.Text);
    FPages.clear();
}

void TReport::Generate(TInfo2Items& collection, const TReportSettings& settings)
{
    // Without this the new pages would be appended to the old ones, whose items may point to
    // entries that are gone.
    Clear();
    ++FLayoutCount;
    TReportBuilder b(*this, settings);
    // An empty title falls back to the folder's name.
    b.Title(settings.Title.isEmpty() ? GetFolderName(collection) : settings.Title);
    b.PrintFolder(collection, 1);
    b.Finish();
}

void TReport::PaintPage(QPainter& p, int page, qreal pixelsPerPoint) const
{
    // A page number out of range paints nothing.
    if (page < 0 || page >= PageCount()) return;
    p.save();
    // From here one unit is one point, which lets the item rectangles be used as they are.
    p.scale(pixelsPerPoint, pixelsPerPoint);
    const qreal dpi = p.device() ? p.device()->logicalDpiY() : 72;
    // No font has the index -1, so the first text item sets its font; after that it is set only
    // when the index changes.
    int current = -1;
    for (const TItem& item : FPages[size_t(page)]) {
        const TFontDef& def = FFonts[size_t(item.Font)];
        if (item.Kind == TItem::ikRule || item.Kind == TItem::ikDashed) {
            QPen pen(Qt::black, 0.5, item.Kind == TItem::ikDashed ? Qt::DashLine : Qt::SolidLine);
            p.setPen(pen);
            p.drawLine(QPointF(item.Rect.left(), item.Rect.top()), QPointF(item.Rect.right(), item.Rect.top()));
            continue;
        }
        if (item.Font != current) {
            // Example at 1200 dpi, scale 1200 / 72: a 9 point font is set to 9 * 72 / 1200 = 0.54
            // points, which is 9 device pixels, and the scale makes it 150 pixels, 9 points again.
            QFont f = def.Font;
            // World units are points: the font is sized so that the device shows its point size.
            f.setPointSizeF(def.Font.pointSizeF() * 72.0 / dpi);
            p.setFont(f);
            current = item.Font;
        }
        // Set for each text, because a rule drawn in between leaves its own black pen behind.
        p.setPen(def.Color);
        if (item.Kind == TItem::ikPassword) {
            if (!item.Entry) continue;
            QString pass = item.Entry->GetPass();
            // Wraps with the layout font and not with the scaled one, so that the lines match
            // those counted by Row.
            const QStringList lines = Wrap(pass, TMetrics(def.Font), item.Rect.width());
            fl::SecureClear(pass);
            // If the password has become shorter since the layout, value() gives an empty line for
            // an index past the end instead of failing.
            QString line = lines.value(item.Text.toInt());
            p.drawText(item.Rect, int(item.Align | Qt::AlignVCenter) | Qt::TextDontClip, line);
            fl::SecureClear(line);
            continue;
        }
        // Clipping is off, so small differences in glyph width between the measuring device and
        // this one cut off no letters.
        p.drawText(item.Rect, int(item.Align | Qt::AlignVCenter) | Qt::TextDontClip, item.Text);
    }
    p.restore();
}

void TReport::Render(QPagedPaintDevice& device) const
{
    QPainter p(&device);
    const qreal ppp = device.logicalDpiX() / 72.0;
    for (int i = 0; i < PageCount(); ++i) {
        // The device begins with a page already open, so a new one is requested just between
        // pages; asking before the first would leave an empty sheet.
        if (i) device.newPage();
        PaintPage(p, i, ppp);
    }
}

void TReport::WritePdf(QIODevice& out) const
{
    QPdfWriter pdf(&out);
    // Resolution and page layout must be set before Render opens its painter. At 1200 dpi one
    // point becomes 16.67 device units.
    pdf.setResolution(1200);
    pdf.setCreator(fl::kProductName);
    // The PDF margins are zero because the item positions already include the margins of the
    // report; others here would shift everything a second time.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                  FPageSize.width() > FPageSize.height() ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0)));
    Render(pdf);
}
