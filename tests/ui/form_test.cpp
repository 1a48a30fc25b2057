// The form as it stores the window: the window's own settings, every
// control's place, caption and settings before the creation handler runs,
// the order of creation, and the start-up values it shares with the engine.
#include <QFontInfo>
#include <QTest>

#include <vector>

#include "listing/listing_defaults.h"
#include "ui/form1.h"
#include "ui/window_placement.h"
#include "ui_test_support.h"

using tavrik::FilterState;
using tavrik::ui::TForm1;

namespace {

// The members naming components, in the order the class declares them.
std::vector<std::pair<QString, QObject*>> components(TForm1& f) {
    // The pointers are read from the given form and stay owned by it, so the list must not outlive
    // the form. This is not the order of creation, which members_and_creation_order checks against
    // a list of its own; a new component needs an entry in both.
    return {{"DirectoryListBox1", f.DirectoryListBox1},
            {"DriveComboBox1", f.DriveComboBox1},
            {"BitBtn1", f.BitBtn1},
            {"Edit1", f.Edit1},
            {"OpenDialog1", f.OpenDialog1},
            {"Button2", f.Button2},
            {"Edit2", f.Edit2},
            {"Label1", f.Label1},
            {"SaveDialog1", f.SaveDialog1},
            {"Button4", f.Button4},
            {"Button3", f.Button3},
            {"Memo1", f.Memo1},
            {"Label2", f.Label2},
            {"CheckBox1", f.CheckBox1},
            {"CheckBox2", f.CheckBox2},
            {"CheckBox3", f.CheckBox3},
            {"CheckBox4", f.CheckBox4},
            {"CheckBox5", f.CheckBox5},
            {"CheckBox6", f.CheckBox6},
            {"Label3", f.Label3},
            {"Label4", f.Label4},
            {"Label5", f.Label5}};
}

}  // namespace

