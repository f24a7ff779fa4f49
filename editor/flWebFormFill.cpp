/*
 * Matches the fields of an entry with the inputs of a web page and remembers which belongs to
 * which. LoadWebFormItem makes a working copy of the entry, WebFormRows turns it into rows, and
 * WebDocumentFromJson supplies the page. FillWebForm puts row values into inputs, while
 * UpdateWebForm goes the other way and learns links from what the inputs contain.
 * WebDocumentChangesToJson reports the altered inputs; StoreWebFormRows and SaveWebFormItem carry
 * the links back to the copy and then to the entry. Rows and fields correspond by position, so
 * their order must stay the same throughout.
 */
#include "editor/flWebFormFill.h"

#include "model/flInfoItems.h"
#include "platform/flWipe.h"
#include "services/flUtilities.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {
bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// These are the types that can take the user name or a custom text; with passwords they are the
// inputs considered for filling and linking.
bool IsTextLike(const QString& type)
{
    return SameText(type, QStringLiteral("text")) || SameText(type, QStringLiteral("email")) ||
           SameText(type, QStringLiteral("number"));
}

bool IsPassword(const QString& type)
{
    return SameText(type, QStringLiteral("password"));
}

// Removes the first occurrence of the token (letter case ignored); false when there is none.
bool TakeToken(QString& sequence, const QString& token)
{
    const int at = sequence.indexOf(token, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    sequence.remove(at, token.size());
    return true;
}

TWebFormRow* RowOfKind(std::vector<TWebFormRow>& rows, TFieldKind kind)
{
    for (TWebFormRow& row : rows)
        if (row.Kind == kind)
            return &row;
    return nullptr;
}

// Steps (a) to (d) for one input; the row the value came from, or null.
TWebFormRow* RowForInput(std::vector<TWebFormRow>& rows, TFieldKind kind, const QString& token, const QString& name,
                         QString& sequence)
{
    TWebFormRow* own = RowOfKind(rows, kind);
    // A remembered link comes first and works even when the token is gone. It still uses up the
    // token, so that another input does not receive the same value through it.
    if (own && SameText(own->InputId, name)) {
        TakeToken(sequence, token);
        return own;
    }
    for (TWebFormRow& row : rows)
        if (row.Kind == fkCustom && SameText(row.InputId, name))
            return &row;
    // Without a link the token gives the value to one input and is then spent. With the default
    // sequence, a second password input gets nothing from the password row this way.
    if (own && sequence.contains(token, Qt::CaseInsensitive)) {
        TakeToken(sequence, token);
        return own;
    }
    // The last resort is a custom field whose caption equals the input's name.
    for (TWebFormRow& row : rows)
        if (row.Kind == fkCustom && SameText(row.Caption(), name))
            return &row;
    return nullptr;
}

// Such hosts have no base domain to compare, so WebFormURLMatches demands equal hosts for them.
bool IsAddressOrSingleLabel(const TURLParts& parts)
{
    return parts.IsAddress || !parts.Host.contains(QLatin1Char('.'));
}
} // namespace

QString DefaultWebFormSequence()
{
    return QStringLiteral("<USER><TAB><PASS><ENTER>");
}

// Returns the number of inputs filled, which can exceed the number of rows. For a form with inputs
// "mail" and "pw" and the default sequence, unlinked rows give <USER> to "mail" and <PASS> to
// "pw", and the result is 2.
int FillWebForm(TWebDocument& document, std::vector<TWebFormRow>& rows, const QString& template_)
{
    // A copy, because tokens are removed as they are used. It is shared by all the forms, so a
    // token spent in one form is missing in the next.
    QString sequence = template_.isEmpty() ? DefaultWebFormSequence() : template_;
    int filled = 0;
    for (TWebForm& form : document.Forms) {
        // Forms without a password input are passed over, so a search box can't use up the user
        // token before the login form is reached.
        bool login = false;
        for (const TWebInput& input : form.Inputs)
            login = login || IsPassword(input.Type);
        if (!login)
            continue;
        for (TWebInput& input : form.Inputs) {
            TWebFormRow* row = nullptr;
            if (IsTextLike(input.Type))
                row = RowForInput(rows, fkUser, QStringLiteral("<USER>"), input.Name, sequence);
            else if (IsPassword(input.Type))
                row = RowForInput(rows, fkPass, QStringLiteral("<PASS>"), input.Name, sequence);
            if (!row)
                continue;
            input.Value = row->Value;
            input.Changed = true;
            // The row now points to this input, which lets a later input of the same name match
            // through the link.
            row->InputId = input.Name;
            ++filled;
        }
    }
    return filled;
}

