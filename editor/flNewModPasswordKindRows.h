#pragma once
// The rows of the entry editor's General page that depend on the entry's kind: which rows a kind
// has, in which order, with which captions and values, and where each row's value goes back into
// the entry. The form's row builder makes the rows in the layout the form hands over; the controls
// stay the form's named members, which its row buttons, its validation and the other pages use.
class QVBoxLayout;
class TInfo2Item;
class TfrmNewModPasswd;

class TKindRows {
public:
    TKindRows(TfrmNewModPasswd& form, QVBoxLayout& rows);
    // Adds the rows of the entry's kind after the rows every entry has (description, link).
    void Build(TInfo2Item* entry);
    // Writes the rows' values into the entry; secrets go from the masked edits without a plain
    // copy left behind.
    void Save(TInfo2Item* entry) const;

private:
    TfrmNewModPasswd& F;
    QVBoxLayout& FRows;
};
