/*
 * Pins down how TXmlParser reads and writes XML, including input that is malformed, cut off or
 * extremely deep. Most tests load text or bytes, turn the tree into a short string with Dump and
 * compare it with the expected picture. Others build a tree by hand and check the text from
 * GetText, or read that text back. The last tests cover the text escaping and the number, date and
 * variant conversions, whose results must not depend on the user's locale.
 */
#include "model/flXmlParser.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "tests/support/LocaleProbe.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

// Compact picture of a tree: name[attr=value;…]'value'{children,…}
QString Dump(const TXmlNode* n)
{
    QString s = n->Name;
    if (n->Attributes().Count()) {
        QStringList parts;
        for (const TXmlAttribute& a : n->Attributes()) parts << a.Name + u'=' + a.Value;
        s += u'[' + parts.join(u';') + u']';
    }
    // An empty value leaves no mark, so a picture can't tell an element without text from one
    // whose text was blank.
    if (!n->Value.isEmpty()) s += u'\'' + n->Value + u'\'';
    if (n->HasChildNodes()) {
        QStringList parts;
        // Calls itself once per level, so use it on shallow trees. The deep trees below are
        // checked with Depth or GetText.
        for (const TXmlNode* c : n->ChildNodes()) parts << Dump(c);
        s += u'{' + parts.join(u',') + u'}';
    }
    return s;
}

// Returns std::string so that a failed comparison prints readable text.
std::string Dumped(const TXmlParser& p) { return Dump(p.Root()).toStdString(); }

int Depth(const TXmlNode* n)
{
    // Follows the first child of each node in a loop, which needs no stack however deep the tree
    // is. A lone node counts as 1.
    int d = 1;
    while (n->HasChildNodes()) {
        n = n->ChildNodes().GetItem(0);
        ++d;
    }
    return d;
}

// GetText puts this in front of the root. It is 23 characters long, line break included, a number
// the size check further down relies on.
const char kDecl[] = "<?xml version=\"1.0\"?>\r\n";

} // namespace

