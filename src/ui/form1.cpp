#include "ui/form1.h"

#include "listing/attr_filter.h"
#include "ui/edit_text.h"
#include "ui/form1_build.h"

namespace tavrik::ui {

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    build_form(*this);
}

void TForm1::DirectoryListBox1Change(QObject*) {
    set_edit_text(*Edit1, DirectoryListBox1->Directory());
}

void TForm1::Button2Click(QObject*) {
    if (OpenDialog1->Execute()) set_edit_text(*Edit1, OpenDialog1->FileName);
}

void TForm1::CheckBox1Click(QObject*) { calc_attr(); }
void TForm1::CheckBox2Click(QObject*) { calc_attr(); }
void TForm1::CheckBox3Click(QObject*) { calc_attr(); }
void TForm1::CheckBox4Click(QObject*) { calc_attr(); }
void TForm1::CheckBox5Click(QObject*) { calc_attr(); }
void TForm1::CheckBox6Click(QObject*) { calc_attr(); }

void TForm1::calc_attr() {
    const FilterStates states = {CheckBox1->filterState(), CheckBox2->filterState(),
                                 CheckBox3->filterState(), CheckBox4->filterState(),
                                 CheckBox5->filterState(), CheckBox6->filterState()};
    const AttrMasks masks = masks_from_states(states);
    attr_or = masks.attr_or;
    attr_ex = masks.attr_ex;
    // Each label keeps its left edge and sizes itself to the new text.
    Label3->setText(QString::fromStdString(or_label(masks)));
    Label3->adjustSize();
    Label4->setText(QString::fromStdString(ex_label(masks)));
    Label4->adjustSize();
}

void TForm1::FormCreate(QObject*) {
    calc_attr();
    set_edit_text(*Edit1, DirectoryListBox1->Directory());
}

}  // namespace tavrik::ui
