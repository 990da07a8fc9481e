// The settings window opened from the main window's menu: what 确定 saves comes back from the
// settings file and into the window, takes effect at once, and a value that cannot be kept is
// refused with a message while the file stays as it was.

#include "app/MainWindow.h"
#include "app/MainWindowActions.h"
#include "common/Config.h"
#include "net/Session.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::app;

namespace {

class SettingsFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        config::set("VANTOREL_INI", dir_.filePath(QStringLiteral("Vantorel.ini")).toStdString());
        bindMainWindow(window_, actions_);
    }
    void TearDown() override {
        config::unset("VANTOREL_INI");
        net::setSessionProxy(proxyBefore_);
    }

    SettingsWindow& open() {
        window_.menuEntries()[6]->trigger();
        return actions_.settingsWindow();
    }
    QLineEdit* edit(const char* name) {
        return actions_.settingsWindow().findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    QSpinBox* spin(const char* name) {
        return actions_.settingsWindow().findChild<QSpinBox*>(QString::fromUtf8(name));
    }
    void confirm() {
        actions_.settingsWindow().findChild<QPushButton*>(QStringLiteral("按钮_确定"))->click();
    }

    QTemporaryDir dir_;
    const net::ProxyChoice proxyBefore_ = net::sessionProxy();
    MainWindow window_;
    MainWindowActions actions_{window_};
};

} // namespace

TEST_F(SettingsFlow, SavedSettingsComeBackAndTakeEffect) {
    settings::Preferences wanted;
    wanted.downloadFolder = dir_.filePath(QStringLiteral("下载")).toStdString();
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("下载")));
    wanted.downloadsAtOnce = 5;
    wanted.connections = 4;
    wanted.speedLimit = 512 * 1024;
    wanted.proxy = "socks5h://127.0.0.1:1080";
    wanted.proxyUser = "me";
    wanted.proxyPassword = "pass word";

    ASSERT_TRUE(open().isVisible());
    edit("编辑框_下载文件夹")->setText(QString::fromStdString(wanted.downloadFolder));
    spin("数值框_同时下载数")->setValue(5);
    spin("数值框_连接数")->setValue(4);
    edit("编辑框_限速")->setText(QStringLiteral(" 512k "));
    edit("编辑框_代理")->setText(QStringLiteral("socks5h://127.0.0.1:1080"));
    edit("编辑框_代理用户名")->setText(QStringLiteral("me"));
    edit("编辑框_代理密码")->setText(QStringLiteral("pass word"));
    confirm();
    EXPECT_FALSE(actions_.settingsWindow().isVisible());
    EXPECT_EQ(settings::loadPreferences().value(), wanted);
    EXPECT_EQ(actions_.downloads().preferences(), wanted);
    EXPECT_EQ(actions_.downloads().folder(), QString::fromStdString(wanted.downloadFolder));
    EXPECT_EQ(net::sessionProxy().address, wanted.proxy);
    EXPECT_EQ(net::sessionProxy().password, wanted.proxyPassword);

    // Opened again, the window shows what the file holds.
    edit("编辑框_代理用户名")->clear();
    open();
    EXPECT_EQ(edit("编辑框_代理用户名")->text(), QStringLiteral("me"));
    EXPECT_EQ(edit("编辑框_限速")->text(), QStringLiteral("512k"));
    EXPECT_EQ(spin("数值框_同时下载数")->value(), 5);
}

TEST_F(SettingsFlow, AValueThatCannotBeKeptIsToldAndNothingIsSaved) {
    open();
    edit("编辑框_代理")->setText(QStringLiteral("ftp://127.0.0.1:21"));
    confirm();
    EXPECT_TRUE(actions_.settingsWindow().isVisible());
    ASSERT_TRUE(actions_.settingsWindow().lastMessage());
    EXPECT_EQ(actions_.settingsWindow().lastMessage()->text().toStdString(),
              *settings::proxyProblem("ftp://127.0.0.1:21"));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("Vantorel.ini"))));
    actions_.settingsWindow().lastMessage()->close();

    edit("编辑框_代理")->clear();
    edit("编辑框_限速")->setText(QStringLiteral("fast"));
    confirm();
    EXPECT_TRUE(actions_.settingsWindow().isVisible());
    ASSERT_TRUE(actions_.settingsWindow().lastMessage());
    EXPECT_EQ(actions_.settingsWindow().lastMessage()->text(), toQString(settings::kBadRateText));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("Vantorel.ini"))));
    EXPECT_EQ(edit("编辑框_限速")->text(), QStringLiteral("fast")) << "what was typed stays";
}

TEST_F(SettingsFlow, AnAddressWithCredentialsGivesThemToTheirOwnFields) {
    open();
    edit("编辑框_代理")->setText(QStringLiteral("http://me:p%40ss@127.0.0.1:3128"));
    confirm();
    EXPECT_FALSE(actions_.settingsWindow().isVisible());
    const auto saved = settings::loadPreferences().value();
    EXPECT_EQ(saved.proxy, "http://127.0.0.1:3128");
    EXPECT_EQ(saved.proxyUser, "me");
    EXPECT_EQ(saved.proxyPassword, "p@ss");
    open();
    EXPECT_EQ(edit("编辑框_代理")->text(), QStringLiteral("http://127.0.0.1:3128"));
    EXPECT_EQ(edit("编辑框_代理密码")->text(), QStringLiteral("p@ss"));
}

TEST_F(SettingsFlow, ADownloadFolderThatCannotTakeDownloadsIsToldWhenSaved) {
    QStringList offered;
    bool create = false;
    open().confirmCreateFolder = [&](const QString& folder) {
        offered << folder;
        return create;
    };
    const QString missing = dir_.filePath(QStringLiteral("新建/下载"));
    edit("编辑框_下载文件夹")->setText(missing);
    confirm();
    EXPECT_EQ(offered, QStringList{missing});
    EXPECT_TRUE(actions_.settingsWindow().isVisible()) << "declined: nothing saved";
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("Vantorel.ini"))));
    actions_.settingsWindow().lastMessage()->close();

    create = true;
    confirm();
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_FALSE(actions_.settingsWindow().isVisible());
    EXPECT_EQ(settings::loadPreferences().value().downloadFolder, missing.toStdString());

    // A file where the folder should be is refused without an offer.
    const QString file = dir_.filePath(QStringLiteral("Vantorel.ini"));
    open();
    edit("编辑框_下载文件夹")->setText(file);
    confirm();
    EXPECT_TRUE(actions_.settingsWindow().isVisible());
    ASSERT_TRUE(actions_.settingsWindow().lastMessage());
    EXPECT_EQ(actions_.settingsWindow().lastMessage()->text(),
              QStringLiteral("下载文件夹不是文件夹：") + file);
    EXPECT_EQ(offered.size(), 2) << "no offer for a file";
    EXPECT_EQ(settings::loadPreferences().value().downloadFolder, missing.toStdString());
}