TEST(XmlParser, EdgeCaseTable)
{
    // tree is the expected Dump of the root. header is the expected Dump of the declaration, and
    // null means it isn't compared.
    struct Case { const char* name; const char* input; const char* tree; const char* header; };
    // Text is stored when the next tag arrives, so input cut inside a text loses it. An
    // empty-element tag leaves its parent current and later text replaces the earlier, so "x<b/>y"
    // gives y; after an element with an end tag the first text stays. An unquoted attribute value
    // becomes empty, and x='1' takes the next value in double quotes, here 2.
    const Case cases[] = {
        {"attributes with blanks", "<a x=\"1\" y=\"p q\">t</a>", "a[x=1;y=p q]'t'", nullptr},
        {"values lose outer blanks", "<a x=\"  v w \">\r\n  t  u\t</a>", "a[x=v w]'t  u'", nullptr},
        {"five entities, nothing more", "<a v=\"&amp;&lt;&gt;&apos;&quot;\">&amp;lt; &#65;&foo;</a>",
         "a[v=&<>'\"]'&lt; &#65;&foo;'", nullptr},
        {"empty-element tag keeps parent current", "<a>x<b/>y</a>", "a'y'{b}", nullptr},
        {"text after a child is ignored", "<a>x<b>y</b>z</a>", "a'x'{b'y'}", nullptr},
        {"two roots keep the first", "<a>1</a><b>2</b>", "a'1'", nullptr},
        {"cut inside a tag", "<a><b>t</b><c x=\"1", "a{b't'}", nullptr},
        {"cut inside a quoted value", "<a><b x=\"1>2", "a", nullptr},
        {"cut inside text", "<a><b>te", "a{b}", nullptr},
        {"unclosed elements", "<a><b><c>", "a{b{c}}", nullptr},
        {"end tag names are not compared", "<a><b></x><c/></a>", "a{b,c}", nullptr},
        {"upper-case names kept as written", "<DOC><HEADER V=\"1\">h</HEADER></DOC>", "DOC{HEADER[V=1]'h'}", nullptr},
        {"declaration replaces the header", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r/>", "r",
         "?xml[version=1.0;encoding=UTF-8]"},
        {"declaration in any case", "<?XML version=\"2\"?><r/>", "r", "?XML[version=2]"},
        {"empty document", "", "", "?xml[version=1.0]"},
        {"no element at all", "just text", "", nullptr},
        {"end tag at top level ignored", "</x><a/>", "a", nullptr},
        {"text after a top-level empty element", "<a/>junk<b/>", "a", nullptr},
        {"> inside quotes", "<a x=\"1>2\" y=\"/\">t</a>", "a[x=1>2;y=/]'t'", nullptr},
        {"tabs and line breaks between attributes", "<a\n x=\"1\"\ty=\"2\"\r\n/>", "a[x=1;y=2]", nullptr},
        {"blank without =", "<a b>t</a>", "a't'", nullptr},
        {"= without quotes", "<a x=1 y=2>t</a>", "a[x=;y=]'t'", nullptr},
        {"single quotes not recognised", "<a x='1' y=\"2\"/>", "a[x=2]", nullptr},
        {"empty element with blank", "<a><b /></a>", "a{b}", nullptr},
        {"comments, DOCTYPE, PIs and CDATA skipped",
         "<!DOCTYPE a><!-- c > \" --><?pi x?><a>t<![CDATA[<b>]]><c></c></a>", "a't'{c}", nullptr},
        {"unterminated comment", "<a>t</a><!-- x", "a't'", nullptr},
        {"nested declaration only replaces the header", "<a><?xml version=\"3\"?>t<b/></a>", "a{b}",
         "?xml[version=3]"},
        {"non-ASCII text", "<a v=\"\u00e4\u20ac\">\U0001F600</a>", "a[v=\u00e4\u20ac]'\U0001F600'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each case, because a load that finds no element keeps the old root. A
        // new root has no name, hence the empty picture for input without elements.
        TXmlParser p;
        p.LoadText(QString::fromUtf8(c.input));
        EXPECT_EQ(Dumped(p), c.tree);
        if (c.header) {
            EXPECT_EQ(Dump(p.Header()).toStdString(), c.header);
        }
        // Bytes without a mark read the same as text.
        TXmlParser b;
        b.LoadFromBytes(QByteArray(c.input));
        EXPECT_EQ(Dumped(b), c.tree);
    }
}

TEST(XmlParser, ByteOrderMarks)
{
    const QString doc = QString::fromUtf8("<a v=\"\u00e4\">\u20ac\U0001F600</a>");
    const QByteArray utf8 = doc.toUtf8();
    // The two bytes are the UTF-16 marks, low byte first and high byte first.
    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    // Goes through UTF-16 units, not whole characters, so U+1F600 is added as the pair D83D DE00,
    // in le as the bytes 3D D8 00 DE.
    for (QChar c : doc) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const std::string expected = "a[v=\u00e4]'\u20ac\U0001F600'";
    // The last variant has one byte too many for UTF-16. It must be ignored without disturbing the
    // rest.
    for (const QByteArray& bytes : {utf8, QByteArray("\xEF\xBB\xBF") + utf8, le, be, le + 'x'}) {
        TXmlParser p;
        p.LoadFromBytes(bytes);
        // The first four bytes in hex tell which variant failed.
        EXPECT_EQ(Dumped(p), expected) << bytes.left(4).toHex().toStdString();
        EXPECT_EQ(p.Text(), doc);
    }
    // The declaration's encoding is not consulted.
    TXmlParser p;
    // C3 A4 is one letter in UTF-8 but would be two characters in ISO-8859-1, so a single letter
    // shows that the declared encoding was ignored.
    p.LoadFromBytes(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA4</a>"));
    EXPECT_EQ(p.Root()->Value, QString::fromUtf8("\u00e4"));
}

TEST(XmlParser, LookupsIgnoreCase)
{
    TXmlParser p;
    p.LoadText(QStringLiteral("<DOC Version=\"7\"><HEADER>h</HEADER><Data/><data>second</data></DOC>"));
    TXmlNode* root = p.Root();
    ASSERT_NE(root->GetChildNode(u"header"), nullptr);
    EXPECT_EQ(root->GetChildValue(u"Header"), QStringLiteral("h"));
    // Data and data are equal to the lookup, and the first in document order wins.
    EXPECT_EQ(root->GetChildNode(u"data"), root->ChildNodes().GetItem(1));
    EXPECT_EQ(root->GetChildValue(u"missing"), QString());
    EXPECT_EQ(root->GetAttribute(u"VERSION"), QStringLiteral("7"));
    EXPECT_TRUE(root->HasAttribute(u"version"));
    // The whole name has to match; a prefix is not enough.
    EXPECT_FALSE(root->HasAttribute(u"versio"));
    // Finds the attribute written as Version, replaces its value and takes over the new spelling.
    // No second attribute appears.
    root->SetAttribute(QStringLiteral("VERSION"), QStringLiteral("8"));
    ASSERT_EQ(root->Attributes().Count(), 1);
    EXPECT_EQ(root->Attributes().GetItem(0)->Name, QStringLiteral("VERSION"));
    root->SetAttribute(QStringLiteral("new"), QStringLiteral("n"));
    EXPECT_EQ(Dumped(p), "DOC[VERSION=8;new=n]{HEADER'h',Data,data'second'}");
    // Only ASCII letters fold.
    EXPECT_EQ(root->GetChildNode(u"h\u00c9ader"), nullptr);
}

TEST(XmlParser, WritingRules)
{
    TXmlParser fresh;
    fresh.Root()->Name = QStringLiteral("r");
    // An element without content is written with a start and an end tag, not in the short form.
    EXPECT_EQ(fresh.GetText(), QString::fromLatin1(kDecl) + QStringLiteral("<r></r>"));

    TXmlParser p;
    TXmlNode* root = p.Root();
    root->Name = QStringLiteral("doc");
    // The outer blanks are dropped on writing, while those inside stay.
    root->SetAttribute(QStringLiteral("a"), QStringLiteral("  x & y < z  "));
    root->SetAttribute(QStringLiteral("b"), QStringLiteral("'\"> &lt;"));
    root->Value = QStringLiteral("\tlead");
    TXmlNode* child = root->AddChild(QStringLiteral("item"));
    EXPECT_EQ(child->Parent(), root);
    // Value holds plain text, so an ampersand in it is escaped again even if it looks like an
    // entity: "&amp;" becomes "&amp;amp;".
    child->Value = QStringLiteral("&amp;");
    root->AddChild(QStringLiteral("empty"));
    // An element's own text comes before its children.
    const QString expected = QString::fromLatin1(kDecl) +
        QStringLiteral("<doc a=\"x &amp; y &lt; z\" b=\"&apos;&quot;&gt; &amp;lt;\">lead"
                       "<item>&amp;amp;</item><empty></empty></doc>");
    EXPECT_EQ(p.GetText(), expected);

    // Reading the written text gives the values back, minus their outer blanks.
    TXmlParser back;
    back.LoadText(p.GetText());
    EXPECT_EQ(Dumped(back), "doc[a=x & y < z;b='\"> &lt;]'lead'{item'&amp;',empty}");
    // Writing what was read gives the same text again, so repeated load and save doesn't pile up
    // escapes.
    EXPECT_EQ(back.GetText(), expected);
}

TEST(XmlParser, ClearKeepsRootAndHeaderThemselves)
{
    TXmlParser p;
    p.LoadText(QStringLiteral("<?xml version=\"1.1\"?><r a=\"1\">v<c></c></r>"));
    // Clear removes the children and the source text. The root keeps its name, attributes and
    // value, and the header its version.
    p.Clear();
    EXPECT_EQ(Dumped(p), "r[a=1]'v'");
    EXPECT_EQ(Dump(p.Header()).toStdString(), "?xml[version=1.1]");
    EXPECT_TRUE(p.Text().isEmpty());
    // A load without a document element leaves that root as it is.
    p.LoadText(QStringLiteral("nothing"));
    EXPECT_EQ(Dumped(p), "r[a=1]'v'");
}

TEST(XmlParser, StreamsAndFiles)
{
    const QByteArray doc("<r><a>1</a></r>");
    QByteArray data = QByteArray("JUNK") + doc + QByteArray("<x/>");
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    // Reading starts at the stream's current position, not at its beginning, so JUNK is skipped.
    buf.seek(4);
    TXmlParser p;
    p.LoadFromStream(buf, doc.size());
    EXPECT_EQ(Dumped(p), "r{a'1'}");
    // With a size given, the stream stops right after those bytes, and a caller can go on reading
    // what follows.
    EXPECT_EQ(buf.pos(), 4 + doc.size());
    buf.seek(4);
    p.LoadFromStream(buf, 0); // to the end: the second top-level element is dropped
    EXPECT_EQ(Dumped(p), "r{a'1'}");
    // Text keeps the complete source, including the element that didn't make it into the tree.
    EXPECT_EQ(p.Text(), QString::fromLatin1(doc + "<x/>"));

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.xml")), out = dir.filePath(QStringLiteral("out.xml"));
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("<r>\u00e4</r>").toUtf8());
    // The file must be closed before the parser opens it, or the buffered bytes might not be on
    // disk yet.
    f.close();
    p.LoadFromFile(in);
    EXPECT_EQ(p.Root()->Value, QString::fromUtf8("\u00e4"));
    // Saving writes the source text as UTF-8 without the mark.
    p.SaveToFile(out);
    QFile o(out);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), QString::fromUtf8("<r>\u00e4</r>").toUtf8());
    // A missing file raises an exception, unlike damaged content, which still gives a tree.
    EXPECT_THROW(p.LoadFromFile(dir.filePath(QStringLiteral("missing.xml"))), Exception);
}

