// The "Reference" and "save" file dialogs, which remember the last confirmed name.
#pragma once

#include <QObject>
#include <QString>

namespace tavrik::ui {

// A file dialog that is not a window of the form: it holds the name last
// confirmed in it, and each Execute() runs a fresh modal QFileDialog, owned by
// no window, pre-filled with that name. Both kinds accept a name that does not
// exist yet, set no title, filter, folder or default suffix of their own, and
// use Qt's own dialog so that they behave the same on every desktop.
class TFileDialog : public QObject {
    Q_OBJECT

public:
    // Runs the dialog; true when the user confirmed a name, which is then
    // in FileName. Cancel (or a dialog that fails) leaves FileName alone.
    bool Execute();

    QString FileName;

protected:
    enum class Mode { Open, Save };
    TFileDialog(Mode mode, QObject* parent);

private:
    Mode mode_;
};

// "Reference": open mode, any name (existing or not).
class TOpenDialog final : public TFileDialog {
    Q_OBJECT

public:
    explicit TOpenDialog(QObject* parent = nullptr) : TFileDialog(Mode::Open, parent) {}
};

// "save": save mode, choosing an existing file asks nothing.
class TSaveDialog final : public TFileDialog {
    Q_OBJECT

public:
    explicit TSaveDialog(QObject* parent = nullptr) : TFileDialog(Mode::Save, parent) {}
};

}  // namespace tavrik::ui
