// A scripted desktop for the window's tests: it records every message box, dialog, beep and open request
// and answers from a script, so no test waits for a person or starts a viewer.
#pragma once

#include "U_desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// Readable test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

struct TShownMessage {
    QString Title;
    QString Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
};

class TFakeDesktop : public TDesktop {
public:
    // Answers of the Yes/No prompts, in order.
    std::deque<bool> Answers;
    // Results of the file dialogs, in order; an empty optional stands for Cancel.
    std::deque<std::optional<QStringList>> OpenResults;
    std::deque<std::optional<QString>> SaveResults;
    // Called when the desktop is asked to open a file, with the window state at that moment in reach.
    std::function<void(const QString&)> OnShellOpen;

    std::vector<TShownMessage> Messages;
    std::vector<TOpenDialog> OpenDialogs;
    std::vector<TSaveDialog> SaveDialogs;
    QStringList Opened;
    int Beeps = 0;

    bool MessageDlg(QWidget*, const QString& title, const QString& text, TMsgDlgType type,
                    TMsgDlgButtons buttons) override {
        Messages.push_back({title, text, type, buttons});
        if (buttons != mbYesNo)
            return false;
        if (Answers.empty()) {
            ADD_FAILURE() << "unexpected prompt: " << text.toStdString();
            return false;
        }
        const bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    bool ExecuteOpenDialog(QWidget*, TOpenDialog& dialog) override {
        OpenDialogs.push_back(dialog);
        if (OpenResults.empty()) {
            ADD_FAILURE() << "unexpected open dialog";
            return false;
        }
        const std::optional<QStringList> result = OpenResults.front();
        OpenResults.pop_front();
        if (result)
            dialog.Files = *result;
        return result.has_value();
    }
    bool ExecuteSaveDialog(QWidget*, TSaveDialog& dialog) override {
        SaveDialogs.push_back(dialog);
        if (SaveResults.empty()) {
            ADD_FAILURE() << "unexpected save dialog";
            return false;
        }
        const std::optional<QString> result = SaveResults.front();
        SaveResults.pop_front();
        if (result)
            dialog.FileName = *result;
        return result.has_value();
    }
    void Beep() override { ++Beeps; }
    void ShellOpen(const QString& fileName) override {
        Opened << fileName;
        if (OnShellOpen)
            OnShellOpen(fileName);
    }
};
