// The program icon compiled into the window: every size is there and loads.
#include <QTest>

#include "ui/app_icon.h"
#include "ui_test_support.h"

class AppIconTest : public QObject {
    Q_OBJECT

private slots:
    void every_rendering_loads_data() {
        QTest::addColumn<int>("size");
        for (int size : {48, 64, 128, 256}) QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void every_rendering_loads() {
        QFETCH(int, size);
        const QIcon icon = tavrik::ui::application_icon();
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Drawn, not empty: the corner is transparent, the middle is not.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) > 0);
    }
};

TAVRIK_UI_TEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
