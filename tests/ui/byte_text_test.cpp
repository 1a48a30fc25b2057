// Names as text and back: every byte string comes back unchanged, valid UTF-8
// shows as itself, and nothing else collides with real text.
#include <QRandomGenerator>
#include <QTest>

#include <string>

#include "ui/byte_text.h"

using tavrik::ui::bytes_of_text;
using tavrik::ui::text_of_bytes;

namespace {

// The text form of a byte that is not shown as real text: 0xFF becomes U+F00FF. That lies beyond
// the BMP, so in a QString it takes two UTF-16 units, which is why it is built from UCS-4.
QString escape_of(unsigned char byte) {
    const char32_t code = 0xF0000 + byte;
    return QString::fromUcs4(&code, 1);
}

}  // namespace

class ByteTextTest : public QObject {
    Q_OBJECT

private slots:
    void bytes_come_back_unchanged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");  // shows as Qt's own decoding
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ASCII") << QByteArray("/home/a b.txt") << true;
        QTest::newRow("Japanese") << QByteArray("ﾌｧｲﾙ出力オプション") << true;
        QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80") << true;
        // These are U+F0100, the first code point after the escape range, and U+E000. Both are
        // private use, yet they must show as themselves.
        QTest::newRow("private use, not an escape") << QByteArray("\xf3\xb0\x84\x80\xee\x80\x80") << true;
        QTest::newRow("not UTF-8 in a name") << QByteArray("/home/bad\xff\xfename") << false;
        QTest::newRow("lone continuation") << QByteArray("a\x80z") << false;
        QTest::newRow("cut sequence at the end") << QByteArray("ab\xe3\x81") << false;
        QTest::newRow("cut sequence inside") << QByteArray("\xe3\x81z") << false;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        // The bytes are valid UTF-8 for U+F0080 and U+F00FF, but those code points serve as
        // escapes. They are therefore not shown as Qt decodes them, hence false.
        QTest::newRow("a real escape code point") << QByteArray("x\xf3\xb0\x82\x80y\xf3\xb0\x83\xbf") << false;
        QByteArray every;
        // Starts at 1 because a NUL cannot occur in a file name.
        for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
        QTest::newRow("every byte") << every << false;
    }
    // The way back is checked for each row; the comparison with Qt's decoder is only for rows
    // where the text should be the plain decoding.
    void bytes_come_back_unchanged() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        const QString text = text_of_bytes(bytes.toStdString());
        QCOMPARE(QByteArray::fromStdString(bytes_of_text(text)), bytes);
        if (utf8) QCOMPARE(text, QString::fromUtf8(bytes));
    }

    // Byte strings made mostly of the bytes that start, continue or break
    // sequences, and of the escapes' own encoding.
    void random_bytes_come_back_unchanged() {
        static const unsigned char kBytes[] = {'a',  '/',  0x80, 0x82, 0x83, 0x8F, 0x9F, 0xA0, 0xB0, 0xBF,
                                               0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xFE, 0xFF};
        // The fixed seed gives the same strings on each run, so a failure can be repeated.
        QRandomGenerator random(20261220);
        for (int round = 0; round < 50000; ++round) {
            // Lengths run from 0 to 11, so the empty string is drawn too. About a quarter of the
            // bytes come from the full range 1 to 255 and the rest from kBytes.
            std::string bytes(static_cast<std::size_t>(random.bounded(12)), '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(random.bounded(4) == 0 ? random.bounded(1, 256)
                                                                : kBytes[random.bounded(int(sizeof kBytes))]);
            const std::string back = bytes_of_text(text_of_bytes(bytes));
            if (back != bytes) QFAIL(qPrintable("no round trip for " + QByteArray::fromStdString(bytes).toHex()));
        }
    }

    void each_stray_byte_is_one_escape() {
        // 0xFF and 0xFE can never occur in UTF-8, so each gets its own escape while the letters
        // around them stay as they are.
        QCOMPARE(text_of_bytes("bad\xff\xfename"), "bad" + escape_of(0xFF) + escape_of(0xFE) + "name");
        // The real code point U+F0080 is escaped byte by byte, so it cannot be
        // mistaken for the escape of the byte 0x80.
        QCOMPARE(text_of_bytes("\xf3\xb0\x82\x80"),
                 escape_of(0xF3) + escape_of(0xB0) + escape_of(0x82) + escape_of(0x80));
    }

    // Text that a user could type, turned into bytes. Unlike the tests above, this starts from
    // text that text_of_bytes need not have produced.
    void typed_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << QString("é/ﾌｧｲﾙ") << QByteArray("\xc3\xa9/ﾌｧｲﾙ");
        QTest::newRow("an escape means its byte") << QString("a" + escape_of(0xFF)) << QByteArray("a\xff");
        // Half a surrogate pair has no UTF-8 form, so it becomes U+FFFD, whose bytes are EF BF BD.
        // This input does not survive a round trip.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("\xef\xbf\xbd");
        const char32_t beyond = 0xF0100;  // just past the escapes: its UTF-8
        QTest::newRow("past the escapes") << QString::fromUcs4(&beyond, 1) << QByteArray("\xf3\xb0\x84\x80");
    }
    void typed_text() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(bytes_of_text(text)), bytes);
    }
};

QTEST_APPLESS_MAIN(ByteTextTest)
#include "byte_text_test.moc"