// Each test constructs TForm1 directly rather than through start_main_form, as the click tests do.
// That is why Label3 still reads "OR" here and not "OR:33", and why both masks are zero.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    // Each member holds the component of its name, a direct child of the
    // window; the window creates them in its form's order, dialogs last.
    void members_and_creation_order() {
        TForm1 form;
        for (const auto& [name, component] : components(form)) {
            // Checked first because the next lines dereference the pointer; a failed check leaves
            // the test function and names the member.
            QVERIFY2(component, qPrintable(name));
            QCOMPARE(component->objectName(), name);
            QCOMPARE(component->parent(), &form);
        }
        // Qt appends a child to its parent's list when the child is created, so the list of
        // children gives the creation order as long as nothing restacks the widgets.
        QStringList created;
        // Children without a name are passed over, so only named objects count. A component that
        // lost its name would be missing from the comparison.
        for (const QObject* child : form.children())
            if (!child->objectName().isEmpty()) created << child->objectName();
        // The two dialogs stand at the end here although the class declares them among the other
        // controls.
        const QStringList resource_order = {
            "Label1",         "Label2",    "Label3",      "Label4",     "Label5",    "DirectoryListBox1",
            "DriveComboBox1", "BitBtn1",   "Edit1",       "Button2",    "Edit2",     "Button4",
            "Button3",        "Memo1",     "CheckBox1",   "CheckBox2",  "CheckBox3", "CheckBox4",
            "CheckBox5",      "CheckBox6", "OpenDialog1", "SaveDialog1"};
        QCOMPARE(created, resource_order);
        // These keep their initial values until a handler or command sets them, so anything else
        // here would mean that work was done during construction.
        QCOMPARE(form.last_line, std::string());
        QCOMPARE(form.attr_ex, 0u);
        QCOMPARE(form.attr_or, 0u);
    }

    void window_settings() {
        TForm1 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Tavrik ver 1.0"));
        QCOMPARE(form.startPosition(), QPoint(286, 113));
        QCOMPARE(form.size(), QSize(709, 312));  // no frame known yet: all client area
        QCOMPARE(form.font().family(), QString::fromUtf8(tavrik::ui::kFormFontFamily));
        // The stored family may not be installed, so substitutes must be registered for Qt to fall
        // back on.
        QVERIFY(!QFont::substitutes(form.font().family()).isEmpty());
        // QFontInfo reports the font really in use, not the one requested: 9 points × 96 / 72 = 12
        // pixels.
        QCOMPARE(QFontInfo(form.font()).pixelSize(), 12);  // 9 points at 96 pixels per inch
        // Components that are not widgets give a null cast and are skipped, since they have no
        // font to compare.
        for (const auto& [name, component] : components(form))
            if (auto* widget = qobject_cast<QWidget*>(component)) QCOMPARE(widget->font(), form.font());
        QVERIFY(!form.isVisible());
    }

    // Place and caption as stored; labels keep their place and size
    // themselves to their text.
    void control_places_and_captions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        // The name serves both as the row's tag and as the object name to look up, and it is plain
        // ASCII. Captions are decoded as UTF-8 because some are Japanese.
        const auto row = [](const char* name, int left, int top, int width, int height, const char* text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(left, top, width, height)
                                << QString::fromUtf8(text);
        };
        // In the label rows only left, top and text are compared; the width and height are not
        // used.
        row("Label1", 296, 8, 70, 12, "Format String");
        row("Label2", 8, 8, 62, 12, "Search Path");
        row("Label3", 208, 240, 16, 12, "OR");
        row("Label4", 208, 264, 14, 12, "EX");
        row("Label5", 208, 72, 75, 12, "出力オプション");
        row("DirectoryListBox1", 16, 48, 185, 185, "");
        row("DriveComboBox1", 16, 240, 185, 18, "");
        // The ampersand marks the shortcut letter and is part of what Qt's text() returns, so it
        // belongs in the expected caption.
        row("BitBtn1", 472, 232, 97, 25, "閉じる(&C)");
        row("Edit1", 16, 24, 185, 20, "/tmp");
        row("Button2", 208, 24, 73, 25, "Reference");
        row("Edit2", 312, 24, 385, 20, "%s/%s");
        row("Button4", 312, 232, 57, 25, "Preview");
        row("Button3", 392, 232, 57, 25, "save");
        // The newline is part of the expected value: the memo begins with one complete line, and
        // listings are added after it.
        row("Memo1", 312, 64, 385, 153, "Memo1\n");
        row("CheckBox1", 208, 96, 97, 17, "ReadOnly");
        row("CheckBox2", 208, 120, 97, 17, "Hidden");
        row("CheckBox3", 208, 144, 97, 17, "System");
        row("CheckBox4", 208, 168, 97, 17, "Volume");
        row("CheckBox5", 208, 192, 97, 17, "Directory");
        row("CheckBox6", 208, 216, 97, 17, "Archive");
    }
    void control_places_and_captions() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        TForm1 form;
        // Looks only at the window's direct children, so a widget of the same name nested inside
        // another control cannot be taken for it.
        auto* widget = form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(widget);
        // Labels are handled apart and return early, because their size comes from the text and
        // font, and the exact geometry check below would depend on the font in use.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->pos(), place.topLeft());
            QCOMPARE(label->size(), label->sizeHint());
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
            return;
        }
        QCOMPARE(widget->geometry(), place);
        // Each cast gives null for a control of another kind, so only the matching check runs. A
        // control of none of these kinds has its caption column left uncompared.
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) QCOMPARE(edit->text(), text);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), text);
        if (auto* memo = qobject_cast<tavrik::ui::MemoView*>(widget)) QCOMPARE(memo->toPlainText(), text);
    }

    void control_settings() {
        TForm1 form;
        QCOMPARE(form.DirectoryListBox1->itemHeight(), 16);
        // The link exists as soon as the form is constructed; through it the drive box follows the
        // list and moves it.
        QCOMPARE(form.DriveComboBox1->dirList(), form.DirectoryListBox1);
        QCOMPARE(form.BitBtn1->kind(), tavrik::ui::TBitBtn::Kind::Close);
        QVERIFY(!form.BitBtn1->icon().isNull());
        QVERIFY(!form.BitBtn1->isDefault());
        QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(form.Memo1->wordWrap());
        QVERIFY(!form.Memo1->isReadOnly());
        for (auto* box :
             {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4, form.CheckBox5, form.CheckBox6})
            QVERIFY(box->isTristate());
        // QString compares a null and an empty string as equal, so this holds for either.
        QCOMPARE(form.OpenDialog1->FileName, QString());
        QCOMPARE(form.SaveDialog1->FileName, QString());
    }

    // The form's format string and box states are the engine's defaults, the
    // ones tavrik-list starts from.
    void start_up_values_are_the_engine_defaults() {
        TForm1 form;
        // The Edit2 row above spells the same text as a literal, so changing the default means
        // changing the form and that row too.
        QCOMPARE(form.Edit2->text(), QString::fromUtf8(tavrik::kDefaultFormat));
        // The states are matched by position, CheckBox1 (ReadOnly) to CheckBox6 (Archive), so the
        // order here must follow that of the engine's constant.
        const tavrik::FilterStates stored = {form.CheckBox1->filterState(), form.CheckBox2->filterState(),
                                             form.CheckBox3->filterState(), form.CheckBox4->filterState(),
                                             form.CheckBox5->filterState(), form.CheckBox6->filterState()};
        QVERIFY(stored == tavrik::kStartupFilterStates);
    }

    // The window opens where it is stored, moved only as far as it must to
    // lie on the screen's available area.
    void position_within_screen_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("position");
        // The right edge is 286 + 709 = 995 and the bottom 113 + 312 = 425, both inside the area,
        // so nothing moves.
        QTest::newRow("fits") << QRect(0, 0, 1024, 768) << QPoint(286, 113);
        // The right edge would pass 800, so left becomes 800 - 709 = 91; the bottom at 425 still
        // fits within 500.
        QTest::newRow("too far right (scaled 1600x1000 by 2)") << QRect(0, 0, 800, 500) << QPoint(91, 113);
        // Only the height is short here: top becomes 400 - 312 = 88 and left stays.
        QTest::newRow("too far down") << QRect(0, 0, 1024, 400) << QPoint(286, 88);
        // The area does not start at the origin, so the stored position lies left of and above it
        // and is raised to its corner.
        QTest::newRow("panel at the top left") << QRect(300, 200, 1000, 600) << QPoint(300, 200);
        // Fitting the right edge would give 640 - 709 = -69. The area's top left corner takes
        // precedence, so the window runs over at the right and bottom instead.
        QTest::newRow("smaller than the window") << QRect(0, 0, 640, 240) << QPoint(0, 0);
    }
    void position_within_screen() {
        QFETCH(QRect, area);
        QFETCH(QPoint, position);
        // The area is passed in, so the rule is tested without depending on the screen the test
        // runs on.
        QCOMPARE(tavrik::ui::position_within(area, QPoint(286, 113), QSize(709, 312)), position);
    }
};

TAVRIK_UI_TEST_MAIN(FormTest)
#include "form_test.moc"