TEST(XmlParser, SecureClearEmptiesTextButSparesSharedCopies)
{
    TXmlParser p;
    p.LoadText(QStringLiteral("<r>secret</r>"));
    // QString copies share their buffer, so held points at the same characters as the parser's
    // text. Overwriting them in place would destroy this copy too.
    const QString held = p.Text();
    p.SecureClear();
    EXPECT_TRUE(p.Text().isEmpty());
    EXPECT_EQ(held, QStringLiteral("<r>secret</r>"));
    // Only the source text is emptied; the values in the tree remain.
    EXPECT_EQ(p.Root()->Value, QStringLiteral("secret"));
    // A value taken before the tree goes away survives it.
    QString value;
    {
        TXmlParser q;
        q.LoadText(QStringLiteral("<r>kept</r>"));
        value = q.Root()->Value;
    }
    EXPECT_EQ(value, QStringLiteral("kept"));
}

TEST(XmlParser, NodeListsAndAssign)
{
    TXmlParser p;
    p.LoadText(QStringLiteral("<r><a x=\"1\">t<b></b></a><c/></r>"));
    // A reference to the live list: changes made through it show up in the tree.
    TXmlNodeList& kids = p.Root()->ChildNodes();
    TXmlNode* copy = kids.Add();
    EXPECT_EQ(copy->Parent(), p.Root());
    // Copies the node with its attributes, text and children into the place of the third one. The
    // copied children must name the new node as their parent, not the source.
    kids.SetItem(2, *kids.GetItem(0));
    EXPECT_EQ(Dumped(p), "r{a[x=1]'t'{b},c,a[x=1]'t'{b}}");
    EXPECT_EQ(kids.GetItem(2)->ChildNodes().GetItem(0)->Parent(), kids.GetItem(2));
    // Copying a node onto its own child works from a snapshot.
    TXmlNode* a = kids.GetItem(0);
    // The child b turns into a copy of a as it was before the call, so the result nests a, a, b
    // and doesn't go on without end.
    a->ChildNodes().GetItem(0)->Assign(*a);
    EXPECT_EQ(Dump(a).toStdString(), "a[x=1]'t'{a[x=1]'t'{b}}");
    // The later items move down by one, so the copy from index 2 is now at index 1, where Find
    // meets it.
    kids.Delete(0);
    EXPECT_EQ(Dumped(p), "r{c,a[x=1]'t'{b}}");
    EXPECT_EQ(kids.Find(u"A"), kids.GetItem(1));
    kids.GetItem(1)->Attributes().Delete(0);
    kids.Clear();
    EXPECT_FALSE(p.Root()->HasChildNodes());
}