// Recognises a row by what stands in the input: a token, the user name, the password, or a row's
// caption or value. Returns the indexes of the linked rows, each once, in the order they were
// first found.
std::vector<int> UpdateWebForm(const TWebDocument& document, std::vector<TWebFormRow>& rows)
{
    std::vector<int> changed;
    auto link = [&](TWebFormRow* row, const QString& name) {
        if (!row)
            return;
        row->InputId = name;
        // The index is computed from the row's address, so the vector must not grow or shrink
        // during the scan.
        const int index = int(row - rows.data());
        if (std::find(changed.begin(), changed.end(), index) == changed.end())
            changed.push_back(index);
    };
    TWebFormRow* user = RowOfKind(rows, fkUser);
    TWebFormRow* pass = RowOfKind(rows, fkPass);
    const QString userName = user ? user->Value : QString();
    const QString password = pass ? pass->Value : QString();
    for (const TWebForm& form : document.Forms)
        for (const TWebInput& input : form.Inputs) {
            if (!IsTextLike(input.Type) && !IsPassword(input.Type))
                continue;
            const QString& v = input.Value;
            if (SameText(v, QStringLiteral("<USER>")) || v == userName) {
                link(user, input.Name);
            } else if (SameText(v, QStringLiteral("<PASS>")) || v == password) {
                link(pass, input.Name);
            } else {
                // The first row that fits wins. A caption put in by DropRowOnInput can find its
                // row here if the tests above did not take it.
                for (TWebFormRow& row : rows)
                    if (SameText(row.Caption(), v) || row.Value == v) {
                        link(&row, input.Name);
                        break;
                    }
            }
        }
    return changed;
}

void DropRowOnInput(TWebInput& input, const TWebFormRow& row)
{
    // A number input can't hold a caption, so it becomes a text input; TypeChanged makes the new
    // type part of the reported changes.
    if (SameText(input.Type, QStringLiteral("number"))) {
        input.Type = QStringLiteral("text");
        input.TypeChanged = true;
    }
    input.Value = row.Caption();
    input.Changed = true;
}

