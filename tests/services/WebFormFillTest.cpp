#include "services/flUtilitiesLaunch.h"

#include "QtPrint.h"
#include "model/flInfoItems.h"
#include "model/flXmlParser.h"

#include <gtest/gtest.h>

namespace {

// name=value of every field, in document order.
QStringList Values(const QString& xml)
{
    TXmlParser parser;
    parser.LoadText(xml);
    QStringList out;
    for (TXmlNode* form : parser.Root()->ChildNodes())
        if (TXmlNode* fields = form->GetChildNode(u"fields"))
            for (TXmlNode* f : fields->ChildNodes())
                out << f->GetAttribute(u"name") + QLatin1Char('=') + f->Value;
    return out;
}

const QString LoginForm = QStringLiteral(
    "<forms><form><fields>"
    "<f name=\"csrf\" type=\"hidden\">tok</f>"
    "<f name=\"User\" type=\"hidden\"></f>"
    "<f name=\"search\" type=\"search\"></f>"
    "<f name=\"user\" type=\"text\"></f>"
    "<f name=\"pw\" type=\"password\"></f>"
    "</fields></form>"
    "<form><fields><f name=\"code\" type=\"number\"></f><f name=\"pw2\" type=\"password\"></f></fields></form>"
    "</forms>");

} // namespace

TEST(WebFormFill, InputNamesFirstThenTheSequence)
{
    TInfo2Item entry;
    entry.SetLogin(QStringLiteral("anna"));
    entry.SetPass(QStringLiteral("pw1"));
    entry.SetLoginId(QStringLiteral("USER")); // no password input name: the sequence places it
    QString data = LoginForm;
    FillWebFormFields(entry, data);
    EXPECT_EQ(Values(data), (QStringList{QStringLiteral("csrf=tok"), QStringLiteral("User="),
                                         QStringLiteral("search="), QStringLiteral("user=anna"),
                                         QStringLiteral("pw=pw1"), QStringLiteral("code="), QStringLiteral("pw2=")}));
}

TEST(WebFormFill, DefaultSequenceWalksTheCandidates)
{
    TInfo2Item entry;
    entry.SetLogin(QStringLiteral("bob"));
    entry.SetPass(QStringLiteral("pw"));
    QString data = QStringLiteral("<forms><form><fields>"
                                  "<f name=\"a\" type=\"password\"></f>"
                                  "<f name=\"b\" type=\"email\"></f>"
                                  "<f name=\"c\" type=\"text\"></f>"
                                  "<f name=\"d\" type=\"password\"></f>"
                                  "</fields></form></forms>");
    FillWebFormFields(entry, data);
    // <USER> passes over the password field a; <TAB> and <ENTER> place nothing; <PASS> takes d.
    EXPECT_EQ(Values(data), (QStringList{QStringLiteral("a="), QStringLiteral("b=bob"), QStringLiteral("c="),
                                         QStringLiteral("d=pw")}));
    EXPECT_FALSE(data.contains(QLatin1String("\r\n")));
}

TEST(WebFormFill, CustomFieldsByInputNameAndByToken)
{
    TInfo2Item entry;
    entry.SetLogin(QStringLiteral("carl"));
    entry.SetPass(QStringLiteral("secret"));
    entry.SetLoginId(QStringLiteral("user"));
    entry.SetPassId(QStringLiteral("pw"));
    TPswField* pin = entry.Fields().Add();
    pin->SetName(QStringLiteral("PIN"));
    pin->SetValue(QStringLiteral("4711"));
    entry.SetTemplate(QStringLiteral("<USER><TAB><PIN><ENTER>"));
    QString data = LoginForm;
    FillWebFormFields(entry, data);
    // User and password went by name; the first custom field has no input name, so the sequence
    // runs: <USER> (already placed) looks for a custom field named USER, <PIN> takes the next
    // candidate that was not filled by name.
    EXPECT_EQ(Values(data), (QStringList{QStringLiteral("csrf=tok"), QStringLiteral("User="),
                                         QStringLiteral("search="), QStringLiteral("user=carl"),
                                         QStringLiteral("pw=secret"), QStringLiteral("code=4711"),
                                         QStringLiteral("pw2=")}));

    pin->SetInputId(QStringLiteral("CODE"));
    data = LoginForm;
    entry.SetTemplate(QStringLiteral("<PASS>"));
    FillWebFormFields(entry, data);
    // Everything placed by name: no sequence, so pw2 stays empty.
    EXPECT_EQ(Values(data).mid(5), (QStringList{QStringLiteral("code=4711"), QStringLiteral("pw2=")}));
}
