/*
 * Forwards every dialog request to another DialogHost while keeping a count of the modal loops
 * currently running through this one. Each loop-running method puts a LoopRunning guard on the
 * stack before forwarding, so `running` is raised for exactly as long as the forwarded call lasts,
 * including while it is nested inside another. now() forwards without a guard. The target is
 * whatever forward_to last set, starting with real_dialogs().
 */
#include "editor/ui/counted_dialogs.h"

namespace vexo::editor {

namespace {

// Counts one loop for as long as the call that runs it lasts, however it returns.
class LoopRunning {
public:
    // The counter is held by reference, so it must outlive the guard. Copying is deleted so that
    // each increment is matched by exactly one decrement.
    explicit LoopRunning(int& count) : count(count) { ++count; }
    ~LoopRunning() { --count; }
    LoopRunning(const LoopRunning&) = delete;
    LoopRunning& operator=(const LoopRunning&) = delete;

private:
    int& count;
};

}  // namespace

QString CountedDialogs::open_file(QWidget* parent, const QString& title, const QString& start,
                                  const QString& filter)
{
    // Declared before the forward so the count is up during the loop and comes down even if inner
    // throws. For example, a dialog whose slot shows a message box reads 2 while the box is open
    // and 1 again once it closes.
    const LoopRunning loop(running);
    return inner->open_file(parent, title, start, filter);
}

QString CountedDialogs::save_file(QWidget* parent, const QString& title, const QString& start,
                                  const QString& filter, const QString& default_suffix)
{
    const LoopRunning loop(running);
    return inner->save_file(parent, title, start, filter, default_suffix);
}

QString CountedDialogs::existing_directory(QWidget* parent, const QString& title,
                                           const QString& start)
{
    const LoopRunning loop(running);
    return inner->existing_directory(parent, title, start);
}

std::optional<QString> CountedDialogs::get_text(QWidget* parent, const QString& title,
                                                const QString& label, const QString& text)
{
    const LoopRunning loop(running);
    return inner->get_text(parent, title, label, text);
}

QColor CountedDialogs::get_color(const QColor& initial, QWidget* parent, const QString& title)
{
    const LoopRunning loop(running);
    return inner->get_color(initial, parent, title);
}

void CountedDialogs::message(QWidget* parent, MessageKind kind, const QString& title,
                             const QString& text)
{
    const LoopRunning loop(running);
    inner->message(parent, kind, title, text);
}

int CountedDialogs::exec_dialog(QDialog& dialog)
{
    const LoopRunning loop(running);
    return inner->exec_dialog(dialog);
}

QAction* CountedDialogs::exec_menu(QMenu& menu, const QPoint& global_pos)
{
    const LoopRunning loop(running);
    return inner->exec_menu(menu, global_pos);
}

QDateTime CountedDialogs::now()
{
    return inner->now();  // no loop
}

}  // namespace vexo::editor
