// Failures of a listing command's walk, never shown as an empty listing: a
// root that cannot be listed is the error box with tavrik-list's message
// and no "[End]"; folders below the root that cannot be read let the
// listing finish, then one box counts them and names the first few. On a
// real smbd (support/samba_server.h) and faultfs (support/fault_fs.h).
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/fault_fs.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/samba_server.h"
#include "support/temp_tree.h"
#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::testing::FaultFs;
using tavrik::testing::SambaServer;
using tavrik::testing::TempTree;
using tavrik::ui::TForm1;
using tavrik::ui::testing::memo_text;

namespace {

// Every error box while it lives, its text kept and the box closed; and
// Escape in the share's login dialog.
class Modals {
public:
    Modals() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (modal && modal->objectName() == QStringLiteral("ShareLoginDialog")) {
                ++logins_cancelled;
                QTest::keyClick(modal, Qt::Key_Escape);
            }
        });
        timer_.start(10);
    }
    QStringList boxes;
    int logins_cancelled = 0;

private:
    QTimer timer_;
};

}  // namespace

class ListingFailuresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> scratch;
    std::unique_ptr<SambaServer> server;
    std::unique_ptr<TForm1> form;

    // What tavrik-list says of `root` on standard error, less its name and
    // the line's end.
    QString lister_message(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TAVRIK_LIST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const tavrik::testing::ProgramResult run = tavrik::testing::run_program(argv, scratch->root());
        std::string err = run.err;
        const std::string prefix = "tavrik-list: ";
        if (run.status != 1 || err.rfind(prefix, 0) != 0 || err.empty() || err.back() != '\n') {
            qWarning("tavrik-list said: %s (status %d)", err.c_str(), run.status);
            return {};
        }
        return QString::fromStdString(err.substr(prefix.size(), err.size() - prefix.size() - 1));
    }

    void run_command(const QString& command, const QString& root, const QString& listing_file) {
        form->Edit1->setText(root);
        std::unique_ptr<tavrik::ui::testing::ModalHandler> dialog;
        if (command == QStringLiteral("save")) dialog = tavrik::ui::testing::confirm_file_dialog(listing_file);
        QTest::mouseClick(command == QStringLiteral("save") ? form->Button3 : form->Button4, Qt::LeftButton);
        QVERIFY(tavrik::ui::testing::wait_for_command_end(*form));
        if (dialog) QVERIFY(dialog->done());
    }

private slots:
    void initTestCase() {
        scratch = std::make_unique<TempTree>();
        server = std::make_unique<SambaServer>();
        const SambaServer::Start start = server->start(scratch->root());
        if (!start.missing.empty()) TAVRIK_QT_REAL_PART_MISSING(QString::fromStdString(start.missing));
        QVERIFY2(start.failure.empty(), start.failure.c_str());
        scratch->file("share/top.txt", "y");
        scratch->file("plain.txt", "a file");
    }
    void cleanupTestCase() {
        server.reset();
        scratch.reset();
    }
    void init() {
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
    }
    void cleanup() { form.reset(); }

    void root_that_cannot_be_listed_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("lister_args");  // beside the root, for the same failure
        QTest::addColumn<bool>("login_asked");
        const QString missing = QString::fromStdString(scratch->path("missing"));
        const QString file = QString::fromStdString(scratch->path("plain.txt"));
        const QString unreachable = QStringLiteral("smb://127.0.0.1:%1/share").arg(tavrik::testing::free_local_port());
        const QString refused = QString::fromStdString(server->url("private"));
        for (const QString& command : {QStringLiteral("Preview"), QStringLiteral("save")}) {
            const QByteArray name = command.toLatin1();
            QTest::newRow(name + " of a missing path") << command << missing << QStringList() << false;
            QTest::newRow(name + " of a file") << command << file << QStringList() << false;
            QTest::newRow(name + " of an unreachable share") << command << unreachable << QStringList() << false;
            // The lister as guest gets the refusal that a cancelled login leaves.
            QTest::newRow(name + " with the login cancelled") << command << refused << QStringList{"-N"} << true;
        }
    }
    void root_that_cannot_be_listed() {
        QFETCH(QString, command);
        QFETCH(QString, root);
        QFETCH(QStringList, lister_args);
        QFETCH(bool, login_asked);
        std::vector<std::string> args;
        for (const QString& arg : lister_args) args.push_back(arg.toStdString());
        args.push_back(root.toStdString());
        const QString expected = lister_message(args);
        QVERIFY(expected.startsWith(root + ": "));
        // Something the save would keep if it were truncated again.
        const std::string listing_file = scratch->file("listing.txt", "");
        Modals modals;
        run_command(command, root, QString::fromStdString(listing_file));
        QCOMPARE(modals.boxes, QStringList{expected});
        QCOMPARE(modals.logins_cancelled, login_asked ? 1 : 0);
        QCOMPARE(memo_text(*form), QStringLiteral("Memo1\n"));
        if (command == QStringLiteral("save")) QCOMPARE(tavrik::testing::read_file(listing_file), std::string());
        // The window goes on: the next command runs.
        QVERIFY(form->Button4->isEnabled());
    }

    // More folders that cannot be read than the box names: the listing is
    // complete, "[End]" follows, then one box with the count and the first
    // ones, each as the lister names it.
    void folders_below_the_root_that_cannot_be_read() {
        if (const std::string missing = FaultFs::missing_part(); !missing.empty())
            TAVRIK_QT_REAL_PART_MISSING(QString::fromStdString(missing));
        constexpr int kUnreadable = 7;
        TempTree tree;
        std::vector<std::string> options;
        for (int i = 0; i < kUnreadable; ++i) {
            const std::string name = "d" + std::to_string(i);
            tree.file(name + "/f.txt", "x");
            options.insert(options.end(), {"--fail", "opendir:" + name + ":EACCES"});
        }
        tree.file("ok/g.txt", "y");
        FaultFs fs(tree.root(), options);
        QVERIFY2(fs.mounted(), fs.log().c_str());
        const QString root = QString::fromStdString(fs.root());
        // The lister's lines on standard output and its messages on error.
        const tavrik::testing::ProgramResult lister =
            tavrik::testing::run_program({TAVRIK_LIST_PATH, fs.root()}, scratch->root());
        QCOMPARE(lister.status, 1);
        const std::vector<std::string> named = tavrik::testing::split_lines(lister.err);
        QCOMPARE(named.size(), std::size_t{kUnreadable});

        Modals modals;
        run_command(QStringLiteral("Preview"), root, {});
        QCOMPARE(memo_text(*form), "Memo1\n" + QString::fromStdString(lister.out) + "[End]\n");
        QCOMPARE(modals.boxes.size(), 1);
        const QStringList lines = modals.boxes.front().split('\n');
        QCOMPARE(lines.front(), QStringLiteral("読み取れなかったﾌｫﾙﾀﾞまたは項目: %1").arg(kUnreadable));
        QCOMPARE(lines.size(), 1 + 5);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString line = QStringLiteral("tavrik-list: ") + lines[i];
            QVERIFY2(std::find(named.begin(), named.end(), line.toStdString()) != named.end(), qPrintable(line));
        }
    }
};

TAVRIK_UI_TEST_MAIN(ListingFailuresTest)
#include "listing_failures_test.moc"
