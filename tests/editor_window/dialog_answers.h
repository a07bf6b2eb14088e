// Answers the editor's dialogs, message boxes and menus in-process, in the order queued,
// and records what was asked. Given to a window with set_dialog_host.
#pragma once

#include "editor/ui/dialog_host.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vexo::test {

struct Asked {
    QString caption;
    QString start;  // start folder or path
    QString filter;
    QString default_suffix;  // save choosers only
};

struct Message {
    editor::MessageKind kind;
    QString title;
    QString text;
};

class DialogAnswers : public editor::DialogHost {
public:
    DialogAnswers() = default;
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    QString open_file(QWidget*, const QString& caption, const QString& dir,
                      const QString& filter) override
    {
        opened();
        asked.push_back({caption, dir, filter, {}});
        return pop(files);
    }
    // Answers as a chooser that adds no suffix would: the name exactly as queued.
    QString save_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter, const QString& default_suffix) override
    {
        QString answer = open_file(parent, caption, dir, filter);
        asked.back().default_suffix = default_suffix;
        return answer;
    }
    QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) override
    {
        return open_file(parent, caption, dir, {});
    }
    void message(QWidget*, editor::MessageKind kind, const QString& title,
                 const QString& text) override
    {
        opened();
        messages.push_back({kind, title, text});
    }
    int exec_dialog(QDialog& dialog) override
    {
        opened();
        if (dialogs.empty())
            return int(QDialog::Rejected);
        auto answer = dialogs.front();
        dialogs.pop_front();
        return answer(dialog);
    }
    QAction* exec_menu(QMenu& menu, const QPoint&) override
    {
        opened();
        const QString choice = pop(menu_choices);
        QAction* chosen = nullptr;
        menu_seen.clear();
        for (QAction* action : menu.actions()) {
            menu_seen.append(action->text());
            if (action->text() == choice)
                chosen = action;
        }
        return chosen;
    }

    std::deque<QString> files;         // answers of the file and folder choosers ("" cancels)
    std::deque<QString> menu_choices;  // texts of the menu entries to choose
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::vector<Asked> asked;
    std::vector<Message> messages;
    QStringList menu_seen;
    // Runs inside each chooser, message box, dialog and menu, as what arrives while its
    // loop runs would.
    std::function<void()> while_open;

private:
    void opened()
    {
        if (while_open)
            while_open();
    }

    static QString pop(std::deque<QString>& queue)
    {
        if (queue.empty())
            return {};
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

}  // namespace vexo::test
