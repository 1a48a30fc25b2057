// The standard error box for exceptions that leave a handler, by both routes:
// the application's event dispatch and the form's bound handlers.
#include <QTest>

#include <functional>
#include <stdexcept>

#include "runtime/exceptions.h"
#include "ui/application.h"
#include "ui_test_support.h"

using Thrower = std::function<void()>;
// Registers the callable type with Qt's metatype system, through which addColumn and QFETCH carry
// a row's value.
Q_DECLARE_METATYPE(Thrower)

class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    void shows_message_with_period_rule_and_goes_on_data() {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<QString>("text");
        QTest::newRow("convert error") << Thrower([] { throw tavrik::EConvertError("abc"); }) << "abc.";
        QTest::newRow("numbered I/O error, no period")
            << Thrower([] { throw tavrik::EInOutError("I/O ｴﾗｰ (32)", 32); }) << "I/O ｴﾗｰ (32)";
        // The message ends in a character of several bytes, so the period has to follow the whole
        // character.
        QTest::newRow("multi-byte end") << Thrower([] { throw tavrik::EInOutError("不正なﾌｧｲﾙ名です", 3); })
                                        << "不正なﾌｧｲﾙ名です.";
        QTest::newRow("other exception") << Thrower([] { throw std::runtime_error("oops"); }) << "oops.";
    }
    void shows_message_with_period_rule_and_goes_on() {
        QFETCH(Thrower, thrower);
        for (bool queued : {true, false}) {
            // Made anew for each route, so a box seen on the queued pass cannot satisfy the check
            // on the bound pass.
            tavrik::ui::testing::SeenErrorBox seen;
            auto handler = tavrik::ui::testing::expect_error_box(seen);
            bool after = false;
            if (queued) {
                // An event whose handler throws: the application's dispatch shows it.
                QMetaObject::invokeMethod(
                    qApp, [thrower] { thrower(); }, Qt::QueuedConnection);
                // Posted to the same receiver after the throwing call, so Qt delivers it second.
                // Once it has run, the throw is known to have been handled and the event loop to
                // have gone on.
                QMetaObject::invokeMethod(
                    qApp, [&after] { after = true; }, Qt::QueuedConnection);
                QTRY_VERIFY(after);
            } else {
                // Nothing is waited for on this route: the box must have been seen by the time the
                // call returns, and an exception passing through would end the test.
                tavrik::ui::dispatch_handler(thrower);
            }
            QVERIFY2(seen.seen, queued ? "queued" : "bound");
            QTEST(seen.text, "text");
            QCOMPARE(seen.title, QStringLiteral("tavrik"));
            QCOMPARE(seen.icon, QMessageBox::Critical);
            QCOMPARE(seen.buttons, 1);
        }
    }
};

TAVRIK_UI_TEST_MAIN(ErrorBoxTest)
#include "error_box_test.moc"
