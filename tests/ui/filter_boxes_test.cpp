// The filter boxes: their click cycle, the masks and the mask labels.
#include <QTest>

#include <memory>
#include <vector>

#include "ui/form1.h"
#include "ui_test_support.h"

using tavrik::FilterState;
using tavrik::ui::TForm1;

// Lets a row's click sequence travel through the "clicks" column as a metatype value.
Q_DECLARE_METATYPE(std::vector<int>)

class FilterBoxesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;

    // Index 0 is CheckBox1 and index 5 is CheckBox6. The index is not checked, so callers must
    // stay within 0..5. The array is built on each call because every test and row has a new form.
    tavrik::ui::TCheckBox* box(int index) const {
        tavrik::ui::TCheckBox* boxes[] = {form->CheckBox1, form->CheckBox2, form->CheckBox3,
                                          form->CheckBox4, form->CheckBox5, form->CheckBox6};
        return boxes[index];
    }

private slots:
    // Runs before every test function and every data row, so each click sequence counts from the
    // start-up states. If the form is missing, the failed check here keeps the test body from
    // running.
    void init() {
        form = tavrik::ui::testing::start_main_form();
        QVERIFY(form);
    }
    void cleanup() { form.reset(); }

    // Boxes by index 0..5 (ReadOnly .. Archive), clicked in turn from start-up.
    void clicks_set_masks_and_labels_data() {
        QTest::addColumn<std::vector<int>>("clicks");
        QTest::addColumn<bool>("by_key");
        QTest::addColumn<QString>("or_label");
        QTest::addColumn<QString>("ex_label");
        QTest::addColumn<uint>("attr_or");
        QTest::addColumn<uint>("attr_ex");
        // The labels show the masks in hexadecimal without a leading zero: 0x33 gives "33" and
        // 0x0C gives "C". A grayed box has its bit in the OR mask, an unchecked one in the EX
        // mask, a checked one in neither.
        QTest::newRow("start-up") << std::vector<int>{} << false << "OR:33"
                                  << "EX:C" << 0x33u << 0x0Cu;
        // ReadOnly is bit 0x01 and starts grayed. One click checks it, so the bit leaves OR (0x33
        // to 0x32) and EX stays 0x0C.
        QTest::newRow("ReadOnly once") << std::vector<int>{0} << false << "OR:32"
                                       << "EX:C" << 0x32u << 0x0Cu;
        // The second click unchecks the box, which puts 0x01 into EX: 0x0C becomes 0x0D.
        QTest::newRow("ReadOnly twice") << std::vector<int>{0, 0} << false << "OR:32"
                                        << "EX:D" << 0x32u << 0x0Du;
        QTest::newRow("ReadOnly thrice") << std::vector<int>{0, 0, 0} << false << "OR:33"
                                         << "EX:C" << 0x33u << 0x0Cu;
        QTest::newRow("space bar on ReadOnly") << std::vector<int>{0} << true << "OR:32"
                                               << "EX:C" << 0x32u << 0x0Cu;
        // Hidden, Volume, Archive grayed; ReadOnly, System, Directory checked.
        QTest::newRow("upper-case hex, zero mask") << std::vector<int>{0, 2, 2, 3, 4} << false << "OR:2A"
                                                   << "EX:0" << 0x2Au << 0x00u;
    }
    void clicks_set_masks_and_labels() {
        QFETCH(std::vector<int>, clicks);
        QFETCH(bool, by_key);
        // Taken before the first click, so the comparisons at the end show whether any click
        // reached the memo or the search path.
        const QString memo_before = tavrik::ui::testing::memo_text(*form);
        const QString edit_before = form->Edit1->text();
        for (int index : clicks) {
            if (by_key) {
                box(index)->setFocus();
                QTest::keyClick(box(index), Qt::Key_Space);
            } else {
                QTest::mouseClick(box(index), Qt::LeftButton);
            }
        }
        QTEST(form->Label3->text(), "or_label");
        QTEST(form->Label4->text(), "ex_label");
        // QTEST compares with a column declared as uint, so the member is cast to that same type.
        QTEST(static_cast<uint>(form->attr_or), "attr_or");
        QTEST(static_cast<uint>(form->attr_ex), "attr_ex");
        // The labels size themselves to the text and keep their left edge.
        QCOMPARE(form->Label3->x(), 208);
        QCOMPARE(form->Label4->x(), 208);
        QCOMPARE(form->Label3->width(), form->Label3->sizeHint().width());
        // A click runs no listing and touches nothing else.
        QCOMPARE(tavrik::ui::testing::memo_text(*form), memo_before);
        QCOMPARE(form->Edit1->text(), edit_before);
    }

    // Each box, clicked three times, runs through the whole cycle in the
    // order unchecked -> grayed -> checked -> unchecked.
    void each_box_cycles_through_three_states() {
        // States the expected order separately from the box's own code. Checked leaves the switch
        // and reaches the final return, which closes the cycle.
        const auto after = [](FilterState state) {
            switch (state) {
                case FilterState::Unchecked: return FilterState::Grayed;
                case FilterState::Grayed: return FilterState::Checked;
                case FilterState::Checked: break;
            }
            return FilterState::Unchecked;
        };
        for (int index = 0; index < 6; ++index) {
            // Starts from whatever state the box has at start-up, so three clicks cover the full
            // cycle from any of them. A grayed box, for example, must go to checked, unchecked and
            // grayed again.
            FilterState expected = box(index)->filterState();
            for (int click = 0; click < 3; ++click) {
                QTest::mouseClick(box(index), Qt::LeftButton);
                expected = after(expected);
                QCOMPARE(box(index)->filterState(), expected);
            }
        }
        // After three clicks each, all six boxes are back in their start-up states, so the labels
        // must show the start-up masks again.
        QCOMPARE(form->Label3->text(), QStringLiteral("OR:33"));
        QCOMPARE(form->Label4->text(), QStringLiteral("EX:C"));
    }
};

TAVRIK_UI_TEST_MAIN(FilterBoxesTest)
#include "filter_boxes_test.moc"
