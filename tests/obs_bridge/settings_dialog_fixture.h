// A settings dialog over a real settings object and file, with its choosers
// and message boxes answered by a script.
#pragma once

#include "editor/ui/dialog_host.h"
#include "obs_bridge/plugin_settings.h"
#include "obs_bridge/settings_dialog.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexo::test {

// One question the dialog asked: its kind ("open", "save", "dir", "text",
// "information", "warning"), title, text or label, start path or text, and filter.
struct Asked {
    QString kind;
    QString title;
    QString text;
    QString start;
    QString filter;
};

class ScriptedHost : public editor::DialogHost {
public:
    std::deque<QString> files;                 // answers of the three choosers, "" = cancel
    std::deque<std::optional<QString>> texts;  // answers of the text input, nullopt = cancel
    QDateTime clock;
    std::vector<Asked> asked;

    QString open_file(QWidget*, const QString& title, const QString& start,
                      const QString& filter) override
    {
        return choose("open", title, start, filter);
    }
    QString save_file(QWidget*, const QString& title, const QString& start, const QString& filter,
                      const QString&) override
    {
        return choose("save", title, start, filter);
    }
    QString existing_directory(QWidget*, const QString& title, const QString& start) override
    {
        return choose("dir", title, start, {});
    }
    std::optional<QString> get_text(QWidget*, const QString& title, const QString& label,
                                    const QString& text) override
    {
        asked.push_back({"text", title, label, text, {}});
        if (texts.empty())
            return std::nullopt;
        auto answer = texts.front();
        texts.pop_front();
        return answer;
    }
    void message(QWidget*, editor::MessageKind kind, const QString& title,
                 const QString& text) override
    {
        asked.push_back({kind == editor::MessageKind::Information ? "information" : "warning",
                         title,
                         text,
                         {},
                         {}});
    }
    QDateTime now() override { return clock; }

private:
    QString choose(const char* kind, const QString& title, const QString& start,
                   const QString& filter)
    {
        asked.push_back({kind, title, {}, start, filter});
        if (files.empty())
            return {};
        QString answer = files.front();
        files.pop_front();
        return answer;
    }
};

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { obs_bridge::set_plugin_module(nullptr); }
    void TearDown() override
    {
        deliver_queued_boxes();
        dialog_.reset();
        obs_bridge::release_plugin_settings();
    }

    // Loads the settings file (written first when `json` is given) as the module does.
    void load(const char* json = nullptr)
    {
        if (json)
            write_file(settings_file(), json);
        obs_bridge::load_plugin_settings();
    }
    std::filesystem::path settings_file() const { return dir_ / obs_bridge::kSettingsFileName; }
    obs_data_t* data() const { return obs_bridge::PluginSettings::instance().data(); }

    // A new dialog, saving the file on each change as the Tools menu entry does.
    obs_bridge::SettingsDialog& open()
    {
        deliver_queued_boxes();
        dialog_.reset();
        host_owner_ = std::make_unique<ScriptedHost>();
        host_ = host_owner_.get();
        dialog_ = std::make_unique<obs_bridge::SettingsDialog>();
        dialog_->set_dialog_host(*host_);
        QObject::connect(dialog_.get(), &obs_bridge::SettingsDialog::settingsChanged, [this] {
            ++changes_;
            obs_bridge::save_settings_after_ok(*host_);
        });
        return *dialog_;
    }

    // A box queued after OK reaches the host while the host still lives.
    static void deliver_queued_boxes() { QCoreApplication::processEvents(); }

    template <typename T>
    T* widget(const char* name) const
    {
        T* found = dialog_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void press(QDialogButtonBox::StandardButton which)
    {
        widget<QDialogButtonBox>("button_box")->button(which)->click();
    }

    TempDir dir_;
    ScopedCurrentDir cd_{dir_.path()};
    // Declared before the dialog, so it outlives it.
    std::unique_ptr<ScriptedHost> host_owner_;
    std::unique_ptr<obs_bridge::SettingsDialog> dialog_;
    ScriptedHost* host_ = nullptr;
    int changes_ = 0;
};

}  // namespace vexo::test
