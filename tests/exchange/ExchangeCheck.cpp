#include "ExchangeCheck.h"

namespace check {

namespace {

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString TrimDecode(const QString& s)
{
    QString t = s;
    // Leading and trailing white space and control characters go.
    qsizetype b = 0, e = t.size();
    while (b < e && t.at(b).unicode() <= 32)
        ++b;
    while (e > b && t.at(e - 1).unicode() <= 32)
        --e;
    t = t.mid(b, e - b);
    t.replace(QLatin1String("&quot;"), QLatin1String("\""));
    t.replace(QLatin1String("&apos;"), QLatin1String("'"));
    t.replace(QLatin1String("&gt;"), QLatin1String(">"));
    t.replace(QLatin1String("&lt;"), QLatin1String("<"));
    t.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return t;
}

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
    if (out.templ.isEmpty() && !out.username.isEmpty() && !out.password.isEmpty())
        out.templ = QStringLiteral("<USER><TAB><PASS><ENTER>");
    out.lastModified = e.childValue(QStringLiteral("lastmodified"));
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
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    const QString text = QString::fromUtf8(b);
    std::unique_ptr<Node> root;
    Node* current = nullptr;
    bool rootDone = false;
    bool collecting = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text.at(i) != QLatin1Char('<')) {
            // Collect text up to the next tag for the current node.
            const qsizetype lt = text.indexOf(QLatin1Char('<'), i);
            if (lt < 0)
                break;
            if (current && collecting)
                current->value = TrimDecode(text.mid(i, lt - i));
            i = lt;
            continue;
        }
        ++i;
        qsizetype j = i;
        bool inQuotes = false;
        while (j < n && (inQuotes || text.at(j) != QLatin1Char('>'))) {
            if (text.at(j) == QLatin1Char('"'))
                inQuotes = !inQuotes;
            ++j;
        }
        if (j >= n)
            break; // cut-off tag
        QString tag = text.mid(i, j - i);
        i = j + 1;
        collecting = false;
        if (tag.startsWith(QLatin1Char('/'))) {
            if (current)
                current = current->parent;
            continue;
        }
        if (tag.left(4).compare(QLatin1String("?xml"), Qt::CaseInsensitive) == 0)
            continue;
        bool empty = false;
        if (tag.endsWith(QLatin1Char('/'))) {
            empty = true;
            tag.chop(1);
        }
        auto node = std::make_unique<Node>();
        const qsizetype blank = tag.indexOf(QLatin1Char(' '));
        node->name = (blank < 0 ? tag : tag.left(blank)).trimmed();
        qsizetype p = blank;
        while (p >= 0 && p < tag.size()) {
            const qsizetype eq = tag.indexOf(QLatin1Char('='), p);
            if (eq < 0)
                break;
            const QString name = tag.mid(p + 1, eq - p - 1).trimmed();
            const qsizetype q1 = tag.indexOf(QLatin1Char('"'), eq);
            const qsizetype q2 = q1 < 0 ? -1 : tag.indexOf(QLatin1Char('"'), q1 + 1);
            if (q1 < 0 || q2 < 0) {
                node->attrs.append({name, QString()});
                break;
            }
            node->attrs.append({name, TrimDecode(tag.mid(q1 + 1, q2 - q1 - 1))});
            p = tag.indexOf(QLatin1Char(' '), q2);
        }
        if (!current) {
            if (rootDone)
                break;
            rootDone = true;
            root = std::move(node);
            current = root.get();
            collecting = !empty;
            if (empty)
                current = nullptr;
            continue;
        }
        node->parent = current;
        Node* raw = node.get();
        current->children.push_back(std::move(node));
        if (!empty) {
            current = raw;
            collecting = true;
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
    const Node& top = *passwords->children.front();
    if (topName)
        *topName = top.attr(QStringLiteral("name"));
    content = Folder();
    ReadLevel(top, content);
    return true;
}

bool DateTimeParts(const QString& text, int& d, int& m, int& y, int& h, int& n, int& s)
{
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
