/*
 * Turns the bytes of an exchange document into plain folders and entries that tests can compare.
 * ParseOwnXml copies the program's parser tree into Node objects, ReadExchange checks the outer
 * layout, and ReadLevel then walks the first group, telling folders from entries by the name
 * attribute. Element and attribute names are matched without regard to case, but folder, entry and
 * field names must match exactly. Lookups return the first match, or a null pointer or empty text
 * when there is none.
 */
#include "ExchangeCheck.h"

#include "model/flXmlParser.h"

namespace check {

namespace {

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

int ToInt(const QString& s, int def)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : def;
}

void ReadLevel(const Node& level, Folder& into);

void ReadEntry(const Node& e, Entry& out)
{
    out.description = e.childValue(QStringLiteral("description"));
    out.type = ToInt(e.childValue(QStringLiteral("type")), 0);
    out.username = e.childValue(QStringLiteral("username"));
    out.password = e.childValue(QStringLiteral("password"));
    out.url = e.childValue(QStringLiteral("url"));
    out.comment = e.childValue(QStringLiteral("comment"));
    out.category = e.childValue(QStringLiteral("category"));
    out.templ = e.childValue(QStringLiteral("template"));
    // An entry without a template gets the standard one only when it has both a user name and a
    // password; otherwise the template stays empty.
    if (out.templ.isEmpty() && !out.username.isEmpty() && !out.password.isEmpty())
        out.templ = QStringLiteral("<USER><TAB><PASS><ENTER>");
    out.lastModified = e.childValue(QStringLiteral("lastmodified"));
    // Looked up again as a node, because childValue gives only the text and the format is an
    // attribute.
    if (const Node* lm = e.child(QStringLiteral("lastmodified")))
        out.lastModifiedFmt = lm->attr(QStringLiteral("fmt"));
    out.expiryDate = e.childValue(QStringLiteral("expirydate"));
    out.created = e.childValue(QStringLiteral("created"));
    out.lastAccessed = e.childValue(QStringLiteral("lastaccessed"));
    if (const Node* cf = e.child(QStringLiteral("customfields"))) {
        for (const auto& f : cf->children) {
            Field field;
            field.name = f->childValue(QStringLiteral("name"));
            field.value = f->childValue(QStringLiteral("value"));
            const QString vis = f->childValue(QStringLiteral("visible"));
            // A field is visible unless the text says otherwise: an absent or empty value counts
            // as visible, "0" and "false" in any case hide it, and other texts leave it visible.
            field.visible = vis.isEmpty() || !(vis == QLatin1String("0") || Same(vis, QStringLiteral("false")));
            // A field of the same name is reused, as the reader does.
            bool replaced = false;
            for (Field& existing : out.fields)
                if (existing.name == field.name) {
                    existing = field;
                    replaced = true;
                }
            if (!replaced)
                out.fields.append(field);
        }
    }
}

// The presence of a name attribute makes a child a folder, even if the attribute is empty; the
// element's own name plays no part. Folders are read recursively and keep document order, as do
// entries, but the order between the two kinds is lost.
void ReadLevel(const Node& level, Folder& into)
{
    for (const auto& c : level.children) {
        if (c->hasAttr(QStringLiteral("name"))) {
            Folder f;
            f.name = c->attr(QStringLiteral("name"));
            ReadLevel(*c, f);
            into.folders.push_back(std::move(f));
        } else {
            Entry e;
            ReadEntry(*c, e);
            into.entries.push_back(std::move(e));
        }
    }
}

} // namespace

const Node* Node::child(const QString& n) const
{
    for (const auto& c : children)
        if (Same(c->name, n))
            return c.get();
    return nullptr;
}

QString Node::childValue(const QString& n) const
{
    const Node* c = child(n);
    return c ? c->value : QString();
}

bool Node::hasAttr(const QString& n) const
{
    for (const auto& a : attrs)
        if (Same(a.first, n))
            return true;
    return false;
}