TEST(XmlParser, HostileInputReturnsWithoutHarm)
{
    {
        // Deep nesting stops at the depth bound; freeing and writing need no recursion.
        QString deep;
        for (int i = 0; i < 200000; ++i) deep += QStringLiteral("<a>");
        TXmlParser p;
        p.LoadText(deep);
        // The limit counts the root as level 1. Elements left open by the input still get their
        // end tags when written.
        EXPECT_EQ(Depth(p.Root()), TXmlParser::MaxDepth);
        EXPECT_TRUE(p.GetText().endsWith(QStringLiteral("</a></a>")));
    }
    {
        // A tree built by hand far deeper than any parse still frees and writes.
        TXmlParser p;
        TXmlNode* n = p.Root();
        n->Name = QStringLiteral("d");
        // AddChild returns the new node, so each pass goes one level deeper.
        for (int i = 0; i < 300000; ++i) n = n->AddChild(QStringLiteral("d"));
        // 23 characters of declaration plus 7 for each "<d></d>", with 300001 nodes including the
        // root: 2100030.
        EXPECT_EQ(p.GetText().size(), 23 + 300001 * 7);
    }
    {
        TXmlParser p;
        // The value of about a million characters never gets its closing quote, so the whole tag
        // is dropped and just r remains.
        p.LoadText(QStringLiteral("<r><a x=\"") + QString(1 << 20, u'y'));
        EXPECT_EQ(Dumped(p), "r");
    }
    {
        // A 10 MB attribute value.
        const QString big(10 * 1024 * 1024, u'v');
        TXmlParser p;
        p.LoadText(QStringLiteral("<r a=\"") + big + QStringLiteral("\"/>"));
        EXPECT_EQ(p.Root()->GetAttribute(u"a").size(), big.size());
    }
    {
        // Long tags of blanks and "=" without quotes stay linear.
        QString tag = QStringLiteral("<r");
        for (int i = 0; i < 200000; ++i) tag += QStringLiteral(" x=");
        TXmlParser p;
        p.LoadText(tag + QStringLiteral(">t</r>"));
        // Attributes of the same name in a tag are not merged: each of the 200000 gives its own
        // entry.
        EXPECT_EQ(p.Root()->Attributes().Count(), 200000);
        EXPECT_EQ(p.Root()->Value, QStringLiteral("t"));
    }
    {
        // Random cuts and byte flips of a real document.
        const QByteArray doc = "<?xml version=\"1.0\"?><db v=\"1\"><header x=\"&amp;\">h</header><e a=\"1\" b=\"p q\">"
                               "t<f/><g>&lt;u&gt;</g></e><!-- c --></db>";
        // The fixed seed makes every run use the same 3000 inputs, so a failure can be repeated.
        std::mt19937 gen(7);
        for (int i = 0; i < 3000; ++i) {
            // The remainder ranges from 0 to the full length, so both empty and uncut documents
            // occur.
            QByteArray d = doc.left(static_cast<qsizetype>(gen() % (doc.size() + 1)));
            // Overwrites up to three bytes. An empty input is left out, since its size would be a
            // zero divisor.
            for (int k = 0; k < 3 && !d.isEmpty(); ++k) d[gen() % d.size()] = char(gen());
            TXmlParser p;
            p.LoadFromBytes(d);
            ASSERT_LE(Depth(p.Root()), TXmlParser::MaxDepth);
            // GetText writes its fixed declaration whatever the damaged one in the input said.
            ASSERT_TRUE(p.GetText().startsWith(QString::fromLatin1(kDecl)));
        }
    }
}

