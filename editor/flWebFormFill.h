#pragma once
// What the web-form data editor does with a page, on a small model of the page's forms and
// input elements: filling them from the entry and learning the entry's input names back. The
// browser bridge only reads the page into this model and writes the changed values out again.
#include "model/flFields.h"

#include <QString>
#include <vector>

class QJsonObject;
class TInfo2Item;

struct TWebInput {
    QString Name;
    QString Type;  // as the page gives it; compared without regard to case
    QString Value;
    bool Changed = false;     // the value (or type) is to be written back
    bool TypeChanged = false; // a number input turned into a text input
};

struct TWebForm {
    std::vector<TWebInput> Inputs; // every input element of the form, in document order
};

struct TWebDocument {
    QString URL;
    QString Title;
    std::vector<TWebForm> Forms;
};

// One row of the editor's list: the entry's user name, its password, or a custom field.
struct TWebFormRow {
    TFieldKind Kind = fkCustom;
    QString Name;    // "USER", "PASS" or the field's name
    QString Value;   // the user name, the password or the field's value
    QString InputId; // the name of the page's input element
    // "<" + name + ">"
    QString Caption() const { return QLatin1Char('<') + Name + QLatin1Char('>'); }
};

// The default sequence when an entry has none.
QString DefaultWebFormSequence();

// Fills every form that holds a password input: text-like inputs from the user row and
// password inputs from the password row, by the linked input names, then by the sequence's
// "<USER>"/"<PASS>" tokens, then by custom-field names. Each fill links the row to the input.
// Returns the number of inputs filled. The document's title is the page title to keep.
int FillWebForm(TWebDocument& document, std::vector<TWebFormRow>& rows, const QString& sequence);

// Learns the input names from the values the user left in the page (placeholders such as
// "<USER>", or the entry's values); returns the indexes of the rows that changed.
std::vector<int> UpdateWebForm(const TWebDocument& document, std::vector<TWebFormRow>& rows);

// A row dropped on an input: a number input becomes a text input; its value is the caption.
void DropRowOnInput(TWebInput& input, const TWebFormRow& row);

// Whether the page may be filled without asking: its address is the entry's (same URL, one of
// its URL masks, or the same registrable domain; hosts given as IP addresses or without a dot
// must be equal). Only http and https pages qualify.
bool WebFormURLMatches(const TInfo2Item& entry, const QString& documentURL);

// The dialog's working copy (a free-standing entry): a user field (input name LoginId, value the
// user name) when the entry has a user name, a password field (PassId, the password) when it has
// one, then a copy of each custom field; the entry itself is not touched.
void LoadWebFormItem(const TInfo2Item& entry, TInfo2Item& copy);
std::vector<TWebFormRow> WebFormRows(const TInfo2Item& copy);
// The rows' input names back into the copy's fields (same order).
void StoreWebFormRows(const std::vector<TWebFormRow>& rows, TInfo2Item& copy);
// "Save": the user and password fields give LoginId and PassId; a custom field is written whole
// into the entry's field at the same position (the field editor may have changed it). The page
// title replaces WndTitle only when a page was filled.
void SaveWebFormItem(const TInfo2Item& copy, TInfo2Item& entry, const QString& pageTitle, bool pageFilled);

// The page model as the bridge reports it, and the changes it writes back; both plain JSON.
TWebDocument WebDocumentFromJson(const QJsonObject& json);
QJsonObject WebDocumentChangesToJson(const TWebDocument& document);
