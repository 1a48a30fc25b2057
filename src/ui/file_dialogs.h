// The "Reference" and "save" file dialogs, which remember the last confirmed name.
#pragma once

#include <QObject>
#include <QString>

namespace tavrik::ui {

// Qt's file dialog knows names only as Qt decodes them, each byte that is
// not UTF-8 shown as U+FFFD, and its folder listing leaves such names out
// (Qt's directory iterator skips them), so they reach it only typed or
// pasted into its name field; the window's text keeps those bytes (see
// ui/byte_text.h). These two translate between them.
//
// The dialog's text for the window's `path`.
QString dialog_text_of(const QString& path);
// The window's text for the path the dialog returned: a component that
// holds U+FFFD and does not exist as given is taken as the one name in its
// folder that the dialog shows like that (when there are several, it stays
// as given, so that nothing is written to a file not chosen).
QString path_from_dialog(const QString& chosen);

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

    // As the window's text: bytes_of_text() gives the path's bytes.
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
