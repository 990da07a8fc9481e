#pragma once
// The settings window (窗口_设置): the preferences of settings/Preferences.h as fields -- download
// folder (with 浏览…; empty: the desktop), downloads at once and connections per download (1-16),
// speed limit as typed ("2M", "512k"; 0 or empty: none), proxy address, user and password. An
// address typed as scheme://user:password@host:port keeps host and port; user and password move
// into their own fields.
//
// 确定 checks the fields, saves them in the settings file and puts them into effect (`apply`),
// then closes; a value that cannot be kept is told in a message naming it, nothing is saved and
// the window stays open with what was typed. A download folder that is missing is offered to
// be created; one that cannot be written is refused then, not at the next download. 取消 (or
// Esc) closes without saving.

#include "common/Result.h"
#include "settings/Preferences.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSpinBox>
#include <functional>

namespace vantorel::app {

class SettingsWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SettingsWindow(std::function<void(const settings::Preferences&)> apply,
                            QWidget* parent = nullptr);

    // Fills the fields.
    void load(const settings::Preferences& preferences);
    // The fields as preferences; a speed limit that is no rate is refused with a message.
    Result<settings::Preferences> read() const;

    // 确定.
    void accept() override;

    // Whether the missing download folder `folder` may be created; a yes/no question by
    // default (tests replace it).
    std::function<bool(const QString& folder)> confirmCreateFolder;

    // The last message shown, while it is open.
    QMessageBox* lastMessage() const { return lastMessage_; }

  private:
    void browse();
    // An address typed with its credentials gives them to the user and password fields.
    void takeProxyCredentials();
    // The chosen download folder can take downloads, after creating it if the user agrees.
    Status folderReady(const std::string& folder);

    std::function<void(const settings::Preferences&)> apply_;
    QLineEdit* folder_;
    QSpinBox* atOnce_;
    QSpinBox* connections_;
    QLineEdit* speedLimit_;
    QLineEdit* proxy_;
    QLineEdit* proxyUser_;
    QLineEdit* proxyPassword_;
    QPointer<QMessageBox> lastMessage_;
};

} // namespace vantorel::app
