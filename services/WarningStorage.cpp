/*
 * Builds a fixed list of warnings from a table and fills in their wording from the language data.
 * The constructor adds one entry per table row, sets the help contexts and then calls Translate,
 * which can run again later: it rewrites the wording and leaves Checked and Delay alone. The row
 * number ties together the table, the wn constants and the "WarningN." text ids, so all three must
 * keep one order.
 */
#include "services/WarningStorage.h"

#include "services/_langman.h"

void TWarningEntry::Assign(const TWarningEntry& source)
{
    Title = source.Title;
    Text = source.Text;
    ImageIndex = source.ImageIndex;
    Checked = source.Checked;
    HelpContext = source.HelpContext;
    Delay = source.Delay;
    ShowCheckBox = source.ShowCheckBox;
    CheckBoxText = source.CheckBoxText;
    LearnMoreText = source.LearnMoreText;
}

QString TWarningEntry::DisplayName() const
{
    return Title.isEmpty() ? QStringLiteral("TWarningEntry") : Title;
}

TWarningEntry* TWarnings::Add()
{
    // Entries are held by pointer, so one handed out here stays valid when the vector grows.
    FItems.push_back(std::make_unique<TWarningEntry>(this));
    return FItems.back().get();
}

int TWarnings::IndexOf(const TWarningEntry* entry) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == entry)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {
// Delay, check box, and whether text and description repeat the title.
struct TWarningShape {
    int Delay;
    bool CheckBox;
    bool TextIsTitle;
    bool DescriptionIsTitle;
};
const TWarningShape Shapes[13] = {
    {3, true, false, false},  {0, true, false, false},  {10, true, false, false}, {0, true, false, false},
    {0, true, false, false},  {10, true, false, false}, {0, true, false, false},  {0, false, true, true},
    {0, false, false, true},  {0, false, true, true},   {0, false, true, true},   {0, false, false, false},
    {0, false, true, true},
};
} // namespace

TWarningStorage::TWarningStorage()
{
    for (const TWarningShape& shape : Shapes) {
        TWarningEntry* e = FWarnings.Add();
        e->Delay = shape.Delay;
        e->ShowCheckBox = shape.CheckBox;
    }
    // Must precede Translate, which loads LearnMoreText just for entries whose HelpContext is 200.
    for (int i : {wnWeakPassword, wnWeakMasterPassword})
        FWarnings[i]->HelpContext = 200;
    Translate(TLangTexts(QStringLiteral("TdmStorage")));
}

void TWarningStorage::Translate(const TLangTexts& texts)
{
    for (int i = 0; i < FWarnings.Count(); ++i) {
        TWarningEntry* e = FWarnings[i];
        const QString prefix = QStringLiteral("Warning%1.").arg(i);
        auto text = [&](const char* name) {
            const QString id = prefix + QLatin1String(name);
            // The given texts win; an id they lack, such as "Warning1.Title", falls back to
            // DataModuleText.
            return texts.Contains(id) ? texts.GetTextOrDefault(id) : DataModuleText(id);
        };
        e->Title = text("Title");
        e->Text = Shapes[i].TextIsTitle ? e->Title : text("Text");
        e->Description = i == wnNoDatabase ? QString() : Shapes[i].DescriptionIsTitle ? e->Title : text("Description");
        if (e->HelpContext == 200)
            e->LearnMoreText = text("LearnMoreText");
    }
}
