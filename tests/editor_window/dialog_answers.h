// Answers the editor's dialogs, message boxes and menus in-process, in the order queued,
// and records what was asked. Every hook is removed again at scope end.
#pragma once

#include "editor/ui/dialog_seam.h"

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
};

struct Message {
    editor::dialogs::MessageKind kind;
    QString title;
    QString text;
};

class DialogAnswers {
public:
    DialogAnswers()
    {
        using namespace editor::dialogs;
        auto file = [this](QWidget*, const QString& caption, const QString& dir,
                           const QString& filter) {
            asked.push_back({caption, dir, filter});
            return pop(files);
        };
        set_open_file_hook(file);
        set_save_file_hook(file);
        set_directory_hook([this](QWidget*, const QString& caption, const QString& dir) {
            asked.push_back({caption, dir, {}});
            return pop(files);
        });
        set_message_hook(
            [this](QWidget*, MessageKind kind, const QString& title, const QString& text) {
                messages.push_back({kind, title, text});
            });
        set_dialog_hook([this](QDialog& dialog) {
            if (dialogs.empty())
                return int(QDialog::Rejected);
            auto answer = dialogs.front();
            dialogs.pop_front();
            return answer(dialog);
        });
        set_menu_hook([this](QMenu& menu, const QPoint&) -> QAction* {
            const QString choice = pop(menu_choices);
            QAction* chosen = nullptr;
            menu_seen.clear();
            for (QAction* action : menu.actions()) {
                menu_seen.append(action->text());
                if (action->text() == choice)
                    chosen = action;
            }
            return chosen;
        });
    }

    ~DialogAnswers()
    {
        using namespace editor::dialogs;
        set_open_file_hook({});
        set_save_file_hook({});
        set_directory_hook({});
        set_message_hook({});
        set_dialog_hook({});
        set_menu_hook({});
    }

    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    std::deque<QString> files;         // answers of the file and folder choosers ("" cancels)
    std::deque<QString> menu_choices;  // texts of the menu entries to choose
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::vector<Asked> asked;
    std::vector<Message> messages;
    QStringList menu_seen;

private:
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