QString Node::attr(const QString& n) const
{
    for (const auto& a : attrs)
        if (Same(a.first, n))
            return a.second;
    return QString();
}

std::unique_ptr<Node> ParseOwnXml(const QByteArray& bytes)
{
    TXmlParser parser;
    parser.LoadFromBytes(bytes);
    const TXmlNode* src = parser.Root();
    // The parser hands out a root node even for input without one; its empty name is the sign.
    if (src->Name.isEmpty())
        return nullptr;
    auto root = std::make_unique<Node>();
    // Copied without recursion: the deepest documents of the tests nest thousands of groups.
    std::vector<std::pair<const TXmlNode*, Node*>> todo{{src, root.get()}};
    // Works through a stack of source and copy pairs. The raw pointers in it stay valid while the
    // children vectors grow, because each Node is held by its own unique_ptr. Children are
    // appended before any of them is visited, so their order is kept although the stack takes the
    // last one first.
    while (!todo.empty()) {
        auto [from, to] = todo.back();
        todo.pop_back();
        to->name = from->Name;
        to->value = from->Value;
        for (const TXmlAttribute& a : from->Attributes())
            to->attrs.append({a.Name, a.Value});
        for (const TXmlNode* c : from->ChildNodes()) {
            to->children.push_back(std::make_unique<Node>());
            to->children.back()->parent = to;
            todo.push_back({c, to->children.back().get()});
        }
    }
    return root;
}

const Field* Entry::field(const QString& name) const
{
    for (const Field& f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

QString Entry::fieldValue(const QString& name) const
{
    const Field* f = field(name);
    return f ? f->value : QString();
}

const Folder* Folder::folder(const QString& name) const
{
    for (const Folder& f : folders)
        if (f.name == name)
            return &f;
    return nullptr;
}

const Entry* Folder::entry(const QString& description) const
{
    for (const Entry& e : entries)
        if (e.description == description)
            return &e;
    return nullptr;
}

int Folder::totalEntries() const
{
    int count = int(entries.size());
    for (const Folder& f : folders)
        count += f.totalEntries();
    return count;
}

bool ReadExchange(const QByteArray& bytes, Folder& content, QString* topName, QString* error)
{
    // Every refusal goes through here, and all of them come before content or topName is written,
    // so a failed read leaves both as they were.
    auto fail = [&](const char* why) {
        if (error)
            *error = QLatin1String(why);
        return false;
    };
    const std::unique_ptr<Node> root = ParseOwnXml(bytes);
    if (!root || root->children.empty())
        return fail("no root content");
    if (!root->child(QStringLiteral("header")))
        return fail("no header");
    const Node* passwords = root->child(QStringLiteral("passwords"));
    if (!passwords)
        return fail("no passwords");
    if (passwords->children.empty())
        return fail("no group");
    // Only the first child of the password list is read; its name goes to topName and is not
    // stored in content.
    const Node& top = *passwords->children.front();
    if (topName)
        *topName = top.attr(QStringLiteral("name"));
    content = Folder();
    ReadLevel(top, content);
    return true;
}

bool DateTimeParts(const QString& text, int& d, int& m, int& y, int& h, int& n, int& s)
{
    // Cuts a fixed stretch out of the text and takes the default when it is not a number. In
    // "31.12.2020 23:59:59" the day starts at 0, the month at 3, the year at 6 and the time at 11,
    // 14 and 17; a text of the date alone therefore gets 00:00:00.
    auto part = [&](int from, int len, int def) {
        bool ok = false;
        const int v = text.mid(from, len).toInt(&ok);
        return ok ? v : def;
    };
    d = part(0, 2, 1);
    m = part(3, 2, 1);
    y = part(6, 4, 1899);
    h = part(11, 2, 0);
    n = part(14, 2, 0);
    s = part(17, 2, 0);
    return d >= 1 && d <= 31 && m >= 1 && m <= 12 && y >= 1899 && y <= 2899 && h <= 23 && n <= 59 && s <= 59;
}

} // namespace check