// Works from the narrow rule to the wide one: the page must be http or https, then the entry's own
// URL test may accept it, and finally the hosts are compared. Two subdomains of one base domain
// match.
bool WebFormURLMatches(const TInfo2Item& entry, const QString& documentURL)
{
    const QUrl page(documentURL);
    const QString scheme = page.scheme().toLower();
    if (!page.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    if (entry.IsURLMatches(documentURL))
        return true;
    // The real hosts, as the browser reads them, behind any user information.
    const TURLParts entryParts = SplitURL(entry.GetURL());
    const TURLParts pageParts = SplitURL(documentURL);
    const QString& entryHost = entryParts.Host;
    const QString& pageHost = pageParts.Host;
    if (!entryParts.Valid || !pageParts.Valid || entryHost.isEmpty() || pageHost.isEmpty())
        return false;
    // One such host on either side is enough to require equality: "localhost" matches just
    // "localhost".
    if (IsAddressOrSingleLabel(entryParts) || IsAddressOrSingleLabel(pageParts))
        return entryHost == pageHost;
    const QString domain = GetBaseDomain(entryHost);
    // An empty base domain is refused, otherwise two hosts without one would count as equal.
    return !domain.isEmpty() && SameText(domain, GetBaseDomain(pageHost));
}

// Replaces the fields of the copy. User name and password go in first, each if the entry has it,
// followed by the entry's own fields in order. WebFormRows and SaveWebFormItem depend on this
// layout.
void LoadWebFormItem(const TInfo2Item& entry, TInfo2Item& copy)
{
    TPswFields& fields = copy.Fields();
    fields.Clear();
    auto add = [&](TFieldKind kind, const QString& inputId, QString value) {
        TPswField* field = fields.Add();
        field->SetKind(kind);
        field->SetInputId(inputId);
        field->SetValue(value);
        fl::SecureClear(value);
    };
    if (entry.HasLogin())
        add(fkUser, entry.LoginId(), entry.GetLogin());
    if (entry.HasPass())
        add(fkPass, entry.PassId(), entry.GetPass());
    for (const auto& own : entry.Fields()) {
        TPswField* field = fields.Add();
        field->Assign(*own);
        QString value = own->GetValue();
        field->SetValue(value);
        fl::SecureClear(value);
    }
}

std::vector<TWebFormRow> WebFormRows(const TInfo2Item& copy)
{
    std::vector<TWebFormRow> rows;
    // The user and password rows lead; every later field is a custom-field row whatever its kind.
    TFieldKind next = fkUser;
    for (const auto& field : copy.Fields()) {
        TFieldKind kind = fkCustom;
        // Fields of kind user, password, user give the rows fkUser, fkPass and fkCustom: after the
        // password nothing but custom rows follow. A password may also lead when there is no user
        // name.
        if (next != fkCustom && field->Kind() == fkUser && next == fkUser) {
            kind = fkUser;
            next = fkPass;
        } else if (next != fkCustom && field->Kind() == fkPass) {
            kind = fkPass;
            next = fkCustom;
        } else {
            next = fkCustom;
        }
        rows.push_back({kind, field->Name(), field->GetValue(), field->InputId()});
    }
    return rows;
}

// Takes over the links alone, not names or values. Rows must be in the order WebFormRows gave
// them; the shorter of the two lists sets the end.
void StoreWebFormRows(const std::vector<TWebFormRow>& rows, TInfo2Item& copy)
{
    TPswFields& fields = copy.Fields();
    for (int i = 0; i < int(rows.size()) && i < fields.Count(); ++i)
        fields[i]->SetInputId(rows[i].InputId);
}

void SaveWebFormItem(const TInfo2Item& copy, TInfo2Item& entry, const QString& pageTitle, bool pageFilled)
{
    // The rows are built again just to learn each field's kind; the data is read from the copy's
    // fields at the same index.
    const std::vector<TWebFormRow> rows = WebFormRows(copy);
    int custom = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
        const TPswField* field = copy.Fields()[i];
        // For user name and password only the link goes back to the entry, not the value.
        if (rows[i].Kind == fkUser)
            entry.SetLoginId(field->InputId());
        else if (rows[i].Kind == fkPass)
            entry.SetPassId(field->InputId());
        else if (custom < entry.Fields().Count()) {
            // Custom fields are counted on their own. With user, password, A and B in the copy, A
            // goes to the entry's field 0 and B to field 1, so the entry's fields must not be
            // reordered in between. Surplus ones are left out.
            TPswField* target = entry.Fields()[custom++];
            target->SetName(field->Name());
            target->SetType_(field->Type_());
            target->SetVisible(field->Visible());
            target->SetInputId(field->InputId());
            QString value = field->GetValue();
            target->SetValue(value);
            fl::SecureClear(value);
        }
        if (pageFilled)
            entry.SetWndTitle(pageTitle);
    }
}

// Missing keys or values of another type read as empty, so unsuitable JSON gives an empty document
// and no error. Inputs of every type are kept, since their positions identify them later.
TWebDocument WebDocumentFromJson(const QJsonObject& json)
{
    TWebDocument document;
    document.URL = json.value(QStringLiteral("url")).toString();
    document.Title = json.value(QStringLiteral("title")).toString();
    for (const QJsonValue& f : json.value(QStringLiteral("forms")).toArray()) {
        TWebForm form;
        for (const QJsonValue& i : f.toObject().value(QStringLiteral("inputs")).toArray()) {
            const QJsonObject o = i.toObject();
            form.Inputs.push_back({o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("type")).toString(),
                                   o.value(QStringLiteral("value")).toString()});
        }
        document.Forms.push_back(std::move(form));
    }
    return document;
}

QJsonObject WebDocumentChangesToJson(const TWebDocument& document)
{
    QJsonArray changes;
    // Inputs are named by position, counted with the unchanged ones: a change in the second input
    // of the first form is reported as form 0, input 1.
    for (int f = 0; f < int(document.Forms.size()); ++f)
        for (int i = 0; i < int(document.Forms[f].Inputs.size()); ++i) {
            const TWebInput& input = document.Forms[f].Inputs[i];
            if (!input.Changed)
                continue;
            QJsonObject change{{QStringLiteral("form"), f}, {QStringLiteral("input"), i},
                               {QStringLiteral("value"), input.Value}};
            // The type is sent just for inputs whose type was switched, so its absence means it
            // stays as it is.
            if (input.TypeChanged)
                change.insert(QStringLiteral("type"), input.Type);
            changes.append(change);
        }
    return QJsonObject{{QStringLiteral("changes"), changes}};
}