TEST(XmlText, EncodeDecode)
{
    struct Case { const char16_t* plain; const char16_t* encoded; };
    // Encoding drops blanks and control characters at the ends, so text made of blanks alone
    // becomes empty.
    const Case cases[] = {
        {u"", u""}, {u"   ", u""}, {u" \t a b \r\n", u"a b"}, {u"&lt;", u"&amp;lt;"},
        {u"a&b<c>d'e\"f", u"a&amp;b&lt;c&gt;d&apos;e&quot;f"}, {u"\u00e4\u20ac", u"\u00e4\u20ac"},
        {u"\x01x\x1F", u"x"},
    };
    for (const Case& c : cases) {
        const QString plain = QString::fromUtf16(c.plain), enc = QString::fromUtf16(c.encoded);
        EXPECT_EQ(XmlEncodeText(plain), enc) << plain.toStdString();
        // Decoding can't bring back what encoding dropped. trimmed() doesn't count the characters
        // 1 and 0x1F as blanks, so they are removed separately.
        EXPECT_EQ(XmlDecodeText(enc), plain.trimmed().remove(QChar(1)).remove(QChar(0x1F)));
    }
    // Decoding trims first, then translates; "&amp;" last, so "&amp;lt;" stays "&lt;".
    EXPECT_EQ(XmlDecodeText(u" &amp;lt; &quot;&apos;&gt;&lt;&amp; &#x41; &nbsp; "), QStringLiteral("&lt; \"'><& &#x41; &nbsp;"));
    // Without the semicolon it is no entity and stays as it is.
    EXPECT_EQ(XmlDecodeText(u"&amp"), QStringLiteral("&amp"));
}

