// The texts the system supplies follow the locale: the close button's
// caption, and Qt's own dialogs through Qt's translations.
#include <QCoreApplication>
#include <QTest>

#include "support/test_locale.h"
#include "ui/bit_btn.h"
#include "ui_test_support.h"

using tavrik::ui::TBitBtn;

class PlatformTextsTest : public QObject {
    Q_OBJECT

private slots:
    void close_caption_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Japanese") << tavrik::testing::kJapaneseLocale << QStringLiteral("閉じる(&C)");
        QTest::newRow("English") << tavrik::testing::kEnglishLocale << QStringLiteral("&Close");
    }
    void close_caption() {
        QFETCH(QString, locale);
        QFETCH(QString, caption);
        const tavrik::testing::ScopedLocale switched(locale.toUtf8().constData());
        TBitBtn button;
        button.setKind(TBitBtn::Kind::Close);
        QCOMPARE(button.text(), caption);
    }

    // The application object loaded Qt's Japanese texts (the tests run under
    // ja_JP.UTF-8): the file dialogs' and the error box's buttons.
    void qt_dialogs_take_qt_translations() {
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("アドレス:"));
    }
};

TAVRIK_UI_TEST_MAIN(PlatformTextsTest)

#include "platform_texts_test.moc"
