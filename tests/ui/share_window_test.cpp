// The window on a share (a real smbd, support/samba_server.h): a Preview
// of a guest share or of the host itself gives the lister's lines, and a
// share that refuses guests asks for a login once per server, Escape ending
// the command.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>

#include "support/process.h"
#include "support/real_parts.h"
#include "support/samba_server.h"
#include "support/temp_tree.h"
#include "support/test_locale.h"
#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::testing::SambaServer;
using tavrik::testing::TempTree;
using tavrik::ui::TForm1;
using tavrik::ui::testing::memo_text;
using tavrik::ui::testing::ModalHandler;

class ShareWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> scratch;
    std::unique_ptr<SambaServer> server;
    std::unique_ptr<TForm1> form;

    void preview(const std::string& root) {
        form->Edit1->setText(QString::fromStdString(root));
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
    }

    // A failing lister only logs a warning, and whatever it printed is still returned. Callers
    // therefore check the result first, by line count or for not being empty, so that two empty
    // listings cannot pass as equal.
    QString lister_lines(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TAVRIK_LIST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const tavrik::testing::ProgramResult run = tavrik::testing::run_program(argv, scratch->root());
        if (run.status != 0) qWarning("tavrik-list: %s", run.err.c_str());
        return QString::fromStdString(run.out);
    }

    // Fills the dialog with the server's user and confirms it.
    static void log_in(QWidget& dialog) {
        // A failed check returns from this function only, not from the test that opened the
        // dialog.
        QCOMPARE(dialog.objectName(), QStringLiteral("ShareLoginDialog"));
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
        QVERIFY(password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        dialog.findChild<QLineEdit*>(QStringLiteral("user"))->setText(QString::fromLatin1(SambaServer::kUser));
        password->setText(QString::fromLatin1(SambaServer::kPassword));
        // Return in the password field confirms the dialog, so no button has to be found.
        QTest::keyClick(password, Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        scratch = std::make_unique<TempTree>();
        server = std::make_unique<SambaServer>();
        SambaServer::Setup setup;
        setup.share_list = true;  // for the host itself
        const SambaServer::Start start = server->start(scratch->root(), setup);
        if (!start.missing.empty()) TAVRIK_QT_REAL_PART_MISSING(QString::fromStdString(start.missing));
        QVERIFY2(start.failure.empty(), start.failure.c_str());
        scratch->file("share/docs/readme.txt", "x");
        scratch->file("share/top.txt", "y");
        scratch->file("share/.dot/hidden.txt", "z");
    }
    void cleanupTestCase() {
        server.reset();
        scratch.reset();
    }
    // Each test a window of its own: its logins are its session's.
    void init() {
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
    }
    void cleanup() { form.reset(); }

    void preview_of_a_guest_share_gives_the_listers_lines() {
        // Both start with the same filter.
        const QString expected = lister_lines({server->url()});
        // The three lines are docs, docs/readme.txt and top.txt. The .dot folder is passed over
        // together with its file.
        QCOMPARE(expected.count('\n'), 3);
        preview(server->url());
        QCOMPARE(memo_text(*form), "Memo1\n" + expected + "[End]\n");
    }

    // The host itself: its shares are the root's folders, each walked, IPC$
    // never. A guest reads "share"; "private" refuses it, gets its line
    // alone and is named in the error box once the listing is done.
    void preview_of_the_host_lists_its_shares() {
        const std::string host = server->url("");
        const QString expected = lister_lines({"-N", host});
        QVERIFY(expected.contains(QString::fromStdString(server->url("share/docs/readme.txt\n"))));
        QVERIFY(expected.contains(QString::fromStdString(server->url("private\n"))));
        QVERIFY(!expected.contains(QStringLiteral("IPC$")));
        tavrik::ui::testing::SeenErrorBox seen;
        {
            const auto box = tavrik::ui::testing::expect_error_box(seen);
            preview(host);
        }
        QVERIFY(seen.seen);
        QVERIFY2(seen.text.contains(QString::fromStdString(server->url("private")) + ": "), qPrintable(seen.text));
        QCOMPARE(memo_text(*form), "Memo1\n" + expected + "[End]\n");
    }

    void refused_guest_asks_once_per_server() {
        const std::string root = server->url("private");
        const QString expected =
            lister_lines({"-A",
                          scratch->file("client/auth", std::string("username = ") + SambaServer::kUser +
                                                           "\npassword = " + SambaServer::kPassword + "\n"),
                          root});
        QVERIFY(!expected.isEmpty());
        {
            ModalHandler dialog("QDialog", log_in);
            preview(root);
            QVERIFY(dialog.done());
        }
        QCOMPARE(memo_text(*form), "Memo1\n" + expected + "[End]\n");
        ModalHandler again("QDialog", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); });
        preview(root);
        QVERIFY(!again.done());
        QCOMPARE(memo_text(*form), "Memo1\n" + expected + "[End]\n" + expected + "[End]\n");
    }

    // A wrong password: the dialog comes again, says so in the locale's
    // language, keeps the user and the domain and waits in the password
    // field; Escape there still cancels.
    void wrong_password_is_said_and_the_user_kept_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("refused");
        QTest::newRow("Japanese") << tavrik::testing::kJapaneseLocale
                                  << QStringLiteral("ﾕｰｻﾞｰ名またはﾊﾟｽﾜｰﾄﾞが拒否されました.");
        QTest::newRow("English") << tavrik::testing::kEnglishLocale
                                 << QStringLiteral("The user name or password was refused.");
    }
    void wrong_password_is_said_and_the_user_kept() {
        QFETCH(QString, locale);
        QFETCH(QString, refused);
        const tavrik::testing::ScopedLocale switched(locale.toUtf8().constData());
        const QString user = QString::fromLatin1(SambaServer::kUser);
        const QString domain = QStringLiteral("TAVRIKTEST");
        int asked = 0;
        QString said;
        bool kept = false;
        ModalHandler first("QDialog", [&](QWidget& dialog) {
            ++asked;
            QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("refused")));
            dialog.findChild<QLineEdit*>(QStringLiteral("user"))->setText(user);
            dialog.findChild<QLineEdit*>(QStringLiteral("domain"))->setText(domain);
            auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
            password->setText(QStringLiteral("not-the-password"));
            QTest::keyClick(password, Qt::Key_Return);
        });
        std::unique_ptr<ModalHandler> second;
        // The second dialog opens once the first has gone.
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (!first.done() || second) return;
            second = std::make_unique<ModalHandler>("QDialog", [&](QWidget& dialog) {
                ++asked;
                if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("refused"))) said = label->text();
                auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
                kept = dialog.findChild<QLineEdit*>(QStringLiteral("user"))->text() == user &&
                       dialog.findChild<QLineEdit*>(QStringLiteral("domain"))->text() == domain &&
                       password->text().isEmpty() && dialog.focusWidget() == password;
                QTest::keyClick(&dialog, Qt::Key_Escape);
            });
        });
        watch.start(5);
        tavrik::ui::testing::SeenErrorBox seen;
        const auto box = tavrik::ui::testing::expect_error_box(seen);
        preview(server->url("private"));
        QCOMPARE(asked, 2);
        QCOMPARE(said, refused);
        QVERIFY(kept);
        QVERIFY(seen.seen);
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));
    }

    // The refusal stands as the root's failure: the error box, no "[End]".
    void escape_in_the_dialog_ends_the_command_as_a_failed_open() {
        ModalHandler dialog("QDialog", [](QWidget& w) {
            QCOMPARE(w.objectName(), QStringLiteral("ShareLoginDialog"));
            QTest::keyClick(&w, Qt::Key_Escape);
        });
        tavrik::ui::testing::SeenErrorBox seen;
        const auto box = tavrik::ui::testing::expect_error_box(seen);
        preview(server->url("private"));
        QVERIFY(dialog.done());
        QVERIFY(seen.seen);
        QVERIFY(seen.text.startsWith(QString::fromStdString(server->url("private")) + ": "));
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));
        QVERIFY(form->Button4->isEnabled());
    }
};

TAVRIK_UI_TEST_MAIN(ShareWindowTest)
#include "share_window_test.moc"