TEST(XmlNumbers, CommaFormatAndVariants)
{
    EXPECT_EQ(FloatToStr(12.5, CommaFormatSettings), QStringLiteral("12,5"));
    // 45366 days after 30 December 1899 is 15 March 2024. 13:45:30 is 49530 of 86400 seconds, or
    // 0.5732638889 of a day.
    EXPECT_EQ(DateTimeToXml(fl::EncodeDateTime(2024, 3, 15, 13, 45, 30)), QStringLiteral("45366,5732638889"));
    // Reading takes a comma or a point as the decimal sign, but a calendar date isn't a number and
    // gives the default.
    EXPECT_DOUBLE_EQ(XmlToDateTime(u"45366,5", -1), 45366.5);
    EXPECT_DOUBLE_EQ(XmlToDateTime(u"45366.5", -1), 45366.5);
    EXPECT_EQ(XmlToDateTime(u"15.03.2024", -1), -1);

    struct VarCase { QVariant v; QString str; bool b; int i; double f; };
    // The defaults asked for are "def", true, 42 and 0.5, so these values mark a failed
    // conversion. Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4. A boolean true
    // counts as -1, while the text "TRUE" is no number. 99999999999 is too big for an int but fits
    // a double.
    const VarCase cases[] = {
        {QVariant(), QStringLiteral("def"), true, 42, 0.5},
        {QVariant(QStringLiteral("12,5")), QStringLiteral("12,5"), true, 12, 12.5},
        {QVariant(QStringLiteral(" 7 ")), QStringLiteral(" 7 "), true, 7, 7},
        {QVariant(QStringLiteral("0")), QStringLiteral("0"), false, 0, 0},
        {QVariant(QStringLiteral("TRUE")), QStringLiteral("TRUE"), true, 42, 0.5},
        {QVariant(QStringLiteral("false")), QStringLiteral("false"), false, 42, 0.5},
        {QVariant(QStringLiteral("abc")), QStringLiteral("abc"), true, 42, 0.5},
        {QVariant(2.5), QStringLiteral("2,5"), true, 2, 2.5},
        {QVariant(3.5), QStringLiteral("3,5"), true, 4, 3.5},
        {QVariant(0), QStringLiteral("0"), false, 0, 0},
        {QVariant(true), QStringLiteral("True"), true, -1, -1},
        {QVariant(QStringLiteral("99999999999")), QStringLiteral("99999999999"), true, 42, 99999999999.0},
    };
    for (const VarCase& c : cases) {
        SCOPED_TRACE(c.v.toString().toStdString());
        EXPECT_EQ(VariantToStrDef(c.v, QStringLiteral("def")), c.str);
        EXPECT_EQ(VariantToBoolDef(c.v, true), c.b);
        EXPECT_EQ(VariantToIntDef(c.v, 42), c.i);
        EXPECT_DOUBLE_EQ(VariantToFloatDef(c.v, 0.5), c.f);
    }
}

// Probe of the locale test below: a tree with dates and fractions, written by GetText.
TEST(DISABLED_ModelLocaleProbe, Write)
{
    // The DISABLED_ prefix keeps this test out of an ordinary run. The test below refers to it by
    // name, so both have to be renamed together.
    TXmlParser p;
    p.Root()->Name = QStringLiteral("r");
    // The extra 250 milliseconds give the day fraction 0.5732667824 and make the decimal sign
    // visible in the output.
    p.Root()->SetAttribute(QStringLiteral("created"), DateTimeToXml(fl::EncodeDateTime(2024, 3, 15, 13, 45, 30, 250)));
    p.Root()->SetAttribute(QStringLiteral("amount"), FloatToStr(1234.5, CommaFormatSettings));
    p.Root()->AddChild(QStringLiteral("v"))->Value = FloatToStr(1.0 / 3, CommaFormatSettings);
    QByteArray out = p.GetText().toUtf8() + '\n';
    // QByteArray::number uses a point in every locale, so a comma or a wrong value here would come
    // from XmlToDateTime misreading its input.
    out += QByteArray::number(XmlToDateTime(u"45366,25", 0), 'g', 17) + '\n';
    ASSERT_TRUE(fltest::WriteLocaleProbe(out));
}

TEST(XmlNumbers, SameBytesUnderEveryLocale)
{
    QByteArray body;
    fltest::ExpectSameBytesUnderLocales(QStringLiteral("DISABLED_ModelLocaleProbe.Write"), &body);
    // Compared with a literal as well, because output that is equal under all locales could still
    // be equally wrong.
    EXPECT_EQ(body, QByteArray(kDecl) + "<r created=\"45366,5732667824\" amount=\"1234,5\"><v>0,333333333333333</v></r>\n"
                                        "45366.25\n");
}
