// Access keys ("&x"): the check every language test runs over its menus and dialogs finds two
// shown items of one menu or one page that share a key, among buttons, check boxes, labels with a
// buddy, group boxes and tabs; no form's texts give one key twice; and the message boxes share
// none in any language.
#include "platform/flLanguageData.h"
#include "services/flTaskDialog.h"
#include "tests/support/LanguageChecks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

TEST(AccessKeys, TheCheckFindsSharedKeysInMenusTabsGroupBoxesAndLabels)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("dlg"));
    auto* tabs = new QTabWidget(&dialog);
    auto* general = new QWidget;
    auto* box = new QGroupBox(QStringLiteral("&Group"), general); // not checkable: its key still counts
    new QCheckBox(QStringLiteral("&Go on"), box);
    auto* name = new QLabel(QStringLiteral("&Name:"), general);
    name->setBuddy(new QLineEdit(general));
    new QPushButton(QStringLiteral("&New"), general);
    new QLabel(QStringLiteral("&Other"), general); // no buddy: no key
    new QPushButton(QStringLiteral("&Only here"), general);
    auto* hidden = new QPushButton(QStringLiteral("&Advanced"), general);
    hidden->hide();
    auto* extra = new QWidget;
    new QPushButton(QStringLiteral("&Apply"), extra); // shows with the tabs, not with the first page
    new QPushButton(QStringLiteral("O&nly there"), extra);
    tabs->addTab(general, QStringLiteral("&General"));
    tabs->addTab(extra, QStringLiteral("&Advanced"));
    auto* menu = new QMenu(QStringLiteral("&File"), &dialog);
    menu->setObjectName(QStringLiteral("mnu"));
    menu->addAction(QStringLiteral("&Open"));
    menu->addAction(QStringLiteral("&Options"));
    menu->addAction(QStringLiteral("&Print"))->setVisible(false);
    menu->addAction(QStringLiteral("&Properties"));
    menu->addSeparator();

    // Each clash as "where: a / b" with the two captions in alphabetical order.
    QStringList clashes;
    for (const QString& c : fl::test::AcceleratorClashes(&dialog)) {
        const qsizetype colon = c.indexOf(QLatin1String(": "));
        QStringList pair = c.mid(colon + 2).split(QLatin1String(" / "));
        pair.sort();
        clashes << c.left(colon + 2) + pair.join(QLatin1String(" / "));
    }
    clashes.sort();
    EXPECT_EQ(clashes, (QStringList{
                           "dlg: \"&Advanced\" / \"&Apply\"",
                           "dlg: \"&General\" / \"&Go on\"",
                           "dlg: \"&General\" / \"&Group\"",
                           "dlg: \"&Go on\" / \"&Group\"",
                           "dlg: \"&Name:\" / \"&New\"",
                           "mnu: \"&Open\" / \"&Options\"",
                       }))
        << clashes.join(u'\n').toStdString();
}

// Every form, also those no test makes: within one section of the built-in texts no two texts give
// the same access key, in any language. The main window's section holds one menu per menu title;
// its menus are checked as made (shell tests).
TEST(AccessKeys, NoTwoTextsOfOneFormGiveTheSameKeyInAnyLanguage)
{
    static const QSet<QString> severalMenus{QStringLiteral("TfrmMain")};
    QStringList problems;
    int keys = 0;
    for (const int language : fl::test::kBuiltinLanguages) {
        const auto sections = LanguageData().Builtin().Texts.value(language);
        for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
            if (severalMenus.contains(section.key()))
                continue;
            QHash<QChar, QString> seen;
            for (auto text = section->cbegin(); text != section->cend(); ++text) {
                const QChar key = fl::test::AcceleratorOf(text.value());
                if (key.isNull() || !key.isLetterOrNumber())
                    continue;
                ++keys;
                const QString shown = QStringLiteral("\"%1\" (%2)").arg(text.value(), text.key());
                if (seen.contains(key))
                    problems << QStringLiteral("[%1] in %2: %3 / %4")
                                    .arg(section.key(), QLatin1String(fl::test::kLanguageNames[language]),
                                         seen[key], shown);
                else
                    seen.insert(key, shown);
            }
        }
    }
    EXPECT_GT(keys, 0);
    problems.sort();
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " shared keys:\n" << problems.join(u'\n').toStdString();
}

// Every button a message box can show, together, in each language.
TEST(AccessKeys, MessageBoxButtonsShareNoKeyInAnyLanguage)
{
    for (const int language : fl::test::kBuiltinLanguages) {
        const fl::test::TLanguageScope scope(language);
        QStringList buttons, clashes;
        fl::test::ReadNextModalButtons(buttons, clashes);
        MessageDlg(nullptr, "Caption", "Text", TDialogIcon::Question,
                   tcbOk | tcbYes | tcbNo | tcbRetry | tcbClose | tcbCancel);
        EXPECT_GE(buttons.size(), 6) << language;
        EXPECT_EQ(clashes, QStringList()) << "language " << language << ": " << buttons.join(u' ').toStdString();
    }
}

} // namespace
